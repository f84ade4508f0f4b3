#include "BoxAnswers.h"
#include "FakeOpener.h"
#include "JxDesktopOpener.h"
#include "JxDialogBase.h"
#include "JxFolderOpener.h"
#include "JxLinkOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "JxSingleInstance.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "StartupHelpers.h"
#include "dlgPreference.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUrl>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// Exit codes in the order they were asked for. The list is at file level because recordExit is a
// plain function with no object to store into.
QList<int> g_exits;
void recordExit(int code)
{
    g_exits << code;
}
} // namespace

// QtTest runs the private slots in declaration order, with init() before each data row; a slot
// ending in _data supplies the rows of its namesake. The two helpers are not slots, so they are
// not run as tests.
class TstMainWindowBase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void menuWithOneSkinAndOneLanguage();
    void menuWithTwoSkins();
    void menuSkipsMissingActionsWithoutDoubleSeparators();
    void languageChange_data();
    void languageChange();
    void productLabels();
    void aboutOpensWithoutWaiting();
    void aboutIsFramedAndComesForward();
    void maximizeLimit();
    void titleTools();
    void openLogFolder_data();
    void openLogFolder();
    void menuLinks_data();
    void menuLinks();
    void openerEnds_data();
    void openerEnds();
    void skinNamesReadable();

private:
    void makeSkins(int count, const QStringList& names = {});
    QStringList menuLayout(MainWindowBase& w);
    // Resource root: makeSkins rebuilds its skins folder. Both temporary folders are removed with
    // the test object.
    QTemporaryDir m_res;
    QTemporaryDir m_cfg;
};

void TstMainWindowBase::initTestCase()
{
    // Set before the singletons below are first used here, so resource look-ups from then on find
    // the temporary folder and not an installed one.
    qputenv("KALDERON_RESOURCES", m_res.path().toLocal8Bit());
    QDir(m_res.path()).mkpath("translations");
    JxSettings::instance()->setFileName(m_cfg.filePath("settings.ini"));
    JxProductInfo* p = JxProductInfo::instance();
    // No code here writes this file; the name and version the tests compare come from the two
    // setValue calls that follow.
    p->load(m_res.filePath("product.ini"));
    p->setValue("name", "Test Product");
    p->setValue("version", "9.8");
    // With the recorder in place an accepted restart leaves its code in g_exits, and the test
    // process goes on.
    MainWindowBase::setExitFunction(recordExit);
}

void TstMainWindowBase::init()
{
    // Tests compare absolute counts of boxes and exits, so both records must start empty for each
    // row.
    BoxAnswers::clearHistory();
    g_exits.clear();
    JxProductInfo* p = JxProductInfo::instance();
    // Put back each time because some tests empty these addresses or replace them with their own.
    for (const char* k : {"helpUrl", "homepageUrl", "updateUrl", "registerUrl", "supportUrl", "faqUrl", "buyUrl"})
        p->setExtendParam(k, "", QStringLiteral("https://example.invalid/%1").arg(k));
    p->setValue("updateEnabled", "1");
    // One skin is the baseline, with which the menu has no skins submenu.
    makeSkins(1);
}

void TstMainWindowBase::makeSkins(int count, const QStringList& names)
{
    // Folders of an earlier test would count as skins: without this, makeSkins(1) after
    // makeSkins(2) would still leave s1 behind.
    QDir(m_res.filePath("skins")).removeRecursively();
    for (int i = 0; i < count; ++i) {
        // An index without a given name falls back to "s" and the number, so makeSkins(2) creates
        // skins/s0 and skins/s1.
        const QString dir = m_res.filePath(QStringLiteral("skins/%1").arg(names.value(i, QStringLiteral("s%1").arg(i))));
        QDir().mkpath(dir);
        QFile f(dir + "/style.qss");
        // The file is closed by its destructor at the end of each pass, so the style is on disk
        // before a window looks for it.
        f.open(QIODevice::WriteOnly);
        f.write("/* */");
    }
}

