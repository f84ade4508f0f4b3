// The iCloud session without any form: one worker at a time, the end of a
// worker heard once, a download the service's end of session interrupted
// going on after the next sign-in and listing (only for a backup of that
// account whose download is unfinished), signing out forgetting it, and the
// release stopping a hanging worker without waiting for it to be told.

#include "DeviceBackup.h"
#include "ICloudBackupRegistry.h"
#include "ICloudSession.h"
#include "ScriptedWorkerCloud.h"
#include "ThreadLoadiCloud.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace scripted;

namespace {
constexpr int kLong = 60000; // generous: the suite may run on a busy machine
}

Q_DECLARE_METATYPE(DeviceBackup*)
Q_DECLARE_METATYPE(ICloudSession::LeaveQuestion)

class TstICloudSession : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void oneWorkerAtATime();
    void resumeAfterSignIn_data();
    void resumeAfterSignIn();
    void signOutForgetsTheWaitingDownload();
    void releaseStopsAHangingWorker();
    void leaveQuestions_data();
    void leaveQuestions();

private:
    ScriptedCloud* open(ICloudSession& session, const Script& script);

    QTemporaryDir* m_dir = nullptr;
    DeviceBackup* m_backup = nullptr;
};

void TstICloudSession::init()
{
    qRegisterMetaType<DeviceBackup*>();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_backup = new DeviceBackup;
    m_backup->setBackupPath(m_dir->path() + QStringLiteral("/Backup"));
}

void TstICloudSession::cleanup()
{
    ICloudBackupRegistry::instance()->clear();
    ICloudBackupRegistry::instance()->setCloudAccess(nullptr);
    delete m_backup;
    m_backup = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

ScriptedCloud* TstICloudSession::open(ICloudSession& session, const Script& script)
{
    auto* cloud = new ScriptedCloud(m_dir->path(), script);
    session.setAccess(cloud);
    ICloudBackupRegistry::instance()->clear();
    ICloudBackupRegistry::instance()->add(m_backup);
    ICloudBackupRegistry::instance()->setTypeSets(m_backup, {CDT_Contact}, {});
    return cloud;
}

void TstICloudSession::oneWorkerAtATime()
{
    ICloudSession session;
    Script s;
    s.holdAt = 1;
    ScriptedCloud* cloud = open(session, s);
    QSignalSpy ended(&session, &ICloudSession::workerEnded);

    ThreadLoadiCloud* worker = session.startDownload(m_backup);
    QVERIFY(worker);
    QCOMPARE(session.worker(), worker);
    QVERIFY(session.isDownloading());
    QVERIFY(!session.isUnpackOnly());
    QTRY_VERIFY_WITH_TIMEOUT(cloud->holding(), kLong);
    // While one runs, nothing else starts.
    QVERIFY(!session.startDownload(m_backup));
    QVERIFY(!session.startSignIn(QStringLiteral("a@example.com"), QStringLiteral("pw")));
    QVERIFY(!session.startUnpack(m_backup));
    QCOMPARE(session.worker(), worker);

    QSignalSpy result(worker, &ThreadLoadiCloud::sgDownloadResult);
    cloud->release();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kLong);
    // Its result came before its end.
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.at(0).at(0).toInt(), int(ICloudDone));
    QVERIFY(!session.worker());

    // The next one starts, of the kind asked for.
    ThreadLoadiCloud* unpack = session.startUnpack(m_backup);
    QVERIFY(unpack);
    QVERIFY(session.isUnpackOnly());
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, kLong);
    QVERIFY(!session.worker());
}

void TstICloudSession::resumeAfterSignIn_data()
{
    QTest::addColumn<bool>("listOk");
    QTest::addColumn<bool>("inAccount");
    QTest::addColumn<bool>("recorded");    // the download was written down as unfinished when the session ended
    QTest::addColumn<bool>("unfinished");  // and is so at the new sign-in
    QTest::addColumn<bool>("resumed");
    QTest::addColumn<bool>("stillWaiting");

    QTest::newRow("listed again: goes on") << true << true << true << true << true << false;
    QTest::newRow("listing failed: waits on") << false << true << true << true << false << true;
    QTest::newRow("another account's backup") << true << false << true << true << false << false;
    QTest::newRow("nothing unfinished any more") << true << true << true << false << false << false;
    // Ended while the file list was made: nothing was written down, the
    // kinds chosen then go on.
    QTest::newRow("list not made yet: goes on") << true << true << false << false << true << false;
    QTest::newRow("list not made yet, listing failed: waits on") << false << true << false << false << false << true;
    QTest::newRow("list not made yet, another account's") << true << false << false << false << false << false;
}

