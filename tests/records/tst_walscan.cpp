// Databases left with a write-ahead log (the address book, the messages and
// the call history, as a phone leaves them): every kind collected at once,
// scan after scan, finds every live row of the log and every deleted row,
// names message senders from the address book, and calls nothing damaged,
// also while another process holds the same databases open; a database
// that is truly damaged is still called damaged.

#include "BackupFixture.h"
#include "BackupManifest.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "Log.h"
#include "RecordFixture.h"
#include "collect/Collector.h"
#include "collect/KindRunner.h"

#include <VqAbstractItem.h>
#include <VqBackup.h>
#include <VqData.h>

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace BackupFixture;
using RecordFixture::Generation;

namespace {

// Set in the environment of the child that holds the databases open.
const char kHoldEnv[] = "KAL_WALSCAN_HOLD";
const QString kPassword = QStringLiteral("wal-pw");

const QString kBook = QStringLiteral("Library/AddressBook/AddressBook.sqlitedb");
const QString kSms = QStringLiteral("Library/SMS/sms.db");
const QString kCalls = QStringLiteral("Library/CallHistoryDB/CallHistory.storedata");

// What one scan found: every row of every kind with its flags and texts,
// then the reports.
QStringList dump(VqBackup& store, const CiTunesBackup& backup)
{
    QStringList out;
    for (int t = 0; t < DT_Count; ++t) {
        VqData* d = store.getVqData(t);
        if (!d)
            continue;
        out << QStringLiteral("kind %1: %2 rows").arg(t).arg(d->allCount(0));
        for (int i = 0; i < d->allCount(0); ++i) {
            VqAbstractItem* item = d->at(i, false);
            QStringList values;
            for (int c = 0; c < item->valueCount(); ++c)
                values << item->value(c);
            out << QStringLiteral("%1|%2|%3").arg(t).arg(item->flags()).arg(values.join('|'));
        }
    }
    auto reports = [&out](const char* name, const QMap<int, QStringList>& m) {
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            out << QStringLiteral("%1 %2: %3").arg(QLatin1String(name)).arg(it.key()).arg(it.value().join(','));
    };
    reports("damaged", backup.damagedSources());
    reports("missing", backup.missingSources());
    reports("full disk", backup.lostToFullDisk());
    return out;
}

struct KindRows {
    int live = 0;
    int deleted = 0;
    QStringList texts;  // each row's texts joined
};

KindRows rowsOf(VqBackup& store, int kind)
{
    KindRows k;
    VqData* d = store.getVqData(kind);
    for (int i = 0; d && i < d->allCount(0); ++i) {
        VqAbstractItem* item = d->at(i, false);
        (item->flag(ItemDeleted) ? k.deleted : k.live)++;
        QStringList values;
        for (int c = 0; c < item->valueCount(); ++c)
            values << item->value(c);
        k.texts << values.join('|');
    }
    return k;
}

// One scan of every kind, collected as the program collects them.
QStringList scan(const QString& backupPath, const QString& work, VqBackup& store, QMap<int, QStringList>* damaged)
{
    CiTunesBackup backup;
    if (!backup.parseFromPath(backupPath))
        return {QStringLiteral("unreadable backup")};
    if (backup.isEncrypted() && backup.checkPassword(kPassword) != CiTunesBackup::PasswordResult::Ok)
        return {QStringLiteral("wrong password")};
    backup.setTmpPathForRecovery(work);
    backup.setNotePasswords({RecordFixture::kNotesPassword});
    const bool ok = backup.collectDatas(&store, nullptr, {}, false);
    QStringList out = dump(store, backup);
    if (!ok)
        out << QStringLiteral("the scan failed");
    if (damaged)
        *damaged = backup.damagedSources();
    CiTunesBackupManager::releaseInstance();
    return out;
}

// The lines one scan's dump lacks ("- ") and adds ("+ "), the first 20.
QString differences(const QStringList& expected, const QStringList& got)
{
    QStringList diff;
    for (const QString& line : expected)
        if (!got.contains(line))
            diff << QStringLiteral("- ") + line;
    for (const QString& line : got)
        if (!expected.contains(line))
            diff << QStringLiteral("+ ") + line;
    return diff.mid(0, 20).join('\n');
}

QString storedFile(const QString& backupPath, const QString& relativePath)
{
    const QString id = BackupManifest::fileIdFor(QStringLiteral("HomeDomain"), relativePath);
    return backupPath + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
}

// Child: opens each database read-only and holds a read transaction on it;
// says so on its output, then also takes every working copy of a database
// that appears under the working folder (argv[1]) the same way, until its
// input closes.
int holdDatabases(int argc, char** argv)
{
    // "exclusive": a writer's lock that keeps every reader out, on a
    // database without a log.
    const bool exclusive = qgetenv(kHoldEnv) == "exclusive";
    std::vector<sqlite3*> held;
    auto hold = [&held, exclusive](const QByteArray& path) {
        sqlite3* db = nullptr;
        const int flags = exclusive ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        const char* begin = exclusive ? "BEGIN EXCLUSIVE" : "BEGIN; SELECT count(*) FROM sqlite_master;";
        if (sqlite3_open_v2(path.constData(), &db, flags, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 60000);
            if (sqlite3_exec(db, begin, nullptr, nullptr, nullptr) == SQLITE_OK) {
                held.push_back(db);
                return true;
            }
        }
        sqlite3_close(db);
        return false;
    };
    for (int i = 2; i < argc; ++i)
        if (!hold(argv[i]))
            return 3;
    std::printf("holding %d\n", int(held.size()));
    std::fflush(stdout);
    QSet<QString> seen;
    const QString work = QFile::decodeName(argv[1]);
    for (;;) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 1) > 0) {
            char c;
            if (::read(STDIN_FILENO, &c, 1) <= 0)
                break;
        }
        QDirIterator it(work, {QStringLiteral("db.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!seen.contains(path) && hold(QFile::encodeName(path)))
                seen.insert(path);
        }
    }
    std::printf("copies held %d\n", seen.size());
    for (sqlite3* db : held)
        sqlite3_close(db);
    return 0;
}

} // namespace

class TstWalScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void everyScanFindsTheLoggedRows_data();
    void everyScanFindsTheLoggedRows();
    void anotherProcessHoldsTheDatabases();
    void aReaderOfACopyFindsItWhole();
    void aLockHeldLongIsNotDamage_data();
    void aLockHeldLongIsNotDamage();
    void damageIsStillDamage_data();
    void damageIsStillDamage();

private:
    QString writeBackup(const QString& udid, Generation g, QList<File> files = {}, bool encrypted = false);
    QTemporaryDir m_dir;
};

void TstWalScan::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
}

void TstWalScan::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

void TstWalScan::cleanup()
{
    Collect::setCollectThreads(0);
    CiTunesBackupManager::releaseInstance();
}

QString TstWalScan::writeBackup(const QString& udid, Generation g, QList<File> files, bool encrypted)
{
    Options o;
    o.udid = udid;
    o.encrypted = encrypted;
    o.password = kPassword;
    o.files = files.isEmpty() ? RecordFixture::filesWithLogs(g) : files;
    const Result r = write(m_dir.filePath(QStringLiteral("backups")), o);
    return r.ok ? r.path : QString();
}

void TstWalScan::everyScanFindsTheLoggedRows_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("iOS 17") << int(Generation::New) << false;
    QTest::newRow("iOS 11") << int(Generation::Old) << false;
    QTest::newRow("iOS 17, encrypted") << int(Generation::New) << true;
}

// The rows of the logs are found (and those the logs deleted come back
// flagged) by one thread; then fifty scans with every kind at once find
// exactly the same.
void TstWalScan::everyScanFindsTheLoggedRows()
{
    QFETCH(int, generation);
    QFETCH(bool, encrypted);
    const QString path = writeBackup(QStringLiteral("wal-%1-%2").arg(generation).arg(encrypted), Generation(generation),
                                     {}, encrypted);
    QVERIFY(!path.isEmpty());
    const QString work = m_dir.filePath(QStringLiteral("work-%1-%2").arg(generation).arg(encrypted));

    Collect::setCollectThreads(1);
    VqBackup one;
    QMap<int, QStringList> damaged;
    const QStringList expected = scan(path, work, one, &damaged);
    QVERIFY2(damaged.isEmpty(), qPrintable(expected.filter(QStringLiteral("damaged")).join('\n')));
    const KindRows contacts = rowsOf(one, DT_Contact);
    QCOMPARE(contacts.live, 2);  // John Appleseed, and the person only in the log
    QCOMPARE(contacts.deleted, 1);  // ACME Corp, deleted in the log
    QCOMPARE(contacts.texts.filter(QStringLiteral("Wanda")).size(), 1);
    QCOMPARE(contacts.texts.filter(QStringLiteral("ACME")).size(), 1);
    const KindRows calls = rowsOf(one, DT_CallHistory);
    // Two of the database, one of the log (and the older generation's call of
    // the iOS 7 database).
    QCOMPARE(calls.live, generation == int(Generation::Old) ? 4 : 3);
    QCOMPARE(calls.deleted, 1);
    QCOMPARE(calls.texts.filter(RecordFixture::kLoggedPerson).size(), 1);
    const KindRows messages = rowsOf(one, DT_Message);
    // The first chat is with the logged person's number: it is named after
    // that person and ends with the logged message.
    // Beside it, the deleted copy of that chat holds the message the log
    // deleted.
    const QStringList chat = messages.texts.filter(RecordFixture::kLoggedPerson);
    QCOMPARE(chat.size(), 2);
    QCOMPARE(chat.filter(RecordFixture::kLoggedMessage).size(), 1);
    QVERIFY(messages.texts.filter(QStringLiteral("+15551230001")).isEmpty());
    QCOMPARE(messages.deleted, 1);
    QCOMPARE(chat.filter(QStringLiteral("Written before hello")).size(), 1);

    Collect::setCollectThreads(4);
    int failed = 0;
    QString first;
    for (int i = 0; i < 50; ++i) {
        VqBackup store;
        const QStringList got = scan(path, work, store, nullptr);
        if (got != expected && failed++ == 0)
            first = differences(expected, got);
    }
    QVERIFY2(failed == 0, qPrintable(QStringLiteral("%1 of 50 scans differ; the first:\n%2").arg(failed).arg(first)));
}

