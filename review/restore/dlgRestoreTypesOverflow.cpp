/*
 * Shows a notice that its OK button accepts. The state of the check box is not stored anywhere
 * else: dontRemindChecked() reads it from the widget, so the caller has to ask before the dialog
 * is destroyed.
 */
#include "dlgRestoreTypesOverflow.h"
#include "ui_dlgRestoreTypesOverflow.h"

#include "Framework.h"
#include "JxProductInfo.h"

#include <QPushButton>

dlgRestoreTypesOverflow::dlgRestoreTypesOverflow(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::dlgRestoreTypesOverflow)
{
    ui->setupUi(this);
    setWindowTitle(JxProductInfo::instance()->productName());
    Framework::customizeWidgetStyle(ui->frmButtonBoxBackGround);
    connect(ui->btnOk, &QPushButton::clicked, this, &dlgRestoreTypesOverflow::onBtnOkClicked);
    postCreateDerivedDialog(true, false, nullptr);
}

dlgRestoreTypesOverflow::~dlgRestoreTypesOverflow()
{
    delete ui;
}

bool dlgRestoreTypesOverflow::dontRemindChecked() const
{
    return ui->checkBox->isChecked();
}

void dlgRestoreTypesOverflow::onBtnOkClicked()
{
    accept();
}
