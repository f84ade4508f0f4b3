// Stands in for the program library: tells what it was started with, and
// asks once for a start again when its first argument is "--restart-once".
// Besides GLIBC_TUNABLES as the environment has it, it tells whether the C
// library took an 8 MiB block from its heap and whether the heap asked for
// huge pages: that the C library read the settings as the process started,
// not only that they were put in the environment since.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

struct Heap {
    bool largeFromHeap = false;  // an 8 MiB block was not mapped apart
    int hugePageAreas = -1;      // memory areas marked for huge pages (madvise)
};

// What the C library does with a large block.
Heap heapOfLargeBlock()
{
    Heap heap;
    const size_t size = size_t(8) << 20;
    auto* block = static_cast<char*>(std::malloc(size));
    if (!block)
        return heap;
    std::memset(block, 1, size);
    heap.largeFromHeap = mallinfo2().hblkhd < size;
    heap.hugePageAreas = 0;
    if (std::FILE* f = std::fopen("/proc/self/smaps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmFlags:", 8) == 0 && std::strstr(line, " hg"))
                ++heap.hugePageAreas;
        std::fclose(f);
    }
    std::free(block);
    return heap;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int main_entry(int argc, char** argv)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool again = std::getenv("PROBE_STARTED_AGAIN") != nullptr;
    std::printf("tunables=%s again=%d argc=%d\n", tunables ? tunables : "(unset)", again ? 1 : 0, argc);
    const Heap heap = heapOfLargeBlock();
    std::printf("large block from the heap: %s\n", heap.largeFromHeap ? "yes" : "no");
    std::printf("huge pages asked: %s\n", heap.hugePageAreas > 0 ? "yes" : "no");
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "--restart-once") == 0 && !again) {
        setenv("PROBE_STARTED_AGAIN", "1", 1);
        return 741;
    }
    return argc > 1 && std::strcmp(argv[1], "--exit-3") == 0 ? 3 : 0;
}
