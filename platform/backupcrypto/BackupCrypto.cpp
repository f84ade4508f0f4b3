#include "BackupCrypto.h"

#include "CIProgressCallback.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

const EVP_CIPHER* ecbCipher(int keyLength)
{
#if OPENSSL_VERSION_MAJOR >= 3
    static const EVP_CIPHER* const e128 = fetched("AES-128-ECB");
    static const EVP_CIPHER* const e192 = fetched("AES-192-ECB");
    static const EVP_CIPHER* const e256 = fetched("AES-256-ECB");
    switch (keyLength) {
    case 16: return e128 ? e128 : EVP_aes_128_ecb();
    case 24: return e192 ? e192 : EVP_aes_192_ecb();
    case 32: return e256 ? e256 : EVP_aes_256_ecb();
    default: return nullptr;
    }
#else
    switch (keyLength) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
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

KeyUnwrap::KeyUnwrap(const QByteArray& kek) : m_ctx(EVP_CIPHER_CTX_new())
{
    // The unwrap below runs AES block by block through ECB: with OpenSSL's
    // own wrap cipher, each file paid for a fresh key schedule and a plain
    // (not hardware) AES.
    const EVP_CIPHER* cipher = ecbCipher(kek.size());
    if (m_ctx
        && (!cipher
            || EVP_DecryptInit_ex(m_ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(kek.constData()),
                                  nullptr)
                   != 1
            || EVP_CIPHER_CTX_set_padding(m_ctx, 0) != 1)) {
        EVP_CIPHER_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
}

KeyUnwrap::~KeyUnwrap()
{
    EVP_CIPHER_CTX_free(m_ctx);  // cleanses the key schedule
}

QByteArray KeyUnwrap::unwrap(const QByteArray& wrapped)
{
    // RFC 3394 2.2.2, index based: A is the integrity register, R[1..n] the
    // 64-bit key blocks, unwound in six rounds.
    if (!m_ctx || wrapped.size() % 8 != 0 || wrapped.size() < 24)
        return QByteArray();
    const int n = wrapped.size() / 8 - 1;
    QByteArray r = wrapped.mid(8);
    unsigned char a[8];
    std::memcpy(a, wrapped.constData(), 8);
    unsigned char block[16];
    bool ok = true;
    for (int j = 5; j >= 0 && ok; --j) {
        for (int i = n; i >= 1 && ok; --i) {
            const quint64 t = quint64(n) * quint64(j) + quint64(i);
            std::memcpy(block, a, 8);
            for (int k = 0; k < 8; ++k)
                block[7 - k] ^= static_cast<unsigned char>(t >> (8 * k));
            std::memcpy(block + 8, r.constData() + 8 * (i - 1), 8);
            int len = 0;
            ok = EVP_DecryptUpdate(m_ctx, block, &len, block, 16) == 1 && len == 16;
            std::memcpy(a, block, 8);
            std::memcpy(r.data() + 8 * (i - 1), block + 8, 8);
        }
    }
    static const unsigned char kIntegrity[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};
    ok = ok && CRYPTO_memcmp(a, kIntegrity, 8) == 0;
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(a, sizeof a);
    if (!ok)
        wipe(r);
    return r;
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

namespace {

bool isNoSpace(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// Creates a file of its own beside `target` to write before it gets the real
// name: "<name>.<pid>-<n>.part", or a short hidden name in the same folder
// when that one is too long. O_EXCL: nothing already there is written over.
int createTemporary(const QByteArray& target, mode_t mode, QByteArray* temporary, int* error)
{
    static std::atomic<quint64> counter{0};
    static const QByteArray pid = QByteArray::number(qint64(::getpid()));  // a system call: asked once
    bool shortName = false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray n = pid + '-' + QByteArray::number(++counter);
        *temporary = shortName ? folderOf(target) + "/.kept-" + n + ".part" : target + '.' + n + ".part";
        const int fd = ::open(temporary->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        *error = errno;
        if (*error == ENAMETOOLONG && !shortName)
            shortName = true;
        else if (*error != EEXIST)
            break;
    }
    temporary->clear();
    return -1;
}

} // namespace

namespace {

// Whether `path` still names the file open as `fd`.
bool nameIsOurs(int fd, const QByteArray& path)
{
    struct stat mine;
    struct stat named;
    return ::fstat(fd, &mine) == 0 && ::lstat(path.constData(), &named) == 0 && mine.st_dev == named.st_dev
           && mine.st_ino == named.st_ino;
}

} // namespace

struct OutputFile::Impl {
    QString target;
    Durability durability;
    KeptFiles* batch = nullptr;
    QByteArray temporary;  // the file being written, until it is named
    int fd = -1;
    int error = 0;  // errno of the last failure
    bool inPlace = false;  // a working copy written under its own name
};

OutputFile::OutputFile(const QString& targetPath, Durability durability)
    : d(new Impl{targetPath, durability, nullptr, {}, -1, 0, false})
{
}

OutputFile::OutputFile(const QString& targetPath, KeptFiles& batch)
    : d(new Impl{targetPath, Durability::Synced, &batch, {}, -1, 0, false})
{
}

OutputFile::~OutputFile()
{
    cancel();
    delete d;
}

bool OutputFile::open()
{
    cancel();
    d->error = 0;
    // Straight system calls, one plain create a file: a scan writes tens of
    // thousands of small files and every extra look at the file system
    // shows. Every way writes under a name of its own beside the target (a
    // batch's temporaries wait there until the batch is committed); working
    // copies are readable by the owner only, the others get the usual
    // permissions of a new file.
    const bool scratch = !d->batch && d->durability == Durability::Scratch;
    const QByteArray target = QFile::encodeName(d->target);
    if (scratch) {
        // A working copy that is not there yet is written under its own
        // name: a temporary and a rename per file cost a scan of tens of
        // thousands of small files as much as the decryption. O_EXCL leaves
        // an older copy (which a reader may hold open) to the temporary and
        // its rename below, and a name nobody else made is ours to remove
        // when the write fails or is cancelled. Readers that pick up a copy
        // left by an earlier run check its size, which a file cut short by
        // a crash never reaches.
        d->fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (d->fd >= 0) {
            d->inPlace = true;
            d->temporary = target;
            return true;
        }
        d->error = errno;
        if (d->error != EEXIST)
            return false;
        d->error = 0;
    }
    d->fd = createTemporary(target, scratch ? 0600 : 0666, &d->temporary, &d->error);
    return d->fd >= 0;
}

bool OutputFile::write(const char* data, qint64 size)
{
    while (d->fd >= 0 && size > 0) {
        const ssize_t n = ::write(d->fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            d->error = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return d->fd >= 0;
}

int OutputFile::error() const
{
    return d->error;
}

bool OutputFile::commit()
{
    if (d->fd < 0)
        return false;
    const QByteArray target = QFile::encodeName(d->target);
    struct stat st;
    bool ok = true;
    if (d->batch) {
        // No sync and no name yet: the batch does both for all its files.
        ok = ::fstat(d->fd, &st) == 0;
    } else if (d->durability == Durability::Synced) {
        // On the disk before it has the name: whatever stops the machine,
        // the name holds the whole file or what it held before.
        ok = ::fdatasync(d->fd) == 0;
    }
    if (!ok)
        d->error = errno;
    if (::close(d->fd) != 0 && ok) {
        ok = false;
        d->error = errno;
    }
    d->fd = -1;
    if (ok && d->batch) {
        d->batch->add(d->temporary, target, quint64(st.st_dev));
        d->temporary.clear();
        return true;
    }
    if (d->inPlace) {
        d->inPlace = false;
        d->temporary.clear();
        // Only a failing close() gets here with !ok (nothing is synced):
        // the name cannot be checked any more, and is so seldom wrong then
        // that a half file under it weighs more.
        if (!ok)
            ::unlink(target.constData());
        return ok;
    }
    // rename() replaces an older copy in one step; QFile::rename would not.
    if (ok && std::rename(d->temporary.constData(), target.constData()) != 0) {
        ok = false;
        d->error = errno;
    }
    if (!ok)
        ::unlink(d->temporary.constData());
    d->temporary.clear();
    return ok;
}

void OutputFile::cancel()
{
    if (d->fd >= 0) {
        // A file written in place is removed only while the name is still
        // ours: whoever replaced it in the meantime keeps their copy.
        const bool remove = !d->inPlace || nameIsOurs(d->fd, d->temporary);
        ::close(d->fd);
        d->fd = -1;
        if (remove)
            ::unlink(d->temporary.constData());
    }
    d->inPlace = false;
    d->temporary.clear();
}

namespace {

// One progress step a MiB of the source, whatever the size of the pieces.
constexpr qint64 kStep = 1024 * 1024;
// The pieces a file is read, decrypted and written in: a multiple of the
// block size, and small enough to stay in the processor's cache from the
// read through the decryption (in place) to the write.
constexpr int kPiece = 256 * 1024;

// The piece buffer of the calling thread, made once and used for every file
// it writes: a fresh buffer a file was mapped and faulted in page by page
// each time. A use nested in another on the same thread (from a progress
// callback) gets a buffer of its own.
class PieceBuffer
{
public:
    PieceBuffer()
    {
        Shared& shared = threadShared();
        if (!shared.busy) {
            if (!shared.data)
                shared.data.reset(new char[kPiece]);
            shared.busy = true;
            m_shared = &shared;
            m_data = shared.data.get();
        } else {
            m_own.reset(new char[kPiece]);
            m_data = m_own.get();
        }
    }
    ~PieceBuffer()
    {
        if (m_shared)
            m_shared->busy = false;
    }
    PieceBuffer(const PieceBuffer&) = delete;
    PieceBuffer& operator=(const PieceBuffer&) = delete;
    char* data() const { return m_data; }

private:
    struct Shared {
        std::unique_ptr<char[]> data;
        bool busy = false;
    };
    static Shared& threadShared()
    {
        thread_local Shared shared;
        return shared;
    }
    Shared* m_shared = nullptr;
    std::unique_ptr<char[]> m_own;
    char* m_data = nullptr;
};

// Gives the callback one step for each MiB read (and one for the last part
// of a MiB at the end); false when it asks to stop.
class Steps
{
public:
    Steps(CIProgressCallback* progress, qint64 total) : m_progress(progress), m_total(total) {}
    bool read(qint64 bytes)
    {
        m_read += bytes;
        const qint64 due = m_read >= m_total ? (m_total + kStep - 1) / kStep : m_read / kStep;
        for (; m_given < due; ++m_given)
            if (m_progress && !m_progress->advance(1))
                return false;
        return true;
    }

private:
    CIProgressCallback* m_progress;
    qint64 m_total;
    qint64 m_read = 0;
    qint64 m_given = 0;
};

// Reads exactly `size` bytes; false on an error or a file that ends sooner.
bool readFully(int fd, char* data, int size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size_t(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= int(got);
    }
    return true;
}

// AES-256-CBC decryption with a zero IV, in place. OpenSSL's own padding is
// off: it holds the last block back, which rules out decrypting in place;
// unpaddedSize() checks and removes the PKCS#7 padding instead.
class CbcDecryption
{
public:
    bool start(const QByteArray& key)
    {
        static const unsigned char iv[16] = {0};
        return m_ctx && key.size() == 32
               && EVP_DecryptInit_ex(m_ctx.get(), cbcCipher(), nullptr,
                                     reinterpret_cast<const unsigned char*>(key.constData()), iv)
                      == 1
               && EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0) == 1;
    }
    // `size` is a whole number of blocks.
    bool run(char* data, int size)
    {
        int len = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(data);
        return EVP_DecryptUpdate(m_ctx.get(), bytes, &len, bytes, size) == 1 && len == size;
    }

private:
    CtxPtr m_ctx{EVP_CIPHER_CTX_new()};
};

// The length of the decrypted end of a file without its PKCS#7 padding
// (1 to 16 bytes, each holding the count); -1 when the padding is wrong.
int unpaddedSize(const char* data, int size)
{
    if (size < 16 || size % 16 != 0)
        return -1;
    const int pad = static_cast<unsigned char>(data[size - 1]);
    if (pad == 0 || pad > 16)
        return -1;
    for (int i = size - pad; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) != pad)
            return -1;
    return size - pad;
}

StreamResult writeFailure(const OutputFile& out)
{
    return isNoSpace(out.error()) ? StreamResult::NoSpace : StreamResult::WriteError;
}

// A ciphertext that can be decrypted: a whole number of blocks, and as long
// as the expected plaintext with its padding (PKCS#7 always adds 1 to 16
// bytes, so the plaintext size is known within a block).
StreamResult checkCiphertext(int sourceFd, qint64 expectedSize, qint64* total)
{
    struct stat st;
    if (sourceFd < 0 || ::fstat(sourceFd, &st) != 0)
        return StreamResult::ReadError;
    *total = st.st_size;
    if (*total <= 0 || *total % 16 != 0)
        return StreamResult::BadLength;
    if (expectedSize >= 0 && (expectedSize >= *total || expectedSize < *total - 16))
        return StreamResult::SizeMismatch;
    return StreamResult::Ok;
}

// Reads `total` bytes (never more than the size the file had when it was
// looked at), decrypts them piece by piece in place and writes the
// plaintext without its padding; a small file is one read and one write.
StreamResult decryptPieces(CbcDecryption& cbc, int sourceFd, qint64 total, CIProgressCallback* progress,
                           OutputFile& out, qint64* written)
{
    const PieceBuffer buffer;
    Steps steps(progress, total);
    for (qint64 left = total; left > 0;) {
        const int piece = int(std::min<qint64>(left, kPiece));
        if (!readFully(sourceFd, buffer.data(), piece) || !cbc.run(buffer.data(), piece))
            return StreamResult::ReadError;
        left -= piece;
        int plain = piece;
        if (left == 0 && (plain = unpaddedSize(buffer.data(), piece)) < 0)
            return StreamResult::BadPadding;
        if (plain > 0 && !out.write(buffer.data(), plain))
            return writeFailure(out);
        *written += plain;
        if (!steps.read(piece))
            return StreamResult::Cancelled;
    }
    return StreamResult::Ok;
}

StreamResult decryptInto(const QByteArray& key, int sourceFd, qint64 expectedSize, CIProgressCallback* progress,
                         OutputFile& out)
{
    if (key.size() != 32)
        return StreamResult::BadLength;
    qint64 total = 0;
    StreamResult r = checkCiphertext(sourceFd, expectedSize, &total);
    if (r != StreamResult::Ok)
        return r;
    CbcDecryption cbc;
    if (!cbc.start(key))
        return StreamResult::ReadError;
    if (!out.open())
        return writeFailure(out);
    if (progress)
        progress->setRange(int((total + kStep - 1) / kStep));
    qint64 written = 0;
    r = decryptPieces(cbc, sourceFd, total, progress, out, &written);
    if (r == StreamResult::Ok && expectedSize >= 0 && written != expectedSize)
        r = StreamResult::SizeMismatch;
    if (r == StreamResult::Ok && !out.commit())
        r = writeFailure(out);
    if (r != StreamResult::Ok)
        out.cancel();
    return r;
}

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
    return decryptInto(key, source.fd, expectedSize, progress, out);
}

StreamResult decryptFile(const QByteArray& key, const QString& sourcePath, const QString& targetPath,
                         qint64 expectedSize, KeptFiles& batch, CIProgressCallback* progress)
{
    const SourceFile source(sourcePath);
    if (source.fd < 0)
        return key.size() != 32 ? StreamResult::BadLength : StreamResult::ReadError;
    OutputFile out(targetPath, batch);
    return decryptInto(key, source.fd, expectedSize, progress, out);
}

StreamResult decryptFile(const QByteArray& key, int sourceFd, const QString& targetPath, qint64 expectedSize,
                         CIProgressCallback* progress, Durability durability)
{
    OutputFile out(targetPath, durability);
    return decryptInto(key, sourceFd, expectedSize, progress, out);
}

StreamResult decryptFile(const QByteArray& key, int sourceFd, const QString& targetPath, qint64 expectedSize,
                         KeptFiles& batch, CIProgressCallback* progress)
{
    OutputFile out(targetPath, batch);
    return decryptInto(key, sourceFd, expectedSize, progress, out);
}

StreamResult copyFile(int sourceFd, qint64 size, OutputFile& out, CIProgressCallback* progress)
{
    if (!out.open())
        return writeFailure(out);
    const PieceBuffer buffer;
    Steps steps(progress, size);
    StreamResult r = StreamResult::Ok;
    for (qint64 left = size; left > 0 && r == StreamResult::Ok;) {
        const int piece = int(std::min<qint64>(left, kPiece));
        if (!readFully(sourceFd, buffer.data(), piece))
            r = StreamResult::ReadError;
        else if (!out.write(buffer.data(), piece))
            r = writeFailure(out);
        else if (!steps.read(piece))
            r = StreamResult::Cancelled;
        left -= piece;
    }
    if (r == StreamResult::Ok && !out.commit())
        r = writeFailure(out);
    if (r != StreamResult::Ok)
        out.cancel();
    return r;
}

// ------------------------------------------------------------------ HeadReader

struct HeadReader::Cipher {
    CtxPtr ctx;
};

namespace {

// Stored bytes read at once, and decrypted at once: a reader of a photo's
// date asks for 16 KiB first and most often needs no more. A photo is
// megabytes; reading further ahead only copied bytes nobody looked at,
// while the last block is fetched by itself anyway.
constexpr qint64 kHeadPiece = 16 * 1024;
constexpr int kDecryptStep = 16 * 1024;

} // namespace

HeadReader::HeadReader(const QByteArray& key, int sourceFd, qint64 plainSize, qint64 storedSize)
    : m_fd(sourceFd), m_plainSize(plainSize)
{
    if (key.size() != 32 || plainSize < 0) {
        m_status = StreamResult::BadLength;
        return;
    }
    struct stat st;
    if (sourceFd < 0 || (storedSize < 0 && ::fstat(sourceFd, &st) != 0)) {
        m_status = StreamResult::ReadError;
        return;
    }
    m_storedSize = storedSize >= 0 ? storedSize : qint64(st.st_size);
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
}

bool HeadReader::readMore()
{
    const qint64 want = std::min(kHeadPiece, m_storedSize - m_read);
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
    m_in.resize(int(got));
    m_inFrom = m_read;
    m_inAt = 0;
    m_read += got;
    return true;
}

bool HeadReader::decryptMore()
{
    if (m_inAt >= m_in.size() && !readMore())
        return false;
    const int got = std::min(kDecryptStep, m_in.size() - m_inAt);
    m_plain.resize(got);
    m_plainAt = 0;
    int len = 0;
    if (EVP_DecryptUpdate(m_cipher->ctx.get(), reinterpret_cast<unsigned char*>(m_plain.data()), &len,
                          reinterpret_cast<const unsigned char*>(m_in.constData() + m_inAt), got) != 1
        || len != got) {
        m_status = StreamResult::ReadError;
        return false;
    }
    m_inAt += got;
    m_consumed += got;
    return true;
}

qint64 HeadReader::read(char* into, qint64 max)
{
    if (m_status != StreamResult::Ok || m_ended)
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
    unsigned char plain[16];
    // The last block and the one before it (its IV; the zero IV for a file
    // of one block), from what is at hand where they are.
    unsigned char tail[32] = {0};
    const qint64 from = std::max<qint64>(0, m_storedSize - 32);
    const size_t want = size_t(m_storedSize - from);
    if (m_consumed == m_storedSize && m_plain.size() >= 16) {
        // The whole file was decrypted on the way here (a small photo is
        // read in one piece): its last block ends what was decrypted last.
        std::memcpy(plain, m_plain.constData() + m_plain.size() - 16, 16);
    } else {
        if (m_read == m_storedSize && from >= m_inFrom) {
            // Read, not decrypted: both blocks are in the piece read last.
            std::memcpy(tail, m_in.constData() + (from - m_inFrom), want);
        } else {
            size_t got = 0;
            while (got < want) {
                const ssize_t n = ::pread(m_fd, tail + got, want - got, off_t(from + qint64(got)));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return StreamResult::ReadError;
                got += size_t(n);
            }
        }
        unsigned char iv[16] = {0};
        const unsigned char* last = tail + want - 16;
        if (want == 32)
            std::memcpy(iv, tail, 16);
        // The reader's own context, its key kept and its IV set anew: no
        // key schedule is made again. Nothing is read after this.
        EVP_CIPHER_CTX* ctx = m_cipher->ctx.get();
        int len = 0;
        if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv) != 1)
            return StreamResult::ReadError;
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        if (EVP_DecryptUpdate(ctx, plain, &len, last, 16) != 1 || len != 16)
            return StreamResult::ReadError;
        m_ended = true;  // the context no longer follows the file
    }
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
