/*
 * Qt Test cases that restore marked contacts and notes to a simulated phone and compare what the
 * phone then holds with what was marked. The backup is written once for the whole run, while a
 * phone is connected anew before each data row. Most cases open the backup in the review, mark
 * rows and start the restore, with a polling User object created beforehand to work the dialogs
 * that come up. The run-again cases drive the progress dialog directly on a store built in memory,
 * and the vCard case calls the conversion alone. Settings and message box history are shared
 * state, so they are reset before each row.
 */
#include "BoxAnswers.h"
#include "NotePasswordCache.h"
#include "BackupFixture.h"
#include "BackupRestore.h"
#include "CDevice.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "JxMessageBox.h"
#include "JxSettings.h"
#include "Log.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "../support/DrainQueued.h"
#include "PasswordTestEnv.h"
#include "ProgramLauncher.h"
#include "RecordFixture.h"
#include "RestoreRun.h"
#include "SimulatedDevices.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"
#include "dlgRestoreProgress.h"
#include "dlgRestoreTypesOverflow.h"
#include "frmRecoverReview.h"
#include "frmRecoverStartup.h"
#include "../support/LeaveAnswer.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <functional>

// Restore of a local backup's marked contacts and notes to the connected
// (simulated) device, driven through the review as a user would: which kinds
// go, the notice about the others, progress, stop, failure and retry, and a
// device that leaves.
class TstRestore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void restoreSetRules_data();
    void restoreSetRules();
    void restoreRuns_data();
    void restoreRuns();
    void deviceLeavesWhileNoticeIsOpen();
    void secondDeviceIsToldByTheReviewOnly();
    void restoredAgainSaysItWasThere();
    void runAgainWritesNothingTwice_data();
    void runAgainWritesNothingTwice();
    void contactBecomesVCard_data();
    void contactBecomesVCard();

private:
    // Opens the fixture backup in restore mode; false when loading failed.
    bool openReview(MainWindow& w);
    // Marks the rows of the kinds (every other one with alternate) and
    // returns what a device should receive: contacts first, then notes.
    QList<DeviceRecord> mark(VqBackup* store, const QList<int>& kinds, bool alternate = false);

    // Holds the log, the settings and the fixture backup. QTemporaryDir deletes the folder with
    // the test object, which is after cleanupTestCase() has closed the log.
    QTemporaryDir m_home;
    // Written once by initTestCase(); openReview() opens the same backup for each case.
    QString m_backup;
    // Set by init() and only set back to null by cleanup(); nothing here deletes it.
    SimulatedDevices* m_sim = nullptr;
    // The phone added by init(). It still serves as the key for restoredRecords() after the phone
    // was removed, which the unplug cases rely on.
    _device_st* m_phone = nullptr;
};

namespace {
// This text and the next two are compared whole with the label of the progress dialog's failure
// state, so a change of wording there has to be made here as well.
const QString kDisconnected =
    QStringLiteral("The device is disconnected. Please reconnect the device to your computer and try again.");
const QString kNotTrusted = QStringLiteral("Your device is passcode protected or not trusted on your computer. "
                                           "Please unlock your device and trust your PC for further operation.");
const QString kRefused = QStringLiteral(
    "The device refused the data, or the connection to it broke off while restoring. Click 'Retry' to restore "
    "again: what is on the device already is not written twice.");
// This text and kNothing are expected as the one message box of a restore that does not start;
// they are compared whole too.
const QString kNoDevice = QStringLiteral("No device is connected, please connect your iOS device via USB cable.");
const QString kNothing =
    QStringLiteral("You did not choose any data of this backup, please select some data to continue.");
const QString kStopQuestion = QStringLiteral(
    "Are you sure you want to stop the restore process?\nIf stop, the selected files can't be restored completely.");
// Matched as a part of a box text by filter(), so the warning itself may say more than this.
const QString kMultiple = QStringLiteral("Multiple iOS devices have been detected.");

// Looks through all descendants by object name and type. The callers use the result without a null
// check, so the names given here must match those in the dialogs' forms.
template <typename T>
T* widget(QObject* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

// Covers the boxes since init() cleared the history, so each data row starts from an empty list.
QStringList boxTexts()
{
    QStringList texts;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        texts << r.text;
    return texts;
}

// A running total for the current row: callers compare it with a fixed number or with a value they
// took earlier.
int multipleWarnings()
{
    return boxTexts().filter(kMultiple).size();
}

// The notice is opened inside startRestoreToDevice(), so it is looked up among the top-level
// windows. A notice that exists but is hidden counts as none.
dlgRestoreTypesOverflow* visibleNotice()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<dlgRestoreTypesOverflow*>(w))
            if (dlg->isVisible())
                return dlg;
    return nullptr;
}

// Plays the user while modal dialogs run: every 10 ms it looks at the
// screen and does what step() says; an action runs on its own from the
// event loop, as a click would.
class User : public QObject {
public:
    // The timer is a member, so step() stops being called once the User is destroyed. Locals that
    // step() captures by reference must be declared before the User, so that they outlive it.
    explicit User(std::function<void()> step) : m_step(std::move(step))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { m_step(); });
        m_timer.start(10);
    }

private:
    std::function<void()> m_step;
    QTimer m_timer;
};

// Queues fn for the event loop instead of running it inside the caller's poll. Another poll may
// come before fn has taken effect, so callers set their "done" flag before they queue. The context
// is qApp, so fn is not dropped when a dialog goes: what it captures must still exist when it
// runs.
void later(std::function<void()> fn)
{
    QTimer::singleShot(0, qApp, std::move(fn));
}

// Gives "kind:title" for each record in the order received. The kind keeps a note and a contact of
// the same name apart; bodies are not part of the comparison.
QStringList titles(const QList<DeviceRecord>& records)
{
    QStringList out;
    for (const DeviceRecord& r : records)
        out << QString::number(int(r.kind)) + QLatin1Char(':') + r.title;
    return out;
}

