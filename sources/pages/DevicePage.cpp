/*
 * Turns what a DeviceSession reports into the state of the device page's widgets: session signals
 * arrive in slots here, which switch nested stacked widgets, enable or hide controls and open
 * message boxes. Button clicks go the other way, to the session, the DeviceScan or the
 * ScanningModeGuide. The constructor creates the session and connects its signals, setup() then
 * supplies the scan, the pop-up and the guide, and startMonitor() last of the three connects the
 * device and the page's buttons. Several slots use m_pScan without a null check, so setup() has to
 * come before device events. disconnectDevice() cuts the device off again before the screen goes.
 */
#include "DevicePage.h"

#include "DeviceIpswUrlHelper.h"

#include "DeviceScan.h"
#include "ScanningModeGuide.h"
#include "DevicePageHost.h"
#include "DevicePageView.h"

#include "PageTr.h"
#include "ui_DevicePage.h"

#include "CDevice.h"
#include "Framework.h"
#include "CheckiTunes.h"
#include "DlgManuallyConnect.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "UICommonUtils.h"
#include "dlgExitDFU.h"
#include "frmHowto.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QRadioButton>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

// Both stacks are tested because a stacked widget keeps its current page while it is itself out of
// sight. A progress page left current in the inner stack must not count as a running scan when the
// outer stack shows another page.
DeviceSession::LeaveQuestion DevicePage::homeQuestion() const
{
    return DeviceSession::homeQuestion(ui->stackedFromiPhone->currentWidget() == ui->pageFromiPhoneStartUseBackup
                                       && ui->stackedScaniPhoneUseBackup->currentWidget()
                                           == ui->pageScaniPhoneUseBackupProgress);
}

// The labels are found by a recursive search of the progress page, so an animation added to the
// form there is covered without a change here. Labels without a movie are passed over.
void DevicePage::pauseScanProgress(bool paused)
{
    for (QLabel* label : ui->pageScaniPhoneUseBackupProgress->findChildren<QLabel*>()) {
        if (QMovie* movie = label->movie())
            movie->setPaused(paused);
    }
}

// m_pScan, m_pHowto and m_pGuide are still null when the constructor returns; setup() fills them
// in.
DevicePage::DevicePage(DevicePageView& view, DevicePageHost& host, QObject* parent)
    : QObject(parent)
    , ui(view.form())
    , m_view(view)
    , m_host(host)
{
    m_session = new DeviceSession(
        CDevice::instance(), DeviceSession::wantedDeviceIdFromArguments(QCoreApplication::arguments()), this);
    m_session->setITunesCheck(&isiTunesOlderThan);
    // The catalogue is asked for again at each call and not kept, because the host may have none
    // at one time and one later. An empty string stands for both cases: no catalogue, or no entry
    // for the current device.
    m_session->setCatalogueType([this] {
        DeviceIpswUrlHelper* catalogue = m_host.firmwareCatalogue();
        DeviceIpswInfo info;
        if (!catalogue || !catalogue->findCurrentDeviceIpsw(info))
            return QString();
        return info.type;
    });
    // The first state of the widgets is set before the session's signals are connected, so it
    // cannot overwrite a view that the session has asked for.
    setupView();
    connect(m_session, &DeviceSession::viewChanged, this, &DevicePage::showView);
    connect(m_session, &DeviceSession::deviceLeft, this, &DevicePage::onDeviceLeft);
    connect(m_session, &DeviceSession::deviceListChanged, this, &DevicePage::onDeviceListChanged);
    connect(m_session, &DeviceSession::dfuArrivedWhileWaiting, this, &DevicePage::onDfuArrivalWhileWaiting);
    connect(m_session, &DeviceSession::restartAnswered, this, &DevicePage::onRestartAnswer);
}

