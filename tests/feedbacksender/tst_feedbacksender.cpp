// The feedback sender against the loopback HTTP server: what one POST
// carries, which addresses are refused before anything is sent, which files
// are never read, how the exit codes come out, and the built program itself.
#include "FeedbackPost.h"
#include "LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using feedbacksender::Limits;
using feedbacksender::sendFeedbackFile;

using Elements = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(Elements)

namespace {

// Holds XML special characters, quotes, non-ASCII letters and a line break, so a slip in escaping
// or encoding on the way from the file to the POST body changes the text and fails the comparison.
// Its "second line" is also what failuresKeepTheFile looks for in error messages.
const QString kContent = QStringLiteral("Hällo <&> \"quoted\" ünïcode\nsecond line");
// Stands in both the feedback and the review elements; the failure tests search messages and the
// program's error output for it, since what the user typed must not turn up there.
const QString kEmail = QStringLiteral("user@example.org");

// One decoded part of a multipart body. isFile comes from the presence of a filename parameter,
// not from its value, so a file part with an empty filename still differs from a text part.
struct Part {
    QByteArray name;
    QByteArray filename; // empty for a text part
    bool isFile = false;
    QByteArray data;
};

// Returns the text between the quotes after the first key=" in the headers, or an empty array when
// the key is absent. Looking for name also matches inside filename=", so the result is right only
// while name stands before filename in the part's header. Escaped quotes are not undone.
QByteArray headerParam(const QByteArray& headers, const QByteArray& key)
{
    const QByteArray marker = key + "=\"";
    const int from = headers.indexOf(marker);
    if (from < 0)
        return QByteArray();
    const int start = from + marker.size();
    return headers.mid(start, headers.indexOf('"', start) - start);
}

// Splits a multipart/form-data body by the boundary its first line names.
QList<Part> parseMultipart(const QByteArray& body)
{
    QList<Part> parts;
    const int eol = body.indexOf("\r\n");
    // The first line has to be two dashes and at least one boundary character; anything else gives
    // an empty list, which the callers notice when they check the number of parts.
    if (eol < 3 || !body.startsWith("--"))
        return parts;
    // The line break before a boundary belongs to the delimiter, not to the data, so it goes into
    // the search text. For a body starting with "--abc\r\n", eol is 5, the delimiter is
    // "\r\n--abc" and pos starts at 7, the first header byte.
    const QByteArray delimiter = "\r\n" + body.left(eol);
    int pos = eol + 2;
    for (;;) {
        const int next = body.indexOf(delimiter, pos);
        if (next < 0)
            break;
        const QByteArray chunk = body.mid(pos, next - pos);
        const int headEnd = chunk.indexOf("\r\n\r\n");
        // A chunk without the blank line that ends its headers stops the parsing; the parts read
        // so far are still returned.
        if (headEnd < 0)
            break;
        const QByteArray head = chunk.left(headEnd);
        Part part;
        part.name = headerParam(head, "name");
        part.isFile = head.contains("filename=\"");
        part.filename = headerParam(head, "filename");
        // Skips the four bytes of the blank line. The rest is taken byte for byte, so file
        // contents can be compared exactly.
        part.data = chunk.mid(headEnd + 4);
        parts.append(part);
        pos = next + delimiter.size();
        // Two dashes right after the delimiter mark the end of the body. Otherwise a line break
        // follows, and the step of two below moves past it to the next part's headers.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2;
    }
    return parts;
}

// Keeps the order of the body, which the tests rely on when they compare the i-th part with the
// i-th path.
QList<Part> partsNamed(const QList<Part>& parts, const QByteArray& name)
{
    QList<Part> out;
    for (const Part& p : parts) {
        if (p.name == name)
            out.append(p);
    }
    return out;
}

// The feedback file as the form writes it: declaration, <feedback> root,
// one element per field, indent of one.
QByteArray feedbackXml(const Elements& elements)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    // Line breaks and indents go between the elements, not into the text of one, so the values
    // still reach the sender exactly as given. writeTextElement does the escaping of characters
    // such as < and &.
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("feedback"));
    for (const auto& e : elements)
        xml.writeTextElement(e.first, e.second);
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// Reports a failed open or a short write as false instead of checking inside: a QVERIFY in a
// helper would leave only the helper, while one around this call ends the test itself.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Makes binary test data that repeats every 256 bytes and, as 7 and 256 share no factor, runs
// through all byte values, zero and quotes included. A carriage return (13) is followed by 20,
// never by a line feed, so the data can't contain the delimiter parseMultipart searches for.
// Different seeds give files that can be told apart.
QByteArray fileBytes(int size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

QByteArray logLines(int count)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b += "log line " + QByteArray::number(i).rightJustified(5, '0') + "\n";
    return b;
}

