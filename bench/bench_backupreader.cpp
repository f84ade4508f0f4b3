// Times the backup list, the loading of a phone-sized file list (plain and
// encrypted: time, heap allocations, bytes and read calls) and the password
// check of an encrypted backup with the iteration counts current iOS uses,
// against two bare OpenSSL PBKDF2 calls with the same counts. Prints the goal (the check at most 1.2 times
// the bare calls) with "MISSED" when it is not met; exits 0 either way (a
// backup that cannot be built or a check that answers wrongly is printed and
// counts as missed).

#include "ProgramHeap.h"
#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "HeapReturn.h"
#include "Log.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>

// Every heap block the program asks for is counted (the C library's own
// functions do the work), so the file list's loading can say how many it made.
namespace {
std::atomic<long> g_allocations{0};
}
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}
#endif

namespace {

constexpr quint32 kDpic = 10000000;
constexpr quint32 kIter = 10000;

double bareDerivation(const QByteArray& password, const QByteArray& dpsl, const QByteArray& salt)
{
    QElapsedTimer t;
    t.start();
    unsigned char k1[32], k2[32];
    PKCS5_PBKDF2_HMAC(password.constData(), password.size(), reinterpret_cast<const unsigned char*>(dpsl.constData()),
                      dpsl.size(), int(kDpic), EVP_sha256(), 32, k1);
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(k1), 32, reinterpret_cast<const unsigned char*>(salt.constData()),
                      salt.size(), int(kIter), EVP_sha1(), 32, k2);
    return t.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long allocations()
{
#ifdef __GLIBC__
    return g_allocations.load();
#else
    return -1;
#endif
}

// Bytes read and read calls of the process so far (-1 where not known).
struct ReadCount {
    qint64 bytes = -1;
    qint64 calls = -1;
};
ReadCount readsSoFar()
{
    ReadCount c;
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return c;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            c.bytes = line.mid(7).toLongLong();
        else if (line.startsWith("syscr: "))
            c.calls = line.mid(7).toLongLong();
    }
    return c;
}

// A phone's file list: 25,000 rows over 300 domains.
BackupFixture::Options phoneSized()
{
    BackupFixture::Options o;
    o.udid = QStringLiteral("feed%1").arg(0, 36, 16, QLatin1Char('0'));
    for (int f = 0; f < 25000; ++f) {
        const QString domain = f % 3 == 0 ? QStringLiteral("CameraRollDomain")
                                          : QStringLiteral("AppDomain-com.example.app%1").arg(f % 300);
        o.files.append({domain, QStringLiteral("Library/Caches/folder%1/file%2.dat").arg(f % 97).arg(f),
                        QByteArray()});
    }
    return o;
}

// The resident size of the process, in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024.0;
    return -1;
}

