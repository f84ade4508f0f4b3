// Times the contacts of an address book with deleted cards: 10,000 cards,
// each with two phone numbers and an e-mail address, every fifth with a
// postal address; one card in ten deleted with all its values (secure_delete
// off), once with the deletes in the database file and once with them in
// its write-ahead log. The collection (live cards, then the deleted cards
// with the values carved back) is set beside a bare "SELECT *" of every table
// it reads on the same files, through the SQLite library with every value
// fetched and by the sqlite3 program (output discarded). Where rows were
// deleted, the bare read also reads the database file once with read(2):
// carving must look at its free areas and free pages, which no SELECT reads
// (the library already reads the whole log when it opens one without its
// index). Each run is a whole process of its own (this program started again
// with --collect or --bare), the collection and the library's read in turn,
// the one first in a round the other first in the next, each timing only its
// work: so every run starts with the memory a scan starts with, and none
// inherits what an earlier run left in the C library's heap. Median of
// fifteen runs each; the goal is at most 1.5 times the bare read. The same
// book without deletes is timed first, for what carving adds. Prints the
// deleted cards found, how many came back with a number and what carving the
// three tables costs when timed apart.
// Always exits 0: the figures are for reading, not a pass or fail.
// Arguments pick the cases (none, file, log; all when none is named), for a
// profile of one.

#include "ProgramHeap.h"
#include "BenchChildRun.h"
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "Log.h"
#include "SqliteFixture.h"
#include "collect/SqliteCarver.h"

#include <VqBackup.h>
#include <VqData.h>
#include <VqRecords.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kContacts = 10000;
constexpr double kRatioGoal = 1.5;
constexpr int kRounds = 15;
const char* const kPath = "Library/AddressBook/AddressBook.sqlitedb";
const QStringList kTables = {"ABPerson", "ABMultiValue", "ABMultiValueLabel", "ABMultiValueEntry",
                             "ABMultiValueEntryKey"};

QList<SqliteFixture::Statement> addressBook()
{
    using S = SqliteFixture::Statement;
    QList<S> s = {
        {"PRAGMA secure_delete=OFF"},
        {"CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Organization TEXT, "
         "Note TEXT, Birthday TEXT, JobTitle TEXT, Nickname TEXT, Middle TEXT, Department TEXT)"},
        {"CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier "
         "INTEGER, label INTEGER, value TEXT)"},
        {"CREATE TABLE ABMultiValueLabel (value TEXT, UNIQUE(value))"},
        {"CREATE TABLE ABMultiValueEntryKey (value TEXT, UNIQUE(value))"},
        {"CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT, UNIQUE(parent_id, key))"},
        {"INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (1, '_$!<Mobile>!$_'), (2, '_$!<Home>!$_')"},
        {"INSERT INTO ABMultiValueEntryKey (ROWID, value) VALUES (1, 'Street'), (2, 'City'), (3, 'State'), "
         "(4, 'ZIP'), (5, 'Country')"},
    };
    int uid = 1;
    for (int i = 1; i <= kContacts; ++i) {
        s << S("INSERT INTO ABPerson (ROWID, First, Last, Organization) VALUES (?, ?, ?, ?)",
               {i, QString("First%1").arg(i), QString("Last%1").arg(i), QString("Company %1").arg(i % 100)});
        s << S("INSERT INTO ABMultiValue VALUES (?, ?, 3, 0, 1, ?), (?, ?, 3, 1, 2, ?), (?, ?, 4, 0, 2, ?)",
               {uid, i, QString("+1 555 %1").arg(i), uid + 1, i, QString("+1 556 %1").arg(i), uid + 2, i,
                QString("p%1@example.com").arg(i)});
        uid += 3;
        if (i % 5 == 0) {
            s << S("INSERT INTO ABMultiValue VALUES (?, ?, 5, 0, 2, NULL)", {uid, i});
            s << S("INSERT INTO ABMultiValueEntry VALUES (?, 1, ?), (?, 2, 'Springfield'), (?, 3, 'IL'), "
                   "(?, 4, '62701'), (?, 5, 'USA')",
                   {uid, QString("%1 Main St").arg(i), uid, uid, uid, uid});
            ++uid;
        }
    }
    return s;
}

QList<SqliteFixture::Statement> deletes()
{
    return {{"DELETE FROM ABMultiValueEntry WHERE parent_id IN (SELECT UID FROM ABMultiValue WHERE record_id % 10 = 3)"},
            {"DELETE FROM ABMultiValue WHERE record_id % 10 = 3"},
            {"DELETE FROM ABPerson WHERE ROWID % 10 = 3"}};
}

