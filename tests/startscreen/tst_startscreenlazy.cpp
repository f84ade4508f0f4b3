#include "FrmBackupRestore.h"
#include "ICloudPage.h"
#include "JxProductInfo.h"
#include "RepairPage.h"
#include "frmRecoverStartup.h"
#include "../support/SkinSheet.h"
#include "../support/StartScreenPages.h"

#include <QtTest>
#include <QtWidgets>

#include <functional>

// The start screen's pages a user does not see at first (iCloud, System
// Repair, Backup & Restore) are made when first shown or first asked for;
// a page made late looks and reads as one made at once.
class TstStartScreenLazy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void notMadeUntilShown_data();
    void notMadeUntilShown();
    void madeForACallerWithoutShowing_data();
    void madeForACallerWithoutShowing();
    void leavingAsksNothingOfPagesNeverMade();
    void madeAfterALanguageSwitchIsTranslated_data();
    void madeAfterALanguageSwitchIsTranslated();
    void madeAfterASkinSwitchIsSkinned_data();
    void madeAfterASkinSwitchIsSkinned();
};

namespace {
// Marks every text looked up, in any context.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char*, const char* source, const char* = nullptr, int = -1) const override
    {
        return QStringLiteral("[T]") + QString::fromUtf8(source);
    }
    bool isEmpty() const override { return false; }
};

// The object name the page carries once made.
const char* const kICloud = "pageFromiCloud";
const char* const kRepair = "pageFixiOStoNormal";
const char* const kBackup = "frmBackupRestore";

void show(frmRecoverStartup& screen, const QString& page, bool fromDevicePage = false)
{
    if (fromDevicePage) // the device page's "fix" button, shown for a device in recovery or DFU mode
        screen.findChild<QAbstractButton*>("btnFixiOS_2")->click();
    else if (page == QLatin1String(kICloud))
        QTest::mouseRelease(screen.tabs().at(2), Qt::LeftButton, {}, QPoint(2, 2));
    else if (page == QLatin1String(kRepair))
        screen.showJob(1);
    else
        screen.showJob(2);
}

QWidget* shownPage(frmRecoverStartup& screen)
{
    return screen.findChild<QStackedWidget*>("stackedWidget")->currentWidget();
}

// The page's view: the stacked page itself, or the backup page's holder.
QWidget* madePage(frmRecoverStartup& screen, const QString& page)
{
    const QList<QWidget*> found = screen.findChildren<QWidget*>(page);
    return found.size() == 1 ? found.first() : nullptr;
}

// Every label's and button's text in the page, by object name, in name
// order (the order of a page's children is not what is compared).
QStringList textsOf(QWidget* page)
{
    QStringList out;
    for (QLabel* l : page->findChildren<QLabel*>())
        out << l->objectName() + QLatin1Char('=') + l->text();
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        out << b->objectName() + QLatin1Char('=') + b->text();
    out.sort();
    return out;
}

void switchLanguage(QTranslator* translator, bool install)
{
    if (install)
        QCoreApplication::installTranslator(translator);
    else
        QCoreApplication::removeTranslator(translator);
    // The change reaches the widgets as posted events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

QString skinSheet(const QString& skin)
{
    return wholeSkinSheet(QString(KAL_SOURCE_RESOURCES) + "/skins/" + skin);
}

void addPageRows()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("iCloud") << kICloud;
    QTest::newRow("repair") << kRepair;
    QTest::newRow("backup") << kBackup;
}
} // namespace

void TstStartScreenLazy::initTestCase()
{
    JxProductInfo::instance()->setValue("brand", "Velmor");
}

void TstStartScreenLazy::notMadeUntilShown_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("fromDevicePage");
    QTest::newRow("iCloud tab") << kICloud << false;
    QTest::newRow("repair job") << kRepair << false;
    QTest::newRow("repair from the device page") << kRepair << true;
    QTest::newRow("backup job") << kBackup << false;
}

void TstStartScreenLazy::notMadeUntilShown()
{
    QFETCH(QString, page);
    QFETCH(bool, fromDevicePage);
    frmRecoverStartup screen;
    screen.resize(1042, 660);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // The pages the user sees first, and the other tabs, make none of them.
    screen.showJob(0);
    QTest::mouseRelease(screen.tabs().at(1), Qt::LeftButton, {}, QPoint(2, 2));
    screen.showJob(0);
    for (const char* hidden : {kICloud, kRepair, kBackup})
        QVERIFY2(!madePage(screen, hidden), hidden);

    show(screen, page, fromDevicePage);
    QWidget* made = madePage(screen, page);
    QVERIFY(made);
    QVERIFY(made->isVisible());
    QWidget* stacked = page == QLatin1String(kBackup) ? made->parentWidget() : made;
    QCOMPARE(shownPage(screen), stacked);
    // Shown again later: the same page, not a second one.
    screen.showJob(0);
    show(screen, page);
    QCOMPARE(madePage(screen, page), made);
    QCOMPARE(shownPage(screen), stacked);
}

