/*
 * Ties the list to its delegate's pop-up and extends keyboard movement. Qt's own move is tried
 * first, and list order decides only when that move leaves the current item unchanged.
 */
#include "CustomListWidget.h"

#include "DetailInfoDelegate.h"

CustomListWidget::CustomListWidget(QWidget* parent)
    : QListWidget(parent)
{
}

CustomListWidget::~CustomListWidget() = default;

void CustomListWidget::leaveEvent(QEvent* e)
{
    if (auto* details = qobject_cast<DetailInfoDelegate*>(itemDelegate()))
        details->hideDetailInfo();
    QListWidget::leaveEvent(e);
}

QModelIndex CustomListWidget::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex index = QListWidget::moveCursor(cursorAction, modifiers);
    if (!index.isValid() || index != currentIndex())
        return index;
    // The base move went nowhere (the end of a visual row): go on in list order.
    int row = -1;
    switch (cursorAction) {
    case MoveRight: row = index.row() + 1; break;
    case MoveLeft: row = index.row() - 1; break;
    // Down from the last visual row jumps to the last item: with 10 items, row becomes 9.
    case MoveDown: row = model()->rowCount(rootIndex()) - 1; break;
    default: return index;
    }
    // Past either end (row -1 or the row count) the sibling is invalid and the cursor stays.
    const QModelIndex next = index.sibling(row, 0);
    return next.isValid() ? next : index;
}
