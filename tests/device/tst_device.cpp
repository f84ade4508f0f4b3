/*
 * Drives one shared CDevice through simulated devices and checks which signals come out, in what
 * order and with what state behind them. Before a test or data row, a fresh simulator is
 * installed, monitoring is started and a SignalLog is attached; the test then plugs, changes or
 * removes devices and compares the recorded names with an expected list. Answers arrive through
 * the event queue, so the tests wait with the QTRY macros and call settle() before claiming that
 * nothing more came. CDevice outlives the single tests, so settings that a test changes must be
 * put back by init() or by the test itself.
 */
#include "CDevice.h"
#include "DeviceBackend.h"
#include "DeviceBackupWriter.h"
#include "NoDeviceBackend.h"
#include "SimulatedDevices.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <plist/plist.h>

// Records every CDevice signal by name, in the order received.
class SignalLog : public QObject {
public:
    explicit SignalLog(CDevice* d)
    {
// The macro argument is used both as the signal and, through #sig, as its recorded text, so
// KAL_REC(sgBackupOK) appends "sgBackupOK". Passing this as context ends the connections with the
// log; CDevice lives on and would otherwise call into a deleted object.
#define KAL_REC(sig) connect(d, &CDevice::sig, this, [this] { names << QStringLiteral(#sig); })
        KAL_REC(sgDeviceList);
        KAL_REC(sgDeviceOff);
        KAL_REC(sgDeviceOnNormal);
        KAL_REC(sgDeviceOnDFU);
        KAL_REC(sgDeviceOnRecovery);
        KAL_REC(sgDeviceOnRamdisk);
        KAL_REC(sgDeviceOnOther);
        KAL_REC(sgBackupTestDone);
        KAL_REC(sgBackupOK);
        KAL_REC(sgBackupNoLockDown);
        KAL_REC(sgBackupNoKey);
        KAL_REC(sgBackupKeyError);
        KAL_REC(sgBackupNoExe);
        KAL_REC(sgBackupFail);
        KAL_REC(sgBackupUserCancel);
        KAL_REC(sgBackupDeviceDrop);
        KAL_REC(sgBackupLocked);
        KAL_REC(sgBackupNoSpace);
#undef KAL_REC
        connect(d, &CDevice::sgBackupProgress, this, [this](int p) { progress << p; });
        // Both numbers are folded into one, so s = 2 and p = 40 are stored as 240. A single rising
        // comparison then covers both the step and the progress within it.
        connect(d, &CDevice::sgInjectProgress, this, [this](int s, int p) { inject << s * 100 + p; });
        // The result code becomes part of the name, for example "sgInjectResult(-3)", so one list
        // comparison checks the value as well as its place among the other signals.
        connect(d, &CDevice::sgInjectResult, this,
                [this](int r) { names << QStringLiteral("sgInjectResult(%1)").arg(r); });
        connect(d, &CDevice::sgRebootResult, this,
                [this](int r) { names << QStringLiteral("sgRebootResult(%1)").arg(r); });
    }
    // Backup end signals received so far.
    QStringList ends() const
    {
        QStringList out;
        // The prefix is enough to pick out the ends, because sgBackupProgress is stored in
        // progress and never enters names.
        for (const QString& n : names)
            if (n.startsWith(QLatin1String("sgBackup")))
                out << n;
        return out;
    }
    QStringList names;
    QList<int> progress;
    // Injection progress as step * 100 + progress within the step.
    QList<int> inject;
};

// A backend that never answers a stop: the object must still end the run.
class SilentBackend : public DeviceBackend {
public:
    SilentBackend() { dev.attached = true; dev.status = DeviceNormal; }
    bool startMonitor(const QString&) override
    {
        // Announces the built-in device from inside startMonitor(); the test then waits until
        // CDevice has made it current.
        emit devicesChanged();
        return true;
    }
    // The const_cast is needed because the method is const while callers get mutable records. The
    // record is a member, so the pointer is valid only as long as this backend.
    QList<_device_st*> devices() const override { return {const_cast<_device_st*>(&dev)}; }
    // Keeps the run number and answers nothing, so that the test can send a late answer for
    // exactly this run. The initial 0 of lastRun means that no backup was started.
    void startBackup(quint64 run, _device_st*, const BackupRequest&) override { lastRun = run; }
    void pauseBackup(bool) override {}
    void stopBackup() override {}
    void reboot(_device_st*) override {}
    void inject(_device_st*) override {}
    void shutdown() override {}
    _device_st dev;
    quint64 lastRun = 0;
};

// Qt Test runs the private slots in the order declared here. initTestCase() runs once, while
// init() and cleanup() surround each test function and, where a matching _data function exists,
// each of its rows.
class TstDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusSignalPerStatus_data();
    void statusSignalPerStatus();
    void listAndCurrentDeviceFollowTheCable();
    void explicitCurrentDeviceIsKept();
    void deviceTexts();

    void backupEndsWithExactlyOneResult_data();
    void backupEndsWithExactlyOneResult();
    void passwordPromptFlow();
    void pauseHoldsProgressAndStopCancels();
    void stopEndsEvenWhenTheBackendIsSilent();
    void backupFolderIsReadable();

    void rebootAndInject();
    void pluginAndWorkingFolders();
    void noDeviceSupportFailsCleanly();

