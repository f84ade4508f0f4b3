// The standard scan of a connected device, driven through the start screen
// with simulated devices: the backup with its progress, the encrypted-device
// password flow, every failure's answer, stopping, a device that leaves, and
// the hand-over of the finished backup.

#include "BoxAnswers.h"
#include "CDevice.h"
#include "DeviceBackend.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "SimulatedDevices.h"
#include "dlgPassword.h"
#include "pages/DeviceScan.h"
#include "frmLockdown.h"
#include "frmRecoverStartup.h"

#include <QtTest>
#include <QtWidgets>

#include <functional>

namespace {
// Names the phone in nearly all tests, keys its remembered password and is the last part of the
// expected backup folder, so a replaced phone that keeps this id counts as the same device.
const QString kUdid = QStringLiteral("00008030-001A2B3C4D5E6F70");
const QString kSecret = QStringLiteral("s3cret");
// The box texts are compared whole with what the screen shows, so a change of wording there has to
// be made here too.
const QString kFailText = QStringLiteral("Failed to analysis. Please reconnect your device and try again.");
const QString kDropText = QStringLiteral(
    "Failed to analysis. Device disconnected. Please reconnect your device to your computer and try again.");
const QString kOtherModeText = QStringLiteral("Failed to analysis. Would you like to try another mode?");
const QString kStopText = QStringLiteral("Are you sure you want to stop analyzing?");

// Has to run before the first use of the settings and device singletons, since a path they have
// already worked out would not follow a later change of the environment.
void usePrivateHome(const QTemporaryDir& home)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
}

// Timer events the screen itself receives, by timer id, in order.
class TimerWatch : public QObject {
public:
    // The watch doesn't own the target. It can live on a test's stack because Qt drops a destroyed
    // filter object from the target by itself.
    explicit TimerWatch(QObject* target) { target->installEventFilter(this); }
    // One entry per tick: the size counts ticks, while the number of distinct values counts
    // timers.
    QList<int> ids;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ids.append(static_cast<QTimerEvent*>(event)->timerId());
        // False lets the event travel on; true would swallow the tick and freeze the simulated
        // progress under test.
        return false;
    }
};

// Texts of the boxes recorded since the last clearHistory(), oldest first, so a comparison also
// proves that no extra box appeared.
QStringList boxTexts()
{
    QStringList texts;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        texts << r.text;
    return texts;
}
} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, and does so
// again for every row of a matching _data slot. Each row therefore gets a fresh window, phone and
// signal list, while singletons such as CDevice carry over.
class TstDeviceScan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void simulatedBase_data();
    void simulatedBase();
    void barValue_data();
    void barValue();
    void noSpaceNamesTheVolume_data();
    void noSpaceNamesTheVolume();

    void backupWithProgressIsHandedOverOnce();
    void restartKillsTheEarlierTimer();
    void handOverNamesTheBackedUpDevice();
    void encryptedDeviceAsksTestsAndBacksUp();
    void failuresGiveTheirAnswer_data();
    void failuresGiveTheirAnswer();
    void fifthFailureOffersAnotherMode();
    void stopAsksFirst_data();
    void stopAsksFirst();

private:
    // Clicks Start Scan and waits for the backup to run.
    void startScan();
    // Runs a scan to one of its ends; returns the end signals seen.
    QStringList scanUntilEnd();
    // Searches the whole tree below the screen by type and object name. Gives null when nothing
    // matches, which the passcode tip checks use to tell that the tip is gone.
    template <typename T> T* child(const char* name) const { return m_screen->findChild<T*>(name); }
    QString devicePage() const { return child<QStackedWidget>("stackedFromiPhone")->currentWidget()->objectName(); }
    // The tests expect 0 while no scan runs, 1 during the backup and 2 from its end until the
    // hand-over.
    int scanState() const { return child<QStackedWidget>("stackedScaniPhoneUseBackup")->currentIndex(); }
    QList<bool> tabsEnabled() const
    {
        QList<bool> on;
        for (QFrame* tab : m_screen->tabs())
            on << tab->isEnabled();
        return on;
    }
    // Built from the fixed id and not from the connected device, so it still holds after the phone
    // has been unplugged.
    QString expectedHandOver() const { return CDevice::instance()->backupPath() + "/" + kUdid; }

    QTemporaryDir m_home;
    SimulatedDevices* m_sim = nullptr;
    // Set anew when a test replaces the phone, so that later lock and trust changes reach the one
    // that is plugged in.
    _device_st* m_phone = nullptr;
    QWidget* m_window = nullptr;
    frmRecoverStartup* m_screen = nullptr;
    // Names of the CDevice end signals in order of arrival, filled by the connections made in
    // init().
    QStringList m_ends;
};

