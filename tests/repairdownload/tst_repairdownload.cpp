// Checked, resumable firmware downloads against a loopback HTTP server made
// in the test: the download thread (resume, answers that must not be
// appended, pause, stop, files past 4 GiB), the SHA-1 check, the helper that
// combines them, and the catalogue check tool.

#include "AsyncTask.h"
#include "TestClock.h"
#include "FileCheckThread.h"
#include "FileDownloadHelper.h"
#include "FirmwareCatalogueCheck.h"
#include "LoopbackHttpServer.h"
#include "Log.h"
#include "ScriptedHttpServer.h"
#include "Sha1Stream.h"
#include "ThreadDownload.h"
#include "TransferStall.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(LoopbackHttpServer::Resource)

namespace {
constexpr int kWait = 60000;
constexpr qint64 kSize = 300000;
constexpr qint64 k4GiB = qint64(1) << 32;

using Resource = LoopbackHttpServer::Resource;

QByteArray body(qint64 size = kSize)
{
    return LoopbackHttpServer::patternBytes(0, size);
}

QString sha1Of(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QString logText()
{
    return QString::fromUtf8(readAll(QString::fromLocal8Bit(kal_log::currentLogFile())));
}

// sgProgress comes from the worker thread: collected here, in the test's
// thread, through queued calls.
struct ProgressLog {
    QObject context;
    QVector<QPair<qint64, qint64>> values;
    explicit ProgressLog(ThreadDownload* download)
    {
        QObject::connect(download, &ThreadDownload::sgProgress, &context,
                         [this](qint64 received, qint64 total) { values.append(qMakePair(received, total)); });
    }
};

// 8 MiB sent slowly, so a download can be caught mid-transfer.
Resource slowBody()
{
    Resource slow;
    slow.generatedSize = 8 * 1024 * 1024;
    slow.chunkDelayMs = 30;
    return slow;
}

// An earlier part that takes a check a while to read, without using the disk.
bool writeSparse(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

bool waitEnded(ThreadDownload& download)
{
    (void)QTest::qWaitFor([&] { return download.isFinished(); }, kWait);
    QCoreApplication::processEvents(); // the progress queued before the end
    return download.isFinished();
}

// The first byte of a "bytes=N-" request; 0 without one.
qint64 rangeFrom(const QByteArray& range)
{
    return range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
}

// Pattern bytes [from, size) as the rest asked for, or the whole file.
void answerRange(QTcpSocket* socket, const QByteArray& range, qint64 size)
{
    const qint64 from = rangeFrom(range);
    QByteArray headers = "Content-Length: " + QByteArray::number(size - from) + "\r\n";
    if (from > 0)
        headers += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(size - 1) + '/'
            + QByteArray::number(size) + "\r\n";
    socket->write(ScriptedHttpServer::head(from > 0 ? 206 : 200, headers));
    ScriptedHttpServer::sendBody(socket, from, size, false);
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}
} // namespace

class TestRepairDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sha1Stream();
    void download_data();
    void download();
    void knownHashSkipsReading();
    void brokenConnectionResumes();
    void unreachable();
    void pauseBeforeTransfer();
    void pauseMidTransfer_data();
    void pauseMidTransfer();
    void resumePast4GiB();
    void wrongAnswerStartsOver_data();
    void wrongAnswerStartsOver();
    void pausedConnectionClosed_data();
    void pausedConnectionClosed();
    void sizeBound_data();
    void sizeBound();

    void fileCheck_data();
    void fileCheck();

    void plainFileName_data();
    void plainFileName();
    void helperCompleteTemp();
    void helperResume();
    void helperFailures_data();
    void helperFailures();
    void helperCancel_data();
    void helperCancel();
    void helperPausedIsNoStall();
    void helperTrickleIsAStall();
    void helperDribbleUnderTheFloor();
    void helperTargetBlocked_data();
    void helperTargetBlocked();
    void helperHostileName();
    void helperEmptyHash();
    void helperDeletedWhileRunning_data();
    void helperDeletedWhileRunning();

    void catalogueCheck();

private:
    QTemporaryDir m_logDir;
};

void TestRepairDownload::initTestCase()
{
    ThreadDownload::globalInit();
    QVERIFY(m_logDir.isValid());
    SetLogfile2(QFile::encodeName(m_logDir.filePath(QStringLiteral("test.log"))).constData(), 64u << 20);
    SetLogLevel(1);
}

void TestRepairDownload::cleanupTestCase()
{
    // A transfer let go of may still be inside curl: the library's global
    // state goes only after every such worker has returned.
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, kWait);
    ThreadDownload::globalCleanup();
}

void TestRepairDownload::sha1Stream()
{
    const QByteArray data = body(3 * 1024 * 1024 + 17);
    Sha1Stream a;
    a.update(data.constData(), 1000);
    Sha1Stream b(a); // a copy goes on independently
    a.update(data.constData() + 1000, data.size() - 1000);
    QCOMPARE(a.hexDigest(), sha1Of(data));
    QCOMPARE(a.size(), qint64(data.size()));
    QCOMPARE(b.size(), qint64(1000));
    QCOMPARE(b.hexDigest(), sha1Of(data.left(1000)));
    b = a;
    QCOMPARE(b.hexDigest(), sha1Of(data));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(writeFile(path, data));
    Sha1Stream c;
    QVERIFY(c.addFile(path));
    QCOMPARE(c.hexDigest(), sha1Of(data));
    std::atomic<bool> stop{true};
    Sha1Stream d;
    QVERIFY(!d.addFile(path, &stop));
    QVERIFY(!Sha1Stream().addFile(dir.filePath(QStringLiteral("missing"))));
    c.reset();
    QCOMPARE(c.hexDigest(), sha1Of(QByteArray()));

    QVERIFY(Sha1Stream::sameDigest(QStringLiteral(" ABCdef0123 \n"), QStringLiteral("abcDEF0123")));
    QVERIFY(!Sha1Stream::sameDigest(QStringLiteral("abc"), QStringLiteral("abd")));
    QVERIFY(!Sha1Stream::sameDigest(QString(), QStringLiteral("  ")));
}

