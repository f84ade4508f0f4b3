#include "DevicePage.h"

#include "DeviceIpswUrlHelper.h"

#include "DeviceScan.h"
#include "ScanningModeGuide.h"
#include "frmRecoverStartup.h"

#include "PageTr.h"
#include "ui_DevicePage.h"

#include "CDevice.h"
#include "CheckiTunes.h"
#include "Clock.h"
#include "DlgManuallyConnect.h"
#include "DlgNoLockDown.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "PreferenceData.h"
#include "UICommonUtils.h"
#include "dlgExitDFU.h"
#include "frmHowto.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

namespace {
const char* const kScanningModeTypes[] = {"iPhone 4", "iPhone 3GS", "iPod touch 4", "iPad 1"};
const char* const kTag = "Startup";
// How long a device named with "-devID" is awaited.
const int kDeviceIdWaitMs = 3000;
} // namespace

DevicePage::DevicePage(Ui::DevicePageForm* form, frmRecoverStartup& screen)
    : QObject(&screen)
    , ui(form)
    , m_screen(screen)
{
    setupDevice();
}

void DevicePage::setup(DeviceScan* scan)
{
    m_pScan = scan;
    // The reboot out of scanning mode holds device status changes back.
    m_pHowto = new frmHowto(ui->stackedFromiPhone);
    connect(m_pHowto, &frmHowto::sgRebooting, this, &DevicePage::onRebooting);
    m_pGuide = new ScanningModeGuide(ui, m_screen, *this);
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
}

void DevicePage::awaitWantedDevice()
{
    if (!m_bNoDeviceAwaited)
        ClockTimer::singleShot(kDeviceIdWaitMs, this, [this] { onSetCurrentDeviceTimeout(); });
}

void DevicePage::disconnectDevice()
{
    // The device object outlives the screen: none of its signals may reach
    // a half-destroyed screen.
    if (m_pDevice) {
        QObject::disconnect(m_pDevice, nullptr, this, nullptr);
        QObject::disconnect(m_pDevice, nullptr, m_pScan, nullptr);
        QObject::disconnect(m_pDevice, nullptr, &m_screen, nullptr);
    }
}

bool DevicePage::hasSeveralDevices() const
{
    return m_pDevice && m_pDevice->deviceList().size() > 1;
}

void DevicePage::setHowtoParentWindow(QWidget* window)
{
    if (m_pHowto)
        m_pHowto->setParentWindow(window);
}

QWidget* DevicePage::dialogParent() const
{
    return m_screen.parentWindow() ? m_screen.parentWindow() : m_screen.window();
}

void DevicePage::setupDevice()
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
    // The edition's scanning-mode plugin.
    const JxProductInfo* product = JxProductInfo::instance();
    const auto param = [product](const char* key) {
        return product->extendParam(QLatin1String(key), QString()).trimmed();
    };
    m_pDevice->setPluginSource(param("pluginUrl"), param("pluginSize").toLongLong(),
                               QByteArray::fromHex(param("pluginMd5").toLatin1()),
                               QByteArray::fromHex(param("pluginSha1").toLatin1()));
}

QString DevicePage::wantedDeviceIdFromArguments(const QStringList& arguments)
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
    m_pHowto->show();
    m_pHowto->raise();
    // Just above the question link, in the device stack's coordinates.
    const QPoint link = ui->frmHowtoExitDFU->mapTo(ui->stackedFromiPhone, QPoint(0, 0));
    m_pHowto->move(ui->lblHowtoExitDFUIcon->width(), link.y() - m_pHowto->height());
}

// ---------------------------------------------------------------- wiring

