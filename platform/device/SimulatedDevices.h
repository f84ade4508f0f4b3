#pragma once
// Simulated iOS devices: a backend that behaves like devices on a cable.
// Everything happens later, from the backend's own timers: plugging in,
// status changes, backup progress and results, reboots and injections.
// A device backup writes a small real backup folder (Info.plist,
// Manifest.plist, Status.plist, Manifest.db and its files) into
// <backupPath>/<UDID>.
//
// Tests script it through the C++ API below (SimulatedDevices::install()
// puts a fresh one into CDevice). For running the program by hand, set
// KALDERON_DEVICE_SCENARIO to a JSON scenario file:
//
// {
//   "stepMs": 100,            // tick of backups, injections, reboots (ms)
//   "percentPerStep": 5,      // backup progress per tick
//   "scanningMode": false,    // supportDevice() for the scanning-mode types
//   "enterDfuWhenAwaitedMs": -1, // >= 0: after toggleInjectState(true) the
//                                // first device enters DFU after that time
//   "plugin": { "url": "http://127.0.0.1:8767/plugin.zip", "size": 123456,
//               "md5": "<32 hex digits>", "sha1": "<40 hex digits>",
//               "needUpdate": false },
//       // the scanning-mode plugin archive the devices take: its address,
//       // size limit and digests (without it, the edition's product values)
//   "failNextBackup": { "result": "nospace", "atPercent": 40 },
//       // one backup ends with: nolockdown, nokey, keyerror, noexe, fail,
//       // devicedrop, locked, nospace (devicedrop also unplugs the device)
//   "dropDuringBackup": 50,   // the device is unplugged at that percent
//   "restoreStepMs": 100,     // time a device takes per record restored
//   "failNextRestore": { "result": "devicegone", "atRecord": 2 },
//       // one restore session ends after that many records with: fail,
//       // notrusted, locked, notsupported, devicegone (devicegone also
//       // unplugs the device)
//   "firmwareRestoreStepMs": 100, // time per step of a firmware restore
//   "failNextFirmwareRestore": { "atPercent": 40 },
//       // the next firmware restore fails once that share of its steps
//       // (0 to 100) has passed; the device goes back to recovery mode
//   "devices": [ {
//     "udid": "00008030-001A2B3C4D5E6F70",   // required, unique
//     "name": "Anna's iPhone", "productType": "iPhone9,1",
//     "type": "",              // empty: named from productType ("iPhone 7")
//     "hardwareModel": "", "productCode": "", "version": "12.4.1",
//     "serial": "F2LXK0AAHG7F",
//     "ecid": "1311768467463790320", // decimal text (or a number below 2^53)
//     "backupPassword": "",    // not empty: backups are encrypted with it
//     "trusted": true,         // false: backups end with "no lockdown"
//     "locked": false,         // true: backups end with "locked"
//     "backupSizeBytes": 65536, // free space needed for a backup
//     "status": 1,             // status when watching starts (0 = unplugged)
//     "scanningModeFolder": "", // what a direct scan in scanning mode (status
//                              // 4) reads: a folder in iTunes-backup layout;
//                              // relative to the scenario file's folder
//     "scanningModeMsPerFile": 0, // time one file of it takes to arrive
//     "backupContentFolder": "", // an unencrypted iTunes-layout backup
//                              // folder whose files (those its Manifest.db
//                              // lists) the device's backups hold; relative
//                              // to the scenario file's folder
//     "events": [              // later changes, ms after watching started
//       { "atMs": 3000, "status": 0 },
//       { "atMs": 5000, "status": 1, "trusted": true }
//     ]                        // keys: status, trusted, locked, backupPassword
//   } ]
// }
//
// Restore: a device in normal mode takes contacts and notes one by one and
// keeps them (restoredRecords()), also those of a session that failed later,
// and tells each session what it holds; an untrusted device refuses the session
// ("not trusted"), a locked one too ("locked"), and a device that leaves or
// changes mode ends it ("device gone").
//
// Firmware restore: the simulation listens on a local socket of its own
// (a unique name per simulation) and puts that socket's path into this
// process's environment as KALDERON_SIM_RESTORE_SOCKET, so the
// firmware-restore program started by the program finds it (and is removed
// from it when the simulation goes). The talk is one text line a message,
// lines at most 1024 bytes (longer ones and unknown ones are ignored):
//   program -> simulation   restore <ecid> <folder>
//   simulation -> program   progress <phase> <percent>   (phase 0, 13, 14, 18)
//                           operation <code>             (here 16: mounting)
//                           done
//                           failed <reason>
// Only a plugged device with that ECID in DFU (2) or recovery (3) mode is
// restored; it goes to status 5 (restore mode) at once, the steps follow one
// every firmwareRestoreStepMs, and after "done" it comes back in normal mode
// (1). A planned failure, or the program going away, ends the restore with
// the device back in recovery mode; a device unplugged during it stays away.
//
// Status numbers are DeviceStatus: 0 unplugged, 1 normal, 2 DFU,
// 3 recovery, 4 scanning mode, 5 other. A file that cannot be read or is
// not valid leaves the program without devices and says why in the log.

