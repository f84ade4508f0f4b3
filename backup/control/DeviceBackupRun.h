#pragma once
// One backup of the connected device, from the start to the local file: the
// device layer backs the device up into its own folder (asking for the
// device's own backup password when it has one), then the controller packs
// the chosen kinds into the save folder. This class hears the device
// layer's backup signals and the packing's answers and decides what follows
// each; the page shows what it says and forwards the user's answers.
//
// A run ends exactly once, in finished() or ended(); what the device or the
// packing still reports after that (the late end of a stopped backup, say)
// changes nothing.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "CDevice.h"

class BackupController;
class DeviceBackupProgress;

class DeviceBackupRun : public QObject
{
    Q_OBJECT
public:
    enum Phase {
        Idle,            // no run yet
        DeviceBackingUp, // the device layer backs the device up
        Paused,          // a question about stopping is open
        AskingKey,       // the device's own backup password is asked
        Packing,         // the device part is done; the local file is made
        Done,
        Failed,          // ended without a file; reason() says why
    };
    enum Reason {
        NoReason,
        StoppedByUser,     // the user stopped it (Stop, leaving the page)
        StoppedAtEnd,      // stopped, and seen so as the device part or
                           // the packing ended
        DroppedBeforePacking, // stopped while packing waited for the list
        CancelledOnDevice, // the device layer cancelled it unasked
        DeviceFailed,
        NoSpace,           // the device layer's folder is full
        NoLockDown,        // the device does not trust this computer
        DeviceDropped,     // unplugged
        DeviceLocked,
        SaveFolderMissing, // the save folder went away during the run
        NoDeviceId,
        PackFailed,
        KeyRefused,        // the device's password was not given
    };
    Q_ENUM(Reason)

    struct Request
    {
        QString saveFolder; // where the ".data" file goes
        QString tempFolder; // packing's scratch
        QSet<int> types;    // the kinds of data to keep
        bool encrypt = false;
        QString password;   // the local file's, when encrypted
    };

    explicit DeviceBackupRun(BackupController* control, QObject* parent = nullptr);

    // The device layer whose backup signals this run hears from now on
    // (whoever takes the device's signals over later silences it).
    void listenTo(CDevice* device);
    // The device backed up, without listening to it.
    void setDevice(CDevice* device) { m_device = device; }
    CDevice* device() const { return m_device; }

    // A new run (also a retry): the device's backup starts at once.
    void start(const Request& request);
    // A question about stopping opens: the device holds, the bar stops
    // creeping. resume() with the answer; stop=true ends the run.
    void pause();
    void resume(bool stop);
    // Stop while packing (packing has no pause).
    void holdCreeping();
    void stopPacking();
    // The page is left: the run ends here at once (its late end signal
    // changes nothing).
    void abandon();
    // The device's backup password dialog: given up, or the typed key the
    // device accepted (kept for this device's next backups).
    void keyRefused();
    void keepKey(const QString& key);
    // The answer to roomQuestion(): true once the user says room was made
    // (looked at again, asked again while there is none), false to give up.
    void roomAnswered(bool retry);
    bool roomQuestionOpen() const { return m_roomNeed >= 0; }

    Phase phase() const { return m_phase; }
    // Started and not ended yet (also while a question about it is open).
    bool inProgress() const;
    Reason reason() const { return m_reason; }
    // The device part or the packing is under way.
    bool running() const;
    bool packing() const;
    // What closing the program asks while the run is where it is.
    enum class LeaveQuestion {
        None,         // nothing of the run's is under way
        StopsBackup,  // the device part or the packing ends unfinished
    };
    Q_ENUM(LeaveQuestion)
    LeaveQuestion closeQuestion() const { return running() ? LeaveQuestion::StopsBackup : LeaveQuestion::None; }
    QString saveFolder() const { return m_request.saveFolder; }
    DeviceBackupProgress* progress() const { return m_progress; }

    // ---- what the device layer says (connected by listenTo)
    void onDeviceProgress(int percent);
    void onDeviceOk();
    void onDeviceFailed();
    void onDeviceUserCancel();
    void onDeviceNoSpace();
    void onDeviceNoLockDown();
    void onDeviceDropped();
    void onDeviceLocked();
    void onNoKey();
    void onKeyError();
    void onKeyTestDone();
    // ---- what the packing says (BackupController's signals)
    void onPackProgress(int perMille);
    void onPackFinished(bool ok, const QString& error, const QStringList& notes);
    void onPackingDropped();
    void onRoomNeeded(qint64 need);

signals:
    // The bar's value while the device backs up (the run is on screen).
    void deviceProgress(int value);
    // The bar's value while packing.
    void packProgress(int value);
    // The device wants its own backup password; `wrong` when the one given
    // was not it.
    void keyNeeded(bool wrong);
    // The device took the key: the backup goes on. Hand the typed key to
    // keepKey() from here.
    void keyAccepted();
    // The save folder went away (said once a run); `atEnd` when found as the
    // device part ended.
    void saveFolderMissing(bool atEnd);
    // The save folder lacks `need` bytes for the packing, which holds until
    // roomAnswered().
    void roomQuestion(qint64 need);
    void finished(const QStringList& notes);
    // `error` is the packing's own, when it failed.
    void ended(int reason, const QString& error);

private:
    bool deviceRunning() const;
    void onCreepDue();
    void showDevice(int percent);
    bool saveFolderGone() const;
    // Ends the run without a file.
    void fail(Reason reason, const QString& error = QString());
    void stopDevice();
    void checkRoom(qint64 need);

    BackupController* m_control = nullptr;
    // The device layer may be replaced (tests release it) while this lives.
    QPointer<CDevice> m_device;
    DeviceBackupProgress* m_progress = nullptr;
    Request m_request;
    Phase m_phase = Idle;
    Reason m_reason = NoReason;
    bool m_missingSaid = false;
    // The room the open question asks for; -1 with none open.
    qint64 m_roomNeed = -1;
};
