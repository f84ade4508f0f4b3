#include "FeedbackPost.h"

#include "ServiceAddress.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace feedbacksender {

namespace {

// The elements a feedback file may carry besides its attachments. Anything
// else in the file is not ours and is not sent.
const char* const kTextFields[] = {
    "brand_id", "product_id", "product_version", "product_name", "affiliate_id", "os", "type", "level",
    "email", "content", "name", "summary", "rating", "url",
};

bool isTextField(const QString& name)
{
    for (const char* field : kTextFields) {
        if (name == QLatin1String(field))
            return true;
    }
    return false;
}

struct Feedback {
    QList<QPair<QByteArray, QByteArray>> fields; // element name, UTF-8 text, in file order
    QList<QPair<QByteArray, QString>> files;     // part name ("attach_file"/"log_file"), path
    QString url;
    int urlCount = 0;
};

enum class ReadResult { Ok, Missing, Link, NotRegular, TooLarge, Unreadable };

QString reasonText(ReadResult r)
{
    switch (r) {
    case ReadResult::Ok:
        return QString();
    case ReadResult::Missing:
        return QStringLiteral("not found");
    case ReadResult::Link:
        return QStringLiteral("a link");
    case ReadResult::NotRegular:
        return QStringLiteral("not a regular file");
    case ReadResult::TooLarge:
        return QStringLiteral("too large");
    case ReadResult::Unreadable:
        return QStringLiteral("unreadable");
    }
    return QString();
}

// Reads one regular file without following a link at its last step. With
// tail > 0 only the newest `tail` bytes of a longer file are kept, starting
// at a whole line when there is one; otherwise a file above maxSize is not
// read at all. The size seen when the file was opened is what is read, so
// a log that grows meanwhile cannot push the read past its bound.
ReadResult readRegularFile(const QString& path, qint64 maxSize, qint64 tail, QByteArray* out)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before;
    if (::lstat(native.constData(), &before) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Unreadable;
    if (S_ISLNK(before.st_mode))
        return ReadResult::Link;
    if (!S_ISREG(before.st_mode))
        return ReadResult::NotRegular;
    // Non-blocking, so that something swapped in for the file (a pipe)
    // cannot hold the program at the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ELOOP ? ReadResult::Link : ReadResult::Unreadable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
        ::close(fd);
        return ReadResult::NotRegular;
    }
    const qint64 size = st.st_size;
    qint64 from = 0;
    bool cut = false;
    if (tail > 0 && size > tail) {
        // One byte more than the tail, to see whether the tail starts a line.
        from = size - tail - 1;
        cut = true;
    } else if (size > maxSize) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    QByteArray data;
    data.resize(int(size - from));
    qint64 got = 0;
    while (got < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + got, size_t(data.size() - got), off_t(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return ReadResult::Unreadable;
        }
        if (n == 0)
            break; // the file shrank meanwhile: send what is there
        got += n;
    }
    ::close(fd);
    data.truncate(int(got));
    if (cut && !data.isEmpty()) {
        const int newline = data.indexOf('\n');
        // Drop the partial first line, unless the whole tail is one line.
        if (newline >= 0 && newline < data.size() - 1)
            data.remove(0, newline + 1);
        else
            data.remove(0, 1);
    }
    *out = data;
    return ReadResult::Ok;
}

// The feedback file: a <feedback> root whose children hold text only. A
// document type is refused, so no entity can be declared and expanded.
bool parseFeedback(const QByteArray& bytes, Feedback* fb)
{
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            return false;
        if (token == QXmlStreamReader::StartElement)
            break;
    }
    if (xml.hasError() || !xml.isStartElement() || xml.name() != QLatin1String("feedback"))
        return false;
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError())
            return false;
        if (name == QLatin1String("attach_file") || name == QLatin1String("log_file")) {
            if (!text.isEmpty())
                fb->files.append(qMakePair(name.toLatin1(), text));
        } else if (isTextField(name)) {
            fb->fields.append(qMakePair(name.toLatin1(), text.toUtf8()));
            if (name == QLatin1String("url")) {
                fb->url = text.trimmed();
                ++fb->urlCount;
            }
        }
    }
    if (xml.hasError())
        return false;
    // Nothing but comments and blanks may follow the root.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::DTD)
            return false;
    }
    return !xml.hasError();
}

// Bytes handed to the HTTP library for one part, read from memory.
struct Blob {
    QByteArray data;
    qint64 pos = 0;
};

