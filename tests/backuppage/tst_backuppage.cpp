// The backup and restore page driven as a user would, with a simulated
// device and real local backup files: the data-type boxes, the device's
// states, a backup packed with and without a password, the list, opening
// (right and wrong password), the hand-over to the review, deleting, damaged
// files, leaving while a backup runs, and the page going away mid-work.

#include "BoxAnswers.h"
#include "../support/BackupPhone.h"
#include "../support/AnswerLater.h"
#include "../support/DrainQueued.h"
#include "BRBackupManage.h"
#include "BackupController.h"
#include "BackupListTable.h"
#include "BackupPasswordDialog.h"
#include "CCommonUtils.h"
#include "DlgDelete.h"
#include "BrBackupProgressDialog.h"
#include "CDevice.h"
#include "TestClock.h"
#include "DataTypeId.h"
#include "FakeVolumes.h"
#include "FrmBackupRestore.h"
#include "JxFileDialog.h"
#include "JxMessageBox.h"
#include "JxSettings.h"
#include "Job.h"
#include "Log.h"
#include "PreferenceData.h"
#include "SetBackupPasswordDialog.h"
#include "SimulatedDevices.h"
#include "../support/BackupPageUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {
// Waits are long: the suite runs on loaded machines and under sanitizers.
constexpr int kLong = 60000;

QStringList boxTexts()
{
    QStringList texts;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        texts << r.text;
    return texts;
}

template <typename T>
T* visibleDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<T*>(w)) {
            if (d->isVisible())
                return d;
        }
    }
    return nullptr;
}


QString page(QStackedWidget* stack)
{
    return stack->currentWidget()->objectName();
}

// The dialog's own OK, so its checks run as for a click.
void pressOk(QDialog* dlg)
{
    dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
}

QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}
} // namespace

class TstBackupPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void checkBoxRules_data();
    void checkBoxRules();
    void enteringFollowsTheDevice_data();
    void enteringFollowsTheDevice();
    void progressNeverGoesBack();
    void backupPackListOpen_data();
    void backupPackListOpen();
    void passwordOfNewBackupFollowsTheOpeningRule();
    void packingWaitsForRoom_data();
    void packingWaitsForRoom();
    void leavingWhileTheDeviceBacksUp();
    void noSpaceEndsTheRun();
    void noSpaceEndsOnTheFailedPageAndRetryWorks_data();
    void noSpaceEndsOnTheFailedPageAndRetryWorks();
    void severalDevicesWaitForTheRunToEnd();
    void listSortDeleteKeepsIndexes();
    void listTellsBackupsApart();
    void listFollowsTheFolder();
    void folderChangesWaitForPacking();
    void unreadableFilesAreListedAndDeletable();
    void earlierFormatFileIsNamedSo();
    void chooserForALocalBackup();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void stopUnpacking();
    void openingWaitsForTheRunBefore();
    void deletingDuringAPasswordCheckOpensTheRightBackup();
    void pageGoesAwayWhileUnpacking();

private:
    std::unique_ptr<FrmBackupRestore> makePage();
    // Backs the simulated device up through the page; true when the done
    // page shows.
    bool runBackup(FrmBackupRestore& p, const QString& password);
    // Packs a small backup folder straight through the manager.
    QString packDirect(const QString& name, const QDateTime& when, const QString& password = QString());
    // Starts a plain backup of every kind from the start page; true once the
    // device backs up.
    bool startPlainBackup(FrmBackupRestore& p);
    // Packs a backup of that many megabytes straight through the manager.
    bool packBig(const QString& name, int megabytes);

    QTemporaryDir m_dir;
    QString m_backupFolder;
    SimulatedDevices* m_sim = nullptr;
    _device_st* m_phone = nullptr;
};

void TstBackupPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The real file chooser reads and writes its own settings under these.
    const QString home = m_dir.filePath("home");
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toLocal8Bit());
    CDevice::setRealDevicesAllowed(false);
    SetLogfile2(m_dir.filePath("test.log").toLocal8Bit().constData(), 0x500000);
    JxSettings::instance()->setFileName(m_dir.filePath("settings.ini"));
    BoxAnswers::setTestMode(true);
    JxFileDialog::setTestMode(true);
}

void TstBackupPage::init()
{
    BoxAnswers::clearHistory();
    JxFileDialog::clear();
    m_backupFolder = m_dir.filePath(QString("backups-%1").arg(QTest::currentTestFunction()));
    QDir(m_backupFolder).removeRecursively();
    QVERIFY(QDir().mkpath(m_backupFolder));
    PreferenceData::instance()->setBackupFolder(m_backupFolder);
    JxSettings::instance()->setApplicationParam("BackupFolderChanged", "1");
    JxSettings::instance()->setApplicationParam("delDlgShowAgain", "1");

    const BackupPhone plugged = plugInBackupPhone("backup-page-phone", "Test iPhone");
    m_sim = plugged.sim;
    m_phone = plugged.phone;
    QCOMPARE(plugged.monitor, 0);
    QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->currentDeviceStatus(), int(DeviceNormal), kLong);
}

void TstBackupPage::cleanup()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(w))
            w->close();
    }
    m_phone = nullptr;
    m_sim = nullptr;
}

void TstBackupPage::cleanupTestCase()
{
    CDevice::releaseInstance();
    kal_log::closeLog();
}

std::unique_ptr<FrmBackupRestore> TstBackupPage::makePage()
{
    auto p = std::make_unique<FrmBackupRestore>();
    p->resize(900, 600);
    p->show();
    p->setDevice(CDevice::instance());
    p->connectDeviceSignals();
    return p;
}

bool TstBackupPage::runBackup(FrmBackupRestore& p, const QString& password)
{
    const BackupPageUi ui(p);
    ui.btnBackup->click();
    if (page(ui.stackedWidget) != "pgConnect" || page(ui.stackedWidget_2) != "pgConnected")
        return false;
    if (!password.isEmpty()) {
        ui.rbEncrypted->setChecked(true);
        ui.btnStartBackup->click();
        auto* dlg = visibleDialog<BackupPasswordDialog>();
        if (!dlg)
            return false;
        dlg->findChild<QLineEdit*>("ledPassword")->setText(password);
        dlg->findChild<QLineEdit*>("ledPasswordRepit")->setText(password);
        pressOk(dlg);
    } else {
        ui.rbNotEncrypted->setChecked(true);
        ui.btnStartBackup->click();
    }
    if (page(ui.stackedWidget) != "pgTypeSelect")
        return false;
    ui.btnNext->click();
    const bool done = QTest::qWaitFor([&] { return page(ui.stackedWidget_Backup) == "pgDone"; }, kLong);
    if (!done)
        qWarning() << "backup did not finish:" << page(ui.stackedWidget) << page(ui.stackedWidget_Backup)
                   << ui.label_7->text() << boxTexts();
    return done;
}

bool TstBackupPage::startPlainBackup(FrmBackupRestore& p)
{
    if (!QTest::qWaitFor([&] { return p.listLoaded(); }, kLong))
        return false;
    const BackupPageUi ui(p);
    ui.btnBackup->click();
    ui.btnStartBackup->click();
    ui.btnNext->click();
    return QTest::qWaitFor([&] { return m_sim->backupRunning(); }, kLong);
}

QString TstBackupPage::packDirect(const QString& name, const QDateTime& when, const QString& password)
{
    // A device backup folder as the device layer writes it, then packed.
    const QString src = m_dir.filePath("src-" + name);
    QDir(src).removeRecursively();
    QDir().mkpath(src + "/ab");
    auto write = [&](const QString& rel, const QByteArray& data) {
        QFile f(src + "/" + rel);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    };
    write("Info.plist", "<plist><dict><key>Device Name</key><string>" + name.toUtf8() + "</string></dict></plist>");
    write("Manifest.plist", "<plist/>");
    write("Status.plist", "<plist/>");
    write("ab/ab01", QByteArray(4096, 'x'));
    // A stored photo: random bytes behind a JPEG header.
    QByteArray photo("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 256 * 1024; ++i)
        photo.append(char(QRandomGenerator::global()->bounded(256)));
    write("ab/ab02", photo);
    BRBackupManage m;
    if (!m.saveBackup(src, m_backupFolder, {DT_Contact, DT_Note}, !password.isEmpty(), password))
        return QString();
    const BRBackupInfo info = m.backups().last();
    // The name and time the list shows come from the manifest.
    Q_UNUSED(when);
    return info.filePath;
}

// ---------------------------------------------------------------- boxes

void TstBackupPage::checkBoxRules_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("groupState");
    QTest::addColumn<int>("allState");
    QTest::addColumn<QList<int>>("types");

    QList<int> all;
    for (int i = 0; i < DT_Count; ++i)
        all << i;
    QList<int> noContacts = all;
    noContacts.removeAll(DT_Contact);
    QTest::newRow("untouched") << "" << "chkMedia" << int(Qt::Checked) << int(Qt::Checked) << all;
    QTest::newRow("one box off") << "chkContacts" << "chkSMSandContacts" << int(Qt::PartiallyChecked)
                                 << int(Qt::PartiallyChecked) << noContacts;
    QTest::newRow("all off, photos on") << "chkAll,chkPhotos" << "chkMedia" << int(Qt::PartiallyChecked)
                                        << int(Qt::PartiallyChecked)
                                        << QList<int>{DT_CameraRoll, DT_PhotoStream, DT_PhotoLibrary};
    QTest::newRow("all off, WhatsApp on") << "chkAll,chkWhatsapp" << "chkSMSandContacts"
                                          << int(Qt::PartiallyChecked) << int(Qt::PartiallyChecked)
                                          << QList<int>{DT_WhatsApp, DT_WhatsAppAttachment};
    // A click on an emptied group cycles it to "partly", which the page
    // turns into a whole group.
    QTest::newRow("emptied group clicked") << "chkAll,chkMemos" << "chkMemos" << int(Qt::Checked)
                                           << int(Qt::PartiallyChecked)
                                           << QList<int>{DT_Note, DT_Calendar, DT_Reminder, DT_VoiceMemo,
                                                         DT_SafariBookmark, DT_SafariHistory, DT_AppDocument};
    QTest::newRow("all off and on") << "chkAll,chkAll" << "chkMemos" << int(Qt::Checked) << int(Qt::Checked)
                                    << all;
}

