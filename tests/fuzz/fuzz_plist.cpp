// Property lists of a backup (Info, Manifest, Status plists, the blobs of
// Manifest.db and the archived objects inside databases), XML or binary.
#include "BackupPlist.h"
#include "FuzzSupport.h"

#include <QVariant>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    BackupPlist::nestingWithin(in, 16);
    const QVariant v = BackupPlist::parse(in);
    if (v.isValid()) {
        const QVariantMap root = BackupPlist::keyedArchiverRoot(v);
        for (auto it = root.begin(); it != root.end(); ++it)
            (void)it.value().toString();
    }
    // The same bytes as a file, as the backup list reads them.
    QVariant fromFile;
    BackupPlist::load(fuzz::writeInput(data, size, QStringLiteral("Info.plist")), &fromFile, 1 << 20);
    return 0;
}
