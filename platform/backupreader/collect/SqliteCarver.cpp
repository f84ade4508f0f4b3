#include "SqliteCarver.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <cerrno>
#include <unistd.h>
#endif

namespace Collect {

namespace {

constexpr quint32 kMaxPayload = 1u << 30;  // SQLite's own limit on a value is 1 GB

quint32 be16(const uchar* p)
{
    return quint32(p[0]) << 8 | p[1];
}

quint32 be32(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// A SQLite varint at p[pos], not reading at or past `end`; its length, 0 when
// it does not fit.
int readVarint(const uchar* p, int pos, int end, quint64& v)
{
    v = 0;
    for (int i = 0; i < 9; ++i) {
        if (pos + i >= end)
            return 0;
        const uchar b = p[pos + i];
        if (i == 8) {
            v = (v << 8) | b;
            return 9;
        }
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80))
            return i + 1;
    }
    return 0;
}

int putVarint(uchar* out, quint64 v)
{
    if (v > 0x00ffffffffffffffull) {
        // Nine bytes: the last one holds eight bits.
        out[8] = uchar(v);
        v >>= 8;
        for (int i = 7; i >= 0; --i) {
            out[i] = uchar((v & 0x7f) | 0x80);
            v >>= 7;
        }
        return 9;
    }
    uchar tmp[9];
    int n = 0;
    do {
        tmp[n++] = uchar((v & 0x7f) | 0x80);
        v >>= 7;
    } while (v != 0);
    tmp[0] &= 0x7f;
    for (int i = 0; i < n; ++i)
        out[i] = tmp[n - 1 - i];
    return n;
}

int varintLength(quint64 v)
{
    int n = 1;
    while (n < 9 && v > 0x7f) {
        v >>= 7;
        ++n;
    }
    return n;
}

qint64 serialSize(quint64 t)
{
    static const int fixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (t < 12)
        return fixed[t];
    return qint64((t - 12) / 2);
}

bool validUtf8(const uchar* s, qint64 n)
{
    qint64 i = 0;
    while (i < n) {
        const uchar c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        if ((c & 0xe0) == 0xc0 && c >= 0xc2)
            more = 1;
        else if ((c & 0xf0) == 0xe0)
            more = 2;
        else if ((c & 0xf8) == 0xf0 && c <= 0xf4)
            more = 3;
        else
            return false;
        if (i + more >= n)
            return false;
        for (int k = 1; k <= more; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

// A 64-bit hash, eight bytes a step: live rows and carved rows are told
// apart by it.
struct Hash64 {
    quint64 h = 0x9e3779b97f4a7c15ull;
    void word(quint64 w)
    {
        w *= 0x87c37b91114253d5ull;
        w = (w << 31) | (w >> 33);
        w *= 0x4cf5ad432745937full;
        h ^= w;
        h = ((h << 27) | (h >> 37)) * 5 + 0x52dce729;
    }
    void add(const uchar* p, qint64 n)
    {
        qint64 i = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            word(w);
        }
        quint64 tail = quint64(n);
        for (; i < n; ++i)
            tail = (tail << 8) | p[i];
        word(tail);
    }
    void add(quint64 v) { word(v); }
};

// A set of 64-bit hashes (open addressing, linear probing): filled once with
// the live rows' keys, then only asked. A hash set instead of a sorted array
// spares a sort of every live row and a binary search per find.
class KeySet
{
public:
    void reserve(size_t n)
    {
        size_t room = 64;
        while (room < 2 * n)
            room <<= 1;
        m_slots.assign(room, 0);
        m_count = 0;
    }
    void insert(quint64 k)
    {
        if (k == 0) {
            m_zero = true;
            return;
        }
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        place(k);
    }
    bool contains(quint64 k) const
    {
        if (k == 0)
            return m_zero;
        if (m_slots.empty())
            return false;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slot(k, mask);; i = (i + 1) & mask) {
            if (m_slots[i] == k)
                return true;
            if (m_slots[i] == 0)
                return false;
        }
    }

private:
    static size_t slot(quint64 k, size_t mask) { return size_t(k ^ (k >> 29)) & mask; }
    void place(quint64 k)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = slot(k, mask);
        while (m_slots[i] != 0) {
            if (m_slots[i] == k)
                return;
            i = (i + 1) & mask;
        }
        m_slots[i] = k;
        ++m_count;
    }
    void grow()
    {
        std::vector<quint64> old;
        old.swap(m_slots);
        m_slots.assign(std::max<size_t>(64, old.size() * 2), 0);
        m_count = 0;
        for (quint64 k : old)
            if (k != 0)
                place(k);
    }

    std::vector<quint64> m_slots;  // 0 marks an empty slot
    size_t m_count = 0;
    bool m_zero = false;
};

// From a 64-bit hash to a number (the first carved row of that hash), the
// same way: no allocation per entry.
class KeyIndex
{
public:
    // -1 when the key has no number.
    int value(quint64 k) const
    {
        if (m_slots.empty())
            return -1;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slot(k, mask);; i = (i + 1) & mask) {
            if (m_slots[i].value < 0)
                return -1;
            if (m_slots[i].key == k)
                return m_slots[i].value;
        }
    }
    // A key not given yet, and a number of 0 or more.
    void insert(quint64 k, int v)
    {
        if (2 * (m_count + 1) > m_slots.size()) {
            std::vector<Slot> old;
            old.swap(m_slots);
            m_slots.resize(std::max<size_t>(64, old.size() * 2));
            m_count = 0;
            for (const Slot& o : old)
                if (o.value >= 0)
                    place(o.key, o.value);
        }
        place(k, v);
    }

private:
    struct Slot {
        quint64 key = 0;
        int value = -1;  // -1 marks an empty slot
    };
    static size_t slot(quint64 k, size_t mask) { return size_t(k ^ (k >> 29)) & mask; }
    void place(quint64 k, int v)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = slot(k, mask);
        while (m_slots[i].value >= 0)
            i = (i + 1) & mask;
        m_slots[i] = {k, v};
        ++m_count;
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// One candidate record found in a page.
struct Record {
    std::vector<quint64> types;
    qint64 rowid = -1;
    const uchar* page = nullptr;
    int bodyStart = 0;  // in the page
    int localBody = 0;  // body bytes kept in the page
    qint64 payload = 0;
    quint32 overflow = 0;  // first overflow page, 0 when none
    int end = 0;           // first byte after the record's bytes in the page
    bool intactHeader = false;  // the header as written is in the page
};

} // namespace

