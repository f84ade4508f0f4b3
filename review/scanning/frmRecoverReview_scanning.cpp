// The review's hand-overs to its direct-scan mode (DirectScanMode).

#include "frmRecoverReview.h"

#include "DirectScanMode.h"
#include "ThreadLoadData.h"

bool frmRecoverReview::reportDirectScanEnd()
{
    return m_pDirectScan->reportEnd(m_session->loading());
}

// Accepts the signal only from the thread the session is loading now; one from an earlier thread,
// or one that arrives while the review is inactive, must not redraw the tree.
void frmRecoverReview::onDeviceInfoUpdate()
{
    if (!m_bActive || sender() != m_session->loading())
        return;
    updateCategoryTree(false);
    updateDeviceHeader();
}

// Passes this review as the context, so `done` is dropped if the review is destroyed before the
// wait window closes.
bool frmRecoverReview::leaveScanningMode(QWidget* parent, std::function<void()> done)
{
    return DirectScanMode::leaveScanningMode(parent, this, std::move(done));
}

frmHowto* frmRecoverReview::scanningModeTip() const
{
    return m_pDirectScan->tip();
}

dlgDisconnect* frmRecoverReview::disconnectDialog() const
{
    return m_pDirectScan->lostDialog();
}

void frmRecoverReview::slHowtoRebooting(bool bRebooting)
{
    m_pDirectScan->setRebooting(bRebooting);
}
