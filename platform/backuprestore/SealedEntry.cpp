/*
 * Seals data under AES-256-GCM in numbered chunks, each followed by its tag, and opens it again. A
 * key derived from a password or supplied by the caller goes through entryKey with a random salt,
 * so each entry has a key of its own. sealWhole and openWhole handle an entry held in memory, salt
 * included; EntrySealer and EntryOpener stream one with a key given to them, optionally through
 * raw deflate. A streaming object needs start first, then its data in order, with the final chunk
 * marked as last; an opener also needs finish.
 */
#include "SealedEntry.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>
#include <zlib.h>

namespace sealedentry {

namespace {

// The context may be null when allocation fails, so sealChunk and openChunk test it first in their
// condition chains; freeing null does nothing.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Nonces count from zero in every entry, which is sound only because entryKey gives each entry its
// own key: GCM must not see one nonce twice under one key. The index is big-endian in bytes 7 to
// 10, so index 258 gives 0, 0, 1, 2. Byte 11 marks the final chunk, so an entry cut at a chunk
// boundary fails to open: the chunk now at its end was sealed with 0 there.
void chunkNonce(unsigned char* nonce, quint32 index, bool last)
{
    memset(nonce, 0, kNonceLen);
    nonce[7] = static_cast<unsigned char>(index >> 24);
    nonce[8] = static_cast<unsigned char>(index >> 16);
    nonce[9] = static_cast<unsigned char>(index >> 8);
    nonce[10] = static_cast<unsigned char>(index);
    nonce[11] = last ? 1 : 0;
}

const unsigned char* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

} // namespace

Sha256::Sha256()
    : m_ctx(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_ctx);
}

void Sha256::add(const char* data, qint64 n)
{
    EVP_DigestUpdate(m_ctx, data, size_t(n));
}

// Finalises the digest, so call it once, after the last add; the context is not set up again for
// more data.
QByteArray Sha256::result()
{
    QByteArray out(32, '\0');
    unsigned int len = 0;
    EVP_DigestFinal_ex(m_ctx, reinterpret_cast<unsigned char*>(out.data()), &len);
    return out;
}

QByteArray Sha256::of(const QByteArray& data)
{
    Sha256 h;
    h.add(data.constData(), data.size());
    return h.result();
}

// Returns an empty array when the generator fails, never weaker bytes, so callers must check for
// empty before using the result.
QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n) != 1)
        return QByteArray();
    return b;
}

namespace {
// Null means the built-in PBKDF2 below; atomic because deriveKey may read it on another thread
// than the one setting it.
std::atomic<DeriveFunction> g_derive{nullptr};
} // namespace

void setKeyDerivationForTests(DeriveFunction derive)
{
    g_derive = derive;
}

// PBKDF2 makes 64 bytes: the first 32 become the key and the verifier is the SHA-256 of the other
// 32, so the verifier carries no byte of the key. When the built-in derivation fails, key and
// verifier are left untouched.
bool deriveKey(const QString& password, const QByteArray& salt, int iterations, QByteArray* key,
               QByteArray* verifier)
{
    if (const DeriveFunction derive = g_derive.load())
        return derive(password, salt, iterations, key, verifier);
    const QByteArray pw = password.toUtf8();
    QByteArray out(64, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), pw.size(), bytes(salt), salt.size(), iterations, EVP_sha256(), out.size(),
                          reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        return false;
    *key = out.left(32);
    *verifier = QCryptographicHash::hash(out.mid(32), QCryptographicHash::Sha256);
    // left and mid made copies, so this clears the working buffer without touching key.
    out.fill('\0');
    return true;
}

// Differences are gathered over the full length instead of stopping at the first, so the time
// taken does not tell where two values part. Only a difference in length returns early.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// HMAC-SHA256 of the label and salt under the file key. An empty result means failure and must not
// be used as a key.
QByteArray entryKey(const QByteArray& fileKey, const QByteArray& entrySalt)
{
    static const QByteArray label("kalderon sealed entry");
    const QByteArray msg = label + entrySalt;
    QByteArray out(32, '\0');
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), fileKey.constData(), fileKey.size(), bytes(msg), size_t(msg.size()),
              reinterpret_cast<unsigned char*>(out.data()), &len)
        || len != 32)
        return QByteArray();
    return out;
}

