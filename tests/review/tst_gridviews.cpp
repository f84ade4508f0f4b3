/*
 * Drives the photo grid's delegate, its detail pop-up and the picture viewer as real widgets on
 * small made-up data, and checks what they draw, emit and show. The set-up step writes three JPEG
 * files to a temporary directory, and the viewer tests open them by name. Grid tests put items
 * into a VqData, fill a QListWidget from it and give the delegate the same data, so the index
 * stored in a row leads back to its item. Mouse events go to the widgets at computed points.
 * Viewer tests pass a map from position to item index, then wait for the viewer's signal, because
 * pictures are read away from the interface thread.
 */
#include "BoxAnswers.h"
#include "../itemdata/ExifFixture.h"
#include "DataTypeId.h"

#include "CustomListWidget.h"
#include "DetailInfoDelegate.h"
#include "FrmDetailInfo.h"
#include "ReviewRoles.h"
#include "VqFileItemDelegate.h"
#include "dlgPreviewImage.h"

#include "JxMessageBox.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

// Qt Test runs initTestCase() first and then the other private slots in the order declared. A slot
// ending in _data supplies the rows for the slot of the same name. The helpers stand under plain
// private, not as slots, so that they are not run as tests.
class TestGridViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void padding_data();
    void padding();
    void thumbnailDrawnCentred();
    void captionShowsShortNamesWhole_data();
    void captionShowsShortNamesWhole();
    void checkBoxClick();
    void doubleClicks();
    void previewSteppingAndTurning();
    void previewDecryptsOffTheInterfaceThread();
    void detailPopup();
    void detailPopupClosesWhenMouseLeavesList();
    void detailPopupSizesWithoutRunningEvents();

private:
    void buildList(QListWidget& list, VqData& data);
    QPoint cellPoint(QListWidget& list, int row, const QPoint& inCell);
    // Lives as long as the test object, so the files written during set-up stay available to the
    // later tests; the directory is removed with the object.
    QTemporaryDir m_dir;
    // Items are given the address of this picture, so it is a member that outlives the data and
    // lists local to a test. At 20x10 it is much smaller than the 110x110 thumbnail box, which
    // shows up any unwanted scaling.
    QImage m_small{20, 10, QImage::Format_RGB32};
};

// A failed QVERIFY here makes Qt Test skip the remaining tests, so none of them runs without its
// pictures.
void TestGridViews::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_small.fill(Qt::blue);
    ExifSpec turned;
    // EXIF orientation 6 means the picture has to be turned 90 degrees clockwise to stand upright.
    // The viewer test expects exactly that angle for b.jpg, while a.jpg is made without this
    // setting.
    turned.orientation = 6;
    QVERIFY(writeFile(m_dir.filePath("a.jpg"), makeJpeg(80, 40, Qt::white, nullptr, false, true)));
    QVERIFY(writeFile(m_dir.filePath("b.jpg"), makeJpeg(80, 40, Qt::white, &turned, false, true)));
    // Exactly 3:1 and large, so the viewer has to shrink it and the test can recognise it by its
    // proportions.
    QVERIFY(writeFile(m_dir.filePath("big.jpg"), makeJpeg(3000, 1000, Qt::white)));
}

// The expected list is in the order top, right, bottom, left. Two numbers mean vertical then
// horizontal; with three, the second serves both sides, so "1,2,3" gives 1, 2, 3, 2.
void TestGridViews::padding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("trbl");
    QTest::newRow("one") << "4" << QList<int>{4, 4, 4, 4};
    QTest::newRow("two") << "2,6" << QList<int>{2, 6, 2, 6};
    QTest::newRow("three") << "1,2,3" << QList<int>{1, 2, 3, 2};
    QTest::newRow("four") << "1,2,3,4" << QList<int>{1, 2, 3, 4};
    // Too many numbers void the whole setting, giving -1 on the four sides, whereas in the next
    // row a part that is not a number counts as 0 and the valid 7 is kept.
    QTest::newRow("five") << "1,2,3,4,5" << QList<int>{-1, -1, -1, -1};
    QTest::newRow("not a number") << "x,7" << QList<int>{0, 7, 0, 7};
}

