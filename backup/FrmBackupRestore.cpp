/*
 * Runs the backup page between its widgets and two helpers: m_control lists, opens, unpacks and
 * deletes local backups, and m_run backs up the device and packs the result. Clicks become calls
 * to these two, and their signals come back here to switch stack pages, change the table or open a
 * dialog. Answers to dialogs arrive later in callbacks, so the device, the list or the work is
 * looked at again there. Across such waits a backup is known by its file path, because record
 * indexes shift when a backup is removed.
 */
#include "FrmBackupRestore.h"

#include "ui_FrmBackupRestore.h"

#include "BRBackupManage.h"
#include "BackupPasswordDialog.h"
#include "BackupController.h"
#include "BackupDevicePages.h"
#include "BackupKindBoxes.h"
#include "BackupListTable.h"
#include "DeviceBackupRun.h"
#include "BrBackupProgressDialog.h"
#include "BrDeleteTableItem.h"
#include "CCommonUtils.h"
#include "CDevice.h"
#include "DataTypeId.h"
#include "DlgDelete.h"
#include "DlgNoLockDown.h"
#include "DlgStartRecover.h"
#include "Framework.h"
#include "HiDpiImage.h"
#include "Job.h"
#include "JxFileDialog.h"
#include "JxFileUtils.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "Log.h"
#include "PreferenceData.h"
#include "SetBackupPasswordDialog.h"
#include "UICommonUtils.h"
#include "dlgPassword.h"
#include "frmnolocalbackup.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMovie>
#include <QTimer>

namespace {
QString productName()
{
    return JxProductInfo::instance()->productName();
}

// The file's own size decides the size asked of QIcon, which can then supply a high-density
// variant of the picture if there is one. An empty path or a file that cannot be loaded gives a
// null pixmap, which deleteIconPixmap() tests for.
QPixmap pixmapAtFileSize(const QString& path)
{
    if (path.isEmpty())
        return QPixmap();
    const QIcon icon(path);
    const QSize size = QPixmap(path).size();
    return size.isEmpty() ? QPixmap() : icon.pixmap(size, QIcon::Normal, QIcon::Off);
}

} // namespace

FrmBackupRestore::FrmBackupRestore(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::FrmBackupRestore)
{
    ui->setupUi(this);
    // BackupDevicePages is handed ui, so setupUi() has to run before it. The same order holds
    // below: the run takes the controller, and the row helper takes both the table and the
    // controller, so each is made after what it is given.
    m_devicePages = std::make_unique<BackupDevicePages>(ui);
    // The list of local backups is read from the backup folder from now on.
    m_control = new BackupController(PreferenceData::instance()->backupFolder(), this);
    // Connected right after the controller is made, so that the end of the first reading finds its
    // listener. The rows are not filled in that slot itself: onBackupLoadFinished() puts the work
    // off with a timer, because m_rows is made only further down.
    connectController();
    // The device backup run decides; the page shows what it says.
    m_run = new DeviceBackupRun(m_control, this);
    connectRun();

    ui->tblLocalBackupList->verticalHeader()->setProperty("customHeight", true);
    ui->tblLocalBackupList->verticalHeader()->setStyleSheet("/* */");
    Framework::customizeWidgetStyle(ui->tblLocalBackupList);
    Framework::customizeWidgetStyle(this);

    connectButtons();
    setUpKindBoxes();

    ui->frmBack->hide();
    m_control->setState(StateIdle);
    ui->stackedWidget->setCurrentWidget(ui->pgStart);
    ui->stackedWidget_2->setCurrentWidget(ui->pgNoConnect);

    QTableWidget* table = setUpBackupTable();

    ui->btnRetry->hide();
    ui->btnStop->show();
    ui->lblGif->show();
    if (m_looks.littleMovie)
        m_looks.littleMovie->start();

    // The picture of the delete button is passed as a callback and not as a pixmap, so it is asked
    // for when needed and loaded by deleteIconPixmap() on first use.
    m_rows = std::make_unique<BackupListTable>(table, m_control, m_looks.encryptIcons,
                                               [this] { return deleteIconPixmap(); });
    // The table is the delegate's QObject parent and deletes it; a view does not take ownership of
    // a delegate by being given one.
    m_pDeleteDelegate = new BrDeleteTableItem(table);
    // The delegate reaches this page by method name, through "deleteIconPixmap" and
    // "deleteBackupRow". Renaming either method, or making it no longer invokable, still compiles
    // but leaves the button without a picture or without effect. Column 4 must also stay the one
    // given to setActionColumn() in setUpBackupTable().
    m_pDeleteDelegate->setOwner(this, table);
    table->setItemDelegateForColumn(4, m_pDeleteDelegate);

    auto* stepper = new QAction(this);
    stepper->setShortcut(QKeySequence(Qt::CTRL + Qt::ALT + Qt::SHIFT + Qt::Key_2));
    stepper->setShortcutContext(Qt::WindowShortcut);
    connect(stepper, &QAction::triggered, this, &FrmBackupRestore::onTestWidget);
    // A shortcut works only once its action belongs to a widget; having this page as parent is not
    // enough.
    addAction(stepper);
}

// What the backup list and the opening of a backup report.
void FrmBackupRestore::connectController()
{
    connect(m_control, &BackupController::listRead, this, &FrmBackupRestore::onBackupLoadFinished);
    connect(m_control, &BackupController::folderScanned, this, &FrmBackupRestore::onFolderScanned);
    connect(m_control, &BackupController::filesForgotten, this, &FrmBackupRestore::onFilesForgotten);
    // Backups copied into the folder or removed from it by hand reach the
    // list while the program runs.
    m_control->watchFolder(PreferenceData::instance()->backupFolder());
    connect(m_control, &BackupController::pickedLoaded, this, &FrmBackupRestore::onPickedLoaded);
    connect(m_control, &BackupController::pickRefused, this, [this](const QString& reason) {
        // Why, when the file says more than "not a backup" (an earlier
        // version's file, say).
        QString text = tr("The backup is invalid. Please select another one.");
        if (!reason.isEmpty())
            text += "\n" + reason;
        message(text);
    });
    // The path of an opening runs through these connections. open() leads to openApproved or to
    // passwordNeeded; the password dialog answers with checkPassword(). onShowBackup() then calls
    // unpack(), whose progress and end come back through the last two signals.
    connect(m_control, &BackupController::passwordNeeded, this, &FrmBackupRestore::askBackupPassword);
    connect(m_control, &BackupController::openApproved, this, &FrmBackupRestore::onShowBackup);
    connect(m_control, &BackupController::unpackProgress, this, &FrmBackupRestore::onUnzipProgress);
    connect(m_control, &BackupController::unpackFinished, this, &FrmBackupRestore::onUnpackDone);
}

// The run reports here, and some of its signals expect an answer: roomQuestion waits for
// roomAnswered(), and keyAccepted for keepKey(). It has two ways to end: finished is success,
// while ended carries a reason and puts the page into its failed look.
void FrmBackupRestore::connectRun()
{
    connect(m_run, &DeviceBackupRun::deviceProgress, this, &FrmBackupRestore::showRunProgress);
    // Packing moves the same bar as the device part, so a value that is not higher is dropped:
    // with the bar at 400, a report of 380 changes nothing. Unlike showRunProgress() this neither
    // switches pages nor touches the buttons.
    connect(m_run, &DeviceBackupRun::packProgress, this, [this](int value) {
        if (value > ui->progressBar->value())
            ui->progressBar->setValue(value);
    });
    connect(m_run, &DeviceBackupRun::keyNeeded, this, &FrmBackupRestore::askDevicePassword);
    connect(m_run, &DeviceBackupRun::keyAccepted, this, &FrmBackupRestore::showKeyAccepted);
    connect(m_run, &DeviceBackupRun::saveFolderMissing, this, &FrmBackupRestore::onSaveFolderMissing);
    connect(m_run, &DeviceBackupRun::finished, this, &FrmBackupRestore::onRunFinished);
    connect(m_run, &DeviceBackupRun::roomQuestion, this, &FrmBackupRestore::askForSpace);
    connect(m_run, &DeviceBackupRun::ended, this, &FrmBackupRestore::onRunEnded);
}

