#pragma once
// A fresh simulation behind CDevice for each test, and the devices it
// plugs in; used by the tests of the device page and of its controller.

#include "CDevice.h"
#include "DeviceBackend.h"
#include "SimulatedDevices.h"

inline SimulatedDevices* freshDevices()
{
    SimulatedDevices* sim = SimulatedDevices::install();
    sim->setTiming(20, 5);
    CDevice::instance()->setEnabledAutoCurrentDevice(true);
    return sim;
}

inline DeviceInfo deviceInfo(const QString& udid, quint64 ecid, const QString& type = QStringLiteral("iPhone 7"),
                             const QString& version = QStringLiteral("12.4.1"))
{
    DeviceInfo info;
    info.udid = udid;
    info.name = QStringLiteral("Phone ") + udid;
    info.type = type;
    info.version = version;
    info.serial = QStringLiteral("SN") + udid;
    info.ecid = ecid;
    return info;
}

// The device layer's signal for a device reaching this status.
inline const char* statusSignal(int status)
{
    switch (status) {
    case DeviceOff: return SIGNAL(sgDeviceOff());
    case DeviceNormal: return SIGNAL(sgDeviceOnNormal());
    case DeviceDFU: return SIGNAL(sgDeviceOnDFU());
    case DeviceRecovery: return SIGNAL(sgDeviceOnRecovery());
    case DeviceRamdisk: return SIGNAL(sgDeviceOnRamdisk());
    default: return SIGNAL(sgDeviceOnOther());
    }
}
