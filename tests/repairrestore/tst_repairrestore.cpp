// The firmware restore: how the program's output moves the repair page's
// bar, the restore program's command line, the program against the
// simulated device, and the translation of idevicerestore's output.
// idevicerestore itself never runs here: every run of the program gets a
// PATH without it.

#include "IdeviceRestoreTranslator.h"
#include "RestoreCommandLine.h"
#include "RestoreProgress.h"
#include "SimulatedDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Tests set or remove this variable in a run's environment to steer it: with a socket name the
// program goes to the simulation, without it to idevicerestore.
const char kSocketVariable[] = "KALDERON_SIM_RESTORE_SOCKET";
// The value lies above the signed 64-bit range, so an ECID handled as a signed number anywhere on
// the way would show up. In hexadecimal it is 0x8000000000000005, the form expected on
// idevicerestore's command line.
const quint64 kEcid = 9223372036854775813ULL; // 2^63 + 5
constexpr int kWaitMs = 60000;

// An open failure and a short write both give false. The file is closed when f goes out of scope,
// so a program started afterwards finds the whole content.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// One run of the restore program, collecting its standard output.
struct ProgramRun {
    QProcess process;
    QByteArray out;

    ProgramRun(const QStringList& args, const QProcessEnvironment& env)
    {
        process.setProgram(RestoreProgress::programPath());
        process.setArguments(args);
        process.setProcessEnvironment(env);
        // The lambda holds this, so a run must stay where it was constructed; the QProcess member
        // already rules out copying.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [this] { out += process.readAllStandardOutput(); });
        process.start();
    }
    ~ProgramRun()
    {
        // A test that fails halfway returns early and may leave the program running. It is killed
        // and waited for here, while out still exists for the lambda to append to.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kWaitMs);
        }
    }
    // A program that could not be started also counts as ended. That is why initTestCase checks
    // first that it can be executed.
    bool ended() const { return process.state() == QProcess::NotRunning; }
    QList<QByteArray> lines() const
    {
        QList<QByteArray> l = out.split('\n');
        // Output that ends in a newline splits into one empty piece too many: "op:0:0
        // \nSuccessful\n" gives three pieces, of which two are lines. A last line without its
        // newline is kept, and no output gives an empty list.
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }
};
} // namespace

class TestRepairRestore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void barAfter_data();
    void barAfter();
    void commandLine_data();
    void commandLine();
    void idevicerestoreArguments();
    void simulatedRestore_data();
    void simulatedRestore();
    void scenarioKeysAndSocket();
    void simulationIgnoresJunk();
    void translator_data();
    void translator();
    void idevicerestoreStandIn_data();
    void idevicerestoreStandIn();

private:
    QProcessEnvironment programEnvironment(const QString& socket) const;
    // Turns "@name" into the path of that folder below m_dir and hands back other text unchanged.
    // Data rows can thus mix folders with arguments such as "-5" in one list.
    QString folder(const QString& placeholder) const;

    // Shared by all tests and filled once in initTestCase. A test that changes a folder in it has
    // to undo the change, because later tests rely on the same content.
    QTemporaryDir m_dir;
    // Set by init before each test function or data row.
    SimulatedDevices* m_sim = nullptr;
};

void TestRepairRestore::initTestCase()
{
    // If a check in initTestCase fails, Qt Test skips the test functions, so they can take the
    // folders and the program for granted.
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(RestoreProgress::programPath()).isExecutable(), qPrintable(RestoreProgress::programPath()));
    QCOMPARE(QFileInfo(RestoreProgress::programPath()).fileName(), QStringLiteral("kalderon-firmware-restore"));
    // "fw" and "manifest" each hold one of the two accepted plist files, "empty" holds neither as
    // a file, and "nopath" stays empty to serve as PATH. The name "absent", used in
    // commandLine_data, must not be created.
    QDir root(m_dir.path());
    QVERIFY(root.mkpath(QStringLiteral("fw")) && root.mkpath(QStringLiteral("manifest"))
            && root.mkpath(QStringLiteral("empty")) && root.mkpath(QStringLiteral("nopath")));
    QVERIFY(writeFile(root.filePath(QStringLiteral("fw/Restore.plist")), "<plist/>"));
    QVERIFY(writeFile(root.filePath(QStringLiteral("manifest/BuildManifest.plist")), "<plist/>"));
    // A name that is a folder, not a file, does not count.
    QVERIFY(root.mkpath(QStringLiteral("empty/Restore.plist")));
}

// Qt Test calls this before each data row as well. The tests compare the restore counters with
// absolute numbers such as 0 and 1, so the simulation obtained here has to start with its counts
// at zero.
void TestRepairRestore::init()
{
    m_sim = SimulatedDevices::install();
}

