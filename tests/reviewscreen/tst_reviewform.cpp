/*
 * Builds the generated form on a bare QFrame that is never shown and compares it with expectations
 * written out here. Each test function makes its own frame and calls setupUi before it looks
 * anything up, so no test sees another's changes. Data rows are tagged with an object name, and
 * the test reads the tag back to find that object in the form. The kObjects table serves two
 * tests: the one that checks names, classes and holders, and the one that goes through the labels.
 * The translation tests call retranslateUi directly, one of them with a marking translator
 * installed.
 */
#include "ui_frmRecoverReview.h"
#include "../support/FormChild.h"

#include <QtTest>

#include <algorithm>

// The review screen's generated form: the objects the screen's code and the
// skin reach by name, the page order the code switches by index, and the texts.
class TstReviewForm : public QObject {
    Q_OBJECT
private slots:
    // QtTest pairs a slot with the one of the same name plus "_data": the data slot fills the
    // table first, then the test slot runs once for each row. Renaming only one of the two breaks
    // the pair. A slot without a data partner, such as topWidget, runs once.
    void objects_data();
    void objects();
    void pages_data();
    void pages();
    void topWidget();
    void retranslate_data();
    void retranslate();
    void retranslateLeavesOtherLabelsEmpty();
};

namespace {
// One row of the expected form. The members point at string literals, which live as long as the
// program, so nothing here is owned or freed.
struct Expected {
    const char* name;
    const char* className;
    const char* parent;
};

// Name, class and the widget that holds it (for a layout: the widget it lays out).
const Expected kObjects[] = {
    {"actionRecoverChecked", "QAction", "frmRecoverReview"},
    {"actionRecoverHighlighted", "QAction", "frmRecoverReview"},
    {"actionCheckHighlighted", "QAction", "frmRecoverReview"},
    {"actionUncheckHighlighted", "QAction", "frmRecoverReview"},
    {"actionCheckAll", "QAction", "frmRecoverReview"},
    {"actionUncheckAll", "QAction", "frmRecoverReview"},
    {"layoutRecoverReviewFrame", "QVBoxLayout", "frmRecoverReview"},
    {"frmTop", "QFrame", "frmRecoverReview"},
    {"layoutTop", "QHBoxLayout", "frmTop"},
    {"stackedTop", "QStackedWidget", "frmTop"},
    {"pageTopLoading", "QWidget", "stackedTop"},
    {"layoutTopLoadingPage", "QHBoxLayout", "pageTopLoading"},
    {"frmTopLoading", "QFrame", "pageTopLoading"},
    {"layoutTopLoadingFrame", "QHBoxLayout", "frmTopLoading"},
    {"lblTopLoadingGIF", "QLabel", "frmTopLoading"},
    {"frmTopLoadingProgress", "QFrame", "frmTopLoading"},
    {"layoutTopLoadingProgressFrame", "QVBoxLayout", "frmTopLoadingProgress"},
    {"lblTopLoadingProgressText", "QLabel", "frmTopLoadingProgress"},
    {"pgsTopLoadingProgress", "CustomProgressBar", "frmTopLoadingProgress"},
    {"lblTopLoadingProgressTime", "QLabel", "frmTopLoadingProgress"},
    {"btnTopLoadingPause", "QToolButton", "frmTopLoading"},
    {"btnTopLoadingResume", "QToolButton", "frmTopLoading"},
    {"btnTopLoadingStop", "QToolButton", "frmTopLoading"},
    {"pageTopRecover", "QWidget", "stackedTop"},
    {"layoutTopRecoverPage", "QHBoxLayout", "pageTopRecover"},
    {"frmTopRecover", "QFrame", "pageTopRecover"},
    {"layoutTopRecoverFrame", "QHBoxLayout", "frmTopRecover"},
    {"lblTopRecoverFromiPhone", "QLabel", "frmTopRecover"},
    {"lblTopRecoverFromiTunes", "QLabel", "frmTopRecover"},
    {"lblTopRecoverFromiCloud", "QLabel", "frmTopRecover"},
    {"lblTopRestore", "QLabel", "frmTopRecover"},
    {"lblLocation", "QLabel", "frmTopRecover"},
    {"frmMain", "QFrame", "frmRecoverReview"},
    {"layoutMain", "QHBoxLayout", "frmMain"},
    {"frmMainLeft", "QFrame", "frmMain"},
    {"layoutMainLeftFrame", "QVBoxLayout", "frmMainLeft"},
    {"treeList", "QTreeWidget", "frmMainLeft"},
    {"frmMainLeftExitDFU", "QFrame", "frmMainLeft"},
    {"layoutMainLeftExitDFUFrame", "QHBoxLayout", "frmMainLeftExitDFU"},
    {"lblMainLeftExitDFUIcon", "QLabel", "frmMainLeftExitDFU"},
    {"lblMainLeftExitDFUText", "QLabel", "frmMainLeftExitDFU"},
    {"frmMainRight", "QFrame", "frmMain"},
    {"layoutMainRightFrame", "QVBoxLayout", "frmMainRight"},
    {"stackedData", "QStackedWidget", "frmMainRight"},
    {"pageDeviceInfo", "QWidget", "stackedData"},
    {"layoutDeviceInfoPage", "QVBoxLayout", "pageDeviceInfo"},
    {"frmDeviceInfoT", "QFrame", "pageDeviceInfo"},
    {"verticalLayout_2", "QVBoxLayout", "frmDeviceInfoT"},
    {"frmDeviceInfoTable", "QFrame", "frmDeviceInfoT"},
    {"verticalLayout_4", "QVBoxLayout", "frmDeviceInfoTable"},
    {"frmDeviceInfo", "QFrame", "frmDeviceInfoTable"},
    {"horizontalLayout_7", "QHBoxLayout", "frmDeviceInfo"},
    {"frmLabelPreviewbg", "QFrame", "frmDeviceInfo"},
    {"verticalLayout_5", "QVBoxLayout", "frmLabelPreviewbg"},
    {"frmDeviceInfoPreviewBg", "QFrame", "frmLabelPreviewbg"},
    {"horizontalLayout_12", "QHBoxLayout", "frmDeviceInfoPreviewBg"},
    {"lblDeviceInfoPreviewPix", "QLabel", "frmDeviceInfoPreviewBg"},
    {"lblDeviceInfoPreviewTip", "QLabel", "frmDeviceInfoPreviewBg"},
    {"horizontalLayout_10", "QHBoxLayout", "frmLabelPreviewbg"},
    {"frmDeviceInfoPixBg", "QFrame", "frmLabelPreviewbg"},
    {"verticalLayout_3", "QVBoxLayout", "frmDeviceInfoPixBg"},
    {"horizontalLayout_9", "QHBoxLayout", "frmDeviceInfoPixBg"},
    {"lblDeviceInfoPix", "QLabel", "frmDeviceInfoPixBg"},
    {"frmDeviceNameTypeBg", "QFrame", "frmDeviceInfoPixBg"},
    {"horizontalLayout_2", "QHBoxLayout", "frmDeviceNameTypeBg"},
    {"lblDeviceInfoName", "QLabel", "frmDeviceNameTypeBg"},
    {"frmDeviceInfoTableBg", "QFrame", "frmLabelPreviewbg"},
    {"horizontalLayout_6", "QHBoxLayout", "frmDeviceInfoTableBg"},
    {"tableDeviceInfo", "QTableWidget", "frmDeviceInfoTableBg"},
    {"pageTableData", "QWidget", "stackedData"},
    {"layoutTableDataPage", "QVBoxLayout", "pageTableData"},
    {"frmSearch", "QFrame", "pageTableData"},
    {"layoutSearchFrame", "QHBoxLayout", "frmSearch"},
    {"checkOnlyDisplayDeleted", "QCheckBox", "frmSearch"},
    {"checkDisplayDeleted", "QCheckBox", "frmSearch"},
    {"frmShowChooseBg", "QFrame", "frmSearch"},
    {"horizontalLayout_11", "QHBoxLayout", "frmShowChooseBg"},
    {"label", "QLabel", "frmShowChooseBg"},
    {"cmbShowMethod", "QComboBox", "frmShowChooseBg"},
    {"frmShowModBg", "QFrame", "frmSearch"},
    {"horizontalLayout_3", "QHBoxLayout", "frmShowModBg"},
    {"btnShowThumbMod", "QToolButton", "frmShowModBg"},
    {"btbShowTimeMod", "QToolButton", "frmShowModBg"},
    {"lblSearchResult", "QLabel", "frmSearch"},
    {"frmSearchBg", "QFrame", "frmSearch"},
    {"horizontalLayout_4", "QHBoxLayout", "frmSearchBg"},
    {"editSearch", "CustomLineEdit", "frmSearchBg"},
    {"btnSearchClear", "QToolButton", "frmSearchBg"},
    {"frmFilterAppInfoBg", "QFrame", "pageTableData"},
    {"horizontalLayout_5", "QHBoxLayout", "frmFilterAppInfoBg"},
    {"btnBackToUp", "QToolButton", "frmFilterAppInfoBg"},
    {"frmAppInfoBg", "QFrame", "frmFilterAppInfoBg"},
    {"horizontalLayout_8", "QHBoxLayout", "frmAppInfoBg"},
    {"lblAppInfo1", "QLabel", "frmAppInfoBg"},
    {"lblAppInfo2", "QLabel", "frmAppInfoBg"},
    {"lblAppInfo3", "QLabel", "frmAppInfoBg"},
    {"frmTableData", "QFrame", "pageTableData"},
    {"layoutTableDataFrame", "QHBoxLayout", "frmTableData"},
    {"stackedDataList", "QStackedWidget", "frmTableData"},
    {"pageNoData", "QWidget", "stackedDataList"},
    {"layoutNoDataPage", "QHBoxLayout", "pageNoData"},
    {"frmNoData", "QFrame", "pageNoData"},
    {"layoutNoDataFrame", "QVBoxLayout", "frmNoData"},
    {"frmNoDataH", "QFrame", "frmNoData"},
    {"layoutNoDataHFrame", "QHBoxLayout", "frmNoDataH"},
    {"lblNoDataIcon", "QLabel", "frmNoDataH"},
    {"lblNoData", "QLabel", "frmNoDataH"},
    {"pageDataTable", "QWidget", "stackedDataList"},
    {"layoutDataTablePage", "QHBoxLayout", "pageDataTable"},
    {"tblData", "CustomTableView", "pageDataTable"},
    {"pageDataList", "QWidget", "stackedDataList"},
    {"layoutDataList", "QHBoxLayout", "pageDataList"},
    {"lstData", "CustomListWidget", "pageDataList"},
    {"frmDetailSwitch", "QFrame", "frmTableData"},
    {"layoutDetailSwitchFrame", "QVBoxLayout", "frmDetailSwitch"},
    {"btnDetailShow", "QToolButton", "frmDetailSwitch"},
    {"btnDetailHide", "QToolButton", "frmDetailSwitch"},
    {"frmDetailBg", "QFrame", "frmTableData"},
    {"horizontalLayout", "QHBoxLayout", "frmDetailBg"},
    {"stackedDetail", "QStackedWidget", "frmDetailBg"},
    {"pageDetailMessage", "QWidget", "stackedDetail"},
    {"layoutDetailMessagePage", "QVBoxLayout", "pageDetailMessage"},
    {"frmDetailMessageContainer", "SmsDetailWdg", "pageDetailMessage"},
    {"pageDetailNote", "QWidget", "stackedDetail"},
    {"layoutDetailNotePage", "QVBoxLayout", "pageDetailNote"},
    {"frmDetailNoteContainer", "frmDetailNote", "pageDetailNote"},
    {"pageDetailContact2", "QWidget", "stackedDetail"},
    {"verticalLayout", "QVBoxLayout", "pageDetailContact2"},
    {"frameDetailContact2", "CContactFrame", "pageDetailContact2"},
    {"pageDetailWhatsapp", "QWidget", "stackedDetail"},
    {"layoutDetailWhatsappPage", "QVBoxLayout", "pageDetailWhatsapp"},
    {"frmDetailWhatsappContainer", "WhatsappDetailWdg", "pageDetailWhatsapp"},
    {"frmBottom", "QFrame", "frmRecoverReview"},
    {"layoutBottom", "QHBoxLayout", "frmBottom"},
    {"btnBack", "QToolButton", "frmBottom"},
    {"frmBottomInfo", "QFrame", "frmBottom"},
    {"layoutBottomInfoFrame", "QVBoxLayout", "frmBottomInfo"},
    {"frmOutputFolderContainer", "QFrame", "frmBottomInfo"},
    {"layoutOutputFolderContainerFrame", "QHBoxLayout", "frmOutputFolderContainer"},
    {"lblInfo", "QLabel", "frmBottomInfo"},
    {"btnRecover", "QToolButton", "frmBottom"},
    {"btnRestore", "QToolButton", "frmBottom"},
    {"btnExportPC", "QToolButton", "frmBottom"},
};

// Marks every text looked up in the review screen's context.
class MarkingTranslator : public QTranslator {
public:
    // Gives back the source text with "[T]" in front, so a text that went through translation can
    // be told from one that was merely left alone: "Pause" becomes "[T]Pause". The disambiguation
    // and the plural number are ignored.
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        // A null string means "no translation here", and Qt then tries the next translator and at
        // last uses the source text. An empty but non-null string would count as a translation and
        // blank the text.
        if (qstrcmp(context, "frmRecoverReview") != 0)
            return QString();
        return QStringLiteral("[T]") + QString::fromUtf8(source);
    }
    // A QTranslator that has loaded no file reports itself empty, and installing an empty one
    // returns false and announces no language change. This one makes its texts in code, so it has
    // to say that it is not empty.
    bool isEmpty() const override { return false; }
};

