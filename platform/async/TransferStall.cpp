#include "TransferStall.h"

#include <QCoreApplication>

namespace {
qint64 orDefault(qint64 value, qint64 fallback)
{
    return value > 0 ? value : fallback;
}
} // namespace

TransferStall::TransferStall(qint64 windowMs, qint64 minBytes)
    : m_silence{orDefault(windowMs, kDefaultWindowMs), orDefault(minBytes, kDefaultMinBytes)}
    , m_floor{kDefaultFloorWindowMs, kDefaultFloorBytes}
{
}

void TransferStall::setWindow(qint64 windowMs, qint64 minBytes)
{
    m_silence.lengthMs = orDefault(windowMs, kDefaultWindowMs);
    m_silence.minBytes = orDefault(minBytes, kDefaultMinBytes);
}

void TransferStall::start(qint64 bytes)
{
    m_watching = true;
    m_held = false;
    m_bytes = bytes;
    const qint64 now = Clock::monotonicMs();
    m_silence.open(now, bytes);
    m_floor.open(now, bytes);
}

void TransferStall::stop()
{
    if (m_watching)
        m_stoppedAt = judgedAt();
    m_watching = false;
}

void TransferStall::progress(qint64 bytes)
{
    m_bytes = bytes;
    if (!m_watching || m_held)
        return;
    // A window whose amount came is done: the line moved, and the next one
    // is judged on its own bytes (a burst earns no credit beyond its window).
    // A smaller count (the file started over) starts both again.
    const qint64 now = Clock::monotonicMs();
    for (Window* w : {&m_silence, &m_floor}) {
        if (bytes < w->bytes || bytes - w->bytes >= w->minBytes)
            w->open(now, bytes);
    }
}

void TransferStall::setHeld(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    if (held)
        m_heldSince = Clock::monotonicMs();
    else
        leaveOut(Clock::monotonicMs() - m_heldSince);
}

void TransferStall::leaveOut(qint64 heldMs)
{
    // Pausing, not restarting: time the line had already been slow before
    // the hold still counts, in both windows.
    if (heldMs > 0) {
        m_silence.start += heldMs;
        m_floor.start += heldMs;
    }
}

qint64 TransferStall::judgedAt() const
{
    if (!m_watching)
        return m_stoppedAt;
    return m_held ? m_heldSince : Clock::monotonicMs();
}

bool TransferStall::stalled() const
{
    if (!m_watching || m_held)
        return false;
    const qint64 now = Clock::monotonicMs();
    return m_silence.ended(now, m_bytes) || m_floor.ended(now, m_bytes);
}

qint64 TransferStall::msLeft() const
{
    if (!m_watching || m_held)
        return -1;
    const qint64 now = Clock::monotonicMs();
    return qMin(m_silence.msLeft(now), m_floor.msLeft(now));
}

qint64 TransferStall::silenceMsLeft() const
{
    if (!m_watching || m_held)
        return -1;
    return m_silence.msLeft(Clock::monotonicMs());
}

QString TransferStall::describe() const
{
    // The silence window's words unless the floor alone is what ended.
    const qint64 at = judgedAt();
    const bool floor = !m_silence.ended(at, m_bytes) && m_floor.ended(at, m_bytes);
    const qint64 minBytes = floor ? m_floor.minBytes : m_silence.minBytes;
    const qint64 ms = floor ? m_floor.lengthMs : m_silence.lengthMs;
    const QString amount = minBytes % 1024 == 0
        ? QCoreApplication::translate("TransferStall", "%1 KB").arg(minBytes / 1024)
        : QCoreApplication::translate("TransferStall", "%1 bytes").arg(minBytes);
    QString span;
    if (ms > 60000 && ms % 60000 == 0)
        span = QCoreApplication::translate("TransferStall", "%1 minutes").arg(ms / 60000);
    else if (ms % 1000 == 0)
        span = QCoreApplication::translate("TransferStall", "%1 seconds").arg(ms / 1000);
    else
        span = QCoreApplication::translate("TransferStall", "%1 ms").arg(ms);
    return QCoreApplication::translate("TransferStall", "less than %1 arrived in %2").arg(amount, span);
}

TransferStallWatch::TransferStallWatch(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &ClockTimer::timeout, this, &TransferStallWatch::check);
}

void TransferStallWatch::setWindow(qint64 windowMs, qint64 minBytes)
{
    m_rule.setWindow(windowMs, minBytes);
    if (m_rule.isWatching())
        arm();
}

void TransferStallWatch::start(qint64 bytes)
{
    m_rule.start(bytes);
    arm();
}

void TransferStallWatch::stop()
{
    m_rule.stop();
    m_timer.stop();
}

void TransferStallWatch::setHeld(bool held)
{
    m_rule.setHeld(held);
    if (held)
        m_timer.stop();
    else
        arm();
}

void TransferStallWatch::arm()
{
    const qint64 left = m_rule.msLeft();
    if (left < 0) {
        m_timer.stop();
        return;
    }
    // The window moves on with the bytes; the timer looks again when the
    // window as it stands now would end.
    m_timer.start(int(qMin<qint64>(qMax<qint64>(1, left), 24 * 3600 * 1000)));
}

void TransferStallWatch::check()
{
    if (m_rule.stalled()) {
        stop();
        emit stalled();
        return;
    }
    arm();
}
