// The device page's controller without a form: what it shows for each
// status of the current device, the status kept while a step runs, two
// devices and the current one leaving, the "-devID" wait on the clock, and
// the standard scan's ends against the simulated devices (backups run to
// their end; the hand-over names the folder the simulation wrote).

#include "../support/DrainQueued.h"
#include "TestClock.h"
#include "DeviceSession.h"
#include "DeviceSimFixture.h"
#include "StandardScan.h"

#include <QFile>
#include <QtTest>

#include <limits>
#include <memory>

namespace {
using View = DeviceSession::View;
using End = StandardScan::End;
using Busy = DeviceSession::Busy;

// A session on a fresh simulation, with everything it says recorded. The
// session's own timers (the "-devID" wait, the hand-over's pause) run on a
// test clock; the simulated devices keep real time.
struct Rig {
    // The recorders are connected before listen(), startMonitor() and replay(true), so what the
    // session says about the still empty simulation is recorded too. arrivalShowsItsView() depends
    // on this: it expects exactly one Connect view right after construction.
    explicit Rig(const QString& wantedId = QString(), bool oldITunes = false)
        : sim(freshDevices())
        , session(new DeviceSession(CDevice::instance(), wantedId))
    {
        // An old iTunes is 11.0: enough to watch devices (10.7), too old
        // for iOS 7 devices (11.1) and unknown devices (11.4).
        session->setITunesCheck([oldITunes](int major, int minor) {
            // True means too old. Pairs compare the major number first, then the minor: a need of
            // 11.1 gives (11, 0) < (11, 1), so true, while 10.7 gives false. Without oldITunes the
            // answer is false for every version.
            return oldITunes && qMakePair(11, 0) < qMakePair(major, minor);
        });
        // The session is the context object of each connection, so they end with it. The lambdas
        // capture this, which holds because a Rig can be neither copied nor moved.
        QObject::connect(session.get(), &DeviceSession::viewChanged, session.get(),
                         [this](View v) { views.append(v); });
        QObject::connect(session.get(), &DeviceSession::deviceLeft, session.get(), [this] { ++left; });
        QObject::connect(session.get(), &DeviceSession::deviceListChanged, session.get(),
                         [this](int count) { counts.append(count); });
        StandardScan& scan = session->scan();
        QObject::connect(&scan, &StandardScan::ended, session.get(), [this](End e) { ends.append(e); });
        QObject::connect(&scan, &StandardScan::progressChanged, session.get(),
                         [this](int value) { bar.append(value); });
        QObject::connect(&scan, &StandardScan::handOverDue, session.get(), [this] {
            // The hand-over comes after the end, never before it.
            QVERIFY(!ends.isEmpty());
            // The path is read while the signal is delivered, so the tests compare what a listener
            // would see at that moment. If the check above fails, the lambda returns early and the
            // list stays empty.
            handOvers.append(session->scan().handOverPath());
        });
        QObject::connect(&scan, &StandardScan::otherModeOffered, session.get(), [this] { ++otherMode; });
        session->listen();
        session->startMonitor(QString());
        session->replay(true);
    }
    // Runs before the members are destroyed. The recording lists are declared after the session
    // and so go before it; the session has to stop listening while they still exist.
    ~Rig() { session->stopListening(); }

    // View(-1) stands for nothing recorded, so a polling comparison can go on instead of calling
    // last() on an empty list.
    View lastView() const { return views.isEmpty() ? View(-1) : views.last(); }
    // The hand-over follows a finished backup after its pause, not earlier.
    void expectHandOverAfterPause()
    {
        // The clock moves only when told to, so the two steps pin the delay to the millisecond:
        // nothing at one less than kHandOverDelayMs, exactly one hand-over at the full delay. A
        // failed check returns from this helper only; the calling test runs on.
        QVERIFY(handOvers.isEmpty());
        clock.advance(StandardScan::kHandOverDelayMs - 1);
        QVERIFY(handOvers.isEmpty());
        clock.advance(1);
        QCOMPARE(handOvers.size(), 1);
    }
    void expectNoHandOver()
    {
        // Twice the pause is well past the moment at which a hand-over would have come, so an
        // empty list means that none was scheduled.
        clock.advance(StandardScan::kHandOverDelayMs * 2);
        QVERIFY(handOvers.isEmpty());
    }

