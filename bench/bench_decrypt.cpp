// Times decrypting every file of an encrypted backup beside a plain `cp -r`
// of the same content, both as whole processes: decrypt_all (opens the
// backup, checks the password, reads the file list and writes every file to
// a fresh folder, as the scan writes its working copies) and cp -r of a
// plain copy of the decrypted tree (the same files, the same bytes written,
// the same folders). Rounds rotate which side goes first; each side writes
// into a fresh folder, checked (file count and bytes) and removed outside
// the timing, after which the file system is synced so that no write-back
// of one run falls on the next. A third side, on by default, writes the
// files as a user keeps them (one batch made durable by one sync pass
// before any file is named); it syncs what cp -r does not, so it is shown
// but not judged.
//
// The backup is shaped like a phone's: 24,863 files by default (or the first
// argument), 4.4 KiB a file on average, stored in the 256 two-hex-digit
// prefix folders of an iTunes-format backup. Most are tiny (preferences,
// caches, small databases: 62 % below 1 KiB, 34 % of 1 - 6 KiB, 4 % of
// 6 - 32 KiB) in about 6,000 folders of 400 apps; 200 media files of
// 50 - 500 KiB (as many small ones as big ones); four databases of 2, 3, 4
// and 6 MiB. Per-file costs (creating, naming, folders) weigh as they do on
// a phone's backup. Options: --rounds n (5), --keep folder (keeps the built
// backup for later runs), --no-kept (leaves out the third side).
//
// Each side's wall time and CPU time (user + system of the child, from
// wait4) are printed per round, then their medians, the ratios to cp -r and
// the goal (at most 1.5 times cp -r, wall and CPU) with "met" or "MISSED"
// judged on the printed figure, and the load of the machine. Exit code 0
// once it ran (2 when the backup cannot be built or a run fails).

#include "ProgramHeap.h"
#include "BackupFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr double kGoal = 1.5;
constexpr int kPhoneFiles = 24863;
const QString kPassword = QStringLiteral("bench");

void syncDir(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void countFiles(const QString& dir, int* files, qint64* bytes, int* folders = nullptr)
{
    *files = 0;
    *bytes = 0;
    if (folders)
        *folders = 0;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isDir()) {
            if (folders)
                ++*folders;
            continue;
        }
        ++*files;
        *bytes += it.fileInfo().size();
    }
}

// Random content of `size` bytes (incompressible, as encrypted data is).
QByteArray randomContent(int size, QRandomGenerator& random)
{
    QByteArray content(size, '\0');
    random.fillRange(reinterpret_cast<quint32*>(content.data()), size / 4);
    return content;
}

// The files of a phone-shaped backup (see the top of the file).
QList<BackupFixture::File> makeFiles(int count)
{
    QRandomGenerator random(24863);
    QList<BackupFixture::File> files;
    // Four databases of several MiB.
    const int databases[] = {2, 3, 4, 6};
    const char* databasePaths[] = {"Library/SMS/sms.db", "Library/AddressBook/AddressBookImages.sqlitedb",
                                   "Media/PhotoData/Photos.sqlite", "Library/Mail/Envelope Index"};
    for (int k = 0; k < 4 && files.size() < count; ++k)
        files << BackupFixture::File(k == 2 ? QStringLiteral("CameraRollDomain") : QStringLiteral("HomeDomain"),
                                     QString::fromLatin1(databasePaths[k]),
                                     randomContent(databases[k] * 1024 * 1024, random));
    // 200 media files of 50 - 500 KiB, spread evenly on a log scale.
    const int media = std::min(200, std::max(0, count - files.size()) / 100);
    for (int k = 0; k < media; ++k) {
        const double kib = 50.0 * std::pow(10.0, random.generateDouble());
        const QString path = QStringLiteral("Media/DCIM/%1APPLE/IMG_%2.HEIC").arg(100 + k / 100).arg(k, 4, 10,
                                                                                                   QLatin1Char('0'));
        files << BackupFixture::File(QStringLiteral("CameraRollDomain"), path,
                                     randomContent(int(kib * 1024), random));
    }
    // The rest tiny, in about 6,000 folders of 400 apps.
    for (int i = 0; files.size() < count; ++i) {
        const int pick = int(random.bounded(100));
        const int size = pick < 62 ? int(random.bounded(1024))
                         : pick < 96 ? 1024 + int(random.bounded(5 * 1024))
                                     : 6 * 1024 + int(random.bounded(26 * 1024));
        const int folder = int(random.bounded(4800));
        const QString domain = QStringLiteral("AppDomain-com.example.app%1").arg(folder % 400);
        const QString path = QStringLiteral("Library/Caches/c%1/item%2.plist").arg(folder / 400).arg(i);
        files << BackupFixture::File(domain, path, randomContent(size, random));
    }
    return files;
}

