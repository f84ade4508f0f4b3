// The firmware catalogue ("device.xml" from the server, and its data copy):
// parsing it and every question the repair page asks of it.
#include "DeviceIpswUrlHelper.h"
#include "FuzzSupport.h"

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
    DeviceIpswUrlHelper::resetCatalogue();
    if (!DeviceIpswUrlHelper::parseCatalogue(QString::fromUtf8(fuzz::bytes(data, size))))
        return 0;
    DeviceIpswUrlHelper helper;
    int asked = 0;
    for (const QString& device : helper.deviceNames()) {
        for (const QString& type : helper.deviceTypes(device)) {
            for (const QString& a : helper.deviceANumbers(device, type)) {
                for (const QString& version : helper.firmwareVersions(device, type, a)) {
                    QString key, url, hash;
                    helper.findIpsw(device, type, a, version, key, url, hash);
                    if (++asked > 200)
                        return 0;
                }
            }
        }
    }
    (void)helper.urlHashMap().size();
    return 0;
}
