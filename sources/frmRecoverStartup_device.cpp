// The device source of the start screen: follows the connected device's
// status with the pages of the device stack, keeps a status that arrives
// while a step must not be disturbed, waits for a device named with
// "-devID", warns about several devices and keeps the device texts current.

#include "frmRecoverStartup.h"

#include "ui_frmRecoverStartup.h"

#include "CDevice.h"
#include "CheckiTunes.h"
#include "DlgManuallyConnect.h"
#include "DlgNoLockDown.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "UICommonUtils.h"
#include "frmLockdown.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace {
const char* const kScanningModeTypes[] = {"iPhone 4", "iPhone 3GS", "iPod touch 4", "iPad 1"};
} // namespace

// ---------------------------------------------------------------- wiring

void frmRecoverStartup::connectDeviceSignals()
{
    if (!m_pDevice)
        return;
    // The screen that owns the device takes every signal over; the backup
    // page and the review screen connect the same way while they own it.
    QObject::disconnect(m_pDevice, nullptr, nullptr, nullptr);
    CDevice* d = m_pDevice;
    connect(d, &CDevice::sgDeviceList, this, &frmRecoverStartup::slDeviceList);
    connect(d, &CDevice::sgDeviceOff, this, &frmRecoverStartup::slDeviceOff);
    connect(d, &CDevice::sgDeviceOnNormal, this, &frmRecoverStartup::slDeviceOnNormal);
    connect(d, &CDevice::sgDeviceOnDFU, this, &frmRecoverStartup::slDeviceOnDFU);
    connect(d, &CDevice::sgDeviceOnRecovery, this, &frmRecoverStartup::slDeviceOnRecovery);
    connect(d, &CDevice::sgDeviceOnRamdisk, this, &frmRecoverStartup::slDeviceOnRamdisk);
    connect(d, &CDevice::sgDeviceOnOther, this, &frmRecoverStartup::slDeviceOnOther);
    connect(d, &CDevice::sgInjectResult, this, &frmRecoverStartup::slInjectResult);
    connect(d, &CDevice::sgBackupTestDone, this, &frmRecoverStartup::slBackupTestDone);
    connect(d, &CDevice::sgBackupOK, this, &frmRecoverStartup::slBackupOK);
    connect(d, &CDevice::sgBackupNoLockDown, this, &frmRecoverStartup::slBackupNoLockDown);
    connect(d, &CDevice::sgBackupNoKey, this, &frmRecoverStartup::slBackupNoKey);
    connect(d, &CDevice::sgBackupKeyError, this, &frmRecoverStartup::slBackupKeyError);
    connect(d, &CDevice::sgBackupNoExe, this, &frmRecoverStartup::slBackupNoExe);
    connect(d, &CDevice::sgBackupFail, this, &frmRecoverStartup::slBackupFail);
    connect(d, &CDevice::sgBackupUserCancel, this, &frmRecoverStartup::slBackupUserCancel);
    connect(d, &CDevice::sgBackupDeviceDrop, this, &frmRecoverStartup::slBackupDeviceDrop);
    connect(d, &CDevice::sgBackupLocked, this, &frmRecoverStartup::slBackupLocked);
    connect(d, &CDevice::sgBackupNoSpace, this, &frmRecoverStartup::slBackupNoSpace);
    connect(d, &CDevice::sgBackupProgress, this, &frmRecoverStartup::slBackupProgress);
    connect(d, &CDevice::sgRebootResult, this, &frmRecoverStartup::onRestartAnswer);
    // The repair pages see each status after the device page has.
    connect(d, &CDevice::sgDeviceOff, this, &frmRecoverStartup::onDeviceOffInFix);
    connect(d, &CDevice::sgDeviceOnNormal, this, &frmRecoverStartup::onDeviceOnNormalInFix);
    connect(d, &CDevice::sgDeviceOnDFU, this, &frmRecoverStartup::onDeviceOnDFUInFix);
    connect(d, &CDevice::sgDeviceOnRecovery, this, &frmRecoverStartup::onDeviceOnRecoveryInFix);
    connect(d, &CDevice::sgDeviceOnRamdisk, this, &frmRecoverStartup::onDeviceOnRamdiskInFix);
    connect(d, &CDevice::sgDeviceOnOther, this, &frmRecoverStartup::onDeviceOnOtherInFix);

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

void frmRecoverStartup::wireDevicePage()
{
    connect(ui->btnFromiPhoneDFUPromptDownload, &QAbstractButton::clicked, this, &frmRecoverStartup::slDownload);
    connect(ui->btnFromiPhoneDFUPromptReboot, &QAbstractButton::clicked, this, &frmRecoverStartup::slReboot);
    connect(ui->btnRestart, &QAbstractButton::clicked, this, &frmRecoverStartup::onRestartDevice);

    // Unknown device: the user names its type.
    QComboBox* combo = ui->cboFromiPhoneUnknownFix2;
    combo->clear();
    combo->addItem(tr("Please choose your device"));
    for (const char* type : {"iPhone 4", "iPhone 3GS", "iPad 1", "iPod touch 4"})
        combo->addItem(QString::fromLatin1(type));
    ui->btnFromiPhoneUnknownFix2->setEnabled(false);
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &frmRecoverStartup::slUnknownDropdownChanged);
    connect(ui->btnFromiPhoneUnknownFix2, &QAbstractButton::clicked, this, &frmRecoverStartup::slUnknownNextClicked);

    connect(ui->btnScaniPhone, &QAbstractButton::clicked, this, &frmRecoverStartup::startiPhone);
    connect(ui->btnFromiPhoneDFUStep1Start, &QAbstractButton::clicked, this, &frmRecoverStartup::tryDFUStart);
    connect(ui->btnScaniPhoneDependMod, &QAbstractButton::clicked, this, &frmRecoverStartup::startiPhoneDependScanMod);
    connect(ui->btnScaniPhoneUseBackupStart, &QAbstractButton::clicked, this, &frmRecoverStartup::slBackupStart);
    connect(ui->btnScaniPhoneStartiOS7, &QAbstractButton::clicked, this, &frmRecoverStartup::slBackupStart);
    connect(ui->btnScaniPhoneUseBackupStop, &QAbstractButton::clicked, this, &frmRecoverStartup::slBackupStop);
    connect(ui->btnDeviceNoConnected, &QAbstractButton::clicked, this, &frmRecoverStartup::onButtonNoConnectedClicked);
    connect(ui->btMC, &QAbstractButton::clicked, this, &frmRecoverStartup::onBtMCClicked);
    connect(ui->lblBackToNormalMode, &QLabel::linkActivated, this, &frmRecoverStartup::onBackToNormalMode);
}

