/*
 * Presents the records of a VqData as a flat, checkable table and sorts them with deleted records
 * on top. The model keeps no cell text of its own: each data() call looks up the record by row and
 * answers from its values and flags. The sort proxy reads the same cells through DeletedRole,
 * SortValueRole and, as a fallback, the display text, and turns them into keys cached per source
 * row for one column. Change signals from the model empty that cache, so a change to the records
 * must be announced through setItemData(), setData() or refreshAll() before the next sort.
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

void VqTableModel::setItemData(VqData* data, bool restoreMode)
{
    // The data pointer and the row count change together inside the reset, so views never pair the
    // old count with the new records. Null data gives an empty table. The previous data is not
    // deleted here.
    beginResetModel();
    m_restoreMode = restoreMode;
    m_data = data;
    m_rowCount = data ? data->count(1) : 0;
    endResetModel();
}

void VqTableModel::refreshAll()
{
    const int rows = rowCount();
    // Naming one column is enough for the sort proxy, which drops its whole key cache on
    // dataChanged whatever the range. An empty table emits nothing, as row -1 has no valid index.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0));
}

int VqTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table. The count is the one
    // taken in setItemData(), so it stays fixed until the next reset.
    return parent.isValid() || !m_data ? 0 : m_rowCount;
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
    // Column 4 of a locked record shows a placeholder and a lock icon instead of the value, in the
    // tooltip too.
    const bool lockedCell = c == 4 && item->flag(ItemLocked);
    switch (role) {
    case Qt::DisplayRole:
        if (lockedCell)
            return tr("Locked");
        // Line breaks become spaces to keep the cell on one line: "a\nb" shows as "a b", while the
        // tooltip keeps both lines.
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
    if (m_checkEditable) {
        if (VqAbstractItem* item = m_data->at(index.row(), true)) {
            // Check states arrive as Qt::CheckState; 0 is unchecked.
            item->setFlag(value.toInt() != Qt::Unchecked, ItemChecked);
            emit dataChanged(index, index);
        }
    }
    // True here means that the role was handled; with m_checkEditable off the record keeps its
    // state.
    return true;
}

void VqTableSortModel::setSourceModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    dropKeys();
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &VqTableSortModel::dropKeys);
        connect(model, &QAbstractItemModel::layoutChanged, this, &VqTableSortModel::dropKeys);
        connect(model, &QAbstractItemModel::rowsInserted, this, &VqTableSortModel::dropKeys);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &VqTableSortModel::dropKeys);
        connect(model, &QAbstractItemModel::rowsMoved, this, &VqTableSortModel::dropKeys);
        connect(model, &QAbstractItemModel::dataChanged, this, &VqTableSortModel::dropKeys);
    }
    // The base class connects its own handlers here, after dropKeys. Qt calls slots in connection
    // order, so the keys are gone before the base class sorts again; the other way round it would
    // sort by stale keys.
    QSortFilterProxyModel::setSourceModel(model);
}

void VqTableSortModel::dropKeys()
{
    m_keys.clear();
    m_haveKey.clear();
    m_keyColumn = -1;
}

const VqTableSortModel::Key& VqTableSortModel::keyOf(const QModelIndex& index) const
{
    const QAbstractItemModel* src = sourceModel();
    // The cache holds one column, so moving from column 2 to column 3 discards all keys. The
    // returned reference lasts only until such a rebuild; lessThan() can hold two because both its
    // indexes share a column.
    if (m_keyColumn != index.column() || m_keys.size() != src->rowCount()) {
        m_keys = QVector<Key>(src->rowCount());
        m_haveKey = QVector<bool>(src->rowCount(), false);
        m_keyColumn = index.column();
    }
    const int row = index.row();
    if (!m_haveKey[row]) {
        m_keys[row] = ItemSortKey::make(src->data(index, DeletedRole).toBool(), src->data(index, SortValueRole),
                                        [&] { return src->data(index, Qt::DisplayRole).toString(); });
        m_haveKey[row] = true;
    }
    return m_keys[row];
}

bool VqTableSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (sortColumn() < 0) {
        const bool leftDeleted = sourceModel()->data(left, DeletedRole).toBool();
        const bool rightDeleted = sourceModel()->data(right, DeletedRole).toBool();
        if (leftDeleted == rightDeleted)
            return left.row() < right.row();
        // In a descending sort the proxy places a before b when lessThan(b, a) is true. With a
        // deleted and b not, the deleted record is on the right, so rightDeleted answers true and
        // a still comes first.
        return sortOrder() == Qt::AscendingOrder ? leftDeleted : rightDeleted;
    }
    const Key& l = keyOf(left);
    const Key& r = keyOf(right);
    if (l.deleted == r.deleted)
        return l.valueLess(r);
    // Deleted records stay together at the top in both orders: the view
    // reverses the comparison for a descending sort, so answer the opposite.
    return sortOrder() == Qt::AscendingOrder ? l.deleted : r.deleted;
}

void ItemSortKey::normalise(const std::function<QString()>& text)
{
    // Dates compare as numbers: a sort compares each key many times.
    if (value.userType() == QMetaType::QDateTime)
        value = QVariant(qlonglong(value.toDateTime().toMSecsSinceEpoch()));
    else if (value.userType() == QMetaType::QDate)
        value = QVariant(qlonglong(value.toDate().startOfDay().toMSecsSinceEpoch()));
    // The text is requested only when there is no sort value, and lowercased so that "Bob" and
    // "bob" compare equal.
    if (!value.isValid())
        value = text().toLower();
    // Dates are already milliseconds by now and take the integer path. Other types, such as text
    // and doubles, leave integer unset and are compared as variants.
    switch (value.userType()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::Long:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Bool:
        integer = true;
        number = value.toLongLong();
        break;
    default:
        break;
    }
}

bool ItemSortKey::valueLess(const ItemSortKey& other) const
{
    // Both sides must be integers for the quick comparison; a number against a text goes through
    // the general one.
    if (integer && other.integer)
        return number < other.number;
    return CCommonUtils::itemValueLessThan(value, other.value);
}
