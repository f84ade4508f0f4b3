/*
 * Writes the iCloud texts on the start screen's form, choosing each from the state at the time of
 * the call, so the text methods can be run again after a language change. The sign-in line goes by
 * m_nVerifyState and the table's hint by the retrieving flag that setState stores. The two
 * progress lines go by whether their stop buttons are enabled.
 */
#include "ICloudPage.h"

#include "frmRecoverStartup.h"

#include "ui_frmRecoverStartup.h"

#include "JxProductInfo.h"

// The screen becomes the QObject parent and so deletes this page; the form is only borrowed and
// must outlive every call that uses it.
ICloudPage::ICloudPage(Ui::frmRecoverStartup* form, frmRecoverStartup& screen)
    : QObject(&screen)
    , ui(form)
{
}

void ICloudPage::setState(bool retrievingList, bool downloading, bool listLoaded)
{
    // Only stores the flags: the table's hint keeps its old text until retranslateTable runs
    // again.
    m_bRetrievingList = retrievingList;
    m_bDownloading = downloading;
    m_bListLoaded = listLoaded;
}

// The download and sign-in work are not built yet: nothing runs, so there is
// nothing to pause or stop.
void ICloudPage::pauseWork(bool) { }
void ICloudPage::stopWork() { }
bool ICloudPage::isWorkerRunning() const
{
    return false;
}
bool ICloudPage::isDownloadSizeKnown() const
{
    return false;
}

void ICloudPage::updateLblVerify()
{
    // Both labels are hidden first, so at most one shows afterwards; a state outside 0 to 5 leaves
    // both hidden with their old texts.
    ui->lblVerify->hide();
    ui->lblError->hide();
    switch (m_nVerifyState) {
    case 0:
        ui->lblVerify->clear();
        ui->lblError->clear();
        break;
    case 1:
        ui->lblVerify->setText(frmRecoverStartup::tr("Verifying..."));
        ui->lblVerify->show();
        break;
    case 2:
        ui->lblError->setText(frmRecoverStartup::tr("Apple ID or Password is incorrect."));
        ui->lblError->show();
        break;
    case 3:
        ui->lblError->setText(frmRecoverStartup::tr("There is no iTunes installed!"));
        ui->lblError->show();
        break;
    case 4:
        ui->lblError->setText(frmRecoverStartup::tr("Internet Connection Error."));
        ui->lblError->show();
        break;
    case 5:
        // The link's target is filled in after translation, so each translated text has to keep
        // the %1.
        ui->lblError->setText(
            frmRecoverStartup::tr(
                "<html><head/><body><p>Two - Factor Authentication is turned on.</p><p>(<a href=\"%1\"><span style=\" "
                "text-decoration: underline; color:#0000ff;\">Turn off it and try again</span></a>)</p></body></html>")
                .arg(JxProductInfo::instance()->extendParam(QStringLiteral("twostepUrl"), QString())));
        ui->lblError->show();
        break;
    default: break;
    }
}

void ICloudPage::retranslateTable()
{
    ui->tableiCloudInfo->setHorizontalHeaderLabels(
        {frmRecoverStartup::tr("Name"), frmRecoverStartup::tr("Latest Backup Date"),
            frmRecoverStartup::tr("iCloud Account"), frmRecoverStartup::tr("State")});
    ui->tableiCloudInfo->setTipText(frmRecoverStartup::tr("No relevant iCloud backup file found!"));
    // Reads the stored flag, so setState has to come first for the hint to match.
    ui->lbliCloudGetInfoTip->setText(m_bRetrievingList
            ? frmRecoverStartup::tr("Retrieving iCloud backup file, please wait.")
            : frmRecoverStartup::tr("Select an iCloud backup file from list below to scan."));
}

void ICloudPage::retranslateProgress()
{
    // The progress lines are written by the running task, so the
    // translation has to follow the state they describe.
    if (ui->btnDownloadiCloudStop->isEnabled())
        ui->lblDownloadiCloudStateInfo->setText(isDownloadSizeKnown()
                ? frmRecoverStartup::tr("Downloading iCloud backup files, please wait...")
                : frmRecoverStartup::tr("Getting iCloud backup files, please wait..."));
    else
        ui->lblDownloadiCloudStateInfo->setText(frmRecoverStartup::tr("Stopping, please wait..."));
    // Goes by its own stop button, so this line can say stopping while the download line does not.
    ui->lbliCloudExtractStateInfo->setText(ui->btniCloudExtractStop->isEnabled()
            ? frmRecoverStartup::tr("Download completed. Analyzing iCloud Backup file, please wait...")
            : frmRecoverStartup::tr("Stopping, please wait..."));
}
