#include "LoopbackHttpServer.h"

#include "LoopbackListener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {
// Largest single write of body bytes. pump() queues another piece only while at most four are
// pending, so a large generated body is never held whole.
const qint64 kPiece = 64 * 1024;
const int kHeaderLimit = 64 * 1024;
const qint64 kBodyLimit = 1024 * 1024;

} // namespace

// One connection: reads one request, answers it, closes.
class LoopbackConnection : public QObject {
public:
    // The connection is a child of its socket, so the deleteLater on disconnect frees both, also
    // after an abort().
    LoopbackConnection(QTcpSocket* socket, LoopbackHttpServer* owner)
        : QObject(socket), m_socket(socket), m_owner(owner)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onRead(); });
        // Keeps the body flowing: pump() writes one piece and returns, and this signal calls it
        // again once the system has taken some bytes.
        connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
            m_owner->noteDelivered(n);
            pump();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onRead()
    {
        // Input after the first request is drained and dropped, since a connection gives one
        // answer.
        if (m_answered) {
            m_socket->readAll();
            return;
        }
        m_head += m_socket->readAll();
        const int end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            // The limit counts only while the blank line ending the headers has not arrived.
            if (m_head.size() > kHeaderLimit)
                m_socket->abort();
            return;
        }
        const QList<QByteArray> lines = m_head.left(end).split('\n');
        // A body announced by Content-Length is read before the answer.
        qint64 bodyLength = 0;
        // Starts at 1 to skip the request line. A negative or unreadable length counts as 0, and
        // one above the limit is cut to it. trimmed() removes the carriage return that splitting
        // at the newline leaves.
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                bodyLength = qBound<qint64>(0, line.mid(colon + 1).trimmed().toLongLong(), kBodyLimit);
        }
        // The body is still incomplete; the next onRead() appends to m_head and parses the headers
        // again from the start.
        if (m_head.size() - (end + 4) < bodyLength)
            return;
        // Must be set before answer(), because pump() sends nothing until it is.
        m_answered = true;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        LoopbackHttpServer::Request request;
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
                request.range = line.mid(colon + 1).trimmed();
            if (colon > 0 && line.left(colon).trimmed().toLower() == "authorization")
                request.authorization = line.mid(colon + 1).trimmed();
        }
        request.body = m_head.mid(end + 4, int(bodyLength));
        // Recorded before the answer goes out, so a client that has its reply finds its request
        // already in the log.
        m_owner->record(request);
        answer(request);
    }

    void answer(const LoopbackHttpServer::Request& request)
    {
        // m_res is a copy, so a later setResource() does not change an answer under way.
        if (!m_owner->lookup(request.path, &m_res)) {
            m_res = LoopbackHttpServer::Resource();
            m_res.status = 404;
            m_res.body = "not here";
        }
        const qint64 size = m_res.generatedSize >= 0 ? m_res.generatedSize : m_res.body.size();
        int status = m_res.status;
        qint64 from = 0;
        qint64 to = size; // exclusive
        QByteArray extra;
        // A fixed status skips the range handling and goes out with the whole body. A range
        // without a start number, such as "bytes=-5", also gets the whole body, with 200.
        if (status == 0) {
            status = 200;
            if (!request.range.isEmpty() && !m_res.ignoreRange && request.range.startsWith("bytes=")) {
                const QList<QByteArray> span = request.range.mid(6).split('-');
                bool ok = false;
                const qint64 start = span.value(0).toLongLong(&ok);
                if (ok && start >= size) {
                    status = 416;
                    extra += "Content-Range: bytes */" + QByteArray::number(size) + "\r\n";
                    from = to = 0;
                } else if (ok) {
                    status = 206;
                    from = start;
                    // For a body of 1000 bytes, "bytes=100-" gives last 999 and to 1000, hence
                    // "bytes 100-999/1000" and a length of 900. An end past the body is cut to its
                    // size.
                    const qint64 last = span.value(1).isEmpty() ? size - 1 : span.value(1).toLongLong();
                    to = qMin(size, last + 1);
                    extra += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to - 1)
                        + '/' + QByteArray::number(size) + "\r\n";
                }
            }
        }
        if (!m_res.location.isEmpty())
            extra += "Location: " + m_res.location + "\r\n";
        if (request.method == "HEAD")
            to = from;
        m_pos = from;
        m_first = from;
        m_end = to;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + LoopbackListener::reasonOf(status) + "\r\n";
        head += "Content-Type: " + m_res.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(to - from) + "\r\n";
        head += "Accept-Ranges: bytes\r\nConnection: close\r\n" + extra + "\r\n";
        m_socket->write(head);
        pump();
    }

    // Sends at most one piece per call and relies on being called again, by bytesWritten or by the
    // delay timer. While the timer runs, m_waiting turns the bytesWritten calls away, otherwise
    // they would defeat the pause.
    void pump()
    {
        if (!m_answered || m_waiting || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (m_socket->bytesToWrite() > 4 * kPiece)
            return;
        // The misbehaviour limits count body bytes sent, not offsets: with a range from 100 and
        // dropAfter 50, the cut comes at offset 150.
        const qint64 sent = m_pos - m_first;
        if (m_res.dropAfter >= 0 && sent >= m_res.dropAfter) {
            // abort() discards what is still queued, so flush() first hands the system as much as
            // it will take.
            m_socket->flush();
            m_socket->abort();
            return;
        }
        if (m_res.stallAfter >= 0 && sent >= m_res.stallAfter)
            return; // keeps the connection without sending
        if (m_pos >= m_end) {
            // Closes only when the queue is empty; until then a later bytesWritten leads back
            // here.
            if (m_socket->bytesToWrite() == 0)
                m_socket->disconnectFromHost();
            return;
        }
        qint64 n = qMin(kPiece, m_end - m_pos);
        // The piece is shortened to end exactly at the next limit, so the checks above meet it on
        // the following call.
        if (m_res.dropAfter >= 0)
            n = qMin(n, m_res.dropAfter - sent);
        if (m_res.stallAfter >= 0)
            n = qMin(n, m_res.stallAfter - sent);
        const bool trickling = m_res.trickleAfter >= 0 && sent >= m_res.trickleAfter;
        if (trickling)
            n = 1;
        else if (m_res.trickleAfter >= 0)
            n = qMin(n, m_res.trickleAfter - sent);
        const QByteArray piece = m_res.generatedSize >= 0 ? LoopbackHttpServer::patternBytes(m_pos, n)
                                                          : m_res.body.mid(int(m_pos), int(n));
        m_pos += n;
        m_socket->write(piece);
        const int delay = trickling ? m_res.trickleMs : m_res.chunkDelayMs;
        // Trickling uses the timer even with a delay of 0, so single bytes still go out one per
        // timer event.
        if (delay > 0 || trickling) {
            m_waiting = true;
            QTimer::singleShot(delay, this, [this] {
                m_waiting = false;
                pump();
            });
        }
    }

    QTcpSocket* m_socket;
    LoopbackHttpServer* m_owner;
    QByteArray m_head;
    bool m_answered = false;
    bool m_waiting = false;
    LoopbackHttpServer::Resource m_res;
    qint64 m_pos = 0;
    qint64 m_end = 0;
    qint64 m_first = 0;

};

