// The road into scanning mode on the start screen with a simulated device:
// the plugin download from the DFU page against a loopback server, the
// three-step guide with its countdowns and time-out, the injection and the
// hand-over of the device in scanning mode to the review.

#include "BoxAnswers.h"
#include "TestClock.h"
#include "DeviceSourceFixture.h"

#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "LoopbackHttpServer.h"
#include "Log.h"
#include "ScanningModeGuide.h"
#include "ThreadDownload.h"
#include "dlgDownloadProgress.h"
#include "dlgInject.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <quazip/JlCompress.h>

namespace {
const QString kFailedPrompt = QStringLiteral("pageFromiPhoneDFUPromptFailed");

QString promptPage(const frmRecoverStartup& screen)
{
    return child<QStackedWidget>(screen, "stackedFromiPhoneDFUPrompt")->currentWidget()->objectName();
}

bool promptShown(const frmRecoverStartup& screen)
{
    return !child<QWidget>(screen, "frmFromiPhoneDFUPrompt")->isHidden();
}

// Which of the three step frames are enabled, as "ynn".
QString steps(const frmRecoverStartup& screen)
{
    QString s;
    for (const char* name : {"frmFromiPhoneDFUStep1", "frmFromiPhoneDFUStep2", "frmFromiPhoneDFUStep3"})
        s += child<QWidget>(screen, name)->isEnabled() ? QLatin1Char('y') : QLatin1Char('n');
    return s;
}

bool allTabsEnabled(const frmRecoverStartup& screen)
{
    for (QFrame* tab : screen.tabs()) {
        if (!tab->isEnabled())
            return false;
    }
    return true;
}

bool onlyDeviceTab(const frmRecoverStartup& screen)
{
    const QList<QFrame*> tabs = screen.tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i)->isEnabled() != (i == 0))
            return false;
    }
    return true;
}

