#include "BoxAnswers.h"
#include "CacheCleaner.h"
#include "PreferenceData.h"
#include "BackupFixture.h"
#include "CDevice.h"
#include "TestClock.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "JxMessageBox.h"
#include "JxSettings.h"
#include "Log.h"
#include "MainWindow.h"
#include "PasswordTestEnv.h"
#include "ProgramLauncher.h"
#include "NotePasswordCache.h"
#include "RecordFixture.h"
#include "SimulatedDevices.h"
#include "ThreadLoadData.h"
#include "frmRecoverReview.h"
#include "../support/LeaveAnswer.h"

#include <functional>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <atomic>
#include <memory>

// The device being reviewed leaves and comes back while its backup is read:
// the loading stops, what was read stays, and the user decides whether to
// go back and scan again.
class TstReviewDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void unplugMidScanAsksToRescan_data();
    void unplugMidScanAsksToRescan();
    void unplugDuringRebootShowsNothing();
    void backupReviewIgnoresUnplugging();
    void deviceLeavesWhileGoHomeIsAsked();
    void screensEndShutsTheDeviceLayerDown();
    void deviceBackupGoesAtTheEnd_data();
    void deviceBackupGoesAtTheEnd();

private:
    // A fresh backup of the phone under the searched folder.
    QString writeBackup();
    void plugIn();
    void unplug();
    // True once the device layer's leaving signal, caused by `cause`, has
    // reached a receiver connected last: every receiver of the review had
    // it before.
    bool deviceOffPasses(const std::function<void()>& cause);
    // The review's thread holds at its first step once the collection began.
    static bool holdAtFirstStep(frmRecoverReview* screen);

    QTemporaryDir m_home;
    QString m_root;
    SimulatedDevices* m_sim = nullptr;
    _device_st* m_phone = nullptr;
    int m_made = 0;
};

namespace {
const QString kOffText =
    QStringLiteral("Your device is disconnected. Please reconnect your device and scan again. Would you like to re-scan?");
const QString kOnText = QStringLiteral("Device connected. Would you please go back and re-scan your device?");

QString boxText(JxMessageBox* box)
{
    return box->findChild<QLabel*>(QStringLiteral("labelinfo"))->text();
}

void press(JxMessageBox* box, int button)
{
    box->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
        ->button(QDialogButtonBox::StandardButton(button))
        ->click();
}

bool onRecoverPage(frmRecoverReview* screen)
{
    return screen->findChild<QStackedWidget*>(QStringLiteral("stackedTop"))->currentWidget()->objectName()
        == QStringLiteral("pageTopRecover");
}
} // namespace

void TstReviewDevice::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    CDevice::setRealDevicesAllowed(false);
    SetLogfile2(m_home.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    JxSettings::instance()->setFileName(m_home.filePath(QStringLiteral("settings.ini")));
    JxSettings::instance()->setApplicationParam(QStringLiteral("Recover/Goback"), false);
    BoxAnswers::setTestMode(true);
    ProgramLauncher::setTestMode(true);
    m_root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/MobileSync/Backup");
    QVERIFY(QDir().mkpath(m_root));
}

void TstReviewDevice::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    CDevice::releaseInstance();
    kal_log::closeLog();
}

void TstReviewDevice::init()
{
    BoxAnswers::clearHistory();
    m_sim = SimulatedDevices::install();
    QCOMPARE(CDevice::instance()->startMonitor(QString()), 0);
    plugIn();
}

void TstReviewDevice::cleanup()
{
    m_phone = nullptr;
    m_sim = nullptr;
}

void TstReviewDevice::plugIn()
{
    DeviceInfo info;
    info.udid = QStringLiteral("review-device");
    info.name = QStringLiteral("Test iPhone");
    info.productType = QStringLiteral("iPhone9,1");
    info.version = QStringLiteral("15.1");
    m_phone = m_sim->addDevice(info);
    QTRY_COMPARE(CDevice::instance()->deviceList().size(), 1);
}

