#include "../support/DrainQueued.h"
#include "BackupPasswordDialog.h"
#include "BrBackupProgressDialog.h"
#include "BrDeleteTableItem.h"
#include "DlgDelete.h"
#include "SetBackupPasswordDialog.h"
#include "frmnolocalbackup.h"

#include "JxProductInfo.h"
#include "JxSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <memory>

// The small dialogs and widgets of the backup and restore page: the two
// password dialogs, the unpacking progress, the delete question, the delete
// button of the backup table and the empty-list hint.
class TstBackupDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();

    // QtTest runs a slot ending in _data first and then calls the slot of the same name once for
    // each row it added, so the two names have to stay paired.
    void characterFilter_data();
    void characterFilter();
    void newPasswordRules_data();
    void newPasswordRules();
    void newPasswordCancelEmpties();
    void openPasswordErrorAndRetry();
    void openPasswordShowWhileHeld();
    void placeholdersReadWhole();

    void progressOnlyPageCloses();

    void deleteQuestion_data();
    void deleteQuestion();

    void deleteButtonGeometry_data();
    void deleteButtonGeometry();
    void deleteButtonClick_data();
    void deleteButtonClick();
    void deleteRequestFollowsRow();
    void deleteButtonTooltip();
    void sizeTextStopsAtButton();

    void emptyListHint();
};

namespace {

// Stands in for the page: hands out the delete picture and records the
// rows it was asked to delete.
class FakePage : public QObject {
    Q_OBJECT
public:
    // Tests may swap this at any time; deleteButtonGeometry() replaces it with a null pixmap to
    // check that the next buttonRect() call follows the change.
    QPixmap pixmap;
    // These are plain indexes, not persistent ones, so a test has to read them before it changes
    // the model again. deleteRequestFollowsRow() empties the list before it removes a row.
    QList<QModelIndex> deleted;

    // Q_INVOKABLE lets this and deleteBackupRow() be called by name through the meta-object. The
    // compiler does not check such calls, so a changed name or signature would show up only at run
    // time.
    Q_INVOKABLE QPixmap deleteIconPixmap() const { return pixmap; }
    Q_INVOKABLE void deleteBackupRow(const QModelIndex& index) { deleted << index; }
};

// Width and height are device pixels. The size on screen is that divided by the ratio, so
// picture(32, 32, 2) and picture(16, 16, 1) both cover 16 x 16 logical pixels.
QPixmap picture(int w, int h, qreal ratio)
{
    QPixmap p(w, h);
    p.fill(Qt::red);
    p.setDevicePixelRatio(ratio);
    return p;
}

// A shown backup table of three rows whose size column uses the delegate.
struct Table {
    // Members are destroyed in reverse order: the view goes first and takes its child delegate
    // with it, and the model and the page, which both were given to them, go last. Keep this
    // order.
    FakePage page;
    QStandardItemModel model{3, 5};
    QTableView view;
    BrDeleteTableItem* delegate;

