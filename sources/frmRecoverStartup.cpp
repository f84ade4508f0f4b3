#include "frmRecoverStartup.h"

#include "ui_FrmStartupTopTorvik.h"
#include "ui_FrmStartupTopVelmor.h"
#include "ui_frmRecoverStartup.h"

#include "CCommonUtils.h"
#include "CDevice.h"
#include "CheckiTunes.h"
#include "Framework.h"
#include "UICommonUtils.h"
#include "HiDpiImage.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "UICommonUtils.h"
#include "frmHowto.h"
#include "frmLockdown.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QMovie>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace {
// Address of the links the screen handles itself (linkActivated).
const char kLocalLink[] = "#";
// Used when the product names no iTunes download page.
const char kDefaultiTunesDownload[] = "https://www.apple.com/itunes/download/";
// The cache cleaner beside the program, and its list file in the temporary folder.
const char kCacheCleaner[] = "kalderon-cachecleaner";
const char kCacheList[] = "cmd2.cfg";
// How long a device named with "-devID" is awaited.
const int kDeviceIdWaitMs = 3000;
} // namespace

frmRecoverStartup::frmRecoverStartup(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::frmRecoverStartup)
{
    ui->setupUi(this);
    setupTabBar();

    // Not-connected help: the first foldable section starts open, the second closed.
    ui->btnShow->hide();
    ui->btnHide->show();
    ui->btnShow_2->show();
    ui->btnHide_2->hide();
    ui->frmFixMain->hide();

    setupDevice();

    // The reboot out of scanning mode holds device status changes back.
    m_pHowto = new frmHowto(ui->stackedFromiPhone);
    connect(m_pHowto, &frmHowto::sgRebooting, this, &frmRecoverStartup::onRebooting);

    // The skin picks the trust picture of the current language.
    ui->lblFromiPhoneStartiOS7Image->setProperty("languageCode", JxResourceMgr::instance()->currentLanguage());
    ui->pageFromiPhoneStartiOS7->setStyleSheet(QStringLiteral("/* */"));

    // The device source decides between the iTunes-too-old notice and the
    // connect page once it starts the device monitor; until then the device
    // page waits for a device.
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneConnect);

    for (QHeaderView* header : {ui->tbliTunesBackup->verticalHeader(), ui->tableiCloudInfo->verticalHeader()}) {
        header->setProperty("customHeight", true);
        header->setStyleSheet(QStringLiteral("/* */"));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{ui->btnHomeiTunesStart, ui->btnFromiPhoneDFUStep1Start,
                                                      ui->btnFromiPhoneUnknownFix2, ui->btnHome, ui->btnBack,
                                                      ui->btnStop})
        Framework::customStyleNoEtchWin8(w);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->btnConfirm, ui->btnConfirm_2, ui->btnRepair, ui->btnSelect,
                                                      ui->btnStart, ui->btnReRepair, ui->btnReDownload,
                                                      ui->tbliTunesBackup, ui->tableiCloudInfo, ui->radioStandardMod,
                                                      ui->radioAdvanceMod})
        Framework::customizeWidgetStyle(w);

    for (QFrame* tab : tabs()) {
        tab->setProperty("selected", false);
        tab->installEventFilter(this);
    }
    ui->lblHowtoExitDFUIcon->installEventFilter(this);
    ui->lblHowtoExitDFUText->installEventFilter(this);

    // Navigation shared by the pages. The source, repair and backup code add
    // their own wiring (device signals, iTunes table, iCloud pages, repair
    // steps) after this.
    connect(ui->btnFromiPhoneiTunesLowRestart, &QToolButton::clicked, this, &frmRecoverStartup::slRestartSelf);
    connect(&m_backupStopWait, &QTimer::timeout, this, &frmRecoverStartup::onBackupStopWaitTick);
    connect(ui->btnHome, &QToolButton::clicked, this, &frmRecoverStartup::onBtnHomeClicked);
    connect(ui->btnHome_2, &QToolButton::clicked, this, &frmRecoverStartup::onBtnHomeClicked);
    connect(ui->btnHideMain, &QToolButton::clicked, this, &frmRecoverStartup::onBtnHideMainClicked);
    connect(ui->frmBackupRestore, &FrmBackupRestore::btnHomeClicked, this, &frmRecoverStartup::onBrHome);
    connect(ui->frmBackupRestore, &FrmBackupRestore::backupView, this, &frmRecoverStartup::showBRBackup);
    setupiTunesSource();

    // Device source: the list once, then watching (unless the installed
    // iTunes is too old), the signals and the device page.
    slDeviceList();
    if (isiTunesOlderThan(10, 7)) {
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneiTunesLow);
    } else {
        m_pDevice->startMonitor(JxProductInfo::instance()->extendParam(QStringLiteral("firmwareUrl"), QString()));
        // Where no device can appear (no device access, device service not
        // running) the connect page says why instead of waiting for ever.
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneConnect);
        ui->lblFromiPhoneConnect->setWordWrap(true);
        if (!m_pDevice->monitorProblem().isEmpty())
            ui->lblFromiPhoneConnect->setText(m_pDevice->monitorProblem());
    }
    connectDeviceSignals();
    wireDevicePage();
    retranslateiCloudTable();
    retranslateFixTexts();
    if (!m_bNoDeviceAwaited)
        QTimer::singleShot(kDeviceIdWaitMs, Qt::PreciseTimer, this, &frmRecoverStartup::onSetCurrentDeviceTimeout);
}

