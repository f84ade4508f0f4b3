/*
 * Writes one plain and one encrypted fixture backup with the same files into a temporary folder
 * and runs the loading thread on them. A direct collection, made once before the tests, gives the
 * count per data kind that the results of the thread are held against. A test opens a reader,
 * hands it to the thread inside a Load, starts it, waits with the event loop running and then
 * compares the store, the flags and the recorded signals. Passwords, kind filters and an early
 * pause have to be set before the start. The session manager and the iCloud list are process-wide,
 * so they are reset between runs.
 */
#include "ThreadLoadData.h"

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "CloudAccess.h"
#include "DeviceBackup.h"
#include "ICloudBackupRegistry.h"
#include "Log.h"
#include "RecordFixture.h"
#include "VqBackup.h"
#include "VqData.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The review's loading thread on real backups: the notes-password hand-off,
// decryption and collection through the reader, pause, resume and stop, and
// what the screen reads afterwards.
class TstThreadLoadData : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void loadsWhatTheBackupHolds_data();
    void loadsWhatTheBackupHolds();
    void decryptionFailureIsReported_data();
    void decryptionFailureIsReported();
    void requestedKinds_data();
    void requestedKinds();
    void cloudKindsFromTheList_data();
    void cloudKindsFromTheList();
    void waitsForNotesPasswordsUntilStopped();
    void pauseHoldsUntilTheLastResume_data();
    void pauseHoldsUntilTheLastResume();
    void stopEndsAPause_data();
    void stopEndsAPause();
    void firstLowSpacePathIsKept();

private:
    // Travels through the test data as an int and is the key of m_reference.
    enum Source { Plain, Encrypted };
    // A reader on one of the fixture backups, with its own working folder.
    std::unique_ptr<CiTunesBackup> reader(Source source, const QString& path = QString());
    QVector<int> reference(Source source);

    QTemporaryDir m_dir;
    QString m_plain;
    QString m_encrypted;
    // Counts per source, indexed by data kind and filled once in initTestCase; the tests only read
    // them.
    QMap<Source, QVector<int>> m_reference;
    // Raised by reader() for each backup it opens. Tests use the value right after that call to
    // name their decryption folder, so the numbers match: initTestCase opens readers 1 and 2, and
    // the first test in a full run gets work/3 and decrypt/3.
    int m_readers = 0;
};

namespace {
const QString kPassword = QStringLiteral("review-pw");

// The index is the data kind. A kind missing from the store and a kind that is there without
// records both give 0; kindsPresent tells them apart.
QVector<int> countsOf(const VqBackup& store)
{
    QVector<int> counts;
    for (int type = 0; type < DT_Count; ++type) {
        VqData* d = store.getVqData(type);
        counts << (d ? d->allCount(0) : 0);
    }
    return counts;
}

int total(const QVector<int>& counts)
{
    int sum = 0;
    for (int c : counts)
        sum += c;
    return sum;
}

// A kind counts as present once the store has an object for it, even if its count is 0. This shows
// what a filter let through, which the counts alone cannot.
QSet<int> kindsPresent(const VqBackup& store)
{
    QSet<int> kinds;
    for (int type = 0; type < DT_Count; ++type)
        if (store.getVqData(type))
            kinds << type;
    return kinds;
}

// One loading run as the review drives it: the thread answers to the screen
// side (this object, in the user-interface thread) and is always stopped and
// waited for before it goes.
struct Load {
    // Both spies connect here, before a test can start the thread, so no signal of the run is
    // missed. They record directly in the emitting thread, unlike the notes question, which is
    // answered on the screen's side.
    explicit Load(QObject* screen, bool answerNotes = true)
        : ranges(&thread, &ThreadLoadData::signalRangeChanged)
        , failures(&thread, &ThreadLoadData::signalDecryptionFailed)
    {
        thread.setResultStore(&store);
        // With screen as the context object the lambda runs in that object's thread. A question
        // raised in the working thread therefore arrives through the event loop, and a wait that
        // did not process events would leave it unanswered.
        QObject::connect(&thread, &ThreadLoadData::needNotePassword, screen,
                         [this, answerNotes](CiTunesBackup* backup, const QString& password) {
                             asked << qMakePair(backup, password);
                             if (answerNotes)
                                 thread.notePasswordAnswered();
                         });
    }
    // A failing QVERIFY returns from the test function, so this also ends runs that are still
    // paused or still waiting for the notes answer. Stopping is what frees them; waiting alone
    // would use up the whole minute.
    ~Load()
    {
        thread.stop();
        // The store is the test's: the stopped work must be over before it goes.
        QTest::qWaitFor([this] { return !thread.isRunning(); }, 60000);
    }
    // Processes events while it waits, so the notes question can be answered meanwhile. A thread
    // that hangs gives false after 60 seconds, which the callers turn into a failed check.
    bool finished()
    {
        return QTest::qWaitFor([this] { return thread.isFinished(); }, 60000);
    }

