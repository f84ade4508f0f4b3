#include "ICloudSession.h"

#include "CloudAccess.h"
#include "DeviceBackup.h"
#include "ICloudBackupRegistry.h"
#include "Log.h"
#include "PreferenceData.h"
#include "ThreadLoadiCloud.h"

namespace {
const char* const kTag = "iCloudSession";
// The end of the screen waits this long for a worker inside the library.
const int kReleaseWaitMs = 5000;
} // namespace

ICloudSession::ICloudSession(QObject* parent) : QObject(parent) { }

ICloudSession::~ICloudSession()
{
    release();
}

bool ICloudSession::open(const QString& backupCache, const QString& dataCache, const QString& configPath,
                         const QStringList& dataCachePaths, const QStringList& backupCachePaths, const QString& server)
{
    if (m_access)
        return m_access->getBackupCount() != 0;
    m_access = new CloudAccess(backupCache, dataCache);
    m_access->setServerUrl(server);
    // Accounts are recorded only as digests under the install's own key,
    // kept with the program's other protected secrets.
    m_access->setAccountKeyProvider([] { return PreferenceData::instance()->iCloudAccountKey(); });
    ICloudBackupRegistry::instance()->setCloudAccess(m_access);
    m_access->setConfigPath(configPath);
    m_access->setDataCachePaths(dataCachePaths);
    return m_access->loadCachedBackups(backupCachePaths);
}

void ICloudSession::setAccess(CloudAccess* access)
{
    if (m_access || !access)
        return;
    m_access = access;
    ICloudBackupRegistry::instance()->setCloudAccess(m_access);
}

ThreadLoadiCloud* ICloudSession::makeWorker(int mode)
{
    if (m_worker || !m_access)
        return nullptr;
    auto* worker = new ThreadLoadiCloud(this);
    worker->setCloudAccess(m_access, mode);
    worker->setStallSeconds(m_stallSeconds);
    m_worker = worker;
    connect(worker, &ThreadLoadiCloud::finished, this, &ICloudSession::onWorkerFinished);
    return worker;
}

ThreadLoadiCloud* ICloudSession::startSignIn(const QString& appleId, const QString& password)
{
    ThreadLoadiCloud* worker = makeWorker(0);
    if (!worker)
        return nullptr;
    worker->setCredentials(appleId, password);
    m_listLoaded = false;
    worker->start();
    return worker;
}

ThreadLoadiCloud* ICloudSession::startDownload(DeviceBackup* backup)
{
    if (!backup)
        return nullptr;
    ThreadLoadiCloud* worker = makeWorker(1);
    if (!worker)
        return nullptr;
    worker->setBackup(backup);
    m_unpackOnly = false;
    m_downloading = true;
    worker->start();
    return worker;
}

ThreadLoadiCloud* ICloudSession::startUnpack(DeviceBackup* backup)
{
    if (!backup)
        return nullptr;
    ThreadLoadiCloud* worker = makeWorker(2);
    if (!worker)
        return nullptr;
    worker->setBackup(backup);
    m_unpackOnly = true;
    m_downloading = true;
    worker->start();
    return worker;
}

void ICloudSession::dropWorker()
{
    ThreadLoadiCloud* old = m_worker;
    if (!old)
        return;
    m_worker = nullptr;
    disconnect(old, nullptr, this, nullptr);
    if (old->isFinished())
        old->deleteLater();
    else
        connect(old, &ThreadLoadiCloud::finished, old, &QObject::deleteLater);
}

