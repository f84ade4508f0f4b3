/*
 * Builds the start screen's form on a frame that is never shown and compares its objects, settings
 * and texts with fixed expectations. initTestCase sets up one shared frame and adds the pages that
 * are otherwise made on demand; the later slots look widgets up in it by name, so a slot that
 * changes the frame has to put it back. The translation check overwrites texts and therefore
 * builds a form of its own. Two mutually recursive walkers list the widgets reachable through
 * layouts and stacks, which feeds both the naming check and the translation check.
 */
#include "ui_FrmStartupTopTorvik.h"
#include "ui_FrmStartupTopVelmor.h"
#include "ui_frmRecoverStartup.h"
#include "pages/PageTr.h"
#include "dlgExitDFU.h"
#include "dlgDownloadProgress.h"
#include "dlgInject.h"
#include "frmHowto.h"
#include "DlgManuallyConnect.h"
#include "FrmBackupRestore.h"
#include "ICloudPageView.h"
#include "RepairView.h"

#include "../support/FormChild.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QRadioButton>
#include <QTableWidget>
#include <QTranslator>
#include <QtTest>

// The start screen's generated form: the objects it builds, the page order
// the code selects by index, the settings code and skin rely on, and its texts.
class TstStartScreenForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void naming();
    void namesInUse();
    void pagesReachedByWidget_data();
    void pagesReachedByWidget();
    void initialPages_data();
    void initialPages();
    void tables_data();
    void tables();
    void settings();
    void toolLayouts();
    void backupPageHost();
    void externalLinks();
    void retranslateCoversExactlyTheFormTexts();
    void sourceTexts_data();
    void sourceTexts();
    void correctedTextsKeepTheirGerman();

private:
    // Shared by the slots from initTestCase to cleanupTestCase. Qt Test runs slots in declaration
    // order, so a page or widget left changed here would show up in a later slot.
    QFrame* m_frame = nullptr;
    // Holds plain pointers to widgets owned by m_frame, so it is of no use once cleanupTestCase
    // has deleted the frame.
    Ui::frmRecoverStartup m_ui;
};

namespace {
// Marks every text looked up in the start screen's context.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        // The DFU and recovery guidance is a view with a form of its own.
        if (qstrcmp(context, "frmRecoverStartup") != 0 && qstrcmp(context, "DfuRecoveryView") != 0)
            return QString();
        // The prefix makes even an unchanged English text recognisable as one that went through
        // the translator. The null string returned above for other contexts means "no translation
        // here", so the lookup falls back to the source text.
        return QStringLiteral("[T]") + QString::fromUtf8(source);
    }
    // A QTranslator with no catalogue loaded counts as empty, and installTranslator then reports
    // failure and sends no language change event.
    bool isEmpty() const override { return false; }
};

// The screen makes its iCloud, repair and backup pages when they are first
// needed, in the places the form leaves for them; the checks below cover
// the form with those pages made.
void addPagesMadeOnDemand(Ui::frmRecoverStartup& ui)
{
    // The three pages get their object names here because the checks find them by name. Each
    // position is looked up from a neighbouring page at the time of insertion, so an earlier
    // insertion can't shift it. The stack or layout takes over as parent, and the page currently
    // shown stays current.
    auto* iCloud = new ICloudPageView();
    iCloud->setObjectName("pageFromiCloud");
    ui.stackedWidget->insertWidget(ui.stackedWidget->indexOf(ui.pageFromMoreTools), iCloud);
    auto* repair = new RepairView();
    repair->setObjectName("pageFixiOStoNormal");
    ui.stackedWidget->insertWidget(ui.stackedWidget->indexOf(ui.pageFromBackupRestore), repair);
    auto* backup = new FrmBackupRestore();
    backup->setObjectName("frmBackupRestore");
    ui.horizontalLayout_128->addWidget(backup);
}

// Result of one walk over a form. names keeps duplicates, which the uniqueness check depends on,
// and all holds borrowed pointers in visiting order that are valid only while the form lives.
struct Census {
    QMap<QString, int> widgets;
    QMap<QString, int> layouts;
    int spacers = 0;
    QStringList names;
    QList<QWidget*> all;
};

