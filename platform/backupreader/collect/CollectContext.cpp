#include "Collector.h"
#include "ContactNames.h"
#include "SqliteCarver.h"

#include "BackupManifest.h"
#include "BackupPath.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "OnDemandFiles.h"
#include "ReadAheadVfs.h"

#include <HeapReturn.h>
#include <Log.h>
#include <VqBackup.h>
#include <VqData.h>

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Collect {

const char* const kHomeDomain = "HomeDomain";
const char* const kMediaDomain = "MediaDomain";

namespace {

const char* const kTag = "Collect";

QAtomicInteger<quint64> g_connectionCounter;

WorkWriteHook& workWriteHook()
{
    static WorkWriteHook hook;
    return hook;
}

bool isSqliteFile(const QString& path)
{
    QByteArray head;
    // The first bytes of a regular file only: never a FIFO or a device.
    BackupPath::FileState state;
    const int fd = BackupPath::openRegular(path, &state);
    if (fd < 0)
        return false;
    char buf[16];
    qint64 got = 0;
    while (got < 16) {
        const ssize_t n = ::read(fd, buf + got, size_t(16 - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    return got == 16 && QByteArray(buf, 16) == QByteArray("SQLite format 3\0", 16);
}

// Copies a regular file through a temporary name; false leaves nothing
// behind, with the errno of a failed write in *err (0 when the source was at
// fault). The copy takes the name in one step, replacing whatever another
// program may have put there meanwhile (a reader of a database makes its
// empty -wal if none is there).
bool copyFile(const QString& from, const QString& to, int* err)
{
    const QString tmp = to + QStringLiteral(".part");
    QFile::remove(tmp);
    if (BackupPath::copyRegular(from, tmp, err, workWriteHook()) != BackupPath::FileState::Regular)
        return false;
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(to).constData()) != 0) {
        if (err)
            *err = errno;
        QFile::remove(tmp);
        return false;
    }
    return true;
}

// The main file of a working copy: a second name for the same file where
// the file system allows (no bytes copied; the connection is read-only, so
// SQLite never writes to it), else a copy. The companions (-wal, -shm) are
// always copied, since SQLite may write to the -shm even when reading. The
// second name must itself be a regular file: link() does not follow a link,
// so a link put in place of the source would otherwise be handed to SQLite.
bool linkOrCopy(const QString& from, const QString& to, int* err)
{
    if (err)
        *err = 0;
    const QByteArray target = QFile::encodeName(to);
    if (!workWriteHook() && ::link(QFile::encodeName(from).constData(), target.constData()) == 0) {
        struct stat st;
        if (::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode))
            return true;
        ::unlink(target.constData());
        return false;
    }
    return copyFile(from, to, err);
}

// How long a connection to a working copy waits for a lock that another
// reader of the copy holds. The first connection to a database with a
// write-ahead log builds the log's index (the -shm) under a lock, and the
// kinds of a scan open the same copy at the same moment (the contacts and
// the names looked up for messages and calls read the one address book);
// another program may read the copy too. Such a lock lasts as long as an
// index build, milliseconds; one held longer than this is given up and the
// database told locked, never damaged.
constexpr int kBusyWaitMs = 5000;

// The busy handler of a scan's connections (its argument is the scan's stop
// flag): waits 1, 2, 4 ... 32 ms, then 50 ms a time, and gives up once the
// wait is over or the scan is stopped, so a stop is heard within 50 ms.
int waitWhileBusy(void* stopped, int count)
{
    if (static_cast<const std::atomic<bool>*>(stopped)->load(std::memory_order_relaxed))
        return 0;
    const int delay = count < 6 ? 1 << count : 50;
    const int waited = count < 6 ? (1 << count) - 1 : 63 + (count - 6) * 50;
    if (waited >= kBusyWaitMs)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return 1;
}

// The volume of a folder has no free block left for us.
bool noRoomLeft(const QString& folder)
{
    struct statvfs fs;
    return ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_bavail == 0;
}

// A failed write into the working folder that means its disk is full.
bool diskFull(int err, const QString& folder)
{
    if (err == ENOSPC || err == EDQUOT)
        return true;
    return err != 0 && noRoomLeft(folder);
}

} // namespace

void setWorkWriteHook(const WorkWriteHook& hook)
{
    workWriteHook() = hook;
}

// ------------------------------------------------------------ shared state

// The files of one working copy of a database; its folder goes with the
// last connection to it.
struct DatabaseCopy {
    QString folder;  // private folder of the copy
    QString path;
    ~DatabaseCopy()
    {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
};

struct CollectContext::Scan {
    Scan(CiTunesBackup& b, VqBackup* s, const QString& w, const QStringList& p)
        : backup(b), store(s), workFolder(w), notePasswords(p)
    {
    }
    ~Scan()
    {
        copies.clear();  // every connection is closed by now
        if (backupFolderFd >= 0)
            ::close(backupFolderFd);
        if (!dbRoot.isEmpty())
            QDir(dbRoot).removeRecursively();
    }

    CiTunesBackup& backup;
    VqBackup* const store;
    const QString workFolder;
    const QStringList notePasswords;
    std::atomic<bool> stopped{false};

    // ---- reports, database copies (guarded by `lock`)
    mutable std::mutex lock;
    QString dbRoot;  // private folder of the database copies
    QMap<int, QStringList> damaged;
    QMap<int, QStringList> lostToFullDisk;
    QSet<QString> fullDiskIds;  // lower-case file ids
    QMap<int, QStringList> missing;
    QSet<QString> missingIds;                 // lower-case file ids
    QSet<QString> lockedIds;                  // lower-case file ids of databases left locked
    QMap<int, QStringList> locked;            // by kind, the sources a lock kept from being read in full
    QSet<QPair<int, QString>> missingSeen;    // (kind, lower-case file id)
    struct CopySlot {
        std::mutex making;  // held while the copy is made
        bool done = false;
        std::shared_ptr<DatabaseCopy> copy;  // null when it failed
    };
    QHash<QString, std::shared_ptr<CopySlot>> copies;  // by lower-case file id
    // Files decrypted only when asked for: the maker is made once, by the
    // first kind that needs it (under `lock`), and never changes after, so
    // once `made` says so it is read without the lock.
    struct OnDemand {
        std::shared_ptr<OnDemandFiles> maker;
        std::atomic<bool> made{false};
    } onDemand;

    // ---- kinds still to begin, what kinds leave for later ones (guarded by `lock`)
    QSet<int> planned;
    QHash<QByteArray, std::shared_ptr<void>> left;

    // ---- the address book's names (guarded by `namesLock`, held while they are read)
    std::mutex namesLock;
    const DatabaseCopy* namesSource = nullptr;
    std::unique_ptr<ContactNames> names;

    // ---- stored files of a plain backup
    // The backup folder, opened once for the scan (`folderOnce`); both stay
    // as they are afterwards, so any thread reads them without a lock.
    std::once_flag folderOnce;
    int backupFolderFd = -1;
    QString storedRoot;  // the backup folder, links resolved
    // What each prefix folder (the first two hex digits of the file ids) is,
    // looked at the first time one of its files is asked for. Two threads
    // asking at once both look and store the same answer.
    enum SubfolderKind : int { Unknown, Folder, Absent, NotAFolder };  // a link is not a folder
    std::atomic<int> subfolderKinds[256] = {};
    // Opens the backup folder (once, through `folderOnce`).
    void openBackupFolder();
    // What the prefix folder named by the two characters `prefix` is.
    SubfolderKind subfolderOf(const char* prefix, int index);
    // The looks at the file itself, in its subfolder (unless known absent)
    // and flat in the backup folder; `nested` is "<prefix>/<id>\0".
    QString statStored(const char* nested, bool lookNested, bool prefixNotAFolder, qint64* size, bool* refused) const;

    // ---- files being decrypted now (guarded by `decryptLock`)
    std::mutex decryptLock;
    std::condition_variable decryptDone;
    QSet<QString> decrypting;  // target paths
    QSet<QString> decryptedHere;  // target paths written whole by this scan
};

// --------------------------------------------------------------- prefetching

// Worker threads walk the list in order and check each row's file nobody
// has claimed yet (an encrypted file's key, length and last block: a few
// system calls and one block decrypted); the collector claims or checks
// files in localFile(). The workers stay at most kLead finished files ahead
// of it, so a paused or stopped scan leaves them waiting.
class CollectContext::Prefetch
{
public:
    Prefetch(CollectContext& ctx, const QVector<const BackupFileEntry*>& entries) : m_ctx(ctx), m_list(entries)
    {
        const int threads = qBound(1, QThread::idealThreadCount() - 1, kThreads);
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                HeapReturn::markThreadHeap();
                work();
            });
    }

    ~Prefetch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_room.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    // The row's file and its size (-1 when not known).
    QString take(const BackupFileEntry& entry, CiTunesBackup::ExtractResult* result, qint64* size)
    {
        *size = -1;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_state.contains(&entry)) {
            m_state.insert(&entry, {Claimed, QString(), CiTunesBackup::ExtractResult::Ok, -1});
            lock.unlock();
            const QString path = m_ctx.stagedFile(entry, size, result);
            lock.lock();
            m_state[&entry] = {Taken, path, *result, *size};
            return path;
        }
        m_ready.wait(lock, [&] { return m_state.value(&entry).state != Claimed; });
        Slot& slot = m_state[&entry];
        const QString path = slot.path;
        *result = slot.result;
        *size = slot.size;
        if (slot.state == Ready) {
            slot.state = Taken;
            if (m_ahead-- == kLead) {
                lock.unlock();
                m_room.notify_one();
            }
        }
        return path;
    }