void TstDeviceScan::initTestCase()
{
    // The private home comes first, so that the settings file and all later paths land in the
    // temporary directory.
    usePrivateHome(m_home);
    JxSettings::instance()->setFileName(m_home.filePath("settings.ini"));
    ProgramLauncher::setDetachedHook([](const QString&, const QStringList&) { return true; });
}

void TstDeviceScan::init()
{
    m_sim = SimulatedDevices::install();
    // The first value is the length of a step in milliseconds, the second the percent gained per
    // step: 25 gives four progress reports for a full backup.
    m_sim->setTiming(20, 25);
    // The preferences outlive a test. A key remembered by the encrypted-device test would
    // otherwise be offered silently in a later one, and the prompt would not appear.
    PreferenceData::instance()->saveITunesPassword(kUdid, QString());
    BoxAnswers::clearHistory();

    m_window = new QWidget;
    m_screen = new frmRecoverStartup(m_window);
    m_screen->setParentWindow(m_window);
    m_screen->showJob(0);
    m_window->resize(1000, 700);
    m_window->show();

    // The phone is added only after the window is up, so the screen has to notice it as a newly
    // plugged device. The wait below lets the event loop deliver that.
    DeviceInfo info;
    info.udid = kUdid;
    info.name = "Anna's iPhone";
    info.productType = "iPhone9,1";
    info.version = "15.1";
    m_phone = m_sim->addDevice(info);
    QTRY_COMPARE(devicePage(), QString("pageFromiPhoneStartUseBackup"));
    QVERIFY(child<QAbstractButton>("btnScaniPhoneUseBackupStart")->isVisible());

    m_ends.clear();
    CDevice* dev = CDevice::instance();
    // All these signals share the type void (CDevice::*)(), which is what lets one table and one
    // loop connect them.
    const QList<QPair<void (CDevice::*)(), QString>> ends = {
        {&CDevice::sgBackupOK, "OK"},           {&CDevice::sgBackupTestDone, "TestDone"},
        {&CDevice::sgBackupNoKey, "NoKey"},     {&CDevice::sgBackupKeyError, "KeyError"},
        {&CDevice::sgBackupFail, "Fail"},       {&CDevice::sgBackupLocked, "Locked"},
        {&CDevice::sgBackupNoLockDown, "NoLockDown"}, {&CDevice::sgBackupNoExe, "NoExe"},
        {&CDevice::sgBackupNoSpace, "NoSpace"}, {&CDevice::sgBackupDeviceDrop, "DeviceDrop"},
        {&CDevice::sgBackupUserCancel, "UserCancel"}};
    for (const auto& end : ends) {
        // A copy for the lambda to capture: it runs long after the loop, when a reference into the
        // list would dangle.
        const QString name = end.second;
        // CDevice outlives the window, so m_screen is given as the context: its deletion in
        // cleanup() cuts the connection. Without that, each later test would record every end
        // several times.
        connect(dev, end.first, m_screen, [this, name] { m_ends << name; });
    }
}

void TstDeviceScan::cleanup()
{
    // A test that stops at a failed check can leave its backup running. It has to end before the
    // window goes and before its folder is deleted.
    QTRY_VERIFY(!CDevice::instance()->isBackuping());
    // The screen is a child of the window and is deleted with it, hence only the pointer is reset.
    delete m_window;
    m_window = nullptr;
    m_screen = nullptr;
    // Leftover files would make the checks for Status.plist and Manifest.db depend on earlier
    // tests.
    QDir(CDevice::instance()->backupPath()).removeRecursively();
    // Uses up answers that a test pushed but never reached, so they can't reply to a box of the
    // next test. The records this adds are cleared by init().
    while (BoxAnswers::pendingAnswers() > 0)
        JxMessageBox::question(nullptr, QString(), QString());
}

