// Voice memos: the Voice Memos app's CloudRecordings.db (iOS 12 and later,
// in its shared container) and the older Media/Recordings/Recordings.db, each
// with the audio files beside it. Recordings a database does not describe
// (or whose database is unreadable) are still listed from their files.

#include "MediaCollectors.h"
#include <DataTypeId.h>

#include "BackupManifest.h"
#include "CiTunesBackup.h"
#include "CollectUtil.h"
#include "ContactNames.h"
#include "EntryTable.h"
#include "FileLookAhead.h"

#include <Log.h>
#include <VqData.h>
#include <VqFileItem.h>

#include <QFileInfo>
#include <QHash>
#include <QStringView>

#include <algorithm>
#include <memory>
#include <vector>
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

// An audio file's name, by its extension in any case; nothing is allocated
// (thousands of files are asked about twice a scan).
bool isAudio(QStringView relativePath)
{
    const int slash = int(relativePath.lastIndexOf(QLatin1Char('/')));
    const int dot = int(relativePath.lastIndexOf(QLatin1Char('.')));
    if (dot <= slash + 1 || dot == relativePath.size() - 1)
        return false;
    const QStringView ext = relativePath.mid(dot + 1);
    for (const char* known : {"m4a", "qta", "caf", "aac", "amr", "wav"})
        if (ext.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The recording's file inside the store's folder: ZPATH holds a name
// relative to the folder on newer iOS and a device path
// ("/var/mobile/Media/Recordings/x.m4a") on older ones. Empty when it names
// none.
QStringView recordingPath(QStringView zpath)
{
    const QLatin1String marker("/Recordings/");
    const int at = int(zpath.lastIndexOf(marker));
    if (at >= 0)
        zpath = zpath.mid(at + marker.size());
    while (zpath.startsWith(QLatin1Char('/')))
        zpath = zpath.mid(1);
    return zpath;
}

// The files of one store's folder by their path inside it, in one flat
// array: a row finds its file without a key string made and hashed into a
// node of its own. As the file list's own lookup, the last entry of a path
// wins.
class Folder
{
public:
    Folder(const QVector<const BackupFileEntry*>& entries, int prefix) : m_prefix(prefix)
    {
        size_t n = 16;
        while (n < size_t(entries.size()) * 2)
            n *= 2;
        m_cells.assign(n, Cell{});
        for (const BackupFileEntry* e : entries) {
            const QStringView key = QStringView(e->relativePath).mid(prefix);
            m_cells[indexOf(key)].entry = e;
        }
    }

    const BackupFileEntry* find(QStringView key) const
    {
        return key.isEmpty() ? nullptr : m_cells[indexOf(key)].entry;
    }

private:
    struct Cell {
        const BackupFileEntry* entry = nullptr;
    };
    // The cell holding `key`, else the empty cell where it would go.
    size_t indexOf(QStringView key) const
    {
        const size_t mask = m_cells.size() - 1;
        size_t i = size_t(qHash(key)) & mask;
        while (m_cells[i].entry && QStringView(m_cells[i].entry->relativePath).mid(m_prefix) != key)
            i = (i + 1) & mask;
        return i;
    }

    std::vector<Cell> m_cells;
    int m_prefix;
};

// The stores' folders listed once per scan: the progress estimate and the
// collection both need them, and each listing walks the backup's file list.
// The collection may run with another context of the scan, on another
// thread; the file list is the same.
struct Listing {
    const BackupManifest* manifest = nullptr;
    std::vector<std::unique_ptr<Folder>> folders;  // by store; a store without its own listing shares one
    std::vector<const Folder*> byStore;
    QVector<const BackupFileEntry*> audio;  // the audio files of every folder
};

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
    const Listing& listing(CollectContext& ctx) const;
    // Reads one store's rows into `memos`; files it names go into `used`.
    void readStore(CollectContext& ctx, const Store& s, const Folder* folder, QVector<Memo>& memos,
                   EntryTable& used);
    void addRow(const Folder* folder, const RowView& row, bool deletedRow, QVector<Memo>& memos, EntryTable& used);
    // ZPATH of a row as text: ASCII (as it nearly always is) is widened
    // into one buffer kept for every row instead of a string per row.
    QStringView pathOf(const RowView& row);

    mutable std::unique_ptr<Listing> m_listing;
    QString m_path;
};

const Listing& VoiceMemoCollector::listing(CollectContext& ctx) const
{
    if (m_listing && m_listing->manifest == ctx.manifest())
        return *m_listing;
    m_listing.reset(new Listing);
    m_listing->manifest = ctx.manifest();
    QHash<QString, const Folder*> byDomain;  // both stores of MediaDomain share their folder
    for (const Store& s : stores()) {
        if (!listsFolder(s))
            continue;
        const QVector<const BackupFileEntry*> entries = ctx.listUnder(s.domain, s.folder);
        m_listing->folders.emplace_back(new Folder(entries, int(s.folder.size())));
        byDomain.insert(s.domain, m_listing->folders.back().get());
        for (const BackupFileEntry* e : entries)
            if (e->isFile() && isAudio(e->relativePath))
                m_listing->audio.append(e);
    }
    for (const Store& s : stores())
        m_listing->byStore.push_back(byDomain.value(s.domain, nullptr));
    return *m_listing;
}

qint64 VoiceMemoCollector::estimate(CollectContext& ctx) const
{
    // The databases by their size, the recordings by count: a recording's
    // size is in its metadata, and reading that for every file only to
    // weigh the progress cost as much as the whole collection.
    constexpr qint64 kRecordingBytes = 512 * 1024;  // about a minute of AAC
    qint64 total = 0;
    for (const Store& s : stores())
        total += ctx.bytesOf(s.domain, s.folder + s.database);
    return total + listing(ctx).audio.size() * kRecordingBytes;
}

QStringView VoiceMemoCollector::pathOf(const RowView& row)
{
    const SqlValue v = row[0];
    const char* text = nullptr;
    int size = 0;
    if (v.textBytes(&text, &size) && isAsciiText(text, size)) {
        m_path.resize(size);
        QChar* to = m_path.data();
        for (int i = 0; i < size; ++i)
            to[i] = QLatin1Char(text[i]);
        return m_path;
    }
    m_path = v.toString();
    return m_path;
}

void VoiceMemoCollector::addRow(const Folder* folder, const RowView& row, bool deletedRow, QVector<Memo>& memos,
                                EntryTable& used)
{
    Memo m;
    const QStringView rel = recordingPath(pathOf(row));
    m.file = folder ? folder->find(rel) : nullptr;
    if (m.file && used.contains(m.file))
        return;  // described already (a live row wins over a recovered one)
    m.name = row[1].toString().trimmed();
    if (m.name.isEmpty())
        m.name = row[2].toString().trimmed();
    if (m.name.isEmpty())
        m.name = QFileInfo(rel.mid(rel.lastIndexOf(QLatin1Char('/')) + 1).toString()).completeBaseName();
    m.date = macTime(row[3]);
    m.duration = row[4].toDouble();
    // A recording in "Recently Deleted" carries the date it will be evicted.
    const SqlValue eviction = row[5];
    m.deleted = deletedRow || (!eviction.isNull() && eviction.toDouble() != 0);
    if (m.file)
        used.insert(m.file, 1);
    memos.append(std::move(m));
}

void VoiceMemoCollector::readStore(CollectContext& ctx, const Store& s, const Folder* folder, QVector<Memo>& memos,
                                   EntryTable& used)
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
            addRow(folder, RowView(q), false, memos, used);
    // Recordings removed for good whose rows the free pages still hold.
    const QStringList carved = {QStringLiteral("ZPATH"), QStringLiteral("ZENCRYPTEDTITLE"),
                                QStringLiteral("ZCUSTOMLABEL"), QStringLiteral("ZDATE"), QStringLiteral("ZDURATION"),
                                QStringLiteral("ZEVICTIONDATE")};
    for (const QVector<QVariant>& row : db->freePageRows(s.table, carved))
        addRow(folder, RowView(row), true, memos, used);
}

