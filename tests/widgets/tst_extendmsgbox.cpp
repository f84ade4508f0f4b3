/*
 * Tests a message dialog in both its uses: set up call by call and run with the blocking exec(),
 * and opened by the static ask(), which returns at once and later hands the button's id and the
 * check box state to a callback. For exec() the user's action has to be queued beforehand with
 * whenModal(); for ask() the test acts on the returned box directly and polls an Answers object
 * for the result. The asked texts and the queued answers are static and outlive a single test, so
 * the tests that compare the texts clear them first.
 */
#include "DlgExtendMsgBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {
// Runs `action` on the dialog once it is the active modal widget.
void whenModal(std::function<void(QDialog*)> action)
{
    // Call this before exec(): the timer fires in the event loop that exec() runs, since the
    // caller itself is blocked until the dialog ends.
    QTimer::singleShot(0, [action] {
        // Polls, because the timer may fire before the dialog has become the active modal widget.
        QTRY_VERIFY(qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr);
        action(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    });
}

// Goes through the row's layout rather than findChildren(), because the layout's index order is
// the order the user sees.
QList<QPushButton*> rowButtons(QWidget* dlg)
{
    QList<QPushButton*> out;
    QLayout* row = dlg->findChild<QFrame*>("frmDialogButtons")->layout();
    for (int i = 0; i < row->count(); ++i) {
        // Spacers have no widget; the cast then gives null and they are skipped.
        if (auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget()))
            out << b;
    }
    return out;
}

// Gives the first exact match in row order, or null if no button has that text.
QPushButton* buttonWithText(QWidget* dlg, const QString& text)
{
    for (QPushButton* b : rowButtons(dlg)) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}
} // namespace

class TstExtendMsgBox : public QObject {
    Q_OBJECT
private slots:
    void construction();
    void iconIsTheSkins_data();
    void iconIsTheSkins();
    void result_data();
    void result();
    void remindCheckBoxReadableAfterExec_data();
    void remindCheckBoxReadableAfterExec();
    void askOrderDefaultAndFocus_data();
    void askOrderDefaultAndFocus();
    void askSkipsUnknownAndRepeatsDuplicates();
    void askReportsTheCheckBox_data();
    void askReportsTheCheckBox();
    void queuedAnswerSkipsTheDialog();
};

