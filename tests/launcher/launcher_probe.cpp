// Stands in for the program library: tells what it was started with, and
// asks once for a start again when its first argument is "--restart-once".
// Besides GLIBC_TUNABLES as the environment has it, it tells whether the C
// library's heap asked for huge pages: that the C library read the setting
// as the process started, not only that it was put in the environment since.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Memory areas marked for huge pages (madvise), once the heap holds a large
// block.
int hugePageAreas()
{
    const size_t size = size_t(8) << 20;
    auto* block = static_cast<char*>(std::malloc(size));
    if (!block)
        return -1;
    std::memset(block, 1, size);
    int areas = 0;
    if (std::FILE* f = std::fopen("/proc/self/smaps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmFlags:", 8) == 0 && std::strstr(line, " hg"))
                ++areas;
        std::fclose(f);
    }
    std::free(block);
    return areas;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int main_entry(int argc, char** argv)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool again = std::getenv("PROBE_STARTED_AGAIN") != nullptr;
    std::printf("tunables=%s again=%d argc=%d\n", tunables ? tunables : "(unset)", again ? 1 : 0, argc);
    std::printf("huge pages asked: %s\n", hugePageAreas() > 0 ? "yes" : "no");
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "--restart-once") == 0 && !again) {
        setenv("PROBE_STARTED_AGAIN", "1", 1);
        return 741;
    }
    return argc > 1 && std::strcmp(argv[1], "--exit-3") == 0 ? 3 : 0;
}
