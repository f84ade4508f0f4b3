#pragma once
// The recovery start screen. This is the frame's contract with the main
// window; the pages of the data sources, the repair pages and the embedded
// backup page fill it in.

#include <QFrame>
#include <QSet>
#include <QString>
#include <QStringList>

#include "DeviceBackupFwd.h"
class QLabel;
class QProcess;
class QStackedWidget;

class frmRecoverStartup : public QFrame {
    Q_OBJECT
public:
    explicit frmRecoverStartup(QWidget* parent = nullptr);
    ~frmRecoverStartup() override;

    void setParentWindow(QWidget* window);
    QWidget* parentWindow() const { return m_pParentWindow; }
    void showJob(uint job);
    void showDevicePage();
    void showMoreToolsPage();
    void enterRepair();
    bool canClose();
    bool confirmGoHome();
    void refreshAfterReturn(bool refresh);
    int currentJob() const { return m_nJob; }

    // Repair members shared with the repair pages.
    int m_nFixStep = 0;
    int m_nStandardFixFailCount = 0;
    QProcess* m_pRestoreProcess = nullptr;
    QStringList m_listUnzipFolders;
    bool m_bUserStopped = false;

signals:
    void sgiPhone(const QString& path);
    void sgiTunes(unsigned int backup);
    void sgiTunes(const QString& strLocalPath);
    void sgiCloud(DeviceBackup* backup, bool bNeedAccessiOS8Server);
    void showBRBackup(const QString& strPath, QSet<int> types);
    void hidmainwindow(int nShowRight);
    void progressChanged(qint64 nSize, qint64 nTotalSize);

public slots:
    void onBackupFolderChange(const QString& folder);

private:
    QWidget* m_pParentWindow = nullptr;
    QLabel* m_pJobLabel = nullptr;
    int m_nJob = -1;
};