void DevicePage::connectDeviceSignals()
{
    if (!m_pDevice)
        return;
    // The screen that owns the device takes every signal over; the backup
    // page and the review screen connect the same way while they own it.
    QObject::disconnect(m_pDevice, nullptr, nullptr, nullptr);
    CDevice* d = m_pDevice;
    connect(d, &CDevice::sgDeviceList, this, &DevicePage::slDeviceList);
    connect(d, &CDevice::sgDeviceOff, this, &DevicePage::slDeviceOff);
    connect(d, &CDevice::sgDeviceOnNormal, this, &DevicePage::slDeviceOnNormal);
    connect(d, &CDevice::sgDeviceOnDFU, this, &DevicePage::slDeviceOnDFU);
    connect(d, &CDevice::sgDeviceOnRecovery, this, &DevicePage::slDeviceOnRecovery);
    connect(d, &CDevice::sgDeviceOnRamdisk, this, &DevicePage::slDeviceOnRamdisk);
    connect(d, &CDevice::sgDeviceOnOther, this, &DevicePage::slDeviceOnOther);
    connect(d, &CDevice::sgInjectResult, this, &DevicePage::slInjectResult);
    connect(d, &CDevice::sgBackupTestDone, m_pScan, &DeviceScan::slBackupTestDone);
    connect(d, &CDevice::sgBackupOK, m_pScan, &DeviceScan::slBackupOK);
    connect(d, &CDevice::sgBackupNoLockDown, m_pScan, &DeviceScan::slBackupNoLockDown);
    connect(d, &CDevice::sgBackupNoKey, m_pScan, &DeviceScan::slBackupNoKey);
    connect(d, &CDevice::sgBackupKeyError, m_pScan, &DeviceScan::slBackupKeyError);
    connect(d, &CDevice::sgBackupNoExe, m_pScan, &DeviceScan::slBackupNoExe);
    connect(d, &CDevice::sgBackupFail, m_pScan, &DeviceScan::slBackupFail);
    connect(d, &CDevice::sgBackupUserCancel, m_pScan, &DeviceScan::slBackupUserCancel);
    connect(d, &CDevice::sgBackupDeviceDrop, m_pScan, &DeviceScan::slBackupDeviceDrop);
    connect(d, &CDevice::sgBackupLocked, m_pScan, &DeviceScan::slBackupLocked);
    connect(d, &CDevice::sgBackupNoSpace, m_pScan, &DeviceScan::slBackupNoSpace);
    connect(d, &CDevice::sgBackupProgress, m_pScan, &DeviceScan::slBackupProgress);
    connect(d, &CDevice::sgRebootResult, this, &DevicePage::onRestartAnswer);
    // The repair pages see each status after the device page has.
    connect(d, &CDevice::sgDeviceOff, &m_screen, &frmRecoverStartup::onDeviceOffInFix);
    connect(d, &CDevice::sgDeviceOnNormal, &m_screen, &frmRecoverStartup::onDeviceOnNormalInFix);
    connect(d, &CDevice::sgDeviceOnDFU, &m_screen, &frmRecoverStartup::onDeviceOnDFUInFix);
    connect(d, &CDevice::sgDeviceOnRecovery, &m_screen, &frmRecoverStartup::onDeviceOnRecoveryInFix);
    connect(d, &CDevice::sgDeviceOnRamdisk, &m_screen, &frmRecoverStartup::onDeviceOnRamdiskInFix);
    connect(d, &CDevice::sgDeviceOnOther, &m_screen, &frmRecoverStartup::onDeviceOnOtherInFix);

    // Replay the status. A device that is already current (for example the
    // one named with "-devID") stays current; only without one, and when no
    // device is awaited, the first listed device is taken.
    const QList<_device_st*> list = d->deviceList();
    if (!list.isEmpty()) {
        _device_st* current = d->currentDevice();
        if ((!current || !list.contains(current)) && m_bNoDeviceAwaited)
            d->setCurrentDevice(list.first());
        d->simulateDeviceOn();
    } else if (ui->stackedFromiPhone->currentWidget() != ui->pageFromiPhoneiTunesLow) {
        slDeviceOff();
    }
}