private:
    // Ends after every answer already on its way has been delivered.
    void settle();
    // Returns once the list signal for the new device was recorded. The status signal may still be
    // on its way, so callers wait for it or call settle().
    _device_st* plugIn(const QString& udid, int status = DeviceNormal, quint64 ecid = 0);

    // Shared by all tests and deleted with the test object, so files left in it by one test are
    // seen by the next unless they are removed.
    QTemporaryDir m_tmp;
    // The single CDevice instance, not owned here and kept across the tests.
    CDevice* m_dev = nullptr;
    // Replaced by each init(). Tests that call setBackend() leave it alone from then on.
    SimulatedDevices* m_sim = nullptr;
    SignalLog* m_log = nullptr;
};

void TstDevice::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_dev = CDevice::instance();
    // Set once, since the instance keeps it. Backup and cache folders lie below this path, which
    // keeps the tests out of the user's real folders.
    m_dev->setTmpPrefixPath(m_tmp.path());
}

void TstDevice::init()
{
    m_sim = SimulatedDevices::install();
    m_sim->setTiming(5, 10);
    m_dev->setEnabledAutoCurrentDevice(true);
    // Longer than the five seconds a QTRY macro waits by default, so a cancelled run that ends
    // within such a wait was ended by the backend's answer and not by this limit. The silent
    // backend test lowers it to 50.
    m_dev->setStopGraceMs(10000);
    QCOMPARE(m_dev->startMonitor(QString()), 0);
    // Created last, so signals sent while startMonitor() is still running are not recorded.
    m_log = new SignalLog(m_dev);
}

void TstDevice::cleanup()
{
    delete m_log;
    m_log = nullptr;
    // Many rows back up the same UDID "A". A folder left by a successful row would make the next
    // failing row look as if it had written a backup.
    QDir(m_dev->backupPath()).removeRecursively();
}

void TstDevice::settle()
{
    // simulateDeviceOn answers through the event queue, behind everything
    // already posted, so its signal marks the end of earlier answers.
    const int before = m_log->names.size();
    // The marker signal is sgDeviceOff or a status signal, depending on the current device. It is
    // taken out again below, so the expected lists of the tests need not mention it.
    m_dev->simulateDeviceOn();
    QTRY_VERIFY(m_log->names.size() > before);
    m_log->names.removeLast();
}

_device_st* TstDevice::plugIn(const QString& udid, int status, quint64 ecid)
{
    DeviceInfo info;
    info.udid = udid;
    info.name = QStringLiteral("Phone ") + udid;
    info.productType = QStringLiteral("iPhone9,1");
    info.version = QStringLiteral("12.4.1");
    info.serial = QStringLiteral("SN") + udid;
    info.ecid = ecid;
    // Counted before the device is added, so the wait below is for this arrival even when earlier
    // devices have already produced list signals.
    const int lists = m_log->names.count(QStringLiteral("sgDeviceList"));
    _device_st* d = m_sim->addDevice(info, status);
    // On failure QTRY_COMPARE runs a plain return, which does not compile in a function returning
    // a pointer. The lambda gives it a void function to leave; the failure is still recorded, but
    // plugIn() then carries on.
    [&] { QTRY_COMPARE(m_log->names.count(QStringLiteral("sgDeviceList")), lists + 1); }();
    return d;
}

void TstDevice::statusSignalPerStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("signal");
    // The numbers are written out rather than taken from the enum, so a renumbered status makes
    // the test fail.
    QTest::newRow("normal") << 1 << "sgDeviceOnNormal";
    QTest::newRow("dfu") << 2 << "sgDeviceOnDFU";
    QTest::newRow("recovery") << 3 << "sgDeviceOnRecovery";
    QTest::newRow("scanning mode") << 4 << "sgDeviceOnRamdisk";
    QTest::newRow("other") << 5 << "sgDeviceOnOther";
}

void TstDevice::statusSignalPerStatus()
{
    QFETCH(int, status);
    QFETCH(QString, signal);
    _device_st* d = plugIn(QStringLiteral("A"), status);
    // Arrival: the list first, then the new current device's status.
    QTRY_COMPARE(m_log->names, QStringList({"sgDeviceList", signal}));
    QCOMPARE(m_dev->currentDevice(), d);
    QCOMPARE(m_dev->currentDeviceStatus(), status);

    m_log->names.clear();
    // Asks for the current status to be reported again; this time no list signal goes with it.
    m_dev->simulateDeviceOn();
    QVERIFY(m_log->names.isEmpty()); // never from inside the call
    QTRY_COMPARE(m_log->names, QStringList({signal}));
}

