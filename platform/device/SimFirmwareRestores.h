#pragma once
// Firmware restores of SimulatedDevices, driven by the firmware-restore
// program over a local socket.
//
// The simulation listens on a local socket of its own (a unique name per
// simulation) and puts that socket's path into this process's environment as
// KALDERON_SIM_RESTORE_SOCKET, so the firmware-restore program started by the
// program finds it (and is removed from it when the simulation goes). The
// talk is one text line a message, lines at most 1024 bytes (longer ones and
// unknown ones are ignored):
//   program -> simulation   restore <ecid> <folder>
//   simulation -> program   progress <phase> <percent>   (phase 0, 13, 14, 18)
//                           operation <code>             (here 16: mounting)
//                           done
//                           failed <reason>
// Only a plugged device with that ECID in DFU (2) or recovery (3) mode is
// restored; it goes to status 5 (restore mode) at once, the steps follow one
// every step time, and after "done" it comes back in normal mode (1). A
// planned failure, or the program going away, ends the restore with the
// device back in recovery mode; a device unplugged during it stays away.

#include "DeviceBackend.h"

#include <QByteArray>
#include <QHash>

class QLocalServer;
class QLocalSocket;
class QTimer;
class SimulatedDevices;

class SimFirmwareRestores {
public:
    explicit SimFirmwareRestores(SimulatedDevices& sim);

    // Starts listening (once; not after shutdown()).
    void listen();
    // The restore program's connections end and the environment no longer
    // names the socket.
    void shutdown();

    void setStepMs(int ms) { m_stepMs = qMax(0, ms); }
    int stepMs() const { return m_stepMs; }
    void failNext(int atPercent);
    QString serverPath() const { return QString::fromLocal8Bit(m_serverPath); }
    int started() const { return m_started; }
    int finished() const { return m_finished; }
    int succeeded() const { return m_succeeded; }

private:
    // One connection of the restore program.
    struct Restore {
        QByteArray buffer;
        bool dropping = false;        // inside an overlong line
        _device_st* device = nullptr; // set once a restore runs
        quint64 connection = 0;       // the device's connection then
        int step = 0;
        bool failArmed = false;
        int failAt = 0;
        bool over = false;
        QTimer* timer = nullptr;
    };
    void onConnection();
    void readRequest(QLocalSocket* socket);
    void begin(QLocalSocket* socket, _device_st* device);
    void tick(QLocalSocket* socket);
    void end(QLocalSocket* socket, bool restored, const QByteArray& reason, int deviceStatus);

    SimulatedDevices& m_sim;
    QLocalServer* m_server = nullptr; // a child of the simulation
    QByteArray m_serverPath;
    QHash<QLocalSocket*, Restore> m_restores;
    int m_stepMs = 100;
    bool m_failArmed = false;
    int m_failAt = 0;
    int m_started = 0;
    int m_finished = 0;
    int m_succeeded = 0;
};