// A child process holds a read transaction on each database (the backup's
// own file with its log beside it, and every working copy the scans make
// that it sees in time): each scan still finds all, and nothing damaged.
void TstWalScan::anotherProcessHoldsTheDatabases()
{
    const QString path = writeBackup(QStringLiteral("wal-held"), Generation::New);
    QVERIFY(!path.isEmpty());
    const QString work = m_dir.filePath(QStringLiteral("work-held"));
    QVERIFY(QDir().mkpath(work));
    QStringList args = {work};
    int n = 0;
    for (const QString& rel : {kBook, kSms, kCalls}) {
        // The child's name for the backup's file is a second link to it, with
        // a copy of the log beside it.
        const QString folder = m_dir.filePath(QStringLiteral("held/%1").arg(++n));
        QVERIFY(QDir().mkpath(folder));
        const QString db = folder + QStringLiteral("/db.sqlite");
        QCOMPARE(::link(QFile::encodeName(storedFile(path, rel)).constData(), QFile::encodeName(db).constData()), 0);
        QVERIFY(QFile::copy(storedFile(path, rel + QStringLiteral("-wal")), db + QStringLiteral("-wal")));
        args << db;
    }

    Collect::setCollectThreads(1);
    VqBackup one;
    const QStringList expected = scan(path, m_dir.filePath(QStringLiteral("work-alone")), one, nullptr);
    QVERIFY(expected.filter(QStringLiteral("damaged")).isEmpty());

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kHoldEnv), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("holding 3\n")
                                 || child.state() == QProcess::NotRunning,
                             120000);
    QVERIFY2(said.contains("holding 3\n"), said.constData());

    Collect::setCollectThreads(4);
    int failed = 0;
    QString first;
    for (int i = 0; i < 20; ++i) {
        VqBackup store;
        const QStringList got = scan(path, work, store, nullptr);
        if (got != expected && failed++ == 0)
            first = differences(expected, got);
    }
    child.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 120000);
    said += child.readAllStandardOutput();
    QCOMPARE(child.exitCode(), 0);
    qInfo("%s", said.trimmed().constData());
    QVERIFY2(failed == 0, qPrintable(QStringLiteral("%1 of 20 scans differ; the first:\n%2").arg(failed).arg(first)));
}

