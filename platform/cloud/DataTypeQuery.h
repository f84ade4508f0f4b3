#pragma once
// Decides, file by file, whether a file of a backup belongs to one of the
// wanted data kinds (CloudDataType codes). While it builds a download list
// the library asks it for every file once per wanted kind (a set of one
// kind), so that it knows which kinds each file belongs to; always from the
// thread that asked for the list.

#include "DeviceBackup.h"

#include <QSet>

class DataTypeQuery {
public:
    virtual ~DataTypeQuery() = default;
    virtual bool query(const QSet<int>& kinds, const DeviceBackup::_ICloudFile& file) = 0;
};
