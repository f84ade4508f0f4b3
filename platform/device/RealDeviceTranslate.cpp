/*
 * Turns raw answers into the backend's own terms: lockdownd errors become a Trust, plist
 * dictionaries become a DeviceInfo, USB modes become a device status, and the text of the backup
 * program becomes percentages and a BackupResult. Most of it is free functions that keep no state;
 * Backup2Output is the exception and gathers its verdict over many feed() calls. Identity facts
 * from several sources meet in mergeDeviceInfo(), where an empty string or a zero means "not
 * known". Plists read from disk pass a check before libplist parses them.
 */
#include "RealDeviceTranslate.h"

#include "PlistCheck.h"
#include "PlistText.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

#include <plist/plist.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// Takes over the ownership of the plist: the holder frees the whole tree. Nodes fetched from it
// with plist_dict_get_item() belong to the tree, so they must not be freed and must not be used
// once the holder is gone.
PlistHolder holdPlist(void* plist)
{
    if (!plist)
        return {};
    return PlistHolder(plist, [](void* p) { plist_free(static_cast<plist_t>(p)); });
}

namespace RealDevice {

namespace {
// lockdownd_error_t values (libimobiledevice 1.3); kept here so that the
// translation builds and is tested without the library.
enum : int {
    kSuccess = 0,
    kPairingFailed = -4,
    kSslError = -5,
    kPasswordProtected = -17,
    kUserDeniedPairing = -18,
    kPairingDialogPending = -19,
    kMissingHostId = -20,
    kInvalidHostId = -21,
    kMissingPairRecord = -29,
    kInvalidPairRecord = -31,
    kEscrowLocked = -35,
};

// irecv_mode values (libirecovery 1.0).
enum : int {
    kRecovery1 = 0x1280,
    kRecovery4 = 0x1283,
    kWtf = 0x1222,
    kDfu = 0x1227,
};

QString stringValue(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    return plisttext::stringOf(node).trimmed();
}

// Gives 0 for a missing key, another node type or text that is no decimal number;
// mergeDeviceInfo() reads that 0 as "not known".
quint64 uintValue(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!node)
        return 0;
    if (plist_get_node_type(node) == PLIST_UINT) {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return v;
    }
    // Some devices and tools give it as decimal text.
    if (plist_get_node_type(node) == PLIST_STRING)
        return stringValue(dict, key).toULongLong();
    return 0;
}

bool isDict(const PlistHolder& p)
{
    return p && plist_get_node_type(static_cast<plist_t>(p.get())) == PLIST_DICT;
}

} // namespace

// Several errors fold into one state: a locked escrow bag and a password-protected device both ask
// for the passcode, and every kind of bad or missing pairing is NotPaired. A code not listed here
// counts as Unreachable, not as a pairing problem.
Trust trustOfLockdownError(int error)
{
    switch (error) {
    case kSuccess: return Trust::Trusted;
    case kPairingDialogPending: return Trust::PairingPending;
    case kPasswordProtected:
    case kEscrowLocked: return Trust::PasscodeRequired;
    case kUserDeniedPairing: return Trust::Denied;
    case kPairingFailed:
    case kSslError:
    case kMissingHostId:
    case kInvalidHostId:
    case kMissingPairRecord:
    case kInvalidPairRecord: return Trust::NotPaired;
    default: return Trust::Unreachable;
    }
}

bool trustMayChange(Trust trust)
{
    return trust == Trust::PairingPending || trust == Trust::PasscodeRequired || trust == Trust::NotPaired;
}

// A pending question, a refusal, a missing pairing and an unreachable lockdownd all end in the
// default, NoLockDown.
BackupResult backupBlockOf(Trust trust)
{
    switch (trust) {
    case Trust::Trusted: return BackupResult::OK;
    case Trust::PasscodeRequired: return BackupResult::Locked;
    default: return BackupResult::NoLockDown;
    }
}

const char* trustName(Trust trust)
{
    switch (trust) {
    case Trust::Trusted: return "trusted";
    case Trust::PairingPending: return "trust question pending on the device";
    case Trust::PasscodeRequired: return "device locked with a passcode";
    case Trust::Denied: return "trust denied on the device";
    case Trust::NotPaired: return "not paired";
    case Trust::Unreachable: return "lockdownd unreachable";
    }
    return "?";
}

int statusOfRecoveryMode(int mode)
{
    if (mode == kDfu || mode == kWtf)
        return DeviceDFU;
    // The four recovery modes are consecutive numbers, so 0x1281 and 0x1282 are covered by the
    // range although they have no constant.
    if (mode >= kRecovery1 && mode <= kRecovery4)
        return DeviceRecovery;
    return DeviceOther;
}

