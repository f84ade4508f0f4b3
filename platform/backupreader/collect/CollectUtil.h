#pragma once
// Small helpers shared by the collectors: Apple's time conventions, display
// texts, and the decoder of the "typedstream" attributed strings of sms.db.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

struct BackupFileEntry;

namespace Collect {

class CollectContext;
class CollectDatabase;
class CollectQuery;
class RowView;
class SqlValue;

// Opens a database of the backup for the kind being collected. A source the
// backup lists but that cannot be opened (not a database, damaged), or whose
// file is shorter than its own header says (a copy cut short), is reported to
// the context as damaged; one whose content the folder lacks is missing, not
// damaged. A cut database is still opened, so the rows it holds can be read.
// Null when it does not open.
std::shared_ptr<CollectDatabase> openSource(CollectContext& ctx, const BackupFileEntry& entry);
std::shared_ptr<CollectDatabase> openSource(CollectContext& ctx, const QString& domain, const QString& relativePath);

// True when a SQLite result code says the database is damaged (corrupt or
// missing pages, not a database, a read error), not that the query failed.
bool isDamage(int sqliteCode);
// Reports the source damaged when the query's last step ended on damage.
// True when the query ended well.
bool checkRead(CollectContext& ctx, const CollectQuery& query, const QString& domain, const QString& relativePath);

// How a read of a table ended: to its end (or at a stop), kept out by
// another program's lock past the wait, or on any other failure. A lock is
// never damage: the database is whole, only busy.
enum class ReadEnd { Whole, Locked, Failed };
ReadEnd readEnd(int sqliteCode);

// Runs the query and hands every row to build: the live rows first, then
// the rows the database's free pages still hold for `table` (marked
// deleted). Progress is reported every stepRows rows; a stop ends the walk.
// How the query ended; the rows read until a failure were handed over.
ReadEnd eachRow(CollectContext& ctx, const CollectDatabase& db, const QString& sql, const QString& table,
                const QStringList& columns, int stepRows, const std::function<void(const RowView&, bool deleted)>& build);

constexpr qint64 kMacEpochOffset = 978307200;  // 2001-01-01 in Unix seconds

// The instants a stored date may name, in Unix seconds: 1970-01-01 to
// 2100-01-01 UTC, both included. Values outside are damaged or placeholder
// values (Core Data and Safari write huge ones for "never"), not times.
constexpr double kFirstValidTime = 0;
constexpr double kLastValidTime = 4102444800.0;

// Seconds since 2001-01-01 UTC (Core Data, "Mac absolute time") as local
// time; invalid for a null value or one outside the valid instants.
QDateTime macTime(const QVariant& seconds);
QDateTime macTime(const SqlValue& seconds);
// Seconds since 1970 as local time; invalid for a null or zero value or one
// outside the valid instants.
QDateTime unixTime(const QVariant& seconds);
QDateTime unixTime(const SqlValue& seconds);
// Seconds since 2001-01-01 of a "floating" time (all-day events, times kept
// without a time zone): the wall-clock time they name, the same in every
// time zone, as local time. Invalid as macTime() is.
QDateTime floatingMacTime(const QVariant& seconds);
QDateTime floatingMacTime(const SqlValue& seconds);
// A local wall-clock time as the instant it names here, with its UTC
// offset, for a time of an hour far from any change of offset; invalid for
// a time near a change (skipped or repeated by daylight saving, say) and
// outside 1970-2037, which the caller leaves to QDateTime's own rules.
// Unlike a Qt::LocalTime QDateTime it does not read the time zone again.
QDateTime plainLocalTime(const QDate& date, const QTime& time);
// t in local time, as t.toLocalTime() gives it, without reading the time
// zone again.
QDateTime localTime(const QDateTime& t);
// Local times are converted with UTC offsets remembered per hour; a scan
// starts afresh, so a time zone changed since the last one is used.
void forgetLocalOffsets();
// sms.db dates: nanoseconds since 2001 from iOS 11 on (values above 1e15),
// seconds before.
QDateTime smsTime(const QVariant& value);
QDateTime smsTime(const SqlValue& value);

// "yyyy-MM-dd hh:mm:ss" in local time; "" for an invalid time.
QString timeText(const QDateTime& t);
// "hh:mm:ss" of a duration in seconds.
QString durationText(double seconds);

// The plain text of an NSAttributedString archived as a typedstream (the
// "attributedBody" of sms.db); "" when the data is not such a stream.
// Every read is bounds-checked.
QString typedStreamText(const QByteArray& data);

// Byte count as "12.00 B", "1.50 KB", ...
QString sizeText(qint64 bytes);

// The text of an address book or calendar label "_$!<Mobile>!$_" -> "Mobile".
QString cleanLabel(const QString& label);

// The mime family of a file: 0 picture, 1 video, 2 audio, 3 other, 5 vCard,
// from its mime type or, when that is empty, its name.
int fileTypeOf(const QString& mime, const QString& name);

} // namespace Collect
