/*
 * Tests message boxes, file choosers, settings, product values, folder and link opening, and the
 * single-instance lock, using one temporary folder. Box and chooser tests mostly take their
 * answers from queues filled beforehand, since nobody is there to click; a few switch that off and
 * drive the real windows. Tests that need a second process start this same executable with an
 * environment variable set, and main then plays that role and reports through its exit code
 * instead of running the tests. Settings, queues, test modes and the lock key are shared by the
 * whole process, so a test clears or restores what it depends on.
 */
#include "BoxAnswers.h"
#include "FakeOpener.h"
#include "JxDesktopOpener.h"
#include "JxDialogBase.h"
#include "JxFileDialog.h"
#include "JxFileUtils.h"
#include "JxFolderOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "JxSingleInstance.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <cstdlib>

// QtTest runs the private slots in the order declared here. A slot ending in _data fills the rows
// for the slot of the same name, which then runs once for each row.
class TstFramework : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsRoundTrip();
    void extendParam_data();
    void extendParam();
    void messageBoxAnswersFromQueue();
    void messageBoxNeverBlocksInTests();
    void askAnswersByCallback_data();
    void askAnswersByCallback();
    void fileDialogSeam_data();
    void fileDialogSeam();
    void fileChooserStartPath_data();
    void fileChooserStartPath();
    void fileChooserIsFramedFiltersAndRemembers();
    void folderChooserListsFoldersAndRemembersTheFolder();
    void folderWritable();
    void folderNotOpenedShowsItsPath_data();
    void folderNotOpenedShowsItsPath();
    void singleInstanceRefusesSecondProcess();
    void openerEndsWithTheProgram_data();
    void openerEndsWithTheProgram();
    void singleInstancePerDataFolder();
    void singleInstanceTakesOverLockOfKilledProcess();

private:
    QTemporaryDir m_dir;
};

// QtTest calls this before the other slots and runs none of them if it fails, so they may rely on
// the home folder, the settings file and the product values set up here.
void TstFramework::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Choosers fall back to the home folder: keep it inside the test's own.
    QVERIFY(QDir().mkpath(m_dir.filePath("home")));
    qputenv("HOME", QFile::encodeName(m_dir.filePath("home")));
    // Redirected before a test reads or writes a setting, so the settings of the user who runs the
    // tests stay out of it.
    JxSettings::instance()->setFileName(m_dir.filePath("settings.ini"));
    QFile f(m_dir.filePath("product.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The general section and the one for ja both hold fontFamily with different values, while
    // unsurportFeedback stands only in the general one. The extendParam rows are built on that
    // difference.
    f.write("[Product]\nname=Test Product\n"
            "[Extend]\nfontFamily=Arial\nsplashTime=1200\nunsurportFeedback=1\n"
            "[Extend.ja]\nfontFamily=Meiryo\n");
    f.close();
    QVERIFY(JxProductInfo::instance()->load(f.fileName()));
}

void TstFramework::settingsRoundTrip()
{
    JxSettings* s = JxSettings::instance();
    s->setApplicationParam("Recover/Folder", "/tmp/out");
    s->setCurrentLanguage("de");
    s->setAppAutoUpdateEnabled(true);
    // A fresh reader of the same file sees what was written.
    QSettings other(m_dir.filePath("settings.ini"), QSettings::IniFormat);
    QCOMPARE(other.value("Recover/Folder").toString(), QString("/tmp/out"));
    QCOMPARE(s->applicationParam("Recover/Folder").toString(), QString("/tmp/out"));
    // A key that was never written gives back the fallback passed in.
    QCOMPARE(s->applicationParam("Recover/Missing", "dflt").toString(), QString("dflt"));
    QCOMPARE(s->currentLanguage("en"), QString("de"));
    // No skin was stored, so the fallback comes back. The language above was stored as de, so its
    // fallback en is ignored.
    QCOMPARE(s->currentSkin("default"), QString("default"));
    QVERIFY(s->appAutoUpdateEnabled());
}

// Each row gives a key, a language and the value expected from the product file written in
// initTestCase.
void TstFramework::extendParam_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected");
    QTest::newRow("general") << "fontFamily" << "" << "Arial";
    // The language "0" is treated like an empty one, so the lookup goes to the general section and
    // finds 1.
    QTest::newRow("zero means general") << "unsurportFeedback" << "0" << "1";
    QTest::newRow("per language") << "fontFamily" << "ja" << "Meiryo";
    // There is no section for de, so the lookup falls back to the general Arial and does not come
    // back empty.
    QTest::newRow("language without own value") << "fontFamily" << "de" << "Arial";
    // A key found in no section gives an empty string, not an error.
    QTest::newRow("unset") << "cloudCountUrl" << "" << "";
}