size_t readBlob(char* buffer, size_t size, size_t count, void* arg)
{
    Blob* blob = static_cast<Blob*>(arg);
    const qint64 want = qint64(size) * qint64(count);
    const qint64 n = qMin(want, qint64(blob->data.size()) - blob->pos);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, blob->data.constData() + blob->pos, size_t(n));
    blob->pos += n;
    return size_t(n);
}

int seekBlob(void* arg, curl_off_t offset, int origin)
{
    Blob* blob = static_cast<Blob*>(arg);
    qint64 base = 0;
    if (origin == SEEK_CUR)
        base = blob->pos;
    else if (origin == SEEK_END)
        base = blob->data.size();
    const qint64 to = base + qint64(offset);
    if (to < 0 || to > blob->data.size())
        return CURL_SEEKFUNC_FAIL;
    blob->pos = to;
    return CURL_SEEKFUNC_OK;
}

size_t dropBody(char*, size_t size, size_t count, void*)
{
    return size * count; // the server's answer is not needed beyond its status
}

struct CurlGlobal {
    CurlGlobal() { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }
    ~CurlGlobal()
    {
        if (ok)
            curl_global_cleanup();
    }
    bool ok = false;
};

// The address must pass the same rule read both by Qt and by the HTTP
// library, which then uses exactly the address it checked: two readings of
// one odd text can never lead to two different hosts.
bool allowedAddress(const QString& text, CURLU* parsed)
{
    if (text.isEmpty() || !serviceaddress::isAllowed(QUrl(text, QUrl::StrictMode)))
        return false;
    const QByteArray utf8 = text.toUtf8();
    if (curl_url_set(parsed, CURLUPART_URL, utf8.constData(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    char* host = nullptr;
    bool ok = false;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const QString s = QString::fromUtf8(scheme).toLower();
        QString h = QString::fromUtf8(host);
        if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
            h = h.mid(1, h.size() - 2);
        ok = !h.isEmpty()
            && (s == QLatin1String("https") || (s == QLatin1String("http") && serviceaddress::isLoopbackHost(h)));
    }
    curl_free(scheme);
    curl_free(host);
    return ok;
}

bool isLogFile(const QByteArray& part, const QString& path)
{
    return part == "log_file" || QFileInfo(path).fileName() == QLatin1String("logRepair");
}

int fail(QString* message, int code, const QString& text)
{
    if (message)
        *message = text;
    return code;
}

// The attachments, in file order, within their bounds; whatever is left out
// is named (in `skipped`) to the receiver.
struct Attachments {
    std::vector<std::unique_ptr<Blob>> blobs;
    QList<QPair<QByteArray, QString>> parts; // part name, file name; blob of the same index
    QStringList skipped;
};

Attachments readAttachments(const Feedback& fb, const Limits& limits)
{
    Attachments out;
    qint64 total = 0;
    for (const auto& file : fb.files) {
        const QString name = QFileInfo(file.second).fileName();
        if (!QFileInfo(file.second).isAbsolute()) {
            out.skipped << QStringLiteral("%1: not an absolute path").arg(name);
            continue;
        }
        auto blob = std::make_unique<Blob>();
        const qint64 tail = isLogFile(file.first, file.second) ? limits.logTail : 0;
        const ReadResult r = readRegularFile(file.second, limits.attachment, tail, &blob->data);
        if (r != ReadResult::Ok) {
            out.skipped << QStringLiteral("%1: %2").arg(name, reasonText(r));
            continue;
        }
        if (blob->data.size() > limits.attachment) {
            out.skipped << QStringLiteral("%1: too large").arg(name);
            continue;
        }
        if (total + blob->data.size() > limits.attachmentsTotal) {
            out.skipped << QStringLiteral("%1: over the total size of the attachments").arg(name);
            continue;
        }
        total += blob->data.size();
        out.parts.append(qMakePair(file.first, name));
        out.blobs.push_back(std::move(blob));
    }
    return out;
}

bool addTextPart(curl_mime* mime, const char* name, const QByteArray& text)
{
    curl_mimepart* part = curl_mime_addpart(mime);
    return part && curl_mime_name(part, name) == CURLE_OK
        && curl_mime_data(part, text.constData(), size_t(text.size())) == CURLE_OK
        && curl_mime_type(part, "text/plain; charset=utf-8") == CURLE_OK;
}

// The form: the fields, the list of what was left out, then the files.
bool buildForm(curl_mime* mime, const Feedback& fb, const Attachments& files)
{
    bool built = true;
    for (const auto& field : fb.fields)
        built = built && addTextPart(mime, field.first.constData(), field.second);
    if (!files.skipped.isEmpty())
        built = built && addTextPart(mime, "skipped_files", files.skipped.join(QLatin1Char('\n')).toUtf8());
    for (int i = 0; i < files.parts.size(); ++i) {
        Blob* blob = files.blobs[size_t(i)].get();
        const QByteArray fileName = files.parts.at(i).second.toUtf8();
        curl_mimepart* part = curl_mime_addpart(mime);
        built = built && part && curl_mime_name(part, files.parts.at(i).first.constData()) == CURLE_OK
            && curl_mime_filename(part, fileName.constData()) == CURLE_OK
            && curl_mime_type(part, "application/octet-stream") == CURLE_OK
            && curl_mime_data_cb(part, curl_off_t(blob->data.size()), readBlob, seekBlob, nullptr, blob) == CURLE_OK;
    }
    return built;
}

// The transfer's rules: this address only, no redirects, checked peers,
// bounded times.
bool setTransferOptions(CURL* h, CURLU* url, curl_mime* mime, curl_slist* headers, const Limits& limits,
                        const QString& address)
{
    bool set = curl_easy_setopt(h, CURLOPT_CURLU, url) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http") == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.totalSeconds) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_MIMEPOST, mime) == CURLE_OK;
    set = set && headers && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_USERAGENT, "kalderon-feedback-sender") == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropBody) == CURLE_OK;
    // This computer's own server is reached directly, never through a proxy
    // named in the environment.
    if (QUrl(address).scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        set = set && curl_easy_setopt(h, CURLOPT_NOPROXY, "*") == CURLE_OK;
    return set;
}

} // namespace