private:
    static constexpr int kThreads = 4;
    static constexpr int kLead = 64;
    enum State { Claimed, Ready, Taken };
    struct Slot {
        State state = Claimed;
        QString path;
        CiTunesBackup::ExtractResult result = CiTunesBackup::ExtractResult::Ok;
        qint64 size = -1;
    };

    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop && m_next < m_list.size()) {
            if (m_ahead >= kLead) {
                m_room.wait(lock);
                if (m_ahead < kLead)
                    m_room.notify_one();  // room for more than one worker
                continue;
            }
            const BackupFileEntry* e = m_list.at(m_next++);
            if (!e || m_state.contains(e))
                continue;
            // Empty files are skipped by the collectors without a look.
            if (CollectContext::fileSize(*e) == 0)
                continue;
            m_state.insert(e, {Claimed, QString(), CiTunesBackup::ExtractResult::Ok, -1});
            ++m_ahead;
            lock.unlock();
            CiTunesBackup::ExtractResult result = CiTunesBackup::ExtractResult::Ok;
            qint64 size = -1;
            const QString path = m_ctx.stagedFile(*e, &size, &result);
            lock.lock();
            m_state[e] = {Ready, path, result, size};
            m_ready.notify_all();
        }
    }

    CollectContext& m_ctx;
    const QVector<const BackupFileEntry*> m_list;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_ready;  // a worker finished a file (the collector may wait for it)
    std::condition_variable m_room;   // the collector took one (workers may wait for room)
    QHash<const BackupFileEntry*, Slot> m_state;
    int m_next = 0;
    int m_ahead = 0;  // finished by a worker, not taken yet
    std::atomic<bool> m_stop{false};
};

// ----------------------------------------------------------------- StoredHead

namespace {

CiTunesBackup::ExtractResult resultOf(BackupCrypto::StreamResult r)
{
    using S = BackupCrypto::StreamResult;
    using R = CiTunesBackup::ExtractResult;
    switch (r) {
    case S::Ok: return R::Ok;
    case S::BadLength: return R::BadLength;
    case S::BadPadding: return R::BadPadding;
    case S::SizeMismatch: return R::SizeMismatch;
    default: return R::ReadError;
    }
}

} // namespace

StoredHead::~StoredHead()
{
    m_crypt.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 StoredHead::read(char* into, qint64 max)
{
    if (m_crypt)
        return m_crypt->read(into, max);
    for (;;) {
        const ssize_t n = ::read(m_fd, into, size_t(max));
        if (n < 0 && errno == EINTR)
            continue;
        return qint64(n);
    }
}

CiTunesBackup::ExtractResult StoredHead::checkWhole() const
{
    if (m_crypt)
        return resultOf(m_crypt->checkEnd());
    return m_listed >= 0 && m_size != m_listed ? CiTunesBackup::ExtractResult::SizeMismatch
                                                : CiTunesBackup::ExtractResult::Ok;
}

// ---------------------------------------------------------------- OrderedWork

OrderedWork::OrderedWork(int count, const Work& work, int lead, const std::function<void(int threads)>& prepare)
    : m_work(work), m_count(qMax(0, count)), m_lead(qMax(1, lead)), m_state(new std::atomic<char>[size_t(m_count)])
{
    for (int i = 0; i < m_count; ++i)
        m_state[size_t(i)].store(Waiting, std::memory_order_relaxed);
    const int threads = m_count < 2 ? 0 : qBound(1, QThread::idealThreadCount() - 1, 4);
    if (prepare)
        prepare(threads);
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, i] {
            HeapReturn::markThreadHeap();
            run(i);
        });
}

OrderedWork::~OrderedWork()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_room.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

