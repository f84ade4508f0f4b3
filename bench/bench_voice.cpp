// Times the collection of voice memos and voicemail from a plain backup as
// a phone makes it: 5,000 voice memos (40 - 400 KiB of audio each) and
// 5,000 voicemails (15 - 60 KiB), or the first argument of each, among
// 10,000 other files (a table large enough that one round is not a sample
// of a few milliseconds). Each kind is set beside a bare read of what it reads,
// on the same files of the backup: every row of its table through the SQLite
// library (every value fetched), then a stat of every recording's stored
// file. The collector does the same work: it lists the recordings from their
// rows and looks at each file (a regular file, its size) without reading it;
// the sizes come from the backup's records. A full read of the recordings is
// no part of collecting them and would flatter the ratio.
//
// The collector looks at the files on worker threads (as many as its
// look-ahead starts: one less than the cores, one to four) while it reads
// the rows, so the baseline does the same with as many threads: the rows
// read on one, the stats spread over the workers from the start (the most
// overlap there can be). Both sides are measured on the wall clock and in
// processor time (every thread of the process), and judged on both.
//
// The collection and the baseline are timed in turn, nine rounds each, the
// one first in a round the other first in the next; prints per kind the
// medians of each side (wall and processor), the ratios and the goal (at
// most 1.5 on each) with "met" or "MISSED" judged on the printed ratio, the
// best rounds beside, and the load of the machine. Exit code 0 once it ran
// (2 when the backup cannot be built or read).

#include "ProgramHeap.h"
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"
#include "MediaFixture.h"
#include "SqliteFixture.h"

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr double kGoal = 1.5;
constexpr int kRounds = 9;
const QString kMemoDomain = QStringLiteral("AppDomainGroup-group.com.apple.VoiceMemos.shared");
const QString kHome = QStringLiteral("HomeDomain");