void TstBackupPage::checkBoxRules()
{
    QFETCH(QString, action);
    QFETCH(QString, group);
    QFETCH(int, groupState);
    QFETCH(int, allState);
    QFETCH(QList<int>, types);
    auto p = makePage();
    for (const QString& name : action.split(',', Qt::SkipEmptyParts)) {
        auto* box = p->findChild<QCheckBox*>(name);
        QVERIFY2(box, qPrintable(name));
        box->click();
    }
    QCOMPARE(int(p->findChild<QCheckBox*>(group)->checkState()), groupState);
    QCOMPARE(int(BackupPageUi(*p).chkAll->checkState()), allState);
    QList<int> got = p->checkedTypes().values();
    std::sort(got.begin(), got.end());
    std::sort(types.begin(), types.end());
    QCOMPARE(got, types);
}

// ---------------------------------------------------------------- device

void TstBackupPage::enteringFollowsTheDevice_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("inner");
    QTest::addColumn<QString>("guidance");

    QTest::newRow("no device") << int(DeviceOff) << "" << "pgNoConnect" << "";
    QTest::newRow("normal") << int(DeviceNormal) << "" << "pgConnected" << "";
    QTest::newRow("dfu, iPhone 7 Plus in lower case") << int(DeviceDFU) << "iphone 7 plus" << "pgNotNormalDevice"
                                                      << "lblDFUiPhone7DeviceInfo";
    QTest::newRow("dfu, other model") << int(DeviceDFU) << "iPhone 8" << "pgNotNormalDevice"
                                      << "lblDFUOtherDeviceInfo";
    QTest::newRow("dfu, unknown model") << int(DeviceDFU) << "" << "pgNotNormalDevice" << "lblDFUOtherDeviceInfo";
    QTest::newRow("recovery") << int(DeviceRecovery) << "" << "pgNotNormalDevice" << "pageRec";
}

void TstBackupPage::enteringFollowsTheDevice()
{
    QFETCH(int, status);
    QFETCH(QString, type);
    QFETCH(QString, inner);
    QFETCH(QString, guidance);
    if (status == DeviceOff) {
        m_sim->removeDevice(m_phone);
        QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->currentDeviceStatus(), int(DeviceOff), kLong);
    } else if (status != DeviceNormal || !type.isEmpty()) {
        m_sim->removeDevice(m_phone);
        QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->currentDeviceStatus(), int(DeviceOff), kLong);
        DeviceInfo info;
        info.udid = "dfu-phone";
        info.type = type;
        info.productType = type.isEmpty() ? QString() : QString("iPhone9,2");
        m_sim->addDevice(info, status);
        QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->currentDeviceStatus(), status, kLong);
    }
    auto p = makePage();
    const BackupPageUi ui(*p);
    QSignalSpy entered(p.get(), &FrmBackupRestore::btnBackupClicked);
    ui.btnBackup->click();
    QCOMPARE(entered.count(), 1);
    QCOMPARE(page(ui.stackedWidget), QString("pgConnect"));
    QCOMPARE(page(ui.stackedWidget_2), inner);
    QVERIFY(!ui.frmBack->isHidden());
    const QFrame& dfu = *ui.frmDFUorRecBack;
    if (guidance == "pageRec") {
        QCOMPARE(page(formChild<QStackedWidget>(dfu, "stackedWidgetDFUorRec")), guidance);
    } else if (!guidance.isEmpty()) {
        QCOMPARE(page(formChild<QStackedWidget>(dfu, "stackedWidgetDFUorRec")), QString("pageDFU"));
        const bool seven = guidance == "lblDFUiPhone7DeviceInfo";
        QCOMPARE(formChild<QLabel>(dfu, "lblDFUiPhone7DeviceInfo")->isVisibleTo(p.get()), seven);
        QCOMPARE(formChild<QLabel>(dfu, "lblDFUOtherDeviceInfo")->isVisibleTo(p.get()), !seven);
    }
    if (status == DeviceNormal)
        QCOMPARE(ui.lblDeviceName->text(), QString("Test iPhone"));

    // Back from the device page leads to the start page.
    ui.btnBack->click();
    QCOMPARE(page(ui.stackedWidget), QString("pgStart"));
    QVERIFY(ui.frmBack->isHidden());
    QCOMPARE(p->closeQuestion(), DeviceBackupRun::LeaveQuestion::None);
    QVERIFY(FrmBackupRestore::closeQuestionText(p->closeQuestion()).isEmpty());
    QVERIFY(p->confirmGoHome());
}

void TstBackupPage::progressNeverGoesBack()
{
    // A device that is slow to report: the bar is driven by hand.
    m_sim->setTiming(kLong, 1);
    auto p = makePage();
    const BackupPageUi ui(*p);
    ui.btnBackup->click();
    ui.btnStartBackup->click();
    ui.btnNext->click();
    QCOMPARE(p->state(), int(FrmBackupRestore::StateDeviceBackup));
    QTRY_COMPARE_WITH_TIMEOUT(page(ui.stackedWidget), QString("pgBackup"), kLong);   // the creeping start
    const int crept = ui.progressBar->value();
    QVERIFY(crept < 20);
    auto progress = [&](int v) { QMetaObject::invokeMethod(p.get(), "onBackupProgress", Q_ARG(int, v)); };
    progress(100);
    const int full = ui.progressBar->value();
    // Half the remaining way on top of the crept start, cut to whole numbers.
    QVERIFY2(full >= 49 && full <= 50 + crept / 2, qPrintable(QString::number(full)));
    progress(79);
    QCOMPARE(ui.progressBar->value(), full);
    progress(20);
    QCOMPARE(ui.progressBar->value(), full);
    QCOMPARE(p->closeQuestion(), DeviceBackupRun::LeaveQuestion::StopsBackup);
    QCOMPARE(FrmBackupRestore::closeQuestionText(p->closeQuestion()),
             QString("The device is backing up. Are you sure you want to cancel the process?"));
    // Packing: per mille onto the second half.
    QMetaObject::invokeMethod(p.get(), "onBrBackupProgress", Q_ARG(int, 20));
    QCOMPARE(ui.progressBar->value(), full);
    CDevice::instance()->backupStop();
}

// ---------------------------------------------------------------- the road

void TstBackupPage::backupPackListOpen_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QString();
    QTest::newRow("password") << QString("Zürich pass 1");
}

