/*
 * Serves device backups from local folders over HTTP on the loopback address, with faults a test
 * can switch on while it runs. The listener's callback wraps a socket in a connection object,
 * which parses one request at a time, records it, waits out latency and freezes, then asks the
 * server for a reply. A reply carries either JSON or a file path with a byte span, which the
 * connection streams as the socket drains. Accounts, backups, tokens and fault settings sit behind
 * one mutex. An account must exist before a backup is added to it, and a client needs a token from
 * /auth before it can list or download.
 */
#include "LoopbackCloudServer.h"

#include "LoopbackListener.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <plist/plist.h>

#include <cstdlib>

namespace {
// The largest read from a file in one step of pump(), which also stops feeding the socket while
// more than four of these are queued.
const qint64 kPiece = 64 * 1024;
// A head that grows past this without its closing blank line ends the connection, so the input
// buffer cannot collect an endless one.
const int kHeadLimit = 64 * 1024;
const qint64 kBodyLimit = 1024 * 1024;
const qint64 kPlistLimit = 16 * 1024 * 1024;
const int kFileLimit = 500000;  // what a listing may hold
const qint64 kMacEpoch = 978307200;  // 2001-01-01 in seconds since 1970


// Gives {"error":"backup"} and the like; the word tells apart refusals that share a status, such
// as the 404s for path, backup and file.
QByteArray errorJson(const QString& what)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), what}}).toJson(QJsonDocument::Compact);
}

// The id becomes one segment of /backups/ID/files, so it may hold neither a slash nor a question
// mark, where answer() splits the target.
bool validBackupId(const QString& id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]{1,128}$"));
    return re.match(id).hasMatch();
}

// Only names like these are turned into a path under the backup folder.
bool validFileId(const QString& id)
{
    // Two characters at least, because the first two also name the subfolder; letters and digits
    // alone leave no way to write a slash or "..".
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{2,128}$"));
    return re.match(id).hasMatch();
}

// A regular file that is not a link, read whole when not larger than limit.
bool readSmallFile(const QString& path, qint64 limit, QByteArray* out)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > limit)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = f.read(limit + 1);
    // One byte more than the limit was asked for, so a file that grew after the size check comes
    // out too long and is refused instead of being passed on cut short.
    return out->size() <= limit;
}

// Owns a parsed plist tree. p stays null when the data is empty or does not parse, so callers test
// it first. Nodes looked up in the tree belong to it and die with the holder.
struct PlistHolder {
    plist_t p = nullptr;
    explicit PlistHolder(const QByteArray& data)
    {
        if (!data.isEmpty())
            plist_from_memory(data.constData(), uint32_t(data.size()), &p);
    }
    ~PlistHolder()
    {
        if (p)
            plist_free(p);
    }
};

// A missing key and a value of another type both give a null string, so callers need no check of
// their own.
QString plistString(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return QString();
    char* value = nullptr;
    plist_get_string_val(node, &value);
    const QString out = QString::fromUtf8(value);
    // libplist hands out an allocated copy that the caller must free; the QString made above has
    // its own.
    std::free(value);
    return out;
}

// Callers pass the present value as the fallback, so a missing or differently typed entry leaves
// it as it was.
qint64 plistUint(plist_t dict, const char* key, qint64 fallback)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return fallback;
    uint64_t v = 0;
    plist_get_uint_val(node, &v);
    return qint64(v);
}

// Mode and modification time from Manifest.db's archived MBFile.
void readFileBlob(const QByteArray& blob, int* mode, qint64* modified)
{
    // Each early return below leaves both outputs untouched, so the caller's defaults stand when
    // the blob is empty or has another shape.
    PlistHolder root(blob);
    if (!root.p || plist_get_node_type(root.p) != PLIST_DICT)
        return;
    plist_t objects = plist_dict_get_item(root.p, "$objects");
    plist_t top = plist_dict_get_item(root.p, "$top");
    // In a keyed archive the root is not the object itself but a UID, an index into $objects: a
    // root of UID 1 means the record is $objects[1].
    plist_t rootRef = top && plist_get_node_type(top) == PLIST_DICT ? plist_dict_get_item(top, "root") : nullptr;
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !rootRef
        || plist_get_node_type(rootRef) != PLIST_UID)
        return;
    uint64_t index = 0;
    plist_get_uid_val(rootRef, &index);
    // Compared at full 64-bit width before the cast below narrows it, so a huge index cannot wrap
    // round to a valid one.
    if (index >= plist_array_get_size(objects))
        return;
    plist_t file = plist_array_get_item(objects, uint32_t(index));
    if (!file || plist_get_node_type(file) != PLIST_DICT)
        return;
    *mode = int(plistUint(file, "Mode", *mode));
    *modified = plistUint(file, "LastModified", *modified);
}

