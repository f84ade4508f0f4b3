// Times the export of a camera roll of many photos (20,000 files, 1 GiB in
// total by default; or the count and the MiB as arguments) beside a plain
// `cp -r` of the same files, in the same run and on the same disk. Each copy
// is timed until it returns and until its data is on the disk (syncfs);
// five rounds alternate which copy goes first, and the medians are compared.
// Prints the export's figure beside the cp baseline, their ratio and the goal
// (the export at least 0.9 times as fast as cp until on disk), and exits 0
// whatever happens; a copy that fails or writes the wrong files is printed
// and counts as missed.

#include "ProgramHeap.h"
#include "CBackupExporter.h"
#include "CIProgressCallback.h"
#include "Log.h"

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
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

class Progress : public CIProgressCallback
{
public:
    void setRange(int max) override { m_range = max; }
    int range() const override { return m_range; }
    bool advance(double) override
    {
        ++calls;
        return true;
    }
    bool finish() override { return true; }
    int m_range = 0;
    qint64 calls = 0;
};

void syncDir(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

struct Timing {
    double returned = 0;  // seconds until the copy returned
    double synced = 0;    // seconds until its data was on the disk
};

bool countFiles(const QString& dir, int* files, qint64* bytes)
{
    *files = 0;
    *bytes = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++*files;
        *bytes += it.fileInfo().size();
    }
    return true;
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
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const qint64 totalMiB = argc > 2 ? std::max(1, atoi(argv[2])) : 1024;
    const qint64 size = totalMiB * 1024 * 1024 / count;

    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_export-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return nothingMeasured();
    }
    SetLogfile2(dir.filePath(QStringLiteral("bench.log")).toLocal8Bit().constData(), 0x500000);
    const QString src = dir.filePath(QStringLiteral("DCIM"));
    QDir().mkpath(src);

    // Photos of incompressible bytes behind a JPEG start, dated a minute apart.
    VqBackup store;
    VqData* roll = store.createVqData(DT_CameraRoll);
    QVector<VqAbstractItem*> rows;
    QByteArray content(int(size), Qt::Uninitialized);
    QRandomGenerator random(42);
    const QDateTime first(QDate(2023, 1, 1), QTime(8, 0), Qt::UTC);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        random.fillRange(reinterpret_cast<quint32*>(content.data()), int(size / 4));
        content[0] = char(0xFF);
        content[1] = char(0xD8);
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        const QString path = src + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return nothingMeasured();
        }
        f.close();
        const QDateTime when = first.addSecs(60LL * i);
        auto* item = new VqFileItem({name, QString::number(size), when.toString()}, VqFileItem::Photo, path, size);
        item->setSortValue(2, when);
        rows.append(item);
    }
    roll->addItems(rows);
    roll->fillDataOver();
    for (VqAbstractItem* row : rows)
        roll->setRecover(row, true);
    syncDir(src);
    const qint64 total = size * count;
    std::printf("Export of %d photos of %lld bytes (%.1f MiB in total); sources written in %.1f s\n", count,
                static_cast<long long>(size), total / 1048576.0, t.elapsed() / 1000.0);

    bool broken = false;  // a copy failed: its time measures nothing
    auto runCp = [&](const QString& to) -> Timing {
        Timing r;
        QElapsedTimer e;
        e.start();
        QProcess cp;
        cp.start(QStringLiteral("cp"), {QStringLiteral("-r"), src, to});
        cp.waitForFinished(-1);
        r.returned = e.nsecsElapsed() / 1e9;
        syncDir(to);
        r.synced = e.nsecsElapsed() / 1e9;
        if (cp.exitStatus() != QProcess::NormalExit || cp.exitCode() != 0) {
            std::fprintf(stderr, "cp failed\n");
            broken = true;
        }
        return r;
    };
    auto runExport = [&](const QString& to) -> Timing {
        Timing r;
        Progress progress;
        CBackupExporter exporter;
        QElapsedTimer e;
        e.start();
        const bool ok = exporter.exportBackup(&store, QDir(to), &progress, {DT_CameraRoll});
        r.returned = e.nsecsElapsed() / 1e9;
        syncDir(to);
        r.synced = e.nsecsElapsed() / 1e9;
        if (!ok) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(exporter.lastError()));
            broken = true;
        }
        return r;
    };
    auto check = [&](const QString& to, const char* what) {
        int files = 0;
        qint64 bytes = 0;
        countFiles(to, &files, &bytes);
        if (files != count || bytes != total) {
            std::fprintf(stderr, "%s: %d files, %lld bytes\n", what, files, static_cast<long long>(bytes));
            broken = true;
        }
    };
    auto remove = [&](const QString& to) {
        QDir(to).removeRecursively();
        syncDir(dir.path());
    };

    std::vector<double> cpReturned, cpSynced, exReturned, exSynced;
    const int rounds = 5;
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the start: %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
    for (int round = 0; round < rounds; ++round) {
        const QString cpTo = dir.filePath(QStringLiteral("cp"));
        const QString exTo = dir.filePath(QStringLiteral("export"));
        Timing c;
        Timing x;
        if (round % 2 == 0) {
            c = runCp(cpTo);
            check(cpTo, "cp");
            remove(cpTo);
            x = runExport(exTo);
            check(exTo, "export");
            remove(exTo);
        } else {
            x = runExport(exTo);
            check(exTo, "export");
            remove(exTo);
            c = runCp(cpTo);
            check(cpTo, "cp");
            remove(cpTo);
        }
        std::printf("round %d: cp -r %.2f s (%.2f s to disk), export %.2f s (%.2f s to disk)\n", round + 1,
                    c.returned, c.synced, x.returned, x.synced);
        cpReturned.push_back(c.returned);
        cpSynced.push_back(c.synced);
        exReturned.push_back(x.returned);
        exSynced.push_back(x.synced);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const Timing medCp{median(cpReturned), median(cpSynced)};
    const Timing medExport{median(exReturned), median(exSynced)};
    kal_log::closeLog();
    if (broken) {
        std::fprintf(stderr, "bench_export: a copy failed or wrote the wrong files (above); no figures\n");
        return nothingMeasured();
    }
    const double mib = total / 1048576.0;
    std::printf("median of %d, until returned: export %.0f MiB/s, baseline cp -r %.0f MiB/s, ratio export/cp %.3f "
                "(no goal)\n",
                rounds, mib / medExport.returned, mib / medCp.returned, medCp.returned / medExport.returned);
    const double ratio = medCp.synced / medExport.synced;
    std::printf("median of %d, until on disk:  export %.0f MiB/s, baseline cp -r %.0f MiB/s, ratio export/cp %.3f, "
                "goal >= 0.90: %s\n",
                rounds, mib / medExport.synced, mib / medCp.synced, ratio, ratio >= 0.9 ? "met" : "MISSED");
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
