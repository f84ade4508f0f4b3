/*
 * Turns file ids and relative paths taken from a backup into paths or open descriptors, and reads
 * or copies the content behind them. The path functions answer with a string after looking at the
 * disk, so the entry can still change before it is used. The descriptor functions open first and
 * check the type on the open file, so the check and the later reads concern the same file. Both
 * openers finish in keepRegular, and reading and copying take the size it reports as their upper
 * bound. A descriptor handed out belongs to the caller, who closes it.
 */
#include "BackupPath.h"

#include "CheckedName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupPath {

bool isValidFileId(const QString& fileId)
{
    if (fileId.size() != 40)
        return false;
    for (const QChar c : fileId) {
        const ushort u = c.unicode();
        // Plain ASCII ranges, because QChar's own digit test also accepts digits of other scripts;
        // the toLatin1 conversions further down rely on this.
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

bool isSafeRelativePath(const QString& relativePath)
{
    return CheckedName::relative(relativePath, CheckedName::Limits(), nullptr, "BackupPath").isValid();
}

bool isSafeDomain(const QString& domain)
{
    return CheckedName::part(domain, CheckedName::Limits(), nullptr, "BackupPath").isValid();
}

QString safeJoin(const QString& root, const QString& relativePath)
{
    if (root.isEmpty() || !isSafeRelativePath(relativePath))
        return QString();
    // Both sides are made absolute and cleaned so that the prefix test compares like with like:
    // root "/a/b/../c" becomes "/a/c", and "x/y" below it "/a/c/x/y".
    const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString joined = QDir::cleanPath(cleanRoot + QLatin1Char('/') + relativePath);
    // The slash belongs to the prefix: without it "/a/cd" would count as lying under "/a/c".
    if (!joined.startsWith(cleanRoot + QLatin1Char('/')))
        return QString();
    return joined;
}

QString storedFilePath(const QString& backupFolder, const QString& fileId)
{
    if (!isValidFileId(fileId))
        return QString();
    // Lower case is the spelling looked up on disk, which matters where the file system tells case
    // apart.
    const QString id = fileId.toLower();
    const QString nested = backupFolder + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
    if (QFileInfo::exists(nested))
        return nested;
    const QString flat = backupFolder + QLatin1Char('/') + id;
    if (QFileInfo::exists(flat))
        return flat;
    // With neither file present the nested path is still returned, so a non-empty result does not
    // prove that the content exists.
    return nested;
}

QString existingStoredFile(const QString& backupFolder, const QString& fileId, bool* refused)
{
    if (refused)
        *refused = false;
    if (!isValidFileId(fileId))
        return QString();
    const QByteArray folder = QFile::encodeName(backupFolder);
    const QByteArray id = fileId.toLower().toLatin1();
    const QByteArray prefix = folder + '/' + id.left(2);
    struct stat st;
    // The prefix folder must be a real folder of the backup: a link there
    // would lead every file below it elsewhere.
    if (::lstat(prefix.constData(), &st) == 0) {
        // A prefix that is not a folder marks the id as refused, yet the flat layout below still
        // gets its turn.
        if (!S_ISDIR(st.st_mode)) {
            if (refused)
                *refused = true;
        } else if (::lstat((prefix + '/' + id).constData(), &st) == 0) {
            if (S_ISREG(st.st_mode))
                return backupFolder + QLatin1Char('/') + QLatin1String(id.left(2)) + QLatin1Char('/')
                       + QLatin1String(id);
            // Something other than a regular file at the nested place ends the search; the flat
            // layout is not tried.
            if (refused)
                *refused = true;
            return QString();
        }
    }
    if (::lstat((folder + '/' + id).constData(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            // Clears the mark a bad prefix may have left, since the flat file is a valid answer.
            if (refused)
                *refused = false;
            return backupFolder + QLatin1Char('/') + QLatin1String(id);
        }
        if (refused)
            *refused = true;
    }
    return QString();
}

namespace {

FileState stateOf(int err)
{
    switch (err) {
    // ENOTDIR counts as missing because a file in the middle of a path means nothing can exist
    // below it.
    case ENOENT:
    case ENOTDIR:
        return FileState::Missing;
    case ELOOP:   // O_NOFOLLOW met a link
    case ENXIO:   // a FIFO without a writer, a socket
    case ENODEV:
    case EISDIR:
        return FileState::Refused;
    default:
        return FileState::Error;
    }
}

// Finishes an open: only a regular file is kept, and its reads block as usual
// (O_NONBLOCK was only there so that opening a FIFO cannot wait).
int keepRegular(int fd, FileState* state, qint64* size)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *state = FileState::Error;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *state = FileState::Refused;
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Written only for a file that is kept; after a failure the caller sees the -1 the openers
    // stored beforehand.
    if (size)
        *size = qint64(st.st_size);
    *state = FileState::Regular;
    return fd;
}

constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

long plainWrite(int fd, const char* data, unsigned long size)
{
    return long(::write(fd, data, size));
}

} // namespace

int openRegular(const QString& path, FileState* state, qint64* size)
{
    FileState local;
    if (!state)
        state = &local;
    if (size)
        *size = -1;
    // A NUL would end the C string early, and open would then act on a shorter path than the one
    // given.
    if (path.isEmpty() || path.contains(QChar(0))) {
        *state = FileState::Missing;
        return -1;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), kOpenFlags);
    if (fd < 0) {
        *state = stateOf(errno);
        return -1;
    }
    return keepRegular(fd, state, size);
}

int openRegularAt(int folderFd, const QByteArray& relative, FileState* state, qint64* size)
{
    FileState local;
    if (!state)
        state = &local;
    if (size)
        *size = -1;
    // An empty path or a leading, trailing or doubled slash yields an empty part, which the loop
    // refuses.
    const QList<QByteArray> parts = relative.split('/');
    // Starts as the caller's descriptor and then becomes each folder opened on the way; the
    // comparisons with folderFd make sure only the latter are closed. For "ab/abcd", "ab" is
    // opened below folderFd, "abcd" below "ab", and "ab" is closed.
    int dir = folderFd;
    for (int i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts.at(i);
        if (part.isEmpty() || part == "." || part == ".." || part.contains('\0')) {
            if (dir != folderFd)
                ::close(dir);
            *state = FileState::Refused;
            return -1;
        }
        const bool last = i == parts.size() - 1;
        const int fd = ::openat(dir, part.constData(), last ? kOpenFlags : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Saved at once, because the close that follows may overwrite errno.
        const int err = errno;
        if (dir != folderFd)
            ::close(dir);
        if (fd < 0) {
            // A link or a file where a folder should be is refused as well.
            *state = (!last && (err == ENOTDIR || err == ELOOP)) ? FileState::Refused : stateOf(err);
            return -1;
        }
        if (last)
            return keepRegular(fd, state, size);
        dir = fd;
    }
    *state = FileState::Missing;
    return -1;
}

int openStoredAt(int backupFolderFd, const QString& fileId, FileState* state, qint64* size)
{
    FileState local;
    if (!state)
        state = &local;
    if (!isValidFileId(fileId)) {
        *state = FileState::Refused;
        return -1;
    }
    const QByteArray id = fileId.toLower().toLatin1();
    int fd = openRegularAt(backupFolderFd, id.left(2) + '/' + id, state, size);
    // Only a missing nested file leads to the flat layout. Unlike in existingStoredFile, a prefix
    // that is a link or a file ends the lookup as refused.
    if (fd >= 0 || *state != FileState::Missing)
        return fd;
    return openRegularAt(backupFolderFd, id, state, size);
}

QString descriptorPath(int fd)
{
    if (fd < 0)
        return QString();
    // Looked up once per process. The path returned is good only while fd stays open.
    static const bool proc = QFileInfo(QStringLiteral("/proc/self/fd")).isDir();
    return proc ? QStringLiteral("/proc/self/fd/%1").arg(fd) : QString();
}

FileState readRegular(const QString& path, QByteArray* out, qint64 maxBytes)
{
    FileState state;
    qint64 size = -1;
    const int fd = openRegular(path, &state, &size);
    if (fd < 0)
        return state;
    // The second limit keeps the size within the int that QByteArray is given.
    if (size > maxBytes || size > qint64(std::numeric_limits<int>::max() - 1)) {
        ::close(fd);
        return FileState::TooLarge;
    }
    QByteArray data(int(size), Qt::Uninitialized);
    qint64 done = 0;
    // Never more than the size seen at the open: a file that grows while it
    // is read is cut there.
    while (done < size) {
        const ssize_t n = ::read(fd, data.data() + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return FileState::Error;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    // A file that shrank after the open gives what was there: opened at 100 bytes and cut to 60,
    // it yields 60 and still counts as Regular.
    data.truncate(int(done));
    if (out)
        *out = data;
    return FileState::Regular;
}

bool copyFromFd(int in, qint64 size, const QString& to, int* err, const WriteFn& write)
{
    if (err)
        *err = 0;
    const QByteArray target = QFile::encodeName(to);
    // O_EXCL makes an existing target fail here, before the unlink below could remove a file this
    // call did not create.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        if (err)
            *err = errno;
        return false;
    }
    // The const reference keeps the chosen function object alive until the end of the call.
    const WriteFn& put = write ? write : WriteFn(plainWrite);
    // Between 1 byte and 1 MiB: size 0 gives 1, 300 gives 300, and 5 MiB is copied in pieces of 1
    // MiB.
    QByteArray buffer(int(qMin<qint64>(qMax<qint64>(size, 1), 1 << 20)), Qt::Uninitialized);
    qint64 left = size;
    bool ok = true;
    int failure = 0;
    while (ok && left > 0) {
        const ssize_t n = ::read(in, buffer.data(), size_t(qMin<qint64>(left, buffer.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;  // cut while read: what was there is kept
            break;
        }
        left -= n;
        const char* p = buffer.constData();
        qint64 rest = n;
        // A write may take only part of the data: after 1000 of 4096 bytes, the next call gets the
        // remaining 3096.
        while (rest > 0) {
            // Cleared so that a write function failing without setting errno is not judged by a
            // stale value; that case is reported as ENOSPC.
            errno = 0;
            const long w = put(out, p, static_cast<unsigned long>(rest));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                failure = (w == 0 || errno == 0) ? ENOSPC : errno;
                ok = false;
                break;
            }
            p += w;
            rest -= w;
        }
    }
    // Closing can report a delayed write error. The close stands first in the condition so that it
    // runs in any case, while an earlier failure keeps its own code.
    if (::close(out) != 0 && ok) {
        failure = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(target.constData());
        if (err)
            *err = failure;
    }
    return ok;
}

FileState copyRegular(const QString& from, const QString& to, int* err, const WriteFn& write)
{
    if (err)
        *err = 0;
    FileState state;
    qint64 size = -1;
    const int in = openRegular(from, &state, &size);
    if (in < 0)
        return state;
    const bool ok = copyFromFd(in, size, to, err, write);
    ::close(in);
    // Error with *err at 0 points to the source; any other value comes from creating, writing or
    // closing the target.
    return ok ? FileState::Regular : FileState::Error;
}

} // namespace BackupPath
