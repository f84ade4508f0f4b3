/*
 * Drives CDevice against its simulated backend, with JSON scenarios written to a temporary folder
 * taking the place of hardware. A test writes a scenario, lets freshInstance() rebuild the CDevice
 * singleton so that the environment variable is read anew, starts monitoring and then watches
 * signals and the device list. Between tests cleanup() drops both the singleton and the variable,
 * while the temporary folder and the log file in it last for the whole run. Backups, restore
 * sessions and scanning mode are played this way, and scenarios that are refused must leave their
 * reason in the log.
 */
#include "BackupFixture.h"
#include "CDevice.h"
#include "Log.h"
#include "NoDeviceBackend.h"
#include "SimulatedDevices.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

// The backend is chosen from KALDERON_DEVICE_SCENARIO when the object is made.
class TstDeviceScenario : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void withoutScenarioNoDeviceSupport();
    void scenarioRestoreSessions_data();
    void scenarioRestoreSessions();
    void restoreSessionWaitEnds_data();
    void restoreSessionWaitEnds();
    void scenarioPlaysDevicesAndEvents();
    void scenarioOffersScanningModeFiles();
    void backupContentBeyondTheLimitFailsTheBackup_data();
    void backupContentBeyondTheLimitFailsTheBackup();
    void badScenarioLeavesNoDevices_data();
    void badScenarioLeavesNoDevices();

private:
    CDevice* freshInstance(const QByteArray& scenarioPath);
    QString write(const QString& name, const QByteArray& content);
    QByteArray logText();

    // Shared by the whole run: scenario files, the log and the folder given to CDevice as its
    // temporary prefix all live here. A test that reuses a file name overwrites the earlier
    // content, because write() truncates.
    QTemporaryDir m_tmp;
};

void TstDeviceScenario::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // The log goes into the temporary folder so that logText() can read it back; several tests
    // look for the reason of a failure there.
    SetLogfile2(m_tmp.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    SetLogLevel(0);
}

// Qt Test calls this after each data row too, also when the row failed, so no scenario leaks into
// the next one.
void TstDeviceScenario::cleanup()
{
    CDevice::releaseInstance();
    qunsetenv("KALDERON_DEVICE_SCENARIO");
}

// An empty path means no scenario: the variable is then removed instead of being set to an empty
// value.
CDevice* TstDeviceScenario::freshInstance(const QByteArray& scenarioPath)
{
    // The old object has to go before instance() is called. The backend is chosen at construction,
    // so a singleton still alive would go on playing the previous scenario.
    CDevice::releaseInstance();
    if (scenarioPath.isEmpty())
        qunsetenv("KALDERON_DEVICE_SCENARIO");
    else
        qputenv("KALDERON_DEVICE_SCENARIO", scenarioPath);
    CDevice* dev = CDevice::instance();
    dev->setTmpPrefixPath(m_tmp.path());
    return dev;
}

// Gives back an empty path when the file cannot be opened, which freshInstance() would take as no
// scenario; callers therefore check the path or the backend class. The QFile destructor flushes
// and closes the file before the caller can use the path.
QString TstDeviceScenario::write(const QString& name, const QByteArray& content)
{
    const QString path = m_tmp.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(content);
    return path;
}

