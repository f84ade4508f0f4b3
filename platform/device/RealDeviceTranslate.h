#pragma once
// What the real-device backend makes of the libraries' answers: lockdownd
// values and errors, recovery modes, the device service's address and the
// output of the idevicebackup2 program. Plain functions without hardware,
// so each translation is tested on recorded answers.

#include "DeviceBackend.h"
#include "DeviceLib.h"

#include <QByteArray>
#include <QString>

namespace RealDevice {

// Where the pairing between this computer and a device stands.
enum class Trust {
    Trusted,          // paired: every service can be used
    PairingPending,   // the "Trust this computer?" question waits on the device
    PasscodeRequired, // the device must be unlocked before it pairs
    Denied,           // the user answered "Don't Trust"
    NotPaired,        // no valid pairing (forgotten, invalid or not yet asked)
    Unreachable,      // lockdownd did not answer at all
};

Trust trustOfLockdownError(int lockdownError);
// True while the state can change without the cable being touched (the
// user answers the question or unlocks the device): worth asking again.
bool trustMayChange(Trust trust);
// The answer a backup gets in this state before any data moves; OK when
// nothing is in the way.
BackupResult backupBlockOf(Trust trust);
const char* trustName(Trust trust);

// DeviceStatus of a device that libirecovery sees in this mode.
int statusOfRecoveryMode(int irecvMode);

struct LockdownReading {
    DeviceInfo info;
    Trust trust = Trust::Unreachable;
    bool encrypted = false; // the device encrypts its backups
};
// Reads the device's identity and trust from lockdownd's answer. udid is the
// one usbmuxd listed, used where lockdownd does not say.
LockdownReading readLockdownAnswer(const LockdownAnswer& answer, const QString& udid);
// The identity fields of one lockdownd value dictionary (plist_t).
DeviceInfo deviceInfoFromValues(void* valuesDict);
// Takes every fact `from` knows over `into`; an empty or zero fact keeps the old one.
void mergeDeviceInfo(DeviceInfo& into, const DeviceInfo& from);

// Address of the device service as libusbmuxd finds it: the environment
// variable USBMUXD_SOCKET_ADDRESS ("UNIX:/path" or "host:port"), else the
// socket /var/run/usbmuxd.
struct ServiceAddress {
    QString unixPath;
    QString host;
    quint16 port = 0;
    bool isUnix() const { return !unixPath.isEmpty(); }
    QString text() const;
};
ServiceAddress serviceAddress(const QByteArray& envValue);
ServiceAddress serviceAddressFromEnvironment();
// True when something accepts connections there. A Unix socket is tried
// without waiting; a TCP address waits up to timeoutMs (worker threads only).
bool serviceAnswers(const ServiceAddress& address, int timeoutMs = 1000);

// Reads the output of "idevicebackup2 backup" as it arrives.
class Backup2Output {
public:
    // Takes the next piece of output; returns the overall percentages it
    // reported, in order.
    QList<int> feed(const QByteArray& bytes);
    // Overall progress 0..100, -1 before the device reported any.
    int percent() const { return m_percent; }
    // The program printed its success line (the snapshot was finished).
    bool succeeded() const { return m_succeeded; }
    // The first failure the output named; Fail when it named none.
    BackupResult failure() const { return m_failure; }
    bool namedFailure() const { return m_namedFailure; }
    // The lines that explain a failure, for the log.
    QStringList errorLines() const { return m_errors; }

private:
    void line(const QString& text);
    void fail(BackupResult result);

    QByteArray m_pending;
    QList<int> m_reported;
    int m_percent = -1;
    bool m_succeeded = false;
    bool m_namedFailure = false;
    BackupResult m_failure = BackupResult::Fail;
    QStringList m_errors;
};

// A plist file whose root is a dictionary (binary or XML, at most maxBytes
// read); null when the file is missing, cut or of another shape.
PlistHolder readPlistDict(const QString& path, qint64 maxBytes);
// "SnapshotState" of <backupDir>/Status.plist is "finished".
bool snapshotFinished(const QString& backupDir);

} // namespace RealDevice
