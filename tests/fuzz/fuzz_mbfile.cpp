// The NSKeyedArchiver "MBFile" blob of one Manifest.db row (size, key,
// protection class, mode, time), given directly so every byte counts.
#include "BackupManifest.h"
#include "BackupPlist.h"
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
    // The reading straight from the bytes answers only where libplist's
    // tree gives the same record.
    BackupPlist::FileRecord own;
    BackupPlist::FileRecord tree;
    if (BackupPlist::readBinaryFileRecord(e.fileBlob, &own)
        && (!BackupPlist::readFileRecord(e.fileBlob, &tree) || own.size != tree.size
            || own.protectionClass != tree.protectionClass || own.mode != tree.mode || own.modified != tree.modified
            || own.encryptionKey != tree.encryptionKey))
        __builtin_trap();
    return 0;
}