void TstExtendMsgBox::construction()
{
    DlgExtendMsgBox dlg;
    QCOMPARE(dlg.objectName(), QString("DlgExtendMsgBox"));
    QVERIFY(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!dlg.findChild<QLabel*>("labelicon")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(dlg.findChild<QLabel*>("labelinfo")->openExternalLinks());
    // isHidden() rather than !isVisible(): in a dialog not yet shown no child is visible, but only
    // one hidden explicitly reports isHidden().
    QVERIFY(dlg.findChild<QCheckBox*>("chkRemind")->isHidden());
    QVERIFY(dlg.findChild<QFrame*>("frmUserContent")->isHidden());
    QVERIFY(rowButtons(&dlg).isEmpty());
}

void TstExtendMsgBox::iconIsTheSkins_data()
{
    QTest::addColumn<bool>("question");
    QTest::newRow("information") << false;
    QTest::newRow("question") << true;
}

void TstExtendMsgBox::iconIsTheSkins()
{
    // The skin names the message boxes' pictures; the extended box shows the
    // same ones, not the style's stock icons.
    QFETCH(bool, question);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString info = dir.filePath("info.png");
    const QString ask = dir.filePath("ask.png");
    // Two plain, clearly different colours, so showing the wrong one of the two pictures fails the
    // comparison.
    QImage a(48, 48, QImage::Format_ARGB32);
    a.fill(QColor(10, 200, 30));
    QVERIFY(a.save(info));
    QImage b(48, 48, QImage::Format_ARGB32);
    b.fill(QColor(200, 20, 90));
    QVERIFY(b.save(ask));
    // The style sheet belongs to the whole application and would change the dialogs of later
    // tests, so the old one is kept.
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("JxMessageBox { qproperty-informationPix: \"%1\"; qproperty-questionPix: \"%2\"; }")
                            .arg(info, ask));
    DlgExtendMsgBox dlg;
    if (question)
        dlg.setQuestionIcon();
    const QImage shown = dlg.findChild<QLabel*>("labelicon")->pixmap(Qt::ReturnByValue).toImage();
    // Both through QPixmap, so the formats match.
    const QImage expected = QPixmap(question ? ask : info).toImage();
    // Put back before the comparison, because a failing QCOMPARE returns from the function at
    // once.
    qApp->setStyleSheet(before);
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

// How the dialog ends: "click:<text>", "escape" (key) or "close" (window).
void TstExtendMsgBox::result_data()
{
    // Here -1 stands for no escape id: result() then does not call setEscapeId() at all, and the
    // rows ending in 0 check the dialog's own default.
    QTest::addColumn<int>("escapeId");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");
    QTest::newRow("escape key with escape id") << 9 << "escape" << 9;
    QTest::newRow("window closed with escape id") << 9 << "close" << 9;
    QTest::newRow("escape key without escape id") << -1 << "escape" << 0;
    QTest::newRow("window closed without escape id") << -1 << "close" << 0;
    QTest::newRow("click wins over escape id") << 9 << "click:Five" << 5;
    // A standard button added under id -1 reports its QDialogButtonBox value; under any other id,
    // as 9 in the next row, it reports that id.
    QTest::newRow("standard Cancel with id -1") << 9 << "click:std-1" << int(QDialogButtonBox::Cancel);
    QTest::newRow("standard Cancel with id 9") << -1 << "click:std9" << 9;
}

void TstExtendMsgBox::result()
{
    QFETCH(int, escapeId);
    QFETCH(QString, how);
    QFETCH(int, expected);
    DlgExtendMsgBox dlg;
    dlg.setTitleAndText("Title", "Text");
    dlg.addButton("Five", 5, true);
    if (how == "click:std-1")
        dlg.addStandardButton(QDialogButtonBox::Cancel, -1, false);
    if (how == "click:std9")
        dlg.addStandardButton(QDialogButtonBox::Cancel, 9, false);
    if (escapeId >= 0)
        dlg.setEscapeId(escapeId);
    // Read from a real standard button, so the search by text also works where the style or the
    // language changes the caption.
    const QString cancelText = QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text();
    whenModal([how, cancelText](QDialog* d) {
        if (how == "escape")
            QTest::keyClick(d, Qt::Key_Escape);
        else if (how == "close")
            d->close();
        else if (how == "click:Five")
            QTest::mouseClick(buttonWithText(d, "Five"), Qt::LeftButton);
        else
            QTest::mouseClick(buttonWithText(d, cancelText), Qt::LeftButton);
    });
    // exec() returns the id of the ending: for "click:Five" that is 5, even though the escape id
    // is 9.
    QCOMPARE(dlg.exec(), expected);
}

void TstExtendMsgBox::remindCheckBoxReadableAfterExec_data()
{
    QTest::addColumn<bool>("check");
    QTest::newRow("checked") << true;
    QTest::newRow("unchecked") << false;
}

void TstExtendMsgBox::remindCheckBoxReadableAfterExec()
{
    QFETCH(bool, check);
    DlgExtendMsgBox dlg;
    dlg.setRemindCheckBox(true, "Don't remind me again");
    dlg.addButton("OK", 1, true);
    // The same check box is used after exec() to see that its text survives being hidden.
    auto* chk = dlg.findChild<QCheckBox*>("chkRemind");
    QCOMPARE(chk->text(), QString("Don't remind me again"));
    whenModal([check](QDialog* d) {
        auto* c = d->findChild<QCheckBox*>("chkRemind");
        QVERIFY(c->isVisible());
        // Clicks near the left edge, on the indicator; the centre of a check box stretched wider
        // than its label can miss the part that reacts.
        if (check)
            QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(5, c->height() / 2));
        QTest::mouseClick(buttonWithText(d, "OK"), Qt::LeftButton);
    });
    QCOMPARE(dlg.exec(), 1);
    // Read after the dialog has closed: the tick has to outlive exec().
    QCOMPARE(dlg.isRemindChecked(), check);
    // Hiding keeps the text.
    dlg.setRemindCheckBox(false, "other");
    QCOMPARE(chk->text(), QString("Don't remind me again"));
}

