// The collection framework: files and databases of a backup reached through
// the collect context (plain and encrypted), hostile and missing entries,
// write-ahead logs, kind selection, progress, pause and stop.

#include "BackupFixture.h"
#include "BackupManifest.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "Log.h"
#include "SqliteFixture.h"
#include "collect/Collector.h"
#include "collect/KindRunner.h"
#include "collect/MediaCollectors.h"

#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>
#include <VqRecords.h>

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

using namespace BackupFixture;

namespace {

const QString kPassword = QStringLiteral("collect-pw");
const QString kHome = QStringLiteral("HomeDomain");

// Behaves like the scan thread's callback: advance() adds up, waits while
// paused (short sleeps instead of one second) and answers false after stop.
class ScanCallback : public CIProgressCallback
{
public:
    void setRange(int max) override { m_range = max; ++ranges; }
    int range() const override { return m_range; }
    bool advance(double step) override
    {
        if (m_stopped.loadAcquire())
            ++callsAfterStop;
        total += step;
        maxStep = qMax(maxStep, step);
        steps.append(total);
        ++calls;
        if (stopAt && calls >= stopAt)
            m_stopped.storeRelease(1);
        while (m_paused.loadAcquire() > 0 && !m_stopped.loadAcquire()) {
            waiting.storeRelease(1);
            pausePolls.ref();
            QThread::msleep(5);
        }
        waiting.storeRelease(0);
        return !m_stopped.loadAcquire();
    }
    bool finish() override { total = m_range; ++finished; return true; }

    void pause() { m_paused.ref(); }
    void resume() { m_paused.deref(); }
    void stop() { m_stopped.storeRelease(1); m_paused.storeRelease(0); }

    int m_range = 0;
    int ranges = 0;
    double total = 0;
    double maxStep = 0;
    QVector<double> steps;
    int calls = 0;
    int callsAfterStop = 0;
    int finished = 0;
    int stopAt = 0;
    QAtomicInt waiting;
    QAtomicInt pausePolls;  // times the paused worker looked whether it may go on

private:
    QAtomicInt m_paused;
    QAtomicInt m_stopped;
};

// A kind that reports `rows` steps, one per row, and counts them.
class CountingCollector : public Collect::Collector
{
public:
    CountingCollector(int rows, QAtomicInt* done, int delayUs = 0) : m_rows(rows), m_done(done), m_delay(delayUs) {}
    int kind() const override { return 19; }
    qint64 estimate(Collect::CollectContext&) const override { return 1 << 20; }
    bool collect(Collect::CollectContext& ctx) override
    {
        ctx.setSteps(m_rows);
        for (int i = 0; i < m_rows; ++i) {
            if (!ctx.step())
                return false;
            m_done->ref();
            if (m_delay)
                QThread::usleep(m_delay);
        }
        return true;
    }

private:
    int m_rows;
    QAtomicInt* m_done;
    int m_delay;
};

// A kind that opens one database of the backup and notes what it got.
// A kind that only weighs itself: its estimate, and how often it was asked.
class WeighedCollector : public Collect::Collector
{
public:
    WeighedCollector(int kind, qint64 bytes, QAtomicInt* asked) : m_kind(kind), m_bytes(bytes), m_asked(asked) {}
    int kind() const override { return m_kind; }
    qint64 estimate(Collect::CollectContext& ctx) const override
    {
        m_asked->ref();
        return ctx.manifest() ? m_bytes : -1;
    }
    bool collect(Collect::CollectContext&) override { return true; }

private:
    int m_kind;
    qint64 m_bytes;
    QAtomicInt* m_asked;
};

class DatabaseProbe : public Collect::Collector
{
public:
    struct Seen {
        QString copy;
        QString connection;
        bool copyExists = false;
        int rows = -1;
    };
    DatabaseProbe(int kind, Seen* seen) : m_kind(kind), m_seen(seen) {}
    int kind() const override { return m_kind; }
    qint64 estimate(Collect::CollectContext&) const override { return 0; }
    bool collect(Collect::CollectContext& ctx) override
    {
        auto db = ctx.openDatabase(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
        if (!db)
            return true;
        m_seen->copy = db->filePath();
        m_seen->connection = db->connectionName();
        m_seen->copyExists = QFile::exists(db->filePath());
        QSqlQuery q = db->query();
        if (db->exec(q, QStringLiteral("SELECT COUNT(*) FROM t")) && q.next())
            m_seen->rows = q.value(0).toInt();
        return true;
    }

private:
    int m_kind;
    Seen* m_seen;
};

QByteArray sha(const QString& folder)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& f : files) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        h.addData(f.toUtf8());
        h.addData(file.readAll());
    }
    return h.result();
}

} // namespace

class TstCollectFramework : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void filesAndDatabasesAreReadThroughTheContext_data();
    void filesAndDatabasesAreReadThroughTheContext();
    void aDatabaseCutShortWhileReadEndsItsRead();
    void badEntriesReadAsNothing_data();
    void badEntriesReadAsNothing();
    void requestedKindsOnly();
    void stopEndsWithinOneStep();
    void pauseWaitsInsideTheCallback();
    void progressMovesInSmallSteps();
    void decryptedFileForTheNotesDialog();
    void kindsShareOneWorkingCopyPerDatabase_data();
    void kindsShareOneWorkingCopyPerDatabase();
    void sizesComeFromTheFileList();
    void storedFilesFoundEveryTime_data();
    void columnsReadAsTheQtDriverReadsThem();
    void storedFilesFoundEveryTime();
    void filesDecryptedAheadAreWholeAndTidy();
    void attachmentFilesToldToEachKind_data();
    void attachmentFilesToldToEachKind();
    void manyAttachmentFilesKeepEachKindsOrder_data();
    void manyAttachmentFilesKeepEachKindsOrder();
    void manyWhatsAppMediaKeepEachKindsOrder_data();
    void manyWhatsAppMediaKeepEachKindsOrder();
    void orderedWorkDoesEachItemOnceInOrder_data();
    void orderedWorkDoesEachItemOnceInOrder();
    void orderedWorkGoingAwayMidway();
    void weighsEachKindOnce_data();
    void weighsEachKindOnce();
    void encryptedPhotosOfEveryClassCheckedTogether();

private:
    Result makeBackup(bool encrypted, const QList<File>& files);
    Result makeSmsBackup(const QList<SqliteFixture::Statement>& sms, QList<File> files, bool encrypted = false);
    QTemporaryDir* m_dir = nullptr;
};

