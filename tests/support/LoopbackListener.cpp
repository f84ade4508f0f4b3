/*
 * Runs a TCP server in a thread of its own and passes each accepted socket to a callback there.
 * The constructor starts the thread and blocks until the worker has tried to listen, so the port
 * is final when it returns.
 */
#include "LoopbackListener.h"

#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

class LoopbackListenerWorker : public QObject {
public:
    explicit LoopbackListenerWorker(std::function<void(QTcpSocket*)> accept) : m_accept(std::move(accept)) {}

    void listen(quint16* port, QSemaphore* ready)
    {
        m_server = new QTcpServer(this);
        // serverPort() is 0 when listening failed.
        m_server->listen(QHostAddress::LocalHost, *port);
        *port = m_server->serverPort();
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                m_accept(socket);
        });
        ready->release();
    }

private:
    std::function<void(QTcpSocket*)> m_accept;
    QTcpServer* m_server = nullptr;
};

LoopbackListener::LoopbackListener(quint16 wantedPort, std::function<void(QTcpSocket*)> accept)
{
    m_thread = new QThread;
    auto* worker = new LoopbackListenerWorker(std::move(accept));
    worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start();
    QSemaphore ready;
    quint16 port = wantedPort;
    QMetaObject::invokeMethod(worker, [worker, &port, &ready] { worker->listen(&port, &ready); },
                              Qt::QueuedConnection);
    // The queued call writes to port and ready on this stack, so returning before the release
    // would leave it with dangling references.
    ready.acquire();
    m_port = port;
}

// The finished signal has the worker deleted, and with it the server and the sockets it still
// owns. The wait is needed because a running QThread must not be deleted.
LoopbackListener::~LoopbackListener()
{
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QByteArray LoopbackListener::reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
