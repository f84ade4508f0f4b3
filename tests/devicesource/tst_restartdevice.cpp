// Restarting a device from the start screen: the Restart buttons of the
// recovery page and of the scanning-mode models' prompt, the wait dialog of
// the reboot out of scanning mode (its answer, a refusal, an answer that
// never comes), and the reboot of a device left in scanning mode when the
// program closes. The simulated devices reboot like real ones: off the bus,
// then back in normal mode, or a refusal that leaves them where they were.

#include "BoxAnswers.h"
#include "TestClock.h"
#include "DeviceSourceFixture.h"

#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "ProgramLauncher.h"
#include "dlgExitDFU.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {
const QString kExitFailed = QStringLiteral(
    "Exit scanning mode failed\nPlease try to:\nHold Home and Power button at the same time till the Apple logo "
    "appears.");
const QString kRestartFailed = QStringLiteral(
    "Your device could not be restarted.\nPlease try to:\nHold Home and Power button at the same time till the Apple "
    "logo appears.");

QStringList boxTexts()
{
    QStringList texts;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        texts << r.text;
    return texts;
}

// Notes whether a wait dialog was on screen, and its text, while a modal
// run goes on.
class ExitDialogSeen : public QObject {
public:
    ExitDialogSeen()
    {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dlg = qobject_cast<dlgExitDFU*>(w))
                    if (dlg->isVisible()) {
                        seen = true;
                        text = dlg->findChild<QLabel*>(QStringLiteral("lblExitDFU"))->text();
                    }
        });
        m_poll.start();
    }
    bool seen = false;
    QString text;

private:
    QTimer m_poll;
};

struct Screen {
    QWidget window;
    frmRecoverStartup screen;
    Screen()
    {
        screen.setParentWindow(&window);
        screen.resize(1000, 700);
        screen.showJob(0);
        screen.show();
    }
};
} // namespace

class TstRestartDevice : public QObject {
    Q_OBJECT
private slots:
    void init();
    void restartButtons_data();
    void restartButtons();
    void exitWaitCanBeClosed();
    void exitDialogOutcomes_data();
    void exitDialogOutcomes();
    void closingLeavesScanningMode_data();
    void closingLeavesScanningMode();
};

void TstRestartDevice::init()
{
    BoxAnswers::clearHistory();
    ProgramLauncher::setDetachedHook([](const QString&, const QStringList&) { return true; });
}

void TstRestartDevice::restartButtons_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("failure");  // the device's answer to the reboot; 0 it restarts

    // Any other model in recovery mode: the recovery page's Restart.
    QTest::newRow("recovery page, restarts") << "iPhone 7" << "btnRestart" << 0;
    QTest::newRow("recovery page, refused") << "iPhone 7" << "btnRestart" << 3;
    // A model with a scanning mode, held in a boot mode: the prompt's Restart.
    QTest::newRow("scanning-mode model, restarts") << "iPhone 4" << "btnFromiPhoneDFUPromptReboot" << 0;
    QTest::newRow("scanning-mode model, refused") << "iPhone 4" << "btnFromiPhoneDFUPromptReboot" << 3;
}

