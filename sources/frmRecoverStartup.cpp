/*
 * Runs the start screen, which holds the device, iTunes, iCloud, backup, repair and More Tools
 * pages in one stacked widget. Clicks on the tabs arrive through the event filter and whole jobs
 * through showJob(); both lead to methods that switch the page and keep the tab marks and the
 * device signals in step with it. Some pages are made only when first needed, so shared code tests
 * their pointers. What the user chose leaves as signals to the shell. On the way out, workers stop
 * first, then the cache cleaner gets its list, then the pages go, and the form goes last.
 */
#include "frmRecoverStartup.h"

#include "ui_FrmStartupTopTorvik.h"
#include "ui_FrmStartupTopVelmor.h"
#include "ui_frmRecoverStartup.h"
#include "Clock.h"
#include "pages/PageTr.h"

#include "CDevice.h"
#include "Framework.h"
#include "UICommonUtils.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "ResourcePaths.h"
#include "UICommonUtils.h"
#include "pages/DevicePage.h"
#include "RepairPage.h"
#include "MoreToolsPage.h"
#include "MoreToolsPageView.h"
#include "pages/DeviceScan.h"
#include "ICloudPage.h"
#include "ICloudHost.h"
#include "DeviceHost.h"
#include "FrmBackupRestore.h"
#include "pages/LeaveChecks.h"
#include "pages/ITunesPage.h"
#include "pages/ITunesPageView.h"
#include "pages/DevicePageView.h"
#include "ICloudPageView.h"
#include "RepairView.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace {
// Used when the product names no iTunes download page.
const char kDefaultiTunesDownload[] = "https://www.apple.com/itunes/download/";
// The cache cleaner's list file in the temporary folder.
const char kCacheList[] = "cmd2.cfg";
} // namespace

frmRecoverStartup::frmRecoverStartup(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::frmRecoverStartup)
{
    ui->setupUi(this);
    // The order matters: tabs() returns the pointers that setupTabBar() sets, and
    // setupLeaveChecks() dereferences the device page that setupDevicePage() creates.
    setupTabBar();
    setupDevicePage();
    setupLeaveChecks();

    for (QFrame* tab : tabs()) {
        tab->setProperty("selected", false);
        // The tabs are plain frames without a clicked signal, so eventFilter() turns their mouse
        // releases into page changes.
        tab->installEventFilter(this);
    }
    setupITunesPage();
    connect(ui->pageFromMoreTools, &MoreToolsPageView::hideRequested, this, &frmRecoverStartup::onBtnHideMainClicked);

    // Device source: the list once, then watching (unless the installed
    // iTunes is too old), the signals and the device page.
    m_pDevicePage->startMonitor();
    retranslateFixTexts();
    // The backup page's signals and the repair pages.
    setupFixConnections();
    m_pDevicePage->awaitWantedDevice();
}

void frmRecoverStartup::setupDevicePage()
{
    // The page and the scan both take the host by reference, and the scan takes the page as well,
    // so they are made in this order and deleted in the reverse one.
    m_pDeviceHost = new DeviceHost(*this);
    m_pDevicePage = new DevicePage(*ui->pageFromiPhone, *m_pDeviceHost, this);
    m_pDeviceScan = new DeviceScan(*ui->pageFromiPhone, *m_pDeviceHost, *m_pDevicePage, m_skin, this);
    m_pDevicePage->setup(m_pDeviceScan);
    // The scanned backup (or the device in scanning mode) goes to the review
    // through the shell.
    connect(m_pDeviceScan, &DeviceScan::handOver, this, [this](const QString& path) {
        // The flag then marks the screen as left until refreshAfterReturn() sets it again.
        emit sgiPhone(path);
        m_bInFront = false;
    });
    // The page's way into repair, its Home (from the iTunes-too-old notice)
    // and the restart after installing a newer iTunes.
    connect(m_pDevicePage, &DevicePage::repairRequested, this, &frmRecoverStartup::onBtnFixiOSClicked);
    connect(m_pDevicePage, &DevicePage::homeRequested, this, &frmRecoverStartup::onBtnHomeClicked);
    connect(m_pDevicePage, &DevicePage::restartProgramRequested, this, &frmRecoverStartup::slRestartSelf);
}

