// Calendar events (Calendar.sqlitedb) and reminders (Calendar.sqlitedb up to
// iOS 12, the Reminders app's Core Data stores from iOS 13).

#include "CollectUtil.h"
#include <DataTypeId.h>
#include "Collectors.h"

#include "BackupManifest.h"

#include <VqData.h>

#include <QCoreApplication>
#include <QHash>

namespace Collect {

namespace {

const QString kCalendar = QStringLiteral("Library/Calendar/Calendar.sqlitedb");
const QString kRemindersDomain = QStringLiteral("AppDomainGroup-group.com.apple.reminders");
// The trailing slash matters: collect() cuts this prefix off by its length and expects the bare
// file name to be left.
const QString kRemindersStores = QStringLiteral("Container_v1/Stores/");
constexpr int kReminderEntity = 3;  // CalendarItem.entity_type of a reminder

QString tr(const char* text)
{
    // A free function has no class context of its own, so the lookup names the one its texts are
    // filed under. A text without a translation comes back unchanged.
    return QCoreApplication::translate("CiTunesBackup", text);
}

QString colOr(const CollectDatabase& db, const QString& table, const QStringList& candidates)
{
    const QString c = db.pickColumn(table, candidates);
    // The literal NULL stands in for a column this database lacks, so the SELECT still prepares
    // and the columns after it keep their positions. Callers read results by number and depend on
    // that.
    return c.isEmpty() ? QStringLiteral("NULL") : c;
}

// Folds the stored number into three words: 1 to 4 is High, 5 Medium, 6 to 9 Low. 0 and anything
// outside 1 to 9 give an empty text.
QString priorityText(int p)
{
    if (p >= 1 && p <= 4)
        return tr("High");
    if (p == 5)
        return tr("Medium");
    if (p >= 6 && p <= 9)
        return tr("Low");
    return QString();
}

// Reads a whole lookup table into memory, keyed by rowid, so that each item finds its name without
// a join. The result is empty when the table or column is absent, and names then simply stay
// blank.
QHash<qint64, QString> titles(const CollectDatabase& db, const QString& table, const QString& column)
{
    QHash<qint64, QString> out;
    if (!db.hasTable(table) || !db.hasColumn(table, column))
        return out;
    CollectQuery q = db.reader();
    // Both names go into the SQL unquoted, so pass plain identifiers only.
    if (db.exec(q, QStringLiteral("SELECT ROWID, %1 FROM %2").arg(column, table)))
        while (q.next())
            out.insert(q.value(0).toLongLong(), q.value(1).toString());
    return out;
}

// Builds one row for either reminder source. The caller owns the new item until it hands it to the
// batch.
VqAbstractItem* reminderItem(const QString& title, const QDateTime& due, int priority, bool completed,
                             const QDateTime& created, const QString& list, const QString& notes, bool deleted)
{
    auto* item = new VqAbstractItem({title, timeText(due), priorityText(priority), completed ? tr("Yes") : tr("No"),
                                     timeText(created), list, notes},
                                    deleted ? ItemDeleted : 0);
    // Sort values go by field position: 1 is due, 2 priority, 4 created, so they must move with
    // the list above. The raw priority is used because the words would sort as High, Low, Medium.
    item->setSortValue(1, due);
    item->setSortValue(2, priority);
    item->setSortValue(4, created);
    return item;
}

// The time zone Calendar.sqlitedb writes for a floating time.
bool isFloating(const QVariant& timeZone)
{
    // A NULL zone reads as an empty string and therefore does not count as floating.
    return timeZone.toString() == QLatin1String("_float");
}

QDateTime eventTime(const QVariant& seconds, bool floating)
{
    return floating ? floatingMacTime(seconds) : macTime(seconds);
}

bool hasCalendarItems(const CollectDatabase& db)
{
    // Both collectors name summary directly in their SELECT, so without it the query could not be
    // prepared.
    return db.hasTable(QStringLiteral("CalendarItem")) && db.hasColumn(QStringLiteral("CalendarItem"), QStringLiteral("summary"));
}

} // namespace

// ------------------------------------------------------------------ calendar

qint64 CalendarCollector::estimate(CollectContext& ctx) const
{
    // Uses the size the manifest lists, without opening the database; 0 when the backup does not
    // list it.
    return ctx.bytesOf(QLatin1String(kHomeDomain), kCalendar);
}

bool CalendarCollector::collect(CollectContext& ctx)
{
    auto db = openSource(ctx, QLatin1String(kHomeDomain), kCalendar);
    // A backup without a usable calendar is no error: false is returned only when the scan is
    // stopped.
    if (!db || !hasCalendarItems(*db))
        return true;
    const QString t = QStringLiteral("CalendarItem");
    const QHash<qint64, QString> locations = titles(*db, QStringLiteral("Location"), QStringLiteral("title"));
    const QString entity = db->pickColumn(t, {"entity_type"});
    CollectQuery q = db->reader();
    int total = 0;
    if (db->exec(q, QStringLiteral("SELECT COUNT(*) FROM CalendarItem")) && q.next())
        total = q.value(0).toInt();
    ctx.setSteps(total);
    // Field order is a contract with build(): 0 summary, 1 start, 2 end, 3 location, 4
    // description, 5 and 6 the zones, 7 all-day. The freePageRows() list below repeats it. The IS
    // NULL test is needed because in SQL NULL <> 3 is not true, which would drop events that have
    // no type.
    const QString sql = QStringLiteral("SELECT summary, %1, %2, %3, %4, %5, %6, %7 FROM CalendarItem %8 ORDER BY start_date")
                            .arg(colOr(*db, t, {"start_date"}), colOr(*db, t, {"end_date"}),
                                 colOr(*db, t, {"location_id"}), colOr(*db, t, {"description"}),
                                 colOr(*db, t, {"start_tz"}), colOr(*db, t, {"end_tz"}), colOr(*db, t, {"all_day"}),
                                 entity.isEmpty() ? QString()
                                                  : QStringLiteral("WHERE %1 IS NULL OR %1 <> %2").arg(entity).arg(kReminderEntity));
    if (!db->hasColumn(t, QStringLiteral("start_date")))
        return true;
    if (!db->exec(q, sql)) {
        checkRead(ctx, q, QLatin1String(kHomeDomain), kCalendar);
        return true;
    }
    ItemBatch batch(ctx.data(DT_Calendar));
    auto build = [&](const RowView& r, bool deleted) {
        // All-day events, and events kept without a time zone, happen at
        // the same wall-clock time wherever the device is.
        const bool allDay = r[7].toInt() != 0;
        const QDateTime start = eventTime(r[1], allDay || isFloating(r[5]));
        // An end without a zone of its own takes the zone of the start.
        const QDateTime end = eventTime(r[2], allDay || isFloating(r[6].isNull() ? r[5] : r[6]));
        auto* item = new VqAbstractItem({r[0].toString(), timeText(start), timeText(end),
                                         locations.value(r[3].toLongLong()), r[4].toString()},
                                        deleted ? ItemDeleted : 0);
        // Without a valid start there is no first day to count from, so such an event is sorted by
        // its times like any other.
        if (allDay && start.isValid()) {
            // An all-day event is a run of dates, not two instants: its
            // first and last day (inclusive), the same in every time zone.
            const QDate first = start.date();
            QDate last = first;
            if (end.isValid() && end.date() > first)
                last = end.time() == QTime(0, 0) ? end.date().addDays(-1) : end.date();
            item->setSortValue(1, first);
            item->setSortValue(2, last);
        } else {
            item->setSortValue(1, start);
            item->setSortValue(2, end);
        }
        batch.add(item);
    };
    while (q.next()) {
        if (!ctx.step())
            return false;
        build(RowView(q), false);
    }
    // The loop also ends when a read fails, so the query is checked here, before the carved rows
    // are added.
    checkRead(ctx, q, QLatin1String(kHomeDomain), kCalendar);
    // Deleted events, without the reminders that share the table.
    for (const QVector<QVariant>& row : db->freePageRows(t, {"summary", "start_date", "end_date", "location_id",
                                                             "description", "start_tz", "end_tz", "all_day",
                                                             "entity_type"}))
        if (row.at(8).isNull() || row.at(8).toInt() != kReminderEntity)
            build(RowView(row), true);
    return true;
}

// ----------------------------------------------------------------- reminders

qint64 ReminderCollector::estimate(CollectContext& ctx) const
{
    // Adds up the regular files listed under the folder, including ones collect() does not open as
    // stores.
    return CollectContext::bytesOf(ctx.listUnder(kRemindersDomain, kRemindersStores));
}

bool ReminderCollector::collect(CollectContext& ctx)
{
    ItemBatch batch(ctx.data(DT_Reminder));
    QVector<const BackupFileEntry*> stores;
    for (const BackupFileEntry* e : ctx.listUnder(kRemindersDomain, kRemindersStores)) {
        const QString name = e->relativePath.mid(kRemindersStores.size());
        // Takes "Data-x.sqlite" lying directly in the folder but not "Data-x.sqlite-wal";
        // copyDatabase() finds the log and its index by itself.
        if (e->isFile() && name.startsWith(QLatin1String("Data-")) && name.endsWith(QLatin1String(".sqlite"))
            && !name.contains(QLatin1Char('/')))
            stores.append(e);
    }
    // One step for the calendar database and one per store: three stores make four steps.
    ctx.setSteps(stores.size() + 1);

    // Up to iOS 12: reminders are calendar items of their own entity type.
    if (auto db = openSource(ctx, QLatin1String(kHomeDomain), kCalendar)) {
        const QString t = QStringLiteral("CalendarItem");
        // Without entity_type, reminders could not be told from events, so nothing is read.
        if (hasCalendarItems(*db) && db->hasColumn(t, QStringLiteral("entity_type"))) {
            const QHash<qint64, QString> calendars = titles(*db, QStringLiteral("Calendar"), QStringLiteral("title"));
            CollectQuery q = db->reader();
            // The first arg() call fills %1 to %8 together and the second fills %9. The creation
            // date falls back to last_modified only when the column is absent, not when a row's
            // value is empty.
            if (db->exec(q, QStringLiteral("SELECT summary, %1, %2, %3, %4, %5, %6, %7, %8 FROM CalendarItem "
                                           "WHERE entity_type = %9 ORDER BY ROWID")
                                .arg(colOr(*db, t, {"due_date"}), colOr(*db, t, {"priority"}),
                                     colOr(*db, t, {"completion_date"}), colOr(*db, t, {"creation_date", "last_modified"}),
                                     colOr(*db, t, {"calendar_id"}), colOr(*db, t, {"description"}),
                                     colOr(*db, t, {"due_tz"}), colOr(*db, t, {"due_all_day"}))
                                .arg(kReminderEntity))) {
                // A reminder counts as completed when its completion date is neither NULL nor 0.
                while (q.next())
                    batch.add(reminderItem(q.value(0).toString(),
                                           eventTime(q.value(1), q.value(8).toInt() != 0 || isFloating(q.value(7))),
                                           q.value(2).toInt(),
                                           !q.value(3).isNull() && q.value(3).toDouble() != 0, macTime(q.value(4)),
                                           calendars.value(q.value(5).toLongLong()), q.value(6).toString(), false));
            }
        }
    }
    // Counted whether or not the calendar could be read, to match the total set above.
    if (!ctx.step())
        return false;

    // iOS 13 and later: one Core Data store per account.
    for (const BackupFileEntry* e : stores) {
        auto db = openSource(ctx, *e);
        const QString t = QStringLiteral("ZREMCDREMINDER");
        if (db && db->hasTable(t) && db->hasColumn(t, QStringLiteral("ZTITLE"))) {
            // Kept per store, since Z_PK values are unique only within one database.
            QHash<qint64, QString> lists;
            // The first of these tables that has a ZNAME column supplies the list names; the other
            // is then not read.
            for (const char* table : {"ZREMCDBASELIST", "ZREMCDLIST"}) {
                const QString lt = QLatin1String(table);
                if (!db->hasTable(lt) || !db->hasColumn(lt, QStringLiteral("ZNAME")))
                    continue;
                CollectQuery q = db->reader();
                if (db->exec(q, QStringLiteral("SELECT Z_PK, ZNAME FROM %1").arg(lt)))
                    while (q.next())
                        lists.insert(q.value(0).toLongLong(), q.value(1).toString());
                break;
            }
            CollectQuery q = db->reader();
            if (db->exec(q, QStringLiteral("SELECT ZTITLE, %1, %2, %3, %4, %5, %6, %7 FROM ZREMCDREMINDER ORDER BY Z_PK")
                                .arg(colOr(*db, t, {"ZDUEDATE"}), colOr(*db, t, {"ZPRIORITY"}),
                                     colOr(*db, t, {"ZCOMPLETED"}), colOr(*db, t, {"ZCREATIONDATE"}),
                                     colOr(*db, t, {"ZLIST"}), colOr(*db, t, {"ZNOTES"}),
                                     colOr(*db, t, {"ZMARKEDFORDELETION"})))) {
                // Rows the app has marked for deletion are still in the table and are shown as
                // deleted items.
                while (q.next())
                    batch.add(reminderItem(q.value(0).toString(), macTime(q.value(1)), q.value(2).toInt(),
                                           q.value(3).toInt() != 0, macTime(q.value(4)),
                                           lists.value(q.value(5).toLongLong()), q.value(6).toString(),
                                           q.value(7).toInt() != 0));
            }
        }
        // A stop is noticed between stores, not within one; a store that could not be opened still
        // counts as a step.
        if (!ctx.step())
            return false;
    }
    return true;
}

} // namespace Collect
