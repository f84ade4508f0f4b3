// The firmware repair's run without any form: RepairRun downloads a firmware
// from a loopback server, checks and unpacks it and hands it to a restore
// program (shell-script stand-ins that print progress lines, fail, crash,
// cannot start or take their time), with a simulated device in recovery
// mode. What the run says (its signals) and asks is recorded and answered
// here as the page would.

#include "RepairTestFiles.h"
#include "CDevice.h"
#include "TestClock.h"
#include "DeviceIpswUrlHelper.h"
#include "FakeVolumes.h"
#include "FileDownloadHelper.h"
#include "JxSettings.h"
#include "LoopbackHttpServer.h"
#include "PreferenceData.h"
#include "RepairRun.h"
#include "SettingKeys.h"
#include "SimulatedDevices.h"


#include <QCryptographicHash>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const int kLong = 60000;
const quint64 kEcid = (quint64(1) << 63) + 5;
const QString kFirmwarePath = QStringLiteral("/fw/iPhone_4.7_15.8.3_19H386_Restore.ipsw");

// The iPhone 7 firmware the catalogue below names.
QByteArray firmwareZip(const QString& dir, int imageBytes)
{
    return repairfiles::firmwareZip(dir, QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), imageBytes);
}

QString catalogue(const QString& url, const QString& hash)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><devices><device name=\"iPhone\">"
                          "<type name=\"iPhone 7\"><typekey name=\"iPhone9,1\">"
                          "<model name=\"A1660\" version=\"15.8.3\" url=\"%1\" hash=\"%2\" idfcode=\"D10AP\"/>"
                          "</typekey></type></device></devices>")
        .arg(url.toHtmlEscaped(), hash);
}

// The page's side of the run: the device and the job's stop flag.
class Host : public RepairRun::Context {
public:
    CDevice* runDevice() const override { return CDevice::instance(); }
    bool runStopped() const override { return stopped; }
    void setRunStopped(bool s) override { stopped = s; }
    bool stopped = false;
};
} // namespace

class TstRepairRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void downloadCheckUnpackRestore();
    void checksumMismatchTwiceOffersSelect();
    void restoreProgramFails_data();
    void restoreProgramFails();
    void stopDuringDownload();
    void deviceGoneDuringDownload();
    void leavingDuringTheRestore_data();
    void leavingDuringTheRestore();
    void firmwareFolderIsOnePart_data();
    void firmwareFolderIsOnePart();
    void selectJudgedWhereItUnpacks_data();
    void selectJudgedWhereItUnpacks();

private:
    // A run on the device information of the catalogue's iPhone 7, with
    // every signal written into m_events.
    RepairRun* makeRun(const QString& url, const QString& hash);
    QString firmwareFolder() const;
    QString writeProgram(const QString& name, const QByteArray& text);
    bool placeFirmware();
    // Starts the run on a firmware already in its folder and waits until the
    // restore program runs (or the run failed).
    void repairWithPlacedFirmware(const QString& program);

    QTemporaryDir m_dir;
    SimulatedDevices* m_sim = nullptr;
    Host m_host;
    RepairRun* m_run = nullptr;
    QStringList m_events;
    QList<RepairRun::Question> m_questions;
    QList<RepairRun::Lead> m_leads;
    QList<int> m_bars;
};

void TstRepairRun::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TstRepairRun::init()
{
    // The keep-online notice has been answered for good, unless a case
    // says otherwise.
    JxSettings::instance()->setValue(SettingKeys::NetworkNoticeShown, 1);
    RepairRun::setRestoreProgram(QString());
    m_sim = SimulatedDevices::install();
    m_sim->setTiming(20, 5);
    CDevice::instance()->setEnabledAutoCurrentDevice(true);
    DeviceInfo info;
    info.udid = QStringLiteral("00008030-001A2B3C4D5E6F70");
    info.name = QStringLiteral("Anna's iPhone");
    info.type = QStringLiteral("iPhone 7");
    info.productType = QStringLiteral("iPhone9,1");
    info.productCode = QStringLiteral("D10AP");
    info.version = QStringLiteral("15.8.3");
    info.ecid = kEcid;
    m_sim->addDevice(info, DeviceRecovery);
    CDevice::instance()->startMonitor(QString());
    QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->currentDeviceStatus(), int(DeviceRecovery), kLong);
    m_host.stopped = false;
    m_events.clear();
    m_questions.clear();
    m_leads.clear();
    m_bars.clear();
}

