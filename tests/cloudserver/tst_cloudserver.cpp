// The loopback cloud backup server as a client sees it over HTTP: sign-in,
// sessions, the backup and file listings against the backup folder they come
// from, file contents with ranges, and each way it can misbehave on purpose.

#include "BackupFixture.h"
#include "LoopbackCloudServer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Milliseconds to wait for a signal, a connection or bytes. It bounds how long a hang can last;
// passing cases go on as soon as the event comes.
constexpr int kWait = 60000;
const QString kAnna = QStringLiteral("anna@example.com");
const QString kOther = QStringLiteral("other@example.com");
const QString kTwoFactor = QStringLiteral("tf@example.com");

// Test bytes that depend on their position. i * 31 alone would repeat after 256 bytes, so i >> 12
// adds one more for each 4096-byte block: byte 0 is 7, byte 1 is 38, byte 4096 is 8. A block sent
// from the wrong offset therefore does not pass for the right one. A shorter pattern is a prefix
// of a longer one.
QByteArray pattern(int size)
{
    // Leaving the bytes unset is fine here because the loop writes each index from 0 to size - 1.
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 31 + (i >> 12) + 7) & 0xff);
    return out;
}

// The size is repeated as text in ranges_data(), as in "bytes 0-299999/300000", and the rate and
// drop cases count on it too. Change them together.
const QByteArray kBig = pattern(300000);

// Lower-case hex, the form the listing uses, so the two can be compared as strings.
QString sha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// What call() brings back. A request that ran out of time leaves these defaults, so a status of 0
// means that no HTTP answer was seen, while error still reads NoError.
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Measured from before the request is sent until the reply has finished, so it includes the
    // transfer of the body.
    qint64 millis = 0;
};
} // namespace

// The backup folders are written once and shared by the cases, while the server, the HTTP client
// and anna's session are new for each case and each data row. A switch set on the server therefore
// ends with its case, but a change to the folders would reach the cases after it.
class TestCloudServer : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first case, and init() and cleanup() around each case and
    // each row of its table.
    void initTestCase();
    void init();
    void cleanup();

    void auth_data();
    void auth();
    void sessionsAreSeparateAndRevocable();
    void access_data();
    void access();
    void backupList();
    void fileListMatchesManifest();
    void ranges_data();
    void ranges();

    void failNext_data();
    void failNext();
    void dropCutsDownloads();
    void corruptChangesEveryByte();
    void ignoreRangeAnswersWhole();
    void latencyAndRate();
    void servesConnectionsAtOnce();
    void restartEndsSessionsAndConnections();
    void frozenAnswersNothingUntilThawed();
    void replacedFilesAreListedAndServed();

private:
    // Sends a request and returns without waiting, for cases that act on the server while the
    // reply is still under way. Empty arguments leave out their headers.
    QNetworkReply* start(const QByteArray& method, const QString& path, const QByteArray& authorization = {},
                         const QByteArray& body = {}, const QByteArray& range = {});
    Answer call(const QByteArray& method, const QString& path, const QByteArray& authorization = {},
                const QByteArray& body = {}, const QByteArray& range = {});
    // Reads m_auth at the time of the call, so after a revocation it sends the dead token, and
    // after a new sign-in stored there the new one.
    Answer get(const QString& path, const QByteArray& range = {}) { return call("GET", path, m_auth, {}, range); }
    QByteArray signIn(const QString& appleId, const QString& password);
    QString contentPath(const QString& relativePath) const;
    QString fill(QString path) const;

    QTemporaryDir m_dir;
    // Both the input of the fixture and the source of the expected values. A case that needs other
    // files works on a copy.
    BackupFixture::Options m_options;
    QString m_folder;       // anna's backup
    QString m_otherFolder;  // other's backup
    QString m_gone;         // a row of the manifest whose content is missing
    QString m_linked;       // one whose content is a link
    // Held by pointer so that init() can replace it. It is declared before m_nam, so on
    // destruction the client goes first, as in cleanup().
    std::unique_ptr<LoopbackCloudServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    QByteArray m_auth;  // "Bearer <anna's token>"
};

void TestCloudServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Also the id of the backup in URLs and listings. It has a dot and a hyphen because ids may
    // contain both.
    m_options.udid = QStringLiteral("fixture-ipad.1");
    m_options.deviceName = QStringLiteral("Anna's iPad");
    m_options.productType = QStringLiteral("iPad8,1");
    m_options.productVersion = QStringLiteral("16.7");
    m_options.serialNumber = QStringLiteral("DMPTEST00001");
    // Given in UTC so that the expected seconds since the epoch do not depend on the time zone of
    // the machine.
    m_options.lastBackupDate = QDateTime(QDate(2024, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // Eight rows. The one with flag 2 is a directory and the one with flag 4 a link; the other six
    // are regular files. Three of those are made unservable below, which leaves sms.db, big.bin
    // and empty.txt to be listed. The climbing row has to stay last, because its id is overridden
    // through last().
    m_options.files = {
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), QByteArray("not really a database")},
        {QStringLiteral("MediaDomain"), QStringLiteral("Media/big.bin"), kBig},
        {QStringLiteral("HomeDomain"), QStringLiteral("Documents/empty.txt"), QByteArray()},
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS"), QByteArray(), 2},
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/link"), QByteArray(), 4},
        {QStringLiteral("HomeDomain"), QStringLiteral("Documents/gone.txt"), QByteArray("missing on disk")},
        {QStringLiteral("HomeDomain"), QStringLiteral("Documents/linked.txt"), QByteArray("a link on disk")},
        {QStringLiteral("HomeDomain"), QStringLiteral("Documents/climbing.txt"), QByteArray("x")},
    };
    // A row whose id would lead out of the backup folder.
    m_options.files.last().fileIdOverride = QStringLiteral("../../outside");
    const BackupFixture::Result r = BackupFixture::write(m_dir.filePath(QStringLiteral("anna")), m_options);
    QVERIFY(r.ok);
    m_folder = r.path;
    m_gone = BackupFixture::fileId(QStringLiteral("HomeDomain"), QStringLiteral("Documents/gone.txt"));
    // Deleted after the manifest was written, so the row stays while its content is gone. Contents
    // lie in a subfolder named after the first two characters of the id.
    QVERIFY(QFile::remove(m_folder + QLatin1Char('/') + m_gone.left(2) + QLatin1Char('/') + m_gone));
    // Links are not followed, even to a readable file.
    m_linked = BackupFixture::fileId(QStringLiteral("HomeDomain"), QStringLiteral("Documents/linked.txt"));
    const QString linkPath = m_folder + QLatin1Char('/') + m_linked.left(2) + QLatin1Char('/') + m_linked;
    // QFile::link() does not replace an existing file, so the real content has to go first.
    QVERIFY(QFile::remove(linkPath));
    QVERIFY(QFile::link(m_folder + QStringLiteral("/Info.plist"), linkPath));

    // Copies the device details and changes just the id and the files, so the two backups are told
    // apart by id and not by device name.
    BackupFixture::Options other = m_options;
    other.udid = QStringLiteral("other-phone");
    other.files = {{QStringLiteral("HomeDomain"), QStringLiteral("a.txt"), QByteArray("a")}};
    const BackupFixture::Result o = BackupFixture::write(m_dir.filePath(QStringLiteral("other")), other);
    QVERIFY(o.ok);
    m_otherFolder = o.path;
}

// The order matters: the accounts come before the backups that belong to them, and the sign-in
// needs the server, the account and the client. The log is emptied last, so a case finds just its
// own requests in it.
void TestCloudServer::init()
{
    m_server.reset(new LoopbackCloudServer);
    QVERIFY(m_server->port() != 0);
    m_server->addAccount(kAnna, QStringLiteral("pw-anna"));
    m_server->addAccount(kOther, QStringLiteral("pw-other"));
    // The last argument makes the account ask for a second factor: its right password is answered
    // with 409 and no token.
    m_server->addAccount(kTwoFactor, QStringLiteral("pw-tf"), true);
    QString why;
    QVERIFY2(m_server->addBackup(kAnna, m_folder, QString(), &why), qPrintable(why));
    QVERIFY2(m_server->addBackup(kOther, m_otherFolder, QString(), &why), qPrintable(why));
    // Ids are unique over the whole service.
    QVERIFY(!m_server->addBackup(kOther, m_folder));
    m_nam.reset(new QNetworkAccessManager);
    // A proxy set on the machine could otherwise be asked to carry these loopback requests.
    m_nam->setProxy(QNetworkProxy::NoProxy);
    m_auth = "Bearer " + signIn(kAnna, QStringLiteral("pw-anna"));
    // "Bearer " has 7 characters, and signIn() returns nothing on failure, so a longer value means
    // that a token came back.
    QVERIFY(m_auth.size() > 7);
    m_server->clearRequests();
}

// The client goes first, so no reply is still running against a server that is being destroyed.
void TestCloudServer::cleanup()
{
    m_nam.reset();
    m_server.reset();
}

// The caller owns the reply and has to release it with deleteLater().
QNetworkReply* TestCloudServer::start(const QByteArray& method, const QString& path, const QByteArray& authorization,
                                      const QByteArray& body, const QByteArray& range)
{
    QNetworkRequest request(QUrl(m_server->url(path)));
    // An empty value means that the header is not sent at all, which is how the cases without a
    // session and without a range are made.
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // A custom request takes the method as plain bytes, so GET, POST and DELETE go through the
    // same code.
    return m_nam->sendCustomRequest(request, method, body);
}

// Sends through start() and waits for the end, with an event loop running meanwhile. HTTP errors
// such as 404 come back as an ordinary Answer with its status and body; it is for the case to
// judge them.
Answer TestCloudServer::call(const QByteArray& method, const QString& path, const QByteArray& authorization,
                             const QByteArray& body, const QByteArray& range)
{
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = start(method, path, authorization, body, range);
    QSignalSpy done(reply, &QNetworkReply::finished);
    Answer a;
    // A reply that finished before the spy was attached would not signal again, so its state is
    // asked first. Without that check the wait would run to its full limit.
    if (!reply->isFinished() && !done.wait(kWait)) {
        reply->abort();
        reply->deleteLater();
        return a;
    }
    a.millis = clock.elapsed();
    // The attribute is unset when no HTTP response arrived, and toInt() then gives 0.
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    // Empty when the header is absent, which is what the cases expect of a 200 answer.
    a.contentRange = reply->rawHeader("Content-Range");
    a.error = reply->error();
    reply->deleteLater();
    return a;
}