// Declared ahead because the two walkers call each other: a layout leads to widgets, and a widget
// leads to its own layout.
void walkLayout(QLayout* layout, Census& c);

void walkWidget(QWidget* w, Census& c)
{
    c.widgets[QString::fromLatin1(w->metaObject()->className())]++;
    c.names << w->objectName();
    c.all << w;
    // Goes through the pages directly, hidden ones included. The early return keeps the stack's
    // internal layout out of the count and its pages from being visited twice.
    if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
        for (int i = 0; i < stack->count(); ++i)
            walkWidget(stack->widget(i), c);
        return;
    }
    // Only what the form itself laid out: promoted classes may build inner
    // widgets, and the embedded backup page has a form (and names) of its own.
    if (w->layout() && !w->inherits("FrmBackupRestore"))
        walkLayout(w->layout(), c);
}

// Only what sits in a layout is reached, so a child widget placed without one doesn't appear in
// the census. An item is a spacer, a widget or a nested layout, and each kind is handled once.
void walkLayout(QLayout* layout, Census& c)
{
    c.layouts[QString::fromLatin1(layout->metaObject()->className())]++;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->spacerItem())
            c.spacers++;
        else if (item->widget())
            walkWidget(item->widget(), c);
        else if (item->layout())
            walkLayout(item->layout(), c);
    }
}

// The start screen's own widget of that name, never one of the embedded
// backup page's form.
template <typename T>
T* find(QObject* root, const QString& name)
{
    // The climb starts at the candidate's parent, not at the candidate. A widget inside the backup
    // page is passed over, while the backup page itself can still be found, as backupPageHost
    // requires. The result is null if no candidate is left.
    for (T* w : root->findChildren<T*>(name)) {
        bool embedded = false;
        for (QObject* p = w->parent(); p && p != root; p = p->parent())
            embedded = embedded || p->inherits("FrmBackupRestore");
        if (!embedded)
            return w;
    }
    return nullptr;
}
} // namespace

// Runs once before the other slots. The pages can only be added after setupUi, because their
// neighbours and the host layout come from the form.
void TstStartScreenForm::initTestCase()
{
    m_frame = new QFrame;
    m_ui.setupUi(m_frame);
    addPagesMadeOnDemand(m_ui);
}

void TstStartScreenForm::cleanupTestCase()
{
    delete m_frame;
}

// setupUi names the frame only if it has no name yet. The unnamed m_frame takes the form's name,
// while a frame its owner has already named keeps that name.
void TstStartScreenForm::naming()
{
    QCOMPARE(m_frame->objectName(), QString("frmRecoverStartup"));

    QFrame named;
    named.setObjectName("frmRecoverStartupContainer");
    Ui::frmRecoverStartup ui;
    ui.setupUi(&named);
    QCOMPARE(named.objectName(), QString("frmRecoverStartupContainer"));
}

