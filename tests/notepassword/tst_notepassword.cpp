/*
 * Runs the review screen over generated backups, answers its note password dialog from scripted
 * steps, and compares the dialog's messages, the collected notes and the remembered passwords with
 * what is expected. A step is a condition with an action, queued on a Script before the review
 * starts; the test then waits in the event loop while the steps work on the dialog. One temporary
 * folder, one log and the program-wide NotePasswordCache serve the run, so each generated backup
 * gets a device id of its own. The log test reads what earlier tests wrote, which makes the order
 * of the slots matter.
 */
#include "BoxAnswers.h"
#include "BackupFixture.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "IosNote.h"
#include "LockedNotesFixture.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "NotePasswordCache.h"
#include "PasswordTestEnv.h"
#include "PasswordHelpPopup.h"
#include "PreferenceData.h"
#include "ReviewRoles.h"
#include "ThreadLoadData.h"
#include "VqAbstractItem.h"
#include "VqBackup.h"
#include "VqData.h"
#include "dlgNotePassword.h"
#include "frmRecoverReview.h"
#include "../support/LeaveAnswer.h"

#include <memory>
#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QToolButton>

// Locked notes while a backup is scanned: the review opens the backup's notes
// with the notes library, tries the passwords remembered for the device,
// asks for the rest, and the loading thread then collects the notes that
// the passwords opened.
class TstNotePassword : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    // Qt Test calls the function ending in _data first and then runs the slot once for each row it
    // added. init() runs before each row too, so the box history of one row never reaches the
    // next.
    void passwordsOpenNotes_data();
    void passwordsOpenNotes();
    void dialogRules();
    void unreadableNotesAskNothing_data();
    void unreadableNotesAskNothing();
    void closingWaitsForRunningTest_data();
    void closingWaitsForRunningTest();
    void reviewEndsWhileDialogOpen_data();
    void reviewEndsWhileDialogOpen();
    // Has to stay behind the tests above, because it expects lines in the log that their dialogs
    // and scans put there. Run alone, it would not find them.
    void passwordsNeverLogged();
    // Last: it puts a skin on the whole program.
    void skinsGiveTheDialogItsPictures_data();
    void skinsGiveTheDialogItsPictures();

private:
    // An empty path means that the backup could not be made, and the tests check it before going
    // on. The udid is the mixed-case id as it was written, which lets a test remember passwords
    // under another spelling of it.
    struct Made {
        QString path;
        QString udid;
    };
    // A backup holding one plain and three locked notes: "Bank" and the
    // deleted "Diary" open with kAlpha, "Codes" with kBeta.
    // notesDb: written instead of the fixture's notes database ("-" for none).
    Made writeBackup(int iterations = 1000, bool encrypted = false, const QByteArray& notesDb = QByteArray());

    // Holds the log and the backups of the whole run; dialogRules has a folder of its own. It is
    // deleted with the test object, after cleanupTestCase() has closed the log.
    QTemporaryDir m_dir;
    // Goes up with each backup and into its device id: the first one is Notes-Device-1, the next
    // Notes-Device-2. Without it, passwords remembered in one row would open the notes of the
    // following row.
    int m_made = 0;
};

using namespace LockedNotesFixture;

