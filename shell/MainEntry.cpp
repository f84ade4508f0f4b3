#include "MainEntry.h"

#include "AsyncTask.h"
#include "ChildProcess.h"
#include "Clock.h"
#include "CrashHandler.h"
#include "Framework.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxRecommend.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "JxSingleInstance.h"
#include "JxSplashScreen.h"
#include "Log.h"
#include "MainWindowBase.h"
#include "ProgramLauncher.h"
#include "ResourcePaths.h"
#include "StartupHelpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSharedMemory>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace mainentry {
const char* const kSplashProgram = resourcepaths::kSplashProgram;

namespace {
std::function<void()>& beforeExec()
{
    static std::function<void()> h;
    return h;
}

const char* const kUsbmuxdSocket = "/var/run/usbmuxd";

} // namespace

void setBeforeExecHook(std::function<void()> hook)
{
    beforeExec() = std::move(hook);
}

void frameworkLogHook(const char* line)
{
    Log("Framework", 1, "%s", line);
}

void startAppleMobileDeviceService()
{
    // On this system the device service is usbmuxd, which the system starts
    // on demand; we only check that it answers and say so in the log.
    if (!QFileInfo::exists(QString::fromLatin1(kUsbmuxdSocket))) {
        Log("WIN_service", 2, "device service socket %s is missing (usbmuxd is not installed or not started)",
            kUsbmuxdSocket);
        return;
    }
    // The answer comes from the event loop; nothing here waits for it.
    auto* sock = new QLocalSocket();
    QObject::connect(sock, &QLocalSocket::connected, sock, [sock] {
        Log("WIN_service", 2, "device service %s is running", kUsbmuxdSocket);
        sock->disconnectFromServer();
        sock->deleteLater();
    });
    QObject::connect(sock, &QLocalSocket::errorOccurred, sock, [sock] {
        Log("WIN_service", 2, "device service %s does not answer: %s", kUsbmuxdSocket,
            sock->errorString().toUtf8().constData());
        sock->deleteLater();
    });
    // A service that neither accepts nor refuses is not waited for either.
    QTimer::singleShot(3000, sock, [sock] {
        if (sock->state() != QLocalSocket::ConnectedState) {
            Log("WIN_service", 2, "device service %s does not answer in time", kUsbmuxdSocket);
            sock->abort();
            sock->deleteLater();
        }
    });
    sock->connectToServer(QString::fromLatin1(kUsbmuxdSocket));
}

namespace {

// The command line is read before any window exists: help, version, a
// mistyped option and the install check need no display, no settings and no
// log. True when the command line has answered (its exit code in *rc).
bool answeredByCommandLine(int argc, char** argv, int* rc)
{
    if (argc <= 1)
        return false;
    int appArgc = argc;
    QCoreApplication app(appArgc, argv);
    const startup::CommandLine line = startup::readCommandLine(QCoreApplication::arguments());
    switch (line.action) {
    case startup::CommandLine::Help:
    case startup::CommandLine::Version:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        *rc = 0;
        return true;
    case startup::CommandLine::Error:
        std::fprintf(stderr, "%s\n", line.text.toLocal8Bit().constData());
        *rc = 2;
        return true;
    case startup::CommandLine::CheckInstall: {
        // Started only to check that its files are where it will look for
        // them (after an installation).
        QStringList lines;
        const bool ok = startup::checkInstall(&lines);
        for (const QString& found : qAsConst(lines))
            std::printf("%s\n", found.toLocal8Bit().constData());
        std::fflush(stdout);
        *rc = ok ? 0 : 1;
        return true;
    }
    case startup::CommandLine::Run:
        break;
    }
    return false;
}

// The log file, before anything worth logging happens.
void openLog()
{
    const QString logDir = QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DataLocation) +
                                                    QStringLiteral("/log"));
    QDir().mkpath(logDir);
    const QString logFile = QDir::toNativeSeparators(logDir + QStringLiteral("/log.log"));
    SetLogfile2(logFile.toLocal8Bit().constData(), 0x500000);
    SetLogLevel(0);
}

// Qt picks the reader of a picture by loading every image plug-in installed,
// the first time any picture is read: on a system with many of them that is
// a fifth of a second the window would wait for. A worker loads them while
// the window is built. The interface thread never waits for its answer: a
// picture read meanwhile uses the plug-ins loaded so far and loads the
// others itself, as it would have without the worker.
AsyncHandle loadImagePluginsAside()
{
    return Async::run(
        qApp, [](const StopToken&) { return QImageReader::supportedImageFormats().size(); }, [](int) {});
}

// Set where a window first needs it, late enough for the worker above to
// have loaded the image plug-ins.
void applyWindowIcon()
{
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(QIcon(JxResourceMgr::applicationIconPath()));
}

