// The iCloud service client against a loopback HTTP server made in the
// test: sign-in, the backup list, the download list, checked and resumable
// downloads, unpacking into a backup folder the backup reader opens, the
// record of an unfinished download across runs, backups found on disk, and
// deletion of a local copy.

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CloudAccess.h"
#include "CloudDisk.h"
#include "DataTypeQuery.h"
#include "DownloadProgress.h"
#include "LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// Lets a Resource travel in a QVariant, which the data columns of listing and download need. The
// macro has to stand at global scope, before the first use of the type as a column.
Q_DECLARE_METATYPE(LoopbackHttpServer::Resource)

namespace {

using Resource = LoopbackHttpServer::Resource;

// The "accepted" row of auth_data spells this account and the token below out again inside its
// JSON, so a change here has to be made there too.
const QString kAccount = QStringLiteral("anna@example.com");
const QString kToken = QStringLiteral("tok-7f3a9c");
const QString kBackupId = QStringLiteral("bk-1");

// Gives an empty array for a file that is missing or can't be opened, the same as for an empty
// one. download() relies on that when it compares an absent file with QByteArray().
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, so a test can plant a file in a cache folder that doesn't
// exist yet. An existing file is replaced, and a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Answers false (stop) once `stopAt` bytes are reached, or, once some bytes
// came, after `idleStops` calls that reported nothing new (a stop pressed
// while no data flows).
class Progress : public DownloadProgress {
public:
    // A total of -1 means that none was ever reported. A negative stopAt or idleStops switches
    // that way of stopping off, so a plain Progress only records.
    qint64 total = -1, cur = 0, stopAt = -1;
    qint64 atTotal = -1;  // the count when the total came
    int idleStops = -1, idle = 0, totals = 0;
    // Keeps the count as it stood when the total came. Bytes left by an earlier run therefore show
    // up in atTotal only if the client reports them before the total, which is what the resume
    // tests check.
    void setTotal(qint64 t) override
    {
        total = t;
        atTotal = cur;
        ++totals;
    }
    qint64 current() override { return cur; }
    // With idleStops at 3 and a stall at 80000, the first report of 80000 sets idle to 0 and the
    // next three raise it to 1, 2 and 3; the third repeat answers false.
    bool setProgress(qint64 v) override
    {
        // Has to compare with the old count, so it comes before cur is overwritten. Repeats at
        // zero don't count, which leaves the time before the first byte out of the idle limit.
        idle = v == cur && cur > 0 ? idle + 1 : 0;
        cur = v;
        if (stopAt >= 0 && cur >= stopAt)
            return false;
        return idleStops < 0 || idle < idleStops;
    }
    // Goes through setProgress so that both stop rules also hold for a client that reports steps;
    // a step of 0 counts as an idle call.
    bool addProgress(qint64 delta) override { return setProgress(cur + delta); }
};

// Messages (5), contacts (7) and notes (10) by where their files live.
class KindQuery : public DataTypeQuery {
public:
    // A file matches if any of the asked kinds covers its folder. The recording lives in
    // MediaDomain and so matches no kind, which is why the widest download here has four files out
    // of five.
    bool query(const QSet<int>& kinds, const DeviceBackup::_ICloudFile& f) override
    {
        if (f.domain != QLatin1String("HomeDomain"))
            return false;
        return (kinds.contains(5) && f.relativePath.startsWith(QLatin1String("Library/SMS/")))
            || (kinds.contains(7) && f.relativePath.startsWith(QLatin1String("Library/AddressBook/")))
            || (kinds.contains(10) && f.relativePath.startsWith(QLatin1String("Library/Notes/")));
    }
};

// One file as the service offers it. The list entry is worked out from the content, so size and
// digest agree with the served bytes unless a test overrides a field or the resource on purpose.
struct CloudFile {
    QString domain, path;
    QByteArray content;
    // Depends on domain and path only. New content therefore keeps the same id and URL, and just
    // the size and digest in the entry can reveal the change.
    QString id() const { return BackupFixture::fileId(domain, path); }
    QJsonObject entry() const
    {
        QJsonObject o;
        o.insert(QStringLiteral("fileId"), id());
        o.insert(QStringLiteral("domain"), domain);
        o.insert(QStringLiteral("relativePath"), path);
        // JSON numbers are doubles, which hold whole sizes exactly up to 2^53.
        o.insert(QStringLiteral("size"), double(content.size()));
        o.insert(QStringLiteral("sha256"),
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
        // Octal: the type bits of a regular file plus rw-r--r--. The fileList rows swap in the
        // type bits of a folder and of a symbolic link to see them refused.
        o.insert(QStringLiteral("mode"), 0100644);
        o.insert(QStringLiteral("modified"), 1704164645);
        return o;
    }
};

// Apart from id and name the fields are fixed, because listing() and extraction() compare them
// literally with what the client and the backup reader report. The entry names no account, so an
// account seen on a listed backup comes from the session.
QJsonObject backupEntry(const QString& id, const QString& name = QStringLiteral("Anna's iPhone"))
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("deviceName"), name);
    o.insert(QStringLiteral("productType"), QStringLiteral("iPhone12,1"));
    o.insert(QStringLiteral("productClass"), QStringLiteral("iPhone"));
    o.insert(QStringLiteral("serialNumber"), QStringLiteral("F2LXK0TESTQ1"));
    o.insert(QStringLiteral("iosVersion"), QStringLiteral("17.2"));
    o.insert(QStringLiteral("backupTime"), 1704164645);
    o.insert(QStringLiteral("udid"), QStringLiteral("00008030-001A2B3C4D5E6F70"));
    return o;
}

// A cloud on the loopback server: one account with one backup whose files
// come from an iTunes-format backup the fixture wrote.
struct Cloud {
    // The tests declare their Cloud before the client that uses it, so the server and the
    // temporary folder are still there when the client is destroyed.
    LoopbackHttpServer server;
    QTemporaryDir dir;
    QList<CloudFile> files;

    // The sizes chosen here return as literals in the tests: messages are 200000 + 5 bytes,
    // contacts 70000, notes 5000. The last file belongs to no kind that KindQuery knows, so it
    // shows that unasked files stay out.
    Cloud()
    {
        BackupFixture::Options o;
        o.files = {
            {QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), LoopbackHttpServer::patternBytes(0, 200000)},
            {QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/Drafts/d.plist"), QByteArray("draft")},
            {QStringLiteral("HomeDomain"), QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"),
             LoopbackHttpServer::patternBytes(7, 70000)},
            {QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/notes.sqlite"), QByteArray(5000, 'n')},
            {QStringLiteral("MediaDomain"), QStringLiteral("Media/Recordings/r.m4a"), QByteArray(3000, 'r')},
        };
        const BackupFixture::Result written = BackupFixture::write(dir.filePath(QStringLiteral("source")), o);
        for (const BackupFixture::File& f : qAsConst(o.files)) {
            // A backup in iTunes format keeps each file in a subfolder named by the first two
            // characters of its id, hence the path built from id.left(2) below.
            const QString id = BackupFixture::fileId(f.domain, f.relativePath);
            // The service hands out what the source backup holds.
            files.append({f.domain, f.relativePath, readAll(written.path + '/' + id.left(2) + '/' + id)});
        }
        QJsonObject auth;
        auth.insert(QStringLiteral("token"), kToken);
        auth.insert(QStringLiteral("account"), kAccount);
        // The reply is fixed and doesn't look at the password: signIn sends one password,
        // listing() another, and both are accepted.
        server.setResource(QStringLiteral("/auth"), json(auth));
        QJsonObject list;
        list.insert(QStringLiteral("backups"), QJsonArray{backupEntry(kBackupId)});
        server.setResource(QStringLiteral("/backups"), json(list));
        serveFiles();
    }
    // Publishes the list and every content from the files member. After changing a file there,
    // call this again so that entry and bytes move together; it also overwrites any special
    // resource a test had set for a file.
    void serveFiles()
    {
        QJsonArray entries;
        for (const CloudFile& f : qAsConst(files)) {
            entries.append(f.entry());
            server.setResource(fileUrl(f), f.content);
        }
        QJsonObject o;
        o.insert(QStringLiteral("files"), entries);
        server.setResource(QStringLiteral("/backups/") + kBackupId + QStringLiteral("/files"), json(o));
    }
    // The same string serves to publish a file, to count its requests and to pick them out of the
    // server's log, so all three stay in step.
    static QString fileUrl(const CloudFile& f)
    {
        return QStringLiteral("/backups/") + kBackupId + QStringLiteral("/files/") + f.id();
    }
    // An unknown path yields the first file, sms.db, and not an error, so the path must be spelled
    // exactly as in the constructor. The result refers into the list; tests that edit the list
    // work on a copy.
    const CloudFile& file(const QString& path) const
    {
        for (const CloudFile& f : files)
            if (f.path == path)
                return f;
        return files.first();
    }
    // All three places the client writes to lie inside the one temporary folder, beside the source
    // backup. That lets a test sweep dir.path() and see everything that was left on disk.
    QString backupRoot() const { return dir.filePath(QStringLiteral("BackupCache")); }
    QString dataRoot() const { return dir.filePath(QStringLiteral("DataCache")); }
    QString config() const { return dir.filePath(QStringLiteral("cfg")); }

    // The install's own key of the account digests (as the settings keep it).
    QByteArray installKey = QByteArray(32, 'k');

    // Each call makes a new client over the same folders, which stands for the next run of the
    // program: whatever it knows at the start comes from disk.
    std::unique_ptr<CloudAccess> access() const { return access(installKey); }
    // A different key plays the part of another install working on the same folders.
    std::unique_ptr<CloudAccess> access(const QByteArray& key) const
    {
        auto a = std::make_unique<CloudAccess>(backupRoot(), dataRoot());
        a->setServerUrl(server.url(QString()));
        a->setConfigPath(config());
        // Captures the key by value, because the provider is called after this function has
        // returned.
        a->setAccountKeyProvider([key] { return key; });
        return a;
    }
    // Signed in and listed: the account's one backup.
    DeviceBackup* signIn(CloudAccess& a) const
    {
        // The list is asked for only after the sign-in succeeded, and either failure gives null,
        // which callers check before going on.
        if (a.auth(kAccount, QStringLiteral("secret pw"), nullptr) != CloudAccess::AuthOk
            || !a.loadiCloudBackups(false, nullptr))
            return nullptr;
        // Looks the backup up by id, since the client may also hold backups it found on disk or
        // others from the same reply. The tests use the returned pointer without ever deleting it.
        for (unsigned i = 0; i < a.getBackupCount(); ++i)
            if (a.getBackup(i)->backupId() == kBackupId)
                return a.getBackup(i);
        return nullptr;
    }
};

// Searches all levels and includes hidden files, so temporary files can't escape notice. A folder
// that doesn't exist simply gives an empty list.
QStringList filesUnder(const QString& folder, const QString& suffix)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.endsWith(suffix))
            out << p;
    }
    return out;
}

} // namespace

