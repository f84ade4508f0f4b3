/*
 * Tests the loading bar's clock, progress, buttons and stop question against a bare set of widgets
 * and a live ThreadLoadData. init builds the widgets, connects bar and thread, and starts the
 * thread, which then blocks at its password question. From there the tests move progress from
 * outside, tick the bar by hand or through begin, and click its buttons; the stop question takes
 * an answer pushed beforehand. cleanup has to end the thread before anything is deleted. The table
 * tests at the end call static helpers and need none of this state, though init still runs for
 * them.
 */
#include "BoxAnswers.h"
#include "ReviewLoadingBar.h"
#include "ThreadLoadData.h"
#include "CustomProgressBar.h"

#include "CiTunesBackup.h"
#include "TestClock.h"
#include "JxMessageBox.h"

#include <QBoxLayout>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QMovie>
#include <QTemporaryDir>
#include <QtTest>

// The review's loading bar driven by a real loading thread: the thread is
// held at its first question (the notes passwords) so it runs as long as the
// test needs.
class TstLoadingBar : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void elapsedTime_data();
    void elapsedTime();
    void progressFollowsTheThread();
    void beginShowsTheLoadingPage();
    void pauseAndResume();
    void stopQuestion_data();
    void stopQuestion();
    void nothingMovesOnceTheThreadEnded();
    void texts_data();
    void texts();
    void animationFile_data();
    void animationFile();

private:
    // The title area of the review screen as the bar sees it: its two
    // pages, and on the loading page the texts, the bar and the buttons.
    struct TitleArea {
        explicit TitleArea(QWidget* screen);
        ReviewLoadingBar::Widgets widgets() const;
        QStackedWidget* stackedTop;
        QWidget* pageTopLoading;
        QWidget* pageTopRecover;
        QLabel* lblTopLoadingGIF;
        QLabel* lblTopLoadingProgressText;
        CustomProgressBar* pgsTopLoadingProgress;
        QLabel* lblTopLoadingProgressTime;
        QToolButton* btnTopLoadingPause;
        QToolButton* btnTopLoadingResume;
        QToolButton* btnTopLoadingStop;
    };

    QFrame* m_screen = nullptr;
    // Holds bare pointers: the widgets belong to m_screen through their Qt parents, so this struct
    // is deleted separately and frees none of them.
    TitleArea* m_ui = nullptr;
    ReviewLoadingBar* m_bar = nullptr;
    ThreadLoadData* m_thread = nullptr;
};

// Members are initialised in the order they are declared, so pageTopLoading must stay declared
// ahead of the widgets that take it as parent. The two pages start without a parent and get one
// when they are added to the stack.
TstLoadingBar::TitleArea::TitleArea(QWidget* screen)
    : stackedTop(new QStackedWidget(screen))
    , pageTopLoading(new QWidget)
    , pageTopRecover(new QWidget)
    , lblTopLoadingGIF(new QLabel(pageTopLoading))
    , lblTopLoadingProgressText(new QLabel(pageTopLoading))
    , pgsTopLoadingProgress(new CustomProgressBar(pageTopLoading))
    , lblTopLoadingProgressTime(new QLabel(pageTopLoading))
    , btnTopLoadingPause(new QToolButton(pageTopLoading))
    , btnTopLoadingResume(new QToolButton(pageTopLoading))
    , btnTopLoadingStop(new QToolButton(pageTopLoading))
{
    auto* row = new QHBoxLayout(pageTopLoading);
    for (QWidget* w : std::initializer_list<QWidget*>{lblTopLoadingGIF, lblTopLoadingProgressText, pgsTopLoadingProgress,
                                                      lblTopLoadingProgressTime, btnTopLoadingPause, btnTopLoadingResume,
                                                      btnTopLoadingStop})
        row->addWidget(w);
    lblTopLoadingGIF->setFixedSize(40, 40);
    // The first page added becomes the current one, so the loading page is in front from the
    // start.
    stackedTop->addWidget(pageTopLoading);
    stackedTop->addWidget(pageTopRecover);
    (new QVBoxLayout(screen))->addWidget(stackedTop);
}

ReviewLoadingBar::Widgets TstLoadingBar::TitleArea::widgets() const
{
    // Filled by position, so the order must match ReviewLoadingBar::Widgets. The text label comes
    // before the GIF label here, unlike in TitleArea, and a swap of two labels would still
    // compile.
    return {stackedTop,          pageTopLoading,          lblTopLoadingProgressText,
            lblTopLoadingGIF,    pgsTopLoadingProgress,   lblTopLoadingProgressTime,
            btnTopLoadingPause,  btnTopLoadingResume,     btnTopLoadingStop};
}

