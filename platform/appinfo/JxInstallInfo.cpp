/*
 * Answers which product ids count as installed from an in-memory table that starts empty and is
 * filled only through the test setter.
 */
#include "JxInstallInfo.h"

#include <QHash>

namespace {
QHash<QString, QString>& installed()
{
    static QHash<QString, QString> table;
    return table;
}
} // namespace

QString JxInstallInfo::latestVersion(const QString& productId)
{
    return installed().value(productId);
}

void JxInstallInfo::setInstalledForTest(const QString& productId, const QString& path)
{
    if (path.isEmpty())
        installed().remove(productId);
    else
        installed().insert(productId, path);
}
