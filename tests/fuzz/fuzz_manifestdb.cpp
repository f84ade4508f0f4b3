// Manifest.db: the SQLite file list of a backup, its rows and the MBFile
// blob each file row carries.
#include "BackupManifest.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BackupManifest manifest;
    if (manifest.loadDb(fuzz::writeInput(data, size, QStringLiteral("Manifest.db"))) != BackupManifest::LoadResult::Ok)
        return 0;
    for (int i = 0; i < manifest.count(); ++i) {
        const BackupFileEntry& e = manifest.entries().at(i);
        const BackupFileInfo info = BackupManifest::info(e);
        (void)info.size;
        (void)BackupManifest::fileIdFor(e.domain, e.relativePath);
    }
    return 0;
}