struct Backup {
    QString path;   // the encrypted backup
    QString plain;  // the same content as plain files, <domain>/<relative path>
    int count = 0;
    qint64 plainBytes = 0;
};

// The encrypted backup of `count` files and its plain copy, written into
// `folder` unless they are there from an earlier run with the same count.
bool buildBackup(const QString& folder, int count, Backup* out)
{
    QElapsedTimer t;
    t.start();
    const QList<BackupFixture::File> files = makeFiles(count);
    std::vector<int> sizes;
    out->count = files.size();
    out->plainBytes = 0;
    for (const BackupFixture::File& f : files) {
        out->plainBytes += f.content.size();
        sizes.push_back(f.content.size());
    }
    std::sort(sizes.begin(), sizes.end());
    out->plain = folder + QStringLiteral("/plain");
    const QString marker = folder + QStringLiteral("/built-3-%1").arg(count);  // the layout, the count
    QDir existing(folder + QStringLiteral("/backups"));
    const QStringList found = existing.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool reused = false;
    if (QFileInfo::exists(marker) && found.size() == 1) {
        out->path = existing.filePath(found.first());
        reused = true;
    } else {
        QFile::remove(marker);
        QDir(folder + QStringLiteral("/backups")).removeRecursively();
        QDir(out->plain).removeRecursively();
        BackupFixture::Options o;
        o.encrypted = true;
        o.password = kPassword;
        o.files = files;
        const BackupFixture::Result r = BackupFixture::write(folder + QStringLiteral("/backups"), o);
        if (!r.ok)
            return false;
        out->path = r.path;
        for (const BackupFixture::File& f : files) {
            const QString path = out->plain + QLatin1Char('/') + f.domain + QLatin1Char('/') + f.relativePath;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(f.content) != f.content.size())
                return false;
        }
        QFile m(marker);
        m.open(QIODevice::WriteOnly);
    }
    syncDir(folder);
    int storedFiles = 0;
    int plainFolders = 0;
    qint64 storedBytes = 0;
    countFiles(out->path, &storedFiles, &storedBytes);
    int plainFiles = 0;
    qint64 plainBytes = 0;
    countFiles(out->plain, &plainFiles, &plainBytes, &plainFolders);
    auto share = [&](int below) {
        return 100.0 * double(std::lower_bound(sizes.begin(), sizes.end(), below) - sizes.begin()) / sizes.size();
    };
    std::printf("encrypted backup of %d files (%.1f MiB decrypted, %.2f KiB a file on average, median %.2f KiB; "
                "%.0f %% below 1 KiB, %.1f %% below 8 KiB, %d of 50 KiB or more, largest %.1f MiB; "
                "stored folder %d files, %.1f MiB) %s in %.1f s\n",
                out->count, out->plainBytes / 1048576.0, out->plainBytes / 1024.0 / out->count,
                sizes[sizes.size() / 2] / 1024.0, share(1024), share(8 * 1024),
                int(sizes.end() - std::lower_bound(sizes.begin(), sizes.end(), 50 * 1024)),
                sizes.back() / 1048576.0, storedFiles, storedBytes / 1048576.0, reused ? "found" : "built",
                t.elapsed() / 1000.0);
    std::printf("plain copy: %d files, %.1f MiB, %d folders\n", plainFiles, plainBytes / 1048576.0, plainFolders);
    return plainFiles == out->count && plainBytes == out->plainBytes;
}

struct Times {
    double wall = -1;  // seconds from the start of the child to its end
    double cpu = -1;   // user + system seconds of the child
};

