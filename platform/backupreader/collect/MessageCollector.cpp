// Messages (sms.db: threads, handles, messages, attachments) and the files of
// message attachments.

#include "CollectUtil.h"
#include <DataTypeId.h>
#include "Collectors.h"

#include "BackupManifest.h"
#include "ContactNames.h"
#include "KindRunner.h"
#include "MediaCollectors.h"
#include "PartsInOrder.h"

#include <HeapReturn.h>
#include <Log.h>
#include <VqData.h>
#include <VqFileItem.h>
#include <VqRecords.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Collect {

namespace {

const QString kSmsDb = QStringLiteral("Library/SMS/sms.db");
constexpr int kStepRows = 1000;
// The progress steps of each part of a table read in parts.
constexpr int kPartSteps = 1000;
// Room made at once for a part's rows, whatever span its ROWIDs claim.
constexpr qint64 kMostReserved = 1 << 16;

struct Attachment {
    qint64 id = 0;
    qint64 messageId = -1;
    QString name;
    QString mime;
    qint64 bytes = 0;
    QDateTime created;
    const BackupFileEntry* file = nullptr;
    StoredLook look;  // its stored file, once looked up
};

// sms.db's attachment table as read once in a scan: messages and the
// attachment kind both need it, and the first of them leaves it (with what
// the looks at the files found) for the other.
struct AttachmentTable {
    std::vector<Attachment> rows;  // in table order
    bool ok = true;            // read to its end
    bool damaged = false;      // the read met a damaged database
};
const char* const kAttachmentTableKey = "sms.db attachments";

// Numbers by row id: an array when the ids are dense, as ROWIDs usually
// are, else a hash; a message table of 100,000 rows looks its chat up in
// each row. Of an id added twice the later value holds.
class IdMap
{
public:
    explicit IdMap(int none) : m_none(none) {}
    void reserve(qint64 count) { m_pairs.reserve(size_t(std::max<qint64>(0, std::min<qint64>(count, 1 << 22)))); }
    void add(qint64 id, int value) { m_pairs.emplace_back(id, value); }
    // Call once all are added. `rows` is how many rows the ids come from
    // (the message table's, say): a few ids spread over as many rows as
    // the table holds still fit an array.
    void finish(qint64 rows = 0)
    {
        qint64 highest = -1;
        bool dense = true;
        for (const auto& p : m_pairs) {
            if (p.first < 0) {
                dense = false;
                break;
            }
            highest = std::max(highest, p.first);
        }
        const qint64 spread = std::max(qint64(m_pairs.size()), std::min<qint64>(rows, 1 << 22));
        if (dense && highest < spread * 4 + 4096) {
            m_dense.assign(size_t(highest + 1), m_none);
            for (const auto& p : m_pairs)
                m_dense[size_t(p.first)] = p.second;
        } else {
            m_useHash = true;
            m_hash.reserve(int(m_pairs.size()));
            for (const auto& p : m_pairs)
                m_hash.insert(p.first, p.second);
        }
        std::vector<std::pair<qint64, int>>().swap(m_pairs);
    }
    int value(qint64 id) const
    {
        if (m_useHash)
            return m_hash.value(id, m_none);
        return id >= 0 && id < qint64(m_dense.size()) ? m_dense[size_t(id)] : m_none;
    }

private:
    int m_none;
    bool m_useHash = false;
    std::vector<std::pair<qint64, int>> m_pairs;
    std::vector<int> m_dense;
    QHash<qint64, int> m_hash;
};

// "~/Library/SMS/Attachments/..." or "/var/mobile/Library/..." -> the file
// of the backup (MediaDomain on current iOS, HomeDomain on some older).
const BackupFileEntry* attachmentFile(CollectContext& ctx, QString rel)
{
    // Cut in place: the text read from the row is this string's alone.
    if (rel.startsWith(QLatin1String("~/")))
        rel.remove(0, 2);
    else if (rel.startsWith(QLatin1String("/var/mobile/")))
        rel.remove(0, 12);
    else if (rel.startsWith(QLatin1String("/private/var/mobile/")))
        rel.remove(0, 20);
    if (rel.isEmpty())
        return nullptr;
    if (const BackupFileEntry* e = ctx.find(QLatin1String(kMediaDomain), rel))
        return e;
    return ctx.find(QLatin1String(kHomeDomain), rel);
}

// The attachments sms.db lists; table.ok is false when the table could not
// be read to its end (the rows read until then are kept).
void readAttachments(CollectContext& ctx, const CollectDatabase& db, AttachmentTable& table)
{
    std::vector<Attachment>& out = table.rows;
    if (!db.hasTable(QStringLiteral("attachment")))
        return;
    const QString t = QStringLiteral("attachment");
    const bool joined = db.hasTable(QStringLiteral("message_attachment_join"));
    const QString mime = db.pickColumn(t, {"mime_type"});
    const QString transfer = db.pickColumn(t, {"transfer_name"});
    const QString bytes = db.pickColumn(t, {"total_bytes"});
    const QString created = db.pickColumn(t, {"created_date"});
    if (!db.hasColumn(t, QStringLiteral("filename")))
        return;
    auto col = [](const QString& c) { return c.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("a.") + c; };
    CollectQuery q = db.reader();
    const QString sql = QStringLiteral("SELECT a.ROWID, a.filename, %1, %2, %3, %4, %5 FROM attachment a %6 ORDER BY a.ROWID")
                            .arg(col(mime), col(transfer), col(bytes), col(created),
                                 joined ? QStringLiteral("j.message_id") : QStringLiteral("NULL"),
                                 joined ? QStringLiteral("LEFT JOIN message_attachment_join j ON j.attachment_id = a.ROWID")
                                        : QString());
    if (!db.exec(q, sql)) {
        table.damaged = isDamage(q.errorCode());
        table.ok = false;
        checkRead(ctx, q, QLatin1String(kHomeDomain), kSmsDb);
        return;
    }
    while (q.next()) {
        out.emplace_back();
        Attachment& a = out.back();
        a.id = q.value(0).toLongLong();
        QString stored = q.value(1).toString();
        a.mime = q.value(2).toString();
        a.name = q.value(3).toString();
        if (a.name.isEmpty())
            a.name = QFileInfo(stored).fileName();
        a.bytes = q.value(4).toLongLong();
        a.created = smsTime(q.value(5));
        a.messageId = q.value(6).isNull() ? -1 : q.value(6).toLongLong();
        a.file = attachmentFile(ctx, std::move(stored));
    }
    table.damaged = isDamage(q.errorCode());
    if (!checkRead(ctx, q, QLatin1String(kHomeDomain), kSmsDb))
        table.ok = false;
}

// The attachment table for the kind being collected: as the other kind of
// this scan left it, or read now. The damage that reading met is this
// kind's too.
std::shared_ptr<AttachmentTable> attachmentTable(CollectContext& ctx, const CollectDatabase& db)
{
    auto table = std::static_pointer_cast<AttachmentTable>(ctx.takeLeft(kAttachmentTableKey));
    if (table) {
        if (table->damaged)
            ctx.reportDamaged(QLatin1String(kHomeDomain), kSmsDb);
        return table;
    }
    table = std::make_shared<AttachmentTable>();
    readAttachments(ctx, db, *table);
    return table;
}

// The attachments' stored files looked at on worker threads while the kind
// reads on, in the order it will give them to its rows (`order`: places in
// the table, or the table's own order when null): each look is a system
// call, and thousands of them one after another were much of the kind's
// time. look(p) gives the p-th its look; the kind's own localFile() then
// records what is missing or damaged, in its order, as it would have
// without the workers (an encrypted backup's files are checked, as
// localFile() checks them). No locks and no waits: each look is claimed by
// whoever comes first (a worker, or the kind when it is ahead of them); one
// a worker is on at that moment (it may have lost its processor) is looked
// at again by the kind.
class AttachmentLooks
{
public:
    AttachmentLooks(CollectContext& ctx, std::vector<Attachment>& rows, const std::vector<int>* order)
        : m_ctx(ctx), m_rows(rows), m_order(order), m_count(order ? order->size() : rows.size())
    {
        if (std::none_of(rows.begin(), rows.end(),
                         [](const Attachment& a) { return a.file && a.look.state == StoredLook::NotYet; }))
            return;
        m_state.reset(new std::atomic<int>[m_count]);
        for (size_t p = 0; p < m_count; ++p)
            m_state[p].store(kFree, std::memory_order_relaxed);
        const int workers = std::min(2, QThread::idealThreadCount() - 1);
        for (int i = 0; i < workers && m_count > 1; ++i)
            m_workers.emplace_back([this] {
                HeapReturn::markThreadHeap();
                work();
            });
    }
    ~AttachmentLooks()
    {
        m_stop = true;
        for (std::thread& t : m_workers)
            t.join();
    }
    AttachmentLooks(const AttachmentLooks&) = delete;
    AttachmentLooks& operator=(const AttachmentLooks&) = delete;