// The menu as text: action object names, "|" for separators, "menu:" for submenus.
QStringList TstMainWindowBase::menuLayout(MainWindowBase& w)
{
    QStringList out;
    // Reads the actions in menu order. A submenu is reported by the name of its menu, not of the
    // action that opens it.
    for (QAction* a : w.dropdownMenu()->actions()) {
        if (a->isSeparator())
            out << "|";
        else if (a->menu())
            out << "menu:" + a->menu()->objectName();
        else
            out << a->objectName();
    }
    return out;
}

void TstMainWindowBase::menuWithOneSkinAndOneLanguage()
{
    MainWindowBase w;
    // No skins or language submenu is expected here. A lone actionPreference gets no separator
    // after it, so actionRegister joins its group.
    QCOMPARE(menuLayout(w), QStringList({"actionPreference", "actionRegister", "|", "actionOnlineHelp", "actionHomePage",
                                         "actionSupport", "actionFaq", "|", "actionCheckUpdate", "actionLogFolder", "|",
                                         "actionAbout"}));
}

void TstMainWindowBase::menuWithTwoSkins()
{
    makeSkins(2);
    MainWindowBase w;
    const QStringList l = menuLayout(w);
    // With the skins submenu there are two entries ahead of actionRegister, and now a separator is
    // expected between them and it.
    QCOMPARE(l.mid(0, 4), QStringList({"menu:menuSkins", "actionPreference", "|", "actionRegister"}));
    QCOMPARE(w.skinsMenu()->actions().size(), 2);
}

void TstMainWindowBase::menuSkipsMissingActionsWithoutDoubleSeparators()
{
    JxProductInfo* p = JxProductInfo::instance();
    // updateUrl is left filled and init() has set updateEnabled, so the update entry stays while
    // the five links go.
    for (const char* k : {"helpUrl", "homepageUrl", "supportUrl", "faqUrl", "registerUrl"})
        p->setExtendParam(k, "", QString());
    MainWindowBase w;
    // The groups emptied in between leave no separators of their own; one remains, ahead of About.
    QCOMPARE(menuLayout(w), QStringList({"actionPreference", "actionCheckUpdate", "actionLogFolder", "|", "actionAbout"}));
}

void TstMainWindowBase::languageChange_data()
{
    QTest::addColumn<QString>("curFont");
    QTest::addColumn<QString>("newFont");
    // Zero means that no answer is queued, for the rows in which no box may appear.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    // The value handleLanguageChange returns. It goes with the question, not with the answer: the
    // cancel row expects true as well.
    QTest::addColumn<bool>("handled");
    QTest::addColumn<bool>("restart");
    // The question is expected when both fonts are installed and differ; the other three rows each
    // break one of these conditions.
    QTest::newRow("fonts differ, ok") << "Alpha" << "Beta" << int(JxMessageBox::Ok) << true << true << true;
    QTest::newRow("fonts differ, cancel") << "Alpha" << "Beta" << int(JxMessageBox::Cancel) << true << true << false;
    QTest::newRow("same font") << "Alpha" << "Alpha" << 0 << false << false << false;
    QTest::newRow("new font missing") << "Alpha" << "Missing" << 0 << false << false << false;
    QTest::newRow("current font missing") << "Missing" << "Beta" << 0 << false << false << false;
}

void TstMainWindowBase::languageChange()
{
    QFETCH(QString, curFont);
    QFETCH(QString, newFont);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, handled);
    QFETCH(bool, restart);
    // Replaces the machine's real font list, so "Missing" is absent everywhere and the rows do not
    // depend on installed fonts.
    const QStringList installed{"Alpha", "Beta"};
    startup::setInstalledFamiliesOverride(&installed);
    // The font is stored per language: "en" is the language in use and "ja" the one switched to.
    JxProductInfo::instance()->setExtendParam("fontFamily", "en", curFont);
    JxProductInfo::instance()->setExtendParam("fontFamily", "ja", newFont);
    JxSettings::instance()->setCurrentLanguage("en");
    if (answer)
        BoxAnswers::pushAnswer(answer);
    MainWindowBase w;
    QCOMPARE(w.handleLanguageChange("ja"), handled);
    QCOMPARE(BoxAnswers::history().size(), asked ? 1 : 0);
    // The answer arrives by signal.
    QTRY_COMPARE(g_exits, restart ? QList<int>{741} : QList<int>{});
    // The new language is kept only with a restart: Ok gives exit code 741 and "ja", while Cancel
    // leaves the exit list empty and "en" in place.
    QTRY_COMPARE(JxSettings::instance()->currentLanguage("x"), restart ? QString("ja") : QString("en"));
    startup::setInstalledFamiliesOverride(nullptr);
}