// Goes by prefix: "iPhone12,1" gives "iPhone". A type with none of the three prefixes gives a null
// string.
QString classOf(const QString& productType)
{
    for (const char* c : {"iPhone", "iPad", "iPod"}) {
        if (productType.startsWith(QLatin1String(c)))
            return QLatin1String(c);
    }
    return QString();
}
} // namespace

// ----------------------------------------------------------------- connection

// One client connection: requests one after another (kept alive unless the
// client asks to close), each answered after the server's latency.
class CloudConnection : public QObject {
public:
    // Being a child of the socket, the connection lives exactly as long as the socket does. The
    // generation is noted now so that a later restart() can be noticed.
    CloudConnection(QTcpSocket* socket, LoopbackCloudServer* owner)
        : QObject(socket), m_socket(socket), m_owner(owner), m_generation(owner->generation())
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        // The socket is the sender of this signal, so it must not be deleted on the spot. Its
        // deletion takes this object along, and with it the pending timers that use it as their
        // context.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    // Bytes that arrive while a request is being answered only pile up in m_in; finish() looks at
    // them afterwards, which keeps answers in the order of the requests.
    void onRead()
    {
        m_in += m_socket->readAll();
        if (!m_busy)
            nextRequest();
    }

    // A connection of the server before a restart is gone.
    bool outlived()
    {
        if (m_generation == m_owner->generation())
            return false;
        // Cleared before the abort so that a pump() still to come, from a signal or a timer,
        // returns at once.
        m_sending = false;
        m_file.close();
        m_socket->abort();
        return true;
    }

