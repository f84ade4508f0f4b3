// Linked into every test program that can reach the device layer: no test
// ever talks to a real device, whatever is plugged into the machine.

#include "CDevice.h"

namespace {

struct DeviceSeam {
    DeviceSeam() { CDevice::setRealDevicesAllowed(false); }
};

DeviceSeam g_deviceSeam;

} // namespace
