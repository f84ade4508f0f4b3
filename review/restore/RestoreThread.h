#pragma once
// The worker of a restore to a device: runs BackupRestore::restore with the
// marked contacts and notes of the result store. The dialog that owns it
// starts it again for a retry; pause, resume and cancel are read by the
// progress callback, which sleeps while paused.

#include "BackupRestore.h"

#include <QList>
#include <QSet>
#include <QThread>

#include <atomic>
#include <memory>

class DeviceRecordWriter;
class VqBackup;

class RestoreThread : public QThread {
    Q_OBJECT
public:
    explicit RestoreThread(QObject* parent = nullptr);
    ~RestoreThread() override;

    // In the user-interface thread while the thread is not running: what to
    // restore and the handle of the device to write to (its writer is opened
    // here); clears the flags and results of an earlier run.
    // keep: whoever owns the store, held while the thread may read it.
    void setData(VqBackup* store, const QSet<int>& types, void* handle, std::shared_ptr<void> keep = {});
    void pause();
    void resume();
    void cancel();

    // Results of the last run, read after finished().
    bool result() const { return m_result; }
    int contactCount() const { return m_contacts; }
    int noteCount() const { return m_notes; }
    BackupRestore::Error error() const { return m_error; }
    void* deviceHandle() const { return m_handle; }

    // The library's progress callback: emits progress(value), sleeps while
    // paused, and returns true (stop) once cancelled. A null owner: false.
    static bool progressCallback(void* owner, int value);

signals:
    void progress(int nProgress);

protected:
    void run() override;

private:
    VqBackup* m_store = nullptr;
    std::shared_ptr<void> m_keepStore;
    QSet<int> m_types;
    void* m_handle = nullptr;
    std::shared_ptr<DeviceRecordWriter> m_writer;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_pause{false};
    bool m_result = false;
    bool m_stoppedFlag = false;
    int m_contacts = 0;
    int m_notes = 0;
    QList<int> m_restoredTypes;
    BackupRestore::Error m_error = BackupRestore::NoError;
};
