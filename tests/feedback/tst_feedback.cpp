// The feedback and review form: field checks (texts of blanks refused), the
// feedback file it writes, the hand-over to the sender program, waited for
// against a stand-in script that behaves like the sender (success, network
// failure, other failure, hanging) with the file of a failed attempt
// removed, the rating stars, the attachment limit and the attachments that
// cannot be sent, named before anything goes.

#include "BoxAnswers.h"
#include "TestClock.h"
#include "DlgFeedback.h"

#include "JxFileDialog.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "CustomCombox.h"
#include "CustomTextEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QXmlStreamReader>

#include <memory>

#include <sys/stat.h>

namespace {

const char kFeedbackUrl[] = "https://feedback.example.test/post";
const char kReviewUrl[] = "https://review.example.test/post";

// Asks for the data folder on each call instead of caching it. The cases use this path both to
// read the written files and, in the "unwritable" rows, to put a plain file in the folder's place.
QString feedbackFolder()
{
    return QDir::fromNativeSeparators(PreferenceData::instance()->dataFolder()) + QStringLiteral("/feedback");
}

// (element name, text) of the children of <feedback>, in order.
using Elements = QList<QPair<QString, QString>>;

// Returns an empty list when the root is not feedback or the XML is broken, so a half-readable
// file cannot match an expected list by its first few elements. Order and duplicates are kept,
// since attach_file may occur several times.
Elements elementsOf(const QByteArray& bytes)
{
    // A stream reader, not a DOM: a text of blanks must come back as written.
    QXmlStreamReader xml(bytes);
    Elements out;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("feedback"))
        return {};
    // readElementText() reads up to and including the child's end tag, so the next round starts at
    // the sibling. The loop ends at the closing feedback tag, and also on a parse error.
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        out.append({name, xml.readElementText()});
    }
    // The loop stops quietly on malformed input too, so the error has to be asked for afterwards;
    // otherwise the elements read before the damage would pass for the whole file.
    if (xml.hasError())
        return {};
    return out;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the boxes shown since init() cleared the history, oldest first, so comparing the whole
// list also proves that no additional box came up.
QStringList messageTexts()
{
    QStringList out;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        out << r.text;
    return out;
}

} // namespace

// Each case, and each data row, runs between init() and cleanup(). init() gives it an empty
// temporary folder, valid addresses, an empty feedback folder, a sender script that succeeds and a
// visible dialog. The case changes what it needs, fills the form, clicks a submit button and lets
// the event loop run until the dialog closes or a box appears. It then compares the written files,
// the script's log of calls and the recorded message boxes.
class TstFeedback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emailRules_data();
    void emailRules();
    void validation_data();
    void validation();
    void feedbackFile_data();
    void feedbackFile();
    void bothTabs_data();
    void bothTabs();
    void stars_data();
    void stars();
    void attachments_data();
    void attachments();
    void waitedReview_data();
    void waitedReview();
    void retryKeepsItsOwnLimit();
    void failuresKeepTheForm_data();
    void failuresKeepTheForm();
    void controlCharactersStayReadable();
    void closingWaitsForTheReview();
    void linkedAttachmentIsTheFileItself();
    void leftOutAttachmentsNamed_data();
    void leftOutAttachmentsNamed();
    void skinPictures_data();
    void skinPictures();
    void noAddressSaysWhatToDo_data();
    void noAddressSaysWhatToDo();
    void attachChooserIsTheFramedOne();
    void longAttachmentNameKeepsTheWidth();
    void homeFolderLeftOut_data();
    void homeFolderLeftOut();

private:
    DlgFeedback* makeDialog();
    // Looks in the current m_dlg, so it stays right after skinPictures() replaces the dialog. A
    // wrong name ends the run through qFatal, which lets callers use the result without a null
    // check.
    template <class T> T* w(const char* name) const
    {
        T* c = m_dlg->findChild<T*>(QLatin1String(name));
        if (!c)
            qFatal("no widget %s", name);
        return c;
    }
    // failuresKeepTheForm() compares the edit with this default text after a failed submission, so
    // the two have to change together.
    void fillFeedback(const QString& text = QStringLiteral("It crashed."));
    void fillReview();
    QString writeSender(const QString& body);
    QStringList feedbackFiles() const;
    QStringList detachedArgs() const;
    QStringList senderStarts() const;
    QStringList senderCalls() const;

    // Holds the script, its calls.txt, the counters and marker files it writes and the
    // attachments. A new folder per case means that a script counting its runs starts from zero
    // again.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Where the form leaves feedback.xml, a second copy of the file it wrote last. The cases read
    // it to check the copy, or to check that nothing was written.
    QString m_outDir;
    // Owned by this object: the dialog has no parent, so cleanup() has to delete it.
    DlgFeedback* m_dlg = nullptr;
};

// The settings file serves the whole run, not one case. A value stored by one case can therefore
// reach the next, which is why the attachment cases remove Recover/attachmentDir before they
// start.
void TstFeedback::initTestCase()
{
    JxSettings::instance()->setFileName(QDir::tempPath() + QStringLiteral("/feedback-settings.ini"));
}

// Undoes what earlier cases may have changed in the singletons and in the static test hooks of
// DlgFeedback, since these outlive the dialog.
void TstFeedback::init()
{
    // Has to come first: the output folder and the script written below both live in it.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_outDir = m_tmp->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_outDir));
    JxResourceMgr::instance()->setTestOutputDir(m_outDir);
    // Set anew for each case, because several cases blank or replace the addresses and do not put
    // them back.
    JxProductInfo::instance()->setExtendParam(QStringLiteral("feedbackUrl"), QString(), QLatin1String(kFeedbackUrl));
    JxProductInfo::instance()->setExtendParam(QStringLiteral("reviewUrl"), QString(), QLatin1String(kReviewUrl));
    // A previous case may have put a file where the folder belongs.
    QFile::remove(feedbackFolder());
    // Leftover files would shift the names: with fb.cnf already there the next file becomes
    // fb_1.cnf, and the cases that read fb.cnf would look at old content.
    QDir(feedbackFolder()).removeRecursively();
    BoxAnswers::clearHistory();
    ProgramLauncher::clearHistory();
    DlgFeedback::setSenderProgramForTest(writeSender(QStringLiteral("exit 0")));
    // Replaces a limit set by an earlier case. Zero does not mean giving up at once: cases that
    // leave it alone, such as feedbackFile(), still see the sender's success.
    DlgFeedback::setWaitLimitMsForTest(0);
    // The choosers set by the attachment cases capture local variables by reference. Those
    // variables are gone when the case ends, so the chooser must not be called again;
    // attachChooserIsTheFramedOne() also needs the real one.
    DlgFeedback::setFileChooserForTest(nullptr);
    m_dlg = makeDialog();
}

// The dialog goes first and pending events are run next, while the temporary folder and the script
// still exist.
void TstFeedback::cleanup()
{
    delete m_dlg;
    // Deleting null does nothing, so clearing the pointer keeps a later delete from hitting the
    // same dialog twice.
    m_dlg = nullptr;
    QCoreApplication::processEvents();
    // Answers are per case; one left over would answer the next case's box.
    QCOMPARE(BoxAnswers::pendingAnswers(), 0);
    // When the comparison above fails, the function returns before this line; the folder is then
    // released by the assignment in the next init().
    m_tmp.reset();
}

// The stars are built by a call of their own, which has to follow the constructor before a case
// looks for them. The dialog is shown because cases click in it and take isVisible() as the sign
// that the form stayed open. The caller owns the result.
DlgFeedback* TstFeedback::makeDialog()
{
    auto* dlg = new DlgFeedback(nullptr);
    dlg->buildRatingStars();
    dlg->show();
    return dlg;
}

// Fills the two fields the Feedback tab insists on, and nothing else, so a submission passes the
// checks. No file is attached, and the log check box keeps its initial state.
void TstFeedback::fillFeedback(const QString& text)
{
    w<QLineEdit>("leFeedbackEmail")->setText(QStringLiteral("user@example.org"));
    w<QTextEdit>("txtFeedbackContentsEdit")->setPlainText(text);
}

// Fills the four fields the Review tab insists on and leaves the rating alone. The name contains
// markup characters on purpose: feedbackFile() expects them back unchanged, which works only if
// they are escaped in the file.
void TstFeedback::fillReview()
{
    w<QLineEdit>("leName")->setText(QStringLiteral("Ann <&> Lee"));
    w<QLineEdit>("leEmail2")->setText(QStringLiteral("ann@example.org"));
    w<QLineEdit>("leSummary")->setText(QStringLiteral("Fine"));
    w<QTextEdit>("txtEdit2")->setPlainText(QStringLiteral("Works well."));
}