// What the failure state shows; empty when the dialog is not in it.
QString failureText(dlgRestoreProgress* dlg)
{
    // The Retry button marks the failure state. isHidden() asks whether the button itself was
    // hidden, and does not turn true merely because its parent is not on screen.
    if (widget<QToolButton>(dlg, "btnRetry")->isHidden())
        return {};
    return widget<QLabel>(dlg, "label")->text();
}

bool onSuccessPage(dlgRestoreProgress* dlg)
{
    return widget<QStackedWidget>(dlg, "stackedWidget")->currentWidget()->objectName() == QLatin1String("pgSucceed");
}
} // namespace

// The private home and the ban on real devices are set before settings or devices are first used
// here. If a check fails in this function, Qt Test runs none of the test functions.
void TstRestore::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    CDevice::setRealDevicesAllowed(false);
    SetLogfile2(m_home.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    JxSettings::instance()->setFileName(m_home.filePath(QStringLiteral("settings.ini")));
    JxSettings::instance()->setApplicationParam(QStringLiteral("Recover/Goback"), true);
    // From here on the cases read message boxes from the history and push the answers in advance,
    // instead of clicking them.
    BoxAnswers::setTestMode(true);
    ProgramLauncher::setTestMode(true);

    BackupFixture::Options o;
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    o.udid = QStringLiteral("restore-source");
    // The fixture's locked note opens with its password, remembered for the device.
    NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
    const BackupFixture::Result r = BackupFixture::write(m_home.filePath(QStringLiteral("local")), o);
    QVERIFY(r.ok);
    m_backup = r.path;
}

// The log is closed last, so that anything the two managers write while they are released still
// finds it open.
void TstRestore::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    CDevice::releaseInstance();
    kal_log::closeLog();
}

// The simulation is installed before the monitor starts, and the phone is added after that. The
// device status follows by way of events, so the function waits for DeviceNormal before a case may
// begin.
void TstRestore::init()
{
    BoxAnswers::clearHistory();
    // A row that ticks "Don't remind me again" leaves 1 in the settings file; without this reset
    // the notice would stay away in later rows.
    JxSettings::instance()->setApplicationParam(QStringLiteral("typeOverflowDlgDontShow"), 0);
    m_sim = SimulatedDevices::install();
    // The pace for cases that do not set their own; restoreRuns() and runAgainWritesNothingTwice()
    // override it.
    m_sim->setRestoreStepMs(5);
    QCOMPARE(CDevice::instance()->startMonitor(QString()), 0);
    DeviceInfo info;
    info.udid = QStringLiteral("restore-target");
    info.name = QStringLiteral("Target iPhone");
    info.productType = QStringLiteral("iPhone9,1");
    info.version = QStringLiteral("15.1");
    m_phone = m_sim->addDevice(info);
    QTRY_COMPARE(CDevice::instance()->currentDeviceStatus(), int(DeviceNormal));
}

void TstRestore::cleanup()
{
    m_phone = nullptr;
    m_sim = nullptr;
}

// Messages are loaded besides contacts and notes, because the notice about other kinds needs some
// to mark. False comes back when the start is not answered, when the review does not come up in
// restore mode, or when loading takes more than 60 seconds.
bool TstRestore::openReview(MainWindow& w)
{
    frmRecoverReview* screen = w.reviewScreen();
    w.onShowBRBackup(m_backup, {DT_Message, DT_Contact, DT_Note});
    if (!leaveanswer::startAnswered(screen))
        return false;
    if (!w.isReviewPageCurrent() || !screen->restoreMode())
        return false;
    return QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000);
}

// Clears the marks of all kinds first, so that only what is marked here can be restored. With
// alternate the even rows are taken: of 5 rows these are 0, 2 and 4.
QList<DeviceRecord> TstRestore::mark(VqBackup* store, const QList<int>& kinds, bool alternate)
{
    QList<DeviceRecord> expected;
    for (int t = 0; t < DT_Count; ++t)
        if (VqData* data = store->getVqData(t))
            data->resetRecover(false);
    // The fixed order makes the returned list contacts first, then notes, whatever the order in
    // kinds. The checks on the device's records compare in that order.
    for (int t : {DT_Contact, DT_Note, DT_Message}) {
        if (!kinds.contains(t))
            continue;
        VqData* data = store->getVqData(t);
        if (!data)
            continue;
        for (int i = 0; i < data->count(1); ++i) {
            if (alternate && i % 2)
                continue;
            VqAbstractItem* item = data->at(i, true);
            data->setRecover(item, true);
            DeviceRecord r;
            // A message passes through here as a Note as well, but its record is dropped below:
            // messages are marked without being expected on the device.
            r.kind = t == DT_Contact ? DeviceRecord::Contact : DeviceRecord::Note;
            r.title = item->value(0);
            r.body = item->value(t == DT_Note ? 4 : 1); // a note's text, a contact's phone
            if (t != DT_Message)
                expected << r;
        }
    }
    return expected;
}

// ------------------------------------------------------------ which kinds go

