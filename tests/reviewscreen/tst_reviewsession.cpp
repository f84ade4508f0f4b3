#include "ReviewSession.h"

#include "AsyncTask.h"
#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "HeapReturn.h"
#include "Log.h"
#include "PreferenceData.h"
#include "RecordFixture.h"
#include "ThreadLoadData.h"
#include "VqAbstractItem.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqThumbnailCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

// The review's session without a form: a backup opened in the background,
// an encrypted one's password asked and checked, a refusal told by signal,
// the working folder made and removed, the loading run to its end or
// stopped, and the results it holds.
class TstReviewSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void opensAndLoads_data();
    void opensAndLoads();
    void refusalReachesTheSignal_data();
    void refusalReachesTheSignal();
    void refusedAtOnce_data();
    void refusedAtOnce();
    void givingUpThePasswordLeavesNothing();
    void stopDuringTheLoading();
    void goesWhileOpeningOrLoading_data();
    void goesWhileOpeningOrLoading();

private:
    // The session's loading asks for the locked notes' passwords once; the
    // screen's notes flow answers, here at once.
    static void answerNotes(ReviewSession* session, ThreadLoadData* loading);
    // Answers passwordNeeded with each password in turn.
    static void answerPasswords(ReviewSession* session, const QStringList& passwords);
    // Pending open() until opened(); false when refused or never answered.
    static bool openAndWait(ReviewSession* session);
    // Folders beside the working folder it was moved aside to before removal.
    static QStringList asideFolders(const QString& work);

    QTemporaryDir m_dir;
    QString m_plain;
    QString m_encrypted;
};

namespace {
const QString kPassword = QStringLiteral("session-pw");
constexpr int kTimeoutMs = 60000;

int totalRows(const VqBackup* store)
{
    int sum = 0;
    for (int type = 0; type < DT_Count; ++type)
        if (VqData* d = store->getVqData(type))
            sum += d->allCount(0);
    return sum;
}

// A row that tells which thread let go of it.
struct WatchedRow : VqAbstractItem {
    explicit WatchedRow(std::atomic<QThread*>* endedOn) : m_endedOn(endedOn) {}
    ~WatchedRow() override { m_endedOn->store(QThread::currentThread()); }
    std::atomic<QThread*>* m_endedOn;
};
} // namespace

void TstReviewSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qRegisterMetaType<CiTunesBackup*>();
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    BackupFixture::Options o;
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    o.udid = QStringLiteral("session-plain");
    const BackupFixture::Result plain = BackupFixture::write(m_dir.filePath(QStringLiteral("backups")), o);
    QVERIFY(plain.ok);
    m_plain = plain.path;
    o.udid = QStringLiteral("session-encrypted");
    o.encrypted = true;
    o.password = kPassword;
    const BackupFixture::Result encrypted = BackupFixture::write(m_dir.filePath(QStringLiteral("backups")), o);
    QVERIFY(encrypted.ok);
    m_encrypted = encrypted.path;
}

void TstReviewSession::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

void TstReviewSession::init()
{
    // Keys proven in an earlier test must not unlock a backup here.
    CiTunesBackupManager::releaseInstance();
}

void TstReviewSession::answerNotes(ReviewSession* session, ThreadLoadData* loading)
{
    connect(loading, &ThreadLoadData::needNotePassword, session,
            [loading](CiTunesBackup*, const QString&) { loading->notePasswordAnswered(); });
}

void TstReviewSession::answerPasswords(ReviewSession* session, const QStringList& passwords)
{
    auto left = std::make_shared<QStringList>(passwords);
    auto next = [session, left] {
        if (!left->isEmpty())
            session->answerPassword(left->takeFirst());
    };
    connect(session, &ReviewSession::passwordNeeded, session, next);
    connect(session, &ReviewSession::passwordRefused, session, next);
}

bool TstReviewSession::openAndWait(ReviewSession* session)
{
    QSignalSpy opened(session, &ReviewSession::opened);
    QSignalSpy refused(session, &ReviewSession::refused);
    QString why;
    const ReviewSession::OpenStart start = session->open(&why);
    if (start == ReviewSession::OpenStart::Opened)
        return true;
    if (start == ReviewSession::OpenStart::Refused)
        return false;
    if (!QTest::qWaitFor([&] { return !opened.isEmpty() || !refused.isEmpty() || !session->isStarting(); },
                         kTimeoutMs))
        return false;
    return !opened.isEmpty();
}

