#pragma once
// Process-wide crash handler: on a fatal signal it writes the stack and the
// memory figures into the log, then lets the signal take its default course.

namespace crash {
constexpr int EXCEPTION_EXECUTE_HANDLER = 1;

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate signal stack, and loads the stack-trace module from the folder
// given (the program folder of resourcepaths).
void install(const char* moduleFolderLocal8Bit);
// The filter body: logs stack and memory; returns EXCEPTION_EXECUTE_HANDLER.
int crashExceptionFilter(void* context);
void logStackTraceLine(const char* line);
// Memory figures as the crash report writes them (also used by tests).
void logMemoryFigures();
} // namespace crash
