// Deleted rows carved out of SQLite files: databases written by the SQLite
// library with rows inserted and deleted (secure_delete off), in rollback and
// write-ahead-log mode, vacuumed or not, with rows long enough to need
// overflow pages; then the same files damaged at random. And a deleted call
// call and a deleted calendar event coming back, flagged deleted, from a
// scan of a backup.

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "Log.h"
#include "RecordFixture.h"
#include "SqliteFixture.h"
#include "collect/SqliteCarver.h"

#include <VqBackup.h>
#include <VqData.h>
#include <VqRecords.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <random>

using Collect::CarvedRow;
using Collect::CarveTable;
using Collect::SqliteCarver;

namespace {

// Rollback leaves no -wal file. DeleteInWal commits the inserts into the main file first, so the
// log holds the delete and what follows it, while the file still has the pages from before.
// AllInWal switches to the log before the tables are created, so their rows stand in the log.
enum Journal { Rollback, DeleteInWal, AllInWal };

struct Options {
    Journal journal = Rollback;
    bool vacuum = false;
    bool longRows = false;   // every fifth row needs overflow pages
    bool overwrite = false;  // new rows written after the delete
    int pageSize = 4096;
    int rows = 300;
    // Not owned: whoever sets it must keep the string alive until make() has returned.
    const char* encoding = "UTF-8";
};

// What was written for one row, kept so a carved row can be compared with it value by value. A
// null payload stands for SQL NULL, which the tests tell apart from an empty blob.
struct Original {
    QString guid;
    QString text;
    qint64 date = 0;
    qint64 fromMe = 0;
    QByteArray payload;
};

// What make() leaves for a test. The deleted rows are keyed by rowid; liveGuids also takes in the
// rows written after the delete, and longRowids holds the long rows of the first batch whether
// they were deleted or not.
struct Fixture {
    QString path;  // the copy the carver reads (with its -wal beside it)
    CarveTable table;
    QMap<qint64, Original> deleted;
    QSet<QString> liveGuids;
    QSet<qint64> longRowids;
};

// Returns false on an error so that calls can be chained with && and stop at the first failure.
// The message is allocated by SQLite and has to go back through sqlite3_free.
bool exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        qWarning("%s: %s", sql, err);
        sqlite3_free(err);
        return false;
    }
    return true;
}

// The values depend on the arguments alone, so a row can be told from its id. Id 10 as a long row
// gives guid "G-10", 6010 times 'k' followed by the accented word, date 700000610, fromMe 0 and
// 5000 payload bytes.
Original original(qint64 id, bool longRow, const QString& prefix)
{
    Original o;
    o.guid = QStringLiteral("%1-%2").arg(prefix).arg(id);
    // At least 6000 characters, more than the largest page size used here (4096), so a long row
    // cannot fit on one page. The accented letter and the check mark make the text encoding
    // matter.
    o.text = longRow ? QString(6000 + int(id), QChar(u'a' + int(id % 26))) + QStringLiteral(" caf\u00e9")
                     : QStringLiteral("%1 message %2 \u2713").arg(prefix).arg(id);
    o.date = 700000000 + id * 61;
    o.fromMe = id % 2;
    // Short rows get both kinds of payload: id 3 has the bytes "3000", while ids 1 and 2 keep a
    // null one and are stored as SQL NULL.
    if (longRow)
        for (int i = 0; i < 5000; ++i)
            o.payload.append(char((i * 7 + id) & 0xff));
    else if (id % 3 == 0)
        o.payload = QByteArray::number(id * 1000);
    return o;
}

// An id of 0 leaves the first parameter unbound, which SQLite reads as NULL, and it then picks the
// rowid itself. With AUTOINCREMENT that is a number above all those used before, so new rows do
// not take over the ids of deleted ones.
bool insert(sqlite3* db, qint64 id, const Original& o)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO message (ROWID, guid, text, date, is_from_me, payload) VALUES (?,?,?,?,?,?)",
                           -1, &st, nullptr) != SQLITE_OK)
        return false;
    const QByteArray guid = o.guid.toUtf8(), text = o.text.toUtf8();
    if (id > 0)
        sqlite3_bind_int64(st, 1, id);
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The text is given as UTF-8 in
    // every case; SQLite converts it to the encoding of the database.
    sqlite3_bind_text(st, 2, guid.constData(), guid.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, text.constData(), text.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, o.date);
    sqlite3_bind_int64(st, 5, o.fromMe);
    // isNull, not isEmpty: an empty but non-null payload would have to be stored as a blob of
    // length zero.
    if (o.payload.isNull())
        sqlite3_bind_null(st, 6);
    else
        sqlite3_bind_blob(st, 6, o.payload.constData(), o.payload.size(), SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok;
}

