// UICommonUtils::messageBox: the real box, opened without waiting, titled
// with the product name, its text selectable, the caller's own Ok/Cancel
// captions (blank ones keep the usual), and the pressed button delivered
// by callback.

#include "BoxAnswers.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "UICommonUtils.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

// Each test runs between init(), which switches the seam off and shows a new parent window, and
// cleanup(), which deletes the window and switches the seam on again. Only the last test pushes an
// answer to the seam; the others work on a real box.
class TstAppMessageBox : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void captionsSelectionAnswer_data();
    void captionsSelectionAnswer();
    void closedAnswersCancel();
    void goneContextHearsNothing();
    void seamAnswersWithoutABox();

private:
    QWidget* m_parent = nullptr;
};

namespace {
// Reads the caption from a throwaway button box, because Qt's standard texts vary with platform,
// style and translation. A fixed "OK" in the rows would hold on some setups only.
QString usualCaption(QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox reference(which);
    return reference.button(which)->text();
}
} // namespace

void TstAppMessageBox::init()
{
    JxProductInfo::instance()->reset();
    JxProductInfo::instance()->setValue("name", "Box Product");
    // The real box, not the seam's answer.
    BoxAnswers::clearHistory();
    BoxAnswers::setTestMode(false);
    m_parent = new QWidget;
    m_parent->resize(400, 300);
    m_parent->show();
}

void TstAppMessageBox::cleanup()
{
    delete m_parent;
    m_parent = nullptr;
    // The mode is static, so it would otherwise outlast the test that changed it.
    BoxAnswers::setTestMode(true);
}

// The default button and the pressed one are separate columns, so a row can press the button that
// is not the default: the trimmed row defaults to Ok and presses Cancel.
void TstAppMessageBox::captionsSelectionAnswer_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<QString>("okText");
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<QString>("okShown");     // null: no such button
    QTest::addColumn<QString>("cancelShown"); // null: no such button
    QTest::addColumn<int>("press");
    const int okCancel = JxMessageBox::Ok | JxMessageBox::Cancel;
    const QString ok = usualCaption(QDialogButtonBox::Ok);
    const QString cancel = usualCaption(QDialogButtonBox::Cancel);
    QTest::newRow("both captions, Ok pressed") << okCancel << int(JxMessageBox::Ok) << "Send now" << "Not now"
                                               << "Send now" << "Not now" << int(JxMessageBox::Ok);
    QTest::newRow("both captions, Cancel pressed") << okCancel << int(JxMessageBox::Cancel) << "Send now"
                                                   << "Not now" << "Send now" << "Not now"
                                                   << int(JxMessageBox::Cancel);
    // Three spaces and an empty string both count as blank.
    QTest::newRow("blank captions keep the usual ones") << okCancel << int(JxMessageBox::Ok) << "   " << ""
                                                        << ok << cancel << int(JxMessageBox::Ok);
    // "  Go  " must show as "Go", and the null Cancel caption counts as blank.
    QTest::newRow("captions trimmed") << okCancel << int(JxMessageBox::Ok) << "  Go  " << QString() << "Go" << cancel
                                      << int(JxMessageBox::Cancel);
    QTest::newRow("a caption for a button not asked for changes nothing")
        << int(JxMessageBox::Yes | JxMessageBox::No) << int(JxMessageBox::No) << "Go" << "Stop" << QString()
        << QString() << int(JxMessageBox::Yes);
}

