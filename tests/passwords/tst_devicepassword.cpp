/*
 * Drives the password prompt of a device backup, and its help pop-ups, against a simulated phone
 * that has a backup password. Caller starts a backup, CDevice answers with signals, and Caller
 * shows the prompt, saves the password or starts the real backup in response. It also records each
 * signal in a list, and tests compare the whole list, so a missing, doubled or misplaced answer
 * shows up. CDevice, PreferenceData and JxResourceMgr are shared by the tests, so init and cleanup
 * must bring the phone, the saved password and the backup folder back to a known state.
 */
#include "CDevice.h"
#include "DeviceBackend.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "PasswordHelpPopup.h"
#include "PasswordTestEnv.h"
#include "PreferenceData.h"
#include "SimulatedDevices.h"
#include "dlgPassword.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {
const QString kUdid = QStringLiteral("00008030-001A2B3C4D5E6F70");
const QString kSecret = QStringLiteral("s3cret");

// What a screen that backs up a device does with the prompt: create it on
// the first missing or wrong key, show it modal without blocking, and on a
// passed test remember the password, drop the prompt and start the real backup.
class Caller : public QObject {
public:
    // Each signal is recorded before it is acted on, so the list keeps the right order even if ask
    // or testDone leads straight to another signal. With this as context, the connections end with
    // the Caller and a later test's signals do not reach it.
    Caller()
    {
        CDevice* dev = CDevice::instance();
        connect(dev, &CDevice::sgBackupNoKey, this, [this] { ends << "NoKey"; ask(false); });
        connect(dev, &CDevice::sgBackupKeyError, this, [this] { ends << "KeyError"; ask(true); });
        connect(dev, &CDevice::sgBackupTestDone, this, [this] { ends << "TestDone"; testDone(); });
        connect(dev, &CDevice::sgBackupOK, this, [this] { ends << "OK"; });
        connect(dev, &CDevice::sgBackupUserCancel, this, [this] { ends << "UserCancel"; });
        connect(dev, &CDevice::sgBackupFail, this, [this] { ends << "Fail"; });
    }
    // Runs before the members are destroyed, so the prompt goes before its parent window. If it
    // has already been deleted, the QPointer is null and nothing happens.
    ~Caller() override { delete prompt; }
    // Hands over the password saved for the current device. After init that is an empty one, and
    // the run ends with sgBackupNoKey.
    void start()
    {
        CDevice* dev = CDevice::instance();
        dev->backup(PreferenceData::instance()->iTunesPassword(dev->deviceUDID()));
        dev->backupStart(false);
    }
    // The prompt is created once and then reused; reset(wrong) chooses between its first form and
    // its error form. show() returns at once, unlike exec(), so the signal handler that called
    // this is not held up.
    void ask(bool wrong)
    {
        if (!prompt)
            prompt = new dlgPassword(&window);
        prompt->setModal(true);
        prompt->reset(wrong);
        prompt->show();
        ++shows;
    }
    // The password must be read before the prompt is deleted. It is saved under the device's UDID,
    // where the next start() looks for it.
    void testDone()
    {
        CDevice* dev = CDevice::instance();
        PreferenceData::instance()->saveITunesPassword(dev->deviceUDID(), prompt->password());
        prompt->hide();
        delete prompt;
        prompt = nullptr;
        dev->backupStart(false);
    }
    QWidget window;
    // Becomes null when the prompt is deleted, whoever deletes it, so tests can check for that and
    // the destructor does not delete twice.
    QPointer<dlgPassword> prompt;
    QStringList ends;
    int shows = 0;
};

// The parts of the dialogs are found by object name. A renamed part still compiles but gives null
// here, so names must be changed in both places.
QLineEdit* field(dlgPassword* p) { return p->findChild<QLineEdit*>("editCode"); }
QLabel* label(QWidget* p, const char* name) { return p->findChild<QLabel*>(name); }
QPushButton* button(dlgPassword* p, QDialogButtonBox::StandardButton which)
{
    return p->findChild<QDialogButtonBox*>("buttonBox")->button(which);
}