namespace {
const QString kWrong = QStringLiteral("pw-Wrong-0913");
const QString kBackupPassword = QStringLiteral("backup-pw-4418");
// These two are marks, not texts to type or read: kSkip in a row's typed list presses the skip
// button, and kClosed in its shown list stands for a dialog that was gone when the step looked.
const QString kSkip = QStringLiteral("<skip>");
const QString kClosed = QStringLiteral("<closed>");
// Compared with the whole text of the dialog's error line, so a change of wording there needs the
// same change here.
const QString kIncorrect = QStringLiteral("Passwords Incorrect, please try again.");
const QString kRepeated = QStringLiteral("The password you entered is repeated.");
// Gives null both when the screen has no dialog and when its dialog is hidden, so conditions can
// treat the two alike. Steps ask again each time they run, because the dialog may have closed
// since the last one.
dlgNotePassword* openDialog(frmRecoverReview* screen)
{
    dlgNotePassword* dlg = screen->notePasswordDialog();
    return dlg && dlg->isVisible() ? dlg : nullptr;
}

// The name must be the object name set in the dialog and T a class the widget has. findChild()
// returns null on a miss, and callers use the result straight away.
template <typename T>
T* widget(QObject* dlg, const char* name)
{
    return dlg->findChild<T*>(QLatin1String(name));
}

// Types key by key so that the field reports its changes as it does for a user. The click only
// starts the test of the password; the result may be read once isTesting() is false again.
void enterPassword(dlgNotePassword* dlg, const QString& password)
{
    auto* edit = widget<QLineEdit>(dlg, "ledCode");
    edit->clear();
    QTest::keyClicks(edit, password);
    widget<QPushButton>(dlg, "btnOk")->click();
}

// The rows of the note table as shown: "title|state|deleted" in view order.
QStringList tableRows(dlgNotePassword* dlg)
{
    // Goes through the view's own model, so a sort made in the view changes the order here too. A
    // note that is not deleted ends in a bare bar, as in "Bank|locked|".
    QAbstractItemModel* model = widget<QTableView>(dlg, "tbNotes")->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r)
        rows << QStringLiteral("%1|%2|%3").arg(model->index(r, 0).data().toString(), model->index(r, 2).data().toString(),
                                               model->index(r, 0).data(DeletedRole).toBool() ? "deleted" : "");
    return rows;
}

// Titles of the collected notes that are still locked; every note collected.
QStringList lockedNotes(frmRecoverReview* screen, int* total)
{
    QStringList locked;
    *total = 0;
    // Without a store or without note data the list is empty and the total 0. An empty list alone
    // therefore does not prove that the notes were opened, and callers compare the total as well.
    VqData* data = screen->resultStore() ? screen->resultStore()->getVqData(DT_Note) : nullptr;
    if (!data)
        return locked;
    *total = data->allCount(0);
    for (int i = 0; i < *total; ++i) {
        VqAbstractItem* item = data->at(i, false);
        if (item && item->flag(ItemLocked))
            locked << item->value(0);
    }
    // Sorted so that the order of collecting does not matter; expected lists have to be written in
    // alphabetical order.
    locked.sort();
    return locked;
}

// Used on the values of a QSet, which come in no fixed order, before they are compared with a
// written list.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Keeps the event loop running while it waits, which the dialog and the scripted steps depend on.
// Returns false if the loading has not ended after 60 seconds.
bool loadingEnded(frmRecoverReview* screen)
{
    return QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000);
}
} // namespace

void TstNotePassword::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    BoxAnswers::setTestMode(true);
}

void TstNotePassword::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

void TstNotePassword::init()
{
    BoxAnswers::clearHistory();
}

// Returns an empty Made when the notes database or the backup cannot be made. The iteration count
// goes into the notes fixture and decides how long the test of one password takes: 1000 is quick,
// and tests that must catch it running pass far more.
TstNotePassword::Made TstNotePassword::writeBackup(int iterations, bool encrypted, const QByteArray& notesDb)
{
    BackupFixture::Options o;
    o.udid = QStringLiteral("Notes-Device-%1").arg(++m_made);
    o.encrypted = encrypted;
    o.password = kBackupPassword;
    // An empty notesDb, the default, selects the fixture's database. "-" is not empty, so it
    // passes the check below and is then left out of o.files, while other bytes are written as
    // they are.
    const QByteArray db = notesDb.isEmpty() ? noteStore(iterations) : notesDb;
    if (db.isEmpty())
        return {};
    if (db != "-")
        o.files = {BackupFixture::File("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", db)};
    const BackupFixture::Result r = BackupFixture::write(m_dir.filePath(QStringLiteral("backups")), o);
    if (!r.ok)
        return {};
    // Saved for this device before the review starts, since none of the queued steps would answer
    // a question about the backup's own password.
    if (encrypted)
        PreferenceData::instance()->saveITunesPassword(o.udid, kBackupPassword);
    return {r.path, o.udid};
}

