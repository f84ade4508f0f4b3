#pragma once
// Access to the connected iOS devices: one process-wide object that watches
// devices, reports their status, backs the current device up, reboots it and
// (where the backend can) injects the scanning-mode plugin.
//
// Devices are handed around as opaque _device_st pointers; a null pointer
// means the current device. A pointer stays valid until the backend is
// replaced or the object released, even after the device went away.
//
// Every signal is emitted in the thread of this object (the user-interface
// thread) and never from inside the call that caused it: status, backup,
// inject and reboot answers always come later from the event loop. Each
// backupStart() is followed by exactly one end signal (sgBackupOK,
// sgBackupTestDone, or one of the failure signals), each inject() by one
// sgInjectResult and each slReboot() by one sgRebootResult.
//
// The backend that does the work is chosen when the object is created: when
// the environment variable KALDERON_DEVICE_SCENARIO names a scenario file,
// simulated devices play it (see SimulatedDevices.h); when
// KALDERON_DEVICE_BACKEND is "none" (the tests set it), or the build has no
// device libraries, no device ever appears; otherwise real devices are
// watched through usbmuxd and libirecovery (see RealDevices.h).

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

struct _device_st;
class DeviceRecordWriter;
class DeviceBackend;
enum class BackupResult;

enum DeviceStatus {
    DeviceOff = 0,
    DeviceNormal = 1,
    DeviceDFU = 2,
    DeviceRecovery = 3,
    DeviceRamdisk = 4, // the scanning mode
    DeviceOther = 5,   // connected, but of unknown type or not usable
};

// Working folder of the WhatsApp attachment cache; the cache cleaner
// removes it at exit.
class CWhatsappCache {
public:
    explicit CWhatsappCache(const QString& dir) : m_dir(dir) {}
    QString getWhatsappCacheDir() const { return m_dir; }
    void setWhatsappCacheDir(const QString& dir) { m_dir = dir; }

private:
    QString m_dir;
};

class CDevice : public QObject {
    Q_OBJECT
public:
    static CDevice* instance();
    // Stops every running operation (without answering it) and destroys the
    // object; the next instance() makes a new one.
    static void releaseInstance();
    // The instance when one was made and not yet released; never makes one.
    static CDevice* existingInstance();
    // Off: the instance made next never reaches real devices (the simulation
    // of KALDERON_DEVICE_SCENARIO still runs). The test programs switch it off.
    static void setRealDevicesAllowed(bool allowed);

    // Replaces the backend (the object takes ownership). The current device
    // is forgotten and watching has to be started again.
    void setBackend(DeviceBackend* backend);
    DeviceBackend* backend() const { return m_backend; }
    // Longest wait after backupStop() for the backend's answer before the
    // run is ended as cancelled here.
    void setStopGraceMs(int ms) { m_stopGraceMs = ms; }

    // Set-up
    void setTmpPrefixPath(const QString& path);
    void setFirewarePrefix(const QString& path);
    void setDeviceInfoCachePath(const QString& path);
    QString deviceInfoCachePath() const { return m_infoCachePath; }
    void setEnabledAutoCurrentDevice(bool enabled);

    // Monitoring
    // 0: watching started. -1: no device can ever appear (no device access).
    // -2: watching, but no device can appear until the device service runs.
    // monitorProblem() says why in words for the user.
    int startMonitor(const QString& firmwareAddress);
    // Why no device can appear right now; empty when nothing is in the way.
    // It may change with any sgDeviceList.
    QString monitorProblem() const;
    QList<_device_st*> deviceList() const;
    _device_st* currentDevice() const;
    bool setCurrentDevice(_device_st* device);
    int currentDeviceStatus() const;
    void simulateDeviceOn();
    void refreshDeviceInfo(_device_st* device = nullptr);
    void* getDeviceHandle(_device_st* device = nullptr) const;

    // Device texts
    QString deviceVer(_device_st* device = nullptr) const;
    QString deviceType(_device_st* device = nullptr) const;
    QString deviceName(_device_st* device = nullptr) const;
    QString deviceSN(_device_st* device = nullptr) const;
    QString deviceUDID(_device_st* device = nullptr) const;
    QString deviceProCode(_device_st* device = nullptr) const;
    quint64 deviceECID(_device_st* device = nullptr) const;
    QString deviceRawType(QString& hardwareModel, _device_st* device = nullptr) const;
    static QString getProductTypeByHardwareModel(const QString& hardwareModel);