void TstCollectFramework::init()
{
    m_dir = new QTemporaryDir;
    SetLogfile2(m_dir->filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    CiTunesBackupManager::releaseInstance();
}

void TstCollectFramework::cleanup()
{
    Collect::registerCollector(19, nullptr);
    Collect::registerCollector(18, [] { return Collect::makeSafariCollector(18); });
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
    delete m_dir;
    m_dir = nullptr;
}

Result TstCollectFramework::makeBackup(bool encrypted, const QList<File>& files)
{
    Options o;
    o.encrypted = encrypted;
    o.password = kPassword;
    o.files = files;
    return write(m_dir->filePath(QStringLiteral("root")), o);
}

// The data rows of a test run on a plain and on an encrypted backup.
static void plainAndEncrypted()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

// Damages a stored file of an encrypted backup three blocks long: the last
// byte of the block before the last flipped, so that the padding's count
// decrypts to more than a block. False when the file is not as expected.
static bool breakPadding(const QString& stored)
{
    QFile f(stored);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = f.readAll();
    if (bytes.size() != 48)
        return false;
    bytes[31] = char(bytes.at(31) ^ 0x80);
    return f.seek(0) && f.write(bytes) == qint64(bytes.size());
}

// Counts, by name, the opens of the files in a backup's folder and its
// subfolders from its making until count() reads them.
class StoredOpens
{
public:
    explicit StoredOpens(const QString& root) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot);
        m_ok = m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(root).constData(), IN_OPEN) >= 0;
        while (m_ok && folders.hasNext())
            m_ok = inotify_add_watch(m_fd, QFile::encodeName(folders.next()).constData(), IN_OPEN) >= 0;
    }
    ~StoredOpens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }
    QHash<QString, int> count()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->mask & IN_Q_OVERFLOW)
                    m_ok = false;
                else if (e->len > 0)
                    ++m_opens[QFile::decodeName(e->name)];
                p += sizeof(inotify_event) + e->len;
            }
        }
        return m_opens;
    }

private:
    int m_fd;
    bool m_ok = false;
    QHash<QString, int> m_opens;
};

// The tables of sms.db the attachment tests fill, and one sender.
static QList<SqliteFixture::Statement> smsTables()
{
    return {
        {"CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT)"},
        {"CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, handle_id INTEGER, date INTEGER)"},
        {"CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY, filename TEXT, mime_type TEXT, transfer_name TEXT)"},
        {"CREATE TABLE message_attachment_join (message_id INTEGER, attachment_id INTEGER)"},
        {"INSERT INTO handle VALUES (1, '+15551230001')"},
    };
}

// A plain backup of `files`, the first of which is sms.db: its content is the
// database `sms` builds. Not ok when either could not be made.
Result TstCollectFramework::makeSmsBackup(const QList<SqliteFixture::Statement>& sms, QList<File> files,
                                          bool encrypted)
{
    const SqliteFixture::Files db = SqliteFixture::build(sms);
    if (!db.ok)
        return Result();
    files[0].content = db.db;
    return makeBackup(encrypted, files);
}

void TstCollectFramework::filesAndDatabasesAreReadThroughTheContext_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

void TstCollectFramework::filesAndDatabasesAreReadThroughTheContext()
{
    QFETCH(bool, encrypted);
    // Two rows in the database file, two more only in its write-ahead log.
    const SqliteFixture::Files db = SqliteFixture::build(
        {{"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"}, {"INSERT INTO t (name) VALUES ('a'), ('b')"}},
        {{"INSERT INTO t (name) VALUES ('c'), ('d')"}});
    QVERIFY(db.ok);
    QVERIFY(!db.wal.isEmpty());
    const Result r = makeBackup(encrypted, {File(kHome, "Library/x.db", db.db), File(kHome, "Library/x.db-wal", db.wal),
                                            File(kHome, "Library/x.db-shm", db.shm),
                                            File(kHome, "Library/a.txt", "hello")});
    QVERIFY(r.ok);
    const QByteArray before = sha(r.path);

    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    if (encrypted)
        QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    QVERIFY(backup.loadManifest());
    const QString work = m_dir->filePath(QStringLiteral("work"));
    backup.setTmpPathForRecovery(work);
    VqBackup store;
    QString copyPath;
    {
        Collect::CollectContext ctx(backup, &store, work, {});
        const QString text = ctx.localFile(kHome, "Library/a.txt");
        QFile f(text);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("hello"));
        // Decrypted copies live in the working folder, plain files are read where they are.
        QCOMPARE(text.startsWith(work), encrypted);
        QCOMPARE(ctx.localFile(kHome, "Library/a.txt"), text);

        auto d = ctx.openDatabase(kHome, "Library/x.db");
        QVERIFY(d);
        QVERIFY(d->hasTable("T"));
        QVERIFY(!d->hasTable("missing"));
        QCOMPARE(d->pickColumn("t", {"ZNAME", "name"}), QString("name"));
        QVERIFY(d->pickColumn("t", {"nothing"}).isEmpty());
        QVERIFY(d->columns("missing").isEmpty());
        QSqlQuery q = d->query();
        QVERIFY(d->exec(q, "SELECT name FROM t ORDER BY id"));
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        QCOMPARE(names, QStringList({"a", "b", "c", "d"}));
        // Read-only: the copy cannot be written either.
        QVERIFY(!q.exec("INSERT INTO t (name) VALUES ('e')"));
        q = QSqlQuery();
        const QString copy = d->filePath();
        QVERIFY(!copy.startsWith(r.path));
        d.reset();
        // One working copy per database for the whole scan.
        auto again = ctx.openDatabase(kHome, "Library/x.db");
        QVERIFY(again);
        QCOMPARE(again->filePath(), copy);
        again.reset();
        QVERIFY(QFile::exists(copy));
        copyPath = copy;
    }
    QVERIFY(!copyPath.isEmpty());
    QVERIFY(!QFile::exists(copyPath));  // removed with the scan's context
    QCOMPARE(sha(r.path), before);  // the backup is never changed
}

// A plain backup's database is read under a second name of the backup's own
// file. Someone else may cut that file short while a kind reads it (a
// backup being written again, a disk going): the read then ends with an
// error the kind can report, and the program goes on.
void TstCollectFramework::aDatabaseCutShortWhileReadEndsItsRead()
{
    const SqliteFixture::Files db = SqliteFixture::buildScript(
        {"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000) "
         "INSERT INTO t (name) SELECT printf('%0300d', x) FROM c"});
    QVERIFY(db.ok);
    QVERIFY(db.db.size() > 1 << 20);
    const Result r = makeBackup(false, {File(kHome, "Library/big.db", db.db)});
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QVERIFY(backup.loadManifest());
    const QString work = m_dir->filePath(QStringLiteral("work"));
    backup.setTmpPathForRecovery(work);
    VqBackup store;
    Collect::CollectContext ctx(backup, &store, work, {});
    auto d = ctx.openDatabase(kHome, "Library/big.db");
    QVERIFY(d);
    Collect::CollectQuery q = d->reader();
    QVERIFY(d->exec(q, "SELECT name FROM t ORDER BY id"));
    int rows = 0;
    while (rows < 10 && q.next())
        ++rows;
    QCOMPARE(rows, 10);
    // Cut to its first pages, under the name the kind reads it by: the
    // same file as the backup's where the copy is a second name of it.
    QFile cut(d->filePath());
    QVERIFY(cut.resize(16 * 1024));
    while (q.next())
        ++rows;
    QVERIFY2(rows < 4000, qPrintable(QString::number(rows)));
    QVERIFY(q.errorCode() != 0);
}

void TstCollectFramework::badEntriesReadAsNothing_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("removeContent");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("listed but missing") << false << "Library/gone.db" << true << QByteArray("x");
    QTest::newRow("listed but missing, encrypted") << true << "Library/gone.db" << true << QByteArray("x");
    QTest::newRow("hostile path") << false << "../../../escape.db" << false << QByteArray("SQLite format 3");
    QTest::newRow("hostile path, encrypted") << true << "Library/../../escape.db" << false << QByteArray("x");
    QTest::newRow("not a database") << false << "Library/text.db" << false << QByteArray("just text, no header");
    QTest::newRow("truncated database") << true << "Library/cut.db" << false << QByteArray();
}