// Says item `index` is done, and wakes the scan thread if it sleeps on it.
// The scan thread names the item before it looks at the item's state and
// sleeps; this stores the state before it looks at the name: one of the two
// sees the other (both in the one total order of seq_cst), and the wake,
// taken under the lock, cannot fall between the scan thread's look and its
// sleep.
void OrderedWork::finish(int index)
{
    m_state[size_t(index)].store(Done);
    if (m_waitingFor.load() == index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done.notify_one();
    }
}

void OrderedWork::run(int worker)
{
    // Items taken at once: fewer meetings on the lock, and still far fewer
    // than the lead, so the scan thread seldom waits for a run's end.
    constexpr int kRun = 8;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        while (m_next < m_count && m_state[size_t(m_next)].load(std::memory_order_relaxed) != Waiting)
            ++m_next;
        if (m_next >= m_count)
            return;
        // Asleep for room: counted before the look at m_taken, which the
        // scan thread stores before it looks at the count (as in finish).
        ++m_sleepers;
        if (m_next >= m_taken.load() + m_lead) {
            m_room.wait(lock);
            --m_sleepers;
            continue;
        }
        --m_sleepers;
        const int first = m_next;
        const int limit = std::min(m_count, std::min(first + kRun, m_taken.load() + m_lead));
        int end = first;
        while (end < limit && m_state[size_t(end)].load(std::memory_order_relaxed) == Waiting)
            m_state[size_t(end++)].store(Begun, std::memory_order_relaxed);
        m_next = end;
        lock.unlock();
        for (int i = first; i < end; ++i) {
            m_work(i, worker);
            finish(i);
            if (m_stop)
                return;
        }
        lock.lock();
    }
}

void OrderedWork::waitFor(int index)
{
    if (index < 0 || index >= m_count)
        return;
    if (m_state[size_t(index)].load() != Done) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            const char state = m_state[size_t(index)].load();
            if (state == Done)
                break;
            if (state == Waiting) {
                m_state[size_t(index)].store(Begun);
                lock.unlock();
                m_work(index, threads());
                m_state[size_t(index)].store(Done);
                break;
            }
            // A worker is on it. When the workers are the slower side, a
            // sleep here would come with every item: the scan thread does
            // the next free item within the lead meanwhile.
            while (m_next < m_count && m_state[size_t(m_next)].load(std::memory_order_relaxed) != Waiting)
                ++m_next;
            const int later = m_next;
            if (later < m_count && later < m_taken.load() + m_lead && !m_stop) {
                m_state[size_t(later)].store(Begun, std::memory_order_relaxed);
                m_next = later + 1;
                lock.unlock();
                m_work(later, threads());
                m_state[size_t(later)].store(Done);
                lock.lock();
                continue;
            }
            m_waitingFor.store(index);
            m_done.wait(lock, [&] { return m_state[size_t(index)].load() == Done; });
            m_waitingFor.store(-1);
            break;
        }
    }
    if (index + 1 > m_taken.load(std::memory_order_relaxed)) {
        m_taken.store(index + 1);
        if (m_sleepers.load() > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_room.notify_all();
        }
    }
}

// ------------------------------------------------------------ CollectDatabase

CollectDatabase::~CollectDatabase()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    if (m_qtOpen) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool CollectDatabase::hasTable(const QString& table) const
{
    return m_tables.contains(table.toLower());
}

QStringList CollectDatabase::columns(const QString& table) const
{
    const QString key = table.toLower();
    if (!m_tables.contains(key))
        return QStringList();
    auto it = m_columns.constFind(key);
    if (it != m_columns.constEnd())
        return it.value();
    QStringList cols;
    CollectQuery q = reader();
    // The table name is one the database itself listed, quoted as an identifier.
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    if (exec(q, QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted))) {
        while (q.next())
            cols << q.value(1).toString();
    }
    m_columns.insert(key, cols);
    return cols;
}

bool CollectDatabase::hasColumn(const QString& table, const QString& column) const
{
    return columns(table).contains(column, Qt::CaseInsensitive);
}

QString CollectDatabase::pickColumn(const QString& table, const QStringList& candidates) const
{
    const QStringList cols = columns(table);
    for (const QString& c : candidates)
        if (cols.contains(c, Qt::CaseInsensitive))
            return c;
    return QString();
}

QSqlQuery CollectDatabase::query() const
{
    if (!m_qtOpen && !m_connection.isEmpty()) {
        m_qtOpen = true;
        QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        // Opened after the first connection on this thread, so the log's
        // index is built; a lock of another program is waited for as the
        // first connection waits, for a bounded time (the Qt driver has no
        // handler of ours, so a stop can wait that long at most).
        sql.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyWaitMs));
        sql.setDatabaseName(m_copyPath);
        if (!sql.open())
            Log(kTag, 2, "A second connection to %s cannot be opened: %s", qPrintable(QFileInfo(m_copyPath).fileName()),
                qPrintable(sql.lastError().text()));
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    return q;
}

bool CollectDatabase::exec(CollectQuery& q, const QString& sql) const
{
    q.reset();
    q.m_db = m_db;
    q.m_owner = this;
    if (!m_db) {
        q.fail(SQLITE_MISUSE);
        return false;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, text.constData(), text.size(), &stmt, nullptr);
    if (rc == SQLITE_OK && stmt) {
        q.m_stmt = stmt;
        q.m_columns = sqlite3_column_count(stmt);
        q.m_done = false;
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            q.m_pending = true;
            return true;
        }
        if (rc == SQLITE_DONE) {
            q.m_done = true;
            return true;
        }
    } else if (rc == SQLITE_OK) {
        rc = SQLITE_MISUSE;  // no statement in the text
    }
    q.fail(rc);
    Log(kTag, 2, "A query on %s failed: %s", qPrintable(QFileInfo(m_copyPath).fileName()),
        qPrintable(q.errorText()));
    return false;
}

bool CollectDatabase::exec(QSqlQuery& q, const QString& sql) const
{
    if (q.exec(sql))
        return true;
    Log(kTag, 2, "A query on %s failed: %s", qPrintable(QFileInfo(m_copyPath).fileName()),
        qPrintable(q.lastError().text()));
    return false;
}

