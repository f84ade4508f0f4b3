// Long work as the program runs it: progress, pause, stop and questions
// travel between the owner's thread and the work's, a job that is let go of
// never reaches its owner again, and no owner ever waits unbounded.
#include "AsyncTask.h"
#include "Job.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
// Steps the work through `steps` checkpoints, reporting each, until the gate
// lets it go on or a stop arrives. The test decides when it ends.
struct Gate
{
    std::atomic<int> reached{0};
    std::atomic<bool> open{false};
    // Steps the work may take; all of them unless the test says otherwise.
    std::atomic<int> allowed{1 << 30};
};

int stepped(JobControl& job, const std::shared_ptr<Gate>& gate, int steps)
{
    job.setRange(steps);
    int done = 0;
    for (int i = 0; i < steps; ++i) {
        if (!job.checkpoint())
            return -done - 1;
        while (done >= gate->allowed.load() && !job.stopRequested())
            QThread::yieldCurrentThread();
        ++done;
        gate->reached = done;
        job.setProgress(done);
    }
    while (!gate->open.load() && !job.stopRequested())
        QThread::yieldCurrentThread();
    return job.stopRequested() ? -done - 1 : done;
}
}  // namespace

class tst_Job : public QObject
{
    Q_OBJECT
private slots:
    void resultArrivesOnOwnerThreadThenFinished();
    void progressEndsOnTheLastValue();
    void pauseHoldsAtCheckpointUntilResume();
    void stopEndsTheWorkAndItsAnswerStillArrives();
    void oneWorkAtATimeThenAgain();
    void deletedJobNeverWaitsAndIsCounted();
    void questionIsAnsweredOrEndedByStop_data();
    void questionIsAnsweredOrEndedByStop();
    void workPausesItselfUntilOwnerResumes();
    void retireIsBoundedAndHandsNothingOver();
    void postedPiecesArriveInOrder();
};

void tst_Job::resultArrivesOnOwnerThreadThenFinished()
{
    Job job;
    QThread* workThread = nullptr;
    QThread* doneThread = nullptr;
    int answer = 0;
    QSignalSpy finished(&job, &Job::finished);
    QVERIFY(job.start(
        [&workThread](JobControl&) {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](int r) {
            doneThread = QThread::currentThread();
            answer = r;
            QCOMPARE(finished.count(), 0);  // done runs before finished
        }));
    QVERIFY(job.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(answer, 42);
    QCOMPARE(doneThread, QThread::currentThread());
    QVERIFY(workThread && workThread != QThread::currentThread());
    QVERIFY(!job.isRunning());
}

void tst_Job::progressEndsOnTheLastValue()
{
    Job job;
    QSignalSpy progress(&job, &Job::progressChanged);
    QSignalSpy finished(&job, &Job::finished);
    job.start([](JobControl& c) {
        c.setRange(100000);
        for (int i = 1; i <= 100000; ++i)
            c.setProgress(i);
    });
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    // Many values are folded into few signals, and the last one seen is the
    // work's last.
    QVERIFY(progress.count() >= 1);
    QVERIFY(progress.count() < 100000);
    QCOMPARE(progress.last().at(0).toLongLong(), 100000);
    QCOMPARE(progress.last().at(1).toLongLong(), 100000);
}

void tst_Job::pauseHoldsAtCheckpointUntilResume()
{
    Job job;
    auto gate = std::make_shared<Gate>();
    int result = 0;
    QSignalSpy paused(&job, &Job::pausedChanged);
    QSignalSpy finished(&job, &Job::finished);
    job.pause();  // nothing runs: no effect
    QCOMPARE(paused.count(), 0);
    gate->allowed = 1;
    job.start([gate](JobControl& c) { return stepped(c, gate, 1000); }, [&](int r) { result = r; });
    QTRY_COMPARE_WITH_TIMEOUT(gate->reached.load(), 1, 20000);
    job.pause();
    gate->allowed = 1000;
    QVERIFY(job.isPaused());
    QCOMPARE(paused.count(), 1);
    // Once held, the work makes no further step however long we look.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const int a = gate->reached.load();
            QThread::msleep(20);
            return a == gate->reached.load();
        }(),
        20000);
    // At most the step it was in when the pause came.
    const int held = gate->reached.load();
    QVERIFY(held <= 2);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(gate->reached.load(), held);
    job.resume();
    QCOMPARE(paused.count(), 2);
    QCOMPARE(paused.last().at(0).toBool(), false);
    gate->open = true;
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(result, 1000);
}

void tst_Job::stopEndsTheWorkAndItsAnswerStillArrives()
{
    Job job;
    auto gate = std::make_shared<Gate>();
    int result = 0;
    QSignalSpy finished(&job, &Job::finished);
    job.start([gate](JobControl& c) { return stepped(c, gate, 3); }, [&](int r) { result = r; });
    QTRY_COMPARE_WITH_TIMEOUT(gate->reached.load(), 3, 20000);
    job.pause();  // a paused job stops too
    job.stop();
    QVERIFY(job.isStopRequested());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(result, -4);
}