// Returns the bare token, or nothing for any status but 200. It does not change m_auth; callers
// add "Bearer " and decide where to keep the result.
QByteArray TestCloudServer::signIn(const QString& appleId, const QString& password)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("appleId"), appleId},
                                                      {QStringLiteral("password"), password}})
                                .toJson(QJsonDocument::Compact);
    const Answer a = call("POST", QStringLiteral("/auth"), {}, body);
    return a.status == 200 ? QJsonDocument::fromJson(a.body).object().value(QStringLiteral("token")).toString().toLatin1()
                           : QByteArray();
}

// Looks the file up by relative path alone and takes the first match, so relative paths in
// m_options have to be unique across domains. An unknown path gives a null string. The id is
// computed from domain and path, without regard to an override.
QString TestCloudServer::contentPath(const QString& relativePath) const
{
    for (const BackupFixture::File& f : m_options.files) {
        if (f.relativePath == relativePath)
            return QStringLiteral("/backups/%1/files/%2").arg(m_options.udid, BackupFixture::fileId(f.domain, f.relativePath));
    }
    return QString();
}

// "{id}", "{big}" and "{other}" in a path of the tables.
QString TestCloudServer::fill(QString path) const
{
    // The path is a copy, so replacing in place does not touch the caller's string.
    // "/backups/{id}/files" becomes "/backups/fixture-ipad.1/files"; text without a placeholder
    // passes unchanged.
    return path.replace(QLatin1String("{id}"), m_options.udid)
        .replace(QLatin1String("{other}"), QStringLiteral("other-phone"))
        .replace(QLatin1String("{big}"), BackupFixture::fileId(QStringLiteral("MediaDomain"), QStringLiteral("Media/big.bin")));
}

// ------------------------------------------------------------------ sign-in

void TestCloudServer::auth_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // Empty means that the error text is not checked for that row.
    QTest::addColumn<QString>("error");

    QTest::newRow("signed in") << QByteArray(R"({"appleId": "anna@example.com", "password": "pw-anna"})") << 200 << "";
    QTest::newRow("wrong password") << QByteArray(R"({"appleId": "anna@example.com", "password": "pw"})") << 401 << "";
    QTest::newRow("password of another account")
        << QByteArray(R"({"appleId": "anna@example.com", "password": "pw-other"})") << 401 << "";
    // An unknown Apple ID gets the same 401 as a wrong password, so the status does not tell
    // whether the account exists.
    QTest::newRow("unknown Apple ID") << QByteArray(R"({"appleId": "nobody@example.com", "password": "pw-anna"})")
                                      << 401 << "";
    QTest::newRow("two-factor") << QByteArray(R"({"appleId": "tf@example.com", "password": "pw-tf"})") << 409
                                << "two-factor";
    // The password is judged before the second factor: 409 is for the right password, and a wrong
    // one gets the plain 401.
    QTest::newRow("two-factor, wrong password")
        << QByteArray(R"({"appleId": "tf@example.com", "password": "nope"})") << 401 << "";
    // From here on the body itself is unusable: not JSON, a missing field, a field of the wrong
    // type, or an array in place of an object. These get 400, not 401.
    QTest::newRow("not JSON") << QByteArray("appleId=anna@example.com&password=pw-anna") << 400 << "";
    QTest::newRow("no password") << QByteArray(R"({"appleId": "anna@example.com"})") << 400 << "";
    QTest::newRow("password not a string") << QByteArray(R"({"appleId": "anna@example.com", "password": 1})") << 400
                                           << "";
    QTest::newRow("array") << QByteArray(R"(["anna@example.com", "pw-anna"])") << 400 << "";
}

void TestCloudServer::auth()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    // Ends the session that init() opened. Otherwise the count of 0 expected after a refused
    // sign-in would be 1.
    m_server->revokeAllTokens();

    const Answer a = call("POST", QStringLiteral("/auth"), {}, body);
    QCOMPARE(a.status, status);
    const QJsonObject reply = QJsonDocument::fromJson(a.body).object();
    if (!error.isEmpty())
        QCOMPARE(reply.value(QStringLiteral("error")).toString(), error);
    if (status != 200) {
        QCOMPARE(m_server->sessionCount(), 0);
        return;
    }
    const QString token = reply.value(QStringLiteral("token")).toString();
    QVERIFY(!token.isEmpty() && token.size() <= 512);
    QCOMPARE(reply.value(QStringLiteral("account")).toString(), kAnna);
    // A returned token counts for something once it opens the listing, so it is used right away.
    QCOMPARE(call("GET", QStringLiteral("/backups"), "Bearer " + token.toLatin1()).status, 200);
    // The log holds the request line only.
    const QList<LoopbackCloudServer::Request> log = m_server->requests();
    // init() emptied the log after its own sign-in, so the first entry is the POST of this case.
    QCOMPARE(log.first().method, QByteArray("POST"));
    QCOMPARE(log.first().path, QByteArray("/auth"));
}

