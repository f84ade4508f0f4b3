#include "MediaCollectors.h"
#include <DataTypeId.h>

#include "BackupManifest.h"
#include "CollectUtil.h"
#include "FileLookAhead.h"

#include <Log.h>
#include <PhotoExif.h>
#include <VqFileItem.h>

#include <QFileInfo>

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
    return Collect::timeText(Collect::localTime(t));
}

QString durationText(double seconds)
{
    return Collect::durationText(seconds);
}

QString sizeText(qint64 bytes)
{
    return Collect::sizeText(bytes);
}

namespace {

// The digits of text[at, at + n), -1 when one is not an ASCII digit.
int digits(const QString& text, int at, int n)
{
    int v = 0;
    for (int i = at; i < at + n; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Where "dddd:dd:dd dd:dd:dd" starts in text, -1 when it is nowhere.
int dateStampAt(const QString& text)
{
    static const char kShape[] = "dddd:dd:dd dd:dd:dd";
    const int n = int(sizeof(kShape)) - 1;
    for (int at = 0; at + n <= text.size(); ++at) {
        bool match = true;
        for (int i = 0; i < n && match; ++i) {
            const ushort c = text.at(at + i).unicode();
            match = kShape[i] == 'd' ? (c >= '0' && c <= '9') : c == ushort(kShape[i]);
        }
        if (match)
            return at;
    }
    return -1;
}

// The picture's bytes as the EXIF reader takes them.
class HeadSource : public PhotoSource
{
public:
    explicit HeadSource(StoredHead& head) : m_head(head) {}
    qint64 read(char* into, qint64 max) override { return m_head.read(into, max); }
    qint64 size() const override { return m_head.size(); }

private:
    StoredHead& m_head;
};

// The date the reader found, as the program shows it.
QDateTime dateOf(const PhotoExif& exif)
{
    // The camera's "yyyy:MM:dd hh:mm:ss", wherever it stands in the entry.
    const QString text = exif.getDateTime();
    const int at = dateStampAt(text);
    if (at < 0)
        return QDateTime();
    // A camera writes its own wall-clock time: it is shown as it stands.
    const QDate day(digits(text, at, 4), digits(text, at + 5, 2), digits(text, at + 8, 2));
    const QTime clock(digits(text, at + 11, 2), digits(text, at + 14, 2), digits(text, at + 17, 2));
    if (!day.isValid() || !clock.isValid())
        return QDateTime();
    const QDateTime plain = plainLocalTime(day, clock);
    if (plain.isValid())
        return plain;
    // Near a change of offset (or far from today) QDateTime decides, as a
    // time a daylight-saving change skips is no valid time.
    const QDateTime t(day, clock, Qt::LocalTime);
    return t.isValid() ? t : QDateTime();
}

} // namespace

QDateTime exifDate(const QString& path)
{
    PhotoExif exif;
    return exifDate(path, exif);
}

QDateTime exifDate(const QString& path, PhotoExif& reader)
{
    return reader.loadFromFile(path) ? dateOf(reader) : QDateTime();
}

QDateTime exifDate(StoredHead& head, PhotoExif& reader)
{
    HeadSource source(head);
    return reader.load(source) ? dateOf(reader) : QDateTime();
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

namespace {

// mediaFile() with the stored file found by `find` (the context's own
// look-up, or one made ahead).
template <typename Find>
QString mediaFileBy(CollectContext& ctx, const BackupFileEntry& entry, qint64* size, bool reportDamage,
                    const Find& find)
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
    const QString path = find(&bytes);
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

} // namespace

QString mediaFile(CollectContext& ctx, const BackupFileEntry& entry, qint64* size, bool reportDamage)
{
    return mediaFileBy(ctx, entry, size, reportDamage, [&](qint64* bytes) {
        return reportDamage ? ctx.localFile(entry, bytes) : ctx.optionalFile(entry, bytes);
    });
}

QString mediaFile(CollectContext& ctx, FileLookAhead& files, const BackupFileEntry& entry, qint64* size)
{
    return mediaFileBy(ctx, entry, size, true, [&](qint64* bytes) { return files.localFile(entry, bytes); });
}

VqFileItem* fileRow(const QString& name, int fileType, const QString& path, qint64 size, const QDateTime& date,
                    bool deleted)
{
    return new VqFileItem({name, sizeText(size), timeText(date)},
                          {QVariant(), size, date.isValid() ? QVariant(date) : QVariant()}, fileType, path, size,
                          deleted ? ItemDeleted : 0);
}

} // namespace Media

} // namespace Collect
