#include "RepairPage.h"

#include "RepairForm.h"
#include "RepairHost.h"

#include "CDevice.h"
#include "DeviceIpswUrlHelper.h"
#include "DlgExtendMsgBox.h"
#include "Framework.h"
#include "JxFileDialog.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "Clock.h"
#include "PreferenceData.h"
#include "UICommonUtils.h"
#include "dlgDeviceANumber.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QStandardPaths>
#include <QTimer>

using namespace RepairSteps;

namespace {
// The texts keep the start screen's translation context, where the page
// lived when they were translated.
QString trStartup(const char* text)
{
    return QCoreApplication::translate("frmRecoverStartup", text);
}

// Selects the first item that reads like `text`, ignoring case; -1 when none.
void selectIgnoringCase(QComboBox* box, const QString& text)
{
    box->setCurrentIndex(box->findData(text, Qt::DisplayRole, Qt::MatchFixedString));
}
} // namespace

namespace {
using Question = RepairRun::Question;

// The text of a question that only informs; empty for the others.
QString noticeText(Question question, const QStringList& args)
{
    using Q = Question;
    const QString a0 = args.value(0), a1 = args.value(1), a2 = args.value(2);
    switch (question) {
    case Q::MissingDeviceInfo:
        return trStartup("Please enter your device information, for your iOS device can be restored to normal "
                         "status.");
    case Q::NotInCatalogue:
        return trStartup("The firmware catalogue has no firmware for this device information. Please check the "
                         "device information.");
    case Q::NoFirmwareFolder:
        return trStartup("The firmware folder cannot be created. Please check the working folder in the "
                         "settings.");
    case Q::NoCheckedDownload:
        return trStartup("No checked download is known for this firmware. Please select the firmware package "
                         "with \"Select\".");
    case Q::NotAFirmwareFile:
        return a0.isEmpty() || a1.isEmpty()
                   ? trStartup("The selected file is not a firmware file. Please select the firmware file (.ipsw) "
                               "for this device.")
                   : trStartup("The selected file is not a firmware file. Please select the iOS %1 firmware file "
                               "(.ipsw) for this %2.")
                         .arg(a0, a1);
    case Q::NoSpaceForUnpacking:
        return UICommonUtils::noRoomText(a0, a1.toLongLong(), trStartup("to unpack the firmware"),
                                         trStartup("Please free up space on \"%1\", then start the repair again."));
    case Q::FirmwareMismatch:
        return trStartup("The firmware you have selected doesn't match the current device information, which will "
                         "cause the device repair failure. Please check and make sure the current task can run "
                         "smoothly.");
    case Q::SelectedNotFirmware:
        return trStartup("The selected file is a zip archive but not an iOS firmware. Please select the iOS %1 "
                         "firmware file (.ipsw) for this %2.")
            .arg(a0, a1);
    case Q::SelectedOtherDevice:
        return trStartup("The selected firmware is made for another device, not for this %2. Please select the "
                         "iOS %1 firmware file (.ipsw) for this %2.")
            .arg(a0, a1);
    case Q::SelectedOtherVersion:
        return trStartup("The selected firmware is iOS %1, but this device needs iOS %2. Please select the iOS %2 "
                         "firmware file (.ipsw) for this %3.")
            .arg(a0, a1, a2);
    case Q::FirmwareDamaged: return trStartup("Firmware is damaged.");
    case Q::SelectedDamaged:
        return trStartup("The selected firmware is damaged and cannot be unpacked. Please download it again and "
                         "select it.");
    default: return QString();
    }
}

// A failed download: the question, and the button that goes on (the other
// is Cancel).
struct DownloadChoice {
    QString text;
    QString yes;
    int yesId = 1;
};

// The choice a failed download offers; empty text for other questions.
DownloadChoice downloadChoice(Question question, const QStringList& args)
{
    using Q = Question;
    const QString again = trStartup("Re-Download");
    switch (question) {
    case Q::NoSpaceForDownload:
        return {UICommonUtils::noRoomText(args.value(0), args.value(1).toLongLong(),
                                          trStartup("to download the firmware"),
                                          trStartup("Please free up space on \"%1\", then click \"Re-Download\" to "
                                                    "try again, or \"Cancel\" to stop downloading.")),
                again};
    case Q::DownloadFailedNetwork:
        return {trStartup("Download failed, please check your internet connection. Click \"Re-download\" to try "
                          "again, or \"Cancel\" to stop downloading."),
                again};
    case Q::DownloadStalled:
        return {trStartup("Download stalled: %1, so it was stopped. What was downloaded so far is kept. Click "
                          "\"Re-Download\" to go on from there, or \"Cancel\" to stop downloading.")
                    .arg(args.value(0)),
                again};
    case Q::DownloadTooLarge:
        return {trStartup("Download failed: the server sent more than the firmware's size, so it is not the "
                          "expected file, and it was deleted. Click \"Re-Download\" to try again, or \"Cancel\" "
                          "to stop downloading."),
                again};
    case Q::DownloadFailedOther:
        return {trStartup("Download failed because of an unknown error. Please click \"Re-download\" to try "
                          "again, or \"Cancel\" to stop downloading."),
                again};
    case Q::ChecksumFailed:
        return {trStartup("Download failed: the downloaded firmware did not match its checksum, so it is damaged "
                          "or not the expected file, and it was deleted. Click \"Re-Download\" to download it "
                          "again, or \"Cancel\" to stop downloading."),
                again};
    case Q::ChecksumFailedTwice:
        return {trStartup("Download failed again: the downloaded firmware did not match its checksum a second "
                          "time, so downloading it once more will not help. If you have the firmware file for "
                          "this device, click \"Select\" to use it, or \"Cancel\" to stop."),
                trStartup("Select"), 2};
    default: return {};
    }
}

} // namespace