namespace {
// Keeps what ask() reports. A list rather than one value tells no answer, one and several apart.
// record() captures this, so the object must stay where it is for as long as an answer can still
// come.
struct Answers {
    QObject context;
    QList<QPair<int, bool>> got;
    std::function<void(int, bool)> record()
    {
        return [this](int id, bool checked) { got.append({id, checked}); };
    }
};
} // namespace

// How the box ends: a click on "Re-Download" or "Cancel", the Escape key or
// its window closed; with or without an escape id.
void TstExtendMsgBox::askOrderDefaultAndFocus_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("escapeId");
    QTest::addColumn<int>("expected");
    QTest::newRow("default button clicked") << "click:Re-Download" << -1 << 1;
    QTest::newRow("other button clicked") << "click:Cancel" << -1 << 0;
    // Closed without a click: 0, the same as the "Cancel" button's id.
    QTest::newRow("closed, no escape id") << "close" << -1 << 0;
    // No button has id 7, so a 7 in the answer can only come from the escape id.
    QTest::newRow("Escape, escape id") << "escape" << 7 << 7;
    QTest::newRow("closed, escape id") << "close" << 7 << 7;
}

void TstExtendMsgBox::askOrderDefaultAndFocus()
{
    QFETCH(QString, how);
    QFETCH(int, escapeId);
    QFETCH(int, expected);
    // The texts are collected across calls; cleared, the list below must hold exactly this one
    // question.
    DlgExtendMsgBox::clearAskedTexts();
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    Answers answers;
    // The list {1, 0} gives the order of the row, so "Re-Download" comes before "Cancel" although
    // its id is higher; the 1 after it names the default button.
    DlgExtendMsgBox* d = DlgExtendMsgBox::ask(&parent, "Product", "Download failed.",
                                              {{1, "Re-Download"}, {0, "Cancel"}}, {}, {1, 0}, 1, escapeId,
                                              QString(), &answers.context, answers.record());
    // Open without waiting: the call is back with the box up, unanswered.
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QCOMPARE(d->windowModality(), Qt::WindowModal);
    QVERIFY(answers.got.isEmpty());
    QCOMPARE(DlgExtendMsgBox::askedTexts(), QStringList{"Download failed."});
    QCOMPARE(d->windowTitle(), QString("Product"));
    QStringList order;
    for (QPushButton* b : rowButtons(d))
        order << b->text();
    QCOMPARE(order, QStringList({"Re-Download", "Cancel"}));
    QPushButton* re = buttonWithText(d, "Re-Download");
    QVERIFY(re->isDefault());
    QVERIFY(!buttonWithText(d, "Cancel")->isDefault());
    // The dialog's own focusWidget() holds even if the window system has not made the window
    // active, where the application's focus widget could be null.
    QCOMPARE(d->focusWidget(), re);
    QVERIFY(d->findChild<QCheckBox*>("chkRemind")->isHidden());

    // The box deletes itself after the answer, and d then dangles; the guarded pointer turns null
    // instead and shows that it happened.
    QPointer<DlgExtendMsgBox> box(d);
    // mid(6) drops the six characters of "click:", so "click:Cancel" looks for "Cancel".
    if (how.startsWith("click:"))
        QTest::mouseClick(buttonWithText(d, how.mid(6)), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(d, Qt::Key_Escape);
    else
        d->close();
    // The callback may come through the event loop, so the answer is waited for rather than read
    // at once.
    QTRY_COMPARE(answers.got.size(), 1);
    QCOMPARE(answers.got.first().first, expected);
    QCOMPARE(answers.got.first().second, false);
    // The box goes away by itself.
    QTRY_VERIFY(box.isNull());
}

void TstExtendMsgBox::askSkipsUnknownAndRepeatsDuplicates()
{
    const QString okText = QDialogButtonBox(QDialogButtonBox::Ok).button(QDialogButtonBox::Ok)->text();
    Answers answers;
    // The order {2, 7, 2, -1} is walked one id at a time: "Retry", nothing, "Retry", then both
    // buttons of -1. The default id 7 has no button either, and the box must still open.
    DlgExtendMsgBox* d = DlgExtendMsgBox::ask(nullptr, "T", "X", {{2, "Retry"}, {-1, "Both"}},
                                              {{-1, QDialogButtonBox::Ok}}, {2, 7, 2, -1}, 7, -1, QString(),
                                              &answers.context, answers.record());
    QVERIFY(d);
    const QList<QPushButton*> buttons = rowButtons(d);
    QStringList order;
    for (QPushButton* b : buttons)
        order << b->text();
    // Id 7 is in neither map; id 2 twice gives two buttons; id -1 in both
    // maps gives the custom one first.
    QCOMPARE(order, QStringList({"Retry", "Retry", "Both", okText}));
    QTest::mouseClick(buttons.last(), Qt::LeftButton);  // the standard Ok under id -1
    QTRY_COMPARE(answers.got.size(), 1);
    // As with exec(), a standard button under id -1 reports its own QDialogButtonBox value, not
    // -1.
    QCOMPARE(answers.got.first().first, int(QDialogButtonBox::Ok));
}

void TstExtendMsgBox::askReportsTheCheckBox_data()
{
    QTest::addColumn<bool>("check");
    QTest::newRow("ticked") << true;
    QTest::newRow("left alone") << false;
}

void TstExtendMsgBox::askReportsTheCheckBox()
{
    QFETCH(bool, check);
    Answers answers;
    DlgExtendMsgBox* d = DlgExtendMsgBox::ask(nullptr, "T", "X", {{3, "Go"}}, {}, {3}, 3, -1, "Do not show again",
                                              &answers.context, answers.record());
    QVERIFY(d);
    auto* chk = d->findChild<QCheckBox*>("chkRemind");
    // The text passed to ask() is what brings the check box up; the constructor leaves it hidden.
    QVERIFY(chk->isVisible());
    QCOMPARE(chk->text(), QString("Do not show again"));
    if (check)
        QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(5, chk->height() / 2));
    QTest::mouseClick(buttonWithText(d, "Go"), Qt::LeftButton);
    QTRY_COMPARE(answers.got.size(), 1);
    // The id does not depend on the check box; its state comes beside it.
    QCOMPARE(answers.got.first(), qMakePair(3, check));
}

