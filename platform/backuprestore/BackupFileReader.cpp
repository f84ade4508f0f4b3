/*
 * Lists and unpacks zip-based backup files, plain or sealed with a password. unpack() drives a
 * fixed sequence: derive the key, prepare the destination, reopen the file, obtain its list,
 * compare the entries with that list, then write. Steps hand results on through members: m_listed
 * feeds the checks, and m_entryIndex, filled by the checks, tells the writing pass which entries
 * to take. A step that fails sets m_error and returns false up the chain, and unpack() then clears
 * away what was made. Totals, lists and the stop flag are not reset, so a reader serves a single
 * run.
 */
#include "BackupFileReader.h"

#include "SealedEntry.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace backupfile;
using namespace sealedentry;

namespace {

QString writeError(const QString& target)
{
    return QObject::tr("The file \"%1\" could not be written.").arg(target);
}

// All n bytes to fd: 0, or the errno of the write that failed (a write
// that wrote nothing counts as a full disk).
int writeAll(int fd, const char* data, qint64 n)
{
    // A write may accept fewer bytes than asked: with n = 100 and 60 accepted, the loop goes on
    // with the other 40.
    while (n > 0) {
        const ssize_t got = ::write(fd, data, size_t(n));
        // A signal came before anything was written, so the same bytes are tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0 ? ENOSPC : errno;
        data += got;
        n -= got;
    }
    return 0;
}

QString unsafeNameError(const QString& name)
{
    // The name comes from the archive and may be very long, so the message shows at most its first
    // 200 characters.
    return QObject::tr("The backup file holds an entry with an unsafe name: \"%1\".").arg(name.left(200));
}

} // namespace

// Reads one entry's bytes: stored ones straight from the file in large
// pieces (the zip library reads them in small pieces and copies them byte by
// byte, which cost more than the disk did), others through the zip library,
// which checks their checksum at the end.
class BackupFileReader::EntryReader {
public:
    // Both pointers are borrowed and set by openEntry(); the QuaZipFile must live as long as this
    // reader is used.
    QuaZipFile* zf = nullptr;
    QFile* archive = nullptr;
    // True for zip method 0: read() then takes the bytes from archive, at the position openEntry()
    // has sought to.
    bool stored = false;
    // Fills the buffer with exactly n bytes, in as many calls as that takes. Data that end early
    // count as a failure, just like a read error.
    bool read(char* to, qint64 n)
    {
        while (n > 0) {
            const qint64 got = stored ? archive->read(to, n) : zf->read(to, n);
            if (got <= 0)
                return false;
            to += got;
            n -= got;
        }
        return true;
    }
};

// Needs no password: it consults the readable manifest alone and compares no entries with it. The
// list of files a plain manifest yields is dropped here.
ManifestResult BackupFileReader::readListing(const QString& path, BRBackupInfo* info)
{
    QuaZip zip(path);
    // The two extra entries leave room for the readable and the sealed manifest.
    if (!zip.open(QuaZip::mdUnzip) || zip.getEntriesCount() < 1
        || zip.getEntriesCount() > BRBackupManage::kMaxEntries + 2)
        return ManifestResult::Damaged;
    QVector<Listed> files;
    return parseManifest(readManifestBytes(zip), info, &files);
}

BackupFileReader::BackupFileReader(Progress progress)
    : m_progress(std::move(progress))
{
}

BackupFileReader::~BackupFileReader()
{
    // Covers the path on which unpack() returns before its own wipe: the key is derived, but the
    // destination cannot be prepared.
    m_fileKey.fill('\0');
}

// Returns false so that a caller can set the message and leave in one statement. A later call
// replaces the earlier text.
bool BackupFileReader::fail(const QString& text)
{
    m_error = text;
    return false;
}

// A write that failed: with its cause known the message is made once what
// was written is gone again, so that it tells the room the whole opening
// needs and what is free then.
bool BackupFileReader::writeFailed(const QString& target, int err)
{
    // With 0 (cause unknown) the general message set here stays; any other value makes unpack()
    // replace it after the removal.
    m_writeErrno = err;
    return fail(writeError(target));
}

QString BackupFileReader::differs(const QString& rel) const
{
    return QObject::tr("The backup file \"%1\" is damaged: \"%2\" in it does not match its list of files.")
        .arg(QFileInfo(m_info.filePath).fileName(), rel);
}

