// The review's detail pane on a real scan of a fixture backup: moving the
// table's current row shows that row's whole record in the view of its kind.

#include "BoxAnswers.h"
#include "BackupFixture.h"
#include "detail/CContactFrame.h"
#include "detail/CContactWidget.h"
#include "DataTypeId.h"
#include "FileFilterConfiguration.h"
#include "FrmDataInvalidTip.h"
#include "JxProductInfo.h"
#include "JxMessageBox.h"
#include "JxSettings.h"
#include "detail/NoteWidget.h"
#include "PasswordTestEnv.h"
#include "ProgramLauncher.h"
#include "RecordFixture.h"
#include "SmsDetailWdg.h"
#include "ThreadLoadData.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"
#include "VqTableModel.h"
#include "WhatsappDetailWdg.h"
#include "detail/frmDetailNote.h"
#include "frmRecoverReview.h"
#include "dlgNotePassword.h"
#include "../support/LeaveAnswer.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTranslator>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

// Shares one screen across all the tests: initTestCase writes a backup, scans it and waits until
// the review is up, and the slots then run in the order declared here. Each test picks a kind with
// select, moves the table with makeCurrent, and compares the detail view with the record that call
// returns. State carries over from one test to the next, including records a test adds to the
// store. The slot that leaves the review must stay last, since no scan is left to look at
// afterwards.
class TstDetailPane : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void bannerShowsItsWholeText();
    void rowShowsItsRecord_data();
    void rowShowsItsRecord();
    void languageChangeKeepsWhatTheReviewShows();
    void lockedNoteThenEventShowsTheEvent();
    void messageRowWithoutThreadEmptiesTheView();
    void leavingEmptiesTheViews();

private:
    void select(int kind);
    // Makes `row` of the table current, as a click or an arrow key does.
    VqAbstractItem* makeCurrent(int row);
    // Asks the screen for its store on each call, so no pointer is held past leaving. It needs a
    // loaded scan.
    VqData* data(int kind) const { return m_screen->resultStore()->getVqData(kind); }
    // Searches the whole child tree for a widget with both this type and this object name, and
    // gives null if either differs. Callers use the result unchecked, so a widget renamed in the
    // form must be renamed here too.
    template <typename T>
    T* view(const char* name) const { return m_screen->findChild<T*>(QLatin1String(name)); }

    // Declared before m_screen, so the folder outlives the screen whichever way the object is torn
    // down.
    QTemporaryDir m_home;
    QString m_backup;
    std::unique_ptr<frmRecoverReview> m_screen;
};

void TstDetailPane::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    BoxAnswers::setTestMode(true);
    ProgramLauncher::setTestMode(true);
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));
    BackupFixture::Options o;
    o.udid = QStringLiteral("detail-0001");
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    const BackupFixture::Result r = BackupFixture::write(m_home.filePath(QStringLiteral("backups")), o);
    QVERIFY(r.ok);
    m_backup = r.path;

    // The locked note stays locked: its password question is skipped.
    auto* skipper = new QTimer(this);
    // The question opens while the event loop is running, so a timer looks for it among the
    // top-level windows. The slot is called by name: renaming it still compiles, but the dialog
    // would then stay open.
    connect(skipper, &QTimer::timeout, this, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<dlgNotePassword*>(w))
                if (dlg->isVisible())
                    QMetaObject::invokeMethod(dlg, "onBtnSkipClicked");
    });
    // Never stopped, so a password question raised by a later test that selects a note is skipped
    // as well.
    skipper->start(50);

    // The edition shows the banner about overwritten deleted records.
    JxProductInfo::instance()->setExtendParam(QStringLiteral("showDataInvalidTip"), QString(), QStringLiteral("1"));

    m_screen.reset(new frmRecoverReview);
    m_screen->resize(1200, 800);
    m_screen->show();
    m_screen->setBackupPathSource(m_backup, false, {});
    QVERIFY(leaveanswer::start(m_screen.get()));
    // The wait keeps processing events, so the skipping timer fires during it. A finished load is
    // not enough: the top bar must also have switched to its recover page before the tests begin.
    // The limit is 60 seconds.
    QVERIFY(QTest::qWaitFor([this] {
        return m_screen->isLoadingFinished()
               && m_screen->findChild<QStackedWidget*>(QStringLiteral("stackedTop"))->currentWidget()->objectName()
                      == QLatin1String("pageTopRecover");
    }, 60000));
}