// A stand-in for the sender: a shell script that logs its argument and then
// does what body says.
QString TstFeedback::writeSender(const QString& body)
{
    // The path is the same on each call, so a later call in the same case replaces the script
    // while calls.txt beside it keeps its lines.
    const QString path = m_tmp->filePath(QStringLiteral("sender.sh"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // The log is found through the script's own path, not the working directory, which the
    // launching program decides. Appending gives one line per run, so the number of lines is the
    // number of attempts that really started.
    f.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/calls.txt\"\n");
    f.write(body.toUtf8());
    f.write("\n");
    f.close();
    // A newly created file is not executable, and the script is launched as a program, so the
    // owner's execute bit has to be added.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Sorted by name, which puts fb.cnf before fb_1.cnf because a dot sorts before an underscore. If
// the folder is missing, or a plain file stands in its place, the list is empty.
QStringList TstFeedback::feedbackFiles() const
{
    return QDir(feedbackFolder()).entryList(QDir::Files, QDir::Name);
}

// Counts attempts to start the sender, including those that failed: the "no sender" rows expect
// one entry for a program that does not exist. Entries are matched against the current sender
// path, so a case has to set its path before submitting.
QStringList TstFeedback::senderStarts() const
{
    QStringList out;
    for (const ProgramLauncher::Started& s : ProgramLauncher::history())
        if (s.program == DlgFeedback::senderProgram())
            out << s.args.join(QLatin1Char('|'));
    return out;
}

// The files the stand-in sender was run with, in order.
QStringList TstFeedback::senderCalls() const
{
    // The log ends with a newline, which would add an empty last entry if empty parts were kept.
    // Unlike senderStarts(), this sees only runs in which the script really executed.
    return QString::fromUtf8(readAll(m_tmp->filePath(QStringLiteral("calls.txt")))).split('\n', Qt::SkipEmptyParts);
}

// The starts nobody waits for. The cases expect none, since the form waits for the sender's exit
// code to tell success from failure.
QStringList TstFeedback::detachedArgs() const
{
    QStringList out;
    for (const ProgramLauncher::Started& s : ProgramLauncher::history())
        if (s.detached && s.program == DlgFeedback::senderProgram())
            out << s.args.join(QLatin1Char('|'));
    return out;
}

// ---------------------------------------------------------------- email

void TstFeedback::emailRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("inEdit");
    QTest::addColumn<bool>("valid");
    // The blanks vanish from the edit itself: " a b@c d " becomes "ab@cd", and that shortened text
    // is then judged.
    QTest::newRow("blanks everywhere") << " a b@c d " << "ab@cd" << true;
    QTest::newRow("blanks around the at") << "a  b @ c" << "ab@c" << true;
    QTest::newRow("one char each side") << "a@b" << "a@b" << true;
    QTest::newRow("at first") << "@ab" << "@ab" << false;
    // The first at sign is at index 2 of 3 characters, which is the last position, so nothing
    // follows it and the address is refused.
    QTest::newRow("at last") << "ab@" << "ab@" << false;
    // The first at sign is at index 1 and the last index is 2, so something follows it. That the
    // something is another at sign does not matter.
    QTest::newRow("only the first at counts") << "a@@" << "a@@" << true;
    QTest::newRow("no at") << "ab" << "ab" << false;
    QTest::newRow("empty") << "" << "" << false;
}

// Runs the same typing through the e-mail fields of both tabs, since they have to follow the same
// rule.
void TstFeedback::emailRules()
{
    QFETCH(QString, typed);
    QFETCH(QString, inEdit);
    QFETCH(bool, valid);
    for (const char* name : {"leFeedbackEmail", "leEmail2"}) {
        auto* edit = w<QLineEdit>(name);
        edit->clear();
        edit->setFocus();
        // Sent key by key, so the clean-up runs after each character as it does for a user, and
        // not once on the finished text.
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), inEdit);
        QCOMPARE(isValidEmail(inEdit), valid);
        // An unchanged text is not written back.
        QSignalSpy changed(edit, &QLineEdit::textChanged);
        normalizeEmailEdit(edit, edit->text());
        QCOMPARE(changed.count(), 0);
    }
    // Checks the function on the raw text too, where blanks still count as characters: in " a b@c
    // d " the at sign is at index 4 of 9 characters, so it is valid without any clean-up.
    QCOMPARE(isValidEmail(typed), typed.indexOf('@') >= 1 && typed.indexOf('@') < typed.size() - 1);
}

// ---------------------------------------------------------------- checks

void TstFeedback::validation_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("fields"); // name=value; "*" = fill that tab first
    QTest::addColumn<QString>("errorLabel");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("editName"); // edited afterwards: clears the label

    // The content is filled in so that the e-mail is the one thing wrong: in "@x" the at sign
    // comes first.
    QTest::newRow("feedback email") << "btnSubmit" << QStringList{"txtFeedbackContentsEdit=x", "leFeedbackEmail=@x"}
                                    << "lblEmailError" << "Invalid email address!" << "leFeedbackEmail";
    // The content is simply never set, so this also covers the state of a newly opened form.
    QTest::newRow("feedback content") << "btnSubmit" << QStringList{"leFeedbackEmail=a@b"} << "lblContentError"
                                      << "Content can not be blank!" << "txtFeedbackContentsEdit";
    // The review rows start from a form that would pass and then spoil one field, so the message
    // can only come from that field.
    QTest::newRow("review name") << "btnSubmit_2" << QStringList{"*review", "leName="} << "lblErrorName"
                                 << "Name can not be blank!" << "leName";
    QTest::newRow("review email") << "btnSubmit_2" << QStringList{"*review", "leEmail2=ab@"} << "lblEmailError_2"
                                  << "Invalid email address!" << "leEmail2";
    QTest::newRow("review summary") << "btnSubmit_2" << QStringList{"*review", "leSummary="} << "lblSummaryError"
                                    << "Summary can not be blank!" << "leSummary";
    QTest::newRow("review text") << "btnSubmit_2" << QStringList{"*review", "txtEdit2="} << "lblContentError_2"
                                 << "Reviews can not be blank!" << "txtEdit2";
    // A text of blanks says nothing: refused like an empty one.
    QTest::newRow("feedback content of blanks") << "btnSubmit"
                                                << QStringList{"leFeedbackEmail=a@b", "txtFeedbackContentsEdit= \n\t  "}
                                                << "lblContentError" << "Content can not be blank!"
                                                << "txtFeedbackContentsEdit";
    QTest::newRow("review name of blanks") << "btnSubmit_2" << QStringList{"*review", "leName=   "} << "lblErrorName"
                                           << "Name can not be blank!" << "leName";
    QTest::newRow("review summary of blanks") << "btnSubmit_2" << QStringList{"*review", "leSummary= \t"}
                                              << "lblSummaryError" << "Summary can not be blank!" << "leSummary";
    QTest::newRow("review text of blanks") << "btnSubmit_2" << QStringList{"*review", "txtEdit2=\n \n"}
                                           << "lblContentError_2" << "Reviews can not be blank!" << "txtEdit2";
    // Two fields are blank and the name's message is expected: the name is checked before the
    // summary.
    QTest::newRow("first failing field wins") << "btnSubmit_2" << QStringList{"*review", "leName=", "leSummary="}
                                              << "lblErrorName" << "Name can not be blank!" << "leName";
}