// Each test builds its own folders and, where it needs one, its own server. No test relies on what
// another left behind, so any of them can be run alone.
class TestCloudAccess : public QObject {
    Q_OBJECT
private slots:
    void serviceAddress_data();
    void serviceAddress();
    void auth_data();
    void auth();
    void listing_data();
    void listing();
    void fileList_data();
    void fileList();
    void download_data();
    void download();
    void changedOnService_data();
    void changedOnService();
    void silenceEndsTheWholeDownload_data();
    void silenceEndsTheWholeDownload();
    void extraction();
    void partialExtraction();
    void stopExtraction();
    void unfinishedDownloadAcrossRuns();
    void cachedBackupsAndSignOut();
    void accountKeptOnlyAsDigest();
    void earlierPlainRecordsStillMatch();
    void otherDataCache();
    void deleteLocalCopy();
};

// The rows draw the line: plain http is accepted for this computer only, by name, by IPv6 or
// anywhere in the 127 block, while other hosts need https. User info in the address is refused
// even with https.
void TestCloudAccess::serviceAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("usable");
    QTest::newRow("loopback http") << "http://127.0.0.1:8766" << true;
    QTest::newRow("loopback range") << "http://127.3.4.5:80" << true;
    QTest::newRow("localhost") << "http://localhost:8766/" << true;
    QTest::newRow("ipv6 loopback") << "http://[::1]:8766" << true;
    QTest::newRow("https") << "https://cloud.example.org" << true;
    QTest::newRow("remote http") << "http://192.0.2.7:8766" << false;
    QTest::newRow("remote named http") << "http://cloud.example.org" << false;
    QTest::newRow("user info") << "https://user@cloud.example.org" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCloudAccess::serviceAddress()
{
    QFETCH(QString, url);
    QFETCH(bool, usable);
    // Only the form of the address is judged: nothing has been set up to answer at the https host,
    // yet that row expects it to be usable.
    CloudAccess a(QDir::tempPath(), QDir::tempPath());
    a.setServerUrl(url);
    // The address is handed back unchanged, also when it is one the client won't use.
    QCOMPARE(a.serverUrl(), url);
    QCOMPARE(a.isServiceAvailable(), usable);
}

void TestCloudAccess::auth_data()
{
    QTest::addColumn<int>("server");  // 0 the loopback server, 1 nothing listening, 2 remote plain http
    // 0 leaves the server's ordinary success reply in place; other values are sent as the HTTP
    // status.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::newRow("accepted") << 0 << 0 << QByteArray("{\"token\":\"tok-7f3a9c\",\"account\":\"anna@example.com\"}")
                              << int(CloudAccess::AuthOk);
    QTest::newRow("no token") << 0 << 0 << QByteArray("{\"account\":\"anna@example.com\"}")
                              << int(CloudAccess::AuthConnectionError);
    // The JSON is well formed and the token is merely 513 characters long, so it's the length that
    // gets the reply refused.
    QTest::newRow("token too long") << 0 << 0
                                    << "{\"token\":\"" + QByteArray(513, 't') + "\",\"account\":\"a@b.c\"}"
                                    << int(CloudAccess::AuthConnectionError);
    QTest::newRow("not json") << 0 << 0 << QByteArray("<html>") << int(CloudAccess::AuthConnectionError);
    QTest::newRow("wrong password") << 0 << 401 << QByteArray() << int(CloudAccess::AuthWrongCredentials);
    // Status 409 alone doesn't mean two-factor. The error text in the body decides, as the "busy"
    // row below shows by ending as a connection error.
    QTest::newRow("two-factor") << 0 << 409 << QByteArray("{\"error\":\"two-factor\"}")
                                << int(CloudAccess::AuthTwoFactor);
    QTest::newRow("other conflict") << 0 << 409 << QByteArray("{\"error\":\"busy\"}")
                                    << int(CloudAccess::AuthConnectionError);
    QTest::newRow("server error") << 0 << 500 << QByteArray() << int(CloudAccess::AuthConnectionError);
    QTest::newRow("nothing listening") << 1 << 0 << QByteArray() << int(CloudAccess::AuthConnectionError);
    QTest::newRow("remote plain http") << 2 << 0 << QByteArray() << int(CloudAccess::AuthConnectionError);
}

// Runs one sign-in against a prepared reply, then looks at three things: the code returned, what
// was really sent, and whether a following list request goes out with the session or not at all.
void TestCloudAccess::auth()
{
    QFETCH(int, server);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    LoopbackHttpServer http;
    Resource r;
    r.body = body;
    r.status = status;
    r.contentType = "application/json";
    http.setResource(QStringLiteral("/auth"), r);
    http.setResource(QStringLiteral("/backups"), QByteArray("{\"backups\":[]}"));
    QString url = http.url(QString());
    if (server == 1) {
        // Starting a server and letting it go at the end of the inner block yields a port on which
        // nothing listens any more.
        quint16 port;
        {
            LoopbackHttpServer gone;
            port = gone.port();
        }
        url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    } else if (server == 2) {
        // Not a loopback address, so the client has to refuse it under the plain http rule; the
        // request count below confirms that the local server saw nothing either.
        url = QStringLiteral("http://192.0.2.7:%1").arg(http.port());
    }
    QTemporaryDir dir;
    CloudAccess a(dir.filePath("b"), dir.filePath("d"));
    a.setServerUrl(url);
    // The quote and the space in the password make sure that the request body is built with proper
    // JSON escaping; the credentials parsed further down must give the same text back.
    QCOMPARE(a.auth(kAccount, QStringLiteral("p\"w s3cret"), nullptr), code);
    // Error texts may be shown or logged, so the password must not appear in them, whichever way
    // the sign-in ended.
    QVERIFY(!a.lastError().contains(QLatin1String("s3cret")));
    if (server != 0) {
        QCOMPARE(http.requests().size(), 0);
        return;
    }
    // Exactly one request in every row, so a refused sign-in or a server error isn't retried by
    // itself.
    QCOMPARE(http.requestCount(QStringLiteral("/auth")), 1);
    const LoopbackHttpServer::Request sent = http.requests().first();
    QCOMPARE(sent.method, QByteArray("POST"));
    const QJsonObject credentials = QJsonDocument::fromJson(sent.body).object();
    QCOMPARE(credentials.value("appleId").toString(), kAccount);
    QCOMPARE(credentials.value("password").toString(), QStringLiteral("p\"w s3cret"));
    // Later calls carry the session; without one nothing is asked.
    QCOMPARE(a.loadiCloudBackups(false, nullptr), code == CloudAccess::AuthOk);
    if (code == CloudAccess::AuthOk) {
        // The last request is the list call made just above. It carries the token as a bearer
        // header, and the password isn't sent a second time.
        QCOMPARE(http.requests().last().authorization, "Bearer " + kToken.toUtf8());
        QVERIFY(!http.requests().last().body.contains("s3cret"));
    } else {
        QCOMPARE(http.requestCount(QStringLiteral("/backups")), 0);
    }
}

