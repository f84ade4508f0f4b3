/*
 * Runs one load into a result store on a worker thread: run() reads a device or a backup, then
 * completes the file kinds. The set-up calls belong before start(), because the worker reads the
 * source, passwords and store without a lock. Pause, resume, stop and the password answer arrive
 * from another thread as atomics, and nap() lets the worker sleep until one of them changes. The
 * readers report through advance(), which adds progress, blocks while paused and returns false
 * once stopped.
 */
#include "ThreadLoadData.h"

#include "CiPhoneBackup.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "CloudAccess.h"
#include "DeviceBackup.h"
#include "ICloudBackupRegistry.h"
#include "Log.h"
#include "UICommonUtils.h"
#include "VqBackup.h"
#include "VqData.h"

#include <QMutexLocker>

namespace {
const char kTag[] = "frmRecoverReview";
// Shares of the bar: decryption first, then the collection.
const double kDecryptWeight = 30;
const double kCollectWeight = 70;
} // namespace

ThreadLoadData::ThreadLoadData(QObject* parent)
    : QThread(parent)
{
    // needNotePassword() carries this pointer type from the worker to another thread; a queued
    // connection can copy it only when the type is registered under this name.
    qRegisterMetaType<CiTunesBackup*>("CiTunesBackup*");
}

ThreadLoadData::~ThreadLoadData()
{
    if (m_bOwned)
        delete m_pBackup;
    delete m_pDevice;
}

void ThreadLoadData::setTypes(bool useRequested, QSet<int> types)
{
    m_bUseRequested = useRequested;
    QMutexLocker lock(&m_resultMutex);
    m_types = types;
}

void ThreadLoadData::setDevice(CiPhoneBackup* device)
{
    // Setting the same reader again must not free it. Device and backup exclude each other, so an
    // owned backup goes here and setiTunesBackup() drops the device in turn.
    if (m_pDevice != device)
        delete m_pDevice;
    m_pDevice = device;
    if (m_bOwned)
        delete m_pBackup;
    m_pBackup = nullptr;
    m_bOwned = false;
}

void ThreadLoadData::setPasswords(QString password, QString decryptFolder)
{
    m_strPassword = password;
    m_strDecryptFolder = decryptFolder;
}

void ThreadLoadData::setiTunesBackup(CiTunesBackup* backup, bool owned)
{
    // The same backup may be set again with another owned flag; then just the ownership changes.
    if (m_bOwned && m_pBackup != backup)
        delete m_pBackup;
    m_pBackup = backup;
    m_bOwned = owned;
    delete m_pDevice;
    m_pDevice = nullptr;
}

// A null backup switches the cloud rule off and empties its kinds, so loadBackup() goes by the
// requested types again.
void ThreadLoadData::setiCloudBackup(DeviceBackup* backup, bool fromTable)
{
    Q_UNUSED(fromTable)
    // Taken now: the download's owner may let it go while the thread runs.
    m_bCloud = backup != nullptr;
    m_cloudKinds = backup ? cloudKinds(backup) : QSet<int>();
}

void ThreadLoadData::setResultStore(VqBackup* store)
{
    m_keptStore.reset();
    m_pStore = store;
}

void ThreadLoadData::setResultStore(const std::shared_ptr<VqBackup>& store)
{
    m_keptStore = store;
    m_pStore = store.get();
}

void ThreadLoadData::pause()
{
    // Pauses are counted, so two pauses need two resumes before the worker goes on.
    ++m_pauseCount;
}

bool ThreadLoadData::resume()
{
    // After two pauses the first call leaves 1 and returns false; the second leaves 0, wakes the
    // worker and returns true. A resume without a pause gives -1, which is put back to 0 so that
    // the next pause still counts.
    const int left = --m_pauseCount;
    if (left <= 0) {
        m_pauseCount = 0;
        QMutexLocker lock(&m_napMutex);
        m_wake.wakeAll();
        return true;
    }
    return false;
}

void ThreadLoadData::stop()
{
    // Set before the wake: nap() tests the flag under the same mutex, so the worker either sees it
    // or is already waiting when wakeAll() comes.
    m_stop = true;
    m_pauseCount = 0;
    QMutexLocker lock(&m_napMutex);
    m_wake.wakeAll();
}

double ThreadLoadData::progress() const
{
    return m_total.load();
}

void ThreadLoadData::notePasswordAnswered()
{
    m_answered = true;
    QMutexLocker lock(&m_napMutex);
    m_wake.wakeAll();
}

QSet<int> ThreadLoadData::loadedTypes() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_types;
}

QString ThreadLoadData::lowSpacePath() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_strLowSpacePath;
}

void ThreadLoadData::setRange(int max)
{
    m_range = max;
    emit signalRangeChanged(max);
}

int ThreadLoadData::range() const
{
    return m_range.load();
}

void ThreadLoadData::addProgress(double step)
{
    // A failed exchange reloads current with the newest total, so no step is lost when two threads
    // add at once.
    double current = m_total.load();
    while (!m_total.compare_exchange_weak(current, current + step)) {
    }
}

bool ThreadLoadData::advance(double step)
{
    // The step counts even when a pause follows. The loop tests again after each nap, since a nap
    // may end by its timeout with the pause still on.
    addProgress(step);
    const auto resumed = [this] { return m_pauseCount.load() <= 0; };
    while (!resumed() && !m_stop.load())
        nap(resumed);
    return !m_stop.load();
}