void TstFeedback::validation()
{
    QFETCH(QString, button);
    QFETCH(QStringList, fields);
    QFETCH(QString, errorLabel);
    QFETCH(QString, message);
    QFETCH(QString, editName);

    for (const QString& f : fields) {
        if (f == QLatin1String("*review")) {
            fillReview();
            continue;
        }
        // Splits at the first equals sign only; the rest belongs to the value, even if it has more
        // of them. "leEmail2=ab@" gives "leEmail2" and "ab@", and "leName=" gives an empty value.
        const QString name = f.section('=', 0, 0);
        const QString value = f.section('=', 1);
        // Line edits and text edits share one list of fields. A name that is not a line edit has
        // to be a text edit, and w() ends the run if it is neither.
        if (auto* le = m_dlg->findChild<QLineEdit*>(name))
            le->setText(value);
        else
            w<QTextEdit>(qPrintable(name))->setPlainText(value);
    }
    QTest::mouseClick(w<QPushButton>(qPrintable(button)), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(w<QLabel>(qPrintable(errorLabel))->text(), message);
    // A refused form must leave no trace: no file, no started program, and the dialog still open
    // with the user's text.
    QVERIFY(feedbackFiles().isEmpty());
    QVERIFY(ProgramLauncher::history().isEmpty());
    QVERIFY(m_dlg->isVisible());

    // Editing the field clears its message.
    if (auto* le = m_dlg->findChild<QLineEdit*>(editName)) {
        // Line edits are changed by key clicks and text edits by inserting text; both count as a
        // change by the user, which has to clear the message straight away, without another
        // submission.
        le->setFocus();
        QTest::keyClicks(le, QStringLiteral("z"));
    } else {
        w<QTextEdit>(qPrintable(editName))->insertPlainText(QStringLiteral("z"));
    }
    QVERIFY(w<QLabel>(qPrintable(errorLabel))->text().isEmpty());
}

// ---------------------------------------------------------------- the file

void TstFeedback::feedbackFile_data()
{
    QTest::addColumn<bool>("review");
    QTest::addColumn<bool>("log");
    QTest::addColumn<QString>("stars"); // star indexes clicked in order
    QTest::addColumn<QString>("content");
    // The run of blanks, the ampersand and the angle brackets must come back exactly as typed, so
    // they are neither collapsed nor left unescaped.
    QTest::newRow("feedback, two files, log") << false << true << "" << "It   crashed & <burned>";
    // The padding makes sure that the check for blank texts only looks and does not trim: the
    // blanks and the newline around the words have to arrive in the file.
    QTest::newRow("feedback, two files, no log") << false << false << "" << "   padded by blanks\n  ";
    QTest::newRow("review, three stars") << true << false << "2" << "Works well.";
    QTest::newRow("review, no stars") << true << false << "" << "Works well.";
    // Index 0 twice: the first click gives a rating of 1, the second takes it back to 0.
    QTest::newRow("review, star clicked off again") << true << false << "00" << "Works well.";
}

// Submits one tab and compares the whole file, element by element and in order, with what the form
// held.
void TstFeedback::feedbackFile()
{
    QFETCH(bool, review);
    QFETCH(bool, log);
    QFETCH(QString, stars);
    QFETCH(QString, content);

    const QString a1 = m_tmp->filePath(QStringLiteral("one.txt"));
    const QString a2 = m_tmp->filePath(QStringLiteral("noext"));
    for (const QString& p : {a1, a2}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    int rating = 0;
    if (review) {
        fillReview();
        w<QTextEdit>("txtEdit2")->setPlainText(content);
        for (QChar c : stars) {
            // Takes the star's index, not the rating: index 2 gives 3 stars. The call works at
            // once, so two in a row count as two clicks.
            m_dlg->onRatingChanged(c.digitValue());
        }
        rating = m_dlg->rating();
        QTest::mouseClick(w<QPushButton>("btnSubmit_2"), Qt::LeftButton);
    } else {
        fillFeedback(content);
        m_dlg->addAttachments({a1, a2});
        w<QCheckBox>("chkAttachLog")->setChecked(log);
        QTest::mouseClick(w<QPushButton>("btnSubmit"), Qt::LeftButton);
    }
    // The dialog is accepted only after the sender has ended and the closing message was shown.
    // The long timeout is for machines slow to start a shell and costs nothing otherwise.
    QTRY_COMPARE_WITH_TIMEOUT(m_dlg->result(), int(QDialog::Accepted), 30000);

    const QString path = feedbackFolder() + QStringLiteral("/fb.cnf");
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feedback>\n <brand_id>"));
    // The copy in the output folder must be the same bytes, not merely the same elements.
    QCOMPARE(readAll(m_outDir + QStringLiteral("/feedback.xml")), bytes);

    JxProductInfo* info = JxProductInfo::instance();
    // These elements open both kinds of file. What follows depends on the tab, and url comes last
    // in both.
    Elements expected{{"brand_id", info->brand()},
                      {"product_id", QString::number(info->productID().toInt())},
                      {"product_version", info->productVersion()},
                      {"product_name", info->productNativeName()},
                      {"affiliate_id", info->pureAffiliateID()},
                      {"os", ""}};
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (review) {
        expected << qMakePair(QStringLiteral("email"), QStringLiteral("ann@example.org"))
                 << qMakePair(QStringLiteral("content"), content)
                 << qMakePair(QStringLiteral("name"), QStringLiteral("Ann <&> Lee"))
                 << qMakePair(QStringLiteral("summary"), QStringLiteral("Fine"))
                 << qMakePair(QStringLiteral("rating"), QString::number(rating))
                 << qMakePair(QStringLiteral("url"), QString::fromLatin1(kReviewUrl));
        QCOMPARE(rating, stars == QLatin1String("2") ? 3 : 0);
    } else {
        expected << qMakePair(QStringLiteral("type"), QStringLiteral("3"))
                 << qMakePair(QStringLiteral("level"), QStringLiteral("2"))
                 << qMakePair(QStringLiteral("attach_file"), a1) << qMakePair(QStringLiteral("attach_file"), a2);
        // The log is sent as two things: logRepair as one more attachment after the user's files,
        // and log_file naming the log itself. Without the log the first is left out, while
        // log_file stays in the file with an empty text.
        if (log)
            expected << qMakePair(QStringLiteral("attach_file"), appData + QStringLiteral("/logRepair"));
        expected << qMakePair(QStringLiteral("log_file"), log ? appData + QStringLiteral("/log/log.log") : QString())
                 << qMakePair(QStringLiteral("email"), QStringLiteral("user@example.org"))
                 << qMakePair(QStringLiteral("content"), content)
                 << qMakePair(QStringLiteral("url"), QString::fromLatin1(kFeedbackUrl));
    }
    QCOMPARE(elementsOf(bytes), expected);

    // Both are waited for; a sent review is thanked for.
    QVERIFY(detachedArgs().isEmpty());
    QCOMPARE(senderCalls(), QStringList{path});
    QCOMPARE(messageTexts(), QStringList{review ? "Your review has been submitted successfully. Thank you!"
                                                : "Your feedback has been sent successfully. Thank you!"});
}

void TstFeedback::bothTabs_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("feedback submit") << "btnSubmit";
    QTest::newRow("review submit") << "btnSubmit_2";
}

// With both tabs filled, either button submits both. The two rows differ only in the button and
// expect the same files in the same order, feedback before review.
void TstFeedback::bothTabs()
{
    QFETCH(QString, button);
    fillFeedback();
    fillReview();
    m_dlg->onRatingChanged(4);
    QTest::mouseClick(w<QPushButton>(qPrintable(button)), Qt::LeftButton);
    // One after the other, each waited for; the stand-in leaves the files.
    QTRY_COMPARE_WITH_TIMEOUT(m_dlg->result(), int(QDialog::Accepted), 30000);
    QVERIFY(!m_dlg->isVisible());
    // The second name gets a suffix because the first file still exists when the review is
    // written.
    QCOMPARE(feedbackFiles(), (QStringList{"fb.cnf", "fb_1.cnf"}));
    const QString first = feedbackFolder() + QStringLiteral("/fb.cnf");
    const QString second = feedbackFolder() + QStringLiteral("/fb_1.cnf");
    QCOMPARE(senderCalls(), (QStringList{first, second}));
    QVERIFY(detachedArgs().isEmpty());
    const Elements fb = elementsOf(readAll(first));
    const Elements rv = elementsOf(readAll(second));
    QVERIFY(fb.contains(qMakePair(QStringLiteral("type"), QStringLiteral("3"))));
    // The url is the last element in both files, and it is how the two submissions are told apart
    // here.
    QCOMPARE(fb.last().second, QString::fromLatin1(kFeedbackUrl));
    QVERIFY(rv.contains(qMakePair(QStringLiteral("rating"), QStringLiteral("5"))));
    QCOMPARE(rv.last().second, QString::fromLatin1(kReviewUrl));
    // Both submissions write the same copy, so what remains is the later one, the review.
    QCOMPARE(readAll(m_outDir + QStringLiteral("/feedback.xml")), readAll(second));
    QCoreApplication::processEvents();
    // One message covers both submissions; two separate thanks would make this list longer and
    // fail.
    QCOMPARE(messageTexts(),
             QStringList{"Your feedback and your review have been submitted successfully. Thank you!"});
    QVERIFY(!m_dlg->isWaitingForSender());
}

// ---------------------------------------------------------------- stars

void TstFeedback::stars_data()
{
    // Steps: c<i> release on star i, e<i> pointer enters, l<i> pointer leaves,
    // "|" lets the event loop run once the pending events.
    QTest::addColumn<QString>("steps");
    // A release on an unchecked star i gives i + 1 stars; on a star that is already checked it
    // gives i, taking that star and those after it away. The rows follow from these two rules.
    QTest::addColumn<int>("rating");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("descShown");
    QTest::newRow("third star") << "c2|" << 3 << "Good!" << true;
    // The first release gives 3. Star 2 is then checked, so the second gives 2, and the text
    // changes with it.
    QTest::newRow("third star twice") << "c2|c2|" << 2 << "Work hard, do better!" << true;
    QTest::newRow("first star twice") << "c0|c0|" << 0 << "" << false;
    // After five stars, star 1 is checked, so releasing on it leaves 1 star, not 2.
    QTest::newRow("five, then the checked second") << "c4|c1|" << 1 << "Oh, poor!" << true;
    QTest::newRow("two, then the fifth") << "c1|c4|" << 5 << "Excellent!" << true;
    QTest::newRow("enter and release in one pass") << "e2c2|" << 3 << "Good!" << true;
    // Two releases before the event loop runs count as one: 4 stars, where two separate clicks
    // would give 3. onRatingChanged() itself has no such guard, as the "00" row of
    // feedbackFile_data() shows.
    QTest::newRow("release twice in one pass") << "c3c3|" << 4 << "Great!" << true;
    // Pointing at an unchecked star hides the description but keeps the rating and the label's
    // text, so it can return unchanged when the pointer leaves.
    QTest::newRow("hover above the rating") << "c1|e3|" << 2 << "Work hard, do better!" << false;
    QTest::newRow("hover then leave") << "c1|e3|l3|" << 2 << "Work hard, do better!" << true;
    // Leaving brings back the description only if there is a rating. With none there is nothing to
    // describe, so the frame stays hidden.
    QTest::newRow("leave with nothing checked") << "c0|c0|e2|l2|" << 0 << "" << false;
    QTest::newRow("hover a checked star") << "c3|e1|" << 4 << "Great!" << true;
}

void TstFeedback::stars()
{
    QFETCH(QString, steps);
    QFETCH(int, rating);
    QFETCH(QString, description);
    QFETCH(bool, descShown);
    QFrame* rating_frame = w<QFrame>("frmRating");
    // Direct children only, so labels nested deeper in the frame do not mix in. findChildren()
    // returns them in the order they were added, which is what makes a list index a star index.
    const QList<QLabel*> labels = rating_frame->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(labels.size(), 5);
    // The bar takes one character, a letter takes two: the increment further down steps onto the
    // digit, so "e3|" is read as an enter on star 3 and then a run of the event loop.
    for (int i = 0; i < steps.size(); ++i) {
        const QChar c = steps.at(i);
        if (c == QLatin1Char('|')) {
            // The first call delivers what is pending, the second what those handlers posted in
            // turn.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            continue;
        }
        QLabel* star = labels.at(steps.at(++i).digitValue());
        if (c == QLatin1Char('c')) {
            // Sent straight to the label without a press before it, because the release is what
            // the stars react to. The position lies inside the label.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(star, &release);
        } else {
            QEvent ev(c == QLatin1Char('e') ? QEvent::Enter : QEvent::Leave);
            QCoreApplication::sendEvent(star, &ev);
        }
    }
    QCOMPARE(m_dlg->rating(), rating);
    // The text is left unchecked only when no description is shown and none is expected, as in
    // "first star twice".
    if (descShown || !description.isEmpty())
        QCOMPARE(w<QLabel>("lblDescription")->text(), description);
    // isHidden() tells whether the frame itself was hidden. isVisible() would also be false
    // whenever the Review tab is not the one in front.
    QCOMPARE(!w<QFrame>("frmRatingDescBg")->isHidden(), descShown);
}

// ---------------------------------------------------------------- attachments

void TstFeedback::attachments_data()
{
    QTest::addColumn<QList<qint64>>("listed");
    QTest::addColumn<bool>("deleteListed");
    QTest::addColumn<QList<qint64>>("chosen");
    QTest::addColumn<bool>("accepted");
    const qint64 limit = DlgFeedback::kAttachmentLimit;
    // 10000000 + (limit - 10000000) + 0 comes to exactly the limit, which is still accepted; the
    // empty file adds nothing to the sum but is listed.
    QTest::newRow("exactly the limit") << QList<qint64>{10000000} << false << QList<qint64>{limit - 10000000, 0}
                                       << true;
    // 10000000 + 1 + (limit - 10000000) is one byte over. The small file comes first on purpose:
    // it would fit by itself, yet nothing of the choice may be added.
    QTest::newRow("one byte more") << QList<qint64>{10000000} << false << QList<qint64>{1, limit - 10000000}
                                   << false;
    QTest::newRow("one file over alone") << QList<qint64>{} << false << QList<qint64>{limit + 1} << false;
    // The full limit fits only if the 10000000 bytes of the removed row are no longer counted.
    QTest::newRow("deleted row stops counting") << QList<qint64>{10000000} << true << QList<qint64>{limit} << true;
}

// Attaches twice through a replaced chooser: the first round fills the list, the second tests the
// limit against what is already in it.
void TstFeedback::attachments()
{
    QFETCH(QList<qint64>, listed);
    QFETCH(bool, deleteListed);
    QFETCH(QList<qint64>, chosen);
    QFETCH(bool, accepted);

    // Each set gets a folder of its own, so the folder offered by the next chooser shows which set
    // it was taken from. The files are named f0, f1 and so on.
    auto makeFiles = [this](const QString& sub, const QList<qint64>& sizes) {
        QDir().mkpath(m_tmp->filePath(sub));
        QStringList out;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString p = m_tmp->filePath(QStringLiteral("%1/f%2").arg(sub).arg(i));
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.resize(sizes.at(i)); // sparse: no disk space needed
            out << p;
        }
        return out;
    };
    const QStringList old = makeFiles(QStringLiteral("old"), listed);
    const QStringList fresh = makeFiles(QStringLiteral("new"), chosen);

    QString seenFolder, seenFilter;
    int calls = 0;
    QList<QStringList> answers{old, fresh};
    // Stands in for the chooser window: it notes the folder and filter it was offered, then
    // returns the next prepared list. An empty list, as in "one file over alone", acts like a
    // cancelled chooser.
    DlgFeedback::setFileChooserForTest(
        [&](QWidget*, const QString&, const QString& folder, const QString& filter) {
            seenFolder = folder;
            seenFilter = filter;
            return answers.value(calls++);
        });
    // A folder remembered by an earlier case would otherwise be offered in place of the home
    // folder.
    JxSettings::instance()->removeApplicationParam(QStringLiteral("Recover/attachmentDir"));
    auto* combo = w<CustomCombox>("cmbAttachs");
    QVERIFY(combo->isHidden());

    w<QLabel>("lblAddAttach")->linkActivated(QStringLiteral("#attach"));
    // Nothing attached yet: the chooser starts at home.
    QCOMPARE(seenFolder, QDir::homePath());
    QCOMPARE(seenFilter, QStringLiteral("All Files (*)"));
    QCOMPARE(combo->itemDatas().size(), old.size());
    if (deleteListed) {
        // The row is taken out later, from the event loop, so the count has to be waited for.
        combo->scheduleRemoval(0);
        QTRY_COMPARE(combo->itemDatas().size(), 0);
    }
    const int before = combo->itemDatas().size();

    w<QLabel>("lblAddAttach")->linkActivated(QStringLiteral("#attach"));
    // With nothing chosen the first time there is no folder to remember, so the check would not
    // apply.
    if (!old.isEmpty())
        QCOMPARE(seenFolder, m_tmp->filePath(QStringLiteral("old")));
    // The folder is remembered whether or not the files were taken.
    QCOMPARE(JxSettings::instance()->applicationParam(QStringLiteral("Recover/attachmentDir")).toString(),
             m_tmp->filePath(QStringLiteral("new")));
    QCoreApplication::processEvents();
    if (accepted) {
        QCOMPARE(combo->itemDatas().size(), before + fresh.size());
        // The last entry is the last chosen file: new files go to the end of the list, in the
        // order chosen, and the visible list shows their names without the folder.
        QCOMPARE(combo->itemDatas().last().toString(), fresh.last());
        QCOMPARE(combo->listWidget()->texts().last(), QStringLiteral("f%1").arg(fresh.size() - 1));
        QVERIFY(!combo->isHidden());
        QVERIFY(BoxAnswers::history().isEmpty());
    } else {
        // The choice is refused as a whole and the earlier entries stay as they were.
        QCOMPARE(combo->itemDatas().size(), before);
        QCOMPARE(messageTexts(), QStringList{"The most size of attachment is less than 15MB. Your file size has "
                                             "surpassed the request."});
    }
}

