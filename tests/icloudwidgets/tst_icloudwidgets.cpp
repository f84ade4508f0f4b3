// The iCloud backup list's widgets: the table that tracks the row under the
// mouse, the items' sort rules, the action delegate's geometry, painting and
// clicks (with a stand-in for the start screen that records the operations),
// and the download chooser's boxes.

#include "DeviceBackup.h"
#include "DlgChooseiCloudDownload.h"
#include "ICloudBackupRegistry.h"
#include "ICloudDownloadDelegate.h"
#include "ICloudTableWidget.h"
#include "ICloudTableWidgetItem.h"
#include "ScriptedCloudAccess.h"
#include "UICommonUtils.h"
#include "VqBackup.h"
#include "../support/SkinSheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Stands in for the start screen: its images and colours, and the
// operations the delegate asks for.
class StubOwner : public ICloudActionOwner {
public:
    // Both images are filled edge to edge with one flat colour, so a drawn 16 by 16 mark gives
    // about 256 matching pixels and the painting test can ask for more than 100. The two colours
    // are picked so that isRed() and isMagenta() never accept the same pixel.
    StubOwner()
    {
        normal = QPixmap(16, 16);
        normal.fill(QColor(255, 0, 0));
        hover = QPixmap(16, 16);
        hover.fill(QColor(255, 0, 255));
    }
    // Zero gives the plain image and anything else the hover image. Tests replace `normal` to try
    // other sizes or no image at all.
    QPixmap icloudRemovePixmap(int i) const override { return i ? hover : normal; }
    QColor icloudDownloadedColor() const override { return QColor(0, 160, 0); }
    QColor icloudDownloadPartColor() const override { return QColor(210, 120, 0); }
    // Only notes the row and the operation. Nothing is carried out, so a row keeps its state after
    // a click and a second call would show up as a second entry.
    void invokeTableOperate(const QModelIndex& index, int operation) override
    {
        calls.append({index.row(), operation});
    }

    QPixmap normal, hover;
    QList<QPair<int, int>> calls;
};

// Records which rows of the action column were painted.
class CountingDelegate : public ICloudDownloadDelegate {
public:
    using ICloudDownloadDelegate::ICloudDownloadDelegate;
    // Notes the row and then paints as usual, so the cell looks the same as with the plain
    // delegate. The set is mutable because paint() is const.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painted.insert(index.row());
        ICloudDownloadDelegate::paint(painter, option, index);
    }
    mutable QSet<int> painted;
};

// Compares channels instead of matching one colour, because text is drawn with soft edges. The
// owner's green half blended with white is about (127, 207, 127), and 207 - 127 = 80 still passes.
bool isGreen(QRgb p)
{
    return qGreen(p) - qMax(qRed(p), qBlue(p)) > 50;
}
// Half blended with white, the owner's orange is about (232, 187, 127): the differences are 105
// and 60, and 232 is above 217, so it passes. Pure red fails because its green is not above its
// blue, which keeps the delete mark from counting as status text.
bool isOrange(QRgb p)
{
    return qRed(p) - qBlue(p) > 90 && qGreen(p) - qBlue(p) > 40 && qRed(p) > qGreen(p) + 30;
}
// Magenta does not pass: its red equals its blue, so the difference is 0.
bool isBlue(QRgb p)
{
    return qBlue(p) - qMax(qRed(p), qGreen(p)) > 100;
}
bool isRed(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}
bool isMagenta(QRgb p)
{
    return qRed(p) > 200 && qBlue(p) > 200 && qGreen(p) < 60;
}

// Counts the pixels of the area that pass the test. The area is clipped to the image first, so a
// rectangle partly outside is counted in part and one wholly outside gives 0. QRect's right() and
// bottom() are the last pixels inside, hence the `<=` in the loops. The area is in image pixels,
// so it matches widget coordinates when the grab has one pixel per unit.
int countPixels(const QImage& image, const QRect& area, bool (*test)(QRgb))
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(image.pixel(x, y)))
                ++n;
    return n;
}

// Answers one kind group name with an ampersand of a translation, as a
// language whose word for it has one would.
class AmpersandTranslator : public QTranslator {
public:
    // For any other text the answer is a null string, on which Qt goes on to the next translator
    // and in the end to the source text.
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        if (QByteArray(context) == "VqBackup" && QByteArray(sourceText) == "Media")
            return QStringLiteral("Photos & Videos");
        return QString();
    }
    // No file is loaded, so the base class would report this translator as empty, and
    // installTranslator() treats an empty one as a failed install.
    bool isEmpty() const override { return false; }
};

// Asks the box's own style where the indicator lies, so the point holds under a skin too. The
// middle of the widget will not do: a box stretched over a wide grid cell can have its middle
// beyond the text, where a click does not count.
QPoint indicatorCentre(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
}

// Goes through a real mouse click and not setChecked(), so the box steps through its states as it
// does for a user, including the step from partial to checked.
void clickBox(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, indicatorCentre(box));
}

} // namespace

// One object runs all the tests, and the registry behind it is a single shared instance. init()
// and cleanup() therefore run around every test and every data row to put the registry, the owner
// and the mouse back to a known start.
class TstICloudWidgets : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Table.
    void hoveredRowFollowsTheMouse();
    void movingRepaintsTheActionCells();
    void wheelScrollsAndRetakesTheHoveredRow();
    void handOverTheActionColumn_data();
    void handOverTheActionColumn();

    // Items.
    void dateColumnSortsByTime();
    void stateColumnSortsByRegistryState();
    void otherColumnsSortByText();

    // Delegate.
    void layoutGeometry_data();
    void layoutGeometry();
    void layoutByState_data();
    void layoutByState();
    void layoutWithoutEntryIsLeftAlone();
    void layoutWithoutDeleteImage();
    void clicks_data();
    void clicks();
    void doubleClickRunsOneOperation();
    void statusTextUntilHoveredThenButton();

    // The download page's picture.
    void downloadArrowShowsOutsideTheCloud_data();
    void downloadArrowShowsOutsideTheCloud();

    // Chooser.
    void chooserForm();
    void chooserInitialState_data();
    void chooserInitialState();
    void chooserNamesShowAmpersandsOnce();
    void groupClickPropagatesWithoutReentry();
    void partialGroupClickChecksTheGroup();
    void selectAllAndKindClicks();
    void chosenTypes_data();
    void chosenTypes();
    void nextAndCancel_data();
    void nextAndCancel();

    // Skins.
    void skinStylesButtonAndChooser_data();
    void skinStylesButtonAndChooser();

private:
    ICloudBackupRegistry* reg() { return ICloudBackupRegistry::instance(); }
    // A row of `columns` cells for a registry entry in `state`; returns the row.
    int addRow(ICloudTableWidget& table, int state, const QString& text = QString(), qint64 time = 0);
    void makeTable(ICloudTableWidget& table, int rows, ICloudDownloadDelegate* delegate);
    void moveAway();

    // Made once and shared by all tests; each init() builds a new access object on its path.
    QTemporaryDir m_dir;
    std::unique_ptr<ScriptedCloudAccess> m_access;
    // Owns the backups addRow() makes. The registry receives the bare pointers, and cleanup()
    // deletes them.
    QList<DeviceBackup*> m_backups;
    // A value that init() overwrites, so recorded calls and replaced images do not reach the next
    // test. Delegates hold its address, which stays the same.
    StubOwner m_owner;
};

// Qt Test calls this before each test function and again for each of its data rows.
void TstICloudWidgets::init()
{
    QVERIFY(m_dir.isValid());
    m_access.reset(new ScriptedCloudAccess(m_dir.path()));
    reg()->clear();
    reg()->setCloudAccess(m_access.get());
    // Drops the calls recorded so far and brings back the 16 by 16 images, which the geometry and
    // no-image tests replace.
    m_owner = StubOwner();
    moveAway();
}

