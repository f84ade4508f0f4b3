#include "DlgExtendMsgBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {
// Runs `action` on the dialog once it is the active modal widget.
void whenModal(std::function<void(QDialog*)> action)
{
    QTimer::singleShot(0, [action] {
        QTRY_VERIFY(qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr);
        action(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    });
}

QList<QPushButton*> rowButtons(QWidget* dlg)
{
    QList<QPushButton*> out;
    QLayout* row = dlg->findChild<QFrame*>("frmDialogButtons")->layout();
    for (int i = 0; i < row->count(); ++i) {
        if (auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget()))
            out << b;
    }
    return out;
}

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
    void result_data();
    void result();
    void remindCheckBoxReadableAfterExec_data();
    void remindCheckBoxReadableAfterExec();
    void execMsgBoxOrderDefaultAndFocus();
    void execMsgBoxSkipsUnknownAndRepeatsDuplicates();
    void execMsgBoxCheckTextDoesNotChangeResult();
    void queuedAnswerSkipsTheDialog();
};

void TstExtendMsgBox::construction()
{
    DlgExtendMsgBox dlg;
    QCOMPARE(dlg.objectName(), QString("DlgExtendMsgBox"));
    QVERIFY(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!dlg.findChild<QLabel*>("labelicon")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(dlg.findChild<QLabel*>("labelinfo")->openExternalLinks());
    QVERIFY(dlg.findChild<QCheckBox*>("chkRemind")->isHidden());
    QVERIFY(dlg.findChild<QFrame*>("frmUserContent")->isHidden());
    QVERIFY(rowButtons(&dlg).isEmpty());
}

// How the dialog ends: "click:<text>", "escape" (key) or "close" (window).
void TstExtendMsgBox::result_data()
{
    QTest::addColumn<int>("escapeId");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");
    QTest::newRow("escape key with escape id") << 9 << "escape" << 9;
    QTest::newRow("window closed with escape id") << 9 << "close" << 9;
    QTest::newRow("escape key without escape id") << -1 << "escape" << 0;
    QTest::newRow("window closed without escape id") << -1 << "close" << 0;
    QTest::newRow("click wins over escape id") << 9 << "click:Five" << 5;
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
    auto* chk = dlg.findChild<QCheckBox*>("chkRemind");
    QCOMPARE(chk->text(), QString("Don't remind me again"));
    whenModal([check](QDialog* d) {
        auto* c = d->findChild<QCheckBox*>("chkRemind");
        QVERIFY(c->isVisible());
        if (check)
            QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(5, c->height() / 2));
        QTest::mouseClick(buttonWithText(d, "OK"), Qt::LeftButton);
    });
    QCOMPARE(dlg.exec(), 1);
    QCOMPARE(dlg.isRemindChecked(), check);
    // Hiding keeps the text.
    dlg.setRemindCheckBox(false, "other");
    QCOMPARE(chk->text(), QString("Don't remind me again"));
}

void TstExtendMsgBox::execMsgBoxOrderDefaultAndFocus()
{
    QStringList order;
    bool defaultOk = false, focusOk = false;
    whenModal([&](QDialog* d) {
        const QList<QPushButton*> buttons = rowButtons(d);
        for (QPushButton* b : buttons)
            order << b->text();
        QPushButton* re = buttonWithText(d, "Re-Download");
        defaultOk = re && re->isDefault() && !buttonWithText(d, "Cancel")->isDefault();
        focusOk = d->focusWidget() == re;
        QTest::mouseClick(re, Qt::LeftButton);
    });
    const int r = DlgExtendMsgBox::execMsgBox(nullptr, "Product", "Download failed.",
                                              {{1, "Re-Download"}, {0, "Cancel"}}, {}, {1, 0}, 1, QString());
    QCOMPARE(r, 1);
    QCOMPARE(order, QStringList({"Re-Download", "Cancel"}));
    QVERIFY(defaultOk);
    QVERIFY(focusOk);

    // Closed without a click: 0, the same as the "Cancel" button's id.
    whenModal([](QDialog* d) { d->close(); });
    QCOMPARE(DlgExtendMsgBox::execMsgBox(nullptr, "Product", "Download failed.",
                                         {{1, "Re-Download"}, {0, "Cancel"}}, {}, {1, 0}, 1, QString()), 0);
}

void TstExtendMsgBox::execMsgBoxSkipsUnknownAndRepeatsDuplicates()
{
    const QString okText = QDialogButtonBox(QDialogButtonBox::Ok).button(QDialogButtonBox::Ok)->text();
    QStringList order;
    whenModal([&](QDialog* d) {
        const QList<QPushButton*> buttons = rowButtons(d);
        for (QPushButton* b : buttons)
            order << b->text();
        QTest::mouseClick(buttons.last(), Qt::LeftButton);   // the standard Ok under id -1
    });
    const int r = DlgExtendMsgBox::execMsgBox(nullptr, "T", "X", {{2, "Retry"}, {-1, "Both"}},
                                              {{-1, QDialogButtonBox::Ok}}, {2, 7, 2, -1}, 7, QString());
    // Id 7 is in neither map; id 2 twice gives two buttons; id -1 in both
    // maps gives the custom one first.
    QCOMPARE(order, QStringList({"Retry", "Retry", "Both", okText}));
    QCOMPARE(r, int(QDialogButtonBox::Ok));
}

void TstExtendMsgBox::execMsgBoxCheckTextDoesNotChangeResult()
{
    bool shown = false;
    whenModal([&](QDialog* d) {
        auto* frame = d->findChild<QFrame*>("frmUserContent");
        auto* chk = frame->findChild<QCheckBox*>();
        shown = frame->isVisible() && chk && chk->text() == "Do not show again" && chk->isVisible();
        if (chk)
            chk->setChecked(true);
        QTest::mouseClick(buttonWithText(d, "Go"), Qt::LeftButton);
    });
    QCOMPARE(DlgExtendMsgBox::execMsgBox(nullptr, "T", "X", {{3, "Go"}}, {}, {3}, 3, "Do not show again"), 3);
    QVERIFY(shown);
}

void TstExtendMsgBox::queuedAnswerSkipsTheDialog()
{
    DlgExtendMsgBox::pushAnswer(4);
    QCOMPARE(DlgExtendMsgBox::pendingAnswers(), 1);
    QCOMPARE(DlgExtendMsgBox::execMsgBox(nullptr, "T", "X", {{4, "A"}}, {}, {4}, 4, QString()), 4);
    QCOMPARE(DlgExtendMsgBox::pendingAnswers(), 0);
}

QTEST_MAIN(TstExtendMsgBox)
#include "tst_extendmsgbox.moc"
