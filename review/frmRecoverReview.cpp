#include "frmRecoverReview.h"
#include "ui_frmRecoverReview.h"

#include "CDevice.h"
#include "CiPhoneBackup.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DeviceBackup.h"
#include "DataTypeId.h"
#include "DlgGoBack.h"
#include "DlgStartRecover.h"
#include "DlgiTunesBacupPassword.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "ResourcePaths.h"
#include "NotesPasswordFlow.h"
#include "ReviewChecks.h"
#include "ReviewDeviceWatch.h"
#include "ReviewLoadingBar.h"
#include "AsyncTask.h"
#include "Clock.h"
#include "ThreadLoadData.h"
#include "UICommonUtils.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"
#include "DirectScanMode.h"
#include "HiDpiImage.h"
#include "ReviewItemViews.h"
#include "VqFileItemDelegate.h"

#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStyle>
#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

namespace {
const char kTag[] = "frmRecoverReview";
// The list of what the cache cleaner removes.
const char kCacheList[] = "cmd.cfg";
// How often a stopped loading thread is looked at until it has ended.
const int kStopPollMs = 100;
// Tree rows: the kinds of each group follow the group's row.
const int kGroupFirstKind[DG_Count] = {DT_CameraRoll, DT_Message, DT_Note};
const int kGroupEndKind[DG_Count] = {DT_AppAudio + 1, DT_WhatsAppAttachment + 1, DT_Count};
const int kTreeIdRole = Qt::UserRole;
// Tree-row flags: the overview row can be checked and selected, a kind row
// is enabled or not by its count, a group row is only a heading.
const Qt::ItemFlags kRootFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
const Qt::ItemFlags kKindFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;

// Kinds whose rows are whole conversations, not single messages: their
// counts say so wherever they are shown.
bool countsConversations(int kind)
{
    return kind == DT_Message || kind == DT_WhatsApp;
}

// Review screens alive; the last one to go shuts the device layer down.
int g_liveScreens = 0;

// A kind's count as the tree and the overview show it.
QString kindCountText(int kind, int count)
{
    if (!countsConversations(kind))
        return QString::number(count);
    return count == 1 ? frmRecoverReview::tr("1 conversation") : frmRecoverReview::tr("%1 conversations").arg(count);
}
} // namespace

