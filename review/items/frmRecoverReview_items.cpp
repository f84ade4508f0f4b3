// The right-hand data page of the review: a kind's rows as a table or a
// thumbnail grid, its folders, selection, detail-pane switch and counters.

#include "frmRecoverReview.h"
#include "ui_frmRecoverReview.h"

#include "AsyncTask.h"
#include "ColumnFit.h"
#include "ConfinedPath.h"

#include "CheckBoxHeaderView.h"
#include "DataTypeId.h"
#include "FrmDataInvalidTip.h"
#include "ReviewChecks.h"
#include "ReviewColumns.h"
#include "ReviewRoles.h"
#include "ReviewSearch.h"
#include "ThreadLoadData.h"
#include "ThreadLoadThumbnail.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"
#include "VqFileItemDelegate.h"
#include "VqTableDelegate.h"
#include "VqTableModel.h"

#include "JxResourceMgr.h"

#include "CiTunesBackup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <numeric>

namespace {

const int kTreeIdRole = Qt::UserRole;

// Applies a kind's column widths whenever the table is shown.
class TableShowFilter : public QObject {
public:
    TableShowFilter(QObject* parent, std::function<void()> onShow) : QObject(parent), m_onShow(std::move(onShow)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
            m_onShow();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onShow;
};

bool isAppKind(int type)
{
    return type == DT_AppPhotos || type == DT_AppVideos || type == DT_AppAudio || type == DT_AppDocument;
}

} // namespace

// ------------------------------------------------------------- set-up

void frmRecoverReview::setupItemViews()
{
    m_pHeader = new CheckBoxHeaderView(Qt::Horizontal, ui->tblData);
    m_pHeader->setCheckSection(0);
    m_pHeader->setSortIndicatorShown(true);
    m_pHeader->setSectionsClickable(true);
    m_pHeader->setStretchLastSection(true);
    m_pHeader->setHighlightSections(false);
    ui->tblData->verticalHeader()->setProperty("customHeight", true);
    ui->tblData->setHorizontalHeader(m_pHeader);
    // The view sorts through the header only while sorting is switched on
    // after the header is in place.
    ui->tblData->setSortingEnabled(false);
    ui->tblData->setSortingEnabled(true);
    m_pTableDelegate = new VqTableDelegate(this);
    ui->tblData->setItemDelegate(m_pTableDelegate);
    auto* widthKeeper = new TableShowFilter(this, [this] { applyColumnWidths(); });
    ui->tblData->installEventFilter(widthKeeper);
    // Widths are parts of the data area: they follow its size, and the
    // detail pane beside the table when it shows.
    ui->frmTableData->installEventFilter(widthKeeper);
    ui->stackedDetail->installEventFilter(widthKeeper);

    m_pFileDelegate = new VqFileItemDelegate(ui->lstData);
    m_pFileDelegate->setViewportCorrect(-5);
    m_pFileDelegate->setItemSize(120, 150);
    m_pFileDelegate->setItemPadding(QStringLiteral("12,5"));
    m_pFileDelegate->setThumbnailSize(m_nThumbWidth, m_nThumbHeight);
    ui->lstData->setItemDelegate(m_pFileDelegate);
    ui->lstData->setMouseTracking(true);
    ui->lstData->viewport()->setAttribute(Qt::WA_Hover);
    ui->lstData->setUniformItemSizes(true);

    m_pSearchPool = new QThreadPool(this);
    m_pSearchPool->setMaxThreadCount(1);
    m_pSearch = new ReviewSearch(this, ui, m_pSearchPool);
    m_pChecks = new ReviewChecks(this, ui);
    m_pColumns = new ReviewColumns(this, ui);

    m_pDataInvalidTip = new FrmDataInvalidTip(ui->frmMainRight);
    m_pDataInvalidTip->hide();

    ui->editSearch->setPlaceholderText(tr("Search"));
    ui->btnSearchClear->setEnabled(false);
    ui->btnBackToUp->hide();
    ui->frmShowModBg->hide();

    connect(m_pFileDelegate, &VqFileItemDelegate::sgItemChanged, this, &frmRecoverReview::onListItemChanged);
    connect(m_pFileDelegate, &VqFileItemDelegate::sgEnterFolder, this, &frmRecoverReview::onLoadSubItems);
    connect(m_pHeader, &CheckBoxHeaderView::checkStateChanged, this, &frmRecoverReview::onCheckAllChanged);
    connect(m_pHeader, &QHeaderView::sortIndicatorChanged, this, &frmRecoverReview::onTableSorting);
    connect(m_pHeader, &QHeaderView::sectionResized, this, &frmRecoverReview::rememberColumnWidth);
    connect(ui->checkOnlyDisplayDeleted, &QCheckBox::stateChanged, this, &frmRecoverReview::onDisplayDeletedChanged);
    connect(ui->checkDisplayDeleted, &QCheckBox::stateChanged, this, &frmRecoverReview::onDisplayDeletedChanged);
    connect(ui->btnDetailShow, &QToolButton::clicked, this, &frmRecoverReview::onDetailShow);
    connect(ui->btnDetailHide, &QToolButton::clicked, this, &frmRecoverReview::onDetailHide);
    connect(ui->actionRecoverChecked, &QAction::triggered, this, &frmRecoverReview::onCMRecoverChecked);
    connect(ui->actionRecoverHighlighted, &QAction::triggered, this, &frmRecoverReview::onCMRecoverHighlighted);
    connect(ui->actionCheckHighlighted, &QAction::triggered, this, &frmRecoverReview::onCMCheckHighlighted);
    connect(ui->actionUncheckHighlighted, &QAction::triggered, this, &frmRecoverReview::onCMUncheckHighlighted);
    connect(ui->actionCheckAll, &QAction::triggered, this, &frmRecoverReview::onCMCheckAll);
    connect(ui->actionUncheckAll, &QAction::triggered, this, &frmRecoverReview::onCMUncheckAll);
    connect(ui->lstData, &QWidget::customContextMenuRequested, this, &frmRecoverReview::onRecordContextMenu);
    connect(ui->tblData, &QWidget::customContextMenuRequested, this, &frmRecoverReview::onRecordContextMenu);
    connect(ui->editSearch, &QLineEdit::textChanged, this, &frmRecoverReview::onSearch);
    connect(ui->btnSearchClear, &QToolButton::clicked, this, &frmRecoverReview::onSearchClear);
    connect(ui->btnRecover, &QToolButton::clicked, this, &frmRecoverReview::onRecover);
    connect(ui->btnExportPC, &QToolButton::clicked, this, &frmRecoverReview::onRecover);
    connect(ui->btnRestore, &QToolButton::clicked, this, &frmRecoverReview::onRestore);
    connect(ui->btnBackToUp, &QToolButton::clicked, this, &frmRecoverReview::onBackToDisplayFolder);
    connect(ui->lstData, &QListWidget::itemSelectionChanged, this, &frmRecoverReview::onListIconSelectedChanged);
    connect(ui->cmbShowMethod, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &frmRecoverReview::onShowMethodChanged);
    connect(ui->treeList, &QTreeWidget::itemChanged, this, &frmRecoverReview::onLeftItemChanged);
}

void frmRecoverReview::startItemViews()
{
    stopItemViews();
    m_pTableModel = new VqTableModel(this);
    m_pTableModel->setItemData(nullptr, m_bRestoreMode);
    // Checks wait for the end of loading.
    m_pTableModel->m_checkEditable = false;
    m_pFileDelegate->m_interactive = false;
    m_pFileDelegate->setRestoreMode(m_bRestoreMode);
    m_pFileDelegate->setProtectMedia(m_source == DeviceSource && m_strPath.isEmpty());
    m_pFileDelegate->setParentWindow(m_pParentWindow ? m_pParentWindow : window());
    connect(m_pTableModel, &QAbstractItemModel::dataChanged, this, &frmRecoverReview::onTableItemChanged);
    m_pSortModel = new VqTableSortModel(this);
    m_pSortModel->setSourceModel(m_pTableModel);
    ui->tblData->setModel(m_pSortModel);
    connect(ui->tblData->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &frmRecoverReview::onTableSelectedChanged);
    connect(ui->tblData->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &frmRecoverReview::onCurrentItemChanged);
    ui->checkDisplayDeleted->setVisible(m_bRestoreMode);
    ui->checkOnlyDisplayDeleted->setVisible(!m_bRestoreMode);

    // Files of the scan are read from its working folder (decrypted or
    // extracted copies) and from the backup folder it reads; a path the
    // backup's data points anywhere else is not opened.
    m_mediaRoots.clear();
    if (!m_strWorkFolder.isEmpty())
        m_mediaRoots << m_strWorkFolder;
    if (m_pReader && !m_pReader->backupPath().isEmpty())
        m_mediaRoots << m_pReader->backupPath();
    m_pFileDelegate->setMediaRoots(m_mediaRoots);
    m_pDataInvalidTip->resetShown();
    m_pDataInvalidTip->hide();
    m_pChecks->forgetSums();
    updateStatusLine();
}

void frmRecoverReview::itemViewsLoadingEnded()
{
    if (m_pTableModel)
        m_pTableModel->m_checkEditable = true;
    m_pFileDelegate->m_interactive = true;
    m_pHeader->setSectionsClickable(true);
    // What the tree shows checked is checked: every row found of the kinds
    // that have rows.
    const bool wasSyncing = m_pChecks->isSyncing();
    m_pChecks->setSyncing(true);
    for (QTreeWidgetItem* row : m_pChecks->enabledKindRows())
        if (row->checkState(0) == Qt::Checked)
            m_pChecks->setKindChecked(row->data(0, kTreeIdRole).toInt(), true);
    m_pChecks->setSyncing(wasSyncing);
    if (m_pCurrentData) {
        m_pCurrentData->filter(m_pCurrentData->currentFolderIndex());
        showCurrentCategory();
        placeDataInvalidTip();
    }
    updateStatusLine();
}

void frmRecoverReview::retireThumbnailLoader()
{
    if (m_pThumbLoader) {
        // The loader ends within one picture and, once stopped, writes into
        // nothing of the screen; it is deleted once it has ended, so the
        // screen never waits for it. Its late results are not taken.
        disconnect(m_pThumbLoader, nullptr, this, nullptr);
        m_pThumbLoader->stop();
        connect(m_pThumbLoader, &QThread::finished, m_pThumbLoader, &QObject::deleteLater);
        if (m_pThumbLoader->isFinished() || !m_pThumbLoader->isRunning())
            m_pThumbLoader->deleteLater();
        m_retiredLoaders.removeAll(QPointer<ThreadLoadThumbnail>());
        m_retiredLoaders << m_pThumbLoader;
        m_pThumbLoader = nullptr;
    }
    m_pFileDelegate->setThumbnailLoader(nullptr);
    m_listedItems.clear();
}

bool frmRecoverReview::itemViewsBusy() const
{
    if (m_pSearchPool->activeThreadCount() > 0)
        return true;
    for (const QPointer<ThreadLoadThumbnail>& loader : m_retiredLoaders)
        if (loader && loader->isRunning())
            return true;
    return false;
}

void frmRecoverReview::waitForItemViews()
{
    // Nothing may read the rows once the result store is gone.
    stopItemViews();
    m_pSearchPool->waitForDone();
    // The loaders get a bounded chance to end with the screen; one still
    // reading a picture after that ends alone.
    constexpr int kLoaderEndMs = 2000;
    const QDeadlineTimer deadline(kLoaderEndMs);
    for (const QPointer<ThreadLoadThumbnail>& loader : qAsConst(m_retiredLoaders))
        if (loader)
            Async::retire(loader.data(), int(qMax<qint64>(0, deadline.remainingTime())));
    m_retiredLoaders.clear();
    qDeleteAll(m_defaultImages);
    m_defaultImages.clear();
}

void frmRecoverReview::stopItemViews()
{
    dropPendingSearch();
    retireThumbnailLoader();
    m_nCurrentType = -1;
    m_pCurrentData = nullptr;
    m_pCurrentRow = nullptr;
    ui->lstData->clear();
    m_pFileDelegate->setSource(nullptr, nullptr);
    ui->tblData->setModel(nullptr);
    delete m_pSortModel;
    m_pSortModel = nullptr;
    delete m_pTableModel;
    m_pTableModel = nullptr;
    m_pChecks->reset();
    m_bShowingCategory = false;
    if (m_pDataInvalidTip)
        m_pDataInvalidTip->hide();
}

bool frmRecoverReview::isLoadingFinished() const
{
    return m_bActive && m_pThread && m_pThread->isFinished();
}

// ------------------------------------------------------- default pictures

void frmRecoverReview::setDefaultThumbnailWidth(int v)
{
    m_nThumbWidth = v;
    m_pFileDelegate->setThumbnailSize(m_nThumbWidth, m_nThumbHeight);
}

void frmRecoverReview::setDefaultThumbnailHeight(int v)
{
    m_nThumbHeight = v;
    m_pFileDelegate->setThumbnailSize(m_nThumbWidth, m_nThumbHeight);
}

void frmRecoverReview::setDefaultPicture(const QString& key, const QString& path)
{
    m_skin.defaultPictures.insert(key, path);
    // Rows keep the old picture's address, so the old one stays alive.
}

QImage* frmRecoverReview::defaultThumbnail(VqFileItem* item)
{
    if (!item)
        return nullptr;
    QString key;
    switch (item->fileType()) {
    case VqFileItem::Photo: key = QStringLiteral("defaultPhotoImg"); break;
    case VqFileItem::Video: key = QStringLiteral("defaultVideo"); break;
    case VqFileItem::Audio: key = QStringLiteral("defaultAudio"); break;
    case VqFileItem::Folder: key = QStringLiteral("defaultFolderImg"); break;
    case VqFileItem::VCard: key = QStringLiteral("defaultVCFImg"); break;
    default: {
        key = QStringLiteral("defaultOther");
        const QString suffix = QFileInfo(item->value(0)).suffix().toLower();
        if (suffix.contains(QLatin1String("doc")))
            key = QStringLiteral("defaultDocImg");
        if (suffix.contains(QLatin1String("xls")))
            key = QStringLiteral("defaultExcelImg");
        if (suffix.contains(QLatin1String("pdf")))
            key = QStringLiteral("defaultPDFImg");
        break;
    }
    }
    const QString path = m_skin.defaultPictures.value(key);
    const QString cacheKey = key + QLatin1Char('|') + path;
    auto it = m_defaultImages.constFind(cacheKey);
    if (it != m_defaultImages.constEnd())
        return it.value();
    QImage* image = path.isEmpty()
        ? nullptr
        : ThreadLoadThumbnail::loadScaledImage(path, false, m_nThumbWidth, m_nThumbHeight, 0, nullptr);
    m_defaultImages.insert(cacheKey, image);
    return image;
}

// ------------------------------------------------------------ the page

void frmRecoverReview::showSelectedCategory(QTreeWidgetItem* row)
{
    dropPendingSearch();
    m_pCurrentRow = row;
    m_nCurrentType = row ? row->data(0, kTreeIdRole).toInt() : -1;
    if (m_nCurrentType < 0) {
        m_nCurrentType = -1;
        m_pCurrentData = nullptr;
        retireThumbnailLoader();
        ui->stackedData->setCurrentWidget(ui->pageDeviceInfo);
    } else {
        m_pCurrentData = m_pStore ? m_pStore->getVqData(m_nCurrentType) : nullptr;
        if (m_pCurrentData) {
            m_pCurrentData->filter(m_pCurrentData->currentFolderIndex());
            showCurrentCategory();
        }
    }
    if (!isLoading())
        placeDataInvalidTip();
}

void frmRecoverReview::showCurrentCategory()
{
    if (m_bShowingCategory || !m_pCurrentData)
        return;
    m_bShowingCategory = true;
    VqData* data = m_pCurrentData;
    const int type = m_nCurrentType;

    QCheckBox* deletedBox = m_bRestoreMode ? ui->checkDisplayDeleted : ui->checkOnlyDisplayDeleted;
    {
        // The boxes show the kind's kept filters; that is no user change.
        const QSignalBlocker b1(deletedBox);
        const QSignalBlocker b2(ui->editSearch);
        deletedBox->setChecked(data->filterODD());
        // While a search runs the field holds what the user typed.
        const QString text = m_pSearch->isPending() ? ui->editSearch->text() : data->filterText(data->currentFolderIndex());
        if (ui->editSearch->text() != text)
            ui->editSearch->setText(text);
        ui->btnSearchClear->setEnabled(!text.isEmpty());
    }
    ui->btnBackToUp->hide();
    ui->editSearch->show();
    ui->btnSearchClear->show();

    updateTopCounters();
    fillShowByCombo();

    const int n = data->count(1);
    if (data->currentFolderIndex() != -1)
        ui->btnBackToUp->show();

    ui->stackedDetail->hide();
    ui->btnDetailShow->show();
    ui->btnDetailHide->hide();
    ui->frmDetailSwitch->hide();

    if (n > 0) {
        const bool detail = VqBackup::displayDetail(type);
        if (detail) {
            ui->frmDetailSwitch->show();
            switch (type) {
            case DT_Contact: ui->stackedDetail->setCurrentWidget(ui->pageDetailContact2); break;
            case DT_Message: ui->stackedDetail->setCurrentWidget(ui->pageDetailMessage); break;
            case DT_WhatsApp: ui->stackedDetail->setCurrentWidget(ui->pageDetailWhatsapp); break;
            default: ui->stackedDetail->setCurrentWidget(ui->pageDetailNote); break;
            }
        }
        if (VqBackup::displayIcon(type)) {
            fillIconList();
        } else {
            retireThumbnailLoader();
            fillTable();
        }
        if (detail)
            onDetailShow();
    } else {
        retireThumbnailLoader();
        ui->lstData->clear();
        if (m_pTableModel)
            m_pTableModel->setItemData(nullptr, m_bRestoreMode);
        ui->lblNoData->setText(data->allCount(0) != 0
                                   ? tr("The filtration is empty, please reset the filter conditions.")
                                   : tr("The option is empty, please choose another one."));
        if (ui->stackedDataList->currentWidget() != ui->pageNoData)
            ui->frmTableData->adjustSize();
        ui->stackedDataList->setCurrentWidget(ui->pageNoData);
    }
    ui->stackedData->setCurrentWidget(ui->pageTableData);

    const bool wasSyncing = m_pChecks->isSyncing();
    m_pChecks->setSyncing(true);
    updateCheckAllState();
    m_pChecks->setSyncing(wasSyncing);
    m_bShowingCategory = false;
}

void frmRecoverReview::fillIconList()
{
    retireThumbnailLoader();
    disconnect(ui->lstData, &QListWidget::itemSelectionChanged, this, &frmRecoverReview::onListIconSelectedChanged);
    ui->lstData->clear();
    ui->lstData->setMovement(QListView::Static);
    m_pFileDelegate->setSource(m_pCurrentData, m_pStore);

    VqData* data = m_pCurrentData;
    VqAbstractItem* selected = data->selectedItem();
    QListWidgetItem* remembered = nullptr;
    QList<VqFileItem*> files;
    const int n = data->count(1);
    // Only sorts the rows: the loader itself refuses ".." steps as well.
    const PathRoots confined(m_mediaRoots, PathRoots::ParentSteps::Resolve);
    ui->lstData->setUpdatesEnabled(false);
    for (int c = 0; c < n; ++c) {
        auto* row = dynamic_cast<VqFileItem*>(data->at(c, true));
        if (!row)
            continue;
        row->setThumbnailDefault(defaultThumbnail(row));
        auto* item = new QListWidgetItem(row->value(0));
        // The caption may be shortened; the whole name is a hover away.
        item->setToolTip(row->value(0));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(ItemIndexRole, c);
        item->setData(DeletedRole, row->flag(ItemDeleted));
        item->setData(ThumbnailRole, qint64(quintptr(row->thumbnail())));
        item->setCheckState(row->isFolder() ? data->getFolderItemCheckState(row)
                                            : (row->flag(ItemChecked) ? Qt::Checked : Qt::Unchecked));
        ui->lstData->addItem(item);
        m_listedItems << item;
        // A file the backup's data places outside the scan's folders is
        // shown by name only; its picture is never read.
        const bool readable = row->isFolder()
            || (confined.contains(row->filePath(), PathRoots::Want::RegularFile)
                && (row->thumbFilePath().isEmpty()
                    || confined.contains(row->thumbFilePath(), PathRoots::Want::RegularFile)));
        files << (readable ? row : nullptr);
        if (row == selected)
            remembered = item;
    }
    ui->lstData->setUpdatesEnabled(true);
    if (remembered) {
        remembered->setSelected(true);
        ui->lstData->setCurrentItem(remembered, QItemSelectionModel::NoUpdate);
        ui->lstData->scrollToItem(remembered);
    }
    connect(ui->lstData, &QListWidget::itemSelectionChanged, this, &frmRecoverReview::onListIconSelectedChanged);
    startThumbnailLoader(files);
    ui->stackedDataList->setCurrentWidget(ui->pageDataList);
}

void frmRecoverReview::startThumbnailLoader(const QList<VqFileItem*>& items)
{
    ++m_nThumbGeneration;
    m_pThumbLoader = new ThreadLoadThumbnail(this, m_nThumbGeneration);
    m_pThumbLoader->setThumbnailSize(m_nThumbWidth, m_nThumbHeight);
    m_pThumbLoader->setProtectMedia(m_source == DeviceSource && m_strPath.isEmpty());
    m_pThumbLoader->setBackup(m_pStore);
    m_pThumbLoader->setMediaRoots(m_mediaRoots);
    connect(m_pThumbLoader, &ThreadLoadThumbnail::signalUpdateThumbnail, this, &frmRecoverReview::slotUpdateThumbnail);
    m_pThumbLoader->setItems(items);
    m_pThumbLoader->start(QThread::InheritPriority);
    m_pFileDelegate->setThumbnailLoader(m_pThumbLoader);
}

void frmRecoverReview::slotUpdateThumbnail(int pos, QImage* im, int nThreadFlagID)
{
    if (!m_pThumbLoader || sender() != m_pThumbLoader || nThreadFlagID != m_nThumbGeneration)
        return;
    if (pos < 0 || pos >= m_listedItems.size())
        return;
    QListWidgetItem* item = m_listedItems.at(pos);
    if (!item || ui->lstData->row(item) < 0)
        return;
    item->setData(ThumbnailRole, qint64(quintptr(im)));
}

void frmRecoverReview::fillTable()
{
    if (!m_pTableModel)
        return;
    QItemSelectionModel* selection = ui->tblData->selectionModel();
    disconnect(selection, &QItemSelectionModel::selectionChanged, this, &frmRecoverReview::onTableSelectedChanged);
    m_pTableDelegate->resetTextIndent();
    VqData* data = m_pCurrentData;
    VqAbstractItem* selected = data->selectedItem();
    m_pTableModel->setItemData(nullptr, false);
    {
        // Restoring the kind's sort is no user choice.
        const QSignalBlocker block(m_pHeader);
        m_pHeader->setSortIndicator(data->sortColumn(), data->sortOrder());
        const bool inOrder = m_pSearch->inViewOrder(data);
        m_pSortModel->sort(inOrder ? -1 : data->sortColumn(), data->sortOrder());
    }
    m_pTableModel->setItemData(data, m_bRestoreMode);
    applyColumnWidths();

    int row = 0;
    if (selected) {
        const int rows = m_pTableModel->rowCount();
        for (int r = 0; r < rows; ++r)
            if (data->at(r, true) == selected) {
                row = m_pSortModel->mapFromSource(m_pTableModel->index(r, 0)).row();
                break;
            }
    }
    if (m_pSortModel->rowCount() > 0) {
        const QModelIndex index = m_pSortModel->index(qMax(0, row), 0);
        ui->tblData->selectRow(index.row());
        ui->tblData->setCurrentIndex(index);
        ui->tblData->scrollTo(index);
    }
    connect(selection, &QItemSelectionModel::selectionChanged, this, &frmRecoverReview::onTableSelectedChanged);
    // What is selected now is what the kind remembers.
    if (m_pSortModel->rowCount() > 0)
        onTableSelectedChanged(selection->selection(), QItemSelection());
    ui->stackedDataList->setCurrentWidget(ui->pageDataTable);
    ui->tblData->viewport()->update();
}

void frmRecoverReview::applyColumnWidths()
{
    m_pColumns->apply();
}

void frmRecoverReview::rememberColumnWidth(int logicalIndex, int oldSize, int newSize)
{
    m_pColumns->remember(logicalIndex, oldSize, newSize);
}

void frmRecoverReview::onTableSorting(int logicalIndex, Qt::SortOrder order)
{
    if (!m_pCurrentData)
        return;
    m_pCurrentData->saveSort(logicalIndex, order);
    ui->tblData->reset();
    if (m_pSortModel && m_pSortModel->rowCount() > 0) {
        ui->tblData->selectRow(0);
        ui->tblData->setCurrentIndex(m_pSortModel->index(0, 0));
    }
}

void frmRecoverReview::onTableSelectedChanged(const QItemSelection&, const QItemSelection&)
{
    if (!m_pCurrentData || !m_pSortModel)
        return;
    const QModelIndexList rows = ui->tblData->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        m_pCurrentData->setSelectedItem(nullptr);
        return;
    }
    const QModelIndex source = m_pSortModel->mapToSource(rows.first());
    m_pCurrentData->setSelectedItem(source.isValid() ? m_pCurrentData->at(source.row(), true) : nullptr);
}

