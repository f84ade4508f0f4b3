#include "BackupCrypto.h"

#include "CIProgressCallback.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/sha.h>

#include <memory>

namespace BackupCrypto {
namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Ciphers looked up once: with OpenSSL 3 every use of the built-in
// descriptors fetches the implementation again, a cost paid per file.
#if OPENSSL_VERSION_MAJOR >= 3
const EVP_CIPHER* fetched(const char* name)
{
    return EVP_CIPHER_fetch(nullptr, name, nullptr);  // kept for the process
}
#endif

const EVP_CIPHER* wrapCipher(int keyLength)
{
#if OPENSSL_VERSION_MAJOR >= 3
    static const EVP_CIPHER* const w128 = fetched("AES-128-WRAP");
    static const EVP_CIPHER* const w192 = fetched("AES-192-WRAP");
    static const EVP_CIPHER* const w256 = fetched("AES-256-WRAP");
    switch (keyLength) {
    case 16: return w128 ? w128 : EVP_aes_128_wrap();
    case 24: return w192 ? w192 : EVP_aes_192_wrap();
    case 32: return w256 ? w256 : EVP_aes_256_wrap();
    default: return nullptr;
    }
#else
    switch (keyLength) {
    case 16: return EVP_aes_128_wrap();
    case 24: return EVP_aes_192_wrap();
    case 32: return EVP_aes_256_wrap();
    default: return nullptr;
    }
#endif
}

const EVP_CIPHER* cbcCipher()
{
#if OPENSSL_VERSION_MAJOR >= 3
    static const EVP_CIPHER* const c = fetched("AES-256-CBC");
    return c ? c : EVP_aes_256_cbc();
#else
    return EVP_aes_256_cbc();
#endif
}

std::atomic<quint64> g_pbkdf2Iterations{0};

QByteArray pbkdf2(const EVP_MD* md, const QByteArray& password, const QByteArray& salt, quint32 iterations,
                  int keyLength)
{
    if (iterations == 0 || keyLength <= 0 || iterations > quint32(INT32_MAX))
        return QByteArray();
    g_pbkdf2Iterations.fetch_add(iterations, std::memory_order_relaxed);
    QByteArray out(keyLength, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                          reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(), int(iterations), md,
                          keyLength, reinterpret_cast<unsigned char*>(out.data())) != 1)
        return QByteArray();
    return out;
}

QByteArray wrapOp(const QByteArray& kek, const QByteArray& in, bool encrypt)
{
    const EVP_CIPHER* cipher = wrapCipher(kek.size());
    if (!cipher || in.size() % 8 != 0 || in.size() < (encrypt ? 16 : 24))
        return QByteArray();
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return QByteArray();
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    const auto* k = reinterpret_cast<const unsigned char*>(kek.constData());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, nullptr, encrypt ? 1 : 0) != 1)
        return QByteArray();
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int len = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(in.constData()), in.size()) != 1
        || len <= 0) {
        wipe(out);
        return QByteArray();
    }
    int fin = 0;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &fin) != 1) {
        wipe(out);
        return QByteArray();
    }
    out.resize(len + fin);
    return out;
}

bool cbc(const QByteArray& key, const QByteArray& in, QByteArray* out, bool encrypt)
{
    if (key.size() != 32)
        return false;
    if (!encrypt && (in.isEmpty() || in.size() % 16 != 0))
        return false;
    static const unsigned char iv[16] = {0};
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cbcCipher(), nullptr,
                                  reinterpret_cast<const unsigned char*>(key.constData()), iv, encrypt ? 1 : 0) != 1)
        return false;
    QByteArray buf(in.size() + 32, Qt::Uninitialized);
    int len = 0, fin = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(buf.data()), &len,
                         reinterpret_cast<const unsigned char*>(in.constData()), in.size()) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(buf.data()) + len, &fin) != 1)
        return false;
    buf.resize(len + fin);
    *out = buf;
    return true;
}

} // namespace

quint64 pbkdf2IterationsRun()
{
    return g_pbkdf2Iterations.load(std::memory_order_relaxed);
}

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, quint32 iterations, int keyLength)
{
    return pbkdf2(EVP_sha256(), password, salt, iterations, keyLength);
}

QByteArray pbkdf2Sha1(const QByteArray& password, const QByteArray& salt, quint32 iterations, int keyLength)
{
    return pbkdf2(EVP_sha1(), password, salt, iterations, keyLength);
}

QByteArray aesKeyWrap(const QByteArray& kek, const QByteArray& plainKey)
{
    return wrapOp(kek, plainKey, true);
}

