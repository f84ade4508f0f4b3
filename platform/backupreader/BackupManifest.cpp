#include "BackupManifest.h"

#include "BackupCrypto.h"
#include "BackupPlist.h"
#include "PartsInOrder.h"
#include "ReadAheadVfs.h"

#include <HeapReturn.h>
#include <Log.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QtEndian>

#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

namespace {

class MbdbReader
{
public:
    explicit MbdbReader(const QByteArray& d) : m_d(d) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos >= m_d.size(); }
    int pos() const { return m_pos; }
    void skip(int n)
    {
        if (n < 0 || m_d.size() - m_pos < n)
            m_ok = false;
        else
            m_pos += n;
    }
    template <typename T> T num()
    {
        if (m_d.size() - m_pos < int(sizeof(T))) {
            m_ok = false;
            return T(0);
        }
        const T v = qFromBigEndian<T>(reinterpret_cast<const uchar*>(m_d.constData() + m_pos));
        m_pos += int(sizeof(T));
        return v;
    }
    QByteArray str()
    {
        const quint16 len = num<quint16>();
        if (!m_ok || len == 0xFFFF)
            return QByteArray();
        if (m_d.size() - m_pos < len) {
            m_ok = false;
            return QByteArray();
        }
        const QByteArray s = m_d.mid(m_pos, len);
        m_pos += len;
        return s;
    }

private:
    const QByteArray& m_d;
    int m_pos = 0;
    bool m_ok = true;
};

} // namespace

void BackupManifest::Index::clear()
{
    m_slots = QVector<Slot>();
    m_used = 0;
}

void BackupManifest::Index::reserve(int entries)
{
    int capacity = 16;
    while (capacity < (1 << 28) && capacity / 2 < entries)
        capacity *= 2;
    if (capacity > m_slots.size())
        grow(capacity);
}

void BackupManifest::Index::grow(int capacity)
{
    const QVector<Slot> old = std::move(m_slots);
    m_slots = QVector<Slot>(capacity);
    const uint mask = uint(capacity - 1);
    for (const Slot& s : old) {
        if (s.entry < 0)
            continue;
        uint at = s.hash & mask;
        while (m_slots.at(int(at)).entry >= 0)
            at = (at + 1) & mask;
        m_slots[int(at)] = s;
    }
}

template <typename Same> void BackupManifest::Index::insert(uint hash, int entry, Same same)
{
    if ((m_used + 1) * 2 > m_slots.size())
        grow(qMax(16, m_slots.size() * 2));
    const uint mask = uint(m_slots.size() - 1);
    Slot* table = m_slots.data();
    for (uint at = hash & mask;; at = (at + 1) & mask) {
        Slot& s = table[at];
        if (s.entry < 0) {
            s.entry = entry;
            s.hash = hash;
            ++m_used;
            return;
        }
        if (s.hash == hash && same(s.entry)) {
            s.entry = entry;  // the later listing wins
            return;
        }
    }
}

template <typename Same> int BackupManifest::Index::find(uint hash, Same same) const
{
    if (m_slots.isEmpty())
        return -1;
    const uint mask = uint(m_slots.size() - 1);
    for (uint at = hash & mask;; at = (at + 1) & mask) {
        const Slot& s = m_slots.at(int(at));
        if (s.entry < 0)
            return -1;
        if (s.hash == hash && same(s.entry))
            return s.entry;
    }
}

uint BackupManifest::pathHash(const QString& domain, const QString& relativePath)
{
    return qHash(relativePath, qHash(domain));
}

void BackupManifest::clear()
{
    m_loaded = false;
    m_entries.clear();
    m_entries.squeeze();
    m_byPath.clear();
    m_byId.clear();
}

