#pragma once
// The pure decisions of the start-up sequence, kept apart so they can be
// checked without starting the program.

#include <QString>
#include <QStringList>

class QSharedMemory;

namespace startup {

struct SplashTexts {
    QString language;
    QString messageColor;
    QString copyrightColor;
    QString versionColor;
    QString loadingLanguage;   // translated "Loading language..."
    QString copyright;         // translated copyright line
    QString versionLabel;      // translated "Version:"
    QString version;
    QString frameworkInit;     // translated "Framework initializing..."
    QString loadingSkin;       // translated "Loading skin..."
    QString preparingWindow;   // translated "Preparing main window..."
    QString font;
    bool passFont = true;
};

// Flag/value pairs for the splash program, each value base64 of its UTF-8.
QStringList buildSplashArguments(const SplashTexts& t);

// The copyright year: the part after the last "-" of the found-to year.
QString copyrightYear(const QString& foundToYear);

// Key of the cross-product guard segment.
QString productGuardKey(const QString& companyFullName);

// Milliseconds still to hold the splash (0 when the hold is over).
int splashRemainingMs(const QString& splashTimeValue, qint64 elapsedMs);

struct FontChoice {
    QString family;    // the font to apply; empty: keep the application font
    bool passFont;     // whether the splash gets "-f"
    bool fellBackToSystem;
};
// Configured font, then the English value, then the system font.
FontChoice chooseFont(const QString& configured, const QString& englishValue, const QStringList& installedFamilies);
bool familyListed(const QString& family, const QStringList& installedFamilies);

enum class GuardResult { Acquired, OtherProductRunning, NoEffect };
// Attaches to (or creates) the guard segment. A segment that holds this
// product's own name is a leftover of a crashed run (the single-instance
// check has already passed) and is taken over.
GuardResult acquireProductGuard(QSharedMemory& mem, const QString& productName, QString* otherProduct);

// What the command line asks for. Read before any window exists, so
// --help and --version answer without a display.
struct CommandLine {
    enum Action { Run, CheckInstall, Help, Version, Error };
    Action action = Run;
    // Help or version text for standard output; for Error, the message for
    // standard error (it names --help).
    QString text;
};
// `arguments` as in main (the program's path first). Qt's own window
// options (-platform, -style, ...) pass through to the application.
// Needs a QCoreApplication for the program's name.
CommandLine readCommandLine(const QStringList& arguments);
// Looks for the program's files where it looks for them when it runs (the
// resources folder with the product file, the edition's skin and language
// and the window icons; every helper program; the stack-trace module) and
// writes one line per file into *lines: "found <what>: <path>" or
// "MISSING <what>: <path>". True when everything was found.
bool checkInstall(QStringList* lines);
// True when the window system the program would use cannot be there: the X11
// platform (the default, also chosen by QT_QPA_PLATFORM or -platform) with
// neither DISPLAY nor WAYLAND_DISPLAY set. Qt would abort on it; the program
// says so itself instead. Another platform chosen on purpose is left to Qt.
bool displayMissing(int argc, char** argv);

} // namespace startup

// True when the font family is installed (compared without regard to case).
bool isFontInstalled(const QString& family);

namespace startup {
// Test seam: answer isFontInstalled from this list instead of the system's
// (null: the system's font database again).
void setInstalledFamiliesOverride(const QStringList* families);
}
