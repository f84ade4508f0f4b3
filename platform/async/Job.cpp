/*
 * Runs a piece of work on its own thread and carries messages between it and the owning Job
 * through a shared Run. Towards the owner, reports and questions are queued to the Job's thread;
 * towards the work, pause, stop and answers are set under Run::lock and announced through
 * `changed`, on which checkpoint() and ask() wait. The Run's owner pointer, guarded by ownerLock,
 * decides whether a message still gets through. launch() sets this up, and either the thread's end
 * or detach() takes it apart.
 */
#include "Job.h"

#include "AsyncTask.h"

#include <QDeadlineTimer>
#include <QMetaObject>

namespace {
// Queues `fn` to the run's Job while it still owns the run. The check is
// made twice: here under the lock (so the Job is not being destroyed while
// the call is queued) and again on the Job's thread (it may have let go of
// the run in between). Only the Job's own thread clears `owner`, so there
// `fn` may read it without the lock, and emits nothing while holding it (a
// slot may delete the Job).
void toOwner(const std::shared_ptr<JobDetail::Run>& run, std::function<void()> fn)
{
    std::lock_guard<std::mutex> guard(run->ownerLock);
    if (!run->owner)
        return;
    QMetaObject::invokeMethod(
        run->owner,
        [run, fn = std::move(fn)] {
            {
                std::lock_guard<std::mutex> again(run->ownerLock);
                if (!run->owner)
                    return;
            }
            fn();
        },
        Qt::QueuedConnection);
}
}  // namespace

bool JobControl::checkpoint()
{
    std::unique_lock<std::mutex> lock(m_run->lock);
    // A stop wins over a pause: a held work wakes and gets false without a resume().
    m_run->changed.wait(lock, [this] { return !m_run->paused || m_run->stop.load(); });
    return !m_run->stop.load();
}

void JobControl::setRange(qint64 range)
{
    m_run->range = range;
    // Held until the call is queued: detach() needs this lock to clear owner, so the Job cannot go
    // in between.
    std::lock_guard<std::mutex> guard(m_run->ownerLock);
    if (m_run->owner)
        m_run->owner->postProgress(m_run);
}

void JobControl::setProgress(qint64 value)
{
    m_run->value = value;
    std::lock_guard<std::mutex> guard(m_run->ownerLock);
    if (m_run->owner)
        m_run->owner->postProgress(m_run);
}

void JobControl::setStatus(const QString& text)
{
    auto run = m_run;
    toOwner(run, [run, text] { emit run->owner->statusChanged(text); });
}

void JobControl::post(std::function<void()> fn)
{
    toOwner(m_run, std::move(fn));
}

std::optional<QVariant> JobControl::ask(std::function<void()> question)
{
    {
        std::lock_guard<std::mutex> lock(m_run->lock);
        if (m_run->stop.load())
            return std::nullopt;
        // Set before the question is queued, since answer() ignores a value while nothing is asked
        // and the question may answer at once.
        m_run->asking = true;
        m_run->answered = false;
        m_run->answer = QVariant();
    }
    auto run = m_run;
    {
        // Without an owner nobody could answer. If the Job lets go just after this check, detach()
        // sets stop, which ends the wait below.
        std::lock_guard<std::mutex> guard(run->ownerLock);
        if (!run->owner) {
            std::lock_guard<std::mutex> lock(run->lock);
            run->asking = false;
            return std::nullopt;
        }
    }
    toOwner(run, [run, question = std::move(question)] {
        Job* owner = run->owner;
        question();
        // The question's own code may have let go of the job.
        if (run->owner == owner)
            emit owner->questionAsked();
    });
    std::unique_lock<std::mutex> lock(m_run->lock);
    m_run->changed.wait(lock, [this] { return m_run->answered || m_run->stop.load(); });
    m_run->asking = false;
    if (!m_run->answered)
        return std::nullopt;
    return std::move(m_run->answer);
}

void JobControl::pauseHere()
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_run->lock);
        changed = !m_run->paused;
        m_run->paused = true;
    }
    if (changed) {
        auto run = m_run;
        toOwner(run, [run] { emit run->owner->pausedChanged(true); });
    }
}