RepairPage::RepairPage(RepairView& view, RepairHost& host, QObject* parent)
    : QObject(parent)
    , ui(view.form())
    , m_host(host)
    , m_run(new RepairRun(*this, this))
{
    for (QWidget* w : std::initializer_list<QWidget*>{ui->btnHome, ui->btnBack, ui->btnStop})
        Framework::customStyleNoEtchWin8(w);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->btnConfirm, ui->btnConfirm_2, ui->btnRepair, ui->btnSelect,
                                                      ui->btnStart, ui->btnReRepair, ui->btnTryAdvanced,
                                                      ui->btnReDownload})
        Framework::customizeWidgetStyle(w);
    wireRun();
}

void RepairPage::showModuleName(const QString& module)
{
    ui->label_14->setText(trStartup("%1 can safely fix the following issues without any data loss.").arg(module));
}

RepairPage::~RepairPage()
{
    releaseWorkers();
    delete m_run;
    delete m_countdown.movie;
}

CDevice* RepairPage::runDevice() const
{
    return m_host.repairDevice();
}

bool RepairPage::runStopped() const
{
    return m_host.repairUserStopped();
}

void RepairPage::setRunStopped(bool stopped)
{
    m_host.setRepairUserStopped(stopped);
}

QWidget* RepairPage::dialogParent() const
{
    return m_host.repairHostWidget()->window();
}

QString RepairPage::productName() const
{
    return JxProductInfo::instance()->productName();
}

// ---------------------------------------------------------------- set-up

void RepairPage::setupFixConnections()
{
    // Home and the step pages. (The screen wires its own entries.)
    connect(ui->btnHome, &QAbstractButton::clicked, this, [this] { m_host.leaveRepairHome(); });
    connect(ui->btnStart, &QAbstractButton::clicked, this, &RepairPage::onBtnStartClicked);
    connect(ui->btnBack, &QAbstractButton::clicked, this, &RepairPage::onBtnBackClicked);
    connect(ui->btnConfirm, &QAbstractButton::clicked, this, &RepairPage::onBtnConfirmClicked);
    connect(ui->btnConfirm_2, &QAbstractButton::clicked, this, &RepairPage::onBtnConfirmClicked);
    connect(ui->btnToDFU, &QAbstractButton::clicked, this, [this] { showFixStep(DfuGuide); });
    connect(ui->btnToRecovery, &QAbstractButton::clicked, this, [this] { showFixStep(RecoveryGuide); });
    connect(ui->btnRecovertFromDevice, &QAbstractButton::clicked, this, &RepairPage::onBtnRecovertFromDeviceClicked);
    connect(ui->btnDeviceANumber, &QAbstractButton::clicked, this, &RepairPage::onBtnDeviceANumberClicked);
    connect(ui->btnRepair, &QAbstractButton::clicked, this, &RepairPage::onBtnRepairClicked);
    connect(ui->btnStop, &QAbstractButton::clicked, this, &RepairPage::onBtnCancelClicked);
    connect(ui->btnReDownload, &QAbstractButton::clicked, this, &RepairPage::onBtnRedownloadClicked);
    connect(ui->btnReRepair, &QAbstractButton::clicked, this, &RepairPage::onBtnReRepairClicked);
    connect(ui->btnTryAdvanced, &QAbstractButton::clicked, this, &RepairPage::onBtnTryAdvancedClicked);
    connect(ui->btnSelect, &QAbstractButton::clicked, this, &RepairPage::onBtnSelectClicked);
    connect(ui->btnPauseDownload, &QAbstractButton::clicked, this, &RepairPage::onBtnPauseClicked);
    connect(ui->btnFromiPhoneDFUStep1Start_2, &QAbstractButton::clicked, this, &RepairPage::onTryDFU2Start);
    connect(ui->btnAdvance, &QAbstractButton::clicked, this, &RepairPage::onBtnAdvanceClicked);
    connect(ui->btnStandard, &QAbstractButton::clicked, this, &RepairPage::onBtnStandardClicked);
    connect(ui->stackedWidget_2, &QStackedWidget::currentChanged, this, &RepairPage::onCurrentWidgetChanged);
    connect(ui->btnDeviceNoConnected_2, &QAbstractButton::clicked, this, [this] { showFixStep(RecoveryGuide); });
    // "Manually connect" (btMC) belongs to the device page, which wires it.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(ui->btnOther), static_cast<QAbstractButton*>(ui->btniPhone7),
                               static_cast<QAbstractButton*>(ui->btnOther_2),
                               static_cast<QAbstractButton*>(ui->btniPhone7_2)})
        connect(b, &QAbstractButton::clicked, this, &RepairPage::onBtnDeviceChangeClicked);

    // 5.
    ui->btnReDownload->hide();
    hideRepairAgainButtons();
    ui->btnPauseDownload->hide();
    ui->lblCurrentState->hide();

    // 6. The catalogue (the screen shares it with the backup page).
    initFixDeviceInfo();

    // 8. Hidden tools: a page stepper and the catalogue check.
    QWidget* host = m_host.repairHostWidget();
    auto* stepper = new QAction(host);
    stepper->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_1));
    connect(stepper, &QAction::triggered, this, &RepairPage::onTestWidget);
    host->addAction(stepper);
    auto* check = new QAction(host);
    check->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_D));
    connect(check, &QAction::triggered, this, &RepairPage::onTestDownload);
    host->addAction(check);

    // 9. Brand layout.
    if (isCorvaneBrand()) {
        ui->label_46->hide();
        for (QLabel* l : {ui->label_24, ui->label_33, ui->lblNoteTip_2, ui->lblNoteTip_3})
            l->setAlignment(Qt::AlignCenter);
    } else {
        ui->frmCorvaneNodevice->hide();
    }

    // 10. Both guides start on "Other iDevice".
    ui->btniPhone7->setChecked(false);
    ui->btnOther->setChecked(true);
    ui->stackedWidget_3->setCurrentWidget(ui->pageBeforeiPhone7);
    ui->btniPhone7_2->setChecked(false);
    ui->btnOther_2->setChecked(true);
    ui->stackedWidget_4->setCurrentWidget(ui->pageBeforeiPhone7_2);

    // 11.
    ui->frmProgressBack->show();
    ui->frmFinishedInfo->hide();

    host->installEventFilter(this);
    applyStateTexts();
}