// Gives the name that the parent column of kObjects expects, or a null string when there is no
// holder. Layouts must be tested first and apart, because a layout is not a widget and its QObject
// parent may be another layout.
QString holderName(QObject* o)
{
    // For a nested layout, parentWidget() climbs through the outer layouts to the widget. That is
    // why verticalLayout_5 and horizontalLayout_10 both name frmLabelPreviewbg, although a widget
    // has just one layout of its own.
    if (auto* l = qobject_cast<QLayout*>(o))
        return l->parentWidget() ? l->parentWidget()->objectName() : QString();
    if (auto* w = qobject_cast<QWidget*>(o))
        return w->parentWidget() ? w->parentWidget()->objectName() : QString();
    // What is neither layout nor widget ends here, such as the six actions, whose QObject parent
    // is the form itself.
    return o->parent() ? o->parent()->objectName() : QString();
}
} // namespace

// Makes one row per table entry, tagged with the object's name, so a failure report names the
// object that is wrong.
void TstReviewForm::objects_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    for (const Expected& e : kObjects)
        QTest::newRow(e.name) << QString::fromLatin1(e.className) << QString::fromLatin1(e.parent);
}

// Finds the row's object by name and requires it to exist exactly once, with the exact class and
// the expected holder. Renaming, promoting or moving an object in the form therefore needs the
// same change in kObjects.
void TstReviewForm::objects()
{
    QFETCH(QString, className);
    QFETCH(QString, parent);
    // The frame owns what setupUi creates, while the ui object only keeps pointers to it;
    // everything goes when the frame leaves scope.
    QFrame frame;
    Ui::frmRecoverReview ui;
    ui.setupUi(&frame);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // Searches the whole tree below the frame, not just its direct children, and collects all
    // matches so that a duplicate name shows up.
    QList<QObject*> found = frame.findChildren<QObject*>(name);
    // The detail views build their own insides, some named like objects of the form.
    static const QStringList views = {"frmDetailMessageContainer", "frmDetailNoteContainer", "frameDetailContact2",
                                      "frmDetailWhatsappContainer"};
    // Starts at the object's parent, so a detail view itself is kept and only what lies below it
    // is dropped. For example frmDetailNoteContainer passes, since its ancestors are
    // pageDetailNote, stackedDetail and so on, while a child of it is filtered out. The list is
    // static, so the lambda needs no capture.
    auto insideView = [](QObject* o) {
        for (QObject* p = o->parent(); p; p = p->parent())
            if (views.contains(p->objectName()))
                return true;
        return false;
    };
    found.erase(std::remove_if(found.begin(), found.end(), insideView), found.end());
    // Must come before first(): a failed QCOMPARE returns from the test, so an empty list is never
    // read. A count of 2 means two objects of the form share the name.
    QCOMPARE(found.size(), 1);
    // Compares the most derived class that has a meta-object, not a base class: a plain
    // QProgressBar in place of CustomProgressBar fails.
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
    QCOMPARE(holderName(found.first()), parent);
}

