/*
 * Creates output folders and files under cleaned names that are unique within their folder, and
 * keeps the file list, byte total and first error of a run. Sink::create() hands out an OutFile,
 * which is filled through write() or copyFrom(); close() then reports it back to the sink, whereas
 * an open file destroyed without it is removed. In count-only mode files have no descriptor and
 * just their sizes are added up, under the same naming steps. A source that cannot be read fails
 * its own output alone, while an error on the writing side is recorded in the sink.
 */
#include "ExportFiles.h"

#include "BackupPath.h"
#include "CheckedName.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ExportFiles {

namespace {

// Longest extension kept whole when a long name is shortened.
constexpr int kMaxSuffix = 16;

// Position of the extension's dot, or -1 when the name has none worth keeping.
int suffixDot(const QString& name)
{
    // A leading dot, a trailing dot and an extension of more than 16 characters do not count:
    // ".profile" and "name." give -1, "photo.jpeg" gives 5.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.size() - dot > kMaxSuffix + 1 || dot == name.size() - 1)
        return -1;
    return dot;
}

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool isDiskFull(int err)
{
    // EDQUOT is the user's quota and EFBIG a file larger than the file system or the process limit
    // allows; setError() reports them like a full disk.
    return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

// Opens a file to copy: only a regular file, reached through no link in its
// last two steps (its folder and itself) - where a backup could put one to
// lead the copy elsewhere, such as a prefix folder of stored files. A FIFO
// or a device is refused without waiting on it (*refused set). -1 with errno
// otherwise.
int openSource(const QString& source, qint64* size, bool* refused)
{
    *refused = false;
    const QByteArray path = QFile::encodeName(source);
    const int slash = path.lastIndexOf('/');
    // "/a/b.jpg" splits into "/a" and "b.jpg", "/b.jpg" into "/" and "b.jpg", and a bare "b.jpg"
    // is looked up in ".".
    const QByteArray folder = slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
    const QByteArray name = path.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        errno = EISDIR;
        return -1;
    }
    // O_NOFOLLOW guards just the last step of a path, so the folder is opened by itself first and
    // the file then relative to that descriptor. Opening the whole path at once would follow a
    // link standing in for the folder.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        *refused = errno == ELOOP || errno == ENOTDIR;
        return -1;
    }
    BackupPath::FileState state = BackupPath::FileState::Missing;
    const int fd = BackupPath::openRegularAt(dir, name, &state, size);
    // Saved before close(), which may overwrite errno.
    const int openErr = errno;
    ::close(dir);
    if (fd < 0) {
        *refused = state == BackupPath::FileState::Refused;
        errno = *refused ? EINVAL : openErr;
    }
    return fd;
}

} // namespace

CheckedName::TextRules nameRules(const QString& fallback)
{
    CheckedName::TextRules rules;
    rules.fallback = fallback;
    rules.odd = CheckedName::TextRules::Odd::Replace;
    rules.portable = true;
    rules.maxBytes = kMaxNameBytes;
    return rules;
}

QString sanitizeName(const QString& name, const QString& fallback)
{
    return CheckedName::fromText(name, nameRules(fallback)).text();
}

// Numbers below 2 leave the name alone, so the first try is the plain name. The tag goes before
// the extension to keep the file type: "photo.jpg" with 2 gives "photo (2).jpg", and "README"
// gives "README (2)".
QString numberedName(const QString& name, int n)
{
    if (n <= 1)
        return name;
    const int dot = suffixDot(name);
    const QString tag = QStringLiteral(" (%1)").arg(n);
    if (dot < 0)
        return name + tag;
    return name.left(dot) + tag + name.mid(dot);
}

// ------------------------------------------------------------------ OutFile

OutFile::OutFile(Sink* sink, int fd, const QString& path) : m_sink(sink), m_fd(fd), m_path(path) {}

OutFile::~OutFile()
{
    // A descriptor still open here means close() was not reached, so the partial file is deleted.
    // After close(), or in count-only mode, m_fd is -1 and nothing is removed.
    if (m_fd >= 0)
        discard();
}

bool OutFile::fail(const QString& what, int err)
{
    m_failed = true;
    m_sink->setError(what, m_path, err);
    return false;
}

