/*
 * Tests the grid lines and the empty-table tip of the two table classes on real, shown windows. A
 * child named frmGridWdg carries the line colour and offsets, and the lines are found by scanning
 * a grabbed viewport for one exact colour. The tip is a child label that is checked after a forced
 * paint, for both table classes with the same settings. The last test clicks through the window to
 * see that the carrier does not cover the header.
 */
#include "CustomTable.h"
#include "GridWdg.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QtTest>

namespace {
const QColor kGrid(255, 0, 0);

// Rows of the viewport where the scan column is the grid colour.
QList<int> horizontalLines(const QImage& img, int x)
{
    // The match is exact, so x must lie between vertical lines; on one of them, nearly every row
    // would be reported.
    QList<int> out;
    for (int y = 0; y < img.height(); ++y) {
        if (QColor(img.pixel(x, y)) == kGrid)
            out << y;
    }
    return out;
}

QList<int> verticalLines(const QImage& img, int y)
{
    QList<int> out;
    for (int x = 0; x < img.width(); ++x) {
        if (QColor(img.pixel(x, y)) == kGrid)
            out << x;
    }
    return out;
}

// A table whose viewport is exactly 200 x 200, rows 30 high, columns 50 wide.
void setUpTable(QTableView* t, int rows)
{
    // The table is the model's parent and deletes it.
    auto* model = new QStandardItemModel(rows, 3, t);
    t->setModel(model);
    // Turns off Qt's own grid, so that the lines found can only come from the carrier's settings.
    t->setShowGrid(false);
    // Without frame, headers and scroll bars the viewport fills the whole widget; gridLines checks
    // that size before it scans.
    t->setFrameShape(QFrame::NoFrame);
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the style's minimum height from forcing rows above 30 pixels.
    t->verticalHeader()->setMinimumSectionSize(1);
    t->verticalHeader()->setDefaultSectionSize(30);
    t->horizontalHeader()->setDefaultSectionSize(50);
    t->resize(200, 200);
    auto* grid = t->findChild<GridWdg*>("frmGridWdg");
    grid->setColorGridLine(kGrid);
}
} // namespace

class TstTables : public QObject {
    Q_OBJECT
private slots:
    void gridCarrierProperties();
    void gridLines_data();
    void gridLines();
    void noGridWithoutColour();
    void tipVisibility_data();
    void tipVisibility();
    void tipHidesWhenFirstRowArrives();
    void carrierDoesNotCatchHeaderClicks();
};

void TstTables::gridCarrierProperties()
{
    // The skin addresses the carrier by object name and sets its properties.
    qApp->setStyleSheet("#frmGridWdg { qproperty-colorGridLine: #123456; qproperty-xOffset: -1; qproperty-yOffset: 3; }");
    // The sheet is already set when the tables are built, and neither is shown, so the values must
    // arrive without a window appearing.
    CustomTableView view;
    CustomTableWidget widget;
    for (QWidget* t : {static_cast<QWidget*>(&view), static_cast<QWidget*>(&widget)}) {
        auto* grid = t->findChild<GridWdg*>("frmGridWdg");
        QVERIFY(grid);
        QCOMPARE(grid->colorGridLine(), QColor("#123456"));
        QCOMPARE(grid->xOffset(), -1);
        QCOMPARE(grid->yOffset(), 3);
        QVERIFY(grid->isHidden());
    }
    // The sheet applies to the whole application. Left in place, its yOffset of 3 would carry over
    // to gridLines, which sets only the colour and xOffset.
    qApp->setStyleSheet(QString());
}

void TstTables::gridLines_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowZeroHeight");
    QTest::addColumn<int>("xOffset");
    QTest::addColumn<QList<int>>("hLines");
    QTest::addColumn<QList<int>>("vLines");
    // Steps of 30 down a height of 200; the next line, at 210, would be outside.
    const QList<int> ruled{30, 60, 90, 120, 150, 180};
    // Three columns of 50 give lines at 50 and 100 only, so the right edge of the last column at
    // 150 stays without one.
    QTest::newRow("4 rows: real row edges, then ruled") << 4 << 30 << 0 << ruled << QList<int>{50, 100};
    // Row 0 ends at 40 and the next rows at 70 and 100; from there the spacing of 30 continues
    // through 130 and 160 to 190.
    QTest::newRow("4 rows, taller row 0: real edges of rows 1 and 2") << 4 << 40 << 0 << QList<int>{40, 70, 100, 130, 160, 190} << QList<int>{50, 100};
    // The real row edges would be 45 and 75, yet the lines stay at 30 and 60.
    QTest::newRow("2 rows: ruled from the top whatever row 0 is") << 2 << 45 << 0 << ruled << QList<int>{50, 100};
    QTest::newRow("empty table: ruled") << 0 << 30 << 0 << ruled << QList<int>{50, 100};
    // The offset moves the vertical lines from 50 and 100 to 49 and 99 and leaves the horizontal
    // ones alone.
    QTest::newRow("xOffset -1") << 4 << 30 << -1 << ruled << QList<int>{49, 99};
}

