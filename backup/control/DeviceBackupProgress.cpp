/*
 * Joins a repeating timer and the device's percent into one bar value: the timer only emits due(),
 * the owner answers with step(), and valueFor() builds on what has crept.
 */
#include "DeviceBackupProgress.h"

#include "Clock.h"

DeviceBackupProgress::DeviceBackupProgress(QObject* parent)
    : QObject(parent)
    , m_timer(new ClockTimer(this))
{
    m_timer->setInterval(200);
    connect(m_timer, &ClockTimer::timeout, this, &DeviceBackupProgress::due);
}

void DeviceBackupProgress::restart()
{
    m_ticks = 0;
    m_base = 0.0;
    m_deviceReported = false;
    m_timer->stop();
    m_timer->start();
}

void DeviceBackupProgress::reset()
{
    m_base = 0.0;
    m_ticks = 0;
    m_deviceReported = false;
    m_timer->stop();
}

void DeviceBackupProgress::resume()
{
    if (!m_timer->isActive())
        m_timer->start();
}

void DeviceBackupProgress::hold()
{
    m_timer->stop();
}

bool DeviceBackupProgress::isCreeping() const
{
    return m_timer->isActive();
}

void DeviceBackupProgress::creepAgain()
{
    if (m_timer->isActive())
        return;
    m_deviceReported = false;
    m_timer->start();
}

bool DeviceBackupProgress::step()
{
    if (m_deviceReported) {
        // m_base stays as it is, so the bar does not fall back when creeping ends.
        m_timer->stop();
        return false;
    }
    m_ticks += 5;
    // The 100.0 keeps this from being an integer division; 5 ticks give about 0.95, 100 give 10,
    // nearing 20.
    m_base = m_ticks / (m_ticks + 100.0) * 20.0;
    return true;
}

int DeviceBackupProgress::valueFor(int percent) const
{
    // With 10 crept, 50 percent gives 45 + 10 = 55.
    return int(int((100 - m_base) * (percent / 100.0)) + m_base);
}