void frmRecoverStartup::setupDevice()
{
    m_strWantedDeviceId = wantedDeviceIdFromArguments(QCoreApplication::arguments());
    m_bNoDeviceAwaited = m_strWantedDeviceId.isEmpty();
    m_pDevice = CDevice::instance();
    // While the named device is awaited, the library must not pick another.
    if (!m_bNoDeviceAwaited)
        m_pDevice->setEnabledAutoCurrentDevice(false);
    PreferenceData* pref = PreferenceData::instance();
    m_pDevice->setTmpPrefixPath(pref->tmpFolder());
    m_pDevice->setFirewarePrefix(pref->firmwareFolder());
    m_pDevice->setDeviceInfoCachePath(pref->dataFolder());
}

QString frmRecoverStartup::wantedDeviceIdFromArguments(const QStringList& arguments)
{
    const int at = arguments.indexOf(QStringLiteral("-devID"), 1);
    if (at < 1 || at + 1 >= arguments.size())
        return QString();
    const QString value = arguments.at(at + 1).trimmed();
    bool ok = false;
    value.toULongLong(&ok, 10);
    // Only plain decimal digits: "+5", " 5" or "0x5" name no device.
    bool digits = !value.isEmpty();
    for (const QChar c : value)
        digits = digits && c.isDigit() && c.unicode() < 128;
    if (!ok || !digits) {
        Log("Device", 1, "-devID %s is not a device number; no device is awaited", value.toUtf8().constData());
        return QString();
    }
    return value;
}

frmRecoverStartup::~frmRecoverStartup()
{
    // The device object outlives the screen: none of its signals may reach
    // a half-destroyed screen.
    if (m_pDevice)
        QObject::disconnect(m_pDevice, nullptr, this, nullptr);
    delete m_pPasswordDlg;
    m_pPasswordDlg = nullptr;
    delete m_pLockdown;
    m_pLockdown = nullptr;
    // Workers are stopped and waited for before anything they use goes.
    releaseWorkers();
    handOverToCacheCleaner(PreferenceData::instance()->tmpFolder());

    delete m_pIcloudVerifyMovie;
    delete m_pIcloudDownloadMovie;
    delete m_pStateDingMovie;
    delete m_pTopVelmor;
    delete m_pTopTorvik;
    delete ui;
}

QString frmRecoverStartup::cacheCleanerPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kCacheCleaner);
}

bool frmRecoverStartup::handOverToCacheCleaner(const QString& tmpFolder) const
{
    // The cleaner deletes what the list names, so the list must lie where
    // only this user can write.
    const QFileInfo dir(tmpFolder);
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
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = m_listUnzipFolders.join(QLatin1Char('\n')).toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    if (!written)
        return false;
    ProgramLauncher::startDetached(cacheCleanerPath(), {QDir::toNativeSeparators(listPath)});
    return true;
}