void TstMainWindowBase::productLabels()
{
    MainWindowBase w;
    JxCommonMainWindowInt* control = w.commonMainWindowInt();
    QVERIFY(control);

    // A hand-built tree is enough, because the labels are found by object name. It holds two of
    // the version frames, each with one label.
    QWidget root;
    auto* content = new QFrame(&root);
    content->setObjectName("frmContent");
    auto* vert = new QFrame(content);
    vert->setObjectName("frmVertProductVersion");
    auto* name2 = new QLabel(vert);
    name2->setObjectName("labelProduct_2");
    auto* only = new QFrame(content);
    only->setObjectName("frmOnlyProductVersion");
    auto* ver = new QLabel(only);
    ver->setObjectName("lblOnlyProductVersion");
    // frmHorzProductVersion is missing: skipped without harm.
    control->fillProductVersionLabels(&root);
    QCOMPARE(name2->text(), QString("Test Product"));
    QCOMPARE(ver->text(), QString("Version: 9.8"));

    // The label has a known name but no frmContent above it, so it must stay empty. A null root
    // must be accepted too.
    QWidget noContent;
    auto* stray = new QLabel(&noContent);
    stray->setObjectName("labelProduct_2");
    control->fillProductVersionLabels(&noContent);
    control->fillProductVersionLabels(nullptr);
    QVERIFY(stray->text().isEmpty());
}

