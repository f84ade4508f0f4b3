/*
 * Holds one backup's details, folder, file list and downloaded kinds for several threads: each
 * getter here returns a copy and each setter replaces the whole value under the same mutex. Every
 * call locks on its own, so reading a value and setting it back is not one step.
 */
#include "DeviceBackup.h"

#include <QMutexLocker>

DeviceBackup::DeviceBackup(QString backupPath, QSet<int> downloadedTypes)
    : m_backupPath(std::move(backupPath))
    , m_downloadedTypes(std::move(downloadedTypes))
{
}

DeviceBackupInfo DeviceBackup::backupInfo() const
{
    QMutexLocker lock(&m_mutex);
    return m_info;
}

void DeviceBackup::setBackupInfo(const DeviceBackupInfo& info)
{
    QMutexLocker lock(&m_mutex);
    m_info = info;
}

QString DeviceBackup::backupId() const
{
    QMutexLocker lock(&m_mutex);
    return m_id;
}

void DeviceBackup::setBackupId(const QString& id)
{
    QMutexLocker lock(&m_mutex);
    m_id = id;
}

QString DeviceBackup::getBackupPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_backupPath;
}

void DeviceBackup::setBackupPath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_backupPath = path;
}

DeviceBackup::FileMap DeviceBackup::getFiles() const
{
    QMutexLocker lock(&m_mutex);
    // Qt containers share their data until one side changes, so this copy is cheap and the caller
    // can walk it without the lock.
    return m_files;
}

void DeviceBackup::setFiles(const FileMap& files)
{
    QMutexLocker lock(&m_mutex);
    m_files = files;
}

QSet<int> DeviceBackup::downloadedTypes() const
{
    QMutexLocker lock(&m_mutex);
    return m_downloadedTypes;
}

void DeviceBackup::setDownloadedTypes(const QSet<int>& types)
{
    QMutexLocker lock(&m_mutex);
    m_downloadedTypes = types;
}
