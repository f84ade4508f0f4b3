/*
 * Measures texts into rectangles and flags, then draws them from what was stored.
 * layoutDetailText() places one block and moves the position below it; layoutDetailPair() uses it
 * to put a value beside its label or under it. Drawing must use the font the text was measured
 * with.
 */
#include "DetailText.h"

#include <JxResourceMgr.h>

#include <QColor>
#include <QFontMetrics>
#include <QPainter>

int layoutDetailText(DetailTextItem& item, int alignment, QPoint& pos, int width, const QFont& font,
                     int spacing, QPaintDevice* device)
{
    const QFontMetrics fm = device ? QFontMetrics(font, device) : QFontMetrics(font);
    const QRect box(0, 0, qMax(1, width), 9999);
    int flags = alignment | Qt::TextWordWrap;
    QRect measured = fm.boundingRect(box, flags, item.text);
    // Word wrapping cannot break a single long word, which then sticks out of the column; the
    // second pass may break at any character.
    if (measured.width() > width) {
        flags = alignment | Qt::TextWrapAnywhere;
        measured = fm.boundingRect(box, flags, item.text);
    }
    item.flags = flags;
    item.elided.clear();
    // Half the spacing goes above the text and half below: at height 15 and spacing 12 the text
    // starts 6 lower and the position moves by 27.
    item.rect = QRect(pos.x(), pos.y() + spacing / 2, width, measured.height());
    const int advance = measured.height() + spacing;
    pos.ry() += advance;
    return advance;
}

// With a value column of 256 and a row of 338, a one-line value 200 wide stays beside its label
// and one 300 wide goes under it. At 400 it wraps beside the label, or, if whole, goes under it
// and is elided. Values with line breaks always stay beside. Returns the y where the next row
// starts.
int layoutDetailPair(DetailTextItem& label, DetailTextItem& value, const DetailPairColumns& c, int y,
                     const QFont& labelFont, const QFont& valueFont, int spacing, bool whole, QPaintDevice* device)
{
    const QFontMetrics fm = device ? QFontMetrics(valueFont, device) : QFontMetrics(valueFont);
    const bool oneLine = !value.text.isEmpty() && !value.text.contains(QLatin1Char('\n'));
    const int lineWidth = oneLine ? fm.horizontalAdvance(value.text) : 0;
    const int rowWidth = c.valueX + c.valueWidth - c.labelX;
    // Measured as laid out across the row: right-to-left text can need a
    // little more there than its advance.
    const QRect inRow = oneLine ? fm.boundingRect(QRect(0, 0, qMax(1, rowWidth), 9999),
                                                  Qt::AlignLeft | Qt::TextWordWrap, value.text)
                                : QRect();
    // The height test catches a value that is narrow enough only because it wrapped.
    const bool fitsRow = oneLine && inRow.width() <= rowWidth && inRow.height() <= fm.height();
    QPoint lp(c.labelX, y), vp(c.valueX, y);
    if (!oneLine || qMax(lineWidth, inRow.width()) <= c.valueWidth || (!fitsRow && !whole)) {
        layoutDetailText(label, c.labelAlign, lp, c.labelWidth, labelFont, spacing, device);
        layoutDetailText(value, c.valueAlign, vp, c.valueWidth, valueFont, spacing, device);
        const int h = qMax(label.rect.height(), value.rect.height());
        label.rect.setHeight(h);
        value.rect.setHeight(h);
        return qMax(lp.y(), vp.y());
    }
    // Under the label, across the row, on one line.
    layoutDetailText(label, c.labelAlign, lp, c.labelWidth, labelFont, spacing, device);
    // Pulls the value closer: at spacing 12 the gap to the label is 3 pixels instead of 6.
    QPoint under(c.labelX, label.rect.bottom() + 1 - spacing / 4);
    const int valueAlign = (c.valueAlign & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
    if (!fitsRow) {
        value.flags = valueAlign | Qt::TextSingleLine;
        // Right-to-left text can be drawn a pixel or two wider than the
        // width it was elided to: elide further until it is inside the row.
        int room = rowWidth;
        value.elided = fm.elidedText(value.text, Qt::ElideRight, room);
        const QRect box(0, 0, rowWidth, 9999);
        while (room > 0 && fm.boundingRect(box, value.flags, value.elided).width() > rowWidth) {
            room -= 2;
            value.elided = fm.elidedText(value.text, Qt::ElideRight, room);
        }
        value.rect = QRect(under.x(), under.y() + spacing / 2, rowWidth, fm.height());
        return value.rect.bottom() + 1 + spacing / 2;
    }
    layoutDetailText(value, valueAlign, under, rowWidth, valueFont, spacing, device);
    return under.y();
}

void drawDetailText(QPainter& painter, const DetailTextItem& item, const QFont& font, const QColor& color)
{
    if (item.text.isEmpty())
        return;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(item.rect, item.flags, item.shown());
}

// Rounds down: 6 at zoom 1.25 gives 7.
int detailScaled(int n)
{
    return int(JxResourceMgr::getZoomDPI() * n);
}
