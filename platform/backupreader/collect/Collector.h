#pragma once
// Record collection from an iTunes-format backup into item data.
//
// One Collector per kind of data (DataTypeId 0..19) reads the databases and
// files where iOS keeps that kind, through a CollectContext that hides the
// backup's layout and encryption:
//  - files are looked up in the in-memory file list (never by querying
//    Manifest.db again);
//  - localFile() gives a readable local path, decrypting into the scan's
//    working folder only when a collector asks for the file;
//  - openDatabase() opens a private read-only working copy of a SQLite file
//    together with its -wal/-shm companions, so the latest rows are seen and
//    the backup is never opened in place; one copy per database and scan,
//    shared by the kinds that read it (sms.db: messages and attachments)
//    and removed when the scan ends;
//  - step() reports progress through the scan's callback, which is also where
//    a pause waits and a stop is answered.
//
// Kinds that share no source are collected at the same time on a few worker
// threads, each with a context of its own made from the scan's first one
// (CollectContext(CollectContext&)): the contexts of one scan share the
// database copies, the file lookups, the reports and the stop, and each has
// its own connections, progress and kind. A context itself is used by one
// thread at a time.
//
// A missing table or column reads as "none found": collectors ask
// hasTable()/pickColumn() first and build their SQL only from their own
// constant names, never from text that came out of a database.

#include "CiTunesBackup.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class BackupManifest;
class CIProgressCallback;
class OnDemandFiles;
namespace BackupCrypto {
class HeadReader;
}
class VqAbstractItem;
class VqBackup;
class VqData;
struct BackupFileEntry;

namespace Collect {

class CollectDatabase;
class ContactNames;
class SqliteCarver;
struct DatabaseCopy;

// Common places of the backup.
extern const char* const kHomeDomain;
extern const char* const kMediaDomain;

// One column of the current row of a CollectQuery, or of a recovered row.
// Reads the value straight from SQLite with the conversions QVariant would
// make of what Qt's SQLite driver returns (integers, doubles, UTF-8 text,
// blobs, null), so the collectors read rows without a QVariant per column;
// nothing is copied until an accessor asks. Valid until the query moves on.
// A column outside the row reads as an invalid (null) value.
class SqlValue
{
public:
    SqlValue() = default;
    SqlValue(sqlite3_stmt* stmt, int column) : m_stmt(stmt), m_column(column) {}
    explicit SqlValue(const QVariant* value) : m_variant(value) {}