void tst_Job::oneWorkAtATimeThenAgain()
{
    Job job;
    auto gate = std::make_shared<Gate>();
    QSignalSpy finished(&job, &Job::finished);
    QVERIFY(job.start([gate](JobControl& c) { return stepped(c, gate, 1); }));
    QVERIFY(!job.start([](JobControl&) { return 0; }));
    gate->open = true;
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    int second = 0;
    QVERIFY(job.start([](JobControl&) { return 7; }, [&](int r) { second = r; }));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    QCOMPARE(second, 7);
}

void tst_Job::deletedJobNeverWaitsAndIsCounted()
{
    QVERIFY(Async::waitAll(20000));
    auto gate = std::make_shared<Gate>();
    auto stopSeen = std::make_shared<std::atomic<bool>>(false);
    bool heard = false;
    {
        auto* job = new Job;
        job->start(
            [gate, stopSeen](JobControl& c) {
                const int r = stepped(c, gate, 1);
                *stopSeen = c.stopRequested();
                return r;
            },
            [&heard](int) { heard = true; });
        QTRY_COMPARE_WITH_TIMEOUT(gate->reached.load(), 1, 20000);
        QCOMPARE(Async::running(), 1);
        delete job;  // stops the work, returns at once
    }
    QVERIFY(Async::waitAll(20000));
    QVERIFY(stopSeen->load());
    QCoreApplication::processEvents();
    QVERIFY(!heard);
}

void tst_Job::questionIsAnsweredOrEndedByStop_data()
{
    QTest::addColumn<bool>("answerIt");
    QTest::addColumn<QString>("expected");
    QTest::newRow("answered") << true << "yes:secret";
    QTest::newRow("stopped") << false << "none";
}

void tst_Job::questionIsAnsweredOrEndedByStop()
{
    QFETCH(bool, answerIt);
    QFETCH(QString, expected);
    Job job;
    QThread* askedOn = nullptr;
    QString result;
    QSignalSpy asked(&job, &Job::questionAsked);
    QSignalSpy finished(&job, &Job::finished);
    job.answer(QStringLiteral("early"));  // no question pending: ignored
    job.start(
        [&askedOn](JobControl& c) -> QString {
            auto reply = c.ask([&askedOn] { askedOn = QThread::currentThread(); });
            return reply ? "yes:" + reply->toString() : QStringLiteral("none");
        },
        [&](QString r) { result = r; });
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 20000);
    QCOMPARE(askedOn, QThread::currentThread());
    if (answerIt) {
        job.answer(QStringLiteral("secret"));
        job.answer(QStringLiteral("ignored"));  // the first answer counts
    } else {
        job.stop();
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(result, expected);
}

void tst_Job::workPausesItselfUntilOwnerResumes()
{
    Job job;
    auto passed = std::make_shared<std::atomic<bool>>(false);
    QSignalSpy paused(&job, &Job::pausedChanged);
    QSignalSpy finished(&job, &Job::finished);
    job.start([passed](JobControl& c) {
        c.pauseHere();  // e.g. a full disk the user must make room on
        if (c.checkpoint())
            *passed = true;
    });
    QTRY_COMPARE_WITH_TIMEOUT(paused.count(), 1, 20000);
    QVERIFY(job.isPaused());
    QVERIFY(!passed->load());
    job.resume();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QVERIFY(passed->load());
}

void tst_Job::retireIsBoundedAndHandsNothingOver()
{
    QVERIFY(Async::waitAll(20000));
    Job job;
    auto gate = std::make_shared<Gate>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    bool heard = false;
    // Work that does not look at its stop flag until released.
    job.start(
        [gate, release](JobControl&) {
            gate->reached = 1;
            while (!release->load())
                QThread::yieldCurrentThread();
            return 1;
        },
        [&heard](int) { heard = true; });
    QTRY_COMPARE_WITH_TIMEOUT(gate->reached.load(), 1, 20000);
    QVERIFY(!job.retire(10));  // bounded: gives up
    QVERIFY(!job.isRunning());
    *release = true;
    QVERIFY(Async::waitAll(20000));
    QCoreApplication::processEvents();
    QVERIFY(!heard);

    // Work that ends in time is gone when retire() returns.
    job.start([](JobControl& c) {
        while (c.checkpoint())
            QThread::yieldCurrentThread();
    });
    QVERIFY(job.retire(20000));
    QCOMPARE(Async::running(), 0);
}

void tst_Job::postedPiecesArriveInOrder()
{
    Job job;
    QList<int> seen;
    QSignalSpy finished(&job, &Job::finished);
    job.start(
        [&seen](JobControl& c) {
            for (int i = 0; i < 500; ++i)
                c.post([&seen, i] { seen.append(i); });
        },
        [&seen] { seen.append(-1); });
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(seen.size(), 501);
    for (int i = 0; i < 500; ++i)
        QCOMPARE(seen.at(i), i);
    QCOMPARE(seen.last(), -1);
}

QTEST_GUILESS_MAIN(tst_Job)
#include "tst_job.moc"
