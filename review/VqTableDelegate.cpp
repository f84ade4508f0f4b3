#include "VqTableDelegate.h"

#include "ReviewRoles.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

VqTableDelegate::VqTableDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void VqTableDelegate::resetTextIndent()
{
    m_deletedTextLeft = 0;
}

void VqTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();

    QWidget* w = qobject_cast<QWidget*>(parent());
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

    painter->save();
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    textRect.adjust(margin, 0, -margin, 0);

    if (index.data(DeletedRole).toBool()) {
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        if (index.column() == 0 && m_deletedTextLeft < 1)
            m_deletedTextLeft = textRect.left() - opt.rect.left();
    } else if (index.column() == 0 && m_deletedTextLeft > 0) {
        textRect.setLeft(opt.rect.left() + m_deletedTextLeft);
        textRect.setRight(opt.rect.right() - margin);
    }
    if (!text.isEmpty()) {
        const QString elided = painter->fontMetrics().elidedText(text, opt.textElideMode, textRect.width());
        painter->drawText(textRect, int(QStyle::visualAlignment(opt.direction, opt.displayAlignment)), elided);
    }
    painter->restore();
}

TreeItemDelegate::TreeItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    const int id = index.data(Qt::UserRole).toInt();
    if (id == -2) {
        opt.state |= QStyle::State_Enabled;
        opt.rect.setLeft(opt.rect.left() - 10);
    } else if (id >= 0 && index.column() == 1) {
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
