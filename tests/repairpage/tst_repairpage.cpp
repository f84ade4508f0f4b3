// The repair pages on the start screen: the step machine with a simulated
// device, the device information boxes fed by a catalogue, and whole runs:
// a firmware served by a loopback server is downloaded (paused, stopped,
// resumed), checked, unpacked and restored by the restore program against
// the simulated device, which comes back in normal mode.

#include "BoxAnswers.h"
#include "CCommonUtils.h"
#include "CDevice.h"
#include "TestClock.h"
#include "DeviceSourceFixture.h"
#include "RepairTestFiles.h"
#include "../support/AnswerLater.h"
#include "DeviceIpswUrlHelper.h"
#include "DlgExtendMsgBox.h"
#include "FakeVolumes.h"
#include "JxFileDialog.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "LoopbackHttpServer.h"
#include "PreferenceData.h"
#include "RepairPage.h"
#include "SimulatedDevices.h"
#include "FileDownloadHelper.h"
#include "ThreadDownload.h"
#include "frmRecoverStartup.h"


#include <QComboBox>
#include <QFileDialog>
#include <QPointer>
#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Upper bound in milliseconds for the waits below. The QTRY macros return as soon as their
// condition holds, so a passing test does not take this long; a loaded machine gets a minute
// before a wait counts as failed.
const int kLong = 60000;
// The top bit is set on purpose: the value is 9223372036854775813, beyond a signed 64-bit integer.
// Formatted as signed it would read -9223372036854775803, and restoreFailuresLeadToAdvancedMode
// compares the decimal text the restore program receives.
const quint64 kEcid = (quint64(1) << 63) + 5;
// The last path segment is also the file name the download gets in the firmware folder, so the
// tests that look for or place that file must use the same name.
const QString kFirmwarePath = QStringLiteral("/fw/iPhone_4.7_15.8.3_19H386_Restore.ipsw");

// Both iPhone 7 models share one address and hash, while the other entries have none. The odd
// shapes serve cascadeAndPreselection: iPhone 5s has empty model names under two product types,
// and A1475 appears under both iPad4,1 and iPad4,2.
QString catalogue(const QString& url, const QString& hash)
{
    // The two-argument arg() replaces the repeated %1 and %2 in one pass, so a percent sequence
    // inside the address is not taken for a placeholder. The address is escaped because it lands
    // in an XML attribute.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><devices>"
               "<device name=\"iPhone\">"
               "<type name=\"iPhone 7\">"
               "<typekey name=\"iPhone9,1\">"
               "<model name=\"A1660\" version=\"15.8.3\" url=\"%1\" hash=\"%2\" idfcode=\"D10AP\"/>"
               "<model name=\"A1778\" version=\"15.8.3\" url=\"%1\" hash=\"%2\" idfcode=\"D101AP\"/>"
               "</typekey></type>"
               "<type name=\"iPhone 5s\"><typekey name=\"iPhone6,1\">"
               "<model name=\"\" version=\"12.5.7\" url=\"\" hash=\"\" idfcode=\"N51AP\"/>"
               "</typekey><typekey name=\"iPhone6,2\">"
               "<model name=\"\" version=\"12.5.6\" url=\"\" hash=\"\" idfcode=\"N53AP\"/>"
               "</typekey></type>"
               "</device>"
               "<device name=\"iPad\"><type name=\"iPad Air\"><typekey name=\"iPad4,1\">"
               "<model name=\"A1474\" version=\"12.5.7\" url=\"\" hash=\"\" idfcode=\"J71AP\"/>"
               "<model name=\"A1475\" version=\"12.5.6\" url=\"\" hash=\"\" idfcode=\"J72AP\"/>"
               "</typekey><typekey name=\"iPad4,2\">"
               "<model name=\"A1475\" version=\"12.5.5\" url=\"\" hash=\"\" idfcode=\"J73AP\"/>"
               "</typekey></type></device>"
               "</devices>")
        .arg(url.toHtmlEscaped(), hash);
}

// The repair steps live in stackedWidget_2, which is not the outer stackedWidget that switches
// between jobs. Returning the object name gives a readable failure message in QCOMPARE.
QString stepPage(const frmRecoverStartup& screen)
{
    return child<QStackedWidget>(screen, "stackedWidget_2")->currentWidget()->objectName();
}

// A click on a disabled QAbstractButton does nothing and says nothing, so the enabled check turns
// that into a named failure. QVERIFY2 returns from this helper alone: the test is marked failed,
// but its next lines still run.
void click(const frmRecoverStartup& screen, const char* name)
{
    QAbstractButton* b = child<QAbstractButton>(screen, name);
    QVERIFY2(b->isEnabled(), name);
    b->click();
}

// Counts the message boxes recorded since init() cleared the history whose text contains this
// substring. Comparing with 1 therefore catches a box asked twice as well as one not asked.
int asked(const QString& text)
{
    int n = 0;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        n += r.text.contains(text) ? 1 : 0;
    return n;
}

QString text(const frmRecoverStartup& screen, const char* label)
{
    return child<QLabel>(screen, label)->text();
}

// The extended message box the page has open (not answered by the seam).
DlgExtendMsgBox* openExtendedBox()
{
    // Visibility is checked because a box that was closed can still be among the top-level widgets
    // until it is deleted. The result may be null, so tests wait for it before using it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<DlgExtendMsgBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Labels of the buttons the box would show, sorted so that a comparison does not depend on the
// order in which the box creates them. Hidden buttons and those without text are left out.
QStringList buttonTexts(QWidget* box)
{
    QStringList out;
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->isVisibleTo(box) && !b->text().isEmpty())
            out << b->text();
    out.sort();
    return out;
}

// Presses the first button with exactly this label and returns at once, because the click can
// close the box whose children are being walked. A missing label fails the test, though QFAIL
// leaves just this helper.
void clickButton(QWidget* box, const QString& label)
{
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
        if (b->text() == label) {
            b->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button ") + label));
}

// The line under the progress text while a download runs. It is compared both at the start and
// after Resume or Re-Download, to show that the paused or stopped text was replaced.
const char kWorking[] = "This will take some time. Please wait a moment.";
} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each test or data row. A test
// calls makeScreen() for its own catalogue, simulated device and screen, drives the screen by
// clicks and reads the outcome from the page's step number, labels and recorded boxes. Slots named
// with _data fill the rows of the test of the same name.
class TstRepairPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusSlots_data();
    void statusSlots();
    void backButton_data();
    void backButton();
    void confirmRoutes_data();
    void confirmRoutes();
    void cascadeAndPreselection();
    void enteringBehindTheiTunesNotice();

    void wholeRoadWithPauseAndResume();
    void stopThenReDownloadResumes();
    void checksumMismatchTwiceOffersSelect();
    void selectedFileRejected_data();
    void selectedFileRejected();
    void selectChooserAsksForAFirmware();
    void failedRepairPageButtonsDoWhatTheySay_data();
    void failedRepairPageButtonsDoWhatTheySay();
    void firmwareLineSaysWhatRepairUses();
    void existingFirmwareSkipsTheDownload_data();
    void existingFirmwareSkipsTheDownload();
    void restoreFailuresLeadToAdvancedMode();
    void missingRestoreProgramFails();
    void leavingDuringTheRestoreShowsNothingLater();
    void closingDuringTheRestoreEndsTheProgram_data();
    void closingDuringTheRestoreEndsTheProgram();
    void noDownloadWithoutAddress();
    void noRoomSaysWhereAndHowMuch_data();
    void noRoomSaysWhereAndHowMuch();
    void ownFirmwareWithoutAddress();

private:
    // Without an address and hash the catalogue still lists the device but offers no download for
    // it, which is what the tests without an address rely on.
    frmRecoverStartup* makeScreen(int status, const QString& url = QString(), const QString& hash = QString());
    // The page is reached through the current screen, so this may be called only between
    // makeScreen() and the deletion of m_screen.
    RepairPage* page() const { return m_screen->repairPage(); }
    QString firmwareFolder() const;
    // A restore program stand-in: a shell script in the test's folder.
    QString writeProgram(const QString& name, const QByteArray& text);
    // The repair of a placed firmware up to this restore program running.
    void restoreRunning(LoopbackHttpServer& server, const QByteArray& program);
    // The firmware file as an earlier download left it in its folder.
    bool placeFirmware(const QByteArray& content);

    // Holds the scripts, zips and user-chosen files, and is removed with its contents when the
    // test object goes. The firmware folder lies elsewhere, under the unzip path, so tests clear
    // that one themselves.
    QTemporaryDir m_dir;
    SimulatedDevices* m_sim = nullptr;
    // Null when the screen was made with DeviceOff; statusSlots needs it to unplug the device.
    _device_st* m_dev = nullptr;
    // Owned by the running test and deleted in cleanup(). A test that deletes it earlier must set
    // it to null, or cleanup() would delete it twice.
    frmRecoverStartup* m_screen = nullptr;
};

// The temporary folder is checked first because nearly everything later writes into it. The
// language is set to English since the tests compare whole label and message texts.
void TstRepairPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    JxResourceMgr::instance()->setCurrentLanguage(QStringLiteral("en"));
    // The keep-online notice is answered once for every run here.
    JxSettings::instance()->setApplicationParam(QStringLiteral("needShowNetworkConnectDLg"), 1);
}

// These three are static and outlive a screen, so what one test left would reach the next: old
// boxes would spoil the counts, and an earlier test's failing script would be run in place of the
// default restore program.
void TstRepairPage::init()
{
    BoxAnswers::clearHistory();
    DlgExtendMsgBox::clearAskedTexts();
    RepairPage::setRestoreProgram(QString());
}

