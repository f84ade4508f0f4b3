#include "BackupPlist.h"

#include "PlistText.h"

#include "BackupPath.h"

#include <QVector>

#include <plist/plist.h>

#include <cstring>

namespace BackupPlist {
namespace {

QVariant convert(plist_t node, int depth)
{
    if (!node || depth > 64)
        return QVariant();
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(qulonglong(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING:
        return QVariant(plisttext::stringOf(node));
    case PLIST_KEY:
        // Keys are read while walking their dictionary; a key node standing
        // alone carries nothing of use (and libplist's getter for it aborts
        // on a key holding a NUL character).
        return QVariant(QString());
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        const QByteArray bytes(d, int(len));
        free(d);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        // libplist 2.2 counts dates from 2001-01-01.
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 ms = (qint64(sec) + kMacEpochOffset) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case PLIST_UID: {
        Uid u;
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        u.value = v;
        return QVariant::fromValue(u);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            list.append(convert(plist_array_get_item(node, i), depth + 1));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            return map;
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), convert(value, depth + 1));
            free(key);
        }
        free(it);
        return map;
    }
    default:
        return QVariant();
    }
}

// ------------------------------------------------------------ nesting check
// libplist reads nested arrays and dictionaries by recursion: a property list
// nested a few hundred thousand levels deep would overflow the stack. Both
// formats are looked over first, without recursion, and refused when they nest
// deeper than any real one.

bool startsWith(const char* p, const char* end, const char* text)
{
    const size_t n = std::strlen(text);
    return size_t(end - p) >= n && std::memcmp(p, text, n) == 0;
}

const char* findText(const char* p, const char* end, const char* text)
{
    const size_t n = std::strlen(text);
    for (; size_t(end - p) >= n; ++p)
        if (std::memcmp(p, text, n) == 0)
            return p + n;
    return end;
}

bool xmlNestingWithin(const QByteArray& data, int maxDepth)
{
    const char* p = data.constData();
    const char* const end = p + data.size();
    int depth = 0;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            return true;
        if (startsWith(p, end, "<!--")) {
            p = findText(p + 4, end, "-->");
            continue;
        }
        if (startsWith(p, end, "<![CDATA[")) {
            p = findText(p + 9, end, "]]>");
            continue;
        }
        if (startsWith(p, end, "<?")) {
            p = findText(p + 2, end, "?>");
            continue;
        }
        ++p;
        const bool closing = p < end && *p == '/';
        if (closing)
            ++p;
        const char* name = p;
        while (p < end && *p != '>' && *p != '/' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            ++p;
        const size_t len = size_t(p - name);
        const bool container = (len == 5 && std::memcmp(name, "array", 5) == 0)
                               || (len == 4 && std::memcmp(name, "dict", 4) == 0);
        const char* close = static_cast<const char*>(std::memchr(p, '>', size_t(end - p)));
        if (!close)
            return true;  // an unfinished tag: the parser refuses it
        const bool empty = close > p && close[-1] == '/';
        p = close + 1;
        if (!container || empty)
            continue;
        if (closing) {
            if (depth > 0)
                --depth;
        } else if (++depth > maxDepth) {
            return false;
        }
    }
    return true;
}