    explicit Table(const QPixmap& pix)
    {
        page.pixmap = pix;
        // Row r gets the text "r+1 MB", so row 1 reads "2 MB". deleteRequestFollowsRow() uses that
        // text to recognise a row after its number has changed.
        for (int r = 0; r < 3; ++r)
            model.setData(model.index(r, 4), QStringLiteral("%1 MB").arg(r + 1), BrDeleteTableItem::kSizeTextRole);
        view.setModel(&model);
        delegate = new BrDeleteTableItem(&view);
        delegate->setOwner(&page, &view);
        view.setItemDelegateForColumn(4, delegate);
        // Together with the 30 pixel rows this gives cells of 200 x 30, the cell size that most
        // rows of deleteButtonGeometry_data() use.
        view.setColumnWidth(4, 200);
        view.verticalHeader()->setDefaultSectionSize(30);
        view.resize(900, 200);
        view.show();
    }
    QRect cell(int row) const { return view.visualRect(model.index(row, 4)); }
    // Asks the delegate itself where the button is, in viewport coordinates, so the click tests
    // stay right if the layout changes. The exact numbers are checked in deleteButtonGeometry()
    // alone.
    QRect button(int row) const
    {
        QRect b;
        delegate->buttonRect(model.index(row, 4), cell(row), b);
        return b;
    }
};

// Goes through the clipboard and Ctrl+V instead of setText(), so the text takes the field's own
// input path. It also brings in characters that are awkward to type as single keys. The clipboard
// content is overwritten.
void paste(QLineEdit* edit, const QString& text)
{
    QApplication::clipboard()->setText(text);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// Searches the whole subtree, not just direct children. A missing widget ends the run with its
// name through qFatal(), because QVERIFY expands to a plain return and cannot be used in a
// function that returns a value.
template <typename T> T* child(QObject* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("missing child %s", name);
    return w;
}

QPushButton* boxButton(QWidget* dlg, QDialogButtonBox::StandardButton which)
{
    return child<QDialogButtonBox>(dlg, "buttonBox")->button(which);
}
} // namespace

// QtTest calls this before each test and before each data row. Without it the "0" written by the
// "box + Yes" row of deleteQuestion() would still be stored when the "Yes" row expects no value at
// all.
void TstBackupDialogs::init()
{
    JxSettings::instance()->removeApplicationParam(QString::fromLatin1(DlgDelete::kShowAgainKey));
}

void TstBackupDialogs::characterFilter_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    // Each kind of refused character sits between allowed ones, which must close up in order. The
    // last one, U+1F600, takes two UTF-16 units in a QString, and neither half may stay behind.
    QTest::newRow("mixed") << QStringLiteral("ab\u00e9c d\t1\u4e2d~\U0001F600x") << QStringLiteral("abc d1~x");
    QTest::newRow("only disallowed") << QStringLiteral("\u00e9\u4e2d\n\u007f") << QString();
    QTest::newRow("spaces kept") << QStringLiteral("  a b  ") << QStringLiteral("  a b  ");
    // Pins both ends of the accepted range: U+0020 and U+007E stay, while their outer neighbours
    // U+001F and U+007F are dropped.
    QTest::newRow("range ends") << QStringLiteral("\u001f \u007e\u007f!") << QStringLiteral(" ~!");
}

void TstBackupDialogs::characterFilter()
{
    QFETCH(QString, pasted);
    QFETCH(QString, kept);

    BackupPasswordDialog make;
    make.open();
    // The filter has to be on both fields. If only one had it, the same pasted text would end up
    // different in the two and fail as a mismatch.
    for (const char* name : {"ledPassword", "ledPasswordRepit"}) {
        auto* edit = child<QLineEdit>(&make, name);
        paste(edit, pasted);
        QCOMPARE(edit->text(), kept);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
    }

    SetBackupPasswordDialog opening;
    opening.open();
    auto* edit = child<QLineEdit>(&opening, "ledPasswordSet");
    auto* show = child<QToolButton>(&opening, "btnShow");
    QVERIFY(!show->isEnabled());
    paste(edit, pasted);
    QCOMPARE(edit->text(), kept);
    QCOMPARE(opening.password(), kept);
    // The show button follows the filtered text, not the attempt to paste: in the "only
    // disallowed" row the field stays empty and the button stays disabled.
    QCOMPARE(show->isEnabled(), !kept.isEmpty());
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
}

void TstBackupDialogs::newPasswordRules_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("error");  // empty: accepted

    const QString empty = QStringLiteral("Password cannot be empty!");
    const QString mismatch = QStringLiteral("Two passwords you set are not consistent.");
    // In the rows with one empty field the two entries also differ, so these rows fix the order of
    // the checks: the empty message wins over the mismatch message.
    QTest::newRow("first empty") << QString() << QStringLiteral("abc") << empty;
    QTest::newRow("second empty") << QStringLiteral("abc") << QString() << empty;
    QTest::newRow("both empty") << QString() << QString() << empty;
    QTest::newRow("different") << QStringLiteral("abc") << QStringLiteral("abd") << mismatch;
    // Two spaces against three: the entries are compared as typed, without trimming, and the
    // mismatch is reported before the rule about spaces only.
    QTest::newRow("spaces differ") << QStringLiteral("  ") << QStringLiteral("   ") << mismatch;
    // Refused with the reason, not as if nothing had been typed.
    QTest::newRow("spaces only") << QStringLiteral("   ") << QStringLiteral("   ")
                                 << QStringLiteral("A password of spaces only is not allowed. Please type letters, "
                                                   "digits or symbols.");
    // One character over the limit, and the same in both fields, so that length is the only thing
    // wrong. The "longest" row below has exactly 256 and must pass.
    QTest::newRow("too long") << QString(257, QLatin1Char('a')) << QString(257, QLatin1Char('a'))
                              << QStringLiteral("The password may have at most 256 characters.");
    QTest::newRow("valid") << QStringLiteral("a b~1") << QStringLiteral("a b~1") << QString();
    QTest::newRow("spaces around kept") << QStringLiteral(" pw ") << QStringLiteral(" pw ") << QString();
    QTest::newRow("longest") << QString(256, QLatin1Char('z')) << QString(256, QLatin1Char('z')) << QString();
}

