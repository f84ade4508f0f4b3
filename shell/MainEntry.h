#pragma once

#include <functional>

// Runs the whole program; returns the event loop's exit code (741: restart).
int runMainEntry(int argc, char** argv);

namespace mainentry {
// Test seam: called right before the event loop starts.
void setBeforeExecHook(std::function<void()> hook);
// The splash program's file name.
extern const char* const kSplashProgram;
// Checks that the device service (usbmuxd) answers; only logs the outcome.
void startAppleMobileDeviceService();
void frameworkLogHook(const char* line);
}
