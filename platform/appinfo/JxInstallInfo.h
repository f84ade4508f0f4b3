#pragma once
// Installed copies of the maker's other products. This platform keeps no
// installation records, so nothing counts as installed unless a test says
// so; a product is then offered through its download address.

#include <QString>

class JxInstallInfo {
public:
    // Path of the newest installed copy of the product, or empty.
    static QString latestVersion(const QString& productId);
    // Test seam: pretend that productId is installed at path (empty path:
    // forget it).
    static void setInstalledForTest(const QString& productId, const QString& path);
};