    // Members are built in this order and destroyed in reverse. The clock comes first so that it
    // is in place before the session starts timers and outlives them; sim comes before session so
    // that the simulation is installed when the session gets CDevice::instance().
    TestClock clock;
    SimulatedDevices* sim;
    std::unique_ptr<DeviceSession> session;
    QList<View> views;
    QList<int> counts;
    QList<End> ends;
    QList<int> bar;
    QStringList handOvers;
    // Counts deviceLeft signals, not devices: some tests accept more than one for the same
    // departure.
    int left = 0;
    int otherMode = 0;
};
} // namespace

// QtTest runs the private slots in the order declared, and a slot with the suffix _data fills the
// table for the slot of the same name. Each test, and each row of a table, builds its own Rig, so
// neither the simulation nor the recorded lists carry over.
class TstDeviceSession : public QObject {
    Q_OBJECT
private slots:
    void arrivalShowsItsView_data();
    void arrivalShowsItsView();
    void statusWhileBusyIsKept_data();
    void statusWhileBusyIsKept();
    void twoDevicesAndTheCurrentOneLeaves();
    void wantedDevice_data();
    void wantedDevice();
    void standardScanEnds_data();
    void standardScanEnds();
    void userStopQuestion_data();
    void userStopQuestion();
    void deviceLeavesMidScan();
    void passwordTestedThenBackedUp();
    void fifthFailureOffersAnotherMode();
    void leaveQuestionFollowsTheScan_data();
    void leaveQuestionFollowsTheScan();
};

// Statuses are stored as int because that is how the fixture and the session take them. The fetch
// in the test must name the same type as the column, or QtTest aborts.
void TstDeviceSession::arrivalShowsItsView_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("scanningMode"); // the simulation offers the scanning mode
    QTest::addColumn<bool>("oldITunes");
    QTest::addColumn<View>("view");

    QTest::newRow("normal") << "iPhone 8" << int(DeviceNormal) << false << false << View::Standard;
    // The same device and status as the row above; only the iTunes check differs, and it replaces
    // the standard view.
    QTest::newRow("normal, iTunes too old") << "iPhone 8" << int(DeviceNormal) << false << true << View::ITunesTooOld;
    QTest::newRow("normal with scanning mode, no plugin")
        << "iPhone 4" << int(DeviceNormal) << true << false << View::ScanningModeNeedsPlugin;
    QTest::newRow("DFU") << "iPhone 8" << int(DeviceDFU) << false << false << View::Dfu;
    QTest::newRow("DFU iPhone 7") << "iPhone 7 Plus" << int(DeviceDFU) << false << false << View::DfuIPhone7;
    // scanningMode is false here and in the iPad 1 row, so these views must follow from the device
    // type alone, not from what the simulation offers.
    QTest::newRow("DFU scanning-mode type") << "iPhone 4" << int(DeviceDFU) << false << false
                                            << View::DfuOfScanningModeDevice;
    QTest::newRow("recovery") << "iPhone 8" << int(DeviceRecovery) << false << false << View::Recovery;
    QTest::newRow("recovery scanning-mode type") << "iPad 1" << int(DeviceRecovery) << false << false
                                                 << View::RecoveryOfScanningModeDevice;
    QTest::newRow("scanning mode") << "iPhone 4" << int(DeviceRamdisk) << false << false << View::ScanningMode;
    QTest::newRow("unknown") << "iPhone 8" << int(DeviceOther) << false << false << View::Unknown;
    QTest::newRow("unknown, iTunes too old") << "iPhone 8" << int(DeviceOther) << false << true
                                             << View::ITunesTooOld;
}

// Plugs one device into an empty simulation and checks that it gives exactly one more view, one
// list of one device, and no status left pending.
void TstDeviceSession::arrivalShowsItsView()
{
    QFETCH(QString, type);
    QFETCH(int, status);
    QFETCH(bool, scanningMode);
    QFETCH(bool, oldITunes);
    QFETCH(View, view);

    Rig rig(QString(), oldITunes);
    // Checked without waiting: replay(true) in the Rig has to show the connect page before the
    // constructor returns.
    QCOMPARE(rig.views, QList<View>({View::Connect}));
    // Set before the device is added, because the view is chosen when its status arrives.
    rig.sim->setScanningModeSupported(scanningMode);
    rig.sim->addDevice(deviceInfo(QStringLiteral("A1"), 11, type), status);
    QTRY_COMPARE(rig.views.size(), 2);
    QCOMPARE(rig.views.last(), view);
    // The whole list is compared, so a list signal for the empty start or a repeated one for the
    // same device would fail here.
    QCOMPARE(rig.counts, QList<int>({1}));
    // -1 means that no status is being kept for later.
    QCOMPARE(rig.session->pendingStatus(), -1);
    QVERIFY(!rig.session->hasSeveralDevices());
}

