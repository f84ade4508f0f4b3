#pragma once
// Writing what an archive from outside holds: every folder on the way is
// opened (and made when missing) without following a link in its place, and
// every file is created fresh, so no link inside the destination can
// redirect a write and no existing file is overwritten.

#include <QString>

namespace nofollow {

// rel is a name that passed pathrule::relativeName (RelativeName.h); any
// other is refused here too.
//
// The folder rel below root ("" for root itself), made where missing; a
// descriptor to close, or -1 (a link on the way, or the folder cannot be
// made).
int openFolder(const QString& root, const QString& rel);
// A new file rel below root, its folders made; never one that exists and
// never through a link. A descriptor to close, or -1.
int createFile(const QString& root, const QString& rel);
// All n bytes, whatever the writes take; false on an error.
bool writeAll(int fd, const char* p, qint64 n);

// An archive entry's name as a path below the destination: the rule of
// pathrule::relativeName (RelativeName.h) with its usual limits; with
// skipEmptyParts, "a//b" and "a/./b" read as "a/b".
QString archiveEntryPath(const QString& name, bool* isDir, bool skipEmptyParts);

} // namespace nofollow