void FrmBackupRestore::connectButtons()
{
    connect(ui->btnBack, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnBackClicked);
    connect(ui->btnHome, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnHomeClicked);
    connect(ui->btnBackup, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnBackupClicked);
    connect(ui->btnBackupMore, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnBackupClicked);
    connect(ui->btnRestore, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnRestoreClicked);
    connect(ui->btnRestore_2, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnRestoreClicked);
    connect(ui->btnViewLocalList, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnRestoreClicked);
    connect(ui->btnViewLocalList_2, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnRestoreClicked);
    connect(ui->btnViewLocalList_3, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnRestoreClicked);
    connect(ui->btnBackupNow, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnBackupNowClicked);
    connect(ui->btnStartBackup, &QAbstractButton::clicked, this, &FrmBackupRestore::onBtnStartBackupClicked);
    // Next and Retry share one slot, so a retry passes the same checks of device, data types and
    // folder as a first start.
    connect(ui->btnNext, &QAbstractButton::clicked, this, &FrmBackupRestore::onStartBackupDevice);
    connect(ui->btnRetry, &QAbstractButton::clicked, this, &FrmBackupRestore::onStartBackupDevice);
    connect(ui->btnStop, &QAbstractButton::clicked, this, &FrmBackupRestore::onCancelBackup);
    connect(ui->frmDFUorRecBack, &DfuRecoveryView::restartClicked, this, &FrmBackupRestore::onRestartDevice);
    connect(ui->btnViewNow, &QAbstractButton::clicked, this, &FrmBackupRestore::onViewNow);
    connect(ui->btnSelectLocalBackup, &QAbstractButton::clicked, this, &FrmBackupRestore::onSelectLocalBackup);
}

// The kinds of data to back up, each box under its group.
void FrmBackupRestore::setUpKindBoxes()
{
    // Each row ties a check box to its group and to the data type ids it stands for. One box may
    // carry several ids: chkSMS brings both DT_Message and DT_MessageAttachment, so the user
    // chooses once for texts and their attachments. An id missing here has no box by which the
    // user could choose it.
    const struct {
        QCheckBox* box;
        QCheckBox* group;
        QVector<int> ids;
    } boxes[] = {
        {ui->chkPhotos, ui->chkMedia, {DT_CameraRoll, DT_PhotoStream, DT_PhotoLibrary}},
        {ui->chkAppPhotos, ui->chkMedia, {DT_AppPhotos}},
        {ui->chkAppVideos, ui->chkMedia, {DT_AppVideos}},
        {ui->chkAppAudios, ui->chkMedia, {DT_AppAudio}},
        {ui->chkSMS, ui->chkSMSandContacts, {DT_Message, DT_MessageAttachment}},
        {ui->chkContacts, ui->chkSMSandContacts, {DT_Contact}},
        {ui->chkCallHistory, ui->chkSMSandContacts, {DT_CallHistory}},
        {ui->chkVoicemail, ui->chkSMSandContacts, {DT_Voicemail}},
        {ui->chkWhatsapp, ui->chkSMSandContacts, {DT_WhatsApp, DT_WhatsAppAttachment}},
        {ui->chkNotes, ui->chkMemos, {DT_Note}},
        {ui->chkCalendar, ui->chkMemos, {DT_Calendar}},
        {ui->chkReminders, ui->chkMemos, {DT_Reminder}},
        {ui->chkVoiceMemos, ui->chkMemos, {DT_VoiceMemo}},
        {ui->chkSafariBookMarks, ui->chkMemos, {DT_SafariBookmark}},
        {ui->chkSafariHistory, ui->chkMemos, {DT_SafariHistory}},
        {ui->chkAppDocument, ui->chkMemos, {DT_AppDocument}},
    };
    m_kinds = new BackupKindBoxes(ui->chkAll, this);
    for (const auto& b : boxes)
        m_kinds->addKind(b.box, b.group, b.ids);
    m_kinds->begin();
    for (QCheckBox* group : m_kinds->groups())
        Framework::customizeWidgetStyle(group);
    for (QCheckBox* box : m_kinds->kinds())
        Framework::customizeWidgetStyle(box);
    Framework::customizeWidgetStyle(ui->tblLocalBackupList);
}

// The list of local backups: its columns, and what choosing a row does.
QTableWidget* FrmBackupRestore::setUpBackupTable()
{
    QTableWidget* table = ui->tblLocalBackupList;
    table->setColumnCount(5);
    // The cast drops the fraction: at a zoom of 1.5 the width is 235, from 235.5. The first four
    // columns start equally wide; column 4, which holds the size text and the delete button, is
    // not given a width here.
    const int width = int(157 * JxResourceMgr::getZoomDPI());
    for (int c = 0; c < 4; ++c)
        table->setColumnWidth(c, width);
    table->setMouseTracking(true);
    // A name too long for its column keeps both ends: the end of a file name
    // (its time) is what tells a device's backups apart.
    table->setTextElideMode(Qt::ElideMiddle);
    ui->tblLocalBackupList->setActionColumn(4);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    connect(table, &QTableWidget::currentItemChanged, this, &FrmBackupRestore::onBackupChooseChanged);
    connect(table, &QTableWidget::cellDoubleClicked, this, &FrmBackupRestore::onCellDoubleClicked);
    // The sort arrow moves to another header: the widths follow it.
    connect(table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
        // m_rows is made only after this method has returned, so a change of the sort arrow before
        // then is passed over.
        if (m_rows)
            m_rows->fitListColumns();
    });
    return table;
}

// The order matters. The run is abandoned while the controller it was given still exists, and it
// is deleted before that controller. ui goes last, because slots that abandon() may still reach
// use its widgets.
FrmBackupRestore::~FrmBackupRestore()
{
    // The pointers are set to null as well as deleted: the run is still connected when it is
    // abandoned below, and slots such as resetRunningUi() test these pointers before they stop a
    // movie.
    for (QMovie** movie : {&m_looks.movie, &m_looks.littleMovie}) {
        if (*movie) {
            (*movie)->stop();
            delete *movie;
            *movie = nullptr;
        }
    }
    // A run still going when the page goes (the program closes): the device
    // layer must stop backing up, else it writes on into a folder that is
    // removed after the program.
    if (m_run->inProgress())
        m_run->abandon();
    // The controller's work holds its own share of the manager: let go of,
    // it stops and ends alone; nothing of it reaches this page any more.
    disconnect(m_run, nullptr, this, nullptr);
    delete m_run;
    m_run = nullptr;
    disconnect(m_control, nullptr, this, nullptr);
    delete m_control;
    m_control = nullptr;
    delete m_pPasswordDlg;
    m_pPasswordDlg = nullptr;
    if (m_pProgressDlg) {
        // Disconnected first, so that no cancel request of the dialog reaches a page that is
        // going. closeDialog() is needed because the dialog refuses a plain close().
        disconnect(m_pProgressDlg, nullptr, this, nullptr);
        m_pProgressDlg->closeDialog();
        m_pProgressDlg->deleteLater();
        m_pProgressDlg = nullptr;
    }
    if (m_looks.succeedMovie) {
        m_looks.succeedMovie->stop();
        delete m_looks.succeedMovie;
    }
    delete ui;
}

void FrmBackupRestore::setDevice(CDevice* device)
{
    m_pDevice = device;
    m_run->setDevice(device);
}

void FrmBackupRestore::setParentWindow(QWidget* window)
{
    m_pParentWindow = window;
}

bool FrmBackupRestore::dialogOpen() const
{
    // A closed dialog may wait a moment for its deletion: only one on
    // screen counts.
    return m_boxes.dialog && m_boxes.dialog->isVisible();
}

QWidget* FrmBackupRestore::dialogParent() const
{
    return window();
}

// Shows a box with a single OK button and no answer handler, for news on which nothing in the page
// depends.
void FrmBackupRestore::message(const QString& text, int icon)
{
    JxMessageBox::ask(dialogParent(), icon, productName(), text, JxMessageBox::Ok, JxMessageBox::Ok,
                      JxMessageBox::Cancel, this, nullptr);
}

// ------------------------------------------------------------- the controller

int FrmBackupRestore::state() const
{
    return m_control->state();
}

bool FrmBackupRestore::listLoaded() const
{
    return m_control->listLoaded();
}

std::shared_ptr<BRBackupManage> FrmBackupRestore::manager() const
{
    // The caller gets a share of its own, so the manager lives on for as long as that share is
    // kept, even after the page has deleted its controller.
    return m_control->manager();
}

Job* FrmBackupRestore::packJob() const
{
    return m_control->packJob();
}

Job* FrmBackupRestore::unpackJob() const
{
    return m_control->unpackJob();
}

bool FrmBackupRestore::lastUnpackOk() const
{
    return m_control->lastUnpackOk();
}

void FrmBackupRestore::setUnpackReportHook(std::function<void(JobControl&)> hook)
{
    m_control->setUnpackReportHook(std::move(hook));
}

bool FrmBackupRestore::passwordCheckRunning() const
{
    return m_control->passwordCheckRunning();
}

// ------------------------------------------------------------- navigation

void FrmBackupRestore::resetToStartPage()
{
    ui->stackedWidget->setCurrentWidget(ui->pgStart);
    ui->frmBack->hide();
}

