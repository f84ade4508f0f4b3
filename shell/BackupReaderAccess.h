#pragma once
// What the main window needs of the backup reader's backup list.

#include <QString>

namespace backupreader {
void acquireManager();
void releaseManager();
unsigned int numberOfBackups();
void initFileFilter(const QString& iniPath);
}
