#include "BoxAnswers.h"
#include "AsyncTask.h"
#include "BackupFixture.h"
#include "BackupWork.h"
#include "BRBackupManage.h"
#include "CacheCleaner.h"
#include "CDevice.h"
#include "Job.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "CloudAccess.h"
#include "DamageFixture.h"
#include "DeviceBackup.h"
#include "DlgGoBack.h"
#include "DlgiTunesBacupPassword.h"
#include "JxMessageBox.h"
#include "JxSettings.h"
#include "Log.h"
#include "MainWindow.h"
#include "PasswordTestEnv.h"
#include "ProgramLauncher.h"
#include "NotePasswordCache.h"
#include "RecordFixture.h"
#include "ReviewLoadingBar.h"
#include "ThreadLoadData.h"
#include "VqBackup.h"
#include "VqData.h"
#include "collect/Collector.h"
#include "frmRecoverReview.h"
#include "SmsDetailWdg.h"
#include "WhatsappDetailWdg.h"
#include "PreferenceData.h"
#include "OpenedCopy.h"
#include "StartupClean.h"
#include "../support/LeaveAnswer.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDateTime>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>
#include <numeric>
#include <optional>

// The road into the review as a user takes it: the main window hands over a
// backup of the list, the screen asks its password, loads it with progress,
// shows the tree and overview, and Back goes home again after asking.
class TstReviewRoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void reviewsABackupAndGoesBack_data();
    void reviewsABackupAndGoesBack();
    void stopInTheMiddleKeepsWhatWasLoaded();
    void decryptionFailureIsReported();
    void damagedSourcesAreTold();
    void lockedSourcesAreTold();
    void missingFilesOfAPartialCopyAreTold_data();
    void missingFilesOfAPartialCopyAreTold();
    void fullWorkingDiskIsTold();
    void finishedAfterLeavingShowsNothing();
    void listSearchedAgainWhileStopping();
    void leaveQuestionsFromTheMainWindow_data();
    void leaveQuestionsFromTheMainWindow();
    void exitHandsWorkingFolderToCleaner_data();
    void exitHandsWorkingFolderToCleaner();
    void openedBackupGoesWithItsReview_data();
    void openedBackupGoesWithItsReview();
    void startRemovesWhatDeadRunsLeft_data();
    void startRemovesWhatDeadRunsLeft();
    void handedOverBackupLoadsItsKinds_data();
    void handedOverBackupLoadsItsKinds();
    void refusedHandOverSaysWhy_data();
    void refusedHandOverSaysWhy();

private:
    enum Kind { Plain, Encrypted, DamagedEncrypted, DamagedSources, PartialCopy };
    // A new backup in the searched folder; its index in the backup list.
    int addBackup(Kind kind);

    QTemporaryDir m_home;
    QString m_root;
    QVector<int> m_reference;
    int m_made = 0;
};