frmRecoverReview::frmRecoverReview(QWidget* parent)
    : QFrame(parent)
{
    ++g_liveScreens;
    setObjectName(QStringLiteral("frmRecoverReview"));
    ui = new Ui::frmRecoverReview;
    ui->setupUi(this);
    ui->lblScanStopped->hide();
    m_pBar = new ReviewLoadingBar(ui, this);
    connect(m_pBar, &ReviewLoadingBar::ticked, this, &frmRecoverReview::onLoadingTick);
    m_pNotes = new NotesPasswordFlow(this, m_pBar);
    connect(ui->btnBack, &QToolButton::clicked, this, &frmRecoverReview::onBackHome);
    // The title area is as tall as the page it shows: the loading page's
    // animation leaves no blank band above the tree once the title stands
    // there alone.
    auto fitTopPage = [this] {
        for (int i = 0; i < ui->stackedTop->count(); ++i) {
            QWidget* page = ui->stackedTop->widget(i);
            page->setSizePolicy(QSizePolicy::Preferred, page == ui->stackedTop->currentWidget()
                                                            ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        }
        ui->stackedTop->updateGeometry();
    };
    connect(ui->stackedTop, &QStackedWidget::currentChanged, this, fitTopPage);
    fitTopPage();
    m_pDirectScan = new DirectScanMode(this, ui);
    m_pDevices = new ReviewDeviceWatch(this);
    connect(ui->treeList, &QTreeWidget::itemSelectionChanged, this, &frmRecoverReview::onLeftChanged);
    // Check box (and the spanning texts of the overview and group rows),
    // the kind's picture, the kind's name with its count.
    ui->treeList->setColumnCount(3);
    // The overview row stays open: the kinds are always in view.
    ui->treeList->setRootIsDecorated(false);
    ui->treeList->setIndentation(0);
    ui->treeList->header()->setStretchLastSection(true);
    ui->treeList->setColumnWidth(0, style()->pixelMetric(QStyle::PM_IndicatorWidth) + 12);
    ui->treeList->setColumnWidth(1, 4);

    ui->tableDeviceInfo->setColumnCount(3);
    ui->tableDeviceInfo->setRowCount(DT_Count);
    ui->tableDeviceInfo->verticalHeader()->hide();
    ui->tableDeviceInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableDeviceInfo->setSelectionMode(QAbstractItemView::NoSelection);
    ui->tableDeviceInfo->setHorizontalHeaderLabels(
        {tr("       Category"), tr("Backup Files"), tr("Deleted Files")});
    ui->tableDeviceInfo->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The three columns keep their widths; the table is wide enough for
    // them and tall enough for most of the twenty kinds.
    const int widths[3] = {180, 130, 130};
    int tableWidth = 0;
    for (int column = 0; column < 3; ++column) {
        ui->tableDeviceInfo->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        ui->tableDeviceInfo->setColumnWidth(column, widths[column]);
        tableWidth += widths[column];
    }
    ui->tableDeviceInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->tableDeviceInfo->setMinimumSize(
        tableWidth + ui->tableDeviceInfo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * ui->tableDeviceInfo->frameWidth() + 2,
        ui->tableDeviceInfo->horizontalHeader()->sizeHint().height() + 12 * ui->tableDeviceInfo->verticalHeader()->defaultSectionSize());
    ui->tableDeviceInfo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Long kind names are not cut short.
    updateOverviewTable();
    int nameWidth = 0;
    for (int kind = 0; kind < DT_Count; ++kind)
        nameWidth = qMax(nameWidth, ui->tableDeviceInfo->fontMetrics().horizontalAdvance(
                                        ui->tableDeviceInfo->item(kind, 0)->text()) + 16);
    if (nameWidth > widths[0]) {
        ui->tableDeviceInfo->setColumnWidth(0, nameWidth);
        ui->tableDeviceInfo->setMinimumWidth(ui->tableDeviceInfo->minimumWidth() + nameWidth - widths[0]);
    }
    setupItemViews();
    // The grid's padding as the item views set it up, until the skin's.
    m_skin.itemPadding = QStringLiteral("12,5");
}

int frmRecoverReview::defaultItemWidth() const
{
    return m_pItemViews->fileDelegate()->itemWidth();
}

void frmRecoverReview::setDefaultItemWidth(int width)
{
    VqFileItemDelegate* cells = m_pItemViews->fileDelegate();
    cells->setItemSize(width, cells->itemHeight());
    ui->lstData->doItemsLayout();
}

int frmRecoverReview::defaultItemHeight() const
{
    return m_pItemViews->fileDelegate()->itemHeight();
}

void frmRecoverReview::setDefaultItemHeight(int height)
{
    VqFileItemDelegate* cells = m_pItemViews->fileDelegate();
    cells->setItemSize(cells->itemWidth(), height);
    ui->lstData->doItemsLayout();
}

void frmRecoverReview::setDefaultItemPadding(const QString& padding)
{
    m_skin.itemPadding = padding;
    m_pItemViews->fileDelegate()->setItemPadding(padding);
    ui->lstData->viewport()->update();
}

int frmRecoverReview::viewportCorrect() const
{
    return m_pItemViews->fileDelegate()->viewportCorrect();
}

void frmRecoverReview::setViewportCorrect(int value)
{
    m_pItemViews->fileDelegate()->setViewportCorrect(value);
}

void frmRecoverReview::setGifScan(const QString& path)
{
    float ratio = 1;
    m_skin.gifScan = resolveHiDpiImagePath(path, &ratio);
    m_skin.gifScanRatio = ratio;
}

void frmRecoverReview::setProgressPasswordGif(const QString& path)
{
    float ratio = 1;
    m_skin.progressPasswordGif = resolveHiDpiImagePath(path, &ratio);
    m_skin.progressPasswordGifRatio = ratio;
}

frmRecoverReview::~frmRecoverReview()
{
    if (m_pending.reader) {
        // The password dialog goes first: it still names the reader.
        disconnect(m_dialogs.passwordAnswer);
        delete m_dialogs.backupPassword;
        m_dialogs.backupPassword = nullptr;
        if (m_pending.owned)
            delete m_pending.reader;
        m_pending.reader = nullptr;
    }
    if (m_scan.loading) {
        disconnect(m_scan.loading, nullptr, this, nullptr);
        m_pBar->setThread(nullptr);
        m_scan.loading->stop();
        closeNotePasswordDialog();
        releaseLoadingThread();
    }
    m_pNotes->endTrial();
    detailViewsReset();
    waitForItemViews();
    m_scan.results = nullptr;
    m_scan.store.reset();
    handOverToCacheCleaner();
    // The review is the last screen to go: the device layer's shutdown
    // (ending a backup or restore program still running, stopping the device
    // watch) runs here, at the very end of the program's screens. Only the
    // last review screen does it: a device layer other screens still hold
    // stays.
    if (--g_liveScreens == 0)
        CDevice::releaseInstance();
    delete ui;
}

void frmRecoverReview::releaseLoadingThread()
{
    ThreadLoadData* thread = m_scan.loading;
    m_scan.loading = nullptr;
    m_scan.reader = nullptr;
    // Never waited for: the stopped work owns its reader and shares the
    // result store, the only things it still writes into, so it ends alone
    // (counted as running work until then, which the end of the program
    // gives a bounded time).
    delete thread;
}

bool frmRecoverReview::handOverToCacheCleaner() const
{
    if (m_strWorkFolder.isEmpty() || !QFileInfo::exists(m_strWorkFolder))
        return false;
    // The cleaner deletes what the list names, so the list must lie where
    // only this user can write.
    const QString tmpFolder = PreferenceData::instance()->tmpFolder();
    const QFileInfo dir(tmpFolder);
    if (tmpFolder.isEmpty() || !dir.isDir() || dir.isSymLink() || dir.ownerId() != uint(::getuid())
        || (dir.permissions() & (QFile::WriteGroup | QFile::WriteOther))) {
        Log(kTag, 2, "Cleaning list not written: the temporary folder is not private");
        return false;
    }
    const QString listPath = QDir(tmpFolder).filePath(QLatin1String(kCacheList));
    QFile file(listPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = QDir::toNativeSeparators(m_strWorkFolder).toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    if (!written)
        return false;
    return ProgramLauncher::startDetached(resourcepaths::helperProgramPath(QLatin1String(resourcepaths::kCacheCleanerProgram)),
                                          {QDir::toNativeSeparators(listPath)});
}

void frmRecoverReview::setDeviceSource(const QString& path)
{
    m_source = DeviceSource;
    m_strPath = path;
    m_bRestoreMode = false;
    m_sourceRef.types.clear();
    m_viewTypes.clear();
    updateRestoreModeButtons();
}

void frmRecoverReview::setBackupPathSource(const QString& path, bool restoreMode, QSet<int> types)
{
    m_source = BackupPathSource;
    m_strPath = path;
    m_bRestoreMode = restoreMode;
    m_sourceRef.types = types;
    m_viewTypes = types;
    updateRestoreModeButtons();
}

void frmRecoverReview::setBackupIndexSource(int index)
{
    m_source = BackupIndexSource;
    m_sourceRef.index = index;
    m_bRestoreMode = false;
    m_sourceRef.types.clear();
    m_viewTypes.clear();
    updateRestoreModeButtons();
}

void frmRecoverReview::setCloudSource(DeviceBackup* backup, bool fromTable)
{
    m_source = CloudSource;
    m_sourceRef.cloud = backup;
    m_sourceRef.cloudFromTable = fromTable;
    m_bRestoreMode = false;
    m_sourceRef.types.clear();
    m_viewTypes.clear();
    updateRestoreModeButtons();
}

void frmRecoverReview::setParentWindow(QWidget* window)
{
    m_pParentWindow = window;
    m_pBar->setParentWindow(window);
    m_pDirectScan->setParentWindow(window);
}

bool frmRecoverReview::isLoading() const
{
    return m_scan.loading && !m_scan.loading->isFinished();
}

void frmRecoverReview::information(const QString& text)
{
    // One message at a time, in the order they came, none waited for.
    if (m_dialogs.message) {
        m_dialogs.pendingMessages << text;
        return;
    }
    QWidget* parent = m_pParentWindow ? m_pParentWindow : window();
    m_dialogs.message = JxMessageBox::ask(parent, JxMessageBox::iconInformation,
                                          JxProductInfo::instance()->productName(), text, JxMessageBox::Ok,
                                          JxMessageBox::Ok, JxMessageBox::Cancel, this, [this](int) {
                                              m_dialogs.message = nullptr;
                                              if (!m_dialogs.pendingMessages.isEmpty())
                                                  information(m_dialogs.pendingMessages.takeFirst());
                                          });
}

void frmRecoverReview::askBackupPassword(CiTunesBackup* backup, std::function<void(bool, const QString&)> answered)
{
    // One dialog for every review: it keeps the screen as its parent.
    if (!m_dialogs.backupPassword)
        m_dialogs.backupPassword = new DlgiTunesBacupPassword(this);
    DlgiTunesBacupPassword* dlg = m_dialogs.backupPassword;
    // Only this run's end answers this run's caller.
    disconnect(m_dialogs.passwordAnswer);
    m_dialogs.passwordAnswer = connect(dlg, &QDialog::finished, this, [this, dlg, answered = std::move(answered)] {
        disconnect(m_dialogs.passwordAnswer);
        if (answered)
            answered(dlg->isAccepted(), dlg->isAccepted() ? dlg->password() : QString());
    });
    dlg->run(backup);
    dlg->adjustSize();
    dlg->open();
}

CiTunesBackup* frmRecoverReview::openBackupFolder(const QString& path)
{
    auto* backup = new CiTunesBackup(CiTunesBackupManager::getInstance());
    if (path.isEmpty() || !backup->parseFromPath(path)) {
        Log(kTag, 1, "Not a readable backup folder: %s", qUtf8Printable(backup->statusText()));
        const QString reason = backup->refusalText();
        delete backup;
        // A backup the program made or downloaded is not a folder the user chose.
        QString text = m_bRestoreMode || m_source == CloudSource
            ? tr("The selected backup is invalid, please choose another one.")
            : tr("The selected folder is invalid, please choose another one.");
        if (!reason.isEmpty())
            text += QStringLiteral("\n\n") + reason;
        information(text);
        return nullptr;
    }
    return backup;
}

QString frmRecoverReview::ensureWorkingFolder()
{
    if (m_strWorkFolder.isEmpty()) {
        QString name;
        for (int i = 0; i < 4; ++i)
            name += QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(256), 2, 16, QLatin1Char(' '));
        m_strWorkFolder = PreferenceData::instance()->tmpFolder() + QStringLiteral("/tmp/") + name;
    }
    QDir().mkpath(m_strWorkFolder);
    QFile::setPermissions(m_strWorkFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return m_strWorkFolder;
}

void frmRecoverReview::fillBackupProperties(CiTunesBackup* backup)
{
    m_scan.results->setBackupProperty(backup->deviceName(), VqBackup::PropName);
    m_scan.results->setBackupProperty(backup->iOSVersion(), VqBackup::PropIosVersion);
    m_scan.results->setBackupProperty(backup->serialNumber(), VqBackup::PropSerialNumber);
    m_scan.results->setBackupProperty(backup->deviceType(), VqBackup::PropProductType);
    m_scan.results->setBackupProperty(backup->udid(), VqBackup::PropUdid);
    const QString typeName = backup->deviceTypeName();
    if (!typeName.isEmpty())
        m_scan.results->setBackupPropertyDisplay(typeName, VqBackup::PropProductType);
}

bool frmRecoverReview::startReview()
{
    // The password of a backup is being asked: that review starts (or not) first.
    if (m_pending.reader)
        return false;
    if (m_scan.loading || m_bLeaving) {
        information(tr("The previous scan is still stopping. Please try again in a moment."));
        return false;
    }

    // The skin's pictures arrive with the style, before the page is first shown.
    ensurePolished();
    // The source is opened first: nothing of the screen changes before it
    // is known to be readable, so a refusal leaves nothing to undo.
    CiTunesBackup* reader = nullptr;
    CiPhoneBackup* device = nullptr;
    bool owned = false;
    switch (m_source) {
    case DeviceSource:
        if (m_strPath.isEmpty()) {
            device = openScanningModeDevice();
            if (!device)
                return false;
            break;
        }
        reader = openBackupFolder(m_strPath);
        owned = true;
        break;
    case BackupPathSource:
        reader = openBackupFolder(m_strPath);
        owned = true;
        break;
    case BackupIndexSource: {
        // The list's entry may be deleted by a new search of the list (the
        // start screen searches again when its page shows) while a stopped
        // thread still ends; the thread reads through a reader of its own.
        CiTunesBackup* listed =
            m_sourceRef.index < 0 ? nullptr : CiTunesBackupManager::getInstance()->backupByIndex(uint(m_sourceRef.index));
        if (!listed) {
            information(tr("The selected backup is invalid, please choose another one."));
            return false;
        }
        reader = openBackupFolder(listed->backupPath());
        owned = true;
        break;
    }
    case CloudSource:
        // The download was unpacked into an iTunes-format backup folder.
        if (!m_sourceRef.cloud) {
            information(tr("The selected backup is invalid, please choose another one."));
            return false;
        }
        reader = openBackupFolder(m_sourceRef.cloud->getBackupPath());
        owned = true;
        break;
    case NoSource:
        return false;
    }
    if (!reader && !device)
        return false;

    if (reader && reader->isEncrypted()) {
        // The review starts (or not) once the password was answered.
        m_pending.reader = reader;
        m_pending.owned = owned;
        askBackupPassword(reader, [this](bool accepted, const QString& password) {
            CiTunesBackup* asked = m_pending.reader;
            const bool askedOwned = m_pending.owned;
            m_pending.reader = nullptr;
            if (!accepted) {
                // The user gave up on the password: their own choice, nothing to say.
                if (askedOwned)
                    delete asked;
                emit sgStartAnswered(false);
                return;
            }
            beginReview(asked, nullptr, askedOwned, password);
            emit sgStartAnswered(true);
        });
        return false;
    }
    beginReview(reader, device, owned, QString());
    return true;
}

void frmRecoverReview::beginReview(CiTunesBackup* reader, CiPhoneBackup* device, bool owned, const QString& password)
{
    const QString work = ensureWorkingFolder();
    if (reader)
        reader->setTmpPathForRecovery(work);

    m_scan.store = std::make_shared<VqBackup>();
    m_scan.results = m_scan.store.get();
    m_scan.results->setRestore(m_bRestoreMode);
    if (reader)
        fillBackupProperties(reader);
    else
        device->collectInfos(m_scan.results);
    m_scan.reader = reader;
    chatViewsFollowScan(reader ? reader->backupPath() : QString());
    m_scan.loading = new ThreadLoadData(this);
    // The thread counts in cloud kind codes; the backup page hands over data kinds.
    QSet<int> requested;
    if (m_bRestoreMode)
        for (int kind : qAsConst(m_sourceRef.types))
            if (cloudTypeOfDataType(kind) >= 0)
                requested.insert(cloudTypeOfDataType(kind));
    m_scan.loading->setTypes(m_bRestoreMode, requested);
    if (device) {
        m_scan.loading->setDevice(device);
    } else {
        // Decrypted copies stay inside the working folder, which Back cleans.
        m_scan.loading->setPasswords(password, QDir(work).filePath(QStringLiteral("decrypt")));
        m_scan.loading->setiTunesBackup(reader, owned);
        if (m_source == CloudSource)
            m_scan.loading->setiCloudBackup(m_sourceRef.cloud, m_sourceRef.cloudFromTable);
    }
    m_scan.loading->setResultStore(m_scan.store);
    connect(m_scan.loading, &ThreadLoadData::finished, this, &frmRecoverReview::onThreadLoadDataFinished);
    connect(m_scan.loading, &ThreadLoadData::deviceInfoUpdate, this, &frmRecoverReview::onDeviceInfoUpdate);
    connect(m_scan.loading, &ThreadLoadData::needNotePassword, this, &frmRecoverReview::onNeedNotePassword);
    m_pBar->setThread(m_scan.loading);
    startItemViews();

    ui->stackedTop->setCurrentWidget(ui->pageTopLoading);
    ui->stackedData->setCurrentWidget(ui->pageDeviceInfo);
    showScanStopped(false);
    m_pDirectScan->reviewStarted(device != nullptr);
    updateRestoreModeButtons();
    buildCategoryTree();
    updateOverviewTable();
    updateDeviceHeader();
    m_bActive = true;
    // Answers of questions asked in an earlier review no longer count.
    ++m_leave.review;
    m_leave.closeAgreed = false;
    // A restore review watches the device list for a second device.
    m_pDevices->watch(m_source == DeviceSource || m_bRestoreMode, m_bRestoreMode);
    qreal scale = 1;
    const QString animation = scanAnimationFile(&scale);
    m_pBar->begin(ReviewLoadingBar::scanningText(m_source == DeviceSource, m_source == CloudSource), animation, scale);
    m_scan.loading->start();
    Log(kTag, 1, "Review started");
}

void frmRecoverReview::onLoadingTick()
{
    if (!m_bActive)
        return;
    updateCategoryTree(true);
    updateOverviewTable();
    updateStatusLine();
}

void frmRecoverReview::onThreadLoadDataFinished()
{
    // A finished() queued before the review was left or restarted belongs
    // to no review any more.
    if (!m_bActive || !m_scan.loading || sender() != m_scan.loading)
        return;
    m_pBar->end();
    // The reader's own steps need not add up to the range: a scan that ran
    // to its end shows a full bar, a stopped one where it stopped.
    QProgressBar* bar = ui->pgsTopLoadingProgress;
    if (bar->maximum() == 0)
        bar->setRange(0, 100);
    bar->setValue(m_scan.loading->isStopped() ? qBound(0, int(m_scan.loading->progress()), bar->maximum()) : bar->maximum());
    // The kinds loaded are the kinds shown (all when no set was given).
    m_viewTypes = CiTunesBackup::dataTypesOfCloud(m_scan.loading->loadedTypes());
    updateCategoryTree(false);
    updateOverviewTable();
    updateDeviceHeader();
    ui->stackedTop->setCurrentWidget(ui->pageTopRecover);
    showTitleArea();
    showScanStopped(m_scan.loading->isStopped());
    m_pDirectScan->loadingEnded();
    Log(kTag, 1, "Review loaded");
    // A kind the source cannot have keeps nothing of what was read.
    for (int kind = 0; kind < DT_Count; ++kind) {
        QTreeWidgetItem* row = categoryItem(kind);
        if (row && row->isHidden())
            if (VqData* data = m_scan.results->getVqData(kind))
                data->clear();
    }
    itemViewsLoadingEnded();
    const bool stopped = m_scan.loading->isStopped();
    // The review may be left while a message is open.
    if (!reportEndOfLoading() && !stopped && m_bActive)
        suggestOtherWays();
}

bool frmRecoverReview::reportEndOfLoading()
{
    if (reportDirectScanEnd())
        return true;
    if (m_scan.loading->decryptionFailed() && m_scan.reader && !m_scan.reader->diskFullFolder().isEmpty()) {
        information(tr("The disk of \"%1\" is full, so the backup could not be decrypted. Free some space there "
                       "and scan again.")
                        .arg(QDir::toNativeSeparators(m_scan.reader->diskFullFolder())));
        return true;
    }
    if (m_scan.loading->decryptionFailed()) {
        const bool wrong = m_scan.reader && m_scan.reader->lastPasswordResult() == CiTunesBackup::PasswordResult::WrongPassword;
        information(wrong ? tr("The password is incorrect, so the backup could not be decrypted.")
                          : tr("The iTunes backup file is damaged and cannot be decrypted."));
        return true;
    }
    const QString lowSpace = m_scan.loading->lowSpacePath();
    bool told = !lowSpace.isEmpty();
    if (told) {
        information(tr("\"%1\" has not enough space, which will cause scanning uncompleted. Please clean up \"%1\" first.")
                        .arg(QDir::toNativeSeparators(lowSpace)));
        // The review may have been left while the message was open.
        if (!m_scan.loading)
            return true;
    }
    if (m_scan.loading->isStopped() || !m_scan.reader)
        return told;
    const QString fullFolder = m_scan.reader->diskFullFolder();
    if (!fullFolder.isEmpty()) {
        // Not damage in the backup: the scan had no room to work.
        const QMap<int, QStringList> lost = m_scan.reader->lostToFullDisk();
        QStringList lines;
        for (auto it = lost.cbegin(); it != lost.cend(); ++it)
            lines << QStringLiteral("%1: %2").arg(VqBackup::dataTypeName(it.key()), it.value().join(QStringLiteral(", ")));
        if (lines.isEmpty())
            lines << tr("the backup's list of files");
        information(tr("The disk of \"%1\" is full, so the scan could not read everything. Free some space there and "
                       "scan again. Missing:\n\n%2")
                        .arg(QDir::toNativeSeparators(fullFolder), lines.join(QLatin1Char('\n'))));
        told = true;
        if (!m_scan.loading || !m_scan.reader)
            return true;
    }
    // Damage and files the folder lacks (a partial copy) are told apart, in
    // one message.
    const QMap<int, QStringList> damaged = m_scan.reader->damagedSources();
    const QMap<int, QStringList> missing = m_scan.reader->missingSources();
    if (damaged.isEmpty() && missing.isEmpty())
        return told;
    QStringList parts;
    if (!damaged.isEmpty()) {
        QStringList lines;
        for (auto it = damaged.cbegin(); it != damaged.cend(); ++it)
            lines << QStringLiteral("%1: %2").arg(VqBackup::dataTypeName(it.key()), it.value().join(QStringLiteral(", ")));
        parts << tr("Some data could not be read completely because parts of the backup are damaged. "
                    "What could still be read is shown.\n\n%1")
                     .arg(lines.join(QLatin1Char('\n')));
    }
    if (!missing.isEmpty()) {
        QStringList lines;
        for (auto it = missing.cbegin(); it != missing.cend(); ++it)
            lines << tr("%1: %n file(s) missing", nullptr, it.value().size()).arg(VqBackup::dataTypeName(it.key()));
        const QStringList absent = m_scan.reader->absentPlists();
        const QString head = absent.isEmpty()
            ? tr("Some files that the backup's file list names are not in the backup folder, so these kinds may "
                 "lack data:")
            : tr("The backup folder is an incomplete copy (%1 missing): files that its file list names are not in "
                 "the folder, so these kinds may lack data:")
                  .arg(absent.join(QStringLiteral(", ")));
        parts << head + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    }
    information(parts.join(QStringLiteral("\n\n")));
    return true;
}

// The source's own picture beside what the review shows.
void frmRecoverReview::showTitleArea()
{
    const bool device = !m_bRestoreMode && m_source == DeviceSource;
    const bool cloud = !m_bRestoreMode && m_source == CloudSource;
    ui->lblTopRestore->setVisible(m_bRestoreMode);
    ui->lblTopRecoverFromiPhone->setVisible(device);
    ui->lblTopRecoverFromiCloud->setVisible(cloud);
    ui->lblTopRecoverFromiTunes->setVisible(!m_bRestoreMode && !device && !cloud);
    ui->lblLocation->setText(m_bRestoreMode ? tr("Restore iOS data") : modeTitle());
}

void frmRecoverReview::showScanStopped(bool stopped)
{
    m_scan.stopped = stopped;
    // Otherwise the kinds the scan never reached read as empty.
    ui->lblScanStopped->setText(stopped ? tr("The scan was stopped before it ended: the counts show only what it "
                                             "found until then.")
                                        : QString());
    ui->lblScanStopped->setVisible(stopped);
}

void frmRecoverReview::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    Log("I18N:Review", 1, " Before ui update");
    ui->retranslateUi(this);
    Log("I18N:Review", 1, " After ui update");
    retranslateTexts();
}

void frmRecoverReview::retranslateTexts()
{
    if (m_bActive) {
        Log("I18N:Review", 1, " Before title update");
        ui->lblTopLoadingProgressText->setText(
            ReviewLoadingBar::scanningText(m_source == DeviceSource, m_source == CloudSource));
        ui->lblLocation->setText(m_bRestoreMode ? tr("Restore iOS data") : modeTitle());
        showScanStopped(m_scan.stopped);
        Log("I18N:Review", 1, " After title update");
        Log("I18N:Review", 1, " Before tree update");
        updateCategoryTree(true);
        Log("I18N:Review", 1, " After tree update");
        if (ui->lblSearchResult->isVisible() && m_pCurrentData) {
            Log("I18N:Review", 1, " Before filter update");
            ui->lblSearchResult->setText(tr("Files filtered: %1 item(s)").arg(m_pCurrentData->count(1)));
            Log("I18N:Review", 1, " After filter update");
        }
        updateTopCounters();
        updateOverviewTable();
        fillShowByCombo();
        updateDeviceHeader();
        updateStatusLine();
    }
    ui->tableDeviceInfo->setHorizontalHeaderLabels(
        {tr("       Category"), tr("Backup Files"), tr("Deleted Files")});
    ui->tableDeviceInfo->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->editSearch->setPlaceholderText(tr("Search"));
}

QString frmRecoverReview::modeTitle() const
{
    if (m_bRestoreMode)
        return tr("Restored Data");
    if (m_source == DeviceSource)
        return tr("Recover from iOS Device");
    if (m_source == CloudSource)
        return tr("Recover from iCloud Backup File");
    return tr("Recover from iTunes Backup File");
}

QTreeWidgetItem* frmRecoverReview::categoryItem(int id) const
{
    QTreeWidgetItem* root = ui->treeList->topLevelItem(0);
    if (!root || id == DT_Overview)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->data(0, kTreeIdRole).toInt() == id)
            return root->child(i);
    return nullptr;
}

