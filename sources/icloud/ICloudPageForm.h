#pragma once
// The tab's form, for code outside this library that reaches its widgets
// (the screen's composed texts and leave checks, the form tests). Including
// the generated header through here keeps the other libraries from trying
// to generate it themselves.

#include "ICloudPageView.h"
#include "ui_ICloudPageView.h"