void TestCloudAccess::listing_data()
{
    QTest::addColumn<Resource>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("ids");
    // Wraps entries in the object the service would send, so that the rows only differ in the
    // entries themselves.
    auto list = [](const QJsonArray& a) {
        Resource r;
        QJsonObject o;
        o.insert(QStringLiteral("backups"), a);
        r.body = json(o);
        return r;
    };
    QTest::newRow("two") << list({backupEntry("bk-1"), backupEntry("bk.2_B")}) << true
                         << QStringList{"bk-1", "bk.2_B"};
    // An id with a slash, an empty one, a dot-dot and one of 129 characters are dropped one by
    // one. The good entry after them is still listed and the call succeeds.
    QTest::newRow("bad ids skipped") << list({backupEntry("../x"), backupEntry(""), backupEntry(".."),
                                              backupEntry(QString(129, 'a')), backupEntry("ok")})
                                     << true << QStringList{"ok"};
    // The second entry has another device name. listing() expects the first name, so the first
    // entry wins and the repeat is ignored.
    QTest::newRow("repeated id") << list({backupEntry("bk-1"), backupEntry("bk-1", "B")}) << true
                                 << QStringList{"bk-1"};
    QJsonArray many;
    // With 1001 entries the whole reply is refused; the client doesn't fall back to a shortened
    // list.
    for (int i = 0; i < 1001; ++i)
        many.append(backupEntry(QStringLiteral("b%1").arg(i)));
    QTest::newRow("too many") << list(many) << false << QStringList();
    Resource notJson;
    notJson.body = "{\"backups\": [";
    QTest::newRow("malformed") << notJson << false << QStringList();
    Resource wrongShape;
    wrongShape.body = "{\"backups\": {\"id\": \"bk-1\"}}";
    QTest::newRow("wrong shape") << wrongShape << false << QStringList();
    Resource huge;
    // The server makes up 17 MB while sending, so the test doesn't need to hold such a body. The
    // client must give up on it and list nothing.
    huge.generatedSize = 17 * 1024 * 1024;
    QTest::newRow("oversized") << huge << false << QStringList();
    Resource ended;
    ended.status = 401;
    QTest::newRow("session ended") << ended << false << QStringList();
}

void TestCloudAccess::listing()
{
    QFETCH(Resource, reply);
    QFETCH(bool, ok);
    QFETCH(QStringList, ids);
    Cloud cloud;
    // Replaces the one-backup list the Cloud constructor published; sign-in keeps working as
    // before.
    cloud.server.setResource(QStringLiteral("/backups"), reply);
    auto a = cloud.access();
    QCOMPARE(a->auth(kAccount, QStringLiteral("pw"), nullptr), int(CloudAccess::AuthOk));
    QCOMPARE(a->loadiCloudBackups(false, nullptr), ok);
    QStringList listed;
    // Collects the ids in the client's order, which has to be the order of the reply, as the
    // comparison below isn't sorted.
    for (unsigned i = 0; i < a->getBackupCount(); ++i) {
        DeviceBackup* b = a->getBackup(i);
        listed << b->backupId();
        QCOMPARE(b->backupInfo().account, kAccount);
        QVERIFY(a->backupInCurrentAccount(b));
        // Being listed isn't the same as having a download under way; that state begins only with
        // initFiles2Download.
        QVERIFY(!a->backupInLastDownload(b));
    }
    QCOMPARE(listed, ids);
    // An index one past the end gives null, also when the list is empty.
    QVERIFY(!a->getBackup(a->getBackupCount()));
    if (!ids.isEmpty()) {
        const DeviceBackupInfo info = a->getBackup(0)->backupInfo();
        QCOMPARE(info.deviceName, QStringLiteral("Anna's iPhone"));
        QCOMPARE(info.productType, QStringLiteral("iPhone12,1"));
        QCOMPARE(info.backupTime, 1704164645);
        // The folder is named by a digest, never by the service's text.
        QCOMPARE(QFileInfo(a->getBackup(0)->getBackupPath()).absolutePath(), cloud.backupRoot());
        // (Only the folder's own name: the temporary folder above it is
        // random and may hold the id's letters by chance.)
        const QString folder = QFileInfo(a->getBackup(0)->getBackupPath()).fileName();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(folder).hasMatch(), qPrintable(folder));
        QVERIFY(!folder.contains(ids.first()));
    }
}

void TestCloudAccess::fileList_data()
{
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QStringList>("chosen");  // relative paths
    const CloudFile sms{"HomeDomain", "Library/SMS/sms.db", "x"};
    const CloudFile contacts{"HomeDomain", "Library/AddressBook/a.db", "yy"};
    // Takes a valid entry and overrides a single field, so a row is refused for that field and
    // nothing else.
    auto with = [](const CloudFile& f, const char* key, const QJsonValue& v) {
        QJsonObject o = f.entry();
        o.insert(QLatin1String(key), v);
        return o;
    };
    QTest::newRow("good") << QJsonArray{sms.entry(), contacts.entry()}
                          << QStringList{sms.path, contacts.path};
    QTest::newRow("other kinds left out")
        << QJsonArray{sms.entry(), CloudFile{"HomeDomain", "Library/Notes/n.db", "z"}.entry()} << QStringList{sms.path};
    // Forty characters, the right shape for an id, but not the digest of this domain and path. The
    // contacts entry after it must survive.
    QTest::newRow("fileId not the digest") << QJsonArray{with(sms, "fileId", QString(40, 'a')), contacts.entry()}
                                           << QStringList{contacts.path};
    QTest::newRow("fileId upper case") << QJsonArray{with(sms, "fileId", sms.id().toUpper())} << QStringList();
    // Its id is worked out from the bad path and its prefix is one KindQuery accepts, so only the
    // path check can keep this entry out.
    const CloudFile dotdot{"HomeDomain", "Library/SMS/../../x", "x"};
    QTest::newRow("dot-dot path") << QJsonArray{dotdot.entry()} << QStringList();
    const CloudFile absolute{"HomeDomain", "/Library/SMS/x", "x"};
    QTest::newRow("absolute path") << QJsonArray{absolute.entry()} << QStringList();
    // The program's one path rule, also where a reader of a list on another
    // system would see a folder, and where a part is longer than any file
    // system takes.
    const CloudFile backslash{"HomeDomain", "Library/SMS/..\\..\\x", "x"};
    QTest::newRow("backslash in the path") << QJsonArray{backslash.entry(), contacts.entry()}
                                           << QStringList{contacts.path};
    const CloudFile longPart{"HomeDomain", "Library/SMS/" + QString(256, QLatin1Char('x')), "x"};
    // Pins the limit from both sides: a part of 255 bytes is taken and one of 256 is not.
    const CloudFile longestPart{"HomeDomain", "Library/SMS/" + QString(255, QLatin1Char('y')), "y"};
    QTest::newRow("part over 255 bytes") << QJsonArray{longPart.entry(), longestPart.entry()}
                                         << QStringList{longestPart.path};
    // Both entries have the same id and path and differ in size; the list must hold the file once.
    QTest::newRow("repeated fileId") << QJsonArray{sms.entry(), with(sms, "size", 99)} << QStringList{sms.path};
    // One size below zero and one of two million million bytes; both lie outside what the client
    // accepts.
    QTest::newRow("size out of range") << QJsonArray{with(sms, "size", -1), with(contacts, "size", 2e12)}
                                       << QStringList();
    QTest::newRow("bad digest") << QJsonArray{with(sms, "sha256", "abc"), contacts.entry()}
                                << QStringList{contacts.path};
    QTest::newRow("not a regular file") << QJsonArray{with(sms, "mode", 040755), with(contacts, "mode", 0120755)}
                                        << QStringList();
    // A number, a string and an array in place of entries are passed over without making the call
    // fail.
    QTest::newRow("not objects") << QJsonArray{1, "x", QJsonArray{}} << QStringList();
}

