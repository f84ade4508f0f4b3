// Records of the media kinds, voice memos and Safari collected from fixture
// backups (plain and encrypted): key fields, linked files, deleted flags,
// damaged and hostile input, and stopping within one progress step.

#include "BackupFixture.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "FileFilterConfiguration.h"
#include "Log.h"
#include "MediaFixture.h"
#include "collect/Collector.h"
#include "collect/CollectUtil.h"
#include "collect/MediaCollectors.h"

#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace BackupFixture;
using MediaFixture::Asset;
using MediaFixture::Bookmark;
using MediaFixture::Recording;
using MediaFixture::Visit;

namespace {

// The tests write a small backup to a temporary folder from files given in memory, run the
// collector of one kind over it, and compare the resulting rows, dates, flags and linked files
// with what was put in. Most go through write() and then collect(), which hands back a Scan to
// query. Plain and encrypted backups largely share the same expectations; they differ in when a
// linked file exists on disk, since an encrypted one appears only after ensureFile(). The last
// tests leave that path to watch a scan from a second thread and to check EXIF dates under
// different time zones.
const QString kPassword = QStringLiteral("media-pw");
const QString kCameraRoll = QStringLiteral("CameraRollDomain");
const QString kMedia = QStringLiteral("MediaDomain");
const QString kHome = QStringLiteral("HomeDomain");
const QString kMemos = QStringLiteral("AppDomainGroup-group.com.apple.VoiceMemos.shared");
const QString kSafariApp = QStringLiteral("AppDomain-com.apple.mobilesafari");

// For dates a database stores as an instant. Compare local(), which is for dates read from EXIF
// text, where no zone is given.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The result depends on the machine's zone, as an EXIF date does: the same digits name another
// instant elsewhere. Using utc() for such an expectation would pass only on a machine running in
// UTC.
QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Renders an instant as the rows show it, in local time. On a machine two hours ahead of UTC,
// utc(2023, 5, 6, 7, 8, 9) becomes "2023-05-06 09:08:09", so expectations built with this hold in
// any zone.
QString text(const QDateTime& t)
{
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The scan thread's callback in small: counts, and answers false from the
// stopAt-th call on.
class StepCounter : public CIProgressCallback
{
public:
    void setRange(int max) override { m_range = max; }
    int range() const override { return m_range; }
    // With stopAt = 10, calls 1 to 9 return true and the tenth sets stopped and returns false. An
    // eleventh call would still return false, but is also counted in callsAfterStop.
    bool advance(double) override
    {
        // Tested before stopped can be set below, so the call that first answers false is not
        // itself counted as one made after the stop.
        if (stopped)
            ++callsAfterStop;
        ++calls;
        if (stopAt && calls >= stopAt)
            stopped = true;
        return !stopped;
    }
    bool finish() override { return true; }
    int m_range = 0;
    int calls = 0;
    int callsAfterStop = 0;
    // Zero means the scan is never stopped.
    int stopAt = 0;
    bool stopped = false;
};

// One opened backup and what a kind's collector made of it.
struct Scan {
    // Scan keeps the backup and the store alive together, because rows and linked files are still
    // asked for after collect() has returned. Members are destroyed in reverse order, so the store
    // goes before the backup.
    std::unique_ptr<CiTunesBackup> backup;
    std::unique_ptr<VqBackup> store;
    // A bare pointer obtained from store. It stays null when collect() gave up before running the
    // collector, and is set when the collector ran but was stopped, so partial results can be
    // counted.
    VqData* data = nullptr;
    bool ok = false;

    // Top-level rows.
    QList<VqAbstractItem*> rows() const
    {
        QList<VqAbstractItem*> out;
        if (!data)
            return out;
        // count() and at() answer for the folder currently selected, and -1 selects the top level.
        // The selection lives in the VqData, so this const method does change it: a caller that
        // had opened a folder must select it again afterwards.
        data->setCurrentFolderIndex(-1);
        for (int i = 0; i < data->count(0); ++i)
            out << data->at(i, false);
        return out;
    }
    // Looks a row up by its first column and returns the first match, or null. Tests that use the
    // result without a null check have compared names() beforehand, and a failed QCOMPARE leaves
    // the test function.
    VqAbstractItem* row(const QString& name) const
    {
        for (VqAbstractItem* r : rows())
            if (r->value(0) == name)
                return r;
        return nullptr;
    }
    QStringList names() const
    {
        QStringList out;
        for (VqAbstractItem* r : rows())
            out << r->value(0);
        out.sort();
        return out;
    }
    // Names of the files inside each folder row: "folder: a, b".
    QStringList folders() const
    {
        QStringList out;
        const int n = rows().size();
        for (int i = 0; i < n; ++i) {
            // The previous round left a folder open, and at(i) would then look for the i-th file
            // inside it instead of the i-th folder.
            data->setCurrentFolderIndex(-1);
            const QString folder = data->at(i, false)->value(0);
            data->setCurrentFolderIndex(i);
            QStringList files;
            for (int j = 0; j < data->count(0); ++j)
                files << data->at(j, false)->value(0);
            files.sort();
            out << folder + QStringLiteral(": ") + files.join(QStringLiteral(", "));
        }
        // Leaves the top level selected, so that calls made on data after this do not see the last
        // folder's files.
        data->setCurrentFolderIndex(-1);
        out.sort();
        return out;
    }
};

// A file that cannot be opened reads as empty, so comparing the result with a non-empty payload
// also proves that the file exists.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An audio-like payload (the collectors do not decode audio).
QByteArray m4a(const char* tag)
{
    // The length 12 is spelled out because the header starts with NUL bytes, at which a plain C
    // string would end. The literal is split after \x20 because the "f" of "ftyp" is a hex digit
    // and would be taken into the escape. The tag makes each payload distinct, so a test can tell
    // which recording a row is linked to.
    return QByteArray("\0\0\0\x20" "ftypM4A ", 12) + QByteArray(tag) + QByteArray(200, 'a');
}

} // namespace

// QtTest uses one object for the whole run and calls init() and cleanup() around each test
// function and each of its data rows. The folder, the log, the backup manager and the filter
// configuration therefore start afresh every time, while m_backups goes on counting. A function
// ending in _data supplies the rows for the test of the same name.
class TstMediaCollect : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void photoKinds_data();
    void photoKinds();
    void brokenPhotoLibrary_data();
    void brokenPhotoLibrary();
    void appMedia_data();
    void appMedia();
    void voiceMemos_data();
    void voiceMemos();
    void safari_data();
    void safari();
    void wholeScanSurvivesBadInput();
    void photoFolders_data();
    void photoFolders();
    void stopWithinOneStep_data();
    void stopWithinOneStep();
    void photoRowsArriveWithTheirFiles_data();
    void photoRowsArriveWithTheirFiles();
    void exifDatesAreWallClockTimes_data();
    void exifDatesAreWallClockTimes();

private:
    Result write(bool encrypted, const QList<File>& files, const QStringList& removeContent = {});
    Scan collect(const Result& r, bool encrypted, int kind, CIProgressCallback* progress = nullptr);
    QList<File> photoFiles(bool legacyLibrary) const;
    // Created in init() and deleted in cleanup(). Backups, work folders and the log all live below
    // it, which lets tests search this one folder for files that should not have been written.
    QTemporaryDir* m_dir = nullptr;
    // The number of the latest backup written. write() raises it and builds the UDID from it;
    // collect() names the work folder after it.
    int m_backups = 0;
};

