// The start screen's iCloud tab against the loopback cloud server: sign-in
// (accepted, refused, two-factor, no server), the backup list and its
// retries, choosing kinds and downloading them, Stop and resume, the
// unfinished-download question, the retries of a failing download, delete,
// the backups downloaded in an earlier run, and leaving while a download runs;
// a download across a server restart (the session ends), a backup that
// changed on the server before the resume, and a server that stops sending.

#include "BoxAnswers.h"
#include "BackupFixture.h"
#include "TestClock.h"
#include "CloudAccess.h"
#include "DeviceBackup.h"
#include "DeviceSourceFixture.h"
#include "DlgChooseiCloudDownload.h"
#include "DlgExtendMsgBox.h"
#include "ICloudBackupRegistry.h"
#include "ICloudPage.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "LoopbackCloudServer.h"
#include "PreferenceData.h"
#include "ThreadLoadiCloud.h"
#include "frmRecoverStartup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(DeviceBackup*)

namespace {
const int kLong = 60000;
const QString kAccount = QStringLiteral("anna@example.com");
const QString kPassword = QStringLiteral("s3cret pass");
const QString kTwoFactor = QStringLiteral("ben@example.com");
const QString kOther = QStringLiteral("carl@example.com");

const QString kContacts = QStringLiteral("Library/AddressBook/AddressBook.sqlitedb");
const QString kNotes = QStringLiteral("Library/Notes/notes.sqlite");
const QString kMessages = QStringLiteral("Library/SMS/sms.db");
const QString kPhoto = QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG");

QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < n; ++i)
        bytes[i] = char(gen.generate() & 0xff);
    return bytes;
}

QString stackPage(const frmRecoverStartup& screen, const char* stack)
{
    return child<QStackedWidget>(screen, stack)->currentWidget()->objectName();
}

int askedBoxes(const QString& text)
{
    int n = 0;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        n += r.text.contains(text) ? 1 : 0;
    return n;
}

int askedExtended(const QString& text)
{
    int n = 0;
    for (const QString& t : DlgExtendMsgBox::askedTexts())
        n += t.contains(text) ? 1 : 0;
    return n;
}

bool allTabsEnabled(const frmRecoverStartup& screen)
{
    for (QFrame* tab : screen.tabs())
        if (!tab->isEnabled())
            return false;
    return true;
}

// The file ids a written backup folder lists in its Manifest.db.
QSet<QString> manifestIds(const QString& folder)
{
    QSet<QString> ids;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(folder + QStringLiteral("/Manifest.db"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT fileID FROM Files WHERE flags = 1"), db);
            while (q.next())
                ids.insert(q.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return ids;
}

QString fileId(const QString& domain, const QString& path)
{
    return BackupFixture::fileId(domain, path);
}

// The open extended question (not answered by the seam), or null.
DlgExtendMsgBox* openQuestion()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<DlgExtendMsgBox*>(w))
            if (box->isVisible())
                return box;
    return nullptr;
}

// The copy of a file in a written backup folder.
QByteArray unpackedFile(const QString& folder, const QString& id)
{
    QFile f(folder + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Lets everything already queued on the interface thread run: whatever the
// last step would set off has then begun (or, as checked after it, not).
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TstICloudPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noServiceSaysSo_data();
    void noServiceSaysSo();
    void typingCleansTheAppleId();
    void signInRefusals_data();
    void signInRefusals();
    void twoFactorSaysWhatToDo_data();
    void twoFactorSaysWhatToDo();
    void signInListsTheBackups();
    void listingFailureAsksThreeTimes();
    void signOutDuringTheListing();
    void sameNameAndDateReadApart_data();
    void sameNameAndDateReadApart();

    void downloadTwoKindsAndHandOver();
    void onlyDownloadedKindsScanAtOnce();
    void stopThenResume();
    void brokenDownloadScanTheDownloadedPart();
    void failingDownloadRetriesThreeTimes();
    void scanOfAnUnfinishedDownloadUnpacksFirst();
    void deleteAsksFirst();
    void earlierDownloadsNextRun();
    void closingDuringADownload();
    void sessionEndsDuringTheDownload();
    void sessionEndsWhileTheListIsMade_data();
    void sessionEndsWhileTheListIsMade();
    void backupChangedBeforeTheResume();
    void frozenServerEndsTheDownloadOnce();
    void resumeShowsTheProgressHad();
    void heldStopQuestionPausesTheSilence();
    void linksComeFromTheEdition_data();
    void linksComeFromTheEdition();
    void accountIsNotRecorded();
    void changedFilesReadInSingularAndPlural();

private:
    frmRecoverStartup* makeScreen(const QString& server);
    void signIn(const QString& appleId, const QString& password);
    void signInAndList();
    int rowOf(const QString& deviceName) const;
    DeviceBackup* backupAt(int row) const;
    int stateAt(int row) const;
    // Opens the chooser on the row and keeps only the given kinds.
    bool chooseKinds(int row, const QSet<int>& kinds);
    ICloudPage* page() const { return m_screen->iCloudPage(); }
    // The sign-in form's width as laid out on screen (the screen is shown
    // first); a message under it must wrap inside that width, whole.
    int signInFormWidth();
    void checkMessageInsideTheForm(int widthBefore);

    QTemporaryDir m_dir;
    LoopbackCloudServer* m_server = nullptr;
    frmRecoverStartup* m_screen = nullptr;
    QString m_photoId;
    QString m_phoneFolder;  // what the server serves of the phone
};

void TstICloudPage::initTestCase()
{
    qRegisterMetaType<DeviceBackup*>();
    QVERIFY(m_dir.isValid());
    JxResourceMgr::instance()->setCurrentLanguage(QStringLiteral("en"));
    freshDevices();

    // Two backups of one account: a newer phone with contacts, notes,
    // messages and a photo big enough to be caught mid-download, and an
    // older iPad with notes only.
    BackupFixture::Options phone;
    phone.udid = QStringLiteral("00008030-0000000000000001");
    phone.deviceName = QStringLiteral("Anna's iPhone");
    phone.lastBackupDate = QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC);
    phone.files = {
        {QStringLiteral("HomeDomain"), kContacts, randomBytes(700, 1)},
        {QStringLiteral("HomeDomain"), kNotes, randomBytes(900, 2)},
        {QStringLiteral("HomeDomain"), kMessages, randomBytes(1200, 3)},
        {QStringLiteral("CameraRollDomain"), kPhoto, randomBytes(3 * 1024 * 1024, 4)},
    };
    const BackupFixture::Result a = BackupFixture::write(m_dir.filePath(QStringLiteral("src")), phone);
    QVERIFY(a.ok);
    BackupFixture::Options pad;
    pad.udid = QStringLiteral("00008030-0000000000000002");
    pad.deviceName = QStringLiteral("Anna's iPad");
    pad.productType = QStringLiteral("iPad8,1");
    pad.lastBackupDate = QDateTime(QDate(2022, 11, 5), QTime(20, 0), Qt::UTC);
    pad.files = {{QStringLiteral("HomeDomain"), kNotes, randomBytes(400, 5)}};
    const BackupFixture::Result b = BackupFixture::write(m_dir.filePath(QStringLiteral("src")), pad);
    QVERIFY(b.ok);
    m_photoId = fileId(QStringLiteral("CameraRollDomain"), kPhoto);
    m_phoneFolder = a.path;

    m_server = new LoopbackCloudServer;
    QVERIFY(m_server->port() != 0);
    m_server->addAccount(kAccount, kPassword);
    m_server->addAccount(kTwoFactor, kPassword, true);
    QString error;
    QVERIFY2(m_server->addBackup(kAccount, a.path, QStringLiteral("phone"), &error), qPrintable(error));
    QVERIFY2(m_server->addBackup(kAccount, b.path, QStringLiteral("pad"), &error), qPrintable(error));
    // Another account with a backup of its own.
    m_server->addAccount(kOther, kPassword);
    QVERIFY2(m_server->addBackup(kOther, b.path, QStringLiteral("carl-pad"), &error), qPrintable(error));
}

void TstICloudPage::init()
{
    BoxAnswers::clearHistory();
    DlgExtendMsgBox::clearAskedTexts();
    m_server->clearRequests();
    m_server->setRateLimit(0);
    m_server->setLatency(0);
    m_server->setCorrupt(m_photoId, false);
    m_server->setFrozen(false);
    QVERIFY(m_server->replaceBackupFiles(QStringLiteral("phone"), m_phoneFolder));
    // Every test starts with nothing downloaded.
    QString backupCache;
    QString dataCache;
    PreferenceData::instance()->makeCacheFolders(backupCache, dataCache);
    QDir(backupCache).removeRecursively();
    QDir(dataCache).removeRecursively();
    for (const QString& root : PreferenceData::instance()->iCloudRoots()) {
        QDir(root + QStringLiteral("/BackupCache")).removeRecursively();
        QDir(root + QStringLiteral("/DataCache")).removeRecursively();
    }
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cfg"))
        .removeRecursively();
}

void TstICloudPage::cleanup()
{
    delete m_screen;
    m_screen = nullptr;
    while (DlgExtendMsgBox::pendingAnswers() > 0)
        DlgExtendMsgBox::ask(nullptr, QString(), QString(), {}, {}, {}, 0, 0, QString(), nullptr, nullptr);
    while (BoxAnswers::pendingAnswers() > 0)
        JxMessageBox::ask(nullptr, 0, QString(), QString(), JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Ok,
                          nullptr, nullptr);
}

frmRecoverStartup* TstICloudPage::makeScreen(const QString& server)
{
    PreferenceData::instance()->setICloudServer(server);
    m_screen = new frmRecoverStartup;
    m_screen->resize(1000, 700);
    m_screen->showiCloudPage();
    return m_screen;
}

void TstICloudPage::signIn(const QString& appleId, const QString& password)
{
    child<QLineEdit>(*m_screen, "leAppleID")->setText(appleId);
    child<QLineEdit>(*m_screen, "leApplePassword")->setText(password);
    QVERIFY(child<QAbstractButton>(*m_screen, "btniCloudSign")->isEnabled());
    QTest::mouseClick(child<QAbstractButton>(*m_screen, "btniCloudSign"), Qt::LeftButton);
}

void TstICloudPage::signInAndList()
{
    signIn(kAccount, kPassword);
    QTRY_VERIFY_WITH_TIMEOUT(page()->isListLoaded() && !page()->isWorkerRunning(), kLong);
}

int TstICloudPage::rowOf(const QString& deviceName) const
{
    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text().startsWith(deviceName))
            return row;
    return -1;
}