void TstRestartDevice::restartButtons()
{
    QFETCH(QString, type);
    QFETCH(QString, button);
    QFETCH(int, failure);
    const bool prompt = button == QLatin1String("btnFromiPhoneDFUPromptReboot");

    SimulatedDevices* sim = freshDevices();
    sim->setTiming(50);
    Screen s;
    _device_st* device = sim->addDevice(deviceInfo(QStringLiteral("R1"), 61, type), DeviceRecovery);
    auto* promptPages = child<QStackedWidget>(s.screen, "stackedFromiPhoneDFUPrompt");
    if (prompt) {
        QTRY_COMPARE(devicePage(s.screen), QStringLiteral("pageFromiPhoneDFU"));
        QCOMPARE(promptPages->currentWidget()->objectName(), QStringLiteral("pageFromiPhoneDFUPromptReboot"));
    } else {
        QTRY_COMPARE(devicePage(s.screen), QStringLiteral("pageFromiPhoneDFUorRecovery"));
        QCOMPARE(child<QStackedWidget>(s.screen, "stackedWidgetDFUorRec")->currentWidget()->objectName(),
                 QStringLiteral("pageRec"));
    }
    if (failure)
        sim->failNextReboot(failure);

    QSignalSpy answered(CDevice::instance(), &CDevice::sgRebootResult);
    auto* restart = child<QAbstractButton>(s.screen, qPrintable(button));
    QTest::mouseClick(restart, Qt::LeftButton);
    // The request is on its way: no second one, and the prompt says what happens.
    QVERIFY(!restart->isEnabled());
    if (prompt)
        QCOMPARE(promptPages->currentWidget()->objectName(), QStringLiteral("pageFromiPhoneDFUPromptRebooting"));
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(answered.first().at(0).toInt(), failure);
    QVERIFY(restart->isEnabled());

    if (!failure) {
        // The device leaves the bus and comes back in normal mode; the page follows.
        QTRY_COMPARE(device->status, int(DeviceNormal));
        QTRY_COMPARE(devicePage(s.screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
        QCOMPARE(boxTexts(), QStringList());
        return;
    }
    // Refused: the user is told how to restart it by hand, and Restart is offered again.
    QCOMPARE(boxTexts(), QStringList{kRestartFailed});
    QCOMPARE(BoxAnswers::history().first().title, JxProductInfo::instance()->productName());
    QCOMPARE(device->status, int(DeviceRecovery));
    if (prompt)
        QCOMPARE(promptPages->currentWidget()->objectName(), QStringLiteral("pageFromiPhoneDFUPromptReboot"));
}

void TstRestartDevice::exitDialogOutcomes_data()
{
    QTest::addColumn<int>("failure");   // the device's answer; 0 it reboots
    QTest::addColumn<bool>("answers");  // false: the answer never reaches the dialog
    QTest::addColumn<bool>("named");    // the dialog is given the device to reboot
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("rebooted") << 0 << true << false << int(QDialog::Accepted) << QStringList();
    QTest::newRow("rebooted, device named") << 0 << true << true << int(QDialog::Accepted) << QStringList();
    QTest::newRow("refused") << 2 << true << false << int(QDialog::Rejected) << QStringList{kExitFailed};
    // A screen that takes the device's signals over while the dialog is open
    // cuts it off from the answer: it gives up after its time limit.
    QTest::newRow("answer never arrives") << 0 << false << false << int(QDialog::Rejected) << QStringList{kExitFailed};
}

void TstRestartDevice::exitDialogOutcomes()
{
    QFETCH(int, failure);
    QFETCH(bool, answers);
    QFETCH(bool, named);
    QFETCH(int, result);
    QFETCH(QStringList, boxes);

    SimulatedDevices* sim = freshDevices();
    QVERIFY(CDevice::instance()->startMonitor(QString()) == 0);
    _device_st* first = sim->addDevice(deviceInfo(QStringLiteral("S1"), 71, QStringLiteral("iPhone 4")), DeviceRamdisk);
    QTRY_COMPARE(CDevice::instance()->currentDevice(), first);
    // A second device in scanning mode: only the one named is rebooted.
    _device_st* second = sim->addDevice(deviceInfo(QStringLiteral("S2"), 72, QStringLiteral("iPhone 4")), DeviceRamdisk);
    QTRY_COMPARE(CDevice::instance()->deviceList().size(), 2);
    QCOMPARE(CDevice::instance()->currentDevice(), first);
    if (failure)
        sim->failNextReboot(failure);

    QWidget parent;
    dlgExitDFU dlg(&parent);
    if (named)
        dlg.setDevice(second);
    if (!answers) {
        dlg.setAnswerTimeout(300);
        QObject::disconnect(CDevice::instance(), nullptr, nullptr, nullptr);
    }
    QSignalSpy requested(CDevice::instance(), &CDevice::sgRebootResult);
    ExitDialogSeen seen;
    // A dialog that never closed would hang the test: closed from outside
    // with a value no outcome has.
    QTimer::singleShot(60000, &dlg, [&dlg] { dlg.done(-7); });
    QCOMPARE(dlg.exec(), result);
    QVERIFY(seen.seen);
    QCOMPARE(seen.text, QStringLiteral("Please wait.... We are exiting scanning mode and restart for normal mode."));
    QCOMPARE(boxTexts(), boxes);
    // The request was made in every case; only its answer differs.
    QTRY_COMPARE(requested.count(), 1);
    QCOMPARE(requested.first().at(0).toInt(), failure);
    _device_st* rebooted = named ? second : first;
    _device_st* untouched = named ? first : second;
    QTRY_COMPARE(rebooted->status, failure ? int(DeviceRamdisk) : int(DeviceNormal));
    QCOMPARE(untouched->status, int(DeviceRamdisk));
}

// The wait is not a trap: Close ends it at once, and the reboot's answer
// arriving afterwards changes nothing and shows nothing.
void TstRestartDevice::exitWaitCanBeClosed()
{
    SimulatedDevices* sim = freshDevices();
    sim->setTiming(300);
    QVERIFY(CDevice::instance()->startMonitor(QString()) == 0);
    _device_st* device = sim->addDevice(deviceInfo(QStringLiteral("C1"), 81, QStringLiteral("iPhone 4")), DeviceRamdisk);
    QTRY_COMPARE(CDevice::instance()->currentDevice(), device);
    sim->failNextReboot(3);

    // The dialog's own delays move only when the test moves them.
    TestClock clock;
    QWidget parent;
    auto* dlg = new dlgExitDFU(&parent);
    QSignalSpy finished(dlg, &QDialog::finished);
    QSignalSpy answers(CDevice::instance(), &CDevice::sgRebootResult);
    dlg->open();
    auto* close = dlg->findChild<QAbstractButton*>(QStringLiteral("btnExitDFUClose"));
    QVERIFY(close && close->isVisible());
    QCOMPARE(close->text(), QStringLiteral("Close"));
    // Closed after the request went out, before the (refusing) answer.
    dlg->slReboot();
    QVERIFY(answers.isEmpty());
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toInt(), int(QDialog::Rejected));
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 10000);
    // Past every delay of the dialog (the request, the answer's time limit,
    // the closing after an answer): nothing follows.
    clock.advance(dlgExitDFU::kRequestDelayMs + dlgExitDFU::kDefaultAnswerTimeoutMs + 1000);
    QCOMPARE(finished.count(), 1);
    QVERIFY(boxTexts().isEmpty());
    delete dlg;
}