bool RepairPage::eventFilter(QObject* watched, QEvent* event)
{
    // The screen puts the form's texts back on a language change; ours are
    // set again once it has.
    if (watched == m_host.repairHostWidget() && event->type() == QEvent::LanguageChange)
        QTimer::singleShot(0, this, &RepairPage::applyStateTexts);
    return QObject::eventFilter(watched, event);
}

void RepairPage::setRunText(RunText text)
{
    m_runText = text;
    applyStateTexts();
}

void RepairPage::applyStateTexts()
{
    QString row = trStartup("Downloading the firmware...");
    QString hint = trStartup("This will take some time. Please wait a moment.");
    switch (m_runText) {
    case TextWorking: break;
    case TextPaused:
        row = trStartup("Download paused.");
        hint = trStartup("Click \"Resume\" to go on with the download.");
        break;
    case TextStopped:
        row = trStartup("Firmware download stopped.");
        hint = trStartup("Click \"Re-Download\" to go on from where the download stopped.");
        break;
    case TextNetworkFailed:
        row = trStartup("Firmware download failed.");
        hint = trStartup("Please check your internet connection, then click \"Re-Download\" to go on.");
        break;
    case TextChecksumFailed:
        row = trStartup("The downloaded firmware did not match its checksum.");
        hint = m_run->hashMismatchCount() >= 2
            ? trStartup("The same download failed twice. Click \"Back\", then \"Select\" to use a "
                                    "firmware file you have downloaded yourself.")
            : trStartup("The damaged file was deleted. Click \"Re-Download\" to download it again.");
        break;
    case TextDownloadFailed:
        row = trStartup("Firmware download failed.");
        hint = trStartup("Click \"Re-Download\" to try again.");
        break;
    case TextRepairFailed:
        // Each button does what its label says: Retry the same repair,
        // "Try Advanced Mode" (standard mode only) the erasing one.
        hint = repairFailedHint();
        break;
    }
    ui->label_36->setText(row);
    ui->label_35->setText(hint);
    // The failed page says so at the top and in its row, not "Repairing now...".
    const bool repairFailed = m_runText == TextRepairFailed;
    ui->label_34->setText(repairFailed ? trStartup("Your device could not be repaired.")
                                       : trStartup("Do not disconnect or operate your device. Otherwise, it may lead "
                                                   "to the repair failure."));
    ui->label_40->setText(repairFailed ? trStartup("Repair failed.") : trStartup("Repairing now..."));
    ui->btnTryAdvanced->setText(trStartup("Try Advanced Mode"));
    ui->btnPauseDownload->setText(m_runText == TextPaused ? trStartup("Resume")
                                                          : trStartup("Pause"));
    ui->label_38->setText(m_run->usesOwnFirmware() ? trStartup("Firmware selected.")
                                         : trStartup("Download completed."));
    // The erasing mode reached from a failed repair says why it is offered.
    ui->label_23->setText(m_bRetryRoute
                              ? trStartup("The standard repair did not succeed. Advanced mode can try again.")
                              : trStartup("This device won't turn on, as shown in the figure."));
    // In the erasing mode the button that starts it says what it does.
    const bool advanced = m_run->isAdvancedMode();
    ui->btnRepair->setText(advanced ? trStartup("Erase and Repair") : trStartup("Repair"));
    ui->label_32->setText(advanced
                              ? trStartup("Advanced mode: the repair will erase all data on the device. "
                                          "Please check the following detected device info and click "
                                          "\"Erase and Repair\" to erase and repair the device.")
                              : trStartup("Please check the following detected device info and click "
                                          "\"Repair\" to start the fixing process."));
    updateFirmwareNote();
}

QString RepairPage::repairFailedHint() const
{
    switch (m_run->failureAdvice()) {
    case RepairRun::ReconnectAndRetry:
        return trStartup("The repair failed because the device was disconnected. Connect it again, then click "
                         "\"Retry\".");
    case RepairRun::AdvancedAdvice:
        return trStartup("The standard repair failed several times. We recommend \"Try Advanced Mode\", which "
                         "erases all data on the device; \"Retry\" tries Standard mode again.");
    case RepairRun::RetryAdvice: break;
    }
    return m_run->isAdvancedMode()
        ? trStartup("The repair failed. \"Retry\" erases and repairs the device again.")
        : trStartup("The repair failed. \"Retry\" repairs the device again and keeps its data; \"Try Advanced "
                    "Mode\" repairs it by erasing all its data.");
}

void RepairPage::hideRepairAgainButtons()
{
    ui->btnReRepair->hide();
    ui->btnTryAdvanced->hide();
}

void RepairPage::updateFirmwareNote()
{
    // What the line beside Select says follows the firmware Repair would use.
    const QString button = ui->btnRepair->text();
    const QString own = m_run->choice().selected.trimmed();
    QString note;
    if (!own.isEmpty() && QFileInfo(own).isFile()) {
        note = trStartup("Firmware package selected: %1. Click \"%2\" to fix your device with it, or \"Select\" "
                         "to choose another one.")
                   .arg(QFileInfo(own).fileName(), button);
    } else if (!m_run->downloadedFirmware(ui->cbbFWversion->currentText()).isEmpty()) {
        note = trStartup("Firmware package has been downloaded. Click \"%1\" to fix your device with it, or "
                         "\"Select\" to use another firmware package.")
                   .arg(button);
    } else {
        note = trStartup("If you have downloaded the firmware package yourself, click \"Select\" to fix your "
                         "device with it.");
    }
    ui->label_27->setText(note);
}

