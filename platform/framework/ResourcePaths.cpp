/*
 * Builds resource paths from an optional folder chooser, held in an atomic, and a skin name shared
 * under a mutex.
 */
#include "ResourcePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

#include <atomic>

namespace {
QMutex g_lock;
QString g_skin;
// Constant-initialised, so a test seam may set it from its own static
// initialiser whatever the order of initialisation.
std::atomic<resourcepaths::ResourcesFolderChooser> g_chooser{nullptr};
} // namespace

namespace resourcepaths {

QString resourcesPath()
{
    // Loaded once, so the pointer tested is the one called even if another thread swaps it.
    if (const ResourcesFolderChooser chooser = g_chooser.load()) {
        const QString chosen = chooser();
        if (!chosen.isEmpty())
            return QDir::cleanPath(chosen);
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
}

void setResourcesFolderChooser(ResourcesFolderChooser chooser)
{
    g_chooser.store(chooser);
}

QString currentSkinName()
{
    // The returned copy is made before the lock is released.
    QMutexLocker lock(&g_lock);
    return g_skin;
}

void setCurrentSkinName(const QString& skin)
{
    QMutexLocker lock(&g_lock);
    g_skin = skin;
}

QString currentSkinPath()
{
    // Goes through the locking getter; with no skin set the path ends in "/skins/default".
    QString skin = currentSkinName();
    if (skin.isEmpty())
        skin = QStringLiteral("default");
    return resourcesPath() + QStringLiteral("/skins/") + skin;
}

} // namespace resourcepaths
