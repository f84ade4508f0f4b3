#include "RestoreThread.h"

#include "CDevice.h"
#include "DeviceBackend.h"

RestoreThread::RestoreThread(QObject* parent) : QThread(parent) {}

RestoreThread::~RestoreThread() = default;

void RestoreThread::setData(VqBackup* store, const QSet<int>& types, void* handle, std::shared_ptr<void> keep)
{
    m_store = store;
    m_keepStore = std::move(keep);
    m_types = types;
    m_handle = handle;
    m_writer = CDevice::instance()->openRecordWriter(handle);
    // Flags are cleared here rather than in run(): a cancel that arrives
    // between start() and run() must not be lost.
    m_cancel = false;
    m_pause = false;
    m_result = false;
    m_stoppedFlag = false;
    m_contacts = 0;
    m_notes = 0;
    m_restoredTypes.clear();
    m_error = BackupRestore::NoError;
}

void RestoreThread::pause()
{
    m_pause = true;
}

void RestoreThread::resume()
{
    m_pause = false;
}

void RestoreThread::cancel()
{
    m_cancel = true;
}

bool RestoreThread::progressCallback(void* owner, int value)
{
    auto* self = static_cast<RestoreThread*>(owner);
    if (!self)
        return false;
    emit self->progress(value);
    while (self->m_pause && !self->m_cancel)
        QThread::sleep(1);
    return self->m_cancel;
}

void RestoreThread::run()
{
    if (!m_store)
        return;
    m_contacts = 0;
    m_notes = 0;
    BackupRestore restore;
    restore.setFunProgress(this, &RestoreThread::progressCallback);
    restore.setDevice(m_handle, m_writer);
    m_result = restore.restore(m_restoredTypes, m_contacts, m_notes, m_stoppedFlag, m_store, m_types, m_handle);
    m_error = restore.lastError();
    // The session is over; the device layer's writer is not kept.
    m_writer.reset();
}
