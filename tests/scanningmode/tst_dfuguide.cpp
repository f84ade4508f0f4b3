// The guide into DFU mode without a form: its phases follow the clock, and
// each end (arrival, time-out, going back) leaves nothing to act later.
#include "TestClock.h"
#include "DfuGuide.h"

#include <QSignalSpy>
#include <QtTest>

class TstDfuGuide : public QObject {
    Q_OBJECT
private slots:
    void phasesFollowTheClock();
    void endsLeaveNothingBehind_data();
    void endsLeaveNothingBehind();
    void oneRunAtATime();
};

void TstDfuGuide::phasesFollowTheClock()
{
    TestClock clock;
    DfuGuide guide;
    QList<DfuGuide::Phase> seen;
    connect(&guide, &DfuGuide::phaseChanged, this, [&seen](DfuGuide::Phase p) { seen << p; });
    QVERIFY(guide.start());
    QCOMPARE(guide.phase(), DfuGuide::Step2);
    QCOMPARE(guide.currentCountdownMs(), DfuGuide::kStep2Ms);
    clock.advance(DfuGuide::kStep2Ms - 1);
    QCOMPARE(guide.phase(), DfuGuide::Step2);
    clock.advance(1);
    QCOMPARE(guide.phase(), DfuGuide::Step3);
    QCOMPARE(guide.currentCountdownMs(), DfuGuide::kStep3Ms);
    clock.advance(DfuGuide::kStep3Ms);
    QCOMPARE(guide.phase(), DfuGuide::WaitingForDfu);
    QVERIFY(guide.isRunning());
    clock.advance(DfuGuide::kFailMs - 1);
    QCOMPARE(guide.phase(), DfuGuide::WaitingForDfu);
    clock.advance(1);
    QCOMPARE(guide.phase(), DfuGuide::Failed);
    QVERIFY(!guide.isRunning());
    QVERIFY(!guide.isTimerActive());
    QCOMPARE(seen, (QList<DfuGuide::Phase>{DfuGuide::Step2, DfuGuide::Step3, DfuGuide::WaitingForDfu,
                                                   DfuGuide::Failed}));
}

void TstDfuGuide::endsLeaveNothingBehind_data()
{
    QTest::addColumn<int>("at");       // ms into the run when it ends
    QTest::addColumn<bool>("arrival"); // the device arrives (else the user goes back)
    QTest::addColumn<int>("ended");    // the phase it ends in
    QTest::newRow("arrival in step 2") << 100 << true << int(DfuGuide::Entered);
    QTest::newRow("arrival in step 3") << 500 << true << int(DfuGuide::Entered);
    QTest::newRow("arrival while waiting") << 900 << true << int(DfuGuide::Entered);
    QTest::newRow("back in step 2") << 100 << false << int(DfuGuide::Idle);
    QTest::newRow("back in step 3") << 500 << false << int(DfuGuide::Idle);
    QTest::newRow("back while waiting") << 900 << false << int(DfuGuide::Idle);
}

void TstDfuGuide::endsLeaveNothingBehind()
{
    QFETCH(int, at);
    QFETCH(bool, arrival);
    QFETCH(int, ended);
    TestClock clock;
    DfuGuide guide;
    guide.setDurations(300, 300, 600);
    QVERIFY(guide.start());
    clock.advance(at);
    QVERIFY(guide.isRunning());
    QVERIFY(arrival ? guide.dfuArrived() : guide.cancel());
    QCOMPARE(int(guide.phase()), ended);
    QVERIFY(!guide.isTimerActive());
    QSignalSpy later(&guide, &DfuGuide::phaseChanged);
    clock.advance(10000);
    QVERIFY(later.isEmpty());
    // A second end changes nothing.
    QVERIFY(!guide.dfuArrived());
    QVERIFY(!guide.cancel());
    QCOMPARE(int(guide.phase()), ended);
}

void TstDfuGuide::oneRunAtATime()
{
    TestClock clock;
    DfuGuide guide;
    guide.setDurations(300, 300, 600);
    QVERIFY(guide.start());
    clock.advance(200);
    QVERIFY(!guide.start());  // a second click while it runs
    clock.advance(100);
    QCOMPARE(guide.phase(), DfuGuide::Step3);  // its clock was not restarted
    QVERIFY(guide.cancel());
    // Once over, the next run starts from step 2 with its full countdown.
    QVERIFY(guide.start());
    QCOMPARE(guide.phase(), DfuGuide::Step2);
    clock.advance(299);
    QCOMPARE(guide.phase(), DfuGuide::Step2);
}

QTEST_GUILESS_MAIN(TstDfuGuide)
#include "tst_dfuguide.moc"