    // Members are destroyed in reverse order, so the store has to stay above the thread that
    // writes to it, and the spies below the thread whose signals they watch.
    VqBackup store;
    ThreadLoadData thread;
    QSignalSpy ranges;
    QSignalSpy failures;
    QList<QPair<CiTunesBackup*, QString>> asked;
};
} // namespace

void TstThreadLoadData::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    BackupFixture::Options o;
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    o.udid = QStringLiteral("review-plain");
    const BackupFixture::Result plain = BackupFixture::write(m_dir.filePath(QStringLiteral("backups")), o);
    QVERIFY(plain.ok);
    m_plain = plain.path;
    // The options are used again with the same files; only the identifier and the encryption
    // differ. The comparison of the two references at the end relies on this.
    o.udid = QStringLiteral("review-encrypted");
    o.encrypted = true;
    o.password = kPassword;
    const BackupFixture::Result encrypted = BackupFixture::write(m_dir.filePath(QStringLiteral("backups")), o);
    QVERIFY(encrypted.ok);
    m_encrypted = encrypted.path;

    // What a direct collection finds, without the thread.
    for (Source s : {Plain, Encrypted}) {
        auto backup = reader(s);
        QVERIFY(backup);
        // The direct collection has no thread to decrypt for it, so the encrypted reader is
        // unlocked by hand first.
        if (s == Encrypted)
            QCOMPARE(backup->checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
        VqBackup store;
        QVERIFY(backup->collectDatas(&store, nullptr, {}, false));
        m_reference[s] = countsOf(store);
        // Guards the later comparisons: against an empty reference, a thread that loads nothing
        // would pass.
        QVERIFY(total(m_reference[s]) > 10);
    }
    QCOMPARE(m_reference[Plain], m_reference[Encrypted]);
}

void TstThreadLoadData::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

// QtTest calls this before each data row too. It matters from the first test on, because
// initTestCase has already unlocked the encrypted backup with the right password, and the
// wrong-password row needs it locked.
void TstThreadLoadData::init()
{
    // Session keys of an earlier test must not unlock a backup here.
    CiTunesBackupManager::releaseInstance();
}

// A given path replaces the fixture's own, and source then has no effect. Returns null if the
// folder cannot be parsed, in which case the number is not raised either; callers check the result
// before using it.
std::unique_ptr<CiTunesBackup> TstThreadLoadData::reader(Source source, const QString& path)
{
    auto backup = std::make_unique<CiTunesBackup>(CiTunesBackupManager::getInstance());
    if (!backup->parseFromPath(path.isEmpty() ? (source == Plain ? m_plain : m_encrypted) : path))
        return nullptr;
    backup->setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/%1").arg(++m_readers)));
    return backup;
}

