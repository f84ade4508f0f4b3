#pragma once
// Shows where the model number is printed on a device.

#include "JxDialogBase.h"

namespace Ui {
class dlgDeviceANumber;
}

class dlgDeviceANumber : public JxDialogBase {
    Q_OBJECT
public:
    explicit dlgDeviceANumber(QWidget* parent = nullptr);
    ~dlgDeviceANumber() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui::dlgDeviceANumber* ui;
};
