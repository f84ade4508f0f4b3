#include "BoxAnswers.h"
#include "NotePasswordCache.h"
#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DlgStartRecover.h"
#include "JxFileDialog.h"
#include "JxFolderOpener.h"
#include "JxLinkOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxRecommend.h"
#include "JxSettings.h"
#include "Log.h"
#include "MainWindow.h"
#include "PasswordTestEnv.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "RecordFixture.h"
#include "StandInExporter.h"
#include "RecoverRun.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"
#include "dlgRecommend.h"
#include "dlgRecoverProgress.h"
#include "frmRecoverReview.h"
#include "../support/LeaveAnswer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

// Recovery from a loaded review as a user runs it: the folder dialog, the
// progress with its stop question, the messages afterwards, the folder
// opened (or not) and the recommendation offered (or not).
struct UrlRecorder {
    QList<QUrl> urls;
    // What the desktop is handed (folders and links) goes here, never to a
    // file manager or a browser.
    void record()
    {
        const auto take = [this](const QUrl& url) {
            urls << url;
            return true;
        };
        JxFolderOpener::setOpener(take);
        JxLinkOpener::setOpener(take);
    }
};

class TstRecoverFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void recovers_data();
    void recovers();
    void restoreModeWritesShownKindsOnly();
    void partnerEditionOffer_data();
    void partnerEditionOffer();

private:
    QTemporaryDir m_home;
    StandInPlan m_plan;
    UrlRecorder m_opened;
    QScopedPointer<MainWindow> m_window;
    int m_rows = 0;
};

namespace {
// A device name no folder can carry as it is.
const QString kDeviceName = QStringLiteral("  Ann's/iPhone: \"7\"?  ");
const QString kFolderName = QStringLiteral("Ann'siPhone 7");
const QString kModeTitle = QStringLiteral("Recover from iTunes Backup File");
const QList<int> kMarkedKinds = {DT_Message, DT_Contact, DT_Note};

enum Answer { Cancel, Confirm, BrowseThenConfirm };
enum Run { Complete, StopYes, StopNo, FailAfterTwo };

template <typename T>
T* shown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<T*>(w))
            if (dlg->isVisible())
                return dlg;
    return nullptr;
}

QStringList boxTexts()
{
    QStringList texts;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        texts << r.text;
    return texts;
}

// Recovery folders made below root: <root>/<name>/<time>/<mode title>.
QStringList madeFolders(const QString& root, const QString& title = kModeTitle)
{
    QStringList found;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1Char('/') + title))
            found << path;
    }
    return found;
}

int filesBelow(const QString& folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

QByteArray recommendationXml(int id)
{
    return QStringLiteral("<r><id>offer-%1</id><mirelleExport>1</mirelleExport>"
                          "<info lang=\"en\"><title>Try $COLOR</title><tips>One</tips>"
                          "<link>https://example.org/get</link></info></r>")
        .arg(id)
        .toUtf8();
}
} // namespace

void TstRecoverFlow::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    SetLogfile2(m_home.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    JxSettings::instance()->setFileName(m_home.filePath(QStringLiteral("settings.ini")));
    BoxAnswers::setTestMode(true);
    ProgramLauncher::setTestMode(true);
    // Opening the folder and the offer's link goes to the recorder.
    m_opened.record();
    RecoverRun::setExporterFactory([this] { return std::make_unique<StandInExporter>(&m_plan); });

    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/MobileSync/Backup");
    QVERIFY(QDir().mkpath(root));
    BackupFixture::Options o;
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    o.deviceName = kDeviceName;
    // The fixture's locked note opens with its password, remembered for the device.
    NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
    QVERIFY(BackupFixture::write(root, o).ok);
    CiTunesBackupManager::getInstance()->searchBackups();
    QCOMPARE(CiTunesBackupManager::getInstance()->numberOfBackups(), 1);

    m_window.reset(new MainWindow);
    frmRecoverReview* screen = m_window->reviewScreen();
    m_window->slStartiTunes(0u);
    QVERIFY(leaveanswer::startAnswered(m_window->reviewScreen()));
    QVERIFY(m_window->isReviewPageCurrent());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    for (int kind : kMarkedKinds)
        QVERIFY(screen->resultStore()->getVqData(kind) && screen->resultStore()->getVqData(kind)->allCount(0) >= 2);
}

