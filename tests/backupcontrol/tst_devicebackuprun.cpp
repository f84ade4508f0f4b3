// A device backup run on its own, without a page: the simulated device
// backs up for real (its folder written by the device layer), the run packs
// it into a local file. What each of the device's ends leads to, the user's
// stop in the middle, a retry after a failure, the device's own password,
// and that what arrives after the run ended changes nothing.

#include "../support/BackupPhone.h"
#include "BackupController.h"
#include "CDevice.h"
#include "DataTypeId.h"
#include "DeviceBackend.h"
#include "DeviceBackupProgress.h"
#include "DeviceBackupRun.h"
#include "FakeVolumes.h"
#include "Log.h"
#include "PreferenceData.h"
#include "SimulatedDevices.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>



namespace {
// Waits are long: the suite runs on loaded machines and under sanitizers.
constexpr int kLong = 60000;

// A full disk until the test says room was made.
class CleanableVolumes : public FakeVolumes {
public:
    bool availableBytes(const QString& path, quint64* bytes) const override
    {
        if (!FakeVolumes::availableBytes(path, bytes))
            return false;
        if (roomMade)
            *bytes = quint64(1) << 40;
        return true;
    }
    std::atomic<bool> roomMade{false};
};
} // namespace

class TstDeviceBackupRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void endsAsTheDeviceSays_data();
    void endsAsTheDeviceSays();
    void stopQuestionInTheMiddle_data();
    void stopQuestionInTheMiddle();
    void leavingEndsTheRunAtOnce();
    void retryAfterAFailure();
    void deviceAsksForItsPassword();
    void saveFolderGoneDuringTheRun();
    void packingAsksForRoom_data();
    void packingAsksForRoom();
    void stopWhilePacking_data();
    void stopWhilePacking();
    void closeQuestionFollowsTheRun_data();
    void closeQuestionFollowsTheRun();

private:
    // A controller whose list is read and a run listening to the device.
    void makeRun();
    DeviceBackupRun::Request request() const;
    QStringList localFiles() const { return QDir(m_folder).entryList(QDir::Files | QDir::Hidden); }
    // Emits every end the device layer has: none may move an ended run.
    void sendLateEnds();

    QTemporaryDir m_dir;
    QString m_folder;
    SimulatedDevices* m_sim = nullptr;
    _device_st* m_phone = nullptr;
    std::unique_ptr<BackupController> m_control;
    std::unique_ptr<DeviceBackupRun> m_run;
};

void TstDeviceBackupRun::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString home = m_dir.filePath("home");
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toLocal8Bit());
    CDevice::setRealDevicesAllowed(false);
    SetLogfile2(m_dir.filePath("test.log").toLocal8Bit().constData(), 0x500000);
    qRegisterMetaType<BackupResult>();
}

void TstDeviceBackupRun::init()
{
    m_folder = m_dir.filePath(QString("backups-%1-%2")
                                  .arg(QTest::currentTestFunction())
                                  .arg(QTest::currentDataTag() ? QTest::currentDataTag() : ""));
    QDir(m_folder).removeRecursively();
    QVERIFY(QDir().mkpath(m_folder));
    const BackupPhone plugged = plugInBackupPhone("run-phone", "Run iPhone");
    m_sim = plugged.sim;
    m_phone = plugged.phone;
    QCOMPARE(plugged.monitor, 0);
    QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->currentDeviceStatus(), int(DeviceNormal), kLong);
    // The device backups go to this test's own working folder.
    CDevice::instance()->setTmpPrefixPath(m_dir.filePath("work"));
}

void TstDeviceBackupRun::cleanup()
{
    m_run.reset();
    m_control.reset();
    CDevice::instance()->backupStop();
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->backupRunning(), kLong);
    m_phone = nullptr;
    m_sim = nullptr;
}

void TstDeviceBackupRun::cleanupTestCase()
{
    CDevice::releaseInstance();
    kal_log::closeLog();
}

void TstDeviceBackupRun::makeRun()
{
    m_control = std::make_unique<BackupController>(m_folder);
    QTRY_VERIFY_WITH_TIMEOUT(m_control->listLoaded(), kLong);
    m_run = std::make_unique<DeviceBackupRun>(m_control.get());
    m_run->listenTo(CDevice::instance());
}

