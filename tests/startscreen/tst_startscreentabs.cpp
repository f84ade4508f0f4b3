/*
 * Builds the two tab bars on a bare frame and then inside frmRecoverStartup, and checks their
 * shape, texts and routing. QtTest runs each private slot as a test, once per row where a slot of
 * the same name ending in _data supplies rows. The tests that create the screen store a brand in
 * the shared JxProductInfo first, since the bar they expect depends on it. The brand is not put
 * back afterwards, so each of these tests has to set its own before creating the screen.
 */
#include "FrmStartupMain.h"
#include "JxProductInfo.h"
#include "frmRecoverStartup.h"
#include "ui_FrmStartupTopTorvik.h"
#include "ui_FrmStartupTopVelmor.h"

#include "../support/StartScreenPages.h"

#include <QtTest>
#include <QtWidgets>

// The two tab bars: their shape, the one the screen chooses by edition, and
// their texts in their own translation contexts.
class TstStartScreenTabs : public QObject {
    Q_OBJECT
private slots:
    void barForm_data();
    void barForm();
    void oneBarPerEdition_data();
    void oneBarPerEdition();
    void languageChangeRetranslatesScreenAndBar_data();
    void languageChangeRetranslatesScreenAndBar();
    void tabsRouteToPages();
};

namespace {
// Answers each lookup with its context in brackets before the source text, so "Stop" looked up in
// frmRecoverStartup becomes "[frmRecoverStartup]Stop". A text looked up in the wrong context
// therefore shows in the comparison.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        return QStringLiteral("[%1]%2").arg(QString::fromLatin1(context), QString::fromUtf8(source));
    }
    // A translator without loaded data counts as empty, and Qt sends no LanguageChange event when
    // an empty one is installed. Without this override the screen would never be told to
    // retranslate.
    bool isEmpty() const override { return false; }
};

// Index i in kTabs and in kTitles means the same tab, in layout order. Object names are matched by
// case, so the spellings "Itunes" here and "iTunes" in the title must both stay as they are.
const char* const kTabs[] = {"frmStartupTopiPhone", "frmStartupTopItunes", "frmStartupTopiCloud", "frmStartupTopMoreTools"};
const char* const kTitles[] = {"lblStartupTopiPhoneTitle", "lblStartupTopiTunesTitle", "lblStartupTopiCloudTitle",
                               "lblStartupTopMoreToolsTitle"};
} // namespace

void TstStartScreenTabs::barForm_data()
{
    QTest::addColumn<bool>("torvik");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("layoutClass");
    QTest::addColumn<int>("alignment");
    QTest::newRow("Velmor") << false << "frmLeftHolder" << QSize(324, 212) << "QVBoxLayout"
                            << int(Qt::AlignLeft | Qt::AlignTop);
    QTest::newRow("Torvik") << true << "frmTopHolder" << QSize(330, 26) << "QHBoxLayout"
                            << int(Qt::AlignLeft | Qt::AlignVCenter);
}

void TstStartScreenTabs::barForm()
{
    QFETCH(bool, torvik);
    QFETCH(QString, holder);
    QFETCH(QSize, size);
    QFETCH(QString, layoutClass);
    QFETCH(int, alignment);

    QFrame frame;
    // A generated setupUi names the form only when its name is still empty, so the name set here
    // has to survive the call.
    frame.setObjectName(holder);
    Ui::FrmStartupTopTorvik t;
    Ui::FrmStartupTopVelmor v;
    if (torvik)
        t.setupUi(&frame);
    else
        v.setupUi(&frame);

    QCOMPARE(frame.objectName(), holder);
    QCOMPARE(frame.size(), size);
    QLayout* layout = frame.layout();
    QCOMPARE(QString(layout->metaObject()->className()), layoutClass);
    QCOMPARE(layout->contentsMargins(), QMargins());
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->count(), 4);
    for (int i = 0; i < 4; ++i) {
        QWidget* tab = layout->itemAt(i)->widget();
        QCOMPARE(tab->objectName(), QString(kTabs[i]));
        QCOMPARE(tab->cursor().shape(), Qt::PointingHandCursor);
        auto* title = tab->findChild<QLabel*>(kTitles[i]);
        QVERIFY(title);
        QVERIFY(title->wordWrap());
        QCOMPARE(int(title->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)), alignment);
    }
    // 4 tabs, 4 text frames, 4 labels, 9 layouts.
    QCOMPARE(frame.findChildren<QFrame*>().size(), 12);
    // QLabel derives from QFrame, so the labels belong to the 12 frames above: 4 + 4 + 4. The
    // search goes through all levels but leaves out the outer frame itself.
    QCOMPARE(frame.findChildren<QLayout*>().size() + 0, 9);
}

void TstStartScreenTabs::oneBarPerEdition_data()
{
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("unused");
    QTest::newRow("Velmor") << "Velmor" << "frmLeftHolder" << "frmTopHolder";
    QTest::newRow("Torvik") << "Torvik" << "frmTopHolder" << "frmLeftHolder";
    // Expects the same holders as Torvik, so a screen that gave the top bar to Torvik alone would
    // fail here.
    QTest::newRow("Lumera") << "Lumera" << "frmTopHolder" << "frmLeftHolder";
}