void TstMediaCollect::init()
{
    m_dir = new QTemporaryDir;
    SetLogfile2(m_dir->filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    CiTunesBackupManager::releaseInstance();
    // appMedia() loads filter rules into this shared instance. Without the reset they would still
    // apply to the tests that run after it.
    FileFilterConfiguration::instance()->reset();
}

void TstMediaCollect::cleanup()
{
    CiTunesBackupManager::releaseInstance();
    // The log file lies inside the temporary folder, so it is closed before the folder is removed;
    // some systems refuse to delete a file that is still open.
    kal_log::closeLog();
    delete m_dir;
    m_dir = nullptr;
}

// Writes the given files as a new backup, then deletes the content of those named in
// removeContent. The manifest is left as it is, so such a file is still listed but has nothing
// behind it.
Result TstMediaCollect::write(bool encrypted, const QList<File>& files, const QStringList& removeContent)
{
    Options o;
    o.encrypted = encrypted;
    o.password = kPassword;
    o.files = files;
    // The counter is padded to six digits, so the first backup ends in 000001 and the second in
    // 000002. Each gets a UDID of its own and they can share one root folder.
    o.udid = QStringLiteral("00008030-0000000000%1").arg(++m_backups, 6, 10, QLatin1Char('0'));
    const Result r = BackupFixture::write(m_dir->filePath(QStringLiteral("root")), o);
    // Files the manifest lists but whose content is gone; "domain|path".
    for (const QString& dp : removeContent) {
        // The entry is cut at its first "|": the domain is before it, and everything after it is
        // the path.
        const QString id = fileId(dp.section(QLatin1Char('|'), 0, 0), dp.section(QLatin1Char('|'), 1));
        // A backup stores content under the file's id, in a subfolder named after the id's first
        // two characters.
        QFile::remove(r.path + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id);
    }
    return r;
}

// Opens a written backup and runs a single collector on it, with the steps in the order they
// depend on each other: parse, unlock, load the manifest, set the work folder, collect. Any step
// that fails returns a Scan with ok false and data null, so the caller's check of ok catches it.
Scan TstMediaCollect::collect(const Result& r, bool encrypted, int kind, CIProgressCallback* progress)
{
    Scan s;
    s.backup.reset(new CiTunesBackup);
    s.store.reset(new VqBackup);
    if (!s.backup->parseFromPath(r.path))
        return s;
    if (encrypted && s.backup->checkPassword(kPassword) != CiTunesBackup::PasswordResult::Ok)
        return s;
    if (!s.backup->loadManifest())
        return s;
    // Named after the latest backup, not after the kind: the three collections in photoKinds() all
    // work in the same folder. It also means that r should be the result of the most recent
    // write().
    const QString work = m_dir->filePath(QStringLiteral("work%1").arg(m_backups));
    s.backup->setTmpPathForRecovery(work);
    Collect::CollectContext ctx(*s.backup, s.store.get(), work, {});
    std::unique_ptr<Collect::Collector> c = Collect::createCollector(kind);
    // A collector that reports another kind is refused as well; otherwise its rows would go
    // elsewhere and the kind asked for would merely look empty.
    if (!c || c->kind() != kind)
        return s;
    ctx.beginKind(kind, progress);
    // The result is kept and not checked here, because a stopped collector returns false and
    // endKind() and the look-up of its rows must still follow. The context ends with this function
    // while tests call ensureFile() later, so making a file on demand has to work without it.
    s.ok = c->collect(ctx);
    ctx.endKind();
    s.data = s.store->getVqData(kind);
    return s;
}

// A camera roll with every case the library database can describe, plus
// photo-stream, shared-album and synced pictures.
QList<File> TstMediaCollect::photoFiles(bool legacyLibrary) const
{
    // Each entry gives folder, file name, date, trashed flag, original name, latitude, longitude,
    // orientation and a final 1 for the video. A position of -180, -180 stands for none. The
    // doubled slash after IMG_0003.MOV's folder is deliberate: its file carries no EXIF date, so
    // the expected date appears only if the entry is matched in spite of the slashes.
    const QList<Asset> assets = {
        {"DCIM/100APPLE", "IMG_0001.JPG", utc(2023, 5, 6, 7, 8, 9), 0, "Beach.jpg", 48.858400, 2.294500, 6, 0},
        {"DCIM/100APPLE", "IMG_0002.HEIC", utc(2023, 6, 1, 12, 0, 0), 1, "", -180, -180, 1, 0},
        {"DCIM/100APPLE//", "IMG_0003.MOV", utc(2023, 6, 2, 13, 30, 0), 0, "", -180, -180, 1, 1},
        {"CPLAssets/group100", "0A1B2C3D-UUID.JPG", utc(2022, 1, 1, 10, 0, 0), 0, "IMG_9000.JPG", -180, -180, 1, 0},
        {"DCIM/100APPLE", "IMG_0005.PNG", utc(2023, 1, 1, 0, 0, 0), 0, "", -180, -180, 1, 0},
        {"DCIM/100APPLE", "IMG_0006.JPG", utc(2023, 1, 2, 0, 0, 0), 0, "", -180, -180, 1, 0},
        // Named beyond ASCII, in another case than the file: still its file's.
        {"DCIM/100APPLE/", QStringLiteral("STRAßE.JPEG"), utc(2016, 7, 8, 9, 10, 11), 0, "", -180, -180, 1, 0},
    };
    // The same assets are written in either the older or the newer library layout, so photoKinds()
    // can expect identical results from both.
    const SqliteFixture::Files lib = MediaFixture::photosDb(assets, legacyLibrary);
    Q_ASSERT(lib.ok);
    return {
        File(kCameraRoll, "Media/PhotoData/Photos.sqlite", lib.db),
        File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0001.JPG", MediaFixture::jpeg("2019:01:01 01:01:01")),
        File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0001.AAE", "<plist/>"),
        File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0002.HEIC", QByteArray("\0\0\0\x18" "ftypheic", 12) + "heic"),
        File(kCameraRoll, "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0002.HEIC/5005.JPG",
             MediaFixture::jpeg()),
        File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0003.MOV", QByteArray("\0\0\0\x14" "ftypqt  ", 12) + "moov"),
        // Unknown to the library: dated from its EXIF data.
        File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0004.JPG", MediaFixture::jpeg("2020:01:02 03:04:05")),
        File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0005.PNG", QByteArray()),               // zero bytes
        File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0006.JPG", MediaFixture::jpeg()),      // content removed
        File(kCameraRoll, "Media/DCIM/.MISC/Info.JPG", MediaFixture::jpeg()),             // hidden folder
        File(kCameraRoll, "Media/DCIM/100APPLE/../../../../escape.JPG", MediaFixture::jpeg()),
        File(kCameraRoll, "Media/PhotoData/CPLAssets/group100/0A1B2C3D-UUID.JPG", MediaFixture::jpeg()),
        File(kMedia, "Media/PhotoStreamsData/123456789/100APPLE/IMG_0100.JPG",
             MediaFixture::jpeg("2021:03:04 05:06:07")),
        File(kCameraRoll, "Media/PhotoData/PhotoCloudSharingData/11/22/100CLOUD/IMG_0200.JPG", MediaFixture::jpeg()),
        File(kCameraRoll, "Media/PhotoData/Sync/100SYNCD/IMG_0300.JPG", MediaFixture::jpeg("2018:08:08 08:08:08")),
        File(kCameraRoll, "Media/PhotoData/Sync/Thumbnails/IMG_0300.JPG", MediaFixture::jpeg()),
        File(kCameraRoll, "Media/PhotoData/Sync/THUMBNAILS/IMG_0301.JPG", MediaFixture::jpeg()),
        // A name beyond ASCII, its extension in mixed case.
        File(kCameraRoll, QStringLiteral("Media/DCIM/100APPLE/Straße.Jpeg"), MediaFixture::jpeg("2017:02:03 04:05:06")),
        // An edited copy of a camera-roll picture.
        File(kCameraRoll, "Media/PhotoData/Mutations/DCIM/100APPLE/IMG_0001/Adjustments/FullSizeRender.jpg",
             MediaFixture::jpeg()),
    };
}

void TstMediaCollect::photoKinds_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("legacyLibrary");
    QTest::newRow("iOS 17 library") << false << false;
    QTest::newRow("iOS 17 library, encrypted") << true << false;
    QTest::newRow("iOS 13 library") << false << true;
    QTest::newRow("iOS 13 library, encrypted") << true << true;
}

