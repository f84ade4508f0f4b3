#pragma once
// When a download counts as stalled, the same for every download of the
// program: fewer than minBytes arrived over a whole window. The window
// starts again each time minBytes have come, so a line that trickles (a
// byte a second) ends as surely as one that sends nothing, while a slow but
// moving line never does. Time is the program's clock (Clock.h), so tests
// move it with a TestClock; time the user held the download (a pause, a
// question open) is left out: the window stands still meanwhile and goes
// on from where it stood.
//
//   TransferStall       the rule itself, for code that polls (a worker
//                       thread asking between blocks)
//   TransferStallWatch  the rule with a timer, for code on an event loop:
//                       emits stalled() once when it trips

#include "Clock.h"

#include <QObject>
#include <QString>

class TransferStall
{
public:
    static constexpr qint64 kDefaultWindowMs = 60000;
    static constexpr qint64 kDefaultMinBytes = 1024;

    explicit TransferStall(qint64 windowMs = kDefaultWindowMs, qint64 minBytes = kDefaultMinBytes);

    // Values <= 0 take the defaults.
    void setWindow(qint64 windowMs, qint64 minBytes = kDefaultMinBytes);
    qint64 windowMs() const { return m_windowMs; }
    qint64 minBytes() const { return m_minBytes; }

    // Starts watching, with `bytes` already there (a resumed part).
    void start(qint64 bytes = 0);
    void stop() { m_watching = false; }
    bool isWatching() const { return m_watching; }

    // The transfer's whole count now (not an increment). A smaller count
    // than before (the file started over) starts the window again.
    void progress(qint64 bytes);
    void add(qint64 more) { progress(m_bytes + more); }
    qint64 bytes() const { return m_bytes; }

    // Held: never stalled, and the window stands still until release.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    // A hold already over (known only afterwards, e.g. a call that waited
    // on the user): its time is left out of the window as well.
    void leaveOut(qint64 heldMs);

    // A whole window has passed with fewer than minBytes.
    bool stalled() const;
    // Milliseconds until the current window ends; -1 when not watching or
    // held.
    qint64 msLeft() const;

    // The rule in words for the user, e.g. "less than 1 KB arrived in 60
    // seconds".
    QString describe() const;

private:
    void newWindow();

    qint64 m_windowMs;
    qint64 m_minBytes;
    qint64 m_windowStart = 0; // on Clock::monotonicMs()
    qint64 m_windowBytes = 0; // the count when the window started
    qint64 m_bytes = 0;
    qint64 m_heldSince = 0;   // on Clock::monotonicMs(), while held
    bool m_watching = false;
    bool m_held = false;
};

class TransferStallWatch : public QObject
{
    Q_OBJECT
public:
    explicit TransferStallWatch(QObject* parent = nullptr);

    // Also while watching: the current window then ends by the new length.
    void setWindow(qint64 windowMs, qint64 minBytes = TransferStall::kDefaultMinBytes);
    const TransferStall& rule() const { return m_rule; }

    void start(qint64 bytes = 0);
    void stop();
    void progress(qint64 bytes) { m_rule.progress(bytes); }
    void setHeld(bool held);
    bool isWatching() const { return m_rule.isWatching(); }

signals:
    // Once per start(); the watch has stopped by then.
    void stalled();

private:
    void arm();
    void check();

    TransferStall m_rule;
    ClockTimer m_timer;
};