void TstFramework::extendParam()
{
    QFETCH(QString, key);
    QFETCH(QString, lang);
    QFETCH(QString, expected);
    QCOMPARE(JxProductInfo::instance()->extendParam(key, lang), expected);
}

// Queued answers are used first in, first out: No goes to the first question and Yes to the
// second. The history keeps what each box was asked, in the same order.
void TstFramework::messageBoxAnswersFromQueue()
{
    BoxAnswers::clearHistory();
    BoxAnswers::pushAnswer(JxMessageBox::No);
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QCOMPARE(JxMessageBox::question(nullptr, "T", "first?", JxMessageBox::Yes | JxMessageBox::No), int(JxMessageBox::No));
    QCOMPARE(JxMessageBox::question(nullptr, "T", "second?", JxMessageBox::Yes | JxMessageBox::No), int(JxMessageBox::Yes));
    const auto h = BoxAnswers::history();
    QCOMPARE(h.size(), 2);
    QCOMPARE(h[0].text, QString("first?"));
    QCOMPARE(h[0].buttons, int(JxMessageBox::Yes | JxMessageBox::No));
    // The call names no escape button, so this pins the default, Cancel, even though the box only
    // offers Yes and No.
    QCOMPARE(h[0].escapeButton, int(JxMessageBox::Cancel));
    QCOMPARE(h[1].icon, int(JxMessageBox::iconQuestion));
}

// With an empty queue a box must still return at once, or an unexpected message would hang the
// whole run. Ok is the default and Cancel the escape button here, so the result tells which of the
// two was taken.
void TstFramework::messageBoxNeverBlocksInTests()
{
    BoxAnswers::clearHistory();
    // No queued answer: the box answers like a closed box (its escape button).
    QCOMPARE(JxMessageBox::warning(nullptr, "T", "w", JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel),
             int(JxMessageBox::Cancel));
    QCOMPARE(BoxAnswers::history().size(), 1);
}

// The box opened without waiting, answered by a click, the Escape key or its
// window closed; and the seam's queued answer.
void TstFramework::askAnswersByCallback_data()
{
    QTest::addColumn<QString>("how");  // "queued", "default", "no", "escape", "close"
    QTest::addColumn<int>("expected");
    QTest::newRow("queued answer, nothing shown") << "queued" << int(JxMessageBox::No);
    QTest::newRow("Return takes the default button") << "default" << int(JxMessageBox::Yes);
    QTest::newRow("another button clicked") << "no" << int(JxMessageBox::No);
    QTest::newRow("Escape answers the escape button") << "escape" << int(JxMessageBox::Cancel);
    QTest::newRow("window closed answers the escape button") << "close" << int(JxMessageBox::Cancel);
}

