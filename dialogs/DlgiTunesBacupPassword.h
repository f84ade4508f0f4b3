#pragma once
// Unlocks an encrypted iTunes backup: tries the remembered password first,
// without asking, then asks until a typed password opens the backup or the
// user gives up. Every try runs off the user-interface thread in a
// BackupPasswordCheck while the dialog shows its waiting page and keeps
// handling input; the answer arrives as the check's finished() signal.
//
// Use: construct once; for each backup run(backup), adjustSize(), exec(),
// then isAccepted() and password().

#include "Clock.h"
#include "JxDialogBase.h"

#include <QString>

class BackupPasswordCheck;
class CiTunesBackup;

namespace Ui {
class DlgiTunesBacupPassword;
}

class DlgiTunesBacupPassword : public JxDialogBase
{
    Q_OBJECT
public:
    explicit DlgiTunesBacupPassword(QWidget* parent = nullptr);
    ~DlgiTunesBacupPassword() override;

    // Starts over for backup (not owned): title, reset, first check 100 ms
    // later (inside the caller's exec()). Does not show the dialog.
    void run(CiTunesBackup* backup);
    // A password opened the backup and the user did not give up.
    bool isAccepted() const { return m_accepted; }
    // The password of the latest try; the accepted one when isAccepted().
    QString password() const { return m_password; }

    // The check of the current run (null before the first check); after the
    // user gave up it stays until the next run has started its own.
    BackupPasswordCheck* checkThread() const { return m_check; }

    enum Page { PagePassword = 0, PageWaiting = 1, PageCancel = 2 };

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onPasswordChange(const QString& code);
    void onCheckPassword();
    void onCheckPasswordFirst();
    void onCheckFinished();
    void onAnswerDue();
    void onBtnCancelClicked();
    void onBtnNoClicked();
    void onBtnOkClicked();
    void onBtnYesClicked();

private:
    void reset();
    void showPage(int page, const QString& error = QString());
    void tryPassword(const QString& password);
    void giveUp();
    // Acts on the finished check's answer: success remembers the password and
    // closes, failure asks again; while the cancel question shows (question
    // true) success only remembers and failure stays on the question.
    void takeResult(bool question);
    QString failureText() const;

    Ui::DlgiTunesBacupPassword* ui;
    CiTunesBackup* m_backup = nullptr;
    QString m_password;  // never logged
    bool m_accepted = false;
    bool m_cancelled = false;
    bool m_silent = true;
    BackupPasswordCheck* m_check = nullptr;

    // A try is waiting for its answer; cleared when the answer was acted on
    // (or taken by No on the cancel question), so it is acted on once.
    bool m_awaiting = false;
    // The run's first check waits for the end of a check of an earlier run
    // that still owns the library call.
    bool m_startPending = false;
    ClockTimer* m_firstCheck;
    // A quick answer is acted on once the waiting page has shown a moment
    // (on the program's clock, as are the timers).
    ClockElapsed m_tryClock;
    ClockTimer* m_answerHold;
};
