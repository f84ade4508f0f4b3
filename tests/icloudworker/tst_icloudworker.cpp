// The iCloud worker: progress throttling, sign-in and listing, the download
// run with its question to the user, free-space checks and the data-kind
// matchers, driven through a scripted account-access stand-in that works the
// way the real client does (progress from the worker thread, steps, aborts
// soon after a refused progress call, failures, calls that hang until told).

#include "AsyncTask.h"
#include "TestClock.h"
#include "CloudAccess.h"
#include "DataTypeId.h"
#include "DeviceBackup.h"
#include "ICloudBackupRegistry.h"
#include "ScriptedWorkerCloud.h"
#include "ThreadLoadiCloud.h"
#include "UICommonUtils.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>

using namespace scripted;

namespace {

// Milliseconds. It limits only how long a wait may take before the test fails: each wait that uses
// it ends as soon as its condition holds, so a large value costs nothing in a passing run.
constexpr int kLong = 60000; // generous: the suite may run on a busy machine

// Waits for the run to end (all its signals delivered) while the event loop
// keeps answering questions.
bool finishes(ThreadLoadiCloud& t)
{
    // qWaitFor keeps processing events while it polls, and queued signals and answers to the
    // worker's question need that: a plain blocking wait would leave a worker that asks the
    // interface thread waiting forever. The isRunning() check then makes sure both states agree at
    // the end.
    return QTest::qWaitFor([&t] { return t.isFinished(); }, kLong) && !t.isRunning();
}

// More bytes than the volume holding the folder has free.
qint64 moreThanFree(const QString& folder)
{
    // Starts as false so that an unknown size can be told from a full disk, where the free space
    // would be a real 0.
    bool known = false;
    const quint64 free = UICommonUtils::freeDiskSpace(folder, &known);
    // Adds 1 TiB (2^40 bytes) to what is free now, so the result stays too large even if other
    // programs free some space during the test. The cast comes before the shift because 1 << 40
    // does not fit in an int. Callers must treat -1 as "cannot test this" and skip.
    return known ? qint64(free) + (qint64(1) << 40) : -1;
}

// What happens in the middle of a downloadFlow run. The stop and scan events are fired from the
// script's step callback. The two no-space events only set a huge total before the run starts. The
// values travel through an int test column, hence the int(...) casts in the rows.
enum Event { NoEvent, StopEvent, ScanEvent, NoSpaceEvent, NoSpaceExtractEvent, StopUnpackEvent };

} // namespace

// The interface thread's side of the question, connected by signature as the
// start screen connects it: answers a little later from its own event loop.
class LateAnswer : public QObject {
    Q_OBJECT
public:
    // The worker is borrowed, not owned, and must outlive this object. In question() it does,
    // being declared earlier and so destroyed later.
    LateAnswer(ThreadLoadiCloud* worker, int answer) : m_worker(worker), m_answer(answer) { }
    // Counts the questions received, so a test can tell that the slot really ran and that it was
    // asked once only.
    int asked = 0;
public slots:
    // The target is the worker's own answer variable. It is only handed back to wakeUp() and never
    // written here, because the worker alone knows whether it is still waiting for it.
    void ask(int* target)
    {
        ++asked;
        // Passing this as the context cancels the timer if the object goes first, so the lambda
        // cannot use a dead m_worker. The 100 ms let the slot return before the answer comes, so
        // the worker really has to wait for it.
        QTimer::singleShot(100, this, [this, target] { m_worker->wakeUp(target, m_answer); });
    }

private:
    ThreadLoadiCloud* m_worker;
    int m_answer;
};

// Qt Test runs the private slots as tests. A slot named like another with _data added supplies its
// rows, and init() and cleanup() run around every single row, so each row starts with a fresh
// folder and backup.
class TstICloudWorker : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void throttle_data();
    void throttle();
    void progressRefusedAfterStop();

    void signIn_data();
    void signIn();

    void downloadFlow_data();
    void downloadFlow();

    void question_data();
    void question();
    void answerWithoutQuestionIsIgnored();

    void pauseHoldsAndStopEnds_data();
    void pauseHoldsAndStopEnds();
    void silenceIsShownAndGoesAway();
    void deletingARunningWorkerNeverWaits();

    void freeSpace_data();
    void freeSpace();

    void canExtract();

    void matchers_data();
    void matchers();

private:
    // Stands for the download side: the scripted access works in this folder, and the free-space
    // check of a download is expected to name it.
    QTemporaryDir* m_dir = nullptr;
    // Owned by the test although it is also added to the registry, so cleanup() has to delete it.
    DeviceBackup* m_backup = nullptr;
};

// Puts the shared registry into a known state. It is a single instance for the whole process, so
// whatever an earlier row left there would otherwise be seen by the next one.
void TstICloudWorker::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_backup = new DeviceBackup;
    // A subfolder, so the unpacking target differs from the download folder. The freeSpace test
    // relies on this to tell which of the two paths a check was made for.
    m_backup->setBackupPath(m_dir->path() + QStringLiteral("/Backup"));
    ICloudBackupRegistry::instance()->setCloudAccess(nullptr);
    ICloudBackupRegistry::instance()->clear();
    QVERIFY(ICloudBackupRegistry::instance()->add(m_backup) >= 0);
    // Contacts still to download, notes downloaded before: the list covers both.
    ICloudBackupRegistry::instance()->setTypeSets(m_backup, {CDT_Contact}, {CDT_Note});
}