// A source that does not exist counts as success, since a database in rollback mode has no -wal
// file to copy. The target is removed first because QFile::copy refuses to overwrite.
bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return !QFile::exists(from) || QFile::copy(from, to);
}

// Writes the database, keeps a copy of its files as they stand before the
// connection closes (closing would fold the log back in) and the table's
// layout.
bool make(const QString& dir, const Options& o, Fixture& f)
{
    const QString path = dir + QStringLiteral("/live.db");
    f.path = dir + QStringLiteral("/copy.db");
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // These settings must come before the first table: page size and encoding are fixed once the
    // database has content, and the page size cannot be changed in write-ahead-log mode. With
    // secure_delete on, SQLite would zero the deleted rows and leave nothing to carve.
    bool ok = exec(db, "PRAGMA secure_delete=OFF") && exec(db, "PRAGMA auto_vacuum=NONE")
        && exec(db, QStringLiteral("PRAGMA page_size=%1").arg(o.pageSize).toUtf8().constData())
        && exec(db, QStringLiteral("PRAGMA encoding='%1'").arg(QLatin1String(o.encoding)).toUtf8().constData());
    // With automatic checkpoints off, the log keeps its frames instead of having them copied into
    // the main file partway through.
    if (o.journal == AllInWal)
        ok = ok && exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA wal_autocheckpoint=0");
    // The handle table puts foreign rows in the same file. Should the carver take one of them for
    // a message row, the guid checks in the tests would fail.
    ok = ok
        && exec(db, "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, "
                    "date INTEGER, is_from_me INTEGER, payload BLOB)")
        && exec(db, "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT, service TEXT)")
        && exec(db, "INSERT INTO handle (id, service) VALUES ('+15550100', 'SMS'), ('x@y.z', 'iMessage')")
        && exec(db, "BEGIN");
    QMap<qint64, Original> all;
    for (qint64 id = 1; ok && id <= o.rows; ++id) {
        const bool longRow = o.longRows && id % 5 == 0;
        all.insert(id, original(id, longRow, QStringLiteral("G")));
        if (longRow)
            f.longRowids.insert(id);
        ok = insert(db, id, all.value(id));
    }
    ok = ok && exec(db, "COMMIT");
    // Only after the COMMIT, so the inserted rows are already in the main file and the log starts
    // with the delete.
    if (o.journal == DeleteInWal)
        ok = ok && exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA wal_autocheckpoint=0");
    // Removes ids 3, 10, 17 and so on: 43 of 300 rows. With longRows, nine of them (10, 45, ...
    // 290) are long ones. The loop below sorts the rows by the same rule, so the two must be
    // changed together.
    ok = ok && exec(db, "DELETE FROM message WHERE ROWID % 7 = 3");
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (it.key() % 7 == 3)
            f.deleted.insert(it.key(), it.value());
        else
            f.liveGuids.insert(it.value().guid);
    }
    if (o.overwrite) {
        ok = ok && exec(db, "BEGIN");
        // 300 rows give 42 new ones, named "New-1" onwards, which may land in the space the delete
        // freed. Their guids are live, so carving one of them is an error.
        for (qint64 i = 1; ok && i <= o.rows / 7; ++i) {
            const Original n = original(i, o.longRows && i % 5 == 0, QStringLiteral("New"));
            f.liveGuids.insert(n.guid);
            ok = insert(db, 0, n);
        }
        ok = ok && exec(db, "COMMIT");
    }
    // VACUUM rebuilds the file from the live rows, so no deleted row is expected afterwards. It
    // cannot run inside a transaction, hence its place after the COMMIT.
    if (o.vacuum)
        ok = ok && exec(db, "VACUUM");
    ok = ok && copyFile(path, f.path) && copyFile(path + QStringLiteral("-wal"), f.path + QStringLiteral("-wal"));
    ok = ok && SqliteCarver::readTable(db, QStringLiteral("message"), f.table);
    sqlite3_close(db);
    return ok;
}

// Text as the database file stores it.
QByteArray encoded(const QString& text, const QByteArray& encoding)
{
    // For UTF-16 each code unit is split into two bytes without a byte order mark: 'A' becomes 41
    // 00 in UTF-16le and 00 41 in UTF-16be.
    if (encoding == "UTF-8")
        return text.toUtf8();
    QByteArray out;
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xff);
        out.append(encoding == "UTF-16le" ? lo : hi).append(encoding == "UTF-16le" ? hi : lo);
    }
    return out;
}

