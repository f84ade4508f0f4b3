#pragma once
// The one kind of long work below the screens: a piece of work on a thread
// of its own, with progress, pause, stop and an end heard on the owner's
// thread. A screen (or a controller) owns a Job, starts work on it and
// listens to its signals; the work owns its inputs and returns its result.
//
//   m_job.start([in = copyOfInputs](JobControl& job) {
//       job.setRange(in.files.size());
//       for (int i = 0; i < in.files.size() && job.checkpoint(); ++i) {
//           copy(in.files[i]);
//           job.setProgress(i + 1);
//       }
//       return Outcome{...};
//   }, [this](Outcome o) { show(o); });
//
// Pausing holds the work at its next checkpoint() on a wait condition (no
// polling). A question the work must have answered before it goes on is
// asked with JobControl::ask(), shown by the owner without waiting, and
// answered by Job::answer(); stopping also ends the question.
//
// Deleting a Job (or its owner) stops its work and never waits: the work
// ends alone, hands nothing over and is counted by Async::running() until it
// has returned, so Async::waitAll() at the end of the program covers it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

class Job;

namespace JobDetail {
// What one run of the work and its Job share. A run that its Job let go of
// (deleted, or retired) keeps its state until the work returns, but no
// longer reaches the Job.
struct Run
{
    std::atomic<bool> stop{false};

    std::mutex lock;
    std::condition_variable changed;
    bool paused = false;
    bool asking = false;
    bool answered = false;
    QVariant answer;

    // Guarded by `ownerLock`; null once the Job let go of this run.
    std::mutex ownerLock;
    Job* owner = nullptr;

    std::atomic<qint64> value{0};
    std::atomic<qint64> range{0};
    std::atomic<bool> progressQueued{false};

    QPointer<QThread> thread;
};
}  // namespace JobDetail

// What the work sees of its job. Used only on the work's thread.
class JobControl
{
public:
    explicit JobControl(std::shared_ptr<JobDetail::Run> run) : m_run(std::move(run)) {}

    bool stopRequested() const { return m_run->stop.load(std::memory_order_relaxed); }
    // For library calls that look at a flag of their own.
    const std::atomic<bool>* stopFlag() const { return &m_run->stop; }
    // Holds here while the job is paused. False once a stop was asked: the
    // work then ends as soon as it can.
    bool checkpoint();

    // Progress in the work's own units. Only the latest value travels: a
    // work that reports faster than the owner listens floods nothing.
    void setRange(qint64 range);
    void setProgress(qint64 value);
    void setStatus(const QString& text);

    // Runs `fn` on the owner's thread, queued, while the Job still owns this
    // run; dropped otherwise. For results that arrive in pieces.
    void post(std::function<void()> fn);

    // Has the owner asked a question (`question` runs on its thread and
    // opens a dialog without waiting), then holds until Job::answer() or a
    // stop. Nothing when stopped or when the Job let go of the run.
    std::optional<QVariant> ask(std::function<void()> question);

    // The owner can pause by itself; this pauses from the work's side (for
    // a condition the owner resolves with resume(), such as a full disk).
    void pauseHere();

private:
    std::shared_ptr<JobDetail::Run> m_run;
};

class Job : public QObject
{
    Q_OBJECT
public:
    explicit Job(QObject* parent = nullptr);
    ~Job() override;

    // Starts `work(JobControl&)` unless a work runs already (false then).
    // `done(result)` (or `done()` for work returning void) runs on this
    // object's thread when the work has returned, also after a stop, then
    // finished() is emitted.
    template <typename Work, typename Done>
    bool start(Work&& work, Done&& done);
    template <typename Work>
    bool start(Work&& work)
    {
        return start(std::forward<Work>(work), [](auto&&...) {});
    }

    bool isRunning() const { return m_run != nullptr; }
    bool isPaused() const;
    bool isStopRequested() const { return m_run && m_run->stop.load(); }
    qint64 progress() const { return m_run ? m_run->value.load() : 0; }
    qint64 range() const { return m_run ? m_run->range.load() : 0; }
    // The thread the work runs on; null when none runs. For tests that watch
    // the work, never a way to wait for it.
    QThread* thread() const { return m_run ? m_run->thread.data() : nullptr; }

    // Stops the work, waiting at most `ms` for it to return; its answer is
    // never handed over. Only for the end of the program and for owners
    // whose work must not outlive them. True when no work runs any more.
    bool retire(int ms);
    // Lets go of the work without waiting: it stops and its answer is never
    // handed over.
    void release();

public slots:
    void pause();
    void resume();
    // Asks the work to end at its next checkpoint; its answer still arrives.
    void stop();
    // The answer to the work's pending question (ignored when none).
    void answer(const QVariant& value);

signals:
    void progressChanged(qint64 value, qint64 range);
    void statusChanged(const QString& text);
    void pausedChanged(bool paused);
    // The work asked a question (its own callback shows it); for tests and
    // for views that mark a waiting job.
    void questionAsked();
    // After `done` ran.
    void finished();

private:
    friend class JobControl;
    void launch(const std::shared_ptr<JobDetail::Run>& run, std::function<void()> body,
                std::function<void()> deliver);
    void postProgress(const std::shared_ptr<JobDetail::Run>& run);
    void detach();

    std::shared_ptr<JobDetail::Run> m_run;
};

template <typename Work, typename Done>
bool Job::start(Work&& work, Done&& done)
{
    if (m_run)
        return false;
    using Result = std::invoke_result_t<std::decay_t<Work>, JobControl&>;
    using Slot = std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>>;
    auto run = std::make_shared<JobDetail::Run>();
    auto slot = std::make_shared<Slot>();
    auto body = [work = std::forward<Work>(work), run, slot]() mutable {
        JobControl control(run);
        if constexpr (std::is_void_v<Result>) {
            work(control);
            *slot = true;
        } else {
            slot->emplace(work(control));
        }
    };
    auto deliver = [slot, done = std::forward<Done>(done)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            if (*slot)
                done();
        } else {
            if (*slot)
                done(std::move(**slot));
        }
    };
    launch(run, std::move(body), std::move(deliver));
    return true;
}