// The view column is compared only for 'p' and 's'. In the 'd' and 'w' rows it is there to fill
// the table, as the view must not change.
void TstDeviceSession::statusWhileBusyIsKept_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<Busy>("busy");
    // 'p' kept as pending and shown once replayed, 'd' dropped, 's' shown
    // at once, 'w' handed to the waiting DFU guide.
    QTest::addColumn<char>("effect");
    QTest::addColumn<View>("view");

    QTest::newRow("normal while backing up") << int(DeviceNormal) << Busy::DeviceBackup << 'p' << View::Standard;
    QTest::newRow("normal while rebooting") << int(DeviceNormal) << Busy::Rebooting << 'p' << View::Standard;
    QTest::newRow("off while injecting") << int(DeviceOff) << Busy::Injecting << 'p' << View::Connect;
    QTest::newRow("DFU while the guide waits") << int(DeviceDFU) << Busy::WaitingDFU << 'w' << View::Dfu;
    QTest::newRow("DFU while injecting") << int(DeviceDFU) << Busy::Injecting << 'd' << View::Dfu;
    QTest::newRow("DFU while backing up") << int(DeviceDFU) << Busy::DeviceBackup << 's' << View::Dfu;
    QTest::newRow("recovery while downloading") << int(DeviceRecovery) << Busy::PluginDownload << 'p'
                                                << View::Recovery;
    QTest::newRow("scanning mode while the guide waits") << int(DeviceRamdisk) << Busy::WaitingDFU << 's'
                                                         << View::ScanningMode;
}

// Brings a device in with one status, marks a step as running, then changes the status and checks
// which of the four effects follows. For "off while injecting" the pending status becomes
// DeviceOff and the views stay at two (Connect, Standard); the replay then adds Connect.
void TstDeviceSession::statusWhileBusyIsKept()
{
    QFETCH(int, status);
    QFETCH(Busy, busy);
    QFETCH(char, effect);
    QFETCH(View, view);

    Rig rig;
    // The device must start in another status than the one under test, otherwise setStatus() would
    // be no change. Normal is the usual start, and DeviceOther is used when normal itself is
    // tested.
    const int first = status == DeviceNormal ? DeviceOther : DeviceNormal;
    _device_st* d = rig.sim->addDevice(deviceInfo(QStringLiteral("B1"), 21, QStringLiteral("iPhone 8")), first);
    QTRY_COMPARE(rig.views.size(), 2);
    QSignalSpy waiting(rig.session.get(), &DeviceSession::dfuArrivedWhileWaiting);

    rig.session->setBusy(busy, true);
    // The spy is set up before the change, so the signal can't slip past it. Waiting for it
    // matters most for dropped statuses, which leave nothing else to wait for.
    QSignalSpy arrived(CDevice::instance(), statusSignal(status));
    rig.sim->setStatus(d, status);
    QTRY_VERIFY(arrived.count() > 0);

    // The three checks together tell the effects apart: 'p' sets only the pending status, 'w' only
    // the guide's signal, 's' only adds a third view, and 'd' does none of these.
    QCOMPARE(rig.session->pendingStatus(), effect == 'p' ? status : -1);
    QCOMPARE(waiting.count(), effect == 'w' ? 1 : 0);
    QCOMPARE(rig.views.size(), effect == 's' ? 3 : 2);
    if (effect == 's')
        QCOMPARE(rig.views.last(), view);
    if (status == DeviceRamdisk)
        QVERIFY(!rig.session->isBusy(Busy::WaitingDFU)); // the wait is over

    // The kept status is acted on once the step is over and it is replayed.
    if (effect == 'p') {
        // The step has to be cleared first. With the flag still set, dispatch() would find the
        // same busy step and keep the status again.
        rig.session->setBusy(busy, false);
        rig.session->dispatch(rig.session->pendingStatus());
        QCOMPARE(rig.session->pendingStatus(), -1);
        QCOMPARE(rig.views.last(), view);
    }
}