void TestGridViews::padding()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, trbl);
    QListWidget view;
    VqFileItemDelegate d(&view);
    d.setItemPadding(text);
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    QCOMPARE((QList<int>{d.paddingTop(), d.paddingRight(), d.paddingBottom(), d.paddingLeft()}), trbl);
}

// Adds the rows in data order, so row number and data index agree; the tests rely on this when
// they address an item by its row. Every top entry of the data must be a VqFileItem, as the cast
// is not checked.
void TestGridViews::buildList(QListWidget& list, VqData& data)
{
    list.setViewMode(QListView::IconMode);
    list.setUniformItemSizes(true);
    list.resize(600, 400);
    for (int i = 0; i < data.count(1); ++i) {
        auto* file = static_cast<VqFileItem*>(data.at(i, true));
        auto* li = new QListWidgetItem(file->value(0));
        li->setData(ItemIndexRole, i);
        li->setData(DeletedRole, file->flag(ItemDeleted));
        // The role carries the bare address of the picture as a number, not a copy, so the picture
        // has to stay alive for as long as the row may be drawn.
        li->setData(ThumbnailRole, qint64(quintptr(file->thumbnail())));
        li->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // A folder has no check flag of its own used here: its state is worked out by the data
        // from the files in it. A file's state comes straight from its flag.
        li->setCheckState(file->isFolder() ? data.getFolderItemCheckState(file)
                                           : (file->flag(ItemChecked) ? Qt::Checked : Qt::Unchecked));
        list.addItem(li);
    }
}

// A real double click: press and release, then the double-click event.
static void doubleClick(QWidget* viewport, const QPoint& pos)
{
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, pos);
}

// Turns an offset within a cell into viewport coordinates, which is what the mouse functions
// expect when they are given the viewport.
QPoint TestGridViews::cellPoint(QListWidget& list, int row, const QPoint& inCell)
{
    return list.visualItemRect(list.item(row)).topLeft() + inCell;
}

void TestGridViews::thumbnailDrawnCentred()
{
    VqData data(0);
    auto* f = new VqFileItem({"a.jpg"}, VqFileItem::Photo, QString());
    f->setThumbnailDefault(&m_small);
    data.addItem(f);
    QListWidget list;
    // Declared after the list and therefore destroyed before it. The view does not take ownership
    // of a delegate set on it, so a local object is fine here.
    VqFileItemDelegate d(&list);
    d.setItemSize(120, 150);
    d.setThumbnailSize(110, 110);
    d.setItemPadding(QStringLiteral("12,5"));
    d.setSource(&data, nullptr);
    list.setItemDelegate(&d);
    buildList(list, data);

    // The cell is 130 wide, more than the item size of 120, so centring is measured against the
    // cell: the 110 wide box starts at (130 - 110) / 2 = 10.
    QImage canvas(130, 150, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    QStyleOptionViewItem opt;
    opt.initFrom(&list);
    opt.rect = QRect(0, 0, 130, 150);
    d.paint(&p, opt, list.model()->index(0, 0));
    p.end();
    // Box: 110x110 centred in the cell, top at cell top + 12; the 20x10
    // picture sits in its middle at its own size.
    const QRect box = d.thumbnailRect(opt.rect);
    QCOMPARE(box.top(), 12);
    // The box covers x 10 to 119 and y 12 to 121, so its centre is (64, 66). The picture covers x
    // 55 to 74 and y 62 to 71. An offset of 9 across is x 73, still blue; 12 across is x 76 and 6
    // down is y 72, both just outside and white.
    const QPoint c = box.center();
    QCOMPARE(canvas.pixelColor(c), QColor(Qt::blue));
    QCOMPARE(canvas.pixelColor(c + QPoint(9, 0)), QColor(Qt::blue));
    QCOMPARE(canvas.pixelColor(c + QPoint(12, 0)), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(c + QPoint(0, 6)), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(box.topLeft() + QPoint(1, 1)), QColor(Qt::white));
}

void TestGridViews::captionShowsShortNamesWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("whole");
    QTest::newRow("camera name") << "IMG_0001.JPG" << true;
    QTest::newRow("camera name, newer format") << "IMG_0001.HEIC" << true;
    QTest::newRow("long name") << "Holiday in the mountains with everybody 2021.jpeg" << false;
}