void TestCloudServer::sessionsAreSeparateAndRevocable()
{
    const QByteArray second = "Bearer " + signIn(kAnna, QStringLiteral("pw-anna"));
    QVERIFY(second != m_auth);
    // One session from init() and one from here: signing in again adds a session and leaves the
    // earlier one valid, as the next two requests show.
    QCOMPARE(m_server->sessionCount(), 2);
    QCOMPARE(call("GET", QStringLiteral("/backups"), m_auth).status, 200);
    QCOMPARE(call("GET", QStringLiteral("/backups"), second).status, 200);

    // Ends the sessions of the account together, and file contents are refused as well as
    // listings.
    m_server->revokeAllTokens();
    QCOMPARE(call("GET", QStringLiteral("/backups"), m_auth).status, 401);
    QCOMPARE(call("GET", QStringLiteral("/backups"), second).status, 401);
    QCOMPARE(get(fill(QStringLiteral("/backups/{id}/files/{big}"))).status, 401);

    const QByteArray again = "Bearer " + signIn(kAnna, QStringLiteral("pw-anna"));
    // A new token must not repeat a revoked one, or the old holder would be let in again.
    QVERIFY(again != m_auth && again != second);
    QCOMPARE(call("GET", QStringLiteral("/backups"), again).status, 200);
}

// Which requests need which session, and what they get.
void TestCloudServer::access_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("authorization");  // ANNA / OTHER: that account's session
    QTest::addColumn<int>("status");

    const QString list = QStringLiteral("/backups");
    const QString files = QStringLiteral("/backups/{id}/files");
    const QString content = QStringLiteral("/backups/{id}/files/{big}");
    QTest::newRow("list, no session") << QByteArray("GET") << list << "" << 401;
    QTest::newRow("list, unknown token") << QByteArray("GET") << list << "Bearer 0123456789abcdef" << 401;
    // ANNA is replaced by a valid token, so what is refused here is the missing scheme and not the
    // token.
    QTest::newRow("list, token without Bearer") << QByteArray("GET") << list << "ANNA" << 401;
    QTest::newRow("list, password as Basic") << QByteArray("GET") << list << "Basic YW5uYTpwdy1hbm5h" << 401;
    QTest::newRow("files, no session") << QByteArray("GET") << files << "" << 401;
    QTest::newRow("content, no session") << QByteArray("GET") << content << "" << 401;
    QTest::newRow("content, unknown token") << QByteArray("GET") << content << "Bearer x" << 401;
    QTest::newRow("list") << QByteArray("GET") << list << "Bearer ANNA" << 200;
    QTest::newRow("files") << QByteArray("GET") << files << "Bearer ANNA" << 200;
    QTest::newRow("content") << QByteArray("GET") << content << "Bearer ANNA" << 200;
    // Someone else's backup gets 404, the same as one that does not exist, so the status does not
    // give away that the id is in use.
    QTest::newRow("files of another account's backup")
        << QByteArray("GET") << QStringLiteral("/backups/{other}/files") << "Bearer ANNA" << 404;
    QTest::newRow("files, seen from another account") << QByteArray("GET") << files << "Bearer OTHER" << 404;
    QTest::newRow("content, seen from another account") << QByteArray("GET") << content << "Bearer OTHER" << 404;
    QTest::newRow("unknown backup") << QByteArray("GET") << QStringLiteral("/backups/nope/files") << "Bearer ANNA" << 404;
    // An id without a row in the manifest.
    QTest::newRow("unknown file") << QByteArray("GET") << QStringLiteral("/backups/{id}/files/") + QString(40, '0')
                                  << "Bearer ANNA" << 404;
    // This id does have a row in the manifest, but a directory has no content to send.
    QTest::newRow("directory row") << QByteArray("GET")
                                   << QStringLiteral("/backups/{id}/files/")
            + BackupFixture::fileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS"))
                                   << "Bearer ANNA" << 404;
    QTest::newRow("unknown path") << QByteArray("GET") << QStringLiteral("/accounts") << "Bearer ANNA" << 404;
    // A known path with the wrong method gives 405, while the unknown path above gives 404.
    QTest::newRow("list, DELETE") << QByteArray("DELETE") << list << "Bearer ANNA" << 405;
    // Signing in needs no session, so the missing header does not turn this into a 401.
    QTest::newRow("auth, GET") << QByteArray("GET") << QStringLiteral("/auth") << "" << 405;
}