DeviceBackup* TstICloudPage::backupAt(int row) const
{
    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    const ICloudBackupEntry* entry = ICloudBackupRegistry::instance()->entry(table->item(row, 3)->data(Qt::UserRole).toInt());
    return entry ? entry->backup : nullptr;
}

int TstICloudPage::stateAt(int row) const
{
    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    const ICloudBackupEntry* entry = ICloudBackupRegistry::instance()->entry(table->item(row, 3)->data(Qt::UserRole).toInt());
    return entry ? entry->state : -1;
}

int TstICloudPage::signInFormWidth()
{
    if (!m_screen->isVisible()) {
        m_screen->show();
        if (!QTest::qWaitForWindowExposed(m_screen))
            return -1;
    }
    settle();
    return child<QWidget>(*m_screen, "frmiCloudSignContainer")->width();
}

void TstICloudPage::checkMessageInsideTheForm(int widthBefore)
{
    QVERIFY(widthBefore > 0);
    QCOMPARE(signInFormWidth(), widthBefore);
    auto* form = child<QWidget>(*m_screen, "frmiCloudSignContainer");
    auto* error = child<QLabel>(*m_screen, "lblError");
    QVERIFY(error->isVisible());
    const QRect inForm(error->mapTo(form, QPoint(0, 0)), error->size());
    QVERIFY2(form->rect().contains(inForm), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
        .arg(inForm.x()).arg(inForm.y()).arg(inForm.width()).arg(inForm.height()).arg(form->width()).arg(form->height())));
    // Every line of it is there.
    QVERIFY2(error->height() >= error->heightForWidth(error->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(error->height()).arg(error->heightForWidth(error->width()))));
}

bool TstICloudPage::chooseKinds(int row, const QSet<int>& kinds)
{
    m_screen->oniCloudTableTriggerOperate(row, OpDownload);
    DlgChooseiCloudDownload* dialog = page()->chooser();
    if (!dialog)
        return false;
    const QList<int> codes = dialog->codes();
    const QList<QCheckBox*> boxes = dialog->kindBoxes();
    for (int i = 0; i < codes.size(); ++i)
        boxes[i]->setChecked(kinds.contains(codes[i]));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnChooseNext")), Qt::LeftButton);
    return true;
}

// ---------------------------------------------------------------- the list

void TstICloudPage::sameNameAndDateReadApart_data()
{
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("shown");  // what each row's name says besides name and model
    QTest::newRow("two devices") << QStringList{"F2LXK0AAAAA1", "F2LXK0AAAAB2"} << QStringList{"17.2", "17.2"}
                                 << QStringList{"twin-a-1", "twin-a-2"}
                                 << QStringList{"serial \u2026AAA1", "serial \u2026AAB2"};
    QTest::newRow("one device, two versions") << QStringList{"F2LXK0AAAAA1", "F2LXK0AAAAA1"}
                                              << QStringList{"17.2", "16.7"} << QStringList{"twin-b-1", "twin-b-2"}
                                              << QStringList{"iOS 17.2", "iOS 16.7"};
    QTest::newRow("nothing but the backup") << QStringList{"F2LXK0AAAAA1", "F2LXK0AAAAA1"}
                                            << QStringList{"17.2", "17.2"}
                                            << QStringList{"twin-c-1000", "twin-c-2000"}
                                            << QStringList{"backup \u20261000", "backup \u20262000"};
}

void TstICloudPage::sameNameAndDateReadApart()
{
    QFETCH(QStringList, serials);
    QFETCH(QStringList, versions);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, shown);
    // Two backups of one name and model, made in the same minute.
    const QString account = ids.at(0) + QStringLiteral("@example.com");
    m_server->addAccount(account, kPassword);
    for (int i = 0; i < 2; ++i) {
        LoopbackCloudServer::BackupInfo info;
        info.id = ids.at(i);
        info.deviceName = QStringLiteral("Family iPhone");
        info.productType = QStringLiteral("iPhone12,1");
        info.serialNumber = serials.at(i);
        info.iosVersion = versions.at(i);
        info.backupTime = QDateTime(QDate(2024, 5, 2), QTime(8, 15), Qt::UTC).toSecsSinceEpoch();
        info.udid = QStringLiteral("00008030-00000000000000%1").arg(i + 10);
        QString error;
        QVERIFY2(m_server->addBackup(account, info, m_phoneFolder, &error), qPrintable(error));
    }
    makeScreen(m_server->url());
    signIn(account, kPassword);
    QTRY_VERIFY_WITH_TIMEOUT(page()->isListLoaded() && !page()->isWorkerRunning(), kLong);
    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    QCOMPARE(table->rowCount(), 2);
    const auto check = [&] {
        QStringList names;
        for (int row = 0; row < 2; ++row) {
            const QString name = table->item(row, 0)->text();
            QVERIFY2(name.startsWith(QStringLiteral("Family iPhone (iPhone 11, ")), qPrintable(name));
            QCOMPARE(table->item(row, 1)->text(), table->item(1 - row, 1)->text());
            const int i = ids.indexOf(backupAt(row)->backupId());
            QVERIFY(i >= 0);
            QVERIFY2(name.endsWith(shown.at(i) + QLatin1Char(')')), qPrintable(name));
        }
    };
    check();
    // A change of language names them again, still apart.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(m_screen, &change);
    check();
    // A row that reads differently anyway keeps its plain name.
    page()->session().signOut();
    page()->onBackToiCloudPage();
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    const QString plain = table->item(rowOf(QStringLiteral("Anna's iPhone")), 0)->text();
    QVERIFY2(!plain.contains(QStringLiteral(", ")), qPrintable(plain));
}