void TstDevice::listAndCurrentDeviceFollowTheCable()
{
    m_dev->simulateDeviceOn();
    QTRY_COMPARE(m_log->names, QStringList({"sgDeviceOff"})); // nothing current yet
    m_log->names.clear();

    _device_st* a = plugIn(QStringLiteral("A"));
    // Waits for both the list and the status of the first device, so that its signals cannot mix
    // with those of the second.
    QTRY_COMPARE(m_log->names.size(), 2);
    _device_st* b = plugIn(QStringLiteral("B"));
    settle();
    // The second arrival adds only a list signal, because the first device stays current.
    QCOMPARE(m_log->names, QStringList({"sgDeviceList", "sgDeviceOnNormal", "sgDeviceList"}));
    QCOMPARE(m_dev->deviceList(), QList<_device_st*>({a, b}));
    QCOMPARE(m_dev->currentDevice(), a);

    // Only the current device's status is reported.
    m_log->names.clear();
    // The device that is not current changes first. If its change were reported,
    // sgDeviceOnRecovery would stand ahead of sgDeviceOnDFU and the comparison would fail. The new
    // status is still stored, as the takeover below shows.
    m_sim->setStatus(b, DeviceRecovery);
    m_sim->setStatus(a, DeviceDFU);
    QTRY_COMPARE(m_log->names, QStringList({"sgDeviceOnDFU"}));

    // The current device leaves: list, off, then the next device takes over.
    m_log->names.clear();
    m_sim->removeDevice(a);
    QTRY_COMPARE(m_log->names, QStringList({"sgDeviceList", "sgDeviceOff", "sgDeviceOnRecovery"}));
    QCOMPARE(m_dev->currentDevice(), b);
    QCOMPARE(m_dev->deviceList(), QList<_device_st*>({b}));
    // A pointer kept from before stays usable.
    QCOMPARE(m_dev->deviceName(a), QStringLiteral("Phone A"));
    // The record can still be read, but a device that is no longer attached is refused as the
    // current one.
    QVERIFY(!m_dev->setCurrentDevice(a));

    // Coming back, the same device gets the same record.
    DeviceInfo again;
    // Only the UDID is filled in, which shows that the record is found again by UDID and not by
    // name or serial.
    again.udid = QStringLiteral("A");
    QCOMPARE(m_sim->addDevice(again), a);
}

void TstDevice::explicitCurrentDeviceIsKept()
{
    // As with a device chosen on the command line: the library must not pick.
    m_dev->setEnabledAutoCurrentDevice(false);
    _device_st* a = plugIn(QStringLiteral("A"), DeviceNormal, 111);
    _device_st* b = plugIn(QStringLiteral("B"), DeviceDFU, 222);
    settle();
    QCOMPARE(m_log->names, QStringList({"sgDeviceList", "sgDeviceList"}));
    QCOMPARE(m_dev->currentDevice(), nullptr);
    QCOMPARE(m_dev->currentDeviceStatus(), int(DeviceOff));

    _device_st* wanted = nullptr;
    // Finds the device by its ECID, as a caller would who knows the number and not the pointer.
    for (_device_st* d : m_dev->deviceList())
        if (m_dev->deviceECID(d) == 222)
            wanted = d;
    QCOMPARE(wanted, b);
    m_log->names.clear();
    QVERIFY(m_dev->setCurrentDevice(wanted));
    // Choosing a device sends nothing by itself; the caller asks for the status with
    // simulateDeviceOn().
    QVERIFY(m_log->names.isEmpty());
    m_dev->simulateDeviceOn();
    QTRY_COMPARE(m_log->names, QStringList({"sgDeviceOnDFU"}));

    // Other devices coming and going leave the choice alone, even with the
    // automatic choice back on.
    m_dev->setEnabledAutoCurrentDevice(true);
    m_log->names.clear();
    plugIn(QStringLiteral("C"));
    m_sim->removeDevice(a);
    // One list signal for the arrival of C and one for the departure of A. No status or off signal
    // follows, since B was current throughout.
    QTRY_COMPARE(m_log->names, QStringList({"sgDeviceList", "sgDeviceList"}));
    QCOMPARE(m_dev->currentDevice(), b);

    // Null does not clear the choice: the call is refused and B stays current.
    QVERIFY(!m_dev->setCurrentDevice(nullptr));
    QCOMPARE(m_dev->currentDevice(), b);
}

void TstDevice::deviceTexts()
{
    // Without a current device the texts are empty and the ECID is 0, so callers need no check of
    // their own first.
    QVERIFY(m_dev->deviceVer().isEmpty());
    QCOMPARE(m_dev->deviceECID(), quint64(0));

    DeviceInfo info;
    info.udid = QStringLiteral("00008030-001A2B3C4D5E6F70");
    info.name = QStringLiteral("Anna's iPhone");
    info.productType = QStringLiteral("iPhone3,1");
    info.version = QStringLiteral("7.1.2");
    info.serial = QStringLiteral("F2LXK0AAHG7F");
    info.productCode = QStringLiteral("MC603");
    // The largest 64-bit value, 2^64 - 1. A detour through a signed integer or a double would
    // change it, and the comparison below would notice.
    info.ecid = 18446744073709551615ull;
    _device_st* d = m_sim->addDevice(info, DeviceOther);
    QTRY_COMPARE(m_dev->currentDevice(), d);

    QCOMPARE(m_dev->deviceName(), info.name);
    // Calls with the record and calls without an argument are mixed on purpose: without one, the
    // getters speak of the current device, which is d here.
    QCOMPARE(m_dev->deviceVer(d), info.version);
    QCOMPARE(m_dev->deviceSN(), info.serial);
    QCOMPARE(m_dev->deviceUDID(), info.udid);
    QCOMPARE(m_dev->deviceProCode(), info.productCode);
    QCOMPARE(m_dev->deviceECID(), info.ecid);
    QCOMPARE(m_dev->deviceType(), QStringLiteral("iPhone 4"));
    QString hw;
    // Gives two results: the raw type is returned and the hardware model is written into the
    // argument.
    QCOMPARE(m_dev->deviceRawType(hw), QStringLiteral("iPhone3,1"));
    QCOMPARE(hw, QStringLiteral("N90AP"));
    // The lower case spelling must find the same entry as "N90AP", and a model that is not in the
    // table gives an empty text.
    QCOMPARE(CDevice::getProductTypeByHardwareModel(QStringLiteral("n90ap")), QStringLiteral("iPhone3,1"));
    QVERIFY(CDevice::getProductTypeByHardwareModel(QStringLiteral("X1")).isEmpty());

    // A type picked by hand for an unknown device; other numbers are ignored.
    m_dev->forceType(2);
    QCOMPARE(m_dev->deviceType(), QStringLiteral("iPhone 3GS"));
    m_dev->forceType(9);
    QCOMPARE(m_dev->deviceType(), QStringLiteral("iPhone 3GS"));

    // The handle names one connection: plugged in again, it differs.
    void* first = m_dev->getDeviceHandle();
    // Handles are only compared, never followed. This one must be non-null, or the comparison at
    // the end would prove little.
    QVERIFY(first);
    m_sim->removeDevice(d);
    QTRY_COMPARE(m_dev->currentDevice(), nullptr);
    // The record d outlives the connection, but its handle does not: after removal the same record
    // answers null.
    QCOMPARE(m_dev->getDeviceHandle(d), nullptr);
    m_sim->addDevice(info);
    QTRY_COMPARE(m_dev->currentDevice(), d);
    QVERIFY(m_dev->getDeviceHandle() != first);
}

