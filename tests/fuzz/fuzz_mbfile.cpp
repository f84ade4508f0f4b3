// The NSKeyedArchiver "MBFile" blob of one Manifest.db row (size, key,
// protection class, mode, time), given directly so every byte counts.
#include "BackupManifest.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BackupFileEntry e;
    e.flags = BackupFileEntry::File;
    e.domain = QStringLiteral("HomeDomain");
    e.relativePath = QStringLiteral("Library/SMS/sms.db");
    e.fileBlob = fuzz::bytes(data, size);
    const BackupFileInfo first = BackupManifest::info(e);
    // The second look uses what the first one kept.
    const BackupFileInfo second = BackupManifest::info(e);
    if (first.valid != second.valid || first.size != second.size)
        __builtin_trap();
    return 0;
}