void TstDetailPane::cleanupTestCase()
{
    // Runs even if initTestCase failed; resetting an empty pointer then does nothing.
    m_screen.reset();
}

// A failed check in here returns only from this helper: the test is marked as failed, but its
// caller carries on.
void TstDetailPane::select(int kind)
{
    QTreeWidgetItem* row = m_screen->categoryItem(kind);
    QVERIFY(row);
    // Selecting the item that is already current emits no change signal, so nothing is shown anew.
    // Tests that need a fresh showing go through DT_Overview first.
    view<QTreeWidget>("treeList")->setCurrentItem(row);
    QCOMPARE(m_screen->currentType(), kind);
    QCoreApplication::processEvents();
}

// The row counts in the table's sorted order, while the store counts in source order, hence the
// mapping. If sorting puts source row 2 at the top, makeCurrent(0) returns record 2. A row outside
// the model gives null and leaves the current row alone.
VqAbstractItem* TstDetailPane::makeCurrent(int row)
{
    auto* table = view<QTableView>("tblData");
    const QModelIndex index = m_screen->sortModel()->index(row, 0);
    if (!index.isValid())
        return nullptr;
    table->setCurrentIndex(index);
    return data(m_screen->currentType())->at(m_screen->sortModel()->mapToSource(index).row(), true);
}

void TstDetailPane::bannerShowsItsWholeText()
{
    // Notes hold deleted records: their first showing brings the banner.
    select(DT_Note);
    auto* tip = m_screen->findChild<FrmDataInvalidTip*>();
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    auto* text = tip->findChild<QLabel*>(QStringLiteral("lblTip1"));
    QVERIFY(text && !text->text().isEmpty());
    QCoreApplication::processEvents();
    // Wrapped at the page's width, every line of the text is inside the banner.
    QVERIFY2(text->height() >= text->heightForWidth(text->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(text->height()).arg(text->heightForWidth(text->width()))));
    QVERIFY(tip->rect().contains(QRect(text->mapTo(tip, QPoint(0, 0)), text->size())));
    // geometry() is in the coordinates of the banner's parent, so this comparison relies on
    // frmMainRight being that parent.
    QVERIFY(view<QWidget>("frmMainRight")->rect().contains(tip->geometry()));
    // Narrower page, more lines: the banner grows with them.
    m_screen->resize(900, 800);
    QCoreApplication::processEvents();
    // Leaves the notes and returns, so that they are shown again at the new width.
    select(DT_Overview);
    select(DT_Note);
    QCoreApplication::processEvents();
    // The banner need not appear on a second showing; its height is checked only if it does.
    if (tip->isVisible())
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
    m_screen->resize(1200, 800);
    QCoreApplication::processEvents();
}

void TstDetailPane::rowShowsItsRecord_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("page");
    // The casts matter: the column is declared as int, and a bare enum value would not match its
    // type.
    QTest::newRow("contact") << int(DT_Contact) << "pageDetailContact2";
    QTest::newRow("message") << int(DT_Message) << "pageDetailMessage";
    QTest::newRow("whatsapp") << int(DT_WhatsApp) << "pageDetailWhatsapp";
    QTest::newRow("note") << int(DT_Note) << "pageDetailNote";
    // Notes, events and reminders share one page and one NoteWidget, so text left over from one
    // kind could show up under another.
    QTest::newRow("calendar") << int(DT_Calendar) << "pageDetailNote";
    QTest::newRow("reminder") << int(DT_Reminder) << "pageDetailNote";
}