// Only reads the dictionary; the caller keeps owning it. Anything but a dictionary gives an empty
// DeviceInfo, which changes nothing when merged.
DeviceInfo deviceInfoFromValues(void* valuesDict)
{
    DeviceInfo info;
    plist_t dict = static_cast<plist_t>(valuesDict);
    if (!dict || plist_get_node_type(dict) != PLIST_DICT)
        return info;
    info.udid = stringValue(dict, "UniqueDeviceID");
    info.name = stringValue(dict, "DeviceName");
    info.productType = stringValue(dict, "ProductType");
    info.hardwareModel = stringValue(dict, "HardwareModel");
    info.version = stringValue(dict, "ProductVersion");
    info.serial = stringValue(dict, "SerialNumber");
    info.ecid = uintValue(dict, "UniqueChipID");
    return info;
}

// Merges from the weakest source to the strongest: the listed UDID, then the public values, then
// the full values, which count only when pairing succeeded. encrypted stays false unless the
// device is trusted and WillEncrypt is a true boolean.
LockdownReading readLockdownAnswer(const LockdownAnswer& answer, const QString& udid)
{
    LockdownReading r;
    r.info.udid = udid;
    if (!answer.reached) {
        r.trust = Trust::Unreachable;
        return r;
    }
    if (isDict(answer.publicValues))
        mergeDeviceInfo(r.info, deviceInfoFromValues(answer.publicValues.get()));
    r.trust = trustOfLockdownError(answer.pairError);
    if (r.trust == Trust::Trusted) {
        if (isDict(answer.values))
            mergeDeviceInfo(r.info, deviceInfoFromValues(answer.values.get()));
        if (isDict(answer.backupDomain)) {
            plist_t node = plist_dict_get_item(static_cast<plist_t>(answer.backupDomain.get()), "WillEncrypt");
            if (node && plist_get_node_type(node) == PLIST_BOOLEAN) {
                uint8_t b = 0;
                plist_get_bool_val(node, &b);
                r.encrypted = b != 0;
            }
        }
    }
    // The device is known by the UDID it was listed with.
    if (!udid.isEmpty())
        r.info.udid = udid;
    return r;
}

QString ServiceAddress::text() const
{
    return isUnix() ? unixPath : QStringLiteral("%1:%2").arg(host).arg(port);
}

// "UNIX:/tmp/mux" gives the path "/tmp/mux", and "localhost:27015" gives that host and port. The
// last colon splits, so a host may contain colons itself. Text without a usable port, such as
// "host:0", "host:70000" or ":5000", falls through to the default socket, so the result has either
// a path or a host.
ServiceAddress serviceAddress(const QByteArray& env)
{
    ServiceAddress a;
    const QString v = QString::fromLocal8Bit(env).trimmed();
    if (v.startsWith(QLatin1String("UNIX:"), Qt::CaseInsensitive)) {
        a.unixPath = v.mid(5);
    } else if (!v.isEmpty()) {
        const int colon = v.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const uint port = colon > 0 ? v.mid(colon + 1).toUInt(&ok) : 0;
        if (ok && port > 0 && port < 65536) {
            a.host = v.left(colon);
            a.port = quint16(port);
        }
    }
    if (!a.isUnix() && a.host.isEmpty())
        a.unixPath = QStringLiteral("/var/run/usbmuxd");
    return a;
}

ServiceAddress serviceAddressFromEnvironment()
{
    return serviceAddress(qgetenv("USBMUXD_SOCKET_ADDRESS"));
}

bool serviceAnswers(const ServiceAddress& address, int timeoutMs)
{
    // Waits in the calling thread for up to timeoutMs; the connection is only a probe and is
    // dropped at once.
    if (!address.isUnix()) {
        QTcpSocket socket;
        socket.connectToHost(address.host, address.port);
        const bool ok = socket.waitForConnected(timeoutMs);
        socket.abort();
        return ok;
    }
    const QByteArray path = QFile::encodeName(address.unixPath);
    sockaddr_un sa {};
    // sun_path must also hold the closing zero, which the zeroed structure supplies, so a path
    // that fills the array completely is already too long.
    if (path.size() >= int(sizeof(sa.sun_path)))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sa.sun_family = AF_UNIX;
    memcpy(sa.sun_path, path.constData(), size_t(path.size()));
    // The socket does not block, so connect() returns at once. errno has to be read before
    // close(), which may overwrite it.
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    // A full listen queue answers EAGAIN: the service is there, only busy.
    const bool ok = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return ok;
}

// ------------------------------------------------------------ backup output

QList<int> Backup2Output::feed(const QByteArray& bytes)
{
    m_reported.clear();
    m_pending += bytes;
    // Progress bars are redrawn with a carriage return, messages end with a
    // line feed: both end a line here.
    int start = 0;
    for (int i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (c == '\r' || c == '\n') {
            line(QString::fromUtf8(m_pending.mid(start, i - start)));
            start = i + 1;
        }
    }
    m_pending.remove(0, start);
    return m_reported;
}