// ---------------------------------------------------------------- sign-in

void TstICloudPage::noServiceSaysSo_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("none set") << QString();
    // Plain HTTP carries the password in the clear: only to this computer.
    QTest::newRow("plain http elsewhere") << QStringLiteral("http://cloud.example.org:8080");
    QTest::newRow("not an address") << QStringLiteral("cloud");
}

void TstICloudPage::noServiceSaysSo()
{
    QFETCH(QString, server);
    makeScreen(server);
    auto* error = child<QLabel>(*m_screen, "lblError");
    QVERIFY(!error->isHidden());
    QVERIFY(error->text().contains(QStringLiteral("not available")));
    child<QLineEdit>(*m_screen, "leAppleID")->setText(kAccount);
    child<QLineEdit>(*m_screen, "leApplePassword")->setText(kPassword);
    QVERIFY(!child<QAbstractButton>(*m_screen, "btniCloudSign")->isEnabled());
    QVERIFY(!error->isHidden());
    // Return in a field tries and says the same, without starting anything.
    QTest::keyClick(child<QLineEdit>(*m_screen, "leApplePassword"), Qt::Key_Return);
    QVERIFY(!page()->isWorkerRunning());
    QCOMPARE(page()->verifyState(), int(ICloudPage::NoService));
    QCOMPARE(m_server->requestCount(QStringLiteral("/")), 0);
    // The message says where the address is set.
    QVERIFY(error->text().contains(QStringLiteral("Preferences")));

    // Preferences set a usable address: back in front, the page takes it up.
    PreferenceData::instance()->setICloudServer(m_server->url());
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(child<QWidget>(*m_screen, "pageFromiCloud"), &activate);
    QVERIFY(error->isHidden() || child<QWidget>(*m_screen, "frmVerifyiCloud")->isHidden());
    QVERIFY(child<QAbstractButton>(*m_screen, "btniCloudSign")->isEnabled());
    QTest::mouseClick(child<QAbstractButton>(*m_screen, "btniCloudSign"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page()->isListLoaded() && !page()->isWorkerRunning(), kLong);
}

void TstICloudPage::typingCleansTheAppleId()
{
    makeScreen(m_server->url());
    auto* id = child<QLineEdit>(*m_screen, "leAppleID");
    id->setText(QStringLiteral(" a b @x.com "));
    QCOMPARE(id->text(), QStringLiteral("ab@x.com"));
    // Return with an empty password asks for it and starts nothing.
    QTest::keyClick(id, Qt::Key_Return);
    QTRY_COMPARE(askedBoxes(QStringLiteral("Please enter password.")), 1);
    QVERIFY(!page()->isWorkerRunning());
    QVERIFY(!child<QAbstractButton>(*m_screen, "btniCloudSign")->isEnabled());
}

void TstICloudPage::signInRefusals_data()
{
    QTest::addColumn<QString>("appleId");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("authStatus"); // a forced status of /auth, 0 none
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("wrong password") << kAccount << "nope" << 0 << int(ICloudPage::WrongCredentials)
                                    << "Apple ID or Password is incorrect.";
    QTest::newRow("unknown id") << "who@example.com" << kPassword << 0 << int(ICloudPage::WrongCredentials)
                                << "Apple ID or Password is incorrect.";
    QTest::newRow("two-factor") << kTwoFactor << kPassword << 0 << int(ICloudPage::TwoFactor)
                                << "Two - Factor Authentication is turned on.";
    QTest::newRow("server error") << kAccount << kPassword << 500 << int(ICloudPage::ConnectionError)
                                  << "Internet Connection Error.";
    QTest::newRow("unavailable") << kAccount << kPassword << 503 << int(ICloudPage::ConnectionError)
                                 << "Internet Connection Error.";
}

void TstICloudPage::signInRefusals()
{
    QFETCH(QString, appleId);
    QFETCH(QString, password);
    QFETCH(int, authStatus);
    QFETCH(int, state);
    QFETCH(QString, text);
    makeScreen(m_server->url());
    const int formWidth = signInFormWidth();
    if (authStatus)
        m_server->failNext(QStringLiteral("/auth"), authStatus);
    signIn(appleId, password);
    QVERIFY(!allTabsEnabled(*m_screen));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QCOMPARE(page()->verifyState(), state);
    auto* error = child<QLabel>(*m_screen, "lblError");
    QVERIFY(!error->isHidden());
    QVERIFY2(error->text().contains(text), qPrintable(error->text()));
    QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudAccount"));
    // The password is gone, so the button waits for a new one; the tabs are usable again.
    QVERIFY(child<QLineEdit>(*m_screen, "leApplePassword")->text().isEmpty());
    QVERIFY(!child<QAbstractButton>(*m_screen, "btniCloudSign")->isEnabled());
    QVERIFY(child<QLineEdit>(*m_screen, "leAppleID")->isEnabled());
    QVERIFY(allTabsEnabled(*m_screen));
    // The message wraps inside the form, which keeps its width.
    checkMessageInsideTheForm(formWidth);
}

void TstICloudPage::twoFactorSaysWhatToDo_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("edition names no page") << QString();
    QTest::newRow("edition names a page") << QStringLiteral("https://help.example.org/two-factor?a=1&b=2");
}

void TstICloudPage::twoFactorSaysWhatToDo()
{
    QFETCH(QString, url);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("twostepUrl"), QString(), url);
    makeScreen(m_server->url());
    m_screen->setProperty("colorLink", QColor(QStringLiteral("#12ab34")));
    signIn(kTwoFactor, kPassword);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("twostepUrl"), QString(), QString());
    QCOMPARE(page()->verifyState(), int(ICloudPage::TwoFactor));
    const QString text = child<QLabel>(*m_screen, "lblError")->text();
    QVERIFY(text.contains(QStringLiteral("Two - Factor Authentication is turned on.")));
    // Never a link to nowhere, never a colour of its own.
    QVERIFY(!text.contains(QStringLiteral("#0000ff")));
    if (url.isEmpty()) {
        QVERIFY2(!text.contains(QStringLiteral("<a ")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Turn it off")));
    } else {
        QVERIFY2(text.contains(QStringLiteral("href=\"") + url.toHtmlEscaped() + QLatin1Char('"')), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("#12ab34")));
    }
}

void TstICloudPage::signInListsTheBackups()
{
    makeScreen(m_server->url());
    signIn(kAccount, kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudBackupInfo"),
                              kLong);
    QTRY_VERIFY_WITH_TIMEOUT(page()->isListLoaded() && !page()->isWorkerRunning(), kLong);
    QCOMPARE(child<QLabel>(*m_screen, "lblUserAccount")->text(), kAccount);
    QVERIFY(child<QWidget>(*m_screen, "btnBackToLogin")->isHidden());
    QVERIFY(allTabsEnabled(*m_screen));
    // The fields are emptied once the list is there.
    QVERIFY(child<QLineEdit>(*m_screen, "leApplePassword")->text().isEmpty());

    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    QCOMPARE(table->rowCount(), 2);
    // Newest first, whatever order the service listed them in.
    QVERIFY(table->item(0, 0)->text().startsWith(QStringLiteral("Anna's iPhone")));
    QVERIFY(table->item(1, 0)->text().startsWith(QStringLiteral("Anna's iPad")));
    QVERIFY(table->item(0, 1)->data(Qt::UserRole + 1).toLongLong()
            > table->item(1, 1)->data(Qt::UserRole + 1).toLongLong());
    for (int row = 0; row < 2; ++row) {
        const int index = table->item(row, 0)->data(Qt::UserRole).toInt();
        for (int column = 1; column < 4; ++column)
            QCOMPARE(table->item(row, column)->data(Qt::UserRole).toInt(), index);
        QCOMPARE(table->item(row, 2)->text(), kAccount);
        QVERIFY(!table->item(row, 0)->toolTip().isEmpty());
        // Nothing downloaded yet: the account's backups offer "Download".
        QCOMPARE(stateAt(row), int(DSNotDownloaded));
        QCOMPARE(ICloudBackupRegistry::operationForState(stateAt(row)), int(OpDownload));
    }
    QCOMPARE(child<QLabel>(*m_screen, "lbliCloudGetInfoTip")->text(),
             QStringLiteral("Select an iCloud backup file from list below to scan."));
}

