#pragma once
// Progress of unpacking a local backup for viewing (bar 0 to 1000). The user
// cannot close it: Cancel, Esc and the close control only ask the page to
// cancel (cancelBackup()); the page closes it with closeDialog().

#include "JxDialogBase.h"

namespace Ui {
class BrBackupProgressDialog;
}

class BrBackupProgressDialog : public JxDialogBase
{
    Q_OBJECT
public:
    explicit BrBackupProgressDialog(QWidget* parent = nullptr);
    ~BrBackupProgressDialog() override;

    // Before each showing: texts again, bar at 0, not closable.
    void resetProgress();
    void setProgressValue(int value);
    // Fills the bar.
    void setFinishedValue();
    int progressValue() const;

signals:
    void cancelBackup();

public slots:
    // The only way the dialog closes.
    void closeDialog();

private slots:
    void onBtnCancelClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::BrBackupProgressDialog* ui;
    bool m_bCanClose = false;
};