void TstDevice::backupEndsWithExactlyOneResult_data()
{
    // devicePassword is what the simulated device expects and password is what the user typed.
    // setup is a keyword that the test body turns into simulator calls, end is the one result
    // signal allowed, and maxProgress is the last progress value expected, 0 if none was sent.
    QTest::addColumn<QString>("devicePassword");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("test");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("maxProgress");

    QTest::newRow("backup") << "" << "" << false << "" << "sgBackupOK" << 100;
    // The typed password does not matter when the device's backups are not encrypted, so the test
    // run succeeds with "x".
    QTest::newRow("test, not encrypted") << "" << "x" << true << "" << "sgBackupTestDone" << 0;
    QTest::newRow("encrypted, no password") << "pw" << "" << false << "" << "sgBackupNoKey" << 0;
    // Differs from the device's password in case alone, so the comparison must be case sensitive.
    QTest::newRow("encrypted, wrong password") << "pw" << "PW" << false << "" << "sgBackupKeyError" << 0;
    QTest::newRow("test, wrong password") << "pw" << "x" << true << "" << "sgBackupKeyError" << 0;
    QTest::newRow("test, right password") << "pw" << "pw" << true << "" << "sgBackupTestDone" << 0;
    QTest::newRow("encrypted, right password") << "pw" << "pw" << false << "" << "sgBackupOK" << 100;
    QTest::newRow("not trusted") << "" << "" << false << "untrusted" << "sgBackupNoLockDown" << 0;
    QTest::newRow("not paired") << "" << "" << false << "other" << "sgBackupNoLockDown" << 0;
    QTest::newRow("locked") << "" << "" << false << "locked" << "sgBackupLocked" << 0;
    QTest::newRow("recovery mode") << "" << "" << false << "recovery" << "sgBackupFail" << 0;
    QTest::newRow("disk too small") << "" << "" << false << "huge" << "sgBackupNoSpace" << 0;
    QTest::newRow("no space at 30") << "" << "" << false << "nospace30" << "sgBackupNoSpace" << 30;
    QTest::newRow("fails at 50") << "" << "" << false << "fail50" << "sgBackupFail" << 50;
    QTest::newRow("backup tool missing") << "" << "" << false << "noexe" << "sgBackupNoExe" << 0;
    QTest::newRow("unplugged at 40") << "" << "" << false << "drop40" << "sgBackupDeviceDrop" << 40;
    // Not failed by the simulator at a set point but by the test body, which changes the status
    // once progress reaches 20. The exact last value is therefore not compared for this row.
    QTest::newRow("leaves normal mode at 20") << "" << "" << false << "dfu20" << "sgBackupDeviceDrop" << 20;
}