namespace {
const QString kPassword = QStringLiteral("road-pw");
const QString kWrongText = QStringLiteral("The password is incorrect. Please enter it again.");

template <typename T>
T* widget(QObject* screen, const char* name)
{
    return screen->findChild<T*>(QLatin1String(name));
}

QVector<int> overviewCounts(frmRecoverReview* screen, int column)
{
    auto* table = widget<QTableWidget>(screen, "tableDeviceInfo");
    QVector<int> counts;
    for (int kind = 0; kind < DT_Count; ++kind)
        counts << table->item(kind, column)->text().section(QLatin1Char(' '), 0, 0).toInt();
    return counts;
}

// "" when the review shows less of `shortKind` than the backup holds and
// everything of every other kind; else what differs.
QString shortOnlyIn(const QVector<int>& shown, const QVector<int>& reference, int shortKind)
{
    QStringList wrong;
    for (int kind = 0; kind < DT_Count; ++kind)
        if (kind == shortKind ? shown[kind] >= reference[kind] : shown[kind] != reference[kind])
            wrong << QStringLiteral("%1: %2 shown of %3")
                         .arg(VqBackup::dataTypeName(kind))
                         .arg(shown[kind])
                         .arg(reference[kind]);
    return wrong.join(QLatin1String("; "));
}

DlgiTunesBacupPassword* passwordDialog(frmRecoverReview* screen)
{
    auto* dlg = screen->findChild<DlgiTunesBacupPassword*>();
    return dlg && dlg->isVisible() ? dlg : nullptr;
}

bool onPasswordPage(frmRecoverReview* screen)
{
    DlgiTunesBacupPassword* dlg = passwordDialog(screen);
    return dlg && widget<QStackedWidget>(dlg, "stackedWidget")->currentIndex() == DlgiTunesBacupPassword::PagePassword
        && widget<QLineEdit>(dlg, "editCode")->isEnabled();
}

void typePassword(frmRecoverReview* screen, const QString& text)
{
    DlgiTunesBacupPassword* dlg = passwordDialog(screen);
    auto* edit = widget<QLineEdit>(dlg, "editCode");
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

QStringList boxTexts()
{
    QStringList texts;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        texts << r.text;
    return texts;
}

// Back, answered Ok on the go-back question; true once home again.
bool goBack(MainWindow& w)
{
    Script s;
    bool asked = false;
    s.when([] { return goBackDialog() != nullptr; }, [&asked] {
        asked = true;
        goBackDialog()->done(1);
    });
    QTest::mouseClick(widget<QToolButton>(w.reviewScreen(), "btnBack"), Qt::LeftButton);
    // The question opens without waiting; it is answered from the loop.
    return QTest::qWaitFor([&w, &asked] { return asked && !w.isReviewPageCurrent(); }, 30000);
}
} // namespace

void TstReviewRoad::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    SetLogfile2(m_home.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    JxSettings::instance()->setFileName(m_home.filePath(QStringLiteral("settings.ini")));
    BoxAnswers::setTestMode(true);
    ProgramLauncher::setTestMode(true);
    m_root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/MobileSync/Backup");
    QVERIFY(QDir().mkpath(m_root));

    // What the backups hold, read directly.
    const int index = addBackup(Plain);
    QVERIFY(index >= 0);
    CiTunesBackup* backup = CiTunesBackupManager::getInstance()->backupByIndex(uint(index));
    backup->setTmpPathForRecovery(m_home.filePath(QStringLiteral("reference")));
    VqBackup store;
    QVERIFY(backup->collectDatas(&store, nullptr, {}, false));
    for (int kind = 0; kind < DT_Count; ++kind)
        m_reference << (store.getVqData(kind) ? store.getVqData(kind)->allCount(1) : 0);
    QVERIFY(std::accumulate(m_reference.begin(), m_reference.end(), 0) > 10);
}

void TstReviewRoad::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

void TstReviewRoad::init()
{
    BoxAnswers::clearHistory();
    JxSettings::instance()->setApplicationParam(QStringLiteral("Recover/Goback"), false);
}

int TstReviewRoad::addBackup(Kind kind)
{
    BackupFixture::Options o;
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    o.udid = QStringLiteral("road-%1").arg(++m_made);
    o.encrypted = kind == Encrypted || kind == DamagedEncrypted;
    o.password = kPassword;
    // The fixture's locked note opens with a remembered password: no notes
    // password dialog waits for an answer.
    NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
    const BackupFixture::Result r = BackupFixture::write(m_root, o);
    if (!r.ok)
        return -1;
    if (kind == DamagedEncrypted) {
        // The encrypted file list loses its tail: the password still opens
        // the key bag, the list cannot be decrypted.
        QFile manifest(QDir(r.path).filePath(QStringLiteral("Manifest.db")));
        if (!manifest.open(QIODevice::ReadWrite) || !manifest.resize(manifest.size() - 7))
            return -1;
    }
    if (kind == DamagedSources && !DamageFixture::damageLikeTheFuzzers(r.path).ok)
        return -1;
    if (kind == PartialCopy) {
        // As forensic copies leave a backup: without Status.plist and
        // Manifest.plist, and without two files its list names.
        const QDir dir(r.path);
        for (const QString& gone : {dir.filePath(QStringLiteral("Status.plist")), dir.filePath(QStringLiteral("Manifest.plist")),
                                    BackupFixture::storedPath(r.path, QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db")),
                                    BackupFixture::storedPath(r.path, QStringLiteral("HomeDomain"),
                                                              QStringLiteral("Library/Calendar/Calendar.sqlitedb"))})
            if (!QFile::remove(gone))
                return -1;
    }
    // A fresh list, without the session keys of earlier reviews.
    CiTunesBackupManager::releaseInstance();
    CiTunesBackupManager* manager = CiTunesBackupManager::getInstance();
    manager->searchBackups();
    for (int i = 0; i < manager->numberOfBackups(); ++i)
        if (manager->backupByIndex(uint(i))->udid() == o.udid)
            return i;
    return -1;
}

void TstReviewRoad::reviewsABackupAndGoesBack_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QStringList>("typed");
    QTest::newRow("plain") << false << QStringList();
    QTest::newRow("encrypted") << true << QStringList{kPassword};
    QTest::newRow("encrypted, wrong password first") << true << QStringList{"not-it", kPassword};
}

void TstReviewRoad::reviewsABackupAndGoesBack()
{
    QFETCH(bool, encrypted);
    QFETCH(QStringList, typed);
    const int index = addBackup(encrypted ? Encrypted : Plain);
    QVERIFY(index >= 0);

    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    Script s;
    QStringList errors;
    for (int i = 0; i < typed.size(); ++i)
        s.when([screen, &errors, i] { return onPasswordPage(screen) && errors.size() == i; },
               [screen, &errors, &typed, i] {
                   errors << widget<QLabel>(passwordDialog(screen), "lblError")->text().trimmed();
                   typePassword(screen, typed[i]);
               });
    auto* progress = widget<QProgressBar>(screen, "pgsTopLoadingProgress");
    auto* top = widget<QStackedWidget>(screen, "stackedTop");
    // What shows the moment the review has started (at once, or once the
    // password was answered).
    QString topAtStart;
    bool pageAtStart = false;
    QObject listener;
    auto look = [&] {
        topAtStart = top->currentWidget()->objectName();
        pageAtStart = w.isReviewPageCurrent() && screen->isReviewActive();
    };
    connect(screen, &frmRecoverReview::sgStartAnswered, &listener, look);
    w.slStartiTunes(uint(index));
    if (!encrypted)
        look();
    QTRY_VERIFY_WITH_TIMEOUT(s.done() && !screen->isAskingPassword(), 60000);
    QCOMPARE(errors.size(), typed.size());
    if (typed.size() > 1)
        QCOMPARE(errors.last(), kWrongText);
    QVERIFY(pageAtStart);
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(screen->isReviewActive());
    QCOMPARE(topAtStart, QStringLiteral("pageTopLoading"));

    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QTRY_COMPARE(top->currentWidget()->objectName(), QStringLiteral("pageTopRecover"));
    QCOMPARE(progress->maximum(), 100);
    QCOMPARE(progress->value(), 100);
    QVERIFY(boxTexts().isEmpty());

    // The tree and the overview show what the backup holds.
    QCOMPARE(overviewCounts(screen, 1), m_reference);
    VqBackup* store = screen->resultStore();
    QCOMPARE(screen->categoryItem(DT_Overview)->text(0), QStringLiteral("Test iPhone"));
    for (int kind = 0; kind < DT_Count; ++kind) {
        QTreeWidgetItem* row = screen->categoryItem(kind);
        QVERIFY(row);
        // Conversations are counted as such, and the text says so.
        const int n = store->listCount(kind, false);
        const QString conversations = n == 1 ? QStringLiteral("1 conversation") : QStringLiteral("%1 conversations").arg(n);
        QCOMPARE(row->text(2), kind == DT_Message || kind == DT_WhatsApp
                                   ? QStringLiteral("%1 (%2)").arg(VqBackup::dataTypeName(kind), conversations)
                                   : store->listName(kind));
        QCOMPARE(!row->isDisabled(), store->listCount(kind, false) != 0);
        QCOMPARE(row->checkState(0), row->isDisabled() ? Qt::Unchecked : Qt::Checked);
        // Every kind row is on screen under the overview row.
        QVERIFY(!row->treeWidget()->visualItemRect(row).isEmpty());
    }
    QCOMPARE(widget<QStackedWidget>(screen, "stackedData")->currentWidget()->objectName(),
             QStringLiteral("pageDeviceInfo"));

    const QString work = screen->workingFolder();
    QVERIFY(work.startsWith(PreferenceData::instance()->tmpFolder()));
    QVERIFY(QFileInfo::exists(work));
    // The conversation views read attachments from the reviewed backup and
    // the working folder only.
    auto* sms = screen->findChild<SmsDetailWdg*>();
    auto* wa = screen->findChild<WhatsappDetailWdg*>();
    QVERIFY(sms && wa);
    QCOMPARE(sms->mediaFolders().size(), 2);
    QCOMPARE(sms->mediaFolders().first(), work);
    QVERIFY(QFileInfo::exists(sms->mediaFolders().last() + QStringLiteral("/Manifest.plist")));
    QCOMPARE(wa->mediaFolders(), sms->mediaFolders());
    QVERIFY(goBack(w));
    QVERIFY(sms->mediaFolders().isEmpty() && wa->mediaFolders().isEmpty());
    QVERIFY(!screen->resultStore());
    QVERIFY(!screen->loadingThread());
    QTRY_VERIFY(!QFileInfo::exists(work));
    QTRY_VERIFY(QDir(work + "/..").entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

void TstReviewRoad::stopInTheMiddleKeepsWhatWasLoaded()
{
    const int index = addBackup(Plain);
    QVERIFY(index >= 0);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QVERIFY(w.isReviewPageCurrent());
    ThreadLoadData* thread = screen->loadingThread();
    QVERIFY(thread);
    // The scan holds at its first step once the collection began.
    connect(thread, &ThreadLoadData::signalRangeChanged, thread, [thread] { thread->pause(); }, Qt::DirectConnection);
    QVERIFY(QTest::qWaitFor([thread] { return thread->isPaused() && thread->progress() > 0; }, 30000));
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QTest::mouseClick(widget<QToolButton>(screen, "btnTopLoadingStop"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 30000));
    QTRY_COMPARE(widget<QStackedWidget>(screen, "stackedTop")->currentWidget()->objectName(),
                 QStringLiteral("pageTopRecover"));
    QVERIFY(thread->isStopped());
    // Only the stop question was asked; a stopped scan gets no end messages.
    QCOMPARE(boxTexts().size(), 1);
    QVERIFY(boxTexts().first().contains("stop the scanning"));
    const QVector<int> shown = overviewCounts(screen, 1);
    QVERIFY(shown != m_reference);
    for (int kind = 0; kind < DT_Count; ++kind) {
        QVERIFY(shown[kind] <= m_reference[kind]);
        QCOMPARE(!screen->categoryItem(kind)->isDisabled(), screen->resultStore()->listCount(kind, false) != 0);
    }
    QVERIFY(goBack(w));
}

void TstReviewRoad::decryptionFailureIsReported()
{
    const int index = addBackup(DamagedEncrypted);
    QVERIFY(index >= 0);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    Script s;
    s.when([screen] { return onPasswordPage(screen); }, [screen] { typePassword(screen, kPassword); });
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    // The password is asked without waiting; the review starts on its answer.
    QTRY_VERIFY_WITH_TIMEOUT(s.done() && !screen->isAskingPassword(), 60000);
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QTRY_COMPARE(boxTexts(), QStringList{"The iTunes backup file is damaged and cannot be decrypted."});
    QCOMPARE(overviewCounts(screen, 1), QVector<int>(DT_Count, 0));
    QVERIFY(goBack(w));
}

// A backup damaged the ways the fuzzers found: one message names the
// damaged source under its kind, and every other kind shows all it holds.
void TstReviewRoad::damagedSourcesAreTold()
{
    const int index = addBackup(DamagedSources);
    QVERIFY(index >= 0);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QTRY_COMPARE(boxTexts().size(), 1);
    QCOMPARE(boxTexts().first(),
             QStringLiteral("Some data could not be read completely because parts of the backup are damaged. "
                            "What could still be read is shown.\n\n%1: HomeDomain/Library/AddressBook/AddressBook.sqlitedb")
                 .arg(VqBackup::dataTypeName(DT_Contact)));
    const QString differs = shortOnlyIn(overviewCounts(screen, 1), m_reference, DT_Contact);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QVERIFY(goBack(w));
}

// Another program holds a writer's lock on a database of a plain backup for
// the whole scan: the kind is told as kept out by that program (not damaged),
// every other kind shows all it holds, and once the lock is gone a second
// review reads it whole and tells nothing.
void TstReviewRoad::lockedSourcesAreTold()
{
    const int index = addBackup(Plain);
    QVERIFY(index >= 0);
    const QString folder = CiTunesBackupManager::getInstance()->backupByIndex(uint(index))->backupPath();
    const QByteArray stored = QFile::encodeName(BackupFixture::storedPath(folder, QStringLiteral("HomeDomain"),
                                                                          QStringLiteral("Library/Voicemail/voicemail.db")));
    sqlite3* writer = nullptr;
    struct Close {
        sqlite3*& db;
        ~Close() { sqlite3_close(db); }
    } close{writer};
    QCOMPARE(sqlite3_open_v2(stored.constData(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(screen));
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 120000));
    QTRY_COMPARE(boxTexts().size(), 1);
    QCOMPARE(boxTexts().first(),
             QStringLiteral("Some data could not be read completely because another program was using these files "
                            "of the backup. Close any program that may be using the backup and scan again. What could "
                            "be read is shown.\n\n%1: HomeDomain/Library/Voicemail/voicemail.db")
                 .arg(VqBackup::dataTypeName(DT_Voicemail)));
    const QString differs = shortOnlyIn(overviewCounts(screen, 1), m_reference, DT_Voicemail);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QVERIFY(goBack(w));

    QCOMPARE(sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    BoxAnswers::clearHistory();
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(screen));
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 120000));
    QTRY_COMPARE(overviewCounts(screen, 1), m_reference);
    QVERIFY2(boxTexts().isEmpty(), qPrintable(boxTexts().join('\n')));
    QVERIFY(goBack(w));
}

// A partial copy opens from the list; the files it lacks are told as missing,
// counted per kind, never as damage, and every other kind shows all it holds.
void TstReviewRoad::missingFilesOfAPartialCopyAreTold_data()
{
    QTest::addColumn<bool>("chosenFolder");
    QTest::newRow("from the list") << false;
    QTest::newRow("folder chosen by hand") << true;
}

void TstReviewRoad::missingFilesOfAPartialCopyAreTold()
{
    QFETCH(bool, chosenFolder);
    const int index = addBackup(PartialCopy);
    QVERIFY(index >= 0);
    CiTunesBackup* listed = CiTunesBackupManager::getInstance()->backupByIndex(uint(index));
    QVERIFY(listed->isPartialCopy());
    const QString folder = listed->backupPath();
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    if (chosenFolder)
        w.slStartiTunes(folder);
    else
        w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(screen));
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QTRY_COMPARE(boxTexts().size(), 1);
    const QString text = boxTexts().first();
    QVERIFY2(text.startsWith(QStringLiteral("The backup folder is an incomplete copy (Status.plist, Manifest.plist "
                                            "missing): files that its file list names are not in the folder, so these "
                                            "kinds may lack data:\n\n")),
             qPrintable(text));
    for (int kind : {DT_Message, DT_MessageAttachment, DT_Calendar})
        QVERIFY2(text.contains(QStringLiteral("\n%1: 1 file(s) missing").arg(VqBackup::dataTypeName(kind))), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("damaged")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("sms.db")), qPrintable(text));
    const QVector<int> shown = overviewCounts(screen, 1);
    for (int kind = 0; kind < DT_Count; ++kind) {
        if (kind == DT_Message || kind == DT_Calendar)
            QCOMPARE(shown[kind], 0);  // (the attachments' files are there, found without sms.db)
        else
            QCOMPARE(shown[kind], m_reference[kind]);
    }
    QVERIFY(goBack(w));
}

