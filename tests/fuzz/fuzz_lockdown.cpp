// lockdownd's answers (the value dictionaries without and with pairing, and
// the backup domain), and the property lists read from a device's backup
// folder while it is written.
#include "DeviceLib.h"
#include "FuzzSupport.h"
#include "PlistCheck.h"
#include "RealDeviceTranslate.h"

#include <plist/plist.h>

namespace {

// lockdownd's answers reach this program already parsed, by libimobiledevice;
// only lists that library would hand over whole are made here (libplist's
// own recursion is not what this target looks at).
PlistHolder plistOf(const QByteArray& bytes)
{
    plist_t p = nullptr;
    if (!bytes.isEmpty() && plistcheck::safeToParse(bytes, plistcheck::kMaxNesting))
        plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &p);
    return p ? holdPlist(p) : PlistHolder();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QList<QByteArray> parts = fuzz::pieces(data + 1, size - 1);
    LockdownAnswer answer;
    answer.reached = data[0] & 1;
    answer.pairError = (data[0] & 2) ? 0 : -int(data[0] >> 2);
    answer.publicValues = plistOf(parts.value(0));
    answer.values = plistOf(parts.value(1));
    answer.backupDomain = plistOf(parts.value(2));
    const RealDevice::LockdownReading r =
        RealDevice::readLockdownAnswer(answer, QStringLiteral("00008030-001A2B3C4D5E6F70"));
    (void)r.info.name;
    if (answer.values)
        (void)RealDevice::deviceInfoFromValues(answer.values.get());

    const QString dir = fuzz::freshDir(QStringLiteral("backup"));
    fuzz::writeInput(parts.value(0), QStringLiteral("backup/Status.plist"));
    (void)RealDevice::readPlistDict(dir + QStringLiteral("/Status.plist"), 1 << 20);
    (void)RealDevice::snapshotFinished(dir);
    return 0;
}
