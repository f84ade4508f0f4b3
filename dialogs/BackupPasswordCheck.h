#pragma once
// Checks one password at a time against an encrypted iTunes backup. The key
// derivation takes seconds with the iteration counts iOS uses, so each run
// goes off the user-interface thread: the work owns a copy of what the check
// needs (taken from the backup when this object is made, so the backup may
// be deleted while a check still runs; a success reaches the backup only
// while it exists) and the password, and its answer comes back by a queued
// call, after which finished() is emitted. Nothing ever waits for a run:
// the library call cannot be interrupted, so a run nobody wants any more is
// left to end on its own.

#include "AsyncTask.h"
#include "CiTunesBackup.h"

#include <QObject>
#include <QString>

#include <memory>

class BackupPasswordCheck : public QObject
{
    Q_OBJECT
public:
    BackupPasswordCheck(CiTunesBackup* backup, const QString& decryptFolder, QObject* parent = nullptr);
    // Never waits: a run still going on ends on its own and its answer is
    // dropped. Owners that want to keep hearing of the check's end until then
    // (to start the next one after it) hand it to release() instead.
    ~BackupPasswordCheck() override;

    // Gives up a check: nothing hears of its answer any more, and the object
    // deletes itself once its run has ended (soon after this call when it is
    // not running). Returns without waiting. The backup it checks may go at
    // any time; BackupPasswordCheck::runningChecks() tells whether any runs.
    static void release(BackupPasswordCheck* check);
    // Checks that were started and have not ended yet (released ones too).
    static int runningChecks();

    // Only between runs.
    void setPassword(const QString& password);
    // Starts a run with the password set; ignored while one runs.
    void start();
    // From start() until the answer has arrived.
    bool isRunning() const { return m_running; }
    // The answer of the last run has arrived.
    bool isFinished() const { return m_finished; }
    // The answer of the last run: true when the password opens the backup.
    bool result() const { return m_result; }
    // After a failed run: true when the backup itself is unusable (its key bag
    // or manifest is damaged, or it asks for absurd work), not the password.
    bool damaged() const { return m_damaged; }

signals:
    // The answer of a run has arrived (user-interface thread).
    void finished();

private:
    struct Answer
    {
        bool opens = false;
        bool damaged = false;
    };
    void take(const Answer& answer);

    // Null when made without a backup; each run works on its own copy.
    std::unique_ptr<CiTunesBackup::PasswordCheck> m_check;
    QString m_password;  // never logged
    QString m_decryptFolder;  // a check writes nothing there
    AsyncHandle m_run;
    bool m_running = false;
    bool m_finished = false;
    bool m_released = false;
    bool m_result = false;
    bool m_damaged = false;
};