// One run of the download thread against one kind of answer.
void TestRepairDownload::download_data()
{
    QTest::addColumn<Resource>("resource");
    QTest::addColumn<QByteArray>("onDisk");     // the file before the run
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::addColumn<QByteArray>("range");      // Range header of the request
    QTest::addColumn<qint64>("firstProgress");  // -1: none expected
    QTest::addColumn<qint64>("limit");

    Resource plain;
    plain.body = body();
    const QByteArray part = body().left(100000);
    QTest::newRow("fresh") << plain << QByteArray() << 0 << body() << QByteArray() << qint64(0) << qint64(0);
    QTest::newRow("resume") << plain << part << 0 << body() << QByteArray("bytes=100000-") << qint64(100000) << qint64(0);

    Resource whole = plain;
    whole.ignoreRange = true;
    QTest::newRow("200 to a range request") << whole << part << 0 << body() << QByteArray("bytes=100000-")
                                            << qint64(0) << qint64(0);
    // A hotspot's sign-in page answers the range request: the part stays.
    Resource portal;
    portal.body = "<html><body>Sign in to the hotspot</body></html>";
    portal.contentType = "text/html";
    portal.ignoreRange = true;
    QTest::newRow("200 sign-in page to a range request") << portal << part << 4 << part
                                                         << QByteArray("bytes=100000-") << qint64(-1) << qint64(0);
    QTest::newRow("416 for an overlong part") << plain << body(kSize + 5) << 4 << QByteArray()
                                              << QByteArray("bytes=300005-") << qint64(-1) << qint64(0);
    QTest::newRow("416 for a complete part") << plain << body() << 4 << QByteArray()
                                             << QByteArray("bytes=300000-") << qint64(-1) << qint64(0);

    QTest::newRow("part over the size limit") << plain << body().left(250000) << 0 << body() << QByteArray()
                                              << qint64(0) << qint64(200000);

    Resource missing;
    missing.status = 404;
    missing.body = "<html><body>Not here</body></html>";
    missing.contentType = "text/html";
    QTest::newRow("404 page on a part") << missing << part << 4 << part << QByteArray("bytes=100000-")
                                        << qint64(-1) << qint64(0);
    Resource busy = missing;
    busy.status = 503;
    QTest::newRow("503 page, nothing yet") << busy << QByteArray() << 4 << QByteArray() << QByteArray()
                                           << qint64(-1) << qint64(0);

    // A partial answer that is not the part asked for: the whole file is
    // asked for once more, without a range, and taken.
    Resource wrongPart = plain;
    wrongPart.status = 206;
    QTest::newRow("206 of another part") << wrongPart << part << 0 << body() << QByteArray() << qint64(0)
                                         << qint64(0);

    Resource redirect;
    redirect.status = 302;
    redirect.location = "/file";
    QTest::newRow("redirect") << redirect << part << 0 << body() << QByteArray("bytes=100000-")
                              << qint64(100000) << qint64(0);
    Resource toFile = redirect;
    toFile.location = "file:///etc/hostname";
    QTest::newRow("redirect to a file address") << toFile << QByteArray() << 3 << QByteArray() << QByteArray()
                                                << qint64(-1) << qint64(0);
}

void TestRepairDownload::download()
{
    QFETCH(Resource, resource);
    QFETCH(QByteArray, onDisk);
    QFETCH(int, status);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QByteArray, range);
    QFETCH(qint64, firstProgress);
    QFETCH(qint64, limit);

    LoopbackHttpServer server;
    Resource file;
    file.body = body();
    server.setResource(QStringLiteral("/file"), file);
    server.setResource(QStringLiteral("/r"), resource);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.ipsw"));
    if (!onDisk.isNull())
        QVERIFY(writeFile(path, onDisk));

    ThreadDownload download;
    QCOMPARE(download.status(), int(ThreadDownload::NotRun));
    ProgressLog progress(&download);
    download.startDownload(server.url(QStringLiteral("/r")), path, limit);
    QVERIFY(waitEnded(download));

    QCOMPARE(download.status(), status);
    QCOMPARE(readAll(path), fileAfter);
    // A run that ends without the file leaves nothing behind (a refused
    // redirect, an error page, a part the server says is too long).
    if (fileAfter.isEmpty())
        QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!server.requests().isEmpty());
    QCOMPARE(server.requests().last().range, range);
    if (status == 0) {
        QCOMPARE(download.sha1(), sha1Of(body()));
        QVERIFY(!progress.values.isEmpty());
        QCOMPARE(progress.values.first().first, firstProgress);
        QCOMPARE(progress.values.last(), qMakePair(kSize, kSize));
        for (const auto& value : qAsConst(progress.values))
            QCOMPARE(value.second, kSize);
    } else {
        QVERIFY(download.sha1().isEmpty());
        QVERIFY(progress.values.isEmpty());
    }
}

// The digest of the part on disk handed over from a check is used as is:
// a stand-in digest of other bytes of the same length shows in the result.
void TestRepairDownload::knownHashSkipsReading()
{
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/f"), body());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(writeFile(path, body().left(1000)));

    const QByteArray other(1000, 'x');
    Sha1Stream known;
    known.update(other.constData(), other.size());
    ThreadDownload download;
    download.setKnownHash(known);
    download.startDownload(server.url(QStringLiteral("/f")), path, 0);
    QVERIFY(waitEnded(download));
    QCOMPARE(download.status(), 0);
    QCOMPARE(readAll(path), body());
    QCOMPARE(download.sha1(), sha1Of(other + body().mid(1000)));

    // Another length than the file's: read from the disk instead.
    QVERIFY(writeFile(path, body().left(2000)));
    download.setKnownHash(known);
    download.startDownload(server.url(QStringLiteral("/f")), path, 0);
    QVERIFY(waitEnded(download));
    QCOMPARE(download.sha1(), sha1Of(body()));
}

void TestRepairDownload::brokenConnectionResumes()
{
    LoopbackHttpServer server;
    Resource broken;
    broken.body = body();
    broken.dropAfter = 120000;
    server.setResource(QStringLiteral("/f"), broken);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));

    ThreadDownload download;
    download.startDownload(server.url(QStringLiteral("/f")), path, 0);
    QVERIFY(waitEnded(download));
    QCOMPARE(download.status(), int(ThreadDownload::TransferError));
    QCOMPARE(readAll(path), body().left(120000)); // the part is kept

    server.setResource(QStringLiteral("/f"), body());
    download.startDownload(server.url(QStringLiteral("/f")), path, 0);
    QVERIFY(waitEnded(download));
    QCOMPARE(download.status(), 0);
    QCOMPARE(server.requests().last().range, QByteArray("bytes=120000-"));
    QCOMPARE(readAll(path), body());
    QCOMPARE(download.sha1(), sha1Of(body()));
}

