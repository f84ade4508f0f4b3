#pragma once
// Volumes and free space. Working folders may only be placed on local,
// ready, writable file systems; memory, image, overlay, network and FUSE
// mounts never take part. Replaceable for tests with setVolumeProvider().

#include <QByteArray>
#include <QList>
#include <QString>

namespace os {

struct VolumeInfo {
    QString rootPath;      // mount point, "/" separators
    QByteArray device;     // e.g. "/dev/sda2"; volumes on one device are one volume
    QByteArray fileSystemType;
    bool freeKnown = false;
    quint64 bytesAvailable = 0; // free to the calling user (honours quotas/reserve)
    // Media that come and go (USB sticks and disks, memory cards, what the
    // desktop mounts on its own): never a home for working folders.
    bool removable = false;
};

class VolumeProvider {
public:
    virtual ~VolumeProvider();
    // Local, ready, writable volumes that may hold working folders.
    virtual QList<VolumeInfo> localVolumes() const = 0;
    // Root of the volume that holds path, or of its nearest existing parent;
    // empty when none can be found (e.g. an empty or relative-to-nothing path).
    virtual QString volumeRootOf(const QString& path) const = 0;
    // Bytes available to the calling user on the volume of path (or of its
    // nearest existing parent). False when that cannot be learnt.
    virtual bool availableBytes(const QString& path, quint64* bytes) const = 0;
    // Root of the volume that holds the user's home folder ("the system volume").
    virtual QString systemVolumeRoot() const = 0;
};

// The provider in use: the system one unless a test replaced it. Thread-safe.
VolumeProvider* volumes();
// Test seam: use provider (not owned); nullptr goes back to the system one.
void setVolumeProvider(VolumeProvider* provider);
// Test mode of the system provider: it offers only the volume of the home
// folder, so working folders never land at the root of another volume
// (outside a test's own folder) on machines with several.
void confineVolumesToHomeForTests();

// True for file systems that never hold working folders (memory, image,
// overlay, network and FUSE file systems, pseudo file systems).
bool isExcludedFileSystem(const QByteArray& fileSystemType, const QByteArray& device);

// True when the volume at rootPath, on device, is one that comes and goes:
// mounted by the desktop's automounter (under /media/ or /run/media/), or on a
// block device that, or whose disk (or, for a mapped device, one it sits on),
// says it is removable or hangs off a USB, MMC/SD or memory-stick bus. Reads
// sysfs under sysBlock only; false when nothing there tells.
bool isRemovableVolume(const QString& rootPath, const QByteArray& device,
                       const QString& sysBlock = QStringLiteral("/sys/class/block"));

// The nearest existing folder at or above path (absolute); empty for an empty path.
QString nearestExistingPath(const QString& path);

} // namespace os
