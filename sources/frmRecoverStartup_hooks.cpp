// Hand-overs of the scanning-mode hooks (the device page) and of the repair
// pages (RepairPage).

#include "frmRecoverStartup.h"

#include "DeviceIpswUrlHelper.h"
#include "RepairPage.h"
#include "pages/DevicePage.h"
#include "FrmBackupRestore.h"
#include "RepairView.h"
#include "UICommonUtils.h"
#include "ui_frmRecoverStartup.h"

#include <QAbstractButton>


void frmRecoverStartup::setupFixConnections()
{
    // The "More tools" page: its product list and its tiles. (The backup
    // and repair pages are wired when they are made.)
    fillMoreTools();
}

CDevice* frmRecoverStartup::repairDevice() const { return m_pDevicePage->device(); }
bool frmRecoverStartup::repairUserStopped() const { return m_pDevicePage->userStopped(); }
void frmRecoverStartup::setRepairUserStopped(bool stopped) { m_pDevicePage->setUserStopped(stopped); }

void frmRecoverStartup::showRepairJob()
{
    // The iTunes-too-old notice stays in front until it is dealt with.
    if (!showiTunesLowNotice()) {
        repair();
        ui->stackedWidget->setCurrentWidget(m_pRepairView);
    }
}

void frmRecoverStartup::leaveRepairToDevicePage()
{
    ui->stackedWidget->setCurrentWidget(ui->pageFromMoreTools);
    if (isAltBrandLayout())
        ui->frmTopHolder->show();
    else
        ui->frmLeftHolder->show();
    showDevicePage();
}
void frmRecoverStartup::onFixStart() { repair().onFixStart(); }
void frmRecoverStartup::hideFixTip()
{
    // A repair page never made shows no tip.
    if (m_pRepairPage)
        m_pRepairPage->hideFixTip();
}
DeviceIpswUrlHelper* frmRecoverStartup::firmwareCatalogue() const { return repairPage()->catalogue(); }

void frmRecoverStartup::onBtnFixiOSClicked()
{
    repair().resetStandardFailCount();
    hideTabHolders();
    enterRepair();
}

void frmRecoverStartup::onBrBackup() { hideTabHolders(); }
void frmRecoverStartup::onBrRestore() { hideTabHolders(); }