void TstBackupPage::backupPackListOpen()
{
    QFETCH(QString, password);
    // Only printable ASCII can be typed into the dialog.
    const QString typed = BackupPasswordDialog::allowedCharactersOnly(password);
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTRY_VERIFY_WITH_TIMEOUT(p->listLoaded(), kLong);
    ui.chkAll->click();   // everything off
    ui.chkContacts->click();
    ui.chkNotes->click();
    QVERIFY(runBackup(*p, typed));
    QCOMPARE(ui.lblName->text(), QString("Name: Test iPhone"));
    QVERIFY(ui.lblSize->text().startsWith("Size: "));
    QCOMPARE(p->state(), int(FrmBackupRestore::StateIdle));
    QCOMPARE(ui.progressBar->value(), 100);

    // One file in the backup folder, listed once.
    const QStringList files = QDir(m_backupFolder).entryList({"*.data"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    // The size shown is the new file's, as in the list.
    QCOMPARE(ui.lblSize->text(),
             "Size: " + CCommonUtils::fileSizeToString(QFileInfo(m_backupFolder + "/" + files.first()).size(), 'f', 2));
    QCOMPARE(QDir(m_backupFolder).entryList(QDir::Files | QDir::Hidden).size(), 1);   // no half file left
    const QList<BRBackupInfo> list = p->manager()->backups();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().encrypted, !typed.isEmpty());
    QCOMPARE(list.first().dataTypes, (QSet<int>{DT_Contact, DT_Note}));
    QCOMPARE(ui.tblLocalBackupList->rowCount(), 1);
    // The device on the first line, the file it is in on the second.
    const QStringList nameLines = ui.tblLocalBackupList->item(0, 0)->text().split('\n');
    QCOMPARE(nameLines.size(), 2);
    QCOMPARE(nameLines.at(0), QString("Test iPhone (iPhone 7)"));
    QVERIFY2(nameLines.at(1).endsWith(QFileInfo(files.first()).completeBaseName()), qPrintable(nameLines.at(1)));
    // A password keeps the iOS version and the serial number until the
    // backup is opened; a plain backup shows them.
    const QString hidden = QStringLiteral("\u2014");
    QCOMPARE(ui.tblLocalBackupList->item(0, 3)->text(), typed.isEmpty() ? QString("F2LXK0AAHG7F") : hidden);
    if (!typed.isEmpty()) {
        QCOMPARE(ui.tblLocalBackupList->item(0, 1)->text(), hidden);
        QVERIFY(!ui.tblLocalBackupList->item(0, 3)->toolTip().isEmpty());
    }

    // The list, then open it.
    ui.btnRestore_2->click();
    QCOMPARE(page(ui.stackedWidget), QString("pgRestore"));
    QCOMPARE(p->state(), int(FrmBackupRestore::StateLocalList));
    QSignalSpy view(p.get(), &FrmBackupRestore::backupView);
    ui.tblLocalBackupList->setCurrentCell(0, 0);
    ui.btnViewNow->click();
    if (!typed.isEmpty()) {
        SetBackupPasswordDialog* dlg = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dlg = visibleDialog<SetBackupPasswordDialog>()), kLong);
        dlg->findChild<QLineEdit*>("ledPasswordSet")->setText("wrong one");
        pressOk(dlg);
        // A wrong password asks again, saying so.
        // The key derivation is slow on purpose; a loaded machine makes it slower.
        QTRY_VERIFY_WITH_TIMEOUT((dlg = visibleDialog<SetBackupPasswordDialog>()) && !p->passwordCheckRunning(), kLong);
        QCOMPARE(dlg->findChild<QLabel*>("lblErrorInfo")->text(), QString("Password incorrect, please try again."));
        QVERIFY(dlg->password().isEmpty());
        dlg->findChild<QLineEdit*>("ledPasswordSet")->setText(typed);
        pressOk(dlg);
    }
    QTRY_COMPARE_WITH_TIMEOUT(view.count(), 1, kLong);
    const QString folder = view.first().at(0).toString();
    // The kinds come from the opened file (sealed with a password).
    QCOMPARE(view.first().at(1).value<QSet<int>>(), (QSet<int>{DT_Contact, DT_Note}));
    // Opened, the row shows what the password kept.
    QCOMPARE(ui.tblLocalBackupList->item(0, 3)->text(), QString("F2LXK0AAHG7F"));
    QVERIFY(ui.tblLocalBackupList->item(0, 1)->text() != hidden);
    QVERIFY(ui.tblLocalBackupList->item(0, 3)->toolTip().isEmpty());
    // The folder is the device backup again, inside the program's temporary tree.
    QVERIFY(QFileInfo(folder + "/Manifest.db").isFile());
    QVERIFY(QFileInfo(folder + "/Info.plist").isFile());
    // Only the chosen kinds were packed: the device's camera-roll picture stayed behind.
    QVERIFY(filesUnder(folder).filter(QRegularExpression("/[0-9a-f]{2}/[0-9a-f]{40}$")).isEmpty());
    // The device backup itself went with its packing.
    QVERIFY(filesUnder(CDevice::instance()->backupPath()).isEmpty());
    QVERIFY(QDir::cleanPath(folder).startsWith(QDir::cleanPath(PreferenceData::instance()->tmpFolder())));
    QCOMPARE(p->state(), int(FrmBackupRestore::StateIdle));
    QTRY_VERIFY_WITH_TIMEOUT(!visibleDialog<BrBackupProgressDialog>(), kLong);

    // A second opening in the same run does not ask again.
    BoxAnswers::clearHistory();
    ui.btnViewNow->click();
    QTRY_COMPARE_WITH_TIMEOUT(view.count(), 2, kLong);
    QVERIFY(!visibleDialog<SetBackupPasswordDialog>());
    QCOMPARE(view.at(1).at(0).toString(), folder);

    // The password never reaches the log.
    if (!typed.isEmpty()) {
        QFile log(m_dir.filePath("test.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains(typed.toUtf8()));
    }
}

void TstBackupPage::passwordOfNewBackupFollowsTheOpeningRule()
{
    // Spaces only could never open a backup: it is refused when making one.
    auto p = makePage();
    const BackupPageUi ui(*p);
    ui.btnBackup->click();
    ui.rbEncrypted->setChecked(true);
    ui.btnStartBackup->click();
    auto* dlg = visibleDialog<BackupPasswordDialog>();
    QVERIFY(dlg);
    dlg->findChild<QLineEdit*>("ledPassword")->setText("   ");
    dlg->findChild<QLineEdit*>("ledPasswordRepit")->setText("   ");
    pressOk(dlg);
    QVERIFY(dlg->isVisible());
    dlg->reject();
    QCOMPARE(page(ui.stackedWidget), QString("pgConnect"));
}

namespace {
// The backup folder's disk: full for the first few looks, then with room,
// as when the user cleans up while the question is open.
class FillingVolumes : public FakeVolumes {
public:
    bool availableBytes(const QString& path, quint64* bytes) const override
    {
        if (!FakeVolumes::availableBytes(path, bytes))
            return false;
        const int look = looks.fetch_add(1);
        if (look >= fullLooks) {
            if (look == fullLooks && onFirstRoom)
                onFirstRoom();
            *bytes = quint64(1) << 40;
        }
        return true;
    }
    int fullLooks = 0;
    mutable std::atomic<int> looks{0};
    // Runs at the first look that finds room, on the thread that looks.
    std::function<void()> onFirstRoom;
};
} // namespace

void TstBackupPage::packingWaitsForRoom_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("fullLooks");
    QTest::addColumn<bool>("done");
    // Three looks before the question: the packing's, the page's, the box's text.
    QTest::newRow("room made after one question") << QList<int>{JxMessageBox::Retry} << 3 << true;
    QTest::newRow("still full, then cancelled") << QList<int>{JxMessageBox::Retry, JxMessageBox::Cancel} << 1000
                                                << false;
}