void frmRecoverStartup::setupITunesPage()
{
    m_pITunesPage = new ITunesPage(*ui->pageFromItunes, *this, m_skin, this);
    m_pITunesPage->setup();
    // A chosen backup goes to the review through the shell.
    connect(m_pITunesPage, &ITunesPage::backupChosen, this, [this](unsigned int index) {
        // sgiTunes is overloaded: here it carries an index, while folderChosen below sends a path.
        emit sgiTunes(index);
        m_bInFront = false;
    });
    connect(m_pITunesPage, &ITunesPage::folderChosen, this, [this](const QString& path) {
        emit sgiTunes(path);
        m_bInFront = false;
    });
}

frmRecoverStartup::~frmRecoverStartup()
{
    // The device object outlives the screen: none of its signals may reach
    // a half-destroyed screen.
    m_pDevicePage->disconnectDevice();
    m_pDeviceScan->dropPrompts();
    // Workers are stopped and waited for before anything they use goes.
    m_pDevicePage->releaseWorkers();
    if (m_pRepairPage)
        m_pRepairPage->releaseWorkers();
    if (m_pICloudPage)
        m_pICloudPage->release();
    // The cleaner is a separate process that may start deleting at once, so it is launched only
    // after the workers have stopped. The result is not needed: without a list the shutdown goes
    // on just the same.
    handOverToCacheCleaner(PreferenceData::instance()->tmpFolder());

    m_skin.releaseMovies();
    // The pages go before the form they drive, so no signal of a dying
    // widget reaches them.
    delete m_pLeaveChecks;
    delete m_pRepairPage;
    // Cleared at once, so that code which runs during the next deletions and tests this pointer
    // finds no page.
    m_pRepairPage = nullptr;
    // Deleting a child by hand also takes it off its parent's list, so the base class destructor
    // does not delete it a second time.
    delete m_pDeviceScan;
    delete m_pDevicePage;
    delete m_pITunesPage;
    delete m_pICloudPage;
    delete m_pDeviceHost;
    // setupTabBar() creates only one of these two; the other stays null, and deleting null does
    // nothing.
    delete m_pTopVelmor;
    delete m_pTopTorvik;
    delete ui;
}

QString frmRecoverStartup::cacheCleanerPath()
{
    return resourcepaths::helperProgramPath(QLatin1String(resourcepaths::kCacheCleanerProgram));
}

bool frmRecoverStartup::handOverToCacheCleaner(const QString& tmpFolder) const
{
    // The cleaner deletes what the list names, so the list must lie where
    // only this user can write.
    const QFileInfo dir(tmpFolder);
    // The folder must be named, exist as a directory, be no symbolic link, belong to the user
    // running the program and be closed to writing by group and others. Mode 0700 or 0755 passes;
    // 0770 fails on WriteGroup, and 0777 on both flags.
    if (tmpFolder.isEmpty() || !dir.isDir() || dir.isSymLink() || dir.ownerId() != uint(::getuid())
        || (dir.permissions() & (QFile::WriteGroup | QFile::WriteOther))) {
        Log("Startup", 2, "cache list not written: %s is not a private folder", tmpFolder.toUtf8().constData());
        return false;
    }
    const QString listPath = QDir(tmpFolder).filePath(QLatin1String(kCacheList));
    QFile file(listPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Log("Startup", 2, "cache list %s not written: %s", listPath.toUtf8().constData(),
            file.errorString().toUtf8().constData());
        return false;
    }
    // The permissions are narrowed while the file is still empty, before any folder name goes into
    // it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = unpackFolders().join(QLatin1Char('\n')).toUtf8();
    // write() returns the number of bytes taken, or -1 on an error, so anything but the full size
    // ends below without launching the cleaner.
    const bool written = file.write(bytes) == bytes.size();
    // Closing flushes Qt's buffer; the cleaner would otherwise be able to open the file before the
    // names are in it.
    file.close();
    if (!written)
        return false;
    ProgramLauncher::startDetached(cacheCleanerPath(), {QDir::toNativeSeparators(listPath)});
    return true;
}

void frmRecoverStartup::lockTabs(int mode)
{
    // The entries follow the order of tabs(). Modes 0, 1 and 2 leave only the device, iTunes or
    // iCloud tab usable, and 3 frees all four. Mode 1, for example, gives false, true, false,
    // false. More Tools is usable in mode 3 alone, and any other value locks every tab.
    const bool enabled[] = {mode == 0 || mode == 3, mode == 1 || mode == 3, mode == 2 || mode == 3, mode == 3};
    const QList<QFrame*> all = tabs();
    for (int i = 0; i < all.size(); ++i) {
        all[i]->setEnabled(enabled[i]);
        if (enabled[i])
            all[i]->setCursor(Qt::PointingHandCursor);
        else
            all[i]->unsetCursor();
    }
}

