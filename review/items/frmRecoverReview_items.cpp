// The right-hand data page of the review: a kind's rows as a table or a
// thumbnail grid, its folders, selection, detail-pane switch and counters.

#include "frmRecoverReview.h"
#include "ui_frmRecoverReview.h"

#include "ColumnFit.h"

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
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QImage>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <numeric>

namespace {

// A tree row carries its kind's id in column 0 under this role. A negative id marks a row without
// a kind, for which the device page is shown.
const int kTreeIdRole = Qt::UserRole;

// Applies a kind's column widths whenever the table is shown.
class TableShowFilter : public QObject {
public:
    TableShowFilter(QObject* parent, std::function<void()> onShow) : QObject(parent), m_onShow(std::move(onShow)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The callback runs before the watched widget handles the event itself. The event is never
        // swallowed: the base class's answer is returned, so showing and resizing go on as usual.
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
            m_onShow();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onShow;
};

// ReviewSearch.cpp keeps the same list of four kinds. The two must agree: fillShowByCombo there
// decides whether the app info bar is visible, and updateTopCounters here fills its labels.
bool isAppKind(int type)
{
    return type == DT_AppPhotos || type == DT_AppVideos || type == DT_AppAudio || type == DT_AppDocument;
}

} // namespace

// ------------------------------------------------------------- set-up

void frmRecoverReview::setupItemViews()
{
    // The views come first because their header and file delegate are wired below. The search and
    // check helpers must also exist before the connections that name them as receivers.
    m_pItemViews = new ReviewItemViews(ui, this);
    auto* widthKeeper = new TableShowFilter(this, [this] { applyColumnWidths(); });
    ui->tblData->installEventFilter(widthKeeper);
    // Widths are parts of the data area: they follow its size, and the
    // detail pane beside the table when it shows.
    ui->frmTableData->installEventFilter(widthKeeper);
    ui->stackedDetail->installEventFilter(widthKeeper);

    m_pSearch = new ReviewSearch(this, ui, this);
    m_pChecks = new ReviewChecks(this, ui, this);
    m_pColumns = new ReviewColumns(this, ui, this);

    ui->editSearch->setPlaceholderText(tr("Search"));
    ui->btnSearchClear->setEnabled(false);
    ui->btnBackToUp->hide();
    ui->frmShowModBg->hide();

    VqFileItemDelegate* files = m_pItemViews->fileDelegate();
    CheckBoxHeaderView* header = m_pItemViews->header();
    connect(files, &VqFileItemDelegate::sgItemChanged, m_pChecks, &ReviewChecks::onListItemChanged);
    connect(files, &VqFileItemDelegate::sgEnterFolder, this, &frmRecoverReview::onLoadSubItems);
    connect(header, &CheckBoxHeaderView::checkStateChanged, m_pChecks, &ReviewChecks::onCheckAllChanged);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &frmRecoverReview::onTableSorting);
    connect(header, &QHeaderView::sectionResized, this, &frmRecoverReview::rememberColumnWidth);
    // Both boxes drive the same slot. Only the one that suits the mode is used, restoreMode()
    // choosing checkDisplayDeleted and otherwise checkOnlyDisplayDeleted.
    connect(ui->checkOnlyDisplayDeleted, &QCheckBox::stateChanged, m_pSearch, &ReviewSearch::onDisplayDeletedChanged);
    connect(ui->checkDisplayDeleted, &QCheckBox::stateChanged, m_pSearch, &ReviewSearch::onDisplayDeletedChanged);
    connect(ui->btnDetailShow, &QToolButton::clicked, this, &frmRecoverReview::onDetailShow);
    connect(ui->btnDetailHide, &QToolButton::clicked, this, &frmRecoverReview::onDetailHide);
    connect(ui->actionRecoverChecked, &QAction::triggered, m_pChecks, &ReviewChecks::onCMRecoverChecked);
    connect(ui->actionRecoverHighlighted, &QAction::triggered, m_pChecks, &ReviewChecks::onCMRecoverHighlighted);
    connect(ui->actionCheckHighlighted, &QAction::triggered, m_pChecks, &ReviewChecks::onCMCheckHighlighted);
    connect(ui->actionUncheckHighlighted, &QAction::triggered, m_pChecks, &ReviewChecks::onCMUncheckHighlighted);
    connect(ui->actionCheckAll, &QAction::triggered, m_pChecks, &ReviewChecks::onCMCheckAll);
    connect(ui->actionUncheckAll, &QAction::triggered, m_pChecks, &ReviewChecks::onCMUncheckAll);
    connect(ui->lstData, &QWidget::customContextMenuRequested, m_pChecks, &ReviewChecks::onRecordContextMenu);
    connect(ui->tblData, &QWidget::customContextMenuRequested, m_pChecks, &ReviewChecks::onRecordContextMenu);
    connect(ui->editSearch, &QLineEdit::textChanged, m_pSearch, &ReviewSearch::onSearch);
    connect(ui->btnSearchClear, &QToolButton::clicked, m_pSearch, &ReviewSearch::onClear);
    connect(ui->btnRecover, &QToolButton::clicked, m_pChecks, &ReviewChecks::onRecover);
    connect(ui->btnExportPC, &QToolButton::clicked, m_pChecks, &ReviewChecks::onRecover);
    connect(ui->btnRestore, &QToolButton::clicked, m_pChecks, &ReviewChecks::onRestore);
    connect(ui->btnBackToUp, &QToolButton::clicked, this, &frmRecoverReview::onBackToDisplayFolder);
    connect(m_pItemViews, &ReviewItemViews::gridSelectionChanged, this, &frmRecoverReview::onListIconSelectedChanged);
    connect(ui->cmbShowMethod, QOverload<int>::of(&QComboBox::currentIndexChanged), m_pSearch,
            &ReviewSearch::onShowMethodChanged);
    // Qt emits itemChanged for check states set by code as well as by the user. Code that changes
    // rows itself therefore raises the syncing flag of ReviewChecks first.
    connect(ui->treeList, &QTreeWidget::itemChanged, m_pChecks, &ReviewChecks::onLeftItemChanged);
}

