/*
 * Finds the iTunes-format backup folders below a set of search roots and user-added folders, and
 * keeps one reader for each usable one, along with the class keys derived in this session.
 * searchBackups() drops the old readers, lets scanFolder() parse the candidates, then sorts and
 * stores the result that backupByIndex() serves. Readers in the list belong to the manager, while
 * m_live also holds readers owned by others. m_mutex guards the members and is not recursive, so
 * slow or re-entrant work is done outside it. Where both locks are needed, g_instanceMutex is
 * taken before m_mutex.
 */
#include "CiTunesBackupManager.h"

#include "BackupCrypto.h"
#include "CiTunesBackup.h"

#include <Log.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include <openssl/crypto.h>

namespace {

const char* const kTag = "BackupReader";
QMutex g_instanceMutex;
CiTunesBackupManager* g_instance = nullptr;

} // namespace

CiTunesBackupManager* CiTunesBackupManager::getInstance()
{
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance)
        g_instance = new CiTunesBackupManager();
    return g_instance;
}

// The destructor runs with g_instanceMutex held, so nothing it triggers may call getInstance().
// Pointers obtained earlier dangle afterwards, and the next getInstance() starts with an empty
// manager.
void CiTunesBackupManager::releaseInstance()
{
    QMutexLocker lock(&g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

CiTunesBackupManager::CiTunesBackupManager() = default;

CiTunesBackupManager::~CiTunesBackupManager()
{
    // Both calls take m_mutex themselves, so they must come before the lock below. With the owned
    // readers deleted first, the loop is left with readers that belong to others.
    clearList();
    forgetSessionKeys();
    // Readers made by others on this manager outlive it: cut their link.
    QMutexLocker lock(&m_mutex);
    for (CiTunesBackup* b : qAsConst(m_live))
        b->m_manager.store(nullptr);
    m_live.clear();
}

void CiTunesBackupManager::clearList()
{
    QList<CiTunesBackup*> old;
    {
        QMutexLocker lock(&m_mutex);
        // The list is emptied under the lock but the readers are deleted after it is released: a
        // reader that calls unregisterBackup() while being destroyed would otherwise deadlock on
        // m_mutex.
        old.swap(m_backups);
    }
    qDeleteAll(old);
}

QStringList CiTunesBackupManager::defaultSearchRoots()
{
    QStringList candidates;
    const QString xdg = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!xdg.isEmpty())
        candidates << xdg + QStringLiteral("/MobileSync/Backup");
    const QString home = QDir::homePath();
    candidates << home + QStringLiteral("/.local/share/MobileSync/Backup") << home + QStringLiteral("/MobileSync/Backup");
    QStringList roots;
    for (const QString& c : candidates) {
        const QString clean = QDir::cleanPath(c);
        // Without XDG_DATA_HOME the first two candidates are usually the same path, so the check
        // on the cleaned path keeps it from being listed twice.
        if (QFileInfo(clean).isDir() && !roots.contains(clean))
            roots << clean;
    }
    return roots;
}

QStringList CiTunesBackupManager::searchRoots() const
{
    QMutexLocker lock(&m_mutex);
    return m_rootsSet ? m_roots : defaultSearchRoots();
}

void CiTunesBackupManager::setSearchRoots(const QStringList& roots)
{
    QMutexLocker lock(&m_mutex);
    m_roots = roots;
    // The flag, not the list, marks the replacement: setting an empty list means no roots at all,
    // not a return to the defaults.
    m_rootsSet = true;
}

bool CiTunesBackupManager::addBackupFolder(const QString& folder)
{
    const QFileInfo fi(folder);
    if (folder.trimmed().isEmpty() || !fi.isDir())
        return false;
    // Made absolute now, so a later change of the current directory does not move it; "/a/b/../c/"
    // is kept as "/a/c". A folder already in the list still answers true.
    const QString clean = QDir::cleanPath(fi.absoluteFilePath());
    QMutexLocker lock(&m_mutex);
    if (!m_added.contains(clean))
        m_added << clean;
    return true;
}

QStringList CiTunesBackupManager::addedFolders() const
{
    QMutexLocker lock(&m_mutex);
    return m_added;
}

// Looks at the folder itself only when mayBeBackup is set, then at its direct children, no deeper.
// Canonical paths in `seen` make a folder reached both by a link and by its real path count once
// across all calls of one search. Ownership of the readers put in `found` passes to the caller.
void CiTunesBackupManager::scanFolder(const QString& folder, bool mayBeBackup, QSet<QString>& seen,
                                      QList<CiTunesBackup*>& found, QList<Skipped>& skipped)
{
    const QFileInfo fi(folder);
    const QString canonical = fi.canonicalFilePath();
    if (canonical.isEmpty() || seen.contains(canonical))
        return;
    // Listing a directory needs the read permission and entering it the execute permission. Such
    // folders are logged but not added to `skipped`.
    if (!fi.isReadable() || !fi.isExecutable()) {
        Log(kTag, 2, "Backup folder skipped, it cannot be read: %s", qPrintable(folder));
        return;
    }
    if (mayBeBackup) {
        const QDir d(folder);
        // One of these lists is enough to take the folder for a backup, even if parsing then
        // fails; its subfolders are not searched as backups in their own right.
        if (d.exists(QStringLiteral("Info.plist")) || d.exists(QStringLiteral("Manifest.plist"))
            || d.exists(QStringLiteral("Status.plist"))) {
            seen.insert(canonical);
            auto* b = new CiTunesBackup(this);
            if (b->parseFromPath(folder)) {
                found << b;
            } else {
                Log(kTag, 1, "Backup folder skipped, %s: %s", qPrintable(b->statusText()), qPrintable(folder));
                skipped << Skipped{folder, b->refusalText()};
                delete b;
            }
            return;
        }
    }
    seen.insert(canonical);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& e : entries) {
        const QString path = e.absoluteFilePath();
        const QString c = e.canonicalFilePath();
        if (c.isEmpty() || seen.contains(c))
            continue;
        if (!e.isReadable() || !e.isExecutable()) {
            Log(kTag, 2, "Backup folder skipped, it cannot be read: %s", qPrintable(path));
            continue;
        }
        seen.insert(c);
        auto* b = new CiTunesBackup(this);
        if (b->parseFromPath(path)) {
            found << b;
        } else {
            // Ordinary folders beside the backups are passed over silently; only those that look
            // like a backup but were refused get reported with a reason.
            if (b->status() != CiTunesBackup::Status::NotABackup) {
                Log(kTag, 1, "Backup folder skipped, %s: %s", qPrintable(b->statusText()), qPrintable(path));
                skipped << Skipped{path, b->refusalText()};
            }
            delete b;
        }
    }
}

