#pragma once
// Table model over the rows of one kind, and the sort proxy that keeps the
// deleted records together.

#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QVariant>
#include <QVector>

#include <functional>

class VqData;

// One row's sort value in the form a sort compares quickly: dates become
// milliseconds, a missing value becomes lower-cased text, whole numbers are
// kept as numbers. Deleted rows stay together before the others. Shared by
// the table's proxy and the review's search, so both order rows alike.
struct ItemSortKey {
    bool deleted = false;
    bool integer = false; // value is a whole number (dates are made one), kept in number
    qint64 number = 0;
    QVariant value;

    // text: asked only when the value is missing.
    template <typename Text>
    static ItemSortKey make(bool deleted, QVariant value, Text&& text)
    {
        ItemSortKey k;
        k.deleted = deleted;
        k.value = std::move(value);
        k.normalise([&] { return QString(text()); });
        return k;
    }
    // Compares the values only; the caller places deleted rows.
    bool valueLess(const ItemSortKey& other) const;

private:
    void normalise(const std::function<QString()>& text);
};

class VqTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit VqTableModel(QObject* parent = nullptr);
    ~VqTableModel() override;

    // The rows shown: a kind's records, or none (null). The base class's
    // per-index itemData/setItemData stay usable beside these.
    void setItemData(VqData* data, bool restoreMode);
    VqData* itemData() const { return m_data; }
    using QAbstractTableModel::itemData;
    using QAbstractTableModel::setItemData;
    void refreshAll();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Check changes are applied only while true (false while a scan loads).
    bool m_checkEditable = true;

private:
    VqData* m_data = nullptr;
    // Rows of the data's view when it was handed over: views and the sort
    // proxy ask for it on every index they make.
    int m_rowCount = 0;
    bool m_restoreMode = false;
    QIcon* m_iconDeleted = nullptr;
    QIcon* m_iconLocked = nullptr;
    QIcon* m_iconLockedDeleted = nullptr;
};

class VqTableSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSourceModel(QAbstractItemModel* model) override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // A sort compares each row many times; its deleted flag and sort value
    // are read once per sort column and kept until the rows change.
    using Key = ItemSortKey;
    const Key& keyOf(const QModelIndex& index) const;
    void dropKeys();

    mutable QVector<Key> m_keys;
    mutable QVector<bool> m_haveKey;
    mutable int m_keyColumn = -1;
};