void TstReviewDevice::unplug()
{
    m_sim->removeDevice(m_phone);
    QTRY_VERIFY(CDevice::instance()->deviceList().isEmpty());
}

bool TstReviewDevice::deviceOffPasses(const std::function<void()>& cause)
{
    QObject listener;
    bool seen = false;
    connect(CDevice::instance(), &CDevice::sgDeviceOff, &listener, [&seen] { seen = true; });
    cause();
    return QTest::qWaitFor([&seen] { return seen; }, 30000);
}

QString TstReviewDevice::writeBackup()
{
    BackupFixture::Options o;
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    o.udid = QStringLiteral("review-device-%1").arg(++m_made);
    // The fixture's locked note opens with a remembered password: no notes
    // password dialog waits for an answer.
    NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
    const BackupFixture::Result r = BackupFixture::write(m_root, o);
    return r.ok ? r.path : QString();
}

bool TstReviewDevice::holdAtFirstStep(frmRecoverReview* screen)
{
    ThreadLoadData* thread = screen->loadingThread();
    if (!thread)
        return false;
    // Once only: the scan can run on when resumed.
    auto held = std::make_shared<std::atomic<bool>>(false);
    connect(thread, &ThreadLoadData::signalRangeChanged, thread, [thread, held] {
        if (!held->exchange(true))
            thread->pause();
    }, Qt::DirectConnection);
    return QTest::qWaitFor([thread] { return thread->isPaused() && thread->progress() > 0; }, 30000);
}

void TstReviewDevice::unplugMidScanAsksToRescan_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<int>("answer");
    QTest::newRow("unplugged, Ok") << false << int(JxMessageBox::Ok);
    QTest::newRow("unplugged, Cancel") << false << int(JxMessageBox::Cancel);
    QTest::newRow("back again, Ok") << true << int(JxMessageBox::Ok);
    QTest::newRow("back again, Cancel") << true << int(JxMessageBox::Cancel);
}

void TstReviewDevice::unplugMidScanAsksToRescan()
{
    QFETCH(bool, reconnect);
    QFETCH(int, answer);
    const QString path = writeBackup();
    QVERIFY(!path.isEmpty());

    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    // The start screen announces the attached phone once, queued; a review
    // starts long after that.
    QCoreApplication::processEvents();
    w.slStartiPhone(path);
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(holdAtFirstStep(screen));
    ThreadLoadData* thread = screen->loadingThread();

    unplug();
    QTRY_VERIFY(screen->disconnectBox() && screen->disconnectBox()->isVisible());
    JxMessageBox* box = screen->disconnectBox();
    QCOMPARE(boxText(box), kOffText);
    QVERIFY(box->isModal());
    // The scanning-mode dialog is for direct scans only.
    QVERIFY(screen->disconnectDialog());
    QVERIFY(!screen->disconnectDialog()->isVisible());
    // The message came after the loading ended; what was read stays shown.
    QVERIFY(thread->isFinished());
    QVERIFY(thread->isStopped());
    QTRY_VERIFY(onRecoverPage(screen));
    QVERIFY(screen->isReviewActive());
    QVERIFY(screen->resultStore());

    if (reconnect) {
        plugIn();
        QTRY_COMPARE(boxText(box), kOnText);
        QCOMPARE(screen->disconnectBox(), box);
        QVERIFY(box->isVisible());
        QVERIFY(!screen->disconnectDialog()->isVisible());
    }
    // Only boxes of this review: none was asked for through exec.
    QVERIFY(BoxAnswers::history().isEmpty());

    {
        // The review is left a moment after the box closed, not at once: on
        // the clock, moved on here well past that moment.
        TestClock clock;
        press(box, answer);
        QVERIFY(!box->isVisible());
        QVERIFY(w.isReviewPageCurrent());
        QVERIFY(screen->isReviewActive());
        clock.advance(5000);
    }
    if (answer == JxMessageBox::Ok) {
        QVERIFY(!screen->isReviewActive());
        QTRY_VERIFY(!w.isReviewPageCurrent());
        QVERIFY(!screen->resultStore());
        // A review left no longer listens to the device.
        if (!reconnect)
            plugIn();
        QVERIFY(deviceOffPasses([this] { unplug(); }));
        QVERIFY(!box->isVisible());
    } else {
        // Nothing was due on the clock: the review stays.
        QCoreApplication::sendPostedEvents();
        QVERIFY(w.isReviewPageCurrent());
        QVERIFY(screen->isReviewActive());
        QVERIFY(screen->resultStore());
        QVERIFY(!box->isVisible());
    }
}