void TstAppMessageBox::captionsSelectionAnswer()
{
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(QString, okText);
    QFETCH(QString, cancelText);
    QFETCH(QString, okShown);
    QFETCH(QString, cancelShown);
    QFETCH(int, press);

    // A list tells "no answer yet" from an answer, and two answers from one.
    QList<int> answers;
    const QString text = QStringLiteral("The backup is in /tmp/some folder/Backup 1.");
    JxMessageBox* box = UICommonUtils::messageBox(m_parent, text, buttons, defaultButton, okText, cancelText, this,
                                                  [&answers](int a) { answers << a; });
    // The call returns null when the seam answers, so this also shows that the seam is off.
    QVERIFY(box);
    // Opened, not run: the call came back at once with the box showing.
    QTRY_VERIFY(box->isVisible());
    QVERIFY(answers.isEmpty());
    QCOMPARE(box->windowTitle(), QStringLiteral("Box Product"));

    // Label and button box are found by object name; renaming either in the box breaks these
    // tests.
    auto* label = box->findChild<QLabel*>(QStringLiteral("labelinfo"));
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Selectable for real: a drag over the text selects some of it.
    const QPoint from(1, label->height() / 2);
    // The drag runs at mid height just inside both edges: on a label 200 wide, from x = 1 to x =
    // 198.
    const QPoint to(label->width() - 2, label->height() / 2);
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, from);
    // A drag: the move carries the held button (QTest::mouseMove does not).
    QMouseEvent drag(QEvent::MouseMove, to, label->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the move is handled between the press and the
    // release.
    QCoreApplication::sendEvent(label, &drag);
    QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, to);
    QVERIFY(label->hasSelectedText());

    auto* buttonBox = box->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttonBox);
    QPushButton* okButton = buttonBox->button(QDialogButtonBox::Ok);
    QPushButton* cancelButton = buttonBox->button(QDialogButtonBox::Cancel);
    // A missing button reads as a null string, which matches the null columns of the Yes/No row.
    QCOMPARE(okButton ? okButton->text() : QString(), okShown);
    QCOMPARE(cancelButton ? cancelButton->text() : QString(), cancelShown);
    QPushButton* def = buttonBox->button(QDialogButtonBox::StandardButton(defaultButton));
    QVERIFY(def && def->isDefault());
    // A longer caption is not cut.
    for (QAbstractButton* b : buttonBox->buttons())
        QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->text()));

    // The pointer turns null when the box is destroyed, so its end can be checked without touching
    // freed memory. After the click, box itself must not be used.
    QPointer<JxMessageBox> guard(box);
    QTest::mouseClick(buttonBox->button(QDialogButtonBox::StandardButton(press)), Qt::LeftButton);
    QTRY_COMPARE(answers, QList<int>{press});
    QTRY_VERIFY(!guard); // the box goes once answered
}

// Escape on a box that has only an Ok button must still answer Cancel, a value for which no button
// was asked.
void TstAppMessageBox::closedAnswersCancel()
{
    QList<int> answers;
    JxMessageBox* box = UICommonUtils::messageBox(m_parent, QStringLiteral("Close me"), JxMessageBox::Ok,
                                                  JxMessageBox::Ok, QStringLiteral("Fine"), QString(), this,
                                                  [&answers](int a) { answers << a; });
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QTest::keyClick(box, Qt::Key_Escape);
    QTRY_COMPARE(answers, QList<int>{int(JxMessageBox::Cancel)});
}

// The context is deleted while the box is open. Pressing Ok must still close and destroy the box,
// but the callback must stay silent.
void TstAppMessageBox::goneContextHearsNothing()
{
    int calls = 0;
    auto* context = new QObject;
    JxMessageBox* box = UICommonUtils::messageBox(m_parent, QStringLiteral("Late"), JxMessageBox::Ok,
                                                  JxMessageBox::Ok, QString(), QString(), context,
                                                  [&calls](int) { ++calls; });
    QVERIFY(box);
    QPointer<JxMessageBox> guard(box);
    delete context;
    box->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY(!guard);
    // Runs what is still queued, so that a late callback would be counted before the compare.
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
}

// Tests of the screens answer the box through the seam, as for any box.
void TstAppMessageBox::seamAnswersWithoutABox()
{
    // init() set test mode to false, so the pushed answer alone must be enough to replace the box.
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    QList<int> answers;
    // A null return means no box was made; the answer still comes through the callback.
    QVERIFY(!UICommonUtils::messageBox(m_parent, QStringLiteral("Asked"), JxMessageBox::Ok | JxMessageBox::Cancel,
                                       JxMessageBox::Cancel, QStringLiteral("Yes, go"), QString(), this,
                                       [&answers](int a) { answers << a; }));
    QTRY_COMPARE(answers, QList<int>{int(JxMessageBox::Ok)});
    QCOMPARE(BoxAnswers::history().size(), 1);
    QCOMPARE(BoxAnswers::history().first().title, QStringLiteral("Box Product"));
    // The history keeps title and icon although nothing was shown, which lets a test check how the
    // question was put.
    QCOMPARE(BoxAnswers::history().first().icon, int(JxMessageBox::iconInformation));
}

QTEST_MAIN(TstAppMessageBox)
#include "tst_appmessagebox.moc"
