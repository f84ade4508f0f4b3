// A program started through ChildProcess ends when the program that started
// it ends, however early; one started plainly lives on (which is what the
// helper is for). The parent here is this test started again with
// "--parent": it starts `sleep 60`, prints its process number and ends
// without ending it.

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

int beParent(int argc, char** argv, const char* how)
{
    QCoreApplication app(argc, argv);
    const bool plain = std::strcmp(how, "plain") == 0;
    QProcess* sleeper = plain ? new QProcess : new ChildProcess;
    sleeper->start(QStringLiteral("sleep"), {QStringLiteral("60")});
    // "at-once": the parent ends while the child may still be on its way to
    // sleep, before or after its parent-death signal is set.
    if (std::strcmp(how, "at-once") != 0 && !sleeper->waitForStarted(60000))
        return 2;
    std::printf("%lld\n", sleeper->processId());
    std::fflush(stdout);
    // Gone without a word: nothing here ends the sleep.
    ::_exit(0);
}

// The process still runs: there, and not a zombie waiting to be reaped.
bool runs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

} // namespace

class TstChildProcess : public QObject {
    Q_OBJECT
private slots:
    void endsWithItsParent_data();
    void endsWithItsParent();
};

void TstChildProcess::endsWithItsParent_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("outlives");
    // Repeated: the parent's end races the child's start.
    for (int i = 0; i < 20; ++i) {
        QTest::addRow("parent ends once it started, run %d", i) << "started" << false;
        QTest::addRow("parent ends at once, run %d", i) << "at-once" << false;
    }
    QTest::newRow("plain process outlives its parent") << "plain" << true;
}

void TstChildProcess::endsWithItsParent()
{
    QFETCH(QString, how);
    QFETCH(bool, outlives);
    QProcess parent;
    parent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    parent.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--parent"), how});
    QVERIFY(parent.waitForFinished(60000));
    QCOMPARE(parent.exitCode(), 0);
    bool ok = false;
    const qint64 pid = parent.readAllStandardOutput().trimmed().toLongLong(&ok);
    QVERIFY(ok && pid > 0);
    if (outlives) {
        QVERIFY(runs(pid));
        ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!runs(pid), 60000);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!runs(pid), 60000);
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--parent") == 0)
        return beParent(argc, argv, argv[2]);
    QCoreApplication app(argc, argv);
    TstChildProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_childprocess.moc"