void TestRepairRestore::cleanup()
{
    m_sim = nullptr;
}

QProcessEnvironment TestRepairRestore::programEnvironment(const QString& socket) const
{
    // A PATH holding nothing: idevicerestore cannot run, whatever is
    // installed on this machine.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QDir(m_dir.path()).filePath(QStringLiteral("nopath")));
    // While a simulation is up, the test process itself carries the variable, as simulatedRestore
    // checks. Left in the copied environment, it would send the run to that simulation instead of
    // to the search for idevicerestore.
    if (socket.isEmpty())
        env.remove(QLatin1String(kSocketVariable));
    else
        env.insert(QLatin1String(kSocketVariable), socket);
    return env;
}

QString TestRepairRestore::folder(const QString& placeholder) const
{
    if (!placeholder.startsWith(QLatin1Char('@')))
        return placeholder;
    return QDir(m_dir.path()).filePath(placeholder.mid(1));
}

// ------------------------------------------------------------ progress rule

void TestRepairRestore::barAfter_data()
{
    QTest::addColumn<QByteArray>("piece");
    // The position before the piece arrives. Most rows start at 20, which is also where op:0
    // begins: 60 percent of its five points gives 23, and 100 percent gives 25.
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("expected");

    QTest::newRow("successful") << QByteArray("Successful\n") << 90 << 100;
    QTest::newRow("successful beats markers") << QByteArray("op:13:10 Successful") << 20 << 100;
    // op:13 wins although op:14 comes later in the piece. Its share of the bar runs from 35 to 80,
    // so 40 percent gives 35 + 18 = 53.
    QTest::newRow("marker priority, not position") << QByteArray("op:13:40 op:14:10 ") << 20 << 53;
    // Within one kind of marker the last one counts: 60 percent gives 35 + 27 = 62, where the
    // first one would have given 39.
    QTest::newRow("last occurrence") << QByteArray("op:13:10 \nop:13:60 \n") << 20 << 62;
    QTest::newRow("op:0") << QByteArray("op:0:60 ") << 20 << 23;
    QTest::newRow("op:0 full") << QByteArray("op:0:100 ") << 20 << 25;
    QTest::newRow("op:13 full") << QByteArray("op:13:100 ") << 20 << 80;
    QTest::newRow("op:14") << QByteArray("op:14:50 ") << 20 << 85;
    // A full op:18 stops one short of the end; the word Successful takes the bar to 100.
    QTest::newRow("op:18") << QByteArray("op:18:100 ") << 20 << 99;
    // op:16 carries no percentage, so its effect depends on where the bar stands: 28 goes to 29,
    // while 29 goes on to 31.
    QTest::newRow("op:16 below 29") << QByteArray("op:16") << 28 << 29;
    QTest::newRow("op:16 at 29") << QByteArray("op:16") << 29 << 31;
    // Without the blank, "op:5" could be the beginning of a longer marker such as "op:51", so it
    // leaves the bar alone.
    QTest::newRow("op:5 needs its blank") << QByteArray("op:5") << 20 << 20;
    QTest::newRow("op:5 ") << QByteArray("op:5 ") << 20 << 25;
    // The piece holds a complete "op:5 " as well, which alone would give 25 as in the row above;
    // the other markers take the bar to 33.
    QTest::newRow("later phase marker overrides") << QByteArray("op:51 op:5 op:45") << 20 << 33;
    // barAfter looks at one piece by itself. A marker cut in two moves the bar in neither half,
    // and the next complete marker catches up.
    QTest::newRow("split marker, first half") << QByteArray("op:1") << 20 << 20;
    QTest::newRow("split marker, second half") << QByteArray("3:50 ") << 20 << 20;
    // Text in place of the number counts as 0 percent, which still moves the bar to 35, the start
    // of op:13. A missing field, as in the next row, moves nothing.
    QTest::newRow("non-numeric percentage") << QByteArray("op:13:abc ") << 20 << 35;
    QTest::newRow("no percentage field") << QByteArray("op:14") << 20 << 20;
    // On its own scale op:0:10 would stand near 20; the bar keeps the higher 70.
    QTest::newRow("never lowers") << QByteArray("op:0:10 ") << 70 << 70;
    QTest::newRow("no marker keeps it") << QByteArray("some text") << 47 << 47;
    // The number does not fit a 32-bit int. It must neither wrap round to a negative value nor
    // push the bar past 100.
    QTest::newRow("absurd percentage stays on the bar") << QByteArray("op:13:99999999999 ") << 20 << 100;
}

void TestRepairRestore::barAfter()
{
    QFETCH(QByteArray, piece);
    QFETCH(int, bar);
    QFETCH(int, expected);
    QCOMPARE(RestoreProgress::barAfter(piece, bar), expected);
}

