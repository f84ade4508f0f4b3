#include "Clock.h"

#include <QElapsedTimer>

#include <atomic>
#include <mutex>

namespace {
std::atomic<TestClock*> g_testClock{nullptr};
// The test clock's readings may be taken from worker threads while a test
// moves it on.
std::mutex g_testLock;

qint64 realMonotonic()
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}
}  // namespace

QDateTime Clock::currentDateTime()
{
    return currentDateTimeUtc().toLocalTime();
}

QDateTime Clock::currentDateTimeUtc()
{
    if (TestClock* test = g_testClock.load())
        return test->currentDateTimeUtc();
    return QDateTime::currentDateTimeUtc();
}

qint64 Clock::currentMSecsSinceEpoch()
{
    if (TestClock* test = g_testClock.load())
        return test->currentDateTimeUtc().toMSecsSinceEpoch();
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 Clock::monotonicMs()
{
    if (TestClock* test = g_testClock.load())
        return test->monotonicMs();
    return realMonotonic();
}

TestClock* Clock::testClock()
{
    return g_testClock.load();
}

void Clock::setTestClock(TestClock* clock)
{
    g_testClock = clock;
}

// ---------------------------------------------------------------------------

ClockTimer::ClockTimer(QObject* parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_singleShot)
            m_timer.stop();
        emit timeout();
    });
}

ClockTimer::~ClockTimer()
{
    if (m_testClock && Clock::testClock() == m_testClock)
        m_testClock->remove(this);
}

bool ClockTimer::isActive() const
{
    return m_testClock ? m_due >= 0 : m_timer.isActive();
}

int ClockTimer::remainingTime() const
{
    if (m_testClock)
        return m_due < 0 ? -1 : int(qMax<qint64>(0, m_due - m_testClock->monotonicMs()));
    return m_timer.remainingTime();
}

void ClockTimer::start(int ms)
{
    setInterval(ms);
    start();
}

void ClockTimer::start()
{
    stop();
    if (TestClock* test = Clock::testClock()) {
        m_testClock = test;
        m_due = test->monotonicMs() + m_interval;
        test->add(this);
        return;
    }
    m_testClock = nullptr;
    m_timer.start(m_interval);
}

void ClockTimer::stop()
{
    m_timer.stop();
    if (m_testClock) {
        if (Clock::testClock() == m_testClock)
            m_testClock->remove(this);
        m_due = -1;
    }
}

void ClockTimer::fire()
{
    // Called by the test clock when due; a repeating timer is due again one
    // interval on (at least 1 ms, so a zero interval cannot loop forever).
    if (m_singleShot) {
        m_due = -1;
        m_testClock->remove(this);
    } else {
        m_due += qMax(1, m_interval);
    }
    emit timeout();
}

void ClockTimer::singleShot(int ms, QObject* context, std::function<void()> fn)
{
    auto* timer = new ClockTimer(context);
    timer->setSingleShot(true);
    connect(timer, &ClockTimer::timeout, context, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
}

// ---------------------------------------------------------------------------

TestClock::TestClock(const QDateTime& start) : m_wallMs(start.toMSecsSinceEpoch())
{
    Q_ASSERT(!Clock::testClock());
    Clock::setTestClock(this);
}

TestClock::~TestClock()
{
    for (ClockTimer* timer : m_timers) {
        timer->m_due = -1;
        timer->m_testClock = nullptr;
    }
    Clock::setTestClock(nullptr);
}

void TestClock::advance(qint64 ms)
{
    qint64 target;
    {
        std::lock_guard<std::mutex> lock(g_testLock);
        target = m_monoMs + qMax<qint64>(0, ms);
    }
    for (;;) {
        ClockTimer* next = nullptr;
        for (ClockTimer* timer : qAsConst(m_timers)) {
            if (timer->m_due >= 0 && timer->m_due <= target && (!next || timer->m_due < next->m_due))
                next = timer;
        }
        if (!next)
            break;
        {
            std::lock_guard<std::mutex> lock(g_testLock);
            m_wallMs += next->m_due - m_monoMs;
            m_monoMs = next->m_due;
        }
        next->fire();
    }
    std::lock_guard<std::mutex> lock(g_testLock);
    m_wallMs += target - m_monoMs;
    m_monoMs = target;
}

void TestClock::setCurrentDateTime(const QDateTime& when)
{
    std::lock_guard<std::mutex> lock(g_testLock);
    m_wallMs = when.toMSecsSinceEpoch();
}

QDateTime TestClock::currentDateTimeUtc() const
{
    std::lock_guard<std::mutex> lock(g_testLock);
    return QDateTime::fromMSecsSinceEpoch(m_wallMs, Qt::UTC);
}

qint64 TestClock::monotonicMs() const
{
    std::lock_guard<std::mutex> lock(g_testLock);
    return m_monoMs;
}

void TestClock::add(ClockTimer* timer)
{
    if (!m_timers.contains(timer))
        m_timers.append(timer);
}

void TestClock::remove(ClockTimer* timer)
{
    m_timers.removeAll(timer);
}
