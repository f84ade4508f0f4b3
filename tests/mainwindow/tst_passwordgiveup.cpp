#include "BoxAnswers.h"
#include "BackupFixture.h"
#include "BackupPasswordCheck.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DlgGoBack.h"
#include "DlgiTunesBacupPassword.h"
#include "JxMessageBox.h"
#include "JxSettings.h"
#include "MainWindow.h"
#include "PasswordTestEnv.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "frmRecoverReview.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

// Giving up on a backup password while its check still runs, the way a user
// does it from the main window: the review deletes the backup reader at once,
// while the check (seconds of key derivation) goes on. Built with the
// sanitizers, a check that still wrote into the deleted reader ends the test.
class TstPasswordGiveUp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void givingUpDuringTheCheck_data();
    void givingUpDuringTheCheck();

private:
    QTemporaryDir m_home;
    QString m_root;
};

namespace {
const QString kPassword = QStringLiteral("give-up-pw");
#ifdef KAL_SANITIZED
// The sanitizers slow every round of the key derivation many times over.
constexpr quint32 kSlowDpic = 100000;
#else
constexpr quint32 kSlowDpic = 3000000;
#endif
enum { Password = DlgiTunesBacupPassword::PagePassword, Waiting = DlgiTunesBacupPassword::PageWaiting,
       Question = DlgiTunesBacupPassword::PageCancel };

template <typename T>
T* widget(QObject* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

DlgiTunesBacupPassword* passwordDialog(frmRecoverReview* screen)
{
    auto* dlg = screen->findChild<DlgiTunesBacupPassword*>();
    return dlg && dlg->isVisible() ? dlg : nullptr;
}

int page(frmRecoverReview* screen)
{
    DlgiTunesBacupPassword* dlg = passwordDialog(screen);
    return dlg ? widget<QStackedWidget>(dlg, "stackedWidget")->currentIndex() : -1;
}

bool checkRunning(frmRecoverReview* screen)
{
    DlgiTunesBacupPassword* dlg = passwordDialog(screen);
    return dlg && dlg->checkThread() && dlg->checkThread()->isRunning();
}

void typePassword(frmRecoverReview* screen, const QString& text)
{
    auto* edit = widget<QLineEdit>(passwordDialog(screen), "editCode");
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

DlgGoBack* goBackDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<DlgGoBack*>(w))
            if (dlg->isVisible())
                return dlg;
    return nullptr;
}
} // namespace

void TstPasswordGiveUp::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    JxSettings::instance()->setFileName(m_home.filePath(QStringLiteral("settings.ini")));
    BoxAnswers::setTestMode(true);
    ProgramLauncher::setTestMode(true);
    JxSettings::instance()->setApplicationParam(QStringLiteral("Recover/Goback"), false);
    m_root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/MobileSync/Backup");
    QVERIFY(QDir().mkpath(m_root));
}

void TstPasswordGiveUp::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
}

void TstPasswordGiveUp::givingUpDuringTheCheck_data()
{
    // How the user leaves the main window afterwards.
    QTest::addColumn<bool>("thenRightPassword");  // else the window closes at once
    QTest::newRow("then the right password opens the review") << true;
    QTest::newRow("then the window goes while the check runs") << false;
}

void TstPasswordGiveUp::givingUpDuringTheCheck()
{
    QFETCH(bool, thenRightPassword);
    static int made = 0;
    BackupFixture::Options o;
    o.udid = QStringLiteral("GIVE-UP-%1").arg(++made);
    o.encrypted = true;
    o.password = kPassword;
    // A wrong password costs a second or more of key derivation, so the
    // check is still running when the user answers Yes.
    o.dpic = kSlowDpic;
    QVERIFY(BackupFixture::write(m_root, o).ok);
    CiTunesBackupManager* manager = CiTunesBackupManager::getInstance();
    manager->searchBackups();
    int index = -1;
    for (int i = 0; i < manager->numberOfBackups(); ++i)
        if (manager->backupByIndex(uint(i))->udid() == o.udid)
            index = i;
    QVERIFY(index >= 0);

    auto* w = new MainWindow;
    frmRecoverReview* screen = w->reviewScreen();
    QPointer<BackupPasswordCheck> abandoned;
    bool runningAtYes = false;
    Script s;
    s.when([screen] { return page(screen) == Password; }, [screen] { typePassword(screen, "not the password"); });
    s.when([screen] { return page(screen) == Waiting && checkRunning(screen); },
           [screen] { QTest::mouseClick(widget<QPushButton>(passwordDialog(screen), "btnCancel"), Qt::LeftButton); });
    s.when([screen] { return page(screen) == Question; }, [&] {
        DlgiTunesBacupPassword* dlg = passwordDialog(screen);
        abandoned = dlg->checkThread();
        runningAtYes = checkRunning(screen);
        QTest::mouseClick(widget<QPushButton>(dlg, "btnYes"), Qt::LeftButton);
    });
    // The review opens the backup, asks, and deletes its reader when the
    // user gives up.
    w->slStartiTunes(uint(index));
    // The password is asked without waiting; giving up ends the asking.
    QTRY_VERIFY_WITH_TIMEOUT(s.done() && !screen->isAskingPassword(), 120000);
    QVERIFY(runningAtYes);
    QVERIFY(abandoned);
    QVERIFY(!w->isReviewPageCurrent());
    QVERIFY(!screen->isReviewActive());
    QVERIFY(!screen->loadingThread());
    QVERIFY(PreferenceData::instance()->iTunesPassword(o.udid).isEmpty());

    if (!thenRightPassword) {
        // The window (and the dialog with it) goes while the check still
        // derives its key: nobody waits, the check ends on its own.
        QVERIFY(abandoned->isRunning());
        delete w;
        QTRY_VERIFY_WITH_TIMEOUT(abandoned.isNull(), 120000);
        QCOMPARE(BackupPasswordCheck::runningChecks(), 0);
        return;
    }

    // The check ends by itself without a reader to answer to.
    QTRY_VERIFY_WITH_TIMEOUT(!abandoned || abandoned->isFinished(), 120000);
    QCOMPARE(BackupPasswordCheck::runningChecks(), 0);

    // The same road again, with the right password: the review opens.
    Script again;
    again.when([screen] { return page(screen) == Password; }, [screen] { typePassword(screen, kPassword); });
    w->slStartiTunes(uint(index));
    QTRY_VERIFY_WITH_TIMEOUT(again.done() && !screen->isAskingPassword(), 120000);
    QVERIFY(w->isReviewPageCurrent());
    QVERIFY(screen->isReviewActive());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 120000));
    QCOMPARE(PreferenceData::instance()->iTunesPassword(o.udid), kPassword);
    QTRY_VERIFY(abandoned.isNull());  // the old thread object went with the new run

    // Back home.
    Script back;
    back.when([] { return goBackDialog() != nullptr; }, [] { goBackDialog()->done(1); });
    QTest::mouseClick(widget<QToolButton>(screen, "btnBack"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([w] { return !w->isReviewPageCurrent(); }, 60000));
    delete w;
}

QTEST_MAIN(TstPasswordGiveUp)
#include "tst_passwordgiveup.moc"