// The password is tested before the destination is touched, so a wrong one leaves no new folder
// behind. The members made here are what the later steps rely on.
bool BackupFileReader::unpack(const BRBackupInfo& info, const QString& destFolder, const QString& password,
                              BRBackupInfo* opened)
{
    m_info = info;
    // Built once, because many checks below end in this same message.
    m_damaged = sizeCheckedError(info.filePath);
    if (!unlock(password) || !prepareDest(destFolder))
        return false;
    const bool ok = run();
    m_fileKey.fill('\0');
    if (!ok) {
        // Must come before writeFailureText(), which reports the free space: the partly written
        // files would otherwise still take up room.
        removeMade();
        // A stop wins over any other message, since the step that noticed it returned false
        // without setting one.
        if (m_stopped)
            m_error = QObject::tr("Opening the backup was stopped.");
        else if (m_writeErrno != 0)
            m_error = writeFailureText(Writing::Opening, m_dest.absolutePath(), m_writeErrno, m_total);
        return false;
    }
    if (opened)
        *opened = m_now;
    // The last report is 1000 even when there were no bytes to count; its answer is ignored
    // because nothing is left to stop.
    m_progress(1000, false);
    m_error.clear();
    return true;
}

// Derives the key from the salt and iteration count of the caller's record and compares the
// verifier. openArchive() later makes sure that the file still states the same three values.
bool BackupFileReader::unlock(const QString& password)
{
    if (!m_info.encrypted)
        return true;
    QByteArray verifier;
    if (!BRBackupManage::isPasswordAcceptable(password)
        || !deriveKey(password, m_info.kdfSalt, m_info.kdfIterations, &m_fileKey, &verifier)
        || !constantTimeEqual(verifier, m_info.verifier))
        return fail(QObject::tr("The password is incorrect."));
    return true;
}

bool BackupFileReader::prepareDest(const QString& destFolder)
{
    // Tested before makeFolder(), so that a link at the destination's own name is refused rather
    // than followed.
    if (QFileInfo(destFolder).isSymLink())
        return fail(folderNotMadeText(destFolder, ENOTDIR));
    if (const int err = makeFolder(destFolder))
        return fail(folderNotMadeText(destFolder, err));
    // The canonical path has links in the parent folders resolved, so later paths are built on the
    // real location.
    m_dest = QDir(QFileInfo(destFolder).canonicalFilePath());
    // Six random bytes give twelve hex digits, which keep the temporary names of two runs into one
    // folder apart; writeEntry() adds the entry's index.
    m_tempStem = m_dest.absolutePath() + "/.unpacking-" + QString::fromLatin1(randomBytes(6).toHex()) + "-";
    return true;
}

void BackupFileReader::removeMade()
{
    if (!m_tempFile.isEmpty())
        QFile::remove(m_tempFile);
    for (const QString& f : qAsConst(m_madeFiles))
        QFile::remove(f);
    // Parents were recorded before their children, so going backwards empties each folder first.
    // rmdir removes empty folders only: one that has meanwhile received somebody else's file
    // stays.
    for (int i = m_madeDirs.size() - 1; i >= 0; --i)
        QDir().rmdir(m_madeDirs[i]);
}

bool BackupFileReader::run()
{
    if (!openArchive())
        return false;
    // Shared by both copy functions; the extra kTagLen lets a full sealed chunk fit together with
    // its tag.
    m_buf = QByteArray(kChunk + kTagLen, '\0');
    // Has to precede checkEntries(): with a password m_listed is still empty at this point.
    if (m_info.encrypted && !readSealedList())
        return false;
    return checkEntries() && writeEntries();
}

