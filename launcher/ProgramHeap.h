// The C library's heap settings the program runs with.
//
// A scan keeps hundreds of thousands of small records, and a fresh process
// pays a page fault for every 4 KiB of them it touches first: on a virtual
// machine that alone can double a scan of a few tens of megabytes.
//  - "glibc.malloc.hugetlb=1": the C library asks the kernel to back its
//    heap with transparent huge pages where the system allows them (a fault
//    for every 2 MiB).
//  - "glibc.malloc.mmap_threshold=33554432": blocks of up to 32 MiB (a
//    kind's row list, a sort's scratch, a hash table's buckets) come from
//    that heap too. By default the C library maps every block from 128 KiB
//    up on its own and unmaps it when freed, so each one is paid for page
//    by page again; it raises that line by itself only once such a block
//    was freed, and 32 MiB is where it would stop raising it.
//    With the line fixed, it also keeps returning the heap's free top to the
//    system from 128 KiB on, where it would otherwise keep twice the line.
// The C library reads them only as a process starts, from GLIBC_TUNABLES,
// so the launcher sets them and starts itself again before it loads the
// program.

#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace programheap {

// The settings as the program wants them, each as name=value.
constexpr const char* kSettings[] = {"glibc.malloc.hugetlb=1", "glibc.malloc.mmap_threshold=33554432"};

// Whether `tunables` (name=value pairs separated by colons) gives the
// setting `name` a value.
inline bool namesSetting(const std::string& tunables, const char* name, size_t nameLength)
{
    for (size_t begin = 0; begin <= tunables.size();) {
        size_t end = tunables.find(':', begin);
        if (end == std::string::npos)
            end = tunables.size();
        if (end - begin > nameLength && tunables.compare(begin, nameLength, name, nameLength) == 0
            && tunables[begin + nameLength] == '=')
            return true;
        begin = end + 1;
    }
    return false;
}

// What GLIBC_TUNABLES becomes for the program, given its value now (null
// when unset): the settings added to what is there. A setting the value
// names already is left as it is (the user's own choice stays). Empty when
// nothing is to be added: then a launcher started again with the settings
// does not start itself once more.
inline std::string tunablesFor(const char* current)
{
    std::string value = current ? current : "";
    bool added = false;
    for (const char* setting : kSettings) {
        const size_t nameLength = size_t(std::strchr(setting, '=') - setting);
        if (namesSetting(value, setting, nameLength))
            continue;
        if (!value.empty())
            value += ':';
        value += setting;
        added = true;
    }
    return added ? value : std::string();
}

// Set while a process starts itself again for the settings: should the C
// library ever drop them from the environment, the process goes on
// with the default heap rather than start itself without end.
constexpr char kStartedAgain[] = "KALDERON_HEAP_SET";

// Starts this process again with the settings, unless it has them (or the
// user's own choices) already. Call first thing in main, before any thread:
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
