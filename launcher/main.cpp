// Starts the program and starts it again, in a fresh process, whenever it
// asks for a restart (exit code 741).
//
// The program library is loaded only once the C library's heap setting is
// in place (ProgramHeap.h): that takes a start of this small launcher
// again, not of the program's libraries.

#include "ProgramHeap.h"

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    programheap::startWithProgramHeap(argv);
    void* program = dlopen(KAL_PROGRAM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!program) {
        std::fprintf(stderr, "the program could not be loaded: %s\n", dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(dlsym(program, "main_entry"));
    if (!entry) {
        std::fprintf(stderr, "the program library has no main_entry: %s\n", dlerror());
        return 1;
    }
    const int rc = entry(argc, argv);
    if (rc == 741) {
        execv("/proc/self/exe", argv);
        std::perror("restart failed");
        return 1;
    }
    return rc;
}
