// Not a test: the program's own window at its default size on the start
// screen's iCloud tab, against the loopback cloud server, for looking at the
// tab by hand (under Xvfb, say). Saves PNGs of the whole screen into <out>:
// the sign-in page without and with the edition's links and a link no
// browser opened, a refused sign-in, two-factor, the backup list (one row
// downloaded and selected), the kind chooser, a download stopped and resumed
// (the bar where it stood while the slow server lists again), a download
// whose server restarts (the ended session), the resume of a backup that
// changed on the server, a server that stops sending (the wait, the Stop
// question held open, the count going on after it, then the question), the
// downloads listed after signing out, and Preferences; also a session that
// ends while a first download's file list is made (the box, the sign-in,
// the download going on by itself after it) and two rows of one name and date. Everything it writes
// goes below a temporary folder.
// Usage: icloud_page_demo <out folder> [skin]
#include "BackupFixture.h"
#include "CDevice.h"
#include "DataTypeId.h"
#include "DlgChooseiCloudDownload.h"
#include "DlgExtendMsgBox.h"
#include "Framework.h"
#include "ICloudBackupRegistry.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "LoopbackCloudServer.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "PreferenceData.h"
#include "ThreadLoadiCloud.h"
#include "dlgPreference.h"
#include "frmRecoverStartup.h"
#include "ICloudPage.h"
#include "../support/DemoWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

const QString kAccount = QStringLiteral("demo@example.com");
const QString kPassword = QStringLiteral("demo-password");

// The generator is seeded, so one size and seed give the same bytes on every call. phone() relies
// on this to build two backups that share some files and differ in others.
QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < n; ++i)
        bytes[i] = char(gen.generate() & 0xff);
    return bytes;
}

// The seed reaches only the contacts and the first photo. phone(0) makes them from seeds 1 and 4,
// phone(20) from 21 and 24; notes, messages and the second photo keep seeds 2, 3 and 5. Sizes
// never change, so the two versions can be told apart by content but not by length.
BackupFixture::Options phone(quint32 seed)
{
    BackupFixture::Options o;
    o.udid = QStringLiteral("00008030-0000000000000001");
    o.deviceName = QStringLiteral("Anna's iPhone");
    o.productType = QStringLiteral("iPhone12,1");
    o.lastBackupDate = QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC);
    // The two photos are 9 MiB together, against 2800 bytes for the other three files. They are
    // what makes a rate-limited download last long enough for a 200 ms poll to catch it halfway.
    o.files = {
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"), randomBytes(700, seed + 1)},
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/notes.sqlite"), randomBytes(900, 2)},
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), randomBytes(1200, 3)},
        {QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG"),
         randomBytes(6 * 1024 * 1024, seed + 4)},
        {QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0002.JPG"),
         randomBytes(3 * 1024 * 1024, 5)},
    };
    return o;
}

// Searches all descendants by object name and type, and gives null when either does not match. The
// callers use the result unchecked, so a widget renamed in the form has to be renamed here too.
template <typename T> T* child(QWidget& w, const char* name)
{
    return w.findChild<T*>(QLatin1String(name));
}

// inherits() also matches base classes, so "QDialog" finds a box of any dialog class, while
// "DlgExtendMsgBox" waits for that one kind. Hidden boxes do not count, and null means none is
// open.
QWidget* openBox(const char* className)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits(className))
            return w;
    return nullptr;
}

// Takes null, so the result of openBox() can be passed straight in. The whole caption is compared:
// a translated caption, or one with a mnemonic sign in it, is not found and nothing is clicked.
void clickButton(QWidget* box, const QString& text)
{
    if (!box)
        return;
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
        if (b->text() == text) {
            // The click may close and destroy the box together with the buttons in this list, so
            // the loop is left at once.
            b->click();
            return;
        }
}

} // namespace

using demo::shoot;

