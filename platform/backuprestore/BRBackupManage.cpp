/*
 * Keeps the list of backup files known to the program, and makes, opens and deletes such files.
 * Folders registered beforehand are scanned for "*.data" files; one that can be read becomes a
 * record in m_list, one that cannot has its path kept in m_unreadable. Packing and unpacking are
 * left to BackupFileWriter and BackupFileReader, whose progress comes back through report(). One
 * mutex guards the lists, the progress function and the last error. It is not recursive, so a
 * method gives it up before calling another one that takes it.
 */
#include "BRBackupManage.h"

#include "BackupFileFormat.h"
#include "BackupFileReader.h"
#include "BackupFileWriter.h"
#include "CheckedName.h"
#include "Log.h"
#include "SealedEntry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace backupfile;

void BRBackupManage::setWriteFunctionForTests(WriteFunction fn)
{
    BackupFileWriter::setWriteFunction(fn);
}

namespace {
// Removes the regular file `path` (never through a link) when no one holds
// its lock any more: a running packing or opening keeps the lock on the file
// it writes until that file has its own name, so a lock we get means its run
// is gone.
bool removeUnlocked(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from hanging on a FIFO
    // that happens to bear a matching name. O_CLOEXEC keeps the descriptor, and the lock with it,
    // out of programs started meanwhile.
    const int fd = ::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat a;
    struct stat b;
    // The order matters. The lock is tried first and fails at once when another run holds it. Then
    // the open file and the name are compared by device and inode: between the open and the lock
    // the file may have been renamed or replaced, and unlink works on the name, not on the
    // descriptor.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &a) == 0 && S_ISREG(a.st_mode)
        && ::lstat(p.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino
        && ::unlink(p.constData()) == 0;
    ::close(fd);
    return removed;
}
} // namespace

// Returns how many files were removed; those still locked by a running packing stay and are not
// counted.
int BRBackupManage::removeStalePartials(const QString& folder)
{
    // The wildcard below also lets through names such as ".notes.partial"; this pattern accepts
    // just a dot, 32 lowercase hex digits and ".partial".
    static const QRegularExpression partialName("^\\.[0-9a-f]{32}\\.partial$");
    int removed = 0;
    // The names start with a dot, so without QDir::Hidden none would be listed.
    const QFileInfoList entries = QDir(folder).entryInfoList(QStringList() << ".*.partial",
                                                             QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : entries) {
        if (fi.isSymLink() || !partialName.match(fi.fileName()).hasMatch())
            continue;
        if (removeUnlocked(fi.absoluteFilePath())) {
            Log("Backup", 1, "Removed the partial file \"%s\" of a packing run that did not end",
                qPrintable(fi.fileName()));
            ++removed;
        }
    }
    return removed;
}

// Looks in the work folder and in its direct subfolders, no deeper, and returns how many files
// were removed.
int BRBackupManage::removeStaleUnpacking(const QString& workFolder)
{
    // ".unpacking-0123456789ab-17" matches; ".unpacking-0123-17" does not, as twelve hex digits
    // are required.
    static const QRegularExpression tempName("^\\.unpacking-[0-9a-f]{12}-[0-9]+$");
    int removed = 0;
    auto clean = [&](const QString& folder) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QStringList() << ".unpacking-*", QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& fi : entries) {
            if (fi.isSymLink() || !tempName.match(fi.fileName()).hasMatch())
                continue;
            if (removeUnlocked(fi.absoluteFilePath())) {
                Log("Backup", 1, "Removed the file \"%s\" of an opening that did not end",
                    qPrintable(fi.fileName()));
                ++removed;
            }
        }
    };
    // A work folder that is itself a link is left alone, so the cleaning does not reach into the
    // folder it points to. A missing one gives 0 as well.
    const QFileInfo top(workFolder);
    if (top.isSymLink() || !top.isDir())
        return 0;
    clean(workFolder);
    // Without NoDotAndDotDot the list would hold the work folder again and its parent, which would
    // then be cleaned too.
    const QFileInfoList dirs = QDir(workFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& d : dirs) {
        if (!d.isSymLink())
            clean(d.absoluteFilePath());
    }
    return removed;
}

