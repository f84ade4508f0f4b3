#pragma once
// A program started by this one that must not outlive it: the system sends
// it SIGTERM when the thread that started it ends (normally the interface
// thread, so: when this program ends, however it ends). Helpers that are
// meant to run on after the program (the cache cleaner) are started
// detached instead, never through this.

#include <QProcess>

#include <sys/types.h>

class ChildProcess : public QProcess {
public:
    explicit ChildProcess(QObject* parent = nullptr);

protected:
    // Runs in the child between fork and exec: only async-signal-safe calls.
    void setupChildProcess() override;

private:
    const pid_t m_parent;
};
