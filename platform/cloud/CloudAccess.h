#pragma once
// What the iCloud side offers without a connection.

#include "DataTypeId.h"

#include <QSet>

class CloudAccess {
public:
    // Every cloud data-kind code (CloudDataType) a backup can be downloaded with.
    static QSet<int> getAllDataTypes()
    {
        QSet<int> all;
        for (int code = 0; code < CDT_Count; ++code)
            all.insert(code);
        return all;
    }
};
