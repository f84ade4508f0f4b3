/*
 * Logs a fatal signal and then lets it end the process. install prepares everything beforehand:
 * the stack printer, a separate signal stack and one handler for the listed signals. On a crash
 * the handler calls crashExceptionFilter, which sends the stack line by line through
 * logStackTraceLine and then adds the memory figures. After that the default action is restored
 * and the signal raised again.
 */
#include "CrashHandler.h"

#include "Log.h"

#include <QLibrary>
#include <QString>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace crash {
namespace {
using PrintStackTraceFn = int (*)(void*, void (*)(const char*), int);
// Stays null when the module or its function could not be loaded; the crash log then holds the
// memory figures without a stack.
PrintStackTraceFn g_print = nullptr;
std::atomic<bool> g_inHandler{false};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Reads one "Key:   123 kB" value of /proc/self/status, in bytes.
long long statusValue(const char* buf, const char* key)
{
    // A missing key gives 0. For "VmRSS:   123 kB" the blanks and the colon are skipped, atoll
    // stops at " kB", and the result is 123 * 1024 = 125952.
    const char* p = std::strstr(buf, key);
    if (!p)
        return 0;
    p += std::strlen(key);
    while (*p == ' ' || *p == '\t' || *p == ':')
        ++p;
    return std::atoll(p) * 1024;
}

void handler(int sig, siginfo_t*, void* uctx)
{
    // The flag is never cleared, so only the first crash is logged. Another fatal signal raised
    // during the logging, or in a second thread, goes straight to the default action.
    if (!g_inHandler.exchange(true)) {
        kal_log::setCrashMode(true);
        char line[64];
        std::snprintf(line, sizeof line, "fatal signal %d", sig);
        Log("Crash", 2, "%s", line);
        crashExceptionFilter(uctx);
    }
    // Default action: the process ends as it would have without us.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending and takes effect
    // when the handler returns.
    raise(sig);
}
} // namespace

void logStackTraceLine(const char* line)
{
    Log("Crash", 2, "%s", line);
}

void logMemoryFigures()
{
    char buf[4096];
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // One byte of the buffer is left free for the terminator that strstr relies on.
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n > 0) {
            buf[n] = 0;
            Log("Crash", 2, "working set %d/%d", int(statusValue(buf, "VmRSS")), int(statusValue(buf, "VmHWM")));
            Log("Crash", 2, "pagefile %d - %d/%d", int(statusValue(buf, "VmSwap")), int(statusValue(buf, "VmData")),
                int(statusValue(buf, "VmPeak")));
        }
    }
    struct sysinfo si{};
    if (sysinfo(&si) != 0)
        return;
    const unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
    const unsigned long long total = si.totalram * unit, avail = si.freeram * unit;
    const unsigned long long swapTotal = si.totalswap * unit, swapFree = si.freeswap * unit;
    // The used share in percent: with 8000 in total and 2000 free it is 100 - 25 = 75. A total of
    // 0 gives 0 instead of a division by zero.
    const int load = total ? int(100 - (avail * 100) / total) : 0;
    Log("Crash", 2, "memory load %d", load);
    Log("Crash", 2, "physical memory %d / %d", int(avail / 1000), int(total / 1000));
    Log("Crash", 2, "page file %d / %d", int(swapFree / 1000), int(swapTotal / 1000));
    Log("Crash", 2, "virtual memory %d / %d", int((avail + swapFree) / 1000), int((total + swapTotal) / 1000));
}

int crashExceptionFilter(void* context)
{
    if (g_print)
        g_print(context, logStackTraceLine, 0);
    logMemoryFigures();
    return EXCEPTION_EXECUTE_HANDLER;
}

void install(const char* appDir)
{
    // Resolved now rather than inside the handler, where loading a library
    // could need the very heap that just broke.
    QLibrary lib(QString::fromLocal8Bit(appDir) + QStringLiteral("/libkalderon_stacktrace"));
    // The module stays loaded after `lib` goes out of scope, since QLibrary unloads only on
    // request, so g_print remains valid.
    if (lib.load())
        g_print = reinterpret_cast<PrintStackTraceFn>(lib.resolve("PrintStackTrace"));
    // Static because the handler uses it long after install has returned. A separate stack lets
    // the handler run even when the normal one is exhausted.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}
} // namespace crash