void TstRestore::restoreSetRules_data()
{
    // With device false the phone is removed before the review opens. The tick column only has an
    // effect in rows where the notice appears, as the box is ticked there.
    QTest::addColumn<bool>("device");
    QTest::addColumn<QList<int>>("marked");
    QTest::addColumn<int>("dontShow");      // the setting before
    QTest::addColumn<bool>("tick");         // "Don't remind me again" ticked in the notice
    QTest::addColumn<bool>("noticeShown");
    QTest::addColumn<QString>("box");       // the message told instead, if any
    QTest::addColumn<bool>("restores");

    const QList<int> contacts{DT_Contact};
    const QList<int> notes{DT_Note};
    const QList<int> both{DT_Contact, DT_Note};
    const QList<int> contactsAndMessages{DT_Contact, DT_Message};
    const QList<int> messages{DT_Message};
    QTest::newRow("contacts") << true << contacts << 0 << false << false << QString() << true;
    QTest::newRow("notes") << true << notes << 0 << false << false << QString() << true;
    // The word "half" in this name is read by restoreSetRules() and turns on marking every other
    // row; renaming the row changes what it tests.
    QTest::newRow("contacts and notes, half of them") << true << both << 0 << false << false << QString() << true;
    // The box is ticked here, so the setting must have gone from 0 to 1 afterwards.
    QTest::newRow("contacts and messages: notice, contacts go")
        << true << contactsAndMessages << 0 << true << true << QString() << true;
    QTest::newRow("contacts and messages, notice switched off")
        << true << contactsAndMessages << 1 << false << false << QString() << true;
    QTest::newRow("messages only: notice, nothing goes") << true << messages << 0 << false << true << QString()
                                                         << false;
    // With the notice switched off and only messages marked, the restore ends without notice,
    // progress dialog or message box.
    QTest::newRow("messages only, notice switched off") << true << messages << 1 << false << false << QString()
                                                        << false;
    QTest::newRow("nothing marked") << true << QList<int>() << 0 << false << false << kNothing << false;
    // Contacts and notes are marked, so the absent device is the one reason left for the restore
    // not to start.
    QTest::newRow("no device") << false << both << 0 << false << false << kNoDevice << false;
}

void TstRestore::restoreSetRules()
{
    QFETCH(bool, device);
    QFETCH(QList<int>, marked);
    QFETCH(int, dontShow);
    QFETCH(bool, tick);
    QFETCH(bool, noticeShown);
    QFETCH(QString, box);
    QFETCH(bool, restores);
    JxSettings::instance()->setApplicationParam(QStringLiteral("typeOverflowDlgDontShow"), dontShow);
    // The removal is waited for before the window is built, so the review meets a state without a
    // device from its start.
    if (!device) {
        m_sim->removeDevice(m_phone);
        QTRY_COMPARE(CDevice::instance()->currentDeviceStatus(), int(DeviceOff));
    }
    MainWindow w;
    QVERIFY(openReview(w));
    frmRecoverReview* screen = w.reviewScreen();
    const QList<DeviceRecord> expected =
        mark(screen->resultStore(), marked, QByteArray(QTest::currentDataTag()).contains("half"));
    // The fixture must give each kind something to restore.
    for (int kind : marked)
        QVERIFY(screen->resultStore()->getVqData(kind)->recoverCount() > 0);

    // These flags make each step of the user happen once: the poll goes on every 10 ms while a
    // queued click has yet to run.
    bool noticeSeen = false;
    bool dialogSeen = false;
    QString counts;
    // Plays two stages: confirm the notice if it comes up, then wait for the progress dialog to
    // end and close it. A failed restore is closed as well, so that the row reaches the
    // comparisons below rather than running into the timeout.
    User user([&] {
        if (dlgRestoreTypesOverflow* notice = visibleNotice()) {
            if (noticeSeen)
                return;
            noticeSeen = true;
            later([notice, tick] {
                widget<QCheckBox>(notice, "checkBox")->setChecked(tick);
                widget<QPushButton>(notice, "btnOk")->click();
            });
            return;
        }
        dlgRestoreProgress* dlg = screen->restoreDialog();
        if (dlg && dlg->isVisible() && !dialogSeen && (onSuccessPage(dlg) || !failureText(dlg).isEmpty())) {
            dialogSeen = true;
            // Read before the close is queued, because the dialog is gone by the time the counts
            // are compared.
            counts = widget<QLabel>(dlg, "lblContactCount")->text() + QLatin1Char('/')
                + widget<QLabel>(dlg, "lblNoteCount")->text();
            later([dlg] { dlg->close(); });
        }
    });
    screen->startRestoreToDevice();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isRestoring(), 60000);
    QVERIFY(!screen->restoreDialog());

    QCOMPARE(noticeSeen, noticeShown);
    QCOMPARE(dialogSeen, restores);
    // The whole history is compared, so a box that the row does not expect fails it too.
    QCOMPARE(boxTexts(), box.isEmpty() ? QStringList() : QStringList{box});
    // Without a tick the setting must be left as it was: a row that starts with 1 still has 1.
    QCOMPARE(JxSettings::instance()->applicationParam(QStringLiteral("typeOverflowDlgDontShow"), 0).toInt(),
             tick ? 1 : dontShow);

    // What the device received is exactly what was marked of contacts and
    // notes, in that order.
    const QList<DeviceRecord> got = m_sim->restoredRecords(m_phone);
    // This comparison also settles that got and expected are equally long whenever got has
    // entries, which keeps expected[i] in range in the loop below.
    QCOMPARE(titles(got), restores ? titles(expected) : QStringList());
    int contacts = 0;
    int notes = 0;
    for (int i = 0; i < got.size(); ++i) {
        if (got[i].kind == DeviceRecord::Note) {
            ++notes;
            QCOMPARE(got[i].body, expected[i].body);
        } else {
            ++contacts;
            QVERIFY(got[i].body.startsWith(QLatin1String("BEGIN:VCARD\r\nVERSION:3.0\r\n")));
            QVERIFY(got[i].body.endsWith(QLatin1String("END:VCARD\r\n")));
            // A contact's marked body is its phone number, which must stand in the card unchanged.
            // Contacts without a number skip this check.
            if (!expected[i].body.isEmpty())
                QVERIFY2(got[i].body.contains(expected[i].body), qPrintable(got[i].body));
        }
    }
    // For 3 contacts and 2 notes received the text is "3 item(s)/2 item(s)"; a kind that was not
    // marked is shown as 0.
    if (restores)
        QCOMPARE(counts, QStringLiteral("%1 item(s)/%2 item(s)").arg(contacts).arg(notes));
}

// --------------------------------------------------------- a restore's run

