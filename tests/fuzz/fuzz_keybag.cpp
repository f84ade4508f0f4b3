// The key bag of an encrypted backup's Manifest.plist (TLV records), and the
// unwrapping of class and file keys with it.
#include "BackupKeyBag.h"
#include "FuzzSupport.h"

#include <QMap>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BackupKeyBag bag;
    if (!bag.parse(fuzz::bytes(data, size)))
        return 0;
    (void)bag.uuid();
    (void)bag.salt();
    (void)bag.dpsl();
    (void)bag.classKeys().size();
    // Unlocking runs the bag's own iteration counts; only cheap ones are
    // tried so that the fuzzer keeps its pace (the counts are bounded by
    // the parser itself).
    if (bag.iterations() <= 64 && (!bag.hasDoubleProtection() || bag.dpic() <= 64)) {
        QMap<quint32, QByteArray> keys;
        bag.unlock(QByteArray("password"), &keys);
        const QByteArray tail = fuzz::bytes(data, size).right(44);
        BackupKeyBag::unwrapWithClass(keys, tail);
    }
    return 0;
}
