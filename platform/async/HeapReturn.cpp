#include "HeapReturn.h"

#include "AsyncTask.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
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

// One block kept per marked thread's heap. The C library trims a thread
// heap's free top when a block of at least 64 KiB of that heap is freed (it
// first merges the small free blocks, then gives back the top beyond its
// padding); a block this large still comes from the thread's heap, never
// mapped on its own.
constexpr size_t kMarkBlock = 96 * 1024;
// A bound on the blocks kept between two hand-backs (threads started by
// scans that are never let go of).
constexpr size_t kMaxMarks = 256;

std::mutex g_marksLock;
// Never destroyed: a thread may still mark its heap while the process ends,
// and the blocks kept stay known (not lost) until the process is gone.
std::vector<void*>& g_marks = *new std::vector<void*>;
// Counts hand-backs that took the blocks, so a thread marks its heap again
// after one.
std::atomic<unsigned> g_markRound{1};
thread_local unsigned t_markedRound = 0;

std::mutex g_stepsLock;
int g_steps = 0;
// The C library's own padding, and the one of a scan.
constexpr int kDefaultPad = 128 * 1024;
constexpr int kScanPad = 64 * 1024 * 1024;
// How far a thread's heap is opened at once when it starts large steps.
// Below the mapping line the program sets (32 MiB), so the block comes
// from the heap itself.
constexpr size_t kOpenStep = 24 * 1024 * 1024;

#ifdef __GLIBC__
// Whether the C library was asked to back its heap with huge pages (the
// launcher's setting, or the user's own).
bool hugePagesWanted()
{
    static const bool wanted = [] {
        const char* tunables = std::getenv("GLIBC_TUNABLES");
        return tunables && std::strstr(tunables, "glibc.malloc.hugetlb=1");
    }();
    return wanted;
}

// A thread's heap (other than the main one) grows by exactly what the next
// block lacks: a system call and a plain 4 KiB page at a time, hundreds of
// them while a thread builds a file list or a kind's rows, where the main
// heap grows by its padding in huge pages. One large block taken and freed
// opens the heap that far at once; the room stays open after the block is
// freed (the padding keeps it, and a trim only gives back its pages), and
// is backed by huge pages like the rest of the heap where those are wanted.
void openThreadHeap()
{
    void* const volatile block = std::malloc(kOpenStep);
    if (!block)
        return;
    if (hugePagesWanted()) {
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + kOpenStep) & ~(page - 1);
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    std::free(block);
}
#endif

void handBack()
{
#ifdef __GLIBC__
    {
        // While a scan runs, the heaps keep its large padding and give back
        // no top: its threads' blocks stay for the hand-back after it. The
        // steps' lock keeps a scan from starting while the blocks go.
        std::lock_guard<std::mutex> steps(g_stepsLock);
        if (g_steps == 0) {
            std::vector<void*> marks;
            {
                std::lock_guard<std::mutex> lock(g_marksLock);
                marks.swap(g_marks);
                g_markRound.fetch_add(1, std::memory_order_acq_rel);
            }
            // Each freed block gives back the free top of its own thread's heap.
            for (void* block : marks)
                std::free(block);
        }
    }
    // Then the free pages inside every heap and the main heap's free top.
    malloc_trim(0);
#endif
}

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

void handBackNow()
{
    handBack();
}

void markThreadHeap()
{
#ifdef __GLIBC__
    const unsigned round = g_markRound.load(std::memory_order_acquire);
    if (t_markedRound == round)
        return;
    t_markedRound = round;
    void* block = std::malloc(kMarkBlock);
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(g_marksLock);
    if (g_marks.size() < kMaxMarks)
        g_marks.push_back(block);
    else
        std::free(block);
#endif
}

LargeSteps::LargeSteps()
{
#ifdef __GLIBC__
    {
        std::lock_guard<std::mutex> lock(g_stepsLock);
        if (g_steps++ == 0)
            mallopt(M_TOP_PAD, kScanPad);
    }
    openThreadHeap();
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