namespace {
// The data table carries these values as int, so QFETCH needs no metatype for them.
enum Action { NoAction, StopYes, CloseYes, StopCancel, EscapeCancel, Unplug, SecondDevice };
enum End { Succeeded, Failed, Closed };
} // namespace

// The failure column decides how the device fails only when failAt is 0 or more; rows with -1
// carry Fail just to fill the column. Stop, close and unplug rows need no failAt, as their action
// breaks into the run.
void TstRestore::restoreRuns_data()
{
    QTest::addColumn<int>("failAt");      // records written before the device fails; -1 none
    QTest::addColumn<int>("failure");     // RecordWriteResult
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<int>("action");      // done once the progress moved
    QTest::addColumn<bool>("retry");      // Retry on the failure state
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("failText");

    const int none = -1;
    const int fail = int(RecordWriteResult::Fail);
    const int gone = int(RecordWriteResult::DeviceGone);
    QTest::newRow("succeeds") << none << fail << true << int(NoAction) << false << int(Succeeded) << QString();
    QTest::newRow("stop confirmed closes") << none << fail << true << int(StopYes) << false << int(Closed)
                                           << QString();
    QTest::newRow("close confirmed waits for the end") << none << fail << true << int(CloseYes) << false
                                                       << int(Closed) << QString();
    QTest::newRow("stop declined goes on") << none << fail << true << int(StopCancel) << false << int(Succeeded)
                                           << QString();
    QTest::newRow("escape asks, declined goes on")
        << none << fail << true << int(EscapeCancel) << false << int(Succeeded) << QString();
    // The device holds 2 records when it fails. After Retry it must hold all of them, each once
    // and in order.
    QTest::newRow("device refuses, retry succeeds")
        << 2 << fail << true << int(NoAction) << true << int(Succeeded) << kRefused;
    QTest::newRow("device refuses") << 3 << fail << true << int(NoAction) << false << int(Failed) << kRefused;
    // No record gets through here, so the check on partly restored data runs with zero records.
    QTest::newRow("not trusted") << none << fail << false << int(NoAction) << false << int(Failed) << kNotTrusted;
    QTest::newRow("device drops out mid-way") << 2 << gone << true << int(NoAction) << false << int(Failed)
                                              << kDisconnected;
    QTest::newRow("device unplugged mid-way") << none << fail << true << int(Unplug) << false << int(Failed)
                                              << kDisconnected;
    QTest::newRow("second device waits for the end")
        << none << fail << true << int(SecondDevice) << false << int(Succeeded) << QString();
}

