#pragma once
// The files the repair tests stand up: a firmware-shaped zip (its restore
// manifest and an image that does not compress, so a download keeps its
// size), a restore program as a shell script, and a firmware placed where an
// earlier download would have left it.

#include "LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QPair>
#include <QRandomGenerator>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace repairfiles {

inline QByteArray restorePlist(const QString& productType, const QString& version)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\"><dict>"
                          "<key>ProductVersion</key><string>%2</string>"
                          "<key>SupportedProductTypes</key><array><string>%1</string></array>"
                          "</dict></plist>\n")
        .arg(productType, version)
        .toUtf8();
}

// The bytes of a zip of these entries (made in dir).
inline QByteArray zipOf(const QString& dir, const QList<QPair<QString, QByteArray>>& entries)
{
    const QString path = dir + QStringLiteral("/fw.zip");
    QFile::remove(path);
    {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdCreate))
            return QByteArray();
        for (const auto& entry : entries) {
            QuaZipFile f(&zip);
            f.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first));
            f.write(entry.second);
            f.close();
        }
        zip.close();
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

inline QByteArray firmwareZip(const QString& dir, const QString& productType, const QString& version, int imageBytes)
{
    QByteArray image(imageBytes, Qt::Uninitialized);
    QRandomGenerator gen(7);
    gen.fillRange(reinterpret_cast<quint32*>(image.data()), imageBytes / 4);
    return zipOf(dir, {{QStringLiteral("Restore.plist"), restorePlist(productType, version)},
                       {QStringLiteral("BuildManifest.plist"), restorePlist(productType, version)},
                       {QStringLiteral("Firmware/all_flash/LLB.img4"), LoopbackHttpServer::patternBytes(0, 4096)},
                       {QStringLiteral("058-1234-567.dmg"), image}});
}

// An executable script named `name` in dir; "" when it could not be written.
inline QString writeProgram(const QString& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return QString();
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The firmware file, alone in its folder, as an earlier download left it.
inline bool placeFirmware(const QString& folder, const QByteArray& content)
{
    QDir(folder).removeRecursively();
    QFile f(folder + QStringLiteral("/iPhone_4.7_15.8.3_19H386_Restore.ipsw"));
    return QDir().mkpath(folder) && f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace repairfiles