void FrmBackupRestore::connectDeviceSignals()
{
    if (!m_pDevice)
        m_pDevice = CDevice::instance();
    CDevice* d = m_pDevice;
    // The device object talks to one page at a time: whoever listened before
    // (the device tab) hears nothing while this job is on screen.
    QObject::disconnect(d, nullptr, nullptr, nullptr);
    // The disconnect above cut every listener of the device object, including this page and the
    // run from an earlier call. Connecting after it means that calling this method again does not
    // make a slot run twice, and listenTo() below has to come after it for the same reason.
    connect(d, &CDevice::sgDeviceList, this, &FrmBackupRestore::onDeviceList);
    connect(d, &CDevice::sgDeviceOff, this, &FrmBackupRestore::onDeviceOffInBackup);
    // Pairs each arrival signal with its status, so that one small lambda serves them all and ends
    // in showDeviceStatePage(), which the buttons also use for the present status. Switching a
    // device off is not in the table because it has a slot of its own.
    const QPair<void (CDevice::*)(), int> states[] = {
        {&CDevice::sgDeviceOnNormal, DeviceNormal}, {&CDevice::sgDeviceOnDFU, DeviceDFU},
        {&CDevice::sgDeviceOnRecovery, DeviceRecovery}, {&CDevice::sgDeviceOnRamdisk, DeviceRamdisk},
        {&CDevice::sgDeviceOnOther, DeviceOther}};
    for (const auto& state : states)
        connect(d, state.first, this, [this, status = state.second] { showDeviceStatePage(status); });
    // The backup's own signals go to the run.
    m_run->listenTo(d);
}

void FrmBackupRestore::onBtnBackupClicked()
{
    ui->frmBack->show();
    // During a run Back and Home stay as startDeviceBackup() and showRunProgress() left them,
    // disabled; entering the page again must not open a way out past the question of
    // confirmGoHome().
    if (!m_run->running()) {
        ui->btnBack->setEnabled(true);
        ui->btnHome->setEnabled(true);
    }
    emit btnBackupClicked();
    if (!m_pDevice)
        m_pDevice = CDevice::instance();
    // True only for the length of this call. BackupDevicePages::show() can so tell the user
    // entering by the button from a device signal that arrives later, when the flag is false
    // again.
    m_bEntering = true;
    showDeviceStatePage(m_pDevice->currentDeviceStatus());
    m_bEntering = false;
}

void FrmBackupRestore::onBtnRestoreClicked()
{
    emit btnRestoreClicked();
    ui->frmBack->show();
    ui->frmBack->setEnabled(true);
    ui->btnBack->setEnabled(true);
    ui->btnHome->setEnabled(true);
    m_control->setState(StateLocalList);
    // The backup folder may have been chosen or made since.
    m_control->watchFolder(PreferenceData::instance()->backupFolder());
    ui->stackedWidget->setCurrentWidget(ui->pgRestore);
    // Called last because it also places the empty-list frame, using the table's size at this
    // moment, and decides which of the two list buttons is shown.
    updateEmptyListState();
}

void FrmBackupRestore::onBtnBackupNowClicked()
{
    if (!m_pDevice)
        m_pDevice = CDevice::instance();
    ui->frmBack->show();
    ui->stackedWidget->setCurrentWidget(ui->pgConnect);
    showDeviceStatePage(m_pDevice->currentDeviceStatus());
}

// Goes back one step. From pgBackup it returns to pgTypeSelect if a device is still there, and to
// pgConnect if it has been unplugged meanwhile. pgTypeSelect leads to pgConnect, and pgConnect and
// pgRestore lead to pgStart, where the back bar is hidden. From pgStart the step leaves this page
// altogether, which the signal tells the owner.
void FrmBackupRestore::onBtnBackClicked()
{
    QWidget* top = ui->stackedWidget->currentWidget();
    if (top == ui->pgBackup) {
        const bool device = m_pDevice && m_pDevice->currentDevice();
        ui->stackedWidget->setCurrentWidget(device ? ui->pgTypeSelect : ui->pgConnect);
    } else if (top == ui->pgTypeSelect) {
        ui->stackedWidget->setCurrentWidget(ui->pgConnect);
    } else if (top == ui->pgConnect || top == ui->pgRestore) {
        ui->frmBack->hide();
        ui->stackedWidget->setCurrentWidget(ui->pgStart);
    } else if (top == ui->pgStart) {
        emit btnHomeClicked();
    }
    m_control->setState(StateIdle);
}

void FrmBackupRestore::onBtnHomeClicked()
{
    emit btnHomeClicked();
    m_control->setState(StateIdle);
}

// Each press goes one page on: pgStart, then pgConnect with its inner pages pgNoConnect,
// pgConnected, pgNotNormalDevice and pgConnectFailed, then pgTypeSelect, pgBackup, pgRestore and
// back to pgStart. An inner page not named in the chain falls into the last else and leads to
// pgTypeSelect.
void FrmBackupRestore::onTestWidget()
{
    // A hidden stepper through every page, for checking the skin.
    QWidget* top = ui->stackedWidget->currentWidget();
    if (top == ui->pgStart) {
        emit btnBackupClicked();
        ui->stackedWidget->setCurrentWidget(ui->pgConnect);
        ui->stackedWidget_2->setCurrentWidget(ui->pgNoConnect);
    } else if (top == ui->pgConnect) {
        QWidget* inner = ui->stackedWidget_2->currentWidget();
        if (inner == ui->pgNoConnect)
            ui->stackedWidget_2->setCurrentWidget(ui->pgConnected);
        else if (inner == ui->pgConnected)
            ui->stackedWidget_2->setCurrentWidget(ui->pgNotNormalDevice);
        else if (inner == ui->pgNotNormalDevice)
            ui->stackedWidget_2->setCurrentWidget(ui->pgConnectFailed);
        else
            ui->stackedWidget->setCurrentWidget(ui->pgTypeSelect);
    } else if (top == ui->pgTypeSelect) {
        ui->stackedWidget->setCurrentWidget(ui->pgBackup);
    } else if (top == ui->pgBackup) {
        ui->stackedWidget->setCurrentWidget(ui->pgRestore);
        updateEmptyListState();
    } else {
        ui->stackedWidget->setCurrentWidget(ui->pgStart);
    }
}

// ------------------------------------------------------------- device status

void FrmBackupRestore::showDeviceStatePage(int status)
{
    // Switching off goes through its own slot because it does more than choose a page: it ends an
    // open password question and tries another listed device.
    if (status == DeviceOff)
        onDeviceOffInBackup();
    else
        m_devicePages->show(status, m_pDevice, m_pIpswUrlHelper, m_bEntering, m_run->running());
}

void FrmBackupRestore::onDeviceOffInBackup()
{
    if (m_pPasswordDlg) {
        // reject() comes before the deletion because its rejected signal runs
        // onPasswordDialogRejected(), which tells the run that no key will come and puts the page
        // into its failed look. Deleting the dialog alone would leave the run waiting for an
        // answer.
        m_pPasswordDlg->reject();
        delete m_pPasswordDlg;
        m_pPasswordDlg = nullptr;
    }
    m_devicePages->show(DeviceOff, m_pDevice, m_pIpswUrlHelper, m_bEntering, m_run->running());
    // When other devices are still listed but none is current, the first of the list takes over.
    // simulateDeviceOn() is called only if that change succeeded.
    if (m_pDevice && !m_pDevice->deviceList().isEmpty() && !m_pDevice->currentDevice()) {
        if (m_pDevice->setCurrentDevice(m_pDevice->deviceList().first()))
            m_pDevice->simulateDeviceOn();
    }
}

void FrmBackupRestore::onRestartDevice()
{
    if (m_pDevice)
        m_pDevice->slReboot(m_pDevice->currentDevice());
}

// ------------------------------------------------------------- several devices

void FrmBackupRestore::onDeviceList()
{
    if (m_pDevice && m_pDevice->deviceList().size() > 1) {
        // The flag outlasts this event. If the message cannot be shown now, the timers started in
        // onRunEnded() and onRunFinished() call onShowMultDeviceMessage() again, which finds the
        // flag still set.
        m_bMultiPending = true;
        // After the device's other listeners have heard of the change.
        QMetaObject::invokeMethod(this, &FrmBackupRestore::onShowMultDeviceMessage, Qt::QueuedConnection);
    }
}

void FrmBackupRestore::onShowMultDeviceMessage()
{
    if (!m_bMultiPending)
        return;
    // These early returns keep m_bMultiPending set, so the message is put off and not lost. The
    // property read below, set on the parent window, holds it back in the same way. The flag is
    // cleared only just before the box is shown.
    if (m_run->running() || m_boxes.multiOpen)
        return;
    if (m_pParentWindow && m_pParentWindow->property("reviewWatchesDevices").toBool())
        return;
    m_bMultiPending = false;
    // Set before ask(), so that the callback clearing it can never be overwritten by this line,
    // even if it ran before ask() returned.
    m_boxes.multiOpen = true;
    m_boxes.multi = JxMessageBox::ask(
        this, JxMessageBox::iconInformation, productName(),
        tr("Multiple iOS devices have been detected. Since our program only supports to operate one iOS device at "
           "a time, please disconnect spare iOS device(s), and only keep connecting the one you need to operate."),
        JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, [this](int) { m_boxes.multiOpen = false; });
}