void TstCollectFramework::badEntriesReadAsNothing()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, path);
    QFETCH(bool, removeContent);
    QFETCH(QByteArray, content);
    if (content.isEmpty()) {
        const SqliteFixture::Files db = SqliteFixture::buildScript(
            {"CREATE TABLE t (a, b)", "CREATE TABLE u (a, b)", "CREATE TABLE v (a, b)",
             "INSERT INTO t VALUES (randomblob(3000), 1)"});
        content = db.db.left(100);  // header of page 1 only
    }
    const Result r = makeBackup(encrypted, {File(kHome, path, content)});
    QVERIFY(r.ok);
    if (removeContent) {
        QVERIFY(QFile::remove(storedPath(r.path, kHome, path)));
    }
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    if (encrypted)
        backup.checkPassword(kPassword);
    QVERIFY(backup.loadManifest());
    const QString work = m_dir->filePath(QStringLiteral("work/scan"));
    backup.setTmpPathForRecovery(work);
    VqBackup store;
    Collect::CollectContext ctx(backup, &store, work, {});
    QVERIFY(!ctx.openDatabase(kHome, path));
    if (removeContent || path.contains(".."))
        QVERIFY(ctx.localFile(kHome, path).isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath("escape.db")));
    QVERIFY(!QFile::exists(m_dir->filePath("work/escape.db")));
    // The whole collection survives it too.
    QVERIFY(backup.collectDatas(&store, nullptr, {}, false));
}

void TstCollectFramework::requestedKindsOnly()
{
    const Result r = makeBackup(false, {File(kHome, "Library/a.txt", "x")});
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir->filePath("work"));
    VqBackup store;
    // Cloud code 5 is the messages, 16 WhatsApp.
    QVERIFY(backup.collectDatas(&store, nullptr, {5, 16}, true));
    QVERIFY(store.getVqData(DT_Message));
    QVERIFY(store.getVqData(DT_WhatsApp));
    QVERIFY(!store.getVqData(DT_Contact));
    VqBackup all;
    QVERIFY(backup.collectDatas(&all, nullptr, {}, false));
    for (int t = 0; t < VqBackup::kTypeCount; ++t)
        QVERIFY(all.getVqData(t));
    QCOMPARE(CiTunesBackup::dataTypesOfCloud({1}), QSet<int>({1, 2}));
}

void TstCollectFramework::stopEndsWithinOneStep()
{
    QAtomicInt done;
    Collect::registerCollector(19, [&done] { return std::make_unique<CountingCollector>(1000, &done); });
    const Result r = makeBackup(false, {File(kHome, "Library/a.txt", "x")});
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir->filePath("work"));
    VqBackup store;
    ScanCallback cb;
    cb.setRange(100);
    cb.stopAt = 50;
    QVERIFY(!backup.collectDatas(&store, &cb, {15}, true));  // cloud 15 = app documents
    QCOMPARE(cb.callsAfterStop, 0);
    QCOMPARE(cb.finished, 0);
    QVERIFY2(done.loadAcquire() < 50, "the collector went on after the stop");
}

void TstCollectFramework::pauseWaitsInsideTheCallback()
{
    QAtomicInt done;
    Collect::registerCollector(19, [&done] { return std::make_unique<CountingCollector>(200000, &done, 50); });
    const Result r = makeBackup(false, {File(kHome, "Library/a.txt", "x")});
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir->filePath("work"));
    VqBackup store;
    ScanCallback cb;
    cb.setRange(100);
    bool result = true;
    QThread* worker = QThread::create([&] { result = backup.collectDatas(&store, &cb, {15}, true); });
    worker->start();
    QTRY_VERIFY(done.loadAcquire() > 10);
    cb.pause();
    QTRY_VERIFY(cb.waiting.loadAcquire() == 1);
    const int atPause = done.loadAcquire();
    // The worker looks again and again whether it may go on, and stays put
    // meanwhile: nothing happens while paused.
    const int polls = cb.pausePolls.loadAcquire();
    QTRY_VERIFY(cb.pausePolls.loadAcquire() >= polls + 3);
    QCOMPARE(cb.waiting.loadAcquire(), 1);
    QCOMPARE(done.loadAcquire(), atPause);
    cb.resume();
    QTRY_VERIFY(done.loadAcquire() > atPause);
    cb.pause();
    QTRY_VERIFY(cb.waiting.loadAcquire() == 1);
    cb.stop();  // a stop ends a pause
    QVERIFY(worker->wait(5000));
    delete worker;
    QVERIFY(!result);
    QVERIFY(done.loadAcquire() < 200000);
}

void TstCollectFramework::progressMovesInSmallSteps()
{
    QAtomicInt done;
    Collect::registerCollector(19, [&done] { return std::make_unique<CountingCollector>(5000, &done); });
    const Result r = makeBackup(false, {File(kHome, "Library/a.txt", "x")});
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir->filePath("work"));
    VqBackup store;
    ScanCallback cb;
    cb.setRange(100);
    const int ranges = cb.ranges;
    QVERIFY(backup.collectDatas(&store, &cb, {}, false));
    QCOMPARE(cb.ranges, ranges);  // the screen's range is left alone
    QCOMPARE(cb.finished, 1);
    QVERIFY(cb.total <= 100.0 + 1e-6);
    QVERIFY2(cb.maxStep < 34, qPrintable(QString::number(cb.maxStep)));  // no kind jumps the whole bar
    for (int i = 1; i < cb.steps.size(); ++i)
        QVERIFY(cb.steps.at(i) >= cb.steps.at(i - 1));
    // Inside the big kind the bar moves in many visible steps.
    int distinct = 0;
    for (int i = 1; i < cb.steps.size(); ++i)
        if (int(cb.steps.at(i)) != int(cb.steps.at(i - 1)))
            ++distinct;
    QVERIFY2(distinct >= 20, qPrintable(QString::number(distinct)));

    // Through a weighted part, as for an encrypted backup.
    ScanCallback outer;
    outer.setRange(100);
    outer.advance(30);
    CSubProgress part(&outer, 70);
    VqBackup store2;
    QVERIFY(backup.collectDatas(&store2, &part, {}, false));
    QVERIFY(qAbs(outer.total - 100.0) < 1e-6);
}

void TstCollectFramework::decryptedFileForTheNotesDialog()
{
    const QString domain = QStringLiteral("AppDomainGroup-group.com.apple.notes");
    const Result r = makeBackup(true, {File(domain, "NoteStore.sqlite", "notes-db"),
                                       File(domain, "NoteStore.sqlite-wal", "notes-wal")});
    const QString id = QStringLiteral("4f98687d8ab0d6d1a371110e6b7300f6e465bef2");
    QCOMPARE(fileId(domain, "NoteStore.sqlite"), id);
    {
        CiTunesBackup backup;
        QVERIFY(backup.parseFromPath(r.path));
        backup.setTmpPathForRecovery(m_dir->filePath("work"));
        QVERIFY(backup.getDecryptedFile("wrong", id).isEmpty());
    }
    CiTunesBackupManager::releaseInstance();
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir->filePath("work"));
    const QString path = backup.getDecryptedFile(kPassword, id);
    QVERIFY(!path.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("notes-db"));
    QFile wal(path + "-wal");
    QVERIFY(wal.open(QIODevice::ReadOnly));
    QCOMPARE(wal.readAll(), QByteArray("notes-wal"));
    QVERIFY(backup.getDecryptedFile(kPassword, "0000000000000000000000000000000000000000").isEmpty());
    QVERIFY(backup.getDecryptedFile(kPassword, "../etc").isEmpty());
}