BRBackupManage::BRBackupManage() = default;
BRBackupManage::~BRBackupManage() = default;

// Both values change under one lock, so report() cannot pair a new function with an old owner. The
// owner is kept as a bare pointer and must outlive the runs that report to it.
void BRBackupManage::setFunProgress(void* owner, BRProgressFun fun)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owner = owner;
    m_fun = fun;
}

void BRBackupManage::setTempFolderPath(const QString& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tempFolder = folder;
}

QString BRBackupManage::tempFolderPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tempFolder;
}

// The notes come from the last saveBackup() whose preparation succeeded; a failed preparation
// leaves the earlier ones in place.
QStringList BRBackupManage::lastNotes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notes;
}

QString BRBackupManage::lastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

void BRBackupManage::setError(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError = text;
}

// The function is copied under the lock but called outside it, so it may itself ask this object
// for the last error or the backup count without a deadlock.
bool BRBackupManage::report(int perMille, bool checkSpace)
{
    BRProgressFun fun;
    void* owner;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fun = m_fun;
        owner = m_owner;
    }
    // With no function set the answer is false. The value is clamped first: 1200 is reported as
    // 1000, -5 as 0.
    return fun && fun(owner, qBound(0, perMille, 1000), checkSpace);
}

// Trimming serves the blank test alone: "   " is refused, while " a" is accepted with its space.
// The limit counts UTF-16 units, so 256 pass and 257 do not.
bool BRBackupManage::isPasswordAcceptable(const QString& password)
{
    return !password.trimmed().isEmpty() && password.size() <= 256;
}

// A backup that is not encrypted accepts whatever password is given, even an empty one.
bool BRBackupManage::checkPassword(const BRBackupInfo& info, const QString& password)
{
    if (!info.encrypted)
        return true;
    QByteArray key;
    QByteArray verifier;
    // The cheap test comes first, so an unacceptable password costs no key derivation. The derived
    // key is dropped here; the verifier alone decides.
    return isPasswordAcceptable(password) && sealedentry::deriveKey(password, info.kdfSalt, info.kdfIterations, &key, &verifier)
        && sealedentry::constantTimeEqual(verifier, info.verifier);
}

QString BRBackupManage::folderNameForId(const QString& id)
{
    static const QRegularExpression plain("^[A-Za-z0-9._-]{1,128}$");
    // The pattern by itself would let "." and ".." through, hence the second check by CheckedName.
    if (plain.match(id).hasMatch() && CheckedName::part(id).isValid())
        return id;
    // The hash gives 64 hex digits whatever the id holds, and the same id leads to the same folder
    // name each time.
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Takes ownership and returns the new record's index: the third record gives 2. Removing an
// earlier record shifts that index.
int BRBackupManage::appendRecord(std::unique_ptr<BRBackupInfo> info)
{
    // A file read now (one that was still being copied when it was first
    // read, say) is no longer unreadable.
    const QString abs = QFileInfo(info->filePath).absoluteFilePath();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_unreadable.removeAll(abs) > 0)
        m_earlierFormat.remove(abs);
    m_list.push_back(std::move(info));
    return int(m_list.size()) - 1;
}

// Finds the record by address, not by content, which lets saveBackup() drop its provisional record
// whatever path it carries. The record is destroyed, so the caller's pointer is invalid
// afterwards.
void BRBackupManage::removeRecord(const BRBackupInfo* info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (it->get() == info) {
            m_list.erase(it);
            return;
        }
    }
}

// Paths are compared as absolute text; links are not resolved, so one file reached by two routes
// counts as two.
bool BRBackupManage::isListed(const QString& path) const
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& r : m_list) {
        if (QFileInfo(r->filePath).absoluteFilePath() == abs)
            return true;
    }
    return false;
}

int BRBackupManage::getBackupCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_list.size());
}

// The list keeps ownership. Adding records does not move the object, but the pointer ends with the
// record's removal.
BRBackupInfo* BRBackupManage::getBackupInfo(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= int(m_list.size()))
        return nullptr;
    return m_list[size_t(index)].get();
}

