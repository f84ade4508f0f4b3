/*
 * Tests whether a folder takes new files by creating a uniquely named temporary one, which
 * QTemporaryFile removes again on return.
 */
#include "JxFileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

bool JxFileUtils::isFolderPathWritable(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isDir())
        return false;
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".write-test-XXXXXX")));
    return probe.open();
}
