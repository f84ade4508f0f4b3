// Exit and go-home questions for each running job, and the hand-over of the
// working folders to the cache cleaner when the screen goes.

#include "BoxAnswers.h"
#include "TestClock.h"
#include "DeviceSourceFixture.h"
#include "../support/AnswerLater.h"

#include "FrmBackupRestore.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "../support/BackupPageUi.h"
#include "../support/StartScreenPages.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace {
// These texts are compared in full with what the box recorded, so a changed wording in the screen
// needs the same change here. Which text appears depends on both the work that runs and the way
// out: at repair step 10 a close asks kBrick, while Home asks kFixing.
const QString kGeneral = QStringLiteral("Are you sure to exit? This will terminate the current task.");
const QString kShort = QStringLiteral("Are you sure to exit?");
const QString kDownload = QStringLiteral("Are you sure you cancel the download process?");
const QString kBrick = QStringLiteral("Exit process will likely lead to brick your device, you confirm the exit?");
const QString kFixing =
    QStringLiteral("Would you like to go to the main interface? The process of fixing will be stopped.");
const QString kAnalyzing =
    QStringLiteral("Would you like to go to the main interface? The process of analyzing will be stopped.");
// Expected when the backup page itself runs the backup. A device backup that is only marked
// through setBusyWith leads to kGeneral on closing instead.
const QString kBackingUp = QStringLiteral("The device is backing up. Are you sure you want to cancel the process?");

// The backup page of the screen backs the current device up, as a user
// starts it: Backup, Start, Next with every kind checked. True once the
// device layer backs up.
bool startBackupOnBackupPage(frmRecoverStartup& screen, SimulatedDevices* sim, const QString& folder)
{
    QDir().mkpath(folder);
    PreferenceData::instance()->setBackupFolder(folder);
    JxSettings::instance()->setApplicationParam("BackupFolderChanged", "1");
    screen.showJob(2);
    // Looked up only after showJob(2): backupPageGoesWhileItBacksUp comes here without calling
    // makePagesMadeOnDemand, so the page has to exist by this point. A null page ends in false on
    // the next line before the lambda can use it.
    auto* page = screen.findChild<FrmBackupRestore*>();
    if (!page || !QTest::qWaitFor([page] { return page->listLoaded(); }, 30000))
        return false;
    const BackupPageUi ui(*page);
    ui.btnBackup->click();
    ui.rbNotEncrypted->setChecked(true);
    ui.btnStartBackup->click();
    ui.btnNext->click();
    // Returns while the backup is still under way, so the caller can close or delete the screen in
    // the middle of it.
    return QTest::qWaitFor([sim] { return sim->backupRunning(); }, 30000);
}

// Switches the outer stack directly instead of going through showJob. Both widgets are found by
// object name, so the page must already have been made.
void showTop(frmRecoverStartup& s, const char* page)
{
    auto* top = child<QStackedWidget>(s, "stackedWidget");
    top->setCurrentWidget(child<QWidget>(s, page));
}

// The screen at a row of the close table: the page shown, the repair's step,
// a device, and the work that runs.
void prepareClose(frmRecoverStartup& screen, SimulatedDevices* sim, const QString& page, int fixStep, bool device,
                  int flags)
{
    // Comes first because the lines below look pages up by name.
    makePagesMadeOnDemand(screen);
    if (device) {
        sim->addDevice(deviceInfo(QStringLiteral("K1"), 81));
        QTRY_VERIFY(CDevice::instance()->currentDevice() != nullptr);
    }
    // The close table writes "pageFromiTunes", but the widget is named "pageFromItunes". The bytes
    // behind qPrintable live until the end of this statement, which is long enough for the lookup.
    showTop(screen, page == QLatin1String("pageFromiTunes") ? "pageFromItunes" : qPrintable(page));
    if (page == QLatin1String("pageFromiCloud"))
        child<QStackedWidget>(screen, "stackedFromiCloud")->setCurrentWidget(child<QWidget>(screen, "pageFromiCloudBackupInfo"));
    // Set for every row, also those on other pages, where the table passes -1. The flags are then
    // split bit by bit: 4, for example, gives no device backup and setiCloudState(false, true,
    // false), a running iCloud download.
    screen.setRepairStep(fixStep);
    screen.setBusyWith(frmRecoverStartup::BusyStep::DeviceBackup, flags & 1);
    screen.setiCloudState(flags & 2, flags & 4, flags & 8);
}

