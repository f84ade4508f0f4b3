/*
 * Keeps the list of known backups, each with its download state and its sets of wanted and present
 * data kinds. add works out the state first and the sets second, because initTypeSets reads
 * entry.state; refreshState later renews the state alone. One mutex guards the list and the access
 * pointer, and it is released before CloudAccess or a backup is asked anything.
 */
#include "ICloudBackupRegistry.h"

#include "CloudAccess.h"
#include "DeviceBackup.h"

#include <QMutexLocker>

ICloudBackupRegistry* ICloudBackupRegistry::instance()
{
    // Lives until the process ends; made thread-safely on first use.
    static ICloudBackupRegistry* registry = new ICloudBackupRegistry;
    return registry;
}

ICloudBackupRegistry::~ICloudBackupRegistry()
{
    qDeleteAll(m_entries);
}

void ICloudBackupRegistry::setCloudAccess(CloudAccess* access)
{
    QMutexLocker lock(&m_mutex);
    m_access = access;
}

// Takes no lock, so callers must hold m_mutex. They also rule out null first, because an
// invalidated entry has a null backup and would match.
int ICloudBackupRegistry::indexOf(DeviceBackup* backup) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i)->backup == backup)
            return i;
    return -1;
}

int ICloudBackupRegistry::add(DeviceBackup* backup)
{
    if (!backup)
        return -1;
    // The state rule asks the library, which takes its own lock: compute
    // outside ours.
    auto* entry = new ICloudBackupEntry;
    entry->backup = backup;
    entry->state = backupDownloadState(backup);
    initTypeSets(backup, *entry);
    QMutexLocker lock(&m_mutex);
    // The duplicate check shares the lock with the append, so two threads adding the same backup
    // cannot both succeed.
    if (indexOf(backup) >= 0) {
        delete entry;
        return -1;
    }
    m_entries.append(entry);
    return m_entries.size() - 1;
}

bool ICloudBackupRegistry::contains(DeviceBackup* backup) const
{
    QMutexLocker lock(&m_mutex);
    return backup && indexOf(backup) >= 0;
}

int ICloudBackupRegistry::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

// The pointer is used after the lock is gone and stays valid until clear() deletes the entries;
// invalidate() keeps the object.
ICloudBackupEntry* ICloudBackupRegistry::entry(int index)
{
    QMutexLocker lock(&m_mutex);
    return index >= 0 && index < m_entries.size() ? m_entries.at(index) : nullptr;
}

void ICloudBackupRegistry::refreshState(DeviceBackup* backup)
{
    if (!backup || !contains(backup))
        return;
    const int state = backupDownloadState(backup);
    QMutexLocker lock(&m_mutex);
    // Looked up again because the list may have changed while the state was computed without the
    // lock.
    const int i = indexOf(backup);
    if (i >= 0)
        m_entries[i]->state = state;
}

// The entry stays in the list so that the other indexes do not shift.
void ICloudBackupRegistry::invalidate(int index)
{
    QMutexLocker lock(&m_mutex);
    if (index >= 0 && index < m_entries.size()) {
        m_entries[index]->backup = nullptr;
        m_entries[index]->state = DSDeleted;
    }
}

// For an unknown backup both sets keep what the caller had in them.
void ICloudBackupRegistry::typeSets(DeviceBackup* backup, QSet<int>& toDownload, QSet<int>& downloaded) const
{
    QMutexLocker lock(&m_mutex);
    const int i = backup ? indexOf(backup) : -1;
    if (i < 0)
        return;
    toDownload = m_entries.at(i)->toDownload;
    downloaded = m_entries.at(i)->downloaded;
}

void ICloudBackupRegistry::setTypeSets(DeviceBackup* backup, const QSet<int>& toDownload, const QSet<int>& downloaded)
{
    QMutexLocker lock(&m_mutex);
    const int i = backup ? indexOf(backup) : -1;
    if (i < 0)
        return;
    m_entries[i]->toDownload = toDownload;
    m_entries[i]->downloaded = downloaded;
}

void ICloudBackupRegistry::clear()
{
    QMutexLocker lock(&m_mutex);
    qDeleteAll(m_entries);
    m_entries.clear();
}

int ICloudBackupRegistry::operationForState(int state)
{
    switch (state) {
    case DSNotDownloaded:
    case DSPartial: return OpDownload;
    case DSDownloaded:
    case DSOtherDownloaded:
    case DSOtherPartial:
    case DSOtherIncomplete: return OpScan;
    case DSIncomplete: return OpResume;
    default: return OpNone;
    }
}

// Being in the last download outranks the count of kinds. With 12 kinds in all, a backup of the
// current account with 0, 5 or 12 of them is DSNotDownloaded, DSPartial or DSDownloaded. Without
// an access object a backup is treated like one of another account, where 0 kinds already gives
// DSOtherPartial.
int ICloudBackupRegistry::backupDownloadState(DeviceBackup* backup) const
{
    CloudAccess* access;
    {
        QMutexLocker lock(&m_mutex);
        access = m_access;
    }
    const int all = CloudAccess::getAllDataTypes().size();
    if (!backup)
        return DSNotDownloaded;
    const int n = backup->downloadedTypes().size();
    const bool last = access && access->backupInLastDownload(backup);
    if (access && access->backupInCurrentAccount(backup)) {
        if (last)
            return DSIncomplete;
        if (n <= 0)
            return DSNotDownloaded;
        return n < all ? DSPartial : DSDownloaded;
    }
    if (last)
        return DSOtherIncomplete;
    return n < all ? DSOtherPartial : DSOtherDownloaded;
}

void ICloudBackupRegistry::initTypeSets(DeviceBackup* backup, ICloudBackupEntry& entry) const
{
    entry.toDownload.clear();
    entry.downloaded = backup ? backup->downloadedTypes() : QSet<int>();
    if (entry.state != DSIncomplete || !backup)
        return;
    CloudAccess* access;
    {
        QMutexLocker lock(&m_mutex);
        access = m_access;
    }
    const QSet<int> last = access ? access->typeSetForLastDownload(backup) : QSet<int>();
    entry.downloaded.intersect(last);
    entry.toDownload = last - entry.downloaded;
}