// A file that is missing or can't be opened gives an empty array. The tests rely on this to read a
// -wal that may not exist.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncating matters where the same path is written again and again: a shorter version must not
// keep the tail of the one before.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs each slot once per row that its _data partner adds. The carving tests that need
// files build their databases in a fresh subdirectory of m_dir, so rows do not see each other's
// files.
class TstCarving : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void deletedRowsComeBack_data();
    void deletedRowsComeBack();
    void changedRowsKeepTheirOlderVersion_data();
    void changedRowsKeepTheirOlderVersion();
    void tableLayout();
    void largeFilesCarveAlikeEachTime_data();
    void largeFilesCarveAlikeEachTime();
    void aFileCutShortWhileCarvedIsCarvedAsItWas_data();
    void aFileCutShortWhileCarvedIsCarvedAsItWas();
    void damagedFilesNeverCrash_data();
    void damagedFilesNeverCrash();
    void deletedRecordIsFlaggedInAScan_data();
    void deletedRecordIsFlaggedInAScan();

private:
    QTemporaryDir m_dir;
};

void TstCarving::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
}

void TstCarving::deletedRowsComeBack_data()
{
    // The enum travels as an int because it is not registered with Qt's meta-type system; the test
    // casts it back to Journal.
    QTest::addColumn<int>("journal");
    QTest::addColumn<bool>("vacuum");
    QTest::addColumn<bool>("longRows");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("rollback journal") << int(Rollback) << false << false << false << QByteArray("UTF-8");
    QTest::newRow("rollback journal, UTF-16le") << int(Rollback) << false << true << false << QByteArray("UTF-16le");
    QTest::newRow("all in the log, UTF-16be") << int(AllInWal) << false << true << false << QByteArray("UTF-16be");
    QTest::newRow("rollback journal, overflow pages") << int(Rollback) << false << true << false << QByteArray("UTF-8");
    QTest::newRow("rollback journal, vacuumed") << int(Rollback) << true << true << false << QByteArray("UTF-8");
    QTest::newRow("rollback journal, space reused") << int(Rollback) << false << true << true << QByteArray("UTF-8");
    QTest::newRow("delete in the log") << int(DeleteInWal) << false << false << false << QByteArray("UTF-8");
    QTest::newRow("delete in the log, overflow pages") << int(DeleteInWal) << false << true << false << QByteArray("UTF-8");
    QTest::newRow("all in the log, overflow pages") << int(AllInWal) << false << true << false << QByteArray("UTF-8");
    QTest::newRow("all in the log, space reused") << int(AllInWal) << false << true << true << QByteArray("UTF-8");
}