// The checks follow the click directly, without polling, so the click itself has to bring the
// screen into its running state. A failed check returns from this helper only; the calling test
// goes on.
void TstDeviceScan::startScan()
{
    // The trust page has its own Start button.
    const char* start = devicePage() == "pageFromiPhoneStartiOS7" ? "btnScaniPhoneStartiOS7" : "btnScaniPhoneUseBackupStart";
    QVERIFY(child<QAbstractButton>(start)->isVisible());
    QTest::mouseClick(child<QAbstractButton>(start), Qt::LeftButton);
    // Whichever page the scan was started from, the screen has to be back on the scan page. A scan
    // that follows a trust failure takes this way.
    QCOMPARE(devicePage(), QString("pageFromiPhoneStartUseBackup"));
    QVERIFY(CDevice::instance()->isBackuping());
    QCOMPARE(scanState(), 1);
    // Only the device tab stays usable while the device is backed up.
    QCOMPARE(tabsEnabled(), QList<bool>({true, false, false, false}));
}

QStringList TstDeviceScan::scanUntilEnd()
{
    // Taken before the click, so an end that arrives very quickly still counts as new.
    const int before = m_ends.size();
    startScan();
    // On failure QTRY_VERIFY executes a plain return, which doesn't compile in a function that
    // returns a list. The lambda confines it; after a timeout the result is an empty list and the
    // caller's comparison fails.
    [&] { QTRY_VERIFY(m_ends.size() > before); }();
    return m_ends.mid(before);
}

// ---------------------------------------------------------------- pure functions

void TstDeviceScan::simulatedBase_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<double>("base");
    // The rows fit 20 * ticks / (ticks + 20): one tick gives 20 / 21 = 0.952 and 60 ticks give
    // 1200 / 80 = 15. The curve rises ever more slowly and never reaches 20. The times in the row
    // names put a tick at 200 ms.
    QTest::newRow("1") << 1 << 0.952;
    QTest::newRow("20 (4 s)") << 20 << 10.0;
    QTest::newRow("60 (12 s)") << 60 << 15.0;
    QTest::newRow("1000") << 1000 << 19.6;
}

void TstDeviceScan::simulatedBase()
{
    QFETCH(int, ticks);
    QFETCH(double, base);
    // The tolerance covers the rounded expectations: 1000 ticks give 19.608, listed as 19.6.
    QVERIFY(qAbs(frmRecoverStartup::simulatedProgressBase(ticks) - base) < 0.01);
    QVERIFY(frmRecoverStartup::simulatedProgressBase(ticks) < 20.0);
}

void TstDeviceScan::barValue_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("value");
    // The rows fit base + percent * (100 - base) / 100, cut to an integer. 20 ticks have base 10,
    // so 50 percent shows 10 + 45 = 55; 1000 ticks without progress show 19.608 as 19.
    QTest::newRow("no progress, first tick") << 1 << 0 << 0;
    QTest::newRow("no progress, 1000 ticks") << 1000 << 0 << 19;
    // The floating-point sum may end just under 100 and is cut, not rounded. Five ticks have the
    // whole base 4 and do reach 100.
    QTest::newRow("100 after one tick shows 99") << 1 << 100 << 99;
    QTest::newRow("100 after five ticks") << 5 << 100 << 100;
    QTest::newRow("50 after 20 ticks") << 20 << 50 << 55;
    // Zero ticks give base 0, which passes the reported percent through unchanged.
    QTest::newRow("no simulation") << 0 << 37 << 37;
}

void TstDeviceScan::barValue()
{
    QFETCH(int, ticks);
    QFETCH(int, percent);
    QFETCH(int, value);
    QCOMPARE(frmRecoverStartup::scanProgressValue(frmRecoverStartup::simulatedProgressBase(ticks), percent), value);
}

// ---------------------------------------------------------------- a backup that finishes

void TstDeviceScan::noSpaceNamesTheVolume_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("named");
    QTest::newRow("mount point") << "/home" << "\"/home\"";
    QTest::newRow("root") << "/" << "\"/\"";
    // Only the bare letter gets a colon; a place that already reads as a path is quoted as it
    // stands.
    QTest::newRow("drive letter") << "D" << "\"D:\"";
    QTest::newRow("drive root") << "C:/" << "\"C:/\"";
}