// Runs also when a test returned early from a failed check, so the screen goes in either case.
// Deleting it first means no live page can take part in the draining below.
void TstRepairPage::cleanup()
{
    delete m_screen;
    m_screen = nullptr;
    // Answers a test queued but did not use would be given to the next test's boxes. Each ask()
    // with empty arguments is made to use up one of them; the loop ends when none is pending.
    while (DlgExtendMsgBox::pendingAnswers() > 0)
        DlgExtendMsgBox::ask(nullptr, QString(), QString(), {}, {}, {}, 0, 0, QString(), nullptr, nullptr);
}

// Builds the whole setting of one test: catalogue, simulated device, then the screen with the
// repair job entered at step 0. Call it once per test, because it overwrites m_screen without
// deleting an earlier one. The catalogue and the simulation must be in place before the screen is
// created and reads them.
frmRecoverStartup* TstRepairPage::makeScreen(int status, const QString& url, const QString& hash)
{
    // The catalogue is shared by the whole process; without the reset, the address and hash of an
    // earlier test could remain beside the new ones.
    DeviceIpswUrlHelper::resetCatalogue();
    DeviceIpswUrlHelper::parseCatalogue(catalogue(url, hash));
    m_sim = SimulatedDevices::install();
    m_sim->setTiming(20, 5);
    m_sim->setFirmwareRestoreStepMs(20);
    CDevice::instance()->setEnabledAutoCurrentDevice(true);
    DeviceInfo info;
    info.udid = QStringLiteral("00008030-001A2B3C4D5E6F70");
    info.name = QStringLiteral("Anna's iPhone");
    info.type = QStringLiteral("iphone 7"); // case differs from the catalogue on purpose
    info.productType = QStringLiteral("iPhone9,1");
    // D10AP is the idfcode of A1660 in catalogue(); A1778 has the same product type but D101AP.
    // The tests expect A1660 to be preselected for this device.
    info.productCode = QStringLiteral("D10AP");
    info.version = QStringLiteral("15.8.3");
    info.ecid = kEcid;
    // Cleared so that a DeviceOff screen does not keep a pointer to the device of an earlier test.
    m_dev = nullptr;
    if (status != DeviceOff)
        m_dev = m_sim->addDevice(info, status);
    m_screen = new frmRecoverStartup;
    m_screen->resize(1000, 700);
    // On failure QTRY_COMPARE executes a plain return, which does not compile in a function that
    // returns a pointer, hence the void lambda. A timeout marks the test failed, but makeScreen()
    // goes on and still returns a screen. Waiting here lets tests click at once with the device's
    // status already known.
    if (status != DeviceOff)
        [&] { QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->currentDeviceStatus(), status, kLong); }();
    // Enters the repair job after the device status has settled, so that no late status change
    // moves the step while a test is starting.
    m_screen->showJob(1);
    return m_screen;
}

// The folder the page uses for the preselected device, found with the page's own function so that
// both agree. The names are spelled as in the catalogue ("iPhone 7"), not as the device reports
// them ("iphone 7"); another model number gives another folder.
QString TstRepairPage::firmwareFolder() const
{
    return RepairPage::firmwareFolderFor(PreferenceData::instance()->tmpUnzipPath(), QStringLiteral("iPhone"),
                                         QStringLiteral("iPhone 7"), QStringLiteral("iPhone9,1"),
                                         QStringLiteral("A1660"));
}

QString TstRepairPage::writeProgram(const QString& name, const QByteArray& text)
{
    return repairfiles::writeProgram(m_dir.path(), name, text);
}

// Takes the road of a firmware already in its folder: unpacking at step 10, then step 11 with the
// restore program. It returns while the program is still running. Its checks return from this
// function alone, so callers must look at QTest::currentTestFailed() before going on.
void TstRepairPage::restoreRunning(LoopbackHttpServer& server, const QByteArray& program)
{
    const QString script = writeProgram(QStringLiteral("restore"), program);
    QVERIFY(!script.isEmpty());
    // Set before Repair is clicked, since that run starts the program. init() takes it back before
    // the next test.
    RepairPage::setRestoreProgram(script);
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), QString(40, QLatin1Char('1')));
    QVERIFY(placeFirmware(
        repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 16 * 1024)));
    // Start leads to the mode choice, Confirm to the device information with the boxes
    // preselected, and Repair begins the run. Most runs below open with these three clicks.
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    click(*m_screen, "btnRepair");
    // Step 11 alone does not prove that the process has started, so its state is waited for as
    // well. The pointer is tested first because restoreProcess() is null when no program runs.
    QTRY_COMPARE_WITH_TIMEOUT(page()->fixStep(), 11, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(page()->restoreProcess() && page()->restoreProcess()->state() == QProcess::Running,
                             kLong);
}

bool TstRepairPage::placeFirmware(const QByteArray& content)
{
    return repairfiles::placeFirmware(firmwareFolder(), content);
}

// ---------------------------------------------------------------- step machine

void TstRepairPage::statusSlots_data()
{
    QTest::addColumn<int>("status"); // the device's status, announced by its signal
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("pageName"); // empty: the page does not change

    struct Row {
        int status;
        int from;
        int to;
        const char* page;
    };
    // The rows pin which steps a status may interrupt. Step 3, the recovery guide, shows the
    // difference: a normal, absent or other device leaves it alone, while a device in recovery
    // mode moves it on to 7. Step 11, the running restore, holds against both normal and recovery,
    // and steps 0 and -1 hold in each row that has them.
    const Row rows[] = {
        {DeviceNormal, 1, 14, "pageConnected"},      {DeviceNormal, 2, 14, "pageConnected"},
        {DeviceNormal, 7, 14, "pageConnected"},      {DeviceNormal, 9, 14, "pageConnected"},
        {DeviceNormal, 13, 14, "pageConnected"},     {DeviceNormal, 3, 3, ""},
        {DeviceNormal, 4, 4, ""},                    {DeviceNormal, 0, 0, ""},
        {DeviceNormal, -1, -1, ""},                  {DeviceNormal, 11, 11, ""},
        {DeviceRecovery, 1, 7, "pagePlugInDownload"}, {DeviceRecovery, 3, 7, "pagePlugInDownload"},
        {DeviceRecovery, 4, 7, "pagePlugInDownload"}, {DeviceRecovery, 14, 7, "pagePlugInDownload"},
        {DeviceRecovery, 0, 0, ""},                  {DeviceRecovery, 7, 7, ""},
        {DeviceRecovery, 11, 11, ""},                {DeviceDFU, 2, 7, "pagePlugInDownload"},
        {DeviceDFU, -1, -1, ""},                     {DeviceOff, 2, 1, "pageNoConnect"},
        {DeviceOff, 7, 1, "pageNoConnect"},          {DeviceOff, 14, 1, "pageNoConnect"},
        {DeviceOff, 3, 3, ""},                       {DeviceOff, 0, 0, ""},
        {DeviceOther, 1, 2, "pageUnusualState"},     {DeviceOther, 14, 2, "pageUnusualState"},
        {DeviceOther, 3, 3, ""},                     {DeviceRamdisk, 1, 2, "pageUnusualState"},
        {DeviceRamdisk, 7, 7, ""},
    };
    // The pair of status and step names the row, so a new entry must not repeat a pair already in
    // the table.
    for (const Row& r : rows)
        QTest::addRow("status %d at step %d", r.status, r.from) << r.status << r.from << r.to << QString(r.page);
}

// Checks the reaction to one status signal without living through the road that leads to the step.
// The slots act before they return, so the result is compared without waiting.
void TstRepairPage::statusSlots()
{
    QFETCH(int, status);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, pageName);
    // The absent device is produced by connecting a normal one and removing it, so that the page
    // has really seen a device go.
    makeScreen(status == DeviceOff ? DeviceNormal : status);
    if (status == DeviceOff) {
        m_sim->removeDevice(m_dev);
        QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->currentDeviceStatus(), int(DeviceOff), kLong);
    }
    // The step is placed by hand (its page is whatever was shown), then the
    // device announces its status again.
    child<QStackedWidget>(*m_screen, "stackedWidget_2")->setCurrentWidget(child<QWidget>(*m_screen, "pageFixing"));
    // This changes the number and leaves the page as it is. No row expects pageFixing as its
    // target, so finding it afterwards proves that the slot did not switch pages.
    page()->setFixStep(from);
    // The slots are called directly because the device's status has not changed since
    // makeScreen(), or since the removal above, and would not be announced again by itself.
    switch (status) {
    case DeviceOff: page()->onDeviceOffInFix(); break;
    case DeviceNormal: page()->onDeviceOnNormalInFix(); break;
    case DeviceDFU: page()->onDeviceOnDFUInFix(); break;
    case DeviceRecovery: page()->onDeviceOnRecoveryInFix(); break;
    case DeviceRamdisk: page()->onDeviceOnRamdiskInFix(); break;
    default: page()->onDeviceOnOtherInFix(); break;
    }
    QCOMPARE(page()->fixStep(), to);
    // An empty name in the row means that the page put up by hand must still be there.
    QCOMPARE(stepPage(*m_screen), pageName.isEmpty() ? QStringLiteral("pageFixing") : pageName);
}

void TstRepairPage::backButton_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("pageName");
    // Step -1 means outside the repair job; the inner stack stays on pageStart. Leaving with Home
    // during a restore ends at -1 too.
    QTest::newRow("start page leaves the job") << 0 << -1 << "pageStart";
    QTest::newRow("no device") << 1 << 0 << "pageStart";
    QTest::newRow("mode choice") << 2 << 0 << "pageStart";
    QTest::newRow("normal device") << 14 << 0 << "pageStart";
    // A device in recovery mode routes to the mode choice.
    QTest::newRow("recovery guide") << 3 << 2 << "pageUnusualState";
    QTest::newRow("dfu guide") << 4 << 2 << "pageUnusualState";
    QTest::newRow("device information") << 7 << 2 << "pageUnusualState";
    QTest::newRow("repaired") << 12 << 2 << "pageUnusualState";
    // A failed download or repair goes back to the device information, one step before the run,
    // and not to the mode choice. That way the user can repair again without choosing the mode and
    // device anew.
    QTest::newRow("download failed") << 9 << 7 << "pagePlugInDownload";
    QTest::newRow("repair failed") << 13 << 7 << "pagePlugInDownload";
}