// The picture has a single colour, so reading one pixel is enough to tell which file a pop-up
// shows.
QString makePicture(const QString& path, const QSize& size, const QColor& color)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(color);
    img.save(path);
    return path;
}

// Lets the widget paint itself into an image, so windows lying over it on the screen do not
// matter, and reads the pixel at the centre of the given part.
QColor colourAtCentreOf(QWidget* popup, QWidget* part)
{
    const QImage shot = popup->grab().toImage();
    return shot.pixelColor(part->mapTo(popup, part->rect().center()));
}
} // namespace

class TstDevicePassword : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noKeyPromptTestAndRealBackup();
    void secondOkDuringTestStartsNothing();
    void emptyPasswordStartsNoTest();
    void leavingDuringTestStopsTheBackupOnce_data();
    void leavingDuringTestStopsTheBackupOnce();
    void helpPopupFollowsTheLink();
    void notePopupUsesTheSameRule();

private:
    // The prompt of a backup that found no key; the run has ended.
    dlgPassword* promptForMissingKey(Caller& caller);
    // Moves the mouse over the tip until it is over the link (or not, with
    // wantLink false), starting from the left; returns the point or null.
    QPoint hoverTip(QLabel* tip, bool wantLink, int fromX = 0);

    // Members, not locals: the settings and the backups of all tests live in these folders, which
    // are removed when the test object goes.
    QTemporaryDir m_home;
    QTemporaryDir m_tmp;
    SimulatedDevices* m_sim = nullptr;
    _device_st* m_phone = nullptr;
};

void TstDevicePassword::initTestCase()
{
    // Must come before the singletons below are first used, so that they find their folders in the
    // private home.
    usePrivateHome(m_home);
    JxSettings::instance()->setFileName(m_home.filePath("settings.ini"));
    // The address contains an ampersand and quotes on purpose: the prompt has to escape them in
    // its link, which the first test checks.
    JxProductInfo::instance()->setExtendParam("iTunesPasswordUrl", "", "https://example.com/help?a=1&b=\"2\"");
    CDevice::instance()->setTmpPrefixPath(m_tmp.path());
}

void TstDevicePassword::init()
{
    CDevice* dev = CDevice::instance();
    m_sim = SimulatedDevices::install();
    m_sim->setTiming(5, 10);
    dev->setEnabledAutoCurrentDevice(true);
    QCOMPARE(dev->startMonitor(QString()), 0);
    DeviceInfo info;
    info.udid = kUdid;
    info.name = "Anna's iPhone";
    info.productType = "iPhone9,1";
    info.version = "15.1";
    m_phone = m_sim->addDevice(info);
    m_sim->setBackupPassword(m_phone, kSecret);
    // The phone is noticed through the event loop, so wait until it is the current device; Caller
    // asks CDevice for that device's UDID.
    QTRY_VERIFY(dev->currentDevice() == m_phone);
    // An earlier test may have saved the right password for this same UDID. Left there, the backup
    // would run through and no prompt would appear.
    PreferenceData::instance()->saveITunesPassword(kUdid, QString());
}

void TstDevicePassword::cleanup()
{
    // Wait for a backup still running, for instance after a failed check, since it could go on
    // writing into the folder removed next.
    QTRY_VERIFY(!CDevice::instance()->isBackuping());
    QDir(CDevice::instance()->backupPath()).removeRecursively();
}

dlgPassword* TstDevicePassword::promptForMissingKey(Caller& caller)
{
    caller.start();
    // QTRY_VERIFY contains a return without a value, which a function returning a pointer cannot
    // hold, hence the lambda. After a timeout the failure is recorded and the line below still
    // runs, giving null if no prompt was made.
    [&] { QTRY_VERIFY(caller.prompt && caller.prompt->isVisible()); }();
    return caller.prompt;
}

