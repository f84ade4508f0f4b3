// Watches the user-interface thread's event loop while the program does
// what used to hold it up for seconds: giving up on a backup password check
// that still runs, and leaving (home or out) while the device is backed up.
// A user sees a stall of more than a tenth of a second as a frozen window;
// the tests fail at a second (see StallWatch.h), so every wait they provoke
// lasts well beyond that.

#include "BoxAnswers.h"
#include "BackupFixture.h"
#include "BackupPasswordCheck.h"
#include "CDevice.h"
#include "CiTunesBackup.h"
#include "DlgiTunesBacupPassword.h"
#include "JxMessageBox.h"
#include "JxSettings.h"
#include "PasswordTestEnv.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "SimulatedDevices.h"
#include "SleepInhibitor.h"
#include "StallWatch.h"
#include "TestClock.h"
#include "frmRecoverStartup.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>
#include <QtWidgets>

#include <memory>

class TstUiStall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // First: the process's bus connections are made once, and it needs its own.
    void sleepInhibitorWithSilentBus();
    void closingThePasswordDialogMidCheck_data();
    void closingThePasswordDialogMidCheck();
    void leavingDuringDeviceBackup_data();
    void leavingDuringDeviceBackup();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_root;
    QString m_slowBackup;  // a wrong password costs seconds of key derivation
};

void TstUiStall::initTestCase()
{
    usePrivateHome(m_home);
    JxSettings::instance()->setFileName(m_home.filePath("settings.ini"));
    ProgramLauncher::setDetachedHook([](const QString&, const QStringList&) { return true; });
    BackupFixture::Options o;
    o.encrypted = true;
    o.password = QStringLiteral("the right one");
#ifdef KAL_SANITIZED
    // The sanitizers slow every round of the key derivation many times over.
    o.dpic = 200000;
#else
    o.dpic = 5000000;
#endif
    const BackupFixture::Result r = BackupFixture::write(m_root.path(), o);
    QVERIFY(r.ok);
    m_slowBackup = r.path;
}

void TstUiStall::closingThePasswordDialogMidCheck_data()
{
    QTest::addColumn<bool>("byWindowClose");
    QTest::newRow("Cancel, then Yes") << false;
    QTest::newRow("window closed twice") << true;
}

void TstUiStall::closingThePasswordDialogMidCheck()
{
    QFETCH(bool, byWindowClose);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(m_slowBackup));
    QVERIFY(backup.isEncrypted());

    auto* dlg = new DlgiTunesBacupPassword;
    auto* pages = dlg->findChild<QStackedWidget*>("stackedWidget");
    auto* edit = dlg->findChild<QLineEdit*>("editCode");
    auto* cancel = dlg->findChild<QPushButton*>("btnCancel");
    auto* yes = dlg->findChild<QPushButton*>("btnYes");
    auto page = [pages] { return pages->currentIndex(); };
    auto checkRunning = [dlg] { return dlg->checkThread() && dlg->checkThread()->isRunning(); };

    // Watched from the first page the user acts on.
    StallWatch watch;
    Script s;
    s.when([&] { return page() == DlgiTunesBacupPassword::PagePassword; },
           [&] {
               watch.start();
               QTest::keyClicks(edit, "a wrong one");
               QTest::keyClick(edit, Qt::Key_Return);
           });
    s.when([&] { return page() == DlgiTunesBacupPassword::PageWaiting && checkRunning(); },
           [&] {
               if (byWindowClose)
                   dlg->close();  // asks first
               else
                   QTest::mouseClick(cancel, Qt::LeftButton);
           });
    s.when([&] { return page() == DlgiTunesBacupPassword::PageCancel; },
           [&] {
               if (byWindowClose)
                   dlg->close();
               else
                   QTest::mouseClick(yes, Qt::LeftButton);
           });
    dlg->run(&backup);
    QTimer::singleShot(60000 * kSlowFactor, dlg, [dlg] { dlg->done(-1); });  // a stuck script fails, not hangs
    QCOMPARE(dlg->exec(), int(QDialog::Rejected));
    QVERIFY(s.done());

    // The screen that owned the dialog goes while the check still runs.
    QPointer<BackupPasswordCheck> check(dlg->checkThread());
    QVERIFY(check && check->isRunning());
    delete dlg;
    // The check ends on its own; its answer reaches nothing and does no harm.
    QTRY_VERIFY_WITH_TIMEOUT(check.isNull(), 120000 * kSlowFactor);
    QCOMPARE(BackupPasswordCheck::runningChecks(), 0);
    watch.stop();
    QCOMPARE(backup.lastPasswordResult(), CiTunesBackup::PasswordResult::WrongPassword);
    QVERIFY2(watch.longestGapMs() < kStallLimitMs, qPrintable(QString::number(watch.longestGapMs())));
}

void TstUiStall::leavingDuringDeviceBackup_data()
{
    QTest::addColumn<bool>("exitProgram");
    QTest::addColumn<bool>("deviceAnswers");  // false: the stop is never answered
    QTest::newRow("home") << false << true;
    QTest::newRow("exit") << true << true;
    QTest::newRow("exit, the device never stops") << true << false;
}