// Reads the whole log from the start. A log that cannot be opened reads as empty, so a search in
// it fails instead of crashing.
QByteArray TstDeviceScenario::logText()
{
    QFile f(m_tmp.filePath(QStringLiteral("test.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TstDeviceScenario::withoutScenarioNoDeviceSupport()
{
    CDevice* dev = freshInstance(QByteArray());
    // The cast gives null for another backend class, so this checks which backend was chosen.
    QVERIFY(qobject_cast<NoDeviceBackend*>(dev->backend()));
    QSignalSpy list(dev, &CDevice::sgDeviceList);
    // Watching cannot start, and the reason is there to show.
    QCOMPARE(dev->startMonitor(QString()), -1);
    QVERIFY(!dev->monitorProblem().isEmpty());
    QVERIFY(dev->deviceList().isEmpty());
    QVERIFY(!dev->supportDevice());
    QVERIFY(!dev->firmwareExist());
    // The spy was attached before startMonitor(), so a list signal emitted by the failed start
    // would be counted here.
    QCOMPARE(list.count(), 0);
}

// The answers column is used beyond the first session: its last entry is what finish() must
// repeat, and its first is what begin() of a later session must give.
void TstDeviceScenario::scenarioRestoreSessions_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QList<int>>("answers"); // begin, then a write per record (RecordWriteResult)
    // Records the simulated device holds after three writes; a record whose write was answered
    // with a failure can be among them.
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("listedAfter");
    const int ok = int(RecordWriteResult::OK);
    const QByteArray device = R"("devices": [ { "udid": "UDID-R", "status": 1 } ])";
    QTest::newRow("takes every record")
        << QByteArray("{ \"restoreStepMs\": 1, " + device + " }") << QList<int>{ok, ok, ok, ok} << 3 << true;
    // With atRecord 1, begin() is OK and the first write already answers DeviceGone, yet that
    // record counts as kept. The two writes after it get the same answer and add nothing, so one
    // record remains.
    QTest::newRow("drops out after one record")
        << QByteArray(R"({ "restoreStepMs": 1, "failNextRestore": { "result": "devicegone", "atRecord": 1 }, )"
                      + device + " }")
        << QList<int>{ok, int(RecordWriteResult::DeviceGone), int(RecordWriteResult::DeviceGone),
                      int(RecordWriteResult::DeviceGone)}
        << 1 << false;
    // With atRecord 2, begin() and the first write are OK, and the second write fails but its
    // record stays. The third write fails without being kept, which leaves Contact 0 and Contact
    // 1.
    QTest::newRow("refuses the second record, keeping it")
        << QByteArray(R"({ "restoreStepMs": 1, "failNextRestore": { "result": "fail", "atRecord": 2 }, )"
                      + device + " }")
        << QList<int>{ok, ok, int(RecordWriteResult::Fail), int(RecordWriteResult::Fail)} << 2 << true;
    // Here begin() itself refuses, each write repeats that answer and nothing is kept; the device
    // stays in the list.
    QTest::newRow("not trusted")
        << QByteArray(R"({ "devices": [ { "udid": "UDID-R", "status": 1, "trusted": false } ] })")
        << QList<int>{int(RecordWriteResult::NotTrusted), int(RecordWriteResult::NotTrusted),
                      int(RecordWriteResult::NotTrusted), int(RecordWriteResult::NotTrusted)}
        << 0 << true;
}

void TstDeviceScenario::scenarioRestoreSessions()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QList<int>, answers);
    QFETCH(int, kept);
    QFETCH(bool, listedAfter);
    CDevice* dev = freshInstance(write(QStringLiteral("restore.json"), scenario).toLocal8Bit());
    auto* sim = qobject_cast<SimulatedDevices*>(dev->backend());
    QVERIFY(sim);
    QCOMPARE(dev->startMonitor(QString()), 0);
    // The list may fill only once the event loop runs, so this polls instead of comparing at once.
    QTRY_COMPARE(dev->deviceList().size(), 1);
    _device_st* d = dev->deviceList().first();
    QVERIFY(!dev->openRecordWriter(nullptr));
    void* handle = dev->getDeviceHandle(d);
    std::shared_ptr<DeviceRecordWriter> writer = dev->openRecordWriter(handle);
    QVERIFY(writer);
    // The answer of begin() comes first, so got[0] belongs to it and got[i + 1] to the record
    // Contact i.
    QList<int> got{int(writer->begin(3, 0))};
    // Writing goes on after a failed answer on purpose: a session that has failed must keep giving
    // the same answer.
    for (int i = 0; i < 3; ++i) {
        DeviceRecord r;
        r.title = QStringLiteral("Contact %1").arg(i);
        got << int(writer->write(r));
    }
    QCOMPARE(got, answers);
    QCOMPARE(sim->restoredRecords(d).size(), kept);
    if (listedAfter) {
        QCOMPARE(int(writer->finish()), answers.last());
        // A later session is told what the device holds, what the session
        // that failed gave it included; asking before begin() breaks it.
        QList<DeviceRecord> held;
        QCOMPARE(int(dev->openRecordWriter(handle)->heldRecords(&held)), int(RecordWriteResult::Fail));
        std::shared_ptr<DeviceRecordWriter> again = dev->openRecordWriter(handle);
        const int began = int(again->begin(0, 0));
        // In the row that refuses a record this is OK again, because failNextRestore applied to
        // the earlier session only.
        QCOMPARE(began, answers.first());
        QCOMPARE(int(again->heldRecords(&held)), began);
        QStringList titles;
        for (const DeviceRecord& r : held)
            titles << r.title;
        QStringList expected;
        // Testing began in the loop condition keeps the expected list empty when the session was
        // refused. With kept at 2 it becomes Contact 0, Contact 1.
        for (int i = 0; began == int(RecordWriteResult::OK) && i < kept; ++i)
            expected << QStringLiteral("Contact %1").arg(i);
        QCOMPARE(titles, expected);
    } else {
        // The device leaves the list as if its cable was pulled; the old
        // handle opens nothing any more.
        QTRY_VERIFY(dev->deviceList().isEmpty());
        QVERIFY(!dev->openRecordWriter(handle));
    }
}

void TstDeviceScenario::restoreSessionWaitEnds_data()
{
    // Chooses what ends the wait: removing the device, or shutting the whole simulation down.
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<int>("answer");
    QTest::newRow("device leaves") << true << int(RecordWriteResult::DeviceGone);
    // The device is still there when the simulation goes: the session is
    // only no longer held.
    QTest::newRow("simulation goes away") << false << int(RecordWriteResult::OK);
}

// Ten minutes a record: a session on the restore's worker thread that slept
// them out would hold that thread long after its device left, or after the
// simulation went away at the end of the program.
void TstDeviceScenario::restoreSessionWaitEnds()
{
    QFETCH(bool, unplug);
    QFETCH(int, answer);
    CDevice* dev = freshInstance(write(QStringLiteral("slow.json"),
                                       R"({ "restoreStepMs": 600000, "devices": [ { "udid": "UDID-S", "status": 1 } ] })")
                                     .toLocal8Bit());
    auto* sim = qobject_cast<SimulatedDevices*>(dev->backend());
    QVERIFY(sim);
    QCOMPARE(dev->startMonitor(QString()), 0);
    QTRY_COMPARE(dev->deviceList().size(), 1);
    _device_st* d = dev->deviceList().first();
    std::shared_ptr<DeviceRecordWriter> writer = dev->openRecordWriter(dev->getDeviceHandle(d));
    QVERIFY(writer);
    // The worker captures this and the writer by value, so both outlive the test function if a
    // check returns early while the thread still runs. The -1 stays until begin() has returned.
    auto got = std::make_shared<std::atomic<int>>(-1);
    QThread* worker = QThread::create([writer, got] { got->store(int(writer->begin(1, 0))); });
    worker->start();
    // Only once the simulation counts the session as waiting does the test go on; otherwise the
    // removal could come before begin() had started to wait.
    QTRY_COMPARE(sim->restoreSessionsWaiting(d), 1);
    QVERIFY(!worker->isFinished());
    if (unplug)
        sim->removeDevice(d);
    else
        sim->shutdown();
    // One minute leaves room for a slow machine and is still far below the ten minutes of a
    // record, so finishing in time shows that the wait was cut short.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 60000);
    QCOMPARE(got->load(), answer);
    // Reached only after the thread has finished, since a failed check above returns first;
    // destroying a running QThread would abort the program.
    delete worker;
}

// By the scenario's clock UDID-TWO appears at 50 ms, UDID-ONE turns normal and trusted at 400 ms,
// and UDID-TWO leaves at 700 ms. The checks below follow that order.
void TstDeviceScenario::scenarioPlaysDevicesAndEvents()
{
    // A device that is not paired yet, is trusted a moment later, and a
    // second one that is plugged in and out.
    const QString path = write(QStringLiteral("scenario.json"), R"({
      "stepMs": 5, "percentPerStep": 25,
      "devices": [
        { "udid": "UDID-ONE", "name": "Anna's iPhone", "productType": "iPhone9,1",
          "version": "12.4.1", "serial": "F2LXK0AAHG7F", "ecid": "1311768467463790320",
          "trusted": false, "status": 5,
          "events": [ { "atMs": 400, "status": 1, "trusted": true } ] },
        { "udid": "UDID-TWO", "type": "iPod touch 4", "ecid": 42,
          "events": [ { "atMs": 50, "status": 2 }, { "atMs": 700, "status": 0 } ] }
      ]
    })");
    QVERIFY(!path.isEmpty());
    CDevice* dev = freshInstance(path.toLocal8Bit());
    QVERIFY(qobject_cast<SimulatedDevices*>(dev->backend()));
    QSignalSpy list(dev, &CDevice::sgDeviceList);
    QSignalSpy other(dev, &CDevice::sgDeviceOnOther);
    QSignalSpy normal(dev, &CDevice::sgDeviceOnNormal);
    QSignalSpy noLockdown(dev, &CDevice::sgBackupNoLockDown);
    QSignalSpy ok(dev, &CDevice::sgBackupOK);

    QCOMPARE(dev->startMonitor(QString()), 0);
    QVERIFY(other.wait());
    QCOMPARE(dev->deviceName(), QStringLiteral("Anna's iPhone"));
    QCOMPARE(dev->deviceType(), QStringLiteral("iPhone 7"));
    // The ECID is text in the scenario because it lies above 2^53, where a double no longer holds
    // every integer exactly. A small one such as 42 may be a plain number.
    QCOMPARE(dev->deviceECID(), quint64(1311768467463790320ull));

    // The device is listed but not trusted yet, so the backup must end with the no-lockdown
    // signal.
    dev->backupStart(false);
    QVERIFY(noLockdown.wait());

    QTRY_COMPARE(dev->deviceList().size(), 2);
    QCOMPARE(dev->deviceType(dev->deviceList().at(1)), QStringLiteral("iPod touch 4"));
    QCOMPARE(dev->deviceECID(dev->deviceList().at(1)), quint64(42));

    QVERIFY(normal.wait());
    // The same call now succeeds, because the event at 400 ms made the device trusted.
    dev->backupStart(false);
    QVERIFY(ok.wait());
    // A backup is stored in a folder named after the UDID below backupPath().
    QVERIFY(QFile::exists(dev->backupPath() + QStringLiteral("/UDID-ONE/Manifest.db")));

    // Status 0 unplugs UDID-TWO, which leaves UDID-ONE alone in the list.
    QTRY_COMPARE(dev->deviceList().size(), 1);
    // Plug-ins that fall into the same timer tick on a busy machine may be
    // announced by one list change; the unplugging always comes last.
    QVERIFY(list.count() >= 2);
}