bool frmRecoverStartup::releaseWorkerThread(QThread* thread, const std::function<void()>& requestStop, int waitMs)
{
    if (!thread)
        return true;
    QObject::disconnect(thread, nullptr, nullptr, nullptr);
    if (requestStop)
        requestStop();
    if (!thread->wait(static_cast<unsigned long>(waitMs < 0 ? 0 : waitMs))) {
        // Deleting a running thread would crash; it is left to the process end.
        Log("Startup", 2, "a worker did not end in %d ms and is left running", waitMs);
        return false;
    }
    delete thread;
    return true;
}

void frmRecoverStartup::lockTabs(int mode)
{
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

bool frmRecoverStartup::isTopPage(QWidget* page) const
{
    return ui->stackedWidget->currentWidget() == page;
}

void frmRecoverStartup::setupTabBar()
{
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
    return {m_pTabiPhone, m_pTabiTunes, m_pTabiCloud, m_pTabMoreTools};
}

void frmRecoverStartup::setSelectedTab(bool device, bool iTunes, bool iCloud, bool more)
{
    const bool wanted[] = {device, iTunes, iCloud, more};
    const QList<QFrame*> all = tabs();
    bool changed = false;
    for (int i = 0; i < all.size(); ++i) {
        if (all[i]->property("selected").toBool() == wanted[i])
            continue;
        all[i]->setProperty("selected", wanted[i]);
        all[i]->setFocus(Qt::OtherFocusReason);
        changed = true;
    }
    if (!changed)
        return;
    // The skin's "selected" selectors are only re-read on a new style sheet.
    m_pTabHolder->setStyleSheet(QStringLiteral("/* */"));
    if ((m_pTabiPhone->property("selected").toBool() || isTopPage(ui->pageFromBackupRestore)) && m_pDevice
        && m_pDevice->deviceList().size() > 1)
        slMultiDeviceConnectedTip();
}

void frmRecoverStartup::setParentWindow(QWidget* window)
{
    m_pParentWindow = window;
    // The descriptions under the two scan modes start where the mode's text does.
    const int indent = ui->radioStandardMod->indicatorRect().width();
    if (indent > 0) {
        ui->widgetPad->setMinimumWidth(indent);
        ui->widgetPad_2->setMinimumWidth(indent);
    }
    ui->frmBackupRestore->setParentWindow(window);
    if (m_pHowto)
        m_pHowto->setParentWindow(window);
    ui->lblScaniPhone->setText(scanPromptRichText());
}

void frmRecoverStartup::refreshAfterReturn(bool refresh)
{
    lockTabs(3);
    m_bInFront = true;
    if (refresh && m_pDevice && m_pDevice->currentDevice()) {
        m_pDevice->refreshDeviceInfo(m_pDevice->currentDevice());
        updateDeviceLabel();
    }
    QTimer::singleShot(1000, this, &frmRecoverStartup::slMultiDeviceConnectedTip);
}

void frmRecoverStartup::showJob(uint job)
{
    if (job > 3)
        return;
    switch (job) {
    case 0:
        onShowHeader();
        showDevicePage();
        break;
    case 1:
        enterRepair();
        break;
    case 2:
        hideTabHolders();
        m_nJob = 2;
        m_nFixStep = -1;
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
    m_nFixStep = -1;
    ui->frmiTunesLowHome->hide();
    if (!m_pTabiPhone->isEnabled())
        return;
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
    ui->stackedWidget->setCurrentWidget(ui->pageFromiCloud);
    setSelectedTab(false, false, true, false);
    if (fromBackupPage)
        connectDeviceSignals();
}

void frmRecoverStartup::showBackupRestorePage()
{
    // The iTunes-too-old notice stays in front of the backup page too.
    if (ui->stackedFromiPhone->currentWidget() == ui->pageFromiPhoneiTunesLow) {
        ui->frmiTunesLowHome->show();
        ui->stackedWidget->setCurrentWidget(ui->pageFromiPhone);
    } else {
        ui->stackedWidget->setCurrentWidget(ui->pageFromBackupRestore);
    }
    ui->frmBackupRestore->resetToStartPage();
    if (m_pDevice && m_pDevice->deviceList().size() > 1)
        slMultiDeviceConnectedTip();
    ui->frmBackupRestore->connectDeviceSignals();
}

void frmRecoverStartup::showMoreToolsPage()
{
    m_nJob = 3;
    m_nFixStep = -1;
    hideTabHolders();
    ui->stackedWidget->setCurrentWidget(ui->pageFromMoreTools);
}

void frmRecoverStartup::enterRepair()
{
    m_nJob = 1;
    m_nFixStep = 0;
    hideTabHolders();
    // Step 0 is the repair start page (nothing to go back to); the repair
    // code moves on from there.
    ui->stackedWidget_2->setCurrentWidget(ui->pageStart);
    ui->btnBack->hide();
    ui->stackedWidget->setCurrentWidget(ui->pageFixiOStoNormal);
}

void frmRecoverStartup::hideTabHolders()
{
    ui->frmTopHolder->hide();
    ui->frmLeftHolder->hide();
}

void frmRecoverStartup::onShowHeader()
{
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
    m_nFixStep = -1;
    emit hidmainwindow(0);
}

void frmRecoverStartup::onBtnHideMainClicked()
{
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
    QCoreApplication::exit(741);
}


void frmRecoverStartup::onBackupFolderChange(const QString&)
{
}

bool frmRecoverStartup::eventFilter(QObject* watched, QEvent* event)
{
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
        else if (watched == ui->lblHowtoExitDFUIcon || watched == ui->lblHowtoExitDFUText)
            toggleHowtoPopup();
    }
    return QFrame::eventFilter(watched, event);
}

bool frmRecoverStartup::isBusyWith(BusyStep step) const
{
    switch (step) {
    case BusyStep::WaitingDFU: return m_bWaitingDFU;
    case BusyStep::Injecting: return m_bInjecting;
    case BusyStep::DeviceBackup: return m_bDeviceBackup;
    case BusyStep::PluginDownload: return m_bPluginDownloading;
    case BusyStep::Rebooting: return m_bRebooting;
    }
    return false;
}

void frmRecoverStartup::setBusyWith(BusyStep step, bool busy)
{
    switch (step) {
    case BusyStep::WaitingDFU: m_bWaitingDFU = busy; break;
    case BusyStep::Injecting: m_bInjecting = busy; break;
    case BusyStep::DeviceBackup: m_bDeviceBackup = busy; break;
    case BusyStep::PluginDownload: m_bPluginDownloading = busy; break;
    case BusyStep::Rebooting: m_bRebooting = busy; break;
    }
}

void frmRecoverStartup::setiCloudState(bool retrievingList, bool downloading, bool listLoaded)
{
    m_bRetrievingList = retrievingList;
    m_bCloudDownloading = downloading;
    m_bCloudListLoaded = listLoaded;
}

void frmRecoverStartup::setHowtoScanMode(bool scanMode)
{
    if (m_pHowto)
        m_pHowto->setScanMode(scanMode);
}

void frmRecoverStartup::toggleHowtoPopup()
{
    if (!m_pHowto)
        return;
    if (m_pHowto->isVisible()) {
        m_pHowto->hide();
        return;
    }
    m_pHowto->show();
    m_pHowto->raise();
    // Just above the question link, in the device stack's coordinates.
    const QPoint link = ui->frmHowtoExitDFU->mapTo(ui->stackedFromiPhone, QPoint(0, 0));
    m_pHowto->move(ui->lblHowtoExitDFUIcon->width(), link.y() - m_pHowto->height());
}

void frmRecoverStartup::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    Log("I18N:Startup", 1, " Before ui update");
    ui->retranslateUi(this);
    updateLblVerify();
    retranslateTabBar();
    Log("I18N:Startup", 1, " After ui update");

    Log("I18N:Startup", 1, " Before table header update");
    retranslateiTunesTable();
    Log("I18N:Startup", 1, " After table header update");

    if (m_pDevice) {
        Log("I18N:Startup", 1, " Before prompt text update");
        const QString prompt = scanPromptRichText();
        ui->lblScaniPhone->setText(prompt);
        if (ui->stackedScaniPhoneUseBackup->currentIndex() == 0)
            ui->lblScaniPhoneUseBackup->setText(prompt);
        ui->lblFromiPhoneDFUPromptDownload->setText(pluginPromptText());
        Log("I18N:Startup", 1, " After prompt text update");
    }

    Log("I18N:Startup", 1, " Before lc property update");
    ui->lblFromiPhoneStartiOS7Image->setProperty("languageCode", JxResourceMgr::instance()->currentLanguage());
    ui->pageFromiPhoneStartiOS7->setStyleSheet(QStringLiteral("/* */"));
    updateTrustTexts();
    Log("I18N:Startup", 1, " After lc property update");

    if (ui->cboFromiPhoneUnknownFix2->count() > 0)
        ui->cboFromiPhoneUnknownFix2->setItemText(0, tr("Please choose your device"));

    updateLinkTexts();
    retranslateiCloudTable();
    ui->leApplePassword->setPlaceholder(tr("Required"));

    if (m_pDevice && !m_pDevice->deviceList().isEmpty())
        updateDeviceLabel();

    // The iCloud progress lines are written by the running task, so the
    // translation has to follow the state they describe.
    if (ui->btnDownloadiCloudStop->isEnabled())
        ui->lblDownloadiCloudStateInfo->setText(isiCloudDownloadSizeKnown()
                                                    ? tr("Downloading iCloud backup files, please wait...")
                                                    : tr("Getting iCloud backup files, please wait..."));
    else
        ui->lblDownloadiCloudStateInfo->setText(tr("Stopping, please wait..."));
    ui->lbliCloudExtractStateInfo->setText(ui->btniCloudExtractStop->isEnabled()
                                               ? tr("Download completed. Analyzing iCloud Backup file, please wait...")
                                               : tr("Stopping, please wait..."));
    ui->lblVerify->clear();

    retranslateFixTexts();
}

