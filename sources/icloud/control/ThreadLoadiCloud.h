#pragma once
// The one worker of the iCloud source. Mode 0 signs in and lists the
// account's backups; mode 2 unpacks what an unfinished download left in the
// cache, fetching nothing; mode 1 builds the file list of one backup for the kinds
// the registry holds (a resumed download asks the service for the list again,
// for the kinds it was started with), downloads the files (or takes them from the cache) and
// unpacks them into the backup folder the review reads. All the work is done
// by CloudAccess; the worker runs it as a Job, orders the calls, reports
// progress by signal on the owner's thread (at most one per 0.1 % of a
// phase), holds at the Job's checkpoint while paused, stops at the next
// progress call, checks free space before a download and an unpacking, and
// asks the owner what to do when a download ends unfinished (the Job's
// question, answered by wakeUp).
//
// What the run reads and writes lives in a state of its own that the work
// holds: a worker deleted while its run is still inside the account access
// leaves that run nothing of it to write into.

#include "DataTypeQuery.h"
#include "DownloadProgress.h"
#include "Job.h"

#include <QMap>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class CloudAccess;
class DeviceBackup;
class ThreadLoadiCloud;
struct ICloudRun;

// Results of a download run and the answers to the unfinished-download question.
// ICloudSessionEnded: the service ended the session (it restarted, or the
// sign-in expired); nothing but a new sign-in lets the download go on.
enum ICloudDownloadResult { ICloudDone = 0, ICloudStopped = 1, ICloudFailed = 2, ICloudNoSpace = 3,
                            ICloudSessionEnded = 4 };
enum ICloudAnswer { ICloudContinue = 5, ICloudScanDownloaded = 6, ICloudStopAnswer = 9, ICloudNotAsked = 10 };

// What the progress reports of one run share: the run they report to, the
// value and total, and the last value reported to the interface.
class RunProgress : public DownloadProgress {
public:
    qint64 current() override { return m_current; }
    bool addProgress(qint64 delta) override { return setProgress(current() + delta); }
    qint64 total() const { return m_total; }

protected:
    explicit RunProgress(ICloudRun* run) : m_run(run) { }
    explicit RunProgress(ThreadLoadiCloud* owner);

    ICloudRun* m_run;
    qint64 m_current = 0;
    std::atomic<qint64> m_total {0}; // read by the interface thread
    qint64 m_last = 0;
};

// Progress of the unpacking.
class ExtractProgress : public RunProgress {
public:
    explicit ExtractProgress(ThreadLoadiCloud* owner) : RunProgress(owner) { }
    explicit ExtractProgress(ICloudRun* run) : RunProgress(run) { }
    void setTotal(qint64 total) override;
    bool setProgress(qint64 value) override;
    // Bytes of files already unpacked before this run.
    void setBase(qint64 base) { m_base = base; }

private:
    qint64 m_base = 0;
};

// Progress of building the file list.
class ListFilesProgress : public RunProgress {
public:
    explicit ListFilesProgress(ThreadLoadiCloud* owner) : RunProgress(owner) { }
    explicit ListFilesProgress(ICloudRun* run) : RunProgress(run) { }
    void setTotal(qint64 total) override;
    bool setProgress(qint64 value) override;
};

// Progress of the sign-in, the listing and the download (with the watch on
// the service's silence).
class TransferProgress : public RunProgress {
public:
    explicit TransferProgress(ICloudRun* run) : RunProgress(run) { }
    void setTotal(qint64 total) override;
    bool setProgress(qint64 value) override;

private:
    void watchSilence(qint64 value, qint64 heldMs);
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

class ThreadLoadiCloud : public QObject, public DownloadProgress {
    Q_OBJECT
public:
    explicit ThreadLoadiCloud(QObject* parent = nullptr);
    // Never waits: a run still going lets go of this object and ends alone.
    ~ThreadLoadiCloud() override;

    // Before start().
    void setCloudAccess(CloudAccess* access, int mode);
    void setCredentials(const QString& appleId, const QString& password);
    void setBackup(DeviceBackup* backup);
    // Seconds without data from the service after which a download ends
    // unfinished (60 unless set).
    void setStallSeconds(int seconds);
    int stallSeconds() const;

    // Starts the run (once); finished() follows its last signal.
    void start();
    bool isRunning() const { return m_job.isRunning(); }
    // The run has ended and all its signals have been delivered.
    bool isFinished() const { return m_finished; }
    // Stops the run and waits at most `ms` for it (the end of the screen
    // only); true when nothing runs any more.
    bool retire(int ms);

    void pause();
    void resume();
    // Ends the phase at the next progress call; also answers a waiting
    // question with "stop" so the run can end. After
    // setExtractDownloadedPart() the run goes on to unpack what arrived.
    void stop();
    void setExtractDownloadedPart();
    // Hands the user's answer to the question `question` (as signalled by
    // downloadNetworkError); an answer to no question, or a second one, is
    // dropped.
    void wakeUp(int* question, int answer);

    DeviceBackup* backup() const;
    bool extractionStarted() const;
    qint64 extractTotal() const;
    qint64 listFilesTotal() const;
    qint64 downloadTotal() const;
    // Something downloaded could be unpacked.
    bool canExtract() const;
    bool isStopped() const;
    bool isPaused() const;
    // The run has reached a pause and waits there (until resume or stop).
    bool isHeld() const;

    // The download's progress, for tests that drive it by hand.
    void setTotal(qint64 total) override;
    qint64 current() override;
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
    // The download ended unfinished and something of it could be unpacked:
    // answer with wakeUp(question, ICloudContinue / ICloudScanDownloaded /
    // ICloudStopAnswer). `question` only names the question.
    void downloadNetworkError(int* question);
    // The download has had no data from the service for `seconds` (shown
    // once the silence is noticeable); 0 when data flows again.
    void sgWaitingForServer(int seconds);
    // The backup changed on the service since its download began: `changed`
    // of the list's `total` files are fetched again, the rest is kept.
    void sgBackupChanged(int changed, int total);
    void sgDownloadResult(int result, int answer);
    // After the run's last signal.
    void finished();

private:
    friend class RunProgress;
    friend struct ICloudRun;
    // Shows the run's question (on this object's thread).
    void askQuestion();

    std::shared_ptr<ICloudRun> m_run;
    Job m_job;
    // The name of the open question (its address is what wakeUp compares).
    int m_question = 0;
    bool m_finished = false;
};
