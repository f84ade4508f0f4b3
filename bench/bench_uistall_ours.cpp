// The program's side of bench_uistall: started as the launcher starts the
// program, calling main_entry of a shared library linked as the program's
// own (the same link options), so loading it counts as it does for a user.
// That copy also holds the tests' seams and the benchmark's hooks
// (bench_uistall_hooks.cpp): it reports its first event-loop turn with the
// main window shown, then ends normally. The home folder is the fresh one
// it is given.

#include "BenchFirstTurn.h"

extern "C" int main_entry(int argc, char** argv);

int main(int argc, char** argv)
{
    benchfirstturn::report("main-ms", benchfirstturn::msSinceStart());
    return main_entry(argc, argv);
}
