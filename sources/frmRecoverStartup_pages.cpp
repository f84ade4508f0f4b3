// The pages of the start screen a user does not see at first: each is made,
// view and page class together, the first time it is shown or asked for,
// and takes the skin and language in force then.

#include "frmRecoverStartup.h"

#include "ui_frmRecoverStartup.h"

#include "DeviceHost.h"
#include "FrmBackupRestore.h"
#include "ICloudHost.h"
#include "ICloudPage.h"
#include "ICloudPageView.h"
#include "RepairPage.h"
#include "RepairView.h"
#include "pages/DevicePage.h"
#include "pages/LeaveChecks.h"

#include <QStackedWidget>

namespace {
// A view made as the form makes its pages: built on its own, named, then
// put into the stack (before `next`, where the form held it), which styles
// it once with its name known.
template <class View>
View* makeStackPage(QStackedWidget& stack, const char* name, QWidget* next)
{
    auto* view = new View();
    view->setObjectName(QLatin1String(name));
    stack.insertWidget(stack.indexOf(next), view);
    return view;
}
} // namespace

ICloudPage& frmRecoverStartup::iCloud()
{
    if (m_pICloudPage)
        return *m_pICloudPage;
    m_pICloudView = makeStackPage<ICloudPageView>(*ui->stackedWidget, "pageFromiCloud", ui->pageFromMoreTools);
    m_pICloudPage = new ICloudPage(*m_pICloudView, std::make_unique<ICloudHost>(*this), this);
    connect(m_pICloudPage, &ICloudPage::wantsDevicePage, this,
            [this] { ui->stackedWidget->setCurrentWidget(ui->pageFromiPhone); });
    m_pICloudPage->initiCloudPages();
    updateLinkTexts();
    return *m_pICloudPage;
}

RepairPage& frmRecoverStartup::repair()
{
    if (m_pRepairPage)
        return *m_pRepairPage;
    m_pRepairView = makeStackPage<RepairView>(*ui->stackedWidget, "pageFixiOStoNormal", ui->pageFromBackupRestore);
    m_pRepairPage = new RepairPage(*m_pRepairView, *this, this);
    connect(m_pDevicePage, &DevicePage::deviceStatusSeen, m_pRepairPage, &RepairPage::onDeviceChange);
    retranslateFixTexts();
    m_pRepairPage->setupFixConnections();
    if (m_bRepairLeft)
        m_pRepairPage->setFixStep(RepairSteps::LeftJob);
    return *m_pRepairPage;
}

FrmBackupRestore& frmRecoverStartup::backup()
{
    if (m_pBackupPage)
        return *m_pBackupPage;
    // Made as the form made it: on its own, named, then placed in its holder.
    m_pBackupPage = new FrmBackupRestore();
    m_pBackupPage->setObjectName(QStringLiteral("frmBackupRestore"));
    ui->horizontalLayout_128->addWidget(m_pBackupPage);
    connect(m_pBackupPage, &FrmBackupRestore::btnHomeClicked, this, &frmRecoverStartup::onBrHome);
    connect(m_pBackupPage, &FrmBackupRestore::btnBackupClicked, this, &frmRecoverStartup::onBrBackup);
    connect(m_pBackupPage, &FrmBackupRestore::btnRestoreClicked, this, &frmRecoverStartup::onBrRestore);
    connect(m_pBackupPage, &FrmBackupRestore::backupView, this, &frmRecoverStartup::showBRBackup);
    m_pLeaveChecks->watchBackupPage(*m_pBackupPage);
    m_pBackupPage->setDevice(m_pDevicePage->device());
    if (m_pParentWindow)
        m_pBackupPage->setParentWindow(m_pParentWindow);
    // The firmware catalogue names a device in DFU mode; the repair page
    // holds it, and is made here if it was not yet.
    m_pBackupPage->setDeviceIpswUrlHelper(repair().catalogue());
    return *m_pBackupPage;
}

void frmRecoverStartup::leaveRepairJob()
{
    if (m_pRepairPage)
        m_pRepairPage->setFixStep(RepairSteps::LeftJob);
    else
        m_bRepairLeft = true;
}

RepairPage* frmRecoverStartup::repairPage() const { return &const_cast<frmRecoverStartup*>(this)->repair(); }
ICloudPage* frmRecoverStartup::iCloudPage() const { return &const_cast<frmRecoverStartup*>(this)->iCloud(); }
FrmBackupRestore* frmRecoverStartup::backupPage() const { return &const_cast<frmRecoverStartup*>(this)->backup(); }
