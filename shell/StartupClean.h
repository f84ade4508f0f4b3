#pragma once
// What runs that have gone (killed, crashed) left in the working folder,
// removed at start-up, once the single-instance guard has let this run in.
#include <QString>

namespace startupclean {
// In `tmpFolder`: the device layer's device backups ("DeviceBackup"), when
// no other live run works in that folder (another data folder may name the
// same one: each run holds a shared lock on ".kalderon-run.lock" there for
// its life), and the opened local backups ("tmp/Backup/<id>") no live run
// holds. Blocks while it removes: for Async::run's work and for tests.
void removeLeftovers(const QString& tmpFolder);
// removeLeftovers on the program's working folder, in the background.
void start();
}
