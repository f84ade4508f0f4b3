/*
 * Accepts typed text as a password only while the field is not empty, and leaves the verdict on it
 * to the caller. Each change of the field runs one handler, which filters the characters, switches
 * the show button and wipes the error line. Showing and masking change only the field's echo mode,
 * not its text.
 */
#include "SetBackupPasswordDialog.h"
#include "ui_SetBackupPasswordDialog.h"

#include "BackupPasswordDialog.h"
#include "Framework.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QToolButton>

SetBackupPasswordDialog::SetBackupPasswordDialog(QWidget* parent)
    : JxDialogBase(parent, Qt::WindowFlags(), false), ui(new Ui::SetBackupPasswordDialog)
{
    ui->setupUi(this);
    Framework::customizeWidgetStyle(ui->buttonBox);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SetBackupPasswordDialog::onAcceptPassword);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SetBackupPasswordDialog::onRejectPassword);
    connect(ui->btnShow, &QToolButton::pressed, this, &SetBackupPasswordDialog::onBtnShowPressed);
    connect(ui->btnShow, &QToolButton::released, this, &SetBackupPasswordDialog::onBtnShowReleased);
    // The field starts empty and no textChanged has come yet, so the handler's rule is applied
    // here by hand.
    ui->btnShow->setEnabled(false);
    connect(ui->ledPasswordSet, &QLineEdit::textChanged, this, &SetBackupPasswordDialog::onEditTextChanged);
    ui->ledPasswordSet->setEchoMode(QLineEdit::Password);
    BackupPasswordDialog::fitPlaceholder(ui->ledPasswordSet);
    postCreateDerivedDialog(true, false, nullptr);
}

SetBackupPasswordDialog::~SetBackupPasswordDialog()
{
    delete ui;
}

// Accepting does not empty the field, so the text can still be read after the dialog has closed.
QString SetBackupPasswordDialog::password() const
{
    return ui->ledPasswordSet->text();
}

void SetBackupPasswordDialog::showPasswordError(const QString& text)
{
    // Clearing comes first: on a filled field it runs onEditTextChanged(), which would wipe an
    // error text set before it.
    ui->ledPasswordSet->clear();
    ui->lblErrorInfo->setText(text);
}

void SetBackupPasswordDialog::onAcceptPassword()
{
    if (ui->ledPasswordSet->text().isEmpty()) {
        ui->lblErrorInfo->setText(tr("Password cannot be empty!"));
        return;
    }
    accept();
}

void SetBackupPasswordDialog::onRejectPassword()
{
    reject();
}

void SetBackupPasswordDialog::onEditTextChanged()
{
    const QString text = ui->ledPasswordSet->text();
    const QString kept = BackupPasswordDialog::allowedCharactersOnly(text);
    if (kept != text)
        ui->ledPasswordSet->setText(kept);  // comes back here once, unchanged
    // Read from the field again, as text may be outdated: if the filter kept nothing, the field is
    // empty although text is not.
    const bool empty = ui->ledPasswordSet->text().isEmpty();
    ui->btnShow->setEnabled(!empty);
    // A field emptied while Show was held masks again what is typed next.
    if (empty)
        ui->ledPasswordSet->setEchoMode(QLineEdit::Password);
    ui->lblErrorInfo->clear();
}

void SetBackupPasswordDialog::onBtnShowPressed()
{
    ui->ledPasswordSet->setEchoMode(QLineEdit::Normal);
}

// Qt also emits released when the pointer is dragged off the held button, so that masks the text
// too.
void SetBackupPasswordDialog::onBtnShowReleased()
{
    ui->ledPasswordSet->setEchoMode(QLineEdit::Password);
}