void TstExtendMsgBox::queuedAnswerSkipsTheDialog()
{
    DlgExtendMsgBox::clearAskedTexts();
    // A queued answer stands in for the user: the next ask() takes it, shows no box and returns
    // null, but still records its text.
    DlgExtendMsgBox::pushAnswer(4);
    QCOMPARE(DlgExtendMsgBox::pendingAnswers(), 1);
    Answers answers;
    // QCOMPARE needs the same type on both sides, hence the cast of the null pointer.
    QCOMPARE(DlgExtendMsgBox::ask(nullptr, "T", "X", {{4, "A"}}, {}, {4}, 4, -1, "Remind", &answers.context,
                                  answers.record()),
             static_cast<DlgExtendMsgBox*>(nullptr));
    QCOMPARE(DlgExtendMsgBox::pendingAnswers(), 0);
    QCOMPARE(DlgExtendMsgBox::askedTexts(), QStringList{"X"});
    // Answered after the call, as a shown box would be; the check box reads
    // unticked.
    QVERIFY(answers.got.isEmpty());
    QTRY_COMPARE(answers.got.size(), 1);
    QCOMPARE(answers.got.first(), qMakePair(4, false));
    // Only a visible box fails the test; a hidden one may still exist among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<DlgExtendMsgBox*>(w) || !w->isVisible());
}

QTEST_MAIN(TstExtendMsgBox)
#include "tst_extendmsgbox.moc"