int stopWith0()
{
    // Every early exit starts before any background work; should something
    // have been started all the same, it ends before the application goes.
    constexpr int kWorkEndMs = 3000;
    if (!Async::waitAll(kWorkEndMs))
        Log("MAIN", 1, "%d background job(s) still running at an early exit", Async::running());
    JxSingleInstance::release();
    Framework::uninit();
    curl_global_cleanup();
    return 0;
}

// The edition's About icon and the language the user chose last (else the
// edition's default); returns that language.
QString applyEditionAndLanguage(JxProductInfo* info)
{
    // An edition may hide the icon of the About window.
    const QString aboutIcon = info->extendParam(QStringLiteral("isAboutIconShow"), QString());
    if (!aboutIcon.isEmpty() && aboutIcon.toInt() == 0)
        Framework::setAboutIcnShow(false);
    const QString language = JxSettings::instance()->currentLanguage(info->defaultLanguage());
    JxResourceMgr::instance()->setCurrentLanguage(language);
    return language;
}

struct ChosenFont {
    QString family;
    bool pass = true;  // false: the splash keeps the system's font
};

// The edition's font when this system has it; otherwise the language's
// fallback, so that the splash already uses the final font.
ChosenFont chooseFont(JxProductInfo* info)
{
    ChosenFont chosen;
    const QString configured = info->extendParam(QStringLiteral("fontFamily"), QString());
    chosen.family = configured;
    if (!configured.isEmpty()) {
        QString family = configured;
        if (!isFontInstalled(family))
            family = info->extendParam(QStringLiteral("fontFamily"), QStringLiteral("en"));
        if (!isFontInstalled(family)) {
            Log("MAIN", 1, "config font not exit, use sys font!!!");
            chosen.pass = false;
        } else {
            chosen.family = family;
            QFont font(family);
            font.setPointSize(QApplication::font().pointSize());
            QApplication::setFont(font);
        }
    }
    Log("MAIN_Font", 1, "use font %s", QApplication::font().family().toUtf8().constData());
    return chosen;
}

// Starts the splash program, which shows while the window is built.
QPointer<QProcess> startSplash(JxProductInfo* info, const QString& language, const ChosenFont& font)
{
    const JxSplashScreen colours(nullptr);
    startup::SplashTexts texts;
    texts.language = language;
    texts.messageColor = colours.MessageColor();
    texts.copyrightColor = colours.CopyRightColor();
    texts.versionColor = colours.VersionColor();
    texts.loadingLanguage = QCoreApplication::translate("Kalderon_Main", "Loading language...");
    texts.copyright = QCoreApplication::translate("Kalderon_Main", "Copyright \u00A9 %1 %2. All rights reserved.")
                          .arg(startup::copyrightYear(info->foundToYear()), info->companyFullName());
    texts.versionLabel = QCoreApplication::translate("Kalderon_Main", "Version:");
    texts.version = info->productVersion();
    texts.frameworkInit = QCoreApplication::translate("Kalderon_Main", "Framework initializing...");
    texts.loadingSkin = QCoreApplication::translate("Kalderon_Main", "Loading skin...");
    texts.preparingWindow = QCoreApplication::translate("Kalderon_Main", "Preparing main window...");
    texts.font = font.family;
    texts.passFont = font.pass;
    // A program that dies during its start does not leave the splash behind.
    QPointer<QProcess> splash = new ChildProcess();
    ProgramLauncher::start(splash, resourcepaths::helperProgramPath(QLatin1String(kSplashProgram)),
                           startup::buildSplashArguments(texts), QIODevice::ReadWrite);
    return splash;
}

// Ends the splash program without waiting for it: the process object goes
// once the program has ended (or with the application).
void endSplashWithoutWaiting(const QPointer<QProcess>& splash)
{
    if (!splash || splash->state() == QProcess::NotRunning) {
        if (splash)
            splash->deleteLater();
        return;
    }
    QObject::connect(splash.data(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), splash.data(),
                     &QObject::deleteLater);
    splash->kill();
}

// On the way out (no window left to answer): the splash goes with the program.
void endSplashOnExit(QPointer<QProcess>& splash)
{
    if (splash && splash->state() != QProcess::NotRunning) {
        splash->kill();
        splash->waitForFinished(1000);
    }
    delete splash;
}

// Only one of the company's products runs at a time: another one that is
// running refuses this start with a warning. Null when refused.
std::unique_ptr<QSharedMemory> takeProductGuard(JxProductInfo* info)
{
    auto guard = std::make_unique<QSharedMemory>(startup::productGuardKey(info->companyFullName()));
    QString otherProduct;
    if (startup::acquireProductGuard(*guard, info->productName(), &otherProduct) !=
        startup::GuardResult::OtherProductRunning)
        return guard;
    applyWindowIcon();
    JxMessageBox::warning(nullptr, info->productName(),
                          QCoreApplication::translate("Kalderon", "%1 is running. Please close this program if you want to run %2.")
                              .arg(otherProduct, info->productName()),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, false);
    return nullptr;
}