void TstRepairPage::backButton()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, pageName);
    makeScreen(DeviceRecovery);
    click(*m_screen, "btnStart");
    // First a real page is shown, then the number alone is set. For "download failed" that is page
    // 2 with step 9, and Back must produce both step 7 and its page from the number.
    page()->showFixStep(from == 0 ? 0 : 2);
    page()->setFixStep(from);
    // The step was set without its page, so the button may still be disabled from the page shown
    // before, and clicking it would then do nothing.
    child<QWidget>(*m_screen, "btnBack")->setEnabled(true);
    child<QAbstractButton>(*m_screen, "btnBack")->click();
    QCOMPARE(page()->fixStep(), to);
    QCOMPARE(stepPage(*m_screen), pageName);
    // Reaching step 7 by Back must fill the boxes just as reaching it by Confirm does; otherwise
    // Repair would have no model to work with.
    if (to == 7) // the connected device is preselected
        QCOMPARE(child<QComboBox>(*m_screen, "cbbANumber")->currentText(), QStringLiteral("A1660"));
}

void TstRepairPage::confirmRoutes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("pageName");
    QTest::newRow("recovery") << int(DeviceRecovery) << 7 << "pagePlugInDownload";
    QTest::newRow("dfu") << int(DeviceDFU) << 7 << "pagePlugInDownload";
    // A device that is neither in recovery nor in DFU mode cannot be restored yet, so Confirm
    // shows the guide that puts it into recovery mode.
    QTest::newRow("other") << int(DeviceOther) << 3 << "pageModelSetRecover";
    QTest::newRow("no device") << int(DeviceOff) << 1 << "pageNoConnect";
}

void TstRepairPage::confirmRoutes()
{
    QFETCH(int, status);
    QFETCH(int, to);
    QFETCH(QString, pageName);
    makeScreen(status);
    click(*m_screen, "btnStart");
    // The mode choice is put up by number so that each row starts from the same page, the one
    // without a device included.
    page()->showFixStep(2);
    child<QAbstractButton>(*m_screen, "btnConfirm")->click();
    QCOMPARE(page()->fixStep(), to);
    QCOMPARE(stepPage(*m_screen), pageName);
}

// Follows the four boxes from device name to type, model number and version, where a choice in one
// refills those after it. The rule tested is that a single version is chosen at once, while
// several are left for the user to decide.
void TstRepairPage::cascadeAndPreselection()
{
    makeScreen(DeviceRecovery);
    auto* name = child<QComboBox>(*m_screen, "cbbDeviceName");
    auto* type = child<QComboBox>(*m_screen, "cbbDeviceType");
    auto* model = child<QComboBox>(*m_screen, "cbbANumber");
    auto* version = child<QComboBox>(*m_screen, "cbbFWversion");
    // Two entries, iPhone and iPad, for the two device elements of the catalogue. Before Confirm
    // none is chosen, although the device is already connected.
    QCOMPARE(name->count(), 2);
    QCOMPARE(name->currentIndex(), -1);

    // The connected device is found by its type, whatever the case.
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    QCOMPARE(page()->fixStep(), 7);
    QCOMPARE(name->currentText(), QStringLiteral("iPhone"));
    QCOMPARE(type->currentText(), QStringLiteral("iPhone 7"));
    QCOMPARE(model->currentText(), QStringLiteral("A1660"));
    // One version for the model: chosen at once.
    QCOMPARE(version->count(), 1);
    // Both iPhone 7 models list 15.8.3, but just the one of A1660 is offered.
    QCOMPARE(version->currentText(), QStringLiteral("15.8.3"));

    // A type without model numbers offers its versions straight away.
    type->setCurrentIndex(type->findText(QStringLiteral("iPhone 5s")));
    // The model names of iPhone 5s are empty, so there is nothing to choose in that box. Its
    // versions come from two product types, 12.5.7 from iPhone6,1 and 12.5.6 from iPhone6,2, and
    // are compared as a set because their order is not promised.
    QVERIFY(!model->isEnabled());
    QCOMPARE(QSet<QString>(QSet<QString>() << version->itemText(0) << version->itemText(1)),
             QSet<QString>({QStringLiteral("12.5.7"), QStringLiteral("12.5.6")}));
    QCOMPARE(version->currentIndex(), -1);

    // A model number under two product types offers both versions, none chosen.
    name->setCurrentIndex(name->findText(QStringLiteral("iPad")));
    // iPad Air is the only iPad type in the catalogue, so index 0 is sure to be it.
    type->setCurrentIndex(0);
    QVERIFY(model->isEnabled());
    model->setCurrentIndex(model->findText(QStringLiteral("A1475")));
    // A1475 has 12.5.6 under iPad4,1 and 12.5.5 under iPad4,2. The 12.5.7 of A1474 must not be
    // among them, which the count of 2 makes sure of.
    QCOMPARE(version->count(), 2);
    QCOMPARE(version->currentIndex(), -1);
}

// The other job's page is left on its iTunes notice, then the repair job is entered. The job
// starts at step 0, but the outer stack must keep showing the notice's page with its Home frame.
void TstRepairPage::enteringBehindTheiTunesNotice()
{
    makeScreen(DeviceRecovery);
    // Job 0 is entered first because the notice belongs to its page; makeScreen() has already
    // entered job 1.
    m_screen->showJob(0);
    child<QStackedWidget>(*m_screen, "stackedFromiPhone")
        ->setCurrentWidget(child<QWidget>(*m_screen, "pageFromiPhoneiTunesLow"));
    m_screen->showJob(1);
    QCOMPARE(page()->fixStep(), 0);
    QCOMPARE(child<QStackedWidget>(*m_screen, "stackedWidget")->currentWidget()->objectName(),
             QStringLiteral("pageFromiPhone"));
    QVERIFY(!child<QWidget>(*m_screen, "frmiTunesLowHome")->isHidden());
}

// ---------------------------------------------------------------- runs

void TstRepairPage::wholeRoadWithPauseAndResume()
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Resource fw;
    // Six megabytes at the rate below last about two seconds, long enough to pause in the middle.
    // A much smaller image could finish before the pause is clicked.
    fw.body = repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 6 * 1024 * 1024);
    fw.chunkDelayMs = 20; // about 3 MB/s, so the download can be paused
    server.setResource(kFirmwarePath, fw);
    // The true SHA-1 of the served bytes, so that the check after the download passes.
    const QString sha1 = QCryptographicHash::hash(fw.body, QCryptographicHash::Sha1).toHex();
    // A firmware left here by an earlier test would be used as it is, and no download would start.
    QDir(firmwareFolder()).removeRecursively();
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), sha1);

    click(*m_screen, "btnStart");
    QCOMPARE(stepPage(*m_screen), QStringLiteral("pageUnusualState"));
    click(*m_screen, "btnConfirm");
    QCOMPARE(page()->fixStep(), 7);
    click(*m_screen, "btnRepair");
    // Compared without waiting: the click itself moves to step 8, before any byte has arrived.
    QCOMPARE(page()->fixStep(), 8);
    QCOMPARE(stepPage(*m_screen), QStringLiteral("pageFixing"));
    // Home is disabled while the run is on and usable again at step 12, checked further down.
    QVERIFY(!child<QWidget>(*m_screen, "btnHome")->isEnabled());
    QCOMPARE(text(*m_screen, "label_36"), QStringLiteral("Downloading the firmware..."));
    QCOMPARE(text(*m_screen, "label_35"), QString::fromLatin1(kWorking));

    // Pause: the partial file stops growing; Resume: it completes.
    auto* bar = child<QProgressBar>(*m_screen, "progressBar");
    // Pausing is tested on a transfer that has begun, so the first visible progress is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, kLong);
    click(*m_screen, "btnPauseDownload");
    QCOMPARE(child<QAbstractButton>(*m_screen, "btnPauseDownload")->text(), QStringLiteral("Resume"));
    QCOMPARE(text(*m_screen, "label_36"), QStringLiteral("Download paused."));
    QCOMPARE(text(*m_screen, "label_35"), QStringLiteral("Click \"Resume\" to go on with the download."));
    // The download is written under this name, and the final name appears once it is complete. A
    // file without the ending can therefore be taken for a finished download.
    const QString temp = firmwareFolder() + QStringLiteral("/iPhone_4.7_15.8.3_19H386_Restore.ipsw.temp");
    // Bytes already on their way still land; once the pause holds the
    // transfer, the file must stand still.
    QVERIFY(page()->downloadHelper() && page()->downloadHelper()->transfer());
    // The pause is asked for at the click but takes effect in the transfer later. Reading the size
    // before the transfer reports that it is held could catch a file still growing.
    QTRY_COMPARE_WITH_TIMEOUT(page()->downloadHelper()->transfer()->hold(), ThreadDownload::HeldInTransfer, kLong);
    const qint64 last = QFileInfo(temp).size();
    QCOMPARE(QFileInfo(temp).size(), last);
    // Makes sure the pause came before the end; with a finished file the size would stand still
    // anyway and prove nothing.
    QVERIFY(last < fw.body.size());
    QCOMPARE(page()->fixStep(), 8);
    click(*m_screen, "btnPauseDownload");
    QCOMPARE(text(*m_screen, "label_36"), QStringLiteral("Downloading the firmware..."));
    QCOMPARE(text(*m_screen, "label_35"), QString::fromLatin1(kWorking));

    // Step 12 is reached through checking, unpacking and restoring, so this one wait covers the
    // rest of the run.
    QTRY_COMPARE_WITH_TIMEOUT(page()->fixStep(), 12, kLong);
    QCOMPARE(text(*m_screen, "label_38"), QStringLiteral("Download completed."));
    QCOMPARE(bar->value(), 100);
    QVERIFY(child<QWidget>(*m_screen, "frmFinishedInfo")->isVisibleTo(m_screen));
    QVERIFY(child<QWidget>(*m_screen, "btnHome")->isEnabled());
    // One request for the whole file shows that Resume continued the held transfer. After Stop it
    // is different: stopThenReDownloadResumes expects a second request.
    QCOMPARE(server.requestCount(kFirmwarePath), 1);
    QVERIFY(QFileInfo(firmwareFolder() + QStringLiteral("/iPhone_4.7_15.8.3_19H386_Restore.ipsw")).isFile());
    QVERIFY(!QFileInfo::exists(temp));
    // Exactly one unpacking, in the unzip folder inside the firmware folder; the same path is
    // handed to the restore program.
    QCOMPARE(page()->unpackFolders(), QStringList{firmwareFolder() + QStringLiteral("/unzip")});
    // The device returns on its own time after the page has reported success, so it needs its own
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->currentDeviceStatus(), int(DeviceNormal), kLong);
    QFile log(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logRepair"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Successful"));
    // A run that goes well asks the user nothing.
    QCOMPARE(BoxAnswers::history().size(), 0);
}

