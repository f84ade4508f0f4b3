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
    if (measured.width() > width) {
        flags = alignment | Qt::TextWrapAnywhere;
        measured = fm.boundingRect(box, flags, item.text);
    }
    item.flags = flags;
    item.rect = QRect(pos.x(), pos.y() + spacing / 2, width, measured.height());
    const int advance = measured.height() + spacing;
    pos.ry() += advance;
    return advance;
}

void drawDetailText(QPainter& painter, const DetailTextItem& item, const QFont& font, const QColor& color)
{
    if (item.text.isEmpty())
        return;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(item.rect, item.flags, item.text);
}

int detailScaled(int n)
{
    return int(JxResourceMgr::getZoomDPI() * n);
}
