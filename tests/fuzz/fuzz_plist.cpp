// Property lists of a backup (Info, Manifest, Status plists, the blobs of
// Manifest.db and the archived objects inside databases), XML or binary.
#include "BackupPlist.h"
#include "FuzzSupport.h"

#include <QVariant>

#include <cstdlib>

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
    // The quick reading of a manifest's file record agrees with the general
    // one wherever it answers.
    BackupPlist::FileRecord record;
    if (BackupPlist::readFileRecord(in, &record)) {
        const QVariantMap root = BackupPlist::keyedArchiverRoot(v);
        bool ok = false;
        const QVariant key = root.value(QStringLiteral("EncryptionKey"));
        if (root.value(QStringLiteral("Size")).toLongLong(&ok) != record.size || !ok
            || root.value(QStringLiteral("ProtectionClass")).toUInt() != record.protectionClass
            || root.value(QStringLiteral("Mode")).toUInt() != record.mode
            || root.value(QStringLiteral("LastModified")).toLongLong() != record.modified
            || (key.type() == QVariant::ByteArray ? key.toByteArray() : QByteArray()) != record.encryptionKey)
            abort();
    }
    // The same bytes as a file, as the backup list reads them.
    QVariant fromFile;
    BackupPlist::load(fuzz::writeInput(data, size, QStringLiteral("Info.plist")), &fromFile, 1 << 20);
    return 0;
}
