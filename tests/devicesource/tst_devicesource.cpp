// The device page follows the simulated devices: the page of each status,
// the busy steps that keep a status for later, the several-devices notice,
// the trust texts, the unknown-device page and the tab lock.

#include "BoxAnswers.h"
#include "TestClock.h"
#include "DeviceSourceFixture.h"

#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "frmHowto.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

namespace {
// The order matters: the values index busyNames, and the value less one indexes the effect strings
// in statusPages_data().
enum Busy { NoBusy, WaitingDFU, Injecting, DeviceBackup, PluginDownload, Rebooting };

// NoBusy has no counterpart and would fall into the default as Rebooting, so callers must not pass
// it in; statusPages() only converts when a step was set.
frmRecoverStartup::BusyStep busyStep(int busy)
{
    switch (busy) {
    case WaitingDFU: return frmRecoverStartup::BusyStep::WaitingDFU;
    case Injecting: return frmRecoverStartup::BusyStep::Injecting;
    case DeviceBackup: return frmRecoverStartup::BusyStep::DeviceBackup;
    case PluginDownload: return frmRecoverStartup::BusyStep::PluginDownload;
    default: return frmRecoverStartup::BusyStep::Rebooting;
    }
}

// Compared as a whole with the text of each recorded box, so it must match the screen's English
// wording to the letter.
const QString kMultiText = QStringLiteral(
    "Multiple iOS devices have been detected. Since our program only supports to operate one iOS device at a time, "
    "please disconnect spare iOS device(s), and only keep connecting the one you need to operate.");

// Counts the notices since init() cleared the history. Boxes with other texts are ignored.
int multiNotices()
{
    int n = 0;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        n += r.text == kMultiText ? 1 : 0;
    return n;
}
} // namespace

// Each test builds a fresh simulation first and a screen after it, except the argument parsing,
// which needs neither. What outlives a test is the box history and the language, and init() resets
// both.
class TstDeviceSource : public QObject {
    Q_OBJECT
private slots:
    void init();
    void statusPages_data();
    void statusPages();
    void dfuPictureByType_data();
    void dfuPictureByType();
    void wantedDeviceIdParsing_data();
    void wantedDeviceIdParsing();
    void severalDevicesNoticeOncePerListChange();
    void severalDevicesNoticeSuppressedWhileBusy();
    void trustTexts_data();
    void trustTexts();
    void unknownDevicePage();
    void lockTabs_data();
    void lockTabs();
    void replayKeepsTheCurrentDevice();
    void rebootOutOfScanningModeHoldsStatusBack();
};

// QtTest calls this before each test function and each data row. The history must be empty for
// multiNotices() to start from 0, and the language must go back to English because trustTexts()
// switches it for the whole program.
void TstDeviceSource::init()
{
    BoxAnswers::clearHistory();
    JxResourceMgr::instance()->setCurrentLanguage(QStringLiteral("en"));
}

// Builds 36 rows: six statuses, each once idle and once for each of the five busy steps.
void TstDeviceSource::statusPages_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("busy");
    // The page shown, or "" when the status is kept as pending (or dropped).
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("pending");

    const QString normal = QStringLiteral("pageFromiPhoneStartUseBackup");
    const QString dfuRec = QStringLiteral("pageFromiPhoneDFUorRecovery");
    const QString start = QStringLiteral("pageFromiPhoneStart");
    const QString unknown = QStringLiteral("pageFromiPhoneUnknown");
    const QString connect = QStringLiteral("pageFromiPhoneConnect");
    const char* busyNames[] = {"idle", "waitingDFU", "injecting", "deviceBackup", "pluginDownload", "rebooting"};

    // One entry per status; the five characters of effect stand for WaitingDFU to Rebooting in the
    // order of the Busy enum.
    struct Row {
        int status;
        QString idle;
        // what each busy flag does with the status: 'p' pending, 's' shown, 'd' dropped
        const char* effect;
    };
    // Each effect needs five characters, or the loop below reads past its end. Adjacent literals
    // are joined, so "sssp" "p" has five as well.
    const Row rows[] = {
        {DeviceOff, connect, "ppppp"},
        {DeviceNormal, normal, "ppppp"},
        {DeviceDFU, dfuRec, "ddspp"},
        {DeviceRecovery, dfuRec, "ppspp"},
        {DeviceRamdisk, start, "sssp" "p"},
        {DeviceOther, unknown, "ppspp"},
    };
    for (const Row& r : rows) {
        QTest::addRow("status%d-idle", r.status) << r.status << int(NoBusy) << r.idle << -1;
        // DFU during a backup has b = 3, so effect[2] = 's': the idle page is expected and nothing
        // is pending. Normal while injecting has b = 2, effect[1] = 'p': an empty page and
        // DeviceNormal pending. A dropped status gives an empty page and -1.
        for (int b = WaitingDFU; b <= Rebooting; ++b) {
            const char e = r.effect[b - 1];
            QTest::addRow("status%d-%s", r.status, busyNames[b])
                << r.status << b << (e == 's' ? r.idle : QString()) << (e == 'p' ? r.status : -1);
        }
    }
}