void TstDeviceScan::noSpaceNamesTheVolume()
{
    QFETCH(QString, place);
    QFETCH(QString, named);
    const QString text = frmRecoverStartup::noSpaceText(place);
    QVERIFY2(text.startsWith(named + " has not enough space"), qPrintable(text));
    QVERIFY2(text.endsWith("clean up " + named + " first."), qPrintable(text));
}

void TstDeviceScan::backupWithProgressIsHandedOverOnce()
{
    // The device answers slowly: the first real progress comes after 1.4 s.
    m_sim->setTiming(700, 25);
    auto* bar = child<QProgressBar>("progressBarScanDevice");
    auto* busy = child<QLabel>("pgsScaniPhoneUseBackupProgress");
    QSignalSpy handOver(m_screen, &frmRecoverStartup::sgiPhone);
    QSignalSpy realProgress(CDevice::instance(), &CDevice::sgBackupProgress);
    // The simulated start ticks on the scan's own timer.
    TimerWatch timers(m_screen->findChild<DeviceScan*>());
    QList<QPair<int, int>> followed; // percent, bar value
    // Reads the bar at the moment of each report. Qt calls slots in the order they were connected,
    // so this is connected after the screen exists, for the bar to have taken in the same report
    // already.
    connect(CDevice::instance(), &CDevice::sgBackupProgress, m_screen,
            [&](int percent) { followed.append({percent, bar->value()}); });

    startScan();
    QVERIFY(busy->isVisible());
    QVERIFY(!bar->isVisible());

    // The simulated start moves the bar before the device reports anything.
    QTRY_VERIFY(bar->isVisible() && bar->value() >= 1);
    QVERIFY(realProgress.isEmpty());
    QVERIFY(!busy->isVisible());

    QTRY_VERIFY(!realProgress.isEmpty());
    // Ticks up to the first report belong to the simulation; the later check allows one more.
    const int timerEventsAtFirstReport = timers.ids.size();
    // The slow steps add up to several seconds, too near the default limit of five, hence the
    // longer timeout.
    QTRY_COMPARE_WITH_TIMEOUT(scanState(), 2, 15000);
    QElapsedTimer sinceFinished;
    sinceFinished.start();
    QCOMPARE(tabsEnabled(), QList<bool>({true, true, true, true}));

    // Real progress stops the simulation at its next tick; one timer only.
    QVERIFY(timers.ids.size() - timerEventsAtFirstReport <= 1);
    QCOMPARE(QSet<int>(timers.ids.begin(), timers.ids.end()).size(), 1);

    // The bar follows the device: never back, never below the reported
    // percent (less a truncation), and the simulated floor stays under 20.
    QCOMPARE(followed.size(), 4);
    int last = 0;
    for (const auto& step : followed) {
        QVERIFY2(step.second >= last, qPrintable(QString("%1 after %2").arg(step.second).arg(last)));
        // Example: the first report of 25 comes after about seven ticks, base 5.2. The bar shows
        // 25 + 3.9, cut to 28, which lies within 24 to 44.
        QVERIFY(step.second >= step.first - 1 && step.second < step.first + 20);
        last = step.second;
    }
    QVERIFY(last >= 99);

    QTRY_COMPARE(handOver.size(), 1);
    // The finished state stays visible for a while before the hand-over. The clock starts only
    // when polling notices that state, so it may read a little less than the real delay.
    QVERIFY(sinceFinished.elapsed() >= 900);
    QCOMPARE(handOver.at(0).at(0).toString(), expectedHandOver());
    QVERIFY(QFile::exists(expectedHandOver() + "/Status.plist"));
    QCOMPARE(scanState(), 0);
    QCOMPARE(m_ends, QStringList({"OK"}));
    QCOMPARE(m_screen->backupFailureCount(), 0);
    QVERIFY(BoxAnswers::history().isEmpty());
    QCOMPARE(handOver.size(), 1);
}

