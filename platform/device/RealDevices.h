#pragma once
// Real devices: iPhones, iPads and iPods on the cable, seen through usbmuxd
// (normal mode) and libirecovery (recovery and DFU mode).
//
// - Device events arrive on the libraries' threads and are posted to this
//   object's thread; lockdownd is asked on worker threads, and its answer
//   (identity, trust, backup encryption) is applied here.
// - A device in normal mode is listed once lockdownd has answered. Until it
//   is trusted, its backups end with "no lockdown" (or "locked" while it
//   asks for its passcode), and it is asked again every few seconds.
// - A device in recovery or DFU mode is listed with status 3 or 2; the same
//   device (same ECID) keeps its record across modes.
// - Reboot: a normal device restarts through the diagnostics service; a
//   device in recovery mode is made to boot normally (auto-boot on, saved,
//   reboot). A DFU device cannot be rebooted from here.
// - Backup: the program idevicebackup2 (package libimobiledevice-utils)
//   writes into <backupRoot>/.partial/<UDID>; only a backup it finished
//   (success line and Status.plist "finished") is moved to
//   <backupRoot>/<UDID>. Pause stops the program (SIGSTOP), stop ends it.
// - When the device service (usbmuxd) does not answer, serviceProblem()
//   says so; it is asked again every few seconds and devices appear as soon
//   as it answers.
// - Restore of contacts and notes is refused with "not supported": the only
//   way libimobiledevice offers is the old synchronisation service
//   (mobilesync), which current iOS versions no longer take contacts and
//   notes through and which can replace a device's whole address book when a
//   sync goes wrong; nothing is written rather than risking the user's data.

#include "AsyncTask.h"
#include "DeviceBackend.h"
#include "DeviceLib.h"
#include "RealDeviceTranslate.h"

#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

class RealDevices : public DeviceBackend {
    Q_OBJECT
public:
    explicit RealDevices(std::shared_ptr<DeviceLib> lib, QObject* parent = nullptr);
    ~RealDevices() override;

    // The backup program: a name looked up in PATH or a path.
    void setBackupProgram(const QString& program) { m_program = program; }
    void setServiceAddress(const RealDevice::ServiceAddress& address) { m_address = address; }
    void setServicePollMs(int ms) { m_servicePoll.setInterval(ms); }
    void setTrustRetryMs(int ms) { m_trustRetryMs = ms; }
    void setStopKillMs(int ms) { m_stopKillMs = ms; }

    bool serviceRunning() const { return m_serviceUp; }
    RealDevice::Trust trustOf(const _device_st* device) const;
    bool backupEncrypted(const _device_st* device) const;

    // --- DeviceBackend
    bool startMonitor(const QString& firmwareAddress) override;
    QString serviceProblem() const override;
    QList<_device_st*> devices() const override { return m_attached; }
    void refreshInfo(_device_st* device) override;
    void startBackup(quint64 run, _device_st* device, const BackupRequest& request) override;
    void pauseBackup(bool pause) override;
    void stopBackup() override;
    void reboot(_device_st* device) override;
    void inject(_device_st* device) override;
    std::shared_ptr<DeviceRecordWriter> openRecordWriter(_device_st* device) override;
    void shutdown() override { stopAll(); }

private:
    // The work of shutdown(); not virtual, so the destructor can call it.
    void stopAll();

    struct Extra {
        bool usbmux = false;   // listed by usbmuxd
        bool recovery = false; // listed by libirecovery
        bool querying = false;
        bool requery = false;
        bool retryScheduled = false;
        RealDevice::Trust trust = RealDevice::Trust::Unreachable;
        bool encrypted = false;
        bool answered = false; // lockdownd answered at least once this connection
    };
    struct Run {
        quint64 id = 0;
        _device_st* device = nullptr;
        BackupRequest request;
        QProcess* process = nullptr;
        RealDevice::Backup2Output output;
        bool paused = false;
        bool stopping = false;
        bool dropped = false;
        bool encrypted = false;
        QString workDir; // <root>/.partial
    };

    void onUsbmux(const UsbmuxEvent& event);
    void onRecovery(const RecoveryEvent& event);
    void pollService();
    void applyServiceState(bool up);
    void query(_device_st* device);
    void onLockdown(_device_st* device, const RealDevice::LockdownReading& reading);
    void attach(_device_st* device, int status);
    void detach(_device_st* device);
    _device_st* byUdid(const QString& udid, bool create);
    _device_st* byEcid(quint64 ecid, bool create);

    void backupChecked(quint64 run, const RealDevice::LockdownReading& reading);
    void startProgram();
    void onProgramOutput();
    void onProgramFinished(int exitCode, QProcess::ExitStatus status);
    void finishRun(BackupResult result);
    void verifyPassword(const QString& backupDir, std::function<void(BackupResult)> then);
    void signalProcess(int sig);

    // Runs fn off this thread (Async::run); done(result) later in this
    // object's thread, unless the object is gone by then.
    template <typename R>
    void onWorker(std::function<R()> fn, std::function<void(R)> done);
    std::map<quint64, AsyncHandle> m_workers;
    quint64 m_workerIds = 0;

    std::shared_ptr<DeviceLib> m_lib;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::vector<std::unique_ptr<_device_st>> m_records;
    QHash<_device_st*, Extra> m_extra;
    QList<_device_st*> m_attached;
    quint64 m_connections = 0;

    RealDevice::ServiceAddress m_address;
    bool m_monitoring = false;
    bool m_serviceUp = false;
    bool m_serviceKnown = false;
    bool m_probing = false;
    bool m_usbmuxSubscribed = false;
    QTimer m_servicePoll;
    int m_trustRetryMs = 3000;

    QString m_program = QStringLiteral("idevicebackup2");
    int m_stopKillMs = 5000;
    std::unique_ptr<Run> m_run;
};
