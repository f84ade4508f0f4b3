/*
 * Runs idevicerestore as a child process and reports its end through one finished signal. After
 * start() launches the tool, readOutput passes its output to the translator, prints the resulting
 * markers and copies the text to stderr. A missing tool, a timeout, a failure and a success all go
 * through end(), where only the first counts. The two timers work in sequence: the deadline asks
 * the child to terminate, and the grace timer kills it if it is still there.
 */
#include "IdeviceRestoreRun.h"

#include "ChildProcess.h"
#include "Output.h"

#include <QStandardPaths>

using namespace firmwarerestore;

IdeviceRestoreRun::IdeviceRestoreRun(const CommandLine& command, QObject* parent)
    : QObject(parent), m_command(command)
{
    m_deadline.setSingleShot(true);
    m_killGrace.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_process)
            return;
        // Set before the child is told to stop, so onFinished reports the timeout and not the exit
        // status that the stop causes.
        m_timedOut = true;
        m_process->terminate();
        m_killGrace.start(15000);
    });
    connect(&m_killGrace, &QTimer::timeout, this, [this] {
        if (m_process)
            m_process->kill();
    });
}

void IdeviceRestoreRun::start()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("idevicerestore"));
    if (tool.isEmpty()) {
        // Queued, so that finished is emitted only after start() has returned to its caller.
        QMetaObject::invokeMethod(this, [this] {
            end(NoTool, QStringLiteral("idevicerestore was not found; install the Debian package "
                                       "\"idevicerestore\" (apt install idevicerestore) to restore a device"));
        }, Qt::QueuedConnection);
        return;
    }
    // idevicerestore ends with this program: when the repair page stops the
    // restore by ending us, nothing goes on writing to the device unwatched.
    m_process = new ChildProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::readyRead, this, &IdeviceRestoreRun::readOutput);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &IdeviceRestoreRun::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(NoTool, QStringLiteral("idevicerestore could not be started: %1").arg(m_process->errorString()));
    });
    connect(m_process, &QProcess::started, m_process, &QProcess::closeWriteChannel);
    // Started before the process, so that end() can stop it even if a failed launch is reported
    // during the next call. A value of 90 minutes gives 5400000 ms.
    m_deadline.start(m_command.minutes * 60 * 1000);
    m_process->start(tool, idevicerestoreArguments(m_command));
}

void IdeviceRestoreRun::readOutput()
{
    const QByteArray bytes = m_process->readAll();
    for (const QByteArray& line : m_translator.feed(bytes))
        printMarker(line);
    const QByteArray text = m_translator.takeText();
    if (!text.isEmpty()) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(stderr);
    }
}

void IdeviceRestoreRun::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // Collect the remaining output first: the failure text and the finished state used below may
    // depend on the last line.
    readOutput();
    for (const QByteArray& line : m_translator.finish())
        printMarker(line);
    if (m_timedOut) {
        end(TimedOut, QStringLiteral("the restore did not end within %1 minutes; it was stopped").arg(m_command.minutes));
        return;
    }
    if (status != QProcess::NormalExit || exitCode != 0) {
        const QString why = m_translator.lastFailure();
        end(ToolFailed, status != QProcess::NormalExit
                ? QStringLiteral("idevicerestore ended abnormally")
                : QStringLiteral("idevicerestore failed (exit code %1)%2")
                      .arg(exitCode)
                      .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        return;
    }
    // Exit code 0 counts as success even without a finish line; the marker is added here only if
    // the translator has not seen one.
    if (!m_translator.restoreFinished())
        printMarker("Successful\n");
    end(Restored);
}

void IdeviceRestoreRun::end(int exitCode, const QString& message)
{
    if (m_over)
        return;
    m_over = true;
    m_deadline.stop();
    m_killGrace.stop();
    if (!message.isEmpty())
        printMessage(message);
    emit finished(exitCode);
}
