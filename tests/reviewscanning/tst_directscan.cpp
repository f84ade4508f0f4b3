#include "BoxAnswers.h"
#include "NotePasswordCache.h"
#include "BackupFixture.h"
#include "CDevice.h"
#include "CiPhoneBackup.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "Log.h"
#include "MainWindow.h"
#include "PasswordTestEnv.h"
#include "ProgramLauncher.h"
#include "RecordFixture.h"
#include "SimulatedDevices.h"
#include "ThreadLoadData.h"
#include "VqBackup.h"
#include "VqData.h"
#include "dlgDisconnect.h"
#include "dlgExitDFU.h"
#include "frmHowto.h"
#include "frmRecoverReview.h"
#include "../support/LeaveAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <atomic>
#include <memory>

// A device in scanning mode read directly: its files come over the cable
// (the simulated device offers a folder in backup layout), the collectors
// read them, and the review shows what they found. The device can leave
// while it is read, and the user can stop.
class TstDirectScan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void loadsWhatTheDeviceHolds();
    void stopInTheMiddle();
    void deviceLeavingMidScan();
    void readerNoticesTheDeviceLeaving();
    void stopBeforeReadingEndsAtOnce();
    void slowFileWaitEnds_data();
    void slowFileWaitEnds();
    void readingThatCannotEnd_data();
    void readingThatCannotEnd();
    void exitLeavesScanningMode_data();
    void exitLeavesScanningMode();
    void headerNamesTheModel_data();
    void headerNamesTheModel();
    void tipExitLeavesScanningMode_data();
    void tipExitLeavesScanningMode();
    void refusedScans_data();
    void refusedScans();
    void suggestsOtherWaysOnceADay_data();
    void suggestsOtherWaysOnceADay();
    void exitPanelLooksLikeAButton_data();
    void exitPanelLooksLikeAButton();

private:
    enum Plug { Unplugged, ScanningMode, ScanningModeNoFolder, NormalMode };
    void plugIn(Plug plug, int msPerFile = 0, const QString& productType = QStringLiteral("iPhone3,1"));
    static bool holdAtFirstStep(frmRecoverReview* screen);

    QTemporaryDir m_home;
    QString m_deviceFiles;
    QVector<int> m_reference;
    SimulatedDevices* m_sim = nullptr;
    _device_st* m_phone = nullptr;
};

namespace {
const QString kName = QStringLiteral("Old iPhone");

template <typename T>
T* widget(QObject* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

QStringList boxTexts()
{
    QStringList texts;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        texts << r.text;
    return texts;
}

QVector<int> countsOf(const VqBackup& store)
{
    QVector<int> counts;
    for (int type = 0; type < DT_Count; ++type) {
        VqData* d = store.getVqData(type);
        counts << (d ? d->allCount(1) : 0);
    }
    return counts;
}

int total(const QVector<int>& counts)
{
    int sum = 0;
    for (int c : counts)
        sum += c;
    return sum;
}

QVector<int> overviewCounts(frmRecoverReview* screen)
{
    auto* table = widget<QTableWidget>(screen, "tableDeviceInfo");
    QVector<int> counts;
    for (int kind = 0; kind < DT_Count; ++kind)
        counts << table->item(kind, 1)->text().section(QLatin1Char(' '), 0, 0).toInt();
    return counts;
}

QString topPage(frmRecoverReview* screen)
{
    return widget<QStackedWidget>(screen, "stackedTop")->currentWidget()->objectName();
}
} // namespace

void TstDirectScan::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    CDevice::setRealDevicesAllowed(false);
    SetLogfile2(m_home.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    JxSettings::instance()->setFileName(m_home.filePath(QStringLiteral("settings.ini")));
    JxSettings::instance()->setApplicationParam(QStringLiteral("Recover/Goback"), true);
    BoxAnswers::setTestMode(true);
    ProgramLauncher::setTestMode(true);

    // What the device holds, in the layout its files are read in.
    BackupFixture::Options o;
    o.files = RecordFixture::files(RecordFixture::Generation::Old);
    o.udid = QStringLiteral("scanning-mode-phone");
    // The fixture's locked note opens with its password, remembered for the device.
    NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
    const BackupFixture::Result files = BackupFixture::write(m_home.filePath(QStringLiteral("device")), o);
    QVERIFY(files.ok);
    m_deviceFiles = files.path;
    CiTunesBackup direct(nullptr);
    QVERIFY(direct.parseFromPath(m_deviceFiles));
    direct.setTmpPathForRecovery(m_home.filePath(QStringLiteral("reference")));
    VqBackup store;
    QVERIFY(direct.collectDatas(&store, nullptr, {}, false));
    m_reference = countsOf(store);
    int deleted = 0;
    for (int type = 0; type < DT_Count; ++type)
        if (VqData* d = store.getVqData(type))
            deleted += d->allDeletedCount();
    // Few enough for the suggestion of the other ways to scan.
    QVERIFY(deleted >= 1 && deleted <= 10);
    QVERIFY(total(m_reference) > 10);
}

void TstDirectScan::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    CDevice::releaseInstance();
    kal_log::closeLog();
}

