// Camera roll, photo stream and photo library: the picture and video files
// iOS keeps under Media/, described by the Photos library database.

#include "MediaCollectors.h"
#include <DataTypeId.h>

#include "BackupManifest.h"
#include "CollectUtil.h"
#include "CiTunesBackup.h"

#include <Log.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>

#include <PhotoExif.h>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Collect {

namespace {

const char* const kTag = "Collect";
const QString kCameraRollDomain = QStringLiteral("CameraRollDomain");
const QString kPhotosDb = QStringLiteral("Media/PhotoData/Photos.sqlite");

const QStringList& photoExtensions()
{
    static const QStringList l = {"jpg", "jpeg", "png", "heic", "heif", "gif", "tif", "tiff", "bmp", "dng", "webp"};
    return l;
}

const QStringList& videoExtensions()
{
    static const QStringList l = {"mov", "mp4", "m4v", "3gp"};
    return l;
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// The extensions of the kinds' files: pictures first, then videos.
const QStringList& mediaExtensions()
{
    static const QStringList l = photoExtensions() + videoExtensions();
    return l;
}

// Where a path's extension (in any case) is in mediaExtensions(); -1 when
// it is not a picture or a video. A camera roll is tens of thousands of
// files and every one is asked, so an ASCII name (nearly all) is matched
// without making a string; any other goes the general way, with Qt's case
// rules.
int mediaExtensionOf(const QString& relativePath)
{
    const int slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const int dot = relativePath.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1 || dot == relativePath.size() - 1)
        return -1;
    const QStringView ext = QStringView(relativePath).mid(dot + 1);
    if (!isAscii(ext))
        return mediaExtensions().indexOf(Media::extensionOf(relativePath));
    char lower[8];
    if (ext.size() >= int(sizeof lower))
        return -1;
    for (int i = 0; i < ext.size(); ++i) {
        const char c = char(ext[i].unicode());
        lower[i] = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
    }
    const QLatin1String name(lower, int(ext.size()));
    const QStringList& all = mediaExtensions();
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i) == name)
            return i;
    return -1;
}

bool isVideoExtension(int index)
{
    return index >= photoExtensions().size();
}

// JPEG and PNG pictures are drawn as they are; the others need a preview.
bool drawsDirectly(int index)
{
    if (index < 0 || isVideoExtension(index))
        return false;
    const QString& e = mediaExtensions().at(index);
    return e == QLatin1String("jpg") || e == QLatin1String("jpeg") || e == QLatin1String("png");
}

// The folders of each photo kind, relative to the media domains. The
// photo library is everything the Photos app keeps under PhotoData/ (iCloud
// originals in CPLAssets/, pictures synced from a computer in Sync/) except
// the shared albums, which the photo stream shows.
QStringList prefixesOf(int kind)
{
    switch (kind) {
    case DT_CameraRoll:
        return {QStringLiteral("Media/DCIM/")};
    case DT_PhotoStream:
        return {QStringLiteral("Media/PhotoStreamsData/"), QStringLiteral("Media/PhotoData/PhotoCloudSharingData/")};
    case DT_PhotoLibrary:
        return {QStringLiteral("Media/PhotoData/"), QStringLiteral("Media/Photos/")};
    default:
        return {};
    }
}

// Paths a kind leaves to another, although they are under its folders.
bool belongsElsewhere(int kind, const QString& relativePath)
{
    if (kind != 2)
        return false;
    // Edited copies and other derivatives of camera-roll pictures live in
    // PhotoData/ folders named after DCIM/; the camera roll shows the picture.
    return relativePath.startsWith(QLatin1String("Media/PhotoData/PhotoCloudSharingData/"))
        || relativePath.contains(QLatin1String("/DCIM/"));
}

// Hidden folders (.MISC, .THMB) and thumbnail caches hold no user pictures.
bool isCacheOrHidden(const QString& relativePath)
{
    if (relativePath.contains(QLatin1String("/.")))
        return true;
    // An ASCII path is matched by bytes; Qt's case-insensitive search folds
    // every character, and is kept for the others.
    if (!isAscii(relativePath))
        return relativePath.contains(QLatin1String("/Thumbnails/"), Qt::CaseInsensitive);
    static const char kThumbnails[] = "/thumbnails/";
    const int length = int(sizeof kThumbnails) - 1;
    const QChar* p = relativePath.constData();
    for (int i = 0; i + length <= relativePath.size(); ++i) {
        if (p[i] != QLatin1Char('/'))
            continue;
        int k = 1;
        while (k < length) {
            const ushort c = p[i + k].unicode();
            if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != ushort(kThumbnails[k]))
                break;
            ++k;
        }
        if (k == length)
            return true;
    }
    return false;
}