void TstDeviceScan::restartKillsTheEarlierTimer()
{
    // A scan that fails at once and is started again before the simulation
    // timer of the first one had its next tick.
    // The simulated start ticks on the scan's own timer.
    TimerWatch timers(m_screen->findChild<DeviceScan*>());
    bool restarted = false;
    // The restart happens inside the failure signal itself, the earliest moment possible. The
    // entry from init() was connected first, so "Fail" is already in m_ends.
    connect(CDevice::instance(), &CDevice::sgBackupFail, m_screen, [&] {
        if (restarted)
            return;
        restarted = true;
        // Forgets ticks of the first run; whatever is recorded from here on must come from a
        // single timer.
        timers.ids.clear();
        // The slot is looked up by its name at run time, so renaming it breaks this call without a
        // compile error.
        QMetaObject::invokeMethod(m_screen, "slBackupStart");
    });
    m_sim->setTiming(40, 5);
    // Failing at 0 percent with 40 ms steps ends the first run before its 200 ms timer is due.
    m_sim->failNextBackup(BackupResult::Fail, 0);
    QSignalSpy handOver(m_screen, &frmRecoverStartup::sgiPhone);
    startScan();
    QTRY_COMPARE_WITH_TIMEOUT(handOver.size(), 1, 15000);
    QCOMPARE(m_ends, QStringList({"Fail", "OK"}));
    QCOMPARE(boxTexts(), QStringList({kFailText}));
    // Only the second run's timer ever ticked after the restart.
    QVERIFY(!timers.ids.isEmpty());
    QCOMPARE(QSet<int>(timers.ids.begin(), timers.ids.end()).size(), 1);
    // A finished backup forgets the failures.
    QCOMPARE(m_screen->backupFailureCount(), 0);
}

void TstDeviceScan::handOverNamesTheBackedUpDevice()
{
    // The device leaves (and another one is plugged in) between the end of
    // the backup and the hand-over: the backup still belongs to the first.
    QSignalSpy handOver(m_screen, &frmRecoverStartup::sgiPhone);
    // Runs within the emission of the end signal, hence before the delayed hand-over. The second
    // phone has another id, so a path built from the device connected by then would name a
    // different folder.
    connect(CDevice::instance(), &CDevice::sgBackupOK, m_screen, [this] {
        m_sim->removeDevice(m_phone);
        DeviceInfo other;
        other.udid = "00008101-000000000000AAAA";
        other.productType = "iPhone13,2";
        other.version = "16.0";
        m_sim->addDevice(other);
    });
    startScan();
    QTRY_COMPARE(handOver.size(), 1);
    QCOMPARE(handOver.at(0).at(0).toString(), expectedHandOver());
    QVERIFY(QFile::exists(expectedHandOver() + "/Manifest.db"));
}

// ---------------------------------------------------------------- encrypted device