// The order matters. The registry was given pointers to the backups and to the access object, so
// it is emptied and its access set to null before either of them is freed.
void TstICloudWidgets::cleanup()
{
    reg()->clear();
    reg()->setCloudAccess(nullptr);
    qDeleteAll(m_backups);
    m_backups.clear();
    m_access.reset();
}

// Parks the pointer away from the test windows, and handles the events this causes at once. A
// pointer left over a new table could give it a hovered row before the test has moved the mouse.
void TstICloudWidgets::moveAway()
{
    QCursor::setPos(QPoint(5000, 5000));
    QCoreApplication::processEvents();
}

// Registers a new backup, forces its state and appends a table row that refers to it. Each cell
// carries the registry index under Qt::UserRole and the time under Qt::UserRole + 1, while the
// text goes into column 0 only. The column count has to be set beforehand, since cells are made
// just for the columns that exist. The table owns the items, and m_backups owns the backup.
int TstICloudWidgets::addRow(ICloudTableWidget& table, int state, const QString& text, qint64 time)
{
    auto* backup = new DeviceBackup;
    m_backups.append(backup);
    const int index = reg()->add(backup);
    // The state is written straight into the entry, so a test can have any state, even one with no
    // name, without files or downloads behind it.
    reg()->entry(index)->state = state;
    const int row = table.rowCount();
    table.insertRow(row);
    for (int c = 0; c < table.columnCount(); ++c) {
        auto* item = new ICloudTableWidgetItem(c == 0 ? text : QString());
        // The registry index, not the row number, ties a cell to its backup. It travels with the
        // item, so the link survives sorting.
        item->setData(Qt::UserRole, index);
        item->setData(Qt::UserRole + 1, time);
        table.setItem(row, c, item);
    }
    return row;
}

// Sets up and shows a table the mouse can be used on. The columns add up to 120 + 80 + 80 + 260 =
// 540, so the action column is wholly inside the 600 wide window. Rows are 40 high: four of them
// take 160 and leave free space below, while thirty take 1200 and need scrolling.
void TstICloudWidgets::makeTable(ICloudTableWidget& table, int rows, ICloudDownloadDelegate* delegate)
{
    table.setColumnCount(4);
    table.setColumnWidth(0, 120);
    table.setColumnWidth(1, 80);
    table.setColumnWidth(2, 80);
    table.setColumnWidth(3, 260);
    table.verticalHeader()->setDefaultSectionSize(40);
    table.verticalHeader()->hide();
    // Without this a double click on a cell would open an editor over it.
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (delegate) {
        // The delegate gets both the owner that takes its operations and the table it serves.
        // Column 3 is the table's default action column.
        delegate->setOwner(&m_owner, &table);
        table.setItemDelegateForColumn(3, delegate);
    }
    // These rows are all in the downloaded state. Tests that need other states ask for 0 rows and
    // add their own.
    for (int r = 0; r < rows; ++r)
        addRow(table, DSDownloaded, QStringLiteral("row %1").arg(r));
    table.resize(600, 300);
    table.show();
    // Mouse moves and grabs need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&table));
}

// ---- Table ----

void TstICloudWidgets::hoveredRowFollowsTheMouse()
{
    ICloudTableWidget table;
    makeTable(table, 4, nullptr);
    QCOMPARE(table.actionColumn(), 3);
    // -1 stands for no row.
    QCOMPARE(table.hoveredRow(), -1);
    // Without mouse tracking a widget gets move events only while a button is held, and the
    // hovered row would stand still.
    QVERIFY(table.hasMouseTracking());

    // Column 1 first and then the action column: the row counts as hovered wherever in it the
    // mouse is.
    QTest::mouseMove(table.viewport(), table.visualRect(table.model()->index(2, 1)).center());
    // The move reaches the table through the event loop, so the check is repeated until it holds
    // or times out.
    QTRY_COMPARE(table.hoveredRow(), 2);
    QTest::mouseMove(table.viewport(), table.visualRect(table.model()->index(0, 3)).center());
    QTRY_COMPARE(table.hoveredRow(), 0);
    // Below the last row there is no row.
    QTest::mouseMove(table.viewport(), QPoint(10, table.viewport()->height() - 5));
    QTRY_COMPARE(table.hoveredRow(), -1);

    QTest::mouseMove(table.viewport(), table.visualRect(table.model()->index(1, 0)).center());
    QTRY_COMPARE(table.hoveredRow(), 1);
    // Out of the window: the leave event clears it.
    moveAway();
    QTRY_COMPARE(table.hoveredRow(), -1);
}

void TstICloudWidgets::movingRepaintsTheActionCells()
{
    ICloudTableWidget table;
    // A view does not own the delegates set on it, so the table is made the parent to have this
    // one freed along with it.
    auto* delegate = new CountingDelegate(&table);
    makeTable(table, 4, delegate);
    QTest::mouseMove(table.viewport(), table.visualRect(table.model()->index(0, 0)).center());
    QTRY_COMPARE(table.hoveredRow(), 0);
    // The repaints the first move asked for land before the count starts.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    // A move within the first column: only our table asks for the action
    // cells of the row entered and of the row left.
    delegate->painted.clear();
    QTest::mouseMove(table.viewport(), table.visualRect(table.model()->index(2, 0)).center());
    QTRY_COMPARE(table.hoveredRow(), 2);
    QTRY_VERIFY(delegate->painted.contains(2));
    QTRY_VERIFY(delegate->painted.contains(0));
    // The rows between and below must stay untouched. A repaint of the whole viewport would put
    // all four rows into the set and fail here.
    QVERIFY(!delegate->painted.contains(1));
    QVERIFY(!delegate->painted.contains(3));
}

