#pragma once
// Asks before the review's Back button throws the scan results away, with a
// "Don't remind me again" box.

#include "JxDialogBase.h"

namespace Ui {
class DlgGoBack;
}

class DlgGoBack : public JxDialogBase {
    Q_OBJECT
public:
    explicit DlgGoBack(QWidget* parent = nullptr);
    ~DlgGoBack() override;

    void setMessage(const QString& text);
    bool dontRemindChecked() const;

    // The review's question before going back: true to go back. Asked on
    // parent only while the user has not ticked "Don't remind me again";
    // restoreMode words it for a restore review.
    static bool confirmGoBack(QWidget* parent, bool restoreMode);

private:
    Ui::DlgGoBack* ui;
};