void TstDeviceScan::encryptedDeviceAsksTestsAndBacksUp()
{
    m_sim->setBackupPassword(m_phone, kSecret);
    // Slow enough that the key test is still running while the clicks and checks after Ok are
    // made.
    m_sim->setTiming(150, 25);
    QSignalSpy handOver(m_screen, &frmRecoverStartup::sgiPhone);
    QSignalSpy backupOk(CDevice::instance(), &CDevice::sgBackupOK);

    // No key: the prompt, in its input state; the page is free again.
    QCOMPARE(scanUntilEnd(), QStringList({"NoKey"}));
    // A QPointer turns null when the dialog is deleted, which is how the test later tells a
    // dropped prompt from a hidden one.
    QPointer<dlgPassword> prompt = m_window->findChild<dlgPassword*>();
    QVERIFY(prompt);
    QTRY_VERIFY(prompt->isVisible());
    QVERIFY(prompt->isModal());
    auto* edit = prompt->findChild<QLineEdit*>("editCode");
    auto* error = prompt->findChild<QLabel*>("lblError");
    QPushButton* ok = prompt->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
    QVERIFY(error->text().isEmpty());
    QVERIFY(!edit->isReadOnly());
    QCOMPARE(scanState(), 0);
    QCOMPARE(tabsEnabled(), QList<bool>({true, true, true, true}));

    // A wrong key: Ok is disabled while it is tested, then the same prompt
    // comes back in its wrong-password form.
    QTest::keyClicks(edit, "guess");
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!ok->isEnabled());
    QVERIFY(CDevice::instance()->isBackuping());
    // Testing a key doesn't go through startScan(), so the whole list since init() is compared
    // here.
    QTRY_COMPARE(m_ends, QStringList({"NoKey", "KeyError"}));
    QCOMPARE(m_window->findChild<dlgPassword*>(), prompt.data());
    QVERIFY(prompt->isVisible());
    QVERIFY(!error->text().isEmpty());
    QVERIFY(ok->isEnabled());
    // The field has to be empty again, or the right key typed next would be appended to the wrong
    // one.
    QVERIFY(edit->text().isEmpty());

    // The right key: a second Ok during the test starts nothing; the passed
    // test drops the prompt, remembers the key and starts the real backup.
    QTest::keyClicks(edit, kSecret);
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!ok->isEnabled());
    // The mouse and the Return key are two ways to accept the dialog. A second test started by
    // either would show up as an extra entry in the final list of ends.
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_Return);
    // Looks for the entry instead of comparing the list, because the real backup starts straight
    // away and may add its own end.
    QTRY_VERIFY(m_ends.contains("TestDone"));
    QVERIFY(prompt.isNull());
    QCOMPARE(scanState(), 1);
    QCOMPARE(tabsEnabled(), QList<bool>({true, false, false, false}));
    QCOMPARE(PreferenceData::instance()->iTunesPassword(kUdid), kSecret);

    QTRY_COMPARE_WITH_TIMEOUT(handOver.size(), 1, 15000);
    QCOMPARE(handOver.at(0).at(0).toString(), expectedHandOver());
    QCOMPARE(m_ends, QStringList({"NoKey", "KeyError", "TestDone", "OK"}));
    // Testing the key reports TestDone and not OK, so only the real backup counts here.
    QCOMPARE(backupOk.size(), 1);

    // The next scan offers the remembered key silently.
    QCOMPARE(scanUntilEnd(), QStringList({"OK"}));
    QVERIFY(!m_window->findChild<dlgPassword*>());
    QTRY_COMPARE(handOver.size(), 2);
}

// ---------------------------------------------------------------- failures

void TstDeviceScan::failuresGiveTheirAnswer_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("passcodeTip");
    // The failure count expected after the scan. Plain failure, locked and not trusted count; a
    // missing program, lack of space and a dropped device don't.
    QTest::addColumn<int>("failures");

    const QString scanPage = "pageFromiPhoneStartUseBackup";
    QTest::newRow("fail") << "fail" << "15.1" << "Fail" << QStringList{kFailText} << scanPage << false << 1;
    QTest::newRow("locked") << "locked" << "15.1" << "Locked" << QStringList() << scanPage << true << 1;
    QTest::newRow("not trusted, iOS 15") << "untrusted" << "15.1" << "NoLockDown" << QStringList()
                                         << "pageFromiPhoneStartiOS7" << false << 1;
    // The same cause as in the row above, but the old system gets the passcode tip on the scan
    // page instead of the trust page.
    QTest::newRow("not trusted, iOS 6") << "untrusted" << "6.1.3" << "NoLockDown" << QStringList() << scanPage
                                        << true << 1;
    QTest::newRow("no backup program") << "noexe" << "15.1" << "NoExe" << QStringList{kOtherModeText} << scanPage
                                       << false << 0;
    // The word in the box list is a placeholder: the real text names a volume known only at run
    // time, so the test builds it.
    QTest::newRow("no space") << "nospace" << "15.1" << "NoSpace" << QStringList{"nospace"} << scanPage << false
                              << 0;
    QTest::newRow("device dropped mid-backup")
        << "drop" << "15.1" << "DeviceDrop" << QStringList{kDropText} << "pageFromiPhoneConnect" << false << 0;
}