// The bare read of a table: every row, each column fetched as what it holds.
bool selectAll(const QString& file, const char* table, qint64* sink)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArray("SELECT * FROM ") + table;
    bool ok = sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK;
    const int n = ok ? sqlite3_column_count(st) : 0;
    while (ok && sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: *sink += sqlite3_column_int64(st, c); break;
            case SQLITE_FLOAT: *sink += qint64(sqlite3_column_double(st, c)); break;
            case SQLITE_TEXT: *sink += sqlite3_column_text(st, c) ? sqlite3_column_bytes(st, c) : 0; break;
            case SQLITE_BLOB: *sink += sqlite3_column_blob(st, c) ? sqlite3_column_bytes(st, c) : 0; break;
            default: break;
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Processor time of the whole process so far (every thread), in seconds.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// "1.23x at most 1.5x: met", judged on the ratio as printed.
void printVerdict(double ratio)
{
    const double shown = std::round(ratio * 100) / 100;
    std::printf("%5.2fx at most %.1fx: %-6s", shown, kGoal, shown <= kGoal ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    QCoreApplication app(argc, argv);
    SetLogLevel(3);
    const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 5000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;

    QElapsedTimer build;
    build.start();
    BackupFixture::Options o;
    const QDateTime base(QDate(2023, 1, 1), QTime(9, 0), Qt::UTC);
    QRandomGenerator random(16);
    // The rest of the phone: app data, attachments, settings.
    for (int i = 0; i < 10000; ++i)
        o.files << BackupFixture::File(QStringLiteral("AppDomain-com.example.app%1").arg(i % 50),
                                       QStringLiteral("Library/Caches/item%1.plist").arg(i), QByteArray(200 + i % 300, 'p'));
    // Voice memos: one row and one file each; one in fifty recently deleted,
    // one in a hundred with a file but no row (listed from the file alone).
    QList<MediaFixture::Recording> memos;
    QStringList memoFiles;
    for (int i = 0; i < count; ++i) {
        const QDateTime when = base.addSecs(qint64(i) * 3600);
        const QString name = when.toString(QStringLiteral("yyyyMMdd hhmmss")) + QStringLiteral("-%1.m4a").arg(i, 8, 16, QLatin1Char('0'));
        MediaFixture::Recording r;
        r.path = name;
        r.title = i % 3 ? QStringLiteral("Memo %1").arg(i) : QString();
        r.label = QStringLiteral("Street %1").arg(i % 97);
        r.date = when;
        r.duration = 5 + i % 600;
        if (i % 50 == 0)
            r.evicted = when.addDays(30);
        if (i % 100 != 7)
            memos << r;
        memoFiles << QStringLiteral("Recordings/") + name;
        o.files << BackupFixture::File(kMemoDomain, memoFiles.last(),
                                       QByteArray("\0\0\0\x18" "ftypM4A ", 12)
                                           + QByteArray(40 * 1024 + int(random.bounded(360 * 1024)), 'a'));
    }
    const SqliteFixture::Files cloud = MediaFixture::cloudRecordingsDb(memos);
    if (!cloud.ok)
        return 2;
    o.files << BackupFixture::File(kMemoDomain, QStringLiteral("Recordings/CloudRecordings.db"), cloud.db);

    // Voicemail: a row and an .amr file each, one in twenty in the trash.
    QList<SqliteFixture::Statement> vm = {
        {"CREATE TABLE voicemail (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, remote_uid INTEGER, date INTEGER, token TEXT, "
         "sender TEXT, callback_num TEXT, duration INTEGER, expiration INTEGER, trashed_date INTEGER, flags INTEGER, "
         "receiver TEXT, uuid TEXT, label TEXT, transcription_data BLOB)"}};
    QStringList voicemailFiles;
    for (int i = 1; i <= count; ++i) {
        vm << SqliteFixture::Statement(
            QStringLiteral("INSERT INTO voicemail (ROWID, remote_uid, date, token, sender, callback_num, duration, "
                           "expiration, trashed_date, flags, receiver, uuid) VALUES (?, ?, ?, 'tok', ?, ?, ?, 0, ?, 3, "
                           "'+15550000', ?)"),
            {i, 100 + i, base.toSecsSinceEpoch() + qint64(i) * 5000, QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')),
             QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')), 3 + i % 120, i % 20 == 0 ? 700000000 + i : 0,
             QStringLiteral("UUID-%1").arg(i)});
        voicemailFiles << QStringLiteral("Library/Voicemail/%1.amr").arg(i);
        o.files << BackupFixture::File(kHome, voicemailFiles.last(),
                                       QByteArray("#!AMR\n") + QByteArray(15 * 1024 + int(random.bounded(45 * 1024)), '<'));
    }
    const SqliteFixture::Files voicemail = SqliteFixture::build(vm);
    if (!voicemail.ok)
        return 2;
    o.files << BackupFixture::File(kHome, QStringLiteral("Library/Voicemail/voicemail.db"), voicemail.db);
    const BackupFixture::Result r = BackupFixture::write(dir.filePath(QStringLiteral("backups")), o);
    o.files.clear();
    if (!r.ok)
        return 2;
    std::printf("plain backup with %d voice memos and %d voicemails among 10,000 other files built in %.1f s\n",
                count, count, build.elapsed() / 1000.0);

    auto stored = [&r](const QString& domain, const QString& path) {
        const QString id = BackupManifest::fileIdFor(domain, path);
        return QFile::encodeName(r.path + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id);
    };
    struct Kind {
        int type;
        const char* name;
        QByteArray database;
        const char* table;
        std::vector<QByteArray> files;
    };
    std::vector<Kind> kinds = {
        {DT_VoiceMemo, "VoiceMemo", stored(kMemoDomain, QStringLiteral("Recordings/CloudRecordings.db")),
         "ZCLOUDRECORDING", {}},
        {DT_Voicemail, "Voicemail", stored(kHome, QStringLiteral("Library/Voicemail/voicemail.db")), "voicemail", {}},
    };
    for (const QString& f : memoFiles)
        kinds[0].files.push_back(stored(kMemoDomain, f));
    for (const QString& f : voicemailFiles)
        kinds[1].files.push_back(stored(kHome, f));

    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the start: %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
    // As many workers as the collector's look-ahead starts.
    const int workers = std::max(1, std::min(QThread::idealThreadCount() - 1, 4));
    std::printf("baseline: the rows read on one thread while %d worker thread(s) stat the files, as the collector "
                "does\n",
                workers);
    std::printf("%-10s %6s  %-24s  %-24s  %-26s  %-26s  %s\n", "kind", "items", "collect wall / processor",
                "rows+stats wall / proc.", "wall ratio, goal", "processor ratio, goal", "(best wall rounds)");
    for (const Kind& k : kinds) {
        int items = 0;
        double collectCpu = 0;  // of the last collection alone
        auto collect = [&]() -> double {
            CiTunesBackup backup;
            if (!backup.parseFromPath(r.path))
                return -1;
            backup.setTmpPathForRecovery(dir.filePath(QStringLiteral("work")));
            if (!backup.loadManifest())
                return -1;
            VqBackup store;
            const double cpu = cpuSeconds();
            QElapsedTimer t;
            t.start();
            backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(k.type)}, true);
            const double s = t.nsecsElapsed() / 1e9;
            collectCpu = cpuSeconds() - cpu;
            VqData* d = store.getVqData(k.type);
            items = d ? d->allCount(0) : 0;
            return s;
        };
        // The bare read: the rows on this thread while the workers stat
        // the files, each every workers-th one.
        auto bare = [&]() -> double {
            QElapsedTimer t;
            t.start();
            std::atomic<qint64> statSink{0};
            std::vector<std::thread> pool;
            for (int w = 0; w < workers; ++w)
                pool.emplace_back([&, w] {
                    qint64 sum = 0;
                    for (size_t i = size_t(w); i < k.files.size(); i += size_t(workers)) {
                        struct stat st;
                        if (::lstat(k.files[i].constData(), &st) == 0 && S_ISREG(st.st_mode))
                            sum += st.st_size;
                    }
                    statSink += sum;
                });
            qint64 sink = 0;
            const bool ok = selectAll(QFile::decodeName(k.database), k.table, &sink);
            for (std::thread& th : pool)
                th.join();
            if (!ok)
                return -1;
            sink += statSink.load();
            const double s = t.nsecsElapsed() / 1e9;
            return sink == 42 ? s + 1e-12 : s;  // keeps the work from being optimised away
        };
        // Interleaved, so both see the same load of a shared machine; the
        // medians are compared, the best rounds shown beside.
        std::vector<double> scan;
        std::vector<double> base;
        std::vector<double> scanCpu;
        std::vector<double> baseCpu;
        auto timed = [&](bool collecting, std::vector<double>& wall, std::vector<double>& cpu) {
            const double before = cpuSeconds();
            wall.push_back(collecting ? collect() : bare());
            cpu.push_back(collecting ? collectCpu : cpuSeconds() - before);
        };
        // The order turns every round: what runs second finds the files the
        // first one looked at in the cache either way.
        for (int i = 0; i < kRounds; ++i) {
            if (i % 2 == 0)
                timed(true, scan, scanCpu);
            timed(false, base, baseCpu);
            if (i % 2 == 1)
                timed(true, scan, scanCpu);
        }
        if (*std::min_element(scan.begin(), scan.end()) < 0 || *std::min_element(base.begin(), base.end()) < 0)
            return 2;
        const double s = median(scan);
        const double b = median(base);
        const double sc = median(scanCpu);
        const double bc = median(baseCpu);
        std::printf("%-10s %6d  %7.3f s / %7.3f s    %7.3f s / %7.3f s    ", k.name, items, s, sc, b, bc);
        printVerdict(s / b);
        std::printf("      ");
        printVerdict(sc / bc);
        std::printf("      (%.3f / %.3f s)\n", *std::min_element(scan.begin(), scan.end()),
                    *std::min_element(base.begin(), base.end()));
    }
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    CiTunesBackupManager::releaseInstance();
    return 0;
}