// Reads the newest record, so at least one box must have been asked before the call; callers
// compare the history size first or know that the question was just raised. The escape button is
// Cancel, which is not among the shown Yes and No, so closing the box can be told apart from
// pressing No.
void checkQuestion(const QString& text)
{
    const JxMessageBox::Record r = BoxAnswers::history().last();
    QCOMPARE(r.text, text);
    QCOMPARE(r.title, JxProductInfo::instance()->productName());
    QCOMPARE(r.buttons, int(JxMessageBox::Yes | JxMessageBox::No));
    QCOMPARE(r.defaultButton, int(JxMessageBox::Yes));
    QCOMPARE(r.escapeButton, int(JxMessageBox::Cancel));
}
} // namespace

// Each "_data" slot fills the table for the test of the same name, and Qt Test runs that test once
// per row. The tests share process-wide objects: the device layer, the box history and the
// launcher history. That is why init clears the histories, the tests start from freshDevices, and
// a test that leaves a backup running stops it before it returns.
class TstExitChecks : public QObject {
    Q_OBJECT
private slots:
    void init();
    void canClose_data();
    void canClose();
    void canCloseAgreedAhead_data();
    void canCloseAgreedAhead();
    void closeWhileTheBackupPageBacksUp_data();
    void closeWhileTheBackupPageBacksUp();
    void backupPageGoesWhileItBacksUp();
    void goHomeDuringRepair_data();
    void goHomeDuringRepair();
    void goHomeDuringStandardScan_data();
    void goHomeDuringStandardScan();
    void goHomeOnOtherPagesAsksNothing();
    void oneLeaveQuestionAtATime();
    void cacheListHandOff_data();
    void cacheListHandOff();
    void cacheListRefusedInSharedFolder();
    void destructorHandsOverUnzipFolders();
};

// Qt Test calls this before every test function and again before every data row, so the exact
// history counts below start from zero.
void TstExitChecks::init()
{
    BoxAnswers::clearHistory();
    ProgramLauncher::clearHistory();
    // The hook answers true for each detached start, so a hand-over to the cache cleaner counts as
    // a successful launch.
    ProgramLauncher::setDetachedHook([](const QString&, const QStringList&) { return true; });
}

// Also the table of canCloseAgreedAhead, so a row added here has to close without a question there
// too. An empty question means that no box may appear; the answer column is then an unused 0.
void TstExitChecks::canClose_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("fixStep");
    QTest::addColumn<bool>("device");
    QTest::addColumn<int>("flags"); // 1 device backup, 2 iCloud list retrieval, 4 iCloud download, 8 list loaded
    QTest::addColumn<QString>("question"); // "" = none asked
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("result");

    // esc is what the box yields when it is closed without a choice. The "device backup, closed"
    // row shows that this counts as a no.
    const int yes = JxMessageBox::Yes, no = JxMessageBox::No, esc = JxMessageBox::Cancel;
    QTest::newRow("idle device page") << "pageFromiPhone" << -1 << true << 0 << "" << 0 << true;
    QTest::newRow("device backup, yes") << "pageFromiPhone" << -1 << true << 1 << kGeneral << yes << true;
    QTest::newRow("device backup, no") << "pageFromiPhone" << -1 << true << 1 << kGeneral << no << false;
    QTest::newRow("device backup, closed") << "pageFromiPhone" << -1 << true << 1 << kGeneral << esc << false;
    QTest::newRow("iCloud list retrieval") << "pageFromiTunes" << -1 << false << 2 << kGeneral << no << false;
    QTest::newRow("iCloud download") << "pageFromiCloud" << -1 << false << 4 << kGeneral << yes << true;
    QTest::newRow("iCloud list shown") << "pageFromiCloud" << -1 << false << 8 << kShort << no << false;
    QTest::newRow("repair step 1") << "pageFixiOStoNormal" << 1 << true << 0 << "" << 0 << true;
    // At step 0 the device decides: without one the close goes through unasked, with one the short
    // question appears. Step 1 asks nothing even though a device is present.
    QTest::newRow("repair step 0 without device") << "pageFixiOStoNormal" << 0 << false << 0 << "" << 0 << true;
    QTest::newRow("repair step 0 with device") << "pageFixiOStoNormal" << 0 << true << 0 << kShort << yes << true;
    QTest::newRow("repair step -1") << "pageFixiOStoNormal" << -1 << false << 0 << kShort << no << false;
    QTest::newRow("repair step 5") << "pageFixiOStoNormal" << 5 << false << 0 << kShort << yes << true;
    QTest::newRow("repair step 8") << "pageFixiOStoNormal" << 8 << false << 0 << kDownload << no << false;
    QTest::newRow("repair step 9") << "pageFixiOStoNormal" << 9 << false << 0 << kGeneral << yes << true;
    // Steps 10 and 11 warn about bricking the device, while step 9 just before them gets the
    // general question and step 14 the short one. A renumbering of the repair steps has to be
    // carried over to these rows.
    QTest::newRow("repair step 10") << "pageFixiOStoNormal" << 10 << false << 0 << kBrick << no << false;
    QTest::newRow("repair step 11") << "pageFixiOStoNormal" << 11 << false << 0 << kBrick << yes << true;
    QTest::newRow("repair step 14") << "pageFixiOStoNormal" << 14 << false << 0 << kShort << yes << true;
}

