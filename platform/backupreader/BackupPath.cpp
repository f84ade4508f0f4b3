#include "BackupPath.h"

#include <QDir>
#include <QFileInfo>

namespace BackupPath {

bool isValidFileId(const QString& fileId)
{
    if (fileId.size() != 40)
        return false;
    for (const QChar c : fileId) {
        const ushort u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

bool isSafeRelativePath(const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.contains(QChar(0)) || relativePath.contains(QLatin1Char('\\')))
        return false;
    if (relativePath.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(relativePath))
        return false;
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString& p : parts) {
        if (p.isEmpty() || p == QLatin1String("..") || p == QLatin1String("."))
            return false;
    }
    return true;
}

bool isSafeDomain(const QString& domain)
{
    if (domain.isEmpty() || domain == QLatin1String(".") || domain == QLatin1String(".."))
        return false;
    return !domain.contains(QLatin1Char('/')) && !domain.contains(QLatin1Char('\\')) && !domain.contains(QChar(0));
}

QString safeJoin(const QString& root, const QString& relativePath)
{
    if (root.isEmpty() || !isSafeRelativePath(relativePath))
        return QString();
    const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString joined = QDir::cleanPath(cleanRoot + QLatin1Char('/') + relativePath);
    if (!joined.startsWith(cleanRoot + QLatin1Char('/')))
        return QString();
    return joined;
}

QString storedFilePath(const QString& backupFolder, const QString& fileId)
{
    if (!isValidFileId(fileId))
        return QString();
    const QString id = fileId.toLower();
    const QString nested = backupFolder + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
    if (QFileInfo::exists(nested))
        return nested;
    const QString flat = backupFolder + QLatin1Char('/') + id;
    if (QFileInfo::exists(flat))
        return flat;
    return nested;
}

} // namespace BackupPath
