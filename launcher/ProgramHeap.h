// The C library's heap setting the program runs with.
//
// A scan keeps hundreds of thousands of small records, and a fresh process
// pays a page fault for every 4 KiB of them it touches first: on a virtual
// machine that alone can double a scan of a few tens of megabytes. With
// "glibc.malloc.hugetlb=1" the C library asks the kernel to back its heap
// with transparent huge pages where the system allows them (a fault for
// every 2 MiB). The C library reads it only as a process starts, from
// GLIBC_TUNABLES, so the launcher sets it and starts itself again before it
// loads the program.

#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace programheap {

// The name of the setting, and the setting as the program wants it.
constexpr char kName[] = "glibc.malloc.hugetlb";
constexpr char kSetting[] = "glibc.malloc.hugetlb=1";

// What GLIBC_TUNABLES becomes for the program, given its value now (null
// when unset): the setting added to what is there. Empty when the value
// names the setting already: the user's own choice stays, and a launcher
// started again with it does not start itself once more.
inline std::string tunablesFor(const char* current)
{
    if (!current || !*current)
        return kSetting;
    const std::string value(current);
    const size_t nameLength = std::strlen(kName);
    // name=value pairs, separated by colons
    for (size_t begin = 0; begin <= value.size();) {
        size_t end = value.find(':', begin);
        if (end == std::string::npos)
            end = value.size();
        if (end - begin > nameLength && value.compare(begin, nameLength, kName) == 0 && value[begin + nameLength] == '=')
            return {};
        begin = end + 1;
    }
    return value + ':' + kSetting;
}

// Set while a process starts itself again for the setting: should the C
// library ever drop the setting from the environment, the process goes on
// with the default heap rather than start itself without end.
constexpr char kStartedAgain[] = "KALDERON_HEAP_SET";

// Starts this process again with the setting, unless it has it (or the
// user's own choice) already. Call first thing in main, before any thread:
// it returns only where no start again was made or possible, and the
// process then runs on with the heap it has. The benchmarks call it too, so
// that what they time runs with the heap the program has.
inline void startWithProgramHeap(char** argv)
{
    if (std::getenv(kStartedAgain))
        return;
    const std::string tunables = tunablesFor(std::getenv("GLIBC_TUNABLES"));
    if (tunables.empty())
        return;
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0 || setenv(kStartedAgain, "1", 1) != 0)
        return;
    execv("/proc/self/exe", argv);
}

} // namespace programheap
