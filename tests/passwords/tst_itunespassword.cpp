/*
 * Drives the backup password dialog with simulated keys and clicks against encrypted backups
 * written to a temporary directory, then checks the result, the error texts and what stays
 * remembered. A test makes a backup, puts a View on the dialog's widgets, queues pairs of
 * condition and action in a Script, and enters the modal loop through runDialog. The script must
 * be filled first, because exec() returns only once the dialog has ended. Values noted by the
 * script are compared after that. Backups with few derivation rounds answer quickly; one slow
 * backup, shared between tests, keeps a check running while the script clicks.
 */
#include "BackupCrypto.h"
#include "BackupFixture.h"
#include "BackupPasswordCheck.h"
#include "CiTunesBackup.h"
#include "TestClock.h"
#include "DlgiTunesBacupPassword.h"
#include "JxSettings.h"
#include "PasswordTestEnv.h"
#include "PreferenceData.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QUuid>

#include <memory>

namespace {
// The quiet error line holds one blank, not an empty text, so a comparison with an empty string
// would fail.
const QString kNoError = QStringLiteral(" ");
const QString kWrong = QStringLiteral("The password is incorrect. Please enter it again.");
const QString kDamaged = QStringLiteral("The iTunes backup file is damaged and cannot be opened.");
// These values are compared with the stacked widget's current index, so they have to match the
// order of its pages.
enum { Password = DlgiTunesBacupPassword::PagePassword, Waiting = DlgiTunesBacupPassword::PageWaiting,
       Question = DlgiTunesBacupPassword::PageCancel };

// The widgets a user sees, by their object names.
struct View {
    // Recording starts here: a page already showing is not in `seen`, only later switches are. The
    // lambda keeps `this`, so the View must stay at its address, uncopied, for as long as the
    // dialog can change pages.
    explicit View(DlgiTunesBacupPassword* d)
        : dlg(d), pages(d->findChild<QStackedWidget*>("stackedWidget")), edit(d->findChild<QLineEdit*>("editCode")),
          error(d->findChild<QLabel*>("lblError")), ok(d->findChild<QPushButton*>("btnOk")),
          cancel(d->findChild<QPushButton*>("btnCancel")), yes(d->findChild<QPushButton*>("btnYes")),
          no(d->findChild<QPushButton*>("btnNo"))
    {
        QObject::connect(pages, &QStackedWidget::currentChanged, d, [this](int p) { seen << p; });
    }
    int page() const { return pages->currentIndex(); }
    // Counts switches to a page, not whether it shows now. Steps combine it with page() to tell
    // the second showing of a page from the first.
    int shown(int p) const { return seen.count(p); }
    // Adds to what the field already holds and clears nothing, so a second try relies on the
    // dialog having emptied the field. The flag picks which of the two ways to submit is
    // exercised.
    void type(const QString& text, bool viaReturn)
    {
        QTest::keyClicks(edit, text);
        if (viaReturn)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(ok, Qt::LeftButton);
    }
    // Together with checkFinished() this tells three states apart: both are false when there is no
    // thread or it has not been started yet.
    bool checkRunning() const { return dlg->checkThread() && dlg->checkThread()->isRunning(); }
    bool checkFinished() const { return dlg->checkThread() && dlg->checkThread()->isFinished(); }

    DlgiTunesBacupPassword* dlg;
    QStackedWidget* pages;
    QLineEdit* edit;
    QLabel* error;
    QPushButton* ok;
    QPushButton* cancel;
    QPushButton* yes;
    QPushButton* no;
    QList<int> seen;
};

// Returns what exec() returns. The time limit ends the dialog with -1, which is neither Rejected
// (0) nor Accepted (1), so a stalled script fails whichever result the caller expects.
int runDialog(DlgiTunesBacupPassword* dlg, CiTunesBackup* backup)
{
    dlg->run(backup);
    dlg->adjustSize();
    // A script that stalls must fail the test, not hang it.
    QTimer::singleShot(60000, dlg, [dlg] { dlg->done(-1); });
    return dlg->exec();
}

QString remembered(const QString& udid)
{
    return PreferenceData::instance()->iTunesPassword(udid);
}

#ifdef KAL_SANITIZED
// The sanitizers slow every round of the key derivation many times over.
constexpr quint32 kSlowDpic = 100000;
#else
// A balance: a check must still be running when the script has clicked through the cancel
// question, yet two checks in a row have to fit into the 60 seconds of runDialog.
constexpr quint32 kSlowDpic = 3000000;
#endif

// A key bag with iteration counts no iOS uses.
QByteArray hostileKeyBag()
{
    using namespace BackupFixture;
    // 4000000000 fits an unsigned 32-bit number but would be negative in a signed one. The rest
    // has the usual layout, a header and then one class entry that begins at the second UUID, so
    // the count is what stands out, not the structure.
    return tlvInt("VERS", 4) + tlvInt("TYPE", 1) + tlv("UUID", randomBytes(16)) + tlvInt("WRAP", 0)
        + tlv("SALT", randomBytes(20)) + tlvInt("ITER", 10) + tlvInt("DPIC", 4000000000u)
        + tlv("DPSL", randomBytes(20)) + tlv("UUID", randomBytes(16)) + tlvInt("CLAS", 3) + tlvInt("WRAP", 2)
        + tlvInt("KTYP", 0) + tlv("WPKY", randomBytes(40));
}
} // namespace

