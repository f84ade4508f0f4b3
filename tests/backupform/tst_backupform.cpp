/*
 * Builds the form from its generated set-up code and compares the live widget tree with tables of
 * expected names, positions, property values and texts. One frame is made once before the tests
 * and is only read by them; a test that shows, clicks, resizes or rewrites a form makes a frame of
 * its own, so no test depends on what another left behind. Data slots supply rows to the slot of
 * the same name, and widgets are mostly reached by object name. The helpers above the tests walk
 * the layout tree, read and write texts across widget types, and hold the expected strings, which
 * must be edited together with the form.
 */
#include "ui_FrmBackupRestore.h"
#include "DfuRecoveryView.h"
#include "../support/FormChild.h"

#include <QLineEdit>
#include <QtTest>

// The backup and restore page's generated form: the objects the page logic,
// the table delegate and the skin find by name, the page each stack starts
// on, the encryption choice, the data-type boxes, the backup table and the
// texts a language change rewrites.
class TstBackupForm : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase() first and cleanupTestCase() last, with the slots between them in
    // order of declaration. A slot ending in _data is not a test; it fills the rows for the slot
    // without the suffix.
    void initTestCase();
    void cleanupTestCase();
    void naming();
    void everyObjectNamedOnce();
    void membersInUse_data();
    void membersInUse();
    void pageOrder_data();
    void pageOrder();
    void initialPages_data();
    void initialPages();
    void dataTypeBoxes_data();
    void dataTypeBoxes();
    void boxLayouts();
    void settings_data();
    void settings();
    void encryptionChoiceIsExclusive();
    void retranslateRestoresStaticTextsAndEmptiesDynamicOnes();
    void skinPicturesSurviveALanguageChange();
    void ampersandsShowOnce();
    void tableSettings();
    void tableBehaviour();

private:
    // Shared by the tests that only look. Changing it in a test would leak into the ones after it,
    // for instance into the text and table checks near the end.
    QFrame* m_frame = nullptr;
    Ui::FrmBackupRestore m_ui;
};


namespace {
// Marks every text looked up in the page's context, so a test can tell a
// translated text from one set in code.
class MarkingTranslator : public QTranslator {
public:
    // A null QString means "no translation here", so lookups from other contexts fall through to
    // the source text. In the two accepted contexts "Back" becomes "[T]Back".
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        // The DFU and recovery guidance is a view with a form of its own.
        if (qstrcmp(context, "FrmBackupRestore") != 0 && qstrcmp(context, "DfuRecoveryView") != 0)
            return QString();
        // The source is decoded as UTF-8, and the mark goes in front so that the expected value is
        // simply "[T]" plus the entry from staticTexts().
        return QStringLiteral("[T]") + QString::fromUtf8(source);
    }
    // A QTranslator with no catalogue loaded counts as empty, and installing an empty one sends no
    // language change event. Answering false makes this one count as loaded.
    bool isEmpty() const override { return false; }
};

// The widgets the form itself laid out; promoted classes may add inner ones.
void collect(QWidget* w, QList<QWidget*>& out);

// The two overloads call each other, which is why the widget one is declared first. An item that
// holds neither a widget nor a layout, such as a spacer, adds nothing to the list.
void collect(QLayout* layout, QList<QWidget*>& out)
{
    for (int i = 0; i < layout->count(); ++i) {
        // The item still belongs to the layout; itemAt() only lends it, so nothing is deleted
        // here.
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget())
            collect(item->widget(), out);
        else if (item->layout())
            collect(item->layout(), out);
    }
}

// Lists the widget before its descendants, so the root is part of the result. Only children placed
// in a layout or in a stack are reached; a widget without a layout ends its branch.
void collect(QWidget* w, QList<QWidget*>& out)
{
    out << w;
    // Pages are taken by index, so the hidden ones are listed as well as the current one.
    if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
        for (int i = 0; i < stack->count(); ++i)
            collect(stack->widget(i), out);
        // Leaving here matters: a stacked widget also has an internal layout holding the same
        // pages, and walking that too would list each page twice and break the uniqueness check.
        return;
    }
    // An item view is listed itself but not entered, because the widgets inside it are its own
    // work and not the form's.
    if (w->layout() && !qobject_cast<QAbstractItemView*>(w))
        collect(w->layout(), out);
}

// Accepts a label, a button of some kind (push, tool, radio or check box) or a group box, where
// the title counts as the text. The last cast is used without a test, so the caller must pass one
// of these three and never null.
QString textOf(QObject* o)
{
    if (auto* l = qobject_cast<QLabel*>(o))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        return b->text();
    return qobject_cast<QGroupBox*>(o)->title();
}

// The writing counterpart of textOf(), with the same three kinds of object and the same
// precondition. A new kind of widget has to be added to both, or writing and reading back will not
// match.
void setTextOf(QObject* o, const QString& text)
{
    if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(text);
    else
        qobject_cast<QGroupBox*>(o)->setTitle(text);
}

// Shared by three buttons, btnViewLocalList and its _2 and _3 variants, so a change of wording is
// made once.
const char* const kViewList = "To view the previous backup files>>";

