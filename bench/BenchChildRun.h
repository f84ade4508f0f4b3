#pragma once
// Benchmarks that time each run in a process of its own start themselves
// again with a mode argument; the run prints "name value" pairs on one line.

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QStringList>

namespace benchchild {

// This program started again with `args`, to its end: the pairs its run
// printed, "seconds" among them; empty when the run failed.
inline QHash<QString, QString> runSelf(const QStringList& args, int timeoutMs = 300000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    QHash<QString, QString> printed;
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return printed;
    const QStringList w = QString::fromLatin1(p.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    for (int i = 0; i + 1 < w.size(); i += 2)
        printed.insert(w[i], w[i + 1]);
    return printed;
}

// The seconds a run printed; -1 when it failed or printed none.
inline double secondsOf(const QHash<QString, QString>& printed)
{
    bool ok = false;
    const double s = printed.value(QStringLiteral("seconds")).toDouble(&ok);
    return ok ? s : -1;
}

} // namespace benchchild
