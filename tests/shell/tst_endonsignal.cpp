// The whole program told to end by a signal (a logout, `kill`, Ctrl+C) while
// the Backup & Restore page backs up a simulated device: it closes as after
// a yes to the exit question (the device backup stopped, the window closed,
// the normal shutdown with the device backups handed to the cache cleaner),
// or, when the close cannot go through, ends after its bound all the same.
//
// Each run is a program of its own: this test starts itself again with
// "--run" and reads what the run saw, one "key=value" a line.

#include "CDevice.h"
#include "CacheCleaner.h"
#include "FrmBackupRestore.h"
#include "JxSettings.h"
#include "JxSingleInstance.h"
#include "MainEntry.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "TestClock.h"
#include "frmRecoverStartup.h"
#include "../support/BackupPageUi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// The bound the program gives a close before it ends anyway.
constexpr int kEndBoundMs = 10000;

void report(const char* key, const QString& value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

void report(const char* key, long long value)
{
    report(key, QString::number(value));
}

MainWindowBase* programWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* base = qobject_cast<MainWindowBase*>(w))
            return base;
    return nullptr;
}

// Backup, Start, Next with every kind checked, as a user starts it. True
// once the device layer backs up.
bool startPageBackup(frmRecoverStartup& screen, const QString& folder)
{
    QDir().mkpath(folder);
    PreferenceData::instance()->setBackupFolder(folder);
    JxSettings::instance()->setApplicationParam("BackupFolderChanged", "1");
    screen.showJob(2);
    auto* page = screen.findChild<FrmBackupRestore*>();
    if (!page || !QTest::qWaitFor([page] { return page->listLoaded(); }, 60000))
        return false;
    const BackupPageUi ui(*page);
    ui.btnBackup->click();
    ui.rbNotEncrypted->setChecked(true);
    ui.btnStartBackup->click();
    ui.btnNext->click();
    return QTest::qWaitFor([] { return CDevice::instance()->isBackuping(); }, 60000);
}

// Swallows every close of the window: the close a signal starts never goes
// through, and only the bound can end the program.
class CloseRefuser : public QObject {
public:
    bool tried = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::Close)
            return false;
        tried = true;
        e->ignore();
        return true;
    }
};

struct RunPlan {
    int first = SIGTERM;
    int second = 0;       // another signal while closing; 0: none
    bool refuseClose = false;
    bool review = false;  // a review screen was made (it hands the folders over)
};

struct RunSeen {
    bool started = false;
    int userCancel = 0;
    int backupOk = 0;
    bool closed = false;          // the window's close went through
    bool shortOfBound = false;    // still running a moment before the bound
    QString deviceBackups;
    std::unique_ptr<TestClock> clock;
    CloseRefuser refuser;
};

// The bound on the tests' clock: a moment short of it the program still runs
// (the second step runs only then), at it the program ends.
void moveClockToBound(RunSeen& seen)
{
    if (!seen.refuser.tried) {
        QTimer::singleShot(10, [&seen] { moveClockToBound(seen); });
        return;
    }
    seen.clock->advance(kEndBoundMs - 1);
    QTimer::singleShot(50, [&seen] {
        seen.shortOfBound = true;
        seen.clock->advance(1);
    });
}

// Runs in the program's window before its event loop: the backup starts,
// then the signal comes once the loop runs.
void driveProgram(const RunPlan& plan, RunSeen& seen, const QString& backupFolder)
{
    MainWindowBase* base = programWindow();
    CDevice* device = CDevice::instance();
    if (!base || !QTest::qWaitFor([device] { return device->currentDevice() != nullptr; }, 60000))
        return;
    QObject::connect(base, &MainWindowBase::closeAccepted, [&seen] { seen.closed = true; });
    if (!startPageBackup(*base->mainWindow()->startScreen(), backupFolder))
        return;
    seen.started = true;
    if (plan.review)
        base->mainWindow()->reviewScreen();
    // Heard from here on: the page takes the device's signals over when it
    // starts, cutting off whoever listened before.
    QObject::connect(device, &CDevice::sgBackupUserCancel, [&seen] { ++seen.userCancel; });
    QObject::connect(device, &CDevice::sgBackupOK, [&seen] { ++seen.backupOk; });
    // Something of this run in the device backups, as a stopped backup may leave.
    seen.deviceBackups = device->backupPath();
    QDir().mkpath(seen.deviceBackups + QStringLiteral("/left-by-run"));
    QFile marker(seen.deviceBackups + QStringLiteral("/left-by-run/part"));
    if (marker.open(QIODevice::WriteOnly))
        marker.write("x");
    if (plan.refuseClose) {
        base->installEventFilter(&seen.refuser);
        seen.clock = std::make_unique<TestClock>();
        QTimer::singleShot(0, [&seen] { moveClockToBound(seen); });
    }
    QTimer::singleShot(0, [plan] {
        ::raise(plan.first);
        if (plan.second)
            ::raise(plan.second);
    });
}