void DevicePage::wireDevicePage()
{
    connect(ui->btnFromiPhoneDFUPromptDownload, &QAbstractButton::clicked, this, &DevicePage::slDownload);
    connect(ui->btnFromiPhoneDFUPromptReboot, &QAbstractButton::clicked, this, &DevicePage::slReboot);
    connect(ui->btnRestart, &QAbstractButton::clicked, this, &DevicePage::onRestartDevice);

    // Unknown device: the user names its type.
    QComboBox* combo = ui->cboFromiPhoneUnknownFix2;
    combo->clear();
    combo->addItem(frmRecoverStartup::tr("Please choose your device"));
    for (const char* type : {"iPhone 4", "iPhone 3GS", "iPad 1", "iPod touch 4"})
        combo->addItem(QString::fromLatin1(type));
    ui->btnFromiPhoneUnknownFix2->setEnabled(false);
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &DevicePage::slUnknownDropdownChanged);
    connect(ui->btnFromiPhoneUnknownFix2, &QAbstractButton::clicked, this, &DevicePage::slUnknownNextClicked);

    connect(ui->btnScaniPhone, &QAbstractButton::clicked, m_pScan, &DeviceScan::startiPhone);
    connect(ui->btnFromiPhoneDFUStep1Start, &QAbstractButton::clicked, this, &DevicePage::tryDFUStart);
    connect(ui->btnScaniPhoneDependMod, &QAbstractButton::clicked, m_pScan, &DeviceScan::startiPhoneDependScanMod);
    connect(ui->btnScaniPhoneUseBackupStart, &QAbstractButton::clicked, m_pScan, &DeviceScan::slBackupStart);
    connect(ui->btnScaniPhoneStartiOS7, &QAbstractButton::clicked, m_pScan, &DeviceScan::slBackupStart);
    connect(ui->btnScaniPhoneUseBackupStop, &QAbstractButton::clicked, m_pScan, &DeviceScan::slBackupStop);
    connect(ui->btnDeviceNoConnected, &QAbstractButton::clicked, this, &DevicePage::onButtonNoConnectedClicked);
    connect(ui->btMC, &QAbstractButton::clicked, this, &DevicePage::onBtMCClicked);
    connect(ui->lblBackToNormalMode, &QLabel::linkActivated, m_pScan, &DeviceScan::onBackToNormalMode);
}

void DevicePage::dispatchDeviceStatus(int status)
{
    switch (status) {
    case DeviceOff: slDeviceOff(); break;
    case DeviceNormal: slDeviceOnNormal(); break;
    case DeviceDFU: slDeviceOnDFU(); break;
    case DeviceRecovery: slDeviceOnRecovery(); break;
    case DeviceRamdisk: slDeviceOnRamdisk(); break;
    case DeviceOther: slDeviceOnOther(); break;
    default: break;
    }
    m_nPendingStatus = -1;
}

// ---------------------------------------------------------------- helpers

void DevicePage::focusDeviceTab()
{
    m_screen.tabs().at(0)->setFocus(Qt::OtherFocusReason);
}

void DevicePage::showiTunesLow()
{
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneiTunesLow);
}

