/*
 * Tests a table header with a check box in one section, and a list widget that wraps arrow keys
 * over its visual rows and closes its delegate's hover details on leave. Qt Test runs init() and
 * cleanup() around each test and each data row, so every header case starts from a fresh view with
 * the check box in section 0 and sorting on. The mouse positions come from boxRect(), which works
 * out the box's place through the style; if the header places its box differently, that helper has
 * to follow. The list tests build their own widget and leave the view alone.
 */
#include "CheckBoxHeaderView.h"
#include "CustomListWidget.h"
#include "DetailInfoDelegate.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QStyleOptionButton>
#include <QTableView>
#include <QtTest>

namespace {
// A delegate with hover details, as the review screen's thumbnail list has.
class HoverDelegate : public QStyledItemDelegate, public DetailInfoDelegate {
    Q_OBJECT
    Q_INTERFACES(DetailInfoDelegate)
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Counts calls instead of hiding anything, so a test can tell one call from none or two.
    void hideDetailInfo() override { ++hidden; }
    int hidden = 0;
};
} // namespace

class TstCheckHeader : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void interaction_data();
    void interaction();
    void pressOutsideBoxStillSorts();
    void setCheckStateEmitsOnChange();
    void noCheckSectionIsPlainHeader();
    void sizeHintWidened();
    void listWrapsArrowMoves_data();
    void listWrapsArrowMoves();
    void listLeaveClosesHoverDetails();

private:
    QRect boxRect() const;
    // Made in init() and deleted in cleanup(); the model and the header are its children and go
    // with it.
    QTableView* m_view = nullptr;
    CheckBoxHeaderView* m_header = nullptr;
};

void TstCheckHeader::init()
{
    m_view = new QTableView;
    auto* model = new QStandardItemModel(3, 3, m_view);
    for (int r = 0; r < 3; ++r)
        model->setItem(r, 1, new QStandardItem(QString::number(3 - r)));
    m_view->setModel(model);
    m_header = new CheckBoxHeaderView(Qt::Horizontal, m_view);
    m_view->setHorizontalHeader(m_header);
    // A header made by hand is not clickable, unlike the one QTableView makes for itself; without
    // this no click would sort or emit sectionClicked.
    m_header->setSectionsClickable(true);
    m_header->setCheckSection(0);
    // Wide enough that points 30 and 40 px right of the box still lie in section 0.
    m_header->resizeSection(0, 120);
    m_view->setSortingEnabled(true);
    m_view->resize(400, 200);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TstCheckHeader::cleanup()
{
    delete m_view;
}

// Computed through the style, as the header must do it.
QRect TstCheckHeader::boxRect() const
{
    // In viewport coordinates, the same ones the mouse events are sent in.
    const QRect section(m_header->sectionViewportPosition(0), 0, m_header->sectionSize(0), m_header->viewport()->height());
    QStyleOptionButton opt;
    opt.rect = section;
    QRect r = m_header->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, m_header);
    const int m = m_header->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, m_header);
    // A style may put the indicator flush with the section's left edge; it is then moved in by the
    // margin plus one. With the section at x = 0 and a margin of 2, the box starts at x = 3.
    if (r.left() == section.left())
        r.translate(m + 1, 0);
    return r;
}

void TstCheckHeader::interaction_data()
{
    // The states are Qt::CheckState values: 0 unchecked, 1 partially checked, 2 checked. A click
    // on a partial box goes to 2, not back to 0.
    QTest::addColumn<int>("initial");
    QTest::addColumn<bool>("releaseInside");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("emits");
    QTest::newRow("click on unchecked") << 0 << true << 2 << 1;
    QTest::newRow("click on checked") << 2 << true << 0 << 1;
    QTest::newRow("click on partially checked") << 1 << true << 2 << 1;
    QTest::newRow("press inside, release outside") << 0 << false << 0 << 0;
}

void TstCheckHeader::interaction()
{
    QFETCH(int, initial);
    QFETCH(bool, releaseInside);
    QFETCH(int, expected);
    QFETCH(int, emits);
    // Set before the spies exist, so the signal of this change is not counted.
    m_header->setCheckState(initial);
    QSignalSpy spy(m_header, &CheckBoxHeaderView::checkStateChanged);
    QSignalSpy clicked(m_header, &QHeaderView::sectionClicked);
    const QRect box = boxRect();
    QVERIFY(box.isValid());
    QTest::mousePress(m_header->viewport(), Qt::LeftButton, {}, box.center());
    // The release decides: 30 px right of the box it must leave the state as it was, though the
    // press was inside.
    QTest::mouseRelease(m_header->viewport(), Qt::LeftButton, {},
                        releaseInside ? box.center() : QPoint(box.right() + 30, box.center().y()));
    QCOMPARE(m_header->checkState(), expected);
    QCOMPARE(spy.count(), emits);
    if (emits)
        QCOMPARE(spy.at(0).at(0).toInt(), expected);
    QCOMPARE(clicked.count(), 0);   // the press on the box is no section click
}

