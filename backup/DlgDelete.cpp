/*
 * Asks whether a backup may be deleted, and lets the user switch the question off for later.
 */
#include "DlgDelete.h"
#include "ui_DlgDelete.h"

#include "JxProductInfo.h"
#include "JxSettings.h"

#include <QCheckBox>
#include <QPushButton>

const char* const DlgDelete::kShowAgainKey = SettingKeys::DeleteDialogShowAgain.name;

DlgDelete::DlgDelete(QWidget* parent)
    : JxDialogBase(parent, Qt::WindowFlags(), false), ui(new Ui::DlgDelete)
{
    ui->setupUi(this);
    setWindowTitle(JxProductInfo::instance()->productName());
    connect(ui->btnYes, &QPushButton::clicked, this, &DlgDelete::onBtnYesClicked);
    connect(ui->btnNo, &QPushButton::clicked, this, &DlgDelete::onBtnNoClicked);
    postCreateDerivedDialog(true, false, nullptr);
}

DlgDelete::~DlgDelete()
{
    delete ui;
}

void DlgDelete::setBackupDetails(const QString& details)
{
    ui->label->setText(tr("Are you sure to delete the backup? You'll not recover it after you delete the backup.")
                       + QStringLiteral("\n\n") + details);
    // The details lengthen the label, so the dialog is fitted again after the text is set.
    adjustSize();
}

void DlgDelete::rememberChoice()
{
    // An unticked box writes nothing: the stored value stays as it was, and this dialog never sets
    // it back to 1.
    if (ui->checkBox->isChecked())
        JxSettings::instance()->setValue(SettingKeys::DeleteDialogShowAgain, 0);
}

void DlgDelete::onBtnYesClicked()
{
    rememberChoice();
    accept();
}

void DlgDelete::onBtnNoClicked()
{
    rememberChoice();
    reject();
}