    // Tries to take one whole request off m_in. Until head and body are both complete nothing is
    // removed and m_busy stays false, so the next readyRead parses again from the start.
    void nextRequest()
    {
        if (outlived())
            return;
        const int end = m_in.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_in.size() > kHeadLimit)
                m_socket->abort();
            return;
        }
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off. The first line gives method, target and version; value() yields an empty part where
        // one is missing.
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        QByteArray authorization, range, connection;
        qint64 length = 0;
        bool chunked = false;
        // Names are lowered because HTTP header names ignore case. A repeated header overwrites
        // the earlier one, and any transfer-encoding counts as chunked whatever its value.
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "authorization")
                authorization = value;
            else if (name == "range")
                range = value;
            else if (name == "connection")
                connection = value.toLower();
            else if (name == "content-length")
                length = value.toLongLong();
            else if (name == "transfer-encoding")
                chunked = true;
        }
        LoopbackCloudServer::Request request;
        request.method = first.value(0);
        request.path = first.value(1);
        request.range = range;
        if (chunked || length < 0 || length > kBodyLimit) {
            // Bodies are small JSON with a length; anything else ends the connection.
            m_owner->record(request);
            // The body is left unread in m_in, so on a kept connection its bytes would be parsed
            // as the next request. As finish() leaves m_busy set when closing, nothing more is
            // parsed.
            m_keepAlive = false;
            m_busy = true;
            LoopbackCloudServer::Reply r;
            r.status = 413;
            r.json = errorJson(QStringLiteral("body"));
            send(r);
            return;
        }
        // The 4 is the blank line's "\r\n\r\n": with 120 bytes of head and a length of 30, the
        // request is whole at 154 bytes. Bytes beyond that belong to the next one.
        if (m_in.size() < end + 4 + length)
            return;  // the body is still coming
        const QByteArray body = m_in.mid(end + 4, int(length));
        m_in.remove(0, end + 4 + int(length));
        m_busy = true;
        // An HTTP/1.0 client is closed after one answer, even if it asks for keep-alive.
        m_keepAlive = first.value(2) == "HTTP/1.1" && connection != "close";
        // Recorded before the latency and any freeze, so a test can see a request that has not
        // been answered yet.
        m_owner->record(request);
        // Captures copies, since with a latency it runs from a timer after these locals are gone.
        auto respond = [this, request, authorization, range, body] { respondWhenThawed(request, authorization, range, body); };
        const int latency = m_owner->latency();
        if (latency > 0)
            QTimer::singleShot(latency, this, respond);
        else
            respond();
    }

    // Looks again every 50 ms while frozen. The answer is worked out only after the thaw, so a
    // token revoked during the freeze is refused, and a restart during it drops the connection.
    void respondWhenThawed(const LoopbackCloudServer::Request& request, const QByteArray& authorization,
                           const QByteArray& range, const QByteArray& body)
    {
        if (outlived())
            return;
        if (m_owner->isFrozen()) {
            QTimer::singleShot(50, this, [=] { respondWhenThawed(request, authorization, range, body); });
            return;
        }
        send(m_owner->answer(request.method, request.path, authorization, range, body));
    }

    // Writes the head and then either the whole JSON or, through pump(), the file. The length is
    // announced before the first body byte, so pump() has to deliver exactly that many or break
    // the connection.
    void send(const LoopbackCloudServer::Reply& reply)
    {
        m_reply = reply;
        QByteArray extra;
        qint64 length = reply.json.size();
        if (!reply.contentPath.isEmpty()) {
            m_file.setFileName(reply.contentPath);
            // Opened and positioned before any head is written, while the reply can still be
            // turned into a 500.
            if (!m_file.open(QIODevice::ReadOnly) || (reply.from > 0 && !m_file.seek(reply.from))) {
                m_file.close();
                m_reply = LoopbackCloudServer::Reply();
                m_reply.status = 500;
                m_reply.json = errorJson(QStringLiteral("unreadable"));
                length = m_reply.json.size();
            } else {
                // end lies one past the last byte, while Content-Range names the last byte itself:
                // from 200 and end 500 of 1000 give a length of 300 and "bytes 200-499/1000".
                length = reply.end - reply.from;
                if (reply.ranged)
                    extra += "Content-Range: bytes " + QByteArray::number(reply.from) + '-'
                        + QByteArray::number(reply.end - 1) + '/' + QByteArray::number(reply.size) + "\r\n";
            }
        } else if (reply.status == 416) {
            extra += "Content-Range: bytes */" + QByteArray::number(reply.size) + "\r\n";
        }
        // Relies on m_file being closed at the end of each body; a file left open would make a
        // JSON reply look like a download.
        const bool content = m_file.isOpen();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_reply.status) + ' ' + LoopbackListener::reasonOf(m_reply.status) + "\r\n";
        head += content ? "Content-Type: application/octet-stream\r\n" : "Content-Type: application/json\r\n";
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "Accept-Ranges: bytes\r\n";
        head += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        head += extra + "\r\n";
        m_socket->write(head);
        if (!content) {
            m_socket->write(m_reply.json);
            finish();
            return;
        }
        m_pos = m_reply.from;
        m_sent = 0;
        // No real rate equals -1, so the first capped step starts a fresh clock and gets no credit
        // for time before this body.
        m_rateUsed = -1;
        m_sending = true;
        pump();
    }

    // Sends at most one piece per call and is called again by bytesWritten or by its own timer.
    // m_waiting keeps that to one timer at a time. Heads and JSON bodies raise bytesWritten too,
    // and m_sending turns those calls away.
    void pump()
    {
        if (!m_sending || m_waiting || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (outlived())
            return;
        if (m_owner->isFrozen()) {
            m_waiting = true;
            QTimer::singleShot(50, this, [this] {
                m_waiting = false;
                pump();
            });
            return;
        }
        // No timer is needed here, as bytesWritten calls again when the queue shrinks. Up to 256
        // KiB may be queued when a further piece is added.
        if (m_socket->bytesToWrite() > 4 * kPiece)
            return;
        // Tested before the end of the body, so a cut at exactly the body's length still aborts,
        // while a larger one has no effect. m_sent counts this reply's bytes, not the file offset,
        // so a resumed download is cut after the same count.
        if (m_reply.dropAfter >= 0 && m_sent >= m_reply.dropAfter) {
            // Cut only once the bytes before the cut have left.
            if (m_socket->bytesToWrite() == 0) {
                m_sending = false;
                m_file.close();
                m_socket->abort();
            }
            return;
        }
        if (m_pos >= m_reply.end) {
            m_sending = false;
            // The file must be closed before finish(), which may start a request already buffered
            // and come straight back into send().
            m_file.close();
            finish();
            return;
        }
        // The piece is trimmed so that a cut falls on the exact byte: without a rate cap, a cut at
        // 100000 sends 65536 bytes and then 34464.
        qint64 n = qMin(kPiece, m_reply.end - m_pos);
        if (m_reply.dropAfter >= 0)
            n = qMin(n, m_reply.dropAfter - m_sent);
        const qint64 rate = m_owner->rateLimit();
        if (rate > 0) {
            // A budget growing with the time since the rate was (re)read,
            // so a rate changed mid-body takes effect at once.
            if (rate != m_rateUsed) {
                m_rateUsed = rate;
                m_rateStartSent = m_sent;
                m_rateClock.start();
            }
            // At 10000 bytes a second, 500 ms allow 5000 bytes; if 3000 have gone since the clock
            // started, 2000 may go now.
            const qint64 budget = rate * m_rateClock.elapsed() / 1000 - (m_sent - m_rateStartSent);
            if (budget <= 0) {
                m_waiting = true;
                // About the time one byte takes, held between 10 and 100 ms: a rate of 20 waits 51
                // ms, a rate of 5 waits 100, and fast rates wait 10.
                const int wait = int(qBound<qint64>(10, 1000 / rate + 1, 100));
                QTimer::singleShot(wait, this, [this] {
                    m_waiting = false;
                    pump();
                });
                return;
            }
            n = qMin(n, budget);
        } else {
            // Forgets the old cap, so setting the same rate again later starts a new clock instead
            // of crediting the uncapped time.
            m_rateUsed = -1;
        }
        QByteArray piece = m_file.read(n);
        if (piece.size() != n) {
            m_sending = false;
            m_file.close();
            m_socket->abort();  // the file shrank under us: the length sent is wrong now
            return;
        }
        // The XOR changes every byte but not the length, so the download looks complete and only
        // its hash differs from the listed sha256.
        if (m_reply.corrupt) {
            for (int i = 0; i < piece.size(); ++i)
                piece[i] = char(piece.at(i) ^ 0xA5);
        }
        m_pos += n;
        m_sent += n;
        m_socket->write(piece);  // bytesWritten brings the next piece
    }

    // disconnectFromHost() lets queued bytes leave before it closes, unlike abort(). On a kept
    // connection the buffer is looked at again at once, because a request that came in meanwhile
    // may bring no further readyRead.
    void finish()
    {
        if (!m_keepAlive) {
            m_socket->disconnectFromHost();
            return;
        }
        m_busy = false;
        nextRequest();
    }

    QTcpSocket* m_socket;
    LoopbackCloudServer* m_owner;
    // Fixed for life, so a single restart() outdates the connection for good.
    const int m_generation;
    // Received bytes not yet used up; may already hold the start of a later request.
    QByteArray m_in;
    // Set from the moment a request is taken until its answer has been handed to the socket.
    bool m_busy = false;
    bool m_keepAlive = true;
    LoopbackCloudServer::Reply m_reply;
    QFile m_file;
    bool m_sending = false;
    // A timer of pump() is pending; until it fires, calls from bytesWritten do nothing.
    bool m_waiting = false;
    // Offset in the file, while m_sent starts at 0 for each body: a range from 200 that has sent
    // 500 bytes stands at 700.
    qint64 m_pos = 0;
    qint64 m_sent = 0;
    qint64 m_rateUsed = -1;
    // The value of m_sent when the current rate was taken up; the budget counts from there.
    qint64 m_rateStartSent = 0;
    QElapsedTimer m_rateClock;
};

