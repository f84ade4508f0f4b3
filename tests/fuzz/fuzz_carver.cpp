// The reader of deleted rows: free pages, free blocks and the write-ahead
// log of a SQLite database. The input is the database file, optionally
// followed by a separator line and its "-wal" file.
#include "FuzzSupport.h"
#include "collect/SqliteCarver.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = fuzz::pieces(data, size);
    const QString dir = fuzz::freshDir(QStringLiteral("carve"));
    const QString path = fuzz::writeInput(parts.at(0), QStringLiteral("carve/sms.db"));
    if (parts.size() > 1)
        fuzz::writeInput(parts.at(1), QStringLiteral("carve/sms.db-wal"));

    // The table layouts come from SQLite itself, as in the scan; it opens a
    // copy so that it cannot change the file the carver reads.
    const QString copy = dir + QStringLiteral("/copy.db");
    QFile::copy(path, copy);
    QStringList tables;
    QList<Collect::CarveTable> layouts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' LIMIT 8", -1, &st, nullptr)
            == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
        for (const QString& t : tables) {
            Collect::CarveTable layout;
            if (Collect::SqliteCarver::readTable(db, t, layout))
                layouts << layout;
        }
    }
    sqlite3_close(db);

    Collect::SqliteCarver carver(path);
    if (!carver.isValid())
        return 0;
    // Also a made-up layout, so that damage the schema does not describe
    // (a root page anywhere, more columns than the rows hold) is read too.
    Collect::CarveTable odd;
    odd.affinities = {'I', 'T', 'B', 'R', 'N'};
    odd.names = QStringList{"a", "b", "c", "d", "e"};
    odd.rootPage = size > 1 ? int(data[size - 1]) + 1 : 2;
    odd.rowidColumn = 0;
    layouts << odd;
    for (const Collect::CarveTable& t : layouts) {
        for (const Collect::CarvedRow& row : carver.carve(t))
            (void)row.values.size();
    }
    return 0;
}