void TstLoadingBar::init()
{
    m_screen = new QFrame;
    m_ui = new TitleArea(m_screen);
    // isVisible() is true only if the parents are shown too, so the button checks in the tests
    // depend on this.
    m_screen->show();
    m_bar = new ReviewLoadingBar(m_ui->widgets(), m_screen);
    m_bar->setParentWindow(m_screen);
    m_thread = new ThreadLoadData;
    // Never answered: the thread waits until stopped.
    m_thread->setiTunesBackup(new CiTunesBackup, true);
    m_bar->setThread(m_thread);
    // The spy is attached before the thread starts; otherwise the question could be asked before
    // anyone counts it.
    QSignalSpy asked(m_thread, &ThreadLoadData::needNotePassword);
    m_thread->start();
    // The thread may ask before the spy starts waiting (wait() would then
    // miss it), and a loaded machine may take seconds to start it.
    QTRY_VERIFY_WITH_TIMEOUT(asked.count() > 0, 30000);
    // The history outlives a single test, and stopQuestion counts its entries from zero.
    BoxAnswers::clearHistory();
}

void TstLoadingBar::cleanup()
{
    // stop() releases the thread from its unanswered question. The wait keeps the event loop
    // running, so queued signals are still delivered meanwhile. Qt aborts the program when a
    // running QThread is destroyed, which is why the delete comes after it.
    m_thread->stop();
    QTest::qWaitFor([this] { return !m_thread->isRunning(); }, 60000);
    delete m_thread;
    delete m_screen;
    delete m_ui;
}

// Two ticks make a second and a half second is dropped: 1 / 2 = 0, 2 / 2 = 1, 3 / 2 = 1. 7202
// ticks are 3601 seconds, shown as 01:00:01.
void TstLoadingBar::elapsedTime_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("text");
    QTest::newRow("1 tick") << 1 << "Elapsed time: 00:00:00";
    QTest::newRow("2 ticks") << 2 << "Elapsed time: 00:00:01";
    QTest::newRow("3 ticks") << 3 << "Elapsed time: 00:00:01";
    QTest::newRow("an hour and a second") << 7202 << "Elapsed time: 01:00:01";
}

void TstLoadingBar::elapsedTime()
{
    QFETCH(int, ticks);
    QFETCH(QString, text);
    QSignalSpy ticked(m_bar, &ReviewLoadingBar::ticked);
    // The slot is called directly, without begin, so no timer runs and the number of ticks is
    // exact.
    for (int i = 0; i < ticks; ++i)
        m_bar->onTimerTick();
    QCOMPARE(m_ui->lblTopLoadingProgressTime->text(), text);
    QCOMPARE(ticked.size(), ticks);
}

void TstLoadingBar::progressFollowsTheThread()
{
    CustomProgressBar* bar = m_ui->pgsTopLoadingProgress;
    // A range of 0 to 0 is how the bar looks before the thread has told its size.
    bar->setRange(0, 0);
    const int before = bar->value();
    m_thread->advance(12.7);
    m_bar->onTimerTick();
    // No range yet: the bar is left alone.
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(bar->value(), before);

    // The range comes from the thread, queued like the real one.
    m_thread->setRange(100);
    // The range arrives through the event loop, so it has to be waited for; the tick after it is
    // what carries the value over.
    QTRY_COMPARE(bar->maximum(), 100);
    m_bar->onTimerTick();
    QCOMPARE(bar->value(), 12);
    m_thread->advance(30.9);
    m_bar->onTimerTick();
    // The fractions add up in the thread and are cut off only for display: 12.7 + 30.9 = 43.6
    // gives 43. Adding values already cut, 12 + 30, would give 42.
    QCOMPARE(bar->value(), 43);
    m_thread->finish();
    // No tick is made here: the thread's finish alone brings the bar to its end.
    QTRY_COMPARE(bar->value(), 100);
}