// One User plays all rows. It acts once while progress is moving, then either confirms the success
// page or handles the failure state by Retry or close. What it saw is kept in locals and judged
// after the restore has ended.
void TstRestore::restoreRuns()
{
    QFETCH(int, failAt);
    QFETCH(int, failure);
    QFETCH(bool, trusted);
    QFETCH(int, action);
    QFETCH(bool, retry);
    QFETCH(int, end);
    QFETCH(QString, failText);

    // Slow enough for a user to act while the device works.
    m_sim->setRestoreStepMs(action == NoAction ? 5 : 120);
    // The failure is set for the next restore only, which is why the run that follows Retry can
    // get to the end.
    if (failAt >= 0)
        m_sim->failNextRestore(RecordWriteResult(failure), failAt);
    m_sim->setTrusted(m_phone, trusted);

    // The outer window: it holds the mark that the review watches the devices.
    MainWindowBase base;
    MainWindow& w = *base.mainWindow();
    // The local backup is opened from the backup page, which watches the
    // devices until the review takes the watch over.
    w.startScreen()->showBackupRestorePage();
    QVERIFY(openReview(w));
    QVERIFY(base.reviewWatchesDevices());
    frmRecoverReview* screen = w.reviewScreen();
    const QList<DeviceRecord> all = mark(screen->resultStore(), {DT_Contact, DT_Note});
    // The highest failAt in the table is 3, so at least 4 records are needed for each of those
    // failures to fall before the end.
    QVERIFY(all.size() >= 4);

    bool acted = false;
    bool retried = false;
    // Stays -1 if the success page is never seen, so it cannot be taken for "no warnings".
    int multipleWhileOpen = -1;
    int finalProgress = -1;
    QString seenFailure;
    QString counts;
    RestoreRun* firstThread = nullptr;
    RestoreRun* retryThread = nullptr;
    bool stopped = false;
    bool closedOnFailure = false;
    User user([&] {
        dlgRestoreProgress* dlg = screen->restoreDialog();
        if (!dlg || !dlg->isVisible())
            return;
        // Kept from the first poll that sees the dialog, to be compared with the run found after
        // Retry.
        if (!firstThread)
            firstThread = dlg->restoreRun();
        auto* bar = widget<QProgressBar>(dlg, "pgsProgress");
        // Waiting for a value above 0 puts the action inside the run. A stop before the first
        // record would break the later check that part of the data has arrived.
        if (!acted && action != NoAction && bar->value() > 0) {
            acted = true;
            // Only stopped is captured by reference, since it is set later from a signal; dlg and
            // action are copied.
            later([=, &stopped] {
                switch (action) {
                case StopYes:
                    // The answer comes by the question's callback.
                    connect(dlg, &dlgRestoreProgress::stopConfirmed, dlg, [dlg, &stopped] { stopped = dlg->isStopped(); });
                    // The answer is pushed before the click, so it is ready when the click brings
                    // up the question.
                    BoxAnswers::pushAnswer(JxMessageBox::Yes);
                    widget<QToolButton>(dlg, "btnStop")->click();
                    break;
                case CloseYes: {
                    // The close asks, and is put off until the thread ended.
                    BoxAnswers::pushAnswer(JxMessageBox::Yes);
                    // The close must be refused while the dialog stays visible. The connection is
                    // made after close() has returned, so the row depends on stopConfirmed being
                    // emitted later than that.
                    const bool putOff = !dlg->close() && dlg->isVisible();
                    connect(dlg, &dlgRestoreProgress::stopConfirmed, dlg,
                            [dlg, putOff, &stopped] { stopped = putOff && dlg->isVisible() && dlg->isStopped(); });
                    break;
                }
                case StopCancel:
                    BoxAnswers::pushAnswer(JxMessageBox::Cancel);
                    widget<QToolButton>(dlg, "btnStop")->click();
                    break;
                case EscapeCancel:
                    BoxAnswers::pushAnswer(JxMessageBox::Cancel);
                    // Escape has to lead to the same question as the Stop button, and a declined
                    // question has to leave the restore running.
                    QTest::keyClick(dlg, Qt::Key_Escape);
                    break;
                case Unplug:
                    // Nothing is told to the dialog here: it has to notice the loss during the run
                    // and show the text for a disconnected device.
                    m_sim->removeDevice(m_phone);
                    break;
                case SecondDevice: {
                    DeviceInfo info;
                    info.udid = QStringLiteral("second-phone");
                    info.productType = QStringLiteral("iPhone10,1");
                    m_sim->addDevice(info);
                    break;
                }
                }
            });
            return;
        }
        // The counts serve as the "seen" mark, so the page is read and confirmed once. The number
        // of warnings is taken now, while the dialog is still open, because later they are allowed
        // to come.
        if (onSuccessPage(dlg) && counts.isEmpty()) {
            finalProgress = bar->value();
            multipleWhileOpen = multipleWarnings();
            counts = widget<QLabel>(dlg, "lblContactCount")->text() + QLatin1Char('/')
                + widget<QLabel>(dlg, "lblNoteCount")->text();
            later([dlg] { widget<QPushButton>(dlg, "btnOk")->click(); });
            return;
        }
        const QString failed = failureText(dlg);
        // Leaves when there is no failure, when the first one was handled and no Retry was made,
        // or when the close is under way. A failure seen once Retry has been chosen passes on to
        // the close below, so the row ends, and the Succeeded branch then rejects it.
        if (failed.isEmpty() || (!seenFailure.isEmpty() && !retried) || closedOnFailure)
            return;
        if (seenFailure.isEmpty()) {
            seenFailure = failed;
            // Nothing can stop a failed restore any more; it closes.
            QVERIFY(widget<QToolButton>(dlg, "btnStop")->isHidden());
            QVERIFY(!dlg->restoreRun()->isRunning());
        }
        if (retry && !retried) {
            retried = true;
            later([dlg] { widget<QToolButton>(dlg, "btnRetry")->click(); });
            // Queued after the click, so that it reads the run as Retry left it.
            later([dlg, &retryThread] { retryThread = dlg->restoreRun(); });
            return;
        }
        closedOnFailure = true;
        // With the run ended, close() must succeed at once; the check on the stop question further
        // down makes sure that nothing was asked.
        later([dlg] { QVERIFY(dlg->close()); });
    });
    screen->startRestoreToDevice();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isRestoring(), 60000);
    QVERIFY(!screen->restoreDialog());

    QCOMPARE(seenFailure, failText);
    const QList<DeviceRecord> got = m_sim->restoredRecords(m_phone);
    switch (End(end)) {
    case Succeeded:
        QCOMPARE(finalProgress, 1000);
        QVERIFY(!closedOnFailure);
        if (retry) {
            // The same thread ran again and went on after what the device
            // kept of the first run, which it did not get a second time.
            QCOMPARE(retryThread, firstThread);
            QCOMPARE(titles(got), titles(all));
        } else {
            QCOMPARE(titles(got), titles(all));
        }
        // Only the contact part is compared: with 5 contacts the text has to begin with "5
        // item(s)/".
        QVERIFY(counts.startsWith(QStringLiteral("%1 item(s)/").arg(int(std::count_if(
            all.cbegin(), all.cend(), [](const DeviceRecord& r) { return r.kind == DeviceRecord::Contact; })))));
        break;
    case Failed:
        QVERIFY(closedOnFailure);
        QVERIFY(got.size() < all.size());
        // What did arrive must be the beginning of the marked list, without gaps or changes of
        // order. This holds for zero records too.
        QCOMPARE(titles(got), titles(all.mid(0, got.size())));
        if (failAt >= 0)
            QCOMPARE(got.size(), failAt);
        break;
    case Closed:
        // Closed by the confirmed stop, once the thread had ended, with
        // part of the records on the device.
        QVERIFY(stopped);
        // Empty counts show that the success page never came up; together with closedOnFailure
        // being false, the confirmed stop is the only way the dialog can have ended.
        QVERIFY(counts.isEmpty() && !closedOnFailure);
        QVERIFY(got.size() > 0 && got.size() < all.size());
        QCOMPARE(titles(got), titles(all.mid(0, got.size())));
        break;
    }
    const bool asked = boxTexts().contains(kStopQuestion);
    QCOMPARE(asked, action == StopYes || action == CloseYes || action == StopCancel || action == EscapeCancel);
    // The review's multiple-devices warning waits until the restore dialog
    // is gone; the backup page behind it says nothing while the review
    // watches the devices.
    if (action == SecondDevice) {
        QCOMPARE(multipleWhileOpen, 0);
        QTRY_COMPARE(multipleWarnings(), 1);
        // Lets queued events run, so that a second warning would have its chance to appear before
        // the count is checked again.
        QVERIFY(drainQueued());
        QCOMPARE(multipleWarnings(), 1);
    }
    // The loss of the device must also reach CDevice's list. That happens by way of events, hence
    // the waiting check.
    if (action == Unplug || failure == int(RecordWriteResult::DeviceGone))
        QTRY_VERIFY(CDevice::instance()->deviceList().isEmpty());
}