void TstRecoverFlow::cleanupTestCase()
{
    JxFolderOpener::setOpener({});
    JxLinkOpener::setOpener({});
    m_window.reset();
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

void TstRecoverFlow::recovers_data()
{
    QTest::addColumn<bool>("marked");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("run");
    QTest::addColumn<bool>("folderBlocked");   // a file where the device's folder goes
    QTest::addColumn<bool>("offer");           // recommendation data present
    QTest::addColumn<QString>("message");      // regular expression of the one box; "" none
    QTest::addColumn<int>("files");            // written into the recovery folder; -1 no folder
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("fileManager");     // false: no file manager takes the folder

    QTest::newRow("nothing marked") << false << int(Confirm) << int(Complete) << false << true
                                    << "^Please check item\\(s\\) to recover\\.$" << -1 << false << false << true;
    QTest::newRow("folder dialog cancelled") << true << int(Cancel) << int(Complete) << false << true << "" << -1
                                             << false << false << true;
    QTest::newRow("written, no recommendation data") << true << int(Confirm) << int(Complete) << false << false << ""
                                                     << 6 << true << false << true;
    QTest::newRow("written, recommendation offered") << true << int(Confirm) << int(Complete) << false << true << ""
                                                     << 6 << true << true << true;
    QTest::newRow("another folder chosen") << true << int(BrowseThenConfirm) << int(Complete) << false << false << ""
                                           << 6 << true << false << true;
    QTest::newRow("stopped: what was written is told, folder opened")
        << true << int(Confirm) << int(StopYes) << false << false
        << "^The recovery was stopped\\. What was written before the stop \\(1 file\\(s\\), .*\\) is in \".*\"\\.$"
        << 1 << true << false << true;
    QTest::newRow("stop question answered Cancel: goes on")
        << true << int(Confirm) << int(StopNo) << false << false << "" << 6 << true << false << true;
    QTest::newRow("export fails: told, folder not opened, nothing offered")
        << true << int(Confirm) << int(FailAfterTwo) << false << true
        << "^The recovery failed: No space left on device\nWhat was written before the failure \\(2 file\\(s\\), .*\\) is in \".*\"\\.$"
        << 2 << false << false << true;
    QTest::newRow("folder cannot be made") << true << int(Confirm) << int(Complete) << true << true
                                           << "^The folder \".*\" cannot be created, so nothing was recovered\\." << -1
                                           << false << false << true;
    QTest::newRow("written, no file manager: told where the folder is")
        << true << int(Confirm) << int(Complete) << false << false
        << "^<p>The folder could not be opened: no file manager answered on this computer\\. You can find the folder "
           "here:</p><p>.*</p>$"
        << 6 << false << false << false;
}

void TstRecoverFlow::recovers()
{
    QFETCH(bool, marked);
    QFETCH(int, answer);
    QFETCH(int, run);
    QFETCH(bool, folderBlocked);
    QFETCH(bool, offer);
    QFETCH(QString, message);
    QFETCH(int, files);
    QFETCH(bool, opened);
    QFETCH(bool, offered);
    QFETCH(bool, fileManager);

    frmRecoverReview* screen = m_window->reviewScreen();
    VqBackup* store = screen->resultStore();
    BoxAnswers::clearHistory();
    m_opened.urls.clear();
    m_plan = StandInPlan();
    ++m_rows;

    // Two items of each of three kinds.
    store->resetRecoverStat();
    if (marked)
        for (int kind : kMarkedKinds)
            for (int i = 0; i < 2; ++i)
                store->getVqData(kind)->setRecover(store->getVqData(kind)->at(i, true), true);

    QTemporaryDir out(m_home.filePath(QStringLiteral("out-XXXXXX")));
    QTemporaryDir other(m_home.filePath(QStringLiteral("other-XXXXXX")));
    PreferenceData::instance()->setOutputFolder(out.path());
    if (folderBlocked) {
        QFile block(out.filePath(kFolderName));
        QVERIFY(block.open(QIODevice::WriteOnly));
    }
    const QString target = answer == BrowseThenConfirm ? other.path() : out.path();

    for (const char* key : {"Recommend/data", "Recommend/enabled", "Recommend/mirelleExport", "Recommend/dont"})
        JxSettings::instance()->removeApplicationParam(QLatin1String(key));
    JxRecommend::instance()->reloadFromSettings();
    if (offer)
        QVERIFY(JxRecommend::instance()->loadXml(recommendationXml(m_rows)));

    if (run == StopYes || run == StopNo) {
        // The user's Cancel comes while the first file is being written.
        m_plan.afterRange = [](CIProgressCallback* cb) { static_cast<RecoverProgress*>(cb)->pauseHere(); };
    }
    if (run == FailAfterTwo)
        m_plan.failAfter = 2;

    Script s;
    bool folderAsked = false;
    bool recommendationShown = false;
    QString recommendationTitle;
    s.when([] { return shown<DlgStartRecover>() != nullptr; }, [&] {
        folderAsked = true;
        DlgStartRecover* dlg = shown<DlgStartRecover>();
        if (answer == Cancel) {
            dlg->findChild<QPushButton*>("btnDlgCancel")->click();
            return;
        }
        if (answer == BrowseThenConfirm) {
            JxFileDialog::pushChosenPath(other.path());
            dlg->findChild<QToolButton*>("btnOutputFolderBrowse")->click();
            return;
        }
        dlg->findChild<QPushButton*>("btnDlgRecover")->click();
    });
    if (answer == BrowseThenConfirm) {
        // The chooser answers later; Recover once its folder is in the edit.
        s.when([&other] {
            DlgStartRecover* dlg = shown<DlgStartRecover>();
            return dlg && dlg->findChild<QLineEdit*>("editOutputFolder")->text() == QDir::toNativeSeparators(other.path());
        }, [] { shown<DlgStartRecover>()->findChild<QPushButton*>("btnDlgRecover")->click(); });
    }
    if (run == StopYes || run == StopNo) {
        s.when([] {
            dlgRecoverProgress* dlg = shown<dlgRecoverProgress>();
            return dlg && dlg->recoverRun()->isPaused();
        }, [run] {
            BoxAnswers::pushAnswer(run == StopYes ? JxMessageBox::Yes : JxMessageBox::Cancel);
            shown<dlgRecoverProgress>()->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        });
    }
    if (offered) {
        s.when([] { return shown<dlgRecommend>() != nullptr; }, [&] {
            recommendationShown = true;
            dlgRecommend* dlg = shown<dlgRecommend>();
            recommendationTitle = dlg->findChild<QLabel*>("lblTitle")->text();
            dlg->findChild<QToolButton*>("btnDownload")->click();
        });
    }
    QList<QUrl> tried;  // what was handed to a desktop without a file manager
    if (!fileManager)
        JxFolderOpener::setOpener([&tried](const QUrl& url) {
            tried << url;
            return false;
        });
    const QDateTime before = QDateTime::currentDateTime();
    screen->startRecover();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isRecovering(), 60000);
    const QDateTime after = QDateTime::currentDateTime();
    m_opened.record();

    QCOMPARE(folderAsked, marked);
    const QStringList texts = boxTexts();
    // A stop question comes first when the user pressed Cancel.
    const QStringList told = texts.filter(QRegularExpression("^(?!Are you sure you want to stop)"));
    if (run == StopYes || run == StopNo)
        QCOMPARE(texts.size() - told.size(), 1);
    if (message.isEmpty())
        QVERIFY2(told.isEmpty(), qPrintable(told.join(" | ")));
    else {
        QCOMPARE(told.size(), 1);
        QVERIFY2(QRegularExpression(message).match(told.first()).hasMatch(), qPrintable(told.first()));
    }

    const QStringList made = madeFolders(target);
    if (files < 0) {
        QVERIFY(made.isEmpty());
        QCOMPARE(m_plan.exports, 0);
    } else {
        QCOMPARE(made.size(), 1);
        // <output folder>/<device name made safe>/<local time>/<mode title>
        const QString time = QFileInfo(made.first()).dir().dirName();
        const QDateTime at = QDateTime::fromString(time, "yyyy-MM-dd hh-mm-ss");
        QVERIFY2(at.isValid(), qPrintable(time));
        QVERIFY(at >= before.addMSecs(-before.time().msec()) && at <= after);
        QCOMPARE(made.first(), QStringLiteral("%1/%2/%3/%4").arg(target, kFolderName, time, kModeTitle));
        QCOMPARE(filesBelow(made.first()), files);
        QCOMPARE(m_plan.types, QVector<int>({DT_Message, DT_Contact, DT_Note}));
        QCOMPARE(m_plan.mirelle, offer);
        QVERIFY(!m_plan.fromDFU);
    }
    QList<QUrl> folderOpened;
    for (const QUrl& url : m_opened.urls)
        if (url.isLocalFile())
            folderOpened << url;
    QCOMPARE(folderOpened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(folderOpened.first().toLocalFile(), made.value(0));
    if (!fileManager) {
        // The folder was offered to the desktop, and its path is in the message.
        QCOMPARE(tried, QList<QUrl>{QUrl::fromLocalFile(made.value(0))});
        QVERIFY2(told.first().contains(made.value(0).toHtmlEscaped()), qPrintable(told.first()));
    }
    QCOMPARE(recommendationShown, offered);
    if (offered) {
        QVERIFY(recommendationTitle.startsWith("Try #"));
        QVERIFY(m_opened.urls.contains(QUrl("https://example.org/get")));
    }
    QVERIFY(!shown<dlgRecoverProgress>());
}

void TstRecoverFlow::restoreModeWritesShownKindsOnly()
{
    // A backup handed over by the backup page for its contacts only.
    const QString folder = CiTunesBackupManager::getInstance()->backupByIndex(0)->backupPath();
    MainWindow w;
    frmRecoverReview* screen = w.reviewScreen();
    w.onShowBRBackup(folder, {DT_Contact});
    QVERIFY(leaveanswer::startAnswered(screen));
    QVERIFY(w.isReviewPageCurrent());
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isLoading(); }, 60000));
    VqBackup* store = screen->resultStore();
    QVERIFY(store->isRestore());
    VqData* contacts = store->getVqData(DT_Contact);
    QVERIFY(contacts && contacts->allCount(0) >= 2);
    contacts->setRecover(contacts->at(0, true), true);
    // Marks left in kinds the page did not hand over.
    auto* note = new VqNoteItem({QStringLiteral("Shopping")});
    auto* message = new VqAbstractItem({QStringLiteral("Hello")});
    store->createVqData(DT_Note)->addItem(note);
    store->createVqData(DT_Message)->addItem(message);
    store->getVqData(DT_Note)->setRecover(note, true);
    store->getVqData(DT_Message)->setRecover(message, true);

    QTemporaryDir out(m_home.filePath(QStringLiteral("restore-XXXXXX")));
    PreferenceData::instance()->setOutputFolder(out.path());
    QVERIFY(JxRecommend::instance()->loadXml(recommendationXml(1000)));
    QVERIFY(!JxRecommend::instance()->isHidden());
    BoxAnswers::clearHistory();
    m_opened.urls.clear();
    m_plan = StandInPlan();
    m_plan.afterRange = [](CIProgressCallback* cb) { static_cast<RecoverProgress*>(cb)->pauseHere(); };

    Script s;
    QString button;
    QString tip;
    s.when([] { return shown<DlgStartRecover>() != nullptr; }, [&button] {
        auto* ok = shown<DlgStartRecover>()->findChild<QPushButton*>("btnDlgRecover");
        button = ok->text();
        ok->click();
    });
    s.when([] {
        dlgRecoverProgress* dlg = shown<dlgRecoverProgress>();
        return dlg && dlg->recoverRun()->isPaused();
    }, [&tip] {
        tip = shown<dlgRecoverProgress>()->findChild<QLabel*>("lblTip")->text();
        // Asked, then let go on.
        BoxAnswers::pushAnswer(JxMessageBox::Cancel);
        shown<dlgRecoverProgress>()->reject();
    });
    bool offered = false;
    s.when([] { return shown<dlgRecommend>() != nullptr; }, [&offered] {
        offered = true;
        shown<dlgRecommend>()->reject();
    });
    screen->startRecover();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isRecovering(), 60000);

    QCOMPARE(button, QStringLiteral("Restore"));
    QCOMPARE(tip, QStringLiteral("Restoring data, please wait..."));
    QCOMPARE(boxTexts(), QStringList{"Are you sure you want to stop the restore process?\n"
                                     "If stop, the selected files can't be restored completely."});
    QCOMPARE(m_plan.types, QVector<int>{DT_Contact});
    // A note of a kind not handed over loses its mark; other rows keep theirs.
    QCOMPARE(store->getVqData(DT_Note)->recoverCount(), 0);
    QCOMPARE(store->getVqData(DT_Message)->recoverCount(), 1);
    const QStringList made = madeFolders(out.path(), QStringLiteral("Restored Data"));
    QCOMPARE(made.size(), 1);
    QCOMPARE(filesBelow(made.first()), 1);
    QCOMPARE(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(made.first())});
    QVERIFY(!offered);
}