void TstBackupPage::packingWaitsForRoom()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, fullLooks);
    QFETCH(bool, done);
    // The backup folder is a volume of its own, with 10 bytes free until
    // room is made.
    FillingVolumes vols;
    vols.fullLooks = fullLooks;
    vols.add(m_backupFolder, 10);
    os::setVolumeProvider(&vols);
    auto restore = qScopeGuard([] { os::setVolumeProvider(nullptr); });
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTRY_VERIFY_WITH_TIMEOUT(p->listLoaded(), kLong);
    for (int a : answers)
        BoxAnswers::pushAnswer(a);
    // The packing holds after its first question until the test has seen the
    // page packing; a small backup is packed between two looks otherwise.
    Job* packing = p->packJob();
    connect(packing, &Job::questionAsked, p.get(), [packing] { packing->pause(); });
    ui.btnBackup->click();
    ui.btnStartBackup->click();
    ui.btnNext->click();
    QTRY_VERIFY_WITH_TIMEOUT(p->state() == FrmBackupRestore::StatePacking, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(packing->isPaused(), kLong);
    packing->resume();
    QTRY_VERIFY_WITH_TIMEOUT(p->state() == FrmBackupRestore::StateIdle, kLong);
    QTRY_COMPARE_WITH_TIMEOUT(BoxAnswers::pendingAnswers(), 0, kLong);
    QList<JxMessageBox::Record> asked;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        if (r.text.contains("to save the backup file"))
            asked << r;
    QCOMPARE(asked.size(), answers.size());
    // The box names the volume by its mount point (no drive letter, no
    // colon), what the file needs and what is free there; it warns (the
    // user has to make room), and its buttons are the ones its text names.
    // Sizes are kept whole with no-break spaces; compared as plain text.
    const QString text = QString(asked.first().text).replace(QChar(0x00A0), QLatin1Char(' '));
    const QString volume = "\"" + QDir::toNativeSeparators(QDir::cleanPath(m_backupFolder)) + "\"";
    QVERIFY2(text.startsWith("There is not enough free space on " + volume + " to save the backup file: it needs "),
             qPrintable(text));
    QVERIFY2(text.contains(", and only " + CCommonUtils::fileSizeToString(10, 'f', 2) + " is free."), qPrintable(text));
    QVERIFY2(text.endsWith("Please free up space on " + volume
                           + " and click \"Retry\" to go on, or \"Cancel\" to stop the backup."),
             qPrintable(text));
    QVERIFY2(!text.contains(":\""), qPrintable(text));
    for (const JxMessageBox::Record& r : asked) {
        QCOMPARE(r.icon, int(JxMessageBox::iconWarning));
        QCOMPARE(r.buttons, int(JxMessageBox::Retry | JxMessageBox::Cancel));
    }
    const QStringList files = QDir(m_backupFolder).entryList(QDir::Files | QDir::Hidden);
    if (done) {
        QTRY_COMPARE_WITH_TIMEOUT(page(ui.stackedWidget_Backup), QString("pgDone"), kLong);
        QCOMPARE(files.size(), 1);
    } else {
        QVERIFY(!ui.btnRetry->isHidden());
        QCOMPARE(files.size(), 0);   // no half file
        QFile log(m_dir.filePath("test.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("backupFailed"));
    }
}

void TstBackupPage::leavingWhileTheDeviceBacksUp()
{
    m_sim->setTiming(50, 1);
    auto p = makePage();
    const BackupPageUi ui(*p);
    QVERIFY(startPlainBackup(*p));
    QTRY_COMPARE_WITH_TIMEOUT(page(ui.stackedWidget), QString("pgBackup"), kLong);

    QSignalSpy cancelled(CDevice::instance(), &CDevice::sgBackupUserCancel);
    // No: the backup goes on.
    BoxAnswers::pushAnswer(JxMessageBox::No);
    auto goHome = [&p] {
        return answerlater::leave([&p] { return p->confirmGoHome(); }, p.get(), &FrmBackupRestore::readyToGoHome);
    };
    QVERIFY(!goHome());
    QVERIFY(m_sim->backupRunning());
    QVERIFY(!m_sim->backupPaused());
    QCOMPARE(boxTexts().last(),
             QString("Would you like to go to the main interface? The process of backup will be stopped."));

    // Yes: the page ends the run on its side at once (the start screen may
    // hand the device's signals to another page before the end arrives).
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QVERIFY(goHome());
    QCOMPARE(p->state(), int(FrmBackupRestore::StateIdle));
    QCOMPARE(p->closeQuestion(), DeviceBackupRun::LeaveQuestion::None);
    QVERIFY(ui.btnBack->isEnabled() && ui.btnHome->isEnabled());
    // The home page resets this page; the stopped run's late end changes nothing.
    p->resetToStartPage();
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->backupRunning(), kLong);
    QTRY_VERIFY_WITH_TIMEOUT(cancelled.count() >= 1, kLong);
    QVERIFY(drainQueued());
    QCOMPARE(page(ui.stackedWidget), QString("pgStart"));
    QCOMPARE(p->state(), int(FrmBackupRestore::StateIdle));
    QCOMPARE(QDir(m_backupFolder).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

void TstBackupPage::noSpaceEndsTheRun()
{
    // The volume of the device layer's backup folder, with little room.
    const QString root = QDir::cleanPath(CDevice::instance()->backupPath());
    FakeVolumes vols;
    const qint64 free = 5 * 1024 * 1024;
    vols.add(root, quint64(free));
    os::setVolumeProvider(&vols);
    auto restore = qScopeGuard([] { os::setVolumeProvider(nullptr); });
    const qint64 needed = 12 * 1024 * 1024;
    m_sim->setBackupSize(m_phone, needed);
    auto sizeBack = qScopeGuard([this] { m_sim->setBackupSize(m_phone, 64 * 1024); });
    m_sim->setTiming(50, 10);
    m_sim->failNextBackup(BackupResult::NoSpace, 20);
    auto p = makePage();
    const BackupPageUi ui(*p);
    QVERIFY(startPlainBackup(*p));
    QTRY_COMPARE_WITH_TIMEOUT(boxTexts().filter("not enough free space").size(), 1, kLong);

    // The box names the volume, says it is about the backup and gives the
    // space the backup needs and the space free.
    const QString text = QString(boxTexts().filter("not enough free space").first()).replace(QChar(0x00A0), QLatin1Char(' '));
    QVERIFY2(text.contains("\"" + QDir::toNativeSeparators(root) + "\""), qPrintable(text));
    QVERIFY2(text.contains("needs " + CCommonUtils::fileSizeToString(needed, 'f', 2)), qPrintable(text));
    QVERIFY2(text.contains(CCommonUtils::fileSizeToString(free, 'f', 2) + " is free"), qPrintable(text));
    QVERIFY2(text.contains("backup of your device"), qPrintable(text));
    QVERIFY2(!text.contains(":\""), qPrintable(text));

    // The run is over: failed, nothing turning, the page can be left.
    QCOMPARE(p->state(), int(FrmBackupRestore::StateIdle));
    QCOMPARE(p->closeQuestion(), DeviceBackupRun::LeaveQuestion::None);
    QCOMPARE(ui.label_7->text().contains("Backup failed!"), true);
    QVERIFY(ui.btnStop->isHidden());
    QVERIFY(ui.lblGif->isHidden());
    QVERIFY(!ui.btnRetry->isHidden());
    QVERIFY(ui.btnBack->isEnabled());
    QVERIFY(ui.btnHome->isEnabled());
    const int shown = ui.progressBar->value();
    // A late report of the ended run changes nothing.
    QMetaObject::invokeMethod(p.get(), "onBackupProgress", Q_ARG(int, 90));
    QCOMPARE(ui.progressBar->value(), shown);
    QVERIFY(ui.btnStop->isHidden());

    // Home asks nothing and is heard; Back goes to the kinds of data.
    const int boxes = BoxAnswers::history().size();
    QVERIFY(p->confirmGoHome());
    QCOMPARE(BoxAnswers::history().size(), boxes);
    QSignalSpy home(p.get(), &FrmBackupRestore::btnHomeClicked);
    ui.btnHome->click();
    QCOMPARE(home.count(), 1);
    ui.stackedWidget->setCurrentWidget(ui.pgBackup);
    ui.btnBack->click();
    QCOMPARE(page(ui.stackedWidget), QString("pgTypeSelect"));
    QVERIFY(!m_sim->backupRunning());
}

void TstBackupPage::noSpaceEndsOnTheFailedPageAndRetryWorks_data()
{
    QTest::addColumn<qint64>("needed");
    QTest::addColumn<int>("atPercent"); // -1: the device finds no room before it starts
    // More than any test machine's disk holds: the device refuses at once.
    QTest::newRow("before the start") << qint64(5000) * 1000 * 1000 * 1000 << -1;
    QTest::newRow("during the run, at 40 %") << qint64(12) * 1024 * 1024 << 40;
}

void TstBackupPage::noSpaceEndsOnTheFailedPageAndRetryWorks()
{
    QFETCH(qint64, needed);
    QFETCH(int, atPercent);
    const QString root = QDir::cleanPath(CDevice::instance()->backupPath());
    FakeVolumes vols;
    const qint64 free = 5 * 1024 * 1024;
    vols.add(root, quint64(free));
    os::setVolumeProvider(&vols);
    auto restore = qScopeGuard([] { os::setVolumeProvider(nullptr); });
    m_sim->setBackupSize(m_phone, needed);
    auto sizeBack = qScopeGuard([this] { m_sim->setBackupSize(m_phone, 64 * 1024); });
    if (atPercent >= 0) {
        m_sim->setTiming(30, 10);
        m_sim->failNextBackup(BackupResult::NoSpace, atPercent);
    }
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTRY_VERIFY_WITH_TIMEOUT(p->listLoaded(), kLong);
    QSignalSpy space(CDevice::instance(), &CDevice::sgBackupNoSpace);
    ui.btnBackup->click();
    ui.btnStartBackup->click();
    ui.btnNext->click();
    QTRY_COMPARE_WITH_TIMEOUT(space.count(), 1, kLong);
    QTRY_COMPARE_WITH_TIMEOUT(boxTexts().filter("not enough free space").size(), 1, kLong);

    // Either way the run's page says the backup failed, and why: the
    // volume, what the backup needs and what is free; Retry is offered.
    QCOMPARE(page(ui.stackedWidget), QString("pgBackup"));
    QCOMPARE(page(ui.stackedWidget_Backup), QString("pgDoing"));
    QVERIFY(ui.label_7->text().contains("Backup failed!"));
    const QString said = ui.lblInfo_2->text().replace(QChar(0x00A0), QLatin1Char(' '));
    QVERIFY2(said.contains("\"" + QDir::toNativeSeparators(root) + "\""), qPrintable(said));
    QVERIFY2(said.contains(CCommonUtils::fileSizeToString(needed, 'f', 2)), qPrintable(said));
    QVERIFY2(said.contains(CCommonUtils::fileSizeToString(free, 'f', 2) + " is free"), qPrintable(said));
    QVERIFY2(said.contains("Retry"), qPrintable(said));
    QCOMPARE(boxTexts().filter("not enough free space").first(), ui.lblInfo_2->text());
    QVERIFY(ui.btnRetry->isVisible());
    QVERIFY(ui.btnStop->isHidden());
    QCOMPARE(p->state(), int(FrmBackupRestore::StateIdle));
    if (atPercent >= 0)
        QVERIFY(ui.progressBar->value() > 0);

    // A language change keeps the reason on the page.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(p.get(), &change);
    QCOMPARE(QString(ui.lblInfo_2->text()).replace(QChar(0x00A0), QLatin1Char(' ')).contains(CCommonUtils::fileSizeToString(needed, 'f', 2)), true);

    // Room is made; Retry backs the device up and packs it.
    m_sim->setBackupSize(m_phone, 64 * 1024);
    os::setVolumeProvider(nullptr);
    ui.btnRetry->click();
    QTRY_COMPARE_WITH_TIMEOUT(page(ui.stackedWidget_Backup), QString("pgDone"), kLong);
    QCOMPARE(QDir(m_backupFolder).entryList({"*.data"}, QDir::Files).size(), 1);
    QVERIFY(ui.label_7->text().contains("Backing up"));
    QVERIFY(!ui.lblInfo_2->text().contains("free space"));
}

void TstBackupPage::severalDevicesWaitForTheRunToEnd()
{
    m_sim->setTiming(60, 5);
    auto p = makePage();
    const BackupPageUi ui(*p);
    QVERIFY(startPlainBackup(*p));
    DeviceInfo second;
    second.udid = "second-phone";
    second.name = "Second";
    QSignalSpy listed(CDevice::instance(), &CDevice::sgDeviceList);
    m_sim->addDevice(second);
    QTRY_COMPARE_WITH_TIMEOUT(CDevice::instance()->deviceList().size(), 2, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(listed.count() >= 1, kLong);
    QVERIFY(drainQueued());
    const QString multiple = "Multiple iOS devices have been detected.";
    // Still running, so the message must still wait.
    QVERIFY(p->state() == FrmBackupRestore::StateDeviceBackup || p->state() == FrmBackupRestore::StatePacking);
    QVERIFY(boxTexts().filter(multiple).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(page(ui.stackedWidget_Backup), QString("pgDone"), kLong);
    QTRY_COMPARE_WITH_TIMEOUT(boxTexts().filter(multiple).size(), 1, kLong);
}

// ---------------------------------------------------------------- the list

void TstBackupPage::listSortDeleteKeepsIndexes()
{
    QStringList paths;
    {
        // Backup times a second apart, so the date order is known.
        TestClock clock;
        for (const QString& name : QStringList{"Anna", "Ben", "Cleo"}) {
            paths << packDirect(name, Clock::currentDateTimeUtc());
            QVERIFY(!paths.last().isEmpty());
            clock.advanceSecs(1);
        }
    }
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTableWidget* t = ui.tblLocalBackupList;
    QTRY_COMPARE_WITH_TIMEOUT(t->rowCount(), 3, kLong);
    ui.btnRestore->click();
    QCOMPARE(page(ui.stackedWidget), QString("pgRestore"));
    QVERIFY(!ui.btnViewNow->isHidden());

    // Every row's index names the record it shows, whatever the order.
    auto check = [&] {
        const QList<BRBackupInfo> list = p->manager()->backups();
        if (t->rowCount() != list.size())
            return false;
        for (int r = 0; r < t->rowCount(); ++r) {
            const int index = t->item(r, 0)->data(Qt::UserRole).toInt();
            if (index < 0 || index >= list.size())
                return false;
            for (int c = 1; c < 5; ++c) {
                if (t->item(r, c)->data(Qt::UserRole).toInt() != index)
                    return false;
            }
            if (t->item(r, 2)->text() != list.at(index).backupTime.toLocalTime().toString("MM/dd/yyyy hh:mm"))
                return false;
        }
        return true;
    };
    QVERIFY(check());
    t->sortItems(2, Qt::AscendingOrder);
    QVERIFY(check());
    t->sortItems(4, Qt::DescendingOrder);
    QVERIFY(check());

    // Delete the middle one without being asked.
    JxSettings::instance()->setApplicationParam("delDlgShowAgain", "0");
    t->sortItems(2, Qt::AscendingOrder);
    const int middle = t->item(1, 0)->data(Qt::UserRole).toInt();
    const QString gone = p->manager()->backups().at(middle).filePath;
    p->deleteBackupRow(t->model()->index(1, 4));
    QCOMPARE(t->rowCount(), 2);
    QVERIFY(!QFileInfo::exists(gone));
    QVERIFY(check());

    // The rest still open the right backups.
    QSignalSpy view(p.get(), &FrmBackupRestore::backupView);
    for (int r = 0; r < 2; ++r) {
        t->setCurrentCell(r, 0);
        ui.btnViewNow->click();
        QTRY_COMPARE_WITH_TIMEOUT(view.count(), r + 1, kLong);
        const int index = t->item(r, 0)->data(Qt::UserRole).toInt();
        const QString name = p->manager()->backups().at(index).deviceName;
        QFile info(view.last().at(0).toString() + "/Info.plist");
        QVERIFY(info.open(QIODevice::ReadOnly));
        QVERIFY2(info.readAll().contains(name.toUtf8()), qPrintable(name));
    }

    // Deleting the others leaves the empty list.
    p->deleteBackupRow(t->model()->index(0, 4));
    p->deleteBackupRow(t->model()->index(0, 4));
    QCOMPARE(t->rowCount(), 0);
    QVERIFY(ui.btnViewNow->isHidden());
    QVERIFY(!ui.btnBackupNow->isHidden());
    QVERIFY(ui.label_9->text().isEmpty());
}

void TstBackupPage::listTellsBackupsApart()
{
    // Two backups of one device, one of them encrypted, and another device's.
    const QString first = packDirect("Alex's iPhone", QDateTime::currentDateTimeUtc());
    const QString second = packDirect("Alex's iPhone", QDateTime::currentDateTimeUtc());
    const QString locked = packDirect("Alex's iPhone", QDateTime::currentDateTimeUtc(), "secret 1");
    const QString other = packDirect("Ben", QDateTime::currentDateTimeUtc());
    for (const QString& f : {first, second, locked, other})
        QVERIFY(!f.isEmpty());
    auto p = makePage();
    // The room the page has in the program's window at its default size.
    p->resize(1034, 641);
    const BackupPageUi ui(*p);
    QTableWidget* t = ui.tblLocalBackupList;
    QTRY_COMPARE_WITH_TIMEOUT(t->rowCount(), 4, kLong);
    ui.btnRestore->click();
    QTRY_VERIFY_WITH_TIMEOUT(t->viewport()->width() > 0, kLong);

    QSet<QString> names;
    for (int r = 0; r < t->rowCount(); ++r) {
        const QString path = t->item(r, 0)->toolTip();
        const QString text = t->item(r, 0)->text();
        names.insert(text);
        // Whose backup, and in which file.
        QVERIFY2(text.contains(QFileInfo(path).completeBaseName()), qPrintable(text));
        QCOMPARE(text.contains("Encrypted"), QDir::fromNativeSeparators(path) == locked);
        // The size shown is what the file takes on disk.
        const qint64 bytes = QFileInfo(path).size();
        QCOMPARE(t->item(r, 4)->data(Qt::UserRole + 2).toString(), CCommonUtils::fileSizeToString(bytes, 'f', 2));
        QCOMPARE(t->item(r, 4)->data(Qt::UserRole + 1).toULongLong(), qulonglong(bytes));
    }
    QCOMPARE(names.size(), 4);

    // Nothing is cut: every name line and every header fits its column, and
    // the columns fit the table.
    const QFontMetrics cell(t->font());
    QFont boldFont = t->horizontalHeader()->font();
    boldFont.setBold(true);
    const QFontMetrics head(boldFont);
    int total = 0;
    for (int c = 0; c < t->columnCount(); ++c) {
        const QString title = t->horizontalHeaderItem(c)->text();
        QVERIFY2(head.horizontalAdvance(title) + 16 <= t->columnWidth(c),
                 qPrintable(QString("%1: %2").arg(title).arg(t->columnWidth(c))));
        total += t->columnWidth(c);
    }
    QVERIFY2(total <= t->viewport()->width(), qPrintable(QString::number(total)));
    // The device line is whole; the file line may lose its middle, but the
    // rows still read differently as shown.
    const int iconRoom = t->iconSize().isValid() ? t->iconSize().width() + 8 : 24;
    QSet<QString> shown;
    for (int r = 0; r < t->rowCount(); ++r) {
        const QStringList lines = t->item(r, 0)->text().split('\n');
        QCOMPARE(lines.size(), 2);
        const int room = t->columnWidth(0) - iconRoom - 8;
        QVERIFY2(cell.horizontalAdvance(lines.at(0)) <= room, qPrintable(lines.at(0)));
        shown.insert(lines.at(0) + '\n' + cell.elidedText(lines.at(1), Qt::ElideMiddle, room));
        QVERIFY2(2 * cell.lineSpacing() <= t->rowHeight(r), qPrintable(QString::number(t->rowHeight(r))));
    }
    QCOMPARE(shown.size(), 4);
    // The columns after the name take what their header or texts need, the
    // sort arrow's room only where the arrow is: the rest is the name's.
    const int sorted = t->horizontalHeader()->sortIndicatorSection();
    for (int c = 1; c < 4; ++c) {
        int need = head.horizontalAdvance(t->horizontalHeaderItem(c)->text()) + 16 + (c == sorted ? 18 : 0);
        for (int r = 0; r < t->rowCount(); ++r)
            need = std::max(need, cell.horizontalAdvance(t->item(r, c)->text()) + 16);
        QCOMPARE(t->columnWidth(c), need);
    }
    // With room enough, every file line is shown whole (the encrypted one's
    // too), none cut in the middle.
    p->resize(1600, 641);
    QTRY_VERIFY_WITH_TIMEOUT(t->columnWidth(0) > 700, kLong);
    for (int r = 0; r < t->rowCount(); ++r) {
        const QString line = t->item(r, 0)->text().split('\n').value(1);
        QVERIFY2(cell.horizontalAdvance(line) <= t->columnWidth(0) - iconRoom - 8, qPrintable(line));
    }
    p->resize(1034, 641);

    // The delete question names the backup: device, time and size.
    int row = -1;
    for (int r = 0; r < t->rowCount(); ++r) {
        if (QDir::fromNativeSeparators(t->item(r, 0)->toolTip()) == second)
            row = r;
    }
    QVERIFY(row >= 0);
    const BRBackupInfo info = p->manager()->backups().at(t->item(row, 0)->data(Qt::UserRole).toInt());
    p->deleteBackupRow(t->model()->index(row, 4));
    DlgDelete* dlg = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dlg = visibleDialog<DlgDelete>()), kLong);
    const QString question = dlg->findChild<QLabel*>("label")->text();
    QVERIFY2(question.contains("Alex's iPhone"), qPrintable(question));
    QVERIFY2(question.contains(info.backupTime.toLocalTime().toString("MM/dd/yyyy hh:mm")), qPrintable(question));
    QVERIFY2(question.contains(CCommonUtils::fileSizeToString(QFileInfo(second).size(), 'f', 2)), qPrintable(question));
    dlg->findChild<QPushButton*>("btnNo")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!visibleDialog<DlgDelete>(), kLong);
    QCOMPARE(t->rowCount(), 4);
    QVERIFY(QFileInfo::exists(second));
}

void TstBackupPage::listFollowsTheFolder()
{
    // A local backup made elsewhere, to be copied in as a user would.
    const QString made = packDirect("Casey's iPhone", QDateTime::currentDateTime());
    QVERIFY(!made.isEmpty());
    const QString elsewhere = m_dir.filePath("elsewhere.data");
    QFile::remove(elsewhere);
    QVERIFY(QFile::rename(made, elsewhere));
    QByteArray whole;
    {
        QFile f(elsewhere);
        QVERIFY(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTRY_VERIFY_WITH_TIMEOUT(p->listLoaded(), kLong);
    ui.btnRestore->click();
    QTableWidget* t = ui.tblLocalBackupList;
    QTRY_VERIFY_WITH_TIMEOUT(ui.btnBackupNow->isVisible(), kLong);
    QCOMPARE(t->rowCount(), 0);

    auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    struct Step {
        const char* what;
        std::function<bool()> change;
        int rows;
        int readable;
    };
    const QString copied = m_backupFolder + "/copied in.data";
    const QString junk = m_backupFolder + "/not a backup.data";
    const QList<Step> steps = {
        {"a backup copied in", [&] { return QFile::copy(elsewhere, copied); }, 1, 1},
        {"a file that is no backup", [&] { return writeFile(junk, QByteArray(4096, 'j')); }, 2, 1},
        {"the backup removed", [&] { return QFile::remove(copied); }, 1, 0},
        {"the other file removed", [&] { return QFile::remove(junk); }, 0, 0},
        // Half of it first, as a copy that is still running; the rest later
        // (a folder is not told when one of its files grows).
        {"a copy seen half-way", [&] { return writeFile(copied, whole.left(whole.size() / 2)); }, 1, 0},
        {"the copy finished", [&] {
             QFile f(copied);
             return f.open(QIODevice::Append) && f.write(whole.mid(whole.size() / 2)) > 0;
         }, 1, 1},
    };
    // What the table shows (the manager changes first, off this thread).
    auto readableRows = [t] {
        int n = 0;
        for (int r = 0; r < t->rowCount(); ++r)
            n += BackupListTable::indexOf(t->item(r, 0)) >= 0 ? 1 : 0;
        return n;
    };
    for (const Step& step : steps) {
        QVERIFY2(step.change(), step.what);
        QTRY_VERIFY2_WITH_TIMEOUT(t->rowCount() == step.rows && readableRows() == step.readable, step.what, kLong);
        QCOMPARE(p->manager()->backups().size(), step.readable);
        QCOMPARE(ui.btnViewNow->isVisible(), step.readable > 0);
        QCOMPARE(ui.btnBackupNow->isVisible(), step.readable == 0);
        // Every row still opens its own record.
        for (int r = 0; r < t->rowCount(); ++r) {
            const int index = BackupListTable::indexOf(t->item(r, 0));
            if (index >= 0)
                QCOMPARE(p->manager()->backups().at(index).filePath, BackupListTable::pathOf(t->item(r, 0)));
        }
    }
    QVERIFY(t->item(0, 0)->text().startsWith("Casey's iPhone"));
    // The copied-in backup opens: the review gets its folder.
    QSignalSpy view(p.get(), &FrmBackupRestore::backupView);
    t->setCurrentCell(0, 0);
    ui.btnViewNow->click();
    QTRY_COMPARE_WITH_TIMEOUT(view.count(), 1, kLong);
}

void TstBackupPage::folderChangesWaitForPacking()
{
    // Packing takes the list's newest record as the backup it makes: a
    // backup copied into the folder meanwhile is listed once it has ended.
    const QString made = packDirect("Casey's iPhone", QDateTime::currentDateTime());
    QVERIFY(!made.isEmpty());
    const QString elsewhere = m_dir.filePath("aside.data");
    QFile::remove(elsewhere);
    QVERIFY(QFile::rename(made, elsewhere));
    // The packing is held at a known step: the disk is full at its first
    // look, and the page's own look finds room and answers at once. The
    // packing is paused at that look, before the answer: paused once the
    // question was asked, the packing could run past its next step, and
    // to its end, before the pause was seen.
    FillingVolumes vols;
    vols.fullLooks = 1;
    vols.add(m_backupFolder, 10);
    os::setVolumeProvider(&vols);
    auto restore = qScopeGuard([] { os::setVolumeProvider(nullptr); });
    TestClock clock;   // the folder's quiet time passes when the test says
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTRY_VERIFY_WITH_TIMEOUT(p->listLoaded(), kLong);
    Job* packing = p->packJob();
    const QThread* pageThread = QThread::currentThread();
    bool pausedAtLook = false;
    vols.onFirstRoom = [&] {
        // The page's look, on its own thread, inside the question.
        if (QThread::currentThread() == pageThread && packing->isRunning()) {
            packing->pause();
            pausedAtLook = true;
        }
    };
    auto forget = qScopeGuard([&vols] { vols.onFirstRoom = nullptr; });
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    ui.btnBackup->click();
    ui.btnStartBackup->click();
    ui.btnNext->click();
    QTRY_VERIFY_WITH_TIMEOUT(packing->isPaused(), kLong);
    QVERIFY(pausedAtLook);
    const int listed = p->manager()->backups().size();
    QVERIFY(QFile::copy(elsewhere, m_backupFolder + "/copied in.data"));
    // Long past the quiet time, and with every event delivered: not read.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(drainQueued());
        clock.advance(1000);
    }
    QVERIFY(drainQueued());
    QVERIFY(!p->controller()->listJobPending());
    QCOMPARE(p->manager()->backups().size(), listed);

    packing->resume();
    QTRY_COMPARE_WITH_TIMEOUT(page(ui.stackedWidget_Backup), QString("pgDone"), kLong);
    QVERIFY2(ui.lblName->text().contains("Test iPhone"), qPrintable(ui.lblName->text()));
    // Now the copy is read.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            clock.advance(1000);
            return ui.tblLocalBackupList->rowCount() == 2;
        }(),
        kLong);
    QStringList names;
    for (int r = 0; r < ui.tblLocalBackupList->rowCount(); ++r)
        names << ui.tblLocalBackupList->item(r, 0)->text();
    QVERIFY2(names.filter("Casey's iPhone").size() == 1 && names.filter("Test iPhone").size() == 1,
             qPrintable(names.join(" | ")));
}

void TstBackupPage::unreadableFilesAreListedAndDeletable()
{
    const QString good = packDirect("Cleo", QDateTime::currentDateTimeUtc());
    QVERIFY(!good.isEmpty());
    const QString broken = m_backupFolder + "/broken.data";
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'z'));
    }
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTableWidget* t = ui.tblLocalBackupList;
    QTRY_VERIFY_WITH_TIMEOUT(p->listLoaded(), kLong);
    QTRY_COMPARE_WITH_TIMEOUT(t->rowCount(), 2, kLong);
    // A file added later is found by the folder scan and listed the same way.
    const QString later = m_backupFolder + "/later.data";
    QVERIFY(QFile::copy(broken, later));
    p->onAppendBackupFolder(m_backupFolder);
    QTRY_COMPARE_WITH_TIMEOUT(t->rowCount(), 3, kLong);
    QVERIFY(drainQueued());
    // No box about them, at start-up or after.
    QCOMPARE(boxTexts(), QStringList());

    ui.btnRestore->click();
    auto rowOf = [&](const QString& path) {
        for (int r = 0; r < t->rowCount(); ++r) {
            if (QDir::fromNativeSeparators(t->item(r, 0)->toolTip()) == path)
                return r;
        }
        return -1;
    };
    for (const QString& path : {broken, later}) {
        const int r = rowOf(path);
        QVERIFY2(r >= 0, qPrintable(path));
        QVERIFY(t->item(r, 0)->text().contains(QFileInfo(path).fileName()));
        QVERIFY(t->item(r, 0)->text().contains("Unreadable"));
        QCOMPARE(t->item(r, 4)->data(Qt::UserRole + 2).toString(), CCommonUtils::fileSizeToString(3000, 'f', 2));
        // Chosen, it cannot be opened.
        t->setCurrentCell(r, 0);
        QVERIFY(!ui.btnViewNow->isEnabled());
    }
    t->setCurrentCell(rowOf(good), 0);
    QVERIFY(ui.btnViewNow->isEnabled());

    // Deleting asks, naming the file, then removes it from disk and list.
    p->deleteBackupRow(t->model()->index(rowOf(broken), 4));
    DlgDelete* dlg = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dlg = visibleDialog<DlgDelete>()), kLong);
    QVERIFY(dlg->findChild<QLabel*>("label")->text().contains("broken.data"));
    dlg->findChild<QPushButton*>("btnYes")->click();
    QTRY_COMPARE_WITH_TIMEOUT(t->rowCount(), 2, kLong);
    QVERIFY(!QFileInfo::exists(broken));
    QCOMPARE(rowOf(broken), -1);
    QVERIFY(!p->manager()->unreadableFiles().contains(broken));
    // The backups keep their records.
    QCOMPARE(t->item(rowOf(good), 0)->data(Qt::UserRole).toInt(), 0);
    JxSettings::instance()->setApplicationParam("delDlgShowAgain", "0");
    p->deleteBackupRow(t->model()->index(rowOf(later), 4));
    QCOMPARE(t->rowCount(), 1);
    QVERIFY(!QFileInfo::exists(later));
    QVERIFY(QFileInfo::exists(good));
    QVERIFY(!ui.btnViewNow->isHidden());
}

