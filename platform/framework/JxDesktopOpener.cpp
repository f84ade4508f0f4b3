#include "JxDesktopOpener.h"

#include "ChildProcess.h"
#include "Clock.h"
#include "Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Long enough for an opener that only hands the address on (xdg-open on a
// desktop ends within a second or two, even on a busy machine); one still
// running then is showing what it opened.
const int kPatienceMs = 20000;

// What an opener wrote on its error output, kept for the log (bounded: a
// browser left in the foreground may write a lot).
const int kKeptErrorBytes = 1024;

// Owns the running openers. It belongs to the application object, so a
// process object goes at the latest with it; each goes as soon as its
// program has ended.
QObject* holder()
{
    static QPointer<QObject> h;
    if (!h) {
        h = new QObject(QCoreApplication::instance());
        h->setObjectName(QStringLiteral("JxDesktopOpeners"));
    }
    return h;
}

QString browserFromEnvironment()
{
    for (const char* name : {"DEFAULT_BROWSER", "BROWSER"}) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (value.isEmpty())
            continue;
        const QString found = QStandardPaths::findExecutable(value);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString howItEnded(int exitCode, QProcess::ExitStatus status)
{
    if (status == QProcess::CrashExit)
        return QCoreApplication::translate("JxDesktopOpener", "it stopped unexpectedly");
    return QCoreApplication::translate("JxDesktopOpener", "it ended with exit status %1").arg(exitCode);
}

// One opener run: judged once, by its end, its failed start or the
// patience running out, whichever comes first.
struct Run {
    QPointer<QObject> context;
    bool guarded = false;
    std::function<void(const JxDesktopOpener::Outcome&)> done;
    QString program;
    QByteArray errors;
    bool judged = false;

    void judge(JxDesktopOpener::Outcome::Status status, const QString& how)
    {
        if (judged)
            return;
        judged = true;
        if (status == JxDesktopOpener::Outcome::Failed) {
            Log("Framework", 2, "the opener %s failed (%s): %s", qPrintable(program), qPrintable(how),
                errors.trimmed().constData());
        }
        if ((guarded && !context) || !done)
            return;
        JxDesktopOpener::Outcome outcome;
        outcome.status = status;
        outcome.program = program;
        outcome.how = how;
        // Taken out first: what it shows may start another opener.
        auto fn = std::move(done);
        fn(outcome);
    }
};

} // namespace

namespace JxDesktopOpener {

int openerPatienceMs()
{
    return kPatienceMs;
}

QStringList commandFor(const QUrl& url)
{
    // A folder goes as an absolute path: it starts with "/", so the opener
    // never takes it for an option.
    const QString argument = url.isLocalFile() ? QFileInfo(url.toLocalFile()).absoluteFilePath()
                                               : url.toString(QUrl::FullyEncoded);
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty())
        return {xdgOpen, argument};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const QString browser = browserFromEnvironment();
        if (!browser.isEmpty())
            return {browser, argument};
    }
    return {};
}

void open(const QUrl& url, QObject* context, std::function<void(const Outcome&)> done)
{
    auto run = std::make_shared<Run>();
    run->context = context;
    run->guarded = context != nullptr;
    run->done = std::move(done);
    const QStringList command = commandFor(url);
    if (command.isEmpty()) {
        Log("Framework", 2, "no opener program is known for a %s address", qPrintable(url.scheme()));
        // Told from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            holder(), [run] { run->judge(Outcome::NoOpener, QString()); }, Qt::QueuedConnection);
        return;
    }
    run->program = QFileInfo(command.first()).fileName();

    auto* proc = new ChildProcess(holder());
    proc->setObjectName(QStringLiteral("JxDesktopOpener"));
    // Nobody reads what a browser left in the foreground prints: it must not
    // fill a pipe and stall.
    proc->setStandardOutputFile(QProcess::nullDevice());
    proc->setStandardInputFile(QProcess::nullDevice());
    const auto keepErrors = [proc, run] {
        const QByteArray more = proc->readAllStandardError();
        run->errors += more.left(qMax(0, kKeptErrorBytes - run->errors.size()));
    };
    QObject::connect(proc, &QProcess::readyReadStandardError, proc, keepErrors);
    QObject::connect(proc, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), proc,
                     [proc, run, keepErrors](int exitCode, QProcess::ExitStatus status) {
                         keepErrors();
                         if (status == QProcess::NormalExit && exitCode == 0)
                             run->judge(Outcome::Opened, QString());
                         else
                             run->judge(Outcome::Failed, howItEnded(exitCode, status));
                         proc->deleteLater();
                     });
    // A program that cannot start never finishes.
    QObject::connect(proc, &QProcess::errorOccurred, proc, [proc, run](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        run->judge(Outcome::Failed, QCoreApplication::translate("JxDesktopOpener", "it could not be started"));
        proc->deleteLater();
    });
    ClockTimer::singleShot(kPatienceMs, proc, [run] { run->judge(Outcome::Opened, QString()); });
    proc->start(command.first(), command.mid(1), QIODevice::ReadOnly);
}

int runningOpeners()
{
    return holder()->findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly).size();
}

QString textWithAddress(const QString& sentence, const QString& address)
{
    return QStringLiteral("<p>%1</p><p>%2</p>").arg(sentence.toHtmlEscaped(), address.toHtmlEscaped());
}

} // namespace JxDesktopOpener