void TestCloudServer::access()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, authorization);
    QFETCH(int, status);
    // Done for each row, so that both accounts have a live session and a refusal cannot come from
    // the other account not being signed in.
    const QByteArray other = signIn(kOther, QStringLiteral("pw-other"));
    QVERIFY(!other.isEmpty());
    // Cuts off the 7 characters of "Bearer " and leaves the token.
    const QByteArray anna = m_auth.mid(7);
    // "Bearer ANNA" becomes a full header and a bare "ANNA" just the token. Rows that contain
    // neither word are sent as they stand.
    const QByteArray header = authorization.toLatin1().replace("ANNA", anna).replace("OTHER", other);
    const Answer a = call(method, fill(path), header);
    QCOMPARE(a.status, status);
    // Refusals carry a JSON object as well, so a client can parse the body whatever the status.
    if (status != 200)
        QVERIFY(QJsonDocument::fromJson(a.body).isObject());
}

// ----------------------------------------------------------------- listings

void TestCloudServer::backupList()
{
    const Answer a = get(QStringLiteral("/backups"));
    QCOMPARE(a.status, 200);
    const QJsonDocument doc = QJsonDocument::fromJson(a.body);
    QVERIFY(doc.isObject());
    const QJsonArray list = doc.object().value(QStringLiteral("backups")).toArray();
    QCOMPARE(list.size(), 1);
    const QJsonObject b = list.first().toObject();
    QStringList keys = b.keys();
    keys.sort();
    // The exact set of keys, in sorted order: a key added to or dropped from the listing fails
    // here.
    QCOMPARE(keys, QStringList({"backupTime", "deviceName", "id", "iosVersion", "productClass", "productType",
                                "serialNumber", "udid"}));
    QCOMPARE(b.value("id").toString(), m_options.udid);
    // Ids are put into URLs as one path segment, so a slash, a space or an empty id must not
    // occur.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9._-]{1,128}$")).match(b.value("id").toString()).hasMatch());
    QCOMPARE(b.value("deviceName").toString(), m_options.deviceName);
    QCOMPARE(b.value("productType").toString(), m_options.productType);
    QCOMPARE(b.value("productClass").toString(), QStringLiteral("iPad"));
    QCOMPARE(b.value("serialNumber").toString(), m_options.serialNumber);
    QCOMPARE(b.value("iosVersion").toString(), m_options.productVersion);
    QCOMPARE(b.value("udid").toString(), m_options.udid);
    QVERIFY(b.value("backupTime").isDouble());
    // Whole seconds, not milliseconds. JSON numbers are doubles, which hold values of this size
    // exactly.
    QCOMPARE(qint64(b.value("backupTime").toDouble()), m_options.lastBackupDate.toSecsSinceEpoch());

    // The other account sees only its own.
    const Answer o = call("GET", QStringLiteral("/backups"), "Bearer " + signIn(kOther, QStringLiteral("pw-other")));
    const QJsonArray otherList = QJsonDocument::fromJson(o.body).object().value(QStringLiteral("backups")).toArray();
    QCOMPARE(otherList.size(), 1);
    QCOMPARE(otherList.first().toObject().value("id").toString(), QStringLiteral("other-phone"));
}

void TestCloudServer::fileListMatchesManifest()
{
    // The regular-file rows of the backup's own Manifest.db, less those whose
    // content is missing, a link, or named by an id that is not a plain name.
    QMap<QString, QPair<QString, QString>> rows;  // fileID -> domain, relativePath
    {
        // A named connection leaves the default one alone. The inner block makes sure that db and
        // q are gone before removeDatabase() runs, since Qt warns about a connection that is still
        // in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("manifest"));
        db.setDatabaseName(m_folder + QStringLiteral("/Manifest.db"));
        QVERIFY(db.open());
        QSqlQuery q(QStringLiteral("SELECT fileID, domain, relativePath FROM Files WHERE flags = 1"), db);
        while (q.next())
            rows.insert(q.value(0).toString(), {q.value(1).toString(), q.value(2).toString()});
        // Releases the statement, which could otherwise keep the database from closing.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("manifest"));
    // Six of the eight rows: the directory and the link row have other flags.
    QCOMPARE(rows.size(), 6);
    // remove() returns how many entries it took out, so comparing with 1 also proves that the row
    // was in the manifest to begin with.
    QVERIFY(rows.remove(m_gone) == 1);
    QVERIFY(rows.remove(m_linked) == 1);
    QVERIFY(rows.remove(QStringLiteral("../../outside")) == 1);

    const Answer a = get(fill(QStringLiteral("/backups/{id}/files")));
    QCOMPARE(a.status, 200);
    const QJsonArray files = QJsonDocument::fromJson(a.body).object().value(QStringLiteral("files")).toArray();
    // Three files are left on both sides. The loop then checks that each listed id is one of them.
    QCOMPARE(files.size(), rows.size());
    for (const QJsonValue& v : files) {
        const QJsonObject f = v.toObject();
        QStringList keys = f.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"domain", "fileId", "mode", "modified", "relativePath", "sha256", "size"}));
        const QString id = f.value("fileId").toString();
        QVERIFY2(rows.contains(id), qPrintable(id));
        QCOMPARE(f.value("domain").toString(), rows.value(id).first);
        QCOMPARE(f.value("relativePath").toString(), rows.value(id).second);
        // The id follows from domain and path, which is what lets contentPath() build URLs without
        // asking the server.
        QCOMPARE(id, BackupFixture::fileId(rows.value(id).first, rows.value(id).second));
        // Stays empty for empty.txt, whose expected size is then 0 and whose hash is that of no
        // data.
        QByteArray content;
        for (const BackupFixture::File& file : m_options.files) {
            if (file.relativePath == rows.value(id).second)
                content = file.content;
        }
        QCOMPARE(qint64(f.value("size").toDouble()), qint64(content.size()));
        QCOMPARE(f.value("sha256").toString(), sha256(content));
        // Octal: a regular file (0100000) with permissions rw-r--r-- (0644).
        QCOMPARE(f.value("mode").toInt(), 0100644);
        QCOMPARE(qint64(f.value("modified").toDouble()), m_options.lastBackupDate.toSecsSinceEpoch());

        // What the server sends is what it listed.
        const Answer body = get(QStringLiteral("/backups/%1/files/%2").arg(m_options.udid, id));
        QCOMPARE(body.status, 200);
        QCOMPARE(sha256(body.body), f.value("sha256").toString());
    }
}

