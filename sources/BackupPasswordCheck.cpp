/*
 * Tries a password against a backup on a separate thread, keeping whether it worked and, if not,
 * whether the backup was reported damaged or refused.
 */
#include "BackupPasswordCheck.h"

BackupPasswordCheck::BackupPasswordCheck(CiTunesBackup* backup, const QString& decryptFolder, QObject* parent)
    : QThread(parent), m_backup(backup), m_decryptFolder(decryptFolder)
{
}

BackupPasswordCheck::~BackupPasswordCheck()
{
    // Blocks until run() has returned, because the thread still uses this object's members.
    wait();
}

void BackupPasswordCheck::setPassword(const QString& password)
{
    m_password = password;
}

void BackupPasswordCheck::run()
{
    // Clears the outcome of an earlier run; without a backup both flags stay false.
    m_result = false;
    m_damaged = false;
    if (!m_backup)
        return;
    m_result = m_backup->decryptTo(m_password, m_decryptFolder, true, nullptr);
    if (!m_result) {
        const CiTunesBackup::PasswordResult r = m_backup->lastPasswordResult();
        m_damaged = r == CiTunesBackup::PasswordResult::Damaged || r == CiTunesBackup::PasswordResult::Refused;
    }
}
