// The scanning-mode plugin download dialog against a loopback HTTP server
// and a simulated device layer that names the archive's address and digests:
// a checked and unpacked plugin, damaged or unusable archives, failed
// transfers with the retry question and the caller's counter, the stop
// question (paused while it is open; Stop removes what was fetched), a stop
// while the archive is checked, the progress texts, and the dialog deleted
// under a running transfer.

#include "BoxAnswers.h"
#include "CDevice.h"
#include "TestClock.h"
#include "JxMessageBox.h"
#include "LoopbackHttpServer.h"
#include "PluginZip.h"
#include "SimulatedDevices.h"
#include "ThreadDownload.h"
#include "dlgDownloadProgress.h"

#include "CustomProgressBar.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(QList<int>)

namespace {

constexpr int kWait = 60000;
const char kRetryText[] = "Download Failed. Please check the internet connection. Try it again?";
const char kStopText[] = "The download can not be resumed, do you want to stop the downloading?";

using Resource = LoopbackHttpServer::Resource;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

} // namespace

class TstPluginDownload : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void completedTransfer_data();
    void completedTransfer();
    void retryResumes();
    void trickleIsAStall();
    void failedTransfers_data();
    void failedTransfers();
    void stopQuestion_data();
    void stopQuestion();
    void transferEndsWhileAsking_data();
    void transferEndsWhileAsking();
    void stopWhileChecking();
    void progressText_data();
    void progressText();
    void deletedDuringTransfer();
    void sizeBoundsTheTransfer();

private:
    // Serves `body` as the plugin archive, announced with the digests of
    // `digestOf`.
    void serve(const QByteArray& body, Resource resource, const QByteArray& digestOf);
    // Opens the dialog as the start screen does and waits for its result.
    int runToEnd(dlgDownloadProgress& dlg);
    QString fw() const { return m_tmp->filePath("fw"); }
    QString plugin() const { return fw() + "/plugin"; }
    QString archive() const { return plugin() + ".zip.dl"; }

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<LoopbackHttpServer> m_server;
    SimulatedDevices* m_sim = nullptr;
    QByteArray m_zip;
    QByteArray m_kernel;
};

void TstPluginDownload::init()
{
    BoxAnswers::clearHistory();
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY(m_server->port() != 0);
    m_sim = SimulatedDevices::install();
    CDevice::instance()->setFirewarePrefix(fw());
    // Stored, so the archive is as large as its content and the transfer can
    // be slowed down piece by piece.
    m_kernel = noisyBytes(1500000, 11);
    m_zip = zipBytes(m_tmp->filePath("scratch.zip"), {{"plugin/", {}, 0, 040755},
                                                      {"plugin/kernel.bin", m_kernel, 0},
                                                      {"plugin/info.txt", "scanning plugin 2\n"}});
    QVERIFY(!m_zip.isEmpty());
}

void TstPluginDownload::cleanup()
{
    m_server.reset();
    m_tmp.reset();
    BoxAnswers::clearHistory();
}

void TstPluginDownload::serve(const QByteArray& body, Resource resource, const QByteArray& digestOf)
{
    resource.body = body;
    m_server->setResource("/plugin.zip", resource);
    ScanningPlugin p;
    p.url = m_server->url("/plugin.zip");
    p.size = body.size();
    p.md5 = QCryptographicHash::hash(digestOf, QCryptographicHash::Md5);
    p.sha1 = QCryptographicHash::hash(digestOf, QCryptographicHash::Sha1);
    m_sim->setScanningPlugin(p);
}

int TstPluginDownload::runToEnd(dlgDownloadProgress& dlg)
{
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.open();
    dlg.startDownload();
    [&] { QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait); }();
    return finished.isEmpty() ? -1 : finished.at(0).at(0).toInt();
}

void TstPluginDownload::completedTransfer_data()
{
    QTest::addColumn<bool>("junk");          // the archive is not a zip
    QTest::addColumn<bool>("digestsMatch");
    QTest::addColumn<bool>("oldPlugin");     // a plugin of an earlier download is in place
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("failure");
    QTest::newRow("good") << false << true << false << 1 << QString();
    QTest::newRow("good over an old plugin") << false << true << true << 1 << QString();
    QTest::newRow("wrong digests") << false << false << true << 0 << QString("checksum does not match");
    QTest::newRow("wrong digests, no plugin yet") << false << false << false << 0 << QString("checksum");
    QTest::newRow("not a zip") << true << true << false << 0 << QString("could not be unpacked");
}

