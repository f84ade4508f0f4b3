#include "PluginArchive.h"

#include "CheckedName.h"
#include "NoFollowWrite.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The plugin archive comes from the network, so nothing in it is trusted:
// each name is judged before anything is written, only plain files and
// folders are made, and every file is created fresh (O_EXCL) in a private
// staging folder, walking down with O_NOFOLLOW so no link can redirect a
// write. Only a complete, checksum-clean archive is moved into place.

namespace PluginArchive {

namespace {

constexpr qint64 kDigestPiece = qint64(1) << 20;
constexpr qint64 kUnpackPiece = qint64(256) << 10;

QString say(const char* text)
{
    return QCoreApplication::translate("PluginArchive", text);
}

bool makeFolder(const QString& root, const CheckedName& rel)
{
    const int fd = nofollow::openFolder(root, rel);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool renamePath(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool existsNoFollow(const QString& path)
{
    struct stat sb;
    return ::lstat(QFile::encodeName(path).constData(), &sb) == 0;
}

// Removes the staged entry that was moved into place (a folder with all
// that is in it; links inside are removed, never followed).
void removeEntry(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// The reason is given marked for translation and translated here.
Result failed(const char* reason)
{
    Result r;
    r.error = say(reason);
    return r;
}

Result stopped()
{
    Result r;
    r.stopped = true;
    return r;
}


// The outcome of one step of unpacking: go on, stopped, or failed for a
// reason (marked for translation).
struct Step {
    const char* reason = nullptr;
    bool stopped = false;

    bool ok() const { return !reason && !stopped; }
    static Step go() { return Step(); }
    static Step stop() { return Step{nullptr, true}; }
    static Step fail(const char* why) { return Step{why, false}; }
};

Result resultOf(const Step& step)
{
    return step.stopped ? stopped() : failed(step.reason);
}

// The archive itself is opened without following a link in its place.
Step openArchive(const QString& archive, QFile& file)
{
    const int fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat sb;
    if (fd < 0 || ::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the file is not a readable zip archive"));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the file is not a readable zip archive"));
    }
    return Step::go();
}

// Unpacks the entries into "new" of the staging folder, judging each, then
// moves the top-level entries into place.
class Unpacker {
public:
    Unpacker(const QString& dest, const QString& archivePath, const QString& staging, const StopToken& stop,
             const Limits& limits)
        : m_dest(dest)
        , m_archivePath(archivePath)
        , m_stagingName(QFileInfo(staging).fileName())
        , m_root(staging + QStringLiteral("/new"))
        , m_oldRoot(staging + QStringLiteral("/old"))
        , m_stop(stop)
        , m_limits(limits)
        , m_buffer(int(kUnpackPiece), Qt::Uninitialized)
    {
    }

    Step makeRoots()
    {
        if (!QDir().mkdir(m_root) || !QDir().mkdir(m_oldRoot))
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "no working folder can be made beside the plugin"));
        return Step::go();
    }

    Step unpackAll(QuaZip& zip, int count)
    {
        int seen = 0;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            if (m_stop.stopRequested())
                return Step::stop();
            if (++seen > m_limits.maxEntries)
                return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive holds too many entries"));
            const Step step = unpackEntry(zip);
            if (!step.ok())
                return step;
        }
        if (zip.getZipError() != UNZ_OK || seen != count)
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged"));
        zip.close();
        return Step::go();
    }

    // Into place, one top-level entry at a time: an old entry of the same
    // name moves aside into the staging folder first and comes back if
    // anything fails, so the plugin is either the old or the new one.
    Step moveIntoPlace()
    {
        std::vector<Moved> moved;
        for (const QString& name : m_topOrder) {
            const QString target = m_dest + QLatin1Char('/') + name;
            const bool hadOld = existsNoFollow(target);
            if (hadOld && !renamePath(target, m_oldRoot + QLatin1Char('/') + name)) {
                rollBack(moved);
                return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the old plugin cannot be replaced"));
            }
            if (!renamePath(m_root + QLatin1Char('/') + name, target)) {
                if (hadOld)
                    renamePath(m_oldRoot + QLatin1Char('/') + name, target);
                rollBack(moved);
                return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the plugin cannot be moved into place"));
            }
            moved.push_back({name, hadOld});
        }
        return Step::go();
    }

