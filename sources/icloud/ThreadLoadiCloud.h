#pragma once
// The one worker of the iCloud source. Mode 0 signs in and lists the
// account's backups; mode 2 unpacks what an unfinished download left in the
// cache, fetching nothing; mode 1 builds the file list of one backup for the kinds
// the registry holds (a resumed download asks the service for the list again,
// for the kinds it was started with), downloads the files (or takes them from the cache) and
// unpacks them into the backup folder the review reads. All the work is done
// by CloudAccess; the thread orders the calls, reports progress by signal
// (at most one per 0.1 % of a phase), pauses and stops at the next progress
// call, checks free space before a download and an unpacking, and asks the
// interface thread what to do when a download ends unfinished.

#include "DataTypeQuery.h"
#include "DownloadProgress.h"

#include <QMap>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class CloudAccess;
class DeviceBackup;
class ThreadLoadiCloud;

// Results of a download run and the answers to the unfinished-download question.
// ICloudSessionEnded: the service ended the session (it restarted, or the
// sign-in expired); nothing but a new sign-in lets the download go on.
enum ICloudDownloadResult { ICloudDone = 0, ICloudStopped = 1, ICloudFailed = 2, ICloudNoSpace = 3,
                            ICloudSessionEnded = 4 };
enum ICloudAnswer { ICloudContinue = 5, ICloudScanDownloaded = 6, ICloudStopAnswer = 9, ICloudNotAsked = 10 };

// Progress of the unpacking.
class ExtractProgress : public DownloadProgress {
public:
    explicit ExtractProgress(ThreadLoadiCloud* owner) : m_owner(owner) { }
    void setTotal(qint64 total) override;
    qint64 current() override { return m_current; }
    bool setProgress(qint64 value) override;
    bool addProgress(qint64 delta) override { return setProgress(current() + delta); }
    qint64 total() const { return m_total; }
    // Bytes of files already unpacked before this run.
    void setBase(qint64 base) { m_base = base; }

private:
    ThreadLoadiCloud* m_owner;
    qint64 m_current = 0;
    std::atomic<qint64> m_total {0}; // read by the interface thread
    qint64 m_last = 0;
    qint64 m_base = 0;
};

// Progress of building the file list.
class ListFilesProgress : public DownloadProgress {
public:
    explicit ListFilesProgress(ThreadLoadiCloud* owner) : m_owner(owner) { }
    void setTotal(qint64 total) override;
    qint64 current() override { return m_current; }
    bool setProgress(qint64 value) override;
    bool addProgress(qint64 delta) override { return setProgress(current() + delta); }
    qint64 total() const { return m_total; }

private:
    ThreadLoadiCloud* m_owner;
    qint64 m_current = 0;
    std::atomic<qint64> m_total {0}; // read by the interface thread
    qint64 m_last = 0;
};

// Which files of a backup belong to which cloud data kind.
class iCloudDataTypeQuery : public DataTypeQuery {
public:
    using Matcher = std::function<bool(const DeviceBackup::_ICloudFile&)>;
    iCloudDataTypeQuery();
    bool query(const QSet<int>& kinds, const DeviceBackup::_ICloudFile& file) override;

private:
    QMap<int, Matcher> m_matchers;
};

class ThreadLoadiCloud : public QThread, public DownloadProgress {
    Q_OBJECT
public:
    explicit ThreadLoadiCloud(QObject* parent = nullptr);
    ~ThreadLoadiCloud() override;

    // Before start().
    void setCloudAccess(CloudAccess* access, int mode);
    void setCredentials(const QString& appleId, const QString& password);
    void setBackup(DeviceBackup* backup);
    // Seconds without data from the service after which a download ends
    // unfinished (60 unless set).
    void setStallSeconds(int seconds);
    int stallSeconds() const { return m_stallSeconds; }

    void pause();
    void resume();
    // Ends the run at the next progress call; also answers a waiting
    // question with "stop" so the run can end.
    void stop();
    void setExtractDownloadedPart();
    // Hands the user's answer to the waiting worker.
    void wakeUp(int* target, int answer);

    DeviceBackup* backup() const { return m_backup; }
    bool extractionStarted() const { return m_extractionStarted.load(); }
    qint64 extractTotal() const;
    qint64 listFilesTotal() const;
    qint64 downloadTotal() const { return m_total.load(); }
    // Something downloaded could be unpacked.
    bool canExtract() const;
    bool isStopped() const { return m_stop.load(); }
    bool isPaused() const { return m_pause.load(); }

    // DownloadProgress of the sign-in, the listing and the download.
    void setTotal(qint64 total) override;
    qint64 current() override { return m_current; }
    bool setProgress(qint64 value) override;
    bool addProgress(qint64 delta) override { return setProgress(current() + delta); }

signals:
    void authResult(int code);
    void loadiCloudFinished(int result);
    void sgTotalSize(qint64 nSize, bool bEnough, QString strPath);
    void sgDownloadedSize(qint64 nSize);
    void sgTotalListFileProgress(qint64 nSize);
    void sgListFileProgress(qint64 nSize);
    void sgTotalExtractSize(qint64 nSize, bool bEnough, QString strPath);
    void sgExtractedSize(qint64 nSize);
    void downloadNetworkError(int* pUserChooseResult);
    // The download has had no data from the service for `seconds` (shown
    // once the silence is noticeable); 0 when data flows again.
    void sgWaitingForServer(int seconds);
    // The backup changed on the service since its download began: `changed`
    // of the list's `total` files are fetched again, the rest is kept.
    void sgBackupChanged(int changed, int total);
    void sgDownloadResult(int result, int answer);

protected:
    void run() override;

private:
    friend class ExtractProgress;
    friend class ListFilesProgress;
    // The pause and stop rule every progress object follows: false to abort.
    bool waitWhilePaused();
    void watchSilence(qint64 value, bool wasHeld);
    int resultCode(bool ok) const;
    int askUser();
    void runSignIn();
    void runDownload();
    void runUnpack();

    CloudAccess* m_access = nullptr;
    int m_mode = 0;
    QString m_appleId;
    QString m_password;
    DeviceBackup* m_backup = nullptr;

    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_pause {false};
    std::atomic<bool> m_extractDownloadedPart {false};
    std::atomic<bool> m_extractionStarted {false};
    std::atomic<bool> m_noSpace {false};
    qint64 m_current = 0;
    std::atomic<qint64> m_total {0};
    qint64 m_last = 0;
    int m_stallSeconds = 60;
    // Watch on the download's silence (worker thread only).
    QElapsedTimer m_quiet;
    qint64 m_quietValue = -1;
    int m_quietShown = 0;

    QMutex m_answerMutex;
    QWaitCondition m_answerWait;
    bool m_answered = false;
    bool m_waiting = false;
    int* m_answerTarget = nullptr;

    ExtractProgress* m_extractProgress;
    ListFilesProgress* m_listProgress;
};
