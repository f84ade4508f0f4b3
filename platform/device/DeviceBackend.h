#pragma once
// The narrow boundary between CDevice and whatever actually talks to devices.
//
// Rules every backend keeps:
// - It lives in, and changes its device records in, the thread of CDevice
//   (the user-interface thread). A backend with worker threads posts its
//   results to that thread before touching a record or emitting a signal.
// - Device records are owned by the backend and stay valid until the backend
//   is destroyed: a device that goes away keeps its record (attached false),
//   and the same device coming back (same UDID) gets the same record again.
//   Screens may therefore keep a _device_st* without it ever dangling.
// - Each startBackup() is answered by exactly one backupFinished() carrying
//   the same run id; progress carries the run id too. The same holds for
//   inject() (one injectFinished) and reboot() (one rebootFinished).
// - Answers may be emitted from inside the call: CDevice receives every
//   backend signal queued, so the screens never see a signal synchronously.

#include "CDevice.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

struct DeviceInfo {
    QString udid;          // identity of the device
    QString name;          // the name the owner gave it
    QString type;          // display name such as "iPhone 7"; empty = from the product type
    QString productType;   // such as "iPhone9,1"
    QString hardwareModel; // such as "D10AP"
    QString productCode;   // the catalogue's product code (idfcode)
    QString version;       // iOS version, dot-separated numbers
    QString serial;
    quint64 ecid = 0;
};

struct _device_st {
    DeviceInfo info;
    int status = DeviceOff;   // DeviceStatus
    bool attached = false;    // listed right now
    quint64 connection = 0;   // changes each time the device attaches
    QString forcedType;       // a type chosen by hand for an unknown device
};

// How a device backup (or a password test) ended.
enum class BackupResult {
    OK,
    TestDone,
    NoLockDown,
    NoKey,
    KeyError,
    NoExe,
    Fail,
    UserCancel,
    DeviceDrop,
    Locked,
    NoSpace,
};

struct BackupRequest {
    QString targetRoot;   // the backup goes to targetRoot/<UDID>
    QString password;     // never logged
    bool testOnly = false;
};

// What the backend knows about the scanning-mode plugin.
struct ScanningPlugin {
    QString url;
    qint64 size = 0;
    QByteArray md5;    // raw digests of the expected archive
    QByteArray sha1;
    bool needUpdate = false;
};

// One record a restore writes to a device.
struct DeviceRecord {
    enum Kind { Contact, Note };
    Kind kind = Contact;
    QString title;      // a contact's shown name, a note's title
    QString body;       // a contact as vCard 3.0 text, a note's plain text
    QDateTime created;  // notes only
    QDateTime modified; // notes only
};

// How a step of writing records to a device ended.
enum class RecordWriteResult {
    OK,
    DeviceGone,   // the device left (or changed mode) during the session
    NotTrusted,   // the device does not trust this computer
    Locked,       // the device waits for its passcode
    NotSupported, // this device or backend cannot take records
    Fail,         // the device refused or the session broke
};

// A session writing records to one connection of a device. It is opened in
// the device layer's thread and then used by one worker thread only; each
// call blocks for as long as the device takes. Once a call answered anything
// but OK, the session is over and later calls answer the same.
class DeviceRecordWriter {
public:
    virtual ~DeviceRecordWriter() = default;
    // Starts the session for that many contacts and notes.
    virtual RecordWriteResult begin(int contacts, int notes) = 0;
    virtual RecordWriteResult write(const DeviceRecord& record) = 0;
    // After begin(): the contacts and notes the device holds, each in the
    // form a write gives it, so that a restore run again (after a failure
    // part way, or a second time) can leave out what is there already.
    virtual RecordWriteResult heldRecords(QList<DeviceRecord>* records) = 0;
    // Ends the session; what was written stays on the device.
    virtual RecordWriteResult finish() = 0;
};

// A writer that refuses every call with one answer.
class RefusingRecordWriter : public DeviceRecordWriter {
public:
    explicit RefusingRecordWriter(RecordWriteResult answer) : m_answer(answer) {}
    RecordWriteResult begin(int, int) override { return m_answer; }
    RecordWriteResult write(const DeviceRecord&) override { return m_answer; }
    RecordWriteResult heldRecords(QList<DeviceRecord>*) override { return m_answer; }
    RecordWriteResult finish() override { return m_answer; }

private:
    RecordWriteResult m_answer;
};

// What a direct scan reads from a device in scanning mode: a folder holding
// the device's files in the iTunes-backup layout, and how long one file takes
// to come over the cable. An empty folder: this backend cannot read it.
struct ScanningModeSource {
    QString folder;
    int msPerFile = 0;
};

class DeviceBackend : public QObject {
    Q_OBJECT
public:
    explicit DeviceBackend(QObject* parent = nullptr) : QObject(parent) {}
    ~DeviceBackend() override = default;

    // Starts watching for devices; false when that is impossible.
    virtual bool startMonitor(const QString& firmwareAddress) = 0;
    // Why no device can appear right now, in words for the user; empty when
    // nothing stands in the way. A change is announced with devicesChanged().
    virtual QString serviceProblem() const { return {}; }
    // Attached devices in the backend's order.
    virtual QList<_device_st*> devices() const = 0;
    virtual void refreshInfo(_device_st* device) { Q_UNUSED(device) }

    virtual void startBackup(quint64 run, _device_st* device, const BackupRequest& request) = 0;
    // The room the last backup that ended for want of space needed, in
    // bytes, when the backend knows it; -1 otherwise.
    virtual qint64 backupSpaceNeeded() const { return -1; }
    virtual void pauseBackup(bool pause) = 0;
    virtual void stopBackup() = 0;

    virtual void reboot(_device_st* device) = 0;
    // True while the device sits in a mode that only a reboot leaves.
    virtual bool needsBoot(const _device_st* device) const { Q_UNUSED(device) return false; }

    virtual bool supportsScanningMode(const _device_st* device) const { Q_UNUSED(device) return false; }
    virtual ScanningPlugin scanningPlugin() const { return {}; }
    // Asked in the user-interface thread, for a device in scanning mode.
    virtual ScanningModeSource scanningModeSource(const _device_st* device) const { Q_UNUSED(device) return {}; }
    virtual void setInjectAwaited(bool awaited) { Q_UNUSED(awaited) }
    virtual void inject(_device_st* device) = 0;

    // A session writing contacts and notes to an attached device in normal
    // mode (never null). Backends that cannot write records answer
    // NotSupported from it, which is the default.
    virtual std::shared_ptr<DeviceRecordWriter> openRecordWriter(_device_st* device);

    // Ends every running operation without answering it; called before the
    // backend is destroyed.
    virtual void shutdown() = 0;

signals:
    void devicesChanged();
    void deviceStatusChanged(_device_st* device);
    void backupProgress(quint64 run, int percent);
    void backupFinished(quint64 run, BackupResult result);
    void injectProgress(int step, int percent);
    void injectFinished(int result);
    void rebootFinished(int result);
};

// The type name shown for a device: a type chosen by hand, else the one the
// device reports, else the name of its product type.
QString deviceDisplayType(const _device_st* device);

Q_DECLARE_METATYPE(BackupResult)
Q_DECLARE_METATYPE(_device_st*)
