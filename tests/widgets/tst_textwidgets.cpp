/*
 * Checks four text widgets through their visible results: label texts, grabbed pictures, overlay
 * visibility, focus and sizes. The _data slots fill tables whose rows each run the slot of the
 * same name once, while the other slots are single scenarios. Expectations that depend on the font
 * are computed from the widget's own metrics at run time, and state that may settle in the event
 * loop is polled with QTRY macros instead of being asserted at once.
 */
#include "CustomLabel.h"
#include "CustomLineEdit.h"
#include "CustomTextEdit.h"
#include "ForceWrapLabel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QtTest>

namespace {
// Counts mouse presses on the object it is installed on. Returning false lets the event travel on,
// so the watched widget behaves as it would without the counter.
class PressCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        presses += e->type() == QEvent::MouseButtonPress;
        return false;
    }
};

// Pixels of the placeholder colour (light grey, drawn on a white base).
int greyPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            // Accepts 184 to 200 (0xc0 is 192, plus or minus 8), and only with three equal
            // channels, so coloured fringes and dark text do not count.
            if (qAbs(c.red() - 0xc0) <= 8 && c.red() == c.green() && c.green() == c.blue())
                ++n;
        }
    }
    return n;
}

QFont testFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(13);
    return f;
}
} // namespace

class TstTextWidgets : public QObject {
    Q_OBJECT
private slots:
    void setTextForWidth_data();
    void setTextForWidth();
    void lineEditPlaceholder_data();
    void lineEditPlaceholder();
    void textEditOverlayFollowsText();
    void clickIntoEmptyTextEditFocusesIt();
    void forceWrapLabelSizes();
};

void TstTextWidgets::setTextForWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limitChars");   // limit = width of this many 'x'; <= 0: width given directly
    QTest::addColumn<int>("width");        // used when limitChars <= 0
    QTest::addColumn<QString>("expected");
    const QString x60(60, 'x');
    // The limit is ten x widths. The search stops at the first prefix that is not narrower, ten
    // characters, and breaks two characters before its end, hence 8; the remaining 52 stay whole
    // although they are still too wide.
    QTest::newRow("60-char word: one break after 8")
        << x60 << 10 << 0 << QString(8, 'x') + "\n" + QString(52, 'x');
    QTest::newRow("separators stay with the word before")
        << QString(12, 'x') + "  " + QString(12, 'x') << 10 << 0
        << QString(8, 'x') + "\nxxxx  " + QString(8, 'x') + "\nxxxx";
    QTest::newRow("short words fit") << "xxx xxxx xx" << 10 << 0 << "xxx xxxx xx";
    QTest::newRow("2-char words are never broken") << "WW WW" << 1 << 0 << "WW WW";
    QTest::newRow("one character") << "W" << 0 << 21 << "W";
    QTest::newRow("width 20: unchanged") << x60 << 0 << 20 << x60;
    QTest::newRow("non-Latin-1: unchanged") << x60 + QChar(0x4e2d) << 10 << 0 << x60 + QChar(0x4e2d);
}

void TstTextWidgets::setTextForWidth()
{
    QFETCH(QString, text);
    QFETCH(int, limitChars);
    QFETCH(int, width);
    QFETCH(QString, expected);
    CustomLabel label;
    label.setFont(testFont());
    // The label subtracts 20 from the width, so adding it here makes the limit exactly limitChars
    // characters.
    if (limitChars > 0)
        width = label.fontMetrics().horizontalAdvance(QString(limitChars, 'x')) + 20;
    label.setTextForWidth(width, text);
    QCOMPARE(label.text(), expected);
}

void TstTextWidgets::lineEditPlaceholder_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("showOnFocus");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::newRow("unfocused, empty") << false << false << "" << true;
    QTest::newRow("focused, shown on focus") << true << true << "" << true;
    QTest::newRow("focused, hidden on focus") << true << false << "" << false;
    QTest::newRow("text typed") << false << true << "a" << false;
}