void TstReviewDevice::unplugDuringRebootShowsNothing()
{
    const QString path = writeBackup();
    QVERIFY(!path.isEmpty());
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    QCoreApplication::processEvents();
    w.slStartiPhone(path);
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QVERIFY(holdAtFirstStep(screen));
    ThreadLoadData* thread = screen->loadingThread();

    // A reboot takes the device away for a while: the loading still stops.
    screen->slHowtoRebooting(true);
    unplug();
    QTRY_VERIFY(thread->isFinished());
    QVERIFY(thread->isStopped());
    QTRY_VERIFY(onRecoverPage(screen));
    // The box is made where the device's leaving is answered, just before
    // a reboot is found to be the reason.
    QTRY_VERIFY(screen->disconnectBox());
    QVERIFY(!screen->disconnectBox()->isVisible());
    QVERIFY(!screen->disconnectDialog()->isVisible());
    QVERIFY(screen->isReviewActive());
}

void TstReviewDevice::backupReviewIgnoresUnplugging()
{
    const QString path = writeBackup();
    QVERIFY(!path.isEmpty());
    CiTunesBackupManager::releaseInstance();
    CiTunesBackupManager* manager = CiTunesBackupManager::getInstance();
    manager->searchBackups();
    int index = -1;
    for (int i = 0; i < manager->numberOfBackups(); ++i)
        if (manager->backupByIndex(uint(i))->backupPath() == path)
            index = i;
    QVERIFY(index >= 0);

    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    // The start screen announces the attached phone once, queued; a review
    // starts long after that.
    QCoreApplication::processEvents();
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(holdAtFirstStep(screen));
    ThreadLoadData* thread = screen->loadingThread();

    QVERIFY(deviceOffPasses([this] { unplug(); }));
    QVERIFY(!screen->disconnectBox());
    QVERIFY(!thread->isStopped());
    QVERIFY(screen->isLoading());
    // The scan goes on to its end.
    thread->resume();
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QVERIFY(!thread->isStopped());
    QVERIFY(!screen->disconnectBox());
}

// The go-home question is open (shown for real) when the reviewed device
// leaves and the user ends the review from the disconnect box: the Yes given
// afterwards goes home no second time.
void TstReviewDevice::deviceLeavesWhileGoHomeIsAsked()
{
    const QString path = writeBackup();
    QVERIFY(!path.isEmpty());
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    QCoreApplication::processEvents();
    w.slStartiPhone(path);
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QVERIFY(holdAtFirstStep(screen));
    QSignalSpy readyHome(screen, &frmRecoverReview::sgReadyToGoHome);
    QSignalSpy backHome(screen, &frmRecoverReview::sgBackHome);

    BoxAnswers::setTestMode(false);
    struct TestModeAgain {
        ~TestModeAgain() { BoxAnswers::setTestMode(true); }
    } testModeAgain;
    w.onTitleButtonClicked();
    // A second click while it is open asks nothing more.
    w.onTitleButtonClicked();
    QList<JxMessageBox*> open;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<JxMessageBox*>(top))
            if (box->isVisible())
                open << box;
    QCOMPARE(open.size(), 1);
    QPointer<JxMessageBox> question = open.first();
    QVERIFY(screen->isAskingToLeave());
    QVERIFY(screen->isReviewActive());

    unplug();
    QTRY_VERIFY(screen->disconnectBox() && screen->disconnectBox()->isVisible());
    {
        TestClock clock;
        press(screen->disconnectBox(), JxMessageBox::Ok);
        clock.advance(5000);
    }
    QVERIFY(!screen->isReviewActive());
    QTRY_VERIFY(!w.isReviewPageCurrent());
    QCOMPARE(backHome.size(), 1);
    QVERIFY(question && question->isVisible());

    press(question, JxMessageBox::Yes);
    QVERIFY(!screen->isAskingToLeave());
    QCOMPARE(readyHome.size(), 0);
    QTRY_VERIFY(!screen->isLeaving());
    QCOMPARE(backHome.size(), 1);
    QVERIFY(!w.isReviewPageCurrent());
    QVERIFY(!screen->resultStore());
    // With no review left, going home asks nothing.
    QVERIFY(screen->confirmGoHome());
}

