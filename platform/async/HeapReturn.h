#pragma once
// Handing the memory a large piece of work has let go of back to the system.
//
// The C library keeps freed heap memory for the program's next blocks: after
// a review's results and its scan are gone, the program would stay at the
// size the review had. Where such a piece of work lets go of its data, it
// asks for a hand-back; the free pages inside every heap of the process,
// and the free tops of the main heap and of the heaps of the threads that
// marked theirs, then go back to the system. That walks the whole heap
// (milliseconds), so it runs as background work, never on the interface
// thread.

namespace HeapReturn {

// Any thread. The hand-back runs soon after, off the interface thread, once
// the application's thread gets to it; requests made while one runs are
// joined into one more run after it. Without an application object (or
// where the C library has no such call) nothing happens.
void request();

// Hand-backs that have ended in this process: for tests and measurements.
int completed();

// The hand-back itself, on the calling thread, which it holds for
// milliseconds: for measurements, never on the interface thread.
void handBackNow();

// Called as a thread starts whose blocks may outlive it (a scan's workers:
// the rows they make stay until the review ends). Each thread of the C
// library's heap gets a heap of its own, and the library gives back the free
// top of such a heap only while a large block of it is freed; no call gives
// it back from outside. So the first call on a thread since the last
// hand-back keeps one such block of that thread's heap, and the next
// hand-back frees it, after the rows went. Cheap after the first call.
void markThreadHeap();

// While one lives (any thread), the heap grows in large steps and keeps
// what it took: a scan's threads take and free millions of small blocks,
// and a heap growing and shrinking again by the default 128 KiB around them
// cost a sixth of the scan's processor time. When the last goes the default
// comes back, so what the results free later goes back to the system. What
// is freed while one lives stays in the heaps until the next hand-back (the
// results themselves free under one, and hand back once at their end).
// Making one also opens the making thread's own heap by 24 MiB at once
// (its pages are touched only as they are used).
class LargeSteps
{
public:
    LargeSteps();
    ~LargeSteps();
    LargeSteps(const LargeSteps&) = delete;
    LargeSteps& operator=(const LargeSteps&) = delete;
};

} // namespace HeapReturn
