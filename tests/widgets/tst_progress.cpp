/*
 * Exercises a progress bar, a border-image builder and a button that paints a pie, judging them by
 * their getters and by grabbed pixels. initTestCase saves three single-colour pictures first, and
 * the picture-mode tests pass their paths joined by a comma. The bar tests that read pixels look
 * only inside the groove rectangle reported by the bar's style, counting chunk, groove or text
 * colours there. The remaining tests check parsed properties, the palette after a paint, slices of
 * a scaled picture and points on a circle.
 */
#include "BorderImage.h"
#include "ButtonWithProgress.h"
#include "CustomProgressBar.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

namespace {
// The picture lives in the temporary folder, so the returned path is good only while dir exists.
QString solidPicture(const QTemporaryDir& dir, const QString& name, const QColor& c)
{
    QImage img(20, 20, QImage::Format_ARGB32);
    img.fill(c);
    const QString path = dir.filePath(name);
    img.save(path);
    return path;
}

// Compares channel by channel and ignores alpha. With tol 40, a pixel of 0,40,255 still counts as
// blue, while 0,41,255 does not.
bool near(QRgb p, const QColor& c, int tol)
{
    return qAbs(qRed(p) - c.red()) <= tol && qAbs(qGreen(p) - c.green()) <= tol && qAbs(qBlue(p) - c.blue()) <= tol;
}

// Asks the bar's own style for the groove, so the scanned area follows the style in use instead of
// fixed numbers.
QRect grooveRect(CustomProgressBar* bar)
{
    QStyleOptionProgressBar opt;
    opt.initFrom(bar);
    opt.rect = bar->rect();
    return bar->style()->subElementRect(QStyle::SE_ProgressBarGroove, &opt, bar);
}
} // namespace

// Lets QMargins travel through QVariant, which the margins column of propertyParsing needs.
Q_DECLARE_METATYPE(QMargins)

class TstProgress : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void propertyParsing_data();
    void propertyParsing();
    void chunkGeometry_data();
    void chunkGeometry();
    void textColourInPictureMode_data();
    void textColourInPictureMode();
    void styleModeTextColour_data();
    void styleModeTextColour();
    void borderImageSlices();
    void pieSpan_data();
    void pieSpan();

private:
    CustomProgressBar* pictureBar(int min, int max, int value);
    QTemporaryDir m_dir;
    QString m_groove, m_chunk, m_black;
};

void TstProgress::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_groove = solidPicture(m_dir, "groove.png", Qt::blue);
    m_chunk = solidPicture(m_dir, "chunk.png", Qt::green);
    m_black = solidPicture(m_dir, "black.png", Qt::black);
}

// Each row applies the property writes in order to a fresh bar.
void TstProgress::propertyParsing_data()
{
    QTest::addColumn<QStringList>("writes");    // "property=value"
    QTest::addColumn<QMargins>("margins");     // left, top, right, bottom
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::addColumn<bool>("pictureMode");
    const QString pics = QStringLiteral("progressPixmap=%1,%2");
    // The right and bottom margins start at -1, not 0. The two colours here are the defaults that
    // the rows without a textColor write expect again.
    QTest::newRow("fresh") << QStringList() << QMargins(0, 0, -1, -1) << "#466cb7" << "#ffffff" << false;
    QTest::newRow("margins are top,right,bottom,left")
        << QStringList{"progressMargin=1,2,3,4"} << QMargins(4, 1, 2, 3) << "#466cb7" << "#ffffff" << false;
    QTest::newRow("three margins ignored")
        << QStringList{"progressMargin=1,2,3,4", "progressMargin=4,4,4"} << QMargins(4, 1, 2, 3) << "#466cb7" << "#ffffff" << false;
    // Only the side with the bad entry becomes 0: top 5, right 0, bottom 5, left 6.
    QTest::newRow("non-number margin is 0")
        << QStringList{"progressMargin=5,x,5,6"} << QMargins(6, 5, 0, 5) << "#466cb7" << "#ffffff" << false;
    QTest::newRow("two colours") << QStringList{"textColor=#010203*#040506"} << QMargins(0, 0, -1, -1) << "#010203" << "#040506" << false;
    QTest::newRow("three colours: first two") << QStringList{"textColor=red*blue*green"} << QMargins(0, 0, -1, -1) << "#ff0000" << "#0000ff" << false;
    QTest::newRow("one colour ignored") << QStringList{"textColor=#010203*#040506", "textColor=#777777"} << QMargins(0, 0, -1, -1) << "#010203" << "#040506" << false;
    QTest::newRow("pictures and left margin: picture mode") << QStringList{"PICS", "progressMargin=4,4,4,4"} << QMargins(4, 4, 4, 4) << "#466cb7" << "#ffffff" << true;
    // The fourth number is the left margin, so this bar stays in style mode although its other
    // three margins are 4.
    QTest::newRow("left margin 0: style mode") << QStringList{"PICS", "progressMargin=4,4,4,0"} << QMargins(0, 4, 4, 4) << "#466cb7" << "#ffffff" << false;
    // A value with one name leaves the earlier pair of pictures in force, so picture mode
    // survives.
    QTest::newRow("one picture ignored") << QStringList{"PICS", "progressMargin=4,4,4,4", "progressPixmap=only.png"} << QMargins(4, 4, 4, 4) << "#466cb7" << "#ffffff" << true;
    QTest::newRow("unloadable picture: style mode") << QStringList{"progressPixmap=nothere.png,nothere2.png", "progressMargin=4,4,4,4"} << QMargins(4, 4, 4, 4) << "#466cb7" << "#ffffff" << false;
}

