#include "DlgGoBack.h"
#include "ui_DlgGoBack.h"

#include "Framework.h"
#include "JxProductInfo.h"
#include "JxSettings.h"

namespace {
const char kSettingGoBack[] = "Recover/Goback";
}

DlgGoBack::DlgGoBack(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::DlgGoBack)
{
    ui->setupUi(this);
    Framework::customizeWidgetStyle(ui->frmButtonBoxBackGround);
    ui->buttonBox->setFocus();
    postCreateDerivedDialog(true, false, nullptr);
}

DlgGoBack::~DlgGoBack()
{
    delete ui;
}

void DlgGoBack::setMessage(const QString& text)
{
    ui->label->setText(text);
}

bool DlgGoBack::dontRemindChecked() const
{
    return ui->chkRemind->checkState() == Qt::Checked;
}

bool DlgGoBack::confirmGoBack(QWidget* parent, bool restoreMode)
{
    JxSettings* settings = JxSettings::instance();
    if (settings->applicationParam(QString::fromLatin1(kSettingGoBack), false).toBool())
        return true;
    DlgGoBack dlg(parent);
    dlg.setWindowTitle(JxProductInfo::instance()->productName());
    if (restoreMode)
        dlg.setMessage(tr("Would you like to go back? If back, the current scanning results will not be saved."));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    if (dlg.dontRemindChecked())
        settings->setApplicationParam(QString::fromLatin1(kSettingGoBack), true);
    return true;
}