void TestCloudAccess::fileList()
{
    QFETCH(QJsonArray, entries);
    QFETCH(QStringList, chosen);
    Cloud cloud;
    QJsonObject o;
    o.insert(QStringLiteral("files"), entries);
    cloud.server.setResource(QStringLiteral("/backups/") + kBackupId + QStringLiteral("/files"), json(o));
    auto a = cloud.access();
    DeviceBackup* b = cloud.signIn(*a);
    QVERIFY(b);
    Progress listProgress;
    KindQuery query;
    // Succeeds even in the rows where nothing is chosen: refused entries make the list shorter,
    // not invalid.
    QVERIFY(a->initFiles2Download(b, &listProgress, {5, 7}, &query));
    // Progress counts the entries of the reply, refused ones included. In the row with the wrong
    // fileId the total is 2 although one file is chosen.
    QCOMPARE(listProgress.total, qint64(entries.size()));
    QCOMPARE(listProgress.cur, qint64(entries.size()));
    QStringList got;
    for (const DeviceBackup::_ICloudFile& f : b->getFiles())
        got << f.relativePath;
    // Both sides are sorted because the client's container has its own order, which need not be
    // that of the reply.
    got.sort();
    chosen.sort();
    QCOMPARE(got, chosen);
    // Making the list is enough to record an unfinished download with its kinds, before any file
    // has been fetched.
    QVERIFY(a->backupInLastDownload(b));
    QCOMPARE(a->typeSetForLastDownload(b), (QSet<int>{5, 7}));
}

// Rows combine a server behaviour with what is on disk and with a way of stopping. The last column
// shows where the client resumed, or is empty when its final request asked for the whole file.
void TestCloudAccess::download_data()
{
    QTest::addColumn<Resource>("tweak");     // applied to sms.db's resource
    QTest::addColumn<QByteArray>("partBefore");  // a part left by an earlier run
    QTest::addColumn<qint64>("stopAt");
    QTest::addColumn<int>("idleStops");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("lastRange");  // of the last request for sms.db
    const QByteArray sms = LoopbackHttpServer::patternBytes(0, 200000);
    Resource plain;
    QTest::newRow("whole") << plain << QByteArray() << qint64(-1) << -1 << 1 << true << QByteArray();
    Resource drop;
    // The connection ends after 70000 bytes each time: requests start at 0, 70000 and 140000, and
    // the third brings the last 60000. This works with one attempt allowed, so a drop that brought
    // data doesn't use the attempt up.
    drop.dropAfter = 70000;
    QTest::newRow("resumed after drops") << drop << QByteArray() << qint64(-1) << -1 << 1 << true
                                         << QByteArray("bytes=140000-");
    QTest::newRow("resumes a part") << plain << sms.left(123456) << qint64(-1) << -1 << 1 << true
                                    << QByteArray("bytes=123456-");
    Resource ignore;
    // The part holds 5000 wrong bytes and the server answers the range with the whole file. The
    // client has to discard the part; appending to it would give the wrong size and digest.
    ignore.ignoreRange = true;
    QTest::newRow("200 to a range restarts") << ignore << QByteArray(5000, 'g') << qint64(-1) << -1 << 1 << true
                                             << QByteArray("bytes=5000-");
    Resource wrong;
    wrong.body = sms;
    // Flips one bit, so the size is right and only the digest differs. Two attempts are made, and
    // the empty last range shows that the second began from zero.
    wrong.body[100] = char(wrong.body[100] ^ 1);
    QTest::newRow("wrong digest") << wrong << QByteArray() << qint64(-1) << -1 << 2 << false << QByteArray();
    Resource longer;
    // Five bytes more than the list promised, which must fail although the first 200000 bytes are
    // correct.
    longer.body = sms + "extra";
    QTest::newRow("longer than listed") << longer << QByteArray() << qint64(-1) << -1 << 1 << false << QByteArray();
    Resource slow;
    // The delay between chunks keeps the transfer going long enough for the stop at 65536 to fall
    // inside the file.
    slow.chunkDelayMs = 20;
    QTest::newRow("stopped midway") << slow << QByteArray() << qint64(65536) << -1 << 1 << false << QByteArray();
    Resource stall;
    // No data flows after 80000 bytes, so the stop can only be noticed if the client keeps asking
    // the progress object while it waits.
    stall.stallAfter = 80000;
    QTest::newRow("stopped while stalled") << stall << QByteArray() << qint64(-1) << 3 << 1 << false << QByteArray();
    Resource missing;
    missing.status = 404;
    QTest::newRow("not found") << missing << QByteArray() << qint64(-1) << -1 << 2 << false << QByteArray();
}

void TestCloudAccess::download()
{
    QFETCH(Resource, tweak);
    QFETCH(QByteArray, partBefore);
    QFETCH(qint64, stopAt);
    QFETCH(int, idleStops);
    QFETCH(int, attempts);
    QFETCH(bool, ok);
    QFETCH(QByteArray, lastRange);
    Cloud cloud;
    const CloudFile sms = cloud.file(QStringLiteral("Library/SMS/sms.db"));
    // Rows that only change the server's behaviour leave the body empty and get the true content
    // here, because that content is known only once the Cloud exists.
    if (tweak.body.isEmpty())
        tweak.body = sms.content;
    cloud.server.setResource(Cloud::fileUrl(sms), tweak);
    auto a = cloud.access();
    DeviceBackup* b = cloud.signIn(*a);
    QVERIFY(b);
    KindQuery query;
    QVERIFY(a->initFiles2Download(b, nullptr, {5}, &query));
    // Kind 5 covers sms.db and the five-byte draft.
    QCOMPARE(b->getFiles().size(), 2);
    const QString folder = a->backupDataCacheRoot(b);
    QCOMPARE(QFileInfo(folder).absolutePath(), cloud.dataRoot());
    // An unfinished file carries the suffix .part and a finished one its bare id. A part planted
    // here, before the download starts, looks like one left by an earlier run.
    const QString part = folder + '/' + sms.id() + ".part";
    if (!partBefore.isEmpty())
        QVERIFY(writeFile(part, partBefore));
    QVERIFY(!a->backupDataFilesDownloaded(b));

    Progress progress;
    progress.stopAt = stopAt;
    progress.idleStops = idleStops;
    // The total is the whole list; what is here already counts from the start.
    const qint64 whole = sms.content.size() + 5;
    QCOMPARE(a->downloadDataFiles(b, &progress, 4, attempts, 60), ok);
    // The total is announced once per run, whether the run succeeds, fails or is stopped.
    QCOMPARE(progress.totals, 1);
    QCOMPARE(progress.total, whole);
    // The part counts at its size on disk even when its bytes turn out to be wrong, as in the row
    // where the server ignores the range.
    QCOMPARE(progress.atTotal, qint64(partBefore.size()));
    QCOMPARE(a->backupDataFilesDownloaded(b), ok);
    // The final name appears only for a complete file that passed its check; otherwise there is no
    // such file and the read gives an empty array.
    QCOMPARE(readAll(folder + '/' + sms.id()), ok ? sms.content : QByteArray());
    if (ok) {
        QCOMPARE(progress.cur, progress.total);
        QVERIFY(!QFile::exists(part));
    }
    const QList<LoopbackHttpServer::Request> requests = cloud.server.requests();
    QByteArray range;
    // Each match overwrites the value, so the range of the last request for sms.db remains. Along
    // the way every one of these requests is checked for the session token.
    for (const LoopbackHttpServer::Request& r : requests) {
        if (r.path == Cloud::fileUrl(sms).toUtf8()) {
            range = r.range;
            QCOMPARE(r.authorization, "Bearer " + kToken.toUtf8());
        }
    }
    QCOMPARE(range, lastRange);
    // True only for the wrong digest and the longer file. The stalled, stopped and 404 rows have
    // the true content as their body, so they don't enter here.
    if (!ok && !tweak.body.isEmpty() && tweak.body != sms.content && tweak.status == 0) {
        // A file that fails its check is never kept, and each attempt asked once.
        QVERIFY(!QFile::exists(part));
        QCOMPARE(cloud.server.requestCount(Cloud::fileUrl(sms)), attempts);
    }
    if (stopAt >= 0 || idleStops >= 0) {
        // A stop keeps the part; the next run asks only for the rest.
        const qint64 kept = QFileInfo(part).size();
        // Neither empty nor whole: the stop really fell inside the file, which the resume below
        // depends on.
        QVERIFY(kept > 0 && kept < sms.content.size());
        // Puts a normally behaving file in place of the slow or stalling one, so that the second
        // run can finish.
        cloud.server.setResource(Cloud::fileUrl(sms), sms.content);
        Progress again;
        QVERIFY(a->downloadDataFiles(b, &again, 4, 1, 60));
        // The resumed download counts the whole list again, what was kept included.
        QCOMPARE(again.total, whole);
        // The draft's five bytes may or may not have arrived before the stop, hence the span of 5.
        QVERIFY(again.atTotal >= kept && again.atTotal <= kept + 5);
        QCOMPARE(again.cur, again.total);
        QByteArray resumedFrom;
        for (const LoopbackHttpServer::Request& r : cloud.server.requests())
            if (r.path == Cloud::fileUrl(sms).toUtf8())
                resumedFrom = r.range;
        // The resume starts exactly at the size of the part, so no byte is skipped or fetched
        // twice.
        QCOMPARE(resumedFrom, "bytes=" + QByteArray::number(kept) + '-');
        QCOMPARE(readAll(folder + '/' + sms.id()), sms.content);
    }
}

