// Times packing a device backup into a local backup file and unpacking it
// again (BRBackupManage, without and with a password) beside zip and unzip
// doing the same work on the same tree, in the same run and on the same disk.
//
// The baseline makes the same storage choice as ours. The packer stores
// photos and videos as they are (known extensions, or JPEG, PNG, GIF,
// ISO-media and archive headers, since most files of a device backup have no
// extension) and deflates the rest at level 6, with a password as without
// one: with a password it raw-deflates the same files itself and seals what
// comes out in AES-256-GCM chunks inside stored entries. The baseline is
// `zip -0` of exactly those stored files and `zip` (level 6) of the rest,
// into two archives so that neither zip run copies the other's archive
// again; both of our runs are set beside it, so the password's ratio is what
// the password (key derivation, per-entry keys, AES-256-GCM) adds to the same
// storage and the same deflating. Unpacking is set beside `unzip` of the
// baseline's two archives.
//
// The tree resembles a real device backup of about 1 GiB (or the MiB given as
// the first argument; the second is the number of rounds, 3 by default):
// mostly photos and videos of incompressible bytes behind real JPEG, HEIC,
// MP4 and QuickTime headers, most of them in two-hex-digit folders under
// 40-hex-digit names without an extension, a quarter with their camera names;
// plus SQLite-like databases and property lists that deflate well, and
// thousands of small files.
//
// Cache state: every step starts warm and clean. Its input (the tree, or the
// archive it opens) has just been read once, so it sits in the page cache,
// and the file system has just been synced, so no earlier step's write-back
// competes. A step is timed until it returns and until its output is on the
// disk (syncfs). Rounds alternate whether zip/unzip or ours go first; the
// medians of each are compared.
//
// Every step runs in its own process started through this program's own
// small launcher (a mode argument), which waits for it with wait4 and reports
// its peak resident memory (ru_maxrss, its waited-for children included), so
// ours and zip/unzip are measured alike and the bench itself is not counted.
//
// Prints the figures, the baselines, the ratios and the goals (packing and
// unpacking without a password at least as fast as zip and unzip making the
// same storage choice; with a password at most 1.3 times the same zip and
// unzip; peak memory under 150 MB), marks each missed goal "MISSED", and exits
// 0 whatever happens; a step that fails or unpacks the wrong files is printed
// and counts as missed. The password's key derivation (200,000 rounds) costs a fixed
// fraction of a second, so the password ratio is meant for the full size: a
// small quick run mostly measures that derivation.

#include "ProgramHeap.h"
#include "BRBackupManage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Not a secret: the password the bench's own files are packed with.
const char kBenchPassword[] = "bench pass phrase";

// ---- launcher: runs one program, reports its peak memory ----------------

// Runs argv[0] with its arguments and prints "peak_kb <n> status <s> cpu <s>"
// once it has ended. The launcher touches almost no memory itself before the fork,
// so what wait4 reports is the program's own peak.
int launch(char** argv)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    std::memset(&ru, 0, sizeof ru);
    if (wait4(pid, &status, 0, &ru) != pid)
        return 1;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::printf("peak_kb %ld status %d cpu %.3f\n", ru.ru_maxrss, code, cpu);
    return 0;
}

// ---- child: one step of ours ---------------------------------------------

int runOurs(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString from = QString::fromLocal8Bit(argv[2]);
    const QString to = QString::fromLocal8Bit(argv[3]);
    const bool withPassword = std::strcmp(argv[4], "1") == 0;
    const QString password = withPassword ? QString::fromLatin1(kBenchPassword) : QString();
    BRBackupManage mgr;
    bool ok = false;
    if (mode == QLatin1String("--pack")) {
        ok = mgr.saveBackup(from, to, {1, 2}, withPassword, password);
    } else {
        ok = mgr.loadBackupFromZipFile(from) && mgr.unZipBackup(mgr.getBackupInfo(0), to, password);
    }
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", argv[1], qPrintable(mgr.lastError()));
    return ok ? 0 : 1;
}

// ---- the tree --------------------------------------------------------------

struct Rng {
    uint64_t s;
    uint64_t next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    qint64 between(qint64 lo, qint64 hi) { return lo + qint64(next() % uint64_t(hi - lo + 1)); }
    void fill(char* p, size_t n)
    {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const uint64_t v = next();
            std::memcpy(p + i, &v, 8);
        }
        for (; i < n; ++i)
            p[i] = char(next());
    }
};

