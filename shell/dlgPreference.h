#pragma once
// Preferences: output and backup folders, opening the output folder after a
// recovery, the iCloud server's address, automatic update checks. Values are
// written only on confirmation.

#include "JxDialogBase.h"

namespace Ui {
class dlgPreference;
}
class QAbstractButton;
class QLineEdit;

class dlgPreference : public JxDialogBase {
    Q_OBJECT
public:
    explicit dlgPreference(QWidget* parent = nullptr);
    ~dlgPreference() override;

    bool hasChanges() const;
    // The iCloud server address as typed is one the program may talk to
    // (empty: no service).
    static bool isUsableICloudServer(const QString& address);

signals:
    void outputChange(const QString& strOutput);
    void backupChange(const QString& strOutput);

public slots:
    void accept() override;
    void reject() override;
    void onOutputBrowse();
    void onOutputOpen();
    void onBackupBrowse();
    void onBackupOpen();
    void onButtonClicked(QAbstractButton* pButton);

protected:
    void changeEvent(QEvent* e) override;

private:
    void setButtonTexts();
    void browse(QLineEdit* edit, const QString& caption);
    void openFolder(const QString& path);
    bool updateGroupShown() const;

    Ui::dlgPreference* ui;
    bool m_asking = false;  // the save-before-leaving question is open
};