namespace {

// The usual file record is read at once (a few microseconds) and its bytes
// let go: they were most of the memory of the list, and each new page of
// memory costs more than reading a record. Anything unusual is kept for
// info(), which reads it the general way on first use.
bool readUsualRecord(const char* blob, int size, BackupFileEntry* e)
{
    BackupPlist::FileRecord record;
    if (size <= 0 || !BackupPlist::readBinaryFileRecord(blob, size, &record))
        return false;
    e->size = record.size;
    e->protectionClass = record.protectionClass;
    e->mode = record.mode;
    e->modified = record.modified;
    e->encryptionKey = record.encryptionKey;
    e->blobState = 1;
    return true;
}

void readUsualRecord(BackupFileEntry* e)
{
    if (readUsualRecord(e->fileBlob.constData(), e->fileBlob.size(), e))
        e->fileBlob = QByteArray();
}

} // namespace

BackupManifest::Keys BackupManifest::keysOf(const BackupFileEntry& e)
{
    // A file id is nearly always lower case already: then toLower() makes
    // no new string.
    return Keys{pathHash(e.domain, e.relativePath), qHash(e.fileId.toLower())};
}

void BackupManifest::add(BackupFileEntry&& e, Keys keys)
{
    if (e.blobState == 0)
        readUsualRecord(&e);
    const int idx = m_entries.size();
    m_entries.append(std::move(e));
    // Keyed by the strings of the entry itself.
    const BackupFileEntry& added = m_entries.at(idx);
    m_byPath.insert(keys.path, idx, [&](int other) {
        const BackupFileEntry& o = m_entries.at(other);
        return o.relativePath == added.relativePath && o.domain == added.domain;
    });
    m_byId.insert(keys.id, idx, [&](int other) {
        return m_entries.at(other).fileId.toLower() == added.fileId.toLower();
    });
}

void BackupManifest::reserve(qint64 rows)
{
    // A count the list gives, not a promise it keeps: what is reserved at
    // most stays well below what a very large backup lists.
    const int n = int(qBound<qint64>(0, rows, 1 << 20));
    m_entries.reserve(n);
    m_byPath.reserve(n);
    m_byId.reserve(n);
}

namespace {

bool isPlainAscii(const char* text, int size)
{
    for (int i = 0; i < size; ++i)
        if (static_cast<unsigned char>(text[i]) - 1u >= 0x7Fu)  // NUL or beyond ASCII
            return false;
    return true;
}

// The columns of one row of the file list as the Qt driver reads them (text
// as UTF-16 from SQLite, a missing value as the empty value it gives); false
// for any other type, which ends this reading. Plain ASCII text, which is
// nearly all of a file list, is taken as it is stored, without SQLite's
// conversion, and each domain is made once and shared by its rows.
class RowReader
{
public:
    explicit RowReader(sqlite3_stmt* stmt) : m_stmt(stmt) {}

    bool text(int column, QString* out) const
    {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_TEXT: {
            const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
            const int size = sqlite3_column_bytes(m_stmt, column);
            if (utf8 && isPlainAscii(utf8, size)) {
                *out = QString::fromLatin1(utf8, size);
            } else {
                const void* p = sqlite3_column_text16(m_stmt, column);
                *out = QString(reinterpret_cast<const QChar*>(p), sqlite3_column_bytes16(m_stmt, column) / 2);
            }
            return true;
        }
        case SQLITE_NULL: return true;
        default: return false;
        }
    }

    bool domain(int column, QString* out)
    {
        if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
            return text(column, out);
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        const int size = sqlite3_column_bytes(m_stmt, column);
        if (!utf8 || !isPlainAscii(utf8, size))
            return text(column, out);
        // Rows come mostly grouped by domain: the one of the row before is
        // tried first; looking up a domain makes nothing new.
        const std::string_view name(utf8, size_t(size));
        if (m_last && m_last->first == name) {
            *out = m_last->second;
            return true;
        }
        const auto it = m_domains.find(name);
        if (it != m_domains.end()) {
            m_last = &*it;
            *out = it->second;
            return true;
        }
        *out = QString::fromLatin1(utf8, size);
        if (m_domains.size() < kSharedDomains) {
            m_names.emplace_back(utf8, size_t(size));
            m_last = &*m_domains.emplace(std::string_view(m_names.back()), *out).first;
        }
        return true;
    }

