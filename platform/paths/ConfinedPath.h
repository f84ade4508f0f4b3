#pragma once
// Where a file named by outside data may be opened. A backup's databases
// name attachments, media and previews, and a crafted backup can name any
// path or put a link where a file should be; such a path is used only when
// the file it really leads to lies inside folders this program chose (the
// scan's working folder, the backup being read).
//
// The rule, the same for every caller:
// - the path is absolute (a relative one has no known base) and holds no
//   NUL character;
// - it holds no ".." step: paths this program builds never do, so one in
//   the data is refused outright (a caller that only pre-sorts rows may let
//   the file system resolve them instead, see ParentSteps);
// - it exists, and its canonical form (every link resolved, no "." or ".."
//   left) is one of the roots or lies below one; the roots are compared in
//   their canonical form too, and whole names only (/a/bc is not below /a/b);
// - roots that are empty, relative or not existing folders count for
//   nothing: with no root left, every path is refused.
//
// The answer is the canonical path; read that one, not the one the data
// named, so a link cannot be swapped in between.

#include <QHash>
#include <QString>
#include <QStringList>

class PathRoots
{
public:
    enum class Want {
        Anything,     // a file, a folder (a root itself included), ...
        RegularFile,  // only a regular file
    };

    enum class ParentSteps {
        Refuse,   // a path with a ".." step is refused
        Resolve,  // ".." steps are resolved by the file system, after links
    };

    PathRoots() = default;
    explicit PathRoots(const QStringList& roots, ParentSteps parentSteps = ParentSteps::Refuse);

    // The canonical form of `path` when it passes the rule (and is what
    // `want` asks for); "" otherwise.
    QString resolve(const QString& path, Want want = Want::Anything) const;
    bool contains(const QString& path, Want want = Want::Anything) const { return !resolve(path, want).isEmpty(); }

    // No usable root: every path is refused.
    bool isEmpty() const { return m_roots.isEmpty(); }
    // The usable roots in canonical form.
    QStringList canonicalRoots() const { return m_roots; }

private:
    QString canonicalFolder(const QString& folder) const;
    bool under(const QString& canonical) const;

    QStringList m_roots;
    ParentSteps m_parentSteps = ParentSteps::Refuse;
    // Many paths of one pass share their folders (a list of thousands of
    // photos lies in a few hundred folders): the canonical form of a folder
    // is worked out once per object. An object is therefore meant for one
    // pass over many paths on one thread, not for keeping.
    mutable QHash<QString, QString> m_folders;
};

// The same rule for a single path.
QString confinedPath(const QString& path, const QStringList& roots,
                     PathRoots::Want want = PathRoots::Want::Anything);
