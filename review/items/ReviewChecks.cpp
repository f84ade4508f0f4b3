// Check states, the status line, the context menu and the hand-over of the
// marked rows.

#include "ReviewChecks.h"
#include "ReviewHost.h"
#include "ReviewSession.h"
#include "ReviewItemViews.h"
#include "ui_frmRecoverReview.h"

#include "CheckBoxHeaderView.h"
#include "DataTypeId.h"
#include "ReviewRoles.h"
#include "UICommonUtils.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"
#include "VqFileItemDelegate.h"
#include "VqTableModel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QListWidget>
#include <QMenu>

#include <algorithm>

namespace {

// The tree rows carry their id under this role. An id of zero or above picks the kind's data
// through getVqData(); DT_Overview and DT_Group are told apart by comparison.
const int kTreeIdRole = Qt::UserRole;


} // namespace

ReviewChecks::ReviewChecks(ReviewHost* host, Ui::frmRecoverReview* ui, QObject* parent)
    : QObject(parent), m_pHost(host), ui(ui)
{
}

// Null before the first menu is opened, and again once the last one has been deleted, because the
// guarded pointer clears itself.
QMenu* ReviewChecks::contextMenu() const
{
    return m_pContextMenu.data();
}

void ReviewChecks::reset()
{
    // deleteLater() lets a menu that is still handling an event finish first, so contextMenu() may
    // go on returning it until the event loop deletes it.
    if (m_pContextMenu)
        m_pContextMenu->deleteLater();
    m_bPropagatingRoot = false;
}

// ------------------------------------------------------------- check changes

void ReviewChecks::onCheckAllChanged(int state)
{
    // Unchecking is refused while loading: the header goes back to checked, with its signals
    // blocked so that this does not call the slot again.
    if (m_pHost->session()->isLoading()) {
        const QSignalBlocker block(m_pHost->itemViews()->header());
        m_pHost->itemViews()->header()->setCheckState(Qt::Checked);
        return;
    }
    // m_bSyncing is set while this class changes check states itself. Slots that find it set
    // return, so one click does not set off a chain of updates.
    if (m_bSyncing || !m_pHost->currentItemData())
        return;
    // Partial is a state to show, not a command, so it is turned into checked. The signals stay
    // unblocked here so that the change can come back into this slot and do the work.
    if (state == Qt::PartiallyChecked) {
        m_pHost->itemViews()->header()->setCheckState(Qt::Checked);
        return;
    }
    m_bSyncing = true;
    const bool on = state == Qt::Checked;
    // The data changes first and the view follows. List items hold a check state of their own and
    // are set one by one; the table reads its states from the model and needs just a refresh.
    m_pHost->currentItemData()->setCheckAll(on);
    if (VqBackup::displayIcon(m_pHost->currentType())) {
        for (QListWidgetItem* item : qAsConst(m_pHost->itemViews()->listedItems()))
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    } else if (m_pHost->tableModel()) {
        m_pHost->tableModel()->refreshAll();
    }
    // Still under m_bSyncing, so the tree rows this sets are not taken for clicks by
    // onLeftItemChanged().
    updateCheckAllState();
    m_bSyncing = false;
    updateStatusLine();
}

// Folder index -1 is the top level, where the header's path through onCheckAllChanged() does the
// work. Inside a folder the header is left out and the folder's own items and data are set
// directly.
void ReviewChecks::setCheckAllHere(bool on)
{
    if (!m_pHost->currentItemData())
        return;
    const int folder = m_pHost->currentItemData()->currentFolderIndex();
    if (folder == -1) {
        m_pHost->itemViews()->header()->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        // The header may already show the state while rows differ (a
        // folder partly checked): the rows follow all the same.
        if (!m_pHost->currentItemData()->checkedAll(on))
            onCheckAllChanged(on ? Qt::Checked : Qt::Unchecked);
        return;
    }
    for (QListWidgetItem* item : qAsConst(m_pHost->itemViews()->listedItems()))
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    m_pHost->currentItemData()->setFolderCheckAll(folder, on);
    // Emitted on the delegate's behalf, once after the whole batch, when both the items and the
    // folder's data already hold the new state.
    emit m_pHost->itemViews()->fileDelegate()->sgItemChanged();
}