void TestRepairDownload::unreachable()
{
    QTemporaryDir dir;
    ThreadDownload download;
    download.startDownload(QStringLiteral("http://127.0.0.1:%1/f").arg(closedPort()), dir.filePath("f"), 0);
    QVERIFY(waitEnded(download));
    QCOMPARE(download.status(), int(ThreadDownload::TransferError));
    QCOMPARE(download.httpCode(), 0L);
}

// Paused before the transfer: no request until resumed; a stop ends it.
void TestRepairDownload::pauseBeforeTransfer()
{
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/f"), body());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));

    ThreadDownload download;
    download.setPaused(true);
    download.startDownload(server.url(QStringLiteral("/f")), path, 0);
    QTRY_COMPARE_WITH_TIMEOUT(download.hold(), ThreadDownload::HeldBeforeRequest, kWait);
    QVERIFY(download.isRunning());
    QCOMPARE(server.requestCount(QStringLiteral("/f")), 0);
    download.setPaused(false);
    QVERIFY(waitEnded(download));
    QCOMPARE(download.status(), 0);
    QCOMPARE(readAll(path), body());

    QFile::remove(path);
    download.setPaused(true);
    download.startDownload(server.url(QStringLiteral("/f")), path, 0);
    QTRY_COMPARE_WITH_TIMEOUT(download.hold(), ThreadDownload::HeldBeforeRequest, kWait);
    download.stop();
    QVERIFY(waitEnded(download));
    QCOMPARE(download.status(), int(ThreadDownload::Stopped));
    QCOMPARE(server.requestCount(QStringLiteral("/f")), 1);
}

// Paused mid-body: nothing is written until resumed; then it completes, or
// a stop ends it while still paused.
void TestRepairDownload::pauseMidTransfer_data()
{
    QTest::addColumn<bool>("stopWhilePaused");
    QTest::newRow("resume") << false;
    QTest::newRow("stop while paused") << true;
}

void TestRepairDownload::pauseMidTransfer()
{
    QFETCH(bool, stopWhilePaused);
    LoopbackHttpServer server;
    Resource slow;
    slow.generatedSize = 4 * 1024 * 1024;
    slow.chunkDelayMs = 30;
    server.setResource(QStringLiteral("/f"), slow);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));

    ThreadDownload download;
    ProgressLog progress(&download);
    download.startDownload(server.url(QStringLiteral("/f")), path, 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 200000, kWait);
    download.setPaused(true);
    // A block already on its way may still land before the pause holds.
    QTRY_COMPARE_WITH_TIMEOUT(download.hold(), ThreadDownload::HeldInTransfer, kWait);
    QCoreApplication::processEvents(); // the progress sent before it
    const qint64 held = QFileInfo(path).size();
    const int signalsHeld = progress.values.size();
    // The server goes on sending into the connection's buffers: once half a
    // piece more than the file holds (beyond the answer's head) has reached
    // this side, a transfer that went on would have written it.
    QTRY_VERIFY_WITH_TIMEOUT(server.bytesDelivered() > held + 32 * 1024 + 4096, kWait);
    QCoreApplication::processEvents();
    QCOMPARE(QFileInfo(path).size(), held);
    QCOMPARE(progress.values.size(), signalsHeld);
    QVERIFY(download.isRunning());
    QVERIFY(held < slow.generatedSize);

    if (stopWhilePaused) {
        download.stop();
        QVERIFY(waitEnded(download));
        QCOMPARE(download.status(), int(ThreadDownload::Stopped));
        QCOMPARE(QFileInfo(path).size(), held); // the part stays for a resume
        return;
    }
    download.setPaused(false);
    QVERIFY(waitEnded(download));
    QCOMPARE(download.status(), 0);
    QCOMPARE(readAll(path), LoopbackHttpServer::patternBytes(0, slow.generatedSize));
    QCOMPARE(server.requestCount(QStringLiteral("/f")), 1);
}

// A partial file of 4 GiB and a little (sparse) is continued past 2^32: only
// the rest crosses the line and the digest covers the whole file.
void TestRepairDownload::resumePast4GiB()
{
    const qint64 existing = k4GiB + 1000;
    const qint64 rest = 300000;
    LoopbackHttpServer server;
    Resource big;
    big.generatedSize = existing + rest;
    server.setResource(QStringLiteral("/big"), big);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.ipsw"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(existing)); // holes: no disk space taken
    }
    // The digest of the zeros on disk, made in memory and handed over as
    // a check would, so the download does not read 4 GiB again.
    Sha1Stream known;
    const QByteArray zeros(8 * 1024 * 1024, '\0');
    for (qint64 done = 0; done < existing;) {
        const qint64 n = qMin<qint64>(zeros.size(), existing - done);
        known.update(zeros.constData(), n);
        done += n;
    }
    Sha1Stream expected(known);
    const QByteArray tail = LoopbackHttpServer::patternBytes(existing, rest);
    expected.update(tail.constData(), tail.size());

    ThreadDownload download;
    ProgressLog progress(&download);
    download.setKnownHash(known);
    download.startDownload(server.url(QStringLiteral("/big")), path, 0);
    QVERIFY(waitEnded(download));
    QCOMPARE(download.status(), 0);
    QCOMPARE(server.requests().last().range, QByteArray("bytes=4294968296-"));
    QCOMPARE(progress.values.first(), qMakePair(existing, existing + rest));
    QCOMPARE(progress.values.last(), qMakePair(existing + rest, existing + rest));
    QCOMPARE(QFileInfo(path).size(), existing + rest);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.seek(existing - 10));
    QCOMPARE(f.read(10), QByteArray(10, '\0'));
    QCOMPARE(f.readAll(), tail);
    QCOMPARE(download.sha1(), expected.hexDigest());
}