void TstStartScreenForm::namesInUse()
{
    // Every widget is named, once: code and skins find them by name.
    Census c;
    walkLayout(m_frame->layout(), c);
    QVERIFY(!c.names.contains(QString()));
    // A repeated name makes the set smaller than the list: a, b, a gives 2 against 3.
    QCOMPARE(QSet<QString>(c.names.begin(), c.names.end()).size(), c.names.size());

    // Every name a skin's start-screen rules select exists in the start
    // screen's forms, with the class the rule names: a renamed widget would
    // silently lose its looks.
    QFrame velmor, torvik;
    Ui::FrmStartupTopVelmor velmorUi;
    velmorUi.setupUi(&velmor);
    Ui::FrmStartupTopTorvik torvikUi;
    torvikUi.setupUi(&torvik);
    // The scanning-mode pop-up and its wait dialog build their widgets in
    // code; the injection's wait dialog has a form of its own; the DFU
    // guide's countdown label is made on first use.
    frmHowto howto;
    dlgExitDFU exitWait;
    dlgInject injectWait;
    dlgDownloadProgress pluginDownload;
    QLabel countdown;
    countdown.setObjectName(QStringLiteral("lblDFUCountdown"));
    // Places where a skin's name may be found, tried in this order with the first hit winning. A
    // new dialog or label styled in startscreen.qss has to be added here, or its rule is reported
    // as naming nothing.
    const QList<QWidget*> forms{m_frame, &velmor, &torvik, &howto, &exitWait, &injectWait, &pluginDownload, &countdown};
    const QDir skins(QStringLiteral(KAL_SOURCE_RESOURCES "/skins"));
    const QStringList skinNames = skins.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY(!skinNames.isEmpty());
    // The match is non-greedy, so it ends at the first closing mark and rules between two comments
    // survive. The dot must also match line breaks for comments that span lines.
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
    // Captures an optional class and the name after the hash: "QLabel#lblDingTip:hover" gives
    // "QLabel" and "lblDingTip", while "#lblDingTip" leaves the first capture empty.
    static const QRegularExpression selector(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)?#([A-Za-z_][A-Za-z0-9_]*)"));
    for (const QString& skin : skinNames) {
        QFile f(skins.filePath(skin + "/parts/startscreen.qss"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QString qss = QString::fromUtf8(f.readAll());
        qss.remove(comment);
        int checked = 0;
        // Splitting at the closing brace leaves pieces of the form "selectors { body". Only the
        // part before the opening brace is searched, since a colour such as #ffffff in the body
        // would pass for a widget name. The rest after the last rule has no brace and is skipped.
        for (const QString& rule : qss.split(QLatin1Char('}'))) {
            const int brace = rule.indexOf(QLatin1Char('{'));
            if (brace < 0)
                continue;
            auto it = selector.globalMatch(rule.left(brace));
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                const QString name = m.captured(2);
                QObject* found = nullptr;
                for (QWidget* form : forms) {
                    found = form->objectName() == name ? form : form->findChild<QObject*>(name);
                    if (found)
                        break;
                }
                const QString where = skin + ": #" + name;
                QVERIFY2(found, qPrintable(where + " names nothing"));
                // inherits also accepts subclasses, so a rule written for QFrame is met by a
                // QLabel. Rules without a class are checked for the name alone.
                if (!m.captured(1).isEmpty())
                    QVERIFY2(found->inherits(m.captured(1).toLatin1().constData()),
                             qPrintable(where + " is a " + found->metaObject()->className()));
                ++checked;
            }
        }
        // Without this, a style file with no name selectors would pass with nothing compared.
        QVERIFY2(checked > 0, qPrintable(skin));
    }
}

// The code switches pages by widget, never by index: each stack holds
// exactly its pages, in any order, and each can be brought on screen by its
// widget.
void TstStartScreenForm::pagesReachedByWidget_data()
{
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QStringList>("pages");
    // pageFromiCloud and pageFixiOStoNormal are in the stack because initTestCase inserted them.
    // The backup page is not listed, since it sits inside pageFromBackupRestore and is no page of
    // this stack.
    QTest::newRow("top") << "stackedWidget"
                         << QStringList{"pageFromItunes", "pageFromiPhone", "pageFromiCloud", "pageFromMoreTools",
                                        "pageFixiOStoNormal", "pageFromBackupRestore"};
    QTest::newRow("device") << "stackedFromiPhone"
                            << QStringList{"pageFromiPhoneiTunesLow", "pageFromiPhoneConnect", "pageFromiPhoneDFU",
                                           "pageFromiPhoneDFUorRecovery", "pageFromiPhoneStart",
                                           "pageFromiPhoneStartUseBackup", "pageFromiPhoneStartiOS7",
                                           "pageFromiPhoneUnknown", "pageFromiPhoneNotConnect"};
    QTest::newRow("dfu prompt") << "stackedFromiPhoneDFUPrompt"
                                << QStringList{"pageFromiPhoneDFUPromptDownload", "pageFromiPhoneDFUPromptFailed",
                                               "pageFromiPhoneDFUPromptReboot", "pageFromiPhoneDFUPromptRebooting",
                                               "pageFromiPhoneDFUPromptRebootManual"};
    QTest::newRow("dfu or recovery") << "stackedWidgetDFUorRec" << QStringList{"pageDFU", "pageRec"};
    QTest::newRow("scan") << "stackedScaniPhoneUseBackup"
                          << QStringList{"pageScaniPhoneUseBackupStart", "pageScaniPhoneUseBackupProgress",
                                         "pageScaniPhoneUseBackupFinished"};
    QTest::newRow("icloud") << "stackedFromiCloud"
                            << QStringList{"pageFromiCloudAccount", "pageFromiCloudBackupInfo",
                                           "pageFromiCloudDownload", "pageFromiCloudExtraction"};
    QTest::newRow("repair") << "stackedWidget_2"
                            << QStringList{"pageStart", "pageNoConnect", "pageUnusualState", "pageUnusualState2",
                                           "pageModelSetRecover", "pageModelSetDFU", "pagePlugInDownload",
                                           "pageFixing", "pageConnected"};
    QTest::newRow("recovery guide") << "stackedWidget_3" << QStringList{"pageBeforeiPhone7", "pageiPhone7"};
    QTest::newRow("dfu guide") << "stackedWidget_4" << QStringList{"pageBeforeiPhone7_2", "pageiPhone7_2"};
}

void TstStartScreenForm::pagesReachedByWidget()
{
    QFETCH(QString, stack);
    QFETCH(QStringList, pages);
    auto* s = find<QStackedWidget>(m_frame, stack);
    QVERIFY(s);
    QStringList actual;
    for (int i = 0; i < s->count(); ++i)
        actual << s->widget(i)->objectName();
    QCOMPARE(QSet<QString>(actual.begin(), actual.end()), QSet<QString>(pages.begin(), pages.end()));
    // The sets ignore order but also hide repeats, so the count is compared as well: a, b, b
    // equals a, b as a set but has 3 entries instead of 2.
    QCOMPARE(actual.size(), pages.size());
    // Remembered and put back at the end, because initialPages runs later on the same frame and
    // expects the page the form starts with.
    QWidget* const shown = s->currentWidget();
    for (const QString& name : pages) {
        auto* page = find<QWidget>(s, name);
        QVERIFY2(page, qPrintable(name));
        // A stack ignores a widget that isn't one of its pages, so the comparison after this call
        // shows whether the page found really belongs to this stack.
        s->setCurrentWidget(page);
        QCOMPARE(s->currentWidget(), page);
    }
    s->setCurrentWidget(shown);
}

void TstStartScreenForm::initialPages_data()
{
    // The expected pages are those current right after setupUi, before any program code has
    // switched them.
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QString>("page");
    QTest::newRow("top") << "stackedWidget" << "pageFromiPhone";
    QTest::newRow("device") << "stackedFromiPhone" << "pageFromiPhoneiTunesLow";
    QTest::newRow("dfu prompt") << "stackedFromiPhoneDFUPrompt" << "pageFromiPhoneDFUPromptRebooting";
    QTest::newRow("dfu or recovery") << "stackedWidgetDFUorRec" << "pageDFU";
    QTest::newRow("scan") << "stackedScaniPhoneUseBackup" << "pageScaniPhoneUseBackupStart";
    QTest::newRow("icloud") << "stackedFromiCloud" << "pageFromiCloudBackupInfo";
    QTest::newRow("repair") << "stackedWidget_2" << "pagePlugInDownload";
    QTest::newRow("recovery guide") << "stackedWidget_3" << "pageiPhone7";
    QTest::newRow("dfu guide") << "stackedWidget_4" << "pageiPhone7_2";
}

void TstStartScreenForm::initialPages()
{
    QFETCH(QString, stack);
    QFETCH(QString, page);
    auto* s = find<QStackedWidget>(m_frame, stack);
    QVERIFY(s);
    // An empty stack has no current widget, so this guards the name lookup below.
    QVERIFY(s->currentWidget());
    QCOMPARE(s->currentWidget()->objectName(), page);
}

void TstStartScreenForm::tables_data()
{
    // The prefix in the property column picks the object: "h." means the horizontal header,
    // "v.visible" is handled by hand, and anything else is a property of the table itself.
    // Enumerations are given as their integer values.
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("itunes");
    QTest::addColumn<QVariant>("icloud");
    QTest::newRow("edit") << "editTriggers" << QVariant(0) << QVariant(0);
    QTest::newRow("selection") << "selectionMode" << QVariant(int(QAbstractItemView::SingleSelection))
                               << QVariant(int(QAbstractItemView::SingleSelection));
    QTest::newRow("behavior") << "selectionBehavior" << QVariant(int(QAbstractItemView::SelectRows))
                              << QVariant(int(QAbstractItemView::SelectRows));
    QTest::newRow("grid") << "showGrid" << QVariant(false) << QVariant(false);
    QTest::newRow("sorting") << "sortingEnabled" << QVariant(true) << QVariant(false);
    QTest::newRow("wrap") << "wordWrap" << QVariant(false) << QVariant(false);
    QTest::newRow("columns") << "columnCount" << QVariant(0) << QVariant(0);
    QTest::newRow("highlight") << "h.highlightSections" << QVariant(false) << QVariant(false);
    QTest::newRow("min section") << "h.minimumSectionSize" << QVariant(21) << QVariant(21);
    QTest::newRow("stretch last") << "h.stretchLastSection" << QVariant(true) << QVariant(false);
    QTest::newRow("row header") << "v.visible" << QVariant(false) << QVariant(false);
}

void TstStartScreenForm::tables()
{
    QFETCH(QString, property);
    QFETCH(QVariant, itunes);
    QFETCH(QVariant, icloud);
    auto value = [&](QTableWidget* t) -> QVariant {
        // Drops the two prefix characters, so "h.minimumSectionSize" is read from the header as
        // "minimumSectionSize".
        if (property.startsWith("h."))
            return t->horizontalHeader()->property(property.mid(2).toLatin1());
        // The frame is never shown, so isVisible would be false for every header. isHidden tells
        // whether the header was hidden explicitly.
        if (property == "v.visible")
            return !t->verticalHeader()->isHidden();
        const QVariant v = t->property(property.toLatin1());
        // Enumeration and flag properties are turned into plain integers so that their text form
        // is a number: SingleSelection compares as "1". Booleans stay as they are and compare as
        // "false" or "true".
        return v.userType() == QMetaType::Bool ? v : QVariant(v.toInt());
    };
    QCOMPARE(value(m_frame->findChild<QTableWidget*>(QStringLiteral("tbliTunesBackup"))).toString(), itunes.toString());
    QCOMPARE(value(formChild<QTableWidget>(*formChild(*m_frame, "pageFromiCloud"), "tableiCloudInfo")).toString(), icloud.toString());
}

void TstStartScreenForm::settings()
{
    // Lookups go through the page they belong to, which ties each setting to its page as well as
    // to the widget's name.
    const QWidget& device = *formChild(*m_frame, "pageFromiPhone");
    const QWidget& iCloud = *formChild(*m_frame, "pageFromiCloud");
    const QWidget& repair = *formChild(*m_frame, "pageFixiOStoNormal");
    QVERIFY(formChild<QRadioButton>(device, "radioStandardMod")->isChecked());
    QVERIFY(!formChild<QRadioButton>(device, "radioAdvanceMod")->isChecked());
    for (QProgressBar* bar : {formChild<QProgressBar>(device, "progressBarScanDevice"),
                              formChild<QProgressBar>(iCloud, "progressBariCloudDownload"),
                              formChild<QProgressBar>(iCloud, "progressBariCloudExtract"),
                              formChild<QProgressBar>(repair, "progressBar")})
        QCOMPARE(bar->value(), 24);
    QCOMPARE(formChild<QProgressBar>(repair, "progressBar")->alignment(), Qt::AlignCenter);

    for (const char* name : {"btnBack", "btnHome", "btnStart", "btnStop"})
        QCOMPARE(formChild<QAbstractButton>(repair, name)->focusPolicy(), Qt::NoFocus);
    QVERIFY(formChild<QAbstractButton>(repair, "btnOther")->isChecked()
            && formChild<QAbstractButton>(repair, "btnOther_2")->isChecked());
    QVERIFY(formChild<QAbstractButton>(repair, "btniPhone7")->isCheckable()
            && !formChild<QAbstractButton>(repair, "btniPhone7")->isChecked());
    QVERIFY(formChild<QAbstractButton>(repair, "btniPhone7_2")->isCheckable()
            && !formChild<QAbstractButton>(repair, "btniPhone7_2")->isChecked());
    for (const char* name : {"btnOther", "btniPhone7", "btnOther_2", "btniPhone7_2"})
        QVERIFY(!formChild<QAbstractButton>(repair, name)->group());

    // A fixed horizontal policy holds these frames at the width of their size hint, so they don't
    // stretch with the page.
    for (const char* name : {"frmDownloading", "frmDownloaded", "frmRepairing", "frmRepaired"})
        QCOMPARE(formChild<QFrame>(repair, name)->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    // The advanced-mode row: margins (style, 0, style, 0) and spacing 4.
    QHBoxLayout* row = nullptr;
    // The row is found through its content: indexOf is 0 only for the layout holding the radio
    // button as its first item, and -1 for a layout that doesn't hold it.
    for (QHBoxLayout* l : m_frame->findChildren<QHBoxLayout*>()) {
        if (l->indexOf(formChild<QRadioButton>(device, "radioAdvanceMod")) == 0)
            row = l;
    }
    QVERIFY(row);
    QCOMPARE(row->spacing(), 4);
    // Left and right margins come from the style and differ between platforms, so just the two
    // fixed ones are compared.
    QCOMPARE(row->contentsMargins().top(), 0);
    QCOMPARE(row->contentsMargins().bottom(), 0);

    // Steps 1 to 3 of the scanning-mode guide share the width equally.
    auto* steps = qobject_cast<QBoxLayout*>(formChild<QFrame>(device, "frmFromiPhoneDFUSteps")->layout());
    // stretch returns -1 for a position that doesn't exist, so the zeros at both ends also prove
    // that items 0 and 4 are there and take no share of the spare width.
    QCOMPARE(steps->stretch(0), 0);
    QCOMPARE(steps->stretch(1), 1);
    QCOMPARE(steps->stretch(2), 1);
    QCOMPARE(steps->stretch(3), 1);
    QCOMPARE(steps->stretch(4), 0);

    QCOMPARE(formChild<QLabel>(device, "lblHowtoExitDFUIcon")->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(formChild<QLabel>(device, "lblHowtoExitDFUText")->cursor().shape(), Qt::PointingHandCursor);

    // The empty holders of the tab bars and the tip container with only spacers.
    QVERIFY(!formChild(*m_frame, "frmTopHolder")->layout());
    QVERIFY(!formChild(*m_frame, "frmLeftHolder")->layout());
    QLayout* tip = formChild<QFrame>(device, "frmFromiPhoneConnectTipContainer")->layout();
    QCOMPARE(tip->count(), 2);
    QVERIFY(tip->itemAt(0)->spacerItem() && tip->itemAt(1)->spacerItem());
}

// Each row starts with a lone spacer. Inserting at 0 must put a tile in front of it, so that the
// spacer stays last and takes up the remaining width.
void TstStartScreenForm::toolLayouts()
{
    for (const char* name : {"layoutApp", "layoutAppAndroid", "layoutAppVideo"}) {
        auto* layout = m_frame->findChild<QHBoxLayout*>(name);
        QVERIFY2(layout, name);
        QCOMPARE(layout->count(), 1);
        QVERIFY(layout->itemAt(0)->spacerItem());
        QLabel tile;
        layout->insertWidget(0, &tile);
        QCOMPARE(layout->indexOf(&tile), 0);
        QVERIFY(layout->itemAt(1)->spacerItem());
        // Brings the shared row back to its single spacer. Inserting made the row's widget the
        // parent of the tile, and the tile, a local object, leaves that parent when it is
        // destroyed at the end of the pass.
        layout->removeWidget(&tile);
    }
}

void TstStartScreenForm::backupPageHost()
{
    QWidget* backupPage = find<FrmBackupRestore>(m_frame, "frmBackupRestore");
    QVERIFY(backupPage);
    QWidget* holder = formChild(*m_frame, "pageFromBackupRestore");
    QCOMPARE(backupPage->objectName(), QString("frmBackupRestore"));
    // Adding the page to the host layout must have moved it under the layout's own widget. As the
    // sole item it gets the holder's whole area inside the margins.
    QCOMPARE(backupPage->parentWidget(), holder);
    QLayout* layout = holder->layout();
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->widget(), backupPage);
}

void TstStartScreenForm::externalLinks()
{
    QStringList opening;
    for (QLabel* l : formChild(*m_frame, "pageFromiCloud")->findChildren<QLabel*>()) {
        if (l->openExternalLinks())
            opening << l->objectName();
    }
    // findChildren follows the object tree, so sorting makes the comparison independent of the
    // form's structure. The order is case-sensitive, which puts "lblError" before the "lbliCloud"
    // names; a new entry belongs in its sorted place.
    opening.sort();
    QCOMPARE(opening, (QStringList{"lblError", "lbliCloudForgetPassword", "lbliCloudTip1", "lbliCloudTip2"}));
}

void TstStartScreenForm::retranslateCoversExactlyTheFormTexts()
{
    // A separate form, because the sentinel overwrites every text and the shared frame must keep
    // its own for sourceTexts.
    QFrame frame;
    Ui::frmRecoverStartup ui;
    ui.setupUi(&frame);
    addPagesMadeOnDemand(ui);
    const QString sentinel = QStringLiteral("sentinel");
    // The last cast is used without a check, so this may only be called for labels, buttons and
    // group boxes. The list texted holds nothing else.
    auto textOf = [](QWidget* w) -> QString {
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        return qobject_cast<QGroupBox*>(w)->title();
    };
    // Only the form's own widgets; tables and other promoted classes have inner ones.
    Census built;
    walkLayout(frame.layout(), built);
    QList<QWidget*> texted;
    // Puts the sentinel on each widget that can carry a text. What it reads after retranslation
    // then tells whether the form set a translated text, cleared it or left it alone.
    for (QWidget* w : built.all) {
        if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(sentinel);
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(sentinel);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(sentinel);
        else
            continue;
        texted << w;
    }
    // The total has to equal the three groups counted below: 150 + 55 + 39 = 244. A new label,
    // button or group box in the form raises this number and one of those.
    QCOMPARE(texted.size(), 244);

    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    ui.retranslateUi(&frame);
    // The pages with forms of their own; the screen retranslates them with its own.
    formChild<ICloudPageView>(frame, "pageFromiCloud")->retranslate();
    formChild<RepairView>(frame, "pageFixiOStoNormal")->retranslate();
    formChild<ITunesPageView>(frame, "pageFromItunes")->retranslate();
    formChild<MoreToolsPageView>(frame, "pageFromMoreTools")->retranslate();
    formChild<DevicePageView>(frame, "pageFromiPhone")->retranslate();
    QCoreApplication::removeTranslator(&translator);

    // A lookup always brings the prefix with it, so an empty text was set without the translator.
    // "[T]Tips: " is marked, "" is empty, "sentinel" is kept, and any other text fails with the
    // widget's name.
    QStringList marked, empty, kept;
    for (QWidget* w : texted) {
        const QString t = textOf(w);
        if (t.startsWith("[T]"))
            marked << w->objectName();
        else if (t.isEmpty())
            empty << w->objectName();
        else if (t == sentinel)
            kept << w->objectName();
        else
            QFAIL(qPrintable(w->objectName() + ": " + t));
    }
    QCOMPARE(marked.size(), 150);
    QCOMPARE(empty.size(), 55);
    QCOMPARE(kept.size(), 39);
    // The counts alone would miss two widgets swapping groups, so some names are checked for each
    // group.
    for (const char* name : {"lblError", "btniCloudSign", "lblCurrentState", "lblDingTip", "label_16", "lblImageConnected"})
        QVERIFY2(empty.contains(name), name);
    for (const char* name : {"lbliCloudTip1", "lblLogout", "lblDevcieAnalyzingPix", "lblFromiPhoneiTunesLowDownload",
                             "lblFromiPhoneDFUStep2Pic"})
        QVERIFY2(kept.contains(name), name);
    QVERIFY(marked.contains("groupBoxVideo"));
}

void TstStartScreenForm::sourceTexts_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("text");
    // The English texts also serve as translation keys, so they are compared to the letter,
    // including the blanks at either end of sentence pieces.
    QTest::newRow("select") << "lblFromiPhoneStartiOS7Text21" << "2. Select ";
    QTest::newRow("screen") << "lblFromiPhoneStartiOS7Text23" << " on the device's screen ";
    QTest::newRow("unlock") << "lblFromiPhoneStartiOS7Text25" << " keep your iPhone unlock.";
    QTest::newRow("tips") << "lblFromiPhoneStartiOS7Tip1" << "Tips: ";
    QTest::newRow("trust") << "lblFromiPhoneStartiOS7Title"
                           << "For the device that is running iOS 7 or above version, you need to click \"Trust\" on "
                              "your device. Please follow the instruction below.";
    QTest::newRow("manually") << "label_13"
                              << "4.If the device still cannot be connected after the ways above, please try to "
                                 "connect it manually again.";
    QTest::newRow("holding") << "lblText3"
                             << "Continue holding the Home button until the \"Connect to iTunes\" icon appears on "
                                "your device.";
    QTest::newRow("please") << "lblNoteTip_2"
                           << "Your device is in abnormal state as the figure shows. Please click \"Confirm\" to fix "
                              "it to normal.";
    QTest::newRow("finish") << "lblScaniPhoneUseBackupFinished" << "Analysis finish. Now scanning your device data.";
    // text() returns the markup as it was set, not the rendered words, so tags and entities are
    // part of the comparison.
    QTest::newRow("rich") << "lblText3_3"
                          << "<html><head/><body><p>Continue holding the <span style=\" font-weight:600;\">Volume "
                             "down</span> button and the <span style=\" font-weight:600;\">Power</span> button until "
                             "the screen shows &quot;Connect to iTunes&quot; </p></body></html>";
    QTest::newRow("advance") << "btnAdvance" << "Advanced mode>>";
}

void TstStartScreenForm::sourceTexts()
{
    QFETCH(QString, widget);
    QFETCH(QString, text);
    QWidget* w = m_frame->findChild<QWidget*>(widget);
    QVERIFY(w);
    // A row may name only a label or a button, because the second cast is used without a check.
    const QString actual = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                    : qobject_cast<QAbstractButton*>(w)->text();
    QCOMPARE(actual, text);
}

// A text whose spelling was put right on screen must still find its German
// translation: the catalogue is keyed on the English source.
void TstStartScreenForm::correctedTextsKeepTheirGerman()
{
    QTranslator german;
    // The catalogue is read from below the test program's own folder, so it has to be in place
    // there before the test runs. It is queried directly and never installed, which keeps the
    // widgets' texts in English.
    QVERIFY(german.load(QCoreApplication::applicationDirPath() + "/resources/translations/kalderon_de.qm"));
    auto* trust = m_frame->findChild<QLabel*>("lblFromiPhoneStartiOS7Title");
    QVERIFY(trust);
    DlgManuallyConnect manual;
    auto* options = manual.findChild<QLabel*>("label");
    QVERIFY(options);
    // Each row gives the context its text is filed under, the text as the form shows it, and a
    // German fragment expected in the translation.
    const struct {
        const char* context;
        QString text;
        const char* german;
    } rows[] = {
        {"DevicePageForm", trust->text(), "Vertrauen"},
        {"DlgManuallyConnect", options->text(), "folgenden Optionen"},
    };
    for (const auto& row : rows) {
        QVERIFY2(!row.text.contains("runing") && !row.text.contains("folowing"), qPrintable(row.text));
        // Taking the key from the live widget ties form and catalogue together: if one is
        // respelled without the other, the lookup returns an empty string and the fragment isn't
        // found.
        const QString translated = german.translate(row.context, row.text.toUtf8().constData());
        QVERIFY2(translated.contains(QString::fromUtf8(row.german)), qPrintable(row.text));
    }
}

// Widgets need a QApplication, which this macro creates, so a platform plugin must be available
// even though the form is never shown.
QTEST_MAIN(TstStartScreenForm)
#include "tst_startscreenform.moc"