void TstNotePassword::passwordsOpenNotes_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("restoreMode");
    QTest::addColumn<QStringList>("remembered");
    QTest::addColumn<QString>("rememberedUnder");  // "upper", "lower" or "other device"
    QTest::addColumn<QStringList>("typed");        // passwords, or kSkip
    QTest::addColumn<QStringList>("shown");        // error line after each test; kClosed when the dialog closed
    QTest::addColumn<QStringList>("stillLocked");
    QTest::addColumn<QStringList>("rememberedAfter");

    const QStringList all = {"Bank", "Codes", "Diary"};
    // Two passwords give two results. After kAlpha the error line is empty and the dialog stays,
    // as "Codes" is still locked; kBeta opens that last note and the dialog closes by itself.
    QTest::newRow("right passwords: the dialog closes itself")
        << false << false << QStringList() << "upper" << QStringList{kAlpha, kBeta} << QStringList{"", kClosed} << QStringList()
        << QStringList{kAlpha, kBeta};
    // A skip records nothing in the shown list, so two typed entries leave one result here. The
    // wrong password must not be remembered either.
    QTest::newRow("wrong password, then skip")
        << false << false << QStringList() << "upper" << QStringList{kWrong, kSkip} << QStringList{kIncorrect} << all
        << QStringList();
    // kAlpha opens "Bank" and "Diary" together, which leaves one locked title, and it alone is
    // remembered.
    QTest::newRow("one password, then skip")
        << false << false << QStringList() << "upper" << QStringList{kAlpha, kSkip} << QStringList{""} << QStringList{"Codes"}
        << QStringList{kAlpha};
    QTest::newRow("skipped at once") << false << false << QStringList() << "upper" << QStringList{kSkip} << QStringList() << all
                                     << QStringList();
    QTest::newRow("remembered: no dialog") << false << false << QStringList{kAlpha, kBeta} << "upper" << QStringList()
                                           << QStringList() << QStringList() << QStringList{kAlpha, kBeta};
    // The passwords are stored under the lower-case id while the backup carries a mixed-case one,
    // so the lookup must not depend on case.
    QTest::newRow("remembered in other case: no dialog")
        << false << false << QStringList{kAlpha, kBeta} << "lower" << QStringList() << QStringList() << QStringList()
        << QStringList{kAlpha, kBeta};
    // Stored under the id with "-other" added. Nothing may be tried for this device, so the dialog
    // opens with all three notes locked and the cache for the real id stays empty.
    QTest::newRow("remembered for another device only")
        << false << false << QStringList{kAlpha, kBeta} << "other device" << QStringList{kSkip} << QStringList() << all
        << QStringList();
    // The remembered kAlpha has opened two notes before the dialog appears. The single typed
    // password is then the last one needed, and its result is kClosed at once.
    QTest::newRow("remembered one, typed the other")
        << false << false << QStringList{kAlpha} << "upper" << QStringList{kBeta} << QStringList{kClosed} << QStringList()
        << QStringList{kAlpha, kBeta};
    QTest::newRow("restore mode, skipped")
        << false << true << QStringList() << "upper" << QStringList{kSkip} << QStringList() << all << QStringList();
    QTest::newRow("encrypted backup, right passwords")
        << true << false << QStringList() << "upper" << QStringList{kBeta, kAlpha} << QStringList{"", kClosed}
        << QStringList() << QStringList{kAlpha, kBeta};
}

