#include "frmRecoverReview.h"
#include "ui_frmRecoverReview.h"

frmRecoverReview::frmRecoverReview(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("frmRecoverReview"));
    ui = new Ui::frmRecoverReview;
    ui->setupUi(this);
}

frmRecoverReview::~frmRecoverReview()
{
    delete ui;
}

void frmRecoverReview::setDeviceSource(const QString& path)
{
    m_source = DeviceSource;
    m_strPath = path;
    m_bRestoreMode = false;
}

void frmRecoverReview::setBackupPathSource(const QString& path, bool restoreMode, QSet<int> types)
{
    m_source = BackupPathSource;
    m_strPath = path;
    m_bRestoreMode = restoreMode;
    m_types = types;
}

void frmRecoverReview::setBackupIndexSource(int index)
{
    m_source = BackupIndexSource;
    m_nIndex = index;
    m_bRestoreMode = false;
}

void frmRecoverReview::setCloudSource(DeviceBackup* backup, bool)
{
    m_source = CloudSource;
    m_pCloud = backup;
    m_bRestoreMode = false;
}

bool frmRecoverReview::startReview()
{
    // No scan can run yet: the review refuses every source.
    return false;
}

bool frmRecoverReview::confirmExit()
{
    return true;
}

bool frmRecoverReview::confirmGoHome()
{
    return true;
}

void frmRecoverReview::setParentWindow(QWidget* window)
{
    m_pParentWindow = window;
}

bool frmRecoverReview::askBackupPassword(CiTunesBackup*, QString&)
{
    return false;
}
