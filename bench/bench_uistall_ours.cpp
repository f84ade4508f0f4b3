// The program's side of bench_uistall: started as the launcher starts the
// program (the heap setting first, then the program library loaded and its
// main_entry called), with a shared library linked as the program's own
// (the same link options), so starting it counts as it does for a user.
// That copy also holds the tests' seams and the benchmark's hooks
// (bench_uistall_hooks.cpp): it reports its first event-loop turn with the
// main window shown, then ends normally. The home folder is the fresh one
// it is given.

#include "BenchFirstTurn.h"
#include "ProgramHeap.h"

#include <dlfcn.h>

int main(int argc, char** argv)
{
    programheap::startWithProgramHeap(argv);
    void* program = dlopen(KAL_BENCH_PROGRAM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!program) {
        std::fprintf(stderr, "bench_uistall_ours: %s\n", dlerror());
        return 1;
    }
    const auto entry = reinterpret_cast<int (*)(int, char**)>(dlsym(program, "main_entry"));
    if (!entry)
        return 1;
    benchfirstturn::report("main-ms", benchfirstturn::msSinceStart());
    return entry(argc, argv);
}
