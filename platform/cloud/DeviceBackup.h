#pragma once
// One iCloud backup of an account as the review reads it: the local folder
// its download was unpacked into (an iTunes-format backup) and the data
// kinds that were downloaded. The downloading code fills both in.

#include "DeviceBackupFwd.h"

#include <QSet>
#include <QString>

class DeviceBackup {
public:
    DeviceBackup() = default;
    explicit DeviceBackup(QString localPath, QSet<int> downloadedTypes = {})
        : m_localPath(std::move(localPath)), m_downloadedTypes(std::move(downloadedTypes))
    {
    }

    // The unpacked iTunes-format backup folder; empty while nothing is there.
    QString localPath() const { return m_localPath; }
    void setLocalPath(const QString& path) { m_localPath = path; }

    // Cloud data-kind codes (CloudDataType) whose data was downloaded.
    QSet<int> downloadedTypes() const { return m_downloadedTypes; }
    void setDownloadedTypes(const QSet<int>& types) { m_downloadedTypes = types; }

private:
    QString m_localPath;
    QSet<int> m_downloadedTypes;
};
