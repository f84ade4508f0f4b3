#pragma once
// Looks at the running processes every 300 ms and ends iTunes and its
// helper, so no synchronisation can overwrite what the user is about to
// recover. Each look is one Job on a thread of its own; the pause between
// two looks is a timer on the program's clock, started when a look has
// ended, so looks never overlap.
//
// Before iTunes itself is ended, iTunesFound() is emitted on the owner's
// thread and the look holds until the handler has returned; a handler that
// shows its warning without waiting calls holdUntilAnswered() and, once the
// warning is closed, warningAnswered(). Releasing the watcher stops the
// look (which also ends a pending notification) and gives it a bounded time
// to end; nothing is delivered afterwards.

#include "Job.h"

#include <QObject>

class ClockTimer;

class ThreadPreventiTunes : public QObject {
    Q_OBJECT
public:
    // The process-wide watcher, created with parent on the first call.
    static ThreadPreventiTunes* instance(QObject* parent);
    // Stops the watcher and gives its look a bounded time to end; deletes
    // it then. No-op without one.
    static void releaseInstance();

    // Starts looking: the first look at once, the next ones 300 ms after the
    // previous has ended.
    void start();

    // For a handler of iTunesFound() whose warning stays open after it
    // returns: iTunes is ended only after warningAnswered().
    void holdUntilAnswered() { m_held = true; }
    void warningAnswered();

signals:
    void iTunesFound();

private:
    explicit ThreadPreventiTunes(QObject* parent);
    ~ThreadPreventiTunes() override;
    void look();
    void askOwner();

    Job m_look;
    ClockTimer* m_pause;
    bool m_started = false;
    bool m_held = false;
    static ThreadPreventiTunes* s_instance;
};
