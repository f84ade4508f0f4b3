/*
 * Answers which mounted volumes may hold working folders, which volume a path lies on and how much
 * is free there. Callers go through volumes(), which hands out a replacement provider if one is
 * set and otherwise a single provider built on QStorageInfo. Its listing passes the mounts through
 * the file system filter and marks removable media by mount point or by walking sysfs. Path
 * queries first climb to the nearest existing ancestor, so they also work for folders not yet
 * created. The replacement pointer and the home-only flag are the shared state, and both are
 * atomic.
 */
#include "OsVolumes.h"

#include <QAtomicPointer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>

namespace os {

VolumeProvider::~VolumeProvider() = default;

// An unknown (empty) type counts as excluded. The "fuse" prefix catches names the set lacks, such
// as "fuse.sshfs" and "fuseblk", so a disk mounted through a FUSE driver is refused too.
bool isExcludedFileSystem(const QByteArray& fsType, const QByteArray& device)
{
    static const QSet<QByteArray> excluded = {
        "tmpfs", "devtmpfs", "ramfs", "overlay", "overlayfs", "aufs", "squashfs", "iso9660",
        "udf", "erofs", "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph",
        "glusterfs", "9p", "virtiofs", "davfs", "sshfs", "proc", "sysfs", "cgroup", "cgroup2",
        "devpts", "mqueue", "debugfs", "tracefs", "securityfs", "pstore", "bpf", "autofs",
        "hugetlbfs", "configfs", "fusectl", "binfmt_misc", "efivarfs", "nsfs", "rpc_pipefs"};
    const QByteArray t = fsType.toLower();
    if (t.isEmpty() || excluded.contains(t) || t.startsWith("fuse"))
        return true;
    // "server:/export" and "//server/share" are network shares whatever the type says.
    if (device.startsWith("//") || device.contains(":/"))
        return true;
    return false;
}

namespace {

// A file that is missing or can't be read counts as "no". Trimming removes the newline sysfs puts
// after the value.
bool readsOne(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(8).trimmed() == "1";
}

// One block device (its sysfs folder under sysBlock): removable, on a bus
// of media that come and go, or mapped onto such a device. depth bounds the
// walk down a stack of mapped devices.
bool isRemovableBlock(const QString& sysBlock, const QString& name, int depth)
{
    // The name becomes part of a path, so a slash or leading dot must not lead out of sysBlock.
    // Depth starts at 0, so at most five levels of a stack are looked at.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')) || depth > 4)
        return false;
    const QString entry = sysBlock + QLatin1Char('/') + name;
    // Entries in /sys/class/block are links into the device tree. Only the resolved path shows the
    // buses above the device and puts a partition inside its disk's folder, and the checks below
    // need both.
    QString real = QFileInfo(entry).canonicalFilePath();
    if (real.isEmpty())
        return false;
    if (readsOne(real + QStringLiteral("/removable")))
        return true;
    // A partition's folder lies inside its disk's.
    if (QFileInfo::exists(real + QStringLiteral("/partition"))
        && readsOne(QFileInfo(real).path() + QStringLiteral("/removable")))
        return true;
    // USB disks often report "removable" as 0, so the bus names in the path decide as well.
    if (real.contains(QLatin1String("/usb")) || real.contains(QLatin1String("/mmc_host/"))
        || real.contains(QLatin1String("/memstick")))
        return true;
    // For a mapped device such as dm-0, "slaves" names the devices beneath it. One removable
    // device among them is enough.
    const QStringList under = QDir(entry + QStringLiteral("/slaves")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& s : under) {
        if (isRemovableBlock(sysBlock, s, depth + 1))
            return true;
    }
    return false;
}

} // namespace

bool isRemovableVolume(const QString& rootPath, const QByteArray& device, const QString& sysBlock)
{
    const QString root = QDir::cleanPath(rootPath);
    if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")))
        return true;
    if (!device.startsWith('/'))
        return false; // not a block device (a subvolume, a pool's data set)
    // "/dev/disk/by-uuid/…" and "/dev/mapper/…" are links to the kernel's name.
    const QString dev = QFileInfo(QString::fromLocal8Bit(device)).canonicalFilePath();
    // A link such as /dev/mapper/x resolves to /dev/dm-0, and "dm-0" is the name looked up in
    // sysfs.
    return !dev.isEmpty() && isRemovableBlock(sysBlock, QFileInfo(dev).fileName(), 0);
}

QString nearestExistingPath(const QString& path)
{
    if (path.trimmed().isEmpty())
        return QString();
    // A relative path is taken from the current directory.
    QString p = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
    // With only /home/u existing, /home/u/a/b climbs through /home/u/a to /home/u. A parent equal
    // to the path itself means the top was reached, which ends the loop.
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        const QString parent = QFileInfo(p).path();
        if (parent == p)
            return QString();
        p = parent;
    }
    return p;
}