    bool flags(int column, int* out) const
    {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 flags = sqlite3_column_int64(m_stmt, column);
            *out = int(flags);
            return flags >= std::numeric_limits<int>::min() && flags <= std::numeric_limits<int>::max();
        }
        case SQLITE_NULL: return true;
        default: return false;
        }
    }

    // The usual file record is read where SQLite holds it; only another
    // kind of blob is copied into the entry, for info() to read later.
    bool blob(int column, BackupFileEntry* e) const
    {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
            const int size = sqlite3_column_bytes(m_stmt, column);
            if (!readUsualRecord(bytes, size, e))
                e->fileBlob = QByteArray(bytes, size);
            return true;
        }
        case SQLITE_NULL: return true;
        default: return false;
        }
    }

private:
    static constexpr size_t kSharedDomains = 4096;
    sqlite3_stmt* m_stmt;
    // The names live in m_names (a deque never moves them), the map's keys
    // point into them.
    std::deque<std::string> m_names;
    std::unordered_map<std::string_view, QString> m_domains;
    const std::pair<const std::string_view, QString>* m_last = nullptr;
};

// The number of rows of the file list; -1 when it cannot be counted.
qint64 fileRows(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    qint64 rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Files", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        rows = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return rows;
}

// The name SQLite opens `path` by: a file of the backup as an unchanging
// one (read-only, no lock, no journal or -shm made beside it, no hot journal
// rolled back), our own copy plainly.
QByteArray sqliteName(const QString& path, BackupManifest::DbFile where)
{
    if (where == BackupManifest::DbFile::PrivateCopy)
        return QFile::encodeName(path);
    return "file:" + QUrl::toPercentEncoding(path, "/") + "?mode=ro&immutable=1";
}

// A list this long is read in parts on several threads, each with a
// connection of its own: most of its time is taking each row's file record
// apart, which needs nothing of the other rows.
constexpr qint64 kPartedRows = 8192;
constexpr int kMostThreads = 4;
// Parts for each thread: the calling thread enters every part's rows in the
// list's order, each part as soon as it is read while the other threads
// read the later ones. With one part a thread, all but the first would be
// entered only after every part was read.
constexpr int kPartsPerThread = 3;
constexpr qint64 kLeastPartRows = 2048;

sqlite3* openList(const QString& path, BackupManifest::DbFile where)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(sqliteName(path, where).constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, ReadAheadVfs::name())
        != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    // One pass over the table: a page once read is not needed again, so
    // SQLite's cache stays small instead of filling megabytes of new memory.
    sqlite3_exec(db, "PRAGMA cache_size = 16", nullptr, nullptr, nullptr);
    return db;
}

// The rows with row ids from `first` to `last`, and those read of them.
struct ListPart {
    qint64 first = 0;
    qint64 last = 0;
    std::vector<BackupFileEntry> rows;
    std::vector<std::pair<uint, uint>> keys;  // each row's, by path and by file id
    bool ok = false;
};

// The threads a list of `rows` rows is read on: one where the list is
// short or the machine has one core.
int listThreads(qint64 rows)
{
    if (rows < kPartedRows)
        return 1;
    return int(qMin<qint64>(qBound(1, QThread::idealThreadCount(), kMostThreads), rows / (kPartedRows / 2)));
}