void TstDirectScan::init()
{
    BoxAnswers::clearHistory();
    m_sim = SimulatedDevices::install();
    m_phone = nullptr;
    QCOMPARE(CDevice::instance()->startMonitor(QString()), 0);
}

void TstDirectScan::plugIn(Plug plug, int msPerFile, const QString& productType)
{
    if (plug == Unplugged)
        return;
    DeviceInfo info;
    info.udid = QStringLiteral("scanning-mode-phone");
    info.name = kName;
    info.productType = productType;
    info.version = QStringLiteral("7.1.2");
    info.serial = QStringLiteral("SERIAL4");
    m_phone = m_sim->addDevice(info, plug == NormalMode ? DeviceNormal : DeviceRamdisk);
    if (plug != ScanningModeNoFolder)
        m_sim->setScanningModeFolder(m_phone, m_deviceFiles, msPerFile);
    QTRY_VERIFY(CDevice::instance()->currentDevice() == m_phone);
}

bool TstDirectScan::holdAtFirstStep(frmRecoverReview* screen)
{
    // Each file takes its time to arrive: once the first one is there the
    // thread holds at the next, long before the reading ends.
    ThreadLoadData* thread = screen->loadingThread();
    if (!thread || !QTest::qWaitFor([thread] { return thread->progress() > 0; }, 30000))
        return false;
    thread->pause();
    return thread->isRunning() && thread->progress() < 100;
}