void DevicePage::setupView()
{
    // Not-connected help: the first foldable section starts open, the second closed.
    ui->btnShow->hide();
    ui->btnHide->show();
    ui->btnShow_2->show();
    ui->btnHide_2->hide();
    ui->frmFixMain->hide();
    ui->frame_44->hide();
    // The skin picks the trust picture of the current language.
    ui->lblFromiPhoneStartiOS7Image->setProperty("languageCode", JxResourceMgr::instance()->currentLanguage());
    // Qt does not evaluate property selectors again when a property changes. Setting a style sheet
    // does so, and this one holds nothing but a comment, so it refreshes the look without adding a
    // rule. The property therefore has to be set first; retranslate() repeats the pair in the same
    // order.
    ui->pageFromiPhoneStartiOS7->setStyleSheet(QStringLiteral("/* */"));
    // The device source decides between the iTunes-too-old notice and the
    // connect page once it starts the device monitor; until then the page
    // waits for a device.
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneConnect);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->btnFromiPhoneDFUStep1Start, ui->btnFromiPhoneUnknownFix2})
        Framework::customStyleNoEtchWin8(w);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->radioStandardMod, ui->radioAdvanceMod})
        Framework::customizeWidgetStyle(w);
    // A QLabel has no clicked signal, so the icon and the text of the question link report their
    // mouse releases through eventFilter().
    ui->lblHowtoExitDFUIcon->installEventFilter(this);
    ui->lblHowtoExitDFUText->installEventFilter(this);
    connect(ui->btnFromiPhoneiTunesLowRestart, &QAbstractButton::clicked, this, &DevicePage::restartProgramRequested);
    connect(ui->btnFixiOS_2, &QAbstractButton::clicked, this, &DevicePage::repairRequested);
    connect(ui->btnHome_2, &QAbstractButton::clicked, this, &DevicePage::homeRequested);
}

bool DevicePage::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested before the cast, since the object is a QMouseEvent only for mouse events.
    // The event is passed on to the base class afterwards, so the label still gets its own
    // handling.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
        && (watched == ui->lblHowtoExitDFUIcon || watched == ui->lblHowtoExitDFUText))
        toggleHowtoPopup();
    return QObject::eventFilter(watched, event);
}

void DevicePage::setMainWindow(QWidget* window)
{
    // The descriptions under the two scan modes start where the mode's text does.
    const int indent = ui->radioStandardMod->indicatorRect().width();
    // A width of 0 leaves the form's own minimum widths as they are.
    if (indent > 0) {
        ui->widgetPad->setMinimumWidth(indent);
        ui->widgetPad_2->setMinimumWidth(indent);
    }
    // The call copes with a missing pop-up, but the prompt text after it comes from m_pScan, so
    // setup() must have run before a main window is set.
    setHowtoParentWindow(window);
    ui->lblScaniPhone->setText(m_pScan->scanPromptRichText());
}

void DevicePage::showLinkTexts(const QString& link, const QString& iTunesDownloadUrl)
{
    // The placeholder address makes the text a link for QLabel. The click comes back as
    // linkActivated, which wireDevicePage() connects to the scan.
    const QString local = QStringLiteral("#");
    ui->lblBackToNormalMode->setText(
        screenTr("<a href=\"%1\" style=\"color:%2\">&lt;&lt;Back to Standard Mode</a>").arg(local, link));
    // Here %1 is the colour and %2 the address, the reverse of the text above, and translations
    // must keep to that. One arg() call fills both places in a single pass, so a sequence such as
    // %20 inside an inserted value is not taken for a placeholder.
    ui->lblFromiPhoneiTunesLowDownload->setText(
        screenTr("<span>1. Download the latest version of iTunes from <a href=\"%2\"><span style=\"color: %1;\">Apple "
                 "official website</span></a>.</span>")
            .arg(link, iTunesDownloadUrl));
    ui->lblAdvancedModeRecommend->setText(screenTr("<span style=\"color: %1;\">(Recommend)</span>").arg(link));
}

void DevicePage::showRepairName(const QString& name) { ui->btnFixiOS_2->setText(name); }

void DevicePage::retranslate()
{
    if (device()) {
        const QString prompt = m_pScan->scanPromptRichText();
        ui->lblScaniPhone->setText(prompt);
        // The prompt belongs to the first page of the inner stack; while another page is current
        // the label keeps its text.
        if (ui->stackedScaniPhoneUseBackup->currentIndex() == 0)
            ui->lblScaniPhoneUseBackup->setText(prompt);
        updateDownloadPrompt();
    }
    ui->lblFromiPhoneStartiOS7Image->setProperty("languageCode", JxResourceMgr::instance()->currentLanguage());
    ui->pageFromiPhoneStartiOS7->setStyleSheet(QStringLiteral("/* */"));
    updateTrustTexts();
    // Entry 0 is the prompt and is the one entry that is translated. Changing its text in place
    // keeps the user's selection and does not fire currentIndexChanged, which clearing and
    // refilling the list would do.
    if (ui->cboFromiPhoneUnknownFix2->count() > 0)
        ui->cboFromiPhoneUnknownFix2->setItemText(0, screenTr("Please choose your device"));
    if (device() && !device()->deviceList().isEmpty())
        updateDeviceLabel();
}