void frmRecoverStartup::updateLblVerify()
{
    ui->lblVerify->hide();
    ui->lblError->hide();
    switch (m_nVerifyState) {
    case 0:
        ui->lblVerify->clear();
        ui->lblError->clear();
        break;
    case 1:
        ui->lblVerify->setText(tr("Verifying..."));
        ui->lblVerify->show();
        break;
    case 2:
        ui->lblError->setText(tr("Apple ID or Password is incorrect."));
        ui->lblError->show();
        break;
    case 3:
        ui->lblError->setText(tr("There is no iTunes installed!"));
        ui->lblError->show();
        break;
    case 4:
        ui->lblError->setText(tr("Internet Connection Error."));
        ui->lblError->show();
        break;
    case 5:
        ui->lblError->setText(
            tr("<html><head/><body><p>Two - Factor Authentication is turned on.</p><p>(<a href=\"%1\"><span style=\" "
               "text-decoration: underline; color:#0000ff;\">Turn off it and try again</span></a>)</p></body></html>")
                .arg(JxProductInfo::instance()->extendParam(QStringLiteral("twostepUrl"), QString())));
        ui->lblError->show();
        break;
    default:
        break;
    }
}

void frmRecoverStartup::retranslateiCloudTable()
{
    ui->tableiCloudInfo->setHorizontalHeaderLabels(
        {tr("Name"), tr("Latest Backup Date"), tr("iCloud Account"), tr("State")});
    ui->tableiCloudInfo->setTipText(tr("No relevant iCloud backup file found!"));
    ui->lbliCloudGetInfoTip->setText(m_bRetrievingList ? tr("Retrieving iCloud backup file, please wait.")
                                                       : tr("Select an iCloud backup file from list below to scan."));
}