void RepairPage::initFixDeviceInfo()
{
    if (!m_run->catalogue()) {
        m_run->loadCatalogue();
        connect(ui->cbbDeviceName, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &RepairPage::onDeviceNameChanged);
        connect(ui->cbbDeviceType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &RepairPage::onDeviceTypeChanged);
        connect(ui->cbbANumber, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &RepairPage::onDeviceANumberChanged);
        connect(ui->cbbFWversion, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this] { m_run->choice().selected.clear(); });
        // After the cascade above: the firmware line follows the choice.
        for (QComboBox* box : {ui->cbbDeviceName, ui->cbbDeviceType, ui->cbbANumber, ui->cbbFWversion})
            connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    &RepairPage::updateFirmwareNote);
    }
    ui->cbbDeviceName->clear();
    ui->cbbDeviceName->addItems(m_run->catalogue()->deviceNames());
    ui->cbbDeviceName->setCurrentIndex(-1);
    ui->cbbDeviceType->clear();
    ui->cbbANumber->clear();
    ui->cbbFWversion->clear();
}

void RepairPage::onFixStart()
{
    m_run->setStep(StartPage);
    m_bRetryRoute = false;
    // A run left behind may have kept them disabled.
    enableFixNavigation();
    ui->btnBack->hide();
    ui->stackedWidget_2->setCurrentWidget(ui->pageStart);
    m_host.showRepairJob();
}

void RepairPage::hideFixTip()
{
    // The repair pages have no floating tip of their own.
}

void RepairPage::onCurrentWidgetChanged(int)
{
    if (ui->stackedWidget_2->currentWidget() != ui->pagePlugInDownload)
        hideFixTip();
}

RepairSteps::LeaveQuestion RepairPage::homeQuestion() const
{
    if (ui->stackedWidget_2->currentWidget() != ui->pageFixing)
        return RepairSteps::LeaveQuestion::None;
    return m_run->homeQuestion();
}

// ---------------------------------------------------------------- steps

void RepairPage::showFixStep(int step)
{
    enableFixNavigation();
    m_run->setStep(step);
    CDevice* device = m_host.repairDevice();
    const int status = device ? device->currentDeviceStatus() : 0;
    switch (step) {
    case StartPage:
        ui->btnBack->hide();
        ui->stackedWidget_2->setCurrentWidget(ui->pageStart);
        break;
    case NoDevice: ui->stackedWidget_2->setCurrentWidget(ui->pageNoConnect); break;
    case ModeChoice:
        ui->stackedWidget_2->setCurrentWidget(m_run->isAdvancedMode() ? ui->pageUnusualState2 : ui->pageUnusualState);
        setDeviceStatePicture(status);
        break;
    case RecoveryGuide:
    case RecoveryGuideMore: ui->stackedWidget_2->setCurrentWidget(ui->pageModelSetRecover); break;
    case DfuGuide:
    case DfuGuideMore: ui->stackedWidget_2->setCurrentWidget(ui->pageModelSetDFU); break;
    case DeviceInfo:
        preselectDeviceInfo();
        setDeviceStatePicture(status);
        ui->stackedWidget_2->setCurrentWidget(ui->pagePlugInDownload);
        break;
    case Downloading:
    case Unpacking:
    case Repairing:
        disableFixNavigation();
        ui->frmProgressBack->show();
        ui->frmFinishedInfo->hide();
        ui->stackedWidget_2->setCurrentWidget(ui->pageFixing);
        break;
    case NormalDevice: ui->stackedWidget_2->setCurrentWidget(ui->pageConnected); break;
    default: break; // 9, 12 and 13 keep the page they are reached on
    }
    ui->btnPauseDownload->setVisible(step == Downloading);
    applyStateTexts();
}

void RepairPage::showDeviceInfoStep()
{
    enableFixNavigation();
    showFixStep(DeviceInfo);
}

void RepairPage::routeFixByDeviceStatus()
{
    enableFixNavigation();
    CDevice* device = m_host.repairDevice();
    showFixStep(routeFor(device ? device->currentDeviceStatus() : DeviceOff));
}

void RepairPage::setDeviceStatePicture(int status)
{
    int index = 3;
    if (status == DeviceDFU)
        index = 0;
    else if (status == DeviceRecovery)
        index = 1;
    else if (status == DeviceRamdisk)
        index = 2;
    const QPixmap pix = m_host.deviceStatePixmap(index);
    for (QLabel* l : {ui->lblDeviceStateImage_2, ui->lblDeviceStateImage_3, ui->lblDeviceStateImage_4})
        l->setPixmap(pix);
}

void RepairPage::disableFixNavigation()
{
    ui->btnHome->setEnabled(false);
    ui->btnBack->setEnabled(false);
}

void RepairPage::enableFixNavigation()
{
    ui->btnHome->setEnabled(true);
    ui->btnBack->setEnabled(true);
}

void RepairPage::showFixFailure()
{
    ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(3));
    ui->btnStop->hide();
    ui->btnPauseDownload->hide();
    if (m_run->error() == RepairRun::MismatchError || m_run->error() == RepairRun::RepairError) {
        setRunText(TextRepairFailed);
        ui->lblRingTip->clear();
        ui->lblRingTip->setPixmap(m_host.stateSmallPixmap(1));
        ui->lblRDTip->setPixmap(m_host.stateSmallPixmap(1));
        ui->btnReRepair->show();
        // The erasing mode is offered only where it is not what just failed.
        ui->btnTryAdvanced->setVisible(!m_run->isAdvancedMode());
    } else {
        ui->lblDingTip->clear();
        ui->lblDingTip->setPixmap(m_host.stateSmallPixmap(1));
        ui->btnReDownload->show();
    }
    enableFixNavigation();
}

// ---------------------------------------------------------------- navigation

