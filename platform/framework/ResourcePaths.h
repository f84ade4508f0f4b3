#pragma once
// Where the program's resources are: the resources folder and the folder of
// the skin in use. Needs no application object and no display, so console
// helpers and picture look-ups can use it without the widget framework.

#include <QString>

namespace resourcepaths {

// KALDERON_RESOURCES when set, else "resources" beside the program.
QString resourcesPath();
// "<resources>/skins/<skin>" of the skin in use ("default" before one is set).
QString currentSkinPath();
// Set by the skin manager when a skin is applied.
void setCurrentSkinName(const QString& skin);
QString currentSkinName();

} // namespace resourcepaths