// Every text the form sets, by object name.
const QList<QPair<QString, QString>>& staticTexts()
{
    // Built on the first call and kept for the rest of the run. Entries are source texts exactly
    // as the widget stores them, so a literal ampersand appears doubled and rich text keeps its
    // tags and spaces. There are 54 entries, and that number enters the closing count of the
    // language test.
    static const QList<QPair<QString, QString>> texts{
        {"btnBack", "Back"},
        {"btnHome", "Home"},
        {"lblInfo", "Please connect the device to your computer and select <b>iOS Data Backup</b> or "
                    "<b>iOS Data Restore</b> accordingly."},
        {"btnBackup", "iOS Data Backup"},
        {"btnRestore", "iOS Data Restore"},
        {"label_2", "Please connect your iOS device to computer via USB cable"},
        {"btnViewLocalList_2", kViewList},
        {"label", "Device connected, please click the \"Start\" button to backup."},
        {"rbNotEncrypted", "Standard backup"},
        {"label_3", "Backup files, such as text messages, contacts, call history, etc."},
        {"rbEncrypted", "Encrypted backup"},
        {"label_4", "Back up files with one password to protect your private information."},
        {"btnStartBackup", "Start"},
        {"btnViewLocalList", kViewList},
        {"lblDFUOtherDeviceInfo",
         "<p>Your device is not in normal mode. Please press <span style=\" font-weight:600;\">Power</span> and "
         "<span style=\" font-weight:600;\">Home</span> button at the same time to restore to normal mode.</p>"},
        {"lblDFUiPhone7DeviceInfo",
         "<p>Your device is not in normal mode. Please press <span style=\" font-weight:600;\">Power</span> and "
         "<span style=\" font-weight:600;\">Volume down</span> button at the same time to restore to normal mode.</p>"},
        {"lblDFUOtherDeviceInfo_2",
         "<p>Your device is not in normal mode. Please click <span style=\" font-weight:600;\">Restart </span>"
         "button to restore to normal mode.</p>"},
        {"btnRestart", "Restart"},
        {"label_8", "Please select the type of data you want to backup."},
        {"chkMedia", "Media"},
        {"chkPhotos", "Photos"},
        {"chkAppPhotos", "App Photos"},
        {"chkAppVideos", "App Videos"},
        {"chkAppAudios", "App Audios"},
        {"chkSMSandContacts", "Message && Contacts"},
        {"chkSMS", "Messages && Attachments"},
        {"chkContacts", "Contacts"},
        {"chkCallHistory", "Call History"},
        {"chkVoicemail", "Voicemail"},
        {"chkWhatsapp", "WhatsApp && Attachments"},
        {"chkMemos", "Memos && Others"},
        {"chkNotes", "Notes && Attachments"},
        {"chkCalendar", "Calendar"},
        {"chkReminders", "Reminders"},
        {"chkSafariHistory", "Safari History"},
        {"chkSafariBookMarks", "Safari Bookmarks"},
        {"chkVoiceMemos", "Voice Memos"},
        {"chkAppDocument", "App Document"},
        {"chkAll", "Select All"},
        {"btnNext", "Next"},
        {"btnViewLocalList_3", kViewList},
        {"lblInfo_2", "Please do not disconnect your iOS device while you are backing up your iOS data."},
        {"btnRetry", "Retry"},
        {"btnStop", "Stop"},
        {"label_5", "Congratulations!"},
        {"label_6", "Backup is completed! You can click \"Backup More\" to back up any iOS device again, or click "
                    "\"Restore iOS Data\" to view backup file and restore iOS data."},
        {"label_11", "Backup Information:"},
        {"btnBackupMore", "Backup More"},
        {"btnRestore_2", "Restore iOS Data"},
        {"label_9", "You can click \"View Now\" and view local backup data."},
        {"btnViewNow", "View Now"},
        {"btnBackupNow", "Backup Now"},
        {"label_12", "If the backup you want is not in the list, click \"Select\" to load your backup."},
        {"btnSelectLocalBackup", "Select"},
    };
    return texts;
}

// Texts the page fills at run time; a language change empties them.
const QStringList kDynamic{"lblDeviceNoConnect", "lblDeviceConnectedIcon", "lblDeviceName", "lblDeviceType_2",
                           "lblDFUOtherDeviceImage", "lblDFUiPhone7Image", "lblRecDeviceImage", "lblDeviceName_2",
                           "lblDeviceType", "groupMedia", "groupSMSAndContact", "groupMemos", "lblDeviceBackuping",
                           "lblProgressGif", "lblGif", "lblSucceedGif", "lblTip", "lblName", "lblTip_2", "lblSize"};
// Texts only the page writes, which a language change must leave alone.
const QStringList kUntouched{"label_7", "lblFromiPhoneUnknownImage"};

// The position in the list is the column number in the backup table, so the order matters as much
// as the words.
const QStringList kHeaders{"Name", "iOS Version", "Latest Backup Date", "Serial Number", "Backup Size"};
} // namespace

void TstBackupForm::initTestCase()
{
    // The frame has no parent, so nothing but cleanupTestCase() will delete it. It is never shown,
    // which is enough for checks on names, layouts and properties.
    m_frame = new QFrame;
    m_ui.setupUi(m_frame);
}

void TstBackupForm::cleanupTestCase()
{
    // Deleting the frame takes its child widgets along, after which the pointers in m_ui no longer
    // refer to anything. This has to stay the last step.
    delete m_frame;
}

void TstBackupForm::naming()
{
    // The frame was given no name before set-up, so the name found here can only come from the
    // form. The size is read before a show or a resize could alter it.
    QCOMPARE(m_frame->objectName(), QString("FrmBackupRestore"));
    QCOMPARE(m_frame->size(), QSize(477, 432));
    QVERIFY(m_frame->windowTitle().isEmpty());

    // A page that already has a name keeps it (the start screen names its page).
    QFrame named;
    // Differs from the form's own name only in the case of the first letter, so the comparison
    // below can tell whether set-up replaced it.
    named.setObjectName("frmBackupRestore");
    // An empty title on the shared frame does not show whether set-up writes one; a title given
    // beforehand does.
    named.setWindowTitle("kept");
    Ui::FrmBackupRestore ui;
    ui.setupUi(&named);
    QCOMPARE(named.objectName(), QString("frmBackupRestore"));
    QCOMPARE(named.windowTitle(), QString("kept"));
}