DeviceBackupRun::Request TstDeviceBackupRun::request() const
{
    DeviceBackupRun::Request r;
    r.saveFolder = m_folder;
    r.tempFolder = m_dir.filePath("scratch");
    r.types = {DT_Contact, DT_Note};
    return r;
}

void TstDeviceBackupRun::sendLateEnds()
{
    CDevice* d = CDevice::instance();
    emit d->sgBackupProgress(60);
    emit d->sgBackupOK();
    emit d->sgBackupFail();
    emit d->sgBackupNoSpace();
    emit d->sgBackupUserCancel();
    emit d->sgBackupDeviceDrop();
    emit d->sgBackupLocked();
    emit d->sgBackupNoLockDown();
}

void TstDeviceBackupRun::endsAsTheDeviceSays_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<BackupResult>("result");
    QTest::addColumn<int>("reason");
    QTest::newRow("ok") << false << BackupResult::OK << int(DeviceBackupRun::NoReason);
    QTest::newRow("failed") << true << BackupResult::Fail << int(DeviceBackupRun::DeviceFailed);
    QTest::newRow("no backup program") << true << BackupResult::NoExe << int(DeviceBackupRun::DeviceFailed);
    QTest::newRow("no space") << true << BackupResult::NoSpace << int(DeviceBackupRun::NoSpace);
    QTest::newRow("not trusted") << true << BackupResult::NoLockDown << int(DeviceBackupRun::NoLockDown);
    QTest::newRow("locked") << true << BackupResult::Locked << int(DeviceBackupRun::DeviceLocked);
    QTest::newRow("unplugged") << true << BackupResult::DeviceDrop << int(DeviceBackupRun::DeviceDropped);
}

void TstDeviceBackupRun::endsAsTheDeviceSays()
{
    QFETCH(bool, fails);
    QFETCH(BackupResult, result);
    QFETCH(int, reason);
    if (fails)
        m_sim->failNextBackup(result, 30);
    makeRun();
    QSignalSpy shown(m_run.get(), &DeviceBackupRun::deviceProgress);
    QSignalSpy packing(m_run.get(), &DeviceBackupRun::packProgress);
    QSignalSpy finished(m_run.get(), &DeviceBackupRun::finished);
    QSignalSpy ended(m_run.get(), &DeviceBackupRun::ended);
    m_run->start(request());
    QCOMPARE(m_run->phase(), DeviceBackupRun::DeviceBackingUp);
    QVERIFY(m_run->running());
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() + ended.count() == 1, kLong);
    QVERIFY(!m_run->running());
    QCOMPARE(m_control->state(), int(BackupController::Idle));
    // The device reported on the way, and the bar only went forward.
    QVERIFY(shown.count() > 0);
    int last = 0;
    for (const QList<QVariant>& s : shown) {
        QVERIFY(s.at(0).toInt() >= last);
        last = s.at(0).toInt();
    }
    QVERIFY(last <= 50);
    // The device backup made for the packing does not outlive it; a failed
    // one is left to the end of the program.
    const QString copy = CDevice::instance()->backupPath() + "/" + CDevice::instance()->deviceUDID();
    if (!fails) {
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(m_run->phase(), DeviceBackupRun::Done);
        QCOMPARE(localFiles().size(), 1);
        QVERIFY(localFiles().first().endsWith(".data"));
        QCOMPARE(m_control->manager()->backups().size(), 1);
        QCOMPARE(m_control->manager()->backups().first().dataTypes, (QSet<int>{DT_Contact, DT_Note}));
        // Packing fills the second half, up to the whole bar.
        QVERIFY(packing.count() > 0);
        QCOMPARE(packing.last().at(0).toInt(), 100);
    } else {
        QCOMPARE(m_run->phase(), DeviceBackupRun::Failed);
        QCOMPARE(int(m_run->reason()), reason);
        QCOMPARE(ended.first().at(0).toInt(), reason);
        QVERIFY(localFiles().isEmpty());
        QCOMPARE(packing.count(), 0);
    }

    // Whatever the device says afterwards finds the run over.
    const auto phase = m_run->phase();
    const int reports = shown.count();
    sendLateEnds();
    QCOMPARE(m_run->phase(), phase);
    QCOMPARE(finished.count() + ended.count(), 1);
    QCOMPARE(shown.count(), reports);
    QCOMPARE(m_control->state(), int(BackupController::Idle));
    QCOMPARE(localFiles().size(), fails ? 0 : 1);
}

