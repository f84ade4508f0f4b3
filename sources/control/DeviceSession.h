#pragma once
// The device page's state without widgets: which devices are attached and
// which one is current, the device named with "-devID" and the wait for it,
// the steps that must not be disturbed by a status change (a status that
// arrives meanwhile is kept as the pending one), and which view follows from
// each status of the current device. It listens to the device layer and says
// by signals what to show; the page only shows it. The standard scan through
// a device backup is its StandardScan.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class CDevice;
class StandardScan;
struct _device_st;

class DeviceSession : public QObject {
    Q_OBJECT
public:
    // What the device page shows for the current device.
    enum class View {
        Connect,                 // no device is attached
        ITunesTooOld,            // the installed iTunes cannot serve this device
        ITunesTooOldForList,     // ... found while reading the device list
        Standard,                // a normal device: the standard scan
        ScanningModeReady,       // a normal device with a scanning mode; its plugin is in place
        ScanningModeNeedsPlugin, // ... the plugin must be downloaded first
        DfuOfScanningModeDevice, // a scanning-mode device in DFU mode: restart it by hand
        RecoveryOfScanningModeDevice, // ... in recovery mode: offer Restart
        Dfu,
        DfuIPhone7,              // DFU mode, with the iPhone 7's own way out
        Recovery,
        ScanningMode,            // the device arrived in scanning mode
        Unknown,                 // the user names the device type
    };
    Q_ENUM(View)

    // Steps that hold status changes back while they run.
    enum class Busy { WaitingDFU, Injecting, DeviceBackup, PluginDownload, Rebooting };
    Q_ENUM(Busy)

    enum class RestartRequest { NoDevice, AlreadyAsked, Asked };

    // What leaving the device source asks while it works.
    enum class LeaveQuestion {
        None,         // nothing of the session's runs
        StopsBackup,  // closing ends the standard scan's device backup
        StopsScan,    // going home stops the running standard scan
    };
    Q_ENUM(LeaveQuestion)
    // Closing the program.
    LeaveQuestion closeQuestion() const { return m_deviceBackup ? LeaveQuestion::StopsBackup : LeaveQuestion::None; }
    // Going home, with the scan's progress on screen or not.
    static LeaveQuestion homeQuestion(bool scanShown) { return scanShown ? LeaveQuestion::StopsScan : LeaveQuestion::None; }

    // How long a device named with "-devID" is awaited.
    static constexpr int kDeviceIdWaitMs = 3000;

    // Gives the device its working folders and the edition's plugin; while
    // wantedDeviceId names a device, the device layer picks none of its own.
    DeviceSession(CDevice* device, const QString& wantedDeviceId, QObject* parent = nullptr);
    ~DeviceSession() override;

    // The installed iTunes check (true: older than major.minor) and the
    // firmware catalogue's type of the current device; by default iTunes is
    // new enough and the catalogue knows nothing.
    void setITunesCheck(std::function<bool(int, int)> olderThan);
    void setCatalogueType(std::function<QString()> type);

    static bool isScanningModeType(const QString& type);
    static QString wantedDeviceIdFromArguments(const QStringList& arguments);

    CDevice* device() const { return m_device; }
    StandardScan& scan() const { return *m_scan; }

    // Starts watching the devices; false where the installed iTunes is too
    // old to watch them at all.
    bool startMonitor(const QString& firmwareAddress);
    // Takes every device signal over (the backup page and the review take
    // them the same way while they own the device).
    void listen();
    // Replays the current status. A device that is already current stays
    // current; only without one, and when no device is awaited, the first
    // listed device is taken. With no device the status "off" is replayed
    // when offWhenEmpty.
    void replay(bool offWhenEmpty);
    // Stops hearing the device (the device object outlives the screen).
    void stopListening();

    QString wantedDeviceId() const { return m_wantedDeviceId; }
    bool isDeviceAwaited() const { return !m_noDeviceAwaited; }
    // Waits for the "-devID" device for a while on the clock, then takes any.
    void awaitWantedDevice();

    bool isBusy(Busy step) const;
    void setBusy(Busy step, bool busy);
    bool isAnyBusy() const;
    int pendingStatus() const { return m_pendingStatus; }
    void clearPendingStatus() { m_pendingStatus = -1; }
    // Handles a status as if the device had just reported it; the pending
    // one is then forgotten.
    void dispatch(int status);
    // The reboot out of scanning mode holds status changes back; its end
    // replays the device's status.
    void setRebooting(bool rebooting);

    void setAutoScan(bool autoScan) { m_autoScan = autoScan; }
    bool isAutoScan() const { return m_autoScan; }
    bool userStopped() const { return m_userStopped; }
    void setUserStopped(bool stopped) { m_userStopped = stopped; }
    // Failed plugin transfers since the session began or the device left.
    int& pluginTryCount() { return m_pluginTryCount; }

    int iOSMajorVersion() const;
    QString currentDeviceTypeName() const;
    QString catalogueTypeOfCurrentDevice() const;
    bool hasSeveralDevices() const;
    int deviceCount() const;

    // The several-devices notice: due once per device list with several
    // devices, and never over a running step.
    bool multiDeviceTipDue() const;
    void multiDeviceTipShown() { m_multiDevice = false; }

    // The user names the type of an unknown device (an index of the
    // device layer's list); the device is then shown as a normal one.
    void forceType(int index);

    // Restarting the current device: one request at a time; its refusal
    // comes back as restartRefused, a success as the device's next status.
    RestartRequest requestRestart();
    bool isRestartRequested() const { return m_restartRequested; }

    // The device layer's signals.
    void onDeviceList();
    void onDeviceOff();
    void onDeviceOnNormal();
    void onDeviceOnDFU();
    void onDeviceOnRecovery();
    void onDeviceOnRamdisk();
    void onDeviceOnOther();
    void onAwaitTimeout();

signals:
    void viewChanged(DeviceSession::View view);
    // The current device left (before the view changes): prompts about it go.
    void deviceLeft();
    // A new device list; what the page shows of it (the monitor's problem,
    // the several-devices notice) follows.
    void deviceListChanged(int count);
    // A device entered DFU mode while the DFU guide waits for it.
    void dfuArrivedWhileWaiting();
    // Scan right after the device arrived in scanning mode.
    void autoScanDue();
    void restartAnswered(int result);

private:
    void onRebootResult(int result);
    bool olderITunes(int major, int minor) const;
    void prepareDevice();

    CDevice* m_device = nullptr;
    StandardScan* m_scan = nullptr;
    std::function<bool(int, int)> m_iTunesOlderThan;
    std::function<QString()> m_catalogueType;

    QString m_wantedDeviceId;
    bool m_noDeviceAwaited = true;  // no "-devID" device is awaited (any more)
    bool m_waitingDFU = false;        // the DFU guide waits for the device
    bool m_injecting = false;         // the scanning-mode plugin is injected
    bool m_deviceBackup = false;      // the standard scan backs the device up
    bool m_pluginDownloading = false; // the scanning-mode plugin is downloaded
    bool m_rebooting = false;         // the device is rebooted out of scanning mode
    bool m_restartRequested = false;  // a Restart awaits its answer
    bool m_autoScan = false;          // scan right after the injection
    bool m_multiDevice = false;       // the last device list held several devices
    bool m_userStopped = false;       // the user agreed to stop the running work
    int m_pendingStatus = -1;         // DeviceStatus kept while busy, -1 none
    int m_pluginTryCount = 0;
};