void TstDetailPane::rowShowsItsRecord()
{
    QFETCH(int, kind);
    QFETCH(QString, page);
    select(kind);
    QCOMPARE(view<QStackedWidget>("stackedDetail")->currentWidget()->objectName(), page);
    const int rows = m_screen->sortModel()->rowCount();
    // With a single row the current row could never move, and a view stuck on an old record would
    // go unnoticed.
    QVERIFY2(rows >= 2, "the fixture holds at least two records of each kind");
    // Every row, forwards then back: each shows its own record, never the
    // one before it.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < rows; ++i) {
            // With three rows the order is 0, 1, 2, then 2, 1, 0, so row 1 is reached once from
            // row 0 and once from row 2.
            const int row = pass == 0 ? i : rows - 1 - i;
            VqAbstractItem* item = makeCurrent(row);
            QVERIFY(item);
            switch (kind) {
            case DT_Contact: {
                CContactWidget* card = view<CContactFrame>("frameDetailContact2")->card();
                // Checked first because every string contains the empty one: a blank card would
                // pass the next check.
                QVERIFY(!card->nameItem().text.isEmpty());
                // Either text may be the longer one, so containment is accepted both ways.
                QVERIFY2(item->value(0).contains(card->nameItem().text)
                             || card->nameItem().text.contains(item->value(0)),
                         qPrintable(card->nameItem().text + " / " + item->value(0)));
                break;
            }
            case DT_Message:
                // Compares addresses: the view must hold this row's own conversation, not one with
                // equal text.
                QCOMPARE(view<SmsDetailWdg>("frmDetailMessageContainer")->chatGroup(),
                         static_cast<VqSMSItem*>(item)->detailContent());
                break;
            case DT_WhatsApp:
                QCOMPARE(view<WhatsappDetailWdg>("frmDetailWhatsappContainer")->chat(),
                         static_cast<VqWhatsappItem*>(item)->detailContent());
                break;
            default: {
                NoteWidget* note = view<frmDetailNote>("frmDetailNoteContainer")->noteWidget();
                QCOMPARE(note->titleValueItem().text, item->value(0));
                // A locked note shows a notice in place of its body, and a note shown in pieces is
                // not compared as one text. The title is checked for both.
                if (!item->flag(ItemLocked) && !(kind == DT_Note && note->showsPieces())) {
                    // The body is in column 6 for reminders and column 4 for notes and events.
                    const QString body = item->value(kind == DT_Reminder ? 6 : 4).trimmed();
                    QCOMPARE(note->noteValueItem().text.trimmed(), body);
                }
            }
            }
        }
    }
}

void TstDetailPane::lockedNoteThenEventShowsTheEvent()
{
    select(DT_Note);
    int locked = -1;
    // Stops at the first locked note and so leaves it current, which the check of the notice below
    // depends on.
    for (int i = 0; i < m_screen->sortModel()->rowCount() && locked < 0; ++i) {
        VqAbstractItem* item = makeCurrent(i);
        if (item && item->flag(ItemLocked))
            locked = i;
    }
    QVERIFY2(locked >= 0, "the fixture's password-protected note stays locked without its password");
    // The same widget is read again after the switch to the calendar; finding the notice here
    // first gives its absence there a meaning.
    NoteWidget* note = view<frmDetailNote>("frmDetailNoteContainer")->noteWidget();
    QVERIFY(note->noteValueItem().text.contains(QStringLiteral("The note is locked")));

    select(DT_Calendar);
    VqAbstractItem* event = makeCurrent(0);
    QVERIFY(event);
    QCOMPARE(note->titleValueItem().text, event->value(0));
    QVERIFY(!note->noteValueItem().text.contains(QStringLiteral("The note is locked")));
}

void TstDetailPane::messageRowWithoutThreadEmptiesTheView()
{
    select(DT_Message);
    VqAbstractItem* first = makeCurrent(0);
    QVERIFY(first);
    auto* sms = view<SmsDetailWdg>("frmDetailMessageContainer");
    QVERIFY(sms->chatGroup());
    // A thread row whose conversation could not be read.
    auto* orphan = new VqSMSItem(QStringList{QStringLiteral("Unreadable thread")}, nullptr);
    data(DT_Message)->addItem(orphan);
    // Going away and back makes the review show the messages again, now with the added row.
    select(DT_Overview);
    select(DT_Message);
    makeCurrent(0);
    // The view must hold a conversation before the orphan is selected, or its being empty
    // afterwards would prove nothing.
    QVERIFY(sms->chatGroup());
    int row = -1;
    // Sorting decides where the new row lands, so it is found by its address.
    for (int i = 0; i < m_screen->sortModel()->rowCount(); ++i)
        if (data(DT_Message)->at(m_screen->sortModel()->mapToSource(m_screen->sortModel()->index(i, 0)).row(), true)
            == orphan)
            row = i;
    QVERIFY(row >= 0);
    QCOMPARE(makeCurrent(row), static_cast<VqAbstractItem*>(orphan));
    QCOMPARE(sms->chatGroup(), static_cast<VqSMSChatGroup*>(nullptr));
    QCOMPARE(sms->chartModel()->model()->rowCount(), 0);
}