// ------------------------------------------------------------ command line

void TestRepairRestore::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("socket");
    QTest::addColumn<int>("exitCode");

    const QString good = QString::number(kEcid);
    // No server listens here, so an accepted command line ends with code 6. A row that expects 2
    // thereby also shows that the arguments were refused before any attempt to connect.
    const QString nowhere = QDir(m_dir.path()).filePath(QStringLiteral("no-such-socket"));
    QTest::newRow("negative ECID") << QStringList{"-5", "@fw", "30"} << nowhere << 2;
    QTest::newRow("hexadecimal ECID") << QStringList{"0x10", "@fw", "30"} << nowhere << 2;
    // This is 2^64, one more than the largest value accepted in the last row.
    QTest::newRow("ECID past 64 bits") << QStringList{"18446744073709551616", "@fw", "30"} << nowhere << 2;
    QTest::newRow("ECID with leading zero") << QStringList{"0123", "@fw", "30"} << nowhere << 2;
    QTest::newRow("ECID zero") << QStringList{"0", "@fw", "30"} << nowhere << 2;
    QTest::newRow("ECID with blank") << QStringList{" 12", "@fw", "30"} << nowhere << 2;
    QTest::newRow("missing folder") << QStringList{good, "@absent", "30"} << nowhere << 2;
    QTest::newRow("folder without plist") << QStringList{good, "@empty", "30"} << nowhere << 2;
    QTest::newRow("minutes zero") << QStringList{good, "@fw", "0"} << nowhere << 2;
    QTest::newRow("minutes not a number") << QStringList{good, "@fw", "half"} << nowhere << 2;
    // A day has 1440 minutes, so this is the first value past the limit.
    QTest::newRow("minutes past a day") << QStringList{good, "@fw", "1441"} << nowhere << 2;
    QTest::newRow("two arguments") << QStringList{good, "@fw"} << nowhere << 2;
    QTest::newRow("four arguments") << QStringList{good, "@fw", "30", "x"} << nowhere << 2;
    // Accepted command lines end further on: at the unreachable simulation,
    // or at the missing idevicerestore.
    QTest::newRow("2^63+5, simulation unreachable") << QStringList{good, "@fw", "30"} << nowhere << 6;
    QTest::newRow("BuildManifest only, simulation unreachable")
        << QStringList{good, "@manifest", "30"} << nowhere << 6;
    // An empty socket makes programEnvironment remove the variable. The run then looks for
    // idevicerestore on the empty PATH and ends with code 3.
    QTest::newRow("largest ECID, no idevicerestore")
        << QStringList{"18446744073709551615", "@fw", "30"} << QString() << 3;
}

void TestRepairRestore::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, socket);
    QFETCH(int, exitCode);
    // Only the arguments that begin with @ change; the malformed ECIDs and minutes reach the
    // program exactly as the row spells them.
    for (QString& a : args)
        a = folder(a);
    ProgramRun run(args, programEnvironment(socket));
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), kWaitMs);
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), exitCode);
    const QByteArray err = run.process.readAllStandardError();
    QVERIFY2(!err.trimmed().isEmpty(), "a failure says why on standard error");
    if (exitCode == 3)
        QVERIFY2(err.contains("idevicerestore"), err.constData());
    // A refused command line prints no marker, so nothing would move the bar on the repair page.
    if (exitCode == 2)
        QVERIFY(run.out.isEmpty());
}

void TestRepairRestore::idevicerestoreArguments()
{
    // This test calls the parser and the argument builder directly, without starting the program.
    // idevicerestoreStandIn checks that the same arguments arrive at the tool.
    firmwarerestore::CommandLine c;
    QString error;
    QVERIFY(firmwarerestore::parseCommandLine({QString::number(kEcid), folder("@fw"), "30"}, &c, &error));
    QCOMPARE(c.ecid, kEcid);
    QCOMPARE(c.minutes, 30);
    // Not prepared for an update (the advanced mode): the device is erased.
    QVERIFY(!c.keepData);
    // The decimal ECID goes on in hexadecimal: 2^63 + 5 becomes 0x8000000000000005. The folder
    // comes last, as an absolute path.
    QCOMPARE(firmwarerestore::idevicerestoreArguments(c),
             (QStringList{"--ecid", "0x8000000000000005", "--erase", QDir(folder("@fw")).absolutePath()}));
    // Prepared (the standard mode): an update that keeps the data.
    QFile mark(QDir(folder("@fw")).filePath(".kalderon-update"));
    // An empty file is enough: its presence in the firmware folder decides, not its content.
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.close();
    // The folder is looked at while parsing, so the command line has to be parsed again after the
    // mark appears. The only change in the arguments is that --erase is gone.
    QVERIFY(firmwarerestore::parseCommandLine({QString::number(kEcid), folder("@fw"), "30"}, &c, &error));
    QVERIFY(c.keepData);
    QCOMPARE(firmwarerestore::idevicerestoreArguments(c),
             (QStringList{"--ecid", "0x8000000000000005", QDir(folder("@fw")).absolutePath()}));
    // The fw folder is shared, and idevicerestoreStandIn expects an erasing restore from it, so
    // the mark must not stay behind.
    QFile::remove(mark.fileName());
}

