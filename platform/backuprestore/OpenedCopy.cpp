#include "OpenedCopy.h"

#include "AsyncTask.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_keptLock;
std::map<QString, std::shared_ptr<OpenedCopy>>& kept()
{
    static auto* copies = new std::map<QString, std::shared_ptr<OpenedCopy>>;
    return *copies;
}

QString lockPathOf(const QString& tree)
{
    const QFileInfo fi(tree);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".lock");
}

// The lock of a tree, held exclusively: -1 when a live holder has it (or it
// cannot be made). A file removed or replaced between the open and the lock
// belonged to a holder that has just let go: opened again.
int lockTree(const QString& tree)
{
    const QByteArray p = QFile::encodeName(lockPathOf(tree));
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat a;
        struct stat b;
        if (::fstat(fd, &a) == 0 && S_ISREG(a.st_mode) && ::lstat(p.constData(), &b) == 0
            && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

// The tree first, then the lock (still held, so no one sees a lock-less
// tree of a live run), then the hold itself.
void removeHeld(const QString& tree, int fd)
{
    const QFileInfo fi(tree);
    if (fi.isDir() && !fi.isSymLink())
        QDir(tree).removeRecursively();
    ::unlink(QFile::encodeName(lockPathOf(tree)).constData());
    ::close(fd);
}

} // namespace

OpenedCopy::~OpenedCopy()
{
    if (m_fd < 0)
        return;
    const QString tree = m_tree;
    const int fd = m_fd;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // Many gigabytes may take a while: never on the interface thread.
        Async::run(app, [tree, fd](const StopToken&) { removeHeld(tree, fd); }, [] {}).release();
        return;
    }
    removeHeld(tree, fd);
}

std::shared_ptr<OpenedCopy> OpenedCopy::hold(const QString& tree)
{
    const QString key = QDir::cleanPath(QFileInfo(tree).absoluteFilePath());
    {
        std::lock_guard<std::mutex> lock(g_keptLock);
        const auto it = kept().find(key);
        if (it != kept().end())
            return it->second;
    }
    const int fd = lockTree(key);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<OpenedCopy>(new OpenedCopy(key, fd));
}

void OpenedCopy::keep(const std::shared_ptr<OpenedCopy>& copy)
{
    if (!copy)
        return;
    std::lock_guard<std::mutex> lock(g_keptLock);
    kept()[copy->tree()] = copy;
}

std::shared_ptr<OpenedCopy> OpenedCopy::claim(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::lock_guard<std::mutex> lock(g_keptLock);
    for (auto it = kept().begin(); it != kept().end(); ++it) {
        if (clean == it->first || clean.startsWith(it->first + QLatin1Char('/'))) {
            std::shared_ptr<OpenedCopy> copy = it->second;
            kept().erase(it);
            return copy;
        }
    }
    return nullptr;
}

void OpenedCopy::releaseUnclaimed()
{
    std::map<QString, std::shared_ptr<OpenedCopy>> going;
    {
        std::lock_guard<std::mutex> lock(g_keptLock);
        going.swap(kept());
    }
}

int OpenedCopy::removeDead(const QString& workFolder)
{
    const QFileInfo top(workFolder);
    if (top.isSymLink() || !top.isDir())
        return 0;
    // Each tree, and each lock left without its tree.
    QSet<QString> names;
    const QFileInfoList entries =
        QDir(workFolder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        const QString name = fi.fileName();
        if (name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".lock")) && name.size() > 6)
            names.insert(name.mid(1, name.size() - 6));
        else if (!name.startsWith(QLatin1Char('.')) && fi.isDir() && !fi.isSymLink())
            names.insert(name);
    }
    int removed = 0;
    for (const QString& name : qAsConst(names)) {
        const QString tree = QDir(top.absoluteFilePath()).filePath(name);
        const int fd = lockTree(tree);
        if (fd < 0)
            continue;   // a live run reads it
        Log("Backup", 1, "Removing the opened backup \"%s\" a run that has gone left", qPrintable(name));
        removeHeld(tree, fd);
        ++removed;
    }
    return removed;
}