// Undoes init() in reverse order. The registry is emptied before the backup is deleted, so that it
// does not go on listing an object that no longer exists.
void TstICloudWorker::cleanup()
{
    ICloudBackupRegistry::instance()->clear();
    delete m_backup;
    m_backup = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

// ---------------------------------------------------------------------------

void TstICloudWorker::throttle_data()
{
    QTest::addColumn<int>("phase"); // 0 download, 1 file list, 2 unpacking
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QList<qint64>>("values");
    QTest::addColumn<QList<qint64>>("signalled");

    // The same rows run for all three phases, because the download, the file list and the
    // unpacking must throttle by the same rule although each reports through its own signal.
    for (int phase = 0; phase < 3; ++phase) {
        const QByteArray p = QByteArray::number(phase);
        // Without a usable total there is no percentage to work out, so nothing is signalled for a
        // total of zero or below. The values themselves are still accepted and kept.
        QTest::newRow(p + " total 0") << phase << qint64(0) << QList<qint64>{0, 10, 500} << QList<qint64>{};
        QTest::newRow(p + " negative total") << phase << qint64(-5) << QList<qint64>{1, 2, 3} << QList<qint64>{};
        // While the last signalled value is still 0, every call is passed on, repeated zeros
        // included.
        QTest::newRow(p + " zeros before anything") << phase << qint64(100) << QList<qint64>{0, 0, 0}
                                                    << QList<qint64>{0, 0, 0};
        // 0.1 % of 100000 is 100. The first value, 50, is signalled although it is below the step,
        // as nothing came before it. 100 is only 50 further and is dropped, 201 is 151 further and
        // passes, 202 is 1 further and is dropped.
        QTest::newRow(p + " 0.1 % steps") << phase << qint64(100000) << QList<qint64>{50, 100, 201, 202}
                                          << QList<qint64>{50, 201};
        // The step is 1 here (0.1 % of 1000) and each value is at least 2 above the one before, so
        // none is dropped.
        QTest::newRow(p + " every step large") << phase << qint64(1000) << QList<qint64>{1, 3, 5, 1000}
                                               << QList<qint64>{1, 3, 5, 1000};
        // The step is 10. From 10 to 20 is exactly 10 and is dropped, while 21 is 11 past the last
        // signalled value and passes. The distance is measured from the last signalled value, not
        // from the last one received.
        QTest::newRow(p + " exactly 0.1 % is not enough") << phase << qint64(10000) << QList<qint64>{10, 20, 21}
                                                          << QList<qint64>{10, 21};
    }
}

// Drives one progress object by hand, without starting the worker, and compares the signals that
// come out with the expected ones.
void TstICloudWorker::throttle()
{
    QFETCH(int, phase);
    QFETCH(qint64, total);
    QFETCH(QList<qint64>, values);
    QFETCH(QList<qint64>, signalled);

    ThreadLoadiCloud t;
    ExtractProgress extract(&t);
    ListFilesProgress list(&t);
    // The worker itself is the progress object of the download. The other two are small objects
    // built on the worker that make it emit their signals, which is why the spy below watches the
    // worker in all three cases.
    DownloadProgress* progress = phase == 0 ? static_cast<DownloadProgress*>(&t)
                               : phase == 1 ? static_cast<DownloadProgress*>(&list)
                                            : static_cast<DownloadProgress*>(&extract);
    // The signal is picked by its text signature, which is matched only at run time: after a
    // rename this still compiles, but the spy records nothing.
    QSignalSpy spy(&t, phase == 0 ? SIGNAL(sgDownloadedSize(qint64))
                     : phase == 1 ? SIGNAL(sgListFileProgress(qint64))
                                  : SIGNAL(sgExtractedSize(qint64)));
    progress->setTotal(total);
    for (qint64 v : values)
        QVERIFY(progress->setProgress(v));
    // Throttling holds back signals, not values: the current value is the last one set, even when
    // that one was not signalled.
    QCOMPARE(progress->current(), values.last());

    QList<qint64> got;
    for (const QList<QVariant>& args : spy)
        got << args.at(0).toLongLong();
    QCOMPARE(got, signalled);
}

// The return value of a progress call is how the client learns that it should abort, so after a
// stop all three progress objects must answer false.
void TstICloudWorker::progressRefusedAfterStop()
{
    ThreadLoadiCloud t;
    ExtractProgress extract(&t);
    ListFilesProgress list(&t);
    QSignalSpy spy(&t, SIGNAL(sgDownloadedSize(qint64)));
    t.setTotal(100);
    QVERIFY(t.addProgress(10));
    t.stop();
    QVERIFY(t.isStopped());
    QVERIFY(!t.addProgress(10));
    // The refused call still counted its 10 on top of the first 10, although it sent no signal:
    // the spy stays at one.
    QCOMPARE(t.current(), qint64(20));
    QVERIFY(!list.setProgress(1));
    QVERIFY(!extract.setProgress(1));
    QCOMPARE(spy.count(), 1);
}

// ---------------------------------------------------------------------------

void TstICloudWorker::signIn_data()
{
    QTest::addColumn<int>("authCode");
    QTest::addColumn<bool>("listOk");
    QTest::addColumn<bool>("stopWhileListing");
    QTest::addColumn<bool>("hugeTotal");
    QTest::addColumn<int>("listResult"); // -1: no listing

    QTest::newRow("accepted, listed") << 0 << true << false << false << 0;
    QTest::newRow("accepted, listing fails") << 0 << false << false << false << 2;
    // The scripted listing itself would succeed here, so the 1 can only come from the stop.
    QTest::newRow("accepted, stopped while listing") << 0 << true << true << false << 1;
    // The result stays 0: a total larger than the disk must not end a listing, since nothing is
    // about to be stored.
    QTest::newRow("total beyond the disk while listing") << 0 << true << false << true << 0;
    QTest::newRow("wrong credentials") << 1 << true << false << false << -1;
    QTest::newRow("connection error") << 2 << true << false << false << -1;
    QTest::newRow("no iTunes") << 4 << true << false << false << -1;
    QTest::newRow("two-factor") << 5 << true << false << false << -1;
    // A code outside the known ones is handed on unchanged and counts as a refusal, so no listing
    // follows.
    QTest::newRow("unknown code") << -1 << true << false << false << -1;
}

// Runs the worker in its sign-in mode: authenticate, report the code through authResult, and go on
// to the listing only if the code is 0.
void TstICloudWorker::signIn()
{
    QFETCH(int, authCode);
    QFETCH(bool, listOk);
    QFETCH(bool, stopWhileListing);
    QFETCH(bool, hugeTotal);
    QFETCH(int, listResult);

    ThreadLoadiCloud t;
    Script s;
    s.authCode = authCode;
    s.listOk = listOk;
    if (hugeTotal) {
        s.listingTotal = moreThanFree(m_dir->path());
        if (s.listingTotal < 0)
            QSKIP("free space of the temporary folder is unknown");
    }
    if (stopWhileListing)
        s.onStep = [&t](int step) {
            // The script reports step -1 while it is listing, which keeps it apart from the
            // indexes of downloaded files. The callback stops the worker from inside that call.
            if (step == -1)
                t.stop();
        };
    ScriptedCloud cloud(m_dir->path(), s);
    // The second argument chooses the job: with 0 the worker signs in and lists, with 1, as in the
    // later tests, it downloads a backup.
    t.setCloudAccess(&cloud, 0);
    t.setCredentials(QStringLiteral("user@example.com"), QStringLiteral("pw"));
    // The spies are set up before start(), since a signal sent earlier than its spy would be lost.
    QSignalSpy auth(&t, &ThreadLoadiCloud::authResult);
    QSignalSpy listed(&t, &ThreadLoadiCloud::loadiCloudFinished);
    QSignalSpy totals(&t, &ThreadLoadiCloud::sgTotalSize);
    t.start();
    QVERIFY(finishes(t));

    QCOMPARE(auth.count(), 1);
    QCOMPARE(auth.at(0).at(0).toInt(), authCode);
    QCOMPARE(cloud.credentials(), QStringLiteral("user@example.com/pw"));
    QStringList expected{QStringLiteral("auth")};
    // The list of calls is compared as a whole, so it also proves what was not called, above all
    // that a refused sign-in makes no further request.
    if (listResult >= 0)
        expected << QStringLiteral("loadiCloudBackups(0)");
    // Signing in has no backup: no free-space check, whatever total is reported.
    QCOMPARE(cloud.calls(), expected);
    if (listResult < 0) {
        QCOMPARE(listed.count(), 0);
    } else {
        QCOMPARE(listed.count(), 1);
        QCOMPARE(listed.at(0).at(0).toInt(), listResult);
    }
    // The flag says whether the space is enough. It must be true in every report, the row with the
    // huge total included.
    for (const QList<QVariant>& args : totals)
        QVERIFY(args.at(1).toBool());
    // A run that ends by itself, even with a failure, must not look as if the user had stopped it.
    QCOMPARE(t.isStopped(), stopWhileListing);
}

// ---------------------------------------------------------------------------

void TstICloudWorker::downloadFlow_data()
{
    QTest::addColumn<bool>("lastDownload");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("initOk");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<int>("failAfter");
    QTest::addColumn<int>("event");
    QTest::addColumn<bool>("extractOk");
    QTest::addColumn<int>("userAnswer");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");

    // These are the texts the scripted access records for each call. The order within a row
    // matters, as the test compares the whole sequence.
    const QString last = QStringLiteral("backupInLastDownload");
    const QString lastKinds = QStringLiteral("typeSetForLastDownload");
    const QString build = QStringLiteral("initFiles2Download");
    const QString isCached = QStringLiteral("backupDataFilesDownloaded");
    const QString fromCache = QStringLiteral("loadDataFilesFromCache");
    const QString download = QStringLiteral("downloadDataFiles(4,1,60)");
    const QString root = QStringLiteral("backupDataCacheRoot");
    const QString canExtract = QStringLiteral("backupCanExtractFiles");
    const QString existing = QStringLiteral("sizeForExistsFilesInExtractList");
    const QString all = QStringLiteral("extractBackup(all)");
    const QString part = QStringLiteral("extractBackup(part)");

    QTest::newRow("new list, downloaded, unpacked")
        << false << true << true << false << -1 << int(NoEvent) << true << 0
        << QStringList{last, build, isCached, download, root, canExtract, existing, all} << 0 << 10 << false;
    // A resume asks the service for the list again (the backup may have
    // changed there), for the kinds the download was started with.
    QTest::newRow("resume lists its kinds afresh")
        << true << true << true << false << -1 << int(NoEvent) << true << 0
        << QStringList{last, lastKinds, build, isCached, download, root, canExtract, existing, all} << 0 << 10 << false;
    // A session the service ended is no network trouble: nobody is asked.
    QTest::newRow("session ended during the download")
        << false << false << true << false << 1 << int(NoEvent) << true << 5
        << QStringList{last, build, isCached, download, root} << int(ICloudSessionEnded) << 10 << false;
    // The list is refused before any data is fetched, so the calls end at the list. userAnswer is
    // 5 here, and an expected answer of 10 shows that it was never asked for.
    QTest::newRow("session ended before the list")
        << true << false << false << false << -1 << int(NoEvent) << true << 5
        << QStringList{last, lastKinds, build} << int(ICloudSessionEnded) << 10 << false;
    // With all files present the cache is loaded in place of the download, and the cache root is
    // not asked for either. The unpacking then goes on as usual.
    QTest::newRow("everything cached")
        << false << true << true << true << -1 << int(NoEvent) << true << 0
        << QStringList{last, build, isCached, fromCache, canExtract, existing, all} << 0 << 10 << false;
    // Without a list there is nothing to download, but the worker still asks whether earlier files
    // could be unpacked before it reports the failure.
    QTest::newRow("list cannot be built")
        << false << true << false << false << -1 << int(NoEvent) << true << 0
        << QStringList{last, build, canExtract} << 2 << 10 << false;
    // One file arrived, so there is something to offer. Answer 6 unpacks only the part that is
    // there, and the run counts as done (0) although the download broke.
    QTest::newRow("broken after one file, scan the part")
        << false << true << true << false << 1 << int(NoEvent) << true << 6
        << QStringList{last, build, isCached, download, root, canExtract, existing, part} << 0 << 6 << true;
    // Answer 5 ends this run as failed and unpacks nothing. The answer goes out with the result,
    // so the receiver can tell this case from the row below, which differs only in its 9.
    QTest::newRow("broken after one file, continue")
        << false << true << true << false << 1 << int(NoEvent) << true << 5
        << QStringList{last, build, isCached, download, root, canExtract} << 2 << 5 << true;
    QTest::newRow("broken after one file, user stops")
        << false << true << true << false << 1 << int(NoEvent) << true << 9
        << QStringList{last, build, isCached, download, root, canExtract} << 2 << 9 << true;
    // The row is scripted to answer 6, but with no file there is nothing to unpack, so the
    // question is not asked and the answer stays 10.
    QTest::newRow("broken before any file: nothing to offer")
        << false << true << true << false << 0 << int(NoEvent) << true << 6
        << QStringList{last, build, isCached, download, root, canExtract} << 2 << 10 << false;
    QTest::newRow("stopped during the download")
        << false << true << true << false << -1 << int(StopEvent) << true << 6
        << QStringList{last, build, isCached, download, root, canExtract} << 1 << 10 << false;
    // The same stop as in the row above, but with the wish to unpack what is there. That turns
    // result 1 into a partial unpacking with result 0, and no question is needed.
    QTest::newRow("stopped with scan downloads")
        << false << true << true << false << -1 << int(ScanEvent) << true << 6
        << QStringList{last, build, isCached, download, root, canExtract, existing, part} << 0 << 10 << false;
    // Once the unpacking has begun, its own outcome decides: the failure gives 2, not the 1 of a
    // plain stop.
    QTest::newRow("stopped with scan downloads, unpacking fails")
        << false << true << true << false << -1 << int(ScanEvent) << false << 6
        << QStringList{last, build, isCached, download, root, canExtract, existing, part} << 2 << 10 << false;
    // The lack of space shows only when the download reports its total, so the download call is in
    // the list. The result is 3 and, unlike a broken connection, it leads to no question.
    QTest::newRow("no space for the download")
        << false << true << true << false << -1 << int(NoSpaceEvent) << true << 6
        << QStringList{last, build, isCached, download, root, canExtract} << 3 << 10 << false;
    QTest::newRow("unpacking fails")
        << false << true << true << false << -1 << int(NoEvent) << false << 0
        << QStringList{last, build, isCached, download, root, canExtract, existing, all} << 2 << 10 << false;
    QTest::newRow("stopped during the unpacking")
        << false << true << true << false << -1 << int(StopUnpackEvent) << true << 0
        << QStringList{last, build, isCached, download, root, canExtract, existing, all} << 1 << 10 << false;
    // The download had room, so the run gets as far as the unpacking and is refused there, by the
    // total the unpacking reports.
    QTest::newRow("no space for the unpacking")
        << false << true << true << false << -1 << int(NoSpaceExtractEvent) << true << 0
        << QStringList{last, build, isCached, download, root, canExtract, existing, all} << 3 << 10 << false;
}

// Plays one whole run against the script and checks the calls made, the one result, whether the
// user was asked, and what the file list was built from.
void TstICloudWorker::downloadFlow()
{
    QFETCH(bool, lastDownload);
    QFETCH(bool, signedIn);
    QFETCH(bool, initOk);
    QFETCH(bool, cached);
    QFETCH(int, failAfter);
    QFETCH(int, event);
    QFETCH(bool, extractOk);
    QFETCH(int, userAnswer);
    QFETCH(QStringList, calls);
    QFETCH(int, result);
    QFETCH(int, answer);
    QFETCH(bool, asked);

    ThreadLoadiCloud t;
    Script s;
    s.lastDownload = lastDownload;
    s.signedIn = signedIn;
    s.initOk = initOk;
    s.cached = cached;
    s.failAfter = failAfter;
    s.extractOk = extractOk;
    // Both cases need a total that is certain not to fit, so the row is skipped where the free
    // space cannot be read.
    if (event == NoSpaceEvent || event == NoSpaceExtractEvent) {
        const qint64 huge = moreThanFree(m_dir->path());
        if (huge < 0)
            QSKIP("free space of the temporary folder is unknown");
        (event == NoSpaceEvent ? s.downloadTotal : s.extractTotal) = huge;
    }
    if (event == StopEvent || event == ScanEvent || event == StopUnpackEvent)
        s.onStep = [&t, event](int index) {
            // Lets all steps but one pass. A stop during the download comes at step 1, a stop
            // during the unpacking at the step after kUnpackStep, so the same callback serves both
            // phases.
            if (index != (event == StopUnpackEvent ? kUnpackStep + 1 : 1))
                return;
            // The wish must be set before the stop: once stopped, the worker decides whether to
            // unpack, and it has to find the flag by then.
            if (event == ScanEvent)
                t.setExtractDownloadedPart();
            t.stop();
        };
    ScriptedCloud cloud(m_dir->path(), s);
    t.setCloudAccess(&cloud, 1);
    t.setBackup(m_backup);

    QObject ui; // the interface thread's answering side
    // With ui as the context the lambda runs in the thread ui lives in, not in the worker's. It is
    // therefore called from the event loop inside finishes(), while the worker waits for its
    // answer.
    connect(&t, &ThreadLoadiCloud::downloadNetworkError, &ui, [&t, userAnswer](int* target) {
        t.wakeUp(target, userAnswer);
    });
    QSignalSpy question(&t, &ThreadLoadiCloud::downloadNetworkError);
    QSignalSpy done(&t, &ThreadLoadiCloud::sgDownloadResult);
    t.start();
    QVERIFY(finishes(t));

    QCOMPARE(cloud.calls(), calls);
    // Exactly one result per run, whichever way it ended: the receiver must neither wait in vain
    // nor be told twice.
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), result);
    QCOMPARE(done.at(0).at(1).toInt(), answer);
    QCOMPARE(question.count(), asked ? 1 : 0);
    // When the unpacking runs it is the last call made, so the end of the expected list says
    // whether it should have started.
    QCOMPARE(t.extractionStarted(), calls.last().startsWith(QStringLiteral("extractBackup")));

    if (calls.contains(QStringLiteral("initFiles2Download"))) {
        // The list is built for both sets of the backup (a resume: for the
        // kinds it began with) and only their files.
        if (lastDownload) {
            // Only the contacts, which are the kind still to be downloaded. The notes were fetched
            // before and stay out of a resumed run.
            QCOMPARE(cloud.kindsAsked(), (QSet<int>{CDT_Contact}));
            if (initOk)
                QCOMPARE(cloud.listed(), (QStringList{QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"),
                                                      QStringLiteral("Library/AddressBook/AddressBookImages.sqlitedb")}));
        } else {
            // The union of the two sets given in init(): {CDT_Contact} still to come and
            // {CDT_Note} already there.
            QCOMPARE(cloud.kindsAsked(), (QSet<int>{CDT_Contact, CDT_Note}));
            if (initOk)
                QCOMPARE(cloud.listed(), (QStringList{QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"),
                                                      QStringLiteral("Library/Notes/notes.sqlite"),
                                                      QStringLiteral("Library/AddressBook/AddressBookImages.sqlitedb")}));
        }
        // The total reported while the list was being built is kept even when the building fails
        // afterwards, so this is checked for both values of initOk.
        QCOMPARE(t.listFilesTotal(), qint64(5));
    }
}