void TstBackupPage::earlierFormatFileIsNamedSo()
{
    // A file of the format before this one: its manifest says so.
    const QString old = m_backupFolder + "/old.data";
    {
        QuaZip zip(old);
        QVERIFY(zip.open(QuaZip::mdCreate));
        QuaZipFile zf(&zip);
        QVERIFY(zf.open(QIODevice::WriteOnly, QuaZipNewInfo("manifest.json")));
        zf.write(R"({"formatVersion":1,"id":"old","files":["a"],"encrypted":false})");
        zf.close();
        zip.close();
        QCOMPARE(zip.getZipError(), 0);
    }
    const QString junk = m_backupFolder + "/junk.data";
    {
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a backup");
    }
    auto p = makePage();
    QTableWidget* t = BackupPageUi(*p).tblLocalBackupList;
    QTRY_VERIFY_WITH_TIMEOUT(p->listLoaded(), kLong);
    QTRY_COMPARE_WITH_TIMEOUT(t->rowCount(), 2, kLong);
    QStringList texts;
    for (int r = 0; r < t->rowCount(); ++r)
        texts << t->item(r, 0)->text();
    texts.sort();
    QCOMPARE(texts, QStringList({"junk.data\nUnreadable: damaged or not a backup file",
                                 "old.data\nUnreadable: made by an earlier version"}));
}

