/*
 * Turns raw values from databases, skins and files into what the program shows: pictures, local
 * times, size texts, clean strings, a sort order and decoded images. The functions are static and
 * mostly independent; getPixmapFromString builds on resolvePicturePath, and both imageSafeLoad
 * overloads end in the file-local safeLoad. Failure shows as an empty or null result or as false.
 * The one object kept between calls is a text collator per thread.
 */
#include "CCommonUtils.h"

#include "ResourcePaths.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTimeZone>

QString CCommonUtils::resolvePicturePath(const QString& specIn)
{
    QString spec = specIn.trimmed();
    // The prefix takes four characters and the bracket one, hence size - 5: "url(a.png)" has 10
    // characters and leaves the 5 of "a.png". Quotes are stripped afterwards because they may
    // stand inside the brackets.
    if (spec.startsWith(QLatin1String("url(")) && spec.endsWith(QLatin1Char(')')))
        spec = spec.mid(4, spec.size() - 5).trimmed();
    if (spec.size() >= 2 && (spec.startsWith(QLatin1Char('"')) || spec.startsWith(QLatin1Char('\''))))
        spec = spec.mid(1, spec.size() - 2);
    if (spec.isEmpty())
        return QString();
    const QString skinPath = resourcepaths::currentSkinPath();
    // Must come before the test for an absolute path, since the inserted skin folder can turn the
    // text into one.
    spec.replace(QLatin1String("%SKIN%"), skinPath);
    if (spec.startsWith(QLatin1Char(':')) || QFileInfo(spec).isAbsolute())
        return QFile::exists(spec) ? spec : QString();
    // The skin folder is tried first, so a skin's picture wins over one of the same name in the
    // resources folder.
    for (const QString& base : {skinPath, resourcepaths::resourcesPath()}) {
        const QString p = base + QLatin1Char('/') + spec;
        if (QFile::exists(p))
            return p;
    }
    return QString();
}

QPixmap CCommonUtils::getPixmapFromString(const QString& spec)
{
    const QString path = resolvePicturePath(spec);
    if (path.isEmpty())
        return QPixmap();
    return QPixmap(path);
}

// As seconds, 1e12 would be more than 31,000 years from 2001, so larger values can only be
// nanoseconds: 7e17 becomes 7e8 seconds, a day in 2023.
QDateTime CCommonUtils::buildDateTimeBase2001(double seconds)
{
    // Some databases store nanoseconds since 2001 (newer iOS versions).
    if (seconds > 1e12 || seconds < -1e12)
        seconds /= 1e9;
    const QDateTime base(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return base.addMSecs(qint64(seconds * 1000.0)).toLocalTime();
}

QDateTime CCommonUtils::buildDateTimeBaseUnix(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime();
}

QString CCommonUtils::datetimeToMinute(const QDateTime& dt, bool withSeconds)
{
    if (!dt.isValid())
        return QString();
    return dt.toString(withSeconds ? QStringLiteral("yyyy-MM-dd hh:mm:ss") : QStringLiteral("yyyy-MM-dd hh:mm"));
}

QString CCommonUtils::fileSizeToString(qint64 bytes, char format, int precision)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
    double v = double(bytes < 0 ? 0 : bytes);
    int u = 0;
    // Stops at the last unit, index 6, so units[u] stays in range. 1536 bytes take one step and
    // give "1.50 KB" with the default format; plain bytes get no decimals, and a negative count
    // shows as "0 B".
    while (v >= 1024.0 && u < 6) {
        v /= 1024.0;
        ++u;
    }
    return QStringLiteral("%1 %2").arg(v, 0, format, u == 0 ? 0 : precision).arg(QLatin1String(units[u]));
}

QString CCommonUtils::normalizeStringForSurrogate(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                // The pair is copied as a whole and ++i steps over its low half; otherwise the
                // next round would drop that half as unpaired.
                out += c;
                out += text.at(++i);
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        out += c;
    }
    return out;
}

