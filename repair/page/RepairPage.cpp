#include "RepairPage.h"

#include "ui_frmRecoverStartup.h"

#include "CDevice.h"
#include "DeviceIpswUrlHelper.h"
#include "DlgExtendMsgBox.h"
#include "FileDownloadHelper.h"
#include "FirmwareCatalogueCheck.h"
#include "FrmBackupRestore.h"
#include "JxFileDialog.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "AsyncTask.h"
#include "Log.h"
#include "PreferenceData.h"
#include "RestoreProgress.h"
#include "UICommonUtils.h"
#include "UnzipIpswfileThread.h"
#include "dlgDeviceANumber.h"
#include "frmRecoverStartup.h"
#include "pages/DevicePage.h"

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

namespace {
const qint64 kGiB = qint64(1024) * 1024 * 1024;
const qint64 kSpaceNeeded = 5 * kGiB;
const char kIpswDefKey[] = "ipswDef";
const char kNetworkNoticeKey[] = "needShowNetworkConnectDLg";
// The restore program's output log is kept, but not without end.
const qint64 kRepairLogLimit = 8 * 1024 * 1024;
const int kRetireWaitMs = 2000;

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

RepairPage::RepairPage(Ui::frmRecoverStartup* form, frmRecoverStartup& screen, DevicePage& device)
    : QObject(&screen)
    , ui(form)
    , m_screen(screen)
    , m_device(device)
{
}

RepairPage::~RepairPage()
{
    releaseWorkers();
    delete m_pIpswUrlHelper;
    delete m_pCountDownMovie;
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
    if (!path.startsWith(base + QLatin1Char('/')))
        return QString();
    return path;
}

QWidget* RepairPage::dialogParent() const
{
    return m_screen.window();
}

QString RepairPage::productName() const
{
    return JxProductInfo::instance()->productName();
}

// ---------------------------------------------------------------- set-up

void RepairPage::setupFixConnections()
{
    // 1. Entries and Home.
    // (The device page's repair entry and Home are the screen's to wire.)
    connect(ui->btnHome, &QAbstractButton::clicked, &m_screen, &frmRecoverStartup::onBtnHomeClicked);
    connect(ui->btnStart, &QAbstractButton::clicked, this, &RepairPage::onBtnStartClicked);

    // 2. The embedded backup and restore page.
    connect(ui->frmBackupRestore, &FrmBackupRestore::btnHomeClicked, &m_screen, &frmRecoverStartup::onBrHome);
    connect(ui->frmBackupRestore, &FrmBackupRestore::btnBackupClicked, &m_screen, &frmRecoverStartup::onBrBackup);
    connect(ui->frmBackupRestore, &FrmBackupRestore::btnRestoreClicked, &m_screen, &frmRecoverStartup::onBrRestore);
    connect(ui->frmBackupRestore, &FrmBackupRestore::backupView, &m_screen, &frmRecoverStartup::showBRBackup);
    ui->frmBackupRestore->setDevice(m_device.device());

    // 3. and 4. The step pages.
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

    // 6. The catalogue, shared with the backup page.
    initFixDeviceInfo();
    ui->frmBackupRestore->setDeviceIpswUrlHelper(m_pIpswUrlHelper);

    // 7. The "More tools" page: its product list and its tiles.
    m_screen.fillMoreTools();

    // 8. Hidden tools: a page stepper and the catalogue check.
    auto* stepper = new QAction(&m_screen);
    stepper->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_1));
    connect(stepper, &QAction::triggered, this, &RepairPage::onTestWidget);
    m_screen.addAction(stepper);
    auto* check = new QAction(&m_screen);
    check->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_D));
    connect(check, &QAction::triggered, this, &RepairPage::onTestDownload);
    m_screen.addAction(check);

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

    m_screen.installEventFilter(this);
    applyStateTexts();
}

