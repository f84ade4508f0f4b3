// The review's hand-over to its notes-password flow (NotesPasswordFlow).

#include "frmRecoverReview.h"

#include "NotesPasswordFlow.h"
#include "ThreadLoadData.h"

dlgNotePassword* frmRecoverReview::notePasswordDialog() const
{
    return m_pNotes->dialog();
}

QThread* frmRecoverReview::notePasswordTrial() const
{
    return m_pNotes->trialThread();
}

QString frmRecoverReview::progressGif() const
{
    return m_pNotes->progressGif();
}

void frmRecoverReview::setProgressGif(const QString& v)
{
    m_pNotes->setProgressGif(v);
}

QString frmRecoverReview::itemIcons() const
{
    return m_pNotes->itemIcons();
}

void frmRecoverReview::setItemIcons(const QString& v)
{
    m_pNotes->setItemIcons(v);
}

void frmRecoverReview::onNeedNotePassword(CiTunesBackup* backup, const QString& password)
{
    ThreadLoadData* thread = m_session->loading();
    if (!thread || sender() != thread)
        return;
    // A question queued before the review was left or its loading stopped
    // opens nothing: the stopped thread needs no answer, and its reader
    // goes with it.
    if (!m_bActive || m_bLeaving || thread->isStopped())
        return;
    m_pNotes->ask(thread, backup, password, m_session->restoreMode());
}

void frmRecoverReview::closeNotePasswordDialog()
{
    m_pNotes->close();
}
