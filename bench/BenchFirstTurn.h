#pragma once
// What the programs of bench_uistall share: the starting program puts the
// system-wide monotonic clock's reading into the environment right before
// it starts a process; the process reads the same clock at its first
// event-loop turn and prints the difference.

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace benchfirstturn {

constexpr const char* kStartVariable = "BENCH_FIRST_TURN_START_NS";

inline long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Milliseconds since the starting program started this process; -1 when
// it was not started that way.
inline double msSinceStart()
{
    const char* start = std::getenv(kStartVariable);
    if (!start || !*start)
        return -1;
    return double(monotonicNs() - std::atoll(start)) / 1e6;
}

inline void report(const char* what, double ms)
{
    std::printf("%s %.2f\n", what, ms);
    std::fflush(stdout);
}

} // namespace benchfirstturn
