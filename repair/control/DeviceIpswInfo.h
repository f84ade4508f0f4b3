#pragma once
// One record of the firmware catalogue.

#include <QString>

struct DeviceIpswInfo {
    QString device;
    QString type;
    QString typekey;
    QString model;
    QString version;
    QString url;
    QString hash;
    QString idfcode;
    // The firmware file's size in bytes when the catalogue gives it ("size"),
    // else 0: a download of it never grows past it.
    qint64 size = 0;
};