// A direct scan reads the folder the scenario names (beside the scenario
// file when relative), only while the device is in scanning mode.
void TstDeviceScenario::scenarioOffersScanningModeFiles()
{
    const QString path = write(QStringLiteral("scanning.json"), R"({
      "scanningMode": true,
      "plugin": { "url": "http://127.0.0.1:9/plugin.zip", "size": 4096,
                  "md5": "00112233445566778899aabbccddeeff",
                  "sha1": "00112233445566778899aabbccddeeff00112233" },
      "devices": [
        { "udid": "UDID-OLD", "productType": "iPhone3,1", "status": 4,
          "scanningModeFolder": "phone-files", "scanningModeMsPerFile": 15,
          "events": [ { "atMs": 200, "status": 1 } ] }
      ]
    })");
    QVERIFY(!path.isEmpty());
    CDevice* dev = freshInstance(path.toLocal8Bit());
    QSignalSpy ramdisk(dev, &CDevice::sgDeviceOnRamdisk);
    QCOMPARE(dev->startMonitor(QString()), 0);
    QVERIFY(ramdisk.wait());
    const ScanningModeSource source = dev->backend()->scanningModeSource(dev->currentDevice());
    // The relative folder name is resolved against the folder of scanning.json. The test never
    // creates phone-files: only the path is checked.
    QCOMPARE(source.folder, m_tmp.filePath(QStringLiteral("phone-files")));
    QCOMPARE(source.msPerFile, 15);
    QVERIFY(dev->supportDevice());
    QCOMPARE(dev->firmwareUrl(), QStringLiteral("http://127.0.0.1:9/plugin.zip"));
    QCOMPARE(dev->firmwareSize(), 4096);
    // The scenario holds the digests as hex text while the check takes raw bytes: 32 digits make
    // 16 bytes of MD5, 40 digits make 20 bytes of SHA-1.
    QVERIFY(dev->firmwareHash(QByteArray::fromHex("00112233445566778899aabbccddeeff"),
                              QByteArray::fromHex("00112233445566778899aabbccddeeff00112233")));
    // The event at 200 ms moves the device to normal mode, after which the source must have an
    // empty folder.
    QTRY_COMPARE(dev->currentDeviceStatus(), int(DeviceNormal));
    QVERIFY(dev->backend()->scanningModeSource(dev->currentDevice()).folder.isEmpty());
}

