#pragma once
// The program's access to an iCloud backup service: sign-in, the account's
// backup list, the download of chosen files into a cache, and their
// unpacking into an iTunes-format backup folder the review can read.
//
// Apple's service cannot be used by this program; CloudAccess speaks a small
// HTTP protocol of our own (CloudProtocol.md) to a server whose address the
// settings give. Without an address the service is unavailable. Credentials
// travel only over HTTPS with verified certificates, or plain HTTP to a
// loopback address; they are never logged or written anywhere, and the
// session token lives in memory only.
//
// Threads: auth, loadiCloudBackups, initFiles2Download, loadFiles2Download,
// downloadDataFiles, loadDataFilesFromCache and extractBackup run on a worker
// and report through the DownloadProgress they are given; everything else is
// called from the interface thread, also while a worker is inside one of
// those calls (the state they read is guarded). getBackup() pointers stay
// valid until the next listing or sign-out (backups found on disk stay valid
// until the object is deleted or deleteBackup() removes them from the list).
//
// Every member is virtual so that tests can put a scripted stand-in in its place.

#include "DeviceBackup.h"
#include "DataTypeId.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class DataTypeQuery;
class DownloadProgress;

class CloudAccess {
public:
    // Result codes of auth().
    enum AuthResult { AuthOk = 0, AuthWrongCredentials = 1, AuthConnectionError = 2, AuthNoiTunes = 4, AuthTwoFactor = 5 };

    // The roots of this run's backup cache and data cache (created on demand).
    CloudAccess(const QString& backupCacheRoot, const QString& dataCacheRoot);
    virtual ~CloudAccess();

    // Every cloud data-kind code (CloudDataType) a backup can be downloaded with.
    static QSet<int> getAllDataTypes()
    {
        QSet<int> all;
        for (int code = 0; code < CDT_Count; ++code)
            all.insert(code);
        return all;
    }
    // No extra component is ever needed to download here.
    static bool cloudKitDependentOk() { return true; }

    // The service's address, "https://host[:port]" or "http://<loopback>:port";
    // empty: no service.
    virtual void setServerUrl(const QString& url);
    virtual QString serverUrl() const;
    // An address is set that credentials may be sent to.
    virtual bool isServiceAvailable() const;

    // Files on disk name an account only by a keyed digest of its Apple ID
    // (HMAC-SHA256); `provider` gives the per-install key (32 bytes, kept
    // protected by the caller; empty when none can be kept, and then this
    // run's digests hold for this run only). Asked once, on a worker
    // thread, when the first digest is made.
    virtual void setAccountKeyProvider(std::function<QByteArray()> provider);
    // Where the record of the last (possibly unfinished) download is kept.
    virtual void setConfigPath(const QString& path);
    // Further data-cache roots (earlier runs, other drives) searched for downloaded files.
    virtual void setDataCachePaths(const QStringList& paths);
    // Finds backups downloaded earlier under the given backup-cache roots;
    // true when at least one was found (they are then listed).
    virtual bool loadCachedBackups(const QStringList& backupCachePaths);

    // The account's backups (after a listing) and the ones found on disk.
    virtual unsigned getBackupCount() const;
    virtual DeviceBackup* getBackup(unsigned index) const;
    // Signs out: the account's backups leave the list, downloaded ones stay.
    virtual void logOutBackup();
    // A session is held (signed in, and the service has not ended it since).
    virtual bool isSignedIn() const;

    // Signs in (worker thread); an AuthResult code.
    virtual int auth(const QString& appleId, const QString& password, DownloadProgress* progress);
    // Lists the signed-in account's backups (worker thread).
    virtual bool loadiCloudBackups(bool reserved, DownloadProgress* progress);

    // The backup's last download did not finish.
    virtual bool backupInLastDownload(DeviceBackup* backup);
    // The backup belongs to the account signed in now.
    virtual bool backupInCurrentAccount(DeviceBackup* backup);
    // The backup of the signed-in account's listing that is `earlier` (a
    // backup object of an earlier listing, also one a sign-out took out of
    // the list): the same backup of the same account on the same service, so
    // its download goes into the same folder. `earlier` itself when it is
    // listed again; null when this account's listing does not hold it.
    virtual DeviceBackup* listedAgain(DeviceBackup* earlier);
    // The kinds the backup's last download was started with.
    virtual QSet<int> typeSetForLastDownload(DeviceBackup* backup);

    // Takes up the file list of the backup's unfinished download again.
    virtual bool loadFiles2Download(DeviceBackup* backup);
    // Builds the backup's download list: every file the query accepts for the
    // kinds. The list is always asked of the service afresh: a file whose size
    // or digest differs from the backup's earlier list has changed there, and
    // what this computer holds of it (downloaded, partly downloaded or
    // unpacked) is dropped so that it is fetched again.
    virtual bool initFiles2Download(DeviceBackup* backup, DownloadProgress* fileListProgress, QSet<int> kinds,
                                    DataTypeQuery* query);
    // Files of the list built last for the backup that had changed on the
    // service and whose local copies were dropped.
    virtual int changedFilesInList(DeviceBackup* backup);
    // Every file of the list is in the cache already.
    virtual bool backupDataFilesDownloaded(DeviceBackup* backup);
    virtual bool loadDataFilesFromCache(DeviceBackup* backup);
    // Downloads the missing files of the list (resuming partial ones), each
    // checked against the size and digest the service gave. The three numbers
    // are the parallel transfers, the attempts per file and the window of
    // the downloads' stall rule in seconds: less than 1 KiB over it (or less
    // than 64 KiB over 10 minutes, the rule's floor) ends the
    // whole download unfinished (counted over the download, not per file;
    // time the progress held the download in a pause does not count). The total reported is the whole list's
    // size, and the progress starts at what is already on this computer.
    virtual bool downloadDataFiles(DeviceBackup* backup, DownloadProgress* progress, int transfers, int attempts,
                                   int stallSeconds);
    // Some downloaded files of the list can be unpacked.
    virtual bool backupCanExtractFiles(DeviceBackup* backup);
    // Bytes of the files of the list already in the backup folder.
    virtual qint64 sizeForExistsFilesInExtractList(DeviceBackup* backup);
    // Writes the backup folder from the downloaded files (only those that
    // are there when extractDownloadedPart is set; otherwise every file of
    // the list must be).
    virtual bool extractBackup(DeviceBackup* backup, DownloadProgress* progress, bool extractDownloadedPart);
    // The folder the backup's files are downloaded into.
    virtual QString backupDataCacheRoot(DeviceBackup* backup);
    // Removes the backup's local copy (backup folder, downloaded files, the
    // record of its download); true when nothing of it is left.
    virtual bool deleteBackup(DeviceBackup* backup);

    // Why the last call failed, in words for the log (never a credential).
    virtual QString lastError() const;

private:
    struct Private;
    Private* d;
};
