#include "ResourcePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <atomic>

// The installed layout, relative to each folder a program of it runs from;
// cmake/Install.cmake works them out from the install folders it uses.
#if !defined(KAL_BIN_TO_PROGRAM_FOLDER) || !defined(KAL_BIN_TO_RESOURCES) || !defined(KAL_PROGRAM_FOLDER_TO_RESOURCES)
#error "the installed layout is set by cmake/Install.cmake"
#endif

namespace {
QMutex g_lock;
QString g_skin;
// The layout of this process, worked out once the program's folder is known.
bool g_layoutKnown = false;
resourcepaths::Layout g_layout;
// Constant-initialised, so a test seam may set it from its own static
// initialiser whatever the order of initialisation.
std::atomic<resourcepaths::ResourcesFolderChooser> g_chooser{nullptr};
} // namespace

namespace resourcepaths {

QStringList helperProgramNames()
{
    return {QLatin1String(kSplashProgram), QLatin1String(kCacheCleanerProgram),
            QLatin1String(kFirmwareRestoreProgram), QLatin1String(kFeedbackSenderProgram)};
}

Layout layoutFor(const QString& programDir)
{
    const QString dir = QDir::cleanPath(programDir);
    const Layout built{dir, dir + QStringLiteral("/resources")};
    if (QFileInfo(built.resources).isDir())
        return built;
    // The launcher in bin, or a helper program in the program folder.
    const Layout installed[] = {
        {QDir::cleanPath(dir + QStringLiteral("/" KAL_BIN_TO_PROGRAM_FOLDER)),
         QDir::cleanPath(dir + QStringLiteral("/" KAL_BIN_TO_RESOURCES))},
        {dir, QDir::cleanPath(dir + QStringLiteral("/" KAL_PROGRAM_FOLDER_TO_RESOURCES))},
    };
    for (const Layout& l : installed) {
        if (QFileInfo(l.resources).isDir())
            return l;
    }
    return built;
}

namespace {
Layout processLayout()
{
    QMutexLocker lock(&g_lock);
    if (g_layoutKnown)
        return g_layout;
    const QString dir = QCoreApplication::applicationDirPath();
    const Layout l = layoutFor(dir);
    // Without an application object the folder is not known yet: answer,
    // but work it out again next time.
    if (!dir.isEmpty()) {
        g_layout = l;
        g_layoutKnown = true;
    }
    return l;
}
} // namespace

QString resourcesPath()
{
    if (const ResourcesFolderChooser chooser = g_chooser.load()) {
        const QString chosen = chooser();
        if (!chosen.isEmpty())
            return QDir::cleanPath(chosen);
    }
    return processLayout().resources;
}

QString programFolder()
{
    return processLayout().programFolder;
}

QString helperProgramPath(const QString& name)
{
    return programFolder() + QLatin1Char('/') + name;
}

void setResourcesFolderChooser(ResourcesFolderChooser chooser)
{
    g_chooser.store(chooser);
}

QString currentSkinName()
{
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
    QString skin = currentSkinName();
    if (skin.isEmpty())
        skin = QStringLiteral("default");
    return resourcesPath() + QStringLiteral("/skins/") + skin;
}

} // namespace resourcepaths