QVector<QVector<QVariant>> CollectDatabase::freePageRows(const QString& table, const QStringList& columns) const
{
    QVector<QVector<QVariant>> rows;
    CarveTable layout;
    if (!SqliteCarver::readTable(m_db, table, layout))
        return rows;
    // Where each asked-for column sits in the table; -2 for the rowid by one
    // of its own names, -1 for a column the table does not have.
    QVector<int> at;
    for (const QString& c : columns) {
        int i = -1;
        for (int k = 0; k < layout.names.size() && i < 0; ++k)
            if (layout.names.at(k).compare(c, Qt::CaseInsensitive) == 0)
                i = k;
        if (i < 0 && (c.compare(QLatin1String("ROWID"), Qt::CaseInsensitive) == 0
                      || c.compare(QLatin1String("_rowid_"), Qt::CaseInsensitive) == 0
                      || c.compare(QLatin1String("oid"), Qt::CaseInsensitive) == 0))
            i = -2;
        at.append(i);
    }
    layout.wanted.fill(false, layout.names.size());
    for (int i : at)
        if (i >= 0)
            layout.wanted[i] = true;
    if (!m_carver)
        m_carver = std::make_shared<SqliteCarver>(m_copyPath);
    const QVector<CarvedRow> carved = m_carver->carve(layout);
    rows.reserve(carved.size());
    for (const CarvedRow& r : carved) {
        QVector<QVariant> row;
        row.reserve(at.size());
        for (int i : at) {
            if (i >= 0)
                row.append(r.values.at(i));
            else if (i == -2 && r.rowid >= 0)
                row.append(QVariant(qlonglong(r.rowid)));
            else
                row.append(QVariant(QVariant::String));
        }
        rows.append(row);
    }
    if (!rows.isEmpty())
        Log(kTag, 1, "%d deleted rows of %s found in %s", rows.size(), qPrintable(table),
            qPrintable(QFileInfo(m_copyPath).fileName()));
    return rows;
}

// ------------------------------------------------------------- CollectContext

CollectContext::CollectContext(CiTunesBackup& backup, VqBackup* store, const QString& workFolder,
                               const QStringList& notePasswords)
    : m_scan(std::make_shared<Scan>(backup, store, workFolder, notePasswords))
{
}

CollectContext::CollectContext(CollectContext& scan) : m_scan(scan.m_scan) {}

CollectContext::~CollectContext()
{
    stopPrefetch();
    m_databases.clear();  // closes this context's connections; the last context removes the copies
}

CiTunesBackup& CollectContext::backup()
{
    return m_scan->backup;
}

VqBackup* CollectContext::store()
{
    return m_scan->store;
}

QString CollectContext::workFolder() const
{
    return m_scan->workFolder;
}

QStringList CollectContext::notePasswords() const
{
    return m_scan->notePasswords;
}

VqData* CollectContext::data(int kind)
{
    return m_scan->store ? m_scan->store->createVqData(kind) : nullptr;
}

const BackupManifest* CollectContext::manifest() const
{
    return m_scan->backup.manifest();
}

const BackupFileEntry* CollectContext::find(const QString& domain, const QString& relativePath) const
{
    const BackupManifest* m = manifest();
    return m ? m->find(domain, relativePath) : nullptr;
}

QVector<const BackupFileEntry*> CollectContext::listUnder(const QString& domain, const QString& prefix) const
{
    const BackupManifest* m = manifest();
    return m ? m->listUnder(domain, prefix) : QVector<const BackupFileEntry*>();
}

qint64 CollectContext::fileSize(const BackupFileEntry& entry)
{
    const BackupFileInfo info = BackupManifest::info(entry);
    return info.valid ? info.size : -1;
}

qint64 CollectContext::bytesOf(const BackupFileEntry* entry)
{
    return entry && entry->isFile() ? qMax<qint64>(0, fileSize(*entry)) : 0;
}

qint64 CollectContext::bytesOf(const QVector<const BackupFileEntry*>& entries)
{
    qint64 total = 0;
    for (const BackupFileEntry* e : entries)
        total += bytesOf(e);
    return total;
}

qint64 CollectContext::bytesOf(const QString& domain, const QString& relativePath) const
{
    return bytesOf(find(domain, relativePath));
}

QString CollectContext::localFile(const QString& domain, const QString& relativePath)
{
    const BackupFileEntry* e = find(domain, relativePath);
    return e ? localFile(*e) : QString();
}

QString CollectContext::localFile(const BackupFileEntry& entry)
{
    return readableFile(entry, nullptr, true, nullptr, true);
}

namespace {

// The stored file by its path, when the backup folder could not be held
// open: one look, nothing followed.
QString storedFileByPath(const QString& root, const QString& fileId, qint64* size, bool* refused)
{
    const QString path = BackupPath::existingStoredFile(root, fileId, refused);
    if (size) {
        struct stat st;
        *size = !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
    }
    return path;
}

} // namespace

