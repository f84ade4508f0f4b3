#pragma once
// Watches the running processes every 300 ms and ends iTunes and its helper,
// so no synchronisation can overwrite what the user is about to recover.
// Before iTunes itself is ended, iTunesFound() is emitted in the UI thread and
// the watcher waits until the handler (the warning) has returned. The stop
// routine sets an atomic flag and wakes a sleeping or waiting watcher before
// it waits, a bounded time, for the thread, so shutdown never waits on a
// notification that can no longer be handled, nor on a watcher that is slow
// to end (which then ends alone; it writes into nothing but itself).

#include <QAtomicInt>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

class ThreadPreventiTunes : public QThread {
    Q_OBJECT
public:
    // The process-wide watcher, created with parent on the first call.
    static ThreadPreventiTunes* instance(QObject* parent);
    // Stops the watcher and gives its thread a bounded time to end; deletes
    // it then, or leaves it to delete itself once it has ended. No-op without one.
    static void releaseInstance();

signals:
    void iTunesFound();

protected:
    void run() override;

private:
    explicit ThreadPreventiTunes(QObject* parent);
    ~ThreadPreventiTunes() override;
    void notifyAndWait();
    void stop();

    QAtomicInt m_stop{0};
    QSemaphore m_handled;
    // The pause between two looks at the processes, cut short by stop().
    QMutex m_sleepLock;
    QWaitCondition m_sleepWake;
    static ThreadPreventiTunes* s_instance;
};