bool DevicePage::showsiTunesLowNotice() const
{
    return ui->stackedFromiPhone->currentWidget() == ui->pageFromiPhoneiTunesLow;
}

void DevicePage::showiTunesLowHome(bool shown) { ui->frmiTunesLowHome->setVisible(shown); }

// Must run before setMainWindow(), startMonitor() and disconnectDevice(), which rely on the scan
// set here.
void DevicePage::setup(DeviceScan* scan)
{
    m_pScan = scan;
    // The reboot out of scanning mode holds device status changes back.
    m_pHowto = new frmHowto(ui->stackedFromiPhone);
    connect(m_pHowto, &frmHowto::sgRebooting, this, &DevicePage::onRebooting);
    m_pGuide = new ScanningModeGuide(m_view, m_host, *this);
    // Connected here and not with the other session signals in the constructor, because the
    // handler needs m_pScan. The tabs are locked before the scan starts.
    connect(m_session, &DeviceSession::autoScanDue, this, [this] {
        m_host.lockTabs(3);
        m_pScan->startiPhone();
    });
}

void DevicePage::updateDownloadPrompt()
{
    if (m_pGuide)
        m_pGuide->updateDownloadPrompt();
}

void DevicePage::hideHowto()
{
    if (m_pHowto && m_pHowto->isVisible())
        m_pHowto->hide();
}

void DevicePage::startMonitor()
{
    // The list once, then watching (unless the installed iTunes is too
    // old), the signals and the device page.
    m_session->onDeviceList();
    // A false result means the installed iTunes is too old, and the notice takes the place of the
    // connect page.
    if (!m_session->startMonitor(
            JxProductInfo::instance()->extendParam(QStringLiteral("firmwareUrl"), QString()))) {
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneiTunesLow);
    } else {
        // Where no device can appear (no device access, device service not
        // running) the connect page says why instead of waiting for ever.
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneConnect);
        ui->lblFromiPhoneConnect->setWordWrap(true);
        if (!device()->monitorProblem().isEmpty())
            ui->lblFromiPhoneConnect->setText(device()->monitorProblem());
    }
    // The page has to be chosen before this call, since connectDeviceSignals() reads it to decide
    // the argument of replay(). Both outcomes above get the full wiring. The connections are not
    // made unique, so startMonitor() must run once: after a second run each click or status would
    // reach its slot twice.
    connectDeviceSignals();
    wireDevicePage();
}


void DevicePage::disconnectDevice()
{
    // The device object outlives the screen: none of its signals may reach
    // a half-destroyed screen.
    m_session->stopListening();
    // The page and the scan are separate receivers and are cut off one by one; the session has
    // dropped its own connections just before. m_pScan must not be null here, because
    // QObject::disconnect takes a null receiver to mean every receiver of the device's signals.
    if (CDevice* d = device()) {
        QObject::disconnect(d, nullptr, this, nullptr);
        QObject::disconnect(d, nullptr, m_pScan, nullptr);
    }
}


void DevicePage::setHowtoParentWindow(QWidget* window)
{
    if (m_pHowto)
        m_pHowto->setParentWindow(window);
}

// Falls back on the screen's own window while the host has no main window.
QWidget* DevicePage::dialogParent() const
{
    return m_host.mainWindow() ? m_host.mainWindow() : m_host.screenWindow();
}



void DevicePage::setHowtoScanMode(bool scanMode)
{
    if (m_pHowto)
        m_pHowto->setScanMode(scanMode);
}

void DevicePage::toggleHowtoPopup()
{
    if (!m_pHowto)
        return;
    if (m_pHowto->isVisible()) {
        m_pHowto->hide();
        return;
    }
    // The pop-up is shown before it is placed because Qt settles a widget's size when it is first
    // shown, and the position below depends on its height.
    m_pHowto->show();
    m_pHowto->raise();
    // Just above the question link, in the device stack's coordinates.
    const QPoint link = ui->frmHowtoExitDFU->mapTo(ui->stackedFromiPhone, QPoint(0, 0));
    // With the link 400 pixels down the stack and a pop-up 150 high, the top goes to 250, so the
    // lower edge meets the link. The left edge is moved in by the width of the icon.
    m_pHowto->move(ui->lblHowtoExitDFUIcon->width(), link.y() - m_pHowto->height());
}

// ---------------------------------------------------------------- wiring