const char* const kWords[] = {"message", "photo", "contact", "Ann", "Ben", "home", "work", "meeting", "tomorrow",
                              "yes", "no", "thanks", "call", "later", "iPhone", "com.apple.", "Library",
                              "Preferences", "2023-05-", "true", "false", "integer", "string", "date"};
const int kWordCount = int(sizeof kWords / sizeof kWords[0]);

// Text that deflates about as well as a message database or a preference list.
void fillText(char* p, size_t n, Rng& rng, bool xml)
{
    size_t i = 0;
    while (i < n) {
        char piece[96];
        int len;
        const uint64_t r = rng.next();
        if (xml)
            len = std::snprintf(piece, sizeof piece, "\t<key>%s%u</key>\n\t<%s>%s %llu</%s>\n", kWords[r % kWordCount],
                                unsigned((r >> 8) % 500), "string", kWords[(r >> 20) % kWordCount],
                                static_cast<unsigned long long>((r >> 28) % 100000), "string");
        else
            len = std::snprintf(piece, sizeof piece, "%s %s %s %llu|", kWords[r % kWordCount],
                                kWords[(r >> 8) % kWordCount], kWords[(r >> 16) % kWordCount],
                                static_cast<unsigned long long>((r >> 24) % 1000000000));
        const size_t take = std::min(size_t(len), n - i);
        std::memcpy(p + i, piece, take);
        i += take;
    }
}

enum class Kind { Jpeg, Heic, Mp4, Mov, Sqlite, Plist, Thumb };

QByteArray headerOf(Kind k)
{
    switch (k) {
    case Kind::Jpeg:
        return QByteArray("\xFF\xD8\xFF\xE1\x00\x22" "Exif\0\0MM\0*", 16);
    case Kind::Thumb:
        return QByteArray("\xFF\xD8\xFF\xE0\x00\x10" "JFIF\0\x01\x01", 13);
    case Kind::Heic:
        return QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    case Kind::Mp4:
        return QByteArray("\0\0\0\x20" "ftypisom\0\0\x02\0isomiso2avc1mp41", 32);
    case Kind::Mov:
        return QByteArray("\0\0\0\x14" "ftypqt  \0\0\0\0qt  ", 20);
    case Kind::Sqlite:
        return QByteArray("SQLite format 3\0\x10\0\x01\x01\0\x40\x20\x20", 24);
    case Kind::Plist:
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n");
    }
    return QByteArray();
}

const char* extensionOf(Kind k)
{
    switch (k) {
    case Kind::Jpeg:
    case Kind::Thumb:
        return "JPG";
    case Kind::Heic:
        return "HEIC";
    case Kind::Mp4:
        return "MP4";
    case Kind::Mov:
        return "MOV";
    case Kind::Sqlite:
        return "sqlite";
    case Kind::Plist:
        return "plist";
    }
    return "";
}

// The kinds the packer stores without deflating: every one of them starts
// with a JPEG or ISO-media header, whatever its name.
bool isMedia(Kind k)
{
    return k == Kind::Jpeg || k == Kind::Thumb || k == Kind::Heic || k == Kind::Mp4 || k == Kind::Mov;
}

struct Maker {
    QString root;
    Rng rng{20240515};
    QByteArray buf = QByteArray(4 * 1024 * 1024, '\0');
    int seq = 0;
    int files = 0;
    qint64 bytes = 0;
    QMap<Kind, int> countOf;
    QMap<Kind, qint64> bytesOf;
    // Relative paths the packer stores as they are (media) and deflates.
    QStringList stored;
    QStringList deflated;

    // Hashed name in a two-hex-digit folder, as device backups store files.
    QString hashedPath()
    {
        const QByteArray h =
            QCryptographicHash::hash("HomeDomain-" + QByteArray::number(seq++), QCryptographicHash::Sha1).toHex();
        return QString::fromLatin1(h.left(2)) + QLatin1Char('/') + QString::fromLatin1(h);
    }