void TstRepairRun::cleanup()
{
    delete m_run;
    m_run = nullptr;
    QDir(firmwareFolder()).removeRecursively();
}

RepairRun* TstRepairRun::makeRun(const QString& url, const QString& hash)
{
    DeviceIpswUrlHelper::resetCatalogue();
    DeviceIpswUrlHelper::parseCatalogue(catalogue(url, hash));
    m_run = new RepairRun(m_host);
    m_run->loadCatalogue();
    m_run->choice().deviceName = QStringLiteral("iPhone");
    m_run->choice().deviceType = QStringLiteral("iPhone 7");
    m_run->choice().aNumber = QStringLiteral("A1660");
    m_run->setStep(RepairSteps::DeviceInfo);
    RepairRun* run = m_run;
    connect(run, &RepairRun::downloadStarted, this, [this] { m_events << QStringLiteral("downloadStarted"); });
    connect(run, &RepairRun::downloadSkipped, this, [this] { m_events << QStringLiteral("downloadSkipped"); });
    connect(run, &RepairRun::downloadDone, this, [this] { m_events << QStringLiteral("downloadDone"); });
    connect(run, &RepairRun::downloadFailed, this,
            [this](int error) { m_events << QStringLiteral("downloadFailed:%1").arg(error); });
    connect(run, &RepairRun::unpackingStarted, this, [this] { m_events << QStringLiteral("unpackingStarted"); });
    connect(run, &RepairRun::unpackingDone, this, [this] { m_events << QStringLiteral("unpackingDone"); });
    connect(run, &RepairRun::unpackingEnded, this, [this] { m_events << QStringLiteral("unpackingEnded"); });
    connect(run, &RepairRun::restoreStarted, this, [this] { m_events << QStringLiteral("restoreStarted"); });
    connect(run, &RepairRun::repaired, this, [this] { m_events << QStringLiteral("repaired"); });
    connect(run, &RepairRun::failed, this, [this] { m_events << QStringLiteral("failed"); });
    connect(run, &RepairRun::asking, this, [this](RepairRun::Question q, const QStringList&) {
        m_events << QStringLiteral("asking");
        m_questions << q;
    });
    connect(run, &RepairRun::lead, this, [this](RepairRun::Lead where) { m_leads << where; });
    connect(run, &RepairRun::barChanged, this, [this](int value) { m_bars << value; });
    return run;
}

QString TstRepairRun::firmwareFolder() const
{
    return RepairRun::firmwareFolderFor(PreferenceData::instance()->tmpUnzipPath(), QStringLiteral("iPhone"),
                                        QStringLiteral("iPhone 7"), QStringLiteral("iPhone9,1"),
                                        QStringLiteral("A1660"));
}

QString TstRepairRun::writeProgram(const QString& name, const QByteArray& text)
{
    return repairfiles::writeProgram(m_dir.path(), name, text);
}

bool TstRepairRun::placeFirmware()
{
    return repairfiles::placeFirmware(firmwareFolder(), firmwareZip(m_dir.path(), 16 * 1024));
}

void TstRepairRun::repairWithPlacedFirmware(const QString& program)
{
    RepairRun::setRestoreProgram(program);
    LoopbackHttpServer server;
    makeRun(server.url(kFirmwarePath), QString(40, QLatin1Char('1')));
    QVERIFY(placeFirmware());
    m_run->repair(QStringLiteral("15.8.3"));
    QCOMPARE(m_events.mid(0, 2), (QStringList{QStringLiteral("downloadSkipped"), QStringLiteral("unpackingStarted")}));
    QTRY_VERIFY_WITH_TIMEOUT(m_run->step() == RepairSteps::Repairing || m_run->step() == RepairSteps::Failed,
                             kLong);
    // Nothing was downloaded: the firmware was there.
    QCOMPARE(server.requestCount(kFirmwarePath), 0);
}

