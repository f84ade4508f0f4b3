#pragma once
// Asks for the password of an encrypted local backup before it is opened.
// The caller checks the password; a wrong one comes back through
// showPasswordError() and the dialog is run again. The password lives only
// in the masked field (readable while Show is held down).

#include "JxDialogBase.h"

#include <QString>

namespace Ui {
class SetBackupPasswordDialog;
}

class SetBackupPasswordDialog : public JxDialogBase
{
    Q_OBJECT
public:
    explicit SetBackupPasswordDialog(QWidget* parent = nullptr);
    ~SetBackupPasswordDialog() override;

    QString password() const;
    // Empties the field and shows text (the caller's verdict) until the
    // next keystroke.
    void showPasswordError(const QString& text);

private slots:
    void onAcceptPassword();
    void onRejectPassword();
    void onEditTextChanged();
    void onBtnShowPressed();
    void onBtnShowReleased();

private:
    Ui::SetBackupPasswordDialog* ui;
};
