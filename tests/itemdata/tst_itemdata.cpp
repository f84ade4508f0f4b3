/*
 * Exercises the in-memory store of results and what sits on top of it. A VqBackup holds one VqData
 * per kind, a VqData owns its rows, and folder rows own files of their own; VqTableModel shows one
 * VqData and VqTableSortModel orders what the model shows. The early tests in the slot list follow
 * memory: freed rows, cached thumbnails, shared strings and pooled messages must be gone once the
 * last holder goes. The others fill a small known set of rows, change filters, checks, folders or
 * recovery marks, and compare counts worked out by hand. Some run fillers and readers on different
 * threads, so the store must stand being read while it grows.
 */
#include "DataTypeId.h"
#include "HeapReturn.h"
#include "ReviewRoles.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"
#include "VqRecords.h"
#include "VqTableModel.h"
#include "VqThumbnailCache.h"
#include "../../bench/BenchMemory.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Returns a row made with new, which the caller hands to a VqData that then owns it. The default
// size of 10 makes size sums easy to check: ten times the number of files.
VqFileItem* file(const QString& name, int type, bool deleted = false, qint64 size = 10)
{
    return new VqFileItem({name}, type, QStringLiteral("/nonexistent/") + name, size,
                          deleted ? ItemDeleted : 0);
}

// Camera-roll-like kind: 6 top rows (2 deleted), then a folder of 3 files.
void fill(VqData& d, VqFileItem** folderOut = nullptr)
{
    // Totals the tests build on: 7 top rows, and 9 files when the folder is replaced by the 3
    // files inside it. Three are deleted (old.jpg, notes.pdf, b.jpg), and 9 files of 10 bytes make
    // 90. Adding or reordering a row here shifts counts and indexes in several tests.
    d.addItem(file("beach.jpg", VqFileItem::Photo));
    d.addItem(file("party.mov", VqFileItem::Video));
    d.addItem(file("old.jpg", VqFileItem::Photo, true));
    d.addItem(file("song.m4a", VqFileItem::Audio));
    d.addItem(file("notes.pdf", VqFileItem::Other, true));
    d.addItem(file("card.vcf", VqFileItem::VCard));
    // Size 0, so the folder row itself can add nothing to a size sum; the files inside bring their
    // own 10 bytes. It is the seventh row, hence the index 6 used by the folder test.
    auto* folder = file("WhatsApp", VqFileItem::Folder, false, 0);
    d.addItem(folder);
    d.addSubItem(folder, file("a.jpg", VqFileItem::Photo));
    d.addSubItem(folder, file("b.jpg", VqFileItem::Photo, true));
    d.addSubItem(folder, file("c.mp4", VqFileItem::Video));
    if (folderOut)
        *folderOut = folder;
}

// A row that counts the rows of its kind alive.
class CountedRow : public VqAbstractItem
{
public:
    CountedRow() : VqAbstractItem({QStringLiteral("row"), QStringLiteral("text")}, {}) { ++alive; }
    ~CountedRow() override { --alive; }
    // Atomic because rows are made on several filler threads and freed on several threads when a
    // store goes.
    static std::atomic<int> alive;
};
std::atomic<int> CountedRow::alive{0};

// An encrypted scan's files left to be made on demand, counted alive.
class CountedMaker : public VqBackup::FileMaker
{
public:
    CountedMaker() { ++alive; }
    ~CountedMaker() override { --alive; }
    // Answers for a single path, which the test asks about after the store is gone to show that a
    // maker still held by someone works.
    bool names(const QString& path) const override { return path == QLatin1String("/made/later.jpg"); }
    bool make(const QString&) override { return false; }
    qint64 sizeOf(const QString&) const override { return -1; }
    QByteArray head(const QString&, qint64) override { return QByteArray(); }
    int count() const override { return 20000; }
    static std::atomic<int> alive;
};
std::atomic<int> CountedMaker::alive{0};

} // namespace

// QtTest runs the slots in the order declared, and a slot with a matching _data slot once per
// table row. The class has no fields, so tests share only process-wide state: the thumbnail cache,
// the hand-back counter and the heap itself. Tests that look at these compare with a value read at
// their own start instead of expecting zero.
class TestItemData : public QObject {
    Q_OBJECT
private slots:
    void aStoreLetGoHandsItsMemoryBack();
    void aScansRowsGoBackOnceFreed();
    void aStoreLetsGoOfEveryRowOnce();
    void pooledMessagesEndWithTheirLastConversation();
    void filters_data();
    void filters();
    void checks();
    void folders();
    void recoveryMarks();
    void viewMemory();
    void backupLevel();
    void concurrentFillAndRead();
    void tableModelRoles();
    void tableModelPerIndexItemData();
    void sortKeepsDeletedTogether_data();
    void sortKeepsDeletedTogether();
    void largeKindSortsAndFilters();
    void messagePieceBytesOnDemand_data();
    void messagePieceBytesOnDemand();
    void rowCells_data();
    void rowCells();
};

void TestItemData::filters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("odd");
    QTest::addColumn<bool>("restore");
    // The file type wanted: 0 any, 1 pictures, 2 videos, 3 audio, 4 the rest, which takes in
    // contact cards as well as other files.
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("names");
    // Names in list order, as filtering keeps the order. WhatsApp appears in all the expected
    // lists below because a folder row stays whatever the conditions are.
    const QStringList all{"beach.jpg", "party.mov", "old.jpg", "song.m4a", "notes.pdf", "card.vcf", "WhatsApp"};
    QTest::newRow("none") << "" << false << false << 0 << all;
    QTest::newRow("text, any case") << "JPG" << false << false << 0 << QStringList{"beach.jpg", "old.jpg", "WhatsApp"};
    QTest::newRow("deleted only") << "" << true << false << 0 << QStringList{"old.jpg", "notes.pdf", "WhatsApp"};
    // The restore flag changes what the odd flag means. Without it, odd on leaves only deleted
    // rows; with it, odd off hides the deleted rows and odd on shows all 7.
    QTest::newRow("restore hides deleted") << "" << false << true << 0
                                           << QStringList{"beach.jpg", "party.mov", "song.m4a", "card.vcf", "WhatsApp"};
    QTest::newRow("restore shows deleted") << "" << true << true << 0 << all;
    QTest::newRow("pictures") << "" << false << false << 1 << QStringList{"beach.jpg", "old.jpg", "WhatsApp"};
    QTest::newRow("videos") << "" << false << false << 2 << QStringList{"party.mov", "WhatsApp"};
    QTest::newRow("audio") << "" << false << false << 3 << QStringList{"song.m4a", "WhatsApp"};
    QTest::newRow("others") << "" << false << false << 4 << QStringList{"notes.pdf", "card.vcf", "WhatsApp"};
    QTest::newRow("pictures, deleted") << "" << true << false << 1 << QStringList{"old.jpg", "WhatsApp"};
}

