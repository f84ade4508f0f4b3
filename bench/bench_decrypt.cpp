// Times decrypting every file of an encrypted backup the way the scan does
// it (CiTunesBackup::extractFile of each file into the scan's working folder,
// <working>/<domain>/<path>, as scratch files without a disk sync; the export
// copies from there) beside a plain `cp -r` of the same encrypted backup
// folder, in the same run and on the same disk. Neither side syncs: both are
// timed until they return, each starting after a sync, so no earlier
// write-back competes.
//
// The backup holds 20,000 files by default (or the first argument) of sizes
// as a phone has them: 96 % small databases, property lists and caches
// (256 B - 8 KiB, about 4 KiB), 3.6 % thumbnails and attachments
// (8 - 128 KiB), 0.35 % photos (1 - 3 MiB) and 0.05 % videos (8 - 12 MiB).
// Rounds alternate which side goes first; the medians are compared.
//
// Prints the figure, the baseline, the ratio and the goal (at most 1.5 times
// cp -r), "MISSED" when the ratio is above it, and the load of the machine;
// exit code 0 once it ran (2 when the backup cannot be built or read).

#include "BackupCrypto.h"
#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr double kGoal = 1.5;
const QString kPassword = QStringLiteral("bench");

void syncDir(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void countFiles(const QString& dir, int* files, qint64* bytes)
{
    *files = 0;
    *bytes = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++*files;
        *bytes += it.fileInfo().size();
    }
}

// Size and place of the i-th file (see the top of the file).
BackupFixture::File makeFile(int i, QRandomGenerator& random)
{
    const int pick = int(random.bounded(10000));
    int size;
    QString domain;
    QString path;
    if (pick < 9600) {
        size = 256 + int(random.bounded(8 * 1024 - 256));
        domain = QStringLiteral("AppDomain-com.example.app%1").arg(i % 40);
        path = QStringLiteral("Library/Caches/part%1/item%2.plist").arg(i / 25).arg(i);
    } else if (pick < 9960) {
        size = 8 * 1024 + int(random.bounded(120 * 1024));
        domain = QStringLiteral("MediaDomain");
        path = QStringLiteral("Library/SMS/Attachments/%1/%2/IMG_%3.jpeg")
                   .arg(i % 256, 2, 16, QLatin1Char('0'))
                   .arg(i % 16, 2, 10, QLatin1Char('0'))
                   .arg(i);
    } else if (pick < 9995) {
        size = 1024 * 1024 + int(random.bounded(2 * 1024 * 1024));
        domain = QStringLiteral("CameraRollDomain");
        path = QStringLiteral("Media/DCIM/%1APPLE/IMG_%2.HEIC").arg(100 + i / 1000).arg(i, 4, 10, QLatin1Char('0'));
    } else {
        size = 8 * 1024 * 1024 + int(random.bounded(4 * 1024 * 1024));
        domain = QStringLiteral("CameraRollDomain");
        path = QStringLiteral("Media/DCIM/%1APPLE/IMG_%2.MOV").arg(100 + i / 1000).arg(i, 4, 10, QLatin1Char('0'));
    }
    QByteArray content(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(content.data()), size / 4);
    return BackupFixture::File(domain, path, content);
}

// Decrypts every file of the backup into the working folder `work`, as the
// scan does. Seconds until the last file is written; -1 when a file failed.
double decryptAll(CiTunesBackup& backup, const QString& work)
{
    backup.setTmpPathForRecovery(work);
    QDir().mkpath(work);
    syncDir(work);
    QElapsedTimer t;
    t.start();
    bool ok = true;
    for (const BackupFileEntry& e : backup.manifest()->entries()) {
        if (!e.isFile())
            continue;
        const QString target = backup.workingPathFor(e);
        const CiTunesBackup::ExtractResult r =
            backup.extractFile(e, target, nullptr, BackupCrypto::Durability::Scratch);
        if (r != CiTunesBackup::ExtractResult::Ok) {
            std::fprintf(stderr, "%s/%s: %d\n", qPrintable(e.domain), qPrintable(e.relativePath), int(r));
            ok = false;
        }
    }
    const double s = t.nsecsElapsed() / 1e9;
    return ok ? s : -1;
}