void DevicePage::connectDeviceSignals()
{
    CDevice* d = device();
    if (!d)
        return;
    // The screen that owns the device takes every signal over; the backup
    // page and the review screen connect the same way while they own it.
    m_session->listen();
    connect(d, &CDevice::sgInjectResult, this, &DevicePage::slInjectResult);
    // The repair pages see each status after the device page has.
    using Change = RepairSteps::DeviceChange;
    // seen() builds one slot for each kind of change: the inner lambda keeps its own copy of the
    // value and emits it. Qt calls directly connected slots in the order of connection, so these
    // connections must stay below listen() for the session to act on a status before the repair
    // pages hear of it.
    const auto seen = [this](Change change) { return [this, change] { emit deviceStatusSeen(change); }; };
    connect(d, &CDevice::sgDeviceOff, this, seen(Change::Off));
    connect(d, &CDevice::sgDeviceOnNormal, this, seen(Change::Normal));
    connect(d, &CDevice::sgDeviceOnDFU, this, seen(Change::Dfu));
    connect(d, &CDevice::sgDeviceOnRecovery, this, seen(Change::Recovery));
    connect(d, &CDevice::sgDeviceOnRamdisk, this, seen(Change::Ramdisk));
    connect(d, &CDevice::sgDeviceOnOther, this, seen(Change::Other));
    // The argument is false while the iTunes-too-old notice is in front and true with another page
    // of the stack.
    m_session->replay(ui->stackedFromiPhone->currentWidget() != ui->pageFromiPhoneiTunesLow);
}

void DevicePage::wireDevicePage()
{
    connect(ui->btnFromiPhoneDFUPromptDownload, &QAbstractButton::clicked, this, &DevicePage::slDownload);
    connect(ui->btnFromiPhoneDFUPromptReboot, &QAbstractButton::clicked, this, &DevicePage::slReboot);
    connect(ui->frmDFUorRecBack, &DfuRecoveryView::restartClicked, this, &DevicePage::onRestartDevice);

    // Unknown device: the user names its type.
    QComboBox* combo = ui->cboFromiPhoneUnknownFix2;
    // The list is emptied and filled before its signal is connected, so slUnknownDropdownChanged()
    // does not run for the filling. That is why the button is disabled by hand below.
    combo->clear();
    combo->addItem(screenTr("Please choose your device"));
    // The order of these names matters: slUnknownNextClicked() hands the bare index to the
    // session. "iPhone 4" is 1, "iPhone 3GS" 2, "iPad 1" 3 and "iPod touch 4" 4, so a change here
    // needs the same change in what forceType() expects.
    for (const char* type : {"iPhone 4", "iPhone 3GS", "iPad 1", "iPod touch 4"})
        combo->addItem(QString::fromLatin1(type));
    ui->btnFromiPhoneUnknownFix2->setEnabled(false);
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &DevicePage::slUnknownDropdownChanged);
    connect(ui->btnFromiPhoneUnknownFix2, &QAbstractButton::clicked, this, &DevicePage::slUnknownNextClicked);

    connect(ui->btnScaniPhone, &QAbstractButton::clicked, m_pScan, &DeviceScan::startiPhone);
    connect(ui->btnFromiPhoneDFUStep1Start, &QAbstractButton::clicked, this, &DevicePage::tryDFUStart);
    connect(ui->btnScaniPhoneDependMod, &QAbstractButton::clicked, m_pScan, &DeviceScan::startiPhoneDependScanMod);
    connect(ui->btnScaniPhoneUseBackupStart, &QAbstractButton::clicked, m_pScan, &DeviceScan::slBackupStart);
    // The start button of the trust page and the one of the backup page lead to the same slot, so
    // a scan begins the same way from either.
    connect(ui->btnScaniPhoneStartiOS7, &QAbstractButton::clicked, m_pScan, &DeviceScan::slBackupStart);
    connect(ui->btnScaniPhoneUseBackupStop, &QAbstractButton::clicked, m_pScan, &DeviceScan::slBackupStop);
    connect(ui->btnDeviceNoConnected, &QAbstractButton::clicked, this, &DevicePage::onButtonNoConnectedClicked);
    connect(ui->btMC, &QAbstractButton::clicked, this, &DevicePage::onBtMCClicked);
    connect(ui->lblBackToNormalMode, &QLabel::linkActivated, m_pScan, &DeviceScan::onBackToNormalMode);
}


// ---------------------------------------------------------------- helpers

void DevicePage::focusDeviceTab()
{
    m_host.focusDeviceTab();
}