// A page's place in the list is its index in the stack, for example pageDataTable is 1 and
// pageDetailContact2 is 2. Inserting or swapping pages shifts these numbers for code that switches
// by index.
void TstReviewForm::pages_data()
{
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("stackedTop") << QStringList{"pageTopLoading", "pageTopRecover"};
    QTest::newRow("stackedData") << QStringList{"pageDeviceInfo", "pageTableData"};
    QTest::newRow("stackedDataList") << QStringList{"pageNoData", "pageDataTable", "pageDataList"};
    QTest::newRow("stackedDetail") << QStringList{"pageDetailMessage", "pageDetailNote", "pageDetailContact2",
                                                  "pageDetailWhatsapp"};
}

// Every stack holds its pages in order and starts on the first one.
void TstReviewForm::pages()
{
    QFETCH(QStringList, pages);
    QFrame frame;
    Ui::frmRecoverReview ui;
    ui.setupUi(&frame);
    // The result is null when no stacked widget has that name; the check after it stops the test
    // before the pointer is used.
    auto* stack = frame.findChild<QStackedWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(stack);
    QStringList actual;
    for (int i = 0; i < stack->count(); ++i)
        actual << stack->widget(i)->objectName();
    QCOMPARE(actual, pages);
    // Safe to ask for only after the comparison above, which proves that the stack has pages and
    // that the first one is the expected one.
    QCOMPARE(stack->currentWidget()->objectName(), pages.first());
}