// The cell under the picture, as the review's grid sizes it: a camera's
// name reads whole; a long one is shortened in the middle, its extension
// kept.
void TestGridViews::captionShowsShortNamesWhole()
{
    QFETCH(QString, name);
    QFETCH(bool, whole);
    VqData data(0);
    auto* f = new VqFileItem({name}, VqFileItem::Photo, QString());
    f->setThumbnailDefault(&m_small);
    data.addItem(f);
    QListWidget list;
    VqFileItemDelegate d(&list);
    d.setViewportCorrect(-5);
    d.setItemSize(120, 150);
    d.setItemPadding(QStringLiteral("12,5"));
    d.setThumbnailSize(110, 110);
    d.setSource(&data, nullptr);
    list.setItemDelegate(&d);
    buildList(list, data);
    list.show();
    // The list has to be laid out before visualItemRect() is asked for the real cell.
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    QStyleOptionViewItem opt;
    opt.initFrom(list.viewport());
    opt.rect = list.visualItemRect(list.item(0));
    const QRect caption = d.captionRect(opt);
    // Measured with the viewport's font, the same one the option was filled from, so the width of
    // the name and the width of the caption belong together.
    const QString shown = VqFileItemDelegate::elideFileName(name, list.viewport()->fontMetrics(), caption.width());
    if (whole) {
        QCOMPARE(shown, name);
    } else {
        // 0x2026 is the ellipsis character. The next check compares the end from the last dot on,
        // here ".jpeg", so shortening must not eat into the extension.
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.endsWith(name.mid(name.lastIndexOf(QLatin1Char('.')))));
    }
    // Inside the cell, right of the check box.
    QVERIFY(caption.left() > d.checkBoxRect(opt).right());
    QVERIFY(opt.rect.contains(caption));
}

void TestGridViews::checkBoxClick()
{
    VqData data(3);
    auto* folder = new VqFileItem({"App"}, VqFileItem::Folder, QString());
    data.addItem(folder);
    data.addSubItem(folder, new VqFileItem({"x.jpg"}, VqFileItem::Photo, QString()));
    data.addSubItem(folder, new VqFileItem({"y.jpg"}, VqFileItem::Photo, QString()));
    data.setCurrentFolderIndex(0);
    // Gives folder 0 a search that matches x.jpg but not y.jpg, then goes back to the top level.
    // Ticking the folder from there must still take in y.jpg, which the search would have hidden.
    data.setFilterText(QStringLiteral("x"));
    data.setCurrentFolderIndex(-1);
    data.filter(-1);
    QListWidget list;
    VqFileItemDelegate d(&list);
    d.setItemSize(120, 150);
    d.setThumbnailSize(110, 110);
    d.setItemPadding(QStringLiteral("12,5"));
    d.setSource(&data, nullptr);
    list.setItemDelegate(&d);
    buildList(list, data);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Counts the accepted changes. It ends at 2 after four clicks: the one made while not
    // interactive and the right click must not emit.
    QSignalSpy changed(&d, &VqFileItemDelegate::sgItemChanged);

    QStyleOptionViewItem opt;
    opt.initFrom(&list);
    opt.rect = list.visualItemRect(list.item(0));
    const QPoint inBox = d.checkBoxRect(opt).center();

    d.m_interactive = false; // a scan is loading
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, inBox);
    QCOMPARE(list.item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(changed.count(), 0);

    d.m_interactive = true;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, inBox);
    QCOMPARE(list.item(0)->checkState(), Qt::Checked);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(data.getFolderItemCheckState(folder), Qt::Checked); // every file inside
    QCOMPARE(data.filterText(0), QString()); // the folder's search was dropped
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, inBox);
    QCOMPARE(list.item(0)->checkState(), Qt::Checked);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, inBox);
    QCOMPARE(data.getFolderItemCheckState(folder), Qt::Unchecked);
    QCOMPARE(changed.count(), 2);
}

