#include "CloudAccess.h"

// Placeholder until the service client lands: no service, nothing on disk.
struct CloudAccess::Private {
    QString backupRoot, dataRoot, server;
};

CloudAccess::CloudAccess(const QString& backupCacheRoot, const QString& dataCacheRoot)
    : d(new Private{backupCacheRoot, dataCacheRoot, {}})
{
}
CloudAccess::~CloudAccess() { delete d; }
void CloudAccess::setServerUrl(const QString& url) { d->server = url; }
QString CloudAccess::serverUrl() const { return d->server; }
bool CloudAccess::isServiceAvailable() const { return false; }
void CloudAccess::setConfigPath(const QString&) { }
void CloudAccess::setDataCachePaths(const QStringList&) { }
bool CloudAccess::loadCachedBackups(const QStringList&) { return false; }
unsigned CloudAccess::getBackupCount() const { return 0; }
DeviceBackup* CloudAccess::getBackup(unsigned) const { return nullptr; }
void CloudAccess::logOutBackup() { }
int CloudAccess::auth(const QString&, const QString&, DownloadProgress*) { return AuthConnectionError; }
bool CloudAccess::loadiCloudBackups(bool, DownloadProgress*) { return false; }
bool CloudAccess::backupInLastDownload(DeviceBackup*) { return false; }
bool CloudAccess::backupInCurrentAccount(DeviceBackup*) { return false; }
QSet<int> CloudAccess::typeSetForLastDownload(DeviceBackup*) { return {}; }
bool CloudAccess::loadFiles2Download(DeviceBackup*) { return false; }
bool CloudAccess::initFiles2Download(DeviceBackup*, DownloadProgress*, QSet<int>, DataTypeQuery*) { return false; }
bool CloudAccess::backupDataFilesDownloaded(DeviceBackup*) { return false; }
bool CloudAccess::loadDataFilesFromCache(DeviceBackup*) { return false; }
bool CloudAccess::downloadDataFiles(DeviceBackup*, DownloadProgress*, int, int, int) { return false; }
bool CloudAccess::backupCanExtractFiles(DeviceBackup*) { return false; }
qint64 CloudAccess::sizeForExistsFilesInExtractList(DeviceBackup*) { return 0; }
bool CloudAccess::extractBackup(DeviceBackup*, DownloadProgress*, bool) { return false; }
QString CloudAccess::backupDataCacheRoot(DeviceBackup*) { return d->dataRoot; }
bool CloudAccess::deleteBackup(DeviceBackup*) { return false; }
QString CloudAccess::lastError() const { return QStringLiteral("The iCloud service is not available."); }