void frmRecoverReview::startItemViews()
{
    // The old models must be let go before the pointers to them are overwritten below. On a first
    // start there is nothing to delete and the call only resets the state.
    stopItemViews();
    m_pTableModel = new VqTableModel(this);
    m_pTableModel->setItemData(nullptr, m_session->restoreMode());
    // Checks wait for the end of loading.
    m_pTableModel->m_checkEditable = false;
    m_pItemViews->start(m_session->workingFolder(), m_session->reader() ? m_session->reader()->backupPath() : QString(), m_session->restoreMode(),
                        isDirectScan(), m_pParentWindow ? m_pParentWindow : window());
    connect(m_pTableModel, &QAbstractItemModel::dataChanged, m_pChecks, &ReviewChecks::onTableItemChanged);
    m_pSortModel = new VqTableSortModel(this);
    m_pSortModel->setSourceModel(m_pTableModel);
    ui->tblData->setModel(m_pSortModel);
    // setModel() gives the view a new selection model, so these two connections must come after it
    // and be made again at each start. Made earlier they would hang on the previous selection
    // model.
    connect(ui->tblData->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &frmRecoverReview::onTableSelectedChanged);
    connect(ui->tblData->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &frmRecoverReview::onCurrentItemChanged);
    ui->checkDisplayDeleted->setVisible(m_session->restoreMode());
    ui->checkOnlyDisplayDeleted->setVisible(!m_session->restoreMode());

    m_pChecks->forgetSums();
    updateStatusLine();
}