void frmRecoverReview::buildCategoryTree()
{
    m_pChecks->setSyncing(true);
    ui->treeList->clear();
    auto* root = new QTreeWidgetItem(ui->treeList);
    root->setData(0, kTreeIdRole, int(DT_Overview));
    root->setFlags(kRootFlags);
    root->setCheckState(0, Qt::Checked);
    root->setFirstColumnSpanned(true);
    root->setFont(0, headingFont());
    for (int group = 0; group < DG_Count; ++group) {
        auto* heading = new QTreeWidgetItem(root);
        heading->setData(0, kTreeIdRole, int(DT_Group));
        heading->setFlags(Qt::NoItemFlags);
        heading->setFirstColumnSpanned(true);
        heading->setFont(0, headingFont());
        for (int kind = kGroupFirstKind[group]; kind < kGroupEndKind[group]; ++kind) {
            auto* row = new QTreeWidgetItem(root);
            row->setData(0, kTreeIdRole, kind);
            row->setFlags(kKindFlags);
            row->setCheckState(0, Qt::Unchecked);
            row->setIcon(1, treeIcon(QString::number(kind)));
            // iCloud backups keep no photo stream.
            row->setHidden(m_source == CloudSource && kind == DT_PhotoStream);
        }
    }
    ui->treeList->expandAll();
    ui->treeList->setCurrentItem(root);
    m_pChecks->setSyncing(false);
    updateCategoryTree(false);
}