// Qt Test runs the private slots in the order of declaration, initTestCase first, and calls a test
// once for each row of its _data slot. Apart from the slow one, the backups are made per test, so
// a password stored by one test is not found by another.
class TstiTunesPassword : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void passwordFlow_data();
    void passwordFlow();
    void emptyAndBlankFieldsStartNoCheck();
    void damagedBackup_data();
    void damagedBackup();

    void cancelThenNoAfterSuccessAccepts();
    void cancelThenNoAfterFailureAsksAgain();
    void successNoticedDuringQuestionIsRememberedEvenOnYes();
    void givingUpBeforeTheAnswerStoresNothing();
    void secondPasswordAfterTheQuestion_data();
    void secondPasswordAfterTheQuestion();
    void nextRunWaitsForTheAbandonedCheck();
    void destroyingTheDialogLeavesTheCheckToEnd();

private:
    // An encrypted backup under a fresh device id (upper case, as devices
    // report it).
    std::unique_ptr<CiTunesBackup> makeBackup(const QString& password, quint32 dpic = 10,
                                              const QByteArray& keyBag = QByteArray());

    // Members are destroyed in reverse order: the slow reader goes before the directory that holds
    // its files. Both directories delete their content when they go.
    QTemporaryDir m_home;
    QTemporaryDir m_root;
    std::unique_ptr<CiTunesBackup> m_slow;  // a check costs about a second
};

void TstiTunesPassword::initTestCase()
{
    // The private home comes before the first use of the settings in this program, so that the
    // tests work on their own files from the start.
    usePrivateHome(m_home);
    JxSettings::instance()->setFileName(m_home.filePath("settings.ini"));
    // Seconds of key derivation for a wrong password; a right one is kept
    // for the session, so the slow backup is only ever given wrong ones.
    m_slow = makeBackup("slow secret", kSlowDpic);
    // When initTestCase fails, Qt Test runs none of the test functions. That is why they use
    // m_slow without testing it for null.
    QVERIFY(m_slow);
}

// Gives null when the backup cannot be written, read or is not encrypted, so callers test the
// pointer before they open a dialog. The default of 10 rounds makes a check almost instant.
std::unique_ptr<CiTunesBackup> TstiTunesPassword::makeBackup(const QString& password, quint32 dpic,
                                                             const QByteArray& keyBag)
{
    BackupFixture::Options o;
    // The new id keeps remembered passwords of different backups apart. Upper case matters:
    // passwordFlow looks the entry up under the lower-case id, which would prove nothing if both
    // were the same.
    o.udid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    o.encrypted = true;
    o.password = password;
    o.dpic = dpic;
    o.keyBagOverride = keyBag;
    const BackupFixture::Result r = BackupFixture::write(m_root.path(), o);
    if (!r.ok)
        return nullptr;
    auto b = std::make_unique<CiTunesBackup>();
    // A backup with a broken key bag must get through here too: its damage is to show when a
    // password is checked, not when the backup is read.
    if (!b->parseFromPath(r.path) || !b->isEncrypted())
        return nullptr;
    return b;
}