void TstBackupPage::chooserForALocalBackup()
{
    // The real chooser (not the scripted one): its title, its filter, and
    // the folder it starts in, which is the last one a backup was picked
    // from only while that folder exists.
    JxFileDialog::setTestMode(false);
    auto restore = qScopeGuard([] { JxFileDialog::setTestMode(true); });
    const QString last = m_dir.filePath("picked-before");
    QVERIFY(QDir().mkpath(last));
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTRY_VERIFY_WITH_TIMEOUT(p->listLoaded(), kLong);
    ui.btnRestore->click();
    auto chooser = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto* d = qobject_cast<QFileDialog*>(top))
                return d;
            if (auto* d = top->findChild<QFileDialog*>())
                return d;
        }
        return static_cast<QFileDialog*>(nullptr);
    };
    for (const QString& remembered : {last, m_dir.filePath("gone-since")}) {
        JxSettings::instance()->setApplicationParam("BRLocalPath", remembered);
        ui.btnSelectLocalBackup->click();
        QFileDialog* dlg = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dlg = chooser()), kLong);
        QCOMPARE(JxFileDialog::lastCaption(), QString("Open a local backup"));
        QCOMPARE(dlg->nameFilters(), QStringList{"Backup files (*.data)"});
        if (QFileInfo(remembered).isDir())
            QCOMPARE(QDir::cleanPath(dlg->directory().absolutePath()), QDir::cleanPath(remembered));
        else
            QVERIFY(QDir::cleanPath(dlg->directory().absolutePath()) != QDir::cleanPath(remembered));
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!chooser(), kLong);
    }
    QCOMPARE(boxTexts(), QStringList());
}