    bool write(const QString& rel, Kind k, qint64 size)
    {
        const QString path = root + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        const QByteArray head = headerOf(k);
        qint64 left = size;
        bool first = true;
        while (left > 0) {
            const qint64 n = std::min<qint64>(left, buf.size());
            if (k == Kind::Sqlite || k == Kind::Plist)
                fillText(buf.data(), size_t(n), rng, k == Kind::Plist);
            else
                rng.fill(buf.data(), size_t(n));
            if (first) {
                std::memcpy(buf.data(), head.constData(), size_t(std::min<qint64>(n, head.size())));
                first = false;
            }
            if (f.write(buf.constData(), n) != n)
                return false;
            left -= n;
        }
        ++files;
        bytes += size;
        (isMedia(k) ? stored : deflated) << rel;
        ++countOf[k];
        bytesOf[k] += size;
        return true;
    }
};

const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Jpeg:
        return "JPEG photos";
    case Kind::Heic:
        return "HEIC photos";
    case Kind::Mp4:
        return "MP4 videos";
    case Kind::Mov:
        return "QuickTime videos";
    case Kind::Sqlite:
        return "SQLite-like databases";
    case Kind::Plist:
        return "property lists";
    case Kind::Thumb:
        return "small thumbnails";
    }
    return "";
}

// About `total` bytes: 45 % videos, 40 % photos, 7 % databases and property
// lists (Manifest.db among them), the rest small files (thumbnails, property
// lists, database pieces). Sizes shrink with a small total so every kind stays.
bool makeTree(Maker& m, qint64 total)
{
    const double scale = std::min(1.0, double(total) / (1024.0 * 1024 * 1024));
    const qint64 MiB = 1024 * 1024;
    auto scaled = [&](qint64 lo, qint64 hi) { return std::max<qint64>(4096, qint64(m.rng.between(lo, hi) * scale)); };
    int camera = 1;
    // A quarter of the media keeps its camera name, the rest is hashed.
    auto mediaPath = [&](Kind k, int i) {
        if (i % 4 == 0)
            return QStringLiteral("Media/DCIM/100APPLE/IMG_%1.%2")
                .arg(camera++, 4, 10, QLatin1Char('0'))
                .arg(QLatin1String(extensionOf(k)));
        return m.hashedPath();
    };
    if (!m.write(QStringLiteral("Info.plist"), Kind::Plist, 4096)
        || !m.write(QStringLiteral("Status.plist"), Kind::Plist, 512)
        || !m.write(QStringLiteral("Manifest.plist"), Kind::Plist, 64 * 1024)
        || !m.write(QStringLiteral("Manifest.db"), Kind::Sqlite, qint64(total * 0.03)))
        return false;
    const qint64 start = m.bytes;
    for (int i = 0; m.bytes - start < qint64(total * 0.45); ++i) {
        const Kind k = i % 2 ? Kind::Mov : Kind::Mp4;
        if (!m.write(mediaPath(k, i), k, scaled(50 * MiB, 200 * MiB)))
            return false;
    }
    const qint64 photos = m.bytes;
    for (int i = 0; m.bytes - photos < qint64(total * 0.40); ++i) {
        const Kind k = i % 3 == 2 ? Kind::Heic : Kind::Jpeg;
        if (!m.write(mediaPath(k, i), k, scaled(2 * MiB, 5 * MiB)))
            return false;
    }
    const qint64 dbs = m.bytes;
    while (m.bytes - dbs < qint64(total * 0.04)) {
        const bool db = m.rng.next() % 2;
        if (!m.write(m.hashedPath(), db ? Kind::Sqlite : Kind::Plist, scaled(256 * 1024, 8 * MiB)))
            return false;
    }
    while (m.bytes < total) {
        const uint64_t r = m.rng.next() % 3;
        const Kind k = r == 0 ? Kind::Thumb : r == 1 ? Kind::Plist : Kind::Sqlite;
        if (!m.write(m.hashedPath(), k, m.rng.between(512, 16 * 1024)))
            return false;
    }
    return true;
}

// ---- measuring -------------------------------------------------------------

void syncDir(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// Reads every file under path (or the file itself) once, so it is in the page cache.
void warm(const QString& path)
{
    static char buf[1 << 20];
    auto readAll = [](const QString& file) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        ::close(fd);
    };
    if (QFileInfo(path).isFile()) {
        readAll(path);
        return;
    }
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        readAll(it.next());
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Step {
    std::vector<double> returnedRounds;   // seconds until the step returned
    std::vector<double> syncedRounds;     // seconds until its output was on the disk
    std::vector<double> cpuRounds;        // processor seconds (user and system) of the step
    double returned = 0;                  // medians of the rounds
    double synced = 0;
    double cpu = 0;
    long peakKb = 0;                      // highest peak resident memory over the rounds
    qint64 outBytes = 0;
    void settle()
    {
        returned = medianOf(returnedRounds);
        synced = medianOf(syncedRounds);
        cpu = medianOf(cpuRounds);
    }
};

qint64 treeBytes(const QString& dir, int* files)
{
    qint64 b = 0;
    int n = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        b += it.fileInfo().size();
        ++n;
    }
    if (files)
        *files = n;
    return b;
}