void TstProgress::propertyParsing()
{
    QFETCH(QStringList, writes);
    QFETCH(QMargins, margins);
    QFETCH(QString, low);
    QFETCH(QString, high);
    QFETCH(bool, pictureMode);
    CustomProgressBar bar;
    for (const QString& w : writes) {
        // PICS stands for the two pictures saved by initTestCase. The continue also skips the
        // read-back check below.
        if (w == "PICS") {
            bar.setProperty("progressPixmap", m_groove + "," + m_chunk);
            continue;
        }
        // Splits at the first equals sign: in textColor=#010203*#040506 it is at index 9, leaving
        // textColor as the name and the rest as the value.
        const int eq = w.indexOf('=');
        bar.setProperty(qPrintable(w.left(eq)), w.mid(eq + 1));
        // The property returns the string as written, even when parsing ignored it: after 4,4,4 it
        // reads 4,4,4 while pictureMargins() keeps the earlier numbers.
        QCOMPARE(bar.property(qPrintable(w.left(eq))).toString(), w.mid(eq + 1));
    }
    QCOMPARE(bar.pictureMargins(), margins);
    QCOMPARE(bar.lowTextColor(), QColor(low));
    QCOMPARE(bar.highTextColor(), QColor(high));
    QCOMPARE(bar.isPictureMode(), pictureMode);
}

// Returns a bar without a parent, so the caller owns it; chunkGeometry holds it in a
// QScopedPointer.
CustomProgressBar* TstProgress::pictureBar(int min, int max, int value)
{
    auto* bar = new CustomProgressBar;
    bar->setProgressPixmap(m_groove + "," + m_chunk);
    bar->setProgressMargin("4,4,4,4");
    // Text would put other colours on the row of pixels that chunkGeometry counts.
    bar->setTextVisible(false);
    bar->setRange(min, max);
    bar->setValue(value);
    bar->resize(201, 30);
    return bar;
}

void TstProgress::chunkGeometry_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::newRow("half") << 0 << 100 << 50;
    QTest::newRow("offset range, half") << 10 << 110 << 60;
    QTest::newRow("full") << 0 << 100 << 100;
    QTest::newRow("at minimum: no chunk") << 10 << 110 << 10;
    // In a groove 201 pixels wide, 5 * 201 / 1000 gives 1, which is not enough for a chunk.
    QTest::newRow("1 pixel: no chunk") << 0 << 1000 << 5;
    QTest::newRow("empty range: groove only") << 0 << 0 << 0;
    // The product 1500000000 * 201 is far beyond 32 bits. In 64 bits it divides down to a chunk of
    // 150 pixels.
    QTest::newRow("large range without overflow") << 0 << 2000000000 << 1500000000;
}

