/*
 * Runs a phase machine in which each change, asked for by a caller or due by the timer, passes
 * through enter(), which sets the timer and then reports the phase.
 */
#include "DfuGuide.h"

DfuGuide::DfuGuide(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &ClockTimer::timeout, this, &DfuGuide::onTimeout);
}

void DfuGuide::setDurations(int step2Ms, int step3Ms, int failMs)
{
    // A countdown already running keeps its old length; the new values count from the next
    // enter().
    m_step2Ms = step2Ms;
    m_step3Ms = step3Ms;
    m_failMs = failMs;
}

int DfuGuide::currentCountdownMs() const
{
    switch (m_phase) {
    case Step2: return m_step2Ms;
    case Step3: return m_step3Ms;
    default: return 0;
    }
}

bool DfuGuide::start()
{
    if (isRunning())
        return false;
    enter(Step2);
    return true;
}

bool DfuGuide::cancel()
{
    if (!isRunning())
        return false;
    enter(Idle);
    return true;
}

bool DfuGuide::dfuArrived()
{
    if (!isRunning())
        return false;
    enter(Entered);
    return true;
}

void DfuGuide::onTimeout()
{
    switch (m_phase) {
    case Step2: enter(Step3); break;
    case Step3: enter(WaitingForDfu); break;
    case WaitingForDfu: enter(Failed); break;
    default: break;
    }
}

void DfuGuide::enter(Phase phase)
{
    // The signal goes last, so a slot that calls cancel() or start() meets a settled state.
    m_timer.stop();
    m_phase = phase;
    switch (phase) {
    case Step2: m_timer.start(m_step2Ms); break;
    case Step3: m_timer.start(m_step3Ms); break;
    case WaitingForDfu: m_timer.start(m_failMs); break;
    default: break;
    }
    emit phaseChanged(phase);
}