// Answers to a range request that are not the rest of the file: the file is
// started over rather than failing on every later try with the part kept;
// only a page (a whole answer shorter than the part) leaves the part alone.
void TestRepairDownload::wrongAnswerStartsOver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("part");  // bytes of the file on disk before
    QTest::addColumn<qint64>("size");  // the server's file
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<QByteArray>>("ranges");

    const qint64 big = 3 * 1024 * 1024;
    const QByteArray rangeP = "bytes=100000-";
    QTest::newRow("chunked whole file") << "chunked" << qint64(100000) << kSize << 0 << QList<QByteArray>{rangeP};
    QTest::newRow("chunked whole file, part past a page's size")
        << "chunked" << qint64(2 * 1024 * 1024) << big << 0 << QList<QByteArray>{"bytes=2097152-"};
    QTest::newRow("chunked sign-in page") << "page" << qint64(100000) << kSize << 4 << QList<QByteArray>{rangeP};
    QTest::newRow("206 from byte 0") << "206 from 0" << qint64(100000) << kSize << 0
                                     << QList<QByteArray>{rangeP, QByteArray()};
    QTest::newRow("206 from a wrong byte, also for the whole file")
        << "206 from 5" << qint64(100000) << kSize << 4 << QList<QByteArray>{rangeP, QByteArray()};
}

void TestRepairDownload::wrongAnswerStartsOver()
{
    QFETCH(QString, kind);
    QFETCH(qint64, part);
    QFETCH(qint64, size);
    QFETCH(int, status);
    QFETCH(QList<QByteArray>, ranges);

    const QByteArray page = "<html><body>Sign in to the hotspot</body></html>";
    ScriptedHttpServer server([&](QTcpSocket* socket, int, const QByteArray& range) {
        if (kind == "chunked") {
            socket->write(ScriptedHttpServer::head(200, "Transfer-Encoding: chunked\r\n"));
            ScriptedHttpServer::sendBody(socket, 0, size, true);
        } else if (kind == "page") {
            socket->write(ScriptedHttpServer::head(200, "Transfer-Encoding: chunked\r\n")
                          + QByteArray::number(page.size(), 16) + "\r\n" + page + "\r\n0\r\n\r\n");
            socket->disconnectFromHost();
        } else if (range.isEmpty() && kind == "206 from 0") {
            answerRange(socket, range, size);
        } else {
            const qint64 from = kind == "206 from 0" ? 0 : 5;
            socket->write(ScriptedHttpServer::head(
                206, "Content-Length: " + QByteArray::number(size - from) + "\r\nContent-Range: bytes "
                         + QByteArray::number(from) + '-' + QByteArray::number(size - 1) + '/'
                         + QByteArray::number(size) + "\r\n"));
            ScriptedHttpServer::sendBody(socket, from, size, false);
        }
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.ipsw"));
    const QByteArray whole = LoopbackHttpServer::patternBytes(0, size);
    QVERIFY(writeFile(path, whole.left(int(part))));

    ThreadDownload download;
    ProgressLog progress(&download);
    download.startDownload(server.url(QStringLiteral("/fw.ipsw")), path, 0);
    QVERIFY(waitEnded(download));
    QCOMPARE(download.status(), status);
    QCOMPARE(server.ranges(), ranges);
    if (status == ThreadDownload::Done) {
        QCOMPARE(readAll(path), whole);
        QCOMPARE(download.sha1(), sha1Of(whole));
        QVERIFY(!progress.values.isEmpty());
        QCOMPARE(progress.values.last().first, size);
    } else if (kind == "page") {
        QCOMPARE(readAll(path), whole.left(int(part))); // the part stays
        QVERIFY(progress.values.isEmpty());
    } else {
        QCOMPARE(QFileInfo(path).size(), qint64(0)); // nothing of another part is kept
    }
}

// Paused long enough for the server to close the connection (nginx closes
// one that takes nothing for 60 s): Resume asks for the rest anew and the
// download completes, for the thread alone and through the helper.
void TestRepairDownload::pausedConnectionClosed_data()
{
    QTest::addColumn<bool>("helper");
    QTest::newRow("download thread") << false;
    QTest::newRow("checked download") << true;
}

void TestRepairDownload::pausedConnectionClosed()
{
    QFETCH(bool, helper);
    const qint64 size = 4 * 1024 * 1024;
    const qint64 sent = 1024 * 1024; // then the server waits, connection open
    const QByteArray whole = LoopbackHttpServer::patternBytes(0, size);
    ScriptedHttpServer server([&](QTcpSocket* socket, int index, const QByteArray& range) {
        if (index > 0) {
            answerRange(socket, range, size);
            return;
        }
        socket->write(ScriptedHttpServer::head(200, "Content-Length: " + QByteArray::number(size) + "\r\n"));
        ScriptedHttpServer::sendBody(socket, 0, size, false, 0, sent);
    });
    QTemporaryDir dir;
    FileDownloadHelper checked;
    checked.setStartDelayMs(0);
    checked.setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of(whole), dir.path(), QString());
    QSignalSpy finished(&checked, &FileDownloadHelper::downloadFinished);
    ThreadDownload download;
    const QString path = helper ? checked.tempPath() : dir.filePath(QStringLiteral("alone.ipsw"));
    if (helper)
        checked.start();
    else
        download.startDownload(server.url(QStringLiteral("/fw.ipsw")), path, 0);

    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(path).size(), sent, kWait);
    if (helper)
        checked.setPaused(true);
    else
        download.setPaused(true);
    const ThreadDownload& transfer = helper ? *checked.transfer() : download;
    QTRY_COMPARE_WITH_TIMEOUT(transfer.hold(), ThreadDownload::HeldInTransfer, kWait);
    QCOMPARE(server.openConnections(), 1);
    server.closeAll(); // the server's time-out, while paused
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, kWait);
    // Held inside libcurl, the transfer learns of the close only when it
    // goes on; until then nothing moves.
    QCOMPARE(transfer.hold(), ThreadDownload::HeldInTransfer);
    QCOMPARE(QFileInfo(path).size(), sent);

    if (helper)
        checked.setPaused(false);
    else
        download.setPaused(false);
    if (helper) {
        QVERIFY(finished.wait(kWait));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(FileDownloadHelper::Finished));
        QCOMPARE(readAll(checked.targetPath()), whole);
    } else {
        QVERIFY(waitEnded(download));
        QCOMPARE(download.status(), int(ThreadDownload::Done));
        QCOMPARE(readAll(path), whole);
        QCOMPARE(download.sha1(), sha1Of(whole));
    }
    QCOMPARE(server.ranges(), QList<QByteArray>({QByteArray(), "bytes=" + QByteArray::number(sent) + '-'}));
    QVERIFY(logText().contains(QStringLiteral("connection lost while paused")));
}