void TestItemData::filters()
{
    QFETCH(QString, text);
    QFETCH(bool, odd);
    QFETCH(bool, restore);
    QFETCH(int, method);
    QFETCH(QStringList, names);
    VqData d(0);
    fill(d);
    d.setFilterText(text);
    d.setFilterODD(odd, restore);
    d.filterFileUseMethod(method);
    // The argument picks the list to filter: -1 is the top level, a folder's row index would
    // filter the files inside that folder.
    d.filter(-1);
    // The count argument selects a figure for the list now open: 0 all its rows, 1 those passing
    // the filter, 17 the checked ones.
    QCOMPARE(d.count(1), names.size());
    QStringList got;
    for (int i = 0; i < d.count(1); ++i)
        got << d.at(i, true)->value(0);
    QCOMPARE(got, names);
    // One past the last filtered row gives null, so a caller with an outdated index gets no row
    // instead of a wrong one.
    QVERIFY(!d.at(names.size(), true));
    // Unfiltered counters do not move with the filters.
    QCOMPARE(d.count(0), 7);
    QCOMPARE(d.allCount(0), 7);
    // allCount(0) counts top rows, 7 with the folder as one. allCount(1) counts files: 6 at the
    // top plus 3 inside the folder. The deleted count also looks inside, adding b.jpg to old.jpg
    // and notes.pdf.
    QCOMPARE(d.allCount(1), 9);
    QCOMPARE(d.allDeletedCount(), 3);
    QCOMPARE(d.filterText(-1), text);
    QCOMPARE(d.filterODD(), odd);
    QCOMPARE(d.filterFileMethod(), method);
}

void TestItemData::checks()
{
    VqData d(0);
    fill(d);
    QVERIFY(d.checkedAll(false));
    QVERIFY(!d.checkedAll(true));
    QCOMPARE(d.count(17), 0);

    d.setChecked(d.at(0, true), true);
    // The views also set the bit on the row itself; counts follow the rows.
    d.at(1, true)->setFlag(true, ItemChecked);
    QCOMPARE(d.count(17), 2);
    // With 2 of 7 rows checked both questions are answered no, so checkedAll(false) means that
    // nothing is checked, not that something is unchecked.
    QVERIFY(!d.checkedAll(true));
    QVERIFY(!d.checkedAll(false));
    QCOMPARE(d.listCount(true), 2);
    QCOMPARE(d.listSize(true), 20);

    // Check-all covers the filtered rows only.
    d.setFilterODD(true, false);
    d.filter(-1);
    // The deleted-only filter leaves old.jpg, notes.pdf and the folder in view; beach.jpg and
    // party.mov, checked before, are hidden and must keep their checks.
    d.setCheckAll(true);
    QVERIFY(d.checkedAll(true));
    d.setFilterODD(false, false);
    d.filter(-1);
    QCOMPARE(d.count(17), 5); // 2 + old.jpg + notes.pdf + the folder
    // The two counts differ by the folder: 4 checked files at the top plus 3 inside it make 7,
    // while count(17) takes the folder as one row. All 3 inside are checked though only b.jpg is
    // deleted, so the top filter does not narrow what checking a folder reaches.
    QCOMPARE(d.listCount(true), 7);
    d.setCheckAll(false);
    QVERIFY(d.checkedAll(false));
    QCOMPARE(d.listCount(true), 0);

    // An empty view is both all checked and all unchecked.
    VqData empty(6);
    empty.addItem(new VqAbstractItem({"kept"}));
    empty.setFilterText(QStringLiteral("nothing matches"));
    empty.filter(-1);
    QCOMPARE(empty.count(1), 0);
    QVERIFY(empty.checkedAll(true) && empty.checkedAll(false));
}

void TestItemData::folders()
{
    VqData d(3);
    VqFileItem* folder = nullptr;
    fill(d, &folder);
    QCOMPARE(folder->subItemCount(), 3);
    QCOMPARE(d.getFolderItemCheckState(folder), Qt::Unchecked);

    // From here on count(), at() and the checks speak of the 3 files inside the folder, not of the
    // top list, until the index goes back to -1.
    d.setCurrentFolderIndex(6);
    QCOMPARE(d.currentFolderIndex(), 6);
    QCOMPARE(d.currentFolderItem(), folder);
    QCOMPARE(d.count(0), 3);
    QCOMPARE(d.count(1), 3);
    d.at(0, true)->setFlag(true, ItemChecked);
    // The folder's state is worked out from its files: a.jpg alone is checked, one of three, so it
    // is partial.
    QCOMPARE(d.getFolderItemCheckState(folder), Qt::PartiallyChecked);
    QCOMPARE(d.count(17), 1);

    // A search inside the folder is kept for the folder only.
    d.setFilterText(QStringLiteral("b."));
    d.filter(6);
    QCOMPARE(d.count(1), 1);
    QCOMPARE(d.filterText(6), QStringLiteral("b."));
    QCOMPARE(d.filterText(-1), QString());
    // Only b.jpg matches "b.", so it joins a.jpg, checked earlier. c.mp4 stays unchecked and the
    // folder is still partial.
    d.setFolderCheckAll(6, true); // the visible file only
    QCOMPARE(d.getFolderItemCheckState(folder), Qt::PartiallyChecked);
    d.setFilterText(QString());
    d.filter(6);
    d.setFolderCheckAll(6, true);
    QCOMPARE(d.getFolderItemCheckState(folder), Qt::Checked);
    // Once the last file is checked the folder row's own flag is set as well, which is what the
    // top-level count reads next.
    QVERIFY(folder->flag(ItemChecked));

    // Back at the top: the folder row counts as checked; unchecking it
    // unchecks every file inside.
    d.setCurrentFolderIndex(-1);
    d.filter(-1);
    QCOMPARE(d.count(0), 7);
    // One checked row among the 7 at the top, although 3 files are checked inside it.
    QCOMPARE(d.count(17), 1);
    d.setFilterText(QStringLiteral("zzz")); // hides nothing at the top: folders stay
    d.filter(-1);
    // No name contains "zzz", so the six file rows are hidden and the folder row is the one left.
    QCOMPARE(d.count(1), 1);
    d.setFilterText(QString());
    d.filter(-1);
    folder->setFlag(false, ItemChecked);
    QCOMPARE(d.getFolderItemCheckState(folder), Qt::Unchecked);
    QCOMPARE(d.listCount(true), 0);

    // Clearing a folder's conditions forgets its search text.
    d.setCurrentFolderIndex(6);
    d.setFilterText(QStringLiteral("a"));
    d.setCurrentFolderIndex(-1);
    d.filter(-1);
    // Leaving the folder and filtering the top list do not touch the folder's own text; it is kept
    // under the folder's index until cleared.
    QCOMPARE(d.filterText(6), QStringLiteral("a"));
    d.clearAllFilterCondition(6);
    QCOMPARE(d.filterText(6), QString());

    // A row that is not a folder cannot be entered.
    d.setCurrentFolderIndex(0);
    QCOMPARE(d.currentFolderIndex(), -1);
}