// ------------------------------------------------------------- check boxes

QSet<int> FrmBackupRestore::checkedTypes()
{
    return m_kinds->checkedTypes();
}

// ------------------------------------------------------------- looks

void FrmBackupRestore::setBackupGif(const QString& path)
{
    m_looks.backupGif = resolveHiDpiImagePath(path, nullptr);
}

void FrmBackupRestore::setBackupLittleGif(const QString& path)
{
    m_looks.backupLittleGif = resolveHiDpiImagePath(path, nullptr);
}

void FrmBackupRestore::setBackupSucceedGif(const QString& path)
{
    m_looks.backupSucceedGif = resolveHiDpiImagePath(path, nullptr);
}

void FrmBackupRestore::setEncryptIcon(const QString& paths)
{
    m_looks.encryptIcon = paths;
    m_looks.encryptIcons.clear();
    // The paths come separated by commas, and spaces around each are trimmed: "a.png, b.png" gives
    // two icons, and so does "a.png,,b.png", since empty parts are skipped. The list was cleared
    // above, so a second call replaces the icons and does not add to them.
    for (const QString& p : paths.split(',', Qt::SkipEmptyParts))
        m_looks.encryptIcons.append(QIcon(p.trimmed()));
}

void FrmBackupRestore::setBackupPix(const QString& path)
{
    m_looks.backupPix = path;
    // Loaded once here. showBackupFailed() and onPasswordDialogRejected() put it in the place of
    // the running movie.
    m_looks.backupPixmap = pixmapAtFileSize(path);
}

QPixmap FrmBackupRestore::deleteIconPixmap()
{
    // The delegate asks for this picture each time it measures or paints a button, so a loaded
    // picture is kept. A failed load is not kept and is tried again at the next call; meanwhile
    // del.png is used, named relative to the working directory. If that cannot be loaded either,
    // the pixmap is null and the delegate makes a button of size 0 x 0.
    if (m_looks.deletePixmap.isNull())
        m_looks.deletePixmap = pixmapAtFileSize(m_looks.deletePix);
    if (m_looks.deletePixmap.isNull())
        return QPixmap("del.png");
    return m_looks.deletePixmap;
}

QString FrmBackupRestore::listHintText() const
{
    return tr("You can click \"View Now\" and view local backup data.");
}

void FrmBackupRestore::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // The frame for the empty list is made in code and is not part of ui, so retranslateUi() does
    // not reach it.
    if (m_pNoBackupFrame)
        m_pNoBackupFrame->retranslate();
    // This puts back the texts of the form itself and so wipes what was written at run time. The
    // hint, the table texts, the run's state, the newest backup's name and size and the device
    // name are therefore all set again after it.
    ui->retranslateUi(this);
    // What the manager lists is read from the interface's own copy: a worker
    // may be filling the list right now.
    ui->label_9->setText(m_control->listedCount() > 0 ? listHintText() : QString());
    if (m_rows)
        m_rows->retranslate();
    // m_bFailed and m_failReason remember how the last run stands, so the right pair of texts can
    // be rebuilt in the new language.
    setRunningTexts(m_bFailed);
    if (m_control->haveNewest()) {
        BackupDevicePages::setElided(ui->lblName, tr("Name: ") + m_control->newestName());
        ui->lblSize->setText(tr("Size: %1").arg(CCommonUtils::fileSizeToString(m_control->newestSize(), 'f', 2)));
    }
    m_devicePages->showName(m_pDevice);
}

// ------------------------------------------------------------- leaving

bool FrmBackupRestore::confirmGoHome()
{
    // Returns true if the caller may leave at once, and false if the user has to answer first or
    // is already being asked. After false the caller waits for readyToGoHome(), which
    // goHomeAnswered() emits on Yes; on No nothing follows. Stop being visible stands for a run in
    // progress, because resetRunningUi() and onRunFinished() both hide it.
    if (m_boxes.goHomeOpen)
        return false;
    if (ui->stackedWidget->currentWidget() != ui->pgBackup || ui->stackedWidget_Backup->currentWidget() != ui->pgDoing
        || !ui->btnStop->isVisible())
        return true;
    // The run rests while the question is open; goHomeAnswered() either lets it go on or abandons
    // it.
    m_run->pause();
    m_boxes.goHomeOpen = true;
    // The guarded pointer turns null when the page is deleted, so an answer that comes after that
    // is dropped.
    QPointer<FrmBackupRestore> self(this);
    JxMessageBox::ask(dialogParent(), JxMessageBox::iconQuestion, productName(),
        tr("Would you like to go to the main interface? The process of backup will be stopped."),
        JxMessageBox::Yes | JxMessageBox::No, JxMessageBox::Yes, JxMessageBox::Cancel, this, [self](int answer) {
            if (self)
                self->goHomeAnswered(answer == JxMessageBox::Yes);
        });
    return false;
}

void FrmBackupRestore::goHomeAnswered(bool yes)
{
    m_boxes.goHomeOpen = false;
    if (!yes) {
        // The argument says whether to stop, so false only takes back the pause of
        // confirmGoHome(). onCancelBackup() passes true when its user says Yes.
        m_run->resume(false);
        return;
    }
    // The page is left now: the run ends at once, and a late end signal of
    // the stopped backup changes nothing.
    m_run->abandon();
    showBackupFailed();
    ui->stackedWidget->setCurrentWidget(ui->pgTypeSelect);
    // Emitted last, when the run is over and the page is back on pgTypeSelect with Back and Home
    // enabled, because a listener may switch pages straight away.
    emit readyToGoHome();
}

DeviceBackupRun::LeaveQuestion FrmBackupRestore::closeQuestion() const
{
    return m_run->closeQuestion();
}

QString FrmBackupRestore::closeQuestionText(DeviceBackupRun::LeaveQuestion question)
{
    // There is no default case, so a compiler can warn when LeaveQuestion gains a value without a
    // text. None falls through to the empty string.
    switch (question) {
    case DeviceBackupRun::LeaveQuestion::None: break;
    case DeviceBackupRun::LeaveQuestion::StopsBackup:
        return tr("The device is backing up. Are you sure you want to cancel the process?");
    }
    return QString();
}

// Stops a running backup without asking, then returns whether the device object still reports a
// backup. That is asked after abandon(), so true means the device layer has not come to its end
// yet, and the caller can ask deviceBackupEnding() again later.
bool FrmBackupRestore::stopForExit()
{
    if (m_run->inProgress()) {
        Log("Backup", 1, "The program closes: the running backup is stopped");
        m_run->abandon();
        showBackupFailed();
    }
    return deviceBackupEnding();
}

bool FrmBackupRestore::deviceBackupEnding() const
{
    return m_pDevice && m_pDevice->isBackuping();
}

// ------------------------------------------------------------- backup run

void FrmBackupRestore::setRunningTexts(bool failed)
{
    // With failed true the second text depends on m_failReason, so the reason has to be stored
    // before this is called, as onRunEnded() and onPasswordDialogRejected() do. An old NoSpace
    // would otherwise still speak of missing room.
    if (failed) {
        ui->label_7->setText(tr("<span style=\" color:#ff0000;\">Backup failed!</span>"));
        // Where the room was short, how much the backup needs and how much
        // is free: the user has to make that room before Retry can work.
        if (m_failReason == DeviceBackupRun::NoSpace)
            ui->lblInfo_2->setText(noSpaceText());
        else
            ui->lblInfo_2->setText(tr("Backup failed, you can click \"Retry\" button to backup again."));
    } else {
        ui->label_7->setText(tr("Backing up your device, please wait.."));
        ui->lblInfo_2->setText(tr("Please do not disconnect your iOS device while you are backing up your iOS data."));
    }
}

// The movie is passed by reference so that the one made at the first call is kept in m_looks;
// later calls start the same one again and do not read the path. A file that is no valid movie is
// deleted and leaves a null pointer, and the label then keeps what it showed. A label does not own
// its movie, which is why the destructor deletes them.
void FrmBackupRestore::startMovie(QMovie*& movie, const QString& path, QLabel* label)
{
    if (!movie && !path.isEmpty()) {
        movie = new QMovie(path);
        if (!movie->isValid()) {
            delete movie;
            movie = nullptr;
        }
    }
    if (movie) {
        label->clear();
        label->setMovie(movie);
        movie->start();
    }
}