// Queues the steps of the row and only then starts the review. Each typed password takes two
// steps: one enters it when the dialog is open and idle, the other reads the result when the test
// has ended or the dialog is gone. A skip takes only the first.
void TstNotePassword::passwordsOpenNotes()
{
    QFETCH(bool, encrypted);
    QFETCH(bool, restoreMode);
    QFETCH(QStringList, remembered);
    QFETCH(QString, rememberedUnder);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, stillLocked);
    QFETCH(QStringList, rememberedAfter);

    const Made made = writeBackup(1000, encrypted);
    QVERIFY(!made.path.isEmpty());
    // For the id Notes-Device-1 this gives NOTES-DEVICE-1, notes-device-1 or Notes-Device-1-other,
    // so none of the three equals the id in the backup.
    const QString key = rememberedUnder == "upper"   ? made.udid.toUpper()
        : rememberedUnder == "lower"                 ? made.udid.toLower()
                                                     : made.udid + "-other";
    if (!remembered.isEmpty())
        NotePasswordCache::instance()->add(key, QSet<QString>(remembered.begin(), remembered.end()));

    frmRecoverReview screen;
    screen.setBackupPathSource(made.path, restoreMode, restoreMode ? QSet<int>{DT_Note} : QSet<int>());
    QStringList seen;
    QStringList firstTable;
    QString tip;
    Script s;
    for (const QString& entry : typed) {
        // Being open is not enough: without the check of isTesting() the next password could be
        // entered while the previous one is still being tried. The step runs after this loop has
        // moved on, so it keeps its own copy of entry.
        s.when([&screen] { return openDialog(&screen) && !openDialog(&screen)->isTesting(); },
               [&screen, &firstTable, &tip, entry] {
                   dlgNotePassword* dlg = openDialog(&screen);
                   // Filled by the first step only, before it types or skips, so it shows the
                   // table as the remembered passwords left it.
                   if (firstTable.isEmpty()) {
                       firstTable = tableRows(dlg);
                       tip = widget<QLabel>(dlg, "lblTip")->text();
                   }
                   if (entry == kSkip)
                       widget<QPushButton>(dlg, "btnSkip")->click();
                   else
                       enterPassword(dlg, entry);
               });
        if (entry == kSkip)
            continue;
        // The dialog is looked up again because the right password may have closed it in the
        // meantime; that case is recorded as kClosed instead of reading a label.
        s.when([&screen] { return !openDialog(&screen) || !openDialog(&screen)->isTesting(); }, [&screen, &seen] {
            dlgNotePassword* dlg = openDialog(&screen);
            seen << (dlg ? widget<QLabel>(dlg, "lblErrorInfo")->text() : kClosed);
        });
    }
    // A row without typed entries expects no dialog. Should one open, the step notes it and skips
    // it, so the test fails on this flag instead of waiting out the time limit of the loading.
    bool unexpectedDialog = false;
    if (typed.isEmpty())
        s.when([&screen] { return openDialog(&screen) != nullptr; }, [&screen, &unexpectedDialog] {
            unexpectedDialog = true;
            widget<QPushButton>(openDialog(&screen), "btnSkip")->click();
        });

    QVERIFY(leaveanswer::start(&screen));
    QVERIFY(loadingEnded(&screen));
    QVERIFY(!unexpectedDialog);
    // The last step may look at the closed dialog after the loading ended.
    QVERIFY(typed.isEmpty() || QTest::qWaitFor([&s] { return s.done(); }, 5000));
    QTRY_COMPARE_WITH_TIMEOUT(seen, shown, 5000);
    // After the answer the screen must have given up the dialog, not just hidden it.
    QVERIFY(!screen.notePasswordDialog());
    if (!typed.isEmpty()) {
        // Deleted rows come first; every note shows locked at the start
        // unless a remembered password opened it.
        QCOMPARE(firstTable.size(), 3);
        QVERIFY(tip.endsWith(restoreMode
                                 ? "Otherwise the encrypted notes cannot be scanned, and you cannot restore them."
                                 : "Otherwise the encrypted notes cannot be scanned, and you cannot recover them."));
        // With kAlpha remembered for this device the first row is "Diary|Unlocked|deleted";
        // remembered for another device only, it is "Diary|locked|deleted".
        QCOMPARE(firstTable.first(), QStringLiteral("Diary|%1|deleted").arg(remembered.contains(kAlpha) && rememberedUnder != "other device" ? "Unlocked" : "locked"));
    }

    int total = 0;
    QCOMPARE(lockedNotes(&screen, &total), stillLocked);
    // Notes that stay locked are collected too, so the total is the full number whatever was
    // typed.
    QCOMPARE(total, kNotes.size());
    QCOMPARE(sorted(NotePasswordCache::instance()->get(made.udid).values()), rememberedAfter);
    // The loading went on after the answer, with its clock started again.
    QVERIFY(!screen.loadingThread()->isStopped());
    QVERIFY(screen.isReviewActive());
}