void TestItemData::recoveryMarks()
{
    VqData d(0);
    VqFileItem* folder = nullptr;
    fill(d, &folder);
    d.at(0, true)->setFlag(true, ItemChecked);  // beach.jpg
    d.at(2, true)->setFlag(true, ItemChecked);  // old.jpg (deleted)
    folder->setFlag(true, ItemChecked);         // 3 files inside
    // Turns the check marks into recovery marks. The checked folder counts through its files, not
    // as itself: beach.jpg, old.jpg and 3 files inside make 5, or 50 bytes.
    d.resetRecover(true);
    QCOMPARE(d.recoverCount(), 5);
    QCOMPARE(d.recoverSize(), 50);
    // Only top-level files appear here, by row index. The folder at row 6 and its files are left
    // out, so the list is shorter than recoverCount(); recoverItems() does hold all 5.
    QCOMPARE(d.recoverList(), (QList<int>{0, 2}));
    QCOMPARE(d.recoverItems().size(), 5);

    // Indexes follow the filtered view.
    d.setFilterODD(true, false);
    d.filter(-1);
    const QList<int> list = d.recoverList();
    // With deleted rows only, beach.jpg is hidden and old.jpg moves from row 2 to row 0. An index
    // from this list is good only while the same filter is in force.
    QCOMPARE(list, QList<int>{0});
    QCOMPARE(d.at(list.first(), true)->value(0), QStringLiteral("old.jpg"));

    d.setRecover(d.at(0, true), false);
    // The filter hides beach.jpg but its mark still counts: beach.jpg and the 3 files in the
    // folder remain after old.jpg is unmarked.
    QCOMPARE(d.recoverCount(), 4);
    d.resetRecover(false);
    QCOMPARE(d.recoverCount(), 0);
    d.setRecover(folder, true); // a folder marks its files
    QCOMPARE(d.recoverCount(), 3);
}

// Sort column, order, selection and filter text live in each kind's VqData, so a view can switch
// kinds and find each as it was left. Two kinds are set differently to show that neither writes
// over the other.
void TestItemData::viewMemory()
{
    VqBackup b;
    VqData* photos = b.createVqData(DT_CameraRoll);
    VqData* sms = b.createVqData(DT_Message);
    fill(*photos);
    sms->addItem(new VqSMSItem({"Ann", "hi", "2020"}, new VqSMSChatGroup));
    photos->saveSort(2, Qt::DescendingOrder);
    photos->setSelectedItem(photos->at(3, true));
    photos->setFilterText(QStringLiteral("jpg"));
    photos->filter(-1);
    sms->saveSort(0, Qt::AscendingOrder);
    QCOMPARE(photos->sortColumn(), 2);
    QCOMPARE(photos->sortOrder(), Qt::DescendingOrder);
    QCOMPARE(photos->selectedItem()->value(0), QStringLiteral("song.m4a"));
    QCOMPARE(photos->filterText(-1), QStringLiteral("jpg"));
    QCOMPARE(sms->sortColumn(), 0);
    // -1 stands for no sort saved yet; 0 would be confused with the first column.
    QCOMPARE(VqData(1).sortColumn(), -1);
    photos->clear();
    // selectedItem() gives out a row pointer, so the selection has to go together with the rows
    // that clear() removes.
    QVERIFY(!photos->selectedItem());
    QCOMPARE(photos->count(1), 0);
}