void installPlugin()
{
    const QString p = CDevice::instance()->firmwarePath(0);
    QVERIFY(QDir().mkpath(p));
    QFile f(p + QStringLiteral("/ramdisk.img"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("plugin");
}

int boxCount(const QString& text)
{
    int n = 0;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        n += r.text == text ? 1 : 0;
    return n;
}

// A start screen showing the DFU guide of an old iPhone in normal mode.
struct GuideRig {
    // The guide's countdowns and time-outs run on this clock: the tests
    // move it on instead of waiting. The simulated device keeps real time.
    TestClock clock;
    // Installed before the screen is made, which starts watching at once.
    SimulatedDevices* sim = freshDevices();
    _device_st* device = nullptr;
    QWidget window;
    frmRecoverStartup screen;
    ScanningModeGuide* guide = nullptr;

    GuideRig()
    {
        sim->setScanningModeSupported(true);
        screen.setParentWindow(&window);
        screen.resize(1000, 700);
        screen.showJob(0);
        screen.show();
        guide = screen.scanningModeGuide();
    }
    ~GuideRig() { QDir(QFileInfo(CDevice::instance()->firmwarePath(0)).absolutePath()).removeRecursively(); }

    bool plugIn()
    {
        device = sim->addDevice(deviceInfo(QStringLiteral("OLD1"), 4242, QStringLiteral("iPhone 4"), QStringLiteral("6.1.3")),
                                DeviceNormal);
        const bool shown = QTest::qWaitFor(
            [this] { return devicePage(screen) == QLatin1String("pageFromiPhoneStartUseBackup"); }, 10000);
        if (!shown)
            qWarning() << "device page" << devicePage(screen);
        return shown;
    }
    bool openGuide()
    {
        if (!child<QRadioButton>(screen, "radioAdvanceMod")->isChecked())
            return false;
        child<QAbstractButton>(screen, "btnScaniPhoneDependMod")->click();
        return devicePage(screen) == QLatin1String("pageFromiPhoneDFU");
    }
};
} // namespace

class TstScanningGuide : public QObject {
    Q_OBJECT
private slots:
    void init();
    void guideWithoutDfuEndsInFailedPrompt();
    void backLeavesTheGuide_data();
    void backLeavesTheGuide();
    void dfuArrivalInjectsAndHandsOver_data();
    void dfuArrivalInjectsAndHandsOver();
    void failedInjectionShowsFailedPrompt();
    void injectProgressMapping();
    void countdownPictureFollowsTheSkin();
    void pluginDownloadFromTheDevicePage();
    void pluginWithoutAddressSaysSo();
    void threeFailedDownloadsOfferTheOtherMode();
    void stallAfterLeavingTheGuideIsToldAsAStall_data();
    void stallAfterLeavingTheGuideIsToldAsAStall();
};

void TstScanningGuide::init()
{
    BoxAnswers::clearHistory();
    JxResourceMgr::instance()->setCurrentLanguage(QStringLiteral("en"));
}

void TstScanningGuide::guideWithoutDfuEndsInFailedPrompt()
{
    GuideRig rig;
    installPlugin();
    QVERIFY(rig.plugIn());
    QVERIFY(rig.openGuide());
    QCOMPARE(steps(rig.screen), QStringLiteral("yyy"));
    rig.guide->setDurations(150, 150, 150);

    child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUStep1Start")->click();
    QCOMPARE(steps(rig.screen), QStringLiteral("nyn"));
    QCOMPARE(rig.guide->countdownStep(), 1);
    QVERIFY(rig.guide->countdownLabel() && rig.guide->countdownLabel()->isVisible());
    QVERIFY(rig.guide->countdownLabel()->movie()->fileName().endsWith(QLatin1String("/Kalderon/cd.gif")));
    QVERIFY(onlyDeviceTab(rig.screen));
    // The way back stays open while the guide counts down.
    QVERIFY(child<QLabel>(rig.screen, "lblBackToNormalMode")->isEnabled());
    QVERIFY(rig.sim->injectAwaited());
    QVERIFY(rig.screen.isBusyWith(frmRecoverStartup::BusyStep::WaitingDFU));
    // A second click while the guide runs starts nothing new.
    child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUStep1Start")->click();
    QCOMPARE(rig.guide->countdownStep(), 1);

    rig.clock.advance(149);
    QCOMPARE(rig.guide->countdownStep(), 1);
    rig.clock.advance(1);
    QCOMPARE(rig.guide->countdownStep(), 2);
    QCOMPARE(steps(rig.screen), QStringLiteral("nny"));
    QVERIFY(rig.guide->countdownLabel()->movie()->fileName().endsWith(QLatin1String("/Kalderon/cd2.gif")));

    // A status change meanwhile waits for the guide.
    rig.sim->setStatus(rig.device, DeviceRecovery);
    QTRY_COMPARE(rig.screen.pendingDeviceStatus(), int(DeviceRecovery));
    QCOMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneDFU"));

    // The step-3 countdown, then the time-out.
    rig.clock.advance(150);
    QVERIFY(!promptShown(rig.screen));
    rig.clock.advance(150);
    QTRY_VERIFY(promptShown(rig.screen));
    QCOMPARE(promptPage(rig.screen), kFailedPrompt);
    QCOMPARE(steps(rig.screen), QStringLiteral("yyy"));
    QVERIFY(allTabsEnabled(rig.screen));
    QVERIFY(child<QLabel>(rig.screen, "lblBackToNormalMode")->isEnabled());
    QVERIFY(!rig.sim->injectAwaited());
    QVERIFY(!rig.screen.isBusyWith(frmRecoverStartup::BusyStep::WaitingDFU));
    QVERIFY(rig.guide->countdownLabel()->isHidden());
}

void TstScanningGuide::backLeavesTheGuide_data()
{
    QTest::addColumn<int>("countdown"); // the guide's step when Back is clicked: 1, 2, or 3 for the wait after both
    QTest::newRow("step 2 countdown") << 1;
    QTest::newRow("step 3 countdown") << 2;
    QTest::newRow("waiting for DFU") << 3;
}

// "Back to Standard Mode" ends the guide at any point before the device
// enters DFU mode: nothing of it fires later, the device layer stops waiting,
// the tabs are free, and the guide can be started again.
void TstScanningGuide::backLeavesTheGuide()
{
    QFETCH(int, countdown);
    GuideRig rig;
    installPlugin();
    QVERIFY(rig.plugIn());
    QVERIFY(rig.openGuide());
    // The step to click in lasts a minute; the ones before it pass quickly.
    rig.guide->setDurations(countdown == 1 ? 60000 : 50, countdown == 2 ? 60000 : 50, 60000);
    child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUStep1Start")->click();
    for (int step = 1; step < countdown; ++step)
        rig.clock.advance(50);
    if (countdown <= 2)
        QTRY_COMPARE(rig.guide->countdownStep(), countdown);
    else
        QTRY_VERIFY(rig.guide->countdownLabel()->isHidden());
    QVERIFY(rig.screen.isBusyWith(frmRecoverStartup::BusyStep::WaitingDFU));

    auto* back = child<QLabel>(rig.screen, "lblBackToNormalMode");
    QVERIFY(back->isVisible() && back->isEnabled());
    emit back->linkActivated(QStringLiteral("#"));

    QCOMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
    QVERIFY(rig.guide->timersIdle());
    QVERIFY(rig.guide->countdownLabel()->isHidden());
    QVERIFY(!rig.screen.isBusyWith(frmRecoverStartup::BusyStep::WaitingDFU));
    QVERIFY(!rig.sim->injectAwaited());
    QVERIFY(allTabsEnabled(rig.screen));
    QCOMPARE(steps(rig.screen), QStringLiteral("yyy"));
    QVERIFY(BoxAnswers::history().isEmpty());

    // A second run starts from its first countdown, and a DFU status now
    // belongs to it alone.
    QVERIFY(rig.openGuide());
    QVERIFY(!promptShown(rig.screen) || promptPage(rig.screen) != kFailedPrompt);
    child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUStep1Start")->click();
    QCOMPARE(rig.guide->countdownStep(), 1);
    QVERIFY(rig.sim->injectAwaited());
    emit back->linkActivated(QStringLiteral("#"));
    QVERIFY(!rig.sim->injectAwaited());
}

void TstScanningGuide::dfuArrivalInjectsAndHandsOver_data()
{
    QTest::addColumn<int>("atCountdown");  // the countdown on screen when the device enters DFU
    QTest::addColumn<bool>("slowArrival"); // scanning mode comes after the auto-scan mark is gone
    QTest::newRow("during step 3, quick") << 2 << false;
    QTest::newRow("during step 2, quick") << 1 << false;
    QTest::newRow("during step 3, slow") << 2 << true;
}

// The regression of the stale timers: the guide's time-outs are over once
// the device entered DFU mode, so a successful injection is never followed
// by the Failed prompt, and the tabs are free again however long the device
// takes to come back in scanning mode.
void TstScanningGuide::dfuArrivalInjectsAndHandsOver()
{
    QFETCH(int, atCountdown);
    QFETCH(bool, slowArrival);
    GuideRig rig;
    installPlugin();
    QVERIFY(rig.plugIn());
    QVERIFY(rig.openGuide());
    // Step 2 is long when the device is to arrive during it, short
    // otherwise. A slow arrival is one after the auto-scan mark has ended:
    // the mark lasts a millisecond, the device takes a simulation step.
    rig.guide->setDurations(atCountdown == 1 ? 60000 : 100, 5000, 5000, slowArrival ? 1 : 60000);
    rig.guide->setEnteredMs(150);
    QSignalSpy handedOver(&rig.screen, &frmRecoverStartup::sgiPhone);
    QSignalSpy injectResult(CDevice::instance(), &CDevice::sgInjectResult);

    child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUStep1Start")->click();
    if (atCountdown == 2)
        rig.clock.advance(100);
    QTRY_COMPARE(rig.guide->countdownStep(), atCountdown);
    rig.sim->setStatus(rig.device, DeviceDFU);

    // "Entered" for a moment, then the injection with its progress.
    QVERIFY(!rig.screen.isBusyWith(frmRecoverStartup::BusyStep::WaitingDFU) || injectResult.isEmpty());
    if (slowArrival) {
        // The auto-scan mark starts when the injection's dialog closes; the
        // clock moves past it right then, before the device can arrive.
        QTRY_VERIFY_WITH_TIMEOUT(rig.guide->injectDialog(), 20000);
        connect(rig.guide->injectDialog(), &QDialog::finished, &rig.screen, [&rig] { rig.clock.advance(1); });
    }
    QTRY_COMPARE_WITH_TIMEOUT(injectResult.count(), 1, 20000);
    QCOMPARE(injectResult.first().at(0).toInt(), 0);
    QTRY_VERIFY(!rig.guide->injectDialog());

    if (slowArrival) {
        QTRY_VERIFY_WITH_TIMEOUT(!rig.guide->isAutoScan(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(devicePage(rig.screen), QStringLiteral("pageFromiPhoneStart"), 10000);
        QCOMPARE(handedOver.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(handedOver.count(), 1, 10000);
        QCOMPARE(handedOver.first().at(0).toString(), QString());
    }
    QTRY_VERIFY(allTabsEnabled(rig.screen));
    QVERIFY(!rig.sim->injectAwaited());
    QVERIFY(!rig.screen.isBusyWith(frmRecoverStartup::BusyStep::Injecting));
    QCOMPARE(rig.screen.pendingDeviceStatus(), -1);

    // No countdown or time-out of the guide is left to act later.
    QVERIFY(rig.guide->timersIdle());
    QVERIFY(!promptShown(rig.screen) || promptPage(rig.screen) != kFailedPrompt);
    QCOMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneStart"));
}

void TstScanningGuide::failedInjectionShowsFailedPrompt()
{
    GuideRig rig;
    installPlugin();
    QVERIFY(rig.plugIn());
    QVERIFY(rig.openGuide());
    rig.guide->setDurations(60000, 60000, 60000);
    rig.guide->setEnteredMs(50);
    rig.sim->failNextInject(5);
    child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUStep1Start")->click();
    rig.sim->setStatus(rig.device, DeviceDFU);
    QTRY_VERIFY(rig.guide->injectDialog());
    QPointer<dlgInject> dlg = rig.guide->injectDialog();
    QVERIFY(onlyDeviceTab(rig.screen));
    QVERIFY(rig.screen.isBusyWith(frmRecoverStartup::BusyStep::Injecting));
    // The injection cannot be walked away from: Esc and closing do nothing.
    QTest::keyClick(dlg, Qt::Key_Escape);
    dlg->close();
    QVERIFY(dlg && dlg->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dlg, 20000);
    QVERIFY(promptShown(rig.screen));
    QCOMPARE(promptPage(rig.screen), kFailedPrompt);
    QCOMPARE(steps(rig.screen), QStringLiteral("yyy"));
    QVERIFY(allTabsEnabled(rig.screen));
    QVERIFY(!rig.sim->injectAwaited());
    QVERIFY(!rig.screen.isBusyWith(frmRecoverStartup::BusyStep::Injecting));
    QVERIFY(rig.guide->countdownLabel()->isHidden());
    QCOMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneDFU"));
}

void TstScanningGuide::injectProgressMapping()
{
    dlgInject dlg;
    dlg.setGifIndeterminate(JxResourceMgr::resourcesPath() + QStringLiteral("/skins/default/images/startscreen/busy.gif"));
    dlg.setStep(1);
    auto* bar = dlg.findChild<QProgressBar*>(QStringLiteral("pgsInject"));
    auto* stack = dlg.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    QCOMPARE(bar->maximum(), 300);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageInject"));
    const struct {
        int step, percent, bar;
        const char* page;
    } rows[] = {
        {0, 37, 37, "pageInject"},  {1, 0, 100, "pageInject"}, {0, 80, 100, "pageInject"},
        {1, 50, 150, "pageInject"}, {2, 100, 300, "pagePrepare"}, {1, 10, 300, "pagePrepare"},
    };
    // The progress goes to the log at debug level, never to the program's
    // own output.
    QTemporaryDir logDir;
    QVERIFY(logDir.isValid());
    const QString logFile = logDir.filePath(QStringLiteral("log.log"));
    SetLogfile2(QFile::encodeName(logFile).constData(), 1 << 20);
    SetLogLevel(0);
    static QStringList printed;
    printed.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { printed << text; });
    for (const auto& r : rows) {
        dlg.onInjectProgress(r.step, r.percent);
        QCOMPARE(bar->value(), r.bar);
        QCOMPARE(stack->currentWidget()->objectName(), QLatin1String(r.page));
    }
    qInstallMessageHandler(previous);
    kal_log::closeLog();
    QVERIFY2(printed.filter(QStringLiteral("progress")).isEmpty(), qPrintable(printed.join('\n')));
    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    QVERIFY2(lines.contains("injection progress 37") && lines.contains("injection progress 300"), lines.constData());
    auto* gif = dlg.findChild<QLabel*>(QStringLiteral("lblPrepareGIF"));
    QVERIFY(gif->movie());
    QCOMPARE(gif->movie()->state(), QMovie::Running);

    // The "entered" notice closes itself; other steps close the dialog.
    dlgInject entered;
    entered.setEnteredMs(50);
    QSignalSpy done(&entered, &QDialog::finished);
    entered.open();
    entered.setStep(0);
    QCOMPARE(entered.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentIndex(), 0);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toInt(), int(QDialog::Accepted));
    dlgInject other;
    QSignalSpy closed(&other, &QDialog::finished);
    other.open();
    other.setStep(3);
    QCOMPARE(closed.count(), 1);
}

namespace {
QByteArray makePluginZip(const QString& scratch)
{
    const QString src = scratch + QStringLiteral("/src/plugin");
    QDir().mkpath(src);
    QFile img(src + QStringLiteral("/ramdisk.img"));
    img.open(QIODevice::WriteOnly);
    // Random bytes stay large in the archive, so the download takes a while.
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(QRandomGenerator::global()->generate());
    img.write(bytes);
    img.close();
    const QString zip = scratch + QStringLiteral("/plugin.zip");
    JlCompress::compressDir(zip, scratch + QStringLiteral("/src"));
    QFile f(zip);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

ScanningPlugin pluginFor(const LoopbackHttpServer& server, const QByteArray& zip)
{
    ScanningPlugin p;
    p.url = server.url(QStringLiteral("/plugin.zip"));
    p.size = zip.size();
    p.md5 = QCryptographicHash::hash(zip, QCryptographicHash::Md5);
    p.sha1 = QCryptographicHash::hash(zip, QCryptographicHash::Sha1);
    return p;
}
} // namespace

void TstScanningGuide::pluginDownloadFromTheDevicePage()
{
    QTemporaryDir scratch;
    const QByteArray zip = makePluginZip(scratch.path());
    QVERIFY(!zip.isEmpty());
    LoopbackHttpServer server;
    LoopbackHttpServer::Resource r;
    r.body = zip;
    r.chunkDelayMs = 150;
    server.setResource(QStringLiteral("/plugin.zip"), r);

    GuideRig rig;
    rig.sim->setScanningPlugin(pluginFor(server, zip));
    QVERIFY(rig.plugIn());
    QVERIFY(rig.openGuide());
    // No plugin yet: the steps wait for the download.
    QVERIFY(promptShown(rig.screen));
    QCOMPARE(promptPage(rig.screen), QStringLiteral("pageFromiPhoneDFUPromptDownload"));
    QCOMPARE(steps(rig.screen), QStringLiteral("nnn"));
    auto* download = child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUPromptDownload");
    QVERIFY(download->isEnabled());

    download->click();
    QVERIFY(rig.guide->downloadDialog());
    QVERIFY(rig.screen.isBusyWith(frmRecoverStartup::BusyStep::PluginDownload));
    // A status change during the download is acted on once it is over (the
    // transfer is held meanwhile, so it cannot end first).
    rig.guide->downloadDialog()->downloadThread()->setPaused(true);
    rig.sim->setStatus(rig.device, DeviceRecovery);
    QTRY_COMPARE(rig.screen.pendingDeviceStatus(), int(DeviceRecovery));
    QCOMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneDFU"));
    rig.sim->setStatus(rig.device, DeviceNormal);
    QTRY_COMPARE(rig.screen.pendingDeviceStatus(), int(DeviceNormal));
    rig.guide->downloadDialog()->downloadThread()->setPaused(false);

    QTRY_VERIFY_WITH_TIMEOUT(!rig.guide->downloadDialog(), 30000);
    QVERIFY(!rig.screen.isBusyWith(frmRecoverStartup::BusyStep::PluginDownload));
    QCOMPARE(boxCount(QStringLiteral("Download completed!")), 1);
    QVERIFY(CDevice::instance()->firmwareExist());
    QVERIFY(QFile::exists(CDevice::instance()->firmwarePath(0) + QStringLiteral("/ramdisk.img")));
    QVERIFY(!QFile::exists(CDevice::instance()->firmwarePath(0) + QStringLiteral(".zip.dl")));
    QCOMPARE(rig.screen.pendingDeviceStatus(), -1);
    QTRY_VERIFY(!promptShown(rig.screen));
    QCOMPARE(steps(rig.screen), QStringLiteral("yyy"));
}

void TstScanningGuide::pluginWithoutAddressSaysSo()
{
    GuideRig rig;
    QVERIFY(rig.plugIn());
    QVERIFY(rig.openGuide());
    auto* download = child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUPromptDownload");
    QVERIFY(promptShown(rig.screen));
    QVERIFY(!download->isEnabled());
    QVERIFY(child<QLabel>(rig.screen, "lblFromiPhoneDFUPromptDownload")->text().contains(QLatin1String("does not say where")));
    // Even if asked, nothing starts, and the user is told why.
    rig.guide->slDownload();
    QVERIFY(!rig.guide->downloadDialog());
    QTRY_COMPARE(BoxAnswers::history().size(), 1);
    QVERIFY(BoxAnswers::history().first().text.contains(QLatin1String("does not say where")));
}

void TstScanningGuide::threeFailedDownloadsOfferTheOtherMode()
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Resource broken;
    broken.status = 503;
    server.setResource(QStringLiteral("/plugin.zip"), broken);
    GuideRig rig;
    rig.sim->setScanningPlugin(pluginFor(server, QByteArray("whatever")));
    QVERIFY(rig.plugIn());
    QVERIFY(rig.openGuide());

    // Two retries, then the dialog gives up and the other mode is offered.
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUPromptDownload")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.guide->downloadDialog(), 30000);
    QCOMPARE(server.requestCount(QStringLiteral("/plugin.zip")), 3);
    QTRY_COMPARE(boxCount(QStringLiteral("Failed to download. Would you like to try other scanning mode?")), 1);
    QCOMPARE(boxCount(QStringLiteral("Download Failed. Please check the internet connection. Try it again?")), 2);
    QTRY_COMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
    QVERIFY(!CDevice::instance()->firmwareExist());

    // A fourth download, now slow, that the user stops: Yes to the stop
    // question ends it, with no question about the other mode and no other box.
    QTemporaryDir scratch;
    const QByteArray zip = makePluginZip(scratch.path());
    QVERIFY(!zip.isEmpty());
    LoopbackHttpServer::Resource slow;
    slow.body = zip;
    slow.chunkDelayMs = 150;
    server.setResource(QStringLiteral("/plugin.zip"), slow);
    rig.sim->setScanningPlugin(pluginFor(server, zip));
    QVERIFY(rig.openGuide());
    auto* download = child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUPromptDownload");
    QTRY_VERIFY(download->isVisible() && download->isEnabled());
    download->click();
    QVERIFY(rig.guide->downloadDialog());
    const QString archive = CDevice::instance()->firmwarePath(0) + QStringLiteral(".zip.dl");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() > 0, 30000);
    const int before = BoxAnswers::history().size();
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    rig.guide->downloadDialog()->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.guide->downloadDialog(), 30000);
    QCOMPARE(BoxAnswers::history().size(), before + 1);
    QCOMPARE(BoxAnswers::history().last().text,
             QStringLiteral("The download can not be resumed, do you want to stop the downloading?"));
    QCOMPARE(boxCount(QStringLiteral("Failed to download. Would you like to try other scanning mode?")), 1);
    // The guide stays where the user was, with its Download prompt.
    QCOMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneDFU"));
    QVERIFY(promptShown(rig.screen));
    QVERIFY(!CDevice::instance()->firmwareExist());
}