void TstFramework::askAnswersByCallback()
{
    QFETCH(QString, how);
    QFETCH(int, expected);
    BoxAnswers::clearHistory();
    // Only the queued row uses the seam. The other rows need the real window, because they send it
    // keys, a click or a close.
    BoxAnswers::setTestMode(how == "queued");
    // A failing QVERIFY or QCOMPARE returns from the function straight away. The guard turns test
    // mode back on in that case too, so later tests do not wait on real boxes.
    auto restore = qScopeGuard([] { BoxAnswers::setTestMode(true); });
    if (how == "queued")
        BoxAnswers::pushAnswer(JxMessageBox::No);
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    QObject context;
    QList<int> answers;
    JxMessageBox* box = JxMessageBox::ask(&parent, JxMessageBox::iconQuestion, "Test Product", "Go on?",
                                          JxMessageBox::Yes | JxMessageBox::No | JxMessageBox::Cancel,
                                          JxMessageBox::Yes, JxMessageBox::Cancel, &context,
                                          [&answers](int answer) { answers << answer; });
    // Holds for the queued row as well: the callback must not run inside ask, so a caller can
    // finish its own work first.
    QVERIFY(answers.isEmpty());
    if (how == "queued") {
        // A queued answer creates no window, so callers must be ready for a null box.
        QVERIFY(!box);
    } else {
        QVERIFY(box);
        QVERIFY(box->isVisible());
        // Modal to the parent's window only; other windows of the program stay usable.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        auto* buttons = box->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QPushButton* yes = buttons->button(QDialogButtonBox::Yes);
        // The Return row relies on this, since the key goes to the box itself and not to a
        // particular button.
        QVERIFY(yes && yes->isDefault());
        if (how == "default")
            QTest::keyClick(box, Qt::Key_Return);
        else if (how == "no")
            QTest::mouseClick(buttons->button(QDialogButtonBox::No), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
    }
    // Runs the event loop until the answer arrives. Comparing the whole list also catches a
    // callback that has run twice by then.
    QTRY_COMPARE(answers, QList<int>{expected});
    const auto h = BoxAnswers::history();
    // The history gets its entry whether the answer came from the queue or from a real window, so
    // these checks are shared by all rows.
    QCOMPARE(h.size(), 1);
    QCOMPARE(h[0].title, QString("Test Product"));
    QCOMPARE(h[0].text, QString("Go on?"));
    QCOMPARE(h[0].icon, int(JxMessageBox::iconQuestion));
    QCOMPARE(h[0].buttons, int(JxMessageBox::Yes | JxMessageBox::No | JxMessageBox::Cancel));
    QCOMPARE(h[0].defaultButton, int(JxMessageBox::Yes));
    QCOMPARE(h[0].escapeButton, int(JxMessageBox::Cancel));
    QCOMPARE(h[0].answer, expected);
}

void TstFramework::fileDialogSeam_data()
{
    QTest::addColumn<int>("kind");  // 0 file to open, 1 file to write, 2 folder
    QTest::newRow("file to open") << 0;
    QTest::newRow("file to write") << 1;
    QTest::newRow("folder") << 2;
}

// Runs the same sequence for the three kinds of chooser, which must share one behaviour: an answer
// that comes later, an empty path for cancel, and silence towards a caller that is gone.
void TstFramework::fileDialogSeam()
{
    QFETCH(int, kind);
    JxFileDialog::clear();
    QObject context;
    QStringList answers;
    // Hides the kind from the steps below. Every answer is appended to one list, so the list shows
    // both the order and the number of callbacks.
    const auto choose = [&](const QString& caption) {
        auto done = [&answers](const QString& path) { answers << path; };
        if (kind == 0)
            JxFileDialog::openFileName(nullptr, caption, "/", QString(), &context, done);
        else if (kind == 1)
            JxFileDialog::saveFileName(nullptr, caption, "/", QString(), &context, done);
        else
            JxFileDialog::existingDirectory(nullptr, caption, "/", QFileDialog::ShowDirsOnly, &context, done);
    };
    JxFileDialog::pushChosenPath("/chosen/dir");
    choose("Pick");
    // The answer never comes within the call: the caller goes on first.
    QVERIFY(answers.isEmpty());
    // The caption is recorded during the call, before the answer is delivered.
    QCOMPARE(JxFileDialog::lastCaption(), QString("Pick"));
    QTRY_COMPARE(answers, QStringList{"/chosen/dir"});
    // Nothing queued: answered as cancelled.
    choose("Again");
    // The empty string is the second entry: cancelling still calls back, so a caller can tell that
    // the chooser is done.
    QTRY_COMPARE(answers, QStringList({"/chosen/dir", QString()}));
    QCOMPARE(JxFileDialog::lastCaption(), QString("Again"));

    // A caller gone before the answer hears nothing; the answer is still
    // taken from the queue.
    auto* gone = new QObject;
    bool heard = false;
    JxFileDialog::pushChosenPath("/for/nobody");
    JxFileDialog::pushChosenPath("/next");
    JxFileDialog::existingDirectory(nullptr, "Gone", "/", QFileDialog::ShowDirsOnly, gone,
                                    [&heard](const QString&) { heard = true; });
    // Deleted before the event loop runs again, so the pending answer finds its context gone.
    delete gone;
    choose("After");
    // The list is now the chosen folder, the empty answer and /next. Had the abandoned call left
    // its path in the queue, the last entry would be /for/nobody.
    QTRY_COMPARE(answers.size(), 3);
    QCOMPARE(answers.last(), QString("/next"));
    QVERIFY(!heard);
}

// Each row gives the folder remembered from last time, the path the caller asks for, whether a
// file is to be written, and the path the chooser should start with. The folders last and given
// are created here; gone and home/Desktop are not.
void TstFramework::fileChooserStartPath_data()
{
    const QString root = m_dir.filePath("start");
    const QString home = m_dir.filePath("home");
    QVERIFY(QDir().mkpath(root + "/last"));
    QVERIFY(QDir().mkpath(root + "/given"));
    QFile file(root + "/given/fw.ipsw");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a folder that exists") << QString() << root + "/given" << false << root + "/given";
    QTest::newRow("a file that exists") << QString() << root + "/given/fw.ipsw" << false << root + "/given/fw.ipsw";
    // A desktop folder that this machine does not have is no file name.
    QTest::newRow("missing folder, nothing chosen yet") << QString() << home + "/Desktop" << false << home;
    // With the requested folder missing, the remembered one comes before home.
    QTest::newRow("missing folder, a folder chosen before") << root + "/last" << home + "/Desktop" << false
                                                           << root + "/last";
    QTest::newRow("nothing given") << root + "/last" << QString() << false << root + "/last";
    // A remembered folder counts only while it exists; otherwise the start is home.
    QTest::newRow("last folder since removed") << root + "/gone" << QString() << false << home;
    // When saving, the last part of the path is a file name and outlives its missing folder:
    // home/Desktop/report.txt becomes last/report.txt.
    QTest::newRow("file to write keeps its name") << root + "/last" << home + "/Desktop/report.txt" << true
                                                  << root + "/last/report.txt";
    QTest::newRow("file to write in a folder that exists") << QString() << root + "/given/report.txt" << true
                                                           << root + "/given/report.txt";
}

void TstFramework::fileChooserStartPath()
{
    QFETCH(QString, last);
    QFETCH(QString, dir);
    QFETCH(bool, save);
    QFETCH(QString, expected);
    // Written for every row, also when empty, so that no row sees the folder of the one before it.
    JxSettings::instance()->setApplicationParam("FileDialog/LastFolder", last);
    QCOMPARE(JxFileDialog::startPath(dir, save), expected);
}

// Opens the real chooser twice: first it picks a file, then it checks that the second one starts
// in that file's folder and that closing it changes nothing.
void TstFramework::fileChooserIsFramedFiltersAndRemembers()
{
    // The real chooser this time, not the seam's answer.
    JxFileDialog::clear();
    JxFileDialog::setTestMode(false);
    auto restore = qScopeGuard([] { JxFileDialog::setTestMode(true); });
    // With nothing remembered, the missing Desktop folder asked for below has to lead to home.
    JxSettings::instance()->removeApplicationParam("FileDialog/LastFolder");
    const QString folder = m_dir.filePath("firmware");
    QVERIFY(QDir().mkpath(folder));
    QFile fw(folder + "/iPhone_15.8.3.ipsw");
    QVERIFY(fw.open(QIODevice::WriteOnly));
    fw.close();

    // The chooser is not returned to the caller, so it is looked up by object name among the
    // top-level windows. The visibility check passes over one that is already hidden.
    auto findChooser = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "JxFileChooser" && w->isVisible())
                return qobject_cast<JxDialogBase*>(w);
        // The cast gives both returns the same type, which a lambda without a declared return type
        // needs.
        return static_cast<JxDialogBase*>(nullptr);
    };

    QObject context;
    QStringList answers;
    const auto ask = [&] {
        JxFileDialog::openFileName(nullptr, "Select firmware", m_dir.filePath("home/Desktop"),
                                   "Firmware files (*.ipsw);;All files (*)", &context,
                                   [&answers](const QString& path) { answers << path; });
    };
    ask();
    JxDialogBase* chooser = nullptr;
    // Looks again on each try while the event loop runs, so the chooser may appear a little after
    // the call.
    QTRY_VERIFY((chooser = findChooser()) != nullptr);
    // The program's own frame with the caller's title, not a bare window.
    QVERIFY(chooser->titleBar());
    auto* title = chooser->findChild<QLabel*>("jxDialogTitleText");
    QVERIFY(title);
    QCOMPARE(title->text(), QString("Select firmware"));
    auto* browser = chooser->findChild<QFileDialog*>("JxFileChooserBrowser");
    QVERIFY(browser);
    // The file browser is a child widget inside the framed dialog, not a second window.
    QVERIFY(!browser->isWindow());
    QCOMPARE(browser->nameFilters(), QStringList({"Firmware files (*.ipsw)", "All files (*)"}));
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    QCOMPARE(QDir(browser->directory()).canonicalPath(), QDir(m_dir.filePath("home")).canonicalPath());
    auto* name = browser->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);
    // Desktop does not exist, and it must not be left behind as a file name typed into the field.
    QCOMPARE(name->text(), QString());

    browser->selectFile(fw.fileName());
    // QFileDialog declares accept as protected, so it is called by name through the meta-object.
    // Queued, it runs once the wait below turns the event loop.
    QMetaObject::invokeMethod(browser, "accept", Qt::QueuedConnection);
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(QFileInfo(answers.first()).canonicalFilePath(), QFileInfo(fw.fileName()).canonicalFilePath());
    QCOMPARE(QDir(JxFileDialog::lastFolder()).canonicalPath(), QDir(folder).canonicalPath());

    // The next chooser opens where the last file was found; cancelling it
    // answers empty and keeps that folder.
    ask();
    QTRY_VERIFY((chooser = findChooser()) != nullptr);
    // Must be fetched again, since the earlier pointer belongs to the first chooser.
    browser = chooser->findChild<QFileDialog*>("JxFileChooserBrowser");
    QCOMPARE(QDir(browser->directory()).canonicalPath(), QDir(folder).canonicalPath());
    chooser->close();
    QTRY_COMPARE(answers.size(), 2);
    QCOMPARE(answers.last(), QString());
    QCOMPARE(QDir(JxFileDialog::lastFolder()).canonicalPath(), QDir(folder).canonicalPath());
}