// ---------------------------------------------------------------- waited review

void TstFeedback::waitedReview_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("answer"); // to the retry question
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("files"); // left in the feedback folder (the stand-in leaves a sent one)
    QTest::addColumn<bool>("feedback"); // the Feedback tab's submission, else the review's
    const QString ok = QStringLiteral("Your review has been submitted successfully. Thank you!");
    const QString net =
        QStringLiteral("Oops! Submission failed. Please check your network connection. Would you like to try again?");
    const QString unknown =
        QStringLiteral("Oops! Submission failed for some unknown reason, would you like to try again?");
    // The script counts its runs in "n".
    const QString count = QStringLiteral("d=$(dirname \"$0\"); n=$(cat \"$d/n\" 2>/dev/null || echo 0); "
                                         "n=$((n+1)); echo $n > \"$d/n\"\n");
    const QString fbOk = QStringLiteral("Your feedback has been sent successfully. Thank you!");
    // A failed attempt's file goes at once; what the user gave up leaves
    // nothing behind. What went is confirmed, at once or after a retry.
    QTest::newRow("sent") << "exit 0" << 0 << QStringList{ok} << 1 << 1 << false;
    // Exit code 252 is the sender's sign for a network failure. The other rows show that any
    // different failure, be it another code, a signal or a timeout, gets the text about an unknown
    // reason.
    QTest::newRow("network, cancel") << "exit 252" << int(JxMessageBox::Cancel) << QStringList{net} << 1 << 0 << false;
    QTest::newRow("other failure, cancel") << "exit 1" << int(JxMessageBox::Cancel) << QStringList{unknown} << 1 << 0
                                           << false;
    QTest::newRow("crash") << "kill -9 $$" << int(JxMessageBox::Cancel) << QStringList{unknown} << 1 << 0 << false;
    // exec replaces the shell by sleep under the same process number, so the number written to the
    // pid file is that of the process which has to be gone in the end.
    QTest::newRow("hangs past the limit") << "echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 60"
                                          << int(JxMessageBox::Cancel) << QStringList{unknown} << 1 << 0 << false;
    // The first run counts n = 1 and exits with 252, the second counts n = 2 and exits with 0.
    // That gives the network question, then the thanks, two attempts and one file left by the
    // successful one.
    QTest::newRow("network, retry succeeds") << count + "[ $n -ge 2 ] && exit 0; exit 252" << int(JxMessageBox::Ok)
                                             << QStringList{net, ok} << 2 << 1 << false;
    // The first run exits with 3 and the second with 252, so each question fits the failure of its
    // own attempt. Both files are gone afterwards.
    QTest::newRow("unknown, retry fails again") << count + "[ $n -ge 2 ] && exit 252; exit 3"
                                                << int(JxMessageBox::Ok) << QStringList{unknown, net} << 2 << 0
                                                << false;
    QTest::newRow("feedback sent") << "exit 0" << 0 << QStringList{fbOk} << 1 << 1 << true;
    QTest::newRow("feedback, network, retry succeeds") << count + "[ $n -ge 2 ] && exit 0; exit 252"
                                                       << int(JxMessageBox::Ok) << QStringList{net, fbOk} << 2 << 1
                                                       << true;
    QTest::newRow("feedback, network, cancel") << "exit 252" << int(JxMessageBox::Cancel) << QStringList{net} << 1
                                               << 0 << true;
}

