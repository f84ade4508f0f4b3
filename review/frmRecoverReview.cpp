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
#include "JxResourceMgr.h"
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
#include <QScrollBar>
#include <QStyle>
#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

namespace {
const char kTag[] = "frmRecoverReview";
// The widest the device's name under its picture gets before it wraps.
const int kDeviceTextWidth = 200;

// `text` with a break allowed between any two characters of a word wider
// than `width` (a zero-width space), so that a name without blanks wraps
// instead of widening the overview or being cut.
QString deviceHeaderText(const QString& text, const QFontMetrics& fm, int width)
{
    const QChar breakHere(0x200B);
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (fm.horizontalAdvance(word) <= width)
            continue;
        QString broken;
        for (int i = 0; i < word.size(); ++i) {
            if (i > 0 && !word.at(i).isLowSurrogate())
                broken += breakHere;
            broken += word.at(i);
        }
        word = broken;
    }
    return words.join(QLatin1Char(' '));
}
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
    m_session = new ReviewSession(this);
    connect(m_session, &ReviewSession::opened, this, &frmRecoverReview::beginReview);
    connect(m_session, &ReviewSession::refused, this, &frmRecoverReview::onSourceRefused);
    connect(m_session, &ReviewSession::passwordNeeded, this, &frmRecoverReview::onPasswordNeeded);
    connect(m_session, &ReviewSession::passwordRefused, this, [this] { onPasswordNeeded(m_session->pendingReader()); });
    m_pBar = new ReviewLoadingBar({ui->stackedTop, ui->pageTopLoading, ui->lblTopLoadingProgressText, ui->lblTopLoadingGIF,
                                   ui->pgsTopLoadingProgress, ui->lblTopLoadingProgressTime, ui->btnTopLoadingPause,
                                   ui->btnTopLoadingResume, ui->btnTopLoadingStop},
                                  this);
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
    m_pDirectScan = new DirectScanMode(this, ui, this);
    m_pDevices = new ReviewDeviceWatch(this, this);
    setupCategoryTree();
    setupOverviewTable();
    setupItemViews();
    // The grid's padding as the item views set it up, until the skin's.
    m_skin.itemPadding = QStringLiteral("12,5");
}

void frmRecoverReview::setupCategoryTree()
{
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
}

void frmRecoverReview::setupOverviewTable()
{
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

void frmRecoverReview::setDetailInfoTipPicture(const QString& path)
{
    m_skin.detailInfoTip = path;
    if (!m_pItemViews)
        return;  // set up with the views
    m_pItemViews->fileDelegate()->setDetailInfoTipPicture(path);
    ui->lstData->viewport()->update();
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
    if (m_session->pendingReader()) {
        // The password dialog goes first: it still names the reader.
        disconnect(m_dialogs.passwordAnswer);
        delete m_dialogs.backupPassword;
        m_dialogs.backupPassword = nullptr;
    }
    if (m_session->loading()) {
        disconnect(m_session->loading(), nullptr, this, nullptr);
        m_pBar->setThread(nullptr);
        m_session->stopLoading();
        closeNotePasswordDialog();
    }
    m_pNotes->endTrial();
    detailViewsReset();
    waitForItemViews();
    // The stopped loading is never waited for: it ends alone.
    m_session->abandonLoading();
    // The review is the last screen to go: the device layer's shutdown
    // (ending a backup or restore program still running, stopping the device
    // watch) runs here, at the very end of the program's screens. Only the
    // last review screen does it: a device layer other screens still hold
    // stays. The folders are named before it goes and handed over after, so
    // no backup program still writes where the cleaner removes.
    const QStringList leftovers = cacheFolders();
    if (--g_liveScreens == 0)
        CDevice::releaseInstance();
    handOverFolders(leftovers, QLatin1String(kCacheList));
    delete ui;
}

QStringList frmRecoverReview::cacheFolders() const
{
    QStringList folders{m_session->workingFolder(), PreferenceData::instance()->iTunesDecryptFolder()};
    // The device layer is asked only when it was made: a run that never
    // met a device has no device backup to leave behind.
    if (CDevice* device = CDevice::existingInstance())
        folders << device->backupPath() << device->getWhatsappCache()->getWhatsappCacheDir();
    return folders;
}

bool frmRecoverReview::handOverFolders(const QStringList& folders, const QString& listName)
{
    QStringList lines;
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && QFileInfo::exists(folder))
            lines << QDir::toNativeSeparators(folder);
    }
    if (lines.isEmpty())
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
    const QString listPath = QDir(tmpFolder).filePath(listName);
    QFile file(listPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    if (!written)
        return false;
    return ProgramLauncher::startDetached(resourcepaths::helperProgramPath(QLatin1String(resourcepaths::kCacheCleanerProgram)),
                                          {QDir::toNativeSeparators(listPath)});
}

