// Usage reports: what is posted where, how a count the server did not take
// travels with the next report of its module, and that an edition without
// an address sends nothing.

#include "UICommonUtils.h"

#include "Framework.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "LoopbackHttpServer.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// A reply the test finishes when it wants, with the body or error it wants.
class ScriptedReply : public QNetworkReply {
public:
    // The manager passed as parent owns the reply, so replies a test never finishes are freed when
    // that manager is deleted.
    ScriptedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setOperation(op);
        setRequest(request);
        setUrl(request.url());
        // QIODevice refuses reads on a device that is not open, so without this the reader would
        // get an empty answer whatever body was scripted.
        open(QIODevice::ReadOnly);
    }
    // Body and error are set before finished() is emitted, because directly connected slots run
    // inside the emit and read both there. That is why tests can check the resulting entries right
    // after finish() returns, without running an event loop.
    void finish(const QByteArray& body, NetworkError error = NoError)
    {
        m_body = body;
        if (error != NoError)
            setError(error, QStringLiteral("scripted failure"));
        setFinished(true);
        emit finished();
    }
    void abort() override {}
    // The base class adds the bytes QIODevice has already pulled into its own buffer; m_pos has
    // moved past those, so the two parts never overlap.
    qint64 bytesAvailable() const override { return m_body.size() - m_pos + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    // Copies at most what is left of the body and advances m_pos. Once the body is used up it
    // returns 0, which for a sequential device means no data at present.
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_body.size() - m_pos);
        memcpy(data, m_body.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_pos = 0;
};

// Stands in for the real network: createRequest() is the hook behind post(), so each request is
// recorded in order and answered by a reply that stays open until a test calls finish().
class ScriptedNetwork : public QNetworkAccessManager {
public:
    struct Post {
        QUrl url;
        QByteArray contentType;
        QByteArray body;
        // Guarded pointer, because the reply can be deleted while its record stays in the list;
        // iCloudKinds() waits for it to turn null.
        QPointer<ScriptedReply> reply;
    };
    QList<Post> posts;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        auto* reply = new ScriptedReply(op, request, this);
        // The body is read out here, at the moment of the request, so later checks don't depend on
        // the upload device still existing. A request without a device is recorded with an empty
        // body.
        posts.append({request.url(), request.header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                      data ? data->readAll() : QByteArray(), reply});
        return reply;
    }
};

// Takes everything after "&count=" (7 characters) to the end, so it relies on count being the last
// field: "product_id=P-7&module=0&count=1" gives "1". A body without the field gives an empty
// array.
QByteArray countOf(const QByteArray& body)
{
    const int at = body.indexOf("&count=");
    return at < 0 ? QByteArray() : body.mid(at + 7);
}

// The caller must have made sure that "&params=" is present, as the position is not checked. The
// value is decoded before splitting because its commas travel as %2C. An empty value needs its own
// case: splitting an empty string would yield one empty name instead of none.
QSet<QString> paramNames(const QByteArray& body)
{
    const int at = body.indexOf("&params=");
    const QString value = QUrl::fromPercentEncoding(body.mid(at + 8));
    return value.isEmpty() ? QSet<QString>() : QSet<QString>::fromList(value.split(QLatin1Char(',')));
}

} // namespace

// The tests read a kept entry's state as follows: 0 while its report waits for an answer, 1 once
// that report has failed and its count is due to travel again.
class TestStatistics : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void moduleBodyAndAddress();
    void countCarriedOver_data();
    void countCarriedOver();
    void lateFailureRidesOnTheReportAfter();
    void modulesKeepTheirOwnCounts();
    void noAllowedAddressSendsNothing_data();
    void noAllowedAddressSendsNothing();
    void testCopies();
    void iCloudKinds_data();
    void iCloudKinds();
    void reportReachesALoopbackServer();

private:
    UICommonUtils* stats() { return UICommonUtils::instance(); }
    ScriptedNetwork* m_net = nullptr;
    // Shared by all tests of the run, so each test that writes copies uses its own subdirectory.
    QTemporaryDir m_out;
};