// The wheel moves the rows while the mouse stands still, so no move event arrives to update the
// hovered row. The table has to look up the row under the pointer again after scrolling.
void TstICloudWidgets::wheelScrollsAndRetakesTheHoveredRow()
{
    ICloudTableWidget table;
    auto* delegate = new CountingDelegate(&table);
    makeTable(table, 30, delegate);
    const QPoint pos = table.visualRect(table.model()->index(1, 0)).center();
    QTest::mouseMove(table.viewport(), pos);
    QTRY_COMPARE(table.hoveredRow(), 1);
    QCOMPARE(table.verticalScrollBar()->value(), 0);

    // An angle of -120 is one notch towards the user, which scrolls down. The position is that of
    // the last mouse move, as with a real wheel.
    QWheelEvent wheel(QPointF(pos), QPointF(table.viewport()->mapToGlobal(pos)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() returns after the event has been handled, so the checks below need no waiting.
    QApplication::sendEvent(table.viewport(), &wheel);
    QVERIFY(table.verticalScrollBar()->value() > 0);
    // The point lies about 60 pixels down. If three rows scroll away, for instance, that height
    // now belongs to row 4, and hoveredRow() must say 4 and not the old 1.
    const int under = table.rowAt(pos.y());
    // Makes sure that the row under the mouse did change, as otherwise the last comparison would
    // prove nothing.
    QVERIFY(under > 1);
    QCOMPARE(table.hoveredRow(), under);
}

// -1 means that setActionColumn() is not called and the default column 3 has to hold.
void TstICloudWidgets::handOverTheActionColumn_data()
{
    QTest::addColumn<int>("actionColumn");
    QTest::newRow("start screen (default)") << -1;
    QTest::newRow("backup page") << 4;
}

// The hand cursor comes from the table itself: no delegate is set here and the cells have no
// items.
void TstICloudWidgets::handOverTheActionColumn()
{
    QFETCH(int, actionColumn);
    ICloudTableWidget table;
    table.setColumnCount(5);
    if (actionColumn >= 0)
        table.setActionColumn(actionColumn);
    const int column = actionColumn >= 0 ? actionColumn : 3;
    QCOMPARE(table.actionColumn(), column);
    for (int c = 0; c < 5; ++c)
        table.setColumnWidth(c, 90);
    table.setRowCount(3);
    table.resize(560, 200);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    auto centre = [&](int row, int col) { return table.visualRect(table.model()->index(row, col)).center(); };
    // Walks along one row from left to right. With the default column the hand appears at 3 and
    // has to be gone again at 4; with column 4 it appears at the last step only. The hovered row
    // stays 1 all the way.
    for (int c = 0; c < 5; ++c) {
        QTest::mouseMove(table.viewport(), centre(1, c));
        QTRY_COMPARE(table.hoveredRow(), 1);
        QCOMPARE(table.viewport()->cursor().shape(), c == column ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

// ---- Items ----

void TstICloudWidgets::downloadArrowShowsOutsideTheCloud_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << QStringLiteral("default");
    QTest::newRow("dark") << QStringLiteral("dark");
}

void TstICloudWidgets::downloadArrowShowsOutsideTheCloud()
{
    // The arrow drops out of the cloud's bottom. Drawn in the page's own
    // colour there, it vanished and the cloud looked cut off; outside the
    // cloud every pixel of every frame is the cloud's colour.
    QFETCH(QString, skin);
    QImageReader reader(QStringLiteral(KAL_SOURCE_RESOURCES "/skins/%1/images/startscreen/download.gif").arg(skin));
    // The visible pixels of the first frame serve as the cloud's shape for all later frames. The
    // conversion gives every frame the same pixel format, so colours compare as plain numbers.
    const QImage first = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!first.isNull(), qPrintable(reader.errorString()));
    // Counts the colours of the visible pixels to find the commonest one, which is taken as the
    // cloud's colour.
    QHash<QRgb, int> counts;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            if (qAlpha(first.pixel(x, y)) > 0)
                ++counts[first.pixel(x, y)];
    // Starting at 0 is possible because a pixel with no alpha is never counted: counts.value(0) is
    // 0, so the first colour looked at wins and later ones replace it only with a higher count.
    QRgb cloud = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(cloud))
            cloud = it.key();
    // The first frame is already read, so counting starts at 1.
    int frames = 1, outside = 0;
    while (reader.canRead()) {
        const QImage frame = reader.read().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!frame.isNull(), qPrintable(reader.errorString()));
        ++frames;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                // Skips pixels that are transparent in this frame and those inside the first
                // frame's cloud, which leaves what sticks out of it.
                if (qAlpha(frame.pixel(x, y)) == 0 || qAlpha(first.pixel(x, y)) > 0)
                    continue;
                ++outside;
                QVERIFY2(frame.pixel(x, y) == cloud,
                         qPrintable(QStringLiteral("frame %1 at %2,%3: %4 outside the cloud")
                                        .arg(frames).arg(x).arg(y).arg(frame.pixel(x, y), 8, 16)));
            }
    }
    // Guards against an empty pass: with a single frame, or with nothing outside the cloud, the
    // colour check would never have run.
    QVERIFY(frames > 1);
    QVERIFY(outside > 0);
}

void TstICloudWidgets::dateColumnSortsByTime()
{
    ICloudTableWidget table;
    table.setColumnCount(4);
    // Text order ("Apr" < "Dec" < "Jan") is not the time order, and the times
    // go beyond 32 bits (signed and unsigned).
    const QList<QPair<QString, qint64>> rows = {
        {QStringLiteral("Jan 2, 2127"), 5000000000LL},
        {QStringLiteral("Apr 9, 2020"), 1600000000LL},
        {QStringLiteral("Dec 1, 2065"), 3000000000LL},
    };
    // Sorting stays off while rows are filled. With it on, setting an item can move the row at
    // once, and the rest of the cells would land in another row.
    table.setSortingEnabled(false);
    for (const auto& r : rows) {
        const int row = addRow(table, DSDownloaded, r.first, r.second);
        // addRow() puts the text in column 0 only, so the date column gets its text here. It lets
        // the test read the order back.
        table.item(row, 1)->setText(r.first);
    }
    table.setSortingEnabled(true);
    // The right order is 1600000000, 3000000000, 5000000000. Cut to 32 bits, 5000000000 would
    // become 705032704 and sort before 1600000000, and 3000000000 read as a signed number would
    // become -1294967296 and lead the list.
    table.sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(table.item(0, 1)->text(), QStringLiteral("Apr 9, 2020"));
    QCOMPARE(table.item(1, 1)->text(), QStringLiteral("Dec 1, 2065"));
    QCOMPARE(table.item(2, 1)->text(), QStringLiteral("Jan 2, 2127"));
    table.sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(table.item(0, 1)->text(), QStringLiteral("Jan 2, 2127"));
    QCOMPARE(table.item(2, 1)->text(), QStringLiteral("Apr 9, 2020"));
}

void TstICloudWidgets::stateColumnSortsByRegistryState()
{
    ICloudTableWidget table;
    table.setColumnCount(4);
    table.setSortingEnabled(false);
    const QList<int> states = {DSIncomplete, DSOtherDownloaded, DSNotDownloaded, DSDownloaded, DSOtherIncomplete,
                               DSPartial, DSOtherPartial};
    // The text is the state's number, so the order after sorting can be read from column 0
    // although column 3 holds no text.
    for (int s : states)
        addRow(table, s, QString::number(s));
    // A deleted local copy, and a row whose index has no entry: both count as 0.
    const int deleted = addRow(table, DSDownloaded, QStringLiteral("deleted"));
    // The row stays in the table while its registry entry is made invalid.
    reg()->invalidate(table.item(deleted, 0)->data(Qt::UserRole).toInt());
    const int stray = addRow(table, DSDownloaded, QStringLiteral("stray"));
    // No entry has the index 99, as only nine were added. All four cells are changed, so none
    // still leads to the entry that addRow() made for this row.
    for (int c = 0; c < 4; ++c)
        table.item(stray, c)->setData(Qt::UserRole, 99);
    table.setSortingEnabled(true);

    auto order = [&] {
        QStringList texts;
        for (int r = 0; r < table.rowCount(); ++r)
            texts << table.item(r, 0)->text();
        return texts;
    };
    table.sortByColumn(3, Qt::AscendingOrder);
    QStringList got = order();
    // The two rows that count as 0 come first. Their order between themselves is not fixed, so
    // they are compared as a set and only the other seven as a list.
    QCOMPARE(got.mid(2), (QStringList{"1", "3", "4", "5", "6", "7", "8"}));
    QCOMPARE(QSet<QString>(got.begin(), got.begin() + 2), (QSet<QString>{"deleted", "stray"}));
    table.sortByColumn(3, Qt::DescendingOrder);
    got = order();
    QCOMPARE(got.first(), QStringLiteral("8"));
    // Downwards the seven real states fill places 0 to 6, so state 1 is at 6 and the two zero rows
    // follow it.
    QCOMPARE(got.at(6), QStringLiteral("1"));
}

void TstICloudWidgets::otherColumnsSortByText()
{
    ICloudTableWidget table;
    table.setColumnCount(4);
    table.setSortingEnabled(false);
    // Times and states in the opposite order of the names.
    addRow(table, DSNotDownloaded, QStringLiteral("Cleo"), 1);
    addRow(table, DSDownloaded, QStringLiteral("Arlo"), 3);
    addRow(table, DSIncomplete, QStringLiteral("Bram"), 2);
    table.setSortingEnabled(true);
    table.sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(table.item(0, 0)->text(), QStringLiteral("Arlo"));
    QCOMPARE(table.item(1, 0)->text(), QStringLiteral("Bram"));
    QCOMPARE(table.item(2, 0)->text(), QStringLiteral("Cleo"));

    // Outside a table the text decides whatever the data.
    ICloudTableWidgetItem a(QStringLiteral("b")), b(QStringLiteral("a"));
    // The times say a before b while the texts say b before a, so the two comparisons below tell
    // which one was used.
    a.setData(Qt::UserRole + 1, 1);
    b.setData(Qt::UserRole + 1, 2);
    QVERIFY(!(a < b));
    QVERIFY(b < a);
    // The items keep the standard type and do not announce themselves as a custom one.
    QCOMPARE(a.type(), int(QTableWidgetItem::Type));
}

// ---- Delegate ----