void TstDetailPane::languageChangeKeepsWhatTheReviewShows()
{
    select(DT_Message);
    auto* location = view<QLabel>("lblLocation");
    auto* status = view<QLabel>("lblInfo");
    QCOMPARE(location->text(), QStringLiteral("Recover from iTunes Backup File"));
    const QString messages = m_screen->categoryItem(DT_Message)->text(2);
    const QString statusText = status->text();
    QVERIFY(messages.startsWith(QLatin1String("Messages (")));
    QVERIFY(!statusText.isEmpty());
    // The form's own texts come back from the form; every text the review
    // set must come back too, not the form's empty defaults.
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers at once, so the texts can be compared without running the event loop. No
    // translator is installed yet, so the English source texts must return.
    QCoreApplication::sendEvent(m_screen.get(), &change);
    QCOMPARE(location->text(), QStringLiteral("Recover from iTunes Backup File"));
    QCOMPARE(m_screen->categoryItem(DT_Message)->text(2), messages);
    QCOMPARE(status->text(), statusText);
    QCOMPARE(view<QTableWidget>("tableDeviceInfo")->horizontalHeaderItem(1)->text(), QStringLiteral("Backup Files"));
    QCOMPARE(view<QLineEdit>("editSearch")->placeholderText(), QStringLiteral("Search"));
    QCOMPARE(m_screen->currentType(), int(DT_Message));

    // A real language: the program's German translation.
    QTranslator german;
    // Needs the compiled translation in the resources folder beside the test program.
    QVERIFY(german.load(QCoreApplication::applicationDirPath() + "/resources/translations/kalderon_de.qm"));
    QCoreApplication::installTranslator(&german);
    // The language change reaches the widgets through the event queue, so it has to be processed
    // before the texts are read.
    QCoreApplication::processEvents();
    QCOMPARE(location->text(), QStringLiteral("Aus iTunes-Sicherung wiederherstellen"));
    // If a comparison above fails and returns early, the translator's destructor uninstalls it, so
    // later tests still see English.
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::processEvents();
    QCOMPARE(location->text(), QStringLiteral("Recover from iTunes Backup File"));
    QCOMPARE(m_screen->categoryItem(DT_Message)->text(2), messages);
}

void TstDetailPane::leavingEmptiesTheViews()
{
    select(DT_WhatsApp);
    QVERIFY(makeCurrent(0));
    // Makes sure there is a conversation to lose, so that the null check after leaving means
    // something.
    QVERIFY(view<WhatsappDetailWdg>("frmDetailWhatsappContainer")->chat());
    select(DT_Contact);
    QVERIFY(makeCurrent(0));
    // Leaving deletes the records: no view may keep pointing at them.
    JxSettings::instance()->setApplicationParam(QStringLiteral("Recover/Goback"), true);
    m_screen->onBackHome();
    // Leaving goes on after onBackHome returns, so both flags must clear, within 30 seconds,
    // before the views are inspected.
    QVERIFY(QTest::qWaitFor([this] { return !m_screen->isReviewActive() && !m_screen->isLeaving(); }, 30000));
    QCOMPARE(view<WhatsappDetailWdg>("frmDetailWhatsappContainer")->chat(), static_cast<VqWhatsappChat*>(nullptr));
    QCOMPARE(view<SmsDetailWdg>("frmDetailMessageContainer")->chatGroup(), static_cast<VqSMSChatGroup*>(nullptr));
    QVERIFY(view<CContactFrame>("frameDetailContact2")->card()->nameItem().text.isEmpty());
    QVERIFY(view<frmDetailNote>("frmDetailNoteContainer")->noteWidget()->titleValueItem().text.isEmpty());
}

QTEST_MAIN(TstDetailPane)
#include "tst_detailpane.moc"