// Checks both directions: first that nothing wrong comes back, then, where the space was neither
// vacuumed nor reused, that nothing still readable is left out.
void TstCarving::deletedRowsComeBack()
{
    QFETCH(int, journal);
    QFETCH(bool, vacuum);
    QFETCH(bool, longRows);
    QFETCH(bool, overwrite);
    QFETCH(QByteArray, encoding);
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("case-XXXXXX")));
    Options o;
    o.journal = Journal(journal);
    o.vacuum = vacuum;
    o.longRows = longRows;
    o.overwrite = overwrite;
    o.encoding = encoding.constData();
    Fixture f;
    QVERIFY(make(dir.path(), o, f));
    // ROWID is declared INTEGER PRIMARY KEY as the first column, so it is an alias of the rowid.
    QCOMPARE(f.table.rowidColumn, 0);

    SqliteCarver carver(f.path);
    QVERIFY(carver.isValid());
    const QVector<CarvedRow> rows = carver.carve(f.table);

    // Whatever comes back is a deleted row exactly as it was, once.
    QSet<QString> seen;
    for (const CarvedRow& r : rows) {
        QCOMPARE(r.values.size(), 6);
        const QString guid = r.values.at(1).toString();
        QVERIFY2(!f.liveGuids.contains(guid), qPrintable(guid));
        QVERIFY2(!seen.contains(guid), qPrintable(guid));
        seen.insert(guid);
        // "G-10" gives 10. A guid without a number there gives 0, which is no key of the deleted
        // rows, so the check below reports it.
        const qint64 id = guid.mid(2).toLongLong();
        QVERIFY2(guid.startsWith(QLatin1String("G-")) && f.deleted.contains(id),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(r.rowid).arg(guid, r.values.at(2).toString().left(40))));
        const Original& want = f.deleted.value(id);
        // Freeing a cell writes a four-byte free block header over its start, where the payload
        // size and the rowid stand. A negative rowid means it could not be recovered; the row is
        // then identified by its guid alone.
        if (r.rowid >= 0) {
            QCOMPARE(r.rowid, id);
            QCOMPARE(r.values.at(0).toLongLong(), id);
        }
        QCOMPARE(r.values.at(2).toString(), want.text);
        QCOMPARE(r.values.at(3).toLongLong(), want.date);
        QCOMPARE(r.values.at(4).toLongLong(), want.fromMe);
        QCOMPARE(r.values.at(5).toByteArray(), want.payload);
        // Two QByteArrays compare equal when one is null and the other empty, so NULL against an
        // empty blob needs a check of its own.
        QCOMPARE(r.values.at(5).isNull(), want.payload.isNull());
    }
    if (vacuum) {
        QCOMPARE(rows.size(), 0);
    } else if (!overwrite) {
        // Every deleted row whose first values still stand side by side in
        // the files comes back (a delete that leaves a page nearly empty
        // moves the rows of its neighbours, which can overwrite it); but a
        // long one loses its overflow chain when its first overflow page
        // becomes the freelist's trunk.
        const QByteArray files = readAll(f.path) + readAll(f.path + QStringLiteral("-wal"));
        int missingLong = 0, stillThere = 0;
        for (auto it = f.deleted.constBegin(); it != f.deleted.constEnd(); ++it) {
            // The guid and the text are neighbouring values in the stored record, so finding them
            // joined shows that the start of the row is intact. Cutting at 200 characters keeps to
            // what lies on the row's own page: at most 400 bytes of text in UTF-16, where a
            // 4096-byte page keeps at least 489 bytes of a row before overflow begins.
            const bool present = files.contains(encoded(it.value().guid + it.value().text.left(200), encoding));
            stillThere += present ? 1 : 0;
            if (seen.contains(it.value().guid) || !present)
                continue;
            QVERIFY2(f.longRowids.contains(it.key()), qPrintable(it.value().guid));
            ++missingLong;
        }
        QVERIFY(missingLong <= 1);
        // Keeps the check above from passing for want of rows to look for: of 43 deleted rows at
        // least 21 must still be in the files.
        QVERIFY(stillThere >= f.deleted.size() / 2);
    }
}

void TstCarving::changedRowsKeepTheirOlderVersion_data()
{
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<QList<qint64>>("changed");
    // A value of the same size is written over the row where it stands; a
    // longer text moves the row within its page.
    QTest::newRow("same size, in place") << QByteArray("UPDATE message SET date = date + 1 WHERE ROWID = 7")
                                         << QList<qint64>{7};
    QTest::newRow("longer, moved") << QByteArray("UPDATE message SET text = text || ' and more' WHERE ROWID = 9")
                                   << QList<qint64>{9};
    QTest::newRow("two rows of one page")
        << QByteArray("UPDATE message SET date = date + 1, text = text || '!' WHERE ROWID IN (8, 11)")
        << QList<qint64>{8, 11};
}

// Rows changed in the log: the older copy of their page, in the file under
// the log, holds every other row of the page unchanged (none of them comes
// back) and the changed rows as they were (each comes back once).
void TstCarving::changedRowsKeepTheirOlderVersion()
{
    QFETCH(QByteArray, change);
    QFETCH(QList<qint64>, changed);
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("changed-XXXXXX")));
    const QString path = dir.filePath(QStringLiteral("live.db")), copy = dir.filePath(QStringLiteral("copy.db"));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    bool ok = exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA wal_autocheckpoint=0")
        && exec(db, "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, "
                    "date INTEGER, is_from_me INTEGER, payload BLOB)")
        && exec(db, "BEGIN");
    QMap<qint64, Original> all;
    for (qint64 id = 1; ok && id <= 40; ++id) {
        all.insert(id, original(id, false, QStringLiteral("G")));
        ok = insert(db, id, all.value(id));
    }
    // The checkpoint has to come between the inserts and the change. It moves the rows into the
    // main file and empties the log, so the log then holds nothing but the pages the change
    // rewrote.
    ok = ok && exec(db, "COMMIT") && exec(db, "PRAGMA wal_checkpoint(TRUNCATE)") && exec(db, change.constData());
    CarveTable table;
    ok = ok && copyFile(path, copy) && copyFile(path + QStringLiteral("-wal"), copy + QStringLiteral("-wal"))
        && SqliteCarver::readTable(db, QStringLiteral("message"), table);
    sqlite3_close(db);
    QVERIFY(ok);
    // A log's own header takes 32 bytes, so a larger file holds at least part of a frame.
    // Otherwise there would be no newer version of the page for the carver to compare with.
    QVERIFY(QFileInfo(copy + QStringLiteral("-wal")).size() > 32);

    const QVector<CarvedRow> rows = SqliteCarver(copy).carve(table);
    QList<qint64> found;
    for (const CarvedRow& r : rows) {
        found << r.rowid;
        // The rowid is required here: for an unknown one value() returns an empty Original, and
        // the guid comparison fails.
        const Original& was = all.value(r.rowid);
        QCOMPARE(r.values.at(1).toString(), was.guid);
        QCOMPARE(r.values.at(2).toString(), was.text);
        QCOMPARE(r.values.at(3).toLongLong(), was.date);
    }
    // Compares order and count as well, so a row that came back twice, or an unchanged one, fails
    // here.
    QCOMPARE(found, changed);
}