void TstStartScreenLazy::madeForACallerWithoutShowing_data()
{
    addPageRows();
}

void TstStartScreenLazy::madeForACallerWithoutShowing()
{
    QFETCH(QString, page);
    frmRecoverStartup screen;
    screen.showJob(0);
    QWidget* before = shownPage(screen);
    if (page == QLatin1String(kICloud)) {
        QVERIFY(screen.iCloudPage());
        QCOMPARE(screen.iCloudPage(), screen.iCloudPage());
    } else if (page == QLatin1String(kRepair)) {
        // The repair's state is asked for from outside (the device layer, a
        // restart into the job).
        screen.setRepairStep(RepairSteps::NoDevice);
        QCOMPARE(screen.repairPage()->fixStep(), int(RepairSteps::NoDevice));
    } else {
        QVERIFY(screen.backupPage());
        QCOMPARE(screen.backupPage(), screen.backupPage());
    }
    QVERIFY(madePage(screen, page));
    QCOMPARE(shownPage(screen), before);
}

void TstStartScreenLazy::leavingAsksNothingOfPagesNeverMade()
{
    frmRecoverStartup screen;
    screen.showJob(0);
    QVERIFY(screen.canClose());
    QVERIFY(screen.confirmGoHome());
    for (const char* hidden : {kICloud, kRepair, kBackup})
        QVERIFY2(!madePage(screen, hidden), hidden);
}

void TstStartScreenLazy::madeAfterALanguageSwitchIsTranslated_data()
{
    addPageRows();
}

// The page made after a switch reads as the page made with the screen in
// that language (as a screen made after the switch made all its pages),
// and both follow a switch back alike.
void TstStartScreenLazy::madeAfterALanguageSwitchIsTranslated()
{
    QFETCH(QString, page);
    MarkingTranslator translator;
    QStringList madeWithScreen, madeWithScreenBack, untranslated;
    {
        switchLanguage(&translator, true);
        frmRecoverStartup screen;
        makePagesMadeOnDemand(screen);
        madeWithScreen = textsOf(madePage(screen, page));
        switchLanguage(&translator, false);
        madeWithScreenBack = textsOf(madePage(screen, page));
    }
    {
        frmRecoverStartup screen;
        show(screen, page);
        untranslated = textsOf(madePage(screen, page));
    }
    QVERIFY(madeWithScreen != untranslated);

    frmRecoverStartup screen;
    screen.showJob(0);
    switchLanguage(&translator, true);
    auto restore = qScopeGuard([&] { switchLanguage(&translator, false); });
    show(screen, page);
    QWidget* made = madePage(screen, page);
    QVERIFY(made);
    QCOMPARE(textsOf(made), madeWithScreen);
    switchLanguage(&translator, false);
    QCOMPARE(textsOf(made), madeWithScreenBack);
}

void TstStartScreenLazy::madeAfterASkinSwitchIsSkinned_data()
{
    addPageRows();
}

// Drawn in the same place, the page made under the dark skin looks as the
// page made under the default skin and then switched to the dark one.
void TstStartScreenLazy::madeAfterASkinSwitchIsSkinned()
{
    QFETCH(QString, page);
    const QString defaultSheet = skinSheet("default");
    const QString darkSheet = skinSheet("dark");
    QVERIFY(!defaultSheet.isEmpty() && !darkSheet.isEmpty());
    auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });

    auto picture = [&](const std::function<void(frmRecoverStartup&)>& steps) {
        frmRecoverStartup screen;
        screen.resize(1042, 660);
        screen.show();
        if (!QTest::qWaitForWindowExposed(&screen))
            return QImage();
        steps(screen);
        QWidget* made = madePage(screen, page);
        return made ? made->grab().toImage() : QImage();
    };
    qApp->setStyleSheet(defaultSheet);
    const QImage switchedLater = picture([&](frmRecoverStartup& screen) {
        show(screen, page);
        qApp->setStyleSheet(darkSheet);
    });
    const QImage made = picture([&](frmRecoverStartup& screen) { show(screen, page); });
    qApp->setStyleSheet(defaultSheet);
    const QImage inDefault = picture([&](frmRecoverStartup& screen) { show(screen, page); });

    QVERIFY(!made.isNull() && !switchedLater.isNull());
    QCOMPARE(made.size(), switchedLater.size());
    QVERIFY(made == switchedLater);
    // The skins do draw the page differently.
    QVERIFY(made != inDefault);
}

QTEST_MAIN(TstStartScreenLazy)
#include "tst_startscreenlazy.moc"
