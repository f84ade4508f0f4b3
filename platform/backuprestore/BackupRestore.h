#pragma once
// Restore of a scan's marked contacts and notes to a device. The records go
// one by one through the device layer's record writer of one connection of
// the device; progress (0..1000) goes to the caller's callback, which can
// ask to stop. Runs on a worker thread: the writer blocks while the device
// works.

#include <QList>
#include <QSet>

#include <memory>

class DeviceRecordWriter;
class VqBackup;
class VqContactItem;
class VqNoteItem;
struct DeviceRecord;

class BackupRestore {
public:
    // Called with the progress (0..1000) before the first record, after
    // each record and at the end; returning true asks the restore to stop.
    using ProgressFn = bool (*)(void* owner, int value);

    enum Error {
        NoError,
        Stopped,      // the callback asked to stop
        DeviceGone,   // the device left, or the handle is not the writer's
        NotTrusted,   // the device does not trust this computer
        Locked,       // the device waits for its passcode
        NotSupported, // the device cannot take contacts and notes from here
        Failed,       // the device refused or the session broke
    };

    BackupRestore();
    ~BackupRestore();
    BackupRestore(const BackupRestore&) = delete;
    BackupRestore& operator=(const BackupRestore&) = delete;

    void setFunProgress(void* owner, ProgressFn callback);
    // The device to write to: its handle (CDevice::getDeviceHandle) and the
    // writer the device layer opened for it; a null writer means the device
    // had gone already.
    void setDevice(void* handle, std::shared_ptr<DeviceRecordWriter> writer);

    // Writes the marked contacts (kind 8) and notes (kind 13) of the kinds in
    // types to the device with that handle, leaving out those the device
    // holds already (the same record, as often as it holds it), so that a
    // restore run again after a failure or a stop writes nothing twice. True
    // when every marked record is on the device. contacts and notes count
    // the records on the device, also after a failure; restoredTypes lists
    // the kinds restored completely; stopped tells that the callback
    // stopped it.
    bool restore(QList<int>& restoredTypes, int& contacts, int& notes, bool& stopped, VqBackup* store,
                 const QSet<int>& types, void* handle);
    Error lastError() const { return m_error; }
    // Of the records counted by the last restore, how many the device held
    // already (not written again).
    int alreadyThere() const { return m_alreadyThere; }

    // The record a device gets for a contact (a vCard 3.0) and for a note.
    static DeviceRecord contactRecord(const VqContactItem* item);
    static DeviceRecord noteRecord(VqNoteItem* item);

private:
    bool progress(int value) const;

    void* m_owner = nullptr;
    ProgressFn m_callback = nullptr;
    void* m_handle = nullptr;
    std::shared_ptr<DeviceRecordWriter> m_writer;
    Error m_error = NoError;
    int m_alreadyThere = 0;
};