void TstPluginDownload::completedTransfer()
{
    QFETCH(bool, junk);
    QFETCH(bool, digestsMatch);
    QFETCH(bool, oldPlugin);
    QFETCH(int, result);
    QFETCH(QString, failure);

    const QByteArray body = junk ? noisyBytes(200000, 5) : m_zip;
    serve(body, Resource(), digestsMatch ? body : body + "x");
    if (oldPlugin) {
        QVERIFY(QDir().mkpath(plugin()));
        QVERIFY(writeFile(plugin() + "/old.bin", "old"));
    }
    int counter = 0;
    dlgDownloadProgress dlg;
    dlg.setTryCounter(&counter);
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.open();
    dlg.startDownload();
    // The plugin folder's parents are made; an empty plugin folder is not.
    QVERIFY(QFileInfo(fw()).isDir());
    QCOMPARE(QFileInfo::exists(plugin()), oldPlugin);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);

    QCOMPARE(finished.at(0).at(0).toInt(), result);
    QCOMPARE(dlg.result(), result);
    QVERIFY(!dlg.isVisible());
    QVERIFY2(failure.isEmpty() ? dlg.failureText().isEmpty() : dlg.failureText().contains(failure),
             qPrintable(dlg.failureText()));
    QCOMPARE(counter, 0);
    QVERIFY(BoxAnswers::history().isEmpty());
    // The archive never stays after a completed transfer, and no working
    // folder stays beside the plugin.
    QVERIFY(!QFileInfo::exists(archive()));
    QCOMPARE(entries(fw()), oldPlugin || result == 1 ? QStringList{"plugin"} : QStringList());
    if (result == 1) {
        QCOMPARE(readFile(plugin() + "/kernel.bin"), m_kernel);
        QCOMPARE(readFile(plugin() + "/info.txt"), QByteArray("scanning plugin 2\n"));
        QCOMPARE(entries(plugin()), (QStringList{"info.txt", "kernel.bin"}));
        QCOMPARE(dlg.findChild<CustomProgressBar*>("pgsProgress")->value(), 100);
        QVERIFY(dlg.findChild<QLabel*>("lblProgress")->text().endsWith(", 100% completed"));
    } else if (oldPlugin) {
        QCOMPARE(entries(plugin()), QStringList{"old.bin"});
    }
}

void TstPluginDownload::retryResumes()
{
    // The first answer breaks off past the middle; the second, asked for
    // the rest only, is shorter than that and arrives whole.
    Resource r;
    r.dropAfter = m_zip.size() * 6 / 10;
    serve(m_zip, r, m_zip);
    BoxAnswers::pushAnswer(JxMessageBox::Ok);
    int counter = 0;
    dlgDownloadProgress dlg;
    dlg.setTryCounter(&counter);
    QCOMPARE(runToEnd(dlg), 1);

    QCOMPARE(counter, 1);
    QVERIFY(dlg.failureText().isEmpty());
    const QList<JxMessageBox::Record> asked = BoxAnswers::history();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).text, QString(kRetryText));
    QCOMPARE(asked.at(0).buttons, int(JxMessageBox::Ok | JxMessageBox::Cancel));
    QCOMPARE(asked.at(0).defaultButton, int(JxMessageBox::Ok));
    QCOMPARE(asked.at(0).escapeButton, int(JxMessageBox::Cancel));
    const QList<LoopbackHttpServer::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(requests.at(0).range.isEmpty());
    QVERIFY2(requests.at(1).range.startsWith("bytes=") && requests.at(1).range != "bytes=0-",
             requests.at(1).range.constData());
    QCOMPARE(readFile(plugin() + "/kernel.bin"), m_kernel);
    QVERIFY(!QFileInfo::exists(archive()));
}