// What Photos.sqlite knows about one file.
struct AssetInfo {
    QDateTime created;
    QString originalName;
    bool trashed = false;
    bool hasPlace = false;
    double latitude = 0;
    double longitude = 0;
    int orientation = 0;  // EXIF orientation, 0 when unknown
};

int angleOfOrientation(int orientation)
{
    switch (orientation) {
    case 3: return 180;
    case 6: return 90;
    case 8: return 270;
    default: return 0;
    }
}

// The asset table's key of a file: its path below Media/ (or below
// Media/PhotoData/ for the folders the library keeps there), lower case.
QStringList assetKeysOf(const QString& relativePath)
{
    QStringList keys;
    const QString lower = relativePath.toLower();
    if (lower.startsWith(QLatin1String("media/photodata/")))
        keys << lower.mid(16);
    if (lower.startsWith(QLatin1String("media/")))
        keys << lower.mid(6);
    return keys;
}

class PhotoLibraryIndex
{
public:
    // Reads the asset table; false when there is no usable one (nothing is
    // then known about the files, which are still listed).
    bool load(CollectContext& ctx, const QString& domain)
    {
        m_db = openSource(ctx, domain, kPhotosDb);
        if (!m_db)
            return false;
        const CollectDatabase& db = *m_db;
        // ZASSET from iOS 14, ZGENERICASSET before.
        QString table;
        for (const char* t : {"ZASSET", "ZGENERICASSET"})
            if (db.hasTable(QLatin1String(t))) {
                table = QLatin1String(t);
                break;
            }
        if (table.isEmpty() || db.pickColumn(table, {"ZFILENAME"}).isEmpty()
            || db.pickColumn(table, {"ZDIRECTORY"}).isEmpty()) {
            Log(kTag, 2, "Photos.sqlite has no asset table this reader knows");
            return false;
        }
        auto col = [&](const QStringList& names) {
            const QString c = db.pickColumn(table, names);
            return c.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("a.") + c;
        };
        QString original = QStringLiteral("NULL");
        QString join;
        const QString attrs = QStringLiteral("ZADDITIONALASSETATTRIBUTES");
        if (db.hasColumn(attrs, QStringLiteral("ZORIGINALFILENAME")) && db.hasColumn(attrs, QStringLiteral("ZASSET"))) {
            original = QStringLiteral("b.ZORIGINALFILENAME");
            join = QStringLiteral(" LEFT JOIN ZADDITIONALASSETATTRIBUTES b ON b.ZASSET = a.Z_PK");
        }
        // Only names this reader chose go into the statement.
        const QString sql = QStringLiteral("SELECT a.ZDIRECTORY, a.ZFILENAME, %1, %2, %3, %4, %5, %6 FROM %7 a%8")
                                .arg(col({"ZDATECREATED"}), col({"ZTRASHEDSTATE"}), col({"ZLATITUDE"}),
                                     col({"ZLONGITUDE"}), col({"ZORIENTATION"}), original, table, join);
        CollectQuery q = db.reader();
        if (!db.exec(q, sql))
            return false;
        while (q.next())
            add(RowView(q), false);
        // Assets deleted for good whose rows the file's free pages still
        // hold: their files, if any are left, show as deleted.
        const QStringList carved = {QStringLiteral("ZDIRECTORY"), QStringLiteral("ZFILENAME"),
                                    QStringLiteral("ZDATECREATED"), QStringLiteral("ZTRASHEDSTATE"),
                                    QStringLiteral("ZLATITUDE"), QStringLiteral("ZLONGITUDE"),
                                    QStringLiteral("ZORIENTATION")};
        for (const QVector<QVariant>& row : db.freePageRows(table, carved))
            add(RowView(row), true);
        m_db.reset();  // the copy is no longer needed
        return true;
    }

    const AssetInfo* find(const QString& relativePath) const
    {
        for (const QString& key : assetKeysOf(relativePath)) {
            auto it = m_assets.constFind(key);
            if (it != m_assets.constEnd())
                return &it.value();
        }
        return nullptr;
    }