// Authenticated with each chunk but not stored in it: sealing and opening must build the same
// bytes, so an entry put under another name or manifest digest does not open.
QByteArray sealedAad(const QByteArray& manifestDigest, const QString& entryName)
{
    return manifestDigest + entryName.toUtf8();
}

// Encrypts n bytes in place and writes kTagLen bytes to tag. The nonce length has to be set before
// the key and nonce are given, and the additional data (null output) has to go in before the text.
// An n of 0 is valid and yields a tag alone.
bool sealChunk(const QByteArray& key, quint32 index, bool last, const QByteArray& aad, char* data, int n, char* tag)
{
    CipherCtx c;
    unsigned char nonce[kNonceLen];
    chunkNonce(nonce, index, last);
    unsigned char* d = reinterpret_cast<unsigned char*>(data);
    int len = 0;
    return c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), nonce) == 1
        && EVP_EncryptUpdate(c.ctx, nullptr, &len, bytes(aad), aad.size()) == 1
        && (n == 0 || (EVP_EncryptUpdate(c.ctx, d, &len, d, n) == 1 && len == n))
        && EVP_EncryptFinal_ex(c.ctx, d + n, &len) == 1 && len == 0
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, tag) == 1;
}

// Decrypts in place, and the tag is checked only by the final call, so data is already overwritten
// when this returns false; the caller must then discard it.
bool openChunk(const QByteArray& key, quint32 index, bool last, const QByteArray& aad, char* data, int n,
               const char* tag)
{
    CipherCtx c;
    unsigned char nonce[kNonceLen];
    chunkNonce(nonce, index, last);
    unsigned char t[kTagLen];
    // The control call takes a non-const pointer, hence the copy.
    memcpy(t, tag, kTagLen);
    unsigned char* d = reinterpret_cast<unsigned char*>(data);
    int len = 0;
    unsigned char end[16];
    return c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), nonce) == 1
        && EVP_DecryptUpdate(c.ctx, nullptr, &len, bytes(aad), aad.size()) == 1
        && (n == 0 || (EVP_DecryptUpdate(c.ctx, d, &len, d, n) == 1 && len == n))
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, t) == 1
        && EVP_DecryptFinal_ex(c.ctx, end, &len) == 1 && len == 0;
}

// Rounds up to whole chunks, but at least one: an empty entry still has one chunk holding just a
// tag. A plain size of kChunk gives one chunk, kChunk + 1 gives two.
qint64 sealedLength(qint64 plain)
{
    const qint64 chunks = qMax<qint64>(1, (plain + kChunk - 1) / kChunk);
    return kEntrySaltLen + chunks * kTagLen + plain;
}

QByteArray sealWhole(const QByteArray& fileKey, const QByteArray& aad, const QByteArray& plain)
{
    const QByteArray salt = randomBytes(kEntrySaltLen);
    const QByteArray key = entryKey(fileKey, salt);
    if (salt.isEmpty() || key.isEmpty())
        return QByteArray();
    QByteArray out = salt;
    for (qint64 at = 0;;) {
        const int n = int(qMin<qint64>(kChunk, plain.size() - at));
        // True at once for empty input, which seals one empty chunk. Input of exactly kChunk bytes
        // ends with its full chunk and gets no empty one after it, as sealedLength counts.
        const bool last = at + n >= plain.size();
        QByteArray chunk = plain.mid(int(at), n);
        chunk.resize(n + kTagLen);
        if (!sealChunk(key, quint32(at / kChunk), last, aad, chunk.data(), n, chunk.data() + n))
            return QByteArray();
        out += chunk;
        at += n;
        if (last)
            break;
    }
    return out;
}

// Takes sealed by value because the chunks are decrypted inside it. On false, plain may hold the
// chunks opened before the failure, so use it only after true.
bool openWhole(const QByteArray& fileKey, const QByteArray& aad, QByteArray sealed, QByteArray* plain)
{
    const QByteArray key = entryKey(fileKey, sealed.left(kEntrySaltLen));
    plain->clear();
    qint64 at = kEntrySaltLen;
    for (quint32 index = 0;; ++index) {
        const qint64 chunk = qMin<qint64>(kChunk + kTagLen, sealed.size() - at);
        const bool last = at + chunk == sealed.size();
        // Also catches input shorter than the salt, where chunk is negative, and input that ends
        // right after the salt, where it is 0.
        if (chunk < kTagLen
            || !openChunk(key, index, last, aad, sealed.data() + at, int(chunk - kTagLen),
                          sealed.constData() + at + chunk - kTagLen))
            return false;
        plain->append(sealed.constData() + at, int(chunk - kTagLen));
        at += chunk;
        if (last)
            return true;
    }
}

