#include "BackupPlist.h"

#include "PlistCheck.h"
#include "PlistText.h"

#include "BackupPath.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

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
    return plistcheck::nestingWithin(data, maxDepth);
}

QVariant parse(const QByteArray& data)
{
    if (data.size() < 8)
        return QVariant();
    if (!plistcheck::safeToParse(data, kMaxNesting))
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

namespace {

// The value of the last entry named `name` in a dictionary (the one a
// QVariantMap built from it keeps), null when there is none.
plist_t lastItem(plist_t dict, const char* name)
{
    plist_t found = nullptr;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    if (!it)
        return nullptr;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!key)
            break;
        if (strcmp(key, name) == 0)
            found = value;
        free(key);
    }
    free(it);
    return found;
}

// An unsigned integer that QVariant converts without surprises.
bool smallUint(plist_t node, quint64 limit, quint64* v)
{
    if (plist_get_node_type(node) != PLIST_UINT)
        return false;
    uint64_t u = 0;
    plist_get_uint_val(node, &u);
    if (u > limit)
        return false;
    *v = u;
    return true;
}

QByteArray dataOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_DATA)
        return QByteArray();
    char* d = nullptr;
    uint64_t len = 0;
    plist_get_data_val(node, &d, &len);
    const QByteArray bytes(d, int(len));
    free(d);
    return bytes;
}

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};

} // namespace

bool readFileRecordGeneral(const QByteArray& data, FileRecord* out)
{
    const QVariantMap root = keyedArchiverRoot(parse(data));
    if (root.isEmpty())
        return false;
    bool ok = false;
    const qlonglong size = root.value(QStringLiteral("Size")).toLongLong(&ok);
    if (!ok || size < 0)
        return false;
    out->size = size;
    out->protectionClass = root.value(QStringLiteral("ProtectionClass")).toUInt();
    out->mode = root.value(QStringLiteral("Mode")).toUInt();
    out->modified = root.value(QStringLiteral("LastModified")).toLongLong();
    const QVariant key = root.value(QStringLiteral("EncryptionKey"));
    out->encryptionKey = key.type() == QVariant::ByteArray ? key.toByteArray() : QByteArray();
    return true;
}

namespace {

// The archive's object table and the root object of a keyed archive; null
// when the top is not shaped as one or the root is not a dictionary.
plist_t archiveRoot(plist_t top, plist_t* objects, uint32_t* count)
{
    if (!top || plist_get_node_type(top) != PLIST_DICT)
        return nullptr;
    *objects = lastItem(top, "$objects");
    plist_t topRef = lastItem(top, "$top");
    if (!*objects || plist_get_node_type(*objects) != PLIST_ARRAY || !topRef
        || plist_get_node_type(topRef) != PLIST_DICT)
        return nullptr;
    *count = plist_array_get_size(*objects);
    plist_t rootRef = lastItem(topRef, "root");
    if (!rootRef || plist_get_node_type(rootRef) != PLIST_UID)
        return nullptr;
    uint64_t rootIndex = 0;
    plist_get_uid_val(rootRef, &rootIndex);
    if (rootIndex >= *count)
        return nullptr;
    plist_t root = plist_array_get_item(*objects, uint32_t(rootIndex));
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return nullptr;
    return root;
}

// The fields of a file record, in this order, as the last entry of each
// name in the root dictionary gives them.
enum RecordField { kSize, kProtectionClass, kMode, kLastModified, kEncryptionKey, kDataWrapper, kRecordFields };

bool recordFields(plist_t root, plist_t (&fields)[kRecordFields])
{
    static const char* const kNames[kRecordFields] = {"Size", "ProtectionClass", "Mode", "LastModified",
                                                      "EncryptionKey", "NS.data"};
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    if (!it)
        return false;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, it, &key, &value);
        if (!key)
            break;
        for (int i = 0; i < kRecordFields; ++i)
            if (strcmp(key, kNames[i]) == 0)
                fields[i] = value;
        free(key);
    }
    free(it);
    return true;
}