void ReviewChecks::onCMCheckAll()
{
    setCheckAllHere(true);
}

void ReviewChecks::onCMUncheckAll()
{
    setCheckAllHere(false);
}

// Touches the selected rows and leaves the others as they are. With an icon kind this method
// writes both the widget and the data; with a table the write goes through the sort model, which
// maps the index to its source row.
void ReviewChecks::setCheckHighlighted(bool on)
{
    if (!m_pHost->currentItemData())
        return;
    if (VqBackup::displayIcon(m_pHost->currentType())) {
        for (QListWidgetItem* item : ui->lstData->selectedItems()) {
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            // The item's check state and the row's flag are separate records, so both are set.
            // ItemIndexRole gives the row's position in the data; a position without a row is
            // skipped.
            if (VqAbstractItem* row = m_pHost->currentItemData()->at(item->data(ItemIndexRole).toInt(), true))
                row->setFlag(on, ItemChecked);
        }
        // If a sync is already running, whoever holds the flag is left to bring the header and
        // tree up to date.
        if (!m_bSyncing) {
            m_bSyncing = true;
            updateCheckAllState();
            m_bSyncing = false;
        }
    } else if (m_pHost->sortModel()) {
        // selectedRows() returns the column 0 index of each selected row, the same column
        // onTableItemChanged() reacts to.
        for (const QModelIndex& index : ui->tblData->selectionModel()->selectedRows())
            m_pHost->sortModel()->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    updateStatusLine();
}

void ReviewChecks::onCMCheckHighlighted()
{
    setCheckHighlighted(true);
}

void ReviewChecks::onCMUncheckHighlighted()
{
    setCheckHighlighted(false);
}

// Check states live in column 0, so a change that starts in another column is ignored. So are the
// changes from refreshAll() in onCheckAllChanged(), which runs under m_bSyncing.
void ReviewChecks::onTableItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (m_bSyncing || !topLeft.isValid() || !bottomRight.isValid() || topLeft.column() != 0)
        return;
    m_bSyncing = true;
    updateCheckAllState();
    m_bSyncing = false;
    updateStatusLine();
}

void ReviewChecks::onListItemChanged()
{
    if (m_bSyncing)
        return;
    // Held during the update because it writes check states into the tree, which would otherwise
    // come back through onLeftItemChanged() as if the user had clicked there.
    m_bSyncing = true;
    updateCheckAllState();
    m_bSyncing = false;
    updateStatusLine();
}

// The kind rows that take part in the root's state, both when the root is clicked and when it is
// summed up. Disabled and hidden rows, and those with a negative id, neither receive its state nor
// count towards it.
QList<QTreeWidgetItem*> ReviewChecks::enabledKindRows() const
{
    QList<QTreeWidgetItem*> rows;
    QTreeWidgetItem* root = ui->treeList->topLevelItem(0);
    if (!root)
        return rows;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* row = root->child(i);
        if (row->data(0, kTreeIdRole).toInt() >= 0 && !row->isDisabled() && !row->isHidden())
            rows << row;
    }
    return rows;
}

// Works out the root from the kind rows, and needs the results to tell which kinds are empty.
// Callers hold m_bSyncing, or the new root state would be passed down to the kinds again.
void ReviewChecks::setRootFromKinds()
{
    QTreeWidgetItem* root = ui->treeList->topLevelItem(0);
    if (!root || !m_pHost->session()->results())
        return;
    // A kind without rows agrees with either state.
    bool allChecked = true;
    // Example: a checked kind with rows and an unchecked empty one leave allChecked true and
    // allUnchecked false, so the root is checked. If all kinds are empty both stay true, and
    // checked wins because it is tested first.
    bool allUnchecked = true;
    for (QTreeWidgetItem* row : enabledKindRows()) {
        VqData* data = m_pHost->session()->results()->getVqData(row->data(0, kTreeIdRole).toInt());
        const bool empty = !data || data->allCount(0) == 0;
        const Qt::CheckState s = row->checkState(0);
        allChecked = allChecked && (s == Qt::Checked || empty);
        allUnchecked = allUnchecked && (s == Qt::Unchecked || empty);
    }
    root->setCheckState(0, allChecked ? Qt::Checked : allUnchecked ? Qt::Unchecked : Qt::PartiallyChecked);
}

