#include "BackupPasswordDialog.h"
#include "ui_BackupPasswordDialog.h"

#include "BRBackupManage.h"
#include "Framework.h"

#include <QDialogButtonBox>
#include <QLineEdit>

BackupPasswordDialog::BackupPasswordDialog(QWidget* parent)
    : JxDialogBase(parent, Qt::WindowFlags(), false), ui(new Ui::BackupPasswordDialog)
{
    ui->setupUi(this);
    Framework::customizeWidgetStyle(ui->frmButtonBoxBackGround);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &BackupPasswordDialog::onAcceptPassword);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &BackupPasswordDialog::onRejectPassword);
    connect(ui->ledPassword, &QLineEdit::textChanged, this, &BackupPasswordDialog::onLedTextChanged);
    connect(ui->ledPasswordRepit, &QLineEdit::textChanged, this, &BackupPasswordDialog::onLedTextChanged);
    fitPlaceholder(ui->ledPassword);
    fitPlaceholder(ui->ledPasswordRepit);
    postCreateDerivedDialog(true, false, nullptr);
}

BackupPasswordDialog::~BackupPasswordDialog()
{
    delete ui;
}

bool BackupPasswordDialog::isAllowedCharacter(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() <= 0x7e;
}

QString BackupPasswordDialog::allowedCharactersOnly(const QString& text)
{
    QString out = text;
    for (int i = out.size() - 1; i >= 0; --i) {
        if (!isAllowedCharacter(out.at(i)))
            out.remove(i, 1);
    }
    return out;
}

void BackupPasswordDialog::fitPlaceholder(QLineEdit* edit)
{
    // The skin may give the field its own font: measure with that one.
    edit->ensurePolished();
    const QFontMetrics fm(edit->font());
    // Text margins, frame and a little air on both sides.
    edit->setMinimumWidth(fm.horizontalAdvance(edit->placeholderText()) + 28);
}

QString BackupPasswordDialog::spacesOnlyText()
{
    return tr("A password of spaces only is not allowed. Please type letters, digits or symbols.");
}

bool BackupPasswordDialog::checkPassword(QString strPassword)
{
    for (const QChar c : strPassword) {
        if (!isAllowedCharacter(c))
            return false;
    }
    return true;
}

void BackupPasswordDialog::onAcceptPassword()
{
    m_password.clear();
    const QString first = ui->ledPassword->text();
    const QString second = ui->ledPasswordRepit->text();
    if (first.isEmpty() || second.isEmpty()) {
        ui->lblError->setText(tr("Password cannot be empty!"));
        return;
    }
    if (first != second) {
        ui->lblError->setText(tr("Two passwords you set are not consistent."));
        return;
    }
    // The same rule the backup manager applies when it makes and opens a
    // backup: a password it would refuse must not get this far.
    if (!BRBackupManage::isPasswordAcceptable(first)) {
        if (first.trimmed().isEmpty())
            ui->lblError->setText(spacesOnlyText());
        else
            ui->lblError->setText(tr("The password may have at most 256 characters."));
        return;
    }
    if (!checkPassword(first)) {
        ui->lblError->setText(tr("Please enter valid characters."));
        return;
    }
    m_password = first;
    accept();
}

void BackupPasswordDialog::onRejectPassword()
{
    m_password.clear();
    reject();
}

void BackupPasswordDialog::onLedTextChanged()
{
    // Setting a filtered text raises textChanged once more.
    if (m_filtering)
        return;
    m_filtering = true;
    ui->lblError->clear();
    // Only a text that lost characters is set again: setting it moves the
    // caret to the end, which would break typing in the middle.
    for (QLineEdit* edit : {ui->ledPassword, ui->ledPasswordRepit}) {
        const QString text = edit->text();
        const QString kept = allowedCharactersOnly(text);
        if (kept != text)
            edit->setText(kept);
    }
    m_filtering = false;
}