void TestGridViews::doubleClicks()
{
    VqBackup backup;
    VqData* data = backup.createVqData(DT_AppPhotos);
    // Only the names and kinds matter for the clip and the song: their files are never written.
    // The rows are 0 clip, 1 a.jpg, 2 song, 3 b.jpg, 4 big.jpg and 5 the folder.
    data->addItem(new VqFileItem({"clip.mov"}, VqFileItem::Video, m_dir.filePath("clip.mov")));
    data->addItem(new VqFileItem({"a.jpg"}, VqFileItem::Photo, m_dir.filePath("a.jpg")));
    data->addItem(new VqFileItem({"song.mp3"}, VqFileItem::Audio, m_dir.filePath("song.mp3")));
    data->addItem(new VqFileItem({"b.jpg"}, VqFileItem::Photo, m_dir.filePath("b.jpg")));
    data->addItem(new VqFileItem({"big.jpg"}, VqFileItem::Photo, m_dir.filePath("big.jpg")));
    auto* folder = new VqFileItem({"App"}, VqFileItem::Folder, QString());
    data->addItem(folder);
    QListWidget list;
    VqFileItemDelegate d(&list);
    d.setItemSize(120, 150);
    d.setThumbnailSize(110, 110);
    d.setItemPadding(QStringLiteral("12,5"));
    d.setSource(data, &backup);
    list.setItemDelegate(&d);
    buildList(list, *data);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy enter(&d, &VqFileItemDelegate::sgEnterFolder);
    // With 12 of top padding and a box 110 high, a point 50 down falls on the picture, above the
    // caption.
    const QPoint mid(60, 50);

    doubleClick(list.viewport(), cellPoint(list, 5, mid));
    QCOMPARE(enter.count(), 1);
    QCOMPARE(enter.first().at(0).toInt(), 5);

    // Cleared so that the size of 1 below counts only the message of this double click.
    BoxAnswers::clearHistory();
    doubleClick(list.viewport(), cellPoint(list, 2, mid));
    QCOMPARE(BoxAnswers::history().size(), 1);
    QCOMPARE(BoxAnswers::history().first().text,
             QStringLiteral("The file cannot be previewed, please recover to view it."));

    // The fourth row is the second image: the viewer opens at image 1.
    int position = -2, images = 0;
    // The viewer opens without waiting; it is looked at once it is up.
    doubleClick(list.viewport(), cellPoint(list, 3, mid));
    // Becomes null when the dialog is deleted. That lets the test wait, after reject(), for the
    // viewer to delete itself instead of touching a dead pointer.
    QPointer<dlgPreviewImage> dlg;
    QTRY_VERIFY((dlg = qobject_cast<dlgPreviewImage*>(QApplication::activeModalWidget())));
    position = dlg->currentPosition();
    // Not a count of pictures: 1 only says that the next button is enabled, so something follows
    // the current position.
    images = dlg->findChild<QToolButton*>(QStringLiteral("btnNext"))->isEnabled() ? 1 : 0;
    dlg->reject();
    QTRY_VERIFY(!dlg);
    QCOMPARE(position, 1);
    QCOMPARE(images, 1); // big.jpg follows
}

