#include "ICloudBackupRegistry.h"

#include "DeviceBackup.h"

#include <QMutexLocker>

ICloudBackupRegistry* ICloudBackupRegistry::instance()
{
    // Lives until the process ends; made thread-safely on first use.
    static ICloudBackupRegistry* registry = new ICloudBackupRegistry;
    return registry;
}

int ICloudBackupRegistry::indexOf(DeviceBackup* backup) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).backup == backup)
            return i;
    return -1;
}

int ICloudBackupRegistry::add(DeviceBackup* backup)
{
    QMutexLocker lock(&m_mutex);
    if (!backup || indexOf(backup) >= 0)
        return -1;
    Entry entry;
    entry.backup = backup;
    entry.downloaded = backup->downloadedTypes();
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

void ICloudBackupRegistry::invalidate(int index)
{
    QMutexLocker lock(&m_mutex);
    if (index >= 0 && index < m_entries.size())
        m_entries[index].backup = nullptr;
}

void ICloudBackupRegistry::typeSets(DeviceBackup* backup, QSet<int>& toDownload, QSet<int>& downloaded) const
{
    QMutexLocker lock(&m_mutex);
    const int i = backup ? indexOf(backup) : -1;
    if (i < 0)
        return;
    toDownload = m_entries.at(i).toDownload;
    downloaded = m_entries.at(i).downloaded;
}

void ICloudBackupRegistry::setTypeSets(DeviceBackup* backup, const QSet<int>& toDownload, const QSet<int>& downloaded)
{
    QMutexLocker lock(&m_mutex);
    const int i = backup ? indexOf(backup) : -1;
    if (i < 0)
        return;
    m_entries[i].toDownload = toDownload;
    m_entries[i].downloaded = downloaded;
}

void ICloudBackupRegistry::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}