// Follows one submission from the click through the waiting mask, the questions and a possible
// retry to the closed dialog. Despite its name it covers the Feedback tab as well.
void TstFeedback::waitedReview()
{
    QFETCH(QString, script);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    QFETCH(int, attempts);
    QFETCH(int, files);
    QFETCH(bool, feedback);
    DlgFeedback::setSenderProgramForTest(writeSender(script));
    // The limit runs on the test's clock: only the row about it moves time
    // past it, however long the machine takes to start a shell.
    const bool hangs = script.contains(QLatin1String("sleep 60"));
    const int limit = 1500;
    DlgFeedback::setWaitLimitMsForTest(limit);
    TestClock clock;
    // Zero stands for a row whose box needs no prepared answer. Pushing one needlessly would leave
    // it queued and fail the check in cleanup().
    if (answer)
        BoxAnswers::pushAnswer(answer);
    // Meant for the second box. It ends the question after a retry that failed again, and it is
    // simply used up by the thanks after one that succeeded.
    if (messages.size() > 1)
        BoxAnswers::pushAnswer(JxMessageBox::Cancel);

    const char* submit = feedback ? "btnSubmit" : "btnSubmit_2";
    if (feedback)
        fillFeedback();
    else
        fillReview();
    QTest::mouseClick(w<QPushButton>(submit), Qt::LeftButton);
    // Already true right after the click: the submission starts the sender and returns to the
    // event loop rather than blocking in it.
    QVERIFY(m_dlg->isWaitingForSender());
    auto* mask = m_dlg->findChild<QLabel*>(QStringLiteral("reviewMaskLabel"));
    QVERIFY(mask);
    QVERIFY(mask->isVisible());
    // The mask covers the whole tab widget, so neither tab can be edited while the submission is
    // on its way.
    QCOMPARE(mask->geometry(), QRect(QPoint(0, 0), w<QWidget>("tabWidget")->size()));
    // A second press while waiting changes nothing.
    QTest::mouseClick(w<QPushButton>(submit), Qt::LeftButton);
    if (hangs) {
        // The sender runs and hangs: waited for up to the limit, not beyond.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_tmp->filePath(QStringLiteral("pid"))), 30000);
        // At 1499 of 1500 ms the form still waits; the one millisecond below brings it to the
        // limit and ends the wait.
        clock.advance(limit - 1);
        QVERIFY(m_dlg->isWaitingForSender());
        clock.advance(1);
    }

    // Accepted means finished, not sent: the rows that answer Cancel end here too. Only the
    // messages and the remaining files tell the outcomes apart.
    QTRY_COMPARE_WITH_TIMEOUT(m_dlg->result(), int(QDialog::Accepted), 30000);
    QCOMPARE(messageTexts(), messages);
    QVERIFY(!mask->isVisible());
    QVERIFY(!m_dlg->isWaitingForSender());
    QCOMPARE(feedbackFiles().size(), files);
    QVERIFY(detachedArgs().isEmpty());
    // Every attempt wrote its file anew and handed it to the sender.
    const QStringList calls = senderCalls();
    QCOMPARE(calls.size(), attempts);
    // A retry may write under a different name, so the last call is compared with the path the
    // dialog reports and not with a fixed one.
    QCOMPARE(calls.last(), m_dlg->feedbackFilePath());
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        QCOMPARE(r.escapeButton, int(JxMessageBox::Cancel));
    // A sender past the limit is ended, not left behind.
    const QByteArray pid = readAll(m_tmp->filePath(QStringLiteral("pid"))).trimmed();
    // The process is gone, or it has ended and merely waits to be collected by its parent, which
    // Linux reports as state Z after the bracketed name in its stat file. Ending takes a moment,
    // hence the repeated check.
    if (!pid.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid))) ||
                                     readAll(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)))
                                         .contains(") Z "),
                                 10000);
}

// The first attempt fails late, the retry runs on past the moment the first
// attempt's limit would have ended: only the retry's own limit counts.
void TstFeedback::retryKeepsItsOwnLimit()
{
    const int limit = 5000;
    DlgFeedback::setWaitLimitMsForTest(limit);
    TestClock clock;
    const QString dir = m_tmp->path();
    // The first run leaves "first" and waits for "go1" before it fails; the next finds "first" and
    // waits for "go2" before it succeeds. The test thus decides when each attempt ends, without
    // relying on timing.
    DlgFeedback::setSenderProgramForTest(writeSender(
        QStringLiteral("d=$(dirname \"$0\"); if [ ! -f \"$d/first\" ]; then touch \"$d/first\"; "
                       "while [ ! -f \"$d/go1\" ]; do sleep 0.05; done; exit 252; fi\n"
                       "while [ ! -f \"$d/go2\" ]; do sleep 0.05; done; exit 0")));
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    fillReview();
    QTest::mouseClick(w<QPushButton>("btnSubmit_2"), Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(dir + QStringLiteral("/first")));
    clock.advance(limit / 2);
    // The file's existence is the signal; its content does not matter.
    QFile(dir + QStringLiteral("/go1")).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(BoxAnswers::history().size(), 1, 10000);
    // The retry has to be running before the clock moves on, or the time added below would not be
    // counted against the retry's limit.
    QTRY_VERIFY(m_dlg->isWaitingForSender());
    // Past the first attempt's limit, still inside the retry's own.
    clock.advance(limit / 2 + 800);
    QVERIFY(m_dlg->isWaitingForSender());
    // Still the one question from the first attempt; a second box would mean that the old limit
    // had struck.
    QCOMPARE(BoxAnswers::history().size(), 1);
    QFile(dir + QStringLiteral("/go2")).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(m_dlg->result(), int(QDialog::Accepted), 10000);
    QCOMPARE(messageTexts().last(), QStringLiteral("Your review has been submitted successfully. Thank you!"));
}

// ---------------------------------------------------------------- failures