namespace {

// Waits for the viewer to have read the picture of the position it is at.
bool pictureRead(dlgPreviewImage& dlg, QSignalSpy& loaded)
{
    // Signals that arrived before the call are looked at first, because wait() only notices new
    // ones. Those for a position already left are thrown away: at position 2, a late signal for 1
    // does not count. The time limit applies to each wait, and running out of it returns false.
    for (;;) {
        while (!loaded.isEmpty()) {
            const QList<QVariant> signal = loaded.takeFirst();
            if (signal.at(0).toInt() == dlg.currentPosition() && !dlg.isLoading())
                return true;
        }
        if (!loaded.wait(10000))
            return false;
    }
}

// Stands in for the encrypted backup's on-demand files: writing a file
// takes as long as the test says (it holds until released), as a large
// decryption would.
class HeldMaker : public VqBackup::FileMaker
{
public:
    // The first path is the file the viewer will ask for, the second an existing picture that
    // supplies its contents.
    HeldMaker(QString path, QString from) : m_path(std::move(path)), m_from(std::move(from)) {}
    bool names(const QString& path) const override { return path == m_path; }
    bool make(const QString& path) override
    {
        // The wait gives the lock back while it holds, which lets release() and asked() get in
        // from the test's thread.
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_asked;
        m_changed.notify_all();
        // Bounded, so a viewer that asks on the interface thread fails the
        // test instead of hanging it.
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; }))
            return false;
        // QFile::copy() does not overwrite, so a second request for a file already written has to
        // be answered by the exists() check.
        return QFile::exists(path) || QFile::copy(m_from, path);
    }
    qint64 sizeOf(const QString& path) const override { return path == m_path ? QFileInfo(m_from).size() : -1; }
    // Answers at once from the source picture, without waiting for release() and without counting
    // as a request.
    QByteArray head(const QString& path, qint64 max) override
    {
        QFile f(m_from);
        return path == m_path && f.open(QIODevice::ReadOnly) ? f.read(max) : QByteArray();
    }
    // The flag stays set, so requests made after this one return without holding, even if none was
    // waiting at the time.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    int asked()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_asked;
    }

private:
    const QString m_path, m_from;
    // Guards the released flag and the request count, which are used from two threads. The two
    // paths are const and need no lock.
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
    int m_asked = 0;
};

} // namespace

