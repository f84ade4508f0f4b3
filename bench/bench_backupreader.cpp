// Times the backup list and the password check of an encrypted backup with
// the iteration counts current iOS uses, against two bare OpenSSL PBKDF2
// calls with the same counts. Prints the goal (the check at most 1.2 times
// the bare calls) with "MISSED" when it is not met; exits 0 either way (a
// backup that cannot be built or a check that answers wrongly is printed and
// counts as missed).

#include "ProgramHeap.h"
#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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
