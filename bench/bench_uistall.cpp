// The longest time the user-interface thread's event loop is held up while
// the program starts: from the start of the process (the first line of
// main) until the splash program (over the window for its hold, 3.5 s by
// default) is gone. The span before the application object exists, and
// before the event loop first runs, counts as held up: a window cannot
// answer then either. The baseline is the same event-loop watch in the same
// run, over a span of the same length, with the started program sitting
// idle: what the machine alone costs (a loaded machine shows gaps there
// too). Prints both, their ratio and the goal (a gap of at most 100 ms,
// which a user does not see as a frozen window), "MISSED" when the start-up
// gap is above it, and exits 0: a noisy clock decides nothing here. The
// tests of tests/uithread fail only at stalls of a second.
//
// Run with QT_QPA_PLATFORM=offscreen (or on a display). The program runs in a
// temporary home folder, without device access, and its message boxes
// never wait for an answer.

#include "CDevice.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSingleInstance.h"
#include "MainEntry.h"
#include "MainWindowBase.h"
#include "ProgramLauncher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

constexpr qint64 kGoalMs = 100;
// Start-up that is not over by then (the splash never ended) is reported.
constexpr qint64 kGiveUpMs = 30000;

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

// Watches the event loop from a moment given by a clock that may have
// started before the loop (or the application object) existed: a 10 ms
// timer notes each turn, and the longest gap between two turns, the first
// counted from the clock's start, is the longest time the loop was held up.
class LoopWatch : public QObject {
public:
    explicit LoopWatch(QObject* parent) : QObject(parent)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    // Watches from `since` (a started clock).
    void start(const QElapsedTimer& since)
    {
        m_clock = since;
        m_last = 0;  // the first gap runs from the clock's start
        m_longest = 0;
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    qint64 longestGapMs() const { return m_longest; }
    // When the longest gap ended, on the watch's clock.
    qint64 longestEndMs() const { return m_longestEnd; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestEnd = now;
        }
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_longestEnd = 0;
};

struct Run {
    LoopWatch* watch = nullptr;
    QElapsedTimer clock;         // from the start of the process
    qint64 appMadeMs = -1;       // when the application object existed
    qint64 windowShownMs = -1;   // when the main window first showed
    qint64 startupSpanMs = -1;   // process start until the splash was gone
    qint64 startupGapMs = -1;
    qint64 startupGapEndMs = -1;
    qint64 idleGapMs = -1;
    bool gaveUp = false;
};
Run g_run;

// Notes when the main window first shows (the watch runs already).
class ShowFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* event) override
    {
        if (event->type() == QEvent::Show && g_run.windowShownMs < 0 && qobject_cast<MainWindowBase*>(obj))
            g_run.windowShownMs = g_run.clock.elapsed();
        return false;
    }
};

// Runs as soon as the application object exists: the watch starts there,
// counting its first gap from the start of the process.
void installWatch()
{
    g_run.appMadeMs = g_run.clock.elapsed();
    auto* filter = new ShowFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
    g_run.watch = new LoopWatch(qApp);
    g_run.watch->start(g_run.clock);
}

// Once the splash is gone: the start-up figure, then the same watch over a
// span of the same length with nothing happening, then the program ends.
void measureIdleThenQuit()
{
    g_run.watch->stop();
    g_run.startupSpanMs = g_run.clock.elapsed();
    g_run.startupGapMs = g_run.watch->longestGapMs();
    g_run.startupGapEndMs = g_run.watch->longestEndMs();
    // Whatever the start-up left queued is over before the idle span.
    QTimer::singleShot(300, qApp, [] {
        QElapsedTimer now;
        now.start();
        g_run.watch->start(now);
        QTimer::singleShot(int(qMax<qint64>(g_run.startupSpanMs, 1000)), qApp, [] {
            g_run.watch->stop();
            g_run.idleGapMs = g_run.watch->longestGapMs();
            QCoreApplication::exit(0);
        });
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installWatch)

int main(int argc, char** argv)
{
    g_run.clock.start();
    // A home of its own: the bench never touches the account's settings.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "bench_uistall: no temporary folder\n");
        return 2;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    // The resources (product file, skins) are the build's, beside this program.
    JxSingleInstance::setKey(QStringLiteral("bench-uistall-%1").arg(getpid()));
    JxProductInfo::instance()->reset();
    // No box waits for a user, no helper but the splash is started, and no
    // real device is reached.
    JxMessageBox::setTestMode(true);
    ProgramLauncher::setTestMode(true);
    CDevice::setRealDevicesAllowed(false);

    mainentry::setBeforeExecHook([] {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, qApp, [poll] {
            if (g_run.windowShownMs >= 0 && runningSplashes() == 0) {
                poll->stop();
                measureIdleThenQuit();
            } else if (g_run.clock.elapsed() > kGiveUpMs) {
                poll->stop();
                g_run.gaveUp = true;
                QCoreApplication::exit(0);
            }
        });
        poll->start(50);
    });

    const int rc = runMainEntry(argc, argv);
    if (g_run.windowShownMs < 0 || rc != 0) {
        std::fprintf(stderr, "bench_uistall: the program did not start (exit code %d, window %s)\n", rc,
                     g_run.windowShownMs >= 0 ? "shown" : "never shown");
        return 2;
    }
    if (g_run.gaveUp) {
        std::fprintf(stderr, "bench_uistall: the splash was still there after %lld ms; nothing measured\n",
                     static_cast<long long>(kGiveUpMs));
        return 2;
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the end: %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("Event loop of the user-interface thread, watched every 10 ms from the start of the process\n");
    std::printf("  application object made at %lld ms, main window shown at %lld ms, splash gone at %lld ms\n",
                static_cast<long long>(g_run.appMadeMs), static_cast<long long>(g_run.windowShownMs),
                static_cast<long long>(g_run.startupSpanMs));
    std::printf("%-44s %8s\n", "", "longest gap");
    std::printf("%-44s %8lld ms (ended at %lld ms)\n", "start-up (process start until splash gone):",
                static_cast<long long>(g_run.startupGapMs), static_cast<long long>(g_run.startupGapEndMs));
    std::printf("%-44s %8lld ms\n", "baseline (same watch, idle, same span):", static_cast<long long>(g_run.idleGapMs));
    std::printf("spans watched: start-up %lld ms, baseline %lld ms\n", static_cast<long long>(g_run.startupSpanMs),
                static_cast<long long>(qMax<qint64>(g_run.startupSpanMs, 1000)));
    const double ratio = g_run.idleGapMs > 0 ? double(g_run.startupGapMs) / double(g_run.idleGapMs) : 0.0;
    std::printf("ratio start-up/baseline: %.2f\n", ratio);
    std::printf("goal: longest start-up gap <= %lld ms: %s (a baseline near or above it means the machine is busy)\n",
                static_cast<long long>(kGoalMs), g_run.startupGapMs <= kGoalMs ? "met" : "MISSED");
    return 0;
}
