// The one stall rule of the downloads, on the test clock: a trickle, a
// silence and a burst-then-silence all end as a stall within their window; a
// line just above the silence window but under the floor ends when the floor's
// window has passed; a slow but honest line and a held one never do.
#include "TestClock.h"
#include "TransferStall.h"

#include <QSignalSpy>
#include <QtTest>

class tst_TransferStall : public QObject
{
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void startedOverCountsAsNew();
    void watchFiresOnceAtTheWindow();
    void heldTimeIsNotTheLinesFault();
    void heldTimeIsLeftOutOfTheFloor_data();
    void heldTimeIsLeftOutOfTheFloor();
    void watchTellsTheFloor();
    void describesItself();
};

// A schedule: each step moves the clock by `ms` and then adds `bytes`.
struct Step {
    qint64 ms;
    qint64 bytes;
};
Q_DECLARE_METATYPE(QVector<Step>)

void tst_TransferStall::rule_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<int>("stallsAtStep"); // -1: never
    QVector<Step> trickle;
    for (int i = 0; i < 130; ++i)
        trickle << Step{1000, 1};
    // 60 bytes in the first 60 s: stalled when the 60th second has passed.
    QTest::newRow("one byte a second") << trickle << 59;
    QTest::newRow("nothing at all") << QVector<Step>{{30000, 0}, {29999, 0}, {1, 0}} << 2;
    QVector<Step> slow;
    for (int i = 0; i < 300; ++i)
        slow << Step{1000, 20}; // 1200 bytes a minute: slow, but moving
    QTest::newRow("20 bytes a second") << slow << -1;
    // A burst resets the window; the silence after it is judged from there.
    QTest::newRow("burst then silence")
        << QVector<Step>{{50000, 1 << 20}, {59999, 0}, {1, 0}} << 2;
    QTest::newRow("just under the amount")
        << QVector<Step>{{10000, 1023}, {50000, 0}} << 1;
    QTest::newRow("just the amount") << QVector<Step>{{10000, 1024}, {50000, 0}, {9999, 0}} << -1;

    // The floor: 64 KiB over 10 minutes.
    QVector<Step> modem;
    for (int i = 0; i < 1800; ++i)
        modem << Step{1000, 300}; // a 2.4 kbit/s modem, half an hour
    QTest::newRow("honest slow line") << modem << -1;
    QVector<Step> dribble;
    for (int i = 0; i < 10; ++i)
        dribble << Step{59000, 1100}; // passes the silence window each time
    QTest::newRow("1100 bytes every 59 s")
        << (dribble + QVector<Step>{{9999, 0}, {1, 0}}) << 11; // at 600 s exactly
    QVector<Step> underFloor, overFloor;
    for (int i = 0; i < 60; ++i) {
        underFloor << Step{29999, 3276}; // 65,520 bytes in 599.98 s
        overFloor << Step{29999, 3277};  // 65,540 bytes
    }
    QTest::newRow("just under the floor") << underFloor << 20;
    QTest::newRow("just the floor, half an hour") << overFloor << -1;
    // A burst ends the floor's window where it came; the dribble after it
    // is judged from there, with no credit left from the burst.
    QTest::newRow("burst after a dribble")
        << (dribble + QVector<Step>{{9000, 1 << 20}} + dribble + QVector<Step>{{9999, 0}, {1, 0}}) << 22;
}

void tst_TransferStall::rule()
{
    QFETCH(QVector<Step>, steps);
    QFETCH(int, stallsAtStep);
    TestClock clock;
    TransferStall rule;
    QCOMPARE(rule.windowMs(), qint64(60000));
    rule.start(5000); // a resumed part counts as there, not as received
    int stalledAt = -1;
    for (int i = 0; i < steps.size() && stalledAt < 0; ++i) {
        clock.advance(steps[i].ms);
        if (rule.stalled()) {
            stalledAt = i;
            break;
        }
        rule.add(steps[i].bytes);
    }
    QCOMPARE(stalledAt, stallsAtStep);
}

void tst_TransferStall::startedOverCountsAsNew()
{
    TestClock clock;
    TransferStall rule(1000, 100);
    rule.start(50000);
    clock.advance(900);
    rule.progress(10); // the server sent the whole file: the count is back at 10
    clock.advance(900);
    QVERIFY(!rule.stalled());
    clock.advance(100);
    QVERIFY(rule.stalled());
}