void TstBackupForm::everyObjectNamedOnce()
{
    // Names serve as the lookup key for the page and the skin, so a missing or repeated name would
    // make a lookup fail or hit the wrong widget.
    QList<QWidget*> all;
    collect(m_frame, all);
    QStringList names;
    for (QWidget* w : all)
        names << w->objectName();
    // A widget without a name returns an empty string, which compares equal to the null QString
    // searched for here.
    QVERIFY(!names.contains(QString()));
    // The set drops duplicates, so the sizes agree only when no name occurs twice.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // The whole tree: the page, its frames, pages, stacks and controls.
    QCOMPARE(names.size(), 148);
}

void TstBackupForm::membersInUse_data()
{
    // Each row is tagged with the object name, and membersInUse() reads the tag back as the name
    // to search for. The tag is therefore test data and not just a label for the log.
    QTest::addColumn<QString>("className");
    QTest::addColumn<QObject*>("member");
    // The member is passed as a QObject pointer so that widgets and the button group fit the same
    // column.
    auto row = [](const char* name, const char* cls, QObject* member) {
        QTest::newRow(name) << QString::fromLatin1(cls) << member;
    };
    // Naming the members in code adds a check at build time: if one is renamed or dropped in the
    // form, this function stops compiling.
    const Ui::FrmBackupRestore& u = m_ui;
    // Buttons the page connects.
    row("btnBack", "QPushButton", u.btnBack);
    row("btnHome", "QPushButton", u.btnHome);
    row("btnBackup", "QToolButton", u.btnBackup);
    row("btnRestore", "QToolButton", u.btnRestore);
    row("btnViewLocalList", "QToolButton", u.btnViewLocalList);
    row("btnViewLocalList_2", "QToolButton", u.btnViewLocalList_2);
    row("btnViewLocalList_3", "QToolButton", u.btnViewLocalList_3);
    row("btnStartBackup", "QToolButton", u.btnStartBackup);
    // The widgets of the DFU and recovery view belong to that view's own form, so they are looked
    // up below frmDFUorRecBack instead of being taken from a member of this form.
    row("btnRestart", "QToolButton", formChild<QObject>(*u.frmDFUorRecBack, "btnRestart"));
    row("btnNext", "QPushButton", u.btnNext);
    row("btnRetry", "QToolButton", u.btnRetry);
    row("btnStop", "QToolButton", u.btnStop);
    row("btnBackupMore", "QPushButton", u.btnBackupMore);
    row("btnRestore_2", "QPushButton", u.btnRestore_2);
    row("btnViewNow", "QPushButton", u.btnViewNow);
    row("btnBackupNow", "QPushButton", u.btnBackupNow);
    row("btnSelectLocalBackup", "QToolButton", u.btnSelectLocalBackup);
    row("rbEncrypted", "QRadioButton", u.rbEncrypted);
    row("rbNotEncrypted", "QRadioButton", u.rbNotEncrypted);
    // The one row that is not a widget. It takes the other branch at the end of membersInUse(),
    // where its parent is compared.
    row("btnGroupEncrypted", "QButtonGroup", u.btnGroupEncrypted);
    // Select All, the three groups and the sixteen data types.
    row("chkAll", "QCheckBox", u.chkAll);
    row("chkMedia", "QCheckBox", u.chkMedia);
    row("chkSMSandContacts", "QCheckBox", u.chkSMSandContacts);
    row("chkMemos", "QCheckBox", u.chkMemos);
    row("chkPhotos", "QCheckBox", u.chkPhotos);
    row("chkAppPhotos", "QCheckBox", u.chkAppPhotos);
    row("chkAppVideos", "QCheckBox", u.chkAppVideos);
    row("chkAppAudios", "QCheckBox", u.chkAppAudios);
    row("chkSMS", "QCheckBox", u.chkSMS);
    row("chkContacts", "QCheckBox", u.chkContacts);
    row("chkCallHistory", "QCheckBox", u.chkCallHistory);
    row("chkVoicemail", "QCheckBox", u.chkVoicemail);
    row("chkWhatsapp", "QCheckBox", u.chkWhatsapp);
    row("chkNotes", "QCheckBox", u.chkNotes);
    row("chkCalendar", "QCheckBox", u.chkCalendar);
    row("chkReminders", "QCheckBox", u.chkReminders);
    row("chkVoiceMemos", "QCheckBox", u.chkVoiceMemos);
    row("chkSafariBookMarks", "QCheckBox", u.chkSafariBookMarks);
    row("chkSafariHistory", "QCheckBox", u.chkSafariHistory);
    row("chkAppDocument", "QCheckBox", u.chkAppDocument);
    // Labels the page writes.
    row("lblDeviceName", "QLabel", u.lblDeviceName);
    row("lblDeviceName_2", "QLabel", u.lblDeviceName_2);
    row("lblDeviceType", "QLabel", u.lblDeviceType);
    row("lblDeviceType_2", "QLabel", u.lblDeviceType_2);
    row("lblDFUiPhone7DeviceInfo", "QLabel", formChild<QObject>(*u.frmDFUorRecBack, "lblDFUiPhone7DeviceInfo"));
    row("lblDFUiPhone7Image", "QLabel", formChild<QObject>(*u.frmDFUorRecBack, "lblDFUiPhone7Image"));
    row("lblDFUOtherDeviceInfo", "QLabel", formChild<QObject>(*u.frmDFUorRecBack, "lblDFUOtherDeviceInfo"));
    row("lblDFUOtherDeviceImage", "QLabel", formChild<QObject>(*u.frmDFUorRecBack, "lblDFUOtherDeviceImage"));
    row("lblDeviceBackuping", "QLabel", u.lblDeviceBackuping);
    row("lblGif", "QLabel", u.lblGif);
    row("lblName", "QLabel", u.lblName);
    row("lblSize", "QLabel", u.lblSize);
    row("lblSucceedGif", "QLabel", u.lblSucceedGif);
    row("label_7", "QLabel", u.label_7);
    row("label_9", "QLabel", u.label_9);
    row("lblInfo_2", "QLabel", u.lblInfo_2);
    // Progress, the backup list and the frames the page shows and hides.
    row("progressBar", "CustomProgressBar", u.progressBar);
    // The exact class name is compared, so if the promotion were lost and a plain QTableWidget
    // stood here, the row would fail although the table would still look much the same.
    row("tblLocalBackupList", "ICloudTableWidget", u.tblLocalBackupList);
    row("frmBack", "QFrame", u.frmBack);
    row("frmHome", "QFrame", u.frmHome);
    // The stacks and every page.
    row("stackedWidget", "QStackedWidget", u.stackedWidget);
    row("stackedWidget_2", "QStackedWidget", u.stackedWidget_2);
    row("stackedWidgetDFUorRec", "QStackedWidget", formChild<QObject>(*u.frmDFUorRecBack, "stackedWidgetDFUorRec"));
    row("stackedWidget_Backup", "QStackedWidget", u.stackedWidget_Backup);
    row("pgStart", "QWidget", u.pgStart);
    row("pgConnect", "QWidget", u.pgConnect);
    row("pgTypeSelect", "QWidget", u.pgTypeSelect);
    row("pgBackup", "QWidget", u.pgBackup);
    row("pgRestore", "QWidget", u.pgRestore);
    row("pgNoConnect", "QWidget", u.pgNoConnect);
    row("pgConnected", "QWidget", u.pgConnected);
    row("pgNotNormalDevice", "QWidget", u.pgNotNormalDevice);
    row("pgConnectFailed", "QWidget", u.pgConnectFailed);
    row("pageDFU", "QWidget", formChild<QObject>(*u.frmDFUorRecBack, "pageDFU"));
    row("pageRec", "QWidget", formChild<QObject>(*u.frmDFUorRecBack, "pageRec"));
    row("pgDoing", "QWidget", u.pgDoing);
    row("pgDone", "QWidget", u.pgDone);
}

