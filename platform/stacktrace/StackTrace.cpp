// Writes the calling thread's stack, one line per frame, through a callback.
// Only calls that are safe enough inside a signal handler: backtrace() (its
// first call is made at load time so it does not load libgcc later), dladdr()
// and snprintf into a stack buffer.

#include <cstdio>
#include <dlfcn.h>
#include <execinfo.h>

namespace {
struct Warmup {
    Warmup()
    {
        void* f[2];
        backtrace(f, 2);
    }
} g_warmup;
} // namespace

extern "C" __attribute__((visibility("default"))) int PrintStackTrace(void* /*contextRecord*/,
                                                                     void (*lineCallback)(const char*), int /*flags*/)
{
    if (!lineCallback)
        return 0;
    void* frames[64];
    const int n = backtrace(frames, 64);
    char line[512];
    for (int i = 0; i < n; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_fname) {
            const char* sym = info.dli_sname ? info.dli_sname : "?";
            const long off = info.dli_saddr ? long(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_saddr))
                                            : long(static_cast<char*>(frames[i]) - static_cast<char*>(info.dli_fbase));
            std::snprintf(line, sizeof line, "#%02d %p %s(%s+0x%lx)", i, frames[i], info.dli_fname, sym, off);
        } else {
            std::snprintf(line, sizeof line, "#%02d %p", i, frames[i]);
        }
        lineCallback(line);
    }
    return n;
}
