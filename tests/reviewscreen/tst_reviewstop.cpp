// How a scan's end reads on the review: a scan stopped by the user says
// that its counts are partial until the next scan starts, and the elapsed
// time goes on from where it was after the notes-password question.

#include "BoxAnswers.h"
#include "BackupFixture.h"
#include "DataTypeId.h"
#include "FileFilterConfiguration.h"
#include "JxMessageBox.h"
#include "LockedNotesFixture.h"
#include "NotePasswordCache.h"
#include "PasswordTestEnv.h"
#include "RecordFixture.h"
#include "ReviewLoadingBar.h"
#include "ThreadLoadData.h"
#include "dlgNotePassword.h"
#include "frmRecoverReview.h"
#include "../support/LeaveAnswer.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

const QString kStopped =
    QStringLiteral("The scan was stopped before it ended: the counts show only what it found until then.");

QString topPage(QObject* screen)
{
    return screen->findChild<QStackedWidget*>(QStringLiteral("stackedTop"))->currentWidget()->objectName();
}

bool loaded(frmRecoverReview* screen)
{
    return QTest::qWaitFor([screen] { return screen->isLoadingFinished() && topPage(screen) == "pageTopRecover"; },
                           60000);
}

} // namespace

class TstReviewStop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stoppedScanSaysItsCountsArePartial();
    void elapsedTimeGoesOnAfterTheNotesQuestion();
    void goHomeQuestionKeepsTheScanByDefault_data();
    void goHomeQuestionKeepsTheScanByDefault();

private:
    QString writeBackup(const QList<BackupFixture::File>& files, bool rememberNotesPassword);
    // Starts a review of `backup`; with `hold`, the loading thread is held
    // (paused) as soon as it has begun reading.
    bool start(const QString& backup, bool hold);

    QTemporaryDir m_home;
    int m_made = 0;
    std::unique_ptr<frmRecoverReview> m_screen;
};

void TstReviewStop::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    BoxAnswers::setTestMode(true);
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));
}

void TstReviewStop::init()
{
    BoxAnswers::clearHistory();
    m_screen.reset(new frmRecoverReview);
    m_screen->resize(1034, 641);
    m_screen->show();
}

void TstReviewStop::cleanup()
{
    if (m_screen && m_screen->loadingThread() && m_screen->loadingThread()->isPaused())
        m_screen->loadingThread()->resume();
    if (m_screen)
        QVERIFY(QTest::qWaitFor([this] { return !m_screen->isLoading(); }, 60000));
    m_screen.reset();
}

QString TstReviewStop::writeBackup(const QList<BackupFixture::File>& files, bool rememberNotesPassword)
{
    BackupFixture::Options o;
    o.udid = QStringLiteral("stop-%1").arg(++m_made);
    o.files = files;
    if (rememberNotesPassword)
        NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
    const BackupFixture::Result r = BackupFixture::write(m_home.filePath(QStringLiteral("backups")), o);
    return r.ok ? r.path : QString();
}

bool TstReviewStop::start(const QString& backup, bool hold)
{
    m_screen->setBackupPathSource(backup, false, {});
    if (!leaveanswer::start(m_screen.get()))
        return false;
    ThreadLoadData* thread = m_screen->loadingThread();
    if (!hold)
        return true;
    connect(thread, &ThreadLoadData::signalRangeChanged, thread, [thread] { thread->pause(); }, Qt::DirectConnection);
    return QTest::qWaitFor([thread] { return thread->isPaused(); }, 60000);
}

// A scan stopped half way says so above every page of the review, until a
// new scan starts; a scan that ran to its end says nothing of the kind.
void TstReviewStop::stoppedScanSaysItsCountsArePartial()
{
    const QString backup = writeBackup(RecordFixture::files(RecordFixture::Generation::New), true);
    QVERIFY(!backup.isEmpty());
    auto* notice = m_screen->findChild<QLabel*>(QStringLiteral("lblScanStopped"));
    QVERIFY(notice);
    QVERIFY(!notice->isVisible());

    QVERIFY(start(backup, true));
    QVERIFY(!notice->isVisible());
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QTest::mouseClick(m_screen->findChild<QToolButton*>(QStringLiteral("btnTopLoadingStop")), Qt::LeftButton);
    QVERIFY(loaded(m_screen.get()));
    QVERIFY(m_screen->isScanStopped());
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), kStopped);
    // The kinds' pages keep it in view.
    auto* tree = m_screen->findChild<QTreeWidget*>(QStringLiteral("treeList"));
    for (int kind : {int(DT_CameraRoll), int(DT_Contact), int(DT_Overview)}) {
        tree->setCurrentItem(m_screen->categoryItem(kind));
        QVERIFY(notice->isVisible());
    }

    // Home and a new scan, which runs to its end: no notice.
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QVERIFY(leaveanswer::goHome(m_screen.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->isReviewActive() && !m_screen->isLeaving(), 30000);
    QVERIFY(!notice->isVisible());
    QVERIFY(start(backup, false));
    QVERIFY(!notice->isVisible());
    QVERIFY(loaded(m_screen.get()));
    QVERIFY(!m_screen->isScanStopped());
    QVERIFY(!notice->isVisible());
}

