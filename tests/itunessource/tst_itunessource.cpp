/*
 * Builds a set of iTunes backup folders once in a temporary directory, then creates start screens
 * over them and compares their table, buttons and signals with the known values. Before a test
 * function or data row runs, the shared manager is pointed back at the standard root and the
 * queued dialog answers and message history are cleared. A screen searches the current roots while
 * it is constructed, so a test that needs other folders sets the roots first. A row carries its
 * backup's index in a user role; Start and double-click emit that index, while Select emits a
 * path. The program's own main pins the time zone, which the expected date texts depend on.
 */
#include "BoxAnswers.h"
#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "CustomTable.h"
#include "ITunesTableWidgetItem.h"
#include "JxFileDialog.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "Log.h"
#include "UICommonUtils.h"
#include "frmRecoverStartup.h"
#include "pages/ITunesPage.h"

#include <QtTest>
#include <QtWidgets>

#include <ctime>

// The iTunes page of the start screen over backup folders built by the
// tests: what the table shows, and what Start, double-click and Select hand
// over to the main window.
class TstiTunesSource : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order declared here, with this one first and once. The
    // folders it writes are shared by the tests after it, so a test that needs a changed backup
    // writes its own under another root.
    void initTestCase();
    void init();
    void listShowsValuesFromTheBackupFiles();
    void rowIconsFollowKindAndEncryption();
    void dateItemsSortByTime_data();
    void dateItemsSortByTime();
    void tableSortsLargeSizesInOrder();
    void startAndDoubleClickHandOverOnce();
    void columnsFitTheirTexts_data();
    void columnsFitTheirTexts();
    void emptyListDisablesStart();
    void partialCopyIsListedAndMarked();
    void selectFolder_data();
    void selectFolder();
    void retranslation();

private:
    // Writes a 16 x 16 PNG of one colour into the temporary directory and returns its path, ready
    // for a url() in a style sheet.
    QString icon(const QString& name, const QColor& color);

    // Holds the settings file, the log, the icons and the backup roots; it is deleted with the
    // test object, so paths into it are good only while that object lives.
    QTemporaryDir m_dir;
    QString m_root;
    // Exists but has no entries, so a search finds nothing there and also has nothing to refuse.
    QString m_emptyRoot;
    // Taken from the fixture's result rather than put together here, so the tests don't depend on
    // how the fixture names its folders.
    QString m_annaPath;
    QString m_notBackup;
    QString m_log;
};

namespace {

// Looks the table up by its object name, so renaming it in the form makes this return null, as it
// does for the buttons below.
CustomTableWidget* tableOf(frmRecoverStartup& s)
{
    return s.findChild<CustomTableWidget*>(QStringLiteral("tbliTunesBackup"));
}

QToolButton* button(frmRecoverStartup& s, const char* name)
{
    return s.findChild<QToolButton*>(QLatin1String(name));
}

QStringList column(QTableWidget* t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QStringLiteral("<none>"));
    return out;
}

// Samples one pixel inside an 8 x 8 rendering, which is enough because the test icons have a
// single colour. A null icon gives an invalid QColor, which is equal to none of the expected
// colours.
QColor iconColour(const QIcon& icon)
{
    return icon.isNull() ? QColor() : icon.pixmap(8, 8).toImage().pixelColor(4, 4);
}

// Translates the screen's own texts only; everything else stays English.
class FakeTranslator : public QTranslator {
public:
    // A translator with no loaded file counts as empty, and Qt sends no language change event when
    // an empty one is installed. Without this override the screens would not be told to translate
    // their texts again.
    bool isEmpty() const override { return false; }
    // A null string means "no translation here", so Qt goes on to the next translator and at last
    // to the source text. That happens for other contexts and for texts of this screen that are
    // not in the map.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "frmRecoverStartup") != 0)
            return QString();
        static const QHash<QString, QString> map = {
            {"Name", "Nom"},
            {"Latest Backup Date", "Dernière sauvegarde"},
            {"Serial Number", "Numéro de série"},
            {"Unknown", "Inconnu"},
            {"No relevant iTunes backup file found!", "Aucune sauvegarde iTunes trouvée !"},
        };
        return map.value(QString::fromUtf8(source));
    }
};

} // namespace

