/*
 * Picks the writable data folder: an override, kept cleaned under a mutex, wins; otherwise each
 * call asks the system afresh.
 */
#include "OsPaths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace os {

namespace {
QMutex g_lock;
QString g_dataFolder;
}

QString dataFolder()
{
    {
        QMutexLocker lock(&g_lock);
        if (!g_dataFolder.isEmpty())
            return g_dataFolder;
    }
    QString p = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (p.isEmpty())
        p = QDir::homePath() + QStringLiteral("/.local/share/kalderon");
    return QDir::cleanPath(p);
}

void setDataFolder(const QString& path)
{
    QMutexLocker lock(&g_lock);
    // Cleaned here because dataFolder() returns a set override as it stands.
    g_dataFolder = path.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(path));
}

} // namespace os
