#include "BackupPasswordCheck.h"

#include <QAtomicInt>

namespace {
QAtomicInt g_running;
}

BackupPasswordCheck::BackupPasswordCheck(CiTunesBackup* backup, const QString& decryptFolder, QObject* parent)
    : QObject(parent), m_decryptFolder(decryptFolder)
{
    if (backup)
        m_check = std::make_unique<CiTunesBackup::PasswordCheck>(backup->passwordCheck());
}

// The handle goes with the object: a run still going on is forgotten.
BackupPasswordCheck::~BackupPasswordCheck() = default;

void BackupPasswordCheck::setPassword(const QString& password)
{
    if (!m_running)
        m_password = password;
}

void BackupPasswordCheck::start()
{
    if (m_running || m_released)
        return;
    m_running = true;
    m_finished = false;
    // Counted from here, so a check is known to run as soon as it was asked
    // for; the work itself says when it has ended.
    g_running.ref();
    std::shared_ptr<CiTunesBackup::PasswordCheck> check;
    if (m_check)
        check = std::make_shared<CiTunesBackup::PasswordCheck>(*m_check);
    m_run = Async::run(
        this,
        [check, password = m_password](const StopToken&) {
            Answer answer;
            if (check) {
                answer.opens = check->opens(password);
                if (!answer.opens) {
                    const CiTunesBackup::PasswordResult r = check->result();
                    answer.damaged = r == CiTunesBackup::PasswordResult::Damaged
                        || r == CiTunesBackup::PasswordResult::Refused;
                }
            }
            g_running.deref();
            return answer;
        },
        [this](const Answer& answer) { take(answer); });
}

void BackupPasswordCheck::take(const Answer& answer)
{
    m_running = false;
    m_finished = true;
    m_result = answer.opens;
    m_damaged = answer.damaged;
    m_run = AsyncHandle();
    if (m_released) {
        deleteLater();
        return;
    }
    emit finished();
}

void BackupPasswordCheck::release(BackupPasswordCheck* check)
{
    if (!check)
        return;
    check->disconnect();
    check->m_released = true;
    // Its answer still arrives (the object lives on until then) and only
    // deletes it; an idle check goes at once.
    if (!check->m_running)
        check->deleteLater();
}

int BackupPasswordCheck::runningChecks()
{
    return g_running.loadAcquire();
}