void TstDeviceBackupRun::stopQuestionInTheMiddle_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stopped") << true;
    QTest::newRow("goes on") << false;
}

void TstDeviceBackupRun::stopQuestionInTheMiddle()
{
    QFETCH(bool, stop);
    m_sim->setTiming(40, 2);
    makeRun();
    QSignalSpy finished(m_run.get(), &DeviceBackupRun::finished);
    QSignalSpy ended(m_run.get(), &DeviceBackupRun::ended);
    m_run->start(request());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->backupPercent() >= 10, kLong);

    // The question opens: the device holds while it is open.
    m_run->pause();
    QCOMPARE(m_run->phase(), DeviceBackupRun::Paused);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->backupPaused(), kLong);
    QVERIFY(m_run->running());
    QVERIFY(!m_run->progress()->isCreeping());

    m_run->resume(stop);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() + ended.count() == 1, kLong);
    if (stop) {
        // The device ends the stopped backup with the user's cancel.
        QCOMPARE(m_run->phase(), DeviceBackupRun::Failed);
        QCOMPARE(m_run->reason(), DeviceBackupRun::StoppedByUser);
        QCOMPARE(ended.first().at(0).toInt(), int(DeviceBackupRun::StoppedByUser));
        QVERIFY(localFiles().isEmpty());
        // A late "ok" of the stopped backup packs nothing.
        sendLateEnds();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(m_run->reason(), DeviceBackupRun::StoppedByUser);
        QVERIFY(localFiles().isEmpty());
    } else {
        QCOMPARE(m_run->phase(), DeviceBackupRun::Done);
        QCOMPARE(localFiles().size(), 1);
    }
}

void TstDeviceBackupRun::leavingEndsTheRunAtOnce()
{
    m_sim->setTiming(40, 2);
    makeRun();
    QSignalSpy ended(m_run.get(), &DeviceBackupRun::ended);
    QSignalSpy cancelled(CDevice::instance(), &CDevice::sgBackupUserCancel);
    m_run->start(request());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->backupPercent() >= 10, kLong);
    m_run->pause();
    // Yes to leaving: over here at once, before the device has answered.
    m_run->abandon();
    QVERIFY(!m_run->running());
    QCOMPARE(m_run->phase(), DeviceBackupRun::Failed);
    QCOMPARE(m_run->reason(), DeviceBackupRun::StoppedByUser);
    QCOMPARE(m_control->state(), int(BackupController::Idle));
    // The device is not left paused, and its late end changes nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->backupRunning(), kLong);
    QTRY_VERIFY_WITH_TIMEOUT(cancelled.count() == 1, kLong);
    sendLateEnds();
    QCOMPARE(ended.count(), 0);
    QCOMPARE(m_control->state(), int(BackupController::Idle));
    QVERIFY(localFiles().isEmpty());
}

void TstDeviceBackupRun::retryAfterAFailure()
{
    m_sim->failNextBackup(BackupResult::NoSpace, 20);
    makeRun();
    QSignalSpy finished(m_run.get(), &DeviceBackupRun::finished);
    QSignalSpy ended(m_run.get(), &DeviceBackupRun::ended);
    m_run->start(request());
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kLong);
    QCOMPARE(m_run->reason(), DeviceBackupRun::NoSpace);

    // Retry: a new run from the start, which the device completes.
    QSignalSpy shown(m_run.get(), &DeviceBackupRun::deviceProgress);
    m_run->start(request());
    QCOMPARE(m_run->reason(), DeviceBackupRun::NoReason);
    QCOMPARE(m_run->phase(), DeviceBackupRun::DeviceBackingUp);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLong);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(m_run->phase(), DeviceBackupRun::Done);
    QCOMPARE(localFiles().size(), 1);
    QVERIFY(!shown.isEmpty());
}

