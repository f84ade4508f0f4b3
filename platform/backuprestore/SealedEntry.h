#pragma once
// The sealed entry of a local backup file with a password: the key
// derivation, one key per entry, AES-256-GCM over chunks of up to 1 MiB and
// the optional raw deflate under it. BRBackupManage.h describes the layout;
// this file only knows how one entry's bytes are sealed and proven.
#include <QByteArray>
#include <QString>

#include <functional>

struct evp_md_ctx_st;
struct z_stream_s;

namespace sealedentry {

constexpr int kChunk = 1024 * 1024;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;
constexpr int kSaltLen = 16;
constexpr int kEntrySaltLen = 16;

// SHA-256 through OpenSSL, which uses the processor's SHA instructions.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* data, qint64 n);
    QByteArray result();
    static QByteArray of(const QByteArray& data);

private:
    ::evp_md_ctx_st* m_ctx;
};

QByteArray randomBytes(int n);

// Key and verifier from the password; the verifier tells a wrong password
// without revealing the key.
bool deriveKey(const QString& password, const QByteArray& salt, int iterations, QByteArray* key,
               QByteArray* verifier);
// Test seam for the fuzz targets and their seed maker: derive stands in for
// the derivation above, so that an input is not held up by a derivation
// that is slow on purpose and the sealed entries behind it are reached;
// nullptr brings the real one back. The program never sets it.
using DeriveFunction = bool (*)(const QString& password, const QByteArray& salt, int iterations, QByteArray* key,
                                QByteArray* verifier);
void setKeyDerivationForTests(DeriveFunction derive);
bool constantTimeEqual(const QByteArray& a, const QByteArray& b);

// Each entry has a key of its own, made from the file key and the entry's
// random salt, so the chunk numbers can serve as nonces.
QByteArray entryKey(const QByteArray& fileKey, const QByteArray& entrySalt);
QByteArray sealedAad(const QByteArray& manifestDigest, const QString& entryName);

// Encrypts n bytes in place and gives their tag.
bool sealChunk(const QByteArray& key, quint32 index, bool last, const QByteArray& aad, char* data, int n, char* tag);
// Decrypts n bytes in place; false unless the tag proves them.
bool openChunk(const QByteArray& key, quint32 index, bool last, const QByteArray& aad, char* data, int n,
               const char* tag);

// Bytes a sealed entry takes for plain bytes of a file: its salt, and a tag
// per chunk (an empty file still has its one, empty, last chunk).
qint64 sealedLength(qint64 plain);

// A small entry (the sealed list) sealed whole: salt | chunks; empty when
// no random salt or key could be had.
QByteArray sealWhole(const QByteArray& fileKey, const QByteArray& aad, const QByteArray& plain);
// Its counterpart: false unless every chunk is proven.
bool openWhole(const QByteArray& fileKey, const QByteArray& aad, QByteArray sealed, QByteArray* plain);

// Files that gain nothing from deflate: by name, or by their first bytes
// (device backups name their files by hash, without an extension).
bool isCompressedMedia(const QString& path, const QByteArray& head);

// Seals one file's bytes as they arrive: deflated first when asked, then cut
// into chunks; a chunk is sealed once more bytes follow it, so the last one
// is known to be the last. Each sealed chunk (with its tag) goes to write.
class EntrySealer {
public:
    enum class Result { Ok, SealFailed, WriteFailed, DeflateFailed };
    using Write = std::function<bool(const char* data, int n)>;

    // scratch: a buffer of kChunk + kTagLen bytes the caller keeps for all
    // its entries (a file may hold thousands of entries).
    EntrySealer(const QByteArray& key, const QByteArray& aad, bool deflate, Write write, QByteArray& scratch);
    ~EntrySealer();
    EntrySealer(const EntrySealer&) = delete;
    EntrySealer& operator=(const EntrySealer&) = delete;

    // DeflateFailed when the compressor could not be set up.
    Result start();
    // n plain bytes; eof (with n == 0) ends the entry.
    Result add(const char* data, int n, bool eof);
    // Bytes sealed for the file: its deflated length, or its size.
    qint64 packed() const;

private:
    Result deflateInto(const char* data, int n, bool eof);
    Result sealPending(bool final);

    QByteArray m_key;
    QByteArray m_aad;
    bool m_deflate;
    bool m_started = false;
    Write m_write;
    QByteArray m_pending;   // packed bytes not sealed yet
    QByteArray& m_out;
    quint32 m_chunkIndex = 0;
    qint64 m_plain = 0;
    ::z_stream_s* m_zs = nullptr;
};

// Proves and opens one sealed file's chunks as they are read, inflating
// them when the list says so, never past the size the list gives. Proven
// bytes go to put; a false from put stops the entry (the caller knows why).
class EntryOpener {
public:
    enum class Result { Ok, Damaged, Differs, PutFailed };
    using Put = std::function<bool(const char* data, qint64 n)>;

    // scratch: a buffer of kChunk bytes the caller keeps for all its entries.
    EntryOpener(const QByteArray& key, const QByteArray& aad, bool deflated, qint64 size, Put put,
                QByteArray& scratch);
    ~EntryOpener();
    EntryOpener(const EntryOpener&) = delete;
    EntryOpener& operator=(const EntryOpener&) = delete;

    Result start();
    // One chunk as stored: n bytes of ciphertext followed by the tag.
    Result chunk(char* data, int n, bool last);
    // After the last chunk: inflate may hold output back until asked.
    Result finish();

private:
    Result inflateOut(const char* data, int n);

    QByteArray m_key;
    QByteArray m_aad;
    bool m_deflated;
    qint64 m_size;
    Put m_put;
    quint32 m_index = 0;
    qint64 m_written = 0;
    bool m_streamEnded = false;
    QByteArray& m_inflated;
    ::z_stream_s* m_zs = nullptr;
};

} // namespace sealedentry
