#include "BrDeleteTableItem.h"

#include "Framework.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolTip>

BrDeleteTableItem::BrDeleteTableItem(QObject* parent)
    : QStyledItemDelegate(parent), m_pStyleButton(new QPushButton())
{
    m_pStyleButton->setObjectName(QStringLiteral("btnTableDelegateDelete"));
    m_pStyleButton->hide();
    Framework::customizeWidgetStyle(m_pStyleButton);
}

BrDeleteTableItem::~BrDeleteTableItem()
{
    delete m_pStyleButton;
}

void BrDeleteTableItem::setOwner(QObject* page, QAbstractItemView* view)
{
    m_pOwner = page;
    m_pTable = view;
}

QSize BrDeleteTableItem::iconSize() const
{
    // No picture: a 0 x 0 button that nothing can hit (an invalid size
    // would make a reversed rectangle, which contains() takes as valid).
    if (!m_pOwner)
        return QSize(0, 0);
    QPixmap pixmap;
    QMetaObject::invokeMethod(m_pOwner, "deleteIconPixmap", Qt::DirectConnection, Q_RETURN_ARG(QPixmap, pixmap));
    if (pixmap.isNull())
        return QSize(0, 0);
    // Logical size: a high-density picture is drawn at its nominal size.
    const qreal ratio = pixmap.devicePixelRatio() > 0 ? pixmap.devicePixelRatio() : 1.0;
    return QSize(qRound(pixmap.width() / ratio), qRound(pixmap.height() / ratio));
}

bool BrDeleteTableItem::buttonRect(const QModelIndex&, const QRect& cell, QRect& button) const
{
    const QSize size = iconSize();
    const int w = size.width();
    const int h = size.height();
    // A band 20 pixels wider than the picture that ends 15 pixels before the
    // cell's right edge; the button sits in its middle.
    const QRect band(cell.right() - w - 34, cell.top(), w + 20, cell.height());
    button = QRect(0, 0, w, h);
    button.moveCenter(band.center());
    return true;
}

void BrDeleteTableItem::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Background, selection and focus as any cell; the text is drawn below,
    // beside the button.
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    cell.text.clear();
    cell.icon = QIcon();
    cell.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    const QWidget* widget = option.widget;
    QStyle* viewStyle = widget ? widget->style() : QApplication::style();
    viewStyle->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const QString sizeText = index.data(kSizeTextRole).toString();
    QRect button;
    buttonRect(index, option.rect, button);

    if (!button.isEmpty()) {
        // The skin's picture is the button: a bevel around a small picture
        // reads as a check box in a table.
        QPixmap pixmap;
        QMetaObject::invokeMethod(m_pOwner, "deleteIconPixmap", Qt::DirectConnection, Q_RETURN_ARG(QPixmap, pixmap));
        const bool hot = option.state & QStyle::State_MouseOver;
        QIcon(pixmap).paint(painter, button, Qt::AlignCenter, hot ? QIcon::Active : QIcon::Normal);
    }

    painter->save();
    // The text ends where the button begins, never under it.
    QRect textArea = option.rect;
    textArea.setRight(button.left() - 1);
    painter->setClipRect(textArea, Qt::IntersectClip);
    const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QPalette::ColorRole role = (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->setPen(option.palette.color(group, role));
    painter->setFont(option.font);
    const QString shown = option.fontMetrics.elidedText(sizeText, Qt::ElideRight, qMax(0, textArea.width()));
    painter->drawText(textArea, Qt::AlignCenter, shown);
    painter->restore();
}

bool BrDeleteTableItem::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    auto* mouse = static_cast<QMouseEvent*>(event);
    QRect button;
    buttonRect(index, option.rect, button);
    if (mouse->button() != Qt::LeftButton || !button.contains(mouse->pos()))
        return false;
    if (m_pOwner) {
        // Deleting asks a question and changes the model: not inside the
        // view's mouse handling. The persistent index follows the row if
        // rows move and goes invalid if it is removed meanwhile.
        const QPersistentModelIndex row(index);
        QObject* owner = m_pOwner;
        QTimer::singleShot(0, owner, [owner, row]() {
            if (!row.isValid())
                return;
            QMetaObject::invokeMethod(owner, "deleteBackupRow", Qt::DirectConnection,
                                      Q_ARG(QModelIndex, QModelIndex(row)));
        });
    }
    return true;
}

bool BrDeleteTableItem::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QRect button;
    buttonRect(index, option.rect, button);
    if (button.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), tr("Delete backup"), m_pTable ? m_pTable.data() : view);
        return true;
    }
    // Elsewhere in the cell: the item's own tooltip, if any.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
