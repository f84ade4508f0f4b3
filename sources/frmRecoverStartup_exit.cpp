// The start screen's answers to "may the program close?" and "may the start
// panel come back?": ask before running work is abandoned, stop it on
// consent. Only Yes counts as consent.

#include "frmRecoverStartup.h"

#include "ui_frmRecoverStartup.h"

#include "CDevice.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"

#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QTimer>

namespace {
int ask(QWidget* parent, const QString& text)
{
    return JxMessageBox::question(parent, JxProductInfo::instance()->productName(), text,
                                  JxMessageBox::Yes | JxMessageBox::No, JxMessageBox::Yes, JxMessageBox::Cancel,
                                  false);
}

// The animations of a page (progress and analysing pictures).
void pauseMovies(QWidget* page, bool paused)
{
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (QMovie* movie = label->movie())
            movie->setPaused(paused);
    }
}
} // namespace

bool frmRecoverStartup::canClose()
{
    // The second close after a device backup was stopped for it: the user
    // has already said yes.
    if (m_leaveAfterBackup == LeaveClose && !m_backupStopWait.isActive()) {
        m_leaveAfterBackup = LeaveNone;
        return true;
    }
    if (m_backupStopWait.isActive())
        return false;  // still waiting for the backup to stop
    bool askUser = m_bDeviceBackup || m_bRetrievingList || m_bCloudDownloading;
    const bool pauseCloud = m_bCloudDownloading && isiCloudWorkerRunning();
    QString text = tr("Are you sure to exit? This will terminate the current task.");

    if (m_bCloudListLoaded && isTopPage(ui->pageFromiCloud)
        && ui->stackedFromiCloud->currentWidget() == ui->pageFromiCloudBackupInfo) {
        text = tr("Are you sure to exit?");
        askUser = true;
    }
    if (isTopPage(ui->pageFixiOStoNormal)) {
        askUser = true;
        switch (m_nFixStep) {
        case -1: case 2: case 3: case 4: case 5: case 6: case 7: case 12: case 13: case 14:
            text = tr("Are you sure to exit?");
            break;
        case 0:
            if (m_pDevice && m_pDevice->currentDevice())
                text = tr("Are you sure to exit?");
            else
                askUser = false;
            break;
        case 1:
            askUser = false;
            break;
        case 8:
            text = tr("Are you sure you cancel the download process?");
            break;
        case 10: case 11:
            text = tr("Exit process will likely lead to brick your device, you confirm the exit?");
            break;
        default:
            break;
        }
    }
    if (isTopPage(ui->pageFromBackupRestore))
        askUser = ui->frmBackupRestore->needConfirmExit(text);

    if (pauseCloud) {
        if (m_pIcloudDownloadMovie)
            m_pIcloudDownloadMovie->stop();
        pauseiCloudWork(true);
    }
    if (askUser && ask(m_pParentWindow, text) != JxMessageBox::Yes) {
        if (pauseCloud) {
            if (m_pIcloudDownloadMovie)
                m_pIcloudDownloadMovie->start();
            pauseiCloudWork(false);
        }
        return false;
    }
    const bool backupRuns = m_bDeviceBackup && m_pDevice && m_pDevice->isBackuping();
    if (m_bDeviceBackup && m_pDevice)
        m_pDevice->backupStop();
    // Only the current device: one held in a scanning or boot mode is
    // brought back to normal before the program ends.
    if (m_pDevice && m_pDevice->currentDevice() && m_pDevice->device2Boot(m_pDevice->currentDevice()))
        runExitScanningMode(m_pDevice->currentDevice());
    if (backupRuns) {
        // The window stays (and keeps working) until the backup has ended;
        // sgReadyToClose asks for the close again.
        waitForBackupStop(LeaveClose);
        return false;
    }
    return true;
}

void frmRecoverStartup::waitForBackupStop(int leave)
{
    m_leaveAfterBackup = leave;
    m_backupStopClock.start();
    if (!m_backupStopWait.isActive()) {
        m_backupStopWait.setInterval(kBackupStopPollMs);
        m_backupStopWait.start();
    }
}