// The manifest is read again: the file may have changed since it was
// listed, and what it says now is what the entries are checked against.
bool BackupFileReader::openArchive()
{
    const QFileInfo fi(m_info.filePath);
    if (fi.isSymLink() || !fi.isFile())
        return fail(m_damaged);
    m_zip = std::make_unique<QuaZip>(m_info.filePath);
    if (!m_zip->open(QuaZip::mdUnzip) || m_zip->getEntriesCount() > BRBackupManage::kMaxEntries + 2)
        return fail(m_damaged);
    const QByteArray json = readManifestBytes(*m_zip);
    const ManifestResult r = parseManifest(json, &m_now, &m_listed);
    if (r == ManifestResult::OlderFormat)
        return fail(olderFormatError(m_info.filePath));
    // The key was derived from the caller's record. A file exchanged since then, or one with other
    // key parameters, is refused here.
    if (r != ManifestResult::Ok || m_now.encrypted != m_info.encrypted || m_now.rawId != m_info.rawId
        || (m_info.encrypted
            && (m_now.kdfSalt != m_info.kdfSalt || m_now.kdfIterations != m_info.kdfIterations
                || m_now.verifier != m_info.verifier)))
        return fail(m_damaged);
    // These three describe the file on this computer, so they come from the record and the file
    // system, not from the manifest.
    m_now.filePath = m_info.filePath;
    m_now.folder = m_info.folder;
    m_now.fileSize = fi.size();
    // Taken over the manifest's exact stored bytes, because the sealed entries are bound to them;
    // JSON written anew could differ in its bytes.
    m_manifestDigest = Sha256::of(json);
    m_sealedDeflate =
        QJsonDocument::fromJson(json).object().value("formatVersion").toInt() == kSealedDeflateVersion;
    // A second handle on the same file, for stored entries that are read without the zip library.
    m_archive.setFileName(m_info.filePath);
    if (!m_archive.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(m_damaged);
    m_archiveSize = m_archive.size();
    return true;
}

// With a password, the list of files is in the sealed manifest.
bool BackupFileReader::readSealedList()
{
    if (!m_zip->setCurrentFile(kSealedManifestName))
        return fail(QObject::tr("The backup file \"%1\" is incomplete: its sealed list of files is missing.")
                        .arg(QFileInfo(m_info.filePath).fileName()));
    QuaZipFileInfo64 zi;
    // Bounds the size before the buffer below is allocated from it. The lower limit is a salt and
    // a tag around an empty text.
    if (!m_zip->getCurrentFileInfo(&zi) || zi.uncompressedSize > quint64(sealedLength(BRBackupManage::kMaxManifestSize))
        || zi.uncompressedSize < quint64(kEntrySaltLen + kTagLen))
        return fail(m_damaged);
    QuaZipFile zf(m_zip.get());
    EntryReader rd;
    QByteArray sealed(int(zi.uncompressedSize), '\0');
    if (!openEntry(zf, zi, &rd) || !rd.read(sealed.data(), sealed.size()))
        return fail(m_damaged);
    zf.close();
    QByteArray plain;
    // The manifest's digest and the entry's name go in as associated data, so a readable manifest
    // changed after sealing makes this fail.
    if (!openWhole(m_fileKey, sealedAad(m_manifestDigest, kSealedManifestName), sealed, &plain))
        return fail(m_damaged);
    QJsonParseError perr;
    const QJsonObject sm = QJsonDocument::fromJson(plain, &perr).object();
    // The decrypted list is wiped as soon as it is parsed.
    plain.fill('\0');
    // The sealed id must repeat the readable one, which ties the two manifests to the same backup.
    if (perr.error != QJsonParseError::NoError || sm.value("id").toString() != m_now.rawId
        || !parseFileList(sm.value("files"), &m_listed, m_sealedDeflate))
        return fail(m_damaged);
    m_now.iOSVersion = sm.value("iOSVersion").toString();
    m_now.serialNumber = sm.value("serial").toString();
    m_now.dataTypes = typesOf(sm.value("dataTypes"));
    for (const Listed& f : qAsConst(m_listed))
        m_now.files.append(f.path);
    return true;
}

// Opens the current entry for reading.
bool BackupFileReader::openEntry(QuaZipFile& zf, const QuaZipFileInfo64& zi, EntryReader* rd)
{
    if (!zf.open(QIODevice::ReadOnly))   // also checks the entry's local header
        return false;
    rd->zf = &zf;
    rd->archive = &m_archive;
    rd->stored = zi.method == 0;
    if (rd->stored) {
        // Where the entry's data begin in the archive; the library knows this only once the entry
        // is open.
        const qint64 offset = qint64(unzGetCurrentFileZStreamPos64(m_zip->getUnzFile()));
        // Capped before the cast, so that a huge unsigned size cannot turn into a negative length.
        const qint64 length = qint64(qMin<quint64>(zi.uncompressedSize, quint64(BRBackupManage::kMaxTotalSize)));
        // Subtracting avoids an overflow that offset + length could have. In an archive of 1000
        // bytes, offset 100 leaves 900, so a length of 950 is refused.
        if (zi.compressedSize != zi.uncompressedSize || offset <= 0 || offset > m_archiveSize
            || length > m_archiveSize - offset || !m_archive.seek(offset))
            return false;
    }
    return true;
}

// First pass: every entry is a listed file (or a folder, which needs nothing
// written), no file twice, each of its listed length; every listed file is
// there. Nothing is written before this holds.
bool BackupFileReader::checkEntries()
{
    QHash<QString, int> byPath;
    for (int i = 0; i < m_listed.size(); ++i)
        byPath.insert(m_listed.at(i).path, i);
    // One flag for each listed file, set by checkEntry(); those still false at the end are
    // reported as missing.
    QVector<bool> present(m_listed.size(), false);
    // The library finds the first entry of a name: a second one (an added
    // manifest above all) would be read by nobody and so checked by nobody.
    // A name is allowed once, whatever it is.
    QSet<QString> names;
    for (bool more = m_zip->goToFirstFile(); more; more = m_zip->goToNextFile()) {
        QuaZipFileInfo64 zi;
        if (!m_zip->getCurrentFileInfo(&zi))
            return fail(m_damaged);
        if (names.contains(zi.name))
            return fail(QObject::tr("The backup file \"%1\" is damaged: it holds the entry \"%2\" more than once.")
                            .arg(QFileInfo(m_info.filePath).fileName(), zi.name.left(200)));
        names.insert(zi.name);
        if (!checkEntry(zi, byPath, &present))
            return false;
    }
    // The loop also ends when moving on fails, so the error state tells a real end from a broken
    // directory.
    if (m_zip->getZipError() != UNZ_OK)
        return fail(m_damaged);
    QStringList missing;
    for (int i = 0; i < m_listed.size(); ++i) {
        // Sums the unpacked sizes, which progress and the message about missing room both use.
        m_total += m_listed.at(i).size;
        if (!present[i])
            missing << m_listed.at(i).path;
    }
    if (!missing.isEmpty())
        return fail(QObject::tr("The backup file \"%1\" is incomplete: these files it lists are missing: %2")
                        .arg(QFileInfo(m_info.filePath).fileName(), namesText(missing)));
    return true;
}

bool BackupFileReader::checkEntry(const QuaZipFileInfo64& zi, const QHash<QString, int>& byPath,
                                  QVector<bool>* present)
{
    if (zi.name == kManifestName || (m_info.encrypted && zi.name == kSealedManifestName))
        return true;
    // Zip programs on Unix keep the file mode in the upper 16 bits: 0x81A40000 gives 0x81A4, octal
    // 100644, a regular file. A type of 0 means that none was stated and is accepted.
    const quint32 mode = zi.externalAttr >> 16;
    if (zi.name.endsWith('/') || (mode & S_IFMT) == S_IFDIR)
        return checkFolderEntry(zi);
    if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG)
        return fail(QObject::tr("The backup file holds an entry that is not a plain file: \"%1\".").arg(zi.name));
    const int index = indexOfEntry(zi.name, byPath);
    // The message about the unsafe name is already set and must not be replaced.
    if (index == -2)
        return false;
    if (index < 0)
        return fail(QObject::tr("The backup file holds an entry that its list of files does not name: \"%1\".")
                        .arg(zi.name.left(200)));
    if ((*present)[index])
        return fail(m_damaged);
    (*present)[index] = true;
    // Kept for writeEntries(), which handles just the names recorded here.
    m_entryIndex.insert(zi.name, index);
    const Listed& want = m_listed.at(index);
    // A sealed entry is longer than its content by the salt and the tags, so its expected length
    // is computed from the packed size.
    if (zi.uncompressedSize != quint64(m_info.encrypted ? sealedLength(want.packed) : want.size))
        return fail(differs(want.path));
    return true;
}

