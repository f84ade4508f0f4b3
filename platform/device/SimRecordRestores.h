#pragma once
// Restore sessions of SimulatedDevices: a device in normal mode takes
// contacts and notes one by one, each taking the device's time per record,
// and keeps them, also those of a session that failed later. The sessions
// run on the restore's worker thread; what they share with the device lives
// under a lock of its own.

#include "DeviceBackend.h"

#include <QHash>
#include <QMutex>
#include <QTimer>
#include <QWaitCondition>

#include <memory>

class SimulatedDevices;

class SimRecordRestores {
public:
    // What a restore session shares with the device: the connection it may
    // write to (0 while the device is away or not in normal mode) and what
    // it received. Written by the worker thread, so under its own lock;
    // `changed` wakes a session waiting out its time per record when the
    // connection changes or the simulation goes away (`closed`).
    struct Target {
        mutable QMutex mutex;
        QWaitCondition changed;
        quint64 connection = 0;
        bool closed = false;
        bool dropRequested = false;
        int waiting = 0; // sessions waiting out a record's time right now
        QList<DeviceRecord> records;
    };
    struct Plan {
        bool armed = false;
        RecordWriteResult result = RecordWriteResult::Fail;
        int atRecord = 0;
    };

    explicit SimRecordRestores(SimulatedDevices& sim);

    std::shared_ptr<DeviceRecordWriter> open(_device_st* device);
    void setStepMs(int ms) { m_stepMs = qMax(0, ms); }
    int stepMs() const { return m_stepMs; }
    void failNext(RecordWriteResult result, int atRecord);
    void setPlan(const Plan& plan) { m_plan = plan; }
    QList<DeviceRecord> records(_device_st* device) const;
    int sessions() const { return m_sessions; }
    // Sessions of the device waiting out a record's time right now.
    int waitingSessions(_device_st* device) const;

    // The device's connection or mode changed: its sessions see it at once.
    void sync(_device_st* device);
    // The simulation goes away: no session waits any longer.
    void shutdown();

private:
    std::shared_ptr<Target> target(_device_st* device) const;
    void pollDrops();

    SimulatedDevices& m_sim;
    int m_stepMs = 100;
    Plan m_plan;
    int m_sessions = 0;
    mutable QHash<_device_st*, std::shared_ptr<Target>> m_targets;
    QTimer m_dropWatch;
};
