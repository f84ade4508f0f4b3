// Linked into every test program. Before main() runs (so before any
// QApplication exists), the test gets a home folder of its own: HOME and the
// XDG folders point into a fresh temporary folder, and Qt's standard paths are
// in test mode. Settings, logs, data and caches a test writes therefore never
// reach the account's real home folder, and two runs of the suite at once
// never share a file. The folder is removed when the program ends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A test that starts itself again as a child process (crash and
// single-instance tests) hands its home folder down: the child, possibly
// killed, must not leave a folder of its own behind.
const char kHomeMarker[] = "KAL_TEST_PRIVATE_HOME";

struct PrivateHome {
    std::unique_ptr<QTemporaryDir> dir;

    PrivateHome()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (qEnvironmentVariableIsSet(kHomeMarker))
            return;
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kaltest-home-XXXXXX"));
        if (!dir->isValid()) {
            std::fprintf(stderr, "test set-up: no private home folder: %s\n", qPrintable(dir->errorString()));
            std::abort();
        }
        const QString home = dir->path();
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home + QStringLiteral("/.local/state")));
        qputenv(kHomeMarker, QFile::encodeName(home));
        // The temporary folder too: code that falls back on it (the device
        // layer's working folder, local sockets) must not meet another
        // test program running at the same time.
        QDir().mkpath(home + QStringLiteral("/tmp"));
        qputenv("TMPDIR", QFile::encodeName(home + QStringLiteral("/tmp")));
    }
};

PrivateHome g_privateHome;

} // namespace