// Collects the same backup three times, once for each photo kind, and checks that every picture
// lands in the right one with the library's description. The expectations do not depend on the
// library layout.
void TstMediaCollect::photoKinds()
{
    QFETCH(bool, encrypted);
    QFETCH(bool, legacyLibrary);
    // IMG_0006.JPG stays in the manifest and in the library but loses its content, which must keep
    // it out of the rows.
    const Result r = write(encrypted, photoFiles(legacyLibrary), {kCameraRoll + "|Media/DCIM/100APPLE/IMG_0006.JPG"});
    QVERIFY(r.ok);

    const Scan roll = collect(r, encrypted, 0);
    QVERIFY(roll.ok);
    // Original names where the library has them; the empty and the missing
    // file are left out, as are sidecars, hidden folders and hostile paths.
    QCOMPARE(roll.names(),
             QStringList({"Beach.jpg", "IMG_0002.HEIC", "IMG_0003.MOV", "IMG_0004.JPG", QStringLiteral("Straße.Jpeg")}));
    auto* beach = dynamic_cast<VqFileItem*>(roll.row("Beach.jpg"));
    QVERIFY(beach);
    QCOMPARE(beach->fileType(), int(VqFileItem::Photo));
    // An encrypted backup's photo is decrypted only once something asks for it.
    QCOMPARE(QFileInfo::exists(beach->filePath()), !encrypted);
    // This check and the one before it have to precede ensureFile(): once that has run, the file
    // exists for an encrypted backup too and the difference is gone.
    QCOMPARE(roll.store->isMadeOnDemand(beach->filePath()), encrypted);
    QVERIFY(roll.store->ensureFile(beach->filePath()));
    QCOMPARE(readFile(beach->filePath()), MediaFixture::jpeg("2019:01:01 01:01:01"));
    QCOMPARE(beach->size(), qint64(MediaFixture::jpeg("2019:01:01 01:01:01").size()));
    // The library's date wins over the picture's own EXIF date.
    QCOMPARE(beach->value(2), text(utc(2023, 5, 6, 7, 8, 9)));
    QCOMPARE(beach->sortValue(2).toDateTime(), utc(2023, 5, 6, 7, 8, 9));
    QVERIFY(!beach->flag(ItemDeleted));
    QString place;
    QVERIFY(roll.store->getPhotoLocation(beach->filePath(), place));
    QCOMPARE(place, QString("48.858400, 2.294500"));
    // Starts at a value that is no valid angle, so a call that reported success without setting it
    // would be noticed. The library gives this picture orientation 6, which in EXIF terms means
    // turning it 90 degrees clockwise for display.
    int angle = -1;
    QVERIFY(roll.store->getPhotoRotateAngle(beach->filePath(), angle));
    QCOMPARE(angle, 90);

    // "Recently Deleted" in the library: the deleted flag; its preview is the
    // library's JPEG thumbnail.
    auto* heic = dynamic_cast<VqFileItem*>(roll.row("IMG_0002.HEIC"));
    QVERIFY(heic);
    QVERIFY(heic->flag(ItemDeleted));
    QCOMPARE(roll.data->allDeletedCount(), 1);
    QCOMPARE(QFileInfo::exists(heic->thumbFilePath()), !encrypted);
    QVERIFY(roll.store->ensureFile(heic->thumbFilePath()));
    QCOMPARE(readFile(heic->thumbFilePath()), MediaFixture::jpeg());
    // The position stored for this picture is -180, -180, so no location may be reported, not even
    // as numbers.
    QVERIFY(!roll.store->getPhotoLocation(heic->filePath(), place));

    auto* mov = dynamic_cast<VqFileItem*>(roll.row("IMG_0003.MOV"));
    QVERIFY(mov && mov->isVideo());
    QCOMPARE(mov->value(2), text(utc(2023, 6, 2, 13, 30, 0)));
    // The library has no entry for this picture, so the date is the EXIF text read as local time.
    QCOMPARE(roll.row("IMG_0004.JPG")->value(2), text(local(2020, 1, 2, 3, 4, 5)));
    auto* strasse = dynamic_cast<VqFileItem*>(roll.row(QStringLiteral("Straße.Jpeg")));
    QVERIFY(strasse);
    QCOMPARE(strasse->fileType(), int(VqFileItem::Photo));
    // The library spells the name STRAßE.JPEG and the file is Straße.Jpeg. Getting the 2016 date
    // instead of the 2017 one from EXIF proves that the two were matched regardless of case.
    QCOMPARE(strasse->value(2), text(utc(2016, 7, 8, 9, 10, 11)));  // the library's date, not its EXIF's
    QVERIFY(strasse->thumbFilePath().isEmpty());  // drawn as it is

    const Scan stream = collect(r, encrypted, 1);
    QVERIFY(stream.ok);
    // One picture comes from the photo stream in the media domain, the other from a shared album
    // in the camera-roll domain; both belong to this kind.
    QCOMPARE(stream.names(), QStringList({"IMG_0100.JPG", "IMG_0200.JPG"}));
    QCOMPARE(stream.row("IMG_0100.JPG")->value(2), text(local(2021, 3, 4, 5, 6, 7)));

    // Besides the two expected pictures, the backup holds copies under Sync/Thumbnails and
    // Sync/THUMBNAILS. A folder check that minded case would let IMG_0301.JPG through.
    const Scan library = collect(r, encrypted, 2);
    QVERIFY(library.ok);
    // The iCloud originals are the library's, described by the same database.
    QCOMPARE(library.names(), QStringList({"IMG_0300.JPG", "IMG_9000.JPG"}));
    QCOMPARE(library.row("IMG_0300.JPG")->value(2), text(local(2018, 8, 8, 8, 8, 8)));
    QCOMPARE(library.row("IMG_9000.JPG")->value(2), text(utc(2022, 1, 1, 10, 0, 0)));

    // Nothing was written outside the working folder.
    QDirIterator it(m_dir->path(), {"escape.JPG"}, QDir::Files, QDirIterator::Subdirectories);
    // The search includes the work folder. The backup itself keeps content under ids, so a file
    // with this name could only have been written out by a collector.
    QVERIFY(!it.hasNext());
}

