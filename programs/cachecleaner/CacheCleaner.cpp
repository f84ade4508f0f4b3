/*
 * Works through a text list of folders and deletes each one that passes the check against the
 * roots. cleanList handles the entries in file order and calls isRemovable just before each
 * deletion, so the check sees the disk as earlier deletions left it.
 */
#include "CacheCleaner.h"

#include "CheckedName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cachecleaner {

bool isRemovable(const QString& path, const QStringList& roots)
{
    if (path.trimmed().isEmpty() || path.contains(QChar(0)))
        return false;
    const QFileInfo fi(path);
    // The real location must be the written one: no link on the way.
    if (!fi.isAbsolute() || !fi.isDir() || !CheckedName::leadsWhereWritten(path))
        return false;
    for (const QString& root : roots) {
        if (CheckedName::isInside(path, root, CheckedName::Links::Resolved))
            return true;
    }
    return false;
}

Result cleanList(const QString& listFile, const QStringList& roots)
{
    Result res;
    QFile f(listFile);
    if (!f.open(QIODevice::ReadOnly))
        return res;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        line = QDir::fromNativeSeparators(line);
        // A folder that is already gone, such as one whose parent an earlier line removed, counts
        // as neither removed nor skipped.
        if (!QFileInfo::exists(line))
            continue;
        if (isRemovable(line, roots) && QDir(line).removeRecursively()) {
            ++res.removed;
        } else {
            ++res.skipped;
            res.skippedPaths << line;
        }
    }
    return res;
}

} // namespace cachecleaner