void TstDeviceBackupRun::deviceAsksForItsPassword()
{
    // The device's backups are encrypted: the run asks for its password,
    // the dialog has the device test it (as the real dialog does), and a
    // wrong one is asked again, saying so.
    m_sim->setBackupPassword(m_phone, "device key");
    makeRun();
    QSignalSpy asked(m_run.get(), &DeviceBackupRun::keyNeeded);
    QSignalSpy finished(m_run.get(), &DeviceBackupRun::finished);
    QSignalSpy ended(m_run.get(), &DeviceBackupRun::ended);
    connect(m_run.get(), &DeviceBackupRun::keyAccepted, m_run.get(), [this] { m_run->keepKey("device key"); });
    m_run->start(request());
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, kLong);
    QCOMPARE(asked.first().at(0).toBool(), false);
    QCOMPARE(m_run->phase(), DeviceBackupRun::AskingKey);
    // Nothing counts as running while the key is asked.
    QVERIFY(!m_run->running());
    CDevice* d = CDevice::instance();
    d->backup("not it");
    d->backupStart(true);
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 2, kLong);
    QCOMPARE(asked.last().at(0).toBool(), true);
    d->backup("device key");
    d->backupStart(true);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLong);
    QCOMPARE(ended.count(), 0);
    QCOMPARE(localFiles().size(), 1);
    // The accepted key is kept for this device's next backups.
    QCOMPARE(PreferenceData::instance()->iTunesPassword("run-phone"), QString("device key"));

    // Given up: the run stays failed, and a dialog closed later changes nothing.
    QSignalSpy asked2(m_run.get(), &DeviceBackupRun::keyNeeded);
    PreferenceData::instance()->saveITunesPassword("run-phone", QString());
    m_run->start(request());
    QTRY_COMPARE_WITH_TIMEOUT(asked2.count(), 1, kLong);
    m_run->keyRefused();
    QCOMPARE(m_run->phase(), DeviceBackupRun::Failed);
    QCOMPARE(m_run->reason(), DeviceBackupRun::KeyRefused);
    m_run->keyRefused();
    QCOMPARE(m_run->reason(), DeviceBackupRun::KeyRefused);
    QCOMPARE(finished.count(), 1);
}

void TstDeviceBackupRun::saveFolderGoneDuringTheRun()
{
    m_sim->setTiming(100, 2);
    makeRun();
    QSignalSpy missing(m_run.get(), &DeviceBackupRun::saveFolderMissing);
    QSignalSpy ended(m_run.get(), &DeviceBackupRun::ended);
    QSignalSpy finished(m_run.get(), &DeviceBackupRun::finished);
    m_run->start(request());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->backupPercent() >= 10, kLong);
    QVERIFY(QDir(m_folder).removeRecursively());
    // The next report stops the device; the user hears of it once.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kLong);
    QCOMPARE(missing.count(), 1);
    QCOMPARE(finished.count(), 0);
    QVERIFY(QList<int>({DeviceBackupRun::StoppedByUser, DeviceBackupRun::StoppedAtEnd,
                        DeviceBackupRun::SaveFolderMissing})
                .contains(ended.first().at(0).toInt()));
    QVERIFY(!QFileInfo::exists(m_folder));
}

void TstDeviceBackupRun::packingAsksForRoom_data()
{
    QTest::addColumn<bool>("giveUp");
    QTest::newRow("room made") << false;
    QTest::newRow("given up") << true;
}

void TstDeviceBackupRun::packingAsksForRoom()
{
    QFETCH(bool, giveUp);
    CleanableVolumes vols;
    vols.add(m_folder, 10);
    os::setVolumeProvider(&vols);
    auto restore = qScopeGuard([] { os::setVolumeProvider(nullptr); });
    makeRun();
    QSignalSpy asked(m_run.get(), &DeviceBackupRun::roomQuestion);
    QSignalSpy finished(m_run.get(), &DeviceBackupRun::finished);
    QSignalSpy ended(m_run.get(), &DeviceBackupRun::ended);
    m_run->start(request());
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, kLong);
    QVERIFY(asked.first().at(0).toLongLong() > 10);
    QVERIFY(m_run->roomQuestionOpen());
    QVERIFY(m_run->packing());
    // "OK" with the disk still full: asked again, the packing still holds.
    m_run->roomAnswered(true);
    QCOMPARE(asked.count(), 2);
    QVERIFY(m_run->roomQuestionOpen());
    QCOMPARE(finished.count() + ended.count(), 0);
    if (giveUp) {
        m_run->roomAnswered(false);
        QVERIFY(!m_run->roomQuestionOpen());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kLong);
        QCOMPARE(ended.first().at(0).toInt(), int(DeviceBackupRun::PackFailed));
        QTRY_VERIFY_WITH_TIMEOUT(localFiles().isEmpty(), kLong);
    } else {
        vols.roomMade = true;
        m_run->roomAnswered(true);
        QVERIFY(!m_run->roomQuestionOpen());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLong);
        QCOMPARE(asked.count(), 2);
        QCOMPARE(localFiles().size(), 1);
    }
    QCOMPARE(finished.count() + ended.count(), 1);
}

