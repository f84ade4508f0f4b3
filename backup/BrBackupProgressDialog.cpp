/*
 * Shows how far the unpacking of a backup has come and turns the user's attempts to leave into the
 * cancelBackup signal. m_bCanClose is the state its methods share: closeDialog() sets it,
 * closeEvent() lets a close through only while it is set, and resetProgress() clears it for the
 * next showing.
 */
#include "BrBackupProgressDialog.h"
#include "ui_BrBackupProgressDialog.h"

#include "Framework.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

BrBackupProgressDialog::BrBackupProgressDialog(QWidget* parent)
    : JxDialogBase(parent, Qt::WindowFlags(), false), ui(new Ui::BrBackupProgressDialog)
{
    ui->setupUi(this);
    m_bCanClose = false;
    Framework::customizeWidgetStyle(ui->btnCancel);
    ui->progressBar->setValue(0);
    connect(ui->btnCancel, &QPushButton::clicked, this, &BrBackupProgressDialog::onBtnCancelClicked);
    postCreateDerivedDialog(true, false, nullptr);
}

BrBackupProgressDialog::~BrBackupProgressDialog()
{
    delete ui;
}

void BrBackupProgressDialog::resetProgress()
{
    ui->retranslateUi(this);
    m_bCanClose = false;
    ui->progressBar->setValue(0);
}

void BrBackupProgressDialog::setProgressValue(int value)
{
    ui->progressBar->setValue(value);
}

void BrBackupProgressDialog::setFinishedValue()
{
    ui->progressBar->setValue(ui->progressBar->maximum());
}

int BrBackupProgressDialog::progressValue() const
{
    return ui->progressBar->value();
}

void BrBackupProgressDialog::closeDialog()
{
    // The flag goes first because close() runs closeEvent() at once; with the flag still false
    // that would ignore the event and emit cancelBackup() instead.
    m_bCanClose = true;
    close();
}

void BrBackupProgressDialog::onBtnCancelClicked()
{
    emit cancelBackup();
}

void BrBackupProgressDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc would reject the dialog; here it only asks to cancel.
        event->accept();
        emit cancelBackup();
        return;
    }
    JxDialogBase::keyPressEvent(event);
}

void BrBackupProgressDialog::closeEvent(QCloseEvent* event)
{
    if (m_bCanClose) {
        JxDialogBase::closeEvent(event);
        return;
    }
    event->ignore();
    emit cancelBackup();
}
