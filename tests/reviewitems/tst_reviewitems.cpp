// The review's right-hand page on a real scan of a fixture backup: a kind's
// rows as a table or thumbnail grid, folders, column widths, selection,
// search and filters, the check states kept in step between tree, header,
// rows and folders, the status line and the context menu.

#include "BoxAnswers.h"
#include "NotePasswordCache.h"
#include "BackupFixture.h"
#include "CheckBoxHeaderView.h"
#include "ColumnFit.h"
#include "ConfinedPath.h"
#include "DataTypeId.h"
#include "FileFilterConfiguration.h"
#include "FrmDetailInfo.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "MediaFixture.h"
#include "PasswordTestEnv.h"
#include "ProgramLauncher.h"
#include "RecordFixture.h"
#include "ReviewRoles.h"
#include "ThreadLoadData.h"
#include "ThreadLoadThumbnail.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"
#include "VqFileItemDelegate.h"
#include "VqTableDelegate.h"
#include "VqTableModel.h"
#include "dlgPreviewImage.h"
#include "frmRecoverReview.h"
#include "../support/LeaveAnswer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>
#include <numeric>

namespace {

// Looks a child up by its object name at any depth and returns null when no child has both that
// name and type T. The tests use the result unchecked in most places, so renaming a widget of the
// screen ends a test in a crash, not in a failed comparison.
template <typename T>
T* widget(QObject* screen, const char* name)
{
    return screen->findChild<T*>(QLatin1String(name));
}

// Names the page a stack shows, so the expectations hold whatever the order of the pages. The
// stack must exist and have a current page, since neither pointer is tested.
QString pageOf(QObject* screen, const char* stack)
{
    return widget<QStackedWidget>(screen, stack)->currentWidget()->objectName();
}

// The texts of the boxes recorded since init() cleared the history. A test can therefore compare
// the complete list, which also proves that no other box came up.
QStringList boxTexts()
{
    QStringList texts;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        texts << r.text;
    return texts;
}

// The review screen's size inside the program's window at its default size
// (1042 by 708), and inside a wider window.
const QSize kDefaultReviewSize(1034, 641);
// Wide enough for the table and the detail pane side by side. shortFieldsShowWholeInAWideWindow()
// starts here, grows the screen by 400 pixels to 1800 and returns to this width.
const QSize kWideReviewSize(1400, 760);

// The domains under which the two apps' files are stored. The screen lists each app without the
// "AppDomain-" part, so the tests look for "com.example.camera" and "com.example.sketch".
const QString kCameraApp = QStringLiteral("AppDomain-com.example.camera");
const QString kSketchApp = QStringLiteral("AppDomain-com.example.sketch");

} // namespace

// One backup is written for the whole run, and each test that needs a loaded screen gets a new one
// from openReview(). Qt Test calls initTestCase() once, and init() and cleanup() around each test
// function and each of its data rows. A test may therefore clear records, rename them or change
// their checks, as the next review reads the backup again.
class TstReviewItems : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void mediaPathsStayInsideTheScan_data();
    void mediaPathsStayInsideTheScan();
    void previewOpensOnlyPicturesOfTheScan_data();
    void previewOpensOnlyPicturesOfTheScan();
    void kindShowsItsView_data();
    void kindShowsItsView();
    void emptyPagesSayWhy();
    void columnWidthsSurviveSwitches();
    void columnsShareTheTable_data();
    void columnsShareTheTable();
    void namingColumnGivesWayLast_data();
    void namingColumnGivesWayLast();
    void shortFieldsShowWholeInAWideWindow_data();
    void shortFieldsShowWholeInAWideWindow();
    void namesShowWholeAtTheDefaultSize_data();
    void namesShowWholeAtTheDefaultSize();
    void sortAndSelectionAreKeptPerKind();
    void appFoldersAndCounters();
    void thumbnailsOnlyFromTheCurrentLoader();
    void photoDetailsOpenFromTheSkinsButton();
    void thumbnailNamesStayApart_data();
    void thumbnailNamesStayApart();
    void treeAndOverviewCountAlike();
    void defaultPictureByTypeAndName_data();
    void defaultPictureByTypeAndName();
    void searchAndDeletedFilter();
    void backgroundSearchShowsWhatTheScreenWould_data();
    void backgroundSearchShowsWhatTheScreenWould();
    void checksAgreeAcrossTreeHeaderRowsAndFolders();
    void uncheckingAKindBringsBackItsFilters();
    void rootFollowsTheKinds_data();
    void rootFollowsTheKinds();
    void statusLineTexts();
    void contextMenu_data();
    void contextMenu();
    void whileLoadingChecksStayAndRecoveryWaits();

private:
    // A screen reviewing the fixture backup, loaded to its end (or, with
    // holdLoading, held paused in the middle of loading).
    frmRecoverReview* openReview(bool holdLoading = false, const QSize& size = QSize(1200, 800));
    // Shows a kind as a click on its tree row would. A failed check inside it returns from this
    // helper only, so the calling test goes on.
    void select(int kind);
    // Needs an open screen. The result can be null for a kind without a list, which
    // treeAndOverviewCountAlike() counts as 0; the other tests ask for kinds that the fixture
    // fills.
    VqData* data(int kind) const { return m_screen->resultStore()->getVqData(kind); }

    // Holds the private home, the written backup and the coloured pictures of
    // defaultPictureByTypeAndName(). The folder is deleted with the test object, after the last
    // test.
    QTemporaryDir m_home;
    // Set once by initTestCase() and only read afterwards. All screens review this same path.
    QString m_backup;
    // Owns the screen under test. The plain pointer that openReview() hands out is valid until
    // cleanup() or the next openReview().
    std::unique_ptr<frmRecoverReview> m_screen;
};

// Writes the backup that the tests share. A failed check here makes Qt Test skip all test
// functions, so later code can rely on a complete fixture. The counts in the tests (two apps,
// three app pictures, three photos, one of them deleted) come from here, so a change to the
// fixture must be followed there.
void TstReviewItems::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    BoxAnswers::setTestMode(true);
    ProgramLauncher::setTestMode(true);
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));

    BackupFixture::Options o;
    o.udid = QStringLiteral("items-0001");
    // This assignment replaces the whole list, so it has to stand before the lines that append the
    // app pictures, the photos and the library.
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    // Two apps with pictures of their own: folders of the app photos.
    o.files << BackupFixture::File(kCameraApp, QStringLiteral("Documents/a.jpg"), MediaFixture::jpeg())
            << BackupFixture::File(kCameraApp, QStringLiteral("Documents/b.jpg"), MediaFixture::jpeg())
            << BackupFixture::File(kSketchApp, QStringLiteral("Documents/c.jpg"), MediaFixture::jpeg());
    // A camera roll of three photos, one of them in "Recently Deleted".
    QList<MediaFixture::Asset> assets;
    // Makes IMG_0001.JPG to IMG_0003.JPG, taken on 1, 2 and 3 March 2022. Only the last, with i ==
    // 2, gets a trashed state of 1, and it is the one row left when the tests show deleted files
    // only.
    for (int i = 0; i < 3; ++i) {
        MediaFixture::Asset a;
        a.directory = QStringLiteral("DCIM/100APPLE");
        a.fileName = QStringLiteral("IMG_000%1.JPG").arg(i + 1);
        a.created = QDateTime(QDate(2022, 3, 1 + i), QTime(10, 0), Qt::UTC);
        a.trashedState = i == 2 ? 1 : 0;
        assets << a;
        // The path is put together from the same directory and name that the library entry holds,
        // for instance "Media/DCIM/100APPLE/IMG_0001.JPG", so that entry and file belong together.
        // The i extra zero bytes at the end give the three files different contents and sizes.
        o.files << BackupFixture::File(QStringLiteral("CameraRollDomain"),
                                       QStringLiteral("Media/") + a.directory + '/' + a.fileName,
                                       RecordFixture::jpegBytes() + QByteArray(i, '\0'));
    }
    // Built after the loop, because it needs the finished list of assets. It is then stored in the
    // backup like any other file of the camera roll's domain.
    const SqliteFixture::Files library = MediaFixture::photosDb(assets);
    QVERIFY(library.ok);
    o.files << BackupFixture::File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/PhotoData/Photos.sqlite"),
                                   library.db);
    // The fixture's locked note opens with its password, remembered for the device.
    NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
    const BackupFixture::Result r = BackupFixture::write(m_home.filePath(QStringLiteral("backups")), o);
    QVERIFY(r.ok);
    m_backup = r.path;
}

// whileLoadingChecksStayAndRecoveryWaits() compares the whole history of boxes, so what an earlier
// test left in it has to go first.
void TstReviewItems::init()
{
    BoxAnswers::clearHistory();
}

// Runs after a failed test too, so it can't assume that the test let the loading thread go on.
void TstReviewItems::cleanup()
{
    // openReview(true) leaves the thread paused, and a test that fails early never resumes it.
    // Without this step the wait below would run out, as a paused loader doesn't finish.
    if (m_screen && m_screen->loadingThread() && m_screen->loadingThread()->isPaused())
        m_screen->loadingThread()->resume();
    // The screen may go only when its loading has ended. If the time runs out, the macro returns
    // before the reset below, and the screen stays until the next openReview() replaces it.
    if (m_screen)
        QVERIFY(QTest::qWaitFor([this] { return !m_screen->isLoading(); }, 30000));
    m_screen.reset();
}