// Follows the device list from one to two, back to one and then to none, checking the current
// device, the notice and the views at each stage.
void TstDeviceSession::twoDevicesAndTheCurrentOneLeaves()
{
    Rig rig;
    _device_st* a = rig.sim->addDevice(deviceInfo(QStringLiteral("A1"), 11, QStringLiteral("iPhone 8")));
    QTRY_COMPARE(rig.lastView(), View::Standard);
    // The second device is in recovery, so that the view shows which of the two is followed. While
    // the first one is current, its arrival only changes the count.
    _device_st* b =
        rig.sim->addDevice(deviceInfo(QStringLiteral("B1"), 12, QStringLiteral("iPhone 8")), DeviceRecovery);
    QTRY_COMPARE(rig.counts.last(), 2);
    QCOMPARE(CDevice::instance()->currentDevice(), a);

    // Several devices: the notice is due once per list, and not over a scan.
    QVERIFY(rig.session->hasSeveralDevices());
    // A running backup masks the notice without using it up: it is due again as soon as the flag
    // is cleared. Only multiDeviceTipShown() settles it for this list.
    rig.session->setBusy(Busy::DeviceBackup, true);
    QVERIFY(!rig.session->multiDeviceTipDue());
    rig.session->setBusy(Busy::DeviceBackup, false);
    QVERIFY(rig.session->multiDeviceTipDue());
    rig.session->multiDeviceTipShown();
    QVERIFY(!rig.session->multiDeviceTipDue());

    // The current one leaves: the other takes its place and shows its status.
    const int viewsBefore = rig.views.size();
    rig.sim->removeDevice(a);
    QTRY_COMPARE(rig.left, 1);
    QTRY_COMPARE(rig.lastView(), View::Recovery);
    QCOMPARE(CDevice::instance()->currentDevice(), b);
    QCOMPARE(rig.counts.last(), 1);
    QVERIFY(!rig.views.mid(viewsBefore).contains(View::Connect));
    QVERIFY(!rig.session->multiDeviceTipDue());

    // The last one leaves: back to the connect page.
    rig.sim->removeDevice(b);
    QTRY_COMPARE(rig.lastView(), View::Connect);
    // A lower bound, since the session may report the last departure more than once; one of the
    // two came from the first device.
    QVERIFY(rig.left >= 2);
    QCOMPARE(rig.counts.last(), 0);
}

void TstDeviceSession::wantedDevice_data()
{
    QTest::addColumn<bool>("wantedComes");

    QTest::newRow("the named device comes") << true;
    QTest::newRow("it does not: any device after the wait") << false;
}

// The wanted id is the decimal text of a device's ecid: "42" matches the device W1, built with
// ecid 42, and not A1 with 11.
void TstDeviceSession::wantedDevice()
{
    QFETCH(bool, wantedComes);

    Rig rig(QStringLiteral("42"));
    TestClock& clock = rig.clock;
    QVERIFY(rig.session->isDeviceAwaited());
    // Starts the wait on the test clock. The session already counts the device as awaited from its
    // construction with an id.
    rig.session->awaitWantedDevice();
    _device_st* other = rig.sim->addDevice(deviceInfo(QStringLiteral("A1"), 11, QStringLiteral("iPhone 8")));
    QTRY_COMPARE(rig.counts.size(), 1);
    // Another device while the named one is awaited: nothing is shown.
    QVERIFY(drainQueued());
    QVERIFY(!rig.views.contains(View::Standard));
    QVERIFY(rig.session->isDeviceAwaited());

    if (wantedComes) {
        // In recovery, unlike the other device, so the Recovery view can only come from the wanted
        // one.
        _device_st* wanted = rig.sim->addDevice(
            deviceInfo(QStringLiteral("W1"), 42, QStringLiteral("iPhone 8")), DeviceRecovery);
        QTRY_COMPARE(rig.lastView(), View::Recovery);
        QCOMPARE(CDevice::instance()->currentDevice(), wanted);
        QVERIFY(!rig.session->isDeviceAwaited());
        // The wait's end changes nothing any more.
        clock.advance(DeviceSession::kDeviceIdWaitMs);
        QVERIFY(drainQueued());
        QCOMPARE(CDevice::instance()->currentDevice(), wanted);
        QCOMPARE(rig.lastView(), View::Recovery);
    } else {
        // One millisecond short of the limit the session still waits; the next one ends it, and
        // the device that was already there is taken.
        clock.advance(DeviceSession::kDeviceIdWaitMs - 1);
        QVERIFY(rig.session->isDeviceAwaited());
        clock.advance(1);
        QVERIFY(!rig.session->isDeviceAwaited());
        QTRY_COMPARE(rig.lastView(), View::Standard);
        QCOMPARE(CDevice::instance()->currentDevice(), other);
    }
}

