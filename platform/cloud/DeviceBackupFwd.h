#pragma once
// One iCloud backup of an account, owned by the cloud-backup library; the
// screens only pass it on by pointer.

#include <QMetaType>

class DeviceBackup;
Q_DECLARE_OPAQUE_POINTER(DeviceBackup*)