// A download never grows past its bound (the catalogue's size, or the
// default): an endless body, or one announced larger, ends with a clear
// code and the part removed; a file of exactly the bound is fine.
void TestRepairDownload::sizeBound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("part");   // the temporary file before
    QTest::addColumn<qint64>("size");   // the server's file (-1: endless)
    QTest::addColumn<int>("finish");

    const qint64 bound = 1024 * 1024;
    QTest::newRow("endless chunked body") << "chunked" << qint64(0) << qint64(-1) << 6;
    QTest::newRow("endless body ended by no length") << "plain" << qint64(0) << qint64(-1) << 6;
    QTest::newRow("endless chunked body to a range request") << "chunked" << qint64(1000) << qint64(-1) << 6;
    QTest::newRow("announced larger") << "length" << qint64(0) << 2 * bound << 6;
    QTest::newRow("part and announced rest larger") << "length" << bound / 2 << bound + 1 << 6;
    QTest::newRow("exactly the bound") << "length" << qint64(0) << bound << 0;
    QTest::newRow("exactly the bound, chunked") << "chunked" << qint64(0) << bound << 0;
    QTest::newRow("exactly the bound, resumed") << "length" << bound / 2 << bound << 0;
}

void TestRepairDownload::sizeBound()
{
    QFETCH(QString, kind);
    QFETCH(qint64, part);
    QFETCH(qint64, size);
    QFETCH(int, finish);

    const qint64 bound = 1024 * 1024;
    ScriptedHttpServer server([&](QTcpSocket* socket, int, const QByteArray& range) {
        if (kind == "length") {
            answerRange(socket, range, size);
            return;
        }
        socket->write(ScriptedHttpServer::head(200, kind == "chunked" ? "Transfer-Encoding: chunked\r\n" : ""));
        ScriptedHttpServer::sendBody(socket, 0, size, kind == "chunked");
    });
    // An endless body has no digest; the part on disk must not pass as the file.
    const QByteArray whole = LoopbackHttpServer::patternBytes(0, size >= 0 ? size : 2 * bound);
    QTemporaryDir dir;
    FileDownloadHelper helper;
    QCOMPARE(helper.maxSize(), FileDownloadHelper::kDefaultMaxSize);
    helper.setStartDelayMs(0);
    helper.setMaxSize(bound);
    helper.setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of(whole), dir.path(), QString());
    if (part > 0)
        QVERIFY(writeFile(helper.tempPath(), whole.left(int(part))));
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    helper.start();
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), finish);
    if (finish == FileDownloadHelper::Finished) {
        QCOMPARE(readAll(helper.targetPath()), whole);
    } else {
        QVERIFY(!QFileInfo::exists(helper.tempPath()));
        QVERIFY(!QFileInfo::exists(helper.targetPath()));
        QVERIFY(logText().contains("download passed its bound of 1048576 bytes and was removed"));
    }
}

void TestRepairDownload::fileCheck_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("hashed"); // the file was read and its state kept

    const QString right = sha1Of(body());
    QTest::newRow("match, upper case, padded") << true << "  " + right.toUpper() + "\n" << true << true;
    QTest::newRow("mismatch") << true << sha1Of("other") << false << true;
    QTest::newRow("missing file") << false << right << false << false;
    QTest::newRow("empty expected digest") << true << QString() << true << false;
}

void TestRepairDownload::fileCheck()
{
    QFETCH(bool, create);
    QFETCH(QString, expected);
    QFETCH(bool, ok);
    QFETCH(bool, hashed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    if (create)
        QVERIFY(writeFile(path, body()));

    FileCheckThread check(path, expected);
    QCOMPARE(check.filePath(), path);
    QSignalSpy done(&check, &FileCheckThread::CheckFinished);
    check.start();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWait);
    QVERIFY(!check.isRunning());
    QCOMPARE(done.first().first().toBool(), ok);
    QCOMPARE(check.computedSha1(), hashed ? sha1Of(body()) : QString());
    QCOMPARE(check.hashState().size(), hashed ? kSize : qint64(0));
}

void TestRepairDownload::plainFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("name");
    QTest::newRow("from the address") << "https://h/a/b/iPhone_15.ipsw?x=1" << QString() << "iPhone_15.ipsw";
    QTest::newRow("given") << "https://h/a/b.ipsw" << "mine.ipsw" << "mine.ipsw";
    QTest::newRow("encoded slashes") << "https://h/a/..%2F..%2Fevil.bin" << QString() << "evil.bin";
    QTest::newRow("encoded backslashes") << "https://h/a/..%5C..%5Cevil.bin" << QString() << "evil.bin";
    QTest::newRow("dot dot address") << "https://h/a/.." << QString() << "download.bin";
    QTest::newRow("no name") << "https://h/" << QString() << "download.bin";
    QTest::newRow("given path") << "u" << "../../x.bin" << "x.bin";
    QTest::newRow("given windows path") << "u" << "..\\..\\x.bin" << "x.bin";
    QTest::newRow("given dot") << "u" << "." << "download.bin";
    QTest::newRow("given dot dot") << "u" << ".." << "download.bin";
    QTest::newRow("given folder") << "u" << "a/" << "download.bin";
}

void TestRepairDownload::plainFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, given);
    QFETCH(QString, name);
    QCOMPARE(FileDownloadHelper::plainFileName(url, given), name);
    FileDownloadHelper helper;
    const QString folder = QStringLiteral("/tmp/some/folder");
    helper.setTask(url, QStringLiteral("ab"), folder, given);
    QCOMPARE(helper.targetPath(), folder + "/" + name);
    QCOMPARE(helper.tempPath(), folder + "/" + name + ".temp");
}

// A complete, correct temporary file is checked and moved: no request, no
// progress.
void TestRepairDownload::helperCompleteTemp()
{
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/fw.ipsw"), body());
    QTemporaryDir dir;
    FileDownloadHelper helper;
    helper.setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of(body()), dir.path(), QString());
    QVERIFY(writeFile(helper.tempPath(), body()));
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    QSignalSpy progress(&helper, &FileDownloadHelper::downloadProgress);
    helper.start();
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.first().first().toInt(), int(FileDownloadHelper::Finished));
    QCOMPARE(progress.count(), 0);
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(readAll(dir.filePath("fw.ipsw")), body());
    QVERIFY(!QFileInfo::exists(helper.tempPath()));
}