void TstLoadingBar::beginShowsTheLoadingPage()
{
    // Page and buttons are first put in the opposite state, so the checks below prove that begin
    // itself sets them.
    m_ui->stackedTop->setCurrentWidget(m_ui->pageTopRecover);
    m_ui->btnTopLoadingPause->hide();
    m_ui->btnTopLoadingResume->show();
    // The bar's timer follows the program's clock, moved on here by hand.
    TestClock clock;
    // The test clock has to exist before this call, since begin starts the timer that must follow
    // it.
    m_bar->begin(QStringLiteral("Scanning backup, please wait..."), QStringLiteral("none.gif"), 1);
    QCOMPARE(m_ui->stackedTop->currentWidget(), m_ui->pageTopLoading);
    QCOMPARE(m_ui->lblTopLoadingProgressText->text(), QStringLiteral("Scanning backup, please wait..."));
    QVERIFY(m_ui->btnTopLoadingPause->isVisible());
    QVERIFY(!m_ui->btnTopLoadingResume->isVisible());
    QVERIFY(m_bar->isTimerActive());
    QVERIFY(m_ui->lblTopLoadingGIF->movie());
    // A timer of its own ticks the elapsed time, twice a second.
    QCOMPARE(m_bar->elapsedTicks(), 0);
    // The tick is due at exactly 500 ms: none at 499, one at 500. Another 1000 ms bring two more,
    // and three ticks read as one second.
    clock.advance(499);
    QCOMPARE(m_bar->elapsedTicks(), 0);
    clock.advance(1);
    QCOMPARE(m_bar->elapsedTicks(), 1);
    clock.advance(1000);
    QCOMPARE(m_bar->elapsedTicks(), 3);
    QCOMPARE(m_ui->lblTopLoadingProgressTime->text(), QStringLiteral("Elapsed time: 00:00:01"));
    m_bar->end();
    QVERIFY(!m_bar->isTimerActive());
}

void TstLoadingBar::pauseAndResume()
{
    m_bar->begin(QString(), QString(), 1);
    QTest::mouseClick(m_ui->btnTopLoadingPause, Qt::LeftButton);
    // Read right after the click, while the thread is still held at its question: the request to
    // pause counts at once, without the thread having to reach a stopping point.
    QVERIFY(m_thread->isPaused());
    // The timer halts along with the thread, so paused time is not counted as elapsed.
    QVERIFY(!m_bar->isTimerActive());
    QVERIFY(!m_ui->btnTopLoadingPause->isVisible());
    QVERIFY(m_ui->btnTopLoadingResume->isVisible());

    QTest::mouseClick(m_ui->btnTopLoadingResume, Qt::LeftButton);
    QVERIFY(!m_thread->isPaused());
    QVERIFY(m_bar->isTimerActive());
    QVERIFY(m_ui->btnTopLoadingPause->isVisible());
    QVERIFY(!m_ui->btnTopLoadingResume->isVisible());
}

// Only Yes stops the thread; No and closing the box both carry on. Stopping also lifts an earlier
// pause, so "paused, yes" ends with pausedAfter false, while "paused, no" returns to the pause.
void TstLoadingBar::stopQuestion_data()
{
    QTest::addColumn<bool>("pausedBefore");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("pausedAfter");
    QTest::newRow("yes") << false << int(JxMessageBox::Yes) << true << false;
    QTest::newRow("no") << false << int(JxMessageBox::No) << false << false;
    QTest::newRow("closed") << false << int(JxMessageBox::Cancel) << false << false;
    QTest::newRow("paused, yes") << true << int(JxMessageBox::Yes) << true << false;
    QTest::newRow("paused, no") << true << int(JxMessageBox::No) << false << true;
}

void TstLoadingBar::stopQuestion()
{
    QFETCH(bool, pausedBefore);
    QFETCH(int, answer);
    QFETCH(bool, stopped);
    QFETCH(bool, pausedAfter);
    m_bar->begin(QString(), QString(), 1);
    if (pausedBefore)
        QTest::mouseClick(m_ui->btnTopLoadingPause, Qt::LeftButton);

    // The answer must be waiting before the click, because the click is what asks the question.
    BoxAnswers::pushAnswer(answer);
    QTest::mouseClick(m_ui->btnTopLoadingStop, Qt::LeftButton);
    const QList<JxMessageBox::Record> asked = BoxAnswers::history();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().text,
             QStringLiteral("Scanning process cannot be resumed.\nAre you sure you want to stop the scanning?"));
    QCOMPARE(asked.first().buttons, int(JxMessageBox::Yes | JxMessageBox::No));
    // Escape reports Cancel, which is not among the buttons offered, so closing the box can be
    // told apart from a No.
    QCOMPARE(asked.first().escapeButton, int(JxMessageBox::Cancel));
    // The answer comes by the question's callback.
    QTRY_VERIFY(!m_bar->isQuestionOpen());

    QCOMPARE(m_thread->isStopped(), stopped);
    QCOMPARE(m_thread->isPaused(), pausedAfter);
    // A stopped thread needs a moment to end and is waited for; one that goes on must be running
    // right now.
    if (stopped)
        QTRY_VERIFY(m_thread->isFinished());
    else
        QVERIFY(m_thread->isRunning());
    // Going on restarts the clock; a pause made before stays with its buttons.
    QCOMPARE(m_bar->isTimerActive(), !stopped && !pausedAfter);
    // Stopping leaves the buttons as they were: Resume is still visible after "paused, yes".
    QCOMPARE(m_ui->btnTopLoadingResume->isVisible(), pausedBefore);
}

