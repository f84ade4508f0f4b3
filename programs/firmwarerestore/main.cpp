// The firmware-restore program: restores unpacked firmware to a device in
// recovery or DFU mode and reports progress on standard output (command
// line, markers and exit codes: RestoreCommandLine.h). With the simulated
// devices in use (KALDERON_SIM_RESTORE_SOCKET set) it restores the simulated
// device; otherwise it runs the system's idevicerestore.

#include "IdeviceRestoreRun.h"
#include "Output.h"
#include "RestoreCommandLine.h"
#include "SimulatedRestore.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

using namespace firmwarerestore;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CommandLine command;
    QString error;
    if (!parseCommandLine(app.arguments().mid(1), &command, &error)) {
        printMessage(error);
        printMessage(QStringLiteral("usage: kalderon-firmware-restore <ECID> <firmware folder> <minutes>"));
        return BadArguments;
    }

    printMarker("op:0:0 \n");
    // Both runs start from the event loop, so an end reported at once still
    // ends it.
    int code = Failed;
    auto done = [&code](int exitCode) {
        code = exitCode;
        QCoreApplication::exit(exitCode);
    };
    const QByteArray simulation = qgetenv("KALDERON_SIM_RESTORE_SOCKET");
    if (!simulation.isEmpty()) {
        SimulatedRestore restore(QString::fromLocal8Bit(simulation), command);
        QObject::connect(&restore, &SimulatedRestore::finished, &app, done);
        QTimer::singleShot(0, &restore, [&restore] { restore.start(); });
        app.exec();
        return code;
    }
    IdeviceRestoreRun restore(command);
    QObject::connect(&restore, &IdeviceRestoreRun::finished, &app, done);
    QTimer::singleShot(0, &restore, [&restore] { restore.start(); });
    app.exec();
    return code;
}