// A server that trickles a byte at a time: the transfer ends as a stall
// within the window (on the test clock), the user is told so with a retry,
// the part is kept, and the next download goes on from it byte-right.
void TstPluginDownload::trickleIsAStall()
{
    Resource r;
    r.trickleAfter = m_zip.size() * 6 / 10;
    r.trickleMs = 20; // real time; the window is on the test clock
    serve(m_zip, r, m_zip);
    BoxAnswers::pushAnswer(JxMessageBox::Cancel);
    TestClock clock;
    int counter = 0;
    {
        dlgDownloadProgress dlg;
        dlg.setTryCounter(&counter);
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.open();
        dlg.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive()).size() > r.trickleAfter + 2, kWait);
        QCoreApplication::processEvents();
        clock.advanceSecs(30);
        QCoreApplication::processEvents();
        QCOMPARE(BoxAnswers::history().size(), 0);
        // The whole window: the stall ends the transfer without more time.
        clock.advanceSecs(30);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kWait);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
    }
    QCOMPARE(counter, 1);
    const QList<JxMessageBox::Record> asked = BoxAnswers::history();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).text, QStringLiteral("The download stalled: less than 1 KB arrived in 60 seconds, so it was "
                                              "stopped. What was downloaded so far is kept. Try it again?"));
    const qint64 part = QFileInfo(archive()).size();
    QVERIFY(part > r.trickleAfter);
    QCOMPARE(readFile(archive()), m_zip.left(int(part)));

    // The line is good again: the next download asks for the rest only.
    BoxAnswers::clearHistory();
    serve(m_zip, Resource(), m_zip);
    dlgDownloadProgress again;
    QSignalSpy finished(&again, &QDialog::finished);
    again.open();
    again.startDownload();
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(10), !finished.isEmpty()), kWait);
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
    QCOMPARE(m_server->requests().last().range, "bytes=" + QByteArray::number(part) + '-');
    QCOMPARE(readFile(plugin() + "/kernel.bin"), m_kernel);
    QVERIFY(!QFileInfo::exists(archive()));
}

void TstPluginDownload::failedTransfers_data()
{
    QTest::addColumn<bool>("cutHalf");        // else every answer is an HTTP error
    QTest::addColumn<int>("counterBefore");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("counterAfter");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("failureText");
    QTest::newRow("cancel keeps the partial archive")
        << true << 0 << QList<int>{JxMessageBox::Cancel} << 1 << 1 << false;
    QTest::newRow("third failure closes") << false << 0 << QList<int>{JxMessageBox::Ok, JxMessageBox::Ok} << 3
                                          << 2 << true;
    QTest::newRow("second failure, then cancel")
        << false << 1 << QList<int>{JxMessageBox::Cancel} << 2 << 1 << false;
    QTest::newRow("counter already at 2") << false << 2 << QList<int>{} << 3 << 0 << true;
}

void TstPluginDownload::failedTransfers()
{
    QFETCH(bool, cutHalf);
    QFETCH(int, counterBefore);
    QFETCH(QList<int>, answers);
    QFETCH(int, counterAfter);
    QFETCH(int, questions);
    QFETCH(bool, failureText);

    Resource r;
    if (cutHalf)
        r.dropAfter = m_zip.size() / 2;
    else
        r.status = 500;
    serve(m_zip, r, m_zip);
    for (int a : answers)
        BoxAnswers::pushAnswer(a);
    int counter = counterBefore;
    dlgDownloadProgress dlg;
    dlg.setTryCounter(&counter);
    QCOMPARE(runToEnd(dlg), 0);

    QCOMPARE(counter, counterAfter);
    QCOMPARE(BoxAnswers::history().size(), questions);
    for (const JxMessageBox::Record& rec : BoxAnswers::history())
        QCOMPARE(rec.text, QString(kRetryText));
    QCOMPARE(BoxAnswers::pendingAnswers(), 0);
    QCOMPARE(m_server->requestCount("/plugin.zip"), questions - answers.count(JxMessageBox::Cancel) + 1);
    if (failureText)
        QCOMPARE(dlg.failureText(), QString("The plugin could not be downloaded. Please check the internet connection."));
    else
        QVERIFY(dlg.failureText().isEmpty());
    if (cutHalf)
        QCOMPARE(QFileInfo(archive()).size(), qint64(m_zip.size() / 2));
    QVERIFY(!QFileInfo::exists(plugin()));
}

void TstPluginDownload::stopQuestion_data()
{
    QTest::addColumn<QString>("how"); // Esc (reject()), the window's close request, or the Stop button
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    for (const char* how : {"reject", "close", "button"}) {
        QTest::addRow("%s, yes", how) << QString(how) << int(JxMessageBox::Yes) << 0;
        QTest::addRow("%s, no", how) << QString(how) << int(JxMessageBox::No) << 1;
    }
}