void DevicePage::showiTunesLow()
{
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneiTunesLow);
}




QString DevicePage::pluginPromptText() const
{
    // The type name goes into the sentence as it stands: "iPhone 4" gives "to enter the iPhone 4
    // device scanning mode". When firmwareExist() is true, the wording asks for the latest version
    // of the plugin instead of a plugin.
    const QString type = currentDeviceTypeName();
    if (device() && device()->firmwareExist())
        return screenTr(
            "Please download the latest version of plugin to enter the %1 device scanning mode.")
            .arg(type);
    return screenTr("Please download a plugin to enter the %1 device scanning mode.").arg(type);
}

void DevicePage::updateDeviceLabel()
{
    CDevice* d = device();
    if (!d)
        return;
    _device_st* current = d->currentDevice();
    const QString name = d->deviceName(current);
    ui->lblScaniPhoneUseBackupConnectedDevice->setText(name);
    const QString kind = currentDeviceTypeName();
    const QString info
        = UICommonUtils::deviceInfoText(name, kind, d->deviceVer(current), d->deviceSN(current));
    ui->lblScaniPhoneUseBackupConnectedDevice->setToolTip(info);
    // A type of "iPhone 4" is shown as " (iPhone 4)". Without a type the label is hidden and its
    // tooltip emptied, so that the details of an earlier device do not stay behind.
    if (kind.isEmpty()) {
        ui->lblScaniPhoneDeviceType->hide();
        ui->lblScaniPhoneDeviceType->setToolTip(QString());
    } else {
        // Its own label right after the name: the blank keeps them apart.
        ui->lblScaniPhoneDeviceType->setText(QStringLiteral(" (") + kind + QStringLiteral(")"));
        ui->lblScaniPhoneDeviceType->show();
        ui->lblScaniPhoneDeviceType->setToolTip(info);
    }
}

void DevicePage::updateTrustTexts()
{
    QString kind;
    if (device() && device()->currentDevice()) {
        const QString d = currentDeviceTypeName();
        // The family is found by a substring without regard to case, so "iPod touch 4" gives "iPod
        // touch" and "iPhone 3GS" gives "iPhone". With no device, or a type that matches none of
        // the three, kind stays empty and the neutral texts below are used.
        if (d.contains(QLatin1String("ipad"), Qt::CaseInsensitive))
            kind = QStringLiteral("iPad");
        else if (d.contains(QLatin1String("ipod"), Qt::CaseInsensitive))
            kind = QStringLiteral("iPod touch");
        else if (d.contains(QLatin1String("iphone"), Qt::CaseInsensitive))
            kind = QStringLiteral("iPhone");
    }
    if (kind.isEmpty()) {
        ui->lblFromiPhoneStartiOS7Title->setText(screenTr(
            "For the device that is running iOS 7 or above version, you need to click \"Trust\" on your device. "
            "Please follow the instruction below."));
        ui->lblFromiPhoneStartiOS7Text1->setText(
            screenTr("1. If your device is locked, please enter passcode to unlock it."));
        // One sentence runs over several labels, so the blanks at the ends of these strings are
        // part of the text and have to survive translation.
        ui->lblFromiPhoneStartiOS7Text21->setText(screenTr("2. Select "));
        ui->lblFromiPhoneStartiOS7Text23->setText(screenTr(" on the device's screen "));
        ui->lblFromiPhoneStartiOS7Tip2->setText(
            screenTr("If scanning failed, please try to reconnect your device."));
        ui->lblFromiPhoneStartiOS7Text25->setText(screenTr(" keep your device unlock."));
        return;
    }
    ui->lblFromiPhoneStartiOS7Title->setText(screenTr(
        "For the device that is running iOS 7 or above version, you need to click \"Trust\" on your %1. "
        "Please follow the instruction below.")
                                                 .arg(kind));
    ui->lblFromiPhoneStartiOS7Text1->setText(
        screenTr("1. If your %1 is locked, please enter passcode to unlock it.").arg(kind));
    // Japanese puts the device kind before the verb.
    if (JxResourceMgr::instance()->currentLanguage() == QLatin1String("ja"))
        ui->lblFromiPhoneStartiOS7Text21->setText(screenTr("2. Select %1").arg(kind));
    else
        ui->lblFromiPhoneStartiOS7Text21->setText(screenTr("2. Select "));
    ui->lblFromiPhoneStartiOS7Text23->setText(screenTr(" on the %1's screen.").arg(kind));
    ui->lblFromiPhoneStartiOS7Tip2->setText(
        screenTr("If scanning failed, please try to reconnect your %1.").arg(kind));
    ui->lblFromiPhoneStartiOS7Text25->setText(screenTr(" keep your %1 unlock.").arg(kind));
}

