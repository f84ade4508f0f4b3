#pragma once
// Tells the user to unlock the device and, from iOS 7 on, to tap "Trust".

#include "JxDialogBase.h"

namespace Ui {
class DlgNoLockDown;
}

class DlgNoLockDown : public JxDialogBase {
    Q_OBJECT
public:
    explicit DlgNoLockDown(QWidget* parent = nullptr);
    ~DlgNoLockDown() override;

    // The first part of a dot-separated version as a number; 0 when it is
    // empty or not a number.
    static int majorVersion(const QString& version);

private:
    Ui::DlgNoLockDown* ui;
};