void TstDeviceBackupRun::stopWhilePacking_data()
{
    QTest::addColumn<bool>("leave");
    QTest::newRow("stop asked") << false;
    QTest::newRow("page left") << true;
}

void TstDeviceBackupRun::stopWhilePacking()
{
    QFETCH(bool, leave);
    // The save folder's disk is full: the packing holds at its question
    // for room, a known place for the stop to come.
    FakeVolumes vols;
    vols.add(m_folder, 10);
    os::setVolumeProvider(&vols);
    auto restore = qScopeGuard([] { os::setVolumeProvider(nullptr); });
    makeRun();
    QSignalSpy need(m_control.get(), &BackupController::roomNeeded);
    QSignalSpy packed(m_control.get(), &BackupController::packFinished);
    QSignalSpy finished(m_run.get(), &DeviceBackupRun::finished);
    QSignalSpy ended(m_run.get(), &DeviceBackupRun::ended);
    m_run->start(request());
    QTRY_COMPARE_WITH_TIMEOUT(need.count(), 1, kLong);
    QCOMPARE(m_run->phase(), DeviceBackupRun::Packing);
    QVERIFY(m_run->packing());
    QVERIFY(m_run->running());
    const QString copy = CDevice::instance()->backupPath() + "/" + CDevice::instance()->deviceUDID();
    QVERIFY(QFileInfo(copy).isDir());

    if (!leave) {
        m_run->holdCreeping();
        m_run->stopPacking();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kLong);
        QCOMPARE(ended.first().at(0).toInt(), int(DeviceBackupRun::StoppedAtEnd));
    } else {
        m_run->abandon();
        QVERIFY(!m_run->running());
        // The packing's own end comes later and finds the run over.
        QTRY_COMPARE_WITH_TIMEOUT(packed.count(), 1, kLong);
        QCOMPARE(ended.count(), 0);
        QCOMPARE(m_run->reason(), DeviceBackupRun::StoppedByUser);
    }
    QCOMPARE(m_run->phase(), DeviceBackupRun::Failed);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_control->state(), int(BackupController::Idle));
    QVERIFY(!m_control->isPacking());
    // No half file, and no device backup: the packing's end removed it.
    QTRY_VERIFY_WITH_TIMEOUT(localFiles().isEmpty(), kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(copy), kLong);
}

void TstDeviceBackupRun::closeQuestionFollowsTheRun_data()
{
    QTest::addColumn<QString>("state"); // idle, backing up, paused, failed, abandoned
    QTest::addColumn<DeviceBackupRun::LeaveQuestion>("close");
    using Q = DeviceBackupRun::LeaveQuestion;
    QTest::newRow("idle") << "idle" << Q::None;
    QTest::newRow("backing up") << "backing up" << Q::StopsBackup;
    QTest::newRow("paused by a question") << "paused" << Q::StopsBackup;
    QTest::newRow("failed") << "failed" << Q::None;
    QTest::newRow("abandoned") << "abandoned" << Q::None;
}

void TstDeviceBackupRun::closeQuestionFollowsTheRun()
{
    QFETCH(QString, state);
    QFETCH(DeviceBackupRun::LeaveQuestion, close);
    m_sim->setTiming(40, 2);
    if (state == QLatin1String("failed"))
        m_sim->failNextBackup(BackupResult::Fail, 10);
    makeRun();
    QSignalSpy ended(m_run.get(), &DeviceBackupRun::ended);
    if (state != QLatin1String("idle"))
        m_run->start(request());
    if (state == QLatin1String("paused"))
        m_run->pause();
    else if (state == QLatin1String("failed"))
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kLong);
    else if (state == QLatin1String("abandoned"))
        m_run->abandon();
    QCOMPARE(m_run->closeQuestion(), close);
    if (state == QLatin1String("paused"))
        m_run->resume(true);
}

QTEST_GUILESS_MAIN(TstDeviceBackupRun)
#include "tst_devicebackuprun.moc"
