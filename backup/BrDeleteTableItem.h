#pragma once
// Delegate of the size column of the local backup table: the size text and,
// at the right of the cell, a delete button. A left click released on the
// button asks the owner (the page) to delete that row's backup; the request
// is made from the event loop after the click, never from inside the view's
// mouse handling, and is dropped if the row is gone by then.
//
// The owner provides, as invokable methods:
//   QPixmap deleteIconPixmap()                     the button's picture (its
//                                                  size sets the button's size)
//   void deleteBackupRow(const QModelIndex& index)  asks and deletes

#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QPushButton;

class BrDeleteTableItem : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The role of the size text written by the page.
    static constexpr int kSizeTextRole = Qt::UserRole + 2;

    explicit BrDeleteTableItem(QObject* parent = nullptr);
    ~BrDeleteTableItem() override;

    void setOwner(QObject* page, QAbstractItemView* view);

    // The delete button inside cell; empty when the owner has no picture.
    // Always true.
    bool buttonRect(const QModelIndex& index, const QRect& cell, QRect& button) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    QSize iconSize() const;

    QPushButton* m_pStyleButton;  // owned, never shown: carries the skin's look
    QPointer<QObject> m_pOwner;
    QPointer<QAbstractItemView> m_pTable;
};