void TstExitChecks::canClose()
{
    QFETCH(QString, page);
    QFETCH(int, fixStep);
    QFETCH(bool, device);
    QFETCH(int, flags);
    QFETCH(QString, question);
    QFETCH(int, answer);
    QFETCH(bool, result);

    SimulatedDevices* sim = freshDevices();
    frmRecoverStartup screen;
    prepareClose(screen, sim, page, fixStep, device, flags);
    // An answer is queued only for rows that ask, since in the others no box would take it.
    if (!question.isEmpty())
        BoxAnswers::pushAnswer(answer);

    // canClose can return false at first and agree later through sgReadyToClose, so the helper
    // needs both the call and the signal to arrive at the final outcome.
    QCOMPARE(answerlater::leave([&] { return screen.canClose(); }, &screen, &frmRecoverStartup::sgReadyToClose),
             result);
    // Comes before checkQuestion: a missing question fails here, and last() is not called on an
    // empty history.
    QCOMPARE(BoxAnswers::history().size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty())
        checkQuestion(question);
}

void TstExitChecks::canCloseAgreedAhead_data()
{
    canClose_data();
}

// The program told to end: whatever runs, nothing is asked and the close
// goes through, as after a yes.
void TstExitChecks::canCloseAgreedAhead()
{
    // The question, answer and result columns are not fetched. Even a row such as "device backup,
    // no", which stays open in canClose, must close here.
    QFETCH(QString, page);
    QFETCH(int, fixStep);
    QFETCH(bool, device);
    QFETCH(int, flags);
    SimulatedDevices* sim = freshDevices();
    frmRecoverStartup screen;
    prepareClose(screen, sim, page, fixStep, device, flags);
    // Watches before the call, so a signal sent while canClose(true) still runs is counted as
    // well.
    QSignalSpy ready(&screen, &frmRecoverStartup::sgReadyToClose);
    // Two outcomes are fine: true at once, or false followed by exactly one sgReadyToClose, after
    // which the repeated call must return true.
    if (!screen.canClose(true)) {
        QTRY_COMPARE(ready.count(), 1);
        QVERIFY(screen.canClose(true));
    }
    QCOMPARE(BoxAnswers::history().size(), 0);
}

void TstExitChecks::closeWhileTheBackupPageBacksUp_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("result");
    QTest::newRow("backup page device backup, yes") << int(JxMessageBox::Yes) << true;
    QTest::newRow("backup page device backup, no") << int(JxMessageBox::No) << false;
}

// Unlike the rows of canClose, which only mark the screen as busy, this test has a real backup
// running in the simulated device, started through the backup page.
void TstExitChecks::closeWhileTheBackupPageBacksUp()
{
    QFETCH(int, answer);
    QFETCH(bool, result);
    QTemporaryDir tmp;
    SimulatedDevices* sim = freshDevices();
    sim->setTiming(50, 1);
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    sim->addDevice(deviceInfo(QStringLiteral("B1"), 71));
    QTRY_VERIFY(CDevice::instance()->currentDevice() != nullptr);
    QVERIFY(startBackupOnBackupPage(screen, sim, tmp.filePath("Backups")));
    CDevice* dev = CDevice::instance();
    // The spies are set up after the backup has started and before the close, so they count only
    // what the close brings about.
    QSignalSpy cancelled(dev, &CDevice::sgBackupUserCancel);
    QSignalSpy ok(dev, &CDevice::sgBackupOK);
    QSignalSpy ready(&screen, &frmRecoverStartup::sgReadyToClose);

    BoxAnswers::pushAnswer(answer);
    // False for both answers, because the answer arrives only after the call has returned.
    // drainQueued delivers it, and only then do the two cases part.
    QVERIFY(!screen.canClose());
    checkQuestion(kBackingUp);
    QVERIFY(drainQueued());
    if (result) {
        // The close waits until the device layer has stopped the backup:
        // the simulated device shows it stopped, not finished.
        QTRY_COMPARE(ready.count(), 1);
        QVERIFY(!dev->isBackuping());
        QVERIFY(!sim->backupRunning());
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(ok.count(), 0);
        // The close that follows is agreed without a second question.
        QVERIFY(screen.canClose());
        QCOMPARE(BoxAnswers::history().size(), 1);
    } else {
        QCOMPARE(ready.count(), 0);
        QVERIFY(sim->backupRunning());
        QVERIFY(!sim->backupPaused());
        // The refused close leaves the backup running. It is stopped and waited for here because
        // the device layer outlives this test, while the screen and the temporary folder do not.
        dev->backupStop();
        QTRY_VERIFY(!dev->isBackuping());
    }
}