void TstBackupDialogs::newPasswordRules()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, error);

    BackupPasswordDialog dlg;
    auto* ledFirst = child<QLineEdit>(&dlg, "ledPassword");
    auto* ledSecond = child<QLineEdit>(&dlg, "ledPasswordRepit");
    auto* lblError = child<QLabel>(&dlg, "lblError");
    QSignalSpy finished(&dlg, &QDialog::finished);

    // A password accepted earlier must not survive a later failed OK.
    dlg.open();
    QTest::keyClicks(ledFirst, QStringLiteral("earlier"));
    QTest::keyClicks(ledSecond, QStringLiteral("earlier"));
    QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dlg.password(), QStringLiteral("earlier"));
    // The dialog keeps its field texts after it was accepted, so they are emptied by hand;
    // otherwise the row's text would be added to "earlier".
    ledFirst->clear();
    ledSecond->clear();
    // Resets the count, so that the checks below see only what the second OK did.
    finished.clear();

    dlg.open();
    QTest::keyClicks(ledFirst, first);
    QTest::keyClicks(ledSecond, second);
    // Shows that the field took everything that was typed. For the 257 character row this means
    // the field does not cut the text, so the limit has to be reported on OK.
    QCOMPARE(ledFirst->text(), first);
    QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);

    if (error.isEmpty()) {
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.password(), first);
        QCOMPARE(lblError->text(), QString());
    } else {
        // A refused OK must leave the dialog open without a finished signal, so the user can
        // correct the entry in place.
        QCOMPARE(finished.count(), 0);
        QVERIFY(dlg.isVisible());
        QCOMPARE(lblError->text(), error);
        QCOMPARE(dlg.password(), QString());
        // Typing takes the message away.
        QTest::keyClicks(ledSecond, QStringLiteral("x"));
        QCOMPARE(lblError->text(), QString());
    }
}

void TstBackupDialogs::newPasswordCancelEmpties()
{
    BackupPasswordDialog dlg;
    auto* ledFirst = child<QLineEdit>(&dlg, "ledPassword");
    auto* ledSecond = child<QLineEdit>(&dlg, "ledPasswordRepit");
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.open();
    QTest::keyClicks(ledFirst, QStringLiteral("good one"));
    QTest::keyClicks(ledSecond, QStringLiteral("good one"));
    QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(dlg.password(), QStringLiteral("good one"));

    dlg.open();
    // The first field still holds "good one" from the accepted round. Had it been emptied, this OK
    // would report an empty password and not the mismatch expected below.
    QTest::keyClicks(ledSecond, QStringLiteral("2"));
    QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(child<QLabel>(&dlg, "lblError")->text(), QStringLiteral("Two passwords you set are not consistent."));
    QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Cancel), Qt::LeftButton);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(0).toInt(), int(QDialog::Rejected));
    // Cancel must not hand out the password accepted in the earlier round, or a caller reading
    // password() would use one the user had just backed out of.
    QCOMPARE(dlg.password(), QString());
}

void TstBackupDialogs::openPasswordErrorAndRetry()
{
    SetBackupPasswordDialog dlg;
    auto* edit = child<QLineEdit>(&dlg, "ledPasswordSet");
    auto* lblError = child<QLabel>(&dlg, "lblErrorInfo");
    auto* show = child<QToolButton>(&dlg, "btnShow");
    QSignalSpy finished(&dlg, &QDialog::finished);

    dlg.open();
    QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(lblError->text(), QStringLiteral("Password cannot be empty!"));
    QCOMPARE(finished.count(), 0);

    // Spaces are a password like any other here; the page judges it.
    QTest::keyClicks(edit, QStringLiteral("  "));
    QCOMPARE(lblError->text(), QString());
    QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QCOMPARE(dlg.password(), QStringLiteral("  "));

    // The page found it wrong: same dialog, shown again.
    const QString wrong = QStringLiteral("Password incorrect, please try again.");
    dlg.showPasswordError(wrong);
    // The message is set before the dialog is shown, so opening must not wipe it, although the
    // field and the password from the last attempt have to be gone.
    dlg.open();
    QCOMPARE(edit->text(), QString());
    QCOMPARE(dlg.password(), QString());
    QCOMPARE(lblError->text(), wrong);
    QVERIFY(!show->isEnabled());
    // One typed character both removes the message and enables the show button again, which the
    // emptied field had disabled.
    QTest::keyClicks(edit, QStringLiteral("s"));
    QCOMPARE(lblError->text(), QString());
    QVERIFY(show->isEnabled());

    QTest::mouseClick(boxButton(&dlg, QDialogButtonBox::Cancel), Qt::LeftButton);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(0).toInt(), int(QDialog::Rejected));
}

