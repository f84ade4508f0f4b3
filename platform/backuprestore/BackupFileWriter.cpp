#include "BackupFileWriter.h"

#include "BackupKindFilter.h"
#include "CheckedName.h"
#include "Clock.h"
#include "Log.h"
#include "SealedEntry.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace backupfile;
using namespace sealedentry;

namespace {

QString readInfoPlistValue(QXmlStreamReader& xml)
{
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
        {
            if (xml.name() == QLatin1String("string"))
                return xml.readElementText();
            xml.skipCurrentElement();
            return QString();
        }
    }
    return QString();
}

// Device details from the device backup's XML Info.plist; missing ones stay empty.
void readDeviceInfo(const QString& srcFolder, BRBackupInfo* info)
{
    QFile f(QDir(srcFolder).filePath("Info.plist"));
    QFileInfo fi(f.fileName());
    if (fi.isSymLink() || !fi.isFile() || fi.size() > 16 * 1024 * 1024 || !f.open(QIODevice::ReadOnly))
        return;
    QXmlStreamReader xml(&f);
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            ++depth;
        else if (xml.isEndElement())
            --depth;
        if (!xml.isStartElement() || xml.name() != QLatin1String("key") || depth != 3)
            continue;
        const QString key = xml.readElementText();
        --depth;
        if (key == "Device Name")
            info->deviceName = readInfoPlistValue(xml);
        else if (key == "Product Type")
            info->productType = readInfoPlistValue(xml);
        else if (key == "Product Version")
            info->iOSVersion = readInfoPlistValue(xml);
        else if (key == "Serial Number")
            info->serialNumber = readInfoPlistValue(xml);
    }
}

// The file's name from the device's: names that read the same on every
// system.
QString fileNameBase(const QString& deviceName)
{
    CheckedName::TextRules rules;
    rules.fallback = QStringLiteral("Backup");
    rules.asciiWordsOnly = true;
    rules.maxChars = 64;
    return CheckedName::fromText(deviceName, rules).text();
}

// The packing run's partial file: created, locked and checked to be the
// file at that name still (a cleaner may have removed it between the two),
// so that listing elsewhere can tell it from one a dead run left.
int createLockedPartial(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return -1;
        struct stat a;
        struct stat b;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &a) == 0 && ::lstat(p.constData(), &b) == 0
            && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

BRBackupManage::WriteFunction g_writeFunction = nullptr;

// Gives the finished file a name of its own: never replaces a file that
// took that name meanwhile (another packing of the same second, a copy),
// the next free "_<n>" is taken instead. Empty when none could be had;
// *err tells why.
QString renameNoReplace(const QString& from, const QString& dir, const QString& base, int* err)
{
    const QByteArray src = QFile::encodeName(from);
    *err = 0;
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = QDir(dir).filePath(base + (n == 1 ? QString() : "_" + QString::number(n)) + ".data");
        const QByteArray dst = QFile::encodeName(candidate);
#ifdef RENAME_NOREPLACE
        if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS) {
            *err = errno;
            return QString();
        }
#endif
        // A file system without an atomic no-replace rename: a hard link
        // fails on an existing name just the same.
        if (::link(src.constData(), dst.constData()) == 0) {
            ::unlink(src.constData());
            return candidate;
        }
        if (errno == EEXIST)
            continue;
        *err = errno;
        return QString();
    }
    *err = EEXIST;
    return QString();
}

} // namespace

