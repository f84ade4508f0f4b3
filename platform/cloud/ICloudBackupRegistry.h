#pragma once
// The iCloud backups the start screen lists, each with its download state
// and the data kinds chosen for its download: the kinds still to download and
// the kinds already downloaded that belong to it. The start screen fills and
// clears it in the interface thread; the download worker and the review's
// loading thread read the two sets of a backup while it runs. An entry's
// index is stored in the table's cells, so entries keep their place until
// the list is cleared.

#include "DeviceBackupFwd.h"

#include <QList>
#include <QMutex>
#include <QSet>

class CloudAccess;

// Download states of a listed backup.
enum DownloadState {
    DSDeleted = 0,           // local copy deleted
    DSNotDownloaded = 1,     // of the signed-in account, nothing downloaded
    DSDownloaded = 3,        // of the signed-in account, every kind downloaded
    DSPartial = 4,           // of the signed-in account, some kinds downloaded
    DSOtherDownloaded = 5,   // not of the signed-in account, every kind downloaded
    DSOtherPartial = 6,      // not of the signed-in account, not every kind downloaded
    DSOtherIncomplete = 7,   // not of the signed-in account, last download unfinished
    DSIncomplete = 8,        // of the signed-in account, last download unfinished
};

// What a row's action does.
enum TableOperation { OpNone = 0, OpDownload = 1, OpResume = 2, OpDelete = 3, OpScan = 4 };

struct ICloudBackupEntry {
    DeviceBackup* backup = nullptr; // not owned; null once invalidated
    int state = DSDeleted;
    QSet<int> toDownload;
    QSet<int> downloaded;
};

class ICloudBackupRegistry {
public:
    // The process-wide registry, made on first use.
    static ICloudBackupRegistry* instance();

    // The account access the state rule asks (not owned; may be null).
    void setCloudAccess(CloudAccess* access);

    // A new entry for the backup (state by the rule, sets by initTypeSets);
    // -1 for a null backup or one already held.
    int add(DeviceBackup* backup);
    bool contains(DeviceBackup* backup) const;
    int count() const;
    // The entry at index, or null out of range.
    ICloudBackupEntry* entry(int index);
    // Recomputes the state of the backup's entry; its sets stay.
    void refreshState(DeviceBackup* backup);
    // The entry keeps its place (the indexes of the others keep their
    // meaning) but holds no backup any more, in state 0.
    void invalidate(int index);
    // Both sets of the backup's entry; both left as they are when the
    // backup is not held.
    void typeSets(DeviceBackup* backup, QSet<int>& toDownload, QSet<int>& downloaded) const;
    void setTypeSets(DeviceBackup* backup, const QSet<int>& toDownload, const QSet<int>& downloaded);
    void clear();

    // The action of a state: 1 and 4 download, 3, 5, 6, 7 scan, 8 resume, else none.
    static int operationForState(int state);
    // The state rule for a backup (1 for a null backup).
    int backupDownloadState(DeviceBackup* backup) const;
    // The first sets of an entry whose state is already set.
    void initTypeSets(DeviceBackup* backup, ICloudBackupEntry& entry) const;

private:
    ICloudBackupRegistry() = default;
    ~ICloudBackupRegistry();
    int indexOf(DeviceBackup* backup) const;

    mutable QMutex m_mutex;
    QList<ICloudBackupEntry*> m_entries;
    CloudAccess* m_access = nullptr;
};
