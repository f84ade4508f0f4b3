/*
 * Both overloads end in resolveHiDpiImagePathForRatio, which builds the twin's path first and
 * falls back to the plain one if that file is missing.
 */
#include "HiDpiImage.h"

#include <QFile>
#include <QGuiApplication>

QString resolveHiDpiImagePathForRatio(const QString& path, float& scale, qreal deviceRatio)
{
    QString result = path;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (deviceRatio > 1.0 && dot > 0) {
        scale = float(deviceRatio);
        // Always "@2x", whatever the exact ratio: that is the only twin skins ship.
        result.insert(dot, QLatin1String("@2x"));
    }
    if (!QFile::exists(result)) {
        // Undoes the value set above: at ratio 1.5 without a twin, scale goes from 1.5 back to 1.
        scale = 1.0f;
        result = path;
    }
    return result;
}

QString resolveHiDpiImagePath(const QString& path, float& scale)
{
    return resolveHiDpiImagePathForRatio(path, scale, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

QString resolveHiDpiImagePath(const QString& path, float* ratio)
{
    // Must start at 1, since an existing plain picture leaves scale untouched.
    float used = 1.0f;
    const QString result = resolveHiDpiImagePath(path, used);
    if (ratio)
        *ratio = used;
    return result;
}
