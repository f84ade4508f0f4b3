#include "RepairPage.h"

#include "RepairForm.h"
#include "RepairHost.h"

#include "CDevice.h"
#include "DeviceIpswUrlHelper.h"
#include "DlgExtendMsgBox.h"
#include "FileDownloadHelper.h"
#include "FirmwareCatalogueCheck.h"
#include "JxFileDialog.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "RelativeName.h"
#include "AsyncTask.h"
#include "Clock.h"
#include "Log.h"
#include "PreferenceData.h"
#include "RestoreProgress.h"
#include "UICommonUtils.h"
#include "UnzipIpswfileThread.h"
#include "dlgDeviceANumber.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

using namespace RepairSteps;

namespace {
// How long the restore program is given to end on its own when the page goes.
constexpr int kRestoreEndGraceMs = 2000;
// The texts keep the start screen's translation context, where the page
// lived when they were translated.
QString trStartup(const char* text)
{
    return QCoreApplication::translate("frmRecoverStartup", text);
}

const qint64 kGiB = qint64(1024) * 1024 * 1024;
const qint64 kSpaceNeeded = 5 * kGiB;
// The restore program's output log is kept, but not without end.
const qint64 kRepairLogLimit = 8 * 1024 * 1024;

QString& programOverride()
{
    static QString path;
    return path;
}

// Selects the first item that reads like `text`, ignoring case; -1 when none.
void selectIgnoringCase(QComboBox* box, const QString& text)
{
    box->setCurrentIndex(box->findData(text, Qt::DisplayRole, Qt::MatchFixedString));
}
} // namespace

RepairPage::RepairPage(RepairView& view, RepairHost& host, QObject* parent)
    : QObject(parent)
    , ui(view.form())
    , m_host(host)
{
}

RepairPage::~RepairPage()
{
    releaseWorkers();
    delete m_pIpswUrlHelper;
    delete m_countdown.movie;
}

void RepairPage::setRestoreProgram(const QString& path)
{
    programOverride() = path;
}

QString RepairPage::restoreProgram()
{
    return programOverride().isEmpty() ? RestoreProgress::programPath() : programOverride();
}

QString RepairPage::safeComponent(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Separators, control characters and the characters other systems
        // refuse in names all become "_".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*')
            || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char('|') || c.category() == QChar::Other_Control)
            out += QLatin1Char('_');
        else
            out += c;
    }
    out = out.trimmed();
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("_");
    return out.left(100);
}

QString RepairPage::firmwareFolderFor(const QString& root, const QString& device, const QString& type,
                                      const QString& typekey, const QString& model)
{
    const QString base = QDir::cleanPath(root + QStringLiteral("/ipsw"));
    const QString name = QStringLiteral("%1_%2_%3_%4")
                             .arg(safeComponent(device), safeComponent(type), safeComponent(typekey),
                                  safeComponent(model));
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    if (!pathrule::isInside(path, base))
        return QString();
    return path;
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
    connect(ui->btnToDFU, &QAbstractButton::clicked, this, &RepairPage::onBtnToDFUClicked);
    connect(ui->btnToRecovery, &QAbstractButton::clicked, this, &RepairPage::onBtnToRecoveryClicked);
    connect(ui->btnRecovertFromDevice, &QAbstractButton::clicked, this, &RepairPage::onBtnRecovertFromDeviceClicked);
    connect(ui->btnDeviceANumber, &QAbstractButton::clicked, this, &RepairPage::onBtnDeviceANumberClicked);
    connect(ui->btnRepair, &QAbstractButton::clicked, this, &RepairPage::onBtnRepairClicked);
    connect(ui->btnStop, &QAbstractButton::clicked, this, &RepairPage::onBtnCancelClicked);
    connect(ui->btnReDownload, &QAbstractButton::clicked, this, &RepairPage::onBtnRedownloadClicked);
    connect(ui->btnReRepair, &QAbstractButton::clicked, this, &RepairPage::onBtnReRepairClicked);
    connect(ui->btnSelect, &QAbstractButton::clicked, this, &RepairPage::onBtnSelectClicked);
    connect(ui->btnPauseDownload, &QAbstractButton::clicked, this, &RepairPage::onBtnPauseClicked);
    connect(ui->btnFromiPhoneDFUStep1Start_2, &QAbstractButton::clicked, this, &RepairPage::onTryDFU2Start);
    connect(ui->btnAdvance, &QAbstractButton::clicked, this, &RepairPage::onBtnAdvanceClicked);
    connect(ui->btnStandard, &QAbstractButton::clicked, this, &RepairPage::onBtnStandardClicked);
    connect(ui->stackedWidget_2, &QStackedWidget::currentChanged, this, &RepairPage::onCurrentWidgetChanged);
    connect(ui->btnDeviceNoConnected_2, &QAbstractButton::clicked, this, &RepairPage::onBtnDeviceNoConnected2Clicked);
    // "Manually connect" (btMC) belongs to the device page, which wires it.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(ui->btnOther), static_cast<QAbstractButton*>(ui->btniPhone7),
                               static_cast<QAbstractButton*>(ui->btnOther_2),
                               static_cast<QAbstractButton*>(ui->btniPhone7_2)})
        connect(b, &QAbstractButton::clicked, this, &RepairPage::onBtnDeviceChangeClicked);

    // 5.
    ui->btnReDownload->hide();
    ui->btnReRepair->hide();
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
    QString hint = trStartup("It will take some time. please wait a moment.");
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
        hint = m_nHashMismatchCount >= 2
            ? trStartup("The same download failed twice. Click \"Back\", then \"Select\" to use a "
                                    "firmware file you have downloaded yourself.")
            : trStartup("The damaged file was deleted. Click \"Re-Download\" to download it again.");
        break;
    case TextDownloadFailed:
        row = trStartup("Firmware download failed.");
        hint = trStartup("Click \"Re-Download\" to try again.");
        break;
    case TextRepairFailed:
        // The page's Retry leads to the erasing mode, not to the same repair.
        hint = trStartup("The repair failed. \"Retry\" goes on to Advanced mode, which erases all data "
                                     "on the device.");
        break;
    }
    ui->label_36->setText(row);
    ui->label_35->setText(hint);
    ui->btnPauseDownload->setText(m_runText == TextPaused ? trStartup("Resume")
                                                          : trStartup("Pause"));
    ui->label_38->setText(m_bOwnFirmware ? trStartup("Firmware selected.")
                                         : trStartup("Download completed."));
    // The erasing mode reached from a failed repair says why it is offered.
    ui->label_23->setText(m_bRetryRoute
                              ? trStartup("The standard repair did not succeed. It can be tried again "
                                                      "only in Advanced mode.")
                              : trStartup("This device won't turn on, as shown in the figure."));
    ui->label_32->setText(m_bAdvancedMode
                              ? trStartup("Advanced mode: the repair will erase all data on the device. "
                                                      "Please check the following detected device info and click "
                                                      "\"Repair\" to erase and repair the device.")
                              : trStartup("Please check the following detected device info and click "
                                                      "\"Repair\" to start the fixing process."));
}