void TstRepairRun::downloadCheckUnpackRestore()
{
    // The notice about keeping online is asked before the first restore.
    JxSettings::instance()->setValue(SettingKeys::NetworkNoticeShown, 0);
    const QString args = m_dir.path() + QStringLiteral("/args.txt");
    const QString script = writeProgram(
        QStringLiteral("restore-ok"),
        QStringLiteral("#!/bin/sh\nmode=erase\n[ -f \"$2/.kalderon-update\" ] && mode=update\n"
                       "echo \"$1|$2|$3|$mode\" > '%1'\necho 'op:13:40 '\necho 'op:16:70 '\nexit 0\n")
            .arg(args)
            .toUtf8());
    QVERIFY(!script.isEmpty());
    RepairRun::setRestoreProgram(script);

    LoopbackHttpServer server;
    LoopbackHttpServer::Resource fw;
    fw.body = firmwareZip(m_dir.path(), 2 * 1024 * 1024);
    fw.chunkDelayMs = 5;
    server.setResource(kFirmwarePath, fw);
    const QString sha1 = QCryptographicHash::hash(fw.body, QCryptographicHash::Sha1).toHex();
    QDir(firmwareFolder()).removeRecursively();
    makeRun(server.url(kFirmwarePath), sha1);

    m_run->repair(QStringLiteral("15.8.3"));
    QCOMPARE(m_run->step(), int(RepairSteps::Downloading));
    QVERIFY(m_run->download());
    QTRY_COMPARE_WITH_TIMEOUT(m_questions, QList<RepairRun::Question>{RepairRun::KeepOnline}, kLong);
    QCOMPARE(m_run->step(), int(RepairSteps::Unpacking));
    QVERIFY(!m_run->restoreProcess());
    m_run->answer(RepairRun::KeepOnline, true, true);
    QCOMPARE(JxSettings::instance()->value(SettingKeys::NetworkNoticeShown), 1);
    QCOMPARE(m_run->step(), int(RepairSteps::Repairing));

    QTRY_COMPARE_WITH_TIMEOUT(m_run->step(), int(RepairSteps::Repaired), kLong);
    QCOMPARE(m_events, (QStringList{QStringLiteral("downloadStarted"), QStringLiteral("downloadDone"),
                                    QStringLiteral("unpackingStarted"), QStringLiteral("unpackingDone"),
                                    QStringLiteral("asking"), QStringLiteral("restoreStarted"),
                                    QStringLiteral("repaired")}));
    QCOMPARE(m_run->error(), int(RepairRun::NoError));
    QVERIFY(!m_run->restoreProcess());
    QCOMPARE(m_run->bar(), 100);
    // The bar rose with the restore program's lines before its end.
    QVERIFY2(m_bars.contains(20) && std::any_of(m_bars.cbegin(), m_bars.cend(), [](int v) { return v > 20 && v < 100; }),
             qPrintable(QString::number(m_bars.size())));
    QCOMPARE(server.requestCount(kFirmwarePath), 1);
    QVERIFY(QFileInfo(m_run->choice().file).isFile());
    QVERIFY(!QFileInfo::exists(m_run->choice().file + QStringLiteral(".temp")));
    const QString unpacked = firmwareFolder() + QStringLiteral("/unzip");
    QCOMPARE(m_run->unpackFolders(), QStringList{unpacked});
    QVERIFY(QFileInfo(unpacked + QStringLiteral("/Restore.plist")).isFile());
    // The program got the device's ECID, the folder and the time limit, and
    // the standard mode prepared the firmware as an update.
    QFile recorded(args);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(recorded.readAll().trimmed()),
             QStringLiteral("%1|%2|30|update").arg(kEcid).arg(unpacked));
    QVERIFY(m_leads.isEmpty());
}

