#pragma once
// The service client's HTTP layer: one blocking libcurl transfer in the
// calling thread. Plain http goes only to loopback hosts; https always
// verifies the peer and its host name. Redirects are not followed.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace CloudHttp {

// Whether credentials may be sent to this address: https with a host, or
// http to 127.0.0.0/8, ::1 or "localhost".
bool addressAllowed(const QUrl& url);

struct Request {
    QByteArray method = "GET";
    QUrl url;
    QList<QByteArray> headers;   // "Name: value" lines
    QByteArray body;             // sent for POST
    qint64 maxBody = 16 * 1024 * 1024;  // bytes of the reply kept (without a sink)
    int connectSeconds = 30;
    int stallSeconds = 60;       // a transfer without data for that long is broken
    // Called for every piece of the body instead of keeping it; false stops
    // the transfer. `status` is the reply's status code.
    std::function<bool(int status, const QByteArray& contentRange, const char* data, size_t size)> sink;
    // Asked while the transfer runs; false stops it.
    std::function<bool()> keepGoing;
};

struct Reply {
    int status = 0;            // 0: no reply
    bool refused = false;      // the address was not allowed: nothing was sent
    bool stopped = false;      // keepGoing or the sink answered false
    bool tooLarge = false;     // the body went past maxBody
    bool heldBack = false;     // keepGoing kept the transfer waiting (a pause) for a second or more
    QByteArray body;
    QByteArray contentRange;
    QString error;             // why no complete reply came (never a credential)
    bool complete() const { return status != 0 && !stopped && !tooLarge && error.isEmpty(); }
};

Reply perform(const Request& request);

// Test seam (fuzzing the reply readers): when set, an allowed request is
// answered by this function instead of the network. It gives the status, the
// Content-Range and the whole body (status 0: nobody answered); the body then
// reaches the request's sink in pieces, or is kept within maxBody, as a real
// transfer would.
using Transport = std::function<Reply(const Request&)>;
void setTransportForTest(Transport transport);

// Process-wide libcurl set-up; call once from the main thread before any transfer.
void globalInit();

} // namespace CloudHttp