void TstICloudWidgets::layoutGeometry_data()
{
    QTest::addColumn<QRect>("cell");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("buttonMinimum");
    QTest::addColumn<QRect>("deleteRect");
    QTest::addColumn<QRect>("buttonRect");

    // The space is 300 - 16 - 24 = 260, so a button 100 wide starts at (260 - 100) / 2 = 80. The
    // image starts at 300 - 25 - 16 = 259 and is (40 - 16) / 2 = 12 down.
    QTest::newRow("wide cell") << QRect(0, 0, 300, 40) << QSize(16, 16) << 1.0 << QSize(0, 0)
                               << QRect(259, 12, 16, 16) << QRect(80, 5, 100, 30);
    // 32 pixels at a ratio of 2 are 16 units on screen, so the result must equal the first row's.
    // Using the raw pixel size would move both rectangles.
    QTest::newRow("image at twice the density") << QRect(0, 0, 300, 40) << QSize(32, 32) << 2.0 << QSize(0, 0)
                                                << QRect(259, 12, 16, 16) << QRect(80, 5, 100, 30);
    // Only 120 - 16 - 24 = 80 are left, less than the usual 100, so the button takes all 80 and
    // starts at the cell's edge.
    QTest::newRow("narrow cell narrows the button") << QRect(0, 0, 120, 40) << QSize(16, 16) << 1.0 << QSize(0, 0)
                                                     << QRect(79, 12, 16, 16) << QRect(0, 5, 80, 30);
    // The first row's rectangles moved by 50 and 100: 80 + 50 = 130 and 259 + 50 = 309. It catches
    // a layout that forgets the cell's position.
    QTest::newRow("cell away from the origin") << QRect(50, 100, 300, 40) << QSize(16, 16) << 1.0 << QSize(0, 0)
                                               << QRect(309, 112, 16, 16) << QRect(130, 105, 100, 30);
    // The button template's minimum size is used: (260 - 120) / 2 = 70 across and (40 - 26) / 2 =
    // 7 down.
    QTest::newRow("skin's button size") << QRect(0, 0, 300, 40) << QSize(16, 16) << 1.0 << QSize(120, 26)
                                        << QRect(259, 12, 16, 16) << QRect(70, 7, 120, 26);
    // At a width of 10 the whole size is ignored, the height of 50 included, and the usual 100 by
    // 30 is used.
    QTest::newRow("width 10 counts as unset") << QRect(0, 0, 300, 40) << QSize(16, 16) << 1.0 << QSize(10, 50)
                                              << QRect(259, 12, 16, 16) << QRect(80, 5, 100, 30);
    // The first width that counts. (260 - 11) / 2 is 124.5 and is cut to 124.
    QTest::newRow("width 11 is taken") << QRect(0, 0, 300, 40) << QSize(16, 16) << 1.0 << QSize(11, 20)
                                       << QRect(259, 12, 16, 16) << QRect(124, 10, 11, 20);
    // A wider image leaves less space: 300 - 24 - 24 = 252, and (252 - 100) / 2 = 76.
    QTest::newRow("wider image") << QRect(0, 0, 300, 40) << QSize(24, 20) << 1.0 << QSize(0, 0)
                                 << QRect(251, 10, 24, 20) << QRect(76, 5, 100, 30);
}

void TstICloudWidgets::layoutGeometry()
{
    QFETCH(QRect, cell);
    QFETCH(QSize, image);
    QFETCH(qreal, ratio);
    QFETCH(QSize, buttonMinimum);
    QFETCH(QRect, deleteRect);
    QFETCH(QRect, buttonRect);

    m_owner.normal = QPixmap(image);
    m_owner.normal.fill(Qt::red);
    m_owner.normal.setDevicePixelRatio(ratio);
    // The table is never shown. computeLayout() is handed the cell's rectangle, so no window is
    // needed to test the arithmetic.
    ICloudTableWidget table;
    table.setColumnCount(4);
    addRow(table, DSDownloaded);
    ICloudDownloadDelegate delegate;
    delegate.setOwner(&m_owner, &table);
    // This is the property a skin's style sheet sets as well, and the layout reads the button's
    // size from it.
    delegate.templateButton()->setMinimumSize(buttonMinimum);
    // Style sheets can select the button by this name, so renaming it would cut it off from its
    // rules.
    QCOMPARE(delegate.templateButton()->objectName(), QStringLiteral("btnTableDelegate"));

    ActionCellLayout layout;
    QVERIFY(delegate.computeLayout(table.model()->index(0, 3), cell, layout));
    QCOMPARE(layout.deleteRect, deleteRect);
    QCOMPARE(layout.buttonRect, buttonRect);
    QVERIFY(layout.showButton);
    QVERIFY(layout.showDelete);
}

// The states are given as plain numbers to cover the ones that have no layout too: 0, 2 and 9 must
// make computeLayout() return false. The remaining columns of those rows are fillers that the test
// does not read.
void TstICloudWidgets::layoutByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<bool>("showDelete");
    QTest::addColumn<int>("operation");

    QTest::newRow("0 deleted") << 0 << false << QString() << QString() << false << 0;
    // An empty status text goes with a backup that has no local copy, and there is then no delete
    // mark either.
    QTest::newRow("1") << 1 << true << "Download" << QString() << false << 1;
    QTest::newRow("2 (no state)") << 2 << false << QString() << QString() << false << 0;
    QTest::newRow("3") << 3 << true << "Scan" << "Downloaded" << true << 4;
    // States 4 and 6 show the same status but act differently: 4 downloads more (operation 1),
    // while 6 only scans what is there (operation 4).
    QTest::newRow("4") << 4 << true << "Download More" << "Partially Downloaded" << true << 1;
    QTest::newRow("5") << 5 << true << "Scan" << "Downloaded" << true << 4;
    QTest::newRow("6") << 6 << true << "Scan Downloaded" << "Partially Downloaded" << true << 4;
    // States 7 and 8 are the same kind of pair: both read "Download Incomplete", but 7 scans and 8
    // resumes (operation 2).
    QTest::newRow("7") << 7 << true << "Scan Downloaded" << "Download Incomplete" << true << 4;
    QTest::newRow("8") << 8 << true << "Resume Download" << "Download Incomplete" << true << 2;
    QTest::newRow("9") << 9 << false << QString() << QString() << false << 0;
}

void TstICloudWidgets::layoutByState()
{
    QFETCH(int, state);
    QFETCH(bool, ok);
    QFETCH(QString, buttonText);
    QFETCH(QString, statusText);
    QFETCH(bool, showDelete);
    QFETCH(int, operation);

    ICloudTableWidget table;
    table.setColumnCount(4);
    addRow(table, state);
    ICloudDownloadDelegate delegate;
    delegate.setOwner(&m_owner, &table);
    ActionCellLayout layout;
    // A text from earlier use must be overwritten. State 1 shows this, since it expects the status
    // to come back empty.
    layout.statusText = QStringLiteral("left over");
    QCOMPARE(delegate.computeLayout(table.model()->index(0, 3), QRect(0, 0, 300, 40), layout), ok);
    if (!ok)
        return;
    QCOMPARE(layout.buttonText, buttonText);
    QCOMPARE(layout.statusText, statusText);
    QVERIFY(layout.showButton);
    QCOMPARE(layout.showDelete, showDelete);
    QCOMPARE(layout.operation, operation);
}

// When computeLayout() returns false it must not have written anything. The fields are given odd
// values beforehand, and each of them has to be the same afterwards.
void TstICloudWidgets::layoutWithoutEntryIsLeftAlone()
{
    ICloudTableWidget table;
    table.setColumnCount(4);
    addRow(table, DSDownloaded);
    // The table has a single registered row, so 42 leads to no entry.
    table.item(0, 3)->setData(Qt::UserRole, 42);
    ICloudDownloadDelegate delegate;
    delegate.setOwner(&m_owner, &table);
    ActionCellLayout layout;
    layout.buttonRect = QRect(1, 2, 3, 4);
    layout.buttonText = QStringLiteral("kept");
    layout.operation = 7;
    QVERIFY(!delegate.computeLayout(table.model()->index(0, 3), QRect(0, 0, 300, 40), layout));
    QCOMPARE(layout.buttonRect, QRect(1, 2, 3, 4));
    QCOMPARE(layout.buttonText, QStringLiteral("kept"));
    QCOMPARE(layout.operation, 7);
    // An empty layout has null rectangles.
    const ActionCellLayout empty;
    QCOMPARE(empty.buttonRect, QRect());
    QCOMPARE(empty.deleteRect, QRect());
    QVERIFY(empty.buttonRect.isNull() && empty.deleteRect.isNull());
    QVERIFY(!empty.showButton && !empty.showDelete);
    QCOMPARE(empty.operation, 0);
}