// The fields that feedback and review share, in file order. The empty os value is there on purpose
// for the comparison in postsEveryFieldAndFile: an empty element must still arrive as a text part
// of its own.
Elements head()
{
    return {{"brand_id", "brand7"},         {"product_id", "42"}, {"product_version", "1.2.3"},
            {"product_name", "Test Tool"},  {"affiliate_id", "aff"}, {"os", ""}};
}

// Writes one attach_file element per path, in the order given, and a log_file element even when
// log is empty. An empty log_file must not lead to a part in the POST, which
// postsEveryFieldAndFile checks.
Elements feedbackElements(const QStringList& attachments, const QString& log, const QString& url)
{
    Elements e = head();
    e << qMakePair(QStringLiteral("type"), QStringLiteral("3")) << qMakePair(QStringLiteral("level"), QStringLiteral("2"));
    for (const QString& a : attachments)
        e << qMakePair(QStringLiteral("attach_file"), a);
    e << qMakePair(QStringLiteral("log_file"), log) << qMakePair(QStringLiteral("email"), kEmail)
      << qMakePair(QStringLiteral("content"), kContent) << qMakePair(QStringLiteral("url"), url);
    return e;
}

// Has no attach_file or log_file element, so each element of a review is expected back as a text
// part.
Elements reviewElements(const QString& url)
{
    Elements e = head();
    e << qMakePair(QStringLiteral("email"), kEmail) << qMakePair(QStringLiteral("content"), kContent)
      << qMakePair(QStringLiteral("name"), QStringLiteral("Ann Reviewer"))
      << qMakePair(QStringLiteral("summary"), QStringLiteral("Works well"))
      << qMakePair(QStringLiteral("rating"), QStringLiteral("4")) << qMakePair(QStringLiteral("url"), url);
    return e;
}