void TstCheckHeader::pressOutsideBoxStillSorts()
{
    // The counterpart of interaction(): a click beside the box must reach the ordinary header
    // handling and leave the check state alone.
    QSignalSpy sorted(m_header, &QHeaderView::sortIndicatorChanged);
    QSignalSpy spy(m_header, &CheckBoxHeaderView::checkStateChanged);
    const QPoint outside(boxRect().right() + 40, boxRect().center().y());
    QTest::mouseClick(m_header->viewport(), Qt::LeftButton, {}, outside);
    QCOMPARE(sorted.count(), 1);
    QCOMPARE(m_header->sortIndicatorSection(), 0);
    QCOMPARE(spy.count(), 0);
}

void TstCheckHeader::setCheckStateEmitsOnChange()
{
    QSignalSpy spy(m_header, &CheckBoxHeaderView::checkStateChanged);
    // From the initial 0: 0 to 1 signals, 1 to 1 is silent, 1 to 0 signals again, two in all.
    m_header->setCheckState(1);
    m_header->setCheckState(1);
    QCOMPARE(spy.count(), 1);
    m_header->setCheckState(0);
    QCOMPARE(spy.count(), 2);
}

void TstCheckHeader::noCheckSectionIsPlainHeader()
{
    m_header->setCheckSection(-1);
    QSignalSpy spy(m_header, &CheckBoxHeaderView::checkStateChanged);
    QSignalSpy clicked(m_header, &QHeaderView::sectionClicked);
    // boxRect() does not ask the header for its check section, so this still hits where the box
    // would be; now it has to count as a section click.
    QTest::mouseClick(m_header->viewport(), Qt::LeftButton, {}, boxRect().center());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(m_header->checkState(), 0);
}

void TstCheckHeader::sizeHintWidened()
{
    // Equal labels make the text widths equal, so only the check box can account for the
    // difference in the hints. With an indicator 16 wide and a margin of 2 that is 16 + 4 + 2 =
    // 22.
    m_view->model()->setHeaderData(0, Qt::Horizontal, "Name");
    m_view->model()->setHeaderData(1, Qt::Horizontal, "Name");
    const int with = m_header->sectionSizeHint(0);
    const int without = m_header->sectionSizeHint(1);
    QStyleOptionButton opt;
    opt.rect = QRect(0, 0, without, 30);
    const int indicator = m_header->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, m_header).width();
    const int m = m_header->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, m_header);
    QCOMPARE(with - without, indicator + 2 * m + 2);
}

void TstCheckHeader::listWrapsArrowMoves_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    // 7 items, 3 to a visual row: rows {0 1 2} {3 4 5} {6}.
    QTest::newRow("Right at a row end: next row") << 2 << int(Qt::Key_Right) << 3;
    QTest::newRow("Left at a row start: previous row") << 3 << int(Qt::Key_Left) << 2;
    QTest::newRow("Right inside a row: as usual") << 0 << int(Qt::Key_Right) << 1;
    QTest::newRow("Down on the last visual row: last item") << 4 << int(Qt::Key_Down) << 6;
    QTest::newRow("Down on the last item stays") << 6 << int(Qt::Key_Down) << 6;
    QTest::newRow("Right on the last item stays") << 6 << int(Qt::Key_Right) << 6;
}

void TstCheckHeader::listWrapsArrowMoves()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    CustomListWidget list;
    list.setViewMode(QListView::IconMode);
    list.setMovement(QListView::Static);
    list.setResizeMode(QListView::Adjust);
    list.setGridSize(QSize(60, 60));
    // No frame and no scroll bar: all 190 px go to the viewport, which fits three 60 px cells with
    // 10 px over.
    list.setFrameShape(QFrame::NoFrame);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < 7; ++i)
        list.addItem(QString::number(i));
    list.resize(190, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // The layout may come after the show; the key is sent only once item 3 has reached the second
    // visual row.
    QTRY_COMPARE(list.visualItemRect(list.item(3)).top(), list.visualItemRect(list.item(0)).top() + 60);
    list.setCurrentRow(start);
    QTest::keyClick(&list, Qt::Key(key));
    QCOMPARE(list.currentRow(), expected);
}

void TstCheckHeader::listLeaveClosesHoverDetails()
{
    CustomListWidget list;
    auto* delegate = new HoverDelegate(&list);
    list.setItemDelegate(delegate);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&list, &leave);
    QCOMPARE(delegate->hidden, 1);
    // A plain delegate is left alone.
    list.setItemDelegate(new QStyledItemDelegate(&list));
    QApplication::sendEvent(&list, &leave);
    QCOMPARE(delegate->hidden, 1);
}

QTEST_MAIN(TstCheckHeader)
#include "tst_checkheader.moc"
