#include "BackupFixture.h"
#include "BackupPasswordCheck.h"
#include "BackupPlist.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A password check works on its own copy of the key bag: the reader it was
// taken from may go at any moment, and what the check finds reaches the
// reader (and the session) only while the reader exists.
class TstPasswordCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void answerReachesALivingReader_data();
    void answerReachesALivingReader();
    void checkOutlivesItsReader_data();
    void checkOutlivesItsReader();
    void readerDeletedWhileTheCheckRuns();

private:
    QString write(const QString& password, quint32 dpic, bool brokenManifestKey = false);

    QTemporaryDir m_root;
    int m_made = 0;
};

namespace {
const QString kPassword = QStringLiteral("check-pw");
#ifdef KAL_SANITIZED
// The sanitizers slow every round of the key derivation many times over.
constexpr quint32 kSlowDpic = 100000;
#else
constexpr quint32 kSlowDpic = 3000000;
#endif
using PR = CiTunesBackup::PasswordResult;
}

void TstPasswordCheck::initTestCase()
{
    QVERIFY(m_root.isValid());
}

void TstPasswordCheck::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
}

QString TstPasswordCheck::write(const QString& password, quint32 dpic, bool brokenManifestKey)
{
    BackupFixture::Options o;
    o.udid = QStringLiteral("CHECK-%1").arg(++m_made);
    o.encrypted = true;
    o.password = password;
    o.dpic = dpic;
    const BackupFixture::Result r = BackupFixture::write(m_root.path(), o);
    if (!r.ok)
        return QString();
    if (brokenManifestKey) {
        // ManifestKey: 4 bytes of class, then the wrapped key; one bit of the
        // wrapped key flipped fails the unwrap's integrity check.
        QFile f(r.path + "/Manifest.plist");
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        QVariantMap manifest = BackupPlist::parse(f.readAll()).toMap();
        QByteArray key = manifest.value("ManifestKey").toByteArray();
        if (key.size() != 44)
            return QString();
        key[10] = char(key.at(10) ^ 0x55);
        manifest.insert("ManifestKey", key);
        if (!BackupFixture::writePlist(r.path + "/Manifest.plist", manifest, true))
            return QString();
    }
    return r.path;
}

void TstPasswordCheck::answerReachesALivingReader_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("viaManager");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("result");
    QTest::newRow("right password") << kPassword << false << true << int(PR::Ok);
    QTest::newRow("right password, session keys kept") << kPassword << true << true << int(PR::Ok);
    QTest::newRow("wrong password") << "nope" << false << false << int(PR::WrongPassword);
    QTest::newRow("wrong password, with a manager") << "nope" << true << false << int(PR::WrongPassword);
}

void TstPasswordCheck::answerReachesALivingReader()
{
    QFETCH(QString, typed);
    QFETCH(bool, viaManager);
    QFETCH(bool, opens);
    QFETCH(int, result);
    const QString path = write(kPassword, 10);
    QVERIFY(!path.isEmpty());
    CiTunesBackup reader(viaManager ? CiTunesBackupManager::getInstance() : nullptr);
    QVERIFY(reader.parseFromPath(path));
    CiTunesBackup::PasswordCheck check = reader.passwordCheck();
    QCOMPARE(check.opens(typed), opens);
    QCOMPARE(int(check.result()), result);
    QCOMPARE(int(reader.lastPasswordResult()), result);
    QCOMPARE(reader.isUnlocked(), opens);
    if (!opens)
        return;
    // The reader reads its files with the keys the check found.
    QVERIFY(reader.loadManifest());
    if (viaManager) {
        // A second reader of the same backup gets the keys of the session.
        CiTunesBackup second(CiTunesBackupManager::getInstance());
        QVERIFY(second.parseFromPath(path));
        QVERIFY(!second.isUnlocked());
        QCOMPARE(second.checkPassword(kPassword), PR::Ok);
        QVERIFY(second.isUnlocked());
    }
}

void TstPasswordCheck::checkOutlivesItsReader_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("brokenManifestKey");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("result");
    QTest::newRow("right password") << kPassword << false << true << int(PR::Ok);
    QTest::newRow("wrong password") << "nope" << false << false << int(PR::WrongPassword);
    QTest::newRow("manifest key broken") << kPassword << true << false << int(PR::Damaged);
}

void TstPasswordCheck::checkOutlivesItsReader()
{
    QFETCH(QString, typed);
    QFETCH(bool, brokenManifestKey);
    QFETCH(bool, opens);
    QFETCH(int, result);
    const QString path = write(kPassword, 10, brokenManifestKey);
    QVERIFY(!path.isEmpty());
    auto reader = std::make_unique<CiTunesBackup>(CiTunesBackupManager::getInstance());
    QVERIFY(reader->parseFromPath(path));
    CiTunesBackup::PasswordCheck check = reader->passwordCheck();
    reader.reset();
    // Still the same answer, with nobody to hand it to.
    QCOMPARE(check.opens(typed), opens);
    QCOMPARE(int(check.result()), result);
    // Nor did it reach the session: a new reader must prove the password itself.
    if (opens) {
        CiTunesBackup fresh(CiTunesBackupManager::getInstance());
        QVERIFY(fresh.parseFromPath(path));
        QCOMPARE(fresh.checkPassword("nope"), PR::WrongPassword);
    }
}

void TstPasswordCheck::readerDeletedWhileTheCheckRuns()
{
    // Seconds of key derivation for the wrong password: the reader goes
    // while the worker is inside it.
    const QString path = write(kPassword, kSlowDpic);
    QVERIFY(!path.isEmpty());
    auto* reader = new CiTunesBackup(CiTunesBackupManager::getInstance());
    QVERIFY(reader->parseFromPath(path));
    auto* check = new BackupPasswordCheck(reader, QString());
    check->setPassword(QStringLiteral("wrong"));
    QSignalSpy ended(check, &BackupPasswordCheck::finished);
    check->start();
    QVERIFY(check->isRunning());
    delete reader;
    QVERIFY(ended.wait(120000) || check->isFinished());
    QVERIFY(!check->result());
    QVERIFY(!check->damaged());

    // Released while running, with its reader gone: it goes by itself.
    auto* second = new CiTunesBackup(CiTunesBackupManager::getInstance());
    QVERIFY(second->parseFromPath(path));
    auto* next = new BackupPasswordCheck(second, QString());
    next->setPassword(kPassword);
    next->start();
    QPointer<BackupPasswordCheck> released(next);
    delete second;
    BackupPasswordCheck::release(next);
    QTRY_VERIFY_WITH_TIMEOUT(released.isNull(), 120000);
    QCOMPARE(BackupPasswordCheck::runningChecks(), 0);
    delete check;
}

QTEST_MAIN(TstPasswordCheck)
#include "tst_passwordcheck.moc"