// A port on this machine where nothing listens: bound but never listening,
// so a connection to it is refused and nobody else can take it meanwhile.
class ClosedPort {
public:
    // On failure m_port stays 0, as a constructor has no way to fail a test by itself; users have
    // to check port() against 0 before building an address from it.
    ClosedPort()
    {
        // Close-on-exec keeps the sender program that programExitCodes starts from inheriting the
        // socket.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        // The zeroed address leaves the port at 0, which asks the system for a free one;
        // getsockname then tells which port it chose.
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
    }
    // Closing the socket gives the port back to the system, so the object has to live until the
    // send under test is over.
    ~ClosedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would hold the same descriptor and close it a second time.
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace

// Each test runs once per row of its _data function and sets up its own temporary folder and
// server, so no row depends on what another left behind. All but the last call sendFeedbackFile in
// this process; programExitCodes starts the built program.
class TstFeedbackSender : public QObject {
    Q_OBJECT
private slots:
    void postsEveryFieldAndFile_data();
    void postsEveryFieldAndFile();
    void failuresKeepTheFile_data();
    void failuresKeepTheFile();
    void badFiles_data();
    void badFiles();
    void attachmentsReadOnlyWhenSafe_data();
    void attachmentsReadOnlyWhenSafe();
    void logsSendTheirNewestPart_data();
    void logsSendTheirNewestPart();
    void programExitCodes_data();
    void programExitCodes();
};

// The attachments and withLog columns matter only for feedback rows, as reviewElements takes
// nothing but the address; the review row therefore keeps them at 0 and false.
void TstFeedbackSender::postsEveryFieldAndFile_data()
{
    QTest::addColumn<bool>("isReview");
    QTest::addColumn<int>("attachments");
    QTest::addColumn<bool>("withLog");
    QTest::newRow("feedback, two attachments and the log") << false << 2 << true;
    QTest::newRow("feedback, nothing attached, no log") << false << 0 << false;
    QTest::newRow("review") << true << 0 << false;
}

// Builds a feedback file from known elements, sends it, then decodes the POST body and compares it
// with those same elements: text parts by position, file parts by name, filename and bytes.
void TstFeedbackSender::postsEveryFieldAndFile()
{
    QFETCH(bool, isReview);
    QFETCH(int, attachments);
    QFETCH(bool, withLog);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    LoopbackHttpServer server;
    QVERIFY(server.port() != 0);
    server.setResource(QStringLiteral("/feedback/post"), QByteArray("thanks"));
    const QString url = server.url(QStringLiteral("/feedback/post"));

    QStringList paths;
    QList<QByteArray> contents;
    // Two attachments come out as 3000 bytes from seed 'a' and 4000 bytes from seed 'b', so
    // swapped, mixed or shortened contents would fail the comparison further down.
    for (int i = 0; i < attachments; ++i) {
        paths << tmp.filePath(QStringLiteral("shot %1.png").arg(i));
        contents << fileBytes(3000 + i * 1000, char('a' + i));
        QVERIFY(writeFile(paths.last(), contents.last()));
    }
    QString log;
    const QByteArray logBytes = logLines(50);
    if (withLog) {
        log = tmp.filePath(QStringLiteral("log.log"));
        QVERIFY(writeFile(log, logBytes));
    }
    const Elements elements = isReview ? reviewElements(url) : feedbackElements(paths, log, url);
    const QString file = tmp.filePath(QStringLiteral("fb.cnf"));
    QVERIFY(writeFile(file, feedbackXml(elements)));

    QString message;
    QCOMPARE(sendFeedbackFile(file, &message), int(feedbacksender::Sent));
    QVERIFY2(message.isEmpty(), qPrintable(message));
    // A feedback file that was sent is removed by the sender; after a failure it has to stay, see
    // failuresKeepTheFile.
    QVERIFY(!QFileInfo::exists(file));

    const QList<LoopbackHttpServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    QCOMPARE(requests.at(0).path, QByteArray("/feedback/post"));
    const QList<Part> parts = parseMultipart(requests.at(0).body);
    QVERIFY(!parts.isEmpty());

    // Every text element, in the file's order, with its exact text.
    QList<Part> texts;
    for (const Part& p : parts) {
        if (!p.isFile)
            texts.append(p);
    }
    Elements expectedTexts;
    for (const auto& e : elements) {
        // Only the two file elements are left out. The url element stays in the expected list, so
        // the address is posted as a field too.
        if (e.first != QLatin1String("attach_file") && e.first != QLatin1String("log_file"))
            expectedTexts << e;
    }
    // The sizes are compared first because the loop indexes both lists by the same i.
    QCOMPARE(texts.size(), expectedTexts.size());
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(QString::fromLatin1(texts.at(i).name), expectedTexts.at(i).first);
        QCOMPARE(QString::fromUtf8(texts.at(i).data), expectedTexts.at(i).second);
    }
    QVERIFY(partsNamed(parts, "skipped_files").isEmpty());

    const QList<Part> attached = partsNamed(parts, "attach_file");
    QCOMPARE(attached.size(), attachments);
    for (int i = 0; i < attachments; ++i) {
        // Only the last component of the path travels as the filename, not the folder the file lay
        // in.
        QCOMPARE(attached.at(i).filename, QFileInfo(paths.at(i)).fileName().toUtf8());
        QCOMPARE(attached.at(i).data, contents.at(i));
    }
    const QList<Part> logs = partsNamed(parts, "log_file");
    QCOMPARE(logs.size(), withLog ? 1 : 0);
    if (withLog) {
        QVERIFY(logs.at(0).isFile);
        QCOMPARE(logs.at(0).filename, QByteArray("log.log"));
        QCOMPARE(logs.at(0).data, logBytes);
    }
}

