#include "RelativeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace pathrule {

QString relativeName(const QString& name, bool* isDir, EmptyParts emptyParts, const NameLimits& limits)
{
    bool dir = false;
    if (isDir)
        *isDir = false;
    if (name.isEmpty() || name.size() > limits.maxChars)
        return QString();
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    // "c:x" is a drive on one system and an odd name on the others.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return QString();
    dir = name.endsWith(QLatin1Char('/'));
    const QString body = dir ? name.left(name.size() - 1) : name;
    const QStringList parts = body.split(QLatin1Char('/'));
    if (limits.maxParts > 0 && parts.size() > limits.maxParts)
        return QString();
    QStringList kept;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".")) {
            if (emptyParts == EmptyParts::Skip)
                continue;
            return QString();
        }
        if (part == QLatin1String("..") || QFile::encodeName(part).size() > limits.maxPartBytes)
            return QString();
        kept << part;
    }
    if (isDir)
        *isDir = dir;
    return kept.join(QLatin1Char('/'));
}

bool isSafeFileName(const QString& name, const NameLimits& limits)
{
    bool dir = false;
    return !relativeName(name, &dir, EmptyParts::Refuse, limits).isEmpty() && !dir;
}

QString destinationPath(const QString& destination, const QString& name, const NameLimits& limits)
{
    if (destination.isEmpty() || !QDir::isAbsolutePath(destination))
        return QString();
    const QString rel = relativeName(name, nullptr, EmptyParts::Refuse, limits);
    if (rel.isEmpty())
        return QString();
    const QString path = QDir::cleanPath(destination + QLatin1Char('/') + rel);
    return isInside(path, destination) ? path : QString();
}

namespace {
QString formOf(const QString& path, Links links)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return QString();
    const QFileInfo fi(path);
    return links == Links::Resolved ? fi.canonicalFilePath() : QDir::cleanPath(fi.absoluteFilePath());
}
} // namespace

bool isInside(const QString& path, const QString& folder, Links links)
{
    const QString p = formOf(path, links);
    const QString f = formOf(folder, links);
    if (p.isEmpty() || f.isEmpty() || f == QLatin1String("/"))
        return false;
    return p.startsWith(f + QLatin1Char('/'));
}

bool leadsWhereWritten(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QFileInfo fi(path);
    if (fi.isSymLink())
        return false;
    const QString canonical = fi.canonicalFilePath();
    return !canonical.isEmpty() && canonical == QDir::cleanPath(fi.absoluteFilePath());
}

} // namespace pathrule