// ------------------------------------------------- against the simulation

void TestRepairRestore::simulatedRestore_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("ecidArgument");
    QTest::addColumn<int>("failAt");
    QTest::addColumn<QString>("action"); // once phase 13 has begun
    // The rows that act in the middle of a restore use 300 ms steps, which leaves time to kill the
    // program or remove the device before the restore is over. The others hurry with 10 ms.
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("exitCode"); // -1: ended by a signal
    QTest::addColumn<bool>("restored");
    QTest::addColumn<int>("finalStatus");
    // How many restores the simulation begins. It is 0 where the request is turned down, for an
    // ECID no device has or a device in normal mode, and the device then keeps its status.
    QTest::addColumn<int>("started");

    const QString ecid = QString::number(kEcid);
    QTest::newRow("from recovery") << 3 << ecid << -1 << "" << 10 << 0 << true << 1 << 1;
    QTest::newRow("from DFU") << 2 << ecid << -1 << "" << 10 << 0 << true << 1 << 1;
    QTest::newRow("fails at 40 percent") << 3 << ecid << 40 << "" << 10 << 1 << false << 3 << 1;
    QTest::newRow("unknown ECID") << 3 << QString::number(kEcid + 1) << -1 << "" << 10 << 1 << false << 3 << 0;
    QTest::newRow("device in normal mode") << 1 << ecid << -1 << "" << 10 << 1 << false << 1 << 0;
    QTest::newRow("program killed") << 3 << ecid << -1 << "kill" << 300 << -1 << false << 3 << 1;
    QTest::newRow("device unplugged") << 3 << ecid << -1 << "unplug" << 300 << 1 << false << 0 << 1;
}