void FrmBackupRestore::onBtnStartBackupClicked()
{
    if (!m_pDevice)
        return;
    if (m_pDevice->currentDeviceStatus() != DeviceNormal) {
        message(tr("No device is connected, please connect your iOS device via USB cable."));
        return;
    }
    // An unencrypted backup goes straight on to the choice of data types. An encrypted one reaches
    // that page only once its password has been accepted; the password then waits in
    // m_strBackupPassword until startDeviceBackup() puts it into the request.
    if (!ui->rbEncrypted->isChecked()) {
        ui->stackedWidget->setCurrentWidget(ui->pgTypeSelect);
        return;
    }
    if (dialogOpen())
        return;
    auto* dlg = new BackupPasswordDialog(dialogParent());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    m_boxes.dialog = dlg;
    // Reading dlg here is possible because finished is emitted before a dialog with
    // WA_DeleteOnClose is really deleted; that deletion waits for the event loop.
    connect(dlg, &QDialog::finished, this, [this, dlg](int result) {
        if (result == QDialog::Accepted) {
            m_strBackupPassword = dlg->password();
            ui->stackedWidget->setCurrentWidget(ui->pgTypeSelect);
        } else {
            // A cancelled question also drops a password given earlier, so it cannot end up in a
            // later request.
            m_strBackupPassword.clear();
        }
    });
    dlg->open();
}

void FrmBackupRestore::onStartBackupDevice()
{
    if (m_pPasswordDlg) {
        // Hidden and deleted, not rejected: the rejected signal would run
        // onPasswordDialogRejected() and report a refused key to the run just as a new start is
        // being made.
        m_pPasswordDlg->hide();
        delete m_pPasswordDlg;
        m_pPasswordDlg = nullptr;
    }
    if (!m_pDevice || !m_pDevice->currentDevice()) {
        message(tr("No device is connected, please connect your iOS device via USB cable."));
        ui->stackedWidget->setCurrentWidget(ui->pgConnect);
        return;
    }
    if (checkedTypes().isEmpty()) {
        message(tr("Please select the type of data you want to backup."));
        return;
    }
    if (dialogOpen())
        return;
    const QString folder = PreferenceData::instance()->backupFolder();
    // The start goes ahead without a dialog only if all of this holds: the folder is named,
    // exists, can be written to and was confirmed before. A confirmed folder on a drive that is no
    // longer there fails isDir(), so the user is asked again.
    const bool confirmed = JxSettings::instance()->value(SettingKeys::BackupFolderChanged) == 1;
    if (!folder.trimmed().isEmpty() && QFileInfo(folder).isDir() && JxFileUtils::isFolderPathWritable(folder)
        && confirmed) {
        startDeviceBackup();
        return;
    }
    auto* dlg = new DlgStartRecover(dialogParent(), DlgStartRecover::ModeBackup);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    m_boxes.dialog = dlg;
    connect(dlg, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted)
            startDeviceBackup();
    });
    dlg->open();
}

void FrmBackupRestore::startDeviceBackup()
{
    DeviceBackupRun::Request request;
    request.saveFolder = PreferenceData::instance()->backupFolder();
    if (request.saveFolder.trimmed().isEmpty())
        return;
    // Checked again although onStartBackupDevice() did so already: the folder dialog may have been
    // open in between, long enough for the device to be unplugged.
    if (!m_pDevice || !m_pDevice->currentDevice()) {
        message(tr("No device is connected, please connect your iOS device via USB cable."));
        ui->stackedWidget->setCurrentWidget(ui->pgConnect);
        return;
    }
    // Marks the folder as confirmed, so the next start skips DlgStartRecover as long as the folder
    // can still be used.
    JxSettings::instance()->setValue(SettingKeys::BackupFolderChanged, 1);
    m_control->watchFolder(request.saveFolder);
    request.tempFolder = PreferenceData::instance()->tmpFolder() + "/tmp/Backup";
    request.types = checkedTypes();
    request.encrypt = ui->rbEncrypted->isChecked();
    request.password = m_strBackupPassword;
    ui->btnRetry->hide();
    ui->btnStop->show();
    ui->lblGif->show();
    // The looks and texts of an earlier failure are reset before start() and not after it. The run
    // can end before it has shown any progress, and a reset coming later would wipe out the
    // failure just reported.
    m_bFailed = false;
    m_failReason = DeviceBackupRun::NoReason;
    setRunningTexts(false);
    startMovie(m_looks.movie, m_looks.backupGif, ui->lblDeviceBackuping);
    startMovie(m_looks.littleMovie, m_looks.backupLittleGif, ui->lblGif);
    // The bar has to be set back here, because both progress handlers only ever raise it; left at
    // 1000 from the last run, it would not move at all.
    ui->progressBar->setValue(0);
    ui->btnBack->setEnabled(false);
    ui->btnHome->setEnabled(false);
    // Buttons that fall back to CDevice::instance() set only m_pDevice, so the run may still hold
    // another pointer or none.
    if (m_run->device() != m_pDevice)
        m_run->setDevice(m_pDevice);
    m_run->start(request);
}

void FrmBackupRestore::showRunProgress(int value)
{
    // Starting a run does not change the page; its first progress brings up pgDoing, and each
    // later one makes sure of it again. A run that ends before any progress is moved there by
    // onRunEnded().
    ui->stackedWidget->setCurrentWidget(ui->pgBackup);
    ui->stackedWidget_Backup->setCurrentWidget(ui->pgDoing);
    ui->btnBack->setEnabled(false);
    ui->btnHome->setEnabled(false);
    // The bar never goes back.
    if (value > ui->progressBar->value())
        ui->progressBar->setValue(value);
}

void FrmBackupRestore::onBackupProgress(int progress)
{
    m_run->onDeviceProgress(progress);
}

void FrmBackupRestore::onBrBackupProgress(int progress)
{
    m_run->onPackProgress(progress);
}

// Puts the controls into their resting state: movies stopped, Back and Home enabled, Retry in the
// place of Stop. It serves a failed run as well as a run that waits for the device password; in
// the second case showKeyAccepted() brings Stop and the movies back.
void FrmBackupRestore::resetRunningUi()
{
    if (m_looks.movie)
        m_looks.movie->stop();
    ui->btnBack->setEnabled(true);
    ui->btnHome->setEnabled(true);
    ui->btnStop->hide();
    ui->lblGif->hide();
    if (m_looks.littleMovie)
        m_looks.littleMovie->stop();
    ui->btnRetry->show();
}

void FrmBackupRestore::showBackupFailed()
{
    resetRunningUi();
    // Clearing the label takes the movie off it, so the still picture can be shown in its place.
    ui->lblDeviceBackuping->clear();
    ui->lblDeviceBackuping->setPixmap(m_looks.backupPixmap);
    m_bFailed = true;
    setRunningTexts(true);
}

void FrmBackupRestore::showErrorBox(const QString& text)
{
    // Only one error box at a time: an error that arrives while one is open is dropped and does
    // not wait its turn.
    if (m_boxes.errorOpen)
        return;
    m_boxes.errorOpen = true;
    m_boxes.error = JxMessageBox::ask(this, JxMessageBox::iconWarning, productName(), text, JxMessageBox::Ok,
                                    JxMessageBox::Ok, JxMessageBox::Cancel, this,
                                    [this](int) { m_boxes.errorOpen = false; });
}

void FrmBackupRestore::onBackupNoKey()
{
    m_run->onNoKey();
}

void FrmBackupRestore::onBackupKeyError()
{
    m_run->onKeyError();
}

void FrmBackupRestore::onBackupTestDone()
{
    m_run->onKeyTestDone();
}

void FrmBackupRestore::askDevicePassword(bool wrongKey)
{
    resetRunningUi();
    // The dialog is kept from one try to the next, so its signal is connected only once. After a
    // wrong password the same dialog is reset with the error and shown again; it goes when the key
    // is accepted, the device leaves or a new start is made.
    if (!m_pPasswordDlg) {
        m_pPasswordDlg = new dlgPassword(dialogParent());
        connect(m_pPasswordDlg, &QDialog::rejected, this, &FrmBackupRestore::onPasswordDialogRejected);
        m_pPasswordDlg->setModal(true);
    }
    m_pPasswordDlg->reset(wrongKey);
    m_pPasswordDlg->show();
}

void FrmBackupRestore::showKeyAccepted()
{
    ui->btnRetry->hide();
    ui->btnStop->show();
    ui->lblGif->show();
    if (m_looks.movie)
        m_looks.movie->start();
    if (m_looks.littleMovie)
        m_looks.littleMovie->start();
    m_bFailed = false;
    setRunningTexts(false);
    if (m_pPasswordDlg) {
        // The password is read from the dialog before the dialog goes. It is then hidden and not
        // rejected, since rejected would tell the run that the key was refused.
        m_run->keepKey(m_pPasswordDlg->password());
        m_pPasswordDlg->hide();
        m_pPasswordDlg->deleteLater();
        m_pPasswordDlg = nullptr;
    }
}

