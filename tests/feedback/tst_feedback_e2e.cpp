// The feedback form with the real sender program against a loopback server:
// what the user fills in (and attaches) arrives at the edition's address; a
// failed feedback or review is reported with the right question, leaves no
// file behind when the user gives up, and goes when tried again.

#include "BoxAnswers.h"
#include "DlgFeedback.h"

#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "LoopbackHttpServer.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QStringList boxTexts()
{
    QStringList out;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        out << r.text;
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList feedbackFiles()
{
    return QDir(QDir::fromNativeSeparators(PreferenceData::instance()->dataFolder()) + QStringLiteral("/feedback"))
        .entryList(QDir::Files);
}

// A loopback address where nobody listens: the port stays bound for the
// test's life but never listens, so connections are refused and no other
// test can take the port meanwhile.
struct SilentPort {
    int fd = -1;
    QString url(const QString& path)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return QString();
        return QStringLiteral("http://127.0.0.1:%1%2").arg(ntohs(addr.sin_port)).arg(path);
    }
    ~SilentPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

class TstFeedbackEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void feedbackWithAttachmentsAndLog();
    void review_data();
    void review();
    void failedFeedbackToldAndSentAgain();

private:
    template <class T> T* w(const char* name) const { return m_dlg->findChild<T*>(QLatin1String(name)); }
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_tmp;
    DlgFeedback* m_dlg = nullptr;
};

void TstFeedbackEndToEnd::initTestCase()
{
    DlgFeedback::setSenderProgramForTest(QStringLiteral(KAL_FEEDBACK_SENDER));
    // Detached senders really start here: they post and end by themselves.
    ProgramLauncher::setDetachedHook([](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
    });
    // Under load the sender may need longer than the form's 5 s.
    DlgFeedback::setWaitLimitMsForTest(60000);
}

void TstFeedbackEndToEnd::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    JxSettings::instance()->setFileName(m_tmp->filePath(QStringLiteral("settings.ini")));
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->port() != 0);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("feedbackUrl"), QString(), m_server->url(QStringLiteral("/feedback")));
    JxProductInfo::instance()->setExtendParam(QStringLiteral("reviewUrl"), QString(), m_server->url(QStringLiteral("/review")));
    BoxAnswers::clearHistory();
    m_dlg = new DlgFeedback(nullptr);
    m_dlg->buildRatingStars();
    m_dlg->show();
}

void TstFeedbackEndToEnd::cleanup()
{
    delete m_dlg;
    m_dlg = nullptr;
    m_server.reset();
    JxProductInfo::instance()->reset();
    // An answer left over would answer the next case's question.
    QCOMPARE(BoxAnswers::pendingAnswers(), 0);
}