// The suffix decides first, in any letter case; otherwise the leading bytes do. A head that is too
// short simply matches nothing.
bool isCompressedMedia(const QString& path, const QByteArray& head)
{
    static const QSet<QString> exts = {"jpg", "jpeg", "heic", "heif", "png", "gif", "mov", "mp4",
                                       "m4v", "m4a", "mp3", "aac", "zip", "gz", "webp", "3gp"};
    if (exts.contains(QFileInfo(path).suffix().toLower()))
        return true;
    if (head.startsWith("\xFF\xD8\xFF") || head.startsWith("\x89PNG") || head.startsWith("GIF8")
        || head.startsWith("PK\x03\x04") || head.startsWith("\x1F\x8B") || head.startsWith("ID3"))
        return true;
    // ISO media files carry "ftyp" after a four-byte box size, so eight bytes are needed.
    return head.size() >= 8 && head.mid(4, 4) == "ftyp";
}

// ---- EntrySealer

EntrySealer::EntrySealer(const QByteArray& key, const QByteArray& aad, bool deflate, Write write, QByteArray& scratch)
    : m_key(key)
    , m_aad(aad)
    , m_deflate(deflate)
    , m_write(std::move(write))
    , m_out(scratch)
{
    // Room for a full chunk with its tag right behind it, since sealPending encrypts in this
    // buffer and writes both in one call.
    if (m_out.size() < kChunk + kTagLen)
        m_out.resize(kChunk + kTagLen);
}

EntrySealer::~EntrySealer()
{
    if (m_zs) {
        // A failed deflateInit2 leaves m_zs allocated but not initialised, so only a started
        // stream is ended.
        if (m_started)
            deflateEnd(m_zs);
        delete m_zs;
    }
    m_key.fill('\0');
}

