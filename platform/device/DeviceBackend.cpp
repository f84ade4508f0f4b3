#include "DeviceBackend.h"

#include "ProductTypes.h"

QString deviceDisplayType(const _device_st* device)
{
    if (!device)
        return {};
    if (!device->forcedType.isEmpty())
        return device->forcedType;
    if (!device->info.type.isEmpty())
        return device->info.type;
    return ProductTypes::nameOf(device->info.productType);
}