void TstRepairRun::checksumMismatchTwiceOffersSelect()
{
    LoopbackHttpServer server;
    server.setResource(kFirmwarePath, firmwareZip(m_dir.path(), 64 * 1024));
    QDir(firmwareFolder()).removeRecursively();
    makeRun(server.url(kFirmwarePath), QString(40, QLatin1Char('a')));

    m_run->repair(QStringLiteral("15.8.3"));
    QTRY_COMPARE_WITH_TIMEOUT(m_run->step(), int(RepairSteps::DownloadFailed), kLong);
    QCOMPARE(m_events, (QStringList{QStringLiteral("downloadStarted"),
                                    QStringLiteral("downloadFailed:%1").arg(RepairRun::HashError),
                                    QStringLiteral("asking")}));
    QCOMPARE(m_questions, QList<RepairRun::Question>{RepairRun::ChecksumFailed});
    QCOMPARE(m_run->hashMismatchCount(), 1);
    QCOMPARE(m_run->bar(), 0);
    // The damaged file is gone, all of it.
    QVERIFY(!QFileInfo::exists(m_run->choice().file));
    QVERIFY(!QFileInfo::exists(m_run->choice().file + QStringLiteral(".temp")));

    // Re-Download: the page presses Repair again.
    m_run->answer(RepairRun::ChecksumFailed, true);
    QCOMPARE(m_leads, QList<RepairRun::Lead>{RepairRun::RepairAgain});
    m_run->repair(QStringLiteral("15.8.3"));
    QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 2, kLong);
    QCOMPARE(m_questions.last(), RepairRun::ChecksumFailedTwice);
    QCOMPARE(m_run->hashMismatchCount(), 2);
    QCOMPARE(server.requestCount(kFirmwarePath), 2);

    // Select: the device information, then the chooser.
    m_leads.clear();
    m_run->answer(RepairRun::ChecksumFailedTwice, true);
    QCOMPARE(m_leads, (QList<RepairRun::Lead>{RepairRun::DeviceInfoStep, RepairRun::SelectFirmware}));
    // An answer after the user moved on leads nowhere.
    m_leads.clear();
    m_run->setStep(RepairSteps::DeviceInfo);
    m_run->answer(RepairRun::ChecksumFailedTwice, true);
    QVERIFY(m_leads.isEmpty());
}

void TstRepairRun::restoreProgramFails_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("ran"); // the program ran, and failed
    QTest::newRow("exits non-zero") << QByteArray("#!/bin/sh\necho 'op:13:40 '\nexit 3\n") << true << true;
    QTest::newRow("crashes") << QByteArray("#!/bin/sh\necho 'op:13:40 '\nkill -SEGV $$\n") << true << true;
    // A file that cannot be run never starts: the run fails, to be tried again.
    QTest::newRow("never starts") << QByteArray("#!/bin/sh\nexit 0\n") << false << false;
    QTest::newRow("missing") << QByteArray() << false << false;
}