void RepairPage::initFixDeviceInfo()
{
    if (!m_pIpswUrlHelper) {
        m_pIpswUrlHelper = new DeviceIpswUrlHelper(nullptr);
        m_pIpswUrlHelper->loadDeviceList();
        connect(ui->cbbDeviceName, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &RepairPage::onDeviceNameChanged);
        connect(ui->cbbDeviceType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &RepairPage::onDeviceTypeChanged);
        connect(ui->cbbANumber, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &RepairPage::onDeviceANumberChanged);
        connect(ui->cbbFWversion, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &RepairPage::onDeviceVersionChanged);
    }
    if (!m_pUnzipTimer) {
        m_pUnzipTimer = new QTimer(this);
        m_pUnzipTimer->setInterval(500);
        connect(m_pUnzipTimer, &QTimer::timeout, this, &RepairPage::onUnZipTimerTimeout);
    }
    ui->cbbDeviceName->clear();
    ui->cbbDeviceName->addItems(m_pIpswUrlHelper->deviceNames());
    ui->cbbDeviceName->setCurrentIndex(-1);
    ui->cbbDeviceType->clear();
    ui->cbbANumber->clear();
    ui->cbbFWversion->clear();
}

void RepairPage::onFixStart()
{
    m_nFixStep = StartPage;
    m_bRetryRoute = false;
    // A run left behind may have kept them disabled.
    ui->btnHome->setEnabled(true);
    ui->btnBack->setEnabled(true);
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

// ---------------------------------------------------------------- steps

void RepairPage::showFixStep(int step)
{
    ui->btnHome->setEnabled(true);
    ui->btnBack->setEnabled(true);
    m_nFixStep = step;
    CDevice* device = m_host.repairDevice();
    const int status = device ? device->currentDeviceStatus() : 0;
    switch (step) {
    case StartPage:
        ui->btnBack->hide();
        ui->stackedWidget_2->setCurrentWidget(ui->pageStart);
        break;
    case NoDevice: ui->stackedWidget_2->setCurrentWidget(ui->pageNoConnect); break;
    case ModeChoice:
        ui->stackedWidget_2->setCurrentWidget(m_bAdvancedMode ? ui->pageUnusualState2 : ui->pageUnusualState);
        setDeviceStatePicture(status);
        break;
    case RecoveryGuide:
    case 5: ui->stackedWidget_2->setCurrentWidget(ui->pageModelSetRecover); break;
    case DfuGuide:
    case 6: ui->stackedWidget_2->setCurrentWidget(ui->pageModelSetDFU); break;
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
    ui->btnHome->setEnabled(true);
    ui->btnBack->setEnabled(true);
    showFixStep(DeviceInfo);
}

void RepairPage::routeFixByDeviceStatus()
{
    ui->btnHome->setEnabled(true);
    ui->btnBack->setEnabled(true);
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

void RepairPage::showFixFailure()
{
    ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(3));
    ui->btnStop->hide();
    ui->btnPauseDownload->hide();
    if (m_nFixError == MismatchError || m_nFixError == RepairError) {
        setRunText(TextRepairFailed);
        ui->lblRingTip->clear();
        ui->lblRingTip->setPixmap(m_host.stateSmallPixmap(1));
        ui->lblRDTip->setPixmap(m_host.stateSmallPixmap(1));
        ui->btnReRepair->show();
    } else {
        ui->lblDingTip->clear();
        ui->lblDingTip->setPixmap(m_host.stateSmallPixmap(1));
        ui->btnReDownload->show();
    }
    ui->btnHome->setEnabled(true);
    ui->btnBack->setEnabled(true);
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
    switch (m_nFixStep) {
    case StartPage: m_host.leaveRepairHome(); break;
    case ModeChoice:
        // The erasing mode goes back to the standard one, not past it.
        if (m_bAdvancedMode)
            onBtnStandardClicked();
        else
            showFixStep(StartPage);
        break;
    case NoDevice:
    case NormalDevice: showFixStep(StartPage); break;
    case 3:
    case 4:
    case 5:
    case 6:
    case DeviceInfo:
    case Repaired: routeFixByDeviceStatus(); break;
    case DownloadFailed:
    case Failed: showDeviceInfoStep(); break;
    default: break; // the run steps have the button disabled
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
    m_bAdvancedMode = true;
    showFixStep(ModeChoice);
}

void RepairPage::onBtnStandardClicked()
{
    m_bRetryRoute = false;
    m_bAdvancedMode = false;
    showFixStep(ModeChoice);
}

void RepairPage::onBtnToDFUClicked()
{
    showFixStep(DfuGuide);
}

void RepairPage::onBtnToRecoveryClicked()
{
    showFixStep(RecoveryGuide);
}

void RepairPage::onBtnDeviceNoConnected2Clicked()
{
    showFixStep(RecoveryGuide);
}

void RepairPage::onBtnRecovertFromDeviceClicked()
{
    m_nFixStep = LeftJob;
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
    switch (react(m_nFixStep, change)) {
    case Reaction::Stay: break;
    case Reaction::Route: routeFixByDeviceStatus(); break;
    case Reaction::ShowDeviceInfo: showDeviceInfoStep(); break;
    case Reaction::ShowModeChoice: showFixStep(ModeChoice); break;
    case Reaction::CancelUnpacking:
        if (m_pIpswUnzipThread)
            m_pIpswUnzipThread->cancel();
        break;
    case Reaction::AskAboutDownload: {
        if (m_bQuestionOpen || !m_pFileDownloadHelper)
            return;
        m_bQuestionOpen = true;
        QPointer<FileDownloadHelper> asked = m_pFileDownloadHelper;
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconQuestion, productName(),
                          trStartup("Device is disconnected. You can connect the device again and click "
                                                "\"OK\" to continue fixing or \"Cancel\" to stop all downloading."),
                          JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Ok, JxMessageBox::Cancel, this,
                          [this, asked](int answer) {
                              m_bQuestionOpen = false;
                              // The download may have ended while the question was open;
                              // then the run has moved on and Cancel means nothing here.
                              if (answer != JxMessageBox::Cancel || m_nFixStep != Downloading || !asked
                                  || asked != m_pFileDownloadHelper)
                                  return;
                              m_host.setRepairUserStopped(true);
                              asked->cancel();
                              routeFixByDeviceStatus();
                          });
        break;
    }
    }
}

// ---------------------------------------------------------------- device information

void RepairPage::onDeviceNameChanged(int)
{
    m_choice.selected.clear();
    ui->cbbDeviceType->clear();
    m_choice.deviceName = ui->cbbDeviceName->currentText();
    ui->cbbDeviceType->addItems(m_pIpswUrlHelper->deviceTypes(m_choice.deviceName));
    ui->cbbDeviceType->setCurrentIndex(-1);
    ui->cbbANumber->clear();
    ui->cbbFWversion->clear();
}

void RepairPage::onDeviceTypeChanged(int)
{
    m_choice.selected.clear();
    ui->cbbANumber->clear();
    m_choice.deviceType = ui->cbbDeviceType->currentText();
    const QStringList models = m_pIpswUrlHelper->deviceANumbers(m_choice.deviceName, m_choice.deviceType);
    if (models.size() == 1 && models.first().isEmpty()) {
        // A type without model numbers: its versions are offered at once.
        ui->cbbANumber->setEnabled(false);
        m_choice.aNumber.clear();
        ui->cbbFWversion->clear();
        ui->cbbFWversion->addItems(m_pIpswUrlHelper->firmwareVersions(m_choice.deviceName, m_choice.deviceType, QString()));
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
    m_choice.selected.clear();
    ui->cbbFWversion->clear();
    m_choice.aNumber = ui->cbbANumber->currentText();
    const QStringList versions = m_pIpswUrlHelper->firmwareVersions(m_choice.deviceName, m_choice.deviceType, m_choice.aNumber);
    ui->cbbFWversion->addItems(versions);
    ui->cbbFWversion->setCurrentIndex(versions.size() == 1 ? 0 : -1);
}

void RepairPage::onDeviceVersionChanged(int)
{
    m_choice.selected.clear();
}

void RepairPage::preselectDeviceInfo()
{
    if (!m_host.repairDevice() || !m_pIpswUrlHelper)
        return;
    DeviceIpswInfo info;
    m_pIpswUrlHelper->findCurrentDeviceIpsw(info);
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
    m_nFixError = RepairError;
    showFixFailure();
}

void RepairPage::onTestDownload()
{
    if (m_pCatalogueCheck || !m_pIpswUrlHelper)
        return;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    JxFileDialog::saveFileName(m_host.repairHostWidget(), QStringLiteral("save"), desktop, QStringLiteral("Text Files(*.txt)"), this,
                               [this](const QString& report) {
                                   if (report.isEmpty() || m_pCatalogueCheck)
                                       return;
                                   // A box that only says it works, not modal: closing it
                                   // stops the check.
                                   JxMessageBox* box = JxMessageBox::ask(
                                       dialogParent(), JxMessageBox::iconInformation, productName(),
                                       QStringLiteral("downloading..."), JxMessageBox::NoButton,
                                       JxMessageBox::NoButton, JxMessageBox::NoButton, this, [this](int) {
                                           if (m_pCatalogueCheck)
                                               m_pCatalogueCheck->stop();
                                       });
                                   if (box) {
                                       box->hide();
                                       box->setWindowModality(Qt::NonModal);
                                       box->show();
                                   }
                                   QPointer<JxMessageBox> progressBox(box);
                                   m_pCatalogueCheck = new FirmwareCatalogueCheck(this);
                                   connect(m_pCatalogueCheck, &FirmwareCatalogueCheck::finished, this,
                                           [this, progressBox](const QString& path) {
                                               if (!m_pCatalogueCheck)
                                                   return;
                                               m_pCatalogueCheck->deleteLater();
                                               m_pCatalogueCheck = nullptr;
                                               if (progressBox)
                                                   progressBox->close();
                                               JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation,
                                                                 productName(),
                                                                 QStringLiteral("dest file url : %1").arg(path),
                                                                 JxMessageBox::Ok, JxMessageBox::Ok,
                                                                 JxMessageBox::Ok, nullptr, nullptr);
                                           });
                                   m_pCatalogueCheck->start(m_pIpswUrlHelper->urlHashMap(), report,
                                                            PreferenceData::instance()->tmpFolder());
                               });
}

// ---------------------------------------------------------------- the run

void RepairPage::onBtnRepairClicked()
{
    m_host.setRepairUserStopped(false);
    ui->btnReRepair->hide();
    ui->btnReDownload->hide();
    ui->btnStop->show();
    m_choice.version = ui->cbbFWversion->currentText();
    if (m_choice.deviceName.trimmed().isEmpty() || m_choice.deviceType.trimmed().isEmpty()
        || m_choice.version.trimmed().isEmpty()) {
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          trStartup("Please enter your device information, for your iOS device can be "
                                                "restored to normal status."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }
    QString typekey, url, hash;
    const bool found = m_pIpswUrlHelper->findIpsw(m_choice.deviceName, m_choice.deviceType, m_choice.aNumber, m_choice.version,
                                                  typekey, url, hash);
    m_choice.typeKey = found ? typekey : QString();
    m_choice.ipswUrl = found ? url : QString();
    m_choice.ipswHash = found ? hash : QString();
    const QString mismatchKey = m_choice.ipswUrl + QLatin1Char('\n') + m_choice.ipswHash;
    if (mismatchKey != m_strMismatchKey) {
        m_strMismatchKey = mismatchKey;
        m_nHashMismatchCount = 0;
    }
    if (!found) {
        // Nothing to download and nothing to match a firmware file against.
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          trStartup("The firmware catalogue has no firmware for this device information. "
                                                "Please check the device information."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }

    m_choice.folder = firmwareFolderFor(PreferenceData::instance()->tmpUnzipPath(), m_choice.deviceName, m_choice.deviceType,
                                     m_choice.typeKey, m_choice.aNumber);
    Log("iOSFIX", 1, "m_choice.folder : %s", m_choice.folder.toLocal8Bit().constData());
    if (m_choice.folder.isEmpty() || !QDir().mkpath(m_choice.folder)) {
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          trStartup("The firmware folder cannot be created. Please check the working "
                                                "folder in the settings."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }

    const bool ownFile = !m_choice.selected.trimmed().isEmpty();
    if (!ownFile && (m_choice.ipswUrl.trimmed().isEmpty() || m_choice.ipswHash.trimmed().isEmpty())) {
        // The catalogue knows the device but not where its firmware is (or
        // cannot check it): only a firmware file of the user's can be used.
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          trStartup("No checked download is known for this firmware. Please select the "
                                                "firmware package with \"Select\"."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }
    m_bOwnFirmware = ownFile;
    if (ownFile) {
        m_choice.file = m_choice.selected;
    } else {
        // The unpack folder and the download's partial file have names of
        // their own beside the firmware; a catalogue address never takes them.
        QString name = safeComponent(QFileInfo(QUrl(m_choice.ipswUrl).path()).fileName());
        if (name == QLatin1String("_") || name.compare(QLatin1String("unzip"), Qt::CaseInsensitive) == 0
            || name.endsWith(QLatin1String(".temp"), Qt::CaseInsensitive))
            name = QStringLiteral("firmware.ipsw");
        m_choice.file = m_choice.folder + QLatin1Char('/') + name;
    }
    if (!QFileInfo(m_choice.file).isFile()) {
        startFirmwareDownload();
    } else {
        ui->frmDownloading->hide();
        ui->frmDownloaded->hide();
        startFirmwareUnzip();
    }
}

void RepairPage::onBtnSelectClicked()
{
    // No start folder: the chooser opens where the user last chose a file,
    // else in the home folder.
    JxFileDialog::openFileName(m_host.repairHostWidget(), trStartup("Select firmware"), QString(),
                               trStartup("Firmware files (*.ipsw);;All files (*)"), this,
                               [this](const QString& path) { useSelectedFirmware(path); });
}

void RepairPage::useSelectedFirmware(const QString& path)
{
    m_choice.selected.clear();
    if (path.isEmpty() || !QFileInfo(path).isFile() || m_nFixStep != DeviceInfo)
        return;
    JxSettings::instance()->setValue(SettingKeys::FirmwareFile, path);
    // A firmware is a zip archive: anything else is refused now, not after
    // the repair has started. Four bytes are read, nothing more.
    QFile file(path);
    const bool archive = file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
    file.close();
    if (!archive) {
        const QString version = ui->cbbFWversion->currentText().trimmed();
        const QString type = ui->cbbDeviceType->currentText().trimmed();
        const QString text = version.isEmpty() || type.isEmpty()
            ? trStartup("The selected file is not a firmware file. Please select the firmware file "
                                    "(.ipsw) for this device.")
            : trStartup("The selected file is not a firmware file. Please select the iOS %1 firmware "
                                    "file (.ipsw) for this %2.")
                  .arg(version, type);
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(), text, JxMessageBox::Ok,
                          JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }
    m_choice.selected = path;
    onBtnRepairClicked();
}

void RepairPage::onBtnCancelClicked()
{
    m_host.setRepairUserStopped(true);
    if (m_pFileDownloadHelper)
        m_pFileDownloadHelper->cancel();
    if (m_pIpswUnzipThread)
        m_pIpswUnzipThread->cancel();
}

void RepairPage::stopForHome()
{
    m_host.setRepairUserStopped(true);
    onBtnCancelClicked();
    if (m_pRestoreProcess) {
        // Asked to end first, so the program can end what it started itself;
        // killed when it does not.
        QPointer<QProcess> process = m_pRestoreProcess;
        process->terminate();
        ClockTimer::singleShot(5000, this, [process] {
            if (process && process->state() != QProcess::NotRunning)
                process->kill();
        });
    }
}

void RepairPage::onBtnRedownloadClicked()
{
    ui->btnReDownload->hide();
    ui->btnStop->show();
    m_host.setRepairUserStopped(false);
    startFirmwareDownload();
}

void RepairPage::onBtnReRepairClicked()
{
    ui->btnReRepair->hide();
    ui->btnStop->show();
    // The same repair failed: what is left erases the device, and the
    // page reached now says so.
    m_bAdvancedMode = true;
    m_bRetryRoute = true;
    ui->btnHome->setEnabled(true);
    ui->btnBack->setEnabled(true);
    showFixStep(ModeChoice);
}

void RepairPage::onBtnPauseClicked()
{
    if (!m_pFileDownloadHelper || m_nFixStep != Downloading)
        return;
    const bool pause = !m_pFileDownloadHelper->isPaused();
    m_pFileDownloadHelper->setPaused(pause);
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

void RepairPage::forgetDownload(FileDownloadHelper* helper)
{
    if (!helper)
        return;
    helper->disconnect(this);
    helper->cancel();
    helper->deleteLater();
}

void RepairPage::startFirmwareDownload()
{
    const QString temp = m_choice.file + QStringLiteral(".temp");
    qint64 needed = kSpaceNeeded;
    const QFileInfo partial(temp);
    if (partial.isFile())
        needed -= partial.size();
    if (!UICommonUtils::checkDiskSpace(m_choice.folder, needed)) {
        const QString place = QStorageInfo(m_choice.folder).rootPath();
        DlgExtendMsgBox::ask(
            dialogParent(), productName(),
            trStartup("Download failed. There's not enough space on %1: drive, please free up additional "
                                  "space and make sure there is 5GB space at least. Then click on \"Re-Download\" to "
                                  "try again, or \"Cancel\" to stop downloading.")
                .arg(place),
            {{1, trStartup("Re-Download")}, {0, trStartup("Cancel")}}, {}, {1, 0}, 1, 0,
            QString(), this, [this](int id, bool) {
                if (id == 1) {
                    QTimer::singleShot(1, this, &RepairPage::onBtnRepairClicked);
                } else if (m_nFixStep == DownloadFailed) {
                    // Back to the failed download's own buttons.
                    ui->btnStop->hide();
                    ui->btnReDownload->show();
                }
            });
        return;
    }

    disableFixNavigation();
    ui->frmDownloaded->hide();
    ui->frmRepairing->hide();
    ui->frmRepaired->hide();
    ui->progressBar->setValue(0);
    showFixStep(Downloading);
    ui->frmDownloading->show();
    setRunText(TextWorking);
    ui->btnStop->setEnabled(true);
    showBusyMark(ui->lblDingTip);
    ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(0));
    ui->progressBar->setValue(0);

    forgetDownload(m_pFileDownloadHelper);
    m_pFileDownloadHelper = new FileDownloadHelper(nullptr);
    m_pFileDownloadHelper->setStallTimeoutMs(m_timeouts.downloadStallMs);
    m_pFileDownloadHelper->setTask(m_choice.ipswUrl, m_choice.ipswHash, m_choice.folder, QFileInfo(m_choice.file).fileName());
    m_pFileDownloadHelper->setMaxSize(m_pIpswUrlHelper ? m_pIpswUrlHelper->firmwareSize(m_choice.ipswUrl) : 0);
    connect(m_pFileDownloadHelper, &FileDownloadHelper::downloadFinished, this, &RepairPage::onDownloadSucceed);
    connect(m_pFileDownloadHelper, &FileDownloadHelper::downloadProgress, this, &RepairPage::onDownloadProgress);
    connect(m_pFileDownloadHelper, &FileDownloadHelper::downloadBytes, this, &RepairPage::setDownloadDetail);
    m_pFileDownloadHelper->start();
}

void RepairPage::onDownloadProgress(int nProgress)
{
    if (sender() && sender() != m_pFileDownloadHelper)
        return;
    ui->progressBar->setValue(nProgress);
}

void RepairPage::setDownloadDetail(qint64 received, qint64 total)
{
    if (sender() != m_pFileDownloadHelper || total <= 0)
        return;
    const double mb = 1024.0 * 1024.0;
    ui->progressBar->setToolTip(trStartup("%1 MB of %2 MB")
                                    .arg(received / mb, 0, 'f', 1)
                                    .arg(total / mb, 0, 'f', 1));
}

void RepairPage::onDownloadSucceed(int state)
{
    auto* helper = qobject_cast<FileDownloadHelper*>(sender());
    if (helper && helper != m_pFileDownloadHelper) {
        helper->deleteLater();
        return;
    }
    if (m_pFileDownloadHelper) {
        m_pFileDownloadHelper->disconnect(this);
        m_pFileDownloadHelper->deleteLater();
        m_pFileDownloadHelper = nullptr;
    }
    ui->btnPauseDownload->hide();
    if (QMovie* movie = m_host.stateDingMovie())
        movie->setPaused(false);

    if (state == FileDownloadHelper::Finished) {
        m_nHashMismatchCount = 0;
        setRunText(TextWorking);
        ui->frmDownloaded->show();
        ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(1));
        ui->lblDDTip->setPixmap(m_host.stateSmallPixmap(0));
        ui->lblDingTip->setPixmap(m_host.stateSmallPixmap(0));
        ui->progressBar->setValue(100);
        ui->btnStop->hide();
        if (m_host.repairUserStopped())
            return;
        CDevice* device = m_host.repairDevice();
        if (device && device->currentDevice()) {
            startFirmwareUnzip();
        } else {
            JxMessageBox::ask(m_host.repairHostWidget(), JxMessageBox::iconInformation, productName(),
                              trStartup("Repair failed for the device is disconnected. Please connect the "
                                                    "device and try again."),
                              JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this,
                              [this](int) { routeFixByDeviceStatus(); });
            disableFixNavigation();
        }
        return;
    }

    if (m_nFixStep == Downloading) {
        ui->btnHome->setEnabled(true);
        ui->btnBack->setEnabled(true);
        m_nFixStep = DownloadFailed;
    }
    QString text;
    switch (state) {
    case FileDownloadHelper::StoppedByUser:
        m_nFixError = UserStop;
        setRunText(TextStopped);
        break;
    case FileDownloadHelper::TransferFailed:
        m_nFixError = NetworkError;
        setRunText(TextNetworkFailed);
        text = trStartup("Download failed, please check your internet connection. Click \"Re-download\" "
                                     "to try again, or \"Cancel\" to stop downloading.");
        break;
    case FileDownloadHelper::HashMismatch:
        m_nFixError = HashError;
        ++m_nHashMismatchCount;
        setRunText(TextChecksumFailed);
        break;
    case FileDownloadHelper::TooLarge:
        m_nFixError = DownloadError;
        setRunText(TextDownloadFailed);
        text = trStartup("Download failed: the server sent more than the firmware's size, so it is not "
                                     "the expected file, and it was deleted. Click \"Re-Download\" to try again, or "
                                     "\"Cancel\" to stop downloading.");
        break;
    default:
        m_nFixError = DownloadError;
        setRunText(TextDownloadFailed);
        text = trStartup("Download failed because of an unknown error. Please click "
                                     "\"Re-download\" to try again, or \"Cancel\" to stop downloading.");
        break;
    }
    showFixFailure();
    if (m_nFixError == UserStop) {
        // Stopped on purpose is no failure: the device keeps its download
        // picture and the row carries no failed mark; the part downloaded
        // stays for Re-Download.
        ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(0));
        ui->lblDingTip->clear();
    }
    if (m_nFixError == HashError) {
        // The file was deleted: nothing of it is downloaded any more.
        ui->progressBar->setValue(0);
        // Downloading the same file a third time would fail the same way.
        if (m_nHashMismatchCount >= 2)
            ui->btnReDownload->hide();
        if (!m_host.repairUserStopped())
            askAboutChecksum();
        return;
    }
    if (text.isEmpty() || m_host.repairUserStopped())
        return;
    DlgExtendMsgBox::ask(dialogParent(), productName(), text,
                         {{1, trStartup("Re-Download")}, {0, trStartup("Cancel")}}, {}, {1, 0},
                         1, 0, QString(), this, [this](int id, bool) {
                             if (m_nFixStep != DownloadFailed)
                                 return; // the user moved on meanwhile
                             if (id == 1) {
                                 QTimer::singleShot(1, this, &RepairPage::onBtnRepairClicked);
                             } else {
                                 showDeviceInfoStep();
                             }
                         });
}

void RepairPage::askAboutChecksum()
{
    enum { Cancel = 0, ReDownload = 1, Select = 2 };
    if (m_nHashMismatchCount < 2) {
        DlgExtendMsgBox::ask(
            dialogParent(), productName(),
            trStartup("Download failed: the downloaded firmware did not match its checksum, so it is "
                                  "damaged or not the expected file, and it was deleted. Click \"Re-Download\" to "
                                  "download it again, or \"Cancel\" to stop downloading."),
            {{ReDownload, trStartup("Re-Download")}, {Cancel, trStartup("Cancel")}}, {},
            {ReDownload, Cancel}, ReDownload, Cancel, QString(), this, [this](int id, bool) {
                if (m_nFixStep != DownloadFailed)
                    return; // the user moved on meanwhile
                if (id == ReDownload)
                    QTimer::singleShot(1, this, &RepairPage::onBtnRepairClicked);
                else
                    showDeviceInfoStep();
            });
        return;
    }
    DlgExtendMsgBox::ask(
        dialogParent(), productName(),
        trStartup("Download failed again: the downloaded firmware did not match its checksum a second "
                              "time, so downloading it once more will not help. If you have the firmware file for "
                              "this device, click \"Select\" to use it, or \"Cancel\" to stop."),
        {{Select, trStartup("Select")}, {Cancel, trStartup("Cancel")}}, {}, {Select, Cancel},
        Select, Cancel, QString(), this, [this](int id, bool) {
            if (m_nFixStep != DownloadFailed)
                return;
            // The chooser opens over the device information, where a
            // cancelled choice leaves Repair and Select at hand.
            showDeviceInfoStep();
            if (id == Select)
                onBtnSelectClicked();
        });
}

void RepairPage::forgetUnzip(UnzipIpswfileThread* thread)
{
    if (!thread)
        return;
    // Its work is cancelled and ends alone; its answer is not taken.
    thread->disconnect(this);
    thread->cancel();
    thread->deleteLater();
}

void RepairPage::startFirmwareUnzip()
{
    if (!UICommonUtils::checkDiskSpace(m_choice.folder, kSpaceNeeded)) {
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          trStartup("Your disk space is insufficient and may cause the repair to fail. "
                                                "Please make sure the remaining space on the disk is not less than "
                                                "5G."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        showDeviceInfoStep();
        return;
    }
    disableFixNavigation();
    ui->frmDownloaded->hide();
    ui->frmRepairing->hide();
    ui->frmRepaired->hide();
    ui->progressBar->setValue(0);
    ui->btnStop->show();
    showFixStep(Unpacking);
    ui->frmDownloaded->show();
    ui->frmRepairing->show();
    ui->lblDingTip->setPixmap(m_host.stateSmallPixmap(0));
    ui->lblDDTip->setPixmap(m_host.stateSmallPixmap(0));
    showBusyMark(ui->lblRingTip);
    ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(1));
    ui->progressBar->setValue(0);
    setRunText(TextWorking);

    forgetUnzip(m_pIpswUnzipThread);
    m_pIpswUnzipThread = nullptr;
    // Unpacking is stopped by leaving the job or unplugging the device, not
    // from the page.
    ui->btnStop->setEnabled(false);

    m_pIpswUnzipThread = new UnzipIpswfileThread(this);
    connect(m_pIpswUnzipThread, &UnzipIpswfileThread::unzipFinished, this, &RepairPage::onUnzipFinished);
    m_pIpswUnzipThread->setPaths(m_choice.file, m_choice.folder + QStringLiteral("/unzip"));
    m_pIpswUnzipThread->setDeviceInfo(m_choice.deviceName, m_choice.typeKey, m_choice.aNumber, m_choice.version);
    m_pUnzipTimer->start();
    m_pIpswUnzipThread->start();
}

void RepairPage::onUnZipTimerTimeout()
{
    if (!m_pIpswUnzipThread)
        return;
    qint64 extracted = 0;
    qint64 total = 0;
    m_pIpswUnzipThread->progress(extracted, total);
    if (total > 0)
        ui->progressBar->setValue(int(extracted * 20 / total));
}

void RepairPage::onUnzipFinished(int nFinishedError)
{
    auto* thread = qobject_cast<UnzipIpswfileThread*>(sender());
    if (thread && thread != m_pIpswUnzipThread) {
        thread->deleteLater();
        return;
    }
    m_pUnzipTimer->stop();
    QString folder;
    UnzipIpswfileThread::Mismatch mismatch = UnzipIpswfileThread::NoMismatch;
    QString foundVersion;
    if (m_pIpswUnzipThread) {
        folder = m_pIpswUnzipThread->destFolder();
        mismatch = m_pIpswUnzipThread->mismatch();
        foundVersion = m_pIpswUnzipThread->firmwareVersion();
        // The signal comes as the run ends; the thread is deleted once it has.
        UnzipIpswfileThread* done = m_pIpswUnzipThread;
        m_pIpswUnzipThread = nullptr;
        done->deleteLater();
        m_lstUnzipFolders << folder;
    }

    if (nFinishedError == UnzipIpswfileThread::UnzipOk) {
        if (m_host.repairUserStopped())
            return;
        ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(1));
        ui->lblDingTip->setPixmap(m_host.stateSmallPixmap(0));
        ui->progressBar->setValue(20);
        startRestoreProgram(folder);
        return;
    }
    ui->btnHome->setEnabled(true);
    ui->btnBack->setEnabled(true);
    ui->btnStop->setEnabled(true);
    if (m_host.repairUserStopped())
        return;
    const bool own = m_bOwnFirmware && !m_choice.selected.isEmpty();
    m_choice.selected.clear();
    if (nFinishedError == UnzipIpswfileThread::UnzipMismatch) {
        m_nFixError = MismatchError;
        QString text = trStartup(
            "The firmware you have selected doesn't match the current device information, which will cause the "
            "device repair failure. Please check and make sure the current task can run smoothly.");
        // A file of the user's: say what is wrong with it and what the device
        // needs instead.
        if (own && mismatch == UnzipIpswfileThread::NotFirmware)
            text = trStartup("The selected file is a zip archive but not an iOS firmware. Please select "
                                         "the iOS %1 firmware file (.ipsw) for this %2.")
                       .arg(m_choice.version, m_choice.deviceType);
        else if (own && mismatch == UnzipIpswfileThread::OtherDevice)
            text = trStartup("The selected firmware is made for another device, not for this %2. Please "
                                         "select the iOS %1 firmware file (.ipsw) for this %2.")
                       .arg(m_choice.version, m_choice.deviceType);
        else if (own && mismatch == UnzipIpswfileThread::OtherVersion)
            text = trStartup("The selected firmware is iOS %1, but this device needs iOS %2. Please "
                                         "select the iOS %2 firmware file (.ipsw) for this %3.")
                       .arg(foundVersion, m_choice.version, m_choice.deviceType);
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(), text, JxMessageBox::Ok,
                          JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        showDeviceInfoStep();
        return;
    }
    JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                      own && nFinishedError == UnzipIpswfileThread::UnzipFailed
                          ? trStartup("The selected firmware is damaged and cannot be unpacked. Please "
                                                  "download it again and select it.")
                          : trStartup("Firmware is damaged."),
                      JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
    m_nFixStep = Failed;
    m_nFixError = RepairError;
    showFixFailure();
}

// ---------------------------------------------------------------- the restore program

void RepairPage::restoreFailed()
{
    ui->btnStop->setEnabled(true);
    m_nFixError = RepairError;
    showFixStep(Failed);
    showFixFailure();
}

void RepairPage::startRestoreProgram(const QString& unpackFolder)
{
    CDevice* device = m_host.repairDevice();
    if (!device || !device->currentDevice()) {
        restoreFailed();
        return;
    }
    if (JxSettings::instance()->value(SettingKeys::NetworkNoticeShown) != 1) {
        // The notice is answered before the program starts; the device and
        // the job are looked at again then.
        DlgExtendMsgBox::ask(dialogParent(), productName(),
                             trStartup("Please keep the Internet connection for fixing device."), {},
                             {{int(QDialogButtonBox::Ok), QDialogButtonBox::Ok}}, {int(QDialogButtonBox::Ok)}, -1,
                             int(QDialogButtonBox::Ok), trStartup("Do not show it again."), this,
                             [this, unpackFolder](int, bool checked) {
                                 if (checked)
                                     JxSettings::instance()->setValue(SettingKeys::NetworkNoticeShown, 1);
                                 if (m_host.repairUserStopped() || m_nFixStep != Unpacking)
                                     return;
                                 startProcess(unpackFolder);
                             });
        return;
    }
    startProcess(unpackFolder);
}

void RepairPage::startProcess(const QString& unpackFolder)
{
    CDevice* device = m_host.repairDevice();
    if (!device || !device->currentDevice()) {
        restoreFailed();
        return;
    }
    if (!m_bAdvancedMode) {
        const int result = device->fixupIpsw(unpackFolder);
        if (result < 0) {
            Log("iOSFIX", 2, "fix failed %d", result);
            restoreFailed();
            return;
        }
    }
    const QString program = restoreProgram();
    if (!QFileInfo(program).isFile()) {
        Log("FIXIOS", 2, "firmware-restore program missing: %s", program.toLocal8Bit().constData());
        restoreFailed();
        return;
    }
    showFixStep(Repairing);
    ui->progressBar->setValue(qMax(ui->progressBar->value(), 20));
    const QStringList arguments{QString::number(device->deviceECID(device->currentDevice())), unpackFolder,
                                QStringLiteral("30")};
    if (m_pRestoreProcess) {
        m_pRestoreProcess->disconnect(this);
        m_pRestoreProcess->deleteLater();
    }
    m_pRestoreProcess = new QProcess(m_host.repairHostWidget());
    connect(m_pRestoreProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &RepairPage::onRepairFinished);
    connect(m_pRestoreProcess, &QProcess::readyReadStandardOutput, this, &RepairPage::onWorkStdout);
    // Its messages (and those of the tool it runs) go to the same log,
    // never piling up unread.
    connect(m_pRestoreProcess, &QProcess::readyReadStandardError, this, [this] {
        if (m_pRestoreProcess)
            appendRepairLog(m_pRestoreProcess->readAllStandardError());
    });
    connect(m_pRestoreProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || sender() != m_pRestoreProcess)
            return;
        Log("FIXIOS", 2, "m_pRestoreProcess->waitForStarted failed");
        m_pRestoreProcess->disconnect(this);
        m_pRestoreProcess->deleteLater();
        m_pRestoreProcess = nullptr;
        restoreFailed();
    });
    if (!m_pRestoreStartTimer) {
        m_pRestoreStartTimer = new ClockTimer(this);
        m_pRestoreStartTimer->setSingleShot(true);
        connect(m_pRestoreStartTimer, &ClockTimer::timeout, this, [this] {
            if (!m_pRestoreProcess || m_pRestoreProcess->state() == QProcess::Running)
                return;
            Log("FIXIOS", 2, "m_pRestoreProcess->waitForStarted failed");
            QProcess* late = m_pRestoreProcess;
            m_pRestoreProcess = nullptr;
            late->disconnect(this);
            late->kill();
            late->deleteLater();
            restoreFailed();
        });
    }
    m_pRestoreProcess->start(program, arguments, QIODevice::ReadWrite);
    m_pRestoreStartTimer->start(m_timeouts.restoreStartMs);
}

void RepairPage::appendRepairLog(const QByteArray& bytes)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/logRepair");
    const QFileInfo info(path);
    if (info.exists() && info.size() > kRepairLogLimit) {
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(bytes);
}

void RepairPage::onWorkStdout()
{
    if (!m_pRestoreProcess)
        return;
    const QByteArray ba = m_pRestoreProcess->readAllStandardOutput();
    appendRepairLog(ba);
    setProgressWithStdout(ba);
}

void RepairPage::setProgressWithStdout(const QByteArray& ba)
{
    ui->progressBar->setValue(RestoreProgress::barAfter(ba, ui->progressBar->value()));
}

void RepairPage::onRepairFinished()
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process || process != m_pRestoreProcess)
        return;
    ui->btnStop->setEnabled(true);
    if (m_host.repairUserStopped() && m_nFixStep != Repairing) {
        // The user left the job while it ran; its end shows nothing.
        m_pRestoreProcess = nullptr;
        process->disconnect(this);
        process->deleteLater();
        return;
    }
    // A crashed or killed program is a failure whatever its code says.
    const int code = process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
    if (!m_host.repairUserStopped())
        onWorkStdout(); // output that came with the end
    m_pRestoreProcess = nullptr;
    process->disconnect(this);
    process->deleteLater();
    Log("iOSFIX", 1, "fix finished with nEc : %d", code);

    if (code == 0) {
        ui->frmDownloading->hide();
        ui->frmRepaired->show();
        for (QLabel* l : {ui->lblDingTip, ui->lblRDTip, ui->lblDDTip, ui->lblRingTip}) {
            l->clear();
            l->setPixmap(m_host.stateSmallPixmap(0));
        }
        ui->btnReDownload->hide();
        ui->btnReRepair->hide();
        ui->btnStop->hide();
        ui->frmProgressBack->hide();
        ui->frmFinishedInfo->show();
        ui->progressBar->setValue(100);
        ui->lblDeviceIcon->setPixmap(m_host.deviceIconPixmap(2));
        ui->btnHome->setEnabled(true);
        ui->btnBack->setEnabled(true);
        m_nFixStep = Repaired;
        return;
    }
    if (m_host.repairUserStopped()) {
        ui->btnHome->setEnabled(true);
        ui->btnBack->setEnabled(true);
        m_nFixStep = Failed;
        showFixFailure();
        return;
    }
    m_nFixError = RepairError;
    m_nFixStep = Failed;
    showFixFailure();
    CDevice* device = m_host.repairDevice();
    if (!device || !device->currentDevice()) {
        askRetry(trStartup("Repair failed. Make sure the device is connected, and click \"<span "
                                       "style=\" font-weight:600;\">Retry</span>\" to repair again."),
                 JxMessageBox::Retry | JxMessageBox::Cancel, JxMessageBox::Retry, JxMessageBox::Retry, false);
    } else if (m_bAdvancedMode) {
        m_nStandardFailCount = 0;
        askRetry(trStartup("Repair failed. Click \"Retry\" to repair again."),
                 JxMessageBox::Retry | JxMessageBox::Cancel, JxMessageBox::Retry, JxMessageBox::Retry, false);
    } else if (m_nStandardFailCount < 5) {
        ++m_nStandardFailCount;
        askRetry(trStartup("Repair failed. Click \"Retry\" to repair again."),
                 JxMessageBox::Retry | JxMessageBox::Cancel, JxMessageBox::Retry, JxMessageBox::Retry, false);
    } else {
        askRetry(trStartup("Repair failed. We recommend you to try Advanced Mode. Click \"OK\" to learn "
                                       "more about Advanced Mode and try again."),
                 JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Ok, JxMessageBox::Ok, true);
    }
}