quint64 bigEndian(const uchar* p, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool binaryNestingWithin(const QByteArray& data, int maxDepth)
{
    const auto* base = reinterpret_cast<const uchar*>(data.constData());
    const quint64 size = quint64(data.size());
    if (size < 8 + 32)
        return true;  // too short to hold anything: the parser refuses it
    const uchar* trailer = base + size - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 count = bigEndian(trailer + 8, 8);
    const quint64 root = bigEndian(trailer + 16, 8);
    const quint64 table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || count > size
        || root >= count || table >= size || (size - table) / quint64(offsetSize) < count)
        return true;  // malformed: left to the parser, which refuses it

    const auto offsetOf = [&](quint64 index) { return bigEndian(base + table + index * quint64(offsetSize), offsetSize); };
    // The objects an array, set or dictionary refers to, as a range of
    // references; none for other objects.
    struct Refs {
        quint64 at = 0;
        quint64 n = 0;
    };
    const auto refsOf = [&](quint64 index, Refs* refs) -> bool {
        const quint64 off = offsetOf(index);
        if (off >= size)
            return false;
        const uchar marker = base[off];
        const int type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) {
            *refs = Refs();
            return true;
        }
        quint64 n = marker & 0x0F;
        quint64 at = off + 1;
        if (n == 0x0F) {
            if (at >= size || (base[at] >> 4) != 0x1)
                return false;
            const int bytes = 1 << (base[at] & 0x0F);
            if (bytes > 8 || at + 1 + quint64(bytes) > size)
                return false;
            n = bigEndian(base + at + 1, bytes);
            at += 1 + quint64(bytes);
        }
        if (type == 0xD) {
            if (n > size)
                return false;
            n *= 2;
        }
        if (n > size || at + n * quint64(refSize) > size)
            return false;
        *refs = Refs{at, n};
        return true;
    };

    // Longest chain of containers from the root, walked with an explicit
    // stack; each object is measured once, and a cycle is refused. The
    // object count is bounded by the input's size, so one slot each is fine.
    constexpr int kUnknown = -1;
    constexpr int kOnPath = -2;
    QVector<int> height(int(count), kUnknown);  // containers below, themselves included
    struct Frame {
        quint64 index;
        Refs refs;
        quint64 next;
        int best;
    };
    QVector<Frame> stack;
    Refs r;
    if (!refsOf(root, &r))
        return true;
    stack.append(Frame{root, r, 0, 0});
    height[int(root)] = kOnPath;
    while (!stack.isEmpty()) {
        if (stack.size() > maxDepth)
            return false;
        Frame& f = stack.last();
        if (f.next < f.refs.n) {
            const quint64 child = bigEndian(base + f.refs.at + f.next * quint64(refSize), refSize);
            ++f.next;
            if (child >= count)
                return true;  // malformed
            const int known = height.at(int(child));
            if (known == kOnPath)
                return false;  // an object that contains itself
            if (known != kUnknown) {
                f.best = qMax(f.best, known);
                if (stack.size() + f.best > maxDepth)
                    return false;
                continue;
            }
            Refs cr;
            if (!refsOf(child, &cr))
                return true;  // malformed
            if (cr.n == 0) {
                // A scalar, or an empty container (one level).
                const int type = base[offsetOf(child)] >> 4;
                const int h = (type == 0xA || type == 0xC || type == 0xD) ? 1 : 0;
                height[int(child)] = h;
                f.best = qMax(f.best, h);
                continue;
            }
            height[int(child)] = kOnPath;
            stack.append(Frame{child, cr, 0, 0});
            continue;
        }
        const int h = f.best + 1;
        height[int(f.index)] = h;
        stack.removeLast();
        if (!stack.isEmpty())
            stack.last().best = qMax(stack.last().best, h);
    }
    return height.at(int(root)) <= maxDepth;
}

// libplist aborts the process when it hands out a dictionary key holding a
// NUL character, so such lists never reach it. In XML a NUL is not allowed
// at all, neither as a byte nor as a character reference.
bool xmlHoldsNul(const QByteArray& data)
{
    if (data.contains('\0'))
        return true;
    for (int at = data.indexOf("&#"); at >= 0; at = data.indexOf("&#", at + 2)) {
        int i = at + 2;
        const bool hex = i < data.size() && (data.at(i) == 'x' || data.at(i) == 'X');
        if (hex)
            ++i;
        const int digits = i;
        while (i < data.size() && data.at(i) == '0')
            ++i;
        if (i > digits && i < data.size() && data.at(i) == ';')
            return true;
    }
    return false;
}