// A scenario's backup content that a simulated backup cannot hold (by count
// or by size) is never cut without a word: the backup fails, and the log
// says what did not fit. Content within the limits is backed up whole.
void TstDeviceScenario::backupContentBeyondTheLimitFailsTheBackup_data()
{
    QTest::addColumn<int>("maxFiles");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("fits");
    // The content is three files of 1000, 1000 and 1500 bytes, 3500 in all. Exactly three files
    // are allowed here, so reaching the count limit is still within it.
    QTest::newRow("within both limits") << 3 << qint64(10000) << true;
    QTest::newRow("one file too many") << 2 << qint64(10000) << false;
    // No single file reaches 2500 bytes; it is the sum of 3500 that goes over the limit.
    QTest::newRow("a file too large") << 3 << qint64(2500) << false;
}

void TstDeviceScenario::backupContentBeyondTheLimitFailsTheBackup()
{
    QFETCH(int, maxFiles);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, fits);
    BackupFixture::Options o;
    // Gives each row its own UDID, such as content-one-file-too-many, so the check for a missing
    // Manifest.db cannot meet the backup of another row.
    o.udid = QStringLiteral("content-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    o.files = {{QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG"), QByteArray(1000, 'a')},
               {QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0002.JPG"), QByteArray(1000, 'b')},
               {QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0003.MOV"), QByteArray(1500, 'c')}};
    const BackupFixture::Result content = BackupFixture::write(m_tmp.filePath(QStringLiteral("content")), o);
    QVERIFY(content.ok);
    // The two-argument arg() fills both places in one pass, so a percent sign inside the folder
    // path is not taken for a placeholder.
    const QString path = write(QStringLiteral("content.json"), QStringLiteral(R"({
      "stepMs": 5, "percentPerStep": 50,
      "devices": [ { "udid": "%2", "status": 1, "backupContentFolder": "%1" } ]
    })").arg(content.path, o.udid).toUtf8());
    // The limits are static and must be in force while the object is made. They are set back to
    // 20000 files and 256 MiB before the first check that could leave the function, so later tests
    // are not affected.
    SimulatedDevices::setContentLimits(maxFiles, maxBytes);
    CDevice* dev = freshInstance(path.toLocal8Bit());
    SimulatedDevices::setContentLimits(20000, 256LL * 1024 * 1024);
    QVERIFY(qobject_cast<SimulatedDevices*>(dev->backend()));
    QSignalSpy ok(dev, &CDevice::sgBackupOK);
    QSignalSpy failed(dev, &CDevice::sgBackupFail);
    QSignalSpy normal(dev, &CDevice::sgDeviceOnNormal);
    QCOMPARE(dev->startMonitor(QString()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(normal.count() > 0, 30000);
    dev->backupStart(false);
    // Waiting for the sum ends the wait on either outcome; the next check then tells which one it
    // was.
    QTRY_VERIFY_WITH_TIMEOUT(ok.count() + failed.count() == 1, 30000);
    QCOMPARE(ok.count(), fits ? 1 : 0);
    const QString backup = dev->backupPath() + QLatin1Char('/') + o.udid;
    if (fits) {
        const QString stored = BackupFixture::storedPath(backup, QStringLiteral("CameraRollDomain"),
                                                         QStringLiteral("Media/DCIM/100APPLE/IMG_0003.MOV"));
        QFile f(stored);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(1500, 'c'));
    } else {
        QVERIFY(!QFile::exists(backup + QStringLiteral("/Manifest.db")));
        const QByteArray log = logText();
        // The log also holds the messages of earlier rows, so the limits of this row are part of
        // the searched text, for example 2 files or 10000 bytes.
        QVERIFY2(log.contains("beyond the " + QByteArray::number(maxFiles) + " files or "
                              + QByteArray::number(maxBytes) + " bytes a simulated backup holds"),
                 log.right(2000).constData());
        QVERIFY(log.contains("simulated backup not written"));
    }
}

// Each row pairs a scenario with a piece of the message that must appear in the log.
void TstDeviceScenario::badScenarioLeavesNoDevices_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("not json") << QByteArray(R"({"devices": [ {"udid": "A" )") << QByteArray("not valid JSON");
    QTest::newRow("not an object") << QByteArray("[1, 2]") << QByteArray("not an object");
    QTest::newRow("devices not a list") << QByteArray(R"({"devices": {}})") << QByteArray("not a list");
    QTest::newRow("udid missing") << QByteArray(R"({"devices": [ {"name": "x", "status": 1} ]})")
                                  << QByteArray("\"udid\" missing");
    // The UDID becomes a folder name below the backup path, so one that contains path separators
    // is refused.
    QTest::newRow("udid is a path") << QByteArray(R"({"devices": [ {"udid": "../../x", "status": 1} ]})")
                                    << QByteArray("not a plain name");
    QTest::newRow("status out of range") << QByteArray(R"({"devices": [ {"udid": "A", "status": 9} ]})")
                                         << QByteArray("\"status\" is not 0 to 5");
    QTest::newRow("ecid not a number") << QByteArray(R"({"devices": [ {"udid": "A", "ecid": "12ab", "status": 1} ]})")
                                       << QByteArray("\"ecid\"");
    QTest::newRow("unknown failure") << QByteArray(R"({"failNextBackup": {"result": "boom"}, "devices": []})")
                                     << QByteArray("unknown \"result\"");
    QTest::newRow("plugin without digests")
        << QByteArray(R"({"plugin": {"url": "http://127.0.0.1:9/p.zip"}, "devices": []})") << QByteArray("\"plugin\" needs");
    QTest::newRow("plugin not an object") << QByteArray(R"({"plugin": "x", "devices": []})")
                                          << QByteArray("\"plugin\" is not an object");
    // Empty content marks the row in which no file is written at all.
    QTest::newRow("missing file") << QByteArray() << QByteArray("cannot open");
}

void TstDeviceScenario::badScenarioLeavesNoDevices()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, reason);
    const QString path = content.isEmpty() ? m_tmp.filePath(QStringLiteral("absent.json"))
                                           : write(QStringLiteral("bad.json"), content);
    // Remembers where the log ends now, so that the search below sees only what this row added and
    // not the reasons of earlier rows.
    const int logBefore = logText().size();
    CDevice* dev = freshInstance(path.toLocal8Bit());
    // A scenario that is refused leaves the same backend as having no scenario.
    QVERIFY(qobject_cast<NoDeviceBackend*>(dev->backend()));
    QCOMPARE(dev->startMonitor(QString()), -1);
    QSignalSpy list(dev, &CDevice::sgDeviceList);
    QSignalSpy off(dev, &CDevice::sgDeviceOff);
    dev->simulateDeviceOn();
    // wait() counts only signals that arrive after it is called, so sgDeviceOff has to come
    // through the event loop, not from within simulateDeviceOn().
    QVERIFY(off.wait());
    QCOMPARE(list.count(), 0);
    QVERIFY(dev->deviceList().isEmpty());

    const QByteArray log = logText().mid(logBefore);
    QVERIFY2(log.contains("device scenario") && log.contains(path.toLocal8Bit()), log.constData());
    QVERIFY2(log.contains(reason), log.constData());
    QVERIFY(log.contains("no device will be listed"));
}

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TstDeviceScenario)
#include "tst_device_scenario.moc"
