#pragma once
// The workers of the backup page. Each owns what it reads: a share of the
// manager (the page's, or for unpacking one of its own) and copies of its
// inputs, so a worker that is still ending after the page has gone writes
// into nothing of the page's. The page talks to them through atomic flags
// and hears them through queued signals.

#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

#include "BRBackupManage.h"

// Packs a device backup folder into a local backup file.
class BRBackupThread : public QThread {
    Q_OBJECT
public:
    BRBackupThread();
    ~BRBackupThread() override;

    void setBackupParams(std::shared_ptr<BRBackupManage> manager, const QString& srcFolder,
                         const QString& saveFolder, bool encrypt, const QString& password,
                         const QSet<int>& types);
    void cancel();
    // The page dealt with a lack of space (room made, or cancelled).
    void resumeAfterSpaceCheck();
    bool result() const { return m_bResult; }
    bool isWaitingForSpace() const { return m_bWaitForSpace; }
    QString errorText() const;

    static bool progressCallback(void* owner, int progress, bool checkSpace);

signals:
    void progress(int nProgress);
    void savePaceNotEnough(qint64 need);

protected:
    void run() override;

private:
    QString m_strSrcFolder;
    QString m_strSaveFolder;
    bool m_bEncryptBackup = false;
    QString m_strPassword;
    std::atomic<bool> m_bCancel{false};
    QSet<int> m_setDataTypes;
    std::shared_ptr<BRBackupManage> m_pManager;
    std::atomic<bool> m_bResult{false};
    std::atomic<bool> m_bWaitForSpace{false};
    QString m_strError;
};

// Reads the list of local backups once.
class BackupLoad : public QThread {
    Q_OBJECT
public:
    explicit BackupLoad(QObject* parent = nullptr);
    void setManager(std::shared_ptr<BRBackupManage> manager) { m_pManager = std::move(manager); }
    // The files of the backup folders that could not be read; read after
    // the thread has finished.
    QString errorText() const { return m_strError; }

protected:
    void run() override;

private:
    std::shared_ptr<BRBackupManage> m_pManager;
    QString m_strError;
};

// Unpacks one local backup into a folder.
class BackupUnzipThread : public QThread {
    Q_OBJECT
public:
    BackupUnzipThread();
    ~BackupUnzipThread() override;

    void setUnzipParams(const BRBackupInfo& info, const QString& destFolder, const QString& password);
    void cancel() { m_bCancel = true; }
    void pause() { m_bPause = true; }
    void resume() { m_bPause = false; }
    bool isPaused() const { return m_bPause; }
    bool result() const { return m_bResult; }
    QString destFolder() const { return m_strDestFolder; }
    const BRBackupInfo& info() const { return m_info; }
    QString errorText() const { return m_strError; }

    static bool unzipProgressCallback(void* owner, int progress, bool checkSpace);

signals:
    void progress(int nProgress);

protected:
    void run() override;

private:
    std::atomic<bool> m_bResult{false};
    BRBackupInfo m_info;
    QString m_strDestFolder;
    // Unpacking has a manager of its own: the page's may be packing or
    // listing meanwhile, and the progress callback is per manager.
    std::shared_ptr<BRBackupManage> m_pManager;
    QString m_strPassword;
    std::atomic<bool> m_bPause{false};
    std::atomic<bool> m_bCancel{false};
    QString m_strError;
};
