/*
 * Records every helper start in one process-wide list; a detached start is then answered by the
 * hook if set, else by test mode, else by QProcess.
 */
#include "ProgramLauncher.h"

#include <QFileInfo>

namespace {
// Built on first use, so a static initialiser elsewhere can already set a hook.
ProgramLauncher::DetachedHook& hook()
{
    static ProgramLauncher::DetachedHook h;
    return h;
}
bool g_testMode = false;

QList<ProgramLauncher::Started>& started()
{
    static QList<ProgramLauncher::Started> s;
    return s;
}
} // namespace

bool ProgramLauncher::startDetached(const QString& program, const QStringList& args)
{
    // Recorded before the outcome is known, so history() lists failed starts too.
    started().append({program, args, true});
    if (hook())
        return hook()(program, args);
    // Tests see what would be started; a detached helper must not outlive them.
    if (g_testMode)
        return QFileInfo::exists(program);
    return QProcess::startDetached(program, args);
}

void ProgramLauncher::start(QProcess* proc, const QString& program, const QStringList& args, QIODevice::OpenMode mode)
{
    // Neither the hook nor test mode applies here: proc really starts.
    started().append({program, args, false});
    proc->start(program, args, mode);
}

void ProgramLauncher::setDetachedHook(DetachedHook h)
{
    hook() = std::move(h);
}

void ProgramLauncher::setTestMode(bool on)
{
    g_testMode = on;
}

QList<ProgramLauncher::Started> ProgramLauncher::history()
{
    return started();
}

void ProgramLauncher::clearHistory()
{
    started().clear();
}
