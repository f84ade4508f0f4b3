/*
 * Serves simulated firmware restores to restore programs over a local socket. listen() opens the
 * server and puts its name in an environment variable, which programs started afterwards inherit.
 * Each connection may begin one restore: readRequest() finds the device by ECID, begin() puts it
 * into DeviceOther and starts a timer, and tick() sends one line a step until end() answers "done"
 * or "failed" and chooses the mode the device returns to. m_restores holds this state by socket,
 * and its entry goes when the socket disconnects.
 */
#include "SimFirmwareRestores.h"

#include "Log.h"
#include "SimulatedDevices.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QTimer>

namespace {
const char kRestoreSocketVariable[] = "KALDERON_SIM_RESTORE_SOCKET";
constexpr int kMaxRequestLine = 1024;
constexpr int kMaxRestoreConnections = 16;

// What a restore of the simulated device tells, one line a step.
const QList<QByteArray>& firmwareRestoreSteps()
{
    // Built once, 27 lines in all; tick() measures a planned failure against this count, not
    // against the percentages in the lines.
    static const QList<QByteArray> steps = [] {
        QList<QByteArray> l;
        for (int p = 0; p <= 100; p += 25)
            l << "progress 0 " + QByteArray::number(p);
        for (int p = 0; p <= 100; p += 10)
            l << "progress 13 " + QByteArray::number(p);
        l << "operation 16";
        for (int p = 0; p <= 100; p += 25)
            l << "progress 14 " + QByteArray::number(p);
        for (int p = 0; p <= 100; p += 25)
            l << "progress 18 " + QByteArray::number(p);
        return l;
    }();
    return steps;
}

// A plain decimal ECID, as the restore program sends it.
bool readRequestEcid(const QByteArray& text, quint64* out)
{
    // The largest quint64 has 20 digits; a 20-digit number beyond it is caught by ok below.
    // Refusing a leading zero also refuses 0 itself.
    if (text.isEmpty() || text.size() > 20 || text.startsWith('0'))
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    bool ok = false;
    *out = text.toULongLong(&ok, 10);
    return ok;
}
} // namespace

SimFirmwareRestores::SimFirmwareRestores(SimulatedDevices& sim) : m_sim(sim) {}

void SimFirmwareRestores::failNext(int atPercent)
{
    // Taken by the next restore that begins, which disarms it, so restores after that one run
    // through.
    m_failArmed = true;
    m_failAt = qBound(0, atPercent, 100);
}

void SimFirmwareRestores::listen()
{
    if (m_server || m_sim.isDown())
        return;
    m_server = new QLocalServer(&m_sim);
    // Lets only the same user connect; it has to be set before listen() to take effect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Unique per simulation: several programs, and several simulations in
    // one test program, never meet on one socket.
    const QString name = QStringLiteral("kalderon-sim-restore-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    if (!m_server->listen(name)) {
        Log("Device", 2, "simulated firmware restore: cannot listen (%s)",
            m_server->errorString().toUtf8().constData());
        // Back to null, so that a later listen() can try again.
        delete m_server;
        m_server = nullptr;
        return;
    }
    QObject::connect(m_server, &QLocalServer::newConnection, &m_sim, [this] { onConnection(); });
    // Kept so that shutdown() can tell whether the variable still names this server.
    m_serverPath = m_server->fullServerName().toLocal8Bit();
    qputenv(kRestoreSocketVariable, m_serverPath);
}