void TstRecoverFlow::partnerEditionOffer_data()
{
    QTest::addColumn<bool>("affiliate");
    QTest::addColumn<QString>("recommend"); // the partner's "Recommend"; null: none
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("link");
    const QString maker = QStringLiteral("https://maker.example/get");
    const QString partner = QStringLiteral("https://partner.example/get");
    QTest::newRow("partner switched it on") << true << "1" << true << "Try it" << partner;
    QTest::newRow("any number but 0 is on") << true << "2" << true << "Try it" << partner;
    QTest::newRow("partner switched it off") << true << "0" << false << "" << "";
    QTest::newRow("partner says nothing: off") << true << QString() << false << "" << "";
    QTest::newRow("other editions do not ask the partner's table")
        << false << "0" << true << "<b>Try</b> it" << maker;
}

void TstRecoverFlow::partnerEditionOffer()
{
    QFETCH(bool, affiliate);
    QFETCH(QString, recommend);
    QFETCH(bool, offered);
    QFETCH(QString, title);
    QFETCH(QString, link);

    // The edition's resources: its offer and the partner's table.
    QTemporaryDir resources(m_home.filePath(QStringLiteral("resources-XXXXXX")));
    QFile shipped(resources.filePath(QStringLiteral("recommend.xml")));
    QVERIFY(shipped.open(QIODevice::WriteOnly));
    shipped.write("<r><id>shipped</id><info lang=\"en\"><title><b>Try</b> it</title><tips>One</tips>"
                  "<link>https://maker.example/get</link></info></r>");
    shipped.close();
    QFile table(resources.filePath(QStringLiteral("affiliate.xml")));
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write("<affiliate><affext_recommend>"
                + (recommend.isNull() ? QByteArray() : "<Recommend value=\"" + recommend.toUtf8() + "\"/>")
                + "<Recommend_download_url_en value=\"https://partner.example/get\"/></affext_recommend></affiliate>");
    table.close();
    for (const char* key : {"Recommend/data", "Recommend/enabled", "Recommend/mirelleExport", "Recommend/dont"})
        JxSettings::instance()->removeApplicationParam(QLatin1String(key));
    JxProductInfo::instance()->setValue(QStringLiteral("affiliate"),
                                        affiliate ? QStringLiteral("1") : QStringLiteral("0"));
    // A new start of the offer with that edition.
    JxRecommend::release();
    qputenv("KALDERON_RESOURCES", resources.path().toLocal8Bit());
    JxRecommend::instance();
    qunsetenv("KALDERON_RESOURCES");
    QVERIFY(!JxRecommend::instance()->isHidden());

    frmRecoverReview* screen = m_window->reviewScreen();
    VqBackup* store = screen->resultStore();
    store->resetRecoverStat();
    store->getVqData(DT_Contact)->setRecover(store->getVqData(DT_Contact)->at(0, true), true);
    QTemporaryDir out(m_home.filePath(QStringLiteral("out-XXXXXX")));
    PreferenceData::instance()->setOutputFolder(out.path());
    BoxAnswers::clearHistory();
    m_opened.urls.clear();
    m_plan = StandInPlan();

    Script s;
    s.when([] { return shown<DlgStartRecover>() != nullptr; },
           [] { shown<DlgStartRecover>()->findChild<QPushButton*>("btnDlgRecover")->click(); });
    bool shownOffer = false;
    QString shownTitle;
    s.when([] { return shown<dlgRecommend>() != nullptr; }, [&] {
        shownOffer = true;
        dlgRecommend* dlg = shown<dlgRecommend>();
        if (auto* label = dlg->findChild<QLabel*>("lblTitle"))
            shownTitle = label->text();
        dlg->findChild<QToolButton*>("btnDownload")->click();
    });
    screen->startRecover();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isRecovering(), 60000);
    JxProductInfo::instance()->setValue(QStringLiteral("affiliate"), QStringLiteral("0"));
    JxRecommend::release();

    QCOMPARE(madeFolders(out.path()).size(), 1);
    QCOMPARE(shownOffer, offered);
    QCOMPARE(shownTitle, title);
    QList<QUrl> web;
    for (const QUrl& url : m_opened.urls)
        if (!url.isLocalFile())
            web << url;
    QCOMPARE(web, link.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(link)});
}

QTEST_MAIN(TstRecoverFlow)
#include "tst_recoverflow.moc"
