// The one way the program runs work off the user-interface thread: answers
// come back on the receiver's thread, dropped work never reaches anything,
// and waits are bounded.
#include "AsyncTask.h"
#include "HeapReturn.h"
#include "../../bench/BenchMemory.h"

#include <QPointer>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// Small blocks of many sizes, as texts and rows are, each written to.
void makeSmallBlocks(std::vector<char*>& made, int count)
{
    for (int i = 0; i < count; ++i) {
        const size_t size = 24 + size_t(i % 32) * 16;
        char* block = static_cast<char*>(std::malloc(size));
        std::memset(block, 1, size);
        made.push_back(block);
    }
}

// Work that runs until told to stop (or until `limit` is set), so a test
// decides when it ends without timing.
struct Gate
{
    std::atomic<bool> open{false};
    std::atomic<bool> started{false};
};

int runUntilStopped(const std::shared_ptr<Gate>& gate, const StopToken& stop)
{
    gate->started = true;
    int steps = 0;
    while (!stop.stopRequested() && !gate->open.load()) {
        QThread::msleep(1);
        ++steps;
    }
    return stop.stopRequested() ? -1 : steps;
}
}  // namespace

class tst_AsyncTask : public QObject
{
    Q_OBJECT
private slots:
    void answerArrivesOnReceiverThread();
    void voidWorkIsHeard();
    void stopIsSeenByTheWork();
    void releasedWorkIsNeverHeard();
    void deletedReceiverIsNeverCalled();
    void waitForIsBounded();
    void waitForLeavesNothingBehind_data();
    void waitForLeavesNothingBehind();
    void programEndWaitsForAll();
    void waitForAfterTheAnswer();
    void retiredThread_data();
    void retiredThread();
    void largeStepsOpenTheThreadsHeap();
    void heapHandBackJoinsRequests();
    void heapHandBackReachesWorkerHeaps_data();
    void heapHandBackReachesWorkerHeaps();
};

void tst_AsyncTask::answerArrivesOnReceiverThread()
{
    QObject receiver;
    QThread* workThread = nullptr;
    QThread* answerThread = nullptr;
    int answer = 0;
    AsyncHandle task = Async::run(
        &receiver,
        [&workThread](const StopToken&) {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            answerThread = QThread::currentThread();
            answer = value;
        });
    QTRY_COMPARE_WITH_TIMEOUT(answer, 42, 30000);
    QCOMPARE(answerThread, QThread::currentThread());
    QVERIFY(workThread != QThread::currentThread());
    QVERIFY(!task.isRunning());
}

void tst_AsyncTask::voidWorkIsHeard()
{
    QObject receiver;
    bool heard = false;
    AsyncHandle task = Async::run(&receiver, [](const StopToken&) {}, [&heard] { heard = true; });
    QTRY_VERIFY_WITH_TIMEOUT(heard, 30000);
}

void tst_AsyncTask::stopIsSeenByTheWork()
{
    QObject receiver;
    auto gate = std::make_shared<Gate>();
    int answer = 0;
    AsyncHandle task = Async::run(
        &receiver, [gate](const StopToken& stop) { return runUntilStopped(gate, stop); },
        [&answer](int value) { answer = value; });
    QTRY_VERIFY_WITH_TIMEOUT(gate->started.load(), 30000);
    QVERIFY(task.isRunning());
    task.requestStop();
    QVERIFY(task.stopRequested());
    // A stopped run still reports, so its owner can tidy up.
    QTRY_COMPARE_WITH_TIMEOUT(answer, -1, 30000);
}

void tst_AsyncTask::releasedWorkIsNeverHeard()
{
    QObject receiver;
    auto gate = std::make_shared<Gate>();
    bool heard = false;
    {
        AsyncHandle task = Async::run(
            &receiver, [gate](const StopToken& stop) { return runUntilStopped(gate, stop); },
            [&heard](int) { heard = true; });
        QTRY_VERIFY_WITH_TIMEOUT(gate->started.load(), 30000);
    }  // the handle goes: the work is told to stop and forgotten
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, 30000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!heard);
}

void tst_AsyncTask::deletedReceiverIsNeverCalled()
{
    auto gate = std::make_shared<Gate>();
    auto receiver = std::make_unique<QObject>();
    bool heard = false;
    AsyncHandle task = Async::run(
        receiver.get(), [gate](const StopToken& stop) { return runUntilStopped(gate, stop); },
        [&heard](int) { heard = true; });
    QTRY_VERIFY_WITH_TIMEOUT(gate->started.load(), 30000);
    receiver.reset();
    gate->open = true;  // the work ends normally after its receiver is gone
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, 30000);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!heard);
}

