// Times the record collection of a large backup: 100,000 messages in 2,000
// threads with 10,000 attachments, 10,000 contacts, 50,000 calls and 20,000
// notes (enough that opening a database is not what decides a ratio). Each kind is set beside a bare "SELECT *" of the tables it reads on
// the same database files of the backup, run twice: through the SQLite
// library (every value fetched, nothing else) and by the sqlite3 program
// (output discarded); the ratios to both are printed. The baselines of the
// call history and the messages read the address book's person and value
// tables too, since the collectors look every number's contact name up
// there; those of the message kinds also look at every attachment's stored
// file (a stat), as the collectors do to give each its file. The messages
// and their attachments are also collected together, as a full scan does.
// The notes' read through the library also inflates every body (gzip, one
// zlib state for all of them), since no note can be shown without; the
// sqlite3 program's read does not.
// The collection and its baselines run in turn, round after round, each run
// a process of its own (this program started again with --collect-kind or
// --bare-kind) that times only its work: every collection starts with the
// memory a scan starts with, not with what the runs before it left.
//
// Memory: the collection's own peak is measured in a fresh process of this
// program (a mode argument) that only opens the backup and collects every
// kind of the table once: its resident memory before collecting and its peak
// after, so building the fixture (most of this process's peak) is not
// counted. That mode also takes the kinds ("6,7"), a number of rounds and
// the threads that collect, and then prints each round's time: for a
// profile, or one thread beside several.
//
// Each kind's line gives its figures, its baselines, the ratios and its
// goals: at least 200,000 records a second, at most 1.5 times the library's
// read, and for the messages under a second; a line below it names each goal
// missed ("MISSED: ..."). The program exits 0 whatever the clock said (a
// loaded machine slows every figure, the baselines too); only a backup it
// cannot build or read ends it with 2, saying why.

#include "ProgramHeap.h"
#include "BenchChildRun.h"
#include "BackupFixture.h"
#include "BenchMemory.h"
#include "BackupManifest.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"
#include "RecordFixture.h"
#include "collect/KindRunner.h"

#include <VqBackup.h>
#include <VqData.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "BenchSqlite.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace {

constexpr int kAttachments = 10000;  // one message in ten has a picture
constexpr int kNotes = 20000;
constexpr double kRatioGoal = 1.5;
constexpr double kRateGoal = 200000;     // records a second, at least
constexpr double kMessagesGoalS = 1.0;  // the messages alone, under

long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unknown.
// The memory mode: opens the backup at `path`, notes the resident memory,
// collects every kind the bench times, and prints
// "before_kib <n> peak_kib <n> items <n>". Its peak is the collection's own
// (with what opening the backup costs), not the fixture's.
int collectMemory(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetLogLevel(3);
    QTemporaryDir work;
    CiTunesBackup backup;
    if (!work.isValid() || !backup.parseFromPath(QString::fromLocal8Bit(argv[2])))
        return 2;
    backup.setTmpPathForRecovery(work.filePath(QStringLiteral("work")));
    if (!backup.loadManifest())
        return 2;
    // The high-water mark so far is the opening's; reset it where the kernel allows.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long before = statusKiB("VmRSS");
    // An optional list of kinds ("6,7") and a number of rounds, for a
    // profile of one kind.
    QList<int> types = {6, 7, 8, 9, 13};
    if (argc > 3) {
        types.clear();
        for (const QByteArray& t : QByteArray(argv[3]).split(','))
            types << t.toInt();
    }
    const int rounds = argc > 4 ? std::max(1, atoi(argv[4])) : 1;
    // And the threads that collect (0: as the machine allows).
    if (argc > 5)
        Collect::setCollectThreads(atoi(argv[5]));
    QSet<int> cloud;
    for (int t : types)
        cloud.insert(CiTunesBackup::cloudTypeOf(t));
    int items = 0;
    for (int round = 0; round < rounds; ++round) {
        VqBackup store;
        QElapsedTimer t;
        t.start();
        backup.collectDatas(&store, nullptr, cloud, true);
        if (rounds > 1)
            std::fprintf(stderr, "round %d: %.3f s\n", round + 1, t.nsecsElapsed() / 1e9);
        items = 0;
        for (int t : types)
            if (VqData* d = store.getVqData(t))
                items += d->allCount(0);
    }
    const long peak = statusKiB("VmHWM");
    std::printf("before_kib %ld peak_kib %ld items %d\n", before, peak, items);
    CiTunesBackupManager::releaseInstance();
    return 0;
}