// The folder version differs in two ways: it opens over a parent window, and what it remembers is
// the chosen folder itself, not the folder containing it.
void TstFramework::folderChooserListsFoldersAndRemembersTheFolder()
{
    JxFileDialog::clear();
    JxFileDialog::setTestMode(false);
    auto restore = qScopeGuard([] { JxFileDialog::setTestMode(true); });
    const QString start = m_dir.filePath("folders");
    const QString wanted = start + "/Recovered";
    QVERIFY(QDir().mkpath(wanted));

    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    QObject context;
    QStringList answers;
    JxFileDialog::existingDirectory(&parent, "Select a path to save the recovered files", start,
                                    QFileDialog::DontResolveSymlinks, &context,
                                    [&answers](const QString& path) { answers << path; });
    // Opened without waiting: the call has returned with the chooser up.
    JxDialogBase* chooser = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "JxFileChooser" && w->isVisible())
            chooser = qobject_cast<JxDialogBase*>(w);
    QVERIFY(chooser);
    QVERIFY(answers.isEmpty());
    QCOMPARE(chooser->windowModality(), Qt::WindowModal);
    QCOMPARE(chooser->findChild<QLabel*>("jxDialogTitleText")->text(),
             QString("Select a path to save the recovered files"));
    auto* browser = chooser->findChild<QFileDialog*>("JxFileChooserBrowser");
    QVERIFY(browser);
    QCOMPARE(browser->fileMode(), QFileDialog::Directory);
    QVERIFY(browser->testOption(QFileDialog::DontResolveSymlinks));
    // The existing start folder is used, whatever folder an earlier test left remembered.
    QCOMPARE(QDir(browser->directory()).canonicalPath(), QDir(start).canonicalPath());

    browser->selectFile(wanted);
    QMetaObject::invokeMethod(browser, "accept", Qt::QueuedConnection);
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(QDir(answers.first()).canonicalPath(), QDir(wanted).canonicalPath());
    // The chosen folder itself is where the next chooser starts.
    QCOMPARE(QDir(JxFileDialog::lastFolder()).canonicalPath(), QDir(wanted).canonicalPath());
}

