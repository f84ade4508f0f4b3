#pragma once
// What a simulated device does when it is asked something: the answers its
// backups and restore sessions give, and what its backups and a direct scan
// in scanning mode read. Shared by the parts of SimulatedDevices.

#include "DeviceBackend.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One file a device's backups hold.
struct SimBackupFile {
    QString domain;
    QString relativePath;
    QByteArray content;
};

struct SimBehaviour {
    QString password;
    bool trusted = true;
    bool locked = false;
    qint64 backupSize = 64 * 1024;
    QList<SimBackupFile> files;
    // What of the scenario's backup content a simulated backup cannot hold
    // (beyond its count or size limit), "" when it holds it all: such a
    // backup fails rather than leave it out without a word.
    QString contentTooLarge;
    ScanningModeSource scanning;
};