void TstFeedback::failuresKeepTheForm_data()
{
    QTest::addColumn<QString>("flow");    // feedback, review, both
    QTest::addColumn<QString>("failure"); // noFeedbackUrl, noReviewUrl, unwritable, noSender
    QTest::addColumn<QString>("message"); // a part of the box's text
    QTest::addColumn<int>("written");     // feedback files that exist afterwards
    QTest::addColumn<int>("started");     // sender starts tried

    const QString noFb = QStringLiteral("no address to send feedback to");
    const QString noRv = QStringLiteral("no address to send reviews to");
    const QString unwritable = QStringLiteral("could not be saved");
    const QString noSender = QStringLiteral("could not be started");
    QTest::newRow("feedback, no address") << "feedback" << "noFeedbackUrl" << noFb << 0 << 0;
    QTest::newRow("review, no address") << "review" << "noReviewUrl" << noRv << 0 << 0;
    // With both tabs filled, one missing address stops both submissions, so the user never ends up
    // with one half sent.
    QTest::newRow("both, no feedback address") << "both" << "noFeedbackUrl" << noFb << 0 << 0;
    QTest::newRow("both, no review address") << "both" << "noReviewUrl" << noRv << 0 << 0;
    QTest::newRow("feedback, unwritable") << "feedback" << "unwritable" << unwritable << 0 << 0;
    QTest::newRow("review, unwritable") << "review" << "unwritable" << unwritable << 0 << 0;
    QTest::newRow("both, unwritable") << "both" << "unwritable" << unwritable << 0 << 0;
    // Plain http to another machine is treated like a missing address, with the same message. The
    // row below shows the same for ftp, even to the local machine.
    QTest::newRow("feedback, plain http to another machine") << "feedback" << "foreignFeedbackUrl" << noFb << 0 << 0;
    QTest::newRow("review, ftp address") << "review" << "ftpReviewUrl" << noRv << 0 << 0;
    QTest::newRow("feedback, text too long to send") << "feedback" << "tooLong" << QStringLiteral("too long") << 0 << 0;
    // One start was tried and no file is left, so the file is removed even when the sender never
    // ran.
    QTest::newRow("feedback, no sender") << "feedback" << "noSender" << noSender << 0 << 1;
    QTest::newRow("review, no sender") << "review" << "noSender" << noSender << 0 << 1;
    // One start, not two: after the feedback fails to go, the review is not tried.
    QTest::newRow("both, no sender") << "both" << "noSender" << noSender << 0 << 1;
}

