/*
 * Paints table cells in two passes: the style draws a cell without its text, then the delegate
 * draws the elided text itself. Painting and the elided-text query take the text area from one
 * helper, which reads the offset learnt while painting a deleted row. The tree delegate instead
 * alters the option according to the row's id and leaves the drawing to Qt.
 */
#include "VqTableDelegate.h"

#include "ReviewRoles.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

VqTableDelegate::VqTableDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Zero means unknown, so the next deleted row painted in column 0 measures the offset again.
void VqTableDelegate::resetTextIndent()
{
    m_deletedTextLeft = 0;
}

// The table the cell belongs to, whose style sheet draws its check boxes and
// margins; the delegate's owner only when the view did not say.
const QWidget* VqTableDelegate::viewOf(const QStyleOptionViewItem& opt) const
{
    if (opt.widget)
        return opt.widget;
    return qobject_cast<QWidget*>(parent());
}

// Starts from the style's text area and narrows it by the focus margin on both sides. A kept row
// in column 0 takes the learnt offset instead: with a cell starting at 100 and an offset of 23,
// its text starts at 123. Until an offset is known it keeps the style's area.
QRect VqTableDelegate::textRect(const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    const QWidget* w = viewOf(opt);
    QStyle* style = w ? w->style() : QApplication::style();
    QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    rect.adjust(margin, 0, -margin, 0);
    if (!index.data(DeletedRole).toBool() && index.column() == 0 && m_deletedTextLeft > 0) {
        rect.setLeft(opt.rect.left() + m_deletedTextLeft);
        rect.setRight(opt.rect.right() - margin);
    }
    return rect;
}

QString VqTableDelegate::shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    return opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect(opt, index).width());
}

void VqTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // With its text emptied, the option makes the style draw only the rest of the cell; otherwise
    // the text would appear twice.
    opt.text.clear();

    const QWidget* w = viewOf(opt);
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

    // The pen set for a deleted row must not carry over to the cells painted next.
    painter->save();
    if (index.data(DeletedRole).toBool()) {
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        // Measured once, then kept until reset. A style text area at 120, a margin of 3 and a cell
        // at 100 give 23.
        if (index.column() == 0 && m_deletedTextLeft < 1) {
            const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
            m_deletedTextLeft = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w).left() + margin
                - opt.rect.left();
        }
    }
    const QRect rect = textRect(opt, index);
    if (!text.isEmpty()) {
        const QString elided = painter->fontMetrics().elidedText(text, opt.textElideMode, rect.width());
        painter->drawText(rect, int(QStyle::visualAlignment(opt.direction, opt.displayAlignment)), elided);
    }
    painter->restore();
}

TreeItemDelegate::TreeItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    const int id = index.data(Qt::UserRole).toInt();
    // Rows with id -2 are drawn as enabled and start 10 pixels further left; sizeHint() makes the
    // same rows 10 pixels taller.
    if (id == -2) {
        opt.state |= QStyle::State_Enabled;
        opt.rect.setLeft(opt.rect.left() - 10);
    } else if (id >= 0 && index.column() == 1) {
        // Column 1 of these rows never shows the selection. A row without a Qt::UserRole value
        // reads as id 0 and is treated this way too.
        opt.state &= ~QStyle::State_Selected;
        opt.state |= QStyle::State_Enabled;
    }
    QStyledItemDelegate::paint(painter, opt, index);
}

QSize TreeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(Qt::UserRole).toInt() == -2)
        s.setHeight(s.height() + 10);
    return s;
}