// Reached when the user gives up the password question, and also from onDeviceOffInBackup(). The
// buttons are already in their resting state from askDevicePassword(), so only the picture and the
// texts of a failed run are left to set.
void FrmBackupRestore::onPasswordDialogRejected()
{
    m_run->keyRefused();
    m_failReason = DeviceBackupRun::KeyRefused;
    if (m_looks.movie)
        m_looks.movie->stop();
    ui->lblDeviceBackuping->clear();
    ui->lblDeviceBackuping->setPixmap(m_looks.backupPixmap);
    m_bFailed = true;
    setRunningTexts(true);
}

void FrmBackupRestore::onCancelBackup()
{
    // Only one question at a time. The box about missing room already offers Cancel, and the
    // question asked below is kept in m_boxes.dialog, so a second click on Stop while it is open
    // does nothing.
    if (m_run->roomQuestionOpen() || dialogOpen())
        return;
    if (m_run->packing()) {
        m_run->holdCreeping();
        // Packing has no pause; the question only decides whether it stops.
        JxMessageBox::ask(dialogParent(), JxMessageBox::iconQuestion, productName(),
                          tr("Are you sure to stop the backup process?"), JxMessageBox::Yes | JxMessageBox::Cancel,
                          JxMessageBox::Yes, JxMessageBox::Cancel, this, [this](int answer) {
                              if (answer == JxMessageBox::Yes)
                                  m_run->stopPacking();
                          });
        return;
    }
    // The device part can wait while the user decides. resume() is called whatever the answer, so
    // the pause is always taken back: true makes the run stop, false lets it go on.
    m_run->pause();
    m_boxes.dialog = JxMessageBox::ask(
        dialogParent(), JxMessageBox::iconQuestion, productName(), tr("Are you sure to stop the backup process?"),
        JxMessageBox::Yes | JxMessageBox::Cancel, JxMessageBox::Yes, JxMessageBox::Cancel, this,
        [this](int answer) { m_run->resume(answer == JxMessageBox::Yes); });
}

