#include "StartupClean.h"

#include "AsyncTask.h"
#include "BRBackupManage.h"
#include "Log.h"
#include "OpenedCopy.h"
#include "PreferenceData.h"

#include <QCoreApplication>
#include <QDateTime>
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

// The entries of folder (links and all) last changed before this run
// started: a dead run's, since nothing of this run's can be that old and no
// other live run works here. Those named in `keep` stay.
void removeOlderEntries(const QString& folder, const QDateTime& runStart, const QStringList& keep = {})
{
    const QFileInfo top(folder);
    if (top.isSymLink() || !top.isDir())
        return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        // A margin for file systems that keep times to a second or two.
        if (keep.contains(fi.fileName()) || fi.lastModified().toUTC() >= runStart.addSecs(-2))
            continue;
        Log("Startup", 1, "Removing a working copy a run that has gone left in %s",
            qPrintable(top.fileName()));
        if (fi.isDir() && !fi.isSymLink())
            QDir(fi.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(fi.absoluteFilePath());
    }
}

void removeDeadRunsWork(const QString& root, const QDateTime& runStart)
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
    // A review's working folder (and one moved aside to be removed), the
    // decrypted copies of a password check and the WhatsApp cache; the
    // opened local backups under tmp/Backup go by their own locks.
    removeOlderEntries(dir.filePath(QStringLiteral("tmp")), runStart,
                       {QStringLiteral("Backup")});
    removeOlderEntries(dir.filePath(QStringLiteral("iTunesDecry")), runStart);
    removeOlderEntries(dir.filePath(QStringLiteral("WhatsappCache")), runStart);
}

} // namespace

void removeLeftovers(const QString& tmpFolder, const QDateTime& runStart)
{
    const QFileInfo top(tmpFolder);
    if (tmpFolder.isEmpty() || top.isSymLink() || !top.isDir())
        return;
    const QString root = QDir::cleanPath(top.absoluteFilePath());
    removeDeadRunsWork(root, runStart.toUTC());
    const QString opened = root + QStringLiteral("/tmp/Backup");
    OpenedCopy::removeDead(opened);
    BRBackupManage::removeStaleUnpacking(opened);
}

void start()
{
    const QString tmp = PreferenceData::instance()->tmpFolder();
    const QDateTime runStart = QDateTime::currentDateTimeUtc();
    Async::run(QCoreApplication::instance(), [tmp, runStart](const StopToken&) { removeLeftovers(tmp, runStart); },
               [] {})
        .release();
}

} // namespace startupclean