// A null image takes away the mark alone; the button and its operation stay.
void TstICloudWidgets::layoutWithoutDeleteImage()
{
    m_owner.normal = QPixmap();
    ICloudTableWidget table;
    table.setColumnCount(4);
    addRow(table, DSDownloaded);
    ICloudDownloadDelegate delegate;
    delegate.setOwner(&m_owner, &table);
    ActionCellLayout layout;
    QVERIFY(delegate.computeLayout(table.model()->index(0, 3), QRect(0, 0, 300, 40), layout));
    QVERIFY(!layout.showDelete);
    QVERIFY(layout.showButton);
    QCOMPARE(layout.operation, int(OpScan));
}

// `where` names the place to click, and `operation` is the one call expected from it. The numbers
// are 1 for download, 2 for resume, 3 for delete and 4 for scan.
void TstICloudWidgets::clicks_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<int>("operation"); // -1: none

    QTest::newRow("download button") << 1 << "button" << true << 1;
    // The click lands where the mark would be in other rows. As none is drawn in this state, it
    // must do nothing.
    QTest::newRow("no mark on a row never downloaded") << 1 << "delete" << true << -1;
    QTest::newRow("scan button") << 3 << "button" << true << 4;
    QTest::newRow("delete mark") << 3 << "delete" << true << 3;
    QTest::newRow("download more") << 4 << "button" << true << 1;
    QTest::newRow("scan what another account downloaded") << 7 << "button" << true << 4;
    QTest::newRow("resume") << 8 << "button" << true << 2;
    QTest::newRow("delete an unfinished download") << 8 << "delete" << true << 3;
    QTest::newRow("between button and mark") << 3 << "between" << true << -1;
    QTest::newRow("no delete image") << 3 << "delete" << false << -1;
    QTest::newRow("no delete image, button still works") << 3 << "button" << false << 4;
    // A deleted row draws nothing, so both places have to be dead.
    QTest::newRow("deleted row, button place") << 0 << "button" << true << -1;
    QTest::newRow("deleted row, mark place") << 0 << "delete" << true << -1;
    QTest::newRow("right button on the button") << 3 << "right" << true << -1;
}

void TstICloudWidgets::clicks()
{
    QFETCH(int, state);
    QFETCH(QString, where);
    QFETCH(bool, withImage);
    QFETCH(int, operation);

    if (!withImage)
        m_owner.normal = QPixmap();
    ICloudTableWidget table;
    auto* delegate = new ICloudDownloadDelegate(&table);
    // Asks for no rows because two of its own follow: row 0 supplies the geometry and row 1 is the
    // one clicked.
    makeTable(table, 0, delegate);
    addRow(table, DSDownloaded, QStringLiteral("geometry"));
    addRow(table, state, QStringLiteral("tested"));
    const QModelIndex index = table.model()->index(1, 3);

    // The places come from a row that has them all (same width, one row up).
    ActionCellLayout reference;
    const QRect cell = table.visualRect(index);
    {
        const QModelIndex top = table.model()->index(0, 3);
        // m_owner may have no delete image in this data row, and then its layout has no place for
        // the mark. A second owner with the usual images lends the geometry.
        StubOwner withMark;
        delegate->setOwner(&withMark, &table);
        QVERIFY(delegate->computeLayout(top, table.visualRect(top), reference));
        // The real owner is put back before `withMark` goes out of scope. Otherwise the delegate
        // would keep a pointer to a destroyed object, and the click would not be recorded in
        // m_owner.
        delegate->setOwner(&m_owner, &table);
    }
    // The reference rectangles belong to row 0. Adding the distance between the rows moves them
    // onto row 1.
    const int dy = cell.top() - table.visualRect(table.model()->index(0, 3)).top();
    QPoint point;
    Qt::MouseButton button = Qt::LeftButton;
    if (where == "button" || where == "right") {
        point = reference.buttonRect.center() + QPoint(0, dy);
        button = where == "right" ? Qt::RightButton : Qt::LeftButton;
    } else if (where == "delete") {
        point = reference.deleteRect.center() + QPoint(0, dy);
    } else {
        // Halfway between the button's right edge and the mark's left edge. The check below makes
        // sure there is a gap, so that the point touches neither.
        point = QPoint((reference.buttonRect.right() + reference.deleteRect.left()) / 2, cell.center().y());
        QVERIFY(point.x() > reference.buttonRect.right() && point.x() < reference.deleteRect.left());
    }
    QVERIFY(cell.contains(point));

    QTest::mouseClick(table.viewport(), button, {}, point);
    if (operation < 0) {
        QVERIFY(m_owner.calls.isEmpty());
    } else {
        QCOMPARE(m_owner.calls.size(), 1);
        // The row is compared too, so a click that ran the operation on row 0 would fail.
        QCOMPARE(m_owner.calls.first(), qMakePair(1, operation));
    }
}

void TstICloudWidgets::doubleClickRunsOneOperation()
{
    ICloudTableWidget table;
    auto* delegate = new ICloudDownloadDelegate(&table);
    makeTable(table, 1, delegate);
    const QModelIndex index = table.model()->index(0, 3);
    ActionCellLayout layout;
    QVERIFY(delegate->computeLayout(index, table.visualRect(index), layout));
    // Views can emit `activated` on a double click, and what listens to it would then run besides
    // the button's own operation. Inside the action button it must not be emitted.
    QSignalSpy activated(&table, &QAbstractItemView::activated);

    const QPoint p = layout.buttonRect.center();
    // These are the events of a real double click: press, release, double click, release. Together
    // they may run the operation once, not once for each release.
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, p);
    QCOMPARE(m_owner.calls.size(), 1);
    QCOMPARE(m_owner.calls.first(), qMakePair(0, int(OpScan)));
    QCOMPARE(activated.count(), 0);
}