void RepairPage::onBtnStartClicked()
{
    m_bRetryRoute = false;
    ui->btnBack->show();
    routeFixByDeviceStatus();
}

void RepairPage::onBtnBackClicked()
{
    switch (backFrom(m_run->step(), m_run->isAdvancedMode())) {
    case Back::LeaveJob: m_host.leaveRepairHome(); break;
    case Back::StandardMode: onBtnStandardClicked(); break;
    case Back::StartPage: showFixStep(StartPage); break;
    case Back::Route: routeFixByDeviceStatus(); break;
    case Back::DeviceInfo: showDeviceInfoStep(); break;
    case Back::Nothing: break;
    }
}

void RepairPage::onBtnConfirmClicked()
{
    CDevice* device = m_host.repairDevice();
    if (device && device->currentDevice()) {
        const int status = device->currentDeviceStatus();
        if (status == DeviceDFU || status == DeviceRecovery)
            showDeviceInfoStep();
        else
            showFixStep(RecoveryGuide);
    } else {
        showFixStep(NoDevice);
    }
}

void RepairPage::onBtnAdvanceClicked()
{
    m_bRetryRoute = false;
    m_run->setAdvancedMode(true);
    showFixStep(ModeChoice);
}

void RepairPage::onBtnStandardClicked()
{
    m_bRetryRoute = false;
    m_run->setAdvancedMode(false);
    showFixStep(ModeChoice);
}

void RepairPage::onBtnRecovertFromDeviceClicked()
{
    m_run->setStep(LeftJob);
    m_host.leaveRepairToDevicePage();
}

void RepairPage::onBtnDeviceANumberClicked()
{
    auto* dlg = new dlgDeviceANumber(m_host.repairHostWidget());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(Qt::WindowModal);
    dlg->open();
}

void RepairPage::onBtnDeviceChangeClicked()
{
    QObject* s = sender();
    if (s == ui->btnOther || s == ui->btniPhone7) {
        const bool seven = s == ui->btniPhone7;
        ui->btnOther->setChecked(!seven);
        ui->btniPhone7->setChecked(seven);
        ui->stackedWidget_3->setCurrentWidget(seven ? ui->pageiPhone7 : ui->pageBeforeiPhone7);
    } else if (s == ui->btnOther_2 || s == ui->btniPhone7_2) {
        const bool seven = s == ui->btniPhone7_2;
        ui->btnOther_2->setChecked(!seven);
        ui->btniPhone7_2->setChecked(seven);
        ui->stackedWidget_4->setCurrentWidget(seven ? ui->pageiPhone7_2 : ui->pageBeforeiPhone7_2);
    }
}

// ---------------------------------------------------------------- device status

void RepairPage::onDeviceOffInFix()
{
    onDeviceChange(DeviceChange::Off);
}

void RepairPage::onDeviceOnNormalInFix()
{
    onDeviceChange(DeviceChange::Normal);
}

void RepairPage::onDeviceOnDFUInFix()
{
    onDeviceChange(DeviceChange::Dfu);
}

void RepairPage::onDeviceOnRecoveryInFix()
{
    onDeviceChange(DeviceChange::Recovery);
}

void RepairPage::onDeviceOnRamdiskInFix()
{
    onDeviceChange(DeviceChange::Ramdisk);
}

void RepairPage::onDeviceOnOtherInFix()
{
    onDeviceChange(DeviceChange::Other);
}

void RepairPage::onDeviceChange(DeviceChange change)
{
    switch (react(m_run->step(), change)) {
    case Reaction::Stay: break;
    case Reaction::Route: routeFixByDeviceStatus(); break;
    case Reaction::ShowDeviceInfo: showDeviceInfoStep(); break;
    case Reaction::ShowModeChoice: showFixStep(ModeChoice); break;
    case Reaction::CancelUnpacking: m_run->deviceLeftDuringUnpacking(); break;
    case Reaction::AskAboutDownload: m_run->deviceLeftDuringDownload(); break;
    }
}

// ---------------------------------------------------------------- device information

void RepairPage::onDeviceNameChanged(int)
{
    FirmwareChoice& choice = m_run->choice();
    choice.selected.clear();
    ui->cbbDeviceType->clear();
    choice.deviceName = ui->cbbDeviceName->currentText();
    ui->cbbDeviceType->addItems(m_run->catalogue()->deviceTypes(choice.deviceName));
    ui->cbbDeviceType->setCurrentIndex(-1);
    ui->cbbANumber->clear();
    ui->cbbFWversion->clear();
}

void RepairPage::onDeviceTypeChanged(int)
{
    FirmwareChoice& choice = m_run->choice();
    choice.selected.clear();
    ui->cbbANumber->clear();
    choice.deviceType = ui->cbbDeviceType->currentText();
    const QStringList models = m_run->catalogue()->deviceANumbers(choice.deviceName, choice.deviceType);
    if (models.size() == 1 && models.first().isEmpty()) {
        // A type without model numbers: its versions are offered at once.
        ui->cbbANumber->setEnabled(false);
        choice.aNumber.clear();
        ui->cbbFWversion->clear();
        ui->cbbFWversion->addItems(m_run->catalogue()->firmwareVersions(choice.deviceName, choice.deviceType, QString()));
        ui->cbbFWversion->setCurrentIndex(-1);
    } else {
        ui->cbbANumber->setEnabled(true);
        ui->cbbANumber->addItems(models);
        ui->cbbANumber->setCurrentIndex(-1);
        ui->cbbFWversion->clear();
    }
}

void RepairPage::onDeviceANumberChanged(int)
{
    FirmwareChoice& choice = m_run->choice();
    choice.selected.clear();
    ui->cbbFWversion->clear();
    choice.aNumber = ui->cbbANumber->currentText();
    const QStringList versions =
        m_run->catalogue()->firmwareVersions(choice.deviceName, choice.deviceType, choice.aNumber);
    ui->cbbFWversion->addItems(versions);
    ui->cbbFWversion->setCurrentIndex(versions.size() == 1 ? 0 : -1);
}

