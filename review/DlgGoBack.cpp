/*
 * Asks whether to go back from the review and hands the answer to a callback. askGoBack first
 * reads the stored GoBackDontAsk setting and answers yes at once if it is set; otherwise it opens
 * a dialog that deletes itself, whose finished signal stores the box and passes on the answer.
 */
#include "DlgGoBack.h"
#include "ui_DlgGoBack.h"

#include "Framework.h"
#include "JxProductInfo.h"
#include "JxSettings.h"

#include <QPointer>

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

void DlgGoBack::askGoBack(QWidget* parent, bool restoreMode, QObject* context, std::function<void(bool)> done)
{
    if (JxSettings::instance()->value(SettingKeys::GoBackDontAsk)) {
        done(true);
        return;
    }
    auto* dlg = new DlgGoBack(parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(JxProductInfo::instance()->productName());
    if (restoreMode)
        dlg->setMessage(tr("Would you like to go back? If back, the current scanning results will not be saved."));
    QPointer<QObject> guard(context);
    connect(dlg, &QDialog::finished, dlg, [dlg, guard, done](int result) {
        // The box counts only together with a yes: storing it after a no would make later calls go
        // back unasked.
        if (result == QDialog::Accepted && dlg->dontRemindChecked())
            JxSettings::instance()->setValue(SettingKeys::GoBackDontAsk, true);
        if (guard)
            done(result == QDialog::Accepted);
    });
    dlg->open();
}
