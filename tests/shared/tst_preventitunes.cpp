#include "OsProcesses.h"
#include "ThreadPreventiTunes.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QtTest>

// A process table that behaves like the system's: snapshots can fail,
// terminated processes disappear from later snapshots, every call is recorded.
class FakeProcesses : public os::ProcessProvider {
public:
    bool snapshot(QList<os::ProcessEntry>* out) override
    {
        QMutexLocker l(&lock);
        ++snapshots;
        if (failSnapshots > 0) {
            --failSnapshots;
            return false;
        }
        *out = running;
        return true;
    }
    bool terminate(qint64 pid) override
    {
        QMutexLocker l(&lock);
        for (int i = 0; i < running.size(); ++i) {
            if (running[i].pid == pid) {
                terminated << running.takeAt(i).name;
                terminatedAt << clock.elapsed();
                return true;
            }
        }
        return false;
    }
    QStringList terminatedNames()
    {
        QMutexLocker l(&lock);
        return terminated;
    }
    int snapshotCount()
    {
        QMutexLocker l(&lock);
        return snapshots;
    }

    QMutex lock;
    QList<os::ProcessEntry> running;
    QStringList terminated;
    QList<qint64> terminatedAt;
    int failSnapshots = 0;
    int snapshots = 0;
    QElapsedTimer clock;
};

class TstPreventiTunes : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void helperEndedSilently();
    void warnsInUiThreadThenEnds();
    void shutdownWhileNotificationPending();
    void failedSnapshotIsRetried();

private:
    FakeProcesses m_procs;
};

void TstPreventiTunes::init()
{
    m_procs.running.clear();
    m_procs.terminated.clear();
    m_procs.terminatedAt.clear();
    m_procs.failSnapshots = 0;
    m_procs.snapshots = 0;
    m_procs.clock.start();
    os::setProcessProvider(&m_procs);
}

void TstPreventiTunes::cleanup()
{
    ThreadPreventiTunes::releaseInstance();
    os::setProcessProvider(nullptr);
}

void TstPreventiTunes::helperEndedSilently()
{
    m_procs.running = {{10, "bash"}, {11, "ITUNESHELPER.EXE"}, {12, "iTunes.exe.bak"}, {13, "xiTunes.exe"}};
    ThreadPreventiTunes* t = ThreadPreventiTunes::instance(this);
    QCOMPARE(ThreadPreventiTunes::instance(nullptr), t);
    QSignalSpy found(t, &ThreadPreventiTunes::iTunesFound);
    t->start();
    QTRY_COMPARE(m_procs.terminatedNames(), QStringList{"ITUNESHELPER.EXE"});
    QTRY_VERIFY(m_procs.snapshotCount() >= 3);
    QCOMPARE(found.count(), 0);
    QCOMPARE(m_procs.terminatedNames().size(), 1); // whole names only
}

void TstPreventiTunes::warnsInUiThreadThenEnds()
{
    m_procs.running = {{20, "ITunes.exe"}};
    ThreadPreventiTunes* t = ThreadPreventiTunes::instance(this);
    QThread* slotThread = nullptr;
    qint64 slotReturnedAt = -1;
    int calls = 0;
    connect(t, &ThreadPreventiTunes::iTunesFound, this, [&] {
        ++calls;
        slotThread = QThread::currentThread();
        // The warning stays open a while (a nested loop, like a modal box);
        // iTunes must still be running meanwhile.
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(m_procs.terminatedNames().isEmpty());
        slotReturnedAt = m_procs.clock.elapsed();
    });
    t->start();
    QTRY_COMPARE(m_procs.terminatedNames(), QStringList{"ITunes.exe"});
    QCOMPARE(calls, 1);
    QCOMPARE(slotThread, QThread::currentThread());
    QVERIFY(m_procs.terminatedAt.first() >= slotReturnedAt);
}

void TstPreventiTunes::shutdownWhileNotificationPending()
{
    m_procs.running = {{30, "iTunes.exe"}};
    ThreadPreventiTunes* t = ThreadPreventiTunes::instance(this);
    int calls = 0;
    connect(t, &ThreadPreventiTunes::iTunesFound, this, [&] { ++calls; });
    t->start();
    // The watcher has queued its notification and waits; the UI thread does
    // not process events (the event loop has ended) and shuts down.
    for (int i = 0; i < 200 && m_procs.snapshotCount() < 1; ++i)
        QThread::msleep(10); // no event processing here
    QVERIFY(m_procs.snapshotCount() >= 1);
    QThread::msleep(100);
    QCOMPARE(m_procs.snapshotCount(), 1); // the watcher is held by its notification
    // Shutdown frees the watcher from its notification, so the watcher ends
    // within release's bound and is deleted there; had it stayed blocked it
    // would have been left to end alone.
    const QPointer<ThreadPreventiTunes> watcher(t);
    ThreadPreventiTunes::releaseInstance();
    QVERIFY2(watcher.isNull(), "the watcher was still waiting on its notification");
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0); // nothing delivered after shutdown
    QCOMPARE(m_procs.terminatedNames(), QStringList{"iTunes.exe"});
}

void TstPreventiTunes::failedSnapshotIsRetried()
{
    m_procs.failSnapshots = 2;
    m_procs.running = {{40, "iTunesHelper.exe"}};
    ThreadPreventiTunes* t = ThreadPreventiTunes::instance(this);
    t->start();
    QTRY_COMPARE(m_procs.terminatedNames(), QStringList{"iTunesHelper.exe"});
    QVERIFY(m_procs.snapshotCount() >= 3);
    QVERIFY(m_procs.terminatedAt.first() >= 550); // two scans skipped, 300 ms apart
}

QTEST_MAIN(TstPreventiTunes)
#include "tst_preventitunes.moc"