void frmRecoverStartup::onBackupStopWaitTick()
{
    const bool running = m_bDeviceBackup && m_pDevice && m_pDevice->isBackuping();
    const bool late = m_backupStopClock.elapsed() >= kBackupStopBoundMs;
    if (running && !late)
        return;  // the device layer ends a stopped backup within its own grace
    m_backupStopWait.stop();
    if (running)
        Log("Startup", 2, "the device backup did not stop within %d ms; leaving anyway", kBackupStopBoundMs);
    const int leave = m_leaveAfterBackup;
    if (leave == LeaveHome) {
        m_leaveAfterBackup = LeaveNone;
        emit sgReadyToGoHome();
    } else if (leave == LeaveClose) {
        emit sgReadyToClose();  // canClose() answers yes once
    }
}

bool frmRecoverStartup::confirmGoHome()
{
    if (m_backupStopWait.isActive())
        return false;  // already on the way home or out
    m_bUserStopped = false;

    // The standard scan backs the device up.
    if (isTopPage(ui->pageFromiPhone) && ui->stackedFromiPhone->currentWidget() == ui->pageFromiPhoneStartUseBackup
        && ui->stackedScaniPhoneUseBackup->currentWidget() == ui->pageScaniPhoneUseBackupProgress) {
        bool result = true;
        pauseMovies(ui->pageScaniPhoneUseBackupProgress, true);
        if (m_pDevice)
            m_pDevice->backupPause(true);
        if (ask(m_pParentWindow, tr("Would you like to go to the main interface? The process of analyzing will be "
                                    "stopped."))
            == JxMessageBox::Yes) {
            m_bUserStopped = true;
            if (m_pDevice)
                m_pDevice->backupStop();
        } else {
            result = false;
            pauseMovies(ui->pageScaniPhoneUseBackupProgress, false);
        }
        if (m_pDevice)
            m_pDevice->backupPause(false);
        if (m_bUserStopped && m_bDeviceBackup && m_pDevice && m_pDevice->isBackuping()) {
            // Home comes with sgReadyToGoHome once the backup has ended (or
            // after a bound); the window keeps working meanwhile.
            waitForBackupStop(LeaveHome);
            return false;
        }
        return result;
    }

    // The iCloud download.
    if (isTopPage(ui->pageFromiCloud) && ui->stackedFromiCloud->currentWidget() == ui->pageFromiCloudDownload) {
        if (!isiCloudWorkerRunning())
            return true;
        pauseiCloudWork(true);
        if (m_pIcloudDownloadMovie)
            m_pIcloudDownloadMovie->stop();
        if (ask(window(), tr("Would you like to go to the main interface? The process of downloading will be "
                             "stopped."))
            == JxMessageBox::Yes) {
            stopiCloudWork();
            ui->btnDownloadiCloudStop->setEnabled(false);
            ui->lblDownloadiCloudStateInfo->setText(tr("Stopping, please wait..."));
            return true;
        }
        pauseiCloudWork(false);
        if (m_pIcloudDownloadMovie)
            m_pIcloudDownloadMovie->start();
        return false;
    }

    // A repair that runs.
    if (isTopPage(ui->pageFixiOStoNormal) && ui->stackedWidget_2->currentWidget() == ui->pageFixing) {
        QString text;
        if (m_nFixStep == 8 || m_nFixStep == 10)
            text = tr("Would you like to go to the main interface? The process of fixing will be stopped.");
        else if (m_nFixStep == 11)
            text = tr("Exit process will likely lead to brick your device, you confirm the exit?");
        if (text.trimmed().isEmpty())
            return true;
        if (ask(window(), text) != JxMessageBox::Yes)
            return false;
        m_bUserStopped = true;
        stopRepairForHome();
        if (m_pRestoreProcess)
            m_pRestoreProcess->close();
        return true;
    }

    if (isTopPage(ui->pageFromBackupRestore))
        return ui->frmBackupRestore->confirmGoHome();
    return true;
}
