#pragma once
// Common utilities: date, size and text helpers, picture specifications and
// safe image loading.

#include <QDateTime>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QVariant>

class CCommonUtils {
public:
    // A picture specification as a skin writes it: an absolute path, a Qt
    // resource (":/..."), "url(...)", or a path relative to the current skin
    // folder or to the resources folder ("%SKIN%" stands for the skin folder).
    // Null when nothing can be loaded.
    static QPixmap getPixmapFromString(const QString& spec);
    // The file a picture specification names ("" when none exists).
    static QString resolvePicturePath(const QString& spec);

    // Seconds since 2001-01-01 00:00:00 UTC (Apple's reference date), as local time.
    static QDateTime buildDateTimeBase2001(double seconds);
    static QDateTime buildDateTimeBase(double seconds) { return buildDateTimeBase2001(seconds); }
    // Seconds since 1970-01-01 00:00:00 UTC, as local time.
    static QDateTime buildDateTimeBaseUnix(qint64 seconds);
    // "yyyy-MM-dd hh:mm" (with seconds when withSeconds); "" for an invalid time.
    static QString datetimeToMinute(const QDateTime& dt, bool withSeconds);

    // Byte count with units: "%1 B", "%1 KB" ... with the given number format.
    static QString fileSizeToString(qint64 bytes, char format = 'f', int precision = 2);

    // Drops unpaired UTF-16 surrogates (broken text from databases) so that
    // drawing never shows garbage; everything else is kept.
    static QString normalizeStringForSurrogate(const QString& text);

    // Order of two sort values: numbers numerically, dates by time, text
    // naturally without regard to case. Invalid values sort first.
    static bool itemValueLessThan(const QVariant& a, const QVariant& b);

    // A direct device scan keeps its media files protected (not readable by
    // others); false lifts the protection for reading, true restores it.
    static bool protectMediaFile(const QString& path, bool protect);

    // Reads an image without throwing on broken data; format receives the
    // detected format name. False when the file cannot be decoded.
    static bool imageSafeLoad(QImage& image, const QString& path, QString* format = nullptr);
    // The same from an open device.
    static bool imageSafeLoad(QImage& image, QIODevice* device, QString* format = nullptr);
};