void TstICloudPage::listingFailureAsksThreeTimes()
{
    makeScreen(m_server->url());
    m_server->failNext(QStringLiteral("/backups"), 500, 4);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        BoxAnswers::pushAnswer(JxMessageBox::Yes);
        signIn(kAccount, kPassword);
        QTRY_COMPARE_WITH_TIMEOUT(askedBoxes(QStringLiteral("Failure to obtain the backup file, try again?")),
                                  attempt, kLong);
        QTRY_COMPARE(page()->retryCount(), attempt);
        QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
        // Yes sends the user back to sign in again.
        QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudAccount"));
    }
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    signIn(kAccount, kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(askedBoxes(QStringLiteral("please try another mode to recover")), 1, kLong);
    QTRY_COMPARE(stackPage(*m_screen, "stackedWidget"), QStringLiteral("pageFromiPhone"));
    QCOMPARE(askedBoxes(QStringLiteral("try again?")), 3);
    QCOMPARE(page()->retryCount(), 0);
    QVERIFY(allTabsEnabled(*m_screen));
}

void TstICloudPage::signOutDuringTheListing()
{
    makeScreen(m_server->url());
    // The listing waits on a slow answer while the user signs out.
    m_server->setLatency(1500);
    signIn(kAccount, kPassword);
    QTRY_VERIFY_WITH_TIMEOUT(page()->isRetrievingList(), kLong);
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    emit child<QLabel>(*m_screen, "lblLogout")->linkActivated(QStringLiteral("#"));
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QCOMPARE(askedBoxes(QStringLiteral("Are you sure you want to sign out?")), 1);
    QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudAccount"));
    QCOMPARE(child<QTableWidget>(*m_screen, "tableiCloudInfo")->rowCount(), 0);
    QVERIFY(!page()->isListLoaded());
    // Nothing was downloaded, so there is no link to earlier downloads.
    QVERIFY(child<QLabel>(*m_screen, "lbliCloudGotoScanCache")->isHidden());
    QVERIFY(allTabsEnabled(*m_screen));
}

// ---------------------------------------------------------------- downloads

void TstICloudPage::downloadTwoKindsAndHandOver()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    const int row = rowOf(QStringLiteral("Anna's iPhone"));
    DeviceBackup* backup = backupAt(row);
    QVERIFY(backup);
    QVERIFY(chooseKinds(row, {CDT_Contact, CDT_Note}));
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QCOMPARE(handed.at(0).at(0).value<DeviceBackup*>(), backup);
    QCOMPARE(handed.at(0).at(1).toBool(), false);
    QVERIFY(!m_screen->isInFront());
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QVERIFY(!page()->isDownloading());
    QVERIFY(allTabsEnabled(*m_screen));
    QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudBackupInfo"));

    // The review's loading thread reads these kinds from the registry.
    QSet<int> toDownload;
    QSet<int> downloaded;
    ICloudBackupRegistry::instance()->typeSets(backup, toDownload, downloaded);
    QCOMPARE(toDownload + downloaded, QSet<int>({CDT_Contact, CDT_Note}));
    QCOMPARE(backup->downloadedTypes(), QSet<int>({CDT_Contact, CDT_Note}));
    QCOMPARE(stateAt(rowOf(QStringLiteral("Anna's iPhone"))), int(DSPartial));

    // An ordinary iTunes-format backup folder with exactly the chosen files.
    const QString folder = backup->getBackupPath();
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Info.plist")));
    const QSet<QString> ids = manifestIds(folder);
    const QString contacts = fileId(QStringLiteral("HomeDomain"), kContacts);
    QVERIFY(ids.contains(contacts));
    QVERIFY(ids.contains(fileId(QStringLiteral("HomeDomain"), kNotes)));
    QVERIFY(!ids.contains(fileId(QStringLiteral("HomeDomain"), kMessages)));
    QVERIFY(!ids.contains(m_photoId));
    QFile copy(folder + QLatin1Char('/') + contacts.left(2) + QLatin1Char('/') + contacts);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), randomBytes(700, 1));
    // The photo was never asked for.
    QCOMPARE(m_server->requestCount(QStringLiteral("/backups/phone/files/") + m_photoId), 0);
}

void TstICloudPage::onlyDownloadedKindsScanAtOnce()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPad")), {CDT_Note}));
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    m_screen->setInFront(true);
    const int downloads = m_server->requestCount(QStringLiteral("/backups/pad/files/"));

    // Keeping only what is there starts the scan without a download.
    const int row = rowOf(QStringLiteral("Anna's iPad"));
    QVERIFY(chooseKinds(row, {CDT_Note}));
    QTRY_COMPARE(handed.count(), 2);
    QCOMPARE(handed.at(1).at(1).toBool(), true);
    QVERIFY(!page()->isWorkerRunning());
    QCOMPARE(m_server->requestCount(QStringLiteral("/backups/pad/files/")), downloads);
    QSet<int> toDownload;
    QSet<int> downloaded;
    ICloudBackupRegistry::instance()->typeSets(backupAt(row), toDownload, downloaded);
    QVERIFY(toDownload.isEmpty());
    QCOMPARE(downloaded, QSet<int>({CDT_Note}));

    // Unchecking everything and going on does nothing.
    QVERIFY(chooseKinds(row, {}));
    settle();
    QCOMPARE(handed.count(), 2);
    QVERIFY(!page()->isWorkerRunning());
}

