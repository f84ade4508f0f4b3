#pragma once
// Rows a SQLite database file still holds after they were deleted.
//
// SQLite leaves the bytes of a deleted row where they were until something
// overwrites them: in the free blocks and the unallocated gap of the table's
// leaf pages, in pages moved to the freelist, and in older copies of pages
// kept by the write-ahead log (-wal). The carver reads the file format
// itself (the SQLite library shows none of this), looks for records whose
// header fits the table's columns and gives back the ones that are not also
// live rows. Every offset, length and page number read from the file is
// checked before it is used: a damaged or hostile file gives fewer rows,
// never a crash.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

struct sqlite3;

namespace Collect {

// What the carver needs to know of a table.
struct CarveTable {
    // Column affinities in declared order: 'I' integer, 'R' real, 'N'
    // numeric, 'T' text, 'B' blob (none).
    QVector<char> affinities;
    QStringList names;
    int rootPage = 0;
    int rowidColumn = -1;  // the INTEGER PRIMARY KEY column (stored as NULL), -1 when none
    // Columns whose values are wanted (all when empty); the others of a
    // carved row read as null.
    QVector<bool> wanted;
};

struct CarvedRow {
    qint64 rowid = -1;  // -1 when the bytes that held it were overwritten
    QVector<QVariant> values;  // in the table's column order
};

class SqliteCarver
{
public:
    // Files up to this size are read whole into memory of the carver's own;
    // larger ones are mapped and read page by page as the carving goes.
    static constexpr qint64 kReadWhole = qint64(128) << 20;

    // Reads the database file at `path` and, when there is one, `path`-wal:
    // read whole up to `readWhole` bytes, mapped above.
    explicit SqliteCarver(const QString& path, qint64 readWhole = kReadWhole);
    ~SqliteCarver();
    SqliteCarver(const SqliteCarver&) = delete;
    SqliteCarver& operator=(const SqliteCarver&) = delete;

    // The file's header was readable.
    bool isValid() const;

    // Deleted rows of the table, each once, none that is also a live row.
    QVector<CarvedRow> carve(const CarveTable& table) const;

    // The layout of a rowid table from an open connection to the same
    // database; false for a missing table or one WITHOUT ROWID.
    static bool readTable(sqlite3* db, const QString& table, CarveTable& out);

    struct Impl;  // the files' bytes; defined in the source only

private:
    Impl* d;
};

} // namespace Collect