void TestCloudAccess::changedOnService_data()
{
    QTest::addColumn<QString>("before");  // what this computer holds of sms.db
    QTest::addColumn<bool>("change");
    QTest::newRow("downloaded and unpacked, changed") << "unpacked" << true;
    QTest::newRow("partly downloaded, changed") << "part" << true;
    QTest::newRow("downloaded, unchanged") << "downloaded" << false;
}

void TestCloudAccess::changedOnService()
{
    QFETCH(QString, before);
    QFETCH(bool, change);
    Cloud cloud;
    const CloudFile sms = cloud.file(QStringLiteral("Library/SMS/sms.db"));
    const CloudFile draft = cloud.file(QStringLiteral("Library/SMS/Drafts/d.plist"));
    auto a = cloud.access();
    DeviceBackup* b = cloud.signIn(*a);
    QVERIFY(b);
    KindQuery query;
    QVERIFY(a->initFiles2Download(b, nullptr, {5}, &query));
    // The first list has no earlier one to differ from, so nothing counts as changed.
    QCOMPARE(a->changedFilesInList(b), 0);
    const QString folder = a->backupDataCacheRoot(b);
    const QString part = folder + '/' + sms.id() + ".part";
    const QString unpacked = b->getBackupPath() + '/' + sms.id().left(2) + '/' + sms.id();
    const bool partOnly = before == QLatin1String("part");
    if (partOnly) {
        // An earlier run stopped inside sms.db.
        QVERIFY(QDir().mkpath(folder));
        // Nothing is downloaded in this row, so the draft isn't on disk either. That is why its
        // expected numbers differ further down.
        QVERIFY(writeFile(part, sms.content.left(50000)));
    } else {
        QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
        if (before == QLatin1String("unpacked"))
            QVERIFY(a->extractBackup(b, nullptr, false));
    }
    // Remembered so that the end of the test can tell whether the untouched draft was fetched
    // again.
    const int draftAsked = cloud.server.requestCount(Cloud::fileUrl(draft));

    // The device backed up again: sms.db has new contents of the same size.
    QByteArray fresh = sms.content;
    if (change) {
        // Changes one byte and keeps the size, so only the digest in the new list gives the change
        // away.
        fresh[1000] = char(fresh.at(1000) ^ 0x5a);
        // Edits the entry inside the cloud; the copy in sms keeps the old content for comparison.
        for (CloudFile& f : cloud.files)
            if (f.path == sms.path)
                f.content = fresh;
        cloud.serveFiles();
    }
    // The resume asks for the list again: the changed file loses its copies.
    QVERIFY(a->initFiles2Download(b, nullptr, {5}, &query));
    QCOMPARE(a->changedFilesInList(b), change ? 1 : 0);
    QCOMPARE(a->backupDataFilesDownloaded(b), !change);
    if (change) {
        // The part goes too. Resuming it would join old bytes to new ones and fail the digest at
        // the end.
        QVERIFY(!QFile::exists(part));
        QVERIFY(!QFile::exists(folder + '/' + sms.id()));
        // The unpacked copy must go as well, or the backup folder would keep the old contents
        // beside a new list.
        QVERIFY(!QFile::exists(unpacked));
    }
    Progress progress;
    QVERIFY2(a->downloadDataFiles(b, &progress, 4, 1, 60), qPrintable(a->lastError()));
    QCOMPARE(progress.total, qint64(sms.content.size() + 5));
    // The unchanged draft was kept and counted as there.
    QCOMPARE(progress.atTotal, partOnly ? qint64(0) : change ? qint64(5) : progress.total);
    // Only in the row that started with a bare part does the draft need a request; in the others
    // it was fetched before and is reused.
    QCOMPARE(cloud.server.requestCount(Cloud::fileUrl(draft)), draftAsked + (partOnly ? 1 : 0));
    QCOMPARE(readAll(folder + '/' + sms.id()), fresh);
    QVERIFY(a->extractBackup(b, nullptr, false));
    QCOMPARE(readAll(unpacked), fresh);
}

void TestCloudAccess::silenceEndsTheWholeDownload_data()
{
    QTest::addColumn<bool>("trickle"); // a byte at a time instead of nothing
    QTest::newRow("nothing") << false;
    QTest::newRow("a trickle") << true;
}

void TestCloudAccess::silenceEndsTheWholeDownload()
{
    // Both forms must end alike. The trickle shows that the limit is about how much arrives, not
    // about whether a single byte came.
    QFETCH(bool, trickle);
    // Every file stalls: the allowed silence is spent once for the whole
    // download, not once per file.
    Cloud cloud;
    for (const CloudFile& f : qAsConst(cloud.files)) {
        LoopbackHttpServer::Resource stall;
        stall.body = f.content;
        if (trickle) {
            // Half the file or 1000 bytes, whichever is less: sms.db sends 1000 bytes and then
            // slows down, the five-byte draft only 2.
            stall.trickleAfter = qMin<qint64>(1000, f.content.size() / 2);
            // One byte each 50 ms makes about 40 bytes in two seconds, far below the 1 KB named in
            // the error text.
            stall.trickleMs = 50;
        } else {
            stall.stallAfter = qMin<qint64>(1000, f.content.size() / 2);
        }
        cloud.server.setResource(Cloud::fileUrl(f), stall);
    }
    auto a = cloud.access();
    DeviceBackup* b = cloud.signIn(*a);
    QVERIFY(b);
    KindQuery query;
    QVERIFY(a->initFiles2Download(b, nullptr, {5, 7, 10}, &query));
    QCOMPARE(b->getFiles().size(), 4);
    Progress progress;
    // The last argument is the allowed silence in seconds, as the error text checked next repeats
    // it. The other tests pass 60, which they don't expect to reach.
    QVERIFY(!a->downloadDataFiles(b, &progress, 4, 1, 2));
    QVERIFY2(a->lastError().contains(QStringLiteral("stalled: less than 1 KB arrived in 2 seconds")),
             qPrintable(a->lastError()));
    int asked = 0;
    for (const CloudFile& f : qAsConst(cloud.files))
        asked += cloud.server.requestCount(Cloud::fileUrl(f));
    // Of four listed files just one was asked for, so the first stall ended the run and the
    // remaining files didn't wait in turn.
    QCOMPARE(asked, 1);
    // What came before the silence stays for the resume.
    QVERIFY(progress.cur > 0);
    QCOMPARE(filesUnder(a->backupDataCacheRoot(b), QStringLiteral(".part")).size(), 1);
}

