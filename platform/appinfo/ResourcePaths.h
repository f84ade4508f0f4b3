#pragma once
// Where the program's own files are: the resources folder, the folder of the
// helper programs and the stack-trace module, and the folder of the skin in
// use. Needs no application object and no display, so console helpers and
// picture look-ups can use it without the widget framework.

#include <QString>
#include <QStringList>

namespace resourcepaths {

// The helper programs the program starts (file names in programFolder()).
inline const char kSplashProgram[] = "kalderon-splash";
inline const char kCacheCleanerProgram[] = "kalderon-cachecleaner";
inline const char kFirmwareRestoreProgram[] = "kalderon-firmware-restore";
inline const char kFeedbackSenderProgram[] = "kalderon-feedback-sender";
QStringList helperProgramNames();
// The stack-trace module the crash handler loads (file name in programFolder()).
inline const char kStackTraceModule[] = "libkalderon_stacktrace.so";

// The two layouts the program runs from. Built (and in a copied edition):
// everything in one folder, resources in "resources" beside the program.
// Installed (cmake --install, the package): the launcher in <prefix>/bin,
// the program library, helper programs and stack-trace module in
// <prefix>/<libdir>/kalderon, the resources in <prefix>/share/kalderon/resources;
// the same rule holds from either folder, so the helper programs find the
// resources too.
struct Layout {
    QString programFolder; // helper programs and the stack-trace module
    QString resources;
};
// The layout seen from a running program's folder: the built one when a
// "resources" folder is beside it, else the installed one whose resources
// folder exists, else the built one (so messages name the place it should be).
Layout layoutFor(const QString& programDir);

// "resources" of the layout (or what a test's folder chooser answers).
QString resourcesPath();
// Where the helper programs and the stack-trace module are.
QString programFolder();
// The full path of one helper program, e.g. helperProgramPath(kSplashProgram).
QString helperProgramPath(const QString& name);
// Test seam, set only by code linked into the tests: answers the resources
// folder in place of the one of the layout (an empty answer keeps that one).
// The shipped program never sets it, so nothing from outside can point it at
// other files or helper programs.
using ResourcesFolderChooser = QString (*)();
void setResourcesFolderChooser(ResourcesFolderChooser chooser);
// "<resources>/skins/<skin>" of the skin in use ("default" before one is set).
QString currentSkinPath();
// Set by the skin manager when a skin is applied.
void setCurrentSkinName(const QString& skin);
QString currentSkinName();

} // namespace resourcepaths