void TstExitChecks::backupPageGoesWhileItBacksUp()
{
    // The screen goes while the backup page backs the device up (the
    // program is ended without the question): the device layer is told to
    // stop, and the simulated device ends the backup as stopped.
    QTemporaryDir tmp;
    SimulatedDevices* sim = freshDevices();
    sim->setTiming(50, 1);
    // On the heap, so the test picks the moment of destruction. The spies watch the device layer,
    // not the screen, and so keep counting after the delete.
    auto* screen = new frmRecoverStartup;
    sim->addDevice(deviceInfo(QStringLiteral("B2"), 72));
    QTRY_VERIFY(CDevice::instance()->currentDevice() != nullptr);
    QVERIFY(startBackupOnBackupPage(*screen, sim, tmp.filePath("Backups")));
    CDevice* dev = CDevice::instance();
    QSignalSpy cancelled(dev, &CDevice::sgBackupUserCancel);
    QSignalSpy ok(dev, &CDevice::sgBackupOK);
    delete screen;
    // Deleting the screen only asks for the stop; the backup ends later, so both sides are waited
    // for before the signals are counted.
    QTRY_VERIFY(!sim->backupRunning());
    QTRY_VERIFY(!dev->isBackuping());
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(ok.count(), 0);
    // Looks for files directly in the backup folder, hidden ones included; subfolders are neither
    // counted nor searched.
    QCOMPARE(QDir(tmp.filePath("Backups")).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

// Home has its own rules, different from those for closing: step 9 asks nothing here but kGeneral
// on a close, and the brick warning starts at step 11 instead of 10.
void TstExitChecks::goHomeDuringRepair_data()
{
    QTest::addColumn<int>("fixStep");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("result");
    QTest::newRow("downloading, yes") << 8 << kFixing << int(JxMessageBox::Yes) << true;
    QTest::newRow("restoring, no") << 10 << kFixing << int(JxMessageBox::No) << false;
    QTest::newRow("restoring late, yes") << 11 << kBrick << int(JxMessageBox::Yes) << true;
    QTest::newRow("restoring late, closed") << 11 << kBrick << int(JxMessageBox::Cancel) << false;
    QTest::newRow("checking") << 9 << "" << 0 << true;
    QTest::newRow("done") << 12 << "" << 0 << true;
}

void TstExitChecks::goHomeDuringRepair()
{
    QFETCH(int, fixStep);
    QFETCH(QString, question);
    QFETCH(int, answer);
    QFETCH(bool, result);
    freshDevices();
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.showJob(1);
    child<QStackedWidget>(screen, "stackedWidget_2")->setCurrentWidget(child<QWidget>(screen, "pageFixing"));
    screen.setRepairStep(fixStep);
    if (!question.isEmpty())
        BoxAnswers::pushAnswer(answer);
    QCOMPARE(answerlater::leave([&] { return screen.confirmGoHome(); }, &screen, &frmRecoverStartup::sgReadyToGoHome),
             result);
    QCOMPARE(BoxAnswers::history().size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty())
        checkQuestion(question);
    // The user counts as having stopped the repair only after a question answered with yes. Step 8
    // with yes gives true; step 9 also goes home, but unasked, and gives false.
    QCOMPARE(screen.userStopped(), !question.isEmpty() && result);
}

void TstExitChecks::goHomeDuringStandardScan_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("result");
    QTest::newRow("yes stops the backup") << int(JxMessageBox::Yes) << true;
    QTest::newRow("no keeps it running") << int(JxMessageBox::No) << false;
}

void TstExitChecks::goHomeDuringStandardScan()
{
    QFETCH(int, answer);
    QFETCH(bool, result);
    SimulatedDevices* sim = freshDevices();
    sim->setTiming(50, 1);
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.showJob(0);
    sim->addDevice(deviceInfo(QStringLiteral("L1"), 91));
    QTRY_COMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
    child<QStackedWidget>(screen, "stackedScaniPhoneUseBackup")
        ->setCurrentWidget(child<QWidget>(screen, "pageScaniPhoneUseBackupProgress"));

    CDevice* dev = CDevice::instance();
    QSignalSpy cancelled(dev, &CDevice::sgBackupUserCancel);
    QSignalSpy ok(dev, &CDevice::sgBackupOK);
    // The backup is started on the device layer directly, past the screen, so the screen has to be
    // told on the next line that it is busy with one.
    dev->backupStart(false);
    screen.setBusyWith(frmRecoverStartup::BusyStep::DeviceBackup, true);
    QTRY_VERIFY(sim->backupRunning());
    BoxAnswers::pushAnswer(answer);

    QSignalSpy home(&screen, &frmRecoverStartup::sgReadyToGoHome);
    // Home comes only once the library no longer backs up; the answer
    // waits for that without holding up the caller.
    QVERIFY(!screen.confirmGoHome());
    checkQuestion(kAnalyzing);
    QVERIFY(drainQueued());
    QCOMPARE(screen.userStopped(), result);
    if (result) {
        // The yes has been taken in, yet the backup still runs: userStopped is set first, the
        // backup ends next, and sgReadyToGoHome comes last.
        QVERIFY(dev->isBackuping());
        QTRY_COMPARE(home.count(), 1);
        QVERIFY(!dev->isBackuping());
        // The backup may end as cancelled or may finish just before the stop reaches it. Either is
        // accepted, but there must be exactly one end.
        QCOMPARE(cancelled.count() + ok.count(), 1);
    } else {
        // Nothing is left waiting to send the screen home, however long.
        {
            TestClock clock;
            clock.advance(60000);
        }
        QCoreApplication::processEvents();
        QCOMPARE(home.count(), 0);
        QVERIFY(dev->isBackuping());
        QVERIFY(!sim->backupPaused());
        dev->backupStop();
        QTRY_VERIFY(!dev->isBackuping());
    }
}

// None of these pages has work running, so each call returns true at once; no answer is queued,
// and the history has to stay empty.
void TstExitChecks::goHomeOnOtherPagesAsksNothing()
{
    freshDevices();
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    showTop(screen, "pageFromiCloud");
    child<QStackedWidget>(screen, "stackedFromiCloud")->setCurrentWidget(child<QWidget>(screen, "pageFromiCloudDownload"));
    QVERIFY(screen.confirmGoHome()); // no worker runs
    showTop(screen, "pageFromItunes");
    QVERIFY(screen.confirmGoHome());
    showTop(screen, "pageFromiPhone");
    QVERIFY(screen.confirmGoHome());
    QCOMPARE(BoxAnswers::history().size(), 0);
}

void TstExitChecks::oneLeaveQuestionAtATime()
{
    // The question is open (its answer has not come yet): neither another
    // Home nor a close asks again or leaves.
    freshDevices();
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.showJob(1);
    child<QStackedWidget>(screen, "stackedWidget_2")->setCurrentWidget(child<QWidget>(screen, "pageFixing"));
    screen.setRepairStep(8);
    QSignalSpy home(&screen, &frmRecoverStartup::sgReadyToGoHome);
    QSignalSpy close(&screen, &frmRecoverStartup::sgReadyToClose);
    // One answer serves all three calls below, since only the first may open a box. A second
    // question would raise the history size to 2.
    BoxAnswers::pushAnswer(JxMessageBox::No);
    QVERIFY(!screen.confirmGoHome());
    QVERIFY(!screen.confirmGoHome());
    QVERIFY(!screen.canClose());
    QCOMPARE(BoxAnswers::history().size(), 1);
    QVERIFY(drainQueued());
    QCOMPARE(home.count() + close.count(), 0);
    QVERIFY(!screen.userStopped());

    // Answered: the next Home asks again, and a yes goes home once.
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QVERIFY(!screen.confirmGoHome());
    QCOMPARE(BoxAnswers::history().size(), 2);
    QTRY_COMPARE(home.count(), 1);
    // Another round of events after the first signal, so that a repeated sgReadyToGoHome would
    // show in the count below.
    QVERIFY(drainQueued());
    QCOMPARE(home.count(), 1);
    QCOMPARE(close.count(), 0);
}

// The list holds one path per line in UTF-8, with no newline after the last: "a" and "b" become
// the three bytes a, newline, b. No folders give an empty file, not a missing one.
void TstExitChecks::cacheListHandOff_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("two") << QStringList{"a", "b"} << QByteArray("a\nb");
    QTest::newRow("none") << QStringList{} << QByteArray();
    QTest::newRow("utf-8") << QStringList{QString::fromUtf8("/tmp/ü x")} << QByteArray("/tmp/\xc3\xbc x");
}

