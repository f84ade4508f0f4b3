/*
 * Drives the progress window of one recovery: the setters hand their values to a RecoverRun, and
 * its signals move the bar and close the dialog. The values have to be set before startRecovery().
 * Cancel, Escape and the close button meet in reject(), which pauses the run and asks; the window
 * itself closes through onRecoveryEnded(). m_bRunning decides whether a close request leads to a
 * question, and m_bAsking keeps that question single.
 */
#include "dlgRecoverProgress.h"
#include "ui_dlgRecoverProgress.h"

#include "Framework.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "RecoverRun.h"

#include <QCloseEvent>

dlgRecoverProgress::dlgRecoverProgress(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::dlgRecoverProgress)
    , m_pRun(new RecoverRun(this))
{
    ui->setupUi(this);
    Framework::customizeWidgetStyle(ui->frmButtonBoxBackGround);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &dlgRecoverProgress::reject);
    // With a maximum of 0 the range is 0 to 0, which QProgressBar shows as a busy indicator; the
    // progress handler then sets no value.
    connect(m_pRun, &RecoverRun::rangeChanged, this, [this](int max) { ui->pgsProgress->setRange(0, max); });
    // The value is clamped while still 64 bits wide, so the cast to int cannot overflow: with a
    // maximum of 100, 5000000000 becomes 100.
    connect(m_pRun, &RecoverRun::progressChanged, this, [this](qint64 value) {
        if (ui->pgsProgress->maximum() != 0)
            ui->pgsProgress->setValue(int(qMin<qint64>(value, ui->pgsProgress->maximum())));
    });
    connect(m_pRun, &RecoverRun::ended, this, &dlgRecoverProgress::onRecoveryEnded);
    postCreateDerivedDialog(true, false, nullptr);
}

// The dialog closes only after the recovery has ended, unless the program
// ends under it: the run then stops without being waited for; the work owns
// its exporter and holds the store until it has returned.
dlgRecoverProgress::~dlgRecoverProgress()
{
    delete ui;
}

void dlgRecoverProgress::setSource(VqBackup* store, const QVector<int>& types, std::shared_ptr<void> keep)
{
    m_pRun->setSource(store, types, std::move(keep));
}

void dlgRecoverProgress::setFromDFU(bool fromDFU)
{
    m_pRun->setFromDFU(fromDFU);
}

void dlgRecoverProgress::setOutputPath(const QString& folder)
{
    m_pRun->setOutputPath(folder);
}

void dlgRecoverProgress::setExportContactForMirelle(bool on)
{
    m_pRun->setExportContactForMirelle(on);
}

void dlgRecoverProgress::setRestoreMode(bool restore)
{
    m_bRestore = restore;
    ui->lblTip->setText(restore ? tr("Restoring data, please wait...") : tr("Recovering data, please wait..."));
}

void dlgRecoverProgress::startRecovery()
{
    // A start that returns false takes the normal end path, so recoveryEnded() is emitted before
    // this call returns; connect to it first.
    m_bRunning = m_pRun->start();
    if (!m_bRunning)
        onRecoveryEnded();
}

void dlgRecoverProgress::reject()
{
    // A second Escape while the question is open asks nothing more.
    if (m_bAsking || !m_bRunning)
        return;
    m_bAsking = true;
    m_pRun->pause();
    const QString text = m_bRestore
        ? tr("Are you sure you want to stop the restore process?\nIf stop, the selected files can't be restored completely.")
        : tr("Are you sure you want to stop the recovery?\nIf stop, the selected files can't be recovered completely.");
    m_pStopBox = JxMessageBox::ask(this, JxMessageBox::iconQuestion, JxProductInfo::instance()->productName(), text,
                                   JxMessageBox::Yes | JxMessageBox::Cancel, JxMessageBox::NoButton,
                                   JxMessageBox::Cancel, this, [this](int answer) {
                                       m_bAsking = false;
                                       // Stop is set before resume, so the paused run does not
                                       // carry on in between. Resume follows either answer,
                                       // because a run left paused would not reach its end.
                                       if (answer == JxMessageBox::Yes)
                                           m_pRun->stop();
                                       m_pRun->resume();
                                   });
}

void dlgRecoverProgress::closeEvent(QCloseEvent* event)
{
    if (m_bRunning)
        event->ignore();
    reject();
}

void dlgRecoverProgress::onRecoveryEnded()
{
    // Cleared before accept(), so a close event from here on is no longer ignored.
    m_bRunning = false;
    ui->pgsProgress->setValue(ui->pgsProgress->maximum());
    // A stop question still open has nothing left to ask about.
    if (m_pStopBox)
        m_pStopBox->done(JxMessageBox::Cancel);
    accept();
    emit recoveryEnded();
}