// Builds a screen, gives it the backup, starts the scan and waits. It returns null when the start
// or the wait fails, so each caller checks the pointer before using it. The screen itself stays
// owned by m_screen.
frmRecoverReview* TstReviewItems::openReview(bool holdLoading, const QSize& size)
{
    m_screen.reset(new frmRecoverReview);
    m_screen->resize(size);
    m_screen->show();
    m_screen->setBackupPathSource(m_backup, false, {});
    if (!leaveanswer::start(m_screen.get()))
        return nullptr;
    ThreadLoadData* thread = m_screen->loadingThread();
    if (holdLoading) {
        // The direct connection runs the pause in the thread that emits the signal, at that very
        // moment. A queued call would wait for the event loop of the thread object's own thread,
        // and the loader could be far ahead by then.
        connect(thread, &ThreadLoadData::signalRangeChanged, thread, [thread] { thread->pause(); },
                Qt::DirectConnection);
        // Both conditions matter: the thread stands still, and it has already made some progress.
        // The test then sees a screen in the middle of loading and not one that has barely begun.
        if (!QTest::qWaitFor([thread] { return thread->isPaused() && thread->progress() > 0; }, 30000))
            return nullptr;
        return m_screen.get();
    }
    // The end of loading and the change of the top page are two separate events. Waiting for both
    // keeps a test from clicking on a screen that still shows its scanning page.
    if (!QTest::qWaitFor([this] { return m_screen->isLoadingFinished()
                                         && pageOf(m_screen.get(), "stackedTop") == "pageTopRecover"; },
                         60000))
        return nullptr;
    return m_screen.get();
}

// Goes through the tree, so the screen runs its normal change of kind, and then checks that the
// screen really changed. The events handled at the end let layouts settle before a test reads
// widths or positions.
void TstReviewItems::select(int kind)
{
    QTreeWidgetItem* row = m_screen->categoryItem(kind);
    QVERIFY(row);
    widget<QTreeWidget>(m_screen.get(), "treeList")->setCurrentItem(row);
    QCOMPARE(m_screen->currentType(), kind);
    // Layouts settle.
    QCoreApplication::processEvents();
}

// ------------------------------------------------------------------ views

void TstReviewItems::mediaPathsStayInsideTheScan_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::newRow("working folder") << "/w/scan/decrypt/ab/abcdef" << true;
    QTest::newRow("backup folder") << "/b/backup/ab/abcdef" << true;
    // Each ".." takes one step up: from "/w/scan" to "/w" and then to the parent of "/w". The file
    // named is therefore outside both roots, although the text of the path begins with one of
    // them.
    QTest::newRow("climbs out") << "/w/scan/../../etc/passwd" << false;
    // Steps up within the folder are allowed: this one comes out as "/w/scan/y.jpg". The test
    // creates the folder "x" and the file, so the answer doesn't depend on something that is
    // absent.
    QTest::newRow("climbs out and back") << "/w/scan/x/../y.jpg" << true;
    // Tells a comparison of folders from a comparison of leading characters: "/w/scan-other"
    // begins with "/w/scan" but is a different folder.
    QTest::newRow("sibling with the same start") << "/w/scan-other/a.jpg" << false;
    QTest::newRow("the folder itself") << "/w/scan" << false;
    QTest::newRow("relative") << "scan/a.jpg" << false;
    // One of the roots handed over is empty as well. An empty path must not count as lying inside
    // an empty root.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("home") << "/home/user/.ssh/id_rsa" << false;
}

// Rebuilds the table's paths below a temporary folder and asks PathRoots about each. The file in
// "scan-other" is really created, so that its refusal comes from where it lies and not from its
// absence.
void TstReviewItems::mediaPathsStayInsideTheScan()
{
    QFETCH(QString, path);
    QFETCH(bool, inside);
    // The list view reads only files that exist: the scan's folders of the
    // table ("/w", "/b") are made in a folder of the test's own.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* folder : {"w/scan/decrypt/ab", "w/scan/x", "w/scan-other", "b/backup/ab"})
        QVERIFY(QDir(dir.path()).mkpath(QLatin1String(folder)));
    for (const char* file : {"w/scan/decrypt/ab/abcdef", "b/backup/ab/abcdef", "w/scan/y.jpg", "w/scan-other/a.jpg"}) {
        QFile f(dir.filePath(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Moves the paths of the table into the temporary folder, so "/w/scan/x" becomes that folder's
    // path followed by "/w/scan/x". Other paths, such as the relative one, the empty one and the
    // one under "/home", pass unchanged. The roots go through it too, as both sides must be moved
    // alike.
    const auto local = [&dir](const QString& p) {
        return p.startsWith(QLatin1String("/w/")) || p.startsWith(QLatin1String("/b/")) ? dir.path() + p : p;
    };
    path = local(path);
    // The first root ends in a slash, the second doesn't and the third is empty. The expected
    // answers must hold for all three ways of writing a root.
    const PathRoots roots({local("/w/scan/"), local("/b/backup"), ""}, PathRoots::ParentSteps::Resolve);
    QCOMPARE(roots.contains(path, PathRoots::Want::RegularFile), inside);
}

void TstReviewItems::previewOpensOnlyPicturesOfTheScan_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("shown");
    QTest::newRow("inside the scan") << "scan/a/p.png" << true;
    // The picture at the resolved place exists and can be read, so only its place can be the
    // reason why it isn't shown.
    QTest::newRow("climbing out of it") << "scan/../elsewhere/p.png" << false;
    QTest::newRow("beside it") << "elsewhere/p.png" << false;
    // The path as written lies in the scan, but the file it leads to doesn't. It is the case that
    // a look at the path's text alone would let through.
    QTest::newRow("a link inside it to a picture elsewhere") << "scan/a/link.png" << false;
}

// Opens one picture in the preview, with "scan" as its only media root. The same image is saved
// inside and outside of it, so the rows differ in the path alone.
void TstReviewItems::previewOpensOnlyPicturesOfTheScan()
{
    QFETCH(QString, relative);
    QFETCH(bool, shown);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("scan/a") && QDir(dir.path()).mkpath("elsewhere"));
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(dir.filePath("scan/a/p.png")) && img.save(dir.filePath("elsewhere/p.png")));
    QVERIFY(QFile::link(dir.filePath("elsewhere/p.png"), dir.filePath("scan/a/link.png")));
    // Declared before the dialog and therefore destroyed after it, as the dialog is given its
    // address.
    VqData data(DT_CameraRoll);
    data.addItem(new VqFileItem({"p.png"}, VqFileItem::Photo, dir.filePath(relative)));
    dlgPreviewImage dlg;
    dlg.setMediaRoots({dir.filePath("scan")});
    dlg.setSource(&data, nullptr);
    dlg.setImageMap({{0, 0}});
    // The spy has to exist before the index is set, or a signal sent during setCurrentIndex()
    // would be missed.
    QSignalSpy loaded(&dlg, &dlgPreviewImage::pictureLoaded);
    dlg.setCurrentIndex(0);
    // wait() looks only for a new signal and would run out its ten seconds if the signal had
    // already come, so the spy is asked first. The signal is expected for a refused picture too,
    // with false as its second argument.
    QVERIFY(!loaded.isEmpty() || loaded.wait(10000));
    QCOMPARE(loaded.first().at(1).toBool(), shown);
    QCOMPARE(dlg.shownImage() != nullptr, shown);
    // A picture that is not shown says why the view is empty.
    QCOMPARE(dlg.view()->note().isEmpty(), shown);
}

// An empty detail page stands for a kind that has no detail pane, as with the calls and the camera
// roll.
void TstReviewItems::kindShowsItsView_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("listPage");
    QTest::addColumn<QString>("detailPage");
    QTest::newRow("messages") << int(DT_Message) << "pageDataTable" << "pageDetailMessage";
    QTest::newRow("contacts") << int(DT_Contact) << "pageDataTable" << "pageDetailContact2";
    QTest::newRow("whatsapp") << int(DT_WhatsApp) << "pageDataTable" << "pageDetailWhatsapp";
    QTest::newRow("notes") << int(DT_Note) << "pageDataTable" << "pageDetailNote";
    QTest::newRow("calls") << int(DT_CallHistory) << "pageDataTable" << "";
    QTest::newRow("camera roll") << int(DT_CameraRoll) << "pageDataList" << "";
}

// Follows one kind from the tree to its list page, its detail pane and back to the overview. The
// rows come from the sort model for a table and from the list widget for the grid, and both must
// agree with the stored data.
void TstReviewItems::kindShowsItsView()
{
    QFETCH(int, kind);
    QFETCH(QString, listPage);
    QFETCH(QString, detailPage);
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    // Without this check a kind with no rows would pass the comparison of counts below with 0 on
    // both sides.
    QVERIFY(data(kind)->count(1) > 0);
    select(kind);
    QCOMPARE(pageOf(screen, "stackedData"), QStringLiteral("pageTableData"));
    QCOMPARE(pageOf(screen, "stackedDataList"), listPage);
    const int rows = listPage == "pageDataTable" ? screen->sortModel()->rowCount()
                                                 : widget<QListWidget>(screen, "lstData")->count();
    QCOMPARE(rows, data(kind)->count(1));
    QCOMPARE(widget<QWidget>(screen, "frmDetailSwitch")->isVisible(), !detailPage.isEmpty());
    QCOMPARE(widget<QWidget>(screen, "stackedDetail")->isVisible(), !detailPage.isEmpty());
    if (!detailPage.isEmpty()) {
        QCOMPARE(pageOf(screen, "stackedDetail"), detailPage);
        // Hiding the pane has to bring up the button that shows it again, or the user could not
        // get it back.
        QTest::mouseClick(widget<QToolButton>(screen, "btnDetailHide"), Qt::LeftButton);
        QVERIFY(!widget<QWidget>(screen, "stackedDetail")->isVisible());
        QVERIFY(widget<QWidget>(screen, "btnDetailShow")->isVisible());
    }
    // A table starts on its first row; the grid on nothing.
    if (listPage == "pageDataTable")
        QCOMPARE(screen->currentItemData()->selectedItem(), data(kind)->at(
            screen->sortModel()->mapToSource(screen->sortModel()->index(0, 0)).row(), true));
    // Back to the overview.
    widget<QTreeWidget>(screen, "treeList")->setCurrentItem(screen->categoryItem(DT_Overview));
    // The overview is no kind, so the current type is expected to be -1 here and not the last kind
    // shown.
    QCOMPARE(pageOf(screen, "stackedData"), QStringLiteral("pageDeviceInfo"));
    QCOMPARE(screen->currentType(), -1);
}

