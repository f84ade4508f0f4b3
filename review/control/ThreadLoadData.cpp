/*
 * Fills a result store from a device or a backup reader on a job's thread. The setters fill a
 * shared State, start() hands it to the job, and a Work runs there on that State, not on the
 * loader object. Results come back as values in State that the owner can poll, and as signals sent
 * through toOwner(). Pause and stop also act through State; the work notices them in advance() and
 * at its checks between steps. Most inputs are written without a lock, so the setters belong
 * before start().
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

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
const char kTag[] = "frmRecoverReview";
// Shares of the bar: decryption first, then the collection.
const double kDecryptWeight = 30;
const double kCollectWeight = 70;
} // namespace

namespace LoadDetail {
// What the load's work and its owner share. The work holds it until it has
// returned, so the owner may go at any time.
struct State {
    std::atomic<int> range{0};
    // Counted in the units of range: for a backup load, whose range is 100, a total of 30 is 30
    // percent.
    std::atomic<double> total{0.0};
    // Pauses nest: two calls of pause() need two of resume() before the work goes on.
    std::atomic<int> pauseCount{0};
    // Set once and not cleared again, so a stopped loader cannot be run a second time.
    std::atomic<bool> stop{false};
    std::atomic<bool> decryptFailed{false};
    std::atomic<bool> ended{false};
    // A paused work holds on this until resumed or stopped.
    std::mutex pauseLock;
    std::condition_variable wake;

    // The inputs, fixed once started.
    std::unique_ptr<CiTunesBackup> ownedBackup;
    // What the work reads through. It equals ownedBackup.get() when the load owns the reader;
    // otherwise the caller must keep the reader alive.
    CiTunesBackup* backup = nullptr;
    std::unique_ptr<CiPhoneBackup> device;
    bool cloud = false;
    QSet<int> cloudKinds;
    QString password;
    QString decryptFolder;
    VqBackup* store = nullptr;
    std::shared_ptr<VqBackup> keptStore;
    bool useRequested = false;

    // Guards types and lowSpacePath, which the owner may read while the work writes them.
    mutable QMutex resultMutex;
    QSet<int> types;
    QString lowSpacePath;

    // Signals reach the owner only while it lives; guarded by ownerLock.
    std::mutex ownerLock;
    ThreadLoadData* owner = nullptr;

    // The job is null when the owner itself calls in through advance(); then the State's own flag
    // decides alone.
    bool stopped(const JobControl* job) const { return stop.load() || (job && job->stopRequested()); }

    void addProgress(double step)
    {
        double current = total.load();
        // A failed exchange reloads current, so no step is lost when two threads add at once: from
        // 10, steps of 2 and 3 end at 15 in either order.
        while (!total.compare_exchange_weak(current, current + step)) {
        }
    }
    // Holds while paused; false once stopped.
    bool holdWhilePaused(const JobControl* job)
    {
        std::unique_lock<std::mutex> lock(pauseLock);
        wake.wait(lock, [this, job] { return pauseCount.load() <= 0 || stopped(job); });
        return !stopped(job);
    }
    // Taking the lock, even for an empty block, closes the gap between the waiter's check of its
    // condition and its falling asleep. Without it a resume or stop in that gap would wake nobody
    // and the work would sleep on.
    void wakeAll()
    {
        { std::lock_guard<std::mutex> lock(pauseLock); }
        wake.notify_all();
    }
    bool hasEnoughSpace(const QString& path, qint64 needed)
    {
        const bool enough = UICommonUtils::checkDiskSpace(path, needed);
        // The first path that lacked space is kept; later failures do not replace it.
        if (!enough) {
            QMutexLocker lock(&resultMutex);
            if (lowSpacePath.isEmpty())
                lowSpacePath = path;
        }
        return enough;
    }
    // Emits one of the owner's signals from the work's thread, while it lives.
    template <typename Emit>
    void toOwner(Emit emitIt)
    {
        // The lock is held for the whole emission, so the destructor waits until a signal under
        // way is through. A slot that runs directly on the work's thread must therefore not
        // destroy the loader: it would wait for its own lock.
        std::lock_guard<std::mutex> guard(ownerLock);
        if (owner)
            emitIt(owner);
    }
};
} // namespace LoadDetail

namespace {
using LoadDetail::State;

QSet<int> cloudKinds(DeviceBackup* backup)
{
    const QSet<int> downloaded = backup->downloadedTypes();
    const QSet<int> all = CloudAccess::getAllDataTypes();
    // True when every known kind was downloaded. The known set is returned, so a code outside it
    // is dropped: with {1,2,3} known, a download of {1,2,3,9} gives {1,2,3}.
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
    // With {4} still to come and {1,2} done, the result is {1,2,4}.
    return toDownload.unite(done);
}


// The reader's progress callback and free-space check on the work's thread.
class Work : public CIProgressCallback, public DiskSizeChecker {
public:
    Work(const std::shared_ptr<State>& state, JobControl& job) : m_state(state), m_job(job) {}

    void setRange(int max) override
    {
        m_state->range = max;
        // Sent after the value is stored, so a slot that asks for range() gets the new one.
        m_state->toOwner([max](ThreadLoadData* o) { emit o->signalRangeChanged(max); });
    }
    int range() const override { return m_state->range.load(); }
    // The reader's steps are where a pause takes hold: the call blocks until resumed, and false
    // tells the reader to end.
    bool advance(double step) override
    {
        m_state->addProgress(step);
        return m_state->holdWhilePaused(&m_job);
    }
    bool finish() override
    {
        // Fills the bar whatever the steps added up to.
        m_state->total = double(m_state->range.load());
        m_state->toOwner([](ThreadLoadData* o) { emit o->signalFinished(); });
        return true;
    }
    bool hasEnoughSpace(const QString& path, qint64 needed) override { return m_state->hasEnoughSpace(path, needed); }

    void run()
    {
        if (m_state->store)
            m_state->store->resetRecoverStat();
        if (m_state->device) {
            // A scan stopped before the device was read leaves nothing to finish.
            if (!loadDevice())
                return;
        } else if (m_state->backup) {
            loadBackup();
        }
        // Reached after every backup load, also one that was stopped or could not be decrypted,
        // and when no reader was set.
        finishFileKinds();
    }

private:
    bool loadDevice();
    void loadBackup();
    void finishFileKinds();

    std::shared_ptr<State> m_state;
    JobControl& m_job;
};

bool Work::loadDevice()
{
    if (!m_state->holdWhilePaused(&m_job))
        return false;
    // The device's facts come first and are announced at once, so the screen can show them before
    // the longer collection. A stop during that collection still returns true, so the kinds read
    // so far get finished.
    m_state->device->collectInfos(m_state->store);
    m_state->toOwner([](ThreadLoadData* o) { emit o->deviceInfoUpdate(); });
    if (m_state->stopped(&m_job))
        return false;
    m_state->device->collectDatas(m_state->store, this, this);
    return true;
}

void Work::loadBackup()
{
    // The screen answers once it has handed the notes passwords to the
    // reader; a stop ends the question as well.
    CiTunesBackup* backup = m_state->backup;
    const QString password = m_state->password;
    // Held weakly, so a question still queued after the work has gone finds no State and does
    // nothing.
    std::weak_ptr<State> weak = m_state;
    const auto answer = m_job.ask([weak, backup, password] {
        // On the owner's thread, which alone clears the owner.
        if (auto state = weak.lock())
            if (ThreadLoadData* owner = state->owner)
                emit owner->needNotePassword(backup, password);
    });
    if (!answer || m_state->stopped(&m_job))
        return;

    setRange(100);
    CSubProgress collectPart(this, kCollectWeight);
    CIProgressCallback* collectProgress = this;
    bool readable = true;
    // Without a password no decryption is tried and the reader goes on to the collection as it is.
    // It then reports to this object directly and has the whole 100; after a decryption it reports
    // through collectPart, with a weight of 70.
    if (backup->isEncrypted() && !password.isEmpty()) {
        CSubProgress decryptPart(this, kDecryptWeight);
        readable = backup->decryptTo(password, m_state->decryptFolder, false, &decryptPart);
        collectProgress = &collectPart;
        // A decryption cut short by a stop is not reported as a failure.
        if (!readable && !m_state->stopped(&m_job)) {
            m_state->decryptFailed = true;
            Log(kTag, 1, "Backup decryption failed (result %d), nothing collected", int(backup->lastPasswordResult()));
            m_state->toOwner([](ThreadLoadData* o) { emit o->signalDecryptionFailed(); });
        }
    }

    // Stays empty for "every kind". A cloud download's kinds win over requested ones. Otherwise
    // requested {3,5} are read only with useRequested set; without it types is emptied, so that
    // loadedTypes() does not name a choice that was not applied.
    QSet<int> kinds;
    bool nothingToRead = false;
    {
        QMutexLocker lock(&m_state->resultMutex);
        if (m_state->cloud) {
            // The reader reads an empty set as "every kind": a download
            // without any kind has nothing to read.
            kinds = m_state->cloudKinds;
            nothingToRead = kinds.isEmpty();
            m_state->types = kinds;
        } else if (m_state->useRequested && !m_state->types.isEmpty()) {
            kinds = m_state->types;
        } else {
            m_state->types = kinds;
        }
    }
    if (nothingToRead)
        Log(kTag, 1, "The iCloud backup holds no downloaded kind; nothing is read");
    if (readable && !nothingToRead && !m_state->stopped(&m_job))
        backup->collectDatas(m_state->store, collectProgress, kinds, m_state->useRequested);
}

void Work::finishFileKinds()
{
    // Comes before the store check, so the cache is released even when there is no store to
    // finish.
    CiTunesBackupManager::releaseCache();
    VqBackup* store = m_state->store;
    if (!store)
        return;
    for (int type = 0; type < DT_Count; ++type) {
        VqData* data = store->getVqData(type);
        if (data && VqBackup::fromFile(type))
            data->fillDataOver();
    }
}
} // namespace


ThreadLoadData::ThreadLoadData(QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    // Queued connections need the type registered to carry the pointer in needNotePassword().
    qRegisterMetaType<CiTunesBackup*>("CiTunesBackup*");
    m_state->owner = this;
}

ThreadLoadData::~ThreadLoadData()
{
    // Stopping first frees a paused or asking work. Once the owner is cleared below, toOwner()
    // drops whatever the work still sends.
    stop();
    std::lock_guard<std::mutex> guard(m_state->ownerLock);
    m_state->owner = nullptr;
}

void ThreadLoadData::setTypes(bool useRequested, QSet<int> types)
{
    m_state->useRequested = useRequested;
    QMutexLocker lock(&m_state->resultMutex);
    m_state->types = types;
}

void ThreadLoadData::setDevice(CiPhoneBackup* device)
{
    // Resetting a unique_ptr to the pointer it already holds would delete that reader, so setting
    // the same one again leaves it alone.
    if (m_state->device.get() != device)
        m_state->device.reset(device);
    m_state->ownedBackup.reset();
    m_state->backup = nullptr;
}

void ThreadLoadData::setPasswords(QString password, QString decryptFolder)
{
    m_state->password = password;
    m_state->decryptFolder = decryptFolder;
}

void ThreadLoadData::setiTunesBackup(CiTunesBackup* backup, bool owned)
{
    // A different reader frees the owned one. Passing the owned reader again keeps it owned, even
    // with owned false.
    if (m_state->ownedBackup.get() != backup)
        m_state->ownedBackup.reset();
    if (owned && m_state->ownedBackup.get() != backup)
        m_state->ownedBackup.reset(backup);
    m_state->backup = backup;
    m_state->device.reset();
}

void ThreadLoadData::setiCloudBackup(DeviceBackup* backup, bool fromTable)
{
    Q_UNUSED(fromTable)
    // Taken now: the download's owner may let it go while the load runs.
    m_state->cloud = backup != nullptr;
    m_state->cloudKinds = backup ? cloudKinds(backup) : QSet<int>();
}

void ThreadLoadData::setResultStore(VqBackup* store)
{
    m_state->keptStore.reset();
    m_state->store = store;
}

void ThreadLoadData::setResultStore(const std::shared_ptr<VqBackup>& store)
{
    m_state->keptStore = store;
    m_state->store = store.get();
}

void ThreadLoadData::start()
{
    if (m_started)
        return;
    m_started = true;
    // The work captures State and not the loader, which lets it outlast the loader; the finish
    // callback alone uses this.
    m_job.start([state = m_state](JobControl& job) {
        Work work(state, job);
        work.run();
        state->ended = true;
    }, [this] { emit finished(); });
}

void ThreadLoadData::pause()
{
    ++m_state->pauseCount;
}

bool ThreadLoadData::resume()
{
    // After two pauses the first call leaves 1 and returns false, the second leaves 0 and wakes
    // the work. A call too many would leave -1, so the count is set back to 0; otherwise the next
    // pause() would not hold.
    const int left = --m_state->pauseCount;
    if (left <= 0) {
        m_state->pauseCount = 0;
        m_state->wakeAll();
        return true;
    }
    return false;
}

void ThreadLoadData::stop()
{
    // The flag must be set before the wake, because the woken work checks it to decide whether to
    // go on.
    m_state->stop = true;
    m_state->pauseCount = 0;
    m_state->wakeAll();
    // Also ends the notes question.
    m_job.stop();
}

double ThreadLoadData::progress() const
{
    return m_state->total.load();
}

bool ThreadLoadData::isPaused() const
{
    return m_state->pauseCount.load() > 0;
}

void ThreadLoadData::notePasswordAnswered()
{
    m_job.answer(true);
}

bool ThreadLoadData::isRunning() const
{
    return m_started && !m_state->ended.load() && m_job.isRunning();
}

bool ThreadLoadData::isFinished() const
{
    return m_started && (m_state->ended.load() || !m_job.isRunning());
}

QSet<int> ThreadLoadData::loadedTypes() const
{
    // Once the work has chosen its kinds, an empty set means every kind for a plain backup, but
    // nothing read for a cloud one.
    QMutexLocker lock(&m_state->resultMutex);
    return m_state->types;
}

QString ThreadLoadData::lowSpacePath() const
{
    QMutexLocker lock(&m_state->resultMutex);
    return m_state->lowSpacePath;
}

bool ThreadLoadData::isStopped() const
{
    return m_state->stop.load();
}

bool ThreadLoadData::decryptionFailed() const
{
    return m_state->decryptFailed.load();
}

const CiPhoneBackup* ThreadLoadData::deviceReader() const
{
    return m_state->device.get();
}

void ThreadLoadData::setRange(int max)
{
    m_state->range = max;
    emit signalRangeChanged(max);
}

int ThreadLoadData::range() const
{
    return m_state->range.load();
}

bool ThreadLoadData::advance(double step)
{
    m_state->addProgress(step);
    // Blocks the calling thread while paused, so it must not be called then from the thread that
    // is to resume.
    return m_state->holdWhilePaused(nullptr);
}

bool ThreadLoadData::finish()
{
    m_state->total = double(m_state->range.load());
    emit signalFinished();
    return true;
}

bool ThreadLoadData::hasEnoughSpace(const QString& path, qint64 needed)
{
    return m_state->hasEnoughSpace(path, needed);
}
