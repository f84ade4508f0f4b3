#pragma once
// The whole style sheet of a skin folder, put together as the program does:
// the main sheet, then every part in name order, "%SKIN%" standing for the
// folder. Empty when the main sheet cannot be read.

#include <QDir>
#include <QFile>
#include <QString>

inline QString wholeSkinSheet(const QString& root)
{
    QFile main(root + QStringLiteral("/style.qss"));
    if (!main.open(QIODevice::ReadOnly))
        return QString();
    QString qss = QString::fromUtf8(main.readAll());
    const QDir parts(root + QStringLiteral("/parts"));
    for (const QString& name : parts.entryList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name)) {
        QFile part(parts.filePath(name));
        if (!part.open(QIODevice::ReadOnly))
            return QString();
        qss += QLatin1Char('\n') + QString::fromUtf8(part.readAll());
    }
    qss.replace(QStringLiteral("%SKIN%"), root);
    return qss;
}