void frmRecoverStartup::dispatchDeviceStatus(int status)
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

void frmRecoverStartup::focusDeviceTab()
{
    m_pTabiPhone->setFocus(Qt::OtherFocusReason);
}

void frmRecoverStartup::showiTunesLow()
{
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneiTunesLow);
}

bool frmRecoverStartup::isScanningModeType(const QString& type)
{
    const QString t = type.trimmed();
    for (const char* known : kScanningModeTypes) {
        if (t.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString frmRecoverStartup::currentDeviceTypeName() const
{
    if (!m_pDevice || !m_pDevice->currentDevice())
        return QString();
    return m_pDevice->deviceType(m_pDevice->currentDevice());
}

int frmRecoverStartup::iOSMajorVersion() const
{
    if (!m_pDevice)
        return 0;
    return DlgNoLockDown::majorVersion(m_pDevice->deviceVer(m_pDevice->currentDevice()));
}

QString frmRecoverStartup::pluginPromptText() const
{
    const QString type = currentDeviceTypeName();
    if (m_pDevice && m_pDevice->firmwareExist())
        return tr("Please download the latest version of plugin to enter the %1 device scanning mode.").arg(type);
    return tr("Please download a plugin to enter the %1 device scanning mode.").arg(type);
}

void frmRecoverStartup::updateDeviceLabel()
{
    if (!m_pDevice)
        return;
    _device_st* current = m_pDevice->currentDevice();
    const QString name = m_pDevice->deviceName(current);
    ui->lblScaniPhoneUseBackupConnectedDevice->setText(name);
    const QString kind = currentDeviceTypeName();
    const QString info = UICommonUtils::deviceInfoText(name, kind, m_pDevice->deviceVer(current),
                                                       m_pDevice->deviceSN(current));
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

void frmRecoverStartup::updateTrustTexts()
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
        ui->lblFromiPhoneStartiOS7Title->setText(
            tr("For the device that is runing iOS 7 or above version, you need to click \"Trust\" on your device. "
               "Please follow the instruction below."));
        ui->lblFromiPhoneStartiOS7Text1->setText(tr("1. If your device is locked, please enter passcode to unlock it."));
        ui->lblFromiPhoneStartiOS7Text21->setText(tr("2. Select "));
        ui->lblFromiPhoneStartiOS7Text23->setText(tr(" on the device's screen "));
        ui->lblFromiPhoneStartiOS7Tip2->setText(tr("If scanning failed, please try to reconnect your device."));
        ui->lblFromiPhoneStartiOS7Text25->setText(tr(" keep your device unlock."));
        return;
    }
    ui->lblFromiPhoneStartiOS7Title->setText(
        tr("For the device that is runing iOS 7 or above version, you need to click \"Trust\" on your %1. "
           "Please follow the instruction below.")
            .arg(kind));
    ui->lblFromiPhoneStartiOS7Text1->setText(tr("1. If your %1 is locked, please enter passcode to unlock it.").arg(kind));
    // Japanese puts the device kind before the verb.
    if (JxResourceMgr::instance()->currentLanguage() == QLatin1String("ja"))
        ui->lblFromiPhoneStartiOS7Text21->setText(tr("2. Select %1").arg(kind));
    else
        ui->lblFromiPhoneStartiOS7Text21->setText(tr("2. Select "));
    ui->lblFromiPhoneStartiOS7Text23->setText(tr(" on the %1's screen.").arg(kind));
    ui->lblFromiPhoneStartiOS7Tip2->setText(tr("If scanning failed, please try to reconnect your %1.").arg(kind));
    ui->lblFromiPhoneStartiOS7Text25->setText(tr(" keep your %1 unlock.").arg(kind));
}

// ---------------------------------------------------------------- status slots

void frmRecoverStartup::slDeviceOff()
{
    if (m_bWaitingDFU || m_bInjecting || m_bDeviceBackup || m_bPluginDownloading || m_bRebooting) {
        m_nPendingStatus = DeviceOff;
        return;
    }
    m_nPluginTryCount = 0;
    if (m_pPasswordDlg) {
        QDialog* prompt = m_pPasswordDlg;
        m_pPasswordDlg = nullptr;
        prompt->reject();
        delete prompt;
    }
    const QList<_device_st*> list = m_pDevice ? m_pDevice->deviceList() : QList<_device_st*>();
    if (list.isEmpty())
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneConnect);
    if (m_pLockdown)
        m_pLockdown->hide();
    setHowtoScanMode(false);
    // Another device is still there: it becomes the current one, unless a
    // device named on the command line is still awaited.
    if (!list.isEmpty() && !m_pDevice->currentDevice() && m_bNoDeviceAwaited) {
        if (m_pDevice->setCurrentDevice(list.first()))
            m_pDevice->simulateDeviceOn();
    }
}

void frmRecoverStartup::slDeviceOnNormal()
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
            ui->lblFromiPhoneDFUPromptDownload->setText(pluginPromptText());
            ui->stackedFromiPhoneDFUPrompt->setCurrentWidget(ui->pageFromiPhoneDFUPromptDownload);
            ui->frmFromiPhoneDFUPrompt->show();
        }
        focusDeviceTab();
    } else {
        ui->frmAdvancedModeBg->hide();
        ui->lblBackToNormalMode->hide();
        ui->btnScaniPhoneUseBackupStart->show();
    }
    setScanPageState(0);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStartUseBackup);
}