    // The look for the p-th to give to localFile(): its own once made, else
    // `spare`, emptied, for a look of the kind's own.
    StoredLook* look(size_t p, StoredLook* spare)
    {
        Attachment& a = m_rows[m_order ? size_t((*m_order)[p]) : p];
        if (!m_state || p >= m_count || claimAndLook(p) || m_state[p].load(std::memory_order_acquire) == kDone)
            return &a.look;
        *spare = StoredLook();
        return spare;
    }

private:
    enum : int { kFree, kClaimed, kDone };
    // Looks at the p-th unless someone else claimed it first.
    bool claimAndLook(size_t p)
    {
        int free = kFree;
        if (!m_state[p].compare_exchange_strong(free, kClaimed, std::memory_order_acq_rel))
            return false;
        Attachment& a = m_rows[m_order ? size_t((*m_order)[p]) : p];
        if (a.file)
            m_ctx.lookAt(*a.file, &a.look);
        m_state[p].store(kDone, std::memory_order_release);
        return true;
    }
    void work()
    {
        for (size_t p = m_next++; p < m_count && !m_stop; p = m_next++)
            claimAndLook(p);
    }

    CollectContext& m_ctx;
    std::vector<Attachment>& m_rows;
    const std::vector<int>* m_order;
    const size_t m_count;
    std::unique_ptr<std::atomic<int>[]> m_state;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;  // last: they end before the rest goes
};

// Leaves the table for the other kind when it is still to be collected.
void leaveAttachmentTable(CollectContext& ctx, std::shared_ptr<AttachmentTable> table, int otherKind)
{
    if (table && ctx.isPlanned(otherKind))
        ctx.leave(kAttachmentTableKey, std::move(table));
}

// Attachment files as the backup's file list names them, for when sms.db
// cannot say which there are: every file below the attachment folders.
QVector<Attachment> listedAttachments(CollectContext& ctx)
{
    QVector<Attachment> out;
    QSet<QString> seen;
    for (const char* domain : {kMediaDomain, kHomeDomain}) {
        for (const BackupFileEntry* e : ctx.listUnder(QLatin1String(domain), QStringLiteral("Library/SMS/Attachments/"))) {
            if (!e->isFile() || seen.contains(e->relativePath))
                continue;
            const QString name = e->relativePath.mid(e->relativePath.lastIndexOf(QLatin1Char('/')) + 1);
            if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
                continue;
            seen.insert(e->relativePath);
            Attachment a;
            a.name = name;
            a.created = Media::modifiedTime(*e);
            a.file = e;
            out.append(a);
        }
    }
    std::sort(out.begin(), out.end(), [](const Attachment& a, const Attachment& b) {
        return a.file->relativePath < b.file->relativePath;
    });
    return out;
}

QString plainText(QString text)
{
    // Attachments stand in the text as object replacement characters.
    text.remove(QChar(0xFFFC));
    return text.trimmed();
}

// A message waiting for its place in its thread: rows are read in table
// order (an ORDER BY over the whole message table costs more than the read
// itself) and each thread is put in time order at the end.
struct PendingChat {
    qint64 when;  // ms since 1970, or the lowest value for no time
    qint64 id;
    VqSMSChat* chat;
    QString text;
};

// The message table's columns, those that come and go between iOS versions
// read as NULL.
enum MessageColumn {
    cId, cText, cBody, cHandle, cDate, cFromMe, cService, cSubject, cError, cItemType, cAction, cTitle, cOther
};
const QStringList& messageColumns()
{
    static const QStringList columns = {"ROWID", "text", "attributedBody", "handle_id", "date", "is_from_me",
                                        "service", "subject", "error", "item_type", "group_action_type",
                                        "group_title", "other_handle"};
    return columns;
}

QString messageSelect(const CollectDatabase& db)
{
    const QString m = QStringLiteral("message");
    QStringList cols;
    for (const QString& c : messageColumns())
        cols << (db.hasColumn(m, c) ? c : QStringLiteral("NULL"));
    return QStringLiteral("SELECT %1 FROM message").arg(cols.join(QStringLiteral(", ")));
}

// A message as read from its row, before it has a thread: what the row says
// by itself is read by readMessageRow() (on any thread), the rest is added
// in table order once the thread is known.
struct MessageRow {
    qint64 id = 0;
    qint64 handleId = 0;
    qint64 when = std::numeric_limits<qint64>::min();  // ms since 1970; the lowest for no time
    qint64 other = 0;         // the member an event adds or removes
    bool namesOther = false;  // the event names `other`
    struct Release {
        void operator()(VqSMSChat* c) const { VqSMSChat::release(c); }
    };
    std::unique_ptr<VqSMSChat, Release> chat;  // made by the reading thread's pool
    QString text;
};

MessageRow readMessageRow(const RowView& r, VqSMSChatPool& pool)
{
    MessageRow m;
    m.id = r[cId].toLongLong();
    m.handleId = r[cHandle].toLongLong();
    m.chat.reset(pool.make());
    VqSMSChat* chat = m.chat.get();
    const QDateTime when = smsTime(r[cDate]);
    if (when.isValid())
        m.when = when.toMSecsSinceEpoch();
    chat->setMsgDate(when);
    chat->setNormalSMS(!r[cService].equals(QLatin1String("iMessage"), Qt::CaseInsensitive));
    const bool fromMe = r[cFromMe].toInt() != 0;
    chat->setFromMe(fromMe);
    chat->setSentDone(!(fromMe && r[cError].toInt() != 0));
    QString text = r[cText].toString();
    if (text.isEmpty())
        text = typedStreamText(r[cBody].bytesInPlace());  // read now, the row in place
    m.text = plainText(std::move(text));
    chat->setContent(m.text);
    chat->setSubject(r[cSubject].toString());
    switch (r[cItemType].toInt()) {
    case 1:
        chat->setItemType(r[cAction].toInt() == 1 ? VqSMSChat::MemberLeft : VqSMSChat::MemberAdded);
        m.other = r[cOther].toLongLong();
        m.namesOther = true;
        break;
    case 2:
        chat->setItemType(VqSMSChat::GroupRenamed);
        chat->setEventTarget(r[cTitle].toString());
        break;
    case 3:
        chat->setItemType(VqSMSChat::MemberLeft);
        break;
    default: break;
    }
    return m;
}

// One part of the message table: ROWIDs [from, to).
struct MessagePart {
    qint64 from = 0;
    qint64 to = 0;
    std::shared_ptr<VqSMSChatPool> pool;  // of the thread that read it; outlives the rows
    std::vector<MessageRow> rows;
    ReadEnd end = ReadEnd::Whole;
};

// A large message table read in parts of ROWIDs, each on a connection of
// its own: most of a message's time is its row and its texts, which need
// nothing of the threads. Helper threads start reading while the reader
// still reads handles and chats; the reader then takes the parts in
// order, reading one itself when it has caught up with the helpers. The
// free pages are carved at the same time.
class MessageParts
{
public:
    // `pool` makes the messages of the parts the calling thread reads.
    MessageParts(CollectContext& ctx, const CollectDatabase& db, std::shared_ptr<VqSMSChatPool> pool)
        : m_ctx(ctx), m_db(db), m_pool(std::move(pool))
    {
    }
    ~MessageParts()
    {
        m_leave = true;
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }
    MessageParts(const MessageParts&) = delete;
    MessageParts& operator=(const MessageParts&) = delete;

