/*
 * Builds the tip from its form, lets the close button hide it rather than destroy it, and reloads
 * the form's texts when Qt reports a language change.
 */
#include "frmLockdown.h"

#include "ui_frmLockdown.h"

#include "Log.h"

#include <QEvent>

frmLockdown::frmLockdown(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::frmLockdown)
{
    ui->setupUi(this);
    connect(ui->btnLockdownClose, &QPushButton::clicked, this, &QWidget::hide);
}

frmLockdown::~frmLockdown()
{
    delete ui;
}

void frmLockdown::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    Log("I18N:Lockdown", 1, " Before ui update");
    ui->retranslateUi(this);
    Log("I18N:Lockdown", 1, " After ui update");
}
