#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests and hand-run checks: it
// serves registered resources on its own thread, honours "Range: bytes=N-"
// (206, or 416 past the end), and can misbehave on purpose (a fixed status,
// a 200 to a range request, a connection dropped or stalled mid-body, slow
// chunks). Large bodies can be generated instead of held in memory. Each
// request is recorded with its Range and Authorization headers and its body
// (read by Content-Length before the answer).

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class LoopbackListener;

class LoopbackHttpServer {
public:
    struct Resource {
        QByteArray body;            // served as is, unless generatedSize >= 0
        qint64 generatedSize = -1;  // body made on the fly: byte i is patternByte(i)
        int status = 0;             // 0: 200, or 206/416 by the range; else this status
        bool ignoreRange = false;   // answer 200 with the whole body to a range request
        qint64 dropAfter = -1;      // close the connection after that many body bytes
        qint64 stallAfter = -1;     // stop sending (connection kept) after that many body bytes
        int chunkDelayMs = 0;       // pause between 64 KiB pieces of the body
        qint64 trickleAfter = -1;   // after that many body bytes, one byte each trickleMs
        int trickleMs = 1000;
        QByteArray location;        // sent as "Location" (redirects)
        QByteArray contentType = "application/octet-stream";
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray range; // the Range header, empty when none
        QByteArray authorization; // the Authorization header, empty when none
        QByteArray body;  // the request body (by Content-Length, at most 1 MiB)
    };

    // Port 0: any free port. port() is 0 when the wanted one was taken.
    explicit LoopbackHttpServer(quint16 wantedPort = 0);
    ~LoopbackHttpServer();

    void setResource(const QString& path, const Resource& resource);
    void setResource(const QString& path, const QByteArray& body);
    // Serves every regular file of a folder (not below it) as "/<name>",
    // each 64 KiB piece after chunkDelayMs.
    void serveFolder(const QString& folder, int chunkDelayMs = 0);
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path (which starts with "/").
    QString url(const QString& path) const;

    QList<Request> requests() const;
    int requestCount(const QString& path) const;
    // Bytes of answers (heads and bodies) the system has taken from the
    // server's connections so far: what a client reading them could have.
    qint64 bytesDelivered() const;

    static char patternByte(qint64 index);
    static QByteArray patternBytes(qint64 from, qint64 count);

    // Used by the server's connections.
    bool lookup(const QByteArray& path, Resource* out) const;
    void record(const Request& request);
    void noteDelivered(qint64 bytes);

private:
    mutable QMutex m_lock;
    QList<QPair<QString, Resource>> m_resources;
    QString m_folder;
    int m_folderDelayMs = 0;
    QList<Request> m_requests;
    quint16 m_port = 0;
    std::atomic<qint64> m_delivered{0};
    std::unique_ptr<LoopbackListener> m_listener;
};
