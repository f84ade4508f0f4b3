// The output of "idevicebackup2 backup", read as it arrives.
#include "FuzzSupport.h"
#include "RealDeviceTranslate.h"

// One parser takes all pieces in turn, so its state carries across them. Each returned value must
// lie in 0 to 100; percent() is held only to the upper bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RealDevice::Backup2Output out;
    for (const QByteArray& piece : fuzz::pieces(data, size)) {
        for (int p : out.feed(piece)) {
            if (p < 0 || p > 100)
                __builtin_trap();
        }
    }
    if (out.percent() > 100)
        __builtin_trap();
    (void)out.errorLines();
    return 0;
}
