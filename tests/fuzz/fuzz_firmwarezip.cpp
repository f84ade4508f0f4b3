// Firmware archives (".ipsw", a zip): unpacking into a fresh folder and the
// check of its Restore.plist against the chosen device.
#include "FuzzSupport.h"
#include "UnzipIpswfileThread.h"

// The application exists before the first input, so that what it sets up
// once is not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApp();
    const QString archive = fuzz::writeInput(data, size, QStringLiteral("iPhone_17.2_Restore.ipsw"));
    UnzipIpswfileThread unzip;
    unzip.setPaths(archive, fuzz::freshDir(QStringLiteral("unzipped")));
    unzip.setDeviceInfo(QStringLiteral("iPhone 11"), QStringLiteral("iPhone12,1"), QStringLiteral("N104AP"),
                        QStringLiteral("17.2"));
    unzip.setWorkerCount(1);
    unzip.setRetryDelayMs(0);
    unzip.unpackHere();
    return 0;
}