int sendFeedbackFile(const QString& path, QString* message)
{
    return sendFeedbackFile(path, message, Limits());
}

int sendFeedbackFile(const QString& path, QString* message, const Limits& limits)
{
    if (message)
        message->clear();

    QByteArray bytes;
    const ReadResult fileRead = readRegularFile(path, limits.feedbackFile, 0, &bytes);
    if (fileRead != ReadResult::Ok)
        return fail(message, BadFile, QStringLiteral("the feedback file is %1").arg(reasonText(fileRead)));
    Feedback fb;
    if (!parseFeedback(bytes, &fb))
        return fail(message, BadFile, QStringLiteral("the feedback file is not a feedback document"));
    if (fb.urlCount > 1)
        return fail(message, BadFile, QStringLiteral("the feedback file names more than one address"));

    CurlGlobal global;
    if (!global.ok)
        return fail(message, SetupFailed, QStringLiteral("the HTTP library could not be started"));
    std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
    if (!url)
        return fail(message, SetupFailed, QStringLiteral("out of memory"));
    if (fb.url.isEmpty())
        return fail(message, NoAddress, QStringLiteral("the feedback file names no address"));
    if (!allowedAddress(fb.url, url.get()))
        return fail(message, NoAddress,
                    QStringLiteral("the feedback address is neither HTTPS nor HTTP to this computer; nothing was sent"));

    const Attachments files = readAttachments(fb, limits);
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return fail(message, SetupFailed, QStringLiteral("the HTTP library could not be started"));
    std::unique_ptr<curl_mime, void (*)(curl_mime*)> mime(curl_mime_init(curl.get()), curl_mime_free);
    if (!mime)
        return fail(message, SetupFailed, QStringLiteral("out of memory"));
    if (!buildForm(mime.get(), fb, files))
        return fail(message, SetupFailed, QStringLiteral("the request could not be prepared"));

    CURL* h = curl.get();
    struct curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);
    if (!setTransferOptions(h, url.get(), mime.get(), headers, limits, fb.url))
        return fail(message, SetupFailed, QStringLiteral("the request could not be prepared"));

    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
        return fail(message, NetworkFailure,
                    QStringLiteral("the feedback could not be sent: %1").arg(QString::fromUtf8(curl_easy_strerror(result))));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return fail(message, Refused, QStringLiteral("the server refused the feedback (HTTP status %1)").arg(status));

    // Sent: the file holds the user's email address and text, so it goes.
    if (!QFile::remove(path))
        return fail(message, Sent, QStringLiteral("sent, but the feedback file could not be removed"));
    return Sent;
}

} // namespace feedbacksender
