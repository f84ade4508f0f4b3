#pragma once
// Unpacks a firmware archive (a zip of a few large entries) into a fresh
// folder with byte progress and cancel. Its Restore.plist is checked against
// the chosen device first, so an archive that is not that device's firmware
// is refused before gigabytes are written, and leaves no folder behind.
// Entries are extracted by several workers where there are several cores;
// nothing is ever written outside the folder. The unpacking runs as a Job;
// the object can go at any time (its work owns what it uses and ends alone).

#include "Job.h"

#include <QObject>
#include <QString>

#include <memory>

class UnzipIpswfileThread : public QObject {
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
    // Never waits: a running unpacking is cancelled and ends alone.
    ~UnzipIpswfileThread() override;

    // Starts the unpacking; unzipFinished comes on this object's thread.
    void start();
    bool isRunning() const { return m_job.isRunning(); }
    // The whole unpacking on the caller's own thread, for programs without
    // an event loop (fuzzing, timing); no signal.
    int unpackHere();

    // An empty destination is refused at run time (UnzipFailed): the folder
    // is emptied first, and the archive's own folder must never be.
    void setPaths(const QString& archive, const QString& dest);
    void setDeviceInfo(const QString& name, const QString& productType, const QString& model,
                       const QString& version);
    // Uncompressed bytes written so far and in all (0 until known).
    void progress(qint64& extracted, qint64& total) const;
    QString destFolder() const;
    // Read once unzipFinished has come: the reason of a mismatch and the
    // version the archive's Restore.plist names (empty when it names none).
    Mismatch mismatch() const { return m_mismatch; }
    QString firmwareVersion() const { return m_foundVersion; }
    // Also ends at once a pause before an entry is tried again. The flag
    // stays set: a later run of the same object ends with UnzipCancelled.
    void cancel();

    // Tests shorten the pause before an entry is tried again (5 s) and fix
    // the number of workers (default: the cores, at most 4).
    void setRetryDelayMs(int ms);
    void setWorkerCount(int n);

signals:
    void unzipFinished(int result);

private:
    // What a run works on and reports through (UnzipIpswfileThread.cpp).
    struct Work;
    std::shared_ptr<Work> m_work;
    Mismatch m_mismatch = NoMismatch;
    QString m_foundVersion;
    Job m_job;
};