// Undoes the locks set for the loading time, then brings the checks and the page in line with the
// rows that were found.
void frmRecoverReview::itemViewsLoadingEnded()
{
    if (m_pTableModel)
        m_pTableModel->m_checkEditable = true;
    m_pItemViews->setInteractive(true);
    m_pItemViews->header()->setSectionsClickable(true);
    // What the tree shows checked is checked: every row found of the kinds
    // that have rows.
    const bool wasSyncing = m_pChecks->isSyncing();
    // The flag is raised while kinds are checked by code and then put back to its former value
    // rather than to false, so a caller that was already syncing stays so.
    m_pChecks->setSyncing(true);
    // Only fully checked rows count; a partially checked one is passed over.
    for (QTreeWidgetItem* row : m_pChecks->enabledKindRows())
        if (row->checkState(0) == Qt::Checked)
            m_pChecks->setKindChecked(row->data(0, kTreeIdRole).toInt(), true);
    m_pChecks->setSyncing(wasSyncing);
    // The kind on show is filtered and drawn again so that the page reflects what it holds now
    // that loading is over.
    if (m_pCurrentData) {
        m_pCurrentData->filter(m_pCurrentData->currentFolderIndex());
        showCurrentCategory();
        placeDataInvalidTip();
    }
    updateStatusLine();
}

void frmRecoverReview::waitForItemViews()
{
    // Nothing may read the rows once the result store is gone.
    stopItemViews();
    // A share of the store is handed over, so its rows can outlive this screen's own hold on them
    // for as long as someone still needs them.
    m_pItemViews->waitForEnd(m_session->sharedResults());
}

void frmRecoverReview::stopItemViews()
{
    // This must come before the current kind is cleared: dropping a search stores the typed text
    // in the kind the screen shows, and with no kind the text would be lost.
    dropPendingSearch();
    m_nCurrentType = -1;
    m_pCurrentData = nullptr;
    m_pCurrentRow = nullptr;
    m_pItemViews->clearList();
    // The view lets go of the models before they are deleted, and the sort model goes before the
    // table model it reads from. Deleting a null pointer does nothing, so stopping twice is
    // harmless here.
    ui->tblData->setModel(nullptr);
    delete m_pSortModel;
    m_pSortModel = nullptr;
    delete m_pTableModel;
    m_pTableModel = nullptr;
    m_pChecks->reset();
    m_bShowingCategory = false;
    m_pItemViews->dataInvalidTip()->hide();
}

bool frmRecoverReview::isLoadingFinished() const
{
    // False also when no loading was ever begun or the review is not active, so a false answer
    // does not mean that a loader is running.
    return m_bActive && m_session->loading() && m_session->loading()->isFinished();
}

// ------------------------------------------------------------ the page

void frmRecoverReview::showSelectedCategory(QTreeWidgetItem* row)
{
    // Must run before the current kind is replaced, or the pending text would be stored with the
    // newly chosen kind instead of the one it was typed for.
    dropPendingSearch();
    m_pCurrentRow = row;
    m_nCurrentType = row ? row->data(0, kTreeIdRole).toInt() : -1;
    // Every negative id is brought to -1, the one value for "no kind". The device page needs no
    // thumbnails, so the loader is retired as well.
    if (m_nCurrentType < 0) {
        m_nCurrentType = -1;
        m_pCurrentData = nullptr;
        m_pItemViews->retireLoader();
        ui->stackedData->setCurrentWidget(ui->pageDeviceInfo);
    } else {
        m_pCurrentData = m_session->results() ? m_session->results()->getVqData(m_nCurrentType) : nullptr;
        if (m_pCurrentData) {
            m_pCurrentData->filter(m_pCurrentData->currentFolderIndex());
            showCurrentCategory();
        }
    }
    // During loading the tip is left alone; itemViewsLoadingEnded places it for the current kind
    // afterwards.
    if (!isLoading())
        placeDataInvalidTip();
}

