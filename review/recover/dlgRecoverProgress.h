#pragma once
// Progress of a recovery into a folder: runs the recovery thread, follows
// its signals, and asks before stopping it. It closes only when the thread
// has ended.

#include "JxDialogBase.h"

#include <memory>
#include <QVector>

class ThreadRecoverData;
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

    ThreadRecoverData* recoverThread() const { return m_pThread; }
    bool isRunning() const { return m_bRunning; }

public slots:
    // Cancel, Escape and the close button: asks whether to stop (the worker
    // holds meanwhile). The dialog stays until the thread has ended.
    void reject() override;

private slots:
    void onThreadRecoverDataStarted();
    void onThreadRecoverDataFinished();
    void slotRangeChanged(int max);
    void slotProgressChanged(double progress);
    void slotFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::dlgRecoverProgress* ui;
    ThreadRecoverData* m_pThread;
    bool m_bRunning = false;
    bool m_bRestore = false;
    bool m_bAsking = false;
};