void TstBackupForm::membersInUse()
{
    QFETCH(QString, className);
    QFETCH(QObject*, member);
    // The tag of the running row is the object name that membersInUse_data() gave it.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // Found by the name the skin and the page use, and it is the form's member.
    const QList<QObject*> found = m_frame->findChildren<QObject*>(name);
    // The search goes through the whole tree and covers non-widgets too. Exactly one hit is
    // required, since a second object of the same name would make findChild() ambiguous.
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first(), member);
    // The name comes from the meta-object of the real object and not from the pointer's declared
    // type, so a subclass with its own meta-object does not pass for its base.
    QCOMPARE(QString::fromLatin1(member->metaObject()->className()), className);
    if (auto* w = qobject_cast<QWidget*>(member))
        QVERIFY(m_frame->isAncestorOf(w));
    else
        QCOMPARE(member->parent(), static_cast<QObject*>(m_frame));
}

void TstBackupForm::pageOrder_data()
{
    // The row gives the full list of pages, so a page added, removed or moved in the stack fails
    // the comparison. Code that switches pages by number depends on this order: pgStart is 0 and
    // pgBackup is 3 in the top stack.
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("top") << "stackedWidget"
                         << QStringList{"pgStart", "pgConnect", "pgTypeSelect", "pgBackup", "pgRestore"};
    QTest::newRow("device") << "stackedWidget_2"
                            << QStringList{"pgNoConnect", "pgConnected", "pgNotNormalDevice", "pgConnectFailed"};
    QTest::newRow("dfu or recovery") << "stackedWidgetDFUorRec" << QStringList{"pageDFU", "pageRec"};
    QTest::newRow("backup") << "stackedWidget_Backup" << QStringList{"pgDoing", "pgDone"};
}

void TstBackupForm::pageOrder()
{
    QFETCH(QString, stack);
    QFETCH(QStringList, pages);
    // Found by name and not through m_ui, because the DFU and recovery stack is not a member of
    // this form.
    auto* s = m_frame->findChild<QStackedWidget*>(stack);
    QVERIFY(s);
    QStringList actual;
    // Going by index gives the order of the stack itself, whichever page is current.
    for (int i = 0; i < s->count(); ++i)
        actual << s->widget(i)->objectName();
    QCOMPARE(actual, pages);
}

void TstBackupForm::initialPages_data()
{
    // The top stack does not open on its first page: pgBackup has index 3. The other three stacks
    // open on index 0.
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QString>("page");
    QTest::newRow("top") << "stackedWidget"
                         << "pgBackup";
    QTest::newRow("backup") << "stackedWidget_Backup"
                            << "pgDoing";
    QTest::newRow("device") << "stackedWidget_2"
                            << "pgNoConnect";
    QTest::newRow("dfu or recovery") << "stackedWidgetDFUorRec"
                                     << "pageDFU";
}

void TstBackupForm::initialPages()
{
    QFETCH(QString, stack);
    QFETCH(QString, page);
    // A fresh form is needed because the frame is shown, and because the state wanted is the one
    // directly after set-up.
    QFrame frame;
    Ui::FrmBackupRestore ui;
    ui.setupUi(&frame);
    frame.show();
    // Visibility is only meaningful once the window is really up, so the checks wait for it.
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    auto* s = frame.findChild<QStackedWidget*>(stack);
    QCOMPARE(s->currentWidget()->objectName(), page);
    // A stack nested in a page that is not current is itself invisible, and so is its current
    // page. Comparing the two flags covers both that case and the stack on show.
    QCOMPARE(s->currentWidget()->isVisible(), s->isVisible());
    // The running page is what shows right after set-up.
    QVERIFY(formChild(frame, "pgDoing")->isVisible());
    QVERIFY(!formChild(frame, "pgStart")->isVisible());
}

