#pragma once
// Watches the event loop of the thread it lives in: a 10 ms timer notes when
// it gets its turn, and the longest gap between two turns is the longest
// time the loop was held up (by a handler that does not return, a sleep, a
// wait). Nested loops (a dialog's exec) count as turns; a handler's own
// duration can be timed separately with timeMs().

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// The stalls these tests guard against held the loop for one to four
// seconds (a wait on a thread, a process, a bus). A test fails only at a
// gap that no machine load reaches: a second. The user's goal of at most a
// tenth of a second is measured, beside an idle baseline of the same run, by
// bench/bench_uistall.
constexpr qint64 kStallLimitMs = 1000;
#ifdef KAL_SANITIZED
// Under the sanitizers every step runs several times slower: slow work gets
// more time to end.
constexpr int kSlowFactor = 4;
#else
constexpr int kSlowFactor = 1;
#endif

class StallWatch : public QObject {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    // Counts the time since the last turn too.
    void stop()
    {
        tick();
        m_timer.stop();
    }
    bool running() const { return m_timer.isActive(); }
    qint64 longestGapMs() const { return m_longest; }

    static qint64 timeMs(const std::function<void()>& fn)
    {
        QElapsedTimer t;
        t.start();
        fn();
        return t.elapsed();
    }

private:
    void tick()
    {
        if (!m_clock.isValid())
            return;
        const qint64 now = m_clock.elapsed();
        m_longest = qMax(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
