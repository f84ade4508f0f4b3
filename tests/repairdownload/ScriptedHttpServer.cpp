/*
 * Listens on a free loopback port and passes each request's number and Range value to the callback
 * given at construction, which writes the reply itself. A connection gets one answer: its head is
 * collected until the blank line, and whatever it sends later is discarded. Bodies go out through
 * a pump object owned by the socket, driven by the socket's bytesWritten signal and an optional
 * delay timer. Nothing here blocks, so the owning thread's event loop must keep running.
 */
#include "ScriptedHttpServer.h"

#include "LoopbackHttpServer.h"

#include <QTimer>

namespace {
constexpr qint64 kPiece = 64 * 1024;

// Writes a body piece by piece while the socket takes it.
class BodyPump : public QObject {
public:
    BodyPump(QTcpSocket* socket, qint64 from, qint64 to, bool chunked, int delayMs, qint64 stallAt)
        : QObject(socket), m_socket(socket), m_pos(from), m_end(to), m_chunked(chunked), m_delayMs(delayMs),
          m_stallAt(stallAt)
    {
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        pump();
    }

private:
    void pump()
    {
        // bytesWritten also fires during a delay and after the final write, so these flags keep
        // pieces paced and the end from being sent twice.
        if (m_waiting || m_done || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        // Caps what an endless body can queue in memory: above 256 KiB nothing is added until
        // bytesWritten calls again.
        if (m_socket->bytesToWrite() > 4 * kPiece)
            return;
        // Tested before the end, so a stall position equal to the end still leaves the connection
        // open and a chunked body unterminated.
        if (m_stallAt >= 0 && m_pos >= m_stallAt)
            return; // the connection stays, nothing more comes
        if (m_end >= 0 && m_pos >= m_end) {
            m_done = true;
            if (m_chunked)
                m_socket->write("0\r\n\r\n");
            m_socket->disconnectFromHost();
            return;
        }
        // From 0 to 300000 this gives four pieces of 65536 bytes and a last one of 37856.
        qint64 n = m_end >= 0 ? qMin(kPiece, m_end - m_pos) : kPiece;
        if (m_stallAt >= 0)
            n = qMin(n, m_stallAt - m_pos);
        const QByteArray piece = LoopbackHttpServer::patternBytes(m_pos, n);
        m_pos += n;
        if (m_chunked)
            m_socket->write(QByteArray::number(n, 16) + "\r\n" + piece + "\r\n");
        else
            m_socket->write(piece);
        if (m_delayMs > 0) {
            m_waiting = true;
            QTimer::singleShot(m_delayMs, this, [this] {
                m_waiting = false;
                pump();
            });
        }
    }

    QTcpSocket* m_socket;
    qint64 m_pos;
    qint64 m_end;
    bool m_chunked;
    int m_delayMs;
    qint64 m_stallAt;
    bool m_waiting = false;
    bool m_done = false;
};
} // namespace

ScriptedHttpServer::ScriptedHttpServer(Answer answer)
    : m_answer(std::move(answer))
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void ScriptedHttpServer::closeAll()
{
    // Entries are never removed from the list; sockets already deleted read as null. abort() drops
    // unsent data, whereas disconnectFromHost() would first write it out.
    for (const QPointer<QTcpSocket>& socket : qAsConst(m_sockets))
        if (socket)
            socket->abort();
}

int ScriptedHttpServer::openConnections() const
{
    int n = 0;
    for (const QPointer<QTcpSocket>& socket : m_sockets)
        n += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

QByteArray ScriptedHttpServer::head(int status, const QByteArray& headers)
{
    // Each line in headers must bring its own CRLF, because the Connection line follows directly.
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 206 ? " Partial Content" : " OK") + "\r\n"
        + "Content-Type: application/octet-stream\r\n" + headers + "Connection: close\r\n\r\n";
}

void ScriptedHttpServer::sendBody(QTcpSocket* socket, qint64 from, qint64 to, bool chunked, int delayMs,
                                  qint64 stallAt)
{
    new BodyPump(socket, from, to, chunked, delayMs, stallAt);
}

void ScriptedHttpServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_sockets << socket;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* headText = new QByteArray;
        connect(socket, &QObject::destroyed, socket, [headText] { delete headText; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, headText] {
            if (headText->endsWith("\r\n\r\n") && headText->contains("\r\n\r\n")) {
                socket->readAll(); // already answered
                return;
            }
            *headText += socket->readAll();
            // The head may arrive over several reads, so the text gathers until the blank line is
            // in it.
            const int end = headText->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            QByteArray range;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes from the value.
            for (const QByteArray& line : headText->left(end).split('\n')) {
                const int colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
                    range = line.mid(colon + 1).trimmed();
            }
            headText->truncate(end + 4); // marks the request as answered
            // Taken before the append, so the first request is 0; the count runs across all
            // connections.
            const int index = m_ranges.size();
            m_ranges << range;
            m_answer(socket, index, range);
        });
    }
}
