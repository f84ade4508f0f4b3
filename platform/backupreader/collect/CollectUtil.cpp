#include "CollectUtil.h"

#include "BackupManifest.h"
#include "Collector.h"

#include <Log.h>

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <ctime>

#include <cmath>
#include <vector>

namespace Collect {

namespace {

// An offset per hour, kept in a fixed table indexed by the hour itself: a
// row's date finds its hour with one look and no allocation (a hash of
// nodes cost about as much as the conversion it saved for sparse dates).
// 16,384 hours (almost two years of them) fit; an hour further away
// replaces the one in its place.
class HourOffsets
{
public:
    // The offset kept for `hour`; false when it is not kept.
    bool find(qint64 hour, int* offset) const
    {
        const Cell& c = m_cells[size_t(quint64(hour) % kSize)];
        if (!c.kept || c.hour != hour)
            return false;
        *offset = c.offset;
        return true;
    }
    void keep(qint64 hour, int offset) { m_cells[size_t(quint64(hour) % kSize)] = {hour, offset, true}; }
    void clear() { std::fill(m_cells.begin(), m_cells.end(), Cell{}); }

private:
    static constexpr size_t kSize = 16384;
    struct Cell {
        qint64 hour = 0;
        int offset = 0;
        bool kept = false;
    };
    std::vector<Cell> m_cells = std::vector<Cell>(kSize);
};

// Local time of a UTC instant. The system's conversion costs microseconds
// per call (it looks at the time zone each time), far too slow for a
// hundred thousand rows, so the offset is kept per hour; an hour in which
// the offset changes is converted exactly.
thread_local HourOffsets t_offsets;  // hour -> offset, or INT_MIN when it changes inside the hour

// The local offset at a UTC instant, as QDateTime::toLocalTime() finds it.
// Within 1970-2037 that is localtime_r(), asked directly: Qt's way there
// also re-reads the time zone (tzset, a stat of /etc/localtime) and calls
// mktime() each time, which makes it ten times slower; sparse rows (a voice
// memo a day) meet a new hour at almost every row. The zone is read once per
// collection (forgetLocalOffsets()). Outside that range Qt has rules of its
// own (no daylight saving before 1970), so it is asked itself.
int localOffsetAt(qint64 ms)
{
    constexpr qint64 kLastLocaltime = 2145916799;  // Qt's limit for localtime(): 2037-12-31 23:59:59 UTC
    const qint64 seconds = ms >= 0 ? ms / 1000 : -1;
    tm local{};
    if (seconds >= 0 && seconds <= kLastLocaltime) {
        const time_t t = time_t(seconds);
        if (::localtime_r(&t, &local))
            return int(local.tm_gmtoff);
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime().offsetFromUtc();
}

QDateTime localFromUtcMs(qint64 ms)
{
    constexpr qint64 kHour = 3600 * 1000;
    HourOffsets& offsets = t_offsets;
    const qint64 hour = ms >= 0 ? ms / kHour : -((-ms + kHour - 1) / kHour);
    int offset;
    if (!offsets.find(hour, &offset)) {
        const int a = localOffsetAt(hour * kHour);
        const int b = localOffsetAt(hour * kHour + kHour - 1);
        offset = a == b ? a : INT_MIN;
        offsets.keep(hour, offset);
    }
    if (offset == INT_MIN)
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}

// Wall-clock hour (hours since 1970 of the time read as if UTC) -> the
// offset every wall time of that hour has here, or INT_MIN when the hour
// lies near a change of offset (skipped, repeated, or close enough that a
// second reading could exist).
thread_local HourOffsets t_wallOffsets;

// The offset of a wall hour, found with localtime_r() alone. The hour counts
// as plain when the offset stays the same from three hours before its first
// instant to three hours after its last: then each of its wall times names
// exactly one instant (no change of offset within reach is larger).
int wallHourOffset(qint64 wallHour)
{
    constexpr qint64 kLastLocaltime = 2145916799;
    constexpr qint64 kHour = 3600;
    const qint64 start = wallHour * kHour;  // the wall time read as UTC seconds
    const qint64 margin = 3 * kHour;
    if (start - 14 * kHour - margin < 0 || start + 14 * kHour + kHour + margin > kLastLocaltime)
        return INT_MIN;
    const int guess = localOffsetAt(start * 1000);
    const int offset = localOffsetAt((start - guess) * 1000);
    const qint64 first = start - offset;  // the UTC instant the hour starts at
    for (qint64 at = first - margin; at <= first + kHour + margin; at += kHour)
        if (localOffsetAt(at * 1000) != offset)
            return INT_MIN;
    return offset;
}

} // namespace

QDateTime plainLocalTime(const QDate& date, const QTime& time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    const qint64 hour = wall >= 0 ? wall / 3600 : -((-wall + 3599) / 3600);
    HourOffsets& offsets = t_wallOffsets;
    int offset;
    if (!offsets.find(hour, &offset)) {
        offset = wallHourOffset(hour);
        offsets.keep(hour, offset);
    }
    if (offset == INT_MIN)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch((wall - offset) * 1000 + time.msec(), Qt::OffsetFromUTC, offset);
}

QDateTime localTime(const QDateTime& t)
{
    if (!t.isValid() || t.timeSpec() == Qt::LocalTime)
        return t;
    return localFromUtcMs(t.toMSecsSinceEpoch());
}

void forgetLocalOffsets()
{
    t_offsets.clear();
    t_wallOffsets.clear();
    ::tzset();  // a zone changed since the last collection is seen by localtime_r()
}

namespace {

// Unix seconds of a stored value (a QVariant or a column read in place);
// false for a null, non-numeric or out-of-range value.
template <typename Value>
bool validSeconds(const Value& value, double offset, double* unixSeconds)
{
    if (value.isNull() || !value.isValid())
        return false;
    bool ok = false;
    const double s = value.toDouble(&ok);
    if (!ok || !std::isfinite(s))
        return false;
    const double u = s + offset;
    if (u < kFirstValidTime || u > kLastValidTime)
        return false;
    *unixSeconds = u;
    return true;
}

} // namespace

namespace {

template <typename Value>
QDateTime macTimeOf(const Value& seconds)
{
    double u = 0;
    if (!validSeconds(seconds, double(kMacEpochOffset), &u))
        return QDateTime();
    return localFromUtcMs(qint64(std::llround(u * 1000.0)));
}

template <typename Value>
QDateTime unixTimeOf(const Value& seconds)
{
    double u = 0;
    if (!validSeconds(seconds, 0, &u) || u == 0)
        return QDateTime();
    return localFromUtcMs(qint64(std::llround(u * 1000.0)));
}

template <typename Value>
QDateTime floatingMacTimeOf(const Value& seconds)
{
    double u = 0;
    if (!validSeconds(seconds, double(kMacEpochOffset), &u))
        return QDateTime();
    // The stored value is the wall-clock time read as if it were UTC.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(u * 1000.0)), Qt::UTC);
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
    // A wall-clock time that a daylight-saving change skips here still shows
    // as written.
    return local.isValid() ? local : wall;
}

template <typename Value>
QDateTime smsTimeOf(const Value& value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || v == 0)
        return QDateTime();
    if (std::fabs(v) <= 1e15)
        return macTime(QVariant(v));
    // Nanoseconds, cut down to whole milliseconds: rounded, a message sent
    // at .9995 s or later would show a second late.
    bool whole = false;
    const qint64 ns = value.toLongLong(&whole);
    qint64 ms;
    if (whole && std::fabs(double(ns) - v) < 1e6)
        ms = ns >= 0 ? ns / 1000000 : -((-ns + 999999) / 1000000);
    else
        ms = qint64(std::floor(v / 1e6));
    const double unixSeconds = double(ms) / 1000.0 + double(kMacEpochOffset);
    if (unixSeconds < kFirstValidTime || unixSeconds > kLastValidTime)
        return QDateTime();
    return localFromUtcMs(ms + kMacEpochOffset * 1000);
}

} // namespace

QDateTime macTime(const QVariant& seconds) { return macTimeOf(seconds); }
QDateTime macTime(const SqlValue& seconds) { return macTimeOf(seconds); }
QDateTime unixTime(const QVariant& seconds) { return unixTimeOf(seconds); }
QDateTime unixTime(const SqlValue& seconds) { return unixTimeOf(seconds); }
QDateTime floatingMacTime(const QVariant& seconds) { return floatingMacTimeOf(seconds); }
QDateTime floatingMacTime(const SqlValue& seconds) { return floatingMacTimeOf(seconds); }
QDateTime smsTime(const QVariant& value) { return smsTimeOf(value); }
QDateTime smsTime(const SqlValue& value) { return smsTimeOf(value); }

QString timeText(const QDateTime& t)
{
    // Formatted by hand: QDateTime::toString goes through the calendar and
    // locale machinery and is the largest cost when 100,000 rows are read.
    if (!t.isValid())
        return QString();
    const QDate d = t.date();
    const QTime tm = t.time();
    // One turn of the calendar for the three parts (year(), month() and
    // day() would each make their own).
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    if (year < 0 || year > 9999)
        return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QChar out[19];
    auto two = [&out](int at, int v) {
        out[at] = QLatin1Char(char('0' + v / 10));
        out[at + 1] = QLatin1Char(char('0' + v % 10));
    };
    two(0, year / 100);
    two(2, year % 100);
    out[4] = QLatin1Char('-');
    two(5, month);
    out[7] = QLatin1Char('-');
    two(8, day);
    out[10] = QLatin1Char(' ');
    two(11, tm.hour());
    out[13] = QLatin1Char(':');
    two(14, tm.minute());
    out[16] = QLatin1Char(':');
    two(17, tm.second());
    return QString(out, 19);
}

QString durationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const qint64 s = qint64(seconds + 0.5);
    const qint64 hours = s / 3600;
    if (hours < 100) {
        // Written by hand, as timeText(): a call list has one per row.
        const int parts[3] = {int(hours), int((s / 60) % 60), int(s % 60)};
        QChar out[8];
        for (int i = 0; i < 3; ++i) {
            out[i * 3] = QLatin1Char(char('0' + parts[i] / 10));
            out[i * 3 + 1] = QLatin1Char(char('0' + parts[i] % 10));
            if (i < 2)
                out[i * 3 + 2] = QLatin1Char(':');
        }
        return QString(out, 8);
    }
    QString out = hours < 10 ? QStringLiteral("0") + QString::number(hours) : QString::number(hours);
    const int rest[2] = {int((s / 60) % 60), int(s % 60)};
    for (int v : rest) {
        out += QLatin1Char(':');
        out += QLatin1Char(char('0' + v / 10));
        out += QLatin1Char(char('0' + v % 10));
    }
    return out;
}

