#pragma once
// Progress of a restore to a device: restoring (animation, progress, Stop),
// then the success page with the counts, or the failure state with the cause
// and Retry (which runs the same restore again). The dialog never waits on
// its restore: a confirmed stop closes it once the restore has ended; the
// stop question opens without waiting and answers by its callback.

#include "JxDialogBase.h"
#include "JxMessageBox.h"

#include <memory>
#include <QPixmap>
#include <QPointer>
#include <QSet>

class QMovie;
class RestoreRun;
class VqBackup;
namespace Ui {
class dlgRestoreProgress;
}

class dlgRestoreProgress : public JxDialogBase {
    Q_OBJECT
    // Animations and the failure picture, set by the skin.
    Q_PROPERTY(QString restoreGif READ restoreGif WRITE setRestoreGif)
    Q_PROPERTY(QString restoreLittleGif READ restoreLittleGif WRITE setRestoreLittleGif)
    Q_PROPERTY(QString restoreFailedPix READ restoreFailedPix WRITE setRestoreFailedPix)
    Q_PROPERTY(QString restoreSucceedGif READ restoreSucceedGif WRITE setRestoreSucceedGif)
public:
    explicit dlgRestoreProgress(QWidget* parent = nullptr);
    // Leaves a running restore to end on its own (stopped).
    ~dlgRestoreProgress() override;

    // What to restore to the device with that handle; starts at once.
    void setData(VqBackup* store, const QSet<int>& types, void* handle, std::shared_ptr<void> keep = {});

    QString restoreGif() const { return m_strRestoreGif; }
    void setRestoreGif(const QString& path);
    QString restoreLittleGif() const { return m_strRestoreLittleGif; }
    void setRestoreLittleGif(const QString& path);
    QString restoreFailedPix() const { return m_strRestoreFailedPix; }
    void setRestoreFailedPix(const QString& path);
    QString restoreSucceedGif() const { return m_strRestoreSucceedGif; }
    void setRestoreSucceedGif(const QString& path);

    // For the screens and tests that follow a restore.
    RestoreRun* restoreRun() const { return m_pRun; }
    JxMessageBox* stopQuestion() const { return m_pStopBox; }
    bool isStopped() const { return m_bStopped; }

public slots:
    void onStartRestore();
    void onGatProgress(int nProgress);
    void onRestoreFinished();
    void onDeviceOff();
    void onBtnStopClicked(bool bClosing);
    void onBtnStopClicked() { onBtnStopClicked(false); }

signals:
    // The user confirmed the stop question.
    void stopConfirmed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The close rules of the close button and Escape: true when the dialog
    // may close now.
    bool mayClose();
    void stopAnswered(bool stop);
    void showFailure(const QString& text);
    // The success page: how many of the items on the device it held already.
    void showWhatWasWritten(int onDevice, int alreadyThere);
    void playMovie(QMovie*& movie, const QString& path, class QLabel* label);

    Ui::dlgRestoreProgress* ui;
    VqBackup* m_pStore = nullptr;
    std::shared_ptr<void> m_keepStore;
    QSet<int> m_types;
    void* m_handle = nullptr;
    RestoreRun* m_pRun = nullptr;
    QPointer<JxMessageBox> m_pStopBox;
    bool m_bAsking = false;
    bool m_bStopped = false;
    // A confirmed stop closes the dialog when the restore has ended.
    bool m_bCloseWhenEnded = false;

    QString m_strRestoreGif;
    QString m_strRestoreLittleGif;
    QString m_strRestoreFailedPix;
    QString m_strRestoreSucceedGif;
    QPixmap m_failedPix;
    QMovie* m_pMovie = nullptr;
    QMovie* m_pLittleMovie = nullptr;
    QMovie* m_pSucceedMovie = nullptr;
};
