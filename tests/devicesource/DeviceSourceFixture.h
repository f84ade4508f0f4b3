#pragma once
// Shared helpers of the device-source tests: a fresh simulation behind
// CDevice for each test, and lookups of the start screen's named widgets.

#include "CDevice.h"
#include "DeviceBackend.h"
#include "SimulatedDevices.h"
#include "frmRecoverStartup.h"

#include <QStackedWidget>
#include <QtTest>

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

inline QString devicePage(const frmRecoverStartup& screen)
{
    return screen.findChild<QStackedWidget*>(QStringLiteral("stackedFromiPhone"))->currentWidget()->objectName();
}

template <typename T>
T* child(const frmRecoverStartup& screen, const char* name)
{
    T* w = screen.findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}
