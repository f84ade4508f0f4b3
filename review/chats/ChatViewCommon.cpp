/*
 * Turns skin text into margins and pictures, measures wrapped text, places the parts of one
 * message row and paints stretched borders. The functions keep no state: results go back by value,
 * except the wrap mode that measureText rewrites through its pointer. A delegate measures text and
 * picture first, passes the sizes to layoutBubble and draws into the rectangles it returns, so
 * measuring and drawing have to use the same font and wrap mode.
 */
#include "ChatViewCommon.h"

#include <QListView>

#include "CCommonUtils.h"

#include <QFontMetrics>
#include <QPainter>
#include <qdrawutil.h>

namespace chatview {

QMargins parseBorder(const QString& text, const QMargins& current)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (text.trimmed().isEmpty() || parts.size() < 4)
        return current;
    const int top = parts.at(0).trimmed().toInt();
    const int right = parts.at(1).trimmed().toInt();
    const int bottom = parts.at(2).trimmed().toInt();
    const int left = parts.at(3).trimmed().toInt();
    // QMargins takes left first while the text gives top first: "5,10,6,12" becomes left 12, top
    // 5, right 10, bottom 6.
    return QMargins(left, top, right, bottom);
}

QString borderText(const QMargins& m)
{
    return QStringLiteral("%1,%2,%3,%4").arg(m.top()).arg(m.right()).arg(m.bottom()).arg(m.left());
}

QList<QPixmap> parsePictures(const QString& text, int minimum, const QList<QPixmap>& current)
{
    const QStringList parts = text.split(QLatin1Char('*'));
    // Only the number of parts is checked. Each part keeps its slot in the list, so the indexes
    // callers use match the positions in the text.
    if (parts.size() < minimum)
        return current;
    QList<QPixmap> out;
    for (const QString& part : parts)
        out << CCommonUtils::getPixmapFromString(part.trimmed());
    return out;
}

QPixmap parsePicture(const QString& text)
{
    return CCommonUtils::getPixmapFromString(text.trimmed());
}

QSize measureText(const QString& text, const QFont& font, int limit, int* wrapMode)
{
    if (text.isEmpty())
        return QSize(0, 0);
    const QFontMetrics fm(font);
    const QRect box(0, 0, qMax(1, limit), 10000);
    const int align = Qt::AlignTop | Qt::AlignLeft;
    QRect r = fm.boundingRect(box, *wrapMode | align, text);
    // A word wider than the limit makes the measured box wider too. The second measure breaks
    // inside words, and the caller has to draw with the changed mode or the lines will not fit the
    // measured height.
    if (r.width() > limit && *wrapMode != Qt::TextWrapAnywhere) {
        r = fm.boundingRect(box, Qt::TextWrapAnywhere | align, text);
        *wrapMode = Qt::TextWrapAnywhere;
    }
    return r.size();
}

QSize logicalSize(const QPixmap& pm, int maxWidth)
{
    if (pm.isNull())
        return QSize();
    const qreal d = pm.devicePixelRatio() > 0 ? pm.devicePixelRatio() : 1.0;
    QSize s(qRound(pm.width() / d), qRound(pm.height() / d));
    // The huge height bound leaves the width to decide the scale: 200 x 100 at a maximum width of
    // 50 becomes 50 x 25.
    if (maxWidth >= 0 && s.width() > maxWidth)
        s = s.scaled(maxWidth, 1 << 20, Qt::KeepAspectRatio);
    return s;
}

void drawBorderPicture(QPainter* p, const QRect& target, const QPixmap& pm, const QMargins& b)
{
    if (pm.isNull() || target.isEmpty())
        return;
    const qreal d = pm.devicePixelRatio() > 0 ? pm.devicePixelRatio() : 1.0;
    // The target's margins are logical, the source's are picture pixels: a border of 10 cuts 20
    // pixels from a picture with ratio 2.
    const QMargins source(qRound(b.left() * d), qRound(b.top() * d), qRound(b.right() * d), qRound(b.bottom() * d));
    qDrawBorderPixmap(p, target, b, pm, pm.rect(), source);
}

BubbleLayout layoutBubble(const BubbleInput& in)
{
    BubbleLayout out;
    const int x1 = in.row.left(), y1 = in.row.top(), x2 = in.row.right(), y2 = in.row.bottom();
    int contentTop = y1;
    if (in.nameLine) {
        out.name = QRect(x1 + 16, y1 + 5, x2 - (x1 + 16) + 1, in.lineSpacing);
        // The bubble is centred below this line. With the 10 pixels sizeHint adds to a row, it
        // starts 5 below contentTop, just where the name's box ends.
        contentTop = y1 + in.lineSpacing;
    }
    const int centreY = (contentTop + y2) / 2;
    int rightLimit = x2;
    if (in.sent && in.failed) {
        const QSize m = in.failMarkSize;
        // right() is the last column inside a QRect, hence the + 1. With x2 = 299 and a mark 20
        // wide, the mark starts at 270; a bubble 100 wide then covers 160 to 259.
        out.failMark = QRect(x2 - 10 - m.width() + 1, centreY - m.height() / 2, m.width(), m.height());
        rightLimit = out.failMark.left() - 1;
    }
    const QSize bubble(in.content.width() + in.padding.left() + in.padding.right(),
                       in.content.height() + in.padding.top() + in.padding.bottom());
    const int top = centreY - bubble.height() / 2;
    const int left = in.sent ? rightLimit - 10 - bubble.width() + 1 : x1 + 10;
    out.bubble = QRect(QPoint(left, top), bubble);

    const int cx = out.bubble.left() + in.padding.left();
    const int cy = out.bubble.top() + in.padding.top();
    // Picture and text are centred on the content's middle line; without a
    // picture the (empty) picture box ends just left of the content.
    const int middle = cy + in.content.height() / 2;
    out.picture = QRect(QPoint(cx, middle - in.picture.height() / 2), in.picture);
    // This 5 pairs with the 5 that contentOf adds to the content's width; change both together.
    const int textLeft = out.picture.right() + 5;
    out.text = QRect(QPoint(textLeft, middle - in.text.height() / 2), in.text);
    return out;
}

bool decodableSize(const QSize& pixels)
{
    // The product is widened to 64 bits first, since 100000 x 100000 would overflow an int. A
    // default QSize is invalid, so a size that could not be read is refused here as well.
    return pixels.isValid() && !pixels.isEmpty() && qint64(pixels.width()) * pixels.height() <= 150LL * 1000 * 1000;
}

void setUpConversationList(QListView* view, QAbstractItemDelegate* delegate, QAbstractItemModel* model)
{
    // The view takes ownership of neither delegate nor model, so the caller has to keep both alive
    // as long as the list.
    view->setItemDelegate(delegate);
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setFocusPolicy(Qt::NoFocus);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover);
    view->setResizeMode(QListView::Adjust);
    // Rows are as tall as their texts wrap at the pane's width: a list
    // that wraps lays its rows out again whenever that width changes (a
    // narrower pane, a scroll bar appearing), not only when the height does.
    view->setWordWrap(true);
    // Headers, event lines and bubbles differ in height, so one row's size cannot stand for the
    // others.
    view->setUniformItemSizes(false);
    view->setLayoutMode(QListView::Batched);
    view->setBatchSize(50);
}

} // namespace chatview
