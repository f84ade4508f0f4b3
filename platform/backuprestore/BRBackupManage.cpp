#include "BRBackupManage.h"

#include "BackupKindFilter.h"
#include "Clock.h"
#include "Log.h"
#include "RelativeName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const char kManifestName[] = "manifest.json";
const char kDataPrefix[] = "data/";
const char kSealedPrefix[] = "sealed/";
const char kSealedManifestName[] = "sealed/manifest";
// Version 2: a sealed file's entries hold its bytes as they are. Version 3
// (files with a password only): they hold the bytes deflated where that
// pays, so a protected file is about as small as a plain one; a reader of
// version 2 refuses it before writing anything. Plain files stay version 2.
const int kFormatVersion = 2;
const int kSealedDeflateVersion = 3;
const int kChunk = 1024 * 1024;
const int kNonceLen = 12;
const int kTagLen = 16;
const int kSaltLen = 16;
const int kEntrySaltLen = 16;

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// SHA-256 through OpenSSL, which uses the processor's SHA instructions.
class Sha256 {
public:
    Sha256() { EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(m_ctx); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* data, qint64 n) { EVP_DigestUpdate(m_ctx, data, size_t(n)); }
    QByteArray result()
    {
        QByteArray out(32, '\0');
        unsigned int len = 0;
        EVP_DigestFinal_ex(m_ctx, reinterpret_cast<unsigned char*>(out.data()), &len);
        return out;
    }
    static QByteArray of(const QByteArray& data)
    {
        Sha256 h;
        h.add(data.constData(), data.size());
        return h.result();
    }

private:
    EVP_MD_CTX* m_ctx = EVP_MD_CTX_new();
};

// One file as a backup file lists it.
struct Listed {
    QString path;
    qint64 size = 0;
    QByteArray sha256;
    qint64 packed = 0;       // bytes sealed for it: size, or its deflated length
    bool deflated = false;   // sealed as raw deflate (version 3)
};

// Sealed entries: each entry has a key of its own, made from the file key
// and the entry's random salt, so the chunk numbers can serve as nonces.
QByteArray entryKey(const QByteArray& fileKey, const QByteArray& entrySalt)
{
    static const QByteArray label("kalderon sealed entry");
    const QByteArray msg = label + entrySalt;
    QByteArray out(32, '\0');
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), fileKey.constData(), fileKey.size(), reinterpret_cast<const unsigned char*>(msg.constData()),
              size_t(msg.size()), reinterpret_cast<unsigned char*>(out.data()), &len)
        || len != 32)
        return QByteArray();
    return out;
}

void chunkNonce(unsigned char* nonce, quint32 index, bool last)
{
    memset(nonce, 0, kNonceLen);
    nonce[7] = static_cast<unsigned char>(index >> 24);
    nonce[8] = static_cast<unsigned char>(index >> 16);
    nonce[9] = static_cast<unsigned char>(index >> 8);
    nonce[10] = static_cast<unsigned char>(index);
    nonce[11] = last ? 1 : 0;
}

// Encrypts n bytes in place and gives their tag.
bool sealChunk(const QByteArray& key, quint32 index, bool last, const QByteArray& aad, char* data, int n, char* tag)
{
    CipherCtx c;
    unsigned char nonce[kNonceLen];
    chunkNonce(nonce, index, last);
    int len = 0;
    return c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1
        && EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()), aad.size()) == 1
        && (n == 0
            || (EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(data), &len,
                                  reinterpret_cast<const unsigned char*>(data), n) == 1
                && len == n))
        && EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(data) + n, &len) == 1 && len == 0
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, tag) == 1;
}

// Decrypts n bytes in place; false unless the tag proves them.
bool openChunk(const QByteArray& key, quint32 index, bool last, const QByteArray& aad, char* data, int n,
               const char* tag)
{
    CipherCtx c;
    unsigned char nonce[kNonceLen];
    chunkNonce(nonce, index, last);
    unsigned char t[kTagLen];
    memcpy(t, tag, kTagLen);
    int len = 0;
    unsigned char end[16];
    return c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1
        && EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()), aad.size()) == 1
        && (n == 0
            || (EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(data), &len,
                                  reinterpret_cast<const unsigned char*>(data), n) == 1
                && len == n))
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, t) == 1
        && EVP_DecryptFinal_ex(c.ctx, end, &len) == 1 && len == 0;
}

// Bytes a sealed entry takes for plain bytes of a file: its salt, and a tag
// per chunk (an empty file still has its one, empty, last chunk).
qint64 sealedLength(qint64 plain)
{
    const qint64 chunks = qMax<qint64>(1, (plain + kChunk - 1) / kChunk);
    return kEntrySaltLen + chunks * kTagLen + plain;
}

QByteArray sealedAad(const QByteArray& manifestDigest, const QString& entryName)
{
    return manifestDigest + entryName.toUtf8();
}

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n) != 1)
        return QByteArray();
    return b;
}