// A partial temporary file is resumed with the check's digest handed over,
// progress counts the earlier part, and the result is compared without a
// second read.
void TestRepairDownload::helperResume()
{
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/fw.ipsw"), body());
    QTemporaryDir dir;
    FileDownloadHelper helper;
    helper.setStartDelayMs(0);
    helper.setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of(body()).toUpper(), dir.path(), QString());
    QVERIFY(writeFile(helper.tempPath(), body().left(kSize / 2)));
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    QSignalSpy progress(&helper, &FileDownloadHelper::downloadProgress);
    QSignalSpy bytes(&helper, &FileDownloadHelper::downloadBytes);
    const int logFrom = logText().size();
    helper.start();
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.first().first().toInt(), int(FileDownloadHelper::Finished));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().range, QByteArray("bytes=150000-"));
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(bytes.first().at(0).toLongLong(), kSize / 2);
    QCOMPARE(bytes.first().at(1).toLongLong(), kSize);
    QCOMPARE(progress.first().first().toInt(), 10 + 45);
    QCOMPARE(progress.last().first().toInt(), 99);
    QCOMPARE(readAll(helper.targetPath()), body());
    QVERIFY(!QFileInfo::exists(helper.tempPath()));
    const QString log = logText().mid(logFrom);
    QVERIFY(log.contains("resuming at 150000 bytes with the digest of an earlier check"));
    QVERIFY(!log.contains("reading the part on disk"));
}

void TestRepairDownload::helperFailures_data()
{
    QTest::addColumn<Resource>("resource");
    QTest::addColumn<QByteArray>("temp"); // the temporary file before
    QTest::addColumn<int>("finish");
    QTest::addColumn<QByteArray>("tempAfter"); // null: deleted

    Resource other;
    other.body = body();
    other.body[1000] = 'X';
    QTest::newRow("SHA-1 mismatch") << other << QByteArray() << 4 << QByteArray();

    Resource stall;
    stall.body = body();
    stall.stallAfter = 50000;
    QTest::newRow("stall") << stall << QByteArray() << int(FileDownloadHelper::Stalled) << body().left(50000);

    Resource broken;
    broken.body = body();
    broken.dropAfter = 70000;
    QTest::newRow("broken connection") << broken << body().left(1000) << 3 << body().left(71000);

    Resource notFound;
    notFound.status = 404;
    notFound.body = "<html>404 Not Found</html>";
    notFound.contentType = "text/html";
    QTest::newRow("404 page") << notFound << body().left(1000) << 3 << body().left(1000);
    Resource unavailable = notFound;
    unavailable.status = 503;
    unavailable.body = "<html>503 Service Unavailable</html>";
    QTest::newRow("503 page, no part") << unavailable << QByteArray() << 3 << QByteArray("");

    Resource plain;
    plain.body = body();
    QTest::newRow("416 empties the part") << plain << body(kSize + 10) << 3 << QByteArray("");
    Resource whole = plain;
    whole.ignoreRange = true;
    QTest::newRow("200 to a range request") << whole << body().left(1000) << 0 << QByteArray();
}

void TestRepairDownload::helperFailures()
{
    QFETCH(Resource, resource);
    QFETCH(QByteArray, temp);
    QFETCH(int, finish);
    QFETCH(QByteArray, tempAfter);

    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/fw.ipsw"), resource);
    QTemporaryDir dir;
    FileDownloadHelper helper;
    helper.setStallTimeoutMs(2000);
    helper.setStartDelayMs(0);
    helper.setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of(body()), dir.path(), QString());
    if (!temp.isNull())
        QVERIFY(writeFile(helper.tempPath(), temp));
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    helper.start();
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), finish);
    QCOMPARE(server.requests().size(), 1);
    if (tempAfter.isNull())
        QVERIFY(!QFileInfo::exists(helper.tempPath()));
    else
        QCOMPARE(readAll(helper.tempPath()), tempAfter);
    QCOMPARE(QFileInfo::exists(helper.targetPath()), finish == 0);
    if (finish == 0)
        QCOMPARE(readAll(helper.targetPath()), body());
    // Whatever the helper started has ended, and said nothing more.
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, kWait);
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
}

// Stop during the check of an earlier part (no request is ever made), in
// the pause before the transfer, mid-transfer and while paused.
void TestRepairDownload::helperCancel_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("during the check") << "check";
    QTest::newRow("before the transfer") << "delay";
    QTest::newRow("mid-transfer") << "transfer";
    QTest::newRow("while paused") << "paused";
}

void TestRepairDownload::helperCancel()
{
    QFETCH(QString, when);
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/fw.ipsw"), slowBody());
    QTemporaryDir dir;
    FileDownloadHelper helper;
    helper.setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of("x"), dir.path(), QString());
    if (when == "check") {
        // A large earlier part (sparse) keeps the check busy for a while.
        QVERIFY(writeSparse(helper.tempPath(), qint64(2) << 30));
    }
    // The delay before the transfer follows the program's clock: here it
    // is moved on by hand.
    std::optional<TestClock> clock;
    if (when == "check" || when == "delay")
        clock.emplace();
    if (when == "delay")
        helper.setStartDelayMs(60000);
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    QSignalSpy progress(&helper, &FileDownloadHelper::downloadProgress);
    helper.start();
    if (when == "transfer" || when == "paused")
        QTRY_VERIFY_WITH_TIMEOUT(progress.count() > 2, kWait);
    if (when == "paused") {
        helper.setPaused(true);
        QVERIFY(helper.isPaused());
        QTRY_COMPARE_WITH_TIMEOUT(helper.transfer()->hold(), ThreadDownload::HeldInTransfer, kWait);
    }
    if (when == "delay") {
        QTRY_VERIFY_WITH_TIMEOUT(clock->activeTimers() > 0, kWait); // the check has ended
        clock->advance(300);
    }
    helper.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);
    QCOMPARE(finished.first().first().toInt(), int(FileDownloadHelper::StoppedByUser));
    if (when == "check" || when == "delay") {
        // Long past any delay: nothing was asked for.
        clock->advance(120000);
        QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, kWait);
        QCoreApplication::processEvents();
        QCOMPARE(server.requests().size(), 0);
    }
    if (when == "check")
        QCOMPARE(QFileInfo(helper.tempPath()).size(), qint64(2) << 30);
    else if (when != "delay")
        QVERIFY(QFileInfo(helper.tempPath()).size() > 0); // kept for a resume
    QVERIFY(!QFileInfo::exists(helper.targetPath()));
    QCOMPARE(finished.count(), 1);
}