void frmRecoverReview::updateCategoryTree(bool keepChecks)
{
    QTreeWidgetItem* root = ui->treeList->topLevelItem(0);
    if (!root || !m_scan.results)
        return;
    m_pChecks->setSyncing(true);
    QString name = m_scan.results->backupPropertyOriginal(VqBackup::PropName);
    if (name.isEmpty())
        name = m_scan.results->backupPropertyOriginal(VqBackup::PropProductType);
    if (name.isEmpty())
        name = m_scan.results->backupProperty(VqBackup::PropName);
    root->setText(0, name);
    root->setToolTip(0, name);
    root->setIcon(0, treeIcon(deviceKindName(m_scan.results->backupProperty(VqBackup::PropProductType))));
    int group = 0;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* row = root->child(i);
        const int id = row->data(0, kTreeIdRole).toInt();
        if (id == DT_Group) {
            row->setText(0, VqBackup::dataGroupName(group++));
            continue;
        }
        if (!m_viewTypes.isEmpty() && !m_viewTypes.contains(id)) {
            // A kind this review does not show: nothing of it stays marked
            // for a restore to the device.
            VqData* data = m_scan.results->getVqData(id);
            if (data && data->recoverCount() > 0)
                for (VqAbstractItem* item : data->recoverItems())
                    if (dynamic_cast<VqNoteItem*>(item)) {
                        data->setChecked(item, false);
                        data->setRecover(item, false);
                    }
            const QString text = QStringLiteral("%1 (0)").arg(VqBackup::dataTypeName(id));
            row->setText(2, text);
            row->setToolTip(2, text);
            row->setDisabled(true);
            row->setCheckState(0, Qt::Unchecked);
            continue;
        }
        // The same count as the overview's: files (also those inside app
        // folders), or conversations.
        const QString text = QStringLiteral("%1 (%2)").arg(VqBackup::dataTypeName(id),
                                                           kindCountText(id, m_scan.results->listCount(id, false)));
        row->setText(2, text);
        row->setToolTip(2, text);
        const bool has = m_scan.results->listCount(id, false) != 0;
        const bool wasEnabled = !row->isDisabled();
        row->setDisabled(!has);
        // A kind that just got rows starts checked; the user's choice stays.
        if (!has)
            row->setCheckState(0, Qt::Unchecked);
        else if (!keepChecks || !wasEnabled)
            row->setCheckState(0, Qt::Checked);
    }
    m_pChecks->setSyncing(false);
    // Counts are never cut: the tree widens to its longest kind text.
    int widest = 0;
    const QFontMetrics fm(ui->treeList->font());
    for (int i = 0; i < root->childCount(); ++i)
        if (!root->child(i)->isHidden())
            widest = qMax(widest, fm.horizontalAdvance(root->child(i)->text(2)));
    const int scrollBar = ui->treeList->verticalScrollBar()->isVisible()
        ? ui->treeList->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    const int needed = ui->treeList->columnWidth(0) + ui->treeList->columnWidth(1) + widest + 8
        + 2 * ui->treeList->frameWidth() + scrollBar;
    if (needed > ui->treeList->minimumWidth())
        ui->treeList->setMinimumWidth(needed);
}