void TstMediaCollect::brokenPhotoLibrary_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QByteArray>("library");
    // The one asset is trashed, has an original name and is dated 2023. If any of it were taken
    // from a damaged library, the row would differ from the plain file in name, date or flag.
    const SqliteFixture::Files good =
        MediaFixture::photosDb({{"DCIM/100APPLE", "IMG_0001.JPG", utc(2023, 5, 6, 7, 8, 9), 1, "Beach.jpg", -180, -180, 1, 0}});
    // The first 100 bytes of an SQLite file are its header, so this one starts like a real
    // database and turns to nonsense from there on.
    QByteArray garbage = good.db.left(100);
    garbage.append(QByteArray(4096, '\x5a'));
    // A sound database that lacks the expected table: opening it works and the failure comes only
    // with the query.
    const SqliteFixture::Files noAssets = SqliteFixture::buildScript({"CREATE TABLE ZOTHER (Z_PK INTEGER)"});
    QTest::newRow("truncated") << false << good.db.left(good.db.size() / 2);
    QTest::newRow("corrupt, encrypted") << true << garbage;
    QTest::newRow("not a database") << false << QByteArray("hello");
    QTest::newRow("no asset table") << false << noAssets.db;
}

void TstMediaCollect::brokenPhotoLibrary()
{
    QFETCH(bool, encrypted);
    QFETCH(QByteArray, library);
    const Result r = write(encrypted, {File(kCameraRoll, "Media/PhotoData/Photos.sqlite", library),
                                       File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0001.JPG",
                                            MediaFixture::jpeg("2020:01:02 03:04:05"))});
    const Scan roll = collect(r, encrypted, 0);
    // A library that cannot be read does not fail the kind, because the pictures can be listed
    // without it.
    QVERIFY(roll.ok);
    // The pictures are still there, as the files describe them.
    QCOMPARE(roll.names(), QStringList({"IMG_0001.JPG"}));
    // From the picture's own EXIF text. An intact library would have given the 2023 date and the
    // name Beach.jpg.
    QCOMPARE(roll.row("IMG_0001.JPG")->value(2), text(local(2020, 1, 2, 3, 4, 5)));
    QVERIFY(!roll.row("IMG_0001.JPG")->flag(ItemDeleted));
}

void TstMediaCollect::appMedia_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("fileType");
    // Written in the form Scan::folders() returns. The folder is the app's identifier without its
    // domain prefix, so "AppDomain-com.example.camera" becomes "com.example.camera", and apps,
    // plug-ins and groups are treated alike. The files that must be left out appear in none of
    // these lists.
    const QStringList photos = {"com.example.camera: a.jpg", "group.com.example.shared: pic.png"};
    const QStringList videos = {"com.example.camera: clip.mp4"};
    const QStringList audio = {"com.example.camera: song.m4a"};
    // Sorted as text: "." comes before ":".
    const QStringList docs = {"com.example.camera.widget: notes.txt", "com.example.camera: report.pdf"};
    for (bool enc : {false, true}) {
        const char* e = enc ? ", encrypted" : "";
        QTest::addRow("photos%s", e) << enc << 3 << photos << int(VqFileItem::Photo);
        QTest::addRow("videos%s", e) << enc << 4 << videos << int(VqFileItem::Video);
        QTest::addRow("audio%s", e) << enc << 5 << audio << int(VqFileItem::Audio);
        QTest::addRow("documents%s", e) << enc << 19 << docs << int(VqFileItem::Other);
    }
}

void TstMediaCollect::appMedia()
{
    QFETCH(bool, encrypted);
    QFETCH(int, kind);
    QFETCH(QStringList, folders);
    QFETCH(int, fileType);
    const QString app = QStringLiteral("AppDomain-com.example.camera");
    // Kept in a variable because its content is compared with the extracted file further down.
    File dated(app, "Documents/a.jpg", MediaFixture::jpeg("2017:07:07 07:07:07"));
    const Result r = write(encrypted, {
        dated,
        File(app, "Library/Caches/b.jpg", MediaFixture::jpeg()),        // excluded path
        File(app, "Documents/empty.jpg", QByteArray()),                 // zero bytes
        File(app, "Documents/gone.png", MediaFixture::jpeg()),          // content missing
        File(app, "Documents/../../evil.jpg", MediaFixture::jpeg()),    // hostile path
        File(app, "Documents/clip.mp4", QByteArray("\0\0\0\x18" "ftypmp42", 12) + "mdat"),
        File(app, "Documents/song.m4a", m4a("song")),
        File(app, "Documents/Sounds/click.m4a", m4a("click")),          // excluded for audio
        File(app, "Documents/report.pdf", "%PDF-1.4 report"),
        File(app, "Documents/noextension", "x"),
        File("AppDomainPlugin-com.example.camera.widget", "Documents/notes.txt", "plain text"),
        File("AppDomainGroup-group.com.example.shared", "Shared/pic.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + "p"),
        File("AppDomain-net.whatsapp.WhatsApp", "Documents/w.jpg", MediaFixture::jpeg()),
        File(kMemos, "Recordings/memo.m4a", m4a("memo")),
    }, {app + "|Documents/gone.png"});
    // Loads the rules that exclude paths such as Library/Caches. It has to come before collect(),
    // since init() left the filter configuration empty.
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));
    const Scan s = collect(r, encrypted, kind);
    QVERIFY(s.ok);
    QCOMPARE(s.folders(), folders);
    // Folder rows stand for the apps; their size is the files' total.
    for (VqAbstractItem* row : s.rows()) {
        auto* folder = dynamic_cast<VqFileItem*>(row);
        QVERIFY(folder && folder->isFolder());
        QVERIFY(folder->size() > 0);
    }
    s.data->setCurrentFolderIndex(0);
    auto* file = dynamic_cast<VqFileItem*>(s.data->at(0, false));
    QVERIFY(file);
    QCOMPARE(file->fileType(), fileType);
    QCOMPARE(s.store->isMadeOnDemand(file->filePath()), encrypted);
    QVERIFY(s.store->ensureFile(file->filePath()));
    QVERIFY(QFileInfo(file->filePath()).isFile());
    // The size on the row was recorded while collecting, for an encrypted backup before the file
    // existed. It must equal the size of the decrypted file, without any padding from encryption.
    QCOMPARE(file->size(), QFileInfo(file->filePath()).size());
    // The other kinds have no fixture with a known date inside the file.
    if (kind == 3) {
        QCOMPARE(file->value(0), QString("a.jpg"));
        QCOMPARE(readFile(file->filePath()), dated.content);
        QCOMPARE(file->value(2), text(local(2017, 7, 7, 7, 7, 7)));
    }
    int expectedFiles = 0;
    // Counts the names after ": " in each expected line. For the photos that is a.jpg and pic.png,
    // so 2, which must match allCount(1), the number of files over all folders.
    for (const QString& f : folders)
        expectedFiles += f.section(QStringLiteral(": "), 1).split(QStringLiteral(", ")).size();
    QCOMPARE(s.data->allCount(1), expectedFiles);
    QDirIterator it(m_dir->path(), {"evil.jpg"}, QDir::Files, QDirIterator::Subdirectories);
    // The entry Documents/../../evil.jpg climbs out of its app's folder, so it may not be written
    // out under any folder here.
    QVERIFY(!it.hasNext());
}