// The parts a list of `rows` rows is read in on `threads` threads: ranges of
// row ids of about the same number of rows each, in the table's order. One
// part (or none) where there is one thread or the list has no row ids.
std::vector<ListPart> partsOf(sqlite3* db, qint64 rows, int threads)
{
    std::vector<ListPart> parts;
    const int count = int(qMin<qint64>(qint64(threads) * kPartsPerThread, qMax<qint64>(threads, rows / kLeastPartRows)));
    if (threads < 2 || count < 2)
        return parts;
    sqlite3_stmt* stmt = nullptr;
    qint64 low = 0, high = -1;
    // Each bound on its own: SQLite finds a lone min or max of the row ids
    // at one end of the table, but reads every row for both in one query.
    if (sqlite3_prepare_v2(db, "SELECT (SELECT min(rowid) FROM Files), (SELECT max(rowid) FROM Files)", -1, &stmt,
                           nullptr)
            == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER) {
        low = sqlite3_column_int64(stmt, 0);
        high = sqlite3_column_int64(stmt, 1);
    }
    sqlite3_finalize(stmt);
    if (high < low)
        return parts;
    // Row ids are usually dense; where they are not, a part has fewer rows.
    const quint64 span = quint64(high) - quint64(low) + 1;
    for (int i = 0; i < count; ++i) {
        ListPart part;
        part.first = qint64(quint64(low) + span / quint64(count) * quint64(i));
        part.last = i + 1 == count ? high : qint64(quint64(low) + span / quint64(count) * quint64(i + 1) - 1);
        parts.push_back(std::move(part));
    }
    return parts;
}

// Reads the rows of `part` (every row when null) in the table's order and
// passes each on; false where a row is not the usual kind or the reading
// failed, which ends it.
template <typename Take>
bool readListRows(sqlite3* db, const ListPart* part, Take take)
{
    const char* sql = part ? "SELECT fileID, domain, relativePath, flags, file FROM Files"
                             " WHERE rowid >= ?1 AND rowid <= ?2 ORDER BY rowid"
                           : "SELECT fileID, domain, relativePath, flags, file FROM Files";
    sqlite3_stmt* stmt = nullptr;
    bool ok = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
    if (ok && part)
        ok = sqlite3_bind_int64(stmt, 1, part->first) == SQLITE_OK && sqlite3_bind_int64(stmt, 2, part->last) == SQLITE_OK;
    RowReader row(stmt);
    int rc = SQLITE_ROW;
    while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        BackupFileEntry e;
        ok = row.text(0, &e.fileId) && row.domain(1, &e.domain) && row.text(2, &e.relativePath)
             && row.flags(3, &e.flags) && row.blob(4, &e);
        if (ok)
            take(std::move(e));
    }
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return ok;
}

} // namespace

bool BackupManifest::loadDbDirect(const QString& path, DbFile where)
{
    sqlite3* db = openList(path, where);
    if (!db)
        return false;
    const qint64 rows = fileRows(db);
    reserve(rows);
    const int threads = listThreads(rows);
    std::vector<ListPart> parts = partsOf(db, rows, threads);
    bool ok;
    if (parts.size() < 2) {
        ok = readListRows(db, nullptr, [this](BackupFileEntry&& e) { add(std::move(e)); });
    } else {
        // The parts are claimed in order, the first by this thread, the
        // others by the other threads, which read them into the parts; this
        // thread enters the first one's rows as it reads them, then each
        // later part's rows as soon as it is read, and reads the next
        // unclaimed part itself while the one it waits for is still read.
        PartsInOrder order(parts.size());
        auto readPart = [&](sqlite3* own, size_t p) {
            ListPart* part = &parts[p];
            part->ok = readListRows(own, part, [part](BackupFileEntry&& e) {
                const Keys keys = keysOf(e);
                part->keys.emplace_back(keys.path, keys.id);
                part->rows.push_back(std::move(e));
            });
            order.read(p);
        };
        const size_t first = order.claim();
        std::vector<std::thread> readers;
        readers.reserve(size_t(threads - 1));
        for (int i = 1; i < threads; ++i)
            readers.emplace_back([&] {
                // The entries it makes stay as long as the list.
                HeapReturn::markThreadHeap();
                sqlite3* own = openList(path, where);
                // A thread without a connection claims nothing: the others
                // and the calling thread read every part.
                for (size_t p; own && (p = order.claim()) < parts.size();)
                    readPart(own, p);
                sqlite3_close(own);
            });
        ok = readListRows(db, &parts[first], [this](BackupFileEntry&& e) { add(std::move(e)); });
        order.read(first);
        for (size_t i = 1; i < parts.size(); ++i) {
            order.take(i, [&] {
                const size_t p = order.claim();
                if (p < parts.size())
                    readPart(db, p);
            });
            ok = ok && parts[i].ok;
            for (size_t r = 0; ok && r < parts[i].rows.size(); ++r)
                add(std::move(parts[i].rows[r]), Keys{parts[i].keys[r].first, parts[i].keys[r].second});
            std::vector<BackupFileEntry>().swap(parts[i].rows);
            std::vector<std::pair<uint, uint>>().swap(parts[i].keys);
        }
        for (std::thread& t : readers)
            t.join();
    }
    sqlite3_close(db);
    if (!ok)
        clear();
    return ok;
}

