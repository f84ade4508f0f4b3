/*
 * Keeps a wall clock and a monotonic clock that move only on request, and fires the timers
 * registered with it one at a time in due order. The constructor makes the object the source
 * behind Clock; the destructor first lets its timers go, then clears the source. The mutex guards
 * the two readings, not the timer list.
 */
#include "TestClock.h"

TestClock::TestClock(const QDateTime& start) : m_wallMs(start.toMSecsSinceEpoch())
{
    Q_ASSERT(!Clock::source());
    Clock::setSource(this);
}

TestClock::~TestClock()
{
    for (ClockTimer* timer : qAsConst(m_timers))
        timer->leaveSource();
    Clock::setSource(nullptr);
}

void TestClock::advance(qint64 ms)
{
    qint64 target;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        target = m_monoMs + qMax<qint64>(0, ms);
    }
    // Searched afresh after each firing, since a timeout may start or stop timers.
    for (;;) {
        ClockTimer* next = nullptr;
        for (ClockTimer* timer : qAsConst(m_timers)) {
            if (timer->dueMs() >= 0 && timer->dueMs() <= target && (!next || timer->dueMs() < next->dueMs()))
                next = timer;
        }
        if (!next)
            break;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_wallMs += next->dueMs() - m_monoMs;
            m_monoMs = next->dueMs();
        }
        // Fired with the lock released: a handler that reads the clock takes the same
        // non-recursive mutex.
        next->fireFromSource();
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_wallMs += target - m_monoMs;
    m_monoMs = target;
}

void TestClock::setCurrentDateTime(const QDateTime& when)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_wallMs = when.toMSecsSinceEpoch();
}

QDateTime TestClock::currentDateTimeUtc() const
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch(), Qt::UTC);
}

qint64 TestClock::currentMSecsSinceEpoch() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_wallMs;
}

qint64 TestClock::monotonicMs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_monoMs;
}

void TestClock::addTimer(ClockTimer* timer)
{
    if (!m_timers.contains(timer))
        m_timers.append(timer);
}

void TestClock::removeTimer(ClockTimer* timer)
{
    m_timers.removeAll(timer);
}