void TstCarving::tableLayout()
{
    sqlite3* db = nullptr;
    QVERIFY(sqlite3_open(":memory:", &db) == SQLITE_OK);
    QVERIFY(exec(db, "CREATE TABLE a (x INT PRIMARY KEY, y VARCHAR(3), z DOUBLE, w, v TIMESTAMP)"));
    QVERIFY(exec(db, "CREATE TABLE b (k TEXT PRIMARY KEY, v INTEGER) WITHOUT ROWID"));
    QVERIFY(exec(db, "CREATE TABLE \"c'; DROP TABLE a; --\" (id INTEGER PRIMARY KEY, t TEXT)"));
    CarveTable t;
    // The table was created as "a": the lookup must ignore case, as SQLite does for names.
    QVERIFY(SqliteCarver::readTable(db, QStringLiteral("A"), t));
    QCOMPARE(t.names, QStringList({"x", "y", "z", "w", "v"}));
    // One column for each of SQLite's affinity rules: INT gives integer, VARCHAR text, DOUBLE
    // real, no declared type blob, and TIMESTAMP, which matches none of the patterns, numeric.
    QCOMPARE(t.affinities, QVector<char>({'I', 'T', 'R', 'B', 'N'}));
    QCOMPARE(t.rowidColumn, -1);  // INT PRIMARY KEY is not the rowid
    // A WITHOUT ROWID table is stored as an index tree with no rowids, so it is refused, just as a
    // missing table is.
    QVERIFY(!SqliteCarver::readTable(db, QStringLiteral("b"), t));
    QVERIFY(!SqliteCarver::readTable(db, QStringLiteral("missing"), t));
    // The name must be handled as plain data. Reading table a once more below shows that the
    // quoted DROP TABLE was not run.
    QVERIFY(SqliteCarver::readTable(db, QStringLiteral("c'; DROP TABLE a; --"), t));
    QCOMPARE(t.rowidColumn, 0);
    QVERIFY(SqliteCarver::readTable(db, QStringLiteral("a"), t));
    sqlite3_close(db);
}

void TstCarving::largeFilesCarveAlikeEachTime_data()
{
    QTest::addColumn<int>("journal");
    QTest::addColumn<bool>("loop");
    QTest::newRow("rollback journal") << int(Rollback) << false;
    QTest::newRow("delete in the log") << int(DeleteInWal) << false;
    QTest::newRow("a tree that loops back to its root") << int(Rollback) << true;
}