    QStringList files() const
    {
        QStringList out;
        for (const Written& w : m_written)
            if (!w.isDir)
                out << w.rel.under(m_dest);
        return out;
    }

private:
    struct Written {
        CheckedName rel;
        bool isDir;
    };
    struct Moved {
        QString name;
        bool hadOld;
    };

    Step unpackEntry(QuaZip& zip)
    {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged"));
        CheckedName rel;
        bool isDir = false;
        const Step judged = judge(info, &rel, &isDir);
        if (!judged.ok())
            return judged;
        if (isDir) {
            if (!makeFolder(m_root, rel))
                return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive's entries overlap"));
            m_written.push_back({rel, true});
            return Step::go();
        }
        const Step step = writeFile(zip, info, rel);
        if (step.ok())
            m_written.push_back({rel, false});
        return step;
    }

    // The entry's name and kind: only plain files and folders, inside the
    // plugin folder, and (when asked) only the expected folder at the top.
    Step judge(const QuaZipFileInfo64& info, CheckedName* relOut, bool* isDirOut)
    {
        bool isDir = false;
        const CheckedName checked = nofollow::archiveEntryPath(info.name, &isDir, true);
        const QString& rel = checked.text();
        if (!checked.isValid())
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "an entry's name points outside the plugin folder"));
        if (rel.count(QLatin1Char('/')) + 1 > m_limits.maxDepth)
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive's folders are nested too deeply"));
        const quint32 type = (info.externalAttr >> 16) & S_IFMT;
        if (type == S_IFDIR)
            isDir = true;
        else if (type != 0 && type != S_IFREG)
            return Step::fail(
                QT_TRANSLATE_NOOP("PluginArchive", "the archive holds a link or another entry that is not a plain file"));
        if (isDir && type == S_IFREG)
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged"));
        const QString top = rel.section(QLatin1Char('/'), 0, 0);
        // Nothing may take the place of the archive itself or of the staging
        // folder when moved into place.
        if (m_dest + QLatin1Char('/') + top == m_archivePath || top == m_stagingName)
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "an entry's name points outside the plugin folder"));
        // Only the expected folder may come out of the archive: anything
        // else would replace a neighbour of the plugin.
        if (!m_limits.onlyTopLevel.isEmpty() && (top != m_limits.onlyTopLevel || (rel == top && !isDir)))
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive does not hold the plugin folder alone"));
        if (!m_topLevel.contains(top)) {
            m_topLevel.insert(top);
            m_topOrder << top;
        }
        *relOut = checked;
        *isDirOut = isDir;
        return Step::go();
    }

    Step writeFile(QuaZip& zip, const QuaZipFileInfo64& info, const CheckedName& rel)
    {
        if ((info.flags & 1) != 0)
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive is encrypted"));
        if (info.method != 0 && info.method != Z_DEFLATED)
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive uses an unknown compression"));
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged"));
        const int fd = nofollow::createFile(m_root, rel);
        if (fd < 0)
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive's entries overlap"));
        qint64 wrote = 0;
        const Step copied = copy(entry, fd, &wrote);
        if (!copied.ok()) {
            ::close(fd);
            return copied;
        }
        // The library compares the checksum only when the entry gave all the
        // bytes its header declares (closing reports it): damaged data that
        // ends the stream early must be caught by its length.
        entry.close();
        const bool crcOk = entry.getZipError() == UNZ_OK && quint64(wrote) == info.uncompressedSize;
        if (::close(fd) != 0)
            return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the plugin cannot be written (is the disk full?)"));
        if (!crcOk)
            return Step::fail(
                QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged (an entry's checksum does not match)"));
        return Step::go();
    }

    // The entry's bytes into fd, within the size limit of the whole archive.
    Step copy(QuaZipFile& entry, int fd, qint64* wrote)
    {
        for (;;) {
            if (m_stop.stopRequested())
                return Step::stop();
            const qint64 got = entry.read(m_buffer.data(), kUnpackPiece);
            if (got < 0)
                return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged"));
            if (got == 0)
                return Step::go();
            m_total += got;
            *wrote += got;
            if (m_total > m_limits.maxTotalBytes)
                return Step::fail(QT_TRANSLATE_NOOP("PluginArchive", "the unpacked plugin would be too large"));
            if (!nofollow::writeAll(fd, m_buffer.constData(), got))
                return Step::fail(
                    QT_TRANSLATE_NOOP("PluginArchive", "the plugin cannot be written (is the disk full?)"));
        }
    }

    void rollBack(const std::vector<Moved>& moved)
    {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            const QString target = m_dest + QLatin1Char('/') + it->name;
            removeEntry(target);
            if (it->hadOld)
                renamePath(m_oldRoot + QLatin1Char('/') + it->name, target);
        }
    }

    const QString m_dest;
    const QString m_archivePath;
    const QString m_stagingName;
    const QString m_root;
    const QString m_oldRoot;
    const StopToken& m_stop;
    const Limits& m_limits;
    QByteArray m_buffer;
    std::vector<Written> m_written;
    QSet<QString> m_topLevel;
    QStringList m_topOrder;
    qint64 m_total = 0;
};

} // namespace