void frmRecoverStartup::invokeTableOperate(const QModelIndex& index, int operation)
{
    // Queued, so the operation runs after the table's current event has been handled. Only the row
    // number travels, because a QModelIndex may no longer be valid by then. The slot is looked up
    // by name at run time, so renaming it means changing this string too.
    QMetaObject::invokeMethod(this, "oniCloudTableTriggerOperate", Qt::QueuedConnection, Q_ARG(int, index.row()),
                              Q_ARG(int, operation));
}

void frmRecoverStartup::oniCloudTableTriggerOperate(int row, int operation)
{
    iCloud().oniCloudTableTriggerOperate(row, operation);
}

void frmRecoverStartup::setupLeaveChecks()
{
    LeaveChecks::Screen screen;
    screen.shown = [this] {
        QWidget* top = ui->stackedWidget->currentWidget();
        if (top == ui->pageFromiPhone)
            return LeaveChecks::Shown::Device;
        if (top == ui->pageFromItunes)
            return LeaveChecks::Shown::ITunes;
        // The iCloud and repair views can still be null here, so each is tested before it is
        // compared with the page in front.
        if (m_pICloudView && top == m_pICloudView)
            return LeaveChecks::Shown::ICloud;
        if (m_pRepairView && top == m_pRepairView)
            return LeaveChecks::Shown::Repair;
        if (top == ui->pageFromBackupRestore)
            return LeaveChecks::Shown::BackupRestore;
        return LeaveChecks::Shown::Other;
    };
    screen.closeParent = [this] { return parentWindow(); };
    screen.homeParent = [this] { return window(); };
    // The device page exists by now and goes in by reference. The other three go in as functions
    // that read the member at each call, since a pointer copied here would stay null after the
    // page is made.
    LeaveChecks::Pages pages{*m_pDevicePage, [this] { return m_pICloudPage; }, [this] { return m_pRepairPage; },
                             [this] { return m_pBackupPage; }};
    m_pLeaveChecks = new LeaveChecks(std::move(pages), std::move(screen), this);
    connect(m_pLeaveChecks, &LeaveChecks::readyToClose, this, &frmRecoverStartup::sgReadyToClose);
    connect(m_pLeaveChecks, &LeaveChecks::readyToGoHome, this, &frmRecoverStartup::sgReadyToGoHome);
}

bool frmRecoverStartup::isTopPage(QWidget* page) const
{
    return ui->stackedWidget->currentWidget() == page;
}

void frmRecoverStartup::setupTabBar()
{
    // Only one of the two layouts is filled. The four tab pointers and the holder hide the
    // difference, so the rest of the class need not know which one is in use.
    if (isAltBrandLayout()) {
        m_pTopTorvik = new Ui::FrmStartupTopTorvik;
        m_pTopTorvik->setupUi(ui->frmTopHolder);
        ui->frmLeftHolder->hide();
        m_pTabHolder = ui->frmTopHolder;
        m_pTabiPhone = m_pTopTorvik->frmStartupTopiPhone;
        m_pTabiTunes = m_pTopTorvik->frmStartupTopItunes;
        m_pTabiCloud = m_pTopTorvik->frmStartupTopiCloud;
        m_pTabMoreTools = m_pTopTorvik->frmStartupTopMoreTools;
    } else {
        m_pTopVelmor = new Ui::FrmStartupTopVelmor;
        m_pTopVelmor->setupUi(ui->frmLeftHolder);
        ui->frmTopHolder->hide();
        m_pTabHolder = ui->frmLeftHolder;
        m_pTabiPhone = m_pTopVelmor->frmStartupTopiPhone;
        m_pTabiTunes = m_pTopVelmor->frmStartupTopItunes;
        m_pTabiCloud = m_pTopVelmor->frmStartupTopiCloud;
        m_pTabMoreTools = m_pTopVelmor->frmStartupTopMoreTools;
    }
}