bool DevicePage::isScanningModeType(const QString& type)
{
    const QString t = type.trimmed();
    for (const char* known : kScanningModeTypes) {
        if (t.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString DevicePage::currentDeviceTypeName() const
{
    if (!m_pDevice || !m_pDevice->currentDevice())
        return QString();
    return m_pDevice->deviceType(m_pDevice->currentDevice());
}

int DevicePage::iOSMajorVersion() const
{
    if (!m_pDevice)
        return 0;
    return DlgNoLockDown::majorVersion(m_pDevice->deviceVer(m_pDevice->currentDevice()));
}

QString DevicePage::pluginPromptText() const
{
    const QString type = currentDeviceTypeName();
    if (m_pDevice && m_pDevice->firmwareExist())
        return frmRecoverStartup::tr(
            "Please download the latest version of plugin to enter the %1 device scanning mode.")
            .arg(type);
    return frmRecoverStartup::tr("Please download a plugin to enter the %1 device scanning mode.").arg(type);
}

void DevicePage::updateDeviceLabel()
{
    if (!m_pDevice)
        return;
    _device_st* current = m_pDevice->currentDevice();
    const QString name = m_pDevice->deviceName(current);
    ui->lblScaniPhoneUseBackupConnectedDevice->setText(name);
    const QString kind = currentDeviceTypeName();
    const QString info
        = UICommonUtils::deviceInfoText(name, kind, m_pDevice->deviceVer(current), m_pDevice->deviceSN(current));
    ui->lblScaniPhoneUseBackupConnectedDevice->setToolTip(info);
    if (kind.isEmpty()) {
        ui->lblScaniPhoneDeviceType->hide();
        ui->lblScaniPhoneDeviceType->setToolTip(QString());
    } else {
        ui->lblScaniPhoneDeviceType->setText(QStringLiteral("(") + kind + QStringLiteral(")"));
        ui->lblScaniPhoneDeviceType->show();
        ui->lblScaniPhoneDeviceType->setToolTip(info);
    }
}

void DevicePage::updateTrustTexts()
{
    QString kind;
    if (m_pDevice && m_pDevice->currentDevice()) {
        const QString d = currentDeviceTypeName();
        if (d.contains(QLatin1String("ipad"), Qt::CaseInsensitive))
            kind = QStringLiteral("iPad");
        else if (d.contains(QLatin1String("ipod"), Qt::CaseInsensitive))
            kind = QStringLiteral("iPod touch");
        else if (d.contains(QLatin1String("iphone"), Qt::CaseInsensitive))
            kind = QStringLiteral("iPhone");
    }
    if (kind.isEmpty()) {
        ui->lblFromiPhoneStartiOS7Title->setText(frmRecoverStartup::tr(
            "For the device that is runing iOS 7 or above version, you need to click \"Trust\" on your device. "
            "Please follow the instruction below."));
        ui->lblFromiPhoneStartiOS7Text1->setText(
            frmRecoverStartup::tr("1. If your device is locked, please enter passcode to unlock it."));
        ui->lblFromiPhoneStartiOS7Text21->setText(frmRecoverStartup::tr("2. Select "));
        ui->lblFromiPhoneStartiOS7Text23->setText(frmRecoverStartup::tr(" on the device's screen "));
        ui->lblFromiPhoneStartiOS7Tip2->setText(
            frmRecoverStartup::tr("If scanning failed, please try to reconnect your device."));
        ui->lblFromiPhoneStartiOS7Text25->setText(frmRecoverStartup::tr(" keep your device unlock."));
        return;
    }
    ui->lblFromiPhoneStartiOS7Title->setText(frmRecoverStartup::tr(
        "For the device that is runing iOS 7 or above version, you need to click \"Trust\" on your %1. "
        "Please follow the instruction below.")
                                                 .arg(kind));
    ui->lblFromiPhoneStartiOS7Text1->setText(
        frmRecoverStartup::tr("1. If your %1 is locked, please enter passcode to unlock it.").arg(kind));
    // Japanese puts the device kind before the verb.
    if (JxResourceMgr::instance()->currentLanguage() == QLatin1String("ja"))
        ui->lblFromiPhoneStartiOS7Text21->setText(frmRecoverStartup::tr("2. Select %1").arg(kind));
    else
        ui->lblFromiPhoneStartiOS7Text21->setText(frmRecoverStartup::tr("2. Select "));
    ui->lblFromiPhoneStartiOS7Text23->setText(frmRecoverStartup::tr(" on the %1's screen.").arg(kind));
    ui->lblFromiPhoneStartiOS7Tip2->setText(
        frmRecoverStartup::tr("If scanning failed, please try to reconnect your %1.").arg(kind));
    ui->lblFromiPhoneStartiOS7Text25->setText(frmRecoverStartup::tr(" keep your %1 unlock.").arg(kind));
}

// ---------------------------------------------------------------- status slots

void DevicePage::slDeviceOff()
{
    if (m_bWaitingDFU || m_bInjecting || m_bDeviceBackup || m_bPluginDownloading || m_bRebooting) {
        m_nPendingStatus = DeviceOff;
        return;
    }
    m_nPluginTryCount = 0;
    m_pScan->rejectPasswordPrompt();
    const QList<_device_st*> list = m_pDevice ? m_pDevice->deviceList() : QList<_device_st*>();
    if (list.isEmpty())
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneConnect);
    m_pScan->hidePasscodeTip();
    setHowtoScanMode(false);
    // Another device is still there: it becomes the current one, unless a
    // device named on the command line is still awaited.
    if (!list.isEmpty() && !m_pDevice->currentDevice() && m_bNoDeviceAwaited) {
        if (m_pDevice->setCurrentDevice(list.first()))
            m_pDevice->simulateDeviceOn();
    }
}

void DevicePage::slDeviceOnNormal()
{
    if (!m_bNoDeviceAwaited)
        return;
    if (m_bWaitingDFU || m_bInjecting || m_bDeviceBackup || m_bPluginDownloading || m_bRebooting) {
        m_nPendingStatus = DeviceNormal;
        return;
    }
    if (iOSMajorVersion() >= 7 && isiTunesOlderThan(11, 1)) {
        showiTunesLow();
        focusDeviceTab();
        return;
    }
    ui->frmFromiPhoneDFUStep1->setEnabled(true);
    ui->frmFromiPhoneDFUStep2->setEnabled(true);
    ui->frmFromiPhoneDFUStep3->setEnabled(true);
    ui->frmFromiPhoneDFUPrompt->hide();
    updateDeviceLabel();

    if (m_pDevice->supportDevice()) {
        const bool exists = m_pDevice->firmwareExist();
        const bool needUpdate = m_pDevice->firmwareNeedUpdate();
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStartUseBackup);
        ui->frmAdvancedModeBg->show();
        ui->radioAdvanceMod->setChecked(true);
        ui->lblBackToNormalMode->show();
        ui->btnScaniPhoneUseBackupStart->hide();
        if (exists && !needUpdate) {
            ui->frmFromiPhoneDFUPrompt->hide();
        } else {
            ui->frmFromiPhoneDFUStep1->setEnabled(false);
            ui->frmFromiPhoneDFUStep2->setEnabled(false);
            ui->frmFromiPhoneDFUStep3->setEnabled(false);
            updateDownloadPrompt();
            ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(ui->pageFromiPhoneDFUPromptDownload);
            ui->frmFromiPhoneDFUPrompt->show();
        }
        focusDeviceTab();
    } else {
        ui->frmAdvancedModeBg->hide();
        ui->lblBackToNormalMode->hide();
        ui->btnScaniPhoneUseBackupStart->show();
    }
    m_pScan->setScanPageState(0);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStartUseBackup);
}

