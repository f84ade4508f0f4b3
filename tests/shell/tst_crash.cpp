// A fatal signal writes the stack and the memory figures into the log, then
// the process dies of that signal as it would have without the handler.

#include "CrashHandler.h"
#include "Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The test starts its own executable a second time to crash in its place, then reads the log that
// the child left behind.
class TstCrash : public QObject {
    Q_OBJECT
private slots:
    void crashWritesStackAndMemory_data();
    void crashWritesStackAndMemory();
};

void TstCrash::crashWritesStackAndMemory_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGSEGV") << int(SIGSEGV);
    QTest::newRow("SIGABRT") << int(SIGABRT);
    QTest::newRow("SIGFPE") << int(SIGFPE);
}

void TstCrash::crashWritesStackAndMemory()
{
    QFETCH(int, sig);
    QTemporaryDir dir;
    const QString logPath = dir.filePath("log.log");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These two variables are what turn the child's main into the crashing branch; the path also
    // tells it where to log.
    env.insert("CRASH_CHILD_LOG", logPath);
    env.insert("CRASH_CHILD_SIGNAL", QString::number(sig));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(20000));
    // Qt reports CrashExit when a signal ended the process. A handler that finished with a plain
    // exit would give NormalExit and fail here.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QFile f(logPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    QVERIFY2(log.contains("Crash <2> fatal signal " + QByteArray::number(sig)), log.constData());
    QVERIFY2(log.contains("Crash <2> #00 "), log.constData());
    QVERIFY(log.contains("Crash <2> working set "));
    QVERIFY(log.contains("Crash <2> physical memory "));
    QVERIFY(log.contains("Crash <2> virtual memory "));
}

int main(int argc, char** argv)
{
    const QByteArray logPath = qgetenv("CRASH_CHILD_LOG");
    // Checked before the tests run, otherwise the child would run them too and start children of
    // its own.
    if (!logPath.isEmpty()) {
        QCoreApplication app(argc, argv);
        SetLogfile2(logPath.constData(), 0x500000);
        SetLogLevel(0);
        crash::install(QCoreApplication::applicationDirPath().toLocal8Bit().constData());
        // The handler must be installed by now. The return below is reached only if the signal did
        // not end the process, and the parent then sees a normal exit.
        raise(qgetenv("CRASH_CHILD_SIGNAL").toInt());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TstCrash t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_crash.moc"
