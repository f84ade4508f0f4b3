#include "MediaCollectors.h"
#include <DataTypeId.h>

#include "BackupManifest.h"
#include "CollectUtil.h"

#include <Log.h>
#include <PhotoExif.h>
#include <VqFileItem.h>

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace Collect {

void registerMediaCollectors()
{
    for (int kind : {DT_CameraRoll, DT_PhotoStream, DT_PhotoLibrary})
        registerCollector(kind, [kind] { return makePhotoCollector(kind); });
    for (int kind : {DT_AppPhotos, DT_AppVideos, DT_AppAudio, DT_AppDocument})
        registerCollector(kind, [kind] { return makeAppMediaCollector(kind); });
    registerCollector(DT_VoiceMemo, [] { return makeVoiceMemoCollector(); });
    for (int kind : {DT_SafariBookmark, DT_SafariHistory})
        registerCollector(kind, [kind] { return makeSafariCollector(kind); });
}

namespace Media {

QString timeText(const QDateTime& t)
{
    return Collect::timeText(t.isValid() ? t.toLocalTime() : t);
}

QString durationText(double seconds)
{
    return Collect::durationText(seconds);
}

QString sizeText(qint64 bytes)
{
    return Collect::sizeText(bytes);
}

QDateTime exifDate(const QString& path)
{
    PhotoExif exif;
    if (!exif.loadFromFile(path))
        return QDateTime();
    static const QRegularExpression re(QStringLiteral("[0-9]{4}:[0-9]{2}:[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    const QRegularExpressionMatch m = re.match(exif.getDateTime());
    if (!m.hasMatch())
        return QDateTime();
    // A camera writes its own wall-clock time: it is shown as it stands.
    QDateTime t = QDateTime::fromString(m.captured(0), QStringLiteral("yyyy:MM:dd hh:mm:ss"));
    t.setTimeSpec(Qt::LocalTime);
    return t.isValid() ? t : QDateTime();
}

QDateTime modifiedTime(const BackupFileEntry& entry)
{
    const BackupFileInfo info = BackupManifest::info(entry);
    return info.valid ? unixTime(info.modified) : QDateTime();
}

QString fileNameOf(const QString& relativePath)
{
    return relativePath.mid(relativePath.lastIndexOf(QLatin1Char('/')) + 1);
}

QString extensionOf(const QString& relativePath)
{
    const int slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const int dot = relativePath.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1 || dot == relativePath.size() - 1)
        return QString();
    return relativePath.mid(dot + 1).toLower();
}

QString mediaFile(CollectContext& ctx, const BackupFileEntry& entry, qint64* size, bool reportDamage)
{
    if (size)
        *size = 0;
    if (!entry.isFile())
        return QString();
    // A file the metadata calls empty has nothing to show or recover; it is
    // not decrypted at all.
    const qint64 listed = CollectContext::fileSize(entry);
    if (listed == 0) {
        Log("Collect", 1, "Empty media file skipped (%s)", qPrintable(entry.fileId));
        return QString();
    }
    qint64 bytes = -1;
    // A file the kind can do without (reportDamage false) is not counted
    // missing either.
    const QString path = reportDamage ? ctx.localFile(entry, &bytes) : ctx.optionalFile(entry, &bytes);
    if (path.isEmpty())
        return QString();  // logged (and, when damaged or missing, recorded) by the context
    // The backup's own record of the file's size against what is there: a
    // file cut short or emptied is told, never passed off as whole.
    if (listed > 0 && bytes != listed) {
        Log("Collect", 2, "Media file %s holds %lld of its %lld bytes", qPrintable(entry.fileId),
            static_cast<long long>(qMax<qint64>(bytes, 0)), static_cast<long long>(listed));
        if (reportDamage)
            ctx.reportDamaged(entry);
    }
    if (bytes <= 0) {
        Log("Collect", 1, "Empty media file skipped (%s)", qPrintable(entry.fileId));
        return QString();
    }
    if (size)
        *size = bytes;
    return path;
}

VqFileItem* fileRow(const QString& name, int fileType, const QString& path, qint64 size, const QDateTime& date,
                    bool deleted)
{
    auto* item = new VqFileItem({name, sizeText(size), timeText(date)}, fileType, path, size,
                                deleted ? ItemDeleted : 0);
    item->setSortValue(1, size);
    if (date.isValid())
        item->setSortValue(2, date);
    return item;
}

} // namespace Media

} // namespace Collect
