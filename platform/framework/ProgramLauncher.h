#pragma once
// Starts helper programs. Tests replace the starter to see what would be
// started with which arguments (and to make a start fail).

#include <QProcess>
#include <QStringList>
#include <functional>

class ProgramLauncher {
public:
    // Returns false when the program could not be started. In test mode
    // nothing is started without a hook: the start is recorded and answers
    // whether the program exists.
    using DetachedHook = std::function<bool(const QString& program, const QStringList& args)>;

    static bool startDetached(const QString& program, const QStringList& args);
    // Starts program in proc (asynchronous, like QProcess::start).
    static void start(QProcess* proc, const QString& program, const QStringList& args,
                      QIODevice::OpenMode mode = QIODevice::ReadWrite);

    static void setDetachedHook(DetachedHook hook);
    // Test seam, switched on by the tests themselves: detached helpers are
    // recorded but never started, so none outlives a test.
    static void setTestMode(bool on);

    struct Started {
        QString program;
        QStringList args;
        bool detached;
    };
    static QList<Started> history();
    static void clearHistory();
};