struct SqliteCarver::Impl {
    QFile file;
    QFile walFile;
    const uchar* db = nullptr;
    qint64 dbSize = 0;
    qint64 dbMapped = 0;  // bytes of the file mapped here (not through the QFile)
    qint64 dbHeld = 0;    // bytes of memory of our own the file was read into
    QByteArray dbCopy;
    const uchar* wal = nullptr;
    qint64 walSize = 0;
    qint64 walMapped = 0;
    qint64 walHeld = 0;
    QByteArray walCopy;
    quint32 pageSize = 0;
    quint32 usable = 0;
    int encoding = 1;
    quint32 pageCount = 0;
    QHash<quint32, const uchar*> latest;                // WAL's committed pages
    QHash<quint32, std::vector<const uchar*>> versions;  // every WAL copy of a page
    bool valid = false;

    ~Impl()
    {
#ifdef Q_OS_UNIX
        for (const auto& m : {std::make_pair(db, dbMapped + dbHeld), std::make_pair(wal, walMapped + walHeld)})
            if (m.second > 0)
                ::munmap(const_cast<uchar*>(m.first), size_t(m.second));
#endif
    }

    // The whole file. Up to `readWhole` bytes it is read into memory of its
    // own (`held`): then another program cutting the file short while it is
    // carved changes nothing here, where a mapping would end the program at
    // the first page read past the new end. The reading is also cheaper than
    // the page faults of a mapping, which the carving takes on every page of
    // the table (dear on a virtual machine). A larger file is mapped
    // (`mapped`): it may hold many tables besides the one carved, which are
    // then neither read from the disk nor held for nothing.
    static const uchar* load(QFile& f, QByteArray& copy, qint64& size, qint64& mapped, qint64& held,
                             qint64 readWhole)
    {
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        size = f.size();
        if (size <= 0 || size > qint64(std::numeric_limits<size_t>::max() / 2))
            return nullptr;
#if defined(Q_OS_LINUX)
        void* own = size <= readWhole
                        ? ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                        : MAP_FAILED;
        if (own != MAP_FAILED) {
            char* const m = static_cast<char*>(own);
            // In huge pages where the system gives them: a fault for every
            // 2 MiB filled instead of every 4 KiB.
            ::madvise(m, size_t(size), MADV_HUGEPAGE);
            held = size;
            qint64 got = 0;
            while (got < size) {
                const ssize_t n =
                    ::pread(f.handle(), m + got, size_t(std::min<qint64>(size - got, qint64(8) << 20)), got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += n;
            }
            // Cut short meanwhile: what was read is the file.
            size = got;
            return reinterpret_cast<const uchar*>(m);
        }
        // Larger, or no memory for it: mapped.
        void* m = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, f.handle(), 0);
        if (m != MAP_FAILED) {
            mapped = size;
            return static_cast<const uchar*>(m);
        }
#else
        Q_UNUSED(mapped);
        Q_UNUSED(held);
        Q_UNUSED(readWhole);
#endif
        if (uchar* m = f.map(0, size))
            return m;
        copy = f.readAll();
        size = copy.size();
        return reinterpret_cast<const uchar*>(copy.constData());
    }

    void readWal();
    const uchar* page(quint32 n) const
    {
        if (n == 0 || n > pageCount)
            return nullptr;
        auto it = latest.constFind(n);
        if (it != latest.constEnd())
            return it.value();
        if (qint64(n) * pageSize > dbSize)
            return nullptr;
        return db + qint64(n - 1) * pageSize;
    }
    const uchar* filePage(quint32 n) const
    {
        if (n == 0 || qint64(n) * pageSize > dbSize)
            return nullptr;
        return db + qint64(n - 1) * pageSize;
    }
    quint32 localSize(qint64 payload) const
    {
        const qint64 maxLocal = usable - 35;
        const qint64 minLocal = (qint64(usable) - 12) * 32 / 255 - 23;
        if (payload <= maxLocal)
            return quint32(payload);
        const qint64 k = minLocal + (payload - minLocal) % (usable - 4);
        return quint32(k <= maxLocal ? k : minLocal);
    }
};

