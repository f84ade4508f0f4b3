/*
 * Shared fallbacks for device backends: the display name comes from the first source that is not
 * empty, and record writing gets a refusing writer instead of null.
 */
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

std::shared_ptr<DeviceRecordWriter> DeviceBackend::openRecordWriter(_device_st* device)
{
    Q_UNUSED(device)
    return std::make_shared<RefusingRecordWriter>(RecordWriteResult::NotSupported);
}
