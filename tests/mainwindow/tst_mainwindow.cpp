/*
 * Checks the main window: the texts for byte sizes, the arithmetic of the sliding start panel, and
 * the way from the start screen to a job or to the review and back. Backups and devices are handed
 * over by emitting the start screen's signals, after which the tests read what the review screen
 * has taken. The panel moves while the event loop runs, so tests that follow it wait for its final
 * place instead of checking at once. Settings and message boxes are put into a test setup once,
 * before the first test.
 */
#include "BoxAnswers.h"
#include "CDevice.h"
#include "FrmStartupMain.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "frmRecoverReview.h"
#include "frmRecoverStartup.h"

#include <QPointer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void formatByteSize_data();
    void formatByteSize();
    void slideInStartStep_data();
    void slideInStartStep();
    void slidesEndExactlyOnTarget_data();
    void slidesEndExactlyOnTarget();
    void panelCoversWindowAfterStart();
    void tileSlidesPanelOutAndShowsJob();
    void refusedReviewStaysOnStartPage();
    void backupIndexOutOfRangeIsIgnored();
    void homeButtonSlidesPanelBackIn();
    void reviewIsMadeAtTheFirstHandOver();
    void deviceLayerEndsWithoutAReview();

private:
    QTemporaryDir m_dir;
};

void TstMainWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The settings live in a temporary folder, so a run neither reads nor changes those of the
    // user.
    JxSettings::instance()->setFileName(m_dir.filePath("settings.ini"));
    // A refused review tells the user why; no box may wait for a click here.
    BoxAnswers::setTestMode(true);
    JxProductInfo::instance()->setExtendParam("iTunesOnly", "", "1");
}

void TstMainWindow::formatByteSize_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << quint64(0) << "0.00 B";
    // The last value shown in plain bytes; one more and the text moves on to KB.
    QTest::newRow("1023") << quint64(1023) << "1023.00 B";
    QTest::newRow("1024") << quint64(1024) << "1.00 KB";
    QTest::newRow("1536") << quint64(1536) << "1.50 KB";
    QTest::newRow("1 MiB") << quint64(1048576) << "1.00 MB";
    // The largest 64-bit number divided by 2^60 is a hair under 16 and rounds up to 16.00, so EB
    // is the last unit needed.
    QTest::newRow("max") << std::numeric_limits<quint64>::max() << "16.00 EB";
}

void TstMainWindow::formatByteSize()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    // %1 takes the number and %2 the unit's prefix, which is empty below 1024: 1536 becomes "1.50
    // KB", 0 becomes "0.00 B".
    QCOMPARE(MainWindow::formatByteSize(bytes, "%1 %2B"), text);
}

void TstMainWindow::slideInStartStep_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<int>("step");
    QTest::newRow("-800 at 1.0") << -800 << 1.0f << 92;
    QTest::newRow("-800 at 1.5") << -800 << 1.5f << 114;
    // A panel with no way left to go still gets a step of 44, so the step is not simply
    // proportional to the distance.
    QTest::newRow("already inside") << 0 << 1.0f << 44;
}

void TstMainWindow::slideInStartStep()
{
    QFETCH(int, left);
    QFETCH(float, zoom);
    QFETCH(int, step);
    QCOMPARE(MainWindow::slideInStartStep(left, zoom), step);
}

void TstMainWindow::slidesEndExactlyOnTarget_data()
{
    QTest::addColumn<float>("zoom");
    QTest::addColumn<int>("more");
    QTest::newRow("zoom 1, no strip") << 1.0f << 0;
    QTest::newRow("zoom 1, strip") << 1.0f << 100;
    QTest::newRow("zoom 1.5, strip") << 1.5f << 150;
}

void TstMainWindow::slidesEndExactlyOnTarget()
{
    QFETCH(float, zoom);
    QFETCH(int, more);
    const QRect central(0, 0, 800, 500);
    // The right edge starts at more - 1: just outside the window without a strip, or with the last
    // 100 pixels showing when more is 100.
    QRect panel(-800, 0, 800 + more, 500);
    int step = MainWindow::slideInStartStep(panel.left(), zoom);
    int ticks = 0;
    // Each tick moves the panel in place and returns false once it has arrived. The limit of 200
    // ticks turns a slide that never ends into a failure instead of a hang.
    while (MainWindow::slideInTick(panel, central, more, step, zoom))
        QVERIFY(++ticks < 200);
    // QRect's right edge is inclusive: 799 for the window, so 899 with a strip of 100, which
    // leaves the panel its full width of 900.
    QRect expected = central;
    expected.setRight(central.right() + more);
    QCOMPARE(panel, expected);

    // The way out starts from where the slide in ended and must lead back to the first position:
    // with a strip of 100 the left edge ends at 100 - 900 = -800.
    step = 1;
    ticks = 0;
    while (MainWindow::slideOutTick(panel, more, step, zoom))
        QVERIFY(++ticks < 200);
    QCOMPARE(panel.right(), more - 1);
    QCOMPARE(panel.left(), more - panel.width());
}

void TstMainWindow::panelCoversWindowAfterStart()
{
    MainWindow w;
    w.resize(900, 600);
    w.show();
    // The panel is not counted on right after show(), so the event loop gets time to bring it.
    QTRY_VERIFY(w.startPanel() != nullptr);
    QCOMPARE(w.startPanel()->geometry(), w.centralWidget()->geometry());
    QVERIFY(w.startPanel()->isVisible());
    QCOMPARE(w.currentJob(), -1);
}

