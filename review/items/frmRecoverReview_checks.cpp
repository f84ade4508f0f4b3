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

void frmRecoverReview::onSearch(const QString& text)
{
    m_pSearch->onSearch(text);
}

void frmRecoverReview::onSearchClear()
{
    m_pSearch->onClear();
}

void frmRecoverReview::dropPendingSearch()
{
    m_pSearch->dropPending();
}

void frmRecoverReview::onDisplayDeletedChanged(int state)
{
    m_pSearch->onDisplayDeletedChanged(state);
}

void frmRecoverReview::onShowMethodChanged(int nMethod)
{
    m_pSearch->onShowMethodChanged(nMethod);
}

void frmRecoverReview::fillShowByCombo()
{
    m_pSearch->fillShowByCombo();
}

QMenu* frmRecoverReview::recordContextMenu() const
{
    return m_pChecks->contextMenu();
}

void frmRecoverReview::onCheckAllChanged(int state)
{
    m_pChecks->onCheckAllChanged(state);
}

void frmRecoverReview::onLeftItemChanged(QTreeWidgetItem* item, int column)
{
    m_pChecks->onLeftItemChanged(item, column);
}

void frmRecoverReview::onTableItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    m_pChecks->onTableItemChanged(topLeft, bottomRight);
}

void frmRecoverReview::onListItemChanged()
{
    m_pChecks->onListItemChanged();
}

void frmRecoverReview::onRecordContextMenu(const QPoint& pos)
{
    m_pChecks->onRecordContextMenu(pos);
}

void frmRecoverReview::onCMRecoverChecked()
{
    m_pChecks->onCMRecoverChecked();
}

void frmRecoverReview::onCMRecoverHighlighted()
{
    m_pChecks->onCMRecoverHighlighted();
}

void frmRecoverReview::onCMCheckHighlighted()
{
    m_pChecks->onCMCheckHighlighted();
}

void frmRecoverReview::onCMUncheckHighlighted()
{
    m_pChecks->onCMUncheckHighlighted();
}

void frmRecoverReview::onCMCheckAll()
{
    m_pChecks->onCMCheckAll();
}

void frmRecoverReview::onCMUncheckAll()
{
    m_pChecks->onCMUncheckAll();
}

void frmRecoverReview::onRecover()
{
    m_pChecks->onRecover();
}

void frmRecoverReview::onRestore()
{
    m_pChecks->onRestore();
}

void frmRecoverReview::updateCheckAllState()
{
    m_pChecks->updateCheckAllState();
}

void frmRecoverReview::updateStatusLine(bool recount)
{
    m_pChecks->updateStatusLine(recount);
}