// The rows fall into three groups: a server that answers with something other than success
// (Refused, one request), a port that refuses the connection (NetworkFailure), and an address
// turned down beforehand (NoAddress, no request).
void TstFeedbackSender::failuresKeepTheFile_data()
{
    QTest::addColumn<QString>("url"); // PORT: the server's port, CLOSED: a port nobody listens on
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("requests");
    QTest::newRow("server error") << "http://127.0.0.1:PORT/fail" << int(feedbacksender::Refused) << 1;
    QTest::newRow("not found") << "http://127.0.0.1:PORT/nowhere" << int(feedbacksender::Refused) << 1;
    QTest::newRow("redirect is not followed") << "http://127.0.0.1:PORT/moved" << int(feedbacksender::Refused) << 1;
    QTest::newRow("nothing listening") << "http://127.0.0.1:CLOSED/post" << int(feedbacksender::NetworkFailure) << 0;
    // Expects NetworkFailure, not NoAddress: an https address passes the address check and fails
    // only at the connection.
    QTest::newRow("https, nothing listening") << "https://127.0.0.1:CLOSED/post" << int(feedbacksender::NetworkFailure) << 0;
    QTest::newRow("empty address") << "" << int(feedbacksender::NoAddress) << 0;
    QTest::newRow("blank address") << "   " << int(feedbacksender::NoAddress) << 0;
    // Points at the live server's port, so the scheme alone has to rule it out; a request that
    // went through anyway would be counted.
    QTest::newRow("ftp") << "ftp://127.0.0.1:PORT/post" << int(feedbacksender::NoAddress) << 0;
    QTest::newRow("plain http elsewhere") << "http://example.org/post" << int(feedbacksender::NoAddress) << 0;
    QTest::newRow("loopback as user name") << "http://127.0.0.1@example.org:PORT/post" << int(feedbacksender::NoAddress) << 0;
    QTest::newRow("not an address") << "just text" << int(feedbacksender::NoAddress) << 0;
    QTest::newRow("file") << "file:///etc/passwd" << int(feedbacksender::NoAddress) << 0;
}

void TstFeedbackSender::failuresKeepTheFile()
{
    QFETCH(QString, url);
    QFETCH(int, code);
    QFETCH(int, requests);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    LoopbackHttpServer server;
    QVERIFY(server.port() != 0);
    LoopbackHttpServer::Resource fail;
    fail.status = 500;
    fail.body = "broken";
    server.setResource(QStringLiteral("/fail"), fail);
    // The redirect leads to /ok, which does exist on this server. Following it would therefore
    // succeed, and show up both in the result code and in the request count for /ok.
    LoopbackHttpServer::Resource moved;
    moved.status = 302;
    moved.location = server.url(QStringLiteral("/ok")).toLatin1();
    server.setResource(QStringLiteral("/moved"), moved);
    server.setResource(QStringLiteral("/ok"), QByteArray("fine"));
    const ClosedPort closedPort;
    const quint16 closed = closedPort.port();
    QVERIFY(closed != 0);
    // The replacement is case-sensitive, so the lower-case "post" in the paths is left alone; rows
    // without a placeholder pass through unchanged.
    const QString address = QString(url)
                                .replace(QLatin1String("PORT"), QString::number(server.port()))
                                .replace(QLatin1String("CLOSED"), QString::number(closed));

    const QString attachment = tmp.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(attachment, "attached"));
    const QString file = tmp.filePath(QStringLiteral("fb.cnf"));
    const QByteArray xml = feedbackXml(feedbackElements({attachment}, QString(), address));
    QVERIFY(writeFile(file, xml));

    QString message;
    QCOMPARE(sendFeedbackFile(file, &message), code);
    QVERIFY(!message.isEmpty());
    // The message may say what went wrong but must not quote the user's address or text.
    QVERIFY2(!message.contains(kEmail) && !message.contains(QStringLiteral("second line")), qPrintable(message));
    QCOMPARE(server.requests().size(), requests);
    QCOMPARE(server.requestCount(QStringLiteral("/ok")), 0);
    // The file stays, unchanged, for another try.
    QFile kept(file);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), xml);
}