void frmRecoverReview::updateOverviewTable()
{
    QTableWidget* table = ui->tableDeviceInfo;
    for (int kind = 0; kind < DT_Count; ++kind) {
        VqData* data = m_scan.results ? m_scan.results->getVqData(kind) : nullptr;
        // Files are counted one by one, also those inside app folders, as
        // the tree counts them and as the deleted ones are counted.
        const QStringList cells = {QStringLiteral("       ") + VqBackup::dataTypeName(kind),
                                   kindCountText(kind, data ? data->allCount(1) : 0),
                                   kindCountText(kind, data ? data->allDeletedCount() : 0)};
        for (int column = 0; column < 3; ++column) {
            QTableWidgetItem* item = table->item(kind, column);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(column == 0 ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                   : (Qt::AlignHCenter | Qt::AlignVCenter));
                table->setItem(kind, column, item);
            }
            if (item->text() != cells[column])
                item->setText(cells[column]);
        }
        // iCloud backups keep no photo stream and no WhatsApp data.
        table->setRowHidden(kind, m_source == CloudSource
                                      && (kind == DT_PhotoStream || kind == DT_WhatsApp || kind == DT_WhatsAppAttachment));
    }
    // A count that says "conversations" may need more than the column's
    // width: the column and the table grow, counts are never cut.
    const QFontMetrics fm(table->font());
    for (int column = 1; column < 3; ++column) {
        int widest = 0;
        for (int kind = 0; kind < DT_Count; ++kind)
            widest = qMax(widest, fm.horizontalAdvance(table->item(kind, column)->text()) + 16);
        const int grow = widest - table->columnWidth(column);
        if (grow > 0) {
            table->setColumnWidth(column, widest);
            table->setMinimumWidth(table->minimumWidth() + grow);
        }
    }
}