void frmRecoverStartup::slDeviceOnDFU()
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

void frmRecoverStartup::slDeviceOnRecovery()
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

void frmRecoverStartup::slDeviceOnRamdisk()
{
    if (!m_bNoDeviceAwaited)
        return;
    if (m_bPluginDownloading || m_bRebooting) {
        m_nPendingStatus = DeviceRamdisk;
        return;
    }
    // The device arrived in scanning mode.
    m_strDeviceBackupPath.clear();
    m_bWaitingDFU = false;
    m_bInjecting = false;
    m_pDevice->toggleInjectState(false);
    ui->frmFromiPhoneDFUStep1->setEnabled(true);
    ui->frmFromiPhoneDFUStep2->setEnabled(true);
    ui->frmFromiPhoneDFUStep3->setEnabled(true);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStart);
    setHowtoScanMode(true);
    if (m_bAutoScan) {
        lockTabs(3);
        startiPhone();
    }
}

void frmRecoverStartup::slDeviceOnOther()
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

void frmRecoverStartup::slUnknownDropdownChanged(int index)
{
    ui->btnFromiPhoneUnknownFix2->setEnabled(index != 0);
}

void frmRecoverStartup::slUnknownNextClicked()
{
    const int index = ui->cboFromiPhoneUnknownFix2->currentIndex();
    if (index < 1)
        return;
    m_pDevice->forceType(index);
    slDeviceOnNormal();
}