void TstCollectFramework::kindsShareOneWorkingCopyPerDatabase_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

void TstCollectFramework::kindsShareOneWorkingCopyPerDatabase()
{
    QFETCH(bool, encrypted);
    const SqliteFixture::Files db = SqliteFixture::build(
        {{"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"}, {"INSERT INTO t (name) VALUES ('a'), ('b')"}},
        {{"INSERT INTO t (name) VALUES ('c')"}});
    QVERIFY(db.ok);
    const Result r = makeBackup(encrypted, {File(kHome, "Library/SMS/sms.db", db.db),
                                            File(kHome, "Library/SMS/sms.db-wal", db.wal),
                                            File(kHome, "Library/SMS/sms.db-shm", db.shm)});
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    if (encrypted)
        QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    const QString work = m_dir->filePath(QStringLiteral("work"));
    backup.setTmpPathForRecovery(work);
    DatabaseProbe::Seen first, second;
    Collect::registerCollector(18, [&first] { return std::make_unique<DatabaseProbe>(18, &first); });
    Collect::registerCollector(19, [&second] { return std::make_unique<DatabaseProbe>(19, &second); });
    VqBackup store;
    QVERIFY(backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(18), CiTunesBackup::cloudTypeOf(19)},
                                true));
    QCOMPARE(first.rows, 3);  // the write-ahead log's row is seen
    QCOMPARE(second.rows, 3);
    QVERIFY(first.copyExists);
    QCOMPARE(second.copy, first.copy);
    QCOMPARE(second.connection, first.connection);
    QVERIFY(first.copy.startsWith(work));
    // Gone once the scan is over, with its companions and folder.
    QVERIFY(!QFile::exists(first.copy));
    QVERIFY(!QFileInfo::exists(QFileInfo(first.copy).absolutePath()));
    QVERIFY(!QSqlDatabase::contains(first.connection));
    QDirIterator left(work, {QStringLiteral("*.sqlite*")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!left.hasNext());
}

void TstCollectFramework::sizesComeFromTheFileList()
{
    File folder(kHome, "Library/Folder", QByteArray(), 2);
    const Result r = makeBackup(false, {File(kHome, "Library/a.bin", QByteArray(1000, 'a')),
                                        File(kHome, "Library/b.bin", QByteArray(234, 'b')), folder});
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QVERIFY(backup.loadManifest());
    VqBackup store;
    Collect::CollectContext ctx(backup, &store, m_dir->filePath(QStringLiteral("work")), {});
    QCOMPARE(ctx.bytesOf(kHome, "Library/a.bin"), qint64(1000));
    QCOMPARE(ctx.bytesOf(kHome, "Library/missing.bin"), qint64(0));
    QCOMPARE(ctx.bytesOf(kHome, "Library/Folder"), qint64(0));
    QCOMPARE(Collect::CollectContext::bytesOf(ctx.listUnder(kHome, "Library/")), qint64(1234));
    // Asked again (the metadata is kept after the first parse), the same answer.
    const BackupFileEntry* a = ctx.find(kHome, "Library/a.bin");
    QVERIFY(a);
    QCOMPARE(Collect::CollectContext::fileSize(*a), qint64(1000));
    QCOMPARE(BackupManifest::info(*a).size, qint64(1000));
}

void TstCollectFramework::columnsReadAsTheQtDriverReadsThem()
{
    // Every storage class, read in place and through Qt's SQLite driver on
    // the same copy: the collectors must see the same values either way.
    const SqliteFixture::Files db = SqliteFixture::buildScript(
        {"CREATE TABLE v (id INTEGER PRIMARY KEY, x)",
         "INSERT INTO v (x) VALUES (42), (-7), (9007199254740993), (3.7), (2.5), (-0.5), (1e300), ('text'), (''), "
         "('\u00fcn\u00ef 12'), ('12.5'), ('  8'), ('iMessage'), ('IMESSAGE'), ('iMessages'), (X'00ff41'), (X''), "
         "(X'31'), (NULL)"});
    QVERIFY(db.ok);
    const Result r = makeBackup(false, {File(kHome, "Library/v.db", db.db)});
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QVERIFY(backup.loadManifest());
    VqBackup store;
    Collect::CollectContext ctx(backup, &store, m_dir->filePath(QStringLiteral("work")), {});
    auto d = ctx.openDatabase(kHome, "Library/v.db");
    QVERIFY(d);
    Collect::CollectQuery mine = d->reader();
    QVERIFY(d->exec(mine, "SELECT x, id FROM v ORDER BY id"));
    QSqlQuery qt = d->query();
    QVERIFY(d->exec(qt, "SELECT x, id FROM v ORDER BY id"));
    int rows = 0;
    while (mine.next()) {
        QVERIFY(qt.next());
        ++rows;
        const QVariant want = qt.value(0);
        const Collect::SqlValue got = mine.value(0);
        const QByteArray row = "row " + QByteArray::number(rows);
        QVERIFY2(got.toVariant() == want && got.toVariant().type() == want.type(), row);
        QVERIFY2(got.isNull() == want.isNull(), row);
        QVERIFY2(got.isValid() == want.isValid(), row);
        QVERIFY2(got.isBlob() == (want.type() == QVariant::ByteArray), row);
        bool okGot = false, okWant = false;
        QVERIFY2(got.toLongLong(&okGot) == want.toLongLong(&okWant) && okGot == okWant, row);
        QVERIFY2(got.toInt(&okGot) == want.toInt(&okWant) && okGot == okWant, row);
        const double dGot = got.toDouble(&okGot);
        const double dWant = want.toDouble(&okWant);
        QVERIFY2(okGot == okWant && (dGot == dWant || (std::isnan(dGot) && std::isnan(dWant))), row);
        QVERIFY2(got.toString() == want.toString() && got.toString().isNull() == want.toString().isNull(), row);
        QVERIFY2(got.toByteArray() == want.toByteArray(), row);
        QVERIFY2(got.equals(QLatin1String("iMessage"), Qt::CaseInsensitive)
                     == (want.toString().compare(QLatin1String("iMessage"), Qt::CaseInsensitive) == 0),
                 row);
        QVERIFY2(got.equals(QLatin1String("iMessage")) == (want.toString() == QLatin1String("iMessage")), row);
        // Columns outside the row read as nothing, as QSqlQuery gives them.
        QVERIFY(!mine.value(2).isValid());
        QVERIFY(!mine.value(-1).isValid());
        QCOMPARE(mine.value(1).toLongLong(), qint64(rows));
    }
    QVERIFY(!qt.next());
    QCOMPARE(rows, 19);
    QCOMPARE(mine.errorCode(), 0);
    QVERIFY(!mine.value(0).isValid());  // no current row after the end
}

void TstCollectFramework::storedFilesFoundEveryTime_data()
{
    QTest::addColumn<int>("warmUp");
    QTest::newRow("asked once") << 0;
    QTest::newRow("asked 20 times before") << 20;
}