void TstDirectScan::loadsWhatTheDeviceHolds()
{
    plugIn(ScanningMode, 60);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    QCoreApplication::processEvents();
    BoxAnswers::clearHistory();
    w.slStartiPhone(QString());
    QVERIFY(w.isReviewPageCurrent());
    QCOMPARE(topPage(screen), QStringLiteral("pageTopLoading"));
    QCOMPARE(widget<QLabel>(screen, "lblTopLoadingProgressText")->text(), QStringLiteral("Scanning device, please wait..."));
    // The device's facts are there before its files are.
    QCOMPARE(screen->categoryItem(DT_Overview)->text(0), kName);

    // Part of the way, the bar shows it; then the scan runs to its end.
    QVERIFY(holdAtFirstStep(screen));
    ThreadLoadData* thread = screen->loadingThread();
    auto* bar = widget<QProgressBar>(screen, "pgsTopLoadingProgress");
    QTRY_COMPARE(bar->maximum(), 100);
    QTRY_VERIFY(bar->value() > 0);
    QVERIFY(bar->value() < 100);
    QVERIFY(thread->isRunning());
    thread->resume();
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QTRY_COMPARE(topPage(screen), QStringLiteral("pageTopRecover"));

    QCOMPARE(bar->value(), 100);
    QCOMPARE(countsOf(*screen->resultStore()), m_reference);
    QCOMPARE(overviewCounts(screen), m_reference);
    for (int kind = 0; kind < DT_Count; ++kind) {
        QTreeWidgetItem* row = screen->categoryItem(kind);
        QVERIFY(row->text(2).endsWith(kind == DT_Message || kind == DT_WhatsApp
                                          ? QStringLiteral("(%1 conversation%2)")
                                                .arg(m_reference[kind])
                                                .arg(m_reference[kind] == 1 ? "" : "s")
                                          : QStringLiteral("(%1)").arg(m_reference[kind])));
        QCOMPARE(row->isDisabled(), m_reference[kind] == 0);
    }
    QCOMPARE(screen->resultStore()->backupProperty(VqBackup::PropIosVersion), QStringLiteral("7.1.2"));
    QCOMPARE(thread->deviceReader()->status(), CiPhoneBackup::Status::Done);
    QCOMPARE(boxTexts(), QStringList());

    // The panel under the tree opens and closes the scanning-mode tip.
    auto* panel = widget<QFrame>(screen, "frmMainLeftExitDFU");
    QVERIFY(!panel->isHidden());
    frmHowto* tip = screen->scanningModeTip();
    QVERIFY(tip->isHidden());
    QTest::mouseClick(widget<QLabel>(screen, "lblMainLeftExitDFUText"), Qt::LeftButton);
    QVERIFY(!tip->isHidden());
    QVERIFY(tip->scanMode());
    QTest::mouseClick(widget<QLabel>(screen, "lblMainLeftExitDFUIcon"), Qt::LeftButton);
    QVERIFY(tip->isHidden());

    // Back cleans the copies of the device's files.
    const QString work = screen->workingFolder();
    QVERIFY(QFileInfo::exists(work + QStringLiteral("/device/Manifest.db")));
    QTest::mouseClick(widget<QToolButton>(screen, "btnBack"), Qt::LeftButton);
    QTRY_VERIFY(!w.isReviewPageCurrent());
    QTRY_VERIFY(!QFileInfo::exists(work + QStringLiteral("/device")));
    QVERIFY(panel->isHidden());
}

void TstDirectScan::stopInTheMiddle()
{
    plugIn(ScanningMode, 60);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    QCoreApplication::processEvents();
    BoxAnswers::clearHistory();
    w.slStartiPhone(QString());
    QVERIFY(holdAtFirstStep(screen));
    ThreadLoadData* thread = screen->loadingThread();

    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QTest::mouseClick(widget<QToolButton>(screen, "btnTopLoadingStop"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 30000));
    QTRY_COMPARE(topPage(screen), QStringLiteral("pageTopRecover"));
    QVERIFY(thread->isStopped());
    QCOMPARE(thread->deviceReader()->status(), CiPhoneBackup::Status::Stopped);
    QVERIFY(total(countsOf(*screen->resultStore())) < total(m_reference));
    // Only the stop question: a stop is no failure to report.
    QCOMPARE(boxTexts().size(), 1);
    QVERIFY(boxTexts().first().contains(QStringLiteral("stop the scanning")));
    QVERIFY(screen->isReviewActive());
}

void TstDirectScan::deviceLeavingMidScan()
{
    plugIn(ScanningMode, 60);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    QCoreApplication::processEvents();
    BoxAnswers::clearHistory();
    w.slStartiPhone(QString());
    QVERIFY(holdAtFirstStep(screen));
    ThreadLoadData* thread = screen->loadingThread();

    m_sim->removeDevice(m_phone);
    // The scanning-mode window tells what happened; the re-scan box is for
    // device backups.
    QTRY_VERIFY(screen->disconnectDialog() && screen->disconnectDialog()->isVisible());
    QVERIFY(thread->isFinished());
    QVERIFY(!screen->disconnectBox()->isVisible());
    QTRY_COMPARE(topPage(screen), QStringLiteral("pageTopRecover"));
    QVERIFY(total(countsOf(*screen->resultStore())) < total(m_reference));
    QVERIFY(screen->isReviewActive());
    QCOMPARE(boxTexts(), QStringList());
}

