// Search and the filters of the kind the review shows.

#include "ReviewSearch.h"
#include "ReviewHost.h"
#include "ReviewSession.h"
#include "ReviewItemViews.h"
#include "ui_frmRecoverReview.h"

#include "CCommonUtils.h"
#include "DataTypeId.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqTableModel.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace {

// Rows in the order the table's sort proxy shows them: deleted records
// first in both orders, then by the column's sort value (dates and whole
// numbers as numbers), or by its lower-cased text when it has none.
void sortAsTheTable(QVector<VqAbstractItem*>& rows, int column, Qt::SortOrder order)
{
    struct Key {
        VqAbstractItem* item;
        ItemSortKey sort;
    };
    QVector<Key> keys;
    keys.reserve(rows.size());
    for (VqAbstractItem* item : qAsConst(rows)) {
        keys.append({item, ItemSortKey::make(item->flag(ItemDeleted), item->sortValue(column), [&] {
                         return column == 4 && item->flag(ItemLocked)
                             ? QCoreApplication::translate("VqTableModel", "Locked")
                             : CCommonUtils::normalizeStringForSurrogate(
                                   item->value(column).replace(QLatin1Char('\n'), QLatin1Char(' ')));
                     })});
    }
    const auto less = [](const Key& l, const Key& r) { return l.sort.valueLess(r.sort); };
    std::stable_sort(keys.begin(), keys.end(), [order, &less](const Key& a, const Key& b) {
        if (a.sort.deleted != b.sort.deleted)
            return a.sort.deleted;
        return order == Qt::AscendingOrder ? less(a, b) : less(b, a);
    });
    for (int i = 0; i < keys.size(); ++i)
        rows[i] = keys[i].item;
}

bool isAppKind(int type)
{
    return type == DT_AppPhotos || type == DT_AppVideos || type == DT_AppAudio || type == DT_AppDocument;
}

} // namespace

ReviewSearch::ReviewSearch(ReviewHost* host, Ui::frmRecoverReview* ui, QObject* parent)
    : QObject(parent), m_pHost(host), ui(ui)
{
}

bool ReviewSearch::inViewOrder(VqData* data) const
{
    return data && data == m_pViewOrderData && data->stamp() == m_nViewOrderStamp;
}

void ReviewSearch::searchNow(const QString& text)
{
    dropPending();
    VqData* data = m_pHost->currentItemData();
    data->setFilterText(text);
    data->filter(data->currentFolderIndex());
    m_pHost->showCurrentCategory();
    m_pHost->updateStatusLine(false);
}

void ReviewSearch::onSearch(const QString& text)
{
    ui->btnSearchClear->setEnabled(!text.isEmpty());
    VqData* data = m_pHost->currentItemData();
    if (!data)
        return;
    // Matching text against every column of a large kind takes longer than
    // a keystroke may hold the screen: it runs in the background, and only
    // the result for the latest text is shown.
    if (data->count(0) < m_nInBackgroundFrom) {
        searchNow(text);
        return;
    }
    const int generation = ++m_nGeneration;
    m_bPending = true;
    m_strPendingText = text;
    const VqData::SearchInput input = data->searchInput();
    // A sorted table is sorted here too: sorting many rows in the screen's
    // thread would hold it as long as the search itself.
    const int sortColumn = VqBackup::displayIcon(m_pHost->currentType()) ? -1 : data->sortColumn();
    const Qt::SortOrder order = data->sortOrder();
    // The work holds the store whose rows it reads; its answer is dropped
    // when the search (or the screen) is gone first, or a newer search
    // replaced it.
    m_task = Async::run(
        this,
        [keep = m_pHost->session()->sharedResults(), input, text, sortColumn, order](const StopToken&) {
            QVector<VqAbstractItem*> rows = VqData::searchRows(input, text);
            if (sortColumn >= 0)
                sortAsTheTable(rows, sortColumn, order);
            return rows;
        },
        [this, generation, data, text, stamp = input.stamp](const QVector<VqAbstractItem*>& rows) {
            onDone(generation, data, text, rows, stamp);
        });
}

