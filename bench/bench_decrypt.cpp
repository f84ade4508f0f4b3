// Times decrypting every file of an encrypted backup beside a plain `cp -r`
// of the same encrypted backup folder, both as whole processes: decrypt_all
// (opens the backup, checks the password, reads the file list and writes
// every file to a fresh folder, as the scan writes its working copies) and
// cp. Rounds rotate which side goes first; each side writes into a fresh
// folder, checked (file count and bytes) and removed outside the timing,
// after which the file system is synced so that no write-back of one run
// falls on the next. A third side, on by default, writes the files as a
// user keeps them: one batch made durable by one sync pass before any file
// is named.
//
// The backup holds 20,000 files by default (or the first argument) of sizes
// as a phone has them: 96 % small databases, property lists and caches
// (256 B - 8 KiB, about 4 KiB; 25 to a folder), 3.6 % thumbnails and
// attachments (8 - 128 KiB), 0.35 % photos (1 - 3 MiB) and 0.05 % videos
// (8 - 12 MiB). Options: --rounds n (5), --keep folder (keeps the built
// backup for later runs), --no-kept (leaves out the third side).
//
// Prints each round, the medians, the ratios and the goal (at most 1.5 times
// cp -r) with "met" or "MISSED", and the load of the machine; exit code 0
// once it ran (2 when the backup cannot be built or a run fails).

#include "ProgramHeap.h"
#include "BackupFixture.h"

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
        // 25 files a folder, as apps keep their caches and preferences.
        domain = QStringLiteral("AppDomain-com.example.app%1").arg((i / 500) % 40);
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

// Runs a program to its end; seconds from its start to its exit, -1 when it
// could not run or failed.
double timedRun(const QString& program, const QStringList& arguments)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Options {
    int count = 20000;
    int rounds = 5;
    QString keep;      // folder keeping the built backup for later runs
    bool kept = true;  // also time the batch that is synced before naming
};

bool parseArguments(const QStringList& args, Options* o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        bool ok = true;
        if (a == QLatin1String("--rounds") && i + 1 < args.size())
            o->rounds = std::max(1, args.at(++i).toInt(&ok));
        else if (a == QLatin1String("--keep") && i + 1 < args.size())
            o->keep = args.at(++i);
        else if (a == QLatin1String("--no-kept"))
            o->kept = false;
        else
            o->count = std::max(1, a.toInt(&ok));
        if (!ok) {
            std::fprintf(stderr, "usage: %s [files] [--rounds n] [--keep folder] [--no-kept]\n",
                         qPrintable(args.first()));
            return false;
        }
    }
    return true;
}

struct Backup {
    QString path;
    int count = 0;
    qint64 plainBytes = 0;
};

// The encrypted backup of `count` files, written into `folder` unless it is
// there from an earlier run with the same count.
bool buildBackup(const QString& folder, int count, Backup* out)
{
    QElapsedTimer t;
    t.start();
    BackupFixture::Options o;
    o.encrypted = true;
    o.password = kPassword;
    QRandomGenerator random(24862);
    std::vector<double> sizes;
    out->count = count;
    out->plainBytes = 0;
    for (int i = 0; i < count; ++i) {
        BackupFixture::File f = makeFile(i, random);
        out->plainBytes += f.content.size();
        sizes.push_back(f.content.size());
        o.files << f;
    }
    const QString marker = folder + QStringLiteral("/built-2-%1").arg(count);  // the layout, the count
    QDir existing(folder + QStringLiteral("/backups"));
    const QStringList found = existing.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool reused = false;
    if (QFileInfo::exists(marker) && found.size() == 1) {
        out->path = existing.filePath(found.first());
        reused = true;
    } else {
        QDir(folder + QStringLiteral("/backups")).removeRecursively();
        const BackupFixture::Result r = BackupFixture::write(folder + QStringLiteral("/backups"), o);
        if (!r.ok)
            return false;
        out->path = r.path;
        QFile m(marker);
        m.open(QIODevice::WriteOnly);
    }
    syncDir(out->path);
    int storedFiles = 0;
    qint64 storedBytes = 0;
    countFiles(out->path, &storedFiles, &storedBytes);
    std::printf("encrypted backup of %d files (%.1f MiB decrypted, %.1f KiB a file on average, median %.1f KiB; "
                "folder %d files, %.1f MiB) %s in %.1f s\n",
                count, out->plainBytes / 1048576.0, out->plainBytes / 1024.0 / count, median(sizes) / 1024.0,
                storedFiles, storedBytes / 1048576.0, reused ? "found" : "built", t.elapsed() / 1000.0);
    return true;
}

void printLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f on %ld cores\n", when, load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace

int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    QCoreApplication app(argc, argv);
    Options opt;
    if (!parseArguments(app.arguments(), &opt))
        return 2;
    const QString decryptAll = QCoreApplication::applicationDirPath() + QStringLiteral("/decrypt_all");
    if (!QFileInfo(decryptAll).isExecutable()) {
        std::fprintf(stderr, "%s is missing (build the decrypt_all target)\n", qPrintable(decryptAll));
        return 2;
    }
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_decrypt-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    const QString home = opt.keep.isEmpty() ? dir.path() : QFileInfo(opt.keep).absoluteFilePath();
    QDir().mkpath(home);
    Backup backup;
    if (!buildBackup(home, opt.count, &backup)) {
        std::fprintf(stderr, "the backup cannot be written\n");
        return 2;
    }
    int storedFiles = 0;
    qint64 storedBytes = 0;
    countFiles(backup.path, &storedFiles, &storedBytes);

    // Each side's output is checked and removed outside the timing, and the
    // file system synced, so that no write-back of one run falls on the next.
    bool wrong = false;
    auto checkAndRemove = [&](const QString& to, int files, qint64 bytes, const char* what) {
        int n = 0;
        qint64 b = 0;
        countFiles(to, &n, &b);
        if (n != files || b != bytes) {
            std::fprintf(stderr, "%s: %d files, %lld bytes (expected %d, %lld)\n", what, n,
                         static_cast<long long>(b), files, static_cast<long long>(bytes));
            wrong = true;
        }
        QDir(to).removeRecursively();
        syncDir(dir.path());
    };
    struct Side {
        const char* name;
        QString program;
        QStringList arguments;
        int files;
        qint64 bytes;
        std::vector<double> seconds;
    };
    const QString out = dir.filePath(QStringLiteral("out"));
    std::vector<Side> sides;
    sides.push_back({"cp -r", QStringLiteral("cp"), {QStringLiteral("-r"), backup.path, out}, storedFiles,
                     storedBytes, {}});
    sides.push_back({"decrypt all (scan's working copies)", decryptAll,
                     {backup.path, kPassword, out, QStringLiteral("scratch")}, backup.count, backup.plainBytes, {}});
    if (opt.kept)
        sides.push_back({"decrypt all (kept, one sync pass)", decryptAll,
                         {backup.path, kPassword, out, QStringLiteral("kept")}, backup.count, backup.plainBytes, {}});

    printLoad("at the start");
    syncDir(dir.path());
    for (int round = 0; round < opt.rounds; ++round) {
        std::printf("round %d:", round + 1);
        // Rotate which side goes first.
        for (size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + size_t(round)) % sides.size()];
            const double s = timedRun(side.program, side.arguments);
            if (s < 0) {
                std::fprintf(stderr, "\n%s failed in round %d\n", side.name, round + 1);
                return 2;
            }
            checkAndRemove(out, side.files, side.bytes, side.name);
            side.seconds.push_back(s);
            std::printf(" %s %.3f s;", side.name, s);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    const double cp = median(sides[0].seconds);
    std::printf("baseline cp -r of the encrypted folder %.3f s (median of %d rounds, whole processes)\n", cp,
                opt.rounds);
    for (size_t k = 1; k < sides.size(); ++k) {
        const double d = median(sides[k].seconds);
        const double ratio = d / cp;
        std::printf("%s %.3f s: ratio %.2f, goal at most %.1f: %s\n", sides[k].name, d, ratio, kGoal,
                    ratio <= kGoal ? "met" : "MISSED");
    }
    if (wrong)
        std::printf("an output was not what was expected (see above)\n");
    printLoad("at the end");
    return 0;
}
