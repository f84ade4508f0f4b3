/*
 * Reports an empty backup list: the count is 0 and the other calls do nothing.
 */
#include "BackupReaderAccess.h"

namespace backupreader {
void acquireManager() {}
void releaseManager() {}
unsigned int numberOfBackups() { return 0; }
void initFileFilter(const QString&) {}
}