void TstReviewRoad::fullWorkingDiskIsTold()
{
    const int index = addBackup(Plain);
    QVERIFY(index >= 0);
    // The working folder's disk takes nothing more: the answer of a full disk.
    Collect::setWorkWriteHook([](int, const char*, unsigned long) -> long {
        errno = ENOSPC;
        return -1;
    });
    struct Restore {
        ~Restore() { Collect::setWorkWriteHook({}); }
    } restore;
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QTRY_COMPARE(boxTexts().size(), 1);
    // Told as a full disk, with the folder and what is missing; nothing in
    // the backup is called damaged.
    const QString text = boxTexts().first();
    QVERIFY2(text.startsWith(QStringLiteral("The disk of \"")), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(screen->workingFolder())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("HomeDomain/Library/SMS/sms.db")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("damaged")));
    QVERIFY(goBack(w));
}

void TstReviewRoad::finishedAfterLeavingShowsNothing()
{
    // The damaged backup would end with a message; leaving first must
    // silence it and the queued end of the thread must touch nothing.
    const int index = addBackup(DamagedEncrypted);
    QVERIFY(index >= 0);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    Script s;
    s.when([screen] { return onPasswordPage(screen); }, [screen] { typePassword(screen, kPassword); });
    // The review starts once the password was answered; its thread is held
    // at once, so it cannot end while the loop runs.
    QPointer<ThreadLoadData> thread;
    QObject listener;
    connect(screen, &frmRecoverReview::sgStartAnswered, &listener, [screen, &thread] {
        thread = screen->loadingThread();
        if (thread)
            thread->pause();
    });
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QTRY_VERIFY_WITH_TIMEOUT(s.done() && !screen->isAskingPassword(), 60000);
    QVERIFY(thread);
    // The user says Yes to going home; the answer is queued first. Then the
    // thread gets its notes answer without the event loop (again and again:
    // it may not have asked yet), so it ends and its finished() waits in the
    // queue behind the answer.
    QSignalSpy home(screen, &frmRecoverReview::sgReadyToGoHome);
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QVERIFY(!screen->confirmGoHome());
    thread->resume();
    QElapsedTimer waited;
    waited.start();
    QPointer<QThread> worker = thread->workThread();
    while (worker && !worker->wait(10) && waited.elapsed() < 60000)
        thread->notePasswordAnswered();
    QVERIFY(thread->isFinished());
    QTRY_COMPARE(home.size(), 1);
    QVERIFY(!screen->isReviewActive());
    QTRY_VERIFY(!screen->isLeaving());
    QVERIFY(!thread);
    // The thread has ended and is gone: whatever it queued is handled now.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(boxTexts().size(), 1);
    QVERIFY(boxTexts().first().startsWith("Would you like to go to the main interface?"));
    QVERIFY(!w.isReviewPageCurrent());
}