// --------------------------------------------------------------------- server

LoopbackCloudServer::LoopbackCloudServer(quint16 wantedPort)
    : m_listener(new LoopbackListener(wantedPort,
                                      [this](QTcpSocket* socket) { new CloudConnection(socket, this); }))
{
    m_port = m_listener->port();
}

LoopbackCloudServer::~LoopbackCloudServer()
{
    // No connection may outlive what it answers from.
    m_listener.reset();
}

QString LoopbackCloudServer::url(const QString& path) const
{
    // The path goes in last, since a "%20" in it would be taken for a place marker by a following
    // arg(). It has to bring its own leading slash.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

// Adding an existing account again changes its password and two-factor setting but keeps its
// backups and the tokens already given out.
void LoopbackCloudServer::addAccount(const QString& appleId, const QString& password, bool twoFactor)
{
    QMutexLocker lock(&m_lock);
    Account& a = m_accounts[appleId];
    a.password = password;
    a.twoFactor = twoFactor;
}

bool LoopbackCloudServer::addBackup(const QString& appleId, const QString& folder, const QString& id,
                                    QString* error)
{
    BackupInfo info;
    if (!readInfo(folder, &info, error))
        return false;
    // A folder written with a trailing slash has an empty file name, which insertBackup() then
    // refuses as an id.
    info.id = id.isEmpty() ? QFileInfo(folder).fileName() : id;
    return addBackup(appleId, info, folder, error);
}

// The files are read and hashed before insertBackup() takes the lock, so requests are not held up
// meanwhile.
bool LoopbackCloudServer::addBackup(const QString& appleId, const BackupInfo& info, const QString& folder,
                                    QString* error)
{
    QList<File> list;
    if (!readFiles(folder, &list, error))
        return false;
    return insertBackup(appleId, info, list, error);
}

// Checks and insertion share one lock, so two calls cannot both take an id. Ids are unique across
// all accounts, because m_backups is keyed by the id alone.
bool LoopbackCloudServer::insertBackup(const QString& appleId, const BackupInfo& info, const QList<File>& list,
                                       QString* error)
{
    QMutexLocker lock(&m_lock);
    QString why;
    if (!m_accounts.contains(appleId))
        why = QStringLiteral("no such account");
    else if (!validBackupId(info.id))
        why = QStringLiteral("not a valid backup id: %1").arg(info.id);
    else if (m_backups.contains(info.id))
        why = QStringLiteral("backup id taken: %1").arg(info.id);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    Backup b;
    b.account = appleId;
    b.info = info;
    b.files = list;
    // byId holds positions in the file list, so the list must not be reordered or changed without
    // rebuilding it.
    for (int i = 0; i < list.size(); ++i)
        b.byId.insert(list.at(i).fileId, i);
    m_backups.insert(info.id, b);
    m_accounts[appleId].backupIds << info.id;
    return true;
}

// Fails only when Info.plist cannot be read or is no dictionary; single missing entries just leave
// their fields empty.
bool LoopbackCloudServer::readInfo(const QString& folder, BackupInfo* info, QString* error)
{
    QByteArray data;
    if (!readSmallFile(QDir(folder).filePath(QStringLiteral("Info.plist")), kPlistLimit, &data)) {
        if (error)
            *error = QStringLiteral("no readable Info.plist in %1").arg(folder);
        return false;
    }
    PlistHolder plist(data);
    if (!plist.p || plist_get_node_type(plist.p) != PLIST_DICT) {
        if (error)
            *error = QStringLiteral("Info.plist of %1 is not a dictionary").arg(folder);
        return false;
    }
    info->deviceName = plistString(plist.p, "Device Name");
    info->productType = plistString(plist.p, "Product Type");
    info->productClass = classOf(info->productType);
    info->serialNumber = plistString(plist.p, "Serial Number");
    info->iosVersion = plistString(plist.p, "Product Version");
    info->udid = plistString(plist.p, "Target Identifier");
    if (info->udid.isEmpty())
        info->udid = plistString(plist.p, "Unique Identifier");
    plist_t date = plist_dict_get_item(plist.p, "Last Backup Date");
    if (date && plist_get_node_type(date) == PLIST_DATE) {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(date, &sec, &usec);
        // Plist dates count from 2001, the service's times from 1970: a stored 0 becomes
        // 978307200.
        info->backupTime = qint64(sec) + kMacEpoch;
    }
    return true;
}

// Collects the manifest's rows first, closes the database, then checks and hashes the files one by
// one. Succeeds even if no row has usable content, and appends to the list, so callers pass an
// empty one.
bool LoopbackCloudServer::readFiles(const QString& folder, QList<File>* files, QString* error)
{
    const QString manifest = QDir(folder).filePath(QStringLiteral("Manifest.db"));
    const QFileInfo manifestInfo(manifest);
    if (manifestInfo.isSymLink() || !manifestInfo.isFile()) {
        if (error)
            *error = QStringLiteral("no Manifest.db in %1").arg(folder);
        return false;
    }
    struct Row {
        QString fileId, domain, relativePath;
        QByteArray blob;
    };
    QList<Row> rows;
    // Qt keeps connections by name for the whole process, so a fresh name keeps two reads from
    // replacing each other's.
    const QString conn = QStringLiteral("cloudserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(manifest);
        if (db.open()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // SQLite looks into the file only when first queried, so a file that is no readable
            // database can pass open() and fail here.
            ok = q.exec(QStringLiteral("SELECT fileID, domain, relativePath, file FROM Files WHERE flags = 1"));
            // A manifest with more rows than the limit is cut there, not refused.
            while (ok && q.next() && rows.size() < kFileLimit)
                rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toByteArray()});
            q.finish();
            db.close();
        }
    }
    // Must come after the block above, because the database and query objects have to be gone
    // before their connection is removed.
    QSqlDatabase::removeDatabase(conn);
    if (!ok) {
        if (error)
            *error = QStringLiteral("Manifest.db of %1 cannot be read (encrypted?)").arg(folder);
        return false;
    }
    // byId can map an id to one position only, so the first row with readable content wins and
    // later ones with the same id are skipped.
    QSet<QString> seen;
    for (const Row& row : rows) {
        // Rows whose content cannot be found are left out, as the service
        // would not list what it cannot send.
        if (!validFileId(row.fileId) || seen.contains(row.fileId))
            continue;
        // Content lies in a subfolder named by the id's first two characters: ab12cd is found at
        // ab/ab12cd.
        const QString sub = QDir(folder).filePath(row.fileId.left(2));
        const QString path = sub + QLatin1Char('/') + row.fileId;
        // Subfolder and file are both checked for links, as either could lead to content outside
        // the backup folder.
        const QFileInfo subInfo(sub), info(path);
        if (subInfo.isSymLink() || !subInfo.isDir() || info.isSymLink() || !info.isFile())
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&f))
            continue;
        File file;
        file.fileId = row.fileId;
        file.domain = row.domain;
        file.relativePath = row.relativePath;
        file.size = f.size();
        file.sha256 = QString::fromLatin1(hash.result().toHex());
        // The file's own time is only the default; the next line replaces it when the manifest has
        // one.
        file.modified = info.lastModified().toSecsSinceEpoch();
        readFileBlob(row.blob, &file.mode, &file.modified);
        // Only the path is kept and the content is read again at each download, so a file changed
        // after this no longer matches its listed size and hash.
        file.contentPath = path;
        seen.insert(row.fileId);
        files->append(file);
    }
    return true;
}

