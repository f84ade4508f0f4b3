// Hand-overs of the scanning-mode hooks (the device page) and of the repair
// pages (RepairPage).

#include "frmRecoverStartup.h"

#include "DeviceIpswUrlHelper.h"
#include "RepairPage.h"
#include "pages/DevicePage.h"

void frmRecoverStartup::slInjectResult(int result) { m_pDevicePage->slInjectResult(result); }
void frmRecoverStartup::tryDFUStart() { m_pDevicePage->tryDFUStart(); }
void frmRecoverStartup::slDownload() { m_pDevicePage->slDownload(); }
void frmRecoverStartup::onDeviceOffInFix() { m_pRepairPage->onDeviceOffInFix(); }
void frmRecoverStartup::onDeviceOnNormalInFix() { m_pRepairPage->onDeviceOnNormalInFix(); }
void frmRecoverStartup::onDeviceOnDFUInFix() { m_pRepairPage->onDeviceOnDFUInFix(); }
void frmRecoverStartup::onDeviceOnRecoveryInFix() { m_pRepairPage->onDeviceOnRecoveryInFix(); }
void frmRecoverStartup::onDeviceOnRamdiskInFix() { m_pRepairPage->onDeviceOnRamdiskInFix(); }
void frmRecoverStartup::onDeviceOnOtherInFix() { m_pRepairPage->onDeviceOnOtherInFix(); }

void frmRecoverStartup::setupFixConnections() { m_pRepairPage->setupFixConnections(); }
void frmRecoverStartup::onFixStart() { m_pRepairPage->onFixStart(); }
void frmRecoverStartup::hideFixTip() { m_pRepairPage->hideFixTip(); }
void frmRecoverStartup::onBtnCancelClicked() { m_pRepairPage->onBtnCancelClicked(); }
void frmRecoverStartup::stopRepairForHome() { m_pRepairPage->stopForHome(); }
QProcess* frmRecoverStartup::restoreProcess() const { return m_pRepairPage->restoreProcess(); }
DeviceIpswUrlHelper* frmRecoverStartup::firmwareCatalogue() const
{
    return m_pRepairPage ? m_pRepairPage->catalogue() : nullptr;
}

void frmRecoverStartup::onBtnFixiOSClicked()
{
    m_pRepairPage->resetStandardFailCount();
    hideTabHolders();
    enterRepair();
}

void frmRecoverStartup::onBrBackup() { hideTabHolders(); }
void frmRecoverStartup::onBrRestore() { hideTabHolders(); }