// The device leaves while the notice about other kinds is open: the
// progress dialog cannot start, says why and can be closed.
void TstRestore::deviceLeavesWhileNoticeIsOpen()
{
    MainWindow w;
    QVERIFY(openReview(w));
    frmRecoverReview* screen = w.reviewScreen();
    mark(screen->resultStore(), {DT_Contact, DT_Message});

    // Each of these is set by the User and checked after the restore has ended, so a step that
    // never ran fails the case.
    bool noticeSeen = false;
    QString failed;
    bool stopHidden = false;
    bool closed = false;
    User user([&] {
        if (dlgRestoreTypesOverflow* notice = visibleNotice()) {
            if (noticeSeen)
                return;
            noticeSeen = true;
            m_sim->removeDevice(m_phone);
            later([this, notice] {
                // OK is clicked only after the device has left the list, so that the progress
                // dialog opens without one. The wait runs the event loop, and noticeSeen keeps the
                // polls during it from acting again.
                QTRY_VERIFY(CDevice::instance()->deviceList().isEmpty());
                widget<QPushButton>(notice, "btnOk")->click();
            });
            return;
        }
        dlgRestoreProgress* dlg = screen->restoreDialog();
        if (!dlg || !dlg->isVisible() || closed)
            return;
        failed = failureText(dlg);
        stopHidden = widget<QToolButton>(dlg, "btnStop")->isHidden();
        // A null run shows that no restore was started at all, unlike the failures in
        // restoreRuns(), where a run exists and has ended.
        QVERIFY(!dlg->restoreRun());
        closed = true;
        later([dlg] { QVERIFY(dlg->close()); });
    });
    screen->startRestoreToDevice();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isRestoring(), 60000);
    QVERIFY(noticeSeen);
    QVERIFY(closed);
    QCOMPARE(failed, kDisconnected);
    QVERIFY(stopHidden);
    QVERIFY(m_sim->restoredRecords(m_phone).isEmpty());
}

// A second device plugged in during a restore-mode review: the review tells
// it once; the hidden backup page, whose device watch the review has taken,
// says nothing. Once the review has ended the page watches again.
void TstRestore::secondDeviceIsToldByTheReviewOnly()
{
    MainWindowBase base;
    QVERIFY(!base.reviewWatchesDevices());
    MainWindow& w = *base.mainWindow();
    // As the user comes: the backup page (which takes the device signals
    // over), then a local backup opened from it.
    w.startScreen()->showBackupRestorePage();
    QVERIFY(w.startScreen()->isBackupPageCurrent());
    // Lets the backup page finish its queued work before the review takes the watch over, so that
    // nothing late from the page is counted below.
    QVERIFY(drainQueued());
    QVERIFY(openReview(w));
    QVERIFY(base.reviewWatchesDevices());

    DeviceInfo info;
    info.udid = QStringLiteral("second-phone");
    info.productType = QStringLiteral("iPhone10,1");
    _device_st* second = m_sim->addDevice(info);
    // Waits for the device list before the warning, so a failure tells whether the device or the
    // message was absent.
    QTRY_COMPARE(CDevice::instance()->deviceList().size(), 2);
    QTRY_COMPARE(multipleWarnings(), 1);
    QVERIFY(drainQueued());
    QCOMPARE(multipleWarnings(), 1);

    // Home: the mark is gone with the review.
    frmRecoverReview* screen = w.reviewScreen();
    screen->onBackHome();
    // Leaving the review takes time, so both conditions are waited for before the mark and the
    // current page are checked.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isReviewActive() && !screen->isLeaving(), 30000);
    QVERIFY(!base.reviewWatchesDevices());
    QVERIFY(!w.isReviewPageCurrent());
    // Goes back to one device, so that the third phone again takes the number from one to two, as
    // the second did.
    m_sim->removeDevice(second);
    QTRY_COMPARE(CDevice::instance()->deviceList().size(), 1);
    QVERIFY(drainQueued());
    // The history still holds the review's warning, so the page's own one is checked as an
    // increase by one.
    const int before = multipleWarnings();
    info.udid = QStringLiteral("third-phone");
    m_sim->addDevice(info);
    // Now the start screen's backup page is the one that tells.
    QTRY_COMPARE(multipleWarnings(), before + 1);
}

// The same marked records restored twice through the review: the second
// run writes nothing and its success page says that everything was on the
// device already, instead of claiming it restored them.
void TstRestore::restoredAgainSaysItWasThere()
{
    MainWindow w;
    QVERIFY(openReview(w));
    frmRecoverReview* screen = w.reviewScreen();
    const QList<DeviceRecord> all = mark(screen->resultStore(), {DT_Contact, DT_Note});
    QVERIFY(all.size() >= 4);

    QStringList headings;
    QStringList texts;
    QStringList counted;
    // Each call has its own User and its own seen flag. A failing check returns from this lambda
    // only, not from the test function, so the list comparisons after both calls also catch a run
    // that broke off.
    auto runOnce = [&] {
        bool seen = false;
        User user([&] {
            dlgRestoreProgress* dlg = screen->restoreDialog();
            if (!dlg || !dlg->isVisible() || seen || !onSuccessPage(dlg))
                return;
            seen = true;
            headings << widget<QLabel>(dlg, "label_2")->text();
            texts << widget<QLabel>(dlg, "label_3")->text();
            counted << widget<QLabel>(dlg, "lblContactCount")->text() + QLatin1Char('/')
                    + widget<QLabel>(dlg, "lblNoteCount")->text();
            later([dlg] { widget<QPushButton>(dlg, "btnOk")->click(); });
        });
        screen->startRestoreToDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isRestoring(), 60000);
        QVERIFY(seen);
    };
    runOnce();
    QCOMPARE(m_sim->restoredRecords(m_phone).size(), all.size());
    // The rows are not marked again: the marks of the first run still stand, and the same records
    // are offered a second time.
    runOnce();
    // Nothing twice on the device.
    QCOMPARE(titles(m_sim->restoredRecords(m_phone)), titles(all));
    QCOMPARE(headings, (QStringList{QStringLiteral("Congratulations!"), QStringLiteral("Already on your device")}));
    QCOMPARE(texts, (QStringList{
        QStringLiteral("You have restored data to your device successfully."),
        QStringLiteral("Every selected item was on your device already; nothing was written again.")}));
    // The counts still say what of the selection is on the device.
    QCOMPARE(counted.size(), 2);
    QCOMPARE(counted[0], counted[1]);
}