void DevicePage::slDeviceOnDFU()
{
    if (!m_bNoDeviceAwaited)
        return;
    if (m_bPluginDownloading || m_bRebooting) {
        m_nPendingStatus = DeviceDFU;
        return;
    }
    if (m_bWaitingDFU) {
        onDfuArrivalWhileWaiting();
        return;
    }
    if (m_bInjecting)
        return;

    QString type = m_pDevice->deviceType(m_pDevice->currentDevice());
    if (type.trimmed().isEmpty())
        type = catalogueTypeOfCurrentDevice();
    if (m_pDevice->currentDevice() && isScanningModeType(m_pDevice->deviceType(m_pDevice->currentDevice()))) {
        ui->frmFromiPhoneDFUStep1->setEnabled(false);
        ui->frmFromiPhoneDFUStep2->setEnabled(false);
        ui->frmFromiPhoneDFUStep3->setEnabled(false);
        ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(ui->pageFromiPhoneDFUPromptRebootManual);
        ui->frmFromiPhoneDFUPrompt->show();
        ui->lblBackToNormalMode->hide();
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneDFU);
        focusDeviceTab();
        return;
    }
    ui->stackedWidgetDFUorRec->setCurrentWidget(ui->pageDFU);
    const bool iPhone7 = type.trimmed().compare(QLatin1String("iPhone 7"), Qt::CaseInsensitive) == 0
        || type.trimmed().compare(QLatin1String("iPhone 7 Plus"), Qt::CaseInsensitive) == 0;
    ui->lblDFUiPhone7DeviceInfo->setVisible(iPhone7);
    ui->lblDFUiPhone7Image->setVisible(iPhone7);
    ui->lblDFUOtherDeviceInfo->setVisible(!iPhone7);
    ui->lblDFUOtherDeviceImage->setVisible(!iPhone7);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneDFUorRecovery);
    focusDeviceTab();
}

void DevicePage::slDeviceOnRecovery()
{
    if (!m_bNoDeviceAwaited)
        return;
    if (m_bWaitingDFU || m_bInjecting || m_bPluginDownloading || m_bRebooting) {
        m_nPendingStatus = DeviceRecovery;
        return;
    }
    QString type = m_pDevice->deviceType(m_pDevice->currentDevice());
    if (type.trimmed().isEmpty())
        type = catalogueTypeOfCurrentDevice();
    if (isScanningModeType(type)) {
        ui->frmFromiPhoneDFUStep1->setEnabled(false);
        ui->frmFromiPhoneDFUStep2->setEnabled(false);
        ui->frmFromiPhoneDFUStep3->setEnabled(false);
        ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(ui->pageFromiPhoneDFUPromptReboot);
        ui->frmFromiPhoneDFUPrompt->show();
        ui->lblBackToNormalMode->hide();
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneDFU);
        return;
    }
    ui->stackedWidgetDFUorRec->setCurrentWidget(ui->pageRec);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneDFUorRecovery);
    focusDeviceTab();
}

