#pragma once
// Turns idevicerestore's output into the firmware-restore program's progress
// markers (see RestoreCommandLine.h).
//
// idevicerestore prints step lines ("Found device in Recovery mode",
// "Sending filesystem now..."), the device's operations as "<name> (<code>)"
// ("Verifying restore (14)"), progress bars redrawn with a carriage return
// ("\r[=====     ] 45.0%") and status lines ("Status: Restore Finished").
// The translator keeps the phase it is in and the last percentage it gave
// for it, so markers only move forward.

#include <QByteArray>
#include <QList>
#include <QString>

class IdeviceRestoreTranslator {
public:
    // Takes the next bytes of output (any split) and returns the marker lines
    // they give, each ending in "\n". Lines end at "\n" or "\r"; a line longer
    // than kMaxLine is dropped.
    QList<QByteArray> feed(const QByteArray& bytes);
    // The end of the output: translates a last line without an end.
    QList<QByteArray> finish();
    // The markers of one complete line (without its end).
    QList<QByteArray> translateLine(const QByteArray& line);

    // "Status: Restore Finished" was seen.
    bool restoreFinished() const { return m_finished; }
    // The last line that told of a failure (an error or a failing status),
    // for the message on standard error; empty when there was none.
    QString lastFailure() const { return m_lastFailure; }
    int phase() const { return m_phase; }
    // The lines read since the last call, without the progress bars (for
    // people reading the program's standard error); at most kMaxText bytes
    // are kept between calls.
    QByteArray takeText();

    static constexpr int kMaxLine = 4096;
    static constexpr int kMaxText = 64 * 1024;

private:
    QList<QByteArray> enterPhase(int phase);
    QList<QByteArray> percent(int phase, int pct);

    QByteArray m_pending;
    bool m_dropping = false; // inside a line that grew too long
    int m_phase = 0;
    int m_lastPercent = -1; // last percentage given in m_phase
    bool m_finished = false;
    QString m_lastFailure;
    QByteArray m_text;
};