void SqliteCarver::Impl::readWal()
{
    if (!wal || walSize < 32)
        return;
    const quint32 magic = be32(wal);
    if ((magic & 0xfffffffe) != 0x377f0682 || be32(wal + 8) != pageSize)
        return;
    const bool bigEndian = magic & 1;
    auto checksum = [bigEndian](const uchar* p, int n, quint32& s0, quint32& s1) {
        for (int i = 0; i + 8 <= n; i += 8) {
            quint32 a, b;
            if (bigEndian) {
                a = be32(p + i);
                b = be32(p + i + 4);
            } else {
                a = quint32(p[i]) | quint32(p[i + 1]) << 8 | quint32(p[i + 2]) << 16 | quint32(p[i + 3]) << 24;
                b = quint32(p[i + 4]) | quint32(p[i + 5]) << 8 | quint32(p[i + 6]) << 16 | quint32(p[i + 7]) << 24;
            }
            s0 += a + s1;
            s1 += b + s0;
        }
    };
    quint32 s0 = 0, s1 = 0;
    checksum(wal, 24, s0, s1);
    bool chainOk = s0 == be32(wal + 24) && s1 == be32(wal + 28);
    const quint32 salt1 = be32(wal + 16), salt2 = be32(wal + 20);
    QHash<quint32, const uchar*> pending;
    quint32 committedSize = 0;
    const qint64 frameSize = 24 + qint64(pageSize);
    for (qint64 at = 32; at + frameSize <= walSize; at += frameSize) {
        const uchar* h = wal + at;
        const quint32 n = be32(h);
        if (n == 0)
            continue;
        // Every copy, also the ones of an earlier log generation, holds older rows.
        versions[n].push_back(h + 24);
        if (!chainOk)
            continue;
        if (be32(h + 8) != salt1 || be32(h + 12) != salt2) {
            chainOk = false;
            continue;
        }
        checksum(h, 8, s0, s1);
        checksum(h + 24, int(pageSize), s0, s1);
        if (s0 != be32(h + 16) || s1 != be32(h + 20)) {
            chainOk = false;
            continue;
        }
        pending.insert(n, h + 24);
        if (be32(h + 4) != 0) {
            for (auto it = pending.constBegin(); it != pending.constEnd(); ++it)
                latest.insert(it.key(), it.value());
            pending.clear();
            committedSize = be32(h + 4);
        }
    }
    if (committedSize != 0)
        pageCount = committedSize;
}

SqliteCarver::SqliteCarver(const QString& path, qint64 readWhole) : d(new Impl)
{
    d->file.setFileName(path);
    d->db = Impl::load(d->file, d->dbCopy, d->dbSize, d->dbMapped, d->dbHeld, readWhole);
    if (!d->db || d->dbSize < 100 || std::memcmp(d->db, "SQLite format 3\0", 16) != 0)
        return;
    quint32 ps = be16(d->db + 16);
    if (ps == 1)
        ps = 65536;
    if (ps < 512 || (ps & (ps - 1)) != 0)
        return;
    const quint32 reserved = d->db[20];
    if (ps - reserved < 480)
        return;
    d->pageSize = ps;
    d->usable = ps - reserved;
    d->pageCount = quint32(std::min<qint64>(d->dbSize / ps, 0x7fffffff));
    d->walFile.setFileName(path + QStringLiteral("-wal"));
    if (d->walFile.exists())
        d->wal = Impl::load(d->walFile, d->walCopy, d->walSize, d->walMapped, d->walHeld, readWhole);
    d->readWal();
    const uchar* first = d->page(1);
    if (!first)
        return;
    const quint32 enc = be32(first + 56);
    d->encoding = enc >= 1 && enc <= 3 ? int(enc) : 1;
    d->valid = true;
}

SqliteCarver::~SqliteCarver()
{
    delete d;
}

bool SqliteCarver::isValid() const
{
    return d->valid;
}

namespace {

class Scan
{
public:
    Scan(const SqliteCarver::Impl& d, const CarveTable& t) : d(d), t(t), n(t.affinities.size()) {}

    // The record whose header begins at p[o] (header size varint first).
    bool record(const uchar* p, int o, int end, bool strict, Record& r) const
    {
        quint64 h;
        const int hl = readVarint(p, o, end, h);
        if (hl == 0 || h < quint64(hl) + 1 || h > quint64(end - o) || h > quint64(9 * n + 9))
            return false;
        r.types.clear();
        int pos = o + hl;
        const int headerEnd = o + int(h);
        while (pos < headerEnd) {
            if (int(r.types.size()) >= n)
                return false;
            quint64 st;
            const int l = readVarint(p, pos, headerEnd, st);
            if (l == 0)
                return false;
            r.types.push_back(st);
            pos += l;
        }
        if (!finish(p, o, headerEnd, end, strict, r))
            return false;
        r.intactHeader = varintLength(h) == hl && int(h) == headerEnd - o;
        return true;
    }

