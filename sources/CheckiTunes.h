#pragma once
// Installed-iTunes version check. The lookup (registry, type library, file
// version) goes through a locator so the walk can run anywhere; on systems
// without iTunes the device service needs no iTunes, so every version counts
// as new enough there.

#include <QString>
#include <QStringList>

class ITunesLocator {
public:
    virtual ~ITunesLocator() = default;
    // False: this system has no iTunes to check at all (the answer is then
    // "new enough").
    virtual bool hasITunesConcept() const = 0;
    virtual QString typeLibRegistryKey(const QString& guid) = 0;
    // root: "HKCR" or "HKLM"; an empty value name reads the default value.
    virtual bool readRegistryString(const QString& root, const QString& subkey, const QString& valueName, QString& out) = 0;
    virtual bool readFileMajorMinor(const QString& path, int& major, int& minor) = 0;
};

class CheckiTunes {
public:
    CheckiTunes();
    static int installedMajor();
    static int installedMinor();

    // The program path of a command line: split at double quotes, empty
    // pieces dropped, the first piece kept.
    static QString commandProgramPath(const QString& command);
    // The candidate files, in the order they are tried.
    static QStringList candidates(const QString& commandPath, const QString& typeLibPath);
};

bool isiTunesOlderThan(int major, int minor);
void releaseCheckiTunes();

namespace checkitunes {
// Test seam: the locator used by the next lookup (null: the system's).
void setLocator(ITunesLocator* locator);
// Forgets the stored version (tests only; the program never does this).
void resetInstalledVersion();
}