void frmRecoverReview::updateDeviceHeader()
{
    updateDevicePicture();
    if (!m_scan.results)
        return;
    const QString name = m_scan.results->backupPropertyOriginal(VqBackup::PropName);
    QString type = m_scan.results->backupProperty(VqBackup::PropProductType);
    // A device that reported no model name (a model newer than the device
    // layer's own list) is named from the product type, as backups are.
    if (type == m_scan.results->backupPropertyOriginal(VqBackup::PropProductType))
        type = CiTunesBackupManager::translateDeviceType(type, true);
    ui->lblDeviceInfoName->setText(name);
    ui->lblDeviceInfoName->setToolTip(UICommonUtils::deviceInfoText(
        name, type, m_scan.results->backupPropertyOriginal(VqBackup::PropIosVersion),
        m_scan.results->backupPropertyOriginal(VqBackup::PropSerialNumber)));
    // Its own label beside the name; the layout's gap keeps the two apart,
    // and a leading blank would show when the type wraps under the name.
    ui->lblDeviceInfoType->setText(type.isEmpty() ? QString() : QStringLiteral("(") + type + QStringLiteral(")"));
    ui->lblDeviceInfoType->setVisible(!type.isEmpty());
}

void frmRecoverReview::onLeftChanged()
{
    if (m_pChecks->isSyncing())
        return;
    const QList<QTreeWidgetItem*> selected = ui->treeList->selectedItems();
    if (selected.size() == 1 && selected.first() != m_pCurrentRow)
        showSelectedCategory(selected.first());
}

