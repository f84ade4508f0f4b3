#pragma once
// Asks for the password of a new encrypted local backup: typed twice, only
// printable ASCII characters (others are dropped as they are typed or
// pasted), and acceptable to the backup manager, so every backup made can be
// opened again with the same password. The password stays in the two fields
// and, once OK has passed, in one member until the caller reads password();
// it is never logged or stored.

#include "JxDialogBase.h"

#include <QString>

class QLineEdit;

namespace Ui {
class BackupPasswordDialog;
}

class BackupPasswordDialog : public JxDialogBase
{
    Q_OBJECT
public:
    explicit BackupPasswordDialog(QWidget* parent = nullptr);
    ~BackupPasswordDialog() override;

    // The accepted password; empty until OK succeeds, and again after a
    // failed OK or Cancel.
    QString password() const { return m_password; }

    // A character a backup password may hold: U+0020 (space) to U+007E.
    static bool isAllowedCharacter(QChar c);
    // text without the characters a password may not hold, order kept.
    static QString allowedCharactersOnly(const QString& text);
    // Why a password of spaces only is refused (it would look typed but
    // hold nothing a user can tell apart).
    static QString spacesOnlyText();
    // Makes edit wide enough for its whole placeholder text.
    static void fitPlaceholder(QLineEdit* edit);

public slots:
    // True when every character is allowed (also for the empty text).
    bool checkPassword(QString strPassword);

private slots:
    void onAcceptPassword();
    void onRejectPassword();
    void onLedTextChanged();

private:
    Ui::BackupPasswordDialog* ui;
    QString m_password;  // never logged
    bool m_filtering = false;
};
