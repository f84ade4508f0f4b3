// Kinds collected at the same time on several threads: the same rows, in
// the same order, and the same reports as one thread gives; progress that
// only grows; a pause that holds every kind and a stop that ends them all.

#include "BackupFixture.h"
#include "BackupManifest.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "Log.h"
#include "RecordFixture.h"
#include "collect/Collector.h"
#include "collect/Collectors.h"
#include "collect/KindRunner.h"
#include "collect/MediaCollectors.h"

#include <VqAbstractItem.h>
#include <VqBackup.h>
#include <VqData.h>

#include <QAtomicInt>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace BackupFixture;
using RecordFixture::Generation;

namespace {

const QString kPassword = QStringLiteral("parallel-pw");

// Every row of every kind, in the order the store holds them, with its
// flags, sub-rows and texts; then the scan's reports.
QStringList dump(VqBackup& store, const CiTunesBackup& backup)
{
    QStringList out;
    for (int t = 0; t < DT_Count; ++t) {
        // A kind the store has no data for is skipped without a line, so a kind that only one of
        // two runs delivered shows up as a difference between their dumps.
        VqData* d = store.getVqData(t);
        if (!d)
            continue;
        out << QStringLiteral("kind %1: %2 rows").arg(t).arg(d->allCount(0));
        for (int i = 0; i < d->allCount(0); ++i) {
            VqAbstractItem* item = d->at(i, false);
            QStringList values;
            for (int c = 0; c < item->valueCount(); ++c)
                values << item->value(c);
            // The joined texts go in with the last arg(), so a "%1" inside a row's own text is not
            // taken for a place marker. A row without flags starts with its kind and "|0|", which
            // the address book test relies on.
            out << QStringLiteral("%1|%2|%3|%4").arg(t).arg(item->flags()).arg(item->subItemCount()).arg(values.join('|'));
        }
    }
    // QMap walks its keys in ascending order, so the report lines don't depend on which thread
    // reported first.
    auto reports = [&out](const char* name, const QMap<int, QStringList>& m) {
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            out << QStringLiteral("%1 %2: %3").arg(QLatin1String(name)).arg(it.key()).arg(it.value().join(','));
    };
    reports("damaged", backup.damagedSources());
    reports("missing", backup.missingSources());
    reports("full disk", backup.lostToFullDisk());
    return out;
}

// Adds up what it is told; waits while paused, answers false once stopped.
class Callback : public CIProgressCallback
{
public:
    void setRange(int max) override { m_range = max; }
    int range() const override { return m_range; }
    bool advance(double step) override
    {
        // The runner hands the callback to one kind at a time.
        if (m_inside.fetchAndAddOrdered(1) != 0)
            overlapping.ref();
        // Checked before this call can set the stop itself, so the call that reaches stopAt is not
        // counted as coming after the stop.
        if (m_stopped.loadAcquire())
            callsAfterStop.ref();
        // total and last are plain doubles: they rely on the callers taking turns, which the
        // overlapping count checks.
        total += step;
        if (total < last)
            shrank.ref();
        last = total;
        // fetchAndAddOrdered gives the old value, hence the + 1: with stopAt 2000 the 2000th call
        // reads 1999, sets the stop and is itself answered with false. With stopAt 0 the calls are
        // not even counted.
        if (stopAt && calls.fetchAndAddOrdered(1) + 1 >= stopAt)
            m_stopped.storeRelease(1);
        // The wait also ends on a stop, so a paused scan can be stopped without being resumed
        // first.
        while (m_paused.loadAcquire() && !m_stopped.loadAcquire()) {
            waiting.storeRelease(1);
            pausePolls.ref();
            QThread::yieldCurrentThread();
        }
        waiting.storeRelease(0);
        // Left only after the wait, so a kind that calls in while another is paused here is
        // counted as overlapping.
        m_inside.deref();
        return !m_stopped.loadAcquire();
    }
    bool finish() override { return true; }

    void pause() { m_paused.storeRelease(1); }
    void stop() { m_stopped.storeRelease(1); }