void frmRecoverReview::onBackHome()
{
    if (!m_bActive || m_bLeaving)
        return;
    DlgGoBack::askGoBack(dialogParent(), m_bRestoreMode, this, [this](bool goBack) {
        // The review may have ended (its device left) while it was asked.
        if (goBack && m_bActive && !m_bLeaving)
            leaveReview(true);
    });
}

void frmRecoverReview::askToLeave(const QString& text, int defaultAnswer, std::function<void()> onYes)
{
    m_leave.asking = true;
    const quint64 review = m_leave.review;
    QWidget* parent = m_pParentWindow ? m_pParentWindow : window();
    JxMessageBox::ask(parent, JxMessageBox::iconQuestion, JxProductInfo::instance()->productName(), text,
                      JxMessageBox::Yes | JxMessageBox::No, defaultAnswer, JxMessageBox::No, this,
                      [this, review, onYes = std::move(onYes)](int answer) {
                          m_leave.asking = false;
                          if (answer != JxMessageBox::Yes || review != m_leave.review)
                              return;
                          onYes();
                      });
}

bool frmRecoverReview::confirmGoHome()
{
    if (m_leave.asking || m_leave.exitingScanningMode)
        return false;
    if (!m_bActive)
        return true;
    const QString text = isLoading()
        ? tr("Would you like to go to the main interface? The scanning will stop and scanning results will not be saved.")
        : tr("Would you like to go to the main interface? The current scanning results will not be saved.");
    // Going home throws the scan away: Enter, like Escape, keeps it.
    askToLeave(text, JxMessageBox::No, [this] {
        // The review ended while it was asked (its device left): it goes
        // home by itself, not a second time.
        if (!m_bActive || m_bLeaving)
            return;
        // The main window goes home on the signal; the thread is let go meanwhile.
        leaveReview(false);
        emit sgReadyToGoHome();
    });
    return false;
}