// The same empty page has two texts: one when filters hide all rows and one when the kind has no
// rows. The test reaches the first by a search without hits and the second by clearing the data.
void TstReviewItems::emptyPagesSayWhy()
{
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    select(DT_Message);
    auto* noData = widget<QLabel>(screen, "lblNoData");
    QTest::keyClicks(widget<QLineEdit>(screen, "editSearch"), "no such words anywhere");
    QCOMPARE(pageOf(screen, "stackedDataList"), QStringLiteral("pageNoData"));
    QCOMPARE(noData->text(), QStringLiteral("The filtration is empty, please reset the filter conditions."));
    QTest::mouseClick(widget<QToolButton>(screen, "btnSearchClear"), Qt::LeftButton);
    QCOMPARE(pageOf(screen, "stackedDataList"), QStringLiteral("pageDataTable"));
    QCOMPARE(screen->sortModel()->rowCount(), data(DT_Message)->allCount(0));
    // A kind that has lost its rows.
    data(DT_Message)->clear();
    // clear() acts on the stored data directly, so the screen is told to show the kind again
    // before its page is compared.
    screen->showCurrentCategory();
    QCOMPARE(pageOf(screen, "stackedDataList"), QStringLiteral("pageNoData"));
    QCOMPARE(noData->text(), QStringLiteral("The option is empty, please choose another one."));
}

// A width set by the user belongs to the kind. It must outlive a visit to another kind and a new
// search, while the other kinds keep their own widths.
void TstReviewItems::columnWidthsSurviveSwitches()
{
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    auto* table = widget<QTableView>(screen, "tblData");
    select(DT_Contact);
    QVERIFY(widget<QWidget>(screen, "frmTableData")->width() > 500);
    // The columns share the table, no more.
    int sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += table->columnWidth(i);
    QVERIFY(sum < table->viewport()->width());
    // Kept to show that widening the first column leaves its neighbour alone: both widths are
    // compared after the return.
    const int second = table->columnWidth(1);
    // The user widens the first column; the grid of another kind, a search
    // and a return keep it.
    table->horizontalHeader()->resizeSection(0, 231);
    // The camera roll uses the grid, so on the way back the table page itself is shown anew, which
    // is a harder case than going from one table to another.
    select(DT_CameraRoll);
    QCOMPARE(pageOf(screen, "stackedDataList"), QStringLiteral("pageDataList"));
    select(DT_Contact);
    QCOMPARE(pageOf(screen, "stackedDataList"), QStringLiteral("pageDataTable"));
    QCOMPARE(table->columnWidth(0), 231);
    QCOMPARE(table->columnWidth(1), second);
    QTest::keyClicks(widget<QLineEdit>(screen, "editSearch"), "a");
    QCOMPARE(table->columnWidth(0), 231);
    // Another kind has widths of its own.
    select(DT_Message);
    QVERIFY(table->columnWidth(0) != 231);
}

void TstReviewItems::columnsShareTheTable_data()
{
    QTest::addColumn<QVector<int>>("shares");
    QTest::addColumn<QVector<int>>("needs");
    QTest::addColumn<QVector<bool>>("flexible");
    QTest::addColumn<int>("available");
    QTest::addColumn<QVector<int>>("expected");
    // 25, 25 and 50 parts of 400 are 100, 100 and 200. Each is at least the 50 its column needs,
    // so the shares stand as they are.
    QTest::newRow("room to spare: the template's shares") << QVector<int>{25, 25, 50} << QVector<int>{50, 50, 50}
                                                          << QVector<bool>{false, false, false} << 400
                                                          << QVector<int>{100, 100, 200};
    // The shares alone would give 200, 100 and 100, but the date needs 150. The missing 50 comes
    // from the others in proportion to what they have over their needs, 150 and 50: they give 37.5
    // and 12.5. Rounded to whole pixels that leaves 162 and 88, and the sum is 400 again.
    QTest::newRow("a date needs more than its share") << QVector<int>{50, 25, 25} << QVector<int>{50, 150, 50}
                                                      << QVector<bool>{false, false, false} << 400
                                                      << QVector<int>{162, 150, 88};
    // The short fields take their 100 and 150 first. The long text gets the 150 that remain of
    // 400, although it needs 500 and has the largest share.
    QTest::newRow("the long text gives way") << QVector<int>{20, 60, 20} << QVector<int>{100, 500, 150}
                                             << QVector<bool>{false, true, false} << 400
                                             << QVector<int>{100, 150, 150};
    // The short field keeps 150, which leaves 240 for two texts that need 300 and 120. The wider
    // one comes down to 120 before the other loses anything.
    QTest::newRow("two long texts, the wider shortened first") << QVector<int>{1, 1, 1} << QVector<int>{150, 300, 120}
                                                               << QVector<bool>{false, true, true} << 390
                                                               << QVector<int>{150, 120, 120};
    // The two short fields alone need 400 of the 300 there are. The long text falls to the least
    // width, 40, and the sum of 440 makes the table scroll.
    QTest::newRow("not even the short fields fit: the long text gives way, the dates stay whole")
        << QVector<int>{1, 1, 1} << QVector<int>{200, 200, 50} << QVector<bool>{false, false, true} << 300
        << QVector<int>{200, 200, 40};
    // No column here may shrink, so the widths stay at 200 each even with only 50 pixels of room.
    QTest::newRow("short fields wider than the table: scroll bar") << QVector<int>{1, 1} << QVector<int>{200, 200}
                                                                  << QVector<bool>{false, false} << 50
                                                                  << QVector<int>{200, 200};
}

// The widths that the tables' columns get from their needs, the template
// and the room: the fixed columns keep their needs while the long texts can
// give; the sum exceeds the room (the table scrolls) only when the fixed
// columns and the long texts' least widths do.
void TstReviewItems::columnsShareTheTable()
{
    QFETCH(QVector<int>, shares);
    QFETCH(QVector<int>, needs);
    QFETCH(QVector<bool>, flexible);
    QFETCH(int, available);
    QFETCH(QVector<int>, expected);
    // The last argument, 40, is the least width a long text is cut to.
    QCOMPARE(columnfit::fit(shares, needs, flexible, available, 40), expected);
}

void TstReviewItems::namingColumnGivesWayLast_data()
{
    QTest::addColumn<QVector<int>>("needs");
    QTest::addColumn<QVector<bool>>("flexible");
    QTest::addColumn<int>("available");
    QTest::addColumn<QVector<int>>("expected");
    // A name (readable at 160), two dates and a long text (readable at 60).
    const QVector<int> needs{200, 150, 150, 300};
    // The name in column 0 is marked as flexible, just like the long text. What keeps it at 160 is
    // the naming argument of the call and not this list.
    const QVector<bool> flexible{true, false, false, true};
    // The needs add up to exactly 800, so nothing has to shrink.
    QTest::newRow("room for all") << needs << flexible << 800 << QVector<int>{200, 150, 150, 300};
    // The dates take 300 of the 600. The name goes from 200 to its readable 160, and the long text
    // gets the remaining 140.
    QTest::newRow("the long text and the name's excess go first") << needs << flexible << 600
                                                                    << QVector<int>{160, 150, 150, 140};
    // 160 + 150 + 150 + 60 is exactly 520: every column stands at its least width and the table
    // still doesn't scroll.
    QTest::newRow("the long text to its readable width") << needs << flexible << 520
                                                          << QVector<int>{160, 150, 150, 60};
    // With less room than those 520 pixels the widths stay the same, and the sum exceeds the 300
    // available.
    QTest::newRow("no room for the dates: they stay whole, the table scrolls") << needs << flexible << 300
                                                                                << QVector<int>{160, 150, 150, 60};
    // The name needs only 90, less than the readable 160, so it is neither cut nor widened. With
    // 150 for the date and 60 for the text the sum is exactly 300.
    QTest::newRow("a short name keeps all it needs") << QVector<int>{90, 150, 300} << QVector<bool>{false, false, true}
                                                     << 300 << QVector<int>{90, 150, 60};
}

// The column that names the rows keeps a readable width while a long text
// can still give way, even when the kind marks it a long text; the short
// fields never give way.
void TstReviewItems::namingColumnGivesWayLast()
{
    QFETCH(QVector<int>, needs);
    QFETCH(QVector<bool>, flexible);
    QFETCH(int, available);
    QFETCH(QVector<int>, expected);
    // Names the column to protect and the width down to which it may shrink. A name that needs
    // less than this width keeps just what it needs.
    columnfit::Naming naming;
    naming.column = 0;
    naming.readable = 160;
    // The shares and the readable widths have four entries also for the data row with three
    // columns. The expected widths have as many entries as the needs.
    const QVector<int> widths = columnfit::fit({1, 1, 1, 1}, needs, flexible, available, 40, naming, {60, 60, 60, 60});
    QCOMPARE(widths, expected);
    // Over the room only with the floors: the readable name, the whole
    // short fields and the long texts' readable widths.
    int floors = 0;
    // Adds up what the columns may not go below: the name's need up to 160, a long text's need up
    // to 60 and a short field's whole need. For {90, 150, 300} this is 90 + 150 + 60 = 300.
    for (int i = 0; i < needs.size(); ++i)
        floors += i == 0 ? qMin(needs.at(i), 160) : flexible.at(i) ? qMin(needs.at(i), 60) : needs.at(i);
    // With 300 pixels available and floors of 520, a sum of 520 is allowed. With 600 available the
    // sum may not pass 600.
    QVERIFY(std::accumulate(widths.cbegin(), widths.cend(), 0) <= qMax(available, floors));
}

// Each kind is tried in both skins, as fonts and paddings differ between them and change what a
// text needs. The lists hold column numbers counted from 0.
void TstReviewItems::shortFieldsShowWholeInAWideWindow_data()
{
    // The columns whose texts (dates, numbers, durations, call types ...)
    // must never be cut; long texts (messages, addresses, notes) may be.
    QTest::addColumn<QString>("skin");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("whole");
    for (const QString skin : {"default", "dark"}) {
        // Adds one data row with the skin in its name, such as "dark, notes", so a failure tells
        // at once which skin and kind it belongs to.
        auto row = [&](const char* name, int kind, const QList<int>& whole) {
            QTest::newRow(qPrintable(skin + ", " + name)) << skin << kind << whole;
        };
        row("messages", DT_Message, {2});
        row("whatsapp", DT_WhatsApp, {2});
        row("contacts", DT_Contact, {1});
        row("call history", DT_CallHistory, {1, 2, 3, 4});
        row("voicemail", DT_Voicemail, {0, 1, 2});
        row("notes", DT_Note, {1, 2});
        row("calendar", DT_Calendar, {1, 2});
        row("reminders", DT_Reminder, {1, 2, 3, 4});
    }
}