void RepairPage::preselectDeviceInfo()
{
    if (!m_host.repairDevice() || !m_run->catalogue())
        return;
    DeviceIpswInfo info;
    m_run->catalogue()->findCurrentDeviceIpsw(info);
    selectIgnoringCase(ui->cbbDeviceName, info.device);
    selectIgnoringCase(ui->cbbDeviceType, info.type);
    selectIgnoringCase(ui->cbbANumber, info.model);
    selectIgnoringCase(ui->cbbFWversion, info.version);
}

// ---------------------------------------------------------------- DFU guide countdown

void RepairPage::onTryDFU2Start()
{
    ui->frmFromiPhoneDFUStep1_2->setEnabled(false);
    ui->frmFromiPhoneDFUStep2_2->setEnabled(true);
    ui->frmFromiPhoneDFUStep3_2->setEnabled(false);
    if (m_countdown.dfuFailTimer)
        m_countdown.dfuFailTimer->stop();
    if (m_countdown.timer)
        m_countdown.timer->stop();
    if (m_countdown.label)
        m_countdown.label->hide();
    m_countdown.step = 0;
    showCountDown(ui->frmFromiPhoneDFUStep2_2);
}

void RepairPage::showCountDown(QWidget* frame)
{
    ++m_countdown.step;
    if (!m_countdown.movie)
        m_countdown.movie = new QMovie();
    const bool first = m_countdown.step == 1;
    QString file = JxResourceMgr::instance()->productImagePath(first ? QStringLiteral("Kalderon/cd3.gif")
                                                                     : QStringLiteral("Kalderon/cd4.gif"));
    const int duration = first ? 10000 : 15000;
    qreal scale = 1.0;
    const qreal ratio = m_host.repairHostWidget()->devicePixelRatioF();
    if (ratio > 1.0) {
        const QString hi = QString(file).replace(QStringLiteral(".gif"), QStringLiteral("@2x.gif"));
        if (QFileInfo(hi).isFile()) {
            file = hi;
            scale = ratio;
        }
    }
    m_countdown.movie->stop();
    m_countdown.movie->setFileName(file);
    if (!m_countdown.label) {
        m_countdown.label = new QLabel(ui->frmFromiPhoneDFUSteps_2);
        m_countdown.label->setObjectName(QStringLiteral("lblCountDown"));
        m_countdown.label->setAlignment(Qt::AlignCenter);
        m_countdown.label->setMovie(m_countdown.movie);
    }
    m_countdown.label->setParent(ui->frmFromiPhoneDFUSteps_2);
    const QRect rect = frame->geometry();
    m_countdown.label->setGeometry(rect);
    m_countdown.movie->setScaledSize(QSize(qRound(rect.width() * scale), qRound(rect.height() * scale)));
    m_countdown.label->show();
    m_countdown.label->raise();
    m_countdown.movie->start();
    if (!m_countdown.timer) {
        m_countdown.timer = new ClockTimer(this);
        m_countdown.timer->setSingleShot(true);
        connect(m_countdown.timer, &ClockTimer::timeout, this, [this] { onHideCountDown_Fix(); });
    }
    m_countdown.timer->start(duration);
}

void RepairPage::onHideCountDown_Fix(bool delay)
{
    if (!m_countdown.label || !m_countdown.label->isVisible())
        return;
    m_countdown.label->hide();
    if (m_countdown.movie)
        m_countdown.movie->stop();
    if (m_countdown.step == 1) {
        ui->frmFromiPhoneDFUStep1_2->setEnabled(false);
        ui->frmFromiPhoneDFUStep2_2->setEnabled(false);
        ui->frmFromiPhoneDFUStep3_2->setEnabled(true);
        showCountDown(ui->frmFromiPhoneDFUStep3_2);
    } else if (m_countdown.step == 2) {
        ui->frmFromiPhoneDFUStep3_2->setEnabled(false);
        if (delay) {
            if (!m_countdown.dfuFailTimer) {
                m_countdown.dfuFailTimer = new ClockTimer(this);
                m_countdown.dfuFailTimer->setSingleShot(true);
                connect(m_countdown.dfuFailTimer, &ClockTimer::timeout, this, &RepairPage::onTryDFUFailed_Fix);
            }
            m_countdown.dfuFailTimer->start(15000);
        }
    }
}

void RepairPage::onTryDFUFailed_Fix()
{
    ui->frmFromiPhoneDFUStep1_2->setEnabled(true);
    ui->frmFromiPhoneDFUStep2_2->setEnabled(true);
    ui->frmFromiPhoneDFUStep3_2->setEnabled(true);
}

// ---------------------------------------------------------------- hidden tools

void RepairPage::onTestWidget()
{
    preselectDeviceInfo();
    const int count = ui->stackedWidget_2->count();
    const int index = ui->stackedWidget_2->currentIndex();
    ui->stackedWidget_2->setCurrentIndex(index < 0 || index >= count - 1 ? 0 : index + 1);
    CDevice* device = m_host.repairDevice();
    setDeviceStatePicture(device ? device->currentDeviceStatus() : 0);
    m_run->setError(RepairRun::RepairError);
    showFixFailure();
}

void RepairPage::onTestDownload()
{
    if (m_run->isCheckingCatalogue() || !m_run->catalogue())
        return;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    JxFileDialog::saveFileName(m_host.repairHostWidget(), QStringLiteral("save"), desktop, QStringLiteral("Text Files(*.txt)"), this,
                               [this](const QString& report) {
                                   if (report.isEmpty() || m_run->isCheckingCatalogue())
                                       return;
                                   // A box that only says it works, not modal: closing it
                                   // stops the check.
                                   JxMessageBox* box = JxMessageBox::ask(
                                       dialogParent(), JxMessageBox::iconInformation, productName(),
                                       QStringLiteral("downloading..."), JxMessageBox::NoButton,
                                       JxMessageBox::NoButton, JxMessageBox::NoButton, this,
                                       [this](int) { m_run->stopCatalogueCheck(); });
                                   if (box) {
                                       box->hide();
                                       box->setWindowModality(Qt::NonModal);
                                       box->show();
                                   }
                                   m_checkBox = box;
                                   m_run->startCatalogueCheck(report, PreferenceData::instance()->tmpFolder());
                               });
}

