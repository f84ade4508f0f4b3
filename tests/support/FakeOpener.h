#pragma once
// A stand-in for the desktop's opener program: an `xdg-open` shell script in
// a temporary folder put first on PATH (BROWSER and DEFAULT_BROWSER cleared),
// so the program's own opener starts it as it would start the real one. It
// notes each address it was given and then ends as asked: with an exit
// status (3 is what Debian's xdg-open answers when nothing handles the
// address), by a crash, or not at all (it notes its process id and sleeps).
// "Missing" leaves PATH holding only an empty folder. The environment is put
// back when it goes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class FakeOpener {
public:
    enum Mode { ExitsWith, Crashes, Lingers, Missing };

    explicit FakeOpener(Mode mode, int exitStatus = 0)
        : m_path(qgetenv("PATH"))
        , m_browser(saved("BROWSER"))
        , m_defaultBrowser(saved("DEFAULT_BROWSER"))
    {
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        if (mode == Missing) {
            qputenv("PATH", QFile::encodeName(bin));
            return;
        }
        QByteArray ending;
        switch (mode) {
        case ExitsWith:
            ending = "exit " + QByteArray::number(exitStatus) + "\n";
            break;
        case Crashes:
            ending = "kill -SEGV $$\n";
            break;
        case Lingers:
            ending = "echo $$ > '" + QFile::encodeName(pidFile()) + ".part' && mv '" + QFile::encodeName(pidFile())
                + ".part' '" + QFile::encodeName(pidFile()) + "'\nexec sleep 600\n";
            break;
        case Missing:
            break;
        }
        QFile script(bin + QStringLiteral("/xdg-open"));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(callsFile()) + "'\n" + ending);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + (m_path.isEmpty() ? QByteArray() : ":" + m_path));
    }

    ~FakeOpener()
    {
        qputenv("PATH", m_path);
        restore("BROWSER", m_browser);
        restore("DEFAULT_BROWSER", m_defaultBrowser);
    }

    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The addresses it was started with, in order.
    QStringList calls() const
    {
        QFile f(callsFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Where a lingering one notes its process id (written whole, at once).
    QString pidFile() const { return m_dir.filePath(QStringLiteral("pid")); }

private:
    static QByteArray saved(const char* name)
    {
        return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
    }

    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString callsFile() const { return m_dir.filePath(QStringLiteral("calls")); }

    QTemporaryDir m_dir;
    QByteArray m_path;
    QByteArray m_browser;
    QByteArray m_defaultBrowser;
};