// Without anyone stopping it, the reading ends once the device is gone.
void TstDirectScan::readerNoticesTheDeviceLeaving()
{
    plugIn(ScanningMode, 60);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    VqBackup store;
    ThreadLoadData thread;
    thread.setDevice(new CiPhoneBackup(CDevice::instance(), work.path()));
    QCOMPARE(thread.deviceReader()->status(), CiPhoneBackup::Status::Ready);
    thread.setResultStore(&store);
    QSignalSpy infos(&thread, &ThreadLoadData::deviceInfoUpdate);
    thread.start();
    QTRY_VERIFY(thread.progress() > 0);
    m_sim->removeDevice(m_phone);
    QVERIFY(QTest::qWaitFor([&thread] { return thread.isFinished(); }, 30000));
    QVERIFY(!thread.isStopped());
    QCOMPARE(thread.deviceReader()->status(), CiPhoneBackup::Status::DeviceLost);
    QCOMPARE(infos.size(), 1);
    QCOMPARE(store.backupPropertyOriginal(VqBackup::PropName), kName);
    QCOMPARE(total(countsOf(store)), 0);
}

// Held before the device was read, a stop ends the scan without reading
// anything, not even the device's facts.
void TstDirectScan::stopBeforeReadingEndsAtOnce()
{
    plugIn(ScanningMode);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    VqBackup store;
    ThreadLoadData thread;
    thread.setDevice(new CiPhoneBackup(CDevice::instance(), work.path()));
    thread.setResultStore(&store);
    QSignalSpy infos(&thread, &ThreadLoadData::deviceInfoUpdate);
    QSignalSpy ranges(&thread, &ThreadLoadData::signalRangeChanged);
    thread.pause();
    thread.start();
    QVERIFY(thread.isRunning());
    // Whether the stop meets the work before or at its first hold, it ends
    // there without reading.
    thread.stop();
    QVERIFY(QTest::qWaitFor([&thread] { return thread.isFinished(); }, 30000));
    QCOMPARE(infos.size(), 0);
    QCOMPARE(ranges.size(), 0);
    QCOMPARE(thread.deviceReader()->status(), CiPhoneBackup::Status::Ready);
    for (int type = 0; type < DT_Count; ++type)
        QVERIFY(!store.getVqData(type));
    QVERIFY(store.backupPropertyOriginal(VqBackup::PropName).isEmpty());
}

void TstDirectScan::slowFileWaitEnds_data()
{
    QTest::addColumn<bool>("pauseFirst");
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<int>("status");
    QTest::newRow("stopped") << false << false << int(CiPhoneBackup::Status::Stopped);
    QTest::newRow("paused, then stopped") << true << false << int(CiPhoneBackup::Status::Stopped);
    QTest::newRow("device leaves") << false << true << int(CiPhoneBackup::Status::DeviceLost);
}

// A file that takes ten minutes to come over the cable does not hold the
// reader: a stop (also of a paused scan) or the device leaving ends the wait
// for it at once.
void TstDirectScan::slowFileWaitEnds()
{
    QFETCH(bool, pauseFirst);
    QFETCH(bool, unplug);
    QFETCH(int, status);
    plugIn(ScanningMode, 10 * 60 * 1000);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    VqBackup store;
    ThreadLoadData thread;
    thread.setDevice(new CiPhoneBackup(CDevice::instance(), work.path()));
    thread.setResultStore(&store);
    QSignalSpy infos(&thread, &ThreadLoadData::deviceInfoUpdate);
    thread.start();
    QTRY_COMPARE(infos.size(), 1);
    // The folder for the device's files is made just before the first file.
    QTRY_VERIFY(QFileInfo(work.filePath(QStringLiteral("device"))).isDir());
    if (pauseFirst) {
        thread.pause();
        QVERIFY(thread.isPaused());
        QVERIFY(!thread.isFinished());
    }
    if (unplug)
        m_sim->removeDevice(m_phone);
    else
        thread.stop();
    QVERIFY(QTest::qWaitFor([&thread] { return thread.isFinished(); }, 60000));
    QCOMPARE(int(thread.deviceReader()->status()), status);
    QCOMPARE(thread.isStopped(), !unplug);
    QCOMPARE(total(countsOf(store)), 0);
}