// Checks properties set in the form that the name table can't express: size, order of the actions,
// stretch factors and view settings.
void TstReviewForm::topWidget()
{
    QFrame frame;
    Ui::frmRecoverReview ui;
    ui.setupUi(&frame);
    QCOMPARE(frame.objectName(), QStringLiteral("frmRecoverReview"));
    QCOMPARE(frame.size(), QSize(826, 346));
    // The actions exist before any widget: the context menu is built from them.
    const QList<QObject*> children = frame.children();
    // children() lists objects in the order they were added, so positions 0 to 5 must be actions.
    // On a failure the message names the object that stands in their place.
    for (int i = 0; i < 6; ++i)
        QVERIFY2(qobject_cast<QAction*>(children.at(i)), qPrintable(children.at(i)->objectName()));

    // The output-folder area is an empty frame the screen fills later.
    QCOMPARE(formChild<QLayout>(frame, "layoutOutputFolderContainerFrame")->count(), 0);
    // stretch() takes an item's position in the layout, not a name, so adding an item in front of
    // the stretched one moves the factor to another index and fails here.
    QCOMPARE(formChild<QBoxLayout>(frame, "layoutRecoverReviewFrame")->stretch(1), 1);
    QCOMPARE(formChild<QBoxLayout>(frame, "layoutMain")->stretch(1), 1);
    QCOMPARE(formChild<QBoxLayout>(frame, "layoutTableDataFrame")->stretch(0), 1);
    auto* treeList = formChild<QTreeWidget>(frame, "treeList");
    QVERIFY(treeList->isHeaderHidden());
    QCOMPARE(treeList->headerItem()->text(0), QStringLiteral("1"));
    QCOMPARE(treeList->textElideMode(), Qt::ElideMiddle);
    // The mouse moves over the viewport rather than over the tree widget itself, so the cursor is
    // read from there.
    QCOMPARE(treeList->viewport()->cursor().shape(), Qt::ArrowCursor);
    auto* tblData = formChild<QTableView>(frame, "tblData");
    // With this policy the view emits customContextMenuRequested on a right click instead of
    // handling the event itself; a handler connected to that signal depends on it.
    QCOMPARE(tblData->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(tblData->isSortingEnabled());
    QCOMPARE(tblData->horizontalHeader()->minimumSectionSize(), 80);
    auto* lstData = formChild<QListView>(frame, "lstData");
    QCOMPARE(lstData->viewMode(), QListView::IconMode);
    QCOMPARE(lstData->selectionMode(), QAbstractItemView::ExtendedSelection);
    auto* tableDeviceInfo = formChild<QTableView>(frame, "tableDeviceInfo");
    QVERIFY(!tableDeviceInfo->verticalHeader()->isVisible());
    QCOMPARE(tableDeviceInfo->selectionMode(), QAbstractItemView::SingleSelection);
}

// Each text serves twice: as what the object shows right after setupUi, and as the source string
// that the translator must be asked for. Changing a text in the form means changing it here too.
void TstReviewForm::retranslate_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("actionRecoverChecked") << "Recover Checked";
    QTest::newRow("actionRecoverHighlighted") << "Recover Highlighted";
    QTest::newRow("actionCheckHighlighted") << "Check Highlighted";
    QTest::newRow("actionUncheckHighlighted") << "Uncheck Highlighted";
    QTest::newRow("actionCheckAll") << "Check All";
    QTest::newRow("actionUncheckAll") << "Uncheck All";
    QTest::newRow("btnTopLoadingPause") << "Pause";
    QTest::newRow("btnTopLoadingResume") << "Resume";
    QTest::newRow("btnTopLoadingStop") << "Stop";
    QTest::newRow("lblMainLeftExitDFUText") << "Exit Scanning Mode";
    QTest::newRow("lblDeviceInfoPreviewTip") << "Scanning result overview. If you want to check the detailed "
                                                "information, please choose from the left list.";
    QTest::newRow("checkOnlyDisplayDeleted") << "Only display the deleted item(s)";
    QTest::newRow("checkDisplayDeleted") << "Display the deleted item(s)";
    QTest::newRow("label") << "Show by:";
    QTest::newRow("lblNoData") << "The filtration is empty, please reset the filter conditions.";
    QTest::newRow("btnBack") << "Back";
    QTest::newRow("btnRecover") << "Recover";
    QTest::newRow("btnRestore") << "Restore to Device";
    QTest::newRow("btnExportPC") << "Restore to PC";
}