// Key and verifier from the password; the verifier tells a wrong password
// without revealing the key.
bool deriveKey(const QString& password, const QByteArray& salt, int iterations, QByteArray* key,
               QByteArray* verifier)
{
    const QByteArray pw = password.toUtf8();
    QByteArray out(64, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), pw.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                          salt.size(), iterations, EVP_sha256(), out.size(),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return false;
    *key = out.left(32);
    *verifier = QCryptographicHash::hash(out.mid(32), QCryptographicHash::Sha256);
    out.fill('\0');
    return true;
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Files that gain nothing from deflate: by name, or by their first bytes
// (device backups name their files by hash, without an extension).
bool isCompressedMedia(const QString& path, const QByteArray& head)
{
    static const QSet<QString> exts = {"jpg", "jpeg", "heic", "heif", "png", "gif", "mov", "mp4",
                                       "m4v", "m4a", "mp3", "aac", "zip", "gz", "webp", "3gp"};
    if (exts.contains(QFileInfo(path).suffix().toLower()))
        return true;
    if (head.startsWith("\xFF\xD8\xFF") || head.startsWith("\x89PNG") || head.startsWith("GIF8")
        || head.startsWith("PK\x03\x04") || head.startsWith("\x1F\x8B") || head.startsWith("ID3"))
        return true;
    return head.size() >= 8 && head.mid(4, 4) == "ftyp";
}

// A relative path inside an archive that stays inside its destination: the
// program's one rule for names from outside, with this format's limits.
bool isSafeRelativePath(const QString& rel)
{
    pathrule::NameLimits limits;
    limits.maxChars = BRBackupManage::kMaxPathLength;
    limits.maxParts = BRBackupManage::kMaxDepth;
    limits.maxPartBytes = BRBackupManage::kMaxComponentLength;
    return pathrule::isSafeFileName(rel, limits);
}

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

QString fileNameBase(const QString& deviceName)
{
    QString base = deviceName;
    base.replace(QRegularExpression("[^A-Za-z0-9 _-]"), "_");
    base = base.trimmed().left(64);
    return base.isEmpty() ? QStringLiteral("Backup") : base;
}

QString sizeCheckedError(const QString& path)
{
    return QObject::tr("The backup file \"%1\" is damaged or is not a backup file.").arg(QFileInfo(path).fileName());
}

QString olderFormatError(const QString& path)
{
    return QObject::tr("The backup file \"%1\" was made by an earlier version of this program and cannot be "
                       "opened by this one.")
        .arg(QFileInfo(path).fileName());
}

QJsonArray fileListJson(const QVector<Listed>& files, bool packedFields)
{
    QJsonArray arr;
    for (const Listed& f : files) {
        QJsonObject o;
        o["path"] = f.path;
        o["size"] = double(f.size);
        o["sha256"] = QString::fromLatin1(f.sha256.toHex());
        if (packedFields) {
            o["packed"] = double(f.packed);
            o["deflate"] = f.deflated;
        }
        arr.append(o);
    }
    return arr;
}

// The list of files a manifest names: safe, distinct paths, sizes within
// bounds, a SHA-256 each.
bool parseFileList(const QJsonValue& value, QVector<Listed>* out, bool packedFields = false)
{
    if (!value.isArray())
        return false;
    const QJsonArray arr = value.toArray();
    if (arr.size() > BRBackupManage::kMaxEntries)
        return false;
    QSet<QString> seen;
    qint64 total = 0;
    out->clear();
    out->reserve(arr.size());
    for (const QJsonValue& v : arr) {
        const QJsonObject o = v.toObject();
        Listed f;
        f.path = o.value("path").toString();
        const double size = o.value("size").toDouble(-1);
        f.sha256 = QByteArray::fromHex(o.value("sha256").toString().toLatin1());
        if (!isSafeRelativePath(f.path) || seen.contains(f.path) || size < 0
            || size > double(BRBackupManage::kMaxTotalSize) || f.sha256.size() != 32)
            return false;
        f.size = qint64(size);
        if (double(f.size) != size)
            return false;
        f.packed = f.size;
        if (packedFields) {
            // Deflate may add a little to bytes that do not shrink.
            const double packed = o.value("packed").toDouble(-1);
            const QJsonValue deflate = o.value("deflate");
            if (!deflate.isBool() || packed < 0 || packed > size + size / 64 + 1024
                || double(qint64(packed)) != packed)
                return false;
            f.packed = qint64(packed);
            f.deflated = deflate.toBool();
            if (!f.deflated && f.packed != f.size)
                return false;
        }
        total += f.size;
        if (total > BRBackupManage::kMaxTotalSize)
            return false;
        seen.insert(f.path);
        out->append(f);
    }
    return true;
}

QSet<int> typesOf(const QJsonValue& value)
{
    QSet<int> types;
    const QJsonArray values = value.toArray();
    for (const QJsonValue& v : values)
        types.insert(v.toInt());
    return types;
}

QJsonArray typesJson(const QSet<int>& types)
{
    QList<int> sorted = types.values();
    std::sort(sorted.begin(), sorted.end());
    QJsonArray arr;
    for (int t : sorted)
        arr.append(t);
    return arr;
}

// The readable manifest as stored (its bytes are what sealed entries are
// bound to), or empty when the file has none or it is too large.
QByteArray readManifestBytes(QuaZip& zip)
{
    if (!zip.setCurrentFile(kManifestName))
        return QByteArray();
    QuaZipFileInfo64 zi;
    if (!zip.getCurrentFileInfo(&zi) || zi.uncompressedSize > quint64(BRBackupManage::kMaxManifestSize))
        return QByteArray();
    QuaZipFile zf(&zip);
    QByteArray json;
    if (zf.open(QIODevice::ReadOnly)) {
        json = zf.read(qint64(zi.uncompressedSize) + 1);
        zf.close();
    }
    if (zf.getZipError() != UNZ_OK || json.size() != qint64(zi.uncompressedSize))
        return QByteArray();
    return json;
}

enum class ManifestResult { Ok, Damaged, OlderFormat };

// Reads the readable manifest into info (and, for a plain file, its list
// into files). A file with a password keeps its device details and list
// sealed: they stay empty here.
ManifestResult parseManifest(const QByteArray& json, BRBackupInfo* info, QVector<Listed>* files)
{
    QJsonParseError perr;
    const QJsonObject m = QJsonDocument::fromJson(json, &perr).object();
    if (json.isEmpty() || perr.error != QJsonParseError::NoError)
        return ManifestResult::Damaged;
    const int version = m.value("formatVersion").toInt();
    if (version >= 1 && version < kFormatVersion)
        return ManifestResult::OlderFormat;
    if ((version != kFormatVersion && version != kSealedDeflateVersion) || !m.value("id").isString()
        || !m.value("encrypted").isBool()
        || (version == kSealedDeflateVersion && !m.value("encrypted").toBool()))
        return ManifestResult::Damaged;
    info->rawId = m.value("id").toString();
    info->id = BRBackupManage::folderNameForId(info->rawId);
    info->deviceName = m.value("deviceName").toString();
    info->productType = m.value("productType").toString();
    info->backupTime = QDateTime::fromString(m.value("backupTime").toString(), Qt::ISODate);
    info->size = qint64(m.value("size").toDouble());
    info->encrypted = m.value("encrypted").toBool();
    info->iOSVersion.clear();
    info->serialNumber.clear();
    info->dataTypes.clear();
    info->files.clear();
    files->clear();
    if (!info->encrypted) {
        if (!parseFileList(m.value("files"), files))
            return ManifestResult::Damaged;
        info->iOSVersion = m.value("iOSVersion").toString();
        info->serialNumber = m.value("serial").toString();
        info->dataTypes = typesOf(m.value("dataTypes"));
        for (const Listed& f : qAsConst(*files))
            info->files.append(f.path);
        return ManifestResult::Ok;
    }
    const QJsonObject kdf = m.value("kdf").toObject();
    info->kdfSalt = QByteArray::fromHex(kdf.value("salt").toString().toLatin1());
    info->kdfIterations = kdf.value("iterations").toInt();
    info->verifier = QByteArray::fromHex(kdf.value("verifier").toString().toLatin1());
    if (info->kdfSalt.size() < 8 || info->verifier.size() != 32
        || info->kdfIterations < BRBackupManage::kMinIterations || info->kdfIterations > BRBackupManage::kMaxIterations)
        return ManifestResult::Damaged;
    return ManifestResult::Ok;
}

// "a, b, c and 4 more" for a message naming files.
QString namesText(const QStringList& names)
{
    const int shown = qMin(names.size(), 5);
    QString text = QStringList(names.mid(0, shown)).join(", ");
    if (names.size() > shown)
        text += QObject::tr(" and %1 more").arg(names.size() - shown);
    return text;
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

QString sizeText(qint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = double(qMax<qint64>(0, bytes));
    int u = 0;
    while (v >= 1024.0 && u < 4) {
        v /= 1024.0;
        ++u;
    }
    return QStringLiteral("%1 %2").arg(v, 0, 'f', u == 0 ? 0 : 1).arg(QLatin1String(units[u]));
}

// What the user is told when writing into folder failed with err; need is
// about how many bytes the file still wanted.
QString writeFailureText(const QString& folder, int err, qint64 need)
{
    const QString where = QDir::toNativeSeparators(folder);
    switch (err) {
    case 0:
        return QObject::tr("Writing the backup file in \"%1\" failed.").arg(where);
    case ENOSPC:
    case EDQUOT:
    case EFBIG: {
        const QStorageInfo storage(folder);
        const qint64 free = storage.isValid() ? qMax<qint64>(0, storage.bytesAvailable()) : 0;
        return QObject::tr("There is not enough free space in \"%1\" for the backup file: it needs about %2, "
                           "%3 is free.")
            .arg(where, sizeText(qMax<qint64>(need, 1)), sizeText(free));
    }
    case EACCES:
    case EPERM:
        return QObject::tr("The backup file could not be written in \"%1\": permission denied.").arg(where);
    case EROFS:
        return QObject::tr("The backup file could not be written in \"%1\": the disk is read-only.").arg(where);
    case EIO:
        return QObject::tr("The disk of \"%1\" reported an input/output error while the backup file was "
                           "written.")
            .arg(where);
    default:
        return QObject::tr("Writing the backup file in \"%1\" failed: %2")
            .arg(where, QString::fromLocal8Bit(::strerror(err)));
    }
}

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

void BRBackupManage::setWriteFunctionForTests(WriteFunction fn)
{
    g_writeFunction = fn;
}

namespace {
// Removes the regular file `path` (never through a link) when no one holds
// its lock any more: a running packing or opening keeps the lock on the file
// it writes until that file has its own name, so a lock we get means its run
// is gone.
bool removeUnlocked(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat a;
    struct stat b;
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &a) == 0 && S_ISREG(a.st_mode)
        && ::lstat(p.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino
        && ::unlink(p.constData()) == 0;
    ::close(fd);
    return removed;
}
} // namespace

int BRBackupManage::removeStalePartials(const QString& folder)
{
    static const QRegularExpression partialName("^\\.[0-9a-f]{32}\\.partial$");
    int removed = 0;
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

int BRBackupManage::removeStaleUnpacking(const QString& workFolder)
{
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
    const QFileInfo top(workFolder);
    if (top.isSymLink() || !top.isDir())
        return 0;
    clean(workFolder);
    const QFileInfoList dirs = QDir(workFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& d : dirs) {
        if (!d.isSymLink())
            clean(d.absoluteFilePath());
    }
    return removed;
}

BRBackupManage::BRBackupManage() = default;
BRBackupManage::~BRBackupManage() = default;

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

bool BRBackupManage::report(int perMille, bool checkSpace)
{
    BRProgressFun fun;
    void* owner;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fun = m_fun;
        owner = m_owner;
    }
    return fun && fun(owner, qBound(0, perMille, 1000), checkSpace);
}

bool BRBackupManage::isPasswordAcceptable(const QString& password)
{
    return !password.trimmed().isEmpty() && password.size() <= 256;
}

bool BRBackupManage::checkPassword(const BRBackupInfo& info, const QString& password)
{
    if (!info.encrypted)
        return true;
    QByteArray key;
    QByteArray verifier;
    return isPasswordAcceptable(password) && deriveKey(password, info.kdfSalt, info.kdfIterations, &key, &verifier)
        && constantTimeEqual(verifier, info.verifier);
}

QString BRBackupManage::folderNameForId(const QString& id)
{
    static const QRegularExpression plain("^[A-Za-z0-9._-]{1,128}$");
    if (id != "." && id != ".." && plain.match(id).hasMatch())
        return id;
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
}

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
    if (!folder.trimmed().isEmpty() && !m_prePaths.contains(abs))
        m_prePaths.append(abs);
}

bool BRBackupManage::loadBackups()
{
    QStringList folders;
    {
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
                noteUnreadable(fi.absoluteFilePath(), lastWasEarlierFormat());
            }
        }
    }
    setError(unreadable.isEmpty() ? QString()
                                  : QObject::tr("These backup files could not be read: %1").arg(unreadable.join(", ")));
    return unreadable.isEmpty();
}

