#include "NotesPasswordFlow.h"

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
#include <QWidget>

namespace {
const char kTag[] = "frmRecoverReview";
const char kNotesTag[] = "NOTEPASSWORD";
// The iTunes-backup file name of the notes database: the SHA-1 of
// "AppDomainGroup-group.com.apple.notes-NoteStore.sqlite".
const char kNoteStoreFileId[] = "4f98687d8ab0d6d1a371110e6b7300f6e465bef2";
// How long a screen that goes waits for a trial told to stop: one key
// derivation is well under a second; reading a large notes database may take
// longer, and the trial is then left to end on its own.
const int kTrialEndWaitMs = 5000;
} // namespace

NotesPasswordFlow::NotesPasswordFlow(QWidget* dialogParent, ReviewLoadingBar* bar)
    : QObject(dialogParent), m_pDialogParent(dialogParent), m_pBar(bar)
{
}

NotesPasswordFlow::~NotesPasswordFlow()
{
    endTrial();
}

dlgNotePassword* NotesPasswordFlow::dialog() const
{
    return m_dialog.data();
}

void NotesPasswordFlow::ask(ThreadLoadData* thread, CiTunesBackup* backup, const QString& password, bool restoreMode)
{
    if (!backup) {
        thread->notePasswordAnswered();
        return;
    }
    const quint64 request = ++m_nRequest;
    m_bOpen = true;
    m_thread = thread;
    m_bRestoreMode = restoreMode;
    m_pReader = backup;
    m_strUdid = backup->udid();

    const QString path = backup->getDecryptedFile(password, QLatin1String(kNoteStoreFileId));
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        answer(request);
        return;
    }
    // Reading the notes and trying the remembered passwords (a key
    // derivation per locked note and password) run off the user-interface
    // thread, as work that owns its notes object and passwords. An earlier
    // trial is let go: it stops and its answer is never heard.
    NotePasswordTrial::Input input;
    input.notesPath = path;
    input.passwords = NotePasswordCache::instance()->get(m_strUdid).values();
    input.request = request;
    m_trial = Async::run(
        this, [input](const StopToken& stop) { return NotePasswordTrial::run(input, stop); },
        [this](const NotePasswordTrial::Result& result) { onTrialEnded(result); });
    if (QThread* worker = m_trial.thread())
        worker->setObjectName(QStringLiteral("notePasswordTrial"));
    // A scan stopped meanwhile needs no more of it.
    connect(thread, &ThreadLoadData::finished, this, [this, request] {
        if (request == m_nRequest)
            m_trial.requestStop();
    });
}

void NotesPasswordFlow::onTrialEnded(const NotePasswordTrial::Result& result)
{
    m_trial = AsyncHandle();
    const quint64 request = result.request;
    // Meanwhile the review may have ended or lost its device: the thread was
    // answered then, and its reader may be gone.
    if (request != m_nRequest || !m_bOpen)
        return;
    const int total = result.locked;
    const int unlocked = result.unlocked;
    if (result.loadResult != IosNote::LoadOk) {
        Log(kTag, 2, "IosNote load note fail: %d", result.loadResult);
    } else if (unlocked != total && total != 0 && m_thread && !m_thread->isStopped()) {
        Log(kNotesTag, 1, "dlgNotePassword opened with %d Not decrypted", total - unlocked);
        auto* dlg = new dlgNotePassword(m_pDialogParent);
        m_dialog = dlg;
        dlg->setWindowTitle(JxProductInfo::instance()->productName());
        dlg->setUdid(m_strUdid);
        dlg->setLoadingMovie(m_strProgressGif);
        dlg->setStateIcons(m_strItemIcons);
        // The dialog keeps the notes object while it (or its password test)
        // works on it.
        dlg->setNote(result.notes);
        const QString tip = m_bRestoreMode
            ? tr("Please enter your <a href=\"%1\">encrypted notes' password</a> and click \"OK\" to unlock. "
                 "Otherwise the encrypted notes cannot be scanned, and you cannot restore them.")
            : tr("Please enter your <a href=\"%1\">encrypted notes' password</a> and click \"OK\" to unlock. "
                 "Otherwise the encrypted notes cannot be scanned, and you cannot recover them.");
        dlg->setTipText(tip.arg(JxProductInfo::instance()->extendParam(QStringLiteral("NotePasswordUrl"), QString())));
        // The dialog ends only after a running password test has ended.
        connect(dlg, &QDialog::finished, this, [this, request, dlg] { onDialogFinished(request, dlg); });
        dlg->setWindowModality(Qt::ApplicationModal);
        // The time the user takes to answer is not the scan's.
        m_pBar->holdClock();
        dlg->show();
        return;
    }
    answer(request);
}

void NotesPasswordFlow::onDialogFinished(quint64 request, dlgNotePassword* dlg)
{
    dlg->deleteLater();
    if (m_dialog == dlg)
        m_dialog = nullptr;
    answer(request);
}

void NotesPasswordFlow::answer(quint64 request)
{
    if (request != m_nRequest || !m_bOpen || !m_thread)
        return;
    m_bOpen = false;
    // The elapsed time goes on from where it was; a scan stopped meanwhile
    // has ended and its clock stays stopped.
    if (!m_thread->isStopped())
        m_pBar->resumeClock();
    if (m_pReader)
        m_pReader->setNotePasswords(NotePasswordCache::instance()->get(m_strUdid).values());
    m_pReader = nullptr;
    m_thread->notePasswordAnswered();
}

void NotesPasswordFlow::close()
{
    m_trial.requestStop();  // its end finds the question answered
    if (!m_bOpen)
        return;
    m_bOpen = false;
    m_pReader = nullptr;
    if (m_dialog) {
        dlgNotePassword* dlg = m_dialog;
        m_dialog = nullptr;
        disconnect(dlg, nullptr, this, nullptr);
        // A running password test is let finish first; the dialog goes once
        // it has closed.
        connect(dlg, &QDialog::finished, dlg, &QObject::deleteLater);
        dlg->close();
    }
    if (m_thread)
        m_thread->notePasswordAnswered();
}

void NotesPasswordFlow::endTrial()
{
    if (m_trial.isNull())
        return;
    if (!m_trial.waitFor(kTrialEndWaitMs))
        Log(kTag, 1, "The notes password trial still runs; it ends on its own");
}