void TstStartScreenTabs::oneBarPerEdition()
{
    QFETCH(QString, brand);
    QFETCH(QString, used);
    QFETCH(QString, unused);
    JxProductInfo::instance()->setValue("brand", brand);
    frmRecoverStartup screen;

    // Both bars use the same tab names, so a screen that built both would give 2 for each name.
    for (const char* tab : kTabs)
        QCOMPARE(screen.findChildren<QFrame*>(tab).size(), 1);
    auto* usedHolder = screen.findChild<QFrame*>(used);
    auto* unusedHolder = screen.findChild<QFrame*>(unused);
    QCOMPARE(screen.tabHolder(), usedHolder);
    QVERIFY(usedHolder->layout());
    QVERIFY(usedHolder->findChild<QFrame*>("frmStartupTopiPhone"));
    QVERIFY(!unusedHolder->layout());
    QVERIFY(unusedHolder->children().isEmpty());
    // The screen is not shown in this test, so isVisible() would be false for both holders.
    // isHidden() tells whether a holder itself was hidden.
    QVERIFY(unusedHolder->isHidden());
    QVERIFY(!usedHolder->isHidden());
    QCOMPARE(screen.tabs().first()->objectName(), QString("frmStartupTopiPhone"));
    // No job has been shown yet, so no tab may be marked as selected.
    for (QFrame* tab : screen.tabs())
        QCOMPARE(tab->property("selected"), QVariant(false));
}

void TstStartScreenTabs::languageChangeRetranslatesScreenAndBar_data()
{
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("context");
    QTest::newRow("Velmor") << "Velmor" << "FrmStartupTopVelmor";
    QTest::newRow("Torvik") << "Torvik" << "FrmStartupTopTorvik";
}

void TstStartScreenTabs::languageChangeRetranslatesScreenAndBar()
{
    QFETCH(QString, brand);
    QFETCH(QString, context);
    JxProductInfo::instance()->setValue("brand", brand);
    frmRecoverStartup screen;
    // Comes before the lookups because findChild gives null for a widget that does not exist yet,
    // and both results are used unchecked.
    makePagesMadeOnDemand(screen);
    auto* title = screen.findChild<QLabel*>("lblStartupTopiCloudTitle");
    auto* stop = screen.findChild<QPushButton*>("btnStop");
    QCOMPARE(title->text(), QString("Recover from iCloud Backup File"));

    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Qt posts the language change to the top-level widgets, so the text changes only once events
    // have run, and the comparison has to retry. The title belongs to the bar's context and the
    // stop button to the screen's.
    QTRY_COMPARE(title->text(), QString("[%1]Recover from iCloud Backup File").arg(context));
    QCOMPARE(stop->text(), QString("[frmRecoverStartup]Stop"));
    // Removing the translator sends another language change, which must bring the plain source
    // text back.
    QCoreApplication::removeTranslator(&translator);
    QTRY_COMPARE(title->text(), QString("Recover from iCloud Backup File"));
}

void TstStartScreenTabs::tabsRouteToPages()
{
    JxProductInfo::instance()->setValue("brand", "Velmor");
    frmRecoverStartup screen;
    auto* top = screen.findChild<QStackedWidget*>("stackedWidget");
    QSignalSpy home(&screen, &frmRecoverStartup::hidmainwindow);

    screen.showJob(0);
    QCOMPARE(top->currentWidget()->objectName(), QString("pageFromiPhone"));
    QList<QFrame*> tabs = screen.tabs();
    // Only a release is sent, with no press before it, so the tabs must act on the release alone.
    QTest::mouseRelease(tabs[1], Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(top->currentWidget()->objectName(), QString("pageFromItunes"));
    QCOMPARE(tabs[1]->property("selected"), QVariant(true));
    QCOMPARE(tabs[0]->property("selected"), QVariant(false));
    QTest::mouseRelease(tabs[2], Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(top->currentWidget()->objectName(), QString("pageFromiCloud"));
    QTest::mouseRelease(tabs[3], Qt::LeftButton, {}, QPoint(2, 2));
    // The spy has listened since before the first showJob, so a count of 1 also proves that the
    // earlier steps did not emit the signal. The fourth tab is checked by this signal and its
    // argument 0, not by a page change.
    QCOMPARE(home.size(), 1);
    QCOMPARE(home.first().first().toInt(), 0);

    screen.showJob(1);
    QCOMPARE(top->currentWidget()->objectName(), QString("pageFixiOStoNormal"));
    QVERIFY(screen.tabHolder()->isHidden());
    screen.showJob(2);
    QCOMPARE(top->currentWidget()->objectName(), QString("pageFromBackupRestore"));
    screen.showJob(3);
    QCOMPARE(top->currentWidget()->objectName(), QString("pageFromMoreTools"));
    QCOMPARE(screen.currentJob(), 3);
    // The jobs shown here run from 0 to 3; 4 must be ignored, leaving job 3 current.
    screen.showJob(4);
    QCOMPARE(screen.currentJob(), 3);
    // Job 1 hid the tab holder, so returning to job 0 must also bring it back.
    screen.showJob(0);
    QVERIFY(!screen.tabHolder()->isHidden());
    QCOMPARE(screen.currentJob(), 0);
}

QTEST_MAIN(TstStartScreenTabs)
#include "tst_startscreentabs.moc"
