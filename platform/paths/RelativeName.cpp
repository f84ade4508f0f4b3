/*
 * Turns names from outside into relative paths and answers where paths lie on disk. relativeName
 * strips the folder mark, drops skippable parts on request and leaves the verdict to CheckedName;
 * isSafeFileName and destinationPath build on it. isInside and leadsWhereWritten take whole paths
 * instead and compare their cleaned or canonical forms.
 */
#include "RelativeName.h"

#include "CheckedName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace pathrule {

namespace {
CheckedName::Limits checkedLimits(const NameLimits& limits)
{
    CheckedName::Limits out;
    out.maxChars = limits.maxChars;
    out.maxParts = limits.maxParts;
    out.maxPartBytes = limits.maxPartBytes;
    return out;
}
} // namespace

QString relativeName(const QString& name, bool* isDir, EmptyParts emptyParts, const NameLimits& limits)
{
    if (isDir)
        *isDir = false;
    if (name.isEmpty() || name.size() > limits.maxChars)
        return QString();
    const bool dir = name.endsWith(QLatin1Char('/'));
    QString body = dir ? name.left(name.size() - 1) : name;
    CheckedName::Limits checked = checkedLimits(limits);
    // A leading "/" must not reach the split: dropping the empty first part would turn the
    // absolute "/a" into an acceptable "a".
    if (emptyParts == EmptyParts::Skip && !body.isEmpty() && !body.startsWith(QLatin1Char('/'))) {
        // Zip programs write "a//b" and "a/./b": read as "a/b". The parts
        // are counted as written.
        const QStringList parts = body.split(QLatin1Char('/'));
        // "a/./b" counts as 3 here and fails a limit of 2, although only 2 parts would be kept.
        if (limits.maxParts > 0 && parts.size() > limits.maxParts)
            return QString();
        QStringList kept;
        for (const QString& part : parts)
            if (!part.isEmpty() && part != QLatin1String("."))
                kept << part;
        body = kept.join(QLatin1Char('/'));
        // The count was settled above on the longer list, so CheckedName need not repeat it.
        checked.maxParts = 0;
    }
    const CheckedName checkedName = CheckedName::relative(body, checked);
    if (!checkedName.isValid())
        return QString();
    if (isDir)
        *isDir = dir;
    return checkedName.text();
}

bool isSafeFileName(const QString& name, const NameLimits& limits)
{
    bool dir = false;
    // The flag is needed because relativeName returns "a" for both "a" and "a/".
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
    // The added slash makes the test strict: a folder is not inside itself.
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
    // With /a/link leading to /a/b, "/a/link/c" has the canonical form "/a/b/c" and differs from
    // its cleaned text. A missing path has an empty canonical form and fails as well.
    return !canonical.isEmpty() && canonical == QDir::cleanPath(fi.absoluteFilePath());
}

} // namespace pathrule