void TstRestartDevice::closingLeavesScanningMode_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("rebooted into normal mode") << 0 << QStringList();
    QTest::newRow("refused: the user learns how") << 4 << QStringList{kExitFailed};
}

void TstRestartDevice::closingLeavesScanningMode()
{
    QFETCH(int, failure);
    QFETCH(QStringList, boxes);

    SimulatedDevices* sim = freshDevices();
    sim->setTiming(50);
    Screen s;
    _device_st* device = sim->addDevice(deviceInfo(QStringLiteral("C1"), 91, QStringLiteral("iPhone 4")), DeviceRamdisk);
    QTRY_COMPARE(devicePage(s.screen), QStringLiteral("pageFromiPhoneStart"));
    QVERIFY(CDevice::instance()->device2Boot(device));
    if (failure)
        sim->failNextReboot(failure);

    // The device leaves the bus while it reboots: the page does not follow
    // that while the wait dialog is up.
    QString pageWhenOff;
    connect(CDevice::instance(), &CDevice::sgDeviceOff, &s.screen, [&] {
        if (pageWhenOff.isEmpty())
            pageWhenOff = devicePage(s.screen);
    });
    ExitDialogSeen seen;
    // Nothing runs, so nothing is asked: the wait dialog runs (the window
    // keeps working), then the screen asks for the close again and the
    // program may close.
    QSignalSpy ready(&s.screen, &frmRecoverStartup::sgReadyToClose);
    QVERIFY(!s.screen.canClose());
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 60000);
    QVERIFY(s.screen.canClose());
    QVERIFY(seen.seen);
    QCOMPARE(boxTexts(), boxes);
    QVERIFY(!s.screen.isBusyWith(frmRecoverStartup::BusyStep::Rebooting));
    if (failure) {
        QCOMPARE(device->status, int(DeviceRamdisk));
        return;
    }
    QCOMPARE(pageWhenOff, QStringLiteral("pageFromiPhoneStart"));
    QTRY_COMPARE(device->status, int(DeviceNormal));
}

QTEST_MAIN(TstRestartDevice)
#include "tst_restartdevice.moc"