QString TstiTunesSource::icon(const QString& name, const QColor& color)
{
    const QString path = m_dir.filePath(name + ".png");
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(color);
    img.save(path);
    return path;
}

void TstiTunesSource::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Moves the settings into the temporary directory before a screen is built, so that the tests
    // neither read nor change the user's own settings.
    JxSettings::instance()->setFileName(m_dir.filePath("settings.ini"));
    m_log = m_dir.filePath("log.txt");
    SetLogfile2(m_log.toLocal8Bit().constData(), 1 << 20);
    SetLogLevel(1);

    m_root = m_dir.filePath("MobileSync/Backup");
    m_emptyRoot = m_dir.filePath("empty");
    QVERIFY(QDir().mkpath(m_root));
    QVERIFY(QDir().mkpath(m_emptyRoot));

    // The three good backups differ in kind, date and encryption, so a mixed-up row, icon or sort
    // order shows. They are written in the order 2015, 2013, 2024, which is neither ascending nor
    // descending by date.
    BackupFixture::Options anna;
    anna.udid = "aaaa000000000000000000000000000000000001";
    anna.deviceName = "Anna";
    anna.productType = "iPhone8,1";
    anna.productVersion = "13.3";
    anna.serialNumber = "SERANNA";
    // Given in UTC, which equals local time here because main sets TZ to UTC; the table is
    // therefore expected to show 10:00 unchanged.
    anna.lastBackupDate = QDateTime(QDate(2015, 6, 1), QTime(10, 0), Qt::UTC);
    const auto written = BackupFixture::write(m_root, anna);
    QVERIFY(written.ok);
    m_annaPath = written.path;

    BackupFixture::Options pad;  // nameless, encrypted
    pad.udid = "bbbb000000000000000000000000000000000002";
    // An empty device name is what leads to the "Unknown" expected in the table and in its
    // translated form.
    pad.deviceName.clear();
    pad.productType = "iPad7,5";
    pad.productVersion = "12.1";
    pad.serialNumber = "SERIPAD";
    pad.lastBackupDate = QDateTime(QDate(2013, 3, 4), QTime(5, 6), Qt::UTC);
    pad.encrypted = true;
    pad.password = "secret";
    QVERIFY(BackupFixture::write(m_root, pad).ok);

    BackupFixture::Options pod;
    pod.udid = "cccc000000000000000000000000000000000003";
    pod.deviceName = "Max";
    pod.productType = "iPod9,1";
    pod.productVersion = "15.0";
    pod.serialNumber = "SERIPOD";
    pod.lastBackupDate = QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC);
    QVERIFY(BackupFixture::write(m_root, pod).ok);

    // Folders the list must leave out: a backup still being written, one
    // whose Info.plist and Manifest.plist are garbage (so no device facts
    // are left), and a folder that is no backup at all.
    BackupFixture::Options busy;
    busy.udid = "dddd000000000000000000000000000000000004";
    busy.snapshotState = "uploading";
    QVERIFY(BackupFixture::write(m_root, busy).ok);
    BackupFixture::Options broken;
    broken.udid = "eeee000000000000000000000000000000000005";
    const QString brokenPath = BackupFixture::write(m_root, broken).path;
    // Overwrites the two files but leaves them in place, so the folder differs from the partial
    // copy tested later, where files are missing.
    for (const char* name : {"/Info.plist", "/Manifest.plist"}) {
        QFile plist(brokenPath + name);
        QVERIFY(plist.open(QIODevice::WriteOnly | QIODevice::Truncate));
        plist.write("this is not a property list");
    }
    m_notBackup = m_root + "/Photos";
    QVERIFY(QDir().mkpath(m_notBackup));
}

