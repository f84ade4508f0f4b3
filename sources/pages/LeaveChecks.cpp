// Exit and go-home checks of the start screen; see LeaveChecks.h.

#include "LeaveChecks.h"

#include "DevicePage.h"
#include "FrmBackupRestore.h"
#include "ICloudPage.h"
#include "ICloudPageForm.h"
#include "frmRecoverStartup.h"

#include "ui_frmRecoverStartup.h"
#include "RepairForm.h"
#include "PageTr.h"
#include "ui_DevicePage.h"

#include "CDevice.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"

#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace {

// The animations of a page (progress and analysing pictures).
void pauseMovies(QWidget* page, bool paused)
{
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (QMovie* movie = label->movie())
            movie->setPaused(paused);
    }
}
} // namespace

LeaveChecks::LeaveChecks(Ui::frmRecoverStartup* form, frmRecoverStartup& screen, DevicePage& device, ICloudPage& iCloud)
    : QObject(&screen)
    , ui(form)
    , m_screen(screen)
    , m_device(device)
    , m_iCloud(iCloud)
{
    connect(&m_backupStopWait, &ClockTimer::timeout, this, &LeaveChecks::onBackupStopWaitTick);
    connect(ui->frmBackupRestore, &FrmBackupRestore::readyToGoHome, &m_screen, &frmRecoverStartup::sgReadyToGoHome);
}

bool LeaveChecks::isTopPage(QWidget* page) const
{
    return ui->stackedWidget->currentWidget() == page;
}

bool LeaveChecks::canClose()
{
    // The second close after a device backup was stopped for it: the user
    // has already said yes.
    if (m_leaveAfterBackup == LeaveClose && !m_backupStopWait.isActive()) {
        m_leaveAfterBackup = LeaveNone;
        return true;
    }
    if (m_backupStopWait.isActive() || m_exitingScanningMode || m_asking)
        return false; // still asking, or waiting for the backup to stop or the device to leave scanning mode
    bool askUser = m_device.isDeviceBackup() || m_iCloud.isRetrievingList() || m_iCloud.isDownloading();
    const bool pauseCloud = m_iCloud.isDownloading() && m_iCloud.isWorkerRunning();
    QString text = frmRecoverStartup::tr("Are you sure to exit? This will terminate the current task.");

    if (m_iCloud.isListLoaded() && isTopPage(ui->pageFromiCloud)
        && m_iCloud.form()->stackedFromiCloud->currentWidget() == m_iCloud.form()->pageFromiCloudBackupInfo) {
        text = frmRecoverStartup::tr("Are you sure to exit?");
        askUser = true;
    }
    if (isTopPage(ui->pageFixiOStoNormal)) {
        askUser = true;
        switch (m_screen.repairStep()) {
        case -1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 12:
        case 13:
        case 14: text = frmRecoverStartup::tr("Are you sure to exit?"); break;
        case 0:
            if (m_device.device() && m_device.device()->currentDevice())
                text = frmRecoverStartup::tr("Are you sure to exit?");
            else
                askUser = false;
            break;
        case 1: askUser = false; break;
        case 8: text = frmRecoverStartup::tr("Are you sure you cancel the download process?"); break;
        case 10:
        case 11:
            text = frmRecoverStartup::tr("Exit process will likely lead to brick your device, you confirm the exit?");
            break;
        default: break;
        }
    }
    if (isTopPage(ui->pageFromBackupRestore))
        askUser = ui->frmBackupRestore->needConfirmExit(text);

    if (pauseCloud) {
        if (m_screen.icloudDownloadMovie())
            m_screen.icloudDownloadMovie()->stop();
        m_iCloud.pauseWork(true);
    }
    if (!askUser)
        return closeWithConsent();
    ask(m_screen.parentWindow(), text, [this, pauseCloud](bool yes) {
        if (!yes) {
            if (pauseCloud) {
                if (m_screen.icloudDownloadMovie())
                    m_screen.icloudDownloadMovie()->start();
                m_iCloud.pauseWork(false);
            }
            return;
        }
        // The backup page's own device backup ends here; the close then
        // waits for the device layer to stop it, as for the device page's.
        if (isTopPage(ui->pageFromBackupRestore))
            m_waitForPageBackup = ui->frmBackupRestore->stopForExit();
        if (closeWithConsent()) {
            m_leaveAfterBackup = LeaveClose;
            emit m_screen.sgReadyToClose(); // canClose() answers yes once
        }
    });
    return false;
}

bool LeaveChecks::deviceBackupRuns() const
{
    if (m_waitForPageBackup && ui->frmBackupRestore->deviceBackupEnding())
        return true;
    return m_device.isDeviceBackup() && m_device.device() && m_device.device()->isBackuping();
}