void TestItemData::backupLevel()
{
    VqBackup b;
    // Asking for a kind does not create it: a caller gets null until createVqData() has been
    // called, and must check for that.
    QVERIFY(!b.getVqData(DT_Message));
    // DT_Count is the number of kinds, not a kind, so creating it is refused with null.
    QVERIFY(!b.createVqData(DT_Count));
    // Contacts get a subclass of VqData; the cast fails if createVqData() builds the plain base
    // for them.
    QVERIFY(dynamic_cast<VqContactData*>(b.createVqData(DT_Contact)));
    VqData* photos = b.createVqData(DT_CameraRoll);
    fill(*photos);
    QCOMPARE(b.getVqData(DT_CameraRoll), photos);
    QCOMPARE(b.listCount(DT_CameraRoll, false), 9);
    QCOMPARE(b.listSize(DT_CameraRoll, false), 90);
    QVERIFY(b.listName(DT_CameraRoll).endsWith(QStringLiteral(" (9)")));
    photos->setCheckAll(true);
    photos->resetRecover(true);
    // All 9 files are marked, the 3 inside the folder through the checked folder row, so the sum
    // is 90. The figure is taken over the whole backup, not one kind.
    QCOMPARE(b.recoverItemSize(), quint64(90));
    b.resetRecoverStat();
    QCOMPARE(b.recoverItemSize(), quint64(0));

    b.setBackupProperty(QStringLiteral("iPhone13,2"), VqBackup::PropProductType);
    QCOMPARE(b.backupProperty(4), QStringLiteral("iPhone13,2"));
    // The display text takes over what backupProperty() answers, while the first value stays
    // available through backupPropertyOriginal(). Property 4 is the same one as PropProductType
    // above.
    b.setBackupPropertyDisplay(QStringLiteral("iPhone 12"), 4);
    QCOMPARE(b.backupProperty(4), QStringLiteral("iPhone 12"));
    QCOMPARE(b.backupPropertyOriginal(4), QStringLiteral("iPhone13,2"));
    QVERIFY(b.backupPropertyOriginal(0).isEmpty());

    int angle = -1;
    // An angle not recorded is reported by the return value, so that 0 remains a valid angle.
    QVERIFY(!b.getPhotoRotateAngle(QStringLiteral("/x.jpg"), angle));
    b.setPhotoRotateAngle(QStringLiteral("/x.jpg"), -90);
    QVERIFY(b.getPhotoRotateAngle(QStringLiteral("/x.jpg"), angle));
    // Angles come back within a full turn: -90 is stored or returned as -90 + 360 = 270. Code
    // comparing angles should expect 270, not -90.
    QCOMPARE(angle, 270);

    const QStringList keys = VqBackup::dataTypeConfigNames();
    QCOMPARE(keys.size(), 20);
    // These strings are keys and are compared letter by letter, so the spelling is part of the
    // contract and must not be tidied.
    QCOMPARE(keys.at(0), QStringLiteral("CamareRoll"));
    QCOMPARE(keys.at(19), QStringLiteral("AppDocument"));
    for (int t = 0; t < 20; ++t) {
        QVERIFY(!VqBackup::dataTypeName(t).isEmpty());
        // A kind may be shown as icons or with a detail pane, or neither, but not both at once.
        QVERIFY(!(VqBackup::displayIcon(t) && VqBackup::displayDetail(t)));
    }
    QCOMPARE(VqData(15).column(), 7); // reminders: body in column 6
    QCOMPARE(VqData(13).column(), 5); // notes: body and locked mark in column 4
}

// One thread appends 20,000 rows in batches of 100 while the test thread counts, reads and checks
// rows of the same VqData without any lock of its own. The locking therefore has to be inside the
// store.
void TestItemData::concurrentFillAndRead()
{
    VqBackup b;
    VqData* d = b.createVqData(DT_Message);
    const int total = 20000;
    std::atomic<bool> done{false};
    QThread* writer = QThread::create([&]() {
        QVector<VqAbstractItem*> batch;
        for (int i = 0; i < total; ++i) {
            batch.append(new VqSMSItem({QString::number(i), "text", "date"}, new VqSMSChatGroup,
                                       (i % 7 == 0) ? ItemDeleted : 0));
            if (batch.size() == 100) {
                d->addItems(batch);
                batch.clear();
            }
        }
        // 20,000 divides evenly by 100, so the last batch has already been sent and this call
        // passes an empty list, which addItems() must accept. It matters for a total that leaves a
        // remainder.
        d->addItems(batch);
        done = true;
    });
    writer->start();
    int reads = 0;
    int lastCount = 0;
    // At least 10 reads are made even if the writer finishes first, so the loop body runs on a
    // quick machine too.
    while (!done || reads < 10) {
        const int n = d->count(1);
        QVERIFY(n >= lastCount); // rows only grow while loading
        lastCount = n;
        if (n > 0) {
            VqAbstractItem* first = d->at(0, true);
            QVERIFY(first);
            QCOMPARE(first->value(0), QStringLiteral("0"));
            // The count is read first and the row after it. As rows are only appended, index n - 1
            // stays valid however many arrive in between.
            QVERIFY(d->at(n - 1, true));
            d->at(n / 2, true)->setFlag(true, ItemChecked);
        }
        b.listCount(DT_Message, true);
        b.listName(DT_Message);
        d->allDeletedCount();
        ++reads;
    }
    writer->wait();
    delete writer;
    QCOMPARE(d->allCount(0), total);
    // Rows 0, 7, 14 up to 19,999 are deleted, a seventh rounded up: (20000 + 6) / 7 = 2858.
    QCOMPARE(d->allDeletedCount(), (total + 6) / 7);
    d->filter(-1);
    QCOMPARE(d->count(1), total);
}

