/*
 * Paints file rows as grid cells, with background, thumbnail, details button, check box and name,
 * and handles the mouse on them. The rectangle functions place each part from the cell centred in
 * the item's area, and painting and mouse handling share them, so a click meets what was drawn.
 * Painting a cell also requests its thumbnail from the loader, which makes scrolling drive the
 * loading. ItemIndexRole links a list item to its row in the data. Data, backup and loader are
 * plain pointers that are not deleted here, so they must be replaced or cleared before they go.
 */
#include "VqFileItemDelegate.h"

#include <DataTypeId.h>

#include "FrmDetailInfo.h"
#include "ReviewRoles.h"
#include "ThreadLoadThumbnail.h"
#include "dlgPreviewImage.h"

#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "VqData.h"
#include "VqFileItem.h"
#include "VqThumbnailCache.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QFontMetrics>
#include <QToolTip>

VqFileItemDelegate::VqFileItemDelegate(QWidget* view) : QItemDelegate(view), m_view(view)
{
    m_detail = new FrmDetailInfo(view);
    // Polished now, so that its style is applied before placeDetail() asks for its size.
    m_detail->ensurePolished();
    m_detail->showDetail(false, -1);
    // paint() is const and cannot fill the cache itself, so it emits this signal to its own
    // object. The direct connection makes the slot run before emit returns, and the pixmap is
    // stored by the time it is drawn.
    connect(this, &VqFileItemDelegate::signalSaveItemBackground, this,
            &VqFileItemDelegate::slotSaveItemBackground, Qt::DirectConnection);
}

VqFileItemDelegate::~VqFileItemDelegate()
{
    // The cache owns its pixmaps, one for each cell state.
    for (QPixmap*& p : m_bgCache) {
        delete p;
        p = nullptr;
    }
}

void VqFileItemDelegate::setItemSize(int width, int height)
{
    m_itemWidth = width;
    m_itemHeight = height;
}

void VqFileItemDelegate::setThumbnailSize(int width, int height)
{
    m_thumbWidth = width;
    m_thumbHeight = height;
}

// Takes up to four numbers in the order top, right, bottom, left; a longer list changes nothing.
// Sides that are still negative copy another one: with all of them unset, "8,4" gives top 8, right
// 4, bottom 8 and left 4.
void VqFileItemDelegate::setItemPadding(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() > 4)
        return;
    int* values[4] = {&m_padTop, &m_padRight, &m_padBottom, &m_padLeft};
    for (int i = 0; i < parts.size(); ++i)
        *values[i] = parts.at(i).trimmed().toInt(); // not a number gives 0
    if (m_padRight < 0)
        m_padRight = m_padTop;
    if (m_padBottom < 0)
        m_padBottom = m_padTop;
    if (m_padLeft < 0)
        m_padLeft = m_padRight;
}

void VqFileItemDelegate::setItemBackground(const QString& path)
{
    m_background = path;
}

void VqFileItemDelegate::setDetailInfoTipPicture(const QString& path)
{
    // Loaded just to learn the nominal size. The icon can then supply a denser picture for that
    // size, which is why detailButtonRect() divides by the pixel ratio.
    const QPixmap plain(path);
    m_detailPicture = QIcon(path).pixmap(plain.size());
}

void VqFileItemDelegate::setSource(VqData* data, VqBackup* backup)
{
    m_data = data;
    m_backup = backup;
    // The details panel gets the same source as the cells, because showDetail() is given row
    // numbers that refer to it.
    m_detail->setItemData(data);
    m_detail->setBackup(backup);
}

void VqFileItemDelegate::setThumbnailLoader(ThreadLoadThumbnail* loader)
{
    m_loader = loader;
}

void VqFileItemDelegate::hideDetailInfo()
{
    m_detail->showDetail(false, -1);
}

void VqFileItemDelegate::slotSaveItemBackground(int type, QPixmap* im)
{
    // Types 1, 2 and 3 are the normal, hovered and selected backgrounds, stored at 0 to 2.
    if (type < 1 || type > 3)
        return;
    // The slot takes over the pixmap and frees the one it replaces, unless the same one is handed
    // in again.
    if (m_bgCache[type - 1] != im)
        delete m_bgCache[type - 1];
    m_bgCache[type - 1] = im;
}

// --------------------------------------------------------------- rectangles