// The outer window, placed where the user left it and shown; the splash
// stays over it for the rest of its hold, on a timer (the event loop runs
// meanwhile).
std::unique_ptr<MainWindowBase> showMainWindow(JxProductInfo* info, const QPointer<QProcess>& splash,
                                               const QElapsedTimer& splashClock)
{
    auto window = std::make_unique<MainWindowBase>(nullptr);
    applyWindowIcon();
    window->setLargeIcon(JxResourceMgr::applicationLargeIconPath());
    window->loadDefaultWindowPos(0, 0, true);
    window->show();
    JxSingleInstance::instance()->setTopLevelWidget(window.get());
    const int remaining = startup::splashRemainingMs(info->extendParam(QStringLiteral("splashTime"), QString()),
                                                     splashClock.elapsed());
    if (remaining > 0)
        QTimer::singleShot(remaining, window.get(), [splash] { endSplashWithoutWaiting(splash); });
    else
        endSplashWithoutWaiting(splash);
    return window;
}

// Shutdown: the window (and the threads its screens stop and wait for) goes
// before the framework and libcurl it may still be using.
bool shutDown(std::unique_ptr<MainWindowBase> window, std::unique_ptr<QSharedMemory> guard)
{
    JxSingleInstance::release();
    window.reset();
    // Work the screens gave up on (told to stop, answers dropped) gets a
    // bounded chance to end before the libraries it may still use go.
    constexpr int kWorkEndMs = 3000;
    const bool workEnded = Async::waitAll(kWorkEndMs);
    if (!workEnded)
        Log("MAIN", 1, "%d background job(s) still running at the end", Async::running());
    JxRecommend::release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Framework::uninit();
    // A transfer still inside libcurl must not have its global state pulled
    // away; the process ending frees it anyway.
    if (workEnded)
        curl_global_cleanup();
    guard.reset();
    return workEnded;
}

// Work still inside a library after its bounded time (a silent bus, a
// picture still decoding) would meet the library's statics being torn down
// by the ordinary end of the process. Everything of the program's own is
// closed by now, so the process ends here, without that tear-down; a restart
// starts the launcher again as it would have.
[[noreturn]] void endWithWorkStillRunning(int result, char** argv)
{
    Log("MAIN", 1, "ending at once: background work is still inside a library");
    std::fflush(nullptr);
    if (result == 741)
        execv("/proc/self/exe", argv);
    _exit(result);
}

// A logout, `kill` or Ctrl+C ends the program as a close the user said yes
// to: the running work stops as it would then (a device backup first), the
// event loop ends and the shutdown above runs, which hands the working
// folders to the cache cleaner. The handler only writes a byte to a socket
// pair; the interface thread reads it.
class EndOnSignal {
public:
    explicit EndOnSignal(MainWindowBase* window)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_pair) != 0) {
            Log("MAIN", 2, "no socket pair for the end signals (errno %d); they end the program at once", errno);
            return;
        }
        s_writeEnd.store(m_pair[1]);
        m_notifier = new QSocketNotifier(m_pair[0], QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this, window] { onSignal(window); });
        struct sigaction action = {};
        action.sa_handler = &EndOnSignal::handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < kSignals.size(); ++i) {
            // A signal ignored from the start (nohup, a background job)
            // stays ignored: whoever started us asked for that.
            ::sigaction(kSignals[i], nullptr, &m_before[i]);
            if (m_before[i].sa_handler != SIG_IGN)
                ::sigaction(kSignals[i], &action, nullptr);
        }
    }

    // After the event loop: nothing more is read. A signal now still lands
    // in the pair, unread: the shutdown under way is not cut short.
    void stopWatching()
    {
        delete m_notifier;
        m_notifier = nullptr;
        delete m_bound;
        m_bound = nullptr;
    }

    ~EndOnSignal()
    {
        stopWatching();
        if (m_pair[0] < 0)
            return;
        // The former handlers come back before the pair closes, so the
        // handler never writes to a number that may name another file.
        for (size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &m_before[i], nullptr);
        s_writeEnd.store(-1);
        ::close(m_pair[0]);
        ::close(m_pair[1]);
    }

    EndOnSignal(const EndOnSignal&) = delete;
    EndOnSignal& operator=(const EndOnSignal&) = delete;