// ---------------------------------------------------------------- the run

void RepairPage::wireRun()
{
    connect(m_run, &RepairRun::barChanged, ui->progressBar, &QProgressBar::setValue);
    connect(m_run, &RepairRun::downloadBytes, this, &RepairPage::setDownloadDetail);
    connect(m_run, &RepairRun::downloadStarted, this, &RepairPage::showDownloadStarted);
    connect(m_run, &RepairRun::downloadSkipped, this, [this] {
        ui->frmDownloading->hide();
        ui->frmDownloaded->hide();
    });
    connect(m_run, &RepairRun::downloadDone, this, &RepairPage::showDownloadDone);
    connect(m_run, &RepairRun::downloadFailed, this, &RepairPage::showDownloadFailed);
    connect(m_run, &RepairRun::unpackingStarted, this, &RepairPage::showUnpackingStarted);
    connect(m_run, &RepairRun::unpackingDone, this, [this] {
        ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(1));
        ui->lblDingTip->setPixmap(m_host.stateSmallPixmap(0));
    });
    connect(m_run, &RepairRun::unpackingEnded, this, [this] {
        enableFixNavigation();
        ui->btnStop->setEnabled(true);
    });
    connect(m_run, &RepairRun::restoreStarted, this, [this] { showFixStep(Repairing); });
    connect(m_run, &RepairRun::repaired, this, &RepairPage::showRepaired);
    connect(m_run, &RepairRun::failed, this, [this] {
        ui->btnStop->setEnabled(true);
        showFixStep(Failed);
        showFixFailure();
    });
    connect(m_run, &RepairRun::asking, this, &RepairPage::ask);
    connect(m_run, &RepairRun::lead, this, &RepairPage::follow);
    connect(m_run, &RepairRun::catalogueChecked, this, [this](const QString& path) {
        if (m_checkBox)
            m_checkBox->close();
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          QStringLiteral("dest file url : %1").arg(path), JxMessageBox::Ok, JxMessageBox::Ok,
                          JxMessageBox::Ok, nullptr, nullptr);
    });
}

void RepairPage::onBtnRepairClicked()
{
    hideRepairAgainButtons();
    ui->btnReDownload->hide();
    ui->btnStop->show();
    m_run->repair(ui->cbbFWversion->currentText());
}

void RepairPage::onBtnSelectClicked()
{
    // The chooser opens in the folder of the firmware last chosen here; with
    // none (or one whose folder is gone) it opens where the user last chose
    // a file, else in the home folder.
    const QString last = JxSettings::instance()->value(SettingKeys::FirmwareFile);
    const QString folder = last.isEmpty() ? QString() : QFileInfo(last).absolutePath();
    JxFileDialog::openFileName(m_host.repairHostWidget(), trStartup("Select firmware"),
                               !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString(),
                               trStartup("Firmware files (*.ipsw);;All files (*)"), this,
                               [this](const QString& path) {
                                   if (m_run->selectFirmware(path, ui->cbbFWversion->currentText().trimmed(),
                                                             ui->cbbDeviceType->currentText().trimmed()))
                                       onBtnRepairClicked();
                               });
}

void RepairPage::onBtnCancelClicked()
{
    m_run->cancel();
}

void RepairPage::stopForHome()
{
    m_run->stopForHome();
}

void RepairPage::releaseWorkers()
{
    m_run->release();
}

void RepairPage::onBtnRedownloadClicked()
{
    ui->btnReDownload->hide();
    ui->btnStop->show();
    m_run->downloadAgain();
}

void RepairPage::onBtnReRepairClicked()
{
    // The same repair again, in the same mode and with the same firmware,
    // while the device still waits in recovery or DFU mode; otherwise the
    // device's own page says how to get it there first.
    m_bRetryRoute = false;
    CDevice* device = m_host.repairDevice();
    const int status = device && device->currentDevice() ? device->currentDeviceStatus() : DeviceOff;
    if (status == DeviceDFU || status == DeviceRecovery) {
        onBtnRepairClicked();
        return;
    }
    hideRepairAgainButtons();
    enableFixNavigation();
    onBtnConfirmClicked();
}

void RepairPage::onBtnTryAdvancedClicked()
{
    // The erasing mode's own page, which warns before anything runs.
    hideRepairAgainButtons();
    m_run->setAdvancedMode(true);
    m_bRetryRoute = true;
    enableFixNavigation();
    showFixStep(ModeChoice);
}

void RepairPage::onBtnPauseClicked()
{
    bool pause = false;
    if (!m_run->togglePause(&pause))
        return;
    setRunText(pause ? TextPaused : TextWorking);
    if (QMovie* movie = m_host.stateDingMovie())
        movie->setPaused(pause);
}

void RepairPage::showBusyMark(QLabel* label)
{
    // The skin's in-progress animation, where it has one.
    if (QMovie* movie = m_host.stateDingMovie()) {
        label->clear();
        label->setMovie(movie);
        movie->start();
    }
}

void RepairPage::showDownloadStarted()
{
    disableFixNavigation();
    ui->frmDownloaded->hide();
    ui->frmRepairing->hide();
    ui->frmRepaired->hide();
    showFixStep(Downloading);
    ui->frmDownloading->show();
    setRunText(TextWorking);
    ui->btnStop->setEnabled(true);
    showBusyMark(ui->lblDingTip);
    ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(0));
}

