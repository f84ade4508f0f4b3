#include "TransferStall.h"

#include <QCoreApplication>

TransferStall::TransferStall(qint64 windowMs, qint64 minBytes)
    : m_windowMs(windowMs > 0 ? windowMs : kDefaultWindowMs)
    , m_minBytes(minBytes > 0 ? minBytes : kDefaultMinBytes)
{
}

void TransferStall::setWindow(qint64 windowMs, qint64 minBytes)
{
    m_windowMs = windowMs > 0 ? windowMs : kDefaultWindowMs;
    m_minBytes = minBytes > 0 ? minBytes : kDefaultMinBytes;
}

void TransferStall::newWindow()
{
    m_windowStart = Clock::monotonicMs();
    m_windowBytes = m_bytes;
}

void TransferStall::start(qint64 bytes)
{
    m_watching = true;
    m_held = false;
    m_bytes = bytes;
    newWindow();
}

void TransferStall::progress(qint64 bytes)
{
    const bool startedOver = bytes < m_windowBytes;
    m_bytes = bytes;
    if (!m_watching || m_held)
        return;
    // Enough came: the line is moving, and the next window is judged on
    // its own bytes.
    if (startedOver || m_bytes - m_windowBytes >= m_minBytes)
        newWindow();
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
    // Pausing, not restarting: time the line had already been silent before
    // the hold still counts.
    if (heldMs > 0)
        m_windowStart += heldMs;
}

bool TransferStall::stalled() const
{
    return m_watching && !m_held && Clock::monotonicMs() - m_windowStart >= m_windowMs
        && m_bytes - m_windowBytes < m_minBytes;
}

qint64 TransferStall::msLeft() const
{
    if (!m_watching || m_held)
        return -1;
    return qMax<qint64>(0, m_windowStart + m_windowMs - Clock::monotonicMs());
}

QString TransferStall::describe() const
{
    const QString amount = m_minBytes % 1024 == 0
        ? QCoreApplication::translate("TransferStall", "%1 KB").arg(m_minBytes / 1024)
        : QCoreApplication::translate("TransferStall", "%1 bytes").arg(m_minBytes);
    const QString span = m_windowMs % 1000 == 0
        ? QCoreApplication::translate("TransferStall", "%1 seconds").arg(m_windowMs / 1000)
        : QCoreApplication::translate("TransferStall", "%1 ms").arg(m_windowMs);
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
