#include "StartupClean.h"

#include "AsyncTask.h"
#include "BRBackupManage.h"
#include "Log.h"
#include "OpenedCopy.h"
#include "PreferenceData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace startupclean {
namespace {

std::mutex g_rootsLock;
// The working folders this run has marked as in use; the locks stay held
// until the process ends.
std::map<QString, int>& heldRoots()
{
    static auto* roots = new std::map<QString, int>;
    return *roots;
}

void removeFolder(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        QDir(path).removeRecursively();
}

// Marks the folder as used by this run; true when no other live run used
// it (this run may then take what is there for a dead run's).
bool markInUse(const QString& root)
{
    std::lock_guard<std::mutex> lock(g_rootsLock);
    if (heldRoots().count(root))
        return false;   // this run's own: what is there is in use
    const QByteArray p = QFile::encodeName(root + QStringLiteral("/.kalderon-run.lock"));
    const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    heldRoots()[root] = fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;   // shared once the dead run's leftovers are set aside
    // Others use it; one starting as well holds it alone for a moment.
    ::flock(fd, LOCK_SH);
    return false;
}

void removeDeadDeviceBackups(const QString& root)
{
    const bool alone = markInUse(root);
    if (!alone)
        return;
    // Set aside at once, so a device backup this run starts meanwhile
    // writes into a new folder; then removed, with what an earlier removal
    // cut short left.
    const QDir dir(root);
    const QString current = dir.filePath(QStringLiteral("DeviceBackup"));
    const QFileInfo fi(current);
    if (fi.isDir() && !fi.isSymLink()) {
        const QString aside = current + QStringLiteral(".dead-%1").arg(QCoreApplication::applicationPid());
        if (!QDir().rename(current, aside))
            removeFolder(current);
    }
    {
        std::lock_guard<std::mutex> lock(g_rootsLock);
        ::flock(heldRoots()[root], LOCK_SH);
    }
    const QStringList dead = dir.entryList({QStringLiteral("DeviceBackup.dead-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : dead) {
        Log("Startup", 1, "Removing the device backup a run that has gone left");
        removeFolder(dir.filePath(name));
    }
}

} // namespace

void removeLeftovers(const QString& tmpFolder)
{
    const QFileInfo top(tmpFolder);
    if (tmpFolder.isEmpty() || top.isSymLink() || !top.isDir())
        return;
    const QString root = QDir::cleanPath(top.absoluteFilePath());
    removeDeadDeviceBackups(root);
    const QString opened = root + QStringLiteral("/tmp/Backup");
    OpenedCopy::removeDead(opened);
    BRBackupManage::removeStaleUnpacking(opened);
}

void start()
{
    const QString tmp = PreferenceData::instance()->tmpFolder();
    Async::run(QCoreApplication::instance(), [tmp](const StopToken&) { removeLeftovers(tmp); }, [] {}).release();
}

} // namespace startupclean
