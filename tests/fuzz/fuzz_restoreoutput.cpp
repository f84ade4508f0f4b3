// The restore program's output as it arrives, in pieces of any size.
#include "FuzzSupport.h"
#include "RestoreProgress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int bar = 0;
    // The pieces are cut where the input says (separator lines), as a pipe
    // may cut the program's lines anywhere.
    for (const QByteArray& piece : fuzz::pieces(data, size)) {
        const int next = RestoreProgress::barAfter(piece, bar);
        if (next < bar || next > 100)
            __builtin_trap();
        bar = next;
    }
    return 0;
}
