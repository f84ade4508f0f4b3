// Times the carving of deleted messages beside the live read of the same
// database: the bulk sms.db of 100,000 messages, one in ten deleted with
// secure_delete off. The live read is a bare "SELECT *" of the message table
// through the SQLite library with every value fetched; the carving is what a
// scan adds for the table (the file's header, layout, tree walk and every
// free area). Best of five runs each. Prints the rows carved back.
//
// Prints the goals (carving faster than the live read, and at least half of
// the deleted rows found) with "MISSED" beside each one missed; exit code 0
// once it ran, whatever the clock said.

#include "ProgramHeap.h"
#include "Log.h"
#include "RecordFixture.h"
#include "collect/SqliteCarver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "BenchSqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

qint64 liveRead(const QString& path, qint64* rows)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM message", -1, &st, nullptr);
    *rows = 0;
    qint64 bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++*rows;
        for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: bytes += sqlite3_column_int64(st, c) & 1; break;
            case SQLITE_FLOAT: bytes += sqlite3_column_double(st, c) > 0; break;
            case SQLITE_TEXT: sqlite3_column_text(st, c); bytes += sqlite3_column_bytes(st, c); break;
            case SQLITE_BLOB: sqlite3_column_blob(st, c); bytes += sqlite3_column_bytes(st, c); break;
            default: break;
            }
        }
    }
    sqlite3_finalize(st);
    const qint64 ns = t.nsecsElapsed();
    sqlite3_close(db);
    return bytes >= 0 ? ns : ns;
}

qint64 carve(const QString& path, int* found)
{
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    Collect::CarveTable table;
    Collect::SqliteCarver::readTable(db, QStringLiteral("message"), table);
    // The columns the message collector asks for.
    const QStringList wanted = {"ROWID", "text", "attributedBody", "handle_id", "date", "is_from_me", "service",
                                "subject", "error", "item_type", "group_action_type", "group_title", "other_handle"};
    for (const QString& name : table.names)
        table.wanted.append(wanted.contains(name, Qt::CaseInsensitive));
    Collect::SqliteCarver carver(path);
    *found = carver.carve(table).size();
    const qint64 ns = t.nsecsElapsed();
    sqlite3_close(db);
    return ns;
}

} // namespace

int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SetLogfile2(dir.filePath(QStringLiteral("bench.log")).toLocal8Bit().constData(), 0x500000);
    QByteArray sms;
    for (const BackupFixture::File& f : RecordFixture::bulkFiles(RecordFixture::BulkSizes()))
        if (f.relativePath == QLatin1String("Library/SMS/sms.db"))
            sms = f.content;
    const QString path = dir.filePath(QStringLiteral("sms.db"));
    {
        QFile f(path);
        if (sms.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(sms) != sms.size()) {
            std::fprintf(stderr, "no bulk sms.db\n");
            return 1;
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK
        || !execAll(db, "PRAGMA secure_delete=OFF; PRAGMA journal_mode=DELETE; DELETE FROM message WHERE ROWID % 10 = 3"))
        return 1;
    const int deleted = sqlite3_changes(db);
    sqlite3_close(db);

    qint64 live = std::numeric_limits<qint64>::max(), carving = live, rows = 0;
    int found = 0;
    for (int i = 0; i < 5; ++i) {
        live = std::min(live, liveRead(path, &rows));
        carving = std::min(carving, carve(path, &found));
    }
    std::printf("sms.db: %.1f MB, %lld live messages, %d deleted\n", QFile(path).size() / 1e6, rows, deleted);
    std::printf("live read (SELECT * FROM message): %8.1f ms\n", live / 1e6);
    std::printf("carving the message table:          %8.1f ms  (%.2f x the live read), %d rows carved back\n",
                carving / 1e6, double(carving) / double(live), found);
    const double ratio = double(carving) / double(live);
    std::printf("goal: carving / live read below 1.00: %.2f, %s\n", ratio, ratio < 1.0 ? "met" : "MISSED");
    std::printf("goal: at least half of the %d deleted rows carved back: %d, %s\n", deleted, found,
                found * 2 >= deleted ? "met" : "MISSED");
    return 0;
}
