/*
 * Cuts source and target into matching three-by-three grids and draws each source cell into its
 * target cell, so only the cells between the corners stretch. A target too narrow for that grid
 * gets the outer halves of the source side by side instead.
 */
#include "BorderImage.h"

#include <QPainter>

bool buildBorderImage(QImage& target, const QSize& size, const QPixmap& source,
                      int left, int top, int right, int bottom)
{
    const int tw = size.width();
    const int th = size.height();
    if (tw < 2)
        return false;
    target = QImage(size, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter p(&target);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const int sw = source.width();
    const int sh = source.height();
    const qreal d = source.devicePixelRatio();
    // The pixmap's width and height count device pixels, so a margin of 4 at ratio 2 cuts 8 source
    // pixels.
    const int sl = qRound(left * d), st = qRound(top * d), sr = qRound(right * d), sb = qRound(bottom * d);

    if (2 * left >= tw) {
        // Too narrow for both side borders: the two outer halves of the
        // picture, without top and bottom borders.
        const int half = tw / 2;
        // Taking the remainder covers odd widths: 15 splits into 7 and 8 without a gap.
        const int rest = tw - half;
        p.drawPixmap(QRect(0, 0, half, th), source, QRect(0, 0, half, sh));
        p.drawPixmap(QRect(half, 0, rest, th), source, QRect(sw - rest, 0, rest, sh));
        return true;
    }

    struct Slice {
        QRect target;
        QRect source;
    };
    const int cw = tw - left - right, ch = th - top - bottom;
    const int scw = sw - sl - sr, sch = sh - st - sb;
    const Slice slices[] = {
        {{0, 0, left, top}, {0, 0, sl, st}},
        {{tw - right, 0, right, top}, {sw - sr, 0, sr, st}},
        {{0, th - bottom, left, bottom}, {0, sh - sb, sl, sb}},
        {{tw - right, th - bottom, right, bottom}, {sw - sr, sh - sb, sr, sb}},
        {{left, 0, cw, top}, {sl, 0, scw, st}},
        {{0, top, left, ch}, {0, st, sl, sch}},
        {{tw - right, top, right, ch}, {sw - sr, st, sr, sch}},
        {{left, th - bottom, cw, bottom}, {sl, sh - sb, scw, sb}},
        {{left, top, cw, ch}, {sl, st, scw, sch}},
    };
    for (const Slice& s : slices) {
        // Zero margins, or a height below top + bottom, give empty cells. They must be skipped
        // because QPainter takes an empty source width as the rest of the pixmap.
        if (s.target.isEmpty() || s.source.isEmpty())
            continue;
        p.drawPixmap(s.target, source, s.source);
    }
    return true;
}