// The first named failure wins. A general line such as "Backup Failed" after an ErrorCode 105
// leaves the result at NoSpace.
void Backup2Output::fail(BackupResult result)
{
    if (m_namedFailure)
        return;
    m_namedFailure = true;
    m_failure = result;
}

// Sorts one line by its shape, from the narrowest match to the widest: progress bar, success line,
// known failures, then any line that begins like an error. Text that matches none of them is
// ignored.
void Backup2Output::line(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return;
    // The overall bar ends with "Finished"; a bar with sizes is one file's.
    static const QRegularExpression overall(QStringLiteral("^\\[[= ]*\\]\\s*(\\d{1,3})%\\s*Finished$"));
    // "[=====     ] 45% Finished" gives 45. A redrawn bar with an unchanged number is not reported
    // again, and the bound is needed because three digits can go up to 999.
    const QRegularExpressionMatch bar = overall.match(text);
    if (bar.hasMatch()) {
        const int percent = qBound(0, bar.captured(1).toInt(), 100);
        if (percent != m_percent)
            m_reported << percent;
        m_percent = percent;
        return;
    }
    if (text.startsWith(QLatin1Char('[')))
        return;
    if (text == QLatin1String("Backup Successful.")) {
        m_succeeded = true;
        return;
    }

    static const QRegularExpression lockdown(QStringLiteral("Could not connect to lockdownd, error code (-?\\d+)"));
    static const QRegularExpression deviceError(QStringLiteral("^ErrorCode (\\d+):\\s*(.*)$"));
    QRegularExpressionMatch m;
    if ((m = lockdown.match(text)).hasMatch()) {
        m_errors << text;
        const BackupResult block = backupBlockOf(trustOfLockdownError(m.captured(1).toInt()));
        // The line itself says that the connection failed, so a code that translates to OK must
        // still end as a failure.
        fail(block == BackupResult::OK ? BackupResult::NoLockDown : block);
    } else if (text.startsWith(QLatin1String("No device found"))) {
        m_errors << text;
        fail(BackupResult::DeviceDrop);
    } else if (text.startsWith(QLatin1String("User has cancelled the backup process on the device"))) {
        m_errors << text;
        fail(BackupResult::UserCancel);
    } else if ((m = deviceError.match(text)).hasMatch()) {
        m_errors << text;
        const int code = m.captured(1).toInt();
        const QString what = m.captured(2);
        // 105: the computer reported too little free space for the backup.
        if (code == 105 || what.contains(QLatin1String("space"), Qt::CaseInsensitive))
            fail(BackupResult::NoSpace);
        else if (what.contains(QLatin1String("locked"), Qt::CaseInsensitive)
                 || what.contains(QLatin1String("passcode"), Qt::CaseInsensitive))
            fail(BackupResult::Locked);
        else
            fail(BackupResult::Fail);
    } else if (text.startsWith(QLatin1String("ERROR")) || text.startsWith(QLatin1String("Could not"))
               || text.startsWith(QLatin1String("Backup Failed")) || text.startsWith(QLatin1String("Received an error"))) {
        m_errors << text;
        fail(BackupResult::Fail);
    }
}

// Reads no more than maxBytes, which bounds the memory used and keeps the size within the 32 bits
// that libplist takes.
PlistHolder readPlistDict(const QString& path, qint64 maxBytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.read(maxBytes);
    // The files of a backup being written are outside input as well.
    if (!plistcheck::safeToParse(data, plistcheck::kMaxNesting))
        return {};
    plist_t root = nullptr;
    if (data.startsWith("bplist00"))
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    // The holder is made before the type is checked, so a root of another type is freed too.
    PlistHolder hold = holdPlist(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return {};
    return hold;
}

bool snapshotFinished(const QString& backupDir)
{
    const PlistHolder hold = readPlistDict(backupDir + QStringLiteral("/Status.plist"), 1 << 20);
    const plist_t root = static_cast<plist_t>(hold.get());
    if (!root)
        return false;
    return stringValue(root, "SnapshotState") == QLatin1String("finished");
}

// A later source can correct a fact but not erase it: merging a name of "" over "Phone" leaves
// "Phone".
void mergeDeviceInfo(DeviceInfo& into, const DeviceInfo& from)
{
    auto take = [](QString& a, const QString& b) {
        if (!b.isEmpty())
            a = b;
    };
    take(into.udid, from.udid);
    take(into.name, from.name);
    take(into.productType, from.productType);
    take(into.hardwareModel, from.hardwareModel);
    take(into.version, from.version);
    take(into.serial, from.serial);
    if (from.ecid)
        into.ecid = from.ecid;
}

} // namespace RealDevice