void frmRecoverReview::dropPendingStart()
{
    if (!m_session->isStarting())
        return;
    // The user's latest choice wins: the opening (or the password question)
    // of the one before is given up, and its start answered as not started.
    Log(kTag, 1, "Another source chosen while one is opened; the first is given up");
    disconnect(m_dialogs.passwordAnswer);
    if (m_dialogs.backupPassword && m_dialogs.backupPassword->isVisible())
        m_dialogs.backupPassword->reject();
    m_session->cancelStart();
    emit sgStartAnswered(false);
}

void frmRecoverReview::setDeviceSource(const QString& path)
{
    dropPendingStart();
    m_session->setDeviceSource(path);
    m_viewTypes.clear();
    updateRestoreModeButtons();
}

void frmRecoverReview::setBackupPathSource(const QString& path, bool restoreMode, QSet<int> types)
{
    dropPendingStart();
    m_session->setBackupPathSource(path, restoreMode, types);
    m_viewTypes = types;
    updateRestoreModeButtons();
}

void frmRecoverReview::setBackupIndexSource(int index)
{
    dropPendingStart();
    m_session->setBackupIndexSource(index);
    m_viewTypes.clear();
    updateRestoreModeButtons();
}

void frmRecoverReview::setCloudSource(DeviceBackup* backup, bool fromTable)
{
    dropPendingStart();
    m_session->setCloudSource(backup, fromTable);
    m_viewTypes.clear();
    updateRestoreModeButtons();
}

int frmRecoverReview::liveScreens()
{
    return g_liveScreens;
}

void frmRecoverReview::setParentWindow(QWidget* window)
{
    m_pParentWindow = window;
    m_pBar->setParentWindow(window);
    m_pDirectScan->setParentWindow(window);
}

