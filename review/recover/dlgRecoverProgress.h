#pragma once
// Progress of a recovery into a folder: runs the recovery, follows its job's
// signals, and asks (without waiting) before stopping it. It closes only
// when the recovery has ended, and then says so with recoveryEnded().

#include "JxDialogBase.h"

#include <memory>
#include <QPointer>
#include <QVector>

class JxMessageBox;
class RecoverRun;
class VqBackup;
namespace Ui {
class dlgRecoverProgress;
}

class dlgRecoverProgress : public JxDialogBase {
    Q_OBJECT
public:
    explicit dlgRecoverProgress(QWidget* parent = nullptr);
    ~dlgRecoverProgress() override;

    void setSource(VqBackup* store, const QVector<int>& types, std::shared_ptr<void> keep = {});
    void setFromDFU(bool fromDFU);
    void setOutputPath(const QString& folder);
    void setExportContactForMirelle(bool on);
    void setRestoreMode(bool restore);
    void startRecovery();

    RecoverRun* recoverRun() const { return m_pRun; }
    bool isRunning() const { return m_bRunning; }

public slots:
    // Cancel, Escape and the close button: asks whether to stop (the worker
    // holds meanwhile). The dialog stays until the recovery has ended.
    void reject() override;

signals:
    // The recovery has ended (its outcome is in recoverRun()) and the
    // dialog has closed.
    void recoveryEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onRecoveryEnded();

    Ui::dlgRecoverProgress* ui;
    RecoverRun* m_pRun;
    QPointer<JxMessageBox> m_pStopBox;
    bool m_bRunning = false;
    bool m_bRestore = false;
    bool m_bAsking = false;
};