bool RepairPage::eventFilter(QObject* watched, QEvent* event)
{
    // The screen puts the form's texts back on a language change; ours are
    // set again once it has.
    if (watched == &m_screen && event->type() == QEvent::LanguageChange)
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
    QString row = frmRecoverStartup::tr("Downloading the firmware...");
    QString hint = frmRecoverStartup::tr("It will take some time. please wait a moment.");
    switch (m_runText) {
    case TextWorking: break;
    case TextPaused:
        row = frmRecoverStartup::tr("Download paused.");
        hint = frmRecoverStartup::tr("Click \"Resume\" to go on with the download.");
        break;
    case TextStopped:
        row = frmRecoverStartup::tr("Firmware download stopped.");
        hint = frmRecoverStartup::tr("Click \"Re-Download\" to go on from where the download stopped.");
        break;
    case TextNetworkFailed:
        row = frmRecoverStartup::tr("Firmware download failed.");
        hint = frmRecoverStartup::tr("Please check your internet connection, then click \"Re-Download\" to go on.");
        break;
    case TextChecksumFailed:
        row = frmRecoverStartup::tr("The downloaded firmware did not match its checksum.");
        hint = m_nHashMismatchCount >= 2
            ? frmRecoverStartup::tr("The same download failed twice. Click \"Back\", then \"Select\" to use a "
                                    "firmware file you have downloaded yourself.")
            : frmRecoverStartup::tr("The damaged file was deleted. Click \"Re-Download\" to download it again.");
        break;
    case TextDownloadFailed:
        row = frmRecoverStartup::tr("Firmware download failed.");
        hint = frmRecoverStartup::tr("Click \"Re-Download\" to try again.");
        break;
    case TextRepairFailed:
        // The page's Retry leads to the erasing mode, not to the same repair.
        hint = frmRecoverStartup::tr("The repair failed. \"Retry\" goes on to Advanced mode, which erases all data "
                                     "on the device.");
        break;
    }
    ui->label_36->setText(row);
    ui->label_35->setText(hint);
    ui->btnPauseDownload->setText(m_runText == TextPaused ? frmRecoverStartup::tr("Resume")
                                                          : frmRecoverStartup::tr("Pause"));
    ui->label_38->setText(m_bOwnFirmware ? frmRecoverStartup::tr("Firmware selected.")
                                         : frmRecoverStartup::tr("Download completed."));
    // The erasing mode reached from a failed repair says why it is offered.
    ui->label_23->setText(m_bRetryRoute
                              ? frmRecoverStartup::tr("The standard repair did not succeed. It can be tried again "
                                                      "only in Advanced mode.")
                              : frmRecoverStartup::tr("This device won't turn on, as shown in the figure."));
    ui->label_32->setText(m_bAdvancedMode
                              ? frmRecoverStartup::tr("Advanced mode: the repair will erase all data on the device. "
                                                      "Please check the following detected device info and click "
                                                      "\"Repair\" to erase and repair the device.")
                              : frmRecoverStartup::tr("Please check the following detected device info and click "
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
    // The iTunes-too-old notice stays in front until it is dealt with.
    if (!m_screen.showiTunesLowNotice())
        ui->stackedWidget->setCurrentWidget(ui->pageFixiOStoNormal);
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
    CDevice* device = m_device.device();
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
    CDevice* device = m_device.device();
    const int status = device ? device->currentDeviceStatus() : DeviceOff;
    if (status == DeviceOff)
        showFixStep(NoDevice);
    else if (status == DeviceNormal)
        showFixStep(NormalDevice);
    else
        showFixStep(ModeChoice);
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
    const QPixmap pix = m_screen.deviceStatePixmap(index);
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
    ui->lblDeviceIcon->setPixmap(m_screen.deviceIconPixmap(3));
    ui->btnStop->hide();
    ui->btnPauseDownload->hide();
    if (m_nFixError == MismatchError || m_nFixError == RepairError) {
        setRunText(TextRepairFailed);
        ui->lblRingTip->clear();
        ui->lblRingTip->setPixmap(m_screen.stateSmallPixmap(1));
        ui->lblRDTip->setPixmap(m_screen.stateSmallPixmap(1));
        ui->btnReRepair->show();
    } else {
        ui->lblDingTip->clear();
        ui->lblDingTip->setPixmap(m_screen.stateSmallPixmap(1));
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
    case StartPage: m_screen.onBtnHomeClicked(); break;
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
    CDevice* device = m_device.device();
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
    ui->stackedWidget->setCurrentWidget(ui->pageFromMoreTools);
    if (isAltBrandLayout())
        ui->frmTopHolder->show();
    else
        ui->frmLeftHolder->show();
    m_screen.showDevicePage();
}

void RepairPage::onBtnDeviceANumberClicked()
{
    auto* dlg = new dlgDeviceANumber(&m_screen);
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
    switch (m_nFixStep) {
    case ModeChoice:
    case DeviceInfo:
    case NormalDevice: routeFixByDeviceStatus(); break;
    case Downloading: {
        if (m_bQuestionOpen || !m_pFileDownloadHelper)
            return;
        m_bQuestionOpen = true;
        QPointer<FileDownloadHelper> asked = m_pFileDownloadHelper;
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconQuestion, productName(),
                          frmRecoverStartup::tr("Device is disconnected. You can connect the device again and click "
                                                "\"OK\" to continue fixing or \"Cancel\" to stop all downloading."),
                          JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Ok, JxMessageBox::Cancel, this,
                          [this, asked](int answer) {
                              m_bQuestionOpen = false;
                              // The download may have ended while the question was open;
                              // then the run has moved on and Cancel means nothing here.
                              if (answer != JxMessageBox::Cancel || m_nFixStep != Downloading || !asked
                                  || asked != m_pFileDownloadHelper)
                                  return;
                              m_device.setUserStopped(true);
                              asked->cancel();
                              routeFixByDeviceStatus();
                          });
        break;
    }
    case Unpacking:
        if (m_pIpswUnzipThread)
            m_pIpswUnzipThread->cancel();
        break;
    default: break;
    }
}

void RepairPage::onDeviceOnNormalInFix()
{
    switch (m_nFixStep) {
    case NoDevice:
    case ModeChoice:
    case DeviceInfo:
    case DownloadFailed:
    case Failed: routeFixByDeviceStatus(); break;
    default: break;
    }
}

void RepairPage::onDeviceOnDFUInFix()
{
    if ((m_nFixStep >= NoDevice && m_nFixStep <= 6) || m_nFixStep == NormalDevice)
        showDeviceInfoStep();
}

void RepairPage::onDeviceOnRecoveryInFix()
{
    onDeviceOnDFUInFix();
}

void RepairPage::onDeviceOnRamdiskInFix()
{
    if (m_nFixStep == NoDevice || m_nFixStep == NormalDevice)
        showFixStep(ModeChoice);
}

void RepairPage::onDeviceOnOtherInFix()
{
    onDeviceOnRamdiskInFix();
}

// ---------------------------------------------------------------- device information

void RepairPage::onDeviceNameChanged(int)
{
    m_strSelectedIpsw.clear();
    ui->cbbDeviceType->clear();
    m_strDeviceName = ui->cbbDeviceName->currentText();
    ui->cbbDeviceType->addItems(m_pIpswUrlHelper->deviceTypes(m_strDeviceName));
    ui->cbbDeviceType->setCurrentIndex(-1);
    ui->cbbANumber->clear();
    ui->cbbFWversion->clear();
}

void RepairPage::onDeviceTypeChanged(int)
{
    m_strSelectedIpsw.clear();
    ui->cbbANumber->clear();
    m_strDeviceType = ui->cbbDeviceType->currentText();
    const QStringList models = m_pIpswUrlHelper->deviceANumbers(m_strDeviceName, m_strDeviceType);
    if (models.size() == 1 && models.first().isEmpty()) {
        // A type without model numbers: its versions are offered at once.
        ui->cbbANumber->setEnabled(false);
        m_strANumber.clear();
        ui->cbbFWversion->clear();
        ui->cbbFWversion->addItems(m_pIpswUrlHelper->firmwareVersions(m_strDeviceName, m_strDeviceType, QString()));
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
    m_strSelectedIpsw.clear();
    ui->cbbFWversion->clear();
    m_strANumber = ui->cbbANumber->currentText();
    const QStringList versions = m_pIpswUrlHelper->firmwareVersions(m_strDeviceName, m_strDeviceType, m_strANumber);
    ui->cbbFWversion->addItems(versions);
    ui->cbbFWversion->setCurrentIndex(versions.size() == 1 ? 0 : -1);
}

void RepairPage::onDeviceVersionChanged(int)
{
    m_strSelectedIpsw.clear();
}

void RepairPage::preselectDeviceInfo()
{
    if (!m_device.device() || !m_pIpswUrlHelper)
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
    if (m_pDfuFailTimer)
        m_pDfuFailTimer->stop();
    if (m_pCountDownTimer)
        m_pCountDownTimer->stop();
    if (m_pCountDownLabel)
        m_pCountDownLabel->hide();
    m_nCountDownStep = 0;
    showCountDown(ui->frmFromiPhoneDFUStep2_2);
}

void RepairPage::showCountDown(QWidget* frame)
{
    ++m_nCountDownStep;
    if (!m_pCountDownMovie)
        m_pCountDownMovie = new QMovie();
    const bool first = m_nCountDownStep == 1;
    QString file = JxResourceMgr::instance()->productImagePath(first ? QStringLiteral("Kalderon/cd3.gif")
                                                                     : QStringLiteral("Kalderon/cd4.gif"));
    const int duration = first ? 10000 : 15000;
    qreal scale = 1.0;
    const qreal ratio = m_screen.devicePixelRatioF();
    if (ratio > 1.0) {
        const QString hi = QString(file).replace(QStringLiteral(".gif"), QStringLiteral("@2x.gif"));
        if (QFileInfo(hi).isFile()) {
            file = hi;
            scale = ratio;
        }
    }
    m_pCountDownMovie->stop();
    m_pCountDownMovie->setFileName(file);
    if (!m_pCountDownLabel) {
        m_pCountDownLabel = new QLabel(ui->frmFromiPhoneDFUSteps_2);
        m_pCountDownLabel->setObjectName(QStringLiteral("lblCountDown"));
        m_pCountDownLabel->setAlignment(Qt::AlignCenter);
        m_pCountDownLabel->setMovie(m_pCountDownMovie);
    }
    m_pCountDownLabel->setParent(ui->frmFromiPhoneDFUSteps_2);
    const QRect rect = frame->geometry();
    m_pCountDownLabel->setGeometry(rect);
    m_pCountDownMovie->setScaledSize(QSize(qRound(rect.width() * scale), qRound(rect.height() * scale)));
    m_pCountDownLabel->show();
    m_pCountDownLabel->raise();
    m_pCountDownMovie->start();
    if (!m_pCountDownTimer) {
        m_pCountDownTimer = new QTimer(this);
        m_pCountDownTimer->setSingleShot(true);
        connect(m_pCountDownTimer, &QTimer::timeout, this, [this] { onHideCountDown_Fix(); });
    }
    m_pCountDownTimer->start(duration);
}

void RepairPage::onHideCountDown_Fix(bool delay)
{
    if (!m_pCountDownLabel || !m_pCountDownLabel->isVisible())
        return;
    m_pCountDownLabel->hide();
    if (m_pCountDownMovie)
        m_pCountDownMovie->stop();
    if (m_nCountDownStep == 1) {
        ui->frmFromiPhoneDFUStep1_2->setEnabled(false);
        ui->frmFromiPhoneDFUStep2_2->setEnabled(false);
        ui->frmFromiPhoneDFUStep3_2->setEnabled(true);
        showCountDown(ui->frmFromiPhoneDFUStep3_2);
    } else if (m_nCountDownStep == 2) {
        ui->frmFromiPhoneDFUStep3_2->setEnabled(false);
        if (delay) {
            if (!m_pDfuFailTimer) {
                m_pDfuFailTimer = new QTimer(this);
                m_pDfuFailTimer->setSingleShot(true);
                connect(m_pDfuFailTimer, &QTimer::timeout, this, &RepairPage::onTryDFUFailed_Fix);
            }
            m_pDfuFailTimer->start(15000);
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
    CDevice* device = m_device.device();
    setDeviceStatePicture(device ? device->currentDeviceStatus() : 0);
    m_nFixError = RepairError;
    showFixFailure();
}

void RepairPage::onTestDownload()
{
    if (m_pCatalogueCheck || !m_pIpswUrlHelper)
        return;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    JxFileDialog::saveFileName(&m_screen, QStringLiteral("save"), desktop, QStringLiteral("Text Files(*.txt)"), this,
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
    m_device.setUserStopped(false);
    ui->btnReRepair->hide();
    ui->btnReDownload->hide();
    ui->btnStop->show();
    m_strVersion = ui->cbbFWversion->currentText();
    if (m_strDeviceName.trimmed().isEmpty() || m_strDeviceType.trimmed().isEmpty()
        || m_strVersion.trimmed().isEmpty()) {
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          frmRecoverStartup::tr("Please enter your device information, for your iOS device can be "
                                                "restored to normal status."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }
    QString typekey, url, hash;
    const bool found = m_pIpswUrlHelper->findIpsw(m_strDeviceName, m_strDeviceType, m_strANumber, m_strVersion,
                                                  typekey, url, hash);
    m_strTypeKey = found ? typekey : QString();
    m_strIpswUrl = found ? url : QString();
    m_strIpswHash = found ? hash : QString();
    const QString mismatchKey = m_strIpswUrl + QLatin1Char('\n') + m_strIpswHash;
    if (mismatchKey != m_strMismatchKey) {
        m_strMismatchKey = mismatchKey;
        m_nHashMismatchCount = 0;
    }
    if (!found) {
        // Nothing to download and nothing to match a firmware file against.
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          frmRecoverStartup::tr("The firmware catalogue has no firmware for this device information. "
                                                "Please check the device information."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }

    m_strDesPath = firmwareFolderFor(PreferenceData::instance()->tmpUnzipPath(), m_strDeviceName, m_strDeviceType,
                                     m_strTypeKey, m_strANumber);
    Log("iOSFIX", 1, "m_strDesPath : %s", m_strDesPath.toLocal8Bit().constData());
    if (m_strDesPath.isEmpty() || !QDir().mkpath(m_strDesPath)) {
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          frmRecoverStartup::tr("The firmware folder cannot be created. Please check the working "
                                                "folder in the settings."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }

    const bool ownFile = !m_strSelectedIpsw.trimmed().isEmpty();
    if (!ownFile && (m_strIpswUrl.trimmed().isEmpty() || m_strIpswHash.trimmed().isEmpty())) {
        // The catalogue knows the device but not where its firmware is (or
        // cannot check it): only a firmware file of the user's can be used.
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          frmRecoverStartup::tr("No checked download is known for this firmware. Please select the "
                                                "firmware package with \"Select\"."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }
    m_bOwnFirmware = ownFile;
    if (ownFile) {
        m_strIpswFile = m_strSelectedIpsw;
    } else {
        // The unpack folder and the download's partial file have names of
        // their own beside the firmware; a catalogue address never takes them.
        QString name = safeComponent(QFileInfo(QUrl(m_strIpswUrl).path()).fileName());
        if (name == QLatin1String("_") || name.compare(QLatin1String("unzip"), Qt::CaseInsensitive) == 0
            || name.endsWith(QLatin1String(".temp"), Qt::CaseInsensitive))
            name = QStringLiteral("firmware.ipsw");
        m_strIpswFile = m_strDesPath + QLatin1Char('/') + name;
    }
    if (!QFileInfo(m_strIpswFile).isFile()) {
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
    JxFileDialog::openFileName(&m_screen, frmRecoverStartup::tr("Select firmware"), QString(),
                               frmRecoverStartup::tr("Firmware files (*.ipsw);;All files (*)"), this,
                               [this](const QString& path) { useSelectedFirmware(path); });
}

void RepairPage::useSelectedFirmware(const QString& path)
{
    m_strSelectedIpsw.clear();
    if (path.isEmpty() || !QFileInfo(path).isFile() || m_nFixStep != DeviceInfo)
        return;
    JxSettings::instance()->setApplicationParam(QLatin1String(kIpswDefKey), path);
    // A firmware is a zip archive: anything else is refused now, not after
    // the repair has started. Four bytes are read, nothing more.
    QFile file(path);
    const bool archive = file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
    file.close();
    if (!archive) {
        const QString version = ui->cbbFWversion->currentText().trimmed();
        const QString type = ui->cbbDeviceType->currentText().trimmed();
        const QString text = version.isEmpty() || type.isEmpty()
            ? frmRecoverStartup::tr("The selected file is not a firmware file. Please select the firmware file "
                                    "(.ipsw) for this device.")
            : frmRecoverStartup::tr("The selected file is not a firmware file. Please select the iOS %1 firmware "
                                    "file (.ipsw) for this %2.")
                  .arg(version, type);
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(), text, JxMessageBox::Ok,
                          JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }
    m_strSelectedIpsw = path;
    onBtnRepairClicked();
}

void RepairPage::onBtnCancelClicked()
{
    m_device.setUserStopped(true);
    if (m_pFileDownloadHelper)
        m_pFileDownloadHelper->cancel();
    if (m_pIpswUnzipThread)
        m_pIpswUnzipThread->cancel();
}

void RepairPage::stopForHome()
{
    m_device.setUserStopped(true);
    onBtnCancelClicked();
    if (m_pRestoreProcess) {
        // Asked to end first, so the program can end what it started itself;
        // killed when it does not.
        QPointer<QProcess> process = m_pRestoreProcess;
        process->terminate();
        QTimer::singleShot(5000, this, [process] {
            if (process && process->state() != QProcess::NotRunning)
                process->kill();
        });
    }
}

void RepairPage::onBtnRedownloadClicked()
{
    ui->btnReDownload->hide();
    ui->btnStop->show();
    m_device.setUserStopped(false);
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
    if (QMovie* movie = m_screen.stateDingMovie())
        movie->setPaused(pause);
}

void RepairPage::showBusyMark(QLabel* label)
{
    // The skin's in-progress animation, where it has one.
    if (QMovie* movie = m_screen.stateDingMovie()) {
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
    const QString temp = m_strIpswFile + QStringLiteral(".temp");
    qint64 needed = kSpaceNeeded;
    const QFileInfo partial(temp);
    if (partial.isFile())
        needed -= partial.size();
    if (!UICommonUtils::checkDiskSpace(m_strDesPath, needed)) {
        const QString place = QStorageInfo(m_strDesPath).rootPath();
        DlgExtendMsgBox::ask(
            dialogParent(), productName(),
            frmRecoverStartup::tr("Download failed. There's not enough space on %1: drive, please free up additional "
                                  "space and make sure there is 5GB space at least. Then click on \"Re-Download\" to "
                                  "try again, or \"Cancel\" to stop downloading.")
                .arg(place),
            {{1, frmRecoverStartup::tr("Re-Download")}, {0, frmRecoverStartup::tr("Cancel")}}, {}, {1, 0}, 1, 0,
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
    ui->lblDeviceIcon->setPixmap(m_screen.deviceIconPixmap(0));
    ui->progressBar->setValue(0);

    forgetDownload(m_pFileDownloadHelper);
    m_pFileDownloadHelper = new FileDownloadHelper(nullptr);
    m_pFileDownloadHelper->setStallTimeoutMs(m_downloadStallMs);
    m_pFileDownloadHelper->setTask(m_strIpswUrl, m_strIpswHash, m_strDesPath, QFileInfo(m_strIpswFile).fileName());
    m_pFileDownloadHelper->setMaxSize(m_pIpswUrlHelper ? m_pIpswUrlHelper->firmwareSize(m_strIpswUrl) : 0);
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
    ui->progressBar->setToolTip(frmRecoverStartup::tr("%1 MB of %2 MB")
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
    if (QMovie* movie = m_screen.stateDingMovie())
        movie->setPaused(false);

    if (state == FileDownloadHelper::Finished) {
        m_nHashMismatchCount = 0;
        setRunText(TextWorking);
        ui->frmDownloaded->show();
        ui->lblDeviceIcon->setPixmap(m_screen.deviceIconPixmap(1));
        ui->lblDDTip->setPixmap(m_screen.stateSmallPixmap(0));
        ui->lblDingTip->setPixmap(m_screen.stateSmallPixmap(0));
        ui->progressBar->setValue(100);
        ui->btnStop->hide();
        if (m_device.userStopped())
            return;
        CDevice* device = m_device.device();
        if (device && device->currentDevice()) {
            startFirmwareUnzip();
        } else {
            JxMessageBox::ask(&m_screen, JxMessageBox::iconInformation, productName(),
                              frmRecoverStartup::tr("Repair failed for the device is disconnected. Please connect the "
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
        text = frmRecoverStartup::tr("Download failed, please check your internet connection. Click \"Re-download\" "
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
        text = frmRecoverStartup::tr("Download failed: the server sent more than the firmware's size, so it is not "
                                     "the expected file, and it was deleted. Click \"Re-Download\" to try again, or "
                                     "\"Cancel\" to stop downloading.");
        break;
    default:
        m_nFixError = DownloadError;
        setRunText(TextDownloadFailed);
        text = frmRecoverStartup::tr("Download failed because of an unknown error. Please click "
                                     "\"Re-download\" to try again, or \"Cancel\" to stop downloading.");
        break;
    }
    showFixFailure();
    if (m_nFixError == UserStop) {
        // Stopped on purpose is no failure: the device keeps its download
        // picture and the row carries no failed mark; the part downloaded
        // stays for Re-Download.
        ui->lblDeviceIcon->setPixmap(m_screen.deviceIconPixmap(0));
        ui->lblDingTip->clear();
    }
    if (m_nFixError == HashError) {
        // The file was deleted: nothing of it is downloaded any more.
        ui->progressBar->setValue(0);
        // Downloading the same file a third time would fail the same way.
        if (m_nHashMismatchCount >= 2)
            ui->btnReDownload->hide();
        if (!m_device.userStopped())
            askAboutChecksum();
        return;
    }
    if (text.isEmpty() || m_device.userStopped())
        return;
    DlgExtendMsgBox::ask(dialogParent(), productName(), text,
                         {{1, frmRecoverStartup::tr("Re-Download")}, {0, frmRecoverStartup::tr("Cancel")}}, {}, {1, 0},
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
            frmRecoverStartup::tr("Download failed: the downloaded firmware did not match its checksum, so it is "
                                  "damaged or not the expected file, and it was deleted. Click \"Re-Download\" to "
                                  "download it again, or \"Cancel\" to stop downloading."),
            {{ReDownload, frmRecoverStartup::tr("Re-Download")}, {Cancel, frmRecoverStartup::tr("Cancel")}}, {},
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
        frmRecoverStartup::tr("Download failed again: the downloaded firmware did not match its checksum a second "
                              "time, so downloading it once more will not help. If you have the firmware file for "
                              "this device, click \"Select\" to use it, or \"Cancel\" to stop."),
        {{Select, frmRecoverStartup::tr("Select")}, {Cancel, frmRecoverStartup::tr("Cancel")}}, {}, {Select, Cancel},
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
    thread->cancel();
    // A thread that has ended is deleted; one still running ends alone.
    Async::forget(thread, this);
}

void RepairPage::startFirmwareUnzip()
{
    if (!UICommonUtils::checkDiskSpace(m_strDesPath, kSpaceNeeded)) {
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                          frmRecoverStartup::tr("Your disk space is insufficient and may cause the repair to fail. "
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
    ui->lblDingTip->setPixmap(m_screen.stateSmallPixmap(0));
    ui->lblDDTip->setPixmap(m_screen.stateSmallPixmap(0));
    showBusyMark(ui->lblRingTip);
    ui->lblDeviceIcon->setPixmap(m_screen.deviceIconPixmap(1));
    ui->progressBar->setValue(0);
    setRunText(TextWorking);

    forgetUnzip(m_pIpswUnzipThread);
    m_pIpswUnzipThread = nullptr;
    // Unpacking is stopped by leaving the job or unplugging the device, not
    // from the page.
    ui->btnStop->setEnabled(false);

    m_pIpswUnzipThread = new UnzipIpswfileThread(this);
    connect(m_pIpswUnzipThread, &UnzipIpswfileThread::unzipFinished, this, &RepairPage::onUnzipFinished);
    m_pIpswUnzipThread->setPaths(m_strIpswFile, m_strDesPath + QStringLiteral("/unzip"));
    m_pIpswUnzipThread->setDeviceInfo(m_strDeviceName, m_strTypeKey, m_strANumber, m_strVersion);
    m_pUnzipTimer->start();
    m_pIpswUnzipThread->start(QThread::InheritPriority);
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
        Async::forget(done, this);
        m_lstUnzipFolders << folder;
    }

    if (nFinishedError == UnzipIpswfileThread::UnzipOk) {
        if (m_device.userStopped())
            return;
        ui->lblDeviceIcon->setPixmap(m_screen.deviceIconPixmap(1));
        ui->lblDingTip->setPixmap(m_screen.stateSmallPixmap(0));
        ui->progressBar->setValue(20);
        startRestoreProgram(folder);
        return;
    }
    ui->btnHome->setEnabled(true);
    ui->btnBack->setEnabled(true);
    ui->btnStop->setEnabled(true);
    if (m_device.userStopped())
        return;
    const bool own = m_bOwnFirmware && !m_strSelectedIpsw.isEmpty();
    m_strSelectedIpsw.clear();
    if (nFinishedError == UnzipIpswfileThread::UnzipMismatch) {
        m_nFixError = MismatchError;
        QString text = frmRecoverStartup::tr(
            "The firmware you have selected doesn't match the current device information, which will cause the "
            "device repair failure. Please check and make sure the current task can run smoothly.");
        // A file of the user's: say what is wrong with it and what the device
        // needs instead.
        if (own && mismatch == UnzipIpswfileThread::NotFirmware)
            text = frmRecoverStartup::tr("The selected file is a zip archive but not an iOS firmware. Please select "
                                         "the iOS %1 firmware file (.ipsw) for this %2.")
                       .arg(m_strVersion, m_strDeviceType);
        else if (own && mismatch == UnzipIpswfileThread::OtherDevice)
            text = frmRecoverStartup::tr("The selected firmware is made for another device, not for this %2. Please "
                                         "select the iOS %1 firmware file (.ipsw) for this %2.")
                       .arg(m_strVersion, m_strDeviceType);
        else if (own && mismatch == UnzipIpswfileThread::OtherVersion)
            text = frmRecoverStartup::tr("The selected firmware is iOS %1, but this device needs iOS %2. Please "
                                         "select the iOS %2 firmware file (.ipsw) for this %3.")
                       .arg(foundVersion, m_strVersion, m_strDeviceType);
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(), text, JxMessageBox::Ok,
                          JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        showDeviceInfoStep();
        return;
    }
    JxMessageBox::ask(dialogParent(), JxMessageBox::iconInformation, productName(),
                      own && nFinishedError == UnzipIpswfileThread::UnzipFailed
                          ? frmRecoverStartup::tr("The selected firmware is damaged and cannot be unpacked. Please "
                                                  "download it again and select it.")
                          : frmRecoverStartup::tr("Firmware is damaged."),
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
    CDevice* device = m_device.device();
    if (!device || !device->currentDevice()) {
        restoreFailed();
        return;
    }
    if (JxSettings::instance()->applicationParam(QLatin1String(kNetworkNoticeKey), 0).toInt() != 1) {
        // The notice is answered before the program starts; the device and
        // the job are looked at again then.
        DlgExtendMsgBox::ask(dialogParent(), productName(),
                             frmRecoverStartup::tr("Please keep the Internet connection for fixing device."), {},
                             {{int(QDialogButtonBox::Ok), QDialogButtonBox::Ok}}, {int(QDialogButtonBox::Ok)}, -1,
                             int(QDialogButtonBox::Ok), frmRecoverStartup::tr("Do not show it again."), this,
                             [this, unpackFolder](int, bool checked) {
                                 if (checked)
                                     JxSettings::instance()->setApplicationParam(QLatin1String(kNetworkNoticeKey), 1);
                                 if (m_device.userStopped() || m_nFixStep != Unpacking)
                                     return;
                                 startProcess(unpackFolder);
                             });
        return;
    }
    startProcess(unpackFolder);
}

void RepairPage::startProcess(const QString& unpackFolder)
{
    CDevice* device = m_device.device();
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
    m_pRestoreProcess = new QProcess(&m_screen);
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
        m_pRestoreStartTimer = new QTimer(this);
        m_pRestoreStartTimer->setSingleShot(true);
        connect(m_pRestoreStartTimer, &QTimer::timeout, this, [this] {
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
    m_pRestoreStartTimer->start(m_restoreStartMs);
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
    if (m_device.userStopped() && m_nFixStep != Repairing) {
        // The user left the job while it ran; its end shows nothing.
        m_pRestoreProcess = nullptr;
        process->disconnect(this);
        process->deleteLater();
        return;
    }
    // A crashed or killed program is a failure whatever its code says.
    const int code = process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
    if (!m_device.userStopped())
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
            l->setPixmap(m_screen.stateSmallPixmap(0));
        }
        ui->btnReDownload->hide();
        ui->btnReRepair->hide();
        ui->btnStop->hide();
        ui->frmProgressBack->hide();
        ui->frmFinishedInfo->show();
        ui->progressBar->setValue(100);
        ui->lblDeviceIcon->setPixmap(m_screen.deviceIconPixmap(2));
        ui->btnHome->setEnabled(true);
        ui->btnBack->setEnabled(true);
        m_nFixStep = Repaired;
        return;
    }
    if (m_device.userStopped()) {
        ui->btnHome->setEnabled(true);
        ui->btnBack->setEnabled(true);
        m_nFixStep = Failed;
        showFixFailure();
        return;
    }
    m_nFixError = RepairError;
    m_nFixStep = Failed;
    showFixFailure();
    CDevice* device = m_device.device();
    if (!device || !device->currentDevice()) {
        askRetry(frmRecoverStartup::tr("Repair failed. Make sure the device is connected, and click \"<span "
                                       "style=\" font-weight:600;\">Retry</span>\" to repair again."),
                 JxMessageBox::Retry | JxMessageBox::Cancel, JxMessageBox::Retry, JxMessageBox::Retry, false);
    } else if (m_bAdvancedMode) {
        m_nStandardFailCount = 0;
        askRetry(frmRecoverStartup::tr("Repair failed. Click \"Retry\" to repair again."),
                 JxMessageBox::Retry | JxMessageBox::Cancel, JxMessageBox::Retry, JxMessageBox::Retry, false);
    } else if (m_nStandardFailCount < 5) {
        ++m_nStandardFailCount;
        askRetry(frmRecoverStartup::tr("Repair failed. Click \"Retry\" to repair again."),
                 JxMessageBox::Retry | JxMessageBox::Cancel, JxMessageBox::Retry, JxMessageBox::Retry, false);
    } else {
        askRetry(frmRecoverStartup::tr("Repair failed. We recommend you to try Advanced Mode. Click \"OK\" to learn "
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
        delete m_pFileDownloadHelper; // stops its transfer and retires its thread
        m_pFileDownloadHelper = nullptr;
    }
    if (m_pIpswUnzipThread) {
        UnzipIpswfileThread* thread = m_pIpswUnzipThread;
        m_pIpswUnzipThread = nullptr;
        thread->disconnect(this);
        thread->cancel();
        thread->setParent(nullptr);
        Async::retire(thread, kRetireWaitMs);
    }
    if (m_pRestoreProcess) {
        QProcess* process = m_pRestoreProcess;
        m_pRestoreProcess = nullptr;
        process->disconnect(this);
        process->terminate();
        if (!process->waitForFinished(2000))
            process->kill();
        delete process;
    }
    if (m_pCatalogueCheck) {
        m_pCatalogueCheck->disconnect(this);
        m_pCatalogueCheck->stop();
        delete m_pCatalogueCheck;
        m_pCatalogueCheck = nullptr;
    }
}
