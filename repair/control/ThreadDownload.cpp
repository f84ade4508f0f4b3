#include "ThreadDownload.h"

#include "CDevice.h"
#include "Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

#include <cstring>
#include <functional>
#include <mutex>

namespace {
constexpr long kMaxRedirects = 10;
// Progress goes to the owner's thread as queued signals: one per received
// block (16 KiB) would flood its event queue on a fast line.
constexpr qint64 kProgressEveryMs = 100;
// A whole answer of unknown length to a range request is held back up to
// this size: a hotspot's sign-in page is smaller, a firmware file larger.
constexpr int kPageLimit = 1024 * 1024;

std::mutex g_globalLock;
bool g_globalDone = false;

// "bytes 100-199/1000" → 100; -1 when it is not a byte range.
qint64 rangeStartOf(const QByteArray& value)
{
    const QByteArray v = value.trimmed();
    if (!v.toLower().startsWith("bytes "))
        return -1;
    const QByteArray span = v.mid(6).trimmed();
    const int dash = span.indexOf('-');
    if (dash <= 0)
        return -1;
    bool ok = false;
    const qint64 start = span.left(dash).toLongLong(&ok);
    return ok && start >= 0 ? start : -1;
}
} // namespace

// Everything one run touches lives here, owned by the worker thread. A run
// makes one request, or a few: a new one after a pause whose connection was
// closed, and one for the whole file after a part from the wrong byte.
namespace {
struct Transfer {
    Transfer(JobControl& control, ThreadDownload::Shared& sharedState,
             std::function<void(qint64, qint64)> progress)
        : job(control), shared(sharedState), report(std::move(progress))
    {
    }
    ~Transfer()
    {
        dropHandle();
        if (file.isOpen())
            file.close();
    }

    JobControl& job;
    ThreadDownload::Shared& shared;
    std::function<void(qint64, qint64)> report;
    CURL* handle = nullptr;
    QFile file;
    Sha1Stream hash;
    qint64 maxSize = 0;     // the bound of the whole file; 0: none
    qint64 existing = 0;    // bytes on disk before this answer's body
    // Per request:
    qint64 received = 0;    // body bytes written for this answer
    qint64 length = -1;     // the answer's announced body length
    qint64 rangeStart = -1; // from the last answer's Content-Range
    bool decided = false;   // the answer's status was looked at
    bool keepBody = false;  // the body goes into the file
    bool badRange = false;  // an answer that is not the file; the part stays
    bool wrongStart = false; // a 206 for another part than the one asked for
    bool holding = false;   // a whole file of unknown length, not yet taken
    QByteArray held;        // its first bytes, until they outweigh the part
    bool tooLarge = false;
    bool writeFailed = false;
    bool pauseApplied = false;
    bool pausedOnce = false; // held by a pause at some point
    qint64 reported = -1;    // the bytes of the last progress signal
    // Limits how often progress travels, in real time: not behaviour a
    // test clock should steer.
    QElapsedTimer sinceProgress;
    char error[CURL_ERROR_SIZE] = {};

    void dropHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
        handle = nullptr;
    }

    // Ready for the next request, continuing after the bytes now on disk.
    void nextRequest()
    {
        dropHandle();
        existing += received;
        received = 0;
        length = -1;
        rangeStart = -1;
        decided = keepBody = badRange = wrongStart = holding = tooLarge = false;
        held.clear();
        pauseApplied = pausedOnce = false;
        error[0] = '\0';
    }

    // The part on disk is thrown away: the body written next is byte 0.
    void startOver()
    {
        file.resize(0);
        file.seek(0);
        hash.reset();
        existing = 0;
    }

    void emitProgress()
    {
        sinceProgress.restart();
        reported = existing + received;
        report(existing + received, length >= 0 ? existing + length : 0);
    }

    bool overBound(qint64 more) const
    {
        return maxSize > 0 && existing + received + more > maxSize;
    }