void TstCollectFramework::storedFilesFoundEveryTime()
{
    // A plain backup's stored file is looked at each time it is asked for:
    // the answer, missing and linked files included, never changes.
    QFETCH(int, warmUp);
    QStringList paths;  // three files stored in the same subfolder
    QHash<QString, QStringList> byFolder;
    for (int i = 0; paths.isEmpty(); ++i) {
        const QString p = QStringLiteral("Library/p%1.bin").arg(i);
        QStringList& same = byFolder[fileId(kHome, p).left(2)];
        same << p;
        if (same.size() == 3)
            paths = same;
    }
    const Result r = makeBackup(false, {File(kHome, paths[0], QByteArray(10, 'a')), File(kHome, paths[1], QByteArray(20, 'b')),
                                        File(kHome, paths[2], QByteArray(30, 'c'))});
    QVERIFY(r.ok);
    auto stored = [&r](const QString& p) { return QDir::cleanPath(storedPath(r.path, kHome, p)); };
    // The second file's content is missing; the third is a link to a file
    // elsewhere, which is never followed.
    QVERIFY(QFile::remove(stored(paths[1])));
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere.bin"));
    QVERIFY(QFile::rename(stored(paths[2]), elsewhere));
    QVERIFY(QFile::link(elsewhere, stored(paths[2])));
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QVERIFY(backup.loadManifest());
    VqBackup store;
    Collect::CollectContext ctx(backup, &store, m_dir->filePath(QStringLiteral("work")), {});
    const BackupFileEntry* e[3] = {ctx.find(kHome, paths[0]), ctx.find(kHome, paths[1]), ctx.find(kHome, paths[2])};
    QVERIFY(e[0] && e[1] && e[2]);
    for (int i = 0; i < warmUp; ++i)
        QCOMPARE(QDir::cleanPath(ctx.localFile(*e[0])), stored(paths[0]));
    QCOMPARE(QDir::cleanPath(ctx.localFile(*e[0])), stored(paths[0]));
    QVERIFY(ctx.localFile(*e[1]).isEmpty());
    QVERIFY(ctx.localFile(*e[2]).isEmpty());
    const qint64 sizes[3] = {10, -1, -1};
    for (int i = 0; i < 3; ++i) {
        qint64 size = 0;
        const QString path = ctx.localFile(*e[i], &size);
        QCOMPARE(path.isEmpty(), i != 0);
        QCOMPARE(size, sizes[i]);
    }
}

