#pragma once
// Asks before a local backup is deleted. "Don't remind me again" stores
// "delDlgShowAgain" = "0", whichever button is pressed; the page then
// deletes without asking.

#include "JxDialogBase.h"

namespace Ui {
class DlgDelete;
}

class DlgDelete : public JxDialogBase
{
    Q_OBJECT
public:
    explicit DlgDelete(QWidget* parent = nullptr);
    ~DlgDelete() override;

    // The setting that says whether the page asks first ("1", the default).
    static const char* const kShowAgainKey;

    // Names the backup the question is about, below the question.
    void setBackupDetails(const QString& details);

private slots:
    void onBtnYesClicked();
    void onBtnNoClicked();

private:
    void rememberChoice();

    Ui::DlgDelete* ui;
};