// ---------------------------------------------------------------- status slots

void DevicePage::showView(DeviceSession::View view)
{
    using View = DeviceSession::View;
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // View value added later. A value without a case leaves the page as it is.
    switch (view) {
    case View::Connect:
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneConnect);
        break;
    // The same notice as for ITunesTooOld, but without the call to focusDeviceTab().
    case View::ITunesTooOldForList:
        showiTunesLow();
        break;
    case View::ITunesTooOld:
        showiTunesLow();
        focusDeviceTab();
        break;
    case View::Standard:
    case View::ScanningModeReady:
    case View::ScanningModeNeedsPlugin:
        showNormal(view);
        break;
    // The two boot modes differ in the prompt page. Recovery gets the page with the Restart offer,
    // the one onRestartAnswer() returns to after a failed restart; DFU gets the manual one and
    // also calls focusDeviceTab().
    case View::DfuOfScanningModeDevice:
        showBootModeOfScanningModeDevice(ui->pageFromiPhoneDFUPromptRebootManual);
        focusDeviceTab();
        break;
    case View::RecoveryOfScanningModeDevice:
        showBootModeOfScanningModeDevice(ui->pageFromiPhoneDFUPromptReboot);
        break;
    case View::Dfu:
    case View::DfuIPhone7:
    case View::Recovery:
        showDfuOrRecovery(view);
        break;
    case View::ScanningMode:
        showScanningMode();
        break;
    case View::Unknown:
        // Going back to entry 0 also disables the Next button through slUnknownDropdownChanged().
        // If entry 0 is already current no signal comes, but then the button is disabled already.
        ui->cboFromiPhoneUnknownFix2->setCurrentIndex(0);
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneUnknown);
        focusDeviceTab();
        break;
    }
}

// The password prompt and the passcode tip concern the device that has just gone, so they are
// closed with it. The last call takes back the scan mode that showScanningMode() gave the pop-up.
void DevicePage::onDeviceLeft()
{
    m_pScan->rejectPasswordPrompt();
    m_pScan->hidePasscodeTip();
    setHowtoScanMode(false);
}

void DevicePage::showNormal(DeviceSession::View view)
{
    // An earlier boot-mode view or a missing plugin may have left the three steps disabled and the
    // prompt showing. Both are reset first, and the branch for a missing plugin below sets them
    // again where needed.
    ui->frmFromiPhoneDFUStep1->setEnabled(true);
    ui->frmFromiPhoneDFUStep2->setEnabled(true);
    ui->frmFromiPhoneDFUStep3->setEnabled(true);
    ui->frmFromiPhoneDFUPrompt->hide();
    updateDeviceLabel();

    if (view == DeviceSession::View::Standard) {
        ui->frmAdvancedModeBg->hide();
        ui->lblBackToNormalMode->hide();
        ui->btnScaniPhoneUseBackupStart->show();
    } else {
        // The device has a scanning mode too: both modes are offered.
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStartUseBackup);
        ui->frmAdvancedModeBg->show();
        // The advanced mode is preselected whenever such a device is shown, so a choice made for
        // an earlier arrival is not kept.
        ui->radioAdvanceMod->setChecked(true);
        ui->lblBackToNormalMode->show();
        ui->btnScaniPhoneUseBackupStart->hide();
        if (view == DeviceSession::View::ScanningModeReady) {
            ui->frmFromiPhoneDFUPrompt->hide();
        } else {
            // Without the plugin the steps cannot be followed yet, so they are disabled and the
            // download prompt is shown. Its text is renewed before its page comes up.
            ui->frmFromiPhoneDFUStep1->setEnabled(false);
            ui->frmFromiPhoneDFUStep2->setEnabled(false);
            ui->frmFromiPhoneDFUStep3->setEnabled(false);
            updateDownloadPrompt();
            ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(ui->pageFromiPhoneDFUPromptDownload);
            ui->frmFromiPhoneDFUPrompt->show();
        }
        // Reached for devices that offer both modes; a Standard device leaves out the call to
        // focusDeviceTab().
        focusDeviceTab();
    }
    // The scan page is put into state 0 before the stack switches to it, so that it does not
    // appear as an earlier scan left it.
    m_pScan->setScanPageState(0);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStartUseBackup);
}

