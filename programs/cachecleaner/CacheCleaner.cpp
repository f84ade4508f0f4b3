#include "CacheCleaner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cachecleaner {

bool isRemovable(const QString& path, const QStringList& roots)
{
    if (path.trimmed().isEmpty() || path.contains(QChar(0)))
        return false;
    const QFileInfo fi(path);
    if (!fi.isAbsolute() || fi.isSymLink() || !fi.isDir())
        return false;
    // The real location must be the written one: no link on the way.
    const QString canonical = fi.canonicalFilePath();
    if (canonical.isEmpty() || canonical != QDir::cleanPath(fi.absoluteFilePath()))
        return false;
    for (const QString& root : roots) {
        const QString r = QFileInfo(root).canonicalFilePath();
        if (r.isEmpty() || r == QLatin1String("/"))
            continue;
        if (canonical.startsWith(r + QLatin1Char('/')))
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
