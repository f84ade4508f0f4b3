#pragma once
// When a download counts as stalled, the same for every download of the
// program. Two windows, each judged the same way: fewer than its amount
// arrived over the whole window. A window starts again each time its amount
// has come, so a line that trickles ends as surely as one that sends
// nothing, while a slow but moving line never does.
//
//   the silence window  under 1 KiB in 60 s: a line that has as good as
//                       stopped
//   the floor           under 64 KiB in 10 minutes: a line that sends just
//                       enough to pass the silence window (1,100 bytes every
//                       59 s) but would take years over a firmware file
//
// Time is the program's clock (Clock.h), so tests move it with a TestClock;
// time the user held the download (a pause, a question open) is left out of
// both windows: they stand still meanwhile and go on from where they stood.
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
    // The floor: 64 KiB in 10 minutes is about 110 bytes a second. The
    // slowest lines a user still downloads over move far more: an old
    // 256 kbit/s DSL line about 1.9 MB a minute, a congested mobile link
    // falling back to EDGE or GPRS (40 kbit/s and up) some 300 KB a minute
    // at worst, i.e. 64 KiB in well under 15 seconds. So no honest line
    // comes near it even with minutes of dropouts, while a server dribbling
    // bytes to keep a connection open (at that rate a 5 GB firmware file
    // would take about 1.5 years) ends within 10 minutes. Long enough, too,
    // that a mobile link's dead spell of a few minutes is not judged alone.
    static constexpr qint64 kDefaultFloorWindowMs = 10 * 60 * 1000;
    static constexpr qint64 kDefaultFloorBytes = 64 * 1024;

    explicit TransferStall(qint64 windowMs = kDefaultWindowMs, qint64 minBytes = kDefaultMinBytes);

    // The silence window. Values <= 0 take the defaults.
    void setWindow(qint64 windowMs, qint64 minBytes = kDefaultMinBytes);
    qint64 windowMs() const { return m_silence.lengthMs; }
    qint64 minBytes() const { return m_silence.minBytes; }

    // Starts watching, with `bytes` already there (a resumed part).
    void start(qint64 bytes = 0);
    // The moment of the stop is kept: describe() names the window that had
    // ended then.
    void stop();
    bool isWatching() const { return m_watching; }

    // The transfer's whole count now (not an increment). A smaller count
    // than before (the file started over) starts the window again.
    void progress(qint64 bytes);
    void add(qint64 more) { progress(m_bytes + more); }
    qint64 bytes() const { return m_bytes; }

    // Held: never stalled, and both windows stand still until release.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    // A hold already over (known only afterwards, e.g. a call that waited
    // on the user): its time is left out of both windows as well.
    void leaveOut(qint64 heldMs);

    // A whole window (either) has passed with fewer than its amount.
    bool stalled() const;
    // Milliseconds until the first of the two windows ends (when the rule
    // could next trip); -1 when not watching or held.
    qint64 msLeft() const;
    // Milliseconds until the silence window alone ends: the bound for a
    // transfer's own "no data for so long" limit. -1 as msLeft().
    qint64 silenceMsLeft() const;

    // The rule in words for the user, e.g. "less than 1 KB arrived in 60
    // seconds": the floor's words when it is the floor that ended (or had
    // ended when the watch stopped).
    QString describe() const;

private:
    struct Window {
        qint64 lengthMs;
        qint64 minBytes;
        qint64 start = 0; // on Clock::monotonicMs()
        qint64 bytes = 0; // the count when the window started

        void open(qint64 now, qint64 count)
        {
            start = now;
            bytes = count;
        }
        bool ended(qint64 now, qint64 count) const { return now - start >= lengthMs && count - bytes < minBytes; }
        qint64 msLeft(qint64 now) const { return qMax<qint64>(0, start + lengthMs - now); }
    };
    // The moment the windows are judged at: now, the start of a hold, or the
    // stop.
    qint64 judgedAt() const;

    Window m_silence;
    Window m_floor;
    qint64 m_bytes = 0;
    qint64 m_heldSince = 0;   // on Clock::monotonicMs(), while held
    qint64 m_stoppedAt = 0;   // on Clock::monotonicMs(), once stopped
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