void TstBackupForm::dataTypeBoxes_data()
{
    // The boxes fill three columns from left to right. Counting from 0 inside a group, box n sits
    // at row n / 3 and column n % 3, with one row added in groupMedia: chkAppAudios is n = 3,
    // giving row 1 + 1 = 2 and column 0, and chkAppDocument is n = 6, giving row 2 and column 0.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    auto add = [](const char* box, const char* group, int row, int column) {
        QTest::newRow(box) << QString::fromLatin1(box) << QString::fromLatin1(group) << row << column;
    };
    add("chkPhotos", "groupMedia", 1, 0);
    add("chkAppPhotos", "groupMedia", 1, 1);
    add("chkAppVideos", "groupMedia", 1, 2);
    add("chkAppAudios", "groupMedia", 2, 0);
    add("chkSMS", "groupSMSAndContact", 0, 0);
    add("chkContacts", "groupSMSAndContact", 0, 1);
    add("chkCallHistory", "groupSMSAndContact", 0, 2);
    add("chkVoicemail", "groupSMSAndContact", 1, 0);
    add("chkWhatsapp", "groupSMSAndContact", 1, 1);
    add("chkNotes", "groupMemos", 0, 0);
    add("chkCalendar", "groupMemos", 0, 1);
    add("chkReminders", "groupMemos", 0, 2);
    add("chkSafariHistory", "groupMemos", 1, 0);
    add("chkSafariBookMarks", "groupMemos", 1, 1);
    add("chkVoiceMemos", "groupMemos", 1, 2);
    add("chkAppDocument", "groupMemos", 2, 0);
}

void TstBackupForm::dataTypeBoxes()
{
    QFETCH(QString, box);
    QFETCH(QString, group);
    QFETCH(int, row);
    QFETCH(int, column);
    auto* g = m_frame->findChild<QGroupBox*>(group);
    auto* grid = qobject_cast<QGridLayout*>(g->layout());
    QVERIFY(grid);
    // An empty cell yields null, so the item is tested before its name is read.
    QLayoutItem* item = grid->itemAtPosition(row, column);
    QVERIFY(item && item->widget());
    QCOMPARE(item->widget()->objectName(), box);
    int r, c, rowSpan, columnSpan;
    // The lookup above also finds an item that merely stretches across the cell. Reading the spans
    // makes sure that the box occupies this single cell.
    grid->getItemPosition(grid->indexOf(item->widget()), &r, &c, &rowSpan, &columnSpan);
    QCOMPARE(rowSpan, 1);
    QCOMPARE(columnSpan, 1);
    // Two states, unchecked: the page sets the states and the group logic.
    auto* check = qobject_cast<QCheckBox*>(item->widget());
    // A box that could take a third state by user clicks would let a data type be neither chosen
    // nor left out.
    QVERIFY(!check->isTristate());
    QCOMPARE(check->checkState(), Qt::Unchecked);
    // The media group leaves its first row free.
    if (group == QLatin1String("groupMedia"))
        for (int i = 0; i < 3; ++i)
            QVERIFY(!grid->itemAtPosition(0, i));
}

void TstBackupForm::boxLayouts()
{
    // Tight layouts except a few that keep the style's spacing or margins,
    // and the items that take the spare room.
    const QSet<QString> styleSpacing{"verticalLayout_3", "verticalLayout_9", "horizontalLayout_86",
                                     "verticalLayout_86", "horizontalLayout_87"};
    // The value is the index of the item that has stretch 1, and the other items must have 0. For
    // horizontalLayout_15 the value is 2, so the third item takes the spare room.
    const QMap<QString, int> stretched{{"verticalLayout", 0},        {"verticalLayout_2", 0},
                                       {"verticalLayout_11", 1},     {"verticalLayout_14", 1},
                                       {"layoutFromiPhoneUnknownFrame", 0}, {"horizontalLayout_15", 2},
                                       {"verticalLayout_17", 1},     {"horizontalLayout_26", 1},
                                       {"horizontalLayout_27", 1},   {"verticalLayout_24", 2}};
    // The form's own layouts; the promoted table builds inner ones.
    QList<QBoxLayout*> layouts;
    // Both widgets are of promoted classes that may create layouts inside themselves, so they are
    // needed to sort those out from the form's own.
    QWidget* table = formChild(*m_frame, "tblLocalBackupList");
    QWidget* bar = formChild(*m_frame, "progressBar");
    // Layouts nested in other layouts are found too, and parentWidget() gives the widget that such
    // a layout finally serves.
    for (QBoxLayout* l : m_frame->findChildren<QBoxLayout*>()) {
        QWidget* owner = l->parentWidget();
        // A widget is not its own ancestor, so the layout sitting directly on the table needs the
        // separate comparison with the table.
        if (owner != table && !table->isAncestorOf(owner) && owner != bar)
            layouts << l;
    }
    // Guards the filter above as well as the form: a layout wrongly dropped or let in changes the
    // count.
    QCOMPARE(layouts.size(), 65);
    QSet<QString> seenStretch;
    for (QBoxLayout* l : layouts) {
        // The name picks the expectations, so renaming a layout in the form means renaming it in
        // the two tables above.
        const QString name = l->objectName();
        if (styleSpacing.contains(name))
            QVERIFY2(l->spacing() > 0, qPrintable(name));
        else
            QVERIFY2(l->spacing() == 0, qPrintable(name));
        // Where the form sets no margins or spacing the value comes from the style. It differs
        // between platforms, so those cases are only tested for being above zero.
        const QMargins m = l->contentsMargins();
        if (name == QLatin1String("verticalLayout_3"))
            QVERIFY2(m.left() > 0 && m.top() > 0 && m.right() > 0 && m.bottom() > 0, qPrintable(name));
        else
            QVERIFY2(m.isNull(), qPrintable(name));
        for (int i = 0; i < l->count(); ++i) {
            // A layout missing from the map gets -1, which matches no index, so all its items are
            // expected to have stretch 0.
            const int expected = stretched.value(name, -1) == i ? 1 : 0;
            QVERIFY2(l->stretch(i) == expected, qPrintable(name + QLatin1Char(' ') + QString::number(i)));
        }
        if (stretched.contains(name))
            seenStretch << name;
    }
    // An entry whose layout no longer exists is never met in the loop and would pass unnoticed;
    // comparing the sizes reveals it.
    QCOMPARE(seenStretch.size(), stretched.size());
    // The grid layouts of the three group boxes keep the style's spacing.
    for (const char* name : {"groupMedia", "groupSMSAndContact", "groupMemos"})
        QVERIFY(qobject_cast<QGridLayout*>(formChild<QGroupBox>(*m_frame, name)->layout())->horizontalSpacing() > 0);
}

