#pragma once
// What runs that have gone (killed, crashed) left in the working folder,
// removed at start-up, once the single-instance guard has let this run in.
#include <QDateTime>
#include <QString>

namespace startupclean {
// In `tmpFolder`: the device layer's device backups ("DeviceBackup"), when
// no other live run works in that folder (another data folder may name the
// same one: each run holds a shared lock on ".kalderon-run.lock" there for
// its life), with the reviews' working folders ("tmp/<name>"), the
// decrypted copies of password checks ("iTunesDecry") and the WhatsApp cache
// last changed before `runStart`; and the opened local backups
// ("tmp/Backup/<id>") no live run holds. Blocks while it removes: for
// Async::run's work and for tests.
void removeLeftovers(const QString& tmpFolder, const QDateTime& runStart);
// removeLeftovers on the program's working folder, in the background.
void start();
}