// Follows the full path: list, download, unpack, then open the result with the ordinary backup
// reader, which knows nothing of the cloud client, and compare every file with what was served.
void TestCloudAccess::extraction()
{
    Cloud cloud;
    auto a = cloud.access();
    DeviceBackup* b = cloud.signIn(*a);
    QVERIFY(b);
    KindQuery query;
    QVERIFY(a->initFiles2Download(b, nullptr, {5, 7}, &query));
    QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
    QVERIFY(a->backupCanExtractFiles(b));
    Progress unpack;
    QVERIFY(a->extractBackup(b, &unpack, false));
    QCOMPARE(unpack.total, qint64(200000 + 5 + 70000));
    QCOMPARE(unpack.cur, unpack.total);
    QCOMPARE(b->downloadedTypes(), (QSet<int>{5, 7}));
    QCOMPARE(a->sizeForExistsFilesInExtractList(b), unpack.total);
    // Unpacking the whole list closes the download, so it is no longer offered for resuming.
    QVERIFY(!a->backupInLastDownload(b));

    // A second download of another kind adds to the same folder.
    QVERIFY(a->initFiles2Download(b, nullptr, {10}, &query));
    QVERIFY(a->backupInLastDownload(b));
    QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
    QVERIFY(a->extractBackup(b, nullptr, false));
    QCOMPARE(b->downloadedTypes(), (QSet<int>{5, 7, 10}));

    CiTunesBackup reader;
    QVERIFY2(reader.parseFromPath(b->getBackupPath()), qPrintable(reader.statusText()));
    QCOMPARE(reader.deviceName(), QStringLiteral("Anna's iPhone"));
    QCOMPARE(reader.deviceType(), QStringLiteral("iPhone12,1"));
    QCOMPARE(reader.iOSVersion(), QStringLiteral("17.2"));
    QCOMPARE(reader.serialNumber(), QStringLiteral("F2LXK0TESTQ1"));
    QCOMPARE(reader.backupDateTime().toSecsSinceEpoch(), qint64(1704164645));
    QVERIFY(!reader.isEncrypted());
    QVERIFY(reader.loadManifest());
    // Two message files, contacts and notes. Both unpacks are in one manifest, so the second
    // extended it and didn't replace it.
    QCOMPARE(reader.manifest()->count(), 4);
    QTemporaryDir out;
    for (const CloudFile& f : qAsConst(cloud.files)) {
        const BackupFileEntry* e = reader.manifest()->find(f.domain, f.path);
        // The recording was never asked for, so finding it in the manifest would mean that the
        // choice of kinds leaked.
        if (f.path.startsWith(QLatin1String("Media/"))) {
            QVERIFY(!e);
            continue;
        }
        QVERIFY2(e, qPrintable(f.path));
        QCOMPARE(BackupManifest::info(*e).size, qint64(f.content.size()));
        const QString target = out.filePath(f.id());
        // Reading through the manifest and the reader also proves that the folder layout and the
        // manifest entries fit together, which comparing raw files would not.
        QCOMPARE(reader.extractFile(*e, target), CiTunesBackup::ExtractResult::Ok);
        QCOMPARE(readAll(target), f.content);
    }
    // Nothing written anywhere holds the password or the session token.
    QDirIterator it(cloud.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray content = readAll(it.next());
        // The swept folder contains the backup, data and settings folders of the client, so a
        // secret written to any of them would be found.
        QVERIFY2(!content.contains("secret pw") && !content.contains(kToken.toUtf8()), qPrintable(it.filePath()));
    }
}