void frmRecoverReview::onListIconSelectedChanged()
{
    if (!m_pCurrentData)
        return;
    const QList<QListWidgetItem*> selected = ui->lstData->selectedItems();
    m_pCurrentData->setSelectedItem(
        selected.isEmpty() ? nullptr : m_pCurrentData->at(selected.first()->data(ItemIndexRole).toInt(), true));
}

void frmRecoverReview::onLoadSubItems(int nIndexInVqData)
{
    if (!m_pCurrentData)
        return;
    m_pCurrentData->setCurrentFolderIndex(nIndexInVqData);
    m_pCurrentData->filter(m_pCurrentData->currentFolderIndex());
    showCurrentCategory();
    updateStatusLine();
}

void frmRecoverReview::onBackToDisplayFolder()
{
    if (!m_pCurrentData)
        return;
    m_pCurrentData->setCurrentFolderIndex(-1);
    m_pCurrentData->filter(-1);
    showCurrentCategory();
    updateStatusLine();
}

void frmRecoverReview::onDetailShow()
{
    ui->stackedDetail->show();
    ui->btnDetailHide->show();
    ui->btnDetailShow->hide();
}

void frmRecoverReview::onDetailHide()
{
    ui->stackedDetail->hide();
    ui->btnDetailHide->hide();
    ui->btnDetailShow->show();
}