    int count() const { return m_assets.size(); }

private:
    void add(const RowView& row, bool deletedRow)
    {
        QString dir = row[0].toString();
        const QString name = row[1].toString();
        if (name.isEmpty())
            return;
        while (dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
        const QString key = (dir.isEmpty() ? name : dir + QLatin1Char('/') + name).toLower();
        if (deletedRow && m_assets.contains(key))
            return;
        AssetInfo a;
        a.created = macTime(row[2]);
        a.trashed = deletedRow || row[3].toInt() == 1;
        bool okLat = false, okLon = false;
        const double lat = row[4].toDouble(&okLat);
        const double lon = row[5].toDouble(&okLon);
        // Photos writes -180 for "no place".
        if (okLat && okLon && std::isfinite(lat) && std::isfinite(lon) && lat >= -90 && lat <= 90 && lon > -180
            && lon <= 180 && !(lat == 0 && lon == 0)) {
            a.hasPlace = true;
            a.latitude = lat;
            a.longitude = lon;
        }
        a.orientation = row[6].toInt();
        if (!deletedRow)
            a.originalName = row[7].toString();
        m_assets.insert(key, a);
    }

    std::shared_ptr<CollectDatabase> m_db;
    QHash<QString, AssetInfo> m_assets;
};

// One file of the kind on its way to a row: placed on the scan thread,
// found, checked, dated and made into its row on a worker; the scan thread
// then records what was missing or damaged and adds the rows, both in the
// order of the paths.
struct PhotoRow {
    const BackupFileEntry* entry = nullptr;
    const AssetInfo* asset = nullptr;
    int extension = -1;  // in mediaExtensions()
    bool video = false;
    bool needsExif = false;  // no date from the library
    QString path;            // "" when skipped
    qint64 size = 0;
    qint64 listed = -1;  // the size the file's record gives
    // Plain: the stored file is looked up on a worker (`looked` once done).
    bool plain = false;
    bool looked = false;
    // Encrypted: decrypted only when shown or recovered; its first bytes are
    // read in memory for the date, its length and last block checked. Its
    // place is named on the worker; a file that cannot be made on demand
    // (`whole`) is decrypted by the scan thread as it comes to it.
    bool onDemand = false;
    bool whole = false;
    // From the worker.
    CiTunesBackup::ExtractResult result = CiTunesBackup::ExtractResult::Ok;
    bool cutOrGrown = false;  // plain: stored with another length than its record gives
    std::unique_ptr<VqFileItem> item;
};

class PhotoCollector : public Collector
{
public:
    explicit PhotoCollector(int kind) : m_kind(kind) {}
    int kind() const override { return m_kind; }
    qint64 estimate(CollectContext& ctx) const override;
    bool collect(CollectContext& ctx) override;

private:
    // The kind's pictures and videos in the order of their paths, each with
    // its extension's place in mediaExtensions(); listed once per scan, for
    // the estimate and the collection (which may run with another context
    // of the scan, on another thread: the file list is the same).
    struct Listing {
        const BackupManifest* manifest = nullptr;
        QVector<const BackupFileEntry*> files;
        std::vector<int> extensions;
    };
    const Listing& listing(CollectContext& ctx) const;
    QString thumbnailOf(CollectContext& ctx, const PhotoRow& row) const;
    // The library's facts, when the backup has a library this reader knows.
    static bool loadIndex(CollectContext& ctx, PhotoLibraryIndex& index);
    // A row for each file of the listing, with what its record gives.
    static std::vector<PhotoRow> rowsOf(CollectContext& ctx, const Listing& list);
    // What the library knows of each file, and where each file's row will
    // point (scan thread, in order).
    static void placeRows(CollectContext& ctx, std::vector<PhotoRow>& rows, const PhotoLibraryIndex* index);
    // A plain backup's stored file of the row: there, a regular file, its size.
    static void lookUp(CollectContext& ctx, PhotoRow& row);
    // A worker's part: the stored file of a plain backup (unless looked up
    // already), the file's first bytes for its date and, for a file made on
    // demand, its length and last block; then the row.
    static void inspect(CollectContext& ctx, PhotoRow& row, PhotoExif& reader);
    static void makeItem(PhotoRow& row, const QDateTime& exifDate);
    // The rows themselves, in order, as the workers finish them.
    bool addRows(CollectContext& ctx, std::vector<PhotoRow>& rows, OrderedWork& work, PhotoExif& reader,
                 int* skipped);
    // Whether the row is shown; records what the file lacked.
    static bool keep(CollectContext& ctx, const PhotoRow& row);
    // What the row needs of the scan: its thumbnail, its place and turn.
    void finishItem(CollectContext& ctx, const PhotoRow& row, VqFileItem* item) const;
    int m_kind;
    mutable std::unique_ptr<Listing> m_listing;
};

const PhotoCollector::Listing& PhotoCollector::listing(CollectContext& ctx) const
{
    const BackupManifest* m = ctx.manifest();
    if (m_listing && m_listing->manifest == m)
        return *m_listing;
    m_listing.reset(new Listing);
    m_listing->manifest = m;
    if (!m)
        return *m_listing;
    struct Found {
        const BackupFileEntry* entry;
        int extension;
    };
    std::vector<Found> found;
    const QStringList prefixes = prefixesOf(m_kind);
    for (const BackupFileEntry& e : m->entries()) {
        // The cheap tests first: most entries of a backup fail the folder.
        bool under = false;
        for (const QString& p : prefixes)
            under = under || e.relativePath.startsWith(p);
        if (!under || !e.isFile() || (e.domain != kCameraRollDomain && e.domain != QLatin1String(kMediaDomain)))
            continue;
        const int extension = mediaExtensionOf(e.relativePath);
        if (extension < 0 || isCacheOrHidden(e.relativePath) || belongsElsewhere(m_kind, e.relativePath))
            continue;
        found.push_back({&e, extension});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.entry->relativePath < b.entry->relativePath; });
    m_listing->files.reserve(int(found.size()));
    m_listing->extensions.reserve(found.size());
    for (const Found& f : found) {
        m_listing->files.append(f.entry);
        m_listing->extensions.push_back(f.extension);
    }
    return *m_listing;
}