QList<BRBackupInfo> BRBackupManage::backups() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<BRBackupInfo> out;
    for (const auto& r : m_list)
        out.append(*r);
    return out;
}

void BRBackupManage::appendbackupPrePath(const QString& folder)
{
    const QString abs = QFileInfo(folder).absoluteFilePath();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The blank test looks at the text as given, since a name of spaces would turn into a full
    // path once made absolute.
    if (!folder.trimmed().isEmpty() && !m_prePaths.contains(abs))
        m_prePaths.append(abs);
}

// Adds files not yet listed and returns true when no file found in the folders is unreadable.
// Records whose files have vanished are not dropped here.
bool BRBackupManage::loadBackups()
{
    QStringList folders;
    {
        // The folders are copied because the calls in the loop take the mutex themselves.
        std::lock_guard<std::mutex> lock(m_mutex);
        folders = m_prePaths;
    }
    QStringList unreadable;
    for (const QString& folder : folders) {
        removeStalePartials(folder);
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QStringList() << "*.data", QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& fi : entries) {
            if (isListed(fi.absoluteFilePath()))
                continue;
            // Known to be unreadable: named again, not read again.
            if (unreadableFiles().contains(fi.absoluteFilePath())) {
                unreadable << fi.absoluteFilePath();
                continue;
            }
            if (!loadBackupFromZipFile(fi.absoluteFilePath())) {
                unreadable << fi.absoluteFilePath();
                // The format must be asked for right after the failed load, as the next load
                // resets it.
                noteUnreadable(fi.absoluteFilePath(), lastWasEarlierFormat());
            }
        }
    }
    // Replaces the messages the single loads left behind with one that names all the unreadable
    // files.
    setError(unreadable.isEmpty() ? QString()
                                  : QObject::tr("These backup files could not be read: %1").arg(unreadable.join(", ")));
    return unreadable.isEmpty();
}

// Does not look for an existing record of the same file; loadBackups() asks isListed() beforehand.
// A failure sets the error, but entering the path as unreadable is left to the caller.
bool BRBackupManage::loadBackupFromZipFile(const QString& path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reset before the first check, so that a path refused as a link does not inherit the
        // answer of the file before it.
        m_lastEarlierFormat = false;
    }
    const QFileInfo fi(path);
    if (fi.isSymLink() || !fi.isFile()) {
        setError(QObject::tr("\"%1\" is not a backup file.").arg(fi.fileName()));
        return false;
    }
    auto info = std::make_unique<BRBackupInfo>();
    const ManifestResult r = BackupFileReader::readListing(fi.absoluteFilePath(), info.get());
    if (r != ManifestResult::Ok) {
        setError(r == ManifestResult::OlderFormat ? olderFormatError(path) : sizeCheckedError(path));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastEarlierFormat = r == ManifestResult::OlderFormat;
        return false;
    }
    info->filePath = fi.absoluteFilePath();
    info->folder = fi.absolutePath();
    info->fileSize = fi.size();
    appendRecord(std::move(info));
    setError(QString());
    return true;
}

QStringList BRBackupManage::unreadableFiles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unreadable;
}

void BRBackupManage::noteUnreadable(const QString& path, bool earlierFormat)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_unreadable.contains(abs))
        m_unreadable.append(abs);
    // Marked paths are also in m_unreadable, and the methods that take a path out of there clear
    // its mark too.
    if (earlierFormat)
        m_earlierFormat.insert(abs);
}

bool BRBackupManage::isEarlierFormat(const QString& path) const
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_earlierFormat.contains(abs);
}

bool BRBackupManage::lastWasEarlierFormat() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastEarlierFormat;
}