// A file of several megabytes, read whole or mapped; mapped, a second
// thread walks its table from the other end while the carver walks it.
// Every round, either way, gives the same rows, each a deleted row exactly
// as it was, and nearly all the short ones; a tree whose last child is its
// own root still ends, alike each time. Repeated, since the two walks meet
// at a different place each time.
void TstCarving::largeFilesCarveAlikeEachTime()
{
    QFETCH(int, journal);
    QFETCH(bool, loop);
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("large-XXXXXX")));
    Options o;
    o.journal = Journal(journal);
    o.longRows = true;
    o.rows = 4000;
    Fixture f;
    QVERIFY(make(dir.path(), o, f));
    QVERIFY(QFileInfo(f.path).size() >= (qint64(8) << 20));
    if (loop) {
        QByteArray db = readAll(f.path);
        // Pages are numbered from 1, so page 2 starts at byte 4096. Bytes 8 to 11 of an interior
        // page hold the number of its last child, high byte first; writing the root's own number
        // there makes a walk down the right edge arrive at the root again.
        const int root = (f.table.rootPage - 1) * o.pageSize;
        QCOMPARE(int(uchar(db.at(root))), 0x05);  // an interior page
        for (int i = 0; i < 4; ++i)
            db[root + 8 + i] = char(quint32(f.table.rootPage) >> (24 - 8 * i));
        QVERIFY(writeAll(f.path, db));
    }
    // Long rows can lose their overflow pages, so only short ones are counted. Of 4000 rows 572
    // are deleted, 457 of them short, and each round must find at least 411 of those.
    int shortDeleted = 0;
    for (auto it = f.deleted.constBegin(); it != f.deleted.constEnd(); ++it)
        shortDeleted += f.longRowids.contains(it.key()) ? 0 : 1;
    QStringList first;
    for (int round = 0; round < 12; ++round) {
        // Even rounds pass kReadWhole and odd rounds 0, six of each. All are held against the list
        // of round 0, so the two ways of reading are compared with each other too.
        const bool mapped = round % 2 == 1;
        SqliteCarver carver(f.path, mapped ? 0 : SqliteCarver::kReadWhole);
        QVERIFY(carver.isValid());
        QStringList guids;
        int shortFound = 0;
        for (const CarvedRow& r : carver.carve(f.table)) {
            const QString guid = r.values.at(1).toString();
            guids << guid;
            if (loop)
                continue;  // the rows the lost part of the tree holds are no longer live
            const qint64 id = guid.mid(2).toLongLong();
            QVERIFY2(guid.startsWith(QLatin1String("G-")) && f.deleted.contains(id), qPrintable(guid));
            QCOMPARE(r.values.at(2).toString(), f.deleted.value(id).text);
            QCOMPARE(r.values.at(5).toByteArray(), f.deleted.value(id).payload);
            shortFound += f.longRowids.contains(id) ? 0 : 1;
        }
        if (round == 0)
            first = guids;
        QCOMPARE(guids, first);
        // Comes after the comparison because removeDuplicates changes the list; it returns how
        // many entries it dropped.
        QCOMPARE(guids.removeDuplicates(), 0);
        if (!loop)
            QVERIFY2(shortFound >= shortDeleted * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(shortFound).arg(shortDeleted)));
    }
}

void TstCarving::aFileCutShortWhileCarvedIsCarvedAsItWas_data()
{
    QTest::addColumn<int>("journal");
    QTest::newRow("rollback journal") << int(Rollback);
    QTest::newRow("delete in the log") << int(DeleteInWal);
}

// Another program may cut a backup's database short (or empty it) while it
// is carved: the carving goes on with the file as it was read, and ends.
void TstCarving::aFileCutShortWhileCarvedIsCarvedAsItWas()
{
    QFETCH(int, journal);
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("cut-XXXXXX")));
    Options o;
    o.journal = Journal(journal);
    o.longRows = true;
    o.rows = 300;
    Fixture f;
    QVERIFY(make(dir.path(), o, f));
    // Guid and text are joined into one string per row, so comparing two lists covers both values
    // and the order of the rows.
    auto guidsOf = [](const QVector<CarvedRow>& rows) {
        QStringList guids;
        for (const CarvedRow& r : rows)
            guids << r.values.at(1).toString() + QLatin1Char('|') + r.values.at(2).toString();
        return guids;
    };
    // The expected result, carved by a separate object while the files are still complete. It must
    // not be empty, or the comparison further down would prove nothing.
    const QStringList whole = guidsOf(SqliteCarver(f.path).carve(f.table));
    QVERIFY(!whole.isEmpty());
    // Must be constructed before the files are emptied: carve() is expected to work from what the
    // constructor took in.
    SqliteCarver carver(f.path);
    QVERIFY(carver.isValid());
    for (const QString& name : {f.path, f.path + QStringLiteral("-wal")})
        if (QFileInfo::exists(name))
            QVERIFY(QFile::resize(name, 0));
    QCOMPARE(guidsOf(carver.carve(f.table)), whole);
    // Carved again once cut: nothing is read, and nothing breaks.
    QVERIFY(!SqliteCarver(f.path).isValid());
}

void TstCarving::damagedFilesNeverCrash_data()
{
    QTest::addColumn<int>("journal");
    QTest::addColumn<int>("pageSize");
    QTest::newRow("rollback journal") << int(Rollback) << 1024;
    QTest::newRow("write-ahead log") << int(DeleteInWal) << 512;
}