    // Starts the helpers; false (nothing started) when the table's ROWIDs
    // span fewer than two parts or cannot be told. The span stands for the
    // rows: ROWIDs are mostly dense, and counting the rows first would read
    // a whole index before any part could start.
    bool start()
    {
        const BackupFileEntry* entry = m_ctx.find(QLatin1String(kHomeDomain), kSmsDb);
        const qint64 partRows = messagePartRows();
        const int helpers = std::min(3, QThread::idealThreadCount() - 1);
        if (!entry || helpers < 1)
            return false;
        qint64 lowest = 0;
        qint64 highest = -1;
        {
            // Each bound on its own: SQLite finds a lone MIN or MAX of the
            // ROWID at one end of the table, but both in one query read
            // every row.
            CollectQuery q = m_db.reader();
            const QString bounds =
                QStringLiteral("SELECT (SELECT MIN(ROWID) FROM message), (SELECT MAX(ROWID) FROM message)");
            if (!m_db.exec(q, bounds) || !q.next() || q.value(0).isNull())
                return false;
            lowest = q.value(0).toLongLong();
            highest = q.value(1).toLongLong();
        }
        // ROWIDs below zero or near the top of their range (a hostile or
        // odd database) are read in one pass: the parts' bounds would not
        // fit in their type.
        if (lowest < 0 || highest < lowest || highest > std::numeric_limits<qint64>::max() / 2)
            return false;
        const qint64 rows = highest - lowest + 1;
        if (rows < 2 * partRows)
            return false;
        m_span = rows;
        m_select = messageSelect(m_db);
        // Parts of about the same number of ROWIDs; ids are mostly dense.
        const qint64 count = std::min<qint64>(std::max<qint64>(rows / partRows, 2), 64);
        const qint64 span = (highest - lowest) / count + 1;
        m_rowsPerPart = rows / count;
        m_parts.resize(static_cast<size_t>(count));
        m_order.reset(m_parts.size());
        for (qint64 i = 0; i < count; ++i) {
            MessagePart& part = m_parts[size_t(i)];
            part.from = lowest + i * span;
            part.to = i + 1 == count ? highest + 1 : std::min(highest + 1, lowest + (i + 1) * span);
        }
        m_threads.emplace_back([this, entry] {
            HeapReturn::markThreadHeap();
            CollectContext own(m_ctx);
            if (std::shared_ptr<CollectDatabase> db = own.openDatabase(*entry)) {
                m_recovered = db->freePageRows(QStringLiteral("message"), messageColumns());
                m_carved = true;
            }
        });
        for (int i = 0; i < helpers; ++i)
            m_threads.emplace_back([this, entry] {
                HeapReturn::markThreadHeap();
                CollectContext own(m_ctx);
                std::shared_ptr<CollectDatabase> db = own.openDatabase(*entry);
                const auto pool = std::make_shared<VqSMSChatPool>();
                while (db && !m_leave.load() && !m_ctx.stopped() && readNext(*db, pool)) {
                }
            });
        return true;
    }

