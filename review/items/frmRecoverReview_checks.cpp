// Search, the deleted filter and "Show by" of the review, the check states
// kept in step between tree, header, rows and folders, the status line, the
// context menu and the hand-over of the marked rows to recovery or restore.

#include "frmRecoverReview.h"
#include "ui_frmRecoverReview.h"

#include "CCommonUtils.h"
#include "CheckBoxHeaderView.h"
#include "DataTypeId.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "ReviewRoles.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"
#include "VqFileItemDelegate.h"
#include "VqTableModel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QListWidget>
#include <QMenu>
#include <QThreadPool>

#include <algorithm>

namespace {

const int kTreeIdRole = Qt::UserRole;

// Rows in the order the table's sort proxy shows them: deleted records
// first in both orders, then by the column's sort value (dates and whole
// numbers as numbers), or by its lower-cased text when it has none.
void sortAsTheTable(QVector<VqAbstractItem*>& rows, int column, Qt::SortOrder order)
{
    struct Key {
        VqAbstractItem* item;
        bool deleted;
        bool integer;
        qint64 number;
        QVariant value;
    };
    QVector<Key> keys;
    keys.reserve(rows.size());
    for (VqAbstractItem* item : qAsConst(rows)) {
        Key k{item, item->flag(ItemDeleted), false, 0, item->sortValue(column)};
        if (k.value.userType() == QMetaType::QDateTime)
            k.value = QVariant(qlonglong(k.value.toDateTime().toMSecsSinceEpoch()));
        else if (k.value.userType() == QMetaType::QDate)
            k.value = QVariant(qlonglong(k.value.toDate().startOfDay().toMSecsSinceEpoch()));
        if (!k.value.isValid()) {
            const QString text = column == 4 && item->flag(ItemLocked)
                ? QCoreApplication::translate("VqTableModel", "Locked")
                : CCommonUtils::normalizeStringForSurrogate(item->value(column).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            k.value = text.toLower();
        }
        switch (k.value.userType()) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::Long:
        case QMetaType::Short: case QMetaType::UShort: case QMetaType::Bool:
            k.integer = true;
            k.number = k.value.toLongLong();
            break;
        default:
            break;
        }
        keys.append(std::move(k));
    }
    const auto less = [](const Key& l, const Key& r) {
        if (l.integer && r.integer)
            return l.number < r.number;
        return CCommonUtils::itemValueLessThan(l.value, r.value);
    };
    std::stable_sort(keys.begin(), keys.end(), [order, &less](const Key& a, const Key& b) {
        if (a.deleted != b.deleted)
            return a.deleted;
        return order == Qt::AscendingOrder ? less(a, b) : less(b, a);
    });
    for (int i = 0; i < keys.size(); ++i)
        rows[i] = keys[i].item;
}

bool isAppKind(int type)
{
    return type == DT_AppPhotos || type == DT_AppVideos || type == DT_AppAudio || type == DT_AppDocument;
}

// Byte sizes as the main window writes them ("%1 %2B" -> "1.50 MB").
QString byteSize(quint64 bytes, const QString& format)
{
    static const char* const units[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
    double v = double(bytes);
    int unit = 0;
    while (v >= 1024.0 && unit < 8) {
        v /= 1024.0;
        ++unit;
    }
    return format.arg(v, 0, 'f', 2).arg(QCoreApplication::translate("MainWindow", units[unit]));
}

} // namespace

// ----------------------------------------------------------- search, filters

void frmRecoverReview::searchNow(const QString& text)
{
    dropPendingSearch();
    m_pCurrentData->setFilterText(text);
    m_pCurrentData->filter(m_pCurrentData->currentFolderIndex());
    showCurrentCategory();
    updateStatusLine(false);
}

void frmRecoverReview::onSearch(const QString& text)
{
    ui->btnSearchClear->setEnabled(!text.isEmpty());
    if (!m_pCurrentData)
        return;
    // Matching text against every column of a large kind takes longer than
    // a keystroke may hold the screen: it runs in the background, and only
    // the result for the latest text is shown.
    if (m_pCurrentData->count(0) < m_nSearchInBackgroundFrom) {
        searchNow(text);
        return;
    }
    const int generation = ++m_nSearchGeneration;
    m_bSearchPending = true;
    m_strPendingSearch = text;
    VqData* data = m_pCurrentData;
    const VqData::SearchInput input = data->searchInput();
    // A sorted table is sorted here too: sorting many rows in the screen's
    // thread would hold it as long as the search itself.
    const int sortColumn = VqBackup::displayIcon(m_nCurrentType) ? -1 : data->sortColumn();
    const Qt::SortOrder order = data->sortOrder();
    m_pSearchPool->start([this, generation, data, input, text, sortColumn, order] {
        QVector<VqAbstractItem*> rows = VqData::searchRows(input, text);
        if (sortColumn >= 0)
            sortAsTheTable(rows, sortColumn, order);
        QMetaObject::invokeMethod(
            this, [this, generation, data, text, rows, stamp = input.stamp] {
                onSearchDone(generation, data, text, rows, stamp);
            },
            Qt::QueuedConnection);
    });
}

void frmRecoverReview::onSearchDone(int generation, VqData* data, const QString& text,
                                    const QVector<VqAbstractItem*>& rows, quint64 stamp)
{
    if (generation != m_nSearchGeneration || !m_bSearchPending || data != m_pCurrentData)
        return;
    m_bSearchPending = false;
    // Rows arrived or a filter changed meanwhile: the search is made again
    // from what the kind holds now.
    if (!data->applySearch(text, rows, stamp)) {
        onSearch(text);
        return;
    }
    m_pViewOrderData = data->sortColumn() >= 0 ? data : nullptr;
    m_nViewOrderStamp = data->stamp();
    showCurrentCategory();
    updateStatusLine(false);
}

void frmRecoverReview::dropPendingSearch()
{
    if (!m_bSearchPending)
        return;
    ++m_nSearchGeneration;
    m_bSearchPending = false;
    // The kind keeps the text typed last; it is applied when the kind is
    // shown again.
    if (m_pCurrentData)
        m_pCurrentData->setFilterText(m_strPendingSearch);
}

void frmRecoverReview::onSearchClear()
{
    {
        const QSignalBlocker block(ui->editSearch);
        ui->editSearch->clear();
    }
    // The same road as typing: a large kind is searched in the background.
    onSearch(QString());
}

void frmRecoverReview::onDisplayDeletedChanged(int state)
{
    if (!m_pCurrentData || m_bShowingCategory)
        return;
    dropPendingSearch();
    m_pCurrentData->setFilterODD(state == Qt::Checked, m_bRestoreMode);
    m_pCurrentData->filter(m_pCurrentData->currentFolderIndex());
    showCurrentCategory();
    updateStatusLine();
}

void frmRecoverReview::onShowMethodChanged(int nMethod)
{
    if (!m_pCurrentData || nMethod < 0)
        return;
    dropPendingSearch();
    m_pCurrentData->filterFileUseMethod(nMethod);
    showCurrentCategory();
}

void frmRecoverReview::fillShowByCombo()
{
    if (!m_pCurrentData || isLoading())
        return;
    VqData* data = m_pCurrentData;
    const int type = m_nCurrentType;
    const bool app = isAppKind(type);
    const bool topOfApps = app && data->currentFolderIndex() == -1;
    ui->btnBackToUp->setVisible(data->currentFolderIndex() != -1);
    ui->frmFilterAppInfoBg->setVisible(app);
    ui->frmSearch->setVisible(!topOfApps);

    QCheckBox* deletedBox = m_bRestoreMode ? ui->checkDisplayDeleted : ui->checkOnlyDisplayDeleted;
    if (topOfApps)
        deletedBox->hide();
    else if (m_source == DeviceSource && m_strPath.isEmpty())
        deletedBox->show();
    else
        deletedBox->setVisible(!VqBackup::fromFile(type) || type == DT_CameraRoll || type == DT_PhotoStream
                               || type == DT_PhotoLibrary);

    if (topOfApps || (!deletedBox->isChecked() && ui->editSearch->text().isEmpty() && data->filterFileMethod() == 0)) {
        ui->lblSearchResult->hide();
    } else {
        ui->lblSearchResult->setText(tr("Files filtered: %1 item(s)").arg(data->count(1)));
        ui->lblSearchResult->show();
    }

    const bool showBy = type == DT_CameraRoll || type == DT_MessageAttachment || type == DT_WhatsAppAttachment;
    ui->frmShowChooseBg->setVisible(showBy);
    if (showBy) {
        const QSignalBlocker block(ui->cmbShowMethod);
        ui->cmbShowMethod->clear();
        ui->cmbShowMethod->addItem(tr("All"));
        ui->cmbShowMethod->addItem(tr("Pictures"));
        ui->cmbShowMethod->addItem(tr("Videos"));
        if (type != DT_CameraRoll) {
            ui->cmbShowMethod->addItem(tr("Audio"));
            ui->cmbShowMethod->addItem(tr("Others"));
        }
        ui->cmbShowMethod->setCurrentIndex(data->filterFileMethod());
    }
    ui->frmShowModBg->hide();
}

// ------------------------------------------------------------- check changes

void frmRecoverReview::onCheckAllChanged(int state)
{
    if (isLoading()) {
        const QSignalBlocker block(m_pHeader);
        m_pHeader->setCheckState(Qt::Checked);
        return;
    }
    if (m_bSyncingTree || !m_pCurrentData)
        return;
    if (state == Qt::PartiallyChecked) {
        m_pHeader->setCheckState(Qt::Checked);
        return;
    }
    m_bSyncingTree = true;
    const bool on = state == Qt::Checked;
    m_pCurrentData->setCheckAll(on);
    if (VqBackup::displayIcon(m_nCurrentType)) {
        for (QListWidgetItem* item : qAsConst(m_listedItems))
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    } else if (m_pTableModel) {
        m_pTableModel->refreshAll();
    }
    updateCheckAllState();
    m_bSyncingTree = false;
    updateStatusLine();
}

void frmRecoverReview::setCheckAllHere(bool on)
{
    if (!m_pCurrentData)
        return;
    const int folder = m_pCurrentData->currentFolderIndex();
    if (folder == -1) {
        m_pHeader->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        // The header may already show the state while rows differ (a
        // folder partly checked): the rows follow all the same.
        if (!m_pCurrentData->checkedAll(on))
            onCheckAllChanged(on ? Qt::Checked : Qt::Unchecked);
        return;
    }
    for (QListWidgetItem* item : qAsConst(m_listedItems))
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    m_pCurrentData->setFolderCheckAll(folder, on);
    emit m_pFileDelegate->sgItemChanged();
}

void frmRecoverReview::onCMCheckAll()
{
    setCheckAllHere(true);
}

void frmRecoverReview::onCMUncheckAll()
{
    setCheckAllHere(false);
}

void frmRecoverReview::setCheckHighlighted(bool on)
{
    if (!m_pCurrentData)
        return;
    if (VqBackup::displayIcon(m_nCurrentType)) {
        for (QListWidgetItem* item : ui->lstData->selectedItems()) {
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            if (VqAbstractItem* row = m_pCurrentData->at(item->data(ItemIndexRole).toInt(), true))
                row->setFlag(on, ItemChecked);
        }
        if (!m_bSyncingTree) {
            m_bSyncingTree = true;
            updateCheckAllState();
            m_bSyncingTree = false;
        }
    } else if (m_pSortModel) {
        for (const QModelIndex& index : ui->tblData->selectionModel()->selectedRows())
            m_pSortModel->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    updateStatusLine();
}

void frmRecoverReview::onCMCheckHighlighted()
{
    setCheckHighlighted(true);
}

void frmRecoverReview::onCMUncheckHighlighted()
{
    setCheckHighlighted(false);
}

void frmRecoverReview::onTableItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (m_bSyncingTree || !topLeft.isValid() || !bottomRight.isValid() || topLeft.column() != 0)
        return;
    m_bSyncingTree = true;
    updateCheckAllState();
    m_bSyncingTree = false;
    updateStatusLine();
}

void frmRecoverReview::onListItemChanged()
{
    if (m_bSyncingTree)
        return;
    m_bSyncingTree = true;
    updateCheckAllState();
    m_bSyncingTree = false;
    updateStatusLine();
}

QList<QTreeWidgetItem*> frmRecoverReview::enabledKindRows() const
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

void frmRecoverReview::setRootFromKinds()
{
    QTreeWidgetItem* root = ui->treeList->topLevelItem(0);
    if (!root || !m_pStore)
        return;
    // A kind without rows agrees with either state.
    bool allChecked = true;
    bool allUnchecked = true;
    for (QTreeWidgetItem* row : enabledKindRows()) {
        VqData* data = m_pStore->getVqData(row->data(0, kTreeIdRole).toInt());
        const bool empty = !data || data->allCount(0) == 0;
        const Qt::CheckState s = row->checkState(0);
        allChecked = allChecked && (s == Qt::Checked || empty);
        allUnchecked = allUnchecked && (s == Qt::Unchecked || empty);
    }
    root->setCheckState(0, allChecked ? Qt::Checked : allUnchecked ? Qt::Unchecked : Qt::PartiallyChecked);
}

void frmRecoverReview::onLeftItemChanged(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column)
    if (!item)
        return;
    const int id = item->data(0, kTreeIdRole).toInt();
    if (isLoading()) {
        if (m_bSyncingTree)
            return;
        // Everything found so far stays checked until loading ends.
        if (id != DT_Group && !item->isDisabled() && item->checkState(0) != Qt::Checked) {
            const bool was = m_bSyncingTree;
            m_bSyncingTree = true;
            item->setCheckState(0, Qt::Checked);
            m_bSyncingTree = was;
        }
        return;
    }
    if (id == DT_Overview) {
        if (m_bSyncingTree)
            return;
        if (item->checkState(0) == Qt::PartiallyChecked) {
            item->setCheckState(0, Qt::Checked);
            return;
        }
        m_bPropagatingRoot = true;
        const Qt::CheckState state = item->checkState(0);
        for (QTreeWidgetItem* row : enabledKindRows())
            row->setCheckState(0, state);
        m_bPropagatingRoot = false;
        // Each kind row has been handled; the root then sums them up once.
        m_bSyncingTree = true;
        setRootFromKinds();
        m_bSyncingTree = false;
    } else if (id >= 0) {
        const Qt::CheckState state = item->checkState(0);
        if (state == Qt::PartiallyChecked || m_bSyncingTree)
            return;
        m_bSyncingTree = true;
        if (id == m_nCurrentType)
            dropPendingSearch();
        setKindChecked(id, state != Qt::Unchecked);
        if (id == m_nCurrentType)
            showCurrentCategory();
        if (!m_bPropagatingRoot)
            setRootFromKinds();
        m_bSyncingTree = false;
    }
    updateStatusLine();
}