bool BRBackupManage::loadBackupFromZipFile(const QString& path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastEarlierFormat = false;
    }
    const QFileInfo fi(path);
    if (fi.isSymLink() || !fi.isFile()) {
        setError(QObject::tr("\"%1\" is not a backup file.").arg(fi.fileName()));
        return false;
    }
    QuaZip zip(fi.absoluteFilePath());
    if (!zip.open(QuaZip::mdUnzip) || zip.getEntriesCount() < 1 || zip.getEntriesCount() > kMaxEntries + 2) {
        setError(sizeCheckedError(path));
        return false;
    }
    const QByteArray json = readManifestBytes(zip);
    auto info = std::make_unique<BRBackupInfo>();
    QVector<Listed> files;
    const ManifestResult r = parseManifest(json, info.get(), &files);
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
        if (!m_unreadable.contains(abs)) {
            m_lastError = QObject::tr("There is no such backup.");
            return false;
        }
    }
    const QFileInfo fi(abs);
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
    const QFileInfo src(srcFolder);
    if (src.isSymLink() || !src.isDir()) {
        setError(QObject::tr("The device backup folder \"%1\" does not exist.").arg(srcFolder));
        return false;
    }
    if (!QFileInfo(saveFolder).isDir() && !QDir().mkpath(saveFolder)) {
        setError(QObject::tr("Backup path does not exist!"));
        return false;
    }
    if (encrypt && !isPasswordAcceptable(password)) {
        setError(QObject::tr("The password must not be empty or only spaces."));
        return false;
    }

    // Listing and sorting by kind read the whole folder before the first
    // byte is packed: a stop is heard before, between and during them.
    auto stoppedEarly = [this] {
        if (!report(0, false))
            return false;
        setError(QObject::tr("The backup was stopped."));
        return true;
    };
    if (stoppedEarly())
        return false;

    // The file list: regular files only, no link followed, bounded.
    const QDir srcDir(src.absoluteFilePath());
    QStringList files;
    qint64 total = 0;
    QDirIterator it(srcDir.absolutePath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString rel = srcDir.relativeFilePath(fi.absoluteFilePath());
        // Links, special files and names no unpacking would accept stay out.
        if (fi.isSymLink() || fi.isDir() || !fi.isFile() || !isSafeRelativePath(rel))
            continue;
        files << rel;
        total += fi.size();
        if (files.size() % 4096 == 0 && stoppedEarly())
            return false;
        if (files.size() > kMaxEntries || total > kMaxTotalSize) {
            setError(QObject::tr("The device backup is too large to pack."));
            return false;
        }
    }
    files.sort();

    // Of the stored files, only those of the chosen kinds; what could not
    // be sorted by kind is kept, and the notes say so.
    QStringList notes;
    if (!types.isEmpty()) {
        if (stoppedEarly())
            return false;
        const BackupKindFilter::Result pick = BackupKindFilter::filesToPack(srcDir.absolutePath(), types);
        if (stoppedEarly())
            return false;
        notes = pick.notes;
        if (!pick.everything && !pick.stopped) {
            const QSet<QString> wanted(pick.files.begin(), pick.files.end());
            QStringList kept;
            total = 0;
            for (const QString& rel : qAsConst(files)) {
                if (wanted.contains(rel)) {
                    kept << rel;
                    total += QFileInfo(srcDir.filePath(rel)).size();
                }
            }
            files = kept;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notes = notes;
    }
    for (const QString& note : qAsConst(notes))
        Log("Backup", 1, "%s", qPrintable(note));

    auto record = std::make_unique<BRBackupInfo>();
    readDeviceInfo(srcFolder, record.get());
    record->rawId = QString::fromLatin1(randomBytes(16).toHex());
    record->id = record->rawId;
    record->backupTime = Clock::currentDateTimeUtc();
    record->dataTypes = types;
    record->encrypted = encrypt;
    record->size = total;
    record->files = files;
    record->folder = srcDir.absolutePath();
    if (record->rawId.isEmpty()) {
        setError(QObject::tr("No random numbers are available."));
        return false;
    }

    QByteArray fileKey;
    if (encrypt) {
        record->kdfSalt = randomBytes(kSaltLen);
        record->kdfIterations = kIterations;
        if (record->kdfSalt.isEmpty()
            || !deriveKey(password, record->kdfSalt, record->kdfIterations, &fileKey, &record->verifier)) {
            setError(QObject::tr("The backup could not be encrypted."));
            return false;
        }
    }

    const QDir saveDir(QFileInfo(saveFolder).absoluteFilePath());
    // What a killed run left here goes before this run adds its own.
    removeStalePartials(saveDir.absolutePath());
    const QString stamp = record->backupTime.toLocalTime().toString("yyyyMMdd_HHmmss");
    // The name is taken when the file is complete, by a rename that never
    // replaces: two runs of the same second each get one of their own.
    const QString finalBase = fileNameBase(record->deviceName) + "_" + stamp;
    QString finalPath = saveDir.filePath(finalBase + ".data");
    // Not named ".data": a listing never meets a half-written file.
    const QString tempPath = saveDir.filePath("." + record->rawId + ".partial");
    record->filePath = finalPath;

    // The readable manifest. With a password it names only what the list of
    // backups shows; the rest goes into the sealed manifest.
    QJsonObject m;
    m["formatVersion"] = encrypt ? kSealedDeflateVersion : kFormatVersion;
    m["id"] = record->rawId;
    m["deviceName"] = record->deviceName;
    m["productType"] = record->productType;
    m["backupTime"] = record->backupTime.toString(Qt::ISODate);
    m["size"] = double(total);
    m["encrypted"] = encrypt;
    QJsonObject details;   // the device details the password protects, if any
    details["iOSVersion"] = record->iOSVersion;
    details["serial"] = record->serialNumber;
    details["dataTypes"] = typesJson(types);
    if (encrypt) {
        QJsonObject kdf;
        kdf["algorithm"] = "PBKDF2-HMAC-SHA256";
        kdf["salt"] = QString::fromLatin1(record->kdfSalt.toHex());
        kdf["iterations"] = record->kdfIterations;
        kdf["verifier"] = QString::fromLatin1(record->verifier.toHex());
        m["kdf"] = kdf;
    } else {
        for (auto field = details.constBegin(); field != details.constEnd(); ++field)
            m[field.key()] = field.value();
    }

    // The record of the backup being made is the newest one while packing.
    const BRBackupInfo* provisional = record.get();
    appendRecord(std::move(record));

    QString error;
    bool stopped = false;
    auto fail = [&](const QString& text) {
        error = text;
        return false;
    };
    int lockFd = -1;
    const QFile::Permissions entryPermissions =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QDateTime sealedTime = provisional->backupTime.toLocalTime();

    auto pack = [&]() -> bool {
        if (report(0, true)) {
            stopped = true;
            return false;
        }
        lockFd = createLockedPartial(tempPath);
        if (lockFd < 0) {
            const int err = errno;
            return fail(err == ENOSPC || err == EDQUOT || err == EACCES || err == EPERM || err == EROFS || err == EIO
                            ? writeFailureText(saveDir.absolutePath(), err, total)
                            : QObject::tr("The backup file could not be created in \"%1\".").arg(saveDir.absolutePath()));
        }
        PackSink sink(lockFd);
        sink.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        qint64 done = 0;
        // Every failed write names its cause; the room still needed is what
        // is left to pack (a little more for the lists).
        auto writeFailed = [&]() {
            return fail(writeFailureText(saveDir.absolutePath(), sink.writeErrno(),
                                         qMax<qint64>(0, total - done) + 64 * 1024));
        };
        QuaZip zip(&sink);
        zip.setZip64Enabled(true);
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate))
            return sink.writeErrno() ? writeFailed()
                                     : fail(QObject::tr("The backup file could not be created in \"%1\".")
                                                .arg(saveDir.absolutePath()));
        // One entry written from memory: a manifest.
        auto writeSmall = [&](const QString& name, const QByteArray& bytes, bool deflate) -> bool {
            QuaZipNewInfo ni(name);
            ni.dateTime = sealedTime;
            ni.setPermissions(entryPermissions);
            QuaZipFile zf(&zip);
            if (!zf.open(QIODevice::WriteOnly, ni, nullptr, 0, deflate ? Z_DEFLATED : 0,
                         deflate ? Z_DEFAULT_COMPRESSION : 0)
                || zf.write(bytes) != bytes.size())
                return false;
            zf.close();
            return zf.getZipError() == ZIP_OK;
        };
        QByteArray manifestDigest;
        if (encrypt) {
            const QByteArray json = QJsonDocument(m).toJson(QJsonDocument::Compact);
            manifestDigest = Sha256::of(json);
            if (!writeSmall(kManifestName, json, true))
                return writeFailed();
        }
        QVector<Listed> listed;
        listed.reserve(files.size());
        QByteArray cur(kChunk + kTagLen, '\0');
        QByteArray next(kChunk + kTagLen, '\0');
        for (int index = 0; index < files.size(); ++index) {
            const QString& rel = files.at(index);
            QFile in(srcDir.filePath(rel));
            const QFileInfo fi(in.fileName());
            if (fi.isSymLink() || !fi.isFile() || !in.open(QIODevice::ReadOnly))
                return fail(QObject::tr("The file \"%1\" of the device backup could not be read.").arg(rel));
            // With a password the entry's name tells nothing of the file.
            const QString name = encrypt ? kSealedPrefix + QString::number(index) : kDataPrefix + rel;
            const QByteArray head = in.peek(16);
            const bool store = encrypt || isCompressedMedia(rel, head);
            QuaZipNewInfo ni(name);
            ni.dateTime = encrypt ? sealedTime : fi.lastModified();
            ni.setPermissions(entryPermissions);
            QuaZipFile zf(&zip);
            if (!zf.open(QIODevice::WriteOnly, ni, nullptr, 0, store ? 0 : Z_DEFLATED, store ? 0 : 6))
                return writeFailed();
            Sha256 digest;
            Listed entry;
            entry.path = rel;
            QByteArray key;
            QByteArray aad;
            if (encrypt) {
                const QByteArray salt = randomBytes(kEntrySaltLen);
                key = entryKey(fileKey, salt);
                aad = sealedAad(manifestDigest, name);
                if (salt.isEmpty() || key.isEmpty())
                    return fail(QObject::tr("The backup could not be encrypted."));
                if (zf.write(salt) != kEntrySaltLen)
                    return writeFailed();
            }
            if (encrypt) {
                // The same choice as a plain file's entries: media as they
                // are, the rest deflated; then the packed stream is sealed
                // in chunks. A chunk is sealed once more bytes follow it, so
                // the last one is known to be the last.
                z_stream zs;
                memset(&zs, 0, sizeof(zs));
                entry.deflated = !isCompressedMedia(rel, head);
                if (entry.deflated && deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                    return fail(QObject::tr("The backup could not be compressed."));
                struct EndDeflate {
                    z_stream* zs;
                    bool on;
                    ~EndDeflate()
                    {
                        if (on)
                            deflateEnd(zs);
                    }
                } endDeflate{&zs, entry.deflated};
                QByteArray pending;   // packed bytes not sealed yet
                quint32 chunkIndex = 0;
                // 0: done, 1: sealing failed, 2: writing failed.
                auto sealPending = [&](bool final) -> int {
                    while (pending.size() > kChunk || final) {
                        const int n = qMin(pending.size(), kChunk);
                        const bool last = final && n == pending.size();
                        memcpy(next.data(), pending.constData(), size_t(n));
                        if (!sealChunk(key, chunkIndex++, last, aad, next.data(), n, next.data() + n))
                            return 1;
                        if (zf.write(next.constData(), n + kTagLen) != n + kTagLen)
                            return 2;
                        pending.remove(0, n);
                        if (last)
                            break;
                    }
                    return 0;
                };
                for (;;) {
                    const qint64 n = in.read(cur.data(), kChunk);
                    if (n < 0)
                        return fail(QObject::tr("The file \"%1\" of the device backup could not be read.").arg(rel));
                    const bool eof = n == 0;
                    digest.add(cur.constData(), n);
                    entry.size += n;
                    if (entry.deflated) {
                        zs.next_in = reinterpret_cast<Bytef*>(cur.data());
                        zs.avail_in = uInt(n);
                        do {
                            const int room = kChunk;
                            const int at = pending.size();
                            pending.resize(at + room);
                            zs.next_out = reinterpret_cast<Bytef*>(pending.data() + at);
                            zs.avail_out = uInt(room);
                            const int r = deflate(&zs, eof ? Z_FINISH : Z_NO_FLUSH);
                            if (r == Z_STREAM_ERROR)
                                return fail(QObject::tr("The backup could not be compressed."));
                            pending.resize(at + room - int(zs.avail_out));
                        } while (zs.avail_out == 0);
                    } else {
                        pending.append(cur.constData(), int(n));
                    }
                    const int sealed = sealPending(eof);
                    if (sealed == 1)
                        return fail(QObject::tr("The backup could not be encrypted."));
                    if (sealed == 2)
                        return writeFailed();
                    done += n;
                    if (n > 0 && report(total > 0 ? int(qMin(done, total) * 1000 / total) : 0, false)) {
                        stopped = true;
                        return false;
                    }
                    if (eof)
                        break;
                }
                entry.packed = entry.deflated ? qint64(zs.total_out) : entry.size;
            } else {
                // The zip library deflates what deflates (the entry's method).
                for (;;) {
                    const qint64 n = in.read(cur.data(), kChunk);
                    if (n < 0)
                        return fail(QObject::tr("The file \"%1\" of the device backup could not be read.").arg(rel));
                    if (n == 0)
                        break;
                    digest.add(cur.constData(), n);
                    entry.size += n;
                    if (zf.write(cur.constData(), n) != n)
                        return writeFailed();
                    done += n;
                    if (report(total > 0 ? int(qMin(done, total) * 1000 / total) : 0, false)) {
                        stopped = true;
                        return false;
                    }
                }
                entry.packed = entry.size;
            }
            key.fill('\0');
            zf.close();
            if (zf.getZipError() != ZIP_OK)
                return writeFailed();
            entry.sha256 = digest.result();
            listed.append(entry);
        }
        // The list comes last: it holds what packing found, sizes and digests.
        if (encrypt) {
            QJsonObject sealed = details;
            sealed["id"] = provisional->rawId;
            sealed["files"] = fileListJson(listed, true);
            QByteArray bytes = QJsonDocument(sealed).toJson(QJsonDocument::Compact);
            if (bytes.size() > kMaxManifestSize)
                return fail(QObject::tr("The device backup is too large to pack."));
            const QByteArray salt = randomBytes(kEntrySaltLen);
            const QByteArray key = entryKey(fileKey, salt);
            const QByteArray aad = sealedAad(manifestDigest, kSealedManifestName);
            QByteArray out = salt;
            for (qint64 at = 0;;) {
                const int n = int(qMin<qint64>(kChunk, bytes.size() - at));
                const bool last = at + n >= bytes.size();
                QByteArray chunk = bytes.mid(int(at), n);
                chunk.resize(n + kTagLen);
                if (salt.isEmpty() || key.isEmpty()
                    || !sealChunk(key, quint32(at / kChunk), last, aad, chunk.data(), n, chunk.data() + n))
                    return fail(QObject::tr("The backup could not be encrypted."));
                out += chunk;
                at += n;
                if (last)
                    break;
            }
            bytes.fill('\0');
            if (!writeSmall(kSealedManifestName, out, false))
                return writeFailed();
        } else {
            m["files"] = fileListJson(listed, false);
            if (!writeSmall(kManifestName, QJsonDocument(m).toJson(QJsonDocument::Compact), true))
                return writeFailed();
        }
        zip.close();
        if (zip.getZipError() != ZIP_OK || sink.writeErrno() != 0)
            return writeFailed();
        // The data reach the disk before the file gets its name: a full or
        // failing disk is told now, not by a damaged file later.
        if (::fsync(lockFd) != 0) {
            const int err = errno;
            return fail(writeFailureText(saveDir.absolutePath(), err == EINVAL ? 0 : err, 64 * 1024));
        }
        int err = 0;
        const QString named = renameNoReplace(tempPath, saveDir.absolutePath(), finalBase, &err);
        if (named.isEmpty())
            return fail(QObject::tr("The backup file \"%1\" could not be written: %2")
                            .arg(finalPath, QString::fromLocal8Bit(::strerror(err))));
        finalPath = named;
        return true;
    };

    const bool ok = pack();
    fileKey.fill('\0');
    if (!ok && lockFd >= 0)
        QFile::remove(tempPath);   // only a file this run made and holds
    if (lockFd >= 0)
        ::close(lockFd);
    if (!ok) {
        removeRecord(provisional);
        setError(stopped ? QObject::tr("The backup was stopped.") : error);
        return false;
    }
    // The finished record replaces the one of the run, with the file's place.
    auto finished = std::make_unique<BRBackupInfo>(*provisional);
    finished->filePath = finalPath;
    finished->folder = saveDir.absolutePath();
    finished->fileSize = QFileInfo(finalPath).size();
    removeRecord(provisional);
    appendRecord(std::move(finished));
    report(1000, false);
    setError(QString());
    return true;
}