// Shows a device in one status, sets a busy step, changes the status and checks both the page and
// the kept status. An empty page in the row means that the first page must still be there.
void TstDeviceSource::statusPages()
{
    QFETCH(int, status);
    QFETCH(int, busy);
    QFETCH(QString, page);
    QFETCH(int, pending);

    SimulatedDevices* sim = freshDevices();
    frmRecoverStartup screen;
    screen.showJob(0);
    // Start from a status other than the one under test.
    const int first = status == DeviceNormal ? DeviceOther : DeviceNormal;
    _device_st* d = sim->addDevice(deviceInfo(QStringLiteral("A1"), 11), first);
    const QString firstPage =
        first == DeviceNormal ? QStringLiteral("pageFromiPhoneStartUseBackup") : QStringLiteral("pageFromiPhoneUnknown");
    QTRY_COMPARE(devicePage(screen), firstPage);

    if (busy != NoBusy)
        screen.setBusyWith(busyStep(busy), true);
    // The spy is in place before the change. A status that is kept or dropped leaves the page as
    // it was, so its signal is the only thing to wait for.
    QSignalSpy arrived(CDevice::instance(), statusSignal(status));
    sim->setStatus(d, status);
    QTRY_VERIFY(arrived.count() > 0);
    // Lets queued work of the screen finish, so that an unchanged page means the status was held
    // back and not merely late.
    QCoreApplication::processEvents();

    QCOMPARE(devicePage(screen), page.isEmpty() ? firstPage : page);
    QCOMPARE(screen.pendingDeviceStatus(), pending);

    // The kept status is acted on once the step is over and it is replayed.
    if (pending >= 0) {
        // The flag is cleared before the replay, or the status would be kept a second time.
        screen.setBusyWith(busyStep(busy), false);
        screen.dispatchDeviceStatus(screen.pendingDeviceStatus());
        QCOMPARE(screen.pendingDeviceStatus(), -1);
        // Indexed by the status value, so the entries have to stay in the order off, normal, DFU,
        // recovery, ramdisk, other.
        const char* idlePage[] = {"pageFromiPhoneConnect", "pageFromiPhoneStartUseBackup",
                                  "pageFromiPhoneDFUorRecovery", "pageFromiPhoneDFUorRecovery",
                                  "pageFromiPhoneStart", "pageFromiPhoneUnknown"};
        QCOMPARE(devicePage(screen), QString(idlePage[status]));
    }
}

void TstDeviceSource::dfuPictureByType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("inner"); // DFU/recovery picture page, or prompt page of the DFU guide
    QTest::addColumn<bool>("iPhone7Picture");

    QTest::newRow("iPhone 7 DFU") << "iPhone 7" << int(DeviceDFU) << "pageFromiPhoneDFUorRecovery" << "pageDFU" << true;
    // The lower-case type shows that the picture is chosen without regard to case, and that the
    // Plus counts as an iPhone 7.
    QTest::newRow("iPhone 7 Plus DFU") << "iphone 7 plus" << int(DeviceDFU) << "pageFromiPhoneDFUorRecovery" << "pageDFU"
                                       << true;
    QTest::newRow("iPhone 8 DFU") << "iPhone 8" << int(DeviceDFU) << "pageFromiPhoneDFUorRecovery" << "pageDFU" << false;
    // The iPhone 4 and the iPad 1 get the DFU guide instead of the plain picture page, each
    // starting at a different prompt.
    QTest::newRow("iPhone 4 DFU") << "iPhone 4" << int(DeviceDFU) << "pageFromiPhoneDFU"
                                  << "pageFromiPhoneDFUPromptRebootManual" << false;
    QTest::newRow("iPad 1 recovery") << "iPad 1" << int(DeviceRecovery) << "pageFromiPhoneDFU"
                                     << "pageFromiPhoneDFUPromptReboot" << false;
    QTest::newRow("iPhone 8 recovery") << "iPhone 8" << int(DeviceRecovery) << "pageFromiPhoneDFUorRecovery"
                                       << "pageRec" << false;
}

