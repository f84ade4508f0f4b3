/*
 * Works out what the action cell of a backup row shows and does, draws it and turns clicks into
 * operations. entryOf() leads from a cell to its registry entry, and computeLayout() turns the
 * entry's state into texts, rectangles and an operation. Both paint() and editorEvent() call
 * computeLayout() with the cell's rectangle, so what is drawn and what can be clicked agree. The
 * owner supplies icons and colours and receives the operation; the view serves to find the hovered
 * row and the mouse.
 */
#include "ICloudDownloadDelegate.h"

#include "ICloudBackupRegistry.h"
#include "ICloudTableWidget.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTableView>
#include <QToolTip>

namespace {

const ICloudBackupEntry* entryOf(const QModelIndex& index)
{
    bool ok = false;
    // The cell carries the index of its registry entry, not its row, so it still leads to the same
    // backup after sorting. A cell without that number yields null.
    const int i = index.data(Qt::UserRole).toInt(&ok);
    return ok ? ICloudBackupRegistry::instance()->entry(i) : nullptr;
}

} // namespace

ICloudDownloadDelegate::ICloudDownloadDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_button(new QPushButton)
{
    // Never shown: it only carries the skin's look and size for the buttons
    // drawn into the cells.
    m_button->setObjectName(QStringLiteral("btnTableDelegate"));
}

ICloudDownloadDelegate::~ICloudDownloadDelegate()
{
    m_button->deleteLater();
}

void ICloudDownloadDelegate::setOwner(ICloudActionOwner* owner, QTableView* view)
{
    // The owner is kept as a plain pointer and tested for null before use; the view's pointer
    // clears itself when the view is destroyed.
    m_owner = owner;
    m_view = view;
}

bool ICloudDownloadDelegate::computeLayout(const QModelIndex& index, const QRect& cell, ActionCellLayout& layout) const
{
    const ICloudBackupEntry* entry = entryOf(index);
    if (!entry)
        return false;
    // Takes the order of the state values for granted: a new state has to lie between DSDownloaded
    // and DSIncomplete, and needs a case in the switch below, or its cell gets no button or one
    // without a text.
    const int state = entry->state;
    if (state != DSNotDownloaded && (state < DSDownloaded || state > DSIncomplete))
        return false;

    const QPixmap removeImage = m_owner ? m_owner->icloudRemovePixmap(0) : QPixmap();
    QSize icon;
    // An icon of 32 x 32 pixels at device pixel ratio 2 takes 16 x 16 in the cell. A missing icon
    // leaves the size at -1 x -1; the rectangle is still placed, since the button's position is
    // measured from it.
    if (!removeImage.isNull())
        icon = (QSizeF(removeImage.size()) / removeImage.devicePixelRatio()).toSize();
    const int w = icon.width();
    const int h = icon.height();
    const int right = cell.right();
    QRect deleteRect(0, 0, w, h);
    // With an icon 16 wide and right at 299, the centre is at ((299 - 16 - 34) + (299 - 15)) / 2 =
    // 266, and the mark runs from 259 to 274.
    deleteRect.moveCenter(QPoint(((right - w - 34) + (right - 15)) / 2, (cell.top() + cell.bottom()) / 2));

    // The skin gives the template button its size.
    m_button->ensurePolished();
    // A minimum width of 10 or less counts as no size from the skin, and 100 x 30 is used instead.
    QSize buttonSize = m_button->minimumSize();
    if (buttonSize.width() <= 10)
        buttonSize = QSize(100, 30);

    layout.deleteRect = deleteRect;
    layout.showButton = true;
    layout.showDelete = false;
    layout.operation = 0;
    switch (state) {
    case DSNotDownloaded:
        layout.buttonText = tr("Download");
        layout.statusText.clear();
        break;
    case DSDownloaded:
    case DSOtherDownloaded:
        layout.buttonText = tr("Scan");
        layout.statusText = tr("Downloaded");
        break;
    case DSPartial:
        layout.buttonText = tr("Download More");
        layout.statusText = tr("Partially Downloaded");
        break;
    case DSOtherPartial:
        layout.buttonText = tr("Scan Downloaded");
        layout.statusText = tr("Partially Downloaded");
        break;
    case DSOtherIncomplete:
        layout.buttonText = tr("Scan Downloaded");
        layout.statusText = tr("Download Incomplete");
        break;
    case DSIncomplete:
        layout.buttonText = tr("Resume Download");
        layout.statusText = tr("Download Incomplete");
        break;
    }
    if (state != DSNotDownloaded)
        layout.showDelete = true;
    layout.operation = ICloudBackupRegistry::operationForState(state);

    QRect buttonRect(0, 0, buttonSize.width(), buttonSize.height());
    // A narrow cell narrows the button so that it stays left of the mark.
    const int room = deleteRect.left() - cell.left() + 1;
    if (buttonRect.width() > room)
        buttonRect.setWidth(room);
    // Centred between the cell's left edge and the mark: with 90 and 259 the centre is 174, and a
    // button 100 wide runs from 125 to 224.
    buttonRect.moveCenter(QPoint((cell.left() + deleteRect.left()) / 2, (cell.top() + cell.bottom()) / 2));
    layout.buttonRect = buttonRect;

    if (removeImage.isNull())
        layout.showDelete = false;
    return true;
}

void ICloudDownloadDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base(option);
    QStyledItemDelegate::paint(painter, base, index);

    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const ICloudBackupEntry* entry = entryOf(index);
    ActionCellLayout layout;
    if (!entry || !computeLayout(index, option.rect, layout))
        return;

    auto* table = qobject_cast<ICloudTableWidget*>(m_view.data());
    const int hoveredRow = table ? table->hoveredRow() : -1;
    // The state text gives way to the button when the mouse is over this cell or elsewhere on its
    // row, which the table reports as hoveredRow(). A row that is not downloaded has no state
    // text, so it shows its button all the time.
    if (!hovered && hoveredRow != index.row() && entry->state != DSNotDownloaded) {
        const bool unfinished = entry->state == DSOtherIncomplete || entry->state == DSIncomplete;
        QColor colour = m_owner ? m_owner->icloudDownloadedColor() : QColor(Qt::green);
        if (unfinished)
            colour = m_owner ? m_owner->icloudDownloadPartColor() : QColor(Qt::yellow);
        // On the selection's background the state colours do not read: the
        // row's selected text colour does.
        if (option.state.testFlag(QStyle::State_Selected))
            colour = option.palette.color(QPalette::Active, QPalette::HighlightedText);
        painter->save();
        painter->setPen(colour);
        const QRect textRect(option.rect.left(), option.rect.top(), layout.deleteRect.left() - option.rect.left(),
                             option.rect.height());
        painter->drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter, layout.statusText);
        painter->restore();
    } else if (layout.showButton) {
        QStyleOptionButton button;
        button.initFrom(m_button);
        button.text = layout.buttonText;
        button.rect = layout.buttonRect;
        // Replaces the state taken from the template, which is never shown, so the button is drawn
        // with the cell's flags.
        button.state = option.state;
        m_button->style()->drawControl(QStyle::CE_PushButton, &button, painter, m_button);
    }

    if (layout.showDelete && m_owner) {
        QWidget* viewport = m_view ? m_view->viewport() : nullptr;
        const QPoint cursor = viewport ? viewport->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
        const QString tip = tr("Delete the local iCloud backup file.");
        if (viewport && layout.deleteRect.contains(cursor)) {
            painter->drawPixmap(layout.deleteRect, m_owner->icloudRemovePixmap(1));
            // The rectangle given here makes Qt take the tip away once the mouse leaves the mark.
            QToolTip::showText(QCursor::pos(), tip, viewport, layout.deleteRect);
        } else {
            painter->drawPixmap(layout.deleteRect, m_owner->icloudRemovePixmap(0));
            // Only this cell's own tip: the other rows are painted in the same
            // pass and must not take away the tip of the mark under the mouse.
            if (QToolTip::isVisible() && QToolTip::text() == tip && option.rect.contains(cursor))
                QToolTip::hideText();
        }
    }
}

bool ICloudDownloadDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    ActionCellLayout layout;
    // The result can be ignored: when there is nothing to lay out, the rectangles stay empty and
    // contain no point, so the click ends at the last return.
    computeLayout(index, option.rect, layout);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // The first release of a double click has already run the operation; the
    // view hands the second release to no delegate.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    if (layout.buttonRect.contains(mouse->pos())) {
        if (!layout.showButton)
            return false;
        if (m_owner)
            m_owner->invokeTableOperate(index, layout.operation);
        return true;
    }
    if (layout.showDelete && layout.deleteRect.contains(mouse->pos())) {
        if (m_owner)
            m_owner->invokeTableOperate(index, OpDelete);
        return true;
    }
    return false;
}