// A language change sets each text again through the screen's context.
void TstReviewForm::retranslate()
{
    // Takes one object through three states, for example "Pause" after setupUi, then "sentinel",
    // then "[T]Pause" after the retranslation.
    QFETCH(QString, text);
    QFrame frame;
    Ui::frmRecoverReview ui;
    ui.setupUi(&frame);
    QObject* o = frame.findChild<QObject*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(o);
    // Reading "text" as a property lets actions, buttons and labels share one test without casts.
    // An object lacking the property gives an empty string and fails.
    QCOMPARE(o->property("text").toString(), text);
    // Overwrites the text first, to show that retranslateUi sets it whatever the object holds at
    // that time.
    o->setProperty("text", QStringLiteral("sentinel"));
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Called by hand because a bare QFrame does nothing with the language change event that
    // installing a translator sends.
    ui.retranslateUi(&frame);
    // Removed before the comparison, since a failed QCOMPARE returns at once; the next row's
    // setupUi must read the plain English texts again.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(o->property("text").toString(), QStringLiteral("[T]") + text);
    if (o->objectName() == QLatin1String("btnBack"))
        QCOMPARE(formChild<QAbstractButton>(frame, "btnBack")->toolTip(),
                 QStringLiteral("[T]You can go back and choose other modes to scan."));
}