void DevicePage::slDeviceOnRamdisk()
{
    if (!m_bNoDeviceAwaited)
        return;
    if (m_bPluginDownloading || m_bRebooting) {
        m_nPendingStatus = DeviceRamdisk;
        return;
    }
    // The device arrived in scanning mode.
    m_pScan->clearBackupPath();
    m_bWaitingDFU = false;
    m_bInjecting = false;
    m_pDevice->toggleInjectState(false);
    ui->frmFromiPhoneDFUStep1->setEnabled(true);
    ui->frmFromiPhoneDFUStep2->setEnabled(true);
    ui->frmFromiPhoneDFUStep3->setEnabled(true);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStart);
    if (m_pGuide)
        m_pGuide->onScanningModeArrival();
    setHowtoScanMode(true);
    if (m_bAutoScan) {
        m_screen.lockTabs(3);
        m_pScan->startiPhone();
    }
}

void DevicePage::slDeviceOnOther()
{
    if (!m_bNoDeviceAwaited)
        return;
    if (m_bWaitingDFU || m_bInjecting || m_bPluginDownloading || m_bRebooting) {
        m_nPendingStatus = DeviceOther;
        return;
    }
    if (isiTunesOlderThan(11, 4)) {
        showiTunesLow();
        focusDeviceTab();
        return;
    }
    ui->cboFromiPhoneUnknownFix2->setCurrentIndex(0);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneUnknown);
    focusDeviceTab();
}

void DevicePage::slUnknownDropdownChanged(int index)
{
    ui->btnFromiPhoneUnknownFix2->setEnabled(index != 0);
}

void DevicePage::slUnknownNextClicked()
{
    const int index = ui->cboFromiPhoneUnknownFix2->currentIndex();
    if (index < 1)
        return;
    m_pDevice->forceType(index);
    slDeviceOnNormal();
}

void DevicePage::onButtonNoConnectedClicked()
{
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneNotConnect);
}

void DevicePage::onBtMCClicked()
{
    // Shown without waiting; it deletes itself once closed.
    auto* dlg = new DlgManuallyConnect(m_screen.window());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(Qt::WindowModal);
    dlg->open();
}

void DevicePage::onRebooting(bool rebooting)
{
    m_bRebooting = rebooting;
    if (!rebooting && m_pDevice)
        dispatchDeviceStatus(m_pDevice->currentDeviceStatus());
}

// ---------------------------------------------------------------- device list

void DevicePage::slDeviceList()
{
    if (isiTunesOlderThan(10, 7)) {
        showiTunesLow();
        return;
    }
    // The device service may have started or stopped since the last list.
    const QString problem = m_pDevice ? m_pDevice->monitorProblem() : QString();
    ui->lblFromiPhoneConnect->setText(problem.isEmpty()
            ? frmRecoverStartup::tr("Please connect your iOS device to computer via USB cable")
            : problem);
    const QList<_device_st*> list = m_pDevice ? m_pDevice->deviceList() : QList<_device_st*>();
    if (list.size() > 1) {
        m_bMultiDevice = true;
        QTimer::singleShot(0, this, &DevicePage::slMultiDeviceConnectedTip);
    } else {
        m_bMultiDevice = false;
        if (m_pTipBox)
            m_pTipBox->accept();
    }
    if (!list.isEmpty())
        m_pScan->acceptFailureBox();

    if (!m_bNoDeviceAwaited && !m_strWantedDeviceId.isEmpty()) {
        const quint64 wanted = m_strWantedDeviceId.toULongLong();
        for (_device_st* device : list) {
            if (m_pDevice->deviceECID(device) != wanted)
                continue;
            Log("Device", 1, "the device named on the command line is connected");
            m_bNoDeviceAwaited = true;
            m_pDevice->setCurrentDevice(device);
            m_pDevice->simulateDeviceOn();
            m_pDevice->setEnabledAutoCurrentDevice(true);
            break;
        }
    }
}

void DevicePage::onSetCurrentDeviceTimeout()
{
    const bool wasAwaited = !m_bNoDeviceAwaited;
    m_bNoDeviceAwaited = true;
    if (!m_pDevice)
        return;
    m_pDevice->setEnabledAutoCurrentDevice(true);
    const QList<_device_st*> list = m_pDevice->deviceList();
    if (wasAwaited && !list.isEmpty()) {
        Log("Device", 1, "the device named on the command line did not come; the first device is used");
        m_pDevice->setCurrentDevice(list.first());
        m_pDevice->simulateDeviceOn();
    }
}