namespace {

std::atomic<bool> g_confinedToHome{false};

class SystemVolumes : public VolumeProvider {
public:
    QList<VolumeInfo> localVolumes() const override
    {
        const bool confined = g_confinedToHome.load();
        QList<VolumeInfo> out;
        QSet<QByteArray> devices;
        const QString systemRoot = systemVolumeRoot();
        QList<QStorageInfo> all = QStorageInfo::mountedVolumes();
        // The system volume first, then by root path, so that a device mounted
        // twice (bind mounts) is kept under its system root or its first root.
        std::sort(all.begin(), all.end(), [&](const QStorageInfo& a, const QStorageInfo& b) {
            const bool as = a.rootPath() == systemRoot, bs = b.rootPath() == systemRoot;
            if (as != bs)
                return as;
            return a.rootPath() < b.rootPath();
        });
        for (const QStorageInfo& v : qAsConst(all)) {
            if (!v.isValid() || !v.isReady() || v.isReadOnly())
                continue;
            if (isExcludedFileSystem(v.fileSystemType(), v.device()))
                continue;
            if (!QFileInfo(v.rootPath()).isDir()) // file bind mounts
                continue;
            if (devices.contains(v.device()))
                continue;
            if (confined && v.rootPath() != systemRoot)
                continue;
            // A device is noted only once a mount has passed every check, so a read-only mount of
            // it doesn't hide a writable one later in the order.
            devices.insert(v.device());
            VolumeInfo info;
            info.rootPath = v.rootPath();
            info.device = v.device();
            info.fileSystemType = v.fileSystemType();
            // Removable volumes stay in the list and are only marked; leaving them out is up to
            // the caller.
            info.removable = isRemovableVolume(info.rootPath, info.device);
            const qint64 avail = v.bytesAvailable();
            info.freeKnown = avail >= 0;
            info.bytesAvailable = avail >= 0 ? quint64(avail) : 0;
            out.append(info);
        }
        // The first sort put the system volume in front to settle duplicates; the result is
        // ordered by root path alone.
        std::sort(out.begin(), out.end(),
                  [](const VolumeInfo& a, const VolumeInfo& b) { return a.rootPath < b.rootPath; });
        return out;
    }

    QString volumeRootOf(const QString& path) const override
    {
        const QString p = nearestExistingPath(path);
        if (p.isEmpty())
            return QString();
        QStorageInfo info(p);
        return info.isValid() ? info.rootPath() : QString();
    }

    bool availableBytes(const QString& path, quint64* bytes) const override
    {
        if (bytes)
            *bytes = 0;
        const QString p = nearestExistingPath(path);
        if (p.isEmpty())
            return false;
        QStorageInfo info(p);
        if (!info.isValid() || !info.isReady())
            return false;
        const qint64 avail = info.bytesAvailable();
        if (avail < 0)
            return false;
        if (bytes)
            *bytes = quint64(avail);
        return true;
    }

    QString systemVolumeRoot() const override
    {
        QStorageInfo info(QDir::homePath());
        return info.isValid() ? info.rootPath() : QStringLiteral("/");
    }
};

SystemVolumes& systemVolumes()
{
    static SystemVolumes s;
    return s;
}

QAtomicPointer<VolumeProvider> g_override;

} // namespace

VolumeProvider* volumes()
{
    // Acquire pairs with the release in setVolumeProvider(), so a thread that sees a new provider
    // also sees it fully built.
    VolumeProvider* p = g_override.loadAcquire();
    return p ? p : &systemVolumes();
}

void setVolumeProvider(VolumeProvider* provider)
{
    // Callers may still hold the previous pointer, so the old provider must outlive their use of
    // it.
    g_override.storeRelease(provider);
}

// Affects only localVolumes() of the system provider; path queries still answer for other volumes.
// Nothing here clears the flag again.
void confineVolumesToHomeForTests()
{
    g_confinedToHome.store(true);
}

} // namespace os
