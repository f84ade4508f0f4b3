/*
 * Decides whether a path taken from data really leads into one of a few allowed folders, and hands
 * back its canonical form or an empty string. The constructor reduces the roots to canonical
 * folders; resolve then works out the path's own canonical form, with canonicalFolder remembering
 * the folder part, and under compares the two as text. confinedPath does the same for one path
 * with a temporary object.
 */
#include "ConfinedPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

bool usable(const QString& path)
{
    return !path.isEmpty() && !path.contains(QChar(0)) && QDir::isAbsolutePath(path);
}

bool hasParentStep(const QString& path)
{
    // Only a whole step counts: in "/a/..b" the match at 3 is followed by "b" and is passed over.
    for (int at = path.indexOf(QLatin1String("..")); at >= 0; at = path.indexOf(QLatin1String(".."), at + 2)) {
        const bool starts = at == 0 || path.at(at - 1) == QLatin1Char('/');
        const bool ends = at + 2 == path.size() || path.at(at + 2) == QLatin1Char('/');
        if (starts && ends)
            return true;
    }
    return false;
}

} // namespace

PathRoots::PathRoots(const QStringList& roots, ParentSteps parentSteps) : m_parentSteps(parentSteps)
{
    for (const QString& root : roots) {
        const QString unified = QDir::fromNativeSeparators(root);
        if (!usable(unified))
            continue;
        const QString canonical = QFileInfo(unified).canonicalFilePath();
        if (canonical.isEmpty() || !QFileInfo(canonical).isDir() || m_roots.contains(canonical))
            continue;
        m_roots << canonical;
    }
}

QString PathRoots::canonicalFolder(const QString& folder) const
{
    const auto it = m_folders.constFind(folder);
    if (it != m_folders.constEnd())
        return *it;
    // A folder that cannot be resolved is remembered as empty too, so paths in it stay refused for
    // this object's life even if the folder appears later.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    m_folders.insert(folder, canonical);
    return canonical;
}

bool PathRoots::under(const QString& canonical) const
{
    for (const QString& root : m_roots) {
        if (canonical == root)
            return true;
        // "/" already ends in its slash, so it needs a test of its own. For other roots, equality
        // was ruled out above, so a path with this prefix is longer and the character at
        // root.size() exists.
        if (root == QLatin1String("/") ? canonical.startsWith(QLatin1Char('/'))
                                       : canonical.startsWith(root) && canonical.at(root.size()) == QLatin1Char('/'))
            return true;
    }
    return false;
}

QString PathRoots::resolve(const QString& path, Want want) const
{
    if (m_roots.isEmpty())
        return QString();
    const QString unified = QDir::fromNativeSeparators(path);
    if (!usable(unified) || (m_parentSteps == ParentSteps::Refuse && hasParentStep(unified)))
        return QString();

    const int slash = unified.lastIndexOf(QLatin1Char('/'));
    const QString name = unified.mid(slash + 1);
    QString canonical;
    struct stat st;
    bool known = false;  // st describes `canonical`
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        // Ends in a folder step: resolved as a whole.
        canonical = QFileInfo(unified).canonicalFilePath();
    } else {
        // The folder's canonical form (links and ".." resolved by the file
        // system, never by the text) and then the last step: followed only
        // when it is a link.
        const QString folder = canonicalFolder(slash == 0 ? QStringLiteral("/") : unified.left(slash));
        if (folder.isEmpty())
            return QString();
        const QString candidate = folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
        if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0)
            return QString();
        if (S_ISLNK(st.st_mode)) {
            canonical = QFileInfo(candidate).canonicalFilePath();
        } else {
            // The folder is canonical and the last step is no link, so the joined path is
            // canonical already, and st can answer the file type question below without another
            // stat.
            canonical = candidate;
            known = true;
        }
    }
    // A dangling link has an empty canonical form and is refused here.
    if (canonical.isEmpty() || !under(canonical))
        return QString();
    if (want == Want::RegularFile) {
        if (!known && ::stat(QFile::encodeName(canonical).constData(), &st) != 0)
            return QString();
        if (!S_ISREG(st.st_mode))
            return QString();
    }
    return canonical;
}

QString confinedPath(const QString& path, const QStringList& roots, PathRoots::Want want)
{
    return PathRoots(roots).resolve(path, want);
}
