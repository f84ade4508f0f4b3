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

// Seconds between 1970-01-01 and 2001-01-01.
constexpr qint64 kMacEpochOffset = 978307200;

} // namespace BackupPlist

Q_DECLARE_METATYPE(BackupPlist::Uid)
