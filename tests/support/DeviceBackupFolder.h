#pragma once
// A small device backup folder as the device layer writes it (Info.plist,
// Manifest.plist, Status.plist and one stored file of `kilobytes`), for the
// tests and screenshot programs of the local backup files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace devicebackupfolder {

inline void write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

// Writes the folder `src` afresh; an empty `type` leaves the product type out.
inline void make(const QString& src, const QString& name, const QString& type, const QString& serial, int kilobytes)
{
    QDir(src).removeRecursively();
    const QByteArray typeEntry =
        type.isEmpty() ? QByteArray() : "<key>Product Type</key><string>" + type.toUtf8() + "</string>";
    write(src + "/Info.plist", "<plist><dict><key>Device Name</key><string>" + name.toUtf8() + "</string>" + typeEntry
                                   + "<key>Product Version</key><string>16.4</string>"
                                     "<key>Serial Number</key><string>"
                                   + serial.toUtf8() + "</string></dict></plist>");
    write(src + "/Manifest.plist", "<plist/>");
    write(src + "/Status.plist", "<plist/>");
    // A pattern that does not repeat within a kilobyte, so nothing packs to nothing.
    QByteArray pattern;
    for (int i = 0; i < 251; ++i)
        pattern.append(char((i * 7919) % 251));
    write(src + "/ab/ab01", pattern.repeated(kilobytes * 1024 / 251 + 1).left(kilobytes * 1024));
}

} // namespace devicebackupfolder
