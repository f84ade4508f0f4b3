// Manifest.mbdb: the binary file list of backups made before iOS 10.
#include "BackupManifest.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BackupManifest manifest;
    if (manifest.loadMbdb(fuzz::writeInput(data, size, QStringLiteral("Manifest.mbdb"))) != BackupManifest::LoadResult::Ok)
        return 0;
    for (int i = 0; i < manifest.count(); ++i)
        (void)BackupManifest::info(manifest.entries().at(i)).size;
    return 0;
}