// The main window goes (the program ends) while a device backup runs: the
// review, the last of its screens to go, shuts the device layer down, which
// ends the running backup; nothing of it reports any more, and a later user
// of the device layer gets a fresh one.
void TstReviewDevice::screensEndShutsTheDeviceLayerDown()
{
    m_sim->setTiming(50, 1);
    QPointer<CDevice> device(CDevice::instance());
    QPointer<SimulatedDevices> sim(m_sim);
    QTRY_VERIFY(device->currentDevice() == m_phone);
    auto w = std::make_unique<MainWindow>();
    QSignalSpy progress(device.data(), &CDevice::sgBackupProgress);
    device->backupStart(false);
    QVERIFY(device->isBackuping());
    QVERIFY(progress.wait(30000));

    w.reset();
    QVERIFY(device.isNull());
    QVERIFY(sim.isNull());
    m_sim = nullptr;
    m_phone = nullptr;
    CDevice* fresh = CDevice::instance();
    QVERIFY(!fresh->isBackuping());
    QVERIFY(fresh->deviceList().isEmpty());
}

// The device backup a scan made goes with the review that read it; one
// made while no review ever ran (Backup & Restore) goes at the program's end.
// Either way the cache cleaner gets it once the device layer is down.
void TstReviewDevice::deviceBackupGoesAtTheEnd_data()
{
    QTest::addColumn<bool>("reviewed");
    QTest::newRow("device scan, reviewed") << true;
    QTest::newRow("no review") << false;
}

void TstReviewDevice::deviceBackupGoesAtTheEnd()
{
    QFETCH(bool, reviewed);
    QTRY_VERIFY(CDevice::instance()->currentDevice() == m_phone);
    QString copy;
    {
        MainWindow w;
        CDevice* device = CDevice::instance();
        // The start screen puts the device layer's copies in the working folder.
        QVERIFY(device->backupPath().startsWith(PreferenceData::instance()->tmpFolder()));
        QSignalSpy ok(device, &CDevice::sgBackupOK);
        device->backupStart(false);
        QVERIFY(ok.wait(60000));
        copy = device->backupPath() + QStringLiteral("/review-device");
        QVERIFY(QFileInfo(copy + QStringLiteral("/Info.plist")).isFile());
        if (reviewed) {
            w.slStartiPhone(copy);
            QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
        }
        ProgramLauncher::clearHistory();
    }
    m_sim = nullptr;
    m_phone = nullptr;
    QString listPath;
    for (const ProgramLauncher::Started& s : ProgramLauncher::history())
        if (s.args.value(0).endsWith(reviewed ? "/cmd.cfg" : "/cmd-device.cfg"))
            listPath = s.args.value(0);
    QVERIFY(!listPath.isEmpty());
    // Still there until the cleaner runs: it runs after the program.
    QVERIFY(QFileInfo(copy).isDir());
    const cachecleaner::Result cleaned = cachecleaner::cleanList(listPath, PreferenceData::storedWorkingRoots());
    QCOMPARE(cleaned.skipped, 0);
    QVERIFY(!QFileInfo::exists(copy));
}

QTEST_MAIN(TstReviewDevice)
#include "tst_reviewdevice.moc"