void frmRecoverStartup::retranslateFixTexts()
{
    const QString module = UICommonUtils::moduleName(1);
    ui->btnFixiOS_2->setText(module);
    ui->label_14->setText(tr("%1 can safely fix the following issues without any data loss.").arg(module));
}

// ---------------------------------------------------------------------------
// Link texts and backup icons

void frmRecoverStartup::updateLinkTexts()
{
    const QString link = m_colorLink.name();
    const QString warn = m_colorWarnTip.name();
    const QString local = QLatin1String(kLocalLink);
    auto product = [](const char* key, const QString& fallback) {
        const QString v = JxProductInfo::instance()->extendParam(QLatin1String(key), QString());
        return v.isEmpty() ? fallback : v;
    };
    // Every text gets all its values in one arg() call: an address may hold
    // "%2x"-like escapes, which a second arg() would take for a placeholder.
    ui->lbliCloudGotoScanCache->setText(
        tr("<a href=\"%1\" style=\"color:%2\">To view and scan the previously downloaded iCloud backup file&gt;&gt;</a>")
            .arg(local, link));
    ui->lbliCloudTip1->setText(tr("1. <font color ='%1'>Please don't connect your device during the recovery</font>, "
                                  "in order to avoid the iCloud backup file being updated or modified.")
                                   .arg(warn));
    ui->lbliCloudTip2->setText(
        tr("2. We fully respect your privacy. We NEVER record your Apple account info or content at any time during "
           "your sessions. For more details, please visit our <a href=\"%1\" style=\"color:%2\">Privacy Policy</a>.")
            .arg(product("privacyPolicyUrl", local), link));
    ui->lbliCloudForgetPassword->setText(tr("<a href=\"%1\" style=\"color:%2\">Forgot Apple ID or Password?</a>")
                                             .arg(product("appleiCloudForgot", local), link));
    ui->lblLogout->setText(tr("<a href=\"%1\" style=\"color:%2\">Sign Out</a>").arg(local, link));
    ui->lblBackToNormalMode->setText(
        tr("<a href=\"%1\" style=\"color:%2\">&lt;&lt;Back to Standard Mode</a>").arg(local, link));
    ui->lblFromiPhoneiTunesLowDownload->setText(
        tr("<span>1. Download the latest version of iTunes from <a href=\"%2\"><span style=\"color: %1;\">Apple "
           "official website</span></a>.</span>")
            .arg(link, product("itunesDownloadUrl", QLatin1String(kDefaultiTunesDownload))));
    ui->lblAdvancedModeRecommend->setText(tr("<span style=\"color: %1;\">(Recommend)</span>").arg(link));
}

