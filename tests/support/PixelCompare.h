#pragma once
// Pictures compared as the user sees them. A picture shown by a widget has
// gone through a QPixmap, which keeps it premultiplied; turning it back into
// straight alpha rounds differently on different processors, so a
// semi-transparent pixel may come back one level off. Both sides go through a
// QPixmap and each channel may differ by one level; anything more is a
// different picture.

#include <QImage>
#include <QPixmap>
#include <QString>

namespace pixelcompare {

// The picture as a label would hold it, in straight-alpha ARGB32.
inline QImage asShown(const QImage& image)
{
    return QPixmap::fromImage(image).toImage().convertToFormat(QImage::Format_ARGB32);
}

// True when both have the same size and every channel of every pixel is
// within `tolerance` levels; otherwise `why` names the first pixel that
// differs.
inline bool samePicture(const QImage& shown, const QImage& expected, QString* why = nullptr, int tolerance = 1)
{
    const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
    const QImage b = asShown(expected);
    if (a.size() != b.size()) {
        if (why)
            *why = QStringLiteral("size %1x%2 against %3x%4")
                       .arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = ra[x];
            const QRgb q = rb[x];
            if (qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance
                || qAbs(qBlue(p) - qBlue(q)) > tolerance || qAbs(qAlpha(p) - qAlpha(q)) > tolerance) {
                if (why)
                    *why = QStringLiteral("pixel (%1,%2) is (%3,%4,%5,%6) against (%7,%8,%9,%10)")
                               .arg(x).arg(y)
                               .arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p)).arg(qAlpha(p))
                               .arg(qRed(q)).arg(qGreen(q)).arg(qBlue(q)).arg(qAlpha(q));
                return false;
            }
        }
    }
    return true;
}

} // namespace pixelcompare