bool OutFile::writeOut(const char* data, qint64 size)
{
    // One write may take fewer bytes than asked, so the loop moves on by what was accepted and
    // m_written stays exact even when a later piece fails. Each request is capped at 1 GiB, so 2.5
    // GiB needs at least three.
    while (size > 0) {
        const unsigned long chunk = static_cast<unsigned long>(qMin<qint64>(size, 1LL << 30));
        // Cleared so that a hook returning -1 without setting errno can be told apart; that case,
        // like a write of 0 bytes, is reported as ENOSPC.
        errno = 0;
        const long n = m_sink->m_hook ? m_sink->m_hook(m_fd, data, chunk) : long(::write(m_fd, data, chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(QStringLiteral("Could not write"), n == 0 || errno == 0 ? ENOSPC : errno);
        data += n;
        size -= n;
        m_written += n;
    }
    return true;
}

bool OutFile::sourceFailed(const QString& source, int err)
{
    // The output is given up, but the export goes on with the other items.
    m_failed = true;
    // Kept in the file and not passed to Sink::setError(), whose error stands for the whole
    // export.
    m_sourceError = QStringLiteral("Could not read %1: %2.").arg(QDir::toNativeSeparators(source), errorText(err));
    return false;
}

bool OutFile::flush()
{
    if (m_buffer.isEmpty())
        return true;
    const bool ok = writeOut(m_buffer.constData(), m_buffer.size());
    // Emptied after a failure too: part of the block may already be in the file, and writeOut()
    // has marked the output failed, so nothing is tried again.
    m_buffer.clear();
    return ok;
}

bool OutFile::count(qint64 bytes)
{
    if (m_failed || !m_sink->m_countOnly)
        return false;
    m_written += qMax<qint64>(0, bytes);
    return true;
}

bool OutFile::write(const char* data, qint64 size)
{
    if (m_sink->m_countOnly)
        return count(size);
    if (m_failed || m_fd < 0)
        return false;
    // Small pieces gather until they would reach kBlock, which also keeps the int casts in range.
    // A piece that reaches it goes straight out, but after flush(), so the bytes keep their order.
    if (m_buffer.size() + size < Sink::kBlock) {
        if (m_buffer.capacity() < Sink::kBlock)
            m_buffer.reserve(int(Sink::kBlock));
        m_buffer.append(data, int(size));
        return true;
    }
    return flush() && writeOut(data, size);
}

// ------------------------------------------------------------- SourceFile

SourceFile::SourceFile(const QString& path) : m_path(path)
{
    m_fd = openSource(path, &m_size, &m_refused);
    // Read right after openSource(), before another call can change errno; copyFrom() turns it
    // into the message later.
    m_error = m_fd < 0 ? errno : 0;
}

SourceFile::~SourceFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QDateTime SourceFile::lastModified() const
{
    struct stat st;
    // Asks the open descriptor, not the path, so the time belongs to the very file being copied
    // even if the path has since been replaced.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

bool OutFile::copyFrom(const QString& source, const std::function<bool(qint64)>& progress)
{
    if (m_failed || m_fd < 0 || !flush())
        return false;
    SourceFile in(source);
    return copyFrom(in, progress);
}

bool OutFile::copyFrom(SourceFile& from, const std::function<bool(qint64)>& progress)
{
    // Buffered bytes must go out first, because the copy below writes to m_fd directly and would
    // otherwise land ahead of them. In count-only mode there is no descriptor and this returns
    // false; count() takes the size instead.
    if (m_failed || m_fd < 0 || !flush())
        return false;
    const QString& source = from.m_path;
    const qint64 size = from.m_size;
    const int in = from.m_fd;
    if (in < 0 && from.m_refused) {
        m_failed = true;
        m_sourceError = QStringLiteral("Could not read %1: it is not a regular file (a link, FIFO or device).")
                            .arg(QDir::toNativeSeparators(source));
        return false;
    }
    if (in < 0)
        return sourceFailed(source, from.m_error);
    posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Never more than the file held when it was opened.
    qint64 left = size;
    bool ok = true;
    // The kernel copies between the files without passing the bytes through
    // this process; file systems that cannot, and written-through hooks,
    // take the buffered path.
    bool kernel = !m_sink->m_hook;
    // Copying in steps of at most 16 MiB gives the progress callback regular turns to stop: a 40
    // MiB file takes at least three.
    constexpr qint64 kKernelChunk = 16 << 20;
    while (kernel && left > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, m_fd, nullptr, size_t(qMin(left, kKernelChunk)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL
                      || errno == EBADF || errno == ETXTBSY) && m_written == 0) {
            kernel = false;  // not offered here: copy through a buffer
            break;
        }
        if (n < 0) {
            ok = fail(QStringLiteral("Could not write"), errno);
            break;
        }
        if (n == 0)
            break;
        m_written += n;
        left -= n;
        if (progress && !progress(n)) {
            // A stop sets m_stopped but not m_failed, so close() would accept the partial file.
            // After a false return the file has to be discarded or destroyed, not closed.
            m_stopped = true;
            ok = false;
            break;
        }
    }
    if (ok && !kernel && !m_stopped && m_written == 0) {
        QByteArray buffer(int(Sink::kBlock), Qt::Uninitialized);
        while (left > 0) {
            const ssize_t n = ::read(in, buffer.data(), size_t(qMin<qint64>(left, buffer.size())));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = sourceFailed(source, errno);
                break;
            }
            if (n == 0)
                break;
            left -= n;
            if (!writeOut(buffer.constData(), n)) {
                ok = false;
                break;
            }
            if (progress && !progress(n)) {
                m_stopped = true;
                ok = false;
                break;
            }
        }
    }
    return ok;
}

bool OutFile::close(const QDateTime& modified)
{
    // Nothing exists on disk in this mode, yet the file is reported with its counted size, so the
    // sink's total grows as in a real export.
    if (m_sink->m_countOnly && !m_failed) {
        m_sink->fileDone(m_path, m_written);
        return true;
    }
    if (m_fd < 0)
        return false;
    // The flush comes before the times are set, since a later write would move the modification
    // time to now.
    bool ok = !m_failed && flush();
    if (ok && modified.isValid()) {
        const qint64 ms = modified.toMSecsSinceEpoch();
        struct timespec times[2];
        times[0].tv_sec = time_t(ms / 1000);
        times[0].tv_nsec = long((ms % 1000) * 1000000);
        // Division rounds toward zero, so times before 1970 leave a negative remainder, which
        // futimens() does not accept. For -1500 ms the parts are -1 s and -500000000 ns, corrected
        // to -2 s and 500000000 ns.
        if (times[0].tv_nsec < 0) {
            times[0].tv_sec -= 1;
            times[0].tv_nsec += 1000000000L;
        }
        times[1] = times[0];
        // Some file systems refuse times; the content is what matters.
        futimens(m_fd, times);
    }
    // Some file systems report a failed write no earlier than close(), so its result counts too.
    // The descriptor is given up either way and must not be closed again.
    const int rc = ::close(m_fd);
    const int err = errno;
    m_fd = -1;
    if (ok && rc != 0)
        ok = fail(QStringLiteral("Could not write"), err);
    if (!ok) {
        ::unlink(QFile::encodeName(m_path).constData());
        return false;
    }
    // Reached just by complete files, so one that failed appears in neither the list nor the byte
    // total.
    m_sink->fileDone(m_path, m_written);
    return true;
}

void OutFile::discard()
{
    // To be called in place of close(), not after it: the path is unlinked even when the
    // descriptor is already closed.
    if (m_sink->m_countOnly)
        return;  // nothing was made; the path may be someone else's file
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    ::unlink(QFile::encodeName(m_path).constData());
}

// --------------------------------------------------------------------- Sink

void Sink::reset()
{
    // Forgets the names and folders handed out, so that numbering starts afresh. The hook and the
    // count-only setting stay as they are.
    m_folders.clear();
    m_names.clear();
    m_files.clear();
    m_bytes = 0;
    m_error.clear();
    m_diskFull = false;
}

void Sink::fileDone(const QString& path, qint64 bytes)
{
    m_files.append(path);
    m_bytes += bytes;
}

void Sink::setError(const QString& what, const QString& path, int err)
{
    // The first error wins, since later ones are often just its consequences; m_diskFull belongs
    // to that same error.
    if (!m_error.isEmpty())
        return;
    m_diskFull = isDiskFull(err);
    if (m_diskFull)
        m_error = QStringLiteral("The disk is full: could not write %1 (%2).")
                      .arg(QDir::toNativeSeparators(path), errorText(err));
    else
        m_error = QStringLiteral("%1 %2: %3.").arg(what, QDir::toNativeSeparators(path), errorText(err));
}

QString Sink::folder(const QString& parent, const QString& name)
{
    const QString clean = CheckedName::fromText(name, nameRules()).text();
    const QString key = parent + QLatin1Char('/') + clean;
    // Asking again for the same parent and cleaned name returns the folder chosen the first time,
    // even if it had to be numbered.
    const auto known = m_folders.constFind(key);
    if (known != m_folders.constEnd())
        return known.value();
    QSet<QString>& taken = m_names[parent];
    for (int n = 1; n < 100000; ++n) {
        const QString candidate = numberedName(clean, n);
        // Names are compared case-folded because some file systems ignore case: after "Anna", a
        // request for "anna" gives "anna (2)" on every disk.
        if (taken.contains(candidate.toCaseFolded()))
            continue;
        const QString path = parent + QLatin1Char('/') + candidate;
        const QByteArray native = QFile::encodeName(path);
        // The disk is not looked at here, so a folder that would get a number because of an
        // existing file keeps its plain name in the count.
        if (m_countOnly) {
            taken.insert(candidate.toCaseFolded());
            m_folders.insert(key, path);
            return path;
        }
        if (::mkdir(native.constData(), 0777) != 0) {
            const int err = errno;
            // lstat() does not follow links, so a link to a folder fails the S_ISDIR test and the
            // next number is tried.
            struct stat st;
            // A plain folder left from before is used again; anything else
            // of that name (a file, a link) is left alone.
            if (err != EEXIST || ::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                if (err == EEXIST) {
                    taken.insert(candidate.toCaseFolded());
                    continue;
                }
                setError(QStringLiteral("Could not create the folder"), path, err);
                return QString();
            }
        }
        taken.insert(candidate.toCaseFolded());
        m_folders.insert(key, path);
        return path;
    }
    setError(QStringLiteral("Could not create the folder"), parent + QLatin1Char('/') + clean, EEXIST);
    return QString();
}

// Returns a new object that the caller must delete, or null with the sink's error set. The file
// refers back to this sink, which has to outlive it.
OutFile* Sink::create(const QString& dir, const QString& name)
{
    const QString clean = CheckedName::fromText(name, nameRules()).text();
    QSet<QString>& taken = m_names[dir];
    for (int n = 1; n < 100000; ++n) {
        const QString candidate = numberedName(clean, n);
        const QString folded = candidate.toCaseFolded();
        if (taken.contains(folded))
            continue;
        const QString path = dir + QLatin1Char('/') + candidate;
        if (m_countOnly) {
            taken.insert(folded);
            return new OutFile(this, -1, path);
        }
        // O_EXCL makes the check for an existing name and the creation one step, so a file already
        // in the folder is not overwritten; on EEXIST the next number is tried.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        taken.insert(folded);
        if (fd >= 0)
            return new OutFile(this, fd, path);
        if (errno == EEXIST)
            continue;
        setError(QStringLiteral("Could not create"), path, errno);
        return nullptr;
    }
    setError(QStringLiteral("Could not create"), dir + QLatin1Char('/') + clean, EEXIST);
    return nullptr;
}

bool Sink::writeFile(const QString& dir, const QString& name, const QByteArray& data, const QDateTime& modified,
                     QString* path)
{
    OutFile* f = create(dir, name);
    if (!f)
        return false;
    // When write() fails, close() is skipped and the delete below removes the partial file through
    // the destructor.
    const bool ok = f->write(data) && f->close(modified);
    // Set on failure as well, so the return value has to be checked before the path is used. It
    // may carry a number the requested name did not have.
    if (path)
        *path = f->path();
    delete f;
    return ok;
}

} // namespace ExportFiles