    double total = 0;
    double last = 0;
    // 0 means no stop by count.
    int stopAt = 0;
    QAtomicInt calls;
    QAtomicInt callsAfterStop;
    QAtomicInt overlapping;
    QAtomicInt shrank;
    QAtomicInt waiting;
    QAtomicInt pausePolls;

private:
    int m_range = 0;
    QAtomicInt m_inside;
    QAtomicInt m_paused;
    QAtomicInt m_stopped;
};

// A kind of `rows` steps that counts the rows it made.
class Rows : public Collect::Collector
{
public:
    // The counter is borrowed: it belongs to the test that registers the kind and has to outlive
    // the scan.
    Rows(int kind, int rows, QAtomicInt* done) : m_kind(kind), m_rows(rows), m_done(done) {}
    int kind() const override { return m_kind; }
    // The same size for each kind, so none of them stands out by its estimate.
    qint64 estimate(Collect::CollectContext&) const override { return 1 << 20; }
    bool collect(Collect::CollectContext& ctx) override
    {
        ctx.setSteps(m_rows);
        for (int i = 0; i < m_rows; ++i) {
            // A refused step returns before the counter is raised, so the counter holds only rows
            // whose step was granted.
            if (!ctx.step())
                return false;
            m_done->ref();
        }
        return true;
    }

private:
    int m_kind;
    int m_rows;
    QAtomicInt* m_done;
};

// Kinds of four different groups.
const int kKinds[] = {DT_Message, DT_Contact, DT_Note, DT_SafariBookmark};

// The registered factories outlive a single test. Those of the stop and pause tests hold pointers
// to counters on that test's stack, so they must be replaced before anything is collected again.
void restoreBuiltIns()
{
    Collect::registerCollector(DT_Message, [] { return std::unique_ptr<Collect::Collector>(new Collect::MessageCollector); });
    Collect::registerCollector(DT_Contact, [] { return std::unique_ptr<Collect::Collector>(new Collect::ContactCollector); });
    Collect::registerCollector(DT_Note, [] { return std::unique_ptr<Collect::Collector>(new Collect::NoteCollector); });
    Collect::registerCollector(DT_SafariBookmark, [] { return Collect::makeSafariCollector(DT_SafariBookmark); });
}


const QString kAddressBook = QStringLiteral("Library/AddressBook/AddressBook.sqlitedb");

// A database with its latest change only in its write-ahead log, as a phone
// backed up while in use leaves it: the file, its -wal and -shm, read while
// the connection is still open (closing would fold the log back).
struct Logged {
    QByteArray db, wal, shm;
};

// Returns empty arrays when the file cannot be written, the database cannot be opened or a
// statement fails; the caller has to check wal and shm. The change must be valid for the schema in
// plain.
Logged changedInItsLog(const QByteArray& plain, const QString& change)
{
    Logged out;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logged.sqlite"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(plain) != plain.size())
        return out;
    file.close();
    // Connection names are shared by the whole process, so each call takes a fresh one.
    const QString name = QStringLiteral("logged-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        // The inner block ends the life of the database handle and the query before
        // removeDatabase(), which must not be called while either still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // WAL mode is recorded in the database file itself, so a later reader of the copy
            // knows to look for the log. With automatic checkpoints off, SQLite does not move the
            // change from the log into the main file before the three files are read.
            if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"))
                && q.exec(change)) {
                auto bytes = [](const QString& p) {
                    QFile f(p);
                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                };
                out = {bytes(path), bytes(path + QStringLiteral("-wal")), bytes(path + QStringLiteral("-shm"))};
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}
} // namespace

class TstParallelKinds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void severalThreadsCollectWhatOneDoes_data();
    void severalThreadsCollectWhatOneDoes();
    void kindsOfOneGroupShareAThread_data();
    void kindsOfOneGroupShareAThread();
    void stopEndsEveryKind();
    void pauseHoldsEveryKind();
    void addressBookInItsLogReadByEveryKindAtOnce();

private:
    QTemporaryDir m_dir;
};

void TstParallelKinds::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The log lies in m_dir, so cleanupTestCase() closes it before the folder is removed along
    // with the test object.
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    QVERIFY(Collect::collectThreads() >= 1);
}

void TstParallelKinds::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

void TstParallelKinds::cleanup()
{
    Collect::setCollectThreads(0);
    restoreBuiltIns();
    CiTunesBackupManager::releaseInstance();
}