void TstDirectScan::readingThatCannotEnd_data()
{
    QTest::addColumn<bool>("leavesScanningMode");
    QTest::newRow("device leaves scanning mode") << true;
    QTest::newRow("device files are no backup") << false;
}

// A scan that cannot read the device to its end is never taken for a
// finished one: no suggestion, and the user learns why.
void TstDirectScan::readingThatCannotEnd()
{
    QFETCH(bool, leavesScanningMode);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("isRecommendOtherWayScanning"), QString(), "1");
    JxSettings::instance()->setApplicationParam(QStringLiteral("promptRegisterLastOpenDay"), QString());
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    plugIn(ScanningMode, 60);
    if (!leavesScanningMode)
        m_sim->setScanningModeFolder(m_phone, empty.path());
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    QCoreApplication::processEvents();
    BoxAnswers::clearHistory();
    w.slStartiPhone(QString());
    if (leavesScanningMode) {
        QVERIFY(holdAtFirstStep(screen));
        // Rebooted by hand: attached again, in normal mode.
        m_sim->setStatus(m_phone, DeviceNormal);
        QTRY_COMPARE(CDevice::instance()->currentDeviceStatus(), int(DeviceNormal));
        screen->loadingThread()->resume();
    }
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QTRY_COMPARE(topPage(screen), QStringLiteral("pageTopRecover"));
    JxProductInfo::instance()->setExtendParam(QStringLiteral("isRecommendOtherWayScanning"), QString(), QString());
    const ThreadLoadData* thread = screen->loadingThread();
    if (leavesScanningMode) {
        QCOMPARE(thread->deviceReader()->status(), CiPhoneBackup::Status::DeviceLost);
        QVERIFY(!thread->isStopped());
        QTRY_VERIFY(screen->disconnectBox() && screen->disconnectBox()->isVisible());
        QCOMPARE(boxTexts(), QStringList());
    } else {
        QCOMPARE(thread->deviceReader()->status(), CiPhoneBackup::Status::Unreadable);
        QCOMPARE(boxTexts(), QStringList{QStringLiteral(
                                 "The data of your device could not be read. Please reconnect your device and scan again.")});
    }
    QVERIFY(screen->isReviewActive());
}

void TstDirectScan::exitLeavesScanningMode_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(JxMessageBox::Yes);
    QTest::newRow("no") << int(JxMessageBox::No);
}

// Closing the program during a direct scan stops it and brings the device
// back to normal mode; the device leaving meanwhile is no news.
void TstDirectScan::exitLeavesScanningMode()
{
    QFETCH(int, answer);
    plugIn(ScanningMode, 60);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    QCoreApplication::processEvents();
    BoxAnswers::clearHistory();
    w.slStartiPhone(QString());
    QVERIFY(holdAtFirstStep(screen));
    ThreadLoadData* thread = screen->loadingThread();

    // The device's return to normal mode, seen after every receiver the
    // review has; and the wait dialog as the exit runs.
    QObject listener;  // its connections end with this test
    bool backToNormal = false;
    connect(CDevice::instance(), &CDevice::sgDeviceOnNormal, &listener, [&backToNormal] { backToNormal = true; });
    bool waitShown = false;
    bool secondExitRefused = false;
    int boxesWhileWaiting = -1;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* wait = w.findChild<dlgExitDFU*>();
        if (!wait || !wait->isVisible() || waitShown)
            return;
        waitShown = true;
        // Closing again while the device leaves scanning mode asks nothing.
        secondExitRefused = !screen->confirmExit();
        boxesWhileWaiting = boxTexts().size();
    });
    poll.start(20);
    bool waitOpenAtClose = true;
    connect(screen, &frmRecoverReview::sgReadyToClose, &listener, [&] {
        auto* wait = w.findChild<dlgExitDFU*>();
        waitOpenAtClose = wait && wait->isVisible();
    });

    BoxAnswers::pushAnswer(answer);
    const bool closes = leaveanswer::exit(screen);
    poll.stop();
    QCOMPARE(boxTexts(), QStringList{QStringLiteral("Are you sure to exit the program and scanning mode?")});
    QCOMPARE(closes, answer == JxMessageBox::Yes);
    if (!closes) {
        QVERIFY(screen->isReviewActive());
        QVERIFY(!thread->isStopped());
        QVERIFY(!waitShown);
        QCOMPARE(CDevice::instance()->currentDeviceStatus(), int(DeviceRamdisk));
        thread->resume();
        return;
    }
    // The close waited for the wait dialog to end.
    QVERIFY(waitShown);
    QVERIFY(!waitOpenAtClose);
    QVERIFY(secondExitRefused);
    QCOMPARE(boxesWhileWaiting, 1);
    // The stopped thread was let go while the device rebooted.
    QVERIFY(!screen->isReviewActive());
    QTRY_VERIFY(!screen->loadingThread());
    QTRY_COMPARE(CDevice::instance()->currentDeviceStatus(), int(DeviceNormal));
    QTRY_VERIFY(backToNormal);
    QVERIFY(!screen->disconnectBox() || !screen->disconnectBox()->isVisible());
    QVERIFY(!screen->disconnectDialog() || !screen->disconnectDialog()->isVisible());
}