bool VoiceMemoCollector::collect(CollectContext& ctx)
{
    const Listing& list = listing(ctx);
    const QVector<const BackupFileEntry*>& audio = list.audio;
    // Every recording's file is looked at (there, a regular file, its size)
    // on workers while the rows are read.
    FileLookAhead files(ctx, audio);
    EntryTable used(audio.size());
    // About one row per recording: the list grows once, not row by row.
    QVector<Memo> memos;
    memos.reserve(audio.size() + 16);
    // One step per store and one per recording (about one per audio file).
    ctx.setSteps(int(stores().size()) + audio.size() + 1);
    for (int i = 0; i < stores().size(); ++i) {
        const Store& s = stores().at(i);
        if (!ctx.step())
            return false;
        if (ctx.find(s.domain, s.folder + s.database))
            readStore(ctx, s, list.byStore[size_t(i)], memos, used);
    }
    // Recordings no database describes.
    QVector<const BackupFileEntry*> loose;
    for (const BackupFileEntry* e : audio)
        if (used.insert(e, 1))
            loose.append(e);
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
        batch.add(new VqFileItem({m.name, timeText(m.date), Media::durationText(m.duration)},
                                 {QVariant(), m.date.isValid() ? QVariant(m.date) : QVariant(), m.duration},
                                 VqFileItem::Audio, path, size, m.deleted ? ItemDeleted : 0));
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