void tst_AsyncTask::waitForIsBounded()
{
    QObject receiver;
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> mayEnd{false};
    bool heard = false;
    AsyncHandle task = Async::run(
        &receiver,
        [gate, &mayEnd](const StopToken&) {
            gate->started = true;
            while (!mayEnd.load())  // ignores stop, like a library call
                QThread::msleep(1);
        },
        [&heard] { heard = true; });
    QTRY_VERIFY_WITH_TIMEOUT(gate->started.load(), 30000);
    AsyncHandle other = std::move(task);
    QVERIFY(task.isNull());
    QVERIFY(!other.waitFor(20));  // gives up and forgets the work
    QVERIFY(other.isNull());
    mayEnd = true;
    QVERIFY(Async::waitAll(30000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!heard);
}

void tst_AsyncTask::waitForLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("answered");  // the answer was handed over before the wait
    QTest::newRow("running work") << false;
    QTest::newRow("answered work") << true;
}

void tst_AsyncTask::waitForLeavesNothingBehind()
{
    QFETCH(bool, answered);
    QObject receiver;
    auto gate = std::make_shared<Gate>();
    int heard = 0;
    AsyncHandle task = Async::run(
        &receiver, [gate](const StopToken& stop) { return runUntilStopped(gate, stop); }, [&heard](int) { ++heard; });
    QTRY_VERIFY_WITH_TIMEOUT(gate->started.load(), 30000);
    QPointer<QThread> thread(task.thread());
    QVERIFY(thread);
    QVERIFY(!thread->isFinished());
    if (answered) {
        gate->open = true;
        QTRY_COMPARE_WITH_TIMEOUT(heard, 1, 30000);
        QVERIFY(!task.thread());  // nothing left to watch once answered
        // Its thread object goes on its own; the wait below must not touch it.
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 30000);
    }
    QVERIFY(task.waitFor(30000));
    QVERIFY(task.isNull());
    QVERIFY(thread.isNull());  // gone with the wait, not at some later turn of the loop
    QCoreApplication::sendPostedEvents();
    QCOMPARE(heard, answered ? 1 : 0);
}

void tst_AsyncTask::programEndWaitsForAll()
{
    QObject receiver;
    QList<std::shared_ptr<Gate>> gates;
    std::vector<AsyncHandle> tasks;
    for (int i = 0; i < 3; ++i) {
        auto gate = std::make_shared<Gate>();
        gates.append(gate);
        tasks.push_back(Async::run(
            &receiver, [gate](const StopToken& stop) { return runUntilStopped(gate, stop); }, [](int) {}));
    }
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 3, 30000);
    QVERIFY(!Async::waitAll(10));
    for (auto& t : tasks)
        t.release();
    QVERIFY(Async::waitAll(30000));
    QCOMPARE(Async::running(), 0);
}

void tst_AsyncTask::waitForAfterTheAnswer()
{
    // The thread object is gone by then; the handle must not reach for it.
    QObject receiver;
    bool heard = false;
    AsyncHandle task = Async::run(&receiver, [](const StopToken&) { return 1; }, [&heard](int) { heard = true; });
    QTRY_VERIFY_WITH_TIMEOUT(heard, 30000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!task.isRunning());
    QVERIFY(task.waitFor(10));
    QVERIFY(task.isNull());
}

namespace {
// A long-lived worker thread that ends when told to, or when let go.
class StoppableThread : public QThread
{
public:
    using QThread::QThread;
    std::atomic<bool> stop{false};
    std::atomic<bool> ignoreStop{false};
    std::atomic<bool> mayEnd{false};
    std::atomic<bool> started{false};

protected:
    void run() override
    {
        started = true;
        while (!(stop.load() && !ignoreStop.load()) && !mayEnd.load())
            QThread::msleep(1);
    }
};
}  // namespace

void tst_AsyncTask::retiredThread_data()
{
    QTest::addColumn<bool>("endsInTime");
    QTest::newRow("ends within the bound: deleted at once") << true;
    QTest::newRow("still running after the bound: ends alone") << false;
}

void tst_AsyncTask::retiredThread()
{
    QFETCH(bool, endsInTime);
    QObject owner;
    auto* thread = new StoppableThread(&owner);
    QPointer<QThread> watch(thread);
    thread->ignoreStop = !endsInTime;
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->started.load(), 30000);
    thread->stop = true;
    const int before = Async::running();
    QCOMPARE(Async::retire(thread, endsInTime ? 30000 : 20), endsInTime);
    if (endsInTime) {
        QVERIFY(watch.isNull());
        QCOMPARE(Async::running(), before);
        return;
    }
    // Left to end alone: no longer its owner's child, counted until it ends.
    QVERIFY(watch);
    QVERIFY(watch->parent() == nullptr);
    QCOMPARE(Async::running(), before + 1);
    QVERIFY(!Async::waitAll(10));
    thread->mayEnd = true;
    QVERIFY(Async::waitAll(30000));
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 30000);
}