// Runs in one fixed order in which later checks build on earlier ones: the colours and the sorting
// at the end rely on kAlpha having opened two notes. There is no review screen here, so the test
// waits on isTesting() itself.
void TstNotePassword::dialogRules()
{
    // The dialog on its own, over the notes library's view of the fixture.
    QTemporaryDir dir;
    QFile file(dir.filePath("NoteStore.sqlite"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(noteStore(1000));
    file.close();
    // Declared before the dialog, and so destroyed after it, because the dialog is given a pointer
    // to it.
    IosNote notes;
    QCOMPARE(notes.loadNote(file.fileName()), int(IosNote::LoadOk));
    const QString udid = QStringLiteral("rules-device");
    // Put into the cache before the dialog learns the device, so that typing kBeta later counts as
    // a repeat. It opens nothing by itself: the table below still shows "Codes" as locked.
    NotePasswordCache::instance()->add(udid, {kBeta});

    dlgNotePassword dlg;
    dlg.setUdid(udid);
    dlg.setNote(&notes);
    dlg.show();
    auto* edit = widget<QLineEdit>(&dlg, "ledCode");
    auto* error = widget<QLabel>(&dlg, "lblErrorInfo");
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QVERIFY(!widget<QToolButton>(&dlg, "btnSet")->isEnabled());
    QCOMPARE(tableRows(&dlg), (QStringList{"Diary|locked|deleted", "Bank|locked|", "Codes|locked|"}));
    QAbstractItemModel* model = widget<QTableView>(&dlg, "tbNotes")->model();
    // The time sorts by its digits: the shown minute and second, without separators.
    QString shownTime = model->index(0, 1).data().toString();
    // The length is checked first because remove() below changes shownTime itself. A time written
    // like 2020-01-02 03:04:05 has 19 characters and loses five separators, which leaves the 14
    // digits 20200102030405 to sort by.
    QCOMPARE(shownTime.size(), 19);
    QCOMPARE(model->index(0, 1).data(SortValueRole).toString(), shownTime.remove(QRegularExpression("[- :]")));

    // The help pop-up shows while the pointer is over the tip's link.
    auto* tipLabel = widget<QLabel>(&dlg, "lblTip");
    // A QLabel takes on the pointing hand while the pointer is over a link, so setting that cursor
    // stands for the hover, and unsetting it for the pointer leaving the link.
    tipLabel->setCursor(Qt::PointingHandCursor);
    frmNotePassword* help = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<frmNotePassword*>(w))
            help = popup;
    QVERIFY(help && help->isVisible());
    tipLabel->unsetCursor();
    QVERIFY(!help->isVisible());

    // OK on an empty field.
    widget<QPushButton>(&dlg, "btnOk")->click();
    // An empty entry gets the same message as a wrong password, but no test is started for it.
    QCOMPARE(error->text(), kIncorrect);
    QVERIFY(!dlg.isTesting());
    // A password that already worked for the device is not tried again.
    QTest::keyClicks(edit, kBeta);
    QVERIFY(widget<QToolButton>(&dlg, "btnSet")->isEnabled());
    // Typing has to clear the message left by the empty entry.
    QVERIFY(error->text().isEmpty());
    widget<QPushButton>(&dlg, "btnOk")->click();
    QCOMPARE(error->text(), kRepeated);
    // The field must be empty again here, because the next password is typed without clearing it
    // first.
    QVERIFY(edit->text().isEmpty());
    QVERIFY(!dlg.isTesting());
    // The set button tries a new one.
    QTest::keyClicks(edit, kAlpha);
    widget<QToolButton>(&dlg, "btnSet")->click();
    // isTesting() has to be true as soon as the click returns; otherwise the wait below could end
    // before the test had begun.
    QVERIFY(dlg.isTesting());
    QVERIFY(QTest::qWaitFor([&dlg] { return !dlg.isTesting(); }, 30000));
    QVERIFY(error->text().isEmpty());
    // "Codes" is still locked although its password is in the cache, so the dialog has no reason
    // to close itself.
    QVERIFY(dlg.isVisible());
    QCOMPARE(tableRows(&dlg), (QStringList{"Diary|Unlocked|deleted", "Bank|Unlocked|", "Codes|locked|"}));
    // Deleted rows are red; sorting by state orders by the word shown.
    QCOMPARE(model->index(0, 2).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    QVERIFY(!model->index(1, 2).data(Qt::ForegroundRole).isValid());
    // Ascending order puts "locked" before "Unlocked", so "Codes" moves above "Bank"; a comparison
    // by character code would put the capital U first. "Diary" keeps the top place although it is
    // unlocked, since deleted rows lead whichever column is sorted.
    widget<QTableView>(&dlg, "tbNotes")->sortByColumn(2, Qt::AscendingOrder);
    QCOMPARE(tableRows(&dlg), (QStringList{"Diary|Unlocked|deleted", "Codes|locked|", "Bank|Unlocked|"}));
    QCOMPARE(sorted(NotePasswordCache::instance()->get(udid).values()), (QStringList{kAlpha, kBeta}));
}

void TstNotePassword::unreadableNotesAskNothing_data()
{
    QTest::addColumn<QByteArray>("notesDb");
    QTest::addColumn<QByteArray>("logged");
    // The damaged file must leave this line in the log. The row without a database expects no
    // particular line, and its empty value turns the log check off.
    QTest::newRow("damaged database") << QByteArray("not a database, nor anything else") << QByteArray("IosNote load note fail: 2");
    QTest::newRow("no notes database") << QByteArray("-") << QByteArray();
}

void TstNotePassword::unreadableNotesAskNothing()
{
    QFETCH(QByteArray, notesDb);
    QFETCH(QByteArray, logged);
    const Made made = writeBackup(1000, false, notesDb);
    QVERIFY(!made.path.isEmpty());
    frmRecoverReview screen;
    screen.setBackupPathSource(made.path, false, {});
    bool asked = false;
    Script s;
    s.when([&screen] { return openDialog(&screen) != nullptr; }, [&screen, &asked] {
        asked = true;
        widget<QPushButton>(openDialog(&screen), "btnSkip")->click();
    });
    QVERIFY(leaveanswer::start(&screen));
    QVERIFY(loadingEnded(&screen));
    QVERIFY(!asked);
    // The thread was answered and went on to the end.
    QVERIFY(!screen.loadingThread()->isStopped());
    QVERIFY(screen.isReviewActive());
    if (!logged.isEmpty()) {
        // The log also holds the lines of earlier tests, so the check asks only that the line
        // occurs somewhere in it.
        QFile log(m_dir.filePath(QStringLiteral("test.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains(logged));
    }
}

void TstNotePassword::closingWaitsForRunningTest_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("closeBy");  // "skip", "escape", "close"
    QTest::addColumn<QStringList>("stillLocked");
    QTest::newRow("wrong password, skip") << kWrong << "skip" << QStringList{"Bank", "Codes", "Diary"};
    // The password entered before the close still counts: the test of kAlpha runs to its end and
    // opens "Bank" and "Diary", and the dialog goes afterwards.
    QTest::newRow("right password, skip") << kAlpha << "skip" << QStringList{"Codes"};
    QTest::newRow("wrong password, escape") << kWrong << "escape" << QStringList{"Bank", "Codes", "Diary"};
    QTest::newRow("right password, window closed") << kBeta << "close" << QStringList{"Bank", "Diary"};
}

// Enters a password and asks the dialog to close within one step. Skip button, Escape and closing
// the window must act alike: the dialog stays visible, reports that it is closing, disables its
// input, and disappears when the test has ended.
void TstNotePassword::closingWaitsForRunningTest()
{
    QFETCH(QString, typed);
    QFETCH(QString, closeBy);
    QFETCH(QStringList, stillLocked);
    // Slow key derivation: the test is still running when the dialog is told to close.
#ifdef KAL_SANITIZED
    // Key derivation runs many times slower in the sanitizer build; a smaller
    // count still keeps the test running when the dialog is told to close.
    const Made made = writeBackup(40000);
#else
    // 400 times the usual count. If the test could finish before the close request, the dialog
    // would not have to wait and stayedOpen would be false.
    const Made made = writeBackup(400000);
#endif
    QVERIFY(!made.path.isEmpty());
    frmRecoverReview screen;
    screen.setBackupPathSource(made.path, false, {});
    bool stayedOpen = false, inputDisabled = false;
    // Becomes null when the dialog is deleted, so the test can tell deletion from hiding.
    QPointer<dlgNotePassword> watched;
    Script s;
    s.when([&screen] { return openDialog(&screen) != nullptr; }, [&] {
        dlgNotePassword* dlg = openDialog(&screen);
        watched = dlg;
        enterPassword(dlg, typed);
        if (closeBy == "skip")
            widget<QPushButton>(dlg, "btnSkip")->click();
        else if (closeBy == "escape")
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            dlg->close();
        // Read in the same step as the close request, before control returns to the loop and the
        // end of the password test can take the dialog away.
        stayedOpen = dlg->isVisible() && dlg->isTesting() && dlg->isClosing();
        inputDisabled = !widget<QPushButton>(dlg, "btnSkip")->isEnabled() && !widget<QPushButton>(dlg, "btnOk")->isEnabled()
            && !widget<QLineEdit>(dlg, "ledCode")->isEnabled();
    });
    QVERIFY(leaveanswer::start(&screen));
    QVERIFY(loadingEnded(&screen));
    QVERIFY(s.done());
    QVERIFY(stayedOpen);
    QVERIFY(inputDisabled);
    // The deletion may come a little after the end of the loading, so it is waited for.
    QTRY_VERIFY(!watched);
    int total = 0;
    QCOMPARE(lockedNotes(&screen, &total), stillLocked);
    QCOMPARE(total, kNotes.size());
}

void TstNotePassword::reviewEndsWhileDialogOpen_data()
{
    QTest::addColumn<bool>("deviceLost");  // else the user leaves the review
    QTest::addColumn<bool>("testing");
    QTest::newRow("left, dialog idle") << false << false;
    QTest::newRow("left, test running") << false << true;
    QTest::newRow("device lost, dialog idle") << true << false;
    QTest::newRow("device lost, test running") << true << true;
}

// Ends the review under an open dialog, by the user or by loss of the device. An idle dialog must
// disappear at once, one with a running test only afterwards. A second review on the same screen
// then shows that nothing of the first is left in its way.
void TstNotePassword::reviewEndsWhileDialogOpen()
{
    QFETCH(bool, deviceLost);
    QFETCH(bool, testing);
#ifdef KAL_SANITIZED
    // Key derivation runs many times slower in the sanitizer build; a smaller
    // count still keeps the trial running when the review ends.
    const Made made = writeBackup(testing ? 40000 : 1000);
#else
    const Made made = writeBackup(testing ? 400000 : 1000);
#endif
    QVERIFY(!made.path.isEmpty());
    frmRecoverReview screen;
    // A device scan reads the backup the device just made.
    if (deviceLost)
        screen.setDeviceSource(made.path);
    else
        screen.setBackupPathSource(made.path, false, {});
    QPointer<dlgNotePassword> watched;
    // Taken while the dialog is open, as the thread object may be deleted once the review has
    // ended; the pointer is null from then on.
    QPointer<ThreadLoadData> thread;
    bool closedAtOnce = false;
    bool acted = false;
    Script s;
    s.when([&screen] { return openDialog(&screen) != nullptr; }, [&] {
        dlgNotePassword* dlg = openDialog(&screen);
        watched = dlg;
        thread = screen.loadingThread();
        if (testing)
            enterPassword(dlg, kAlpha);
        if (deviceLost) {
            // The dialog's visibility is read directly after this call. Leaving by the user passes
            // through a question first, so that case is looked at later, when sgReadyToGoHome
            // arrives.
            screen.slDeviceOff();
            closedAtOnce = !dlg->isVisible();
            acted = true;
            return;
        }
        // The Yes arrives from the loop; the dialog is looked at as the
        // review has been left for it.
        auto leftNow = std::make_shared<QMetaObject::Connection>();
        *leftNow = QObject::connect(&screen, &frmRecoverReview::sgReadyToGoHome, &screen, [&, leftNow] {
            // Cut after the first signal, so closedAtOnce keeps what was seen then. The shared
            // pointer is captured by value because the step that made the connection has returned
            // by now.
            QObject::disconnect(*leftNow);
            closedAtOnce = !watched || !watched->isVisible();
            acted = true;
        });
        // The answer has to be waiting before the question is asked. confirmGoHome() returns false
        // even so, since the review is left later, through the signal.
        BoxAnswers::pushAnswer(JxMessageBox::Yes);
        QVERIFY(!screen.confirmGoHome());
    });
    QVERIFY(leaveanswer::start(&screen));
    // The step runs after its condition was seen: only then is there a
    // dialog to watch.
    QVERIFY(QTest::qWaitFor([&] { return acted && !watched && (!thread || thread->isFinished()); }, 60000));
    QCOMPARE(closedAtOnce, !testing);
    QVERIFY(!screen.notePasswordDialog());
    if (deviceLost) {
        // The loading stopped without collecting; the review is still shown
        // and says the device left.
        QVERIFY(thread && thread->isStopped());
        QVERIFY(screen.isReviewActive());
        int total = 0;
        lockedNotes(&screen, &total);
        QCOMPARE(total, 0);
        // Losing the device does not leave the review; that still takes a Yes, as it does for a
        // user.
        BoxAnswers::pushAnswer(JxMessageBox::Yes);
        QVERIFY(leaveanswer::goHome(&screen));
    }
    // Leaving can go on after the dialog has gone, so it is waited for; after it the thread object
    // must be deleted, not merely finished.
    QTRY_VERIFY(!screen.isLeaving());
    QVERIFY(!thread);
    QVERIFY(!screen.isReviewActive());

    // The screen is ready for the next review: its question is answered as usual.
    const Made next = writeBackup();
    QVERIFY(!next.path.isEmpty());
    // With both passwords remembered no dialog is expected, and no further step is queued to
    // answer one. No locked title together with the full total shows that they were used.
    NotePasswordCache::instance()->add(next.udid, {kAlpha, kBeta});
    screen.setBackupPathSource(next.path, false, {});
    QVERIFY(leaveanswer::start(&screen));
    QVERIFY(loadingEnded(&screen));
    int total = 0;
    QCOMPARE(lockedNotes(&screen, &total), QStringList());
    QCOMPARE(total, kNotes.size());
}

void TstNotePassword::passwordsNeverLogged()
{
    QFile log(m_dir.filePath(QStringLiteral("test.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The flow did log (the earlier tests ran it), but never a password.
    QVERIFY(text.contains("dlgNotePassword opened with 3 Not decrypted"));
    // This line and the one checked before it prove that the password code did write to the log.
    // In a log without them the search below would succeed without meaning anything.
    QVERIFY(text.contains("unlockWithPasswords with Passwords saved"));
    for (const QString& pw : {kAlpha, kBeta, kWrong, kBackupPassword})
        QVERIFY2(!text.contains(pw.toUtf8()), qPrintable(pw));
}

void TstNotePassword::skinsGiveTheDialogItsPictures_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

void TstNotePassword::skinsGiveTheDialogItsPictures()
{
    QFETCH(QString, skin);
    qputenv("KALDERON_RESOURCES", KAL_SOURCE_RESOURCES);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    frmRecoverReview screen;
    // Applies the style sheet without showing the widget, so properties set by the skin are filled
    // in before they are read.
    screen.ensurePolished();
    QMovie movie(screen.progressGif());
    QVERIFY(movie.isValid());
    // One string carries four picture paths joined by '*', and each has to load.
    const QStringList icons = screen.itemIcons().split('*');
    QCOMPARE(icons.size(), 4);
    for (const QString& icon : icons)
        QVERIFY2(!QPixmap(icon).isNull(), qPrintable(icon));
    dlgNotePassword dlg;
    dlg.ensurePolished();
    // The path contains a place marker that arg() fills with "en" before the picture is loaded.
    QVERIFY(!QPixmap(dlg.notePasswordPix().arg("en")).isNull());
}

QTEST_MAIN(TstNotePassword)
#include "tst_notepassword.moc"