    // A record whose header-size byte (and, where the first column is the
    // rowid, that column's type) was overwritten: the column types begin at
    // p[o].
    bool headless(const uchar* p, int o, int end, bool rowidLost, Record& r) const
    {
        r.types.clear();
        if (rowidLost)
            r.types.push_back(0);
        int pos = o;
        while (int(r.types.size()) < n) {
            quint64 st;
            const int l = readVarint(p, pos, end, st);
            if (l == 0)
                return false;
            r.types.push_back(st);
            pos += l;
        }
        int typesLength = 0;
        for (quint64 st : r.types)
            typesLength += varintLength(st);
        const int h = typesLength + varintLength(quint64(typesLength) + 1);
        if (!finish(p, pos - h, pos, end, true, r))
            return false;
        r.intactHeader = false;
        return true;
    }

    // A cell: payload size, rowid, record.
    bool cell(const uchar* p, int o, int end, bool strict, Record& r) const
    {
        quint64 size, rowid;
        const int a = readVarint(p, o, end, size);
        if (a == 0 || size == 0 || size > kMaxPayload)
            return false;
        const int b = readVarint(p, o + a, end, rowid);
        if (b == 0 || !record(p, o + a + b, end, strict, r) || quint64(r.payload) != size)
            return false;
        r.rowid = qint64(rowid);
        return true;
    }

    // The values of a record; false when its bytes are not whole (an
    // overflow chain that breaks, text that is not text).
    bool values(const Record& r, const QSet<quint32>& freeLeaves, QVector<QVariant>& out) const
    {
        QByteArray joined;
        const uchar* body = r.page + r.bodyStart;
        qint64 bodySize = 0;
        for (quint64 st : r.types)
            bodySize += serialSize(st);
        if (r.overflow != 0) {
            // The chain is not checked yet: room grows with what it really holds.
            joined.reserve(int(std::min<qint64>(bodySize, 1 << 20)));
            joined.append(reinterpret_cast<const char*>(body), r.localBody);
            quint32 next = r.overflow;
            QSet<quint32> seen;
            const int chunk = int(d.usable) - 4;
            while (joined.size() < bodySize) {
                // A page given to another row since holds that row's bytes:
                // only pages that are free now are still the deleted row's.
                if (!freeLeaves.contains(next) || seen.contains(next))
                    return false;
                seen.insert(next);
                const uchar* op = d.page(next);
                if (!op)
                    return false;
                const int take = int(std::min<qint64>(chunk, bodySize - joined.size()));
                joined.append(reinterpret_cast<const char*>(op + 4), take);
                next = be32(op);
            }
            body = reinterpret_cast<const uchar*>(joined.constData());
        }
        out.resize(n);
        qint64 at = 0;
        for (int i = 0; i < n; ++i) {
            const quint64 st = i < int(r.types.size()) ? r.types[i] : 0;
            const qint64 len = serialSize(st);
            const uchar* v = body + at;
            at += len;
            if (st >= 13 && st % 2 == 1 && d.encoding == 1 && !validUtf8(v, len))
                return false;
            if (i < t.wanted.size() && !t.wanted.at(i)) {
                out[i] = QVariant(QVariant::String);
                continue;
            }
            if (i == t.rowidColumn) {
                out[i] = r.rowid >= 0 ? QVariant(qlonglong(r.rowid)) : QVariant(QVariant::String);
                continue;
            }
            if (st == 0) {
                out[i] = QVariant(QVariant::String);
            } else if (st <= 6) {
                quint64 x = (v[0] & 0x80) ? ~quint64(0) : 0;  // big-endian two's complement
                for (qint64 k = 0; k < len; ++k)
                    x = (x << 8) | v[k];
                out[i] = QVariant(qlonglong(x));
            } else if (st == 7) {
                quint64 bits = 0;
                for (int k = 0; k < 8; ++k)
                    bits = (bits << 8) | v[k];
                double x;
                std::memcpy(&x, &bits, sizeof x);
                out[i] = QVariant(x);
            } else if (st == 8 || st == 9) {
                out[i] = QVariant(qlonglong(st - 8));
            } else if (st % 2 == 0) {
                out[i] = QVariant(QByteArray(reinterpret_cast<const char*>(v), int(len)));
            } else if (d.encoding == 1) {
                out[i] = QVariant(QString::fromUtf8(reinterpret_cast<const char*>(v), int(len)));
            } else {
                QString s(int(len / 2), Qt::Uninitialized);
                for (qint64 k = 0; k + 1 < len; k += 2)
                    s[int(k / 2)] = QChar(d.encoding == 2 ? ushort(v[k] | v[k + 1] << 8) : ushort(v[k] << 8 | v[k + 1]));
                out[i] = QVariant(s);
            }
        }
        return true;
    }

    // Hash of the record's bytes kept in the page (its header as SQLite
    // writes it, then the values), and of its size: identical rows give the
    // same hash wherever they were found, and a live cell's is taken without
    // reading its header.
    quint64 key(const Record& r) const
    {
        int typesLength = 0;
        for (quint64 st : r.types)
            typesLength += varintLength(st);
        const int h = typesLength + varintLength(quint64(typesLength) + 1);
        const uchar* start = r.page + r.bodyStart - h;
        if (r.intactHeader)
            return recordKey(start, h + r.localBody, r.payload);
        QByteArray bytes(h + r.localBody, Qt::Uninitialized);
        uchar* out = reinterpret_cast<uchar*>(bytes.data());
        int at = putVarint(out, quint64(h));
        for (quint64 st : r.types)
            at += putVarint(out + at, st);
        std::memcpy(out + at, r.page + r.bodyStart, size_t(r.localBody));
        return recordKey(out, bytes.size(), r.payload);
    }