void TstProgress::chunkGeometry()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    QScopedPointer<CustomProgressBar> bar(pictureBar(min, max, value));
    const QImage img = bar->grab().toImage();
    const QRect groove = grooveRect(bar.data());
    const int w = groove.width();
    // The minimum is taken off both value and range: for 60 in 10..110 and a width of 201, 50 *
    // 201 / 100 gives 100. The max > min test avoids dividing by zero for the empty range.
    const qint64 c = max > min ? (qint64(value) - min) * w / (qint64(max) - min) : 0;
    // A chunk has to be at least 2 pixels wide to be drawn, so a computed width of 1 counts as 0.
    const int expected = c > 1 ? int(c) : 0;
    // The middle row keeps the scan away from the top and bottom borders of the pictures.
    const int y = groove.center().y();
    int green = 0, blue = 0;
    for (int x = groove.left(); x <= groove.right(); ++x) {
        // Widget coordinates are used directly as image coordinates, which holds while the grab
        // has a device pixel ratio of 1.
        const QRgb p = img.pixel(x, y);
        if (near(p, Qt::green, 40))
            ++green;
        else if (near(p, Qt::blue, 40))
            ++blue;
    }
    // One pixel of slack covers a blended column where chunk and groove meet.
    QVERIFY2(qAbs(green - expected) <= 1, qPrintable(QString("green %1 expected %2").arg(green).arg(expected)));
    QVERIFY2(green + blue >= w - 2, "the groove fills the rest");
    // Wide chunks must also be pure green halfway along, with no tolerance. For 100 pixels that is
    // the pixel 50 to the right of the groove's left edge.
    if (expected > 4)
        QVERIFY(near(img.pixel(groove.left() + expected / 2, y), Qt::green, 0));
}

void TstProgress::textColourInPictureMode_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("high");
    // The high colour needs more than 50: 50 * 100 / 100 is exactly 50 and stays low, while 51
    // switches.
    QTest::newRow("50 of 100: low") << 0 << 100 << 50 << false;
    QTest::newRow("51 of 100: high") << 0 << 100 << 51 << true;
    // The threshold does not subtract the minimum: 60 * 100 / 100 > 50.
    QTest::newRow("60 of 10..110: high") << 10 << 110 << 60 << true;
}

void TstProgress::textColourInPictureMode()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    QFETCH(bool, high);
    CustomProgressBar bar;
    // Groove and chunk are both black, so neither can be mistaken for a text colour and the
    // position of the chunk does not matter.
    bar.setProgressPixmap(m_black + "," + m_black);
    bar.setProgressMargin("4,4,4,4");
    bar.setRange(min, max);
    bar.setValue(value);
    // Wide letters in a large bold font give enough solid pixels, since blended glyph edges fall
    // outside the tolerance of 12.
    bar.setFormat("%p% WWW");
    bar.setTextVisible(true);
    QFont f = bar.font();
    f.setPixelSize(22);
    f.setBold(true);
    bar.setFont(f);
    bar.resize(300, 40);
    const QImage img = bar.grab().toImage();
    const QRect groove = grooveRect(&bar);
    int lowPixels = 0, highPixels = 0;
    for (int y = groove.top(); y <= groove.bottom(); ++y) {
        for (int x = groove.left(); x <= groove.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            // The comparison adds 0 or 1. Grey edges of white text have equal channels, so they
            // cannot pass for the low colour 70,108,183.
            lowPixels += near(p, bar.lowTextColor(), 12);
            highPixels += near(p, bar.highTextColor(), 12);
        }
    }
    if (high) {
        QVERIFY(highPixels > 10);
        QCOMPARE(lowPixels, 0);
    } else {
        QVERIFY(lowPixels > 10);
        QCOMPARE(highPixels, 0);
    }
}

void TstProgress::styleModeTextColour_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");  // "low", "high" or "untouched"
    QTest::newRow("50: low") << 100 << 50 << "low";
    QTest::newRow("51: high") << 100 << 51 << "high";
    // A range of 0 to 0 makes the bar busy, so there is no percentage to choose a colour by.
    QTest::newRow("busy bar: palette untouched") << 0 << 0 << "untouched";
}

void TstProgress::styleModeTextColour()
{
    QFETCH(int, max);
    QFETCH(int, value);
    QFETCH(QString, expected);
    CustomProgressBar bar;
    bar.setTextColor("#102030*#405060");
    bar.setRange(0, max);
    bar.setValue(value);
    bar.resize(200, 24);
    const QColor before = bar.palette().color(QPalette::Text);
    // The text colour goes into the palette during painting, so the grab must come between the two
    // palette reads.
    bar.grab();
    const QColor now = bar.palette().color(QPalette::Text);
    if (expected == "low")
        QCOMPARE(now, QColor("#102030"));
    else if (expected == "high")
        QCOMPARE(now, QColor("#405060"));
    else
        QCOMPARE(now, before);
}

