// Hand-overs of the scanning-mode hooks (the device page) and of the repair
// pages (RepairPage).

#include "frmRecoverStartup.h"

#include "DeviceIpswUrlHelper.h"
#include "RepairPage.h"
#include "pages/DevicePage.h"
#include "FrmBackupRestore.h"
#include "UICommonUtils.h"
#include "ui_frmRecoverStartup.h"

#include <QAbstractButton>


void frmRecoverStartup::setupFixConnections()
{
    // The embedded backup page's signals (the device page's entries to the
    // repair job are wired with the device page).
    connect(ui->frmBackupRestore, &FrmBackupRestore::btnHomeClicked, this, &frmRecoverStartup::onBrHome);
    connect(ui->frmBackupRestore, &FrmBackupRestore::btnBackupClicked, this, &frmRecoverStartup::onBrBackup);
    connect(ui->frmBackupRestore, &FrmBackupRestore::btnRestoreClicked, this, &frmRecoverStartup::onBrRestore);
    connect(ui->frmBackupRestore, &FrmBackupRestore::backupView, this, &frmRecoverStartup::showBRBackup);
    ui->frmBackupRestore->setDevice(m_pDevicePage->device());
    m_pRepairPage->setupFixConnections();
    // The catalogue is shared with the backup page.
    ui->frmBackupRestore->setDeviceIpswUrlHelper(m_pRepairPage->catalogue());
    // The "More tools" page: its product list and its tiles.
    fillMoreTools();
}

CDevice* frmRecoverStartup::repairDevice() const { return m_pDevicePage->device(); }
bool frmRecoverStartup::repairUserStopped() const { return m_pDevicePage->userStopped(); }
void frmRecoverStartup::setRepairUserStopped(bool stopped) { m_pDevicePage->setUserStopped(stopped); }

void frmRecoverStartup::showRepairJob()
{
    // The iTunes-too-old notice stays in front until it is dealt with.
    if (!showiTunesLowNotice())
        ui->stackedWidget->setCurrentWidget(ui->pageFixiOStoNormal);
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
void frmRecoverStartup::onFixStart() { m_pRepairPage->onFixStart(); }
void frmRecoverStartup::hideFixTip() { m_pRepairPage->hideFixTip(); }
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