// The numbers of a record: the size is required, the others default to 0;
// each must be an unsigned integer within the range its field holds.
bool recordNumbers(const plist_t (&fields)[kRecordFields], FileRecord* r)
{
    constexpr quint64 kSigned = quint64(std::numeric_limits<qint64>::max());
    constexpr quint64 kUnsigned32 = std::numeric_limits<quint32>::max();
    quint64 v = 0;
    if (!fields[kSize] || !smallUint(fields[kSize], kSigned, &v))
        return false;
    r->size = qint64(v);
    for (int i : {kProtectionClass, kMode}) {
        v = 0;
        if (fields[i] && !smallUint(fields[i], kUnsigned32, &v))
            return false;
        (i == kProtectionClass ? r->protectionClass : r->mode) = quint32(v);
    }
    v = 0;
    if (fields[kLastModified] && !smallUint(fields[kLastModified], kSigned, &v))
        return false;
    r->modified = qint64(v);
    return true;
}

// The key: data in place, or (as archived) a reference to an object that is
// the data or wraps it in NS.data.
QByteArray recordKey(plist_t key, plist_t objects, uint32_t count)
{
    if (plist_get_node_type(key) != PLIST_UID)
        return dataOf(key);
    uint64_t index = 0;
    plist_get_uid_val(key, &index);
    plist_t object = index < count ? plist_array_get_item(objects, uint32_t(index)) : nullptr;
    if (object && plist_get_node_type(object) == PLIST_DICT)
        return dataOf(lastItem(object, "NS.data"));
    return dataOf(object);
}

} // namespace

bool readFileRecord(const QByteArray& data, FileRecord* out)
{
    if (data.size() < 8 || !plistcheck::safeToParse(data, kMaxNesting))
        return false;
    plist_t parsed = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &parsed);
    const std::unique_ptr<void, PlistFree> top(parsed);
    plist_t objects = nullptr;
    uint32_t count = 0;
    plist_t root = archiveRoot(parsed, &objects, &count);
    if (!root)
        return false;
    plist_t fields[kRecordFields] = {};
    if (!recordFields(root, fields))
        return false;
    // A root that is itself a data wrapper is left to the general reading.
    if (fields[kDataWrapper])
        return false;
    FileRecord r;
    if (!recordNumbers(fields, &r))
        return false;
    if (fields[kEncryptionKey])
        r.encryptionKey = recordKey(fields[kEncryptionKey], objects, count);
    *out = r;
    return true;
}

namespace {

// A binary property list read in place, for the one archive a backup holds
// thousands of: the file records of Manifest.db. Before anything is read,
// every object reachable from the top is checked as libplist checks it while
// parsing (and as plistcheck::safeToParse looks the list over before that):
// offsets inside the object area, lengths inside it, references to existing
// objects, keys that are strings without a NUL, no object containing itself.
// Whatever this reader does not follow (other object types, sizes of 3, 5, 6
// or 7 bytes, nesting beyond a few levels) makes it give up, so an answer
// from here is always one the libplist way would give.
class BinaryList
{
public:
    struct Object {
        int type = -1;    // the high nibble of the marker
        int nibble = 0;   // its low nibble
        quint64 length = 0;
        quint64 at = 0;   // where the payload starts
    };

    BinaryList(const char* data, int size)
        : m_base(reinterpret_cast<const uchar*>(data)), m_size(quint64(qMax(size, 0)))
    {
    }

    // Whether the trailer is sound and every object reachable from the top
    // is one this reader follows.
    bool open()
    {
        if (m_size < 8 + 32 || std::memcmp(m_base, "bplist00", 8) != 0)
            return false;
        const uchar* trailer = m_base + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = number(trailer + 8, 8);
        m_top = number(trailer + 16, 8);
        m_table = number(trailer + 24, 8);
        if (!plainWidth(m_offsetSize) || !plainWidth(m_refSize) || m_count == 0 || m_top >= m_count
            || m_table < 8 || m_table >= m_size - 32 || m_count > (m_size - 32 - m_table) / quint64(m_offsetSize))
            return false;
        // A file record has a few dozen objects: their marks fit on the
        // stack, so reading thousands of records takes nothing from the heap.
        if (m_count <= kInlineStates) {
            std::fill(m_inlineState, m_inlineState + m_count, quint8(0));
            m_states = m_inlineState;
        } else {
            m_heapState.assign(size_t(m_count), 0);
            m_states = m_heapState.data();
        }
        return check(m_top, 0);
    }