void TstICloudWidgets::statusTextUntilHoveredThenButton()
{
    ICloudTableWidget table;
    auto* delegate = new ICloudDownloadDelegate(&table);
    // A button colour no other part of the table has.
    delegate->templateButton()->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(0, 0, 255); color: rgb(0, 0, 255); border: none; }"));
    makeTable(table, 0, delegate);
    addRow(table, DSDownloaded, QStringLiteral("downloaded"));
    addRow(table, DSIncomplete, QStringLiteral("unfinished"));
    addRow(table, DSNotDownloaded, QStringLiteral("new"));
    // The row is added within the call, and its number goes straight into the index. The model
    // index is kept to find the registry entry to invalidate.
    const QModelIndex deleted = table.model()->index(addRow(table, DSDownloaded, QStringLiteral("deleted")), 3);
    reg()->invalidate(deleted.data(Qt::UserRole).toInt());

    // Asks the table for the rectangle each time instead of storing it.
    auto cellOf = [&](int row) { return table.visualRect(table.model()->index(row, 3)); };
    ActionCellLayout layout;
    QVERIFY(delegate->computeLayout(table.model()->index(0, 3), cellOf(0), layout));
    // The mark's distance from the cell's left edge, which splits a cell into a part for text or
    // button and a part for the mark.
    const int markLeft = layout.deleteRect.left() - cellOf(0).left();
    // Everything left of the mark. Whether a row draws its status or its button, it does so in
    // here.
    auto textArea = [&](int row) {
        const QRect c = cellOf(row);
        return QRect(c.left(), c.top(), markLeft, c.height());
    };
    // The mark sits at the same place in every row, so row 0's rectangle is moved down by the
    // distance between the rows. It also gives the place in rows that draw no mark.
    auto markArea = [&](int row) { return layout.deleteRect.translated(0, cellOf(row).top() - cellOf(0).top()); };

    // grab() paints the viewport anew into an image, so each picture shows the present hover state
    // without waiting for a repaint.
    QImage image = table.viewport()->grab().toImage();
    // Not hovered: the status in its colour, no button; the mark on rows with a local copy.
    QVERIFY(countPixels(image, textArea(0), isGreen) > 5);
    QCOMPARE(countPixels(image, textArea(0), isBlue), 0);
    QCOMPARE(countPixels(image, textArea(0), isOrange), 0);
    QVERIFY(countPixels(image, textArea(1), isOrange) > 5);
    QCOMPARE(countPixels(image, textArea(1), isGreen), 0);
    QCOMPARE(countPixels(image, textArea(1), isBlue), 0);
    // The row that was never downloaded has no status to show, so its button is there even without
    // the mouse. The button's text has the colour of its background, so the whole area counts as
    // blue.
    QVERIFY(countPixels(image, textArea(2), isBlue) > 100);
    QCOMPARE(countPixels(image, textArea(2), isGreen), 0);
    QVERIFY(countPixels(image, markArea(0), isRed) > 100);
    QVERIFY(countPixels(image, markArea(1), isRed) > 100);
    QCOMPARE(countPixels(image, markArea(2), isRed), 0);
    // The deleted row: nothing at all.
    for (auto test : {isGreen, isOrange, isBlue, isRed})
        QCOMPARE(countPixels(image, cellOf(3), test), 0);

    // The mouse over the first row (in another column): its button instead of its status.
    QTest::mouseMove(table.viewport(), table.visualRect(table.model()->index(0, 0)).center());
    QTRY_COMPARE(table.hoveredRow(), 0);
    image = table.viewport()->grab().toImage();
    // The button and the status exclude each other: blue appears and green has to be gone. The
    // second row, which is not hovered, keeps its status.
    QVERIFY(countPixels(image, textArea(0), isBlue) > 100);
    QCOMPARE(countPixels(image, textArea(0), isGreen), 0);
    QVERIFY(countPixels(image, textArea(1), isOrange) > 5);
    QVERIFY(countPixels(image, markArea(0), isRed) > 100);

    // Over the second row's mark: the hover image and the tip.
    QTest::mouseMove(table.viewport(), markArea(1).center());
    QTRY_COMPARE(table.hoveredRow(), 1);
    image = table.viewport()->grab().toImage();
    // The hover image replaces the plain one on this row alone. The row is hovered as well, so its
    // button shows at the same time.
    QVERIFY(countPixels(image, markArea(1), isMagenta) > 100);
    QCOMPARE(countPixels(image, markArea(0), isMagenta), 0);
    QVERIFY(countPixels(image, textArea(1), isBlue) > 100);
    QVERIFY(countPixels(image, textArea(0), isGreen) > 5);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Delete the local iCloud backup file."));

    // Off the mark, in the same cell: the plain image, the tip goes.
    QTest::mouseMove(table.viewport(), QPoint(cellOf(1).left() + 5, cellOf(1).center().y()));
    // The mouse is still in the same row, so there is no change of hoveredRow() to wait for.
    image = table.viewport()->grab().toImage();
    QVERIFY(countPixels(image, markArea(1), isRed) > 100);
    QCOMPARE(countPixels(image, markArea(1), isMagenta), 0);
    // Qt hides a tool tip after a short delay, so this has to wait.
    QTRY_VERIFY(!QToolTip::isVisible());
}

// ---- Chooser ----

namespace {

// The cloud codes in the order the dialog shows them. The first five are media, the next seven
// messages and the last seven the third group. Place and code part ways from place 10 on: code 16
// is at 10, code 10 at 12, and code 15 comes last at 18.
const QList<int> kDisplayOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 10, 11, 12, 13, 14, 18, 15};

// A backup with the given kinds downloaded and a dialog set to it. The downloaded kinds go in
// before setBackup(), because the dialog's first checks and marks depend on them.
struct Chooser {
    explicit Chooser(const QSet<int>& downloaded)
    {
        backup.setDownloadedTypes(downloaded);
        dialog.ensurePolished();
        dialog.setBackup(&backup);
    }
    void show()
    {
        // open() returns at once, unlike exec(), so the test can go on and click.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    // Reads the boxes and the codes as two lists in step: the box at a place belongs to the code
    // at the same place.
    QSet<int> checkedCodes() const
    {
        QSet<int> codes;
        for (int i = 0; i < dialog.kindBoxes().size(); ++i)
            if (dialog.kindBoxes().at(i)->checkState() == Qt::Checked)
                codes.insert(dialog.codes().at(i));
        return codes;
    }
    // Finds the place of a code first, as codes and places differ. The code must be one of 0 to
    // 18: for another one indexOf() gives -1, which at() cannot take.
    QCheckBox* kind(int code) const { return dialog.kindBoxes().at(dialog.codes().indexOf(code)); }
    QCheckBox* selectAll() const { return dialog.findChild<QCheckBox*>(QStringLiteral("chkSelAll")); }
    // Declared before the dialog so that it is destroyed after it, since the dialog was given its
    // address.
    DeviceBackup backup;
    DlgChooseiCloudDownload dialog;
};

} // namespace

void TstICloudWidgets::chooserForm()
{
    Chooser c({});
    DlgChooseiCloudDownload& d = c.dialog;
    QCOMPARE(d.objectName(), QStringLiteral("DlgChooseiCloudDownload"));
    for (const char* name : {"jxDialogExClient", "frmTopTips", "frmNodeContents", "frmButtonBoxBackGround"})
        QVERIFY2(d.findChild<QFrame*>(QLatin1String(name)), name);
    QVERIFY(d.findChild<QLabel*>(QStringLiteral("lblTipPix")));
    auto* tip = d.findChild<QLabel*>(QStringLiteral("label_2"));
    QVERIFY(tip && tip->wordWrap());
    QVERIFY(tip->text().startsWith(QStringLiteral("Choose file types you want to download.")));
    auto* next = d.findChild<QPushButton*>(QStringLiteral("btnChooseNext"));
    QVERIFY(next && next->isDefault() && next->autoDefault());
    QCOMPARE(next->text(), QStringLiteral("Next"));
    QCOMPARE(d.findChild<QPushButton*>(QStringLiteral("btnChooseCancel"))->text(), QStringLiteral("Cancel"));
    QCOMPARE(c.selectAll()->text(), QStringLiteral("Select All"));

    QCOMPARE(d.codes(), kDisplayOrder);
    QCOMPARE(d.kindBoxes().size(), 19);
    for (int i = 0; i < 19; ++i)
        QCOMPARE(d.kindBoxes().at(i)->text(),
                 VqBackup::dataTypeName(UICommonUtils::itemTypeFromCloudType(kDisplayOrder.at(i))));
    // The groups are 0 to 2. A number outside gives a null pointer and not the nearest group.
    QVERIFY(!d.groupBox(-1) && !d.groupBox(3));

    // The grid: each group box over all three columns, its kinds three, two, two a row.
    auto* grid = qobject_cast<QGridLayout*>(d.findChild<QFrame*>(QStringLiteral("frmNodeContents"))->layout());
    // The cast gives null if the frame has a layout of another kind, and the positions below could
    // not be read.
    QVERIFY(grid);
    // Returns row, column, row span and column span in one list, so that a single comparison
    // covers all four.
    auto position = [grid](QWidget* w) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
        return QList<int>{row, column, rowSpan, columnSpan};
    };
    // Each group takes one row for its own box and then as many as its kinds need. Five kinds fill
    // two rows, so the second group starts at 0 + 1 + 2 = 3; seven kinds fill three, so the third
    // starts at 3 + 1 + 3 = 7.
    const int groupRows[3] = {0, 3, 7};
    for (int g = 0; g < 3; ++g) {
        // All three boxes bear the same name, so a style rule reaches them together, and a single
        // one has to be fetched with groupBox().
        QCOMPARE(d.groupBox(g)->objectName(), QStringLiteral("chkGroupNodeOnChooseDlg"));
        QCOMPARE(position(d.groupBox(g)), (QList<int>{groupRows[g], 0, 1, 3}));
    }
    const QList<QPair<int, int>> cells = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1},            // media
                                          {4, 0}, {4, 1}, {4, 2}, {5, 0}, {5, 1}, {6, 0}, {6, 1}, // messages
                                          {8, 0}, {8, 1}, {8, 2}, {9, 0}, {9, 1}, {10, 0}, {10, 1}};
    // The cells are in display order, not code order: the last one, (10, 1), belongs to code 15.
    for (int i = 0; i < 19; ++i)
        QCOMPARE(position(d.kindBoxes().at(i)), (QList<int>{cells.at(i).first, cells.at(i).second, 1, 1}));
}

