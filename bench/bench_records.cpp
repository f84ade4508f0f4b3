// Times the record collection of a large backup: 100,000 messages in 2,000
// threads, 10,000 contacts, 50,000 calls and 5,000 notes. Reports the time
// and rate per kind and the peak memory. Exit code 1 when the messages take
// a second or more, or a table-backed kind reads fewer than 200,000 records
// a second.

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

#include <cstdio>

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
        bool tableBacked;
    };
    const Kind kinds[] = {{6, "Message", 100000, true},
                          {8, "Contact", 10000, true},
                          {9, "CallHistory", 50000, true},
                          {13, "Note", 5000, false}};
    bool ok = true;
    for (const Kind& k : kinds) {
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
        const double s = t.nsecsElapsed() / 1e9;
        const double rate = k.records / s;
        std::printf("%-12s %6d rows -> %5d items in %7.3f s  (%9.0f records/s)\n", k.name, k.records,
                    store.getVqData(k.type)->allCount(0), s, rate);
        if (k.type == 6 && s >= 1.0)
            ok = false;
        if (k.tableBacked && rate < 200000)
            ok = false;
    }
    std::printf("peak memory: %ld MiB\n", peakKiB() / 1024);
    CiTunesBackupManager::releaseInstance();
    return ok ? 0 : 1;
}
