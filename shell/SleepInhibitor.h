#pragma once
// Keeps the computer awake while the program works: takes a sleep inhibitor
// lock of the desktop session (logind, else the screen saver service) over
// D-Bus and holds it until released. Where no such service answers it logs
// that once and does nothing. Nothing here waits for the bus.

#include "AsyncTask.h"

#include <QObject>

class SleepInhibitor : public QObject {
    Q_OBJECT
public:
    explicit SleepInhibitor(QObject* parent = nullptr);
    ~SleepInhibitor() override;

    // Asks for the lock when it is not held or asked for yet; cheap to call
    // repeatedly. Returns at once: the services answer later, from the
    // event loop, each within the call time-out.
    void keepAwake();
    void release();
    bool isHeld() const;
    // An answer is still awaited.
    bool isPending() const;

    // Longest wait for the bus and for each service's answer (tests shorten it).
    static void setCallTimeoutMs(int ms);

private:
    void askLogind();
    void askScreenSaver();
    void giveUp();

    enum Step { Idle, Connecting, AskingLogind, AskingScreenSaver };
    Step m_step = Idle;
    bool m_wanted = false;  // keepAwake() not followed by release()
    int m_fd = -1;          // logind inhibitor lock
    quint32 m_cookie = 0;   // screen saver inhibit cookie
    bool m_triedAndFailed = false;
    AsyncHandle m_connecting;  // the bus connections, made off this thread
    static int s_callTimeoutMs;
};
