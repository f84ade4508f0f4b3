#pragma once
// The one rule for a relative name that comes from outside: an entry of an
// archive (a local backup file, the scanning plugin, a firmware), a file a
// backup's list names, a line of a list file. Every reader that turns such a
// name into a place on disk goes through it, so a crafted name is refused the
// same way everywhere.
//
// A name is refused when it could land anywhere but below the destination,
// or is odd enough to be a trick:
// - empty, absolute ("/..."), with a drive ("c:..." or any "?:" start), a
//   backslash or a NUL;
// - with a ".." part, even one that would stay inside;
// - with an empty or "." part ("a//b", "a/./b"), unless the caller lets
//   such parts be skipped (zip programs write them);
// - longer than the limits: the whole name, the number of parts, one part
//   in the file system's encoding.
// A trailing "/" names a folder.
//
// The name only says where; writing there goes through nofollow (NoFollowWrite.h),
// which follows no link inside the destination and overwrites nothing.

#include <QString>

namespace pathrule {

struct NameLimits {
    int maxChars = 1024;     // the whole name
    int maxParts = 0;        // parts of the path; 0: any number
    int maxPartBytes = 255;  // one part, encoded as the file system takes it
};

enum class EmptyParts {
    Refuse, // "a//b" and "a/./b" are refused
    Skip,   // ... read as "a/b"
};

// The name as a path below the destination, without a trailing "/"
// (*isDir tells whether it named a folder), or "" when it is refused.
QString relativeName(const QString& name, bool* isDir = nullptr, EmptyParts emptyParts = EmptyParts::Refuse,
                     const NameLimits& limits = NameLimits());

// A file's name exactly as given: passes the rule with nothing skipped and
// names no folder.
bool isSafeFileName(const QString& name, const NameLimits& limits = NameLimits());

// Where a name lands below `destination` (absolute, cleaned), or "" when the
// name is refused or the destination is not an absolute folder path.
QString destinationPath(const QString& destination, const QString& name, const NameLimits& limits = NameLimits());

enum class Links {
    Lexical,  // both paths made absolute and cleaned; the disk is not asked
    Resolved, // both in their canonical form (links resolved); a path that
              // does not exist lies inside nothing
};

// "Is inside": whether `path` lies strictly below `folder`, by whole names
// (/a/bc is not below /a/b). The root folder "/" holds nothing, and an empty
// folder or path is inside nothing.
bool isInside(const QString& path, const QString& folder, Links links = Links::Lexical);

// The path exists and leads where it is written: no link anywhere on the way
// and none at its end.
bool leadsWhereWritten(const QString& path);

} // namespace pathrule