// Whatever goes wrong before the sender runs, the user gets exactly one message and finds the form
// open with the text still in it.
void TstFeedback::failuresKeepTheForm()
{
    QFETCH(QString, flow);
    QFETCH(QString, failure);
    QFETCH(QString, message);
    QFETCH(int, written);
    QFETCH(int, started);

    if (failure == QLatin1String("noFeedbackUrl"))
        JxProductInfo::instance()->setExtendParam(QStringLiteral("feedbackUrl"), QString(), QString());
    if (failure == QLatin1String("noReviewUrl"))
        JxProductInfo::instance()->setExtendParam(QStringLiteral("reviewUrl"), QString(), QString());
    if (failure == QLatin1String("unwritable")) {
        // A file where the feedback folder belongs: nothing can be written
        // there, whoever runs the test.
        QFile blocker(feedbackFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // The folder in this path does not exist either, so the start itself fails, unlike a script
    // that starts and then reports an error.
    if (failure == QLatin1String("noSender"))
        DlgFeedback::setSenderProgramForTest(m_tmp->filePath(QStringLiteral("missing/sender")));
    if (failure == QLatin1String("foreignFeedbackUrl"))
        JxProductInfo::instance()->setExtendParam(QStringLiteral("feedbackUrl"), QString(),
                                                  QStringLiteral("http://feedback.example.test/post"));
    if (failure == QLatin1String("ftpReviewUrl"))
        JxProductInfo::instance()->setExtendParam(QStringLiteral("reviewUrl"), QString(),
                                                  QStringLiteral("ftp://127.0.0.1/review"));

    // The repeated line has 27 characters, so limit / 27 + 1 copies exceed the limit whatever its
    // value: for a limit of 100 that would be 4 copies, 108 characters. The case returns early
    // because the checks further down expect the short default texts.
    if (failure == QLatin1String("tooLong")) {
        // A pasted log: many short lines (one long line would take the text
        // edit minutes to lay out).
        fillFeedback(QStringLiteral("scan step failed, retrying\n").repeated(DlgFeedback::kMaxFeedbackFileBytes / 27 + 1));
        QTest::mouseClick(w<QPushButton>("btnSubmit"), Qt::LeftButton);
        QTRY_COMPARE(BoxAnswers::history().size(), 1);
        QVERIFY2(BoxAnswers::history().first().text.contains(message), qPrintable(BoxAnswers::history().first().text));
        QVERIFY(m_dlg->isVisible());
        QCOMPARE(feedbackFiles().size(), 0);
        QVERIFY(w<QTextEdit>("txtFeedbackContentsEdit")->toPlainText().size() > DlgFeedback::kMaxFeedbackFileBytes);
        return;
    }
    // "both" passes this condition and the next one, so it fills both tabs; it is then submitted
    // from the Feedback tab.
    if (flow != QLatin1String("review"))
        fillFeedback();
    if (flow != QLatin1String("feedback"))
        fillReview();
    QTest::mouseClick(w<QPushButton>(flow == QLatin1String("review") ? "btnSubmit_2" : "btnSubmit"), Qt::LeftButton);
    QTRY_COMPARE(BoxAnswers::history().size(), 1);
    const JxMessageBox::Record box = BoxAnswers::history().first();
    QVERIFY2(box.text.contains(message), qPrintable(box.text));
    QCOMPARE(box.icon, int(JxMessageBox::iconInformation));
    // A close that was merely posted would take effect here, so the checks below cannot pass just
    // by being early.
    QCoreApplication::processEvents();

    QVERIFY(m_dlg->isVisible());
    QVERIFY(m_dlg->result() != QDialog::Accepted);
    QVERIFY(!m_dlg->isWaitingForSender());
    QCOMPARE(feedbackFiles().size(), written);
    QCOMPARE(senderStarts().size(), started);
    QVERIFY(detachedArgs().isEmpty());
    if (flow != QLatin1String("review"))
        QCOMPARE(w<QTextEdit>("txtFeedbackContentsEdit")->toPlainText(), QStringLiteral("It crashed."));
    if (flow != QLatin1String("feedback"))
        QCOMPARE(w<QTextEdit>("txtEdit2")->toPlainText(), QStringLiteral("Works well."));
    // Matches noFeedbackUrl and noReviewUrl but not noSender. A missing address is noticed before
    // anything is written, so not even the copy may exist.
    if (failure.startsWith(QLatin1String("no")) && failure.endsWith(QLatin1String("Url")))
        QVERIFY(!QFile::exists(m_outDir + QStringLiteral("/feedback.xml")));
}

void TstFeedback::controlCharactersStayReadable()
{
    // Pasted terminal output: colour escapes, a form feed, a lone surrogate.
    const QString pasted = QStringLiteral("red \x1b[31mtext\x1b[0m\fpage ") + QChar(0xD800) + QStringLiteral("\tend");
    // Holds four characters that XML 1.0 does not allow: two escapes, the form feed and the lone
    // surrogate. The tab is allowed and has to survive.
    fillFeedback(pasted);
    QTest::mouseClick(w<QPushButton>("btnSubmit"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_dlg->isVisible(), 30000);
    QCOMPARE(feedbackFiles().size(), 1);
    // A strict reader (as the sender's) reads the whole file.
    const Elements elements = elementsOf(readAll(feedbackFolder() + QStringLiteral("/fb.cnf")));
    QVERIFY(!elements.isEmpty());
    QString content;
    for (const auto& e : elements)
        if (e.first == QLatin1String("content"))
            content = e.second;
    // Each forbidden character becomes one replacement character and the rest stays in place, so a
    // reader can still see where something was.
    const QChar bad(QChar::ReplacementCharacter);
    QCOMPARE(content, QStringLiteral("red ") + bad + QStringLiteral("[31mtext") + bad + QStringLiteral("[0m") + bad
                          + QStringLiteral("page ") + bad + QStringLiteral("\tend"));
}

// While the sender runs, closing the form must have no effect, whichever way it is tried: the
// Escape key, close() or reject().
void TstFeedback::closingWaitsForTheReview()
{
    // Two seconds leave room for the three attempts to close; the limit of 60000 ms is far enough
    // away not to interfere, as this case runs on real time.
    DlgFeedback::setSenderProgramForTest(writeSender(QStringLiteral("sleep 2; exit 0")));
    DlgFeedback::setWaitLimitMsForTest(60000);
    fillReview();
    QTest::mouseClick(w<QPushButton>("btnSubmit_2"), Qt::LeftButton);
    QVERIFY(m_dlg->isWaitingForSender());
    QTest::keyClick(m_dlg, Qt::Key_Escape);
    m_dlg->close();
    m_dlg->reject();
    QVERIFY(m_dlg->isVisible());
    QVERIFY(m_dlg->isWaitingForSender());
    QTRY_COMPARE_WITH_TIMEOUT(m_dlg->result(), int(QDialog::Accepted), 30000);
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("Your review has been submitted successfully. Thank you!")});
}

void TstFeedback::linkedAttachmentIsTheFileItself()
{
    const QString target = m_tmp->filePath(QStringLiteral("real.txt"));
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("data");
    f.close();
    const QString link = m_tmp->filePath(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(target, link));
    m_dlg->addAttachments({link});
    auto* combo = w<CustomCombox>("cmbAttachs");
    QCOMPARE(combo->itemDatas().size(), 1);
    // The link is resolved when the file is added. A link that takes the file's place later is
    // another matter, covered by leftOutAttachmentsNamed().
    QCOMPARE(combo->itemDatas().first().toString(), QFileInfo(target).canonicalFilePath());
    // The list names what is sent, not the link.
    QCOMPARE(combo->listWidget()->texts(), QStringList{"real.txt"});
}

void TstFeedback::leftOutAttachmentsNamed_data()
{
    QTest::addColumn<QString>("change"); // what happens to "bad.txt" between adding it and Submit
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("answer");
    QTest::newRow("deleted, send without it") << "delete" << "bad.txt: it no longer exists" << int(JxMessageBox::Ok);
    QTest::newRow("deleted, back to the form") << "delete" << "bad.txt: it no longer exists"
                                               << int(JxMessageBox::Cancel);
    QTest::newRow("replaced by a link") << "link" << "bad.txt: it has been replaced by a link" << int(JxMessageBox::Ok);
    // The pipe exists before it is added, and the list takes it all the same; it is the check at
    // Submit that names it.
    QTest::newRow("a pipe") << "fifo" << "bad.txt: it is not a regular file" << int(JxMessageBox::Ok);
    QTest::newRow("replaced by a folder") << "folder" << "bad.txt: it is not a regular file" << int(JxMessageBox::Ok);
}

// The sender reads regular files only: what it would leave out is named to
// the user before anything goes, and the rest goes.
void TstFeedback::leftOutAttachmentsNamed()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    QFETCH(int, answer);
    const QString good = m_tmp->filePath(QStringLiteral("good.txt"));
    const QString bad = m_tmp->filePath(QStringLiteral("bad.txt"));
    // The target of the link in the "link" row. It is an ordinary readable file, so being a link
    // is the only possible reason for leaving bad.txt out.
    const QString secret = m_tmp->filePath(QStringLiteral("secret"));
    for (const QString& p : {good, bad, secret}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    if (change == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(bad));
        QVERIFY(::mkfifo(QFile::encodeName(bad).constData(), 0600) == 0);
    }
    m_dlg->addAttachments({good, bad});
    QCOMPARE(w<CustomCombox>("cmbAttachs")->itemDatas().size(), 2);
    // The files are changed after they were added, so the check has to look at the disk again at
    // Submit and cannot go by what it saw earlier.
    if (change != QLatin1String("fifo"))
        QVERIFY(QFile::remove(bad));
    if (change == QLatin1String("link"))
        QVERIFY(QFile::link(secret, bad));
    if (change == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(bad));

    fillFeedback();
    BoxAnswers::pushAnswer(answer);
    QTest::mouseClick(w<QPushButton>("btnSubmit"), Qt::LeftButton);
    QTRY_COMPARE(BoxAnswers::history().size(), 1);
    const JxMessageBox::Record asked = BoxAnswers::history().first();
    QVERIFY2(asked.text.contains(reason), qPrintable(asked.text));
    // The question lists just what stays behind; a file that can be sent must not appear in it.
    QVERIFY2(!asked.text.contains(QLatin1String("good.txt")), qPrintable(asked.text));
    QCOMPARE(asked.buttons, int(JxMessageBox::Ok | JxMessageBox::Cancel));
    QCOMPARE(asked.escapeButton, int(JxMessageBox::Cancel));

    // Cancel leads back to the form before anything is written or started, so the user can change
    // the attachments and submit again.
    if (answer == JxMessageBox::Cancel) {
        QCoreApplication::processEvents();
        QVERIFY(m_dlg->isVisible());
        QVERIFY(feedbackFiles().isEmpty());
        QVERIFY(senderStarts().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_dlg->result(), int(QDialog::Accepted), 30000);
    QStringList attached;
    for (const auto& e : elementsOf(readAll(feedbackFolder() + QStringLiteral("/fb.cnf"))))
        if (e.first == QLatin1String("attach_file"))
            attached << e.second;
    QCOMPARE(attached, QStringList{QFileInfo(good).canonicalFilePath()});
    // Then only the thanks for what went.
    QCOMPARE(messageTexts().mid(1), QStringList{"Your feedback has been sent successfully. Thank you!"});
}

// ---------------------------------------------------------------- skins

void TstFeedback::skinPictures_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

void TstFeedback::skinPictures()
{
    QFETCH(QString, skin);
    qputenv("KALDERON_RESOURCES", KAL_SOURCE_RESOURCES);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    // The pictures are taken up when a dialog is made, so the one from init() is replaced after
    // the skin has changed.
    delete m_dlg;
    m_dlg = makeDialog();
    // These properties hold file paths. A skin that lacks one of the pictures fails here with the
    // property's name.
    for (const char* property : {"rateCheckedPicture", "rateUncheckedPicture", "rateHoverPicture", "reviewWaitingGif"})
        QVERIFY2(QFileInfo(m_dlg->property(property).toString()).isFile(), property);
    const QString pattern = m_dlg->rateExpressionPicture();
    // The pattern stands for five pictures, numbered from 0 to 4.
    for (int i = 0; i < 5; ++i)
        QVERIFY(QFileInfo(QString(pattern).replace(QStringLiteral("%1"), QString::number(i))).isFile());

    const QList<QLabel*> stars = w<QFrame>("frmRating")->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(stars.size(), 5);
    // Two pixmaps share a cache key when they are copies of the same picture, which allows
    // comparing stars without comparing pixels.
    const qint64 unchecked = stars.first()->pixmap()->cacheKey();
    QVERIFY(!stars.first()->pixmap()->isNull());
    // Index 1 checks stars 0 and 1, so star 0 must have changed its picture while star 2 keeps the
    // unchecked one.
    m_dlg->onRatingChanged(1);
    QVERIFY(stars.at(0)->pixmap()->cacheKey() != unchecked);
    QCOMPARE(stars.at(2)->pixmap()->cacheKey(), unchecked);
    auto* expression = w<QLabel>("lblExpression");
    QVERIFY(expression->pixmap() && !expression->pixmap()->isNull());

    // The waiting picture runs on the mask while a review is sent.
    DlgFeedback::setSenderProgramForTest(writeSender(QStringLiteral("exec sleep 30")));
    fillReview();
    QTest::mouseClick(w<QPushButton>("btnSubmit_2"), Qt::LeftButton);
    auto* mask = m_dlg->findChild<QLabel*>(QStringLiteral("reviewMaskLabel"));
    QVERIFY(mask->movie() && mask->movie()->isValid());
    QCOMPARE(mask->movie()->state(), QMovie::Running);
    // The resource manager outlives the case, so the default skin is put back for those that
    // follow.
    JxResourceMgr::instance()->setCurrentSkin(QStringLiteral("default"));
}

void TstFeedback::noAddressSaysWhatToDo_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("support");
    QTest::addColumn<QString>("homepage");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("told"); // a part of what the user is told to do
    const QString support = QStringLiteral("https://support.example.test/contact");
    const QString home = QStringLiteral("https://www.example.test/");
    // The rows go down the order of preference: support address, home page, company name, and a
    // general phrase when there is none of these.
    QTest::newRow("feedback: the support address") << "btnSubmit" << support << home << "Maker Ltd" << support;
    QTest::newRow("review: the support address") << "btnSubmit_2" << support << "" << "Maker Ltd" << support;
    QTest::newRow("no support address: the home page") << "btnSubmit" << "" << home << "Maker Ltd" << home;
    QTest::newRow("no address at all: the company") << "btnSubmit" << "" << "" << "Maker Ltd" << "Maker Ltd";
    // The company is a single blank here, not an empty text; it counts as no name.
    QTest::newRow("not even a company") << "btnSubmit" << "" << "" << " " << "the maker of this program";
}

// An edition without an address to send to says so, and what to do instead.
void TstFeedback::noAddressSaysWhatToDo()
{
    QFETCH(QString, button);
    QFETCH(QString, support);
    QFETCH(QString, homepage);
    QFETCH(QString, company);
    QFETCH(QString, told);
    JxProductInfo* info = JxProductInfo::instance();
    const bool feedback = button == QLatin1String("btnSubmit");
    info->setExtendParam(feedback ? QStringLiteral("feedbackUrl") : QStringLiteral("reviewUrl"), QString(), QString());
    info->setExtendParam(QStringLiteral("supportUrl"), QString(), support);
    info->setExtendParam(QStringLiteral("homepageUrl"), QString(), homepage);
    const QString companyBefore = info->companyFullName();
    info->setValue(QStringLiteral("company"), company);
    // Runs on each way out, including a failed check that returns early. init() does not reset
    // these three values, so they would otherwise reach the later cases.
    auto restore = qScopeGuard([info, companyBefore] {
        info->setExtendParam(QStringLiteral("supportUrl"), QString(), QString());
        info->setExtendParam(QStringLiteral("homepageUrl"), QString(), QString());
        info->setValue(QStringLiteral("company"), companyBefore);
    });
    if (feedback)
        fillFeedback();
    else
        fillReview();
    QTest::mouseClick(w<QPushButton>(qPrintable(button)), Qt::LeftButton);
    QTRY_COMPARE(BoxAnswers::history().size(), 1);
    const QString text = BoxAnswers::history().first().text;
    QVERIFY2(text.contains(QStringLiteral("Nothing was sent.")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("still in the form")), qPrintable(text));
    QVERIFY2(text.contains(told), qPrintable(text));
    // The form stays, text and all, for the user to copy.
    QCoreApplication::processEvents();
    QVERIFY(m_dlg->isVisible());
    QVERIFY(senderStarts().isEmpty());
}

