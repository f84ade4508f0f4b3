// Times decrypting every file of an encrypted backup into a folder the user
// keeps (one batch, made durable once at the end) beside a plain `cp -r` of
// the same backup folder, in the same run and on the same disk. Both are
// timed until their data is on the disk (syncfs of the target). The backup
// holds 3,000 files by default (or the first argument) of sizes as a phone
// has them: mostly small databases and property lists, some thumbnails and
// attachments, a few photos and videos. Rounds alternate which copy goes
// first; the median of each is compared. With "--per-file-sync" as second
// argument the old way (a sync for every file) is timed once as well.
//
// Prints the figure, the baseline, the ratio and the goal; exit code 0 once
// it ran (2 when the backup cannot be built or read).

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
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Size and place of the i-th file: 70 % small (256 B - 32 KiB), 26 % medium
// (32 - 512 KiB), 3.5 % photos (1 - 4 MiB), 0.5 % videos (8 - 16 MiB).
BackupFixture::File makeFile(int i, QRandomGenerator& random)
{
    const int pick = int(random.bounded(1000));
    int size;
    QString domain;
    QString path;
    if (pick < 700) {
        size = 256 + int(random.bounded(32 * 1024 - 256));
        domain = QStringLiteral("AppDomain-com.example.app%1").arg(i % 40);
        path = QStringLiteral("Library/Caches/part%1/item%2.plist").arg(i / 25).arg(i);
    } else if (pick < 960) {
        size = 32 * 1024 + int(random.bounded(480 * 1024));
        domain = QStringLiteral("MediaDomain");
        path = QStringLiteral("Library/SMS/Attachments/%1/%2/IMG_%3.jpeg")
                   .arg(i % 256, 2, 16, QLatin1Char('0'))
                   .arg(i % 16, 2, 10, QLatin1Char('0'))
                   .arg(i);
    } else if (pick < 995) {
        size = 1024 * 1024 + int(random.bounded(3 * 1024 * 1024));
        domain = QStringLiteral("CameraRollDomain");
        path = QStringLiteral("Media/DCIM/%1APPLE/IMG_%2.HEIC").arg(100 + i / 1000).arg(i, 4, 10, QLatin1Char('0'));
    } else {
        size = 8 * 1024 * 1024 + int(random.bounded(8 * 1024 * 1024));
        domain = QStringLiteral("CameraRollDomain");
        path = QStringLiteral("Media/DCIM/%1APPLE/IMG_%2.MOV").arg(100 + i / 1000).arg(i, 4, 10, QLatin1Char('0'));
    }
    QByteArray content(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(content.data()), size / 4);
    return BackupFixture::File(domain, path, content);
}

// Decrypts every file of the backup under `to`, as kept files (one batch)
// or each synced by itself. Seconds until the data is on the disk; -1 when
// a file failed.
double decryptAll(CiTunesBackup& backup, const QString& to, bool perFileSync)
{
    QElapsedTimer t;
    t.start();
    BackupCrypto::KeptFiles kept;
    bool ok = true;
    for (const BackupFileEntry& e : backup.manifest()->entries()) {
        if (!e.isFile())
            continue;
        const QString target = to + QLatin1Char('/') + e.domain + QLatin1Char('/') + e.relativePath;
        const CiTunesBackup::ExtractResult r =
            perFileSync ? backup.extractFile(e, target) : backup.extractFile(e, target, kept);
        if (r != CiTunesBackup::ExtractResult::Ok) {
            std::fprintf(stderr, "%s/%s: %d\n", qPrintable(e.domain), qPrintable(e.relativePath), int(r));
            ok = false;
        }
    }
    if (!perFileSync && !kept.commit()) {
        std::fprintf(stderr, "%d files could not be made durable\n", int(kept.failed().size()));
        ok = false;
    }
    // Already durable: this only makes both sides end the same way.
    syncDir(to);
    const double s = t.nsecsElapsed() / 1e9;
    return ok ? s : -1;
}

double copyAll(const QString& from, const QString& to)
{
    QElapsedTimer t;
    t.start();
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-r"), from, to});
    if (!cp.waitForFinished(-1) || cp.exitCode() != 0)
        return -1;
    syncDir(to);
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
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 3000;
    const bool perFileSync = argc > 2 && std::strcmp(argv[2], "--per-file-sync") == 0;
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
    for (int i = 0; i < count; ++i) {
        o.files << makeFile(i, random);
        plainBytes += o.files.last().content.size();
    }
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
    std::printf("encrypted backup of %d files (%.1f MiB decrypted; folder %d files, %.1f MiB) built in %.1f s\n",
                count, plainBytes / 1048576.0, storedFiles, storedBytes / 1048576.0, t.elapsed() / 1000.0);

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
    for (int round = 0; round < rounds; ++round) {
        const QString cpTo = dir.filePath(QStringLiteral("cp"));
        const QString decTo = dir.filePath(QStringLiteral("decrypted"));
        double c;
        double d;
        if (round % 2 == 0) {
            c = copyAll(r.path, cpTo);
            check(cpTo, storedFiles, storedBytes, "cp");
            remove(cpTo);
            d = decryptAll(backup, decTo, false);
            check(decTo, count, plainBytes, "decrypt");
            remove(decTo);
        } else {
            d = decryptAll(backup, decTo, false);
            check(decTo, count, plainBytes, "decrypt");
            remove(decTo);
            c = copyAll(r.path, cpTo);
            check(cpTo, storedFiles, storedBytes, "cp");
            remove(cpTo);
        }
        if (c < 0 || d < 0) {
            std::fprintf(stderr, "round %d failed\n", round + 1);
            return 2;
        }
        std::printf("round %d: cp -r %.2f s, decrypt all %.2f s (both until on the disk)\n", round + 1, c, d);
        cp.push_back(c);
        dec.push_back(d);
    }
    if (perFileSync) {
        const QString to = dir.filePath(QStringLiteral("synced"));
        const double s = decryptAll(backup, to, true);
        check(to, count, plainBytes, "decrypt, a sync per file");
        remove(to);
        std::printf("decrypt all with a sync per file: %.2f s (%.2f times cp -r)\n", s, s / median(cp));
    }
    const double c = median(cp);
    const double d = median(dec);
    std::printf("decrypt all %.2f s, baseline cp -r %.2f s (medians of %d rounds); ratio %.2f (goal at most %.1f)\n",
                d, c, rounds, d / c, kGoal);
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
    return 0;
}