QByteArray aesKeyUnwrap(const QByteArray& kek, const QByteArray& wrapped)
{
    return wrapOp(kek, wrapped, false);
}

QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& plain)
{
    QByteArray out;
    return cbc(key, plain, &out, true) ? out : QByteArray();
}

bool aes256CbcDecrypt(const QByteArray& key, const QByteArray& cipher, QByteArray* plain)
{
    return cbc(key, cipher, plain, false);
}

namespace {

// Flushes one file or folder by name; false when it cannot be opened or flushed.
bool syncPath(const QByteArray& path, bool folder)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// One sync of the whole file system holding `path`: a single journal commit
// for any number of files, where a sync per file costs one each.
bool syncFileSystemOf(const QByteArray& path, bool folder)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    return ::close(fd) == 0 && ok;
}

QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
}

} // namespace

KeptFiles::KeptFiles() = default;

KeptFiles::~KeptFiles()
{
    discard();
}

void KeptFiles::add(const QByteArray& temporary, const QByteArray& target, quint64 device)
{
    m_files.push_back({temporary, target, device});
}

void KeptFiles::discard()
{
    for (const Pending& p : m_files)
        ::unlink(p.temporary.constData());
    m_files.clear();
}

bool KeptFiles::commit()
{
    m_failed.clear();
    m_synced = 0;
    std::vector<Pending> files;
    files.swap(m_files);
    std::map<quint64, std::vector<size_t>> byDevice;
    for (size_t i = 0; i < files.size(); ++i)
        byDevice[files[i].device].push_back(i);

    // The content first: nothing gets its real name before it is on the disk.
    std::vector<char> durable(files.size(), 0);
    for (const auto& device : byDevice) {
        if (syncFileSystemOf(files[device.second.front()].temporary, false)) {
            ++m_synced;
            for (size_t i : device.second)
                durable[i] = 1;
        } else {
            for (size_t i : device.second)
                durable[i] = syncPath(files[i].temporary, false) ? 1 : 0;
        }
    }

    // The names. rename() replaces an older copy in one step.
    std::map<quint64, std::vector<size_t>> named;
    for (size_t i = 0; i < files.size(); ++i) {
        const Pending& p = files[i];
        if (durable[i] && std::rename(p.temporary.constData(), p.target.constData()) == 0) {
            named[p.device].push_back(i);
        } else {
            ::unlink(p.temporary.constData());
            m_failed << QFile::decodeName(p.target);
        }
    }

    // And the names made durable as well: one more pass per file system, or
    // each folder by itself where that pass fails.
    for (const auto& device : named) {
        if (syncFileSystemOf(folderOf(files[device.second.front()].target), true))
            continue;
        std::map<QByteArray, bool> folders;
        for (size_t i : device.second) {
            const QByteArray folder = folderOf(files[i].target);
            auto it = folders.find(folder);
            if (it == folders.end())
                it = folders.emplace(folder, syncPath(folder, true)).first;
            if (!it->second)
                m_failed << QFile::decodeName(files[i].target);
        }
    }
    return m_failed.isEmpty();
}

struct OutputFile::Impl {
    QString target;
    Durability durability;
    KeptFiles* batch = nullptr;
    std::unique_ptr<QSaveFile> synced;
    QByteArray temporary;  // Scratch and batch: the file being written
    int fd = -1;
};

OutputFile::OutputFile(const QString& targetPath, Durability durability) : d(new Impl{targetPath, durability, nullptr, {}, {}, -1})
{
}

OutputFile::OutputFile(const QString& targetPath, KeptFiles& batch)
    : d(new Impl{targetPath, Durability::Synced, &batch, {}, {}, -1})
{
}

OutputFile::~OutputFile()
{
    cancel();
    delete d;
}

