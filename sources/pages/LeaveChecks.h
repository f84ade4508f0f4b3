#pragma once
// The start screen's answers to "may the program close?" and "may the start
// panel come back?". They answer true when nothing runs. Otherwise they ask
// before running work is abandoned (the box opens without waiting) and
// answer false; on consent (only Yes counts) the work is stopped and
// readyToClose / readyToGoHome follow, after a device backup has ended (or a
// bound) when one has to stop first. After readyToClose canClose() answers
// true once. A close agreed ahead (the program is told to end) asks
// nothing and goes on as after a yes.
//
// Which question applies is each page's controller's answer (a typed leave
// question of DeviceSession, ICloudSession, RepairRun and the backup page's
// run); this class only words it, asks, and stops the work on a yes.

#include "Clock.h"

#include <QObject>

#include <functional>

class DevicePage;
class FrmBackupRestore;
class ICloudPage;
class RepairPage;
class QWidget;

class LeaveChecks : public QObject {
    Q_OBJECT
public:
    // The page the screen shows.
    enum class Shown { Device, ITunes, ICloud, Repair, BackupRestore, Other };

    // The pages whose work leaving may end. The iCloud, repair and backup
    // pages are made on first need: each answers null until then, and a page
    // never made has no work to ask about.
    struct Pages {
        DevicePage& device;
        std::function<ICloudPage*()> iCloud;
        std::function<RepairPage*()> repair;
        std::function<FrmBackupRestore*()> backup;
    };
    // What it needs of the screen: the page shown, and the windows the
    // close and go-home questions open over.
    struct Screen {
        std::function<Shown()> shown;
        std::function<QWidget*()> closeParent;
        std::function<QWidget*()> homeParent;
    };

    LeaveChecks(Pages pages, Screen screen, QObject* parent);

    // `agreed`: the yes is given already; nothing is asked.
    bool canClose(bool agreed = false);
    bool confirmGoHome();
    // The backup page, once made: its go-home answer is passed on.
    void watchBackupPage(FrmBackupRestore& page);

signals:
    void readyToClose();
    void readyToGoHome();

private:
    // Leaving (home or out) once the stopped device backup has ended.
    enum { LeaveNone, LeaveHome, LeaveClose };
    static constexpr int kBackupStopPollMs = 100;
    // Longer than the device layer's own stop grace, which normally ends it.
    static constexpr int kBackupStopBoundMs = 15000;
    // The close question of what runs; empty when nothing needs asking.
    QString closeQuestionText() const;
    void closeAnswered(bool yes, bool cloudPaused);
    // What a yes to the close question does; true when the close may go on now.
    bool closeAgreed();
    bool closeWithConsent();
    // A device backup (the device page's, or the backup page's once it was
    // stopped for the close) the device layer has not ended yet.
    bool deviceBackupRuns() const;
    // The go-home questions of the pages that run work.
    void askStopScan();
    void askStopDownload();
    bool askStopRepair();
    // The yes/no question, opened without waiting; `answered` gets yes.
    void ask(QWidget* parent, const QString& text, std::function<void(bool)> answered);
    void waitForBackupStop(int leave);
    void onBackupStopWaitTick();

    Pages m_pages;
    Screen m_screen;
    ClockTimer m_backupStopWait;
    ClockElapsed m_backupStopClock;
    int m_leaveAfterBackup = LeaveNone;
    bool m_exitingScanningMode = false; // the exit wait dialog is open
    bool m_asking = false; // a leave question is open
    bool m_waitForPageBackup = false; // the backup page's stopped backup is awaited
};