void frmRecoverReview::setKindChecked(int id, bool on)
{
    VqData* data = m_pStore ? m_pStore->getVqData(id) : nullptr;
    if (!data)
        return;
    const int folder = data->currentFolderIndex();
    const bool keptOdd = data->filterODD();
    const QString keptText = data->filterText(folder);
    // Every row of the folder is meant, whatever the filters hide.
    data->setFilterODD(m_bRestoreMode, m_bRestoreMode);
    data->setFilterText(QString());
    data->filterFileUseMethod(0);
    data->filter(folder);
    data->setCheckAll(on);
    if (!on) {
        // The kind's filters come back, and with them its list, so the
        // list and the filter boxes agree.
        data->setFilterODD(keptOdd, m_bRestoreMode);
        data->setFilterText(keptText);
        data->filter(folder);
    }
}

void frmRecoverReview::updateCheckAllState()
{
    if (!m_pCurrentData)
        return;
    VqData* data = m_pCurrentData;
    QTreeWidgetItem* row = m_pCurrentRow;
    // The header speaks for the rows in view, the tree row for every file
    // of the kind (also those filtered out or inside folders).
    const Qt::CheckState header = data->checkedAll(true)    ? Qt::Checked
                                  : data->checkedAll(false) ? Qt::Unchecked
                                                            : Qt::PartiallyChecked;
    const int checkedFiles = data->listCount(true);
    const Qt::CheckState kind = checkedFiles == 0                     ? Qt::Unchecked
                                : checkedFiles == data->listCount(false) ? Qt::Checked
                                                                        : Qt::PartiallyChecked;
    {
        const QSignalBlocker block(m_pHeader);
        m_pHeader->setCheckState(header);
    }
    const bool was = m_bSyncingTree;
    m_bSyncingTree = true;
    if (row && !row->isDisabled())
        row->setCheckState(0, kind);
    QTreeWidgetItem* root = ui->treeList->topLevelItem(0);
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
            root->setCheckState(0, anyPartial || (anyChecked && anyUnchecked) ? Qt::PartiallyChecked
                                   : anyChecked                                ? Qt::Checked
                                                                               : Qt::Unchecked);
        }
    }
    m_bSyncingTree = was;
    updateTopCounters();
}