void TstMainWindow::tileSlidesPanelOutAndShowsJob()
{
    MainWindowBase base;
    MainWindow* w = base.mainWindow();
    base.resize(1000, 700);
    base.show();
    QTRY_VERIFY(w->startPanel() != nullptr);
    auto* tile = w->startPanel()->findChild<QFrame*>("frmFix");
    // The release alone sets the tile off; no press is sent first.
    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(4, 4));
    // The window and the start screen both know the job at once, while the panel is still on its
    // way out.
    QCOMPARE(w->currentJob(), 1);
    QCOMPARE(w->startScreen()->currentJob(), 1);
    QVERIFY(base.titleText().startsWith(JxProductInfo::instance()->productName() + " - "));
    QVERIFY(base.isHomeButtonVisible());
    // The panel ends parked left of the window.
    QTRY_VERIFY_WITH_TIMEOUT(w->startPanel()->geometry().right() < 0, 5000);
}

// Nothing can be opened at these made-up paths, so the start page stays in front. The review still
// keeps the source it was given, which shows how each signal was passed on.
void TstMainWindow::refusedReviewStaysOnStartPage()
{
    MainWindow w;
    emit w.startScreen()->sgiTunes(QString("/some/backup"));
    QVERIFY(!w.isReviewPageCurrent());
    QCOMPARE(w.reviewScreen()->sourceKind(), frmRecoverReview::BackupPathSource);
    QCOMPARE(w.reviewScreen()->sourcePath(), QString("/some/backup"));
    QVERIFY(!w.reviewScreen()->restoreMode());

    emit w.startScreen()->sgiPhone(QString("/dev/backup/udid"));
    QCOMPARE(w.reviewScreen()->sourceKind(), frmRecoverReview::DeviceSource);
    QVERIFY(w.deviceBackupFlag());
    QVERIFY(!w.isReviewPageCurrent());

    // An unpacked backup also arrives as a path; only the restore mode tells it apart from the
    // first hand-over.
    emit w.startScreen()->showBRBackup(QString("/unpacked"), QSet<int>{6, 8});
    QCOMPARE(w.reviewScreen()->sourceKind(), frmRecoverReview::BackupPathSource);
    QVERIFY(w.reviewScreen()->restoreMode());
}

// The unsigned argument picks the form of sgiTunes that takes an index, not the one that takes a
// path.
void TstMainWindow::backupIndexOutOfRangeIsIgnored()
{
    MainWindow w;
    // No backups are listed: index 0 equals the count and is ignored.
    emit w.startScreen()->sgiTunes(0u);
    QCOMPARE(w.reviewScreen()->sourceKind(), frmRecoverReview::NoSource);
}

void TstMainWindow::homeButtonSlidesPanelBackIn()
{
    MainWindowBase base;
    MainWindow* w = base.mainWindow();
    base.resize(1000, 700);
    base.show();
    QTRY_VERIFY(w->startPanel() != nullptr);
    w->startPanel()->onShowMainwindow(2);
    // The panel must be parked first, so that the home button starts a full slide back in and not
    // one from halfway.
    QTRY_VERIFY_WITH_TIMEOUT(w->startPanel()->geometry().right() < 0, 5000);
    emit base.btnTitleButtonClicked();
    // The job is dropped as soon as the button is pressed, before the panel is back.
    QCOMPARE(w->currentJob(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(w->startPanel()->geometry(), w->centralWidget()->geometry(), 5000);
    QVERIFY(!w->isSlidingIn());
    // With no job running the start screen says 0 where the window says -1.
    QCOMPARE(w->startScreen()->currentJob(), 0);
}

void TstMainWindow::reviewIsMadeAtTheFirstHandOver()
{
    // Held by pointer so that the window can be destroyed in the middle of the test and the
    // remaining screens counted afterwards.
    auto base = std::make_unique<MainWindowBase>();
    MainWindow* w = base->mainWindow();
    // The start screen is there at once; the review only once a source is handed over.
    QVERIFY(w->startScreen());
    // Asked through hasReviewScreen(), because reviewScreen() would itself make the review.
    QVERIFY(!w->hasReviewScreen());
    // The count spans all windows, so it also fails if an earlier test left a review behind.
    QCOMPARE(frmRecoverReview::liveScreens(), 0);

    emit w->startScreen()->sgiTunes(QString("/some/backup"));
    QVERIFY(w->hasReviewScreen());
    QCOMPARE(frmRecoverReview::liveScreens(), 1);
    frmRecoverReview* review = w->reviewScreen();
    QCOMPARE(review->sourcePath(), QString("/some/backup"));
    QCOMPARE(review->parentWidget()->objectName(), QString("pageRecoverReview"));
    QCOMPARE(review->objectName(), QString("frmRecoverReviewContainer"));
    // Made later, it is still wired to the outer window.
    QVERIFY(!base->reviewWatchesDevices());
    emit review->sgWatchesDeviceList(true);
    QVERIFY(base->reviewWatchesDevices());
    // A second hand-over reuses it.
    emit w->startScreen()->sgiTunes(QString("/other/backup"));
    QCOMPARE(w->reviewScreen(), review);
    QCOMPARE(frmRecoverReview::liveScreens(), 1);
    // The review belongs to the window and must go with it.
    base.reset();
    QCOMPARE(frmRecoverReview::liveScreens(), 0);
}

void TstMainWindow::deviceLayerEndsWithoutAReview()
{
    // Turns null by itself when the device object is deleted, so the end can be seen without
    // asking for the instance again.
    QPointer<CDevice> device;
    {
        MainWindow w;
        device = CDevice::instance();
        QVERIFY(device);
        QVERIFY(!w.hasReviewScreen());
    }
    // The review that would have shut the device layer down was never made:
    // the window does it.
    QVERIFY(device.isNull());
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
