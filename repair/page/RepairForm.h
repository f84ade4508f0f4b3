#pragma once
// The repair pages' generated form, for the class that drives it (its
// translation function first: the generated code calls it).
#include "RepairView.h"
#include "ui_RepairPage.h"