void TstTextWidgets::lineEditPlaceholder()
{
    QFETCH(bool, focused);
    QFETCH(bool, showOnFocus);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QApplication::setCursorFlashTime(0);   // a steady cursor
    QWidget window;
    auto* edit = new CustomLineEdit(&window);
    auto* other = new QLineEdit(&window);
    edit->setGeometry(0, 0, 200, 30);
    other->setGeometry(0, 40, 200, 30);
    edit->setFont(testFont());
    edit->setPlaceholder("Search WWW");
    edit->setShowPlaceholderOnFocus(showOnFocus);
    edit->setText(text);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    (focused ? static_cast<QWidget*>(edit) : other)->setFocus();
    QTRY_COMPARE(edit->hasFocus(), focused);
    // The placeholder shows when it changes the picture.
    const QImage with = edit->grab().toImage();
    // Clearing the placeholder is the sole change between the two grabs, so a blinking cursor must
    // not add a difference of its own.
    edit->setPlaceholder(QString());
    const QImage without = edit->grab().toImage();
    QCOMPARE(with != without, visible);
    if (visible)
        QVERIFY(greyPixels(with) > 0);
}

void TstTextWidgets::textEditOverlayFollowsText()
{
    CustomTextEdit edit;
    edit.resize(300, 150);
    edit.setPlaceholder("Describe the problem");
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    TextWidget* overlay = edit.placeholderOverlay();
    QTRY_VERIFY(overlay->isVisible());
    // At 300 by 150 this is a 294 by 146 rectangle starting at (6, 4); its right and bottom edges
    // coincide with the edit's.
    QCOMPARE(overlay->geometry(), edit.rect().adjusted(6, 4, 0, 0));
    QCOMPARE(overlay->text(), QString("Describe the problem"));
    edit.setPlainText("hello");
    QTRY_VERIFY(!overlay->isVisible());
    edit.clear();
    QTRY_VERIFY(overlay->isVisible());
}

void TstTextWidgets::clickIntoEmptyTextEditFocusesIt()
{
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* edit = new CustomTextEdit(&window);
    other->setGeometry(0, 0, 300, 30);
    edit->setGeometry(0, 40, 300, 150);
    edit->setPlaceholder("Describe the problem");
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus starts elsewhere, so the edit has to gain it through the click.
    other->setFocus();
    QTRY_VERIFY(edit->placeholderOverlay()->isVisible());
    // The middle of the field lies under the placeholder overlay; the window
    // routes the click to whatever widget is there.
    PressCounter counter;
    edit->viewport()->installEventFilter(&counter);
    // The centre (149, 74) plus the edit's offset (0, 40) gives (149, 114). Sending the click to
    // the window handle rather than to a widget keeps Qt's own hit testing in play.
    const QPoint middle = edit->mapTo(&window, edit->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, middle);
    QTRY_VERIFY(edit->hasFocus());
    // The press itself reaches the edit (cursor placement, context menu, paste).
    QCOMPARE(counter.presses, 1);
}

void TstTextWidgets::forceWrapLabelSizes()
{
    ForceWrapLabel label;
    label.setFont(testFont());
    label.setText(QString(200, 'x'));
    label.resize(200, 10);
    label.setFixedWidth(300);
    QCOMPARE(label.width(), 200);   // only the wrap width changes
    // 288 is the wrap width 300 less 12; the same 12 is added to the height in the expected hint.
    const QRect bound = label.fontMetrics().boundingRect(QRect(0, 0, 288, 10000),
                                                         int(label.alignment()) | Qt::TextWrapAnywhere, label.text());
    const QSize hint = label.sizeHint();
    QCOMPARE(hint, QSize(300, bound.height() + 12));
    // The label grows to the wrapped height as a side effect.
    QCOMPARE(label.height(), hint.height());
    QCOMPARE(label.minimumHeight(), hint.height());
    // Height already right: no new minimum.
    label.setMinimumHeight(0);
    label.sizeHint();
    QCOMPARE(label.minimumHeight(), 0);

    // Painting wraps at the widget's own width (200 - 12): more lines than at 288.
    label.setFixedWidth(0);
    const QRect narrow = label.fontMetrics().boundingRect(QRect(0, 0, 188, 10000),
                                                          int(label.alignment()) | Qt::TextWrapAnywhere, label.text());
    // Without different heights the last check could not tell which wrap width was used.
    QVERIFY(narrow.height() > bound.height());
    QCOMPARE(label.sizeHint().height(), narrow.height() + 12);
}

// QTEST_MAIN supplies the QApplication that widgets need. The moc include follows because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstTextWidgets)
#include "tst_textwidgets.moc"
