// Times the whole scan of a large backup, every kind at once, as the review
// runs it (CiTunesBackup::collectDatas with no kind named), beside a warm
// read of every file of the same backup folder, and the same scan of the
// same content encrypted beside the plain one.
//
// The backup is built once with the test fixtures: 100,000 messages in 2,000
// threads, 10,000 contacts, 50,000 calls and 5,000 notes (RecordFixture's
// bulk databases), a camera roll of 20,000 photos of 16 to 112 KiB, each
// with a camera's EXIF block (first directory, EXIF and GPS directories, a
// thumbnail directory with its JPEG), three quarters of them known to the
// library and a quarter dated from their EXIF data alone,
// one small database or file of every other kind (WhatsApp, calendar,
// reminders, Safari, voicemail, voice memos ...), and small app files up to
// 24,862 files in all; written plain and encrypted (the fixture's key bag
// uses small iteration counts, so the password check is a small part).
//
// Every step runs as a process of its own (this program with a mode
// argument) and is timed whole, from start to exit, so both sides pay for
// starting a process: the scan (opening the backup, the password where there
// is one, the file list, every kind) and the baseline, which reads every
// file under the backup folder in 1 MiB pieces. The folders have been read
// once before the first round, so every read is warm. Rounds alternate the
// order of the three steps; the medians are compared. The scan's working
// folder is removed after each scan and the file system synced, so no
// step's write-back falls on the next.
//
// Prints each step's rounds, the medians, the ratios and the goals (the plain
// scan at most 2 times the read of every file; the encrypted scan at most
// 1.2 times the plain one, leaving at most 2,000 files in its working
// folder), "MISSED" beside a figure above its goal, the records kept (each
// message counted, not its thread), the scans' peak resident memory
// beside the records they keep and the bytes of
// the backup, and the machine's load. For memory, a third backup holds half
// of everything (photos, records, app files): the peak of its scan against
// the whole one's, with the goal that the peak grows no faster than the
// records kept. Exit code 0 once it ran (2 when the
// backup cannot be built or a scan fails). Arguments: the number of rounds
// (5 by default) and, optionally, a folder that keeps the built backups for
// later runs.

#include "ProgramHeap.h"
#include "BackupFixture.h"
#include "BenchMemory.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"
#include "MediaFixture.h"
#include "RecordFixture.h"
#include "../tests/fixtures/TiffBytes.h"

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqRecords.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kPlainGoal = 2.0;      // scan / read of every file
constexpr double kEncryptedGoal = 1.2;  // encrypted scan / plain scan
constexpr int kWrittenGoal = 2000;      // files the encrypted scan leaves in its working folder
constexpr int kPhotos = 20000;
constexpr int kFilesInAll = 24862;
const char kPassword[] = "bench";