void TestRepairRestore::simulatedRestore()
{
    QFETCH(int, status);
    QFETCH(QString, ecidArgument);
    QFETCH(int, failAt);
    QFETCH(QString, action);
    QFETCH(int, stepMs);
    QFETCH(int, exitCode);
    QFETCH(bool, restored);
    QFETCH(int, finalStatus);
    QFETCH(int, started);

    m_sim->setFirmwareRestoreStepMs(stepMs);
    // A row with -1 plans no failure and lets the restore run through.
    if (failAt >= 0)
        m_sim->failNextFirmwareRestore(failAt);
    DeviceInfo info;
    info.udid = QStringLiteral("00008030-00AA00BB00CC00DD");
    info.productType = QStringLiteral("iPhone9,1");
    info.ecid = kEcid;
    _device_st* d = m_sim->addDevice(info, status);
    // The device is not taken as attached as soon as addDevice returns; a request sent earlier
    // might not find it.
    QTRY_VERIFY(d->attached && d->status == status);

    // The program finds the simulation through the inherited environment.
    const QString socket = m_sim->firmwareRestoreServer();
    QVERIFY(!socket.isEmpty());
    QCOMPARE(QString::fromLocal8Bit(qgetenv(kSocketVariable)), socket);
    QProcessEnvironment env = programEnvironment(socket);
    ProgramRun run({ecidArgument, folder("@fw"), "30"}, env);

    if (!action.isEmpty()) {
        // The program's own output is the signal that the restore is well under way, so the action
        // does not depend on timing.
        QTRY_VERIFY_WITH_TIMEOUT(run.out.contains("op:13:"), kWaitMs);
        QCOMPARE(d->status, int(DeviceOther)); // restore mode
        if (action == QLatin1String("kill"))
            run.process.kill();
        else
            m_sim->removeDevice(d);
    }
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), kWaitMs);
    // After a kill the exit code means nothing, so only the kind of ending is checked.
    if (exitCode < 0) {
        QCOMPARE(run.process.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), exitCode);
    }

    // Markers: phases in order, percentages rising within each, and the bar
    // they move on the repair page never going down.
    static const QList<int> order = {0, 13, 14, 18};
    // The blank after the percentage is part of the marker. op:16 has no percentage and is handled
    // before this pattern is tried.
    static const QRegularExpression percent(QStringLiteral("^op:(\\d+):(\\d+) $"));
    // An index into order, not a phase number: 1 stands for phase 13 and 3 for phase 18.
    int phaseAt = 0;
    // Starting below zero lets a phase open with 0 percent and still pass the check for rising
    // numbers.
    int lastPercent = -1;
    int bar = 20;
    bool sawMounting = false;
    const QList<QByteArray> lines = run.lines();
    QVERIFY(!lines.isEmpty());
    // This holds even in the rows where the simulation starts no restore: the output opens with
    // this marker before any failure.
    QCOMPARE(lines.first(), QByteArray("op:0:0 "));
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const int before = bar;
        bar = RestoreProgress::barAfter(line, bar);
        QVERIFY(bar >= before);
        // Success may be announced once only, as the very last line.
        if (line == "Successful") {
            QCOMPARE(i, lines.size() - 1);
            continue;
        }
        // Mounting is reported while phase 13 is the current one, so it has to come before the
        // first op:14 marker.
        if (line == "op:16 ") {
            QCOMPARE(order.at(phaseAt), 13);
            sawMounting = true;
            continue;
        }
        const QRegularExpressionMatch m = percent.match(QString::fromLatin1(line));
        QVERIFY2(m.hasMatch(), line.constData());
        // A phase that is not in the list gives -1 and fails the next check, since phaseAt is at
        // least 0. Skipping a phase is allowed; going back is not.
        const int phase = order.indexOf(m.captured(1).toInt());
        QVERIFY2(phase >= phaseAt, line.constData());
        // Each phase counts from the beginning again: op:13:100 may be followed by op:14:0.
        if (phase > phaseAt)
            lastPercent = -1;
        phaseAt = phase;
        // The comparison is strict, so a repeated percentage within a phase fails too.
        QVERIFY2(m.captured(2).toInt() > lastPercent, line.constData());
        lastPercent = m.captured(2).toInt();
    }
    QCOMPARE(lines.last() == "Successful", restored);
    if (restored) {
        QCOMPARE(phaseAt, 3);
        QCOMPARE(lastPercent, 100);
        QVERIFY(sawMounting);
        QCOMPARE(bar, 100);
    }

    // An unplugged device is recognised by attached instead of its status. The test still reads d
    // after removeDevice, so the simulation has to keep the object alive for that long.
    if (finalStatus == DeviceOff)
        QTRY_VERIFY_WITH_TIMEOUT(!d->attached, kWaitMs);
    else
        QTRY_COMPARE_WITH_TIMEOUT(d->status, finalStatus, kWaitMs);
    // The simulation may notice the end of a killed program only later, hence the wait. A restore
    // cut short counts as finished but not as succeeded.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->firmwareRestoresFinished(), started, kWaitMs);
    QCOMPARE(m_sim->firmwareRestoresStarted(), started);
    QCOMPARE(m_sim->firmwareRestoresSucceeded(), restored ? 1 : 0);
}

void TestRepairRestore::scenarioKeysAndSocket()
{
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("scenario.json"));
    // The ECID is written as text because a JSON number read as a double cannot hold it: 2^63 + 5
    // would be rounded to 2^63.
    QJsonObject device{{"udid", "00008030-00AA00BB00CC0011"},
                       {"productType", "iPhone9,1"},
                       {"ecid", QString::number(kEcid)},
                       {"status", 3}};
    QJsonObject root{{"firmwareRestoreStepMs", 5},
                     {"failNextFirmwareRestore", QJsonObject{{"atPercent", 50}}},
                     {"devices", QJsonArray{device}}};
    QVERIFY(writeFile(path, QJsonDocument(root).toJson()));

    QString socket;
    {
        // A second simulation beside m_sim, with its own socket. The variable names the newer one
        // from here until the end of the block.
        SimulatedDevices sim;
        QString error;
        QVERIFY2(sim.loadScenario(path, &error), qPrintable(error));
        QVERIFY(sim.startMonitor(QString()));
        socket = sim.firmwareRestoreServer();
        QVERIFY(!socket.isEmpty());
        QVERIFY(socket != m_sim->firmwareRestoreServer());
        QCOMPARE(QString::fromLocal8Bit(qgetenv(kSocketVariable)), socket);
        // value(0) gives a null pointer for an empty list, so a scenario without devices fails the
        // next check instead of crashing.
        _device_st* d = sim.devices().value(0);
        QVERIFY(d && d->status == DeviceRecovery);

        ProgramRun run({QString::number(kEcid), folder("@fw"), "30"}, programEnvironment(socket));
        QTRY_VERIFY_WITH_TIMEOUT(run.ended(), kWaitMs);
        QCOMPARE(run.process.exitCode(), 1);
        // The failure at 50 percent falls into phase 13, so its markers appear and those of phase
        // 14 do not.
        QVERIFY(run.out.contains("op:13:"));
        QVERIFY(!run.out.contains("op:14:"));
        // The next run needs the device back in recovery mode, as a device in normal mode is
        // turned down.
        QTRY_COMPARE_WITH_TIMEOUT(d->status, int(DeviceRecovery), kWaitMs);
        QCOMPARE(sim.firmwareRestoresFinished(), 1);

        // The plan was for one restore only: the next one restores.
        ProgramRun again({QString::number(kEcid), folder("@fw"), "30"}, programEnvironment(socket));
        QTRY_VERIFY_WITH_TIMEOUT(again.ended(), kWaitMs);
        QCOMPARE(again.process.exitCode(), 0);
        QVERIFY(again.out.endsWith("Successful\n"));
        QTRY_COMPARE_WITH_TIMEOUT(d->status, int(DeviceNormal), kWaitMs);
    }
    // Gone with its simulation, socket and all.
    QVERIFY(qgetenv(kSocketVariable).isEmpty());
    // The old socket name is passed on explicitly, since the variable no longer holds it. The
    // program must then report an unreachable simulation with code 6.
    ProgramRun late({QString::number(kEcid), folder("@fw"), "30"}, programEnvironment(socket));
    QTRY_VERIFY_WITH_TIMEOUT(late.ended(), kWaitMs);
    QCOMPARE(late.process.exitCode(), 6);

    // A scenario with a malformed key is refused whole.
    root.insert(QStringLiteral("failNextFirmwareRestore"), 40);
    QVERIFY(writeFile(path, QJsonDocument(root).toJson()));
    SimulatedDevices bad;
    QString error;
    QVERIFY(!bad.loadScenario(path, &error));
    QVERIFY2(error.contains(QStringLiteral("failNextFirmwareRestore")), qPrintable(error));
}

