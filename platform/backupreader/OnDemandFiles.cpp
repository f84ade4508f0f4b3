/*
 * Keeps, for each target path, what is needed to decrypt its file later, and does so when asked.
 * add() fills the table, make() decrypts a whole file to its path, and head() decrypts only the
 * first bytes into memory. Both unwrap the file's key with the class keys and wipe it when done.
 * m_mutex guards the two tables and is held briefly, while m_making is held through a whole
 * decryption; where both are needed, m_making is taken first.
 */
#include "OnDemandFiles.h"

#include "BackupCrypto.h"
#include "BackupKeyBag.h"
#include "BackupManifest.h"
#include "BackupPath.h"

#include <Log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {
const char* const kTag = "Collect";
}

// If the folder cannot be opened the handle is -1: paths can still be added and looked up, but
// decrypt() and head() refuse.
OnDemandFiles::OnDemandFiles(const QString& backupFolder, const QMap<quint32, QByteArray>& classKeys)
    : m_folder(backupFolder),
      m_folderFd(::open(QFile::encodeName(backupFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      m_keys(classKeys)
{
}

OnDemandFiles::~OnDemandFiles()
{
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
        BackupCrypto::wipe(it.value());
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

OnDemandFiles::Pending OnDemandFiles::pendingOf(const BackupFileEntry& entry)
{
    const BackupFileInfo info = BackupManifest::info(entry);
    Pending p;
    p.fileId = entry.fileId;
    p.wrappedKey = info.encryptionKey;
    p.protectionClass = info.protectionClass;
    // A size of -1 marks a record that could not be read. head() refuses it, and make() cannot
    // mistake a file on disk for it, since no file has that length.
    p.size = info.valid ? info.size : -1;
    return p;
}

void OnDemandFiles::add(const QString& path, const BackupFileEntry& entry)
{
    const Pending p = pendingOf(entry);
    QMutexLocker lock(&m_mutex);
    m_pending.insert(path, p);
    // A path added again may stand for another record, so the next make() has to check it anew.
    m_made.remove(path);
}

void OnDemandFiles::add(const std::vector<Named>& files)
{
    std::vector<Pending> made;
    made.reserve(files.size());
    // Records are parsed before the lock is taken, so other threads wait only for the inserts.
    // made[i] belongs to files[i]. The entry pointers must not be null and are not kept after the
    // call.
    for (const Named& f : files)
        made.push_back(pendingOf(*f.second));
    QMutexLocker lock(&m_mutex);
    for (size_t i = 0; i < files.size(); ++i) {
        m_pending.insert(files[i].first, made[i]);
        if (!m_made.isEmpty())
            m_made.remove(files[i].first);
    }
}

int OnDemandFiles::count() const
{
    QMutexLocker lock(&m_mutex);
    // Files already made are counted too, since make() leaves them in the table.
    return m_pending.size();
}

bool OnDemandFiles::names(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return m_pending.contains(path);
}

bool OnDemandFiles::make(const QString& path)
{
    Pending file;
    {
        // The lock ends with this block, so names() and sizeOf() need not wait for a decryption.
        // The record is copied because the iterator cannot be used once the lock is gone.
        QMutexLocker lock(&m_mutex);
        auto it = m_pending.constFind(path);
        if (it == m_pending.constEnd())
            return false;
        if (m_made.contains(path))
            return true;
        file = it.value();
    }
    QMutexLocker making(&m_making);
    {
        QMutexLocker lock(&m_mutex);
        if (m_made.contains(path))
            return true;
    }
    // Made in an earlier turn of this review and still there (the working
    // folder is the review's own).
    const QFileInfo have(path);
    // isFile() follows links, so a link is ruled out separately. A file of another length, such as
    // one cut short, is decrypted again.
    bool ok = have.isFile() && !have.isSymLink() && have.size() == file.size;
    if (!ok)
        ok = decrypt(path, file);
    if (ok) {
        QMutexLocker lock(&m_mutex);
        m_made.insert(path);
    }
    // A failure is not remembered, so the next call tries again.
    return ok;
}

bool OnDemandFiles::decrypt(const QString& path, const Pending& file)
{
    if (m_folderFd < 0)
        return false;
    BackupPath::FileState state = BackupPath::FileState::Missing;
    const int fd = BackupPath::openStoredAt(m_folderFd, file.fileId, &state);
    if (fd < 0) {
        Log(kTag, 2, "The file %s of the backup is no longer there to decrypt", qPrintable(file.fileId));
        return false;
    }
    QByteArray key = BackupKeyBag::unwrapWithClass(m_keys, file.wrappedKey, file.protectionClass);
    // The key is checked first, so no folder is created for a file whose key did not unwrap to 32
    // bytes.
    bool ok = key.size() == 32 && QDir().mkpath(QFileInfo(path).absolutePath());
    if (ok) {
        const BackupCrypto::StreamResult r =
            BackupCrypto::decryptFile(key, fd, path, file.size, nullptr, BackupCrypto::Durability::Scratch);
        ok = r == BackupCrypto::StreamResult::Ok;
        if (!ok)
            Log(kTag, 2, "The file %s of the backup cannot be decrypted (%d)", qPrintable(file.fileId), int(r));
    }
    BackupCrypto::wipe(key);
    ::close(fd);
    return ok;
}

bool OnDemandFiles::pending(const QString& path, Pending* file) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_pending.constFind(path);
    if (it == m_pending.constEnd())
        return false;
    *file = it.value();
    return true;
}

qint64 OnDemandFiles::sizeOf(const QString& path) const
{
    Pending file;
    return pending(path, &file) ? file.size : -1;
}

// Writes nothing to disk and does not mark the path as made; each call opens and decrypts the
// stored file afresh.
QByteArray OnDemandFiles::head(const QString& path, qint64 max)
{
    Pending file;
    if (max <= 0 || m_folderFd < 0 || !pending(path, &file) || file.size < 0)
        return QByteArray();
    BackupPath::FileState state = BackupPath::FileState::Missing;
    const int fd = BackupPath::openStoredAt(m_folderFd, file.fileId, &state);
    if (fd < 0)
        return QByteArray();
    QByteArray key = BackupKeyBag::unwrapWithClass(m_keys, file.wrappedKey, file.protectionClass);
    QByteArray bytes;
    if (key.size() == 32) {
        BackupCrypto::HeadReader reader(key, fd, file.size);
        if (reader.status() == BackupCrypto::StreamResult::Ok) {
            // The smallest of three limits: with max 65536 and a file of 1000 bytes, 1000 are
            // asked for. The last limit keeps the length within an int.
            bytes.resize(int(qMin<qint64>(max, qMin<qint64>(file.size, std::numeric_limits<int>::max() / 2))));
            qint64 got = 0;
            while (got < bytes.size()) {
                const qint64 n = reader.read(bytes.data() + got, bytes.size() - got);
                if (n <= 0) {
                    // An error discards what was read so far, while an early end keeps it: 400
                    // bytes of 1000 are returned as 400.
                    if (n < 0)
                        got = 0;
                    break;
                }
                got += n;
            }
            bytes.resize(int(got));
            // A whole file read must end as a whole file does.
            if (got == file.size && reader.checkEnd() != BackupCrypto::StreamResult::Ok)
                bytes.clear();
        }
    }
    BackupCrypto::wipe(key);
    ::close(fd);
    return bytes;
}