    // Decides what the answer's body is for, before its first byte is kept.
    void decide()
    {
        decided = true;
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        curl_off_t announced = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        length = qint64(announced);
        if (code == 200 && existing > 0 && length >= 0 && length < existing) {
            // Not the whole file (a sign-in page of a hotspot, an empty
            // answer): the part on disk is worth more.
            Log("IOSFIX", 1, "a whole answer shorter than the part already here; the part is kept");
            badRange = true;
        } else if (code == 200 && existing > 0 && length < 0) {
            // The whole file of unknown length (chunked) instead of the
            // rest: taken once it is longer than the part or than any page
            // could be; until then the part stays.
            holding = true;
            keepBody = true;
        } else if (code == 200) {
            if (existing > 0) {
                // The whole file instead of its rest: start the file over,
                // never append it to the part already there.
                Log("IOSFIX", 1, "whole file sent instead of the rest, starting from byte 0");
                startOver();
            }
            keepBody = true;
        } else if (code == 206) {
            if (rangeStart == existing || (rangeStart < 0 && existing == 0)) {
                keepBody = true;
            } else {
                Log("IOSFIX", 1, "partial answer from %lld, expected %lld", rangeStart, existing);
                wrongStart = true;
            }
        }
        // Any other status: an error page, thrown away.
        if (keepBody && !holding && length >= 0 && overBound(length)) {
            Log("IOSFIX", 1, "the answer announces %lld bytes from %lld, more than the bound of %lld", length,
                existing, maxSize);
            tooLarge = true;
            keepBody = false;
        }
        if (keepBody && !holding)
            emitProgress();
    }

    // Writes body bytes to the file; false ends the transfer.
    bool store(const char* data, qint64 n)
    {
        if (overBound(n)) {
            Log("IOSFIX", 1, "the answer goes on past the bound of %lld bytes", maxSize);
            tooLarge = true;
            return false;
        }
        if (file.write(data, n) != n) {
            writeFailed = true;
            return false;
        }
        hash.update(data, n);
        received += n;
        if (received == length || sinceProgress.elapsed() >= kProgressEveryMs)
            emitProgress();
        return true;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        const QByteArray line(data, int(n));
        if (line.startsWith("HTTP/")) {
            // A new answer (after a redirect): its own headers count.
            t->rangeStart = -1;
        } else {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-range")
                t->rangeStart = rangeStartOf(line.mid(colon + 1));
        }
        return n;
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (t->job.stopRequested())
            return 0;
        if (!t->decided)
            t->decide();
        if (t->badRange || t->wrongStart || t->tooLarge)
            return 0;
        if (!t->keepBody)
            return n;
        if (t->shared.paused && !t->pauseApplied) {
            // Hold this block until resumed; libcurl keeps it.
            t->pauseApplied = true;
            t->pausedOnce = true;
            t->shared.hold = ThreadDownload::HeldInTransfer;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (t->holding) {
            t->held.append(data, int(n));
            if (t->held.size() < t->existing && t->held.size() <= kPageLimit)
                return n;
            Log("IOSFIX", 1, "whole file of unknown length sent instead of the rest, starting from byte 0");
            t->holding = false;
            t->startOver();
            const QByteArray bytes = std::move(t->held);
            t->held = QByteArray();
            return t->store(bytes.constData(), bytes.size()) ? n : 0;
        }
        return t->store(data, qint64(n)) ? n : 0;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* t = static_cast<Transfer*>(user);
        if (t->job.stopRequested())
            return 1;
        const bool paused = t->shared.paused;
        if (paused != t->pauseApplied) {
            t->pauseApplied = paused;
            if (paused)
                t->pausedOnce = true;
            curl_easy_pause(t->handle, paused ? CURLPAUSE_ALL : CURLPAUSE_CONT);
            t->shared.hold = paused ? ThreadDownload::HeldInTransfer : ThreadDownload::NotHeld;
        }
        return t->job.stopRequested() ? 1 : 0;
    }
};
} // namespace



