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
};
