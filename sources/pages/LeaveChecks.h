#pragma once
// The start screen's answers to "may the program close?" and "may the start
// panel come back?": ask before running work is abandoned, stop it on
// consent (only Yes counts), and, when a device backup has to stop first,
// answer later by the screen's sgReadyToClose / sgReadyToGoHome once the
// backup has ended or after a bound, without blocking the window.

#include "Clock.h"

#include <QObject>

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
};