// Runs a program to its end (its output to /dev/null); Times of -1 when it
// could not run or failed.
Times timedRun(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString& a : arguments)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return {};
    }
    timespec end;
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    Times t;
    t.wall = double(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    t.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Options {
    int count = kPhoneFiles;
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
            o->count = std::max(300, a.toInt(&ok));
        if (!ok) {
            std::fprintf(stderr, "usage: %s [files] [--rounds n] [--keep folder] [--no-kept]\n",
                         qPrintable(args.first()));
            return false;
        }
    }
    return true;
}

void printLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f on %ld cores\n", when, load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
}

// "ratio 1.23, goal at most 1.5: met", judged on the ratio as printed.
void printVerdict(const char* what, double ratio)
{
    const double shown = std::round(ratio * 100) / 100;
    std::printf("%s ratio %.2f, goal at most %.2f: %s", what, shown, kGoal, shown <= kGoal ? "met" : "MISSED");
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

    // Each side's output is checked and removed outside the timing, and the
    // file system synced, so that no write-back of one run falls on the next.
    bool wrong = false;
    auto checkAndRemove = [&](const QString& to, const char* what) {
        int n = 0;
        qint64 b = 0;
        countFiles(to, &n, &b);
        if (n != backup.count || b != backup.plainBytes) {
            std::fprintf(stderr, "%s: %d files, %lld bytes (expected %d, %lld)\n", what, n,
                         static_cast<long long>(b), backup.count, static_cast<long long>(backup.plainBytes));
            wrong = true;
        }
        QDir(to).removeRecursively();
        syncDir(dir.path());
    };
    struct Side {
        const char* name;
        QString program;
        QStringList arguments;
        bool judged;
        std::vector<double> wall;
        std::vector<double> cpu;
    };
    const QString out = dir.filePath(QStringLiteral("out"));
    std::vector<Side> sides;
    sides.push_back({"cp -r", QStringLiteral("cp"), {QStringLiteral("-r"), backup.plain, out}, false, {}, {}});
    sides.push_back({"decrypt all", decryptAll, {backup.path, kPassword, out, QStringLiteral("scratch")}, true, {},
                     {}});
    if (opt.kept)
        sides.push_back({"decrypt all (kept, one sync pass)", decryptAll,
                         {backup.path, kPassword, out, QStringLiteral("kept")}, false, {}, {}});

    printLoad("at the start");
    syncDir(dir.path());
    for (int round = 0; round < opt.rounds; ++round) {
        std::printf("round %d:", round + 1);
        // Rotate which side goes first.
        for (size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + size_t(round)) % sides.size()];
            const Times t = timedRun(side.program, side.arguments);
            if (t.wall < 0) {
                std::fprintf(stderr, "\n%s failed in round %d\n", side.name, round + 1);
                return 2;
            }
            checkAndRemove(out, side.name);
            side.wall.push_back(t.wall);
            side.cpu.push_back(t.cpu);
            std::printf(" %s %.3f s (CPU %.3f s);", side.name, t.wall, t.cpu);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    const double cpWall = median(sides[0].wall);
    const double cpCpu = median(sides[0].cpu);
    std::printf("baseline cp -r of the plain content: wall %.3f s, CPU %.3f s (medians of %d rounds, whole "
                "processes)\n",
                cpWall, cpCpu, opt.rounds);
    for (size_t k = 1; k < sides.size(); ++k) {
        const double wall = median(sides[k].wall);
        const double cpu = median(sides[k].cpu);
        std::printf("%s: wall %.3f s, CPU %.3f s; ", sides[k].name, wall, cpu);
        if (sides[k].judged) {
            printVerdict("wall", wall / cpWall);
            std::printf("; ");
            printVerdict("CPU", cpu / cpCpu);
            std::printf("\n");
        } else {
            std::printf("wall ratio %.2f, CPU ratio %.2f (not judged: it also syncs the files to the disk)\n",
                        wall / cpWall, cpu / cpCpu);
        }
    }
    if (wrong)
        std::printf("an output was not what was expected (see above)\n");
    printLoad("at the end");
    return 0;
}