    size_t count() const { return m_parts.size(); }
    // The ROWIDs the table spans (once started).
    qint64 span() const { return m_span; }

    // The p-th part once read (parts are taken in order).
    MessagePart& take(size_t p)
    {
        m_order.take(p, [this] { readNext(m_db, m_pool); });
        return m_parts[p];
    }

    // The rows the free pages hold (once their carving has ended).
    QVector<QVector<QVariant>> recovered()
    {
        m_leave = true;
        if (!m_threads.empty() && m_threads.front().joinable())
            m_threads.front().join();
        // The carving thread had no connection of its own: carved here.
        if (!m_carved)
            return m_db.freePageRows(QStringLiteral("message"), messageColumns());
        return std::move(m_recovered);
    }

private:
    // Claims the next part and reads it; false when none is left. Once a
    // part was kept out by a lock past the wait, the parts after it are
    // given up unread: each would wait as long again.
    bool readNext(const CollectDatabase& db, const std::shared_ptr<VqSMSChatPool>& pool)
    {
        const size_t p = m_order.claim();
        if (p >= m_parts.size())
            return false;
        if (m_locked.load()) {
            m_parts[p].end = ReadEnd::Locked;
        } else {
            beforeMessagePart(int(p));
            m_parts[p].pool = pool;
            if (read(db, m_parts[p]) == ReadEnd::Locked)
                m_locked = true;
        }
        m_order.read(p);
        return true;
    }
    // The rows up to a failure are kept.
    ReadEnd read(const CollectDatabase& db, MessagePart& part) const
    {
        CollectQuery q = db.reader();
        const QString sql = QStringLiteral("%1 WHERE ROWID >= %2 AND ROWID < %3").arg(m_select).arg(part.from).arg(part.to);
        if (!db.exec(q, sql))
            return part.end = readEnd(q.errorCode());
        // Room for the part at once: each growth would copy the rows into
        // newly touched memory. A part holds at most its span of ROWIDs,
        // and about its share of the table's span, which gaps only lessen.
        part.rows.reserve(size_t(std::min({part.to - part.from, m_rowsPerPart + m_rowsPerPart / 4 + 16, kMostReserved})));
        int n = 0;
        while (q.next()) {
            part.rows.push_back(readMessageRow(RowView(q), *part.pool));
            if (++n % kStepRows == 0 && m_ctx.stopped())
                return part.end;
        }
        if (q.errorCode() != 0) {
            Log("Collect", 2, "Reading stopped after %d rows of the messages from ROWID %lld: %s", n,
                static_cast<long long>(part.from), qPrintable(q.errorText()));
            part.end = readEnd(q.errorCode());
        }
        return part.end;
    }