bool BRBackupManage::removeUnreadableFile(const QString& path)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Just paths already noted as unreadable can be deleted this way, not whatever path is
        // passed in.
        if (!m_unreadable.contains(abs)) {
            m_lastError = QObject::tr("There is no such backup.");
            return false;
        }
    }
    const QFileInfo fi(abs);
    // exists() follows links and is false for a broken one, hence isSymLink(). A file already gone
    // counts as deleted.
    if ((fi.exists() || fi.isSymLink()) && !QFile::remove(abs)) {
        setError(QObject::tr("The backup file \"%1\" could not be deleted.").arg(abs));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unreadable.removeAll(abs);
    m_earlierFormat.remove(abs);
    m_lastError.clear();
    return true;
}

// Drops a file from the lists without touching the disk. Returns the index its record had, -1 when
// it was noted as unreadable, or -2 when it was unknown.
int BRBackupManage::forgetFile(const QString& path)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_list.size(); ++i) {
        if (QFileInfo(m_list[i]->filePath).absoluteFilePath() == abs) {
            m_list.erase(m_list.begin() + std::ptrdiff_t(i));
            return int(i);
        }
    }
    if (m_unreadable.removeAll(abs) > 0) {
        m_earlierFormat.remove(abs);
        return -1;
    }
    return -2;
}

bool BRBackupManage::removeBackup(int index)
{
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index < 0 || index >= int(m_list.size())) {
            m_lastError = QObject::tr("There is no such backup.");
            return false;
        }
        // The path is copied because the lock is released during the deletion. The list may change
        // meanwhile, so the record is looked up again by path rather than by index.
        path = m_list[size_t(index)]->filePath;
    }
    const QFileInfo fi(path);
    if ((fi.exists() || fi.isSymLink()) && !QFile::remove(path)) {
        setError(QObject::tr("The backup file \"%1\" could not be deleted.").arg(path));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if ((*it)->filePath == path) {
            m_list.erase(it);
            break;
        }
    }
    m_lastError.clear();
    return true;
}


bool BRBackupManage::saveBackup(const QString& srcFolder, const QString& saveFolder, const QSet<int>& types,
                                bool encrypt, const QString& password)
{
    BackupFileWriter writer([this](int perMille, bool checkSpace) { return report(perMille, checkSpace); });
    if (!writer.prepare(srcFolder, saveFolder, types, encrypt, password)) {
        setError(writer.error());
        return false;
    }
    const QStringList notes = writer.notes();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notes = notes;
    }
    for (const QString& note : notes)
        Log("Backup", 1, "%s", qPrintable(note));
    std::unique_ptr<BRBackupInfo> record = writer.makeRecord(srcFolder, types, password);
    if (!record) {
        setError(writer.error());
        return false;
    }
    // The record of the backup being made is the newest one while packing.
    const BRBackupInfo* provisional = record.get();
    // Moving the unique_ptr leaves the object where it is, so `provisional` still points to it.
    // The writer reads from it, so it has to stay listed until write() returns.
    appendRecord(std::move(record));
    const QString finalPath = writer.write(*provisional);
    if (finalPath.isEmpty()) {
        removeRecord(provisional);
        setError(writer.error());
        return false;
    }
    // The finished record replaces the one of the run, with the file's place.
    auto finished = std::make_unique<BRBackupInfo>(*provisional);
    finished->filePath = finalPath;
    finished->folder = QFileInfo(finalPath).absolutePath();
    finished->fileSize = QFileInfo(finalPath).size();
    // The copy above must be made before this call, which destroys the provisional record.
    removeRecord(provisional);
    appendRecord(std::move(finished));
    // The answer is ignored: the file is complete, so there is nothing left to stop.
    report(1000, false);
    setError(QString());
    return true;
}

// No lock is held while unpacking, so a record taken from getBackupInfo() must not be removed
// until this returns.
bool BRBackupManage::unZipBackup(const BRBackupInfo* info, const QString& destFolder, const QString& password,
                                 BRBackupInfo* opened)
{
    if (!info || info->filePath.trimmed().isEmpty()) {
        setError(QObject::tr("There is no such backup."));
        return false;
    }
    BackupFileReader reader([this](int perMille, bool checkSpace) { return report(perMille, checkSpace); });
    const bool ok = reader.unpack(*info, destFolder, password, opened);
    setError(reader.error());
    return ok;
}