void frmRecoverStartup::onButtonNoConnectedClicked()
{
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneNotConnect);
}

void frmRecoverStartup::onBtMCClicked()
{
    DlgManuallyConnect dlg(nullptr);
    dlg.exec();
}

void frmRecoverStartup::onRebooting(bool rebooting)
{
    m_bRebooting = rebooting;
    if (!rebooting && m_pDevice)
        dispatchDeviceStatus(m_pDevice->currentDeviceStatus());
}

// ---------------------------------------------------------------- device list

void frmRecoverStartup::slDeviceList()
{
    if (isiTunesOlderThan(10, 7)) {
        showiTunesLow();
        return;
    }
    // The device service may have started or stopped since the last list.
    const QString problem = m_pDevice ? m_pDevice->monitorProblem() : QString();
    ui->lblFromiPhoneConnect->setText(problem.isEmpty() ? tr("Please connect your iOS device to computer via USB cable")
                                                        : problem);
    const QList<_device_st*> list = m_pDevice ? m_pDevice->deviceList() : QList<_device_st*>();
    if (list.size() > 1) {
        m_bMultiDevice = true;
        QTimer::singleShot(0, this, &frmRecoverStartup::slMultiDeviceConnectedTip);
    } else {
        m_bMultiDevice = false;
        if (m_pTipBox)
            m_pTipBox->accept();
    }
    if (!list.isEmpty() && m_pFailBox)
        m_pFailBox->accept();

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

void frmRecoverStartup::onSetCurrentDeviceTimeout()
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

void frmRecoverStartup::slMultiDeviceConnectedTip()
{
    if (m_pTipBox || m_bInjecting || m_bWaitingDFU || m_bDeviceBackup || !m_bInFront)
        return;
    const bool deviceTab = m_pTabiPhone->property("selected").toBool();
    if (!deviceTab && !isTopPage(ui->pageFromBackupRestore))
        return;
    if (!m_bMultiDevice || m_bAutoScan || m_bPluginDownloading || m_bRebooting)
        return;
    if (!m_pDevice || m_pDevice->deviceList().size() <= 1)
        return;
    // Once per device-list change.
    m_bMultiDevice = false;
    QPointer<frmRecoverStartup> self(this);
    JxMessageBox box(nullptr);
    m_pTipBox = &box;
    box.setMsgTitle(JxProductInfo::instance()->productName());
    box.setLabelInfo(tr("Multiple iOS devices have been detected. Since our program only supports to operate one iOS "
                        "device at a time, please disconnect spare iOS device(s), and only keep connecting the one "
                        "you need to operate."));
    box.setIcon(JxMessageBox::iconInformation);
    box.adjustSize();
    box.exec();
    if (self)
        m_pTipBox = nullptr;
}
