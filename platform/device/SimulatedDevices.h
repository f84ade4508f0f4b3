#pragma once
// Simulated iOS devices: a backend that behaves like devices on a cable.
// Everything happens later, from the backend's own timers: plugging in,
// status changes, backup progress and results, reboots and injections.
//
// Tests script it through the C++ API below (SimulatedDevices::install()
// puts a fresh one into CDevice). For running the program by hand, set
// KALDERON_DEVICE_SCENARIO to a JSON scenario file (SimScenario.h describes
// it). A file that cannot be read or is not valid leaves the program without
// devices and says why in the log.
//
// This class keeps the devices, their behaviour, reboots and injections; its
// parts do the rest, each with its own state:
//  - SimBackupRuns: backups, which write a small real backup folder
//    (Info.plist, Manifest.plist, Status.plist, Manifest.db and its files)
//    into <backupPath>/<UDID>;
//  - SimRecordRestores: restore sessions of contacts and notes. A device in
//    normal mode takes them one by one and keeps them (restoredRecords()),
//    also those of a session that failed later, and tells each session what
//    it holds; an untrusted device refuses the session ("not trusted"), a
//    locked one too ("locked"), and a device that leaves or changes mode
//    ends it ("device gone");
//  - SimFirmwareRestores: firmware restores, driven by the firmware-restore
//    program over a local socket (the talk is described there);
//  - SimTimeline: the devices of a scenario file and their timed changes.
//
// Status numbers are DeviceStatus: 0 unplugged, 1 normal, 2 DFU,
// 3 recovery, 4 scanning mode, 5 other.

#include "DeviceBackend.h"
#include "SimBackupRuns.h"
#include "SimBehaviour.h"
#include "SimFirmwareRestores.h"
#include "SimRecordRestores.h"
#include "SimScenario.h"

#include <QHash>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class SimulatedDevices : public DeviceBackend {
    Q_OBJECT