void TstScanningGuide::stallAfterLeavingTheGuideIsToldAsAStall_data()
{
    QTest::addColumn<int>("stalls");        // transfers of the new attempt that stall
    QTest::addColumn<bool>("byAnotherTab"); // left for the iTunes tab, else by Back to Standard Mode
    QTest::newRow("one stall, then Cancel") << 1 << false;
    QTest::newRow("three stalls, the attempt gives up") << 3 << false;
    QTest::newRow("another tab and back, one stall") << 1 << true;
}

// Three failed transfers, then the user leaves the guide's page and comes
// back: the new attempt counts its own failures. A line that trickles shows
// the waiting line in the plugin dialog, and each stall is told as a stall,
// in the retry question and in the question about the other mode alike.
void TstScanningGuide::stallAfterLeavingTheGuideIsToldAsAStall()
{
    QFETCH(int, stalls);
    QFETCH(bool, byAnotherTab);
    const QString otherMode = QStringLiteral("Failed to download. Would you like to try other scanning mode?");
    LoopbackHttpServer server;
    LoopbackHttpServer::Resource broken;
    broken.status = 503;
    server.setResource(QStringLiteral("/plugin.zip"), broken);
    GuideRig rig;
    rig.sim->setScanningPlugin(pluginFor(server, QByteArray("whatever")));
    QVERIFY(rig.plugIn());
    QVERIFY(rig.openGuide());
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    BoxAnswers::pushAnswer(JxMessageBox::No);
    child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUPromptDownload")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.guide->downloadDialog(), 30000);
    QTRY_COMPARE(boxCount(otherMode), 1);
    QCOMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneDFU"));

    // Away from the guide and back.
    if (byAnotherTab) {
        rig.screen.showJob(1);
        QTRY_VERIFY(!child<QWidget>(rig.screen, "pageFromiPhoneDFU")->isVisible());
        rig.screen.showJob(0);
        QTRY_VERIFY(child<QWidget>(rig.screen, "pageFromiPhoneDFU")->isVisible());
    } else {
        emit child<QLabel>(rig.screen, "lblBackToNormalMode")->linkActivated(QStringLiteral("#"));
        QCOMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
        QVERIFY(rig.openGuide());
    }
    QCOMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneDFU"));

    // Now the server sends a good start, then a byte at a time (real time);
    // the stall windows run on the test clock.
    QTemporaryDir scratch;
    const QByteArray zip = makePluginZip(scratch.path());
    QVERIFY(!zip.isEmpty());
    LoopbackHttpServer::Resource trickle;
    trickle.body = zip;
    trickle.trickleAfter = zip.size() / 10;
    trickle.trickleMs = 20;
    server.setResource(QStringLiteral("/plugin.zip"), trickle);
    rig.sim->setScanningPlugin(pluginFor(server, zip));
    for (int i = 1; i < stalls; ++i)
        BoxAnswers::pushAnswer(JxMessageBox::Ok);
    BoxAnswers::pushAnswer(stalls == 3 ? JxMessageBox::No : JxMessageBox::Cancel);
    const int before = BoxAnswers::history().size();
    auto* download = child<QAbstractButton>(rig.screen, "btnFromiPhoneDFUPromptDownload");
    QTRY_VERIFY(download->isVisible() && download->isEnabled());
    download->click();
    QPointer<dlgDownloadProgress> dlg = rig.guide->downloadDialog();
    QVERIFY(dlg);
    auto* tip = dlg->findChild<QLabel*>(QStringLiteral("lblTip"));
    QVERIFY(tip);
    // The transfer reports what it has in steps: the clock moves on only
    // once it has reported bytes of the trickle, so the silence is the
    // trickle's and not that of a report still to come.
    qint64 reported = 0;
    connect(dlg->downloadThread(), &ThreadDownload::sgProgress, dlg,
            [&reported](qint64 received, qint64) { reported = received; });
    for (int stall = 1; stall <= stalls; ++stall) {
        // This transfer has brought its good start and trickles.
        QTRY_VERIFY_WITH_TIMEOUT(reported > stall * trickle.trickleAfter + 2, 30000);
        QCOMPARE(BoxAnswers::history().size(), before + stall - 1);
        if (stall == 1) {
            QVERIFY(dlg->waitingText().isEmpty());
            rig.clock.advanceSecs(10);
            QTRY_VERIFY2(tip->text().startsWith(QLatin1String("Waiting for the server: almost nothing received for")),
                         qPrintable(tip->text()));
            QCOMPARE(dlg->waitingText(), tip->text());
            QVERIFY(tip->isVisible());
            rig.clock.advanceSecs(50);
        } else {
            rig.clock.advanceSecs(60);
        }
        QTRY_COMPARE_WITH_TIMEOUT(BoxAnswers::history().size(), before + stall, 30000);
        const QString asked = BoxAnswers::history().last().text;
        QVERIFY2(asked.startsWith(QLatin1String("The download stalled: less than 1 KB arrived in 60 seconds, so it "
                                                "was stopped.")),
                 qPrintable(asked));
        if (stall < 3)
            QVERIFY2(asked.endsWith(QLatin1String("What was downloaded so far is kept. Try it again?")), qPrintable(asked));
        else
            QVERIFY2(asked.endsWith(otherMode), qPrintable(asked));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!rig.guide->downloadDialog(), 30000);
    // No plain "failed" question stood in for a stall.
    QCOMPARE(boxCount(otherMode), 1);
    QCOMPARE(BoxAnswers::history().size(), before + stalls);
    QCOMPARE(devicePage(rig.screen), QStringLiteral("pageFromiPhoneDFU"));
    QVERIFY(!CDevice::instance()->firmwareExist());
}

