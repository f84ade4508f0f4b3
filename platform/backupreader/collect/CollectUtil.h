#pragma once
// Small helpers shared by the collectors: Apple's time conventions, display
// texts, and the decoder of the "typedstream" attributed strings of sms.db.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>

namespace Collect {

class CollectContext;
class CollectDatabase;
class RowView;

// Runs the query and hands every row to build: the live rows first, then
// the rows the database's free pages still hold for `table` (marked
// deleted). Progress is reported every stepRows rows; a stop ends the walk.
// False when the query failed (the kind then simply has nothing).
bool eachRow(CollectContext& ctx, const CollectDatabase& db, const QString& sql, const QString& table,
             const QStringList& columns, int stepRows, const std::function<void(const RowView&, bool deleted)>& build);

constexpr qint64 kMacEpochOffset = 978307200;  // 2001-01-01 in Unix seconds

// Seconds since 2001-01-01 UTC (Core Data, "Mac absolute time") as local
// time; invalid for a null value.
QDateTime macTime(const QVariant& seconds);
// Seconds since 1970 as local time; invalid for a null or zero value.
QDateTime unixTime(const QVariant& seconds);
// sms.db dates: nanoseconds since 2001 from iOS 11 on (values above 1e15),
// seconds before.
QDateTime smsTime(const QVariant& value);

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
