// Exit and go-home checks of the start screen; see LeaveChecks.h.

#include "LeaveChecks.h"

#include "DevicePage.h"
#include "FrmBackupRestore.h"
#include "ICloudPage.h"
#include "PageTr.h"
#include "RepairPage.h"

#include "CDevice.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
QString exitText() { return screenTr("Are you sure to exit?"); }
QString terminatesTaskText()
{
    return screenTr("Are you sure to exit? This will terminate the current task.");
}
QString mayBrickText()
{
    return screenTr("Exit process will likely lead to brick your device, you confirm the exit?");
}

// The close question of the repair at its step; empty when none.
QString repairCloseText(RepairSteps::LeaveQuestion question)
{
    using Q = RepairSteps::LeaveQuestion;
    switch (question) {
    case Q::None: return QString();
    case Q::Exit: return exitText();
    case Q::CancelDownload:
        return screenTr("Are you sure you cancel the download process?");
    case Q::MayBrick: return mayBrickText();
    case Q::TerminatesTask:
    case Q::StopsFixing: break;
    }
    return terminatesTaskText();
}
} // namespace

LeaveChecks::LeaveChecks(Pages pages, Screen screen, QObject* parent)
    : QObject(parent)
    , m_pages(pages)
    , m_screen(std::move(screen))
{
    connect(&m_backupStopWait, &ClockTimer::timeout, this, &LeaveChecks::onBackupStopWaitTick);
}

void LeaveChecks::watchBackupPage(FrmBackupRestore& page)
{
    connect(&page, &FrmBackupRestore::readyToGoHome, this, &LeaveChecks::readyToGoHome);
}

QString LeaveChecks::closeQuestionText() const
{
    const Shown shown = m_screen.shown();
    QString text;
    if (m_pages.device.session().closeQuestion() == DeviceSession::LeaveQuestion::StopsBackup)
        text = terminatesTaskText();
    if (ICloudPage* iCloud = m_pages.iCloud()) {
        switch (iCloud->closeQuestion(shown == Shown::ICloud)) {
        case ICloudSession::LeaveQuestion::StopsWork: text = terminatesTaskText(); break;
        case ICloudSession::LeaveQuestion::LeavesList: text = exitText(); break;
        default: break;
        }
    }
    // The repair and backup pages decide alone while they are shown.
    RepairPage* repair = m_pages.repair();
    if (shown == Shown::Repair && repair)
        text = repairCloseText(repair->closeQuestion());
    FrmBackupRestore* backup = m_pages.backup();
    if (shown == Shown::BackupRestore && backup)
        text = FrmBackupRestore::closeQuestionText(backup->closeQuestion());
    return text;
}

bool LeaveChecks::canClose(bool agreed)
{
    // The second close after a device backup was stopped for it: the user
    // has already said yes.
    if (m_leaveAfterBackup == LeaveClose && !m_backupStopWait.isActive()) {
        m_leaveAfterBackup = LeaveNone;
        return true;
    }
    if (m_backupStopWait.isActive() || m_exitingScanningMode)
        return false; // waiting for the backup to stop or the device to leave scanning mode
    // A question still open is overtaken by a yes given ahead.
    if (m_asking && !agreed)
        return false;
    const QString text = closeQuestionText();
    ICloudPage* iCloud = m_pages.iCloud();
    const bool pauseCloud = iCloud && iCloud->isDownloading() && iCloud->isWorkerRunning();
    if (pauseCloud)
        iCloud->pauseWork(true);
    if (text.isEmpty())
        return closeWithConsent();
    if (agreed)
        return closeAgreed();
    ask(m_screen.closeParent(), text, [this, pauseCloud](bool yes) { closeAnswered(yes, pauseCloud); });
    return false;
}

void LeaveChecks::closeAnswered(bool yes, bool cloudPaused)
{
    if (!yes) {
        if (cloudPaused && m_pages.iCloud())
            m_pages.iCloud()->pauseWork(false);
        return;
    }
    if (closeAgreed()) {
        m_leaveAfterBackup = LeaveClose;
        emit readyToClose(); // canClose() answers yes once
    }
}

bool LeaveChecks::closeAgreed()
{
    // The backup page's own device backup ends here; the close then waits
    // for the device layer to stop it, as for the device page's.
    if (m_screen.shown() == Shown::BackupRestore && m_pages.backup())
        m_waitForPageBackup = m_pages.backup()->stopForExit();
    return closeWithConsent();
}

bool LeaveChecks::deviceBackupRuns() const
{
    if (m_waitForPageBackup && m_pages.backup() && m_pages.backup()->deviceBackupEnding())
        return true;
    CDevice* device = m_pages.device.device();
    return m_pages.device.isDeviceBackup() && device && device->isBackuping();
}

bool LeaveChecks::closeWithConsent()
{
    const bool backupRuns = deviceBackupRuns();
    CDevice* device = m_pages.device.device();
    if (m_pages.device.isDeviceBackup() && device)
        device->backupStop();
    // Only the current device: one held in a scanning or boot mode is
    // brought back to normal before the program ends.
    if (device && device->currentDevice() && device->device2Boot(device->currentDevice())) {
        // The window stays until the wait dialog has closed; readyToClose
        // then asks for the close again (after the backup, if one runs).
        m_exitingScanningMode = true;
        QPointer<LeaveChecks> self(this);
        m_pages.device.runExitScanningMode(device->currentDevice(), [self, backupRuns] {
            if (!self)
                return;
            self->m_exitingScanningMode = false;
            if (backupRuns) {
                self->waitForBackupStop(LeaveClose);
            } else {
                self->m_leaveAfterBackup = LeaveClose;
                emit self->readyToClose(); // canClose() answers yes once
            }
        });
        return false;
    }
    if (backupRuns) {
        // The window stays (and keeps working) until the backup has ended;
        // readyToClose asks for the close again.
        waitForBackupStop(LeaveClose);
        return false;
    }
    return true;
}