void SimFirmwareRestores::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // A handful of restore programs at once at most.
        if (m_restores.size() >= kMaxRestoreConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The entry must exist before the signals are connected, as both handlers look the socket
        // up in the map.
        m_restores.insert(socket, Restore());
        QObject::connect(socket, &QLocalSocket::readyRead, &m_sim, [this, socket] { readRequest(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, &m_sim, [this, socket] {
            // The program went away (or was ended): a restore still running
            // fails, and the device drops back to recovery mode.
            if (m_restores.contains(socket))
                end(socket, false, QByteArray(), DeviceRecovery);
            // Only after end(), which works on this entry. For a restore already over, or a
            // connection that never began one, end() returns at once.
            m_restores.remove(socket);
            socket->deleteLater();
        });
    }
}

void SimFirmwareRestores::readRequest(QLocalSocket* socket)
{
    // Outside input, even though local: lines are bounded, unknown ones are
    // ignored, and only the first request of a connection counts.
    while (socket->bytesAvailable() > 0 && m_restores.contains(socket)) {
        const QByteArray chunk = socket->read(4096);
        for (const char c : chunk) {
            // Once a restore has begun or been refused, the break drops the rest of the chunk, and
            // the outer loop goes on reading only to discard.
            Restore& r = m_restores[socket];
            if (r.device || r.over)
                break;
            if (c != '\n') {
                if (r.dropping)
                    continue;
                // A line may hold 1024 bytes; one more empties the buffer, and everything up to
                // the next newline is skipped. The line is thus ignored whole, never taken as a
                // shortened request.
                if (r.buffer.size() >= kMaxRequestLine) {
                    r.buffer.clear();
                    r.dropping = true;
                } else {
                    r.buffer.append(c);
                }
                continue;
            }
            const bool dropped = r.dropping;
            const QByteArray line = r.buffer.trimmed();
            r.buffer.clear();
            r.dropping = false;
            if (dropped || !line.startsWith("restore "))
                continue;
            // For "restore 123 abc" the rest is "123 abc", the blank is at 3 and the ECID is 123.
            // The part after the blank must be there but is not used. A malformed line gets no
            // answer, and the connection may send another.
            const QByteArray rest = line.mid(8);
            const int blank = rest.indexOf(' ');
            quint64 ecid = 0;
            if (blank <= 0 || rest.mid(blank + 1).trimmed().isEmpty() || !readRequestEcid(rest.left(blank), &ecid))
                continue;
            _device_st* device = nullptr;
            const QList<_device_st*> attached = m_sim.devices();
            for (_device_st* d : attached)
                if (d->info.ecid == ecid && (d->status == DeviceDFU || d->status == DeviceRecovery))
                    device = d;
            if (!device) {
                // Set before the socket closes, so that further input is ignored.
                r.over = true;
                socket->write("failed no device in recovery or DFU mode with that ECID\n");
                socket->disconnectFromServer();
                return;
            }
            begin(socket, device);
            return;
        }
    }
}

void SimFirmwareRestores::begin(QLocalSocket* socket, _device_st* device)
{
    Restore& r = m_restores[socket];
    ++m_started;
    r.device = device;
    r.failArmed = m_failArmed;
    r.failAt = m_failAt;
    m_failArmed = false;
    m_sim.applyStatus(device, DeviceOther);
    // Read after the change of mode, so that a number given out by that change counts as this
    // restore's own.
    r.connection = device->connection;
    // A child of the socket, so it is deleted along with it.
    r.timer = new QTimer(socket);
    QObject::connect(r.timer, &QTimer::timeout, &m_sim, [this, socket] { tick(socket); });
    r.timer->start(m_stepMs);
}

void SimFirmwareRestores::tick(QLocalSocket* socket)
{
    if (m_sim.isDown() || !m_restores.contains(socket))
        return;
    Restore& r = m_restores[socket];
    _device_st* d = r.device;
    // The connection number tells a device that stayed from one that left and came back between
    // two ticks. The -1 leaves the device in whatever mode it now has.
    if (!d->attached || d->connection != r.connection) {
        end(socket, false, "device gone", -1);
        return;
    }
    if (d->status != DeviceOther) {
        end(socket, false, "device left restore mode", -1);
        return;
    }
    const QList<QByteArray>& steps = firmwareRestoreSteps();
    // With 27 steps, a failure at 50 strikes after 14 lines: 13 * 100 / 27 is 48, 14 * 100 / 27 is
    // 51. As this comes before the check for remaining steps, a failure at 100 still strikes,
    // after the last line and instead of "done".
    if (r.failArmed && r.step * 100 / steps.size() >= r.failAt) {
        end(socket, false, "restore failed on the device", DeviceRecovery);
        return;
    }
    if (r.step < steps.size()) {
        socket->write(steps.at(r.step) + '\n');
        ++r.step;
        return;
    }
    end(socket, true, QByteArray(), DeviceNormal);
}

void SimFirmwareRestores::end(QLocalSocket* socket, bool restored, const QByteArray& reason, int deviceStatus)
{
    Restore& r = m_restores[socket];
    // The first end counts. The disconnect that follows the answer below comes back here and must
    // neither count the restore twice nor move the device again.
    if (r.over || !r.device)
        return;
    r.over = true;
    if (r.timer)
        r.timer->stop();
    ++m_finished;
    if (restored)
        ++m_succeeded;
    // Copied before the socket is closed, because the disconnect handler removes the entry r
    // refers to.
    _device_st* d = r.device;
    const quint64 connection = r.connection;
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(restored ? QByteArray("done\n") : "failed " + reason + '\n');
        socket->disconnectFromServer();
    }
    // The device comes back a moment later, as a rebooting device would;
    // only the one still in restore mode on the same connection.
    if (deviceStatus < 0)
        return;
    // The lambda holds the device and connection number rather than the socket or r, which may be
    // gone when it runs.
    m_sim.later(restored ? m_stepMs : 0, [this, d, connection, deviceStatus] {
        if (d->attached && d->connection == connection && d->status == DeviceOther)
            m_sim.applyStatus(d, deviceStatus);
    });
}

void SimFirmwareRestores::shutdown()
{
    for (auto it = m_restores.begin(); it != m_restores.end(); ++it)
        if (it.value().timer)
            it.value().timer->stop();
    if (!m_server)
        return;
    const QList<QLocalSocket*> sockets = m_restores.keys();
    // Emptied before the sockets are aborted, so that nothing finds a restore to go on with.
    m_restores.clear();
    for (QLocalSocket* socket : sockets) {
        // Cut off first: abort() would otherwise run the disconnect handler while the simulation
        // shuts down.
        socket->disconnect(&m_sim);
        socket->abort();
    }
    m_server->close();
    // Another simulation in this process may have put its own server there since; that one must
    // stay.
    if (qgetenv(kRestoreSocketVariable) == m_serverPath)
        qunsetenv(kRestoreSocketVariable);
}
