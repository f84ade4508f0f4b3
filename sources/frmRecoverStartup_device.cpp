// Hand-overs of the device page: the names the main window, the backup page
// and the tests reach stay on the screen; DevicePage does the work.

#include "frmRecoverStartup.h"

#include "pages/DevicePage.h"
#include "RepairPage.h"

void frmRecoverStartup::connectDeviceSignals() { m_pDevicePage->connectDeviceSignals(); }
void frmRecoverStartup::dispatchDeviceStatus(int status) { m_pDevicePage->dispatchDeviceStatus(status); }
void frmRecoverStartup::updateTrustTexts() { m_pDevicePage->updateTrustTexts(); }
QString frmRecoverStartup::wantedDeviceIdFromArguments(const QStringList& arguments)
{
    return DevicePage::wantedDeviceIdFromArguments(arguments);
}
QString frmRecoverStartup::wantedDeviceId() const { return m_pDevicePage->wantedDeviceId(); }
bool frmRecoverStartup::isDeviceAwaited() const { return m_pDevicePage->isDeviceAwaited(); }

bool frmRecoverStartup::isBusyWith(BusyStep step) const
{
    switch (step) {
    case BusyStep::WaitingDFU: return m_pDevicePage->isWaitingDFU();
    case BusyStep::Injecting: return m_pDevicePage->isInjecting();
    case BusyStep::DeviceBackup: return m_pDevicePage->isDeviceBackup();
    case BusyStep::PluginDownload: return m_pDevicePage->isPluginDownloading();
    case BusyStep::Rebooting: return m_pDevicePage->isRebooting();
    }
    return false;
}

void frmRecoverStartup::setBusyWith(BusyStep step, bool busy)
{
    switch (step) {
    case BusyStep::WaitingDFU: m_pDevicePage->setWaitingDFU(busy); break;
    case BusyStep::Injecting: m_pDevicePage->setInjecting(busy); break;
    case BusyStep::DeviceBackup: m_pDevicePage->setDeviceBackup(busy); break;
    case BusyStep::PluginDownload: m_pDevicePage->setPluginDownloading(busy); break;
    case BusyStep::Rebooting: m_pDevicePage->setRebooting(busy); break;
    }
}

int frmRecoverStartup::pendingDeviceStatus() const { return m_pDevicePage->pendingDeviceStatus(); }
ScanningModeGuide* frmRecoverStartup::scanningModeGuide() const { return m_pDevicePage->scanningModeGuide(); }
int frmRecoverStartup::repairStep() const { return m_pRepairPage->fixStep(); }
void frmRecoverStartup::setRepairStep(int step) { m_pRepairPage->setFixStep(step); }
void frmRecoverStartup::resetStandardRepairFailures() { m_pRepairPage->resetStandardFailCount(); }
bool frmRecoverStartup::userStopped() const { return m_pDevicePage->userStopped(); }
void frmRecoverStartup::addUnpackFolders(const QStringList& folders) { m_pRepairPage->addUnpackFolders(folders); }
QStringList frmRecoverStartup::unpackFolders() const { return m_pRepairPage->unpackFolders(); }

void frmRecoverStartup::slMultiDeviceConnectedTip() { m_pDevicePage->slMultiDeviceConnectedTip(); }
