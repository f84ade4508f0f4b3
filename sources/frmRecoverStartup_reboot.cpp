// Restarting a device from the start screen: the Restart buttons of the
// device pages (a device in recovery mode, or a scanning-mode model held in
// a boot mode) and, when the program closes, the reboot of a device still
// held in scanning mode.

#include "frmRecoverStartup.h"

#include "ui_frmRecoverStartup.h"

#include "CDevice.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "dlgExitDFU.h"

#include <QAbstractButton>
#include <QStackedWidget>

namespace {
const char* const kTag = "Startup";
}

bool frmRecoverStartup::requestRestart()
{
    if (!m_pDevice || !m_pDevice->currentDevice()) {
        // The page can outlive its device for a moment (the status change is
        // on its way); the user still learns why nothing happens.
        JxMessageBox::warning(m_pParentWindow ? m_pParentWindow : window(), JxProductInfo::instance()->productName(),
                              tr("No device is connected. Please connect your device and try again."),
                              JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, false);
        return false;
    }
    if (m_bRestartRequested)
        return false;  // one request at a time; its answer is on the way
    m_bRestartRequested = true;
    ui->btnRestart->setEnabled(false);
    ui->btnFromiPhoneDFUPromptReboot->setEnabled(false);
    Log(kTag, 1, "Restart of the device asked for");
    // The device's next status shows a successful restart; only a refusal
    // needs an answer here (onRestartAnswer).
    m_pDevice->slReboot(nullptr);
    return true;
}

void frmRecoverStartup::slReboot()
{
    if (!requestRestart())
        return;
    ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(ui->pageFromiPhoneDFUPromptRebooting);
}

void frmRecoverStartup::onRestartDevice()
{
    requestRestart();
}

void frmRecoverStartup::onRestartAnswer(int result)
{
    // Answers to other reboot requests (the exit dialog's) are theirs.
    if (!m_bRestartRequested)
        return;
    m_bRestartRequested = false;
    ui->btnRestart->setEnabled(true);
    ui->btnFromiPhoneDFUPromptReboot->setEnabled(true);
    Log(kTag, 1, "Restart of the device answered %d", result);
    if (result == 0)
        return;
    // The device stays where it was: the prompt offers Restart again.
    if (ui->stackedFromiPhoneDFUPrompt->currentWidget() == ui->pageFromiPhoneDFUPromptRebooting)
        ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(ui->pageFromiPhoneDFUPromptReboot);
    JxMessageBox::warning(m_pParentWindow ? m_pParentWindow : window(), JxProductInfo::instance()->productName(),
                          tr("Your device could not be restarted.\nPlease try to:\nHold Home and Power button at the "
                             "same time till the Apple logo appears."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, false);
}

void frmRecoverStartup::runExitScanningMode(_device_st* device)
{
    Log(kTag, 1, "Leaving scanning mode at exit");
    // Status changes of the reboot are held back as during the pop-up's exit.
    onRebooting(true);
    dlgExitDFU wait(m_pParentWindow);
    wait.setDevice(device);
    wait.exec();
    onRebooting(false);
}
