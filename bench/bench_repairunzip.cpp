// Times unpacking a firmware-like archive with UnzipIpswfileThread (its
// default number of workers) beside `unzip -q -o` of the same archive into
// another folder, in the same run and on the same disk.
//
// The archive (about 1.8 GiB of entries, or the MiB given as the first
// argument; the second is the number of rounds, 3 by default; a third fixes
// the number of workers instead of the default) holds four
// large deflated disk images of text-like bytes with noise (they deflate to
// about a third), a stored kernel cache, a folder of small firmware files and
// the two property lists, like a device firmware file.
//
// Every step starts with its output folder gone and the file system synced,
// with the archive just read once (warm in the page cache). A step is timed
// until it returns and, for information, until its output is on the disk
// (sync). Rounds alternate which tool goes first; the best of each is
// compared. The two outputs are compared byte for byte once.
//
// Prints the figures, the ratio and the goal (at least 2 times unzip's speed
// with 2 or more cores) and exits 0 whatever happens; a step that fails or
// unpacks different files is printed and counts as missed.

#include "ProgramHeap.h"
#include "UnzipIpswfileThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

struct Rng {
    uint64_t s;
    uint64_t next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
};

const char* const kWords[] = {"kernel", "cache", "img4", "restore", "ramdisk", "payload", "manifest", "trust",
                              "sep", "baseband", "apfs", "volume", "System", "Library", "Frameworks", "dyld",
                              "shared", "arm64e", "0x0000", "__TEXT", "__DATA", "LINKEDIT", "objc", "swift"};
const int kWordCount = int(sizeof kWords / sizeof kWords[0]);

// Words with a random byte pair now and then: deflates to about a third.
void fill(char* p, size_t n, Rng& rng)
{
    size_t i = 0;
    while (i < n) {
        const uint64_t r = rng.next();
        for (int k = 0; k < 4 && i < n; ++k) {
            const unsigned v = unsigned(r >> (16 * k)) & 0xffff;
            if ((v & 3) == 0) {
                p[i++] = char(v >> 2);
                if (i < n)
                    p[i++] = char(v >> 9);
            } else {
                const char* w = kWords[(v >> 2) % kWordCount];
                const size_t len = std::min(std::strlen(w), n - i);
                std::memcpy(p + i, w, len);
                i += len;
                if (i < n)
                    p[i++] = (v & 0x8000) ? '\n' : ' ';
            }
        }
    }
}

struct Item {
    QString name;
    qint64 size;
    bool stored;
};

bool makeArchive(const QString& path, qint64 totalBytes, qint64* written, int* entries)
{
    QVector<Item> items;
    items << Item{QStringLiteral("Firmware/"), 0, false};
    const double large[] = {0.30, 0.25, 0.20, 0.15};
    items << Item{QStringLiteral("038-44135-124.dmg"), qint64(totalBytes * large[0]), false};
    items << Item{QStringLiteral("038-44337-123.dmg"), qint64(totalBytes * large[1]), false};
    items << Item{QStringLiteral("038-44382-123.dmg"), qint64(totalBytes * large[2]), false};
    items << Item{QStringLiteral("038-44420-125.dmg"), qint64(totalBytes * large[3]), false};
    items << Item{QStringLiteral("kernelcache.release.iphone12"), totalBytes / 20, true};
    const qint64 smallTotal = totalBytes - qint64(totalBytes * 0.90) - totalBytes / 20;
    for (int i = 0; i < 24; ++i)
        items << Item{QStringLiteral("Firmware/all_flash/part%1.im4p").arg(i), smallTotal / 24, false};
    items << Item{QStringLiteral("BuildManifest.plist"), 200000, false};
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    Rng rng{42};
    QByteArray buf(1 << 20, '\0');
    *written = 0;
    *entries = 0;
    for (const Item& it : items) {
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(it.name), nullptr, 0, it.stored ? 0 : Z_DEFLATED,
                    it.stored ? 0 : 1))
            return false;
        for (qint64 left = it.size; left > 0;) {
            const int n = int(std::min<qint64>(left, buf.size()));
            fill(buf.data(), size_t(n), rng);
            if (f.write(buf.constData(), n) != n)
                return false;
            left -= n;
        }
        f.close();
        if (f.getZipError() != 0)
            return false;
        *written += it.size;
        ++*entries;
    }
    const QByteArray plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>ProductVersion</key>\n\t<string>17.5</string>\n"
        "\t<key>SupportedProductTypes</key>\n\t<array>\n\t\t<string>iPhone12,1</string>\n\t</array>\n"
        "</dict>\n</plist>\n";
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("Restore.plist"))) || f.write(plist) != plist.size())
        return false;
    f.close();
    *written += plist.size();
    ++*entries;
    zip.close();
    return zip.getZipError() == 0;
}

void warm(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray b(8 << 20, '\0');
    while (f.read(b.data(), b.size()) > 0) {
    }
}

struct Timing {
    double returned = 1e30;
    double onDisk = 1e30;
};

// Files below a folder with their sizes, sorted.
QStringList listing(const QString& folder, qint64* bytes)
{
    QStringList out;
    *bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const qint64 n = QFileInfo(p).size();
        *bytes += n;
        out << QDir(folder).relativeFilePath(p) + QLatin1Char(' ') + QString::number(n);
    }
    out.sort();
    return out;
}