void frmRecoverStartup::refreshiTunesIcons()
{
    // Icons only once the skin has set all six, so rows never mix styles.
    if (ui->tbliTunesBackup->rowCount() == 0)
        return;
    for (const QIcon* icon : {&m_iconBackupiPhone, &m_iconBackupiPhoneLock, &m_iconBackupiPad, &m_iconBackupiPadLock,
                              &m_iconBackupiPod, &m_iconBackupiPodLock}) {
        if (icon->isNull())
            return;
    }
    setiTunesRowIcons();
}

QIcon frmRecoverStartup::backupIcon(bool iCloud, const QString& deviceType, bool encrypted) const
{
    if (deviceType.contains(QLatin1String("ipad"), Qt::CaseInsensitive))
        return iCloud ? m_iconiCloudBackupiPad : (encrypted ? m_iconBackupiPadLock : m_iconBackupiPad);
    if (deviceType.contains(QLatin1String("ipod"), Qt::CaseInsensitive))
        return iCloud ? m_iconiCloudBackupiPod : (encrypted ? m_iconBackupiPodLock : m_iconBackupiPod);
    return iCloud ? m_iconiCloudBackupiPhone : (encrypted ? m_iconBackupiPhoneLock : m_iconBackupiPhone);
}

// ---------------------------------------------------------------------------
// Style properties

void frmRecoverStartup::setColorLink(const QColor& color)
{
    m_colorLink = color;
    PreferenceData::instance()->setLinkColor(color);
    updateLinkTexts();
}

void frmRecoverStartup::setWarnTipColor(const QColor& color)
{
    m_colorWarnTip = color;
    updateLinkTexts();
}

void frmRecoverStartup::setIconBackupiPhone(const QIcon& icon)
{
    m_iconBackupiPhone = icon;
    refreshiTunesIcons();
}

void frmRecoverStartup::setIconBackupiPhoneLock(const QIcon& icon)
{
    m_iconBackupiPhoneLock = icon;
    refreshiTunesIcons();
}

void frmRecoverStartup::setIconBackupiPad(const QIcon& icon)
{
    m_iconBackupiPad = icon;
    refreshiTunesIcons();
}

