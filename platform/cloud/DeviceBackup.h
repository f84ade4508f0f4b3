#pragma once
// One iCloud backup as the program sees it: what the service says about it
// (device, account, date), the files of its current download list, the data
// kinds already downloaded, and the local folder its download is unpacked
// into (an iTunes-format backup the review reads). Owned by CloudAccess; the
// screens only pass it on by pointer. The worker thread changes the file list
// and the downloaded kinds while the interface thread reads them, so every
// accessor is guarded.

#include "DeviceBackupFwd.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>

struct DeviceBackupInfo {
    QString account;       // the Apple ID the backup belongs to
    QString productClass;  // "iPhone", "iPad", "iPod"
    QString productType;   // e.g. "iPhone12,1"
    QString serialNumber;
    QString deviceName;
    QString iosVersion;
    int backupTime = 0;    // seconds since 1970
};

class DeviceBackup {
public:
    // One file of the backup as the service lists it.
    struct _ICloudFile {
        QString fileId;        // 40 lower-case hex digits: SHA-1 of "domain-relativePath"
        QString domain;
        QString relativePath;
        qint64 size = 0;
        QByteArray sha256;     // 32 bytes, as the service states it
        int mode = 0100644;
        qint64 modified = 0;   // seconds since 1970
    };
    using FileMap = QMap<QString, _ICloudFile>; // by fileId

    DeviceBackup() = default;
    // A backup already on disk (used where no service is involved).
    explicit DeviceBackup(QString backupPath, QSet<int> downloadedTypes = {});

    DeviceBackupInfo backupInfo() const;
    void setBackupInfo(const DeviceBackupInfo& info);

    // The service's id of the backup; empty for a backup known only from disk.
    QString backupId() const;
    void setBackupId(const QString& id);

    // True when downloading needs a component this computer cannot have; no
    // backup of this service does.
    bool isIos9() const { return false; }

    // The unpacked iTunes-format backup folder (it may not exist yet).
    QString getBackupPath() const;
    void setBackupPath(const QString& path);

    // The files of the current download list (a copy).
    FileMap getFiles() const;
    void setFiles(const FileMap& files);

    // Cloud data-kind codes (CloudDataType) whose data was downloaded and unpacked.
    QSet<int> downloadedTypes() const;
    void setDownloadedTypes(const QSet<int>& types);

private:
    mutable QMutex m_mutex;
    DeviceBackupInfo m_info;
    QString m_id;
    QString m_backupPath;
    FileMap m_files;
    QSet<int> m_downloadedTypes;
};