bool frmRecoverReview::confirmExit()
{
    if (m_leave.closeAgreed) {
        m_leave.closeAgreed = false;
        return true;
    }
    if (m_leave.asking || m_leave.exitingScanningMode)
        return false;
    if (!m_bActive)
        return true;
    const bool directScan = m_source == DeviceSource && m_strPath.isEmpty();
    askToLeave(directScan ? tr("Are you sure to exit the program and scanning mode?") : tr("Are you sure to exit?"),
               JxMessageBox::Yes, [this, directScan] {
                   // The review no longer answers device events: the reboot
                   // below takes the device away and brings it back. One that
                   // ended meanwhile (its device left) is not left again, but
                   // the user still asked to exit.
                   if (m_bActive && !m_bLeaving)
                       leaveReview(false);
                   auto close = [this] {
                       m_leave.exitingScanningMode = false;
                       m_leave.closeAgreed = true;
                       emit sgReadyToClose();
                   };
                   // The window stays until the wait window has closed.
                   if (directScan && leaveScanningMode(m_pParentWindow ? m_pParentWindow : window(), close)) {
                       m_leave.exitingScanningMode = true;
                       return;
                   }
                   close();
               });
    return false;
}

void frmRecoverReview::leaveReview(bool goHome)
{
    m_bActive = false;
    m_bLeaving = true;
    m_bGoHomeAfterStop = goHome;
    ui->btnBack->setEnabled(false);
    stopItemViews();
    m_pBar->end();
    m_pBar->setThread(nullptr);
    if (m_scan.loading) {
        // Nothing the thread still sends may reach the screen now.
        disconnect(m_scan.loading, nullptr, this, nullptr);
        m_scan.loading->stop();
    }
    closeNotePasswordDialog();
    pollStoppedThread();
}

void frmRecoverReview::pollStoppedThread()
{
    if (m_dialogs.startRecover) {
        // Left (the device went) while the recovery's folder dialog is open:
        // it is closed, and the store waits for its count to have ended.
        m_dialogs.startRecover->reject();
        QTimer::singleShot(kStopPollMs, this, &frmRecoverReview::pollStoppedThread);
        return;
    }
    if ((m_scan.loading && !m_scan.loading->isFinished()) || itemViewsBusy()) {
        QTimer::singleShot(kStopPollMs, this, &frmRecoverReview::pollStoppedThread);
        return;
    }
    onReviewStop();
}

void frmRecoverReview::onReviewStop()
{
    m_pDevices->reviewStopped();
    m_pDirectScan->reviewStopped();
    delete m_scan.loading;  // deletes an owned reader too
    m_scan.loading = nullptr;
    m_scan.reader = nullptr;
    stopItemViews();
    m_pChecks->setSyncing(true);
    ui->treeList->clear();
    m_pChecks->setSyncing(false);
    detailViewsReset();
    m_scan.results = nullptr;
    m_scan.store.reset();
    updateOverviewTable();
    ui->lblDeviceInfoName->clear();
    ui->lblDeviceInfoType->clear();
    ui->lblDeviceInfoPix->clear();
    showScanStopped(false);
    ui->stackedTop->setCurrentWidget(ui->pageTopLoading);
    ui->stackedData->setCurrentWidget(ui->pageDeviceInfo);
    cleanWorkingFolder();
    CiTunesBackupManager::releaseCache();
    ui->btnBack->setEnabled(true);
    m_bLeaving = false;
    Log(kTag, 1, "Review left");
    if (m_bGoHomeAfterStop) {
        m_bGoHomeAfterStop = false;
        emit sgBackHome();
    }
}

void frmRecoverReview::cleanWorkingFolder()
{
    if (m_strWorkFolder.isEmpty() || !QFileInfo::exists(m_strWorkFolder))
        return;
    // Moved aside at once (the next review reuses the name), removed in the
    // background: a scan's extracted files can take a while to delete.
    const QString aside = m_strWorkFolder + QStringLiteral(".old-%1").arg(Clock::currentMSecsSinceEpoch());
    if (!QDir().rename(m_strWorkFolder, aside)) {
        Log(kTag, 2, "Working folder could not be moved aside; removed in place");
        QDir(m_strWorkFolder).removeRecursively();
        return;
    }
    // Let go of at once; counted as running work until it has ended, so the
    // end of the program gives it its bounded time.
    Async::run(QCoreApplication::instance(), [aside](const StopToken&) { QDir(aside).removeRecursively(); }, [] {})
        .release();
}

void frmRecoverReview::slDeviceOff()
{
    m_pDevices->deviceOff();
}

void frmRecoverReview::slDeviceOn()
{
    m_pDevices->deviceOn();
}

void frmRecoverReview::slMsgFinished(int result)
{
    m_pDevices->messageFinished(result);
}

void frmRecoverReview::onDeviceList()
{
    m_pDevices->deviceList();
}

void frmRecoverReview::onShowMultDeviceMessage()
{
    m_pDevices->showMultipleDevicesMessage();
}

JxMessageBox* frmRecoverReview::disconnectBox() const
{
    return m_pDevices->disconnectBox();
}