void TestCloudServer::ranges_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    // Offset in kBig at which the expected body starts. It plays no part in the 416 rows.
    QTest::addColumn<int>("from");
    QTest::addColumn<QByteArray>("contentRange");

    const int size = kBig.size();
    QTest::newRow("no range") << QByteArray() << 200 << 0 << QByteArray();
    QTest::newRow("from the start") << QByteArray("bytes=0-") << 206 << 0 << QByteArray("bytes 0-299999/300000");
    // The range is open-ended, so 300000 - 123457 = 176543 bytes should follow. The end in
    // Content-Range is inclusive, hence 299999.
    QTest::newRow("resume") << QByteArray("bytes=123457-") << 206 << 123457
                            << QByteArray("bytes 123457-299999/300000");
    QTest::newRow("last byte") << QByteArray("bytes=299999-") << 206 << size - 1
                               << QByteArray("bytes 299999-299999/300000");
    // 300000 is one past the last offset, 299999, so there is nothing left to send. The 416 answer
    // still names the full size, from which a client can tell that its copy is complete.
    QTest::newRow("at the end") << "bytes=" + QByteArray::number(size) + '-' << 416 << 0 << QByteArray("bytes */300000");
    QTest::newRow("past the end") << QByteArray("bytes=999999-") << 416 << 0 << QByteArray("bytes */300000");
    // A Range header that cannot be parsed is ignored, not refused.
    QTest::newRow("malformed: whole file") << QByteArray("bytes=x-") << 200 << 0 << QByteArray();
}

void TestCloudServer::ranges()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(int, from);
    QFETCH(QByteArray, contentRange);

    const QString path = contentPath(QStringLiteral("Media/big.bin"));
    const Answer a = get(path, range);
    QCOMPARE(a.status, status);
    QCOMPARE(a.contentRange, contentRange);
    // The body of a 416 is not file content. The others are compared with == inside QVERIFY, which
    // keeps a failure from printing the binary data.
    if (status != 416)
        QVERIFY(a.body == kBig.mid(from));
    const QList<LoopbackCloudServer::Request> log = m_server->requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().method, QByteArray("GET"));
    QCOMPARE(QString::fromLatin1(log.first().path), path);
    // The log keeps the header as it was sent, and an empty value when there was none.
    QCOMPARE(log.first().range, range);
}

// -------------------------------------------------------------- misbehaviour

void TestCloudServer::failNext_data()
{
    // Requests whose path begins with this are the ones to fail.
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("failing");
    // A path that must still answer 200 while the failure is armed, or empty if the row has none.
    QTest::addColumn<QString>("spared");

    QTest::newRow("listing, twice") << "/backups" << 503 << 2 << "/backups" << "";
    // The trailing slash makes the difference: the listing ends in "/files" and does not match,
    // while a content path goes on after the slash.
    QTest::newRow("contents only") << "/backups/{id}/files/" << 500 << 1 << "/backups/{id}/files/{big}"
                                   << "/backups/{id}/files";
    // The 401 is put on: the session itself stays valid, so the same token gets 200 once the three
    // failures are used up.
    QTest::newRow("a session ended") << "/backups/{id}/files" << 401 << 3 << "/backups/{id}/files" << "/backups";
}

void TestCloudServer::failNext()
{
    QFETCH(QString, prefix);
    QFETCH(int, status);
    QFETCH(int, count);
    QFETCH(QString, failing);
    QFETCH(QString, spared);

    m_server->failNext(fill(prefix), status, count);
    // Asked before the failures are used. If it counted as one of them, the loop below would get a
    // 200 too early.
    if (!spared.isEmpty())
        QCOMPARE(get(fill(spared)).status, 200);
    for (int i = 0; i < count; ++i)
        QCOMPARE(get(fill(failing)).status, status);
    QCOMPARE(get(fill(failing)).status, 200);
}