void TstBackupForm::settings_data()
{
    // The property column holds either a real Qt property name or one of the three "font." keys
    // that settings() resolves itself. Enum values are stored as int, which settings() uses as the
    // sign to convert the actual value.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    // The tag joins both names, as in "btnNext focusPolicy", so one widget can have several rows
    // and still be told apart in the log.
    auto add = [](const char* name, const char* property, const QVariant& value) {
        QTest::addRow("%s %s", name, property) << QString::fromLatin1(name) << QString::fromLatin1(property) << value;
    };
    for (const char* name : {"btnBack", "btnHome", "btnBackup", "btnRestore", "btnNext", "btnRetry", "btnStop",
                             "btnViewNow", "btnBackupNow"})
        add(name, "focusPolicy", int(Qt::NoFocus));
    // A tool button starts with tab focus, so this value has to come from the form.
    add("btnViewLocalList_3", "focusPolicy", int(Qt::WheelFocus));
    add("btnBackup", "toolButtonStyle", int(Qt::ToolButtonTextUnderIcon));
    add("btnRestore", "toolButtonStyle", int(Qt::ToolButtonTextUnderIcon));
    for (const char* name : {"lblInfo", "label", "label_3", "label_4", "lblDFUOtherDeviceInfo",
                             "lblDFUiPhone7DeviceInfo", "lblDFUOtherDeviceInfo_2", "label_6"})
        add(name, "wordWrap", true);
    for (const char* name : {"label_2", "label", "lblDFUOtherDeviceInfo", "lblDFUiPhone7DeviceInfo",
                             "lblDFUOtherDeviceInfo_2", "lblInfo_2", "progressBar"})
        add(name, "alignment", int(Qt::AlignCenter));
    add("rbNotEncrypted", "checked", true);
    add("rbEncrypted", "checked", false);
    add("progressBar", "value", 0);
    add("progressBar", "minimum", 0);
    add("progressBar", "maximum", 100);
    // Font A: underlined, upright; font B: underlined; font C: bold.
    for (const char* name : {"btnViewLocalList_2", "btnViewLocalList_3"}) {
        // These keys are not properties that QObject can look up; each needs its own branch in
        // settings().
        add(name, "font.underline", true);
        add(name, "font.italic", false);
    }
    add("btnViewLocalList", "font.underline", true);
    for (const char* name : {"chkMedia", "chkSMSandContacts", "chkMemos", "chkAll"})
        add(name, "font.weight", int(QFont::Bold));
    // Counterparts to the rows above: bold and underline must stay on the widgets that ask for
    // them.
    add("chkPhotos", "font.weight", int(QFont::Normal));
    add("btnStartBackup", "font.underline", false);
}

void TstBackupForm::settings()
{
    QFETCH(QString, name);
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QWidget* w = m_frame->findChild<QWidget*>(name);
    QVERIFY(w);
    // Stays invalid if no value could be read, which the check after the branches catches.
    // QObject::property() returns an invalid variant for an unknown name, so a misspelt property
    // fails there with its name in the message.
    QVariant actual;
    if (property == QLatin1String("font.underline"))
        actual = w->font().underline();
    else if (property == QLatin1String("font.italic"))
        actual = w->font().italic();
    else if (property == QLatin1String("font.weight"))
        actual = w->font().weight();
    else
        actual = w->property(property.toLatin1().constData());
    QVERIFY2(actual.isValid(), qPrintable(property));
    // Enums and flags arrive in their own types, and a variant of such a type need not equal one
    // holding an int. Boolean rows skip the conversion.
    if (value.userType() == QMetaType::Int)
        actual = actual.toInt();
    QCOMPARE(actual, value);
}

void TstBackupForm::encryptionChoiceIsExclusive()
{
    QFrame frame;
    Ui::FrmBackupRestore ui;
    ui.setupUi(&frame);
    // A new form opens on pgBackup and pgNoConnect, so both stacks must be switched before the
    // radio buttons are on show and can take real clicks.
    formChild<QStackedWidget>(frame, "stackedWidget")->setCurrentWidget(formChild(frame, "pgConnect"));
    formChild<QStackedWidget>(frame, "stackedWidget_2")->setCurrentWidget(formChild(frame, "pgConnected"));
    auto* rbEncrypted = formChild<QRadioButton>(frame, "rbEncrypted");
    auto* rbNotEncrypted = formChild<QRadioButton>(frame, "rbNotEncrypted");
    auto* btnGroupEncrypted = formChild<QButtonGroup>(frame, "btnGroupEncrypted");
    frame.resize(700, 600);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    QCOMPARE(btnGroupEncrypted->buttons().size(), 2);
    QVERIFY(btnGroupEncrypted->exclusive());
    // The group reports its button as a QAbstractButton pointer, and QCOMPARE wants the same type
    // on both sides, hence the cast.
    QCOMPARE(btnGroupEncrypted->checkedButton(), static_cast<QAbstractButton*>(rbNotEncrypted));

    // A radio button reacts only over its indicator and text, so the middle of a wide one may
    // miss. Eight pixels from the left edge, at half height, falls on the indicator.
    auto click = [](QRadioButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); };
    click(rbEncrypted);
    QVERIFY(rbEncrypted->isChecked());
    QVERIFY(!rbNotEncrypted->isChecked());
    // A second click on the chosen button must change nothing: in an exclusive group the checked
    // button cannot be switched off by clicking it, so one choice always stands.
    click(rbEncrypted);
    QVERIFY(rbEncrypted->isChecked());
    QVERIFY(!rbNotEncrypted->isChecked());
    click(rbNotEncrypted);
    QVERIFY(rbNotEncrypted->isChecked());
    QVERIFY(!rbEncrypted->isChecked());
    click(rbNotEncrypted);
    QVERIFY(rbNotEncrypted->isChecked());
    QCOMPARE(btnGroupEncrypted->checkedButton(), static_cast<QAbstractButton*>(rbNotEncrypted));
}