// ---------------------------------------------------------------------------

void TstICloudWorker::question_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("answer");

    // Answered inside the emit, on the worker thread.
    QTest::newRow("direct answer") << QStringLiteral("direct") << 0 << 6;
    // Answered later by the interface thread.
    QTest::newRow("queued answer later") << QStringLiteral("queued") << 2 << 5;
    // The user stops instead of answering; a late answer changes nothing.
    QTest::newRow("stop while asking") << QStringLiteral("stop") << 1 << 9;
}

// The same broken download each time (failAfter is 1, so there is a part to offer), answered from
// three different places.
void TstICloudWorker::question()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(int, answer);

    ThreadLoadiCloud t;
    Script s;
    s.failAfter = 1;
    // One file arrives before the break. With none, the worker would not ask at all and the test
    // would have nothing to answer.
    ScriptedCloud cloud(m_dir->path(), s);
    t.setCloudAccess(&cloud, 1);
    t.setBackup(m_backup);

    QObject ui;
    LateAnswer late(&t, 5);
    int* asked = nullptr;
    if (how == QLatin1String("direct")) {
        // A direct connection runs the lambda on the worker thread, inside the emit and so before
        // the worker starts to wait. The answer must be remembered: if it only woke a waiting
        // thread it would be lost and the run would hang.
        connect(&t, &ThreadLoadiCloud::downloadNetworkError, &t, [&t](int* target) { t.wakeUp(target, 6); },
                Qt::DirectConnection);
    } else if (how == QLatin1String("queued")) {
        // A connection by text signature is checked only at run time, so its result is verified
        // here. Otherwise a mismatch would show up as a worker that waits for an answer until the
        // timeout.
        QVERIFY(connect(&t, SIGNAL(downloadNetworkError(int*)), &late, SLOT(ask(int*))));
    } else {
        connect(&t, &ThreadLoadiCloud::downloadNetworkError, &ui, [&t, &asked](int* target) {
            asked = target;
            // The stop itself answers the waiting question, with 9. The run then ends as stopped
            // (1), whereas a user who picks 9 in the dialog gets 2, as downloadFlow shows.
            t.stop();
            // Too late: the stop answered already.
            t.wakeUp(target, 6);
        });
    }
    QSignalSpy done(&t, &ThreadLoadiCloud::sgDownloadResult);
    t.start();
    QVERIFY(finishes(t));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), result);
    QCOMPARE(done.at(0).at(1).toInt(), answer);
    if (how == QLatin1String("stop")) {
        // The pointer is used here only as a value to compare. wakeUp() must see that no question
        // is open and leave it alone, as writing through it would hit memory that is no longer the
        // worker's.
        QVERIFY(asked);
        // The run is over: its answer variable is gone and must not be written.
        t.wakeUp(asked, 6);
        t.stop();
        // A stop after the end is harmless too and does not send a second result.
        QCOMPARE(done.count(), 1);
    }
    if (how == QLatin1String("queued"))
        QCOMPARE(late.asked, 1);
}