void TstRepairRun::restoreProgramFails()
{
    QFETCH(QByteArray, program);
    QFETCH(bool, executable);
    QFETCH(bool, ran);
    QString script = m_dir.path() + QStringLiteral("/no-such-program");
    if (!program.isEmpty()) {
        script = writeProgram(QStringLiteral("restore"), program);
        QVERIFY(!script.isEmpty());
        if (!executable)
            QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    repairWithPlacedFirmware(script);
    QTRY_COMPARE_WITH_TIMEOUT(m_run->step(), int(RepairSteps::Failed), kLong);
    QCOMPARE(m_run->error(), int(RepairRun::RepairError));
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->restoreProcess(), kLong);
    QCOMPARE(m_events.count(QStringLiteral("failed")), 1);
    QVERIFY(!m_events.contains(QStringLiteral("repaired")));
    if (!ran) {
        QVERIFY(m_questions.isEmpty());
        QCOMPARE(m_run->failureAdvice(), RepairRun::RetryAdvice);
        return;
    }
    // A failure asks nothing (the failed page says it); its advice is the
    // same repair again, and after five standard failures in a row the
    // erasing mode.
    QVERIFY(m_questions.isEmpty());
    QCOMPARE(m_run->failureAdvice(), RepairRun::RetryAdvice);
    QCOMPARE(m_run->standardFailCount(), 1);
    for (int run = 2; run <= 6; ++run) {
        m_run->setAdvancedMode(false);
        m_run->setStep(RepairSteps::DeviceInfo);
        m_run->repair(QStringLiteral("15.8.3"));
        QTRY_COMPARE_WITH_TIMEOUT(m_events.count(QStringLiteral("failed")), run, kLong);
        QCOMPARE(m_run->failureAdvice(), run <= 5 ? RepairRun::RetryAdvice : RepairRun::AdvancedAdvice);
    }
    QVERIFY(m_questions.isEmpty());
    // In the erasing mode the advice is that repair again, and the count of
    // standard failures starts again.
    m_run->setAdvancedMode(true);
    m_run->setStep(RepairSteps::DeviceInfo);
    m_run->repair(QStringLiteral("15.8.3"));
    QTRY_COMPARE_WITH_TIMEOUT(m_events.count(QStringLiteral("failed")), 7, kLong);
    QCOMPARE(m_run->failureAdvice(), RepairRun::RetryAdvice);
    QCOMPARE(m_run->standardFailCount(), 0);
    QVERIFY(m_questions.isEmpty());
}

void TstRepairRun::stopDuringDownload()
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Resource fw;
    fw.body = firmwareZip(m_dir.path(), 4 * 1024 * 1024);
    fw.chunkDelayMs = 40; // slow enough to be stopped midway
    server.setResource(kFirmwarePath, fw);
    QDir(firmwareFolder()).removeRecursively();
    makeRun(server.url(kFirmwarePath), QCryptographicHash::hash(fw.body, QCryptographicHash::Sha1).toHex());
    m_run->repair(QStringLiteral("15.8.3"));
    const QString temp = m_run->choice().file + QStringLiteral(".temp");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(temp).size() > 0, kLong);

    m_run->cancel();
    QVERIFY(m_host.stopped);
    QTRY_COMPARE_WITH_TIMEOUT(m_run->step(), int(RepairSteps::DownloadFailed), kLong);
    QCOMPARE(m_events.last(), QStringLiteral("downloadFailed:%1").arg(RepairRun::UserStop));
    QCOMPARE(m_run->error(), int(RepairRun::UserStop));
    // Stopped on purpose: nothing is asked, and the part stays to go on from.
    QVERIFY(m_questions.isEmpty());
    QVERIFY(!m_run->download());
    QVERIFY(QFileInfo(temp).size() > 0);
    QVERIFY(QFileInfo(temp).size() < fw.body.size());
    QVERIFY(!QFileInfo::exists(m_run->choice().file));
}

void TstRepairRun::deviceGoneDuringDownload()
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Resource fw;
    fw.body = firmwareZip(m_dir.path(), 4 * 1024 * 1024);
    fw.chunkDelayMs = 40;
    server.setResource(kFirmwarePath, fw);
    QDir(firmwareFolder()).removeRecursively();
    makeRun(server.url(kFirmwarePath), QCryptographicHash::hash(fw.body, QCryptographicHash::Sha1).toHex());
    m_run->repair(QStringLiteral("15.8.3"));
    QVERIFY(m_run->download());

    // Asked once, however often the device comes and goes meanwhile.
    m_run->deviceLeftDuringDownload();
    m_run->deviceLeftDuringDownload();
    QCOMPARE(m_questions, QList<RepairRun::Question>{RepairRun::DisconnectedDuringDownload});
    // Cancel stops the download and leads to the device's step.
    m_run->answer(RepairRun::DisconnectedDuringDownload, false);
    QVERIFY(m_host.stopped);
    QCOMPARE(m_leads, QList<RepairRun::Lead>{RepairRun::RouteByDevice});
    QTRY_VERIFY_WITH_TIMEOUT(m_events.contains(QStringLiteral("downloadFailed:%1").arg(RepairRun::UserStop)), kLong);
    QCOMPARE(m_questions.size(), 1);
}