void TstUiStall::leavingDuringDeviceBackup()
{
    QFETCH(bool, exitProgram);
    QFETCH(bool, deviceAnswers);
    SimulatedDevices* sim = SimulatedDevices::install();
    sim->setTiming(20, 1);
    BoxAnswers::clearHistory();
    auto window = std::make_unique<QWidget>();
    auto* screen = new frmRecoverStartup(window.get());
    screen->setParentWindow(window.get());
    screen->showJob(0);
    window->resize(1000, 700);
    window->show();
    DeviceInfo info;
    info.udid = QStringLiteral("00008030-001A2B3C4D5E6F70");
    info.name = QStringLiteral("Anna's iPhone");
    info.productType = QStringLiteral("iPhone9,1");
    info.version = QStringLiteral("15.1");
    sim->addDevice(info);
    auto* stacked = screen->findChild<QStackedWidget*>("stackedFromiPhone");
    QTRY_COMPARE(stacked->currentWidget()->objectName(), QString("pageFromiPhoneStartUseBackup"));
    QTest::mouseClick(screen->findChild<QAbstractButton*>("btnScaniPhoneUseBackupStart"), Qt::LeftButton);
    CDevice* dev = CDevice::instance();
    QTRY_VERIFY(sim->backupRunning() && dev->isBackuping());
    // The device takes seconds to answer a stop, or longer than anyone
    // waits (then the device layer does not end the run by itself either).
    sim->setTiming(deviceAnswers ? 2500 : 120000, 1);
    dev->setStopGraceMs(deviceAnswers ? 10000 : 120000);

    bool backingUpWhenReady = true;
    int ready = 0;
    auto onReady = [&] {
        ++ready;
        backingUpWhenReady = dev->isBackuping();
    };
    if (exitProgram)
        connect(screen, &frmRecoverStartup::sgReadyToClose, this, onReady);
    else
        connect(screen, &frmRecoverStartup::sgReadyToGoHome, this, onReady);

    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    StallWatch watch;
    watch.start();
    bool leaveAtOnce = true;
    qint64 handlerMs = -1;
    QTimer::singleShot(0, screen, [&] {
        handlerMs = StallWatch::timeMs([&] { leaveAtOnce = exitProgram ? screen->canClose() : screen->confirmGoHome(); });
    });
    QTRY_VERIFY_WITH_TIMEOUT(ready > 0, 60000 * kSlowFactor);
    watch.stop();

    QCOMPARE(BoxAnswers::history().size(), 1);  // asked once
    QVERIFY(!leaveAtOnce);                       // leaving waits for the stop...
    // ...and happens after it, or after a bound when it never comes.
    QCOMPARE(backingUpWhenReady, !deviceAnswers);
    QCOMPARE(ready, 1);
    QVERIFY2(handlerMs >= 0 && handlerMs < kStallLimitMs, qPrintable(QString::number(handlerMs)));
    QVERIFY2(watch.longestGapMs() < kStallLimitMs, qPrintable(QString::number(watch.longestGapMs())));
    if (exitProgram) {
        // The close asked for again goes through without a second question.
        QVERIFY(screen->canClose());
        QCOMPARE(BoxAnswers::history().size(), 1);
    }
    window.reset();
    dev->setStopGraceMs(10000);
    if (dev->isBackuping())
        CDevice::releaseInstance();  // ends the run nobody answers
}

void TstUiStall::sleepInhibitorWithSilentBus()
{
    // A system bus that takes connections and never answers: asking for the
    // sleep lock must not wait for it (it used to, for the bus's 25 s).
    QLocalServer silent;
    QVERIFY(silent.listen(m_home.filePath("silent-bus")));
    QList<QLocalSocket*> held;
    connect(&silent, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket* c = silent.nextPendingConnection())
            held << c;
    });
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=") + silent.fullServerName().toLocal8Bit());

    SleepInhibitor::setCallTimeoutMs(2500);
    StallWatch watch;
    watch.start();
    {
        // The time-out runs on the test's clock.
        TestClock clock;
        SleepInhibitor inhibitor;
        const qint64 callMs = StallWatch::timeMs([&] { inhibitor.keepAwake(); });
        QVERIFY2(callMs < kStallLimitMs, qPrintable(QString::number(callMs)));
        QTRY_VERIFY(!held.isEmpty());  // the bus was reached and is silent
        clock.advance(300);
        QVERIFY(inhibitor.isPending());
        QVERIFY(!inhibitor.isHeld());
        // Given up after the time-out, not waited for any longer.
        clock.advance(2200);
        QTRY_VERIFY_WITH_TIMEOUT(!inhibitor.isPending(), 20000);
        QVERIFY(!inhibitor.isHeld());
        inhibitor.keepAwake();  // no second try
        QVERIFY(!inhibitor.isPending());
        inhibitor.release();
    }
    SleepInhibitor::setCallTimeoutMs(5000);
    watch.stop(); // counts the time since its last turn too
    QVERIFY2(watch.longestGapMs() < kStallLimitMs, qPrintable(QString::number(watch.longestGapMs())));
    qDeleteAll(held);  // the bus goes away; the open connection attempt fails
    silent.close();
}

QTEST_MAIN(TstUiStall)
#include "tst_uistall.moc"
