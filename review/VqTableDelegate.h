#pragma once
// Painting of the item table (elided texts, kept rows aligned with the text
// of deleted rows, which carry an icon) and of the category tree.

#include <QStyledItemDelegate>

class VqTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit VqTableDelegate(QObject* parent = nullptr);
    void resetTextIndent();
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The text of a cell as paint() shows it in option.rect: whole, or
    // elided where the cell is too narrow.
    QString shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // Distance from a cell's left edge to the text of a deleted row in
    // column 0, learnt from the first deleted row painted; 0 = not known.
    mutable int m_deletedTextLeft = 0;

private:
    QRect textRect(const QStyleOptionViewItem& opt, const QModelIndex& index) const;
    const QWidget* viewOf(const QStyleOptionViewItem& opt) const;
};

class TreeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TreeItemDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
