#pragma once
// Keeps the computer awake while the program works: takes a sleep inhibitor
// lock of the desktop session (logind, else the screen saver service) over
// D-Bus and holds it until released. Where no such service answers it logs
// that once and does nothing.

#include <QObject>

class SleepInhibitor : public QObject {
    Q_OBJECT
public:
    explicit SleepInhibitor(QObject* parent = nullptr);
    ~SleepInhibitor() override;

    // Takes the lock when it is not held yet; cheap to call repeatedly.
    void keepAwake();
    void release();
    bool isHeld() const;

private:
    int m_fd = -1;          // logind inhibitor lock
    quint32 m_cookie = 0;   // screen saver inhibit cookie
    bool m_triedAndFailed = false;
};
