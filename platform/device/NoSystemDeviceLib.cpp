// This build has no device libraries.

#include "DeviceLib.h"

std::shared_ptr<DeviceLib> makeSystemDeviceLib()
{
    return nullptr;
}