void TstDeviceSource::dfuPictureByType()
{
    QFETCH(QString, type);
    QFETCH(int, status);
    QFETCH(QString, page);
    QFETCH(QString, inner);
    QFETCH(bool, iPhone7Picture);

    SimulatedDevices* sim = freshDevices();
    frmRecoverStartup screen;
    screen.showJob(0);
    sim->addDevice(deviceInfo(QStringLiteral("B1"), 21, type), status);
    QTRY_COMPARE(devicePage(screen), page);
    // The inner column is read from a different stack depending on the page: the guide's prompts
    // here, the DFU or recovery picture below. On the guide, the first step must also be disabled.
    if (page == QLatin1String("pageFromiPhoneDFU")) {
        QCOMPARE(child<QStackedWidget>(screen, "stackedFromiPhoneDFUPrompt")->currentWidget()->objectName(), inner);
        QVERIFY(!child<QWidget>(screen, "frmFromiPhoneDFUStep1")->isEnabled());
    } else {
        QCOMPARE(child<QStackedWidget>(screen, "stackedWidgetDFUorRec")->currentWidget()->objectName(), inner);
        if (inner == QLatin1String("pageDFU")) {
            // isHidden() is used because the screen is never shown in this test: isVisible() would
            // be false for both pictures, while isHidden() tells only whether the label itself was
            // hidden.
            QCOMPARE(!child<QLabel>(screen, "lblDFUiPhone7Image")->isHidden(), iPhone7Picture);
            QCOMPARE(!child<QLabel>(screen, "lblDFUOtherDeviceImage")->isHidden(), !iPhone7Picture);
        }
    }
}

// Only plain decimal digits that fit an unsigned 64-bit number are accepted; anything else gives
// an empty string, the same as no option at all.
void TstDeviceSource::wantedDeviceIdParsing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("wanted");
    QTest::newRow("number") << QStringList{"prog", "-devID", "1311768467463790320"} << "1311768467463790320";
    QTest::newRow("two dashes, as the help writes it") << QStringList{"prog", "--devID", "42"} << "42";
    QTest::newRow("among others") << QStringList{"prog", "-x", "-devID", "42", "-y"} << "42";
    QTest::newRow("last argument") << QStringList{"prog", "-devID"} << "";
    QTest::newRow("not a number") << QStringList{"prog", "-devID", "abc"} << "";
    QTest::newRow("hex") << QStringList{"prog", "-devID", "0x10"} << "";
    QTest::newRow("signed") << QStringList{"prog", "-devID", "+5"} << "";
    // Twenty nines exceed 18446744073709551615, the largest unsigned 64-bit value.
    QTest::newRow("too large") << QStringList{"prog", "-devID", "99999999999999999999"} << "";
    // The first argument is the program's own name, so an option in that place doesn't count.
    QTest::newRow("program name only") << QStringList{"-devID", "7"} << "";
    QTest::newRow("none") << QStringList{"prog"} << "";
}

// The parser is static and returns the number as text, so it is tested without a screen or a
// simulation.
void TstDeviceSource::wantedDeviceIdParsing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, wanted);
    QCOMPARE(frmRecoverStartup::wantedDeviceIdFromArguments(args), wanted);
}

