// Times the SHA-1 of a large file (a firmware download's check) through
// Sha1Stream::addFile beside `openssl sha1` and `sha1sum` of the same file in
// the same run. The file (2 GiB by default, or the first argument in bytes)
// is written once into a temporary folder beside the program and deleted at
// the end; after one warm-up read every tool hashes it three times from the
// page cache and its best time counts. A second table shows what the read
// block size does to the same hashing.
//
// Prints MB/s of each, the ratios and the goal (at least 0.9 of openssl);
// exit code 0 once it ran (2 when the file cannot be made or a tool is
// missing or disagrees).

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
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

constexpr double kGoal = 0.9;
constexpr int kRounds = 3;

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

// Best time in seconds of `rounds` runs; the digest of the last one.
double best(const std::function<QString()>& run, QString* digest)
{
    double fastest = 1e30;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        const QString d = run();
        fastest = std::min(fastest, t.nsecsElapsed() / 1e9);
        *digest = d;
    }
    return fastest;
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
    if (openssl.isEmpty() || sha1sum.isEmpty()) {
        std::fprintf(stderr, "openssl and sha1sum are needed as baselines\n");
        return 2;
    }
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench_repairsha1-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    const QString path = dir.filePath(QStringLiteral("firmware.ipsw"));
    QElapsedTimer made;
    made.start();
    if (!makeFile(path, size)) {
        std::fprintf(stderr, "the file cannot be written\n");
        return 2;
    }
    std::printf("file of %.0f MB (%lld bytes) written in %.1f s; %s, %s\n", size / 1e6, size,
                made.nsecsElapsed() / 1e9, OpenSSL_version(OPENSSL_VERSION), qPrintable(sha1sum));
    warm(path);

    QString ours, viaOpenssl, viaSha1sum;
    const double tOurs = best([&] {
        Sha1Stream s;
        return s.addFile(path) ? s.hexDigest() : QString();
    }, &ours);
    const double tOpenssl = best([&] { return tool(openssl, {QStringLiteral("sha1"), path}); }, &viaOpenssl);
    const double tSha1sum = best([&] { return tool(sha1sum, {path}); }, &viaSha1sum);
    if (ours.isEmpty() || ours != viaOpenssl || ours != viaSha1sum) {
        std::fprintf(stderr, "digests disagree: %s / %s / %s\n", qPrintable(ours), qPrintable(viaOpenssl),
                     qPrintable(viaSha1sum));
        return 2;
    }
    const double mb = size / 1e6;
    std::printf("sha1 %s (best of %d each, file in the page cache)\n", qPrintable(ours), kRounds);
    std::printf("  Sha1Stream::addFile  %8.0f MB/s  (%.2f s)\n", mb / tOurs, tOurs);
    std::printf("  openssl sha1         %8.0f MB/s  (%.2f s)\n", mb / tOpenssl, tOpenssl);
    std::printf("  sha1sum              %8.0f MB/s  (%.2f s)\n", mb / tSha1sum, tSha1sum);

    std::printf("read block size, same hashing (best of %d each):\n", kRounds);
    for (qint64 block : {qint64(64) << 10, qint64(256) << 10, qint64(1) << 20, qint64(2) << 20, qint64(4) << 20,
                         qint64(8) << 20, qint64(10) << 20}) {
        std::unique_ptr<char[]> buffer(new char[size_t(block)]);
        std::fill(buffer.get(), buffer.get() + block, 0);
        QString d;
        const double s = best([&] { return hashWithBlock(path, buffer.get(), block); }, &d);
        std::printf("  %6lld KiB  %8.0f MB/s%s\n", block >> 10, mb / s, d == ours ? "" : "  (wrong digest)");
    }

    const double ratio = tOpenssl / tOurs;
    std::printf("Sha1Stream %.0f MB/s, baseline openssl sha1 %.0f MB/s: ratio %.2f (goal at least %.1f) %s; "
                "sha1sum ratio %.2f\n",
                mb / tOurs, mb / tOpenssl, ratio, kGoal, ratio >= kGoal ? "met" : "MISSED", tSha1sum / tOurs);
    return 0;
}