void TestGridViews::previewSteppingAndTurning()
{
    VqBackup backup;
    VqData* data = backup.createVqData(DT_CameraRoll);
    data->addItem(new VqFileItem({"a.jpg"}, VqFileItem::Photo, m_dir.filePath("a.jpg")));
    data->addItem(new VqFileItem({"b.jpg"}, VqFileItem::Photo, m_dir.filePath("b.jpg")));
    data->addItem(new VqFileItem({"big.jpg"}, VqFileItem::Photo, m_dir.filePath("big.jpg")));
    backup.setPhotoRotateAngle(m_dir.filePath("a.jpg"), 180); // stored angle wins
    dlgPreviewImage dlg;
    // Connected before the source is set, so that the signal for the first picture cannot be
    // missed.
    QSignalSpy loaded(&dlg, &dlgPreviewImage::pictureLoaded);
    dlg.setMediaRoots({m_dir.path()});
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.setSource(data, &backup);
    // Maps a position in the viewer to an item's index in the data. The two happen to be equal
    // here; further down {0, 1} puts b.jpg at position 0.
    dlg.setImageMap({{0, 0}, {1, 1}, {2, 2}});
    dlg.setCurrentIndex(0);
    auto* prev = dlg.findChild<QToolButton*>(QStringLiteral("btnPrev"));
    auto* next = dlg.findChild<QToolButton*>(QStringLiteral("btnNext"));
    QVERIFY(!prev->isEnabled());
    QVERIFY(next->isEnabled());
    QVERIFY(pictureRead(dlg, loaded));
    QCOMPARE(dlg.rotation(), 180);
    // Turned half way: the red half is now on the right.
    const QImage* shown = dlg.shownImage();
    QVERIFY(shown);
    QCOMPARE(shown->size(), QSize(80, 40));
    // x 70 lies in the right half of the 80 wide picture. The limits are loose because JPEG does
    // not keep colours exact.
    QVERIFY(qRed(shown->pixel(70, 20)) > 200 && qGreen(shown->pixel(70, 20)) < 60);

    QCOMPARE(next->shortcut(), QKeySequence(Qt::Key_Right));
    QCOMPARE(prev->shortcut(), QKeySequence(Qt::Key_Left));
    next->click();
    QCOMPARE(dlg.currentPosition(), 1);
    QVERIFY(pictureRead(dlg, loaded));
    // Turning by 90 swaps the sides, so the stored 80x40 shows as 40x80.
    QCOMPARE(dlg.rotation(), 90); // from EXIF
    QCOMPARE(dlg.shownImage()->size(), QSize(40, 80));
    dlg.rotateLeft();
    QCOMPARE(dlg.rotation(), 0);
    QCOMPARE(dlg.shownImage()->size(), QSize(80, 40));
    // A left turn from 0 wraps round to 270 rather than going negative, and four right turns come
    // back to the same angle.
    dlg.rotateLeft();
    QCOMPARE(dlg.rotation(), 270);
    for (int i = 0; i < 4; ++i)
        dlg.rotateRight();
    QCOMPARE(dlg.rotation(), 270);

    next->click();
    QCOMPARE(dlg.currentPosition(), 2);
    QVERIFY(!next->isEnabled());
    QVERIFY(prev->isEnabled());
    QVERIFY(pictureRead(dlg, loaded));
    // Larger than the view: fitted keeping proportions, also once turned.
    const QSize view = dlg.view()->size();
    // Checked once lying flat and once turned. The turned size is transposed before the 3:1
    // comparison, and the slack of 3 allows for rounding: one pixel of height is worth three of
    // width.
    for (int turn = 0; turn < 2; ++turn) {
        const QSize s = dlg.shownImage()->size();
        QVERIFY(s.width() <= view.width() && s.height() <= view.height());
        const QSize longSide = turn == 0 ? s : s.transposed();
        QVERIFY2(qAbs(longSide.width() - 3 * longSide.height()) <= 3, qPrintable(QStringLiteral("%1x%2").arg(s.width()).arg(s.height())));
        QVERIFY(qMax(s.width(), s.height()) >= qMin(view.width(), view.height()) - 1);  // fills the view, not a small copy
        dlg.rotateRight();
    }
    // The button is disabled at the last picture, and click() does nothing on a disabled button.
    next->click(); // at the end: stays
    QCOMPARE(dlg.currentPosition(), 2);
    prev->click();
    QCOMPARE(dlg.currentPosition(), 1);
    QVERIFY(pictureRead(dlg, loaded));

    // Stepping on before a picture is read: only the last one asked for shows.
    loaded.clear();
    prev->click();
    next->click();
    next->click();
    QCOMPARE(dlg.currentPosition(), 2);
    QVERIFY(pictureRead(dlg, loaded));
    // Only big.jpg is this wide: at 3:1 the width is about three times the height, while a.jpg at
    // 80x40 would need more than 116 and b.jpg at 40x80 more than 236.
    QCOMPARE(dlg.shownImage()->width() > 3 * dlg.shownImage()->height() - 4, true);

    // Single image: both buttons off.
    dlg.setImageMap({{0, 1}});
    dlg.setCurrentIndex(0);
    QVERIFY(!prev->isEnabled() && !next->isEnabled());
    QVERIFY(pictureRead(dlg, loaded));
}

