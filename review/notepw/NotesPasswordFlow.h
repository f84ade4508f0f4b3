#pragma once
// The review's answer to the loading thread's question for the passwords of
// locked notes: the remembered passwords of the device are tried first (as
// work that owns the notes it reads), the user is asked only for notes that
// stay locked, and the reader gets every password that worked before the
// thread goes on. Nothing here waits while the review runs: each step
// continues when the step before hands over, and a step that finds its
// question answered meanwhile does nothing.

#include "AsyncTask.h"

#include <QObject>
#include <QPointer>
#include <QString>

class CiTunesBackup;
class QThread;
class QWidget;
class ReviewLoadingBar;
class ThreadLoadData;
class dlgNotePassword;
namespace NotePasswordTrial {
struct Result;
}

class NotesPasswordFlow : public QObject {
    Q_OBJECT
public:
    // dialogParent: the screen the notes-password dialog belongs to; bar:
    // the loading bar whose clock restarts once the question is answered.
    NotesPasswordFlow(QWidget* dialogParent, ReviewLoadingBar* bar);
    // Stops a running trial and waits a bounded time for it; one that runs
    // on is left to end with what it owns.
    ~NotesPasswordFlow() override;

    // The loading thread of the review asks (the password is the backup's,
    // tried on the notes first); restoreMode picks the dialog's tip.
    void ask(ThreadLoadData* thread, CiTunesBackup* backup, const QString& password, bool restoreMode);
    // The review ends or its device left (the thread was told to stop
    // first, so the answer cannot start a collection): a running trial is
    // told to stop, an open dialog is closed and the loading thread is
    // answered here, once; what comes back later touches neither the reader
    // nor the thread.
    void close();
    // Only while the screen goes: a running trial is stopped and waited for
    // (at most one key derivation), or left to end on its own.
    void endTrial();

    dlgNotePassword* dialog() const;
    QThread* trialThread() const { return m_trial.thread(); }

    // The dialog's loading animation and its row icons: locked, unlocked,
    // deleted and locked, deleted and unlocked, separated by "*".
    QString progressGif() const { return m_strProgressGif; }
    void setProgressGif(const QString& v) { m_strProgressGif = v; }
    QString itemIcons() const { return m_strItemIcons; }
    void setItemIcons(const QString& v) { m_strItemIcons = v; }

private:
    // The remembered passwords were tried: asks for the rest, or answers.
    void onTrialEnded(const NotePasswordTrial::Result& result);
    void onDialogFinished(quint64 request, dlgNotePassword* dlg);
    // Hands the device's notes passwords to the reader and lets the
    // loading thread go on, when the question is still open.
    void answer(quint64 request);

    QWidget* m_pDialogParent = nullptr;
    ReviewLoadingBar* m_pBar = nullptr;
    QPointer<dlgNotePassword> m_dialog;
    AsyncHandle m_trial;
    // The thread whose question is open; it and its reader are those of the
    // review while the question is open.
    QPointer<ThreadLoadData> m_thread;
    // Each question gets a number; it is open until answered by its handler
    // or by close().
    quint64 m_nRequest = 0;
    bool m_bOpen = false;
    bool m_bRestoreMode = false;
    CiTunesBackup* m_pReader = nullptr;
    QString m_strUdid;
    QString m_strProgressGif;
    QString m_strItemIcons;
};
