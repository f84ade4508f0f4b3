#include "AsyncTask.h"

#include <QDeadlineTimer>

#include <condition_variable>

namespace {
std::mutex g_lock;
std::condition_variable g_ended;
int g_running = 0;
}  // namespace

namespace AsyncDetail {
void taskStarted()
{
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_running;
}

void taskEnded()
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        --g_running;
    }
    g_ended.notify_all();
}
}  // namespace AsyncDetail

AsyncHandle& AsyncHandle::operator=(AsyncHandle&& other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

bool AsyncHandle::isRunning() const
{
    // The thread object is deleted (later, in its owner's thread) only after
    // it finished, and the handle lives in that same thread, so the pointer
    // is good while this call runs unless the state was released.
    return m_state && !m_state->released.load() && m_state->thread && !m_state->thread->isFinished();
}

void AsyncHandle::requestStop()
{
    if (m_state)
        m_state->stop->store(true);
}

bool AsyncHandle::stopRequested() const
{
    return m_state && m_state->stop->load();
}

void AsyncHandle::release()
{
    if (!m_state)
        return;
    m_state->stop->store(true);
    m_state->released = true;
    m_state.reset();
}

bool AsyncHandle::waitFor(int ms)
{
    if (!m_state)
        return true;
    // An answer already handed over means the work has returned, and its
    // thread object may already be gone.
    if (m_state->released.exchange(true)) {
        m_state.reset();
        return true;
    }
    m_state->stop->store(true);
    QThread* thread = m_state->thread;
    const bool ended = !thread || thread->wait(QDeadlineTimer(ms < 0 ? 0 : ms));
    m_state.reset();
    // Nothing of ended work is left behind the wait: its thread object goes
    // now (with the deferred deletion it had queued) instead of later.
    if (ended && thread && thread->thread() == QThread::currentThread())
        delete thread;
    return ended;
}

QThread* AsyncHandle::thread() const
{
    return m_state && !m_state->released.load() ? m_state->thread : nullptr;
}

namespace Async {
int running()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_running;
}

void forget(QThread* thread, QObject* receiver)
{
    if (!thread)
        return;
    QObject::disconnect(thread, nullptr, receiver, nullptr);
    retire(thread, 0);
}

bool retire(QThread* thread, int ms)
{
    if (!thread)
        return true;
    if (thread->wait(QDeadlineTimer(ms < 0 ? 0 : ms))) {
        delete thread;
        return true;
    }
    thread->setParent(nullptr);
    AsyncDetail::taskStarted();
    auto counted = std::make_shared<std::atomic<bool>>(true);
    auto end = [counted] {
        if (counted->exchange(false))
            AsyncDetail::taskEnded();
    };
    QObject::connect(thread, &QThread::finished, thread, end, Qt::DirectConnection);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Once isRunning() is false the thread has begun to end, possibly before
    // the connections above were made.
    if (!thread->isRunning()) {
        end();
        thread->deleteLater();
    }
    return false;
}

bool waitAll(int ms)
{
    std::unique_lock<std::mutex> lock(g_lock);
    return g_ended.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [] { return g_running == 0; });
}
}  // namespace Async