// Qt Test calls this before each test function and each data row. Several tests leave the manager
// on another root, and the next one would see the wrong backups without this reset.
void TstiTunesSource::init()
{
    CiTunesBackupManager::getInstance()->setSearchRoots({m_root});
    BoxAnswers::clearHistory();
    JxFileDialog::clear();
}

void TstiTunesSource::listShowsValuesFromTheBackupFiles()
{
    frmRecoverStartup screen;
    CustomTableWidget* t = tableOf(screen);
    QVERIFY(t);

    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->horizontalHeaderItem(0)->text(), QString("Name"));
    QCOMPARE(t->horizontalHeaderItem(1)->text(), QString("Latest Backup Date"));
    QCOMPARE(t->horizontalHeaderItem(2)->text(), QString("Serial Number"));
    const double zoom = JxResourceMgr::getZoomDPI();
    // The name takes what the date and the serial number leave.
    QCOMPARE(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    // The minimum follows the screen's zoom: at a zoom of 1.5 it is int(1.5 * 150) = 225 pixels.
    QCOMPARE(t->horizontalHeader()->minimumSectionSize(), int(zoom * 150));

    // Newest first; the incomplete and the broken backup are left out.
    QCOMPARE(column(t, 0), QStringList({"Max (iPod touch (7th generation))", "Anna (iPhone 6s)",
                                        "Unknown (iPad (6th generation))"}));
    QCOMPARE(column(t, 1), QStringList({"2024-01-02 03:04", "2015-06-01 10:00", "2013-03-04 05:06"}));
    QCOMPARE(column(t, 2), QStringList({"SERIPOD", "SERANNA", "SERIPAD"}));

    // Seconds since 1970 for the three dates in UTC, in row order: 1704164640 is 2024-01-02 03:04.
    // The date cell keeps this number beside its text as the key for sorting.
    const QList<uint> times = {1704164640u, 1433152800u, 1362373560u};
    for (int r = 0; r < 3; ++r) {
        // The backup's index must be the same in the three cells of a row, so that whichever cell
        // is clicked leads to the same backup.
        const uint index = t->item(r, 0)->data(Qt::UserRole).toUInt();
        for (int c = 0; c < 3; ++c)
            QCOMPARE(t->item(r, c)->data(Qt::UserRole).toUInt(), index);
        QCOMPARE(t->item(r, 1)->data(Qt::UserRole + 1).toUInt(), times[r]);
        // The sort by time comes from this class's comparison; a plain QTableWidgetItem would not
        // look at the key in Qt::UserRole + 1.
        QVERIFY(dynamic_cast<ITunesTableWidgetItem*>(t->item(r, 1)));
        QCOMPARE(int(t->item(r, 0)->textAlignment()), int(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(int(t->item(r, 2)->textAlignment()), int(Qt::AlignCenter));
    }
    // The expected tooltip is made by the shared helper, so this checks which values go in and not
    // the layout of the text.
    const QString padTip = UICommonUtils::deviceInfoTextWithBackupDate("Unknown", "iPad (6th generation)", "12.1",
                                                                       "SERIPAD", "2013-03-04 05:06");
    for (int c = 0; c < 3; ++c)
        QCOMPARE(t->item(2, c)->toolTip(), padTip);

    QCOMPARE(t->currentRow(), 0);
    QVERIFY(button(screen, "btnHomeiTunesStart")->isEnabled());

    // Being left out of the table must not go unnoticed: the log has to name both the broken and
    // the unfinished backup by folder.
    QFile log(m_log);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    QVERIFY(lines.contains("eeee000000000000000000000000000000000005"));
    QVERIFY(lines.contains("dddd000000000000000000000000000000000004"));
}

void TstiTunesSource::rowIconsFollowKindAndEncryption()
{
    frmRecoverStartup screen;
    CustomTableWidget* t = tableOf(screen);
    const QList<QPair<QString, QColor>> icons = {
        {"iconBackupiPhone", Qt::red},     {"iconBackupiPhoneLock", Qt::darkRed}, {"iconBackupiPad", Qt::green},
        {"iconBackupiPadLock", Qt::darkGreen}, {"iconBackupiPod", Qt::blue},      {"iconBackupiPodLock", Qt::darkBlue},
    };
    // "six" collects the rules for the whole icon set, "five" the same without index 3, the locked
    // iPad. That is the icon the encrypted row needs, yet the other two rows must stay without an
    // icon as well.
    QString five, six;
    for (int i = 0; i < icons.size(); ++i) {
        const QString rule =
            QStringLiteral("qproperty-%1: url(%2);").arg(icons[i].first, icon(icons[i].first, icons[i].second));
        six += rule;
        if (i != 3)
            five += rule;
    }
    // Until the skin has set all six, no row gets an icon.
    screen.setStyleSheet(QStringLiteral("frmRecoverStartup { %1 }").arg(five));
    // The screen is not shown in this test, so polishing has to be forced for the qproperty rules
    // to reach its properties.
    screen.ensurePolished();
    for (int r = 0; r < 3; ++r)
        QVERIFY(t->item(r, 0)->icon().isNull());

    screen.setStyleSheet(QStringLiteral("frmRecoverStartup { %1 }").arg(six));
    QCOMPARE(iconColour(t->item(0, 0)->icon()), QColor(Qt::blue));       // iPod, plain
    QCOMPARE(iconColour(t->item(1, 0)->icon()), QColor(Qt::red));        // iPhone, plain
    QCOMPARE(iconColour(t->item(2, 0)->icon()), QColor(Qt::darkGreen));  // iPad, encrypted
}

void TstiTunesSource::dateItemsSortByTime_data()
{
    QTest::addColumn<QString>("textA");
    QTest::addColumn<QVariant>("keyA");
    QTest::addColumn<QString>("textB");
    QTest::addColumn<QVariant>("keyB");
    QTest::addColumn<bool>("less");
    // Texts that sort the other way round than the times they carry.
    QTest::newRow("time, not text") << "06/01/2015" << QVariant(1433152800u) << "12/04/2013"
                                    << QVariant(1362373560u) << false;
    QTest::newRow("time, not text (reverse)") << "12/04/2013" << QVariant(1362373560u) << "06/01/2015"
                                              << QVariant(1433152800u) << true;
    // Read as a signed 32-bit number, 3000000000 would be -1294967296 and sort below 5.
    QTest::newRow("beyond 2038 as unsigned") << "b" << QVariant(5u) << "a" << QVariant(3000000000u) << true;
    // "abc" converts to 0, and 0 < 1, so an item without a usable key sorts before real times.
    QTest::newRow("unconvertible is 0") << "x" << QVariant("abc") << "y" << QVariant(1u) << true;
    // Equal keys must not compare as less in either direction, or sorting would have no consistent
    // order to work with.
    QTest::newRow("equal") << "x" << QVariant(7u) << "y" << QVariant(7u) << false;
    // Sizes and version keys need the whole 64 bits: cut to 32 bits, 2^33
    // becomes 0 and 2^32 + 5 becomes 5.
    QTest::newRow("size 2^33 above 2^32+5") << "8 GB" << QVariant(qint64(1) << 33) << "4 GB"
                                            << QVariant((qint64(1) << 32) + 5) << false;
    // The same pair turned round: a comparison cut to 32 bits would see 5 < 0 and answer false.
    QTest::newRow("size 2^32+5 below 2^33") << "4 GB" << QVariant((qint64(1) << 32) + 5) << "8 GB"
                                            << QVariant(qint64(1) << 33) << true;
    QTest::newRow("size beyond 32 bits above a small one") << "5 GB" << QVariant(qint64(5000000000))
                                                           << "1 KB" << QVariant(qint64(1024)) << false;
    // As text "17.0.1" comes before "9.3.5", because '1' is below '9'; by key 1701 is above 935,
    // so the answer is false.
    QTest::newRow("version key") << "17.0.1" << QVariant(qulonglong(1701)) << "9.3.5"
                                 << QVariant(qulonglong(935)) << false;
    // The keys have different types, 32-bit and 64-bit unsigned. 4294967297 is 2^32 + 1 and would
    // be cut to 1, which would put it below 4000000000.
    QTest::newRow("time beside a large version key") << "t" << QVariant(4000000000u) << "v"
                                                     << QVariant(qulonglong(4294967297ull)) << true;
}

void TstiTunesSource::dateItemsSortByTime()
{
    QFETCH(QString, textA);
    QFETCH(QVariant, keyA);
    QFETCH(QString, textB);
    QFETCH(QVariant, keyB);
    QFETCH(bool, less);
    ITunesTableWidgetItem a(textA), b(textB);
    a.setData(Qt::UserRole + 1, keyA);
    b.setData(Qt::UserRole + 1, keyB);
    QCOMPARE(a < b, less);
}

void TstiTunesSource::tableSortsLargeSizesInOrder()
{
    // A local-backup style size column: the values straddle 2^32.
    const QList<qint64> sizes = {qint64(1) << 33, (qint64(1) << 32) + 5, 700, (qint64(1) << 32) - 1};
    // Cut to 32 bits, the four keys would be 0, 5, 700 and 4294967295, so the 8 GiB entry would
    // come first in the ascending order instead of last.
    QTableWidget table(sizes.size(), 1);
    for (int r = 0; r < sizes.size(); ++r) {
        auto* item = new ITunesTableWidgetItem(QString::number(sizes.at(r)));
        // The key is set before the item goes into the table, which then owns the item and deletes
        // it.
        item->setData(Qt::UserRole + 1, sizes.at(r));
        table.setItem(r, 0, item);
    }
    table.sortItems(0, Qt::AscendingOrder);
    QStringList order;
    for (int r = 0; r < table.rowCount(); ++r)
        order << table.item(r, 0)->text();
    QCOMPARE(order, QStringList({"700", "4294967295", "4294967301", "8589934592"}));
    table.sortItems(0, Qt::DescendingOrder);
    QCOMPARE(table.item(0, 0)->text(), QString("8589934592"));
}

void TstiTunesSource::columnsFitTheirTexts_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

// At about the size the program gives the page, long device names are not
// cut, the date and the serial number are shown whole without taking more
// than they need, no horizontal scroll bar shows, and the list starts right
// below the page's top, its title just above it.
void TstiTunesSource::columnsFitTheirTexts()
{
    QFETCH(QString, skin);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    // A failed check returns from the function at once, so the style sheet is cleared by a scope
    // guard; otherwise the skin would stay on for the tests that follow.
    const auto unskin = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    frmRecoverStartup screen;
    screen.resize(1000, 640);
    screen.showiTunesPage();
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    CustomTableWidget* t = tableOf(screen);
    QCOMPARE(t->rowCount(), 3);
    // The layout may settle over several rounds of the event loop, so this waits for the scroll
    // bar to go before the widths are measured.
    QTRY_VERIFY(!t->horizontalScrollBar()->isVisible());
    const QFontMetrics fm(t->font());
    const int icon = t->iconSize().isValid() ? t->iconSize().width() : 16;
    for (int r = 0; r < t->rowCount(); ++r) {
        for (int c = 0; c < 3; ++c) {
            const QString text = t->item(r, c)->text();
            // Room beside the text: 8 pixels for cell margins, and in the name column the icon
            // plus 12. With the fallback icon width of 16, a name needs its text width plus 28.
            const int needed = fm.horizontalAdvance(text) + (c == 0 ? icon + 12 : 8);
            QVERIFY2(needed <= t->columnWidth(c), qPrintable(QStringLiteral("%1 in %2 px").arg(text).arg(t->columnWidth(c))));
        }
    }
    // "Serial Number" and seven letters need far less than a device name.
    QVERIFY(t->columnWidth(2) < t->columnWidth(0) / 2);
    auto* page = screen.findChild<QWidget*>(QStringLiteral("frmHomeiTunesBg"));
    auto* title = screen.findChild<QLabel*>(QStringLiteral("lblHomeiTunesTitle"));
    QVERIFY(page && title);
    QVERIFY2(title->mapTo(page, QPoint()).y() <= 30, qPrintable(QString::number(title->mapTo(page, QPoint()).y())));
    // The gap is the table's top minus the title's bottom edge, both in page coordinates: a title
    // at y 20 that is 24 high allows the table to start at 60 at the latest.
    QVERIFY(t->mapTo(page, QPoint()).y() - (title->mapTo(page, QPoint()).y() + title->height()) <= 16);
}

void TstiTunesSource::startAndDoubleClickHandOverOnce()
{
    frmRecoverStartup screen;
    screen.resize(1000, 700);
    screen.showiTunesPage();
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    CustomTableWidget* t = tableOf(screen);
    // The signal has two overloads, one with an index and one with a path, so the wanted one has
    // to be named.
    QSignalSpy spy(&screen, qOverload<unsigned int>(&frmRecoverStartup::sgiTunes));
    // Reads the index from the row as it stands at the time of the call, so it stays right after
    // the table is sorted again.
    auto indexOfRow = [t](int row) { return t->item(row, 0)->data(Qt::UserRole).toUInt(); };

    // The keyboard moves to the second row; Start hands over that backup once.
    t->setFocus();
    QTest::keyClick(t, Qt::Key_Down);
    QCOMPARE(t->currentRow(), 1);
    QVERIFY(screen.isInFront());
    QTest::mouseClick(button(screen, "btnHomeiTunesStart"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    // takeFirst also empties the spy, so the next count starts from zero.
    QCOMPARE(spy.takeFirst().at(0).toUInt(), indexOfRow(1));
    QVERIFY(!screen.isInFront());

    // Oldest first by the date header; a double-click on the serial of the
    // first row hands over that row's backup, whatever its position was.
    QTest::mouseClick(t->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(t->horizontalHeader()->sectionViewportPosition(1) + 20, 5));
    QCOMPARE(column(t, 2), QStringList({"SERIPAD", "SERANNA", "SERIPOD"}));
    // visualItemRect gives viewport coordinates, which is why the clicks below go to the viewport
    // and not to the table itself.
    const QPoint serial = t->visualItemRect(t->item(0, 2)).center();
    // A real double-click: a click, then the double-click event.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, serial);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, serial);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.takeFirst().at(0).toUInt(), indexOfRow(0));
    QCOMPARE(CiTunesBackupManager::getInstance()->backupByIndex(indexOfRow(0))->serialNumber(), QString("SERIPAD"));

    // Without a current item Start does nothing and is disabled.
    t->setCurrentItem(nullptr);
    QVERIFY(!button(screen, "btnHomeiTunesStart")->isEnabled());
    // Called directly because a click on a disabled button would not get this far; the page has to
    // check for a current item itself.
    screen.iTunesPage()->start();
    QCOMPARE(spy.count(), 0);
}

void TstiTunesSource::emptyListDisablesStart()
{
    CiTunesBackupManager::getInstance()->setSearchRoots({m_emptyRoot});
    frmRecoverStartup screen;
    CustomTableWidget* t = tableOf(screen);
    QCOMPARE(t->rowCount(), 0);
    QCOMPARE(t->tipText(), QString("No relevant iTunes backup file found!"));
    QVERIFY(!button(screen, "btnHomeiTunesStart")->isEnabled());
    QVERIFY(button(screen, "btnSelectiTunesbackup")->isEnabled());
    // A list that found only folders it could not open says which, and why.
    const QString onlyBad = m_dir.filePath("only-bad");
    BackupFixture::Options busy;
    busy.udid = "ffff000000000000000000000000000000000006";
    busy.snapshotState = "new";
    QVERIFY(BackupFixture::write(onlyBad, busy).ok);
    CiTunesBackupManager::getInstance()->setSearchRoots({onlyBad});
    frmRecoverStartup refused;
    QCOMPARE(tableOf(refused)->rowCount(), 0);
    QCOMPARE(tableOf(refused)->tipText(),
             QString("No relevant iTunes backup file found!\n\n1 backup folder(s) could not be opened:\n"
                     "ffff000000000000000000000000000000000006: The backup was not finished (Status.plist says it is "
                     "still being written)."));
    // The empty screen keeps what its own search found.
    QCOMPARE(t->tipText(), QString("No relevant iTunes backup file found!"));
}

// A backup copied without Status.plist and Manifest.plist is listed; its
// tooltip says it is an incomplete copy, and it is handed over like any row.
void TstiTunesSource::partialCopyIsListedAndMarked()
{
    const QString root = m_dir.filePath("copies");
    BackupFixture::Options copy;
    copy.udid = "cccc000000000000000000000000000000000007";
    copy.deviceName = "Mira";
    copy.productType = "iPhone12,8";
    copy.productVersion = "14.3";
    copy.serialNumber = "SERMIRA";
    const BackupFixture::Result r = BackupFixture::write(root, copy);
    QVERIFY(r.ok);
    QVERIFY(QFile::remove(r.path + "/Status.plist"));
    QVERIFY(QFile::remove(r.path + "/Manifest.plist"));
    CiTunesBackupManager::getInstance()->setSearchRoots({root});
    frmRecoverStartup screen;
    CustomTableWidget* t = tableOf(screen);
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->item(0, 0)->text(), QString("Mira (iPhone SE (2nd generation))"));
    // The fixture's date is left at its default here, so the date text is taken from the cell; the
    // check is on the line added after the device facts.
    const QString tip = UICommonUtils::deviceInfoTextWithBackupDate("Mira", "iPhone SE (2nd generation)", "14.3", "SERMIRA",
                                                                    t->item(0, 1)->text())
        + "\nIncomplete copy of a backup: Status.plist, Manifest.plist missing";
    for (int c = 0; c < 3; ++c)
        QCOMPARE(t->item(0, c)->toolTip(), tip);
    QSignalSpy byIndex(&screen, qOverload<unsigned int>(&frmRecoverStartup::sgiTunes));
    QVERIFY(button(screen, "btnHomeiTunesStart")->isEnabled());
    QTest::mouseClick(button(screen, "btnHomeiTunesStart"), Qt::LeftButton);
    QCOMPARE(byIndex.count(), 1);
    // The index is turned back into a backup through the manager, which shows that the emitted
    // number leads to the copy and not just that something was emitted.
    QCOMPARE(CiTunesBackupManager::getInstance()->backupByIndex(byIndex.first().at(0).toUInt())->udid(), copy.udid);
}

void TstiTunesSource::selectFolder_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("backup folder") << "anna" << true;
    // The review screen opens the folder and tells the user when it is no
    // backup; this page passes the choice on as it is.
    QTest::newRow("not a backup") << "photos" << true;
    QTest::newRow("cancelled") << "" << false;
}

void TstiTunesSource::selectFolder()
{
    QFETCH(QString, chosen);
    QFETCH(bool, handedOver);
    const QString path = chosen == "anna" ? m_annaPath : chosen == "photos" ? m_notBackup : QString();
    const QString before = "/earlier/choice";
    // A known earlier value makes both outcomes visible: a choice must replace it, and a cancelled
    // dialog must leave it as it was.
    JxSettings::instance()->setApplicationParam("Recover/LocalItunes", before);

    frmRecoverStartup screen;
    QSignalSpy byPath(&screen, qOverload<const QString&>(&frmRecoverStartup::sgiTunes));
    QSignalSpy byIndex(&screen, qOverload<unsigned int>(&frmRecoverStartup::sgiTunes));
    // Queued before the click, because the dialog takes its answer from here. The cancelled case
    // queues a null path.
    JxFileDialog::pushChosenPath(path);
    // A second folder dialog on the same click would take this one.
    JxFileDialog::pushChosenPath(m_dir.filePath("second/dialog"));
    QTest::mouseClick(button(screen, "btnSelectiTunesbackup"), Qt::LeftButton);
    // The chooser's answer (here the queued path) arrives as a posted call.
    QCoreApplication::sendPostedEvents();

    QCOMPARE(JxFileDialog::lastCaption(), QString("Select iTunes backup file"));
    QCOMPARE(byIndex.count(), 0);
    QCOMPARE(byPath.count(), handedOver ? 1 : 0);
    QCOMPARE(screen.isInFront(), !handedOver);
    if (handedOver)
        QCOMPARE(byPath.first().at(0).toString(), path);
    QCOMPARE(JxSettings::instance()->applicationParam("Recover/LocalItunes").toString(), handedOver ? path : before);
    // The page must not show a message box of its own, not even for the folder that is no backup.
    QVERIFY(BoxAnswers::history().isEmpty());
}

void TstiTunesSource::retranslation()
{
    // Each screen searches again, so the one with rows is built last.
    CiTunesBackupManager::getInstance()->setSearchRoots({m_emptyRoot});
    frmRecoverStartup empty;
    CiTunesBackupManager::getInstance()->setSearchRoots({m_root});
    frmRecoverStartup screen;
    CustomTableWidget* t = tableOf(screen);

    FakeTranslator fr;
    QCoreApplication::installTranslator(&fr);
    // Qt posts the language change to top-level windows, so the event loop has to run before the
    // new texts appear; the checks after this one rely on that wait.
    QTRY_COMPARE(t->horizontalHeaderItem(0)->text(), QString("Nom"));
    QCOMPARE(t->horizontalHeaderItem(1)->text(), QString("Dernière sauvegarde"));
    QCOMPARE(t->horizontalHeaderItem(2)->text(), QString("Numéro de série"));
    QCOMPARE(tableOf(empty)->tipText(), QString("Aucune sauvegarde iTunes trouvée !"));
    // "Unknown" follows the language; the type and the date stay as read.
    QCOMPARE(t->item(2, 0)->text(), QString("Inconnu (iPad (6th generation))"));
    QCOMPARE(t->item(0, 0)->text(), QString("Max (iPod touch (7th generation))"));
    QCOMPARE(column(t, 1), QStringList({"2024-01-02 03:04", "2015-06-01 10:00", "2013-03-04 05:06"}));
    for (int c = 0; c < 3; ++c)
        QVERIFY(t->item(2, c)->toolTip().contains("Inconnu"));

    QCoreApplication::removeTranslator(&fr);
    // Removing the translator sends a language change too. The name has to be built again from the
    // missing device name, since the French word already in the cell could not be turned back.
    QTRY_COMPARE(t->item(2, 0)->text(), QString("Unknown (iPad (6th generation))"));
    QCOMPARE(t->horizontalHeaderItem(0)->text(), QString("Name"));
}

int main(int argc, char** argv)
{
    // Backup dates are shown in local time; pin it so the texts are known.
    qputenv("TZ", "UTC");
    // Makes the C library read TZ again. Both steps come before the application and the tests, so
    // no date is turned into text under the machine's own zone.
    tzset();
    QApplication app(argc, argv);
    TstiTunesSource test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_itunessource.moc"
