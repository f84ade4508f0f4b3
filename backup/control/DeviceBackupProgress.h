#pragma once
// The progress bar of a device backup before and while the device reports.
// The device says nothing for a while at first: the bar creeps towards a
// fifth on the program's clock, every 200 ms a little less, and what the
// device then reports fills the rest on top of what has crept.

#include <QObject>

class ClockTimer;

class DeviceBackupProgress : public QObject
{
    Q_OBJECT
public:
    explicit DeviceBackupProgress(QObject* parent = nullptr);

    // A new run: nothing crept yet, creeping.
    void restart();
    // The run is over: nothing crept, not creeping.
    void reset();
    // Creeping goes on (or starts); hold() stops it for a while.
    void resume();
    void hold();
    bool isCreeping() const;
    // The device reported progress: creeping ends at its next step.
    void deviceReported() { m_deviceReported = true; }
    // The device starts over after its password was accepted.
    void creepAgain();
    // Moves the crept part on by one step (called on crept() by the owner,
    // who knows whether the run still creeps); false when creeping ended.
    bool step();
    // The bar's value for `percent` of the device's own progress.
    int valueFor(int percent) const;

signals:
    // Time for the next step.
    void due();

private:
    ClockTimer* m_timer = nullptr;
    double m_base = 0.0;
    int m_ticks = 0;
    bool m_deviceReported = false;
};
