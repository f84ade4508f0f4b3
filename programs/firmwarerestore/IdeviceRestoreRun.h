#pragma once
// A restore of a real device through the system's idevicerestore (Debian
// package "idevicerestore"): an update that keeps the device's data (never
// the erasing restore), of the device with the given ECID, from the unpacked
// firmware folder. Its output is translated into progress markers; its end
// into the program's exit code.

#include "IdeviceRestoreTranslator.h"
#include "RestoreCommandLine.h"

#include <QObject>
#include <QProcess>
#include <QTimer>

class IdeviceRestoreRun : public QObject {
    Q_OBJECT
public:
    explicit IdeviceRestoreRun(const firmwarerestore::CommandLine& command, QObject* parent = nullptr);
    void start();

signals:
    // Once, with the program's exit code.
    void finished(int exitCode);

private:
    void readOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void end(int exitCode, const QString& message = QString());

    const firmwarerestore::CommandLine m_command;
    QProcess* m_process = nullptr;
    IdeviceRestoreTranslator m_translator;
    QTimer m_deadline;
    QTimer m_killGrace;
    bool m_timedOut = false;
    bool m_over = false;
};