    static quint64 recordKey(const uchar* bytes, int n, qint64 payload)
    {
        Hash64 hash;
        hash.add(quint64(payload));
        hash.add(bytes, n);
        return hash.h;
    }

private:
    bool plausible(quint64 st, int column) const
    {
        if (st == 10 || st == 11)
            return false;
        if (column == t.rowidColumn)
            return st == 0;
        switch (t.affinities.at(column)) {
        case 'I':
        case 'R':
        case 'N':
            return st <= 9;
        case 'T':
            return st == 0 || st >= 12;
        default:
            return true;
        }
    }

    bool finish(const uchar* p, int start, int headerEnd, int end, bool strict, Record& r) const
    {
        const int count = int(r.types.size());
        if (count == 0 || count > n || (strict && count != n))
            return false;
        qint64 body = 0;
        bool any = false;
        for (int i = 0; i < count; ++i) {
            const quint64 st = r.types[size_t(i)];
            if (!plausible(st, i))
                return false;
            if (st != 0 && i != t.rowidColumn)
                any = true;
            // A damaged header may claim a value of nearly 2^63 bytes: compare
            // before adding, so the sum cannot overflow.
            const qint64 size = serialSize(st);
            if (size > kMaxPayload - body)
                return false;
            body += size;
        }
        if (!any)
            return false;
        r.payload = (headerEnd - start) + body;
        const qint64 local = d.localSize(r.payload);
        const bool overflow = local < r.payload;
        if (start < 0 || start + local + (overflow ? 4 : 0) > end || local < headerEnd - start)
            return false;
        r.page = p;
        r.bodyStart = headerEnd;
        r.localBody = int(start + local - headerEnd);
        r.overflow = overflow ? be32(p + start + local) : 0;
        if (overflow && (r.overflow < 2 || r.overflow > d.pageCount))
            return false;
        r.end = int(start + local + (overflow ? 4 : 0));
        r.rowid = -1;
        return true;
    }

    const SqliteCarver::Impl& d;
    const CarveTable& t;
    const int n;
};

} // namespace

namespace {

// One carving of one table, in steps: the table's pages and the freelist as
// the database stands now, then every place a deleted row may remain (older
// copies of those pages, free areas of the leaves, free pages), each find
// checked against the live rows.
class Carve
{
public:
    Carve(const SqliteCarver::Impl& d, const CarveTable& t) : d(d), t(t), usable(int(d.usable)), scan(d, t) {}

    QVector<CarvedRow> run()
    {
        walkTree();
        readFreelist();
        // Older copies of the table's pages and of free pages in the log and
        // in the file under it come first: their cells still carry the rowids.
        QSet<quint32> pages = treePages;
        pages.unite(trunks);
        pages.unite(freeLeaves);
        std::vector<quint32> ordered(pages.begin(), pages.end());
        std::sort(ordered.begin(), ordered.end());
        sweepOlderCopies(ordered);
        for (quint32 n : leaves)
            freeSpace(d.page(n), n == 1 ? 100 : 0);
        sweepFreePages(ordered);
        if (!liveRead && !candidates.empty())
            readLiveOf(candidates);
        for (const Candidate& c : candidates)
            keep(c.record, c.key);
        std::stable_sort(out.begin(), out.end(), [](const CarvedRow& a, const CarvedRow& b) {
            return quint64(a.rowid) < quint64(b.rowid);
        });
        return out;
    }

private:
    struct Candidate {
        Record record;
        quint64 key;
    };

    // The table's pages as the database stands now. In a mapped file,
    // reading a page for the first time is a page fault, dear on a virtual
    // machine, and this walk reads every page of the table first: there a
    // helper walks the tree from its other end meanwhile, so that about half
    // the pages are already there when this walk gets to them.
    void walkTree()
    {
        // Told to stop and waited for however this walk ends.
        struct Ahead {
            std::atomic<bool> walked{false};
            std::thread thread;
            ~Ahead()
            {
                walked = true;
                if (thread.joinable())
                    thread.join();
            }
        } ahead;
        if (d.dbMapped >= kWalkAhead)
            ahead.thread = std::thread([this, &ahead] { touchTree(ahead.walked); });
        walkTreeHere();
    }

    // The child pages an interior page of the table names, left to right,
    // the right-most pointer last; false for any other page.
    template <typename Take>
    bool childrenOf(const uchar* p, int h, Take take) const
    {
        const int cells = int(be16(p + h + 3));
        if (p[h] != 0x05 || h + 12 + 2 * cells > usable)
            return false;
        for (int i = 0; i < cells; ++i) {
            const int c = int(be16(p + h + 12 + 2 * i));
            if (c + 4 <= usable)
                take(be32(p + c));
        }
        take(be32(p + h + 8));
        return true;
    }