// In a window wide enough, the table fits beside the detail pane without a
// horizontal scroll bar, and the short fields of the first rows are shown
// whole, also after the window grows and shrinks again.
void TstReviewItems::shortFieldsShowWholeInAWideWindow()
{
    QFETCH(QString, skin);
    QFETCH(int, kind);
    QFETCH(QList<int>, whole);
    // Fonts and paddings as the program shows them.
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    // The style sheet belongs to the whole application and would change the sizes in later tests.
    // The guard removes it on every way out, also when a failed check returns early.
    const auto unskin = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    frmRecoverReview* screen = openReview(false, kWideReviewSize);
    QVERIFY(screen);
    select(kind);
    auto* table = widget<QTableView>(screen, "tblData");
    QCOMPARE(pageOf(screen, "stackedDataList"), QStringLiteral("pageDataTable"));
    QVERIFY(screen->sortModel()->rowCount() > 0);
    // The test asks the table's own delegate what it paints, so its answer includes the delegate's
    // margins and its way of shortening.
    auto* delegate = qobject_cast<VqTableDelegate*>(table->itemDelegate());
    QVERIFY(delegate);
    // What the table shows cut of the short fields of the first rows.
    auto cut = [&] {
        // Collects a line for each cell that is cut, at most the first 20 rows. An empty list
        // means success, and otherwise the lines become the message of the failure.
        QStringList out;
        QStyleOptionViewItem option;
        option.initFrom(table);
        option.widget = table;
        option.font = table->font();
        option.fontMetrics = QFontMetrics(table->font());
        const int rows = qMin(20, screen->sortModel()->rowCount());
        for (int c : whole) {
            for (int r = 0; r < rows; ++r) {
                const QModelIndex index = screen->sortModel()->index(r, c);
                option.rect = table->visualRect(index);
                const QString text = index.data().toString();
                const QString shown = delegate->shownText(option, index);
                // A cell is cut in two ways: its text is shortened, or its right edge lies outside
                // the visible part. QRect::right() is the last pixel inside, so in a view 600 wide
                // a cell that ends at 599 passes and one that ends at 600 doesn't.
                if (shown != text || option.rect.right() >= table->viewport()->width())
                    out << QStringLiteral("column %1 shows \"%2\" of \"%3\"").arg(c).arg(shown, text);
            }
        }
        return out;
    };
    // The pane beside the table gives up its room once the layout has run.
    auto check = [&](const char* when) {
        // The retrying macros keep the event loop running until the condition holds or their time
        // is up. On failure they leave only this lambda, so the test goes on after the call.
        QTRY_VERIFY2(!table->horizontalScrollBar()->isVisible(), when);
        // Gathered for the message only: the widths of all columns beside the width of the view
        // show which column took the room.
        QString widths;
        for (int c = 0; c < screen->sortModel()->columnCount(); ++c)
            widths += QString::number(table->columnWidth(c)) + " ";
        QTRY_VERIFY2(cut().isEmpty(), qPrintable(QStringLiteral("%1 (widths %2of %3): %4")
                                                      .arg(QLatin1String(when), widths)
                                                      .arg(table->viewport()->width())
                                                      .arg(cut().join("; "))));
    };
    check("in a wide window");
    // Grows the screen to 1800 pixels and lets the layout run before shrinking it. Without the
    // events in between, the larger size might never reach the columns, and the way back would not
    // be tested.
    screen->resize(kWideReviewSize + QSize(400, 0));
    QCoreApplication::processEvents();
    screen->resize(kWideReviewSize);
    QCoreApplication::processEvents();
    check("after growing and shrinking");
}

void TstReviewItems::namesShowWholeAtTheDefaultSize_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<int>("kind");
    for (const QString skin : {"default", "dark"}) {
        // Only the kind varies here, as the naming column is column 0 for all of them.
        auto row = [&](const char* name, int kind) { QTest::newRow(qPrintable(skin + ", " + name)) << skin << kind; };
        row("messages", DT_Message);
        row("whatsapp", DT_WhatsApp);
        row("contacts", DT_Contact);
        row("call history", DT_CallHistory);
        row("voicemail", DT_Voicemail);
        row("notes", DT_Note);
        row("calendar", DT_Calendar);
        row("reminders", DT_Reminder);
    }
}

// At the size the program opens with, the column that names the rows shows
// typical names whole (two rows that differ only at the end stay apart),
// every other column keeps some room, and the columns fill the table.
void TstReviewItems::namesShowWholeAtTheDefaultSize()
{
    // Gives two records names that differ only at the end, shows the kind at the default size and
    // asks the delegate what is painted of them. Then it checks that the other columns didn't pay
    // for it with all their width.
    QFETCH(QString, skin);
    QFETCH(int, kind);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    const auto unskin = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    frmRecoverReview* screen = openReview(false, kDefaultReviewSize);
    QVERIFY(screen);
    // Names as long as people's and notes' usually are.
    const QStringList names = {QStringLiteral("Frank Morrison-Smith"), QStringLiteral("Frank Morrison-Jones")};
    // Two records are renamed below, so the kind must hold at least two.
    QVERIFY(data(kind)->allCount(0) >= names.size());
    // The names are set before the kind is shown, so that the first fitting of the columns already
    // works with them.
    for (int i = 0; i < names.size(); ++i)
        data(kind)->at(i, false)->setValue(0, names.at(i));
    select(kind);
    auto* table = widget<QTableView>(screen, "tblData");
    QCOMPARE(pageOf(screen, "stackedDataList"), QStringLiteral("pageDataTable"));
    auto* delegate = qobject_cast<VqTableDelegate*>(table->itemDelegate());
    QVERIFY(delegate);
    auto shown = [&] {
        QStringList out;
        QStyleOptionViewItem option;
        option.initFrom(table);
        option.widget = table;
        option.font = table->font();
        option.fontMetrics = QFontMetrics(table->font());
        for (int r = 0; r < screen->sortModel()->rowCount(); ++r) {
            const QModelIndex index = screen->sortModel()->index(r, 0);
            // The table may order its rows in any way and holds other records too, so the two are
            // picked by their text and not by their row.
            if (!names.contains(index.data().toString()))
                continue;
            option.rect = table->visualRect(index);
            out << delegate->shownText(option, index);
        }
        // Makes the result independent of the table's order. "Jones" sorts before "Smith", which
        // is why the expected list has the second name first.
        out.sort();
        return out;
    };
    // The pane beside the table gives up its room once the layout has run.
    QTRY_COMPARE(shown(), QStringList({names.at(1), names.at(0)}));
    // (A kind of many dates may scroll sideways here: its dates stay whole,
    // tests/reviewitems/tst_reviewgeometry.cpp.)
    const int columns = screen->sortModel()->columnCount();
    int sum = 0;
    for (int c = 0; c < columns; ++c) {
        // No column may be squeezed to almost nothing in favour of the name: 32 pixels is the
        // least that is accepted.
        QVERIFY2(table->columnWidth(c) >= 32, qPrintable(QStringLiteral("column %1: %2").arg(c).arg(table->columnWidth(c))));
        sum += table->columnWidth(c);
    }
    // Two pixels of slack are allowed for rounding. A larger gap would mean that the table has
    // unused room at its right edge.
    QVERIFY2(sum >= table->viewport()->width() - 2,
             qPrintable(QStringLiteral("columns %1 of %2").arg(sum).arg(table->viewport()->width())));
}

// Sorts the contacts and picks a row, visits the calls and comes back. The order and the chosen
// item are kept in the kind's data, because the table and its header are shared by the kinds.
void TstReviewItems::sortAndSelectionAreKeptPerKind()
{
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    auto* table = widget<QTableView>(screen, "tblData");
    select(DT_Contact);
    QVERIFY(screen->sortModel()->rowCount() >= 2);
    // Setting the indicator makes the header emit its signal of a changed sort, just as a click on
    // the title does.
    table->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    QCOMPARE(data(DT_Contact)->sortColumn(), 0);
    QCOMPARE(data(DT_Contact)->sortOrder(), Qt::DescendingOrder);
    const QString firstName = screen->sortModel()->index(0, 0).data().toString();
    QVERIFY(firstName >= screen->sortModel()->index(1, 0).data().toString());
    // Row 1 and not row 0, because a table starts on its first row. Finding row 0 selected after
    // the return would prove nothing.
    table->selectRow(1);
    VqAbstractItem* chosen = data(DT_Contact)->selectedItem();
    QVERIFY(chosen);
    QCOMPARE(chosen->value(0), screen->sortModel()->index(1, 0).data().toString());

    select(DT_CallHistory);
    // The calls have not been sorted, so the shared header must drop the contacts' arrow; -1
    // stands for no column.
    QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), -1);
    select(DT_Contact);
    QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), 0);
    QCOMPARE(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(screen->sortModel()->index(0, 0).data().toString(), firstName);
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().row(), 1);
    // The same object and not just an equal name: the selection has to lead to the item chosen
    // before.
    QCOMPARE(data(DT_Contact)->selectedItem(), chosen);
}