namespace {
// What one run works from: copies, so the run never reads its owner.
struct Request {
    QString address;
    QString filePath;
    qint64 sizeLimit = 0;
    qint64 maxSize = 0;
    Sha1Stream known;
};

// Holds while paused; false once stopped.
bool waitWhilePaused(JobControl& job, ThreadDownload::Shared& shared)
{
    std::unique_lock<std::mutex> lock(shared.lock);
    if (shared.paused && !job.stopRequested())
        shared.hold = ThreadDownload::HeldBeforeRequest;
    shared.changed.wait(lock, [&] { return !shared.paused || job.stopRequested(); });
    shared.hold = ThreadDownload::NotHeld;
    return !job.stopRequested();
}

int perform(Transfer& t)
{
    // curl_easy_perform's own loop, with a wait that a stop or a pause
    // can cut short: a stop ends even a paused transfer at once, and a
    // pause or resume is applied (by the progress callback) without delay.
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, t.handle) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    {
        std::lock_guard<std::mutex> lock(t.shared.lock);
        t.shared.multi = multi;
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (!t.job.stopRequested()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (!running) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.handle)
                    result = msg->data.result;
            }
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(t.shared.lock);
        t.shared.multi = nullptr;
    }
    curl_multi_remove_handle(multi, t.handle);
    curl_multi_cleanup(multi);
    return result;
}

bool prepareRequest(Transfer& t, const QString& address)
{
    t.handle = curl_easy_init();
    if (!t.handle)
        return false;
    const QByteArray url = QUrl(address, QUrl::TolerantMode).toEncoded();
    CURL* h = t.handle;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error);
    // A line that takes no byte for minutes is given up (paused transfers
    // are not judged); the helper has a shorter stall timer of its own.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 300L);
    // The rest of the file is asked for with a plain range ("N-", 64-bit):
    // libcurl's own resume refuses a whole-file answer before its body, and
    // a server that ignores ranges must still give a complete file.
    if (t.existing > 0) {
        const QByteArray range = QByteArray::number(t.existing) + '-';
        curl_easy_setopt(h, CURLOPT_RANGE, range.constData()); // copied by libcurl
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    t.sinceProgress.start();
    return true;
}

// A step's answer when the run goes on; any other is the run's status.
constexpr int kGoOn = -1;

// The steps of one run over its transfer.
struct Run {
    Run(JobControl& control, const Request& request, ThreadDownload::Shared& sharedState,
        std::function<void(qint64, qint64)> report)
        : job(control), in(request), shared(sharedState), t(control, sharedState, std::move(report))
    {
    }

    // The part on disk made ready for the rest: opened, started over when
    // over a bound, its digest taken, the file at its end.
    int preparePart();
    // Requests until one answer ends the run.
    int requestAll();
    // What one finished request means: another request, or the status.
    int afterRequest(CURLcode rc, long code, bool haveCode);
    // The status an answer that ends the run gives.
    int answerStatus(CURLcode rc, long code, bool haveCode);

    JobControl& job;
    const Request& in;
    ThreadDownload::Shared& shared;
    Transfer t;
    ThreadDownload::Outcome out;
    bool askedWhole = false; // the one request for the whole file was made
};

int Run::preparePart()
{
    t.file.setFileName(in.filePath);
    if (!t.file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        Log("IOSFIX", 2, "download file cannot be opened: %s", t.file.errorString().toUtf8().constData());
        return ThreadDownload::TransferError;
    }
    t.existing = t.file.size();
    t.maxSize = in.maxSize;
    if ((in.sizeLimit > 0 && t.existing > in.sizeLimit) || (t.maxSize > 0 && t.existing > t.maxSize)) {
        t.file.resize(0);
        t.existing = 0;
    }
    // The digest covers the part already on disk: taken from an earlier
    // check when it covers exactly these bytes, else read once now.
    if (t.existing > 0 && in.known.size() == t.existing) {
        Log("IOSFIX", 1, "resuming at %lld bytes with the digest of an earlier check", t.existing);
        t.hash = in.known;
    } else if (t.existing > 0) {
        Log("IOSFIX", 1, "resuming at %lld bytes, reading the part on disk", t.existing);
    }
    if ((t.existing > 0 && t.hash.size() != t.existing && !t.hash.addFile(in.filePath, job.stopFlag()))
        || !t.file.seek(t.existing) || !waitWhilePaused(job, shared))
        return job.stopRequested() ? ThreadDownload::Stopped : ThreadDownload::TransferError;
    return kGoOn;
}