// Stop ends the transfer but keeps what has arrived, and Re-Download asks the server for the
// remainder. The final step 12 also proves that the joined parts have the right SHA-1.
void TstRepairPage::stopThenReDownloadResumes()
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Resource fw;
    fw.body = repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 6 * 1024 * 1024);
    fw.chunkDelayMs = 20;
    server.setResource(kFirmwarePath, fw);
    const QString sha1 = QCryptographicHash::hash(fw.body, QCryptographicHash::Sha1).toHex();
    QDir(firmwareFolder()).removeRecursively();
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), sha1);
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    click(*m_screen, "btnRepair");
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>(*m_screen, "progressBar")->value() > 0, kLong);

    click(*m_screen, "btnStop");
    QTRY_COMPARE_WITH_TIMEOUT(page()->fixStep(), 9, kLong);
    // Error 6 is how the page records a stop by the user. It opens no box, unlike a checksum
    // failure, which has error 3.
    QCOMPARE(page()->fixError(), 6);
    // The failed download and the failed repair share a page but not a button: Re-Download is
    // offered here, while Retry belongs to a failed repair.
    QVERIFY(!child<QWidget>(*m_screen, "btnReDownload")->isHidden());
    QVERIFY(child<QWidget>(*m_screen, "btnReRepair")->isHidden());
    QVERIFY(DlgExtendMsgBox::askedTexts().isEmpty());
    QVERIFY(child<QWidget>(*m_screen, "btnBack")->isEnabled());
    // The page says the download stopped and how to go on, also after the
    // form's texts were put back by a change of language.
    const QString stopped = QStringLiteral("Firmware download stopped.");
    const QString goOn = QStringLiteral("Click \"Re-Download\" to go on from where the download stopped.");
    QCOMPARE(text(*m_screen, "label_36"), stopped);
    QCOMPARE(text(*m_screen, "label_35"), goOn);
    // A change of language makes the form set its designed texts again, which would wipe what the
    // page wrote into the labels. The event is sent straight to the screen, and the page has to
    // write its state's texts once more.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(m_screen, &change);
    // The texts may be restored after the event was handled, so the first comparison waits; the
    // second label can then be compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(text(*m_screen, "label_36"), stopped, kLong);
    QCOMPARE(text(*m_screen, "label_35"), goOn);

    click(*m_screen, "btnReDownload");
    QCOMPARE(text(*m_screen, "label_36"), QStringLiteral("Downloading the firmware..."));
    QCOMPARE(text(*m_screen, "label_35"), QString::fromLatin1(kWorking));
    QTRY_COMPARE_WITH_TIMEOUT(page()->fixStep(), 12, kLong);
    const QList<LoopbackHttpServer::Request> requests = server.requests();
    // The first request has no range and asks for the whole file. The second must start beyond
    // zero: "bytes=1048576-" would pass, while "bytes=0-" would mean that the kept part was thrown
    // away.
    QCOMPARE(requests.size(), 2);
    QVERIFY(requests.first().range.isEmpty());
    QVERIFY2(requests.last().range.startsWith("bytes=") && !requests.last().range.startsWith("bytes=0-"),
             requests.last().range.constData());
}

// Walks through both answers to a wrong checksum. The first failure offers the same download
// again; the second offers a file of the user's instead, since the same address has now given
// wrong bytes twice.
void TstRepairPage::checksumMismatchTwiceOffersSelect()
{
    // The server hands out a firmware whose SHA-1 is not the catalogue's.
    LoopbackHttpServer server;
    const QByteArray served =
        repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 256 * 1024);
    server.setResource(kFirmwarePath, served);
    // Hashing the served bytes with one more appended gives a well-formed SHA-1 that does not
    // belong to them.
    const QByteArray listed = QCryptographicHash::hash(served + "x", QCryptographicHash::Sha1).toHex();
    QDir(firmwareFolder()).removeRecursively();
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), QString::fromLatin1(listed));
    const QString file = firmwareFolder() + QStringLiteral("/iPhone_4.7_15.8.3_19H386_Restore.ipsw");
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    click(*m_screen, "btnRepair");

    // First time: the cause is named and the download is offered again.
    QTRY_VERIFY_WITH_TIMEOUT(openExtendedBox(), kLong);
    // The box stays open while the page behind it is checked, since nothing answers it until
    // clickButton().
    DlgExtendMsgBox* box = openExtendedBox();
    QCOMPARE(page()->fixStep(), 9);
    QCOMPARE(page()->fixError(), 3);
    QCOMPARE(DlgExtendMsgBox::askedTexts().size(), 1);
    QVERIFY2(DlgExtendMsgBox::askedTexts().last().contains(QStringLiteral("did not match its checksum")),
             qPrintable(DlgExtendMsgBox::askedTexts().last()));
    // The cause is known here, so the general wording must not appear beside it.
    QVERIFY(!DlgExtendMsgBox::askedTexts().last().contains(QStringLiteral("unknown error")));
    QCOMPARE(buttonTexts(box), (QStringList{"Cancel", "Re-Download"}));
    QCOMPARE(text(*m_screen, "label_36"), QStringLiteral("The downloaded firmware did not match its checksum."));
    QVERIFY(!child<QWidget>(*m_screen, "btnReDownload")->isHidden());
    // Nothing unchecked is left to be unpacked or resumed later.
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".temp")));
    clickButton(box, QStringLiteral("Re-Download"));

    // Second time: the same download is not offered again, a file of the
    // user's is.
    QTRY_COMPARE_WITH_TIMEOUT(DlgExtendMsgBox::askedTexts().size(), 2, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(openExtendedBox(), kLong);
    box = openExtendedBox();
    QCOMPARE(page()->fixStep(), 9);
    // The count, not the error number, separates the two cases: it is 2 now and decides which
    // button is offered.
    QCOMPARE(page()->hashMismatchCount(), 2);
    QVERIFY(DlgExtendMsgBox::askedTexts().last().contains(QStringLiteral("did not match its checksum a second time")));
    QCOMPARE(buttonTexts(box), (QStringList{"Cancel", "Select"}));
    QVERIFY(child<QWidget>(*m_screen, "btnReDownload")->isHidden());
    QCOMPARE(server.requestCount(kFirmwarePath), 2);
    // The refused file was removed after the first failure, so neither request may carry a range.
    // A resume would have kept the wrong bytes and failed again.
    for (const LoopbackHttpServer::Request& r : server.requests())
        QVERIFY(r.range.isEmpty());

    // Select: the chooser opens over the device information; the chosen
    // file is repaired with.
    const QString own = m_dir.path() + QStringLiteral("/own/iPhone_4.7_15.8.3_19H386_Restore.ipsw");
    QVERIFY(QDir().mkpath(QFileInfo(own).path()));
    QFile f(own);
    // The same bytes that failed the checksum twice are now the user's own file. The run succeeds
    // with them, so a selected file is not compared with the catalogue's SHA-1.
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(served) == served.size());
    f.close();
    // The path must be queued before the click, because the chooser takes its answer from the
    // queue when it is asked.
    JxFileDialog::pushChosenPath(own);
    clickButton(box, QStringLiteral("Select"));
    QTRY_COMPARE_WITH_TIMEOUT(page()->fixStep(), 12, kLong);
    // The chosen file is used where it lies, and the request count below stays at 2: nothing more
    // is downloaded.
    QCOMPARE(page()->firmwareFile(), own);
    QCOMPARE(JxFileDialog::lastCaption(), QStringLiteral("Select firmware"));
    QCOMPARE(server.requestCount(kFirmwarePath), 2);
    QCOMPARE(text(*m_screen, "label_38"), QStringLiteral("Firmware selected."));
    // With a selected file there is no download to show, so the finished line takes the place of
    // the progress frame.
    QVERIFY(child<QWidget>(*m_screen, "frmDownloading")->isHidden());
    QVERIFY(!child<QWidget>(*m_screen, "frmDownloaded")->isHidden());
}

