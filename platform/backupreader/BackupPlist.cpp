#include "BackupPlist.h"

#include "PlistCheck.h"
#include "PlistText.h"

#include "BackupPath.h"

#include <plist/plist.h>

#include <cstring>
#include <limits>
#include <memory>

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

bool readFileRecord(const QByteArray& data, FileRecord* out)
{
    if (data.size() < 8 || !plistcheck::safeToParse(data, kMaxNesting))
        return false;
    plist_t parsed = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &parsed);
    const std::unique_ptr<void, PlistFree> top(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT)
        return false;
    plist_t objects = lastItem(parsed, "$objects");
    plist_t topRef = lastItem(parsed, "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !topRef
        || plist_get_node_type(topRef) != PLIST_DICT)
        return false;
    const uint32_t count = plist_array_get_size(objects);
    plist_t rootRef = lastItem(topRef, "root");
    if (!rootRef || plist_get_node_type(rootRef) != PLIST_UID)
        return false;
    uint64_t rootIndex = 0;
    plist_get_uid_val(rootRef, &rootIndex);
    if (rootIndex >= count)
        return false;
    plist_t root = plist_array_get_item(objects, uint32_t(rootIndex));
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return false;

    plist_t fields[6] = {};
    static const char* const kNames[6] = {"Size", "ProtectionClass", "Mode", "LastModified", "EncryptionKey",
                                          "NS.data"};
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
        for (int i = 0; i < 6; ++i)
            if (strcmp(key, kNames[i]) == 0)
                fields[i] = value;
        free(key);
    }
    free(it);
    // A root that is itself a data wrapper is left to the general reading.
    if (fields[5])
        return false;

    constexpr quint64 kSigned = quint64(std::numeric_limits<qint64>::max());
    constexpr quint64 kUnsigned32 = std::numeric_limits<quint32>::max();
    FileRecord r;
    quint64 v = 0;
    if (!fields[0] || !smallUint(fields[0], kSigned, &v))
        return false;
    r.size = qint64(v);
    for (int i : {1, 2}) {
        v = 0;
        if (fields[i] && !smallUint(fields[i], kUnsigned32, &v))
            return false;
        (i == 1 ? r.protectionClass : r.mode) = quint32(v);
    }
    v = 0;
    if (fields[3] && !smallUint(fields[3], kSigned, &v))
        return false;
    r.modified = qint64(v);

    // The key: data in place, or (as archived) a reference to an object that
    // is the data or wraps it in NS.data.
    if (plist_t key = fields[4]) {
        if (plist_get_node_type(key) == PLIST_UID) {
            uint64_t index = 0;
            plist_get_uid_val(key, &index);
            plist_t object = index < count ? plist_array_get_item(objects, uint32_t(index)) : nullptr;
            if (object && plist_get_node_type(object) == PLIST_DICT)
                r.encryptionKey = dataOf(lastItem(object, "NS.data"));
            else
                r.encryptionKey = dataOf(object);
        } else {
            r.encryptionKey = dataOf(key);
        }
    }
    *out = r;
    return true;
}

} // namespace BackupPlist