void TestRepairRestore::simulationIgnoresJunk()
{
    // Junk names device a; the one good request names device b.
    DeviceInfo a;
    a.udid = QStringLiteral("00008030-00AA00BB00CC0022");
    a.ecid = kEcid;
    DeviceInfo b;
    b.udid = QStringLiteral("00008030-00AA00BB00CC0033");
    b.ecid = kEcid + 2;
    // Both devices are in a mode that allows a restore, so a junk request taken seriously would
    // really start one on device a.
    _device_st* da = m_sim->addDevice(a, DeviceRecovery);
    _device_st* db = m_sim->addDevice(b, DeviceDFU);
    m_sim->setFirmwareRestoreStepMs(1);
    QTRY_VERIFY(da->attached && db->attached);

    // The test talks to the simulation's socket itself, without the program, because the program
    // would refuse such ECIDs before sending them.
    QLocalSocket socket;
    socket.connectToServer(m_sim->firmwareRestoreServer());
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::ConnectedState, kWaitMs);
    // An overlong line (even one that ends like a request), unknown verbs
    // and malformed requests are passed over; requests are read in order,
    // so once b's restore runs, all of this has been read.
    const QByteArray ecidA = QByteArray::number(a.ecid);
    socket.write(QByteArray(5000, 'x') + " restore " + ecidA + " /fw\n");
    // In order: an unknown verb, a negative ECID, a missing folder, a hexadecimal ECID and a
    // leading zero.
    socket.write("hello\nrestore -5 /fw\nrestore " + ecidA + "\nrestore 0x10 /fw\nrestore 0" + ecidA + " /fw\n");
    // Blanks in the folder's path do not make the request malformed.
    socket.write("restore " + QByteArray::number(b.ecid) + " /fw with blanks\n");
    QByteArray answers;
    // The macro evaluates its expression again and again, and each round adds what has arrived
    // since. Answers split over several reads are thus still put together.
    QTRY_VERIFY_WITH_TIMEOUT((answers += socket.readAll()).contains("done\n"), kWaitMs);
    // Junk gets no answer at all: the first bytes to come back belong to the good request.
    QVERIFY(answers.startsWith("progress 0 0\n"));
    QCOMPARE(m_sim->firmwareRestoresStarted(), 1);
    QCOMPARE(m_sim->firmwareRestoresSucceeded(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(db->status, int(DeviceNormal), kWaitMs);
    QCOMPARE(da->status, int(DeviceRecovery));
}

// --------------------------------------------------- idevicerestore output

void TestRepairRestore::translator_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("markers");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QString>("failure");

    // A bar begins with a carriage return and has no newline of its own, so the translator has to
    // recognise it without waiting for the end of a line.
    const QByteArray bar45 = "\r[=======================                           ]  45.0%";
    QTest::newRow("preparing steps") << QByteArray("idevicerestore 1.0.0\nFound device in Recovery mode\n"
                                                   "Identified device as n66ap, iPhone8,2\n"
                                                   "Extracting BuildManifest from IPSW\n")
                                     << QByteArray("op:0:5 \nop:0:8 \nop:0:10 \n") << false << QString();
    // A bar belongs to the phase reached so far. Before the filesystem is sent it must not produce
    // op:13 markers.
    QTest::newRow("bars while preparing are uploads")
        << QByteArray("Sending iBEC (1234 bytes)...\n") + bar45 + "\n"
        << QByteArray("op:0:50 \n") << false << QString();
    // The two announcements together give one op:13:0, and the closing line adds nothing after 100
    // percent.
    QTest::newRow("filesystem with bars")
        << QByteArray("About to send filesystem...\nSending filesystem now...\n"
                      "\r[=====                                             ]  10.0%")
               + bar45 + "\r[==================================================] 100.0%\nDone sending filesystem\n"
        << QByteArray("op:13:0 \nop:13:10 \nop:13:45 \nop:13:100 \n") << false << QString();
    QTest::newRow("verify and flash")
        << QByteArray("Verifying restore (14)\n") + bar45 + "\nFlashing firmware (18)\n\r[==] 30.0%\n"
        << QByteArray("op:14:0 \nop:14:45 \nop:18:0 \nop:18:30 \n") << false << QString();
    QTest::newRow("VERIFY operation name") << QByteArray("Operation VERIFY_RESTORE\n") << QByteArray("op:14:0 \n")
                                           << false << QString();
    // Operation 19 is reported under phase 18, whereas the operations in the next row keep their
    // own numbers and carry no percentage.
    QTest::newRow("baseband is flashing") << QByteArray("Updating baseband (19)\n") << QByteArray("op:18:0 \n")
                                          << false << QString();
    QTest::newRow("other operations as phase markers")
        << QByteArray("Creating partition map (11)\nMounting filesystems (16)\nWaiting for battery to charge (39)\n")
        << QByteArray("op:11 \nop:16 \nop:39 \n") << false << QString();
    // Once phase 18 is reached, 13 and 14 are dropped without a marker.
    QTest::newRow("phases never go back")
        << QByteArray("Flashing firmware (18)\nRestoring image (13)\nVerifying restore (14)\n")
        << QByteArray("op:18:0 \n") << false << QString();
    // The bars read 45, 40 and 45 percent; neither the lower nor the repeated value gives a
    // marker.
    QTest::newRow("percentages never go back")
        << QByteArray("Sending filesystem now...\n") + bar45 + "\r[==] 40.0%" + bar45 + "\n"
        << QByteArray("op:13:0 \nop:13:45 \n") << false << QString();
    QTest::newRow("restore finished") << QByteArray("Status: Restore Finished\nDONE\n")
                                      << QByteArray("Successful\n") << true << QString();
    // Without a newline this line is complete only when finish is called.
    QTest::newRow("last line without its end") << QByteArray("Status: Restore Finished")
                                               << QByteArray("Successful\n") << true << QString();
    QTest::newRow("failing status") << QByteArray("Status: Disk Failure\n") << QByteArray() << false
                                    << QStringLiteral("Status: Disk Failure");
    // Of several errors the last is kept, and the 13 in brackets is not taken for an operation.
    QTest::newRow("errors give no markers")
        << QByteArray("ERROR: Unable to send iBEC (-1)\nERROR: Device did not enter restore mode (13)\n")
        << QByteArray() << false << QStringLiteral("ERROR: Device did not enter restore mode (13)");
    // The status text sits at the end of the overlong line and goes with it, so the restore does
    // not count as finished. The line after it is read as usual.
    QTest::newRow("overlong line dropped")
        << QByteArray(10000, 'x') + "Status: Restore Finished\nMounting filesystems (16)\n"
        << QByteArray("op:16 \n") << false << QString();
}