    bool isValid() const;
    bool isNull() const;
    qint64 toLongLong(bool* ok = nullptr) const;
    int toInt(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;
    QString toString() const;
    QByteArray toByteArray() const;
    // The same without a copy of a blob: the bytes stay the query's, to be
    // read before the query moves on (a value of a carved row is copied).
    QByteArray bytesInPlace() const;
    // A blob's bytes read as UTF-8 (text kept as bytes), without copying
    // them first; toString() for any other value.
    QString utf8Text() const;
    // toString() == text, without making the string for plain ASCII text.
    bool equals(QLatin1String text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // A text column's UTF-8 bytes where SQLite holds them (valid until the
    // query moves on), or no bytes for a null; false, setting nothing, for
    // any other value (an empty blob too).
    bool textBytes(const char** data, int* size) const;
    // An integer (not a real, a text or a blob).
    bool isInteger() const;
    // A blob (bytes, not text).
    bool isBlob() const;
    // The value as Qt's SQLite driver would have given it.
    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

private:
    int type() const;  // SQLite's type of the column, 0 when there is none
    sqlite3_stmt* m_stmt = nullptr;
    int m_column = -1;
    const QVariant* m_variant = nullptr;
};

// A forward-only statement on a CollectDatabase, stepped with next().
class CollectQuery
{
public:
    CollectQuery() = default;
    ~CollectQuery();
    CollectQuery(CollectQuery&& other) noexcept;
    CollectQuery& operator=(CollectQuery&& other) noexcept;
    CollectQuery(const CollectQuery&) = delete;
    CollectQuery& operator=(const CollectQuery&) = delete;

    // Moves to the next row; false at the end or on an error (then
    // errorCode() says which).
    bool next();
    // A column of the current row; invalid outside the row's columns or
    // when there is no current row.
    SqlValue value(int column) const
    {
        if (!m_onRow || column < 0 || column >= m_columns)
            return SqlValue();
        return SqlValue(m_stmt, column);
    }
    int columnCount() const { return m_columns; }
    // SQLite's statement on its current row, for a row loop that fetches
    // columns itself; null when there is no current row.
    sqlite3_stmt* statement() const { return m_onRow ? m_stmt : nullptr; }
    // SQLite's (extended) result code of the failure that ended the query,
    // 0 when none.
    int errorCode() const { return m_error; }
    QString errorText() const { return m_errorText; }

private:
    friend class CollectDatabase;
    void reset();
    void fail(int code);
    sqlite3* m_db = nullptr;
    const CollectDatabase* m_owner = nullptr;  // told when a read stays locked out
    sqlite3_stmt* m_stmt = nullptr;
    int m_columns = 0;
    int m_error = 0;
    QString m_errorText;
    bool m_onRow = false;
    bool m_pending = false;  // exec() stepped to the first row already
    bool m_done = true;
};

// One open working copy of a SQLite database of the backup.
class CollectDatabase
{
public:
    ~CollectDatabase();
    CollectDatabase(const CollectDatabase&) = delete;
    CollectDatabase& operator=(const CollectDatabase&) = delete;

    // The private working copy (read-only; removed when this object goes).
    QString filePath() const { return m_copyPath; }
    // Name of the Qt SQL connection that query() uses (made on first use).
    QString connectionName() const { return m_connection; }

    bool hasTable(const QString& table) const;
    // Column names of a table as the database spells them; empty when none.
    QStringList columns(const QString& table) const;
    bool hasColumn(const QString& table, const QString& column) const;
    // The first of the candidates that the table has (compared without
    // regard to case), in the candidate's own spelling; "" when none.
    QString pickColumn(const QString& table, const QStringList& candidates) const;

    // A statement on the SQLite connection of the copy, for exec().
    CollectQuery reader() const;
    // Prepares the query and steps to its first row; false (and a log line)
    // when it fails, with the result code in q.errorCode().
    bool exec(CollectQuery& q, const QString& sql) const;

    // A forward-only Qt SQL query on a second read-only connection to the
    // same copy, for code outside the collectors' row loops (on the thread
    // that opened this database).
    QSqlQuery query() const;
    // Runs a query; false (and a log line) when it fails.
    bool exec(QSqlQuery& q, const QString& sql) const;

    // Rows of a table that a database's free pages still hold (records the
    // app deleted), in the order of `columns`. Collectors add them with the
    // deleted flag through the same builders as the live rows. A column the
    // table does not have reads as null, and so does a rowid that was
    // overwritten.
    QVector<QVector<QVariant>> freePageRows(const QString& table, const QStringList& columns) const;

private:
    friend class CollectContext;
    CollectDatabase() = default;
    sqlite3* m_db = nullptr;
    QString m_connection;
    mutable bool m_qtOpen = false;  // the Qt SQL connection was made
    std::shared_ptr<const DatabaseCopy> m_copy;  // the files, shared by the scan's connections to them
    QString m_copyPath;
    mutable QHash<QString, QStringList> m_columns;  // lower-case table -> columns
    // The files read once for every table carved (their mapping and log).
    mutable std::shared_ptr<SqliteCarver> m_carver;
    QSet<QString> m_tables;                        // lower-case names
    // The scan's stop, which the connection's busy wait listens to (kept
    // alive while the connection is).
    std::shared_ptr<const std::atomic<bool>> m_stopped;
    // Records that a read of this connection stayed locked out by another
    // program (past the wait): the source was not read in full, and the
    // user is told so, not that it is damaged.
    friend class CollectQuery;
    std::function<void()> m_lockedOut;
};

// A column value of a live row (a query) or of a recovered row (a vector).
class RowView
{
public:
    explicit RowView(const CollectQuery& q) : m_query(&q) {}
    explicit RowView(const QVector<QVariant>& values) : m_values(&values) {}
    // The live row's query, null for a recovered row.
    const CollectQuery* query() const { return m_query; }
    SqlValue operator[](int i) const
    {
        if (m_query)
            return m_query->value(i);
        if (i < 0 || i >= m_values->size())
            return SqlValue();
        return SqlValue(&m_values->at(i));
    }

private:
    const CollectQuery* m_query = nullptr;
    const QVector<QVariant>* m_values = nullptr;
};

// A stored file read from its start into memory, nothing written: the file
// itself in a plain backup, decrypted as it is read in an encrypted one.
class StoredHead
{
public:
    ~StoredHead();
    StoredHead(const StoredHead&) = delete;
    StoredHead& operator=(const StoredHead&) = delete;
    // Up to `max` next bytes: the count, 0 at the end, -1 on a failure.
    qint64 read(char* into, qint64 max);
    // The content's size (from the file's record when encrypted).
    qint64 size() const { return m_size; }
    // Whether the file holds its whole content as its record gives it: the
    // stored length and, when encrypted, the padding of its last block
    // (one block decrypted, not the file). Ok, SizeMismatch, BadLength,
    // BadPadding or ReadError.
    CiTunesBackup::ExtractResult checkWhole() const;

private:
    friend class CollectContext;
    StoredHead() = default;
    int m_fd = -1;
    qint64 m_size = -1;
    qint64 m_listed = -1;
    std::unique_ptr<BackupCrypto::HeadReader> m_crypt;
};

// Work on each of `count` items on worker threads (a photo's date), in
// order and at most `lead` items ahead of the scan thread, which takes each
// item's result with waitFor() in order. work(index, worker) gets the
// number of the thread it runs on (0 .. threads(), the scan thread being
// threads()), so each can keep its own buffers. The work must touch no state
// of the scan but its own item's. Going away (a stop) ends the workers
// after their current item.
//
// An item takes a few microseconds, so the threads meet as little as they
// can: a worker takes a run of items at once, says each is done without
// the lock, and wakes the scan thread only when it sleeps on that item; the
// scan thread, while a worker is on the item it waits for, does the next
// free one itself, sleeps only when none is left within the lead, and
// wakes the workers only when one sleeps for room.
class OrderedWork
{
public:
    using Work = std::function<void(int index, int worker)>;
    // `prepare` (when given) learns the number of worker threads before
    // any starts, to make each one's buffers.
    OrderedWork(int count, const Work& work, int lead = 256,
                const std::function<void(int threads)>& prepare = nullptr);
    ~OrderedWork();
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;
    // Worker threads started (the scan thread's number is this).
    int threads() const { return int(m_threads.size()); }
    // Returns once item `index` is done (doing it here when no worker has
    // begun it).
    void waitFor(int index);

private:
    enum State : char { Waiting, Begun, Done };
    void run(int worker);
    void finish(int index);
    Work m_work;
    int m_count;
    int m_lead;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_done;  // the item the scan thread waits for was finished
    std::condition_variable m_room;  // the scan thread took items: workers may go on
    std::unique_ptr<std::atomic<char>[]> m_state;  // a State per item; claimed under the lock
    int m_next = 0;                        // under the lock: the first item no worker looked at
    std::atomic<int> m_taken{0};           // items the scan thread has taken
    std::atomic<int> m_waitingFor{-1};     // the item the scan thread sleeps on, -1 none
    std::atomic<int> m_sleepers{0};        // workers asleep for room
    std::atomic<bool> m_stop{false};
};

// What the look-up of a plain backup's stored file, or the check of an
// encrypted one's, found; kept by a kind so that a later kind of the same
// scan asking for the same file gets the same answer without a second look.
struct StoredLook {
    // Checked: an encrypted backup's file, with the check's `result`; the
    // path (where it is made when asked for) only when that is Ok.
    enum State : char { NotYet, Found, Missing, Refused, Checked };
    State state = NotYet;
    qint64 size = -1;
    QString path;
    CiTunesBackup::ExtractResult result = CiTunesBackup::ExtractResult::Ok;
};

// What a collector works with during one scan.
class CollectContext
{
public:
    CollectContext(CiTunesBackup& backup, VqBackup* store, const QString& workFolder,
                   const QStringList& notePasswords);
    // Another context of the same scan, for kinds collected on another
    // thread at the same time: it shares the scan's database copies, file
    // lookups, reports and stop with `scan`, and has its own connections,
    // progress and kind.
    explicit CollectContext(CollectContext& scan);
    ~CollectContext();
    CollectContext(const CollectContext&) = delete;
    CollectContext& operator=(const CollectContext&) = delete;

    CiTunesBackup& backup();
    VqBackup* store();
    // The data of a kind, created when missing.
    VqData* data(int kind);
    // The scan's working folder (decrypted files, database copies).
    QString workFolder() const;
    QStringList notePasswords() const;

    // ---- files
    const BackupManifest* manifest() const;
    const BackupFileEntry* find(const QString& domain, const QString& relativePath) const;
    QVector<const BackupFileEntry*> listUnder(const QString& domain, const QString& prefix) const;
    // A readable local path of a file of the backup, for a kind that reads
    // the file's content now (a database, a note's picture): the stored file
    // itself when it is plain, else a decrypted copy in the working folder
    // (made on first request, named only once complete, written without a
    // disk sync since the folder is scratch; reused afterwards). "" when
    // the file is not listed, not a file, its path is unsafe, its content is
    // missing or it cannot be decrypted.
    QString localFile(const QString& domain, const QString& relativePath);
    QString localFile(const BackupFileEntry& entry);
    // The file of a row the review shows (an attachment, a recording, a
    // document), and its size in *size (-1 for ""). A plain backup's stored
    // file as above. An encrypted backup's file is not decrypted now: its
    // stored content is checked (there, of the length its record gives,
    // with a usable key and a whole last block) and the path it will be
    // decrypted to when the review shows, opens or recovers it is given,
    // with the size its record gives (see onDemandFile()). A file whose
    // record gives no size is decrypted now.
    QString localFile(const BackupFileEntry& entry, qint64* size);
    // The same for a file the kind can do without (a thumbnail beside its
    // picture): its absence is not counted among the missing sources.
    QString optionalFile(const BackupFileEntry& entry, qint64* size);
    // localFile() keeping in *look what the look-up or the check found, and
    // answering from *look once it holds an answer: the kind asking records
    // the same missing or damaged file as with a look of its own.
    QString localFile(const BackupFileEntry& entry, qint64* size, StoredLook* look);
    // Fills *look (when it holds no answer yet) with what the stored file is
    // (an encrypted backup's: its check, as localFile() with a size does),
    // from any thread and recording nothing: for a later localFile() with
    // the same *look on the kind's own thread, which records what is missing
    // or damaged. A file with an unsafe name is left for localFile().
    void lookAt(const BackupFileEntry& entry, StoredLook* look);
    // Encrypted backups: starts checking these rows' files (as localFile()
    // with a size does) on worker threads, a few ahead of the collector,
    // which then finds them ready in localFile() (in any order; one not
    // reached yet is checked there as usual). Ends with the kind. Nothing
    // happens for a plain backup.
    void prefetch(const QVector<const BackupFileEntry*>& entries);
    // The first bytes of a stored file, read into memory without writing
    // anything (decrypted as they are read in an encrypted backup); null
    // with the reason in *result when the content is missing, refused, of
    // another length than its record gives, or has no usable key. Any
    // thread; the scan thread records what is missing or damaged
    // (reportHead()).
    std::unique_ptr<StoredHead> openHead(const BackupFileEntry& entry, CiTunesBackup::ExtractResult* result);
    // Records the outcome of openHead() or StoredHead::checkWhole() for the
    // kind being collected as localFile() records its own: missing, damaged
    // or fine.
    void reportHead(const BackupFileEntry& entry, CiTunesBackup::ExtractResult result);
    // A plain backup's stored file and its size, looked up from any thread
    // without recording anything: MissingContent, NotAFile (a link, FIFO or
    // device), UnsafePath, or NoKey for an encrypted backup, in *result; the
    // scan thread records the outcome with reportHead(), in its own order.
    QString plainFile(const BackupFileEntry& entry, qint64* size, CiTunesBackup::ExtractResult* result);
    // Encrypted backups: the place in the working folder where a file goes
    // when a thumbnail, a preview or a recovery asks for it (the scan
    // writes nothing there; the review's VqBackup decrypts it on demand).
    // "" when the path is unsafe or the backup is not encrypted.
    QString onDemandFile(const BackupFileEntry& entry);
    // The same in two steps, for a kind that names thousands of files from
    // its worker threads: onDemandReady() once (false when no file can be
    // left for later), the path of each file from any thread, and the
    // files handed over together before their rows reach the store.
    bool onDemandReady();
    QString onDemandPath(const BackupFileEntry& entry) const;
    void leaveOnDemand(const std::vector<std::pair<QString, const BackupFileEntry*>>& files);
    // Whether `path` is a file this scan left to be decrypted on demand.
    bool leftForLater(const QString& path) const;
    // Size of a listed file from its metadata (-1 when unknown).
    static qint64 fileSize(const BackupFileEntry& entry);
    // Bytes of listed files from their metadata, as the kinds' estimates add
    // them up: a missing entry, a folder or an unknown size counts 0.
    static qint64 bytesOf(const BackupFileEntry* entry);
    static qint64 bytesOf(const QVector<const BackupFileEntry*>& entries);
    qint64 bytesOf(const QString& domain, const QString& relativePath) const;

    // ---- databases
    // Null when the file is not there, cannot be copied or is not a SQLite
    // database that opens (truncated, corrupt); the reason is logged. The
    // same database asked for again in this scan is the same open copy (and
    // a failed one is not tried again); the copies go with the context.
    std::shared_ptr<CollectDatabase> openDatabase(const QString& domain, const QString& relativePath);
    std::shared_ptr<CollectDatabase> openDatabase(const BackupFileEntry& entry);
    // The names of an address book (messages and calls both ask): read by
    // `read` from this open copy by the first kind of the scan that asks; a
    // kind asking meanwhile on another thread waits for that reading.
    ContactNames namesOf(CollectDatabase& addressBook, const std::function<void(ContactNames&)>& read);

    // ---- what a kind leaves for a later kind of the same scan
    // The kinds this scan collects (the runner sets them); each is taken off
    // as it begins.
    void planKinds(const QSet<int>& kinds);
    // Whether `kind` is still to begin in this scan.
    bool isPlanned(int kind) const;
    // Keeps `value` under `key` for a later kind (replacing any kept before);
    // takeLeft() hands it over once and forgets it (null when none).
    void leave(const char* key, std::shared_ptr<void> value);
    std::shared_ptr<void> takeLeft(const char* key);

    // ---- progress of the kind being collected
    // The number of steps this kind will report (rows, files).
    void setSteps(int total);
    // Reports `count` steps; false once the scan is to stop (the collector
    // then ends at once). A pause waits inside the callback.
    bool step(double count = 1);
    bool stopped() const;

    // ---- set by the framework
    void beginKind(int kind, CIProgressCallback* progress);
    void endKind();
    int currentKind() const { return m_kind; }

    // ---- damaged sources
    // Records that a source file of the kind being collected is listed in
    // the backup but could not be read in full (truncated or corrupt
    // database, content cut or undecryptable), so the user can be told
    // why the kind may be incomplete. Each source is named once per kind as
    // "<domain>/<relative path>".
    void reportDamaged(const QString& domain, const QString& relativePath);
    void reportDamaged(const BackupFileEntry& entry);
    // The damaged sources found so far, by kind.
    QMap<int, QStringList> damagedSources() const;
    // Sources (by kind, as "<domain>/<relative path>") that the backup's
    // list names but whose content the backup folder lacks, as in a partial
    // copy: missing, not damaged. localFile() and openDatabase() record them.
    QMap<int, QStringList> missingSources() const;
    // Whether the content of this listed file was found missing in this scan.
    bool isMissing(const BackupFileEntry& entry) const;
    // Whether this database stayed locked by another reader past the wait
    // (or the scan stopped while it waited): not read, and not damaged.
    bool isLocked(const BackupFileEntry& entry) const;
    // Sources (by kind, as "<domain>/<relative path>") of which a read
    // stayed locked out by another program past the wait, so the kind may
    // lack what they hold: not damaged, and not among damagedSources().
    QMap<int, QStringList> lockedSources() const;
    // Sources (by kind, as "<domain>/<relative path>") that could not be
    // read because the disk of the working folder is full: not damaged,
    // but missing from the results all the same.
    QMap<int, QStringList> lostToFullDisk() const;

private:
    // What the contexts of one scan share; its own lock guards it.
    struct Scan;
    std::shared_ptr<Scan> m_scan;
    CIProgressCallback* m_progress = nullptr;
    int m_kind = -1;
    // This context's connections by file id; a null value marks a database
    // that failed.
    QHash<QString, std::shared_ptr<CollectDatabase>> m_databases;
    void missing(const BackupFileEntry& entry);
    // `content`: the caller reads the file now (decrypted now when
    // encrypted), else it is a row's file (left to be decrypted on demand).
    QString readableFile(const BackupFileEntry& entry, qint64* size, bool tellMissing, StoredLook* look,
                         bool content);
    // An encrypted backup's row file, checked and named for decryption on
    // demand (any thread, recording nothing): its path and the size its
    // record gives; "" with the reason in *result. Decrypted now when its
    // record gives no size or no maker can be had.
    QString stagedFile(const BackupFileEntry& entry, qint64* size, CiTunesBackup::ExtractResult* result);
    // Records why a file could not be read (missing, damaged, full disk).
    void recordFailure(const BackupFileEntry& entry, CiTunesBackup::ExtractResult result, bool tellMissing);
    // A file with a safe name, id and place: the only kind read.
    static bool safeEntry(const BackupFileEntry& entry);
    void lostToFullDisk(const BackupFileEntry& entry);
    // A database whose copy failed earlier in this scan is missing (or kept
    // out by the full disk) for the kind asking now too.
    void reportKnownFailure(const BackupFileEntry& entry);
    // The scan's working copy of a database: made by the first context that
    // asks (others wait for it), null when it could not be made.
    std::shared_ptr<DatabaseCopy> sharedCopy(const BackupFileEntry& entry);
    std::shared_ptr<DatabaseCopy> copyDatabase(const BackupFileEntry& entry);
    std::shared_ptr<CollectDatabase> connect(const std::shared_ptr<DatabaseCopy>& copy, const BackupFileEntry& entry);
    // The stored file of a plain backup ("" when missing or refused) and its
    // size; one stat relative to the backup folder, held open for the scan
    // (a second one, flat in the folder, only when the first finds nothing).
    // Nothing is followed: *refused is set when the content is there
    // but is not a regular file (a link, FIFO, device), or its prefix folder
    // is not a folder.
    QString storedFile(const BackupFileEntry& entry, qint64* size, bool* refused);
    void lookAtStored(const BackupFileEntry& entry, StoredLook* look);
    // Decrypts into the working folder (any thread); "" on failure.
    // `created` is set when the file was written now, not found from before.
    // `result` (when given) tells why it failed. One file is decrypted by one
    // thread at a time; another asking for it meanwhile waits and finds it.
    QString decrypted(const BackupFileEntry& entry, CIProgressCallback* cancel = nullptr, bool* created = nullptr,
                      CiTunesBackup::ExtractResult* result = nullptr);
    class Prefetch;
    std::unique_ptr<Prefetch> m_prefetch;
    void stopPrefetch();
};

// Every write into the scan's working folder (database copies) goes through
// `hook` when one is set (contract of ::write); an empty hook restores
// ::write. With a hook set, copies are always made (no second names).
using WorkWriteHook = std::function<long(int fd, const char* data, unsigned long size)>;
void setWorkWriteHook(const WorkWriteHook& hook);

// Reads one kind. Returns false only when the scan was stopped; a kind whose
// files are missing or broken simply collects nothing.
class Collector
{
public:
    virtual ~Collector() = default;
    virtual int kind() const = 0;
    // Rough amount of work (bytes of the source files), to share the
    // progress bar between kinds; 0 when the kind has nothing to read.
    virtual qint64 estimate(CollectContext& ctx) const = 0;
    virtual bool collect(CollectContext& ctx) = 0;
};

using CollectorFactory = std::function<std::unique_ptr<Collector>()>;

// The collector of a kind; null for a kind nothing collects (yet).
std::unique_ptr<Collector> createCollector(int kind);
// Installs (or, with an empty factory, removes) the collector of a kind.
// Built-in kinds are registered on first use; tests may replace them.
void registerCollector(int kind, CollectorFactory factory);

// Rows handed to a VqData in batches, so the screen sees them grow while the
// lock is taken rarely.
class ItemBatch
{
public:
    ItemBatch(VqData* data, int size = 512) : m_data(data), m_size(size) {}
    ~ItemBatch() { flush(); }
    void add(VqAbstractItem* item);
    void flush();

private:
    VqData* m_data;
    int m_size;
    QVector<VqAbstractItem*> m_items;
};

} // namespace Collect
