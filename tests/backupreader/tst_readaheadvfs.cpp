// The read-ahead file layer: a database read through it gives what the
// system's own layer gives, row for row, in every journal mode and page
// size, cut short or not; a change another connection makes between two
// reads is seen; and a walk over a table takes far fewer read calls.

#include "ReadAheadVfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

namespace {

sqlite3* openDb(const QString& path, const char* vfs, int flags = SQLITE_OPEN_READONLY)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | SQLITE_OPEN_NOMUTEX, vfs) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// What a query gives: each row's values as text, then the end's result
// code (SQLITE_DONE, or the error it stopped at).
QStringList rows(sqlite3* db, const char* sql)
{
    QStringList out;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK)
        return {QStringLiteral("prepare %1").arg(rc)};
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QStringList values;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const QByteArray v(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c));
            values << QString::fromLatin1(v.toHex().left(64)) + QString::number(v.size());
        }
        out << values.join(QLatin1Char(','));
    }
    out << QStringLiteral("end %1").arg(rc);
    sqlite3_finalize(st);
    return out;
}

// A database of `count` rows of texts and blobs of varied length (some
// running over pages), with an index that a lookup walks out of order.
bool makeDb(sqlite3* db, int pageSize, bool wal, int count)
{
    if (!exec(db, QByteArray("PRAGMA page_size = " + QByteArray::number(pageSize)).constData())
        || !exec(db, wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE")
        || !exec(db, "PRAGMA wal_autocheckpoint = 0")
        // A table before: the table's first page is not the one after the
        // schema's, so a lookup does not read on from the schema's page.
        || !exec(db, "CREATE TABLE before_t (x); CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, body BLOB);"
                     "CREATE INDEX t_name ON t(name)"))
        return false;
    exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t (name, body) VALUES (?, randomblob(?))", -1, &st, nullptr);
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QByteArray::number((i * 7919) % count, 16);
        sqlite3_bind_text(st, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, i % 97 == 0 ? 9000 + i % 5000 : 40 + (i * 31) % 600);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return exec(db, "COMMIT");
}

// The whole of what a scan asks of a database: the table walked in order,
// an index walked, and rows looked up one by one out of order.
QStringList readAll(sqlite3* db)
{
    QStringList out = rows(db, "SELECT id, name, body FROM t");
    out += rows(db, "SELECT name, id FROM t ORDER BY name");
    for (int id : {4000, 3, 2500, 17, 3999, 1200})
        out += rows(db, QByteArray("SELECT body FROM t WHERE id = " + QByteArray::number(id)).constData());
    out += rows(db, "SELECT count(*), sum(length(body)) FROM t");
    return out;
}

// A database made in a folder of its own, its writer kept open until the
// end (in write-ahead mode, its rows stay in the log as a phone leaves them).
struct MadeDb {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("t.db"));
    sqlite3* writer = nullptr;

    bool make(int pageSize, bool wal, int count)
    {
        writer = openDb(path, nullptr, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        return dir.isValid() && writer && makeDb(writer, pageSize, wal, count);
    }
    ~MadeDb() { sqlite3_close(writer); }
};

// Read calls this process made so far (all its threads).
qint64 readCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

class TestReadAheadVfs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(ReadAheadVfs::name());
        QCOMPARE(ReadAheadVfs::name(), ReadAheadVfs::name());
    }

    void readsWhatTheSystemLayerReads_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<bool>("wal");
        QTest::addColumn<double>("cutAt");  // share of the file kept; 1: whole
        QTest::newRow("4 KiB pages") << 4096 << false << 1.0;
        QTest::newRow("4 KiB pages, rows in the write-ahead log") << 4096 << true << 1.0;
        QTest::newRow("1 KiB pages") << 1024 << false << 1.0;
        QTest::newRow("64 KiB pages") << 65536 << false << 1.0;
        QTest::newRow("cut short inside a page") << 4096 << false << 0.61;
        QTest::newRow("cut short at a block's end") << 4096 << false << 0.5;
    }

    void readsWhatTheSystemLayerReads()
    {
        QFETCH(int, pageSize);
        QFETCH(bool, wal);
        QFETCH(double, cutAt);
        MadeDb made;
        QVERIFY(made.make(pageSize, wal, 4000));
        const QString& path = made.path;
        if (cutAt < 1.0) {
            // Cut, and the header's page count made to agree (SQLite refuses
            // a file shorter than its header says at the open), so that the
            // walk runs into the missing pages and a last page read short.
            QFile f(path);
            const qint64 pages = f.size() / pageSize;
            const qint64 size = cutAt == 0.5 ? pages / 2 / 16 * 16 * pageSize : qint64(f.size() * cutAt) + 100;
            QVERIFY(f.resize(size) && f.open(QIODevice::ReadWrite));
            const quint32 count = quint32((size + pageSize - 1) / pageSize);
            const char header[4] = {char(count >> 24), char(count >> 16), char(count >> 8), char(count)};
            QVERIFY(f.seek(28) && f.write(header, 4) == 4);
        }
        sqlite3* plain = openDb(path, nullptr);
        sqlite3* ahead = openDb(path, ReadAheadVfs::name());
        QVERIFY(plain && ahead);
        const QStringList expected = readAll(plain);
        const QStringList got = readAll(ahead);
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i)
            QCOMPARE(got[i], expected[i]);
        // Whole, every query runs to its end; cut short, the walk stops at
        // the damage (corrupt, or a page read short) after the rows before it.
        const QStringList ends = expected.filter(QRegularExpression(QStringLiteral("^(end|prepare) ")));
        if (cutAt == 1.0) {
            QCOMPARE(ends.size(), ends.count(QStringLiteral("end 101")));
        } else {
            QVERIFY2(ends.contains(QStringLiteral("end 11")) || ends.contains(QStringLiteral("end 522")),
                     qPrintable(ends.join(QLatin1Char(' '))));
            QVERIFY(expected.size() > 1000);
        }
        sqlite3_close(plain);
        sqlite3_close(ahead);
    }

    // Another program writes between two reads of the same connection: the
    // second read finds the new rows, not the pages held from the first.
    void seesWhatChangedBetweenReads_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::addColumn<int>("count");
        // Small: the whole file is one read ahead, held from the first walk.
        QTest::newRow("rollback journal, small") << false << 100;
        QTest::newRow("rollback journal, large") << false << 3000;
        QTest::newRow("write-ahead log, written back, small") << true << 100;
        QTest::newRow("write-ahead log, written back, large") << true << 3000;
    }

    void seesWhatChangedBetweenReads()
    {
        QFETCH(bool, wal);
        QFETCH(int, count);
        MadeDb made;
        QVERIFY(made.make(4096, wal, count));
        const QString& path = made.path;
        sqlite3* writer = made.writer;
        if (wal)
            QVERIFY(exec(writer, "PRAGMA wal_checkpoint(TRUNCATE)"));
        sqlite3* ahead = openDb(path, ReadAheadVfs::name());
        QVERIFY(ahead);
        const QStringList before = rows(ahead, "SELECT id, body FROM t");
        QCOMPARE(before.size(), count + 1);
        QVERIFY(exec(writer, "UPDATE t SET body = zeroblob(length(body)) WHERE id % 3 = 0"));
        if (wal)
            QVERIFY(exec(writer, "PRAGMA wal_checkpoint(TRUNCATE)"));
        // Rows looked up one by one first: their pages are where the first
        // walk ended, in what it read ahead last.
        auto lookUps = [count](sqlite3* db) {
            QStringList out;
            for (int id = count; id > count - 30; --id)
                out += rows(db, QByteArray("SELECT body FROM t WHERE id = " + QByteArray::number(id)).constData());
            return out + rows(db, "SELECT id, body FROM t");
        };
        const QStringList after = lookUps(ahead);
        sqlite3* plain = openDb(path, nullptr);
        QVERIFY(plain);
        QCOMPARE(after, lookUps(plain));
        QVERIFY(after.mid(60) != before);
        sqlite3_close(plain);
        sqlite3_close(ahead);
    }

    void walksATableInFewReadCalls()
    {
        MadeDb made;
        QVERIFY(made.make(4096, false, 8000));
        const QString& path = made.path;
        const qint64 pages = QFile(path).size() / 4096;
        QVERIFY(pages > 500);
        auto callsToWalk = [&](const char* vfs) {
            sqlite3* db = openDb(path, vfs);
            const qint64 start = readCalls();
            const QStringList r = rows(db, "SELECT id, body FROM t");
            const qint64 calls = readCalls() - start;
            sqlite3_close(db);
            return r.size() == 8001 ? calls : -1;
        };
        const qint64 system = callsToWalk(nullptr);
        const qint64 ahead = callsToWalk(ReadAheadVfs::name());
        QVERIFY2(system > pages / 2 && ahead > 0 && ahead * 8 < system,
                 qPrintable(QStringLiteral("%1 pages: %2 read calls through the system layer, %3 reading ahead")
                                .arg(pages)
                                .arg(system)
                                .arg(ahead)));
    }
};

QTEST_GUILESS_MAIN(TestReadAheadVfs)
#include "tst_readaheadvfs.moc"