QStringList TstReviewSession::asideFolders(const QString& work)
{
    const QFileInfo info(work);
    return info.dir().entryList({info.fileName() + QStringLiteral(".old-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

void TstReviewSession::opensAndLoads_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<int>("refusals");
    QTest::newRow("plain") << false << QStringList() << 0;
    QTest::newRow("encrypted") << true << QStringList{kPassword} << 0;
    QTest::newRow("encrypted, wrong password first") << true << QStringList{"not-it", kPassword} << 1;
    QTest::newRow("encrypted, two wrong passwords") << true << QStringList{"no", "nor-this", kPassword} << 2;
}

void TstReviewSession::opensAndLoads()
{
    QFETCH(bool, encrypted);
    QFETCH(QStringList, passwords);
    QFETCH(int, refusals);
    const QStringList connections = QSqlDatabase::connectionNames();
    ReviewSession session;
    session.setBackupPathSource(encrypted ? m_encrypted : m_plain, false, {});
    answerPasswords(&session, passwords);
    QSignalSpy asked(&session, &ReviewSession::passwordNeeded);
    QSignalSpy wrong(&session, &ReviewSession::passwordRefused);
    QSignalSpy opened(&session, &ReviewSession::opened);

    // The folder is read in the background: nothing is known when open() returns.
    QString why;
    QCOMPARE(session.open(&why), ReviewSession::OpenStart::Pending);
    QVERIFY(session.isStarting());
    QVERIFY(!session.pendingReader());
    QCOMPARE(opened.size(), 0);
    QVERIFY(session.workingFolder().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), kTimeoutMs);
    QVERIFY(!session.isStarting());
    QCOMPARE(asked.size(), encrypted ? 1 : 0);
    QCOMPARE(wrong.size(), refusals);
    for (const QList<QVariant>& refusal : qAsConst(wrong))
        QCOMPARE(refusal.first().toBool(), false);  // wrong, not damaged

    ThreadLoadData* loading = session.prepareLoading();
    QVERIFY(loading);
    QCOMPARE(session.loading(), loading);
    answerNotes(&session, loading);
    // The working folder is made, private to the user.
    const QString work = session.workingFolder();
    QVERIFY(QFileInfo(work).isDir());
    QVERIFY(work.startsWith(PreferenceData::instance()->tmpFolder()));
    QCOMPARE(QFileInfo(work).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    // The source's facts are in the results before anything is loaded.
    QVERIFY(session.results());
    QCOMPARE(session.results()->backupPropertyOriginal(VqBackup::PropName), QStringLiteral("Test iPhone"));
    QCOMPARE(session.reader()->backupPath(), encrypted ? m_encrypted : m_plain);

    QSignalSpy loaded(&session, &ReviewSession::loaded);
    session.startLoading();
    QVERIFY(session.isLoading());
    QVERIFY(loaded.wait(kTimeoutMs));
    QVERIFY(!session.isLoading());
    QVERIFY(!loading->isStopped());
    QVERIFY(!loading->decryptionFailed());
    QVERIFY2(totalRows(session.results()) > 10, qPrintable(QString::number(totalRows(session.results()))));

    // The end removes the results and the working folder (moved aside at
    // once, deleted in the background). The results go on a thread of
    // their own, never on this one, which the screen runs on.
    std::atomic<QThread*> rowEndedOn{nullptr};
    session.results()->createVqData(DT_Note)->addItem(new WatchedRow(&rowEndedOn));
    const std::weak_ptr<VqBackup> results = session.sharedResults();
    QPointer<ThreadLoadData> gone(loading);
    const int handedBack = HeapReturn::completed();
    session.end();
    QVERIFY(gone.isNull());
    QVERIFY(!session.results());
    QVERIFY(!QFileInfo::exists(work));
    // Until the work letting go of them has ended: a weak pointer expires
    // before the destructor of what it points to has run.
    QTRY_VERIFY_WITH_TIMEOUT(Async::running() == 0, kTimeoutMs);
    QVERIFY(results.expired());
    QVERIFY(rowEndedOn.load());
    QVERIFY(rowEndedOn.load() != QThread::currentThread());
    QTRY_VERIFY_WITH_TIMEOUT(asideFolders(work).isEmpty(), kTimeoutMs);
    // Nothing of the review stays: no database connection is left
    // registered, no thumbnail counted, and the freed memory is handed back
    // to the system in the background.
    QCOMPARE(QSqlDatabase::connectionNames(), connections);
    QCOMPARE(VqThumbnailCache::instance()->count(), 0);
#ifdef __GLIBC__
    QTRY_VERIFY_WITH_TIMEOUT(HeapReturn::completed() > handedBack, kTimeoutMs);
#else
    Q_UNUSED(handedBack);
#endif
    // The next review uses the same name again.
    QCOMPARE(session.workingFolder(), work);
}

void TstReviewSession::refusalReachesTheSignal_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("restoreMode");
    QTest::addColumn<QString>("start");
    const QString folder = QStringLiteral("The selected folder is invalid, please choose another one.");
    const QString backup = QStringLiteral("The selected backup is invalid, please choose another one.");
    QTest::newRow("missing folder") << "missing" << false << folder;
    QTest::newRow("empty folder") << "empty" << false << folder;
    QTest::newRow("unfinished backup") << "unfinished" << false << folder;
    QTest::newRow("unfinished backup, restore mode") << "unfinished" << true << backup;
}

void TstReviewSession::refusalReachesTheSignal()
{
    QFETCH(QString, folder);
    QFETCH(bool, restoreMode);
    QFETCH(QString, start);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(folder);
    if (folder == QLatin1String("empty")) {
        QVERIFY(QDir().mkpath(path));
    } else if (folder == QLatin1String("unfinished")) {
        BackupFixture::Options o;
        o.files = RecordFixture::files(RecordFixture::Generation::New);
        o.snapshotState = QStringLiteral("uploading");
        const BackupFixture::Result r = BackupFixture::write(dir.filePath(QStringLiteral("backups")), o);
        QVERIFY(r.ok);
        path = r.path;
    }

    ReviewSession session;
    session.setBackupPathSource(path, restoreMode, {});
    QSignalSpy refused(&session, &ReviewSession::refused);
    QSignalSpy opened(&session, &ReviewSession::opened);
    QString why;
    QCOMPARE(session.open(&why), ReviewSession::OpenStart::Pending);
    QVERIFY(refused.wait(kTimeoutMs));
    QCOMPARE(refused.size(), 1);
    const QString text = refused.first().first().toString();
    QVERIFY2(text.startsWith(start), qPrintable(text));
    // The reader's reason follows the first sentence when it has one.
    if (folder == QLatin1String("unfinished"))
        QVERIFY2(text.size() > start.size() + 2, qPrintable(text));
    QCOMPARE(opened.size(), 0);
    QVERIFY(!session.isStarting());
    QVERIFY(!session.loading());
    QVERIFY(!session.results());
    // Nothing was made for it, and the session opens a good backup next.
    QVERIFY(session.workingFolder().isEmpty());
    session.setBackupPathSource(m_plain, false, {});
    QVERIFY(openAndWait(&session));
}

void TstReviewSession::refusedAtOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const QString backup = QStringLiteral("The selected backup is invalid, please choose another one.");
    QTest::newRow("no source") << int(ReviewSession::NoSource) << QString();
    QTest::newRow("no folder") << int(ReviewSession::BackupPathSource)
                               << QStringLiteral("The selected folder is invalid, please choose another one.");
    QTest::newRow("backup list entry that is gone") << int(ReviewSession::BackupIndexSource) << backup;
    QTest::newRow("no downloaded backup") << int(ReviewSession::CloudSource) << backup;
}

void TstReviewSession::refusedAtOnce()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    ReviewSession session;
    switch (kind) {
    case ReviewSession::BackupPathSource:
        session.setBackupPathSource(QString(), false, {});
        break;
    case ReviewSession::BackupIndexSource:
        session.setBackupIndexSource(12345);
        break;
    case ReviewSession::CloudSource:
        session.setCloudSource(nullptr, true);
        break;
    default:
        break;
    }
    QSignalSpy refused(&session, &ReviewSession::refused);
    QString why;
    QCOMPARE(session.open(&why), ReviewSession::OpenStart::Refused);
    QCOMPARE(why, text);
    QVERIFY(!session.isStarting());
    QVERIFY(session.workingFolder().isEmpty());
    // Told once, by the answer: no signal follows.
    QCoreApplication::processEvents();
    QCOMPARE(refused.size(), 0);
}

