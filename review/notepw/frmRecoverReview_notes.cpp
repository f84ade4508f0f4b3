// The review's answer to the loading thread's question for the passwords of
// locked notes: the remembered passwords of the device are tried first (on a
// worker that owns the notes it reads), the user is asked only for notes that
// stay locked, and the reader gets every password that worked before the
// thread goes on. Nothing here waits: each step continues in a slot, and a
// step that finds its question answered meanwhile does nothing.

#include "frmRecoverReview.h"

#include "CiTunesBackup.h"
#include "IosNote.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "NotePasswordCache.h"
#include "NotePasswordTrial.h"
#include "ReviewLoadingBar.h"
#include "ThreadLoadData.h"
#include "dlgNotePassword.h"

#include <QFileInfo>
#include <QPointer>

namespace {
const char kTag[] = "frmRecoverReview";
const char kNotesTag[] = "NOTEPASSWORD";
// The iTunes-backup file name of the notes database: the SHA-1 of
// "AppDomainGroup-group.com.apple.notes-NoteStore.sqlite".
const char kNoteStoreFileId[] = "4f98687d8ab0d6d1a371110e6b7300f6e465bef2";
// How long a screen that goes waits for a trial told to stop: one key
// derivation is well under a second; reading a large notes database may take
// longer, and the trial is then left to end on its own.
const unsigned long kTrialEndWaitMs = 5000;

// A trial nobody waits for: told to stop, it goes once its thread has ended.
// It owns all it works on, so nothing of the screen is touched meanwhile.
void letTrialEnd(NotePasswordTrial* trial)
{
    trial->requestStop();
    QObject::connect(trial, &QThread::finished, trial, &QObject::deleteLater);
    if (trial->isFinished())
        trial->deleteLater();
}
} // namespace

dlgNotePassword* frmRecoverReview::notePasswordDialog() const
{
    return m_pNotePasswordDlg.data();
}

QThread* frmRecoverReview::notePasswordTrial() const
{
    return m_pNotesTrial.data();
}

void frmRecoverReview::onNeedNotePassword(CiTunesBackup* backup, const QString& password)
{
    ThreadLoadData* thread = m_pThread;
    if (!thread || sender() != thread)
        return;
    // A question queued before the review was left or its loading stopped
    // opens nothing: the stopped thread needs no answer, and its reader
    // goes with it.
    if (!m_bActive || m_bLeaving || thread->isStopped())
        return;
    if (!backup) {
        thread->notePasswordAnswered();
        return;
    }
    const quint64 request = ++m_nNotesRequest;
    m_bNotesRequestOpen = true;
    m_pNotesReader = backup;
    m_strNotesUdid = backup->udid();

    const QString path = backup->getDecryptedFile(password, QLatin1String(kNoteStoreFileId));
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        answerNotesRequest(request);
        return;
    }
    // Reading the notes and trying the remembered passwords (a key
    // derivation per locked note and password) run off the user-interface
    // thread, on a worker that owns its notes object and passwords.
    if (NotePasswordTrial* earlier = m_pNotesTrial) {
        disconnect(earlier, nullptr, this, nullptr);
        letTrialEnd(earlier);
    }
    auto* trial = new NotePasswordTrial(path, NotePasswordCache::instance()->get(m_strNotesUdid).values(), request);
    trial->setObjectName(QStringLiteral("notePasswordTrial"));
    m_pNotesTrial = trial;
    connect(trial, &QThread::finished, this, &frmRecoverReview::onNotePasswordTrialEnded);
    // A scan stopped meanwhile needs no more of it.
    connect(thread, &QThread::finished, trial, [trial] { trial->requestStop(); });
    trial->start(QThread::InheritPriority);
}

