// The review's answer to the loading thread's question for the passwords of
// locked notes: the remembered passwords of the device are tried first, the
// user is asked only for notes that stay locked, and the reader gets every
// password that worked before the thread goes on.

#include "frmRecoverReview.h"

#include "CiTunesBackup.h"
#include "IosNote.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "NotePasswordCache.h"
#include "ReviewLoadingBar.h"
#include "ThreadLoadData.h"
#include "dlgNotePassword.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

namespace {
const char kTag[] = "frmRecoverReview";
const char kNotesTag[] = "NOTEPASSWORD";
// The iTunes-backup file name of the notes database: the SHA-1 of
// "AppDomainGroup-group.com.apple.notes-NoteStore.sqlite".
const char kNoteStoreFileId[] = "4f98687d8ab0d6d1a371110e6b7300f6e465bef2";
} // namespace

dlgNotePassword* frmRecoverReview::notePasswordDialog() const
{
    return m_pNotePasswordDlg.data();
}

void frmRecoverReview::onNeedNotePassword(CiTunesBackup* backup, const QString& password)
{
    ThreadLoadData* thread = m_pThread;
    if (!thread || sender() != thread)
        return;
    if (!backup) {
        thread->notePasswordAnswered();
        return;
    }
    const quint64 request = ++m_nNotesRequest;
    m_bNotesRequestOpen = true;
    const QString udid = backup->udid();

    const QString path = backup->getDecryptedFile(password, QLatin1String(kNoteStoreFileId));
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        IosNote notes;
        QPointer<frmRecoverReview> self(this);
        int result = IosNote::LoadOk;
        int total = 0;
        int unlocked = 0;
        {
            // Reading the notes and trying the remembered passwords (a key
            // derivation per locked note and password) run off the user
            // interface thread; a local loop keeps the screen answering.
            const QStringList remembered = NotePasswordCache::instance()->get(udid).values();
            QEventLoop loop;
            QThread* worker = QThread::create([&notes, &result, &total, &unlocked, path, remembered] {
                result = notes.loadNote(path);
                if (result != IosNote::LoadOk)
                    return;
                total = notes.getCryptedNote().size();
                Log(kNotesTag, 1, "unlockWithPasswords with Passwords saved");
                unlocked = notes.unlockWithPasswords(remembered);
            });
            connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
            connect(worker, &QThread::finished, worker, &QObject::deleteLater);
            worker->start(QThread::InheritPriority);
            loop.exec();
        }
        if (!self)
            return;
        if (result != IosNote::LoadOk) {
            Log(kTag, 2, "IosNote load note fail: %d", result);
        } else if (unlocked != total && total != 0 && request == m_nNotesRequest && m_bNotesRequestOpen) {
            Log(kNotesTag, 1, "dlgNotePassword opened with %d Not decrypted", total - unlocked);
            QPointer<dlgNotePassword> dlg = new dlgNotePassword(this);
            m_pNotePasswordDlg = dlg;
            dlg->setWindowTitle(JxProductInfo::instance()->productName());
            dlg->setUdid(udid);
            dlg->setLoadingMovie(m_strProgressGif);
            dlg->setStateIcons(m_strItemIcons);
            dlg->setNote(&notes);
            const QString tip = m_bRestoreMode
                ? tr("Please enter your <a href=\"%1\">encrypted notes' password</a> and click \"OK\" to unlock. "
                     "Or you cannot scan the encrypted when you restore it.")
                : tr("Please enter your <a href=\"%1\">encrypted notes' password</a> and click \"OK\" to unlock. "
                     "Or you cannot scan the encrypted when you recover it.");
            dlg->setTipText(tip.arg(JxProductInfo::instance()->extendParam(QStringLiteral("NotePasswordUrl"), QString())));
            // The dialog ends only after a running password test has ended,
            // so the notes object may go with this frame.
            dlg->exec();
            if (dlg)
                dlg->deleteLater();
            // The screen went with the program's end: nothing is left to answer.
            if (!self)
                return;
            if (m_pNotePasswordDlg == dlg)
                m_pNotePasswordDlg = nullptr;
        }
    }

    // Meanwhile the review may have ended or lost its device: the thread was
    // answered then, and its reader may be gone.
    if (request != m_nNotesRequest || !m_bNotesRequestOpen || thread != m_pThread)
        return;
    m_bNotesRequestOpen = false;
    m_pBar->restartClock();
    backup->setNotePasswords(NotePasswordCache::instance()->get(udid).values());
    thread->notePasswordAnswered();
}

void frmRecoverReview::closeNotePasswordDialog()
{
    if (!m_bNotesRequestOpen)
        return;
    m_bNotesRequestOpen = false;
    if (m_pNotePasswordDlg) {
        disconnect(m_pNotePasswordDlg.data(), nullptr, this, nullptr);
        // A running password test is let finish first; the handler's exec()
        // returns then.
        m_pNotePasswordDlg->close();
        m_pNotePasswordDlg = nullptr;
    }
    if (m_pThread)
        m_pThread->notePasswordAnswered();
}