void ICloudSession::onWorkerFinished()
{
    auto* worker = qobject_cast<ThreadLoadiCloud*>(sender());
    if (!worker)
        return;
    worker->deleteLater();
    if (worker != m_worker)
        return;
    m_worker = nullptr;
    emit workerEnded();
    // The sign-in after an ended session has listed the account again: the
    // download it interrupted goes on by itself, when it is this account's.
    if (m_pendingResume && m_listLoaded && !m_worker) {
        DeviceBackup* earlier = m_pendingResume;
        m_pendingResume = nullptr;
        if (DeviceBackup* backup = resumable(earlier)) {
            Log(kTag, 1, "Signed in again: the interrupted download goes on");
            m_retryCount = 0;
            emit resumeWanted(backup);
        } else {
            Log(kTag, 1, "Signed in again: the interrupted download is not this account's, or is gone");
        }
    }
}

DeviceBackup* ICloudSession::resumable(DeviceBackup* earlier)
{
    ICloudBackupRegistry* registry = ICloudBackupRegistry::instance();
    if (!m_access)
        return nullptr;
    // The object itself is listed again once something of it is on disk; a
    // backup whose session ended before that is a new object of the listing.
    DeviceBackup* backup = registry->contains(earlier) ? earlier : m_access->listedAgain(earlier);
    if (!backup || !registry->contains(backup) || !m_access->backupInCurrentAccount(backup))
        return nullptr;
    // A written-down download names its own kinds; it goes on while it is
    // still unfinished.
    if (m_pendingRecorded)
        return registry->backupDownloadState(backup) == DSIncomplete ? backup : nullptr;
    // Ended while its file list was being made: nothing on disk says what it
    // was for, so the kinds chosen then go with it.
    if (m_pendingToDownload.isEmpty())
        return nullptr;
    registry->setTypeSets(backup, m_pendingToDownload, m_pendingDownloaded);
    return backup;
}

void ICloudSession::setState(bool retrievingList, bool downloading, bool listLoaded)
{
    m_retrievingList = retrievingList;
    m_downloading = downloading;
    m_listLoaded = listLoaded;
}

void ICloudSession::sessionEnded(DeviceBackup* backup)
{
    m_retryCount = 0;
    m_listLoaded = false;
    m_pendingResume = backup;
    m_pendingRecorded = m_access && backup && m_access->backupInLastDownload(backup);
    m_pendingToDownload.clear();
    m_pendingDownloaded.clear();
    ICloudBackupRegistry::instance()->typeSets(backup, m_pendingToDownload, m_pendingDownloaded);
    if (m_access)
        m_access->logOutBackup();
}

void ICloudSession::signOut()
{
    m_pendingResume = nullptr;
    if (m_access)
        m_access->logOutBackup();
}

void ICloudSession::release(bool removalRunning)
{
    // Released already (or never opened): the registry may be another
    // session's by now.
    if (!m_worker && !m_access)
        return;
    if (m_worker) {
        ThreadLoadiCloud* worker = m_worker;
        m_worker = nullptr;
        disconnect(worker, nullptr, this, nullptr);
        worker->stop();
        if (!worker->retire(kReleaseWaitMs)) {
            // The run still goes inside the account access: leave that to
            // the end of the program rather than pull it from under it.
            Log(kTag, 2, "The iCloud worker did not stop in time; its account access is kept");
            m_access = nullptr;
        }
        // The run, if any, holds its own state: the worker object can go.
        delete worker;
    }
    // A removal works inside the account access: it stays to the end of
    // the program.
    if (removalRunning)
        m_access = nullptr;
    ICloudBackupRegistry::instance()->clear();
    ICloudBackupRegistry::instance()->setCloudAccess(nullptr);
    delete m_access;
    m_access = nullptr;
}

ICloudSession::LeaveQuestion ICloudSession::closeQuestion(bool listShown) const
{
    if (listShown && m_listLoaded)
        return LeaveQuestion::LeavesList;
    if (m_retrievingList || m_downloading)
        return LeaveQuestion::StopsWork;
    return LeaveQuestion::None;
}

ICloudSession::LeaveQuestion ICloudSession::homeQuestion(bool downloadShown) const
{
    return downloadShown && worker() ? LeaveQuestion::StopsDownload : LeaveQuestion::None;
}