void FrmBackupRestore::onRunEnded(int reason, const QString& error)
{
    // Whether a second device may be named now: as the device part or the
    // packing ends by itself, not when the user ended the run at once.
    switch (reason) {
    case DeviceBackupRun::StoppedAtEnd:
    case DeviceBackupRun::DeviceFailed:
    case DeviceBackupRun::SaveFolderMissing:
    case DeviceBackupRun::PackFailed:
        QTimer::singleShot(10, this, &FrmBackupRestore::onShowMultDeviceMessage);
        break;
    default: break;
    }
    // Stored before showBackupFailed(), whose text depends on it. What follows first settles the
    // page and then the message: both kinds of user stop return to pgTypeSelect without a box,
    // DroppedBeforePacking changes neither page nor message, and the failures stay on the run's
    // page, most with a box that says why.
    m_failReason = reason;
    showBackupFailed();
    switch (reason) {
    case DeviceBackupRun::StoppedByUser:
    case DeviceBackupRun::StoppedAtEnd:
    case DeviceBackupRun::DroppedBeforePacking:
        break;
    default: {
        // A run that failed before its first progress was shown (no room at
        // the start, say) still ends on the run's page, where Retry is; a
        // page the user has gone to since is left alone.
        QWidget* top = ui->stackedWidget->currentWidget();
        if (top == ui->pgTypeSelect || top == ui->pgBackup) {
            ui->stackedWidget->setCurrentWidget(ui->pgBackup);
            ui->stackedWidget_Backup->setCurrentWidget(ui->pgDoing);
        }
        break;
    }
    }
    switch (reason) {
    case DeviceBackupRun::StoppedByUser:
    case DeviceBackupRun::StoppedAtEnd:
        ui->stackedWidget->setCurrentWidget(ui->pgTypeSelect);
        break;
    case DeviceBackupRun::DeviceFailed:
        showErrorBox(tr("Failed to analyze. Please reconnect your device and try again."));
        break;
    case DeviceBackupRun::NoSpace:
        // The page says it too, once the box is closed.
        showErrorBox(ui->lblInfo_2->text());
        break;
    case DeviceBackupRun::NoLockDown: {
        auto* dlg = new DlgNoLockDown(dialogParent());
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->open();
        break;
    }
    case DeviceBackupRun::DeviceDropped:
        JxMessageBox::ask(this, JxMessageBox::iconInformation, productName(),
                          tr("The device is disconnected. Please reconnect the device to your computer and try again."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        break;
    case DeviceBackupRun::DeviceLocked:
        JxMessageBox::ask(this, JxMessageBox::iconInformation, productName(),
                          tr("Your device is locked. Please enter the passcode on your device and try again."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        break;
    case DeviceBackupRun::PackFailed:
        // Say why, unless the user stopped it.
        if (!error.isEmpty())
            showErrorBox(error);
        break;
    default: break;
    }
}

// Shows the only message about a missing folder, since onRunEnded() has no box for
// SaveFolderMissing. atEnd chooses the wording.
void FrmBackupRestore::onSaveFolderMissing(bool atEnd)
{
    message(atEnd ? tr("Backup path does not exist!") : tr("Backup save path not exists"));
}

QString FrmBackupRestore::noSpaceText() const
{
    // The device backup is written into the device layer's folder first.
    const QString folder = m_pDevice ? m_pDevice->backupPath() : PreferenceData::instance()->tmpFolder();
    // Without a device there is nobody to ask for the size, and -1 is passed in its place. The
    // "%1" in the last text goes to noRoomText() unfilled.
    return UICommonUtils::noRoomText(folder, m_pDevice ? m_pDevice->backupSpaceNeeded() : -1,
                                     tr("for the backup of your device"),
                                     tr("Please free up space on \"%1\" and click \"Retry\"."));
}

// Names the folder the run was started with, not the present preference, which may have been
// changed since. Either answer must reach roomAnswered(), because the packing stands still until
// it does: Retry gives true, Cancel gives false.
void FrmBackupRestore::askForSpace(qint64 need)
{
    // The packing holds until the user has made room (Retry looks again) or
    // gives up; nothing here is a choice between two right answers, so the
    // box warns rather than asks.
    JxMessageBox::ask(dialogParent(), JxMessageBox::iconWarning, productName(),
                      UICommonUtils::noRoomText(m_run->saveFolder(), need, tr("to save the backup file"),
                                                tr("Please free up space on \"%1\" and click \"Retry\" to go on, "
                                                   "or \"Cancel\" to stop the backup.")),
                      JxMessageBox::Retry | JxMessageBox::Cancel, JxMessageBox::Retry, JxMessageBox::Cancel, this,
                      [this](int answer) { m_run->roomAnswered(answer == JxMessageBox::Retry); });
}

void FrmBackupRestore::onRunFinished(const QStringList& notes)
{
    QTimer::singleShot(10, this, &FrmBackupRestore::onShowMultDeviceMessage);
    ui->btnStop->hide();
    ui->lblGif->hide();
    if (m_looks.littleMovie)
        m_looks.littleMovie->stop();
    // After a success neither Stop nor Retry makes sense, so both are hidden; startDeviceBackup()
    // shows Stop again for the next run.
    ui->btnRetry->hide();
    ui->btnBack->setEnabled(true);
    ui->btnHome->setEnabled(true);
    if (m_looks.movie)
        m_looks.movie->stop();
    m_bFailed = false;
    // Put off until the run's signal has been dealt with. onAppendNewBackup(true) adds the row and
    // then turns to the done page, so nothing in this slot changes pages.
    QTimer::singleShot(1, this, [this] { onAppendNewBackup(true); });
    // Files kept although they could not be sorted by kind: the user
    // learns why the backup holds more than was asked for.
    if (!notes.isEmpty())
        message(notes.join('\n'));
}

void FrmBackupRestore::showDonePage()
{
    ui->stackedWidget->setCurrentWidget(ui->pgBackup);
    ui->stackedWidget_Backup->setCurrentWidget(ui->pgDone);
    // The name and size come from the controller's snapshot, so refreshSnapshot() has to run
    // before this page is shown; onAppendNewBackup() sees to that.
    BackupDevicePages::setElided(ui->lblName, tr("Name: ") + m_control->newestName());
    ui->lblSize->setText(tr("Size: %1").arg(CCommonUtils::fileSizeToString(m_control->newestSize(), 'f', 2)));
    startMovie(m_looks.succeedMovie, m_looks.backupSucceedGif, ui->lblSucceedGif);
}

// ------------------------------------------------------------- local list

void FrmBackupRestore::onBackupLoadFinished()
{
    // Files of the backup folder that could not be read are rows of the
    // list, marked so and deletable there: the page is built at start-up,
    // long before the user looks at backups, so no box about them now.
    QTimer::singleShot(1, this, &FrmBackupRestore::onUpdateRestoreTable);
}

void FrmBackupRestore::onUpdateRestoreTable()
{
    const QList<BRBackupInfo> list = m_control->manager()->backups();
    m_control->refreshSnapshot();
    QTableWidget* table = ui->tblLocalBackupList;
    m_rows->fill(list, m_control->manager()->unreadableFiles());
    if (!list.isEmpty()) {
        ui->label_9->setText(listHintText());
        // Sorting comes before choosing, because it moves the rows: row 0 is to be the one the
        // user sees at the top. The selected range covers columns 0 to 4, the whole row.
        table->sortItems(2, Qt::DescendingOrder);
        table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 4), true);
        table->setCurrentCell(0, 0);
        ui->btnBackupNow->hide();
        ui->btnViewNow->show();
    } else {
        ui->label_9->clear();
        ui->btnViewNow->hide();
        ui->btnBackupNow->show();
        // With no readable backup the folder is scanned once more, from the event loop. The empty
        // path makes onAppendBackupFolder() take the folder from the preferences.
        QTimer::singleShot(1, this, [this] { onAppendBackupFolder(QString()); });
    }
    updateEmptyListState();
}

void FrmBackupRestore::onAppendBackupFolder(QString strPath)
{
    const QString folder = strPath.trimmed().isEmpty() ? PreferenceData::instance()->backupFolder() : strPath;
    // Nothing while the list is being read: its end lists the folder.
    m_control->scanFolder(folder);
}

void FrmBackupRestore::onFilesForgotten(const QList<QPair<QString, int>>& forgotten)
{
    // Removed from the folder by someone else: the rows go, and the rows of
    // later records point one index lower, in the order they were forgotten.
    for (const auto& file : forgotten) {
        const int row = m_rows->rowOfPath(file.first);
        if (row >= 0)
            ui->tblLocalBackupList->removeRow(row);
        // The second value is the index of the record that went, negative for a file that had
        // none. With records 0 to 3, forgetting 1 turns 2 and 3 into 1 and 2; if the old 3 goes
        // next, it arrives here as 2, so the entries must not be reordered.
        if (file.second >= 0)
            m_rows->shiftRowIndexes(file.second);
    }
    updateEmptyListState();
}

void FrmBackupRestore::onFolderScanned(const QStringList& added, const QStringList& unreadable)
{
    for (const QString& path : added) {
        // A file first read half-copied had an unreadable row.
        const int row = m_rows->rowOfPath(path);
        // A negative index marks the row of an unreadable file. Only such a row is removed before
        // the file gets its proper one; a row that already has a record is left in place.
        if (row >= 0 && BackupListTable::indexOf(ui->tblLocalBackupList->item(row, 0)) < 0)
            ui->tblLocalBackupList->removeRow(row);
        m_rows->appendRowForPath(path);
    }
    for (const QString& path : unreadable)
        m_rows->appendUnreadableRow(path);
    if (!added.isEmpty() || !unreadable.isEmpty())
        m_rows->fitListColumns();
    if (!added.isEmpty()) {
        // A list that was empty gets a chosen row, so "View Now" opens something.
        QTableWidget* table = ui->tblLocalBackupList;
        // A choice the user has made is not moved; only a table without a current cell gets one.
        // Making the cell current also runs onBackupChooseChanged(), which sets whether "View Now"
        // can be used.
        if (!table->currentItem() && table->rowCount() > 0) {
            table->sortItems(2, Qt::DescendingOrder);
            table->setCurrentCell(0, 0);
            table->selectRow(0);
        }
    }
    updateEmptyListState();
}

void FrmBackupRestore::onAppendNewBackup(bool bNeedShowDlg)
{
    const QList<BRBackupInfo> list = m_control->manager()->backups();
    Log("Backup", 1, "m_control->manager()->getBackupCount() : %d", int(list.size()));
    if (list.isEmpty()) {
        Log("Backup", 2, "m_control->manager()->getBackupInfo(nIdx) failed");
        return;
    }
    // The newest record is the one just packed.
    const QString path = list.last().filePath;
    m_rows->appendRowForPath(path);
    m_rows->fitListColumns();
    // Looked up by path after the insertion, because in a sorted table the new row need not be the
    // last.
    const int row = m_rows->rowOfPath(path);
    if (row >= 0)
        ui->tblLocalBackupList->selectRow(row);
    // Brings the interface's copy up to date before showDonePage() reads the newest name and size
    // from it.
    m_control->refreshSnapshot();
    updateEmptyListState();
    if (bNeedShowDlg)
        showDonePage();
}

void FrmBackupRestore::updateEmptyListState()
{
    QTableWidget* table = ui->tblLocalBackupList;
    if (table->rowCount() == 0) {
        // Made the first time the list is empty, as a child of the table, which therefore deletes
        // it and carries it along. Later calls only place, show or hide it.
        if (!m_pNoBackupFrame)
            m_pNoBackupFrame = new frmnolocalbackup(table);
        // Polishing applies the style sheet first, so that the sizes used below already include
        // the skin's fonts and margins.
        table->ensurePolished();
        m_pNoBackupFrame->ensurePolished();
        m_pNoBackupFrame->adjustSize();
        // Centred in the table: a frame of 300 x 100 in a table of 800 x 400 is placed at 250,
        // 150. The place is worked out again at each call, since the table may have been resized.
        m_pNoBackupFrame->move((table->width() - m_pNoBackupFrame->width()) / 2,
                               (table->height() - m_pNoBackupFrame->height()) / 2);
        m_pNoBackupFrame->show();
        m_pNoBackupFrame->raise();
        ui->label_9->clear();
    } else {
        // Rows of unreadable files keep the frame away but do not earn the hint, which speaks of
        // viewing a backup.
        ui->label_9->setText(m_rows->readableRowCount() > 0 ? listHintText() : QString());
        if (m_pNoBackupFrame)
            m_pNoBackupFrame->hide();
    }
    updateListButtons();
}

void FrmBackupRestore::updateListButtons()
{
    // Unreadable files alone give nothing to view.
    const bool any = m_rows->readableRowCount() > 0;
    // Exactly one of the two buttons is shown: with something to view the user is offered viewing,
    // otherwise making a backup.
    ui->btnBackupNow->setVisible(!any);
    ui->btnViewNow->setVisible(any);
}

void FrmBackupRestore::onBackupChooseChanged(QTableWidgetItem* current, QTableWidgetItem*)
{
    // An unreadable file cannot be opened, only deleted.
    ui->btnViewNow->setEnabled(current != nullptr && BackupListTable::indexOf(current) >= 0);
}

void FrmBackupRestore::onCellDoubleClicked(int row, int column)
{
    QTableWidgetItem* item = ui->tblLocalBackupList->item(row, column);
    if (m_control->listedCount() > 0 && item)
        openBackup(BackupListTable::indexOf(item));
}

void FrmBackupRestore::onViewNow()
{
    QTableWidget* table = ui->tblLocalBackupList;
    QTableWidgetItem* item = table->currentItem();
    // Qt keeps the current cell and the selection apart, so a row can be selected while no cell is
    // current. The first selected item then stands for its row.
    if (!item && !table->selectedItems().isEmpty())
        item = table->selectedItems().first();
    if (!item)
        return;
    openBackup(BackupListTable::indexOf(item));
}

// Opens the newest backup. New records go to the end of the manager's list, so with three backups
// this is index 2.
void FrmBackupRestore::onViewCurrent()
{
    openBackup(m_control->manager()->getBackupCount() - 1);
}

void FrmBackupRestore::onSelectLocalBackup()
{
    // The chosen file is compared with the list to see whether it is already there, which can only
    // be answered once the list has been read.
    if (!m_control->listLoaded()) {
        message(tr("The list of local backups is still being read. Please try again in a moment."));
        return;
    }
    // The folder a backup was last picked from; else none, and the chooser
    // starts where it was last used, or in the home folder.
    QString start = JxSettings::instance()->value(SettingKeys::BackupLocalPath);
    if (start.trimmed().isEmpty() || !QFileInfo(start).isDir())
        start.clear();
    JxFileDialog::openFileName(this, tr("Open a local backup"), start, tr("Backup files (*.data)"), this,
                               [this](const QString& file) { onLocalBackupChosen(file); });
}

void FrmBackupRestore::onLocalBackupChosen(const QString& file)
{
    if (file.isEmpty())
        return;
    JxSettings::instance()->setValue(SettingKeys::BackupLocalPath, QFileInfo(file).absolutePath());
    const QList<BRBackupInfo> list = m_control->manager()->backups();
    for (int i = 0; i < list.size(); ++i) {
        // QFileInfo compares the files and not the spelling of their paths, so the same file
        // reached by another way is recognised. It is then chosen and opened from its existing
        // row, and no second record is made.
        if (QFileInfo(list.at(i).filePath) == QFileInfo(file)) {
            m_rows->selectIndex(i);
            QTimer::singleShot(10, this, &FrmBackupRestore::onViewNow);
            return;
        }
    }
    // Loading the file adds a record to the manager's list, which has to wait while a list job is
    // pending or a backup is being packed. The choice is not remembered; the user picks the file
    // again.
    if (m_control->listJobPending() || m_control->state() == StatePacking) {
        message(tr("The list of local backups is still being read. Please try again in a moment."));
        return;
    }
    // The outcome comes back by signal: pickedLoaded adds the row and opens the backup,
    // pickRefused shows why it cannot be used.
    m_control->loadPicked(QFileInfo(file).absoluteFilePath());
}

void FrmBackupRestore::onPickedLoaded(const QString& path)
{
    const int index = m_control->indexOfPath(path);
    m_rows->appendRowForPath(path);
    m_rows->selectIndex(index);
    updateEmptyListState();
    // The index is looked up again when the timer fires. Records may have been added or removed by
    // then, while the path still names the same backup.
    QTimer::singleShot(10, this, [this, path] { openBackup(m_control->indexOfPath(path)); });
}

void FrmBackupRestore::openBackup(int index)
{
    if (dialogOpen())
        return;
    // Opened at once, or after the password is asked (passwordNeeded) and
    // checked; both end in onShowBackup.
    m_control->open(index);
}

void FrmBackupRestore::askBackupPassword(const QString& path, bool wrong)
{
    // The backup may have left the list between the request and this slot, and then there is
    // nothing to ask about. A wrong password brings the controller back here with wrong set, and
    // each try gets a new dialog, because the last one deletes itself on closing.
    if (m_control->indexOfPath(path) < 0)
        return;
    auto* dlg = new SetBackupPasswordDialog(dialogParent());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    if (wrong)
        dlg->showPasswordError(tr("Password incorrect, please try again."));
    m_boxes.dialog = dlg;
    connect(dlg, &QDialog::finished, this, [this, dlg, path](int result) {
        // The list may have changed meanwhile: the backup is found by its file.
        if (result == QDialog::Accepted && m_control->indexOfPath(path) >= 0)
            m_control->checkPassword(path, dlg->password(), true);
    });
    dlg->open();
}

void FrmBackupRestore::onShowBackup(int nIndex, QString strPassword)
{
    m_control->setState(StateUnpacking);
    BRBackupInfo* record = m_control->manager()->getBackupInfo(nIndex);
    if (!record)
        return;
    // onUnpackDone() drops the dialog after each unpacking, so normally a new one is made here.
    // One that is still around is used again, without connecting its signal a second time.
    if (!m_pProgressDlg) {
        m_pProgressDlg = new BrBackupProgressDialog(dialogParent());
        connect(m_pProgressDlg, &BrBackupProgressDialog::cancelBackup, this, &FrmBackupRestore::onCancelUnZip);
    }
    m_pProgressDlg->resetProgress();
    m_pProgressDlg->setModal(true);
    m_pProgressDlg->show();
    // Started only when the dialog is reset and on screen, so that the first progress value is not
    // wiped by resetProgress().
    m_control->unpack(nIndex, strPassword);
}

void FrmBackupRestore::onUnzipProgress(int progress)
{
    // The last step of the bar, which ends at 1000, is kept for setFinishedValue() in
    // onUnpackDone(): a progress of 420 is shown as it is, 1000 is shown as 999. The bar is
    // therefore never full while work is left.
    if (m_pProgressDlg)
        m_pProgressDlg->setProgressValue(std::min(progress, 999));
}

void FrmBackupRestore::onCancelUnZip()
{
    // The Cancel button, Esc and the close control all lead here, and may do so repeatedly. Only
    // the first request during an unpacking opens the question; m_boxes.cancel stays set until it
    // is answered or the unpacking ends.
    if (!m_control->isUnpacking() || m_boxes.cancel)
        return;
    m_control->pauseUnpacking();
    m_boxes.cancel = JxMessageBox::ask(
        dialogParent(), JxMessageBox::iconQuestion, productName(), tr("Are you sure to stop scanning the backup?"),
        JxMessageBox::Yes | JxMessageBox::Cancel, JxMessageBox::Cancel, JxMessageBox::Cancel, this, [this](int answer) {
            // Asked again, because the unpacking may have come to its end while the question was
            // open.
            if (answer == JxMessageBox::Yes && m_control->isUnpacking()) {
                m_control->stopUnpacking();
                QTimer::singleShot(1, this, [this] {
                    // Not the dialog of an opening asked for since.
                    if (m_pProgressDlg && m_control->unpackStopped() && !m_control->unpackPending())
                        m_pProgressDlg->closeDialog();
                });
            }
            // Runs after either answer, since the pause was made for the question alone. The stop
            // comes before it, so the work is not let go on before it has been told to end.
            m_control->resumeUnpacking();
            m_boxes.cancel = nullptr;
        });
}

void FrmBackupRestore::onUnpackDone(bool ok, const QString& error, const QString& viewFolder,
                                    const BRBackupInfo& opened)
{
    if (m_boxes.cancel) {
        // The question whether to stop has lost its point now that the unpacking is over, so it is
        // taken off the screen.
        m_boxes.cancel->close();
        m_boxes.cancel = nullptr;
    }
    if (m_pProgressDlg) {
        // Disconnected first, so that nothing the dialog does while closing can ask for a cancel.
        // Clearing the pointer makes the next opening build a new dialog.
        disconnect(m_pProgressDlg, nullptr, this, nullptr);
        m_pProgressDlg->setFinishedValue();
        m_pProgressDlg->closeDialog();
        m_pProgressDlg->deleteLater();
        m_pProgressDlg = nullptr;
    }
    if (!ok) {
        QString text = tr("Unzip failed!");
        if (!error.isEmpty())
            text += "\n" + error;
        message(text);
        return;
    }
    // A success without a folder has nothing to view and ends here without a message.
    if (viewFolder.isEmpty())
        return;
    if (opened.encrypted) {
        // The row is found by its file, since the table may have been sorted or changed during the
        // unpacking. It is filled again from the record delivered with this signal, and skipped if
        // the backup is no longer listed.
        const int row = m_rows->rowOfPath(opened.filePath);
        if (row >= 0) {
            QTableWidget* table = ui->tblLocalBackupList;
            const bool sorting = table->isSortingEnabled();
            // With sorting on, writing a cell could move the row at once, and the cells written
            // after it would land in another backup's row. The earlier setting is restored
            // afterwards.
            table->setSortingEnabled(false);   // the row stays where it is while its cells change
            m_rows->setRowDetails(row, opened);
            table->setSortingEnabled(sorting);
        }
    }
    emit backupView(viewFolder, opened.dataTypes);
}

// Called by the size column's delegate from the event loop after the click. A request made while a
// dialog is open is dropped, so two questions never stand side by side.
void FrmBackupRestore::deleteBackupRow(const QModelIndex& index)
{
    if (!index.isValid() || dialogOpen())
        return;
    QTableWidgetItem* item = ui->tblLocalBackupList->item(index.row(), index.column());
    if (!item)
        return;
    // Rows are found again by their file: the list may change while the
    // question is open.
    const QString path = BackupListTable::pathOf(item);
    if (path.isEmpty())
        return;
    // DlgDelete stores 0 here once the user no longer wants to be asked. Any value other than 1
    // deletes straight away.
    if (JxSettings::instance()->value(SettingKeys::DeleteDialogShowAgain) != 1) {
        removeRowOfPath(path);
        return;
    }
    auto* dlg = new DlgDelete(dialogParent());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setBackupDetails(m_rows->deleteDetails(path));
    m_boxes.dialog = dlg;
    connect(dlg, &QDialog::finished, this, [this, path](int result) {
        if (result == QDialog::Accepted)
            removeRowOfPath(path);
    });
    dlg->open();
}

void FrmBackupRestore::removeRowOfPath(const QString& path)
{
    const int row = m_rows->rowOfPath(path);
    if (row < 0)
        return;
    // A row whose record moved meanwhile is left alone.
    const int index = BackupListTable::indexOf(ui->tblLocalBackupList->item(row, 0));
    // Before the file is deleted, the index kept in the row must agree with the one the controller
    // has for this path. Rows of unreadable files have a negative index and no record to compare,
    // so they go on to the deletion.
    if (index >= 0 && m_control->indexOfPath(path) != index)
        return;
    QString error;
    const int removed = m_control->remove(path, &error);
    // -2 means the file could not be deleted: the row stays and the reason is shown. With other
    // results the row goes.
    if (removed == -2) {
        message(tr("The backup could not be deleted.") + "\n" + error);
        return;
    }
    ui->tblLocalBackupList->removeRow(row);
    // A result of 0 or more is the index of the removed record, and rows of later records must
    // follow: if record 4 of 0 to 5 goes, the row that pointed to 5 now points to 4. A negative
    // result means that no record left the list, so no index moves.
    if (removed >= 0)
        m_rows->shiftRowIndexes(removed);
    updateEmptyListState();
}

