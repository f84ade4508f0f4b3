#pragma once
// Where the program's resources are: the resources folder and the folder of
// the skin in use. Needs no application object and no display, so console
// helpers and picture look-ups can use it without the widget framework.

#include <QString>

namespace resourcepaths {

// "resources" beside the program (or what a test's folder chooser answers).
QString resourcesPath();
// Test seam, set only by code linked into the tests: answers the resources
// folder in place of the one beside the program (an empty answer keeps that
// one). The shipped program never sets it, so nothing from outside can point
// it at other files or helper programs.
using ResourcesFolderChooser = QString (*)();
void setResourcesFolderChooser(ResourcesFolderChooser chooser);
// "<resources>/skins/<skin>" of the skin in use ("default" before one is set).
QString currentSkinPath();
// Set by the skin manager when a skin is applied.
void setCurrentSkinName(const QString& skin);
QString currentSkinName();

} // namespace resourcepaths