    CollectContext& m_ctx;
    const CollectDatabase& m_db;
    const std::shared_ptr<VqSMSChatPool> m_pool;
    QString m_select;
    qint64 m_rowsPerPart = 0;
    qint64 m_span = 0;
    std::vector<MessagePart> m_parts;
    PartsInOrder m_order;
    std::atomic<bool> m_leave{false};
    std::atomic<bool> m_locked{false};  // a part was kept out by a lock
    QVector<QVector<QVariant>> m_recovered;
    bool m_carved = false;  // m_recovered is what the free pages hold
    std::vector<std::thread> m_threads;  // last: they end before the rest goes; the first carves
};

struct Thread {
    QString identifier;
    QString name;
    QStringList members;
    VqSMSChatGroup* group = nullptr;
    // Handles whose address the group has a name for: a thread has few, so
    // a short list looked through beats a hash per message; a crowded one
    // moves on to a set.
    std::vector<int> named;
    QSet<int> namedSet;
    QVector<PendingChat> pending;
    int expected = 0;  // messages its chat lists, to size `pending` once
    QDateTime last;
    QString lastText;
    bool deleted = false;
};

} // namespace

// ------------------------------------------------------------------ messages

namespace {

// One reading of sms.db's messages into threads, step by step.
class MessageReader
{
public:
    MessageReader(CollectContext& ctx, const CollectDatabase& db) : m_ctx(ctx), m_db(db) {}

    void readHandles();
    // The names the address book gives the handles; once the other tables
    // are read, by which time another kind has often read the book.
    void nameHandles();
    void readChats();
    void readChatMessages();
    void readAttachments();
    void prefetchAttachments();
    // Starts reading the message table: a large one in parts on helper
    // threads from here on, while the handles, chats and attachments are
    // read; a small one is counted now. Returns the progress steps of
    // placing its rows.
    int startMessages();
    // Reads every message (live, then recovered) into its thread; how the
    // table's read ended.
    ReadEnd readMessages();
    // Each thread in time order, as one row of the kind.
    void addThreads(ItemBatch& batch);
    // The attachment table as this reading left it (its files' workers ended).
    std::shared_ptr<AttachmentTable> attachments()
    {
        m_looks.reset();
        return m_attachments;
    }

private:
    void checked(const CollectQuery& q) { checkRead(m_ctx, q, QLatin1String(kHomeDomain), kSmsDb); }
    // Puts a read message into its thread, in table order.
    void place(MessageRow& m, bool deleted, const std::shared_ptr<VqSMSChatPool>& pool);
    // The rows the parts read, placed in table order; false when the
    // scan was stopped. *end: how the worst part ended.
    bool placeParts(ReadEnd* end);
    // The address of a handle ("" when unknown) and its place in m_handleAddrs (-1).
    int handleIndex(qint64 handleId) const { return m_handleIndex.value(handleId); }
    const QString& address(qint64 handleId) const
    {
        const int i = handleIndex(handleId);
        return i < 0 ? m_noAddress : m_handleAddrs.at(i);
    }
    QString shown(const QString& handle) const { return m_shownNames.value(handle, handle); }
    Thread& threadFor(qint64 messageId, qint64 handleId, bool deleted);
    // The address of a handle, named in the thread the first time it is met.
    const QString& member(Thread& t, qint64 handleId);
    void addPieces(VqSMSChat* chat, qint64 messageId);
    void finishThread(Thread& t, ItemBatch& batch);

