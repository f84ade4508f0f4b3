#pragma once
// One way to run work off the user-interface thread and come back to it.
//
//   m_task = Async::run(this, [in = copyOfInputs](const StopToken& stop) {
//       return work(in, stop);            // worker thread: owns its inputs
//   }, [this](Result r) { show(r); });    // receiver's thread, queued
//
// The work gets only what it captures and returns its result; it never
// writes into the object that started it. The answer is handed to `done` on
// the receiver's thread, and only while both the receiver and the handle
// live: dropping the handle (or deleting the receiver) stops the work and
// throws its answer away, so no worker can outlive what it writes into. A
// handle never waits on its own; waitFor() is the one bounded wait, for the
// end of the program and for destructors of objects whose work must not run
// on after them.

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

class StopToken
{
public:
    StopToken() = default;
    // Any thread; work checks it between its steps.
    bool stopRequested() const { return m_flag && m_flag->load(std::memory_order_relaxed); }
    // The flag itself, for library calls that look at one; null for a token
    // of no work.
    const std::atomic<bool>* flag() const { return m_flag.get(); }

private:
    friend class AsyncHandle;
    explicit StopToken(std::shared_ptr<const std::atomic<bool>> flag) : m_flag(std::move(flag)) {}
    std::shared_ptr<const std::atomic<bool>> m_flag;
};

namespace AsyncDetail {
// What the worker thread and the handle share; the thread object itself
// lives in the thread that started the work.
struct State
{
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> released{false};
    // Null once the thread object is gone (it deletes itself after its end,
    // also when nobody took the answer).
    QPointer<QThread> thread;
};
// Counts the work that has started and not yet ended, dropped work included.
void taskStarted();
void taskEnded();
}  // namespace AsyncDetail

class AsyncHandle
{
public:
    AsyncHandle() = default;
    AsyncHandle(const AsyncHandle&) = delete;
    AsyncHandle& operator=(const AsyncHandle&) = delete;
    AsyncHandle(AsyncHandle&& other) noexcept : m_state(std::move(other.m_state)) {}
    AsyncHandle& operator=(AsyncHandle&& other) noexcept;
    // Stops the work and forgets it, without waiting.
    ~AsyncHandle() { release(); }

    // True from start until the work has returned.
    bool isRunning() const;
    // Asks the work to end at its next check; its answer still arrives.
    void requestStop();
    bool stopRequested() const;
    // Stops the work and forgets it: its answer is never handed over, and its
    // thread cleans up after itself once it returns. Never waits.
    void release();
    // Waits at most `ms` for the work to return, handing nothing over.
    // True when no work runs any more. Only for shutdown paths.
    // Work that ended in time is gone when it returns, thread object included.
    bool waitFor(int ms);
    bool isNull() const { return !m_state; }
    // The thread the work runs on while its answer is still to come; null
    // otherwise. Lets tests watch the work; never a way to wait for it.
    QThread* thread() const;

private:
    template <typename Work, typename Done>
    friend AsyncHandle asyncRun(QObject* receiver, Work&& work, Done&& done);
    explicit AsyncHandle(std::shared_ptr<AsyncDetail::State> state) : m_state(std::move(state)) {}
    StopToken token() const { return StopToken(m_state->stop); }
    std::shared_ptr<AsyncDetail::State> m_state;
};

// Starts `work(const StopToken&)` on a thread of its own. When it returns, its
// result (or nothing, for work returning void) is handed to `done` on the
// receiver's thread by a queued call, unless the handle was released first or
// the receiver is gone.
template <typename Work, typename Done>
AsyncHandle asyncRun(QObject* receiver, Work&& work, Done&& done)
{
    using Result = std::invoke_result_t<std::decay_t<Work>, const StopToken&>;
    using Slot = std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>>;
    auto state = std::make_shared<AsyncDetail::State>();
    AsyncHandle handle(state);
    auto slot = std::make_shared<Slot>();
    StopToken token = handle.token();
    AsyncDetail::taskStarted();
    QThread* thread = QThread::create([work = std::forward<Work>(work), token, slot]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work(token);
            *slot = true;
        } else {
            slot->emplace(work(token));
        }
    });
    state->thread = thread;
    // The thread's end is heard in the receiver's thread; Qt drops the call
    // when the receiver is deleted in between.
    QObject::connect(thread, &QThread::finished, receiver,
                     [state, slot, done = std::forward<Done>(done)]() mutable {
                         if (state->released.load())
                             return;
                         state->released = true;  // handed over once
                         if constexpr (std::is_void_v<Result>) {
                             if (*slot)
                                 done();
                         } else {
                             if (*slot)
                                 done(std::move(**slot));
                         }
                     },
                     Qt::QueuedConnection);
    QObject::connect(thread, &QThread::finished, thread, [] { AsyncDetail::taskEnded(); }, Qt::DirectConnection);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return handle;
}

namespace Async {
template <typename Work, typename Done>
AsyncHandle run(QObject* receiver, Work&& work, Done&& done)
{
    return asyncRun(receiver, std::forward<Work>(work), std::forward<Done>(done));
}
// Work started and not yet returned, released work included.
int running();
// Waits at most `ms` for all work to return: the end of the program.
bool waitAll(int ms);
// For the long-lived workers that stay threads of their own (progress,
// pause): their owner has told `thread` to stop; this waits at most `ms`
// for it. An ended thread is deleted at once (true). One still running is
// left to end alone (false): it leaves its parent, deletes itself once it has
// ended and counts as running work until then. Such a thread must own
// whatever it still writes into.
bool retire(QThread* thread, int ms);
// A worker its owner no longer listens to: its signals stop reaching
// `receiver`, and it is retired without a wait (deleted now when it has
// ended, else once it has).
void forget(QThread* thread, QObject* receiver);
}  // namespace Async