void TstiTunesPassword::passwordFlow_data()
{
    QTest::addColumn<QString>("real");
    QTest::addColumn<QString>("stored");     // remembered before the dialog
    QTest::addColumn<QStringList>("typed");  // one per showing of the password page
    // An accepted row has as many errors as typed passwords. A row that gives up has one more, for
    // the showing on which Escape is pressed: "nope" goes with kNoError and then kWrong.
    QTest::addColumn<QStringList>("errors"); // error line at each showing
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("storedAfter");

    // With nothing typed and acceptance expected, the script gets no steps. Should the password
    // page appear after all, nobody answers it, and the time limit turns the result into -1.
    QTest::newRow("remembered password is used first and silently")
        << "secret" << "secret" << QStringList() << QStringList() << true << "secret";
    QTest::newRow("nothing remembered, right password typed")
        << "secret" << "" << QStringList{"secret"} << QStringList{kNoError} << true << "secret";
    QTest::newRow("wrong remembered says nothing, wrong typed says so")
        << "secret" << "old" << QStringList{"nope", "secret"} << QStringList{kNoError, kWrong} << true << "secret";
    // The stripped form is tried first and must fail. A dialog that trimmed its input would fail
    // on the second try as well.
    QTest::newRow("blanks are part of the password")
        << " secret " << "" << QStringList{"secret", " secret "} << QStringList{kNoError, kWrong} << true
        << " secret ";
    QTest::newRow("wrong password and giving up store nothing")
        << "secret" << "" << QStringList{"nope"} << QStringList{kNoError, kWrong} << false << "";
    // The remembered "old" fails before the page appears, yet the error line stays quiet: the user
    // has typed nothing that could be wrong.
    QTest::newRow("giving up keeps the remembered one")
        << "secret" << "old" << QStringList() << QStringList{kNoError} << false << "old";
}

void TstiTunesPassword::passwordFlow()
{
    QFETCH(QString, real);
    QFETCH(QString, stored);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, errors);
    QFETCH(bool, accepted);
    QFETCH(QString, storedAfter);

    auto backup = makeBackup(real);
    QVERIFY(backup);
    if (!stored.isEmpty())
        PreferenceData::instance()->saveITunesPassword(backup->udid(), stored);

    DlgiTunesBacupPassword dlg;
    View v(&dlg);
    QStringList errorsSeen;
    QList<bool> okWhenEmpty;
    Script s;
    // Runs one turn past the typed passwords; that last turn gives up, or adds nothing when the
    // row is accepted. With "nope" typed and no acceptance, turn 0 types it and turn 1 presses
    // Escape. Waiting for showing i + 1 keeps a step from acting on the showing before its own.
    for (int i = 0; i <= typed.size(); ++i) {
        if (!accepted && i == typed.size()) {
            // Give up: Escape asks first, Yes ends.
            s.when([&v, i] { return v.page() == Password && v.shown(Password) == i + 1; },
                   [&] {
                       errorsSeen << v.error->text();
                       QTest::keyClick(v.edit, Qt::Key_Escape);
                   });
            s.when([&v] { return v.page() == Question; }, [&v] { QTest::mouseClick(v.yes, Qt::LeftButton); });
        } else if (i < typed.size()) {
            // The turn number is captured by value because the steps run inside exec(), when the
            // loop variable is long gone. The lists captured by reference live until the test
            // ends.
            s.when([&v, i] { return v.page() == Password && v.shown(Password) == i + 1; },
                   [&, i] {
                       errorsSeen << v.error->text();
                       // Read before typing, so it tells whether OK is disabled each time the page
                       // comes up, also after a wrong password.
                       okWhenEmpty << v.ok->isEnabled();
                       // Turn 0 submits with Return, turn 1 with the button, so rows with two
                       // passwords cover both ways.
                       v.type(typed[i], i % 2 == 0);
                   });
        }
    }
    const int result = runDialog(&dlg, backup.get());

    QCOMPARE(result, accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(dlg.isAccepted(), accepted);
    QVERIFY(s.done());
    QCOMPARE(errorsSeen, errors);
    QVERIFY(!okWhenEmpty.contains(true));
    if (accepted)
        QCOMPARE(dlg.password(), storedAfter);
    QCOMPARE(remembered(backup->udid()), storedAfter);

    // Kept only in protected form, under the lower-case device id.
    QSettings settings;
    const QString key = "iTunesPassword/" + backup->udid().toLower();
    // The entry must be absent when nothing is to be remembered; an entry with an empty value
    // would fail here.
    QCOMPARE(settings.contains(key), !storedAfter.isEmpty());
    QFile file(settings.fileName());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        // Wrong passwords are searched for as well as the real one. The trimmed form is found with
        // or without its outer blanks, and empty texts are left out because every content contains
        // them.
        for (const QString& p : QStringList{real, stored} + typed)
            if (!p.trimmed().isEmpty())
                QVERIFY2(!content.contains(p.trimmed().toUtf8()), "a password is in the settings in clear");
    }
}