void TstRepairRun::leavingDuringTheRestore_data()
{
    QTest::addColumn<bool>("release");
    QTest::addColumn<bool>("endsWhenAsked");
    QTest::addColumn<int>("graceMs");
    QTest::newRow("home, ends when asked") << false << true << 5000;
    QTest::newRow("home, ignores the request") << false << false << 5000;
    QTest::newRow("page goes, ends when asked") << true << true << 2000;
    QTest::newRow("page goes, ignores the request") << true << false << 2000;
}

void TstRepairRun::leavingDuringTheRestore()
{
    QFETCH(bool, release);
    QFETCH(bool, endsWhenAsked);
    QFETCH(int, graceMs);
    const QString script = writeProgram(QStringLiteral("slow-restore"),
                                        endsWhenAsked ? QByteArray("#!/bin/sh\necho 'op:13:10 '\nexec sleep 120\n")
                                                      : QByteArray("#!/bin/sh\ntrap '' TERM\necho 'op:13:10 '\n"
                                                                   "exec sleep 120\n"));
    QVERIFY(!script.isEmpty());
    repairWithPlacedFirmware(script);
    QTRY_VERIFY_WITH_TIMEOUT(m_run->restoreProcess() && m_run->restoreProcess()->state() == QProcess::Running,
                             kLong);
    QTRY_VERIFY_WITH_TIMEOUT(m_run->bar() > 20, kLong);
    QPointer<QProcess> process = m_run->restoreProcess();

    TestClock clock;
    if (release) {
        // The page goes: the program is the application's now, and the
        // run's end does not wait for it.
        delete m_run;
        m_run = nullptr;
        QVERIFY(process && process->parent() == QCoreApplication::instance());
    } else {
        // The user leaves: the screen marks the job left.
        m_run->stopForHome();
        QVERIFY(m_host.stopped);
        m_run->setStep(RepairSteps::LeftJob);
    }
    if (!endsWhenAsked) {
        QCoreApplication::processEvents();
        clock.advance(graceMs - 1);
        // Not killed before its grace is over: a kill would have ended it by
        // now (a late one only lets a fault pass, never fails a sound run).
        QTest::qWait(500);
        QVERIFY(process && process->state() == QProcess::Running);
        clock.advance(1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!process, kLong);
    if (!release) {
        // Its end shows nothing and asks nothing.
        QVERIFY(!m_run->restoreProcess());
        QCoreApplication::processEvents();
        QCOMPARE(m_run->step(), int(RepairSteps::LeftJob));
        QVERIFY(!m_events.contains(QStringLiteral("failed")));
        QVERIFY(m_questions.isEmpty());
    }
}

void TstRepairRun::firmwareFolderIsOnePart_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name"); // the folder's own name; "" = no folder

    QTest::newRow("plain") << "iPhone" << "iPhone 7" << "iPhone_iPhone 7_iPhone9,1_A1660";
    QTest::newRow("slash in a type") << "iPhone" << "iPhone 7/7 Plus" << "iPhone_iPhone 7_7 Plus_iPhone9,1_A1660";
    QTest::newRow("climbing") << "../../.." << ".." << ".._.._..___iPhone9,1_A1660";
    QTest::newRow("backslashes") << "..\\..\\x" << "a" << ".._.._x_a_iPhone9,1_A1660";
    // 100 two-byte characters (as long as one piece gets) make 200 bytes;
    // with "_", 38 more and "_iPhone9,1_A1660" the name has 255 bytes, as
    // much as one folder name holds.
    const QString wide(100, QChar(0x00E9));
    QTest::newRow("as long as a folder name") << wide << QString(38, QLatin1Char('t'))
                                              << wide + "_" + QString(38, QLatin1Char('t')) + "_iPhone9,1_A1660";
    QTest::newRow("a byte longer") << wide << QString(39, QLatin1Char('t')) << QString();
}

