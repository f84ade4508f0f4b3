// Times the SHA-1 of a large file (a firmware download's check) through
// Sha1Stream::addFile beside `openssl sha1` and `sha1sum` of the same file in
// the same run. The file (2 GiB by default, or the first argument in bytes)
// is written once into a temporary folder (TMPDIR, else /tmp) and deleted at
// the end; after one warm-up read the three hash it from the page cache in
// rounds, taking turns (ours, openssl, sha1sum, ours, ...), and the median
// of each counts. A second table shows what the read block size does to the
// same hashing.
//
// Prints what it compares, MB/s of each, the ratios, the goal (at least 0.9
// of openssl's speed) and "met" or "MISSED"; exits 0 either way (2 only for
// a wrong command line).

#include "ProgramHeap.h"
#include "Sha1Stream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kGoal = 0.9;
constexpr int kRounds = 5;

bool makeFile(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Bytes that look like compressed firmware: no long runs.
    QByteArray block(8 * 1024 * 1024, Qt::Uninitialized);
    quint64 x = 0x9e3779b97f4a7c15ull;
    for (qint64 done = 0; done < size;) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (int i = 0; i < block.size() / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[i] = x;
        }
        const qint64 n = std::min<qint64>(block.size(), size - done);
        if (f.write(block.constData(), n) != n)
            return false;
        done += n;
    }
    return f.flush();
}

// Reads the whole file once (into the page cache).
void warm(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::unique_ptr<char[]> buffer(new char[8 << 20]);
    while (::read(fd, buffer.get(), 8 << 20) > 0) {
    }
    ::close(fd);
}

// Seconds of one run; its digest into `digest`.
double timed(const std::function<QString()>& run, QString* digest)
{
    QElapsedTimer t;
    t.start();
    *digest = run();
    return t.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Prints why nothing was measured; a benchmark still ends with 0.
int nothingMeasured(const char* why)
{
    std::printf("SHA-1 of a firmware-sized file: Sha1Stream beside openssl sha1 and sha1sum\n");
    std::printf("nothing measured: %s\n", why);
    std::printf("goal: Sha1Stream at least %.1fx openssl's speed: MISSED\n", kGoal);
    return 0;
}

QString tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return QString();
    // "SHA1(<file>)= <hex>" or "<hex>  <file>"
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    const int eq = out.lastIndexOf(QLatin1String("= "));
    return eq >= 0 ? out.mid(eq + 2).trimmed() : out.section(QLatin1Char(' '), 0, 0);
}

QString hashWithBlock(const QString& path, char* buffer, qint64 blockSize)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha1Stream s;
    ssize_t n;
    while ((n = ::read(fd, buffer, size_t(blockSize))) > 0)
        s.update(buffer, n);
    ::close(fd);
    return s.hexDigest();
}

} // namespace

int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    QCoreApplication app(argc, argv);
    qint64 size = qint64(2) << 30;
    if (argc > 1)
        size = QByteArray(argv[1]).toLongLong();
    if (size <= 0) {
        std::fprintf(stderr, "usage: bench_repairsha1 [size in bytes]\n");
        return 2;
    }
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QString sha1sum = QStandardPaths::findExecutable(QStringLiteral("sha1sum"));
    if (openssl.isEmpty() || sha1sum.isEmpty())
        return nothingMeasured("openssl and sha1sum are needed as baselines");
    // The system's temporary folder, never the build's.
    QTemporaryDir dir;
    if (!dir.isValid())
        return nothingMeasured("no temporary folder");
    const QString path = dir.filePath(QStringLiteral("firmware.ipsw"));
    QElapsedTimer made;
    made.start();
    if (!makeFile(path, size))
        return nothingMeasured("the file cannot be written (is the temporary folder big enough?)");
    std::printf("file of %.0f MB (%lld bytes) written in %.1f s; %s, %s\n", size / 1e6, size,
                made.nsecsElapsed() / 1e9, OpenSSL_version(OPENSSL_VERSION), qPrintable(sha1sum));
    warm(path);

    QString ours, viaOpenssl, viaSha1sum;
    std::vector<double> oursRuns, opensslRuns, sha1sumRuns;
    for (int round = 0; round < kRounds; ++round) {
        oursRuns.push_back(timed([&] {
            Sha1Stream s;
            return s.addFile(path) ? s.hexDigest() : QString();
        }, &ours));
        opensslRuns.push_back(timed([&] { return tool(openssl, {QStringLiteral("sha1"), path}); }, &viaOpenssl));
        sha1sumRuns.push_back(timed([&] { return tool(sha1sum, {path}); }, &viaSha1sum));
    }
    if (ours.isEmpty() || ours != viaOpenssl || ours != viaSha1sum) {
        std::printf("digests disagree: %s / %s / %s\n", qPrintable(ours), qPrintable(viaOpenssl),
                    qPrintable(viaSha1sum));
        return nothingMeasured("the digests disagree");
    }
    const double tOurs = median(oursRuns);
    const double tOpenssl = median(opensslRuns);
    const double tSha1sum = median(sha1sumRuns);
    const double mb = size / 1e6;
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("SHA-1 of a firmware-sized file: Sha1Stream::addFile beside openssl sha1 and sha1sum\n");
    std::printf("sha1 %s (median of %d rounds taking turns, file in the page cache)\n", qPrintable(ours), kRounds);
    std::printf("  Sha1Stream::addFile  %8.0f MB/s  (%.2f s)\n", mb / tOurs, tOurs);
    std::printf("  openssl sha1         %8.0f MB/s  (%.2f s)\n", mb / tOpenssl, tOpenssl);
    std::printf("  sha1sum              %8.0f MB/s  (%.2f s)\n", mb / tSha1sum, tSha1sum);

    std::printf("read block size, same hashing (median of %d each):\n", kRounds);
    for (qint64 block : {qint64(64) << 10, qint64(256) << 10, qint64(1) << 20, qint64(2) << 20, qint64(4) << 20,
                         qint64(8) << 20, qint64(10) << 20}) {
        std::unique_ptr<char[]> buffer(new char[size_t(block)]);
        std::fill(buffer.get(), buffer.get() + block, 0);
        QString d;
        std::vector<double> runs;
        for (int round = 0; round < kRounds; ++round)
            runs.push_back(timed([&] { return hashWithBlock(path, buffer.get(), block); }, &d));
        const double s = median(runs);
        std::printf("  %6lld KiB  %8.0f MB/s%s\n", block >> 10, mb / s, d == ours ? "" : "  (wrong digest)");
    }

    const double ratio = tOpenssl / tOurs;
    std::printf("ratio of speeds Sha1Stream/openssl: %.2f (sha1sum: %.2f)\n", ratio, tSha1sum / tOurs);
    std::printf("goal: Sha1Stream at least %.1fx openssl's speed: %s\n", kGoal, ratio >= kGoal ? "met" : "MISSED");
    return 0;
}