// Apart from what a row's name says is wrong, the address leads to the running server where it is
// intact, so a file accepted by mistake would show up as a request.
void TstFeedbackSender::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes"); // %URL% is replaced by the server's address
    QTest::addColumn<QString>("kind");     // "file", "missing", "folder", "link"
    const QByteArray good = feedbackXml(reviewElements(QStringLiteral("%URL%")));
    QTest::newRow("not XML") << QByteArray("email=user@example.org\nurl=%URL%\n") << "file";
    QTest::newRow("empty") << QByteArray() << "file";
    // The search text ends both the opening and the closing tag, so both are renamed: the XML
    // stays well-formed and only the root's name is wrong.
    QTest::newRow("wrong root") << QByteArray(good).replace("feedback>", "report>") << "file";
    // The closing root tag is 11 bytes long, so cutting 20 removes it together with some of what
    // precedes it, and the document never ends properly.
    QTest::newRow("cut short") << good.left(good.size() - 20) << "file";
    QTest::newRow("nested element")
        << QByteArray("<?xml version=\"1.0\"?><feedback><email><b>x</b></email><url>%URL%</url></feedback>") << "file";
    QTest::newRow("declared entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE feedback [<!ENTITY e \"xx\">]>"
                      "<feedback><content>&e;</content><url>%URL%</url></feedback>")
        << "file";
    QTest::newRow("second root") << good + "<feedback/>" << "file";
    QTest::newRow("two addresses")
        << QByteArray("<feedback><url>%URL%</url><url>%URL%</url></feedback>") << "file";
    // The added text alone is 1048576 bytes, exactly 1 MiB; the rest of the document takes the
    // file over it.
    QByteArray large = good;
    large.replace("</feedback>", "<summary>" + QByteArray(1024 * 1024, 'x') + "</summary></feedback>");
    QTest::newRow("over 1 MiB") << large << "file";
    QTest::newRow("missing") << good << "missing";
    QTest::newRow("folder") << good << "folder";
    // The link's target is a valid feedback file, so the refusal can only come from the path being
    // a link.
    QTest::newRow("link to a feedback file") << good << "link";
}

void TstFeedbackSender::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    LoopbackHttpServer server;
    QVERIFY(server.port() != 0);
    server.setResource(QStringLiteral("/post"), QByteArray("ok"));
    // The port is known only once the server runs, which is why the rows carry a placeholder. The
    // replacement has to come before the file is written.
    bytes.replace("%URL%", server.url(QStringLiteral("/post")).toUtf8());

    const QString file = tmp.filePath(QStringLiteral("fb.cnf"));
    const QString real = tmp.filePath(QStringLiteral("real.cnf"));
    // For "missing" no branch applies and nothing is created, so the path names no file.
    if (kind == QLatin1String("file"))
        QVERIFY(writeFile(file, bytes));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(file));
    else if (kind == QLatin1String("link")) {
        QVERIFY(writeFile(real, bytes));
        QVERIFY(QFile::link(real, file));
    }

    QString message;
    QCOMPARE(sendFeedbackFile(file, &message), int(feedbacksender::BadFile));
    QVERIFY(!message.isEmpty());
    QVERIFY(!message.contains(kEmail));
    QCOMPARE(server.requests().size(), 0);
    if (kind == QLatin1String("file"))
        QVERIFY(QFileInfo::exists(file));
    // The link's target must survive as well: a refused link must not cost the user the file
    // behind it.
    if (kind == QLatin1String("link"))
        QVERIFY(QFileInfo::exists(real));
}

void TstFeedbackSender::attachmentsReadOnlyWhenSafe_data()
{
    // Each attachment: "kind:name[:size]". Limits in the test: 1000 bytes a
    // file, 1500 in all.
    QTest::addColumn<QStringList>("attachments");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("skipped");
    QTest::newRow("link, folder, missing, pipe")
        << QStringList{"file:one.txt:100", "link:secret-link", "dir:folder", "missing:gone.txt", "fifo:pipe",
                       "file:two.txt:200"}
        << QStringList{"one.txt", "two.txt"} << QStringList{"secret-link", "folder", "gone.txt", "pipe"};
    // Traced against the limits: big.bin is one byte over 1000 and skipped; a.bin fits exactly,
    // total 1000; b.bin would make 1600 and is skipped; c.bin makes exactly 1500 and goes. So both
    // limits include their bound, a skipped file doesn't count towards the total, and later files
    // are still tried.
    QTest::newRow("size bounds")
        << QStringList{"file:big.bin:1001", "file:a.bin:1000", "file:b.bin:600", "file:c.bin:500"}
        << QStringList{"a.bin", "c.bin"} << QStringList{"big.bin", "b.bin"};
    QTest::newRow("relative path") << QStringList{"relative:rel.txt", "file:ok.txt:10"} << QStringList{"ok.txt"}
                                   << QStringList{"rel.txt"};
}