// The catalogue's names become one folder below "ipsw", never a path that
// climbs out of it; one the file system could not make is refused when the
// name is made, not when it is used.
void TstRepairRun::firmwareFolderIsOnePart()
{
    QFETCH(QString, device);
    QFETCH(QString, type);
    QFETCH(QString, name);
    const QString root = m_dir.path() + QStringLiteral("/unzip");
    const QString folder = RepairRun::firmwareFolderFor(root, device, type, QStringLiteral("iPhone9,1"),
                                                        QStringLiteral("A1660"));
    QCOMPARE(folder, name.isEmpty() ? QString() : root + QStringLiteral("/ipsw/") + name);
}

void TstRepairRun::selectJudgedWhereItUnpacks_data()
{
    // Free space (MiB) of the volume of the temporary folder and of the one
    // the firmware is unpacked to (a volume mounted at the unzip folder's
    // "ipsw"); -1: that volume is the temporary folder's.
    QTest::addColumn<qint64>("tmpFree");
    QTest::addColumn<qint64>("unpackFree");
    QTest::addColumn<bool>("refused");
    const qint64 room = PreferenceData::kFirmwareRoom / (1024 * 1024);
    QTest::newRow("room where it unpacks, none in the temporary folder") << qint64(1) << room + 1 << false;
    QTest::newRow("64 MB where it unpacks") << room * 10 << qint64(64) << true;
    QTest::newRow("one volume, exactly the room") << room << qint64(-1) << true;
    QTest::newRow("one volume, 64 MB") << qint64(64) << qint64(-1) << true;
}

// A firmware of the user's is judged by the room on the volume it is
// unpacked to; one refused for room leaves no empty firmware folder behind.
void TstRepairRun::selectJudgedWhereItUnpacks()
{
    QFETCH(qint64, tmpFree);
    QFETCH(qint64, unpackFree);
    QFETCH(bool, refused);
    const QString unzipRoot = PreferenceData::instance()->tmpUnzipPath();
    const QString ipsw = unzipRoot + QStringLiteral("/ipsw");
    QDir(ipsw).removeRecursively();
    FakeVolumes vols;
    vols.add(PreferenceData::instance()->tmpFolder(), quint64(tmpFree) << 20);
    if (unpackFree >= 0)
        vols.add(ipsw, quint64(unpackFree) << 20);
    os::setVolumeProvider(&vols);
    auto restore = qScopeGuard([&] {
        os::setVolumeProvider(nullptr);
        QDir(ipsw).removeRecursively();
    });

    const QString script = writeProgram(QStringLiteral("restore-quick"), QByteArray("#!/bin/sh\nexit 0\n"));
    QVERIFY(!script.isEmpty());
    RepairRun::setRestoreProgram(script);
    const QString own = m_dir.path() + QStringLiteral("/own-firmware.ipsw");
    {
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(firmwareZip(m_dir.path(), 16 * 1024)) > 0);
    }
    makeRun(QStringLiteral("http://127.0.0.1:9/none.ipsw"), QString(40, QLatin1Char('1')));
    QVERIFY(m_run->selectFirmware(own, QStringLiteral("15.8.3"), QStringLiteral("iPhone 7")));
    m_run->repair(QStringLiteral("15.8.3"));
    QVERIFY(m_run->choice().folder.startsWith(ipsw + QLatin1Char('/')));

    if (refused) {
        QCOMPARE(m_questions, QList<RepairRun::Question>{RepairRun::NoSpaceForUnpacking});
        QVERIFY(!m_events.contains(QStringLiteral("unpackingStarted")));
        QVERIFY(!QFileInfo::exists(m_run->choice().folder));
        // The "ipsw" folder made for it goes too (a mount point there would stay).
        if (unpackFree < 0)
            QVERIFY(!QFileInfo::exists(ipsw));
        QVERIFY(QFileInfo(own).isFile());
        return;
    }
    QVERIFY(!m_questions.contains(RepairRun::NoSpaceForUnpacking));
    QVERIFY(m_events.contains(QStringLiteral("unpackingStarted")));
    QTRY_COMPARE_WITH_TIMEOUT(m_run->step(), int(RepairSteps::Repaired), kLong);
}

QTEST_GUILESS_MAIN(TstRepairRun)
#include "tst_repairrun.moc"
