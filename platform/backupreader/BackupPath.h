#pragma once
// Paths that come from a backup's manifest are outside data: these checks keep
// them inside the backup folder or the working folder.

#include <QString>

namespace BackupPath {

// A file id is 40 lower- or upper-case hexadecimal digits, nothing else.
bool isValidFileId(const QString& fileId);

// A relative path from the manifest is acceptable when it is not empty, not
// absolute, has no NUL byte, no backslash and no empty, "." or ".." component.
bool isSafeRelativePath(const QString& relativePath);

// A domain is used as one folder name: no separators, no NUL, not "." / "..".
bool isSafeDomain(const QString& domain);

// root + "/" + relative when the relative path is safe (and the result,
// cleaned, still lies under root); empty otherwise.
QString safeJoin(const QString& root, const QString& relativePath);

// Where a backup stores the content of a file id: <backup>/<id[0:2]>/<id>,
// or the flat <backup>/<id> layout of older backups when only that exists.
// Empty for an invalid id.
QString storedFilePath(const QString& backupFolder, const QString& fileId);
// The same, only when it is a regular file (one look per layout); empty when
// the content is missing.
QString existingStoredFile(const QString& backupFolder, const QString& fileId);

} // namespace BackupPath