    quint64 top() const { return m_top; }

    // Only after open(): every reachable object has been checked.
    Object object(quint64 index) const
    {
        Object o;
        read(index, &o);
        return o;
    }
    quint64 reference(const Object& container, quint64 i) const
    {
        return number(m_base + container.at + i * quint64(m_refSize), m_refSize);
    }
    quint64 number(const Object& o) const { return number(m_base + o.at, widthOf(o)); }
    QByteArray bytes(const Object& o) const
    {
        return QByteArray(reinterpret_cast<const char*>(m_base + o.at), int(o.length));
    }
    // The value of the last entry named `name` (as libplist's dictionary
    // iteration and a QVariantMap both keep the last), type -1 when none.
    Object lastValue(const Object& dict, const char* name) const
    {
        Object found;
        lastValues(dict, &name, 1, &found);
        return found;
    }
    // The same for several names in one walk over the keys.
    void lastValues(const Object& dict, const char* const* names, int count, Object* found) const
    {
        size_t lengths[8];
        for (int k = 0; k < count && k < 8; ++k)
            lengths[k] = std::strlen(names[k]);
        quint64 last[8];
        std::fill(last, last + 8, dict.length);  // none
        for (quint64 i = 0; i < dict.length; ++i) {
            const Object key = object(reference(dict, i));
            for (int k = 0; k < count && k < 8; ++k)
                if (key.length == lengths[k] && std::memcmp(m_base + key.at, names[k], lengths[k]) == 0)
                    last[k] = i;
        }
        for (int k = 0; k < count && k < 8; ++k)
            found[k] = last[k] < dict.length ? object(reference(dict, dict.length + last[k])) : Object();
    }

private:
    static bool plainWidth(int w) { return w == 1 || w == 2 || w == 4 || w == 8; }