// Over a plain socket: Qt's client silently repeats a request whose
// connection broke, which would hide the cut.
void TestCloudServer::dropCutsDownloads()
{
    const QString path = contentPath(QStringLiteral("Media/big.bin"));
    // Cuts the next two downloads after at most 100000 body bytes.
    m_server->dropAfter(100000, 2);
    // Listings are not file contents: they stay whole.
    QCOMPARE(get(fill(QStringLiteral("/backups/{id}/files"))).status, 200);
    // A whole download, a resumed one and another whole one. The first two are cut and the third
    // shows that the count has run out.
    for (int i = 0; i < 3; ++i) {
        const QByteArray range = i == 1 ? QByteArray("bytes=50000-") : QByteArray();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(socket.waitForConnected(kWait));
        socket.write("GET " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + m_auth
                     + (range.isEmpty() ? QByteArray() : "\r\nRange: " + range) + "\r\nConnection: close\r\n\r\n");
        QByteArray got;
        // waitForReadyRead() also returns false when the server closes, although bytes may already
        // be buffered, so bytesAvailable() is asked as well. What arrived together with the close
        // is collected after the loop.
        while (socket.state() == QAbstractSocket::ConnectedState && (socket.waitForReadyRead(kWait) || socket.bytesAvailable()))
            got += socket.readAll();
        got += socket.readAll();
        const int head = got.indexOf("\r\n\r\n");
        QVERIFY(head > 0);
        const QByteArray expected = kBig.mid(range.isEmpty() ? 0 : 50000);
        // The header announces the full length, 300000 or 250000 for the resumed request, so the
        // client can notice the cut. The search includes the line break after the number, and
        // left(head) drops the one after the last header, so another header has to follow
        // Content-Length.
        QVERIFY(got.left(head).contains("\r\nContent-Length: " + QByteArray::number(expected.size()) + "\r\n"));
        const QByteArray body = got.mid(head + 4);
        if (i < 2) {
            // An upper limit and not an exact size, since a broken connection may deliver less
            // than was written.
            QVERIFY2(body.size() <= 100000, qPrintable(QString::number(body.size())));
            QVERIFY(expected.startsWith(body));
        } else {
            QVERIFY(body == expected);  // only the next two were cut
        }
    }
    // The listing above has a different path and is not counted.
    QCOMPARE(m_server->requestCount(path), 3);
}

void TestCloudServer::corruptChangesEveryByte()
{
    const QString big = contentPath(QStringLiteral("Media/big.bin"));
    // Takes the file id alone, so fill() is given just the placeholder.
    m_server->setCorrupt(fill(QStringLiteral("{big}")));
    for (const QByteArray& range : {QByteArray(), QByteArray("bytes=1000-")}) {
        const Answer a = get(big, range);
        // The transfer looks entirely normal, with the right status and length. Only comparing the
        // content or its hash reveals the damage.
        QCOMPARE(a.error, QNetworkReply::NoError);
        const QByteArray expected = kBig.mid(range.isEmpty() ? 0 : 1000);
        QCOMPARE(a.body.size(), expected.size());
        // Samples 301 positions of the whole file. 997 is prime, so the steps do not fall into
        // line with the 256-byte and 4096-byte rhythm of the pattern.
        for (int i = 0; i < a.body.size(); i += 997)
            QVERIFY(a.body.at(i) != expected.at(i));
    }
    // Other files are untouched, and the file is right again once switched off.
    QCOMPARE(get(contentPath(QStringLiteral("Library/SMS/sms.db"))).body, QByteArray("not really a database"));
    m_server->setCorrupt(fill(QStringLiteral("{big}")), false);
    QVERIFY(get(big).body == kBig);
}

void TestCloudServer::ignoreRangeAnswersWhole()
{
    const QString big = contentPath(QStringLiteral("Media/big.bin"));
    m_server->setIgnoreRange(true);
    const Answer a = get(big, "bytes=1000-");
    // The range was asked for, but the answer is a 200 that starts at byte 0. A client that
    // appended it to its first 1000 bytes would end up with a wrong file, so it has to look at the
    // status.
    QCOMPARE(a.status, 200);
    QVERIFY(a.contentRange.isEmpty());
    QVERIFY(a.body == kBig);
    m_server->setIgnoreRange(false);
    QCOMPARE(get(big, "bytes=1000-").status, 206);
}

// Only lower bounds on time: a busy machine makes everything slower, never faster.
void TestCloudServer::latencyAndRate()
{
    m_server->setLatency(300);
    const Answer list = get(QStringLiteral("/backups"));
    QCOMPARE(list.status, 200);
    // 50 ms below the latency set, to leave room for coarse timers.
    QVERIFY2(list.millis >= 250, qPrintable(QString::number(list.millis)));
    // Back to none, so that the download below is slowed by the rate alone.
    m_server->setLatency(0);

    m_server->setRateLimit(150000);
    const Answer a = get(contentPath(QStringLiteral("Media/big.bin")));
    QCOMPARE(a.status, 200);
    QVERIFY(a.body == kBig);
    QVERIFY2(a.millis >= 1500, qPrintable(QString::number(a.millis)));  // 2 s at that rate
}

