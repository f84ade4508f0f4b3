#pragma once
// The application's writable data folder. Replaceable for tests.

#include <QString>

namespace os {

// The writable application data location ("/" separators), or the test
// override. Not created here.
QString dataFolder();
// Test seam: empty goes back to the system location.
void setDataFolder(const QString& path);

} // namespace os
