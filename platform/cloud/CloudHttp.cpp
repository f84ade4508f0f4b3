/*
 * Carries out one HTTP request and gathers the outcome in a Reply. perform checks the address
 * first, then either hands the request to the test transport or runs a libcurl transfer whose
 * callbacks share one Transfer on the stack. onHeader notes the status and range that onBody then
 * passes to the sink along with the data, while onProgress lets keepGoing end the transfer. Flags
 * set by the callbacks tell a deliberate stop from a failure afterwards.
 */
#include "CloudHttp.h"

#include "ServiceAddress.h"

#include <QElapsedTimer>


#include <curl/curl.h>

#include <mutex>

namespace CloudHttp {

namespace {

// Borrows the request and the reply, so both must outlive curl_easy_perform. The status and range
// collected here are copied into the reply only after the transfer.
struct Transfer {
    const Request* request = nullptr;
    Reply* reply = nullptr;
    int status = 0;
    QByteArray contentRange;
    bool sinkStopped = false;
};

// libcurl hands over one header line at a time without a terminating null, hence the explicit
// length. The full n must be returned even when the line was cut at 8192 bytes, because any other
// value aborts the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, int(qMin<size_t>(n, 8192))).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new reply (after an interim one): forget what came before.
        const QList<QByteArray> parts = line.split(' ');
        // "HTTP/1.1 206 Partial Content" gives 206; a line without a second part gives 0.
        t->status = parts.value(1).toInt();
        t->contentRange.clear();
    } else {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-range")
            t->contentRange = line.mid(colon + 1).trimmed().left(200);
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->request->sink) {
        // Returning 0 for a non-empty piece makes libcurl fail with a write error; the flag
        // records that the sink asked for it.
        if (!t->request->sink(t->status, t->contentRange, data, n)) {
            t->sinkStopped = true;
            return 0;
        }
        return n;
    }
    // Tested before appending, so the kept body never exceeds maxBody: with a limit of 10 and 8
    // bytes kept, a piece of 3 is dropped whole.
    if (qint64(t->reply->body.size()) + qint64(n) > t->request->maxBody) {
        t->reply->tooLarge = true;
        return 0;
    }
    t->reply->body.append(data, int(n));
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (!t->request->keepGoing)
        return 0;
    // keepGoing may block, so each call is timed on its own: one wait of 1000 ms sets heldBack,
    // while several shorter waits are not added up.
    QElapsedTimer held;
    held.start();
    const bool go = t->request->keepGoing();
    if (held.elapsed() >= 1000)
        t->reply->heldBack = true;
    if (!go) {
        t->sinkStopped = true;
        return 1;
    }
    return 0;
}

// An empty function means the real network is used. No lock guards it, so set it while no request
// is running.
Transport& testTransport()
{
    static Transport transport;
    return transport;
}

// Replays the ready-made body in pieces of 16 KiB: 40000 bytes arrive as 16384, 16384 and 7232.
// keepGoing is asked before each piece, so an empty body never asks it.
Reply performByTransport(const Request& request)
{
    Reply reply = testTransport()(request);
    if (reply.status == 0)
        return reply;
    const QByteArray body = reply.body;
    reply.body.clear();
    constexpr int kPiece = 16 * 1024;
    for (int at = 0; at < body.size(); at += kPiece) {
        const int n = qMin(kPiece, body.size() - at);
        if (request.keepGoing && !request.keepGoing()) {
            reply.stopped = true;
            break;
        }
        if (request.sink) {
            if (!request.sink(reply.status, reply.contentRange, body.constData() + at, size_t(n))) {
                reply.stopped = true;
                break;
            }
        } else if (qint64(reply.body.size()) + n > request.maxBody) {
            reply.tooLarge = true;
            break;
        } else {
            reply.body.append(body.constData() + at, n);
        }
    }
    return reply;
}

} // namespace

void setTransportForTest(Transport transport)
{
    testTransport() = std::move(transport);
}

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool addressAllowed(const QUrl& url)
{
    return serviceaddress::isAllowed(url);
}

Reply perform(const Request& request)
{
    Reply reply;
    if (!addressAllowed(request.url)) {
        reply.refused = true;
        reply.error = QStringLiteral("the address is neither https nor a loopback http address");
        return reply;
    }
    if (testTransport())
        return performByTransport(request);
    globalInit();
    CURL* curl = curl_easy_init();
    if (!curl) {
        reply.error = QStringLiteral("no transfer handle");
        return reply;
    }
    Transfer t;
    t.request = &request;
    t.reply = &reply;
    const QByteArray url = request.url.toEncoded();
    const bool plain = request.url.scheme().toLower() == QLatin1String("http");
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for its timeouts, which matters when transfers run outside
    // the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A proxy in the environment must not see plain-text traffic meant for
    // this computer.
    if (plain)
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(qMax(1, request.connectSeconds)));
    // Less than one byte per second for stallSeconds ends the transfer; zero or a negative value
    // leaves this check off.
    if (request.stallSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(request.stallSeconds));
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // libcurl leaves progress calls off by default; without this line keepGoing would not be
    // asked.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the data, so request.body must stay unchanged
        // until the transfer returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
    curl_slist* headers = nullptr;
    // An empty Expect keeps a small POST in one exchange.
    headers = curl_slist_append(headers, "Expect:");
    for (const QByteArray& h : request.headers)
        headers = curl_slist_append(headers, h.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(curl);
    // The handle only borrows the header list, so it can be freed only once the transfer is over.
    curl_slist_free_all(headers);
    reply.status = t.status;
    reply.contentRange = t.contentRange;
    reply.stopped = t.sinkStopped;
    // A stop or an oversized body also surfaces as a curl error code, so the flags are tested
    // first and error stays empty for them.
    if (code != CURLE_OK && !reply.stopped && !reply.tooLarge) {
        reply.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
        if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)
            reply.status = 0;
    }
    curl_easy_cleanup(curl);
    return reply;
}

} // namespace CloudHttp