private:
    // A close that does not go through in this time (work that does not
    // stop, a wait window that stays) ends the event loop all the same.
    static constexpr int kEndBoundMs = 10000;
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGHUP, SIGINT};

    static void handler(int)
    {
        const int saved = errno;
        const int fd = s_writeEnd.load();
        const char byte = 1;
        if (fd >= 0)
            (void)!::write(fd, &byte, 1); // a full pair already holds a signal
        errno = saved;
    }

    void onSignal(MainWindowBase* window)
    {
        char bytes[64];
        while (::read(m_pair[0], bytes, sizeof bytes) > 0) {
        }
        // A second signal while closing changes nothing: the close and its
        // bound run on.
        if (m_ending)
            return;
        m_ending = true;
        Log("MAIN", 1, "told to end by a signal: closing as after a yes to every question");
        m_bound = new ClockTimer();
        m_bound->setSingleShot(true);
        QObject::connect(m_bound, &ClockTimer::timeout, m_bound, [] {
            Log("MAIN", 2, "the close did not end within %d ms; ending anyway", kEndBoundMs);
            QCoreApplication::exit(0);
        });
        m_bound->start(kEndBoundMs);
        // Other windows may still be open: the loop ends with the close itself.
        QObject::connect(window, &MainWindowBase::closeAccepted, m_bound, [] { QCoreApplication::exit(0); });
        window->closeAsAgreed();
    }

    static std::atomic<int> s_writeEnd;
    int m_pair[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    ClockTimer* m_bound = nullptr;
    bool m_ending = false;
    struct sigaction m_before[kSignals.size()] = {};
};
std::atomic<int> EndOnSignal::s_writeEnd{-1};
} // namespace
} // namespace mainentry

namespace mainentry {
namespace {
// The command line's own answers, and a start that cannot show a window:
// without a window system Qt would abort while making the application.
bool answeredBeforeStart(int argc, char** argv, int* rc)
{
    if (answeredByCommandLine(argc, argv, rc))
        return true;
    if (!startup::displayMissing(argc, argv))
        return false;
    std::fputs("kalderon needs a desktop session (a display) to run; start it from your desktop, "
               "or with xvfb-run.\n", stderr);
    *rc = 1;
    return true;
}
} // namespace
} // namespace mainentry

int runMainEntry(int argc, char** argv)
{
    using namespace mainentry;
    int rc = 0;
    if (answeredBeforeStart(argc, argv, &rc))
        return rc;
    static int s_argc;
    s_argc = argc;
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The framework first: everything below reads its settings, product
    // values and resources, and its own log lines go to our log.
    Framework::init(2, s_argc, argv);
    Framework::m_pLog = frameworkLogHook;
    // Nothing runs beside the interface thread until the start is sure to go
    // on: an early exit below tears the application down, and a worker still
    // inside a library would be torn down with it.
    // Started only to open a web address: the framework has done that already.
    if (Framework::isAppUsedToPopUrl())
        return 0;
    openLog();

    // A second start with the same data folder only raises the first window.
    if (!JxSingleInstance::instance()->isAppRunnabled()) {
        Log("MAIN", 1, "another instance is running with the data folder %s",
            JxSingleInstance::dataFolder().toUtf8().constData());
        return stopWith0();
    }
    // From here on a crash leaves its stack and memory figures in the log.
    crash::install(resourcepaths::programFolder().toLocal8Bit().constData());

    JxProductInfo* info = JxProductInfo::instance();
    const QString language = applyEditionAndLanguage(info);
    // An edition that forces updates ends here when the check says so.
    if (!Framework::forceUpdatedCheck(nullptr))
        return stopWith0();
    const ChosenFont font = chooseFont(info);
    Log("MAIN", 1, "version %s-%s", info->productVersion().toUtf8().constData(),
        info->programVersion().toUtf8().constData());

    QPointer<QProcess> splash = startSplash(info, language, font);
    QElapsedTimer splashClock;
    splashClock.start();
    startAppleMobileDeviceService();
    // The skin before any window exists, so none is drawn twice.
    JxResourceMgr::instance()->setCurrentSkin(JxSettings::instance()->currentSkin(info->defaultSkin()));
    QCoreApplication::processEvents();

    std::unique_ptr<QSharedMemory> guard = takeProductGuard(info);
    if (!guard) {
        endSplashOnExit(splash);
        return stopWith0();
    }
    Framework::startService();
    const AsyncHandle imagePlugins = loadImagePluginsAside();
    std::unique_ptr<MainWindowBase> window = showMainWindow(info, splash, splashClock);

    // Recommendations are fetched in the background from here on.
    JxRecommend::instance();
    QCoreApplication::processEvents();

    // Tests hook in here, after the window shows and before the event loop runs.
    window->setAppEventLoopStarted();
    EndOnSignal endOnSignal(window.get());
    if (beforeExec())
        beforeExec()();
    const int result = QApplication::exec();
    endOnSignal.stopWatching();
    Log("MAIN", 1, "event loop ended with %d", result);
    // A program that ends during the splash hold takes the splash with it.
    endSplashOnExit(splash);
    if (!shutDown(std::move(window), std::move(guard)))
        endWithWorkStillRunning(result, argv);
    return result;
}