void TestGridViews::previewDecryptsOffTheInterfaceThread()
{
    // A picture of an encrypted backup not written yet: the viewer opens and
    // steps at once while it is decrypted, then shows it.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString path = work.filePath("held.jpg");
    // Shared with the backup, while the test keeps its own pointer to count requests and to let
    // the file go.
    auto maker = std::make_shared<HeldMaker>(path, m_dir.filePath("a.jpg"));
    VqBackup backup;
    backup.setFileMaker(maker);
    VqData* data = backup.createVqData(DT_CameraRoll);
    data->addItem(new VqFileItem({"held.jpg"}, VqFileItem::Photo, path));
    data->addItem(new VqFileItem({"b.jpg"}, VqFileItem::Photo, m_dir.filePath("b.jpg")));
    QPointer<dlgPreviewImage> dlg = new dlgPreviewImage;
    QSignalSpy loaded(dlg.data(), &dlgPreviewImage::pictureLoaded);
    dlg->setMediaRoots({m_dir.path(), work.path()});
    dlg->setSource(data, &backup);
    dlg->setImageMap({{0, 0}, {1, 1}});
    dlg->setCurrentIndex(0);
    dlg->open();  // as the grid opens it: after the first picture was asked for
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    // Polls while running events, and succeeds while make() is still holding. That is possible
    // only if the request was made on another thread.
    QTRY_COMPARE(maker->asked(), 1);
    QVERIFY(dlg->isLoading());
    QVERIFY(!dlg->shownImage());
    QCOMPARE(dlg->view()->note(), QStringLiteral("Loading the picture..."));
    // Still answering while the decryption holds: the next picture shows.
    dlg->findChild<QToolButton*>(QStringLiteral("btnNext"))->click();
    // Must succeed before release() is called: reading b.jpg may not queue up behind the held
    // file.
    QVERIFY(pictureRead(*dlg, loaded));
    QCOMPARE(dlg->rotation(), 90);
    // Back to the held one: it shows once its file is written.
    dlg->findChild<QToolButton*>(QStringLiteral("btnPrev"))->click();
    QVERIFY(dlg->isLoading());
    maker->release();
    QVERIFY(pictureRead(*dlg, loaded));
    QVERIFY(dlg->shownImage());
    QCOMPARE(dlg->shownImage()->size(), QSize(80, 40));
    QVERIFY(dlg->view()->note().isEmpty());
    // Closing while a picture is read neither waits nor crashes.
    dlg->setCurrentIndex(1);
    delete dlg;
    QVERIFY(!dlg);
}

void TestGridViews::detailPopup()
{
    VqData data(0);
    auto* f = new VqFileItem({"IMG_0001.HEIC"}, VqFileItem::Photo, QString(), 2048);
    f->detailInfoToUpdate().format = QStringLiteral("heic");
    f->detailInfoToUpdate().dateTaken = QStringLiteral("2021-01-02 03:04:05");
    f->setThumbnailLoaded(true);
    data.addItem(f);
    QWidget host;
    host.resize(400, 300);
    FrmDetailInfo info(&host);
    info.setItemData(&data);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    info.showDetail(true, 0);
    QVERIFY(info.isShown());
    QVERIFY(info.width() > 0 && info.height() > 0);
    QCOMPARE(info.findChild<QLabel*>(QStringLiteral("lblNameValue"))->text(), QStringLiteral("IMG_0001.HEIC"));
    QCOMPARE(info.findChild<QLabel*>(QStringLiteral("lblFormatValue"))->text(), QStringLiteral("heic"));
    // No place was set on the item, and the pop-up says so instead of leaving the field empty.
    QCOMPARE(info.findChild<QLabel*>(QStringLiteral("lblLocateValue"))->text(), QStringLiteral("N/A"));
    QCOMPARE(info.findChild<QLabel*>(QStringLiteral("lblLocateKey"))->text(), QStringLiteral("Place taken:"));
    QEvent leave(QEvent::Leave);
    // sendEvent() delivers before it returns, so the closed state can be checked at once. Closed
    // means moved to (-1000, -1000) with size 0x0.
    QApplication::sendEvent(&info, &leave);
    QVERIFY(!info.isShown());
    QCOMPARE(info.pos(), QPoint(-1000, -1000));
    QCOMPARE(info.size(), QSize(0, 0));

}