// Deletes the readers of the previous search, so pointers from backupByIndex() must not be used
// after this call. The scan works on copies of the folder lists and leaves m_mutex free, since
// registerBackup() needs it too.
int CiTunesBackupManager::searchBackups()
{
    clearList();
    const QStringList roots = searchRoots();
    const QStringList added = addedFolders();
    QSet<QString> seen;
    QList<CiTunesBackup*> found;
    QList<Skipped> skipped;
    for (const QString& r : roots)
        scanFolder(r, false, seen, found, skipped);
    for (const QString& a : added)
        scanFolder(a, true, seen, found, skipped);
    // Newest first; equal dates by name, then folder, so the order is stable.
    std::stable_sort(found.begin(), found.end(), [](const CiTunesBackup* a, const CiTunesBackup* b) {
        const QDateTime da = a->backupDateTime(), db = b->backupDateTime();
        if (da != db) {
            // A backup without a valid date goes after the dated ones: today's, yesterday's, then
            // the undated.
            if (!da.isValid() || !db.isValid())
                return da.isValid();
            return da > db;
        }
        const int byName = QString::localeAwareCompare(a->deviceName(), b->deviceName());
        if (byName != 0)
            return byName < 0;
        return a->backupPath() < b->backupPath();
    });
    QMutexLocker lock(&m_mutex);
    m_backups = found;
    m_skipped = skipped;
    Log(kTag, 1, "Backups found: %d", int(m_backups.size()));
    return m_backups.size();
}

int CiTunesBackupManager::numberOfBackups() const
{
    QMutexLocker lock(&m_mutex);
    return m_backups.size();
}

QList<CiTunesBackupManager::Skipped> CiTunesBackupManager::skippedFolders() const
{
    QMutexLocker lock(&m_mutex);
    return m_skipped;
}

CiTunesBackup* CiTunesBackupManager::backupByIndex(uint index) const
{
    QMutexLocker lock(&m_mutex);
    // A negative index converted to uint becomes huge, -1 giving 4294967295, and so yields null as
    // well.
    return index < uint(m_backups.size()) ? m_backups.at(int(index)) : nullptr;
}

void CiTunesBackupManager::releaseCache()
{
    QMutexLocker instanceLock(&g_instanceMutex);
    if (!g_instance)
        return;
    // Both locks stay held while the readers drop their file lists, so no reader can unregister
    // during the loop, and a reader's releaseCache() must not call back into the manager.
    QMutexLocker lock(&g_instance->m_mutex);
    for (CiTunesBackup* b : qAsConst(g_instance->m_live))
        b->releaseCache();
}

QString CiTunesBackupManager::getTypeNameByTypeString(const QString& productType)
{
    return translateDeviceType(productType, true);
}

bool CiTunesBackupManager::sessionKeys(const QByteArray& bagId, const QByteArray& verifier,
                                       QMap<quint32, QByteArray>* keys) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_keys.constFind(bagId);
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides; its run time does not depend on where they differ. On false, *keys is left untouched.
    if (it == m_keys.constEnd() || it->verifier.size() != verifier.size()
        || CRYPTO_memcmp(it->verifier.constData(), verifier.constData(), size_t(verifier.size())) != 0)
        return false;
    *keys = it->keys;
    return true;
}

void CiTunesBackupManager::storeSessionKeys(const QByteArray& bagId, const QByteArray& verifier,
                                            const QMap<quint32, QByteArray>& keys)
{
    QMutexLocker lock(&m_mutex);
    // One entry per key bag: storing again under the same bagId replaces the verifier and keys
    // together.
    m_keys.insert(bagId, SessionKeys{verifier, keys});
}

void CiTunesBackupManager::forgetSessionKeys()
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it) {
        // Each key is wiped before clear(), which by itself would release the memory without
        // overwriting it.
        for (auto k = it->keys.begin(); k != it->keys.end(); ++k)
            BackupCrypto::wipe(k.value());
    }
    m_keys.clear();
}

// The set does not own the readers. Each must be unregistered before it is deleted, or
// releaseCache() and the destructor would follow a dangling pointer.
void CiTunesBackupManager::registerBackup(CiTunesBackup* backup)
{
    QMutexLocker lock(&m_mutex);
    m_live.insert(backup);
}

void CiTunesBackupManager::unregisterBackup(CiTunesBackup* backup)
{
    QMutexLocker lock(&m_mutex);
    m_live.remove(backup);
}