int VqFileItemDelegate::cellWidth() const
{
    // Never narrower than a camera's file name needs beside the check box,
    // in the grid's font: those names are short and must read whole.
    QStyleOptionViewItem opt;
    // Takes over the view's font and state, so the style measures the check box as it will for
    // real cells.
    if (m_view)
        opt.initFrom(m_view);
    opt.rect = QRect(0, 0, m_itemWidth, m_itemHeight);
    QStyle* style = m_view ? m_view->style() : QApplication::style();
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const int box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, m_view).width();
    const QFontMetrics fm(m_view ? m_view->font() : QApplication::font());
    const int caption = fm.horizontalAdvance(QStringLiteral("IMG_0000.HEIC")) + 2;
    // Adds up the same offsets captionRect() uses, and must change along with it. With paddings of
    // 5, a box of 16, a margin of 2 and a caption of 100 this is 5 + 16 + 4 + 2 + 100 + 5 = 132,
    // so an item width of 120 grows to 132.
    const int need = m_padLeft + box + 2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 2
        + caption + m_padRight;
    return qMax(m_itemWidth, need);
}

QRect VqFileItemDelegate::cellRect(const QRect& optionRect) const
{
    QRect r(0, 0, cellWidth(), m_itemHeight);
    // The area the view gives may be larger than the cell, as sizeHint() asks for 10 pixels more
    // in width; centring spreads the rest on both sides.
    r.moveCenter(optionRect.center());
    return r;
}

QRect VqFileItemDelegate::thumbnailRect(const QRect& optionRect) const
{
    const QRect cell = cellRect(optionRect);
    QRect r(0, 0, m_thumbWidth, m_thumbHeight);
    // Centred first for the horizontal place; moveTop() then replaces the vertical one. In the
    // other order the top padding would be lost.
    r.moveCenter(cell.center());
    r.moveTop(cell.top() + m_padTop);
    return r;
}

QRect VqFileItemDelegate::checkBoxRect(const QStyleOptionViewItem& option) const
{
    QStyleOptionViewItem opt(option);
    // The style reserves room for a check box only when this feature is set; without it the size
    // would come back empty.
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    QStyle* style = m_view ? m_view->style() : QApplication::style();
    const QSize size = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, m_view).size();
    const QRect cell = cellRect(option.rect);
    QRect r(QPoint(0, 0), size);
    r.moveLeft(cell.left() + m_padLeft);
    // Anchored at the cell's lower left corner. The caption takes its top and bottom from this
    // rectangle, so box and name stay on one line.
    r.moveBottom(cell.bottom() - m_padBottom);
    return r;
}

QRect VqFileItemDelegate::captionRect(const QStyleOptionViewItem& option) const
{
    const QRect cb = checkBoxRect(option);
    const QRect cell = cellRect(option.rect);
    QStyle* style = m_view ? m_view->style() : QApplication::style();
    // From the check box to the cell's padding on the right: ending the name
    // under the picture's edge cut even short names like "IMG_0001.JPG".
    QRect r;
    r.setTop(cb.top());
    r.setBottom(cb.bottom());
    // right() is the last pixel inside the box, so the first +1 steps out of it; the style's
    // margin and one more pixel follow as a gap.
    r.setLeft(cb.right() + 1 + style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1);
    r.setRight(cell.right() - m_padRight);
    return r;
}

QRect VqFileItemDelegate::detailButtonRect(const QRect& optionRect) const
{
    // The picture's size is in device pixels: 40 x 40 at a ratio of 2 covers 20 x 20 here. Without
    // a picture the rectangle is empty and no mouse position falls into it.
    const qreal ratio = m_detailPicture.isNull() ? 1.0 : m_detailPicture.devicePixelRatio();
    const QSize size(int(m_detailPicture.width() / ratio), int(m_detailPicture.height() / ratio));
    QRect r(QPoint(0, 0), size);
    // Lies against the cell's right edge and level with the bottom of the thumbnail, not of the
    // cell.
    r.moveBottomRight(QPoint(cellRect(optionRect).right(), thumbnailRect(optionRect).bottom()));
    return r;
}

QSize VqFileItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(cellWidth() + 10, m_itemHeight);
}

// ------------------------------------------------------------------ helpers

VqFileItem* VqFileItemDelegate::fileItemAt(const QModelIndex& index) const
{
    if (!m_data)
        return nullptr;
    bool ok = false;
    const int row = index.data(ItemIndexRole).toInt(&ok);
    // ok tells a missing row number from a real row 0. The cast gives null for rows that are not
    // files, and callers test for that.
    return ok ? dynamic_cast<VqFileItem*>(m_data->at(row, true)) : nullptr;
}