void TstCarving::damagedFilesNeverCrash()
{
    QFETCH(int, journal);
    QFETCH(int, pageSize);
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("fuzz-XXXXXX")));
    Options o;
    o.journal = Journal(journal);
    o.longRows = true;
    o.pageSize = pageSize;
    o.rows = 120;
    Fixture f;
    QVERIFY(make(dir.path(), o, f));
    // The undamaged bytes are read once and copied in each round, so damage does not add up from
    // round to round.
    const QByteArray db = readAll(f.path);
    const QByteArray wal = readAll(f.path + QStringLiteral("-wal"));
    QVERIFY(db.size() > 4 * pageSize);
    QCOMPARE(wal.isEmpty(), journal == Rollback);
    const QString target = dir.filePath(QStringLiteral("bad.db"));
    // A fixed seed gives the same damage in each run, so a round that fails can be repeated.
    std::mt19937 rng(20261214u);
    auto below = [&rng](int n) { return n > 0 ? int(rng() % quint32(n)) : 0; };
    // Writes high byte first, as SQLite stores its numbers: 258 becomes 00 00 01 02. Positions
    // outside the array are ignored, so callers may pass offsets computed from damaged or absent
    // values.
    auto put32 = [](QByteArray& b, int at, quint32 v) {
        if (at >= 0 && at + 4 <= b.size())
            for (int i = 0; i < 4; ++i)
                b[at + i] = char(v >> (24 - 8 * i));
    };
    const int pages = db.size() / pageSize;
    int carvedSomething = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray d = db, w = wal;
        // Where there is a log, six rounds out of each eighteen (12 to 17, 30 to 35, ...) damage
        // it instead of the file. The freelist and header cases below work on the file whichever
        // was chosen.
        QByteArray& b = (!w.isEmpty() && (round / 6) % 3 == 2) ? w : d;
        switch (round % 6) {
        case 0:  // scattered bytes
            for (int i = 1 + below(16); i > 0; --i)
                b[below(b.size())] = char(rng());
            break;
        case 1:  // page headers, cell pointers, free block chains
            // The first 24 bytes take in a tree page's header of 8 or 12 bytes and the first cell
            // pointers. Page 1 has the 100-byte database header in front of its own, so every
            // second round of this case shifts by 100.
            for (int i = 1 + below(6); i > 0; --i)
                b[below(pages) * pageSize + below(24) + (round % 12 == 1 ? 100 : 0)] = char(rng());
            break;
        case 2:  // a cut short file
            // The new length lies between 0 and one byte less than the old, so the result is
            // always shorter and may be empty.
            b.truncate(below(b.size()));
            break;
        case 3:  // page numbers pointing anywhere, or at themselves
        {
            const int page = below(pages);
            put32(b, page * pageSize + 4 * below(pageSize / 4), round % 4 ? quint32(rng()) : quint32(page + 1));
            break;
        }
        case 4:  // a freelist that goes round in circles, with a huge leaf count
        {
            // Bytes 32 to 35 of the database header name the first trunk page of the freelist, and
            // a trunk begins with the number of the next one. Writing its own number there closes
            // the circle. With no freelist the trunk is 0, the offset becomes negative and put32
            // leaves the file alone.
            const quint32 trunk = quint32(uchar(d[32])) << 24 | quint32(uchar(d[33])) << 16
                | quint32(uchar(d[34])) << 8 | quint32(uchar(d[35]));
            const int at = int(trunk - 1) * pageSize;
            put32(d, at, trunk);
            put32(d, at + 4, round % 2 ? 0xffffffffu : quint32(below(pageSize)));
            break;
        }
        default:  // header fields: page size, reserved bytes, encoding, freelist
            d[16 + below(46)] = char(rng());
            break;
        }
        QVERIFY(writeAll(target, d));
        // Tests the original log, not the damaged copy: a log cut down to nothing is still
        // written, as an empty -wal file.
        if (wal.isEmpty())
            QFile::remove(target + QStringLiteral("-wal"));
        else
            QVERIFY(writeAll(target + QStringLiteral("-wal"), w));
        // isValid() is deliberately not asked: carve() must also return normally when the damage
        // made the file unusable. The table layout comes from the intact database, so its root
        // page may no longer fit.
        SqliteCarver carver(target);
        const QVector<CarvedRow> rows = carver.carve(f.table);
        for (const CarvedRow& r : rows)
            QCOMPARE(r.values.size(), 6);
        carvedSomething += rows.isEmpty() ? 0 : 1;
    }
    // Most damage leaves most deleted rows readable.
    QVERIFY(carvedSomething > 1000);
}

