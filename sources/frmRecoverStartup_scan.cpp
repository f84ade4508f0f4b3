// Hand-overs of the standard scan through a device backup; DeviceScan runs
// it for the device page.

#include "frmRecoverStartup.h"

#include "pages/DeviceScan.h"

#include <QTimerEvent>

int frmRecoverStartup::scanProgressValue(double base, int percent)
{
    return DeviceScan::scanProgressValue(base, percent);
}
double frmRecoverStartup::simulatedProgressBase(int ticks) { return DeviceScan::simulatedProgressBase(ticks); }
QString frmRecoverStartup::noSpaceText(const QString& place) { return DeviceScan::noSpaceText(place); }
void frmRecoverStartup::setScanProgress(int percent) { m_pDeviceScan->setScanProgress(percent); }
void frmRecoverStartup::askTryAnotherMode() { m_pDeviceScan->askTryAnotherMode(); }
void frmRecoverStartup::showFailureBox(const QString& text) { m_pDeviceScan->showFailureBox(text); }
int frmRecoverStartup::backupFailureCount() const { return m_pDeviceScan->backupFailureCount(); }
QString frmRecoverStartup::scanPromptRichText() const { return m_pDeviceScan->scanPromptRichText(); }

void frmRecoverStartup::slBackupStart() { m_pDeviceScan->slBackupStart(); }
void frmRecoverStartup::slBackupStop() { m_pDeviceScan->slBackupStop(); }
void frmRecoverStartup::slBackupTestDone() { m_pDeviceScan->slBackupTestDone(); }
void frmRecoverStartup::slBackupOK() { m_pDeviceScan->slBackupOK(); }
void frmRecoverStartup::slBackupNoLockDown() { m_pDeviceScan->slBackupNoLockDown(); }
void frmRecoverStartup::slBackupNoKey() { m_pDeviceScan->slBackupNoKey(); }
void frmRecoverStartup::slBackupKeyError() { m_pDeviceScan->slBackupKeyError(); }
void frmRecoverStartup::slBackupNoExe() { m_pDeviceScan->slBackupNoExe(); }
void frmRecoverStartup::slBackupFail() { m_pDeviceScan->slBackupFail(); }
void frmRecoverStartup::slBackupUserCancel() { m_pDeviceScan->slBackupUserCancel(); }
void frmRecoverStartup::slBackupDeviceDrop() { m_pDeviceScan->slBackupDeviceDrop(); }
void frmRecoverStartup::slBackupLocked() { m_pDeviceScan->slBackupLocked(); }
void frmRecoverStartup::slBackupNoSpace() { m_pDeviceScan->slBackupNoSpace(); }
void frmRecoverStartup::slBackupProgress(int percent) { m_pDeviceScan->slBackupProgress(percent); }
void frmRecoverStartup::startiPhone() { m_pDeviceScan->startiPhone(); }
void frmRecoverStartup::startiPhoneDependScanMod() { m_pDeviceScan->startiPhoneDependScanMod(); }
void frmRecoverStartup::onBackToNormalMode() { m_pDeviceScan->onBackToNormalMode(); }

void frmRecoverStartup::timerEvent(QTimerEvent* event)
{
    if (!m_pDeviceScan || !m_pDeviceScan->onTimer(event->timerId()))
        QFrame::timerEvent(event);
}
