#pragma once
// Resumable download of one address into one file (libcurl), with pause,
// stop and byte progress. A partial file is continued with a range request;
// an answer that is not the asked-for part is never appended to it: the
// whole file sent instead starts the file over, a part from another byte
// makes the run ask for the whole file. A transfer held by a pause whose
// connection the server closed meanwhile goes on with a new range request.
// The file's SHA-1 is computed while the bytes arrive. The transfer runs as
// a Job; a pause holds it inside libcurl (the connection stays), or before
// a request, on the shared wait below, which a stop also ends.

#include "Job.h"
#include "Sha1Stream.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class ThreadDownload : public QObject {
    Q_OBJECT
public:
    enum Status { Done = 0, Stopped = 1, NotRun = 2, TransferError = 3, HttpError = 4, TooLarge = 5 };

    explicit ThreadDownload(QObject* parent = nullptr);
    // Never waits: a running transfer is told to stop and ends alone (it
    // owns its address, file and handle).
    ~ThreadDownload() override;

    // sizeLimit <= 0: no limit. A partial file larger than the limit is
    // started again from byte 0.
    void startDownload(const QString& address, const QString& filePath, qint64 sizeLimit);
    // The same task again (after a failure): continues the partial file.
    void restart();
    // The file may never grow past maxBytes (<= 0: no bound), set before
    // startDownload: an answer announcing or sending more ends the run with
    // TooLarge and removes the file; a part already larger is started over.
    void setMaxSize(qint64 maxBytes) { m_maxSize = maxBytes; }
    qint64 maxSize() const { return m_maxSize; }
    void stop();
    // Also before a run: the run then starts held.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Where a pause holds the running transfer: for tests and views that
    // must know the pause has taken hold, not just been asked for.
    enum Hold { NotHeld = 0, HeldInTransfer = 1, HeldBeforeRequest = 2 };
    Hold hold() const { return m_shared ? Hold(m_shared->hold.load()) : NotHeld; }
    bool isRunning() const { return m_job.isRunning(); }
    // A run has ended and its result is in (and no other runs).
    bool isFinished() const { return m_ended && !m_job.isRunning(); }
    // Stops the transfer, waiting at most `ms` for it to end; only for
    // owners that go away. True when nothing runs any more.
    bool retire(int ms) { return m_job.retire(ms); }
    // The worker thread of the running transfer (null when none runs); for
    // tests that watch the work, never a way to wait for it.
    QThread* workThread() const { return m_job.thread(); }
    // The result of the last run (read after finished()).
    int status() const { return m_status; }
    int downloadStatus() const { return m_status; }
    // HTTP status of the last answer (0 when none).
    long httpCode() const { return m_httpCode; }
    QString address() const { return m_address; }
    QString filePath() const { return m_filePath; }

    // The hash of the file's first bytes, known from an earlier check: used
    // when the file still has exactly that many bytes at the start of the
    // run, so they are not read again.
    void setKnownHash(const Sha1Stream& state) { m_known = state; }
    // The whole file's SHA-1 after a run that ended with Done.
    QString sha1() const;

    // libcurl's process-wide set-up: globalInit once in the program's start
    // (before any download runs), globalCleanup at its end.
    static void globalInit();
    static void globalCleanup();

    // What the owner and a running transfer share besides its job: the
    // pause the transfer applies inside libcurl, and the handle whose wait
    // a stop or pause cuts short.
    struct Shared {
        std::atomic<bool> paused{false};
        std::atomic<int> hold{NotHeld};
        std::mutex lock;
        std::condition_variable changed;
        void* multi = nullptr; // under lock
        // Wakes a held transfer and cuts libcurl's wait short.
        void wake();
    };
    struct Outcome {
        int status = NotRun;
        long httpCode = 0;
        QString sha1;
    };

signals:
    // Queued from the start, as a thread's started() was.
    void started();
    void sgProgress(qint64 bytesReceived, qint64 bytesTotal);
    // The run has ended; status() and sha1() hold its result.
    void finished();

private:
    QString m_address;
    QString m_filePath;
    qint64 m_sizeLimit = 0;
    qint64 m_maxSize = 0;
    bool m_paused = false;
    bool m_ended = false;
    int m_status = NotRun;
    long m_httpCode = 0;
    Sha1Stream m_known;
    QString m_sha1;
    std::shared_ptr<Shared> m_shared;
    Job m_job;
};
