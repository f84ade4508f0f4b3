// The review's hand-overs to its search and filters (ReviewSearch) and its
// check states, status line and context menu (ReviewChecks).

#include "frmRecoverReview.h"

#include "ReviewChecks.h"
#include "ReviewSearch.h"

void frmRecoverReview::setSearchInBackgroundFrom(int rows)
{
    m_pSearch->setInBackgroundFrom(rows);
}

bool frmRecoverReview::isSearchPending() const
{
    return m_pSearch->isPending();
}

void frmRecoverReview::dropPendingSearch()
{
    m_pSearch->dropPending();
}

void frmRecoverReview::fillShowByCombo()
{
    m_pSearch->fillShowByCombo();
}

QMenu* frmRecoverReview::recordContextMenu() const
{
    return m_pChecks->contextMenu();
}

void frmRecoverReview::updateCheckAllState()
{
    m_pChecks->updateCheckAllState();
}

void frmRecoverReview::updateStatusLine(bool recount)
{
    m_pChecks->updateStatusLine(recount);
}