void LeaveChecks::waitForBackupStop(int leave)
{
    m_leaveAfterBackup = leave;
    m_backupStopClock.start();
    if (!m_backupStopWait.isActive()) {
        m_backupStopWait.setInterval(kBackupStopPollMs);
        m_backupStopWait.start();
    }
}

void LeaveChecks::onBackupStopWaitTick()
{
    const bool running = deviceBackupRuns();
    const bool late = m_backupStopClock.elapsed() >= kBackupStopBoundMs;
    if (running && !late)
        return; // the device layer ends a stopped backup within its own grace
    m_backupStopWait.stop();
    m_waitForPageBackup = false;
    if (running)
        Log("Startup", 2, "the device backup did not stop within %d ms; leaving anyway", kBackupStopBoundMs);
    const int leave = m_leaveAfterBackup;
    if (leave == LeaveHome) {
        m_leaveAfterBackup = LeaveNone;
        emit readyToGoHome();
    } else if (leave == LeaveClose) {
        emit readyToClose(); // canClose() answers yes once
    }
}

bool LeaveChecks::confirmGoHome()
{
    if (m_backupStopWait.isActive() || m_asking)
        return false; // already asking, or on the way home or out
    m_pages.device.setUserStopped(false);
    switch (m_screen.shown()) {
    case Shown::Device:
        if (m_pages.device.homeQuestion() == DeviceSession::LeaveQuestion::None)
            return true;
        askStopScan();
        return false;
    case Shown::ICloud:
        if (!m_pages.iCloud() || m_pages.iCloud()->homeQuestion() == ICloudSession::LeaveQuestion::None)
            return true;
        askStopDownload();
        return false;
    case Shown::Repair: return askStopRepair();
    case Shown::BackupRestore: return !m_pages.backup() || m_pages.backup()->confirmGoHome();
    case Shown::ITunes:
    case Shown::Other: break;
    }
    return true;
}

void LeaveChecks::askStopScan()
{
    // The standard scan backs the device up.
    DevicePage& page = m_pages.device;
    page.pauseScanProgress(true);
    if (page.device())
        page.device()->backupPause(true);
    const QString text = screenTr("Would you like to go to the main interface? The process of analyzing will be stopped.");
    ask(m_screen.closeParent(), text, [this, &page](bool yes) {
        if (yes) {
            page.setUserStopped(true);
            if (page.device())
                page.device()->backupStop();
        } else {
            page.pauseScanProgress(false);
        }
        if (page.device())
            page.device()->backupPause(false);
        if (!yes)
            return;
        if (page.isDeviceBackup() && page.device() && page.device()->isBackuping()) {
            // Home comes once the backup has ended (or after a bound); the
            // window keeps working meanwhile.
            waitForBackupStop(LeaveHome);
            return;
        }
        emit readyToGoHome();
    });
}

void LeaveChecks::askStopDownload()
{
    ICloudPage& page = *m_pages.iCloud(); // shown, so made
    page.pauseWork(true);
    const QString text = screenTr("Would you like to go to the main interface? The process of downloading will be stopped.");
    ask(m_screen.homeParent(), text, [this, &page](bool yes) {
        if (!yes) {
            page.pauseWork(false);
            return;
        }
        page.stopForHome();
        emit readyToGoHome();
    });
}

bool LeaveChecks::askStopRepair()
{
    RepairPage* repair = m_pages.repair();
    if (!repair)
        return true;
    QString text;
    switch (repair->homeQuestion()) {
    case RepairSteps::LeaveQuestion::StopsFixing:
        text = screenTr("Would you like to go to the main interface? The process of fixing will be stopped.");
        break;
    case RepairSteps::LeaveQuestion::MayBrick: text = mayBrickText(); break;
    default: return true;
    }
    const int asked = repair->fixStep();
    ask(m_screen.homeParent(), text, [this, repair, asked](bool yes) {
        // The run moved on while the question was open (the restore may
        // have started): the answer was given to another question; stay.
        if (!yes || repair->fixStep() != asked)
            return;
        // Stops the download or unpacking and ends the restore program;
        // their ends arrive later and show nothing.
        repair->stopForHome();
        emit readyToGoHome();
    });
    return false;
}

void LeaveChecks::ask(QWidget* parent, const QString& text, std::function<void(bool)> answered)
{
    m_asking = true;
    QPointer<LeaveChecks> self(this);
    JxMessageBox::ask(parent, JxMessageBox::iconQuestion, JxProductInfo::instance()->productName(), text,
        JxMessageBox::Yes | JxMessageBox::No, JxMessageBox::Yes, JxMessageBox::Cancel, this,
        [self, answered](int answer) {
            if (!self)
                return;
            self->m_asking = false;
            answered(answer == JxMessageBox::Yes);
        });
}
