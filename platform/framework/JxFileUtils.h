#pragma once

#include <QString>

class JxFileUtils {
public:
    // True when a file can really be created in the folder (the permission
    // bits alone are not trusted: root ignores them, and ACLs add rules).
    static bool isFolderPathWritable(const QString& path);
};