void TstMainWindowBase::aboutOpensWithoutWaiting()
{
    MainWindowBase w;
    w.show();
    QAction* about = w.standardAction(JxMainWindowBase::ActAbout);
    QVERIFY(about);
    // A box run by exec() would turn this timer inside the menu's call.
    bool ranInsideTheCall = false;
    // A nested event loop would run this timer and close the box, so a blocking About makes the
    // test fail instead of hang.
    QTimer::singleShot(0, &w, [&ranInsideTheCall] {
        ranInsideTheCall = true;
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    about->trigger();
    // Copied before events are processed again: the timer is still pending and will set the flag
    // later in any case.
    const bool nested = ranInsideTheCall;
    QVERIFY(!nested);
    // Finding it under the window shows that the window owns it. The QPointer turns null once the
    // dialog is deleted.
    QPointer<QDialog> dlg = w.findChild<QDialog*>(QStringLiteral("JxAboutDialog"));
    QVERIFY(dlg);
    QVERIFY(dlg->isVisible());
    QVERIFY(dlg->isModal());
    auto* name = dlg->findChild<QLabel*>(QStringLiteral("labelProduct_2"));
    auto* version = dlg->findChild<QLabel*>(QStringLiteral("lblOnlyProductVersion"));
    QVERIFY(name && version);
    QCOMPARE(name->text(), QString("Test Product"));
    QCOMPARE(version->text(), QString("Version: 9.8"));
    // Closed by the user, it goes.
    dlg->close();
    QTRY_VERIFY(!dlg);
}

// About is the program's own framed dialog: its title bar's close button
// closes it, and when a second start brings the window forward, About comes
// with it, above it (it is window-modal: left behind, the window would look
// frozen).
void TstMainWindowBase::aboutIsFramedAndComesForward()
{
    // The process id keeps parallel test runs, and a copy of the program in use, from sharing this
    // key.
    JxSingleInstance::setKey(QStringLiteral("tst-about-%1").arg(QCoreApplication::applicationPid()));
    QVERIFY(JxSingleInstance::instance()->isAppRunnabled());
    // Releases the key on an early return from a failed check as well, so later tests do not
    // inherit it.
    auto release = qScopeGuard([] { JxSingleInstance::release(); });
    MainWindowBase w;
    w.resize(1042, 708);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    JxSingleInstance::instance()->setTopLevelWidget(&w);

    // Goes through the real button and menu, so the path from click to dialog is covered and not
    // just the action.
    QTest::mouseClick(w.titleTool()->findChild<QToolButton*>("btnDropdown"), Qt::LeftButton);
    QMenu* menu = w.dropdownMenu();
    QTRY_VERIFY(menu->isVisible());
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("actionAbout"))
            item = a;
    QVERIFY(item);
    // The click position comes from the menu's own layout, which is why the menu had to be visible
    // first.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    QPointer<JxDialogBase> about;
    // The look-up is inside the condition, so each retry searches again until the dialog exists
    // and is shown.
    QTRY_VERIFY((about = w.findChild<JxDialogBase*>(QStringLiteral("JxAboutDialog"))) && about->isVisible());
    QVERIFY(about->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(about->titleBar() && about->titleBar()->isVisible());
    QCOMPARE(about->titleBar()->findChild<QLabel*>("jxDialogTitleText")->text(), QStringLiteral("About"));
    QVERIFY(QTest::qWaitForWindowExposed(about));

    // The user turns to the window (another program was in front), then
    // starts the program again: the second start asks the first to come
    // forward, and About comes above the window, with the focus.
    w.raise();
    w.activateWindow();
    QSignalSpy asked(JxSingleInstance::instance(), &JxSingleInstance::activationRequested);
    QLocalSocket second;
    // A bare connection to the key's local server plays the second start; nothing needs to be
    // written for the request to arrive.
    second.connectToServer(JxSingleInstance::key());
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 20000);
    // The order runs from the lowest window to the topmost, so the last entry is the one that ends
    // up in front.
    QCOMPARE(JxSingleInstance::forwardOrder(&w), (QList<QWidget*>{&w, about.data()}));
    QVERIFY(about->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(about.data()));

    // A box over About goes above About.
    auto* box = new QDialog(about);
    box->show();
    QCOMPARE(JxSingleInstance::forwardOrder(&w), (QList<QWidget*>{&w, about.data(), box}));
    // Removed before About is closed, so that About is again the topmost dialog when its close
    // button is clicked.
    delete box;

    // The frame's close button closes it, and it goes.
    auto* close = about->titleBar()->findChild<QToolButton*>("jxDialogTitleClose");
    QVERIFY(close && close->isVisible());
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!about);
    QCOMPARE(JxSingleInstance::forwardOrder(&w), QList<QWidget*>{&w});
}

void TstMainWindowBase::maximizeLimit()
{
    MainWindowBase w;
    QCOMPARE(w.property("limitMaximum").toBool(), true);
    QVERIFY(w.isMaximizeLimited());
    QVERIFY(!w.reviewWatchesDevices());
    // Attached after construction, so only the changes made below are counted.
    QSignalSpy spy(&w, &MainWindowBase::windowFlagsExChanged);
    // The limit starts switched on, so going off first makes both calls real changes.
    w.setMaximizeLimited(false);
    w.setMaximizeLimited(true);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy[0][0].toInt(), 256);
    // 272 is 256 + 16: switching the limit on adds 16 to the flags sent with it off.
    QCOMPARE(spy[1][0].toInt(), 272);
    w.setMaximizeLimited(false);
    QCOMPARE(w.property("limitMaximum").toBool(), false);
    QVERIFY(!w.isMaximizeLimited());
    w.setReviewWatchesDevices(true);
    QVERIFY(w.reviewWatchesDevices());
}

