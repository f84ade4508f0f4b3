/*
 * Compares paths as cleaned text against a folder prefix, turning away relative ones on both
 * sides.
 */
#include "MediaPaths.h"

#include <QDir>
#include <QFileInfo>

namespace MediaPaths {

bool isInside(const QString& path, const QStringList& roots)
{
    if (path.isEmpty() || QFileInfo(path).isRelative())
        return false;
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    for (const QString& root : roots) {
        if (root.isEmpty() || QFileInfo(root).isRelative())
            continue;
        QString base = QDir::cleanPath(QDir::fromNativeSeparators(root));
        // The closing slash keeps /a/bc from counting as inside /a/b; the root "/" already ends in
        // one.
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        if (clean.startsWith(base) && clean.size() > base.size())
            return true;
    }
    return false;
}

} // namespace MediaPaths