// Only an existing folder passes. A missing one, an empty path and the path of the settings file
// are refused, although the last lies in a writable folder.
void TstFramework::folderWritable()
{
    QVERIFY(JxFileUtils::isFolderPathWritable(m_dir.path()));
    QVERIFY(!JxFileUtils::isFolderPathWritable(m_dir.filePath("missing")));
    QVERIFY(!JxFileUtils::isFolderPathWritable(QString()));
    QVERIFY(!JxFileUtils::isFolderPathWritable(m_dir.filePath("settings.ini")));
}

void TstFramework::folderNotOpenedShowsItsPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("/home/ann/Recovered/Ann's iPhone");
    // A name that looks like markup is shown as it is, not interpreted.
    QTest::newRow("markup characters") << QStringLiteral("/home/ann/<b>bold</b> & \"quoted\" <p>");
}

// The first half has an opener that fails, so a message must appear; the second half has one that
// succeeds, so none may.
void TstFramework::folderNotOpenedShowsItsPath()
{
    QFETCH(QString, folder);
    BoxAnswers::clearHistory();
    QList<QUrl> asked;
    // This replaces the desktop's own opener and notes each request in a local list, so it is
    // taken out again once the list has served.
    JxFolderOpener::setOpener([&asked](const QUrl& url) {
        asked << url;
        return false;
    });
    // What follows the opening (the recommendation after a recovery) waits
    // for the message to be answered, without the call waiting.
    QObject context;
    int followed = 0;
    QVERIFY(!JxFolderOpener::openWithoutWaiting(nullptr, folder, &context, [&followed] { ++followed; }));
    QCOMPARE(asked, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QCOMPARE(BoxAnswers::history().size(), 1);
    // The message is already in the history, but its answer is still to come. The follow-up runs
    // only after that, when the wait below turns the event loop.
    QCOMPARE(followed, 0);
    QTRY_COMPARE(followed, 1);
    // The same message when nothing follows.
    QVERIFY(!JxFolderOpener::openWithoutWaiting(nullptr, folder));
    JxFolderOpener::setOpener({});
    QCOMPARE(asked.size(), 2);
    QCOMPARE(BoxAnswers::history().size(), 2);
    QCOMPARE(BoxAnswers::history().last().text, BoxAnswers::history().first().text);
    QCOMPARE(BoxAnswers::history().last().icon, int(JxMessageBox::iconWarning));
    // What the message box's label shows: the path, character for character,
    // on a line of its own.
    QTextDocument shown;
    // Rendering the text as HTML undoes the escaping, so a path containing <b> comes back
    // character for character only if it was escaped in the message.
    shown.setHtml(BoxAnswers::history().first().text);
    const QStringList lines = shown.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.first().startsWith(QStringLiteral("The folder could not be opened")));
    QCOMPARE(lines.last(), folder);
    // A label that detects its text format must take this for rich text; otherwise the user would
    // see the escape codes.
    QVERIFY(Qt::mightBeRichText(BoxAnswers::history().first().text));

    // A desktop that takes the folder: nothing to say.
    BoxAnswers::clearHistory();
    JxFolderOpener::setOpener([](const QUrl&) { return true; });
    followed = 0;
    QVERIFY(JxFolderOpener::openWithoutWaiting(nullptr, folder, &context, [&followed] { ++followed; }));
    // Checked without waiting: with no message to answer, the follow-up runs before the call
    // returns.
    QCOMPARE(followed, 1);
    QVERIFY(JxFolderOpener::openWithoutWaiting(nullptr, folder));
    JxFolderOpener::setOpener({});
    QCOMPARE(BoxAnswers::history().size(), 0);
}

