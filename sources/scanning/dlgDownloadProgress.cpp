#include "dlgDownloadProgress.h"

#include "ThreadDownload.h"

#include <QCloseEvent>
#include <QTimer>

// Filled in with the plugin download.
dlgDownloadProgress::dlgDownloadProgress(QWidget* parent) : JxDialogBase(parent, {}, false) {}
dlgDownloadProgress::~dlgDownloadProgress() = default;
void dlgDownloadProgress::startDownload()
{
    m_failure = tr("The plugin download is not available yet.");
    QTimer::singleShot(0, this, [this] { QDialog::reject(); });
}
void dlgDownloadProgress::reject() { QDialog::reject(); }
void dlgDownloadProgress::slStarted() {}
void dlgDownloadProgress::slProgress(qint64, qint64) {}
void dlgDownloadProgress::slFinished() {}
void dlgDownloadProgress::slUpdateProgress() {}
void dlgDownloadProgress::closeEvent(QCloseEvent* event)
{
    event->ignore();
    reject();
}
