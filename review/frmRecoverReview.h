#pragma once
// The review screen: the main window hands it a source and starts the review.
// This is its contract with the main window; the review subsystem fills it in.

#include <QFrame>
#include <QSet>
#include <QString>

#include "DeviceBackupFwd.h"
class CiTunesBackup;
namespace Ui {
class frmRecoverReview;
}

class frmRecoverReview : public QFrame {
    Q_OBJECT
    // Pictures of the thumbnail grid, set by the skin.
    Q_PROPERTY(QString itemBackground READ itemBackground WRITE setItemBackground)
    Q_PROPERTY(QString detailInfoTipPicture READ detailInfoTipPicture WRITE setDetailInfoTipPicture)
public:
    enum SourceKind { NoSource, DeviceSource, BackupPathSource, BackupIndexSource, CloudSource };

    explicit frmRecoverReview(QWidget* parent = nullptr);
    ~frmRecoverReview() override;

    void setDeviceSource(const QString& path);
    void setBackupPathSource(const QString& path, bool restoreMode, QSet<int> types);
    void setBackupIndexSource(int index);
    void setCloudSource(DeviceBackup* backup, bool fromTable);
    bool startReview();
    bool confirmExit();
    bool confirmGoHome();
    void setParentWindow(QWidget* window);
    bool askBackupPassword(CiTunesBackup* backup, QString& password);

    QString itemBackground() const { return m_strItemBackground; }
    void setItemBackground(const QString& v) { m_strItemBackground = v; }
    QString detailInfoTipPicture() const { return m_strDetailInfoTip; }
    void setDetailInfoTipPicture(const QString& v) { m_strDetailInfoTip = v; }

    SourceKind sourceKind() const { return m_source; }
    QString sourcePath() const { return m_strPath; }
    bool restoreMode() const { return m_bRestoreMode; }

signals:
    void sgBackHome();

private:
    Ui::frmRecoverReview* ui = nullptr;
    QWidget* m_pParentWindow = nullptr;
    SourceKind m_source = NoSource;
    QString m_strPath;
    bool m_bRestoreMode = false;
    QSet<int> m_types;
    int m_nIndex = -1;
    DeviceBackup* m_pCloud = nullptr;
    QString m_strItemBackground;
    QString m_strDetailInfoTip;
};