void TstICloudWidgets::chooserInitialState_data()
{
    QTest::addColumn<QSet<int>>("downloaded");
    QTest::addColumn<QSet<int>>("checked");
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<int>("selectAll");

    const int on = Qt::Checked, off = Qt::Unchecked, part = Qt::PartiallyChecked;
    // With nothing downloaded yet everything starts checked.
    QTest::newRow("never downloaded") << QSet<int>{} << firstKinds(19) << QList<int>{on, on, on} << on;
    // With downloads the checks follow them. Code 0 is one of five media kinds and code 5 one of
    // seven in the second group, so both groups are partial, the third is off and "Select All" is
    // partial.
    QTest::newRow("camera roll and messages") << QSet<int>{0, 5} << QSet<int>{0, 5} << QList<int>{part, part, off}
                                              << part;
    // A complete group is fully checked, but the other two are empty, which leaves "Select All"
    // partial.
    QTest::newRow("whole media group") << QSet<int>{0, 1, 2, 3, 4} << QSet<int>{0, 1, 2, 3, 4}
                                       << QList<int>{on, off, off} << part;
    QTest::newRow("app documents only") << QSet<int>{15} << QSet<int>{15} << QList<int>{off, off, part} << part;
    QTest::newRow("everything") << firstKinds(19) << firstKinds(19) << QList<int>{on, on, on} << on;
}

void TstICloudWidgets::chooserInitialState()
{
    QFETCH(QSet<int>, downloaded);
    QFETCH(QSet<int>, checked);
    QFETCH(QList<int>, groups);
    QFETCH(int, selectAll);

    Chooser c(downloaded);
    QCOMPARE(c.checkedCodes(), checked);
    for (int g = 0; g < 3; ++g)
        QCOMPARE(int(c.dialog.groupBox(g)->checkState()), groups.at(g));
    QCOMPARE(int(c.selectAll()->checkState()), selectAll);
    for (int code = 0; code < 19; ++code) {
        // Downloaded kinds are marked for the skin's green.
        QCOMPARE(c.kind(code)->property("downloaded").toBool(), downloaded.contains(code));
    }
    // groupState() takes a starting place and a number of kinds, so 0 and 19 cover the whole list
    // and must agree with "Select All".
    QCOMPARE(c.dialog.groupState(0, 19), selectAll);
    // Ranges the list cannot hold count as checked.
    QCOMPARE(c.dialog.groupState(-1, 3), int(Qt::Checked));
    // 17 + 3 = 20 goes past the 19 kinds. The range is not shortened to fit but counts as checked,
    // like the negative start above and the empty range below.
    QCOMPARE(c.dialog.groupState(17, 3), int(Qt::Checked));
    QCOMPARE(c.dialog.groupState(4, 0), int(Qt::Checked));
}