void TstDevice::backupEndsWithExactlyOneResult()
{
    QFETCH(QString, devicePassword);
    QFETCH(QString, password);
    QFETCH(bool, test);
    QFETCH(QString, setup);
    QFETCH(QString, end);
    QFETCH(int, maxProgress);

    // Only "other" and "recovery" change the status on arrival. The remaining keywords, the empty
    // one included, start from a normal device and are applied below.
    _device_st* d = plugIn(QStringLiteral("A"), setup == QLatin1String("other")      ? DeviceOther
                                               : setup == QLatin1String("recovery") ? DeviceRecovery
                                                                                    : DeviceNormal);
    m_sim->setBackupPassword(d, devicePassword);
    m_sim->setTrusted(d, setup != QLatin1String("untrusted"));
    m_sim->setLocked(d, setup == QLatin1String("locked"));
    // 2^60 bytes is more than a test machine has free. The cast comes before the shift because an
    // int is too narrow for it.
    if (setup == QLatin1String("huge"))
        m_sim->setBackupSize(d, qint64(1) << 60);
    if (setup == QLatin1String("nospace30"))
        m_sim->failNextBackup(BackupResult::NoSpace, 30);
    if (setup == QLatin1String("fail50"))
        m_sim->failNextBackup(BackupResult::Fail, 50);
    if (setup == QLatin1String("noexe"))
        m_sim->failNextBackup(BackupResult::NoExe);
    if (setup == QLatin1String("drop40"))
        m_sim->dropDuringBackup(40);
    // Lets the arrival signals come in before they are cleared, so that what is recorded from here
    // on belongs to the backup.
    settle();
    m_log->names.clear();

    m_dev->backup(password);
    m_dev->backupStart(test);
    // The run counts as active as soon as backupStart() returns, even in rows that will be
    // refused, and the end is never sent from inside the call.
    QVERIFY(m_dev->isBackuping());
    QVERIFY(m_log->ends().isEmpty());
    if (setup == QLatin1String("dfu20")) {
        QTRY_VERIFY(!m_log->progress.isEmpty() && m_log->progress.last() >= 20);
        m_sim->setStatus(d, DeviceDFU);
    }
    QTRY_VERIFY(!m_log->ends().isEmpty());
    QVERIFY(!m_dev->isBackuping());
    // The wait above stops at the first end signal. Settling gives a second one the chance to
    // arrive, and the exact list comparison would then fail.
    settle();
    QCOMPARE(m_log->ends(), QStringList({end}));

    const int reached = m_log->progress.isEmpty() ? 0 : m_log->progress.last();
    // Between seeing 20 and the status change taking effect the transfer may move on, so a range
    // is checked instead of one value.
    if (setup == QLatin1String("dfu20"))
        QVERIFY(reached >= 20 && reached < 100);
    else
        QCOMPARE(reached, maxProgress);
    // Strictly rising, so a repeated value such as 30, 30 fails just like a step back.
    for (int i = 1; i < m_log->progress.size(); ++i)
        QVERIFY(m_log->progress[i] > m_log->progress[i - 1]);

    if (setup == QLatin1String("drop40")) {
        // The lost device is also reported as gone.
        QVERIFY(m_log->names.contains(QStringLiteral("sgDeviceOff")));
        QVERIFY(m_dev->deviceList().isEmpty());
    }
    // Status.plist stands for a finished backup: failed runs must not leave one, and neither must
    // successful password tests.
    const bool written = QFile::exists(m_dev->backupPath() + QStringLiteral("/A/Status.plist"));
    QCOMPARE(written, end == QLatin1String("sgBackupOK"));
}

void TstDevice::passwordPromptFlow()
{
    // The screens' sequence for a device whose backups are encrypted.
    _device_st* d = plugIn(QStringLiteral("A"));
    m_sim->setBackupPassword(d, QStringLiteral("s3cret"));
    struct Step {
        QString password;
        bool test;
        QString end;
    };
    // No password gives NoKey, a wrong one KeyError and the right one TestDone. The order matters,
    // since the last password set is used again after the loop.
    const QList<Step> steps = {
        {QString(), false, QStringLiteral("sgBackupNoKey")},
        {QStringLiteral("guess"), true, QStringLiteral("sgBackupKeyError")},
        {QStringLiteral("s3cret"), true, QStringLiteral("sgBackupTestDone")},
    };
    for (const Step& s : steps) {
        m_log->names.clear();
        m_dev->backup(s.password);
        m_dev->backupStart(s.test);
        // Waits for the run flag and then settles, so that the comparison sees a stray second end
        // as well.
        QTRY_VERIFY(!m_dev->isBackuping());
        settle();
        QCOMPARE(m_log->ends(), QStringList({s.end}));
        // The prompt's Cancel stops nothing once the run has ended.
        m_dev->backupStop();
        settle();
        QCOMPARE(m_log->ends(), QStringList({s.end}));
    }
    // The tested password stays for the real run.
    m_log->names.clear();
    // backup() is not called again here, so success depends on the password kept from the last
    // step. There is also no settle() before the comparison: the end signal must already be
    // recorded once the run flag is down.
    m_dev->backupStart(false);
    QTRY_VERIFY(!m_dev->isBackuping());
    QCOMPARE(m_log->ends(), QStringList({"sgBackupOK"}));
}

void TstDevice::pauseHoldsProgressAndStopCancels()
{
    plugIn(QStringLiteral("A"));
    m_sim->setTiming(5, 2);
    m_dev->backupStart(false);
    // Makes sure that the pause falls into a transfer already under way.
    QTRY_VERIFY(!m_log->progress.isEmpty() && m_log->progress.last() >= 10);

    m_dev->backupPause(true);
    QVERIFY(m_sim->backupPaused());
    // Progress sent before the pause may still be queued. It is delivered first, so that held
    // counts everything from before.
    settle();
    const int held = m_log->progress.size();
    const int ticks = m_sim->backupTicks();
    // Without this check an unchanged count could just mean that no time had passed. Five more
    // ticks show that the simulator kept running while progress stood still.
    QTRY_VERIFY(m_sim->backupTicks() >= ticks + 5); // the device keeps talking...
    settle();
    QCOMPARE(m_log->progress.size(), held); // ...but sends nothing more

    m_dev->backupPause(false);
    // Asks for at least two new values after resuming, so a single late one would not pass as a
    // resumed transfer.
    QTRY_VERIFY(m_log->progress.size() > held + 1);

    // Stop while paused still ends the run, once, as cancelled.
    m_dev->backupPause(true);
    m_dev->backupStop();
    // The second stop checks that repeating the request does not produce a second
    // sgBackupUserCancel.
    m_dev->backupStop();
    QTRY_VERIFY(!m_dev->isBackuping());
    settle();
    QCOMPARE(m_log->ends(), QStringList({"sgBackupUserCancel"}));
    QVERIFY(m_log->progress.last() < 100);
    // A cancelled run leaves no device folder at all, not merely an incomplete one.
    QVERIFY(!QFile::exists(m_dev->backupPath() + QStringLiteral("/A")));
}

