/*
 * Presents a data source as a flat Qt table and orders its rows. Counts and headers come straight
 * from the source, while cell contents are worked out per role from the item's values and its
 * deleted, locked and checked flags. Without a source the table is empty. The sort model compares
 * through the same role interface, using the custom roles for the deleted state and the sort
 * value.
 */
#include "VqTableModel.h"

#include "ReviewRoles.h"

#include "CCommonUtils.h"
#include "JxResourceMgr.h"
#include "VqData.h"

#include <QColor>

VqTableModel::VqTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    const QString root = JxResourceMgr::instance()->productResourceRoot() + QStringLiteral("/DataExport/");
    m_iconDeleted = new QIcon(root + QStringLiteral("deleted.png"));
    m_iconLocked = new QIcon(root + QStringLiteral("crypted.png"));
    m_iconLockedDeleted = new QIcon(root + QStringLiteral("crypteddeleted.png"));
}

VqTableModel::~VqTableModel()
{
    delete m_iconDeleted;
    delete m_iconLocked;
    delete m_iconLockedDeleted;
}

// The source is swapped between the begin and end calls so that views drop their old indexes and
// read the counts again. The model does not take ownership: its destructor frees only the icons.
void VqTableModel::setItemData(VqData* data, bool restoreMode)
{
    beginResetModel();
    m_restoreMode = restoreMode;
    m_data = data;
    endResetModel();
}

// Announces column 0 only, the one with the check boxes. An empty table emits nothing, as it has
// no last row to name.
void VqTableModel::refreshAll()
{
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0));
}

int VqTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() || !m_data ? 0 : m_data->count(1);
}

int VqTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_data ? 0 : m_data->column();
}

QVariant VqTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_data && section >= 0
        && section < m_data->column())
        return m_data->columnName(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags VqTableModel::flags(const QModelIndex& index) const
{
    if (index.isValid() && index.column() == 0)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant VqTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_data)
        return QVariant();
    const VqAbstractItem* item = m_data->at(index.row(), true);
    if (!item)
        return QVariant();
    const int c = index.column();
    // Column 4 of a locked item shows a fixed word in place of its value, in the cell and in the
    // tooltip alike. If the item is also deleted, this cell gets the combined icon and column 0
    // the deleted one.
    const bool lockedCell = c == 4 && item->flag(ItemLocked);
    switch (role) {
    case Qt::DisplayRole:
        if (lockedCell)
            return tr("Locked");
        // Line breaks become spaces to keep the cell on one line; the tooltip keeps them.
        return CCommonUtils::normalizeStringForSurrogate(item->value(c).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    case Qt::DecorationRole:
        if (c == 0 && item->flag(ItemDeleted))
            return *m_iconDeleted;
        if (lockedCell)
            return item->flag(ItemDeleted) ? *m_iconLockedDeleted : *m_iconLocked;
        return QVariant();
    case Qt::ToolTipRole:
        if (lockedCell)
            return tr("Locked");
        return CCommonUtils::normalizeStringForSurrogate(item->value(c));
    case Qt::ForegroundRole:
        // An invalid value leaves the text colour to the view.
        return item->flag(ItemDeleted) ? QVariant(QColor(Qt::red)) : QVariant();
    case Qt::CheckStateRole:
        if (c != 0)
            return QVariant();
        return item->flag(ItemChecked) ? Qt::Checked : Qt::Unchecked;
    case SortValueRole:
        return item->sortValue(c);
    case DeletedRole:
        return item->flag(ItemDeleted);
    default:
        return QVariant();
    }
}

bool VqTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !m_data || role != Qt::CheckStateRole)
        return false;
    // Any state but 0 sets the flag, so a partial check (1) counts as checked just as a full one
    // (2) does.
    if (m_checkEditable) {
        if (VqAbstractItem* item = m_data->at(index.row(), true)) {
            // Check states arrive as Qt::CheckState; 0 is unchecked.
            item->setFlag(value.toInt() != Qt::Unchecked, ItemChecked);
            // Sent after the flag has changed, because views respond by reading the state again
            // through data().
            emit dataChanged(index, index);
        }
    }
    return true;
}

// Compares the deleted state first and the values only between rows that agree on it. In a
// descending sort with a deleted left row and a kept right one the answer is false; with the sides
// exchanged it is true, and the reversed order then puts the deleted row first.
bool VqTableSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QAbstractItemModel* src = sourceModel();
    const bool leftDeleted = src->data(left, DeletedRole).toBool();
    const bool rightDeleted = src->data(right, DeletedRole).toBool();
    if (leftDeleted == rightDeleted) {
        // A negative sort column means no sorting, so rows keep their source order.
        if (sortColumn() < 0)
            return left.row() < right.row();
        QVariant l = src->data(left, SortValueRole);
        QVariant r = src->data(right, SortValueRole);
        // Each side falls back on its own to the lower-case display text, which makes that
        // comparison ignore case.
        if (!l.isValid())
            l = src->data(left, Qt::DisplayRole).toString().toLower();
        if (!r.isValid())
            r = src->data(right, Qt::DisplayRole).toString().toLower();
        return CCommonUtils::itemValueLessThan(l, r);
    }
    // Deleted records stay together at the top in both orders: the view
    // reverses the comparison for a descending sort, so answer the opposite.
    return sortOrder() == Qt::AscendingOrder ? leftDeleted : rightDeleted;
}
