/*
 * Lists the current user's processes from /proc and ends them with SIGTERM. Callers reach a
 * provider through one atomic pointer, where null selects the built-in one. That one keeps nothing
 * between calls, so terminate() checks the pid and its owner again instead of relying on an
 * earlier snapshot.
 */
#include "OsProcesses.h"

#include <QAtomicPointer>
#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace os {

ProcessProvider::~ProcessProvider() = default;

QString executableBaseName(const QString& argv0)
{
    // Without a separator both searches give -1 and the whole string is kept; in
    // "C:\iTunes\iTunes.exe" the cut is 9, so the name starts at 10.
    const int cut = qMax(argv0.lastIndexOf(QLatin1Char('/')), argv0.lastIndexOf(QLatin1Char('\\')));
    return argv0.mid(cut + 1);
}

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(4096);
}

class ProcFsProcesses : public ProcessProvider {
public:
    bool snapshot(QList<ProcessEntry>* out) override
    {
        out->clear();
        QDir proc(QStringLiteral("/proc"));
        if (!proc.exists())
            return false;
        const uid_t me = getuid();
        const qint64 self = getpid();
        const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& e : entries) {
            bool ok = false;
            // Process folders have numeric names; others, such as "sys", fail the conversion and
            // are skipped.
            const qint64 pid = e.toLongLong(&ok);
            if (!ok || pid <= 0 || pid == self)
                continue;
            const QString dir = QStringLiteral("/proc/") + e;
            struct stat st;
            // A process may end after the folder was listed; stat then fails and the entry is
            // dropped.
            if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != me)
                continue;
            // argv[0] keeps the full name ("comm" is cut at 15 characters).
            QByteArray cmd = readSmallFile(dir + QStringLiteral("/cmdline"));
            // Arguments are separated by NUL bytes, so the first one ends argv[0].
            const int nul = cmd.indexOf('\0');
            if (nul >= 0)
                cmd.truncate(nul);
            QString name = executableBaseName(QString::fromLocal8Bit(cmd));
            if (name.isEmpty())
                name = QString::fromLocal8Bit(readSmallFile(dir + QStringLiteral("/comm"))).trimmed();
            if (name.isEmpty())
                continue; // ended meanwhile, or a kernel thread
            out->append(ProcessEntry{pid, name});
        }
        return true;
    }

    bool terminate(qint64 pid) override
    {
        // Only what the listing could show: the current user's processes,
        // never init or this process.
        if (pid <= 1 || pid == getpid())
            return false;
        struct stat st;
        const QByteArray dir = "/proc/" + QByteArray::number(pid);
        if (::stat(dir.constData(), &st) != 0 || st.st_uid != getuid())
            return false;
        // True means the signal was sent, not that the process has ended: SIGTERM can be handled
        // or ignored.
        return ::kill(pid_t(pid), SIGTERM) == 0;
    }
};

ProcFsProcesses& systemProcesses()
{
    static ProcFsProcesses s;
    return s;
}

QAtomicPointer<ProcessProvider> g_override;

} // namespace

ProcessProvider* processes()
{
    ProcessProvider* p = g_override.loadAcquire();
    return p ? p : &systemProcesses();
}

void setProcessProvider(ProcessProvider* provider)
{
    // Pairs with the acquire load in processes(), so a thread that sees the pointer also sees the
    // provider fully built.
    g_override.storeRelease(provider);
}

} // namespace os