Digests digests(const QString& archive, const StopToken& stop)
{
    Digests d;
    const int fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat sb;
    if (fd < 0 || ::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        d.error = say(QT_TRANSLATE_NOOP("PluginArchive", "The downloaded plugin cannot be read."));
        return d;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        d.error = say(QT_TRANSLATE_NOOP("PluginArchive", "The downloaded plugin cannot be read."));
        return d;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QByteArray piece(int(kDigestPiece), Qt::Uninitialized);
    for (;;) {
        if (stop.stopRequested()) {
            d.error = say(QT_TRANSLATE_NOOP("PluginArchive", "The check was stopped."));
            return d;
        }
        const qint64 got = file.read(piece.data(), kDigestPiece);
        if (got < 0) {
            d.error = say(QT_TRANSLATE_NOOP("PluginArchive", "The downloaded plugin cannot be read."));
            return d;
        }
        if (got == 0)
            break;
        md5.addData(piece.constData(), int(got));
        sha1.addData(piece.constData(), int(got));
    }
    d.ok = true;
    d.md5 = md5.result();
    d.sha1 = sha1.result();
    return d;
}

Result unpack(const QString& archive, const QString& destFolder, const StopToken& stop, const Limits& limits)
{
    const QFileInfo destInfo(destFolder);
    // The destination is ours (the firmware folder), so it may be reached
    // through a link; nothing below it is followed.
    if (destFolder.trimmed().isEmpty() || !destInfo.isDir())
        return failed(QT_TRANSLATE_NOOP("PluginArchive", "the destination folder is missing"));
    const QString dest = QDir::cleanPath(destInfo.absoluteFilePath());
    const QString archivePath = QDir::cleanPath(QFileInfo(archive).absoluteFilePath());

    QFile archiveFile;
    Step step = openArchive(archive, archiveFile);
    if (!step.ok())
        return resultOf(step);
    QuaZip zip(&archiveFile);
    if (!zip.open(QuaZip::mdUnzip))
        return failed(QT_TRANSLATE_NOOP("PluginArchive", "the file is not a readable zip archive"));
    const int count = zip.getEntriesCount();
    if (count < 1)
        return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive is empty"));
    if (count > limits.maxEntries)
        return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive holds too many entries"));

    // The staging folder is ours alone (made with mode 0700 under a random
    // name); "new" receives the archive, "old" what the archive replaces.
    QTemporaryDir staging(dest + QStringLiteral("/.plugin-unpack-XXXXXX"));
    if (!staging.isValid())
        return failed(QT_TRANSLATE_NOOP("PluginArchive", "no working folder can be made beside the plugin"));
    Unpacker unpacker(dest, archivePath, staging.path(), stop, limits);
    step = unpacker.makeRoots();
    if (step.ok())
        step = unpacker.unpackAll(zip, count);
    if (step.ok() && stop.stopRequested())
        step = Step::stop();
    if (step.ok())
        step = unpacker.moveIntoPlace();
    if (!step.ok())
        return resultOf(step);

    Result r;
    r.ok = true;
    r.files = unpacker.files();
    return r;
}

} // namespace PluginArchive