void TstDevice::stopEndsEvenWhenTheBackendIsSilent()
{
    auto* silent = new SilentBackend;
    m_dev->setBackend(silent);
    // Short enough to run out within the wait below; here the time limit is what must end the run.
    m_dev->setStopGraceMs(50);
    // Monitoring has to be started again, because init() started it on the simulator and not on
    // this backend.
    QCOMPARE(m_dev->startMonitor(QString()), 0);
    QTRY_VERIFY(m_dev->currentDevice());
    m_log->names.clear();

    m_dev->backupStart(false);
    QVERIFY(silent->lastRun != 0);
    m_dev->backupStop();
    QTRY_VERIFY(!m_dev->isBackuping());
    QCOMPARE(m_log->ends(), QStringList({"sgBackupUserCancel"}));

    // A late answer for that run is not a second end.
    emit silent->backupFinished(silent->lastRun, BackupResult::OK);
    emit silent->backupProgress(silent->lastRun, 90);
    settle();
    QCOMPARE(m_log->ends(), QStringList({"sgBackupUserCancel"}));
    QVERIFY(m_log->progress.isEmpty());
}

namespace {
// Returns an empty string for a null dictionary, a missing key or a node that is not a string, so
// the comparisons fail cleanly instead of crashing.
QString plistString(plist_t dict, const char* key)
{
    plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
    char* s = nullptr;
    if (node && plist_get_node_type(node) == PLIST_STRING)
        plist_get_string_val(node, &s);
    const QString out = s ? QString::fromUtf8(s) : QString();
    // libplist hands out an allocated copy that the caller must free; freeing the null pointer of
    // the other cases does nothing.
    free(s);
    return out;
}

// The caller owns the result and releases it with plist_free(). A file that cannot be opened gives
// null, and so does one that cannot be parsed, since p then keeps its initial value.
plist_t readPlist(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray data = f.readAll();
    plist_t p = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &p);
    return p;
}
} // namespace

void TstDevice::backupFolderIsReadable()
{
    DeviceInfo info;
    info.udid = QStringLiteral("00008101-000A1B2C3D4E5F60");
    // The umlaut checks that the name survives the way into the plist and back as UTF-8.
    info.name = QStringLiteral("Büro-iPad");
    info.productType = QStringLiteral("iPad2,1");
    info.version = QStringLiteral("9.3.5");
    info.serial = QStringLiteral("DLXK0000AAAA");
    _device_st* d = m_sim->addDevice(info);
    QTRY_COMPARE(m_dev->currentDevice(), d);
    const QByteArray note("a note\n");
    m_sim->addBackupFile(d, QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/note.txt"), note);

    // An older backup of the device is replaced as a whole.
    const QString folder = m_dev->backupPath() + QLatin1Char('/') + info.udid;
    QVERIFY(QDir().mkpath(folder));
    QFile stale(folder + QStringLiteral("/stale"));
    // An empty marker file that belongs to no backup: if it survived, the new backup was merged
    // into the old folder instead of replacing it.
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    m_dev->backupStart(false);
    QTRY_VERIFY(!m_dev->isBackuping());
    QCOMPARE(m_log->ends(), QStringList({"sgBackupOK"}));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/stale")));
    // The sibling folder with the .partial suffix must be gone after success.
    QVERIFY(!QFile::exists(folder + QStringLiteral(".partial")));

    plist_t infoPlist = readPlist(folder + QStringLiteral("/Info.plist"));
    plist_t manifest = readPlist(folder + QStringLiteral("/Manifest.plist"));
    plist_t status = readPlist(folder + QStringLiteral("/Status.plist"));
    QVERIFY(infoPlist && manifest && status);
    QCOMPARE(plistString(infoPlist, "Unique Identifier"), info.udid.toUpper());
    QCOMPARE(plistString(infoPlist, "Device Name"), info.name);
    QCOMPARE(plistString(infoPlist, "Product Type"), info.productType);
    QCOMPARE(plistString(infoPlist, "Product Name"), QStringLiteral("iPad 2"));
    QCOMPARE(plistString(status, "SnapshotState"), QStringLiteral("finished"));
    QCOMPARE(plistString(plist_dict_get_item(manifest, "Lockdown"), "UniqueDeviceID"), info.udid);
    // Starts at 1, so the check also fails if the call writes nothing, for instance because the
    // value is not a boolean.
    uint8_t encrypted = 1;
    plist_get_bool_val(plist_dict_get_item(manifest, "IsEncrypted"), &encrypted);
    QCOMPARE(int(encrypted), 0);
    // Frees each tree as a whole. The nodes taken with plist_dict_get_item() are borrowed from it
    // and must not be freed on their own.
    plist_free(infoPlist);
    plist_free(manifest);
    plist_free(status);

    QString fileId;
    {
        // A connection name of its own keeps this check apart from the default connection. The
        // enclosing block destroys the query and the database object before removeDatabase(),
        // which would otherwise warn that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(folder + QStringLiteral("/Manifest.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT fileID, domain, flags FROM Files WHERE relativePath = "
                                      "'Library/Notes/note.txt'")));
        QVERIFY(q.next());
        fileId = q.value(0).toString();
        QCOMPARE(q.value(1).toString(), QStringLiteral("HomeDomain"));
        QCOMPARE(q.value(2).toInt(), 1);
        // One row and no more, so the file was not listed twice.
        QVERIFY(!q.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    QCOMPARE(fileId, DeviceBackupWriter::fileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/note.txt")));
    // The ID is worked out a second time without the writer's own function: SHA-1 over domain,
    // hyphen and path, as 40 hex digits. An error shared by the writer and its fileId() would show
    // here.
    QCOMPARE(fileId, QString::fromLatin1(QCryptographicHash::hash("HomeDomain-Library/Notes/note.txt",
                                                                  QCryptographicHash::Sha1).toHex()));
    // Files are spread over subfolders named after the first two digits, so an ID starting with
    // "ab" is stored as ab/ab followed by the rest.
    QFile stored(folder + QLatin1Char('/') + fileId.left(2) + QLatin1Char('/') + fileId);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), note);
}