void TestStatistics::init()
{
    // Nothing a test left behind may count in the next one.
    for (int module = 0; module < 4; ++module)
        for (int state = 0; state < 3; ++state)
            stats()->takeStatEntries(module, state);
    // Created without a parent; cleanup() deletes it. A fresh one per test also means posts starts
    // empty, so indexes count from the test's first report.
    m_net = new ScriptedNetwork;
    stats()->setNetworkAccessManagerForTest(m_net);
    JxProductInfo* info = JxProductInfo::instance();
    info->setValue(QStringLiteral("productID"), QStringLiteral("P-7"));
    info->setExtendParam(QStringLiteral("zuxStatisticsServer"), QString(), QStringLiteral("https://stats.example.org/count"));
    info->setExtendParam(QStringLiteral("cloudCountUrl"), QString(), QStringLiteral("https://stats.example.org/kinds"));
    // No test creates this directory; those that look at the written copies set up an existing one
    // themselves.
    JxResourceMgr::instance()->setTestOutputDir(m_out.path() + QStringLiteral("/absent"));
}

void TestStatistics::cleanup()
{
    for (int module = 0; module < 4; ++module)
        for (int state = 0; state < 3; ++state)
            stats()->takeStatEntries(module, state);
    // The reporter must let go of the manager before it is deleted, otherwise it would keep a
    // dangling pointer into the next test.
    stats()->setNetworkAccessManagerForTest(nullptr);
    delete m_net;
    m_net = nullptr;
    JxProductInfo::instance()->reset();
    JxResourceMgr::instance()->setTestOutputDir(QString());
}

void TestStatistics::moduleBodyAndAddress()
{
    stats()->reportModule(0);
    QCOMPARE(m_net->posts.size(), 1);
    const auto& post = m_net->posts.at(0);
    QCOMPARE(post.url, QUrl(QStringLiteral("https://stats.example.org/count")));
    QCOMPARE(post.body, QByteArray("product_id=P-7&module=0&count=1"));
    QCOMPARE(post.contentType, QByteArray("application/x-www-form-urlencoded"));
    // Nothing has answered yet, so the entry is still held in state 0.
    QCOMPARE(stats()->statEntries().size(), 1);
    QCOMPARE(stats()->statEntries().at(0).state, 0);
}

void TestStatistics::countCarriedOver_data()
{
    // Each row scripts the answer to a first report, then gives the count expected in the second
    // one and the number of entries left in between.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("networkError");
    QTest::addColumn<QByteArray>("nextCount");
    QTest::addColumn<int>("keptAfterAnswer");
    QTest::newRow("accepted") << QByteArray("0") << false << QByteArray("1") << 0;
    QTest::newRow("refused") << QByteArray("1") << false << QByteArray("2") << 1;
    QTest::newRow("0 with a line end is not 0") << QByteArray("0\n") << false << QByteArray("2") << 1;
    QTest::newRow("empty answer") << QByteArray() << false << QByteArray("2") << 1;
    // The body alone would count as accepted; the transfer error takes precedence over it.
    QTest::newRow("network error") << QByteArray("0") << true << QByteArray("2") << 1;
}

void TestStatistics::countCarriedOver()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, networkError);
    QFETCH(QByteArray, nextCount);
    QFETCH(int, keptAfterAnswer);

    stats()->reportModule(0);
    m_net->posts.at(0).reply->finish(answer, networkError ? QNetworkReply::ConnectionRefusedError : QNetworkReply::NoError);
    QCOMPARE(stats()->statEntries().size(), keptAfterAnswer);
    if (keptAfterAnswer)
        QCOMPARE(stats()->statEntries().at(0).state, 1);

    stats()->reportModule(0);
    // After a failure the count is the kept 1 plus the new 1, so "2"; after an accepted report it
    // is just "1".
    QCOMPARE(countOf(m_net->posts.at(1).body), nextCount);
    // The failed entry went into this report: only the new one is left.
    QCOMPARE(stats()->statEntries().size(), 1);
    // The new entry holds the merged total, not just its own 1.
    QCOMPARE(stats()->statEntries().at(0).count, nextCount.toInt());

    // Accepted: nothing more travels.
    m_net->posts.at(1).reply->finish("0");
    QVERIFY(stats()->statEntries().isEmpty());
    stats()->reportModule(0);
    QCOMPARE(countOf(m_net->posts.at(2).body), QByteArray("1"));
}