void TestRepairRestore::translator()
{
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, markers);
    QFETCH(bool, finished);
    QFETCH(QString, failure);

    // The same result whether the output comes at once or in small pieces.
    for (const int piece : {int(output.size()) + 1, 3, 1}) {
        IdeviceRestoreTranslator t;
        QByteArray got;
        for (int at = 0; at < output.size(); at += piece)
            for (const QByteArray& line : t.feed(output.mid(at, piece)))
                got += line;
        // What is still held back as an unfinished line comes out here, so the results are
        // compared only afterwards.
        for (const QByteArray& line : t.finish())
            got += line;
        QCOMPARE(got, markers);
        QCOMPARE(t.restoreFinished(), finished);
        QCOMPARE(t.lastFailure(), failure);
        // Bars are turned into markers and must not turn up in the text passed on as messages.
        QVERIFY(!t.takeText().contains("[="));
    }
}

// The program around a stand-in for idevicerestore (a script that records
// its arguments, prints canned output and ends as told): the real tool never
// runs here.
void TestRepairRestore::idevicerestoreStandIn_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("ending"); // the script's last command
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("markers");
    QTest::addColumn<QByteArray>("message");

    const QByteArray session =
        "idevicerestore 1.0.0\nFound device in Recovery mode\nECID: 9223372036854775813\n"
        "Identified device as n66ap, iPhone8,2\nExtracting BuildManifest from IPSW\n"
        "About to send filesystem...\nSending filesystem now...\n"
        "\r[=====                                             ]  10.0%"
        "\r[============================                      ]  55.0%"
        "\r[==================================================] 100.0%\n"
        "Done sending filesystem\nVerifying restore (14)\n"
        "\r[=========================                         ]  50.0%"
        "\r[==================================================] 100.0%\n"
        "Mounting filesystems (16)\nFlashing firmware (18)\n"
        "\r[==================================================] 100.0%\n";
    // The leading op:0:0 comes from the program itself; the translator alone gives op:0:5 first
    // for the same lines.
    const QByteArray sessionMarkers = "op:0:0 \nop:0:5 \nop:0:8 \nop:0:10 \nop:13:0 \nop:13:10 \nop:13:55 \n"
                                      "op:13:100 \nop:14:0 \nop:14:50 \nop:14:100 \nop:16 \nop:18:0 \nop:18:100 \n";
    QTest::newRow("restored") << session + "Status: Restore Finished\nDONE\n" << QByteArray("exit 0") << 0
                              << sessionMarkers + "Successful\n" << QByteArray();
    // An exit code of 0 is enough for Successful, even if the tool printed no final status.
    QTest::newRow("ends well without its status line")
        << QByteArray("Found device in DFU mode\n") << QByteArray("exit 0") << 0
        << QByteArray("op:0:0 \nop:0:5 \nSuccessful\n") << QByteArray();
    // Whatever code the tool fails with, 255 here, the program ends with 4 and passes the failing
    // status line on.
    QTest::newRow("fails on the device") << session + "Status: Disk Failure\n" << QByteArray("exit 255") << 4
                                         << sessionMarkers << QByteArray("Status: Disk Failure");
    // The script kills its own shell, so there is no exit code to go by. The program itself must
    // still end normally, with code 4.
    QTest::newRow("ends by a signal") << QByteArray("Found device in Recovery mode\n") << QByteArray("kill -9 $$")
                                      << 4 << QByteArray("op:0:0 \nop:0:5 \n") << QByteArray("abnormally");
}