void TstDevice::rebootAndInject()
{
    DeviceInfo info;
    info.udid = QStringLiteral("A");
    info.productType = QStringLiteral("iPhone3,1");
    _device_st* d = m_sim->addDevice(info, DeviceDFU);
    QTRY_COMPARE(m_log->names, QStringList({"sgDeviceList", "sgDeviceOnDFU"}));
    QVERIFY(!m_dev->supportDevice());
    // With the same device in the same mode, support now depends on the simulator's setting alone.
    m_sim->setScanningModeSupported(true);
    QVERIFY(m_dev->supportDevice());
    QVERIFY(!m_dev->device2Boot(d));

    // Nothing to inject before a plugin is unpacked: refused, later.
    m_dev->setFirewarePrefix(m_tmp.filePath(QStringLiteral("fw")));
    m_log->names.clear();
    m_dev->inject();
    QVERIFY(m_log->names.isEmpty());
    QTRY_COMPARE(m_log->names, QStringList({"sgInjectResult(-3)"}));
    // A folder with at least one file in it counts as an unpacked plugin; the content does not
    // matter to the simulator, so an empty file will do.
    QVERIFY(QDir().mkpath(m_dev->firmwarePath(0)));
    QFile payload(m_dev->firmwarePath(0) + QStringLiteral("/payload"));
    QVERIFY(payload.open(QIODevice::WriteOnly));
    payload.close();

    // A failed injection leaves the device where it was.
    m_log->names.clear();
    // Applies to one injection: the next inject() below succeeds without a reset.
    m_sim->failNextInject(3);
    m_dev->inject();
    QVERIFY(m_log->names.isEmpty());
    QTRY_COMPARE(m_log->names, QStringList({"sgInjectResult(3)"}));
    QCOMPARE(m_dev->currentDeviceStatus(), int(DeviceDFU));

    // Progress climbs to 300 (3 steps), the result comes, then the device
    // shows up in scanning mode and needs a reboot to leave it.
    m_log->names.clear();
    // Progress of the failed attempt would otherwise break the strictly rising check.
    m_log->inject.clear();
    m_dev->inject();
    QTRY_COMPARE(m_log->names, QStringList({"sgInjectResult(0)", "sgDeviceOnRamdisk"}));
    QCOMPARE(m_log->inject.last(), 300);
    for (int i = 1; i < m_log->inject.size(); ++i)
        QVERIFY(m_log->inject[i] > m_log->inject[i - 1]);
    QVERIFY(m_dev->device2Boot());

    // Reboot: the device leaves, the answer comes, it returns normal.
    m_log->names.clear();
    // Null stands for the current device.
    m_dev->slReboot(nullptr);
    QTRY_COMPARE(m_log->names, QStringList({"sgDeviceList", "sgDeviceOff", "sgRebootResult(0)",
                                            "sgDeviceList", "sgDeviceOnNormal"}));
    QVERIFY(!m_dev->device2Boot());

    m_log->names.clear();
    // With a failed reboot the result is all that is sent: the device neither leaves nor returns.
    m_sim->failNextReboot(7);
    m_dev->slReboot(d);
    QTRY_COMPARE(m_log->names, QStringList({"sgRebootResult(7)"}));

    // Unplugged halfway through an injection.
    m_sim->setStatus(d, DeviceDFU);
    QTRY_COMPARE(m_dev->currentDeviceStatus(), int(DeviceDFU));
    m_log->names.clear();
    m_log->inject.clear();
    m_dev->inject();
    // The first progress value shows that the injection is running, so the removal really
    // interrupts it.
    QTRY_VERIFY(!m_log->inject.isEmpty());
    m_sim->removeDevice(d);
    // Looks for the one result among the list and off signals that the removal causes too. The
    // count after settling then rules out a second result.
    QTRY_VERIFY(m_log->names.contains(QStringLiteral("sgInjectResult(-1)")));
    settle();
    QCOMPARE(m_log->names.count(QStringLiteral("sgInjectResult(-1)")), 1);
    // The plugin test that runs later uses the same folder and expects it to start without files.
    // The prefix is reset because CDevice keeps it.
    QDir(m_tmp.filePath(QStringLiteral("fw"))).removeRecursively();
    m_dev->setFirewarePrefix(QString());
}

