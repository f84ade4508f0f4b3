#pragma once
// Decides, file by file, whether a file of a backup belongs to one of the
// wanted data kinds (CloudDataType codes). The library asks it once per file
// while it builds a download list, from the thread that asked for the list.

#include "DeviceBackup.h"

#include <QSet>

class DataTypeQuery {
public:
    virtual ~DataTypeQuery() = default;
    virtual bool query(const QSet<int>& kinds, const DeviceBackup::_ICloudFile& file) = 0;
};