void TstiTunesPassword::emptyAndBlankFieldsStartNoCheck()
{
    auto backup = makeBackup("secret");
    QVERIFY(backup);
    DlgiTunesBacupPassword dlg;
    View v(&dlg);
    // Each flag starts as the opposite of what is expected, so a step that never ran cannot pass
    // for a good result.
    bool okEmpty = true, okBlanks = false, stayed = false, startedCheck = true;
    Script s;
    s.when([&v] { return v.page() == Password; },
           [&] {
               okEmpty = v.ok->isEnabled();
               QTest::keyClick(v.edit, Qt::Key_Return);
               QTest::keyClicks(v.edit, "   ");
               okBlanks = v.ok->isEnabled();
               QTest::mouseClick(v.ok, Qt::LeftButton);
               QTest::keyClick(v.edit, Qt::Key_Return);
               // Blanks enable the button, but submitting them must change nothing: same page, and
               // the three blanks still in the field.
               stayed = v.page() == Password && v.edit->text() == "   ";
               // Looks for a finished check too, since a quick one could already be over by now.
               startedCheck = v.checkRunning() || v.checkFinished();
               dlg.close();  // asks first
           });
    s.when([&v] { return v.page() == Question; }, [&dlg] { dlg.close(); });  // a second close ends
    QCOMPARE(runDialog(&dlg, backup.get()), int(QDialog::Rejected));
    QVERIFY(s.done());
    QVERIFY(!okEmpty);
    QVERIFY(okBlanks);
    QVERIFY(stayed);
    QVERIFY(!startedCheck);
    QVERIFY(!dlg.isAccepted());
    QVERIFY(remembered(backup->udid()).isEmpty());
}

void TstiTunesPassword::damagedBackup_data()
{
    QTest::addColumn<QByteArray>("keyBag");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("errors");
    // The first showing is quiet because no password has been tried yet; the damage is reported
    // after the first one typed.
    QTest::newRow("key bag that is no key bag, typed password")
        << QByteArray("this is not a key bag at all") << "" << QStringList{kNoError, kDamaged};
    // Unlike a wrong remembered password, which is passed over in silence, damage found with a
    // remembered one is shown at the first showing, since no typed password could help.
    QTest::newRow("hostile iteration counts, remembered password said at once")
        << hostileKeyBag() << "secret" << QStringList{kDamaged, kDamaged};
}

void TstiTunesPassword::damagedBackup()
{
    QFETCH(QByteArray, keyBag);
    QFETCH(QString, stored);
    QFETCH(QStringList, errors);
    // The typed password is the right one, so the error can only come from the key bag.
    auto backup = makeBackup("secret", 10, keyBag);
    QVERIFY(backup);
    if (!stored.isEmpty())
        PreferenceData::instance()->saveITunesPassword(backup->udid(), stored);
    DlgiTunesBacupPassword dlg;
    View v(&dlg);
    QStringList seen;
    // The counter covers the whole program run, so only the difference counts. It is read after
    // the backup was made, which keeps any rounds spent on that out of it.
    const quint64 derivedBefore = BackupCrypto::pbkdf2IterationsRun();
    Script s;
    s.when([&v] { return v.page() == Password; },
           [&] {
               seen << v.error->text();
               v.type("secret", true);
           });
    s.when([&v] { return v.page() == Password && v.shown(Password) == 2; },
           [&] {
               seen << v.error->text();
               QTest::keyClick(v.edit, Qt::Key_Escape);
           });
    s.when([&v] { return v.page() == Question; }, [&v] { QTest::mouseClick(v.yes, Qt::LeftButton); });
    QCOMPARE(runDialog(&dlg, backup.get()), int(QDialog::Rejected));
    QVERIFY(s.done());
    QCOMPARE(seen, errors);
    // Refused or unparsable at once: not one round of key derivation ran.
    QCOMPARE(BackupCrypto::pbkdf2IterationsRun() - derivedBefore, quint64(0));
}

