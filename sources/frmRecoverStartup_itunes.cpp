// Hand-overs of the iTunes page: its names stay on the screen for the main
// window and the tests; ITunesPage does the work.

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
void frmRecoverStartup::startiTunes() { m_pITunesPage->start(); }
void frmRecoverStartup::slCellDoubleClicked(int row, int column) { m_pITunesPage->onCellDoubleClicked(row, column); }
void frmRecoverStartup::slBackupChooseChanged(QTableWidgetItem* current, QTableWidgetItem*)
{
    m_pITunesPage->onCurrentChanged(current);
}
void frmRecoverStartup::slSelectiTunesbackup() { m_pITunesPage->selectBackupFolder(); }
