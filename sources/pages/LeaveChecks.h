#pragma once
// The start screen's answers to "may the program close?" and "may the start
// panel come back?". They answer true when nothing runs. Otherwise they ask
// before running work is abandoned (the box opens without waiting) and
// answer false; on consent (only Yes counts) the work is stopped and the
// screen's sgReadyToClose / sgReadyToGoHome follow, after a device backup
// has ended (or a bound) when one has to stop first. After sgReadyToClose
// canClose() answers true once.

#include "Clock.h"

#include <QObject>

#include <functional>

class DevicePage;
class ICloudPage;
class frmRecoverStartup;
namespace Ui {
class frmRecoverStartup;
}

class LeaveChecks : public QObject {
    Q_OBJECT
public:
    LeaveChecks(Ui::frmRecoverStartup* ui, frmRecoverStartup& screen, DevicePage& device, ICloudPage& iCloud);

    bool canClose();
    bool confirmGoHome();

private:
    // Leaving (home or out) once the stopped device backup has ended.
    enum { LeaveNone, LeaveHome, LeaveClose };
    static constexpr int kBackupStopPollMs = 100;
    // Longer than the device layer's own stop grace, which normally ends it.
    static constexpr int kBackupStopBoundMs = 15000;
    bool closeWithConsent();
    // A device backup (the device page's, or the backup page's once it was
    // stopped for the close) the device layer has not ended yet.
    bool deviceBackupRuns() const;
    // The yes/no question, opened without waiting; `answered` gets yes.
    void ask(QWidget* parent, const QString& text, std::function<void(bool)> answered);
    void waitForBackupStop(int leave);
    void onBackupStopWaitTick();
    bool isTopPage(QWidget* page) const;

    Ui::frmRecoverStartup* ui;
    frmRecoverStartup& m_screen;
    DevicePage& m_device;
    ICloudPage& m_iCloud;
    ClockTimer m_backupStopWait;
    ClockElapsed m_backupStopClock;
    int m_leaveAfterBackup = LeaveNone;
    bool m_exitingScanningMode = false; // the exit wait dialog is open
    bool m_asking = false; // a leave question is open
    bool m_waitForPageBackup = false; // the backup page's stopped backup is awaited
};