QList<LoopbackCloudServer::BackupInfo> LoopbackCloudServer::backups(const QString& appleId) const
{
    QMutexLocker lock(&m_lock);
    QList<BackupInfo> out;
    for (const QString& id : m_accounts.value(appleId).backupIds)
        out << m_backups.value(id).info;
    return out;
}

QList<LoopbackCloudServer::File> LoopbackCloudServer::files(const QString& backupId) const
{
    QMutexLocker lock(&m_lock);
    return m_backups.value(backupId).files;
}

QStringList LoopbackCloudServer::accounts() const
{
    QMutexLocker lock(&m_lock);
    return m_accounts.keys();
}

void LoopbackCloudServer::setLatency(int ms)
{
    QMutexLocker lock(&m_lock);
    m_latencyMs = qMax(0, ms);
}

// Zero, or anything below, means no cap. Running downloads follow a change, since pump() asks for
// the rate before each piece.
void LoopbackCloudServer::setRateLimit(qint64 bytesPerSecond)
{
    QMutexLocker lock(&m_lock);
    m_rate = qMax<qint64>(0, bytesPerSecond);
}

// Rules add up, and the earliest added one that matches is used first: "/auth" with 503 and a
// count of 2 fails two sign-ins and lets the third through.
void LoopbackCloudServer::failNext(const QString& pathPrefix, int status, int count)
{
    QMutexLocker lock(&m_lock);
    if (count > 0)
        m_failures.append({pathPrefix, status, count});
}