QString attachmentPath(int i)
{
    return QStringLiteral("Library/SMS/Attachments/%1/%2/att-%3/IMG_%3.jpeg")
        .arg(i % 256, 2, 16, QLatin1Char('0'))
        .arg(i % 16, 2, 10, QLatin1Char('0'))
        .arg(i);
}

// Adds the attachment tables of current iOS (every column, so the baseline
// reads rows as wide as the device's) to the bulk sms.db, with one picture
// for every tenth message, and lists the pictures as files of the backup.
bool addAttachments(QList<BackupFixture::File>* files, const QString& scratch)
{
    int sms = -1;
    for (int i = 0; i < files->size() && sms < 0; ++i)
        if (files->at(i).relativePath == QLatin1String("Library/SMS/sms.db"))
            sms = i;
    if (sms < 0)
        return false;
    const QString path = scratch + QStringLiteral("/sms.db");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(files->at(sms).content) != files->at(sms).content.size())
            return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = execAll(db, "BEGIN;"
                          "CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
                          "created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, "
                          "mime_type TEXT, transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, "
                          "transfer_name TEXT, total_bytes INTEGER DEFAULT 0, is_sticker INTEGER DEFAULT 0, "
                          "sticker_user_info BLOB, attribution_info BLOB, hide_attachment INTEGER DEFAULT 0, "
                          "ck_sync_state INTEGER DEFAULT 0, ck_server_change_token_blob BLOB, ck_record_id TEXT, "
                          "original_guid TEXT UNIQUE NOT NULL, is_commsafety_sensitive INTEGER DEFAULT 0);"
                          "CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE "
                          "CASCADE, attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, "
                          "UNIQUE(message_id, attachment_id));");
    sqlite3_stmt* att = nullptr;
    sqlite3_stmt* join = nullptr;
    ok = ok
         && sqlite3_prepare_v2(db,
                               "INSERT INTO attachment (ROWID, guid, created_date, filename, uti, mime_type, transfer_state, "
                               "user_info, transfer_name, total_bytes, original_guid) VALUES (?, ?, ?, ?, 'public.jpeg', "
                               "'image/jpeg', 5, ?, ?, ?, ?)",
                               -1, &att, nullptr)
                == SQLITE_OK
         && sqlite3_prepare_v2(db, "INSERT INTO message_attachment_join VALUES (?, ?)", -1, &join, nullptr) == SQLITE_OK;
    const QByteArray userInfo(120, 'u');
    const QByteArray jpeg = RecordFixture::jpegBytes();
    for (int i = 1; ok && i <= kAttachments; ++i) {
        const QByteArray guid = "at-" + QByteArray::number(i);
        const QByteArray file = ("~/" + attachmentPath(i)).toUtf8();
        const QByteArray name = QFileInfo(attachmentPath(i)).fileName().toUtf8();
        sqlite3_bind_int(att, 1, i);
        sqlite3_bind_text(att, 2, guid.constData(), guid.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(att, 3, qint64(RecordFixture::kT1) + i);
        sqlite3_bind_text(att, 4, file.constData(), file.size(), SQLITE_TRANSIENT);
        sqlite3_bind_blob(att, 5, userInfo.constData(), userInfo.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(att, 6, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(att, 7, jpeg.size());
        sqlite3_bind_text(att, 8, guid.constData(), guid.size(), SQLITE_TRANSIENT);
        ok = sqlite3_step(att) == SQLITE_DONE && sqlite3_reset(att) == SQLITE_OK;
        sqlite3_bind_int(join, 1, i * 10);
        sqlite3_bind_int(join, 2, i);
        ok = ok && sqlite3_step(join) == SQLITE_DONE && sqlite3_reset(join) == SQLITE_OK;
        files->append(BackupFixture::File(QStringLiteral("MediaDomain"), attachmentPath(i), jpeg));
    }
    sqlite3_finalize(att);
    sqlite3_finalize(join);
    ok = ok && execAll(db, "COMMIT");
    sqlite3_close(db);
    QFile f(path);
    if (!ok || !f.open(QIODevice::ReadOnly))
        return false;
    (*files)[sms].content = f.readAll();
    return true;
}

// What a bare reader of notes must also do: inflate each gzip body it
// fetches. One zlib state and one output buffer serve every body (the
// cheapest plain use of zlib); nothing is decoded beyond the inflation.
class Gunzip
{
public:
    Gunzip() { m_out.resize(64 * 1024); }
    ~Gunzip()
    {
        if (m_ready)
            inflateEnd(&m_zs);
    }
    // Bytes the body inflates to (0 when it is not gzip).
    qint64 inflateBody(const void* data, int size)
    {
        if (size < 18)
            return 0;
        if (!m_ready) {
            if (inflateInit2(&m_zs, 16 + MAX_WBITS) != Z_OK)
                return 0;
            m_ready = true;
        } else if (inflateReset(&m_zs) != Z_OK) {
            return 0;
        }
        m_zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        m_zs.avail_in = uInt(size);
        qint64 total = 0;
        int r = Z_OK;
        while (r == Z_OK) {
            m_zs.next_out = reinterpret_cast<Bytef*>(m_out.data());
            m_zs.avail_out = uInt(m_out.size());
            r = inflate(&m_zs, Z_NO_FLUSH);
            total += qint64(m_out.size()) - m_zs.avail_out;
            if (r == Z_OK && m_zs.avail_in == 0 && m_zs.avail_out != 0)
                break;
        }
        return r == Z_STREAM_END ? total : 0;
    }

private:
    z_stream m_zs{};
    bool m_ready = false;
    std::vector<char> m_out;
};

// The bare read: every row of every table, each column fetched as what it
// holds, on the backup's own file. A blob of the column `gzipColumn` (when
// given) is inflated as well.
double selectAll(const QString& file, const QStringList& tables, const char* gzipColumn = nullptr)
{
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    qint64 sink = 0;
    Gunzip gunzip;
    for (const QString& table : tables) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = "SELECT * FROM " + table.toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return -1;
        }
        const int n = sqlite3_column_count(st);
        int gzipAt = -1;
        for (int c = 0; gzipColumn && c < n; ++c)
            if (std::strcmp(sqlite3_column_name(st, c), gzipColumn) == 0)
                gzipAt = c;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: sink += sqlite3_column_int64(st, c); break;
                case SQLITE_FLOAT: sink += qint64(sqlite3_column_double(st, c)); break;
                case SQLITE_TEXT:
                    sink += sqlite3_column_text(st, c) ? sqlite3_column_bytes(st, c) : 0;
                    break;
                case SQLITE_BLOB: {
                    const void* blob = sqlite3_column_blob(st, c);
                    const int bytes = blob ? sqlite3_column_bytes(st, c) : 0;
                    sink += c == gzipAt ? gunzip.inflateBody(blob, bytes) : bytes;
                    break;
                }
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

// The same read by the sqlite3 program, output thrown away: what a user
// of the command line would call a bare SELECT * (it also pays for starting
// a process and printing every value). -1 when the program is not there.
double selectAllCli(const QString& file, const QStringList& tables)
{
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (program.isEmpty())
        return -1;
    QStringList sql;
    for (const QString& t : tables)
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

// Nine rounds: on a shared machine a kind of a few tens of milliseconds
// needs more than five for a steady median.
constexpr int kRounds = 9;

// The median of the rounds; -1 when one of them failed.
double medianSeconds(std::vector<double> seconds)
{
    if (*std::min_element(seconds.begin(), seconds.end()) < 0)
        return -1;
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// A look at each stored file, as the collectors take one (a regular file,
// its size), without reading it.
double statAll(const QList<QByteArray>& files)
{
    QElapsedTimer t;
    t.start();
    qint64 sink = 0;
    for (const QByteArray& f : files) {
        struct stat st;
        if (::lstat(f.constData(), &st) == 0 && S_ISREG(st.st_mode))
            sink += st.st_size;
    }
    const double s = t.nsecsElapsed() / 1e9;
    return sink == 42 ? s + 1e-12 : s;
}

struct Source {
    QString file;
    QStringList tables;
    const char* gzipColumn = nullptr;  // a column of gzip bodies every reader must inflate
};

struct Kind {
    QList<int> types;
    const char* name;
    int records;            // rows of the main source table
    QList<Source> sources;  // what the kind reads
    bool attachments;       // and a look at each attachment's stored file
};

// The stored file of `path` in the backup at `backup`.
QString storedFile(const QString& backup, const char* domain, const char* path)
{
    const QString id = BackupManifest::fileIdFor(QLatin1String(domain), QLatin1String(path));
    return backup + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
}

// The kinds timed, with what each reads, in the backup at `backup`.
std::vector<Kind> kindsOf(const QString& backup)
{
    const QString sms = storedFile(backup, "HomeDomain", "Library/SMS/sms.db");
    const QStringList messageTables = {"message", "handle", "chat", "chat_handle_join", "chat_message_join",
                                       "attachment", "message_attachment_join"};
    const QString addressBook = storedFile(backup, "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
    // Messages name their senders from the address book (its people and
    // their numbers) and give each attachment its file (a look at it, not a
    // read); attachments are listed with their files' sizes.
    const Source names = {addressBook, {"ABPerson", "ABMultiValue"}};
    return {
        {{6}, "Message", 100000, {{sms, messageTables}, names}, true},
        {{7}, "MsgAttach", kAttachments, {{sms, {"attachment", "message_attachment_join"}}}, true},
        {{6, 7}, "Msg+Attach", 100000, {{sms, messageTables}, names}, true},
        {{8}, "Contact", 10000, {{addressBook, {"ABPerson", "ABMultiValue", "ABMultiValueLabel"}}}, false},
        // The contact-name lookup reads the address book's people and their numbers.
        {{9}, "CallHistory", 50000,
         {{storedFile(backup, "HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"), {"ZCALLRECORD"}}, names},
         false},
        // A note's body is a gzip blob: showing a note means inflating it.
        {{13}, "Note", kNotes, {{storedFile(backup, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"),
                               {"ZICCLOUDSYNCINGOBJECT", "ZICNOTEDATA"}, "ZDATA"}}, false},
    };
}

// The kind named `name` of `kinds`, or null.
const Kind* kindNamed(const std::vector<Kind>& kinds, const QString& name)
{
    for (const Kind& k : kinds)
        if (name == QLatin1String(k.name))
            return &k;
    return nullptr;
}

// The stored files of the messages' attachments in the backup at `backup`.
QList<QByteArray> attachmentFilesOf(const QString& backup)
{
    QList<QByteArray> files;
    for (int i = 1; i <= kAttachments; ++i)
        files << QFile::encodeName(storedFile(backup, "MediaDomain", qPrintable(attachmentPath(i))));
    return files;
}

// A baseline of kind `k`: `read` over each table source it reads, and a look
// at each of `files` where the kind takes one; -1 when a read failed.
double baselineOf(const Kind& k, const QList<QByteArray>& files, const std::function<double(const Source&)>& read)
{
    double total = 0;
    for (const Source& src : k.sources) {
        const double s = read(src);
        if (s < 0)
            return -1;
        total += s;
    }
    if (k.attachments)
        total += statAll(files);
    return total;
}

// Child mode: collects the kind `argv[3]` of the backup at `argv[2]` once,
// with its working folder at `argv[4]`, and prints
// "seconds <s> items <n>": the collection alone, in a process that has done
// nothing else, as a scan starts.
int collectKindOnce(char** argv)
{
    const QString path = QString::fromLocal8Bit(argv[2]);
    const std::vector<Kind> kinds = kindsOf(path);
    const Kind* k = kindNamed(kinds, QString::fromLocal8Bit(argv[3]));
    CiTunesBackup backup;
    if (!k || !backup.parseFromPath(path))
        return 2;
    backup.setTmpPathForRecovery(QString::fromLocal8Bit(argv[4]));
    if (!backup.loadManifest())
        return 2;
    VqBackup store;
    QSet<int> cloud;
    for (int t : k->types)
        cloud.insert(CiTunesBackup::cloudTypeOf(t));
    QElapsedTimer t;
    t.start();
    backup.collectDatas(&store, nullptr, cloud, true);
    const double s = t.nsecsElapsed() / 1e9;
    int items = 0;
    for (int type : k->types)
        if (VqData* d = store.getVqData(type))
            items += d->allCount(0);
    std::printf("seconds %.9f items %d\n", s, items);
    return 0;
}

// Child mode: the bare read of the kind `argv[3]` of the backup at
// `argv[2]` (every table it reads through the library, and a look at each
// attachment's file where the kind takes one); prints "seconds <s>".
int bareKindOnce(char** argv)
{
    const QString path = QString::fromLocal8Bit(argv[2]);
    const std::vector<Kind> kinds = kindsOf(path);
    const Kind* k = kindNamed(kinds, QString::fromLocal8Bit(argv[3]));
    if (!k)
        return 2;
    const double total = baselineOf(*k, k->attachments ? attachmentFilesOf(path) : QList<QByteArray>(),
                                    [](const Source& src) { return selectAll(src.file, src.tables, src.gzipColumn); });
    if (total < 0)
        return 2;
    std::printf("seconds %.9f\n", total);
    return 0;
}

// What a child run printed: its seconds (-1 when it failed) and items.
struct ChildRun {
    double seconds = -1;
    int items = 0;
};

// This program started again with `args`, to its end.
ChildRun runChild(const QStringList& args)
{
    const QHash<QString, QString> printed = benchchild::runSelf(args);
    return {benchchild::secondsOf(printed), printed.value(QStringLiteral("items")).toInt()};
}

} // namespace

int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    if (argc >= 3 && std::strcmp(argv[1], "--collect-memory") == 0)
        return collectMemory(argc, argv);
    QCoreApplication app(argc, argv);
    SetLogLevel(3);
    if (argc == 5 && std::strcmp(argv[1], "--collect-kind") == 0)
        return collectKindOnce(argv);
    if (argc == 4 && std::strcmp(argv[1], "--bare-kind") == 0)
        return bareKindOnce(argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_records: no temporary folder\n");
        return 2;
    }

    // With a folder argument the backup is kept there and reused by later
    // runs; a second argument names the kinds to time ("Note,Contact"), for
    // a profile of one of them.
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("backups"));
    const QStringList only = argc > 2 ? QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','), Qt::SkipEmptyParts)
                                      : QStringList();
    QElapsedTimer build;
    build.start();
    BackupFixture::Options o;
    BackupFixture::Result r;
    r.path = root + QLatin1Char('/') + o.udid;
    if (!QFileInfo::exists(r.path + QStringLiteral("/Manifest.db"))) {
        RecordFixture::BulkSizes sizes;
        sizes.notes = kNotes;
        o.files = RecordFixture::bulkFiles(sizes);
        if (!addAttachments(&o.files, dir.path())) {
            std::fprintf(stderr, "bench_records: the message attachments could not be written\n");
            return 2;
        }
        r = BackupFixture::write(root, o);
        if (!r.ok) {
            std::fprintf(stderr, "bench_records: the backup could not be written into %s\n", qPrintable(root));
            return 2;
        }
        o.files.clear();
    }
    std::printf("backup built in %.1f s (this process's peak so far, the fixture's: %ld MiB)\n",
                build.elapsed() / 1000.0, peakKiB() / 1024);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the start: %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));

    const std::vector<Kind> kinds = kindsOf(r.path);
    const QList<QByteArray> attachmentFiles = attachmentFilesOf(r.path);
    // Each kind is collected kRounds times; the median is the figure judged.
    std::printf("%-12s %6s    %5s  %9s  %11s   %9s  %6s   %9s  %6s  %s\n", "kind", "rows", "items", "collect",
                "records/s", "SELECT *", "ratio", "sqlite3", "ratio", "goal");
    int goals = 0;
    int misses = 0;
    for (const Kind& k : kinds) {
        if (!only.isEmpty() && !only.contains(QLatin1String(k.name), Qt::CaseInsensitive))
            continue;
        int items = 0;
        // Each run a process of its own, timing only its work: the
        // collection in a fresh working folder, removed once it ended.
        int run = 0;
        auto collect = [&]() -> double {
            const QString work = dir.filePath(QStringLiteral("work-%1").arg(run++));
            const ChildRun c = runChild({QStringLiteral("--collect-kind"), r.path, QLatin1String(k.name), work});
            QDir(work).removeRecursively();
            items = c.items;
            return c.seconds;
        };
        auto bare = [&]() { return runChild({QStringLiteral("--bare-kind"), r.path, QLatin1String(k.name)}).seconds; };
        auto cliRead = [&]() {
            return baselineOf(k, attachmentFiles, [](const Source& src) { return selectAllCli(src.file, src.tables); });
        };
        // The collection and the library's read in turn, the one first in a
        // round the other first in the next, so that both see the same load
        // of a shared machine; the sqlite3 program's rounds after.
        std::vector<double> scans, bases, clis;
        for (int round = 0; round < kRounds; ++round) {
            if (round % 2 == 0)
                scans.push_back(collect());
            bases.push_back(bare());
            if (round % 2 == 1)
                scans.push_back(collect());
        }
        for (int round = 0; round < kRounds; ++round)
            clis.push_back(cliRead());
        const double scan = medianSeconds(scans);
        const double base = medianSeconds(bases);
        const double cli = medianSeconds(clis);
        if (scan < 0 || base < 0) {
            std::fprintf(stderr, "bench_records: %s could not be %s\n", k.name,
                         scan < 0 ? "collected from the backup" : "read through the SQLite library");
            return 2;
        }
        const double rate = k.records / scan;
        const double ratio = scan / base;
        QString goal = QStringLiteral(">= %1/s, ratio <= %2x").arg(kRateGoal, 0, 'f', 0).arg(kRatioGoal, 0, 'f', 2);
        if (k.types == QList<int>{6})
            goal += QStringLiteral(", < %1 s").arg(kMessagesGoalS, 0, 'f', 1);
        std::printf("%-12s %6d -> %5d  %7.3f s  %9.0f/s   %7.3f s  %5.2fx   ", k.name, k.records, items, scan,
                    rate, base, ratio);
        if (cli > 0)
            std::printf("%7.3f s  %5.2fx", cli, scan / cli);
        else
            std::printf("%9s  %6s", "-", "-");  // no sqlite3 program on this machine
        std::printf("  %s\n", qPrintable(goal));
        QStringList missed;
        if (rate < kRateGoal)
            missed << QStringLiteral("%1 records/s, goal at least %2/s").arg(rate, 0, 'f', 0).arg(kRateGoal, 0, 'f', 0);
        if (ratio > kRatioGoal)
            missed << QStringLiteral("%1 times the bare read, goal at most %2").arg(ratio, 0, 'f', 2).arg(kRatioGoal, 0, 'f', 1);
        if (k.types == QList<int>{6} && scan >= kMessagesGoalS)
            missed << QStringLiteral("%1 s, goal under %2 s").arg(scan, 0, 'f', 3).arg(kMessagesGoalS, 0, 'f', 1);
        for (const QString& m : missed)
            std::printf("  MISSED: %s %s\n", k.name, qPrintable(m));
        ++goals;
        misses += missed.isEmpty() ? 0 : 1;
    }
    std::printf("collect: median of %d rounds, each a process of its own timing only its work, collect and SELECT * "
                "in turn (the order turned every round), then "
                "the sqlite3 program's rounds; ratio: collect / baseline (SELECT * through the library, or by the sqlite3 program; "
                "for the message kinds with a look at each attachment's stored file, for notes with each body inflated)\n",
                kRounds);
    std::printf("kinds meeting every goal: %d of %d%s\n", goals - misses, goals, misses ? " (MISSED lines above)" : "");

    // The collection's own memory, in a process of its own (of every kind).
    if (!only.isEmpty()) {
        CiTunesBackupManager::releaseInstance();
        return 0;
    }
    QProcess mem;
    mem.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mem.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--collect-memory"), r.path});
    const bool ran = mem.waitForFinished(-1) && mem.exitStatus() == QProcess::NormalExit && mem.exitCode() == 0;
    const QList<QByteArray> w = mem.readAllStandardOutput().trimmed().split(' ');
    if (ran && w.size() == 6 && w[0] == "before_kib") {
        const long before = w[1].toLong();
        const long peak = w[3].toLong();
        const int items = w[5].toInt();
        std::printf("memory of collecting every kind above once in a fresh process: %.1f MiB resident with the "
                    "backup open, peak %.1f MiB, growth %.1f MiB for %d records kept (%.0f bytes a record)\n",
                    before / 1024.0, peak / 1024.0, (peak - before) / 1024.0, items,
                    items ? (peak - before) * 1024.0 / items : 0.0);
        std::printf("  (no goal of its own here: bench_scan sets the whole scan's peak beside the records it keeps)\n");
    } else {
        std::printf("memory of collecting: not measured (the collecting process failed)\n");
    }
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    CiTunesBackupManager::releaseInstance();
    return 0;
}