void TstTables::gridLines()
{
    QFETCH(int, rows);
    QFETCH(int, rowZeroHeight);
    QFETCH(int, xOffset);
    QFETCH(QList<int>, hLines);
    QFETCH(QList<int>, vLines);
    CustomTableView t;
    setUpTable(&t, rows);
    t.findChild<GridWdg*>("frmGridWdg")->setXOffset(xOffset);
    if (rows > 0)
        t.setRowHeight(0, rowZeroHeight);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    QCOMPARE(t.viewport()->size(), QSize(200, 200));
    const QImage img = t.viewport()->grab().toImage();
    QCOMPARE(horizontalLines(img, 25), hLines);   // between vertical lines
    QCOMPARE(verticalLines(img, 15), vLines);     // between horizontal lines
}

void TstTables::noGridWithoutColour()
{
    CustomTableView t;
    setUpTable(&t, 4);
    // An invalid colour means no grid at all, not a default one.
    t.findChild<GridWdg*>("frmGridWdg")->setColorGridLine(QColor());
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    const QImage img = t.viewport()->grab().toImage();
    // Where the ruled lines would be, the cells' own background shows.
    for (int y : {30, 60, 90, 120, 150, 180})
        QCOMPARE(QColor(img.pixel(25, y)), QColor(img.pixel(25, y + 3)));
    // The comparison pixel lies 3 further on in the same cell, for example 53 for the line
    // position 50.
    for (int x : {50, 100})
        QCOMPARE(QColor(img.pixel(x, 15)), QColor(img.pixel(x + 3, 15)));
}

void TstTables::tipVisibility_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    // The tip needs three things at once: no rows, a text and the enabled flag. Each later row
    // takes one of them away.
    QTest::newRow("empty, tip, enabled") << 0 << "No backup found" << true << true;
    QTest::newRow("empty, tip, disabled") << 0 << "No backup found" << false << false;
    QTest::newRow("empty, no tip") << 0 << "" << true << false;
    QTest::newRow("one row, tip, enabled") << 1 << "No backup found" << true << false;
}

void TstTables::tipVisibility()
{
    QFETCH(int, rows);
    QFETCH(QString, tip);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    CustomTableWidget w;
    w.setColumnCount(2);
    w.setRowCount(rows);
    w.setTipText(tip);
    w.setTipEnabled(enabled);
    CustomTableView v;
    auto* model = new QStandardItemModel(rows, 2, &v);
    v.setModel(model);
    v.setTipText(tip);
    v.setTipEnabled(enabled);
    // The casts give the list one element type, so both tables go through the same checks.
    for (QAbstractScrollArea* t : {static_cast<QAbstractScrollArea*>(&w), static_cast<QAbstractScrollArea*>(&v)}) {
        t->resize(300, 200);
        t->show();
        QVERIFY(QTest::qWaitForWindowExposed(t));
        // Forces a paint before the label is read, so the result does not depend on when the
        // window system delivers one.
        t->viewport()->grab();
        auto* label = t->findChild<QLabel*>("lblTableWidgetTip");
        QVERIFY(label);
        QCOMPARE(label->isVisible(), visible);
        if (visible) {
            // Over the whole table, headers included, and on top.
            QCOMPARE(label->geometry(), t->rect());
            QCOMPARE(label->text(), tip);
            QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
            // The point 5,5 falls in the header area, so finding the label there shows that it
            // lies above the headers too.
            QCOMPARE(t->childAt(5, 5), label);
        }
    }
}

void TstTables::tipHidesWhenFirstRowArrives()
{
    CustomTableWidget w;
    w.setColumnCount(2);
    w.setTipText("Nothing here");
    w.resize(300, 200);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.viewport()->grab();
    auto* label = w.findChild<QLabel*>("lblTableWidgetTip");
    QVERIFY(label->isVisible());
    w.setRowCount(1);
    // Only the row count has changed since the first grab; this repaint must be enough to hide the
    // tip.
    w.viewport()->grab();
    QVERIFY(!label->isVisible());
}

void TstTables::carrierDoesNotCatchHeaderClicks()
{
    CustomTableView t;
    auto* model = new QStandardItemModel(3, 3, &t);
    t.setModel(model);
    // With the row header gone, the first section starts at the table's left edge.
    t.verticalHeader()->hide();
    t.resize(300, 200);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    // The spy must be connected before the click, or the signal would be missed.
    QSignalSpy clicked(t.horizontalHeader(), &QHeaderView::sectionClicked);
    // The top-left corner of the first section, where a shown carrier would lie.
    const QPoint inWindow = t.horizontalHeader()->viewport()->mapTo(&t, QPoint(10, 5));
    QCOMPARE(t.childAt(inWindow), t.horizontalHeader()->viewport());
    // The click goes to the window rather than to the header, so Qt looks up the receiver itself
    // and a widget lying on top would take it.
    QTest::mouseClick(t.windowHandle(), Qt::LeftButton, {}, inWindow);
    QCOMPARE(clicked.count(), 1);
    // The signal's first argument is the section index, and x = 10 falls in section 0.
    QCOMPARE(clicked.at(0).at(0).toInt(), 0);
}

QTEST_MAIN(TstTables)
#include "tst_tables.moc"
