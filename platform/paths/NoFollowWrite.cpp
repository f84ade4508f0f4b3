/*
 * Creates folders and files below a root one path part at a time, each opened relative to the
 * descriptor of the folder before it. openFolder and createFile share openAt, which opens the root
 * and lets walkDown make and enter the parts. Folders made before a failure stay on disk.
 */
#include "NoFollowWrite.h"

#include <QFile>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nofollow {

namespace {

// Walks `count` parts down from dirFd (which it closes).
int walkDown(int dirFd, const QStringList& parts, int count)
{
    int fd = dirFd;
    for (int i = 0; i < count && fd >= 0; ++i) {
        const QByteArray leaf = QFile::encodeName(parts.at(i));
        if (::mkdirat(fd, leaf.constData(), 0755) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        // mkdirat also reports EEXIST for a link or a plain file of that name; this open is what
        // refuses both, and the -1 then ends the loop.
        const int sub = ::openat(fd, leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = sub;
    }
    return fd;
}

int openAt(const QString& root, const QStringList& parts, int count)
{
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0)
        return -1;
    return walkDown(rootFd, parts, count);
}

} // namespace

int openFolder(const QString& root, const CheckedName& rel)
{
    if (!rel.isValid())
        return -1;
    const QStringList parts = rel.parts();
    return openAt(root, parts, parts.size());
}

int createFile(const QString& root, const CheckedName& rel)
{
    if (!rel.isValid())
        return -1;
    const QStringList parts = rel.parts();
    // All parts but the last are folders: "a/b/c.txt" walks down 2, while "c.txt" walks down 0 and
    // gets the root's own descriptor.
    const int dirFd = openAt(root, parts, parts.size() - 1);
    if (dirFd < 0)
        return -1;
    const int fd = ::openat(dirFd, QFile::encodeName(parts.last()).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ::close(dirFd);
    return fd;
}

bool writeAll(int fd, const char* p, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as an error, otherwise the loop could spin forever.
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

CheckedName archiveEntryPath(const QString& name, bool* isDir, bool skipEmptyParts)
{
    return CheckedName::entry(name, isDir,
                              skipEmptyParts ? CheckedName::EmptyParts::Skip : CheckedName::EmptyParts::Refuse);
}

} // namespace nofollow