void TstBackupDialogs::openPasswordShowWhileHeld()
{
    SetBackupPasswordDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* edit = child<QLineEdit>(&dlg, "ledPasswordSet");
    auto* show = child<QToolButton>(&dlg, "btnShow");
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(edit, QStringLiteral("secret"));
    QVERIFY(show->isEnabled());

    QTest::mousePress(show, Qt::LeftButton);
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QTest::mouseRelease(show, Qt::LeftButton);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);

    // Emptied while held: what is typed next is masked again.
    QTest::mousePress(show, Qt::LeftButton);
    // No mouse release is sent after this press, so the return to masked text has to come from the
    // field becoming empty.
    edit->clear();
    QVERIFY(!show->isEnabled());
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
}

void TstBackupDialogs::placeholdersReadWhole()
{
    // Each password field shows its whole hint at the size its dialog opens
    // with, and a long error message wraps instead of widening the dialog
    // past its fields.
    BackupPasswordDialog make;
    SetBackupPasswordDialog open;
    // The casts give both list entries the same pointer type, which the braced list needs. The
    // dialogs have to be shown first because their final field widths are only known after layout.
    for (QDialog* dlg : {static_cast<QDialog*>(&make), static_cast<QDialog*>(&open)}) {
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        const QList<QLineEdit*> edits = dlg->findChildren<QLineEdit*>();
        QVERIFY(!edits.isEmpty());
        for (QLineEdit* edit : edits) {
            QVERIFY(!edit->placeholderText().isEmpty());
            // The room the line edit gives its text: frame and margins off.
            QStyleOptionFrame opt;
            opt.initFrom(edit);
            // A field without a frame gets line width 0, so the style does not take off space for
            // a border that is not drawn.
            opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
            const QRect text = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
                                   .marginsRemoved(edit->textMargins()).adjusted(2, 0, -2, 0);
            // Measured with the field's own font, since a style sheet may give it another one than
            // the dialog. The text fits if its advance is no wider than the room left; equal is
            // enough.
            const int needed = QFontMetrics(edit->font()).horizontalAdvance(edit->placeholderText());
            QVERIFY2(needed <= text.width(), qPrintable(QStringLiteral("%1: %2 > %3")
                                                            .arg(edit->objectName()).arg(needed).arg(text.width())));
        }
        dlg->close();
    }
}

void TstBackupDialogs::progressOnlyPageCloses()
{
    BrBackupProgressDialog dlg;
    QSignalSpy cancel(&dlg, &BrBackupProgressDialog::cancelBackup);
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.resetProgress();
    dlg.setModal(true);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.progressValue(), 0);

    // The signal is counted through every way a user can ask to leave: Escape twice, the Cancel
    // button, the title bar's close button and close(). Each must add exactly one request and
    // leave the dialog visible, since only closeDialog() ends it.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(cancel.count(), 1);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(cancel.count(), 2);
    QVERIFY(dlg.isVisible());

    QTest::mouseClick(child<QPushButton>(&dlg, "btnCancel"), Qt::LeftButton);
    QCOMPARE(cancel.count(), 3);
    QVERIFY(dlg.titleBar());
    // The lookup starts at the title bar, so it is the close button placed there that gets
    // clicked.
    QTest::mouseClick(child<QToolButton>(dlg.titleBar(), "jxDialogTitleClose"), Qt::LeftButton);
    QCOMPARE(cancel.count(), 4);
    // close() returns false when the close event was refused. It still counts as a cancel request,
    // which brings the total to five.
    QVERIFY(!dlg.close());
    QCOMPARE(cancel.count(), 5);
    QVERIFY(dlg.isVisible());
    QCOMPARE(finished.count(), 0);

    // 999 is one short of the full value, so the step to 1000 below can only come from
    // setFinishedValue().
    dlg.setProgressValue(999);
    QCOMPARE(dlg.progressValue(), 999);
    dlg.setFinishedValue();
    QCOMPARE(dlg.progressValue(), 1000);

    dlg.closeDialog();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(finished.count(), 1);
    // Closing from the page's side is not a cancel: the count stays at 5 while finished fires
    // once.
    QCOMPARE(cancel.count(), 5);

    // Kept and shown again: uncloseable again, bar back at 0.
    dlg.resetProgress();
    QCOMPARE(dlg.progressValue(), 0);
    // closeDialog() must not leave the dialog closable for good. If the permission outlived that
    // call, the close() below would succeed and hide it.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(!dlg.close());
    QCOMPARE(cancel.count(), 6);
    QVERIFY(dlg.isVisible());
    dlg.closeDialog();
    QVERIFY(!dlg.isVisible());
}