void TstDirectScan::headerNamesTheModel_data()
{
    QTest::addColumn<QString>("productType");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a model the device layer names") << "iPhone3,1" << "(iPhone 4)";
    QTest::newRow("a newer model, named like a backup's") << "iPhone14,2" << "(iPhone 13 Pro)";
    QTest::newRow("a model nobody knows keeps its type") << "iPhone99,9" << "(iPhone99,9)";
}

void TstDirectScan::headerNamesTheModel()
{
    QFETCH(QString, productType);
    QFETCH(QString, shown);
    plugIn(ScanningMode, 0, productType);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    w.slStartiPhone(QString());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 30000));
    QCOMPARE(widget<QLabel>(screen, "lblDeviceInfoName")->text(), kName + QLatin1Char(' ') + shown);
}

void TstDirectScan::tipExitLeavesScanningMode_data()
{
    QTest::addColumn<int>("failure");  // the device's answer to the reboot; 0 it reboots
    QTest::newRow("rebooted into normal mode") << 0;
    QTest::newRow("refused: the user learns how") << 2;
}

// "Exit Scanning Mode" under the tree, once the device's files are read:
// the tip's Exit runs the wait dialog and the device reboots into normal
// mode; its leaving the bus meanwhile is no news.
void TstDirectScan::tipExitLeavesScanningMode()
{
    QFETCH(int, failure);
    plugIn(ScanningMode);
    MainWindow w;
    w.resize(1100, 760);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    frmRecoverReview* screen = w.reviewScreen();
    // As the user goes: the recovery tile of the start panel, then Start Scan
    // on the device page.
    QTRY_VERIFY(widget<QFrame>(&w, "frmRecover"));
    QTest::mouseRelease(widget<QFrame>(&w, "frmRecover"), Qt::LeftButton, {}, QPoint(5, 5));
    auto* scan = widget<QAbstractButton>(&w, "btnScaniPhone");
    QTRY_VERIFY(scan->isVisible());
    QTest::mouseClick(scan, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 30000));
    QTRY_COMPARE(topPage(screen), QStringLiteral("pageTopRecover"));
    QTRY_VERIFY(!screen->isLoading());
    BoxAnswers::clearHistory();
    if (failure)
        m_sim->failNextReboot(failure);

    // The start panel slides away while the scan runs; the label is clicked
    // once nothing lies over it, as a user could.
    auto* label = widget<QLabel>(screen, "lblMainLeftExitDFUText");
    QTRY_COMPARE(screen->window()->childAt(label->mapTo(screen->window(), label->rect().center())),
                 static_cast<QWidget*>(label));
    QTest::mouseClick(label, Qt::LeftButton);
    frmHowto* tip = screen->scanningModeTip();
    QVERIFY(tip->isVisible());
    auto* exit = tip->findChild<QAbstractButton*>(QStringLiteral("btnExit"));
    QVERIFY(exit->isEnabled());
    // Clicked where the user sees it: nothing of the screen may lie over it.
    QWidget* top = screen->window();
    const QPoint centre = exit->mapTo(top, exit->rect().center());
    QTRY_COMPARE(top->childAt(centre), static_cast<QWidget*>(exit));

    bool waitShown = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&waitShown] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<dlgExitDFU*>(top) && top->isVisible())
                waitShown = true;
    });
    poll.start(20);
    QSignalSpy rebooting(tip, &frmHowto::sgRebooting);
    // The wait dialog opens without waiting and closes on the device's answer.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, centre);
    QTRY_COMPARE_WITH_TIMEOUT(rebooting.count(), 2, 60000);
    poll.stop();
    QVERIFY(waitShown);
    QCOMPARE(rebooting.count(), 2);
    QCOMPARE(rebooting.at(0).at(0).toBool(), true);
    QCOMPARE(rebooting.at(1).at(0).toBool(), false);
    if (failure) {
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("Exit scanning mode failed\nPlease try to:\nHold Home and "
                                                        "Power button at the same time till the Apple logo appears.")});
        QCOMPARE(m_phone->status, int(DeviceRamdisk));
        return;
    }
    QTRY_COMPARE(m_phone->status, int(DeviceNormal));
    QVERIFY(!screen->disconnectDialog() || !screen->disconnectDialog()->isVisible());
}

