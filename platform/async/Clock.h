#pragma once
// The program's one source of time. Code that shows, stores or waits for
// time reads it here instead of QDateTime::currentDateTime(), QElapsedTimer
// or QTimer, so a test can put a TestClock in place and move time on by
// hand instead of waiting for it.
//
//   Clock::currentDateTime()      the wall clock (local / UTC / ms)
//   Clock::monotonicMs()          for elapsed times and time-outs
//   ClockTimer                    a QTimer that follows the clock: real
//                                 time normally, TestClock::advance() in
//                                 tests
//
// Reading the clock is safe from any thread; timers live on the thread that
// made them, as QTimer does.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class TestClock;

class Clock
{
public:
    static QDateTime currentDateTime();
    static QDateTime currentDateTimeUtc();
    static qint64 currentMSecsSinceEpoch();
    static qint64 currentSecsSinceEpoch() { return currentMSecsSinceEpoch() / 1000; }
    // Milliseconds on a clock that never goes back; only differences mean
    // anything.
    static qint64 monotonicMs();
    // The test clock in force, if any.
    static TestClock* testClock();

private:
    friend class TestClock;
    static void setTestClock(TestClock* clock);
};

// Milliseconds since it was started, on the program's clock.
class ClockElapsed
{
public:
    void start() { m_start = Clock::monotonicMs(); m_valid = true; }
    bool isValid() const { return m_valid; }
    void invalidate() { m_valid = false; }
    qint64 elapsed() const { return m_valid ? Clock::monotonicMs() - m_start : 0; }
    bool hasExpired(qint64 ms) const { return m_valid && elapsed() >= ms; }
    qint64 restart()
    {
        const qint64 now = Clock::monotonicMs();
        const qint64 was = m_valid ? now - m_start : 0;
        m_start = now;
        m_valid = true;
        return was;
    }

private:
    qint64 m_start = 0;
    bool m_valid = false;
};

// A timer on the program's clock: a QTimer while the real clock runs; under
// a TestClock it fires when the test moves time past its due time.
class ClockTimer : public QObject
{
    Q_OBJECT
public:
    explicit ClockTimer(QObject* parent = nullptr);
    ~ClockTimer() override;

    void setInterval(int ms) { m_interval = ms < 0 ? 0 : ms; }
    int interval() const { return m_interval; }
    void setSingleShot(bool on) { m_singleShot = on; }
    bool isSingleShot() const { return m_singleShot; }
    bool isActive() const;
    // Milliseconds until it fires; -1 when not running.
    int remainingTime() const;

    // Fires `fn` once after `ms` on the program's clock, unless `context` is
    // gone by then.
    static void singleShot(int ms, QObject* context, std::function<void()> fn);

public slots:
    void start();
    void start(int ms);
    void stop();

signals:
    void timeout();

private:
    friend class TestClock;
    void fire();

    int m_interval = 0;
    bool m_singleShot = false;
    QTimer m_timer;
    // Under a TestClock: the clock's time it is due at, or -1.
    qint64 m_due = -1;
    TestClock* m_testClock = nullptr;
};

// Put in place for as long as it lives (one at a time); time stands still
// until advance() or setCurrentDateTime() moves it. Timers started while it
// is in force follow it; those started before keep real time.
class TestClock
{
public:
    explicit TestClock(const QDateTime& start = QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::UTC));
    ~TestClock();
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
    qint64 monotonicMs() const;
    // Timers running on this clock.
    int activeTimers() const { return m_timers.size(); }

private:
    friend class ClockTimer;
    void add(ClockTimer* timer);
    void remove(ClockTimer* timer);

    qint64 m_wallMs;
    qint64 m_monoMs = 1000000;
    QList<ClockTimer*> m_timers;
};