bool OutputFile::open()
{
    if (d->batch) {
        // A name of its own for every file of the batch (the temporaries wait
        // until the batch is committed), with the usual permissions of a new
        // file. A name too long for the suffix gets a short hidden one.
        static std::atomic<quint64> counter{0};
        const QByteArray target = QFile::encodeName(d->target);
        const QByteArray pid = QByteArray::number(qint64(::getpid()));
        bool shortName = false;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray n = pid + '-' + QByteArray::number(++counter);
            d->temporary = shortName ? folderOf(target) + "/.kept-" + n + ".part" : target + '.' + n + ".part";
            d->fd = ::open(d->temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (d->fd >= 0)
                return true;
            if (errno == ENAMETOOLONG && !shortName)
                shortName = true;
            else if (errno != EEXIST)
                break;
        }
        d->temporary.clear();
        return false;
    }
    if (d->durability == Durability::Synced) {
        d->synced.reset(new QSaveFile(d->target));
        return d->synced->open(QIODevice::WriteOnly);
    }
    // Straight system calls: a scan writes tens of thousands of small files
    // and every extra look at the file system shows. Where the file system
    // allows, the file has no name at all until it is complete (one
    // directory change instead of two); else it is written as "<name>.part",
    // a fixed name, so a piece left by an interrupted run is overwritten.
    const QFileInfo target(d->target);
#ifdef O_TMPFILE
    // The unnamed file gets its name through /proc (see commit()).
    static const bool procFd = QFileInfo(QStringLiteral("/proc/self/fd")).isDir();
    if (procFd) {
        d->fd = ::open(QFile::encodeName(target.absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (d->fd >= 0)
            return true;
    }
#endif
    d->temporary = QFile::encodeName(d->target) + ".part";
    d->fd = ::open(d->temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return d->fd >= 0;
}

bool OutputFile::write(const char* data, qint64 size)
{
    if (d->synced)
        return d->synced->write(data, size) == size;
    while (d->fd >= 0 && size > 0) {
        const ssize_t n = ::write(d->fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return d->fd >= 0;
}

bool OutputFile::commit()
{
    if (d->synced) {
        const bool ok = d->synced->commit();
        d->synced.reset();
        return ok;
    }
    if (d->fd < 0)
        return false;
    if (d->batch) {
        // No sync and no name yet: the batch does both for all its files.
        struct stat st;
        bool ok = ::fstat(d->fd, &st) == 0;
        ok = ::close(d->fd) == 0 && ok;
        d->fd = -1;
        if (ok)
            d->batch->add(d->temporary, QFile::encodeName(d->target), quint64(st.st_dev));
        else
            ::unlink(d->temporary.constData());
        d->temporary.clear();
        return ok;
    }
    const QByteArray target = QFile::encodeName(d->target);
    bool ok;
    if (d->temporary.isEmpty()) {
        // Unnamed file: given its name once complete. An older copy under
        // the name is replaced; a name that appears in between loses.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(d->fd);
        ok = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0;
        if (!ok && errno == EEXIST && ::unlink(target.constData()) == 0)
            ok = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0;
        ok = ::close(d->fd) == 0 && ok;
        d->fd = -1;
        return ok;
    }
    ok = ::close(d->fd) == 0;
    d->fd = -1;
    // rename() replaces an older copy in one step; QFile::rename would not.
    ok = ok && std::rename(d->temporary.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(d->temporary.constData());
    d->temporary.clear();
    return ok;
}

void OutputFile::cancel()
{
    if (d->synced)
        d->synced->cancelWriting();
    d->synced.reset();
    if (d->fd >= 0) {
        ::close(d->fd);  // an unnamed file simply goes
        d->fd = -1;
        if (!d->temporary.isEmpty())
            ::unlink(d->temporary.constData());
    }
    d->temporary.clear();
}

namespace {

StreamResult decryptInto(const QByteArray& key, int sourceFd, const QString& targetPath, qint64 expectedSize,
                         CIProgressCallback* progress, OutputFile& out)
{
    static const qint64 chunk = 1024 * 1024;  // a multiple of the block size
    if (key.size() != 32)
        return StreamResult::BadLength;
    struct stat sourceStat;
    if (sourceFd < 0 || ::fstat(sourceFd, &sourceStat) != 0)
        return StreamResult::ReadError;
    const qint64 total = sourceStat.st_size;
    if (total <= 0 || total % 16 != 0)
        return StreamResult::BadLength;
    // PKCS#7 always adds 1..16 bytes, so the plaintext size is known within a block.
    if (expectedSize >= 0 && (expectedSize >= total || expectedSize < total - 16))
        return StreamResult::SizeMismatch;
    // One statvfs call: looking the volume up in the mount table for every
    // file costs more than decrypting a small one.
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(QFileInfo(targetPath).absolutePath()).constData(), &fs) == 0
        && qint64(fs.f_bavail) * qint64(fs.f_frsize) < total)
        return StreamResult::NoSpace;

    static const unsigned char iv[16] = {0};
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cbcCipher(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key.constData()), iv) != 1)
        return StreamResult::ReadError;

    if (!out.open())
        return StreamResult::WriteError;
    if (progress)
        progress->setRange(int((total + chunk - 1) / chunk));
    // Buffers made once per file and no larger than it: a fresh 1 MiB
    // buffer per chunk is mapped and faulted in page by page each time.
    const int bufferSize = int(std::min(total, chunk));
    QByteArray inBuf(bufferSize, Qt::Uninitialized);
    QByteArray outBuf(bufferSize + 32, Qt::Uninitialized);
    qint64 written = 0;
    int held = 0;  // bytes of the last piece not written yet
    // Never more than the size the file had when it was looked at.
    for (qint64 left = total; left > 0;) {
        const ssize_t got = ::read(sourceFd, inBuf.data(), size_t(std::min<qint64>(left, bufferSize)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            out.cancel();
            return StreamResult::ReadError;
        }
        left -= got;
        int len = 0;
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(outBuf.data()), &len,
                              reinterpret_cast<const unsigned char*>(inBuf.constData()), int(got)) != 1) {
            out.cancel();
            return StreamResult::ReadError;
        }
        // The last piece waits for the final block, so that a small file
        // is written in one call (room for both: the buffer has 32 bytes more).
        if (left == 0) {
            held = len;
        } else if (len > 0 && !out.write(outBuf.constData(), len)) {
            out.cancel();
            return StreamResult::WriteError;
        }
        written += len;
        if (progress && !progress->advance(1)) {
            out.cancel();
            return StreamResult::Cancelled;
        }
    }
    int fin = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(outBuf.data()) + held, &fin) != 1) {
        out.cancel();
        return StreamResult::BadPadding;
    }
    if (held + fin > 0 && !out.write(outBuf.constData(), held + fin)) {
        out.cancel();
        return StreamResult::WriteError;
    }
    written += fin;
    if (expectedSize >= 0 && written != expectedSize) {
        out.cancel();
        return StreamResult::SizeMismatch;
    }
    if (!out.commit())
        return StreamResult::WriteError;
    return StreamResult::Ok;
}

} // namespace