QString firstData(const QString& dir)
{
    const QStringList l = QDir(dir).entryList(QStringList() << QStringLiteral("*.data"), QDir::Files);
    return l.isEmpty() ? QString() : QDir(dir).filePath(l.first());
}

} // namespace


// Says that this run measured nothing (the reason is printed above it); a
// benchmark still ends with 0, and its goal counts as missed.
static int nothingMeasured()
{
    std::printf("nothing measured (see above); every goal: MISSED\n");
    std::fflush(stdout);
    return 0;
}
int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    // Modes of the same program, chosen before anything else is set up.
    if (argc > 2 && std::strcmp(argv[1], "--launch") == 0)
        return launch(argv + 2);
    if (argc == 5 && (std::strcmp(argv[1], "--pack") == 0 || std::strcmp(argv[1], "--unpack") == 0))
        return runOurs(argc, argv);

    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::max(16, atoi(argv[1])) : 1024;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QString self = QCoreApplication::applicationFilePath();
    for (const char* tool : {"zip", "unzip"}) {
        const QString probe = QStringLiteral("command -v %1 >/dev/null").arg(QLatin1String(tool));
        if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), probe}) != 0) {
            std::fprintf(stderr, "bench_backuppack: `%s` is needed as the baseline (apt-get install zip unzip)\n",
                         tool);
            return nothingMeasured();
        }
    }

    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_backuppack-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return nothingMeasured();
    }
    const QString src = dir.filePath(QStringLiteral("device"));
    Maker maker;
    maker.root = src;
    QElapsedTimer t;
    t.start();
    if (!makeTree(maker, mib * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write the tree\n");
        return nothingMeasured();
    }
    maker.buf = QByteArray();
    // The baselines' file lists: what the packer stores, what it deflates.
    const QString storedList = dir.filePath(QStringLiteral("stored.lst"));
    const QString deflatedList = dir.filePath(QStringLiteral("deflated.lst"));
    for (const auto& l : {std::make_pair(storedList, &maker.stored), std::make_pair(deflatedList, &maker.deflated)}) {
        QFile f(l.first);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(QFile::encodeName(l.second->join(QLatin1Char('\n')) + QLatin1Char('\n'))) < 0) {
            std::fprintf(stderr, "cannot write the file lists\n");
            return nothingMeasured();
        }
    }
    syncDir(src);
    const qint64 total = maker.bytes;
    std::printf("Device backup tree: %d files, %.1f MiB, written in %.1f s\n", maker.files, total / 1048576.0,
                t.elapsed() / 1000.0);
    for (auto it = maker.countOf.cbegin(); it != maker.countOf.cend(); ++it)
        std::printf("  %5d %-22s %8.1f MiB\n", it.value(), kindName(it.key()), maker.bytesOf[it.key()] / 1048576.0);
    std::printf("  (a quarter of the photos and videos keep a camera name with extension; the rest, like every\n"
                "   other file, sits under a 40-hex-digit name without extension in a two-hex-digit folder)\n");
    std::printf("Stored as they are by the packer, with a password or without (and by the baseline's zip -0):\n"
                "%d files; deflated at level 6 (by both): %d files. With a password ours also seals what it\n"
                "stores and deflates (AES-256-GCM); the baseline for both is the same zip runs, without one.\n",
                int(maker.stored.size()), int(maker.deflated.size()));
    std::printf("Cache state of every step: warm and clean (input read just before, file system synced)\n");
    double loadAvg[3] = {0, 0, 0};
    if (getloadavg(loadAvg, 3) == 3)
        std::printf("Load average at the start: %.2f %.2f %.2f on %d cores\n", loadAvg[0], loadAvg[1], loadAvg[2],
                    int(sysconf(_SC_NPROCESSORS_ONLN)));
    std::fflush(stdout);

    bool broken = false;
    // Runs one step through the launcher, in `cwd`, writing into `out`.
    auto run = [&](const char* what, const QStringList& args, const QString& cwd, const QString& input,
                   const QString& out, Step* step) {
        warm(input);
        syncDir(dir.path());
        QProcess p;
        p.setWorkingDirectory(cwd);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer e;
        e.start();
        p.start(self, QStringList() << QStringLiteral("--launch") << args);
        p.waitForFinished(-1);
        const double returned = e.nsecsElapsed() / 1e9;
        syncDir(out);
        const double synced = e.nsecsElapsed() / 1e9;
        const QList<QByteArray> words = p.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        const bool parsed = words.size() == 6 && words[0] == "peak_kb";
        const long peak = parsed ? words[1].toLong() : -1;
        const int status = parsed ? words[3].toInt() : -1;
        const double cpu = parsed ? words[5].toDouble() : 0;
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || peak < 0 || status != 0) {
            std::fprintf(stderr, "%s failed (status %d)\n", what, status);
            broken = true;
        }
        const qint64 outBytes = QFileInfo(out).isFile() ? QFileInfo(out).size() : treeBytes(out, nullptr);
        std::printf("  %-28s %7.2f s (%7.2f s to disk, %6.2f s processor), peak %6.1f MB, output %.1f MiB\n", what,
                    returned, synced, cpu, peak / 1024.0, outBytes / 1048576.0);
        std::fflush(stdout);
        step->returnedRounds.push_back(returned);
        step->syncedRounds.push_back(synced);
        step->cpuRounds.push_back(cpu);
        step->peakKb = std::max(step->peakKb, peak);
        step->outBytes = outBytes;
    };
    int srcFiles = 0;
    const qint64 srcBytes = treeBytes(src, &srcFiles);
    // An unpacked tree holds the same files with the same bytes; a sample is compared in full.
    auto check = [&](const QString& out, const char* what) {
        int files = 0;
        const qint64 bytes = treeBytes(out, &files);
        bool same = files == srcFiles && bytes == srcBytes;
        QDirIterator it(src, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        for (int i = 0; same && it.hasNext(); ++i) {
            const QString f = it.next();
            if (i % 97 != 0)
                continue;
            QFile a(f);
            QFile b(QDir(out).filePath(QDir(src).relativeFilePath(f)));
            same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.size() == b.size();
            while (same && !a.atEnd())
                same = a.read(1 << 20) == b.read(1 << 20);
        }
        if (!same) {
            std::fprintf(stderr, "%s: %d files, %lld bytes, or contents differ\n", what, files,
                         static_cast<long long>(bytes));
            broken = true;
        }
    };

    Step zipPack, zipUnpack, plainPack, plainUnpack, pwPack, pwUnpack;
    for (int round = 0; round < rounds && !broken; ++round) {
        const QString work = dir.filePath(QStringLiteral("round"));
        QDir().mkpath(work);
        // The same-storage baseline writes two archives into a folder of their own.
        const QString zipDir = work + QStringLiteral("/zip");
        const QString zipMedia = zipDir + QStringLiteral("/media.zip");
        const QString zipRest = zipDir + QStringLiteral("/rest.zip");
        const QString plainDir = work + QStringLiteral("/plain");
        const QString pwDir = work + QStringLiteral("/password");
        const QString zipOut = work + QStringLiteral("/unzipped");
        const QString plainOut = work + QStringLiteral("/opened-plain");
        const QString pwOut = work + QStringLiteral("/opened-password");
        QDir().mkpath(zipDir);
        QDir().mkpath(plainDir);
        QDir().mkpath(pwDir);
        std::printf("round %d of %d (%s first):\n", round + 1, rounds, round % 2 ? "ours" : "zip/unzip");
        const QString sh = QStringLiteral("sh");
        const QString c = QStringLiteral("-c");
        auto zipSteps = [&](bool packing) {
            if (packing) {
                run("zip -0 media, zip the rest",
                    {sh, c, QStringLiteral("zip -q -0 \"$1\" -@ < \"$2\" && zip -q \"$3\" -@ < \"$4\""), sh, zipMedia,
                     storedList, zipRest, deflatedList},
                    src, src, zipDir, &zipPack);
            } else {
                run("unzip -q (both archives)",
                    {sh, c, QStringLiteral("unzip -q \"$1\" -d \"$3\" && unzip -q \"$2\" -d \"$3\""), sh, zipMedia,
                     zipRest, zipOut},
                    work, zipDir, zipOut, &zipUnpack);
                check(zipOut, "unzip");
            }
        };
        auto ourSteps = [&](bool packing) {
            if (packing) {
                run("ours, pack", {self, QStringLiteral("--pack"), src, plainDir, QStringLiteral("0")}, work, src,
                    plainDir, &plainPack);
                run("ours, pack with password", {self, QStringLiteral("--pack"), src, pwDir, QStringLiteral("1")},
                    work, src, pwDir, &pwPack);
            } else {
                run("ours, unpack",
                    {self, QStringLiteral("--unpack"), firstData(plainDir), plainOut, QStringLiteral("0")}, work,
                    firstData(plainDir), plainOut, &plainUnpack);
                check(plainOut, "ours, unpack");
                run("ours, unpack with password",
                    {self, QStringLiteral("--unpack"), firstData(pwDir), pwOut, QStringLiteral("1")}, work,
                    firstData(pwDir), pwOut, &pwUnpack);
                check(pwOut, "ours, unpack with password");
            }
        };
        for (bool packing : {true, false}) {
            if (round % 2 == 0) {
                zipSteps(packing);
                ourSteps(packing);
            } else {
                ourSteps(packing);
                zipSteps(packing);
            }
        }
        QDir(work).removeRecursively();
        syncDir(dir.path());
    }
    if (broken) {
        std::fprintf(stderr, "bench_backuppack: a step failed or unpacked the wrong files (above); no figures\n");
        return nothingMeasured();
    }

    const double m = total / 1048576.0;
    auto goal = [](bool met) { return met ? "met" : "MISSED"; };
    for (Step* s : {&zipPack, &plainPack, &pwPack, &zipUnpack, &plainUnpack, &pwUnpack})
        s->settle();
    std::printf("\nMedians of %d rounds, %.0f MiB of files; MiB/s of the tree's bytes, until returned | until on disk; "
                "processor seconds; peak resident memory\n",
                rounds, m);
    auto line = [&](const char* what, const Step& s) {
        std::printf("  %-28s %7.0f MiB/s | %7.0f MiB/s   %6.2f s   %6.1f MB   (archive %.0f MiB)\n", what,
                    m / s.returned, m / s.synced, s.cpu, s.peakKb / 1024.0, s.outBytes / 1048576.0);
    };
    auto lineOut = [&](const char* what, const Step& s) {
        std::printf("  %-28s %7.0f MiB/s | %7.0f MiB/s   %6.2f s   %6.1f MB\n", what, m / s.returned,
                    m / s.synced, s.cpu, s.peakKb / 1024.0);
    };
    line("baseline zip, same storage", zipPack);
    line("ours, pack", plainPack);
    line("ours, pack with password", pwPack);
    lineOut("baseline unzip, same storage", zipUnpack);
    lineOut("ours, unpack", plainUnpack);
    lineOut("ours, unpack with password", pwUnpack);
    std::printf("\nRatios of times (until returned | until on disk; processor time for information):\n");
    auto ratio = [&](const char* what, const Step& a, const Step& b, double limit) {
        // Judged on the figures as printed.
        const double r1 = std::round(a.returned / b.returned * 100) / 100;
        const double r2 = std::round(a.synced / b.synced * 100) / 100;
        std::printf("  %-48s %5.2f | %5.2f   goal <= %.2f: %-6s  (processor %.2f)\n", what, r1, r2, limit,
                    goal(r1 <= limit && r2 <= limit), a.cpu / b.cpu);
    };
    ratio("ours pack / zip, same storage", plainPack, zipPack, 1.0);
    ratio("ours unpack / unzip, same storage", plainUnpack, zipUnpack, 1.0);
    ratio("ours pack with password / zip, same storage", pwPack, zipPack, 1.3);
    ratio("ours unpack with password / unzip, same storage", pwUnpack, zipUnpack, 1.3);
    const long ourPeak = std::max({plainPack.peakKb, pwPack.peakKb, plainUnpack.peakKb, pwUnpack.peakKb});
    std::printf("  %-48s %5.1f MB (zip %.1f MB, unzip %.1f MB)   goal < 150 MB: %s\n", "peak memory of our steps",
                ourPeak / 1024.0, zipPack.peakKb / 1024.0, zipUnpack.peakKb / 1024.0,
                goal(ourPeak / 1024.0 < 150.0));
    if (getloadavg(loadAvg, 3) == 3)
        std::printf("Load average at the end: %.2f %.2f %.2f\n", loadAvg[0], loadAvg[1], loadAvg[2]);
    return 0;
}
