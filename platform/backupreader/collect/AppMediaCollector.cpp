// App photos, videos, audio and documents: the files of the apps' own
// containers (AppDomain-*, AppDomainGroup-*, AppDomainPlugin-*) that the
// data-kind rules of "recovery.ini" give to the kind, one folder row per
// container.

#include "MediaCollectors.h"
#include <DataTypeId.h>

#include "BackupManifest.h"
#include "CiTunesBackup.h"
#include "FileFilterConfiguration.h"

#include <Log.h>
#include <VqData.h>
#include <VqFileItem.h>

#include <PhotoExif.h>

#include <QMap>

#include <algorithm>

namespace Collect {

namespace {

const char* const kTag = "Collect";

// Any kind but the three named counts as documents, here and in fileTypeOf(), so only the app
// kinds should reach this class.
FileFilterConfiguration::Kind filterKindOf(int kind)
{
    switch (kind) {
    case DT_AppPhotos: return FileFilterConfiguration::AppPhoto;
    case DT_AppVideos: return FileFilterConfiguration::AppVideo;
    case DT_AppAudio: return FileFilterConfiguration::AppAudio;
    default: return FileFilterConfiguration::AppDocument;
    }
}

int fileTypeOf(int kind)
{
    switch (kind) {
    case DT_AppPhotos: return VqFileItem::Photo;
    case DT_AppVideos: return VqFileItem::Video;
    case DT_AppAudio: return VqFileItem::Audio;
    default: return VqFileItem::Other;
    }
}

// Containers whose files belong to other kinds: WhatsApp media (kind 12),
// voice memos (16) and the attachments of notes (13).
bool isOtherKindsContainer(const QString& domain)
{
    // WhatsApp is looked for anywhere in the name, which covers its app, group and plugin
    // containers alike; the other two must match in full.
    const QString lower = domain.toLower();
    return lower.contains(QLatin1String("whatsapp"))
        || lower == QLatin1String("appdomaingroup-group.com.apple.voicememos.shared")
        || lower == QLatin1String("appdomaingroup-group.com.apple.notes");
}

// The container's identifier as the folder's name.
QString containerName(const QString& domain)
{
    // "AppDomain-com.example.app" becomes "com.example.app". The dash keeps the prefixes apart, so
    // their order does not matter. A domain with none of them is returned whole.
    for (const char* prefix : {"AppDomainGroup-", "AppDomainPlugin-", "AppDomain-"})
        if (domain.startsWith(QLatin1String(prefix)))
            return domain.mid(int(qstrlen(prefix)));
    return domain;
}

// One class serves all the app kinds: m_kind picks the filter rules, the row type and the data
// that receives the rows. estimate() and collect() both start from files(), so they work on the
// same selection.
class AppMediaCollector : public Collector
{
public:
    explicit AppMediaCollector(int kind) : m_kind(kind) {}
    int kind() const override { return m_kind; }
    qint64 estimate(CollectContext& ctx) const override;
    bool collect(CollectContext& ctx) override;

private:
    // Matching files by container, containers and files in name order.
    QMap<QString, QVector<const BackupFileEntry*>> files(CollectContext& ctx, int* count) const;
    int m_kind;
};

// The pointers lead into the manifest's own entries, so the result must not outlive them. Without
// a manifest the map is empty and the count 0.
QMap<QString, QVector<const BackupFileEntry*>> AppMediaCollector::files(CollectContext& ctx, int* count) const
{
    QMap<QString, QVector<const BackupFileEntry*>> out;
    *count = 0;
    const BackupManifest* m = ctx.manifest();
    if (!m)
        return out;
    const FileFilterConfiguration* rules = FileFilterConfiguration::instance();
    const FileFilterConfiguration::Kind fk = filterKindOf(m_kind);
    for (const BackupFileEntry& e : m->entries()) {
        if (!e.isFile() || !e.domain.startsWith(QLatin1String("AppDomain")) || isOtherKindsContainer(e.domain))
            continue;
        if (!rules->matches(fk, e.relativePath))
            continue;
        // The list is created with its first matching file, so a container without matches never
        // appears in the map.
        out[e.domain].append(&e);
        ++*count;
    }
    // The map keeps the containers sorted, but files arrive in manifest order and need a sort of
    // their own.
    for (auto it = out.begin(); it != out.end(); ++it)
        std::sort(it->begin(), it->end(), [](const BackupFileEntry* a, const BackupFileEntry* b) {
            return a->relativePath < b->relativePath;
        });
    return out;
}

qint64 AppMediaCollector::estimate(CollectContext& ctx) const
{
    int count = 0;
    const auto byApp = files(ctx, &count);
    // An unencrypted backup is estimated at a flat 16384 bytes a file, so 100 files give 1638400.
    // The count is widened first, as the product would overflow an int from 131072 files on. An
    // encrypted backup adds up the files' own sizes instead.
    if (!ctx.backup().isEncrypted())
        return qint64(count) * 16384;
    qint64 total = 0;
    for (const auto& list : byApp)
        total += CollectContext::bytesOf(list);
    return total;
}

bool AppMediaCollector::collect(CollectContext& ctx)
{
    int count = 0;
    const auto byApp = files(ctx, &count);
    // One step for each matching file, skipped ones included, and one for the call at the end.
    ctx.setSteps(count + 1);
    VqData* data = ctx.data(m_kind);
    const int type = fileTypeOf(m_kind);
    int skipped = 0;
    for (auto app = byApp.constBegin(); app != byApp.constEnd(); ++app) {
        // The folder's size and date are final before it is shown, so the
        // rows inside are made first.
        QVector<VqFileItem*> rows;
        qint64 total = 0;
        QDateTime latest;
        for (const BackupFileEntry* e : app.value()) {
            if (!ctx.step()) {
                // The rows of this container have not been handed over yet, so they are freed
                // here. Folders added before the stop stay in the data.
                qDeleteAll(rows);
                return false;
            }
            qint64 size = 0;
            const QString path = Media::mediaFile(ctx, *e, &size);
            // A file without a path gets no row and adds nothing to the folder's size or date.
            if (path.isEmpty()) {
                ++skipped;
                continue;
            }
            QDateTime date;
            if (type == VqFileItem::Photo && ctx.leftForLater(path)) {
                // Left to be decrypted when shown: its date from its first
                // bytes, decrypted in memory.
                CiTunesBackup::ExtractResult result = CiTunesBackup::ExtractResult::Ok;
                if (std::unique_ptr<StoredHead> head = ctx.openHead(*e, &result)) {
                    PhotoExif exif;
                    date = Media::exifDate(*head, exif);
                }
            } else if (type == VqFileItem::Photo) {
                date = Media::exifDate(path);
            }
            // Videos, audio and documents arrive here without a date, as do photos whose EXIF data
            // gave none or whose first bytes could not be opened.
            if (!date.isValid())
                date = Media::modifiedTime(*e);
            rows.append(Media::fileRow(Media::fileNameOf(e->relativePath), type, path, size, date, false));
            total += size;
            // Undated files are passed over; the first valid date is taken as it is, and later
            // ones only if newer.
            if (date.isValid() && (!latest.isValid() || date > latest))
                latest = date;
        }
        // When every file of the container was skipped, no empty folder is shown.
        if (rows.isEmpty())
            continue;
        VqFileItem* folder = Media::fileRow(containerName(app.key()), VqFileItem::Folder, QString(), total, latest,
                                            false);
        // With no data to take them, the folder and its rows still belong to this method and must
        // be freed. The loop goes on, so the steps and the skipped count stay complete.
        if (!data) {
            delete folder;
            qDeleteAll(rows);
            continue;
        }
        // The folder goes in before its rows, which are added under it.
        data->addItem(folder);
        for (VqFileItem* row : rows)
            data->addSubItem(folder, row);
    }
    // The count and the containers are those that matched, so they include skipped files and
    // containers that got no folder.
    Log(kTag, 1, "Kind %d: %d app files in %d containers, %d skipped", m_kind, count, int(byApp.size()), skipped);
    // The last of the announced steps; a stop requested by now makes the result false, although
    // the rows are already added.
    return ctx.step();
}

} // namespace

// The kind is not checked here, and the caller owns the collector.
std::unique_ptr<Collector> makeAppMediaCollector(int kind)
{
    return std::unique_ptr<Collector>(new AppMediaCollector(kind));
}

} // namespace Collect