// Opens one app's folder and leaves it again. Both levels have two entries, so the counters, the
// back button and the search field are what tells them apart.
void TstReviewItems::appFoldersAndCounters()
{
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    select(DT_AppPhotos);
    auto* list = widget<QListWidget>(screen, "lstData");
    auto* back = widget<QToolButton>(screen, "btnBackToUp");
    QCOMPARE(list->count(), 2);
    QCOMPARE(widget<QLabel>(screen, "lblAppInfo2")->text(), QStringLiteral("Total App: 2"));
    // The three files are two of the camera app and one of the sketch app. The line counts files
    // over all folders, while the one before it counts the folders.
    QCOMPARE(widget<QLabel>(screen, "lblAppInfo3")->text(), QStringLiteral("Total Files: 3"));
    QVERIFY(!back->isVisible());
    QVERIFY(!widget<QWidget>(screen, "frmSearch")->isVisible());
    int camera = -1;
    // A folder is opened by the index stored with its list item and not by its row in the list, so
    // the index is looked up by the app's name.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == "com.example.camera")
            camera = list->item(i)->data(ItemIndexRole).toInt();
    QVERIFY(camera >= 0);

    screen->onLoadSubItems(camera);
    QCOMPARE(list->count(), 2);
    QVERIFY(back->isVisible());
    QVERIFY(widget<QWidget>(screen, "frmSearch")->isVisible());
    QCOMPARE(widget<QLabel>(screen, "lblAppInfo1")->text(), QStringLiteral("com.example.camera"));
    QCOMPARE(widget<QLabel>(screen, "lblAppInfo2")->text(), QStringLiteral("Files: 2"));
    // Everything found is checked after loading, so both files of this folder count as selected.
    QCOMPARE(widget<QLabel>(screen, "lblAppInfo3")->text(), QStringLiteral("Selected: 2"));
    // The files inside are read from the scan's folders only.
    for (const QString& root : screen->mediaRoots())
        QVERIFY(!root.isEmpty());
    // While a folder is open, the kind's data hands out the files inside it. The cast would give
    // null for an item that isn't a file, and the next check covers that.
    auto* file = dynamic_cast<VqFileItem*>(data(DT_AppPhotos)->at(0, true));
    QVERIFY(file && PathRoots(screen->mediaRoots()).contains(file->filePath(), PathRoots::Want::RegularFile));

    // Leaving the folder and coming back to the kind keeps the top level.
    QTest::mouseClick(back, Qt::LeftButton);
    // Two entries again, but now the folders: the hidden back button and the "Total App" text show
    // which level this is.
    QCOMPARE(list->count(), 2);
    QVERIFY(!back->isVisible());
    QCOMPARE(widget<QLabel>(screen, "lblAppInfo2")->text(), QStringLiteral("Total App: 2"));
}

// Showing the grid again starts a new loader with a new generation number. A picture is accepted
// only from the current loader, with its generation and for a row that exists; the test sends each
// wrong kind first and a right one last.
void TstReviewItems::thumbnailsOnlyFromTheCurrentLoader()
{
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    select(DT_CameraRoll);
    auto* list = widget<QListWidget>(screen, "lstData");
    // The loader delivers the pictures of the painted cells.
    QVERIFY(QTest::qWaitFor([this, list] {
        for (int i = 0; i < list->count(); ++i) {
            // A cell is ready when its item has a picture and the list item holds that picture's
            // address as a number under ThumbnailRole. The test compares these addresses and not
            // the pictures' contents.
            auto* file = dynamic_cast<VqFileItem*>(data(DT_CameraRoll)->at(i, true));
            if (!file || !file->thumbnailLoaded() || !file->thumbnail()
                || list->item(i)->data(ThumbnailRole).toLongLong() != qint64(quintptr(file->thumbnail())))
                return false;
        }
        return true;
    }, 10000));
    ThreadLoadThumbnail* old = screen->thumbnailLoader();
    QVERIFY(old);
    // Turns null when the loader is deleted, which lets the test wait for its end without touching
    // an object that may be gone.
    QPointer<ThreadLoadThumbnail> oldPtr(old);
    const int oldGeneration = screen->thumbnailGeneration();
    select(DT_Message);
    select(DT_CameraRoll);
    ThreadLoadThumbnail* current = screen->thumbnailLoader();
    QVERIFY(current && current != old);
    // Two changes of kind raise the number by one only: the messages are shown as a table and need
    // no loader.
    QCOMPARE(screen->thumbnailGeneration(), oldGeneration + 1);
    QListWidgetItem* item = list->item(0);
    QVERIFY(item);

    // A picture of the test's own, whose address can't be that of a real thumbnail. Finding this
    // address under the role means that the signal was accepted.
    QImage picture(4, 4, QImage::Format_RGB32);
    const qint64 address = qint64(quintptr(&picture));
    // The replaced loader ends by itself and is gone.
    QVERIFY(QTest::qWaitFor([&oldPtr] { return oldPtr.isNull(); }, 10000));
    // The right loader but the number of the previous one, as with a picture that was still under
    // way when the grid changed.
    emit current->signalUpdateThumbnail(0, &picture, oldGeneration);
    QVERIFY(item->data(ThumbnailRole).toLongLong() != address);
    // One past the last row and one before the first: neither may change a cell.
    emit current->signalUpdateThumbnail(list->count(), &picture, current->generation());
    emit current->signalUpdateThumbnail(-1, &picture, current->generation());
    QVERIFY(item->data(ThumbnailRole).toLongLong() != address);
    screen->slotUpdateThumbnail(0, &picture, current->generation()); // not from the loader
    QVERIFY(item->data(ThumbnailRole).toLongLong() != address);
    emit current->signalUpdateThumbnail(0, &picture, current->generation());
    QCOMPARE(item->data(ThumbnailRole).toLongLong(), address);
    // The role holds the address of a local variable, while the screen lives on until cleanup().
    // The address must go before the function ends, or a later repaint would read a picture that
    // no longer exists.
    item->setData(ThumbnailRole, QVariant());
}

void TstReviewItems::thumbnailNamesStayApart_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Width as a share of what the first name needs whole.
    QTest::addColumn<int>("percent");
    // The two names of a row differ in a single character shortly before the extension, the part
    // that shortening at the end would lose first.
    QTest::newRow("counters, a little short") << "IMG_0001.JPG" << "IMG_0011.JPG" << 90;
    QTest::newRow("counters, shorter") << "IMG_0001.JPG" << "IMG_0011.JPG" << 75;
    QTest::newRow("long camera names") << "DSC_20230611_130245_0001.HEIC" << "DSC_20230611_130245_0002.HEIC" << 50;
    QTest::newRow("screenshots") << "Screenshot 2023-06-11 at 13.02.45.png" << "Screenshot 2023-06-11 at 13.02.46.png" << 45;
    QTest::newRow("no extension") << "recording-0001" << "recording-0002" << 70;
}

// Captions shortened to the cell keep the end of the stem and the
// extension, so names that differ there still look different; the whole
// name is the item's tool tip.
void TstReviewItems::thumbnailNamesStayApart()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, percent);
    const QFontMetrics fm(QApplication::font());
    // The width is a share of what the first name needs in the font in use, so the test doesn't
    // depend on the font. At 75 percent, a name of 100 pixels gets 75.
    const int width = fm.horizontalAdvance(first) * percent / 100;
    const QString a = VqFileItemDelegate::elideFileName(first, fm, width);
    const QString b = VqFileItemDelegate::elideFileName(second, fm, width);
    QVERIFY2(a != b, qPrintable(a + " / " + b));
    // Each caption has to fit and must contain the ellipsis character, which proves that it was
    // shortened and that the names aren't apart just because both were left whole.
    for (const QString& shown : {a, b}) {
        QVERIFY2(fm.horizontalAdvance(shown) <= width, qPrintable(shown));
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    }
    // For "IMG_0001.JPG" the dot is at 8, and the caption must end with "1.JPG", the last
    // character of the stem and the extension. A name without a dot gives -1 and skips the check.
    const int dot = first.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        QVERIFY2(a.endsWith(first.mid(dot - 1)), qPrintable(a));
    // A name that fits stays whole.
    QCOMPARE(VqFileItemDelegate::elideFileName(first, fm, fm.horizontalAdvance(first)), first);

    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    select(DT_CameraRoll);
    auto* list = widget<QListWidget>(screen, "lstData");
    QVERIFY(list->count() > 0);
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(list->item(i)->toolTip(), list->item(i)->text());
}