    // The tree's pages read from the first child on, until the walk ends;
    // bounded as the walk is: each page once, and only pages the files hold
    // (the page count a log gives may be anything).
    void touchTree(const std::atomic<bool>& walked) const
    {
        QSet<quint32> seen;
        seen.reserve(int(std::min<qint64>(d.pageCount, d.dbSize / d.pageSize)));
        std::vector<quint32> todo{quint32(t.rootPage)};
        while (!todo.empty() && !walked.load(std::memory_order_relaxed)) {
            const quint32 n = todo.back();
            todo.pop_back();
            const uchar* p = seen.contains(n) ? nullptr : d.page(n);
            if (!p)
                continue;
            seen.insert(n);
            // Taken from the stack's end: the first child goes on last.
            const size_t from = todo.size();
            if (childrenOf(p, n == 1 ? 100 : 0, [&todo](quint32 c) { todo.push_back(c); }))
                std::reverse(todo.begin() + std::ptrdiff_t(from), todo.end());
        }
    }

    void walkTreeHere()
    {
        std::vector<quint32> todo{quint32(t.rootPage)};
        while (!todo.empty() && quint32(treePages.size()) < d.pageCount) {
            const quint32 n = todo.back();
            todo.pop_back();
            if (treePages.contains(n))
                continue;
            const uchar* p = d.page(n);
            if (!p)
                continue;
            treePages.insert(n);
            const int h = n == 1 ? 100 : 0;
            if (p[h] == 0x0d)
                leaves.push_back(n);
            else
                childrenOf(p, h, [&todo](quint32 c) { todo.push_back(c); });
        }
    }

    // The freelist: its trunk pages and the free pages they list.
    void readFreelist()
    {
        const uchar* first = d.page(1);
        quint32 next = be32(first + 32);
        while (next >= 2 && next <= d.pageCount && !trunks.contains(next)) {
            const uchar* p = d.page(next);
            if (!p)
                break;
            trunks.insert(next);
            const quint32 count = std::min<quint32>(be32(p + 4), quint32(usable - 8) / 4);
            for (quint32 i = 0; i < count; ++i) {
                const quint32 leaf = be32(p + 8 + 4 * i);
                if (leaf >= 2 && leaf <= d.pageCount)
                    freeLeaves.insert(leaf);
            }
            next = be32(p);
        }
    }

    static quint64 rowKey(quint64 key, qint64 rowid)
    {
        Hash64 h;
        h.h = key;
        h.add(quint64(rowid));
        return h.h;
    }

    static bool live(const KeySet& keys, quint64 k) { return keys.contains(k); }

    // The live cells: each one's key (its record's bytes kept in the page
    // and its size) and rowid.
    template <typename Each>
    void eachLiveCell(Each each) const
    {
        for (quint32 n : leaves) {
            const uchar* p = d.page(n);
            const int h = n == 1 ? 100 : 0;
            const int cells = int(be16(p + h + 3));
            const int first = h + 8 + 2 * cells;
            for (int i = 0; i < cells && first <= usable; ++i) {
                const int c = int(be16(p + h + 8 + 2 * i));
                quint64 size, rowid;
                const int a = c >= first ? readVarint(p, c, usable, size) : 0;
                const int b = a ? readVarint(p, c + a, usable, rowid) : 0;
                if (b == 0 || size > kMaxPayload)
                    continue;
                const int local = int(d.localSize(qint64(size)));
                if (c + a + b + local > usable)
                    continue;
                each(Scan::recordKey(p + c + a + b, local, qint64(size)), qint64(rowid));
            }
        }
    }

    // The cells the leaves claim, as far as their pointers fit in the page
    // (a damaged page may claim more than are there).
    size_t liveCellCount() const
    {
        size_t count = 0;
        for (quint32 n : leaves) {
            const int h = n == 1 ? 100 : 0;
            const int cells = int(be16(d.page(n) + h + 3));
            if (h + 8 + 2 * cells <= usable)
                count += size_t(cells);
        }
        return count;
    }

    // Live rows: what carving finds of them again is not a deleted row. Only
    // read when something was found: a database without deleted rows costs a
    // walk of its free areas and no more. Every live row's keys are kept
    // when the finds are many.
    void readLive()
    {
        // Room for the cells claimed, up to a bound: past it the sets grow
        // with the cells really read.
        const size_t count = std::min<size_t>(liveCellCount(), size_t(1) << 20);
        liveKeys.reserve(count);
        liveRowKeys.reserve(count);
        eachLiveCell([this](quint64 k, qint64 rowid) {
            liveKeys.insert(k);
            liveRowKeys.insert(rowKey(k, rowid));
        });
    }

    // The same for a few finds: only the live rows that match one of them
    // are kept, so the sets stay as small as the finds.
    void readLiveOf(const std::vector<Candidate>& finds)
    {
        KeySet wanted, wantedRows;
        wanted.reserve(finds.size());
        wantedRows.reserve(finds.size());
        for (const Candidate& c : finds) {
            wanted.insert(c.key);
            if (c.record.rowid >= 0)
                wantedRows.insert(rowKey(c.key, c.record.rowid));
        }
        eachLiveCell([&](quint64 k, qint64 rowid) {
            if (wanted.contains(k))
                liveKeys.insert(k);
            const quint64 rk = rowKey(k, rowid);
            if (wantedRows.contains(rk))
                liveRowKeys.insert(rk);
        });
    }

