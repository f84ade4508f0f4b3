#pragma once
// Asks before the review's Back button throws the scan results away, with a
// "Don't remind me again" box.

#include "JxDialogBase.h"

#include <functional>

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

    // The review's question before going back, answered to `done` (true to
    // go back) on context's thread unless context is gone by then. Asked on
    // parent, without waiting, only while the user has not ticked "Don't
    // remind me again" (then `done(true)` runs at once); restoreMode words it
    // for a restore review.
    static void askGoBack(QWidget* parent, bool restoreMode, QObject* context, std::function<void(bool)> done);

private:
    Ui::DlgGoBack* ui;
};