void TstMediaCollect::voiceMemos_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

void TstMediaCollect::voiceMemos()
{
    QFETCH(bool, encrypted);
    // The fields are file, title, label, date, length in seconds and eviction date. The title wins
    // over the label, as "Lecture" does over "Old label", and the label serves when the title is
    // empty. "No audio" names a recording that the backup does not contain and "Hostile" a path
    // outside the recordings folder; neither may produce a row.
    const SqliteFixture::Files cloud = MediaFixture::cloudRecordingsDb({
        {"20230101 101010-AAAA.m4a", "Lecture", "Old label", utc(2023, 1, 1, 10, 10, 10), 125.4, QDateTime()},
        {"20230202 020202-BBBB.m4a", "", "Shopping list", utc(2023, 2, 2, 2, 2, 2), 7, utc(2023, 3, 4, 0, 0, 0)},
        {"20230303 030303-CCCC.m4a", "No audio", "", utc(2023, 3, 3, 3, 3, 3), 1, QDateTime()},
        // A name outside ASCII and an extension in capitals.
        {QString::fromUtf8("Straße 7.M4A"), "", QString::fromUtf8("Küche"), utc(2023, 4, 4, 4, 4, 4), 2, QDateTime()},
        {"../../../etc/passwd", "Hostile", "", utc(2023, 3, 3, 3, 3, 3), 1, QDateTime()},
    });
    // The older database stores the absolute path on the device. It has to be matched to
    // Media/Recordings/20150101 090000.m4a in the media domain.
    const SqliteFixture::Files old = MediaFixture::legacyRecordingsDb({
        {"/var/mobile/Media/Recordings/20150101 090000.m4a", "", "Interview", utc(2015, 1, 1, 9, 0, 0), 3725, QDateTime()},
    });
    QVERIFY(cloud.ok && old.ok);
    const Result r = write(encrypted, {
        File(kMemos, "Recordings/CloudRecordings.db", cloud.db),
        File(kMemos, "Recordings/20230101 101010-AAAA.m4a", m4a("A")),
        File(kMemos, "Recordings/20230202 020202-BBBB.m4a", m4a("B")),
        File(kMemos, QString::fromUtf8("Recordings/Straße 7.M4A"), m4a("K")),
        File(kMedia, "Media/Recordings/Recordings.db", old.db),
        File(kMedia, "Media/Recordings/20150101 090000.m4a", m4a("old")),
        // Described by no database.
        File(kMedia, "Media/Recordings/20160606 060606.m4a", m4a("loose")),
        File(kMedia, "Media/Recordings/20170707 070707.WAV", m4a("loud")),
        File(kMedia, "Media/Recordings/empty.m4a", QByteArray()),
    });
    const Scan s = collect(r, encrypted, 16);
    QVERIFY(s.ok);
    // Recordings without a database entry are named after their file, less the extension, whatever
    // its case: 20170707 070707.WAV is listed too. The zero-byte empty.m4a is not.
    QCOMPARE(s.names(),
             QStringList({"20160606 060606", "20170707 070707", "Interview", QString::fromUtf8("Küche"), "Lecture", "Shopping list"}));
    auto* lecture = dynamic_cast<VqFileItem*>(s.row("Lecture"));
    QVERIFY(lecture);
    QCOMPARE(lecture->fileType(), int(VqFileItem::Audio));
    QCOMPARE(s.store->isMadeOnDemand(lecture->filePath()), encrypted);
    QVERIFY(s.store->ensureFile(lecture->filePath()));
    QCOMPARE(readFile(lecture->filePath()), m4a("A"));
    QCOMPARE(lecture->value(1), text(utc(2023, 1, 1, 10, 10, 10)));
    // 125.4 seconds are 2 minutes and 5 seconds; the display drops the fraction, while the sort
    // value below keeps it.
    QCOMPARE(lecture->value(2), QString("00:02:05"));
    QCOMPARE(lecture->sortValue(1).toDateTime(), utc(2023, 1, 1, 10, 10, 10));
    QCOMPARE(lecture->sortValue(2).toDouble(), 125.4);
    QVERIFY(!lecture->flag(ItemDeleted));
    auto* kitchen = dynamic_cast<VqFileItem*>(s.row(QString::fromUtf8("Küche")));
    QVERIFY(kitchen && s.store->ensureFile(kitchen->filePath()));
    QCOMPARE(readFile(kitchen->filePath()), m4a("K"));
    // An eviction date: the memo is in "Recently Deleted".
    QVERIFY(s.row("Shopping list")->flag(ItemDeleted));
    QCOMPARE(s.data->allDeletedCount(), 1);
    auto* interview = dynamic_cast<VqFileItem*>(s.row("Interview"));
    QVERIFY(s.store->ensureFile(interview->filePath()));
    QCOMPARE(readFile(interview->filePath()), m4a("old"));
    QCOMPARE(interview->value(1), text(utc(2015, 1, 1, 9, 0, 0)));
    // 3725 = 1 × 3600 + 2 × 60 + 5.
    QCOMPARE(interview->value(2), QString("01:02:05"));
    const QString loose = dynamic_cast<VqFileItem*>(s.row("20160606 060606"))->filePath();
    QVERIFY(s.store->ensureFile(loose));
    QCOMPARE(readFile(loose), m4a("loose"));
}

void TstMediaCollect::safari_data()
{
    QTest::addColumn<bool>("encrypted");
    // The history is placed in the home domain or in Safari's own container and must be found in
    // both. The bookmarks stay in the home domain.
    QTest::addColumn<QString>("historyDomain");
    QTest::addColumn<QString>("historyPath");
    QTest::newRow("home domain") << false << kHome << "Library/Safari/History.db";
    QTest::newRow("Safari container, encrypted") << true << kSafariApp << "Library/Safari/History.db";
}