bool binaryKeyHoldsNul(const QByteArray& data)
{
    const auto* base = reinterpret_cast<const uchar*>(data.constData());
    const quint64 size = quint64(data.size());
    if (size < 8 + 32)
        return false;
    const uchar* trailer = base + size - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 count = bigEndian(trailer + 8, 8);
    const quint64 table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || count > size
        || table >= size || (size - table) / quint64(offsetSize) < count)
        return false;  // malformed: the parser refuses it
    const auto offsetOf = [&](quint64 index) { return bigEndian(base + table + index * quint64(offsetSize), offsetSize); };
    // The length field of an object: the low nibble, or an integer after
    // the marker when the nibble is 0xF. False when it does not fit.
    const auto lengthOf = [&](quint64 off, quint64* n, quint64* at) {
        *n = base[off] & 0x0F;
        *at = off + 1;
        if (*n != 0x0F)
            return true;
        if (*at >= size || (base[*at] >> 4) != 0x1)
            return false;
        const int bytes = 1 << (base[*at] & 0x0F);
        if (bytes > 8 || *at + 1 + quint64(bytes) > size)
            return false;
        *n = bigEndian(base + *at + 1, bytes);
        *at += 1 + quint64(bytes);
        return true;
    };
    for (quint64 i = 0; i < count; ++i) {
        const quint64 off = offsetOf(i);
        if (off >= size || (base[off] >> 4) != 0xD)
            continue;
        quint64 n = 0, at = 0;
        if (!lengthOf(off, &n, &at) || n > size || at + n * quint64(refSize) > size)
            continue;
        for (quint64 k = 0; k < n; ++k) {
            const quint64 key = bigEndian(base + at + k * quint64(refSize), refSize);
            if (key >= count)
                continue;
            const quint64 keyOff = offsetOf(key);
            if (keyOff >= size)
                continue;
            const int type = base[keyOff] >> 4;
            quint64 len = 0, from = 0;
            if ((type != 0x5 && type != 0x6 && type != 0x7) || !lengthOf(keyOff, &len, &from))
                continue;
            const quint64 unit = type == 0x6 ? 2 : 1;
            if (len > size || from + len * unit > size)
                continue;
            for (quint64 c = 0; c < len; ++c) {
                if (unit == 1 ? base[from + c] == 0 : (base[from + 2 * c] == 0 && base[from + 2 * c + 1] == 0))
                    return true;
            }
        }
    }
    return false;
}

QVariant resolve(const QVariantList& objects, const QVariant& v)
{
    if (!v.canConvert<Uid>() || v.userType() != qMetaTypeId<Uid>())
        return v;
    const quint64 idx = v.value<Uid>().value;
    if (idx >= quint64(objects.size()))
        return QVariant();
    QVariant obj = objects.at(int(idx));
    // NSData / NSMutableData archived as a dictionary with NS.data.
    if (obj.type() == QVariant::Map) {
        const QVariantMap m = obj.toMap();
        if (m.contains(QStringLiteral("NS.data")))
            return m.value(QStringLiteral("NS.data"));
    }
    return obj;
}

} // namespace

bool nestingWithin(const QByteArray& data, int maxDepth)
{
    if (data.startsWith("bplist"))
        return binaryNestingWithin(data, maxDepth);
    return xmlNestingWithin(data, maxDepth);
}

QVariant parse(const QByteArray& data)
{
    if (data.size() < 8)
        return QVariant();
    if (!nestingWithin(data, kMaxNesting))
        return QVariant();
    if (data.startsWith("bplist") ? binaryKeyHoldsNul(data) : xmlHoldsNul(data))
        return QVariant();
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root)
        return QVariant();
    const QVariant v = convert(root, 0);
    plist_free(root);
    return v;
}

LoadResult load(const QString& path, QVariant* out, qint64 maxBytes)
{
    // Only a regular file is read (a FIFO would wait for ever, a device
    // such as /dev/zero never ends, a link leads out of the backup), and
    // never more than its size.
    QByteArray data;
    switch (BackupPath::readRegular(path, &data, maxBytes)) {
    case BackupPath::FileState::Missing: return LoadResult::Missing;
    case BackupPath::FileState::Error:
    case BackupPath::FileState::Refused: return LoadResult::Unreadable;  // there, but not a file to read
    case BackupPath::FileState::TooLarge: return LoadResult::Malformed;
    case BackupPath::FileState::Regular: break;
    }
    const QVariant v = parse(data);
    if (!v.isValid())
        return LoadResult::Malformed;
    if (out)
        *out = v;
    return LoadResult::Ok;
}

QVariantMap keyedArchiverRoot(const QVariant& archive)
{
    const QVariantMap top = archive.toMap();
    const QVariantList objects = top.value(QStringLiteral("$objects")).toList();
    const QVariant rootRef = top.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"));
    if (objects.isEmpty() || !rootRef.isValid())
        return QVariantMap();
    const QVariant root = resolve(objects, rootRef);
    if (root.type() != QVariant::Map)
        return QVariantMap();
    QVariantMap result = root.toMap();
    for (auto it = result.begin(); it != result.end(); ++it)
        it.value() = resolve(objects, it.value());
    return result;
}

} // namespace BackupPlist