QString typedStreamText(const QByteArray& data)
{
    // A typedstream starts with a version byte and the signature; the text is
    // the first string object, written after its class ("NSString" or a
    // subclass naming it) as '+' followed by a length and UTF-8 bytes. The
    // length is one signed byte, or 0x81 and a 16-bit, 0x82 and a 32-bit
    // little-endian integer.
    if (data.size() < 16)
        return QString();
    const int signature = data.indexOf("streamtyped");
    if (signature < 0 || signature > 4)
        return QString();
    const int cls = data.indexOf("NSString");
    if (cls < 0)
        return QString();
    const int end = data.size();
    int p = cls + 8;
    const int limit = qMin(end, p + 16);
    while (p < limit && uchar(data.at(p)) != 0x2B)
        ++p;
    if (p >= limit)
        return QString();
    ++p;
    if (p >= end)
        return QString();
    qint64 len = 0;
    const uchar lead = uchar(data.at(p++));
    if (lead == 0x81) {
        if (end - p < 2)
            return QString();
        len = quint16(uchar(data.at(p)) | (uchar(data.at(p + 1)) << 8));
        p += 2;
    } else if (lead == 0x82) {
        if (end - p < 4)
            return QString();
        len = quint32(uchar(data.at(p)) | (uchar(data.at(p + 1)) << 8) | (uchar(data.at(p + 2)) << 16)
                      | (quint32(uchar(data.at(p + 3))) << 24));
        p += 4;
    } else if (lead < 0x80) {
        len = lead;
    } else {
        return QString();
    }
    if (len <= 0 || len > end - p)
        return QString();
    return QString::fromUtf8(data.constData() + p, int(len));
}

