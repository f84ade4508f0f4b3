#include "BoxAnswers.h"
#include "BackupFixture.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "IosNote.h"
#include "JxMessageBox.h"
#include "LockedNotesFixture.h"
#include "Log.h"
#include "NotePasswordCache.h"
#include "ThreadLoadData.h"
#include "VqAbstractItem.h"
#include "VqBackup.h"
#include "VqData.h"
#include "dlgNotePassword.h"
#include "frmRecoverReview.h"
#include "../support/LeaveAnswer.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

// The cost of locked notes is bounded: each key is derived once per salt,
// count and password; counts far beyond what the Notes app writes are never
// derived; a stop is heard between two derivations, in the scan and in the
// review's trial of remembered passwords; and the trial, the dialog and
// their workers own what they work on, so the program may end at any time.
class TstLockedNotes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void unlockCost_data();
    void unlockCost();
    void stopIsAskedBeforeEachDerivation_data();
    void stopIsAskedBeforeEachDerivation();
    void scanStopsDuringLockedNotes();
    void stoppedScanEndsTheTrial();
    void quitWhileNotesPasswordsAreTried_data();
    void quitWhileNotesPasswordsAreTried();

private:
    // A plain backup whose notes database is `notesDb`; its folder and udid.
    QPair<QString, QString> writeBackup(const QByteArray& notesDb);

    QTemporaryDir m_dir;
    int m_made = 0;
};

using namespace LockedNotesFixture;

namespace {
// What a scan of slow locked notes is given: counts at the limit, each note
// its own salt, several passwords (none opens them). Left alone, the
// derivations take minutes.
constexpr int kSlowNotes = 40;
#ifdef KAL_SANITIZED
// The sanitizers slow every round of the key derivation many times over:
// the count the Notes app writes is as slow there as the limit is here.
constexpr int kSlowCount = 20000;
#else
constexpr int kSlowCount = IosNote::kMaxIterations;
#endif
const QStringList kSlowPasswords = {"one", "two", "three", "four", "five"};

QList<LockedSpec> slowNotes(int count)
{
    QList<LockedSpec> notes;
    for (int i = 0; i < count; ++i)
        notes << LockedSpec{QStringLiteral("Slow %1").arg(i), BackupFixture::randomBytes(16), kSlowCount};
    return notes;
}

QString writeStore(const QTemporaryDir& dir, const QByteArray& db)
{
    static int n = 0;
    const QString path = dir.filePath(QStringLiteral("NoteStore-%1.sqlite").arg(++n));
    QFile f(path);
    if (db.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(db) != db.size())
        return QString();
    return path;
}

// A scan's progress that answers "stop" once told to, counting its calls.
class StopProgress : public CIProgressCallback {
public:
    void setRange(int max) override { m_range = max; }
    int range() const override { return m_range; }
    bool advance(double) override
    {
        ++calls;
        return !stop.load();
    }
    bool finish() override { return true; }
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};

private:
    int m_range = 0;
};

template <typename T>
T* widget(QObject* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

bool trialRunning(frmRecoverReview* screen)
{
    return screen->notePasswordTrial() && screen->notePasswordTrial()->isRunning();
}
} // namespace

void TstLockedNotes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    BoxAnswers::setTestMode(true);
}

void TstLockedNotes::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

QPair<QString, QString> TstLockedNotes::writeBackup(const QByteArray& notesDb)
{
    BackupFixture::Options o;
    o.udid = QStringLiteral("Locked-Notes-%1").arg(++m_made);
    o.files = {BackupFixture::File("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", notesDb)};
    const BackupFixture::Result r = BackupFixture::write(m_dir.filePath(QStringLiteral("backups")), o);
    return r.ok && !notesDb.isEmpty() ? qMakePair(r.path, o.udid) : qMakePair(QString(), QString());
}