void TstICloudSession::resumeAfterSignIn()
{
    QFETCH(bool, listOk);
    QFETCH(bool, inAccount);
    QFETCH(bool, recorded);
    QFETCH(bool, unfinished);
    QFETCH(bool, resumed);
    QFETCH(bool, stillWaiting);

    ICloudSession session;
    Script s;
    s.listOk = listOk;
    s.inAccount = inAccount;
    s.lastDownload = recorded;
    s.signedIn = false; // the service forgets the session during the download
    if (recorded)
        s.failAfter = 1;
    else
        s.initOk = false; // ... or while the file list is asked for
    ScriptedCloud* cloud = open(session, s);
    ICloudBackupRegistry::instance()->setTypeSets(m_backup, {CDT_Contact, CDT_Note}, {CDT_Message});
    QSignalSpy ended(&session, &ICloudSession::workerEnded);
    QSignalSpy resume(&session, &ICloudSession::resumeWanted);

    ThreadLoadiCloud* download = session.startDownload(m_backup);
    QVERIFY(download);
    QSignalSpy result(download, &ThreadLoadiCloud::sgDownloadResult);
    // What the tab does with the download's end.
    connect(download, &ThreadLoadiCloud::sgDownloadResult, &session, [&session, this](int result, int) {
        session.setDownloading(false);
        if (result == ICloudSessionEnded) {
            session.sessionEnded(m_backup);
            // The tab empties the list when it signs out.
            ICloudBackupRegistry::instance()->setTypeSets(m_backup, {}, {});
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kLong);
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.at(0).at(0).toInt(), int(ICloudSessionEnded));
    QCOMPARE(session.pendingResume(), m_backup);
    QVERIFY(!session.isListLoaded());
    QCOMPARE(resume.count(), 0);

    cloud->setLastDownload(unfinished);
    ICloudBackupRegistry::instance()->refreshState(m_backup);
    ThreadLoadiCloud* signIn = session.startSignIn(QStringLiteral("a@example.com"), QStringLiteral("pw"));
    QVERIFY(signIn);
    connect(signIn, &ThreadLoadiCloud::loadiCloudFinished, &session, [&session](int result) {
        if (result == 0)
            session.setListLoaded(true);
    });
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, kLong);
    QCOMPARE(resume.count(), resumed ? 1 : 0);
    if (resumed)
        QCOMPARE(resume.at(0).at(0).value<DeviceBackup*>(), m_backup);
    QCOMPARE(session.pendingResume(), stillWaiting ? m_backup : nullptr);
    // A download that was not written down goes on with the kinds chosen
    // for it; a written-down one names its own.
    if (resumed && !recorded) {
        QSet<int> toDownload, downloaded;
        ICloudBackupRegistry::instance()->typeSets(m_backup, toDownload, downloaded);
        QCOMPARE(toDownload, QSet<int>({CDT_Contact, CDT_Note}));
        QCOMPARE(downloaded, QSet<int>({CDT_Message}));
    }
}

void TstICloudSession::signOutForgetsTheWaitingDownload()
{
    ICloudSession session;
    open(session, Script());
    session.sessionEnded(m_backup);
    QCOMPARE(session.pendingResume(), m_backup);
    session.signOut();
    QVERIFY(!session.pendingResume());
}

void TstICloudSession::releaseStopsAHangingWorker()
{
    ICloudSession session;
    Script s;
    s.holdAt = 0; // the first file never comes
    ScriptedCloud* cloud = open(session, s);
    QPointer<ThreadLoadiCloud> worker = session.startDownload(m_backup);
    QVERIFY(worker);
    QTRY_VERIFY_WITH_TIMEOUT(cloud->holding(), kLong);
    session.release();
    // The worker is gone, the access with it (nothing uses it any more).
    QVERIFY(!worker);
    QVERIFY(!session.worker());
    QVERIFY(!session.access());
    QVERIFY(!ICloudBackupRegistry::instance()->contains(m_backup));
}

void TstICloudSession::leaveQuestions_data()
{
    QTest::addColumn<bool>("download");      // a real download runs (held by the service)
    QTest::addColumn<bool>("retrieving");
    QTest::addColumn<bool>("listLoaded");
    QTest::addColumn<bool>("shown");         // the list (close) or the download page (home) is on screen
    QTest::addColumn<ICloudSession::LeaveQuestion>("close");
    QTest::addColumn<ICloudSession::LeaveQuestion>("home");
    using Q = ICloudSession::LeaveQuestion;
    QTest::newRow("idle") << false << false << false << true << Q::None << Q::None;
    QTest::newRow("listing") << false << true << false << false << Q::StopsWork << Q::None;
    QTest::newRow("list loaded, shown") << false << false << true << true << Q::LeavesList << Q::None;
    QTest::newRow("list loaded, elsewhere") << false << false << true << false << Q::None << Q::None;
    QTest::newRow("downloading, page shown") << true << false << false << true << Q::StopsWork << Q::StopsDownload;
    QTest::newRow("downloading, elsewhere") << true << false << false << false << Q::StopsWork << Q::None;
    // With its list on screen the close only leaves the list; the download
    // goes on elsewhere.
    QTest::newRow("downloading, list shown") << true << false << true << true << Q::LeavesList << Q::StopsDownload;
}

void TstICloudSession::leaveQuestions()
{
    QFETCH(bool, download);
    QFETCH(bool, retrieving);
    QFETCH(bool, listLoaded);
    QFETCH(bool, shown);
    QFETCH(ICloudSession::LeaveQuestion, close);
    QFETCH(ICloudSession::LeaveQuestion, home);

    ICloudSession session;
    Script s;
    s.holdAt = 1;
    ScriptedCloud* cloud = open(session, s);
    QSignalSpy ended(&session, &ICloudSession::workerEnded);
    if (download) {
        QVERIFY(session.startDownload(m_backup));
        QTRY_VERIFY_WITH_TIMEOUT(cloud->holding(), kLong);
    }
    session.setRetrievingList(retrieving);
    session.setListLoaded(listLoaded);
    QCOMPARE(session.closeQuestion(shown), close);
    QCOMPARE(session.homeQuestion(shown), home);
    if (!download)
        return;
    // Once the download has ended nothing is left to stop.
    cloud->release();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kLong);
    session.setDownloading(false);
    QCOMPARE(session.homeQuestion(true), ICloudSession::LeaveQuestion::None);
    QVERIFY(session.closeQuestion(shown) != ICloudSession::LeaveQuestion::StopsWork);
}

QTEST_MAIN(TstICloudSession)
#include "tst_icloudsession.moc"