void TstDeviceScan::failuresGiveTheirAnswer()
{
    QFETCH(QString, how);
    QFETCH(QString, version);
    QFETCH(QString, end);
    QFETCH(QStringList, boxes);
    QFETCH(QString, page);
    QFETCH(bool, passcodeTip);
    QFETCH(int, failures);

    // The version is fixed when a device is added, so another version needs the phone unplugged
    // and added again. Waiting for the connect page in between makes sure its leaving was noticed
    // before the same id returns.
    if (version != "15.1") {
        DeviceInfo info;
        info.udid = kUdid;
        info.productType = "iPhone5,1";
        info.version = version;
        m_sim->removeDevice(m_phone);
        QTRY_COMPARE(devicePage(), QString("pageFromiPhoneConnect"));
        m_phone = m_sim->addDevice(info);
        QTRY_COMPARE(devicePage(), QString("pageFromiPhoneStartUseBackup"));
        QCOMPARE(CDevice::instance()->deviceVer(), version);
    }
    // Some causes are ordered for the next backup only, others are a state of the phone that lasts
    // until it is changed back. For lack of space the size is 2^60 bytes, over 10^18, more than
    // the disk can hold; the qint64 cast is needed because a 32-bit int can't be shifted that far.
    if (how == "fail")
        m_sim->failNextBackup(BackupResult::Fail, 50);
    else if (how == "locked")
        m_sim->setLocked(m_phone, true);
    else if (how == "untrusted")
        m_sim->setTrusted(m_phone, false);
    else if (how == "noexe")
        m_sim->failNextBackup(BackupResult::NoExe, 0);
    else if (how == "nospace")
        m_sim->setBackupSize(m_phone, qint64(1) << 60);
    else if (how == "drop")
        m_sim->dropDuringBackup(50);
    if (boxes == QStringList{"nospace"}) {
        const QString tmp = PreferenceData::instance()->tmpFolder();
        // The volume is the one that holds the temporary folder: with /tmp on the root file system
        // the text names "/". arg() replaces both places marked %1.
        const QString place = QStorageInfo(tmp).rootPath();
        QVERIFY(!place.isEmpty());
        // A mount point is named as it is, without a drive colon.
        boxes = QStringList{QString("\"%1\" has not enough space, which will cause the failure of scanning. Please "
                                    "clean up \"%1\" first.")
                                .arg(place)};
    }

    QSignalSpy handOver(m_screen, &frmRecoverStartup::sgiPhone);
    QCOMPARE(scanUntilEnd(), QStringList({end}));
    QCOMPARE(boxTexts(), boxes);
    QTRY_COMPARE(devicePage(), page);
    QCOMPARE(scanState(), 0);
    QCOMPARE(tabsEnabled(), QList<bool>({true, true, true, true}));
    QCOMPARE(m_screen->backupFailureCount(), failures);
    auto* tip = child<frmLockdown>("frmLockdown");
    // A tip that doesn't exist and one that is hidden both count as no tip.
    QCOMPARE(tip && tip->isVisible(), passcodeTip);
    if (passcodeTip) {
        // Its right edge meets the left edge of the centred picture.
        auto* picture = child<QLabel>("lblScaniPhoneUseBackupStartImage");
        auto* frame = child<QFrame>("frmFromiPhoneStartUseBackup");
        QCOMPARE(tip->parentWidget(), frame);
        // QRect::right() is the last column inside the rectangle, hence the + 1. Example: a tip at
        // x 100 with width 200 has right() 299 and ends at 300, where a picture 300 wide starts in
        // a frame of 900.
        QCOMPARE(tip->geometry().right() + 1, (frame->width() - picture->width()) / 2);
        // The picture may sit deeper in the layout than the tip, so its position is mapped to the
        // shared frame before the comparison.
        QCOMPARE(tip->y(), picture->mapTo(frame, QPoint(0, 0)).y());
    }
    if (how == "drop")
        QVERIFY(CDevice::instance()->deviceList().isEmpty());
    QVERIFY(handOver.isEmpty());
    QVERIFY(!QFile::exists(expectedHandOver() + "/Status.plist"));

    // A new start clears the tip.
    if (passcodeTip) {
        // Both states are reset whichever row set one, so the second scan can succeed for the
        // locked and for the untrusted phone.
        m_sim->setLocked(m_phone, false);
        m_sim->setTrusted(m_phone, true);
        QCOMPARE(scanUntilEnd(), QStringList({"OK"}));
        // The tip has to be gone from the screen's tree, not just hidden.
        QVERIFY(!child<frmLockdown>("frmLockdown"));
        QTRY_COMPARE(handOver.size(), 1);
    }
}

