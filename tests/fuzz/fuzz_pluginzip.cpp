// The scanning-mode plugin archive (a zip holding one folder): checking and
// unpacking it beside its destination.
#include "FuzzSupport.h"
#include "PluginArchive.h"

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
    const QString archive = fuzz::writeInput(data, size, QStringLiteral("plugin.zip"));
    StopToken stop;
    PluginArchive::digests(archive, stop);
    PluginArchive::Limits limits;
    limits.maxEntries = 200;
    limits.maxTotalBytes = 8 << 20;
    limits.onlyTopLevel = (size & 1) ? QStringLiteral("plugin") : QString();
    const QString dest = fuzz::freshDir(QStringLiteral("plugins"));
    PluginArchive::unpack(archive, dest, stop, limits);
    return 0;
}
