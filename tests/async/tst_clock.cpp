// The program's clock under test: time stands still until the test moves it,
// timers fire at their moment and in order, and the real clock is back once
// the test clock is gone.
#include "TestClock.h"

#include <QSignalSpy>
#include <QtTest>

// Qt Test runs these slots in the order declared. The first five each keep a TestClock on the
// stack, gone when the slot returns, so the last one can expect the real clock.
class tst_Clock : public QObject
{
    Q_OBJECT
private slots:
    void wallAndMonotonicFollowTheTestClock();
    void timersFireInOrderAtTheirMoment();
    void repeatingTimerAndTimersStartedByATimeout();
    void stoppedOrDeletedTimersNeverFire();
    void singleShotNeedsItsContext();
    void realTimeWithoutTestClock();
};

void tst_Clock::wallAndMonotonicFollowTheTestClock()
{
    // One second before 01:00 UTC on the day Europe goes over to summer time, so the 1500 ms
    // advance below crosses the change in such a time zone.
    const QDateTime start(QDate(2026, 3, 29), QTime(0, 59, 59), Qt::UTC);
    TestClock clock(start);
    QCOMPARE(Clock::currentDateTimeUtc(), start);
    const qint64 mono = Clock::monotonicMs();
    ClockElapsed elapsed;
    elapsed.start();
    clock.advance(1500);
    QCOMPARE(Clock::currentDateTimeUtc(), start.addMSecs(1500));
    // The clock now stands at 01:00:00.500; whole seconds drop the half, hence 1 and not 2.
    QCOMPARE(Clock::currentSecsSinceEpoch(), start.toSecsSinceEpoch() + 1);
    QCOMPARE(Clock::monotonicMs() - mono, 1500);
    QCOMPARE(elapsed.elapsed(), 1500);
    // The limit itself counts as expired: 1500 of 1500 does, 1501 is still a millisecond away.
    QVERIFY(elapsed.hasExpired(1500));
    QVERIFY(!elapsed.hasExpired(1501));
    // Setting the wall clock back does not move elapsed time back.
    clock.setCurrentDateTime(start.addDays(-1));
    QCOMPARE(Clock::currentDateTimeUtc(), start.addDays(-1));
    QCOMPARE(elapsed.elapsed(), 1500);
    QCOMPARE(Clock::currentDateTime(), start.addDays(-1).toLocalTime());
}

void tst_Clock::timersFireInOrderAtTheirMoment()
{
    TestClock clock;
    ClockTimer late, early;
    late.setSingleShot(true);
    early.setSingleShot(true);
    QList<QPair<QString, qint64>> fired;
    const qint64 t0 = Clock::monotonicMs();
    connect(&late, &ClockTimer::timeout, [&] { fired.append({"late", Clock::monotonicMs() - t0}); });
    connect(&early, &ClockTimer::timeout, [&] { fired.append({"early", Clock::monotonicMs() - t0}); });
    // Started before the earlier one, so the order of firing can only come from the due times, not
    // from the order of starting.
    late.start(15000);
    early.start(10000);
    QCOMPARE(late.remainingTime(), 15000);
    clock.advance(9999);
    QVERIFY(fired.isEmpty());
    QCOMPARE(early.remainingTime(), 1);
    // Goes from 9999 to 19999 in one call, yet the callbacks read 10000 and 15000: the clock
    // stands at each timer's due moment while it fires, and only then moves on.
    clock.advance(10000);
    QCOMPARE(fired.size(), 2);
    QCOMPARE(fired[0], qMakePair(QString("early"), qint64(10000)));
    QCOMPARE(fired[1], qMakePair(QString("late"), qint64(15000)));
    QCOMPARE(Clock::monotonicMs() - t0, 19999);
    QVERIFY(!early.isActive());
    QCOMPARE(early.remainingTime(), -1);
    QCOMPARE(clock.activeTimers(), 0);
}

void tst_Clock::repeatingTimerAndTimersStartedByATimeout()
{
    TestClock clock;
    ClockTimer tick, follow;
    follow.setSingleShot(true);
    int ticks = 0;
    int follows = 0;
    connect(&tick, &ClockTimer::timeout, [&] {
        if (++ticks == 2)
            follow.start(250);  // due within the same advance
    });
    connect(&follow, &ClockTimer::timeout, [&] { ++follows; });
    tick.start(1000);
    clock.advance(3500);
    QCOMPARE(ticks, 3);
    QCOMPARE(follows, 1);
    QVERIFY(tick.isActive());
    // Ticks came at 1000, 2000 and 3000; the next is due at 4000 and the clock stands at 3500. The
    // second tick started the other timer, which fired at 2250.
    QCOMPARE(tick.remainingTime(), 500);
    tick.stop();
    clock.advance(10000);
    QCOMPARE(ticks, 3);
}

void tst_Clock::stoppedOrDeletedTimersNeverFire()
{
    TestClock clock;
    int count = 0;
    ClockTimer stopped;
    connect(&stopped, &ClockTimer::timeout, [&] { ++count; });
    stopped.start(100);
    // On the heap because the killer's callback deletes it while advance() is running; nothing
    // else may delete it.
    auto* deleted = new ClockTimer;
    connect(deleted, &ClockTimer::timeout, [&] { ++count; });
    deleted->start(100);
    // A timeout that deletes a timer due at the same moment.
    ClockTimer killer;
    killer.setSingleShot(true);
    connect(&killer, &ClockTimer::timeout, [&] { delete deleted; });
    killer.start(50);
    stopped.stop();
    clock.advance(1000);
    QCOMPARE(count, 0);
    // Restarting moves the due time on.
    stopped.start(100);
    clock.advance(60);
    // Restarted at 60, so it is due at 160 instead of 100. The next advance reaches 120, past the
    // old moment, and the last one reaches 160.
    stopped.start(100);
    clock.advance(60);
    QCOMPARE(count, 0);
    clock.advance(40);
    QCOMPARE(count, 1);
}

void tst_Clock::singleShotNeedsItsContext()
{
    TestClock clock;
    int fired = 0;
    auto* gone = new QObject;
    QObject kept;
    // The different weights show in the sum which callback ran: 1 means only the kept context's,
    // 11 would mean both.
    ClockTimer::singleShot(500, gone, [&] { fired += 10; });
    ClockTimer::singleShot(500, &kept, [&] { fired += 1; });
    delete gone;
    clock.advance(499);
    QCOMPARE(fired, 0);
    clock.advance(1);
    QCOMPARE(fired, 1);
    clock.advance(5000);
    QCOMPARE(fired, 1);
}

void tst_Clock::realTimeWithoutTestClock()
{
    QVERIFY(!Clock::source());
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime now = Clock::currentDateTimeUtc();
    QVERIFY(now >= before);
    QVERIFY(now <= QDateTime::currentDateTimeUtc());
    ClockTimer timer;
    timer.setSingleShot(true);
    // The spy must be connected before the start to catch the signal. Its wait() runs the event
    // loop and returns at the first timeout, so 20000 is only the upper limit.
    QSignalSpy fired(&timer, &ClockTimer::timeout);
    timer.start(1);
    QVERIFY(fired.wait(20000));
    QVERIFY(!timer.isActive());
    // A timer left running when a test clock goes keeps nothing of it.
    {
        TestClock clock;
        // The timer outlives the clock it was started under, unlike in the slots above, where the
        // timers are declared after the clock and go first.
        timer.start(100000);
    }
    QVERIFY(!timer.isActive());
}

QTEST_GUILESS_MAIN(tst_Clock)
#include "tst_clock.moc"