// Whoever opens a working copy the moment its database file is there finds
// its log too: a reader that opened it earlier would read it without the
// log (and make an empty one). Each write of a log's copy opens the
// database beside it, if there is one, as such a reader would.
void TstWalScan::aReaderOfACopyFindsItWhole()
{
    const QString path = writeBackup(QStringLiteral("wal-reader"), Generation::New);
    QVERIFY(!path.isEmpty());
    Collect::setCollectThreads(1);
    VqBackup one;
    const QStringList expected = scan(path, m_dir.filePath(QStringLiteral("work-reader-alone")), one, nullptr);

    std::mutex lock;
    std::vector<sqlite3*> readers;
    int early = 0;
    Collect::setWorkWriteHook([&](int fd, const char* data, unsigned long size) -> long {
        const QString name = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
        if (name.endsWith(QLatin1String("-wal.part"))) {
            const QByteArray db = QFile::encodeName(name.left(name.size() - int(qstrlen("-wal.part"))));
            sqlite3* reader = nullptr;
            if (::access(db.constData(), F_OK) == 0
                && sqlite3_open_v2(db.constData(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_exec(reader, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
                std::lock_guard<std::mutex> held(lock);
                ++early;
            }
            std::lock_guard<std::mutex> held(lock);
            readers.push_back(reader);
        }
        return long(::write(fd, data, size));
    });
    Collect::setCollectThreads(4);
    QStringList got;
    for (int i = 0; i < 5 && (got.isEmpty() || got == expected); ++i) {
        VqBackup store;
        got = scan(path, m_dir.filePath(QStringLiteral("work-reader")), store, nullptr);
    }
    Collect::setWorkWriteHook({});
    for (sqlite3* reader : readers)
        sqlite3_close(reader);
    QVERIFY2(got == expected, qPrintable(differences(expected, got)));
    QCOMPARE(early, 0);
    QCOMPARE(int(readers.size()), 15);  // three logs a scan
}

namespace {

// Stops the scan at the first step any kind makes.
class StopAtOnce : public CIProgressCallback
{
public:
    void setRange(int max) override { m_range = max; }
    int range() const override { return m_range; }
    bool advance(double) override { return false; }
    bool finish() override { return true; }

private:
    int m_range = 0;
};

} // namespace

void TstWalScan::aLockHeldLongIsNotDamage_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("waited out") << false;
    QTest::newRow("stopped while waiting") << true;
}

// Another process keeps every reader out of the address book (a writer's
// lock on the backup's own file, which the working copy shares): the scan
// waits, then goes on without it, or ends at a stop; the address book is
// not called damaged either way.
void TstWalScan::aLockHeldLongIsNotDamage()
{
    QFETCH(bool, stop);
    const QString path = writeBackup(QStringLiteral("wal-locked-%1").arg(stop), Generation::New,
                                     RecordFixture::files(Generation::New));
    QVERIFY(!path.isEmpty());
    const QString folder = m_dir.filePath(QStringLiteral("locked-%1").arg(stop));
    QVERIFY(QDir().mkpath(folder));
    const QString db = folder + QStringLiteral("/db.sqlite");
    QCOMPARE(::link(QFile::encodeName(storedFile(path, kBook)).constData(), QFile::encodeName(db).constData()), 0);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kHoldEnv), QStringLiteral("exclusive"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {m_dir.filePath(QStringLiteral("nothing")), db});
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("holding 1\n")
                                 || child.state() == QProcess::NotRunning,
                             120000);
    QVERIFY2(said.contains("holding 1\n"), said.constData());

    Collect::setCollectThreads(4);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(path));
    backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work-locked-%1").arg(stop)));
    VqBackup store;
    StopAtOnce stopper;
    const bool ok = backup.collectDatas(&store, stop ? &stopper : nullptr, {}, false);
    child.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 120000);
    QCOMPARE(ok, !stop);
    QVERIFY2(backup.damagedSources().isEmpty(), qPrintable(dump(store, backup).filter("damaged").join('\n')));
    QCOMPARE(rowsOf(store, DT_Contact).live, 0);
    if (!stop)  // the other kinds are all there
        QCOMPARE(rowsOf(store, DT_CallHistory).live, 3);
}

void TstWalScan::damageIsStillDamage_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("garbage after the header") << "garbage";
    QTest::newRow("cut short") << "truncated";
}

// An address book that is damaged, with its log beside it, is listed as
// damaged for contacts: waiting for a lock does not hide damage.
void TstWalScan::damageIsStillDamage()
{
    QFETCH(QString, how);
    QList<File> files = RecordFixture::filesWithLogs(Generation::New);
    for (File& f : files) {
        if (f.relativePath != kBook)
            continue;
        if (how == QLatin1String("garbage"))
            f.content = f.content.left(100) + QByteArray(f.content.size() - 100, '\xA5');
        else
            f.content.truncate(f.content.size() / 2);
    }
    const QString path = writeBackup(QStringLiteral("wal-damaged-") + how, Generation::New, files);
    QVERIFY(!path.isEmpty());
    Collect::setCollectThreads(4);
    for (int i = 0; i < 5; ++i) {
        VqBackup store;
        QMap<int, QStringList> damaged;
        scan(path, m_dir.filePath(QStringLiteral("work-damaged")), store, &damaged);
        QVERIFY2(damaged.value(DT_Contact).contains(QStringLiteral("HomeDomain/") + kBook),
                 qPrintable(QStringList(damaged.value(DT_Contact)).join(',')));
        QVERIFY(!damaged.value(DT_CallHistory).contains(QStringLiteral("HomeDomain/") + kCalls));
    }
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kHoldEnv))
        return holdDatabases(argc, argv);
    QCoreApplication app(argc, argv);
    TstWalScan test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_walscan.moc"
