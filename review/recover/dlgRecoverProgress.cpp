#include "dlgRecoverProgress.h"
#include "ui_dlgRecoverProgress.h"

#include "AsyncTask.h"
#include "Framework.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "ThreadRecoverData.h"

#include <QCloseEvent>

namespace {
// A stopped recovery ends at the exporter's next step (one item written).
constexpr int kStopWaitMs = 10000;
} // namespace

dlgRecoverProgress::dlgRecoverProgress(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::dlgRecoverProgress)
    , m_pThread(new ThreadRecoverData(this))
{
    ui->setupUi(this);
    Framework::customizeWidgetStyle(ui->frmButtonBoxBackGround);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &dlgRecoverProgress::reject);
    postCreateDerivedDialog(true, false, nullptr);
}

dlgRecoverProgress::~dlgRecoverProgress()
{
    // The dialog closes only after the recovery has ended, unless the
    // program ends under it: then the recovery is stopped and given a
    // bounded time to end. One still writing its last item after that ends
    // alone; it reports to nobody, and the exporter it owns reads the store
    // only until that step is done.
    if (m_pThread->isRunning()) {
        disconnect(m_pThread, nullptr, this, nullptr);
        m_pThread->stop();
        m_pThread->resume();
    }
    if (!Async::retire(m_pThread, kStopWaitMs))
        Log("frmRecoverReview", 2, "The stopped recovery has not ended yet; it ends alone");
    m_pThread = nullptr;
    delete ui;
}

void dlgRecoverProgress::setSource(VqBackup* store, const QVector<int>& types, std::shared_ptr<void> keep)
{
    m_pThread->setSource(store, types, std::move(keep));
}

void dlgRecoverProgress::setFromDFU(bool fromDFU)
{
    m_pThread->setFromDFU(fromDFU);
}

void dlgRecoverProgress::setOutputPath(const QString& folder)
{
    m_pThread->setOutputPath(folder);
}

void dlgRecoverProgress::setExportContactForMirelle(bool on)
{
    m_pThread->setExportContactForMirelle(on);
}

void dlgRecoverProgress::setRestoreMode(bool restore)
{
    m_bRestore = restore;
    ui->lblTip->setText(restore ? tr("Restoring data, please wait...") : tr("Recovering data, please wait..."));
}

void dlgRecoverProgress::startRecovery()
{
    connect(m_pThread, &QThread::started, this, &dlgRecoverProgress::onThreadRecoverDataStarted);
    connect(m_pThread, &QThread::finished, this, &dlgRecoverProgress::onThreadRecoverDataFinished);
    connect(m_pThread, &ThreadRecoverData::signalRangeChanged, this, &dlgRecoverProgress::slotRangeChanged);
    connect(m_pThread, &ThreadRecoverData::signalProgressChanged, this, &dlgRecoverProgress::slotProgressChanged);
    connect(m_pThread, &ThreadRecoverData::signalFinished, this, &dlgRecoverProgress::slotFinished);
    m_pThread->start(QThread::InheritPriority);
}

void dlgRecoverProgress::reject()
{
    // A second Escape while the question is open asks nothing more.
    if (m_bAsking || m_pThread->isFinished())
        return;
    m_bAsking = true;
    m_pThread->pause();
    const QString text = m_bRestore
        ? tr("Are you sure you want to stop the restore process?\nIf stop, the selected files can't be restored completely.")
        : tr("Are you sure you want to stop the recovery?\nIf stop, the selected files can't be recovered completely.");
    const int answer = JxMessageBox::question(this, JxProductInfo::instance()->productName(), text,
                                              JxMessageBox::Yes | JxMessageBox::Cancel, JxMessageBox::NoButton,
                                              JxMessageBox::Cancel, false);
    if (answer == JxMessageBox::Yes)
        m_pThread->stop();
    m_pThread->resume();
    m_bAsking = false;
}

void dlgRecoverProgress::closeEvent(QCloseEvent* event)
{
    if (m_bRunning || !m_pThread->isFinished())
        event->ignore();
    reject();
}

void dlgRecoverProgress::onThreadRecoverDataStarted()
{
    m_bRunning = true;
}

void dlgRecoverProgress::onThreadRecoverDataFinished()
{
    m_bRunning = false;
    accept();
}

void dlgRecoverProgress::slotRangeChanged(int max)
{
    ui->pgsProgress->setRange(0, max);
}

void dlgRecoverProgress::slotProgressChanged(double progress)
{
    if (ui->pgsProgress->maximum() != 0)
        ui->pgsProgress->setValue(int(progress));
}

void dlgRecoverProgress::slotFinished()
{
    ui->pgsProgress->setValue(ui->pgsProgress->maximum());
}