// Runs for clicks and for states set by code. A click on the root sets the kind rows, which brings
// this slot back once for each row that changes; those nested calls update the data, and the root
// is summed up at the end.
void ReviewChecks::onLeftItemChanged(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column)
    if (!item)
        return;
    const int id = item->data(0, kTreeIdRole).toInt();
    if (m_pHost->session()->isLoading()) {
        if (m_bSyncing)
            return;
        // Everything found so far stays checked until loading ends.
        if (id != DT_Group && !item->isDisabled() && item->checkState(0) != Qt::Checked) {
            const bool was = m_bSyncing;
            m_bSyncing = true;
            item->setCheckState(0, Qt::Checked);
            m_bSyncing = was;
        }
        return;
    }
    if (id == DT_Overview) {
        if (m_bSyncing)
            return;
        // Setting the root to checked calls this slot again, and that nested call passes the state
        // down, so this one has nothing left to do.
        if (item->checkState(0) == Qt::PartiallyChecked) {
            item->setCheckState(0, Qt::Checked);
            return;
        }
        // m_bSyncing must stay off here, since the kind rows' changes have to come back into this
        // slot. This second flag just stops them from recalculating the root midway: with two
        // checked kinds being unchecked, the first would otherwise turn the root partial.
        m_bPropagatingRoot = true;
        const Qt::CheckState state = item->checkState(0);
        for (QTreeWidgetItem* row : enabledKindRows())
            row->setCheckState(0, state);
        m_bPropagatingRoot = false;
        // Each kind row has been handled; the root then sums them up once.
        m_bSyncing = true;
        setRootFromKinds();
        m_bSyncing = false;
    } else if (id >= 0) {
        const Qt::CheckState state = item->checkState(0);
        // A partial kind row comes from updateCheckAllState() and asks for nothing; the rows
        // behind it already differ.
        if (state == Qt::PartiallyChecked || m_bSyncing)
            return;
        m_bSyncing = true;
        // A waiting search is dropped before setKindChecked() saves and replaces the filter text
        // of the kind on screen.
        if (id == m_pHost->currentType())
            m_pHost->dropPendingSearch();
        setKindChecked(id, state != Qt::Unchecked);
        // setKindChecked() has filtered the data anew, so the kind on screen is shown again, still
        // under m_bSyncing so that filling the view does not count as checking.
        if (id == m_pHost->currentType())
            m_pHost->showCurrentCategory();
        if (!m_bPropagatingRoot)
            setRootFromKinds();
        m_bSyncing = false;
    }
    updateStatusLine();
}

// Checks or unchecks a whole kind from its tree row. It changes the data alone; the caller
// refreshes the view and the root.
void ReviewChecks::setKindChecked(int id, bool on)
{
    VqData* data = m_pHost->session()->results() ? m_pHost->session()->results()->getVqData(id) : nullptr;
    if (!data)
        return;
    // Read before the filters are replaced below, as they could not be recovered afterwards.
    const int folder = data->currentFolderIndex();
    const bool keptOdd = data->filterODD();
    const QString keptText = data->filterText(folder);
    // Every row of the folder is meant, whatever the filters hide.
    data->setFilterODD(m_pHost->session()->restoreMode(), m_pHost->session()->restoreMode());
    data->setFilterText(QString());
    data->filterFileUseMethod(0);
    // The order matters: the widened filters must be applied before setCheckAll(), or rows they
    // had hidden would be missed. Switching on leaves the widened filters in place; switching off
    // puts the ODD filter and the text back.
    data->filter(folder);
    data->setCheckAll(on);
    if (!on) {
        // The kind's filters come back, and with them its list, so the
        // list and the filter boxes agree.
        data->setFilterODD(keptOdd, m_pHost->session()->restoreMode());
        data->setFilterText(keptText);
        data->filter(folder);
    }
}