QString sizeText(qint64 bytes)
{
    static const char* const units[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
    double v = double(qMax<qint64>(0, bytes));
    int u = 0;
    while (v >= 1024 && u < 8) {
        v /= 1024;
        ++u;
    }
    // Two decimals as QString::arg() writes them (C locale; the exact value
    // rounded, halves away from zero), without its formatting machinery:
    // there is one per listed file. A value that is a whole number of
    // eighths is the only kind that can end in an exact half.
    char text[64];
    char* end = nullptr;
    const double eighths = v * 8;
    if (eighths == std::floor(eighths) && eighths < 1e12) {
        const qint64 n = std::llround(v * 100);  // exact: eighths * 12.5
        const std::to_chars_result r = std::to_chars(text, text + 40, n / 100);
        end = r.ptr;
        *end++ = '.';
        *end++ = char('0' + (n % 100) / 10);
        *end++ = char('0' + n % 10);
    } else {
        const std::to_chars_result r = std::to_chars(text, text + 40, v, std::chars_format::fixed, 2);
        if (r.ec != std::errc())
            return QStringLiteral("%1 %2B").arg(v, 0, 'f', 2).arg(QLatin1String(units[u]));
        end = r.ptr;
    }
    *end++ = ' ';
    if (*units[u])
        *end++ = *units[u];
    *end++ = 'B';
    return QString::fromLatin1(text, int(end - text));
}

QString cleanLabel(const QString& label)
{
    if (label.startsWith(QLatin1String("_$!<")) && label.endsWith(QLatin1String(">!$_")))
        return label.mid(4, label.size() - 8);
    return label;
}

int fileTypeOf(const QString& mime, const QString& name)
{
    const QString m = mime.toLower();
    if (m.startsWith(QLatin1String("image/")))
        return 0;
    if (m.startsWith(QLatin1String("video/")))
        return 1;
    if (m.startsWith(QLatin1String("audio/")))
        return 2;
    if (m.contains(QLatin1String("vcard")))
        return 5;
    if (!m.isEmpty())
        return 3;
    const QString ext = QFileInfo(name).suffix().toLower();
    static const QStringList pictures = {"jpg", "jpeg", "png", "heic", "heif", "gif", "bmp", "tif", "tiff", "webp"};
    static const QStringList videos = {"mov", "mp4", "m4v", "3gp", "avi"};
    static const QStringList audio = {"m4a", "amr", "caf", "mp3", "wav", "aac", "opus", "qta"};
    if (pictures.contains(ext))
        return 0;
    if (videos.contains(ext))
        return 1;
    if (audio.contains(ext))
        return 2;
    if (ext == QLatin1String("vcf"))
        return 5;
    return 3;
}

ReadEnd readEnd(int sqliteCode)
{
    const int code = sqliteCode & 0xFF;
    if (code == 0)
        return ReadEnd::Whole;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED ? ReadEnd::Locked : ReadEnd::Failed;
}

ReadEnd eachRow(CollectContext& ctx, const CollectDatabase& db, const QString& sql, const QString& table,
                const QStringList& columns, int stepRows, const std::function<void(const RowView&, bool deleted)>& build)
{
    ReadEnd end = ReadEnd::Whole;
    {
        CollectQuery q = db.reader();
        if (!db.exec(q, sql))
            return readEnd(q.errorCode());
        int n = 0;
        while (q.next()) {
            build(RowView(q), false);
            if (++n % stepRows == 0 && !ctx.step(stepRows))
                break;
        }
        if (!ctx.stopped())
            ctx.step(n % stepRows);
        if (q.errorCode() != 0) {
            Log("Collect", 2, "Reading stopped after %d rows of %s: %s", n, qPrintable(table),
                qPrintable(q.errorText()));
            end = readEnd(q.errorCode());
        }
    }
    if (!ctx.stopped()) {
        for (const QVector<QVariant>& row : db.freePageRows(table, columns))
            build(RowView(row), true);
    }
    return end;
}

namespace {

quint32 bigEndian32(const QByteArray& b, int at)
{
    return quint32(uchar(b.at(at))) << 24 | quint32(uchar(b.at(at + 1))) << 16 | quint32(uchar(b.at(at + 2))) << 8
        | quint32(uchar(b.at(at + 3)));
}

// A database file shorter than the page count its header gives. The count
// is only trusted when SQLite itself would trust it (its "valid-for" number
// matches the change counter).
bool cutShort(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(100);
    if (header.size() < 100)
        return true;
    quint32 pageSize = quint32(uchar(header.at(16))) << 8 | quint32(uchar(header.at(17)));
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return false;
    const quint32 pages = bigEndian32(header, 28);
    if (pages == 0 || bigEndian32(header, 24) != bigEndian32(header, 92))
        return false;
    return f.size() < qint64(pages) * qint64(pageSize);
}

} // namespace

std::shared_ptr<CollectDatabase> openSource(CollectContext& ctx, const BackupFileEntry& entry)
{
    std::shared_ptr<CollectDatabase> db = ctx.openDatabase(entry);
    if (!db) {
        // Content the folder lacks is missing (a partial copy), not damaged;
        // nor is a database another reader kept locked.
        if (entry.isFile() && !ctx.isMissing(entry) && !ctx.isLocked(entry))
            ctx.reportDamaged(entry);
        return db;
    }
    if (cutShort(db->filePath()))
        ctx.reportDamaged(entry);
    return db;
}

std::shared_ptr<CollectDatabase> openSource(CollectContext& ctx, const QString& domain, const QString& relativePath)
{
    const BackupFileEntry* e = ctx.find(domain, relativePath);
    return e ? openSource(ctx, *e) : nullptr;
}

bool isDamage(int sqliteCode)
{
    // The primary result codes SQLITE_IOERR, SQLITE_CORRUPT, SQLITE_NOTADB.
    const int code = sqliteCode & 0xFF;
    return code == 10 || code == 11 || code == 26;
}

bool checkRead(CollectContext& ctx, const CollectQuery& query, const QString& domain, const QString& relativePath)
{
    if (!isDamage(query.errorCode()))
        return query.errorCode() == 0;
    ctx.reportDamaged(domain, relativePath);
    return false;
}

} // namespace Collect