void TestItemData::tableModelRoles()
{
    VqData d(13);
    // Locked and deleted together, so the same row shows how the two marks share out the cells:
    // the locked text in the body column, the deleted icon and red text in the first.
    auto* note = new VqNoteItem({"Title", "c", "m", "f", "Body\nline 2"}, ItemLocked | ItemDeleted);
    note->setSortValue(1, 42);
    d.addItem(note);
    d.addItem(new VqNoteItem({"Plain\ntitle", "c", "m", "f", "text"}, ItemChecked));
    VqTableModel m;
    QCOMPARE(m.rowCount(), 0);
    QCOMPARE(m.columnCount(), 0);
    m.setItemData(&d, false);
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.columnCount(), 5);
    QCOMPARE(m.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), VqData::columnNames(13).at(0));
    // Sums of Qt item flags: 32 enabled + 16 user checkable + 1 selectable = 49 in the first
    // column, and 33 without the check box elsewhere.
    QCOMPARE(int(m.flags(m.index(0, 0))), 49);
    QCOMPARE(int(m.flags(m.index(0, 1))), 33);

    const QModelIndex locked = m.index(0, 4);
    QCOMPARE(m.data(locked, Qt::DisplayRole).toString(), QStringLiteral("Locked"));
    // The tooltip is checked as well as the cell, since it otherwise shows the full text and would
    // give away the body of a locked note.
    QCOMPARE(m.data(locked, Qt::ToolTipRole).toString(), QStringLiteral("Locked"));
    QVERIFY(m.data(locked, Qt::DecorationRole).canConvert<QIcon>());
    QVERIFY(m.data(m.index(0, 0), Qt::DecorationRole).isValid()); // deleted icon
    QVERIFY(!m.data(m.index(1, 0), Qt::DecorationRole).isValid());
    // A cell is one line high, so the line break becomes a space there, while the tooltip keeps
    // the text as it is.
    QCOMPARE(m.data(m.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("Plain title"));
    QCOMPARE(m.data(m.index(1, 0), Qt::ToolTipRole).toString(), QStringLiteral("Plain\ntitle"));
    QCOMPARE(m.data(m.index(1, 4), Qt::DisplayRole).toString(), QStringLiteral("text"));
    QCOMPARE(m.data(m.index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QVERIFY(!m.data(m.index(1, 0), Qt::ForegroundRole).isValid());
    QCOMPARE(m.data(m.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(!m.data(m.index(1, 1), Qt::CheckStateRole).isValid());
    QCOMPARE(m.data(m.index(0, 1), SortValueRole).toInt(), 42);
    // A cell without a sort value answers with an invalid variant, not 0 or empty text, which lets
    // the sort model fall back to the cell's text.
    QVERIFY(!m.data(m.index(0, 2), SortValueRole).isValid());
    QCOMPARE(m.data(m.index(0, 3), DeletedRole).toBool(), true);

    // Checks: applied only while editable, answered true either way.
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.m_checkEditable = false;
    // True here does not mean that the check was applied: the flag stays off and no signal goes
    // out. A caller who needs to know must look at the row.
    QVERIFY(m.setData(m.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!note->flag(ItemChecked));
    QCOMPARE(changed.count(), 0);
    m.m_checkEditable = true;
    QVERIFY(m.setData(m.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(note->flag(ItemChecked));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!m.setData(m.index(0, 0), "x", Qt::DisplayRole));
    m.refreshAll();
    QCOMPARE(changed.count(), 2);
    // refreshAll() sends one dataChanged covering the whole table, ending at row 1, the last of
    // two, instead of one signal per row.
    QCOMPARE(changed.last().at(1).toModelIndex().row(), 1);
}

void TestItemData::tableModelPerIndexItemData()
{
    // Views, proxies and drag-and-drop read and write a cell's roles through
    // the base class's itemData/setItemData; beside the model's own
    // setItemData(VqData*) they still reach its data() and setData().
    VqData d(13);
    auto* note = new VqNoteItem({"Title", "c", "m", "f", "Body"}, ItemDeleted);
    d.addItem(note);
    VqTableModel m;
    m.setItemData(&d, false);
    QCOMPARE(m.itemData(), &d);
    const QModelIndex first = m.index(0, 0);
    const QMap<int, QVariant> roles = m.itemData(first);
    QCOMPARE(roles.value(Qt::DisplayRole).toString(), QStringLiteral("Title"));
    QCOMPARE(roles.value(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(m.setItemData(first, {{Qt::CheckStateRole, int(Qt::Checked)}}));
    QVERIFY(note->flag(ItemChecked));
    // Called through the base class, as a view or proxy does. Only the base's own signatures are
    // visible here, so this shows that the per-index version is really the one reached.
    QAbstractItemModel& base = m;
    QCOMPARE(base.itemData(first).value(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    VqTableSortModel proxy;
    proxy.setSourceModel(&m);
    QCOMPARE(proxy.itemData(proxy.index(0, 0)).value(Qt::DisplayRole).toString(), QStringLiteral("Title"));
    // A null store is allowed and leaves the model empty, which is how it lets go of a VqData
    // about to be destroyed.
    m.setItemData(nullptr, false);
    QCOMPARE(m.rowCount(), 0);
}

void TestItemData::sortKeepsDeletedTogether_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    // Rows: name, deleted, sort value of column 1 (none for "b").
    QTest::newRow("by value, ascending") << 1 << int(Qt::AscendingOrder)
                                         << QStringList{"x3", "x1", "c", "a", "B"};
    // Descending turns each group round but not the groups themselves: deleted x1 (9) and x3 (2)
    // still lead, then B, a (5) and c (1). The comparison therefore has to know the sort order, as
    // Qt would otherwise put the deleted rows last.
    QTest::newRow("by value, descending") << 1 << int(Qt::DescendingOrder)
                                          << QStringList{"x1", "x3", "B", "a", "c"};
    // Text is compared without regard to case, which puts B between a and c; by plain character
    // codes the capital would come first.
    QTest::newRow("by text, ascending") << 0 << int(Qt::AscendingOrder)
                                        << QStringList{"x1", "x3", "a", "B", "c"};
    // No sort column: the proxy itself never compares, so the rows are put in
    // order with the model's own comparison; deleted first, then list order.
    QTest::newRow("no sort column") << -1 << int(Qt::AscendingOrder)
                                    << QStringList{"x1", "x3", "c", "a", "B"};
}

void TestItemData::sortKeepsDeletedTogether()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    VqData d(17);
    // Both columns get the name as text. The sort value is set only when given, so B has none in
    // column 1 and is compared there by its text.
    auto add = [&d](const char* name, bool deleted, QVariant v) {
        auto* it = new VqAbstractItem({name, name}, deleted ? ItemDeleted : 0);
        if (v.isValid())
            it->setSortValue(1, v);
        d.addItem(it);
    };
    add("c", false, 1);
    add("x1", true, 9);
    add("a", false, 5);
    add("x3", true, 2);
    add("B", false, QVariant()); // sorts by its lower-cased text "b"
    VqTableModel m;
    m.setItemData(&d, false);
    // lessThan() is protected in the proxy; the using line makes it callable so that the
    // comparison can be tried without a sort column.
    struct SortModel : VqTableSortModel {
        using VqTableSortModel::lessThan;
    } proxy;
    proxy.setSourceModel(&m);
    QStringList got;
    if (column < 0) {
        QCOMPARE(proxy.sortColumn(), -1);
        QVector<int> rows{0, 1, 2, 3, 4};
        std::stable_sort(rows.begin(), rows.end(),
                         [&](int a, int b) { return proxy.lessThan(m.index(a, 0), m.index(b, 0)); });
        for (int r : rows)
            got << m.index(r, 0).data().toString();
    } else {
        proxy.sort(column, Qt::SortOrder(order));
        for (int r = 0; r < proxy.rowCount(); ++r)
            got << proxy.index(r, 0).data().toString();
    }
    QCOMPARE(got, expected);
}

void TestItemData::largeKindSortsAndFilters()
{
    // 200,000 message rows: a quadratic step anywhere would blow the bound.
    VqData d(6);
    const int n = 200000;
    QVector<VqAbstractItem*> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Spreads the dates and names so that the rows do not arrive already sorted. The product
        // needs 64 bits, about 5.3 * 10^14 for the last row, and the remainder stays below
        // 1,000,003, which fits an int.
        const int k = int((quint64(i) * 2654435761u) % 1000003u);
        auto* it = new VqAbstractItem({QStringLiteral("Contact %1").arg(k), QStringLiteral("message %1").arg(i),
                                       QString()}, (i % 5 == 0) ? ItemDeleted : 0);
        it->setSortValue(2, QDateTime::fromSecsSinceEpoch(1600000000 + k));
        rows.append(it);
    }
    d.addItems(rows);
    QElapsedTimer t;
    t.start();
    VqTableModel m;
    m.setItemData(&d, false);
    VqTableSortModel proxy;
    proxy.setSourceModel(&m);
    proxy.sort(2, Qt::AscendingOrder);
    QCOMPARE(proxy.rowCount(), n);
    // Deleted rows first, then kept rows, each in date order.
    for (int r = 1; r < n; r += 997) {
        const QModelIndex a = proxy.index(r - 1, 2), b = proxy.index(r, 2);
        const bool da = a.data(DeletedRole).toBool(), db = b.data(DeletedRole).toBool();
        // Fails only when a kept row is directly followed by a deleted one, the one order the
        // grouping forbids.
        QVERIFY(da || !db);
        if (da == db)
            QVERIFY(a.data(SortValueRole).toDateTime() <= b.data(SortValueRole).toDateTime());
    }
    // Every fifth row is deleted, 40,000 in all, so the border lies exactly between rows 39,999
    // and 40,000.
    QVERIFY(proxy.index(n / 5 - 1, 0).data(DeletedRole).toBool());
    QVERIFY(!proxy.index(n / 5, 0).data(DeletedRole).toBool());
    d.setFilterText(QStringLiteral("message 1999"));
    d.filter(-1);
    QCOMPARE(d.count(1), 111); // 1999, 19990..19999, 199900..199999
    d.setFilterText(QString());
    // Check-all reaches only rows in view, and there is no filter(-1) call after the text was
    // emptied. The count of 200,000 below thus also requires the emptied text to count at once,
    // not leave the 111 matches in place.
    d.setCheckAll(true);
    QCOMPARE(d.count(17), n);
    QVERIFY(d.checkedAll(true));
    const qint64 ms = t.elapsed();
    qInfo("200000 rows: sort, filter and checks in %lld ms", ms);
    // A wide margin, so that a slow or busy machine passes while work growing with the square of
    // the row count does not.
    QVERIFY2(ms < 60000, "far too slow for 200,000 rows");
}

void TestItemData::messagePieceBytesOnDemand_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("bytes given") << QByteArray("given") << false << QByteArray("given");
    QTest::newRow("bytes given win over the file") << QByteArray("given") << true << QByteArray("given");
    QTest::newRow("file read when asked") << QByteArray() << true << QByteArray("from the file");
    QTest::newRow("neither") << QByteArray() << false << QByteArray();
}

void TestItemData::messagePieceBytesOnDemand()
{
    QFETCH(QByteArray, held);
    QFETCH(bool, withFile);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("picture.jpeg"));
    VqSMSPiece piece(QStringLiteral("image/jpeg"), held, QStringLiteral("picture.jpeg"));
    // Without this path the piece has no way to the file, even though the file exists and bears
    // the piece's name; the "neither" row relies on that.
    if (withFile)
        piece.setFilePath(path);
    // Written after the piece was made: only a read at call time sees it.
    {
        // The braces close the file, which writes out its buffer before pieceData() opens the same
        // path below.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("from the file");
    }
    QCOMPARE(piece.pieceData(), expected);
    // Asking again after the removal also shows that the bytes read were not kept: the row with
    // only a file gives "from the file" first and nothing now.
    QVERIFY(QFile::remove(path));
    // A file gone since gives no bytes, and no error.
    QCOMPARE(piece.pieceData(), held);
}

// A row keeps its texts and sort values in one block: growing either side
// (a text or a sort value past the end, in any order) keeps what the row held.
void TestItemData::rowCells_data()
{
    QTest::addColumn<int>("built");      // 0 from a QStringList, 1 texts and sort values at once
    QTest::addColumn<QString>("steps");  // "t<col>" sets text "x<col>", "s<col>" sort value 100+col
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QVariantList>("sorts");  // sortValue(0..n); invalid = none
    const QVariant none;
    QTest::newRow("list, nothing added") << 0 << "" << QStringList{"a", "b", "c"} << QVariantList{none, none, none};
    // Sort value 4 lies past the three texts, yet the texts stay three. The two sides have lengths
    // of their own, and places skipped on the way, here 0 to 3, read as no value.
    QTest::newRow("list, sort past the end") << 0 << "s4" << QStringList{"a", "b", "c"}
                                             << QVariantList{none, none, none, none, 104, none};
    QTest::newRow("list, text past the end then sort") << 0 << "t4 s1" << QStringList{"a", "b", "c", "", "x4"}
                                                       << QVariantList{none, 101, none, none, none, none};
    QTest::newRow("at once, nothing added") << 1 << "" << QStringList{"a", "b", "c"}
                                            << QVariantList{none, 7, 8.5, none};
    // Setting text 5 on a row of three fills columns 3 and 4 with empty texts and must carry 7 and
    // 8.5 along unchanged.
    QTest::newRow("at once, text past the end") << 1 << "t5" << QStringList{"a", "b", "c", "", "", "x5"}
                                                << QVariantList{none, 7, 8.5, none};
    // Grows both sides in turn, sort values first: making room for text 3 must not lose the 103
    // just stored, and the last step then writes inside the texts without any growth.
    QTest::newRow("at once, sort past the end, then text") << 1 << "s3 t3 t0"
                                                           << QStringList{"x0", "b", "c", "x3"}
                                                           << QVariantList{none, 7, 8.5, 103, none};
    QTest::newRow("at once, text inside, sort inside") << 1 << "t1 s0" << QStringList{"a", "x1", "c"}
                                                       << QVariantList{100, 7, 8.5, none};
}

void TestItemData::rowCells()
{
    QFETCH(int, built);
    QFETCH(QString, steps);
    QFETCH(QStringList, texts);
    QFETCH(QVariantList, sorts);
    std::unique_ptr<VqAbstractItem> item(
        built == 0 ? new VqAbstractItem(QStringList{"a", "b", "c"}, ItemDeleted)
                   : new VqAbstractItem({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                        {QVariant(), 7, 8.5}, ItemDeleted));
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The number after the letter is the column; the value set is made from it, so a value
        // landing in the wrong place is seen.
        const int col = step.midRef(1).toInt();
        if (step.startsWith(QLatin1Char('t')))
            item->setValue(col, QStringLiteral("x%1").arg(col));
        else
            item->setSortValue(col, 100 + col);
    }
    QCOMPARE(item->valueCount(), texts.size());
    // Starts at -1 and ends one past the last text, as both must give an empty string and not
    // touch memory outside the row.
    for (int i = -1; i <= texts.size(); ++i)
        QCOMPARE(item->value(i), i >= 0 && i < texts.size() ? texts.at(i) : QString());
    for (int i = -1; i < sorts.size(); ++i) {
        const QVariant expected = i >= 0 ? sorts.at(i) : QVariant();
        QCOMPARE(item->sortValue(i).isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(item->sortValue(i), expected);
    }
    // The flags must outlive the moves to a larger block too.
    QVERIFY(item->flag(ItemDeleted));
}

// A review's results going (the last holder may be a worker thread) hand
// the memory they took back to the system.
void TestItemData::aStoreLetGoHandsItsMemoryBack()
{
#ifndef __GLIBC__
    QSKIP("the C library has no hand-back");
#endif
    for (bool onWorker : {false, true}) {
        // The counter runs for the whole process, so only a rise after this point says anything
        // about this store.
        const int before = HeapReturn::completed();
        auto store = std::make_shared<VqBackup>();
        VqData* photos = store->createVqData(DT_CameraRoll);
        for (int i = 0; i < 5000; ++i)
            photos->addItem(file(QStringLiteral("IMG_%1.JPG").arg(i), VqFileItem::Photo));
        if (onWorker) {
            // The store is moved into the lambda, not copied: a copy would leave this thread as
            // the last holder and the rows would not be freed on the worker. The lambda is mutable
            // because reset() changes what it captured.
            QThread* worker = QThread::create([held = std::move(store)]() mutable { held.reset(); });
            worker->start();
            QVERIFY(worker->wait(30000));
            delete worker;
        } else {
            store.reset();
        }
        // The hand-back may finish some time after the store has gone, so the counter is polled
        // for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(HeapReturn::completed() > before, 30000);
    }
}

// A scan's rows, made on a worker as a scan makes them and let go of on
// another: once the hand-back after them has run, the memory they took is
// the system's again (their heap kept it only while they were freed).
void TestItemData::aScansRowsGoBackOnceFreed()
{
#ifndef __GLIBC__
    QSKIP("the C library has no hand-back");
#else
    // Gives back what earlier tests freed, so that the starting figure does not include idle
    // memory the rows could fill without any visible growth.
    HeapReturn::handBackNow();
    const long start = statusKiB("RssAnon");
    auto store = std::make_shared<VqBackup>();
    long grown = 0;
    std::thread scan([&] {
        // Both calls come before the first row and on the thread that makes the rows; steps stays
        // in force until the thread's function ends.
        const HeapReturn::LargeSteps steps;
        HeapReturn::markThreadHeap();
        VqData* photos = store->createVqData(DT_CameraRoll);
        for (int i = 0; i < 40000; ++i)
            photos->addItem(file(QStringLiteral("IMG_%1 of a long name kept by the row.JPG").arg(i), VqFileItem::Photo));
        grown = statusKiB("RssAnon") - start;
    });
    scan.join();
    // The rows must have taken more than 8 MiB, otherwise the comparison with a quarter of it
    // below would prove nothing.
    QVERIFY2(grown > 8 * 1024, qPrintable(QString::number(grown)));
    // Read while the store is still held here, so the hand-back caused by letting it go cannot be
    // counted already.
    const int before = HeapReturn::completed();
    std::thread review([held = std::move(store)]() mutable { held.reset(); });
    review.join();
    QTRY_VERIFY_WITH_TIMEOUT(HeapReturn::completed() > before, 30000);
    const long kept = statusKiB("RssAnon") - start;
    QVERIFY2(kept < grown / 4, qPrintable(QStringLiteral("%1 KiB of %2 KiB kept").arg(kept).arg(grown)));
#endif
}

// The rows of a large store go on several threads at once (a kind on each):
// every row goes exactly once, and the thumbnails the rows held leave the
// shared thumbnail cache, as do the photo facts (angles, places) kept beside
// them and the maker of files left for later, unless a view still holds it
// (then it goes with the view's hold). Filled as a scan fills it, each kind
// on a thread of its own; repeated, since a fault between threads shows
// only sometimes.
void TestItemData::aStoreLetsGoOfEveryRowOnce()
{
    VqThumbnailCache* cache = VqThumbnailCache::instance();
    const int cachedBefore = cache->count();
    const qint64 usedBefore = cache->usedBytes();
    // Held by every place the store keeps: alone again once they are gone.
    QString place = QStringLiteral("Lisbon, Portugal");
    // A literal's data is static and not counted. Detaching makes a counted copy owned by this
    // string alone, after which isDetached() tells whether any other string still shares it.
    place.detach();
    for (int round = 0; round < 30; ++round) {
        auto store = std::make_unique<VqBackup>();
        const int kinds[] = {DT_Message, DT_Contact, DT_CallHistory, DT_CameraRoll, DT_AppPhotos};
        // All kinds are created before the threads start, so that the fillers only look theirs up
        // and do not change the store's list of kinds at the same time.
        for (int kind : kinds)
            store->createVqData(kind);
        std::vector<std::thread> fillers;
        for (int kind : kinds)
            fillers.emplace_back([&store, &place, kind] {
                VqData* d = store->getVqData(kind);
                for (int i = 0; i < 3000; ++i) {
                    if (kind == DT_CameraRoll) {
                        VqFileItem* f = file(QStringLiteral("IMG_%1.JPG").arg(i), VqFileItem::Photo);
                        // One photo in ten gets a thumbnail, 300 of 3000, the rise expected in the
                        // shared cache below.
                        if (i % 10 == 0)
                            f->setThumbnail(new QImage(8, 8, QImage::Format_RGB32));
                        store->setPhotoRotateAngle(f->filePath(), 90);
                        store->setPhotoLocation(f->filePath(), place);
                        d->addItem(f);
                    } else if (kind == DT_AppPhotos && i % 100 == 0) {
                        VqFileItem* folder = file(QStringLiteral("App %1").arg(i), VqFileItem::Folder, false, 0);
                        d->addItem(folder);
                        for (int c = 0; c < 10; ++c)
                            d->addSubItem(folder, file(QStringLiteral("p%1.jpg").arg(c), VqFileItem::Photo));
                    } else if (kind == DT_Message && i % 50 == 0) {
                        auto* group = new VqSMSChatGroup;
                        for (int c = 0; c < 20; ++c) {
                            auto* chat = new VqSMSChat;
                            chat->setContent(QStringLiteral("message %1").arg(c));
                            group->addChat(chat);
                        }
                        d->addItem(new VqSMSItem({QStringLiteral("thread %1").arg(i)}, group));
                    } else {
                        d->addItem(new CountedRow);
                    }
                }
            });
        for (std::thread& t : fillers)
            t.join();
        // Counted rows come from four kinds: 3000 contacts, 3000 calls, 2940 among the messages
        // and 2970 beside the app folders, 11,910 in all.
        QVERIFY(CountedRow::alive > 10000);
        QCOMPARE(cache->count(), cachedBefore + 300);
        store->setFileMaker(std::make_shared<CountedMaker>());
        // Every other round a view holds the maker past the store.
        std::shared_ptr<VqBackup::FileMaker> held = round % 2 ? store->fileMaker() : nullptr;
        int angle = 0;
        QVERIFY(store->getPhotoRotateAngle(static_cast<VqFileItem*>(store->getVqData(DT_CameraRoll)->at(2999, false))->filePath(), angle));
        QCOMPARE(angle, 90);
        // Shared at this point by the places the store keeps; without this check the one after the
        // reset could pass with nothing ever stored.
        QVERIFY(!place.isDetached());
        // What follows is compared straight away without waiting, so every thread that frees rows
        // must have finished by the time reset() returns.
        store.reset();
        QVERIFY(place.isDetached());
        QCOMPARE(CountedMaker::alive.load(), held ? 1 : 0);
        if (held) {
            QVERIFY(held->names(QStringLiteral("/made/later.jpg")));
            held.reset();
            QCOMPARE(CountedMaker::alive.load(), 0);
        }
        // Exactly zero is asked for: a row left behind gives a positive count and one destroyed
        // twice a negative one.
        QCOMPARE(CountedRow::alive.load(), 0);
        QCOMPARE(cache->count(), cachedBefore);
        QCOMPARE(cache->usedBytes(), usedBefore);
    }
}

// Messages made by a pool on a reading thread, shared out between two
// conversations beside one made with new: each message ends once, whichever
// conversation goes first, and the other's messages stay readable until it
// goes too (the pool's blocks go with the last of them).
void TestItemData::pooledMessagesEndWithTheirLastConversation()
{
    for (const bool firstGoesFirst : {true, false}) {
        // One text shared by every message: once every message has ended,
        // nothing else holds it.
        QString text = QStringLiteral("shared message text");
        text.detach();
        auto first = std::make_unique<VqSMSChatGroup>();
        auto second = std::make_unique<VqSMSChatGroup>();
        {
            // The pool lives in this inner block, so after it only the two groups can keep its
            // memory, through keepPool().
            auto pool = std::make_shared<VqSMSChatPool>();
            std::thread reader([&] {
                // More than a block's worth, so that both groups hold
                // messages of several blocks.
                for (int i = 0; i < 700; ++i) {
                    VqSMSChat* chat = pool->make();
                    chat->setContent(text);
                    if (i % 100 == 0)
                        chat->addPiece(new VqSMSPiece(QStringLiteral("image/jpeg"), QByteArray("jpeg")));
                    VqSMSChatGroup* to = i % 3 == 0 ? first.get() : second.get();
                    // Called before each message is added, with the same pool over and over, so
                    // repeated calls must do no harm. A group without this hold would be left with
                    // messages whose blocks had gone.
                    to->keepPool(pool);
                    to->addChat(chat);
                }
                // Made but never placed (a scan stopped on the way).
                VqSMSChat* unplaced = pool->make();
                unplaced->setContent(text);
                // A message in no group has nobody to end it, so it is released by hand. It holds
                // the shared text like the others, and the last check would notice if it did not
                // let go.
                VqSMSChat::release(unplaced);
            });
            reader.join();
            // Put in the same group as pooled messages, so the group has to end each message in
            // the way that fits how it was made.
            auto* own = new VqSMSChat;
            own->setContent(text);
            first->addChat(own);
        }
        // Of the numbers 0 to 699, those divisible by 3 go to the first group, 234 of them, and
        // the single message made above joins them; the other 466 are in the second.
        QCOMPARE(first->chats().size(), 234 + 1);
        QCOMPARE(second->chats().size(), 466);
        QVERIFY(!text.isDetached());
        // References to the two pointers, so that the resets below end the real groups, in either
        // order.
        std::unique_ptr<VqSMSChatGroup>& goesFirst = firstGoesFirst ? first : second;
        std::unique_ptr<VqSMSChatGroup>& staying = firstGoesFirst ? second : first;
        goesFirst.reset();
        // The pool's blocks hold messages of both groups side by side, so these reads fail if the
        // first group to go took a block with it.
        for (const VqSMSChat* chat : staying->chats())
            QCOMPARE(chat->content(), text);
        QVERIFY(!text.isDetached());
        staying.reset();
        // True only when every message of both groups, the unplaced one included, has let go of
        // its text.
        QVERIFY(text.isDetached());
    }
}

// Unlike a guiless main this sets up a GUI application, which the icons handed out by the table
// model need.
QTEST_MAIN(TestItemData)
#include "tst_itemdata.moc"