// Each row is wrong in one way, and the message must name just that. The ending of the message
// gives the version and device from the chosen boxes, so it changes with makeScreen()'s device.
void TstRepairPage::selectedFileRejected_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("unpacked"); // whether an unpacking was started for it
    QTest::addColumn<QString>("message");
    // Already usable here: Qt Test calls initTestCase() before the data functions.
    const QString dir = m_dir.path();
    // Refused from its content alone, before any unpacking, which the false in the second column
    // records.
    QTest::newRow("not a zip") << QByteArray("<html>a web page saved as .ipsw</html>") << false
                               << "The selected file is not a firmware file. Please select the iOS 15.8.3 firmware "
                                  "file (.ipsw) for this iPhone 7.";
    QTest::newRow("zip without a firmware")
        << repairfiles::zipOf(dir, {{QStringLiteral("photos/IMG_0001.JPG"), QByteArray(3000, 'j')}}) << true
        << "The selected file is a zip archive but not an iOS firmware. Please select the iOS 15.8.3 firmware file "
           "(.ipsw) for this iPhone 7.";
    // The version is right and the product type wrong, so the device must be named as the cause.
    // The next row turns this round with the right device and 15.8.2.
    QTest::newRow("other device") << repairfiles::firmwareZip(dir, QStringLiteral("iPhone10,1"), QStringLiteral("15.8.3"), 4096)
                                  << true
                                  << "The selected firmware is made for another device, not for this iPhone 7. "
                                     "Please select the iOS 15.8.3 firmware file (.ipsw) for this iPhone 7.";
    QTest::newRow("other version") << repairfiles::firmwareZip(dir, QStringLiteral("iPhone9,1"), QStringLiteral("15.8.2"), 4096)
                                   << true
                                   << "The selected firmware is iOS 15.8.2, but this device needs iOS 15.8.3. "
                                      "Please select the iOS 15.8.3 firmware file (.ipsw) for this iPhone 7.";
}

// Select starts a repair with the chosen file at once; for an unsuitable one the run must end back
// at step 7 with one message and no traces. What differs between the rows is whether an unpacking
// was needed to find out.
void TstRepairPage::selectedFileRejected()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, unpacked);
    QFETCH(QString, message);
    LoopbackHttpServer server;
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), QString(40, QLatin1Char('1')));
    // The row's name becomes the file name, so the remembered path checked below cannot be one
    // left by an earlier row.
    const QString own = m_dir.path() + QStringLiteral("/own/") + QTest::currentDataTag() + QStringLiteral(".ipsw");
    QVERIFY(QDir().mkpath(QFileInfo(own).path()));
    QFile f(own);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    f.close();
    // What an earlier unpacking of this device's firmware left (only where
    // the refused file is unpacked: a file refused at once meets nothing).
    const QString unpack = firmwareFolder() + QStringLiteral("/unzip");
    // Cleared first so that the folder's absence at the end says something about this run.
    QDir(firmwareFolder()).removeRecursively();
    if (unpacked)
        QVERIFY(QDir().mkpath(unpack + QStringLiteral("/Firmware")));

    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    JxFileDialog::pushChosenPath(own);
    click(*m_screen, "btnSelect");
    // The refusal can come after an unpacking in the background, so the box is waited for; once it
    // is there the page is already back at step 7.
    QTRY_COMPARE_WITH_TIMEOUT(BoxAnswers::history().size(), 1, kLong);
    QCOMPARE(BoxAnswers::history().first().text, message);
    QCOMPARE(page()->fixStep(), 7);
    QCOMPARE(stepPage(*m_screen), QStringLiteral("pagePlugInDownload"));
    // A refused file must not stay chosen, or the next Repair would use it again.
    QVERIFY(page()->selectedFirmware().isEmpty());
    QCOMPARE(server.requestCount(kFirmwarePath), 0);
    QVERIFY(QFileInfo(own).isFile()); // the user's file stays where it is
    // The choice is kept for the next time the chooser opens.
    QCOMPARE(JxSettings::instance()->applicationParam(QStringLiteral("ipswDef")).toString(), own);
    // A refused file leaves no (empty) firmware folder behind.
    QVERIFY2(!QFileInfo::exists(firmwareFolder()), qPrintable(firmwareFolder()));
    if (unpacked) {
        // Error 4 is the mismatch between firmware and device, the same number
        // existingFirmwareSkipsTheDownload expects for a firmware already in its folder.
        QCOMPARE(page()->fixError(), 4);
        QCOMPARE(page()->unpackFolders(), QStringList{unpack});
        // Nothing of the refused archive, nor of an earlier one, is left.
        QVERIFY(!QFileInfo::exists(unpack));
    } else {
        QVERIFY(page()->unpackFolders().isEmpty());
        // No unpacking thread may exist either, as one could still create the folder after the
        // check above.
        QVERIFY(!page()->unzipThread());
    }
    // The device information stays usable for the right file.
    QVERIFY(child<QWidget>(*m_screen, "btnSelect")->isEnabled());
    QVERIFY(child<QWidget>(*m_screen, "btnBack")->isEnabled());
}

namespace {
// The framed chooser the page has open, if any.
QFileDialog* openChooser()
{
    // The chooser can be a top-level widget itself or sit inside a framed one, so both are tried.
    // Hidden ones are passed over, since a rejected chooser may live on for a while.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
        if (auto* d = w->findChild<QFileDialog*>(); d && d->isVisible())
            return d;
    }
    return nullptr;
}
} // namespace

// Opens the real chooser three times to check its caption, filters and starting folder: a
// remembered file, a file chosen just now although it was refused, and a remembered file whose
// folder is gone.
void TstRepairPage::selectChooserAsksForAFirmware()
{
    makeScreen(DeviceRecovery);
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    // A firmware chosen earlier with Select: the chooser starts in its folder.
    const QString earlierFolder = m_dir.path() + QStringLiteral("/chosen-before");
    QVERIFY(QDir().mkpath(earlierFolder));
    QFile earlier(earlierFolder + QStringLiteral("/earlier.ipsw"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    // The page keeps the last chosen firmware under this key; its folder is where the chooser
    // should open.
    JxSettings::instance()->setApplicationParam(QStringLiteral("ipswDef"), earlier.fileName());

    // Drops paths still queued, then turns test mode off so that a real dialog appears. The click
    // returns while the dialog is open, which allows test mode to be put back on at once.
    JxFileDialog::clear();
    JxFileDialog::setTestMode(false);
    click(*m_screen, "btnSelect");
    JxFileDialog::setTestMode(true);
    // The dialog may be deleted once it is rejected. The QPointer then becomes null, which the
    // wait below accepts as closed.
    QPointer<QFileDialog> chooser = openChooser();
    QVERIFY(chooser);
    QCOMPARE(JxFileDialog::lastCaption(), QStringLiteral("Select firmware"));
    QCOMPARE(chooser->nameFilters(), (QStringList{"Firmware files (*.ipsw)", "All files (*)"}));
    // Compared as QDir objects, so that a difference in how the path is written does not matter.
    QCOMPARE(QDir(chooser->directory()), QDir(earlierFolder));
    chooser->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!chooser || !chooser->isVisible(), kLong);
    // Cancelling the chooser leaves the device information as it was: no firmware chosen and no
    // message.
    QCOMPARE(page()->fixStep(), 7);
    QVERIFY(page()->selectedFirmware().isEmpty());
    QCOMPARE(BoxAnswers::history().size(), 0);

    // A file chosen now (refused: it is no firmware) is where the next
    // chooser starts.
    const QString otherFolder = m_dir.path() + QStringLiteral("/chosen-now");
    QVERIFY(QDir().mkpath(otherFolder));
    QFile now(otherFolder + QStringLiteral("/notes.ipsw"));
    QVERIFY(now.open(QIODevice::WriteOnly) && now.write("not a firmware") > 0);
    now.close();
    JxFileDialog::pushChosenPath(now.fileName());
    click(*m_screen, "btnSelect");
    QTRY_COMPARE_WITH_TIMEOUT(BoxAnswers::history().size(), 1, kLong);
    // The path is remembered when it is chosen, before the file is judged, so even a refused one
    // moves the starting folder.
    QCOMPARE(JxSettings::instance()->applicationParam(QStringLiteral("ipswDef")).toString(), now.fileName());
    JxFileDialog::setTestMode(false);
    click(*m_screen, "btnSelect");
    JxFileDialog::setTestMode(true);
    chooser = openChooser();
    QVERIFY(chooser);
    QCOMPARE(QDir(chooser->directory()), QDir(otherFolder));
    chooser->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!chooser || !chooser->isVisible(), kLong);

    // A remembered file whose folder is gone: the chooser still opens (in
    // the folder last chosen in any chooser, or home).
    JxSettings::instance()->setApplicationParam(QStringLiteral("ipswDef"),
                                                m_dir.path() + QStringLiteral("/gone/old.ipsw"));
    JxFileDialog::setTestMode(false);
    click(*m_screen, "btnSelect");
    JxFileDialog::setTestMode(true);
    chooser = openChooser();
    QVERIFY(chooser);
    // Where the chooser falls back to depends on earlier choices and on the machine, so the test
    // asks just for a folder that exists.
    QVERIFY(chooser->directory().exists());
    chooser->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!chooser || !chooser->isVisible(), kLong);
}

namespace {
// The buttons a user sees on the screen, by their labels.
QStringList visibleButtonLabels(QWidget& screen)
{
    QStringList out;
    for (QAbstractButton* b : screen.findChildren<QAbstractButton*>())
        if (b->isVisibleTo(&screen) && !b->text().isEmpty())
            out << b->text();
    out.sort();
    return out;
}
} // namespace

