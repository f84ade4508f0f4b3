#pragma once
// Worker that checks one password against an encrypted iTunes backup. The
// key derivation takes seconds with the iteration counts iOS uses, so it
// never runs in the user-interface thread. The thread touches only its own
// members: a copy of what the check needs, taken from the backup when the
// worker is made, so the backup may be deleted while a check still runs (a
// success reaches the backup only while it exists). The dialog reads the
// result after isFinished().

#include "CiTunesBackup.h"

#include <QString>
#include <QThread>

#include <memory>

class BackupPasswordCheck : public QThread
{
    Q_OBJECT
public:
    BackupPasswordCheck(CiTunesBackup* backup, const QString& decryptFolder, QObject* parent = nullptr);
    // Waits for a running check: the library call cannot be interrupted, and
    // a thread object must not go away under its own thread. Owners that
    // must not wait hand the check to release() instead.
    ~BackupPasswordCheck() override;

    // Gives up a check: nothing hears of its answer any more, and the object
    // deletes itself once its thread has ended (at once when it is not
    // running). Returns without waiting. The backup it checks may go at any
    // time; BackupPasswordCheck::runningChecks() tells whether any runs.
    static void release(BackupPasswordCheck* check);
    // Checks that were started and have not ended yet (released ones too).
    static int runningChecks();

    // Only between runs.
    void setPassword(const QString& password);
    // The answer of the last run: true when the password opens the backup.
    bool result() const { return m_result; }
    // After a failed run: true when the backup itself is unusable (its key bag
    // or manifest is damaged, or it asks for absurd work), not the password.
    bool damaged() const { return m_damaged; }

protected:
    void run() override;

private:
    // Null when made without a backup.
    std::unique_ptr<CiTunesBackup::PasswordCheck> m_check;
    QString m_password;  // never logged
    QString m_decryptFolder;  // a check writes nothing there
    bool m_result = false;
    bool m_damaged = false;
};