// wakeUp() may write only to the variable of an open question. With none open, a foreign pointer
// keeps its value of 42 and a null pointer is simply ignored.
void TstICloudWorker::answerWithoutQuestionIsIgnored()
{
    ThreadLoadiCloud t;
    int mine = 42;
    t.wakeUp(&mine, 6);
    QCOMPARE(mine, 42);
    t.wakeUp(nullptr, 6);
    t.stop();
    QCOMPARE(mine, 42);
}

// ---------------------------------------------------------------------------

void TstICloudWorker::pauseHoldsAndStopEnds_data()
{
    QTest::addColumn<bool>("resumeIt");
    QTest::addColumn<int>("result");

    QTest::newRow("paused, resumed") << true << 0;
    QTest::newRow("paused, stopped") << false << 1;
}

// Pauses a download in mid-run and checks that it really stands still, then either lets it go on
// or stops it.
void TstICloudWorker::pauseHoldsAndStopEnds()
{
    QFETCH(bool, resumeIt);
    QFETCH(int, result);

    ThreadLoadiCloud t;
    Script s;
    // The scripted download hangs after its first file until release() is called. That gives the
    // test a fixed point at which to pause, with exactly one file fetched.
    s.holdAt = 1;
    ScriptedCloud cloud(m_dir->path(), s);
    t.setCloudAccess(&cloud, 1);
    t.setBackup(m_backup);
    QSignalSpy done(&t, &ThreadLoadiCloud::sgDownloadResult);
    QSignalSpy question(&t, &ThreadLoadiCloud::downloadNetworkError);
    t.start();
    QTRY_VERIFY_WITH_TIMEOUT(cloud.holding(), kLong);
    QCOMPARE(cloud.downloadedCount(), 1);

    // The pause comes before the release. The other way round, the run could fetch more files
    // before the pause took hold.
    t.pause();
    QVERIFY(t.isPaused());
    cloud.release();
    // Held at its next progress call (still waiting, or just released):
    // nothing more is fetched while paused.
    QTRY_VERIFY_WITH_TIMEOUT(cloud.heldInCall(), kLong);
    QCOMPARE(cloud.downloadedCount(), 1);
    // A paused worker is still a running one: its thread waits inside the progress call and has
    // not left the download.
    QVERIFY(t.isRunning());

    if (resumeIt)
        t.resume();
    else
        t.stop();
    // The stop has to wake the paused thread as well. If it only set a flag, the run would stay in
    // its progress call and this wait would time out.
    QVERIFY(finishes(t));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), result);
    QCOMPARE(done.at(0).at(1).toInt(), 10);
    // A stop out of a pause is the user's own choice and not a broken connection, so no question
    // follows.
    QCOMPARE(question.count(), 0);
    // After a resume the remaining two files arrive, three in all. After a stop the count stays at
    // the one file fetched before the pause.
    QCOMPARE(cloud.downloadedCount(), resumeIt ? 3 : 1);
}

