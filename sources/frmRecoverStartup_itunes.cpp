// The screen's retranslation and skin reach the iTunes page here; everything
// else of the page is ITunesPage's.

#include "frmRecoverStartup.h"

#include "pages/ITunesPage.h"

void frmRecoverStartup::retranslateiTunesTable()
{
    if (m_pITunesPage)
        m_pITunesPage->retranslateTable();
}
void frmRecoverStartup::refreshiTunesIcons()
{
    // The skin may set its icons before the page exists.
    if (m_pITunesPage)
        m_pITunesPage->refreshIcons();
}
