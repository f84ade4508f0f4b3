#pragma once
// The program's one source of time. Code that shows, stores or waits for
// time reads it here instead of QDateTime::currentDateTime(), QElapsedTimer
// or QTimer, so a test can put a clock source of its own in place (the
// tests' TestClock, tests/support) and move time on by hand instead of
// waiting for it.
//
//   Clock::currentDateTime()      the wall clock (local / UTC / ms)
//   Clock::monotonicMs()          for elapsed times and time-outs
//   ClockTimer                    a QTimer that follows the clock: real
//                                 time normally, the source's time when
//                                 one is in force
//
// Reading the clock is safe from any thread; timers live on the thread that
// made them, as QTimer does.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class ClockTimer;

// Where the program's time comes from instead of the real clock while it is
// in force (Clock::setSource). Readings may be taken from any thread.
class ClockSource
{
public:
    virtual ~ClockSource() = default;
    virtual qint64 currentMSecsSinceEpoch() const = 0;
    virtual qint64 monotonicMs() const = 0;
    // A timer was started (its dueMs() set) or stopped while this source is
    // in force: the source fires it (ClockTimer::fireFromSource) once its
    // time passes the due time.
    virtual void addTimer(ClockTimer* timer) = 0;
    virtual void removeTimer(ClockTimer* timer) = 0;
};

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
    // The source in force, if any; null means the real clock.
    static ClockSource* source();
    // Puts a source in place (null: back to the real clock). Timers started
    // while it is in force follow it; those started before keep real time.
    static void setSource(ClockSource* source);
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
// a clock source it fires when the source's time passes its due time.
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

    // For the clock source it follows: the source's monotonic time it is
    // due at (-1: not running), its firing when that time has come, and the
    // source's end (the timer stops).
    qint64 dueMs() const { return m_due; }
    void fireFromSource();
    void leaveSource();

public slots:
    void start();
    void start(int ms);
    void stop();

signals:
    void timeout();

private:
    int m_interval = 0;
    bool m_singleShot = false;
    QTimer m_timer;
    // Under a clock source: the source's time it is due at, or -1.
    qint64 m_due = -1;
    ClockSource* m_source = nullptr;
};