void TstICloudWorker::silenceIsShownAndGoesAway()
{
    // Time moves only when the test says so: the silence is exactly as
    // long as the seconds advanced, however slow the machine.
    TestClock clock;
    ThreadLoadiCloud t;
    Script s;
    s.holdAt = 1;
    ScriptedCloud cloud(m_dir->path(), s);
    t.setCloudAccess(&cloud, 1);
    t.setBackup(m_backup);
    // 12 seconds allowed: the wait is shown after one.
    t.setStallSeconds(12);
    QSignalSpy waiting(&t, &ThreadLoadiCloud::sgWaitingForServer);
    QSignalSpy done(&t, &ThreadLoadiCloud::sgDownloadResult);
    t.start();
    QTRY_VERIFY_WITH_TIMEOUT(cloud.holding(), kLong);
    // Each second is advanced only after the report for the one before has arrived, so no report
    // can be skipped or merged. Three seconds stay well below the 12 allowed, so the run is not
    // given up as stalled.
    for (int second = 1; second <= 3; ++second) {
        clock.advanceSecs(1);
        QTRY_VERIFY_WITH_TIMEOUT(waiting.size() >= second, kLong);
    }
    QVERIFY(waiting.first().at(0).toInt() >= 1);
    // Each report is a new second of silence, counted up.
    for (int i = 1; i < waiting.size(); ++i)
        QVERIFY(waiting.at(i).at(0).toInt() > waiting.at(i - 1).at(0).toInt());

    // Data again: the wait is over.
    cloud.release();
    // Nothing compares the counts after this point, because the closing 0 would break the rule
    // that each report is larger than the last.
    QVERIFY(finishes(t));
    // A report of 0 takes the waiting notice away again. It must be the last one, or the notice
    // would stay on screen after the data came back.
    QCOMPARE(waiting.last().at(0).toInt(), 0);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
}

