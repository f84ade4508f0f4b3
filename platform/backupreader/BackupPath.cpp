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
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(relativePath))
        return false;
    // One pass over the characters (no list of parts): scans check every
    // file they touch, tens of thousands of them.
    const QChar* p = relativePath.constData();
    const int n = relativePath.size();
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n) {
            const ushort u = p[i].unicode();
            if (u == 0 || u == '\\')
                return false;
            if (u != '/')
                continue;
        }
        const int len = i - start;
        if (len == 0 || (len == 1 && p[start] == QLatin1Char('.'))
            || (len == 2 && p[start] == QLatin1Char('.') && p[start + 1] == QLatin1Char('.')))
            return false;
        start = i + 1;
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

QString existingStoredFile(const QString& backupFolder, const QString& fileId)
{
    if (!isValidFileId(fileId))
        return QString();
    const QString id = fileId.toLower();
    const QString nested = backupFolder + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
    if (QFileInfo(nested).isFile())
        return nested;
    const QString flat = backupFolder + QLatin1Char('/') + id;
    return QFileInfo(flat).isFile() ? flat : QString();
}

} // namespace BackupPath