// This process holds the lock while a child with the same key tries to get it, and a second child
// tries again after the release.
void TstFramework::singleInstanceRefusesSecondProcess()
{
    // The process id keeps the key apart from those of other test runs on the same machine.
    const QString key = QStringLiteral("tst-single-%1").arg(QCoreApplication::applicationPid());
    JxSingleInstance::setKey(key);
    QVERIFY(JxSingleInstance::instance()->isAppRunnabled());
    QSignalSpy raised(JxSingleInstance::instance(), &JxSingleInstance::activationRequested);

    // A second process with the same key is refused and asks us to come forward.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the child into the branch of main that tries the lock once and exits with 0 if it may
    // run or 1 if it is refused.
    env.insert("SINGLE_INSTANCE_CHILD", key);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 1);
    // The child's request is handled by this process's event loop, which only turns again here,
    // after the child has ended.
    QTRY_VERIFY(raised.count() >= 1);

    // Once released, a new process may run.
    JxSingleInstance::release();
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
}

// One instance per data folder: a start with another data folder (a private
// home) runs beside the first; one with the same folder, however spelled, is
// refused.
void TstFramework::singleInstancePerDataFolder()
{
    QTemporaryDir homes;
    const QString a = homes.filePath(QStringLiteral("a"));
    const QString b = homes.filePath(QStringLiteral("b"));
    QVERIFY(QDir().mkpath(a) && QDir().mkpath(b));
    // Both spellings lead to folder a: one adds a dot segment, the other goes through b and back
    // up.
    QCOMPARE(JxSingleInstance::keyForDataFolder(a), JxSingleInstance::keyForDataFolder(a + "/./"));
    QCOMPARE(JxSingleInstance::keyForDataFolder(a), JxSingleInstance::keyForDataFolder(b + "/../a"));
    QVERIFY(JxSingleInstance::keyForDataFolder(a) != JxSingleInstance::keyForDataFolder(b));

    // Real processes with the default key, each with its home.
    const auto withHome = [](const QString& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        // Set along with HOME because an inherited XDG_DATA_HOME would take precedence and give
        // both homes the same data folder.
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        return env;
    };
    QProcess holder;
    QProcessEnvironment env = withHome(a);
    env.insert("SINGLE_INSTANCE_HOLD", "default");
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), QStringList());
    // The holder prints only once it has the lock, so the children below cannot get there first.
    QVERIFY(holder.waitForReadyRead(10000));
    QVERIFY(holder.readAll().contains("held"));

    QProcess child;
    env = withHome(a);
    env.insert("SINGLE_INSTANCE_CHILD", "default");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 1); // the same data folder: refused

    env = withHome(b);
    env.insert("SINGLE_INSTANCE_CHILD", "default");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0); // another data folder: runs beside it

    holder.kill();
    QVERIFY(holder.waitForFinished(5000));
}

