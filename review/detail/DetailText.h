#pragma once
// Text layout shared by the painted detail views: a text is measured once
// for a column width and then drawn in its stored rectangle.

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

class QPaintDevice;
class QPainter;
class QColor;

struct DetailTextItem {
    QString text;  // already cleaned of broken surrogates
    int flags = 0; // alignment plus the wrap mode chosen by the layout
    QRect rect;
};

// Lays `item` out at `pos` with `width`: word wrap, or wrap at any character
// when a word is wider than the column. The rectangle starts half `spacing`
// below pos.y; pos moves down by the text height plus `spacing`, which is
// returned. `device` gives the resolution the text is measured for (the
// widget it is painted on); null means the screen.
int layoutDetailText(DetailTextItem& item, int alignment, QPoint& pos, int width, const QFont& font,
                     int spacing, QPaintDevice* device = nullptr);

// Draws a laid-out item with the font and colour given.
void drawDetailText(QPainter& painter, const DetailTextItem& item, const QFont& font, const QColor& color);

// Zoom factor of the screen times n, truncated.
int detailScaled(int n);