    // Scanning mode
    // The plugin archive the edition publishes (its product values): address,
    // size limit and the raw MD5 and SHA-1 of the archive. A backend that
    // names a plugin of its own (a simulation's scenario) is asked first.
    void setPluginSource(const QString& url, qint64 size, const QByteArray& md5, const QByteArray& sha1);
    // Whether a plugin can be downloaded and checked: an address, its size
    // and both digests are known.
    bool pluginDownloadable() const;
    bool supportDevice() const;
    bool firmwareExist() const;
    bool firmwareNeedUpdate() const;
    QString firmwareUrl() const;
    qint64 firmwareSize() const;
    QString firmwarePath(int index = 0) const;
    bool firmwareHash(const QByteArray& md5, const QByteArray& sha1) const;
    void forceType(int n);
    void toggleInjectState(bool awaited);
    void inject();

    // Reboot
    bool device2Boot(_device_st* device = nullptr) const;

    // Device backup
    void backup(const QString& password);
    void backupStart(bool test);
    void backupPause(bool pause);
    void backupStop();
    bool isBackuping() const { return m_backupRun != 0; }
    QString backupPath() const;
    // The room the last backup that ended for want of space needed, in
    // bytes; -1 when the device did not tell.
    qint64 backupSpaceNeeded() const;

    // Restore of records: a writer for the device attached with that handle
    // (getDeviceHandle); null when no attached device has it any more. Called
    // in this object's thread; the writer is then used by one worker thread.
    std::shared_ptr<DeviceRecordWriter> openRecordWriter(void* handle);

    // Other
    bool getBackupPhotos(QString& folder, QMap<QString, int>& photos);
    CWhatsappCache* getWhatsappCache();
    int fixupIpsw(const QString& firmwarePath);
    void firmwareRefresh();

public slots:
    void slReboot(_device_st* device = nullptr);

signals:
    void sgDeviceList();
    void sgDeviceOff();
    void sgDeviceOnNormal();
    void sgDeviceOnDFU();
    void sgDeviceOnRecovery();
    void sgDeviceOnRamdisk();
    void sgDeviceOnOther();

    void sgInjectProgress(int step, int percent);
    void sgInjectResult(int result);
    void sgRebootResult(int result);

    void sgBackupTestDone();
    void sgBackupOK();
    void sgBackupNoLockDown();
    void sgBackupNoKey();
    void sgBackupKeyError();
    void sgBackupNoExe();
    void sgBackupFail();
    void sgBackupUserCancel();
    void sgBackupDeviceDrop();
    void sgBackupLocked();
    void sgBackupNoSpace();
    void sgBackupProgress(int percent);

private:
    // Backend answers, all received queued.
    void onDevicesChanged();
    void onDeviceStatusChanged(_device_st* device);
    void onBackupProgress(quint64 run, int percent);
    void onBackupFinished(quint64 run, BackupResult result);
    void onInjectProgress(int step, int percent);
    void onInjectFinished(int result);
    void onRebootFinished(int result);
    void onStopGraceOver();

    CDevice();
    ~CDevice() override;
    _device_st* resolve(_device_st* device) const;
    void emitStatus(int status);
    void emitBackupEnd(BackupResult result);

    DeviceBackend* m_backend = nullptr;
    bool m_monitoring = false;
    bool m_autoCurrent = true;
    _device_st* m_current = nullptr;
    quint64 m_currentConnection = 0; // the connection of m_current last announced

    QString m_tmpPrefix;
    QString m_firmwarePrefix;
    QString m_infoCachePath;
    CWhatsappCache* m_whatsapp = nullptr;

    QString m_password; // the next backup's; never logged
    quint64 m_runCounter = 0;
    quint64 m_backupRun = 0;
    QTimer m_stopGrace;
    int m_stopGraceMs = 10000;

    struct PluginSource {
        QString url;
        qint64 size = 0;
        QByteArray md5;
        QByteArray sha1;
    };
    PluginSource plugin() const;
    PluginSource m_productPlugin;

    bool m_injecting = false;
    int m_pendingReboots = 0;
};