// The skin gives the photo tiles their detail button (as its style sheet
// sets the screen's property); a click on it opens the details pop-up with
// the photo's date taken. Without the picture the button has no size and
// nothing opens.
void TstReviewItems::photoDetailsOpenFromTheSkinsButton()
{
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    // Set by hand, because this test loads no skin. It comes before the kind is selected, so the
    // tiles are laid out with the button.
    screen->setProperty("detailInfoTipPicture", QStringLiteral(KAL_SKIN_DIR "/images/review/detail_info.png"));
    select(DT_CameraRoll);
    auto* list = widget<QListWidget>(screen, "lstData");
    QVERIFY(list->isVisible() && list->count() > 0);
    auto* file = dynamic_cast<VqFileItem*>(screen->resultStore()->getVqData(DT_CameraRoll)->at(0, true));
    QVERIFY(file);
    // The thumbnail loader reads the date taken.
    QTRY_VERIFY_WITH_TIMEOUT(!file->detailInfo().dateTaken.isEmpty(), 30000);
    auto* detail = screen->findChild<FrmDetailInfo*>();
    QVERIFY(detail);
    QVERIFY(!detail->isShown());
    // The delegate works out the button's place from the tile's rectangle, which is in the
    // viewport's coordinates. The click below therefore goes to the viewport and not to the list
    // widget.
    const QRect button = screen->fileItemDelegate()->detailButtonRect(list->visualItemRect(list->item(0)));
    QVERIFY(button.width() > 0 && button.height() > 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    QVERIFY(detail->isShown());
    const QString shown = detail->findChild<QLabel*>(QStringLiteral("lblTimeValue"))->text();
    // Compared with the item's own date, as both must come from what the loader read.
    QCOMPARE(shown, file->detailInfo().dateTaken);
}

// The tree and the overview give each kind one count: files, also those
// inside app folders (not apps), and for messages and WhatsApp
// conversations, which both then say so.
void TstReviewItems::treeAndOverviewCountAlike()
{
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    auto* overview = widget<QTableWidget>(screen, "tableDeviceInfo");
    // Splits "Name (12 conversations)" into the name, 12 and the optional word. The first group
    // takes as much as it can, so a name that has brackets of its own still splits at the last
    // pair.
    const QRegularExpression treeText(QStringLiteral("^(.+) \\((\\d+)( conversations?)?\\)$"));
    const QRegularExpression cellText(QStringLiteral("^(\\d+)( conversations?)?$"));
    for (int kind = 0; kind < DT_Count; ++kind) {
        const QString what = VqBackup::dataTypeName(kind);
        // Column 2 of the tree holds name and count together. The overview has them apart: column
        // 1 for what was found and column 2 for the deleted part.
        const QRegularExpressionMatch tree = treeText.match(screen->categoryItem(kind)->text(2));
        const QRegularExpressionMatch found = cellText.match(overview->item(kind, 1)->text());
        const QRegularExpressionMatch deleted = cellText.match(overview->item(kind, 2)->text());
        QVERIFY2(tree.hasMatch() && found.hasMatch() && deleted.hasMatch(), qPrintable(what));
        QCOMPARE(tree.captured(1), what);
        QCOMPARE(tree.captured(2).toInt(), found.captured(1).toInt());
        // A kind without data must show 0 in both places and not an empty text.
        QCOMPARE(found.captured(1).toInt(), data(kind) ? data(kind)->listCount(false) : 0);
        const bool conversations = kind == DT_Message || kind == DT_WhatsApp;
        QCOMPARE(!tree.captured(3).isEmpty(), conversations);
        QCOMPARE(!found.captured(2).isEmpty(), conversations);
        QCOMPARE(!deleted.captured(2).isEmpty(), conversations);
    }
    // The tree's texts, counts and all, are shown whole.
    auto* tree = widget<QTreeWidget>(screen, "treeList");
    // The column gets its width when the layout runs, so this is retried until it has one.
    QTRY_VERIFY(tree->columnWidth(2) > 0);
    const QFontMetrics fm(tree->font());
    for (int kind = 0; kind < DT_Count; ++kind) {
        const QString text = screen->categoryItem(kind)->text(2);
        QTRY_VERIFY2(fm.horizontalAdvance(text) + 8 <= tree->columnWidth(2), qPrintable(text));
    }
    // Three pictures in two apps: three.
    QCOMPARE(overview->item(DT_AppPhotos, 1)->text(), QStringLiteral("3"));
    // The same kind counted in two ways: allCount(0) gives the two folders, while the overview
    // shows the three files inside them.
    QCOMPARE(data(DT_AppPhotos)->allCount(0), 2);
    // More than one is needed, because the text expected next is in the plural.
    QVERIFY(data(DT_Message)->allCount(1) > 1);
    QCOMPARE(overview->item(DT_Message, 1)->text(),
             QStringLiteral("%1 conversations").arg(data(DT_Message)->allCount(1)));
}

void TstReviewItems::defaultPictureByTypeAndName_data()
{
    QTest::addColumn<int>("fileType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("property");
    QTest::newRow("photo") << int(VqFileItem::Photo) << "a.jpg" << "defaultPhotoImg";
    QTest::newRow("video") << int(VqFileItem::Video) << "a.mov" << "defaultVideo";
    QTest::newRow("audio") << int(VqFileItem::Audio) << "a.m4a" << "defaultAudio";
    QTest::newRow("folder") << int(VqFileItem::Folder) << "com.example" << "defaultFolderImg";
    QTest::newRow("vcard") << int(VqFileItem::VCard) << "a.vcf" << "defaultVCFImg";
    QTest::newRow("other") << int(VqFileItem::Other) << "a.txt" << "defaultOther";
    QTest::newRow("word, upper case") << int(VqFileItem::Other) << "a.DOCX" << "defaultDocImg";
    QTest::newRow("excel") << int(VqFileItem::Other) << "b.xlsx" << "defaultExcelImg";
    // "b.xls.pdf" has two known suffixes, and only the last one decides.
    QTest::newRow("last suffix counts") << int(VqFileItem::Other) << "b.xls.pdf" << "defaultPDFImg";
    // Here "pdf" is the whole name and not a suffix, so the picture for other files is expected.
    QTest::newRow("no suffix") << int(VqFileItem::Other) << "pdf" << "defaultOther";
}

// Gives every picture property a file of one plain colour and recognises the chosen property by
// the colour that comes back. The screen needs no backup for this.
void TstReviewItems::defaultPictureByTypeAndName()
{
    QFETCH(int, fileType);
    QFETCH(QString, name);
    QFETCH(QString, property);
    frmRecoverReview screen;
    // A property's place in this list sets its colour: a hue of 36 times the index, from 0 to 288.
    // The nine hues are far enough apart not to be mistaken for each other.
    const QStringList properties = {"defaultPhotoImg", "defaultVideo",     "defaultAudio",
                                    "defaultOther",    "defaultDocImg",    "defaultExcelImg",
                                    "defaultPDFImg",   "defaultFolderImg", "defaultVCFImg"};
    // Each property gets a picture of its own colour.
    for (int i = 0; i < properties.size(); ++i) {
        QImage img(40, 40, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 36, 255, 255));
        const QString path = m_home.filePath(properties[i] + ".png");
        QVERIFY(img.save(path));
        // setProperty() returns true only for a property that the class declares, so this check
        // also catches a name that the screen doesn't have.
        QVERIFY(screen.setProperty(properties[i].toLatin1().constData(), path));
    }
    VqFileItem item({name}, fileType, QString());
    QImage* picture = screen.defaultThumbnail(&item);
    QVERIFY(picture);
    const QColor expected = QColor::fromHsv(properties.indexOf(property) * 36, 255, 255);
    // Dividing by 4 forgives a small shift of the hue: index 1 has hue 36, and 36 to 39 all give
    // 9. The pixel in the middle is taken, because the picture may have been scaled.
    QCOMPARE(picture->pixelColor(picture->width() / 2, picture->height() / 2).hue() / 4, expected.hue() / 4);
    // One picture per entry, loaded once.
    VqFileItem other({name}, fileType, QString());
    // The same address and not just the same look: a second file of this type must not load the
    // picture again.
    QCOMPARE(screen.defaultThumbnail(&other), picture);
}

// ------------------------------------------------------ search and filters

void TstReviewItems::searchAndDeletedFilter()
{
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    select(DT_CameraRoll);
    auto* list = widget<QListWidget>(screen, "lstData");
    auto* deleted = widget<QCheckBox>(screen, "checkOnlyDisplayDeleted");
    auto* result = widget<QLabel>(screen, "lblSearchResult");
    auto* edit = widget<QLineEdit>(screen, "editSearch");
    QCOMPARE(list->count(), 3);
    QVERIFY(deleted->isVisible());
    QVERIFY(!result->isVisible());

    // Leaves IMG_0003.JPG alone, the photo that the library marks as trashed.
    deleted->setChecked(true);
    QCOMPARE(list->count(), 1);
    QVERIFY(list->item(0)->data(DeletedRole).toBool());
    QCOMPARE(result->text(), QStringLiteral("Files filtered: 1 item(s)"));
    deleted->setChecked(false);
    QCOMPARE(list->count(), 3);

    // Typed in small letters although the file is named in capitals, so the search must not depend
    // on case.
    QTest::keyClicks(edit, "img_0002");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("IMG_0002.JPG"));
    QVERIFY(widget<QToolButton>(screen, "btnSearchClear")->isEnabled());
    QVERIFY(result->isVisible());

    // "Show by" of the camera roll: pictures and videos.
    auto* showBy = widget<QComboBox>(screen, "cmbShowMethod");
    QVERIFY(widget<QWidget>(screen, "frmShowChooseBg")->isVisible());
    QCOMPARE(showBy->count(), 3);
    // The third entry, together with the search text, leaves no photo, so the grid gives way to
    // the empty page. The filters work together and don't replace each other.
    showBy->setCurrentIndex(2);
    QCOMPARE(pageOf(screen, "stackedDataList"), QStringLiteral("pageNoData"));

    // Each kind keeps its own filters; coming back shows them again.
    select(DT_Message);
    QVERIFY(edit->text().isEmpty());
    QVERIFY(!widget<QWidget>(screen, "frmShowChooseBg")->isVisible());
    select(DT_CameraRoll);
    QCOMPARE(edit->text(), QStringLiteral("img_0002"));
    QCOMPARE(showBy->currentIndex(), 2);
    // Taking back this one filter leaves the search in force, hence one photo and not three.
    showBy->setCurrentIndex(0);
    QCOMPARE(list->count(), 1);

    // Messages: the search looks through every column.
    select(DT_Message);
    // The number of rows before the search, as an upper limit for the hits.
    const int all = screen->sortModel()->rowCount();
    const QString contact = screen->sortModel()->index(0, 0).data().toString();
    QTest::keyClicks(edit, contact);
    const int found = screen->sortModel()->rowCount();
    QVERIFY(found >= 1 && found <= all);
    // The hit may be in any column, so a row fails only when none of its cells contains the text.
    for (int r = 0; r < found; ++r) {
        bool hit = false;
        for (int c = 0; c < screen->sortModel()->columnCount(); ++c)
            hit = hit || screen->sortModel()->index(r, c).data().toString().contains(contact, Qt::CaseInsensitive);
        QVERIFY(hit);
    }
}

// A sort column of -1 leaves the kind unsorted. The last column says where the search text is
// taken from: for the calls it is column 1, so the text isn't from the column they are sorted by.
void TstReviewItems::backgroundSearchShowsWhatTheScreenWould_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("textFromColumn");
    QTest::newRow("messages by date, newest first") << int(DT_Message) << 2 << int(Qt::DescendingOrder) << 0;
    QTest::newRow("calls by name") << int(DT_CallHistory) << 0 << int(Qt::AscendingOrder) << 1;
    QTest::newRow("contacts unsorted") << int(DT_Contact) << -1 << int(Qt::AscendingOrder) << 0;
    QTest::newRow("camera roll") << int(DT_CameraRoll) << -1 << int(Qt::AscendingOrder) << 0;
}