// Only a failed, locked or untrusted run counts as a failure. Needing a password or more space
// ends the scan too but leaves the count at 0.
void TstDeviceSession::standardScanEnds_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("failures");

    QTest::newRow("backed up") << "" << End::Finished << 0;
    QTest::newRow("fails midway") << "fail" << End::Failed << 1;
    QTest::newRow("locked") << "locked" << End::Locked << 1;
    QTest::newRow("trust needed") << "untrusted" << End::NotTrusted << 1;
    QTest::newRow("encrypted") << "password" << End::NeedsPassword << 0;
    QTest::newRow("no space") << "nospace" << End::NoSpace << 0;
}

void TstDeviceSession::standardScanEnds()
{
    QFETCH(QString, trouble);
    QFETCH(End, end);
    QFETCH(int, failures);

    Rig rig;
    _device_st* d = rig.sim->addDevice(deviceInfo(QStringLiteral("S1"), 31, QStringLiteral("iPhone 8")));
    QTRY_COMPARE(rig.lastView(), View::Standard);
    // The trouble has to be in place before the scan starts. The empty string of the "backed up"
    // row matches no branch, and the "no space" size is about 4.6e18, more than a disk can have
    // free.
    if (trouble == QLatin1String("fail"))
        rig.sim->failNextBackup(BackupResult::Fail, 40);
    else if (trouble == QLatin1String("locked"))
        rig.sim->setLocked(d, true);
    else if (trouble == QLatin1String("untrusted"))
        rig.sim->setTrusted(d, false);
    else if (trouble == QLatin1String("password"))
        rig.sim->setBackupPassword(d, QStringLiteral("secret"));
    else if (trouble == QLatin1String("nospace"))
        rig.sim->setBackupSize(d, std::numeric_limits<qint64>::max() / 2);

    QSignalSpy started(&rig.session->scan(), &StandardScan::started);
    // start() must announce the scan and set the busy flag before it returns; both are checked
    // without running the event loop. The end comes later, from the simulation.
    QVERIFY(rig.session->scan().start());
    QCOMPARE(started.count(), 1);
    QVERIFY(rig.session->isBusy(Busy::DeviceBackup));
    // The simulated backup runs in real time, not on the test clock, so this wait needs a timeout
    // longer than QtTest's default.
    QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), 1, 20000);
    QCOMPARE(rig.ends.first(), end);
    QVERIFY(!rig.session->isBusy(Busy::DeviceBackup));
    QCOMPARE(rig.session->scan().failureCount(), failures);
    QCOMPARE(rig.otherMode, 0);

    if (end == End::Finished) {
        // The bar never goes back and reaches the end.
        for (int i = 1; i < rig.bar.size(); ++i)
            QVERIFY(rig.bar.at(i) >= rig.bar.at(i - 1));
        QVERIFY(!rig.bar.isEmpty() && rig.bar.last() >= 99);
        rig.expectHandOverAfterPause();
        const QString folder = rig.handOvers.first();
        // The folder is named after the device's udid, here S1.
        QVERIFY2(folder.endsWith(QLatin1String("/S1")), qPrintable(folder));
        QVERIFY(QFile::exists(folder + QStringLiteral("/Status.plist")));
    } else {
        rig.expectNoHandOver();
        QVERIFY(rig.session->scan().handOverPath().isEmpty());
    }
}

