#pragma once
// The phone the backup tests back up: freshly installed simulated devices
// (quick steps) with one iPhone 7 plugged in. The caller waits for it to
// become the current device in normal mode.

#include "CDevice.h"
#include "SimulatedDevices.h"

struct BackupPhone {
    SimulatedDevices* sim = nullptr;
    _device_st* phone = nullptr;
    int monitor = -1; // what starting the device monitor answered (0: started)
};

inline BackupPhone plugInBackupPhone(const QString& udid, const QString& name)
{
    BackupPhone plugged;
    plugged.sim = SimulatedDevices::install();
    plugged.sim->setTiming(5, 10);
    plugged.monitor = CDevice::instance()->startMonitor(QString());
    DeviceInfo info;
    info.udid = udid;
    info.name = name;
    info.productType = QStringLiteral("iPhone9,1");
    info.version = QStringLiteral("15.7");
    info.serial = QStringLiteral("F2LXK0AAHG7F");
    plugged.phone = plugged.sim->addDevice(info);
    return plugged;
}