bool VqFileItemDelegate::offersDetail(const QModelIndex& index) const
{
    if (!m_data)
        return false;
    switch (m_data->dataType()) {
    case DT_CameraRoll: case DT_PhotoStream: case DT_PhotoLibrary:
    case DT_MessageAttachment: case DT_WhatsAppAttachment:
        break;
    default:
        return false;
    }
    // thumbnailLoaded() is required because the loader writes the date, place and camera just
    // before it marks the row as loaded; earlier the panel would have nothing of this to show.
    VqFileItem* file = fileItemAt(index);
    return file && !file->detailInfo().noDetail && (file->isImage() || file->isVideo())
        && file->thumbnailLoaded();
}

const QImage* VqFileItemDelegate::thumbnailToDraw(const QModelIndex& index) const
{
    // The list item holds the address as a plain number. When the row is known it is compared
    // before use, since the picture behind it may already be freed.
    auto* addr = reinterpret_cast<const QImage*>(quintptr(index.data(ThumbnailRole).toLongLong()));
    VqFileItem* file = fileItemAt(index);
    if (!file)
        return addr;
    // A thumbnail dropped by the memory budget leaves its old address in the
    // list item; only addresses the row still holds are drawn.
    const QImage* current = file->thumbnail();
    // Tells the cache that this row is in use, ahead of the trim() at the end of paint().
    VqThumbnailCache::instance()->touch(file);
    if (addr && (addr == current || addr == file->thumbnailDefault()))
        return addr;
    // A differing address means the list item is behind the row; the row's own picture is used, or
    // null, and then nothing is drawn.
    return current;
}

// ----------------------------------------------------------------- painting

QString VqFileItemDelegate::elideFileName(const QString& name, const QFontMetrics& fm, int width)
{
    if (fm.horizontalAdvance(name) <= width)
        return name;
    const QString dots(QChar(0x2026));
    // The extension is kept whole when it looks like one (short, after a
    // stem); names differ mostly in the counter just before it.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // An extension is the dot and at most five characters after it, and the dot may not come
    // first: ".HEIC" qualifies, while ".hidden" is all stem.
    const bool hasExtension = dot > 0 && name.size() - dot <= 6;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    const QString stem = hasExtension ? name.left(dot) : name;
    // What is left for the stem once the dots and the extension are paid for. When that is
    // nothing, the whole name is cut from the left instead.
    const int room = width - fm.horizontalAdvance(dots + extension);
    if (room <= 0)
        return fm.elidedText(name, Qt::ElideLeft, width);
    // The end of the stem gets two thirds of the room, the start what is
    // left; characters are whole (surrogate pairs are not split).
    auto endOf = [&](int limit) {
        int chars = 0;
        while (chars < stem.size()) {
            int next = chars + 1;
            // The part grows leftwards. If its new first unit is the second half of a surrogate
            // pair, the other half is taken in the same step.
            if (next < stem.size() && stem.at(stem.size() - next).isLowSurrogate())
                ++next;
            if (fm.horizontalAdvance(stem.right(next)) > limit)
                break;
            chars = next;
        }
        return stem.right(chars);
    };
    // maxChars keeps the start from running into characters the tail already shows.
    auto startOf = [&](int limit, int maxChars) {
        int chars = 0;
        while (chars < maxChars) {
            int next = chars + 1;
            if (next < maxChars && stem.at(chars).isHighSurrogate())
                ++next;
            if (next > maxChars || fm.horizontalAdvance(stem.left(next)) > limit)
                break;
            chars = next;
        }
        return stem.left(chars);
    };
    // In a narrow cell the end alone is shown: it is where names differ.
    if (room < 6 * fm.averageCharWidth())
        return dots + endOf(room) + extension;
    // Take characters and dots 10 pixels wide, a width of 150 and "Holiday_Picture_0123.jpg". Dots
    // and extension need 50, leaving 100. The tail may use 66 and gets "e_0123", the head may use
    // 40 and gets "Holi", and the result is "Holi…e_0123.jpg", exactly 150 wide.
    QString tail = endOf(room * 2 / 3);
    QString head = startOf(room - fm.horizontalAdvance(tail), stem.size() - tail.size());
    // What the start did not use goes back to the end.
    tail = endOf(room - fm.horizontalAdvance(head));
    // The second tail is measured without regard to the head, so the two could overlap; the tail
    // then starts where the head ends.
    if (head.size() + tail.size() > stem.size())
        tail = stem.mid(head.size());
    return head + dots + tail + extension;
}

void VqFileItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    // Sent at each paint of the cell. request() returns early for rows that are loaded or being
    // read, so repainting does not read a file again.
    if (m_loader)
        m_loader->request(index.data(ItemIndexRole).toInt());

    // Paired with restore() below: the red pen for a deleted file must not carry over into the
    // next cell.
    painter->save();
    const QRect cell = cellRect(option.rect);
    // Selected wins over hovered. The number picks both the cache slot and the file ending, so a
    // hovered cell has state 2 and uses "_hover.png".
    const int state = (option.state & QStyle::State_Selected) ? 3
        : (option.state & QStyle::State_MouseOver) ? 2 : 1;
    QPixmap* bg = m_bgCache[state - 1];
    if (!bg && !m_background.isEmpty()) {
        static const char* const suffix[] = {".png", "_hover.png", "_selected.png"};
        auto* loaded = new QPixmap(m_background + QLatin1String(suffix[state - 1]));
        if (loaded->isNull()) {
            delete loaded;
        } else {
            // From here the cache owns the pixmap; bg stays valid because the slot keeps this very
            // pointer.
            emit signalSaveItemBackground(state, loaded);
            bg = loaded;
        }
    }
    if (bg)
        painter->drawPixmap(cell, *bg);

    const QRect box = thumbnailRect(option.rect);
    if (const QImage* img = thumbnailToDraw(index)) {
        QRect r = box;
        // Guards the divisions below against a ratio of zero.
        const qreal ratio = img->devicePixelRatio() > 0 ? img->devicePixelRatio() : 1.0;
        // A smaller picture is centred instead of stretched: 80 wide in a box of 120, at a ratio
        // of 1, it starts 20 pixels in. One as wide as the box or wider is drawn across its full
        // width. The height is treated separately in the same way.
        if (img->width() < box.width()) {
            r.setWidth(int(img->width() / ratio));
            r.moveLeft(box.left() + int((box.width() - img->width() / ratio) * 0.5));
        }
        if (img->height() < box.height()) {
            r.setHeight(int(img->height() / ratio));
            r.moveTop(box.top() + int((box.height() - img->height() / ratio) * 0.5));
        }
        painter->drawImage(r, *img);
    }

    // The same test guards the click and the tip in editorEvent(), so the button reacts just where
    // it is painted.
    if (!m_detailPicture.isNull() && offersDetail(index))
        painter->drawPixmap(detailButtonRect(option.rect), m_detailPicture);

    const auto checkState = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    drawCheck(painter, option, checkBoxRect(option), checkState);

    const QRect caption = captionRect(option);
    // Elided with the painter's own font, the one that draws it, so the text is measured as it
    // will appear.
    const QString text = elideFileName(index.data(Qt::DisplayRole).toString(), painter->fontMetrics(), caption.width());
    if (index.data(DeletedRole).toBool())
        painter->setPen(QColor(255, 0, 0));
    painter->drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, text);
    painter->restore();

    // Freed here, in the painting thread, so nothing is freed while drawn.
    VqThumbnailCache::instance()->trim();
}

// -------------------------------------------------------------------- mouse

void VqFileItemDelegate::placeDetail(const QPoint& p)
{
    const int w = m_detail->width();
    const int h = m_detail->height();
    const int W = m_view ? m_view->width() : 0;
    const int H = m_view ? m_view->height() : 0;
    // Flips to the other side of the mouse when the panel would cross the view's edge: 300 wide,
    // clicked at 600 in a view of 800, it would end at 900, so it is put at 300. The height works
    // alike.
    const int x = p.x() + w > W ? p.x() - w : p.x();
    const int y = p.y() + h > H ? p.y() - h : p.y();
    m_detail->move(x, y);
}

