#pragma once
// The one worker of the iCloud source. Mode 0 signs in and lists the
// account's backups; mode 2 unpacks what an unfinished download left in the
// cache, fetching nothing; mode 1 builds the file list of one backup for the kinds
// the registry holds, downloads the files (or takes them from the cache) and
// unpacks them into the backup folder the review reads. All the work is done
// by CloudAccess; the thread orders the calls, reports progress by signal
// (at most one per 0.1 % of a phase), pauses and stops at the next progress
// call, checks free space before a download and an unpacking, and asks the
// interface thread what to do when a download ends unfinished.

#include "DataTypeQuery.h"
#include "DownloadProgress.h"

#include <QMap>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class CloudAccess;
class DeviceBackup;
class ThreadLoadiCloud;

// Results of a download run and the answers to the unfinished-download question.
enum ICloudDownloadResult { ICloudDone = 0, ICloudStopped = 1, ICloudFailed = 2, ICloudNoSpace = 3 };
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
    void sgDownloadResult(int result, int answer);

protected:
    void run() override;

private:
    friend class ExtractProgress;
    friend class ListFilesProgress;
    // The pause and stop rule every progress object follows: false to abort.
    bool waitWhilePaused();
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

    QMutex m_answerMutex;
    QWaitCondition m_answerWait;
    bool m_answered = false;
    bool m_waiting = false;
    int* m_answerTarget = nullptr;

    ExtractProgress* m_extractProgress;
    ListFilesProgress* m_listProgress;
};