double copyAll(const QString& from, const QString& to)
{
    syncDir(QFileInfo(to).absolutePath());
    QElapsedTimer t;
    t.start();
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-r"), from, to});
    if (!cp.waitForFinished(-1) || cp.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_decrypt-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    SetLogfile2(dir.filePath(QStringLiteral("bench.log")).toLocal8Bit().constData(), 0x500000);

    QElapsedTimer t;
    t.start();
    BackupFixture::Options o;
    o.encrypted = true;
    o.password = kPassword;
    QRandomGenerator random(24862);
    qint64 plainBytes = 0;
    std::vector<double> sizes;
    for (int i = 0; i < count; ++i) {
        o.files << makeFile(i, random);
        plainBytes += o.files.last().content.size();
        sizes.push_back(o.files.last().content.size());
    }
    const double medianSize = median(sizes);
    const BackupFixture::Result r = BackupFixture::write(dir.filePath(QStringLiteral("backups")), o);
    o.files.clear();
    if (!r.ok) {
        std::fprintf(stderr, "the backup cannot be written\n");
        return 2;
    }
    syncDir(r.path);
    int storedFiles = 0;
    qint64 storedBytes = 0;
    countFiles(r.path, &storedFiles, &storedBytes);
    std::printf("encrypted backup of %d files (%.1f MiB decrypted, %.1f KiB a file on average, median %.1f KiB; "
                "folder %d files, %.1f MiB) built in %.1f s\n",
                count, plainBytes / 1048576.0, plainBytes / 1024.0 / count, medianSize / 1024.0, storedFiles,
                storedBytes / 1048576.0, t.elapsed() / 1000.0);

    CiTunesBackup backup;
    if (!backup.parseFromPath(r.path) || backup.checkPassword(kPassword) != CiTunesBackup::PasswordResult::Ok) {
        std::fprintf(stderr, "the backup cannot be opened\n");
        return 2;
    }
    backup.setTmpPathForRecovery(dir.filePath(QStringLiteral("work")));
    if (!backup.loadManifest()) {
        std::fprintf(stderr, "the file list cannot be read\n");
        return 2;
    }

    auto check = [&](const QString& to, int files, qint64 bytes, const char* what) {
        int n = 0;
        qint64 b = 0;
        countFiles(to, &n, &b);
        if (n != files || b != bytes)
            std::fprintf(stderr, "%s: %d files, %lld bytes (expected %d, %lld)\n", what, n,
                         static_cast<long long>(b), files, static_cast<long long>(bytes));
    };
    auto remove = [&](const QString& to) {
        QDir(to).removeRecursively();
        syncDir(dir.path());
    };

    const int rounds = 5;
    std::vector<double> cp;
    std::vector<double> dec;
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the start: %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
    for (int round = 0; round < rounds; ++round) {
        const QString cpTo = dir.filePath(QStringLiteral("cp"));
        const QString work = dir.filePath(QStringLiteral("scan-work"));
        auto copy = [&] {
            const double c = copyAll(r.path, cpTo);
            check(cpTo, storedFiles, storedBytes, "cp");
            remove(cpTo);
            return c;
        };
        auto decrypt = [&] {
            const double d = decryptAll(backup, work);
            check(work, count, plainBytes, "decrypt");
            remove(work);
            return d;
        };
        double c;
        double d;
        if (round % 2 == 0) {
            c = copy();
            d = decrypt();
        } else {
            d = decrypt();
            c = copy();
        }
        if (c < 0 || d < 0) {
            std::fprintf(stderr, "round %d failed\n", round + 1);
            return 2;
        }
        std::printf("round %d: cp -r %.3f s, decrypt all (the scan's way) %.3f s\n", round + 1, c, d);
        cp.push_back(c);
        dec.push_back(d);
    }
    const double c = median(cp);
    const double d = median(dec);
    const double ratio = d / c;
    std::printf("decrypt all %.3f s, baseline cp -r of the encrypted folder %.3f s (medians of %d rounds); "
                "ratio %.2f, goal at most %.1f: %s\n",
                d, c, rounds, ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
    return 0;
}
