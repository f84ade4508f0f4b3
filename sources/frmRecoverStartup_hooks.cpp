// Hand-overs of the hooks the scanning mode and the repair pages fill in;
// they live on the device page.

#include "frmRecoverStartup.h"

#include "pages/DevicePage.h"

void frmRecoverStartup::slInjectResult(int result) { m_pDevicePage->slInjectResult(result); }
void frmRecoverStartup::tryDFUStart() { m_pDevicePage->tryDFUStart(); }
void frmRecoverStartup::slDownload() { m_pDevicePage->slDownload(); }
void frmRecoverStartup::onDeviceOffInFix() { m_pDevicePage->onDeviceOffInFix(); }
void frmRecoverStartup::onDeviceOnNormalInFix() { m_pDevicePage->onDeviceOnNormalInFix(); }
void frmRecoverStartup::onDeviceOnDFUInFix() { m_pDevicePage->onDeviceOnDFUInFix(); }
void frmRecoverStartup::onDeviceOnRecoveryInFix() { m_pDevicePage->onDeviceOnRecoveryInFix(); }
void frmRecoverStartup::onDeviceOnRamdiskInFix() { m_pDevicePage->onDeviceOnRamdiskInFix(); }
void frmRecoverStartup::onDeviceOnOtherInFix() { m_pDevicePage->onDeviceOnOtherInFix(); }
