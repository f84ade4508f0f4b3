#pragma once
// The standard scan of a normal device, without widgets: the device layer
// backs the current device up into its working folder, the progress is
// simulated until the device layer reports its own, every way the backup can
// end is told apart (and failures counted: from the fifth on another mode is
// offered), and a finished backup is due for the hand-over a moment later as
// "<backup folder>/<UDID>" of the device it came from.

#include <QObject>
#include <QString>

class CDevice;
class DeviceSession;

class StandardScan : public QObject {
    Q_OBJECT
public:
    enum class End {
        Finished,      // the backup is complete; the hand-over follows
        Failed,
        Locked,        // the device is locked with a passcode
        NotTrusted,    // the device does not trust this computer (yet)
        NeedsPassword, // the backup is encrypted: its password is asked
        WrongPassword,
        NoBackend,     // the backup cannot run on this system at all
        Cancelled,     // the user stopped it
        DeviceLeft,
        NoSpace,       // the working folder's volume is full
    };
    Q_ENUM(End)

    // From this many failed scans on, another mode is offered instead of
    // the failure's own notice.
    static constexpr int kFailuresBeforeOtherMode = 5;
    static constexpr int kHandOverDelayMs = 1000;

    explicit StandardScan(DeviceSession& session);

    static int scanProgressValue(double base, int percent);
    static double simulatedProgressBase(int ticks);

    // Hears the device layer's backup signals.
    void listen();

    // Starts the device backup (false without a device); a password that
    // passed an earlier test is offered silently.
    bool start();
    // The backup holds still while the user is asked whether to stop it.
    bool pauseForQuestion();
    void answerStopQuestion(bool stop);
    // A password the device accepted, remembered for this device.
    void rememberPassword(const QString& password);

    int failureCount() const { return m_failures; }
    bool offersOtherMode() const { return m_failures >= kFailuresBeforeOtherMode; }
    // What the review opens: the finished backup, or empty for a device in
    // scanning mode, which is read directly.
    QString handOverPath() const;
    void forgetBackup() { m_backupPath.clear(); }

    // The simulated start: the bar creeps towards 20 until the device layer
    // reports. A tick returns false once the simulation is over.
    void startSimulation();
    bool simulationTick();
    double simulatedBase() const { return m_simBase; }

    // The device layer's ends.
    void onTestDone();
    void onBackupOK();
    void onBackupProgress(int percent);
    void onEnd(End end);

signals:
    // The backup started: the progress shows.
    void started();
    // The password the device asked for passed its test; the real backup
    // starts right after.
    void passwordAccepted();
    void progressChanged(int value);
    void ended(StandardScan::End end);
    // Too many failed scans (or no backup at all): another mode is offered.
    void otherModeOffered();
    void handOverDue();

private:
    bool countFailure();

    DeviceSession& m_session;
    CDevice* m_device = nullptr;
    double m_simBase = 0.0;
    int m_simCounter = 0;
    bool m_realProgress = false;
    int m_failures = 0;
    QString m_backupUdid; // the device of the last finished backup
    QString m_backupPath;
};