void TstBackupDialogs::deleteQuestion_data()
{
    QTest::addColumn<bool>("remind");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("stored");  // empty: nothing written

    // The answer and the box are independent: a checked box stores "0" even when the question is
    // answered with No.
    QTest::newRow("box + No") << true << false << QStringLiteral("0");
    QTest::newRow("box + Yes") << true << true << QStringLiteral("0");
    QTest::newRow("Yes") << false << true << QString();
    QTest::newRow("No") << false << false << QString();
}

void TstBackupDialogs::deleteQuestion()
{
    QFETCH(bool, remind);
    QFETCH(bool, yes);
    QFETCH(QString, stored);
    const QString key = QString::fromLatin1(DlgDelete::kShowAgainKey);

    DlgDelete dlg;
    // The title comes from the product information at run time, so the test compares with that
    // source and not with a fixed text.
    QCOMPARE(dlg.windowTitle(), JxProductInfo::instance()->productName());
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.open();
    child<QCheckBox>(&dlg, "checkBox")->setChecked(remind);
    QTest::mouseClick(child<QPushButton>(&dlg, yes ? "btnYes" : "btnNo"), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(yes ? QDialog::Accepted : QDialog::Rejected));
    // Read without a default, so a key that was never written gives an invalid QVariant and can be
    // told apart from a stored value.
    const QVariant value = JxSettings::instance()->applicationParam(key);
    if (stored.isEmpty())
        QVERIFY(!value.isValid());
    else
        QCOMPARE(value.toString(), stored);
    // What the page reads before it asks.
    QCOMPARE(JxSettings::instance()->applicationParam(key, QStringLiteral("1")).toInt(), remind ? 0 : 1);
}

void TstBackupDialogs::deleteButtonGeometry_data()
{
    QTest::addColumn<QPixmap>("pixmap");
    QTest::addColumn<QRect>("cell");
    QTest::addColumn<QRect>("button");

    const QRect cell(0, 0, 200, 30);
    // Band 149..184 (picture + 20, ending 15 before the cell's last column).
    QTest::newRow("32 px at ratio 2") << picture(32, 32, 2) << cell << QRect(159, 7, 16, 16);
    // 16 logical pixels plus 20 make a band of 36 that ends at column 199 - 15 = 184 and so starts
    // at 149. The button is centred in it at 149 + 10 = 159, and (30 - 16) / 2 = 7 rows remain
    // above it.
    QTest::newRow("16 px at ratio 1") << picture(16, 16, 1) << cell << QRect(159, 7, 16, 16);
    // The band grows to 24 + 20 = 44 and its right end stays at 184, so it starts at 141 and the
    // button at 151.
    QTest::newRow("wide") << picture(24, 20, 1) << cell << QRect(151, 5, 24, 20);
    // 25 / 1.5 is about 16.7 and rounds to 17. The band of 37 starts at 148, which puts the button
    // at 158. Of the 13 spare rows, 6 lie above it.
    QTest::newRow("ratio rounds") << picture(25, 25, 1.5) << cell << QRect(158, 6, 17, 17);
    // The position follows the cell's right edge: the last column is 100 + 120 - 1 = 219, the band
    // covers 169..204, and the button starts at 179.
    QTest::newRow("moved cell") << picture(16, 16, 1) << QRect(100, 40, 120, 25) << QRect(179, 45, 16, 16);
}