EntrySealer::Result EntrySealer::start()
{
    if (!m_deflate)
        return Result::Ok;
    m_zs = new z_stream;
    memset(m_zs, 0, sizeof(*m_zs));
    // Negative window bits select raw deflate without zlib header or checksum; the opener's
    // inflateInit2 must use the same value.
    if (deflateInit2(m_zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Result::DeflateFailed;
    m_started = true;
    return Result::Ok;
}

// Pass eof as true exactly once, with the last bytes or with n of 0; that call finishes the
// deflate stream and seals the last chunk.
EntrySealer::Result EntrySealer::add(const char* data, int n, bool eof)
{
    m_plain += n;
    if (m_deflate) {
        const Result r = deflateInto(data, n, eof);
        if (r != Result::Ok)
            return r;
    } else {
        m_pending.append(data, n);
    }
    return sealPending(eof);
}

EntrySealer::Result EntrySealer::deflateInto(const char* data, int n, bool eof)
{
    m_zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    m_zs->avail_in = uInt(n);
    do {
        const int room = kChunk;
        const int at = m_pending.size();
        m_pending.resize(at + room);
        m_zs->next_out = reinterpret_cast<Bytef*>(m_pending.data() + at);
        m_zs->avail_out = uInt(room);
        const int r = deflate(m_zs, eof ? Z_FINISH : Z_NO_FLUSH);
        if (r == Z_STREAM_ERROR)
            return Result::DeflateFailed;
        // Cuts off the unused part of the room. A completely filled buffer means deflate may hold
        // more output, so the loop goes round again.
        m_pending.resize(at + room - int(m_zs->avail_out));
    } while (m_zs->avail_out == 0);
    return Result::Ok;
}

EntrySealer::Result EntrySealer::sealPending(bool final)
{
    // A pending size of exactly kChunk is held back until more data or eof arrives, because it may
    // be the last chunk and the nonce must say so. With kChunk + 5 bytes pending and no eof, one
    // chunk goes out and 5 bytes wait.
    while (m_pending.size() > kChunk || final) {
        const int n = qMin(m_pending.size(), kChunk);
        const bool last = final && n == m_pending.size();
        memcpy(m_out.data(), m_pending.constData(), size_t(n));
        if (!sealChunk(m_key, m_chunkIndex++, last, m_aad, m_out.data(), n, m_out.data() + n))
            return Result::SealFailed;
        if (!m_write(m_out.constData(), n + kTagLen))
            return Result::WriteFailed;
        m_pending.remove(0, n);
        if (last)
            break;
    }
    return Result::Ok;
}

// Size before sealing, without salt and tags: deflate's output so far, or the plain count when
// nothing is deflated.
qint64 EntrySealer::packed() const
{
    return m_deflate && m_zs ? qint64(m_zs->total_out) : m_plain;
}

// ---- EntryOpener

EntryOpener::EntryOpener(const QByteArray& key, const QByteArray& aad, bool deflated, qint64 size, Put put,
                         QByteArray& scratch)
    : m_key(key)
    , m_aad(aad)
    , m_deflated(deflated)
    , m_size(size)
    , m_put(std::move(put))
    , m_inflated(scratch)
{
}

EntryOpener::~EntryOpener()
{
    if (m_zs) {
        inflateEnd(m_zs);
        delete m_zs;
    }
    m_key.fill('\0');
}

EntryOpener::Result EntryOpener::start()
{
    if (!m_deflated)
        return Result::Ok;
    // inflateOut offers the whole buffer as output room, so its size is the most one round can
    // produce.
    if (m_inflated.size() != kChunk)
        m_inflated = QByteArray(kChunk, '\0');
    auto* zs = new z_stream;
    memset(zs, 0, sizeof(*zs));
    if (inflateInit2(zs, -15) != Z_OK) {
        delete zs;
        return Result::Damaged;
    }
    // Stored only after a successful init, so the destructor can end the stream whenever m_zs is
    // set.
    m_zs = zs;
    return Result::Ok;
}

// Expects n sealed bytes with the tag directly behind them. Chunks must come in the order they
// were sealed, as the running index is part of the nonce.
EntryOpener::Result EntryOpener::chunk(char* data, int n, bool last)
{
    // Only bytes their tag has proven go further.
    if (!openChunk(m_key, m_index++, last, m_aad, data, n, data + n))
        return Result::Damaged;
    if (m_deflated)
        return inflateOut(data, n);
    if (n > 0) {
        m_written += n;
        if (!m_put(data, n))
            return Result::PutFailed;
    }
    return Result::Ok;
}

// Proven bytes inflated, never past the size the list gives.
EntryOpener::Result EntryOpener::inflateOut(const char* data, int n)
{
    // Data in a later chunk than the one where the deflate stream ended does not belong to the
    // entry.
    if (n > 0 && m_streamEnded)
        return Result::Differs;
    m_zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    m_zs->avail_in = uInt(n);
    while (m_zs->avail_in > 0 && !m_streamEnded) {
        m_zs->next_out = reinterpret_cast<Bytef*>(m_inflated.data());
        m_zs->avail_out = uInt(m_inflated.size());
        const int r = inflate(m_zs, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END)
            return Result::Differs;
        const qint64 made = m_inflated.size() - qint64(m_zs->avail_out);
        // Checked before anything is handed on: with m_size 100 and 90 written, a round making 11
        // bytes fails and none of them reach m_put.
        if (m_written + made > m_size)
            return Result::Differs;
        m_written += made;
        if (made > 0 && !m_put(m_inflated.constData(), made))
            return Result::PutFailed;
        m_streamEnded = r == Z_STREAM_END;
    }
    // The stream ended inside this chunk with bytes left over.
    if (m_streamEnded && m_zs->avail_in > 0)
        return Result::Differs;
    return Result::Ok;
}

// All input can be consumed while the inflater still holds output that did not fit the buffer.
// Rounds without input drain it, under the same size limit, until the stream's end; a stream cut
// short makes no bytes and gives Differs.
EntryOpener::Result EntryOpener::finish()
{
    while (m_deflated && !m_streamEnded) {
        m_zs->next_in = nullptr;
        m_zs->avail_in = 0;
        m_zs->next_out = reinterpret_cast<Bytef*>(m_inflated.data());
        m_zs->avail_out = uInt(m_inflated.size());
        const int r = inflate(m_zs, Z_SYNC_FLUSH);
        const qint64 made = m_inflated.size() - qint64(m_zs->avail_out);
        if ((r != Z_OK && r != Z_STREAM_END) || made == 0 || m_written + made > m_size)
            return Result::Differs;
        m_written += made;
        if (!m_put(m_inflated.constData(), made))
            return Result::PutFailed;
        m_streamEnded = r == Z_STREAM_END;
    }
    return Result::Ok;
}

} // namespace sealedentry
