#include "BackupPasswordCheck.h"

#include <QAtomicInt>

namespace {
QAtomicInt g_running;
}

BackupPasswordCheck::BackupPasswordCheck(CiTunesBackup* backup, const QString& decryptFolder, QObject* parent)
    : QThread(parent), m_decryptFolder(decryptFolder)
{
    if (backup)
        m_check = std::make_unique<CiTunesBackup::PasswordCheck>(backup->passwordCheck());
}

BackupPasswordCheck::~BackupPasswordCheck()
{
    wait();
}

void BackupPasswordCheck::setPassword(const QString& password)
{
    m_password = password;
}

void BackupPasswordCheck::release(BackupPasswordCheck* check)
{
    if (!check)
        return;
    check->disconnect();
    // Queued to the thread this object lives in; when the thread ended
    // before the connection was made, isRunning() is already false.
    connect(check, &QThread::finished, check, &QObject::deleteLater);
    if (!check->isRunning())
        check->deleteLater();
}

int BackupPasswordCheck::runningChecks()
{
    return g_running.loadAcquire();
}

void BackupPasswordCheck::run()
{
    struct Count {
        Count() { g_running.ref(); }
        ~Count() { g_running.deref(); }
    } count;
    m_result = false;
    m_damaged = false;
    if (!m_check)
        return;
    m_result = m_check->opens(m_password);
    if (!m_result) {
        const CiTunesBackup::PasswordResult r = m_check->result();
        m_damaged = r == CiTunesBackup::PasswordResult::Damaged || r == CiTunesBackup::PasswordResult::Refused;
    }
}