void TstDeviceScan::fifthFailureOffersAnotherMode()
{
    // The kinds are mixed on purpose: the count runs across them and doesn't start again when the
    // kind changes.
    const BackupResult failures[] = {BackupResult::Fail, BackupResult::Locked, BackupResult::NoLockDown,
                                     BackupResult::Fail, BackupResult::Locked};
    for (BackupResult result : failures) {
        m_sim->failNextBackup(result, 25);
        scanUntilEnd();
    }
    QCOMPARE(m_ends, QStringList({"Fail", "Locked", "NoLockDown", "Fail", "Locked"}));
    QCOMPARE(m_screen->backupFailureCount(), 5);
    // Two plain failure notices, then only the offer of another mode.
    QCOMPARE(boxTexts(), QStringList({kFailText, kFailText, kOtherModeText}));

    // From then on every counted failure offers it; Ok goes to the iTunes tab.
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    m_sim->failNextBackup(BackupResult::Fail, 25);
    QCOMPARE(scanUntilEnd(), QStringList({"Fail"}));
    QCOMPARE(boxTexts().last(), kOtherModeText);
    QCOMPARE(BoxAnswers::history().last().buttons, int(JxMessageBox::Ok | JxMessageBox::Cancel));
    QCOMPARE(m_screen->backupFailureCount(), 6);
    // The answer comes by a queued call, as a user's would.
    QTRY_COMPARE(child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(), QString("pageFromItunes"));

    // A finished backup starts the count again.
    m_screen->showDevicePage();
    QSignalSpy handOver(m_screen, &frmRecoverStartup::sgiPhone);
    QCOMPARE(scanUntilEnd(), QStringList({"OK"}));
    QCOMPARE(m_screen->backupFailureCount(), 0);
    QTRY_COMPARE(handOver.size(), 1);
}

// ---------------------------------------------------------------- stop

void TstDeviceScan::stopAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("ends");
    QTest::addColumn<int>("handOvers");
    QTest::newRow("Yes cancels") << int(JxMessageBox::Yes) << QStringList{"UserCancel"} << 0;
    QTest::newRow("No goes on") << int(JxMessageBox::No) << QStringList{"OK"} << 1;
}

void TstDeviceScan::stopAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(QStringList, ends);
    QFETCH(int, handOvers);
    // Ten steps of 100 ms leave about a second in which to press Stop.
    m_sim->setTiming(100, 10);
    QSignalSpy handOver(m_screen, &frmRecoverStartup::sgiPhone);
    QSignalSpy progress(CDevice::instance(), &CDevice::sgBackupProgress);
    startScan();
    // Waits for a first report, so that the question interrupts a backup that is really under way.
    QTRY_VERIFY(!progress.isEmpty());

    // The answer has to be waiting before the click that opens the question.
    BoxAnswers::pushAnswer(answer);
    QTest::mouseClick(child<QAbstractButton>("btnScaniPhoneUseBackupStop"), Qt::LeftButton);
    QCOMPARE(BoxAnswers::history().size(), 1);
    QCOMPARE(BoxAnswers::history().first().text, kStopText);
    QCOMPARE(BoxAnswers::history().first().buttons, int(JxMessageBox::Yes | JxMessageBox::No));
    // The answer arrives by signal; the backup goes on (or ends) after it.
    QTRY_VERIFY(!m_sim->backupPaused());

    // Compares the whole list, so a cancelled backup must not report an OK or a failure as well.
    QTRY_COMPARE_WITH_TIMEOUT(m_ends, ends, 15000);
    QCOMPARE(tabsEnabled(), QList<bool>({true, true, true, true}));
    if (handOvers) {
        QTRY_COMPARE(handOver.size(), handOvers);
        QCOMPARE(handOver.at(0).at(0).toString(), expectedHandOver());
    } else {
        QCOMPARE(scanState(), 0);
        // Stopping is the user's wish and not a failure: the count stays at 0, and the stop
        // question remains the only box.
        QCOMPARE(m_screen->backupFailureCount(), 0);
        QCOMPARE(BoxAnswers::history().size(), 1);
        QVERIFY(handOver.isEmpty());
    }
}

// Supplies main() with the application object that the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TstDeviceScan)
#include "tst_devicescan.moc"