// The packing's file as the zip writer sees it: the locked partial file's
// descriptor, written with plain system calls so that a failed write keeps
// its reason (no room, no permission, the disk's own error) for the user.
class PackSink : public QIODevice {
public:
    explicit PackSink(int fd)
        : m_fd(fd)
    {
    }
    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override
    {
        if (::lseek(m_fd, off_t(pos), SEEK_SET) < 0) {
            m_errno = errno;
            return false;
        }
        return QIODevice::seek(pos);
    }
    qint64 size() const override
    {
        struct stat st;
        return ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
    }
    // errno of the first write that failed; 0 while none has.
    int writeErrno() const { return m_errno; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const ssize_t n = ::read(m_fd, data, size_t(maxSize));
        return n < 0 ? -1 : qint64(n);
    }
    qint64 writeData(const char* data, qint64 len) override
    {
        qint64 done = 0;
        while (done < len) {
            errno = 0;
            const qint64 n = g_writeFunction ? g_writeFunction(m_fd, data + done, len - done)
                                             : qint64(::write(m_fd, data + done, size_t(len - done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (m_errno == 0)
                    m_errno = n == 0 || errno == 0 ? EIO : errno;
                return -1;
            }
            done += n;
        }
        return done;
    }

private:
    int m_fd;
    int m_errno = 0;
};

namespace {

const QFile::Permissions kEntryPermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

QString readError(const QString& rel)
{
    return QObject::tr("The file \"%1\" of the device backup could not be read.").arg(rel);
}

QString encryptError()
{
    return QObject::tr("The backup could not be encrypted.");
}

QString compressError()
{
    return QObject::tr("The backup could not be compressed.");
}

QString tooLargeError()
{
    return QObject::tr("The device backup is too large to pack.");
}

} // namespace

void BackupFileWriter::setWriteFunction(BRBackupManage::WriteFunction fn)
{
    g_writeFunction = fn;
}

BackupFileWriter::BackupFileWriter(Progress progress)
    : m_progress(std::move(progress))
{
}

BackupFileWriter::~BackupFileWriter()
{
    m_fileKey.fill('\0');
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool BackupFileWriter::fail(const QString& text)
{
    m_error = text;
    return false;
}

// Listing and sorting by kind read the whole folder before the first byte is
// packed: a stop is heard before, between and during them.
bool BackupFileWriter::stoppedEarly()
{
    if (!m_progress(0, false))
        return false;
    m_error = QObject::tr("The backup was stopped.");
    return true;
}

bool BackupFileWriter::prepare(const QString& srcFolder, const QString& saveFolder, const QSet<int>& types,
                               bool encrypt, const QString& password)
{
    const QFileInfo src(srcFolder);
    if (src.isSymLink() || !src.isDir())
        return fail(QObject::tr("The device backup folder \"%1\" does not exist.").arg(srcFolder));
    if (const int err = makeFolder(saveFolder))
        return fail(folderNotMadeText(saveFolder, err));
    if (encrypt && !BRBackupManage::isPasswordAcceptable(password))
        return fail(QObject::tr("The password must not be empty or only spaces."));
    m_encrypt = encrypt;
    m_srcDir = QDir(src.absoluteFilePath());
    m_saveDir = QDir(QFileInfo(saveFolder).absoluteFilePath());
    if (stoppedEarly() || !listFiles())
        return false;
    return types.isEmpty() || pickKinds(types);
}

// The file list: regular files only, no link followed, bounded.
bool BackupFileWriter::listFiles()
{
    QDirIterator it(m_srcDir.absolutePath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString rel = m_srcDir.relativeFilePath(fi.absoluteFilePath());
        // Links, special files and names no unpacking would accept stay out.
        if (fi.isSymLink() || fi.isDir() || !fi.isFile() || !isSafeRelativePath(rel))
            continue;
        m_files << rel;
        m_total += fi.size();
        if (m_files.size() % 4096 == 0 && stoppedEarly())
            return false;
        if (m_files.size() > BRBackupManage::kMaxEntries || m_total > BRBackupManage::kMaxTotalSize)
            return fail(tooLargeError());
    }
    m_files.sort();
    return true;
}

// Of the stored files, only those of the chosen kinds; what could not be
// sorted by kind is kept, and the notes say so.
bool BackupFileWriter::pickKinds(const QSet<int>& types)
{
    if (stoppedEarly())
        return false;
    const BackupKindFilter::Result pick = BackupKindFilter::filesToPack(m_srcDir.absolutePath(), types);
    if (stoppedEarly())
        return false;
    m_notes = pick.notes;
    if (pick.everything || pick.stopped)
        return true;
    const QSet<QString> wanted(pick.files.begin(), pick.files.end());
    QStringList kept;
    m_total = 0;
    for (const QString& rel : qAsConst(m_files)) {
        if (wanted.contains(rel)) {
            kept << rel;
            m_total += QFileInfo(m_srcDir.filePath(rel)).size();
        }
    }
    m_files = kept;
    return true;
}

std::unique_ptr<BRBackupInfo> BackupFileWriter::makeRecord(const QString& srcFolder, const QSet<int>& types,
                                                           const QString& password)
{
    auto record = std::make_unique<BRBackupInfo>();
    readDeviceInfo(srcFolder, record.get());
    record->rawId = QString::fromLatin1(randomBytes(16).toHex());
    record->id = record->rawId;
    record->backupTime = Clock::currentDateTimeUtc();
    record->dataTypes = types;
    record->encrypted = m_encrypt;
    record->size = m_total;
    record->files = m_files;
    record->folder = m_srcDir.absolutePath();
    if (record->rawId.isEmpty()) {
        fail(QObject::tr("No random numbers are available."));
        return nullptr;
    }
    if (m_encrypt) {
        record->kdfSalt = randomBytes(kSaltLen);
        record->kdfIterations = BRBackupManage::kIterations;
        if (record->kdfSalt.isEmpty()
            || !deriveKey(password, record->kdfSalt, record->kdfIterations, &m_fileKey, &record->verifier)) {
            fail(encryptError());
            return nullptr;
        }
    }
    // What a killed run left here goes before this run adds its own.
    BRBackupManage::removeStalePartials(m_saveDir.absolutePath());
    const QString stamp = record->backupTime.toLocalTime().toString("yyyyMMdd_HHmmss");
    // The name is taken when the file is complete, by a rename that never
    // replaces: two runs of the same second each get one of their own.
    m_finalBase = fileNameBase(record->deviceName) + "_" + stamp;
    m_finalPath = m_saveDir.filePath(m_finalBase + ".data");
    // Not named ".data": a listing never meets a half-written file.
    m_tempPath = m_saveDir.filePath("." + record->rawId + ".partial");
    record->filePath = m_finalPath;
    return record;
}

QString BackupFileWriter::write(const BRBackupInfo& record)
{
    m_record = &record;
    m_sealedTime = record.backupTime.toLocalTime();
    const bool ok = pack();
    m_fileKey.fill('\0');
    if (!ok && m_lockFd >= 0)
        QFile::remove(m_tempPath);   // only a file this run made and holds
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    if (!ok) {
        if (m_stopped)
            m_error = QObject::tr("The backup was stopped.");
        return QString();
    }
    return m_finalPath;
}

// Counts n bytes packed and reports; true when the owner stops the run.
bool BackupFileWriter::advance(qint64 n)
{
    m_done += n;
    if (n > 0 && m_progress(m_total > 0 ? int(qMin(m_done, m_total) * 1000 / m_total) : 0, false)) {
        m_stopped = true;
        return true;
    }
    return false;
}

bool BackupFileWriter::openPartial()
{
    m_lockFd = createLockedPartial(m_tempPath);
    if (m_lockFd >= 0)
        return true;
    const int err = errno;
    return fail(err == ENOSPC || err == EDQUOT || err == EACCES || err == EPERM || err == EROFS || err == EIO
                    ? writeFailureText(Writing::Packing, m_saveDir.absolutePath(), err, m_total)
                    : QObject::tr("The backup file could not be created in \"%1\".").arg(m_saveDir.absolutePath()));
}

// Every failed write names its cause; the room still needed is what is left
// to pack (a little more for the lists).
bool BackupFileWriter::writeFailed()
{
    return fail(writeFailureText(Writing::Packing, m_saveDir.absolutePath(), m_sink->writeErrno(),
                                 qMax<qint64>(0, m_total - m_done) + 64 * 1024));
}

bool BackupFileWriter::pack()
{
    if (m_progress(0, true)) {
        m_stopped = true;
        return false;
    }
    if (!openPartial())
        return false;
    PackSink sink(m_lockFd);
    sink.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    QuaZip zip(&sink);
    zip.setZip64Enabled(true);
    zip.setUtf8Enabled(true);
    m_sink = &sink;
    m_zip = &zip;
    if (!zip.open(QuaZip::mdCreate))
        return sink.writeErrno() ? writeFailed()
                                 : fail(QObject::tr("The backup file could not be created in \"%1\".")
                                            .arg(m_saveDir.absolutePath()));
    if (m_encrypt) {
        const QByteArray json = QJsonDocument(readableManifest()).toJson(QJsonDocument::Compact);
        m_manifestDigest = Sha256::of(json);
        if (!writeSmall(kManifestName, json, true))
            return writeFailed();
    }
    m_listed.reserve(m_files.size());
    m_buf = QByteArray(kChunk + kTagLen, '\0');
    for (int index = 0; index < m_files.size(); ++index) {
        if (!packFile(index))
            return false;
    }
    return writeList() && closeAndName();
}

// One entry written from memory: a manifest.
bool BackupFileWriter::writeSmall(const QString& name, const QByteArray& bytes, bool deflate)
{
    QuaZipNewInfo ni(name);
    ni.dateTime = m_sealedTime;
    ni.setPermissions(kEntryPermissions);
    QuaZipFile zf(m_zip);
    if (!zf.open(QIODevice::WriteOnly, ni, nullptr, 0, deflate ? Z_DEFLATED : 0, deflate ? Z_DEFAULT_COMPRESSION : 0)
        || zf.write(bytes) != bytes.size())
        return false;
    zf.close();
    return zf.getZipError() == ZIP_OK;
}

// The readable manifest. With a password it names only what the list of
// backups shows; the rest goes into the sealed manifest.
QJsonObject BackupFileWriter::readableManifest() const
{
    const BRBackupInfo& r = *m_record;
    QJsonObject m;
    m["formatVersion"] = m_encrypt ? kSealedDeflateVersion : kFormatVersion;
    m["id"] = r.rawId;
    m["deviceName"] = r.deviceName;
    m["productType"] = r.productType;
    m["backupTime"] = r.backupTime.toString(Qt::ISODate);
    m["size"] = double(r.size);
    m["encrypted"] = m_encrypt;
    if (m_encrypt) {
        QJsonObject kdf;
        kdf["algorithm"] = "PBKDF2-HMAC-SHA256";
        kdf["salt"] = QString::fromLatin1(r.kdfSalt.toHex());
        kdf["iterations"] = r.kdfIterations;
        kdf["verifier"] = QString::fromLatin1(r.verifier.toHex());
        m["kdf"] = kdf;
        return m;
    }
    const QJsonObject details = sealedDetails();
    for (auto field = details.constBegin(); field != details.constEnd(); ++field)
        m[field.key()] = field.value();
    return m;
}

// The device details the password protects, if any.
QJsonObject BackupFileWriter::sealedDetails() const
{
    QJsonObject details;
    details["iOSVersion"] = m_record->iOSVersion;
    details["serial"] = m_record->serialNumber;
    details["dataTypes"] = typesJson(m_record->dataTypes);
    return details;
}

bool BackupFileWriter::packFile(int index)
{
    const QString& rel = m_files.at(index);
    QFile in(m_srcDir.filePath(rel));
    const QFileInfo fi(in.fileName());
    if (fi.isSymLink() || !fi.isFile() || !in.open(QIODevice::ReadOnly))
        return fail(readError(rel));
    // With a password the entry's name tells nothing of the file.
    const QString name = m_encrypt ? kSealedPrefix + QString::number(index) : kDataPrefix + rel;
    const QByteArray head = in.peek(16);
    const bool media = isCompressedMedia(rel, head);
    const bool store = m_encrypt || media;
    QuaZipNewInfo ni(name);
    ni.dateTime = m_encrypt ? m_sealedTime : fi.lastModified();
    ni.setPermissions(kEntryPermissions);
    QuaZipFile zf(m_zip);
    if (!zf.open(QIODevice::WriteOnly, ni, nullptr, 0, store ? 0 : Z_DEFLATED, store ? 0 : 6))
        return writeFailed();
    Listed entry;
    entry.path = rel;
    if (!(m_encrypt ? packSealed(in, zf, name, !media, &entry) : packPlain(in, zf, &entry)))
        return false;
    zf.close();
    if (zf.getZipError() != ZIP_OK)
        return writeFailed();
    m_listed.append(entry);
    return true;
}

// The same choice as a plain file's entries: media as they are, the rest
// deflated; then the packed stream is sealed in chunks.
bool BackupFileWriter::packSealed(QFile& in, QuaZipFile& zf, const QString& name, bool deflate, Listed* entry)
{
    const QByteArray salt = randomBytes(kEntrySaltLen);
    QByteArray key = entryKey(m_fileKey, salt);
    if (salt.isEmpty() || key.isEmpty())
        return fail(encryptError());
    if (zf.write(salt) != kEntrySaltLen)
        return writeFailed();
    entry->deflated = deflate;
    EntrySealer sealer(key, sealedAad(m_manifestDigest, name), deflate,
                       [&zf](const char* data, int n) { return zf.write(data, n) == n; }, m_sealed);
    key.fill('\0');
    if (sealer.start() != EntrySealer::Result::Ok)
        return fail(compressError());
    Sha256 digest;
    for (;;) {
        const qint64 n = in.read(m_buf.data(), kChunk);
        if (n < 0)
            return fail(readError(entry->path));
        const bool eof = n == 0;
        digest.add(m_buf.constData(), n);
        entry->size += n;
        switch (sealer.add(m_buf.constData(), int(n), eof)) {
        case EntrySealer::Result::Ok:
            break;
        case EntrySealer::Result::SealFailed:
            return fail(encryptError());
        case EntrySealer::Result::WriteFailed:
            return writeFailed();
        case EntrySealer::Result::DeflateFailed:
            return fail(compressError());
        }
        if (advance(n))
            return false;
        if (eof)
            break;
    }
    entry->packed = sealer.packed();
    entry->sha256 = digest.result();
    return true;
}

// The zip library deflates what deflates (the entry's method).
bool BackupFileWriter::packPlain(QFile& in, QuaZipFile& zf, Listed* entry)
{
    Sha256 digest;
    for (;;) {
        const qint64 n = in.read(m_buf.data(), kChunk);
        if (n < 0)
            return fail(readError(entry->path));
        if (n == 0)
            break;
        digest.add(m_buf.constData(), n);
        entry->size += n;
        if (zf.write(m_buf.constData(), n) != n)
            return writeFailed();
        if (advance(n))
            return false;
    }
    entry->packed = entry->size;
    entry->sha256 = digest.result();
    return true;
}

// The list comes last: it holds what packing found, sizes and digests.
bool BackupFileWriter::writeList()
{
    if (!m_encrypt) {
        QJsonObject m = readableManifest();
        m["files"] = fileListJson(m_listed, false);
        return writeSmall(kManifestName, QJsonDocument(m).toJson(QJsonDocument::Compact), true) || writeFailed();
    }
    QJsonObject sealed = sealedDetails();
    sealed["id"] = m_record->rawId;
    sealed["files"] = fileListJson(m_listed, true);
    QByteArray bytes = QJsonDocument(sealed).toJson(QJsonDocument::Compact);
    if (bytes.size() > BRBackupManage::kMaxManifestSize)
        return fail(tooLargeError());
    const QByteArray out = sealWhole(m_fileKey, sealedAad(m_manifestDigest, kSealedManifestName), bytes);
    bytes.fill('\0');
    if (out.isEmpty())
        return fail(encryptError());
    return writeSmall(kSealedManifestName, out, false) || writeFailed();
}

bool BackupFileWriter::closeAndName()
{
    m_zip->close();
    if (m_zip->getZipError() != ZIP_OK || m_sink->writeErrno() != 0)
        return writeFailed();
    // The data reach the disk before the file gets its name: a full or
    // failing disk is told now, not by a damaged file later.
    if (::fsync(m_lockFd) != 0) {
        const int err = errno;
        return fail(writeFailureText(Writing::Packing, m_saveDir.absolutePath(), err == EINVAL ? 0 : err, 64 * 1024));
    }
    int err = 0;
    const QString named = renameNoReplace(m_tempPath, m_saveDir.absolutePath(), m_finalBase, &err);
    if (named.isEmpty())
        return fail(QObject::tr("The backup file \"%1\" could not be written: %2")
                        .arg(m_finalPath, QString::fromLocal8Bit(::strerror(err))));
    m_finalPath = named;
    return true;
}