// Carries check states from the data to the header, the kind's row and the root, never the other
// way. It can be called with or without m_bSyncing held.
void ReviewChecks::updateCheckAllState()
{
    if (!m_pHost->currentItemData())
        return;
    VqData* data = m_pHost->currentItemData();
    QTreeWidgetItem* row = m_pHost->currentCategoryRow();
    // The header speaks for the rows in view, the tree row for every file
    // of the kind (also those filtered out or inside folders).
    const Qt::CheckState header = data->checkedAll(true)    ? Qt::Checked
                                  : data->checkedAll(false) ? Qt::Unchecked
                                                            : Qt::PartiallyChecked;
    // Example: with 10 files, 3 of them checked and just those 3 in view, the header is checked
    // and the tree row partial. A kind with no files is unchecked, because zero is tested first.
    const int checkedFiles = data->listCount(true);
    const Qt::CheckState kind = checkedFiles == 0                     ? Qt::Unchecked
                                : checkedFiles == data->listCount(false) ? Qt::Checked
                                                                        : Qt::PartiallyChecked;
    {
        // Without the blocker a partial state set here could reach onCheckAllChanged(), which
        // turns partial into checked.
        const QSignalBlocker block(m_pHost->itemViews()->header());
        m_pHost->itemViews()->header()->setCheckState(header);
    }
    // The earlier value is put back at the end, so a caller that already holds the flag does not
    // lose it halfway through its own work.
    const bool was = m_bSyncing;
    m_bSyncing = true;
    if (row && !row->isDisabled())
        row->setCheckState(0, kind);
    QTreeWidgetItem* root = ui->treeList->topLevelItem(0);
    // While the root's state is being passed down the root is left alone; onLeftItemChanged() sums
    // it up afterwards. Otherwise one partial kind settles it without looking at the rest.
    if (root && !m_bPropagatingRoot) {
        if (row && row->checkState(0) == Qt::PartiallyChecked) {
            root->setCheckState(0, Qt::PartiallyChecked);
        } else {
            bool anyChecked = false;
            bool anyUnchecked = false;
            bool anyPartial = false;
            for (QTreeWidgetItem* r : enabledKindRows()) {
                const Qt::CheckState s = r->checkState(0);
                anyChecked = anyChecked || s == Qt::Checked;
                anyUnchecked = anyUnchecked || s == Qt::Unchecked;
                anyPartial = anyPartial || s == Qt::PartiallyChecked;
            }
            // One checked and one unchecked kind make the root partial. With no kind rows at all
            // the three flags stay false and the root is unchecked.
            root->setCheckState(0, anyPartial || (anyChecked && anyUnchecked) ? Qt::PartiallyChecked
                                   : anyChecked                                ? Qt::Checked
                                                                               : Qt::Unchecked);
        }
    }
    m_bSyncing = was;
    m_pHost->updateTopCounters();
}