void TstRepairPage::failedRepairPageButtonsDoWhatTheySay_data()
{
    // A repair that fails, in the standard or the erasing mode, and the
    // button of the failed page the user then clicks.
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("button");
    QTest::newRow("standard, Retry") << false << "btnReRepair";
    QTest::newRow("standard, Try Advanced Mode") << false << "btnTryAdvanced";
    QTest::newRow("standard, Back") << false << "btnBack";
    QTest::newRow("erasing, Retry") << true << "btnReRepair";
    // There is no row for the erasing mode with Try Advanced Mode, because the page does not offer
    // that button there.
    QTest::newRow("erasing, Back") << true << "btnBack";
}

// Fails one repair, checks that the page explains it without a box, then clicks one button and
// checks what that starts. The script's record is the proof: one line for each run, saying whether
// the device was to be updated or erased.
void TstRepairPage::failedRepairPageButtonsDoWhatTheySay()
{
    QFETCH(bool, advanced);
    QFETCH(QString, button);
    // A stand-in for the restore program: it notes how it was asked to
    // restore (updating or erasing), reports some progress and fails.
    const QString runs = m_dir.path() + QStringLiteral("/runs-%1.txt").arg(QTest::currentDataTag()).replace(' ', '_');
    // The script appends to this file, so a leftover would be counted as extra runs.
    QFile::remove(runs);
    // The second argument is the unpacked firmware's folder. The script writes "update" if the
    // marker file .kalderon-update lies in it and "erase" otherwise, then prints a progress line
    // and exits with 1, which the page takes as a failed repair.
    const QString script = writeProgram(
        QStringLiteral("failing"),
        QStringLiteral("#!/bin/sh\nmode=erase\n[ -f \"$2/.kalderon-update\" ] && mode=update\n"
                       "echo \"$mode\" >> '%1'\necho 'op:13:40 '\nexit 1\n")
            .arg(runs)
            .toUtf8());
    QVERIFY(!script.isEmpty());
    RepairPage::setRestoreProgram(script);
    LoopbackHttpServer server;
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), QString(40, QLatin1Char('1')));
    QVERIFY(placeFirmware(repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 16 * 1024)));
    // Reads the record anew at each call. A file that does not exist yet gives an empty list, that
    // is, no run so far.
    auto recorded = [&runs] {
        QFile f(runs);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    const QString mode = advanced ? QStringLiteral("erase") : QStringLiteral("update");

    click(*m_screen, "btnStart");
    if (advanced) {
        // The erasing mode has its own page and its own confirm button; from step 7 on both modes
        // share the same pages.
        click(*m_screen, "btnAdvance");
        click(*m_screen, "btnConfirm_2");
    } else {
        click(*m_screen, "btnConfirm");
    }
    QCOMPARE(page()->fixStep(), 7);
    click(*m_screen, "btnRepair");
    // The Retry button is the last sign of a finished failure that the tests wait for; the step
    // and the record are settled by then.
    QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(*m_screen, "btnReRepair")->isHidden(), kLong);
    QCOMPARE(page()->fixStep(), 13);
    QCOMPARE(recorded(), QStringList{mode});

    // The failed page says so, and no box says it again with buttons of its own.
    QCOMPARE(stepPage(*m_screen), QStringLiteral("pageFixing"));
    QVERIFY(child<QWidget>(*m_screen, "label_40")->isVisibleTo(m_screen));
    QCOMPARE(text(*m_screen, "label_34"), QStringLiteral("Your device could not be repaired."));
    QCOMPARE(text(*m_screen, "label_40"), QStringLiteral("Repair failed."));
    QCOMPARE(text(*m_screen, "label_35"),
             advanced ? QStringLiteral("The repair failed. \"Retry\" erases and repairs the device again.")
                      : QStringLiteral("The repair failed. \"Retry\" repairs the device again and keeps its data; "
                                       "\"Try Advanced Mode\" repairs it by erasing all its data."));
    // Neither kind of box may appear: message boxes are recorded in one list and extended ones in
    // the other, so both must be empty.
    QCOMPARE(BoxAnswers::history().size(), 0);
    QCOMPARE(DlgExtendMsgBox::askedTexts().size(), 0);
    // One button for each thing the page offers, each named by what it does.
    const QStringList labels = visibleButtonLabels(*m_screen);
    QCOMPARE(labels.count(QStringLiteral("Retry")), 1);
    // In the erasing mode there is no stronger mode to go to, so the button is missing.
    QCOMPARE(labels.count(QStringLiteral("Try Advanced Mode")), advanced ? 0 : 1);
    // A set drops repeated labels, so equal sizes mean that no two visible buttons are called the
    // same.
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    QVERIFY2(!labels.contains(QStringLiteral("Stop")), qPrintable(labels.join('|')));

    click(*m_screen, button.toLatin1().constData());
    if (button == QLatin1String("btnReRepair")) {
        // Retry: the same repair again, in the same mode, straight away.
        QTRY_COMPARE_WITH_TIMEOUT(recorded().size(), 2, kLong);
        // The mode is carried over: a standard repair that failed gives update, update. A Retry
        // that erased would destroy data the text above promised to keep.
        QCOMPARE(recorded(), (QStringList{mode, mode}));
        QCOMPARE(page()->isAdvancedMode(), advanced);
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(*m_screen, "btnReRepair")->isHidden(), kLong);
        QCOMPARE(page()->fixStep(), 13);
        QCOMPARE(text(*m_screen, "label_40"), QStringLiteral("Repair failed."));
    } else if (button == QLatin1String("btnTryAdvanced")) {
        // The erasing mode's own page, which warns before anything runs.
        QCOMPARE(page()->fixStep(), 2);
        QVERIFY(page()->isAdvancedMode());
        QCOMPARE(stepPage(*m_screen), QStringLiteral("pageUnusualState2"));
        QCOMPARE(text(*m_screen, "label_23"),
                 QStringLiteral("The standard repair did not succeed. Advanced mode can try again."));
        QCOMPARE(text(*m_screen, "label_24"),
                 QStringLiteral("Warning: Advanced mode will completely erase all data in the iOS device."));
        QCOMPARE(child<QAbstractButton>(*m_screen, "btnConfirm_2")->text(), QStringLiteral("Erase and Repair"));
        click(*m_screen, "btnConfirm_2");
        QCOMPARE(page()->fixStep(), 7);
        QCOMPARE(child<QAbstractButton>(*m_screen, "btnRepair")->text(), QStringLiteral("Erase and Repair"));
        // Still the one run from before: switching to the erasing mode and confirming its warning
        // must not start anything until Repair is clicked.
        QCOMPARE(recorded().size(), 1);
    } else {
        // Back: the device information of the same mode, nothing run.
        QCOMPARE(page()->fixStep(), 7);
        QCOMPARE(page()->isAdvancedMode(), advanced);
        QCOMPARE(stepPage(*m_screen), QStringLiteral("pagePlugInDownload"));
        QCOMPARE(child<QAbstractButton>(*m_screen, "btnRepair")->text(),
                 advanced ? QStringLiteral("Erase and Repair") : QStringLiteral("Repair"));
        QCOMPARE(recorded().size(), 1);
    }
    // A new run's page says it is repairing, not that it failed.
    if (button != QLatin1String("btnReRepair")) {
        // Retry has already shown a second run above. The other buttons have stopped at step 7,
        // and from there a new run is started to see that the failure texts are gone.
        click(*m_screen, "btnRepair");
        // (The firmware is unpacked at once: the page says so before the click returns.)
        QCOMPARE(page()->fixStep(), 10);
        QCOMPARE(text(*m_screen, "label_40"), QStringLiteral("Repairing now..."));
        QCOMPARE(text(*m_screen, "label_34"), QStringLiteral("Do not disconnect or operate your device. Otherwise, "
                                                            "it may lead to the repair failure."));
        // The run is followed to its end, as the second line of the record is written by the
        // program itself.
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(*m_screen, "btnReRepair")->isHidden(), kLong);
        QCOMPARE(recorded().size(), 2);
        // Coming from Try Advanced Mode the second run must erase although the first one updated;
        // after Back it repeats the mode of the first.
        QCOMPARE(recorded().last(), button == QLatin1String("btnTryAdvanced") ? QStringLiteral("erase") : mode);
    }
    QCOMPARE(BoxAnswers::history().size(), 0);
}