    CollectContext& m_ctx;
    const CollectDatabase& m_db;
    // Handle ROWID -> index in m_handleAddrs.
    IdMap m_handleIndex{-1};
    QVector<QString> m_handleAddrs;
    const QString m_noAddress;
    ContactNames m_contacts;
    QHash<QString, QString> m_shownNames;  // handle -> name shown
    QVector<Thread> m_threads;
    QHash<qint64, int> m_threadOfChat;    // chat ROWID -> thread
    QHash<qint64, int> m_threadOfHandle;  // handle ROWID -> thread, for messages without a chat
    QHash<int, int> m_deletedThreadOf;    // thread -> its deleted copy
    // The thread of each message that a chat names (-1 when its chat is unknown).
    IdMap m_threadOfMessage{-1};
    // The message table's rows, to size the look-ups: as COUNT(*) gives
    // them for a table read in one pass; for one read in parts, the span
    // of its ROWIDs (at most 4M), which it mostly is.
    qint64 m_messageRows = 0;
    // The attachments, and their places in the table by message (in table
    // order for each message).
    std::shared_ptr<AttachmentTable> m_attachments;
    std::vector<int> m_byMessage;
    IdMap m_attachmentsOf{-1};  // message id -> its first place in m_byMessage
    std::unique_ptr<AttachmentLooks> m_looks;  // after what its workers use
    // Makes the messages this thread reads (the parts' helpers have their own).
    const std::shared_ptr<VqSMSChatPool> m_pool = std::make_shared<VqSMSChatPool>();
    std::unique_ptr<MessageParts> m_parts;     // started by startMessages()
};

void MessageReader::readHandles()
{
    if (m_db.hasTable(QStringLiteral("handle"))) {
        CollectQuery q = m_db.reader();
        if (m_db.exec(q, QStringLiteral("SELECT ROWID, id FROM handle")))
            while (q.next()) {
                m_handleIndex.add(q.value(0).toLongLong(), m_handleAddrs.size());
                m_handleAddrs.append(q.value(1).toString());
            }
        checked(q);
    }
    m_handleIndex.finish();
}

void MessageReader::nameHandles()
{
    // Who is behind each handle, by the address book of the same backup.
    if (!m_handleAddrs.isEmpty())
        m_contacts.load(m_ctx);
    m_shownNames.reserve(m_handleAddrs.size());
    for (const QString& h : qAsConst(m_handleAddrs)) {
        const QString name = m_contacts.nameOf(h);
        m_shownNames.insert(h, name.isEmpty() ? h : name);
    }
}

void MessageReader::readChats()
{
    if (!m_db.hasTable(QStringLiteral("chat")))
        return;
    const QString display = m_db.pickColumn(QStringLiteral("chat"), {"display_name"});
    CollectQuery q = m_db.reader();
    if (m_db.exec(q, QStringLiteral("SELECT ROWID, chat_identifier, %1 FROM chat ORDER BY ROWID")
                         .arg(display.isEmpty() ? QStringLiteral("NULL") : display))) {
        while (q.next()) {
            Thread t;
            t.identifier = q.value(1).toString();
            t.name = q.value(2).toString();
            m_threadOfChat.insert(q.value(0).toLongLong(), m_threads.size());
            m_threads.append(t);
        }
    }
    checked(q);
    if (m_db.hasTable(QStringLiteral("chat_handle_join"))
        && m_db.exec(q, QStringLiteral("SELECT chat_id, handle_id FROM chat_handle_join ORDER BY ROWID"))) {
        while (q.next()) {
            const int t = m_threadOfChat.value(q.value(0).toLongLong(), -1);
            const QString& addr = address(q.value(1).toLongLong());
            if (t >= 0 && !addr.isEmpty())
                m_threads[t].members << addr;
        }
    }
    checked(q);
}

void MessageReader::readChatMessages()
{
    if (m_db.hasTable(QStringLiteral("chat_message_join"))) {
        CollectQuery q = m_db.reader();
        m_threadOfMessage.reserve(m_messageRows);
        if (m_db.exec(q, QStringLiteral("SELECT message_id, chat_id FROM chat_message_join")))
            while (q.next()) {
                const int t = m_threadOfChat.value(q.value(1).toLongLong(), -1);
                m_threadOfMessage.add(q.value(0).toLongLong(), t);
                if (t >= 0)
                    ++m_threads[t].expected;
            }
        checked(q);
    }
    m_threadOfMessage.finish(m_messageRows);
}

void MessageReader::readAttachments()
{
    m_attachments = attachmentTable(m_ctx, m_db);
    const std::vector<Attachment>& rows = m_attachments->rows;
    m_byMessage.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].messageId >= 0)
            m_byMessage.push_back(int(i));
    // Usually in message order already; a message's own stay in table order.
    std::stable_sort(m_byMessage.begin(), m_byMessage.end(),
                     [&rows](int a, int b) { return rows[size_t(a)].messageId < rows[size_t(b)].messageId; });
    for (size_t p = 0; p < m_byMessage.size(); ++p) {
        const qint64 id = rows[size_t(m_byMessage[p])].messageId;
        if (p == 0 || rows[size_t(m_byMessage[p - 1])].messageId != id)
            m_attachmentsOf.add(id, int(p));
    }
    m_attachmentsOf.finish(m_messageRows);
}

void MessageReader::prefetchAttachments()
{
    // A plain backup's attachment files are looked at ahead, an encrypted
    // backup's checked ahead, in the order the messages ask for them.
    m_looks.reset(new AttachmentLooks(m_ctx, m_attachments->rows, &m_byMessage));
    QVector<const BackupFileEntry*> files;
    files.reserve(int(m_byMessage.size()));
    for (int i : m_byMessage)
        if (const BackupFileEntry* file = m_attachments->rows[size_t(i)].file)
            files.append(file);
    m_ctx.prefetch(files);
}

int MessageReader::startMessages()
{
    m_parts.reset(new MessageParts(m_ctx, m_db, m_pool));
    if (m_parts->start()) {
        m_messageRows = std::min<qint64>(m_parts->span(), 1 << 22);
        return int(m_parts->count()) * kPartSteps;
    }
    m_parts.reset();
    CollectQuery q = m_db.reader();
    if (m_db.exec(q, QStringLiteral("SELECT COUNT(*) FROM message")) && q.next())
        m_messageRows = std::max<qint64>(0, q.value(0).toLongLong());
    return int(std::min<qint64>(m_messageRows, std::numeric_limits<int>::max()));
}

Thread& MessageReader::threadFor(qint64 messageId, qint64 handleId, bool deleted)
{
    int t = m_threadOfMessage.value(messageId);
    if (t < 0) {
        t = m_threadOfHandle.value(handleId, -1);
        if (t < 0) {
            Thread th;
            th.identifier = address(handleId);
            if (!th.identifier.isEmpty())
                th.members << th.identifier;
            t = m_threads.size();
            m_threads.append(th);
            m_threadOfHandle.insert(handleId, t);
        }
    }
    if (!deleted)
        return m_threads[t];
    // Recovered messages go to a deleted copy of their thread.
    const int have = m_deletedThreadOf.value(t, -1);
    if (have >= 0)
        return m_threads[have];
    m_deletedThreadOf.insert(t, m_threads.size());
    Thread copy = m_threads.at(t);
    copy.group = nullptr;
    // The live thread's messages stay with it (released, not cleared: a
    // clear would copy the shared list first).
    copy.pending = QVector<PendingChat>();
    copy.expected = 0;
    copy.deleted = true;
    copy.last = QDateTime();
    copy.lastText.clear();
    m_threads.append(copy);
    return m_threads.last();
}