// Shared by both boot modes of a device that has a scanning mode; the caller chooses the prompt
// page. The steps stay disabled until showNormal() or showScanningMode() enables them again.
void DevicePage::showBootModeOfScanningModeDevice(QWidget* prompt)
{
    ui->frmFromiPhoneDFUStep1->setEnabled(false);
    ui->frmFromiPhoneDFUStep2->setEnabled(false);
    ui->frmFromiPhoneDFUStep3->setEnabled(false);
    ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(prompt);
    ui->frmFromiPhoneDFUPrompt->show();
    ui->lblBackToNormalMode->hide();
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneDFU);
}

void DevicePage::showDfuOrRecovery(DeviceSession::View view)
{
    // What is not Recovery is one of the two DFU views: Dfu calls showDfu(false) and DfuIPhone7
    // calls showDfu(true).
    if (view == DeviceSession::View::Recovery)
        ui->frmDFUorRecBack->showRecovery();
    else
        ui->frmDFUorRecBack->showDfu(view == DeviceSession::View::DfuIPhone7);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneDFUorRecovery);
    focusDeviceTab();
}

void DevicePage::showScanningMode()
{
    ui->frmFromiPhoneDFUStep1->setEnabled(true);
    ui->frmFromiPhoneDFUStep2->setEnabled(true);
    ui->frmFromiPhoneDFUStep3->setEnabled(true);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStart);
    // The guide hears of the arrival after the page has been switched, so a page that it chooses
    // itself is not overwritten here.
    if (m_pGuide)
        m_pGuide->onScanningModeArrival();
    setHowtoScanMode(true);
}

void DevicePage::slUnknownDropdownChanged(int index)
{
    // Index 0 is the prompt to choose, not a device type.
    ui->btnFromiPhoneUnknownFix2->setEnabled(index != 0);
}

void DevicePage::slUnknownNextClicked()
{
    // The button is disabled at entry 0, so a click passes an index from 1 to 4, in the order in
    // which wireDevicePage() filled the list.
    m_session->forceType(ui->cboFromiPhoneUnknownFix2->currentIndex());
}

void DevicePage::onButtonNoConnectedClicked()
{
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneNotConnect);
}

void DevicePage::onBtMCClicked()
{
    // Shown without waiting; it deletes itself once closed.
    auto* dlg = new DlgManuallyConnect(m_host.screenWindow());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(Qt::WindowModal);
    dlg->open();
}


// ---------------------------------------------------------------- device list

void DevicePage::slDeviceList()
{
    m_session->onDeviceList();
}

void DevicePage::onDeviceListChanged(int count)
{
    // The device service may have started or stopped since the last list.
    const QString problem = device() ? device()->monitorProblem() : QString();
    // Written anew with each list, so a problem that has been solved gives way to the normal
    // prompt.
    ui->lblFromiPhoneConnect->setText(problem.isEmpty()
            ? screenTr("Please connect your iOS device to computer via USB cable")
            : problem);
    // The timer of 0 ms lets the tip open from the event loop, after the handlers of this list
    // change have returned. With one device or none left, a tip that is still open is closed;
    // m_pTipBox is a QPointer and turns null once the box is deleted.
    if (count > 1) {
        QTimer::singleShot(0, this, &DevicePage::slMultiDeviceConnectedTip);
    } else if (m_pTipBox) {
        m_pTipBox->accept();
    }
    // An empty list leaves the scan's failure box open; it is accepted as soon as a device is
    // listed.
    if (count > 0)
        m_pScan->acceptFailureBox();
}

void DevicePage::slMultiDeviceConnectedTip()
{
    // An open tip is not doubled, and none is raised while the program is in the background.
    if (m_pTipBox || !m_host.isInFront())
        return;
    if (!m_host.showsDeviceOrBackupPage())
        return;
    // The tip is marked as shown after the checks have passed. One held back because the program
    // was not in front or showed another page is not marked, so a later device list can still
    // bring it up.
    if (!m_session->multiDeviceTipDue())
        return;
    // Once per device-list change.
    m_session->multiDeviceTipShown();
    // Shown without waiting; the next device list closes it when the spare
    // devices are gone.
    m_pTipBox = JxMessageBox::ask(nullptr, JxMessageBox::iconInformation, JxProductInfo::instance()->productName(),
        screenTr(
            "Multiple iOS devices have been detected. Since our program only supports to operate one iOS "
            "device at a time, please disconnect spare iOS device(s), and only keep connecting the one "
            "you need to operate."),
        JxMessageBox::Ok, 0, 0, this, nullptr);
}