bool CCommonUtils::itemValueLessThan(const QVariant& a, const QVariant& b)
{
    // Two invalid values are equal, false in both directions, as a sort needs from its comparison.
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && b.isValid();
    const int ta = a.userType(), tb = b.userType();
    // A plain date counts as the start of its day, so it sorts before later times of that day.
    if ((ta == QMetaType::QDateTime || ta == QMetaType::QDate) && (tb == QMetaType::QDateTime || tb == QMetaType::QDate))
        return a.toDateTime() < b.toDateTime();
    auto numeric = [](int t) {
        switch (t) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Double: case QMetaType::Float: case QMetaType::Long: case QMetaType::ULong:
        case QMetaType::Short: case QMetaType::UShort: case QMetaType::Bool:
            return true;
        default:
            return false;
        }
    };
    if (numeric(ta) && numeric(tb)) {
        if (ta == QMetaType::Double || tb == QMetaType::Double || ta == QMetaType::Float || tb == QMetaType::Float)
            return a.toDouble() < b.toDouble();
        if (ta == QMetaType::ULongLong || tb == QMetaType::ULongLong) {
            // A negative signed value is below every unsigned one; converting
            // it to unsigned would make it huge.
            const bool aNeg = ta != QMetaType::ULongLong && a.toLongLong() < 0;
            const bool bNeg = tb != QMetaType::ULongLong && b.toLongLong() < 0;
            if (aNeg || bNeg)
                return aNeg && (!bNeg || a.toLongLong() < b.toLongLong());
            return a.toULongLong() < b.toULongLong();
        }
        return a.toLongLong() < b.toLongLong();
    }
    // Reached by text and by mixed pairs, such as a number against text, which are compared as
    // text. Each thread builds its own collator on first use, so no lock is needed; a default
    // locale set later does not change it.
    static thread_local QCollator collator = [] {
        // The "C" locale collates byte-wise and ignores the numeric mode, so
        // "file10" would sort before "file2"; fall back to a real locale.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator.compare(a.toString(), b.toString()) < 0;
}

bool CCommonUtils::protectMediaFile(const QString& path, bool protect)
{
    QFile f(path);
    if (!f.exists())
        return false;
    QFileDevice::Permissions p = f.permissions();
    if (protect)
        p &= ~(QFileDevice::ReadGroup | QFileDevice::ReadOther);
    else
        p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    return f.setPermissions(p);
}

namespace {

bool safeLoad(QImageReader& reader, QImage& image, QString* format);

} // namespace

bool CCommonUtils::imageSafeLoad(QImage& image, const QString& path, QString* format)
{
    QImageReader reader(path);
    // The content decides, so a picture with a wrong file extension still decodes.
    reader.setDecideFormatFromContent(true);
    return safeLoad(reader, image, format);
}

bool CCommonUtils::imageSafeLoad(QImage& image, QIODevice* device, QString* format)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    return safeLoad(reader, image, format);
}

namespace {

bool safeLoad(QImageReader& reader, QImage& image, QString* format)
{
    reader.setAutoTransform(false);
    // Scan data may hold a tiny file that claims a gigantic picture: refuse
    // anything above 150 megapixels instead of trying to allocate it.
    const QSize size = reader.size();
    const QByteArray fmt = reader.format(); // reading moves past what tells the format
    // The qint64 cast keeps the product from overflowing an int. 20000 x 8000 is 160 million
    // pixels and is refused; 12000 x 12000 is 144 million and is read.
    QImage img;
    if ((size.isValid() && qint64(size.width()) * size.height() > 150LL * 1000 * 1000)
        || !reader.read(&img) || img.isNull()) {
        // On failure the caller's image becomes null, while format keeps its old value.
        image = QImage();
        return false;
    }
    if (format)
        *format = QString::fromLatin1(fmt);
    image = img;
    return true;
}

} // namespace