// A search in the background ends with the rows, order and page a search
// in the screen's own thread shows.
void TstReviewItems::backgroundSearchShowsWhatTheScreenWould()
{
    // Records what a search in the screen's own thread shows, then switches to background
    // searching and expects the same lists, also after deleting the text and after a change of
    // kind.
    QFETCH(int, kind);
    QFETCH(int, sortColumn);
    QFETCH(int, order);
    QFETCH(int, textFromColumn);
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    select(kind);
    auto* edit = widget<QLineEdit>(screen, "editSearch");
    auto* table = widget<QTableView>(screen, "tblData");
    auto* list = widget<QListWidget>(screen, "lstData");
    if (sortColumn >= 0)
        table->horizontalHeader()->setSortIndicator(sortColumn, Qt::SortOrder(order));
    // Three characters of the first item's value, so there is at least one hit. The camera roll
    // gives "IMG", which all three photos share.
    const QString text = data(kind)->at(0, true)->value(textFromColumn).left(3);
    QVERIFY(!text.isEmpty());
    // Reads the rows from whichever page is showing. On the page for no data it returns an empty
    // list, so a search that wrongly finds nothing shows up as a difference.
    const auto shown = [&] {
        QStringList rows;
        if (pageOf(screen, "stackedDataList") == "pageDataList") {
            for (int i = 0; i < list->count(); ++i)
                rows << list->item(i)->text();
        } else if (pageOf(screen, "stackedDataList") == "pageDataTable") {
            for (int r = 0; r < screen->sortModel()->rowCount(); ++r)
                rows << screen->sortModel()->index(r, 0).data().toString() + '|'
                        + screen->sortModel()->index(r, 1).data().toString();
        }
        return rows;
    };
    QTest::keyClicks(edit, text);
    const QStringList inThread = shown();
    QVERIFY(!inThread.isEmpty());
    QTest::mouseClick(widget<QToolButton>(screen, "btnSearchClear"), Qt::LeftButton);
    const QStringList everything = shown();

    // From here on even the smallest list is searched in the background. The two lists to compare
    // with had to be taken before this line.
    screen->setSearchInBackgroundFrom(0);
    // Typed fast: only the whole text's result is shown, and meanwhile the
    // field keeps what was typed.
    QTest::keyClicks(edit, text);
    // Checked right after typing, before the event loop has run for long: it proves that the
    // background path is in use.
    QVERIFY(screen->isSearchPending());
    QCOMPARE(edit->text(), text);
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isSearchPending(); }, 10000));
    QCOMPARE(edit->text(), text);
    QCOMPARE(shown(), inThread);
    QCOMPARE(data(kind)->filterText(-1), text);
    // One key press per character, so the text shrinks step by step, and only the end state with
    // all rows counts.
    for (int i = 0; i < text.size(); ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    QVERIFY(QTest::qWaitFor([screen] { return !screen->isSearchPending(); }, 10000));
    QCOMPARE(shown(), everything);
    // A kind left while its search runs keeps the text typed.
    QTest::keyClicks(edit, text);
    select(DT_Overview == kind ? DT_Message : DT_Note);
    select(kind);
    QCOMPARE(edit->text(), text);
    // Compared without waiting: showing the kind again must already apply the text kept for it.
    QCOMPARE(shown(), inThread);
}

// ------------------------------------------------------------------ checks