// Folders, as a zip program adds them: nothing to write.
bool BackupFileReader::checkFolderEntry(const QuaZipFileInfo64& zi)
{
    QString folder = zi.name;
    while (folder.endsWith('/'))
        folder.chop(1);
    // Folders below the top level are accepted in plain files only, since sealed entries are
    // numbered and have no folders of their own.
    const bool known = folder == "data" || folder == "sealed"
        || (!m_info.encrypted && folder.startsWith(kDataPrefix)
            && isSafeRelativePath(folder.mid(int(qstrlen(kDataPrefix)))));
    if (!known)
        return fail(unsafeNameError(zi.name));
    if (zi.uncompressedSize != 0)
        return fail(m_damaged);
    return true;
}

// The listed file an entry holds; -1 when its list names none, -2 when the
// name is unsafe (the error set).
int BackupFileReader::indexOfEntry(const QString& name, const QHash<QString, int>& byPath)
{
    if (!m_info.encrypted) {
        const QString rel = name.mid(int(qstrlen(kDataPrefix)));
        if (!name.startsWith(kDataPrefix) || !isSafeRelativePath(rel)) {
            fail(unsafeNameError(name));
            return -2;
        }
        return byPath.value(rel, -1);
    }
    bool ok = false;
    const QString number = name.mid(int(qstrlen(kSealedPrefix)));
    const int n = number.toInt(&ok);
    // Turning the number back into text allows one spelling for each index: "07" reads as 7, gives
    // "7" and is refused. With five listed files, "5" is out of range and gives -1.
    if (name.startsWith(kSealedPrefix) && ok && n >= 0 && QString::number(n) == number)
        return n < m_listed.size() ? n : -1;
    if (!name.startsWith(kSealedPrefix) && !name.startsWith(kDataPrefix)) {
        fail(unsafeNameError(name));
        return -2;
    }
    return -1;
}