void TestGridViews::detailPopupClosesWhenMouseLeavesList()
{
    VqData data(0);
    auto* f = new VqFileItem({"IMG_0002.JPG"}, VqFileItem::Photo, QString(), 4096);
    f->detailInfoToUpdate().format = QStringLiteral("jpg");
    f->setThumbnailDefault(&m_small);
    f->setThumbnailLoaded(true);
    data.addItem(f);
    QImage tip(16, 16, QImage::Format_ARGB32);
    tip.fill(Qt::red);
    const QString tipPath = m_dir.filePath(QStringLiteral("detail-tip.png"));
    // Written to disk because the delegate is given the path of the tip picture, not the image.
    QVERIFY(tip.save(tipPath));

    // The list fills only the left part of its window, so the mouse can leave
    // it without leaving the window.
    QWidget host;
    host.resize(800, 500);
    CustomListWidget list(&host);
    list.setGeometry(0, 0, 500, 400);
    VqFileItemDelegate d(&list);
    QVERIFY(qobject_cast<DetailInfoDelegate*>(&d));
    d.setItemSize(120, 150);
    d.setThumbnailSize(110, 110);
    d.setItemPadding(QStringLiteral("12,5"));
    d.setDetailInfoTipPicture(tipPath);
    d.setSource(&data, nullptr);
    list.setItemDelegate(&d);
    // Without tracking, a widget gets move events only while a button is held down.
    list.setMouseTracking(true);
    buildList(list, data);
    // Set again because buildList() resizes the list to 600x400, which would undo the width of 500
    // chosen above.
    list.setGeometry(0, 0, 500, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const QRect button = d.detailButtonRect(list.visualItemRect(list.item(0)));
    QVERIFY(!button.isEmpty());
    QTest::mouseMove(list.viewport(), button.center());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, button.center());
    QVERIFY(d.detailInfo()->isShown());

    // Out of the list into the rest of the window: the pop-up goes away.
    QTest::mouseMove(&host, QPoint(700, 450));
    QTRY_VERIFY(!d.detailInfo()->isShown());
    QCOMPARE(d.detailInfo()->size(), QSize(0, 0));
}

void TestGridViews::detailPopupSizesWithoutRunningEvents()
{
    // Called from a mouse handler that goes on using its event and index:
    // nothing may run in between, yet the caller places the pop-up by the
    // size it has on return.
    VqData data(0);
    auto* f = new VqFileItem({QStringLiteral("A_RATHER_LONG_FILE_NAME_THAT_HAS_TO_WRAP_SOMEWHERE_0001.HEIC")},
                             VqFileItem::Photo, QString(), 2048);
    f->detailInfoToUpdate().cameraModel = QStringLiteral("iPhone 12 Pro");
    data.addItem(f);
    QWidget host;
    host.resize(600, 400);
    FrmDetailInfo info(&host);
    info.setItemData(&data);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    bool ranMeanwhile = false;
    // A zero timer fires as soon as events are run. If the flag is still false after showDetail(),
    // nothing ran inside the call.
    QTimer::singleShot(0, &host, [&] { ranMeanwhile = true; });
    info.showDetail(true, 0);
    QVERIFY(!ranMeanwhile);
    const QSize onReturn = info.size();
    QVERIFY(onReturn.width() > 0 && onReturn.height() > 30);
    QTRY_VERIFY(ranMeanwhile);
    // Calls queued after the fit run after it.
    bool settled = false;
    // Queued after the pop-up's own delayed work, so once this flag is set that work has run too.
    // The size must then equal the one the caller got on return, or the pop-up would have been
    // placed by a wrong size.
    QTimer::singleShot(0, &host, [&] { settled = true; });
    QTRY_VERIFY(settled);
    QCOMPARE(info.size(), onReturn);

    // Put away before the queued fit ran: it stays away.
    info.showDetail(true, 0);
    // Follows the opening call directly, so work queued by that call is still waiting when the
    // pop-up is closed. Running it later must not bring back a size or a position.
    info.showDetail(false, -1);
    settled = false;
    QTimer::singleShot(0, &host, [&] { settled = true; });
    QTRY_VERIFY(settled);
    QCOMPARE(info.size(), QSize(0, 0));
    QCOMPARE(info.pos(), QPoint(-1000, -1000));
}

// Supplies main() with the application object that widgets need. The .moc include has to follow
// because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestGridViews)
#include "tst_gridviews.moc"