int Run::requestAll()
{
    for (;;) {
        if (!prepareRequest(t, in.address))
            return ThreadDownload::TransferError;
        const CURLcode rc = CURLcode(perform(t));
        long code = 0;
        const bool haveCode = curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0;
        out.httpCode = haveCode ? code : 0;
        const int status = afterRequest(rc, code, haveCode);
        if (status != kGoOn)
            return status;
    }
}

int Run::afterRequest(CURLcode rc, long code, bool haveCode)
{
    if (job.stopRequested())
        return ThreadDownload::Stopped;
    if (rc == CURLE_OK && (code == 200 || code == 206) && !t.decided)
        t.decide(); // an empty body: a 200 still replaces the file
    if (t.tooLarge) {
        // Not the file asked for, and no base for a later resume.
        t.file.close();
        QFile::remove(in.filePath);
        return ThreadDownload::TooLarge;
    }
    if (t.wrongStart && !askedWhole) {
        // A server that cannot serve the rest where it is asked for
        // gives the whole file instead; the part is worth nothing to it.
        Log("IOSFIX", 1, "asking for the whole file again, from byte 0");
        askedWhole = true;
        t.nextRequest();
        t.startOver();
        return kGoOn;
    }
    const bool transportError = rc != CURLE_OK && !t.badRange && !t.wrongStart && !t.writeFailed;
    if (transportError && (t.pausedOnce || shared.paused) && !t.holding) {
        // While held by a pause the server may close the connection (its
        // send time-out): the rest is asked for anew, not a failure. A
        // pause asked for just before the close counts too, applied or not.
        Log("IOSFIX", 1, "connection lost while paused (%s); asking for the rest from %lld",
            t.error[0] ? t.error : curl_easy_strerror(rc), t.existing + t.received);
        t.nextRequest();
        return waitWhilePaused(job, shared) ? kGoOn : ThreadDownload::Stopped;
    }
    return answerStatus(rc, code, haveCode);
}

int Run::answerStatus(CURLcode rc, long code, bool haveCode)
{
    if (rc != CURLE_OK) {
        Log("IOSFIX", 1, "download failed: %s (HTTP %ld)", t.error[0] ? t.error : curl_easy_strerror(rc), code);
        return t.badRange || t.wrongStart ? ThreadDownload::HttpError : ThreadDownload::TransferError;
    }
    if (!haveCode)
        return ThreadDownload::TransferError;
    if (code != 200 && code != 206) {
        Log("IOSFIX", 1, "download answered HTTP %ld", code);
        if (code == 416) {
            // The part on disk is longer than the file on the server.
            t.file.resize(0);
        }
        return ThreadDownload::HttpError;
    }
    if (t.badRange || t.wrongStart)
        return ThreadDownload::HttpError;
    if (t.holding) {
        // The whole answer ended shorter than the part: a page, not the
        // file; the part stays.
        Log("IOSFIX", 1, "a whole answer of %d bytes, shorter than the part already here; the part is kept",
            t.held.size());
        return ThreadDownload::HttpError;
    }
    // The last bytes of an answer of unknown length were not reported yet.
    if (t.reported != t.existing + t.received)
        t.emitProgress();
    t.file.close();
    out.sha1 = t.hash.hexDigest();
    return ThreadDownload::Done;
}

ThreadDownload::Outcome runSteps(JobControl& job, const Request& in, ThreadDownload::Shared& shared,
                                 std::function<void(qint64, qint64)> report)
{
    Log("IOSFIX", 1, " ThreadDownload run");
    if (!waitWhilePaused(job, shared)) {
        ThreadDownload::Outcome out;
        out.status = ThreadDownload::Stopped;
        return out;
    }
    Run run(job, in, shared, std::move(report));
    int status = run.preparePart();
    if (status == kGoOn)
        status = run.requestAll();
    run.out.status = status;
    if (status != ThreadDownload::Stopped)
        Log("IOSFIX", 1, " ThreadDownload run finished");
    return run.out;
}