namespace {

// The source opened for reading, closed when it goes.
struct SourceFile {
    explicit SourceFile(const QString& path) : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~SourceFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

} // namespace

StreamResult decryptFile(const QByteArray& key, const QString& sourcePath, const QString& targetPath,
                         qint64 expectedSize, CIProgressCallback* progress, Durability durability)
{
    const SourceFile source(sourcePath);
    if (source.fd < 0)
        return key.size() != 32 ? StreamResult::BadLength : StreamResult::ReadError;
    OutputFile out(targetPath, durability);
    return decryptInto(key, source.fd, targetPath, expectedSize, progress, out);
}

StreamResult decryptFile(const QByteArray& key, const QString& sourcePath, const QString& targetPath,
                         qint64 expectedSize, KeptFiles& batch, CIProgressCallback* progress)
{
    const SourceFile source(sourcePath);
    if (source.fd < 0)
        return key.size() != 32 ? StreamResult::BadLength : StreamResult::ReadError;
    OutputFile out(targetPath, batch);
    return decryptInto(key, source.fd, targetPath, expectedSize, progress, out);
}

StreamResult decryptFile(const QByteArray& key, int sourceFd, const QString& targetPath, qint64 expectedSize,
                         CIProgressCallback* progress, Durability durability)
{
    OutputFile out(targetPath, durability);
    return decryptInto(key, sourceFd, targetPath, expectedSize, progress, out);
}

StreamResult decryptFile(const QByteArray& key, int sourceFd, const QString& targetPath, qint64 expectedSize,
                         KeptFiles& batch, CIProgressCallback* progress)
{
    OutputFile out(targetPath, batch);
    return decryptInto(key, sourceFd, targetPath, expectedSize, progress, out);
}

// ------------------------------------------------------------------ HeadReader

struct HeadReader::Cipher {
    CtxPtr ctx;
};

namespace {

// Stored bytes decrypted per read: a photo's EXIF block is in its first
// 64 KiB, and a read this size costs one system call.
constexpr qint64 kHeadPiece = 64 * 1024;

} // namespace

HeadReader::HeadReader(const QByteArray& key, int sourceFd, qint64 plainSize)
    : m_fd(sourceFd), m_plainSize(plainSize), m_key(key)
{
    struct stat st;
    if (key.size() != 32 || plainSize < 0) {
        m_status = StreamResult::BadLength;
        return;
    }
    if (sourceFd < 0 || ::fstat(sourceFd, &st) != 0) {
        m_status = StreamResult::ReadError;
        return;
    }
    m_storedSize = st.st_size;
    if (m_storedSize <= 0 || m_storedSize % 16 != 0) {
        m_status = StreamResult::BadLength;
        return;
    }
    // PKCS#7 always adds 1..16 bytes.
    if (plainSize >= m_storedSize || plainSize < m_storedSize - 16) {
        m_status = StreamResult::SizeMismatch;
        return;
    }
    static const unsigned char iv[16] = {0};
    m_cipher = new Cipher{CtxPtr(EVP_CIPHER_CTX_new())};
    if (!m_cipher->ctx
        || EVP_DecryptInit_ex(m_cipher->ctx.get(), cbcCipher(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()), iv) != 1) {
        m_status = StreamResult::ReadError;
        return;
    }
    // The padding is checked by checkEnd(), not here: the reader stops
    // at the content's size.
    EVP_CIPHER_CTX_set_padding(m_cipher->ctx.get(), 0);
}

HeadReader::~HeadReader()
{
    delete m_cipher;
    if (!m_plain.isEmpty())
        OPENSSL_cleanse(m_plain.data(), size_t(m_plain.size()));
    wipe(m_key);
}

bool HeadReader::decryptMore()
{
    const qint64 want = std::min(kHeadPiece, m_storedSize - m_consumed);
    if (want <= 0)
        return false;
    m_in.resize(int(want));
    qint64 got = 0;
    while (got < want) {
        const ssize_t n = ::read(m_fd, m_in.data() + got, size_t(want - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    got -= got % 16;
    if (got <= 0) {
        m_status = StreamResult::ReadError;
        return false;
    }
    m_plain.resize(int(got));
    m_plainAt = 0;
    int len = 0;
    if (EVP_DecryptUpdate(m_cipher->ctx.get(), reinterpret_cast<unsigned char*>(m_plain.data()), &len,
                          reinterpret_cast<const unsigned char*>(m_in.constData()), int(got)) != 1
        || len != int(got)) {
        m_status = StreamResult::ReadError;
        return false;
    }
    m_consumed += got;
    return true;
}

qint64 HeadReader::read(char* into, qint64 max)
{
    if (m_status != StreamResult::Ok)
        return -1;
    qint64 out = 0;
    while (out < max && m_given < m_plainSize) {
        if (m_plainAt >= m_plain.size() && !decryptMore())
            return m_status == StreamResult::Ok ? out : (out > 0 ? out : -1);
        const qint64 n = std::min({max - out, qint64(m_plain.size() - m_plainAt), m_plainSize - m_given});
        std::memcpy(into + out, m_plain.constData() + m_plainAt, size_t(n));
        m_plainAt += int(n);
        m_given += n;
        out += n;
    }
    return out;
}

StreamResult HeadReader::checkEnd()
{
    if (m_status != StreamResult::Ok)
        return m_status;
    // The last block decrypts with the one before it as its IV (the zero IV
    // for a file of one block).
    unsigned char tail[32] = {0};
    const qint64 from = std::max<qint64>(0, m_storedSize - 32);
    const size_t want = size_t(m_storedSize - from);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(m_fd, tail + got, want - got, off_t(from + qint64(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return StreamResult::ReadError;
        got += size_t(n);
    }
    unsigned char iv[16] = {0};
    const unsigned char* last = tail + want - 16;
    if (want == 32)
        std::memcpy(iv, tail, 16);
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    unsigned char plain[32];
    int len = 0;
    if (!ctx
        || EVP_DecryptInit_ex(ctx.get(), cbcCipher(), nullptr, reinterpret_cast<const unsigned char*>(m_key.constData()),
                              iv) != 1)
        return StreamResult::ReadError;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    if (EVP_DecryptUpdate(ctx.get(), plain, &len, last, 16) != 1 || len != 16)
        return StreamResult::ReadError;
    const int pad = plain[15];
    bool ok = pad >= 1 && pad <= 16;
    for (int i = 16 - pad; ok && i < 16; ++i)
        ok = plain[i] == pad;
    OPENSSL_cleanse(plain, sizeof plain);
    if (!ok)
        return StreamResult::BadPadding;
    return m_storedSize - pad == m_plainSize ? StreamResult::Ok : StreamResult::SizeMismatch;
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        bytes.clear();  // shared: cannot wipe the other owner's copy here
        return;
    }
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

QByteArray sha1(const QByteArray& data)
{
    QByteArray out(SHA_DIGEST_LENGTH, Qt::Uninitialized);
    SHA1(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()),
         reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray sha256(const QByteArray& data)
{
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

} // namespace BackupCrypto
