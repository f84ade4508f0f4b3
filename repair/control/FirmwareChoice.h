#pragma once
// What the user's device and firmware choice come to: the catalogue's names
// for the device, the firmware's address and SHA-1, and where its file and
// folder lie. A plain value: the repair page keeps one, the work gets copies.

#include <QString>

struct FirmwareChoice {
    QString deviceName;
    QString deviceType;
    QString aNumber;
    QString version;
    QString typeKey;
    QString ipswUrl;
    QString ipswHash;
    QString folder;   // the firmware folder of this choice
    QString file;     // the firmware file the run uses
    QString selected; // a file chosen with Select, when there is one
};