void TestStatistics::lateFailureRidesOnTheReportAfter()
{
    stats()->reportModule(0);
    stats()->reportModule(0);
    // The second was sent while the first still waited: it stands for itself.
    QCOMPARE(countOf(m_net->posts.at(1).body), QByteArray("1"));
    // Only the first report fails. The acceptance of the second must not clear that failure, so
    // the third carries 1 + 1 = 2.
    m_net->posts.at(0).reply->finish("busy");
    m_net->posts.at(1).reply->finish("0");
    stats()->reportModule(0);
    QCOMPARE(countOf(m_net->posts.at(2).body), QByteArray("2"));
    // A reply the reporter does not know is ignored.
    m_net->posts.at(2).reply->finish("0");
    // Emits finished() a second time on the same reply. The object is still there because no event
    // loop has run since the first finish, so a deferred deletion could not have taken place.
    m_net->posts.at(2).reply->finish("0");
    QVERIFY(stats()->statEntries().isEmpty());
}

void TestStatistics::modulesKeepTheirOwnCounts()
{
    stats()->reportModule(0);
    m_net->posts.at(0).reply->finish("1");
    stats()->reportModule(1);
    // Module 0 has a failed count waiting at this point, yet module 1 starts at 1; the waiting
    // count shows up only in module 0's next report.
    QCOMPARE(m_net->posts.at(1).body, QByteArray("product_id=P-7&module=1&count=1"));
    stats()->reportModule(0);
    QCOMPARE(m_net->posts.at(2).body, QByteArray("product_id=P-7&module=0&count=2"));
}

void TestStatistics::noAllowedAddressSendsNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("none") << QString();
    QTest::newRow("blank") << QStringLiteral("  ");
    QTest::newRow("plain http to another machine") << QStringLiteral("http://stats.example.org/count");
    QTest::newRow("other scheme") << QStringLiteral("ftp://stats.example.org/count");
}

void TestStatistics::noAllowedAddressSendsNothing()
{
    QFETCH(QString, address);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("zuxStatisticsServer"), QString(), address);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("cloudCountUrl"), QString(), address);
    // The directory has to exist here, or finding no copies in it at the end would prove nothing.
    QVERIFY(QDir().mkpath(m_out.path() + QStringLiteral("/out")));
    JxResourceMgr::instance()->setTestOutputDir(m_out.path() + QStringLiteral("/out"));

    stats()->reportModule(0);
    stats()->reportModule(0);
    // Both codes are known kinds, so an empty post list is due to the address and not to the
    // selection.
    stats()->reportICloudTypes({0, 16});
    QVERIFY(m_net->posts.isEmpty());
    QVERIFY(stats()->statEntries().isEmpty());
    QVERIFY(QDir(m_out.path() + QStringLiteral("/out")).isEmpty());
}

