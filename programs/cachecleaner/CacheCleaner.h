#pragma once
// Removes working folders listed in a file, one folder per line (UTF-8).
// Only folders that lie strictly inside one of the given roots are removed;
// an entry that is a symbolic link, passes through one, or leads out of the
// roots is skipped.

#include <QString>
#include <QStringList>

namespace cachecleaner {
struct Result {
    int removed = 0;
    int skipped = 0;
    QStringList skippedPaths;
};
// True when path may be removed under the roots.
bool isRemovable(const QString& path, const QStringList& roots);
Result cleanList(const QString& listFile, const QStringList& roots);
}