bool ThreadLoadData::finish()
{
    // The total jumps to the full range whatever the steps added up to, so the bar ends full.
    m_total = double(m_range.load());
    emit signalFinished();
    return true;
}

bool ThreadLoadData::hasEnoughSpace(const QString& path, qint64 needed)
{
    const bool enough = UICommonUtils::checkDiskSpace(path, needed);
    if (!enough) {
        // The first path short of space is kept; later ones do not replace it.
        QMutexLocker lock(&m_resultMutex);
        if (m_strLowSpacePath.isEmpty())
            m_strLowSpacePath = path;
    }
    return enough;
}

void ThreadLoadData::nap(const std::function<bool()>& done)
{
    QMutexLocker lock(&m_napMutex);
    // Checked again under the lock so that a wake between the caller's test
    // and this wait is not lost.
    if (m_stop.load() || done())
        return;
    // The wait gives up the mutex while asleep. The one-second limit is a fallback, and callers
    // loop on their own condition.
    m_wake.wait(&m_napMutex, 1000);
}

void ThreadLoadData::run()
{
    if (m_pStore)
        m_pStore->resetRecoverStat();
    if (m_pDevice) {
        // A scan stopped before the device was read leaves nothing to finish.
        if (!loadDevice())
            return;
    } else if (m_pBackup) {
        loadBackup();
    }
    // Also reached when a backup load was stopped or failed to decrypt; a device scan that
    // returned false skips it.
    finishFileKinds();
}

bool ThreadLoadData::loadDevice()
{
    if (m_stop.load())
        return false;
    const auto resumed = [this] { return m_pauseCount.load() <= 0; };
    while (!resumed() && !m_stop.load())
        nap(resumed);
    if (m_stop.load())
        return false;
    m_pDevice->collectInfos(m_pStore);
    emit deviceInfoUpdate();
    if (m_stop.load())
        return false;
    m_pDevice->collectDatas(m_pStore, this, this);
    return true;
}

QSet<int> ThreadLoadData::cloudKinds(DeviceBackup* backup)
{
    // contains() with a set is a subset test: true when no cloud kind is lacking from the
    // download.
    const QSet<int> downloaded = backup->downloadedTypes();
    const QSet<int> all = CloudAccess::getAllDataTypes();
    if (downloaded.contains(all))
        return all;
    // A partial download: the kinds chosen for it, downloaded or still to
    // come. A backup no list knows holds what it says was downloaded.
    ICloudBackupRegistry* registry = ICloudBackupRegistry::instance();
    if (!registry->contains(backup))
        return downloaded;
    QSet<int> toDownload;
    QSet<int> done;
    registry->typeSets(backup, toDownload, done);
    return toDownload.unite(done);
}

void ThreadLoadData::loadBackup()
{
    // The screen answers once it has handed the notes passwords to the
    // reader; a stop ends the wait as well.
    m_answered = false;
    // The answer flag is cleared before the signal goes out. Cleared afterwards, it could wipe out
    // a quick answer, and the wait would last until a stop.
    emit needNotePassword(m_pBackup, m_strPassword);
    const auto answered = [this] { return m_answered.load(); };
    while (!answered() && !m_stop.load())
        nap(answered);
    if (m_stop.load())
        return;

    // The range equals the two shares together, 30 for decryption and 70 for collection. Without
    // decryption the collector reports straight to the thread.
    setRange(100);
    CSubProgress collectPart(this, kCollectWeight);
    CIProgressCallback* collectProgress = this;
    bool readable = true;
    if (m_pBackup->isEncrypted() && !m_strPassword.isEmpty()) {
        CSubProgress decryptPart(this, kDecryptWeight);
        readable = m_pBackup->decryptTo(m_strPassword, m_strDecryptFolder, false, &decryptPart);
        collectProgress = &collectPart;
        // A stop can make the decryption break off too, and that is not reported as a failure.
        if (!readable && !m_stop.load()) {
            m_decryptFailed = true;
            Log(kTag, 1, "Backup decryption failed (result %d), nothing collected",
                int(m_pBackup->lastPasswordResult()));
            emit signalDecryptionFailed();
        }
    }

    // Three cases: a cloud download uses its own kinds, a restore its requested ones, and
    // otherwise the set stays empty, meaning every kind. m_types follows, so loadedTypes() tells
    // what was really asked of the reader.
    QSet<int> kinds;
    bool nothingToRead = false;
    {
        QMutexLocker lock(&m_resultMutex);
        if (m_bCloud) {
            // The reader reads an empty set as "every kind": a download
            // without any kind has nothing to read.
            kinds = m_cloudKinds;
            nothingToRead = kinds.isEmpty();
            m_types = kinds;
        } else if (m_bUseRequested && !m_types.isEmpty()) {
            kinds = m_types;
        } else {
            m_types = kinds;
        }
    }
    if (nothingToRead)
        Log(kTag, 1, "The iCloud backup holds no downloaded kind; nothing is read");
    if (readable && !nothingToRead && !m_stop.load())
        m_pBackup->collectDatas(m_pStore, collectProgress, kinds, m_bUseRequested);
}

void ThreadLoadData::finishFileKinds()
{
    // The cache is released even when there is no store to complete.
    CiTunesBackupManager::releaseCache();
    if (!m_pStore)
        return;
    for (int type = 0; type < DT_Count; ++type) {
        VqData* data = m_pStore->getVqData(type);
        if (data && VqBackup::fromFile(type))
            data->fillDataOver();
    }
}