void DevicePage::slMultiDeviceConnectedTip()
{
    if (m_pTipBox || m_bInjecting || m_bWaitingDFU || m_bDeviceBackup || !m_screen.isInFront())
        return;
    const bool deviceTab = m_screen.tabs().at(0)->property("selected").toBool();
    if (!deviceTab && !m_screen.isBackupPageCurrent())
        return;
    if (!m_bMultiDevice || m_bAutoScan || m_bPluginDownloading || m_bRebooting)
        return;
    if (!m_pDevice || m_pDevice->deviceList().size() <= 1)
        return;
    // Once per device-list change.
    m_bMultiDevice = false;
    // Shown without waiting; the next device list closes it when the spare
    // devices are gone.
    m_pTipBox = JxMessageBox::ask(nullptr, JxMessageBox::iconInformation, JxProductInfo::instance()->productName(),
        frmRecoverStartup::tr(
            "Multiple iOS devices have been detected. Since our program only supports to operate one iOS "
            "device at a time, please disconnect spare iOS device(s), and only keep connecting the one "
            "you need to operate."),
        JxMessageBox::Ok, 0, 0, this, nullptr);
}

// ---------------------------------------------------------------- restart

bool DevicePage::requestRestart()
{
    if (!m_pDevice || !m_pDevice->currentDevice()) {
        // The page can outlive its device for a moment (the status change is
        // on its way); the user still learns why nothing happens.
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconWarning, JxProductInfo::instance()->productName(),
            frmRecoverStartup::tr("No device is connected. Please connect your device and try again."),
            JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return false;
    }
    if (m_bRestartRequested)
        return false; // one request at a time; its answer is on the way
    m_bRestartRequested = true;
    ui->btnRestart->setEnabled(false);
    ui->btnFromiPhoneDFUPromptReboot->setEnabled(false);
    Log(kTag, 1, "Restart of the device asked for");
    // The device's next status shows a successful restart; only a refusal
    // needs an answer here (onRestartAnswer).
    m_pDevice->slReboot(nullptr);
    return true;
}

void DevicePage::slReboot()
{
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
    // Answers to other reboot requests (the exit dialog's) are theirs.
    if (!m_bRestartRequested)
        return;
    m_bRestartRequested = false;
    ui->btnRestart->setEnabled(true);
    ui->btnFromiPhoneDFUPromptReboot->setEnabled(true);
    Log(kTag, 1, "Restart of the device answered %d", result);
    if (result == 0)
        return;
    // The device stays where it was: the prompt offers Restart again.
    if (ui->stackedFromiPhoneDFUPrompt->currentWidget() == ui->pageFromiPhoneDFUPromptRebooting)
        ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(ui->pageFromiPhoneDFUPromptReboot);
    JxMessageBox::ask(dialogParent(), JxMessageBox::iconWarning, JxProductInfo::instance()->productName(),
        frmRecoverStartup::tr("Your device could not be restarted.\nPlease try to:\nHold Home and Power button at the "
                              "same time till the Apple logo appears."),
        JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
}

void DevicePage::runExitScanningMode(_device_st* device, std::function<void()> done)
{
    Log(kTag, 1, "Leaving scanning mode at exit");
    // Status changes of the reboot are held back as during the pop-up's exit.
    onRebooting(true);
    auto* wait = new dlgExitDFU(m_screen.parentWindow());
    wait->setAttribute(Qt::WA_DeleteOnClose);
    wait->setDevice(device);
    QPointer<DevicePage> self(this);
    connect(wait, &QDialog::finished, this, [self, done = std::move(done)] {
        if (!self)
            return;
        self->onRebooting(false);
        if (done)
            done();
    });
    wait->open();
}

// ---------------------------------------------------------------- hooks

void DevicePage::slInjectResult(int result)
{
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
    if (m_pGuide)
        m_pGuide->onDfuArrival();
}

QString DevicePage::catalogueTypeOfCurrentDevice() const
{
    DeviceIpswUrlHelper* catalogue = m_screen.firmwareCatalogue();
    DeviceIpswInfo info;
    if (!catalogue || !catalogue->findCurrentDeviceIpsw(info))
        return QString();
    return info.type;
}
// The device page runs its long work as Jobs and dialogs that end on their
// own; nothing is left to release before the working folders are handed over.
void DevicePage::releaseWorkers() { }
