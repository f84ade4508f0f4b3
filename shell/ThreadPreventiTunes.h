#pragma once
// Watches the running processes every 300 ms and ends iTunes and its helper,
// so no synchronisation can overwrite what the user is about to recover.
// Before iTunes itself is ended, iTunesFound() is emitted in the UI thread and
// the watcher waits until the handler (the warning) has returned. The stop
// routine sets an atomic flag and releases a waiting watcher before it waits
// for the thread, so shutdown never waits on a notification that can no
// longer be handled.

#include <QAtomicInt>
#include <QSemaphore>
#include <QThread>

class ThreadPreventiTunes : public QThread {
    Q_OBJECT
public:
    // The process-wide watcher, created with parent on the first call.
    static ThreadPreventiTunes* instance(QObject* parent);
    // Stops the watcher, waits for its thread, deletes it. No-op without one.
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
    static ThreadPreventiTunes* s_instance;
};
