#pragma once
// The backups of SimulatedDevices: one run at a time, advanced by a timer
// one tick at a time (the simulation's step), with the device's checks on
// its first tick, planned failures and drops, and the small real backup
// folder it writes at 100 %.

#include "DeviceBackend.h"

#include <QTimer>

class SimulatedDevices;

class SimBackupRuns {
public:
    explicit SimBackupRuns(SimulatedDevices& sim);

    void start(quint64 run, _device_st* device, const BackupRequest& request);
    void pause(bool paused);
    void stop();
    // The device left or changed mode: a run on it that is no longer
    // possible ends as a lost connection would end it.
    void deviceChanged(_device_st* device);
    // The simulation goes away: nothing more happens, nothing is told.
    void shutdown();

    void failNext(BackupResult result, int atPercent);
    void dropAt(int atPercent);
    void setPercentPerStep(int percent);
    int percentPerStep() const { return m_percentPerStep; }

    bool running() const { return m_run.id != 0; }
    bool paused() const { return m_run.id != 0 && m_run.paused; }
    int percent() const { return m_run.percent; }
    int ticks() const { return m_ticks; }
    // What the last backup that ended for lack of room would have taken.
    qint64 spaceNeeded() const { return m_spaceNeeded; }

    struct Plan {
        bool armed = false;
        BackupResult result = BackupResult::Fail;
        int atPercent = 0;
    };
    void setPlan(const Plan& plan) { m_failPlan = plan; }

private:
    struct Run {
        quint64 id = 0;
        _device_st* device = nullptr;
        BackupRequest request;
        int percent = 0;
        bool started = false;
        bool paused = false;
        bool stopping = false;
    };
    void tick();
    void firstContact(_device_st* device);
    void end(BackupResult result);
    bool write(QString* error);

    SimulatedDevices& m_sim;
    int m_percentPerStep = 5;
    Run m_run;
    QTimer m_tick;
    int m_ticks = 0;
    Plan m_failPlan;
    int m_dropAt = -1;
    qint64 m_spaceNeeded = -1;
};