bool LeaveChecks::closeWithConsent()
{
    const bool backupRuns = deviceBackupRuns();
    if (m_device.isDeviceBackup() && m_device.device())
        m_device.device()->backupStop();
    // Only the current device: one held in a scanning or boot mode is
    // brought back to normal before the program ends.
    if (m_device.device() && m_device.device()->currentDevice()
        && m_device.device()->device2Boot(m_device.device()->currentDevice())) {
        // The window stays until the wait dialog has closed; sgReadyToClose
        // then asks for the close again (after the backup, if one runs).
        m_exitingScanningMode = true;
        QPointer<LeaveChecks> self(this);
        m_device.runExitScanningMode(m_device.device()->currentDevice(), [self, backupRuns] {
            if (!self)
                return;
            self->m_exitingScanningMode = false;
            if (backupRuns) {
                self->waitForBackupStop(LeaveClose);
            } else {
                self->m_leaveAfterBackup = LeaveClose;
                emit self->m_screen.sgReadyToClose(); // canClose() answers yes once
            }
        });
        return false;
    }
    if (backupRuns) {
        // The window stays (and keeps working) until the backup has ended;
        // sgReadyToClose asks for the close again.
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
        emit m_screen.sgReadyToGoHome();
    } else if (leave == LeaveClose) {
        emit m_screen.sgReadyToClose(); // canClose() answers yes once
    }
}

bool LeaveChecks::confirmGoHome()
{
    if (m_backupStopWait.isActive() || m_asking)
        return false; // already asking, or on the way home or out
    m_device.setUserStopped(false);

    // The standard scan backs the device up.
    const Ui::DevicePageForm* dev = ui->pageFromiPhone->form();
    if (isTopPage(ui->pageFromiPhone) && dev->stackedFromiPhone->currentWidget() == dev->pageFromiPhoneStartUseBackup
        && dev->stackedScaniPhoneUseBackup->currentWidget() == dev->pageScaniPhoneUseBackupProgress) {
        pauseMovies(dev->pageScaniPhoneUseBackupProgress, true);
        if (m_device.device())
            m_device.device()->backupPause(true);
        ask(m_screen.parentWindow(),
            frmRecoverStartup::tr("Would you like to go to the main interface? The process of analyzing will be "
                                  "stopped."),
            [this, dev](bool yes) {
                if (yes) {
                    m_device.setUserStopped(true);
                    if (m_device.device())
                        m_device.device()->backupStop();
                } else {
                    pauseMovies(dev->pageScaniPhoneUseBackupProgress, false);
                }
                if (m_device.device())
                    m_device.device()->backupPause(false);
                if (!yes)
                    return;
                if (m_device.isDeviceBackup() && m_device.device() && m_device.device()->isBackuping()) {
                    // Home comes once the backup has ended (or after a
                    // bound); the window keeps working meanwhile.
                    waitForBackupStop(LeaveHome);
                    return;
                }
                emit m_screen.sgReadyToGoHome();
            });
        return false;
    }

    // The iCloud download.
    if (isTopPage(ui->pageFromiCloud) && m_iCloud.form()->stackedFromiCloud->currentWidget() == m_iCloud.form()->pageFromiCloudDownload) {
        if (!m_iCloud.isWorkerRunning())
            return true;
        m_iCloud.pauseWork(true);
        if (m_screen.icloudDownloadMovie())
            m_screen.icloudDownloadMovie()->stop();
        ask(m_screen.window(),
            frmRecoverStartup::tr("Would you like to go to the main interface? The process of downloading will be "
                                  "stopped."),
            [this](bool yes) {
                if (yes) {
                    m_iCloud.stopWork();
                    m_iCloud.form()->btnDownloadiCloudStop->setEnabled(false);
                    m_iCloud.form()->lblDownloadiCloudStateInfo->setText(
                        frmRecoverStartup::tr("Stopping, please wait..."));
                    emit m_screen.sgReadyToGoHome();
                    return;
                }
                m_iCloud.pauseWork(false);
                if (m_screen.icloudDownloadMovie())
                    m_screen.icloudDownloadMovie()->start();
            });
        return false;
    }

    // A repair that runs.
    const Ui::RepairPageForm* fix = ui->pageFixiOStoNormal->form();
    if (isTopPage(ui->pageFixiOStoNormal) && fix->stackedWidget_2->currentWidget() == fix->pageFixing) {
        QString text;
        if (m_screen.repairStep() == 8 || m_screen.repairStep() == 10)
            text = frmRecoverStartup::tr(
                "Would you like to go to the main interface? The process of fixing will be stopped.");
        else if (m_screen.repairStep() == 11)
            text = frmRecoverStartup::tr("Exit process will likely lead to brick your device, you confirm the exit?");
        if (text.trimmed().isEmpty())
            return true;
        const int asked = m_screen.repairStep();
        ask(m_screen.window(), text, [this, asked](bool yes) {
            // The run moved on while the question was open (the restore may
            // have started): the answer was given to another question; stay.
            if (!yes || m_screen.repairStep() != asked)
                return;
            // Stops the download or unpacking and ends the restore program;
            // their ends arrive later and show nothing.
            m_screen.stopRepairForHome();
            emit m_screen.sgReadyToGoHome();
        });
        return false;
    }

    if (isTopPage(ui->pageFromBackupRestore))
        return ui->frmBackupRestore->confirmGoHome();
    return true;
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