// A paused download makes no progress on purpose and is not a stall.
void TestRepairDownload::helperPausedIsNoStall()
{
    LoopbackHttpServer server;
    Resource slow;
    slow.body = body(2 * 1024 * 1024);
    slow.chunkDelayMs = 20;
    server.setResource(QStringLiteral("/fw.ipsw"), slow);
    QTemporaryDir dir;
    // The stall timer follows the program's clock: time is moved on by hand.
    TestClock clock;
    FileDownloadHelper helper;
    helper.setStallTimeoutMs(1500);
    helper.setStartDelayMs(0);
    helper.setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of(slow.body), dir.path(), QString());
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    QSignalSpy progress(&helper, &FileDownloadHelper::downloadProgress);
    helper.start();
    // The delay before the transfer is 0 on the program's clock.
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(1), progress.count() > 1), kWait);
    helper.setPaused(true);
    clock.advance(4000);
    QCOMPARE(finished.count(), 0);
    helper.setPaused(false);
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.first().first().toInt(), int(FileDownloadHelper::Finished));
    QCOMPARE(readAll(helper.targetPath()), slow.body);
}

// A server that trickles (a byte at a time) keeps the line alive but never
// delivers: the download ends as a stall once a window passed with less than
// 1 KiB, the part is kept, and the next start goes on from it byte-right.
void TestRepairDownload::helperTrickleIsAStall()
{
    LoopbackHttpServer server;
    Resource trickle;
    trickle.body = body();
    trickle.trickleAfter = 5000;
    trickle.trickleMs = 20; // real time; the window is on the test clock
    server.setResource(QStringLiteral("/fw.ipsw"), trickle);
    QTemporaryDir dir;
    TestClock clock;
    FileDownloadHelper helper;
    helper.setStartDelayMs(0);
    helper.setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of(body()), dir.path(), QString());
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    QSignalSpy bytes(&helper, &FileDownloadHelper::downloadBytes);
    helper.start();
    // Past the fast part, into the trickle.
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(1), !bytes.isEmpty() && bytes.last().first().toLongLong() > 5002),
                             kWait);
    QVERIFY(bytes.last().first().toLongLong() < 5000 + 1024);
    // Half a window of trickle: not yet a stall.
    clock.advanceSecs(30);
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    clock.advanceSecs(30);
    QVERIFY(finished.count() == 1 || finished.wait(kWait));
    QCOMPARE(finished.first().first().toInt(), int(FileDownloadHelper::Stalled));
    const QByteArray part = readAll(helper.tempPath());
    QVERIFY2(part.size() > 5000, qPrintable(QString::number(part.size())));
    QCOMPARE(part, body().left(part.size()));
    QVERIFY(!QFileInfo::exists(helper.targetPath()));

    // The line is good again: the rest is asked for from the part's end.
    server.setResource(QStringLiteral("/fw.ipsw"), body());
    helper.start();
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(1), finished.count() == 2), kWait);
    QCOMPARE(finished.last().first().toInt(), int(FileDownloadHelper::Finished));
    QCOMPARE(readAll(helper.targetPath()), body());
    QCOMPARE(server.requests().last().range, "bytes=" + QByteArray::number(part.size()) + '-');
}

// A server that sends 1,100 bytes every 59 s passes the 60 s window each
// time but stays under the floor (64 KiB in 10 minutes): the download ends as
// a stall once 10 minutes of it have passed, told by the floor's words, the
// part is kept, and the next start resumes it from a good line byte-right.
// The server's pace is set by the test on the test clock: no real minutes.
void TestRepairDownload::helperDribbleUnderTheFloor()
{
    constexpr qint64 kDribble = 1100;
    QPointer<QTcpSocket> dribbling;
    ScriptedHttpServer server([&](QTcpSocket* socket, int index, const QByteArray& range) {
        if (index > 0) {
            answerRange(socket, range, kSize);
            return;
        }
        socket->write(ScriptedHttpServer::head(200, "Content-Length: " + QByteArray::number(kSize) + "\r\n")
                      + LoopbackHttpServer::patternBytes(0, kDribble));
        dribbling = socket;
    });
    QTemporaryDir dir;
    TestClock clock;
    FileDownloadHelper helper;
    helper.setStartDelayMs(0);
    helper.setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of(body()), dir.path(), QString());
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    QSignalSpy bytes(&helper, &FileDownloadHelper::downloadBytes);
    helper.start();
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(1), dribbling != nullptr && !bytes.isEmpty()), kWait);
    qint64 sent = kDribble;
    for (int i = 0; i < 10; ++i) {
        clock.advanceSecs(59);
        QCOMPARE(finished.count(), 0);
        // The transfer reports at most every 100 ms of real time; the next
        // bytes come later than that, so they are reported as they arrive.
        QTest::qWait(150);
        QVERIFY(dribbling);
        dribbling->write(LoopbackHttpServer::patternBytes(sent, kDribble));
        sent += kDribble;
        QTRY_VERIFY_WITH_TIMEOUT(bytes.last().first().toLongLong() == sent, kWait);
    }
    clock.advanceSecs(10); // 600 s since the transfer began
    QVERIFY(finished.count() == 1 || finished.wait(kWait));
    QCOMPARE(finished.first().first().toInt(), int(FileDownloadHelper::Stalled));
    QCOMPARE(helper.stallRule().describe(), QStringLiteral("less than 64 KB arrived in 10 minutes"));
    QCOMPARE(readAll(helper.tempPath()), body().left(sent));
    QVERIFY(!QFileInfo::exists(helper.targetPath()));

    // The line is good again: the rest is asked for from the part's end.
    helper.start();
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(1), finished.count() == 2), kWait);
    QCOMPARE(finished.last().first().toInt(), int(FileDownloadHelper::Finished));
    QCOMPARE(server.ranges().size(), 2);
    QCOMPARE(server.ranges().last(), "bytes=" + QByteArray::number(sent) + '-');
    const QByteArray file = readAll(helper.targetPath());
    QCOMPARE(sha1Of(file), sha1Of(body()));
    QCOMPARE(file, body());
}

// The target cannot be made (something else is in its place): the checked
// temporary file is kept, finish 5.
void TestRepairDownload::helperTargetBlocked_data()
{
    QTest::addColumn<bool>("tempComplete");
    QTest::newRow("checked earlier part") << true;
    QTest::newRow("after the download") << false;
}