void TstDevicePassword::noKeyPromptTestAndRealBackup()
{
    Caller caller;
    dlgPassword* prompt = promptForMissingKey(caller);
    QVERIFY(prompt);
    QVERIFY(prompt->isModal());
    QLineEdit* edit = field(prompt);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QVERIFY(!edit->isReadOnly());
    QVERIFY(label(prompt, "lblError")->text().isEmpty());
    // The help link carries the product's address, escaped for the markup.
    QVERIFY(label(prompt, "lblTip")->text().contains(
        "href=\"https://example.com/help?a=1&amp;b=&quot;2&quot;\""));

    QTest::keyClicks(edit, "guess");
    QTest::mouseClick(button(prompt, QDialogButtonBox::Ok), Qt::LeftButton);
    // The answer to the test arrives later through the event loop, so these checks see the prompt
    // while it is still waiting.
    QVERIFY(edit->isReadOnly());
    QCOMPARE(label(prompt, "lblTip")->text(), QString("Verifying password, please wait..."));
    QVERIFY(label(prompt, "lblGif")->movie());
    QVERIFY(!button(prompt, QDialogButtonBox::Ok)->isEnabled());

    // Wrong key: the same prompt again, in its error form.
    QTRY_COMPARE(caller.ends, QStringList({"NoKey", "KeyError"}));
    // The prompt is reused, not made anew, so prompt and edit stay valid for the second attempt.
    QCOMPARE(caller.prompt.data(), prompt);
    QVERIFY(prompt->isVisible());
    QCOMPARE(label(prompt, "lblError")->text(), QString("The password is incorrect. Please enter it again."));
    QVERIFY(!edit->isReadOnly());
    QVERIFY(edit->text().isEmpty());
    QVERIFY(!label(prompt, "lblGif")->movie());
    QVERIFY(button(prompt, QDialogButtonBox::Ok)->isEnabled());

    // Right key, confirmed with Return: the test passes, the caller remembers
    // it and the real backup runs to its end.
    QTest::keyClicks(edit, kSecret);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE(caller.ends, QStringList({"NoKey", "KeyError", "TestDone", "OK"}));
    // testDone has deleted the prompt, so prompt and edit must not be used from here on.
    QVERIFY(caller.prompt.isNull());
    QVERIFY(QFile::exists(CDevice::instance()->backupPath() + "/" + kUdid + "/Status.plist"));
    QCOMPARE(PreferenceData::instance()->iTunesPassword(kUdid), kSecret);

    // The next backup uses the remembered password: no prompt.
    caller.ends.clear();
    caller.start();
    QTRY_COMPARE(caller.ends, QStringList({"OK"}));
    // One showing for the missing key and one for the wrong one; the backup just run has added
    // none.
    QCOMPARE(caller.shows, 2);
}