#include "DeviceBackend.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

class SimulatedDevices : public DeviceBackend {
    Q_OBJECT
public:
    // One file a device's backups hold.
    struct BackupFile {
        QString domain;
        QString relativePath;
        QByteArray content;
    };

    explicit SimulatedDevices(QObject* parent = nullptr);
    ~SimulatedDevices() override;

    // Makes a new simulation the backend of CDevice::instance().
    static SimulatedDevices* install();

    bool loadScenario(const QString& path, QString* error);
    // The most files and bytes of a scenario's "backupContentFolder" a
    // simulated backup holds (20,000 files, 256 MB: the content is kept in
    // memory); scenarios loaded later use these. For tests.
    static void setContentLimits(int files, qint64 bytes);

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
    void failNextBackup(BackupResult result, int atPercent = 0);
    // The next backup that reaches atPercent loses its device there.
    void dropDuringBackup(int atPercent);
    void failNextReboot(int code);
    void failNextInject(int code);

    void setTiming(int stepMs, int percentPerStep = 5);

    // Restore of records: time a device takes per record, and a failure of
    // the next session once atRecord records were written (DeviceGone also
    // unplugs the device there).
    void setRestoreStepMs(int ms) { m_restoreStepMs = qMax(0, ms); }
    void failNextRestore(RecordWriteResult result, int atRecord = 0);
    // Records the device received, in order, over every session.
    QList<DeviceRecord> restoredRecords(_device_st* device) const;
    int restoreSessions() const { return m_restoreSessions; }
    // Firmware restore through the restore program: time per step, and a
    // failure of the next restore once atPercent (0 to 100) of its steps
    // have passed.
    void setFirmwareRestoreStepMs(int ms) { m_fwStepMs = qMax(0, ms); }
    void failNextFirmwareRestore(int atPercent);
    // The local socket's full path (empty when it could not listen).
    QString firmwareRestoreServer() const;
    // Restores accepted, and of those the ones ended (either way) and the
    // ones that restored the device.
    int firmwareRestoresStarted() const { return m_fwStarted; }
    int firmwareRestoresFinished() const { return m_fwFinished; }
    int firmwareRestoresSucceeded() const { return m_fwSucceeded; }
    void setScanningModeSupported(bool supported) { m_scanningMode = supported; }
    void setScanningPlugin(const ScanningPlugin& plugin) { m_plugin = plugin; }
    void setEnterDfuWhenAwaited(int afterMs) { m_dfuWhenAwaitedMs = afterMs; }

    // --- observation for tests
    bool backupRunning() const { return m_run.id != 0; }
    bool backupPaused() const { return m_run.id != 0 && m_run.paused; }
    int backupPercent() const { return m_run.percent; }
    bool injectAwaited() const { return m_injectAwaited; }
    int backupTicks() const { return m_ticks; }

    // --- DeviceBackend
    bool startMonitor(const QString& firmwareAddress) override;
    QList<_device_st*> devices() const override { return m_attached; }
    void startBackup(quint64 run, _device_st* device, const BackupRequest& request) override;
    qint64 backupSpaceNeeded() const override { return m_spaceNeeded; }
    void pauseBackup(bool pause) override;
    void stopBackup() override;
    void reboot(_device_st* device) override;
    bool needsBoot(const _device_st* device) const override;
    bool supportsScanningMode(const _device_st* device) const override;
    ScanningPlugin scanningPlugin() const override { return m_plugin; }
    ScanningModeSource scanningModeSource(const _device_st* device) const override;
    void setInjectAwaited(bool awaited) override;
    void inject(_device_st* device) override;
    std::shared_ptr<DeviceRecordWriter> openRecordWriter(_device_st* device) override;
    void shutdown() override { stopAll(); }