// A review's memory: the file list loaded and a kind's rows made from it on
// a thread of their own (as the scan does), then the reader and the store
// let go of, then the heap handed back. Prints the resident size at each
// step.
bool measureRelease(const QString& path)
{
    const double start = residentMiB();
    auto reader = std::make_unique<CiTunesBackup>();
    auto store = std::make_unique<VqBackup>();
    bool ok = false;
    std::thread scan([&] {
        ok = reader->parseFromPath(path) && reader->loadManifest();
        if (!ok)
            return;
        VqData* files = store->createVqData(DT_CameraRoll);
        for (const BackupFileEntry& e : reader->manifest()->entries())
            files->addItem(new VqFileItem({e.relativePath.section(QLatin1Char('/'), -1), e.domain},
                                          VqFileItem::Other, e.domain + QLatin1Char('/') + e.relativePath,
                                          BackupManifest::info(e).size));
    });
    scan.join();
    if (!ok)
        return false;
    const double loaded = residentMiB();
    const int handedBack = HeapReturn::completed();
    reader.reset();
    store.reset();  // asks for the hand-back
    const double released = residentMiB();
    QElapsedTimer wait;
    wait.start();
    while (HeapReturn::completed() == handedBack && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double after = residentMiB();
    std::printf("Resident: %.1f MiB at the start, %.1f MiB with the list and its rows, %.1f MiB once let go of, "
                "%.1f MiB after the hand-back%s\n",
                start, loaded, released, after, HeapReturn::completed() == handedBack ? " (NOT RUN)" : "");
    return true;
}

// The processor time of this thread so far, in ms: less at the mercy of a
// busy machine than the time on the clock.
double threadMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// Loads the file list of `path` five times; prints the median time, the
// heap blocks and the reading of one load.
bool timeFileList(const char* what, const QString& path, const QString& password)
{
    std::vector<double> times, cpu;
    long blocks = 0, faults = 0;
    ReadCount before, after;
    int rows = 0;
    for (int run = 0; run < 5; ++run) {
        CiTunesBackup b;
        if (!b.parseFromPath(path))
            return false;
        if (!password.isEmpty() && b.checkPassword(password) != CiTunesBackup::PasswordResult::Ok)
            return false;
        const long a0 = allocations();
        before = readsSoFar();
        const long f0 = minorFaults();
        const double c0 = threadMs();
        QElapsedTimer t;
        t.start();
        if (!b.loadManifest())
            return false;
        times.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(threadMs() - c0);
        faults = minorFaults() - f0;
        after = readsSoFar();
        blocks = allocations() - a0;
        rows = b.manifest()->count();
    }
    std::printf("File list, %s, %d rows: median of 5 %.1f ms (processor %.1f ms), %ld heap blocks (%.1f a row), "
                "%ld page faults, read %.1f MiB in %lld calls\n",
                what, rows, median(times), median(cpu), blocks, double(blocks) / std::max(rows, 1), faults,
                (after.bytes - before.bytes) / 1048576.0, static_cast<long long>(after.calls - before.calls));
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
    QTemporaryDir dir;
    if (!dir.isValid())
        return nothingMeasured();
    SetLogLevel(3);  // keep the benchmark's own output clean

    // 50 backups of a few dozen files each.
    const QString root = dir.filePath(QStringLiteral("backups"));
    for (int i = 0; i < 50; ++i) {
        BackupFixture::Options o;
        o.udid = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
        o.deviceName = QStringLiteral("Device %1").arg(i);
        o.lastBackupDate = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addDays(i);
        for (int f = 0; f < 40; ++f)
            o.files.append({QStringLiteral("HomeDomain"), QStringLiteral("Library/file%1.bin").arg(f), QByteArray(512, 'd')});
        if (!BackupFixture::write(root, o).ok)
            return nothingMeasured();
    }
    CiTunesBackupManager* m = CiTunesBackupManager::getInstance();
    m->setSearchRoots({root});
    std::vector<double> listing;
    int found = 0;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        found = m->searchBackups();
        listing.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("Listing %d backups: first %.1f ms, median of 7 %.1f ms (no goal)\n", found, listing.front(),
                median(listing));

    {
        BackupFixture::Options big = phoneSized();
        const BackupFixture::Result plain = BackupFixture::write(dir.filePath(QStringLiteral("big")), big);
        big.encrypted = true;
        big.password = QStringLiteral("pw");
        const BackupFixture::Result locked = BackupFixture::write(dir.filePath(QStringLiteral("bigenc")), big);
        if (!plain.ok || !locked.ok || !timeFileList("plain", plain.path, QString())
            || !timeFileList("encrypted", locked.path, big.password) || !measureRelease(plain.path))
            return nothingMeasured();
    }
    // "list": the lists only, without the minute of key derivation below.
    if (app.arguments().contains(QStringLiteral("list")))
        return 0;

    // One encrypted backup with the real counts.
    std::printf("Building an encrypted backup with DPIC %u / ITER %u ...\n", kDpic, kIter);
    BackupFixture::Options enc;
    enc.encrypted = true;
    enc.password = QStringLiteral("correct horse battery staple");
    enc.dpic = kDpic;
    enc.iter = kIter;
    const BackupFixture::Result r = BackupFixture::write(dir.filePath(QStringLiteral("enc")), enc);
    if (!r.ok)
        return nothingMeasured();

    const QByteArray pw = enc.password.toUtf8();
    const QByteArray dpsl = BackupFixture::randomBytes(20), salt = BackupFixture::randomBytes(20);
    // Interleaved runs, medians: the machine is shared, single runs are noisy.
    std::vector<double> bares, checks;
    bool ok = true;
    for (int run = 0; run < 3; ++run) {
        bares.push_back(bareDerivation(pw, dpsl, salt));
        CiTunesBackup fresh;  // no manager: nothing cached
        fresh.parseFromPath(r.path);
        QElapsedTimer t;
        t.start();
        ok = ok && fresh.checkPassword(enc.password) == CiTunesBackup::PasswordResult::Ok;
        checks.push_back(t.nsecsElapsed() / 1e6);
    }
    bares.push_back(bareDerivation(pw, dpsl, salt));
    const double bare = median(bares);
    const double check = median(checks);

    CiTunesBackup other;
    other.parseFromPath(r.path);
    QElapsedTimer t;
    t.start();
    const bool wrong = other.checkPassword(QStringLiteral("wrong")) == CiTunesBackup::PasswordResult::WrongPassword;
    const double wrongCheck = t.nsecsElapsed() / 1e6;

    CiTunesBackup viaManager(m);
    viaManager.parseFromPath(r.path);
    viaManager.checkPassword(enc.password);
    CiTunesBackup again(m);
    again.parseFromPath(r.path);
    t.restart();
    again.checkPassword(enc.password);
    const double cached = t.nsecsElapsed() / 1e6;

    const double ratio = check / bare;
    std::printf("Two bare PBKDF2 calls (SHA-256 x %u, SHA-1 x %u): median of 4 %.0f ms\n", kDpic, kIter, bare);
    std::printf("Password check, right password: median of 3 %.0f ms (%s), ratio %.3f\n", check,
                ok ? "opened" : "FAILED", ratio);
    std::printf("Password check, wrong password: %.0f ms (%s)\n", wrongCheck, wrong ? "refused" : "FAILED");
    std::printf("Password check again in the same session: %.3f ms\n", cached);
    CiTunesBackupManager::releaseInstance();
    if (!ok || !wrong)
        return nothingMeasured();
    std::printf("goal: the check at most 1.2 times the bare derivation: %.3f, %s\n", ratio,
                ratio <= 1.2 ? "met" : "MISSED");
    return 0;
}