void TstiTunesPassword::cancelThenNoAfterSuccessAccepts()
{
    auto backup = makeBackup("secret");
    QVERIFY(backup);
    DlgiTunesBacupPassword dlg;
    View v(&dlg);
    Script s;
    s.when([&v] { return v.page() == Password; }, [&v] { v.type("secret", false); });
    // With 10 rounds the check is over almost at once. The click still finds the waiting page
    // because the dialog keeps it up for a while.
    s.when([&v] { return v.page() == Waiting && v.shown(Waiting) >= 1; },
           [&v] { QTest::mouseClick(v.cancel, Qt::LeftButton); });
    // Waiting for the end of the check puts the success before the No; the dialog must then accept
    // without asking for the password again.
    s.when([&v] { return v.page() == Question && v.checkFinished(); },
           [&v] { QTest::mouseClick(v.no, Qt::LeftButton); });
    QCOMPARE(runDialog(&dlg, backup.get()), int(QDialog::Accepted));
    QVERIFY(s.done());
    QVERIFY(dlg.isAccepted());
    QCOMPARE(dlg.password(), QString("secret"));
    QCOMPARE(remembered(backup->udid()), QString("secret"));
}

void TstiTunesPassword::cancelThenNoAfterFailureAsksAgain()
{
    auto backup = makeBackup("secret");
    QVERIFY(backup);
    // The dialog's delays move only when the script moves them.
    TestClock clock;
    // Created after the clock and destroyed before it, so the dialog never lives without the
    // controlled time.
    DlgiTunesBacupPassword dlg;
    View v(&dlg);
    QString errorAfterNo;
    Script s;
    // Time stands still until this step, so without it the first check would not begin and the
    // password page would not come.
    s.when([&dlg] { return dlg.isVisible(); }, [&clock] { clock.advance(1000); });  // the first check
    s.when([&v] { return v.page() == Password; }, [&v] { v.type("nope", true); });
    // Escape goes to the dialog itself, as the edit field is on a page that is not showing.
    s.when([&v] { return v.page() == Waiting && v.shown(Waiting) >= 1; },
           [&v] { QTest::keyClick(v.dlg, Qt::Key_Escape); });
    // The dialog takes the answer once the waiting page has shown its
    // second; the question must stay.
    bool stayed = false;
    s.when([&v] { return v.page() == Question && v.checkFinished(); }, [&clock] { clock.advance(1000); });
    // A step of its own, not part of the one before, so that the dialog can act on the moved clock
    // before the page is looked at.
    s.when([] { return true; },
           [&] {
               stayed = v.page() == Question;
               QTest::mouseClick(v.no, Qt::LeftButton);
           });
    s.when([&v] { return v.page() == Password && v.shown(Password) == 2; },
           [&] {
               errorAfterNo = v.error->text();
               QTest::keyClick(v.edit, Qt::Key_Escape);
           });
    s.when([&v] { return v.page() == Question && v.shown(Question) == 2; },
           [&v] { QTest::mouseClick(v.yes, Qt::LeftButton); });
    QCOMPARE(runDialog(&dlg, backup.get()), int(QDialog::Rejected));
    QVERIFY(s.done());
    // Waiting, question, (still the question), then the password page again.
    QCOMPARE(v.seen.mid(v.seen.indexOf(Question), 2), QList<int>({Question, Password}));
    QCOMPARE(errorAfterNo, kWrong);
    QVERIFY(stayed);
    QVERIFY(remembered(backup->udid()).isEmpty());
}

// isAccepted() turns true while the question is still open, which is the sign that the dialog has
// noticed the success. Yes then takes the acceptance back but not the stored password: it was
// proved right, so the next run can use it.
void TstiTunesPassword::successNoticedDuringQuestionIsRememberedEvenOnYes()
{
    auto backup = makeBackup("secret");
    QVERIFY(backup);
    DlgiTunesBacupPassword dlg;
    View v(&dlg);
    bool stillOpen = false;
    Script s;
    s.when([&v] { return v.page() == Password; }, [&v] { v.type("secret", true); });
    s.when([&v] { return v.page() == Waiting && v.shown(Waiting) >= 1; }, [&dlg] { dlg.close(); });
    s.when([&] { return v.page() == Question && dlg.isAccepted(); },
           [&] {
               stillOpen = dlg.isVisible();
               QTest::mouseClick(v.yes, Qt::LeftButton);
           });
    QCOMPARE(runDialog(&dlg, backup.get()), int(QDialog::Rejected));
    QVERIFY(s.done());
    QVERIFY(stillOpen);  // the answer to the question decides
    QVERIFY(!dlg.isAccepted());
    QCOMPARE(remembered(backup->udid()), QString("secret"));
}