// The sums are kept in m_statusSums, in the order total size, total count, selected size, selected
// count. They are added up again on request, during loading, or while the first is negative, which
// marks them as not yet filled.
void ReviewChecks::updateStatusLine(bool recount)
{
    const bool loading = m_pHost->session()->isLoading();
    if (recount || loading || m_statusSums[0] < 0) {
        QList<int> kinds;
        // In restore mode the line covers just the kinds handed over, if there are any; otherwise
        // it covers them all.
        if (m_pHost->session()->restoreMode() && !m_pHost->session()->handedOverKinds().isEmpty())
            kinds = m_pHost->session()->handedOverKinds().values();
        else
            for (int t = 0; t < DT_Count; ++t)
                kinds << t;
        qint64 sums[4] = {0, 0, 0, 0};
        if (m_pHost->session()->results()) {
            for (int t : qAsConst(kinds)) {
                sums[0] += m_pHost->session()->results()->listSize(t, false);
                sums[1] += m_pHost->session()->results()->listCount(t, false);
                // Selected sums are skipped during loading, when everything found counts as
                // checked and the totals stand in for them below. The stored values are then 0, so
                // the first call after loading needs a recount.
                if (!loading) {
                    sums[2] += m_pHost->session()->results()->listSize(t, true);
                    sums[3] += m_pHost->session()->results()->listCount(t, true);
                }
            }
        }
        std::copy(sums, sums + 4, m_statusSums);
    }
    qint64 totalSize = m_statusSums[0];
    qint64 totalCount = m_statusSums[1];
    qint64 selSize = m_statusSums[2];
    qint64 selCount = m_statusSums[3];
    if (loading) {
        selSize = totalSize;
        selCount = totalCount;
    }
    const QString unit = QCoreApplication::translate("frmRecoverReview", "%1 %2B");
    // arg() fills the lowest numbered placeholder left, so the calls run from %1 to %4 whatever
    // order a translation puts them in. With nothing selected, text in the search box decides
    // between "Filtered" and "Found".
    if (selCount != 0)
        ui->lblInfo->setText(QCoreApplication::translate("frmRecoverReview", "Total: %4 item(s) %3   selected: %2 item(s) %1")
                                 .arg(UICommonUtils::formatByteSize(quint64(selSize), unit))
                                 .arg(selCount)
                                 .arg(UICommonUtils::formatByteSize(quint64(totalSize), unit))
                                 .arg(totalCount));
    else if (!ui->editSearch->text().isEmpty())
        ui->lblInfo->setText(QCoreApplication::translate("frmRecoverReview", "Files Filtered: %2 item(s) (%1)").arg(UICommonUtils::formatByteSize(quint64(totalSize), unit)).arg(totalCount));
    else
        ui->lblInfo->setText(QCoreApplication::translate("frmRecoverReview", "Files Found: %2 item(s) (%1)").arg(UICommonUtils::formatByteSize(quint64(totalSize), unit)).arg(totalCount));
}

// -------------------------------------------------------------- context menu

QList<VqAbstractItem*> ReviewChecks::highlightedRows() const
{
    QList<VqAbstractItem*> rows;
    if (!m_pHost->currentItemData())
        return rows;
    if (VqBackup::displayIcon(m_pHost->currentType())) {
        for (QListWidgetItem* item : ui->lstData->selectedItems())
            if (VqAbstractItem* row = m_pHost->currentItemData()->at(item->data(ItemIndexRole).toInt(), true))
                rows << row;
    } else if (m_pHost->sortModel() && ui->tblData->selectionModel()) {
        for (const QModelIndex& index : ui->tblData->selectionModel()->selectedRows()) {
            // The view's order follows the sorting, the data's does not: the first row on screen
            // may be row 7 of the source, and 7 is what at() must be given.
            const QModelIndex source = m_pHost->sortModel()->mapToSource(index);
            if (VqAbstractItem* row = source.isValid() ? m_pHost->currentItemData()->at(source.row(), true) : nullptr)
                rows << row;
        }
    }
    return rows;
}