bool frmRecoverReview::isLoading() const
{
    return m_session->isLoading();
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

bool frmRecoverReview::startReview()
{
    // A source is being opened or its password asked: that review starts (or not) first.
    if (m_session->isStarting())
        return false;
    if (m_session->loading() || m_bLeaving) {
        information(tr("The previous scan is still stopping. Please try again in a moment."));
        return false;
    }
    // The skin's pictures arrive with the style, before the page is first shown.
    ensurePolished();
    // The source is opened first: nothing of the screen changes before it
    // is known to be readable, so a refusal leaves nothing to undo.
    QString refusal;
    switch (m_session->open(&refusal)) {
    case ReviewSession::OpenStart::Refused:
        if (!refusal.isEmpty())
            information(refusal);
        return false;
    case ReviewSession::OpenStart::Pending:
        // sgStartAnswered follows once the backup was opened (and unlocked).
        return false;
    case ReviewSession::OpenStart::Opened:
        break;
    }
    beginReview();
    return true;
}

void frmRecoverReview::onSourceRefused(const QString& text)
{
    information(text);
    emit sgStartAnswered(false);
}

void frmRecoverReview::onPasswordNeeded(CiTunesBackup* reader)
{
    askBackupPassword(reader, [this](bool accepted, const QString& password) {
        if (accepted) {
            // The session checks it too (at no cost once proven) and goes on.
            m_session->answerPassword(password);
            return;
        }
        // The user gave up on the password: their own choice, nothing to say.
        m_session->givePasswordUp();
        emit sgStartAnswered(false);
    });
}

void frmRecoverReview::beginReview()
{
    const bool answerLater = !m_session->isDirectScan();
    ThreadLoadData* loading = m_session->prepareLoading();
    if (!loading)
        return;
    chatViewsFollowScan(m_session->reader() ? m_session->reader()->backupPath() : QString());
    connect(loading, &ThreadLoadData::finished, this, &frmRecoverReview::onThreadLoadDataFinished);
    connect(loading, &ThreadLoadData::deviceInfoUpdate, this, &frmRecoverReview::onDeviceInfoUpdate);
    connect(loading, &ThreadLoadData::needNotePassword, this, &frmRecoverReview::onNeedNotePassword);
    m_pBar->setThread(loading);
    startItemViews();
    showReviewStarting(m_session->isDirectScan());
    m_session->startLoading();
    Log(kTag, 1, "Review started");
    if (answerLater)
        emit sgStartAnswered(true);
}

void frmRecoverReview::showReviewStarting(bool directScan)
{
    ui->stackedTop->setCurrentWidget(ui->pageTopLoading);
    ui->stackedData->setCurrentWidget(ui->pageDeviceInfo);
    showScanStopped(false);
    m_pDirectScan->reviewStarted(directScan);
    updateRestoreModeButtons();
    buildCategoryTree();
    updateOverviewTable();
    updateDeviceHeader();
    m_bActive = true;
    // Answers of questions asked in an earlier review no longer count.
    ++m_leave.review;
    m_leave.closeAgreed = false;
    const ReviewSession::SourceKind source = m_session->sourceKind();
    // A restore review watches the device list for a second device.
    m_pDevices->watch(source == DeviceSource || restoreMode(), restoreMode());
    qreal scale = 1;
    const QString animation = scanAnimationFile(&scale);
    m_pBar->begin(ReviewLoadingBar::scanningText(source == DeviceSource, source == CloudSource), animation, scale);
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
    if (!m_bActive || !m_session->loading() || sender() != m_session->loading())
        return;
    m_pBar->end();
    // The reader's own steps need not add up to the range: a scan that ran
    // to its end shows a full bar, a stopped one where it stopped.
    QProgressBar* bar = ui->pgsTopLoadingProgress;
    if (bar->maximum() == 0)
        bar->setRange(0, 100);
    bar->setValue(m_session->loading()->isStopped() ? qBound(0, int(m_session->loading()->progress()), bar->maximum()) : bar->maximum());
    // The kinds loaded are the kinds shown (all when no set was given).
    m_viewTypes = CiTunesBackup::dataTypesOfCloud(m_session->loading()->loadedTypes());
    updateCategoryTree(false);
    updateOverviewTable();
    updateDeviceHeader();
    ui->stackedTop->setCurrentWidget(ui->pageTopRecover);
    showTitleArea();
    showScanStopped(m_session->loading()->isStopped());
    m_pDirectScan->loadingEnded();
    Log(kTag, 1, "Review loaded");
    // A kind the source cannot have keeps nothing of what was read.
    for (int kind = 0; kind < DT_Count; ++kind) {
        QTreeWidgetItem* row = categoryItem(kind);
        if (row && row->isHidden())
            if (VqData* data = m_session->results()->getVqData(kind))
                data->clear();
    }
    itemViewsLoadingEnded();
    const bool stopped = m_session->loading()->isStopped();
    // The review may be left while a message is open.
    if (!reportEndOfLoading() && !stopped && m_bActive)
        suggestOtherWays();
}

bool frmRecoverReview::reportEndOfLoading()
{
    if (reportDirectScanEnd())
        return true;
    const QStringList messages = m_session->endOfLoadingMessages();
    for (const QString& text : messages)
        information(text);
    return !messages.isEmpty();
}

// The source's own picture beside what the review shows.
void frmRecoverReview::showTitleArea()
{
    const bool device = !m_session->restoreMode() && m_session->sourceKind() == DeviceSource;
    const bool cloud = !m_session->restoreMode() && m_session->sourceKind() == CloudSource;
    ui->lblTopRestore->setVisible(m_session->restoreMode());
    ui->lblTopRecoverFromiPhone->setVisible(device);
    ui->lblTopRecoverFromiCloud->setVisible(cloud);
    ui->lblTopRecoverFromiTunes->setVisible(!m_session->restoreMode() && !device && !cloud);
    ui->lblLocation->setText(m_session->restoreMode() ? tr("Restore iOS data") : modeTitle());
}

void frmRecoverReview::showScanStopped(bool stopped)
{
    m_session->setScanStopped(stopped);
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
            ReviewLoadingBar::scanningText(m_session->sourceKind() == DeviceSource, m_session->sourceKind() == CloudSource));
        ui->lblLocation->setText(m_session->restoreMode() ? tr("Restore iOS data") : modeTitle());
        showScanStopped(m_session->isScanStopped());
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
    if (m_session->restoreMode())
        return tr("Restored Data");
    if (m_session->sourceKind() == DeviceSource)
        return tr("Recover from iOS Device");
    if (m_session->sourceKind() == CloudSource)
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
            row->setHidden(m_session->sourceKind() == CloudSource && kind == DT_PhotoStream);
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
    if (!root || !m_session->results())
        return;
    m_pChecks->setSyncing(true);
    QString name = m_session->results()->backupPropertyOriginal(VqBackup::PropName);
    if (name.isEmpty())
        name = m_session->results()->backupPropertyOriginal(VqBackup::PropProductType);
    if (name.isEmpty())
        name = m_session->results()->backupProperty(VqBackup::PropName);
    root->setText(0, name);
    root->setToolTip(0, name);
    root->setIcon(0, deviceTreeIcon(deviceKindName(m_session->results()->backupProperty(VqBackup::PropProductType))));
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
            VqData* data = m_session->results()->getVqData(id);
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
                                                           kindCountText(id, m_session->results()->listCount(id, false)));
        row->setText(2, text);
        row->setToolTip(2, text);
        const bool has = m_session->results()->listCount(id, false) != 0;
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
        VqData* data = m_session->results() ? m_session->results()->getVqData(kind) : nullptr;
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
        table->setRowHidden(kind, m_session->sourceKind() == CloudSource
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
    if (!m_session->results())
        return;
    const QString name = m_session->results()->backupPropertyOriginal(VqBackup::PropName);
    QString type = m_session->results()->backupProperty(VqBackup::PropProductType);
    // A device that reported no model name (a model newer than the device
    // layer's own list) is named from the product type, as backups are.
    if (type == m_session->results()->backupPropertyOriginal(VqBackup::PropProductType))
        type = CiTunesBackupManager::translateDeviceType(type, true);
    // Name and model are one text that wraps as one: two labels side by side
    // wrapped each on its own and mixed the words of the two. A word too long
    // for the line is broken where it must; the text is never cut.
    const QString text = type.isEmpty() ? name : name + QStringLiteral(" (") + type + QStringLiteral(")");
    const int width = int(kDeviceTextWidth * JxResourceMgr::getZoomDPI());
    ui->lblDeviceInfoName->setMaximumWidth(width);
    ui->lblDeviceInfoName->setText(deviceHeaderText(text, ui->lblDeviceInfoName->fontMetrics(), width));
    ui->lblDeviceInfoName->setProperty("deviceText", text);
    ui->lblDeviceInfoName->setToolTip(UICommonUtils::deviceInfoText(
        name, type, m_session->results()->backupPropertyOriginal(VqBackup::PropIosVersion),
        m_session->results()->backupPropertyOriginal(VqBackup::PropSerialNumber)));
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
    DlgGoBack::askGoBack(dialogParent(), m_session->restoreMode(), this, [this](bool goBack) {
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

bool frmRecoverReview::confirmExit(bool agreed)
{
    if (m_leave.closeAgreed) {
        m_leave.closeAgreed = false;
        return true;
    }
    // A question still open is overtaken by a yes given ahead; its own
    // answer, should it still come, finds the review left already.
    if (m_leave.exitingScanningMode || (m_leave.asking && !agreed))
        return false;
    if (!m_bActive)
        return true;
    const bool directScan = m_session->sourceKind() == DeviceSource && m_session->sourcePath().isEmpty();
    if (agreed)
        return leaveForExit(directScan);
    askToLeave(directScan ? tr("Are you sure to exit the program and scanning mode?") : tr("Are you sure to exit?"),
               JxMessageBox::Yes, [this, directScan] {
                   if (leaveForExit(directScan)) {
                       m_leave.closeAgreed = true;
                       emit sgReadyToClose();
                   }
               });
    return false;
}

bool frmRecoverReview::leaveForExit(bool directScan)
{
    // The review no longer answers device events: the reboot below takes
    // the device away and brings it back. One that ended meanwhile (its
    // device left) is not left again, but the user still asked to exit.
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
        return false;
    }
    return true;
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
    if (m_session->loading()) {
        // Nothing the thread still sends may reach the screen now.
        disconnect(m_session->loading(), nullptr, this, nullptr);
        m_session->stopLoading();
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
    if ((m_session->loading() && !m_session->loading()->isFinished()) || itemViewsBusy()) {
        QTimer::singleShot(kStopPollMs, this, &frmRecoverReview::pollStoppedThread);
        return;
    }
    onReviewStop();
}

void frmRecoverReview::onReviewStop()
{
    m_pDevices->reviewStopped();
    m_pDirectScan->reviewStopped();
    stopItemViews();
    m_pChecks->setSyncing(true);
    ui->treeList->clear();
    m_pChecks->setSyncing(false);
    detailViewsReset();
    // The loading (and its reader) and the results go, the working folder is cleaned.
    m_session->end();
    updateOverviewTable();
    ui->lblDeviceInfoName->clear();
    ui->lblDeviceInfoName->setProperty("deviceText", QString());
    ui->lblDeviceInfoPix->clear();
    showScanStopped(false);
    ui->stackedTop->setCurrentWidget(ui->pageTopLoading);
    ui->stackedData->setCurrentWidget(ui->pageDeviceInfo);
    ui->btnBack->setEnabled(true);
    m_bLeaving = false;
    Log(kTag, 1, "Review left");
    if (m_bGoHomeAfterStop) {
        m_bGoHomeAfterStop = false;
        emit sgBackHome();
    }
}

void frmRecoverReview::slDeviceOff()
{
    m_pDevices->deviceOff();
}

JxMessageBox* frmRecoverReview::disconnectBox() const
{
    return m_pDevices->disconnectBox();
}