// Replaces the earlier setting instead of adding to it. A size of 0 cuts right after the head, and
// a count of 0 switches cutting off.
void LoopbackCloudServer::dropAfter(qint64 bodyBytes, int downloads)
{
    QMutexLocker lock(&m_lock);
    m_dropBytes = qMax<qint64>(0, bodyBytes);
    m_dropCount = qMax(0, downloads);
}

// Goes by file id alone, so the same id is altered in every backup that holds it.
void LoopbackCloudServer::setCorrupt(const QString& fileId, bool corrupt)
{
    QMutexLocker lock(&m_lock);
    if (corrupt)
        m_corrupt.insert(fileId);
    else
        m_corrupt.remove(fileId);
}

void LoopbackCloudServer::setIgnoreRange(bool ignore)
{
    QMutexLocker lock(&m_lock);
    m_ignoreRange = ignore;
}

// Downloads already running go on; a token is looked up only when a request is answered.
void LoopbackCloudServer::revokeAllTokens()
{
    QMutexLocker lock(&m_lock);
    m_tokens.clear();
}

// Connections are not closed here: each compares generations at its next step, so an idle one
// lasts until bytes arrive. Accounts, backups and fault settings are kept.
void LoopbackCloudServer::restart()
{
    QMutexLocker lock(&m_lock);
    m_tokens.clear();
    ++m_generation;
}

// Requests are still read and recorded while frozen; only answers and body pieces are held back,
// and they resume up to about 50 ms after the thaw.
void LoopbackCloudServer::setFrozen(bool frozen)
{
    QMutexLocker lock(&m_lock);
    m_frozen = frozen;
}

bool LoopbackCloudServer::isFrozen() const
{
    QMutexLocker lock(&m_lock);
    return m_frozen;
}