void TstMainWindowBase::titleTools()
{
    JxProductInfo* p = JxProductInfo::instance();
    // The spelling is the key itself; a corrected one would set a different entry and leave the
    // button visible.
    p->setExtendParam("unsurportFeedback", "", "1");
    {
        // Lives in its own block, so this window is gone before the values change and the next one
        // is built from the new ones.
        MainWindowBase w;
        w.show();
        auto* fb = w.titleTool()->findChild<QToolButton*>("btnFeedback");
        auto* face = w.titleTool()->findChild<QToolButton*>("btnFacebook");
        QVERIFY(fb && face);
        // isVisible() is false for any child of a hidden window, so the checks mean something only
        // after show().
        QVERIFY(!fb->isVisible());
        QVERIFY(!face->isVisible()); // no Facebook address in this edition
        QCOMPARE(w.titleTool()->findChild<QToolButton*>("btnDropdown")->toolTip(), QString("Menu"));
    }
    // An empty value counts as not set, which brings the feedback button back.
    p->setExtendParam("unsurportFeedback", "", QString());
    p->setValue("facebookUrl", "https://example.invalid/fb");
    p->setValue("facebookEnabled", "1");
    MainWindowBase w;
    w.show();
    QVERIFY(w.titleTool()->findChild<QToolButton*>("btnFeedback")->isVisible());
    QVERIFY(w.titleTool()->findChild<QToolButton*>("btnFacebook")->isVisible());
    // init() does not reset this key, so the address would otherwise stay for later tests.
    p->setValue("facebookUrl", "");
}

void TstMainWindowBase::openLogFolder_data()
{
    QTest::addColumn<bool>("fileManager");
    QTest::newRow("a file manager shows it") << true;
    QTest::newRow("no file manager: told where it is") << false;
}

void TstMainWindowBase::openLogFolder()
{
    QFETCH(bool, fileManager);
    QList<QUrl> asked;
    // Records the address and returns the row's value as its success, so no real file manager
    // starts.
    JxFolderOpener::setOpener([&](const QUrl& url) {
        asked << url;
        return fileManager;
    });
    MainWindowBase w;
    QAction* action = w.standardAction(MainWindowBase::ActLogFolder);
    QVERIFY(action);
    action->trigger();
    // The callback refers to local variables of this function, so it must not stay installed after
    // they are gone.
    JxFolderOpener::setOpener({});

    const QString logs = QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/log");
    QCOMPARE(asked, QList<QUrl>{QUrl::fromLocalFile(logs)});
    // Checked for both rows: the folder has to exist after the click, whether or not anything
    // could show it.
    QVERIFY(QFileInfo(logs).isDir());
    if (fileManager) {
        QCOMPARE(BoxAnswers::history().size(), 0);
        return;
    }
    // The user learns that nothing opened, and where the folder is.
    QCOMPARE(BoxAnswers::history().size(), 1);
    const JxMessageBox::Record box = BoxAnswers::history().first();
    QCOMPARE(box.icon, int(JxMessageBox::iconWarning));
    QCOMPARE(box.title, QStringLiteral("Test Product"));
    QVERIFY2(box.text.contains(QStringLiteral("could not be opened")), qPrintable(box.text));
    // The box text is HTML, so the path is looked for in its escaped form.
    QVERIFY2(box.text.contains(logs.toHtmlEscaped()), qPrintable(box.text));
}

void TstMainWindowBase::menuLinks_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("browser");
    // Five links, each with and without a browser, give ten rows.
    for (const auto& a : {std::make_pair("actionRegister", "registerUrl"), std::make_pair("actionOnlineHelp", "helpUrl"),
                          std::make_pair("actionHomePage", "homepageUrl"), std::make_pair("actionSupport", "supportUrl"),
                          std::make_pair("actionFaq", "faqUrl")}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, no browser").arg(a.first))) << a.first << a.second << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, a browser").arg(a.first))) << a.first << a.second << true;
    }
}

