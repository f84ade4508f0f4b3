#pragma once
// The iCloud backups of the signed-in account as the start screen lists
// them, each with the data kinds chosen for its download: the kinds still to
// download and the kinds already downloaded that belong to it. The start
// screen fills and clears it in the user-interface thread; the loading
// threads read the two sets of a backup while it runs.

#include "DeviceBackupFwd.h"

#include <QList>
#include <QMutex>
#include <QSet>

class ICloudBackupRegistry {
public:
    // The process-wide registry, made on first use.
    static ICloudBackupRegistry* instance();

    // A new entry for the backup (its downloaded kinds as the downloaded
    // set, nothing to download); -1 for a null backup or one already held.
    int add(DeviceBackup* backup);
    bool contains(DeviceBackup* backup) const;
    int count() const;
    // The entry keeps its place (the indexes of the others keep their
    // meaning) but holds no backup any more.
    void invalidate(int index);
    // Both sets of the backup's entry; both left as they are when the
    // backup is not held.
    void typeSets(DeviceBackup* backup, QSet<int>& toDownload, QSet<int>& downloaded) const;
    void setTypeSets(DeviceBackup* backup, const QSet<int>& toDownload, const QSet<int>& downloaded);
    void clear();

private:
    ICloudBackupRegistry() = default;
    struct Entry {
        DeviceBackup* backup = nullptr;
        QSet<int> toDownload;
        QSet<int> downloaded;
    };
    int indexOf(DeviceBackup* backup) const;

    mutable QMutex m_mutex;
    QList<Entry> m_entries;
};
