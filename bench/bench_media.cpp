// Times the collection of a camera roll of many small photos (20,000 by
// default, or the first argument) with their Photos library database, from a
// plain and from an encrypted backup, and reports the peak memory of each
// collection and the speed of the encrypted scan against the plain one, with
// its goal (at least half the plain speed) and "MISSED" when it is not met.
// Exits 0 either way; a collection that failed or lost photos is printed
// and its goal counts as missed.

#include "ProgramHeap.h"
#include "BenchMemory.h"
#include "BackupFixture.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "Log.h"
#include "MediaFixture.h"

#include <VqBackup.h>
#include <VqData.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iterator>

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

// Peak resident memory of the process in KiB (VmHWM).
qint64 peakKiB()
{
    return statusKiB("VmHWM");
}

qint64 currentKiB()
{
    return statusKiB("VmRSS");
}

// Starts a new peak measurement (Linux: "5" resets VmHWM to the current size).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

bool run(const QString& root, int count, bool encrypted, double* photosPerSecond)
{
    const QString password = QStringLiteral("bench");
    BackupFixture::Options o;
    o.udid = encrypted ? QStringLiteral("bench-media-encrypted") : QStringLiteral("bench-media-plain");
    o.encrypted = encrypted;
    o.password = password;
    QList<MediaFixture::Asset> assets;
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const QString dir = QStringLiteral("DCIM/%1APPLE").arg(100 + i / 1000);
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i % 10000, 4, 10, QLatin1Char('0'));
        MediaFixture::Asset a;
        a.directory = dir;
        a.fileName = name;
        a.created = base.addSecs(qint64(i) * 600);
        a.trashedState = i % 50 == 0 ? 1 : 0;
        a.originalName = i % 2 ? QStringLiteral("Original_%1.JPG").arg(i) : QString();
        a.latitude = i % 3 ? 48.0 + i * 1e-5 : -180.0;
        a.longitude = i % 3 ? 2.0 + i * 1e-5 : -180.0;
        assets << a;
        // Every fourth picture is unknown to the library: dated from EXIF.
        if (i % 4 == 3)
            assets.removeLast();
        o.files << BackupFixture::File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/") + dir + '/' + name,
                                       MediaFixture::jpeg(QStringLiteral("2019:02:03 04:05:06"), 256 + i % 512));
    }
    const SqliteFixture::Files lib = MediaFixture::photosDb(assets);
    if (!lib.ok)
        return false;
    o.files << BackupFixture::File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/PhotoData/Photos.sqlite"),
                                   lib.db);
    const BackupFixture::Result r = BackupFixture::write(root, o);
    o.files.clear();
    if (!r.ok)
        return false;
    const double buildMs = t.nsecsElapsed() / 1e6;

    // Three collections, each from a fresh backup object into its own
    // working folder (nothing decrypted before); the median is reported.
    constexpr int kRounds = 3;
    double times[kRounds] = {};
    double manifestMs = 0;
    int rows = 0;
    int deleted = 0;
    bool ok = true;
    qint64 peakGrowth = 0;
    qint64 peak = 0;
    qint64 calls = 0;
    for (int round = 0; round < kRounds && ok; ++round) {
        CiTunesBackupManager::releaseInstance();
        CiTunesBackup backup;
        if (!backup.parseFromPath(r.path))
            return false;
        if (encrypted && backup.checkPassword(password) != CiTunesBackup::PasswordResult::Ok)
            return false;
        backup.setTmpPathForRecovery(root + QStringLiteral("/work-%1-%2").arg(o.udid).arg(round));
        t.restart();
        if (!backup.loadManifest())
            return false;
        manifestMs = t.nsecsElapsed() / 1e6;

        VqBackup store;
        Progress progress;
        progress.setRange(100);
        const qint64 before = currentKiB();
        resetPeak();
        t.restart();
        ok = backup.collectDatas(&store, &progress, {0}, true);  // cloud code 0: camera roll
        times[round] = t.nsecsElapsed() / 1e6;
        peak = peakKiB();
        peakGrowth = peak - before;
        calls = progress.calls;
        VqData* data = store.getVqData(DT_CameraRoll);
        rows = data ? data->allCount(0) : 0;
        deleted = data ? data->allDeletedCount() : 0;
    }
    std::sort(std::begin(times), std::end(times));
    const double collectMs = times[kRounds / 2];
    *photosPerSecond = collectMs > 0 ? rows / (collectMs / 1000.0) : 0.0;
    std::printf("%-9s photos %6d  rows %6d (deleted %4d)  fixture %8.0f ms  manifest %7.1f ms  "
                "collect %8.1f ms (%7.0f photos/s; rounds %.0f / %.0f / %.0f ms)  peak +%6lld KiB (peak %lld KiB)  "
                "progress calls %lld  %s\n",
                encrypted ? "encrypted" : "plain", count, rows, deleted, buildMs, manifestMs, collectMs,
                *photosPerSecond, times[0], times[1], times[2], static_cast<long long>(peakGrowth),
                static_cast<long long>(peak), static_cast<long long>(calls), ok ? "ok" : "FAILED");
    return ok && rows == count;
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
    const int count = argc > 1 ? qMax(1, atoi(argv[1])) : 20000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return nothingMeasured();
    SetLogLevel(3);  // keep the benchmark's own output clean
    double plainRate = 0;
    double encryptedRate = 0;
    const bool plain = run(dir.filePath(QStringLiteral("plain")), count, false, &plainRate);
    const bool encrypted = run(dir.filePath(QStringLiteral("encrypted")), count, true, &encryptedRate);
    const double ratio = plainRate > 0 ? encryptedRate / plainRate : 0;
    std::printf("encrypted / plain speed: %.2f (goal at least 0.50): %s\n", ratio, ratio >= 0.5 ? "met" : "MISSED");
    // A collection that failed or lost photos is no figure: 2.
    return plain && encrypted ? 0 : 2;
}
