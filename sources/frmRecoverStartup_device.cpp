// Hand-overs of the device page: the names the main window, the backup page
// and the tests reach stay on the screen; DevicePage shows the device and its
// DeviceSession holds the state.

#include "frmRecoverStartup.h"

#include "pages/DevicePage.h"
#include "RepairPage.h"

// Forwards calls on the screen to the object that does the work, keeping no state here. Device
// calls go straight to m_pDevicePage without a null check, so that page has to exist first. Busy
// steps are translated into the session's own enum on the way, for setting and asking alike.
// Repair calls go through repair(), which builds the repair page if there is none yet.
void frmRecoverStartup::connectDeviceSignals() { m_pDevicePage->connectDeviceSignals(); }
void frmRecoverStartup::dispatchDeviceStatus(int status) { m_pDevicePage->dispatchDeviceStatus(status); }
void frmRecoverStartup::updateTrustTexts() { m_pDevicePage->updateTrustTexts(); }
QString frmRecoverStartup::wantedDeviceIdFromArguments(const QStringList& arguments)
{
    return DevicePage::wantedDeviceIdFromArguments(arguments);
}
QString frmRecoverStartup::wantedDeviceId() const { return m_pDevicePage->wantedDeviceId(); }
bool frmRecoverStartup::isDeviceAwaited() const { return m_pDevicePage->isDeviceAwaited(); }

namespace {
DeviceSession::Busy sessionStep(frmRecoverStartup::BusyStep step)
{
    switch (step) {
    case frmRecoverStartup::BusyStep::WaitingDFU: return DeviceSession::Busy::WaitingDFU;
    case frmRecoverStartup::BusyStep::Injecting: return DeviceSession::Busy::Injecting;
    case frmRecoverStartup::BusyStep::DeviceBackup: return DeviceSession::Busy::DeviceBackup;
    case frmRecoverStartup::BusyStep::PluginDownload: return DeviceSession::Busy::PluginDownload;
    // Leaves the switch for the shared return below. A new BusyStep without its own case would
    // also end there and count as Rebooting.
    case frmRecoverStartup::BusyStep::Rebooting: break;
    }
    return DeviceSession::Busy::Rebooting;
}
} // namespace

bool frmRecoverStartup::isBusyWith(BusyStep step) const { return m_pDevicePage->session().isBusy(sessionStep(step)); }
void frmRecoverStartup::setBusyWith(BusyStep step, bool busy) { m_pDevicePage->session().setBusy(sessionStep(step), busy); }

int frmRecoverStartup::pendingDeviceStatus() const { return m_pDevicePage->pendingDeviceStatus(); }
ScanningModeGuide* frmRecoverStartup::scanningModeGuide() const { return m_pDevicePage->scanningModeGuide(); }
// If the screen left the repair job before the page existed, repair() first sets LeftJob on the
// new page; the step given here then replaces it.
void frmRecoverStartup::setRepairStep(int step) { repair().setFixStep(step); }
void frmRecoverStartup::resetStandardRepairFailures() { repair().resetStandardFailCount(); }
bool frmRecoverStartup::userStopped() const { return m_pDevicePage->userStopped(); }
void frmRecoverStartup::addUnpackFolders(const QStringList& folders) { repair().addUnpackFolders(folders); }
// Tests the member instead of calling repairPage(), which would build the page just to answer.
QStringList frmRecoverStartup::unpackFolders() const
{
    // A repair page never made unpacked nothing.
    return m_pRepairPage ? m_pRepairPage->unpackFolders() : QStringList();
}

void frmRecoverStartup::slMultiDeviceConnectedTip() { m_pDevicePage->slMultiDeviceConnectedTip(); }
