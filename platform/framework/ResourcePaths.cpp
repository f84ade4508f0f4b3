#include "ResourcePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

namespace {
QMutex g_lock;
QString g_skin;
} // namespace

namespace resourcepaths {

QString resourcesPath()
{
    const QByteArray env = qgetenv("KALDERON_RESOURCES");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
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
