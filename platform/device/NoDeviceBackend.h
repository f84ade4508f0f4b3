#pragma once
// The backend of a build without the device libraries: watching cannot
// start, serviceProblem() says why, and every operation that still gets
// here fails cleanly with its one answer.

#include "DeviceBackend.h"

class NoDeviceBackend : public DeviceBackend {
    Q_OBJECT
public:
    explicit NoDeviceBackend(QObject* parent = nullptr) : DeviceBackend(parent) {}

    bool startMonitor(const QString& firmwareAddress) override;
    QString serviceProblem() const override;
    QList<_device_st*> devices() const override { return {}; }
    void startBackup(quint64 run, _device_st* device, const BackupRequest& request) override;
    void pauseBackup(bool pause) override { Q_UNUSED(pause) }
    void stopBackup() override {}
    void reboot(_device_st* device) override;
    void inject(_device_st* device) override;
    void shutdown() override {}
};
