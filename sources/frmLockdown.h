#pragma once
// The passcode tip of the standard scan: asks the user to unlock the device
// and start the scan again.

#include <QFrame>

namespace Ui {
class frmLockdown;
}

class frmLockdown : public QFrame {
    Q_OBJECT
public:
    explicit frmLockdown(QWidget* parent = nullptr);
    ~frmLockdown() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui::frmLockdown* ui;
};