// Each link of the menu, clicked in the real drop-down menu: opened in the
// browser, or, where none answers, the user is told so and given the address.
void TstMainWindowBase::menuLinks()
{
    QFETCH(QString, action);
    QFETCH(QString, key);
    QFETCH(bool, browser);
    // The ampersand tells two forms apart: the browser must get the address as it is, the box must
    // show it escaped.
    const QString address = QStringLiteral("https://example.invalid/%1?a=1&b=2").arg(key);
    JxProductInfo::instance()->setExtendParam(key, "", address);
    QList<QUrl> asked;
    JxLinkOpener::setOpener([&](const QUrl& url) {
        asked << url;
        return browser;
    });
    // A guard, because a failed check returns early and the callback refers to local variables.
    auto restore = qScopeGuard([] { JxLinkOpener::setOpener({}); });

    MainWindowBase w;
    w.resize(1042, 708);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.titleTool()->findChild<QToolButton*>("btnDropdown"), Qt::LeftButton);
    QMenu* menu = w.dropdownMenu();
    QTRY_VERIFY(menu->isVisible());
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == action)
            item = a;
    QVERIFY(item);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());

    QTRY_COMPARE(asked, QList<QUrl>{QUrl(address)});
    // Gives a box that comes late the chance to be recorded before the count of zero is checked.
    QCoreApplication::processEvents();
    if (browser) {
        QCOMPARE(BoxAnswers::history().size(), 0);
        return;
    }
    QTRY_COMPARE(BoxAnswers::history().size(), 1);
    const JxMessageBox::Record box = BoxAnswers::history().first();
    QCOMPARE(box.icon, int(JxMessageBox::iconWarning));
    QCOMPARE(box.title, QStringLiteral("Test Product"));
    QVERIFY2(box.text.contains(QStringLiteral("no web browser answered")), qPrintable(box.text));
    QVERIFY2(box.text.contains(address.toHtmlEscaped()), qPrintable(box.text));
}

// The skins menu shows names a user reads, not folder names.
void TstMainWindowBase::openerEnds_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told"); // what the box says; empty: no box
    QTest::addColumn<int>("rounds");
    // Three callers with four endings each make twelve rows.
    for (const char* caller : {"Online Help", "Open Log Folder", "Preferences' Open"}) {
        // Picks the wording for a missing opener: a web page blames the browser, a folder the file
        // manager.
        const bool page = QByteArray(caller) == "Online Help";
        const auto row = [caller](const char* what) { return QByteArray(caller) + ", " + what; };
        // Each round waits for the opener's end before the next click; run
        // many, so an end that could come before its watch is caught.
        QTest::newRow(row("opener exits 3").constData())
            << caller << int(FakeOpener::ExitsWith) << 3 << "ended with exit status 3" << 20;
        QTest::newRow(row("opener exits 0").constData()) << caller << int(FakeOpener::ExitsWith) << 0 << "" << 20;
        QTest::newRow(row("opener crashes").constData())
            << caller << int(FakeOpener::Crashes) << 0 << "stopped unexpectedly" << 2;
        // Nothing is started in this mode, so the exit status of 0 is a mere filler.
        QTest::newRow(row("no opener").constData())
            << caller << int(FakeOpener::Missing) << 0
            << (page ? "no web browser answered" : "no file manager answered") << 2;
    }
}