    // A find that is no live row and no row found before becomes a carved row.
    void keep(const Record& r, quint64 k)
    {
        if (r.rowid >= 0 && live(liveRowKeys, rowKey(k, r.rowid)))
            return;
        if ((t.rowidColumn < 0 || r.rowid < 0) && live(liveKeys, k))
            return;
        // The rows kept with the same key, in the order they were found.
        int last = -1;
        for (int i = found.value(k); i >= 0; i = nextSame[size_t(i)]) {
            last = i;
            CarvedRow& o = out[i];
            if (t.rowidColumn < 0 || o.rowid < 0 || r.rowid < 0 || o.rowid == r.rowid) {
                if (o.rowid < 0 && r.rowid >= 0) {
                    o.rowid = r.rowid;
                    if (t.rowidColumn >= 0)
                        o.values[t.rowidColumn] = QVariant(qlonglong(r.rowid));
                }
                return;
            }
        }
        CarvedRow row;
        row.rowid = r.rowid;
        if (!scan.values(r, freeLeaves, row.values))
            return;
        if (last >= 0)
            nextSame[size_t(last)] = out.size();
        else
            found.insert(k, out.size());
        nextSame.push_back(-1);
        out.append(std::move(row));
    }

    // The finds wait until the live rows are read. Past half as many finds
    // as live rows (a few hundred at least, 65,536 at most), every live row
    // is read at once and the rest is judged as found: the finds waiting
    // stay fewer than the live rows, whose keys would take less room.
    void take(Record& r)
    {
        if (liveRead) {
            keep(r, scan.key(r));
            return;
        }
        candidates.push_back({r, scan.key(r)});
        if (candidateCap == 0)
            candidateCap = std::min<size_t>(std::max<size_t>(256, liveCellCount() / 2), 65536);
        if (candidates.size() >= candidateCap) {
            readLive();
            liveRead = true;
            for (const Candidate& c : candidates)
                keep(c.record, c.key);
            candidates.clear();
        }
    }

    // The cells of a table leaf page. With `now`, the copy in use of the
    // same leaf of the table, a cell that is still there byte for byte at the
    // same place is that live row: it is passed over unread.
    void cellsOf(const uchar* p, int h, bool strict, const uchar* now)
    {
        const int cells = int(be16(p + h + 3));
        const int first = h + 8 + 2 * cells;
        if (first > usable)
            return;
        if (now)
            liveCellsOf(now, h);
        Record r;
        for (int i = 0; i < cells; ++i) {
            const int c = int(be16(p + h + 8 + 2 * i));
            if (c < first || c >= usable || (now && stillLive(p, now, c)))
                continue;
            if (scan.cell(p, c, usable, strict, r))
                take(r);
        }
    }

    // The offsets of the cells that readLive() takes as live rows.
    void liveCellsOf(const uchar* now, int h)
    {
        nowCells.clear();
        const int cells = int(be16(now + h + 3));
        const int first = h + 8 + 2 * cells;
        for (int i = 0; i < cells && first <= usable; ++i) {
            const int c = int(be16(now + h + 8 + 2 * i));
            if (c >= first)
                nowCells.push_back(c);
        }
        std::sort(nowCells.begin(), nowCells.end());
    }

    // The cell at p[c] is whole (size, rowid, the bytes kept in the page
    // and the overflow page's number) and the same in `now`, where a live
    // cell begins at c.
    bool stillLive(const uchar* p, const uchar* now, int c) const
    {
        if (!std::binary_search(nowCells.begin(), nowCells.end(), c))
            return false;
        quint64 size, rowid;
        const int a = readVarint(p, c, usable, size);
        const int b = a ? readVarint(p, c + a, usable, rowid) : 0;
        if (b == 0 || size == 0 || size > kMaxPayload)
            return false;
        const qint64 local = d.localSize(qint64(size));
        const qint64 end = c + a + b + local + (local < qint64(size) ? 4 : 0);
        return end <= usable && std::memcmp(p + c, now + c, size_t(end - c)) == 0;
    }

    // Any offset of a free area may begin a cell, or a record whose cell
    // header was overwritten. Freeing a cell writes a free-block header (next
    // block, size) over its first four bytes, which hold the payload size,
    // the rowid and the start of the record header; where those four bytes
    // look like one, the record is read from the column types after them.
    void sweep(const uchar* p, int from, int to)
    {
        Record r;
        for (int o = from; o < to;) {
            if (p[o] != 0 && (scan.cell(p, o, to, true, r) || scan.record(p, o, to, true, r))) {
                take(r);
                o = std::max(r.end, o + 1);
                continue;
            }
            if (o + 4 < to) {
                const int size = int(be16(p + o + 2));
                const int next = int(be16(p + o));
                if (size >= 4 && size <= to - o && (next == 0 || next >= o + size)) {
                    const bool got = scan.headless(p, o + 4, o + size, false, r)
                        || (t.rowidColumn == 0 && scan.headless(p, o + 4, o + size, true, r));
                    if (got) {
                        take(r);
                        o = std::max(r.end, o + 1);
                        continue;
                    }
                }
            }
            ++o;
        }
    }

    // Free blocks and the gap before the cell content of a table leaf page.
    void freeSpace(const uchar* p, int h)
    {
        const int cells = int(be16(p + h + 3));
        const int gapStart = h + 8 + 2 * cells;
        int content = int(be16(p + h + 5));
        if (content == 0)
            content = 65536;
        if (gapStart < content && content <= usable)
            sweep(p, gapStart, content);
        int fb = int(be16(p + h + 1));
        int guard = usable / 4;
        while (fb != 0 && fb >= gapStart && fb + 4 <= usable && guard-- > 0) {
            const int size = int(be16(p + fb + 2));
            const int end = std::min(fb + size, usable);
            if (size >= 4)
                sweep(p, fb, end);
            const int next = int(be16(p + fb));
            if (next != 0 && next <= fb + 3)
                break;
            fb = next;
        }
    }