// Sets up server and window, then plays a list of steps from a timer inside exec(). The steps hold
// references to locals of this function, which is sound because they run only while exec() has not
// returned. Exit code 2 means there was no output folder, 1 that the server's backups could not be
// set up.
int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last: the folder is removed after the window and the
    // server, which use files in it, are gone.
    QTemporaryDir home;
    QString skin;
    const QString out = demo::begin(home, "icloud_page_demo", KAL_SOURCE_RESOURCES, argc, argv, &skin);
    if (out.isEmpty())
        return 2;
    CDevice::setRealDevicesAllowed(false);

    // The server: a phone and an iPad of one account.
    LoopbackCloudServer server;
    server.addAccount(kAccount, kPassword);
    // The third argument turns two-factor on for this account. It needs no backups, as its sign-in
    // ends before a list is asked for.
    server.addAccount(QStringLiteral("twofactor@example.com"), kPassword, true);
    const BackupFixture::Result a = BackupFixture::write(home.filePath("src"), phone(0));
    BackupFixture::Options pad;
    pad.udid = QStringLiteral("00008030-0000000000000002");
    pad.deviceName = QStringLiteral("Kitchen iPad");
    pad.productType = QStringLiteral("iPad8,1");
    pad.lastBackupDate = QDateTime(QDate(2022, 11, 5), QTime(20, 0), Qt::UTC);
    pad.files = {{QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/notes.sqlite"), randomBytes(400, 9)}};
    const BackupFixture::Result b = BackupFixture::write(home.filePath("src"), pad);
    // The same device as the first phone, written under a folder of its own so that the files
    // served at the start stay as they are until replaceBackupFiles() swaps them.
    const BackupFixture::Result changed = BackupFixture::write(home.filePath("changed"), phone(20));
    QString error;
    if (!a.ok || !b.ok || !changed.ok || !server.addBackup(kAccount, a.path, QStringLiteral("phone"), &error)
        || !server.addBackup(kAccount, b.path, QStringLiteral("pad"), &error)) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(error));
        return 1;
    }
    // Two backups of devices of one name and model, made in the same minute.
    for (int i = 0; i < 2; ++i) {
        LoopbackCloudServer::BackupInfo info;
        info.id = QStringLiteral("family-%1").arg(i + 1);
        info.deviceName = QStringLiteral("Family iPhone");
        info.productType = QStringLiteral("iPhone12,1");
        // Name, model and time are equal, so the serial numbers are what tells the two rows apart.
        // The list shows their last four characters, here N70Q and P41R.
        info.serialNumber = i == 0 ? QStringLiteral("F2LXK0AAN70Q") : QStringLiteral("F2LXK0BBP41R");
        info.iosVersion = QStringLiteral("17.2");
        info.backupTime = QDateTime(QDate(2023, 12, 24), QTime(18, 5), Qt::UTC).toSecsSinceEpoch();
        info.udid = QStringLiteral("00008030-00000000000000%1").arg(i + 10);
        // Both entries serve the first phone's files; only what describes them differs.
        if (!server.addBackup(kAccount, info, a.path, &error)) {
            std::fprintf(stderr, "no server: %s\n", qPrintable(error));
            return 1;
        }
    }
    // Set before the window is built: without a usable address the tab says that the service is
    // not available and keeps its sign-in button disabled.
    PreferenceData::instance()->setICloudServer(server.url());

    MainWindowBase window;
    window.loadDefaultWindowPos(0, 0, false);
    window.move(0, 0);
    window.show();
    MainWindow* main = window.mainWindow();
    frmRecoverStartup* screen = main->startScreen();
    ICloudPage* page = screen->iCloudPage();
    // The steps below wait for the texts "for 4 s" and "for 6 s" before the question about the
    // silence may come, so this limit has to stay above 6 with some room to spare.
    page->setStallSeconds(8);
    // The review is not what is looked at here: a finished download stays on the tab.
    QObject::disconnect(screen, &frmRecoverStartup::sgiCloud, nullptr, nullptr);
    std::printf("window %dx%d\n", window.width(), window.height());

    auto* table = child<QTableWidget>(*screen, "tableiCloudInfo");
    // Compares the start of the cell because the model, and sometimes a serial number, follows the
    // name. Gives the topmost match, or -1 when there is none; for "Family iPhone" that is the
    // upper of two rows.
    auto rowOf = [table](const QString& name) {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0) && table->item(r, 0)->text().startsWith(name))
                return r;
        return -1;
    };
    // Both fields are filled before the click, since the button is disabled while the password is
    // empty and click() on a disabled button does nothing. A refused sign-in empties the password,
    // so it is set anew each time.
    auto signIn = [screen](const QString& id, const QString& password) {
        child<QLineEdit>(*screen, "leAppleID")->setText(id);
        child<QLineEdit>(*screen, "leApplePassword")->setText(password);
        child<QAbstractButton>(*screen, "btniCloudSign")->click();
    };
    // Opens the chooser on a row and sets every box, on or off, so ticks it starts with have no
    // effect. codes() and kindBoxes() run in parallel: box i belongs to code i. With press false
    // the chooser stays open to be photographed; if no chooser opens, nothing happens.
    auto choose = [&](const QString& name, const QSet<int>& kinds, bool press) {
        screen->oniCloudTableTriggerOperate(rowOf(name), OpDownload);
        DlgChooseiCloudDownload* dialog = page->chooser();
        if (!dialog)
            return;
        const QList<int> codes = dialog->codes();
        const QList<QCheckBox*> boxes = dialog->kindBoxes();
        for (int i = 0; i < codes.size(); ++i)
            boxes[i]->setChecked(kinds.contains(codes[i]));
        if (press)
            dialog->findChild<QPushButton*>(QStringLiteral("btnChooseNext"))->click();
    };
    // Also true when no worker was ever started, so it says something only in a step that follows
    // one starting work.
    auto idle = [page] { return !page->isWorkerRunning(); };
    // At least, not exactly: the bar can jump past a value between two polls.
    auto barAt = [screen](int percent) {
        return child<QProgressBar>(*screen, "progressBariCloudDownload")->value() >= percent;
    };
    // Rejecting takes each dialog's own cancel path. The main window is left out so that it can
    // never be closed here.
    auto closeBoxes = [&window] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &window && w->isVisible() && qobject_cast<QDialog*>(w))
                static_cast<QDialog*>(w)->reject();
    };

    // Each step runs once its condition holds (polled every 200 ms).
    struct Step {
        // Called on each tick while its step is the current one, so a side effect in it happens
        // once per poll. There is no time limit: the demo stays at a step until this holds.
        std::function<bool()> ready;
        std::function<void()> run;
    };
    // A step with this condition still waits for the next tick. That gives the window some 200 ms
    // to lay out and paint, which is why an action and its picture are separate steps.
    const auto always = [] { return true; };
    // Polls seen with the Stop question open. The step goes on at the 31st, about 31 x 200 ms =
    // 6.2 s, while only some 4 s of the 8 s limit were left. Silence counted during the question
    // would therefore have used up the limit.
    int held = 0;
    QList<Step> steps;
    steps << Step{always, [&] { main->onShowMainWindow(0); }}
          << Step{always, [&] { screen->showiCloudPage(); }}
          << Step{always, [] {}}  // the window settles first
          << Step{always, [] {}}
          << Step{always, [&] { shoot(out + "/signin-no-links-" + skin + ".png"); }}
          << Step{always, [&] {
                  // An edition with its own pages; no browser answers here.
                  JxProductInfo::instance()->setExtendParam(QStringLiteral("privacyPolicyUrl"), QString(),
                                                            QStringLiteral("https://www.example.com/privacy"));
                  JxProductInfo::instance()->setExtendParam(QStringLiteral("appleiCloudForgot"), QString(),
                                                            QStringLiteral("https://cloud.example.com/forgot"));
                  // Stands in for a desktop without a browser: the false it returns makes the page
                  // show its box with the address.
                  ICloudPage::setUrlOpenerForTest([](const QUrl&) { return false; });
                  // A language change makes the screen set its texts again, and that is when it
                  // picks up the links given above.
                  QEvent change(QEvent::LanguageChange);
                  QApplication::sendEvent(screen, &change);
              }}
          << Step{always, [&] { shoot(out + "/signin-links-" + skin + ".png"); }}
          << Step{always, [&] {
                  // Emitting the signal takes the same way as a click on the link, without having
                  // to find where the link is drawn in the label.
                  emit child<QLabel>(*screen, "lbliCloudForgetPassword")
                      ->linkActivated(QStringLiteral("https://cloud.example.com/forgot"));
              }}
          << Step{[&] { return openBox("JxMessageBox") != nullptr; },
                  [&] { shoot(out + "/link-not-opened-" + skin + ".png"); }}
          << Step{always, closeBoxes}
          << Step{always, [&] { signIn(kAccount, QStringLiteral("wrong")); }}
          << Step{idle, [&] { shoot(out + "/signin-refused-" + skin + ".png"); }}
          << Step{always, [&] { signIn(QStringLiteral("twofactor@example.com"), kPassword); }}
          << Step{idle, [&] { shoot(out + "/two-factor-" + skin + ".png"); }}
          << Step{always, [&] { signIn(kAccount, kPassword); }}
          << Step{[&] { return idle() && page->isListLoaded(); }, [&] { choose("Kitchen iPad", {CDT_Note}, true); }}
          << Step{idle, [&] {
                  // A finished download hands over and takes the screen out of front, even with
                  // nobody connected to the signal. So the window, the screen and the tab are
                  // brought back before the row is selected for the picture.
                  closeBoxes();
                  screen->setInFront(true);
                  main->onShowMainWindow(0);
                  screen->showiCloudPage();
                  table->selectRow(rowOf("Kitchen iPad"));
              }}
          << Step{always, [&] { shoot(out + "/list-" + skin + ".png"); }}
          << Step{always, [&] { choose("Kitchen iPad", {CDT_Note, CDT_Contact}, false); }}
          << Step{always, [&] { shoot(out + "/chooser-" + skin + ".png"); }}
          << Step{always, closeBoxes}
          << Step{[&] { return !page->chooser(); }, [&] {
                  // Limited before the download starts, so that it is still running when the bar
                  // reaches 10 and Stop is clicked.
                  server.setRateLimit(300 * 1024);
                  choose("Anna's iPhone", {CDT_Contact, CDT_Note, CDT_CameraRoll}, true);
              }}
          << Step{[&] { return barAt(10); }, [&] { shoot(out + "/downloading-" + skin + ".png"); }}
          << Step{always, [&] { child<QAbstractButton>(*screen, "btnDownloadiCloudStop")->click(); }}
          << Step{[&] { return openBox("DlgExtendMsgBox") != nullptr; },
                  [&] { shoot(out + "/stop-question-" + skin + ".png"); }}
          << Step{always, [&] { clickButton(openBox("DlgExtendMsgBox"), QStringLiteral("Stop")); }}
          << Step{idle, [&] {
                  // A slow server: the list takes seconds before the files.
                  server.setLatency(4000);
                  // Resuming skips the chooser. The next step takes its picture about 200 ms
                  // later, well inside the wait for the list, so it shows the bar and amounts kept
                  // from the stopped run.
                  screen->oniCloudTableTriggerOperate(rowOf("Anna's iPhone"), OpResume);
              }}
          << Step{always, [&] { shoot(out + "/resumed-progress-had-" + skin + ".png"); }}
          << Step{always, [&] { server.setLatency(0); }}
          << Step{[&] { return page->isDownloadSizeKnown(); }, [&] { server.restart(); }}
          << Step{[&] { return idle() && openBox("QDialog"); }, [&] { shoot(out + "/session-ended-" + skin + ".png"); }}
          << Step{always, closeBoxes}
          << Step{always, [&] {
                  shoot(out + "/session-ended-signin-" + skin + ".png");
                  // The phone backed up again meanwhile.
                  server.replaceBackupFiles(QStringLiteral("phone"), changed.path);
                  // Faster than the first run but still limited: the download must be under way
                  // when the bar passes 15 and the server is frozen.
                  server.setRateLimit(600 * 1024);
                  // The page keeps the Apple ID when a session ends, so the password is all that
                  // is missing.
                  child<QLineEdit>(*screen, "leApplePassword")->setText(kPassword);
                  child<QAbstractButton>(*screen, "btniCloudSign")->click();
              }}
          << Step{[&] { return page->isWorkerRunning() && page->isDownloading() && barAt(15); },
                  [&] { shoot(out + "/changed-backup-" + skin + ".png"); }}
          << Step{always, [&] { server.setFrozen(true); }}
          << Step{[&] {
                      // The text changes once a second and is looked at about five times in that
                      // second, so an exact number can be waited for. At this point about 4 s of
                      // the 8 s are left.
                      return child<QLabel>(*screen, "lblDownloadiCloudStateInfo")->text().contains("for 4 s");
                  },
                  [&] {}}
          << Step{always, [&] { shoot(out + "/stalled-waiting-" + skin + ".png"); }}
          << Step{always, [&] { child<QAbstractButton>(*screen, "btnDownloadiCloudStop")->click(); }}
          << Step{[&] { return openBox("DlgExtendMsgBox") != nullptr; },
                  [&] { shoot(out + "/stalled-stop-question-" + skin + ".png"); }}
          // The question stays open some seconds (longer than the silence
          // left), then Cancel: the count goes on from 4 s.
          << Step{[&] { return openBox("DlgExtendMsgBox") && ++held > 30; },
                  [&] { clickButton(openBox("DlgExtendMsgBox"), QStringLiteral("Cancel")); }}
          << Step{[&] {
                      // Reached about 2 s after Cancel if the count goes on from 4 s. The question
                      // follows when the remaining 2 s have passed.
                      return child<QLabel>(*screen, "lblDownloadiCloudStateInfo")->text().contains("for 6 s");
                  },
                  [&] { shoot(out + "/stalled-after-hold-" + skin + ".png"); }}
          << Step{[&] { return openBox("DlgExtendMsgBox") != nullptr; },
                  [&] { shoot(out + "/stalled-question-" + skin + ".png"); }}
          << Step{always, [&] {
                  // The server is set free before Continue is clicked, so the new attempt does not
                  // run into the same silence.
                  server.setFrozen(false);
                  server.setRateLimit(0);
                  clickButton(openBox("DlgExtendMsgBox"), QStringLiteral("Continue"));
              }}
          << Step{idle, [&] {
                  closeBoxes();
                  screen->setInFront(true);
                  main->onShowMainWindow(0);
                  screen->showiCloudPage();
                  table->selectRow(rowOf("Anna's iPhone"));
              }}
          << Step{always, [&] { shoot(out + "/list-after-" + skin + ".png"); }}
          << Step{always, [&] {
                  // The session ends while a first download's file list is made.
                  const int row = rowOf("Family iPhone");
                  // The fourth cell of a row holds the backup's index in the registry. The row is
                  // found the same way as in choose() below, so the failure is set for the very
                  // backup that is then downloaded.
                  const ICloudBackupEntry* entry =
                      ICloudBackupRegistry::instance()->entry(table->item(row, 3)->data(Qt::UserRole).toInt());
                  // An entry can outlast its backup: a deleted one stays in the registry with a
                  // null backup.
                  if (!entry || !entry->backup)
                      return;
                  // Fails one request, and has to be set before the download starts because the
                  // file list is the first thing asked for. The 401 reads as an ended session; the
                  // list asked for after the new sign-in is answered normally.
                  server.failNext(QStringLiteral("/backups/") + entry->backup->backupId() + QStringLiteral("/files"), 401);
                  // Has no part in the failure; it slows the download that starts after the
                  // sign-in, so that its bar can be caught at 10.
                  server.setRateLimit(500 * 1024);
                  choose("Family iPhone", {CDT_Contact, CDT_CameraRoll}, true);
              }}
          << Step{[&] { return idle() && openBox("QDialog"); },
                  [&] { shoot(out + "/list-lost-session-box-" + skin + ".png"); }}
          << Step{always, closeBoxes}
          << Step{always, [&] { shoot(out + "/list-lost-signin-" + skin + ".png"); }}
          << Step{always, [&] {
                  child<QLineEdit>(*screen, "leApplePassword")->setText(kPassword);
                  // No download is started here: once the account is listed, the page goes on with
                  // the one it kept pending.
                  child<QAbstractButton>(*screen, "btniCloudSign")->click();
              }}
          << Step{[&] { return page->isWorkerRunning() && page->isDownloading() && barAt(10); },
                  [&] { shoot(out + "/list-lost-resumed-" + skin + ".png"); }}
          << Step{idle, [&] {
                  server.setRateLimit(0);
                  closeBoxes();
                  screen->setInFront(true);
                  main->onShowMainWindow(0);
                  screen->showiCloudPage();
                  table->selectRow(rowOf("Family iPhone"));
              }}
          << Step{always, [&] { shoot(out + "/list-same-name-rows-" + skin + ".png"); }}
          << Step{always, [&] {
                  // Signed out, the downloads are listed without an Apple ID:
                  // none is recorded.
                  page->session().signOut();
                  // The session was ended directly, not through the sign-out link, so no question
                  // box opens and the page is taken back to the sign-in by this call.
                  page->onBackToiCloudPage();
                  page->slGoScanLocaliCouldCache();
              }}
          << Step{always, [&] { shoot(out + "/downloads-signed-out-" + skin + ".png"); }}
          << Step{always, [&] {
                  auto* dlg = new dlgPreference(&window);
                  dlg->setAttribute(Qt::WA_DeleteOnClose);
                  // open() returns at once and the next tick can take the picture. exec() would
                  // hold this step, and with it the timer's slot, until the dialog was closed.
                  dlg->open();
              }}
          << Step{always, [&] { shoot(out + "/preferences-" + skin + ".png"); }}
          << Step{always, [&] {
                  closeBoxes();
                  QApplication::quit();
              }};
    int step = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The bound is needed after the last step too, as a tick may still arrive before the event
        // loop has ended. At most one step runs per tick.
        if (step < steps.size() && steps.at(step).ready()) {
            std::printf("step %d\n", step);
            // Output sent to a file or pipe is buffered; flushing before the step runs makes the
            // last number printed the step that hung or crashed.
            std::fflush(stdout);
            // The index moves on before run() is called. Should a step spin an event loop of its
            // own, a tick arriving in it finds the next step and does not start this one twice.
            steps.at(step++).run();
        }
    });
    tick.start(200);
    return QApplication::exec();
}