void ReviewChecks::onRecordContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos)
    if (m_pHost->session()->isLoading() || m_pHost->currentType() == -1 || !m_pHost->currentItemData())
        return;
    // popup() returns at once, so the previous menu outlives the call that opened it and is
    // deleted here before its pointer is replaced.
    if (m_pContextMenu)
        delete m_pContextMenu.data();
    VqData* data = m_pHost->currentItemData();
    ui->actionRecoverChecked->setEnabled(data->count(17) != 0);
    // Example: one checked and one unchecked row clear both flags, so both actions are offered.
    // With nothing highlighted both stay true and neither is.
    bool allChecked = true;
    bool allUnchecked = true;
    const QList<VqAbstractItem*> rows = highlightedRows();
    for (VqAbstractItem* row : rows) {
        const Qt::CheckState s = data->getFolderItemCheckState(row);
        allChecked = allChecked && s == Qt::Checked;
        allUnchecked = allUnchecked && s == Qt::Unchecked;
    }
    ui->actionRecoverHighlighted->setEnabled(!rows.isEmpty());
    ui->actionCheckHighlighted->setEnabled(!allChecked);
    ui->actionUncheckHighlighted->setEnabled(!allUnchecked);
    ui->actionCheckAll->setEnabled(!data->checkedAll(true));
    ui->actionUncheckAll->setEnabled(!data->checkedAll(false));

    // Over the screen, styled by its sheet.
    m_pContextMenu = new QMenu(qobject_cast<QWidget*>(parent()));
    m_pContextMenu->setObjectName(QStringLiteral("menuRecords"));
    // The actions belong to the form and are just shown here, so deleting the menu leaves them
    // alive for the next one.
    m_pContextMenu->addAction(ui->actionRecoverChecked);
    m_pContextMenu->addAction(ui->actionRecoverHighlighted);
    m_pContextMenu->addSeparator();
    m_pContextMenu->addAction(ui->actionCheckHighlighted);
    m_pContextMenu->addAction(ui->actionUncheckHighlighted);
    m_pContextMenu->addSeparator();
    m_pContextMenu->addAction(ui->actionCheckAll);
    m_pContextMenu->addAction(ui->actionUncheckAll);
    // Not exec(): the screen goes on while the menu is open.
    m_pContextMenu->popup(QCursor::pos());
}

// ---------------------------------------------------------------- hand-over

void ReviewChecks::onCMRecoverChecked()
{
    if (!m_pHost->currentItemData() || !m_pHost->session()->results())
        return;
    // Marks on all kinds are cleared first, so that nothing left from an earlier hand-over goes
    // along with the current kind.
    for (int t = 0; t < DT_Count; ++t)
        if (VqData* d = m_pHost->session()->results()->getVqData(t))
            d->resetRecover(false);
    m_pHost->currentItemData()->resetRecover(true);
    m_pHost->startRecover();
}

void ReviewChecks::onCMRecoverHighlighted()
{
    if (!m_pHost->currentItemData() || !m_pHost->session()->results())
        return;
    for (int t = 0; t < DT_Count; ++t)
        if (VqData* d = m_pHost->session()->results()->getVqData(t))
            d->resetRecover(false);
    // The highlighted rows are marked whether or not they are checked, and their check states stay
    // as they are.
    for (VqAbstractItem* row : highlightedRows())
        m_pHost->currentItemData()->setRecover(row, true);
    m_pHost->startRecover();
}

void ReviewChecks::askToWaitForLoading(bool restore)
{
    m_pHost->information(restore ? QCoreApplication::translate("frmRecoverReview", "You can only restore iOS data when the scanning is completed, please wait...")
                        : QCoreApplication::translate("frmRecoverReview", "You can only recover iOS data when the scanning is completed, please wait..."));
}

// Unlike the menu's actions, which hand over from the current kind alone, this marks rows in every
// kind that has data, and it waits until loading has finished.
void ReviewChecks::onRecover()
{
    if (!m_pHost->isLoadingFinished()) {
        askToWaitForLoading(m_pHost->session()->restoreMode());
        return;
    }
    for (int t = 0; t < DT_Count; ++t)
        if (VqData* d = m_pHost->session()->results()->getVqData(t))
            d->resetRecover(true);
    m_pHost->startRecover();
}

void ReviewChecks::onRestore()
{
    if (!m_pHost->isLoadingFinished()) {
        askToWaitForLoading(true);
        return;
    }
    // The marking is the same as in onRecover(); the difference is that the marked rows then go to
    // the device.
    for (int t = 0; t < DT_Count; ++t)
        if (VqData* d = m_pHost->session()->results()->getVqData(t))
            d->resetRecover(true);
    m_pHost->startRestoreToDevice();
}
