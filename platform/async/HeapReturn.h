#pragma once
// Handing the memory a large piece of work has let go of back to the system.
//
// The C library keeps freed heap memory for the program's next blocks: after
// a review's results and its scan are gone, the program would stay at the
// size the review had. Where such a piece of work lets go of its data, it
// asks for a hand-back; the free pages inside every heap of the process,
// and the free top of the main one, then go back to the system (the C
// library has no call that gives back the free top of a worker thread's
// heap). That walks the whole heap (milliseconds), so it runs as background
// work, never on the interface thread.

namespace HeapReturn {

// Any thread. The hand-back runs soon after, off the interface thread, once
// the application's thread gets to it; requests made while one runs are
// joined into one more run after it. Without an application object (or
// where the C library has no such call) nothing happens.
void request();

// Hand-backs that have ended in this process: for tests and measurements.
int completed();

// While one lives (any thread), the heap grows in large steps and keeps
// what it took: a scan's threads take and free millions of small blocks,
// and a heap growing and shrinking again by the default 128 KiB around them
// cost a sixth of the scan's processor time. When the last goes the default
// comes back, so what the results free later goes back to the system.
class LargeSteps
{
public:
    LargeSteps();
    ~LargeSteps();
    LargeSteps(const LargeSteps&) = delete;
    LargeSteps& operator=(const LargeSteps&) = delete;
};

} // namespace HeapReturn
