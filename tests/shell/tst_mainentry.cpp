// Runs the whole program in-process: start-up, event loop, a restart request
// and the full shutdown. No QApplication exists before main_entry makes one.
// The protection key is kept in a keyring behind a session bus that is not
// there: the start asks nothing of it; the first remembered password does.

#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSingleInstance.h"
#include "MainEntry.h"
#include "OsSecretStore.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <dirent.h>
#include <unistd.h>

// Threads of the process, but for Qt's D-Bus thread: once the keyring was
// asked, Qt keeps it until the process ends.
static int threadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(QString::fromLatin1(e->d_name)));
            n += !(comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QDBusConnection");
        }
        closedir(d);
    }
    return n;
}

#define CHECK(cond)                                                           \
    do {                                                                      \
        if (!(cond)) {                                                        \
            std::fprintf(stderr, "FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                         \
        }                                                                     \
    } while (0)

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    // The build's resources folder sits next to this test.
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    CHECK(n > 0);
    const QString binDir = QFileInfo(QString::fromLocal8Bit(exe)).absolutePath();
    qputenv("KALDERON_RESOURCES", (binDir + "/resources").toLocal8Bit());
    JxSingleInstance::setKey(QStringLiteral("tst-mainentry-%1").arg(getpid()));

    // The keyring's store, not the tests' in-memory one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-bus").toLocal8Bit());
    os::KeychainKeyStore keyring(QStringLiteral("kalderon-tst-mainentry"), QStringLiteral("key"));
    os::SecretProtector protector(&keyring);
    os::setSecretProtector(&protector);

    const int threadsBefore = threadCount();
    bool hookRan = false;
    int lookupsAtStart = -1;
    int lookupsOnNeed = -1;
    mainentry::setBeforeExecHook([&hookRan, &lookupsAtStart, &lookupsOnNeed] {
        hookRan = true;
        // The window shows: nothing asked the keyring so far.
        lookupsAtStart = os::keyringLookupsStarted();
        // A password to remember is the first need.
        PreferenceData::instance()->saveITunesPassword(QStringLiteral("tst-mainentry-device"), QStringLiteral("pw"));
        lookupsOnNeed = os::keyringLookupsStarted();
        // Keep the splash short, then ask for a restart.
        QTimer::singleShot(200, [] { QCoreApplication::exit(741); });
    });
    JxProductInfo::instance()->reset();

    // splashTime comes from the product file; 3.5 s default hold is fine here.
    const int rc = runMainEntry(argc, argv);
    CHECK(hookRan);
    CHECK(rc == 741);
    CHECK(lookupsAtStart == 0);
    CHECK(lookupsOnNeed == 1);
    os::setSecretProtector(nullptr);
    CHECK(QCoreApplication::instance() == nullptr);
    // The splash program was started; no background service is (there is
    // nothing for one to do on this system).
    bool splash = false, service = false;
    for (const auto& s : ProgramLauncher::history()) {
        splash |= s.program.endsWith("kalderon-splash") && !s.detached && s.args.contains("-m1");
        service |= s.program.endsWith("kalderon-service");
    }
    CHECK(splash);
    CHECK(!service);
    // No thread outlives the program (a few may linger while the OS reaps them).
    for (int i = 0; i < 50 && threadCount() > threadsBefore; ++i)
        usleep(20000);
    std::fprintf(stderr, "threads before %d after %d\n", threadsBefore, threadCount());
    CHECK(threadCount() <= threadsBefore);
    std::printf("1 passed, 0 failed\n");
    return 0;
}