void TstReviewSession::givingUpThePasswordLeavesNothing()
{
    ReviewSession session;
    session.setBackupPathSource(m_encrypted, false, {});
    QSignalSpy asked(&session, &ReviewSession::passwordNeeded);
    QString why;
    QCOMPARE(session.open(&why), ReviewSession::OpenStart::Pending);
    QVERIFY(asked.wait(kTimeoutMs));
    QVERIFY(session.isAskingPassword());
    QCOMPARE(asked.first().first().value<CiTunesBackup*>(), session.pendingReader());
    QVERIFY(session.pendingReader()->isEncrypted());
    session.givePasswordUp();
    QVERIFY(!session.isStarting());
    QVERIFY(!session.pendingReader());
    QVERIFY(!session.prepareLoading());
    QVERIFY(session.workingFolder().isEmpty());
    // A password answered after giving up is nobody's.
    QSignalSpy opened(&session, &ReviewSession::opened);
    session.answerPassword(kPassword);
    QCoreApplication::processEvents();
    QCOMPARE(opened.size(), 0);
    // Asked again on the next start.
    answerPasswords(&session, {kPassword});
    QVERIFY(openAndWait(&session));
    QCOMPARE(asked.size(), 2);
}

void TstReviewSession::stopDuringTheLoading()
{
    ReviewSession session;
    session.setBackupPathSource(m_plain, false, {});
    QVERIFY(openAndWait(&session));
    ThreadLoadData* loading = session.prepareLoading();
    QVERIFY(loading);
    answerNotes(&session, loading);
    // Held at its first step, so the stop surely comes during the loading.
    connect(loading, &ThreadLoadData::signalRangeChanged, loading, [loading] { loading->pause(); },
            Qt::DirectConnection);
    QSignalSpy loaded(&session, &ReviewSession::loaded);
    QSignalSpy finished(loading, &ThreadLoadData::finished);
    session.startLoading();
    QTRY_VERIFY_WITH_TIMEOUT(loading->isPaused(), kTimeoutMs);
    QVERIFY(session.isLoading());
    session.stopLoading();
    QVERIFY(finished.wait(kTimeoutMs));
    QVERIFY(loading->isStopped());
    QVERIFY(!session.isLoading());
    // A stopped loading's end is no longer the session's news.
    QCOMPARE(loaded.size(), 0);
    const QString work = session.workingFolder();
    session.end();
    QVERIFY(!session.loading());
    QVERIFY(!QFileInfo::exists(work));
    QTRY_VERIFY_WITH_TIMEOUT(asideFolders(work).isEmpty(), kTimeoutMs);
    // A new review can start at once.
    QVERIFY(openAndWait(&session));
}