// label_27 tells the user which firmware Repair would take. The test leads it through its states
// in turn: nothing there, downloaded earlier, chosen by the user, and forgotten again.
void TstRepairPage::firmwareLineSaysWhatRepairUses()
{
    const QString nothing = QStringLiteral(
        "If you have downloaded the firmware package yourself, click \"Select\" to fix your device with it.");
    const QString downloaded = QStringLiteral(
        "Firmware package has been downloaded. Click \"Repair\" to fix your device with it, or \"Select\" to use "
        "another firmware package.");
    // The user's firmware must come to a failed repair, after which Back shows the device
    // information again; a script that just fails is enough.
    const QString script = writeProgram(QStringLiteral("failing"), "#!/bin/sh\nexit 1\n");
    QVERIFY(!script.isEmpty());
    RepairPage::setRestoreProgram(script);
    LoopbackHttpServer server;
    QDir(firmwareFolder()).removeRecursively();
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), QString(40, QLatin1Char('1')));

    // First visit, nothing downloaded or chosen.
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    QCOMPARE(page()->fixStep(), 7);
    QCOMPARE(text(*m_screen, "label_27"), nothing);

    // The catalogue's firmware downloaded earlier: Repair uses it.
    QVERIFY(placeFirmware(repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 4096)));
    // The file was placed behind the page's back. Leaving the device information and entering it
    // again makes the page look at the folder anew.
    click(*m_screen, "btnBack");
    click(*m_screen, "btnConfirm");
    QCOMPARE(text(*m_screen, "label_27"), downloaded);
    // Another model has nothing downloaded.
    auto* model = child<QComboBox>(*m_screen, "cbbANumber");
    model->setCurrentIndex(model->findText(QStringLiteral("A1778")));
    // The folder depends on the model number, so the file placed for A1660 does not count for
    // A1778, although the catalogue gives both the same address.
    QCOMPARE(text(*m_screen, "label_27"), nothing);
    model->setCurrentIndex(model->findText(QStringLiteral("A1660")));
    QCOMPARE(text(*m_screen, "label_27"), downloaded);
    // Removed so that the final text can be "nothing" again; with the download still there the
    // line would name it.
    QDir(firmwareFolder()).removeRecursively();

    // A firmware of the user's: after its failed repair the device
    // information names it.
    const QString own = m_dir.path() + QStringLiteral("/mine/iPhone_7_15.8.3_Restore.ipsw");
    QVERIFY(QDir().mkpath(QFileInfo(own).path()));
    QFile f(own);
    const QByteArray zip =
        repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 4096);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(zip) == zip.size());
    f.close();
    JxFileDialog::pushChosenPath(own);
    click(*m_screen, "btnSelect");
    QTRY_COMPARE_WITH_TIMEOUT(page()->fixStep(), 13, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(*m_screen, "btnReRepair")->isHidden(), kLong);
    click(*m_screen, "btnBack");
    QCOMPARE(page()->fixStep(), 7);
    // The failure does not drop the user's choice, so a further Repair would use the same file.
    QCOMPARE(page()->selectedFirmware(), own);
    QCOMPARE(text(*m_screen, "label_27"),
             QStringLiteral("Firmware package selected: iPhone_7_15.8.3_Restore.ipsw. Click \"Repair\" to fix your "
                            "device with it, or \"Select\" to choose another one."));
    // Another version forgets the chosen file, and the line says so.
    auto* version = child<QComboBox>(*m_screen, "cbbFWversion");
    // Clearing the version box is enough of a change: the chosen file was accepted for the earlier
    // version and no longer counts.
    version->setCurrentIndex(-1);
    QVERIFY(page()->selectedFirmware().isEmpty());
    QCOMPARE(text(*m_screen, "label_27"), nothing);
    QCOMPARE(server.requestCount(kFirmwarePath), 0);
}

void TstRepairPage::existingFirmwareSkipsTheDownload_data()
{
    QTest::addColumn<QString>("productType");
    QTest::addColumn<bool>("zip");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("fits: restored") << "iPhone9,1" << true << 12 << 0 << "";
    QTest::newRow("other device: mismatch") << "iPhone10,1" << true << 7 << 4 << "doesn't match";
    // A damaged download ends on the failed page at step 13 with error 5. A file for another
    // device returns to step 7 with error 4, because choosing something else there can help.
    QTest::newRow("not a zip: damaged") << "iPhone9,1" << false << 13 << 5 << "Firmware is damaged.";
}

// A file already in the firmware folder under the catalogue's name is used without a request to
// the server. The run goes from step 7 directly to 10, past the download at 8.
void TstRepairPage::existingFirmwareSkipsTheDownload()
{
    QFETCH(QString, productType);
    QFETCH(bool, zip);
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(QString, message);
    LoopbackHttpServer server;
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), QString(40, QLatin1Char('1')));
    QVERIFY(placeFirmware(zip ? repairfiles::firmwareZip(m_dir.path(), productType, QStringLiteral("15.8.3"), 64 * 1024)
                              : QByteArray("<html>not a firmware</html>")));

    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    click(*m_screen, "btnRepair");
    QCOMPARE(page()->fixStep(), 10);
    QVERIFY(child<QWidget>(*m_screen, "frmDownloading")->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(page()->fixStep(), step, kLong);
    QCOMPARE(page()->fixError(), error);
    QCOMPARE(server.requestCount(kFirmwarePath), 0);
    // The row that succeeds has no message, and an empty text would be contained in each recorded
    // box.
    if (!message.isEmpty())
        QCOMPARE(asked(message), 1);
    if (step == 13)
        QVERIFY(!child<QWidget>(*m_screen, "btnReRepair")->isHidden());
    // One unpacking was started in each row, also for the file that is no zip. This differs from a
    // file chosen with Select, which is refused before an unpacking.
    QCOMPARE(page()->unpackFolders().size(), 1);
}

// Lets the standard repair fail six times in a row, checks when the page begins to recommend the
// erasing mode, and reads from the script's record how the program was called in each mode.
void TstRepairPage::restoreFailuresLeadToAdvancedMode()
{
    // A stand-in for the restore program: it notes its arguments and fails.
    const QString args = m_dir.path() + QStringLiteral("/args.txt");
    // Records the first three arguments, their number and the mode, separated by bars, one line
    // for each run. The number shows that no further argument was passed.
    const QString script = writeProgram(
        QStringLiteral("failing-restore"),
        QStringLiteral("#!/bin/sh\nmode=erase\n[ -f \"$2/.kalderon-update\" ] && mode=update\n"
                       "echo \"$1|$2|$3|$#|$mode\" >> '%1'\necho 'op:13:40 '\nexit 1\n")
            .arg(args)
            .toUtf8());
    QVERIFY(!script.isEmpty());
    RepairPage::setRestoreProgram(script);
    LoopbackHttpServer server;
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), QString(40, QLatin1Char('1')));
    QVERIFY(placeFirmware(repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 16 * 1024)));

    const QString recommend = QStringLiteral(
        "The standard repair failed several times. We recommend \"Try Advanced Mode\", which erases all data on "
        "the device; \"Retry\" tries Standard mode again.");
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    click(*m_screen, "btnRepair");
    // The count stops at 5: runs 1 to 5 give 1 to 5, and run 6 leaves it there. The recommendation
    // comes with the sixth failure, when the count was already full, so the fifth still shows the
    // usual text. Retry is not clicked after the sixth, which makes six lines in the record.
    for (int run = 1; run <= 6; ++run) {
        // Each failure shows the failed page; its Retry runs the standard
        // repair again until the page recommends the erasing mode.
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(*m_screen, "btnReRepair")->isHidden(), kLong);
        QCOMPARE(page()->fixStep(), 13);
        QCOMPARE(page()->fixError(), 5);
        QVERIFY(!page()->isAdvancedMode());
        QCOMPARE(page()->standardFailCount(), std::min(run, 5));
        QCOMPARE(text(*m_screen, "label_35") == recommend, run == 6);
        if (run < 6)
            click(*m_screen, "btnReRepair");
    }
    QCOMPARE(BoxAnswers::history().size(), 0);
    click(*m_screen, "btnTryAdvanced");
    QCOMPARE(page()->fixStep(), 2);
    QVERIFY(page()->isAdvancedMode());
    QCOMPARE(stepPage(*m_screen), QStringLiteral("pageUnusualState2"));
    QFile recorded(args);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = recorded.readAll().trimmed().split('\n');
    // One line for each of the six failures: no Retry ran the program twice or not at all.
    QCOMPARE(lines.size(), 6);
    // The standard mode prepares the firmware for an update.
    QCOMPARE(QString::fromUtf8(lines.first()),
             QStringLiteral("9223372036854775813|%1/unzip|30|3|update").arg(firmwareFolder()));
    // The bar rose with the program's output before it failed.
    QVERIFY(child<QProgressBar>(*m_screen, "progressBar")->value() >= 20);

    // A failure in advanced mode starts the count again.
    click(*m_screen, "btnConfirm_2");
    click(*m_screen, "btnRepair");
    // The count of standard failures goes back to 0 with the erasing run, so a later return to the
    // standard mode starts without the recommendation.
    QTRY_COMPARE_WITH_TIMEOUT(page()->standardFailCount(), 0, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(*m_screen, "btnReRepair")->isHidden(), kLong);
    QVERIFY(child<QWidget>(*m_screen, "btnTryAdvanced")->isHidden());
    // The advanced mode does not prepare it: the device is erased.
    QVERIFY(recorded.seek(0));
    QVERIFY(recorded.readAll().trimmed().split('\n').last().endsWith("|erase"));
}

// A program that cannot be started has to end like one that fails: step 13, error 5 and the Retry
// button. Without that the page would wait for the end of a process that never ran.
void TstRepairPage::missingRestoreProgramFails()
{
    RepairPage::setRestoreProgram(m_dir.path() + QStringLiteral("/no-such-program"));
    LoopbackHttpServer server;
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), QString(40, QLatin1Char('1')));
    QVERIFY(placeFirmware(repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 16 * 1024)));
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    click(*m_screen, "btnRepair");
    QTRY_COMPARE_WITH_TIMEOUT(page()->fixStep(), 13, kLong);
    QCOMPARE(page()->fixError(), 5);
    // The process object is given up after the failed start, so that nothing takes the restore for
    // running.
    QVERIFY(!page()->restoreProcess());
    QVERIFY(!child<QWidget>(*m_screen, "btnReRepair")->isHidden());
    QCOMPARE(BoxAnswers::history().size(), 0);
}