void TstDeviceSession::leaveQuestionFollowsTheScan_data()
{
    QTest::addColumn<QString>("state"); // idle, scanning, failed, finished
    QTest::addColumn<DeviceSession::LeaveQuestion>("close");
    using Q = DeviceSession::LeaveQuestion;
    QTest::newRow("idle") << "idle" << Q::None;
    QTest::newRow("scanning") << "scanning" << Q::StopsBackup;
    QTest::newRow("failed") << "failed" << Q::None;
    QTest::newRow("finished") << "finished" << Q::None;
}

// Puts the session into one of four states and asks what closing would interrupt. Only a backup
// that is still running gives a question.
void TstDeviceSession::leaveQuestionFollowsTheScan()
{
    QFETCH(QString, state);
    QFETCH(DeviceSession::LeaveQuestion, close);
    Rig rig;
    if (state == QLatin1String("scanning"))
        rig.sim->setTiming(50, 1); // long enough to be asked about
    rig.sim->addDevice(deviceInfo(QStringLiteral("Q1"), 41, QStringLiteral("iPhone 8")));
    QTRY_COMPARE(rig.lastView(), View::Standard);
    if (state == QLatin1String("failed"))
        rig.sim->failNextBackup(BackupResult::Fail, 40);
    if (state != QLatin1String("idle"))
        QVERIFY(rig.session->scan().start());
    if (state == QLatin1String("failed") || state == QLatin1String("finished"))
        QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), 1, 20000);
    // In the "scanning" row this is asked right after start(), without waiting for events, so the
    // backup can't have ended yet.
    QCOMPARE(rig.session->closeQuestion(), close);
    // Going home asks only with the scan's progress on screen.
    QCOMPARE(DeviceSession::homeQuestion(true), DeviceSession::LeaveQuestion::StopsScan);
    QCOMPARE(DeviceSession::homeQuestion(false), DeviceSession::LeaveQuestion::None);
    if (state == QLatin1String("scanning")) {
        // Stops the backup so that the row doesn't leave one running, and shows that the question
        // goes away with the scan's end, whichever end that is.
        CDevice::instance()->backupStop();
        QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), 1, 20000);
        QCOMPARE(rig.session->closeQuestion(), DeviceSession::LeaveQuestion::None);
    }
}

void TstDeviceSession::userStopQuestion_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("the user stops") << true;
    QTest::newRow("the user goes on") << false;
}

void TstDeviceSession::userStopQuestion()
{
    QFETCH(bool, stop);

    Rig rig;
    rig.sim->setTiming(30, 2);
    rig.sim->addDevice(deviceInfo(QStringLiteral("U1"), 41, QStringLiteral("iPhone 8")));
    QTRY_COMPARE(rig.lastView(), View::Standard);
    QVERIFY(rig.session->scan().start());
    // Some progress is needed first; a hold at 0 could not be told from a backup that has not
    // begun.
    QTRY_VERIFY(rig.sim->backupPercent() > 0);

    // The backup holds still while the question is open.
    QVERIFY(rig.session->scan().pauseForQuestion());
    // The pause is a request: the simulation takes it up a little later, so the held value is read
    // only once it reports being paused.
    QTRY_VERIFY(rig.sim->backupPaused());
    const int held = rig.sim->backupPercent();
    const int ticks = rig.sim->backupTicks();
    // The ticks go on while the backup is held. Three more of them prove that time has passed, so
    // an unchanged percentage means a real hold.
    QTRY_VERIFY(rig.sim->backupTicks() >= ticks + 3);
    QCOMPARE(rig.sim->backupPercent(), held);
    QVERIFY(rig.ends.isEmpty());

    // The answer is stored at once, while the end still has to come from the simulation: Cancelled
    // after a stop, Finished when the user goes on.
    rig.session->scan().answerStopQuestion(stop);
    QCOMPARE(rig.session->userStopped(), stop);
    QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), 1, 20000);
    QCOMPARE(rig.ends.first(), stop ? End::Cancelled : End::Finished);
    QVERIFY(!rig.session->isBusy(Busy::DeviceBackup));
    if (stop)
        rig.expectNoHandOver();
    else
        rig.expectHandOverAfterPause();
    // A new scan clears the earlier stop.
    if (stop) {
        // userStopped() is checked straight after start(), so the flag has to be cleared by the
        // start itself and not by the second run's end.
        QVERIFY(rig.session->scan().start());
        QVERIFY(!rig.session->userStopped());
        QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), 2, 20000);
        QCOMPARE(rig.ends.last(), End::Finished);
    }
}