void RepairPage::askRetry(const QString& text, int buttons, int defaultButton, int escapeButton, bool advancedOffer)
{
    JxMessageBox::ask(dialogParent(), JxMessageBox::iconQuestion, productName(), text, buttons, defaultButton,
                      escapeButton, this, [this, advancedOffer](int answer) {
                          if (m_nFixStep != Failed)
                              return; // the user left the job meanwhile
                          if (advancedOffer && answer == JxMessageBox::Ok) {
                              m_bAdvancedMode = true;
                              m_bRetryRoute = true;
                              showFixStep(ModeChoice);
                          } else if (!advancedOffer && answer == JxMessageBox::Retry) {
                              onBtnConfirmClicked();
                          } else {
                              ui->btnHome->setEnabled(true);
                              ui->btnBack->setEnabled(true);
                          }
                      });
}

// ---------------------------------------------------------------- end

void RepairPage::releaseWorkers()
{
    if (m_pFileDownloadHelper) {
        m_pFileDownloadHelper->disconnect(this);
        delete m_pFileDownloadHelper; // stops its transfer, which ends alone
        m_pFileDownloadHelper = nullptr;
    }
    if (m_pIpswUnzipThread) {
        UnzipIpswfileThread* thread = m_pIpswUnzipThread;
        m_pIpswUnzipThread = nullptr;
        thread->disconnect(this);
        // Cancelled; its work ends alone, counted by Async::running() until
        // it has (the program's end waits for that).
        delete thread;
    }
    if (m_pRestoreProcess) {
        QProcess* process = m_pRestoreProcess;
        m_pRestoreProcess = nullptr;
        process->disconnect(this);
        // Ended without waiting for it here: asked first, killed after a
        // grace. It outlives the page (the application owns it) and deletes
        // itself once ended; at the program's end Qt ends whatever is left.
        process->setParent(QCoreApplication::instance());
        QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                         &QObject::deleteLater);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            process->terminate();
            QPointer<QProcess> guard(process);
            ClockTimer::singleShot(kRestoreEndGraceMs, process, [guard] {
                if (guard && guard->state() != QProcess::NotRunning)
                    guard->kill();
            });
        }
    }
    if (m_pCatalogueCheck) {
        m_pCatalogueCheck->disconnect(this);
        m_pCatalogueCheck->stop();
        delete m_pCatalogueCheck;
        m_pCatalogueCheck = nullptr;
    }
}