// One of three files can't be completed. The test shows what may be unpacked in the meantime and
// that the download can still be finished afterwards.
void TestCloudAccess::partialExtraction()
{
    Cloud cloud;
    const CloudFile contacts = cloud.file(QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"));
    cloud.server.setResource(Cloud::fileUrl(contacts), QByteArray(70000, 'x'));  // never matches its digest
    auto a = cloud.access();
    DeviceBackup* b = cloud.signIn(*a);
    QVERIFY(b);
    KindQuery query;
    QVERIFY(a->initFiles2Download(b, nullptr, {5, 7}, &query));
    // The run as a whole fails, but the message files that did arrive are kept for unpacking.
    QVERIFY(!a->downloadDataFiles(b, nullptr, 4, 1, 60));
    QVERIFY(a->backupCanExtractFiles(b));
    QVERIFY(!a->extractBackup(b, nullptr, false));  // everything must be there
    // The refused unpack left no manifest, so a reader can't take the folder for a finished
    // backup.
    QVERIFY(!QFile::exists(b->getBackupPath() + "/Manifest.db"));
    // With true as the last argument the files that are present get unpacked and the missing one
    // is left out.
    QVERIFY(a->extractBackup(b, nullptr, true));
    QCOMPARE(b->downloadedTypes(), QSet<int>{5});
    QCOMPARE(a->sizeForExistsFilesInExtractList(b), qint64(200005));
    // A partial unpack keeps the download open with both kinds, including the one that hasn't
    // arrived.
    QVERIFY(a->backupInLastDownload(b));
    QCOMPARE(a->typeSetForLastDownload(b), (QSet<int>{5, 7}));
    CiTunesBackup reader;
    QVERIFY(reader.parseFromPath(b->getBackupPath()));
    QVERIFY(reader.loadManifest());
    QCOMPARE(reader.manifest()->count(), 2);

    // Resumed later: the rest arrives and the whole list is unpacked.
    cloud.server.setResource(Cloud::fileUrl(contacts), contacts.content);
    // The list in memory is still valid, so the resume needs no second initFiles2Download.
    QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
    QVERIFY(a->extractBackup(b, nullptr, false));
    QCOMPARE(b->downloadedTypes(), (QSet<int>{5, 7}));
    QVERIFY(!a->backupInLastDownload(b));
}

void TestCloudAccess::stopExtraction()
{
    Cloud cloud;
    auto a = cloud.access();
    DeviceBackup* b = cloud.signIn(*a);
    QVERIFY(b);
    KindQuery query;
    QVERIFY(a->initFiles2Download(b, nullptr, {5, 7}, &query));
    QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
    Progress stopping;
    // Any count of 1 or more answers false, so the unpacking is told to stop at the first bytes it
    // reports.
    stopping.stopAt = 1;
    QVERIFY(!a->extractBackup(b, &stopping, false));
    // Files in the making carry this suffix; a stop has to clear them away.
    QVERIFY(filesUnder(b->getBackupPath(), ".kcpart").isEmpty());
    QVERIFY(b->downloadedTypes().isEmpty());
    QCOMPARE(a->sizeForExistsFilesInExtractList(b), qint64(0));
    // The downloaded files weren't touched by the stop, so a second try succeeds without asking
    // the service again.
    QVERIFY(a->extractBackup(b, nullptr, false));
    QCOMPARE(b->downloadedTypes(), (QSet<int>{5, 7}));
}

void TestCloudAccess::unfinishedDownloadAcrossRuns()
{
    Cloud cloud;
    const CloudFile contacts = cloud.file(QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"));
    Resource missing;
    missing.status = 503;
    cloud.server.setResource(Cloud::fileUrl(contacts), missing);
    DeviceBackup::FileMap list;
    {
        auto a = cloud.access();
        DeviceBackup* b = cloud.signIn(*a);
        QVERIFY(b);
        KindQuery query;
        QVERIFY(a->initFiles2Download(b, nullptr, {5, 7}, &query));
        // Copied out because the client and its backup objects end with this block; it serves to
        // check the list read back from disk.
        list = b->getFiles();
        QVERIFY(!a->downloadDataFiles(b, nullptr, 4, 1, 60));
    }
    // The next run: found on disk before any sign-in, its download unfinished.
    auto a = cloud.access();
    QVERIFY(a->loadCachedBackups({cloud.backupRoot()}));
    QCOMPARE(a->getBackupCount(), 1u);
    DeviceBackup* b = a->getBackup(0);
    QCOMPARE(b->backupId(), kBackupId);
    QCOMPARE(b->backupInfo().deviceName, QStringLiteral("Anna's iPhone"));
    QVERIFY(a->backupInLastDownload(b));
    // The backup is known from disk, but without a session it belongs to no current account.
    QVERIFY(!a->backupInCurrentAccount(b));
    QCOMPARE(a->typeSetForLastDownload(b), (QSet<int>{5, 7}));
    // Restores the list from the record on disk; no sign-in has happened yet, so the service can't
    // have supplied it.
    QVERIFY(a->loadFiles2Download(b));
    QCOMPARE(b->getFiles().keys(), list.keys());
    QCOMPARE(b->getFiles().value(contacts.id()).sha256,
             QCryptographicHash::hash(contacts.content, QCryptographicHash::Sha256));
    QVERIFY(!a->downloadDataFiles(b, nullptr, 4, 1, 60));  // no session yet

    // Signing in lists the same backup as one object.
    cloud.server.setResource(Cloud::fileUrl(contacts), contacts.content);
    // The listed backup is joined to the object found on disk, so pointers held from before the
    // sign-in keep working and no second entry appears.
    QCOMPARE(cloud.signIn(*a), b);
    QCOMPARE(a->getBackupCount(), 1u);
    QVERIFY(a->backupInCurrentAccount(b));
    QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
    // Fetched in the first run and never since: one request over both runs.
    QCOMPARE(cloud.server.requestCount(Cloud::fileUrl(cloud.file("Library/SMS/sms.db"))), 1);
    QVERIFY(a->extractBackup(b, nullptr, false));
    QVERIFY(!a->backupInLastDownload(b));
}

void TestCloudAccess::cachedBackupsAndSignOut()
{
    Cloud cloud;
    QString folder;
    {
        auto a = cloud.access();
        DeviceBackup* b = cloud.signIn(*a);
        QVERIFY(b);
        KindQuery query;
        QVERIFY(a->initFiles2Download(b, nullptr, {10}, &query));
        QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
        QVERIFY(a->extractBackup(b, nullptr, false));
        folder = b->getBackupPath();
    }
    // Hostile neighbours in the cache: a linked metadata file, a damaged one.
    const QString root = cloud.backupRoot();
    QDir(root).mkpath("linked");
    QVERIFY(QFile::link(folder + "/KalderonCloud.plist", root + "/linked/KalderonCloud.plist"));
    QVERIFY(writeFile(root + "/broken/KalderonCloud.plist", "not a plist"));
    QVERIFY(QFile::link(folder, root + "/alias"));

    auto a = cloud.access();
    QVERIFY(!a->loadCachedBackups({cloud.dir.filePath("nothing-here")}));
    // The same root is given twice, yet the backup is loaded once. The count of one also shows
    // that the linked metadata, the damaged metadata and the linked folder were passed over.
    QVERIFY(a->loadCachedBackups({root, root}));
    QCOMPARE(a->getBackupCount(), 1u);
    DeviceBackup* cached = a->getBackup(0);
    QCOMPARE(cached->getBackupPath(), folder);
    QCOMPARE(cached->downloadedTypes(), QSet<int>{10});
    QVERIFY(!a->backupInLastDownload(cached));

    // A second account's backup that was never downloaded leaves at sign-out.
    QJsonObject list;
    list.insert(QStringLiteral("backups"), QJsonArray{backupEntry(kBackupId), backupEntry("bk-9")});
    cloud.server.setResource(QStringLiteral("/backups"), json(list));
    // The cached object is reused for the listed backup, and only bk-9 is added after it.
    QCOMPARE(cloud.signIn(*a), cached);
    QCOMPARE(a->getBackupCount(), 2u);
    DeviceBackup* other = a->getBackup(1);
    QCOMPARE(other->backupId(), QStringLiteral("bk-9"));
    QCOMPARE(cached->backupInfo().account, kAccount);
    a->logOutBackup();
    // bk-9 has nothing on disk and goes with the session. The unpacked backup stays, but its
    // account is no longer shown.
    QCOMPARE(a->getBackupCount(), 1u);
    QCOMPARE(a->getBackup(0), cached);
    QVERIFY(!a->backupInCurrentAccount(cached));
    QVERIFY(cached->backupInfo().account.isEmpty());
    QCOMPARE(other->backupId(), QStringLiteral("bk-9"));  // still a valid object
}

// Every file under the cloud's folders whose name or content gives the
// Apple ID away (itself, or the unkeyed hash an earlier version named folders with).
QStringList namingTheAccount(const Cloud& cloud, const QString& server, bool names = true)
{
    // The folder name in the older form: a SHA-1 over server, account and backup id, joined by
    // line breaks. All three can be guessed, so finding it in a path gives the account away.
    const QString plainKey = CloudDisk::sha1Hex((server + '\n' + kAccount + '\n' + kBackupId).toUtf8());
    QStringList found;
    QDirIterator it(cloud.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(cloud.dir.filePath(QStringLiteral("source"))))
            continue;  // what the service serves
        // With names set to false only contents are searched, for the case where folders are
        // allowed to keep their older names. The path test covers folder names as well as file
        // names.
        if ((names && path.contains(plainKey)) || readAll(path).contains(kAccount.toUtf8()))
            found << path;
    }
    return found;
}

void TestCloudAccess::accountKeptOnlyAsDigest()
{
    Cloud cloud;
    QString folder;
    {
        auto a = cloud.access();
        DeviceBackup* b = cloud.signIn(*a);
        QVERIFY(b);
        QCOMPARE(b->backupInfo().account, kAccount);  // shown while signed in
        KindQuery query;
        QVERIFY(a->initFiles2Download(b, nullptr, {5, 7}, &query));
        QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
        QVERIFY(a->extractBackup(b, nullptr, true));
        folder = b->getBackupPath();
    }
    const QVariantMap meta = CloudDisk::readPlistDict(folder + "/KalderonCloud.plist", 1 << 20);
    // Taken from the metadata because the hash has to use the server text exactly as the client
    // stored it.
    const QString server = meta.value("Server").toString();
    QVERIFY(!server.isEmpty());
    QVERIFY(!meta.contains("Account"));
    // An HMAC-SHA256 of the account with the install's key. Without that key nobody can test a
    // guessed address against it.
    QCOMPARE(meta.value("AccountDigest").toString(),
             QString::fromLatin1(QMessageAuthenticationCode::hash(kAccount.toUtf8(), cloud.installKey,
                                                                  QCryptographicHash::Sha256).toHex()));
    // Compared with an empty list, not just tested for emptiness, so a failure prints the
    // offending paths.
    QCOMPARE(namingTheAccount(cloud, server), QStringList());

    // The next run of this install: found before any sign-in, of no account
    // shown; the sign-in matches it to its account.
    {
        auto a = cloud.access();
        QVERIFY(a->loadCachedBackups({cloud.backupRoot()}));
        DeviceBackup* b = a->getBackup(0);
        QVERIFY(b->backupInfo().account.isEmpty());
        QVERIFY(!a->backupInCurrentAccount(b));
        QCOMPARE(cloud.signIn(*a), b);
        QCOMPARE(a->getBackupCount(), 1u);
        QVERIFY(a->backupInCurrentAccount(b));
        QCOMPARE(b->downloadedTypes(), (QSet<int>{5, 7}));
    }
    // Another install's key (or a keyring that lost it) cannot match it: it
    // stays a download of another account beside the listed one.
    auto a = cloud.access(QByteArray(32, 'o'));
    QVERIFY(a->loadCachedBackups({cloud.backupRoot()}));
    DeviceBackup* cached = a->getBackup(0);
    DeviceBackup* listed = cloud.signIn(*a);
    // The listed backup gets an object of its own, since the digests made with two different keys
    // don't agree.
    QVERIFY(listed && listed != cached);
    QCOMPARE(a->getBackupCount(), 2u);
    QVERIFY(!a->backupInCurrentAccount(cached));
    QVERIFY(a->backupInCurrentAccount(listed));
}

void TestCloudAccess::earlierPlainRecordsStillMatch()
{
    // An earlier version named the folders with the Apple ID itself and kept
    // it in the backup folder's metadata and in the download's record. Made
    // here from what this version writes, put back into that form.
    Cloud cloud;
    QString server;
    QString folder;
    {
        auto a = cloud.access();
        DeviceBackup* b = cloud.signIn(*a);
        QVERIFY(b);
        KindQuery query;
        QVERIFY(a->initFiles2Download(b, nullptr, {5, 7}, &query));
        Resource missing;
        missing.status = 503;
        cloud.server.setResource(Cloud::fileUrl(cloud.file("Library/AddressBook/AddressBook.sqlitedb")), missing);
        // Leaves the contacts missing, so the record of the download stays on disk and can be
        // converted too.
        QVERIFY(!a->downloadDataFiles(b, nullptr, 4, 1, 60));  // unfinished
        folder = b->getBackupPath();
    }
    QVariantMap meta = CloudDisk::readPlistDict(folder + "/KalderonCloud.plist", 1 << 20);
    server = meta.value("Server").toString();
    // The folder's name is the key that also appears in the data folder, in the record file names
    // and inside the records. All of them are renamed below, because one left behind would no
    // longer belong to the others.
    const QString key = QFileInfo(folder).fileName();
    const QString oldKey = CloudDisk::sha1Hex((server + '\n' + kAccount + '\n' + kBackupId).toUtf8());
    // Turns the metadata back: digest and key out, the account in plain text and the lower version
    // number in.
    meta.remove("AccountDigest");
    meta.remove("Key");
    meta.insert("Version", 1);
    meta.insert("Account", kAccount);
    QVERIFY(CloudDisk::writePlist(folder + "/KalderonCloud.plist", meta, false));
    const QString oldFolder = cloud.backupRoot() + '/' + oldKey;
    QVERIFY(QDir().rename(folder, oldFolder));
    QVERIFY(QDir().rename(cloud.dataRoot() + '/' + key, cloud.dataRoot() + '/' + oldKey));
    for (const QString& suffix : {QStringLiteral(".json"), QStringLiteral(".files.json")}) {
        const QString was = cloud.config() + "/cloud-download-" + key + suffix;
        const QString now = cloud.config() + "/cloud-download-" + oldKey + suffix;
        QByteArray text = readAll(was);
        QVERIFY(!text.isEmpty());
        text.replace(key.toUtf8(), oldKey.toUtf8());
        // Only the main record carried the account. The file list needs nothing but the new key in
        // its text.
        if (suffix == QLatin1String(".json")) {
            QJsonObject o = QJsonDocument::fromJson(text).object();
            o.insert("account", kAccount);
            text = QJsonDocument(o).toJson();
        }
        QVERIFY(writeFile(now, text));
        QVERIFY(QFile::remove(was));
    }
    // Proves that the older form really was produced; without this the empty result expected at
    // the end would say nothing.
    QVERIFY(!namingTheAccount(cloud, server).isEmpty());

    // Read by this version: still the account's unfinished download, one object.
    cloud.server.setResource(Cloud::fileUrl(cloud.file("Library/AddressBook/AddressBook.sqlitedb")),
                             cloud.file("Library/AddressBook/AddressBook.sqlitedb").content);
    {
        auto a = cloud.access();
        QVERIFY(a->loadCachedBackups({cloud.backupRoot()}));
        DeviceBackup* b = a->getBackup(0);
        // The folder is taken over where it is and not moved to a newly computed name.
        QCOMPARE(b->getBackupPath(), oldFolder);
        QVERIFY(a->backupInLastDownload(b));
        QCOMPARE(cloud.signIn(*a), b);
        QCOMPARE(a->getBackupCount(), 1u);
        QVERIFY(a->backupInCurrentAccount(b));
        // Resumed: the list is made again (its record rewritten), what was
        // fetched before is kept, and the metadata is written anew.
        const int fetchedBefore = cloud.server.requestCount(Cloud::fileUrl(cloud.file("Library/SMS/sms.db")));
        KindQuery query;
        // The kinds come from the converted record, so this also checks that the older record can
        // still be read.
        QVERIFY(a->initFiles2Download(b, nullptr, a->typeSetForLastDownload(b), &query));
        QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
        QCOMPARE(cloud.server.requestCount(Cloud::fileUrl(cloud.file("Library/SMS/sms.db"))), fetchedBefore);
    }
    // Rewritten: the Apple ID is gone from every file; the folder keeps its name.
    const QVariantMap rewritten = CloudDisk::readPlistDict(oldFolder + "/KalderonCloud.plist", 1 << 20);
    QVERIFY(!rewritten.contains("Account"));
    // The stored key is the older folder name. It ties the metadata to the folder that kept it.
    QCOMPARE(rewritten.value("Key").toString(), oldKey);
    const QByteArray record = readAll(cloud.config() + "/cloud-download-" + oldKey + ".json");
    QVERIFY(!record.isEmpty());
    QVERIFY(!record.contains(kAccount.toUtf8()));
    // (Its folders and records keep the names an earlier version gave them.)
    QCOMPARE(namingTheAccount(cloud, server, false), QStringList());

    // And the run after that still finds it as the account's.
    auto a = cloud.access();
    // One more run, this time over the rewritten files: matching must now work with the digest
    // instead of the plain account.
    QVERIFY(a->loadCachedBackups({cloud.backupRoot()}));
    DeviceBackup* b = a->getBackup(0);
    QCOMPARE(b->getBackupPath(), oldFolder);
    QCOMPARE(cloud.signIn(*a), b);
    QVERIFY(a->backupInCurrentAccount(b));
}

void TestCloudAccess::otherDataCache()
{
    Cloud cloud;
    const QString earlier = cloud.dir.filePath("EarlierDataCache");
    {
        // Built by hand because access() fixes the data folder, and this run has to use another
        // one. It downloads but doesn't unpack.
        CloudAccess a(cloud.backupRoot(), earlier);
        a.setAccountKeyProvider([key = cloud.installKey] { return key; });
        a.setServerUrl(cloud.server.url(QString()));
        a.setConfigPath(cloud.config());
        DeviceBackup* b = cloud.signIn(a);
        QVERIFY(b);
        KindQuery query;
        QVERIFY(a.initFiles2Download(b, nullptr, {5, 7}, &query));
        QVERIFY(a.downloadDataFiles(b, nullptr, 4, 1, 60));
    }
    // A later run with another data cache finds the files in the earlier one.
    const int asked = cloud.server.requests().size();
    auto a = cloud.access();
    // Names the earlier folder as a further place to look, before the list is loaded and its files
    // are searched for.
    a->setDataCachePaths({earlier});
    QVERIFY(a->loadCachedBackups({cloud.backupRoot()}));
    DeviceBackup* b = a->getBackup(0);
    QVERIFY(a->loadFiles2Download(b));
    QVERIFY(a->backupDataFilesDownloaded(b));
    QVERIFY(a->loadDataFilesFromCache(b));
    Progress none;
    // Succeeds without a sign-in because nothing is left to fetch. The total is still reported,
    // and the count reaches it.
    QVERIFY(a->downloadDataFiles(b, &none, 4, 1, 60));
    QCOMPARE(none.total, qint64(200000 + 5 + 70000));
    QCOMPARE(none.cur, none.total);
    QVERIFY(a->extractBackup(b, nullptr, false));
    QCOMPARE(b->downloadedTypes(), (QSet<int>{5, 7}));
    // No request since the first run ended, so the files came from the earlier folder alone.
    QCOMPARE(cloud.server.requests().size(), asked);
}

void TestCloudAccess::deleteLocalCopy()
{
    Cloud cloud;
    // Lies outside all folders of the client, so anything missing here was reached by following a
    // link.
    QTemporaryDir outside;
    const QString precious = outside.filePath("precious.txt");
    QVERIFY(writeFile(precious, "keep me"));
    auto a = cloud.access();
    DeviceBackup* b = cloud.signIn(*a);
    QVERIFY(b);
    KindQuery query;
    QVERIFY(a->initFiles2Download(b, nullptr, {5}, &query));
    QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
    QVERIFY(a->extractBackup(b, nullptr, true));
    const QString folder = b->getBackupPath();
    const QString data = a->backupDataCacheRoot(b);
    // One link to a file in the backup folder and one to a folder in the data cache. Deleting must
    // remove the links themselves and leave their targets alone.
    QVERIFY(QFile::link(precious, folder + "/link-out"));
    QVERIFY(QFile::link(outside.path(), data + "/dir-out"));

    // Of the account: the local copy goes, the backup stays listed.
    QVERIFY(a->deleteBackup(b));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!QFileInfo::exists(data));
    QCOMPARE(readAll(precious), QByteArray("keep me"));
    QCOMPARE(a->getBackupCount(), 1u);
    QVERIFY(b->downloadedTypes().isEmpty());
    QVERIFY(!a->backupInLastDownload(b));
    // The records of the download go with the copy; a leftover would offer a resume for files that
    // are gone.
    QVERIFY(QDir(cloud.config()).entryList(QDir::Files).isEmpty());

    // Found on disk only: it leaves the list, its object stays usable.
    QVERIFY(a->initFiles2Download(b, nullptr, {5}, &query));
    QVERIFY(a->downloadDataFiles(b, nullptr, 4, 1, 60));
    QVERIFY(a->extractBackup(b, nullptr, false));
    auto fresh = cloud.access();
    QVERIFY(fresh->loadCachedBackups({cloud.backupRoot()}));
    DeviceBackup* cached = fresh->getBackup(0);
    QVERIFY(fresh->deleteBackup(cached));
    // This client never signed in, so no account lists the backup and the entry goes along with
    // the files, unlike above where the count stayed 1.
    QCOMPARE(fresh->getBackupCount(), 0u);
    QVERIFY(cached->downloadedTypes().isEmpty());
    QVERIFY(!QFileInfo::exists(folder));
}

// Runs with a core application only: the server and client get their event loop, and no display is
// needed.
QTEST_GUILESS_MAIN(TestCloudAccess)
#include "tst_cloudaccess.moc"