void TstICloudPage::stopThenResume()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    m_server->setRateLimit(256 * 1024);
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    const int row = rowOf(QStringLiteral("Anna's iPhone"));
    DeviceBackup* backup = backupAt(row);
    QVERIFY(chooseKinds(row, {CDT_CameraRoll}));
    QTRY_COMPARE_WITH_TIMEOUT(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudDownload"),
                              kLong);
    QVERIFY(!allTabsEnabled(*m_screen));
    // Some of the photo has arrived: the bar and the ratio show it.
    auto* bar = child<QProgressBar>(*m_screen, "progressBariCloudDownload");
    auto* ratio = child<QLabel>(*m_screen, "lbliCloudDownloadRatio");
    // The bar moves while the file list is read too; the ratio appears once
    // the files themselves arrive.
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 1 && !ratio->text().isEmpty(), kLong);
    const QString total = ratio->text().section(QLatin1Char('/'), 1);

    DlgExtendMsgBox::pushAnswer(7); // Stop
    QTest::mouseClick(child<QAbstractButton>(*m_screen, "btnDownloadiCloudStop"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    // Part of the photo has arrived, but no file is whole: nothing to scan yet.
    QCOMPARE(askedExtended(QStringLiteral("Are you sure to stop?")), 1);
    // Stopping asks nothing more and goes back to the list.
    QCOMPARE(askedExtended(QStringLiteral("downloading incomplete")), 0);
    QCOMPARE(handed.count(), 0);
    QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudBackupInfo"));
    QVERIFY(allTabsEnabled(*m_screen));
    QCOMPARE(stateAt(rowOf(QStringLiteral("Anna's iPhone"))), int(DSIncomplete));

    // "Resume Download" goes on without the chooser, from where it stopped:
    // the whole backup is counted, what arrived before included, so the bar
    // and the total go on where they stood.
    const int stoppedAt = bar->value();
    m_server->clearRequests();
    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    page()->oniCloudDoubleClicked(table->item(rowOf(QStringLiteral("Anna's iPhone")), 0));
    QVERIFY(!page()->chooser());
    QTRY_VERIFY_WITH_TIMEOUT(!ratio->text().isEmpty(), kLong);
    QCOMPARE(ratio->text().section(QLatin1Char('/'), 1), total);
    QVERIFY2(bar->value() >= stoppedAt, qPrintable(QStringLiteral("%1 < %2").arg(bar->value()).arg(stoppedAt)));
    m_server->setRateLimit(0);
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QCOMPARE(handed.at(0).at(0).value<DeviceBackup*>(), backup);
    QCOMPARE(handed.at(0).at(1).toBool(), false);
    bool resumed = false;
    for (const LoopbackCloudServer::Request& r : m_server->requests())
        resumed = resumed || (r.path.endsWith(m_photoId.toLatin1()) && !r.range.isEmpty());
    QVERIFY(resumed);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QCOMPARE(backup->downloadedTypes(), QSet<int>({CDT_CameraRoll}));
    QVERIFY(manifestIds(backup->getBackupPath()).contains(m_photoId));
}

void TstICloudPage::brokenDownloadScanTheDownloadedPart()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    // The photo never arrives intact; the contacts do.
    m_server->setCorrupt(m_photoId);
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    const int row = rowOf(QStringLiteral("Anna's iPhone"));
    DeviceBackup* backup = backupAt(row);
    DlgExtendMsgBox::pushAnswer(ICloudScanDownloaded);
    QVERIFY(chooseKinds(row, {CDT_Contact, CDT_CameraRoll}));
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QCOMPARE(askedExtended(QStringLiteral("scan the downloaded part")), 1);
    QCOMPARE(handed.at(0).at(1).toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QCOMPARE(backup->downloadedTypes(), QSet<int>({CDT_Contact}));
    const QSet<QString> ids = manifestIds(backup->getBackupPath());
    QVERIFY(ids.contains(fileId(QStringLiteral("HomeDomain"), kContacts)));
    QVERIFY(!ids.contains(m_photoId));
    // The photo is still owed: the row offers to resume.
    QCOMPARE(stateAt(rowOf(QStringLiteral("Anna's iPhone"))), int(DSIncomplete));
}

void TstICloudPage::failingDownloadRetriesThreeTimes()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    m_server->setCorrupt(m_photoId);
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    // Nothing of the photo alone can be unpacked, so the worker does not ask;
    // the screen asks, and "Continue" starts again three times at most.
    for (int i = 0; i < 3; ++i)
        DlgExtendMsgBox::pushAnswer(ICloudContinue);
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPhone")), {CDT_CameraRoll}));
    QTRY_COMPARE_WITH_TIMEOUT(askedBoxes(QStringLiteral("Download iCloud backup files failed")), 1, kLong);
    QCOMPARE(askedExtended(QStringLiteral("continue downloading or stop")), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QTRY_COMPARE(stackPage(*m_screen, "stackedWidget"), QStringLiteral("pageFromiPhone"));
    QCOMPARE(page()->retryCount(), 0);
    QCOMPARE(handed.count(), 0);
    QVERIFY(allTabsEnabled(*m_screen));
}

void TstICloudPage::scanOfAnUnfinishedDownloadUnpacksFirst()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    m_server->setCorrupt(m_photoId);
    const int row = rowOf(QStringLiteral("Anna's iPhone"));
    DeviceBackup* backup = backupAt(row);
    // The contacts arrive, the photo never does; the user stops there.
    DlgExtendMsgBox::pushAnswer(ICloudStopAnswer);
    QVERIFY(chooseKinds(row, {CDT_Contact, CDT_CameraRoll}));
    QTRY_COMPARE_WITH_TIMEOUT(askedExtended(QStringLiteral("scan the downloaded part")), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QCOMPARE(stateAt(rowOf(QStringLiteral("Anna's iPhone"))), int(DSIncomplete));
    QVERIFY(!QFileInfo::exists(backup->getBackupPath() + QStringLiteral("/Manifest.db")));

    // Signed out, the row is one of another account's: "Scan Downloaded".
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    emit child<QLabel>(*m_screen, "lblLogout")->linkActivated(QStringLiteral("#"));
    QTRY_COMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudAccount"));
    emit child<QLabel>(*m_screen, "lbliCloudGotoScanCache")->linkActivated(QStringLiteral("#"));
    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(stateAt(0), int(DSOtherIncomplete));
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    m_server->clearRequests();
    page()->oniCloudDoubleClicked(table->item(0, 0));
    // The arrived files are unpacked first; nothing is fetched.
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QCOMPARE(handed.at(0).at(1).toBool(), true);
    DeviceBackup* scanned = handed.at(0).at(0).value<DeviceBackup*>();
    QVERIFY(manifestIds(scanned->getBackupPath()).contains(fileId(QStringLiteral("HomeDomain"), kContacts)));
    QCOMPARE(m_server->requestCount(QStringLiteral("/")), 0);
    QSet<int> toDownload;
    QSet<int> downloaded;
    ICloudBackupRegistry::instance()->typeSets(scanned, toDownload, downloaded);
    QVERIFY((toDownload + downloaded).contains(CDT_Contact));
}

void TstICloudPage::deleteAsksFirst()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPad")), {CDT_Note}));
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    const int row = rowOf(QStringLiteral("Anna's iPad"));
    DeviceBackup* backup = backupAt(row);
    const QString folder = backup->getBackupPath();
    QVERIFY(QFileInfo(folder).isDir());
    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    const int index = table->item(row, 3)->data(Qt::UserRole).toInt();

    BoxAnswers::pushAnswer(JxMessageBox::No);
    m_screen->oniCloudTableTriggerOperate(row, OpDelete);
    QTRY_COMPARE(askedBoxes(QStringLiteral("Delete the downloaded iCloud backup")), 1);
    settle();
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(table->rowCount(), 2);

    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    m_screen->oniCloudTableTriggerOperate(row, OpDelete);
    QTRY_COMPARE(table->rowCount(), 1);
    QVERIFY(!QFileInfo::exists(folder));
    const ICloudBackupEntry* entry = ICloudBackupRegistry::instance()->entry(index);
    QVERIFY(entry);
    QCOMPARE(entry->state, int(DSDeleted));
    QVERIFY(!entry->backup);
}

void TstICloudPage::earlierDownloadsNextRun()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPhone")), {CDT_Note}));
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    delete m_screen;
    m_screen = nullptr;

    // The next run offers the download without a sign-in, even with no service.
    makeScreen(QString());
    auto* link = child<QLabel>(*m_screen, "lbliCloudGotoScanCache");
    QVERIFY(!link->isHidden());
    QSignalSpy scanned(m_screen, &frmRecoverStartup::sgiCloud);
    emit link->linkActivated(QStringLiteral("#"));
    QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudBackupInfo"));
    QVERIFY(!child<QWidget>(*m_screen, "btnBackToLogin")->isHidden());
    QVERIFY(child<QWidget>(*m_screen, "lblLogout")->isHidden());
    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    QCOMPARE(table->rowCount(), 1);
    // Not of a signed-in account, some kinds there: "Scan Downloaded".
    QCOMPARE(stateAt(0), int(DSOtherPartial));
    DeviceBackup* backup = backupAt(0);
    QCOMPARE(backup->downloadedTypes(), QSet<int>({CDT_Note}));
    page()->oniCloudDoubleClicked(table->item(0, 1));
    QCOMPARE(scanned.count(), 1);
    QCOMPARE(scanned.at(0).at(0).value<DeviceBackup*>(), backup);
    QCOMPARE(scanned.at(0).at(1).toBool(), true);

    // Back to the account page: the link is still there.
    QTest::mouseClick(child<QAbstractButton>(*m_screen, "btnBackToLogin"), Qt::LeftButton);
    QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudAccount"));
    QVERIFY(!link->isHidden());
}