void TstReviewSession::goesWhileOpeningOrLoading_data()
{
    QTest::addColumn<bool>("loading");
    QTest::newRow("while opening") << false;
    QTest::newRow("while loading") << true;
}

void TstReviewSession::goesWhileOpeningOrLoading()
{
    QFETCH(bool, loading);
    auto session = std::make_unique<ReviewSession>();
    session->setBackupPathSource(m_plain, false, {});
    std::shared_ptr<VqBackup> results;
    QPointer<ThreadLoadData> thread;
    if (!loading) {
        QString why;
        QCOMPARE(session->open(&why), ReviewSession::OpenStart::Pending);
    } else {
        QVERIFY(openAndWait(session.get()));
        thread = session->prepareLoading();
        QVERIFY(thread);
        answerNotes(session.get(), thread);
        connect(thread, &ThreadLoadData::signalRangeChanged, thread, [t = thread.data()] { t->pause(); },
                Qt::DirectConnection);
        session->startLoading();
        QTRY_VERIFY_WITH_TIMEOUT(thread->isPaused(), kTimeoutMs);
        results = session->sharedResults();
    }
    // Nothing waits: the session goes at once, its work ends alone.
    session.reset();
    QVERIFY(thread.isNull());
    // The stopped work still shares the results until it has ended.
    if (results)
        QTRY_VERIFY_WITH_TIMEOUT(results.use_count() == 1, kTimeoutMs);
}

QTEST_MAIN(TstReviewSession)
#include "tst_reviewsession.moc"