void TstPluginDownload::stopQuestion()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(int, result);

    Resource slow;
    slow.chunkDelayMs = 100;
    serve(m_zip, slow, m_zip);
    int counter = 0;
    dlgDownloadProgress dlg;
    dlg.setTryCounter(&counter);
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.open();
    dlg.startDownload();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive()).size() > 0, kWait);

    BoxAnswers::pushAnswer(answer);
    auto* stop = dlg.findChild<QPushButton*>("btnStop");
    QVERIFY(stop && stop->isVisible() && stop->isEnabled());
    QCOMPARE(stop->text(), QString("Stop"));
    if (how == "close")
        dlg.close();
    else if (how == "button")
        QTest::mouseClick(stop, Qt::LeftButton);
    else
        dlg.reject();
    // The answer comes later: meanwhile the transfer is held and the dialog
    // stays.
    QVERIFY(dlg.downloadThread()->isPaused());
    QVERIFY(dlg.isVisible());
    QCOMPARE(finished.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);

    QCOMPARE(finished.at(0).at(0).toInt(), result);
    QVERIFY(!dlg.downloadThread()->isRunning());
    QVERIFY(!dlg.downloadThread()->isPaused());
    QVERIFY(dlg.failureText().isEmpty());
    QCOMPARE(counter, 0);
    const QList<JxMessageBox::Record> asked = BoxAnswers::history();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).text, QString(kStopText));
    QCOMPARE(asked.at(0).buttons, int(JxMessageBox::Yes | JxMessageBox::No));
    QCOMPARE(asked.at(0).defaultButton, int(JxMessageBox::NoButton));
    QCOMPARE(asked.at(0).escapeButton, int(JxMessageBox::Cancel));
    if (result == 1) {
        QCOMPARE(readFile(plugin() + "/kernel.bin"), m_kernel);
        QVERIFY(!QFileInfo::exists(archive()));
    } else {
        // The question said the download cannot be resumed: no part of it
        // stays, and the next Download asks for the whole archive again.
        QCOMPARE(entries(fw()), QStringList());
        serve(m_zip, Resource(), m_zip);
        dlgDownloadProgress again;
        again.setTryCounter(&counter);
        QCOMPARE(runToEnd(again), 1);
        const QList<LoopbackHttpServer::Request> requests = m_server->requests();
        QVERIFY(requests.size() >= 2);
        QVERIFY2(requests.last().range.isEmpty() || requests.last().range == "bytes=0-",
                 requests.last().range.constData());
        QCOMPARE(readFile(plugin() + "/kernel.bin"), m_kernel);
    }
}

void TstPluginDownload::transferEndsWhileAsking_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("counterAfter");
    QTest::addColumn<int>("questions");
    QTest::newRow("yes: a stop, not a failure") << int(JxMessageBox::Yes) << 0 << 1;
    QTest::newRow("no: the failure is handled") << int(JxMessageBox::No) << 1 << 2;
}

void TstPluginDownload::transferEndsWhileAsking()
{
    QFETCH(int, answer);
    QFETCH(int, counterAfter);
    QFETCH(int, questions);

    Resource r;
    r.status = 500;
    serve(m_zip, r, m_zip);
    int counter = 0;
    dlgDownloadProgress dlg;
    dlg.setTryCounter(&counter);
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.open();
    dlg.startDownload();
    // The transfer fails before the dialog hears of it; the stop question
    // is asked in between.
    QPointer<QThread> work = dlg.downloadThread()->workThread();
    QVERIFY(!work || work->wait(kWait));
    BoxAnswers::pushAnswer(answer);
    dlg.reject();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);

    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(counter, counterAfter);
    const QList<JxMessageBox::Record> asked = BoxAnswers::history();
    QCOMPARE(asked.size(), questions);
    QCOMPARE(asked.at(0).text, QString(kStopText));
    if (questions > 1)
        QCOMPARE(asked.at(1).text, QString(kRetryText));
    QVERIFY(!dlg.downloadThread()->isPaused());
    QCOMPARE(m_server->requestCount("/plugin.zip"), 1);
}

void TstPluginDownload::stopWhileChecking()
{
    serve(m_zip, Resource(), m_zip);
    int counter = 0;
    dlgDownloadProgress dlg;
    dlg.setTryCounter(&counter);
    // Heard after the dialog's own reaction to the transfer's end, which has
    // started the check by then.
    QObject context;
    bool checking = false;
    connect(dlg.downloadThread(), &ThreadDownload::finished, &context, [&] {
        checking = dlg.findChild<QLabel*>("lblTip")->text() == "Checking the plugin, please wait...";
        dlg.reject();
    }, Qt::QueuedConnection);
    QCOMPARE(runToEnd(dlg), 0);

    QVERIFY(checking);
    QVERIFY(dlg.failureText().isEmpty());
    QVERIFY(BoxAnswers::history().isEmpty());
    QCOMPARE(counter, 0);
    // Nothing half done stays: no archive, no plugin, no working folder.
    QCOMPARE(entries(fw()), QStringList());
}