void TstBackupDialogs::deleteButtonGeometry()
{
    QFETCH(QPixmap, pixmap);
    QFETCH(QRect, cell);
    QFETCH(QRect, button);

    FakePage page;
    page.pixmap = pixmap;
    BrDeleteTableItem delegate;
    delegate.setOwner(&page, nullptr);
    // Starts with a rectangle no row expects, so a call that returns true without writing its
    // result is caught.
    QRect got(1, 2, 3, 4);
    QVERIFY(delegate.buttonRect(QModelIndex(), cell, got));
    QCOMPARE(got, button);

    // Without a picture the call still succeeds but must overwrite the old rectangle with an empty
    // one. An empty QRect contains no point, not even its own corner, so no click can hit it.
    page.pixmap = QPixmap();
    QVERIFY(delegate.buttonRect(QModelIndex(), cell, got));
    QCOMPARE(got.size(), QSize(0, 0));
    QVERIFY(!got.contains(got.topLeft()));
}

void TstBackupDialogs::deleteButtonClick_data()
{
    QTest::addColumn<QPixmap>("pixmap");
    QTest::addColumn<int>("mouse");
    QTest::addColumn<QPoint>("offset");   // from the button's top-left
    QTest::addColumn<bool>("deletes");

    const QPixmap pix = picture(32, 32, 2);
    QTest::newRow("inside") << pix << int(Qt::LeftButton) << QPoint(8, 8) << true;
    QTest::newRow("top-left border") << pix << int(Qt::LeftButton) << QPoint(0, 0) << true;
    // The button is 16 logical pixels wide and high, so offsets 0 to 15 are inside, and the rows
    // with -1 and 16 are the first misses on each side.
    QTest::newRow("bottom-right border") << pix << int(Qt::LeftButton) << QPoint(15, 15) << true;
    QTest::newRow("one left") << pix << int(Qt::LeftButton) << QPoint(-1, 8) << false;
    QTest::newRow("one right") << pix << int(Qt::LeftButton) << QPoint(16, 8) << false;
    QTest::newRow("one above") << pix << int(Qt::LeftButton) << QPoint(8, -1) << false;
    QTest::newRow("one below") << pix << int(Qt::LeftButton) << QPoint(8, 16) << false;
    QTest::newRow("right button") << pix << int(Qt::RightButton) << QPoint(8, 8) << false;
    QTest::newRow("no picture") << QPixmap() << int(Qt::LeftButton) << QPoint(0, 0) << false;
}

void TstBackupDialogs::deleteButtonClick()
{
    QFETCH(QPixmap, pixmap);
    QFETCH(int, mouse);
    QFETCH(QPoint, offset);
    QFETCH(bool, deletes);

    Table t(pixmap);
    QVERIFY(QTest::qWaitForWindowExposed(&t.view));
    const QPoint at = t.button(1).topLeft() + offset;
    // Makes sure that even the misses land in the clicked cell, so a click that deletes nothing
    // was turned down for its place within the cell and not because it hit another one.
    QVERIFY(t.cell(1).contains(at));
    const auto button = Qt::MouseButton(mouse);

    QTest::mousePress(t.view.viewport(), button, {}, at);
    // At a release the button is named as the cause but no longer counts as held, hence
    // Qt::NoButton. sendEvent() returns after the event was handled, without running queued calls,
    // so the next check sees the moment in between.
    QMouseEvent release(QEvent::MouseButtonRelease, at, t.view.viewport()->mapToGlobal(at), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(t.view.viewport(), &release);
    // Never from inside the view's own mouse handling.
    QVERIFY(t.page.deleted.isEmpty());

    if (deletes) {
        QTRY_COMPARE(t.page.deleted.size(), 1);
        QCOMPARE(t.page.deleted.at(0).row(), 1);
        QCOMPARE(t.page.deleted.at(0).column(), 4);
    }
    // Whatever else arrives, it arrives by now: once at most.
    QVERIFY(drainQueued());
    QCOMPARE(t.page.deleted.size(), deletes ? 1 : 0);
}

void TstBackupDialogs::deleteRequestFollowsRow()
{
    Table t(picture(16, 16, 1));
    QVERIFY(QTest::qWaitForWindowExposed(&t.view));

    // Rows moved before the request runs: it names the clicked backup's row.
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.button(1).center());
    // The clicked "2 MB" row moves from 1 to 2. A request that remembered only the row number
    // would now name the "1 MB" backup and delete the wrong one.
    t.model.insertRow(0);
    QTRY_COMPARE(t.page.deleted.size(), 1);
    QCOMPARE(t.page.deleted.at(0).row(), 2);
    QCOMPARE(t.page.deleted.at(0).data(BrDeleteTableItem::kSizeTextRole).toString(), QStringLiteral("2 MB"));

    // The row is gone before the request runs: nothing is asked.
    t.page.deleted.clear();
    QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, t.button(2).center());
    // After the insertion above, row 2 is the "2 MB" row that was just clicked. The "3 MB" row
    // moves up into its place, and the pending request must not fall on it.
    t.model.removeRow(2);
    QVERIFY(drainQueued());
    QVERIFY(t.page.deleted.isEmpty());
}