// A killed process has no chance to release its lock, so the lock it leaves must not keep later
// starts out.
void TstFramework::singleInstanceTakesOverLockOfKilledProcess()
{
    const QString key = QStringLiteral("tst-stale-%1").arg(QCoreApplication::applicationPid());
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SINGLE_INSTANCE_HOLD", key);
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(holder.waitForReadyRead(10000));
    QVERIFY(holder.readAll().contains("held"));
    // Drops whatever lock an earlier test left with this process before the key changes.
    JxSingleInstance::release();
    JxSingleInstance::setKey(key);
    // Refused while the holder lives. The same question after the kill must be checked afresh and
    // succeed.
    QVERIFY(!JxSingleInstance::instance()->isAppRunnabled());
    holder.kill();
    QVERIFY(holder.waitForFinished(5000));
    QVERIFY(JxSingleInstance::instance()->isAppRunnabled());
    JxSingleInstance::release();
}

namespace {
// True once the process is gone (or only a zombie waiting for its parent).
bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing; it only tests whether the process can be signalled.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process may vanish between the two checks, which also counts as gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state letter follows the program name in parentheses, and that name may itself contain
    // spaces or parentheses, hence the last one. In "1234 (sh) Z 1" it is at index 8, so the
    // letter is at 10.
    const int close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}
} // namespace