int runProgram(int argc, char** argv)
{
    RunPlan plan;
    plan.first = std::atoi(argv[2]);
    plan.second = std::atoi(argv[3]);
    plan.refuseClose = std::strcmp(argv[4], "refuse") == 0;
    plan.review = std::strcmp(argv[4], "review") == 0;
    const QString backupFolder = QString::fromLocal8Bit(argv[5]);
    JxSingleInstance::setKey(QStringLiteral("tst-endonsignal-%1").arg(getpid()));
    RunSeen seen;
    mainentry::setBeforeExecHook([&] { driveProgram(plan, seen, backupFolder); });
    // Only the program's own arguments reach it.
    int programArgc = 1;
    const int rc = runMainEntry(programArgc, argv);
    seen.clock.reset();
    report("rc", rc);
    report("started", seen.started);
    report("userCancel", seen.userCancel);
    report("backupOk", seen.backupOk);
    report("closed", seen.closed);
    report("shortOfBound", seen.shortOfBound);
    report("deviceBackups", seen.deviceBackups);
    // The review hands its folders over with the device layer's; without
    // one the main window does.
    const QLatin1String listName(plan.review ? "/cmd.cfg" : "/cmd-device.cfg");
    QString list;
    for (const ProgramLauncher::Started& s : ProgramLauncher::history())
        if (s.detached && s.args.value(0).endsWith(listName))
            list = s.args.value(0);
    QFile listFile(list);
    const bool listed = listFile.open(QIODevice::ReadOnly) &&
                        QString::fromUtf8(listFile.readAll()).split(QLatin1Char('\n')).contains(seen.deviceBackups);
    report("listed", listed);
    report("leftBeforeCleaning", QFileInfo::exists(seen.deviceBackups + QStringLiteral("/left-by-run/part")));
    // What the cache cleaner does with the list once the program has gone.
    const cachecleaner::Result cleaned = cachecleaner::cleanList(list, PreferenceData::storedWorkingRoots());
    report("skipped", cleaned.skipped);
    report("leftAfterCleaning", QFileInfo::exists(seen.deviceBackups));
    return 0;
}

} // namespace

class TstEndOnSignal : public QObject {
    Q_OBJECT
private slots:
    void endsAsAfterYes_data();
    void endsAsAfterYes();
};

void TstEndOnSignal::endsAsAfterYes_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("mode"); // close, review (a review screen exists), refuse (the close never goes through)
    const int endSignals[] = {SIGTERM, SIGHUP, SIGINT};
    // Enough runs of each way to catch a fault that shows once in twenty.
    for (int i = 0; i < 24; ++i) {
        const int first = endSignals[i % 3];
        // Every other three runs a second signal comes while the first is handled.
        const int second = (i / 3) % 2 ? SIGTERM : 0;
        const char* mode = i % 4 == 3 ? "review" : "close";
        QTest::addRow("%s%s, %s, run %d", strsignal(first), second ? " twice" : "", mode, i)
            << first << second << QString::fromLatin1(mode);
    }
    for (int i = 0; i < 3; ++i)
        QTest::addRow("close refused, run %d", i) << int(SIGTERM) << int(SIGTERM) << QStringLiteral("refuse");
}

void TstEndOnSignal::endsAsAfterYes()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, mode);
    const bool refuse = mode == QLatin1String("refuse");
    // A home of its own for each run: nothing of one run meets the next.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "KAL_TEST_PRIVATE_HOME"})
        env.insert(QLatin1String(name), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("tmp"))));
    env.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("KALDERON_RESOURCES"), QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // One phone, backing up slowly enough (100 steps of 100 ms) to be
    // stopped on the way.
    QFile scenario(home.filePath(QStringLiteral("scenario.json")));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write(R"({"stepMs": 100, "percentPerStep": 1, "devices": [
        {"udid": "00008030-00AA11BB22CC33DD", "name": "Signal Phone", "productType": "iPhone9,1",
         "version": "15.7", "serial": "F2LXK0AAHG7F", "ecid": "1311768467463790320", "status": 1}]})");
    scenario.close();
    env.insert(QStringLiteral("KALDERON_DEVICE_SCENARIO"), scenario.fileName());

    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--run"), QString::number(first), QString::number(second),
               mode, home.filePath(QStringLiteral("Backups"))});
    QVERIFY(run.waitForFinished(240000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    const QByteArray out = run.readAllStandardOutput();
    QMap<QString, QString> seen;
    for (const QByteArray& line : out.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            seen.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    QCOMPARE(seen.value("started"), QStringLiteral("1"));
    // The event loop ended as on a normal close, and the shutdown ran.
    QCOMPARE(seen.value("rc"), QStringLiteral("0"));
    // The device backup was stopped, not finished: by the close, or (the
    // close refused) by the device layer's shutdown, which reports nothing.
    QCOMPARE(seen.value("userCancel"), refuse ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(seen.value("backupOk"), QStringLiteral("0"));
    // The window's own close ended the program, or the bound did (and not
    // before it).
    QCOMPARE(seen.value("closed"), refuse ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(seen.value("shortOfBound"), refuse ? QStringLiteral("1") : QStringLiteral("0"));
    // The device backups went to the cache cleaner, which removes them.
    QVERIFY(seen.value("deviceBackups").startsWith(home.path()));
    QCOMPARE(seen.value("listed"), QStringLiteral("1"));
    QCOMPARE(seen.value("leftBeforeCleaning"), QStringLiteral("1"));
    QCOMPARE(seen.value("skipped"), QStringLiteral("0"));
    QCOMPARE(seen.value("leftAfterCleaning"), QStringLiteral("0"));
}

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--run") == 0)
        return runProgram(argc, argv);
    QCoreApplication app(argc, argv);
    TstEndOnSignal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endonsignal.moc"