const QString& MessageReader::member(Thread& t, qint64 handleId)
{
    const int i = handleIndex(handleId);
    if (i < 0)
        return m_noAddress;
    const QString& addr = m_handleAddrs.at(i);
    if (addr.isEmpty())
        return addr;
    constexpr size_t kListed = 32;
    if (t.named.size() < kListed) {
        if (std::find(t.named.begin(), t.named.end(), i) != t.named.end())
            return addr;
        t.named.push_back(i);
    } else {
        if (t.namedSet.isEmpty())
            for (int n : t.named)
                t.namedSet.insert(n);
        if (t.namedSet.contains(i))
            return addr;
        t.namedSet.insert(i);
    }
    t.group->setAddrName(addr, shown(addr));
    return addr;
}

void MessageReader::addPieces(VqSMSChat* chat, qint64 messageId)
{
    const int first = m_attachmentsOf.value(messageId);
    if (first < 0)
        return;
    std::vector<Attachment>& rows = m_attachments->rows;
    for (size_t p = size_t(first); p < m_byMessage.size(); ++p) {
        Attachment& a = rows[size_t(m_byMessage[p])];
        if (a.messageId != messageId)
            break;
        StoredLook spare;
        StoredLook* look = m_looks->look(p, &spare);
        const QString mime = a.mime.isEmpty() ? QStringLiteral("application/octet-stream") : a.mime;
        auto* piece = new VqSMSPiece(mime, QByteArray(), a.name);
        // Every attachment the backup holds keeps its file, whatever its
        // kind: pictures and cards are read when shown, and an export
        // links each file (video, document, sound) from its message.
        if (a.file)
            piece->setFilePath(m_ctx.localFile(*a.file, nullptr, look));
        chat->addPiece(piece);
    }
}

void MessageReader::place(MessageRow& m, bool deleted, const std::shared_ptr<VqSMSChatPool>& pool)
{
    Thread& t = threadFor(m.id, m.handleId, deleted);
    if (!t.group) {
        t.group = new VqSMSChatGroup;
        t.group->setDeleted(t.deleted);
        t.named.clear();
        t.namedSet.clear();
        if (t.pending.isEmpty())
            t.pending.reserve(int(std::min<qint64>(t.expected, m_messageRows)));
    }
    t.group->keepPool(pool);
    VqSMSChat* chat = m.chat.release();
    // The thread's members are named in the order they are met.
    chat->setAddr(member(t, m.handleId));
    if (m.namesOther)
        chat->setEventTarget(member(t, m.other));
    addPieces(chat, m.id);
    t.pending.append({m.when, m.id, chat, std::move(m.text)});
}

bool MessageReader::placeParts(ReadEnd* end)
{
    // Each part is an equal share of the progress, spread over the rows it
    // holds: where deleted messages left gaps in the ROWIDs, a part holds
    // fewer rows and the bar still ends full.
    for (size_t p = 0; p < m_parts->count(); ++p) {
        MessagePart& part = m_parts->take(p);
        *end = std::max(*end, part.end);
        const double perRow = part.rows.empty() ? 0.0 : double(kPartSteps) / double(part.rows.size());
        int placed = 0;
        for (MessageRow& m : part.rows) {
            place(m, false, part.pool);
            if (++placed % kStepRows == 0 && !m_ctx.step(perRow * kStepRows))
                return false;
        }
        std::vector<MessageRow>().swap(part.rows);
        if (!m_ctx.step(kPartSteps - perRow * double(placed - placed % kStepRows)))
            return false;
    }
    for (const QVector<QVariant>& row : m_parts->recovered()) {
        MessageRow m = readMessageRow(RowView(row), *m_pool);
        place(m, true, m_pool);
    }
    return true;
}

ReadEnd MessageReader::readMessages()
{
    if (m_parts) {
        ReadEnd end = ReadEnd::Whole;
        placeParts(&end);
        m_parts.reset();
        return end;
    }
    return eachRow(m_ctx, m_db, messageSelect(m_db), QStringLiteral("message"), messageColumns(), kStepRows,
                   [this](const RowView& r, bool deleted) {
                       MessageRow m = readMessageRow(r, *m_pool);
                       place(m, deleted, m_pool);
                   });
}

