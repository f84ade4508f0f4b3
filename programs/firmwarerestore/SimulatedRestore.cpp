/*
 * Runs a restore over a local socket: one request goes out, and each reply line becomes a progress
 * marker or the end of the run. Socket signals lead to readLines(), which cuts the bytes into
 * lines for handleLine(). The deadline, a broken connection and the device's own verdict all meet
 * in end(), where the first to arrive sets m_over and decides the exit code; later ones are
 * ignored.
 */
#include "SimulatedRestore.h"

#include "Output.h"

using namespace firmwarerestore;

namespace {
constexpr int kMaxLine = 1024;

// Takes one to three digits, so a sign or blank fails and toInt() cannot overflow; "007" passes as
// 7. On false *out is left as it was.
bool readNumber(const QByteArray& text, int low, int high, int* out)
{
    if (text.isEmpty() || text.size() > 3)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    const int v = text.toInt();
    if (v < low || v > high)
        return false;
    *out = v;
    return true;
}
} // namespace

SimulatedRestore::SimulatedRestore(const QString& serverName, const CommandLine& command, QObject* parent)
    : QObject(parent), m_serverName(serverName), m_command(command)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        end(TimedOut, QStringLiteral("the restore did not end within %1 minutes").arg(m_command.minutes));
    });
    connect(&m_socket, &QLocalSocket::connected, this, [this] {
        m_socket.write("restore " + QByteArray::number(m_command.ecid) + ' ' + m_command.folder.toUtf8() + '\n');
    });
    connect(&m_socket, &QLocalSocket::readyRead, this, &SimulatedRestore::readLines);
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] {
        // Bytes that arrived before the close are read first: a last "done" among them ends the
        // run as Restored, and the end() below then does nothing.
        readLines();
        end(ConnectionLost, QStringLiteral("the connection to the simulated device broke off"));
    });
    connect(&m_socket, &QLocalSocket::errorOccurred, this,
            [this](QLocalSocket::LocalSocketError) {
                // While connecting (the state changes only after this
                // signal); a connection that breaks ends through
                // disconnected() instead.
                if (m_socket.state() != QLocalSocket::ConnectedState)
                    end(ConnectionLost,
                        QStringLiteral("the simulated device cannot be reached: %1").arg(m_socket.errorString()));
            });
}

void SimulatedRestore::start()
{
    // At most 1440 minutes, or 86,400,000 ms, which fits an int. Started before connecting, so the
    // wait for the connection counts too.
    m_deadline.start(m_command.minutes * 60 * 1000);
    m_socket.connectToServer(m_serverName);
}

void SimulatedRestore::readLines()
{
    // The simulation is ours, but its lines are still bounded: an overlong
    // one is dropped up to its end.
    while (!m_over && m_socket.bytesAvailable() > 0) {
        const QByteArray chunk = m_socket.read(4096);
        for (const char c : chunk) {
            if (m_over)
                return;
            if (c == '\n') {
                if (!m_dropping)
                    handleLine(m_buffer);
                m_buffer.clear();
                m_dropping = false;
            } else if (m_dropping) {
                continue;
            } else if (m_buffer.size() >= kMaxLine) {
                // A line of 1024 bytes is still handled; one more byte discards it all, and the
                // rest is skipped up to the line break.
                m_buffer.clear();
                m_dropping = true;
            } else {
                m_buffer.append(c);
            }
        }
    }
}

void SimulatedRestore::handleLine(const QByteArray& line)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    const QByteArray& verb = words.first();
    if (verb == "progress" && words.size() == 3) {
        // After phase 13 at 40, "progress 13 40" and "progress 0 90" print nothing, while
        // "progress 14 0" does: a higher phase may start from a lower percentage.
        int phase = -1;
        int percent = -1;
        if (readNumber(words.at(1), 0, 99, &phase) && readNumber(words.at(2), 0, 100, &percent)
            && (phase == 0 || phase == 13 || phase == 14 || phase == 18)
            && (phase > m_phase || (phase == m_phase && percent > m_percent))) {
            // Markers only move forward, as with idevicerestore.
            m_phase = phase;
            m_percent = percent;
            printMarker("op:" + QByteArray::number(phase) + ':' + QByteArray::number(percent) + " \n");
        }
    } else if (verb == "operation" && words.size() == 2) {
        int code = -1;
        if (readNumber(words.at(1), 1, 99, &code) && code != 13 && code != 14 && code != 18)
            printMarker("op:" + QByteArray::number(code) + " \n");
    } else if (verb == "done" && words.size() == 1) {
        printMarker("Successful\n");
        end(Restored);
    } else if (verb == "failed") {
        // 6 is the length of "failed"; cutting the line rather than joining words keeps the
        // reason's own spacing.
        const QByteArray reason = line.trimmed().mid(6).trimmed();
        end(Failed, QStringLiteral("the restore failed: %1")
                        .arg(reason.isEmpty() ? QStringLiteral("no reason given") : QString::fromUtf8(reason)));
    }
}

void SimulatedRestore::end(int exitCode, const QString& message)
{
    if (m_over)
        return;
    // Set before abort(), which can emit disconnected() and so lead back here; this keeps
    // finished() to one emission.
    m_over = true;
    m_deadline.stop();
    if (!message.isEmpty())
        printMessage(message);
    // A time limit or an end of ours also ends the device's side.
    m_socket.abort();
    emit finished(exitCode);
}
