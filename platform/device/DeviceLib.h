#pragma once
// The thin seam between the real-device backend and the device libraries
// (libimobiledevice over usbmuxd, libirecovery). Everything behind it talks
// to hardware; everything in front of it (RealDevices, RealDeviceTranslate)
// is plain logic that the tests drive with a stand-in of this interface.
//
// Threads: the event callbacks arrive on the libraries' own threads; every
// other call blocks for as long as the device takes to answer and is only
// ever made from a worker thread, never from the user-interface thread.

#include <QString>

#include <functional>
#include <memory>

// A plist_t (libplist) owned together with its deleter; null when absent.
using PlistHolder = std::shared_ptr<void>;
PlistHolder holdPlist(void* plist);

struct UsbmuxEvent {
    enum Kind { Added, Removed, Paired };
    Kind kind = Added;
    QString udid;
    bool network = false; // reached over Wi-Fi rather than the cable
};

struct RecoveryEvent {
    bool added = true;
    int mode = 0;          // irecv_mode (0x1227 DFU, 0x1280..0x1283 recovery, 0x1222 WTF)
    quint64 ecid = 0;
    QString serial;
    QString productType;   // from the chip and board ids, empty when unknown
    QString hardwareModel;
};

// What lockdownd answered for one device.
struct LockdownAnswer {
    bool reached = false;     // a lockdownd client could be made at all
    int pairError = -256;     // LOCKDOWN_E_* of the paired session; 0 = paired
    PlistHolder publicValues; // the values readable without pairing
    PlistHolder values;       // all values of the paired session
    PlistHolder backupDomain; // the "com.apple.mobile.backup" domain
};

class DeviceLib {
public:
    virtual ~DeviceLib() = default;

    // Both true on success. Callbacks come from the libraries' threads.
    virtual bool subscribeUsbmux(std::function<void(const UsbmuxEvent&)> callback) = 0;
    virtual bool subscribeRecovery(std::function<void(const RecoveryEvent&)> callback) = 0;
    // Ends both subscriptions; no callback runs after it returns.
    virtual void unsubscribe() = 0;

    // Blocking calls, worker threads only.
    virtual LockdownAnswer readLockdown(const QString& udid) = 0;
    // Restarts a device in normal mode; 0 on success.
    virtual int restartNormal(const QString& udid) = 0;
    // Leaves recovery mode: auto-boot on, saved, reboot; 0 on success.
    virtual int leaveRecovery(quint64 ecid) = 0;
};

// The libraries of this build; null when it was built without them.
std::shared_ptr<DeviceLib> makeSystemDeviceLib();