void TestRepairDownload::helperTargetBlocked()
{
    QFETCH(bool, tempComplete);
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/fw.ipsw"), body());
    QTemporaryDir dir;
    FileDownloadHelper helper;
    helper.setStartDelayMs(0);
    helper.setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of(body()), dir.path(), QString());
    QVERIFY(QDir().mkpath(helper.targetPath() + "/inside"));
    if (tempComplete)
        QVERIFY(writeFile(helper.tempPath(), body()));
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    helper.start();
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.first().first().toInt(), int(FileDownloadHelper::TargetMissing));
    QCOMPARE(readAll(helper.tempPath()), body());
    QVERIFY(QFileInfo(helper.targetPath()).isDir());
    QCOMPARE(server.requests().size(), tempComplete ? 0 : 1);
}

// A file name taken from a hostile address stays in the folder.
void TestRepairDownload::helperHostileName()
{
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/a/..%2F..%2Fevil.bin"), body());
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("one/two"));
    FileDownloadHelper helper;
    helper.setStartDelayMs(0);
    helper.setTask(server.url(QStringLiteral("/a/..%2F..%2Fevil.bin")), sha1Of(body()), folder, QString());
    QCOMPARE(helper.targetPath(), folder + "/evil.bin");
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    helper.start();
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.first().first().toInt(), int(FileDownloadHelper::Finished));
    QCOMPARE(readAll(folder + "/evil.bin"), body());
    QVERIFY(!QFileInfo::exists(dir.filePath("evil.bin")));
    QVERIFY(!QFileInfo::exists(dir.filePath("one/evil.bin")));
}

// Without an expected digest nothing counts as checked.
void TestRepairDownload::helperEmptyHash()
{
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/fw.ipsw"), body());
    QTemporaryDir dir;
    FileDownloadHelper helper;
    helper.setStartDelayMs(0);
    helper.setTask(server.url(QStringLiteral("/fw.ipsw")), QStringLiteral("  "), dir.path(), QString());
    QVERIFY(writeFile(helper.tempPath(), body().left(1000)));
    QSignalSpy finished(&helper, &FileDownloadHelper::downloadFinished);
    helper.start();
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.first().first().toInt(), int(FileDownloadHelper::HashMismatch));
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(!QFileInfo::exists(helper.targetPath()));
    QCOMPARE(readAll(helper.tempPath()), body());
}

// Deleting a helper while its download or check runs: the workers end
// without reporting into it.
void TestRepairDownload::helperDeletedWhileRunning_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("during the check") << "check";
    QTest::newRow("mid-transfer") << "transfer";
    QTest::newRow("while paused") << "paused";
}

void TestRepairDownload::helperDeletedWhileRunning()
{
    QFETCH(QString, when);
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/fw.ipsw"), slowBody());
    QTemporaryDir dir;
    auto* helper = new FileDownloadHelper;
    helper->setStartDelayMs(0);
    helper->setTask(server.url(QStringLiteral("/fw.ipsw")), sha1Of("x"), dir.path(), QString());
    if (when == "check") {
        QVERIFY(writeSparse(helper->tempPath(), qint64(1) << 30));
    }
    QSignalSpy progress(helper, &FileDownloadHelper::downloadProgress);
    helper->start();
    if (when != "check")
        QTRY_VERIFY_WITH_TIMEOUT(progress.count() > 1, kWait);
    if (when == "paused")
        helper->setPaused(true);
    QPointer<FileDownloadHelper> guard(helper);
    delete helper;
    QVERIFY(!guard);
    // Whatever still ends does so alone.
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, kWait);
    if (when == "check")
        QCOMPARE(server.requests().size(), 0);
}

void TestRepairDownload::catalogueCheck()
{
    LoopbackHttpServer server;
    const QByteArray good = body();
    QByteArray changed = body();
    changed[5] = 'Z';
    server.setResource(QStringLiteral("/good.ipsw"), good);
    server.setResource(QStringLiteral("/changed.ipsw"), changed);
    server.setResource(QStringLiteral("/done.ipsw"), good);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("fw"));
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    const QString done = server.url(QStringLiteral("/done.ipsw"));
    QVERIFY(writeFile(report, (done + "    earlier  download count: 0").toUtf8()));

    QMap<QString, QString> urls;
    urls.insert(server.url(QStringLiteral("/good.ipsw")), sha1Of(good).toUpper());
    urls.insert(server.url(QStringLiteral("/changed.ipsw")), sha1Of(good));
    urls.insert(server.url(QStringLiteral("/gone.ipsw")), sha1Of(good));
    urls.insert(done, sha1Of(good));

    FirmwareCatalogueCheck check;
    QSignalSpy finished(&check, &FirmwareCatalogueCheck::finished);
    check.start(urls, report, folder);
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.first().first().toString(), report);
    QVERIFY(!check.isRunning());

    const QString text = QString::fromUtf8(readAll(report));
    QVERIFY(!text.contains('\n'));
    QVERIFY(text.contains(QStringLiteral("%1    %2  download count: 0")
                              .arg(server.url(QStringLiteral("/good.ipsw")), folder + "/good.ipsw")));
    QVERIFY(text.contains(QStringLiteral("%1    %2 need change  download count: 0")
                              .arg(server.url(QStringLiteral("/changed.ipsw")), folder + "/changed.ipsw")));
    QVERIFY(text.contains(QStringLiteral("%1    %2 download failed  download count: %3")
                              .arg(server.url(QStringLiteral("/gone.ipsw")), folder + "/gone.ipsw")
                              .arg(FirmwareCatalogueCheck::kMaxRetries)));
    QCOMPARE(server.requestCount(QStringLiteral("/gone.ipsw")), 1 + FirmwareCatalogueCheck::kMaxRetries);
    QCOMPARE(server.requestCount(QStringLiteral("/done.ipsw")), 0);
    QCOMPARE(check.results().size(), 3);

    // Stop ends a run at once.
    server.setResource(QStringLiteral("/slow.ipsw"), slowBody());
    QMap<QString, QString> one;
    one.insert(server.url(QStringLiteral("/slow.ipsw")), sha1Of(good));
    finished.clear();
    check.start(one, dir.filePath(QStringLiteral("report2.txt")), folder);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + "/slow.ipsw").size() > 0, kWait);
    check.stop();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!check.isRunning());
    // The stopped transfer ends alone, before its folder goes.
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, kWait);
}

QTEST_GUILESS_MAIN(TestRepairDownload)
#include "tst_repairdownload.moc"