void TstBackupDialogs::deleteButtonTooltip()
{
    Table t(picture(16, 16, 1));
    QVERIFY(QTest::qWaitForWindowExposed(&t.view));
    const QRect b = t.button(0);
    auto help = [&](const QPoint& at) {
        QHelpEvent e(QEvent::ToolTip, at, t.view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(t.view.viewport(), &e);
    };
    help(b.center());
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Delete backup"));
    // Still in the same cell and at the button's height, but far left of it. The text is polled
    // because QToolTip may take a moment to hide, and text() is empty once no tip is visible.
    help(QPoint(t.cell(0).left() + 5, b.center().y()));
    QTRY_COMPARE(QToolTip::text(), QString());
}

void TstBackupDialogs::sizeTextStopsAtButton()
{
    // A skin whose delete button draws nothing: every ink right of the
    // button's left edge would be size text running under it.
    qApp->setStyleSheet(QStringLiteral("#btnTableDelegateDelete { background: transparent; border: none; }"));
    FakePage page;
    page.pixmap = picture(16, 16, 1);
    page.pixmap.fill(Qt::transparent);   // the button's own picture leaves no ink either
    BrDeleteTableItem delegate;
    delegate.setOwner(&page, nullptr);
    QStandardItemModel model(1, 5);
    const QModelIndex index = model.index(0, 4);
    // Sixty wide letters need far more than the 159 pixels left of the button, so the text is
    // certain to reach it unless the delegate cuts it short.
    model.setData(index, QString(60, QLatin1Char('W')), BrDeleteTableItem::kSizeTextRole);

    QImage image(200, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // No view is involved, so the test fills in by hand what a view would supply: rectangle,
    // state, colours and font. The metrics must belong to the same font, as they are what text is
    // measured with.
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.state = QStyle::State_Enabled;
    option.palette.setColor(QPalette::Text, Qt::black);
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        delegate.paint(&painter, option, index);
    }
    // The style sheet belongs to the whole application, so it is taken back before the checks. A
    // failing QVERIFY returns at once and would otherwise leave it in place for the following
    // tests.
    qApp->setStyleSheet(QString());

    QRect button;
    delegate.buttonRect(index, option.rect, button);
    int inkLeft = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Black on white is judged by grey value: under 200 counts as ink, so very faint
            // smoothing at the edge of a letter is ignored.
            const bool ink = qGray(image.pixel(x, y)) < 200;
            if (x >= button.left())
                QVERIFY2(!ink, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
            else if (ink)
                ++inkLeft;
        }
    }
    // Guards against an empty pass: a delegate that painted no text would also leave the button's
    // area clean.
    QVERIFY(inkLeft > 0);  // the text itself was drawn
}

void TstBackupDialogs::emptyListHint()
{
    QTableView table;
    // The viewport owns the hint as its child, so it is deleted with the table and needs no delete
    // here.
    auto* hint = new frmnolocalbackup(table.viewport());
    QCOMPARE(hint->parentWidget(), table.viewport());
    auto* label = child<QLabel>(hint, "label");
    QCOMPARE(label->text(),
             QStringLiteral("No backup file is found! Try iOS Data Backup first or select backup manually."));
    // Emptied first, so any text found afterwards must have been set by retranslate().
    label->clear();
    hint->retranslate();
    QVERIFY(!label->text().isEmpty());
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TstBackupDialogs)
#include "tst_backupdialogs.moc"
