#pragma once
// The tests' clock: put in place for as long as it lives (one at a time);
// time stands still until advance() or setCurrentDateTime() moves it. The
// program's timers (ClockTimer) started while it is in force follow it;
// those started before keep real time.

#include "Clock.h"

#include <QDateTime>
#include <QList>

#include <mutex>

class TestClock : public ClockSource
{
public:
    explicit TestClock(const QDateTime& start = QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::UTC));
    ~TestClock() override;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    // Moves time on by `ms`, firing every timer that falls due on the way,
    // in order of due time, each at its own moment (a timer started by
    // another's timeout fires in the same advance when it falls due in it).
    void advance(qint64 ms);
    void advanceSecs(qint64 secs) { advance(secs * 1000); }
    // Sets the wall clock only (the monotonic clock does not jump).
    void setCurrentDateTime(const QDateTime& when);

    QDateTime currentDateTimeUtc() const;
    qint64 currentMSecsSinceEpoch() const override;
    qint64 monotonicMs() const override;
    // Timers running on this clock.
    int activeTimers() const { return m_timers.size(); }

    void addTimer(ClockTimer* timer) override;
    void removeTimer(ClockTimer* timer) override;

private:
    // Readings may be taken from worker threads while a test moves it on.
    mutable std::mutex m_lock;
    qint64 m_wallMs;
    qint64 m_monoMs = 1000000;
    QList<ClockTimer*> m_timers;
};