void frmRecoverStartup::retranslateTabBar()
{
    if (m_pTopTorvik)
        m_pTopTorvik->retranslateUi(m_pTabHolder);
    if (m_pTopVelmor)
        m_pTopVelmor->retranslateUi(m_pTabHolder);
}

QList<QFrame*> frmRecoverStartup::tabs() const
{
    // lockTabs() and setSelectedTab() index their own arrays by this order, so a change here must
    // be made there as well.
    return {m_pTabiPhone, m_pTabiTunes, m_pTabiCloud, m_pTabMoreTools};
}

void frmRecoverStartup::setSelectedTab(bool device, bool iTunes, bool iCloud, bool more)
{
    const bool wanted[] = {device, iTunes, iCloud, more};
    const QList<QFrame*> all = tabs();
    bool changed = false;
    for (int i = 0; i < all.size(); ++i) {
        // Only tabs whose mark differs are touched. Going from the device tab to iTunes changes
        // entries 0 and 1 and leaves the other two alone.
        if (all[i]->property("selected").toBool() == wanted[i])
            continue;
        all[i]->setProperty("selected", wanted[i]);
        all[i]->setFocus(Qt::OtherFocusReason);
        changed = true;
    }
    // Choosing the tab that is already marked ends here, so neither the style sheet nor the tip
    // about several devices is repeated.
    if (!changed)
        return;
    // The skin's "selected" selectors are only re-read on a new style sheet.
    m_pTabHolder->setStyleSheet(QStringLiteral("/* */"));
    // The methods that show a tab's page switch the stacked widget before they call this, so
    // isTopPage() already answers for the new page.
    if ((m_pTabiPhone->property("selected").toBool() || isTopPage(ui->pageFromBackupRestore))
        && m_pDevicePage->hasSeveralDevices())
        slMultiDeviceConnectedTip();
}

void frmRecoverStartup::setParentWindow(QWidget* window)
{
    // Stored as well as passed on, because the backup page may not exist yet.
    m_pParentWindow = window;
    if (m_pBackupPage)
        m_pBackupPage->setParentWindow(window);
    m_pDevicePage->setMainWindow(window);
}

void frmRecoverStartup::refreshAfterReturn(bool refresh)
{
    lockTabs(3);
    m_bInFront = true;
    CDevice* device = m_pDevicePage->device();
    // The device object can exist while no device is current, so both are tested before the
    // refresh.
    if (refresh && device && device->currentDevice()) {
        device->refreshDeviceInfo(device->currentDevice());
        m_pDevicePage->updateDeviceLabel();
    }
    ClockTimer::singleShot(1000, this, [this] { slMultiDeviceConnectedTip(); });
}

void frmRecoverStartup::showJob(uint job)
{
    // Without this test the default branch would take job 4 and above for More Tools, which is
    // meant for 3.
    if (job > 3)
        return;
    switch (job) {
    case 0:
        // Jobs 1 to 3 hide the tab holders, so job 0 has to bring its holder back.
        onShowHeader();
        showDevicePage();
        break;
    case 1:
        enterRepair();
        break;
    case 2:
        hideTabHolders();
        m_nJob = 2;
        leaveRepairJob();
        showBackupRestorePage();
        break;
    default:
        showMoreToolsPage();
        break;
    }
}

void frmRecoverStartup::showDevicePage()
{
    m_nJob = 0;
    leaveRepairJob();
    m_pDevicePage->showiTunesLowHome(false);
    // A locked tab refuses only the page switch; the job number, the end of the repair job and the
    // hidden Home of the notice above apply either way.
    if (!m_pTabiPhone->isEnabled())
        return;
    // Read before the switch, while the old page is still in front. showBackupRestorePage()
    // connects the device signals to the backup page, so leaving that page for any of the three
    // tab pages has to connect them here again.
    const bool fromBackupPage = isTopPage(ui->pageFromBackupRestore);
    ui->stackedWidget->setCurrentWidget(ui->pageFromiPhone);
    setSelectedTab(true, false, false, false);
    if (fromBackupPage)
        connectDeviceSignals();
}

void frmRecoverStartup::showiTunesPage()
{
    if (!m_pTabiTunes->isEnabled())
        return;
    const bool fromBackupPage = isTopPage(ui->pageFromBackupRestore);
    ui->stackedWidget->setCurrentWidget(ui->pageFromItunes);
    setSelectedTab(false, true, false, false);
    if (fromBackupPage)
        connectDeviceSignals();
}

