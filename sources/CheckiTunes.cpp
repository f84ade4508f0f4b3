/*
 * Finds the installed iTunes version and compares it with a required one. The first
 * isiTunesOlderThan() call builds a CheckiTunes, whose constructor walks the candidate files
 * through the current locator and leaves the version in file-level variables. Those numbers
 * outlive the object: releaseCheckiTunes() drops only the object, so the next question walks
 * again. A locator without iTunes skips the walk and makes every answer false.
 */
#include "CheckiTunes.h"

#include "Log.h"

namespace {
// 0.0 stands for no version read yet, which compares as older than any required version above it.
int g_major = 0;
int g_minor = 0;
CheckiTunes* g_check = nullptr;
// Borrowed, never deleted here; a locator that is set must stay alive while lookups can use it.
ITunesLocator* g_locator = nullptr;

const char* const kTypeLibGuid1 = "{9E93C96F-CF0D-43F6-8BA8-B807A3370712}";
const char* const kTypeLibGuid2 = "{2F93D606-28F9-4B2D-A024-2DDEE124B542}";
const int kMaxWideChars = 1023;

// This system has no registry and no iTunes: the device service (usbmuxd)
// talks to devices without it.
class SystemLocator : public ITunesLocator {
public:
    bool hasITunesConcept() const override { return false; }
    QString typeLibRegistryKey(const QString&) override
    {
        Log("CheckiTunes", 2, "LoadRegTypeLib failed!!!");
        return QString();
    }
    bool readRegistryString(const QString&, const QString& subkey, const QString&, QString&) override
    {
        Log("CheckiTunes", 1, "reg open %s failed", subkey.toLatin1().constData());
        return false;
    }
    bool readFileMajorMinor(const QString& path, int&, int&) override
    {
        Log("CheckiTunes", 1, "get itunes version path:%s", path.toLocal8Bit().constData());
        Log("CheckiTunes", 1, "GetFileVersionInfoSizeW failed!!!");
        return false;
    }
};

ITunesLocator* locator()
{
    static SystemLocator system;
    return g_locator ? g_locator : &system;
}

// Values longer than the operating system's buffers are refused, as the
// system calls would refuse them.
bool fitsBuffer(const QString& s)
{
    return s.size() <= kMaxWideChars;
}
} // namespace

int CheckiTunes::installedMajor()
{
    return g_major;
}

int CheckiTunes::installedMinor()
{
    return g_minor;
}

QString CheckiTunes::commandProgramPath(const QString& command)
{
    // The quoted command "C:\a b\x.exe" "%1" yields C:\a b\x.exe, its spaces kept. A command
    // without quotes comes back whole, arguments included.
    const QStringList pieces = command.split(QLatin1Char('"'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

QStringList CheckiTunes::candidates(const QString& commandPath, const QString& typeLibPath)
{
    return {commandPath, typeLibPath, QStringLiteral("C:\\Program Files\\iTunes\\iTunes.exe"),
            QStringLiteral("C:\\Program Files (x86)\\iTunes\\iTunes.exe")};
}

CheckiTunes::CheckiTunes()
{
    ITunesLocator* loc = locator();
    if (!loc->hasITunesConcept())
        return;
    const QString guid1 = QString::fromLatin1(kTypeLibGuid1), guid2 = QString::fromLatin1(kTypeLibGuid2);
    Log("CheckiTunes", 1, "udid is %s", kTypeLibGuid1);
    // The second identifier is tried only when the first has no key.
    QString key = loc->typeLibRegistryKey(guid1);
    if (key.isEmpty()) {
        Log("CheckiTunes", 1, "udid is %s", kTypeLibGuid2);
        key = loc->typeLibRegistryKey(guid2);
    }
    QString typeLibPath;
    if (!key.isEmpty()) {
        if (fitsBuffer(key))
            loc->readRegistryString(QStringLiteral("HKCR"), key, QString(), typeLibPath);
    } else {
        Log("CheckiTunes", 1, "lib key is empty!!!");
        // Without a type library key, the path is taken from this registry entry instead.
        loc->readRegistryString(QStringLiteral("HKLM"), QStringLiteral("SOFTWARE\\Apple Computer, Inc.\\iPod\\RegisteredApps\\4"),
                                QStringLiteral("path"), typeLibPath);
    }
    QString command;
    loc->readRegistryString(QStringLiteral("HKCR"), QStringLiteral("Applications\\iTunes.exe\\shell\\open\\command"), QString(),
                            command);
    const QString commandPath = commandProgramPath(command);
    // An overlong library path becomes an empty candidate, so the order of the others does not
    // change.
    for (const QString& candidate : candidates(commandPath, fitsBuffer(typeLibPath) ? typeLibPath : QString())) {
        Log("CheckiTunes", 1, "file path is %s", candidate.toLocal8Bit().constData());
        int major = 0, minor = 0;
        // Reads into locals, so a failed read cannot disturb a version already stored. If 12.0 is
        // read first, the product 12 * 0 is 0 and the walk goes on; 11.4 read next replaces it and
        // ends the walk.
        if (fitsBuffer(candidate) && loc->readFileMajorMinor(candidate, major, minor)) {
            g_major = major;
            g_minor = minor;
            Log("CheckiTunes", 1, "itunes version major %d, minor %d", major, minor);
        }
        // A x.0 version is kept but does not end the walk: a later file that
        // reads successfully replaces it.
        if (g_major * g_minor > 0)
            break;
    }
}

bool isiTunesOlderThan(int major, int minor)
{
    if (!g_check)
        g_check = new CheckiTunes();
    if (!locator()->hasITunesConcept())
        return false;
    // The minor number decides only when the majors match: an installed 12.3 is older than 12.5
    // but not than 11.9.
    return g_major < major || (g_major == major && g_minor < minor);
}

void releaseCheckiTunes()
{
    delete g_check;
    // Reset so that the next isiTunesOlderThan() builds a new object instead of using a deleted
    // one.
    g_check = nullptr;
}

namespace checkitunes {
void setLocator(ITunesLocator* l)
{
    g_locator = l;
}

void resetInstalledVersion()
{
    g_major = 0;
    g_minor = 0;
}
} // namespace checkitunes
