#pragma once
// Cryptographic primitives of encrypted backups (OpenSSL underneath).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class CIProgressCallback;
struct evp_cipher_ctx_st;  // OpenSSL's EVP_CIPHER_CTX

namespace BackupCrypto {

// PBKDF2 with HMAC-SHA256 / HMAC-SHA1. Empty on failure.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, quint32 iterations, int keyLength);
QByteArray pbkdf2Sha1(const QByteArray& password, const QByteArray& salt, quint32 iterations, int keyLength);
// The PBKDF2 iterations this process has run so far (both kinds): the
// measure of the expensive work, which tests count instead of timing it.
quint64 pbkdf2IterationsRun();

// RFC 3394 AES key wrap / unwrap with a 16, 24 or 32 byte key. Unwrap
// returns empty when the integrity check fails (wrong key) or the input is
// malformed; the result is then certain, not a guess.
QByteArray aesKeyWrap(const QByteArray& kek, const QByteArray& plainKey);
QByteArray aesKeyUnwrap(const QByteArray& kek, const QByteArray& wrapped);

// RFC 3394 unwrapping of many keys with one key-encryption key, whose key
// schedule is made once: a backup wraps the key of every file with one of a
// few class keys. Gives what aesKeyUnwrap(kek, wrapped) gives. Used by one
// thread at a time; the key schedule is wiped when it goes.
class KeyUnwrap
{
public:
    explicit KeyUnwrap(const QByteArray& kek);  // 16, 24 or 32 bytes
    ~KeyUnwrap();
    KeyUnwrap(const KeyUnwrap&) = delete;
    KeyUnwrap& operator=(const KeyUnwrap&) = delete;
    bool isValid() const { return m_ctx != nullptr; }
    QByteArray unwrap(const QByteArray& wrapped);

private:
    ::evp_cipher_ctx_st* m_ctx = nullptr;
};

// AES-256-CBC, zero IV, PKCS#7 padding, whole buffers.
QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& plain);
bool aes256CbcDecrypt(const QByteArray& key, const QByteArray& cipher, QByteArray* plain);

enum class StreamResult { Ok, ReadError, WriteError, BadLength, BadPadding, SizeMismatch, Cancelled, NoSpace };

// How a written file reaches the disk. Whichever way, a write that fails or
// is cancelled leaves nothing under the real name (or the older copy that
// was there), and an older copy is replaced in one step.
enum class Durability {
    Synced,   // written under a temporary name, flushed to the disk and
              // renamed: files the user keeps
    Scratch,  // not flushed: working files deleted after the scan, where a
              // sync per file would cost more than the decryption itself. A
              // new file is written under its real name (removed again when
              // the write fails); only an older copy is replaced by way of
              // a temporary name. Until the write reports, and after a
              // crash, the name may hold a file cut short (never of the
              // full size).
};

class OutputFile;

// Files the user keeps, written as one batch. A sync per file costs far more
// than decrypting it, so each file is written without one, under a temporary
// name beside its target ("<name>.<n>.part"); commit() then makes the whole
// batch durable with one sync per file system, and only after that gives
// each file its real name (and syncs once more for the names). Whenever the
// program or the machine stops, a target is therefore either complete or
// absent (or still its older content), never half written. Used by one
// thread at a time.
class KeptFiles
{
public:
    KeptFiles();
    ~KeptFiles();  // what was not committed is removed
    KeptFiles(const KeptFiles&) = delete;
    KeptFiles& operator=(const KeptFiles&) = delete;

    // Complete files waiting for commit().
    int pending() const { return int(m_files.size()); }
    // Syncs every written file to the disk, names it and syncs the names.
    // False when a file could not be made durable or named: failed() lists
    // those targets (their temporaries are removed; a target whose name could
    // not be synced is listed although it exists).
    bool commit();
    // Removes every file not committed yet.
    void discard();
    QStringList failed() const { return m_failed; }
    // File systems made durable by the last commit() (one sync pass each).
    int syncedFileSystems() const { return m_synced; }

private:
    friend class OutputFile;
    struct Pending {
        QByteArray temporary;
        QByteArray target;
        quint64 device;
    };
    void add(const QByteArray& temporary, const QByteArray& target, quint64 device);

    std::vector<Pending> m_files;
    QStringList m_failed;
    int m_synced = 0;
};