void TstCollectFramework::filesDecryptedAheadAreWholeAndTidy()
{
    // Files of different sizes (up to several decryption chunks), so the
    // workers finish them out of order.
    QList<File> files;
    QHash<QString, QByteArray> content;
    for (int i = 0; i < 150; ++i) {
        const QString path = QStringLiteral("Media/DCIM/100APPLE/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        QByteArray bytes(i % 10 == 0 ? 1024 * 1024 * 2 + i : 100 + i * 37, Qt::Uninitialized);
        for (int j = 0; j < bytes.size(); ++j)
            bytes[j] = char((j * 31 + i) & 0xff);
        content.insert(path, bytes);
        files << File(QStringLiteral("CameraRollDomain"), path, bytes);
    }
    const Result r = makeBackup(true, files);
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    QVERIFY(backup.loadManifest());
    const QString work = m_dir->filePath(QStringLiteral("work"));
    backup.setTmpPathForRecovery(work);
    VqBackup store;
    QStringList taken;
    {
        Collect::CollectContext ctx(backup, &store, work, {});
        const QVector<const BackupFileEntry*> list = ctx.listUnder(QStringLiteral("CameraRollDomain"), "Media/DCIM/");
        QCOMPARE(list.size(), 150);
        ctx.prefetch(list);
        // The collector asks in its own order and only for some.
        for (int i = list.size() - 1; i >= 0; i -= 3) {
            const QString local = ctx.localFile(*list.at(i));
            QVERIFY(local.startsWith(work));
            QFile f(local);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == content.value(list.at(i)->relativePath), qPrintable(list.at(i)->relativePath));
            taken << local;
        }
    }
    // What was taken stays for the review; nothing else, and no pieces.
    QStringList left;
    QDirIterator it(work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << it.next();
    left.sort();
    taken.sort();
    QCOMPARE(left, taken);
}

void TstCollectFramework::attachmentFilesToldToEachKind_data()
{
    QTest::addColumn<QList<int>>("kinds");  // in the order they are collected
    QTest::addColumn<int>("threads");
    QTest::newRow("messages alone") << QList<int>{DT_Message} << 1;
    QTest::newRow("attachments alone") << QList<int>{DT_MessageAttachment} << 1;
    QTest::newRow("messages, then attachments") << QList<int>{DT_Message, DT_MessageAttachment} << 1;
    QTest::newRow("attachments, then messages") << QList<int>{DT_MessageAttachment, DT_Message} << 1;
    QTest::newRow("both, beside other kinds on three threads")
        << QList<int>{DT_Contact, DT_Message, DT_Note, DT_MessageAttachment} << 3;
}

void TstCollectFramework::attachmentFilesToldToEachKind()
{
    // Messages and the attachment kind both read sms.db's attachments and
    // look at their files: whichever comes first, and whether or not the
    // other is collected too, each kind gets the same files and names the
    // same missing and damaged ones for itself.
    QFETCH(QList<int>, kinds);
    QFETCH(int, threads);
    const QString media = QStringLiteral("MediaDomain");
    auto attachment = [](int i) { return QStringLiteral("Library/SMS/Attachments/0%1/IMG_%1.jpeg").arg(i); };
    QList<SqliteFixture::Statement> sms = smsTables();
    sms << QList<SqliteFixture::Statement>{
        {"INSERT INTO message VALUES (1, 'one', 1, 700000000), (2, 'two', 1, 700000100)"},
        // 1 there, 2 listed with its content missing, 3 stored as a link,
        // 4 there but in no message, 5 never in the backup.
        {"INSERT INTO message_attachment_join VALUES (1, 1), (1, 2), (2, 3), (2, 5)"},
    };
    QList<File> files = {File(kHome, "Library/SMS/sms.db", QByteArray())};
    for (int i = 1; i <= 5; ++i) {
        sms << SqliteFixture::Statement(
            "INSERT INTO attachment VALUES (?, ?, 'image/jpeg', ?)",
            {i, QStringLiteral("~/") + attachment(i), QStringLiteral("IMG_%1.jpeg").arg(i)});
        if (i < 5)
            files << File(media, attachment(i), QByteArray(10 * i, char('0' + i)));
    }
    const Result r = makeSmsBackup(sms, files);
    QVERIFY(r.ok);
    const QString root = QFileInfo(r.path).canonicalFilePath();
    auto stored = [&root](const QString& domain, const QString& path) { return storedPath(root, domain, path); };
    QVERIFY(QFile::remove(stored(media, attachment(2))));
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere.jpeg"));
    QVERIFY(QFile::rename(stored(media, attachment(3)), elsewhere));
    QVERIFY(QFile::link(elsewhere, stored(media, attachment(3))));

    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QVERIFY(backup.loadManifest());
    VqBackup store;
    Collect::setCollectThreads(threads);
    QMap<int, QStringList> missing, damaged;
    {
        Collect::CollectContext ctx(backup, &store, m_dir->filePath(QStringLiteral("work")), {});
        std::vector<Collect::KindJob> jobs;
        for (int kind : kinds)
            jobs.push_back({kind, Collect::createCollector(kind), 1.0});
        const bool done = Collect::collectKinds(ctx, jobs, nullptr, 100);
        Collect::setCollectThreads(0);
        QVERIFY(done);
        missing = ctx.missingSources();
        damaged = ctx.damagedSources();
    }
    const QString lacking = media + "/" + attachment(2);
    const QString link = media + "/" + attachment(3);
    for (int kind : {int(DT_Message), int(DT_MessageAttachment)}) {
        const bool asked = kinds.contains(kind);
        QCOMPARE(missing.value(kind), asked ? QStringList{lacking} : QStringList());
        QCOMPARE(damaged.value(kind), asked ? QStringList{link} : QStringList());
    }
    if (kinds.contains(DT_Message)) {
        // Each picture of each message, with its file when the backup has it.
        QStringList pieces;
        VqData* d = store.getVqData(DT_Message);
        QVERIFY(d);
        QCOMPARE(d->allCount(0), 1);
        auto* thread = dynamic_cast<VqSMSItem*>(d->at(0, false));
        QVERIFY(thread);
        for (const VqSMSChat* chat : thread->detailContent()->chats())
            for (const VqSMSPiece* piece : chat->pieces())
                pieces << chat->content() + " " + piece->pieceInfo() + " " + piece->filePath();
        QCOMPARE(pieces, QStringList({"one IMG_1.jpeg " + stored(media, attachment(1)), "one IMG_2.jpeg ",
                                      "two IMG_3.jpeg ", "two IMG_5.jpeg "}));
    }
    if (kinds.contains(DT_MessageAttachment)) {
        QStringList rows;
        VqData* d = store.getVqData(DT_MessageAttachment);
        QVERIFY(d);
        for (int i = 0; i < d->allCount(0); ++i) {
            auto* f = dynamic_cast<VqFileItem*>(d->at(i, false));
            QVERIFY(f);
            rows << QStringLiteral("%1 %2 %3").arg(f->value(0)).arg(f->size()).arg(f->filePath());
        }
        QCOMPARE(rows, QStringList({"IMG_1.jpeg 10 " + stored(media, attachment(1)),
                                    "IMG_4.jpeg 40 " + stored(media, attachment(4))}));
    }
}

void TstCollectFramework::manyAttachmentFilesKeepEachKindsOrder_data()
{
    // Plain: the files are looked at ahead; encrypted: checked ahead and
    // left to be decrypted when asked for.
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

void TstCollectFramework::manyAttachmentFilesKeepEachKindsOrder()
{
    QFETCH(bool, encrypted);
    // Only an encrypted backup's file is checked for damage during the scan.
    auto damagedOne = [encrypted](int a) { return encrypted && a % 11 == 0 && a % 7 != 0; };
    // Enough attachments that their files are looked at (encrypted:
    // checked) on other threads while the rows are made: every message
    // still gets its own file, and each kind names the missing ones, and
    // the damaged ones of an encrypted backup, in the order it met them
    // (messages by message, attachments by the table, here the other way
    // round), whichever thread looked at them and whichever kind first.
    constexpr int kCount = 400;
    const QString media = QStringLiteral("MediaDomain");
    auto attachment = [](int i) { return QStringLiteral("Library/SMS/Attachments/%1/IMG_%2.jpeg").arg(i % 97).arg(i); };
    QList<SqliteFixture::Statement> sms = smsTables();
    QList<File> files = {File(kHome, "Library/SMS/sms.db", QByteArray())};
    for (int i = 1; i <= kCount; ++i) {
        // Message i has attachment kCount + 1 - i: the table's order is the
        // messages' backwards.
        const int a = kCount + 1 - i;
        sms << SqliteFixture::Statement("INSERT INTO message VALUES (?, ?, 1, ?)",
                                        {i, QStringLiteral("m%1").arg(i), 700000000 + i})
            << SqliteFixture::Statement("INSERT INTO attachment VALUES (?, ?, 'image/jpeg', ?)",
                                        {a, QStringLiteral("~/") + attachment(a), QStringLiteral("IMG_%1.jpeg").arg(a)})
            << SqliteFixture::Statement("INSERT INTO message_attachment_join VALUES (?, ?)", {i, a});
        // Those to be damaged are three blocks long once encrypted.
        files << File(media, attachment(a), damagedOne(a) ? QByteArray(40, 'd') : QByteArray::number(a));
    }
    const Result r = makeSmsBackup(sms, files, encrypted);
    QVERIFY(r.ok);
    const QString root = QFileInfo(r.path).canonicalFilePath();
    auto stored = [&root](const QString& domain, const QString& path) { return storedPath(root, domain, path); };
    QStringList byMessage, byTable;  // the missing ones, in each kind's order
    QStringList damagedByMessage, damagedByTable;
    for (int i = 1; i <= kCount; ++i) {
        const int a = kCount + 1 - i;
        if (a % 7 == 0) {
            QVERIFY(QFile::remove(stored(media, attachment(a))));
            byMessage << media + "/" + attachment(a);
            byTable.prepend(media + "/" + attachment(a));
        } else if (damagedOne(a)) {
            QVERIFY(breakPadding(stored(media, attachment(a))));
            damagedByMessage << media + "/" + attachment(a);
            damagedByTable.prepend(media + "/" + attachment(a));
        }
    }
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    if (encrypted)
        QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    QVERIFY(backup.loadManifest());
    backup.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));
    VqBackup store;
    QVERIFY(backup.collectDatas(
        &store, nullptr, {CiTunesBackup::cloudTypeOf(DT_Message), CiTunesBackup::cloudTypeOf(DT_MessageAttachment)}, true));
    // The file each row names: the stored one, or (encrypted) its place in
    // the working folder, not written until asked for.
    auto named = [&](int a) -> QString {
        const BackupFileEntry* e = backup.manifest() ? backup.manifest()->find(media, attachment(a)) : nullptr;
        return !e ? QString() : encrypted ? backup.workingPathFor(*e) : stored(media, attachment(a));
    };
    QCOMPARE(backup.missingSources().value(DT_Message), byMessage);
    QCOMPARE(backup.missingSources().value(DT_MessageAttachment), byTable);
    QCOMPARE(backup.damagedSources().value(DT_Message), damagedByMessage);
    QCOMPARE(backup.damagedSources().value(DT_MessageAttachment), damagedByTable);
    VqData* threads = store.getVqData(DT_Message);
    QVERIFY(threads);
    QCOMPARE(threads->allCount(0), 1);
    auto* thread = dynamic_cast<VqSMSItem*>(threads->at(0, false));
    QVERIFY(thread);
    const QList<VqSMSChat*> chats = thread->detailContent()->chats();
    QCOMPARE(chats.size(), kCount);
    for (const VqSMSChat* chat : chats) {
        const int a = kCount + 1 - chat->content().mid(1).toInt();
        QCOMPARE(chat->pieces().size(), 1);
        const QString path = chat->pieces().at(0)->filePath();
        QCOMPARE(path, a % 7 == 0 || damagedOne(a) ? QString() : named(a));
        if (encrypted && !path.isEmpty()) {
            QVERIFY(store.isMadeOnDemand(path));
            QVERIFY(!QFileInfo::exists(path));
        }
    }
    VqData* files7 = store.getVqData(DT_MessageAttachment);
    QVERIFY(files7);
    QCOMPARE(files7->allCount(0), kCount - kCount / 7 - damagedByTable.size());
    for (int i = 0; i < files7->allCount(0); ++i) {
        auto* f = dynamic_cast<VqFileItem*>(files7->at(i, false));
        QVERIFY(f);
        QVERIFY(store.ensureFile(f->filePath()));
        QFile content(f->filePath());
        QVERIFY(content.open(QIODevice::ReadOnly));
        QCOMPARE(content.readAll(), f->value(0).mid(4).section('.', 0, 0).toUtf8());
    }
}