void TstMediaCollect::safari()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, historyDomain);
    QFETCH(QString, historyPath);
    // The fields are id, parent id, 1 for a folder or 0 for a page, title, address and an optional
    // deleted flag. Folders 5 and 6 are each other's parent, so following parents up from page 7
    // never reaches the root; collecting has to end all the same and still list the page.
    const SqliteFixture::Files bookmarks = MediaFixture::bookmarksDb({
        {0, -1, 1, "Root", ""},
        {1, 0, 1, "BookmarksBar", ""},
        {2, 1, 1, "News", ""},
        {3, 2, 0, "Example News", "https://news.example.com/"},
        {8, 0, 1, "BookmarksMenu", ""},
        {9, 8, 0, "Menu page", "https://menu.example.com/"},
        {10, 8, 1, "BookmarksBar", ""},  // a user's folder of that name, not Safari's
        {11, 10, 0, "Nested", "https://nested.example.com/"},
        {4, 0, 0, "Old shop", "https://shop.example.com/", 1},
        {5, 6, 1, "Loop A", ""},
        {6, 5, 1, "Loop B", ""},
        {7, 5, 0, "", "https://loop.example.com/"},
    });
    // Three visits to two pages, with a.example.com visited first and last. That separates the
    // latest title from the first one and gives a visit count above 1.
    const SqliteFixture::Files history = MediaFixture::historyDb({
        {"https://a.example.com/", "A first", utc(2024, 1, 1, 8, 0, 0)},
        {"https://b.example.com/", "B page", utc(2024, 1, 2, 9, 0, 0)},
        {"https://a.example.com/", "A latest", utc(2024, 1, 3, 10, 0, 0)},
    });
    const Result r = write(encrypted, {File(kHome, "Library/Safari/Bookmarks.db", bookmarks.db),
                                       File(historyDomain, historyPath, history.db)});

    const Scan b = collect(r, encrypted, 17);
    QVERIFY(b.ok);
    // Page 7 has no title, so its address takes the title's place. Folders get no rows of their
    // own.
    QCOMPARE(b.names(), QStringList({"Example News", "Menu page", "Nested", "Old shop", "https://loop.example.com/"}));
    QCOMPARE(b.row("Example News")->value(1), QString("https://news.example.com/"));
    // Safari's own folders by the names Safari shows.
    QCOMPARE(b.row("Example News")->value(2), QString("Favorites/News"));
    QCOMPARE(b.row("Menu page")->value(2), QString("Bookmarks"));
    // Page 11 lies in folder 10, inside BookmarksMenu. BookmarksBar becomes "Favorites" directly
    // below the root but keeps its name here, so the renaming has to look at the folder's place as
    // well as its title.
    QCOMPARE(b.row("Nested")->value(2), QString("Bookmarks/BookmarksBar"));
    QVERIFY(!b.row("Example News")->flag(ItemDeleted));
    QVERIFY(b.row("Old shop")->flag(ItemDeleted));
    // Its parent is the root, which is not part of the path, so the folder column is empty.
    QCOMPARE(b.row("Old shop")->value(2), QString());

    const Scan h = collect(r, encrypted, 18);
    QVERIFY(h.ok);
    const QList<VqAbstractItem*> rows = h.rows();
    QCOMPARE(rows.size(), 2);
    // One row per page, latest visit first, titled by that visit.
    QCOMPARE(rows.at(0)->value(0), QString("A latest"));
    QCOMPARE(rows.at(0)->value(1), QString("https://a.example.com/"));
    QCOMPARE(rows.at(0)->value(2), text(utc(2024, 1, 3, 10, 0, 0)));
    // Both visits to a.example.com are counted, though they make one row.
    QCOMPARE(rows.at(0)->value(3), QString("2"));
    QCOMPARE(rows.at(1)->value(0), QString("B page"));
    QCOMPARE(rows.at(1)->sortValue(2).toDateTime(), utc(2024, 1, 2, 9, 0, 0));
}

void TstMediaCollect::wholeScanSurvivesBadInput()
{
    QList<File> files = photoFiles(false);
    // The bookmarks file has the SQLite signature, whose 16 bytes include the closing NUL and so
    // need an explicit length, but ends after 66 bytes, before the 100-byte header is complete.
    // The history is plain text and the recordings database is empty: three ways to be broken in
    // one scan.
    files << File(kHome, "Library/Safari/Bookmarks.db", QByteArray("SQLite format 3\0", 16) + QByteArray(50, '\1'))
          << File(kHome, "Library/Safari/History.db", "not a database")
          << File(kMemos, "Recordings/CloudRecordings.db", QByteArray())
          << File(kMemos, "Recordings/x.m4a", m4a("x"));
    const Result r = write(true, files, {kCameraRoll + "|Media/DCIM/100APPLE/IMG_0003.MOV",
                                         kCameraRoll + "|Media/DCIM/100APPLE/IMG_0006.JPG"});
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    backup.setTmpPathForRecovery(m_dir->filePath("work-all"));
    VqBackup store;
    StepCounter cb;
    cb.setRange(100);
    // Unlike collect(), this goes through the backup's own scan of several kinds. It must report
    // success even though three databases cannot be read, so one broken source does not cost the
    // others their rows.
    QVERIFY(backup.collectDatas(&store, &cb, {}, false));
    // photoKinds() finds five pictures in the same files. IMG_0003.MOV has lost its content here,
    // which leaves four.
    QCOMPARE(store.getVqData(DT_CameraRoll)->allCount(0), 4);  // missing files are left out
    // x.m4a is still listed from its file, although the database that would describe it is empty.
    QCOMPARE(store.getVqData(DT_VoiceMemo)->allCount(0), 1);
    QCOMPARE(store.getVqData(DT_SafariBookmark)->allCount(0), 0);
    QCOMPARE(store.getVqData(DT_SafariHistory)->allCount(0), 0);
    // The broken databases are named with their kinds; missing photo files
    // are no damaged source.
    const QMap<int, QStringList> damaged = backup.damagedSources();
    // Exactly these three: the zero-byte recordings database counts as damaged, even though its
    // kind did deliver a row.
    QCOMPARE(damaged.keys(), QList<int>({16, 17, 18}));
    QCOMPARE(damaged.value(16), QStringList({kMemos + "/Recordings/CloudRecordings.db"}));
    QCOMPARE(damaged.value(17), QStringList({kHome + "/Library/Safari/Bookmarks.db"}));
    QCOMPARE(damaged.value(18), QStringList({kHome + "/Library/Safari/History.db"}));
}

void TstMediaCollect::photoFolders_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");  // -1: no photo kind lists it
    QTest::newRow("camera roll") << kCameraRoll << "Media/DCIM/100APPLE/IMG_0001.JPG" << 0;
    QTest::newRow("camera roll, old iOS") << kMedia << "Media/DCIM/100APPLE/IMG_0001.JPG" << 0;
    QTest::newRow("iCloud original") << kCameraRoll << "Media/PhotoData/CPLAssets/group412/ABCD-1234.HEIC" << 2;
    QTest::newRow("synced from a computer") << kCameraRoll << "Media/PhotoData/Sync/100SYNCD/IMG_0300.JPG" << 2;
    QTest::newRow("very old library") << kMedia << "Media/Photos/Library/IMG_0400.JPG" << 2;
    QTest::newRow("shared album") << kCameraRoll << "Media/PhotoData/PhotoCloudSharingData/1/2/100CLOUD/IMG_0200.JPG"
                                  << 1;
    QTest::newRow("my photo stream") << kMedia << "Media/PhotoStreamsData/123/100APPLE/IMG_0100.JPG" << 1;
    QTest::newRow("edited copy of a camera-roll picture")
        << kCameraRoll << "Media/PhotoData/Mutations/DCIM/100APPLE/IMG_0001/Adjustments/FullSizeRender.jpg" << -1;
    QTest::newRow("library thumbnail") << kCameraRoll << "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/5005.JPG"
                                       << -1;
    QTest::newRow("other domain") << kHome << "Media/PhotoData/CPLAssets/group412/ABCD-1234.JPG" << -1;
}