// A device leaving is an end of its own: it is neither a failure that counts towards another mode
// nor a reason for a hand-over.
void TstDeviceSession::deviceLeavesMidScan()
{
    Rig rig;
    rig.sim->addDevice(deviceInfo(QStringLiteral("D1"), 51, QStringLiteral("iPhone 8")));
    QTRY_COMPARE(rig.lastView(), View::Standard);
    rig.sim->dropDuringBackup(30);
    QVERIFY(rig.session->scan().start());
    QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), 1, 20000);
    QCOMPARE(rig.ends.first(), End::DeviceLeft);
    QVERIFY(!rig.session->isBusy(Busy::DeviceBackup));
    // The page is told the device went and shows the connect page.
    QVERIFY(rig.left >= 1);
    QCOMPARE(rig.lastView(), View::Connect);
    QCOMPARE(rig.session->scan().failureCount(), 0);
    rig.expectNoHandOver();
}

void TstDeviceSession::passwordTestedThenBackedUp()
{
    Rig rig;
    _device_st* d = rig.sim->addDevice(deviceInfo(QStringLiteral("P1"), 61, QStringLiteral("iPhone 8")));
    rig.sim->setBackupPassword(d, QStringLiteral("secret"));
    QTRY_COMPARE(rig.lastView(), View::Standard);
    QVERIFY(rig.session->scan().start());
    QTRY_COMPARE(rig.ends, QList<End>({End::NeedsPassword}));

    // A wrong password, then the right one: the prompt's test.
    CDevice* device = CDevice::instance();
    // The password test goes straight to CDevice, not through scan().start(). The scan still hears
    // the results and reports them as ends or as passwordAccepted.
    device->backup(QStringLiteral("wrong"));
    device->backupStart(true);
    QTRY_COMPARE(rig.ends, QList<End>({End::NeedsPassword, End::WrongPassword}));
    QSignalSpy accepted(&rig.session->scan(), &StandardScan::passwordAccepted);
    device->backup(QStringLiteral("secret"));
    device->backupStart(true);
    QTRY_COMPARE(accepted.count(), 1);
    // An accepted password is not an end. The scan stays busy and goes on to the backup without
    // another start(), which gives the third end below.
    QVERIFY(rig.session->isBusy(Busy::DeviceBackup));
    // The tested password is used for the backup itself.
    QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), 3, 20000);
    QCOMPARE(rig.ends.last(), End::Finished);
    rig.expectHandOverAfterPause();
}

void TstDeviceSession::fifthFailureOffersAnotherMode()
{
    Rig rig;
    rig.sim->addDevice(deviceInfo(QStringLiteral("F1"), 71, QStringLiteral("iPhone 8")));
    QTRY_COMPARE(rig.lastView(), View::Standard);
    // Runs one failure past the limit to show that the offer is repeated. With a limit of 5, run 4
    // expects max(0, 0) = 0 offers, run 5 expects 1 and run 6 expects 2.
    for (int run = 1; run <= StandardScan::kFailuresBeforeOtherMode + 1; ++run) {
        rig.sim->failNextBackup(BackupResult::Fail, 10);
        QVERIFY(rig.session->scan().start());
        QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), run, 20000);
        QCOMPARE(rig.ends.last(), End::Failed);
        QCOMPARE(rig.session->scan().failureCount(), run);
        QCOMPARE(rig.session->scan().offersOtherMode(), run >= StandardScan::kFailuresBeforeOtherMode);
        QCOMPARE(rig.otherMode, qMax(0, run - StandardScan::kFailuresBeforeOtherMode + 1));
    }
    // A finished backup starts the count again.
    QVERIFY(rig.session->scan().start());
    // The last end is still Failed when this starts, so the wait lasts until the new run's own end
    // arrives.
    QTRY_COMPARE_WITH_TIMEOUT(rig.ends.last(), End::Finished, 20000);
    QCOMPARE(rig.session->scan().failureCount(), 0);
}

// The test class is declared in this .cpp, so the moc output has to be included after it for its
// meta-object to be built.
QTEST_MAIN(TstDeviceSession)
#include "tst_devicesession.moc"
