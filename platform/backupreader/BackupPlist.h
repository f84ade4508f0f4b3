#pragma once
// Small reading layer over libplist: a property list (XML or binary) turned
// into QVariant values (dict -> QVariantMap, array -> QVariantList, data ->
// QByteArray, date -> QDateTime UTC, uid -> BackupPlist::Uid).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include "PlistCheck.h"

namespace BackupPlist {

struct Uid {
    quint64 value = 0;
};

enum class LoadResult { Ok, Missing, Unreadable, Malformed };

constexpr int kMaxNesting = plistcheck::kMaxNesting;

// Parses a whole property list. Malformed input, input nested deeper than
// kMaxNesting, and a dictionary key holding a NUL character (libplist
// cannot hand such a key out) give an invalid QVariant; NUL characters in
// string values are kept.
QVariant parse(const QByteArray& data);
// Whether the arrays and dictionaries of a property list (XML or binary) nest
// at most `maxDepth` deep; a quick look that never recurses (see PlistCheck.h).
bool nestingWithin(const QByteArray& data, int maxDepth);
// Reads a regular file and parses it: a link, FIFO, device or folder in its
// place is Unreadable, a file beyond maxBytes Malformed.
LoadResult load(const QString& path, QVariant* out, qint64 maxBytes = 64 * 1024 * 1024);

// Resolves an NSKeyedArchiver archive: the object at $top.root with UID
// references replaced by their objects (one level deep for dictionaries,
// NS.data wrappers unwrapped to QByteArray). Invalid when it is not one.
QVariantMap keyedArchiverRoot(const QVariant& archive);

// The metadata of a file a backup's Manifest.db lists (its "MBFile"
// archive): what keyedArchiverRoot() of parse() gives for Size,
// ProtectionClass, Mode, LastModified and EncryptionKey, read without turning
// the whole archive into QVariant values.
struct FileRecord {
    qint64 size = 0;
    quint32 protectionClass = 0;
    quint32 mode = 0;
    qint64 modified = 0;
    QByteArray encryptionKey;
};
// True when the archive has the usual layout and was read into out; false
// when it is not an archive or has a layout this quick reading leaves to
// keyedArchiverRoot(parse()) (a value of an unusual type, say).
bool readFileRecord(const QByteArray& data, FileRecord* out);
// The same reading straight from the bytes of a binary archive, without
// libplist: true only for an archive that libplist parses whole and that
// readFileRecord() reads to the same values; false for anything else
// (another format, an object type or size it does not follow, an archive
// readFileRecord() refuses), which is then left to readFileRecord().
bool readBinaryFileRecord(const QByteArray& data, FileRecord* out);
// The same from bytes held elsewhere (a database row), not copied.
bool readBinaryFileRecord(const char* data, int size, FileRecord* out);
// The same fields the general way, through keyedArchiverRoot(parse()), for
// every layout it reads; false when the archive gives no valid Size.
bool readFileRecordGeneral(const QByteArray& data, FileRecord* out);

// Seconds between 1970-01-01 and 2001-01-01.
constexpr qint64 kMacEpochOffset = 978307200;

} // namespace BackupPlist

Q_DECLARE_METATYPE(BackupPlist::Uid)