// Each backup holds a single file, and all three photo kinds are collected from it. Asking every
// kind shows that a picture is not listed twice, and with kind -1 that none of them takes it.
void TstMediaCollect::photoFolders()
{
    QFETCH(QString, domain);
    QFETCH(QString, path);
    QFETCH(int, kind);
    const Result r = write(false, {File(domain, path, MediaFixture::jpeg())});
    QVERIFY(r.ok);
    const QString name = path.section(QLatin1Char('/'), -1);
    for (int k : {0, 1, 2}) {
        const Scan s = collect(r, false, k);
        QVERIFY(s.ok);
        // For the shared album, kind 1 must give IMG_0200.JPG while 0 and 2 give an empty list.
        QCOMPARE(s.names(), k == kind ? QStringList({name}) : QStringList());
    }
}

void TstMediaCollect::stopWithinOneStep_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("camera roll") << 0 << false;
    QTest::newRow("camera roll, encrypted") << 0 << true;
    QTest::newRow("app photos") << 3 << false;
    QTest::newRow("voice memos") << 16 << false;
}

void TstMediaCollect::stopWithinOneStep()
{
    QFETCH(int, kind);
    QFETCH(bool, encrypted);
    QList<File> files;
    // Sixty files for each source, far more than the ten steps allowed, so a collector that
    // ignored the stop would exceed the limits below.
    for (int i = 0; i < 60; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        files << File(kCameraRoll, "Media/DCIM/100APPLE/IMG_" + n + ".JPG", MediaFixture::jpeg())
              << File("AppDomain-com.example.app", "Documents/p" + n + ".jpg", MediaFixture::jpeg())
              << File(kMemos, "Recordings/" + n + ".m4a", m4a("m"));
    }
    const Result r = write(encrypted, files);
    StepCounter cb;
    // The tenth call to advance() answers false, so nine steps are granted.
    cb.stopAt = 10;
    const Scan s = collect(r, encrypted, kind, &cb);
    QVERIFY(!s.ok);
    // After the first false the collector must not report progress again, which shows that it left
    // its loop at once.
    QCOMPARE(cb.callsAfterStop, 0);
    // At most one row per step was made before the stop.
    QVERIFY2(s.data->allCount(1) < 10, qPrintable(QString::number(s.data->allCount(1))));
    // Decrypted copies stop too.
    if (encrypted) {
        // The backup stores its content under ids, so files matching IMG_*.JPG are copies written
        // out during the scan.
        int copies = 0;
        QDirIterator it(m_dir->path(), {"IMG_*.JPG"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++copies;
        }
        QVERIFY2(copies < 10, qPrintable(QString::number(copies)));
    }
}

// An encrypted backup's photos reach the store a batch at a time. Every row
// there must already be one the store can decrypt when asked: the review
// draws rows while the scan goes on, and a row whose file is unknown to the
// store would show nothing. So also for the rows a stop leaves behind.
void TstMediaCollect::photoRowsArriveWithTheirFiles_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::newRow("whole scan") << 0;
    // Late enough for some rows to have reached the store and early enough to leave others out of
    // the 1100; the test checks both.
    QTest::newRow("stopped after the first rows") << 700;
}