// Labels outside the table start empty; the restore label is emptied again on
// a language change after the screen filled it.
void TstReviewForm::retranslateLeavesOtherLabelsEmpty()
{
    // Goes through the QLabel rows of kObjects, skips the four that carry a text of their own and
    // requires the rest to be empty.
    QFrame frame;
    Ui::frmRecoverReview ui;
    ui.setupUi(&frame);
    // These four labels also have rows in the retranslate test. A label given a text in the form
    // belongs in both places.
    const QSet<QString> texted{"lblMainLeftExitDFUText", "lblDeviceInfoPreviewTip", "label", "lblNoData"};
    int labels = 0;
    for (const Expected& e : kObjects) {
        if (qstrcmp(e.className, "QLabel") != 0)
            continue;
        ++labels;
        auto* l = frame.findChild<QLabel*>(QString::fromLatin1(e.name));
        if (!texted.contains(l->objectName()))
            QVERIFY2(l->text().isEmpty(), e.name);
    }
    // Guards the loop against a table that lost or gained labels: 22 rows have the class QLabel, 4
    // of them with text, so 18 are checked for being empty.
    QCOMPARE(labels, 22);
    auto* lblTopRestore = formChild<QLabel>(frame, "lblTopRestore");
    lblTopRestore->setText(QStringLiteral("Restore iOS data"));
    // retranslateUi writes an empty text to this label, so code that calls it while the label is
    // filled has to set the text again afterwards.
    ui.retranslateUi(&frame);
    QVERIFY(lblTopRestore->text().isEmpty());
}

// Creates the application object, which must exist before the first QFrame, and runs the test
// slots. The moc include after it is needed because a class with Q_OBJECT is declared in this
// source file rather than in a header.
QTEST_MAIN(TstReviewForm)
#include "tst_reviewform.moc"