void TstDeviceSource::severalDevicesNoticeOncePerListChange()
{
    // The screen's delayed notices run on this clock; the test moves it on
    // well past them instead of waiting.
    TestClock clock;
    SimulatedDevices* sim = freshDevices();
    frmRecoverStartup screen;
    screen.showJob(0);
    QVERIFY(!screen.isDeviceAwaited());
    _device_st* a = sim->addDevice(deviceInfo(QStringLiteral("C1"), 31));
    QTRY_COMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
    QCOMPARE(multiNotices(), 0);

    sim->addDevice(deviceInfo(QStringLiteral("C2"), 32));
    // The second device turns the list into one of several, which brings up the first notice. One
    // device alone gave none.
    QTRY_COMPARE(multiNotices(), 1);
    const JxMessageBox::Record rec = BoxAnswers::history().last();
    QCOMPARE(rec.icon, int(JxMessageBox::iconInformation));

    // Status changes and tab clicks do not bring it back.
    QSignalSpy other(CDevice::instance(), &CDevice::sgDeviceOnOther);
    sim->setStatus(a, DeviceOther);
    // The status change has to arrive before the tabs are switched, so that both triggers have
    // really been tried when the count is checked.
    QTRY_COMPARE(other.count(), 1);
    screen.showiTunesPage();
    screen.showDevicePage();
    // 5000 ms is far beyond the 1000 ms delay that severalDevicesNoticeSuppressedWhileBusy()
    // measures, so a scheduled notice would have come by now.
    clock.advance(5000);
    QCoreApplication::processEvents();
    QCOMPARE(multiNotices(), 1);

    // The next change of the list with several devices does.
    sim->addDevice(deviceInfo(QStringLiteral("C3"), 33));
    QTRY_COMPARE(multiNotices(), 2);
    // A list of one device shows nothing.
    QSignalSpy lists(CDevice::instance(), &CDevice::sgDeviceList);
    sim->removeDevice(sim->devices().at(1));
    sim->removeDevice(sim->devices().at(2));
    // The clock is moved on only when the list is down to one device, so that a notice due from
    // here on would be about that list.
    QTRY_COMPARE(CDevice::instance()->deviceList().size(), 1);
    clock.advance(5000);
    QCoreApplication::processEvents();
    QCOMPARE(multiNotices(), 2);
}

// Holds the notice back for two reasons in turn, first a running backup and then a screen that is
// not in front, and checks that it comes once both are gone.
void TstDeviceSource::severalDevicesNoticeSuppressedWhileBusy()
{
    TestClock clock;
    SimulatedDevices* sim = freshDevices();
    frmRecoverStartup screen;
    screen.showJob(0);
    // Set before the devices are added, so that the list of two arrives while the backup is
    // already running.
    screen.setBusyWith(frmRecoverStartup::BusyStep::DeviceBackup, true);
    QSignalSpy lists(CDevice::instance(), &CDevice::sgDeviceList);
    sim->addDevice(deviceInfo(QStringLiteral("D1"), 41));
    sim->addDevice(deviceInfo(QStringLiteral("D2"), 42));
    QTRY_COMPARE(CDevice::instance()->deviceList().size(), 2);
    clock.advance(5000);
    QCoreApplication::processEvents();
    QCOMPARE(multiNotices(), 0);
    // Not while the screen is behind the review either.
    screen.setBusyWith(frmRecoverStartup::BusyStep::DeviceBackup, false);
    // The backup flag is off by now, so being behind is the only thing left to stop the notice
    // when its slot is called directly.
    screen.setInFront(false);
    screen.slMultiDeviceConnectedTip();
    QCOMPARE(multiNotices(), 0);
    // Back in front, the notice that was held comes.
    screen.refreshAfterReturn(false);
    clock.advance(999);
    QCOMPARE(multiNotices(), 0);
    clock.advance(1);
    QTRY_COMPARE(multiNotices(), 1);
}

// The labels are compared as whole strings, so the leading and trailing spaces in the expected
// texts count.
void TstDeviceSource::trustTexts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("screenText");

    const QString generic = QStringLiteral("For the device that is running iOS 7 or above version, you need to click "
                                           "\"Trust\" on your device. Please follow the instruction below.");
    // The three known kinds share one sentence and differ only in the word put in for %1. A type
    // of no known kind, or no device, gets the generic sentence.
    auto titled = [](const QString& kind) {
        return QStringLiteral("For the device that is running iOS 7 or above version, you need to click \"Trust\" on "
                              "your %1. Please follow the instruction below.")
            .arg(kind);
    };
    QTest::newRow("iPad en") << "iPad Air 2" << "en" << titled("iPad") << "2. Select " << " on the iPad's screen.";
    // The type carries a generation in brackets, but the texts must name only the kind, "iPod
    // touch".
    QTest::newRow("iPod en") << "iPod touch (7th generation)" << "en" << titled("iPod touch") << "2. Select "
                             << " on the iPod touch's screen.";
    QTest::newRow("iPhone en") << "iPhone 7" << "en" << titled("iPhone") << "2. Select " << " on the iPhone's screen.";
    // Differs from the English iPhone row only in the select label, which here carries the word
    // iPhone. The unknown kind in the same language does not get it.
    QTest::newRow("iPhone ja") << "iPhone 7" << "ja" << titled("iPhone") << "2. Select iPhone"
                               << " on the iPhone's screen.";
    QTest::newRow("unknown kind ja") << "Apple Watch" << "ja" << generic << "2. Select " << " on the device's screen ";
    QTest::newRow("no device") << "" << "en" << generic << "2. Select " << " on the device's screen ";
}