bool BRBackupManage::unZipBackup(const BRBackupInfo* infoIn, const QString& destFolder, const QString& password,
                                 BRBackupInfo* opened)
{
    if (!infoIn || infoIn->filePath.trimmed().isEmpty()) {
        setError(QObject::tr("There is no such backup."));
        return false;
    }
    const BRBackupInfo info = *infoIn;   // the caller's record may be removed meanwhile
    QByteArray fileKey;
    if (info.encrypted) {
        QByteArray verifier;
        if (!isPasswordAcceptable(password)
            || !deriveKey(password, info.kdfSalt, info.kdfIterations, &fileKey, &verifier)
            || !constantTimeEqual(verifier, info.verifier)) {
            setError(QObject::tr("The password is incorrect."));
            return false;
        }
    }
    const QFileInfo destInfo(destFolder);
    if (destInfo.isSymLink() || (!destInfo.isDir() && !QDir().mkpath(destFolder))) {
        setError(QObject::tr("The folder \"%1\" could not be created.").arg(destFolder));
        return false;
    }
    const QDir dest(QFileInfo(destFolder).canonicalFilePath());
    const QString tempStem = dest.absolutePath() + "/.unpacking-" + QString::fromLatin1(randomBytes(6).toHex()) + "-";

    QStringList madeFiles;
    QStringList madeDirs;
    QString tempFile;   // the entry being written, under its temporary name
    QString error;
    bool stopped = false;
    auto fail = [&](const QString& text) {
        error = text;
        return false;
    };
    const QString fileName = QFileInfo(info.filePath).fileName();
    const QString damaged = sizeCheckedError(info.filePath);
    auto differs = [&](const QString& rel) {
        return QObject::tr("The backup file \"%1\" is damaged: \"%2\" in it does not match its list of files.")
            .arg(fileName, rel);
    };
    BRBackupInfo now;

    // Folders are made one level at a time, none may be a link.
    auto makeParents = [&](const QString& rel) -> bool {
        const QStringList parts = rel.split('/');
        QString cur = dest.absolutePath();
        for (int i = 0; i + 1 < parts.size(); ++i) {
            cur += "/" + parts[i];
            const QFileInfo fi(cur);
            if (fi.isSymLink())
                return false;
            if (fi.isDir())
                continue;
            if (fi.exists() || !QDir().mkdir(cur))
                return false;
            madeDirs << cur;
        }
        return true;
    };

    auto unpack = [&]() -> bool {
        const QFileInfo fi(info.filePath);
        if (fi.isSymLink() || !fi.isFile())
            return fail(damaged);
        QuaZip zip(info.filePath);
        if (!zip.open(QuaZip::mdUnzip) || zip.getEntriesCount() > kMaxEntries + 2)
            return fail(damaged);

        // The manifest is read again: the file may have changed since it was
        // listed, and what it says now is what the entries are checked against.
        const QByteArray json = readManifestBytes(zip);
        QVector<Listed> listed;
        const ManifestResult r = parseManifest(json, &now, &listed);
        if (r == ManifestResult::OlderFormat)
            return fail(olderFormatError(info.filePath));
        if (r != ManifestResult::Ok || now.encrypted != info.encrypted || now.rawId != info.rawId
            || (info.encrypted
                && (now.kdfSalt != info.kdfSalt || now.kdfIterations != info.kdfIterations
                    || now.verifier != info.verifier)))
            return fail(damaged);
        now.filePath = info.filePath;
        now.folder = info.folder;
        now.fileSize = fi.size();
        const QByteArray manifestDigest = Sha256::of(json);
        const bool sealedDeflate =
            QJsonDocument::fromJson(json).object().value("formatVersion").toInt() == kSealedDeflateVersion;

        // Reads one entry's bytes: stored ones straight from the file in
        // large pieces (the zip library reads them in small pieces and copies
        // them byte by byte, which cost more than the disk did), others
        // through the zip library, which checks their checksum at the end.
        QFile archive(info.filePath);
        if (!archive.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return fail(damaged);
        const qint64 archiveSize = archive.size();
        struct EntryReader {
            QuaZipFile* zf = nullptr;
            QFile* archive = nullptr;
            bool stored = false;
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
        // Opens the current entry for reading; length is its byte count.
        auto openEntry = [&](QuaZipFile& zf, const QuaZipFileInfo64& zi, EntryReader* rd) -> bool {
            if (!zf.open(QIODevice::ReadOnly))   // also checks the entry's local header
                return false;
            rd->zf = &zf;
            rd->archive = &archive;
            rd->stored = zi.method == 0;
            if (rd->stored) {
                const qint64 offset = qint64(unzGetCurrentFileZStreamPos64(zip.getUnzFile()));
                const qint64 length = qint64(qMin<quint64>(zi.uncompressedSize, quint64(kMaxTotalSize)));
                if (zi.compressedSize != zi.uncompressedSize || offset <= 0 || offset > archiveSize
                    || length > archiveSize - offset || !archive.seek(offset))
                    return false;
            }
            return true;
        };

        QByteArray buf(kChunk + kTagLen, '\0');
        QByteArray inflated(kChunk, '\0');
        // With a password, the list of files is in the sealed manifest.
        if (info.encrypted) {
            if (!zip.setCurrentFile(kSealedManifestName))
                return fail(QObject::tr("The backup file \"%1\" is incomplete: its sealed list of files is missing.")
                                .arg(fileName));
            QuaZipFileInfo64 zi;
            if (!zip.getCurrentFileInfo(&zi) || zi.uncompressedSize > quint64(sealedLength(kMaxManifestSize))
                || zi.uncompressedSize < quint64(kEntrySaltLen + kTagLen))
                return fail(damaged);
            QuaZipFile zf(&zip);
            EntryReader rd;
            QByteArray sealed(int(zi.uncompressedSize), '\0');
            if (!openEntry(zf, zi, &rd) || !rd.read(sealed.data(), sealed.size()))
                return fail(damaged);
            zf.close();
            const QByteArray key = entryKey(fileKey, sealed.left(kEntrySaltLen));
            const QByteArray aad = sealedAad(manifestDigest, kSealedManifestName);
            QByteArray plain;
            qint64 at = kEntrySaltLen;
            for (quint32 index = 0;; ++index) {
                const qint64 chunk = qMin<qint64>(kChunk + kTagLen, sealed.size() - at);
                const bool last = at + chunk == sealed.size();
                if (chunk < kTagLen
                    || !openChunk(key, index, last, aad, sealed.data() + at, int(chunk - kTagLen),
                                  sealed.constData() + at + chunk - kTagLen))
                    return fail(damaged);
                plain.append(sealed.constData() + at, int(chunk - kTagLen));
                at += chunk;
                if (last)
                    break;
            }
            QJsonParseError perr;
            const QJsonObject sm = QJsonDocument::fromJson(plain, &perr).object();
            plain.fill('\0');
            if (perr.error != QJsonParseError::NoError || sm.value("id").toString() != now.rawId
                || !parseFileList(sm.value("files"), &listed, sealedDeflate))
                return fail(damaged);
            now.iOSVersion = sm.value("iOSVersion").toString();
            now.serialNumber = sm.value("serial").toString();
            now.dataTypes = typesOf(sm.value("dataTypes"));
            for (const Listed& f : qAsConst(listed))
                now.files.append(f.path);
        }

        // First pass: every entry is a listed file (or a folder, which needs
        // nothing written), no file twice, each of its listed length; every
        // listed file is there. Nothing is written before this holds.
        QHash<QString, int> byPath;
        for (int i = 0; i < listed.size(); ++i)
            byPath.insert(listed.at(i).path, i);
        QHash<QString, int> entryIndex;
        QVector<bool> present(listed.size(), false);
        // The library finds the first entry of a name: a second one (an added
        // manifest above all) would be read by nobody and so checked by
        // nobody. A name is allowed once, whatever it is.
        QSet<QString> names;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFileInfo64 zi;
            if (!zip.getCurrentFileInfo(&zi))
                return fail(damaged);
            if (names.contains(zi.name))
                return fail(QObject::tr("The backup file \"%1\" is damaged: it holds the entry \"%2\" more than once.")
                                .arg(fileName, zi.name.left(200)));
            names.insert(zi.name);
            if (zi.name == kManifestName || (info.encrypted && zi.name == kSealedManifestName))
                continue;
            const quint32 mode = zi.externalAttr >> 16;
            if (zi.name.endsWith('/') || (mode & S_IFMT) == S_IFDIR) {
                // Folders, as a zip program adds them: nothing to write.
                QString folder = zi.name;
                while (folder.endsWith('/'))
                    folder.chop(1);
                const bool known = folder == "data" || folder == "sealed"
                    || (!info.encrypted && folder.startsWith(kDataPrefix)
                        && isSafeRelativePath(folder.mid(int(qstrlen(kDataPrefix)))));
                if (!known)
                    return fail(QObject::tr("The backup file holds an entry with an unsafe name: \"%1\".")
                                    .arg(zi.name.left(200)));
                if (zi.uncompressedSize != 0)
                    return fail(damaged);
                continue;
            }
            if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG)
                return fail(QObject::tr("The backup file holds an entry that is not a plain file: \"%1\".").arg(zi.name));
            int index = -1;
            if (info.encrypted) {
                bool ok = false;
                const QString number = zi.name.mid(int(qstrlen(kSealedPrefix)));
                const int n = number.toInt(&ok);
                if (zi.name.startsWith(kSealedPrefix) && ok && n >= 0 && QString::number(n) == number)
                    index = n < listed.size() ? n : -1;
                else if (!zi.name.startsWith(kSealedPrefix) && !zi.name.startsWith(kDataPrefix))
                    return fail(QObject::tr("The backup file holds an entry with an unsafe name: \"%1\".")
                                    .arg(zi.name.left(200)));
            } else {
                const QString rel = zi.name.mid(int(qstrlen(kDataPrefix)));
                if (!zi.name.startsWith(kDataPrefix) || !isSafeRelativePath(rel))
                    return fail(QObject::tr("The backup file holds an entry with an unsafe name: \"%1\".")
                                    .arg(zi.name.left(200)));
                index = byPath.value(rel, -1);
            }
            if (index < 0)
                return fail(QObject::tr("The backup file holds an entry that its list of files does not name: \"%1\".")
                                .arg(zi.name.left(200)));
            if (present[index])
                return fail(damaged);
            present[index] = true;
            entryIndex.insert(zi.name, index);
            const qint64 size = listed.at(index).size;
            if (zi.uncompressedSize != quint64(info.encrypted ? sealedLength(listed.at(index).packed) : size))
                return fail(differs(listed.at(index).path));
        }
        if (zip.getZipError() != UNZ_OK)
            return fail(damaged);
        QStringList missing;
        qint64 total = 0;
        for (int i = 0; i < listed.size(); ++i) {
            total += listed.at(i).size;
            if (!present[i])
                missing << listed.at(i).path;
        }
        if (!missing.isEmpty())
            return fail(QObject::tr("The backup file \"%1\" is incomplete: these files it lists are missing: %2")
                            .arg(fileName, namesText(missing)));

        // Second pass: each file under a temporary name, given its own name
        // once every byte of it has been checked.
        qint64 done = 0;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFileInfo64 zi;
            if (!zip.getCurrentFileInfo(&zi))
                return fail(damaged);
            const int index = entryIndex.value(zi.name, -1);
            if (index < 0)
                continue;   // the manifests and folders
            const Listed& want = listed.at(index);
            const QString target = dest.absolutePath() + "/" + want.path;
            if (!makeParents(want.path) || QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                return fail(QObject::tr("The file \"%1\" could not be written.").arg(target));
            const QString temp = tempStem + QString::number(index);
            QFile outFile(temp);
            if (!outFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                return fail(QObject::tr("The file \"%1\" could not be written.").arg(target));
            tempFile = temp;
            {
                // Held until the file has its name, so that a clean-up at
                // start-up tells it from one a killed run left.
                struct stat a;
                struct stat b;
                const QByteArray tp = QFile::encodeName(temp);
                if (::flock(outFile.handle(), LOCK_EX | LOCK_NB) != 0 || ::fstat(outFile.handle(), &a) != 0
                    || ::lstat(tp.constData(), &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
                    return fail(QObject::tr("The file \"%1\" could not be written.").arg(target));
            }
            QuaZipFile zf(&zip);
            EntryReader rd;
            if (!openEntry(zf, zi, &rd))
                return fail(damaged);
            Sha256 digest;
            qint64 written = 0;
            auto put = [&](const char* data, qint64 n) -> bool {
                digest.add(data, n);
                written += n;
                done += n;
                if (outFile.write(data, n) != n)
                    return fail(QObject::tr("The file \"%1\" could not be written.").arg(target));
                if (report(total > 0 ? int(qMin(done, total) * 1000 / total) : 0, false)) {
                    stopped = true;
                    return false;
                }
                return true;
            };
            if (info.encrypted) {
                char salt[kEntrySaltLen];
                if (!rd.read(salt, kEntrySaltLen))
                    return fail(damaged);
                const QByteArray key = entryKey(fileKey, QByteArray(salt, kEntrySaltLen));
                const QByteArray aad = sealedAad(manifestDigest, zi.name);
                z_stream zs;
                memset(&zs, 0, sizeof(zs));
                if (want.deflated && inflateInit2(&zs, -15) != Z_OK)
                    return fail(damaged);
                struct EndInflate {
                    z_stream* zs;
                    bool on;
                    ~EndInflate()
                    {
                        if (on)
                            inflateEnd(zs);
                    }
                } endInflate{&zs, want.deflated};
                bool streamEnded = false;
                // Proven bytes inflated, never past the size the list gives.
                auto inflateOut = [&](const char* data, int n) -> bool {
                    if (n > 0 && streamEnded)
                        return fail(differs(want.path));
                    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
                    zs.avail_in = uInt(n);
                    while (zs.avail_in > 0 && !streamEnded) {
                        zs.next_out = reinterpret_cast<Bytef*>(inflated.data());
                        zs.avail_out = uInt(inflated.size());
                        const int r = inflate(&zs, Z_NO_FLUSH);
                        if (r != Z_OK && r != Z_STREAM_END)
                            return fail(differs(want.path));
                        const qint64 made = inflated.size() - qint64(zs.avail_out);
                        if (written + made > want.size)
                            return fail(differs(want.path));
                        if (made > 0 && !put(inflated.constData(), made))
                            return false;
                        streamEnded = r == Z_STREAM_END;
                    }
                    if (streamEnded && zs.avail_in > 0)
                        return fail(differs(want.path));
                    return true;
                };
                qint64 left = qint64(zi.uncompressedSize) - kEntrySaltLen;
                for (quint32 chunkIndex = 0;; ++chunkIndex) {
                    const qint64 chunk = qMin<qint64>(kChunk + kTagLen, left);
                    const bool last = chunk == left;
                    const int n = int(chunk - kTagLen);
                    // Only bytes their tag has proven reach the disk.
                    if (chunk < kTagLen || !rd.read(buf.data(), chunk)
                        || !openChunk(key, chunkIndex, last, aad, buf.data(), n, buf.constData() + n))
                        return fail(damaged);
                    if (want.deflated) {
                        if (!inflateOut(buf.constData(), n))
                            return false;
                    } else if (n > 0 && !put(buf.constData(), n)) {
                        return false;
                    }
                    left -= chunk;
                    if (last)
                        break;
                }
                // Inflate may hold output back until asked with no input.
                while (want.deflated && !streamEnded) {
                    zs.next_in = nullptr;
                    zs.avail_in = 0;
                    zs.next_out = reinterpret_cast<Bytef*>(inflated.data());
                    zs.avail_out = uInt(inflated.size());
                    const int r = inflate(&zs, Z_SYNC_FLUSH);
                    const qint64 made = inflated.size() - qint64(zs.avail_out);
                    if ((r != Z_OK && r != Z_STREAM_END) || made == 0 || written + made > want.size)
                        return fail(differs(want.path));
                    if (!put(inflated.constData(), made))
                        return false;
                    streamEnded = r == Z_STREAM_END;
                }
            } else {
                qint64 left = want.size;
                while (left > 0) {
                    const qint64 n = qMin<qint64>(left, kChunk);
                    if (!rd.read(buf.data(), n))
                        return fail(damaged);
                    left -= n;
                    if (!put(buf.constData(), n))
                        return false;
                }
            }
            zf.close();
            if (zf.getZipError() != UNZ_OK)
                return fail(damaged);
            if (written != want.size || digest.result() != want.sha256)
                return fail(differs(want.path));
            outFile.close();
            if (outFile.error() != QFileDevice::NoError || QFileInfo::exists(target) || QFileInfo(target).isSymLink()
                || !QFile::rename(temp, target))
                return fail(QObject::tr("The file \"%1\" could not be written.").arg(target));
            tempFile.clear();
            madeFiles << target;
        }
        if (zip.getZipError() != UNZ_OK)
            return fail(damaged);
        return true;
    };

    const bool ok = unpack();
    fileKey.fill('\0');
    if (!ok) {
        if (!tempFile.isEmpty())
            QFile::remove(tempFile);
        for (const QString& f : madeFiles)
            QFile::remove(f);
        for (int i = madeDirs.size() - 1; i >= 0; --i)
            QDir().rmdir(madeDirs[i]);
        setError(stopped ? QObject::tr("Opening the backup was stopped.") : error);
        return false;
    }
    if (opened)
        *opened = now;
    report(1000, false);
    setError(QString());
    return true;
}