void TestRepairRestore::idevicerestoreStandIn()
{
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, ending);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, markers);
    QFETCH(QByteArray, message);

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString tool = QDir(bin.path()).filePath(QStringLiteral("idevicerestore"));
    // Shell built-ins only: the PATH holds nothing else. A question would
    // find standard input closed rather than wait.
    QVERIFY(writeFile(tool, "#!/bin/sh\n"
                            "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                            "if read -r answer; then printf 'standard input was open\\n'; fi\n"
                            "while IFS= read -r line; do printf '%s\\n' \"$line\"; done < \"$0.out\"\n"
                            + ending + "\n"));
    // A newly written file is not executable, and the program could not start the script without
    // this.
    QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The script finds its canned output and leaves its arguments next to itself, under its own
    // path with .out and .args added.
    QVERIFY(writeFile(tool + QStringLiteral(".out"), output));

    QProcessEnvironment env = programEnvironment(QString());
    env.insert(QStringLiteral("PATH"), bin.path());
    ProgramRun run({QString::number(kEcid), folder("@fw"), "30"}, env);
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), kWaitMs);
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), exitCode);
    // The comparison is exact: none of the tool's own text may reach standard output, where the
    // repair page looks for markers.
    QCOMPARE(run.out, markers);
    const QByteArray err = run.process.readAllStandardError();
    // The script would print this line on its standard output, and the program passes such text on
    // as messages on standard error.
    QVERIFY2(!err.contains("standard input was open"), err.constData());
    QVERIFY2(!err.contains("[="), "progress bars stay out of the messages");
    QVERIFY2(err.contains(message), err.constData());

    // The script writes one argument per line, so an argument that was split or joined on the way
    // would show.
    QFile args(tool + QStringLiteral(".args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    // The folder was not prepared for an update: an erasing restore.
    QCOMPARE(args.readAll(),
             "--ecid\n0x8000000000000005\n--erase\n" + QDir(folder("@fw")).absolutePath().toUtf8() + "\n");
}

// Runs without a display: the tests need an event loop for processes and sockets, but no window.
QTEST_GUILESS_MAIN(TestRepairRestore)
#include "tst_repairrestore.moc"
