/*
 * Packs a restore into a closure for m_job and copies its outcome back into the members. The work
 * captures no pointer to this object, since it may outlive it, and returns a Result instead. The
 * completion handler fills the members from that before emitting ended().
 */
#include "RestoreRun.h"

#include "CDevice.h"
#include "DeviceBackend.h"

RestoreRun::RestoreRun(QObject* parent)
    : QObject(parent)
{
    connect(&m_job, &Job::progressChanged, this, [this](qint64 value, qint64) { emit progress(int(value)); });
}

RestoreRun::~RestoreRun() = default;

bool RestoreRun::progressCallback(void* control, int value)
{
    auto* job = static_cast<JobControl*>(control);
    if (!job)
        return false;
    job->setProgress(value);
    // checkpoint() tells whether to go on, the library wants to know whether to stop, hence the
    // negation.
    return !job->checkpoint();
}

bool RestoreRun::start(VqBackup* store, const QSet<int>& types, void* handle, std::shared_ptr<void> keep)
{
    if (m_job.isRunning())
        return false;
    m_handle = handle;
    // Cleared so that a retry doesn't show the last run's counts while it runs.
    m_result = false;
    m_contacts = 0;
    m_notes = 0;
    m_alreadyThere = 0;
    m_error = BackupRestore::NoError;
    std::shared_ptr<DeviceRecordWriter> writer = CDevice::instance()->openRecordWriter(handle);
    auto work = [store, types, handle, keep = std::move(keep), writer = std::move(writer)](JobControl& job) mutable {
        // The store and the device's writer go as soon as the restore is over.
        const std::shared_ptr<void> holding = std::move(keep);
        Result result;
        // The default Result reports failure with zero counts and NoError.
        if (!store)
            return result;
        BackupRestore restore;
        // progressCallback casts this pointer back from void*, so it must be a JobControl*.
        restore.setFunProgress(&job, &RestoreRun::progressCallback);
        restore.setDevice(handle, std::move(writer));
        QList<int> restoredTypes;
        bool stopped = false;
        result.ok = restore.restore(restoredTypes, result.contacts, result.notes, stopped, store, types, handle);
        result.error = restore.lastError();
        result.alreadyThere = restore.alreadyThere();
        return result;
    };
    return m_job.start(std::move(work), [this](Result result) {
        m_result = result.ok;
        m_contacts = result.contacts;
        m_notes = result.notes;
        m_alreadyThere = result.alreadyThere;
        m_error = result.error;
        emit ended();
    });
}