void TstReviewRoad::leaveQuestionsFromTheMainWindow_data()
{
    QTest::addColumn<bool>("exitProgram");  // else the title bar's home button
    QTest::addColumn<int>("answer");
    QTest::newRow("home, Yes") << false << int(JxMessageBox::Yes);
    QTest::newRow("home, No keeps the review") << false << int(JxMessageBox::No);
    QTest::newRow("exit, Yes") << true << int(JxMessageBox::Yes);
    QTest::newRow("exit, No keeps the review") << true << int(JxMessageBox::No);
}

// The main window asks the review; the question opens without waiting, the
// window answers "not now", and on Yes the review's signal leaves. A second
// request while the question is open asks nothing more.
void TstReviewRoad::leaveQuestionsFromTheMainWindow()
{
    QFETCH(bool, exitProgram);
    QFETCH(int, answer);
    const int index = addBackup(Plain);
    QVERIFY(index >= 0);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QTRY_VERIFY(screen->isLoadingFinished());
    BoxAnswers::clearHistory();
    QSignalSpy home(screen, &frmRecoverReview::sgReadyToGoHome);
    QSignalSpy close(screen, &frmRecoverReview::sgReadyToClose);

    BoxAnswers::pushAnswer(answer);
    if (exitProgram) {
        QVERIFY(!w.canCloseCurrentPage());
        QVERIFY(!w.canCloseCurrentPage());
    } else {
        w.onTitleButtonClicked();
        w.onTitleButtonClicked();
    }
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(screen->isAskingToLeave());
    QTRY_VERIFY(!screen->isAskingToLeave());

    const QList<JxMessageBox::Record> asked = BoxAnswers::history();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().text, exitProgram ? QStringLiteral("Are you sure to exit?")
                                             : QStringLiteral("Would you like to go to the main interface? The current "
                                                              "scanning results will not be saved."));
    QCOMPARE(asked.first().icon, int(JxMessageBox::iconQuestion));
    QCOMPARE(asked.first().buttons, int(JxMessageBox::Yes | JxMessageBox::No));
    // Going home throws the scan away: Enter keeps it, as Escape does.
    QCOMPARE(asked.first().defaultButton, int(exitProgram ? JxMessageBox::Yes : JxMessageBox::No));
    QCOMPARE(asked.first().escapeButton, int(JxMessageBox::No));
    QCOMPARE(asked.first().answer, answer);

    if (answer == JxMessageBox::No) {
        QCOMPARE(home.size() + close.size(), 0);
        QVERIFY(w.isReviewPageCurrent());
        QVERIFY(screen->isReviewActive());
        QVERIFY(screen->resultStore());
        QVERIFY(goBack(w));
        return;
    }
    QVERIFY(!screen->isReviewActive());
    if (exitProgram) {
        QCOMPARE(close.size(), 1);
        QCOMPARE(home.size(), 0);
        // The close asked again is agreed, without a second question.
        QVERIFY(w.canCloseCurrentPage());
        QCOMPARE(BoxAnswers::history().size(), 1);
    } else {
        QCOMPARE(home.size(), 1);
        QCOMPARE(close.size(), 0);
        QVERIFY(!w.isReviewPageCurrent());
    }
    QTRY_VERIFY(!screen->isLeaving());
}