void TstCollectFramework::manyWhatsAppMediaKeepEachKindsOrder_data()
{
    plainAndEncrypted();
}

// WhatsApp's media files, many, some missing and (encrypted) some damaged:
// every message and every attachment row gets its own file, byte-right once
// asked for, and each kind names the missing and damaged ones in the order
// it met them: the chat's in the messages' time order, the attachments' in
// the media table's, here the other way round.
void TstCollectFramework::manyWhatsAppMediaKeepEachKindsOrder()
{
    QFETCH(bool, encrypted);
    auto damagedOne = [encrypted](int a) { return encrypted && a % 11 == 0 && a % 7 != 0; };
    constexpr int kCount = 300;
    const QString domain = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
    auto mediaPath = [](int a) { return QStringLiteral("Media/%1/%2.jpg").arg(a % 13).arg(a); };
    QList<SqliteFixture::Statement> chat = {
        {"CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZSESSIONTYPE INTEGER, ZCONTACTJID VARCHAR, "
         "ZPARTNERNAME VARCHAR)"},
        {"CREATE TABLE ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, ZMEDIALOCALPATH VARCHAR, ZTITLE VARCHAR, "
         "ZFILESIZE INTEGER, ZMESSAGE INTEGER)"},
        {"CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZCHATSESSION INTEGER, ZISFROMME INTEGER, "
         "ZMESSAGESTATUS INTEGER, ZMESSAGETYPE INTEGER, ZGROUPMEMBER INTEGER, ZMEDIAITEM INTEGER, "
         "ZMESSAGEDATE TIMESTAMP, ZFROMJID VARCHAR, ZTEXT VARCHAR)"},
        {"INSERT INTO ZWACHATSESSION VALUES (1, 0, '4915111@s.whatsapp.net', 'Bob')"},
    };
    QList<File> files = {File(domain, "ChatStorage.sqlite", QByteArray())};
    for (int i = 1; i <= kCount; ++i) {
        // Message i (written at time i) shows medium kCount + 1 - i.
        const int a = kCount + 1 - i;
        chat << SqliteFixture::Statement("INSERT INTO ZWAMEDIAITEM VALUES (?, ?, NULL, 3, ?)",
                                         {a, QStringLiteral("Message/") + mediaPath(a), i})
             << SqliteFixture::Statement("INSERT INTO ZWAMESSAGE VALUES (?, 1, 0, 8, 1, NULL, ?, ?, NULL, ?)",
                                         {i, a, 600000000 + i, QStringLiteral("m%1").arg(i)});
        files << File(domain, QStringLiteral("Message/") + mediaPath(a),
                      damagedOne(a) ? QByteArray(40, 'd') : QByteArray::number(a));
    }
    const SqliteFixture::Files db = SqliteFixture::build(chat);
    QVERIFY(db.ok);
    files[0].content = db.db;
    const Result r = makeBackup(encrypted, files);
    QVERIFY(r.ok);
    const QString root = QFileInfo(r.path).canonicalFilePath();
    QStringList byMessage, byTable;  // the missing ones, in each kind's order
    QStringList damagedByMessage, damagedByTable;
    for (int i = 1; i <= kCount; ++i) {
        const int a = kCount + 1 - i;
        const QString named = domain + QStringLiteral("/Message/") + mediaPath(a);
        const QString stored = storedPath(root, domain, QStringLiteral("Message/") + mediaPath(a));
        if (a % 7 == 0) {
            QVERIFY(QFile::remove(stored));
            byMessage << named;
            byTable.prepend(named);
        } else if (damagedOne(a)) {
            QVERIFY(breakPadding(stored));
            damagedByMessage << named;
            damagedByTable.prepend(named);
        }
    }
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    if (encrypted)
        QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    QVERIFY(backup.loadManifest());
    backup.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));
    VqBackup store;
    StoredOpens opens(root);
    QVERIFY(opens.ok());
    QVERIFY(backup.collectDatas(
        &store, nullptr, {CiTunesBackup::cloudTypeOf(DT_WhatsApp), CiTunesBackup::cloudTypeOf(DT_WhatsAppAttachment)},
        true));
    if (encrypted) {
        // Both kinds name every file, but each is opened (its length and
        // last block checked) once a scan, the damaged ones too.
        const QHash<QString, int> opened = opens.count();
        QVERIFY(opens.ok());
        for (int a = 1; a <= kCount; ++a) {
            const QString id = QFileInfo(storedPath(root, domain, QStringLiteral("Message/") + mediaPath(a))).fileName();
            QVERIFY2(opened.value(id) == (a % 7 == 0 ? 0 : 1),
                     qPrintable(QStringLiteral("medium %1 opened %2 times").arg(a).arg(opened.value(id))));
        }
    }
    QCOMPARE(backup.missingSources().value(DT_WhatsApp), byMessage);
    QCOMPARE(backup.missingSources().value(DT_WhatsAppAttachment), byTable);
    QCOMPARE(backup.damagedSources().value(DT_WhatsApp), damagedByMessage);
    QCOMPARE(backup.damagedSources().value(DT_WhatsAppAttachment), damagedByTable);
    auto fileOf = [&](int a) -> QString {
        const BackupFileEntry* e =
            backup.manifest() ? backup.manifest()->find(domain, QStringLiteral("Message/") + mediaPath(a)) : nullptr;
        return !e ? QString()
                  : encrypted ? backup.workingPathFor(*e) : storedPath(root, domain, QStringLiteral("Message/") + mediaPath(a));
    };
    VqData* chats = store.getVqData(DT_WhatsApp);
    QVERIFY(chats);
    QCOMPARE(chats->allCount(0), 1);
    auto* bob = dynamic_cast<VqWhatsappItem*>(chats->at(0, false));
    QVERIFY(bob);
    const QList<VqWhatsappMsg*> messages = bob->detailContent()->messages();
    QCOMPARE(messages.size(), kCount);
    for (const VqWhatsappMsg* m : messages) {
        const int a = kCount + 1 - m->content().mid(1).toInt();
        QCOMPARE(m->media(), a % 7 == 0 || damagedOne(a) ? QString() : fileOf(a));
        if (!m->media().isEmpty()) {
            QVERIFY(store.ensureFile(m->media()));
            QFile content(m->media());
            QVERIFY(content.open(QIODevice::ReadOnly));
            QCOMPARE(content.readAll(), QByteArray::number(a));
        }
    }
    VqData* attachments = store.getVqData(DT_WhatsAppAttachment);
    QVERIFY(attachments);
    QCOMPARE(attachments->allCount(0), kCount - kCount / 7 - damagedByTable.size());
}

void TstCollectFramework::weighsEachKindOnce_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("four threads") << 4;
}