void frmRecoverStartup::showiCloudPage()
{
    if (!m_pTabiCloud->isEnabled())
        return;
    const bool fromBackupPage = isTopPage(ui->pageFromBackupRestore);
    // Called for its effect: it makes the page if there is none yet, so that m_pICloudView is set
    // before it is shown.
    iCloud();
    ui->stackedWidget->setCurrentWidget(m_pICloudView);
    setSelectedTab(false, false, true, false);
    if (fromBackupPage)
        connectDeviceSignals();
}

void frmRecoverStartup::showBackupRestorePage()
{
    FrmBackupRestore& page = backup();
    // The iTunes-too-old notice stays in front of the backup page too.
    if (!showiTunesLowNotice())
        ui->stackedWidget->setCurrentWidget(ui->pageFromBackupRestore);
    // The reset and the signal connection also run when the notice is in front, so the backup page
    // behind it is set up in the same way.
    page.resetToStartPage();
    if (m_pDevicePage->hasSeveralDevices())
        slMultiDeviceConnectedTip();
    page.connectDeviceSignals();
}

void frmRecoverStartup::showMoreToolsPage()
{
    m_nJob = 3;
    leaveRepairJob();
    hideTabHolders();
    ui->stackedWidget->setCurrentWidget(ui->pageFromMoreTools);
}

void frmRecoverStartup::enterRepair()
{
    m_nJob = 1;
    hideTabHolders();
    onFixStart();
}

void frmRecoverStartup::hideTabHolders()
{
    // Both can be hidden without asking for the layout, since the unused holder has been hidden
    // since setupTabBar().
    ui->frmTopHolder->hide();
    ui->frmLeftHolder->hide();
}

void frmRecoverStartup::onShowHeader()
{
    // Only the holder that setupTabBar() filled comes back; the other one contains no tabs.
    if (isAltBrandLayout())
        ui->frmTopHolder->show();
    else
        ui->frmLeftHolder->show();
}

void frmRecoverStartup::onMoreToolsTabClicked()
{
    if (m_pTabMoreTools->isEnabled())
        emit hidmainwindow(0);
}

void frmRecoverStartup::onBtnHomeClicked()
{
    hideFixTip();
    leaveRepairJob();
    emit hidmainwindow(0);
}

void frmRecoverStartup::onBtnHideMainClicked()
{
    // The argument tells the shell the kind of request: 1 comes from the More Tools page's hide
    // request, 0 from the ways home and from the More Tools tab.
    emit hidmainwindow(1);
}

void frmRecoverStartup::onBrHome()
{
    emit hidmainwindow(0);
    // The device signals come back from the backup page.
    connectDeviceSignals();
}

void frmRecoverStartup::slRestartSelf()
{
    // This only ends the event loop with an exit code; nothing here starts the program again, so
    // whoever carries out the restart must recognise this value.
    QCoreApplication::exit(741);
}


void frmRecoverStartup::onBackupFolderChange(const QString&)
{
    // The backup page reads the new folder from the settings itself; the
    // relay only lets the Preferences dialog finish first. A page not made
    // yet reads the folder when it is.
    if (m_pBackupPage)
        QTimer::singleShot(1, m_pBackupPage, [page = m_pBackupPage] { page->onAppendBackupFolder(); });
}

bool frmRecoverStartup::eventFilter(QObject* watched, QEvent* event)
{
    // The type is checked first because the cast to QMouseEvent is valid only for mouse events.
    // Other buttons change nothing.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_pTabiPhone)
            showDevicePage();
        else if (watched == m_pTabiTunes)
            showiTunesPage();
        else if (watched == m_pTabiCloud)
            showiCloudPage();
        else if (watched == m_pTabMoreTools)
            onMoreToolsTabClicked();
    }
    // The event is passed on even after a page change, so the tab frame still gets its own mouse
    // release.
    return QFrame::eventFilter(watched, event);
}