// Second pass: each file under a temporary name, given its own name once
// every byte of it has been checked.
bool BackupFileReader::writeEntries()
{
    for (bool more = m_zip->goToFirstFile(); more; more = m_zip->goToNextFile()) {
        QuaZipFileInfo64 zi;
        if (!m_zip->getCurrentFileInfo(&zi))
            return fail(m_damaged);
        const int index = m_entryIndex.value(zi.name, -1);
        // Unlisted entries cannot reach this point, as checkEntries() has refused them.
        if (index < 0)
            continue;   // the manifests and folders
        if (!writeEntry(zi, index))
            return false;
    }
    if (m_zip->getZipError() != UNZ_OK)
        return fail(m_damaged);
    return true;
}

// Folders are made one level at a time, none may be a link. A failed mkdir
// leaves its errno in *err.
bool BackupFileReader::makeParents(const QString& rel, int* err)
{
    const QStringList parts = rel.split('/');
    QString cur = m_dest.absolutePath();
    // Stops before the last part, which is the file's name: "a/b/c.txt" needs a and a/b.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        cur += "/" + parts[i];
        const QFileInfo fi(cur);
        if (fi.isSymLink())
            return false;
        if (fi.isDir())
            continue;
        if (fi.exists())
            return false;
        if (::mkdir(QFile::encodeName(cur).constData(), 0777) != 0) {
            *err = errno;
            return false;
        }
        m_madeDirs << cur;
    }
    return true;
}