void TstCollectFramework::weighsEachKindOnce()
{
    QFETCH(int, threads);
    const Result r = makeBackup(false, {File("HomeDomain", "Library/Notes/one.txt", "x")});
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QVERIFY(backup.loadManifest());
    VqBackup store;
    // Estimates in bytes, and the weight each gives: 1 and a 64 KiB unit a
    // step, at most 2000 of them; a kind nothing collects weighs 1.
    const QVector<QPair<qint64, double>> cases = {
        {0, 1.0}, {65536, 2.0}, {10 * 65536 + 32768, 11.5}, {qint64(5000) * 65536, 2001.0}, {-1, -1}};
    std::vector<QAtomicInt> asked(size_t(cases.size()));
    Collect::setCollectThreads(threads);
    Collect::CollectContext ctx(backup, &store, m_dir->filePath(QStringLiteral("work")), {});
    std::vector<Collect::KindJob> jobs;
    for (int i = 0; i < cases.size(); ++i) {
        std::unique_ptr<Collect::Collector> c;
        if (cases[i].first >= 0)
            c.reset(new WeighedCollector(i, cases[i].first, &asked[size_t(i)]));
        jobs.push_back({i, std::move(c), 1.0});
    }
    Collect::weighKinds(ctx, jobs);
    Collect::setCollectThreads(0);
    for (int i = 0; i < cases.size(); ++i) {
        QCOMPARE(jobs[size_t(i)].weight, cases[i].second < 0 ? 1.0 : cases[i].second);
        QCOMPARE(asked[size_t(i)].loadRelaxed(), cases[i].first >= 0 ? 1 : 0);
    }
}

void TstCollectFramework::orderedWorkDoesEachItemOnceInOrder_data()
{
    // The lead and which side is slow decide who sleeps: the scan thread on
    // an item not done yet, or the workers for room ahead of it.
    QTest::addColumn<int>("lead");
    QTest::addColumn<bool>("slowWorkers");
    QTest::addColumn<bool>("slowScan");
    QTest::newRow("lead 1, workers slow") << 1 << true << false;
    QTest::newRow("lead 3, scan slow") << 3 << false << true;
    QTest::newRow("lead 256, workers slow") << 256 << true << false;
    QTest::newRow("lead 256, scan slow") << 256 << false << true;
    QTest::newRow("lead 20, both quick") << 20 << false << false;
}

void TstCollectFramework::orderedWorkDoesEachItemOnceInOrder()
{
    QFETCH(int, lead);
    QFETCH(bool, slowWorkers);
    QFETCH(bool, slowScan);
    constexpr int kItems = 3000;
    std::vector<std::atomic<int>> runs(kItems);
    std::vector<int> results(kItems, -1);  // each written by the item's own work only
    std::atomic<int> aheadTooFar{0};
    std::atomic<int> taken{0};
    {
        Collect::OrderedWork work(kItems, [&](int i, int) {
            ++runs[size_t(i)];
            if (i >= taken.load() + lead + 8)  // a run of items may end a little past the lead
                ++aheadTooFar;
            if (slowWorkers && i % 97 == 0)
                QThread::usleep(300);
            results[size_t(i)] = i * 3 + 1;
        }, lead);
        for (int i = 0; i < kItems; ++i) {
            work.waitFor(i);
            // Done and its result seen here, in order.
            QCOMPARE(results[size_t(i)], i * 3 + 1);
            taken = i + 1;
            if (slowScan && i % 89 == 0)
                QThread::usleep(300);
        }
    }
    for (int i = 0; i < kItems; ++i)
        QCOMPARE(runs[size_t(i)].load(), 1);
    QCOMPARE(aheadTooFar.load(), 0);
}

void TstCollectFramework::orderedWorkGoingAwayMidway()
{
    // A stop: the scan thread takes part of the items and lets the work go;
    // the workers end after their current item, none is done twice.
    constexpr int kItems = 5000;
    std::vector<std::atomic<int>> runs(kItems);
    {
        Collect::OrderedWork work(kItems, [&](int i, int) {
            ++runs[size_t(i)];
            if (i % 50 == 0)
                QThread::usleep(200);
        }, 64);
        for (int i = 0; i < kItems / 3; ++i)
            work.waitFor(i);
    }
    int done = 0;
    for (int i = 0; i < kItems; ++i) {
        QVERIFY(runs[size_t(i)].load() <= 1);
        done += runs[size_t(i)].load();
    }
    QVERIFY(done >= kItems / 3);
    // At most the lead (and the runs the workers had begun) past the last taken.
    QVERIFY2(done <= kItems / 3 + 64 + 8 * 4, qPrintable(QString::number(done)));
}

// The photo workers unwrap a key for every file at the same time, from
// every protection class: each photo is listed with its own file, made
// byte for byte when asked, and those whose last block does not decrypt
// are told as damaged, in the library's order, every time.
void TstCollectFramework::encryptedPhotosOfEveryClassCheckedTogether()
{
    constexpr int kPhotos = 600;
    const QString roll = QStringLiteral("CameraRollDomain");
    auto photo = [](int i) { return QStringLiteral("Media/DCIM/1%1APPLE/IMG_%2.JPG").arg(i / 100, 2, 10, QLatin1Char('0')).arg(i, 4, 10, QLatin1Char('0')); };
    auto content = [](int i) { return QByteArray::number(i * 7919).repeated(40 + i % 50); };
    QList<File> files;
    for (int i = 0; i < kPhotos; ++i) {
        File f(roll, photo(i), content(i));
        f.protectionClass = quint32(1 + i % 4);
        files << f;
    }
    const Result r = makeBackup(true, files);
    QVERIFY(r.ok);
    QStringList damaged;
    for (int i = 0; i < kPhotos; i += 53) {
        const QString stored = storedPath(r.path, roll, photo(i));
        // The last byte of the block before the last: in CBC it flips the
        // content's last byte, so the padding is always wrong (a change to
        // the last block itself could decrypt to good padding by chance).
        QFile f(stored);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() >= 32);
        QVERIFY(f.seek(f.size() - 17));
        char last = 0;
        QVERIFY(f.getChar(&last));
        QVERIFY(f.seek(f.size() - 17));
        QVERIFY(f.putChar(char(last ^ 0x5A)));
        damaged << roll + QLatin1Char('/') + photo(i);
    }
    std::sort(damaged.begin(), damaged.end());
    for (int round = 0; round < 3; ++round) {
        CiTunesBackup backup;
        QVERIFY(backup.parseFromPath(r.path));
        QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
        backup.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work-%1").arg(round)));
        VqBackup store;
        QVERIFY(backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(DT_CameraRoll)}, true));
        QCOMPARE(backup.damagedSources().value(DT_CameraRoll), damaged);
        VqData* d = store.getVqData(DT_CameraRoll);
        QVERIFY(d);
        QCOMPARE(d->allCount(0), kPhotos - damaged.size());
        for (int k = 0; k < d->allCount(0); ++k) {
            auto* item = dynamic_cast<VqFileItem*>(d->at(k, false));
            QVERIFY(item);
            const QString path = item->filePath();
            const int i = QFileInfo(path).completeBaseName().mid(4).toInt();
            QVERIFY2(path.endsWith(photo(i)), qPrintable(path));
            QVERIFY(store.isMadeOnDemand(path));
            if (k % 7 != round)
                continue;
            QVERIFY(store.ensureFile(path));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content(i));
        }
    }
}

QTEST_GUILESS_MAIN(TstCollectFramework)
#include "tst_collectframework.moc"