void syncDir(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// The records a kind keeps: each message of the message threads, each row
// of the other kinds.
int recordsOf(VqData* d, int type)
{
    if (type != DT_Message)
        return d->allCount(0);
    int n = 0;
    const int threads = d->allCount(0);
    for (int i = 0; i < threads; ++i)
        if (auto* thread = dynamic_cast<VqSMSItem*>(d->at(i, false)))
            n += thread->detailContent() ? thread->detailContent()->chats().size() : 0;
    return n;
}

// Files under a folder (the decrypted copies a scan leaves in its working
// folder; the database copies' own folder is gone by then).
int filesUnder(const QString& folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// ---- child modes -------------------------------------------------------------

// --scan <backup> <working folder> [password]: the whole scan; prints
// "records <n> peak_kib <n> free_ms <n>", the last the time the process
// took to free the records and the reader at the end (part of its wall time;
// the program frees them only when the review closes).
int scanMode(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetLogLevel(3);
    int records = 0;
    int written = 0;
    QElapsedTimer freeing;
    {
        auto backup = std::make_unique<CiTunesBackup>();
        if (!backup->parseFromPath(QString::fromLocal8Bit(argv[2])))
            return 2;
        if (argc > 4 && backup->checkPassword(QString::fromLocal8Bit(argv[4])) != CiTunesBackup::PasswordResult::Ok)
            return 2;
        backup->setTmpPathForRecovery(QString::fromLocal8Bit(argv[3]));
        if (!backup->loadManifest())
            return 2;
        auto store = std::make_unique<VqBackup>();
        if (!backup->collectDatas(store.get(), nullptr, {}, true))
            return 2;
        for (int type = 0; type < 256; ++type)
            if (VqData* d = store->getVqData(type))
                records += recordsOf(d, type);
        written = filesUnder(QString::fromLocal8Bit(argv[3]));
        freeing.start();
        store.reset();
        backup.reset();
    }
    const qint64 freeMs = freeing.elapsed();
    std::printf("records %d peak_kib %ld free_ms %lld written %d\n", records, statusKiB("VmHWM"),
                static_cast<long long>(freeMs), written);
    CiTunesBackupManager::releaseInstance();
    return 0;
}

// --read <folder>: reads every file under the folder; prints "bytes <n> files <n>".
int readMode(const char* folder)
{
    static char buf[1 << 20];
    long long bytes = 0;
    long files = 0;
    QDirIterator it(QFile::decodeName(folder), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            bytes += n;
        ::close(fd);
        ++files;
    }
    std::printf("bytes %lld files %ld\n", bytes, files);
    return 0;
}

// ---- the backup ----------------------------------------------------------------

// A TIFF structure written in one byte order.

// A directory: (tag, type, count, value or offset) per entry; values that
// do not fit in four bytes go to the data area at `area`.
struct Dir {
    struct E { quint16 tag, type; quint32 count; QByteArray data; quint32 value; };
    QVector<E> entries;
};

// "Exif\0\0" and a camera's TIFF structure: the first directory (camera,
// orientation, resolution, software, date, the EXIF and GPS pointers), an
// EXIF directory of 24 entries, a GPS directory of 9 and a thumbnail
// directory whose JPEG follows.
QByteArray cameraExif(int i, const QString& date)
{
    const bool big = i % 5 == 0;  // a fifth in big-endian order, as some cameras write
    auto text = [](const QString& t) { QByteArray b = t.toLatin1(); b += '\0'; return b; };
    auto rational = [&](quint32 n, quint32 d) { TiffBytes t{big, {}}; t.u32(n); t.u32(d); return t.b; };
    auto shortValue = [&](quint16 v) { TiffBytes t{big, {}}; t.u16(v); t.u16(0); return t.b; };
    const QByteArray stamp = text(date);
    QVector<Dir> dirs(4);
    dirs[0].entries = {{0x010F, 2, 6, text(QStringLiteral("Apple")), 0},
                       {0x0110, 2, 10, text(QStringLiteral("iPhone 13")), 0},
                       {0x0112, 3, 1, shortValue(quint16(1 + (i % 4) * 2)), 0},
                       {0x011A, 5, 1, rational(72, 1), 0},
                       {0x011B, 5, 1, rational(72, 1), 0},
                       {0x0128, 3, 1, shortValue(2), 0},
                       {0x0131, 2, 5, text(QStringLiteral("16.5")), 0},
                       {0x0132, 2, 20, stamp, 0},
                       {0x8769, 4, 1, {}, 1},
                       {0x8825, 4, 1, {}, 2}};
    for (quint16 tag : {0x829A, 0x829D, 0x8822, 0x8827, 0x9000, 0x9003, 0x9004, 0x9010, 0x9011, 0x9101, 0x9201,
                        0x9202, 0x9203, 0x9204, 0x9207, 0x9209, 0x920A, 0x9214, 0x927C, 0xA001, 0xA002, 0xA003,
                        0xA402, 0xA405}) {
        if (tag == 0x9003 || tag == 0x9004)
            dirs[1].entries.append({tag, 2, 20, stamp, 0});
        else if (tag == 0x9010 || tag == 0x9011)
            dirs[1].entries.append({tag, 2, 7, text(QStringLiteral("+01:00")), 0});
        else if (tag == 0x927C)
            dirs[1].entries.append({tag, 7, 600, QByteArray(600, 'M'), 0});  // maker note
        else if (tag == 0x9000 || tag == 0x9101)
            dirs[1].entries.append({tag, 7, 4, QByteArray("0232"), 0});
        else if ((tag >= 0x829A && tag <= 0x829D) || (tag >= 0x9201 && tag <= 0x9204) || tag == 0x920A)
            dirs[1].entries.append({tag, 5, 1, rational(quint32(1 + i % 7), 100), 0});
        else
            dirs[1].entries.append({tag, 3, 1, shortValue(quint16(i % 100)), 0});
    }
    dirs[2].entries = {{0x0001, 2, 2, text(QStringLiteral("N")), 0},
                       {0x0002, 5, 3, rational(48, 1) + rational(51, 1) + rational(2400, 100), 0},
                       {0x0003, 2, 2, text(QStringLiteral("E")), 0},
                       {0x0004, 5, 3, rational(2, 1) + rational(21, 1) + rational(100 * (i % 60), 100), 0},
                       {0x0005, 1, 1, QByteArray(1, '\0'), 0},
                       {0x0006, 5, 1, rational(35, 1), 0},
                       {0x000C, 2, 2, text(QStringLiteral("K")), 0},
                       {0x0010, 2, 2, text(QStringLiteral("T")), 0},
                       {0x001F, 5, 1, rational(5, 1), 0}};
    const QByteArray thumb = QByteArray("\xFF\xD8", 2) + QByteArray(6000, char(i)) + QByteArray("\xFF\xD9", 2);
    dirs[3].entries = {{0x0103, 3, 1, shortValue(6), 0}, {0x0201, 4, 1, {}, 0}, {0x0202, 4, 1, {}, 0}};

    QVector<quint32> at;
    quint32 pos = 8;
    for (const Dir& d : dirs) {
        at << pos;
        pos += 2 + 12 * quint32(d.entries.size()) + 4;
    }
    TiffBytes t{big, {}};
    t.b += big ? "MM" : "II";
    t.u16(42);
    t.u32(8);
    QByteArray area;
    const quint32 thumbAt = pos;  // the thumbnail's JPEG first in the area
    area += thumb;
    for (int k = 0; k < dirs.size(); ++k) {
        t.u16(quint16(dirs[k].entries.size()));
        for (const Dir::E& e : dirs[k].entries) {
            t.u16(e.tag);
            t.u16(e.type);
            t.u32(e.count);
            if (e.tag == 0x8769 || e.tag == 0x8825)
                t.u32(at[int(e.value)]);
            else if (e.tag == 0x0201)
                t.u32(thumbAt);
            else if (e.tag == 0x0202)
                t.u32(quint32(thumb.size()));
            else if (e.data.size() <= 4)
                t.b += e.data + QByteArray(4 - e.data.size(), '\0');
            else {
                t.u32(pos + quint32(area.size()));
                area += e.data;
            }
        }
        t.u32(k == 0 ? at[3] : 0);
    }
    return QByteArray("Exif\0\0", 6) + t.b + area;
}

// A photo as a camera writes it: the EXIF segment first, then the image's
// own segments and data, 16 to 112 KiB in all.
QByteArray cameraPhoto(int i, const QString& date)
{
    const QByteArray exif = cameraExif(i, date);
    QByteArray out("\xFF\xD8\xFF\xE1", 4);
    out += char((exif.size() + 2) >> 8);
    out += char((exif.size() + 2) & 0xFF);
    out += exif;
    const int size = 16 * 1024 + (i * 7919) % (96 * 1024);
    out += QByteArray("\xFF\xDB\x00\x43", 4) + QByteArray(0x41, char(i % 251));
    out += QByteArray("\xFF\xDA\x00\x0C", 4) + QByteArray(10, '\0');
    QByteArray scan(qMax(0, size - out.size() - 2), Qt::Uninitialized);
    quint32 x = quint32(i) * 2654435761u + 1;
    for (int k = 0; k < scan.size(); ++k) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        scan[k] = char(x == 0xFF ? 0 : x);
    }
    out += scan;
    out += QByteArray("\xFF\xD9", 2);
    return out;
}

// The whole backup (share 1), or the same made with a share of every
// count (photos, messages, contacts, calls, notes, app files).
QList<BackupFixture::File> largeBackupFiles(double share = 1.0)
{
    QList<BackupFixture::File> out;
    QSet<QString> taken;
    auto add = [&](const BackupFixture::File& f) {
        const QString key = f.domain + QLatin1Char('-') + f.relativePath;
        if (taken.contains(key))
            return;
        taken.insert(key);
        out << f;
    };
    // The camera roll: every fourth picture unknown to the library (dated from EXIF).
    // Photos of a camera's size would take some 50 GB for the three backups
    // here; these keep a camera's EXIF layout at a size the disk and the
    // page cache of a shared machine hold (about 1.3 GB a backup).
    QList<MediaFixture::Asset> assets;
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    const int photos = int(kPhotos * share);
    for (int i = 0; i < photos; ++i) {
        MediaFixture::Asset a;
        a.directory = QStringLiteral("DCIM/%1APPLE").arg(100 + i / 1000);
        a.fileName = QStringLiteral("IMG_%1.JPG").arg(i % 10000, 4, 10, QLatin1Char('0'));
        a.created = base.addSecs(qint64(i) * 600);
        a.trashedState = i % 50 == 0 ? 1 : 0;
        if (i % 4 != 3)
            assets << a;
        const QString taken = base.addSecs(qint64(i) * 600 - 86400).toString(QStringLiteral("yyyy:MM:dd hh:mm:ss"));
        add(BackupFixture::File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/") + a.directory + '/' + a.fileName,
                                cameraPhoto(i, taken)));
    }
    const SqliteFixture::Files lib = MediaFixture::photosDb(assets);
    if (!lib.ok)
        return {};
    add(BackupFixture::File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/PhotoData/Photos.sqlite"), lib.db));
    // The bulk record databases, then one of every other kind.
    RecordFixture::BulkSizes sizes;
    sizes.messages = int(sizes.messages * share);
    sizes.threads = int(sizes.threads * share);
    sizes.contacts = int(sizes.contacts * share);
    sizes.calls = int(sizes.calls * share);
    sizes.notes = int(sizes.notes * share);
    for (const BackupFixture::File& f : RecordFixture::bulkFiles(sizes))
        add(f);
    for (const BackupFixture::File& f : RecordFixture::files(RecordFixture::Generation::New))
        add(f);
    // The rest of the phone: small app files.
    for (int i = 0; out.size() < int(kFilesInAll * share); ++i)
        add(BackupFixture::File(QStringLiteral("AppDomain-com.example.app%1").arg(i % 50),
                                QStringLiteral("Library/Caches/item%1.plist").arg(i),
                                QByteArray(512 + (i * 37) % 7680, char('a' + i % 26))));
    return out;
}

qint64 folderBytes(const QString& dir, int* files)
{
    qint64 b = 0;
    *files = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        b += it.fileInfo().size();
        ++*files;
    }
    return b;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    if (argc >= 4 && std::strcmp(argv[1], "--scan") == 0)
        return scanMode(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0)
        return readMode(argv[2]);

    QCoreApplication app(argc, argv);
    SetLogLevel(3);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_scan-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_scan: no temporary folder\n");
        return 2;
    }
    const QString root = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("backups"));
    const QString self = QCoreApplication::applicationFilePath();

    // The three backups (plain, encrypted, and plain with half of
    // everything for the memory figures), built once (or found from an
    // earlier run).
    QElapsedTimer build;
    build.start();
    QString paths[3];
    for (int which = 0; which < 3; ++which) {
        static const char* const kNames[3] = {"bench-scan2-plain", "bench-scan2-encrypted", "bench-scan2-half"};
        BackupFixture::Options o;
        o.udid = QString::fromLatin1(kNames[which]);
        o.encrypted = which == 1;
        o.password = QString::fromLatin1(kPassword);
        paths[which] = root + QLatin1Char('/') + o.udid;
        if (QFileInfo::exists(paths[which] + QStringLiteral("/Manifest.db")))
            continue;
        o.files = largeBackupFiles(which == 2 ? 0.5 : 1.0);
        if (o.files.isEmpty() || !BackupFixture::write(root, o).ok) {
            std::fprintf(stderr, "bench_scan: the %s backup cannot be written\n", kNames[which]);
            return 2;
        }
    }
    syncDir(root);
    int files[2] = {0, 0};
    const qint64 bytes[2] = {folderBytes(paths[0], &files[0]), folderBytes(paths[1], &files[1])};
    std::printf("backups ready in %.1f s: plain %d files, %.1f MiB; encrypted %d files, %.1f MiB\n"
                "  (100,000 messages, 10,000 contacts, 50,000 calls, 5,000 notes, %d photos, one of every other "
                "kind, small app files)\n",
                build.elapsed() / 1000.0, files[0], bytes[0] / 1048576.0, files[1], bytes[1] / 1048576.0, kPhotos);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the start: %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);

    // One step as a process; its whole wall time, its last output line.
    auto step = [&](const QStringList& args, QByteArray* out) -> double {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        p.start(self, args);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return -1;
        const double s = t.nsecsElapsed() / 1e9;
        *out = p.readAllStandardOutput().trimmed();
        return s;
    };
    const QString work = dir.filePath(QStringLiteral("work"));
    std::vector<double> freeTimes[2];
    int written[2] = {0, 0};  // files left in the working folder, most of any round
    auto scan = [&](int which, long* peakKiB, int* records) -> double {
        const bool encrypted = which == 1;
        QStringList args = {QStringLiteral("--scan"), paths[which], work};
        if (encrypted)
            args << QString::fromLatin1(kPassword);
        syncDir(dir.path());
        QByteArray out;
        const double s = step(args, &out);
        QDir(work).removeRecursively();
        syncDir(dir.path());
        const QList<QByteArray> w = out.split(' ');
        if (s < 0 || w.size() != 8 || w[0] != "records")
            return -1;
        if (which < 2)
            written[which] = std::max(written[which], w[7].toInt());
        if (which < 2)
            freeTimes[which].push_back(w[5].toDouble() / 1000.0);
        *records = w[1].toInt();
        *peakKiB = std::max(*peakKiB, w[3].toLong());
        return s;
    };
    auto readAll = [&]() -> double {
        QByteArray out;
        const double s = step({QStringLiteral("--read"), paths[0]}, &out);
        return out.startsWith("bytes ") ? s : -1;
    };
    // Every file of both folders read once: every read is warm from here on.
    readAll();
    QByteArray ignored;
    step({QStringLiteral("--read"), paths[1]}, &ignored);

    std::vector<double> reads;
    std::vector<double> plains;
    std::vector<double> encrypteds;
    long peak[2] = {0, 0};
    int records[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        double r = 0;
        double p = 0;
        double e = 0;
        // Three orders in turn, so no step always follows the same one.
        for (int k = 0; k < 3; ++k) {
            switch ((round + k) % 3) {
            case 0: r = readAll(); break;
            case 1: p = scan(0, &peak[0], &records[0]); break;
            default: e = scan(1, &peak[1], &records[1]); break;
            }
        }
        if (r < 0 || p < 0 || e < 0) {
            std::fprintf(stderr, "bench_scan: round %d failed (read %.3f, plain scan %.3f, encrypted scan %.3f)\n",
                         round + 1, r, p, e);
            return 2;
        }
        std::printf("round %d: read every file %.3f s, plain scan %.3f s, encrypted scan %.3f s\n", round + 1, r, p, e);
        std::fflush(stdout);
        reads.push_back(r);
        plains.push_back(p);
        encrypteds.push_back(e);
    }
    const double r = median(reads);
    const double p = median(plains);
    const double e = median(encrypteds);
    std::printf("\nMedians of %d rounds, whole processes:\n", rounds);
    std::printf("  baseline: warm read of every file of the plain backup  %7.3f s\n", r);
    std::printf("  plain scan, every kind (%d records)              %7.3f s\n", records[0], p);
    std::printf("  encrypted scan, every kind (%d records)          %7.3f s\n", records[1], e);
    auto verdict = [](double ratio, double goal) { return ratio <= goal ? "met" : "MISSED"; };
    std::printf("  plain scan / read of every file:   %5.2f   goal at most %.1f: %s\n", p / r, kPlainGoal,
                verdict(p / r, kPlainGoal));
    std::printf("  encrypted scan / plain scan:       %5.2f   goal at most %.1f: %s\n", e / p, kEncryptedGoal,
                verdict(e / p, kEncryptedGoal));
    std::printf("  files the encrypted scan left in its working folder: %d   goal at most %d: %s\n"
                "  (the plain scan: %d; decrypted copies, counted once the scan ended)\n",
                written[1], kWrittenGoal, written[1] <= kWrittenGoal ? "met" : "MISSED", written[0]);
    std::printf("  of which freeing the records and the reader at the end: plain %.3f s, encrypted %.3f s\n"
                "  (counted above; the program frees them only when the review closes)\n",
                median(freeTimes[0]), median(freeTimes[1]));
    if (records[0] != records[1])
        std::printf("  note: the two scans kept different numbers of records (%d and %d)\n", records[0], records[1]);
    std::printf("Peak resident memory of the scan process: plain %.1f MiB, encrypted %.1f MiB, for %d records kept\n"
                "  from a backup of %.1f MiB (%.0f bytes a record)\n",
                peak[0] / 1024.0, peak[1] / 1024.0, records[0], bytes[0] / 1048576.0,
                records[0] ? peak[0] * 1024.0 / records[0] : 0.0);

    // Memory flat: the same scan of the backup with half of everything.
    // A peak that follows the records kept grows at most as they grow from
    // half to whole (less, since the process's own start-up memory does not
    // grow at all); one that grew with the files read would grow faster.
    int halfFiles = 0;
    const qint64 halfBytes = folderBytes(paths[2], &halfFiles);
    long halfPeak = 0;
    int halfRecords = 0;
    for (int i = 0; i < 2; ++i) {
        if (scan(2, &halfPeak, &halfRecords) < 0 || scan(0, &peak[0], &records[0]) < 0) {
            std::fprintf(stderr, "bench_scan: the scans for the memory figures failed\n");
            return 2;
        }
    }
    std::printf("\nPeak resident memory against the records kept (plain scans, largest of 2 runs each):\n");
    std::printf("  half backup: %6d records, %5d files, %6.1f MiB read -> peak %6.1f MiB\n", halfRecords, halfFiles,
                halfBytes / 1048576.0, halfPeak / 1024.0);
    std::printf("  whole backup:%6d records, %5d files, %6.1f MiB read -> peak %6.1f MiB\n", records[0], files[0],
                bytes[0] / 1048576.0, peak[0] / 1024.0);
    const double recordGrowth = halfRecords > 0 ? double(records[0]) / halfRecords : 0;
    const double byteGrowth = halfBytes > 0 ? double(bytes[0]) / halfBytes : 0;
    const double peakGrowth = halfPeak > 0 ? double(peak[0]) / halfPeak : 0;
    std::printf("  growth from half to whole: records x%.2f, bytes read x%.2f, peak x%.2f (%.0f bytes a further record)\n",
                recordGrowth, byteGrowth, peakGrowth,
                records[0] > halfRecords ? (peak[0] - halfPeak) * 1024.0 / (records[0] - halfRecords) : 0.0);
    std::printf("  peak growth / record growth:      %5.2f   goal at most 1.0: %s\n",
                recordGrowth > 0 ? peakGrowth / recordGrowth : 0.0, verdict(peakGrowth, recordGrowth));
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