void TstICloudWidgets::chooserNamesShowAmpersandsOnce()
{
    // A translation that puts an ampersand into the first group's name too.
    AmpersandTranslator translator;
    // Installed only while the dialog is built and filled, so its first group takes the translated
    // name. The names looked up after its removal are the source texts again.
    QCoreApplication::installTranslator(&translator);
    Chooser c({});
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(VqBackup::dataGroupName(1), QStringLiteral("Messages & Contacts"));
    const QStringList shown = {QStringLiteral("Photos & Videos"), VqBackup::dataGroupName(1),
                               VqBackup::dataGroupName(2)};
    for (int g = 0; g < 3; ++g) {
        const QString text = c.dialog.groupBox(g)->text();
        // In a box's text a single ampersand marks a shortcut and is not drawn; a doubled one is
        // drawn as one.
        QVERIFY2(QKeySequence::mnemonic(text).isEmpty(), qPrintable(text));
        // Halves the doubled ampersands to get the text as the user sees it: "Photos && Videos"
        // becomes "Photos & Videos". A lone ampersand would pass this comparison too, which is why
        // the shortcut check comes first.
        QCOMPARE(QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")), shown.at(g));
    }
    // Without an ampersand a name is left as it is.
    Chooser plain({});
    QCOMPARE(plain.dialog.groupBox(0)->text(), QStringLiteral("Media"));
}

void TstICloudWidgets::groupClickPropagatesWithoutReentry()
{
    Chooser c({});
    c.show();
    // The spies count every change of state, including those the dialog makes itself. A handler
    // that set off the others again would show as extra counts.
    QSignalSpy media(c.dialog.groupBox(0), &QCheckBox::stateChanged);
    QSignalSpy messages(c.dialog.groupBox(1), &QCheckBox::stateChanged);
    QSignalSpy all(c.selectAll(), &QCheckBox::stateChanged);

    clickBox(c.dialog.groupBox(0));
    QCOMPARE(c.dialog.groupBox(0)->checkState(), Qt::Unchecked);
    // Everything starts checked, so one click takes away exactly the five media kinds.
    QCOMPARE(c.checkedCodes(), (firstKinds(19) - QSet<int>{0, 1, 2, 3, 4}));
    QCOMPARE(c.selectAll()->checkState(), Qt::PartiallyChecked);
    // One change of the group box (the click), none of the others, one of "Select All".
    QCOMPARE(media.count(), 1);
    QCOMPARE(messages.count(), 0);
    QCOMPARE(all.count(), 1);

    clickBox(c.dialog.groupBox(1));
    clickBox(c.dialog.groupBox(2));
    QCOMPARE(c.checkedCodes(), QSet<int>());
    QCOMPARE(c.selectAll()->checkState(), Qt::Unchecked);
    // The clicks on the other two groups must not have touched the first one again.
    QCOMPARE(media.count(), 1);
    QCOMPARE(messages.count(), 1);
}

void TstICloudWidgets::partialGroupClickChecksTheGroup()
{
    Chooser c({0, 5});
    c.show();
    QCheckBox* media = c.dialog.groupBox(0);
    QCOMPARE(media->checkState(), Qt::PartiallyChecked);
    // Five more kinds are not yet checked here. The click has to fill the group and not empty it.
    clickBox(media);
    QCOMPARE(media->checkState(), Qt::Checked);
    QCOMPARE(c.checkedCodes(), (QSet<int>{0, 1, 2, 3, 4, 5}));
    // Six of the 19 kinds are checked, so "Select All" stays partial.
    QCOMPARE(c.selectAll()->checkState(), Qt::PartiallyChecked);

    // Once shown partial, the box goes unchecked, then would show partial
    // again: that click also means the whole group.
    clickBox(media);
    QCOMPARE(media->checkState(), Qt::Unchecked);
    // Only the group's own kinds are cleared; code 5 belongs to the second group and stays.
    QCOMPARE(c.checkedCodes(), QSet<int>{5});
    clickBox(media);
    QCOMPARE(media->checkState(), Qt::Checked);
    QCOMPARE(c.checkedCodes(), (QSet<int>{0, 1, 2, 3, 4, 5}));

    // The same for "Select All".
    QCOMPARE(c.selectAll()->checkState(), Qt::PartiallyChecked);
    clickBox(c.selectAll());
    QCOMPARE(c.selectAll()->checkState(), Qt::Checked);
    QCOMPARE(c.checkedCodes(), firstKinds(19));
    for (int g = 0; g < 3; ++g)
        QCOMPARE(c.dialog.groupBox(g)->checkState(), Qt::Checked);
}

void TstICloudWidgets::selectAllAndKindClicks()
{
    Chooser c({});
    c.show();
    QSignalSpy groups(c.dialog.groupBox(2), &QCheckBox::stateChanged);
    clickBox(c.selectAll());
    QCOMPARE(c.selectAll()->checkState(), Qt::Unchecked);
    QCOMPARE(c.checkedCodes(), QSet<int>());
    for (int g = 0; g < 3; ++g)
        QCOMPARE(c.dialog.groupBox(g)->checkState(), Qt::Unchecked);
    // The third group changes once for the whole click, although all seven of its kinds change
    // under it.
    QCOMPARE(groups.count(), 1);

    // A kind box refreshes its own group and "Select All".
    clickBox(c.kind(18)); // Safari history, third group
    QCOMPARE(c.dialog.groupBox(2)->checkState(), Qt::PartiallyChecked);
    QCOMPARE(c.dialog.groupBox(1)->checkState(), Qt::Unchecked);
    QCOMPARE(c.selectAll()->checkState(), Qt::PartiallyChecked);
    clickBox(c.kind(16)); // WhatsApp, second group
    QCOMPARE(c.dialog.groupBox(1)->checkState(), Qt::PartiallyChecked);
    clickBox(c.kind(4)); // app audio, last of the first group
    QCOMPARE(c.dialog.groupBox(0)->checkState(), Qt::PartiallyChecked);
    QCOMPARE(c.checkedCodes(), (QSet<int>{4, 16, 18}));
    // Code 4 is already checked, so these four complete the first group, and its box has to go
    // from partial to checked.
    for (int code : {0, 1, 2, 3})
        clickBox(c.kind(code));
    QCOMPARE(c.dialog.groupBox(0)->checkState(), Qt::Checked);
    QCOMPARE(c.selectAll()->checkState(), Qt::PartiallyChecked);
}

void TstICloudWidgets::chosenTypes_data()
{
    QTest::addColumn<QSet<int>>("downloaded");
    QTest::addColumn<QSet<int>>("check");
    QTest::addColumn<QSet<int>>("toDownload");
    QTest::addColumn<QSet<int>>("again");

    QTest::newRow("only green kinds") << QSet<int>{0, 5} << QSet<int>{0, 5} << QSet<int>{} << QSet<int>{0, 5};
    QTest::newRow("green and new") << QSet<int>{0, 5} << QSet<int>{0, 1, 18} << QSet<int>{1, 18} << QSet<int>{0};
    QTest::newRow("never downloaded") << QSet<int>{} << QSet<int>{7, 15} << QSet<int>{7, 15} << QSet<int>{};
    QTest::newRow("nothing") << QSet<int>{3} << QSet<int>{} << QSet<int>{} << QSet<int>{};
}

void TstICloudWidgets::chosenTypes()
{
    QFETCH(QSet<int>, downloaded);
    QFETCH(QSet<int>, check);
    QFETCH(QSet<int>, toDownload);
    QFETCH(QSet<int>, again);

    Chooser c(downloaded);
    c.show();
    // Clicks only the boxes whose state differs from the wanted one, since a click on any other
    // would turn it the wrong way.
    for (int code = 0; code < 19; ++code)
        if ((c.kind(code)->checkState() == Qt::Checked) != check.contains(code))
            clickBox(c.kind(code));
    QCOMPARE(c.checkedCodes(), check);
    // Both sets hold a value that is no kind's code. It must be gone afterwards, which shows that
    // chosenTypes() replaces the contents and does not add to them.
    QSet<int> first{99}, second{98};
    c.dialog.chosenTypes(first, second);
    QCOMPARE(first, toDownload);
    QCOMPARE(second, again);
}

void TstICloudWidgets::nextAndCancel_data()
{
    QTest::addColumn<bool>("uncheckAll");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("next with kinds") << false << "btnChooseNext" << int(QDialog::Accepted);
    // With nothing to download "Next" ends the dialog in the same way as "Cancel", so the caller
    // need not handle an accepted but empty choice.
    QTest::newRow("next with nothing checked") << true << "btnChooseNext" << int(QDialog::Rejected);
    QTest::newRow("cancel") << false << "btnChooseCancel" << int(QDialog::Rejected);
}

void TstICloudWidgets::nextAndCancel()
{
    QFETCH(bool, uncheckAll);
    QFETCH(QString, button);
    QFETCH(int, result);

    // Just kind 2 is downloaded, so it alone starts checked and one click empties the choice.
    Chooser c({2});
    c.show();
    if (uncheckAll) {
        clickBox(c.kind(2));
        QCOMPARE(c.checkedCodes(), QSet<int>());
    }
    QSignalSpy finished(&c.dialog, &QDialog::finished);
    auto* b = c.dialog.findChild<QPushButton*>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    // Once only: a button that closed the dialog by two paths would be seen here.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), result);
    QCOMPARE(c.dialog.result(), result);
    QVERIFY(!c.dialog.isVisible());
}

// ---- Skins ----

void TstICloudWidgets::skinStylesButtonAndChooser_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

void TstICloudWidgets::skinStylesButtonAndChooser()
{
    QFETCH(QString, skin);
    // The whole skin, put together as the program does.
    const QString root = QStringLiteral(KAL_SOURCE_RESOURCES "/skins/") + skin;
    const QString qss = wholeSkinSheet(root);
    // Without this a sheet that could not be read would leave the widgets unstyled, and the later
    // failures would point elsewhere.
    QVERIFY(!qss.isEmpty());
    qApp->setStyleSheet(qss);
    // Clears the sheet on every way out, including an early return from a failed check, so the
    // next test starts without a skin. It is declared before the widgets and therefore runs after
    // they are gone.
    auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });

    // The drawn button takes the skin's size, and the longest action fits.
    ICloudTableWidget table;
    table.setColumnCount(4);
    addRow(table, DSIncomplete);
    ICloudDownloadDelegate delegate;
    delegate.setOwner(&m_owner, &table);
    ActionCellLayout layout;
    QVERIFY(delegate.computeLayout(table.model()->index(0, 3), QRect(0, 0, 300, 40), layout));
    // A width of 10 or less counts as unset, and the layout would then use its own size and not
    // the skin's.
    QVERIFY(layout.buttonRect.width() > 10);
    QCOMPARE(layout.buttonRect.size(), delegate.templateButton()->minimumSize());
    const QFontMetrics metrics(delegate.templateButton()->font());
    // The three longest button texts have to fit in the button's font with 8 pixels to spare, or
    // the drawn text would run into the edges.
    for (const QString& text : {QStringLiteral("Resume Download"), QStringLiteral("Scan Downloaded"),
                                QStringLiteral("Download More")})
        QVERIFY2(metrics.horizontalAdvance(text) + 8 <= layout.buttonRect.width(), qPrintable(text));
    QVERIFY(metrics.height() <= layout.buttonRect.height());

    // The chooser: its picture, bold group names.
    Chooser c({0});
    c.show();
    auto* pix = c.dialog.findChild<QLabel*>(QStringLiteral("lblTipPix"));
    // pixmap() gives a pointer here, which is null when the label has no picture, so the pointer
    // is tested before the image behind it.
    QVERIFY(pix->pixmap() && !pix->pixmap()->isNull());
    for (int g = 0; g < 3; ++g)
        QVERIFY(c.dialog.groupBox(g)->font().bold());
    // A plain kind must not be bold, which shows that the skin's rule reaches the group boxes and
    // not every check box.
    QVERIFY(!c.kind(1)->font().bold());
}

// Creates a QApplication, which widgets need, and runs all the private slots on one object.
QTEST_MAIN(TstICloudWidgets)
#include "tst_icloudwidgets.moc"
