#include "BackupThreads.h"

#include "PreferenceData.h"
#include "UICommonUtils.h"

#include <QDir>
#include <QFileInfo>

// ------------------------------------------------------------- packing

BRBackupThread::BRBackupThread() = default;

BRBackupThread::~BRBackupThread()
{
    // The owner stops and retires the thread before it lets go of it.
    m_bCancel = true;
    m_bWaitForSpace = false;
}

void BRBackupThread::setBackupParams(std::shared_ptr<BRBackupManage> manager, const QString& srcFolder,
                                     const QString& saveFolder, bool encrypt, const QString& password,
                                     const QSet<int>& types)
{
    m_pManager = std::move(manager);
    m_strSrcFolder = srcFolder;
    m_strSaveFolder = saveFolder;
    m_bEncryptBackup = encrypt;
    m_strPassword = password;
    m_setDataTypes = types;
    m_bCancel = false;
    m_bResult = false;
}

void BRBackupThread::cancel()
{
    m_bCancel = true;
    // A thread waiting for space has nothing more to wait for.
    m_bWaitForSpace = false;
}

void BRBackupThread::resumeAfterSpaceCheck()
{
    m_bWaitForSpace = false;
}

QString BRBackupThread::errorText() const
{
    return isRunning() ? QString() : m_strError;
}

void BRBackupThread::run()
{
    m_bResult = false;
    if (!m_pManager)
        return;
    m_pManager->setFunProgress(this, &BRBackupThread::progressCallback);
    m_pManager->setTempFolderPath(PreferenceData::instance()->tmpFolder() + "/tmp/Backup");
    const bool ok = m_pManager->saveBackup(m_strSrcFolder, m_strSaveFolder, m_setDataTypes, m_bEncryptBackup,
                                           m_bEncryptBackup ? m_strPassword : QString());
    m_strError = ok ? QString() : m_pManager->lastError();
    m_pManager->setFunProgress(nullptr, nullptr);
    // The password has done its work; it does not stay in this object.
    m_strPassword.fill(QChar(0));
    m_strPassword.clear();
    m_bResult = ok;
}

bool BRBackupThread::progressCallback(void* owner, int progress, bool checkSpace)
{
    auto* self = static_cast<BRBackupThread*>(owner);
    if (!self)
        return false;
    if (checkSpace && !self->m_bCancel) {
        // The newest record is the backup being made: its manifest and status
        // files and its file list are what the new file will hold.
        const QList<BRBackupInfo> list = self->m_pManager->backups();
        if (!list.isEmpty()) {
            const BRBackupInfo& info = list.last();
            qint64 need = 0;
            const QDir folder(info.folder);
            if (folder.exists()) {
                const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
                for (const QFileInfo& fi : entries) {
                    if (fi.fileName().contains("Manifest") || fi.fileName().contains("Status"))
                        need += fi.size();
                }
                for (const QString& path : info.files) {
                    const QFileInfo fi(folder.filePath(path));
                    if (fi.isFile() && !fi.isSymLink())
                        need += fi.size();
                }
            }
            need += 0x100000;
            if (!UICommonUtils::checkDiskSpace(self->m_strSaveFolder, need)) {
                // Set before the page hears of it, so a quick answer is not lost.
                // The wait is on the packing thread and ends on the page's
                // answer or a stop (cancel() clears it too).
                self->m_bWaitForSpace = true;
                emit self->savePaceNotEnough(need);
                while (self->m_bWaitForSpace && !self->m_bCancel)
                    QThread::msleep(100);
            }
        }
    }
    emit self->progress(progress);
    return self->m_bCancel;
}

// ------------------------------------------------------------- listing

BackupLoad::BackupLoad(QObject* parent)
    : QThread(parent)
{
}

void BackupLoad::run()
{
    if (m_pManager && !m_pManager->loadBackups())
        m_strError = m_pManager->lastError();
}

// ------------------------------------------------------------- unpacking

BackupUnzipThread::BackupUnzipThread()
    : m_pManager(std::make_shared<BRBackupManage>())
{
}

BackupUnzipThread::~BackupUnzipThread()
{
    m_bCancel = true;
    m_bPause = false;
}

void BackupUnzipThread::setUnzipParams(const BRBackupInfo& info, const QString& destFolder, const QString& password)
{
    m_info = info;
    m_strDestFolder = destFolder;
    m_strPassword = password;
    m_bCancel = false;
    m_bPause = false;
    m_bResult = false;
    m_strError.clear();
}

void BackupUnzipThread::run()
{
    m_bResult = false;
    m_strError.clear();
    if (m_info.filePath.trimmed().isEmpty() || !m_pManager)
        return;
    // The folder is this program's own temporary one; what an earlier
    // opening of the same backup left there would block the unpacking
    // (nothing is overwritten), so it starts empty.
    QDir dest(m_strDestFolder);
    if (dest.exists() && !QFileInfo(m_strDestFolder).isSymLink())
        dest.removeRecursively();
    if (!QDir().mkpath(m_strDestFolder)) {
        m_strError = QObject::tr("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(m_strDestFolder));
        return;
    }
    m_pManager->setFunProgress(this, &BackupUnzipThread::unzipProgressCallback);
    // Opened, the file tells what a password kept from the list (the kinds
    // of data among it): the hand-over uses that record.
    BRBackupInfo opened;
    const bool ok = m_pManager->unZipBackup(&m_info, m_strDestFolder, m_strPassword, &opened);
    m_pManager->setFunProgress(nullptr, nullptr);
    m_strError = ok ? QString() : m_pManager->lastError();
    if (ok)
        m_info = opened;
    m_strPassword.fill(QChar(0));
    m_strPassword.clear();
    m_bResult = ok;
}

bool BackupUnzipThread::unzipProgressCallback(void* owner, int progress, bool)
{
    auto* self = static_cast<BackupUnzipThread*>(owner);
    if (!self)
        return false;
    emit self->progress(progress);
    // Paused while the user answers the stop question (on the unpacking
    // thread, never the interface's); a stop ends the pause.
    while (self->m_bPause && !self->m_bCancel)
        QThread::msleep(50);
    return self->m_bCancel;
}