void TstiTunesPassword::givingUpBeforeTheAnswerStoresNothing()
{
    auto backup = makeBackup("secret");
    QVERIFY(backup);
    DlgiTunesBacupPassword dlg;
    View v(&dlg);
    Script s;
    s.when([&v] { return v.page() == Password; }, [&v] { v.type("secret", false); });
    s.when([&v] { return v.page() == Waiting && v.shown(Waiting) >= 1; },
           [&] {
               // Both happen in one step, with no return to the event loop between them. The
               // dialog therefore cannot take in the answer first, even if the quick check has
               // already finished.
               QTest::mouseClick(v.cancel, Qt::LeftButton);
               dlg.close();  // closing on the question gives up
           });
    QCOMPARE(runDialog(&dlg, backup.get()), int(QDialog::Rejected));
    QVERIFY(s.done());
    QVERIFY(!dlg.isAccepted());
    QVERIFY(remembered(backup->udid()).isEmpty());
}

void TstiTunesPassword::secondPasswordAfterTheQuestion_data()
{
    // When the user answers No on the cancel question asked while a check
    // ran: before its answer came, or after.
    QTest::addColumn<bool>("noAfterAnswer");
    QTest::newRow("No while the check runs") << false;
    QTest::newRow("No after the answer came") << true;
}

void TstiTunesPassword::secondPasswordAfterTheQuestion()
{
    QFETCH(bool, noAfterAnswer);
    DlgiTunesBacupPassword dlg;
    View v(&dlg);
    int answers = 0;
    QStringList errors;
    Script s;
    s.when([&v] { return v.page() == Password; },
           [&] {
               // Connected once, to the thread object that exists before the first try, so a final
               // count of 2 also shows that both tries ran on this object. With the dialog as
               // context the lambda runs in the dialog's thread, and the counter needs no lock.
               connect(dlg.checkThread(), &BackupPasswordCheck::finished, &dlg, [&answers] { ++answers; });
               v.type("wrong one", true);
           });
    s.when([&v] { return v.page() == Waiting && v.checkRunning(); },
           [&v] { QTest::mouseClick(v.cancel, Qt::LeftButton); });
    // In the first row No follows at once, while the slow check is still deriving its key; in the
    // second it waits until the answer has been counted.
    s.when([&] { return v.page() == Question && (noAfterAnswer ? answers == 1 : true); },
           [&v] { QTest::mouseClick(v.no, Qt::LeftButton); });
    // The first answer shows the password page again; a second try runs.
    s.when([&v] { return v.page() == Password && v.shown(Password) == 2; },
           [&] {
               errors << v.error->text();
               v.type("wrong two", false);
           });
    // The third showing is the first one plus one for each wrong answer.
    s.when([&v] { return v.page() == Password && v.shown(Password) == 3; },
           [&] {
               errors << v.error->text();
               QTest::keyClick(v.edit, Qt::Key_Escape);
           });
    s.when([&v] { return v.page() == Question && v.shown(Question) == 2; },
           [&v] { QTest::mouseClick(v.yes, Qt::LeftButton); });
    QCOMPARE(runDialog(&dlg, m_slow.get()), int(QDialog::Rejected));
    QVERIFY(s.done());
    // Each try was answered once and acted on once.
    QCOMPARE(answers, 2);
    QCOMPARE(errors, QStringList({kWrong, kWrong}));
    QVERIFY(!dlg.isAccepted());
    QVERIFY(!v.checkRunning());
    // This count belongs to the class, not to one dialog, so a check left over from elsewhere
    // would show up here too.
    QCOMPARE(BackupPasswordCheck::runningChecks(), 0);
}

