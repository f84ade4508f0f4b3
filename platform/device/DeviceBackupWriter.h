#pragma once
// Writes a small device backup folder in the iTunes layout: Info.plist,
// Manifest.plist, Status.plist (snapshot "finished"), Manifest.db and the
// files it lists, stored under <first two hex digits>/<SHA-1 of
// "domain-relativePath">. Unencrypted.

#include "DeviceBackend.h"

#include <QList>
#include <QString>

namespace DeviceBackupWriter {
struct File {
    QString domain;       // such as "CameraRollDomain"
    QString relativePath; // such as "Media/DCIM/100APPLE/IMG_0001.PNG"
    QByteArray content;
};

// The id under which a backup stores a file.
QString fileId(const QString& domain, const QString& relativePath);

// Writes the backup into folder, replacing an older backup there only once
// the new one is complete. False with a reason when anything fails.
bool write(const QString& folder, const DeviceInfo& info, const QList<File>& files, QString* error);
}