// m_listener is the last member declared, so the lock and the lists exist before its thread can
// deliver a connection.
LoopbackHttpServer::LoopbackHttpServer(quint16 wantedPort)
    : m_listener(new LoopbackListener(wantedPort,
                                      [this](QTcpSocket* socket) { new LoopbackConnection(socket, this); }))
{
    m_port = m_listener->port();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // No connection may outlive what it answers from.
    m_listener.reset();
}

void LoopbackHttpServer::setResource(const QString& path, const Resource& resource)
{
    QMutexLocker lock(&m_lock);
    for (auto& entry : m_resources) {
        if (entry.first == path) {
            entry.second = resource;
            return;
        }
    }
    m_resources.append(qMakePair(path, resource));
}

// Takes no lock itself: the other overload does, and m_lock is not recursive.
void LoopbackHttpServer::setResource(const QString& path, const QByteArray& body)
{
    Resource r;
    r.body = body;
    setResource(path, r);
}

void LoopbackHttpServer::serveFolder(const QString& folder, int chunkDelayMs)
{
    QMutexLocker lock(&m_lock);
    m_folder = folder;
    m_folderDelayMs = chunkDelayMs;
}

QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    QMutexLocker lock(&m_lock);
    return m_requests;
}

void LoopbackHttpServer::noteDelivered(qint64 bytes)
{
    m_delivered.fetch_add(bytes);
}

qint64 LoopbackHttpServer::bytesDelivered() const
{
    return m_delivered.load();
}

// Counts exact matches of the path as sent, including any query string.
int LoopbackHttpServer::requestCount(const QString& path) const
{
    QMutexLocker lock(&m_lock);
    int n = 0;
    for (const Request& r : m_requests)
        n += QString::fromLatin1(r.path) == path ? 1 : 0;
    return n;
}

// The shifted term changes the pattern every 64 KiB, which would otherwise repeat every 256 bytes:
// index 0 gives 7, index 65536 gives 8.
char LoopbackHttpServer::patternByte(qint64 index)
{
    return char((index * 31 + (index >> 16) + 7) & 0xff);
}

QByteArray LoopbackHttpServer::patternBytes(qint64 from, qint64 count)
{
    QByteArray out(int(count), Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        out[int(i)] = patternByte(from + i);
    return out;
}

// Registered resources win over files of the folder. The lock is held while a file is read, so
// other calls that need it wait.
bool LoopbackHttpServer::lookup(const QByteArray& path, Resource* out) const
{
    QMutexLocker lock(&m_lock);
    const QString p = QString::fromLatin1(path);
    for (const auto& entry : m_resources) {
        if (entry.first == p) {
            *out = entry.second;
            return true;
        }
    }
    if (m_folder.isEmpty() || !p.startsWith(QLatin1Char('/')))
        return false;
    const QString name = p.mid(1);
    // Only names directly in the folder match: "/", "/a/b" and "/.x" are not found.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return false;
    const QFileInfo info(QDir(m_folder).filePath(name));
    if (!info.isFile() || info.isSymLink())
        return false;
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Resource r;
    r.body = f.readAll();
    r.chunkDelayMs = m_folderDelayMs;
    *out = r;
    return true;
}

void LoopbackHttpServer::record(const Request& request)
{
    QMutexLocker lock(&m_lock);
    m_requests.append(request);
}
