#pragma once
// Process listing and termination. On Linux only the current user's
// processes are listed (nothing else could be ended anyway); a process is
// named by the file name it was started with, so a Windows program run
// through a compatibility layer shows as e.g. "iTunes.exe".
// Replaceable for tests with setProcessProvider().

#include <QList>
#include <QString>

namespace os {

struct ProcessEntry {
    qint64 pid = 0;
    QString name; // executable file name, without folder
};

class ProcessProvider {
public:
    virtual ~ProcessProvider();
    // A snapshot of the running processes; false when none could be taken.
    virtual bool snapshot(QList<ProcessEntry>* out) = 0;
    // Asks the process to end; false when it cannot be signalled
    // (gone already, or not ours).
    virtual bool terminate(qint64 pid) = 0;
};

// The provider in use: the system one unless a test replaced it. Thread-safe.
ProcessProvider* processes();
// Test seam: use provider (not owned); nullptr goes back to the system one.
void setProcessProvider(ProcessProvider* provider);

// The file name part of a command's first word, for both separators
// ("C:\\Program Files\\iTunes\\iTunes.exe" gives "iTunes.exe").
QString executableBaseName(const QString& argv0);

} // namespace os
