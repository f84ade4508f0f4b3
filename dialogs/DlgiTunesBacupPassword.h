#pragma once
// Unlocks an encrypted iTunes backup: tries the remembered password first,
// without asking, then asks until a typed password opens the backup or the
// user gives up. Every try runs on a BackupPasswordCheck thread while the
// dialog shows its waiting page and keeps handling input.
//
// Use: construct once; for each backup run(backup), adjustSize(), exec(),
// then isAccepted() and password().

#include "JxDialogBase.h"

#include <QList>
#include <QString>

class BackupPasswordCheck;
class CiTunesBackup;
class QEventLoop;
class QTimer;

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

    // The worker of the current run (null before the first check).
    BackupPasswordCheck* checkThread() const { return m_check; }

    enum Page { PagePassword = 0, PageWaiting = 1, PageCancel = 2 };

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onPasswordChange(const QString& code);
    void onCheckPassword();
    void onCheckPasswordFirst();
    void onBtnCancelClicked();
    void onBtnNoClicked();
    void onBtnOkClicked();
    void onBtnYesClicked();

private:
    void reset();
    void showPage(int page, const QString& error = QString());
    void tryPassword(const QString& password);
    // False when the dialog was destroyed while it waited.
    bool runCheck(const QString& password);
    // One step of waiting: a local event loop ended by a 1000 ms timer, or
    // at once when the user gives up.
    // False when the dialog was destroyed meanwhile.
    bool waitOneSecond();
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

    // Each try gets a number; a try whose answer was already taken (No on the
    // cancel question) or that was overtaken by a newer try acts on nothing.
    quint64 m_tryId = 0;
    QList<QEventLoop*> m_waits;
    QTimer* m_firstCheck;
};