void TstFeedbackEndToEnd::feedbackWithAttachmentsAndLog()
{
    m_server->setResource(QStringLiteral("/feedback"), QByteArray("ok"));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The logs name the user's home folder; what is sent does not.
    const QByteArray home = QDir::homePath().toUtf8();
    const QByteArray log = "scan started in " + home + "/Backups/phone 1\nscan stopped at 40 %\nhome is " + home
        + "\nnot home: " + home + "-old/x\n";
    const QByteArray repairLog = "restore step 3 failed for " + home + "/ipsw/fw.ipsw\n";
    writeFile(data + QStringLiteral("/log/log.log"), log);
    writeFile(data + QStringLiteral("/logRepair"), repairLog);
    const QString shot = m_tmp->filePath(QStringLiteral("screen shot.png"));
    writeFile(shot, QByteArray(3000, 'p'));

    w<QLineEdit>("leFeedbackEmail")->setText(QStringLiteral("user@example.org"));
    w<QTextEdit>("txtFeedbackContentsEdit")->setPlainText(QStringLiteral("The scan stopped at 40 %."));
    w<QCheckBox>("chkAttachLog")->setChecked(true);
    m_dlg->addAttachments({shot});
    w<QPushButton>("btnSubmit")->click();

    // Waited for behind the mask; the form closes once the server took it.
    QVERIFY(m_dlg->isWaitingForSender());
    QTRY_VERIFY_WITH_TIMEOUT(!m_dlg->isVisible(), 60000);
    QCOMPARE(m_server->requestCount(QStringLiteral("/feedback")), 1);
    const LoopbackHttpServer::Request request = m_server->requests().at(0);
    QCOMPARE(request.method, QByteArray("POST"));
    const QByteArray homeLess = "not home: " + home + "-old/x";
    for (const QByteArray& expected :
         QList<QByteArray>{"name=\"email\"", "user@example.org", "The scan stopped at 40 %.",
                           "filename=\"screen shot.png\"", "filename=\"log.log\"", "scan stopped at 40 %",
                           "scan started in ~/Backups/phone 1", "home is ~\n", homeLess, "filename=\"logRepair\"",
                           "restore step 3 failed for ~/ipsw/fw.ipsw"})
        QVERIFY2(request.body.contains(expected), expected.constData());
    QVERIFY2(!request.body.contains(home + "/"), request.body.constData());
    QVERIFY(request.body.contains(QByteArray(3000, 'p')));
    QCOMPARE(boxTexts(), QStringList{QStringLiteral("Your feedback has been sent successfully. Thank you!")});
    // The logs themselves stay as they were.
    QFile kept(data + QStringLiteral("/log/log.log"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), log);
    // The sender removed what it sent; the copies of the logs went too.
    QCOMPARE(feedbackFiles(), QStringList());
    const QDir folder(QDir::fromNativeSeparators(PreferenceData::instance()->dataFolder()) + QStringLiteral("/feedback"));
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TstFeedbackEndToEnd::review_data()
{
    QTest::addColumn<int>("status"); // 0: nobody listens
    QTest::addColumn<QString>("message");
    QTest::newRow("accepted") << 200 << QStringLiteral("Your review has been submitted successfully. Thank you!");
    QTest::newRow("refused by the server") << 500
        << QStringLiteral("Oops! Submission failed for some unknown reason, would you like to try again?");
    QTest::newRow("nobody listens") << 0
        << QStringLiteral("Oops! Submission failed. Please check your network connection. Would you like to try again?");
}

void TstFeedbackEndToEnd::review()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    // A port bound for the whole test but never listening: connections are
    // refused, and no other test can take the port meanwhile.
    SilentPort silent;
    if (status == 0) {
        const QString url = silent.url(QStringLiteral("/review"));
        QVERIFY(!url.isEmpty());
        JxProductInfo::instance()->setExtendParam(QStringLiteral("reviewUrl"), QString(), url);
    } else {
        LoopbackHttpServer::Resource answer;
        answer.body = "done";
        answer.status = status;
        m_server->setResource(QStringLiteral("/review"), answer);
    }

    w<QLineEdit>("leName")->setText(QStringLiteral("Ann"));
    w<QLineEdit>("leEmail2")->setText(QStringLiteral("ann@example.org"));
    w<QLineEdit>("leSummary")->setText(QStringLiteral("Found my notes"));
    w<QTextEdit>("txtEdit2")->setPlainText(QStringLiteral("Works well."));
    // Cancel on a retry question closes the form.
    if (status != 200)
        BoxAnswers::pushAnswer(QMessageBox::Cancel);
    w<QPushButton>("btnSubmit_2")->click();
    QVERIFY(m_dlg->isWaitingForSender());

    QTRY_VERIFY_WITH_TIMEOUT(!boxTexts().isEmpty(), 60000);
    QCOMPARE(boxTexts(), QStringList{message});
    QTRY_VERIFY(!m_dlg->isVisible());
    if (status != 0) {
        QCOMPARE(m_server->requestCount(QStringLiteral("/review")), 1);
        const QByteArray body = m_server->requests().at(0).body;
        QVERIFY(body.contains("Found my notes") && body.contains("name=\"rating\""));
    }
    // Sent, or given up: the name, address and text are not left on disk.
    QCOMPARE(feedbackFiles(), QStringList());
}

// The server is down: the user is told, nothing of the failed attempt is
// left on disk, and Try again sends the text the form still holds once the
// server answers.
void TstFeedbackEndToEnd::failedFeedbackToldAndSentAgain()
{
    SilentPort silent;
    const QString down = silent.url(QStringLiteral("/feedback"));
    QVERIFY(!down.isEmpty());
    JxProductInfo::instance()->setExtendParam(QStringLiteral("feedbackUrl"), QString(), down);
    m_server->setResource(QStringLiteral("/feedback"), QByteArray("ok"));

    w<QLineEdit>("leFeedbackEmail")->setText(QStringLiteral("user@example.org"));
    w<QTextEdit>("txtFeedbackContentsEdit")->setPlainText(QStringLiteral("The scan stopped at 40 %."));
    BoxAnswers::pushAnswer(QMessageBox::Ok);
    w<QPushButton>("btnSubmit")->click();
    // The first attempt's file names the address that is down; the retry
    // writes a new one, with the address that answers.
    QVERIFY(m_dlg->isWaitingForSender());
    QCOMPARE(feedbackFiles().size(), 1);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("feedbackUrl"), QString(),
                                              m_server->url(QStringLiteral("/feedback")));

    QTRY_VERIFY_WITH_TIMEOUT(!m_dlg->isVisible(), 60000);
    QCOMPARE(m_dlg->result(), int(QDialog::Accepted));
    // The retry that went is confirmed, as a first attempt that went is.
    QCOMPARE(boxTexts(), (QStringList{QStringLiteral("Oops! Submission failed. Please check your network connection. "
                                                     "Would you like to try again?"),
                                      QStringLiteral("Your feedback has been sent successfully. Thank you!")}));
    QCOMPARE(m_server->requestCount(QStringLiteral("/feedback")), 1);
    QVERIFY(m_server->requests().at(0).body.contains("The scan stopped at 40 %."));
    QCOMPARE(feedbackFiles(), QStringList());
}

QTEST_MAIN(TstFeedbackEndToEnd)
#include "tst_feedback_e2e.moc"