    // A page that held rows: a table leaf is read cell by cell; a freelist
    // trunk, which may have been a leaf before, is swept past its list of
    // pages. Other pages (overflow, index, interior) hold no records.
    // `now` is the page in use when it is a leaf of the table.
    void oldPage(quint32 n, const uchar* p, bool tableTree, int from, const uchar* now)
    {
        const int h = n == 1 ? 100 : 0;
        if (from > 0) {
            sweep(p, from, usable);
        } else if (p[h] == 0x0d) {
            cellsOf(p, h, !tableTree, now);
            freeSpace(p, h);
        }
    }

    // Every copy of a page older than the one in use: in the log, and in the
    // file under the log.
    void sweepOlderCopies(const std::vector<quint32>& ordered)
    {
        for (quint32 n : ordered) {
            const uchar* now = d.page(n);
            const bool tree = treePages.contains(n);
            auto it = d.versions.constFind(n);
            std::vector<const uchar*> older;
            if (it != d.versions.constEnd())
                for (const uchar* v : it.value())
                    if (v != now)
                        older.push_back(v);
            if (const uchar* f = d.filePage(n); f && f != now)
                older.push_back(f);
            const bool liveLeaf = tree && now && now[n == 1 ? 100 : 0] == 0x0d;
            for (const uchar* v : older)
                oldPage(n, v, tree, 0, liveLeaf ? now : nullptr);
        }
    }

    // Pages on the freelist now: a trunk past its list, a free leaf whole.
    void sweepFreePages(const std::vector<quint32>& ordered)
    {
        for (quint32 n : ordered) {
            const uchar* p = d.page(n);
            if (!p)
                continue;
            if (trunks.contains(n)) {
                const int count = int(std::min<quint32>(be32(p + 4), quint32(usable - 8) / 4));
                oldPage(n, p, false, 8 + 4 * count, nullptr);
            } else if (freeLeaves.contains(n)) {
                oldPage(n, p, false, 0, nullptr);
            }
        }
    }

    // Files mapped from this size on have their table walked from both ends.
    static constexpr qint64 kWalkAhead = qint64(8) << 20;
    const SqliteCarver::Impl& d;
    const CarveTable& t;
    const int usable;
    Scan scan;
    QSet<quint32> treePages;
    std::vector<quint32> leaves;
    QSet<quint32> trunks, freeLeaves;
    KeySet liveKeys, liveRowKeys;
    std::vector<int> nowCells;  // sorted offsets of the live cells of the page in use
    std::vector<Candidate> candidates;
    bool liveRead = false;
    size_t candidateCap = 0;  // finds kept waiting at most; 0 until counted
    KeyIndex found;              // a key's first row in `out`
    std::vector<int> nextSame;  // for each row of `out`, the next one of its key, -1 for none
    QVector<CarvedRow> out;
};

} // namespace

QVector<CarvedRow> SqliteCarver::carve(const CarveTable& t) const
{
    if (!d->valid || t.affinities.isEmpty() || t.rootPage < 1 || quint32(t.rootPage) > d->pageCount)
        return {};
    return Carve(*d, t).run();
}

bool SqliteCarver::readTable(sqlite3* db, const QString& table, CarveTable& out)
{
    out = CarveTable();
    if (!db)
        return false;
    sqlite3_stmt* st = nullptr;
    const QByteArray name = table.toUtf8();
    bool ok = false;
    if (sqlite3_prepare_v2(db, "SELECT rootpage, sql FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            out.rootPage = sqlite3_column_int(st, 0);
            const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            ok = out.rootPage > 0 && !sql.simplified().contains(QLatin1String("WITHOUT ROWID"), Qt::CaseInsensitive);
        }
    }
    sqlite3_finalize(st);
    if (!ok)
        return false;
    st = nullptr;
    int pkCount = 0, pkColumn = -1;
    bool pkInteger = false;
    if (sqlite3_prepare_v2(db, "SELECT name, type, pk FROM pragma_table_info(?1)", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    sqlite3_bind_text(st, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString column = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))).toUpper();
        // SQLite's rules for a column's affinity from its declared type.
        char a = 'N';
        if (type.contains(QLatin1String("INT")))
            a = 'I';
        else if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
                 || type.contains(QLatin1String("TEXT")))
            a = 'T';
        else if (type.contains(QLatin1String("BLOB")) || type.isEmpty())
            a = 'B';
        else if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
                 || type.contains(QLatin1String("DOUB")))
            a = 'R';
        if (sqlite3_column_int(st, 2) > 0) {
            ++pkCount;
            pkColumn = out.names.size();
            pkInteger = type == QLatin1String("INTEGER");
        }
        out.names << column;
        out.affinities << a;
    }
    sqlite3_finalize(st);
    if (pkCount == 1 && pkInteger)
        out.rowidColumn = pkColumn;
    return !out.names.isEmpty();
}

} // namespace Collect