void frmRecoverReview::showCurrentCategory()
{
    // Guards against coming in again from a signal raised while the page is being filled.
    // ReviewSearch also asks for this flag and ignores changes of the deleted box meanwhile.
    if (m_bShowingCategory || !m_pCurrentData)
        return;
    m_bShowingCategory = true;
    VqData* data = m_pCurrentData;
    const int type = m_nCurrentType;

    QCheckBox* deletedBox = m_session->restoreMode() ? ui->checkDisplayDeleted : ui->checkOnlyDisplayDeleted;
    {
        // The boxes show the kind's kept filters; that is no user change.
        const QSignalBlocker b1(deletedBox);
        // Without the block, setText() would reach ReviewSearch::onSearch through textChanged and
        // start a search just because a kind is shown.
        const QSignalBlocker b2(ui->editSearch);
        deletedBox->setChecked(data->filterODD());
        // While a search runs the field holds what the user typed.
        const QString text = m_pSearch->isPending() ? ui->editSearch->text() : data->filterText(data->currentFolderIndex());
        // Setting an equal text would still move the cursor to the end and drop the selection,
        // which disturbs someone who is typing while results come in.
        if (ui->editSearch->text() != text)
            ui->editSearch->setText(text);
        // Set by hand because onSearch, which does this for typed text, is cut off by the block
        // above.
        ui->btnSearchClear->setEnabled(!text.isEmpty());
    }
    ui->btnBackToUp->hide();
    ui->editSearch->show();
    ui->btnSearchClear->show();

    updateTopCounters();
    fillShowByCombo();

    // The filtered count decides between rows and the empty page. A kind with 300 rows and a
    // search that matches none gives 0 and goes to the empty page.
    const int n = data->count(1);
    if (data->currentFolderIndex() != -1)
        ui->btnBackToUp->show();

    // Detail is switched off for every kind first and comes back at the end of the branch below,
    // only for a kind that has rows and a detail page.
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
            // Any other kind with details shares the note page; a new kind needs its own case only
            // if it has its own page.
            default: ui->stackedDetail->setCurrentWidget(ui->pageDetailNote); break;
            }
        }
        if (VqBackup::displayIcon(type)) {
            fillIconList();
        } else {
            // A table has no pictures to load, so the loader of a grid shown before is stopped.
            // The grid branch instead starts a new loader through listFiles.
            m_pItemViews->retireLoader();
            fillTable();
        }
        if (detail)
            onDetailShow();
    } else {
        m_pItemViews->retireLoader();
        ui->lstData->clear();
        if (m_pTableModel)
            m_pTableModel->setItemData(nullptr, m_session->restoreMode());
        // Rows that exist but are all filtered out get the hint to reset the filters; a kind
        // without any rows gets the other text.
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
    // Nothing between raising this flag and here returns early. A return added in between must
    // clear it too, or no kind would be drawn again.
    m_bShowingCategory = false;
}

void frmRecoverReview::fillIconList()
{
    m_pItemViews->listFiles(m_pCurrentData, m_session->results(), isDirectScan());
}

void frmRecoverReview::slotUpdateThumbnail(int pos, QImage* im, int nThreadFlagID)
{
    // sender() names the loader only while this runs as a slot called by its signal. The views
    // compare it with the current loader, so late pictures of a replaced one are not taken.
    m_pItemViews->updateThumbnail(sender(), pos, im, nThreadFlagID);
}