void TstReviewRoad::listSearchedAgainWhileStopping()
{
    // Home at once from a running scan, and the start screen searches the
    // backup list again (deleting its entries) before the thread has ended.
    const int index = addBackup(Plain);
    QVERIFY(index >= 0);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QVERIFY(screen->isLoading());
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QVERIFY(leaveanswer::goHome(screen));
    CiTunesBackupManager::getInstance()->searchBackups();
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLeaving(); }, 30000));
    QVERIFY(!screen->loadingThread());
    QCOMPARE(boxTexts().size(), 1);
}

void TstReviewRoad::exitHandsWorkingFolderToCleaner_data()
{
    QTest::addColumn<bool>("agreed");
    QTest::newRow("yes to the exit question") << false;
    // The program told to end: nothing asked, the review left as after a yes.
    QTest::newRow("yes given ahead") << true;
}

void TstReviewRoad::exitHandsWorkingFolderToCleaner()
{
    QFETCH(bool, agreed);
    const int index = addBackup(Plain);
    QVERIFY(index >= 0);
    QString work;
    QString deviceBackup;
    QString whatsapp;
    {
        MainWindow w;
        frmRecoverReview* screen = w.reviewScreen();
        // The device layer's copies as a device scan leaves them.
        CDevice* device = CDevice::instance();
        deviceBackup = device->backupPath();
        whatsapp = device->getWhatsappCache()->getWhatsappCacheDir();
        QVERIFY(QDir().mkpath(deviceBackup + "/road-phone/ab"));
        QVERIFY(QDir().mkpath(whatsapp + "/media"));
        w.slStartiTunes(uint(index));
        QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
        QVERIFY(w.isReviewPageCurrent());
        work = screen->workingFolder();
        QVERIFY(QFileInfo::exists(work));
        if (agreed) {
            QVERIFY(screen->confirmExit(true));
            QCOMPARE(boxTexts(), QStringList{});
            QVERIFY(!screen->isReviewActive());
        } else {
            BoxAnswers::pushAnswer(JxMessageBox::Yes);
            QVERIFY(leaveanswer::exit(screen));
            QCOMPARE(boxTexts(), QStringList{"Are you sure to exit?"});
        }
        ProgramLauncher::clearHistory();
    }
    // The start screen hands over its own list as well.
    QList<ProgramLauncher::Started> started;
    for (const ProgramLauncher::Started& s : ProgramLauncher::history())
        if (s.args.value(0).endsWith("/cmd.cfg"))
            started << s;
    QCOMPARE(started.size(), 1);
    QVERIFY(started.first().program.endsWith("/kalderon-cachecleaner"));
    QVERIFY(started.first().detached);
    const QString listPath = started.first().args.value(0);
    QFile list(listPath);
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(list.readAll()).split('\n');
    list.close();
    const QStringList copies{PreferenceData::instance()->iTunesDecryptFolder(), deviceBackup, whatsapp};
    if (lines.size() == 3) {
        // The scan had already ended when Exit was confirmed: the screen then
        // cleaned its folder itself (moved aside, removed in the background)
        // and had no working folder left to hand over.
        // The removal is running work of its own: all of it ends.
        QCOMPARE(lines, copies);
        QTRY_VERIFY_WITH_TIMEOUT(Async::running() == 0, 30000);
        QVERIFY(!QFileInfo::exists(work));
        const QFileInfo folder(work);
        QVERIFY(folder.dir().entryList({folder.fileName() + "*"}, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    } else {
        QCOMPARE(lines, QStringList{work} + copies);
    }
    // The cleaner's own rule, on the program's working roots, removes them all.
    const cachecleaner::Result cleaned = cachecleaner::cleanList(listPath, PreferenceData::storedWorkingRoots());
    QCOMPARE(cleaned.skipped, 0);
    for (const QString& line : lines)
        QVERIFY2(!QFileInfo::exists(line), qPrintable(line));
}

// A local backup with a password, opened as the backup page opens it and
// reviewed: once the review is over (gone home, or the program's end) no
// decrypted file stays in the working folder.
void TstReviewRoad::openedBackupGoesWithItsReview_data()
{
    QTest::addColumn<bool>("goHome");
    QTest::newRow("home") << true;
    QTest::newRow("program ends") << false;
}

void TstReviewRoad::openedBackupGoesWithItsReview()
{
    QFETCH(bool, goHome);
    const int index = addBackup(Plain);
    QVERIFY(index >= 0);
    const QString folder = CiTunesBackupManager::getInstance()->backupByIndex(uint(index))->backupPath();
    QTemporaryDir saves;
    BRBackupManage packer;
    QVERIFY(packer.saveBackup(folder, saves.path(), {}, true, QStringLiteral("road pass 9")));
    BackupWork::UnpackInput in;
    in.info = packer.backups().last();
    const QString opened = PreferenceData::instance()->tmpFolder() + "/tmp/Backup";
    in.destFolder = opened + "/" + in.info.id;
    in.password = QStringLiteral("road pass 9");
    Job job;
    std::optional<BackupWork::UnpackOutcome> out;
    job.start([in](JobControl& j) { return BackupWork::unpack(j, in); },
              [&out](const BackupWork::UnpackOutcome& o) { out = o; });
    QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 60000);
    QVERIFY2(out->ok, qPrintable(out->error));
    QVERIFY(QFileInfo(in.destFolder + "/Manifest.db").isFile());

    auto decrypted = [opened] {
        QStringList files;
        QDirIterator it(opened, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    };
    {
        MainWindow w;
        frmRecoverReview* screen = w.reviewScreen();
        w.onShowBRBackup(in.destFolder, {});
        QVERIFY(leaveanswer::startAnswered(screen));
        QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
        QVERIFY(screen->resultStore()->isRestore());
        // Read by the review: kept.
        QVERIFY(QFileInfo(in.destFolder + "/Manifest.db").isFile());
        if (goHome) {
            BoxAnswers::pushAnswer(JxMessageBox::Yes);
            QVERIFY(leaveanswer::goHome(screen));
            QTRY_VERIFY_WITH_TIMEOUT(decrypted().isEmpty(), 60000);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(decrypted().isEmpty(), 60000);
    QVERIFY(!QFileInfo::exists(in.destFolder));
}

// A start removes the device backups a dead run left in its working folder,
// unless another live run works there too, and every opened backup no live
// run holds; the program's window starts that without the backup page.
void TstReviewRoad::startRemovesWhatDeadRunsLeft_data()
{
    QTest::addColumn<bool>("otherRun");
    QTest::newRow("alone") << false;
    QTest::newRow("another run there") << true;
}

void TstReviewRoad::startRemovesWhatDeadRunsLeft()
{
    QFETCH(bool, otherRun);
    QTemporaryDir root;
    const QString work = root.filePath("work");
    QVERIFY(QDir().mkpath(work + "/DeviceBackup/dead-phone"));
    QVERIFY(QDir().mkpath(work + "/DeviceBackup.dead-1/old-phone"));
    QVERIFY(QDir().mkpath(work + "/tmp/Backup/dead/sub"));
    QFile(work + "/tmp/Backup/dead/sub/Info.plist").open(QIODevice::WriteOnly);
    const std::shared_ptr<OpenedCopy> held = OpenedCopy::hold(work + "/tmp/Backup/held");
    QVERIFY(held);
    QVERIFY(QDir().mkpath(work + "/tmp/Backup/held/sub"));
    int other = -1;
    if (otherRun) {
        other = ::open(QFile::encodeName(work + "/.kalderon-run.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_SH), 0);
    }
    // Working copies of reviews, password checks and the WhatsApp cache: a
    // dead run's are older than this run's start, this run's own are not.
    const QDateTime runStart = QDateTime::currentDateTimeUtc();
    const QStringList deadCopies{"/tmp/1a 2b  c 4d", "/tmp/5e 6f 70 81.old-1700000000000",
                                 "/iTunesDecry/Manifest.db", "/WhatsappCache/phone"};
    for (const QString& copy : deadCopies) {
        QVERIFY(QDir().mkpath(QFileInfo(work + copy).path()));
        QFile file(work + copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setFileTime(runStart.addSecs(-3600), QFileDevice::FileModificationTime));
    }
    QVERIFY(QDir().mkpath(work + "/tmp/9a bc de f0/extracted"));
    QVERIFY(QDir().mkpath(work + "/WhatsappCache/this-run"));
    startupclean::removeLeftovers(work, runStart.addSecs(-60));
    if (other >= 0)
        ::close(other);
    for (const QString& copy : deadCopies)
        QVERIFY2(QFileInfo::exists(work + copy) == otherRun, qPrintable(copy));
    QVERIFY(QFileInfo(work + "/tmp/9a bc de f0/extracted").isDir());
    QVERIFY(QFileInfo(work + "/WhatsappCache/this-run").isDir());
    QCOMPARE(QFileInfo::exists(work + "/DeviceBackup/dead-phone"), otherRun);
    QCOMPARE(QFileInfo::exists(work + "/DeviceBackup.dead-1"), otherRun);
    QVERIFY(!QFileInfo::exists(work + "/tmp/Backup/dead"));
    QVERIFY(QFileInfo(work + "/tmp/Backup/held/sub").isDir());

    // The program's window, the backup page never made.
    const QString opened = PreferenceData::instance()->tmpFolder() + "/tmp/Backup";
    QVERIFY(QDir().mkpath(opened + "/killed/sub"));
    QFile(opened + "/killed/sub/Manifest.plist").open(QIODevice::WriteOnly);
    {
        MainWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(opened + "/killed"), 60000);
    }
}

void TstReviewRoad::handedOverBackupLoadsItsKinds_data()
{
    QTest::addColumn<bool>("cloud");
    // Data kinds handed over (backup page) or downloaded (iCloud); empty
    // for an iCloud backup downloaded with every kind.
    QTest::addColumn<QList<int>>("kinds");
    QTest::newRow("backup page, two kinds") << false << QList<int>{DT_Contact, DT_Note};
    QTest::newRow("backup page, one kind") << false << QList<int>{DT_Message};
    QTest::newRow("iCloud, everything downloaded") << true << QList<int>{};
    QTest::newRow("iCloud, two kinds downloaded") << true << QList<int>{DT_Contact, DT_Note};
}

void TstReviewRoad::handedOverBackupLoadsItsKinds()
{
    QFETCH(bool, cloud);
    QFETCH(QList<int>, kinds);
    const int index = addBackup(Plain);
    QVERIFY(index >= 0);
    const QString folder = CiTunesBackupManager::getInstance()->backupByIndex(uint(index))->backupPath();
    QSet<int> codes;
    for (int kind : kinds) {
        // Kinds the backup has nothing of would prove nothing.
        QVERIFY(m_reference[kind] > 0);
        codes.insert(cloudTypeOfDataType(kind));
    }
    DeviceBackup download(folder, kinds.isEmpty() ? CloudAccess::getAllDataTypes() : codes);

    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    if (cloud)
        w.slStartiCloud(&download, false);
    else
        w.onShowBRBackup(folder, QSet<int>(kinds.begin(), kinds.end()));
    QVERIFY(leaveanswer::startAnswered(screen));
    QVERIFY(w.isReviewPageCurrent());
    QCOMPARE(screen->resultStore()->isRestore(), !cloud);
    ThreadLoadData* thread = screen->loadingThread();
    QVERIFY(thread);
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QVERIFY(boxTexts().isEmpty());

    QVector<int> expected = m_reference;
    if (!kinds.isEmpty())
        for (int kind = 0; kind < DT_Count; ++kind)
            if (!kinds.contains(kind))
                expected[kind] = 0;
    QTRY_COMPARE(overviewCounts(screen, 1), expected);
    QCOMPARE(thread->loadedTypes(), cloud && kinds.isEmpty() ? CloudAccess::getAllDataTypes() : codes);
    for (int kind = 0; kind < DT_Count; ++kind)
        QCOMPARE(screen->categoryItem(kind)->isDisabled(), expected[kind] == 0);

    // The kinds loaded are the kinds shown; the others read "(0)".
    QSet<int> shown = CiTunesBackup::dataTypesOfCloud(thread->loadedTypes());
    QCOMPARE(screen->viewTypes(), shown);
    for (int kind = 0; kind < DT_Count; ++kind)
        if (!shown.contains(kind))
            QCOMPARE(screen->categoryItem(kind)->text(2), VqBackup::dataTypeName(kind) + QStringLiteral(" (0)"));
    // A backup opened on the backup page is restored, not recovered.
    const bool restore = !cloud;
    QCOMPARE(widget<QToolButton>(screen, "btnRecover")->isVisibleTo(screen), !restore);
    QCOMPARE(widget<QToolButton>(screen, "btnExportPC")->isVisibleTo(screen), restore);
    QCOMPARE(widget<QToolButton>(screen, "btnRestore")->isVisibleTo(screen), restore);
    // (The search bar holding the boxes shows with a category.)
    QCOMPARE(!widget<QCheckBox>(screen, "checkDisplayDeleted")->isHidden(), restore);
    QCOMPARE(!widget<QCheckBox>(screen, "checkOnlyDisplayDeleted")->isHidden(), !restore);
    // Only a direct scan has a scanning mode to leave.
    QVERIFY(widget<QFrame>(screen, "frmMainLeftExitDFU")->isHidden());
    // iCloud backups keep no photo stream and no WhatsApp data.
    auto* overview = widget<QTableWidget>(screen, "tableDeviceInfo");
    QCOMPARE(screen->categoryItem(DT_PhotoStream)->isHidden(), cloud);
    for (int kind : {DT_PhotoStream, DT_WhatsApp, DT_WhatsAppAttachment})
        QCOMPARE(overview->isRowHidden(kind), cloud);
    QVERIFY(goBack(w));
}

void TstReviewRoad::refusedHandOverSaysWhy_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("text");
    QTest::newRow("not a backup folder")
        << int(frmRecoverReview::BackupPathSource)
        << "The selected folder is invalid, please choose another one.\n\n"
           "The folder holds none of the files of an iTunes backup (Info.plist, Manifest.db).";
    QTest::newRow("encrypted backup copied without Manifest.plist")
        << int(frmRecoverReview::BackupPathSource + 100)
        << "The selected folder is invalid, please choose another one.\n\n"
           "Manifest.plist is missing and Manifest.db is not a plain database: the backup may be encrypted, and an "
           "encrypted backup cannot be opened without Manifest.plist.";
    QTest::newRow("device backup folder missing") << int(frmRecoverReview::DeviceSource)
                                                  << "The selected folder is invalid, please choose another one.\n\n"
                                                     "The folder does not exist.";
    QTest::newRow("direct device scan, no device") << int(frmRecoverReview::NoSource)
                                                   << "No device is connected. Please connect your device and scan again.";
    QTest::newRow("no iCloud download") << int(frmRecoverReview::CloudSource)
                                        << "The selected backup is invalid, please choose another one.";
}

void TstReviewRoad::refusedHandOverSaysWhy()
{
    QFETCH(int, source);
    QFETCH(QString, text);
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    const QString notABackup = m_home.filePath(QStringLiteral("empty"));
    QDir().mkpath(notABackup);
    switch (source) {
    case frmRecoverReview::BackupPathSource:
        w.slStartiTunes(notABackup);
        break;
    case frmRecoverReview::BackupPathSource + 100: {
        BackupFixture::Options o;
        o.udid = QStringLiteral("road-copy-encrypted");
        o.encrypted = true;
        o.password = kPassword;
        const BackupFixture::Result r = BackupFixture::write(m_home.filePath(QStringLiteral("copies")), o);
        QVERIFY(r.ok);
        QVERIFY(QFile::remove(r.path + QStringLiteral("/Manifest.plist")));
        w.slStartiTunes(r.path);
        break;
    }
    case frmRecoverReview::DeviceSource:
        w.slStartiPhone(notABackup + "/gone");
        break;
    case frmRecoverReview::NoSource:
        w.slStartiPhone(QString());
        break;
    case frmRecoverReview::CloudSource:
        w.slStartiCloud(nullptr, false);
        break;
    }
    QVERIFY(leaveanswer::startAnswered(screen));
    QVERIFY(!w.isReviewPageCurrent());
    QCOMPARE(boxTexts(), QStringList{text});
    QVERIFY(!screen->isReviewActive());
    QVERIFY(!screen->resultStore());
    QVERIFY(!screen->loadingThread());

    // Nothing was left behind: the next review starts clean.
    BoxAnswers::clearHistory();
    const int index = addBackup(Plain);
    w.slStartiTunes(uint(index));
    QVERIFY(leaveanswer::startAnswered(w.reviewScreen()));
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(!screen->resultStore()->isRestore());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    QTRY_COMPARE(overviewCounts(screen, 1), m_reference);
    QVERIFY(boxTexts().isEmpty());
    QVERIFY(goBack(w));
}

QTEST_MAIN(TstReviewRoad)
#include "tst_reviewroad.moc"