void ReviewSearch::onDone(int generation, VqData* data, const QString& text, const QVector<VqAbstractItem*>& rows,
                          quint64 stamp)
{
    if (generation != m_nGeneration || !m_bPending || data != m_pHost->currentItemData())
        return;
    m_bPending = false;
    // Rows arrived or a filter changed meanwhile: the search is made again
    // from what the kind holds now.
    if (!data->applySearch(text, rows, stamp)) {
        onSearch(text);
        return;
    }
    m_pViewOrderData = data->sortColumn() >= 0 ? data : nullptr;
    m_nViewOrderStamp = data->stamp();
    m_pHost->showCurrentCategory();
    m_pHost->updateStatusLine(false);
}

void ReviewSearch::dropPending()
{
    if (!m_bPending)
        return;
    ++m_nGeneration;
    m_bPending = false;
    // The kind keeps the text typed last; it is applied when the kind is
    // shown again.
    if (VqData* data = m_pHost->currentItemData())
        data->setFilterText(m_strPendingText);
}

void ReviewSearch::onClear()
{
    {
        const QSignalBlocker block(ui->editSearch);
        ui->editSearch->clear();
    }
    // The same road as typing: a large kind is searched in the background.
    onSearch(QString());
}

void ReviewSearch::onDisplayDeletedChanged(int state)
{
    VqData* data = m_pHost->currentItemData();
    if (!data || m_pHost->isShowingCategory())
        return;
    dropPending();
    data->setFilterODD(state == Qt::Checked, m_pHost->session()->restoreMode());
    data->filter(data->currentFolderIndex());
    m_pHost->showCurrentCategory();
    m_pHost->updateStatusLine();
}

void ReviewSearch::onShowMethodChanged(int method)
{
    VqData* data = m_pHost->currentItemData();
    if (!data || method < 0)
        return;
    dropPending();
    data->filterFileUseMethod(method);
    m_pHost->showCurrentCategory();
}

void ReviewSearch::fillShowByCombo()
{
    VqData* data = m_pHost->currentItemData();
    if (!data || m_pHost->session()->isLoading())
        return;
    const int type = m_pHost->currentType();
    const bool app = isAppKind(type);
    const bool topOfApps = app && data->currentFolderIndex() == -1;
    ui->btnBackToUp->setVisible(data->currentFolderIndex() != -1);
    ui->frmFilterAppInfoBg->setVisible(app);
    ui->frmSearch->setVisible(!topOfApps);

    QCheckBox* deletedBox = m_pHost->session()->restoreMode() ? ui->checkDisplayDeleted : ui->checkOnlyDisplayDeleted;
    if (topOfApps)
        deletedBox->hide();
    else if (m_pHost->session()->isDirectScan())
        deletedBox->show();
    else
        deletedBox->setVisible(!VqBackup::fromFile(type) || type == DT_CameraRoll || type == DT_PhotoStream
                               || type == DT_PhotoLibrary);

    if (topOfApps || (!deletedBox->isChecked() && ui->editSearch->text().isEmpty() && data->filterFileMethod() == 0)) {
        ui->lblSearchResult->hide();
    } else {
        ui->lblSearchResult->setText(QCoreApplication::translate("frmRecoverReview", "Files filtered: %1 item(s)").arg(data->count(1)));
        ui->lblSearchResult->show();
    }

    const bool showBy = type == DT_CameraRoll || type == DT_MessageAttachment || type == DT_WhatsAppAttachment;
    ui->frmShowChooseBg->setVisible(showBy);
    if (showBy) {
        const QSignalBlocker block(ui->cmbShowMethod);
        ui->cmbShowMethod->clear();
        ui->cmbShowMethod->addItem(QCoreApplication::translate("frmRecoverReview", "All"));
        ui->cmbShowMethod->addItem(QCoreApplication::translate("frmRecoverReview", "Pictures"));
        ui->cmbShowMethod->addItem(QCoreApplication::translate("frmRecoverReview", "Videos"));
        if (type != DT_CameraRoll) {
            ui->cmbShowMethod->addItem(QCoreApplication::translate("frmRecoverReview", "Audio"));
            ui->cmbShowMethod->addItem(QCoreApplication::translate("frmRecoverReview", "Others"));
        }
        ui->cmbShowMethod->setCurrentIndex(data->filterFileMethod());
    }
    ui->frmShowModBg->hide();
}