int LoopbackCloudServer::generation() const
{
    QMutexLocker lock(&m_lock);
    return m_generation;
}

// Reads the new folder before taking the lock, then changes list and index under it, so no request
// sees one without the other. Id, account and info stay; a download under way keeps the file it
// has open.
bool LoopbackCloudServer::replaceBackupFiles(const QString& backupId, const QString& folder, QString* error)
{
    QList<File> files;
    QString why;
    if (!readFiles(folder, &files, &why)) {
        if (error)
            *error = why;
        return false;
    }
    QMutexLocker lock(&m_lock);
    auto it = m_backups.find(backupId);
    if (it == m_backups.end()) {
        if (error)
            *error = QStringLiteral("no such backup");
        return false;
    }
    it->files = files;
    it->byId.clear();
    for (int i = 0; i < files.size(); ++i)
        it->byId.insert(files.at(i).fileId, i);
    return true;
}

// Counts tokens, not accounts: two sign-ins to one account make two.
int LoopbackCloudServer::sessionCount() const
{
    QMutexLocker lock(&m_lock);
    return m_tokens.size();
}

QList<LoopbackCloudServer::Request> LoopbackCloudServer::requests() const
{
    QMutexLocker lock(&m_lock);
    return m_requests;
}

// Compares the raw target, query included, so "/backups" also counts the file listings and
// downloads below it.
int LoopbackCloudServer::requestCount(const QString& pathPrefix) const
{
    QMutexLocker lock(&m_lock);
    int n = 0;
    for (const Request& r : m_requests)
        n += QString::fromLatin1(r.path).startsWith(pathPrefix) ? 1 : 0;
    return n;
}

void LoopbackCloudServer::clearRequests()
{
    QMutexLocker lock(&m_lock);
    m_requests.clear();
}

void LoopbackCloudServer::record(const Request& request)
{
    QMutexLocker lock(&m_lock);
    m_requests.append(request);
}

int LoopbackCloudServer::latency() const
{
    QMutexLocker lock(&m_lock);
    return m_latencyMs;
}

qint64 LoopbackCloudServer::rateLimit() const
{
    QMutexLocker lock(&m_lock);
    return m_rate;
}

// Runs under the lock answer() already holds and so takes none itself. The password is checked
// before the two-factor setting, so 409 means the password was right.
LoopbackCloudServer::Reply LoopbackCloudServer::authReply(const QByteArray& body)
{
    Reply r;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonValue id = doc.object().value(QStringLiteral("appleId"));
    const QJsonValue password = doc.object().value(QStringLiteral("password"));
    if (!doc.isObject() || !id.isString() || !password.isString()) {
        r.status = 400;
        r.json = errorJson(QStringLiteral("bad-request"));
        return r;
    }
    const auto account = m_accounts.constFind(id.toString());
    // An unknown account and a wrong password get the same answer.
    if (account == m_accounts.constEnd() || account->password != password.toString()) {
        r.status = 401;
        r.json = errorJson(QStringLiteral("credentials"));
        return r;
    }
    if (account->twoFactor) {
        r.status = 409;
        r.json = errorJson(QStringLiteral("two-factor"));
        return r;
    }
    // 32 random bytes, filled as eight 32-bit numbers, become a token of 64 hex digits.
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), raw.size() / 4);
    const QByteArray token = raw.toHex();
    m_tokens.insert(token, account.key());
    r.json = QJsonDocument(QJsonObject{{QStringLiteral("token"), QString::fromLatin1(token)},
                                       {QStringLiteral("account"), account.key()}})
                 .toJson(QJsonDocument::Compact);
    return r;
}

