#pragma once
// The iCloud source's state without widgets: the account access, the one
// worker at a time (sign-in and listing, a download, or the unpacking of an
// unfinished download), where the session stands (listing, downloading,
// listed) and the download that waits for the next sign-in after the service
// ended the session. The tab (ICloudPage) asks it to start work, connects to
// the worker it hands out and shows what it reports.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class CloudAccess;
class DeviceBackup;
class ThreadLoadiCloud;

class ICloudSession : public QObject {
    Q_OBJECT
public:
    explicit ICloudSession(QObject* parent = nullptr);
    // Releases the worker and the access (see release()).
    ~ICloudSession() override;

    // Makes the account access over the cache folders and reads the earlier
    // downloads of `backupCachePaths`; true when there are any.
    bool open(const QString& backupCache, const QString& dataCache, const QString& configPath,
              const QStringList& dataCachePaths, const QStringList& backupCachePaths, const QString& server);
    // Takes `access` (a stand-in, in tests) as the account access, owned
    // from now on, instead of open().
    void setAccess(CloudAccess* access);
    CloudAccess* access() const { return m_access; }

    // The running worker, or null. A new one starts only when none runs
    // (null otherwise); the caller connects its signals before returning
    // to the event loop, which delivers the first of them.
    ThreadLoadiCloud* worker() const { return m_worker; }
    ThreadLoadiCloud* startSignIn(const QString& appleId, const QString& password);
    ThreadLoadiCloud* startDownload(DeviceBackup* backup);
    // Unpacks what an unfinished download left.
    ThreadLoadiCloud* startUnpack(DeviceBackup* backup);
    bool isUnpackOnly() const { return m_unpackOnly; }
    void setUnpackOnly(bool on) { m_unpackOnly = on; }
    // Lets go of the current worker (its end is no longer heard); it ends
    // alone and is deleted then. For a retry that starts a new one at once.
    void dropWorker();

    // Seconds without data after which a download ends unfinished.
    void setStallSeconds(int seconds) { m_stallSeconds = seconds; }
    int stallSeconds() const { return m_stallSeconds; }

    // Where the session stands.
    void setState(bool retrievingList, bool downloading, bool listLoaded);
    bool isRetrievingList() const { return m_retrievingList; }
    bool isDownloading() const { return m_downloading; }
    bool isListLoaded() const { return m_listLoaded; }
    void setRetrievingList(bool on) { m_retrievingList = on; }
    void setDownloading(bool on) { m_downloading = on; }
    void setListLoaded(bool on) { m_listLoaded = on; }

    // What leaving asks of the session.
    enum class LeaveQuestion {
        None,           // nothing runs, no list to lose
        StopsWork,      // closing ends the listing or the download
        LeavesList,     // closing leaves the account's list of backups
        StopsDownload,  // going home stops the running download
    };
    // Closing the program, with the list of backups on screen or not.
    LeaveQuestion closeQuestion(bool listShown) const;
    // Going home, with the download page on screen or not.
    LeaveQuestion homeQuestion(bool downloadShown) const;

    // Retries of a failed download in a row.
    int retryCount() const { return m_retryCount; }
    void setRetryCount(int count) { m_retryCount = count; }

    // The service ended the session during the download of `backup`: signs
    // out and keeps the backup, whose download goes on after the next
    // sign-in and listing of the account that holds it. That holds also
    // when the session ended while the file list was still being made, before
    // anything of the download was written down: the kinds chosen for it are
    // kept here, and the same backup of the next listing (a new object by
    // then) is downloaded with them.
    void sessionEnded(DeviceBackup* backup);
    DeviceBackup* pendingResume() const { return m_pendingResume; }
    void clearPendingResume() { m_pendingResume = nullptr; }
    // Signs out (the user's choice or a changed service address); a
    // waiting download is forgotten.
    void signOut();

    // Stops the worker and waits for it a bounded time; the access goes
    // only once nothing can use it (a run that did not stop in time, or a
    // removal still running, keeps it to the end of the program).
    void release(bool removalRunning = false);

signals:
    // The current worker has ended; all its signals came before.
    void workerEnded();
    // After the sign-in that listed the account again, the download the
    // service's end of session interrupted goes on: start it.
    void resumeWanted(DeviceBackup* backup);

private:
    ThreadLoadiCloud* makeWorker(int mode);
    void onWorkerFinished();
    // The backup of the new listing whose download goes on for `earlier`
    // (with its kinds set), or null when none may.
    DeviceBackup* resumable(DeviceBackup* earlier);

    CloudAccess* m_access = nullptr;
    ThreadLoadiCloud* m_worker = nullptr;
    DeviceBackup* m_pendingResume = nullptr;
    // What the waiting download had when its session ended: whether its
    // unfinished download was written down, and the kinds chosen for it.
    bool m_pendingRecorded = false;
    QSet<int> m_pendingToDownload;
    QSet<int> m_pendingDownloaded;
    int m_stallSeconds = 60;
    int m_retryCount = 0;
    bool m_retrievingList = false;
    bool m_downloading = false;
    bool m_listLoaded = false;
    bool m_unpackOnly = false;
};