void TstCarving::deletedRecordIsFlaggedInAScan_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("setup");  // the deleted row has the id 2
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("wal");
    QTest::addColumn<int>("column");  // shown column that names the row
    QTest::addColumn<QString>("gone");
    // The row to delete stands between two others. Cells fill a page from its end backwards, so
    // removing the middle one leaves a free block, whereas removing the last one written would
    // only move the start of the cell area.
    const QStringList calls = {
        "CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER, "
        "ZCALLTYPE INTEGER, ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZISO_COUNTRY_CODE VARCHAR, "
        "ZNAME VARCHAR, ZADDRESS VARCHAR)",
        "INSERT INTO ZCALLRECORD VALUES (1, 2, 1, 1, 1, 0, 700000000, 125.0, 'us', 'John', '+15550100'), "
        "(2, 2, 1, 0, 1, 0, 700000060, 0, 'us', 'Gone', '+15550199'), "
        "(3, 2, 1, 1, 1, 1, 700003600, 61.5, 'de', NULL, 'anna@example.com')"};
    const QString callPath = QStringLiteral("Library/CallHistoryDB/CallHistory.storedata");
    QTest::newRow("call, free block") << 9 << callPath << calls << "ZCALLRECORD" << false << 1 << "+15550199";
    QTest::newRow("call, write-ahead log") << 9 << callPath << calls << "ZCALLRECORD" << true << 1 << "+15550199";
    const QStringList events = {
        "CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT, location_id INTEGER, "
        "description TEXT, start_date REAL, start_tz TEXT, end_date REAL, all_day INTEGER, calendar_id INTEGER, "
        "end_tz TEXT, entity_type INTEGER)",
        "INSERT INTO CalendarItem (ROWID, summary, start_date, end_date, start_tz, all_day, entity_type) VALUES "
        "(1, 'Dentist', 700000000, 700003600, 'Europe/Berlin', 0, 2), "
        "(2, 'Secret meeting', 700086400, 700090000, 'Europe/Berlin', 0, 2), "
        "(3, 'Holiday', 700172800, 700259200, '_float', 1, 2)"};
    QTest::newRow("calendar event, free block") << 14 << "Library/Calendar/Calendar.sqlitedb" << events
                                                << "CalendarItem" << false << 0 << "Secret meeting";
}

void TstCarving::deletedRecordIsFlaggedInAScan()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QStringList, setup);
    QFETCH(QString, table);
    QFETCH(bool, wal);
    QFETCH(int, column);
    QFETCH(QString, gone);
    using SqliteFixture::Statement;
    // Must run before the delete, or the row's bytes might be zeroed.
    QList<Statement> first = {{"PRAGMA secure_delete=OFF"}};
    for (const QString& sql : setup)
        first << Statement(sql);
    // ROWID works for both tables, as each has an INTEGER PRIMARY KEY and that is the rowid under
    // another name.
    const Statement remove(QStringLiteral("DELETE FROM %1 WHERE ROWID = 2").arg(table));
    QList<Statement> later;
    // In the log case the delete is passed as a later statement, to end up in the -wal; otherwise
    // it belongs to the main file. The check after the build confirms that a log exists in just
    // the cases that ask for one.
    if (wal)
        later << remove;
    else
        first << remove;
    const SqliteFixture::Files db = SqliteFixture::build(first, later);
    QVERIFY(db.ok);
    QCOMPARE(db.wal.isEmpty(), !wal);

    BackupFixture::Options o;
    // The tag becomes part of directory names, so every character other than letters, digits and
    // underscores turns into a dash: "call, free block" gives "carving-call--free-block". It also
    // keeps the work directories of the rows apart.
    o.udid = QStringLiteral("carving-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W"), "-"));
    o.files = {BackupFixture::File(QStringLiteral("HomeDomain"), path, db.db)};
    if (wal)
        o.files << BackupFixture::File(QStringLiteral("HomeDomain"), path + QStringLiteral("-wal"), db.wal)
                << BackupFixture::File(QStringLiteral("HomeDomain"), path + QStringLiteral("-shm"), db.shm);
    const BackupFixture::Result written = BackupFixture::write(m_dir.filePath(QStringLiteral("backups")), o);
    QVERIFY(written.ok);

    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(written.path));
    backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work-") + o.udid));
    VqBackup store;
    QVERIFY(backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(kind)}, true));
    VqData* d = store.getVqData(kind);
    QVERIFY(d);
    // Two live rows and the carved one. A live row that was carved as well would raise the count.
    QCOMPARE(d->allCount(0), 3);
    int deleted = 0;
    for (int i = 0; i < d->allCount(0); ++i) {
        VqAbstractItem* it = d->at(i, false);
        QVERIFY(it);
        // Checked in both directions: the vanished row must carry the flag and the live ones must
        // not. The count after the loop is still needed, since this would also hold if the
        // vanished row were not in the list at all.
        QCOMPARE(it->flag(ItemDeleted), it->value(column) == gone);
        deleted += it->flag(ItemDeleted) ? 1 : 0;
    }
    QCOMPARE(deleted, 1);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstCarving)
#include "tst_carving.moc"
