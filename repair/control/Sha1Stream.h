#pragma once
// SHA-1 computed as bytes go by (OpenSSL), copyable so a check can hand its
// state over to the download that continues the same file.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

class Sha1Stream {
public:
    Sha1Stream();
    Sha1Stream(const Sha1Stream& other);
    Sha1Stream& operator=(const Sha1Stream& other);
    ~Sha1Stream();

    void reset();
    void update(const char* data, qint64 size);
    // Bytes hashed so far.
    qint64 size() const { return m_size; }
    // Lower-case hexadecimal digest of the bytes so far; the stream can go on.
    QString hexDigest() const;
    // Hashes a whole file in large reads; false when it cannot be read or
    // *stop became true. The stream then holds the file's bytes.
    bool addFile(const QString& path, const std::atomic<bool>* stop = nullptr);
    // Same digest, ignoring case and surrounding blanks.
    static bool sameDigest(const QString& a, const QString& b);

private:
    struct State;
    std::unique_ptr<State> m_state;
    qint64 m_size = 0;
};