void TstiTunesPassword::nextRunWaitsForTheAbandonedCheck()
{
    DlgiTunesBacupPassword dlg;
    View v(&dlg);
    QPointer<BackupPasswordCheck> abandoned;
    bool wasRunningAtYes = false;
    Script s;
    s.when([&v] { return v.page() == Password; }, [&v] { v.type("wrong", true); });
    s.when([&v] { return v.page() == Waiting && v.checkRunning(); },
           [&v] { QTest::mouseClick(v.cancel, Qt::LeftButton); });
    // No while the check runs: back to waiting.
    s.when([&v] { return v.page() == Question; }, [&v] { QTest::mouseClick(v.no, Qt::LeftButton); });
    // Requires exactly one question so far, so this step acts on the return to waiting after No.
    s.when([&v] { return v.page() == Waiting && v.shown(Question) == 1; },
           [&v] { QTest::mouseClick(v.cancel, Qt::LeftButton); });
    s.when([&v] { return v.page() == Question && v.shown(Question) == 2; },
           [&] {
               // Taken before Yes, while the dialog still surely holds this thread. The QPointer
               // turns null by itself once the object is deleted.
               abandoned = dlg.checkThread();
               wasRunningAtYes = v.checkRunning();
               QTest::mouseClick(v.yes, Qt::LeftButton);
           });
    QCOMPARE(runDialog(&dlg, m_slow.get()), int(QDialog::Rejected));
    QVERIFY(s.done());
    QVERIFY(wasRunningAtYes);
    QVERIFY(abandoned);
    // Set up while the abandoned check is still busy. Had it ended earlier, the spy would have
    // missed it and the count below would stay 0.
    QSignalSpy abandonedEnded(abandoned.data(), &BackupPasswordCheck::finished);

    // The same dialog on the next backup: its check starts only after the
    // abandoned one has returned.
    auto next = makeBackup("secret");
    QVERIFY(next);
    // With the right password remembered, the second run needs no typing and can accept by itself.
    PreferenceData::instance()->saveITunesPassword(next->udid(), "secret");
    int endedWhenNextCreated = -1;
    Script s2;
    // Acts when the dialog has a new thread object and notes how often the old one had ended by
    // then: 1 means the new check waited. If the old object is already deleted, data() is null and
    // the first half of the condition decides.
    s2.when([&] { return dlg.checkThread() && dlg.checkThread() != abandoned.data(); },
            [&] { endedWhenNextCreated = abandonedEnded.count(); });
    QCOMPARE(runDialog(&dlg, next.get()), int(QDialog::Accepted));
    QVERIFY(s2.done());
    QCOMPARE(endedWhenNextCreated, 1);
    // Keeps the event loop turning while it waits, which a deferred deletion needs.
    QTRY_VERIFY(abandoned.isNull());  // and the old thread object is gone
}

void TstiTunesPassword::destroyingTheDialogLeavesTheCheckToEnd()
{
    // The user gave up while the check ran; then the screen that owns the
    // dialog goes away before the library call has returned. Nobody waits:
    // the check ends on its own, its answer goes nowhere, and its thread
    // object goes afterwards (deleted under its running thread, it would end
    // the program).
    CiTunesBackup backup;
    // A reader of its own, so the result compared at the end can only come from this check and not
    // from an earlier test on m_slow. It outlives the check and can still receive the answer.
    QVERIFY(backup.parseFromPath(m_slow->backupPath()));
    // On the heap, because the test deletes it halfway. From then on the View's pointers dangle
    // and it must not be used.
    auto* dlg = new DlgiTunesBacupPassword;
    View v(dlg);
    Script s;
    s.when([&v] { return v.page() == Password; }, [&v] { v.type("wrong", true); });
    s.when([&v] { return v.page() == Waiting && v.checkRunning(); },
           [&v] { QTest::mouseClick(v.cancel, Qt::LeftButton); });
    s.when([&v] { return v.page() == Question; }, [&v] { QTest::mouseClick(v.yes, Qt::LeftButton); });
    QCOMPARE(runDialog(dlg, &backup), int(QDialog::Rejected));
    QVERIFY(s.done());
    QVERIFY(v.checkRunning());
    // Fetched before the delete, as the dialog is the only way to the thread. Afterwards this
    // pointer alone tells whether the object is still there.
    QPointer<BackupPasswordCheck> check(dlg->checkThread());
    delete dlg;
    QVERIFY(check);
    QVERIFY(check->isRunning());
    QCOMPARE(BackupPasswordCheck::runningChecks(), 1);
    // The deletion follows the end of a slow check, which may take longer than the five seconds
    // QTRY_VERIFY allows.
    QTRY_VERIFY_WITH_TIMEOUT(check.isNull(), 120000);
    QCOMPARE(BackupPasswordCheck::runningChecks(), 0);
    QCOMPARE(backup.lastPasswordResult(), CiTunesBackup::PasswordResult::WrongPassword);
}

// Creates the QApplication that widgets need. The moc output is included below because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TstiTunesPassword)
#include "tst_itunespassword.moc"