void RepairPage::setDownloadDetail(qint64 received, qint64 total)
{
    const double mb = 1024.0 * 1024.0;
    ui->progressBar->setToolTip(trStartup("%1 MB of %2 MB")
                                    .arg(received / mb, 0, 'f', 1)
                                    .arg(total / mb, 0, 'f', 1));
}

void RepairPage::showDownloadDone()
{
    ui->btnPauseDownload->hide();
    if (QMovie* movie = m_host.stateDingMovie())
        movie->setPaused(false);
    setRunText(TextWorking);
    ui->frmDownloaded->show();
    ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(1));
    ui->lblDDTip->setPixmap(m_host.stateSmallPixmap(0));
    ui->lblDingTip->setPixmap(m_host.stateSmallPixmap(0));
    ui->btnStop->hide();
}

void RepairPage::showDownloadFailed(int error)
{
    ui->btnPauseDownload->hide();
    if (QMovie* movie = m_host.stateDingMovie())
        movie->setPaused(false);
    switch (error) {
    case RepairRun::UserStop: setRunText(TextStopped); break;
    case RepairRun::NetworkError: setRunText(TextNetworkFailed); break;
    case RepairRun::HashError: setRunText(TextChecksumFailed); break;
    default: setRunText(TextDownloadFailed); break;
    }
    showFixFailure();
    if (error == RepairRun::UserStop) {
        // Stopped on purpose is no failure: the device keeps its download
        // picture and the row carries no failed mark; the part downloaded
        // stays for Re-Download.
        ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(0));
        ui->lblDingTip->clear();
    }
    // Downloading the same file a third time would fail the same way.
    if (error == RepairRun::HashError && m_run->hashMismatchCount() >= 2)
        ui->btnReDownload->hide();
}

void RepairPage::showUnpackingStarted()
{
    disableFixNavigation();
    ui->frmDownloaded->hide();
    ui->frmRepairing->hide();
    ui->frmRepaired->hide();
    ui->btnStop->show();
    showFixStep(Unpacking);
    ui->frmDownloaded->show();
    ui->frmRepairing->show();
    ui->lblDingTip->setPixmap(m_host.stateSmallPixmap(0));
    ui->lblDDTip->setPixmap(m_host.stateSmallPixmap(0));
    showBusyMark(ui->lblRingTip);
    ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(1));
    setRunText(TextWorking);
    // Unpacking is stopped by leaving the job or unplugging the device, not
    // from the page.
    ui->btnStop->setEnabled(false);
}

void RepairPage::showRepaired()
{
    ui->btnStop->setEnabled(true);
    ui->frmDownloading->hide();
    ui->frmRepaired->show();
    for (QLabel* l : {ui->lblDingTip, ui->lblRDTip, ui->lblDDTip, ui->lblRingTip}) {
        l->clear();
        l->setPixmap(m_host.stateSmallPixmap(0));
    }
    ui->btnReDownload->hide();
    hideRepairAgainButtons();
    ui->btnStop->hide();
    ui->frmProgressBack->hide();
    ui->frmFinishedInfo->show();
    ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(2));
    enableFixNavigation();
}

void RepairPage::ask(RepairRun::Question question, const QStringList& args)
{
    using Q = RepairRun::Question;
    // A notice: it only informs.
    const QString notice = noticeText(question, args);
    if (!notice.isEmpty()) {
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(), notice, JxMessageBox::Ok,
                          JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }
    // A question whose first button goes on: Re-Download or Select; the
    // second (and escape) is Cancel.
    const DownloadChoice choice = downloadChoice(question, args);
    if (!choice.text.isEmpty()) {
        const int yesId = choice.yesId;
        DlgExtendMsgBox::ask(dialogParent(), productName(), choice.text,
                             {{yesId, choice.yes}, {0, trStartup("Cancel")}}, {}, {yesId, 0}, yesId, 0, QString(),
                             this, [this, question, yesId](int id, bool) { m_run->answer(question, id == yesId); });
        return;
    }
    switch (question) {
    case Q::DisconnectedAfterDownload:
        JxMessageBox::ask(m_host.repairHostWidget(), JxMessageBox::iconInformation, productName(),
                          trStartup("Repair failed for the device is disconnected. Please connect the device and "
                                    "try again."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this,
                          [this, question](int) { m_run->answer(question, true); });
        disableFixNavigation();
        break;
    case Q::DisconnectedDuringDownload:
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconQuestion, productName(),
                          trStartup("Device is disconnected. You can connect the device again and click \"OK\" to "
                                    "continue fixing or \"Cancel\" to stop all downloading."),
                          JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Ok, JxMessageBox::Cancel, this,
                          [this, question](int answer) { m_run->answer(question, answer != JxMessageBox::Cancel); });
        break;
    case Q::KeepOnline:
        DlgExtendMsgBox::ask(dialogParent(), productName(),
                             trStartup("Please keep the Internet connection for fixing device."), {},
                             {{int(QDialogButtonBox::Ok), QDialogButtonBox::Ok}}, {int(QDialogButtonBox::Ok)}, -1,
                             int(QDialogButtonBox::Ok), trStartup("Do not show it again."), this,
                             [this, question](int, bool checked) { m_run->answer(question, true, checked); });
        break;
    default: break;
    }
}

void RepairPage::follow(RepairRun::Lead where)
{
    switch (where) {
    case RepairRun::RepairAgain: QTimer::singleShot(1, this, &RepairPage::onBtnRepairClicked); break;
    case RepairRun::DeviceInfoStep: showDeviceInfoStep(); break;
    case RepairRun::RouteByDevice: routeFixByDeviceStatus(); break;
    case RepairRun::SelectFirmware: onBtnSelectClicked(); break;
    case RepairRun::DownloadButtons:
        // Back to the failed download's own buttons.
        ui->btnStop->hide();
        ui->btnReDownload->show();
        break;
    }
}
