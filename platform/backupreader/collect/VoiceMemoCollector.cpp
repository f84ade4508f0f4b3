// Voice memos: the Voice Memos app's CloudRecordings.db (iOS 12 and later,
// in its shared container) and the older Media/Recordings/Recordings.db, each
// with the audio files beside it. Recordings a database does not describe
// (or whose database is unreadable) are still listed from their files.

#include "MediaCollectors.h"
#include <DataTypeId.h>

#include "BackupManifest.h"
#include "CiTunesBackup.h"
#include "CollectUtil.h"
#include "FileLookAhead.h"

#include <Log.h>
#include <VqData.h>
#include <VqFileItem.h>

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace Collect {

namespace {

const char* const kTag = "Collect";
const QString kGroupDomain = QStringLiteral("AppDomainGroup-group.com.apple.VoiceMemos.shared");

struct Store {
    QString domain;
    QString folder;    // folder of the database and its recordings, with "/"
    QString database;  // file name
    QString table;     // Core Data entity table
};

const QVector<Store>& stores()
{
    static const QVector<Store> s = {
        {kGroupDomain, QStringLiteral("Recordings/"), QStringLiteral("CloudRecordings.db"),
         QStringLiteral("ZCLOUDRECORDING")},
        {QString::fromLatin1(kMediaDomain), QStringLiteral("Media/Recordings/"), QStringLiteral("CloudRecordings.db"),
         QStringLiteral("ZCLOUDRECORDING")},
        {QString::fromLatin1(kMediaDomain), QStringLiteral("Media/Recordings/"), QStringLiteral("Recordings.db"),
         QStringLiteral("ZRECORDING")},
    };
    return s;
}

// Two stores share MediaDomain's folder; its files are listed once.
bool listsFolder(const Store& s)
{
    return s.database == QLatin1String("Recordings.db") || s.domain != QLatin1String(kMediaDomain);
}

bool isAudio(const QString& relativePath)
{
    static const QStringList exts = {"m4a", "qta", "caf", "aac", "amr", "wav"};
    return exts.contains(Media::extensionOf(relativePath));
}

// The recording's file inside the store's folder: ZPATH holds a name
// relative to the folder on newer iOS and a device path
// ("/var/mobile/Media/Recordings/x.m4a") on older ones.
QString recordingPath(const Store& s, const QString& zpath)
{
    QString p = zpath;
    const int at = p.lastIndexOf(QLatin1String("/Recordings/"));
    if (at >= 0)
        p = p.mid(at + 12);
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    return p.isEmpty() ? QString() : s.folder + p;
}

struct Memo {
    QString name;
    QDateTime date;
    double duration = 0;
    bool deleted = false;
    const BackupFileEntry* file = nullptr;
};

class VoiceMemoCollector : public Collector
{
public:
    int kind() const override { return DT_VoiceMemo; }
    qint64 estimate(CollectContext& ctx) const override;
    bool collect(CollectContext& ctx) override;

private:
    // Files of one store's folder by relative path: one walk of the file
    // list instead of a lookup (a key built and hashed) per row.
    using Folder = QHash<QString, const BackupFileEntry*>;
    // Reads one store's rows into `memos`; files it names go into `used`.
    void readStore(CollectContext& ctx, const Store& s, const Folder& folder, QVector<Memo>& memos,
                   QSet<const BackupFileEntry*>& used);
    void addRow(const Store& s, const Folder& folder, const RowView& row, bool deletedRow, QVector<Memo>& memos,
                QSet<const BackupFileEntry*>& used);
};

qint64 VoiceMemoCollector::estimate(CollectContext& ctx) const
{
    // The databases by their size, the recordings by count: a recording's
    // size is in its metadata, and reading that for every file only to
    // weigh the progress cost as much as the whole collection.
    constexpr qint64 kRecordingBytes = 512 * 1024;  // about a minute of AAC
    qint64 total = 0;
    for (const Store& s : stores()) {
        total += ctx.bytesOf(s.domain, s.folder + s.database);
        if (listsFolder(s))
            for (const BackupFileEntry* e : ctx.listUnder(s.domain, s.folder))
                total += e->isFile() && isAudio(e->relativePath) ? kRecordingBytes : 0;
    }
    return total;
}

void VoiceMemoCollector::addRow(const Store& s, const Folder& folder, const RowView& row, bool deletedRow,
                                QVector<Memo>& memos, QSet<const BackupFileEntry*>& used)
{
    Memo m;
    const QString rel = recordingPath(s, row[0].toString());
    m.file = rel.isEmpty() ? nullptr : folder.value(rel, nullptr);
    if (m.file && used.contains(m.file))
        return;  // described already (a live row wins over a recovered one)
    const QString title = row[1].toString().trimmed();
    const QString label = row[2].toString().trimmed();
    m.name = !title.isEmpty() ? title : !label.isEmpty() ? label : QFileInfo(Media::fileNameOf(rel)).completeBaseName();
    m.date = macTime(row[3]);
    m.duration = row[4].toDouble();
    // A recording in "Recently Deleted" carries the date it will be evicted.
    const QVariant eviction = row[5];
    m.deleted = deletedRow || (!eviction.isNull() && eviction.toDouble() != 0);
    if (m.file)
        used.insert(m.file);
    memos.append(std::move(m));
}

void VoiceMemoCollector::readStore(CollectContext& ctx, const Store& s, const Folder& folder, QVector<Memo>& memos,
                                   QSet<const BackupFileEntry*>& used)
{
    auto db = openSource(ctx, s.domain, s.folder + s.database);
    if (!db)
        return;
    if (!db->hasTable(s.table) || !db->hasColumn(s.table, QStringLiteral("ZPATH"))) {
        Log(kTag, 2, "%s has no recordings table", qPrintable(s.database));
        return;
    }
    auto col = [&](const QStringList& names) {
        const QString c = db->pickColumn(s.table, names);
        return c.isEmpty() ? QStringLiteral("NULL") : c;
    };
    const QString sql = QStringLiteral("SELECT ZPATH, %1, %2, %3, %4, %5 FROM %6 ORDER BY Z_PK")
                            .arg(col({"ZENCRYPTEDTITLE"}), col({"ZCUSTOMLABEL"}), col({"ZDATE"}), col({"ZDURATION"}),
                                 col({"ZEVICTIONDATE"}), s.table);
    CollectQuery q = db->reader();
    if (db->exec(q, sql))
        while (q.next())
            addRow(s, folder, RowView(q), false, memos, used);
    // Recordings removed for good whose rows the free pages still hold.
    const QStringList carved = {QStringLiteral("ZPATH"), QStringLiteral("ZENCRYPTEDTITLE"),
                                QStringLiteral("ZCUSTOMLABEL"), QStringLiteral("ZDATE"), QStringLiteral("ZDURATION"),
                                QStringLiteral("ZEVICTIONDATE")};
    for (const QVector<QVariant>& row : db->freePageRows(s.table, carved))
        addRow(s, folder, RowView(row), true, memos, used);
}

bool VoiceMemoCollector::collect(CollectContext& ctx)
{
    QVector<Memo> memos;
    QSet<const BackupFileEntry*> used;
    // The audio files of the folders, looked up once (each lookup walks the
    // whole file list of the backup).
    // A row names its file by path inside its store's folder; the folders
    // are indexed once, as the file list's own lookup would find them (the
    // last entry of a path wins).
    QVector<const BackupFileEntry*> audio;
    QHash<QString, Folder> folders;  // by domain (both folders of MediaDomain are the same)
    for (const Store& s : stores()) {
        if (!listsFolder(s))
            continue;
        Folder& folder = folders[s.domain];
        const QVector<const BackupFileEntry*> entries = ctx.listUnder(s.domain, s.folder);
        folder.reserve(entries.size());
        for (const BackupFileEntry* e : entries) {
            folder.insert(e->relativePath, e);
            if (e->isFile() && isAudio(e->relativePath))
                audio.append(e);
        }
    }
    // Every recording's file is looked at (there, a regular file, its size)
    // on workers while the rows are read.
    FileLookAhead files(ctx, audio);
    used.reserve(audio.size());
    // About one row per recording: the list grows once, not row by row.
    memos.reserve(audio.size() + 16);
    // One step per store and one per recording (about one per audio file).
    ctx.setSteps(int(stores().size()) + audio.size() + 1);
    for (const Store& s : stores()) {
        if (!ctx.step())
            return false;
        if (ctx.find(s.domain, s.folder + s.database))
            readStore(ctx, s, folders.value(s.domain), memos, used);
    }
    // Recordings no database describes.
    QVector<const BackupFileEntry*> loose;
    for (const BackupFileEntry* e : audio)
        if (!used.contains(e)) {
            loose.append(e);
            used.insert(e);
        }
    std::sort(loose.begin(), loose.end(),
              [](const BackupFileEntry* a, const BackupFileEntry* b) { return a->relativePath < b->relativePath; });
    for (const BackupFileEntry* e : loose) {
        Memo m;
        m.name = QFileInfo(Media::fileNameOf(e->relativePath)).completeBaseName();
        m.date = Media::modifiedTime(*e);
        m.file = e;
        memos.append(std::move(m));
    }

    VqData* data = ctx.data(DT_VoiceMemo);
    ItemBatch batch(data);
    int skipped = 0;
    for (const Memo& m : memos) {
        if (!ctx.step())
            return false;
        qint64 size = 0;
        // The backup's record of each recording's size is read: it is what tells a
        // recording cut short from a whole one.
        const QString path = !m.file ? QString() : Media::mediaFile(ctx, files, *m.file, &size);
        if (path.isEmpty()) {
            ++skipped;  // the recording's audio is not in the backup
            continue;
        }
        // The dates are local times already: formatted as they stand.
        auto* item = new VqFileItem({m.name, timeText(m.date), Media::durationText(m.duration)},
                                    VqFileItem::Audio, path, size, m.deleted ? ItemDeleted : 0);
        if (m.date.isValid())
            item->setSortValue(1, m.date);
        item->setSortValue(2, m.duration);
        batch.add(item);
    }
    batch.flush();
    Log(kTag, 1, "Voice memos: %d found, %d without audio", int(memos.size()), skipped);
    return ctx.step();
}

} // namespace

std::unique_ptr<Collector> makeVoiceMemoCollector()
{
    return std::unique_ptr<Collector>(new VoiceMemoCollector);
}

} // namespace Collect