// The two endings differ in cleanup: one lets main return and destroys the application object, the
// other leaves at once without running destructors.
void TstFramework::openerEndsWithTheProgram_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("the program ends normally") << QByteArray("normal");
    QTest::newRow("the program ends at once") << QByteArray("at once");
}

// An opener still running when the program ends (one that keeps a browser
// in the foreground) ends with it, however the program ends.
void TstFramework::openerEndsWithTheProgram()
{
    QFETCH(QByteArray, ending);
    FakeOpener opener(FakeOpener::Lingers);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DESKTOP_OPENER_CHILD", QString::fromLatin1(ending));
    env.insert("DESKTOP_OPENER_PID", opener.pidFile());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // Longer than the 30 seconds the child itself allows for the opener to start, so a slow start
    // shows up as exit code 3 and not as a timeout here.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QFile pidFile(opener.pidFile());
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    QVERIFY(pid > 0);
    // The opener may outlive the child for a moment, so its end is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 20000);
}

// The roles for child processes are checked before the tests start. Without that, each child would
// run the whole suite and start children of its own.
int main(int argc, char** argv)
{
    const QByteArray openerEnding = qgetenv("DESKTOP_OPENER_CHILD");
    if (!openerEnding.isEmpty()) {
        // Starts an opener that lingers, and ends once it runs.
        QApplication app(argc, argv);
        JxDesktopOpener::open(QUrl(QStringLiteral("https://example.invalid/page")), nullptr, {});
        const QString pidFile = qEnvironmentVariable("DESKTOP_OPENER_PID");
        // The pid file shows that the opener really runs. Ending earlier would prove nothing about
        // what happens to it.
        if (!QTest::qWaitFor([&pidFile] { return QFile::exists(pidFile); }, 30000))
            return 3;
        // The opener must still be running at this point, or the parent would take one that
        // finished by itself for one that was ended.
        if (JxDesktopOpener::runningOpeners() != 1)
            return 4;
        // Skips destructors and exit handlers, so the opener's end cannot depend on them.
        if (openerEnding == "at once")
            std::_Exit(0);
        return 0;
    }
    const QByteArray holdKey = qgetenv("SINGLE_INSTANCE_HOLD");
    if (!holdKey.isEmpty()) {
        QCoreApplication app(argc, argv);
        // With "default" no key is set, so the lock follows the data folder of the home given in
        // the environment.
        if (holdKey != "default")
            JxSingleInstance::setKey(QString::fromLatin1(holdKey));
        if (!JxSingleInstance::instance()->isAppRunnabled())
            return 2;
        fputs("held\n", stdout);
        // Output to a pipe is buffered, so without the flush the parent would wait in vain for
        // this line.
        fflush(stdout);
        // Long enough for the parent's checks, yet limited, so a holder that nobody kills still
        // ends by itself.
        QThread::sleep(60);
        return 0;
    }
    const QByteArray childKey = qgetenv("SINGLE_INSTANCE_CHILD");
    if (!childKey.isEmpty()) {
        QCoreApplication app(argc, argv);
        if (childKey != "default")
            JxSingleInstance::setKey(QString::fromLatin1(childKey));
        // Kept before the release, because the exit code has to report whether the lock could be
        // had.
        const bool runnable = JxSingleInstance::instance()->isAppRunnabled();
        JxSingleInstance::release();
        return runnable ? 0 : 1;
    }
    QApplication app(argc, argv);
    TstFramework t;
    // qExec returns the number of failed tests, so the exit code is zero only if none failed.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_framework.moc"