void frmRecoverReview::updateTopCounters()
{
    if (!m_pCurrentData || !isAppKind(m_nCurrentType))
        return;
    VqData* data = m_pCurrentData;
    if (data->currentFolderIndex() == -1) {
        ui->lblAppInfo1->clear();
        ui->lblAppInfo2->setText(tr("Total App") + QStringLiteral(": ") + QString::number(data->count(1)));
        ui->lblAppInfo3->setText(tr("Total Files") + QStringLiteral(": ") + QString::number(data->allCount(1)));
        ui->frmFilterAppInfoBg->adjustSize();
    } else {
        VqAbstractItem* folder = data->currentFolderItem();
        ui->lblAppInfo1->setText(folder ? folder->value(0) : QString());
        ui->lblAppInfo2->setText(tr("Files") + QStringLiteral(": ") + QString::number(data->count(0)));
        ui->lblAppInfo3->setText(tr("Selected") + QStringLiteral(": ") + QString::number(data->count(17)));
    }
}

void frmRecoverReview::placeDataInvalidTip()
{
    if (!m_pDataInvalidTip)
        return;
    if (!m_pCurrentData || !m_pDataInvalidTip->tryShow(m_pCurrentData)) {
        m_pDataInvalidTip->hide();
        return;
    }
    m_pDataInvalidTip->ensurePolished();
    const int width = ui->frmMainRight->width();
    // Tall enough for the whole text wrapped at the page's width.
    QLayout* layout = m_pDataInvalidTip->layout();
    const int needed = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                             : m_pDataInvalidTip->sizeHint().height();
    const int height = qMax(qMax(m_pDataInvalidTip->minimumHeight(), 30), needed);
    m_pDataInvalidTip->show();
    m_pDataInvalidTip->setMinimumSize(width, height);
    m_pDataInvalidTip->resize(width, height);
    m_pDataInvalidTip->setGeometry(m_pDataInvalidTip->leftSpace(), m_pDataInvalidTip->topSpace(), width, height);
    m_pDataInvalidTip->raise();
    m_pDataInvalidTip->restartTimer();
}
