#pragma once
// A restore to a device as a Job: runs BackupRestore::restore with the
// marked contacts and notes of the result store. The dialog that owns it
// starts it again for a retry; pause, resume and stop are the job's, held
// at the library's progress callback (no polling while paused).

#include "BackupRestore.h"
#include "Job.h"

#include <QObject>
#include <QSet>

#include <memory>

class VqBackup;

class RestoreRun : public QObject {
    Q_OBJECT
public:
    explicit RestoreRun(QObject* parent = nullptr);
    // Stops a running restore without waiting for it; the work holds the
    // store and the device's writer until it has returned.
    ~RestoreRun() override;

    // What to restore and the handle of the device to write to (its writer
    // is opened here), then starts; false when a restore runs already.
    // keep: whoever owns the store, held while the work may read it.
    bool start(VqBackup* store, const QSet<int>& types, void* handle, std::shared_ptr<void> keep = {});
    void pause() { m_job.pause(); }
    void resume() { m_job.resume(); }
    void cancel() { m_job.stop(); }
    bool isRunning() const { return m_job.isRunning(); }
    bool isPaused() const { return m_job.isPaused(); }

    // Results of the last run, read after ended().
    bool result() const { return m_result; }
    int contactCount() const { return m_contacts; }
    int noteCount() const { return m_notes; }
    // Of contactCount() + noteCount(), those the device held already.
    int alreadyThereCount() const { return m_alreadyThere; }
    BackupRestore::Error error() const { return m_error; }
    void* deviceHandle() const { return m_handle; }

    // The library's progress callback over a job's control: reports the
    // value, holds while paused, and returns true (stop) once stopped. A
    // null control: false.
    static bool progressCallback(void* control, int value);

signals:
    void progress(int value);
    void ended();

private:
    struct Result {
        bool ok = false;
        int contacts = 0;
        int notes = 0;
        int alreadyThere = 0;
        BackupRestore::Error error = BackupRestore::NoError;
    };

    Job m_job;
    void* m_handle = nullptr;
    bool m_result = false;
    int m_contacts = 0;
    int m_notes = 0;
    int m_alreadyThere = 0;
    BackupRestore::Error m_error = BackupRestore::NoError;
};