// ------------------------------------------------- a restore run once more

namespace {
// The record numbers in runAgainWritesNothingTwice_data() are built on this count, as contacts go
// before notes.
const int kContacts = 25;
const int kNotes = 8;

// 25 contacts and 8 notes, all marked. Contacts 3 and 4 are the same card
// (a backup may hold a contact twice): both must end on the device, once each.
void fillStore(VqBackup& store)
{
    VqData* contacts = store.createVqData(DT_Contact);
    for (int i = 1; i <= kContacts; ++i) {
        // Contacts 3 and 4 also share the phone number, so nothing in their cards tells them
        // apart. The neighbours are named by number, such as "Contact 2" and "Contact 5".
        const QString name = i == 3 || i == 4 ? QStringLiteral("Twin") : QStringLiteral("Contact %1").arg(i);
        auto* record = new VqContactPrivate;
        record->setHeaderText(0, name);
        record->addProperty(new VqContactProperty(3, "3", "_$!<Mobile>!$_", {QStringLiteral("+1 555 0100")}));
        auto* item = new VqContactItem({name, QStringLiteral("+1 555 0100")}, record);
        contacts->addItem(item);
        contacts->setRecover(item, true);
    }
    VqData* notes = store.createVqData(DT_Note);
    for (int i = 1; i <= kNotes; ++i) {
        // The text goes into the fifth value, index 4, the same place from which mark() reads a
        // note's text.
        auto* item = new VqNoteItem({QStringLiteral("Note %1").arg(i), QString(), QString(), QString(),
                                     QStringLiteral("Text of note %1").arg(i)});
        notes->addItem(item);
        notes->setRecover(item, true);
    }
}

// Null when no device is current, so callers that need a handle wait for DeviceNormal first.
void* currentHandle()
{
    CDevice* device = CDevice::instance();
    return device->currentDevice() ? device->getDeviceHandle(device->currentDevice()) : nullptr;
}

QString counts(dlgRestoreProgress* dlg)
{
    return widget<QLabel>(dlg, "lblContactCount")->text() + QLatin1Char('/')
        + widget<QLabel>(dlg, "lblNoteCount")->text();
}
} // namespace

void TstRestore::runAgainWritesNothingTwice_data()
{
    QTest::addColumn<int>("failAt");   // record (contacts first, from 1) the device fails on; 0 none
    QTest::addColumn<int>("failure");  // RecordWriteResult
    QTest::addColumn<bool>("retry");   // again with Retry; else a new restore after closing
    const int fail = int(RecordWriteResult::Fail);
    const int gone = int(RecordWriteResult::DeviceGone);
    // Contact 3 is the first of the twins. The device keeps it, so the second run must skip one
    // "Twin" and still write the other.
    QTest::newRow("contact 3 refused, Retry") << 3 << fail << true;
    // Note 3 is record 25 + 3 = 28, so the contacts and three notes are on the device when the
    // second run begins.
    QTest::newRow("note 3 refused, Retry") << kContacts + 3 << fail << true;
    QTest::newRow("device drops at contact 3, comes back, Retry") << 3 << gone << true;
    QTest::newRow("contact 3 refused, restored again") << 3 << fail << false;
    QTest::newRow("note 5 refused, restored again") << kContacts + 5 << fail << false;
    // Here failAt is 0, so no failure is set up: the first run writes all 33 records and the
    // second finds them there.
    QTest::newRow("restored, then restored again") << 0 << fail << false;
}

