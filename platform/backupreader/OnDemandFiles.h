#pragma once
// Files of an encrypted backup that the scan named but did not decrypt (it
// read only what it needed of them in memory): each is decrypted into its
// place in the working folder the first time a thumbnail, a preview or a
// recovery asks for it. Holds its own handle on the backup folder, a copy
// of the session's class keys (wiped when it goes) and what it needs of
// each file's record, so it serves the review long after the scan and the
// file list are gone. Any thread.

#include <VqBackup.h>

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>

#include <utility>
#include <vector>

struct BackupFileEntry;

class OnDemandFiles : public VqBackup::FileMaker
{
public:
    OnDemandFiles(const QString& backupFolder, const QMap<quint32, QByteArray>& classKeys);
    ~OnDemandFiles() override;
    OnDemandFiles(const OnDemandFiles&) = delete;
    OnDemandFiles& operator=(const OnDemandFiles&) = delete;

    // The file goes to `path` when asked for.
    void add(const QString& path, const BackupFileEntry& entry);
    // Many files at once, under one lock: a scan names tens of thousands
    // from several threads, and a lock taken for each one kept them waiting
    // for each other.
    using Named = std::pair<QString, const BackupFileEntry*>;
    void add(const std::vector<Named>& files);
    int count() const override;

    bool names(const QString& path) const override;
    bool make(const QString& path) override;
    qint64 sizeOf(const QString& path) const override;
    QByteArray head(const QString& path, qint64 max) override;

private:
    struct Pending {
        QString fileId;
        QByteArray wrappedKey;
        quint32 protectionClass = 0;
        qint64 size = -1;
    };
    static Pending pendingOf(const BackupFileEntry& entry);
    bool decrypt(const QString& path, const Pending& file);
    bool pending(const QString& path, Pending* file) const;

    const QString m_folder;
    int m_folderFd = -1;
    QMap<quint32, QByteArray> m_keys;
    mutable QMutex m_mutex;
    QHash<QString, Pending> m_pending;
    QSet<QString> m_made;
    QMutex m_making;  // one decryption at a time: a second asker of the same file finds it made
};