void TstDevice::pluginAndWorkingFolders()
{
    // Working folders lie under the temporary folder, where the cache
    // cleaner may remove them.
    QVERIFY(m_dev->backupPath().startsWith(m_tmp.path() + QLatin1Char('/')));
    QVERIFY(m_dev->getWhatsappCache()->getWhatsappCacheDir().startsWith(m_tmp.path() + QLatin1Char('/')));

    const QString fw = m_tmp.filePath(QStringLiteral("fw"));
    m_dev->setFirewarePrefix(fw);
    QCOMPARE(m_dev->firmwarePath(0), fw + QStringLiteral("/plugin"));
    ScanningPlugin plugin;
    plugin.url = QStringLiteral("https://localhost/plugin.zip");
    plugin.size = 1234;
    // 16 and 20 bytes are the raw lengths of an MD5 and a SHA-1 digest.
    plugin.md5 = QByteArray(16, '\x01');
    plugin.sha1 = QByteArray(20, '\x02');
    plugin.needUpdate = true;
    m_sim->setScanningPlugin(plugin);
    QCOMPARE(m_dev->firmwareUrl(), plugin.url);
    QCOMPARE(m_dev->firmwareSize(), plugin.size);
    QVERIFY(m_dev->firmwareHash(plugin.md5, plugin.sha1));
    // Has the right length for an MD5 but the wrong content, so the digests must be compared by
    // value; one match out of two is not enough.
    QVERIFY(!m_dev->firmwareHash(plugin.sha1.left(16), plugin.sha1));
    QVERIFY(m_dev->pluginDownloadable());

    // The edition's plugin is used when the backend names none; without
    // both digests nothing can be checked, so nothing can be downloaded.
    const QByteArray md5(16, '\x03'), sha1(20, '\x04');
    // The spaces around the address are deliberate: the text read back below must come without
    // them.
    m_dev->setPluginSource(QStringLiteral(" https://example.com/p.zip "), 99, md5, sha1);
    QCOMPARE(m_dev->firmwareUrl(), plugin.url);
    // An empty plugin makes the backend name none, which lets the source set above take effect.
    m_sim->setScanningPlugin(ScanningPlugin());
    QCOMPARE(m_dev->firmwareUrl(), QStringLiteral("https://example.com/p.zip"));
    QCOMPARE(m_dev->firmwareSize(), 99);
    QVERIFY(m_dev->pluginDownloadable());
    QVERIFY(m_dev->firmwareHash(md5, sha1));
    m_dev->setPluginSource(QStringLiteral("https://example.com/p.zip"), 99, md5, QByteArray());
    QVERIFY(!m_dev->pluginDownloadable());
    // Both arguments equal what was configured, yet the check fails: an empty digest must not
    // match an empty one.
    QVERIFY(!m_dev->firmwareHash(md5, QByteArray()));
    m_dev->setPluginSource(QStringLiteral("https://example.com/p.zip"), 0, md5, sha1);
    QVERIFY(!m_dev->pluginDownloadable()); // nothing would bound the transfer
    m_dev->setPluginSource(QString(), 0, QByteArray(), QByteArray());
    QVERIFY(!m_dev->pluginDownloadable());
    // Brings back the plugin with needUpdate set, which the update checks below depend on.
    m_sim->setScanningPlugin(plugin);

    // An empty plugin folder is no plugin; an outdated one needs an update.
    QVERIFY(QDir().mkpath(m_dev->firmwarePath(0)));
    QVERIFY(!m_dev->firmwareExist());
    // Although the backend asks for an update, there is nothing to update until a plugin is there.
    QVERIFY(!m_dev->firmwareNeedUpdate());
    QFile part(m_dev->firmwarePath(0) + QStringLiteral("/payload"));
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.close();
    QVERIFY(m_dev->firmwareExist());
    QVERIFY(m_dev->firmwareNeedUpdate());
    QDir(fw).removeRecursively();
    m_dev->setFirewarePrefix(QString());
}

void TstDevice::noDeviceSupportFailsCleanly()
{
    m_dev->setBackend(new NoDeviceBackend);
    // Watching must not pretend to work: the device page shows the reason.
    QCOMPARE(m_dev->startMonitor(QStringLiteral("http://localhost/fw/")), -1);
    QVERIFY(!m_dev->monitorProblem().isEmpty());
    m_log->names.clear();

    QVERIFY(m_dev->deviceList().isEmpty());
    QCOMPARE(m_dev->currentDevice(), nullptr);
    QVERIFY(!m_dev->supportDevice());
    QVERIFY(!m_dev->device2Boot());
    QVERIFY(m_dev->deviceVer().isEmpty());

    m_dev->backupStart(false);
    // Even without device support the run is accepted first and fails later, so callers meet the
    // same order of events as with a real backend.
    QVERIFY(m_dev->isBackuping());
    m_dev->slReboot();
    m_dev->inject();
    QVERIFY(m_log->names.isEmpty());
    // Waits for one answer to each of the three requests; settling afterwards would reveal a
    // fourth. The answers come in the order of the calls.
    QTRY_COMPARE(m_log->names.size(), 3);
    settle();
    QCOMPARE(m_log->names, QStringList({"sgBackupDeviceDrop", "sgRebootResult(-1)", "sgInjectResult(-1)"}));
    QVERIFY(!m_dev->isBackuping());
}

// Supplies main() with the application object that queued signals need. The moc output is included
// below because a Q_OBJECT class declared in a .cpp file has no header for moc to work from.
QTEST_MAIN(TstDevice)
#include "tst_device.moc"