void TstDeviceSource::trustTexts()
{
    QFETCH(QString, type);
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, select);
    QFETCH(QString, screenText);

    SimulatedDevices* sim = freshDevices();
    frmRecoverStartup screen;
    if (!type.isEmpty()) {
        sim->addDevice(deviceInfo(QStringLiteral("E1"), 51, type));
        // The texts depend on the current device's type, so the test waits until the added device
        // has become the current one.
        QTRY_VERIFY(CDevice::instance()->currentDevice() != nullptr);
    }
    // The language is switched before updateTrustTexts(), which fills the labels for the device
    // and language in force at the call. init() sets English again for the next row.
    JxResourceMgr::instance()->setCurrentLanguage(language);
    screen.updateTrustTexts();
    QCOMPARE(child<QLabel>(screen, "lblFromiPhoneStartiOS7Title")->text(), title);
    QCOMPARE(child<QLabel>(screen, "lblFromiPhoneStartiOS7Text21")->text(), select);
    QCOMPARE(child<QLabel>(screen, "lblFromiPhoneStartiOS7Text23")->text(), screenText);
}

void TstDeviceSource::unknownDevicePage()
{
    SimulatedDevices* sim = freshDevices();
    frmRecoverStartup screen;
    screen.showJob(0);
    sim->addDevice(deviceInfo(QStringLiteral("F1"), 61, QStringLiteral("Mystery")), DeviceOther);
    QTRY_COMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneUnknown"));

    auto* combo = child<QComboBox>(screen, "cboFromiPhoneUnknownFix2");
    auto* next = child<QAbstractButton>(screen, "btnFromiPhoneUnknownFix2");
    // The first entry is a prompt and not a model, which leaves four to choose from; the button
    // stays disabled while the prompt is selected.
    QCOMPARE(combo->count(), 5);
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(combo->itemText(0), QStringLiteral("Please choose your device"));
    QVERIFY(!next->isEnabled());

    combo->setCurrentIndex(2);
    QVERIFY(next->isEnabled());
    // The click makes the chosen model the device type in CDevice and moves on to the standard
    // backup page, whose label shows the model in brackets after a space.
    next->click();
    QCOMPARE(CDevice::instance()->deviceType(), QStringLiteral("iPhone 3GS"));
    QCOMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
    QCOMPARE(child<QLabel>(screen, "lblScaniPhoneDeviceType")->text(), QStringLiteral(" (iPhone 3GS)"));

    // Coming back to the page starts from the first entry again.
    combo->setCurrentIndex(0);
    QVERIFY(!next->isEnabled());
}

// Modes 0 to 2 leave just the tab at that position enabled; mode 3 enables all four.
void TstDeviceSource::lockTabs_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<bool>>("enabled");
    QTest::newRow("device") << 0 << QList<bool>{true, false, false, false};
    QTest::newRow("iTunes") << 1 << QList<bool>{false, true, false, false};
    QTest::newRow("iCloud") << 2 << QList<bool>{false, false, true, false};
    QTest::newRow("all") << 3 << QList<bool>{true, true, true, true};
}