void TstParallelKinds::severalThreadsCollectWhatOneDoes_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("iOS 11, plain") << int(Generation::Old) << false << false;
    QTest::newRow("iOS 17, plain") << int(Generation::New) << false << false;
    QTest::newRow("iOS 17, encrypted") << int(Generation::New) << true << false;
    QTest::newRow("iOS 11, damaged and missing sources") << int(Generation::Old) << false << true;
}

void TstParallelKinds::severalThreadsCollectWhatOneDoes()
{
    QFETCH(int, generation);
    QFETCH(bool, encrypted);
    QFETCH(bool, damaged);
    Options o;
    // Different for each data row; it also names the work folder below, so rows don't share
    // temporary files.
    o.udid = QStringLiteral("parallel-%1-%2-%3").arg(generation).arg(encrypted).arg(damaged);
    o.encrypted = encrypted;
    o.password = kPassword;
    o.files = RecordFixture::files(Generation(generation));
    QStringList gone;
    if (damaged) {
        // The address book cut short (contacts, and the names of messages
        // and calls, all read it) and the call history's content missing.
        for (File& f : o.files) {
            if (f.relativePath == QLatin1String("Library/AddressBook/AddressBook.sqlitedb"))
                f.content.truncate(f.content.size() / 2);
            // Only noted here: the file is still written and listed in the backup, and its content
            // is deleted afterwards. Leaving it out of o.files would give a backup that never knew
            // of it, not one with a missing source.
            if (f.relativePath == QLatin1String("Library/CallHistoryDB/CallHistory.storedata"))
                gone << f.relativePath;
        }
    }
    const Result r = write(m_dir.filePath(QStringLiteral("backups")), o);
    QVERIFY(r.ok);
    for (const QString& path : gone) {
        // The content lies under its file id, in a folder named after the id's first two
        // characters.
        const QString id = BackupManifest::fileIdFor(QStringLiteral("HomeDomain"), path);
        QVERIFY(QFile::remove(r.path + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id));
    }

    QStringList one, several;
    // The run with one thread is the reference; the run with four reads the same backup into a
    // work folder and a store of its own.
    for (int threads : {1, 4}) {
        Collect::setCollectThreads(threads);
        CiTunesBackup backup;
        QVERIFY(backup.parseFromPath(r.path));
        if (encrypted)
            QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
        backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/%1-%2").arg(o.udid).arg(threads)));
        backup.setNotePasswords({RecordFixture::kNotesPassword});
        VqBackup store;
        QVERIFY(backup.collectDatas(&store, nullptr, {}, false));
        (threads == 1 ? one : several) = dump(store, backup);
        // The manager is shared by the process; it is released so that the second run does not
        // start with what the first one left in it.
        CiTunesBackupManager::releaseInstance();
    }
    // Two empty dumps would be equal as well, so the reference must hold a fair number of lines
    // before it is compared.
    QVERIFY(one.size() > 40);
    if (damaged) {
        // dump() writes one line for each key of a report, with all its sources joined, so exactly
        // one line has to match however many sources it names. The colon keeps a key such as 80
        // from matching.
        QVERIFY(one.filter(QStringLiteral("damaged 8:")).size() == 1);
        QVERIFY(one.filter(QStringLiteral("missing 9:")).size() == 1);
    }
    QCOMPARE(several, one);
}

// The pairs that must differ are needed too: a groupOf() that put all kinds into one group would
// pass every row marked true.
void TstParallelKinds::kindsOfOneGroupShareAThread_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("together");
    QTest::newRow("messages, attachments") << int(DT_Message) << int(DT_MessageAttachment) << true;
    QTest::newRow("whatsapp, its media") << int(DT_WhatsApp) << int(DT_WhatsAppAttachment) << true;
    QTest::newRow("calendar, reminders") << int(DT_Calendar) << int(DT_Reminder) << true;
    QTest::newRow("camera roll, photo library") << int(DT_CameraRoll) << int(DT_PhotoLibrary) << true;
    QTest::newRow("safari history, app documents") << int(DT_SafariHistory) << int(DT_AppDocument) << true;
    QTest::newRow("messages, contacts") << int(DT_Message) << int(DT_Contact) << false;
    QTest::newRow("notes, calls") << int(DT_Note) << int(DT_CallHistory) << false;
    QTest::newRow("photos, messages") << int(DT_CameraRoll) << int(DT_Message) << false;
}