void TstBackupForm::retranslateRestoresStaticTextsAndEmptiesDynamicOnes()
{
    QFrame frame;
    Ui::FrmBackupRestore ui;
    ui.setupUi(&frame);
    auto* table = formChild<QTableWidget>(frame, "tblLocalBackupList");
    // The view keeps its texts in its own form, so this test calls its retranslate() alongside
    // each retranslateUi() of the page.
    auto* dfu = formChild<DfuRecoveryView>(frame, "frmDFUorRecBack");

    // Right after set-up: the form's texts, the run-time ones empty.
    for (const auto& t : staticTexts()) {
        // The search goes down into the embedded view, so its labels can share one list with those
        // of the page.
        QObject* o = frame.findChild<QObject*>(t.first);
        QVERIFY2(o, qPrintable(t.first));
        QCOMPARE(textOf(o), t.second);
    }
    for (const QString& name : kDynamic + kUntouched)
        QVERIFY2(textOf(frame.findChild<QObject*>(name)).isEmpty(), qPrintable(name));

    // The page writes its run-time texts and a language arrives: every form
    // text is looked up again in the page's context, the run-time ones are
    // emptied, the page's own status texts stay; twice in a row, the same.
    MarkingTranslator translator;
    // Both rounds overwrite the texts first, so a text that passes was written again by this round
    // and is not left over from the one before.
    for (int round = 0; round < 2; ++round) {
        for (const auto& t : staticTexts())
            setTextOf(frame.findChild<QObject*>(t.first), "changed");
        for (const QString& name : kDynamic)
            setTextOf(frame.findChild<QObject*>(name), "run time");
        for (const QString& name : kUntouched)
            setTextOf(frame.findChild<QObject*>(name), "status");
        // One header is spoiled here, while all five are compared afterwards. Headers are table
        // items and not widgets, so setTextOf() cannot reach them.
        table->horizontalHeaderItem(2)->setText("changed");

        // The translator is installed only around the two calls. The widgets store the resulting
        // strings, so the marks are still there for the comparisons after it is removed.
        QCoreApplication::installTranslator(&translator);
        ui.retranslateUi(&frame);
        dfu->retranslate();
        QCoreApplication::removeTranslator(&translator);

        // A text without the mark was either not rewritten or was set without a lookup, and both
        // fail here.
        for (const auto& t : staticTexts())
            QCOMPARE(textOf(frame.findChild<QObject*>(t.first)), "[T]" + t.second);
        for (const QString& name : kDynamic)
            QVERIFY2(textOf(frame.findChild<QObject*>(name)).isEmpty(), qPrintable(name));
        for (const QString& name : kUntouched)
            QCOMPARE(textOf(frame.findChild<QObject*>(name)), QString("status"));
        for (int c = 0; c < kHeaders.size(); ++c)
            QCOMPARE(table->horizontalHeaderItem(c)->text(), "[T]" + kHeaders.at(c));
        QVERIFY(frame.windowTitle().isEmpty());
    }

    // Back in the source language.
    ui.retranslateUi(&frame);
    dfu->retranslate();
    ui.retranslateUi(&frame);
    dfu->retranslate();
    for (const auto& t : staticTexts())
        QCOMPARE(textOf(frame.findChild<QObject*>(t.first)), t.second);
    for (int c = 0; c < kHeaders.size(); ++c)
        QCOMPARE(table->horizontalHeaderItem(c)->text(), kHeaders.at(c));

    // Nothing else of the form carries a text that a language change would miss.
    QList<QWidget*> all;
    // Counts the labels, buttons and group boxes and compares them with the lists: 54 static, 20
    // dynamic and 2 untouched make 76. A new one in the form therefore fails this test until its
    // name is put in one of the three lists.
    collect(&frame, all);
    int texted = 0;
    for (QWidget* w : all)
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w))
            ++texted;
    QCOMPARE(texted, staticTexts().size() + kDynamic.size() + kUntouched.size());
}

void TstBackupForm::skinPicturesSurviveALanguageChange()
{
    // The skin puts its pictures on labels whose text a language change
    // empties; the pictures must stay.
    QFrame frame;
    // A QLabel holds one kind of content at a time, so writing even an empty text over a picture
    // can drop the picture. Emptying the texts must therefore leave a label alone when it shows a
    // picture.
    Ui::FrmBackupRestore ui;
    ui.setupUi(&frame);
    // The size and colour carry no meaning; the picture only has to be non-null, and a pixmap has
    // undefined content until it is filled.
    QPixmap picture(12, 12);
    picture.fill(Qt::red);
    auto* dfu = formChild<DfuRecoveryView>(frame, "frmDFUorRecBack");
    // Mixes labels from the dynamic list with lblFromiPhoneUnknownImage, which a language change
    // does not touch, so both kinds are covered.
    QList<QLabel*> labels;
    for (const char* name : {"lblDeviceNoConnect", "lblDeviceConnectedIcon"})
        labels << formChild<QLabel>(frame, name);
    for (const char* name : {"lblDFUOtherDeviceImage", "lblDFUiPhone7Image", "lblRecDeviceImage"})
        labels << formChild<QLabel>(*dfu, name);
    for (const char* name : {"lblFromiPhoneUnknownImage", "lblTip", "lblTip_2"})
        labels << formChild<QLabel>(frame, name);
    for (QLabel* l : labels)
        l->setPixmap(picture);
    ui.retranslateUi(&frame);
    dfu->retranslate();
    for (QLabel* l : labels) {
        // This form of pixmap() returns a copy, which is null when the label holds no picture.
        QVERIFY2(!l->pixmap(Qt::ReturnByValue).isNull(), qPrintable(l->objectName()));
        QVERIFY(l->text().isEmpty());
    }
}

