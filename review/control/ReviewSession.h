#pragma once
// One review's source and scan, without widgets. The session knows what is
// reviewed (a backup folder, an entry of the backup list, a downloaded
// iCloud backup or a device in scanning mode), opens it off the interface
// thread, asks an encrypted backup's password by a signal and checks the
// answer off the interface thread, keeps the scan's working folder, runs the
// loading (ThreadLoadData) and holds its results. The review screen shows a
// session: it asks it, hears its signals, and opens nothing itself.

#include "AsyncTask.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class CiPhoneBackup;
class CiTunesBackup;
class DeviceBackup;
class ThreadLoadData;
class VqBackup;
class OpenedCopy;

class ReviewSession : public QObject {
    Q_OBJECT
public:
    enum SourceKind { NoSource, DeviceSource, BackupPathSource, BackupIndexSource, CloudSource };
    // What open() did at once.
    enum class OpenStart {
        Refused,  // nothing opened; the reason is in the refusal text
        Opened,   // the source is ready now: prepareLoading() may follow
        Pending,  // opened(), passwordNeeded() or refused() follows
    };

    explicit ReviewSession(QObject* parent = nullptr);
    // Never waits: an opening still running is dropped with its reader, a
    // loading still running is stopped and ends alone.
    ~ReviewSession() override;

    // ---- the source, set before open()
    // A device: a backup of it made for this scan (path), or the device in
    // scanning mode read directly (empty path).
    void setDeviceSource(const QString& path);
    // A backup folder; a restore-mode review shows only the kinds given
    // (empty: every kind).
    void setBackupPathSource(const QString& path, bool restoreMode, const QSet<int>& types);
    // An entry of the backup list.
    void setBackupIndexSource(int index);
    // A downloaded iCloud backup (not owned) and whether it was chosen from
    // the table of backups.
    void setCloudSource(DeviceBackup* backup, bool fromTable);
    SourceKind sourceKind() const { return m_kind; }
    QString sourcePath() const { return m_path; }
    bool restoreMode() const { return m_restoreMode; }
    // The kinds a restore-mode backup was opened for (empty: every kind).
    QSet<int> handedOverKinds() const { return m_types; }
    bool isDirectScan() const { return m_kind == DeviceSource && m_path.isEmpty(); }

    // ---- opening
    // A backup is opened in the background. A device in scanning mode is
    // taken at once: its record lives on the interface thread and reading it
    // touches no disk. On Refused, *refusal says why (for the user).
    OpenStart open(QString* refusal);
    // From a Pending open() until opened() or refused() came, or the
    // password was given up.
    bool isStarting() const { return m_state == State::Opening || isAskingPassword(); }
    // The password is being asked or checked.
    bool isAskingPassword() const
    {
        return m_state == State::AskingPassword || m_state == State::CheckingPassword;
    }
    // The reader of the backup whose password is asked; null otherwise.
    CiTunesBackup* pendingReader() const { return m_opened.get(); }
    // Checks the password off the interface thread: opened() when it opens
    // the backup, else passwordRefused() and the password is asked again.
    // A password already proven (by the password dialog) costs nothing.
    void answerPassword(const QString& password);
    // The user gave up on the password: the opened reader goes, nothing is
    // left behind and nothing is said.
    void givePasswordUp();
    // A start still opening (or asking its password) is given up: nothing
    // is left behind and nothing is said.
    void cancelStart();

    // ---- the working folder (made on the first review, then reused)
    QString workingFolder() const { return m_workFolder; }
    // Made (private to the user) when missing.
    QString ensureWorkingFolder();
    // Moved aside at once and removed in the background.
    void cleanWorkingFolder();

    // ---- loading and results
    // After opened() (or an open() that answered Opened): the working
    // folder, an empty result store with the source's facts, and the
    // loading job set up but not started (so its signals can be heard first).
    ThreadLoadData* prepareLoading();
    void startLoading();
    ThreadLoadData* loading() const { return m_loading; }
    // The loading's reader (owned by the loading); null for a direct scan.
    CiTunesBackup* reader() const { return m_reader; }
    // The scan's results, shared with the work that reads them so that work
    // left running never writes into a store that is gone.
    VqBackup* results() const { return m_store.get(); }
    std::shared_ptr<VqBackup> sharedResults() const { return m_store; }
    // The loading was started and its work has not returned.
    bool isLoading() const;
    // Asks the loading to stop; it ends at its next step. Its signals are
    // no longer forwarded.
    void stopLoading();
    // The scan shown was stopped before it ended (its counts are partial).
    bool isScanStopped() const { return m_stopped; }
    void setScanStopped(bool stopped) { m_stopped = stopped; }
    // After the loading's work has returned: the loading (and its reader)
    // and the results go, the working folder is cleaned.
    void end();
    // After the loading's work has returned: what the user is told about
    // how it ended, one message each (none when all went well): the
    // decryption that failed, a working disk short of room or full, damaged
    // sources and files a partial copy lacks.
    QStringList endOfLoadingMessages() const;
    // The screen goes: a loading still running is never waited for; it ends
    // alone with what it owns and shares.
    void abandonLoading();

signals:
    // The source can be read (and is unlocked): prepareLoading() may follow.
    void opened();
    // The source cannot be read; the text says why, for the user.
    void refused(const QString& text);
    // The backup is encrypted: answerPassword() or givePasswordUp() follows.
    void passwordNeeded(CiTunesBackup* reader);
    // The password given does not open the backup (damaged: the backup
    // itself is unusable); it is asked again.
    void passwordRefused(bool damaged);
    // The loading's work has returned (not sent once stopLoading() was called).
    void loaded();

private:
    enum class State { Idle, Opening, AskingPassword, CheckingPassword, Opened, Loading };
    // The folder a backup source is read from; empty when there is none
    // (*refusal then says why).
    QString backupFolder(QString* refusal) const;
    QString invalidText() const;
    QString decryptionFailureText() const;
    void takeOpened(std::unique_ptr<CiTunesBackup> reader, const QString& refusal);
    void fillBackupProperties(CiTunesBackup* backup);
    void setSource(SourceKind kind, const QString& path, bool restoreMode, const QSet<int>& types);
    // The review's data is gone: what it leaves behind is let go of and the
    // freed memory handed back to the system.
    void releaseMemory();
    // Lets go of the results on a thread of their own (see the .cpp).
    void releaseResults();

    SourceKind m_kind = NoSource;
    QString m_path;
    bool m_restoreMode = false;
    QSet<int> m_types;
    int m_index = -1;
    DeviceBackup* m_cloud = nullptr;
    bool m_cloudFromTable = false;

    State m_state = State::Idle;
    AsyncHandle m_work;
    // The opened source until the loading takes it.
    std::unique_ptr<CiTunesBackup> m_opened;
    std::unique_ptr<CiPhoneBackup> m_device;
    QString m_password;  // never logged

    QString m_workFolder;
    // An opened local backup's tree the source lies in: held while the
    // review reads it, lent to the result store; removed once the last
    // holder lets go.
    std::shared_ptr<OpenedCopy> m_openedCopy;
    std::shared_ptr<VqBackup> m_store;
    ThreadLoadData* m_loading = nullptr;
    CiTunesBackup* m_reader = nullptr;
    bool m_stopped = false;
};