    // What a restore session shares with the device: the connection it may
    // write to (0 while the device is away or not in normal mode) and what
    // it received. Written by the worker thread, so under its own lock.
    struct WriteTarget {
        mutable QMutex mutex;
        quint64 connection = 0;
        bool dropRequested = false;
        QList<DeviceRecord> records;
    };
    struct RestorePlan {
        bool armed = false;
        RecordWriteResult result = RecordWriteResult::Fail;
        int atRecord = 0;
    };

private:
    // The work of shutdown(); not virtual, so the destructor can call it.
    void stopAll();

    struct Behaviour {
        QString password;
        bool trusted = true;
        bool locked = false;
        qint64 backupSize = 64 * 1024;
        QList<BackupFile> files;
        // What of the scenario's backup content a simulated backup cannot
        // hold (beyond its count or size limit), "" when it holds it all:
        // such a backup fails rather than leave it out without a word.
        QString contentTooLarge;
        ScanningModeSource scanning;
    };
    struct Run {
        quint64 id = 0;
        _device_st* device = nullptr;
        BackupRequest request;
        int percent = 0;
        bool started = false;
        bool paused = false;
        bool stopping = false;
    };
    struct Plan {
        bool armed = false;
        BackupResult result = BackupResult::Fail;
        int atPercent = 0;
    };
    void applyStatus(_device_st* device, int status);
    void backupTick();
    void endRun(BackupResult result);
    bool writeBackup(QString* error);
    void later(int ms, std::function<void()> fn);
    _device_st* record(const DeviceInfo& info);
    void finishInject(int result);
    Behaviour& behaviour(_device_st* device) { return m_behaviour[device]; }
    std::shared_ptr<WriteTarget> writeTarget(_device_st* device) const;
    void syncWriteTarget(_device_st* device);
    void pollRestoreDrops();
    void listenForFirmwareRestores();
    void onFirmwareRestoreConnection();
    void readFirmwareRestoreRequest(QLocalSocket* socket);
    void firmwareRestoreTick(QLocalSocket* socket);
    void endFirmwareRestore(QLocalSocket* socket, bool restored, const QByteArray& reason, int deviceStatus);

    std::vector<std::unique_ptr<_device_st>> m_records;
    QHash<_device_st*, Behaviour> m_behaviour;
    QList<_device_st*> m_attached;
    bool m_monitoring = false;
    bool m_down = false;
    quint64 m_connections = 0;

    int m_stepMs = 100;
    int m_percentPerStep = 5;
    Run m_run;
    QTimer m_tick;
    int m_ticks = 0;
    Plan m_failPlan;
    int m_dropAt = -1;
    int m_rebootFailure = 0;
    int m_injectFailure = 0;
    _device_st* m_injectDevice = nullptr;
    int m_injectPos = 0;
    QTimer m_injectTick;

    int m_restoreStepMs = 100;
    RestorePlan m_restorePlan;
    int m_restoreSessions = 0;
    mutable QHash<_device_st*, std::shared_ptr<WriteTarget>> m_writeTargets;
    QTimer m_restoreWatch;

    // Firmware restores, one per connection of the restore program.
    struct FirmwareRestore {
        QByteArray buffer;
        bool dropping = false;        // inside an overlong line
        _device_st* device = nullptr; // set once a restore runs
        quint64 connection = 0;       // the device's connection then
        int step = 0;
        bool failArmed = false;
        int failAt = 0;
        bool over = false;
        QTimer* timer = nullptr;
    };
    QLocalServer* m_fwServer = nullptr;
    QByteArray m_fwServerPath;
    QHash<QLocalSocket*, FirmwareRestore> m_fwRestores;
    int m_fwStepMs = 100;
    bool m_fwFailArmed = false;
    int m_fwFailAt = 0;
    int m_fwStarted = 0;
    int m_fwFinished = 0;
    int m_fwSucceeded = 0;

    bool m_scanningMode = false;
    ScanningPlugin m_plugin;
    bool m_injectAwaited = false;
    int m_dfuWhenAwaitedMs = -1;

    // Scenario timeline, played from startMonitor on.
    struct TimedChange {
        _device_st* device = nullptr;
        int atMs = 0;
        int status = -1;
        int trusted = -1;
        int locked = -1;
        bool setPassword = false;
        QString password;
    };
    QList<TimedChange> m_timeline;
    QList<QPair<_device_st*, int>> m_initialStatus; // in the file's order
    qint64 m_spaceNeeded = -1;
};