void frmRecoverReview::fillTable()
{
    if (!m_pTableModel)
        return;
    QItemSelectionModel* selection = ui->tblData->selectionModel();
    // Selections made while the table is refilled must not reach onTableSelectedChanged, which
    // would overwrite the kind's remembered item before it is found again.
    disconnect(selection, &QItemSelectionModel::selectionChanged, this, &frmRecoverReview::onTableSelectedChanged);
    m_pItemViews->tableDelegate()->resetTextIndent();
    VqData* data = m_pCurrentData;
    VqAbstractItem* selected = data->selectedItem();
    // The model is emptied first, so the sort order below is set without rows to move; the rows
    // come in afterwards with setItemData().
    m_pTableModel->setItemData(nullptr, false);
    {
        // Restoring the kind's sort is no user choice.
        const QSignalBlocker block(m_pItemViews->header());
        m_pItemViews->header()->setSortIndicator(data->sortColumn(), data->sortOrder());
        const bool inOrder = m_pSearch->inViewOrder(data);
        // Column -1 makes the proxy keep the source order. If a background search has already
        // sorted 20,000 rows by column 2, the header still shows column 2 but the proxy does not
        // sort again. Once the data's stamp changes, inViewOrder says no and column 2 is passed.
        m_pSortModel->sort(inOrder ? -1 : data->sortColumn(), data->sortOrder());
    }
    m_pTableModel->setItemData(data, m_session->restoreMode());
    applyColumnWidths();

    int row = 0;
    if (selected) {
        const int rows = m_pTableModel->rowCount();
        // Searches the filtered rows in source order and translates the hit into a view row. If
        // the item is source row 2 and sorts to the top, row becomes 0. An item that was filtered
        // out is not found, and row stays 0, the first one shown.
        for (int r = 0; r < rows; ++r)
            if (data->at(r, true) == selected) {
                row = m_pSortModel->mapFromSource(m_pTableModel->index(r, 0)).row();
                break;
            }
    }
    if (m_pSortModel->rowCount() > 0) {
        // mapFromSource() gives -1 for a row the proxy does not show; qMax turns that into the
        // first row.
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
    // The order is kept with the kind, and fillTable puts it back when the kind is shown again.
    m_pCurrentData->saveSort(logicalIndex, order);
    ui->tblData->reset();
    if (m_pSortModel && m_pSortModel->rowCount() > 0) {
        // The old selection is not carried through a sort: the top row is selected, and through
        // onTableSelectedChanged it becomes the item the kind remembers.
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
    // The view's rows are in sorted order while the kind counts in its own, so the index is mapped
    // first. View row 0 may be source row 7, and then at(7, true) is kept. Of several selected
    // rows only the first in the list is remembered.
    const QModelIndex source = m_pSortModel->mapToSource(rows.first());
    m_pCurrentData->setSelectedItem(source.isValid() ? m_pCurrentData->at(source.row(), true) : nullptr);
}

void frmRecoverReview::onListIconSelectedChanged()
{
    if (!m_pCurrentData)
        return;
    const QList<QListWidgetItem*> selected = ui->lstData->selectedItems();
    // The grid has no sort proxy to map through; each list item carries its index in the kind's
    // filtered rows.
    m_pCurrentData->setSelectedItem(
        selected.isEmpty() ? nullptr : m_pCurrentData->at(selected.first()->data(ItemIndexRole).toInt(), true));
}

void frmRecoverReview::onLoadSubItems(int nIndexInVqData)
{
    if (!m_pCurrentData)
        return;
    // The folder is set before filtering and drawing, because both use the current index. The
    // search field then shows the text kept for that folder, not the one of the level above.
    m_pCurrentData->setCurrentFolderIndex(nIndexInVqData);
    m_pCurrentData->filter(m_pCurrentData->currentFolderIndex());
    showCurrentCategory();
    updateStatusLine();
}

void frmRecoverReview::onBackToDisplayFolder()
{
    if (!m_pCurrentData)
        return;
    // Index -1 stands for the top level, where the folders themselves are listed.
    m_pCurrentData->setCurrentFolderIndex(-1);
    m_pCurrentData->filter(-1);
    showCurrentCategory();
    updateStatusLine();
}

void frmRecoverReview::onDetailShow()
{
    // The Show event this causes is watched by TableShowFilter, so the column widths are fitted
    // again with the pane open.
    ui->stackedDetail->show();
    ui->btnDetailHide->show();
    ui->btnDetailShow->hide();
}

void frmRecoverReview::onDetailHide()
{
    // Hiding is not an event the filter watches; widths are fitted again only when the table or
    // its area is resized as a result.
    ui->stackedDetail->hide();
    ui->btnDetailHide->hide();
    ui->btnDetailShow->show();
}

void frmRecoverReview::updateTopCounters()
{
    if (!m_pCurrentData || !isAppKind(m_nCurrentType))
        return;
    VqData* data = m_pCurrentData;
    // At the top level the rows are the apps, so the filtered count is the number of apps and the
    // files are counted across them. Inside a folder the labels change to its name and its own
    // counts.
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
    // The tip sits in the data area's layout above the page, so it pushes the
    // search bar, the table and the detail pane down instead of covering
    // them; the layout gives it the height its wrapped text needs.
    FrmDataInvalidTip* tip = m_pItemViews->dataInvalidTip();
    // Without a current kind tryShow() is not called at all. Otherwise it decides for this kind,
    // and a tip left over from the previous kind is hidden when the answer is no.
    if (!m_pCurrentData || !tip->tryShow(m_pCurrentData)) {
        tip->hide();
        return;
    }
    tip->show();
    // The timer starts anew at each placing, so a tip shown for another kind does not inherit time
    // already used up.
    tip->restartTimer();
}