// "Add attachment" opens the program's framed chooser (not the desktop's
// bare one), for several files, at home first and then where the user last
// attached from.
void TstFeedback::attachChooserIsTheFramedOne()
{
    JxSettings::instance()->removeApplicationParam(QStringLiteral("Recover/attachmentDir"));
    const QString folder = m_tmp->filePath(QStringLiteral("shots"));
    QVERIFY(QDir().mkpath(folder));
    QStringList files;
    for (const char* name : {"a.png", "b.log"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        files << f.fileName();
    }
    // Test mode has to be off for a real chooser window to open. The guard turns it on again even
    // when a check fails.
    JxFileDialog::setTestMode(false);
    auto restore = qScopeGuard([] { JxFileDialog::setTestMode(true); });
    // Clicks the link and returns the file browser inside the window that appeared, or null if
    // none did. Hidden windows are skipped, since the chooser from an earlier call may still
    // exist.
    auto openChooser = [this]() -> QFileDialog* {
        w<QLabel>("lblAddAttach")->linkActivated(QStringLiteral("#attach"));
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("JxFileChooser") && top->isVisible())
                return top->findChild<QFileDialog*>(QStringLiteral("JxFileChooserBrowser"));
        return nullptr;
    };

    QFileDialog* browser = openChooser();
    QVERIFY(browser);
    QWidget* frame = browser->window();
    QCOMPARE(frame->windowTitle(), QStringLiteral("Attach Files"));
    QVERIFY(frame->parentWidget() == m_dlg);
    QCOMPARE(browser->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(QDir(browser->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    // Two files at once.
    browser->setDirectory(folder);
    // Names in quotes, separated by a blank, are how QFileDialog writes several files in its name
    // field, so this equals selecting both.
    browser->selectFile(QStringLiteral("\"a.png\" \"b.log\""));
    // The checks inside return from the lambda only, which is why it has to return nothing.
    auto pressButton = [](QFileDialog* b, QDialogButtonBox::StandardButton which) {
        auto* box = b->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(box && box->button(which));
        box->button(which)->click();
    };
    pressButton(browser, QDialogButtonBox::Open);
    auto* combo = w<CustomCombox>("cmbAttachs");
    QTRY_COMPARE(combo->itemDatas().size(), 2);
    QCOMPARE(combo->itemDatas().at(0).toString(), QFileInfo(files.at(0)).canonicalFilePath());
    QCOMPARE(combo->itemDatas().at(1).toString(), QFileInfo(files.at(1)).canonicalFilePath());
    // The chooser closes by itself once the files are taken.
    QTRY_VERIFY(!frame->isVisible());

    // The next time it starts where the user attached from; cancelling adds nothing.
    browser = openChooser();
    QVERIFY(browser);
    QCOMPARE(QDir(browser->directory()).canonicalPath(), QDir(folder).canonicalPath());
    // Every column of the file list shows its whole title, and all of them
    // fit in the list as it opens (no column pushed out of sight).
    auto* tree = browser->findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(tree);
    // The second call opened a new chooser, so its window has to be looked up again.
    frame = browser->window();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    QHeaderView* header = tree->header();
    int shown = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        ++shown;
        const QString title = tree->model()->headerData(i, Qt::Horizontal).toString();
        const int textWidth = header->fontMetrics().horizontalAdvance(title);
        // The 8 pixels leave a little room around the title, so a column exactly as wide as its
        // text does not pass.
        QVERIFY2(header->sectionSize(i) >= textWidth + 8,
                 qPrintable(QStringLiteral("%1: %2 for %3").arg(title).arg(header->sectionSize(i)).arg(textWidth)));
        // The right edge of the column has to lie within the visible part of the list. With hidden
        // columns skipped, this makes sure that nothing needs scrolling sideways.
        QVERIFY2(header->sectionViewportPosition(i) + header->sectionSize(i) <= tree->viewport()->width(),
                 qPrintable(QStringLiteral("%1 ends at %2 of %3")
                                .arg(title)
                                .arg(header->sectionViewportPosition(i) + header->sectionSize(i))
                                .arg(tree->viewport()->width())));
    }
    // Guards the loop above: if the columns were hidden, it would pass without having checked
    // them.
    QCOMPARE(shown, 4);
    QVERIFY(tree->model()->headerData(3, Qt::Horizontal).toString().contains(QLatin1String("Date")));
    pressButton(browser, QDialogButtonBox::Cancel);
    QCoreApplication::processEvents();
    QCOMPARE(combo->itemDatas().size(), 2);
}

// A file with a long name does not widen the dialog: its name is shortened
// inside the attachment box, which stays within the dialog.
void TstFeedback::longAttachmentNameKeepsTheWidth()
{
    const QString name = QStringLiteral("screenshot of the crash in the review after choosing every kind of data "
                                        "and scrolling down to the end of the list.png");
    const QString path = m_tmp->filePath(name);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    DlgFeedback::setFileChooserForTest([&](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{path};
    });
    // The width is measured only after the window is really on screen, when its first layout is
    // done.
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg));
    const int before = m_dlg->width();
    auto* combo = w<CustomCombox>("cmbAttachs");
    w<QLabel>("lblAddAttach")->linkActivated(QStringLiteral("#attach"));
    QCOMPARE(combo->itemDatas().size(), 1);
    QVERIFY(combo->isVisible());
    // Let the layouts settle, as they would before the next paint.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(m_dlg->width(), before);
    // The current width alone would not be enough: a larger minimum would still widen the dialog
    // at a later layout.
    QVERIFY2(m_dlg->minimumSizeHint().width() <= before, qPrintable(QString::number(m_dlg->minimumSizeHint().width())));
    const QRect box(combo->mapTo(m_dlg, QPoint(0, 0)), combo->size());
    QVERIFY2(m_dlg->rect().contains(box), qPrintable(QStringLiteral("%1 wide at %2").arg(box.width()).arg(box.x())));
    const QString shown = combo->shownText();
    // U+2026 is the ellipsis that stands for the part left out.
    QVERIFY2(shown != name && shown.contains(QChar(0x2026)), qPrintable(shown));
    // Shortened in the middle, to what the box has room for.
    QVERIFY2(shown.startsWith(QLatin1String("sc")) && shown.endsWith(QLatin1String("png")), qPrintable(shown));
    QVERIFY(combo->fontMetrics().horizontalAdvance(shown) < combo->width());
    // The whole name is one hover away.
    QCOMPARE(combo->toolTip(), name);
}

void TstFeedback::homeFolderLeftOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("sent");
    QTest::newRow("a path in the home folder") << "open /home/ann/Backups/x" << "/home/ann" << "open ~/Backups/x";
    QTest::newRow("the folder itself, at the end") << "HOME=/home/ann" << "/home/ann" << "HOME=~";
    QTest::newRow("quoted, twice") << "\"/home/ann/a\" \"/home/ann/b\"" << "/home/ann" << "\"~/a\" \"~/b\"";
    // The home folder's name must end where the match ends. Here it is followed by a letter, a dot
    // or a hyphen, so these are different folders and stay as they are.
    QTest::newRow("a longer name is another folder") << "/home/anna/x /home/ann.old /home/ann-2" << "/home/ann"
                                                     << "/home/anna/x /home/ann.old /home/ann-2";
    QTest::newRow("a trailing slash in the home") << "/home/ann/x" << "/home/ann/" << "~/x";
    // Replacing "/" would turn each path into one that begins with "~", so this home is left
    // alone, as is an empty one.
    QTest::newRow("a home of / changes nothing") << "/etc/x" << "/" << "/etc/x";
    QTest::newRow("no home changes nothing") << "/etc/x" << "" << "/etc/x";
    // The plus sign and the brackets have a meaning in regular expressions; the home folder must
    // be matched as plain text.
    QTest::newRow("markup-like characters in the home") << "/tmp/a+b (1)/log" << "/tmp/a+b (1)" << "~/log";
}

void TstFeedback::homeFolderLeftOut()
{
    QFETCH(QString, text);
    QFETCH(QString, home);
    QFETCH(QString, sent);
    // The home folder is passed in, so the result does not depend on who runs the test.
    QCOMPARE(withoutHomeFolder(text, home), sent);
}

// Supplies main() with an application object and runs the private slots. The moc file has to be
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TstFeedback)
#include "tst_feedback.moc"