void TstDirectScan::refusedScans_data()
{
    QTest::addColumn<int>("plug");
    QTest::addColumn<QString>("text");
    QTest::newRow("no device") << int(Unplugged)
                               << "No device is connected. Please connect your device and scan again.";
    QTest::newRow("device layer cannot read scanning mode")
        << int(ScanningModeNoFolder) << "Scanning a device directly is not available yet.";
    QTest::newRow("not in scanning mode")
        << int(NormalMode) << "Your device is not in scanning mode any more. Please enter scanning mode and scan again.";
}

void TstDirectScan::refusedScans()
{
    QFETCH(int, plug);
    QFETCH(QString, text);
    plugIn(Plug(plug));
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    QCoreApplication::processEvents();
    BoxAnswers::clearHistory();
    w.slStartiPhone(QString());
    QVERIFY(!w.isReviewPageCurrent());
    QCOMPARE(boxTexts(), QStringList{text});
    QVERIFY(!screen->isReviewActive());
    QVERIFY(!screen->loadingThread());
    QVERIFY(!screen->resultStore());
    // Nothing of the refused scan listens to the device.
    if (m_phone) {
        // Seen after every receiver connected before.
        QObject listener;  // its connection ends with this test
        bool offSeen = false;
        connect(CDevice::instance(), &CDevice::sgDeviceOff, &listener, [&offSeen] { offSeen = true; });
        m_sim->removeDevice(m_phone);
        QTRY_VERIFY(CDevice::instance()->deviceList().isEmpty());
        QTRY_VERIFY(offSeen);
        QVERIFY(!screen->disconnectBox());
    }
}

void TstDirectScan::suggestsOtherWaysOnceADay_data()
{
    QTest::addColumn<QString>("productValue");
    QTest::addColumn<QString>("lastDay");
    QTest::addColumn<bool>("suggested");
    const QString today = QDate::currentDate().toString(QStringLiteral("MMddyyyy"));
    QTest::newRow("first scan of the day") << "1" << QString() << true;
    QTest::newRow("suggested on an earlier day") << "1" << "01022000" << true;
    QTest::newRow("already suggested today") << "1" << today << false;
    QTest::newRow("edition without the suggestion") << "0" << QString() << false;
}

