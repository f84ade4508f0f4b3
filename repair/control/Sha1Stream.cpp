/*
 * Keeps an OpenSSL SHA-1 context and a byte count in step: update() advances both, and addFile()
 * feeds its blocks through it. The count tells which bytes the digest covers; the download
 * compares it with the part on disk before reusing a digest. There is no locking, so one stream
 * belongs to one thread at a time.
 */
#include "Sha1Stream.h"

#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Reads of 4 MiB: from about 256 KiB up to 10 MiB the block size makes no
// measurable difference (bench/bench_repairsha1 prints the comparison),
// and a stop is noticed within a few milliseconds.
constexpr qint64 kBlock = 4 * 1024 * 1024;
}

struct Sha1Stream::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    State() { EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr); }
    // Duplicates the digest midway, so both contexts can go on separately.
    State(const State& other) { EVP_MD_CTX_copy_ex(ctx, other.ctx); }
    // A member-wise assignment would share one context and free it twice.
    State& operator=(const State&) = delete;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha1Stream::Sha1Stream()
    : m_state(new State)
{
}

Sha1Stream::Sha1Stream(const Sha1Stream& other)
    : m_state(new State(*other.m_state)), m_size(other.m_size)
{
}

Sha1Stream& Sha1Stream::operator=(const Sha1Stream& other)
{
    if (this != &other) {
        EVP_MD_CTX_copy_ex(m_state->ctx, other.m_state->ctx);
        m_size = other.m_size;
    }
    return *this;
}

Sha1Stream::~Sha1Stream() = default;

void Sha1Stream::reset()
{
    EVP_DigestInit_ex(m_state->ctx, EVP_sha1(), nullptr);
    m_size = 0;
}

void Sha1Stream::update(const char* data, qint64 size)
{
    // A negative size would turn into a huge size_t below.
    if (size <= 0)
        return;
    EVP_DigestUpdate(m_state->ctx, data, size_t(size));
    m_size += size;
}

QString Sha1Stream::hexDigest() const
{
    // Finish a copy, so this stream can take more bytes afterwards.
    State copy(*m_state);
    // The buffer fits OpenSSL's largest digest; SHA-1 fills 20 bytes, giving 40 hex characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(copy.ctx, digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// Appends to what was hashed before; call reset() first for the file's digest alone. After false,
// the blocks read so far remain in the stream.
bool Sha1Stream::addFile(const QString& path, const std::atomic<bool>* stop)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<char[]> buffer(new char[size_t(kBlock)]);
    bool ok = true;
    for (;;) {
        // Looked at once per block, so a stop waits for at most one read and its hashing.
        if (stop && stop->load()) {
            ok = false;
            break;
        }
        const ssize_t n = ::read(fd, buffer.get(), size_t(kBlock));
        if (n < 0) {
            // A signal interrupted the read before any byte arrived: try again.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        update(buffer.get(), qint64(n));
    }
    ::close(fd);
    return ok;
}

bool Sha1Stream::sameDigest(const QString& a, const QString& b)
{
    const QString x = a.trimmed();
    // Two empty texts do not match, so a missing checksum never passes as equal.
    return !x.isEmpty() && x.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}