void TstReviewItems::checksAgreeAcrossTreeHeaderRowsAndFolders()
{
    // Changes a check in each place in turn (a row, the header, the tree, the root, a folder) and
    // reads the others after each step. The steps build on one another, so their order matters.
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    QTreeWidgetItem* root = screen->categoryItem(DT_Overview);
    auto* header = qobject_cast<CheckBoxHeaderView*>(widget<QTableView>(screen, "tblData")->horizontalHeader());
    QVERIFY(header);
    // After loading every row found is checked, as the tree says.
    QCOMPARE(root->checkState(0), Qt::Checked);
    // count(17) follows the checks: it equals count(1) while every row is checked and drops to 0
    // below, once the kind is unchecked.
    QCOMPARE(data(DT_Message)->count(17), data(DT_Message)->count(1));

    select(DT_Message);
    QTreeWidgetItem* messages = screen->categoryItem(DT_Message);
    QCOMPARE(header->checkState(), int(Qt::Checked));
    // One row unchecked in the table.
    screen->sortModel()->setData(screen->sortModel()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(header->checkState(), int(Qt::PartiallyChecked));
    QCOMPARE(messages->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(root->checkState(0), Qt::PartiallyChecked);
    // The header box checks all again.
    header->setCheckState(Qt::Checked);
    QCOMPARE(data(DT_Message)->count(17), data(DT_Message)->count(1));
    QCOMPARE(messages->checkState(0), Qt::Checked);
    QCOMPARE(root->checkState(0), Qt::Checked);
    // Unchecking the kind in the tree unchecks its rows.
    messages->setCheckState(0, Qt::Unchecked);
    QCOMPARE(data(DT_Message)->count(17), 0);
    QCOMPARE(header->checkState(), int(Qt::Unchecked));
    // Partly and not unchecked, as the other kinds still have their checks.
    QCOMPARE(root->checkState(0), Qt::PartiallyChecked);
    // The root checks every kind.
    root->setCheckState(0, Qt::Checked);
    QCOMPARE(messages->checkState(0), Qt::Checked);
    QCOMPARE(data(DT_Message)->count(17), data(DT_Message)->count(1));
    QCOMPARE(data(DT_Contact)->listCount(true), data(DT_Contact)->listCount(false));

    // Folders: unchecking one app's folder leaves the kind partly checked;
    // inside the other app, "Uncheck All" unchecks only its files.
    select(DT_AppPhotos);
    auto* list = widget<QListWidget>(screen, "lstData");
    QTreeWidgetItem* apps = screen->categoryItem(DT_AppPhotos);
    int camera = -1;
    int sketch = -1;
    // The conditional expression names a variable and not a value, so the index goes into camera
    // for that app and into sketch for the other one.
    for (int i = 0; i < list->count(); ++i)
        (list->item(i)->text() == "com.example.camera" ? camera : sketch) = list->item(i)->data(ItemIndexRole).toInt();
    screen->onLoadSubItems(sketch);
    // QAction::trigger() does nothing on a disabled action, so the counts below also show that the
    // action was enabled.
    screen->findChild<QAction*>(QStringLiteral("actionUncheckAll"))->trigger();
    // Of three files only the sketch app's one lost its check. The two of the camera app stay
    // checked, although the action is called "Uncheck All".
    QCOMPARE(data(DT_AppPhotos)->listCount(true), 2);
    QCOMPARE(widget<QLabel>(screen, "lblAppInfo3")->text(), QStringLiteral("Selected: 0"));
    screen->onBackToDisplayFolder();
    QCOMPARE(apps->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(list->item(list->row(list->findItems("com.example.sketch", Qt::MatchExactly).value(0)))->checkState(),
             Qt::Unchecked);
    QCOMPARE(list->findItems("com.example.camera", Qt::MatchExactly).value(0)->checkState(), Qt::Checked);
    QCOMPARE(header->checkState(), int(Qt::PartiallyChecked));
    Q_UNUSED(camera)
    // Highlighted rows of the grid.
    list->clearSelection();
    // Selecting the sketch folder alone makes the next action add its single file, which brings
    // the count from 2 back to 3.
    list->findItems("com.example.sketch", Qt::MatchExactly).value(0)->setSelected(true);
    screen->findChild<QAction*>(QStringLiteral("actionCheckHighlighted"))->trigger();
    QCOMPARE(data(DT_AppPhotos)->listCount(true), 3);
    // The last unchecked file is checked again, so the root returns from partly to fully checked.
    QCOMPARE(root->checkState(0), Qt::Checked);
}

// Unchecking a kind reaches all its photos, also those that a filter hides, and leaves the filter
// in force afterwards. Checking it clears the search text and the box, so that what is checked is
// also what is shown.
void TstReviewItems::uncheckingAKindBringsBackItsFilters()
{
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    select(DT_CameraRoll);
    auto* list = widget<QListWidget>(screen, "lstData");
    auto* edit = widget<QLineEdit>(screen, "editSearch");
    auto* deleted = widget<QCheckBox>(screen, "checkOnlyDisplayDeleted");
    QTreeWidgetItem* kind = screen->categoryItem(DT_CameraRoll);
    deleted->setChecked(true);
    QCOMPARE(list->count(), 1);

    // Checking the kind means every photo: the filters go.
    kind->setCheckState(0, Qt::Unchecked);
    // All three photos lost their checks, although only one was on screen.
    QCOMPARE(data(DT_CameraRoll)->listCount(true), 0);
    // Unchecking brought the filter back: list and box agree.
    QVERIFY(deleted->isChecked());
    QCOMPARE(list->count(), 1);
    // count(1) follows the filter and gives 1, while listCount() above covers the whole kind.
    QCOMPARE(data(DT_CameraRoll)->count(1), 1);

    // Both filters are now set, the box and the text, so the check that follows has to clear the
    // two together.
    QTest::keyClicks(edit, "img_000");
    kind->setCheckState(0, Qt::Checked);
    QCOMPARE(data(DT_CameraRoll)->listCount(true), 3);
    QVERIFY(edit->text().isEmpty());
    QVERIFY(!deleted->isChecked());
    QCOMPARE(list->count(), 3);
}

// Two numbers stand for groups: -1 for all enabled kinds and -2 for all of them except the
// messages. The test turns them into the real list.
void TstReviewItems::rootFollowsTheKinds_data()
{
    QTest::addColumn<QList<int>>("unchecked");
    QTest::addColumn<bool>("emptyMessages");
    QTest::addColumn<int>("root");
    QTest::newRow("all checked") << QList<int>{} << false << int(Qt::Checked);
    QTest::newRow("one unchecked") << QList<int>{DT_Contact} << false << int(Qt::PartiallyChecked);
    QTest::newRow("all unchecked") << QList<int>{-1} << false << int(Qt::Unchecked);
    // A kind without records has no say: the messages are empty, so unchecking them leaves the
    // root checked. The next row is the reverse, where their check alone doesn't make the root
    // partly checked.
    QTest::newRow("checked, an empty kind unchecked") << QList<int>{DT_Message} << true << int(Qt::Checked);
    QTest::newRow("unchecked, an empty kind checked") << QList<int>{-2} << true << int(Qt::Unchecked);
}

void TstReviewItems::rootFollowsTheKinds()
{
    QFETCH(QList<int>, unchecked);
    QFETCH(bool, emptyMessages);
    QFETCH(int, root);
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    if (emptyMessages)
        data(DT_Message)->clear();
    // Only rows that can be used take part. The messages must still be among them after clear(),
    // or the rows about an empty kind would test nothing.
    QList<int> kinds;
    for (int k = 0; k < DT_Count; ++k)
        if (!screen->categoryItem(k)->isDisabled())
            kinds << k;
    QVERIFY(kinds.contains(DT_Message) && kinds.contains(DT_Contact));
    QList<int> toUncheck = unchecked;
    if (unchecked == QList<int>{-1})
        toUncheck = kinds;
    if (unchecked == QList<int>{-2}) {
        toUncheck = kinds;
        toUncheck.removeAll(DT_Message);
    }
    for (int k : toUncheck)
        screen->categoryItem(k)->setCheckState(0, Qt::Unchecked);
    // The root is read after all the changes, since each one may have moved it through the partly
    // checked state.
    QCOMPARE(int(screen->categoryItem(DT_Overview)->checkState(0)), root);
    // A click on a partly checked root checks it, and every kind with it.
    if (root == Qt::PartiallyChecked) {
        screen->categoryItem(DT_Overview)->setCheckState(0, Qt::Checked);
        QCOMPARE(screen->categoryItem(DT_Overview)->checkState(0), Qt::Checked);
        for (int k : kinds)
            QCOMPARE(screen->categoryItem(k)->checkState(0), Qt::Checked);
    }
}

// Walks through the forms of the line: all selected, none selected, none selected with a filter,
// and one row selected.
void TstReviewItems::statusLineTexts()
{
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    VqBackup* store = screen->resultStore();
    auto* info = widget<QLabel>(screen, "lblInfo");
    // The expected totals are added up from the store, so the test doesn't fix numbers that change
    // with the fixture.
    int count = 0;
    qint64 bytes = 0;
    for (int k = 0; k < DT_Count; ++k) {
        count += store->listCount(k, false);
        bytes += store->listSize(k, false);
    }
    QVERIFY(count > 10);
    // The line is expected in KB with two decimals, for example "1.50 KB" for 1536 bytes. That
    // form needs a total below 1024 * 1024 bytes, which this check secures.
    QVERIFY(bytes > 0 && bytes < 1024 * 1024);
    const QString size = QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 2);
    // Each arg() replaces every occurrence of its number, so the same count and size appear in
    // both halves: after loading everything is selected.
    QCOMPARE(info->text(), QStringLiteral("Total: %1 item(s) %2   selected: %1 item(s) %2").arg(count).arg(size));

    screen->categoryItem(DT_Overview)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(info->text(), QStringLiteral("Files Found: %1 item(s) (%2)").arg(count).arg(size));
    select(DT_Message);
    const QString contact = screen->sortModel()->index(0, 0).data().toString();
    QTest::keyClicks(widget<QLineEdit>(screen, "editSearch"), contact);
    QVERIFY(screen->sortModel()->rowCount() > 0);
    // Only the words change with a filter. The count and the size are still those of the whole
    // scan.
    QCOMPARE(info->text(), QStringLiteral("Files Filtered: %1 item(s) (%2)").arg(count).arg(size));

    // One checked row of a kind without sizes.
    screen->sortModel()->setData(screen->sortModel()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    // Messages carry no size, so one selected row adds 1 to the count and nothing to the bytes.
    QCOMPARE(info->text(), QStringLiteral("Total: %1 item(s) %2   selected: 1 item(s) 0.00 B").arg(count).arg(size));
}

// ------------------------------------------------------------ context menu

void TstReviewItems::contextMenu_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("checks");
    // Enabled actions, in menu order, "|" for a separator.
    QTest::addColumn<QString>("enabled");
    // Separators are listed although their neighbours are disabled, which is why two can stand
    // side by side.
    QTest::newRow("nothing selected, all checked")
        << "none" << "all" << "Recover Checked,|,|,Uncheck All";
    QTest::newRow("nothing selected, none checked") << "none" << "none" << "|,|,Check All";
    // One of the two selected rows is checked and the other isn't, so checking and unchecking both
    // have something to do and both are enabled.
    QTest::newRow("mixed selection") << "first two" << "first"
                                     << "Recover Checked,Recover Highlighted,|,Check Highlighted,"
                                        "Uncheck Highlighted,|,Check All,Uncheck All";
    QTest::newRow("checked selection") << "first two" << "all"
                                       << "Recover Checked,Recover Highlighted,|,Uncheck Highlighted,|,Uncheck All";
}

// Sets up checks and selection, asks for the menu and compares two lists: all entries, which must
// stay in place, and the enabled ones.
void TstReviewItems::contextMenu()
{
    QFETCH(QString, selection);
    QFETCH(QString, checks);
    QFETCH(QString, enabled);
    frmRecoverReview* screen = openReview();
    QVERIFY(screen);
    // Ends up as the first of these kinds with two rows or more, as the cases select two rows.
    int kind = -1;
    for (int k : {DT_Message, DT_CallHistory, DT_Contact, DT_Note, DT_Calendar, DT_Reminder})
        if (kind < 0 && data(k)->count(1) >= 2)
            kind = k;
    QVERIFY(kind >= 0);
    select(kind);
    auto* table = widget<QTableView>(screen, "tblData");
    QSortFilterProxyModel* model = screen->sortModel();
    if (checks != "all") {
        // The whole kind is unchecked first, and then the one row is checked. The other way round
        // the row would lose its check again.
        screen->categoryItem(kind)->setCheckState(0, Qt::Unchecked);
        if (checks == "first")
            model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    }
    // A table starts with its first row selected. Without this line the case with nothing selected
    // would have a selection.
    table->clearSelection();
    if (selection == "first two") {
        // The Rows flag extends the selection to the whole row, as a click in the table does.
        table->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->selectionModel()->select(model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    emit table->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = screen->recordContextMenu();
    QVERIFY(menu);
    QStringList all;
    QStringList on;
    // A disabled entry goes only into the first list, so an action that is missing altogether
    // isn't mistaken for one that is just disabled.
    for (QAction* a : menu->actions()) {
        all << (a->isSeparator() ? "|" : a->text());
        if (a->isSeparator() || a->isEnabled())
            on << (a->isSeparator() ? "|" : a->text());
    }
    QCOMPARE(all.join(','), QStringLiteral("Recover Checked,Recover Highlighted,|,Check Highlighted,"
                                           "Uncheck Highlighted,|,Check All,Uncheck All"));
    QCOMPARE(on.join(','), enabled);
    // A new menu replaces the old one.
    QPointer<QMenu> first(menu);
    emit table->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(first.isNull() || first != screen->recordContextMenu());
    QVERIFY(screen->recordContextMenu());
    // Closes the pop-up, so that it isn't still open when cleanup() destroys the screen.
    screen->recordContextMenu()->close();
}

// Holds the loader paused, tries to uncheck, to recover, to restore and to open the menu, and then
// lets the scan finish to see that everything found is selected.
void TstReviewItems::whileLoadingChecksStayAndRecoveryWaits()
{
    frmRecoverReview* screen = openReview(true);
    QVERIFY(screen);
    QVERIFY(screen->isLoading());
    auto* info = widget<QLabel>(screen, "lblInfo");
    QTreeWidgetItem* root = screen->categoryItem(DT_Overview);

    // Nothing found so far can be unchecked.
    root->setCheckState(0, Qt::Unchecked);
    QCOMPARE(root->checkState(0), Qt::Checked);
    auto* header = qobject_cast<CheckBoxHeaderView*>(widget<QTableView>(screen, "tblData")->horizontalHeader());
    // Checked first, so that the step to unchecked is a real change which the screen has to take
    // back.
    header->setCheckState(Qt::Checked);
    header->setCheckState(Qt::Unchecked);
    QCOMPARE(header->checkState(), int(Qt::Checked));
    // The status line counts everything as selected.
    const QString text = info->text();
    // The pause may come before or after the first records are found, so both texts are right at
    // this point.
    QVERIFY2(text.startsWith("Total: ") || text.startsWith("Files Found: 0"), qPrintable(text));

    // Recovery and restore wait for the end of the scan.
    QTest::mouseClick(widget<QToolButton>(screen, "btnRecover"), Qt::LeftButton);
    // Emitting the signal reaches the screen's handler whether or not the button can be clicked at
    // the moment. A mouse click would depend on that.
    emit widget<QToolButton>(screen, "btnRestore")->clicked();
    QCOMPARE(boxTexts(), QStringList({"You can only recover iOS data when the scanning is completed, please wait...",
                                      "You can only restore iOS data when the scanning is completed, please wait..."}));
    // No context menu while loading.
    emit widget<QTableView>(screen, "tblData")->customContextMenuRequested(QPoint(1, 1));
    QVERIFY(!screen->recordContextMenu());

    screen->loadingThread()->resume();
    QVERIFY(QTest::qWaitFor([screen] { return screen->isLoadingFinished(); }, 60000));
    QTRY_COMPARE(pageOf(screen, "stackedTop"), QStringLiteral("pageTopRecover"));
    int count = 0;
    for (int k = 0; k < DT_Count; ++k)
        count += screen->resultStore()->listCount(k, false);
    // The count after the end of the scan is the same in both halves of the line: nothing tried
    // during loading may have removed a check.
    QVERIFY(info->text().startsWith(QStringLiteral("Total: %1 item(s)").arg(count)));
    QVERIFY(info->text().contains(QStringLiteral("selected: %1 item(s)").arg(count)));
}

// Creates the application and runs the test slots in the order of their declaration. The class
// with Q_OBJECT stands in a source file, so moc's output is included after it.
QTEST_MAIN(TstReviewItems)
#include "tst_reviewitems.moc"