// Works on the progress dialog without the review. The dialog is shown with show() and does not
// block, so the function waits and clicks by itself and needs no User.
void TstRestore::runAgainWritesNothingTwice()
{
    QFETCH(int, failAt);
    QFETCH(int, failure);
    QFETCH(bool, retry);
    VqBackup store;
    fillStore(store);
    QStringList expected;
    for (int t : {DT_Contact, DT_Note})
        for (VqAbstractItem* item : store.getVqData(t)->recoverItems())
            expected << QString::number(t == DT_Contact ? int(DeviceRecord::Contact) : int(DeviceRecord::Note))
                    + QLatin1Char(':') + item->value(0);
    // Sorted like the received titles below, so this case checks that each record is there once,
    // and leaves the order open.
    expected.sort();
    const QString allThere = QStringLiteral("%1 item(s)/%2 item(s)").arg(kContacts).arg(kNotes);

    m_sim->setRestoreStepMs(1);
    if (failAt > 0)
        m_sim->failNextRestore(RecordWriteResult(failure), failAt);
    dlgRestoreProgress first;
    // setData() and show() are all it takes to start the run; there is no separate call for it.
    first.setData(&store, {DT_Contact, DT_Note}, currentHandle());
    first.show();
    QTRY_VERIFY_WITH_TIMEOUT(onSuccessPage(&first) || !failureText(&first).isEmpty(), 60000);
    if (failAt > 0) {
        QVERIFY(!failureText(&first).isEmpty());
        // The device kept every record up to the one it failed on, that one too.
        QCOMPARE(m_sim->restoredRecords(m_phone).size(), failAt);
        // The status must have gone to DeviceOff before the phone returns, or the wait for
        // DeviceNormal could pass on the old state. The same udid has to give the same handle,
        // because Retry is clicked without a new setData().
        if (failure == int(RecordWriteResult::DeviceGone)) {
            QTRY_COMPARE(CDevice::instance()->currentDeviceStatus(), int(DeviceOff));
            DeviceInfo info;
            info.udid = QStringLiteral("restore-target");
            info.productType = QStringLiteral("iPhone9,1");
            QCOMPARE(m_sim->addDevice(info), m_phone);
            QTRY_COMPARE(CDevice::instance()->currentDeviceStatus(), int(DeviceNormal));
        }
    } else {
        QCOMPARE(counts(&first), allThere);
    }

    // Declared outside the branch so that the second dialog lives to the end of the function;
    // again points to whichever dialog does the last run.
    std::unique_ptr<dlgRestoreProgress> second;
    dlgRestoreProgress* again = &first;
    if (retry) {
        // The same dialog goes on with the store and the handle it was given before.
        widget<QToolButton>(&first, "btnRetry")->click();
    } else {
        QVERIFY(first.close());
        second.reset(new dlgRestoreProgress);
        again = second.get();
        again->setData(&store, {DT_Contact, DT_Note}, currentHandle());
        again->show();
    }
    // In the Retry rows the first run ended in the failure state, so a success page can only come
    // from the second run.
    QTRY_VERIFY_WITH_TIMEOUT(onSuccessPage(again), 60000);
    // Everything is on the device once, and the counts say all of it is.
    QCOMPARE(counts(again), allThere);
    // What the device held already is told, not claimed as restored.
    const QString told = widget<QLabel>(again, "label_3")->text();
    // After a failure at record 3 the message must say that 3 items were there already, and after
    // note 3 it must say 28.
    if (failAt == 0)
        QCOMPARE(told, QStringLiteral("Every selected item was on your device already; nothing was written again."));
    else
        QCOMPARE(told, QStringLiteral("You have restored data to your device successfully. %1 of the items were on "
                                      "your device already and were not written again.").arg(failAt));
    QStringList got = titles(m_sim->restoredRecords(m_phone));
    got.sort();
    QCOMPARE(got, expected);
    // Two is the exact number: one would mean that the second twin was taken for a duplicate,
    // three that one of them was written again.
    QCOMPARE(got.filter(QStringLiteral(":Twin")).size(), 2);
}

// ------------------------------------------------------ what a device gets

void TstRestore::contactBecomesVCard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QStringList>("lines");
    // The name is split at its last space: "Jr." goes to the first part of N and the rest,
    // escaped, to the second, while FN keeps the whole. A comma, semicolon or backslash gets a
    // backslash before it, and a line break becomes a backslash and an n. With no organisation
    // there is no ORG line.
    QTest::newRow("text escaped, address-book labels as types")
        << "Doe, Jane; Jr." << QString() << "line 1\nline 2 \\ end"
        << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:Jr.;Doe\\, Jane\\;;;;", "FN:Doe\\, Jane\\; Jr.",
                       "BDAY:2023-03-08", "TEL;TYPE=VOICE,CELL:+1 (555) 010-0199",
                       "EMAIL;TYPE=INTERNET,HOME:jane@example.com",
                       "ADR;TYPE=WORK:;;1 Main St;Springfield;;12345;USA", "NOTE:line 1\\nline 2 \\\\ end",
                       "END:VCARD"};
    // With an empty name the parts of N stay empty and FN takes the organisation. Empty notes give
    // no NOTE line.
    QTest::newRow("no name: the shown name") << QString() << "ACME" << QString()
        << QStringList{"BEGIN:VCARD", "VERSION:3.0", "N:;;;;", "FN:ACME", "ORG:ACME;", "BDAY:2023-03-08",
                       "TEL;TYPE=VOICE,CELL:+1 (555) 010-0199", "EMAIL;TYPE=INTERNET,HOME:jane@example.com",
                       "ADR;TYPE=WORK:;;1 Main St;Springfield;;12345;USA", "END:VCARD"};
}

// Builds one contact by hand and converts it without a device. The phone, mail, address and
// birthday are the same in both rows, so their lines are expected in both.
void TstRestore::contactBecomesVCard()
{
    QFETCH(QString, name);
    QFETCH(QString, organisation);
    QFETCH(QString, notes);
    QFETCH(QStringList, lines);
    auto* record = new VqContactPrivate;
    record->setHeaderText(0, name);
    record->setHeaderText(5, organisation);
    record->setNotes(notes);
    // The format 'f' with 0 decimals gives plain digits without an exponent. Both rows expect this
    // value as BDAY:2023-03-08, so a change of kT1 means changing them as well.
    record->setBirthday(QString::number(RecordFixture::kT1, 'f', 0));
    record->addProperty(new VqContactProperty(3, "3", "_$!<Mobile>!$_", {"+1 (555) 010-0199"}));
    record->addProperty(new VqContactProperty(4, "4", "_$!<Home>!$_", {"jane@example.com"}));
    // The five parts follow two empty fields in ADR, and the empty third part stays as an empty
    // field between city and postal code.
    record->addProperty(new VqContactProperty(5, "5", "_$!<Work>!$_", {"1 Main St", "Springfield", "", "12345", "USA"}));
    // No line is expected for this property: a kind that the card does not cover must be left out
    // without disturbing the others.
    record->addProperty(new VqContactProperty(16, "16", "", {"ignored"}));
    const VqContactItem item({name.isEmpty() ? organisation : name, "+1 (555) 010-0199"}, record);
    const DeviceRecord r = BackupRestore::contactRecord(&item);
    QCOMPARE(r.kind, DeviceRecord::Contact);
    QCOMPARE(r.title, item.value(0));
    // Checked on its own, because the split below drops the empty piece after the last line break
    // and would not notice if the break were absent.
    QVERIFY(r.body.endsWith(QLatin1String("\r\n")));
    // Comparing the whole list also fixes the order of the lines and rules out extra ones.
    QCOMPARE(r.body.split(QLatin1String("\r\n"), Qt::SkipEmptyParts), lines);
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstRestore)
#include "tst_restore.moc"
