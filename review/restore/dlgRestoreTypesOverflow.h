#pragma once
// Tells that only contacts and notes go to a device, with a "Don't remind
// me again" box the caller reads after exec().

#include "JxDialogBase.h"

namespace Ui {
class dlgRestoreTypesOverflow;
}

class dlgRestoreTypesOverflow : public JxDialogBase {
    Q_OBJECT
public:
    explicit dlgRestoreTypesOverflow(QWidget* parent = nullptr);
    ~dlgRestoreTypesOverflow() override;

    bool dontRemindChecked() const;

private slots:
    void onBtnOkClicked();

private:
    Ui::dlgRestoreTypesOverflow* ui;
};