BackupManifest::LoadResult BackupManifest::loadDb(const QString& path, DbFile where)
{
    clear();
    {
        QFile f(path);
        if (!f.exists())
            return LoadResult::Missing;
        if (!f.open(QIODevice::ReadOnly))
            return LoadResult::Unreadable;
        if (f.read(16) != QByteArray("SQLite format 3\0", 16))
            return LoadResult::Damaged;
    }
    // The usual list is read straight through SQLite: a scan's first step
    // reads tens of thousands of rows. A list it cannot read whole (damaged,
    // or a column of an unusual type) is read again the Qt SQL way, which
    // decides what it holds.
    if (loadDbDirect(path, where)) {
        m_loaded = true;
        return LoadResult::Ok;
    }
    const QString conn = QStringLiteral("backupreader-manifest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    LoadResult result = LoadResult::Ok;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        db.setDatabaseName(QFile::decodeName(sqliteName(path, where)));
        if (!db.open()) {
            Log("BackupReader", 2, "Manifest.db cannot be opened: %s", qPrintable(db.lastError().text()));
            result = LoadResult::Damaged;
        } else {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("SELECT fileID, domain, relativePath, flags, file FROM Files"))) {
                Log("BackupReader", 2, "Manifest.db has no readable file list: %s", qPrintable(q.lastError().text()));
                result = LoadResult::Damaged;
            } else {
                while (q.next()) {
                    BackupFileEntry e;
                    e.fileId = q.value(0).toString();
                    e.domain = q.value(1).toString();
                    e.relativePath = q.value(2).toString();
                    e.flags = q.value(3).toInt();
                    e.fileBlob = q.value(4).toByteArray();
                    add(std::move(e));
                }
                // A truncated or corrupt file ends the walk with an error.
                if (q.lastError().isValid()) {
                    Log("BackupReader", 2, "Manifest.db is damaged: %s", qPrintable(q.lastError().text()));
                    result = LoadResult::Damaged;
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    if (result != LoadResult::Ok) {
        clear();
        return result;
    }
    m_loaded = true;
    return result;
}

BackupManifest::LoadResult BackupManifest::loadMbdb(const QString& path)
{
    clear();
    QFile f(path);
    if (!f.exists())
        return LoadResult::Missing;
    if (!f.open(QIODevice::ReadOnly))
        return LoadResult::Unreadable;
    const QByteArray data = f.readAll();
    if (data.size() < 6 || !data.startsWith("mbdb"))
        return LoadResult::Damaged;
    MbdbReader r(data);
    r.skip(6);  // "mbdb" + version 5.0
    while (r.ok() && !r.atEnd()) {
        BackupFileEntry e;
        e.domain = QString::fromUtf8(r.str());
        e.relativePath = QString::fromUtf8(r.str());
        r.str();  // link target
        r.str();  // data hash
        e.encryptionKey = r.str();
        e.mode = r.num<quint16>();
        r.num<quint64>();  // inode
        r.num<quint32>();  // uid
        r.num<quint32>();  // gid
        e.modified = r.num<quint32>();
        r.num<quint32>();  // atime
        r.num<quint32>();  // ctime
        e.size = qint64(r.num<quint64>());
        e.protectionClass = r.num<quint8>();
        const int props = r.num<quint8>();
        for (int i = 0; i < props && r.ok(); ++i) {
            r.str();
            r.str();
        }
        if (!r.ok())
            break;
        switch (e.mode & 0xF000) {
        case 0x8000: e.flags = BackupFileEntry::File; break;
        case 0x4000: e.flags = BackupFileEntry::Directory; break;
        case 0xA000: e.flags = BackupFileEntry::Symlink; break;
        default: e.flags = 0; break;
        }
        e.fileId = fileIdFor(e.domain, e.relativePath);
        add(std::move(e));
    }
    if (!r.ok()) {
        Log("BackupReader", 2, "Manifest.mbdb is truncated at byte %d", r.pos());
        clear();
        return LoadResult::Damaged;
    }
    m_loaded = true;
    return LoadResult::Ok;
}

const BackupFileEntry* BackupManifest::find(const QString& domain, const QString& relativePath) const
{
    // The entry listed last under the name, as the list has it.
    const int idx = m_byPath.find(pathHash(domain, relativePath), [&](int other) {
        const BackupFileEntry& o = m_entries.at(other);
        return o.relativePath == relativePath && o.domain == domain;
    });
    return idx < 0 ? nullptr : &m_entries.at(idx);
}

const BackupFileEntry* BackupManifest::findByFileId(const QString& fileId) const
{
    const QString id = fileId.toLower();
    const int idx = m_byId.find(qHash(id), [&](int other) { return m_entries.at(other).fileId.toLower() == id; });
    return idx < 0 ? nullptr : &m_entries.at(idx);
}

QVector<const BackupFileEntry*> BackupManifest::listUnder(const QString& domain, const QString& prefix) const
{
    QVector<const BackupFileEntry*> out;
    for (const BackupFileEntry& e : m_entries) {
        if (e.domain == domain && e.relativePath.startsWith(prefix))
            out.append(&e);
    }
    return out;
}

namespace {

// Guards the metadata kept in the entries of every manifest.
std::mutex g_blobMutex;

// Reads an MBFile blob into `out` (its metadata fields only).
bool parseBlob(const QByteArray& blob, BackupFileEntry* out)
{
    // The usual archive is read straight from its bytes, or else in place
    // from libplist's tree; anything unusual goes the general way, which
    // decides what it holds.
    BackupPlist::FileRecord record;
    if (!BackupPlist::readBinaryFileRecord(blob, &record) && !BackupPlist::readFileRecord(blob, &record)
        && !BackupPlist::readFileRecordGeneral(blob, &record))
        return false;
    out->size = record.size;
    out->protectionClass = record.protectionClass;
    out->mode = record.mode;
    out->modified = record.modified;
    out->encryptionKey = record.encryptionKey;
    return true;
}

} // namespace

BackupFileInfo BackupManifest::info(const BackupFileEntry& entry)
{
    BackupFileInfo fi;
    if (entry.fileBlob.isEmpty()) {
        // Read when the list was (or an mbdb record, or a Manifest.db row
        // without metadata).
        fi.valid = entry.blobState > 0 || entry.size >= 0;
    } else {
        std::unique_lock<std::mutex> lock(g_blobMutex);
        if (entry.blobState == 0) {
            // Parsed without the lock, so threads reading different files
            // do not wait for each other; the first result is kept.
            lock.unlock();
            BackupFileEntry parsed;
            const bool ok = parseBlob(entry.fileBlob, &parsed);
            lock.lock();
            if (entry.blobState == 0) {
                if (ok) {
                    entry.size = parsed.size;
                    entry.protectionClass = parsed.protectionClass;
                    entry.mode = parsed.mode;
                    entry.modified = parsed.modified;
                    entry.encryptionKey = parsed.encryptionKey;
                }
                entry.blobState = ok ? 1 : -1;
            }
        }
        if (entry.blobState < 0)
            return fi;
        fi.valid = true;
    }
    fi.size = entry.size;
    fi.protectionClass = entry.protectionClass;
    fi.encryptionKey = entry.encryptionKey;
    fi.mode = entry.mode;
    fi.modified = entry.modified;
    return fi;
}

QString BackupManifest::fileIdFor(const QString& domain, const QString& relativePath)
{
    return QString::fromLatin1(BackupCrypto::sha1((domain + QLatin1Char('-') + relativePath).toUtf8()).toHex());
}