void TstICloudPage::closingDuringADownload()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    m_server->setRateLimit(64 * 1024);
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPhone")), {CDT_CameraRoll}));
    QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>(*m_screen, "lbliCloudDownloadRatio")->text().isEmpty(), kLong);
    QPointer<ThreadLoadiCloud> worker = page()->worker();
    QVERIFY(worker);
    // Pausing for a question and then leaving: the worker stops, and
    // nothing it uses goes before it has.
    page()->pauseWork(true);
    delete m_screen;
    m_screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(!worker, kLong);
}

void TstICloudPage::sessionEndsDuringTheDownload()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    m_server->setRateLimit(256 * 1024);
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    const int row = rowOf(QStringLiteral("Anna's iPhone"));
    DeviceBackup* backup = backupAt(row);
    QVERIFY(chooseKinds(row, {CDT_Contact, CDT_CameraRoll}));
    // Cut in the middle of the photo: its transfer has begun and brought
    // more than the files before it.
    auto photoAsked = [this] {
        for (const LoopbackCloudServer::Request& r : m_server->requests())
            if (r.path.endsWith(m_photoId.toLatin1()))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(photoAsked(), kLong);
    auto* bar = child<QProgressBar>(*m_screen, "progressBariCloudDownload");
    const int before = bar->value();
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= before + 2, kLong);

    // The server restarts: the transfer is cut and the session is gone.
    m_server->restart();
    QTRY_COMPARE_WITH_TIMEOUT(askedBoxes(QStringLiteral("The iCloud session has ended")), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    // Told as what it is: no network question, no retry, no other mode.
    QCOMPARE(askedExtended(QStringLiteral("downloading incomplete")), 0);
    QCOMPARE(askedBoxes(QStringLiteral("another mode")), 0);
    QCOMPARE(handed.count(), 0);
    // Signed out, back at the sign-in with the Apple ID filled in.
    QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudAccount"));
    QCOMPARE(stackPage(*m_screen, "stackedWidget"), QStringLiteral("pageFromiCloud"));
    QCOMPARE(page()->verifyState(), int(ICloudPage::SessionEnded));
    auto* error = child<QLabel>(*m_screen, "lblError");
    QVERIFY(!error->isHidden());
    QVERIFY2(error->text().contains(QStringLiteral("Sign in again")), qPrintable(error->text()));
    QCOMPARE(child<QLineEdit>(*m_screen, "leAppleID")->text(), kAccount);
    QVERIFY(!page()->cloudAccess()->isSignedIn());
    QCOMPARE(page()->pendingResume(), backup);
    QVERIFY(allTabsEnabled(*m_screen));

    // Signing in again lists the account and the download goes on by itself,
    // from where it was cut.
    m_server->setRateLimit(0);
    m_server->clearRequests();
    child<QLineEdit>(*m_screen, "leApplePassword")->setText(kPassword);
    QTest::mouseClick(child<QAbstractButton>(*m_screen, "btniCloudSign"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QCOMPARE(handed.at(0).at(0).value<DeviceBackup*>(), backup);
    QCOMPARE(handed.at(0).at(1).toBool(), false);
    QVERIFY(!page()->pendingResume());
    bool resumed = false;
    for (const LoopbackCloudServer::Request& r : m_server->requests())
        resumed = resumed || (r.path.endsWith(m_photoId.toLatin1()) && !r.range.isEmpty());
    QVERIFY(resumed);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QCOMPARE(backup->downloadedTypes(), QSet<int>({CDT_Contact, CDT_CameraRoll}));
    QCOMPARE(unpackedFile(backup->getBackupPath(), m_photoId), randomBytes(3 * 1024 * 1024, 4));
    QCOMPARE(askedExtended(QStringLiteral("downloading incomplete")), 0);
}

void TstICloudPage::sessionEndsWhileTheListIsMade_data()
{
    QTest::addColumn<QString>("appleId");  // who signs in after the session ended
    QTest::addColumn<bool>("resumed");
    QTest::newRow("the same account: goes on") << kAccount << true;
    QTest::newRow("another account: nothing of it starts") << kOther << false;
}

void TstICloudPage::sessionEndsWhileTheListIsMade()
{
    QFETCH(QString, appleId);
    QFETCH(bool, resumed);
    makeScreen(m_server->url());
    const int formWidth = signInFormWidth();
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    const int row = rowOf(QStringLiteral("Anna's iPhone"));
    DeviceBackup* earlier = backupAt(row);
    QCOMPARE(stateAt(row), int(DSNotDownloaded));
    const QString folder = earlier->getBackupPath();
    // The service answers the first download's file list as for a session
    // that has expired: nothing of the download is written down yet.
    m_server->clearRequests();
    m_server->failNext(QStringLiteral("/backups/phone/files"), 401);
    QVERIFY(chooseKinds(row, {CDT_Contact, CDT_Note}));
    QTRY_COMPARE_WITH_TIMEOUT(askedBoxes(QStringLiteral("goes on from where it stopped")), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QCOMPARE(m_server->requestCount(QStringLiteral("/backups/phone/files")), 1);
    QCOMPARE(askedExtended(QStringLiteral("downloading incomplete")), 0);
    QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudAccount"));
    QCOMPARE(page()->verifyState(), int(ICloudPage::SessionEnded));
    QCOMPARE(page()->pendingResume(), earlier);
    // The message under the form wraps inside it: the form keeps its width.
    checkMessageInsideTheForm(formWidth);
    QVERIFY(!QTest::currentTestFailed());

    // Signing in again lists the account; its download starts by itself.
    m_server->clearRequests();
    child<QLineEdit>(*m_screen, "leAppleID")->setText(appleId);
    child<QLineEdit>(*m_screen, "leApplePassword")->setText(kPassword);
    QTest::mouseClick(child<QAbstractButton>(*m_screen, "btniCloudSign"), Qt::LeftButton);
    if (!resumed) {
        QTRY_VERIFY_WITH_TIMEOUT(page()->isListLoaded() && !page()->isWorkerRunning(), kLong);
        settle();
        QVERIFY(!page()->isWorkerRunning());
        QVERIFY(!page()->pendingResume());
        QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudBackupInfo"));
        QCOMPARE(rowOf(QStringLiteral("Anna's iPhone")), -1);
        QCOMPARE(m_server->requestCount(QStringLiteral("/backups/phone")), 0);
        QCOMPARE(handed.count(), 0);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Manifest.db")));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QVERIFY(!page()->pendingResume());
    QCOMPARE(m_server->requestCount(QStringLiteral("/backups/phone/files")), 1 + 2);  // the list, two files
    auto* backup = handed.at(0).at(0).value<DeviceBackup*>();
    QVERIFY(backup);
    QCOMPARE(backup->backupId(), QStringLiteral("phone"));
    QCOMPARE(backup->getBackupPath(), folder);
    QCOMPARE(backup->downloadedTypes(), QSet<int>({CDT_Contact, CDT_Note}));
    const QString contacts = fileId(QStringLiteral("HomeDomain"), kContacts);
    const QString notes = fileId(QStringLiteral("HomeDomain"), kNotes);
    QCOMPARE(manifestIds(folder), QSet<QString>({contacts, notes}));
    QCOMPARE(unpackedFile(folder, contacts), randomBytes(700, 1));
    QCOMPARE(unpackedFile(folder, notes), randomBytes(900, 2));
    QCOMPARE(askedExtended(QStringLiteral("downloading incomplete")), 0);
    QCOMPARE(stateAt(rowOf(QStringLiteral("Anna's iPhone"))), int(DSPartial));
}

void TstICloudPage::backupChangedBeforeTheResume()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    const int row = rowOf(QStringLiteral("Anna's iPhone"));
    DeviceBackup* backup = backupAt(row);
    // Contacts and notes first, then the photo on top, stopped midway.
    QVERIFY(chooseKinds(row, {CDT_Contact, CDT_Note}));
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    m_server->setRateLimit(256 * 1024);
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPhone")), {CDT_Contact, CDT_Note, CDT_CameraRoll}));
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>(*m_screen, "progressBariCloudDownload")->value() >= 1, kLong);
    DlgExtendMsgBox::pushAnswer(7); // Stop
    QTest::mouseClick(child<QAbstractButton>(*m_screen, "btnDownloadiCloudStop"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QCOMPARE(stateAt(rowOf(QStringLiteral("Anna's iPhone"))), int(DSIncomplete));

    // The phone backs up again: new contacts and a new photo (same sizes),
    // the notes as they were.
    BackupFixture::Options phone;
    phone.udid = QStringLiteral("00008030-0000000000000001");
    phone.deviceName = QStringLiteral("Anna's iPhone");
    phone.files = {
        {QStringLiteral("HomeDomain"), kContacts, randomBytes(700, 11)},
        {QStringLiteral("HomeDomain"), kNotes, randomBytes(900, 2)},
        {QStringLiteral("HomeDomain"), kMessages, randomBytes(1200, 3)},
        {QStringLiteral("CameraRollDomain"), kPhoto, randomBytes(3 * 1024 * 1024, 14)},
    };
    const BackupFixture::Result written = BackupFixture::write(m_dir.filePath(QStringLiteral("changed")), phone);
    QVERIFY(written.ok);
    QString error;
    QVERIFY2(m_server->replaceBackupFiles(QStringLiteral("phone"), written.path, &error), qPrintable(error));

    // The resume asks for the list again: what changed is fetched again,
    // what did not is kept, and the page says so.
    m_server->setRateLimit(0);
    m_server->clearRequests();
    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    page()->oniCloudDoubleClicked(table->item(rowOf(QStringLiteral("Anna's iPhone")), 0));
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 2, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QCOMPARE(askedExtended(QStringLiteral("downloading incomplete")), 0);
    QCOMPARE(handed.at(1).at(1).toBool(), false);
    const QString contacts = fileId(QStringLiteral("HomeDomain"), kContacts);
    const QString notes = fileId(QStringLiteral("HomeDomain"), kNotes);
    QCOMPARE(m_server->requestCount(QStringLiteral("/backups/phone/files")), 1 + 1 + 1); // list, contacts, photo
    QCOMPARE(m_server->requestCount(QStringLiteral("/backups/phone/files/") + notes), 0);
    for (const LoopbackCloudServer::Request& r : m_server->requests())
        QVERIFY2(r.range.isEmpty(), r.path.constData());  // the old part of the photo was not resumed
    const QString text = child<QLabel>(*m_screen, "lblDownloadiCloudStateInfo")->text();
    QVERIFY2(text.contains(QStringLiteral("changed on the iCloud server")) && text.contains(QStringLiteral("2 of its 3")),
             qPrintable(text));
    QCOMPARE(backup->downloadedTypes(), QSet<int>({CDT_Contact, CDT_Note, CDT_CameraRoll}));
    QCOMPARE(unpackedFile(backup->getBackupPath(), contacts), randomBytes(700, 11));
    QCOMPARE(unpackedFile(backup->getBackupPath(), notes), randomBytes(900, 2));
    QCOMPARE(unpackedFile(backup->getBackupPath(), m_photoId), randomBytes(3 * 1024 * 1024, 14));
}

void TstICloudPage::frozenServerEndsTheDownloadOnce()
{
    // The silence is counted on the program's clock, which the test moves
    // on while it looks (a fifth of a second at each look) instead of
    // waiting seconds for it.
    TestClock clock;
    const auto tick = [&clock] {
        clock.advance(200);
        return true;
    };
    makeScreen(m_server->url());
    page()->setStallSeconds(4);
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    m_server->setRateLimit(128 * 1024);
    // The contacts come first, then the photo, the messages and the notes.
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPhone")),
                        {CDT_Contact, CDT_Note, CDT_Message, CDT_CameraRoll}));
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>(*m_screen, "progressBariCloudDownload")->value() >= 1, kLong);

    // The server stops sending in the middle of the photo.
    m_server->clearRequests();
    m_server->setFrozen(true);
    auto* state = child<QLabel>(*m_screen, "lblDownloadiCloudStateInfo");
    QTRY_VERIFY2_WITH_TIMEOUT(tick() && state->text().contains(QStringLiteral("Waiting for the iCloud server")),
                              qPrintable(state->text()), kLong);
    // The silence allowed is spent once: the files still to come are not
    // each waited for in turn. The contacts arrived, so the question offers
    // to scan them, or to go on.
    QTRY_COMPARE_WITH_TIMEOUT((tick(), askedExtended(QStringLiteral("downloading incomplete"))), 1, kLong);
    QCOMPARE(m_server->requestCount(QStringLiteral("/backups/phone/files/")), 0);
    QTRY_VERIFY_WITH_TIMEOUT(openQuestion(), kLong);

    // The server answers again; Continue completes the download.
    m_server->setFrozen(false);
    m_server->setRateLimit(0);
    QAbstractButton* go = nullptr;
    for (QAbstractButton* b : openQuestion()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Continue"))
            go = b;
    QVERIFY(go);
    QTest::mouseClick(go, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    DeviceBackup* backup = handed.at(0).at(0).value<DeviceBackup*>();
    QCOMPARE(backup->downloadedTypes(), QSet<int>({CDT_Contact, CDT_Note, CDT_Message, CDT_CameraRoll}));
    QCOMPARE(unpackedFile(backup->getBackupPath(), m_photoId), randomBytes(3 * 1024 * 1024, 4));
    QCOMPARE(askedExtended(QStringLiteral("downloading incomplete")), 1);
}

void TstICloudPage::resumeShowsTheProgressHad()
{
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    m_server->setRateLimit(256 * 1024);
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPhone")), {CDT_CameraRoll}));
    auto* bar = child<QProgressBar>(*m_screen, "progressBariCloudDownload");
    auto* ratio = child<QLabel>(*m_screen, "lbliCloudDownloadRatio");
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 5 && !ratio->text().isEmpty(), kLong);
    DlgExtendMsgBox::pushAnswer(7); // Stop
    QTest::mouseClick(child<QAbstractButton>(*m_screen, "btnDownloadiCloudStop"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QCOMPARE(stateAt(rowOf(QStringLiteral("Anna's iPhone"))), int(DSIncomplete));
    const int had = bar->value();
    const QString hadRatio = ratio->text();

    // A slow server: the list is asked again first. Until the new run
    // counts, the page shows what the download had, and the bar never
    // drops below it on the way.
    m_server->setLatency(1500);
    QList<int> shown;
    connect(bar, &QProgressBar::valueChanged, this, [&shown](int v) { shown << v; });
    auto* table = child<QTableWidget>(*m_screen, "tableiCloudInfo");
    page()->oniCloudDoubleClicked(table->item(rowOf(QStringLiteral("Anna's iPhone")), 0));
    QVERIFY(page()->isWorkerRunning());
    QCOMPARE(stackPage(*m_screen, "stackedFromiCloud"), QStringLiteral("pageFromiCloudDownload"));
    QCOMPARE(bar->value(), had);
    QCOMPARE(ratio->text(), hadRatio);
    m_server->setLatency(0);
    m_server->setRateLimit(0);
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    for (int v : qAsConst(shown))
        QVERIFY2(v >= had, qPrintable(QStringLiteral("the bar went from %1 to %2").arg(had).arg(v)));

    // Another download of the backup (other kinds, through the chooser)
    // has its own list: it does not start from that bar.
    m_server->setLatency(1500);
    shown.clear();
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPhone")), {CDT_Note}));
    QVERIFY(page()->isWorkerRunning());
    QCOMPARE(bar->value(), 0);
    QVERIFY(ratio->text().isEmpty());
    m_server->setLatency(0);
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 2, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
}

void TstICloudPage::heldStopQuestionPausesTheSilence()
{
    // The silence allowed is 20 s on the program's clock. The server stops
    // sending; after some seconds of it the user opens the Stop question
    // and keeps it open for 30 s, then cancels. Time in the question is the
    // user's: the download ends once the rest of the 20 s has passed, not 20
    // s after the question. The clock moves a little at each look; on a busy
    // machine the worker sees it some looks late, so the end is judged
    // against the wrong answer (20 s after the question), not to the tick.
    TestClock clock;
    const auto tick = [&clock] {
        clock.advance(100);
        return true;
    };
    makeScreen(m_server->url());
    page()->setStallSeconds(20);
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    m_server->setRateLimit(128 * 1024);
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPhone")), {CDT_Contact, CDT_CameraRoll}));
    QTRY_VERIFY_WITH_TIMEOUT(child<QProgressBar>(*m_screen, "progressBariCloudDownload")->value() >= 1, kLong);
    m_server->setFrozen(true);
    auto* state = child<QLabel>(*m_screen, "lblDownloadiCloudStateInfo");
    const QRegularExpression waited(QStringLiteral("nothing received for (\\d+) s"));
    const auto silentSeconds = [&] {
        const QRegularExpressionMatch m = waited.match(state->text());
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(tick() && silentSeconds() >= 6, qPrintable(state->text()), kLong);
    const int before = silentSeconds();

    QTest::mouseClick(child<QAbstractButton>(*m_screen, "btnDownloadiCloudStop"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(openQuestion(), kLong);
    ThreadLoadiCloud* worker = page()->worker();
    QVERIFY(worker);
    QTRY_VERIFY_WITH_TIMEOUT(worker->isHeld(), kLong);
    for (int i = 0; i < 300; ++i)  // 30 s with the question open
        tick();
    settle();
    QCOMPARE(askedExtended(QStringLiteral("downloading incomplete")), 0);
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* b : openQuestion()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Cancel"))
            cancel = b;
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    const qint64 cancelledAt = Clock::monotonicMs();

    // The count goes on from where it stood...
    QTRY_VERIFY2_WITH_TIMEOUT(tick() && silentSeconds() > before, qPrintable(state->text()), kLong);
    // ...and the end comes once the 20 s are spent.
    QTRY_COMPARE_WITH_TIMEOUT((tick(), askedExtended(QStringLiteral("downloading incomplete"))), 1, kLong);
    const qint64 after = Clock::monotonicMs() - cancelledAt;
    QVERIFY(before >= 6);
    QVERIFY2(after < 19000,
             qPrintable(QStringLiteral("ended %1 ms after the question, %2 s of silence before it").arg(after).arg(before)));
    QTRY_VERIFY_WITH_TIMEOUT(openQuestion(), kLong);
    m_server->setFrozen(false);
    m_server->setRateLimit(0);
    for (QAbstractButton* b : openQuestion()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Cancel") || b->text() == QStringLiteral("Stop"))
            cancel = b;
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
}

void TstICloudPage::linksComeFromTheEdition_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key");
    QTest::newRow("privacy policy") << "lbliCloudTip2" << "privacyPolicyUrl";
    QTest::newRow("forgot password") << "lbliCloudForgetPassword" << "appleiCloudForgot";
}

void TstICloudPage::linksComeFromTheEdition()
{
    QFETCH(QString, label);
    QFETCH(QString, key);
    QList<QUrl> opened;
    bool browser = true;
    ICloudPage::setUrlOpenerForTest([&](const QUrl& url) {
        opened << url;
        return browser;
    });
    JxProductInfo::instance()->setExtendParam(key, QString(), QString());
    makeScreen(m_server->url());
    m_screen->setProperty("colorLink", QColor("#1a2b3c"));
    auto* link = child<QLabel>(*m_screen, label.toLatin1().constData());
    // The edition names no page: no dead "#" link.
    QVERIFY2(!link->text().contains(QStringLiteral("href")), qPrintable(link->text()));
    if (key == QLatin1String("appleiCloudForgot"))
        QVERIFY(link->isHidden());
    else
        QVERIFY(link->text().contains(QStringLiteral("NEVER record your Apple account info")));

    // The edition's page: opened in the browser.
    const QString url = QStringLiteral("https://help.example.org/icloud?a=1&b=2");
    JxProductInfo::instance()->setExtendParam(key, QString(), url);
    m_screen->setProperty("colorLink", QColor("#1a2b3c"));
    QVERIFY(!link->isHidden());
    QVERIFY2(link->text().contains(QStringLiteral("href=\"") + url.toHtmlEscaped() + QLatin1Char('"')),
             qPrintable(link->text()));
    QVERIFY(!link->openExternalLinks());
    emit link->linkActivated(url);
    QCOMPARE(opened, QList<QUrl>{QUrl(url)});
    QCOMPARE(BoxAnswers::history().size(), 0);

    // No browser answers: the page says so and gives the address.
    browser = false;
    emit link->linkActivated(url);
    QCOMPARE(opened.size(), 2);
    QCOMPARE(BoxAnswers::history().size(), 1);
    const JxMessageBox::Record said = BoxAnswers::history().last();
    QVERIFY2(said.text.contains(QStringLiteral("no web browser")) && said.text.contains(url.toHtmlEscaped()),
             qPrintable(said.text));
    BoxAnswers::clearHistory();

    // What is no web page is never handed to the desktop.
    emit link->linkActivated(QStringLiteral("file:///etc/passwd"));
    QCOMPARE(opened.size(), 2);
    QCOMPARE(BoxAnswers::history().size(), 1);

    JxProductInfo::instance()->setExtendParam(key, QString(), QString());
    ICloudPage::setUrlOpenerForTest({});
}

void TstICloudPage::accountIsNotRecorded()
{
    // "We NEVER record your Apple account info": after a download through
    // the page, no file the program wrote names the Apple ID.
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    QSignalSpy handed(m_screen, &frmRecoverStartup::sgiCloud);
    QVERIFY(chooseKinds(rowOf(QStringLiteral("Anna's iPhone")), {CDT_Contact}));
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, kLong);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isWorkerRunning(), kLong);
    QStringList folders = PreferenceData::instance()->iCloudRoots();
    folders << QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cfg");
    QString backupCache;
    QString dataCache;
    PreferenceData::instance()->makeCacheFolders(backupCache, dataCache);
    folders << backupCache << dataCache;
    int files = 0;
    for (const QString& folder : qAsConst(folders)) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            ++files;
            QVERIFY2(!f.readAll().contains(kAccount.toUtf8()), qPrintable(f.fileName()));
        }
    }
    QVERIFY(files > 3);

    // A later run finds the download as the account's again.
    delete m_screen;
    m_screen = nullptr;
    makeScreen(m_server->url());
    signInAndList();
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(child<QTableWidget>(*m_screen, "tableiCloudInfo")->rowCount(), 2);
    QCOMPARE(stateAt(rowOf(QStringLiteral("Anna's iPhone"))), int(DSPartial));
}

void TstICloudPage::changedFilesReadInSingularAndPlural()
{
    // The line the download page adds for a backup that changed on the
    // server, as the English user reads it.
    const auto line = [](int changed, int total) {
        return ICloudPage::tr("The backup changed on the iCloud server since the download began: %n of its %1 files are "
                              "downloaded again, the others are kept.", nullptr, changed)
            .arg(total);
    };
    QVERIFY2(line(1, 62).contains(QStringLiteral("1 of its 62 files is downloaded again")), qPrintable(line(1, 62)));
    QVERIFY2(line(2, 62).contains(QStringLiteral("2 of its 62 files are downloaded again")), qPrintable(line(2, 62)));
    const QString all = ICloudPage::tr("The backup changed on the iCloud server since the download began: its %n file(s) "
                                       "are downloaded again.", nullptr, 1);
    QVERIFY2(all.contains(QStringLiteral("its 1 file is downloaded again")), qPrintable(all));
}

QTEST_MAIN(TstICloudPage)
#include "tst_icloudpage.moc"