void TstParallelKinds::kindsOfOneGroupShareAThread()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, together);
    QCOMPARE(Collect::groupOf(first) == Collect::groupOf(second), together);
}

void TstParallelKinds::stopEndsEveryKind()
{
    // The collectors registered below never read the backup, so the default options are enough; it
    // only has to be parsed.
    const Result r = write(m_dir.filePath(QStringLiteral("stop")), Options());
    QVERIFY(r.ok);
    QAtomicInt done[4];
    for (int i = 0; i < 4; ++i) {
        const int kind = kKinds[i];
        QAtomicInt* counter = &done[i];
        // A million rows a kind is far beyond the 2000 calls allowed, so no kind can finish before
        // the stop.
        Collect::registerCollector(kind, [kind, counter] { return std::make_unique<Rows>(kind, 1000000, counter); });
    }
    Collect::setCollectThreads(4);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/stop")));
    VqBackup store;
    Callback callback;
    callback.setRange(100);
    callback.stopAt = 2000;
    QSet<int> kinds;
    // collectDatas() takes cloud types rather than kinds, so each kind is translated first.
    for (int k : kKinds)
        kinds.insert(CiTunesBackup::cloudTypeOf(k));
    QVERIFY(!backup.collectDatas(&store, &callback, kinds, true));
    // Every kind ended at its next step: no call reached the callback after
    // its stop, and the rows made stay near the steps counted.
    QCOMPARE(callback.callsAfterStop.loadAcquire(), 0);
    QCOMPARE(callback.overlapping.loadAcquire(), 0);
    QCOMPARE(callback.shrank.loadAcquire(), 0);
    int rows = 0;
    for (QAtomicInt& d : done)
        rows += d.loadAcquire();
    // The call that reaches stopAt is refused and makes no row: with one call for each step, 2000
    // calls leave at most 1999 rows. Steps that went on without asking the callback would push the
    // sum over the limit.
    QVERIFY2(rows <= callback.stopAt, qPrintable(QString::number(rows)));
}

void TstParallelKinds::pauseHoldsEveryKind()
{
    const Result r = write(m_dir.filePath(QStringLiteral("pause")), Options());
    QVERIFY(r.ok);
    QAtomicInt done[4];
    for (int i = 0; i < 4; ++i) {
        const int kind = kKinds[i];
        QAtomicInt* counter = &done[i];
        // A hundred million rows, so that every kind is still at work when the pause comes.
        Collect::registerCollector(kind, [kind, counter] { return std::make_unique<Rows>(kind, 100000000, counter); });
    }
    Collect::setCollectThreads(4);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/pause")));
    VqBackup store;
    Callback callback;
    callback.setRange(100);
    QSet<int> kinds;
    for (int k : kKinds)
        kinds.insert(CiTunesBackup::cloudTypeOf(k));
    // Atomic because the test reads it while the scan runs. result can be a plain bool, as it is
    // read only after join().
    std::atomic<bool> finished{false};
    bool result = true;
    std::thread scan([&] {
        result = backup.collectDatas(&store, &callback, kinds, true);
        finished = true;
    });
    // Once every kind has made rows, pause.
    auto all = [&done] {
        for (QAtomicInt& d : done)
            if (d.loadAcquire() == 0)
                return false;
        return true;
    };
    // All four counters can move only if the kinds run side by side: none of them comes near its
    // end in this time, so none would free its thread for another.
    QTRY_VERIFY_WITH_TIMEOUT(all(), 60000);
    callback.pause();
    // pause() only sets a flag. The counters are read once a kind is known to wait inside the
    // callback, or steps still on their way would be counted against the hold.
    QTRY_VERIFY_WITH_TIMEOUT(callback.waiting.loadAcquire() == 1, 60000);
    int held[4];
    for (int i = 0; i < 4; ++i)
        held[i] = done[i].loadAcquire();
    // While the paused kind waits inside the callback, the others wait for
    // it at their next step: at most the row each was making is added.
    const int polls = callback.pausePolls.loadAcquire();
    // The polls stand in for a fixed delay: each one yields the processor, so the other threads
    // get many chances to make rows they should not make.
    QTRY_VERIFY_WITH_TIMEOUT(callback.pausePolls.loadAcquire() > polls + 100000, 60000);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(done[i].loadAcquire() <= held[i] + 1, qPrintable(QStringLiteral("kind %1").arg(kKinds[i])));
    QVERIFY(!finished.load());
    // The pause is still set here, so this also shows that a stop gets through to a paused scan.
    callback.stop();
    scan.join();
    QVERIFY(!result);
    QCOMPARE(callback.overlapping.loadAcquire(), 0);
}