// Deletes the worker while its run hangs inside the access. The run has to survive on its own,
// without touching the deleted object.
void TstICloudWorker::deletingARunningWorkerNeverWaits()
{
    Script s;
    s.holdAt = 1;
    ScriptedCloud cloud(m_dir->path(), s);
    // Counted before the start and compared as a difference, so other tasks that may already be
    // running do not matter.
    const int before = Async::running();
    auto* t = new ThreadLoadiCloud;
    t->setCloudAccess(&cloud, 1);
    t->setBackup(m_backup);
    t->start();
    QTRY_VERIFY_WITH_TIMEOUT(cloud.holding(), kLong);
    QCOMPARE(Async::running(), before + 1);
    // The run is inside the access and would stay there: the worker goes
    // at once all the same, and nothing of the run reaches it any more.
    delete t;
    // The access is still hanging right after the delete, which proves that the destructor did not
    // wait for the run to end.
    QVERIFY(cloud.holding());
    QCOMPARE(Async::running(), before + 1);
    // The run, told to stop, ends alone at its next progress call.
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), before, kLong);
    // No further file was fetched after the worker was gone.
    QCOMPARE(cloud.downloadedCount(), 1);
}

// ---------------------------------------------------------------------------

void TstICloudWorker::freeSpace_data()
{
    QTest::addColumn<bool>("extraction");
    QTest::addColumn<bool>("enough");

    QTest::newRow("download fits") << false << true;
    QTest::newRow("download too large") << false << false;
    QTest::newRow("unpacking fits") << true << true;
    QTest::newRow("unpacking too large") << true << false;
}

// Checks the space test of one phase at a time by giving just that phase a total that fits or does
// not.
void TstICloudWorker::freeSpace()
{
    QFETCH(bool, extraction);
    QFETCH(bool, enough);

    const qint64 huge = moreThanFree(m_dir->path());
    if (huge < 0)
        QSKIP("free space of the temporary folder is unknown");
    // 3000 bytes stand for a total that fits on the volume.
    const qint64 total = enough ? 3000 : huge;
    ThreadLoadiCloud t;
    Script s;
    (extraction ? s.extractTotal : s.downloadTotal) = total;
    ScriptedCloud cloud(m_dir->path(), s);
    t.setCloudAccess(&cloud, 1);
    t.setBackup(m_backup);
    QSignalSpy totals(&t, extraction ? SIGNAL(sgTotalExtractSize(qint64, bool, QString))
                                     : SIGNAL(sgTotalSize(qint64, bool, QString)));
    QSignalSpy done(&t, &ThreadLoadiCloud::sgDownloadResult);
    t.start();
    QVERIFY(finishes(t));

    QCOMPARE(totals.count(), 1);
    // The total is reported unchanged even when it does not fit, so the receiver can say how much
    // space would be needed.
    QCOMPARE(totals.at(0).at(0).toLongLong(), total);
    QCOMPARE(totals.at(0).at(1).toBool(), enough);
    // Each phase is checked against the place it writes to: the unpacking against the backup's own
    // path, the download against the folder of the access.
    QCOMPARE(totals.at(0).at(2).toString(),
             extraction ? m_backup->getBackupPath() : m_dir->path());
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), enough ? 0 : 3);
    QCOMPARE(done.at(0).at(1).toInt(), 10);
    // The getters keep the total as well, also after a run that was refused for lack of space.
    if (!extraction)
        QCOMPARE(t.downloadTotal(), total);
    else
        QCOMPARE(t.extractTotal(), total);
}

// ---------------------------------------------------------------------------

void TstICloudWorker::canExtract()
{
    ThreadLoadiCloud t;
    QVERIFY(!t.canExtract()); // nothing set

    Script s;
    s.failAfter = 0;
    ScriptedCloud cloud(m_dir->path(), s);
    t.setCloudAccess(&cloud, 1);
    t.setBackup(m_backup);
    QVERIFY(!t.canExtract());

    // A download list alone is nothing to unpack: nothing of it may have arrived.
    DeviceBackup::FileMap map;
    const File f = makeFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/notes.sqlite"));
    // The map is keyed by the file's own id, so the entry looks like one from a real download
    // list.
    map.insert(f.fileId, f);
    m_backup->setFiles(map);
    QVERIFY(!t.canExtract());
    m_backup->setFiles({});
    QVERIFY(!t.canExtract());
}