// Decides in a fixed order under one lock: planned failures, sign-in, session, path, method, then
// backup and file. For a download it returns only the path and span; the connection reads the
// file.
LoopbackCloudServer::Reply LoopbackCloudServer::answer(const QByteArray& method, const QByteArray& target,
                                                       const QByteArray& authorization, const QByteArray& range,
                                                       const QByteArray& body)
{
    QMutexLocker lock(&m_lock);
    Reply r;
    const int query = target.indexOf('?');
    const QString path = QString::fromLatin1(query < 0 ? target : target.left(query));
    // Planned failures come before the session check, so they hit requests without a token as
    // well. Each match uses up one count, and the return right after removeAt() keeps f and i from
    // being used on the changed list.
    for (int i = 0; i < m_failures.size(); ++i) {
        Failure& f = m_failures[i];
        if (path.startsWith(f.prefix)) {
            r.status = f.status;
            r.json = errorJson(QStringLiteral("failed on purpose"));
            if (--f.count <= 0)
                m_failures.removeAt(i);
            return r;
        }
    }
    auto fail = [&r](int status, const char* what) {
        r.status = status;
        r.json = errorJson(QLatin1String(what));
        return r;
    };
    if (path == QLatin1String("/auth"))
        return method == "POST" ? authReply(body) : fail(405, "method");

    QString account;
    if (authorization.startsWith("Bearer "))
        account = m_tokens.value(authorization.mid(7).trimmed());
    if (account.isEmpty())
        return fail(401, "session");

    // The leading slash makes part 0 empty: /backups has 2 parts, /backups/ID/files has 4 and
    // /backups/ID/files/FILE has 5.
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.value(1) != QLatin1String("backups"))
        return fail(404, "path");
    if (method != "GET")
        return fail(405, "method");
    if (parts.size() == 2) {
        QJsonArray list;
        for (const QString& id : m_accounts.value(account).backupIds) {
            const BackupInfo& b = m_backups[id].info;
            list.append(QJsonObject{{QStringLiteral("id"), b.id},
                                    {QStringLiteral("deviceName"), b.deviceName},
                                    {QStringLiteral("productType"), b.productType},
                                    {QStringLiteral("productClass"), b.productClass},
                                    {QStringLiteral("serialNumber"), b.serialNumber},
                                    {QStringLiteral("iosVersion"), b.iosVersion},
                                    {QStringLiteral("backupTime"), double(b.backupTime)},
                                    {QStringLiteral("udid"), b.udid}});
        }
        r.json = QJsonDocument(QJsonObject{{QStringLiteral("backups"), list}}).toJson(QJsonDocument::Compact);
        return r;
    }
    const auto backup = m_backups.constFind(parts.at(2));
    // Another account's backup is answered just like one that does not exist. The end test comes
    // first because the others dereference the iterator.
    if (backup == m_backups.constEnd() || backup->account != account || parts.value(3) != QLatin1String("files"))
        return fail(404, "backup");
    if (parts.size() == 4) {
        QJsonArray list;
        for (const File& f : backup->files)
            list.append(QJsonObject{{QStringLiteral("fileId"), f.fileId},
                                    {QStringLiteral("domain"), f.domain},
                                    {QStringLiteral("relativePath"), f.relativePath},
                                    {QStringLiteral("size"), double(f.size)},
                                    {QStringLiteral("sha256"), f.sha256},
                                    {QStringLiteral("mode"), f.mode},
                                    {QStringLiteral("modified"), double(f.modified)}});
        r.json = QJsonDocument(QJsonObject{{QStringLiteral("files"), list}}).toJson(QJsonDocument::Compact);
        return r;
    }
    // The contains() test is needed because value() gives 0 for an unknown id, which would send
    // the first file.
    if (parts.size() != 5 || !backup->byId.contains(parts.at(4)))
        return fail(404, "file");
    const File& file = backup->files.at(backup->byId.value(parts.at(4)));
    r.size = file.size;
    r.from = 0;
    r.end = file.size;
    if (!range.isEmpty() && !m_ignoreRange && range.startsWith("bytes=") && !range.contains(',')) {
        // "bytes=N-" or "bytes=N-M"; anything else is ignored, as HTTP allows.
        const QList<QByteArray> span = range.mid(6).split('-');
        // okTo starts out true because "bytes=N-" has no last number to parse. "bytes=-500" leaves
        // the first number empty, so okFrom turns false and the whole file is sent.
        bool okFrom = false, okTo = true;
        const qint64 from = span.value(0).toLongLong(&okFrom);
        const qint64 last = span.value(1).isEmpty() ? file.size - 1 : span.value(1).toLongLong(&okTo);
        // Of 1000 bytes the last has offset 999, so "bytes=1000-" is refused. For an empty file
        // even "bytes=0-" is.
        if (okFrom && okTo && span.size() == 2 && from >= 0 && from >= file.size)
            return fail(416, "range");
        if (okFrom && okTo && span.size() == 2 && from >= 0 && last >= from) {
            r.status = 206;
            r.ranged = true;
            r.from = from;
            // A last byte past the end is cut back: "bytes=900-2000" of 1000 bytes sends the final
            // 100.
            r.end = qMin(file.size, last + 1);
        }
    }
    r.contentPath = file.contentPath;
    r.corrupt = m_corrupt.contains(file.fileId);
    // Only a request that got as far as a file's content uses up a planned cut; listings and
    // refusals do not.
    if (m_dropCount > 0) {
        --m_dropCount;
        r.dropAfter = m_dropBytes;
    }
    return r;
}