// Every byte of a file once, through read(2) into one buffer; -1 when it
// cannot be read.
qint64 readWhole(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    static char buffer[1 << 16];
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            total = n < 0 ? -1 : total;
            break;
        }
        total += n;
    }
    ::close(fd);
    return total;
}

// The bare read: every row of every table, each column fetched as what it
// holds, on the backup's own file (with its log beside it); with
// `wholeFile`, the file's bytes once more as they are.
double selectAll(const QString& file, bool wholeFile)
{
    QElapsedTimer t;
    t.start();
    if (wholeFile && readWhole(file) < 0)
        return -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    qint64 sink = 0;
    for (const QString& table : kTables) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = "SELECT * FROM " + table.toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return -1;
        }
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: sink += sqlite3_column_int64(st, c); break;
                case SQLITE_FLOAT: sink += qint64(sqlite3_column_double(st, c)); break;
                case SQLITE_TEXT: sink += sqlite3_column_text(st, c) ? sqlite3_column_bytes(st, c) : 0; break;
                case SQLITE_BLOB: sink += sqlite3_column_blob(st, c) ? sqlite3_column_bytes(st, c) : 0; break;
                default: break;
                }
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    const double s = t.nsecsElapsed() / 1e9;
    return sink == 42 ? s + 1e-12 : s;  // keeps the reads from being optimised away
}

// Carving alone: the deleted rows of the three tables a deleted card is
// made of, one reading of the files for all three (as a scan does).
double carveAlone(const QString& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    QVector<Collect::CarveTable> tables;
    for (const char* name : {"ABPerson", "ABMultiValue", "ABMultiValueEntry"}) {
        Collect::CarveTable t;
        if (Collect::SqliteCarver::readTable(db, QLatin1String(name), t))
            tables << t;
    }
    sqlite3_close(db);
    QElapsedTimer t;
    t.start();
    Collect::SqliteCarver carver(file);
    int rows = 0;
    for (const Collect::CarveTable& table : tables)
        rows += carver.carve(table).size();
    const double s = t.nsecsElapsed() / 1e9;
    return rows == -42 ? s + 1e-12 : s;
}

// The same read by the sqlite3 program, output thrown away (it also pays
// for starting a process and printing every value). -1 when the program is
// not there.
double selectAllCli(const QString& file)
{
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (program.isEmpty())
        return -1;
    QStringList sql;
    for (const QString& t : kTables)
        sql << QStringLiteral("SELECT * FROM %1;").arg(t);
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, {QStringLiteral("-readonly"), file, sql.join(QLatin1Char(' '))});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e9;
}

double medianOf(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

double median(const std::function<double()>& run)
{
    std::vector<double> seconds;
    for (int i = 0; i < kRounds; ++i)
        seconds.push_back(run());
    return medianOf(seconds);
}

// Two runs in turn, round after round, so that both see the same load of a
// shared machine; their medians.
std::pair<double, double> alternating(const std::function<double()>& a, const std::function<double()>& b)
{
    std::vector<double> as, bs;
    for (int i = 0; i < kRounds; ++i) {
        if (i % 2 == 0)
            as.push_back(a());
        bs.push_back(b());
        if (i % 2 == 1)
            as.push_back(a());
    }
    return {medianOf(as), medianOf(bs)};
}

// One run of the collection on the backup at `backup`, with its working
// folder at `work`; prints its seconds and the cards it found.
int collectOnce(const QString& backupPath, const QString& work)
{
    CiTunesBackup backup;
    if (!backup.parseFromPath(backupPath))
        return 1;
    backup.setTmpPathForRecovery(work);
    if (!backup.loadManifest())
        return 1;
    VqBackup store;
    QElapsedTimer t;
    t.start();
    backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(8)}, true);
    const double s = t.nsecsElapsed() / 1e9;
    int live = 0, deleted = 0, withNumber = 0;
    if (VqData* d = store.getVqData(DT_Contact))
        for (int i = 0; i < d->allCount(0); ++i) {
            VqAbstractItem* item = d->at(i, false);
            if (!item->flag(ItemDeleted)) {
                ++live;
                continue;
            }
            ++deleted;
            withNumber += item->value(1).isEmpty() ? 0 : 1;
        }
    std::printf("seconds %.9f live %d deleted %d numbers %d\n", s, live, deleted, withNumber);
    return 0;
}

struct Run {
    double seconds = -1;
    int live = 0, deleted = 0, numbers = 0;
};

