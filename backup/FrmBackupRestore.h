#pragma once
// The backup and restore page embedded in the start screen. This is its
// contract with the start screen; the backup subsystem fills it in.

#include <QFrame>
#include <QSet>
#include <QString>

class FrmBackupRestore : public QFrame {
    Q_OBJECT
public:
    explicit FrmBackupRestore(QWidget* parent = nullptr);
    ~FrmBackupRestore() override;

    void setParentWindow(QWidget* window);
    void resetToStartPage();
    void connectDeviceSignals();
    bool confirmGoHome();
    bool needConfirmExit(QString& text);

signals:
    void btnHomeClicked();
    void btnBackupClicked();
    void btnRestoreClicked();
    void backupView(const QString& path, QSet<int> types);

public slots:
    void onAppendBackupFolder(QString strPath = QString());
    void onStartBackupDevice();
    void onBackupNoKey();
    void onBackupKeyError();
    void onBackupTestDone();

private:
    QWidget* m_pParentWindow = nullptr;
};