void TstBackupPage::damagedFilesAreRefused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a backup") << "text" << "The backup is invalid. Please select another one.";
    QTest::newRow("payload cut short") << "truncate" << "Unzip failed!";
    // The reason follows the short message.
    QTest::newRow("an earlier version's file") << "older" << "The backup is invalid. Please select another one.\n"
                                                             "The backup file \"damaged.data\" was made by an earlier "
                                                             "version of this program";
    QTest::newRow("a packed file removed") << "missing" << "Unzip failed!\nThe backup file \"damaged.data\" is "
                                                           "incomplete: these files it lists are missing: ab/ab02";
}

void TstBackupPage::damagedFilesAreRefused()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);
    const QString outside = m_dir.filePath("picked");
    QDir(outside).removeRecursively();
    QDir().mkpath(outside);
    const QString file = outside + "/damaged.data";
    if (damage == "text") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a backup file");
    } else if (damage == "older" || damage == "missing") {
        // Every entry again, but one: the photo's entry left out, or the
        // manifest saying the format before this one.
        const QString good = packDirect("Damaged", QDateTime::currentDateTimeUtc());
        QuaZip in(good);
        QVERIFY(in.open(QuaZip::mdUnzip));
        QuaZip out(file);
        QVERIFY(out.open(QuaZip::mdCreate));
        for (bool more = in.goToFirstFile(); more; more = in.goToNextFile()) {
            const QString name = in.getCurrentFileName();
            QuaZipFile zin(&in);
            QVERIFY(zin.open(QIODevice::ReadOnly));
            QByteArray data = zin.readAll();
            zin.close();
            if (damage == "missing" && name == "data/ab/ab02")
                continue;
            if (damage == "older" && name == "manifest.json") {
                QJsonObject m = QJsonDocument::fromJson(data).object();
                m["formatVersion"] = 1;
                data = QJsonDocument(m).toJson();
            }
            QuaZipFile zout(&out);
            QVERIFY(zout.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
            QCOMPARE(zout.write(data), qint64(data.size()));
            zout.close();
        }
        in.close();
        out.close();
        QCOMPARE(out.getZipError(), 0);
        QVERIFY(QFile::remove(good));
    } else {
        const QString good = packDirect("Damaged", QDateTime::currentDateTimeUtc());
        QVERIFY(QFile::rename(good, file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Spoil the photo's bytes in the middle; the manifest and the zip
        // directory stay readable, so only the unpacking notices.
        QVERIFY(f.seek(f.size() / 2));
        f.write(QByteArray(600, '\0'));
    }
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTRY_VERIFY_WITH_TIMEOUT(p->listLoaded(), kLong);
    QTRY_COMPARE_WITH_TIMEOUT(ui.tblLocalBackupList->rowCount(), 0, kLong);
    ui.btnRestore->click();
    QSignalSpy view(p.get(), &FrmBackupRestore::backupView);
    const QStringList before = filesUnder(m_dir.path());
    JxFileDialog::pushChosenPath(file);
    ui.btnSelectLocalBackup->click();
    QTRY_VERIFY2_WITH_TIMEOUT(boxTexts().join('\n').contains(message), qPrintable(boxTexts().join('|')), kLong);
    QCOMPARE(view.count(), 0);
    QCOMPARE(JxSettings::instance()->applicationParam("BRLocalPath").toString(), outside);
    if (damage == "text" || damage == "older")
        QCOMPARE(ui.tblLocalBackupList->rowCount(), 0);
    // Nothing was written outside the temporary tree, and nothing stays in it.
    const QString tmp = QDir::cleanPath(PreferenceData::instance()->tmpFolder());
    for (const QString& f : filesUnder(m_dir.path())) {
        if (!before.contains(f) && !f.endsWith("settings.ini") && !f.endsWith("test.log"))
            QVERIFY2(f.startsWith(tmp) && !f.contains("/tmp/Backup/"), qPrintable(f));
    }
}

bool TstBackupPage::packBig(const QString& name, int megabytes)
{
    // Big enough that an unpacking is still on when a question comes.
    const QString src = m_dir.filePath("src-" + name);
    QDir().mkpath(src);
    for (int i = 0; i < megabytes; ++i) {
        QFile f(QString("%1/file%2.bin").arg(src).arg(i));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QByteArray(1 << 20, char('a' + i % 20)));
    }
    BRBackupManage m;
    return m.saveBackup(src, m_backupFolder, {DT_Contact}, false, QString());
}

void TstBackupPage::stopUnpacking()
{
    QVERIFY(packBig("big", 20));
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTRY_COMPARE_WITH_TIMEOUT(ui.tblLocalBackupList->rowCount(), 1, kLong);
    ui.btnRestore->click();
    QSignalSpy view(p.get(), &FrmBackupRestore::backupView);
    ui.tblLocalBackupList->setCurrentCell(0, 0);
    ui.btnViewNow->click();
    QTRY_COMPARE_WITH_TIMEOUT(view.count(), 1, kLong);

    // From now on each unpacking holds at its first report, as if the user
    // pressed Cancel at once.
    Job* thread = p->unpackJob();
    QVERIFY(thread);
    std::atomic<bool> holdNext{false};
    p->setUnpackReportHook([&holdNext](JobControl& job) {
        if (holdNext.exchange(false))
            job.pauseHere();
    });

    // Cancel in the question: the unpacking goes on to the hand-over.
    holdNext = true;
    BoxAnswers::pushAnswer(JxMessageBox::Cancel);
    ui.btnViewNow->click();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isPaused(), kLong);
    emit p->progressDialog()->cancelBackup();
    QTRY_COMPARE_WITH_TIMEOUT(view.count(), 2, kLong);
    QCOMPARE(BoxAnswers::pendingAnswers(), 0);

    // Yes: it stops, the dialog closes, nothing is handed over.
    holdNext = true;
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    ui.btnViewNow->click();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isPaused(), kLong);
    emit p->progressDialog()->cancelBackup();
    QTRY_VERIFY_WITH_TIMEOUT(!thread->isRunning(), kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleDialog<BrBackupProgressDialog>(), kLong);
    QCOMPARE(BoxAnswers::pendingAnswers(), 0);
    QVERIFY(drainQueued());
    QCOMPARE(view.count(), 2);
    QVERIFY(!p->lastUnpackOk());
    QCOMPARE(p->state(), int(FrmBackupRestore::StateIdle));
}