void MessageReader::finishThread(Thread& t, ItemBatch& batch)
{
    // Time order, messages of the same time in the order they were written.
    std::sort(t.pending.begin(), t.pending.end(), [](const PendingChat& a, const PendingChat& b) {
        return a.when != b.when ? a.when < b.when : a.id < b.id;
    });
    // In this order each message is as late as any before it (those without
    // a time come first): the thread's time is that of its last message,
    // and its line the text of its last message proper, not of an event.
    // Both are taken once, not from every message on the way: a large
    // thread's messages are far apart in memory.
    const PendingChat* latest = nullptr;
    for (PendingChat& p : t.pending) {
        t.group->addChat(p.chat);
        if (p.chat->itemType() == VqSMSChat::Message)
            latest = &p;
    }
    if (!t.pending.isEmpty())
        t.last = t.pending.last().chat->msgDate();
    if (latest)
        t.lastText = latest->text.isEmpty() && !latest->chat->pieces().isEmpty()
                         ? latest->chat->pieces().first()->pieceInfo()
                         : latest->text;
    t.pending = QVector<PendingChat>();
    QString name = t.name;
    if (name.isEmpty()) {
        QStringList people;
        for (const QString& member : qAsConst(t.members))
            people << shown(member);
        name = people.join(QStringLiteral(", "));
    }
    if (name.isEmpty()) {
        const QString person = m_contacts.nameOf(t.identifier);
        name = person.isEmpty() ? t.identifier : person;
    }
    auto* item = new VqSMSItem({name, t.lastText, timeText(t.last)}, t.group, t.deleted ? ItemDeleted : 0);
    item->setSortValue(2, t.last);
    batch.add(item);
    t.group = nullptr;
}

void MessageReader::addThreads(ItemBatch& batch)
{
    for (Thread& t : m_threads)
        if (t.group)
            finishThread(t, batch);
}

} // namespace

qint64 MessageCollector::estimate(CollectContext& ctx) const
{
    return ctx.bytesOf(QLatin1String(kHomeDomain), kSmsDb);
}

bool MessageCollector::collect(CollectContext& ctx)
{
    auto db = openSource(ctx, QLatin1String(kHomeDomain), kSmsDb);
    if (!db || !db->hasTable(QStringLiteral("message")) || !db->hasColumn(QStringLiteral("message"), QStringLiteral("date")))
        return true;
    MessageReader reader(ctx, *db);
    // First: the table's size sizes the look-ups the next steps fill.
    const int steps = reader.startMessages();
    reader.readHandles();
    reader.readChats();
    reader.readChatMessages();
    reader.readAttachments();
    reader.prefetchAttachments();
    // The book is read once a scan, by the first kind that needs it while
    // the others wait: the call history needs it from its first row.
    reader.nameHandles();
    ctx.setSteps(steps);
    // A table kept out by another program's lock is not damaged: what was
    // read before it is shown.
    if (reader.readMessages() == ReadEnd::Failed && !ctx.stopped())
        ctx.reportDamaged(QLatin1String(kHomeDomain), kSmsDb);
    ItemBatch batch(ctx.data(DT_Message));
    reader.addThreads(batch);
    leaveAttachmentTable(ctx, reader.attachments(), DT_MessageAttachment);
    return !ctx.stopped();
}

// ------------------------------------------------------- message attachments

namespace {

// The row of one attachment whose file the backup holds (its file's look in
// *look, or a.look); false once the scan is to stop.
bool addAttachmentFile(CollectContext& ctx, Attachment& a, ItemBatch& batch, StoredLook* look = nullptr)
{
    if (!ctx.step())
        return false;
    if (!a.file)
        return true;  // never downloaded to the device, or not in the backup
    qint64 size = -1;
    const QString path = ctx.localFile(*a.file, &size, look ? look : &a.look);
    if (path.isEmpty())
        return true;
    auto* item = new VqFileItem({a.name, sizeText(size), timeText(a.created)}, fileTypeOf(a.mime, a.name), path,
                                size);
    // The last column first: the item's sort values grow once.
    item->setSortValue(2, a.created);
    item->setSortValue(1, size);
    batch.add(item);
    return true;
}

} // namespace

qint64 MessageAttachmentCollector::estimate(CollectContext& ctx) const
{
    return MessageCollector().estimate(ctx) / 4;
}

bool MessageAttachmentCollector::collect(CollectContext& ctx)
{
    auto db = openSource(ctx, QLatin1String(kHomeDomain), kSmsDb);
    std::shared_ptr<AttachmentTable> table = db ? attachmentTable(ctx, *db) : nullptr;
    db.reset();
    const bool read = table && table->ok;
    std::vector<Attachment> noRows;
    std::vector<Attachment>& rows = table ? table->rows : noRows;
    const bool damaged = ctx.damagedSources().value(ctx.currentKind()).contains(QLatin1String(kHomeDomain)
                                                                              + QLatin1Char('/') + kSmsDb);
    QVector<Attachment> listed;
    if (!read || damaged) {
        // Without a whole attachment table the files themselves are still
        // in the backup: list them from its file list.
        QSet<const BackupFileEntry*> have;
        for (const Attachment& a : rows)
            if (a.file)
                have.insert(a.file);
        for (const Attachment& a : listedAttachments(ctx))
            if (!have.contains(a.file))
                listed.append(a);
    }
    ctx.setSteps(int(rows.size()) + listed.size());
    // The table's files are looked at (or, encrypted, checked) by the
    // looks below, or were by the messages; those listed from the file list
    // alone are checked ahead of the rows.
    QVector<const BackupFileEntry*> files;
    files.reserve(listed.size());
    for (const Attachment& a : qAsConst(listed))
        files.append(a.file);
    ctx.prefetch(files);
    ItemBatch batch(ctx.data(DT_MessageAttachment), 64);
    {
        AttachmentLooks looks(ctx, rows, nullptr);
        StoredLook spare;
        for (size_t i = 0; i < rows.size(); ++i)
            if (!addAttachmentFile(ctx, rows[i], batch, looks.look(i, &spare)))
                return false;
    }
    for (Attachment& a : listed)
        if (!addAttachmentFile(ctx, a, batch))
            return false;
    leaveAttachmentTable(ctx, std::move(table), DT_Message);
    return true;
}

} // namespace Collect