void tst_TransferStall::watchFiresOnceAtTheWindow()
{
    TestClock clock;
    TransferStallWatch watch;
    watch.setWindow(2000, 100);
    QSignalSpy stalled(&watch, &TransferStallWatch::stalled);
    watch.start();
    clock.advance(1500);
    watch.progress(150); // enough: the window starts again here
    clock.advance(1999);
    QCOMPARE(stalled.count(), 0);
    watch.progress(160);
    clock.advance(1);
    QCOMPARE(stalled.count(), 1);
    QVERIFY(!watch.isWatching());
    clock.advance(10000);
    QCOMPARE(stalled.count(), 1);
    QCOMPARE(clock.activeTimers(), 0);
}

void tst_TransferStall::heldTimeIsNotTheLinesFault()
{
    TestClock clock;
    TransferStallWatch watch;
    watch.setWindow(2000, 100);
    QSignalSpy stalled(&watch, &TransferStallWatch::stalled);
    watch.start();
    clock.advance(1500);
    watch.setHeld(true);
    clock.advance(60000);
    QCOMPARE(stalled.count(), 0);
    // The window goes on from where it stood: the 1500 ms before the hold
    // still count, the minute held does not.
    watch.setHeld(false);
    clock.advance(499);
    QCOMPARE(stalled.count(), 0);
    clock.advance(1);
    QCOMPARE(stalled.count(), 1);
}

// A pause in the middle of a dribble: neither window counts it, whether the
// hold is told as it begins (setHeld) or only afterwards (leaveOut).
void tst_TransferStall::heldTimeIsLeftOutOfTheFloor_data()
{
    QTest::addColumn<bool>("toldAfterwards");
    QTest::newRow("setHeld") << false;
    QTest::newRow("leaveOut") << true;
}

void tst_TransferStall::heldTimeIsLeftOutOfTheFloor()
{
    QFETCH(bool, toldAfterwards);
    TestClock clock;
    TransferStall rule;
    rule.start();
    const auto dribble = [&](int times) {
        for (int i = 0; i < times; ++i) {
            clock.advance(59000);
            QVERIFY(!rule.stalled());
            rule.add(1100);
        }
    };
    dribble(5); // 295 s
    clock.advance(30000);
    const qint64 hour = 3600 * 1000;
    if (toldAfterwards) {
        clock.advance(hour);
        rule.leaveOut(hour);
    } else {
        rule.setHeld(true);
        clock.advance(hour);
        QVERIFY(!rule.stalled());
        QCOMPARE(rule.msLeft(), qint64(-1));
        rule.setHeld(false);
    }
    // 325 s of the floor's window used: 275 s left, the silence window's 30 s
    // already spent.
    QCOMPARE(rule.msLeft(), qint64(30000));
    rule.add(1100);
    dribble(4); // 561 s
    clock.advance(38999);
    QVERIFY(!rule.stalled());
    clock.advance(1);
    QVERIFY(rule.stalled());
    QCOMPARE(rule.describe(), QStringLiteral("less than 64 KB arrived in 10 minutes"));
}

// The watch's timer wakes for whichever window ends first: a dribble ends at
// the floor, once, and the words name the floor even after the stop.
void tst_TransferStall::watchTellsTheFloor()
{
    TestClock clock;
    TransferStallWatch watch;
    QSignalSpy stalled(&watch, &TransferStallWatch::stalled);
    watch.start(5000);
    for (int i = 0; i < 10; ++i) {
        clock.advance(59000);
        QCOMPARE(stalled.count(), 0);
        watch.progress(5000 + (i + 1) * 1100);
    }
    clock.advance(9999);
    QCOMPARE(stalled.count(), 0);
    clock.advance(1);
    QCOMPARE(stalled.count(), 1);
    QVERIFY(!watch.isWatching());
    clock.advance(120000);
    QCOMPARE(stalled.count(), 1);
    QCOMPARE(clock.activeTimers(), 0);
    QCOMPARE(watch.rule().describe(), QStringLiteral("less than 64 KB arrived in 10 minutes"));
}

void tst_TransferStall::describesItself()
{
    QCOMPARE(TransferStall().describe(), QStringLiteral("less than 1 KB arrived in 60 seconds"));
    QCOMPARE(TransferStall(1500, 100).describe(), QStringLiteral("less than 100 bytes arrived in 1500 ms"));
    // Both windows ended: the silence is what is told.
    TestClock clock;
    TransferStall rule;
    rule.start();
    clock.advance(3600 * 1000);
    QVERIFY(rule.stalled());
    QCOMPARE(rule.describe(), QStringLiteral("less than 1 KB arrived in 60 seconds"));
}

QTEST_GUILESS_MAIN(tst_TransferStall)
#include "tst_transferstall.moc"