QTEST_MAIN(TstScanningGuide)
void TstScanningGuide::countdownPictureFollowsTheSkin()
{
    // The countdowns were drawn on white: the dark skin brings its own on
    // its panels' ground, the light one uses the product's.
    auto* res = JxResourceMgr::instance();
    const QString before = res->currentSkin();
    auto back = qScopeGuard([res, before] { res->setCurrentSkin(before); });
    for (const QString& skin : {QStringLiteral("dark"), QStringLiteral("default")}) {
        QVERIFY(res->setCurrentSkin(skin));
        for (const char* name : {"cd.gif", "cd2.gif", "cd3.gif", "cd4.gif"}) {
            const QString path = res->productImagePath(QStringLiteral("Kalderon/") + QLatin1String(name));
            const QImage frame(path);
            QVERIFY2(!frame.isNull(), qPrintable(path));
            const int ground = qGray(frame.pixel(2, 2));
            if (skin == QLatin1String("dark")) {
                QVERIFY2(path.startsWith(res->currentSkinPath() + QLatin1Char('/')), qPrintable(path));
                QVERIFY2(ground < 80, qPrintable(QStringLiteral("%1: %2").arg(path).arg(ground)));
            } else {
                QCOMPARE(path, res->productResourceRoot() + QStringLiteral("/Kalderon/") + QLatin1String(name));
                QVERIFY2(ground > 200, qPrintable(QStringLiteral("%1: %2").arg(path).arg(ground)));
            }
        }
    }
}

#include "tst_scanningguide.moc"
