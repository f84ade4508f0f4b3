// The review screen's side of the conversation views: the folders their
// attachments may be read from, and emptying them before the records they
// show are deleted.
#include "frmRecoverReview.h"
#include "ui_frmRecoverReview.h"

#include "SmsDetailWdg.h"
#include "WhatsappDetailWdg.h"

void frmRecoverReview::chatViewsFollowScan(const QString& backupFolder)
{
    // Attachment paths come from the backup's own data: only the backup
    // being read and the scan's working folder (decrypted copies) are open
    // to the views.
    QStringList folders;
    if (!m_session->workingFolder().isEmpty())
        folders << m_session->workingFolder();
    if (!backupFolder.isEmpty())
        folders << backupFolder;
    ui->frmDetailMessageContainer->setMediaFolders(folders);
    ui->frmDetailWhatsappContainer->setMediaFolders(folders);
    // An encrypted backup's attachments are decrypted when shown.
    const ChatViewBase::MakerSource makers = [this]() -> std::shared_ptr<VqBackup::FileMaker> {
        VqBackup* store = resultStore();
        return store ? store->fileMaker() : nullptr;
    };
    ui->frmDetailMessageContainer->setFileMakers(makers);
    ui->frmDetailWhatsappContainer->setFileMakers(makers);
}

void frmRecoverReview::chatViewsReset()
{
    ui->frmDetailMessageContainer->clear();
    ui->frmDetailWhatsappContainer->clear();
    ui->frmDetailMessageContainer->setMediaFolders({});
    ui->frmDetailWhatsappContainer->setMediaFolders({});
    ui->frmDetailMessageContainer->setFileMakers({});
    ui->frmDetailWhatsappContainer->setFileMakers({});
}