void TstExitChecks::cacheListHandOff()
{
    QFETCH(QStringList, folders);
    QFETCH(QByteArray, bytes);
    QTemporaryDir tmp;
    // Rights for the owner alone, because a folder open to others is refused, as
    // cacheListRefusedInSharedFolder checks.
    QVERIFY(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // An older list is overwritten.
    QFile old(tmp.filePath("cmd2.cfg"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // These 28 bytes are longer than any list in the table, so a write that did not cut the old
    // file short would leave a tail and fail the comparison.
    old.write("old contents that are longer");
    old.close();

    freshDevices();
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.addUnpackFolders(folders);
    // From here on only the explicit hand-over is counted. The one made by the screen's destructor
    // comes at the end of the test, after the checks.
    ProgramLauncher::clearHistory();
    QVERIFY(screen.handOverToCacheCleaner(tmp.path()));

    QFile list(tmp.filePath("cmd2.cfg"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(list.readAll(), bytes);
    QCOMPARE(ProgramLauncher::history().size(), 1);
    const ProgramLauncher::Started started = ProgramLauncher::history().first();
    QVERIFY(started.detached);
    QCOMPARE(started.program, QCoreApplication::applicationDirPath() + "/kalderon-cachecleaner");
    QCOMPARE(started.args, QStringList{tmp.filePath("cmd2.cfg")});
}

void TstExitChecks::cacheListRefusedInSharedFolder()
{
    QTemporaryDir tmp;
    freshDevices();
    frmRecoverStartup screen;
    makePagesMadeOnDemand(screen);
    screen.addUnpackFolders({"/home"});
    ProgramLauncher::clearHistory();
    // A folder others may write to could be used to slip folders into the list.
    QVERIFY(QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7777)));
    QVERIFY(!screen.handOverToCacheCleaner(tmp.path()));
    // A refusal has to come before the list is created, not after: no file may be left behind.
    QVERIFY(!QFile::exists(tmp.filePath("cmd2.cfg")));
    // A missing folder: nothing written, nothing started.
    QVERIFY(!screen.handOverToCacheCleaner(tmp.filePath("missing")));
    QCOMPARE(ProgramLauncher::history().size(), 0);
}

void TstExitChecks::destructorHandsOverUnzipFolders()
{
    const QString tmpFolder = PreferenceData::instance()->tmpFolder();
    // The test's own home folder holds the working folder: private to it.
    const QFileInfo info(tmpFolder);
    // These two checks confirm the precondition for the hand-over. If the folder were open to
    // others, the list would be refused and the failure further down would seem to come from the
    // destructor.
    QVERIFY(info.isDir());
    QVERIFY(!(info.permissions() & (QFile::WriteGroup | QFile::WriteOther)));
    freshDevices();
    auto* screen = new frmRecoverStartup;
    screen->addUnpackFolders({tmpFolder + "/unzip1", tmpFolder + "/unzip2"});
    ProgramLauncher::clearHistory();
    // The destructor does the hand-over by itself, with no call from the test; the list must be
    // complete once delete returns.
    delete screen;
    const QString listPath = QDir(tmpFolder).filePath("cmd2.cfg");
    QFile list(listPath);
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(list.readAll()), tmpFolder + "/unzip1\n" + tmpFolder + "/unzip2");
    QCOMPARE(ProgramLauncher::history().size(), 1);
    QCOMPARE(ProgramLauncher::history().first().args, QStringList{QDir::toNativeSeparators(listPath)});
    // This working folder is not a temporary one that cleans itself up, so the list is removed by
    // hand to keep it out of later runs.
    list.remove();
}

QTEST_MAIN(TstExitChecks)
#include "tst_exitchecks.moc"
