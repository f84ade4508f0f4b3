// Times the record collection of a large backup: 100,000 messages in 2,000
// threads, 10,000 contacts, 50,000 calls and 5,000 notes. Reports the time
// and rate per kind and the peak memory. Exit code 1 when the messages take
// a second or more, or a kind reads fewer than 200,000 records a second.

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"
#include "RecordFixture.h"

#include <VqBackup.h>
#include <VqData.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetLogLevel(3);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;

    // With a folder argument the backup is kept there and reused by later runs.
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("backups"));
    QElapsedTimer build;
    build.start();
    BackupFixture::Options o;
    BackupFixture::Result r;
    r.path = root + QLatin1Char('/') + o.udid;
    if (!QFileInfo::exists(r.path + QStringLiteral("/Manifest.db"))) {
        o.files = RecordFixture::bulkFiles(RecordFixture::BulkSizes());
        r = BackupFixture::write(root, o);
        if (!r.ok)
            return 2;
        o.files.clear();
    }
    std::printf("backup built in %.1f s; peak memory before collecting: %ld MiB\n", build.elapsed() / 1000.0,
                peakKiB() / 1024);

    struct Kind {
        int type;
        const char* name;
        int records;  // rows of the source table
    };
    const Kind kinds[] = {{6, "Message", 100000}, {8, "Contact", 10000}, {9, "CallHistory", 50000}, {13, "Note", 5000}};
    // Each kind is collected three times. The median is the figure judged;
    // the first run is shown as well, since a fresh process pays for every
    // new page of memory it touches (on a virtual machine that alone can
    // double the time of a small kind).
    constexpr int kRounds = 3;
    bool ok = true;
    for (const Kind& k : kinds) {
        double seconds[kRounds] = {};
        int items = 0;
        for (double& s : seconds) {
            CiTunesBackup backup;
            if (!backup.parseFromPath(r.path))
                return 2;
            backup.setTmpPathForRecovery(dir.filePath(QStringLiteral("work")));
            if (!backup.loadManifest())
                return 2;
            VqBackup store;
            QElapsedTimer t;
            t.start();
            backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(k.type)}, true);
            s = t.nsecsElapsed() / 1e9;
            items = store.getVqData(k.type)->allCount(0);
        }
        const double first = seconds[0];
        std::sort(std::begin(seconds), std::end(seconds));
        const double median = seconds[kRounds / 2];
        const double rate = k.records / median;
        std::printf("%-12s %6d rows -> %5d items in %7.3f s  (%9.0f records/s; first run %.3f s)\n", k.name,
                    k.records, items, median, rate, first);
        if (k.type == 6 && median >= 1.0)
            ok = false;
        if (rate < 200000)
            ok = false;
    }
    std::printf("peak memory: %ld MiB\n", peakKiB() / 1024);
    CiTunesBackupManager::releaseInstance();
    return ok ? 0 : 1;
}