void frmRecoverStartup::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    Log("I18N:Startup", 1, " Before ui update");
    // retranslateUi() puts the form's design texts back, so texts written from code have to be set
    // again after it; hence the page calls further down.
    ui->retranslateUi(this);
    // The pages with forms of their own follow the screen's texts (those
    // not made yet take the language they are made in).
    if (m_pICloudView)
        m_pICloudView->retranslate();
    if (m_pRepairView)
        m_pRepairView->retranslate();
    ui->pageFromItunes->retranslate();
    ui->pageFromMoreTools->retranslate();
    ui->pageFromiPhone->retranslate();
    retranslateTabBar();
    Log("I18N:Startup", 1, " After ui update");
    // Each page's texts that its form does not hold.
    retranslateiTunesTable();
    m_pDevicePage->retranslate();
    updateLinkTexts();
    if (m_pICloudPage)
        m_pICloudPage->retranslate();
    retranslateFixTexts();
}

void frmRecoverStartup::retranslateFixTexts()
{
    const QString module = UICommonUtils::moduleName(1);
    m_pDevicePage->showRepairName(module);
    if (m_pRepairPage)
        m_pRepairPage->showModuleName(module);
}

// ---------------------------------------------------------------------------
// Link texts and backup icons

void frmRecoverStartup::updateLinkTexts()
{
    const QString link = m_skin.colorLink.name();
    const QString warn = m_skin.colorWarnTip.name();
    auto product = [](const char* key, const QString& fallback) {
        // A missing key yields the empty default, so an absent value and an empty one both end in
        // the fallback.
        const QString v = JxProductInfo::instance()->extendParam(QLatin1String(key), QString());
        return v.isEmpty() ? fallback : v;
    };
    // Every text gets all its values in one arg() call: an address may hold
    // "%2x"-like escapes, which a second arg() would take for a placeholder.
    if (m_pICloudPage) {
        m_pICloudPage->showLinkTexts(link, warn);
        m_pICloudPage->showEditionLinks(product("privacyPolicyUrl", QString()),
                                        product("appleiCloudForgot", QString()), link);
    }
    // The colour setters lead here whenever a style is applied, which may be before this page
    // exists.
    if (m_pDevicePage)
        m_pDevicePage->showLinkTexts(link, product("itunesDownloadUrl", QLatin1String(kDefaultiTunesDownload)));
}

QIcon frmRecoverStartup::backupIcon(bool iCloud, const QString& deviceType, bool encrypted) const
{
    return m_skin.backupIcon(iCloud, deviceType, encrypted);
}

// ---------------------------------------------------------------------------
// Style properties

void frmRecoverStartup::setColorLink(const QColor& color)
{
    // Stored first, because updateLinkTexts() reads the colour from the skin.
    m_skin.colorLink = color;
    PreferenceData::instance()->setLinkColor(color);
    updateLinkTexts();
}

void frmRecoverStartup::setWarnTipColor(const QColor& color)
{
    m_skin.colorWarnTip = color;
    updateLinkTexts();
}

void frmRecoverStartup::setBackupIcon(QIcon& slot, const QIcon& icon)
{
    // The caller picks the icon by reference, so one method serves several properties. The refresh
    // comes second in order to use the new icon.
    slot = icon;
    refreshiTunesIcons();
}

void frmRecoverStartup::setPictureParts(QString& text, const QString& value, QPixmap* pixmaps, int count)
{
    text = value;
    // Only a pointer is passed, so the caller's array must have room for count pixmaps.
    StartupSkin::loadPictureParts(value, pixmaps, count);
}

void frmRecoverStartup::setiCloudState(bool retrievingList, bool downloading, bool listLoaded)
{
    iCloud().setState(retrievingList, downloading, listLoaded);
}

void frmRecoverStartup::fillMoreTools() { ui->pageFromMoreTools->page()->fillMoreTools(); }
bool frmRecoverStartup::showiTunesLowNotice()
{
    // True means that this call has already put the device page with the notice in front, so the
    // caller must not switch to its own page afterwards. Home is turned on here and off again by
    // showDevicePage().
    if (!m_pDevicePage->showsiTunesLowNotice())
        return false;
    m_pDevicePage->showiTunesLowHome(true);
    ui->stackedWidget->setCurrentWidget(ui->pageFromiPhone);
    return true;
}

bool frmRecoverStartup::isBackupPageCurrent() const
{
    // This looks at the page in front, not at the job, so it is false while the iTunes notice
    // stands before the backup page, even though showJob(2) has set the job to 2.
    return ui->stackedWidget->currentWidget() == ui->pageFromBackupRestore;
}

MoreToolsPageView* frmRecoverStartup::moreToolsView() const
{
    return ui->pageFromMoreTools;
}