void TstMediaCollect::photoRowsArriveWithTheirFiles()
{
    QFETCH(int, stopAt);
    constexpr int kPhotos = 1100;  // more than two of the store's batches
    QList<File> files;
    for (int i = 0; i < kPhotos; ++i)
        files << File(kCameraRoll, QStringLiteral("Media/DCIM/100APPLE/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')),
                      MediaFixture::jpeg());
    // Always encrypted: only then are files made on demand, which is what isMadeOnDemand() is
    // asked about for each row.
    const Result r = write(true, files);
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    QVERIFY(backup.loadManifest());
    const QString work = m_dir->filePath(QStringLiteral("work-arrive"));
    backup.setTmpPathForRecovery(work);
    VqBackup store;
    // Created before the scan, unlike in collect(), because the watcher and the second thread need
    // the pointer from the start.
    VqData* data = store.createVqData(0);
    // Every row the store holds at this moment, looked at as the review's
    // thread would: rows whose file the store cannot make are counted.
    auto unknownRows = [&store, data](int newest) {
        int unknown = 0;
        // Taken once per look. Rows added by the scan while the loop runs are left to the next
        // look.
        const int n = data->allCount(0);
        // Zero means all rows, otherwise just the last ones. With newest = 4, 500 rows are checked
        // from index 496; with 2 rows the start is held at 0.
        for (int i = newest > 0 ? std::max(0, n - newest) : 0; i < n; ++i) {
            auto* file = dynamic_cast<VqFileItem*>(data->at(i, false));
            if (!file || !store.isMadeOnDemand(file->filePath()))
                ++unknown;
        }
        return unknown;
    };
    // Between rows, on the collecting thread.
    class Watch : public StepCounter
    {
    public:
        explicit Watch(const std::function<int(int)>& look) : m_look(look) {}
        bool advance(double step) override
        {
            // Looks at all rows before the step is counted, so the step that triggers the stop is
            // checked too. The sum may count one row many times; only zero matters.
            unknown += m_look(0);
            return StepCounter::advance(step);
        }
        std::function<int(int)> m_look;
        int unknown = 0;
    } watch(unknownRows);
    watch.stopAt = stopAt;
    // And at any moment, from another thread, as the review draws rows
    // while the scan goes on: the newest rows only, so the looks come close
    // together and one falls between a batch's arrival and anything after it.
    std::atomic<bool> scanning{true};
    // Atomic because the review thread writes them while this one may read; the same goes for
    // looks.
    std::atomic<int> seenUnknown{0};
    std::atomic<int> looks{0};
    // From here to join() no QVERIFY or QCOMPARE may be used. On failure they return from the
    // function, and destroying a std::thread that has not been joined ends the whole program.
    std::thread review([&] {
        while (scanning.load()) {
            seenUnknown += unknownRows(4);
            ++looks;
        }
    });
    Collect::CollectContext ctx(backup, &store, work, {});
    std::unique_ptr<Collect::Collector> c = Collect::createCollector(0);
    ctx.beginKind(0, &watch);
    // A missing collector is folded into ok instead of being checked with QVERIFY, so that the
    // thread is still joined. beginKind() and endKind() frame the collection as in collect().
    const bool ok = c && c->collect(ctx);
    ctx.endKind();
    // Cleared before join(), or the thread would go on looping and join() would never return.
    scanning = false;
    review.join();
    QCOMPARE(ok, stopAt == 0);
    QCOMPARE(watch.unknown, 0);
    QCOMPARE(seenUnknown.load(), 0);
    // Without at least one look from the other thread, the zero above would prove nothing.
    QVERIFY(looks.load() > 0);
    const int rows = data->allCount(0);
    if (stopAt == 0)
        QCOMPARE(rows, kPhotos);
    else
        QVERIFY2(rows > 0 && rows < kPhotos, qPrintable(QString::number(rows)));
    // Looks once more after endKind(), so that rows delivered at the very end, or left behind by
    // the stop, are covered too.
    QCOMPARE(unknownRows(0), 0);
    // Nothing was decrypted; asked for, a row's file is, byte for byte.
    auto* first = dynamic_cast<VqFileItem*>(data->at(0, false));
    QVERIFY(first);
    QVERIFY(!QFileInfo::exists(first->filePath()));
    QVERIFY(store.ensureFile(first->filePath()));
    QCOMPARE(readFile(first->filePath()), MediaFixture::jpeg());
}

// The EXIF date is the camera's wall-clock time read in the local zone, the
// instant QDateTime gives that time, also next to daylight-saving changes
// (a skipped time is no date at all) and outside the years the quick
// conversion covers.
void TstMediaCollect::exifDatesAreWallClockTimes_data()
{
    QTest::addColumn<QByteArray>("zone");
    // Kept apart from stamp so that malformed text can be written into the picture while no date
    // is expected from it.
    QTest::addColumn<QString>("entry");  // the EXIF text (19 characters at most)
    QTest::addColumn<QString>("stamp");  // the date in it, "" when none
    QTest::addColumn<bool>("repeated");  // a time the clock shows twice
    const QByteArray berlin = "Europe/Berlin", york = "America/New_York", howe = "Australia/Lord_Howe";
    struct Row {
        const char* name;
        QByteArray zone;
        const char* stamp;
        bool repeated;
    };
    // Repeated marks a time that occurs twice: in Berlin on 25 October 2020 the clock goes from
    // 03:00 back to 02:00, so 02:30 comes once in summer and once in winter time. Rows inside a
    // gap, such as 02:30 on 29 March, still carry a stamp; whether that is a valid date is left to
    // QDateTime when the test runs.
    const Row rows[] = {
        {"berlin winter", berlin, "2020:01:15 12:00:00", false},
        {"berlin summer", berlin, "2020:07:15 23:59:59", false},
        {"berlin last second before the gap", berlin, "2020:03:29 01:59:59", false},
        {"berlin in the gap", berlin, "2020:03:29 02:30:00", false},
        {"berlin after the gap", berlin, "2020:03:29 03:00:00", false},
        {"berlin hour after the change", berlin, "2020:03:29 04:10:00", false},
        {"berlin repeated hour", berlin, "2020:10:25 02:30:00", true},
        {"berlin after the repeated hour", berlin, "2020:10:25 03:00:01", false},
        {"new york in the gap", york, "2021:03:14 02:30:00", false},
        {"new york repeated hour", york, "2021:11:07 01:30:00", true},
        {"new york day before", york, "2021:11:06 01:30:00", false},
        {"lord howe half-hour gap", howe, "2021:10:03 02:15:00", false},
        {"lord howe after the half-hour gap", howe, "2021:10:03 02:45:00", false},
        {"lord howe repeated half hour", howe, "2021:04:04 01:45:00", true},
        {"utc", "UTC", "2019:02:03 04:05:06", false},
        {"before 1970", berlin, "1969:06:01 10:00:00", false},
        {"first hours of 1970", york, "1970:01:01 00:30:00", false},
        {"after 2037", berlin, "2040:07:01 10:00:00", false},
        {"leap day", berlin, "2024:02:29 08:00:00", false},
    };
    for (const Row& r : rows)
        QTest::newRow(r.name) << r.zone << QString::fromLatin1(r.stamp) << QString::fromLatin1(r.stamp) << r.repeated;
    // One fault each: month 13, 30 February, hour 24, minute 60, second 60, year 0, dashes for
    // colons, a one-digit hour that makes the text too short, and an entry of blanks. All must
    // give an invalid date, not one carried over into the next day or month.
    const char* invalid[] = {"2020:13:01 00:00:00", "2020:02:30 10:00:00", "2020:01:01 24:00:00",
                             "2020:01:01 23:60:00", "2020:01:01 23:00:60", "0000:01:01 10:00:00",
                             "2020-01-01 10:00:00", "2020:01:01 1:00:00", "    :  :     :  :  "};
    for (const char* text : invalid)
        QTest::newRow(text) << berlin << QString::fromLatin1(text) << QString() << false;
}

void TstMediaCollect::exifDatesAreWallClockTimes()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, entry);
    QFETCH(QString, stamp);
    QFETCH(bool, repeated);
    // Asked separately, because qgetenv() returns an empty array both for a variable that is unset
    // and for one set to nothing.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", zone);
    // Makes the C library read the changed TZ; setting the variable alone need not have any
    // effect.
    tzset();
    // Offsets remembered from the previous zone would otherwise be applied to dates in this one.
    Collect::forgetLocalOffsets();
    const QString path = m_dir->filePath(QStringLiteral("exif.jpg"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(MediaFixture::jpeg(entry));
    f.close();
    // Asked twice: the second answer comes from what the first remembered.
    const QDateTime first = Collect::Media::exifDate(path);
    const QDateTime got = Collect::Media::exifDate(path);
    QDateTime want;
    // An empty stamp leaves want invalid. Otherwise QDateTime parses it as local time, which is
    // why this has to happen while the test's zone is in force.
    if (!stamp.isEmpty())
        want = QDateTime::fromString(stamp, QStringLiteral("yyyy:MM:dd hh:mm:ss"));
    // Texts and instants are worked out before the zone is put back. Both depend on the local
    // zone, and a local QDateTime evaluated later would be read in the machine's own.
    const QString gotText = Collect::Media::timeText(got);
    const QString wantText = Collect::Media::timeText(want);
    const qint64 gotAt = got.isValid() ? got.toMSecsSinceEpoch() : -1;
    const qint64 wantAt = want.isValid() ? want.toMSecsSinceEpoch() : -1;
    // Restored before the comparisons, since a failing QCOMPARE returns at once and would leave
    // the foreign zone to the tests that follow.
    if (hadZone)
        qputenv("TZ", oldZone);
    else
        qunsetenv("TZ");
    tzset();
    Collect::forgetLocalOffsets();

    QCOMPARE(first, got);
    QCOMPARE(got.isValid(), want.isValid());
    QCOMPARE(gotText, wantText);
    // Checks the digits without relying on QDateTime's parsing: "2020:01:15 12:00:00" must be
    // shown as "2020-01-15 12:00:00". The stamp is copied first because replace() changes the
    // string it is called on.
    if (!stamp.isEmpty() && want.isValid())
        QCOMPARE(gotText, QString(stamp).replace(4, 1, '-').replace(7, 1, '-'));
    // For a repeated time either occurrence is right, and they lie an hour apart, or half an hour
    // at Lord Howe. There only the displayed text is compared, not the instant.
    if (!repeated)
        QCOMPARE(gotAt, wantAt);
}

QTEST_GUILESS_MAIN(TstMediaCollect)
#include "tst_mediacollect.moc"
