// Linked into every test program that can reach the program's background
// work: a test that ends while work it started is still inside a library (a
// picture still decoding, a bus that never greets) waits for it before the
// libraries' statics go, as the program's own end does, instead of crashing
// after all its checks passed.

#include "AsyncTask.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void waitForBackgroundWork()
{
    // Long enough for a bus's own time-out; a test whose work outlives it
    // has a fault of its own, which the line below makes visible.
    constexpr int kWorkEndMs = 60000;
    if (!Async::waitAll(kWorkEndMs))
        std::fprintf(stderr, "%d background job(s) still running when the test program ended\n", Async::running());
}

// Asked for once an application object exists, so that the list of Qt's
// own end routines is not made before a program's static application
// object (it would then outlive it and run routines of libraries already
// torn down).
void askForTheWait()
{
    qAddPostRoutine(waitForBackgroundWork);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(askForTheWait)
