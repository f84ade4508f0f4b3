#include "HeapReturn.h"

#include "AsyncTask.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

std::atomic<int> g_completed{0};

// Owned by the application's thread.
struct Runner {
    AsyncHandle work;
    bool running = false;
    bool again = false;
};

Runner& runner()
{
    static Runner r;
    return r;
}

void handBack()
{
#ifdef __GLIBC__
    // The free pages inside every arena (the scan's threads had their own)
    // and the main heap's free top.
    malloc_trim(0);
#endif
}

std::mutex g_stepsLock;
int g_steps = 0;
// The C library's own padding, and the one of a scan.
constexpr int kDefaultPad = 128 * 1024;
constexpr int kScanPad = 64 * 1024 * 1024;

void start()
{
    Runner& r = runner();
    if (r.running) {
        r.again = true;  // what was freed since it started is handed back after it
        return;
    }
    r.running = true;
    r.work = Async::run(
        QCoreApplication::instance(), [](const StopToken&) { handBack(); },
        [] {
            g_completed.fetch_add(1);
            Runner& r = runner();
            r.running = false;
            if (r.again) {
                r.again = false;
                start();
            }
        });
}

} // namespace

namespace HeapReturn {

void request()
{
#ifdef __GLIBC__
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { start(); }, Qt::QueuedConnection);
#endif
}

int completed()
{
    return g_completed.load();
}

LargeSteps::LargeSteps()
{
#ifdef __GLIBC__
    std::lock_guard<std::mutex> lock(g_stepsLock);
    if (g_steps++ == 0)
        mallopt(M_TOP_PAD, kScanPad);
#endif
}

LargeSteps::~LargeSteps()
{
#ifdef __GLIBC__
    std::lock_guard<std::mutex> lock(g_stepsLock);
    if (--g_steps == 0)
        mallopt(M_TOP_PAD, kDefaultPad);
#endif
}

} // namespace HeapReturn