public:
    using BackupFile = SimBackupFile;

    explicit SimulatedDevices(QObject* parent = nullptr);
    ~SimulatedDevices() override;

    // Makes a new simulation the backend of CDevice::instance().
    static SimulatedDevices* install();

    bool loadScenario(const QString& path, QString* error);
    // The most files and bytes of a scenario's "backupContentFolder" a
    // simulated backup holds (20,000 files, 256 MB: the content is kept in
    // memory); scenarios loaded later use these. For tests.
    static void setContentLimits(int files, qint64 bytes) { SimScenario::setContentLimits(files, bytes); }

    // --- scripting; each change happens later, like on a real cable
    // Plugs in a device (or the known device with the same UDID again).
    _device_st* addDevice(const DeviceInfo& info, int status = DeviceNormal);
    // 0 unplugs the device; any other status plugs it in with that status.
    void setStatus(_device_st* device, int status, int afterMs = 0);
    void removeDevice(_device_st* device, int afterMs = 0) { setStatus(device, DeviceOff, afterMs); }
    // Backups of the device are encrypted with this password (empty: not).
    void setBackupPassword(_device_st* device, const QString& password);
    void setTrusted(_device_st* device, bool trusted);
    void setLocked(_device_st* device, bool locked);
    void setBackupSize(_device_st* device, qint64 bytes);
    // A file the device's backups hold; without any, one camera-roll picture.
    void addBackupFile(_device_st* device, const QString& domain, const QString& relativePath,
                       const QByteArray& content);
    // What a direct scan of the device in scanning mode reads: a folder in
    // iTunes-backup layout, each file taking msPerFile to arrive.
    void setScanningModeFolder(_device_st* device, const QString& folder, int msPerFile = 0);

    // The next backup that reaches atPercent ends with result there.
    // DeviceDrop also unplugs the device.
    void failNextBackup(BackupResult result, int atPercent = 0) { m_backups.failNext(result, atPercent); }
    // The next backup that reaches atPercent loses its device there.
    void dropDuringBackup(int atPercent) { m_backups.dropAt(atPercent); }
    void failNextReboot(int code) { m_rebootFailure = code; }
    void failNextInject(int code) { m_injectFailure = code; }

    void setTiming(int stepMs, int percentPerStep = 5);

    // Restore of records: time a device takes per record, and a failure of
    // the next session once atRecord records were written (DeviceGone also
    // unplugs the device there).
    void setRestoreStepMs(int ms) { m_restores.setStepMs(ms); }
    void failNextRestore(RecordWriteResult result, int atRecord = 0) { m_restores.failNext(result, atRecord); }
    // Records the device received, in order, over every session.
    QList<DeviceRecord> restoredRecords(_device_st* device) const { return m_restores.records(device); }
    int restoreSessions() const { return m_restores.sessions(); }
    int restoreSessionsWaiting(_device_st* device) const { return m_restores.waitingSessions(device); }
    // Firmware restore through the restore program: time per step, and a
    // failure of the next restore once atPercent (0 to 100) of its steps
    // have passed.
    void setFirmwareRestoreStepMs(int ms) { m_firmware.setStepMs(ms); }
    void failNextFirmwareRestore(int atPercent) { m_firmware.failNext(atPercent); }
    // The local socket's full path (empty when it could not listen).
    QString firmwareRestoreServer() const { return m_firmware.serverPath(); }
    // Restores accepted, and of those the ones ended (either way) and the
    // ones that restored the device.
    int firmwareRestoresStarted() const { return m_firmware.started(); }
    int firmwareRestoresFinished() const { return m_firmware.finished(); }
    int firmwareRestoresSucceeded() const { return m_firmware.succeeded(); }
    void setScanningModeSupported(bool supported) { m_scanningMode = supported; }
    void setScanningPlugin(const ScanningPlugin& plugin) { m_plugin = plugin; }
    void setEnterDfuWhenAwaited(int afterMs) { m_dfuWhenAwaitedMs = afterMs; }

    // --- observation for tests
    bool backupRunning() const { return m_backups.running(); }
    bool backupPaused() const { return m_backups.paused(); }
    int backupPercent() const { return m_backups.percent(); }
    bool injectAwaited() const { return m_injectAwaited; }
    int backupTicks() const { return m_backups.ticks(); }

    // --- DeviceBackend
    bool startMonitor(const QString& firmwareAddress) override;
    QList<_device_st*> devices() const override { return m_attached; }
    void startBackup(quint64 run, _device_st* device, const BackupRequest& request) override;
    qint64 backupSpaceNeeded() const override { return m_backups.spaceNeeded(); }
    void pauseBackup(bool pause) override { m_backups.pause(pause); }
    void stopBackup() override { m_backups.stop(); }
    void reboot(_device_st* device) override;
    bool needsBoot(const _device_st* device) const override;
    bool supportsScanningMode(const _device_st* device) const override;
    ScanningPlugin scanningPlugin() const override { return m_plugin; }
    ScanningModeSource scanningModeSource(const _device_st* device) const override;
    void setInjectAwaited(bool awaited) override;
    void inject(_device_st* device) override;
    std::shared_ptr<DeviceRecordWriter> openRecordWriter(_device_st* device) override;
    void shutdown() override { stopAll(); }

private:
    // What the parts use of the simulation.
    friend class SimBackupRuns;
    friend class SimRecordRestores;
    friend class SimFirmwareRestores;
    friend class SimTimeline;

    // The work of shutdown(); not virtual, so the destructor can call it.
    void stopAll();

    int stepMs() const { return m_stepMs; }
    bool isDown() const { return m_down; }
    // Runs fn after ms on this object's thread, unless the simulation went
    // away in between.
    void later(int ms, std::function<void()> fn);
    void applyStatus(_device_st* device, int status);
    // Plugs a device in without telling anyone (watching has not started).
    void attachQuietly(_device_st* device, int status);
    _device_st* record(const DeviceInfo& info);
    SimBehaviour& behaviour(_device_st* device) { return m_behaviour[device]; }
    void injectTick();
    void finishInject(int result);

    std::vector<std::unique_ptr<_device_st>> m_records;
    QHash<_device_st*, SimBehaviour> m_behaviour;
    QList<_device_st*> m_attached;
    bool m_monitoring = false;
    bool m_down = false;
    quint64 m_connections = 0;
    int m_stepMs = 100;

    int m_rebootFailure = 0;
    int m_injectFailure = 0;
    _device_st* m_injectDevice = nullptr;
    int m_injectPos = 0;
    QTimer m_injectTick;
    bool m_injectAwaited = false;
    int m_dfuWhenAwaitedMs = -1;

    bool m_scanningMode = false;
    ScanningPlugin m_plugin;

    SimBackupRuns m_backups{*this};
    SimRecordRestores m_restores{*this};
    SimFirmwareRestores m_firmware{*this};
    SimTimeline m_timeline{*this};
};