// A file being written: a temporary name of its own in the target's folder
// ("<name>.<pid>-<n>.part"), renamed to the target by commit() (Synced:
// after a flush to the disk); Scratch: readable by the owner only, and a
// target not there yet is written under its own name. Without commit()
// nothing is left behind. Written into a KeptFiles batch, commit()
// hands the complete file to the batch, which names it.
class OutputFile
{
public:
    OutputFile(const QString& targetPath, Durability durability);
    OutputFile(const QString& targetPath, KeptFiles& batch);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open();
    bool write(const char* data, qint64 size);
    bool commit();
    void cancel();
    // The errno of the last open, write or commit that failed (0 if none):
    // ENOSPC or EDQUOT tell a full disk from other failures.
    int error() const;

private:
    struct Impl;
    Impl* d;
};

// Decrypts `sourcePath` (AES-256-CBC, zero IV, PKCS#7) into `targetPath`.
// The output is kept only when padding and, if expectedSize >= 0, the
// plaintext length are right; otherwise no target file is left behind (see
// Durability for where it is written meanwhile). The callback (optional)
// gets its range in MiB of the source and one step per MiB; false cancels.
// A full disk is NoSpace, any other failure to write WriteError.
StreamResult decryptFile(const QByteArray& key, const QString& sourcePath, const QString& targetPath,
                         qint64 expectedSize, CIProgressCallback* progress = nullptr,
                         Durability durability = Durability::Synced);
// The same into a batch of kept files: named by batch.commit().
StreamResult decryptFile(const QByteArray& key, const QString& sourcePath, const QString& targetPath,
                         qint64 expectedSize, KeptFiles& batch, CIProgressCallback* progress = nullptr);
// The same from a file already open for reading (at its start; the caller
// keeps and closes it), without opening it again by name.
StreamResult decryptFile(const QByteArray& key, int sourceFd, const QString& targetPath, qint64 expectedSize,
                         CIProgressCallback* progress, Durability durability);
StreamResult decryptFile(const QByteArray& key, int sourceFd, const QString& targetPath, qint64 expectedSize,
                         KeptFiles& batch, CIProgressCallback* progress);

// Copies `size` bytes of a file already open for reading (at its start; the
// caller keeps and closes it) into `out`, which is opened here and committed
// once every byte is written: never more than `size`, and a source that ends
// sooner is a ReadError. One progress step per MiB, as above.
StreamResult copyFile(int sourceFd, qint64 size, OutputFile& out, CIProgressCallback* progress = nullptr);

// The first bytes of an encrypted file (AES-256-CBC from the file's start,
// zero IV), decrypted into memory as they are read: nothing is written and
// only the blocks asked for are decrypted. The file's descriptor stays the
// caller's; the reader reads it from its current position (its start).
class HeadReader
{
public:
    // `plainSize` is the content's size from the file's record: the reader
    // never gives more, and checks the stored size against it. The key
    // goes into the cipher's schedule and no copy of it is kept here.
    // `storedSize` is the file's length where the opener already knows it
    // (-1: it is asked of the file).
    HeadReader(const QByteArray& key, int sourceFd, qint64 plainSize, qint64 storedSize = -1);
    ~HeadReader();
    HeadReader(const HeadReader&) = delete;
    HeadReader& operator=(const HeadReader&) = delete;

    // Ok when the stored file has the length a content of plainSize bytes
    // takes and the key is usable (BadLength, SizeMismatch, ReadError else).
    StreamResult status() const { return m_status; }
    // Up to `max` next bytes of the content: the count, 0 at its end, -1
    // on a failure.
    qint64 read(char* into, qint64 max);
    qint64 plainSize() const { return m_plainSize; }
    // Whether the file ends as a whole file of plainSize bytes does: the
    // last block (from what was read, else with a positioned read)
    // decrypts to the right padding. Costs one block, not the file. Ends
    // the reading when the last block was not decrypted on the way: a
    // read() after it fails.
    StreamResult checkEnd();

private:
    bool readMore();
    bool decryptMore();
    struct Cipher;
    Cipher* m_cipher = nullptr;
    int m_fd;
    qint64 m_plainSize;
    qint64 m_storedSize = -1;
    qint64 m_read = 0;       // stored bytes read
    qint64 m_consumed = 0;   // stored bytes decrypted
    qint64 m_given = 0;      // content bytes handed out
    QByteArray m_in;         // the piece read last
    qint64 m_inFrom = 0;     // where in the file it starts
    int m_inAt = 0;          // its bytes decrypted so far
    QByteArray m_plain;      // decrypted, not handed out yet
    int m_plainAt = 0;
    bool m_ended = false;    // checkEnd() took the context for the last block
    StreamResult m_status = StreamResult::Ok;
};

// Wipes a buffer that held key material.
void wipe(QByteArray& bytes);

QByteArray sha1(const QByteArray& data);
QByteArray sha256(const QByteArray& data);

} // namespace BackupCrypto