void TstBackupForm::ampersandsShowOnce()
{
    // A doubled ampersand is a literal "&", never a keyboard mnemonic.
    for (const char* name : {"chkSMSandContacts", "chkSMS", "chkWhatsapp", "chkMemos", "chkNotes"}) {
        // Read from the shared frame, whose texts are still those written by set-up.
        const QCheckBox* box = formChild<QCheckBox>(*m_frame, name);
        // A single ampersand makes the next character a keyboard shortcut, while a doubled one is
        // skipped by the search, so the result must be empty.
        QVERIFY2(QKeySequence::mnemonic(box->text()).isEmpty(), qPrintable(box->objectName()));
        QVERIFY(box->text().contains(" && "));
        QVERIFY(!box->text().contains(" &&& "));
    }
    // Turns the stored text into what the user sees. text() returns a copy, so replace() does not
    // alter the box.
    QCOMPARE(formChild<QCheckBox>(*m_frame, "chkSMSandContacts")->text().replace("&&", "&"), QString("Message & Contacts"));
}

void TstBackupForm::tableSettings()
{
    // Taken as its base class QTableWidget, since the settings below are all part of that
    // interface.
    auto* t = formChild<QTableWidget>(*m_frame, "tblLocalBackupList");
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
    // Sorting is on from the start, so code that fills the table has to switch it off meanwhile,
    // as tableBehaviour() does.
    QVERIFY(t->isSortingEnabled());
    QVERIFY(!t->showGrid());
    QVERIFY(!t->wordWrap());
    // Ties the column count to kHeaders before the headers are read, so a missing column fails
    // here and not on a null header item.
    QCOMPARE(t->columnCount(), kHeaders.size());
    for (int c = 0; c < kHeaders.size(); ++c)
        QCOMPARE(t->horizontalHeaderItem(c)->text(), kHeaders.at(c));
    QHeaderView* h = t->horizontalHeader();
    QVERIFY(!h->highlightSections());
    // No column can be made narrower than this, so the five visible columns need at least 5 * 110
    // = 550 pixels.
    QCOMPARE(h->minimumSectionSize(), 110);
    QVERIFY(h->isSortIndicatorShown());
    QVERIFY(h->stretchLastSection());
    QVERIFY(t->verticalHeader()->isHidden());
    QCOMPARE(t->rowCount(), 0);
}

void TstBackupForm::tableBehaviour()
{
    QFrame frame;
    Ui::FrmBackupRestore ui;
    ui.setupUi(&frame);
    // The table must be on the visible page, or it would have no real geometry for the clicks
    // below.
    formChild<QStackedWidget>(frame, "stackedWidget")->setCurrentWidget(formChild(frame, "pgRestore"));
    frame.resize(900, 500);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    auto* t = formChild<QTableWidget>(frame, "tblLocalBackupList");

    // Rows go in with sorting held, as a list is filled.
    t->setSortingEnabled(false);
    // The names are out of alphabetical order while the versions rise with the row: Cleo gets
    // 16.0, Arlo 16.1 and Bram 16.2. Each column thus sorts to a different order.
    const QStringList names{"Cleo", "Arlo", "Bram"};
    for (const QString& n : names) {
        const int r = t->rowCount();
        t->insertRow(r);
        // With sorting on, setting an item in the sorted column could move the row at once, and
        // the next setItem() with the same r would land in another row. The table takes ownership
        // of the items.
        t->setItem(r, 0, new QTableWidgetItem(n));
        t->setItem(r, 1, new QTableWidgetItem("16." + QString::number(r)));
    }
    // Turning sorting on sorts immediately by the header's current column. The explicit sort after
    // it gives a known start, with Cleo first by version.
    t->setSortingEnabled(true);
    t->sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(t->item(0, 0)->text(), QString("Cleo"));

    // A click on a header sorts by that column.
    QHeaderView* h = t->horizontalHeader();
    // Mouse events go to the viewport, and the middle of the section keeps clear of the edges,
    // where a press would start a resize.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(0) + h->sectionSize(0) / 2, h->height() / 2));
    QCOMPARE(h->sortIndicatorSection(), 0);
    QStringList order;
    for (int r = 0; r < t->rowCount(); ++r)
        order << t->item(r, 0)->text();
    // The click may sort either way depending on the indicator's state, so both directions are
    // accepted. Neither equals the order before the click, which was Cleo, Arlo, Bram.
    QVERIFY(order == (QStringList{"Arlo", "Bram", "Cleo"}) || order == (QStringList{"Cleo", "Bram", "Arlo"}));

    // One whole row at a time, and a double click opens no editor.
    auto cellCentre = [t](int row, int column) { return t->visualItemRect(t->item(row, column)).center(); };
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
    QCOMPARE(t->selectionModel()->selectedRows().size(), 1);
    // One row is selected, but only two of its five cells hold items, and selectedItems() leaves
    // out the empty ones.
    QCOMPARE(t->selectedItems().size(), 2);
    // Ctrl would add a second row in an extended selection. In single selection it moves the
    // choice, so one row remains and it is row 2.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(2, 0));
    QCOMPARE(t->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(t->selectionModel()->selectedRows().first().row(), 2);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
    // An open cell editor would be a QLineEdit somewhere below the table, so finding none shows
    // that the double click started no editing.
    QVERIFY(t->findChildren<QLineEdit*>().isEmpty());
    QCOMPARE(t->item(1, 0)->text(), order.at(1));
}

// Supplies main() with a QApplication, which the widgets need, and runs the slots. The moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TstBackupForm)
#include "tst_backupform.moc"
