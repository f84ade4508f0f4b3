#pragma once
// Writing what an archive from outside holds: every folder on the way is
// opened (and made when missing) without following a link in its place, and
// every file is created fresh, so no link inside the destination can
// redirect a write and no existing file is overwritten.
//
// Only a CheckedName is taken, so no unchecked text from outside can be
// walked down; an invalid (refused) name is refused here too.

#include "CheckedName.h"

#include <QString>

namespace nofollow {

// The folder rel below root, made where missing; a descriptor to close, or
// -1 (a link on the way, or the folder cannot be made).
int openFolder(const QString& root, const CheckedName& rel);
// A new file rel below root, its folders made; never one that exists and
// never through a link. A descriptor to close, or -1.
int createFile(const QString& root, const CheckedName& rel);
// All n bytes, whatever the writes take; false on an error.
bool writeAll(int fd, const char* p, qint64 n);

// An archive entry's name as a path below the destination
// (CheckedName::entry with the usual limits; invalid when refused); with
// skipEmptyParts, "a//b" and "a/./b" read as "a/b".
CheckedName archiveEntryPath(const QString& name, bool* isDir, bool skipEmptyParts);

} // namespace nofollow
