#pragma once
// Paths that come from a backup's manifest are outside data: these checks keep
// them inside the backup folder or the working folder.

#include <QByteArray>
#include <QString>

#include <functional>

namespace BackupPath {

// A file id is 40 lower- or upper-case hexadecimal digits, nothing else.
bool isValidFileId(const QString& fileId);

// A relative path from the manifest is acceptable when it passes the one
// path rule (CheckedName::relative: not empty, not absolute, no drive, no NUL
// byte, no backslash, no empty, "." or ".." part, bounded lengths); a
// refused one is named in the log with its cause.
bool isSafeRelativePath(const QString& relativePath);

// A domain is used as one folder name: a single part by the same rule.
bool isSafeDomain(const QString& domain);

// root + "/" + relative when the relative path is safe (and the result,
// cleaned, still lies under root); empty otherwise.
QString safeJoin(const QString& root, const QString& relativePath);

// Where a backup stores the content of a file id: <backup>/<id[0:2]>/<id>,
// or the flat <backup>/<id> layout of older backups when only that exists.
// Empty for an invalid id.
QString storedFilePath(const QString& backupFolder, const QString& fileId);
// The same, only when it is a regular file reached without a link (neither
// the file nor its prefix folder may be one); empty when the content is
// missing or is anything else. `refused` (when given) tells the second case:
// something is there, but not a regular file of the backup.
QString existingStoredFile(const QString& backupFolder, const QString& fileId, bool* refused = nullptr);

// What a look at a file of a backup found.
enum class FileState {
    Regular,   // a regular file, opened
    Missing,   // nothing of that name
    Refused,   // a link, FIFO, device, socket or folder: never read
    Error,     // there, but it cannot be opened (permissions, I/O)
    TooLarge,  // a regular file beyond the size a reader accepts
};

// Opens a file the backup provides for reading, never following a link in its
// last component and never waiting on a FIFO or a device: only a regular
// file gives a descriptor (blocking reads, close-on-exec). -1 otherwise, with
// the reason in *state; *size receives the file's size.
int openRegular(const QString& path, FileState* state, qint64* size = nullptr);
// The same below an open folder: `relative` is walked one component at a
// time from `folderFd`, refusing a link at any step.
int openRegularAt(int folderFd, const QByteArray& relative, FileState* state, qint64* size = nullptr);

// Opens the stored content of a file id inside an open backup folder
// (<id[0:2]>/<id>, else the flat <id>), as openRegularAt does: never through
// a link, only a regular file.
int openStoredAt(int backupFolderFd, const QString& fileId, FileState* state, qint64* size = nullptr);
// A path that names exactly the file open on `fd` (its entry under
// /proc/self/fd), for libraries that take a path: the file cannot be swapped
// for a link between the check and their open. Empty where there is none.
QString descriptorPath(int fd);

// Reads a whole regular file opened as above, never more than `maxBytes`
// (TooLarge when it is larger) and never more than the size it had when
// opened. Missing/Refused/Error as for openRegular.
FileState readRegular(const QString& path, QByteArray* out, qint64 maxBytes);

// Copies a regular file (as openRegular accepts it) to a new file `to`,
// created exclusively with owner-only permissions; never more bytes than the
// source had when opened. On failure nothing is left at `to` and *err (when
// given) holds the errno of a failed write (ENOSPC for a full disk), 0 when
// the source was at fault.
// Every write goes through `write` when one is given (contract of ::write).
using WriteFn = std::function<long(int fd, const char* data, unsigned long size)>;
FileState copyRegular(const QString& from, const QString& to, int* err = nullptr, const WriteFn& write = WriteFn());
// The same from a descriptor openRegular gave (read from its current offset,
// at most `size` bytes).
bool copyFromFd(int in, qint64 size, const QString& to, int* err = nullptr, const WriteFn& write = WriteFn());

} // namespace BackupPath