// This program started again with `args`; what its run printed.
Run runChild(const QStringList& args)
{
    const QHash<QString, QString> printed = benchchild::runSelf(args, 120000);
    Run r;
    r.seconds = benchchild::secondsOf(printed);
    r.live = printed.value(QStringLiteral("live")).toInt();
    r.deleted = printed.value(QStringLiteral("deleted")).toInt();
    r.numbers = printed.value(QStringLiteral("numbers")).toInt();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    QCoreApplication app(argc, argv);
    SetLogLevel(3);
    const QStringList a = app.arguments();
    if (a.size() == 4 && a[1] == QLatin1String("--collect")) {
        return collectOnce(a[2], a[3]);
    }
    if (a.size() == 4 && a[1] == QLatin1String("--bare")) {
        const double s = selectAll(a[2], a[3] == QLatin1String("whole"));
        std::printf("seconds %.9f\n", s);
        return s < 0 ? 1 : 0;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    std::printf("%d cards, one in ten deleted with its values; median of %d runs (a shared machine varies)\n",
                kContacts, kRounds);
    std::printf("%-17s %5s %7s %9s  %9s %6s  %9s %6s  %s\n", "deletes", "live", "deleted", "collect", "SELECT *",
                "ratio", "sqlite3", "ratio", "goal");
    enum { None, InFile, InLog };
    const QStringList picked = app.arguments().mid(1);
    const char* const names[] = {"none", "file", "log"};
    for (const int where : {None, InFile, InLog}) {
        if (!picked.isEmpty() && !picked.contains(QLatin1String(names[where])))
            continue;
        const bool inLog = where == InLog;
        QList<SqliteFixture::Statement> first = addressBook();
        QList<SqliteFixture::Statement> later;
        if (where != None)
            (inLog ? later : first) << deletes();
        const SqliteFixture::Files db = SqliteFixture::build(first, later);
        if (!db.ok) {
            std::printf("the address book could not be built\n");
            return 0;
        }
        BackupFixture::Options o;
        o.udid = QStringLiteral("contacts-%1").arg(where);
        o.files = {BackupFixture::File(QStringLiteral("HomeDomain"), QLatin1String(kPath), db.db)};
        if (inLog)
            o.files << BackupFixture::File(QStringLiteral("HomeDomain"), QLatin1String(kPath) + QStringLiteral("-wal"), db.wal)
                    << BackupFixture::File(QStringLiteral("HomeDomain"), QLatin1String(kPath) + QStringLiteral("-shm"), db.shm);
        const BackupFixture::Result r = BackupFixture::write(dir.filePath(QStringLiteral("backups")), o);
        if (!r.ok) {
            std::printf("the backup could not be written\n");
            return 0;
        }
        const QString id = BackupManifest::fileIdFor(QStringLiteral("HomeDomain"), QLatin1String(kPath));
        const QString stored = r.path + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
        // The bare read sees the log under the name SQLite looks for.
        const QString bare = dir.filePath(o.udid + QStringLiteral(".sqlitedb"));
        QFile::copy(stored, bare);
        if (inLog) {
            const QString walId = BackupManifest::fileIdFor(QStringLiteral("HomeDomain"), QLatin1String(kPath) + QStringLiteral("-wal"));
            QFile::copy(r.path + QLatin1Char('/') + walId.left(2) + QLatin1Char('/') + walId, bare + QStringLiteral("-wal"));
        }

        // Each run in a fresh working folder, removed outside the timing.
        int live = 0, deleted = 0, withNumber = 0;
        int round = 0;
        const auto timed = alternating([&]() -> double {
            const QString work = dir.filePath(QStringLiteral("work-%1-%2").arg(where).arg(round++));
            const Run run = runChild({QStringLiteral("--collect"), r.path, work});
            QDir(work).removeRecursively();
            live = run.live;
            deleted = run.deleted;
            withNumber = run.numbers;
            return run.seconds;
        }, [&] {
            return runChild({QStringLiteral("--bare"), bare, where != None ? QStringLiteral("whole") : QStringLiteral("rows")})
                .seconds;
        });
        const double collect = timed.first;
        const double base = timed.second;
        const double cli = median([&] { return selectAllCli(bare); });
        std::printf("%-17s %5d %7d %7.3f s  %7.3f s %5.2fx  %7.3f s %5.2fx  %.1fx %s\n",
                    where == None ? "none (all live)" : inLog ? "in the log" : "in the file", live, deleted, collect,
                    base, collect / base, cli, cli > 0 ? collect / cli : 0.0, kRatioGoal,
                    collect / base <= kRatioGoal ? "met" : "MISSED");
        std::printf("%-17s deleted cards with a number: %d of %d (file %d KiB, log %d KiB)\n", "", withNumber, deleted,
                    int(db.db.size() / 1024), inLog ? int(db.wal.size() / 1024) : 0);
        std::printf("%-17s carving the three tables alone (timed apart): %.1f ms\n", "",
                    1000 * median([&] { return carveAlone(bare); }));
    }
    CiTunesBackupManager::releaseInstance();
    return 0;
}
