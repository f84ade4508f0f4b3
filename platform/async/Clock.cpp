/*
 * Serves wall-clock and monotonic readings, from the ClockSource in g_source when one is set and
 * from the system otherwise, and runs timers on the same footing. A ClockTimer picks its driver in
 * start(): with a source it records a due time, registers itself and waits for fireFromSource();
 * without one it runs m_timer. The choice holds until the next start() or leaveSource(), so a
 * source set later does not take over a running timer.
 */
#include "Clock.h"

#include <QElapsedTimer>

#include <atomic>

namespace {
std::atomic<ClockSource*> g_source{nullptr};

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
    if (ClockSource* source = g_source.load())
        return QDateTime::fromMSecsSinceEpoch(source->currentMSecsSinceEpoch(), Qt::UTC);
    return QDateTime::currentDateTimeUtc();
}

qint64 Clock::currentMSecsSinceEpoch()
{
    if (ClockSource* source = g_source.load())
        return source->currentMSecsSinceEpoch();
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 Clock::monotonicMs()
{
    if (ClockSource* source = g_source.load())
        return source->monotonicMs();
    return realMonotonic();
}

ClockSource* Clock::source()
{
    return g_source.load();
}

void Clock::setSource(ClockSource* source)
{
    g_source = source;
}

// ---------------------------------------------------------------------------

ClockTimer::ClockTimer(QObject* parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    // m_timer itself always repeats; m_singleShot is looked at on firing. Stopping before the
    // signal lets a slot start the timer again.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_singleShot)
            m_timer.stop();
        emit timeout();
    });
}

ClockTimer::~ClockTimer()
{
    // A source no longer in force may be gone already, so it is not called.
    if (m_source && Clock::source() == m_source)
        m_source->removeTimer(this);
}

bool ClockTimer::isActive() const
{
    return m_source ? m_due >= 0 : m_timer.isActive();
}

int ClockTimer::remainingTime() const
{
    // Due at 1500 with the source at 1200 gives 300; at 1700 it gives 0, not -200.
    if (m_source)
        return m_due < 0 ? -1 : int(qMax<qint64>(0, m_due - m_source->monotonicMs()));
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
    if (ClockSource* source = Clock::source()) {
        m_source = source;
        m_due = source->monotonicMs() + m_interval;
        source->addTimer(this);
        return;
    }
    m_source = nullptr;
    m_timer.start(m_interval);
}

void ClockTimer::stop()
{
    m_timer.stop();
    if (m_source) {
        if (Clock::source() == m_source)
            m_source->removeTimer(this);
        m_due = -1;
    }
}

void ClockTimer::fireFromSource()
{
    // Called by the source when due; a repeating timer is due again one
    // interval on (at least 1 ms, so a zero interval cannot loop forever).
    if (!m_source)
        return;
    if (m_singleShot) {
        m_due = -1;
        m_source->removeTimer(this);
    } else {
        // Counts from the old due time, not from now, so late firing adds no drift: interval 50
        // and due 1000 give 1050 even when the source already stands at 1030.
        m_due += qMax(1, m_interval);
    }
    emit timeout();
}

void ClockTimer::leaveSource()
{
    m_due = -1;
    m_source = nullptr;
}

void ClockTimer::singleShot(int ms, QObject* context, std::function<void()> fn)
{
    auto* timer = new ClockTimer(context);
    timer->setSingleShot(true);
    connect(timer, &ClockTimer::timeout, context, [timer, fn = std::move(fn)] {
        // Queued before fn() runs, as fn() may delete context and, with it, the timer.
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
}

// ---------------------------------------------------------------------------
