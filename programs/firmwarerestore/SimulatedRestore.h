#pragma once
// A restore against the simulated devices (platform/device/SimulatedDevices):
// the simulation listens on a local socket named by the environment variable
// KALDERON_SIM_RESTORE_SOCKET. The talk is one text line a message:
//
//   program -> simulation   restore <ecid> <folder>
//   simulation -> program   progress <phase> <percent>   (phase 0, 13, 14, 18)
//                           operation <code>             (another device step)
//                           done
//                           failed <reason>
//
// Lines the program does not know are ignored; a connection that ends
// before "done" or "failed" is a failed restore.

#include "RestoreCommandLine.h"

#include <QLocalSocket>
#include <QObject>
#include <QTimer>

class SimulatedRestore : public QObject {
    Q_OBJECT
public:
    SimulatedRestore(const QString& serverName, const firmwarerestore::CommandLine& command,
                     QObject* parent = nullptr);
    void start();

signals:
    // Once, with the program's exit code.
    void finished(int exitCode);

private:
    void readLines();
    void handleLine(const QByteArray& line);
    void end(int exitCode, const QString& message = QString());

    const QString m_serverName;
    const firmwarerestore::CommandLine m_command;
    QLocalSocket m_socket;
    QTimer m_deadline;
    QByteArray m_buffer;
    bool m_dropping = false;
    bool m_over = false;
    int m_phase = 0;   // the last marker given: the program starts with
    int m_percent = 0; // "op:0:0 "

};