// The desktop's opener is judged by how it ended, not by its start: the
// real menu and Preferences, with a stand-in xdg-open first on PATH. A
// failure is told with the address; a success says nothing; each opener's
// process is gone once it has ended.
void TstMainWindowBase::openerEnds()
{
    QFETCH(QString, caller);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QString, told);
    QFETCH(int, rounds);
    // Declared ahead of the window and the dialog, so it is destroyed after them and outlasts
    // whatever they start.
    FakeOpener opener(FakeOpener::Mode(mode), status);

    MainWindowBase w;
    w.show();
    // Declared after the window, so it is destroyed first, while the window passed to it still
    // exists.
    std::unique_ptr<dlgPreference> prefs;
    QString handed; // what the opener is given
    QString shown;  // the address as the box shows it
    // Each caller supplies its own click, so the loop below can treat the three alike.
    std::function<void()> click;
    if (caller == QLatin1String("Online Help")) {
        const QString address = QStringLiteral("https://example.invalid/help?a=1&b=2");
        JxProductInfo::instance()->setExtendParam("helpUrl", "", address);
        handed = address;
        shown = address.toHtmlEscaped();
        click = [&w] { w.standardAction(JxMainWindowBase::ActOnlineHelp)->trigger(); };
    } else if (caller == QLatin1String("Open Log Folder")) {
        handed = QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/log");
        shown = handed.toHtmlEscaped();
        click = [&w] { w.standardAction(JxMainWindowBase::ActLogFolder)->trigger(); };
    } else {
        // The spaces and the ampersand show that the path reaches the opener in one piece and is
        // escaped in the box.
        handed = m_cfg.filePath(QStringLiteral("Recovered & kept"));
        shown = handed.toHtmlEscaped();
        prefs = std::make_unique<dlgPreference>(&w);
        prefs->findChild<QLineEdit*>("editOutput")->setText(handed);
        // open() returns at once, where exec() would hold the test inside the dialog.
        prefs->open();
        QVERIFY(QTest::qWaitForWindowExposed(prefs.get()));
        click = [&prefs] { QTest::mouseClick(prefs->findChild<QToolButton*>("btnOutputOpen"), Qt::LeftButton); };
    }

    for (int round = 0; round < rounds; ++round) {
        // Boxes are counted per round, while the opener's calls add up: in the round with index 4
        // the history starts empty and the calls must reach 5.
        BoxAnswers::clearHistory();
        click();
        // Nothing is known yet: the click returns before the opener ends.
        QCOMPARE(BoxAnswers::history().size(), 0);
        // A missing opener leaves no call to wait for.
        if (mode != FakeOpener::Missing)
            QTRY_COMPARE_WITH_TIMEOUT(opener.calls().size(), round + 1, 30000);
        if (!told.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(BoxAnswers::history().size(), 1, 30000);
        // Waiting for the process to be gone, and then handling events, makes the later check for
        // no box meaningful: by then the ending has been dealt with.
        QTRY_COMPARE_WITH_TIMEOUT(JxDesktopOpener::runningOpeners(), 0, 30000);
        QCoreApplication::processEvents();
        if (mode != FakeOpener::Missing)
            QCOMPARE(opener.calls().value(round), handed);
        if (told.isEmpty()) {
            QCOMPARE(BoxAnswers::history().size(), 0);
            continue;
        }
        // Counted again after the last events, so a second box for the same failure would be
        // noticed.
        QCOMPARE(BoxAnswers::history().size(), 1);
        const JxMessageBox::Record box = BoxAnswers::history().first();
        QCOMPARE(box.icon, int(JxMessageBox::iconWarning));
        QVERIFY2(box.text.contains(told), qPrintable(box.text));
        QVERIFY2(box.text.contains(shown), qPrintable(box.text));
        // The opener is expected by name only where one was started.
        if (mode != FakeOpener::Missing)
            QVERIFY2(box.text.contains(QStringLiteral("xdg-open")), qPrintable(box.text));
    }
}

void TstMainWindowBase::skinNamesReadable()
{
    // The underscore in the last name is the interesting case: it must be shown as a space, with
    // only the first letter raised.
    makeSkins(3, {"default", "dark", "high_contrast"});
    MainWindowBase w;
    QStringList shown;
    for (QAction* a : w.skinsMenu()->actions())
        shown << a->text();
    // Sorted because the order of the entries is not what is tested here.
    shown.sort();
    QCOMPARE(shown, (QStringList{"Dark", "Default", "High contrast"}));
    // Choosing one still chooses the folder.
    for (QAction* a : w.skinsMenu()->actions())
        if (a->text() == QLatin1String("Dark"))
            QCOMPARE(a->data().toString(), QStringLiteral("dark"));
    QCOMPARE(JxResourceMgr::skinDisplayName("default"), QStringLiteral("Default"));
}

// Creates the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TstMainWindowBase)
#include "tst_mainwindowbase.moc"