// Creates what each spec describes, sends the paths in that order and checks both sides: the parts
// that arrived, and the skipped_files part naming those that did not.
void TstFeedbackSender::attachmentsReadOnlyWhenSafe()
{
    QFETCH(QStringList, attachments);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, skipped);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    LoopbackHttpServer server;
    QVERIFY(server.port() != 0);
    server.setResource(QStringLiteral("/post"), QByteArray("ok"));

    // Lies behind the link and inside the folder, so one search of the body shows whether either
    // was followed.
    const QByteArray secret = "SECRET-BYTES-NEVER-SENT";
    const QString secretFile = tmp.filePath(QStringLiteral("secret.txt"));
    QVERIFY(writeFile(secretFile, secret));
    QStringList paths;
    QHash<QString, QByteArray> bytesOf;
    char seed = 'A';
    for (const QString& spec : attachments) {
        const QStringList f = spec.split(QLatin1Char(':'));
        const QString path = tmp.filePath(f.at(1));
        if (f.at(0) == QLatin1String("file")) {
            bytesOf[f.at(1)] = fileBytes(f.at(2).toInt(), seed++);
            QVERIFY(writeFile(path, bytesOf[f.at(1)]));
        } else if (f.at(0) == QLatin1String("link")) {
            QVERIFY(QFile::link(secretFile, path));
        } else if (f.at(0) == QLatin1String("dir")) {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(writeFile(path + "/inside.txt", secret));
        } else if (f.at(0) == QLatin1String("fifo")) {
            // Nothing ever opens the pipe for writing, so a plain blocking open for reading would
            // wait without end: a sender that tried it would hang here.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (f.at(0) == QLatin1String("relative")) {
            // Adds the bare name and moves on; falling through would add the absolute path as
            // well.
            paths << f.at(1);
            continue;
        }
        paths << path;
    }
    const QString file = tmp.filePath(QStringLiteral("fb.cnf"));
    QVERIFY(writeFile(file, feedbackXml(feedbackElements(paths, QString(), server.url(QStringLiteral("/post"))))));

    Limits limits;
    limits.attachment = 1000;
    limits.attachmentsTotal = 1500;
    QString message;
    // Skipped attachments don't make the send fail: the rest goes out and the result is still
    // Sent.
    QCOMPARE(sendFeedbackFile(file, &message, limits), int(feedbacksender::Sent));
    QCOMPARE(server.requests().size(), 1);
    const QByteArray body = server.requests().at(0).body;
    QVERIFY(!body.contains(secret));
    const QList<Part> parts = parseMultipart(body);

    const QList<Part> attached = partsNamed(parts, "attach_file");
    QCOMPARE(attached.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(QString::fromUtf8(attached.at(i).filename), sent.at(i));
        QCOMPARE(attached.at(i).data, bytesOf.value(sent.at(i)));
    }
    const QList<Part> list = partsNamed(parts, "skipped_files");
    QCOMPARE(list.size(), 1);
    QVERIFY(!list.at(0).isFile);
    const QList<QByteArray> lines = list.at(0).data.split('\n');
    // One line per skipped file, in the order of the attachments and without a trailing line feed,
    // which would add an empty entry to the split. Each line starts with the file's name and a
    // colon.
    QCOMPARE(lines.size(), skipped.size());
    for (int i = 0; i < skipped.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(skipped.at(i).toUtf8() + ':'), lines.at(i).constData());
}

void TstFeedbackSender::logsSendTheirNewestPart_data()
{
    QTest::addColumn<bool>("asLogFile"); // log_file, or an attachment named "logRepair"
    QTest::addColumn<int>("lines");      // 16 bytes a line; the test's bound is 1000 bytes
    // 200 lines make 3000 bytes, three times the bound, while the 60 lines of a later row make 900
    // and fit. A count of 0 selects the special log of exactly 1000 bytes that the test builds
    // itself.
    QTest::newRow("log over the bound") << true << 200;
    QTest::newRow("logRepair over the bound") << false << 200;
    QTest::newRow("log within the bound") << true << 60;
    QTest::newRow("log of exactly the bound") << true << 0;
}

