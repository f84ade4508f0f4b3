#pragma once
// Unpacks a firmware archive (a zip of a few large entries) into a fresh
// folder with byte progress and cancel, then checks its Restore.plist
// against the chosen device. Entries are extracted by several workers where
// there are several cores; nothing is ever written outside the folder.

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

class UnzipIpswfileThread : public QThread {
    Q_OBJECT
public:
    enum UnzipResult {
        UnzipOk = 0,
        UnzipMismatch = -1,  // Restore.plist missing or not for this device
        UnzipFailed = -2,    // archive or entry could not be read or written
        UnzipCancelled = -3,
    };

    explicit UnzipIpswfileThread(QObject* parent = nullptr);
    ~UnzipIpswfileThread() override;

    // An empty destination is refused at run time (UnzipFailed): the folder
    // is emptied first, and the archive's own folder must never be.
    void setPaths(const QString& archive, const QString& dest);
    void setDeviceInfo(const QString& name, const QString& productType, const QString& model,
                       const QString& version);
    // Uncompressed bytes written so far and in all (0 until known).
    void progress(qint64& extracted, qint64& total) const;
    QString destFolder() const { return m_dest; }
    // Also ends at once a pause before an entry is tried again. The flag
    // stays set: a later run of the same object ends with UnzipCancelled.
    void cancel();

    // Tests shorten the pause before an entry is tried again (5 s) and fix
    // the number of workers (default: the cores, at most 4).
    void setRetryDelayMs(int ms) { m_retryDelayMs = ms; }
    void setWorkerCount(int n) { m_workers = n; }

signals:
    void unzipFinished(int result);

protected:
    void run() override;

private:
    struct RunState;
    int unpack();
    void extractWorker(RunState& st);
    // The pause before a failed entry is tried again; false when the run
    // was cancelled or stopped meanwhile.
    bool waitBeforeRetry(const RunState& st);
    void wakeWaiters();
    bool restorePlistMatches() const;

    QString m_archive;
    QString m_dest;
    QString m_name;
    QString m_productType;
    QString m_model;
    QString m_version;
    std::atomic<qint64> m_extracted{0};
    std::atomic<qint64> m_total{0};
    std::atomic<bool> m_cancel{false};
    int m_retryDelayMs = 5000;
    int m_workers = 0;
    std::mutex m_waitLock;
    std::condition_variable m_wake;
};