Job::Job(QObject* parent) : QObject(parent) {}

Job::~Job()
{
    detach();
}

void Job::launch(const std::shared_ptr<JobDetail::Run>& run, std::function<void()> body,
                 std::function<void()> deliver)
{
    {
        std::lock_guard<std::mutex> guard(run->ownerLock);
        run->owner = this;
    }
    m_run = run;
    AsyncDetail::taskStarted();
    QThread* thread = QThread::create(std::move(body));
    run->thread = thread;
    // Queued behind what the work posted earlier, so pieces sent with post() arrive before the
    // result.
    connect(thread, &QThread::finished, this,
            [this, run, deliver = std::move(deliver)]() mutable {
                if (m_run != run)
                    return;  // let go of before its end
                {
                    std::lock_guard<std::mutex> guard(run->ownerLock);
                    run->owner = nullptr;
                }
                // Cleared before deliver(), so that `done` can start the next work on this Job;
                // start() refuses while m_run is set.
                m_run.reset();
                deliver();
                emit finished();
            },
            Qt::QueuedConnection);
    // Runs on the ending thread, so the count drops even when the Job is gone.
    connect(thread, &QThread::finished, thread, [] { AsyncDetail::taskEnded(); }, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void Job::postProgress(const std::shared_ptr<JobDetail::Run>& run)
{
    // Called with run->ownerLock held, from the work's thread.
    if (run->progressQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            // Cleared before the values are read, so a report made after the read queues a new
            // call and the last one is not lost. Reports 1, 2 and 3 made before this runs give one
            // signal with 3.
            run->progressQueued = false;
            if (m_run == run)
                emit progressChanged(run->value.load(), run->range.load());
        },
        Qt::QueuedConnection);
}

bool Job::isPaused() const
{
    if (!m_run)
        return false;
    std::lock_guard<std::mutex> lock(m_run->lock);
    return m_run->paused;
}

void Job::pause()
{
    if (!m_run)
        return;
    {
        std::lock_guard<std::mutex> lock(m_run->lock);
        if (m_run->paused)
            return;
        m_run->paused = true;
    }
    // Emitted after the lock is released, as a slot may call resume(), which takes it again.
    emit pausedChanged(true);
}

void Job::resume()
{
    if (!m_run)
        return;
    {
        std::lock_guard<std::mutex> lock(m_run->lock);
        if (!m_run->paused)
            return;
        m_run->paused = false;
    }
    m_run->changed.notify_all();
    emit pausedChanged(false);
}

void Job::stop()
{
    if (!m_run)
        return;
    {
        // stop is atomic, yet set under the lock: otherwise a work that has just tested it and is
        // about to wait would miss the notify and sleep on.
        std::lock_guard<std::mutex> lock(m_run->lock);
        m_run->stop = true;
    }
    m_run->changed.notify_all();
}

void Job::answer(const QVariant& value)
{
    if (!m_run)
        return;
    {
        std::lock_guard<std::mutex> lock(m_run->lock);
        if (!m_run->asking || m_run->answered)
            return;
        m_run->answer = value;
        m_run->answered = true;
    }
    m_run->changed.notify_all();
}

void Job::detach()
{
    if (!m_run)
        return;
    // m_run is empty from here, so start() can begin a new run while the old work is still ending.
    auto run = std::move(m_run);
    {
        std::lock_guard<std::mutex> guard(run->ownerLock);
        run->owner = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(run->lock);
        run->stop = true;
    }
    run->changed.notify_all();
}

void Job::release()
{
    detach();
}

bool Job::retire(int ms)
{
    if (!m_run)
        return true;
    // Taken before detach() empties m_run.
    QPointer<QThread> thread = m_run->thread;
    detach();
    if (!thread)
        return true;
    // A negative ms becomes 0, since QDeadlineTimer(-1) would wait for ever.
    const bool ended = thread->wait(QDeadlineTimer(ms < 0 ? 0 : ms));
    // An ended thread goes now rather than with its queued deletion.
    if (ended && thread && thread->thread() == QThread::currentThread())
        delete thread.data();
    return ended;
}