void TstBackupPage::openingWaitsForTheRunBefore()
{
    // A second opening while an unpacking into the same folder still runs
    // starts only when that one has ended; the later one is handed over,
    // with a full folder.
    QVERIFY(packBig("twice", 12));
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTRY_COMPARE_WITH_TIMEOUT(ui.tblLocalBackupList->rowCount(), 1, kLong);
    ui.btnRestore->click();
    ui.tblLocalBackupList->setCurrentCell(0, 0);
    QSignalSpy view(p.get(), &FrmBackupRestore::backupView);
    ui.btnViewNow->click();
    QTRY_COMPARE_WITH_TIMEOUT(view.count(), 1, kLong);
    const int full = filesUnder(view.first().at(0).toString()).size();
    QVERIFY(full >= 12);

    Job* thread = p->unpackJob();
    std::atomic<bool> holdNext{true};
    p->setUnpackReportHook([&holdNext](JobControl& job) {
        if (holdNext.exchange(false))
            job.pauseHere();
    });
    ui.btnViewNow->click();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isPaused(), kLong);
    QMetaObject::invokeMethod(p.get(), "onShowBackup", Q_ARG(int, 0), Q_ARG(QString, QString()));
    QVERIFY(thread->isRunning() && thread->isPaused());   // not restarted under the running one
    thread->resume();
    QTRY_COMPARE_WITH_TIMEOUT(view.count(), 2, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!thread->isRunning(), kLong);
    QVERIFY(drainQueued());
    QCOMPARE(view.count(), 2);
    QCOMPARE(filesUnder(view.last().at(0).toString()).size(), full);
    QVERIFY(boxTexts().filter("Unzip failed!").isEmpty());
}

void TstBackupPage::deletingDuringAPasswordCheckOpensTheRightBackup()
{
    QString beta;
    {
        TestClock clock;
        QVERIFY(!packDirect("Alpha", Clock::currentDateTimeUtc()).isEmpty());
        clock.advanceSecs(1);
        beta = packDirect("Beta", Clock::currentDateTimeUtc(), "beta pass");
    }
    QVERIFY(!beta.isEmpty());
    JxSettings::instance()->setApplicationParam("delDlgShowAgain", "0");
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTableWidget* t = ui.tblLocalBackupList;
    QTRY_COMPARE_WITH_TIMEOUT(t->rowCount(), 2, kLong);
    ui.btnRestore->click();
    auto rowOf = [&](const QString& name) {
        for (int r = 0; r < t->rowCount(); ++r) {
            if (t->item(r, 0)->text().startsWith(name))
                return r;
        }
        return -1;
    };
    QSignalSpy view(p.get(), &FrmBackupRestore::backupView);
    t->setCurrentCell(rowOf("Beta"), 0);
    ui.btnViewNow->click();
    SetBackupPasswordDialog* dlg = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dlg = visibleDialog<SetBackupPasswordDialog>()), kLong);
    dlg->findChild<QLineEdit*>("ledPasswordSet")->setText("beta pass");
    pressOk(dlg);
    QVERIFY(p->passwordCheckRunning());
    // Alpha goes while Beta's password is being checked: the indexes shift.
    p->deleteBackupRow(t->model()->index(rowOf("Alpha"), 4));
    QCOMPARE(t->rowCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(view.count(), 1, kLong);
    QFile info(view.first().at(0).toString() + "/Info.plist");
    QVERIFY(info.open(QIODevice::ReadOnly));
    QVERIFY(info.readAll().contains("Beta"));
}

void TstBackupPage::pageGoesAwayWhileUnpacking()
{
    QVERIFY(packBig("away", 20));
    auto p = makePage();
    const BackupPageUi ui(*p);
    QTRY_COMPARE_WITH_TIMEOUT(ui.tblLocalBackupList->rowCount(), 1, kLong);
    ui.btnRestore->click();
    ui.tblLocalBackupList->setCurrentCell(0, 0);
    ui.btnViewNow->click();
    QVERIFY(p->unpackJob()->isRunning());
    p->unpackJob()->pause();
    // Gone mid-work: the worker is stopped and keeps what it uses.
    p.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!visibleDialog<BrBackupProgressDialog>(), kLong);
    // And a page made at once, while its loader runs, goes away too.
    auto q = std::make_unique<FrmBackupRestore>();
    q.reset();
}

QTEST_MAIN(TstBackupPage)
#include "tst_backuppage.moc"
