#pragma once
// Resumable download of one address into one file (libcurl), with pause,
// stop and byte progress. A partial file is continued with a range request;
// an answer that is not the asked-for part is never appended to it: the
// whole file sent instead starts the file over, a part from another byte
// makes the run ask for the whole file. A transfer held by a pause whose
// connection the server closed meanwhile goes on with a new range request.
// The file's SHA-1 is computed while the bytes arrive.

#include "Sha1Stream.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class ThreadDownload : public QThread {
    Q_OBJECT
public:
    enum Status { Done = 0, Stopped = 1, NotRun = 2, TransferError = 3, HttpError = 4, TooLarge = 5 };

    explicit ThreadDownload(QObject* parent = nullptr);
    ~ThreadDownload() override;

    // sizeLimit <= 0: no limit. A partial file larger than the limit is
    // started again from byte 0.
    void startDownload(const QString& address, const QString& filePath, qint64 sizeLimit);
    // The file may never grow past maxBytes (<= 0: no bound), set before
    // startDownload: an answer announcing or sending more ends the run with
    // TooLarge and removes the file; a part already larger is started over.
    void setMaxSize(qint64 maxBytes) { m_maxSize = maxBytes; }
    qint64 maxSize() const { return m_maxSize; }
    void stop();
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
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
    void setKnownHash(const Sha1Stream& state);
    // The whole file's SHA-1 after a run that ended with Done.
    QString sha1() const;

    // libcurl's process-wide set-up: globalInit once in the program's start
    // (before any download thread runs), globalCleanup at its end.
    static void globalInit();
    static void globalCleanup();

signals:
    void sgProgress(qint64 bytesReceived, qint64 bytesTotal);

protected:
    void run() override;

private:
    struct Transfer; // one run's handle, file and hash (ThreadDownload.cpp)
    friend struct Transfer;
    // Sleeps while paused; false when stopped.
    bool waitWhilePaused();
    // Runs the transfer; its libcurl result (a CURLcode).
    int perform(Transfer& t);
    // One request for the rest of the file (from t.existing); false when no
    // handle could be made.
    bool prepareRequest(Transfer& t);

    QString m_address;
    QString m_filePath;
    qint64 m_sizeLimit = 0;
    std::atomic<qint64> m_maxSize{0};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_pauseChanged{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_status{NotRun};
    std::atomic<long> m_httpCode{0};
    Sha1Stream m_known;
    QString m_sha1;
    QMutex m_pauseLock;
    QWaitCondition m_pauseWake;
    // The running transfer's libcurl multi handle (under m_pauseLock), so a
    // stop or pause from the owner wakes its wait at once.
    void* m_multi = nullptr;
};
