#pragma once
// Fills the review's result store from its source in the background, as a
// Job: asks the screen for the passwords of locked notes (a question the
// work waits on, answered by notePasswordAnswered()), lets the backup reader
// decrypt an encrypted backup and collect its records (or reads a device in
// scanning mode directly), and reports progress through the reader's
// callback. The screen polls progress(), and drives pause, resume and stop
// from its loading bar.
//
// The work owns what it reads and writes (the readers, the shared result
// store and the state it reports through), so this object may go at any
// time: its work then stops and ends alone, and nobody waits for it.

#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "DeviceBackupFwd.h"
#include "Job.h"

#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class CiPhoneBackup;
class VqBackup;
namespace LoadDetail {
struct State;
}

class ThreadLoadData : public QObject, public CIProgressCallback, public DiskSizeChecker {
    Q_OBJECT
public:
    explicit ThreadLoadData(QObject* parent = nullptr);
    // Stops a running load without waiting for it.
    ~ThreadLoadData() override;

    // ---- set-up, before start()
    // types: cloud data-kind codes; with useRequested (restore mode) and a
    // non-empty set only those kinds are loaded.
    void setTypes(bool useRequested, QSet<int> types);
    // A direct scan of a device in scanning mode; the load owns the reader
    // (and drops a backup reader set before).
    void setDevice(CiPhoneBackup* device);
    void setPasswords(QString password, QString decryptFolder);
    // Drops a device reader set before.
    void setiTunesBackup(CiTunesBackup* backup, bool owned);
    // A downloaded iCloud backup (read through the backup reader): its
    // downloaded kinds, taken here, decide the kinds loaded. Not kept.
    void setiCloudBackup(DeviceBackup* backup, bool fromTable);
    // Not owned: it must outlive the load.
    void setResultStore(VqBackup* store);
    // Shared: the work keeps it as long as it runs, so an owner that goes
    // before the work has ended leaves it nothing gone to write into.
    void setResultStore(const std::shared_ptr<VqBackup>& store);
    void start();

    // ---- control, from the user-interface thread
    void pause();
    // True when no pause is left.
    bool resume();
    // Ends every pause and the question for the notes passwords; the reader
    // ends its work at its next step.
    void stop();
    double progress() const;
    bool isPaused() const;
    // The screen has handed the notes passwords to the reader (or gave up).
    void notePasswordAnswered();
    // Started and its work not yet returned.
    bool isRunning() const;
    // Its work has returned (finished() follows from the event loop).
    bool isFinished() const;
    // The thread the work runs on while it runs; for tests that watch it.
    QThread* workThread() const { return m_job.thread(); }

    // ---- results, after finished()
    QSet<int> loadedTypes() const;
    QString lowSpacePath() const;
    bool isStopped() const;
    // The backup could not be decrypted (nothing was collected); the reader's
    // lastPasswordResult() tells a wrong password from a damaged backup.
    bool decryptionFailed() const;
    // The direct scan's reader (its status tells how the reading ended).
    const CiPhoneBackup* deviceReader() const;

    // ---- the progress callback and free-space check the work uses, also
    // callable from here (for tests and for a screen that reports itself)
    void setRange(int max) override;
    int range() const override;
    bool advance(double step) override;
    bool finish() override;
    bool hasEnoughSpace(const QString& path, qint64 needed) override;

signals:
    // From the work's thread, as a QThread's signals came.
    void signalRangeChanged(int max);
    void signalFinished();
    // A direct scan has read the device's facts into the result store.
    void deviceInfoUpdate();
    void signalDecryptionFailed();
    // On this object's thread. The password is the backup's, for trying it
    // on locked notes first.
    void needNotePassword(CiTunesBackup* backup, const QString& password);
    // After the work has returned, on this object's thread.
    void finished();

private:
    Job m_job;
    std::shared_ptr<LoadDetail::State> m_state;
    bool m_started = false;
};

Q_DECLARE_METATYPE(CiTunesBackup*)
