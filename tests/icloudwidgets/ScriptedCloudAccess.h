#pragma once
// A CloudAccess whose answers about a backup's account and last download the
// test sets: which backups belong to the signed-in account, which ones have
// an unfinished last download and the kinds that download was started with.

#include "CloudAccess.h"

#include <QHash>
#include <QSet>

class ScriptedCloudAccess : public CloudAccess {
public:
    // The caches go under the test's own folder (nothing is downloaded).
    explicit ScriptedCloudAccess(const QString& root)
        : CloudAccess(root + QStringLiteral("/backups"), root + QStringLiteral("/data"))
    {
    }

    QSet<DeviceBackup*> inAccount;
    QSet<DeviceBackup*> unfinished;
    QHash<DeviceBackup*, QSet<int>> lastKinds;
    int questions = 0;

    bool backupInLastDownload(DeviceBackup* backup) override
    {
        ++questions;
        return unfinished.contains(backup);
    }
    bool backupInCurrentAccount(DeviceBackup* backup) override
    {
        ++questions;
        return inAccount.contains(backup);
    }
    QSet<int> typeSetForLastDownload(DeviceBackup* backup) override
    {
        // Only a backup with an unfinished download has a record of it.
        return unfinished.contains(backup) ? lastKinds.value(backup) : QSet<int>();
    }
};

// The first n cloud kind codes.
inline QSet<int> firstKinds(int n)
{
    QSet<int> kinds;
    for (int code = 0; code < n; ++code)
        kinds.insert(code);
    return kinds;
}