void frmRecoverReview::updateStatusLine(bool recount)
{
    const bool loading = isLoading();
    if (recount || loading || m_statusSums[0] < 0) {
        QList<int> kinds;
        if (m_bRestoreMode && !m_types.isEmpty())
            kinds = m_types.values();
        else
            for (int t = 0; t < DT_Count; ++t)
                kinds << t;
        qint64 sums[4] = {0, 0, 0, 0};
        if (m_pStore) {
            for (int t : qAsConst(kinds)) {
                sums[0] += m_pStore->listSize(t, false);
                sums[1] += m_pStore->listCount(t, false);
                if (!loading) {
                    sums[2] += m_pStore->listSize(t, true);
                    sums[3] += m_pStore->listCount(t, true);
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
    const QString unit = tr("%1 %2B");
    if (selCount != 0)
        ui->lblInfo->setText(tr("Total: %4 item(s) %3   selected: %2 item(s) %1")
                                 .arg(byteSize(quint64(selSize), unit))
                                 .arg(selCount)
                                 .arg(byteSize(quint64(totalSize), unit))
                                 .arg(totalCount));
    else if (!ui->editSearch->text().isEmpty())
        ui->lblInfo->setText(tr("Files Filtered: %2 item(s) (%1)").arg(byteSize(quint64(totalSize), unit)).arg(totalCount));
    else
        ui->lblInfo->setText(tr("Files Found: %2 item(s) (%1)").arg(byteSize(quint64(totalSize), unit)).arg(totalCount));
}

// -------------------------------------------------------------- context menu

QList<VqAbstractItem*> frmRecoverReview::highlightedRows() const
{
    QList<VqAbstractItem*> rows;
    if (!m_pCurrentData)
        return rows;
    if (VqBackup::displayIcon(m_nCurrentType)) {
        for (QListWidgetItem* item : ui->lstData->selectedItems())
            if (VqAbstractItem* row = m_pCurrentData->at(item->data(ItemIndexRole).toInt(), true))
                rows << row;
    } else if (m_pSortModel && ui->tblData->selectionModel()) {
        for (const QModelIndex& index : ui->tblData->selectionModel()->selectedRows()) {
            const QModelIndex source = m_pSortModel->mapToSource(index);
            if (VqAbstractItem* row = source.isValid() ? m_pCurrentData->at(source.row(), true) : nullptr)
                rows << row;
        }
    }
    return rows;
}

void frmRecoverReview::onRecordContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos)
    if (isLoading() || m_nCurrentType == -1 || !m_pCurrentData)
        return;
    if (m_pContextMenu)
        delete m_pContextMenu.data();
    VqData* data = m_pCurrentData;
    ui->actionRecoverChecked->setEnabled(data->count(17) != 0);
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

    m_pContextMenu = new QMenu(this);
    m_pContextMenu->setObjectName(QStringLiteral("menuRecords"));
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

void frmRecoverReview::onCMRecoverChecked()
{
    if (!m_pCurrentData || !m_pStore)
        return;
    for (int t = 0; t < DT_Count; ++t)
        if (VqData* d = m_pStore->getVqData(t))
            d->resetRecover(false);
    m_pCurrentData->resetRecover(true);
    startRecover();
}

void frmRecoverReview::onCMRecoverHighlighted()
{
    if (!m_pCurrentData || !m_pStore)
        return;
    for (int t = 0; t < DT_Count; ++t)
        if (VqData* d = m_pStore->getVqData(t))
            d->resetRecover(false);
    for (VqAbstractItem* row : highlightedRows())
        m_pCurrentData->setRecover(row, true);
    startRecover();
}

void frmRecoverReview::askToWaitForLoading(bool restore)
{
    information(restore ? tr("You can only restore iOS data when the scanning is completed, please wait...")
                        : tr("You can only recover iOS data when the scanning is completed, please wait..."));
}

void frmRecoverReview::onRecover()
{
    if (!isLoadingFinished()) {
        askToWaitForLoading(m_bRestoreMode);
        return;
    }
    for (int t = 0; t < DT_Count; ++t)
        if (VqData* d = m_pStore->getVqData(t))
            d->resetRecover(true);
    startRecover();
}

void frmRecoverReview::onRestore()
{
    if (!isLoadingFinished()) {
        askToWaitForLoading(true);
        return;
    }
    for (int t = 0; t < DT_Count; ++t)
        if (VqData* d = m_pStore->getVqData(t))
            d->resetRecover(true);
    startRestoreToDevice();
}
