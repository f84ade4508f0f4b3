// Runs the program's start-up in-process and watches the user-interface
// thread's event loop from the moment the main window is shown: the splash
// program stays over the window for the rest of its hold (the product's
// splashTime, 3.5 s by default) and must not hold up the window meanwhile.
// No QApplication exists before the start-up makes one, so the watch is
// set up by a start-up function of the application object.

#include "JxProductInfo.h"
#include "JxSingleInstance.h"
#include "MainEntry.h"
#include "MainWindowBase.h"
#include "StallWatch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

#define CHECK(cond)                                                              \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::fprintf(stderr, "FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                            \
        }                                                                        \
    } while (0)

namespace {

// Children of this process running the splash program.
int runningSplashes()
{
    int n = 0;
    const QString self = QString::number(getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...; comm may hold blanks, so read after ')'.
        const QString line = QString::fromLocal8Bit(stat.readAll());
        const int close = line.lastIndexOf(QLatin1Char(')'));
        const int open = line.indexOf(QLatin1Char('('));
        if (open < 0 || close < open)
            continue;
        const QString comm = line.mid(open + 1, close - open - 1);
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (rest.size() > 1 && rest.at(1) == self && comm.startsWith(QLatin1String("kalderon-splas"))
            && rest.at(0) != QLatin1String("Z"))
            ++n;
    }
    return n;
}

struct Observed {
    StallWatch* watch = nullptr;
    bool windowShown = false;
    int splashesAtShow = -1;
    bool splashGone = false;
    qint64 longestGap = -1;
};
Observed g_seen;

// Starts the watch when the main window first shows.
class ShowFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !g_seen.windowShown && qobject_cast<MainWindowBase*>(obj)) {
            g_seen.windowShown = true;
            g_seen.splashesAtShow = runningSplashes();
            g_seen.watch = new StallWatch;
            g_seen.watch->setParent(qApp);
            g_seen.watch->start();
        }
        return false;
    }
};

void installWatch()
{
    auto* filter = new ShowFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installWatch)

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    CHECK(n > 0);
    const QString binDir = QFileInfo(QString::fromLocal8Bit(exe)).absolutePath();
    qputenv("KALDERON_RESOURCES", (binDir + "/resources").toLocal8Bit());
    JxSingleInstance::setKey(QStringLiteral("tst-uistall-startup-%1").arg(getpid()));
    JxProductInfo::instance()->reset();

    mainentry::setBeforeExecHook([] {
        // Look every 50 ms until the splash is gone, then a little longer;
        // the hold is 3.5 s, so 30 s means the splash was never ended.
        auto* poll = new QTimer(qApp);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QObject::connect(poll, &QTimer::timeout, qApp, [poll, clock] {
            if (!g_seen.splashGone && runningSplashes() == 0) {
                g_seen.splashGone = true;
                QTimer::singleShot(300, qApp, [] {
                    if (g_seen.watch) {
                        g_seen.watch->stop();
                        g_seen.longestGap = g_seen.watch->longestGapMs();
                    }
                    QCoreApplication::exit(0);
                });
            }
            if (clock->elapsed() > 30000) {
                poll->stop();
                QCoreApplication::exit(2);
            }
        });
        poll->start(50);
    });

    const int rc = runMainEntry(argc, argv);
    std::fprintf(stderr, "splashes at show %d, longest event-loop gap after show %lld ms\n", g_seen.splashesAtShow,
                 static_cast<long long>(g_seen.longestGap));
    CHECK(rc == 0);                    // the splash ended by itself
    CHECK(g_seen.windowShown);
    CHECK(g_seen.splashesAtShow == 1); // the splash was still over the window
    CHECK(g_seen.splashGone);
    CHECK(g_seen.longestGap >= 0 && g_seen.longestGap < kStallLimitMs);
    CHECK(runningSplashes() == 0);
    std::printf("1 passed, 0 failed\n");
    return 0;
}