void TestCloudServer::restartEndsSessionsAndConnections()
{
    // At 20000 bytes a second the file takes about 15 s, which leaves ample time to restart in the
    // middle of it.
    m_server->setRateLimit(20000);
    QNetworkReply* slow = start("GET", contentPath(QStringLiteral("Media/big.bin")), m_auth);
    QSignalSpy slowDone(slow, &QNetworkReply::finished);
    // Waits until part of the body has arrived, so that the restart cuts a running download and
    // not a request still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(slow->bytesAvailable() > 0, kWait);
    QVERIFY(m_server->sessionCount() > 0);
    m_server->restart();
    // The body being sent is cut, and the session is gone.
    QVERIFY(slowDone.count() > 0 || slowDone.wait(kWait));
    QVERIFY(slow->error() != QNetworkReply::NoError);
    QVERIFY(slow->readAll().size() < kBig.size());
    slow->deleteLater();
    QCOMPARE(m_server->sessionCount(), 0);
    m_server->setRateLimit(0);
    // The server can be reached again through url(), but the old token is unknown to it.
    QCOMPARE(get(QStringLiteral("/backups")).status, 401);
    // A new sign-in works as before.
    m_auth = "Bearer " + signIn(kAnna, QStringLiteral("pw-anna"));
    // The account and its backup outlive the restart; just the sessions are lost.
    QCOMPARE(get(QStringLiteral("/backups")).status, 200);
}

void TestCloudServer::frozenAnswersNothingUntilThawed()
{
    m_server->setFrozen(true);
    QNetworkReply* reply = start("GET", QStringLiteral("/backups"), m_auth);
    QSignalSpy done(reply, &QNetworkReply::finished);
    // Nothing comes while frozen (the request is taken and kept).
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(QStringLiteral("/backups")), 1, kWait);
    QVERIFY(!done.wait(300));
    m_server->setFrozen(false);
    QVERIFY(done.count() > 0 || done.wait(kWait));
    // The request that was held gets its normal answer. The client does not have to send it again.
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();
}

void TestCloudServer::replacedFilesAreListedAndServed()
{
    BackupFixture::Options changed = m_options;
    // Same domain and path as the big file, so the file id and the URL stay the same while the
    // content shrinks from 300000 to 1000 bytes.
    changed.files = {{QStringLiteral("MediaDomain"), QStringLiteral("Media/big.bin"), pattern(1000)}};
    const BackupFixture::Result written = BackupFixture::write(m_dir.filePath(QStringLiteral("changed")), changed);
    QVERIFY(written.ok);
    const QString id = m_server->backups(kAnna).value(0).id;
    QList<LoopbackCloudServer::File> before = m_server->files(id);
    QVERIFY(m_server->replaceBackupFiles(id, written.path));
    const QList<LoopbackCloudServer::File> after = m_server->files(id);
    // The new folder takes the place of the old file list and is not merged into it: sms.db and
    // empty.txt are gone.
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().sha256, sha256(pattern(1000)));
    const Answer content = get(contentPath(QStringLiteral("Media/big.bin")));
    QCOMPARE(content.status, 200);
    QVERIFY(content.body == pattern(1000));
    // An unknown backup and a folder that does not exist are both reported by returning false.
    QVERIFY(!m_server->replaceBackupFiles(QStringLiteral("no-such-backup"), written.path));
    QVERIFY(!m_server->replaceBackupFiles(id, m_dir.filePath(QStringLiteral("nowhere"))));
    // Back as it was for the other cases.
    QVERIFY(m_server->replaceBackupFiles(id, m_folder));
    QCOMPARE(m_server->files(id).size(), before.size());
}

// A download held back by the rate limit does not hold up other requests,
// and lifting the limit mid-way lets it finish.
void TestCloudServer::servesConnectionsAtOnce()
{
    // At 2000 bytes a second the file would take 150 s, longer than kWait. If it finishes within
    // the wait below, the new limit must have reached the download already running.
    m_server->setRateLimit(2000);
    QNetworkReply* slow = start("GET", contentPath(QStringLiteral("Media/big.bin")), m_auth);
    QSignalSpy slowDone(slow, &QNetworkReply::finished);
    QTRY_VERIFY_WITH_TIMEOUT(slow->bytesAvailable() > 0, kWait);

    for (int i = 0; i < 3; ++i)
        QCOMPARE(get(QStringLiteral("/backups")).status, 200);
    // Proves that the listings were answered while the download was still open, not after it.
    QCOMPARE(slowDone.count(), 0);

    m_server->setRateLimit(0);
    QVERIFY(slowDone.count() > 0 || slowDone.wait(kWait));
    QCOMPARE(slow->error(), QNetworkReply::NoError);
    // The change of rate in mid-transfer must not lose or repeat a byte.
    QVERIFY(slow->readAll() == kBig);
    slow->deleteLater();
}

// Supplies main() with an application object, which the network classes need for their events.
// Cases run in the order of their declarations in the class, not of their definitions, so
// servesConnectionsAtOnce() comes before the restart case.
QTEST_MAIN(TestCloudServer)
#include "tst_cloudserver.moc"
