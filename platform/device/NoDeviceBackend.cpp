/*
 * Stands in where devices cannot be reached: the list stays empty, and each operation emits its
 * failure before the call returns.
 */
#include "NoDeviceBackend.h"

#include "Log.h"

bool NoDeviceBackend::startMonitor(const QString& firmwareAddress)
{
    Q_UNUSED(firmwareAddress)
    Log("Device", 1, "no device support in this build: no device will be listed");
    return false;
}

QString NoDeviceBackend::serviceProblem() const
{
    return tr("This copy of the program was built without device access (libimobiledevice), "
              "so no device can appear.");
}

// The run id goes back unchanged, so the receiver can match this answer to the backup it started.
void NoDeviceBackend::startBackup(quint64 run, _device_st* device, const BackupRequest& request)
{
    Q_UNUSED(device)
    Q_UNUSED(request)
    emit backupFinished(run, BackupResult::NoExe);
}

void NoDeviceBackend::reboot(_device_st* device)
{
    Q_UNUSED(device)
    emit rebootFinished(-1);
}

void NoDeviceBackend::inject(_device_st* device)
{
    Q_UNUSED(device)
    emit injectFinished(-1);
}