// ---------------------------------------------------------------- restart

bool DevicePage::requestRestart()
{
    // Returns true when a new restart request has gone out, which onRestartAnswer() will conclude.
    // A request that is still unanswered gives false without a message, so a repeated click has no
    // effect.
    switch (m_session->requestRestart()) {
    case DeviceSession::RestartRequest::NoDevice:
        // The page can outlive its device for a moment (the status change is
        // on its way); the user still learns why nothing happens.
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconWarning, JxProductInfo::instance()->productName(),
            screenTr("No device is connected. Please connect your device and try again."),
            JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return false;
    case DeviceSession::RestartRequest::AlreadyAsked:
        return false;
    case DeviceSession::RestartRequest::Asked:
        break;
    }
    // Both restart buttons lead to this one request, so both are disabled, whichever was clicked,
    // until the answer comes.
    ui->frmDFUorRecBack->setRestartEnabled(false);
    ui->btnFromiPhoneDFUPromptReboot->setEnabled(false);
    return true;
}

void DevicePage::slReboot()
{
    // Without a new request the prompt stays on its page, so the user is not left with a rebooting
    // notice for a restart that was not asked for.
    if (!requestRestart())
        return;
    ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(ui->pageFromiPhoneDFUPromptRebooting);
}

void DevicePage::onRestartDevice()
{
    requestRestart();
}

void DevicePage::onRestartAnswer(int result)
{
    // The buttons come back before the result is looked at, so a success and a failure both leave
    // them usable for the next device.
    ui->frmDFUorRecBack->setRestartEnabled(true);
    ui->btnFromiPhoneDFUPromptReboot->setEnabled(true);
    // A result of 0 is success: no message is shown, and the rebooting prompt stays until the
    // session reports another view.
    if (result == 0)
        return;
    // The device stays where it was: the prompt offers Restart again.
    if (ui->stackedFromiPhoneDFUPrompt->currentWidget() == ui->pageFromiPhoneDFUPromptRebooting)
        ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(ui->pageFromiPhoneDFUPromptReboot);
    JxMessageBox::ask(dialogParent(), JxMessageBox::iconWarning, JxProductInfo::instance()->productName(),
        screenTr("Your device could not be restarted.\nPlease try to:\nHold Home and Power button at the "
                              "same time till the Apple logo appears."),
        JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
}

void DevicePage::runExitScanningMode(_device_st* device, std::function<void()> done)
{
    Log("Startup", 1, "Leaving scanning mode at exit");
    // Status changes of the reboot are held back as during the pop-up's exit.
    onRebooting(true);
    // The dialog deletes itself once closed, so no pointer to it is kept. The hold on status
    // changes is set before it opens, so that a status from the reboot cannot slip through.
    auto* wait = new dlgExitDFU(m_host.mainWindow());
    wait->setAttribute(Qt::WA_DeleteOnClose);
    wait->setDevice(device);
    QPointer<DevicePage> self(this);
    // QDialog emits finished for accept and reject alike, so the hold is released however the
    // dialog ends. It is released before done() runs, so the callback finds the page following the
    // device again. An empty done is allowed, and nothing runs if the page has been destroyed
    // meanwhile.
    connect(wait, &QDialog::finished, this, [self, done = std::move(done)] {
        if (!self)
            return;
        self->onRebooting(false);
        if (done)
            done();
    });
    // open() returns at once, with the device still in its old mode. Work that needs the device
    // back in normal mode belongs in done, not after the call to this method.
    wait->open();
}

// ---------------------------------------------------------------- hooks

void DevicePage::slInjectResult(int result)
{
    // Nothing is passed on before setup() has created the guide.
    if (m_pGuide)
        m_pGuide->slInjectResult(result);
}

void DevicePage::tryDFUStart()
{
    if (m_pGuide)
        m_pGuide->tryDFUStart();
}

void DevicePage::slDownload()
{
    if (m_pGuide)
        m_pGuide->slDownload();
}

void DevicePage::onDfuArrivalWhileWaiting()
{
    // The session's signal is connected in the constructor, ahead of setup(), so an arrival before
    // the guide exists is dropped here.
    if (m_pGuide)
        m_pGuide->onDfuArrival();
}

// The device page runs its long work as Jobs and dialogs that end on their
// own; nothing is left to release before the working folders are handed over.
void DevicePage::releaseWorkers() { }
