#include "dlgDeviceANumber.h"
#include "ui_dlgDeviceANumber.h"

#include "JxProductInfo.h"

#include <QEvent>

dlgDeviceANumber::dlgDeviceANumber(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::dlgDeviceANumber)
{
    ui->setupUi(this);
    // The picture of a device's back comes from the skin (#lblDeviceANumber).
    setWindowTitle(JxProductInfo::instance()->productName());
    postCreateDerivedDialog(true, false, nullptr);
}

dlgDeviceANumber::~dlgDeviceANumber()
{
    delete ui;
}

void dlgDeviceANumber::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        setWindowTitle(JxProductInfo::instance()->productName());
    }
    JxDialogBase::changeEvent(event);
}