    static quint64 number(const uchar* p, int bytes)
    {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    static int widthOf(const Object& o) { return o.type == 0x1 ? 1 << o.nibble : o.nibble + 1; }

    // The object's marker, length and payload, all inside the object area.
    bool read(quint64 index, Object* o) const
    {
        const quint64 off = number(m_base + m_table + index * quint64(m_offsetSize), m_offsetSize);
        if (off < 8 || off >= m_table)
            return false;
        o->type = m_base[off] >> 4;
        o->nibble = m_base[off] & 0x0F;
        o->at = off + 1;
        const quint64 room = m_table - o->at;
        switch (o->type) {
        case 0x0:  // false, true
            return o->nibble == 0x8 || o->nibble == 0x9;
        case 0x1:  // integers of 1, 2, 4 or 8 bytes
            return o->nibble <= 3 && quint64(1) << o->nibble <= room;
        case 0x8:  // references of 1, 2 or 4 bytes
            return (o->nibble == 0 || o->nibble == 1 || o->nibble == 3) && quint64(o->nibble + 1) <= room;
        case 0x4:  // data
        case 0x5:  // ASCII text
        case 0xA:  // array
        case 0xD:  // dictionary
            break;
        default:
            return false;
        }
        o->length = quint64(o->nibble);
        if (o->nibble == 0x0F) {
            // The length as an integer object of its own.
            if (room < 1 || (m_base[o->at] >> 4) != 0x1 || (m_base[o->at] & 0x0F) > 3)
                return false;
            const int bytes = 1 << (m_base[o->at] & 0x0F);
            if (quint64(bytes) + 1 > room)
                return false;
            o->length = number(m_base + o->at + 1, bytes);
            o->at += 1 + quint64(bytes);
        }
        const quint64 left = m_table - o->at;
        const quint64 unit = o->type == 0xA ? quint64(m_refSize) : o->type == 0xD ? 2 * quint64(m_refSize) : 1;
        return o->length <= left / unit;
    }

    bool check(quint64 index, int depth)
    {
        if (index >= m_count || depth > kDepth)
            return false;
        quint8& state = m_states[size_t(index)];
        if (state == kChecked)
            return true;
        if (state == kOnPath)
            return false;  // an object that contains itself
        Object o;
        if (!read(index, &o))
            return false;
        if (o.type == 0xA || o.type == 0xD) {
            state = kOnPath;
            const quint64 keys = o.type == 0xD ? o.length : 0;
            for (quint64 i = 0; i < keys; ++i) {
                Object key;
                const quint64 k = reference(o, i);
                if (k >= m_count || !read(k, &key) || key.type != 0x5
                    || std::memchr(m_base + key.at, 0, size_t(key.length)))
                    return false;
            }
            const quint64 refs = o.type == 0xD ? 2 * o.length : o.length;
            for (quint64 i = keys; i < refs; ++i)
                if (!check(reference(o, i), depth + 1))
                    return false;
        }
        state = kChecked;
        return true;
    }

    static constexpr int kDepth = 16;
    static constexpr quint8 kOnPath = 1;
    static constexpr quint8 kChecked = 2;

    const uchar* m_base;
    quint64 m_size;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_top = 0;
    quint64 m_table = 0;
    static constexpr quint64 kInlineStates = 128;
    quint8 m_inlineState[kInlineStates];
    std::vector<quint8> m_heapState;
    quint8* m_states = nullptr;
};

} // namespace

bool readBinaryFileRecord(const QByteArray& data, FileRecord* out)
{
    return readBinaryFileRecord(data.constData(), data.size(), out);
}

bool readBinaryFileRecord(const char* data, int size, FileRecord* out)
{
    if (!data)
        return false;
    BinaryList list(data, size);
    if (!list.open())
        return false;
    using Object = BinaryList::Object;
    const Object top = list.object(list.top());
    if (top.type != 0xD)
        return false;
    const Object objects = list.lastValue(top, "$objects");
    const Object topRef = list.lastValue(top, "$top");
    if (objects.type != 0xA || topRef.type != 0xD)
        return false;
    const Object rootRef = list.lastValue(topRef, "root");
    if (rootRef.type != 0x8 || list.number(rootRef) >= objects.length)
        return false;
    const Object root = list.object(list.reference(objects, list.number(rootRef)));
    if (root.type != 0xD)
        return false;
    static const char* const kNames[6] = {"Size", "ProtectionClass", "Mode", "LastModified", "EncryptionKey",
                                          "NS.data"};
    Object fields[6];
    list.lastValues(root, kNames, 6, fields);
    // A root that is itself a data wrapper is left to the general reading.
    if (fields[5].type >= 0)
        return false;

    constexpr quint64 kSigned = quint64(std::numeric_limits<qint64>::max());
    constexpr quint64 kUnsigned32 = std::numeric_limits<quint32>::max();
    // An absent field reads as 0; one of another type, or beyond its limit,
    // is left to the general reading.
    bool ok = true;
    auto field = [&](int index, quint64 limit, bool required) -> quint64 {
        const Object& v = fields[index];
        if (v.type < 0 && !required)
            return 0;
        if (v.type != 0x1 || list.number(v) > limit) {
            ok = false;
            return 0;
        }
        return list.number(v);
    };
    FileRecord r;
    r.size = qint64(field(0, kSigned, true));
    r.protectionClass = quint32(field(1, kUnsigned32, false));
    r.mode = quint32(field(2, kUnsigned32, false));
    r.modified = qint64(field(3, kSigned, false));
    if (!ok)
        return false;

    // The key: data in place, or (as archived) a reference to an object that
    // is the data or wraps it in NS.data.
    Object key = fields[4];
    if (key.type == 0x8) {
        const quint64 index = list.number(key);
        key = index < objects.length ? list.object(list.reference(objects, index)) : Object();
        if (key.type == 0xD)
            key = list.lastValue(key, "NS.data");
    }
    if (key.type == 0x4)
        r.encryptionKey = list.bytes(key);
    *out = r;
    return true;
}

} // namespace BackupPlist
