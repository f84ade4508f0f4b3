#include "FrmBackupRestore.h"

FrmBackupRestore::FrmBackupRestore(QWidget* parent)
    : QFrame(parent)
{
}

FrmBackupRestore::~FrmBackupRestore() = default;

void FrmBackupRestore::setParentWindow(QWidget* window)
{
    m_pParentWindow = window;
}

void FrmBackupRestore::resetToStartPage()
{
}

void FrmBackupRestore::connectDeviceSignals()
{
}

bool FrmBackupRestore::confirmGoHome()
{
    return true;
}

bool FrmBackupRestore::needConfirmExit(QString&)
{
    return false;
}

void FrmBackupRestore::onAppendBackupFolder(QString)
{
}

void FrmBackupRestore::onStartBackupDevice()
{
}

void FrmBackupRestore::onBackupNoKey()
{
}

void FrmBackupRestore::onBackupKeyError()
{
}

void FrmBackupRestore::onBackupTestDone()
{
}
