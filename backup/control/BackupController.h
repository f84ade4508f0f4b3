#pragma once
// What the backup page does, without its widgets: the local backups (the
// list read at start, folders scanned and files picked later), packing a
// device backup into a local file, opening a local backup (the password
// asked, checked and kept for this run) and unpacking it for the review,
// deleting. The page shows its state and forwards the user's actions; every
// answer comes back by a signal, nothing here waits.
//
// The manager of the local backups is shared with the work that uses it, so
// a job that outlives its controller still has what it reads and writes.

#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "AsyncTask.h"
#include "BRBackupManage.h"
#include "BackupWork.h"

class ClockTimer;
class Job;
class QFileSystemWatcher;
class JobControl;

class BackupController : public QObject
{
    Q_OBJECT
public:
    enum State { Idle = 0, DeviceBackup = 1, Packing = 2, LocalList = 3, Unpacking = 4 };

    // Starts reading the list of `backupFolder` at once.
    explicit BackupController(const QString& backupFolder, QObject* parent = nullptr);
    ~BackupController() override;

    std::shared_ptr<BRBackupManage> manager() const { return m_manager; }
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    // The user stopped the running backup (device part or packing).
    bool stopped() const { return m_stopped; }
    void setStopped(bool on) { m_stopped = on; }

    // ---- the list
    bool listLoaded() const { return m_listLoaded; }
    // A folder scan or a picked file is being read (one at a time: each adds
    // rows for what it added).
    bool listJobPending() const { return m_listJobPending; }
    int indexOfPath(const QString& path) const;
    // Reads the ".data" files of `folder` the list does not hold yet; answers
    // with folderScanned(). Nothing while the list is being read.
    bool scanFolder(const QString& folder);
    // Follows `folder` from now on: ".data" files another program adds to it
    // or removes from it reach the list a moment after the last change
    // (folderScanned, filesForgotten), read off this thread; while other
    // work uses the list, the look waits for it.
    void watchFolder(const QString& folder);
    QString watchedFolder() const { return m_watchedFolder; }
    // Reads one picked file into the list; answers with pickedLoaded() or
    // pickRefused().
    void loadPicked(const QString& path);
    // The list's count and newest record as last taken on this thread, so a
    // language change reads no manager while a worker fills it.
    void refreshSnapshot();
    int listedCount() const { return m_count; }
    bool haveNewest() const { return m_haveNewest; }
    QString newestName() const { return m_newestName; }
    qint64 newestSize() const { return m_newestSize; }
    // Deletes a listed backup or an unreadable file. The index the record
    // had (-1 for an unreadable file); -2 and `error` when it failed.
    int remove(const QString& path, QString* error);

    // ---- packing
    // Packs once the list is read (both change the manager's list).
    void requestPacking(const BackupWork::PackInput& in);
    bool isPacking() const;
    void stopPacking();
    // The answer to roomNeeded(): true once there is room, false to give up.
    void answerRoom(bool room);
    Job* packJob() const { return m_packJob; }

    // ---- opening
    // Opens the backup at `index`: at once when it has no password or the
    // one kept for it is right, else after passwordNeeded() is answered by
    // checkPassword(). Ends in openApproved().
    void open(int index);
    void checkPassword(const QString& path, const QString& password, bool typed);
    bool passwordCheckRunning() const { return m_checkPending; }
    // What opening a protected backup revealed (iOS version, serial number).
    bool openedDetails(const QString& path, QString* version, QString* serial) const;

    // ---- unpacking
    // Unpacks the backup at `index`; one asked for while a stopped one still
    // cleans up its folder starts after it.
    void unpack(int index, const QString& password);
    bool isUnpacking() const;
    void pauseUnpacking();
    void resumeUnpacking();
    void stopUnpacking();
    bool unpackStopped() const { return m_unpackStopped; }
    bool unpackPending() const { return m_unpackPending; }
    bool lastUnpackOk() const { return m_lastUnpackOk; }
    Job* unpackJob() const { return m_unpackJob; }
    // Runs on the unpacking's thread after each of its reports (tests hold
    // the work at a known step with it).
    void setUnpackReportHook(std::function<void(JobControl&)> hook) { m_unpackReportHook = std::move(hook); }

signals:
    void listRead();
    void folderScanned(const QStringList& added, const QStringList& unreadable);
    // Files of the scanned folder that are gone, forgotten one after the
    // other: each path with the index its record had (-1 for an unreadable
    // file); the later ones' indexes count without the earlier ones.
    void filesForgotten(const QList<QPair<QString, int>>& forgotten);
    void pickedLoaded(const QString& path);
    void pickRefused(const QString& reason);
    void packProgress(int perMille);
    // The save folder lacks `need` bytes; answer with answerRoom().
    void roomNeeded(qint64 need);
    void packFinished(bool ok, const QString& error, const QStringList& notes);
    // Packing was due but the run had been stopped meanwhile.
    void packingDropped();
    // `wrong` when the password typed for it was not its own.
    void passwordNeeded(const QString& path, bool wrong);
    void openApproved(int index, const QString& password);
    void unpackProgress(int perMille);
    // The unpacking that was not stopped ended; `viewFolder` is where the
    // device backup is inside the unpacked folder.
    void unpackFinished(bool ok, const QString& error, const QString& viewFolder, const BRBackupInfo& opened);

private:
    void onWatchedFolderChanged();
    // No other work reads or changes the list just now.
    bool listIdle() const;
    void startPacking();
    void startPackingIfDue();
    void startUnpack(const BRBackupInfo& info, const QString& password);
    void onUnpackDone(const BackupWork::UnpackOutcome& out);

    std::shared_ptr<BRBackupManage> m_manager;
    Job* m_loadJob = nullptr;
    Job* m_packJob = nullptr;
    Job* m_unpackJob = nullptr;
    int m_state = Idle;
    bool m_stopped = false;
    bool m_listLoaded = false;
    bool m_listJobPending = false;
    AsyncHandle m_listJob;
    AsyncHandle m_passwordCheck;
    bool m_checkPending = false;
    bool m_packAfterLoad = false;
    BackupWork::PackInput m_pack;
    // Typed passwords of encrypted local backups by file path: this run
    // only, never written anywhere.
    QHash<QString, QString> m_passwords;
    QHash<QString, QPair<QString, QString>> m_openedDetails;
    bool m_unpackStopped = false;
    bool m_unpackPending = false;
    BRBackupInfo m_pendingUnpack;
    QString m_pendingPassword;
    bool m_lastUnpackOk = false;
    std::function<void(JobControl&)> m_unpackReportHook;
    QFileSystemWatcher* m_watcher = nullptr;
    ClockTimer* m_settle = nullptr;
    QString m_watchedFolder;
    int m_count = 0;
    bool m_haveNewest = false;
    QString m_newestName;
    qint64 m_newestSize = 0;
};