void TstLockedNotes::unlockCost_data()
{
    QTest::addColumn<int>("notes");
    QTest::addColumn<bool>("sharedSalt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QString>("opensWith");  // empty: no password opens them
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<int>("derivations");
    QTest::addColumn<int>("unlocked");

    const QStringList wrong = {"w1", "w2", "w3"};
    QTest::newRow("one salt: one derivation per password") << 6 << true << 1000 << "" << wrong << 3 << 0;
    QTest::newRow("own salts: one per note and password") << 6 << false << 1000 << "" << wrong << 18 << 0;
    QTest::newRow("one salt, right password second") << 6 << true << 1000 << "pw" << QStringList{"w1", "pw"} << 2 << 6;
    QTest::newRow("own salts, right password first") << 3 << false << 1000 << "pw" << QStringList{"pw", "w1"} << 3 << 3;
    QTest::newRow("count at the limit is tried") << 1 << false << IosNote::kMaxIterations << "pw" << QStringList{"pw"}
                                                 << 1 << 1;
    // Ten million rounds a derivation: minutes for these, were they tried.
    QTest::newRow("count beyond the limit is never tried") << 4 << false << 10000000 << "" << wrong << 0 << 0;
    QTest::newRow("count just past the limit") << 2 << false << IosNote::kMaxIterations + 1 << "" << wrong << 0 << 0;
    QTest::newRow("zero count") << 2 << false << 0 << "" << wrong << 0 << 0;
    QTest::newRow("negative count") << 2 << false << -5 << "" << wrong << 0 << 0;
    QTest::newRow("no passwords") << 3 << false << 1000 << "" << QStringList() << 0 << 0;
}

void TstLockedNotes::unlockCost()
{
    QFETCH(int, notes);
    QFETCH(bool, sharedSalt);
    QFETCH(int, iterations);
    QFETCH(QString, opensWith);
    QFETCH(QStringList, passwords);
    QFETCH(int, derivations);
    QFETCH(int, unlocked);

    const QByteArray salt = BackupFixture::randomBytes(16);
    QList<LockedSpec> specs;
    for (int i = 0; i < notes; ++i)
        specs << LockedSpec{QStringLiteral("Note %1").arg(i), sharedSalt ? salt : BackupFixture::randomBytes(16),
                            iterations, opensWith, !opensWith.isEmpty()};
    const QString path = writeStore(m_dir, lockedStore(specs));
    QVERIFY(!path.isEmpty());
    IosNote store;
    QCOMPARE(store.loadNote(path), int(IosNote::LoadOk));
    QCOMPARE(store.getCryptedNote().size(), notes);

    QCOMPARE(store.unlockWithPasswords(passwords), unlocked);
    QCOMPARE(store.lastDerivations(), derivations);
    int open = 0;
    for (const IosNote::Note& n : store.notes()) {
        QVERIFY(n.passwordProtected);
        if (!n.locked) {
            ++open;
            QVERIFY(n.text.endsWith(QStringLiteral("body of ") + n.title));
        }
    }
    QCOMPARE(open, unlocked);
    // Opened notes are not tried again.
    if (unlocked == notes) {
        QCOMPARE(store.unlockWithPasswords(passwords), 0);
        QCOMPARE(store.lastDerivations(), 0);
    }
}

void TstLockedNotes::stopIsAskedBeforeEachDerivation_data()
{
    QTest::addColumn<int>("stopAfter");  // derivations let run before the stop
    QTest::newRow("at once") << 0;
    QTest::newRow("after one") << 1;
    QTest::newRow("after five") << 5;
}

void TstLockedNotes::stopIsAskedBeforeEachDerivation()
{
    QFETCH(int, stopAfter);
    QList<LockedSpec> specs;
    for (int i = 0; i < 3; ++i)
        specs << LockedSpec{QStringLiteral("Open %1").arg(i), BackupFixture::randomBytes(16), 1000, "pw", true};
    const QString path = writeStore(m_dir, lockedStore(specs));
    QVERIFY(!path.isEmpty());
    IosNote store;
    QCOMPARE(store.loadNote(path), int(IosNote::LoadOk));
    int asked = 0;
    // Two passwords for three notes of their own salt: six derivations in all,
    // the second password opening each note.
    const int opened = store.unlockWithPasswords({"w1", "pw"}, [&asked, stopAfter] { return asked++ >= stopAfter; });
    QCOMPARE(store.lastDerivations(), stopAfter);
    QCOMPARE(asked, stopAfter + 1);
    QCOMPARE(opened, stopAfter / 2);
    // What the stop left locked opens in a later call.
    QCOMPARE(store.unlockWithPasswords({"w1", "pw"}), 3 - opened);
}

void TstLockedNotes::scanStopsDuringLockedNotes()
{
    const auto made = writeBackup(lockedStore(slowNotes(kSlowNotes)));
    QVERIFY(!made.first.isEmpty());
    // Everything the scan's thread uses is its own; the test waits for the
    // thread whatever happens.
    struct Scan {
        CiTunesBackup backup;
        VqBackup store;
        StopProgress progress;
        std::atomic<bool> collected{true};
    };
    auto scan = std::make_shared<Scan>();
    QVERIFY(scan->backup.parseFromPath(made.first));
    scan->backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work-scan")));
    scan->backup.setNotePasswords(kSlowPasswords);
    std::unique_ptr<QThread> thread(QThread::create([scan] {
        scan->collected = scan->backup.collectDatas(&scan->store, &scan->progress,
                                                    {cloudTypeOfDataType(DT_Note)}, false);
    }));
    struct Join {
        QThread* t;
        ~Join() { t->wait(); }
    } join{thread.get()};
    thread->start();
    // Past opening the database, the callback is passed before each derivation.
    QTRY_VERIFY_WITH_TIMEOUT(scan->progress.calls.load() >= 4 || thread->isFinished(), 60000);
    QVERIFY(!thread->isFinished());
    scan->progress.stop = true;
    // A derivation takes well under a second; every one left would take minutes.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 10000);
    QVERIFY(!scan->collected.load());
}

void TstLockedNotes::stoppedScanEndsTheTrial()
{
    // The remembered passwords are tried on slow notes when the user stops
    // the scan: the trial ends soon after, and no notes password is asked.
    const auto made = writeBackup(lockedStore(slowNotes(kSlowNotes)));
    QVERIFY(!made.first.isEmpty());
    NotePasswordCache::instance()->add(made.second, QSet<QString>(kSlowPasswords.begin(), kSlowPasswords.end()));
    frmRecoverReview screen;
    screen.setBackupPathSource(made.first, false, {});
    QVERIFY(leaveanswer::start(&screen));
    QTRY_VERIFY_WITH_TIMEOUT(trialRunning(&screen), 60000);
    QPointer<QThread> trial(screen.notePasswordTrial());
    screen.loadingThread()->stop();
    QTRY_VERIFY_WITH_TIMEOUT(trial.isNull(), 10000);
    QVERIFY(QTest::qWaitFor([&screen] { return !screen.isLoading(); }, 30000));
    QVERIFY(screen.loadingThread()->isStopped());
    // The trial and the loading have ended: what they queued is handled now.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!screen.notePasswordDialog());
}

void TstLockedNotes::quitWhileNotesPasswordsAreTried_data()
{
    QTest::addColumn<bool>("inDialog");  // else while the remembered passwords are tried
    QTest::newRow("remembered passwords") << false;
    QTest::newRow("a typed password") << true;
}

void TstLockedNotes::quitWhileNotesPasswordsAreTried()
{
    QFETCH(bool, inDialog);
    const auto made = writeBackup(lockedStore(slowNotes(kSlowNotes)));
    QVERIFY(!made.first.isEmpty());
    if (!inDialog)
        NotePasswordCache::instance()->add(made.second, QSet<QString>(kSlowPasswords.begin(), kSlowPasswords.end()));

    auto* screen = new frmRecoverReview;
    screen->setBackupPathSource(made.first, false, {});
    QPointer<QThread> trial;
    QPointer<QThread> test;
    QPointer<ThreadLoadData> thread;
    QPointer<dlgNotePassword> dialog;
    bool reached = false;
    // The program runs until the user quits while the passwords are tried;
    // the end of the event loop then ends nothing that still works on the
    // notes, and the program's end deletes the screen.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
        if (inDialog) {
            dlgNotePassword* dlg = screen->notePasswordDialog();
            if (!dlg || !dlg->isVisible())
                return;
            if (!dlg->isTesting()) {
                if (!widget<QLineEdit>(dlg, "ledCode")->text().isEmpty())
                    return;
                QTest::keyClicks(widget<QLineEdit>(dlg, "ledCode"), QStringLiteral("typed-wrong"));
                widget<QPushButton>(dlg, "btnOk")->click();
                return;
            }
            dialog = dlg;
            test = dlg->passwordTestThread();
        } else if (trialRunning(screen)) {
            trial = screen->notePasswordTrial();
        } else {
            return;
        }
        reached = true;
        thread = screen->loadingThread();
        poll.stop();
        QCoreApplication::quit();
    });
    // A scan that never gets there must fail the test, not hang it.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, qApp, &QCoreApplication::quit);
    giveUp.start(120000);
    QVERIFY(leaveanswer::start(screen));
    poll.start();
    QCoreApplication::exec();
    QVERIFY(reached);
    QVERIFY(thread);
    QVERIFY(inDialog ? test && test->isRunning() : trial && trial->isRunning());

    delete screen;
    QVERIFY(!thread);  // stopped and waited for: nothing is left hanging
    QVERIFY(!dialog);
    QVERIFY(!test);
    // The trial was stopped and waited for, or left to end on its own with
    // what it owns.
    QTRY_VERIFY_WITH_TIMEOUT(trial.isNull(), 10000);
}

QTEST_MAIN(TstLockedNotes)
#include "tst_lockednotes.moc"