// ---------------------------------------------------------------------------

void TstICloudWorker::matchers_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<bool>("belongs");

    const QString wa = QStringLiteral("AppDomain-net.whatsapp.WhatsApp");
    const QString waShared = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
    const QString app = QStringLiteral("AppDomain-com.example.viewer");

    QTest::newRow("camera roll") << QStringLiteral("CameraRollDomain") << QStringLiteral("Media/DCIM/100APPLE/IMG_1.JPG") << QList<int>{CDT_CameraRoll} << true;
    QTest::newRow("camera roll in media") << QStringLiteral("MediaDomain") << QStringLiteral("Media/DCIM/100APPLE/IMG_1.JPG") << QList<int>{CDT_CameraRoll} << true;
    QTest::newRow("camera roll elsewhere") << QStringLiteral("HomeDomain") << QStringLiteral("Media/DCIM/100APPLE/IMG_1.JPG") << QList<int>{CDT_CameraRoll} << false;
    // Domains are compared with their case: the same path matches two rows above under
    // CameraRollDomain.
    QTest::newRow("camera roll case") << QStringLiteral("camerarolldomain") << QStringLiteral("Media/DCIM/100APPLE/IMG_1.JPG") << QList<int>{CDT_CameraRoll} << false;
    QTest::newRow("photo library") << QStringLiteral("MediaDomain") << QStringLiteral("Media/PhotoData/Photos.sqlite") << QList<int>{CDT_Photos} << true;
    QTest::newRow("photo stream") << QStringLiteral("CameraRollDomain") << QStringLiteral("Media/Photos/a.jpg") << QList<int>{CDT_Photos} << true;
    // Below PhotoData, a file in a DCIM folder is an original and does not count as photo library.
    // The next row has the same path with .THMB in place of 100APPLE, a thumbnail, and does count.
    QTest::newRow("photo data DCIM original") << QStringLiteral("CameraRollDomain") << QStringLiteral("Media/PhotoData/x/DCIM/100APPLE/a.jpg") << QList<int>{CDT_Photos} << false;
    QTest::newRow("photo data DCIM thumbnail") << QStringLiteral("CameraRollDomain") << QStringLiteral("Media/PhotoData/x/DCIM/.THMB/a.jpg") << QList<int>{CDT_Photos} << true;
    QTest::newRow("photo library not camera roll") << QStringLiteral("MediaDomain") << QStringLiteral("Media/DCIM/100APPLE/IMG_1.JPG") << QList<int>{CDT_Photos} << false;
    QTest::newRow("photo library wrong domain") << QStringLiteral("HomeDomain") << QStringLiteral("Media/PhotoData/Photos.sqlite") << QList<int>{CDT_Photos} << false;
    // In an app's domain the file's extension decides the kind: the same jpg is an app photo here
    // and no app video in the next row.
    QTest::newRow("app photo") << app << QStringLiteral("Documents/pic.jpg") << QList<int>{CDT_AppPhotos} << true;
    QTest::newRow("app photo is no video") << app << QStringLiteral("Documents/pic.jpg") << QList<int>{CDT_AppVideos} << false;
    QTest::newRow("app video") << app << QStringLiteral("Documents/clip.mp4") << QList<int>{CDT_AppVideos} << true;
    QTest::newRow("app audio") << app << QStringLiteral("Documents/song.mp3") << QList<int>{CDT_AppAudio} << true;
    QTest::newRow("app document") << app << QStringLiteral("Documents/report.pdf") << QList<int>{CDT_AppDocument} << true;
    QTest::newRow("app kinds need an app domain") << QStringLiteral("HomeDomain") << QStringLiteral("Documents/pic.jpg")
                                                  << QList<int>{CDT_AppPhotos, CDT_AppVideos, CDT_AppAudio, CDT_AppDocument} << false;
    // WhatsApp has kinds of its own, so its files are kept out of the general app kinds even where
    // the extension would fit. Otherwise they would be listed under both.
    QTest::newRow("whatsapp photo is no app photo") << wa << QStringLiteral("Documents/pic.jpg") << QList<int>{CDT_AppPhotos} << false;
    QTest::newRow("whatsapp video is no app video") << wa << QStringLiteral("Media/clip.mp4") << QList<int>{CDT_AppVideos} << false;
    QTest::newRow("whatsapp audio is no app audio") << wa << QStringLiteral("Media/a.mp3") << QList<int>{CDT_AppAudio} << false;
    QTest::newRow("whatsapp doc is no app document") << wa << QStringLiteral("Media/a.pdf") << QList<int>{CDT_AppDocument} << false;
    // The exclusion ignores case and looks for the name within the domain, unlike the domain
    // comparisons elsewhere in this table.
    QTest::newRow("WHATSAPP in any case") << QStringLiteral("AppDomain-net.WHATSAPP.other") << QStringLiteral("Documents/pic.jpg") << QList<int>{CDT_AppPhotos} << false;
    QTest::newRow("whatsapp chats") << wa << QStringLiteral("Documents/ChatStorage.sqlite") << QList<int>{CDT_WhatsApp} << true;
    QTest::newRow("whatsapp shared, attachments") << waShared << QStringLiteral("Message/Media/a.jpg") << QList<int>{CDT_WhatsAppAttachment} << true;
    // Both WhatsApp kinds accept the files of the WhatsApp domains, so asking for either one
    // brings in chats and media alike.
    QTest::newRow("whatsapp attachments same as chats") << wa << QStringLiteral("Media/a.jpg") << QList<int>{CDT_WhatsAppAttachment} << true;
    QTest::newRow("whatsapp other domain") << app << QStringLiteral("Documents/ChatStorage.sqlite") << QList<int>{CDT_WhatsApp, CDT_WhatsAppAttachment} << false;
    QTest::newRow("messages") << QStringLiteral("HomeDomain") << QStringLiteral("Library/SMS/sms.db") << QList<int>{CDT_Message} << true;
    QTest::newRow("messages wal") << QStringLiteral("HomeDomain") << QStringLiteral("Library/SMS/sms.db-wal") << QList<int>{CDT_Message} << true;
    QTest::newRow("homedomain lower case") << QStringLiteral("homedomain") << QStringLiteral("Library/SMS/sms.db") << QList<int>{CDT_Message} << false;
    // Message attachments lie in two folders, Parts and Attachments, and count only in
    // MediaDomain, while the message database itself is in HomeDomain.
    QTest::newRow("attachments parts") << QStringLiteral("MediaDomain") << QStringLiteral("Library/SMS/Parts/a.jpg") << QList<int>{CDT_MessageAttachment} << true;
    QTest::newRow("attachments") << QStringLiteral("MediaDomain") << QStringLiteral("Library/SMS/Attachments/0a/a.jpg") << QList<int>{CDT_MessageAttachment} << true;
    QTest::newRow("attachments home") << QStringLiteral("HomeDomain") << QStringLiteral("Library/SMS/Attachments/0a/a.jpg") << QList<int>{CDT_MessageAttachment} << false;
    QTest::newRow("contacts") << QStringLiteral("HomeDomain") << QStringLiteral("Library/AddressBook/AddressBook.sqlitedb") << QList<int>{CDT_Contact} << true;
    QTest::newRow("contacts path case") << QStringLiteral("HomeDomain") << QStringLiteral("Library/addressbook/AddressBook.sqlitedb") << QList<int>{CDT_Contact} << false;
    QTest::newRow("call history home") << QStringLiteral("HomeDomain") << QStringLiteral("Library/CallHistoryDB/CallHistory.storedata") << QList<int>{CDT_CallHistory} << true;
    // For the call history only the path matters, not the domain. Its case does matter, as the
    // next row shows.
    QTest::newRow("call history any domain") << QStringLiteral("WirelessDomain") << QStringLiteral("Library/CallHistory/call_history.db") << QList<int>{CDT_CallHistory} << true;
    QTest::newRow("call history case") << QStringLiteral("HomeDomain") << QStringLiteral("Library/callhistory/x.db") << QList<int>{CDT_CallHistory} << false;
    QTest::newRow("voicemail") << QStringLiteral("HomeDomain") << QStringLiteral("Library/Voicemail/voicemail.db") << QList<int>{CDT_Voicemail} << true;
    QTest::newRow("notes") << QStringLiteral("HomeDomain") << QStringLiteral("Library/Notes/notes.sqlite") << QList<int>{CDT_Note} << true;
    // Notes have two homes: the old database in HomeDomain and the store in the notes group
    // domain, where the path has no Library/Notes in front.
    QTest::newRow("notes group") << QStringLiteral("AppDomainGroup-group.com.apple.notes") << QStringLiteral("NoteStore.sqlite") << QList<int>{CDT_Note} << true;
    QTest::newRow("notes wrong domain") << QStringLiteral("MediaDomain") << QStringLiteral("Library/Notes/notes.sqlite") << QList<int>{CDT_Note} << false;
    QTest::newRow("calendar") << QStringLiteral("HomeDomain") << QStringLiteral("Library/Calendar/Calendar.sqlitedb") << QList<int>{CDT_Calendar} << true;
    QTest::newRow("reminders same as calendar") << QStringLiteral("HomeDomain") << QStringLiteral("Library/Calendar/Calendar.sqlitedb") << QList<int>{CDT_Reminder} << true;
    // Being in the Calendar folder is not enough, the file itself has to be the calendar database.
    QTest::newRow("calendar other file") << QStringLiteral("HomeDomain") << QStringLiteral("Library/Calendar/Extras.db") << QList<int>{CDT_Calendar, CDT_Reminder} << false;
    QTest::newRow("voice memos") << QStringLiteral("MediaDomain") << QStringLiteral("Media/Recordings/a.m4a") << QList<int>{CDT_VoiceMemo} << true;
    QTest::newRow("voice memos home") << QStringLiteral("HomeDomain") << QStringLiteral("Media/Recordings/a.m4a") << QList<int>{CDT_VoiceMemo} << false;
    QTest::newRow("bookmarks any domain") << QStringLiteral("AppDomain-com.apple.mobilesafari") << QStringLiteral("Library/Safari/Bookmarks.db") << QList<int>{CDT_SafariBookmark} << true;
    QTest::newRow("history any domain") << QStringLiteral("HomeDomain") << QStringLiteral("Library/Safari/History.db") << QList<int>{CDT_SafariHistory} << true;
    QTest::newRow("history is no bookmark") << QStringLiteral("HomeDomain") << QStringLiteral("Library/Safari/History.db") << QList<int>{CDT_SafariBookmark} << false;
    // One matching kind is enough: contacts and messages do not match here, notes do.
    QTest::newRow("any kind of several") << QStringLiteral("HomeDomain") << QStringLiteral("Library/Notes/notes.sqlite")
                                         << QList<int>{CDT_Contact, CDT_Message, CDT_Note} << true;
    // An empty set selects nothing. It must not be read as "no filter", which would bring in the
    // whole backup.
    QTest::newRow("no kinds") << QStringLiteral("HomeDomain") << QStringLiteral("Library/Notes/notes.sqlite") << QList<int>{} << false;
    // Numbers that stand for no kind match nothing and do no harm, so a set with a stray value can
    // be passed in.
    QTest::newRow("unknown kind") << QStringLiteral("HomeDomain") << QStringLiteral("Library/Notes/notes.sqlite") << QList<int>{99, -1} << false;
}

void TstICloudWorker::matchers()
{
    QFETCH(QString, domain);
    QFETCH(QString, path);
    QFETCH(QList<int>, kinds);
    QFETCH(bool, belongs);

    iCloudDataTypeQuery query;
    // The query takes a set, while the rows use a list because it is easier to write and print.
    // Order and repeated kinds therefore have no influence.
    QSet<int> set;
    for (int k : kinds)
        set.insert(k);
    QCOMPARE(query.query(set, makeFile(domain, path)), belongs);
}

// Supplies main() with an application object, which the timers and queued signals of these tests
// depend on. The moc file is included below because the classes with Q_OBJECT are declared in this
// source file and not in a header.
QTEST_MAIN(TstICloudWorker)
#include "tst_icloudworker.moc"