void TstThreadLoadData::loadsWhatTheBackupHolds_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("unlockFirst");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << int(Plain) << false << QString();
    QTest::newRow("encrypted") << int(Encrypted) << false << kPassword;
    // Unlocked earlier in the session (a remembered password): nothing to decrypt.
    QTest::newRow("encrypted, already unlocked") << int(Encrypted) << true << QString();
}

void TstThreadLoadData::loadsWhatTheBackupHolds()
{
    QFETCH(int, source);
    QFETCH(bool, unlockFirst);
    QFETCH(QString, password);
    auto backup = reader(Source(source));
    QVERIFY(backup);
    if (unlockFirst)
        QCOMPARE(backup->checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    // Only the name is made here, not the folder. Its existence after the run therefore shows
    // whether the thread created it.
    const QString decryptFolder = m_dir.filePath(QStringLiteral("decrypt/%1").arg(m_readers));
    // Kept because release() below empties the unique_ptr; it identifies the reader that comes
    // with the notes question.
    CiTunesBackup* raw = backup.get();

    Load load(this);
    load.thread.setPasswords(password, decryptFolder);
    load.thread.setiTunesBackup(backup.release(), true);
    load.thread.start();
    QVERIFY(load.finished());

    QCOMPARE(countsOf(load.store), m_reference[Source(source)]);
    // The question comes exactly once, for the plain backup too, and carries the password given to
    // the thread, which is empty when there was nothing to decrypt.
    QCOMPARE(load.asked.size(), 1);
    QCOMPARE(load.asked.first().first, raw);
    QCOMPARE(load.asked.first().second, password);
    QCOMPARE(load.ranges.size(), 1);
    QCOMPARE(load.ranges.first().first().toInt(), 100);
    // Decryption and collection together fill the bar, neither overshoots it.
    QVERIFY2(qAbs(load.thread.progress() - 100.0) < 0.5, qPrintable(QString::number(load.thread.progress())));
    QVERIFY(!load.thread.decryptionFailed());
    QCOMPARE(load.failures.size(), 0);
    QVERIFY(!load.thread.isStopped());
    QVERIFY(load.thread.loadedTypes().isEmpty());
    // The file list is decrypted in the decryption folder only when decrypting.
    QCOMPARE(QDir(decryptFolder).exists(), !password.isEmpty());
    for (int type = 0; type < DT_Count; ++type) {
        VqData* d = load.store.getVqData(type);
        if (d && VqBackup::fromFile(type))
            QVERIFY2(d->isFillOver(), qPrintable(QString::number(type)));
    }
}

void TstThreadLoadData::decryptionFailureIsReported_data()
{
    QTest::addColumn<bool>("damageManifest");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("result");
    QTest::newRow("wrong password") << false << "not-it" << int(CiTunesBackup::PasswordResult::WrongPassword);
    // The password is right in this row, so there is no password result to expect; -1 makes the
    // test skip that comparison.
    QTest::newRow("file list undecryptable") << true << kPassword << -1;
}

void TstThreadLoadData::decryptionFailureIsReported()
{
    QFETCH(bool, damageManifest);
    QFETCH(QString, password);
    QFETCH(int, result);
    QString path = m_encrypted;
    if (damageManifest) {
        // A copy whose encrypted file list has lost its tail.
        path = m_dir.filePath(QStringLiteral("damaged/review-encrypted"));
        // The damage goes into a copy because later tests still load m_encrypted. Only files
        // directly in the folder are copied, not subfolders. QFile::copy refuses to overwrite, so
        // the target must not hold these files yet.
        QVERIFY(QDir().mkpath(path));
        for (const QString& name : QDir(m_encrypted).entryList(QDir::Files))
            QVERIFY(QFile::copy(QDir(m_encrypted).filePath(name), QDir(path).filePath(name)));
        QFile manifest(QDir(path).filePath(QStringLiteral("Manifest.db")));
        QVERIFY(manifest.open(QIODevice::ReadWrite));
        // Encrypted data in whole 16-byte AES blocks no longer fits after this: 4096 bytes, for
        // example, become 4089, which is 255 blocks and 9 bytes. The file is closed at the end of
        // this block, before the reader opens the folder.
        QVERIFY(manifest.resize(manifest.size() - 7));
    }
    auto backup = reader(Encrypted, path);
    QVERIFY(backup);
    CiTunesBackup* raw = backup.get();

    Load load(this);
    load.thread.setPasswords(password, m_dir.filePath(QStringLiteral("decrypt/%1").arg(m_readers)));
    load.thread.setiTunesBackup(backup.release(), true);
    load.thread.start();
    QVERIFY(load.finished());

    QVERIFY(load.thread.decryptionFailed());
    // A failure is reported both by the flag and by one signal, is kept apart from a stop, and
    // leaves nothing in the store.
    QCOMPARE(load.failures.size(), 1);
    QVERIFY(!load.thread.isStopped());
    QCOMPARE(total(countsOf(load.store)), 0);
    if (result >= 0)
        QCOMPARE(int(raw->lastPasswordResult()), result);
}

void TstThreadLoadData::requestedKinds_data()
{
    QTest::addColumn<bool>("useRequested");
    QTest::addColumn<QSet<int>>("types");
    QTest::addColumn<QSet<int>>("loaded");
    QTest::addColumn<QSet<int>>("present");
    QSet<int> every;
    for (int type = 0; type < DT_Count; ++type)
        every << type;
    // Requests and loadedTypes() use the cloud codes, while the store is indexed by data kind.
    // That is why the last column names the same kinds without converting them.
    const QSet<int> contactsAndNotes{CiTunesBackup::cloudTypeOf(DT_Contact), CiTunesBackup::cloudTypeOf(DT_Note)};
    QTest::newRow("restore, contacts and notes") << true << contactsAndNotes << contactsAndNotes
                                                 << QSet<int>{DT_Contact, DT_Note};
    // An empty request means no filter: every kind is read, and loadedTypes() stays empty.
    QTest::newRow("restore, nothing requested") << true << QSet<int>() << QSet<int>() << every;
    // Outside restore mode a request is not a filter.
    QTest::newRow("not restore") << false << contactsAndNotes << QSet<int>() << every;
}

void TstThreadLoadData::requestedKinds()
{
    QFETCH(bool, useRequested);
    QFETCH(QSet<int>, types);
    QFETCH(QSet<int>, loaded);
    QFETCH(QSet<int>, present);
    auto backup = reader(Plain);
    QVERIFY(backup);
    Load load(this);
    load.thread.setTypes(useRequested, types);
    load.thread.setiTunesBackup(backup.release(), true);
    load.thread.start();
    QVERIFY(load.finished());
    QCOMPARE(load.thread.loadedTypes(), loaded);
    QCOMPARE(kindsPresent(load.store), present);
    for (int type : present)
        QCOMPARE(load.store.getVqData(type)->allCount(0), m_reference[Plain].at(type));
}

namespace {
QSet<int> cloudCodes(const QSet<int>& kinds)
{
    QSet<int> codes;
    for (int kind : kinds)
        codes << CiTunesBackup::cloudTypeOf(kind);
    return codes;
}
} // namespace

void TstThreadLoadData::cloudKindsFromTheList_data()
{
    // Data kinds: what the download holds, whether the start screen's list
    // knows the backup and the two sets it keeps for it, what is read.
    QTest::addColumn<QSet<int>>("downloaded");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QSet<int>>("toDownload");
    QTest::addColumn<QSet<int>>("listDownloaded");
    QTest::addColumn<QSet<int>>("read");
    QSet<int> every;
    for (int type = 0; type < DT_Count; ++type)
        every << type;
    const QSet<int> none;
    // The list names only notes here, yet everything is read: once all kinds are downloaded, its
    // sets do not narrow the load.
    QTest::newRow("every kind downloaded") << every << true << none << QSet<int>{DT_Note} << every;
    // The two sets are joined: notes still to download and contacts already downloaded give both,
    // although the download itself names only contacts.
    QTest::newRow("partial: both sets of the list")
        << QSet<int>{DT_Contact} << true << QSet<int>{DT_Note} << QSet<int>{DT_Contact}
        << QSet<int>{DT_Contact, DT_Note};
    // For a listed backup the list's sets win over the download's own: contacts and messages lie
    // there, but only contacts are read.
    QTest::newRow("partial: the list chose fewer than lie there")
        << QSet<int>{DT_Contact, DT_Message} << true << none << QSet<int>{DT_Contact} << QSet<int>{DT_Contact};
    QTest::newRow("partial, not listed: what was downloaded")
        << QSet<int>{DT_Message} << false << none << none << QSet<int>{DT_Message};
    // Unlike an empty request in requestedKinds, an empty set here means that nothing is read.
    QTest::newRow("nothing downloaded, listed") << none << true << none << none << none;
    QTest::newRow("nothing downloaded, not listed") << none << false << none << none << none;
}

void TstThreadLoadData::cloudKindsFromTheList()
{
    QFETCH(QSet<int>, downloaded);
    QFETCH(bool, listed);
    QFETCH(QSet<int>, toDownload);
    QFETCH(QSet<int>, listDownloaded);
    QFETCH(QSet<int>, read);
    // Rows that read every kind are left out, since such a set may include kinds the fixture has
    // no records of.
    if (read.size() < DT_Count)
        for (int kind : read)
            QVERIFY2(m_reference[Plain].at(kind) > 0, "a kind the backup has nothing of proves nothing");
    DeviceBackup cloud(m_plain, cloudCodes(downloaded));
    ICloudBackupRegistry* list = ICloudBackupRegistry::instance();
    list->clear();
    if (listed) {
        QCOMPARE(list->add(&cloud), 0);
        list->setTypeSets(&cloud, cloudCodes(toDownload), cloudCodes(listDownloaded));
    }

    // The reader opens the complete plain backup whatever the row says was downloaded, so a kind
    // missing from the store was filtered out, not absent from the files.
    auto backup = reader(Plain);
    QVERIFY(backup);
    Load load(this);
    load.thread.setiTunesBackup(backup.release(), true);
    load.thread.setiCloudBackup(&cloud, true);
    load.thread.start();
    QVERIFY(load.finished());
    // Done before the comparisons, because a failing one returns at once and would leave the entry
    // of the local cloud in the list.
    list->clear();

    QCOMPARE(load.thread.loadedTypes(), cloudCodes(read));
    QCOMPARE(kindsPresent(load.store), read);
    for (int type : read)
        QCOMPARE(load.store.getVqData(type)->allCount(0), m_reference[Plain].at(type));
}

// Quitting while the screen has not answered the notes question must not hang.
void TstThreadLoadData::waitsForNotesPasswordsUntilStopped()
{
    auto backup = reader(Plain);
    QVERIFY(backup);
    Load load(this, false);
    load.thread.setiTunesBackup(backup.release(), true);
    load.thread.start();
    QTRY_COMPARE(load.asked.size(), 1);
    // The question is asked from the work, which holds there until answered.
    QCoreApplication::processEvents();
    QVERIFY(load.thread.isRunning());
    // No range has been announced yet: the question comes before the progress bar is set up.
    QCOMPARE(load.ranges.size(), 0);

    load.thread.stop();
    QVERIFY(load.finished());
    QVERIFY(load.thread.isStopped());
    QCOMPARE(total(countsOf(load.store)), 0);
    QVERIFY(!load.thread.decryptionFailed());
}

void TstThreadLoadData::pauseHoldsUntilTheLastResume_data()
{
    QTest::addColumn<int>("source");
    QTest::newRow("plain") << int(Plain);
    QTest::newRow("encrypted") << int(Encrypted);
}

// The pause button and the stop question each hold the scan; a "No" to the
// question leaves the button's pause in force.
void TstThreadLoadData::pauseHoldsUntilTheLastResume()
{
    QFETCH(int, source);
    auto backup = reader(Source(source));
    QVERIFY(backup);
    Load load(this);
    load.thread.setPasswords(source == Encrypted ? kPassword : QString(),
                             m_dir.filePath(QStringLiteral("decrypt/%1").arg(m_readers)));
    load.thread.setiTunesBackup(backup.release(), true);
    // Pausing before the start makes the hold certain; a pause sent to a running thread could come
    // after the small fixture is already loaded.
    load.thread.pause();
    load.thread.start();
    QTRY_COMPARE(load.ranges.size(), 1);
    // The first step is counted, then the thread holds.
    QTRY_VERIFY(load.thread.progress() > 0);
    // The step that counted is the one that holds: nothing moves on.
    const double held = load.thread.progress();
    QCoreApplication::processEvents();
    QVERIFY(load.thread.isRunning());
    QCOMPARE(load.thread.progress(), held);

    // Pauses are counted. This is the second, so the first resume() brings two down to one and
    // returns false, and the next brings it to zero, returns true and lets the thread go on.
    load.thread.pause();
    QVERIFY(!load.thread.resume());
    QCoreApplication::processEvents();
    QVERIFY(load.thread.isRunning());
    QCOMPARE(load.thread.progress(), held);

    QVERIFY(load.thread.resume());
    QVERIFY(load.finished());
    QVERIFY(!load.thread.isStopped());
    QCOMPARE(countsOf(load.store), m_reference[Source(source)]);
}

void TstThreadLoadData::stopEndsAPause_data()
{
    pauseHoldsUntilTheLastResume_data();
}

void TstThreadLoadData::stopEndsAPause()
{
    QFETCH(int, source);
    auto backup = reader(Source(source));
    QVERIFY(backup);
    Load load(this);
    load.thread.setPasswords(source == Encrypted ? kPassword : QString(),
                             m_dir.filePath(QStringLiteral("decrypt/%1").arg(m_readers)));
    load.thread.setiTunesBackup(backup.release(), true);
    load.thread.pause();
    load.thread.start();
    QTRY_COMPARE(load.ranges.size(), 1);
    QVERIFY(load.thread.isRunning());

    // The pause is never resumed here, so the stop alone has to wake the thread.
    load.thread.stop();
    QVERIFY(load.finished());
    QVERIFY(load.thread.isStopped());
    // A stop is not a failed decryption, and the scan did not run to its end.
    QVERIFY(!load.thread.decryptionFailed());
    QCOMPARE(load.failures.size(), 0);
    // The thread was held from its first step, so a full count would mean that it went on
    // collecting after the stop.
    QVERIFY(total(countsOf(load.store)) < total(m_reference[Source(source)]));
}

void TstThreadLoadData::firstLowSpacePathIsKept()
{
    ThreadLoadData thread;
    const QString first = m_dir.filePath(QStringLiteral("first"));
    const QString second = m_dir.filePath(QStringLiteral("second"));
    // 2 to the power of 62 bytes is about 4.6 million terabytes, more than a disk offers, and
    // still positive in a qint64, whose largest value is just below 2 to the power of 63.
    const qint64 tooMuch = Q_INT64_C(1) << 62;
    QVERIFY(thread.hasEnoughSpace(first, 0));
    QCOMPARE(thread.lowSpacePath(), QString());
    QVERIFY(!thread.hasEnoughSpace(first, tooMuch));
    QVERIFY(!thread.hasEnoughSpace(second, tooMuch));
    // A later success, even for another folder, does not clear or replace the path that was noted
    // first.
    QVERIFY(thread.hasEnoughSpace(second, 0));
    QCOMPARE(thread.lowSpacePath(), first);
}

QTEST_MAIN(TstThreadLoadData)
#include "tst_threadloaddata.moc"