void TestStatistics::testCopies()
{
    const QString out = m_out.path() + QStringLiteral("/copies");
    QVERIFY(QDir().mkpath(out));
    JxResourceMgr::instance()->setTestOutputDir(out);
    // The marker text keeps a file that was never written apart from one that is empty.
    auto read = [&](const char* name) {
        QFile f(out + QLatin1Char('/') + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };

    stats()->reportModule(3);
    QCOMPARE(read("zuxStatistics.txt"),
             QByteArray("server url is: \nhttps://stats.example.org/count\nargs : \nproduct_id=P-7&module=3&count=1"));
    // The answer's copy appears only once a reply has arrived, while the request's copy is there
    // as soon as the report is sent.
    QCOMPARE(read("zuxStatistics_rpy.txt"), QByteArray("<missing>"));
    m_net->posts.at(0).reply->finish("0");
    QCOMPARE(read("zuxStatistics_rpy.txt"), QByteArray("0"));

    // A failed transfer leaves the last answer as it was.
    stats()->reportModule(3);
    m_net->posts.at(1).reply->finish("garbage", QNetworkReply::RemoteHostClosedError);
    QCOMPARE(read("zuxStatistics_rpy.txt"), QByteArray("0"));
    // The kinds report leaves no copy.
    stats()->reportICloudTypes({0});
    QCOMPARE(read("zuxStatistics.txt"),
             QByteArray("server url is: \nhttps://stats.example.org/count\nargs : \nproduct_id=P-7&module=3&count=1"));
}

void TestStatistics::iCloudKinds_data()
{
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QStringList>("names");
    // The names are compared exactly as they are sent, including the spelling "CamareRoll".
    QTest::newRow("camera roll and WhatsApp, unknown dropped") << QList<int>{0, 16, 99} << QStringList{"CamareRoll", "WhatsApp"};
    // Even with no name left, the test expects one post, with an empty params value.
    QTest::newRow("none known") << QList<int>{-1, 99} << QStringList();
    QTest::newRow("nothing chosen") << QList<int>() << QStringList();
    QTest::newRow("one kind") << QList<int>{10} << QStringList{"Note"};
}

void TestStatistics::iCloudKinds()
{
    QFETCH(QList<int>, codes);
    QFETCH(QStringList, names);
    JxProductInfo::instance()->setValue(QStringLiteral("affiliateID"), QStringLiteral("aff 1"));
    stats()->reportICloudTypes(QSet<int>(codes.begin(), codes.end()));
    QCOMPARE(m_net->posts.size(), 1);
    const auto& post = m_net->posts.at(0);
    QCOMPARE(post.url, QUrl(QStringLiteral("https://stats.example.org/kinds")));
    const QByteArray version = QUrl::toPercentEncoding(JxProductInfo::instance()->productVersion());
    QVERIFY2(post.body.startsWith("product_id=P-7&affiliate_id=" + QUrl::toPercentEncoding(JxProductInfo::instance()->pureAffiliateID())
                                  + "&product_version=" + version + "&params="),
             post.body.constData());
    // Compared as sets because the codes go in as a QSet, which has no fixed order.
    QCOMPARE(paramNames(post.body), QSet<QString>(names.begin(), names.end()));
    // Only two or more names need a separator, and it must be percent-encoded in the form body.
    if (names.size() > 1)
        QVERIFY(post.body.contains("%2C"));
    // No entry is kept and the answer is only freed.
    QVERIFY(stats()->statEntries().isEmpty());
    QPointer<ScriptedReply> reply = post.reply;
    reply->finish("whatever");
    // Waiting runs the event loop, which a deferred deletion needs before the guarded pointer can
    // become null.
    QTRY_VERIFY(reply.isNull());
}

void TestStatistics::reportReachesALoopbackServer()
{
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/count"), QByteArray("0"));
    // Drops the scripted manager so that this report really travels to the local server; cleanup()
    // still deletes m_net.
    stats()->setNetworkAccessManagerForTest(nullptr);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("zuxStatisticsServer"), QString(), server.url(QStringLiteral("/count")));

    stats()->reportModule(2);
    // The entry exists from the moment of the call, so an empty list here means the answer "0" was
    // received and handled.
    QTRY_VERIFY_WITH_TIMEOUT(stats()->statEntries().isEmpty(), 20000);
    const QList<LoopbackHttpServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    QCOMPARE(requests.at(0).body, QByteArray("product_id=P-7&module=2&count=1"));

    server.setResource(QStringLiteral("/count"), QByteArray("1"));
    stats()->reportModule(2);
    // The size is checked first because at(0) needs an entry. Waiting for state 1 matters: a
    // report sent while the refusal was still outstanding would carry only 1.
    QTRY_VERIFY_WITH_TIMEOUT(!stats()->statEntries().isEmpty() && stats()->statEntries().at(0).state == 1, 20000);
    stats()->reportModule(2);
    // Three requests in total: the accepted one, the refused one, and this one carrying the
    // refused count plus its own.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 3, 20000);
    QCOMPARE(server.requests().at(2).body, QByteArray("product_id=P-7&module=2&count=2"));
}

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
