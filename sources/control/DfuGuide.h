#pragma once
// The steps of the guide into DFU mode, without widgets: the step-2
// countdown (hold Home and Power), the step-3 countdown (release Power), the
// wait for the device after them, and their ends: the device entered DFU
// mode, the wait ran out (failed), or the user went back. One timer on the
// program's clock drives it, stopped whenever a step ends, so a step of an
// earlier run can never act on a later one. The scanning-mode page shows
// the phases; a test drives them with a TestClock.

#include "Clock.h"

#include <QObject>

class DfuGuide : public QObject {
    Q_OBJECT
public:
    enum Phase { Idle, Step2, Step3, WaitingForDfu, Failed, Entered };
    Q_ENUM(Phase)

    static constexpr int kStep2Ms = 10000;
    static constexpr int kStep3Ms = 15000;
    static constexpr int kFailMs = 15000;

    explicit DfuGuide(QObject* parent = nullptr);

    void setDurations(int step2Ms, int step3Ms, int failMs);
    Phase phase() const { return m_phase; }
    // Counting down or waiting for the device.
    bool isRunning() const { return m_phase == Step2 || m_phase == Step3 || m_phase == WaitingForDfu; }
    bool isTimerActive() const { return m_timer.isActive(); }
    // How long the current countdown lasts (0 outside the countdowns).
    int currentCountdownMs() const;

    // Starts from step 2; false (nothing changes) while a run is on.
    bool start();
    // The user went back: false when no run is on.
    bool cancel();
    // The device arrived in DFU mode: false when no run is on.
    bool dfuArrived();

signals:
    void phaseChanged(DfuGuide::Phase phase);

private:
    void enter(Phase phase);
    void onTimeout();

    ClockTimer m_timer;
    Phase m_phase = Idle;
    int m_step2Ms = kStep2Ms;
    int m_step3Ms = kStep3Ms;
    int m_failMs = kFailMs;
};
