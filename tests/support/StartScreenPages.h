#pragma once
// The start screen makes its iCloud, repair and backup pages when they are
// first needed. A test that reaches into their widgets by name on a fresh
// screen asks for them first, as the program does before it uses one; made
// right after the screen, they stand as they did when the screen made them
// itself.

#include "frmRecoverStartup.h"

inline void makePagesMadeOnDemand(frmRecoverStartup& screen)
{
    screen.iCloudPage();
    screen.repairPage();
    screen.backupPage();
}