void frmRecoverStartup::setIconBackupiPadLock(const QIcon& icon)
{
    m_iconBackupiPadLock = icon;
    refreshiTunesIcons();
}

void frmRecoverStartup::setIconBackupiPod(const QIcon& icon)
{
    m_iconBackupiPod = icon;
    refreshiTunesIcons();
}

void frmRecoverStartup::setIconBackupiPodLock(const QIcon& icon)
{
    m_iconBackupiPodLock = icon;
    refreshiTunesIcons();
}

void frmRecoverStartup::replaceMovie(QMovie*& slot, const QString& path)
{
    if (slot) {
        for (QLabel* label : findChildren<QLabel*>()) {
            if (label->movie() == slot)
                label->clear();
        }
        slot->stop();
        slot->deleteLater();
    }
    slot = new QMovie(path);
}

void frmRecoverStartup::setGifIndeterminate(const QString& path)
{
    float ratio = 1.0f;
    m_strGifIndeterminate = resolveHiDpiImagePath(path, ratio);
    m_fScaleIndeterminate = ratio;
}

void frmRecoverStartup::setIcloudVerifyMoviePath(const QString& path)
{
    float ratio = 1.0f;
    m_strIcloudVerifyMovie = resolveHiDpiImagePath(path, ratio);
    m_fScaleIcloudVerify = ratio;
    replaceMovie(m_pIcloudVerifyMovie, m_strIcloudVerifyMovie);
}

void frmRecoverStartup::setIcloudDownloadMoviePath(const QString& path)
{
    float ratio = 1.0f;
    m_strIcloudDownloadMovie = resolveHiDpiImagePath(path, ratio);
    m_fScaleIcloudDownload = ratio;
    replaceMovie(m_pIcloudDownloadMovie, m_strIcloudDownloadMovie);
}

void frmRecoverStartup::setAnalyzingDeviceGif(const QString& path)
{
    float ratio = 1.0f;
    m_strAnalyzingDeviceGif = resolveHiDpiImagePath(path, ratio);
    m_fScaleAnalyzing = ratio;
}

void frmRecoverStartup::setStateDingGif(const QString& path)
{
    float ratio = 1.0f;
    m_strStateDingGif = resolveHiDpiImagePath(path, ratio);
    m_fScaleStateDing = ratio;
    replaceMovie(m_pStateDingMovie, m_strStateDingGif);
}

void frmRecoverStartup::loadPictureParts(const QString& text, QPixmap* pixmaps, int count)
{
    const QStringList parts = text.split(QLatin1Char('*'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != count)
        return;
    for (int i = 0; i < count; ++i)
        pixmaps[i] = CCommonUtils::getPixmapFromString(parts.at(i));
}

void frmRecoverStartup::setIcloudRemoveImgText(const QString& text)
{
    m_strIcloudRemoveImg = text;
    loadPictureParts(text, m_pixIcloudRemove, 2);
}

void frmRecoverStartup::setStateSmallPicture(const QString& text)
{
    m_strStateSmallPicture = text;
    loadPictureParts(text, m_pixStateSmall, 2);
}

void frmRecoverStartup::setDeviceStatePicture(const QString& text)
{
    m_strDeviceStatePicture = text;
    loadPictureParts(text, m_pixDeviceState, 4);
}

void frmRecoverStartup::setDeviceIcons(const QString& text)
{
    m_strDeviceIcons = text;
    loadPictureParts(text, m_pixDeviceIcons, 4);
}

QPixmap frmRecoverStartup::icloudRemovePixmap(int i) const
{
    return i >= 0 && i < 2 ? m_pixIcloudRemove[i] : QPixmap();
}

QPixmap frmRecoverStartup::stateSmallPixmap(int i) const
{
    return i >= 0 && i < 2 ? m_pixStateSmall[i] : QPixmap();
}

QPixmap frmRecoverStartup::deviceStatePixmap(int i) const
{
    return i >= 0 && i < 4 ? m_pixDeviceState[i] : QPixmap();
}

QPixmap frmRecoverStartup::deviceIconPixmap(int i) const
{
    return i >= 0 && i < 4 ? m_pixDeviceIcons[i] : QPixmap();
}