void CollectContext::Scan::openBackupFolder()
{
    backupFolderFd = ::open(QFile::encodeName(backup.backupPath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Paths handed out start from the backup folder with its own links
    // resolved (the user may keep it elsewhere through one), so that
    // readers can refuse any link below it.
    storedRoot = QFileInfo(backup.backupPath()).canonicalFilePath();
    if (storedRoot.isEmpty())
        storedRoot = backup.backupPath();
}

CollectContext::Scan::SubfolderKind CollectContext::Scan::subfolderOf(const char* prefix, int index)
{
    std::atomic<int>& known = subfolderKinds[index & 0xFF];
    int kind = known.load(std::memory_order_relaxed);
    if (kind == Unknown) {
        const char name[3] = {prefix[0], prefix[1], 0};
        struct stat st;
        if (::fstatat(backupFolderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            kind = Absent;
        else
            kind = S_ISDIR(st.st_mode) ? Folder : NotAFolder;
        known.store(kind, std::memory_order_relaxed);
    }
    return SubfolderKind(kind);
}

namespace {

// `root` + '/' + `rel` in one allocation.
QString joinedPath(const QString& root, const char* rel, int length)
{
    QString path(root.size() + 1 + length, Qt::Uninitialized);
    QChar* out = path.data();
    std::copy(root.constData(), root.constData() + root.size(), out);
    out += root.size();
    *out++ = QLatin1Char('/');
    for (int i = 0; i < length; ++i)
        *out++ = QLatin1Char(rel[i]);
    return path;
}

// A stored file's names in one buffer: "<first two digits>/<id in lower
// case>"; false when the id is not 40 hex digits.
constexpr int kIdLength = 40;
bool storedName(const QString& fileId, char (&nested)[kIdLength + 4])
{
    if (fileId.size() != kIdLength)
        return false;
    const QChar* id = fileId.constData();
    for (int i = 0; i < kIdLength; ++i) {
        ushort u = id[i].unicode();
        if (u >= 'A' && u <= 'F')
            u = ushort(u - 'A' + 'a');
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
        nested[3 + i] = char(u);
    }
    nested[0] = nested[3];
    nested[1] = nested[4];
    nested[2] = '/';
    nested[kIdLength + 3] = 0;
    return true;
}

int hexDigit(char c)
{
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

} // namespace

QString CollectContext::Scan::statStored(const char* nested, bool lookNested, bool prefixNotAFolder, qint64* size,
                                         bool* refused) const
{
    struct stat st;
    if (lookNested && ::fstatat(backupFolderFd, nested, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *refused = true;
            return QString();
        }
        if (size)
            *size = qint64(st.st_size);
        return joinedPath(storedRoot, nested, kIdLength + 3);
    }
    const char* flat = nested + 3;
    if (::fstatat(backupFolderFd, flat, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(st.st_mode)) {
            if (size)
                *size = qint64(st.st_size);
            return joinedPath(storedRoot, flat, kIdLength);
        }
        *refused = true;
    }
    if (prefixNotAFolder)
        *refused = true;
    if (size)
        *size = -1;
    return QString();
}

QString CollectContext::storedFile(const BackupFileEntry& entry, qint64* size, bool* refused)
{
    *refused = false;
    if (size)
        *size = -1;
    Scan& sc = *m_scan;
    std::call_once(sc.folderOnce, [&sc] { sc.openBackupFolder(); });
    if (sc.backupFolderFd < 0)
        return storedFileByPath(sc.storedRoot, entry.fileId, size, refused);
    // Stored as <first two digits>/<id>, or flat in the folder (older backups).
    // A backup's stored files are regular files inside it: a link (of the
    // file or of its prefix folder), a FIFO or a device is never used. One
    // look at the file itself: a look at the file's name relative to the
    // open backup folder costs less than any listing of its subfolder.
    char nested[kIdLength + 4];
    if (!storedName(entry.fileId, nested))
        return QString();
    const Scan::SubfolderKind kind = sc.subfolderOf(nested, hexDigit(nested[0]) * 16 + hexDigit(nested[1]));
    return sc.statStored(nested, kind == Scan::Folder, kind == Scan::NotAFolder, size, refused);
}

QString CollectContext::localFile(const BackupFileEntry& entry, qint64* size)
{
    return readableFile(entry, size, true, nullptr, false);
}

QString CollectContext::optionalFile(const BackupFileEntry& entry, qint64* size)
{
    return readableFile(entry, size, false, nullptr, false);
}

QString CollectContext::localFile(const BackupFileEntry& entry, qint64* size, StoredLook* look)
{
    return readableFile(entry, size, true, look, false);
}

void CollectContext::lookAtStored(const BackupFileEntry& entry, StoredLook* look)
{
    bool refused = false;
    look->path = storedFile(entry, &look->size, &refused);
    look->state = refused ? StoredLook::Refused : look->path.isEmpty() ? StoredLook::Missing : StoredLook::Found;
}

void CollectContext::lookAt(const BackupFileEntry& entry, StoredLook* look)
{
    if (look->state != StoredLook::NotYet || !safeEntry(entry))
        return;
    if (!m_scan->backup.isEncrypted()) {
        lookAtStored(entry, look);
        return;
    }
    look->path = stagedFile(entry, &look->size, &look->result);
    look->state = StoredLook::Checked;
}

QString CollectContext::readableFile(const BackupFileEntry& entry, qint64* size, bool tellMissing, StoredLook* look,
                                     bool content)
{
    if (size)
        *size = -1;
    if (!safeEntry(entry)) {
        Log(kTag, 2, "A file of the backup is refused: unsafe name or not a file (%s)", qPrintable(entry.fileId));
        return QString();
    }
    if (!m_scan->backup.isEncrypted()) {
        StoredLook own;
        if (!look)
            look = &own;
        if (look->state == StoredLook::NotYet)
            lookAtStored(entry, look);
        if (look->state == StoredLook::Refused) {
            Log(kTag, 2, "The backup stores %s as something other than a regular file (a link, FIFO or device); "
                         "it is not read", qPrintable(entry.fileId));
            reportDamaged(entry);
        } else if (look->state == StoredLook::Missing) {
            Log(kTag, 2, "The backup lists %s but its content is missing", qPrintable(entry.fileId));
            if (tellMissing)
                missing(entry);
        }
        if (look->state != StoredLook::Found)
            return QString();
        if (size)
            *size = look->size;
        return look->path;
    }
    CiTunesBackup::ExtractResult result = CiTunesBackup::ExtractResult::Ok;
    qint64 known = -1;
    QString path;
    if (content) {
        path = decrypted(entry, nullptr, nullptr, &result);
    } else if (look && look->state == StoredLook::Checked) {
        path = look->path;
        result = look->result;
        known = look->size;
    } else {
        path = m_prefetch ? m_prefetch->take(entry, &result, &known) : stagedFile(entry, &known, &result);
        if (look && look->state == StoredLook::NotYet) {
            look->path = path;
            look->size = known;
            look->result = result;
            look->state = StoredLook::Checked;
        }
    }
    if (path.isEmpty())
        recordFailure(entry, result, tellMissing);
    if (size && !path.isEmpty())
        *size = known >= 0 ? known : QFileInfo(path).size();
    return path;
}

void CollectContext::recordFailure(const BackupFileEntry& entry, CiTunesBackup::ExtractResult result, bool tellMissing)
{
    using R = CiTunesBackup::ExtractResult;
    switch (result) {
    case R::MissingContent:
        if (tellMissing)
            missing(entry);
        break;
    case R::Ok:
    case R::Cancelled:
    case R::UnsafePath:
        break;
    case R::NoSpace:
    case R::WriteError:
        // The working folder's fault, not the backup's.
        if (result == R::NoSpace || noRoomLeft(m_scan->workFolder))
            lostToFullDisk(entry);
        break;
    default:
        // Refused (not a regular file), undecryptable, cut or of the
        // wrong length.
        reportDamaged(entry);
        break;
    }
}

bool CollectContext::safeEntry(const BackupFileEntry& entry)
{
    return entry.isFile() && BackupPath::isValidFileId(entry.fileId) && BackupPath::isSafeDomain(entry.domain)
        && BackupPath::isSafeRelativePath(entry.relativePath);
}

std::unique_ptr<StoredHead> CollectContext::openHead(const BackupFileEntry& entry, CiTunesBackup::ExtractResult* result)
{
    if (!safeEntry(entry)) {
        *result = CiTunesBackup::ExtractResult::UnsafePath;
        return nullptr;
    }
    int fd = -1;
    QByteArray key;
    qint64 stored = -1;
    *result = m_scan->backup.openContent(entry, &fd, &key, &stored);
    if (*result != CiTunesBackup::ExtractResult::Ok)
        return nullptr;
    std::unique_ptr<StoredHead> head(new StoredHead);
    head->m_fd = fd;
    head->m_listed = fileSize(entry);
    if (!key.isEmpty()) {
        head->m_crypt.reset(new BackupCrypto::HeadReader(key, fd, head->m_listed, stored));
        BackupCrypto::wipe(key);
        head->m_size = head->m_listed;
        *result = resultOf(head->m_crypt->status());
    } else {
        head->m_size = stored;
        if (head->m_size < 0)
            *result = CiTunesBackup::ExtractResult::ReadError;
    }
    if (*result != CiTunesBackup::ExtractResult::Ok)
        return nullptr;
    return head;
}

void CollectContext::reportHead(const BackupFileEntry& entry, CiTunesBackup::ExtractResult result)
{
    if (result != CiTunesBackup::ExtractResult::Ok)
        Log(kTag, 2, "The file %s of the backup cannot be read (%d)", qPrintable(entry.fileId), int(result));
    recordFailure(entry, result, true);
}

QString CollectContext::plainFile(const BackupFileEntry& entry, qint64* size, CiTunesBackup::ExtractResult* result)
{
    using R = CiTunesBackup::ExtractResult;
    *size = -1;
    if (!safeEntry(entry)) {
        *result = R::UnsafePath;
        return QString();
    }
    if (m_scan->backup.isEncrypted()) {
        *result = R::NoKey;
        return QString();
    }
    bool refused = false;
    const QString path = storedFile(entry, size, &refused);
    *result = refused ? R::NotAFile : path.isEmpty() ? R::MissingContent : R::Ok;
    return refused ? QString() : path;
}

bool CollectContext::leftForLater(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_scan->lock);
    return m_scan->onDemand.maker && m_scan->onDemand.maker->names(path);
}

QString CollectContext::onDemandFile(const BackupFileEntry& entry)
{
    const QString path = onDemandPath(entry);
    if (path.isEmpty() || !onDemandReady())
        return QString();
    m_scan->onDemand.maker->add(path, entry);
    return path;
}

bool CollectContext::onDemandReady()
{
    Scan& sc = *m_scan;
    if (!sc.backup.isEncrypted())
        return false;
    if (sc.onDemand.made.load(std::memory_order_acquire))
        return true;
    // One maker for the whole scan, whichever kind asks first: the store
    // keeps a single one.
    std::lock_guard<std::mutex> lock(sc.lock);
    if (!sc.onDemand.maker) {
        sc.onDemand.maker = sc.backup.makeOnDemandFiles();
        if (!sc.onDemand.maker)
            return false;
        if (sc.store)
            sc.store->setFileMaker(sc.onDemand.maker);
        sc.onDemand.made.store(true, std::memory_order_release);
    }
    return true;
}

QString CollectContext::onDemandPath(const BackupFileEntry& entry) const
{
    const Scan& sc = *m_scan;
    if (!sc.backup.isEncrypted() || !safeEntry(entry))
        return QString();
    return CiTunesBackup::workingPathUnder(sc.workFolder, entry);
}

void CollectContext::leaveOnDemand(const std::vector<std::pair<QString, const BackupFileEntry*>>& files)
{
    if (!files.empty() && onDemandReady())
        m_scan->onDemand.maker->add(files);
}

QString CollectContext::stagedFile(const BackupFileEntry& entry, qint64* size, CiTunesBackup::ExtractResult* result)
{
    *size = -1;
    *result = CiTunesBackup::ExtractResult::Ok;
    const qint64 listed = fileSize(entry);
    if (listed > 0) {
        // Decrypted already in this scan (a kind read its content): that
        // copy is the file.
        const QString target = CiTunesBackup::workingPathUnder(m_scan->workFolder, entry);
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(m_scan->decryptLock);
            have = m_scan->decryptedHere.contains(target);
        }
        if (have) {
            *size = listed;
            return target;
        }
        std::unique_ptr<StoredHead> head = openHead(entry, result);
        if (!head)
            return QString();
        *result = head->checkWhole();
        head.reset();
        if (*result != CiTunesBackup::ExtractResult::Ok)
            return QString();
        const QString path = onDemandFile(entry);
        if (!path.isEmpty()) {
            *size = listed;
            return path;
        }
    }
    // No size to check against, or nothing to make it later: the file
    // itself, now.
    const QString path = decrypted(entry, nullptr, nullptr, result);
    if (!path.isEmpty())
        *size = QFileInfo(path).size();
    return path;
}

QString CollectContext::decrypted(const BackupFileEntry& entry, CIProgressCallback* cancel, bool* created,
                                  CiTunesBackup::ExtractResult* result)
{
    CiTunesBackup::ExtractResult local;
    if (!result)
        result = &local;
    *result = CiTunesBackup::ExtractResult::Ok;
    Scan& sc = *m_scan;
    const QString target = CiTunesBackup::workingPathUnder(sc.workFolder, entry);
    if (target.isEmpty()) {
        *result = CiTunesBackup::ExtractResult::UnsafePath;
        return QString();
    }
    // Kinds collected at the same time may want the same file: the second
    // waits for the first one's copy instead of writing the same name.
    {
        std::unique_lock<std::mutex> lock(sc.decryptLock);
        sc.decryptDone.wait(lock, [&] { return !sc.decrypting.contains(target); });
        sc.decrypting.insert(target);
    }
    struct Done {
        Scan& sc;
        const QString& target;
        ~Done()
        {
            {
                std::lock_guard<std::mutex> lock(sc.decryptLock);
                sc.decrypting.remove(target);
            }
            sc.decryptDone.notify_all();
        }
    } done{sc, target};
    const QFileInfo have(target);
    if (have.isFile() && have.size() == fileSize(entry))
        return target;  // decrypted earlier in this scan
    const CiTunesBackup::ExtractResult r = sc.backup.extractFile(entry, target, cancel, BackupCrypto::Durability::Scratch);
    *result = r;
    if (r == CiTunesBackup::ExtractResult::Cancelled)
        return QString();
    if (r != CiTunesBackup::ExtractResult::Ok) {
        Log(kTag, 2, "The file %s of the backup cannot be read (%d)", qPrintable(entry.fileId), int(r));
        return QString();
    }
    if (created)
        *created = true;
    {
        std::lock_guard<std::mutex> lock(sc.decryptLock);
        sc.decryptedHere.insert(target);
    }
    return target;
}

void CollectContext::prefetch(const QVector<const BackupFileEntry*>& entries)
{
    stopPrefetch();
    if (!m_scan->backup.isEncrypted() || entries.size() < 2)
        return;
    m_prefetch.reset(new Prefetch(*this, entries));
}

void CollectContext::stopPrefetch()
{
    m_prefetch.reset();
}

std::shared_ptr<CollectDatabase> CollectContext::openDatabase(const QString& domain, const QString& relativePath)
{
    const BackupFileEntry* e = find(domain, relativePath);
    return e ? openDatabase(*e) : nullptr;
}

std::shared_ptr<CollectDatabase> CollectContext::openDatabase(const BackupFileEntry& entry)
{
    const QString key = entry.fileId.toLower();
    auto it = m_databases.constFind(key);
    if (it != m_databases.constEnd()) {
        if (!it.value())
            reportKnownFailure(entry);
        return it.value();
    }
    const std::shared_ptr<DatabaseCopy> copy = sharedCopy(entry);
    std::shared_ptr<CollectDatabase> db = copy ? connect(copy, entry) : nullptr;
    m_databases.insert(key, db);
    return db;
}

void CollectContext::reportKnownFailure(const BackupFileEntry& entry)
{
    const QString key = entry.fileId.toLower();
    bool fullDisk = false;
    bool absent = false;
    {
        std::lock_guard<std::mutex> lock(m_scan->lock);
        fullDisk = m_scan->fullDiskIds.contains(key);
        absent = m_scan->missingIds.contains(key);
    }
    // A database the full disk kept out is missing for this kind too.
    if (fullDisk)
        lostToFullDisk(entry);
    // And one the folder lacks is missing for this kind too.
    if (absent)
        missing(entry);
}

std::shared_ptr<DatabaseCopy> CollectContext::sharedCopy(const BackupFileEntry& entry)
{
    std::shared_ptr<Scan::CopySlot> slot;
    {
        std::lock_guard<std::mutex> lock(m_scan->lock);
        std::shared_ptr<Scan::CopySlot>& have = m_scan->copies[entry.fileId.toLower()];
        if (!have)
            have = std::make_shared<Scan::CopySlot>();
        slot = have;
    }
    std::lock_guard<std::mutex> making(slot->making);
    if (slot->done) {
        if (!slot->copy)
            reportKnownFailure(entry);
        return slot->copy;
    }
    slot->copy = copyDatabase(entry);
    slot->done = true;
    return slot->copy;
}

ContactNames CollectContext::namesOf(CollectDatabase& addressBook, const std::function<void(ContactNames&)>& read)
{
    Scan& sc = *m_scan;
    std::lock_guard<std::mutex> lock(sc.namesLock);
    if (!sc.names || sc.namesSource != addressBook.m_copy.get()) {
        std::unique_ptr<ContactNames> names(new ContactNames);
        read(*names);
        sc.names = std::move(names);
        sc.namesSource = addressBook.m_copy.get();
    }
    return *sc.names;
}

std::shared_ptr<DatabaseCopy> CollectContext::copyDatabase(const BackupFileEntry& entry)
{
    const QString source = localFile(entry);
    if (source.isEmpty())
        return nullptr;
    if (!isSqliteFile(source)) {
        Log(kTag, 2, "%s of the backup is not a SQLite database", qPrintable(entry.fileId));
        return nullptr;
    }
    const QString work = m_scan->workFolder;
    QString root;
    int err = 0;
    {
        std::lock_guard<std::mutex> lock(m_scan->lock);
        if (m_scan->dbRoot.isEmpty()) {
            QDir().mkpath(work);
            QByteArray pattern = QFile::encodeName(QDir(work).filePath(QStringLiteral("db-XXXXXX")));
            if (::mkdtemp(pattern.data()))
                m_scan->dbRoot = QFile::decodeName(pattern);
            else
                err = errno;
        }
        root = m_scan->dbRoot;
    }
    if (root.isEmpty()) {
        Log(kTag, 2, "No private folder for database copies in the working folder");
        if (diskFull(err, work))
            lostToFullDisk(entry);
        return nullptr;
    }
    std::shared_ptr<DatabaseCopy> copy(new DatabaseCopy);
    copy->folder = QDir(root).filePath(QString::number(++g_connectionCounter));
    if (::mkdir(QFile::encodeName(copy->folder).constData(), 0700) != 0) {
        err = errno;
        copy->folder.clear();
        if (diskFull(err, work))
            lostToFullDisk(entry);
        return nullptr;
    }
    copy->path = QDir(copy->folder).filePath(QStringLiteral("db.sqlite"));
    // The latest rows may still be in the write-ahead log. It is put in place
    // before the database takes its name: whoever opens the copy (this scan,
    // or another program that found it) finds it whole. A reader that came
    // first would read the database without its log, and would make an
    // empty -wal of its own.
    for (const char* suffix : {"-wal", "-shm"}) {
        const BackupFileEntry* c = find(entry.domain, entry.relativePath + QLatin1String(suffix));
        if (!c)
            continue;
        const QString part = localFile(*c);
        if (!part.isEmpty() && !copyFile(part, copy->path + QLatin1String(suffix), &err)) {
            Log(kTag, 2, "The %s file of %s cannot be copied", suffix, qPrintable(entry.fileId));
            // Without its log the database would show old rows as if they
            // were all: a full disk is told, and the copy is not used.
            if (diskFull(err, work)) {
                lostToFullDisk(entry);
                return nullptr;
            }
        }
    }
    if (!linkOrCopy(source, copy->path, &err)) {
        Log(kTag, 2, "%s of the backup cannot be copied for reading", qPrintable(entry.fileId));
        if (diskFull(err, work))
            lostToFullDisk(entry);
        return nullptr;
    }
    return copy;
}

std::shared_ptr<CollectDatabase> CollectContext::connect(const std::shared_ptr<DatabaseCopy>& copy,
                                                         const BackupFileEntry& entry)
{
    std::shared_ptr<CollectDatabase> db(new CollectDatabase);
    db->m_copy = copy;
    db->m_copyPath = copy->path;
    db->m_connection = QStringLiteral("collect-%1-%2")
                           .arg(++g_connectionCounter)
                           .arg(QUuid::createUuid().toString(QUuid::Id128));
    // Read-only, so the copy (which may be the backup's own file under a
    // second name) is never written: no journal is replayed into it and a
    // write-ahead log is only read. A lock another reader holds is waited
    // for (waitWhileBusy), as long as the scan goes on.
    // Any read of the connection that stays locked out (at the open, or
    // later between two reads) is told for the kind that opened it.
    db->m_lockedOut = [scan = m_scan, kind = m_kind, id = entry.fileId.toLower(),
                       source = entry.domain + QLatin1Char('/') + entry.relativePath] {
        std::lock_guard<std::mutex> lock(scan->lock);
        scan->lockedIds.insert(id);
        // A wait that Stop broke off is no lock to tell of.
        if (kind < 0 || scan->stopped.load() || scan->locked.value(kind).contains(source))
            return;
        scan->locked[kind].append(source);
        Log(kTag, 2, "Kind %d: the source %s stayed locked by another program; what was read before is shown", kind,
            qPrintable(source));
    };
    const QByteArray path = QFile::encodeName(db->m_copyPath);
    int rc = sqlite3_open_v2(path.constData(), &db->m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             ReadAheadVfs::name());
    bool ok = rc == SQLITE_OK;
    if (ok) {
        sqlite3_extended_result_codes(db->m_db, 1);
        db->m_stopped = std::shared_ptr<const std::atomic<bool>>(m_scan, &m_scan->stopped);
        sqlite3_busy_handler(db->m_db, waitWhileBusy, const_cast<std::atomic<bool>*>(db->m_stopped.get()));
        // Sorts of large tables stay in memory: a sorter spilling to
        // temporary files doubles the read time.
        sqlite3_exec(db->m_db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
        // Pages are read with read calls into the connection's own cache,
        // never through a mapping of the file. The copy may be a second
        // name of the backup's own file, and a mapped file cut short by
        // someone else ends the program. And a scan runs a dozen readers
        // at once, whose page faults and unmappings each stop the others:
        // with the large databases mapped, the message join alone ran
        // five times slower than when read.
        CollectQuery q = db->reader();
        ok = db->exec(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        while (ok && q.next())
            db->m_tables.insert(q.value(0).toString().toLower());
        if (ok && q.errorCode() != 0)
            ok = false;
        if (!ok && (q.errorCode() & 0xFF) == SQLITE_BUSY) {
            // Still locked after the wait, or the scan stopped: not damage
            // (the query recorded the lock).
            Log(kTag, 2, "%s of the backup stayed locked by another reader; not read", qPrintable(entry.fileId));
        } else if (!ok) {
            Log(kTag, 2, "%s of the backup is damaged: %s", qPrintable(entry.fileId), qPrintable(q.errorText()));
        }
    } else {
        Log(kTag, 2, "%s of the backup cannot be opened: %s", qPrintable(entry.fileId),
            db->m_db ? sqlite3_errmsg(db->m_db) : sqlite3_errstr(rc));
    }
    if (!ok)
        return nullptr;
    return db;
}

void CollectContext::beginKind(int kind, CIProgressCallback* progress)
{
    m_kind = kind;
    m_progress = progress;
    std::lock_guard<std::mutex> lock(m_scan->lock);
    m_scan->planned.remove(kind);
}

void CollectContext::planKinds(const QSet<int>& kinds)
{
    std::lock_guard<std::mutex> lock(m_scan->lock);
    m_scan->planned = kinds;
}

bool CollectContext::isPlanned(int kind) const
{
    std::lock_guard<std::mutex> lock(m_scan->lock);
    return m_scan->planned.contains(kind);
}

void CollectContext::leave(const char* key, std::shared_ptr<void> value)
{
    std::lock_guard<std::mutex> lock(m_scan->lock);
    m_scan->left.insert(QByteArray(key), std::move(value));
}

std::shared_ptr<void> CollectContext::takeLeft(const char* key)
{
    std::lock_guard<std::mutex> lock(m_scan->lock);
    return m_scan->left.take(QByteArray(key));
}

void CollectContext::endKind()
{
    stopPrefetch();
    m_kind = -1;
    m_progress = nullptr;
}

void CollectContext::setSteps(int total)
{
    if (m_progress)
        m_progress->setRange(total > 0 ? total : 0);
}

bool CollectContext::step(double count)
{
    if (m_scan->stopped.load(std::memory_order_relaxed))
        return false;
    if (m_progress && !m_progress->advance(count))
        m_scan->stopped = true;
    return !m_scan->stopped.load(std::memory_order_relaxed);
}

bool CollectContext::stopped() const
{
    return m_scan->stopped.load(std::memory_order_relaxed);
}

QMap<int, QStringList> CollectContext::damagedSources() const
{
    std::lock_guard<std::mutex> lock(m_scan->lock);
    return m_scan->damaged;
}

QMap<int, QStringList> CollectContext::missingSources() const
{
    std::lock_guard<std::mutex> lock(m_scan->lock);
    return m_scan->missing;
}

QMap<int, QStringList> CollectContext::lockedSources() const
{
    std::lock_guard<std::mutex> lock(m_scan->lock);
    return m_scan->locked;
}

QMap<int, QStringList> CollectContext::lostToFullDisk() const
{
    std::lock_guard<std::mutex> lock(m_scan->lock);
    return m_scan->lostToFullDisk;
}

void CollectContext::reportDamaged(const QString& domain, const QString& relativePath)
{
    if (m_kind < 0)
        return;
    const QString source = domain + QLatin1Char('/') + relativePath;
    std::lock_guard<std::mutex> lock(m_scan->lock);
    // A source that could not be copied for want of space is not damaged,
    // nor one that another program's lock kept from being read.
    if (m_scan->lostToFullDisk.value(m_kind).contains(source) || m_scan->locked.value(m_kind).contains(source))
        return;
    QStringList& list = m_scan->damaged[m_kind];
    if (list.contains(source))
        return;
    list.append(source);
    Log(kTag, 2, "Kind %d: the source %s is damaged; what it still holds is shown", m_kind, qPrintable(source));
}

void CollectContext::reportDamaged(const BackupFileEntry& entry)
{
    reportDamaged(entry.domain, entry.relativePath);
}

bool CollectContext::isMissing(const BackupFileEntry& entry) const
{
    const QString id = entry.fileId.toLower();
    std::lock_guard<std::mutex> lock(m_scan->lock);
    return m_scan->missingIds.contains(id);
}

bool CollectContext::isLocked(const BackupFileEntry& entry) const
{
    const QString id = entry.fileId.toLower();
    std::lock_guard<std::mutex> lock(m_scan->lock);
    return m_scan->lockedIds.contains(id);
}

void CollectContext::missing(const BackupFileEntry& entry)
{
    if (m_kind < 0)
        return;
    const QString id = entry.fileId.toLower();
    std::lock_guard<std::mutex> lock(m_scan->lock);
    m_scan->missingIds.insert(id);
    // A partial copy may lack thousands of files: no list search per file.
    if (m_scan->missingSeen.contains(qMakePair(m_kind, id)))
        return;
    m_scan->missingSeen.insert(qMakePair(m_kind, id));
    m_scan->missing[m_kind].append(entry.domain + QLatin1Char('/') + entry.relativePath);
}

void CollectContext::lostToFullDisk(const BackupFileEntry& entry)
{
    if (m_kind < 0)
        return;
    const QString source = entry.domain + QLatin1Char('/') + entry.relativePath;
    std::lock_guard<std::mutex> lock(m_scan->lock);
    m_scan->fullDiskIds.insert(entry.fileId.toLower());
    QStringList& list = m_scan->lostToFullDisk[m_kind];
    if (list.contains(source))
        return;
    list.append(source);
    Log(kTag, 2, "Kind %d: %s could not be read, the disk of the working folder %s is full", m_kind,
        qPrintable(source), qPrintable(m_scan->workFolder));
}

// ------------------------------------------------------------------ ItemBatch

void ItemBatch::add(VqAbstractItem* item)
{
    if (!item)
        return;
    m_items.append(item);
    if (m_items.size() >= m_size)
        flush();
}

void ItemBatch::flush()
{
    if (m_items.isEmpty())
        return;
    if (m_data)
        m_data->addItems(m_items);
    else
        qDeleteAll(m_items);
    m_items.clear();
}

} // namespace Collect