void frmRecoverReview::onNotePasswordTrialEnded()
{
    auto* trial = qobject_cast<NotePasswordTrial*>(sender());
    if (!trial)
        return;
    // Its thread has ended: the results are read here, the object goes later.
    trial->deleteLater();
    if (trial != m_pNotesTrial)
        return;
    m_pNotesTrial = nullptr;
    const quint64 request = trial->request();
    // Meanwhile the review may have ended or lost its device: the thread was
    // answered then, and its reader may be gone.
    if (request != m_nNotesRequest || !m_bNotesRequestOpen)
        return;
    const int total = trial->lockedCount();
    const int unlocked = trial->unlockedCount();
    if (trial->loadResult() != IosNote::LoadOk) {
        Log(kTag, 2, "IosNote load note fail: %d", trial->loadResult());
    } else if (unlocked != total && total != 0 && m_pThread && !m_pThread->isStopped()) {
        Log(kNotesTag, 1, "dlgNotePassword opened with %d Not decrypted", total - unlocked);
        auto* dlg = new dlgNotePassword(this);
        m_pNotePasswordDlg = dlg;
        dlg->setWindowTitle(JxProductInfo::instance()->productName());
        dlg->setUdid(m_strNotesUdid);
        dlg->setLoadingMovie(m_strProgressGif);
        dlg->setStateIcons(m_strItemIcons);
        // The dialog keeps the notes object while it (or its password test)
        // works on it.
        dlg->setNote(trial->notes());
        const QString tip = m_bRestoreMode
            ? tr("Please enter your <a href=\"%1\">encrypted notes' password</a> and click \"OK\" to unlock. "
                 "Or you cannot scan the encrypted when you restore it.")
            : tr("Please enter your <a href=\"%1\">encrypted notes' password</a> and click \"OK\" to unlock. "
                 "Or you cannot scan the encrypted when you recover it.");
        dlg->setTipText(tip.arg(JxProductInfo::instance()->extendParam(QStringLiteral("NotePasswordUrl"), QString())));
        // The dialog ends only after a running password test has ended.
        connect(dlg, &QDialog::finished, this, [this, request, dlg] { onNotePasswordDialogFinished(request, dlg); });
        dlg->setWindowModality(Qt::ApplicationModal);
        dlg->show();
        return;
    }
    answerNotesRequest(request);
}

void frmRecoverReview::onNotePasswordDialogFinished(quint64 request, dlgNotePassword* dlg)
{
    dlg->deleteLater();
    if (m_pNotePasswordDlg == dlg)
        m_pNotePasswordDlg = nullptr;
    answerNotesRequest(request);
}

void frmRecoverReview::answerNotesRequest(quint64 request)
{
    if (request != m_nNotesRequest || !m_bNotesRequestOpen || !m_pThread)
        return;
    m_bNotesRequestOpen = false;
    // A scan stopped meanwhile has ended: its clock stays stopped.
    if (!m_pThread->isStopped())
        m_pBar->restartClock();
    if (m_pNotesReader)
        m_pNotesReader->setNotePasswords(NotePasswordCache::instance()->get(m_strNotesUdid).values());
    m_pNotesReader = nullptr;
    m_pThread->notePasswordAnswered();
}

void frmRecoverReview::closeNotePasswordDialog()
{
    if (m_pNotesTrial)
        m_pNotesTrial->requestStop();  // its end finds the question answered
    if (!m_bNotesRequestOpen)
        return;
    m_bNotesRequestOpen = false;
    m_pNotesReader = nullptr;
    if (m_pNotePasswordDlg) {
        dlgNotePassword* dlg = m_pNotePasswordDlg;
        m_pNotePasswordDlg = nullptr;
        disconnect(dlg, nullptr, this, nullptr);
        // A running password test is let finish first; the dialog goes once
        // it has closed.
        connect(dlg, &QDialog::finished, dlg, &QObject::deleteLater);
        dlg->close();
    }
    if (m_pThread)
        m_pThread->notePasswordAnswered();
}

void frmRecoverReview::endNotePasswordTrial()
{
    NotePasswordTrial* trial = m_pNotesTrial;
    m_pNotesTrial = nullptr;
    if (!trial)
        return;
    disconnect(trial, nullptr, this, nullptr);
    trial->requestStop();
    if (trial->wait(kTrialEndWaitMs)) {
        delete trial;
        return;
    }
    Log(kTag, 1, "The notes password trial still runs; it ends on its own");
    letTrialEnd(trial);
}