bool sameFiles(const QString& a, const QString& b)
{
    qint64 na = 0, nb = 0;
    const QStringList la = listing(a, &na);
    if (la != listing(b, &nb) || na != nb)
        return false;
    QByteArray ba(8 << 20, '\0'), bb(8 << 20, '\0');
    for (const QString& line : la) {
        const QString rel = line.section(QLatin1Char(' '), 0, -2);
        QFile fa(a + '/' + rel), fb(b + '/' + rel);
        if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
            return false;
        for (;;) {
            const qint64 x = fa.read(ba.data(), ba.size());
            const qint64 y = fb.read(bb.data(), bb.size());
            if (x != y || x < 0 || std::memcmp(ba.constData(), bb.constData(), size_t(x)) != 0)
                return false;
            if (x == 0)
                break;
        }
    }
    return true;
}

}  // namespace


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
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::max(16LL, std::atoll(argv[1])) : 1800;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int fixedWorkers = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    const QString unzipTool = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzipTool.isEmpty()) {
        std::fprintf(stderr, "bench_repairunzip: `unzip` is needed as the baseline (apt-get install unzip)\n");
        return nothingMeasured();
    }
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return nothingMeasured();
    }
    const QString archive = tmp.filePath(QStringLiteral("firmware.ipsw"));
    qint64 bytes = 0;
    int entries = 0;
    QElapsedTimer clock;
    clock.start();
    if (!makeArchive(archive, mib << 20, &bytes, &entries)) {
        std::fprintf(stderr, "cannot write the archive\n");
        return nothingMeasured();
    }
    const int cores = QThread::idealThreadCount();
    std::printf("Firmware-like archive: %d entries, %.1f MiB unpacked, %.1f MiB packed, written in %.1f s\n", entries,
                bytes / 1048576.0, QFileInfo(archive).size() / 1048576.0, clock.elapsed() / 1000.0);
    std::printf("  four deflated disk images (30/25/20/15 %% of the bytes), a stored kernel cache (5 %%),\n"
                "  24 small firmware files, two property lists\n");
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("Cores: %d (workers used: %d). Load average at the start: %.2f %.2f %.2f\n", cores,
                    fixedWorkers > 0 ? fixedWorkers : std::max(1, std::min(cores, 4)), load[0], load[1], load[2]);

    const QString oursDest = tmp.filePath(QStringLiteral("ours"));
    const QString unzipDest = tmp.filePath(QStringLiteral("unzip"));
    Timing ours, theirs;
    bool compared = false;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool oursNow = (k == 0) == (round % 2 == 1);
            const QString dest = oursNow ? oursDest : unzipDest;
            QDir(dest).removeRecursively();
            warm(archive);
            ::sync();
            QElapsedTimer t;
            t.start();
            bool ok = false;
            if (oursNow) {
                UnzipIpswfileThread th;
                th.setPaths(archive, dest);
                th.setDeviceInfo(QStringLiteral("iPhone 11"), QStringLiteral("iPhone12,1"), QString(),
                                 QStringLiteral("17.5"));
                if (fixedWorkers > 0)
                    th.setWorkerCount(fixedWorkers);
                const int result = th.unpackHere();
                ok = result == 0;
                if (!ok)
                    std::fprintf(stderr, "ours ended with %d\n", result);
            } else {
                QProcess p;
                p.start(unzipTool, {QStringLiteral("-q"), QStringLiteral("-o"), archive, QStringLiteral("-d"), dest});
                ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
                if (!ok)
                    std::fprintf(stderr, "unzip failed: %s\n", p.readAllStandardError().constData());
            }
            const double returned = t.nsecsElapsed() / 1e9;
            ::sync();
            const double onDisk = t.nsecsElapsed() / 1e9;
            if (!ok)
                return nothingMeasured();
            Timing& best = oursNow ? ours : theirs;
            best.returned = std::min(best.returned, returned);
            best.onDisk = std::min(best.onDisk, onDisk);
            std::printf("round %d: %-6s %7.2f s (%7.2f s to disk)\n", round + 1, oursNow ? "ours" : "unzip", returned,
                        onDisk);
            std::fflush(stdout);
        }
        if (!compared) {
            if (!sameFiles(oursDest, unzipDest)) {
                std::fprintf(stderr, "the two outputs differ\n");
                return nothingMeasured();
            }
            compared = true;
        }
    }
    const double m = bytes / 1048576.0;
    std::printf("\nBest of %d, %.0f MiB unpacked; MiB/s until returned | until on disk:\n", rounds, m);
    std::printf("  %-28s %7.0f MiB/s | %7.0f MiB/s   %6.2f s\n", "UnzipIpswfileThread", m / ours.returned,
                m / ours.onDisk, ours.returned);
    std::printf("  %-28s %7.0f MiB/s | %7.0f MiB/s   %6.2f s\n", "unzip -q -o (baseline)", m / theirs.returned,
                m / theirs.onDisk, theirs.returned);
    const double r1 = theirs.returned / ours.returned;
    const double r2 = theirs.onDisk / ours.onDisk;
    if (cores >= 2)
        std::printf("Speed ratio ours/unzip: %.2f | %.2f   goal >= 2.00 (%d cores): %s\n", r1, r2, cores,
                    r1 >= 2.0 ? "met" : "MISSED");
    else
        std::printf("Speed ratio ours/unzip: %.2f | %.2f   (1 core: no goal, one worker)\n", r1, r2);
    if (getloadavg(load, 3) == 3)
        std::printf("Load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
