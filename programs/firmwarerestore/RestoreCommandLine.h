#pragma once
// The firmware-restore program's command line and exit codes.
//
//   kalderon-firmware-restore <ECID> <firmware folder> <minutes>
//
// ECID     the device's ECID in plain decimal (unsigned 64-bit, no sign, no
//          leading zeros, not 0).
// folder   the unpacked firmware: a folder holding Restore.plist or
//          BuildManifest.plist. The repair's standard mode prepares it for an
//          update that keeps the device's data (the file ".kalderon-update"
//          in it); without that the device is erased and restored.
// minutes  the longest the whole restore may take, waiting for the device
//          included (1 to 1440); the repair pages pass 30. When it has
//          passed the restore is abandoned and the program ends with
//          TimedOut.
//
// Standard output carries one progress marker a line, flushed at once:
// "op:0:NN " while preparing, "op:13:NN " while the filesystem is sent,
// "op:14:NN " while it is verified, "op:18:NN " while firmware is flashed
// (NN a percentage), "op:N " when the device starts another operation N, and
// "Successful" once the restore is done. Messages for people go to standard
// error.

#include <QString>
#include <QStringList>

namespace firmwarerestore {

enum ExitCode {
    Restored = 0,
    Failed = 1,        // the device refused or failed the restore
    BadArguments = 2,  // the command line is not the one above
    NoTool = 3,        // idevicerestore is not installed or does not start
    ToolFailed = 4,    // idevicerestore ended without restoring
    TimedOut = 5,      // the time limit passed; the restore was abandoned
    ConnectionLost = 6 // the simulated device could not be reached, or
                       // its connection broke off
};

struct CommandLine {
    quint64 ecid = 0;
    QString folder;  // absolute
    int minutes = 0;
    bool keepData = false; // the folder was prepared for an update
};

// Reads the three arguments (without the program name). On a fault returns
// false and says why in *error.
bool parseCommandLine(const QStringList& args, CommandLine* out, QString* error);

// idevicerestore's arguments for a restore of the device with that ECID
// from that folder: an update that keeps the device's data when the folder
// was prepared for one, else an erasing restore.
QStringList idevicerestoreArguments(const CommandLine& command);

// A plain decimal unsigned 64-bit number, not 0: digits only, no sign, no
// leading zeros, no blanks.
bool parseEcid(const QString& text, quint64* out);

} // namespace firmwarerestore
