#include "PluginArchive.h"

#include "NoFollowWrite.h"
#include "RelativeName.h"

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

bool makeFolder(const QString& root, const QString& rel)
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

    // The archive itself is opened without following a link in its place.
    const int archiveFd = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat archiveStat;
    if (archiveFd < 0 || ::fstat(archiveFd, &archiveStat) != 0 || !S_ISREG(archiveStat.st_mode)) {
        if (archiveFd >= 0)
            ::close(archiveFd);
        return failed(QT_TRANSLATE_NOOP("PluginArchive", "the file is not a readable zip archive"));
    }
    QFile archiveFile;
    if (!archiveFile.open(archiveFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(archiveFd);
        return failed(QT_TRANSLATE_NOOP("PluginArchive", "the file is not a readable zip archive"));
    }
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
    const QString stagingName = QFileInfo(staging.path()).fileName();
    const QString root = staging.path() + QStringLiteral("/new");
    const QString oldRoot = staging.path() + QStringLiteral("/old");
    if (!QDir().mkdir(root) || !QDir().mkdir(oldRoot))
        return failed(QT_TRANSLATE_NOOP("PluginArchive", "no working folder can be made beside the plugin"));

    struct Written {
        QString rel;
        bool isDir;
    };
    std::vector<Written> written;
    QSet<QString> topLevel;
    QStringList topOrder;
    qint64 total = 0;
    int seen = 0;
    QByteArray buffer(int(kUnpackPiece), Qt::Uninitialized);

    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (stop.stopRequested())
            return stopped();
        if (++seen > limits.maxEntries)
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive holds too many entries"));
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged"));
        bool isDir = false;
        const QString rel = pathrule::relativeName(info.name, &isDir, pathrule::EmptyParts::Skip);
        if (rel.isEmpty())
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "an entry's name points outside the plugin folder"));
        if (rel.count(QLatin1Char('/')) + 1 > limits.maxDepth)
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive's folders are nested too deeply"));
        const quint32 type = (info.externalAttr >> 16) & S_IFMT;
        if (type == S_IFDIR)
            isDir = true;
        else if (type != 0 && type != S_IFREG)
            return failed(
                QT_TRANSLATE_NOOP("PluginArchive", "the archive holds a link or another entry that is not a plain file"));
        if (isDir && type == S_IFREG)
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged"));
        const QString top = rel.section(QLatin1Char('/'), 0, 0);
        // Nothing may take the place of the archive itself or of the staging
        // folder when moved into place.
        if (dest + QLatin1Char('/') + top == archivePath || top == stagingName)
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "an entry's name points outside the plugin folder"));
        // Only the expected folder may come out of the archive: anything
        // else would replace a neighbour of the plugin.
        if (!limits.onlyTopLevel.isEmpty() && (top != limits.onlyTopLevel || (rel == top && !isDir)))
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive does not hold the plugin folder alone"));
        if (!topLevel.contains(top)) {
            topLevel.insert(top);
            topOrder << top;
        }
        if (isDir) {
            if (!makeFolder(root, rel))
                return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive's entries overlap"));
            written.push_back({rel, true});
            continue;
        }
        if ((info.flags & 1) != 0)
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive is encrypted"));
        if (info.method != 0 && info.method != Z_DEFLATED)
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive uses an unknown compression"));

        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged"));
        const int fd = nofollow::createFile(root, rel);
        if (fd < 0)
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive's entries overlap"));
        qint64 wrote = 0;
        for (;;) {
            if (stop.stopRequested()) {
                ::close(fd);
                return stopped();
            }
            const qint64 got = entry.read(buffer.data(), kUnpackPiece);
            if (got < 0) {
                ::close(fd);
                return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged"));
            }
            if (got == 0)
                break;
            total += got;
            wrote += got;
            if (total > limits.maxTotalBytes) {
                ::close(fd);
                return failed(QT_TRANSLATE_NOOP("PluginArchive", "the unpacked plugin would be too large"));
            }
            if (!nofollow::writeAll(fd, buffer.constData(), got)) {
                ::close(fd);
                return failed(QT_TRANSLATE_NOOP("PluginArchive", "the plugin cannot be written (is the disk full?)"));
            }
        }
        // The library compares the checksum only when the entry gave all the
        // bytes its header declares (closing reports it): damaged data that
        // ends the stream early must be caught by its length.
        entry.close();
        const bool crcOk = entry.getZipError() == UNZ_OK && quint64(wrote) == info.uncompressedSize;
        if (::close(fd) != 0)
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the plugin cannot be written (is the disk full?)"));
        if (!crcOk)
            return failed(
                QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged (an entry's checksum does not match)"));
        written.push_back({rel, false});
    }
    if (zip.getZipError() != UNZ_OK || seen != count)
        return failed(QT_TRANSLATE_NOOP("PluginArchive", "the archive is damaged"));
    zip.close();
    if (stop.stopRequested())
        return stopped();

    // Into place, one top-level entry at a time: an old entry of the same
    // name moves aside into the staging folder first and comes back if
    // anything fails, so the plugin is either the old or the new one.
    struct Moved {
        QString name;
        bool hadOld;
    };
    std::vector<Moved> moved;
    auto rollBack = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            const QString target = dest + QLatin1Char('/') + it->name;
            removeEntry(target);
            if (it->hadOld)
                renamePath(oldRoot + QLatin1Char('/') + it->name, target);
        }
    };
    for (const QString& name : topOrder) {
        const QString target = dest + QLatin1Char('/') + name;
        const bool hadOld = existsNoFollow(target);
        if (hadOld && !renamePath(target, oldRoot + QLatin1Char('/') + name)) {
            rollBack();
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the old plugin cannot be replaced"));
        }
        if (!renamePath(root + QLatin1Char('/') + name, target)) {
            if (hadOld)
                renamePath(oldRoot + QLatin1Char('/') + name, target);
            rollBack();
            return failed(QT_TRANSLATE_NOOP("PluginArchive", "the plugin cannot be moved into place"));
        }
        moved.push_back({name, hadOld});
    }

    Result r;
    r.ok = true;
    for (const Written& w : written)
        if (!w.isDir)
            r.files << dest + QLatin1Char('/') + w.rel;
    return r;
}

} // namespace PluginArchive
