#pragma once
// The logging library: one log file with a size limit, a level filter and
// printf-style lines. Thread-safe. Level 1 is information, 2 an error.

#include <cstddef>

// Opens (or switches to) the log file. pathLocal8Bit is in the local 8-bit
// encoding. When the file grows past maxBytes it is renamed to "<path>.1"
// (replacing an older one) and a new file is started.
void SetLogfile2(const char* pathLocal8Bit, unsigned int maxBytes);
// Lines below this level are dropped.
void SetLogLevel(int level);
void Log(const char* tag, int level, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

namespace kal_log {
// Test and diagnostics helpers.
const char* currentLogFile();
int currentLogLevel();
// Closes the file; further lines go nowhere until SetLogfile2 is called again.
void closeLog();
// Writes an already formatted line without taking the lock: only for the
// crash handler, which may run while another thread holds it.
void writeRawUnlocked(const char* tag, int level, const char* text);
// After a fatal signal: lines are written without waiting for the lock,
// which the crashing thread may hold.
void setCrashMode(bool on);
}