// A thread that starts large steps has its heap opened at once: the rows it
// then makes come from that room instead of a heap grown page by page, and
// once they are freed and the steps end, the hand-back gives the room's
// pages back, huge pages included.
void tst_AsyncTask::largeStepsOpenTheThreadsHeap()
{
#ifndef __GLIBC__
    QSKIP("the C library has no hand-back");
#else
    // The program's heap: blocks up to 32 MiB from the heap, huge pages
    // wanted (the latter read by the opening, not by the C library).
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    qputenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1");
    HeapReturn::handBackNow();
    const long before = statusKiB("RssAnon");
    size_t opened = 0;
    size_t grewAfter = 0;
    long grown = 0;
    std::thread scan([&] {
        std::vector<char*> made;
        made.reserve(40000);
        made.push_back(static_cast<char*>(std::malloc(64)));  // the thread's heap is made
        const size_t start = mallinfo2().arena;
        {
            const HeapReturn::LargeSteps steps;
            HeapReturn::markThreadHeap();
            const size_t open = mallinfo2().arena;
            opened = open - start;
            makeSmallBlocks(made, 40000);  // about 11 MiB
            grewAfter = mallinfo2().arena - open;
            grown = statusKiB("RssAnon") - before;
            for (char* block : made)
                std::free(block);
        }
    });
    scan.join();
    QVERIFY2(opened >= 20 * 1024 * 1024, qPrintable(QString::number(opened)));
    QCOMPARE(grewAfter, size_t(0));
    QVERIFY2(grown > 8 * 1024, qPrintable(QString::number(grown)));
    HeapReturn::handBackNow();
    const long kept = statusKiB("RssAnon") - before;
    QVERIFY2(kept < grown / 8, qPrintable(QStringLiteral("%1 KiB of %2 KiB kept").arg(kept).arg(grown)));
#endif
}

// Requests for the heap's hand-back, from this thread and others: each one
// is served by a run in the background, and requests made while a run is
// to come or runs are joined into one more run.
void tst_AsyncTask::heapHandBackJoinsRequests()
{
#ifndef __GLIBC__
    QSKIP("the C library has no hand-back");
#endif
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, 30000);
    const int before = HeapReturn::completed();
    // Memory let go of, as a review's end leaves it.
    std::vector<std::unique_ptr<char[]>> blocks(20000);
    for (auto& b : blocks)
        b.reset(new char[512]);
    blocks.clear();
    for (int i = 0; i < 50; ++i)
        HeapReturn::request();
    // Nothing runs on the caller's thread: the requests are heard when its
    // event loop runs.
    QCOMPARE(HeapReturn::completed(), before);
    // The first starts a run, the 49 others wait for one more after it.
    QTRY_COMPARE_WITH_TIMEOUT(HeapReturn::completed(), before + 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, 30000);
    QCOMPARE(HeapReturn::completed(), before + 2);

    // From threads without an event loop of their own.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 10; ++i)
                HeapReturn::request();
        });
    for (std::thread& t : threads)
        t.join();
    QTRY_VERIFY_WITH_TIMEOUT(HeapReturn::completed() >= before + 3, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, 30000);
    QVERIFY(HeapReturn::completed() <= before + 4);
}

void tst_AsyncTask::heapHandBackReachesWorkerHeaps_data()
{
    QTest::addColumn<bool>("duringAnotherScan");
    // A hand-back while the next scan runs gives back nothing of the
    // threads' heaps; the one after that scan still does. (First: what the
    // other row leaves in the heaps would hide a fault here.)
    QTest::newRow("once the next scan ended") << true;
    QTest::newRow("after the scan") << false;
}

// Rows made on a scan's worker threads stay in those threads' heaps after
// the threads end; once the rows are freed, the hand-back gives that memory
// back to the system too, not only the main heap's.
void tst_AsyncTask::heapHandBackReachesWorkerHeaps()
{
#ifndef __GLIBC__
    QSKIP("the C library has no hand-back");
#else
    QFETCH(bool, duringAnotherScan);
    constexpr int kThreads = 4;
    constexpr int kBlocks = 40000; // about 11 MiB a thread
    HeapReturn::handBackNow();
    const long before = statusKiB("RssAnon");
    QVERIFY(before > 0);
    std::vector<std::vector<char*>> made(kThreads);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            HeapReturn::markThreadHeap();
            made[size_t(t)].reserve(kBlocks);
            makeSmallBlocks(made[size_t(t)], kBlocks);
            // Every thread holds its heap until all have made their blocks,
            // so the blocks are spread over several heaps.
            done.fetch_add(1);
            while (done.load() < kThreads)
                std::this_thread::yield();
        });
    for (std::thread& t : threads)
        t.join();
    const long grown = statusKiB("RssAnon") - before;
    QVERIFY2(grown > 30 * 1024, qPrintable(QString::number(grown)));
    for (std::vector<char*>& blocks : made) {
        for (char* block : blocks)
            std::free(block);
        std::vector<char*>().swap(blocks);
    }
    if (duringAnotherScan) {
        const HeapReturn::LargeSteps nextScan;
        HeapReturn::handBackNow();
    }
    HeapReturn::handBackNow();
    const long kept = statusKiB("RssAnon") - before;
    QVERIFY2(kept < grown / 8, qPrintable(QStringLiteral("%1 KiB of %2 KiB kept").arg(kept).arg(grown)));
#endif
}

QTEST_GUILESS_MAIN(tst_AsyncTask)
#include "tst_asynctask.moc"