// Contacts, and the names of messages and calls, read the one copy of the
// address book from threads of their own, each with its own connection. With
// the latest change in the write-ahead log, the first reader to open the copy
// rebuilds the log's index while the others open theirs: a reader that meets
// that lock must still read every contact. Repeated, as the meeting is rare.
void TstParallelKinds::addressBookInItsLogReadByEveryKindAtOnce()
{
    Options o;
    o.udid = QStringLiteral("parallel-address-book-log");
    o.files = RecordFixture::files(Generation::New);
    // Gathered apart and added after the loop, since appending to o.files while it is being walked
    // would invalidate the iterators.
    QList<File> companions;
    for (File& f : o.files) {
        if (f.relativePath != kAddressBook)
            continue;
        const Logged logged = changedInItsLog(f.content, QStringLiteral("UPDATE ABPerson SET Last = 'Seedling' WHERE ROWID = 1"));
        QVERIFY(!logged.wal.isEmpty() && !logged.shm.isEmpty());
        f.content = logged.db;
        companions << File(f.domain, kAddressBook + QStringLiteral("-wal"), logged.wal)
                   << File(f.domain, kAddressBook + QStringLiteral("-shm"), logged.shm);
    }
    // Fails when the fixture holds no address book under this path, in which case the loop above
    // would have changed nothing.
    QCOMPARE(companions.size(), 2);
    o.files << companions;
    const Result r = write(m_dir.filePath(QStringLiteral("logged")), o);
    QVERIFY(r.ok);

    // Gives an empty list on failure, because QVERIFY cannot be used in a lambda that returns a
    // value. Neither check gets past that: the reference must hold two contacts, and later rounds
    // must equal it.
    auto scan = [&](int threads, int round) {
        Collect::setCollectThreads(threads);
        CiTunesBackup backup;
        QStringList out;
        if (!backup.parseFromPath(r.path))
            return out;
        // Each round has its own work folder, so it does not meet a copy whose log an earlier
        // round has already dealt with.
        backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/logged-%1-%2").arg(threads).arg(round)));
        backup.setNotePasswords({RecordFixture::kNotesPassword});
        VqBackup store;
        if (backup.collectDatas(&store, nullptr, {}, false))
            out = dump(store, backup);
        CiTunesBackupManager::releaseInstance();
        return out;
    };
    const QStringList one = scan(1, 0);
    // Both live contacts, the first under the name its log gives.
    QCOMPARE(one.filter(QRegularExpression(QStringLiteral("^%1\\|0\\|").arg(DT_Contact))).size(), 2);
    // The surname was written to the log alone, so finding it shows that the log was read and not
    // just the main file.
    QVERIFY(!one.filter(QStringLiteral("John Seedling")).isEmpty());
    for (int round = 1; round <= 10; ++round) {
        const QStringList several = scan(4, round);
        // These only explain a failure. Rows that merely changed places leave both lists empty,
        // yet the comparison below still fails, as it takes order into account.
        QStringList lost, gained;
        for (const QString& line : one)
            if (!several.contains(line))
                lost << line;
        for (const QString& line : several)
            if (!one.contains(line))
                gained << line;
        QVERIFY2(several == one, qPrintable(QStringLiteral("round %1: lost %2; gained %3")
                                                .arg(round)
                                                .arg(lost.join(QStringLiteral(" / ")), gained.join(QStringLiteral(" / ")))));
    }
}

// Nothing here opens a window, so a plain core application is enough.
QTEST_GUILESS_MAIN(TstParallelKinds)
#include "tst_parallelkinds.moc"
