#pragma once
// Unpacks a firmware archive (a zip of a few large entries) into a fresh
// folder with byte progress and cancel. Its Restore.plist is checked against
// the chosen device first, so an archive that is not that device's firmware
// is refused before gigabytes are written, and leaves no folder behind.
// Entries are extracted by several workers where there are several cores;
// nothing is ever written outside the folder.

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
        UnzipMismatch = -1,  // not a firmware, or not for this device: see mismatch()
        UnzipFailed = -2,    // archive or entry could not be read or written
        UnzipCancelled = -3,
    };

    // Why a run ended with UnzipMismatch.
    enum Mismatch {
        NoMismatch = 0,
        NotFirmware = 1,  // no readable Restore.plist naming devices and a version
        OtherDevice = 2,  // made for other devices than the chosen product type
        OtherVersion = 3, // the chosen device's firmware, but of another version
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
    // Read once unzipFinished has come: the reason of a mismatch and the
    // version the archive's Restore.plist names (empty when it names none).
    Mismatch mismatch() const { return m_mismatch; }
    QString firmwareVersion() const { return m_foundVersion; }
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
    // Judges the firmware description against the chosen device; also
    // notes the version it names.
    Mismatch matchRestorePlist(const QByteArray& data);

    QString m_archive;
    QString m_dest;
    QString m_name;
    QString m_productType;
    QString m_model;
    QString m_version;
    std::atomic<qint64> m_extracted{0};
    std::atomic<qint64> m_total{0};
    std::atomic<bool> m_cancel{false};
    Mismatch m_mismatch = NoMismatch;
    QString m_foundVersion;
    int m_retryDelayMs = 5000;
    int m_workers = 0;
    std::mutex m_waitLock;
    std::condition_variable m_wake;
};