void TstPluginDownload::progressText_data()
{
    QTest::addColumn<qint64>("barBefore"); // a percent shown first, 0 for none
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");
    QTest::newRow("total 0") << qint64(0) << qint64(0) << qint64(0) << "0.00 B of 0.00 B, 0% completed" << 0;
    QTest::newRow("under 1%")
        << qint64(0) << qint64(1023) << qint64(102400) << "1023.00 B of 100.00 KB, 0% completed" << 0;
    QTest::newRow("1% exactly") << qint64(0) << qint64(1024) << qint64(102400) << "1.00 KB of 100.00 KB, 1% completed"
                                << 0;
    QTest::newRow("2% moves it") << qint64(0) << qint64(2048) << qint64(102400)
                                 << "2.00 KB of 100.00 KB, 2% completed" << 2;
    QTest::newRow("truncated") << qint64(0) << qint64(1048575) << qint64(1048576)
                               << "1024.00 KB of 1.00 MB, 99% completed" << 99;
    QTest::newRow("a later 1% keeps the bar")
        << qint64(50) << qint64(1) << qint64(100) << "1.00 B of 100.00 B, 1% completed" << 50;
    QTest::newRow("large") << qint64(0) << qint64(3) * 1024 * 1024 * 1024 << qint64(6) * 1024 * 1024 * 1024
                           << "3.00 GB of 6.00 GB, 50% completed" << 50;
}

void TstPluginDownload::progressText()
{
    QFETCH(qint64, barBefore);
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QFETCH(int, bar);

    dlgDownloadProgress dlg;
    auto* pgs = dlg.findChild<CustomProgressBar*>("pgsProgress");
    auto* lbl = dlg.findChild<QLabel*>("lblProgress");
    QVERIFY(pgs && lbl);
    QCOMPARE(pgs->value(), 0);
    QCOMPARE(pgs->format(), QString());
    QCOMPARE(lbl->text(), QString());
    if (barBefore > 0) {
        dlg.slProgress(barBefore, 100);
        dlg.slUpdateProgress();
    }
    const QString shown = lbl->text();
    dlg.slProgress(received, total);
    QCOMPARE(lbl->text(), shown); // storing draws nothing
    dlg.slUpdateProgress();
    QCOMPARE(lbl->text(), text);
    QCOMPARE(pgs->value(), bar);
}

void TstPluginDownload::deletedDuringTransfer()
{
    Resource slow;
    slow.chunkDelayMs = 100;
    serve(m_zip, slow, m_zip);
    int counter = 0;
    auto* dlg = new dlgDownloadProgress;
    dlg->setTryCounter(&counter);
    dlg->open();
    dlg->startDownload();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive()).size() > 0, kWait);
    QPointer<ThreadDownload> thread = dlg->downloadThread();
    delete dlg;
    // The transfer ends on its own, deletes itself and leaves the partial
    // archive; nothing was counted as a failure.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(Async::running(), 0, kWait);
    QVERIFY(QFileInfo(archive()).size() > 0);
    QCOMPARE(counter, 0);
}

// The plugin's size bounds what is written: a server sending more ends the
// transfer as a damaged download, and an archive already as long as the
// plugin is not continued (it would only get a 416).
void TstPluginDownload::sizeBoundsTheTransfer()
{
    Resource slow;
    slow.chunkDelayMs = 20;
    serve(m_zip, slow, m_zip);
    ScanningPlugin announced = m_sim->scanningPlugin();
    announced.size = m_zip.size() / 3;
    m_sim->setScanningPlugin(announced);
    int counter = 0;
    {
        dlgDownloadProgress dlg;
        dlg.setTryCounter(&counter);
        QCOMPARE(runToEnd(dlg), 0);
        QVERIFY2(dlg.failureText().contains(QLatin1String("larger than the plugin")), qPrintable(dlg.failureText()));
    }
    QCOMPARE(counter, 0);
    QVERIFY(!QFileInfo::exists(archive()));
    QVERIFY(!QFileInfo::exists(plugin()));

    // A leftover archive of the full length: started over, and it works.
    serve(m_zip, Resource(), m_zip);
    QVERIFY(QDir().mkpath(fw()));
    QVERIFY(writeFile(archive(), m_zip));
    dlgDownloadProgress again;
    again.setTryCounter(&counter);
    QCOMPARE(runToEnd(again), 1);
    QCOMPARE(counter, 0);
    QCOMPARE(readFile(plugin() + "/kernel.bin"), m_kernel);
    const QList<LoopbackHttpServer::Request> requests = m_server->requests();
    QVERIFY(!requests.isEmpty());
    QVERIFY(requests.last().range.isEmpty());
}

QTEST_MAIN(TstPluginDownload)
#include "tst_plugindownload.moc"