void VqFileItemDelegate::startPreview(const QModelIndex& index)
{
    const int clicked = index.data(ItemIndexRole).toInt();
    // Maps positions in the preview to data rows and leaves out what is not an image. With images
    // in rows 0 and 2 and a video in row 1 it holds 0 to 0 and 1 to 2, and a double click on row 2
    // starts at position 1.
    QMap<int, int> map;
    int start = 0;
    const int rows = m_data->count(1);
    for (int row = 0; row < rows; ++row) {
        auto* file = dynamic_cast<VqFileItem*>(m_data->at(row, true));
        if (!file || !file->isImage())
            continue;
        // Taken before the insert, when the map's size is the position this row is about to get.
        if (row == clicked)
            start = map.size();
        map.insert(map.size(), row);
    }
    // Window-modal over the view, never waited for; it goes when closed (or
    // with the view).
    auto* dlg = new dlgPreviewImage(m_view);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->ensurePolished();
    dlg->setProtectMedia(m_protectMedia);
    dlg->setMediaRoots(m_mediaRoots);
    dlg->setSource(m_data, m_backup);
    // The map comes before the index, because the index is a position in this map and not a data
    // row.
    dlg->setImageMap(map);
    dlg->setCurrentIndex(start);
    dlg->open();
}

// Returning true tells the view that the event is dealt with; false leaves it to the view's own
// handling. Cells that are disabled, not checkable or without a name get false.
bool VqFileItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!m_interactive || !model)
        return false;
    const Qt::ItemFlags flags = model->flags(index);
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled)
        || !(option.state & QStyle::State_Enabled))
        return false;
    const QVariant check = index.data(Qt::CheckStateRole);
    if (!check.isValid() || !index.data(Qt::DisplayRole).isValid())
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Releases of other buttons are swallowed without any effect.
        if (me->button() != Qt::LeftButton)
            return true;
        if (checkBoxRect(option).contains(me->pos())) {
            // A partly checked item becomes checked, like an unchecked one.
            const Qt::CheckState newState = Qt::CheckState(check.toInt()) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
            model->setData(index, newState, Qt::CheckStateRole);
            if (m_data) {
                // The list item and the data row hold separate check marks. Both are changed
                // before sgItemChanged() goes out, so whoever listens finds them in agreement.
                if (VqFileItem* file = fileItemAt(index)) {
                    file->setFlag(newState == Qt::Checked, ItemChecked);
                    if (file->subItemCount() > 0)
                        m_data->clearAllFilterCondition(index.data(ItemIndexRole).toInt());
                }
            }
            emit sgItemChanged();
        } else if (detailButtonRect(option.rect).contains(me->pos()) && !m_detail->isShown()
                   && offersDetail(index)) {
            // The button's tip is taken away first, or it would lie over the panel that opens at
            // the same spot.
            QToolTip::hideText();
            m_detail->showDetail(true, index.data(ItemIndexRole).toInt());
            placeDetail(me->pos());
        }
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        // A double click on the check box does nothing more, since the releases that belong to it
        // have already toggled the mark. Without data there is neither a folder to enter nor a
        // picture to preview.
        if (me->button() != Qt::LeftButton || checkBoxRect(option).contains(me->pos()) || !m_data)
            return true;
        VqFileItem* file = fileItemAt(index);
        if (!file)
            return true;
        // Folders are tested first and entered by row number; images open the preview, and any
        // other file gets the message.
        if (file->fileType() == VqFileItem::Folder) {
            emit sgEnterFolder(index.data(ItemIndexRole).toInt());
        } else if (file->isImage()) {
            startPreview(index);
        } else {
            JxMessageBox::ask(m_parentWindow, JxMessageBox::iconInformation, JxProductInfo::instance()->productName(),
                              tr("The file cannot be previewed, please recover to view it."), JxMessageBox::Ok,
                              JxMessageBox::Ok, JxMessageBox::Cancel, this, {});
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QRect detailRect = detailButtonRect(option.rect);
        bool tipShown = false;
        if (m_detail->isShown()) {
            // An open panel stays while the mouse is over the button or the panel itself, so it
            // can be reached from the button. Leaving both hides it, and this move shows no tip.
            if (!detailRect.contains(me->pos()) && !m_detail->geometry().contains(me->pos())) {
                m_detail->showDetail(false, -1);
                return true;
            }
        } else if (detailRect.contains(me->pos()) && offersDetail(index)) {
            QToolTip::showText(QCursor::pos(), tr("Show detailed info."));
            // Keeps the last branch below from hiding the button's tip right after it was shown.
            tipShown = true;
        }
        // The tip gives the full name, as the painted one may be shortened.
        if (captionRect(option).contains(me->pos()))
            QToolTip::showText(QCursor::pos(), index.data(Qt::DisplayRole).toString());
        else if (!tipShown)
            QToolTip::hideText();
        return true;
    }
    default:
        return false;
    }
}