ThreadDownload::Outcome runTransfer(JobControl& job, const Request& in, ThreadDownload::Shared& shared,
                                    std::function<void(qint64, qint64)> report)
{
    const ThreadDownload::Outcome out = runSteps(job, in, shared, std::move(report));
    // A run that ended without the file (a refused redirect, an error page,
    // a stop before the first byte) leaves no empty file behind: there is
    // nothing in it to resume. A part with bytes in it stays for the resume.
    if (out.status != ThreadDownload::Done) {
        const QFileInfo file(in.filePath);
        if (file.isFile() && !file.isSymLink() && file.size() == 0)
            QFile::remove(in.filePath);
    }
    return out;
}
} // namespace

void ThreadDownload::Shared::wake()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (multi)
            curl_multi_wakeup(static_cast<CURLM*>(multi));
    }
    changed.notify_all();
}

ThreadDownload::ThreadDownload(QObject* parent)
    : QObject(parent)
{
    connect(&m_job, &Job::finished, this, &ThreadDownload::finished);
}

ThreadDownload::~ThreadDownload()
{
    // The run owns its address, file and handle: it ends alone, and its
    // answer is never handed over.
    m_job.release();
    if (m_shared)
        m_shared->wake();
}

void ThreadDownload::globalInit()
{
    std::lock_guard<std::mutex> lock(g_globalLock);
    if (!g_globalDone && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
        g_globalDone = true;
}

void ThreadDownload::globalCleanup()
{
    std::lock_guard<std::mutex> lock(g_globalLock);
    if (g_globalDone) {
        curl_global_cleanup();
        g_globalDone = false;
    }
}

void ThreadDownload::startDownload(const QString& address, const QString& filePath, qint64 sizeLimit)
{
    if (m_job.isRunning())
        return;
    m_address = address;
    m_filePath = filePath;
    m_sizeLimit = sizeLimit;
    Log("IOSFIX", 1, "before pDownload download start");
    // The device layer is told here, in the owner's thread, never from the
    // worker.
    CDevice::instance()->firmwareRefresh();
    restart();
}

void ThreadDownload::restart()
{
    if (m_job.isRunning())
        return;
    globalInit();
    Request in;
    in.address = m_address;
    in.filePath = m_filePath;
    in.sizeLimit = m_sizeLimit;
    in.maxSize = m_maxSize;
    // A known hash serves one run only: the file may change afterwards.
    in.known = m_known;
    m_known.reset();
    m_ended = false;
    m_status = NotRun;
    m_httpCode = 0;
    m_sha1.clear();
    // Each run has its own: one let go of may still be ending.
    m_shared = std::make_shared<Shared>();
    m_shared->paused = m_paused;
    auto shared = m_shared;
    // Progress is posted: it runs only while the job still owns the run,
    // so this object is there.
    m_job.start(
        [in, shared, self = this](JobControl& job) {
            return runTransfer(job, in, *shared, [&job, self](qint64 received, qint64 total) {
                job.post([self, received, total] { emit self->sgProgress(received, total); });
            });
        },
        [this](Outcome out) {
            m_status = out.status;
            m_httpCode = out.httpCode;
            m_sha1 = out.sha1;
            m_ended = true;
            m_shared->hold = NotHeld;
        });
    QMetaObject::invokeMethod(this, [this] { emit started(); }, Qt::QueuedConnection);
}

void ThreadDownload::stop()
{
    if (!m_job.isRunning())
        return;
    m_job.stop();
    m_shared->wake();
}

void ThreadDownload::setPaused(bool paused)
{
    m_paused = paused;
    if (m_shared) {
        m_shared->paused = paused;
        m_shared->wake();
    }
}

QString ThreadDownload::sha1() const
{
    return m_status == Done ? m_sha1 : QString();
}