// Held locked until the file has its name, so that a clean-up at start-up
// tells it from one a killed run left.
bool BackupFileReader::createTemp(QFile& out, const QString& target)
{
    // Cleared first, so that an open that fails without a system error does not report an old
    // cause.
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return writeFailed(target, errno == EEXIST ? 0 : errno);
    // Set only after this run has created the file, so removeMade() cannot delete one that was
    // there before.
    m_tempFile = out.fileName();
    struct stat a;
    struct stat b;
    const QByteArray tp = QFile::encodeName(out.fileName());
    // Between creating and locking, a clean-up may have removed the file. Equal device and inode
    // numbers show that the name still leads to the locked file.
    if (::flock(out.handle(), LOCK_EX | LOCK_NB) != 0 || ::fstat(out.handle(), &a) != 0
        || ::lstat(tp.constData(), &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return fail(writeError(target));
    return true;
}

bool BackupFileReader::writeEntry(const QuaZipFileInfo64& zi, int index)
{
    const Listed& want = m_listed.at(index);
    const QString target = m_dest.absolutePath() + "/" + want.path;
    int err = 0;
    // An existing target ends the run instead of being replaced. err is 0 in that case, so no
    // system cause is reported.
    if (!makeParents(want.path, &err) || QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return writeFailed(target, err);
    QFile outFile(m_tempStem + QString::number(index));
    if (!createTemp(outFile, target))
        return false;
    QuaZipFile zf(m_zip.get());
    EntryReader rd;
    if (!openEntry(zf, zi, &rd))
        return fail(m_damaged);
    Sha256 digest;
    qint64 written = 0;
    // Receives the unpacked bytes from either copy function, so digest, length and progress are
    // the same for plain and sealed entries.
    const Put put = [&](const char* data, qint64 n) -> bool {
        digest.add(data, n);
        written += n;
        m_done += n;
        if (const int werr = writeAll(outFile.handle(), data, n))
            return writeFailed(target, werr);
        // With 3 of 12 million bytes done this reports 250. m_done is capped at m_total, so the
        // figure stays within 1000.
        if (m_progress(m_total > 0 ? int(qMin(m_done, m_total) * 1000 / m_total) : 0, false)) {
            m_stopped = true;
            return false;
        }
        return true;
    };
    if (!(m_info.encrypted ? copySealed(rd, zi, want, put) : copyPlain(rd, want, put)))
        return false;
    zf.close();
    // The library's checksum covers entries read through it. Stored ones bypass it and rely on the
    // SHA-256 below.
    if (zf.getZipError() != UNZ_OK)
        return fail(m_damaged);
    if (written != want.size || digest.result() != want.sha256)
        return fail(differs(want.path));
    // Closing can still bring up a write error, so it is checked before the file gets its name.
    errno = 0;
    outFile.close();
    if (outFile.error() != QFileDevice::NoError)
        return writeFailed(target, errno);
    // Tested again, because something may have taken the name while the bytes were being written.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()
        || !QFile::rename(outFile.fileName(), target))
        return fail(writeError(target));
    // From here on the file is removed under its final name if a later entry fails.
    m_tempFile.clear();
    m_madeFiles << target;
    return true;
}

// Reads the salt, then chunks of up to kChunk bytes, each followed by its tag, and passes them to
// the opener, which delivers the content through put.
bool BackupFileReader::copySealed(EntryReader& rd, const QuaZipFileInfo64& zi, const Listed& want, const Put& put)
{
    char salt[kEntrySaltLen];
    if (!rd.read(salt, kEntrySaltLen))
        return fail(m_damaged);
    // The entry's own name is part of the associated data, so sealed content moved to another
    // entry does not open.
    EntryOpener opener(entryKey(m_fileKey, QByteArray(salt, kEntrySaltLen)), sealedAad(m_manifestDigest, zi.name),
                       want.deflated, want.size, put, m_inflated);
    auto outcome = [&](EntryOpener::Result r) {
        switch (r) {
        case EntryOpener::Result::Ok:
            return true;
        case EntryOpener::Result::Damaged:
            return fail(m_damaged);
        case EntryOpener::Result::Differs:
            return fail(differs(want.path));
        // put has already set the message or the stop flag; another text here would hide the real
        // cause.
        case EntryOpener::Result::PutFailed:
            break;
        }
        return false;
    };
    if (!outcome(opener.start()))
        return false;
    qint64 left = qint64(zi.uncompressedSize) - kEntrySaltLen;
    for (;;) {
        const qint64 chunk = qMin<qint64>(kChunk + kTagLen, left);
        // Set on the chunk that uses up the entry, even when that chunk is full-sized; the opener
        // is told, so it knows where the data should end.
        const bool last = chunk == left;
        // Fewer bytes than a tag cannot be a chunk; without this test the length passed below
        // would be negative.
        if (chunk < kTagLen || !rd.read(m_buf.data(), chunk))
            return fail(m_damaged);
        if (!outcome(opener.chunk(m_buf.data(), int(chunk - kTagLen), last)))
            return false;
        left -= chunk;
        if (last)
            break;
    }
    return outcome(opener.finish());
}

bool BackupFileReader::copyPlain(EntryReader& rd, const Listed& want, const Put& put)
{
    // checkEntry() has found this equal to the entry's size. For an empty file the loop does not
    // run, and writeEntry() compares the digest of no bytes.
    qint64 left = want.size;
    while (left > 0) {
        const qint64 n = qMin<qint64>(left, kChunk);
        if (!rd.read(m_buf.data(), n))
            return fail(m_damaged);
        left -= n;
        if (!put(m_buf.constData(), n))
            return false;
    }
    return true;
}