void TstFeedbackSender::logsSendTheirNewestPart()
{
    QFETCH(bool, asLogFile);
    QFETCH(int, lines);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    LoopbackHttpServer server;
    QVERIFY(server.port() != 0);
    server.setResource(QStringLiteral("/post"), QByteArray("ok"));

    const qint64 bound = 1000;
    QByteArray log = logLines(lines);
    if (lines == 0)
        log = QByteArray(int(bound) - 1, 'z') + '\n';
    // An attachment called logRepair is expected to be shortened like the log file, though it
    // travels as attach_file.
    const QString name = asLogFile ? QStringLiteral("log.log") : QStringLiteral("logRepair");
    const QString path = tmp.filePath(name);
    QVERIFY(writeFile(path, log));
    const QString file = tmp.filePath(QStringLiteral("fb.cnf"));
    const QString url = server.url(QStringLiteral("/post"));
    QVERIFY(writeFile(file, feedbackXml(asLogFile ? feedbackElements({}, path, url) : feedbackElements({path}, QString(), url))));

    Limits limits;
    limits.logTail = bound;
    QString message;
    QCOMPARE(sendFeedbackFile(file, &message, limits), int(feedbacksender::Sent));
    QCOMPARE(server.requests().size(), 1);
    const QList<Part> parts = partsNamed(parseMultipart(server.requests().at(0).body), asLogFile ? "log_file" : "attach_file");
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.at(0).filename, name.toUtf8());
    const QByteArray got = parts.at(0).data;
    // The bound itself still counts as within: a log of exactly 1000 bytes must arrive whole.
    if (log.size() <= bound) {
        QCOMPARE(got, log);
        return;
    }
    // The newest whole lines within the bound, ending with the file's end.
    QVERIFY(got.size() <= bound);
    // With 15-byte lines, 66 lines make 990 bytes and 67 would make 1005, so 990 is expected.
    // Dropping one line too many would leave 975, which this check rejects.
    QVERIFY(got.size() > bound - 16);
    QVERIFY(log.endsWith(got));
    QCOMPARE(log.at(log.size() - got.size() - 1), '\n');
    QVERIFY(got.startsWith("log line "));
}

void TstFeedbackSender::programExitCodes_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("sent") << true << 0;
    QTest::newRow("nothing listening") << false << 252;
}

// Runs the built program as its own process, with the feedback file as its one argument, and ties
// four things to the outcome: exit code, whether the file is still there, the number of requests,
// and whether anything was written to standard error.
void TstFeedbackSender::programExitCodes()
{
    QFETCH(bool, listening);
    QFETCH(int, exitCode);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    LoopbackHttpServer server;
    QVERIFY(server.port() != 0);
    server.setResource(QStringLiteral("/post"), QByteArray("ok"));
    const ClosedPort closedPort;
    const quint16 closed = closedPort.port();
    QVERIFY(closed != 0);
    const QString url = listening ? server.url(QStringLiteral("/post"))
                                  : QStringLiteral("http://127.0.0.1:%1/post").arg(closed);
    const QString file = tmp.filePath(QStringLiteral("fb.cnf"));
    QVERIFY(writeFile(file, feedbackXml(reviewElements(url))));

    QProcess sender;
    sender.start(QStringLiteral(KAL_FEEDBACK_SENDER), {file});
    QVERIFY(sender.waitForStarted());
    // Waits up to two minutes, so that a loaded machine doesn't fail the test; the exit status and
    // code below are meaningful only after the process has ended.
    QVERIFY(sender.waitForFinished(120000));
    QCOMPARE(sender.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sender.exitCode(), exitCode);
    QCOMPARE(QFileInfo::exists(file), !listening);
    QCOMPARE(server.requests().size(), listening ? 1 : 0);
    const QByteArray err = sender.readAllStandardError();
    QVERIFY(!err.contains(kEmail.toUtf8()));
    // Silent on success, and on failure it must say something, though not the user's address.
    QCOMPARE(err.isEmpty(), listening);
}

// Runs on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TstFeedbackSender)
#include "tst_feedbacksender.moc"
