#include "frmRecoverStartup.h"

#include "ui_FrmStartupTopTorvik.h"
#include "ui_FrmStartupTopVelmor.h"
#include "ui_frmRecoverStartup.h"

#include "CCommonUtils.h"
#include "FrmStartupMain.h"
#include "HiDpiImage.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "PreferenceData.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QMovie>

namespace {
// Address of the links the screen handles itself (linkActivated).
const char kLocalLink[] = "#";
// Used when the product names no iTunes download page.
const char kDefaultiTunesDownload[] = "https://www.apple.com/itunes/download/";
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

    // The skin picks the trust picture of the current language.
    ui->lblFromiPhoneStartiOS7Image->setProperty("languageCode", JxResourceMgr::instance()->currentLanguage());
    ui->pageFromiPhoneStartiOS7->setStyleSheet(QStringLiteral("/* */"));

    // The device source decides between the iTunes-too-old notice and the
    // connect page once it starts the device monitor; until then the device
    // page waits for a device.
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneConnect);

    for (QFrame* tab : tabs()) {
        tab->setProperty("selected", false);
        tab->installEventFilter(this);
    }

    // Navigation shared by the pages. The source, repair and backup code add
    // their own wiring (device signals, iTunes table, iCloud pages, repair
    // steps) after this.
    connect(ui->btnFromiPhoneiTunesLowRestart, &QToolButton::clicked, this, &frmRecoverStartup::slRestartSelf);
    connect(ui->btnHome, &QToolButton::clicked, this, &frmRecoverStartup::onBtnHomeClicked);
    connect(ui->btnHome_2, &QToolButton::clicked, this, &frmRecoverStartup::onBtnHomeClicked);
    connect(ui->btnHideMain, &QToolButton::clicked, this, &frmRecoverStartup::onBtnHideMainClicked);
    connect(ui->frmBackupRestore, &FrmBackupRestore::btnHomeClicked, this, &frmRecoverStartup::onBrHome);
    connect(ui->frmBackupRestore, &FrmBackupRestore::backupView, this, &frmRecoverStartup::showBRBackup);
    setupiTunesSource();
}

frmRecoverStartup::~frmRecoverStartup()
{
    delete m_pIcloudVerifyMovie;
    delete m_pIcloudDownloadMovie;
    delete m_pStateDingMovie;
    delete m_pTopVelmor;
    delete m_pTopTorvik;
    delete ui;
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
    // The skin's "selected" selectors are only re-read on a new style sheet.
    if (changed)
        m_pTabHolder->setStyleSheet(QStringLiteral("/* */"));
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
    ui->stackedWidget->setCurrentWidget(ui->pageFromiPhone);
    setSelectedTab(true, false, false, false);
}

void frmRecoverStartup::showiTunesPage()
{
    if (!m_pTabiTunes->isEnabled())
        return;
    ui->stackedWidget->setCurrentWidget(ui->pageFromItunes);
    setSelectedTab(false, true, false, false);
}

void frmRecoverStartup::showiCloudPage()
{
    if (!m_pTabiCloud->isEnabled())
        return;
    ui->stackedWidget->setCurrentWidget(ui->pageFromiCloud);
    setSelectedTab(false, false, true, false);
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
    // The repair code chooses the repair page itself once it starts.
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
}

void frmRecoverStartup::slRestartSelf()
{
    QCoreApplication::exit(741);
}

bool frmRecoverStartup::canClose()
{
    return true;
}

bool frmRecoverStartup::confirmGoHome()
{
    return true;
}

void frmRecoverStartup::refreshAfterReturn(bool)
{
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
    }
    return QFrame::eventFilter(watched, event);
}

void frmRecoverStartup::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    Log("I18N:Startup", 1, " Before ui update");
    ui->retranslateUi(this);
    retranslateTabBar();
    Log("I18N:Startup", 1, " After ui update");

    ui->lblFromiPhoneStartiOS7Image->setProperty("languageCode", JxResourceMgr::instance()->currentLanguage());
    ui->pageFromiPhoneStartiOS7->setStyleSheet(QStringLiteral("/* */"));
    updateLinkTexts();
    retranslateiTunesTable();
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