void TstDirectScan::suggestsOtherWaysOnceADay()
{
    QFETCH(QString, productValue);
    QFETCH(QString, lastDay);
    QFETCH(bool, suggested);
    const QString key = QStringLiteral("promptRegisterLastOpenDay");
    JxProductInfo::instance()->setExtendParam(QStringLiteral("isRecommendOtherWayScanning"), QString(), productValue);
    JxSettings::instance()->setApplicationParam(key, lastDay);
    plugIn(ScanningMode);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    QCoreApplication::processEvents();
    BoxAnswers::clearHistory();
    w.slStartiPhone(QString());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QTRY_COMPARE(topPage(screen), QStringLiteral("pageTopRecover"));
    JxProductInfo::instance()->setExtendParam(QStringLiteral("isRecommendOtherWayScanning"), QString(), QString());

    if (!suggested) {
        QCOMPARE(boxTexts(), QStringList());
        QCOMPARE(JxSettings::instance()->applicationParam(key).toString(), lastDay);
        return;
    }
    QCOMPARE(boxTexts().size(), 1);
    // A device was scanned: the other ways are the two backups.
    QVERIFY(boxTexts().first().endsWith(
        QStringLiteral("try with other ways Recover from iTunes Backup File or Recover from iCloud Backup File.")));
    QCOMPARE(JxSettings::instance()->applicationParam(key).toString(),
             QDate::currentDate().toString(QStringLiteral("MMddyyyy")));
}

void TstDirectScan::exitPanelLooksLikeAButton_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<QColor>("edge");  // the outline of the review's other outlined buttons
    QTest::addColumn<QColor>("text");
    QTest::newRow("default") << "default" << QColor(0x1d, 0x6f, 0xd1) << QColor(0x1d, 0x6f, 0xd1);
    QTest::newRow("dark") << "dark" << QColor(0x4c, 0x9b, 0xf5) << QColor(0x6a, 0xae, 0xff);
}

// "Exit Scanning Mode" under the tree of a direct scan is drawn as a button
// in either skin: an outline all round in the colour of the review's other
// outlined buttons, with its text in the button's colour, and it lights up
// under the mouse.
void TstDirectScan::exitPanelLooksLikeAButton()
{
    QFETCH(QString, skin);
    QFETCH(QColor, edge);
    QFETCH(QColor, text);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    auto unskin = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    plugIn(ScanningMode);
    MainWindow w;
    w.resize(1042, 680);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    frmRecoverReview* screen = w.reviewScreen();
    QCoreApplication::processEvents();
    w.slStartiPhone(QString());
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    auto* panel = widget<QFrame>(screen, "frmMainLeftExitDFU");
    QTRY_VERIFY(panel->isVisible());
    auto* label = widget<QLabel>(screen, "lblMainLeftExitDFUText");
    QCOMPARE(label->text(), QStringLiteral("Exit Scanning Mode"));
    QVERIFY(panel->testAttribute(Qt::WA_Hover));

    auto near = [](QRgb c, const QColor& want) {
        return qAbs(qRed(c) - want.red()) <= 24 && qAbs(qGreen(c) - want.green()) <= 24
            && qAbs(qBlue(c) - want.blue()) <= 24;
    };
    const QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Rows and columns (nearly) all in the outline's colour: its top and
    // bottom, its left and right.
    int rows = 0;
    int columns = 0;
    for (int y = 0; y < shot.height(); ++y) {
        int n = 0;
        for (int x = 0; x < shot.width(); ++x)
            n += near(shot.pixel(x, y), edge) ? 1 : 0;
        rows += n >= shot.width() * 3 / 4 ? 1 : 0;
    }
    for (int x = 0; x < shot.width(); ++x) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            n += near(shot.pixel(x, y), edge) ? 1 : 0;
        columns += n >= shot.height() / 2 ? 1 : 0;
    }
    QVERIFY2(rows >= 2 && columns >= 2, qPrintable(QStringLiteral("%1 rows, %2 columns").arg(rows).arg(columns)));
    // The text in the button's colour.
    const QImage words = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < words.height(); ++y)
        for (int x = 0; x < words.width(); ++x)
            ink += near(words.pixel(x, y), text) ? 1 : 0;
    QVERIFY2(ink >= 20, qPrintable(QString::number(ink)));
    // Still opens the scanning-mode tip.
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(!screen->scanningModeTip()->isHidden());
}

QTEST_MAIN(TstDirectScan)
#include "tst_directscan.moc"