void TstDevicePassword::secondOkDuringTestStartsNothing()
{
    Caller caller;
    dlgPassword* prompt = promptForMissingKey(caller);
    // Slowed down after the prompt is open, so that all the presses below fall into the running
    // test.
    m_sim->setTiming(300, 25);  // the test answers only after a while
    QTest::keyClicks(field(prompt), kSecret);
    QTest::mouseClick(button(prompt, QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(prompt->isTesting());
    QTest::mouseClick(button(prompt, QDialogButtonBox::Ok), Qt::LeftButton);
    QTest::keyClick(field(prompt), Qt::Key_Return);
    QTest::keyClick(button(prompt, QDialogButtonBox::Cancel), Qt::Key_Return);
    // Calls the slot directly, past the disabled button, so the prompt itself has to refuse a
    // second test.
    prompt->accept();
    // One test, one answer, one real backup.
    QTRY_COMPARE_WITH_TIMEOUT(caller.ends, QStringList({"NoKey", "TestDone", "OK"}), 15000);
    // The comparison above is satisfied as soon as the list matches. Once the backup has stopped,
    // it is compared again to catch an answer that came late.
    QTRY_VERIFY(!CDevice::instance()->isBackuping());
    QCOMPARE(caller.ends, QStringList({"NoKey", "TestDone", "OK"}));
}

void TstDevicePassword::emptyPasswordStartsNoTest()
{
    Caller caller;
    dlgPassword* prompt = promptForMissingKey(caller);
    // The field is still empty. The prompt must refuse on its own: it stays open and editable with
    // an error, and no backup is started on the device.
    QTest::mouseClick(button(prompt, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(label(prompt, "lblError")->text(), QString("Password cannot be empty!"));
    QVERIFY(!field(prompt)->isReadOnly());
    QVERIFY(!prompt->isTesting());
    QVERIFY(!CDevice::instance()->isBackuping());
    QVERIFY(prompt->isVisible());
}

void TstDevicePassword::leavingDuringTestStopsTheBackupOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("closing the window") << "close";
}

void TstDevicePassword::leavingDuringTestStopsTheBackupOnce()
{
    QFETCH(QString, how);
    Caller caller;
    dlgPassword* prompt = promptForMissingKey(caller);
    m_sim->setTiming(300, 25);
    QTest::keyClicks(field(prompt), kSecret);
    QTest::mouseClick(button(prompt, QDialogButtonBox::Ok), Qt::LeftButton);
    // Makes sure the test is really running; otherwise leaving would have nothing to stop.
    QVERIFY(CDevice::instance()->isBackuping());
    // Set up before leaving, because finished is emitted during the click, key press or close
    // itself. It must come exactly once, whichever way is taken.
    QSignalSpy finished(prompt, &QDialog::finished);
    if (how == "cancel")
        QTest::mouseClick(button(prompt, QDialogButtonBox::Cancel), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(field(prompt), Qt::Key_Escape);
    else
        prompt->close();
    QVERIFY(!prompt->isVisible());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    // The prompt is gone at once, but the backup stops later, so this and the list of signals are
    // waited for.
    QTRY_VERIFY(!CDevice::instance()->isBackuping());
    QTRY_COMPARE(caller.ends, QStringList({"NoKey", "UserCancel"}));
    // Saving happens in testDone, which a stopped test does not reach, so even the right password
    // is not kept.
    QVERIFY(PreferenceData::instance()->iTunesPassword(kUdid).isEmpty());
}

// Tries points three pixels apart, row by row, and recognises the link by the hand cursor the
// label shows over it. The pointer stays at the point returned. Rows start at y = 2, so a real hit
// is never (0, 0) and a null point clearly means that nothing was found.
QPoint TstDevicePassword::hoverTip(QLabel* tip, bool wantLink, int fromX)
{
    for (int y = 2; y < tip->height(); y += 3) {
        for (int x = fromX; x < tip->width(); x += 3) {
            QTest::mouseMove(tip, QPoint(x, y));
            const bool onLink = tip->cursor().shape() == Qt::PointingHandCursor;
            if (onLink == wantLink)
                return QPoint(x, y);
        }
    }
    return QPoint();
}

void TstDevicePassword::helpPopupFollowsTheLink()
{
    QTemporaryDir pics;
    makePicture(pics.filePath("help_en.png"), QSize(40, 30), Qt::red);
    makePicture(pics.filePath("help_de.png"), QSize(50, 20), Qt::blue);
    // The language replaces %1 in the picture's name, so "en" leads to help_en.png. There are
    // files for "en" and "de" alone.
    JxResourceMgr::instance()->setCurrentLanguage("en");

    Caller caller;
    dlgPassword* prompt = promptForMissingKey(caller);
    // Until the window is exposed, the tip may not have its final size and place, and the mouse
    // moves would miss the link.
    QVERIFY(QTest::qWaitForWindowExposed(prompt));
    prompt->setITunesPasswordPix(pics.filePath("help_%1.png"));
    QLabel* tip = label(prompt, "lblTip");
    // The pop-up is not made until the link is first pointed at.
    QVERIFY(!prompt->helpPopup());

    // Over the link: the pop-up shows 20 pixels below the pointer.
    const QPoint onLink = hoverTip(tip, true);
    QVERIFY2(!onLink.isNull(), "no link found in the tip");
    frmiTunesPassword* popup = prompt->helpPopup();
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->pos(), tip->mapToGlobal(onLink) + QPoint(0, 20));
    QLabel* pix = label(popup, "lblPix");
    QCOMPARE(colourAtCentreOf(popup, pix), QColor(Qt::red));

    // Plain text of the tip hides it; the link again shows the same pop-up
    // at the new pointer position.
    QVERIFY(!hoverTip(tip, false).isNull());
    QVERIFY(!popup->isVisible());
    // The search starts six pixels to the right of the first hit, so the new point differs in x
    // and a pop-up left at its old place would fail the check below.
    const QPoint again = hoverTip(tip, true, onLink.x() + 6);
    QVERIFY(!again.isNull());
    QCOMPARE(prompt->helpPopup(), popup);
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->pos(), tip->mapToGlobal(again) + QPoint(0, 20));

    // Leaving the label hides it.
    QTest::mouseMove(field(prompt));
    QVERIFY(!popup->isVisible());

    // The picture follows the language at the next showing; a language
    // without its own picture keeps the last one.
    JxResourceMgr::instance()->setCurrentLanguage("de");
    QVERIFY(!hoverTip(tip, true).isNull());
    QCOMPARE(colourAtCentreOf(popup, pix), QColor(Qt::blue));
    // Leaving the tip hides the pop-up, so the next hover is a new showing, which is when the
    // language is looked at.
    QTest::mouseMove(field(prompt));
    JxResourceMgr::instance()->setCurrentLanguage("fr");
    QVERIFY(!hoverTip(tip, true).isNull());
    QVERIFY(popup->isVisible());
    QCOMPARE(colourAtCentreOf(popup, pix), QColor(Qt::blue));
    // The language is shared with the tests that follow, so it is set back.
    JxResourceMgr::instance()->setCurrentLanguage("en");

    // The pop-up goes with its owner.
    QPointer<frmiTunesPassword> watch(popup);
    prompt->reject();
    // Deleting through the QPointer leaves it null, so the destructor of Caller finds nothing more
    // to delete.
    delete caller.prompt;
    QVERIFY(watch.isNull());
}

void TstDevicePassword::notePopupUsesTheSameRule()
{
    QTemporaryDir pics;
    makePicture(pics.filePath("note_en.png"), QSize(40, 30), Qt::green);
    JxResourceMgr::instance()->setCurrentLanguage("en");
    // Passed on by reference: the first call creates the pop-up and stores it here, the second
    // finds it and just moves it.
    frmNotePassword* popup = nullptr;
    QCursor::setPos(QPoint(100, 100));
    PasswordHelp::show(popup, pics.filePath("note_%1.png"));
    QVERIFY(popup && popup->isVisible() && !popup->parentWidget());
    // The same 20 pixels below the pointer as in the prompt: (100, 100) gives (100, 120), and
    // later (300, 50) gives (300, 70).
    QCOMPARE(popup->pos(), QPoint(100, 120));
    QCOMPARE(colourAtCentreOf(popup, label(popup, "lblPix")), QColor(Qt::green));
    QCOMPARE(label(popup, "label")->text(), QString("What is note password?"));
    frmNotePassword* first = popup;
    QCursor::setPos(QPoint(300, 50));
    PasswordHelp::show(popup, pics.filePath("note_%1.png"));
    QCOMPARE(popup, first);
    QCOMPARE(popup->pos(), QPoint(300, 70));
    // It has no parent widget to delete it, so the test does.
    delete popup;
}

QTEST_MAIN(TstDevicePassword)
#include "tst_devicepassword.moc"