// The user may leave during a restore after a warning. The program's end comes later, when the
// page is no longer in the job, and must not bring back a step or a box.
void TstRepairPage::leavingDuringTheRestoreShowsNothingLater()
{
    // A restore program that takes its time.
    LoopbackHttpServer server;
    // With exec the shell is replaced by sleep, so there is a single process to end. Without it,
    // ending the shell could leave sleep running by itself.
    restoreRunning(server, "#!/bin/sh\necho 'op:13:10 '\nexec sleep 120\n");
    QVERIFY(!QTest::currentTestFailed());

    // The user leaves and agrees to the warning.
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QVERIFY(answerlater::leave([this] { return m_screen->confirmGoHome(); }, m_screen,
                               &frmRecoverStartup::sgReadyToGoHome));
    QCOMPARE(asked(QStringLiteral("brick your device")), 1);
    // The screen has signalled that it is ready to go home; this carries it out, and the step
    // becomes -1 at once, without waiting for the program.
    m_screen->onBtnHomeClicked();
    QCOMPARE(page()->fixStep(), -1);
    // The program ends; its end changes nothing and asks nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!page()->restoreProcess(), kLong);
    // Delivers what the end of the process may still have queued, so that a late change of step
    // would show in the next lines.
    QCoreApplication::processEvents();
    QCOMPARE(page()->fixStep(), -1);
    // The one box is the warning answered above; a failure message after leaving would make it
    // two.
    QCOMPARE(BoxAnswers::history().size(), 1);

    // Entering again starts clean, with Home usable.
    m_screen->showJob(1);
    QCOMPARE(page()->fixStep(), 0);
    QVERIFY(child<QWidget>(*m_screen, "btnHome")->isEnabled());
}

void TstRepairPage::closingDuringTheRestoreEndsTheProgram_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<bool>("endsWhenAsked");
    QTest::newRow("ends when asked") << QByteArray("#!/bin/sh\necho 'op:13:10 '\nexec sleep 120\n") << true;
    // The empty trap makes the shell ignore the request to end, and an ignored signal stays
    // ignored across exec, so sleep ignores it too. The file is touched after the trap is set,
    // which tells the test that the request would now have no effect.
    QTest::newRow("ignores the request")
        << QByteArray("#!/bin/sh\ntrap '' TERM\ntouch \"$0.ignoring\"\necho 'op:13:10 '\nexec sleep 120\n") << false;
}

void TstRepairPage::closingDuringTheRestoreEndsTheProgram()
{
    // The screen goes (the program closes) while the restore program runs:
    // the program is asked to end, killed after a grace, and the screen's
    // end does not wait for either.
    QFETCH(QByteArray, program);
    QFETCH(bool, endsWhenAsked);
    LoopbackHttpServer server;
    restoreRunning(server, program);
    QVERIFY(!QTest::currentTestFailed());
    // The process outlives the screen and is deleted later by itself; the QPointer turns null
    // then, which is how the test sees the end.
    QPointer<QProcess> process = page()->restoreProcess();
    // Running is not enough: under load the request to end could reach the
    // shell before it has set its trap.
    if (!endsWhenAsked)
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_dir.path() + QStringLiteral("/restore.ignoring")), kLong);

    // Created before the screen goes, so that the grace period started by its end is counted on
    // this clock and not in real time.
    TestClock clock;
    delete m_screen;
    m_screen = nullptr;
    // The process object still exists right after the delete, so the screen's end neither
    // destroyed it nor waited until it was gone.
    QVERIFY(process);
    if (endsWhenAsked) {
        QTRY_VERIFY_WITH_TIMEOUT(!process, kLong);
        return;
    }
    QVERIFY(drainQueued());
    // Half of the two seconds advanced in total: the program must still run after the first 1000
    // ms and be gone after the second, so the grace lies between the two. The queue is emptied
    // before and after, so that a timer due by now has had its turn.
    clock.advance(1000);
    QVERIFY(drainQueued());
    QVERIFY(process && process->state() == QProcess::Running);
    clock.advance(1000);
    QTRY_VERIFY_WITH_TIMEOUT(!process, kLong);
}

void TstRepairPage::noDownloadWithoutAddress()
{
    // The catalogue knows the device but has no checked address for it.
    LoopbackHttpServer server;
    QDir(firmwareFolder()).removeRecursively();
    makeScreen(DeviceRecovery, QString(), QString());
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    click(*m_screen, "btnRepair");
    QCOMPARE(page()->fixStep(), 7);
    // The user is pointed to Select, the one way left when the catalogue has no address, and told
    // so once. The step stays at 7, where that button is.
    QTRY_COMPARE_WITH_TIMEOUT(asked(QStringLiteral("Select")), 1, kLong);
    QVERIFY(page()->downloadHelper() == nullptr);
    // Nothing to download: no firmware folder is made for it.
    QVERIFY(!QFileInfo::exists(firmwareFolder()));
}

// The counterpart of noDownloadWithoutAddress: with no hash and no address in the catalogue,
// Select still leads through a complete repair. The version and product type inside the zip fit
// the device, so it is accepted.
void TstRepairPage::ownFirmwareWithoutAddress()
{
    // The catalogue knows the device but no download: a firmware file of the
    // user's is checked against the device only, and restored.
    LoopbackHttpServer server;
    makeScreen(DeviceRecovery, QString(), QString());
    const QString own = m_dir.path() + QStringLiteral("/own/iPhone_15.8.3.ipsw");
    QVERIFY(QDir().mkpath(QFileInfo(own).path()));
    QFile f(own);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 16 * 1024));
    f.close();
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    JxFileDialog::pushChosenPath(own);
    click(*m_screen, "btnSelect");
    QTRY_COMPARE_WITH_TIMEOUT(page()->fixStep(), 12, kLong);
    // The page works with the path the user chose, not with a copy in the firmware folder.
    QCOMPARE(page()->firmwareFile(), own);
    QCOMPARE(text(*m_screen, "label_38"), QStringLiteral("Firmware selected."));
    QCOMPARE(JxSettings::instance()->applicationParam(QStringLiteral("ipswDef")).toString(), own);
    QVERIFY(QFileInfo(own).isFile()); // the user's file is left where it is
    QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->currentDeviceStatus(), int(DeviceNormal), kLong);
}

// The two rows run out of room at different points: the first before a byte is requested, the
// second with a firmware in place that cannot be unpacked. They are told in different kinds of
// box.
void TstRepairPage::noRoomSaysWhereAndHowMuch_data()
{
    // No room for the firmware's download, or (with the firmware already
    // downloaded) for its unpacking.
    QTest::addColumn<bool>("downloaded");
    QTest::newRow("download") << false;
    QTest::newRow("unpacking") << true;
}

void TstRepairPage::noRoomSaysWhereAndHowMuch()
{
    QFETCH(bool, downloaded);
    // The unzip folder is a volume of its own with 1 GiB free.
    const QString root = QDir::cleanPath(PreferenceData::instance()->tmpUnzipPath());
    // One GiB is less than PreferenceData::kFirmwareRoom, the amount the page asks for, so both
    // rows are refused. The small zips used here would fit; what counts is the fixed amount.
    const qint64 free = qint64(1) << 30;
    FakeVolumes vols;
    vols.add(root, quint64(free));
    os::setVolumeProvider(&vols);
    // Takes the provider back also when a check returns early. The guard is declared after vols
    // and so runs before vols is destroyed, which keeps the global pointer from outliving its
    // object.
    auto restore = qScopeGuard([] { os::setVolumeProvider(nullptr); });
    LoopbackHttpServer server;
    // Decides the row: with a leftover firmware the download row would turn into the unpacking
    // one.
    QDir(firmwareFolder()).removeRecursively();
    makeScreen(DeviceRecovery, server.url(kFirmwarePath), QString(40, QLatin1Char('1')));
    if (downloaded)
        QVERIFY(placeFirmware(
            repairfiles::firmwareZip(m_dir.path(), QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"), 4096)));
    click(*m_screen, "btnStart");
    click(*m_screen, "btnConfirm");
    click(*m_screen, "btnRepair");

    QString said;
    if (downloaded) {
        // Told with an information box; the device information stays.
        QTRY_COMPARE_WITH_TIMEOUT(BoxAnswers::history().size(), 1, kLong);
        said = BoxAnswers::history().first().text;
        QCOMPARE(BoxAnswers::history().first().icon, int(JxMessageBox::iconInformation));
        QCOMPARE(BoxAnswers::history().first().buttons, int(JxMessageBox::Ok));
        QCOMPARE(page()->fixStep(), 7);
        QVERIFY2(said.contains(QStringLiteral("to unpack the firmware")), qPrintable(said));
    } else {
        // The download's question: Re-Download or Cancel, with the
        // information icon the extended box always shows.
        QTRY_VERIFY_WITH_TIMEOUT(openExtendedBox(), kLong);
        DlgExtendMsgBox* box = openExtendedBox();
        // The text is taken while the box is open, before Cancel closes it.
        said = DlgExtendMsgBox::askedTexts().last();
        QCOMPARE(buttonTexts(box), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Re-Download")}));
        QVERIFY2(said.contains(QStringLiteral("to download the firmware")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("\"Re-Download\"")), qPrintable(said));
        clickButton(box, QStringLiteral("Cancel"));
        // The room is checked before the server is asked, so no request was made.
        QCOMPARE(server.requestCount(kFirmwarePath), 0);
    }
    // The volume by its mount point (no drive letter, no colon), what the
    // firmware needs and what is free there.
    said.replace(QChar(0x00A0), QLatin1Char(' '));
    QVERIFY2(said.contains(QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(root))), qPrintable(said));
    // The expected sizes are built with the function the program uses for sizes, so a change in
    // rounding or units does not break the test. Just the wording around them is fixed here.
    QVERIFY2(said.contains(QStringLiteral("it needs %1").arg(CCommonUtils::fileSizeToString(PreferenceData::kFirmwareRoom))),
             qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("only %1 is free").arg(CCommonUtils::fileSizeToString(free))),
             qPrintable(said));
    // On a system with mount points a text such as "C:" or the word drive would make no sense, so
    // neither may slip in.
    QVERIFY2(!said.contains(QStringLiteral(":\"")) && !said.contains(QStringLiteral("drive")), qPrintable(said));
}

// QTEST_MAIN creates the application object the widgets need and runs the class. Because a
// Q_OBJECT class is defined in this .cpp, its generated moc code has to be included after it.
QTEST_MAIN(TstRepairPage)
#include "tst_repairpage.moc"
