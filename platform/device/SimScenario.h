#pragma once
// Scenario files of SimulatedDevices, and the player of their timeline.
//
// For running the program by hand, KALDERON_DEVICE_SCENARIO names a JSON
// scenario file:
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
// Status numbers are DeviceStatus: 0 unplugged, 1 normal, 2 DFU,
// 3 recovery, 4 scanning mode, 5 other.

#include "DeviceBackend.h"
#include "SimBackupRuns.h"
#include "SimBehaviour.h"
#include "SimRecordRestores.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class SimulatedDevices;

// A later change of one device, ms after watching started.
struct SimTimedChange {
    _device_st* device = nullptr;
    int atMs = 0;
    int status = -1;  // -1: unchanged
    int trusted = -1; // -1: unchanged, else 0 or 1
    int locked = -1;
    bool setPassword = false;
    QString password;
};

// What a scenario file sets; what it leaves out stays as it was.
struct SimScenario {
    struct Device {
        DeviceInfo info;
        SimBehaviour behaviour;
        int status = DeviceOff;
        QList<SimTimedChange> events; // device not set yet
    };
    std::optional<int> stepMs;
    std::optional<int> percentPerStep;
    bool scanningMode = false;
    int enterDfuWhenAwaitedMs = -1;
    std::optional<ScanningPlugin> plugin;
    SimBackupRuns::Plan failNextBackup;
    std::optional<int> dropDuringBackup;
    std::optional<int> restoreStepMs;
    SimRecordRestores::Plan failNextRestore;
    std::optional<int> firmwareRestoreStepMs;
    std::optional<int> failNextFirmwareRestore;
    QList<Device> devices;

    // Reads the whole file; false (and why) when it cannot be read or is not
    // valid. A device's "backupContentFolder" is read here too.
    static bool read(const QString& path, SimScenario* out, QString* error);
    // The most files and bytes of a "backupContentFolder" kept in memory.
    static void setContentLimits(int files, qint64 bytes);
};

// The devices of scenarios, played from the start of watching: each plugged
// in with its first status, then its later changes at their time.
class SimTimeline {
public:
    explicit SimTimeline(SimulatedDevices& sim) : m_sim(sim) {}

    void add(_device_st* device, int status, const QList<SimTimedChange>& events);
    // Plugs in the devices with their first status, without a word (the
    // caller tells of them).
    void plugIn();
    // Plans the later changes from now on.
    void planChanges();

private:
    SimulatedDevices& m_sim;
    QList<SimTimedChange> m_changes;
    QList<QPair<_device_st*, int>> m_initialStatus; // in the file's order
};