qint64 PhotoCollector::estimate(CollectContext& ctx) const
{
    const int files = listing(ctx).files.size();
    if (files == 0)
        return 0;
    // A look at the first bytes of each file, plain or encrypted.
    return qint64(files) * 16384 + ctx.bytesOf(kCameraRollDomain, kPhotosDb);
}

// HEIC pictures and videos cannot be drawn directly; the library keeps a
// JPEG preview of each under PhotoData/Thumbnails/V2/<path below Media>/.
QString PhotoCollector::thumbnailOf(CollectContext& ctx, const PhotoRow& row) const
{
    if (drawsDirectly(row.extension))
        return QString();
    const BackupFileEntry& entry = *row.entry;
    const QString below = entry.relativePath.mid(6);  // after "Media/"
    for (const char* name : {"5005.JPG", "5003.JPG"}) {
        const BackupFileEntry* t = ctx.find(entry.domain, QStringLiteral("Media/PhotoData/Thumbnails/V2/") + below
                                                              + QLatin1Char('/') + QLatin1String(name));
        if (!t)
            continue;
        // Encrypted: decrypted when the thumbnail is drawn.
        if (ctx.backup().isEncrypted() && CollectContext::fileSize(*t) > 0) {
            const QString path = ctx.onDemandFile(*t);
            if (!path.isEmpty())
                return path;
        }
        qint64 size = 0;
        // A preview, not the photo: its loss is no loss of data.
        const QString path = Media::mediaFile(ctx, *t, &size, false);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

bool PhotoCollector::loadIndex(CollectContext& ctx, PhotoLibraryIndex& index)
{
    for (const QString& domain : {kCameraRollDomain, QString::fromLatin1(kMediaDomain)})
        if (ctx.find(domain, kPhotosDb))
            return index.load(ctx, domain);
    return false;
}

std::vector<PhotoRow> PhotoCollector::rowsOf(CollectContext& ctx, const Listing& list)
{
    std::vector<PhotoRow> rows(size_t(list.files.size()));
    const bool encrypted = ctx.backup().isEncrypted();
    for (int i = 0; i < list.files.size(); ++i) {
        PhotoRow& row = rows[size_t(i)];
        row.entry = list.files.at(i);
        row.extension = list.extensions[size_t(i)];
        row.video = isVideoExtension(row.extension);
        row.listed = CollectContext::fileSize(*row.entry);
        // A file its record calls empty has nothing to show or recover.
        row.plain = !encrypted && row.listed != 0;
    }
    return rows;
}

void PhotoCollector::placeRows(CollectContext& ctx, std::vector<PhotoRow>& rows, const PhotoLibraryIndex* index)
{
    const bool encrypted = ctx.backup().isEncrypted();
    const bool later = encrypted && ctx.onDemandReady();
    for (PhotoRow& row : rows) {
        row.asset = index ? index->find(row.entry->relativePath) : nullptr;
        row.needsExif = !row.video && !(row.asset && row.asset->created.isValid());
        if (!encrypted || row.listed == 0)
            continue;
        row.onDemand = row.listed > 0 && later;
        // Files whose record gives no size (or none can be left for later):
        // the file itself, decrypted now.
        if (!row.onDemand)
            row.path = Media::mediaFile(ctx, *row.entry, &row.size);
    }
}

void PhotoCollector::lookUp(CollectContext& ctx, PhotoRow& row)
{
    qint64 bytes = -1;
    row.path = ctx.plainFile(*row.entry, &bytes, &row.result);
    row.looked = true;
    if (row.result != CiTunesBackup::ExtractResult::Ok)
        return;
    row.cutOrGrown = row.listed > 0 && bytes != row.listed;
    if (bytes <= 0)
        row.path.clear();
    else
        row.size = bytes;
}

void PhotoCollector::inspect(CollectContext& ctx, PhotoRow& row, PhotoExif& reader)
{
    QDateTime exifDate;
    if (row.plain) {
        if (!row.looked)
            lookUp(ctx, row);
        if (row.result != CiTunesBackup::ExtractResult::Ok || row.path.isEmpty())
            return;
        if (row.needsExif)
            exifDate = Media::exifDate(row.path, reader);
    } else if (row.whole) {
        row.path = Media::mediaFile(ctx, *row.entry, &row.size);
        if (!row.path.isEmpty() && row.needsExif)
            exifDate = Media::exifDate(row.path, reader);
    } else if (row.onDemand) {
        row.path = ctx.onDemandPath(*row.entry);
        if (row.path.isEmpty()) {
            row.onDemand = false;
            row.whole = true;  // decrypted by the scan thread, in order
            return;
        }
        row.size = row.listed;
        std::unique_ptr<StoredHead> head = ctx.openHead(*row.entry, &row.result);
        if (!head)
            return;
        if (row.needsExif)
            exifDate = Media::exifDate(*head, reader);
        row.result = head->checkWhole();
        if (row.result != CiTunesBackup::ExtractResult::Ok)
            return;
    } else if (!row.path.isEmpty() && row.needsExif) {
        exifDate = Media::exifDate(row.path, reader);
    }
    makeItem(row, exifDate);
}

void PhotoCollector::makeItem(PhotoRow& row, const QDateTime& exifDate)
{
    if (row.path.isEmpty())
        return;
    // The library's date first, then the picture's own, then the file's.
    QDateTime date = row.asset ? row.asset->created : QDateTime();
    if (!date.isValid() && !row.video)
        date = exifDate;
    if (!date.isValid())
        date = Media::modifiedTime(*row.entry);
    const AssetInfo* asset = row.asset;
    const QString name = asset && !asset->originalName.isEmpty() ? Media::fileNameOf(asset->originalName)
                                                                 : Media::fileNameOf(row.entry->relativePath);
    row.item.reset(Media::fileRow(name, row.video ? VqFileItem::Video : VqFileItem::Photo, row.path, row.size, date,
                                  asset && asset->trashed));
}

bool PhotoCollector::keep(CollectContext& ctx, const PhotoRow& row)
{
    if (row.listed == 0) {
        Log(kTag, 1, "Empty media file skipped (%s)", qPrintable(row.entry->fileId));
        return false;
    }
    if ((row.onDemand || row.plain) && row.result != CiTunesBackup::ExtractResult::Ok) {
        // Missing, refused, cut or undecryptable, as reading the whole file
        // would have found.
        ctx.reportHead(*row.entry, row.result);
        return false;
    }
    if (row.cutOrGrown) {
        // A file cut short or emptied is told, never passed off as whole.
        Log(kTag, 2, "Media file %s holds %lld of its %lld bytes", qPrintable(row.entry->fileId),
            static_cast<long long>(row.size), static_cast<long long>(row.listed));
        ctx.reportDamaged(*row.entry);
    }
    if (row.plain && row.path.isEmpty())
        Log(kTag, 1, "Empty media file skipped (%s)", qPrintable(row.entry->fileId));
    return !row.path.isEmpty() && row.item;
}

void PhotoCollector::finishItem(CollectContext& ctx, const PhotoRow& row, VqFileItem* item) const
{
    const AssetInfo* asset = row.asset;
    item->setThumbFilePath(thumbnailOf(ctx, row));
    VqBackup* store = ctx.store();
    if (asset && store) {
        if (asset->hasPlace)
            store->setPhotoLocation(row.path, QStringLiteral("%1, %2")
                                                  .arg(asset->latitude, 0, 'f', 6)
                                                  .arg(asset->longitude, 0, 'f', 6));
        if (asset->orientation >= 1 && asset->orientation <= 8)
            store->setPhotoRotateAngle(row.path, angleOfOrientation(asset->orientation));
    }
}

bool PhotoCollector::addRows(CollectContext& ctx, std::vector<PhotoRow>& rows, OrderedWork& work, PhotoExif& reader,
                             int* skipped)
{
    // The rows reach the store in batches, each once the files it leaves
    // for later are named: the review may draw a row as soon as it is there.
    constexpr int kBatch = 512;
    ItemBatch batch(ctx.data(m_kind), std::numeric_limits<int>::max());
    std::vector<std::pair<QString, const BackupFileEntry*>> later;
    auto hand = [&] {
        ctx.leaveOnDemand(later);
        later.clear();
        batch.flush();
    };
    int inBatch = 0;
    for (int i = 0; i < int(rows.size()); ++i) {
        if (!ctx.step()) {
            hand();  // what was made so far stays as named
            return false;
        }
        work.waitFor(i);
        PhotoRow& row = rows[size_t(i)];
        if (row.whole)
            inspect(ctx, row, reader);
        if (!keep(ctx, row)) {
            ++*skipped;
            continue;
        }
        VqFileItem* item = row.item.release();
        finishItem(ctx, row, item);
        if (row.onDemand)
            later.emplace_back(row.path, row.entry);
        batch.add(item);
        if (++inBatch == kBatch) {
            hand();
            inBatch = 0;
        }
    }
    hand();
    return true;
}

bool PhotoCollector::collect(CollectContext& ctx)
{
    listing(ctx);
    const std::unique_ptr<Listing> list = std::move(m_listing);  // goes with the collection
    ctx.setSteps(list->files.size() + 1);
    if (list->files.isEmpty())
        return ctx.step();

    std::vector<PhotoRow> rows = rowsOf(ctx, *list);
    // A plain backup's stored files are looked up (a system call each) on
    // workers while this thread reads the library, which took as long as
    // the look-ups and held them all back until it was read.
    std::unique_ptr<OrderedWork> lookUps;
    if (!ctx.backup().isEncrypted())
        lookUps.reset(new OrderedWork(int(rows.size()), [&](int i, int) {
            if (rows[size_t(i)].plain)
                lookUp(ctx, rows[size_t(i)]);
        }, int(rows.size())));
    PhotoLibraryIndex index;
    const bool indexed = loadIndex(ctx, index);
    if (!ctx.step())
        return false;
    if (lookUps) {
        for (int i = 0; i < int(rows.size()); ++i)
            lookUps->waitFor(i);
        lookUps.reset();
    }
    placeRows(ctx, rows, indexed ? &index : nullptr);
    // One reader (and its buffer) per thread; the dates are read on workers
    // while this thread makes the rows in order. The workers may run far
    // ahead: this thread stalls now and then (a batch handed to the store, a
    // fresh page of memory), and with a short lead the workers sat idle
    // through each stall, a third of their time. A pause still holds them
    // within a fraction of a second.
    constexpr int kLead = 4096;
    std::vector<std::unique_ptr<PhotoExif>> readers;
    std::unique_ptr<OrderedWork> work;
    work.reset(new OrderedWork(int(rows.size()), [&](int i, int worker) {
        inspect(ctx, rows[i], *readers[size_t(worker)]);
    }, kLead, [&](int threads) {
        for (int t = 0; t <= threads; ++t)
            readers.emplace_back(new PhotoExif);
    }));
    int skipped = 0;
    const bool done = addRows(ctx, rows, *work, *readers.back(), &skipped);
    work.reset();  // workers end before the rows and readers go
    if (!done)
        return false;
    Log(kTag, 1, "Kind %d: %d media files, %d skipped, library %s (%d assets)", m_kind, int(list->files.size()), skipped,
        indexed ? "read" : "not read", index.count());
    return true;
}

} // namespace

std::unique_ptr<Collector> makePhotoCollector(int kind)
{
    return std::unique_ptr<Collector>(new PhotoCollector(kind));
}

} // namespace Collect