void TstLoadingBar::nothingMovesOnceTheThreadEnded()
{
    m_bar->begin(QString(), QString(), 1);
    // One tick while the thread lives gives a count and a text that can be seen not to change
    // later.
    m_bar->onTimerTick();
    m_thread->stop();
    QTRY_VERIFY(m_thread->isFinished());
    const QString elapsed = m_ui->lblTopLoadingProgressTime->text();
    // With the thread finished a tick is ignored: the count stays at 1 and the text stays the
    // same.
    m_bar->onTimerTick();
    QCOMPARE(m_bar->elapsedTicks(), 1);
    QCOMPARE(m_ui->lblTopLoadingProgressTime->text(), elapsed);
    QTest::mouseClick(m_ui->btnTopLoadingStop, Qt::LeftButton);
    // With nothing left to stop, the Stop button asks no question.
    QCOMPARE(BoxAnswers::history().size(), 0);
    QTest::mouseClick(m_ui->btnTopLoadingPause, Qt::LeftButton);
    // Had the click been taken as a pause, this button would have given way to Resume.
    QVERIFY(m_ui->btnTopLoadingPause->isVisible());
}

// The product type picks the animation whatever its letter case, as "ipad8,1" and "iPod9,1" show,
// and an empty one falls back to the iphone animation. With neither device nor cloud the source is
// a backup; restore then changes the animation but not the text.
void TstLoadingBar::texts_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QString>("productType");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("animation");
    QTest::newRow("iPhone") << true << false << false << "iPhone12,1" << "Scanning device, please wait..."
                            << "iphone";
    QTest::newRow("iPad") << true << false << false << "ipad8,1" << "Scanning device, please wait..." << "ipad";
    QTest::newRow("iPod") << true << false << false << "iPod9,1" << "Scanning device, please wait..." << "ipod";
    QTest::newRow("unknown device") << true << false << false << "" << "Scanning device, please wait..."
                                    << "iphone";
    QTest::newRow("iCloud") << false << true << false << "" << "Scanning iCloud, please wait..." << "icloud";
    QTest::newRow("backup") << false << false << false << "" << "Scanning backup, please wait..." << "itunes";
    QTest::newRow("restore") << false << false << true << "" << "Scanning backup, please wait..." << "restore";
}

void TstLoadingBar::texts()
{
    QFETCH(bool, device);
    QFETCH(bool, cloud);
    QFETCH(bool, restore);
    QFETCH(QString, productType);
    QFETCH(QString, text);
    QFETCH(QString, animation);
    QCOMPARE(ReviewLoadingBar::scanningText(device, cloud), text);
    QCOMPARE(ReviewLoadingBar::animationName(device, cloud, restore, productType), animation);
}

// The @2x file is taken only when the screen is dense and the file exists. The scale goes with the
// file chosen, not with the screen: without the @2x file a ratio of 2 still yields scale 1.
void TstLoadingBar::animationFile_data()
{
    QTest::addColumn<bool>("hiDpiFileExists");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qreal>("scale");
    QTest::newRow("normal screen") << true << qreal(1) << "scan_itunes.gif" << qreal(1);
    QTest::newRow("dense screen") << true << qreal(2) << "scan_itunes@2x.gif" << qreal(2);
    QTest::newRow("dense screen, no @2x file") << false << qreal(2) << "scan_itunes.gif" << qreal(1);
}

void TstLoadingBar::animationFile()
{
    QFETCH(bool, hiDpiFileExists);
    QFETCH(qreal, ratio);
    QFETCH(QString, file);
    QFETCH(qreal, scale);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (hiDpiFileExists) {
        // An empty file is enough, as only its presence matters. The plain scan_itunes.gif is
        // never created, so its name has to come back without the file being there.
        QFile hi(dir.filePath(QStringLiteral("scan_itunes@2x.gif")));
        QVERIFY(hi.open(QIODevice::WriteOnly));
    }
    // Starts at 0, which no row expects, so a scale that was never written would fail the
    // comparison.
    qreal used = 0;
    // The name replaces %1 in the pattern: "scan_%1.gif" with "itunes" becomes "scan_itunes.gif",
    // and the dense form puts @2x before the extension.
    QCOMPARE(ReviewLoadingBar::animationFile(dir.filePath(QStringLiteral("scan_%1.gif")), QStringLiteral("itunes"),
                                             ratio, &used),
             dir.filePath(file));
    QCOMPARE(used, scale);
}

QTEST_MAIN(TstLoadingBar)
#include "tst_loadingbar.moc"