void TstDeviceSource::lockTabs()
{
    QFETCH(int, mode);
    QFETCH(QList<bool>, enabled);
    freshDevices();
    frmRecoverStartup screen;
    screen.showJob(0);
    screen.lockTabs(mode);
    const QList<QFrame*> tabs = screen.tabs();
    // The expected list has four values, so a fifth tab would need a value in every row of the
    // table.
    for (int i = 0; i < tabs.size(); ++i) {
        QCOMPARE(tabs[i]->isEnabled(), enabled[i]);
        // Qt sets this attribute while a widget has a cursor of its own, so a locked tab must have
        // given its cursor up. The shape is checked on enabled tabs only, because a widget without
        // its own cursor reports its parent's.
        QCOMPARE(tabs[i]->testAttribute(Qt::WA_SetCursor), enabled[i]);
        if (enabled[i])
            QCOMPARE(tabs[i]->cursor().shape(), Qt::PointingHandCursor);
    }
    // A locked tab does not route.
    auto* top = child<QStackedWidget>(screen, "stackedWidget");
    // Tabs react to the release of the mouse, so no press is needed. The iTunes tab is clicked in
    // each row: it opens its page in modes 1 and 3, and in modes 0 and 2 the device page stays.
    QTest::mouseRelease(tabs[1], Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(top->currentWidget()->objectName(), QString(enabled[1] ? "pageFromItunes" : "pageFromiPhone"));
}

// The two devices have different statuses, normal and unknown, so the page at the end tells which
// one was replayed.
void TstDeviceSource::replayKeepsTheCurrentDevice()
{
    // Returning from the backup page replays the status of the device that
    // was current, not of the first listed one.
    SimulatedDevices* sim = freshDevices();
    frmRecoverStartup screen;
    screen.showJob(0);
    sim->addDevice(deviceInfo(QStringLiteral("G1"), 71), DeviceNormal);
    _device_st* second = sim->addDevice(deviceInfo(QStringLiteral("G2"), 72), DeviceOther);
    QTRY_COMPARE(CDevice::instance()->deviceList().size(), 2);
    // Chosen by hand, since the first device to arrive would otherwise be the current one.
    QVERIFY(CDevice::instance()->setCurrentDevice(second));
    screen.showJob(2);
    screen.onBrHome();
    QCOMPARE(CDevice::instance()->currentDevice(), second);
    QTRY_COMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneUnknown"));
}

// Drives a whole reboot through the real pop-up and checks that the statuses arriving on the way
// don't change the page until it is over.
void TstDeviceSource::rebootOutOfScanningModeHoldsStatusBack()
{
    SimulatedDevices* sim = freshDevices();
    sim->setTiming(50);
    frmRecoverStartup screen;
    QWidget window;
    screen.setParentWindow(&window);
    screen.resize(1000, 700);
    screen.showJob(0);
    screen.show();
    // The pop-up's isVisible() is checked below and the clicks go to real widgets, so the screen
    // has to be on display first.
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    sim->addDevice(deviceInfo(QStringLiteral("R1"), 51), DeviceRamdisk);
    QTRY_COMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneStart"));

    // The question link opens the pop-up; the device is marked as in scanning mode.
    auto* howto = screen.findChild<frmHowto*>();
    QVERIFY(howto);
    QVERIFY(howto->scanMode());
    QTest::mouseClick(child<QLabel>(screen, "lblHowtoExitDFUText"), Qt::LeftButton);
    QVERIFY(howto->isVisible());

    // The reboot takes the device off first: that status must wait for the
    // end of the reboot instead of switching to the connect page.
    QString pageWhenOff;
    // -2 is neither a status nor the -1 for nothing pending, so it marks that no off signal has
    // been seen yet and lets only the first one be recorded.
    int pendingWhenOff = -2;
    // Page and pending status are noted inside the signal, because both change again before the
    // reboot ends. This is connected after the screen was set up, so the screen's own handling of
    // the signal comes first.
    connect(CDevice::instance(), &CDevice::sgDeviceOff, &screen, [&] {
        if (pendingWhenOff != -2)
            return;
        pageWhenOff = devicePage(screen);
        pendingWhenOff = screen.pendingDeviceStatus();
    });
    QSignalSpy rebooting(howto, &frmHowto::sgRebooting);
    QSignalSpy rebooted(CDevice::instance(), &CDevice::sgRebootResult);
    // The wait dialog opens without waiting and closes on the library's answer.
    QTest::mouseClick(howto->findChild<QAbstractButton*>("btnExit"), Qt::LeftButton);
    // The reboot runs through the simulation in real time, hence the long limit. A result of 0 is
    // the successful one.
    QTRY_COMPARE_WITH_TIMEOUT(rebooted.count(), 1, 60000);
    QCOMPARE(rebooted.first().at(0).toInt(), 0);
    // The pop-up signals twice, true when the reboot begins and false when it ends. The second may
    // follow the library's answer, so it is waited for separately.
    QTRY_COMPARE_WITH_TIMEOUT(rebooting.count(), 2, 60000);
    QCOMPARE(rebooting.at(0).at(0).toBool(), true);
    QCOMPARE(rebooting.at(1).at(0).toBool(), false);
    QCOMPARE(pageWhenOff, QStringLiteral("pageFromiPhoneStart"));
    QCOMPARE(pendingWhenOff, int(DeviceOff));
    // The end of the reboot must clear the busy step; while it was set, the normal status would be
    // kept as pending and the last check would time out.
    QVERIFY(!screen.isBusyWith(frmRecoverStartup::BusyStep::Rebooting));

    // After the reboot the device's own status is acted on: normal mode.
    QTRY_COMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
}

QTEST_MAIN(TstDeviceSource)
#include "tst_devicesource.moc"
