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
    QString elided;  // what is drawn instead of text when it had no room; usually empty
    const QString& shown() const { return elided.isEmpty() ? text : elided; }
};

// Where a label and its value go: the label's column, the value's beside it.
struct DetailPairColumns {
    int labelX = 0;
    int labelWidth = 0;
    int valueX = 0;
    int valueWidth = 0;
    int labelAlign = 0;
    int valueAlign = 0;
};

// Lays a label and its value out from `y`, side by side, both as tall as the
// taller. A value of one line that has no room beside its label but fits
// the row's whole width (a date, a phone number, an e-mail address) goes on
// its own line under the label, across the row, instead of breaking; a
// `whole` value wider even than that stays on one line, elided. Other
// values wrap beside the label. Returns the y below the pair (with
// `spacing`).
int layoutDetailPair(DetailTextItem& label, DetailTextItem& value, const DetailPairColumns& columns, int y,
                     const QFont& labelFont, const QFont& valueFont, int spacing, bool whole,
                     QPaintDevice* device = nullptr);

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