void TstProgress::borderImageSlices()
{
    // A 2x picture: 24 x 24 pixels, its top-left 8 x 8 pixels red, the rest blue.
    QImage src(24, 24, QImage::Format_ARGB32);
    src.fill(Qt::blue);
    // The temporary painter ends with this statement, so the drawing is finished before src is
    // converted to a pixmap.
    QPainter(&src).fillRect(0, 0, 8, 8, Qt::red);
    QPixmap pix = QPixmap::fromImage(src);
    // At ratio 2 the 24 pixels measure 12 units, so a margin of 4 units covers 8 source pixels.
    pix.setDevicePixelRatio(2.0);

    QImage out;
    QVERIFY(buildBorderImage(out, QSize(20, 20), pix, 4, 4, 4, 4));
    QCOMPARE(out.size(), QSize(20, 20));
    // Margins 4 take 8 x 8 source pixels into the 4 x 4 corner.
    for (QPoint p : {QPoint(0, 0), QPoint(3, 0), QPoint(0, 3), QPoint(3, 3)})
        QVERIFY2(near(out.pixel(p), Qt::red, 10), qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
    // These points lie in the top edge, left edge, centre, bottom-right corner and top-right
    // corner, which all come from blue parts of the source.
    for (QPoint p : {QPoint(5, 1), QPoint(1, 5), QPoint(10, 10), QPoint(18, 18), QPoint(18, 1)})
        QVERIFY2(near(out.pixel(p), Qt::blue, 10), qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));

    // Narrower than both side borders: the two outer halves of the picture.
    QImage halves(20, 10, QImage::Format_ARGB32);
    halves.fill(Qt::blue);
    QPainter(&halves).fillRect(0, 0, 10, 10, Qt::red);
    // The side borders want 4 + 4 = 8 pixels but only 6 are there, so each side gets 3: column 2
    // is the last red one and column 3 the first blue one.
    QVERIFY(buildBorderImage(out, QSize(6, 10), QPixmap::fromImage(halves), 4, 4, 4, 4));
    QVERIFY(near(out.pixel(2, 5), Qt::red, 10));
    QVERIFY(near(out.pixel(3, 5), Qt::blue, 10));

    QImage untouched(3, 3, QImage::Format_ARGB32);
    // A width of 1 cannot hold two halves. The builder then returns false and must leave the
    // output image as it was.
    QVERIFY(!buildBorderImage(untouched, QSize(1, 10), pix, 4, 4, 4, 4));
    QCOMPARE(untouched.size(), QSize(3, 3));
}

void TstProgress::pieSpan_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<int>>("covered");    // angles, counter-clockwise from 3 o'clock
    QTest::addColumn<QList<int>>("uncovered");
    // The pie shows what is left, starting at 90 degrees and going counter-clockwise: (4 - 1) / 4
    // of 360 is 270, so it covers 90 to 360 and leaves the first quarter free.
    QTest::newRow("4, 1: 270 degrees") << 4 << 1 << QList<int>{100, 135, 225, 315, 350} << QList<int>{10, 45, 80};
    // Two thirds remain, so the pie runs from 90 to 330; 320 is inside and 340 outside.
    QTest::newRow("3, 1: 240 degrees") << 3 << 1 << QList<int>{100, 180, 300, 320} << QList<int>{340, 30, 80};
    QTest::newRow("4, 0: full disc") << 4 << 0 << QList<int>{0, 45, 135, 225, 315} << QList<int>{};
    QTest::newRow("done: nothing") << 4 << 4 << QList<int>{} << QList<int>{0, 90, 180, 270};
    QTest::newRow("total 0: nothing") << 0 << 0 << QList<int>{} << QList<int>{0, 90, 180, 270};
}

void TstProgress::pieSpan()
{
    QFETCH(int, total);
    QFETCH(int, value);
    QFETCH(QList<int>, covered);
    QFETCH(QList<int>, uncovered);
    ButtonWithProgress b;
    // The default has to be read before the setter below replaces it with opaque red, which hides
    // the button's background in the pixel checks.
    QCOMPARE(b.progressColor(), QColor(122, 122, 122, 127));
    b.setProgressColor(QColor(255, 0, 0));
    b.resize(100, 100);
    // The value goes first here, although the data columns list the total first.
    b.onSetValue(value, total);
    const QImage img = b.grab().toImage();
    // Picks a point 35 pixels from the centre of the 100 x 100 button. The sine is subtracted
    // because y grows downwards: 90 degrees gives 50,15.
    auto at = [&img](int deg) {
        const double r = qDegreesToRadians(double(deg));
        return img.pixel(int(50 + 35 * qCos(r)), int(50 - 35 * qSin(r)));
    };
    for (int deg : covered)
        QVERIFY2(near(at(deg), Qt::red, 10), qPrintable(QString::number(deg)));
    // The wider tolerance makes this check stricter, as even a fairly red pixel counts as covered.
    for (int deg : uncovered)
        QVERIFY2(!near(at(deg), Qt::red, 60), qPrintable(QString::number(deg)));
}

QTEST_MAIN(TstProgress)
#include "tst_progress.moc"