// The time the user takes over the notes-password question is not counted,
// and afterwards the elapsed time goes on from where it stood.
void TstReviewStop::elapsedTimeGoesOnAfterTheNotesQuestion()
{
    const QByteArray notes = LockedNotesFixture::noteStore(1000);
    QVERIFY(!notes.isEmpty());
    const QString backup
        = writeBackup({BackupFixture::File("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", notes)}, false);
    QVERIFY(!backup.isEmpty());
    QVERIFY(start(backup, false));
    ReviewLoadingBar* bar = m_screen->loadingBar();
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->notePasswordDialog() && m_screen->notePasswordDialog()->isVisible(), 60000);
    dlgNotePassword* dlg = m_screen->notePasswordDialog();
    QVERIFY(!bar->isTimerActive());
    // Time has passed before the question (ticks of the clock, given here
    // rather than waited for).
    for (int i = 0; i < 4; ++i)
        bar->onTimerTick();
    const int before = bar->elapsedTicks();
    QVERIFY(before >= 4);
    auto* elapsed = m_screen->findChild<QLabel*>(QStringLiteral("lblTopLoadingProgressTime"));
    const QString shown = elapsed->text();
    QVERIFY2(shown.startsWith(QLatin1String("Elapsed time: ")) && !shown.endsWith(QLatin1String("00:00:00")),
             qPrintable(shown));

    dlg->findChild<QPushButton*>(QStringLiteral("btnSkip"))->click();
    // The clock runs again without starting over.
    QVERIFY(bar->isTimerActive());
    QCOMPARE(bar->elapsedTicks(), before);
    QCOMPARE(elapsed->text(), shown);
    QVERIFY(loaded(m_screen.get()));
    QVERIFY(bar->elapsedTicks() >= before);
    QVERIFY(!m_screen->isScanStopped());
}

void TstReviewStop::goHomeQuestionKeepsTheScanByDefault_data()
{
    QTest::addColumn<bool>("loading");
    QTest::addColumn<int>("key");
    QTest::newRow("while loading, Enter") << true << int(Qt::Key_Return);
    QTest::newRow("while loading, Escape") << true << int(Qt::Key_Escape);
    QTest::newRow("loaded, Enter") << false << int(Qt::Key_Return);
    QTest::newRow("loaded, Escape") << false << int(Qt::Key_Escape);
}

// The title bar's home button asks before the scan is thrown away; the
// question's real box answers Enter and Escape alike with No: the scan (and
// a loading that runs) goes on. Only a click on Yes goes home.
void TstReviewStop::goHomeQuestionKeepsTheScanByDefault()
{
    QFETCH(bool, loading);
    QFETCH(int, key);
    const QString backup = writeBackup(RecordFixture::files(RecordFixture::Generation::New), true);
    QVERIFY(!backup.isEmpty());
    QVERIFY(start(backup, loading));
    if (!loading)
        QVERIFY(loaded(m_screen.get()));

    // The box the user gets, not the test seam's answer.
    BoxAnswers::setTestMode(false);
    auto seam = qScopeGuard([] { BoxAnswers::setTestMode(true); });
    auto openBox = [] () -> JxMessageBox* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<JxMessageBox*>(w))
                if (box->isVisible())
                    return box;
        return nullptr;
    };
    QSignalSpy home(m_screen.get(), &frmRecoverReview::sgReadyToGoHome);
    QVERIFY(!m_screen->confirmGoHome());
    QTRY_VERIFY(openBox() != nullptr);
    JxMessageBox* box = openBox();
    QVERIFY(m_screen->isAskingToLeave());
    QTest::keyClick(box, Qt::Key(key));
    QTRY_VERIFY(!m_screen->isAskingToLeave());
    QTRY_VERIFY(!openBox());
    QCOMPARE(home.count(), 0);
    QVERIFY(m_screen->isReviewActive());
    QCOMPARE(m_screen->isLoading(), loading);

    // Yes clicked still goes home.
    QVERIFY(!m_screen->confirmGoHome());
    QTRY_VERIFY(openBox() != nullptr);
    box = openBox();
    QPushButton* yes = nullptr;
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text().remove(QLatin1Char('&')) == QLatin1String("Yes"))
            yes = b;
    QVERIFY(yes);
    QVERIFY(!yes->isDefault());
    yes->click();
    QTRY_COMPARE(home.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->isReviewActive() && !m_screen->isLeaving(), 30000);
}

QTEST_MAIN(TstReviewStop)
#include "tst_reviewstop.moc"
