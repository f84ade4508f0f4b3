#include "NoteBody.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <zlib.h>

namespace NoteBody {

namespace {

// Protocol buffer wire format reader over one buffer.
class Proto
{
public:
    Proto(const char* data, qint64 size) : m_p(reinterpret_cast<const uchar*>(data)), m_end(m_p + size) {}
    bool atEnd() const { return m_p >= m_end; }
    bool varint(quint64* v)
    {
        quint64 out = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_p >= m_end)
                return false;
            const uchar b = *m_p++;
            out |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                *v = out;
                return true;
            }
        }
        return false;
    }
    // Next field; for length-delimited fields `bytes` points into the buffer.
    bool next(int* field, int* wire, const char** bytes, qint64* len)
    {
        quint64 key = 0;
        if (!varint(&key))
            return false;
        *field = int(key >> 3);
        *wire = int(key & 7);
        *bytes = nullptr;
        *len = 0;
        quint64 v = 0;
        switch (*wire) {
        case 0: return varint(&v);
        case 1: return skip(8);
        case 5: return skip(4);
        case 2:
            if (!varint(&v) || v > quint64(m_end - m_p))
                return false;
            *bytes = reinterpret_cast<const char*>(m_p);
            *len = qint64(v);
            m_p += v;
            return true;
        default: return false;  // groups are not used by notes
        }
    }

private:
    bool skip(qint64 n)
    {
        if (m_end - m_p < n)
            return false;
        m_p += n;
        return true;
    }
    const uchar* m_p;
    const uchar* m_end;
};

// The first length-delimited field `want` of a message.
bool field(const char* data, qint64 size, int want, const char** out, qint64* outLen)
{
    Proto p(data, size);
    while (!p.atEnd()) {
        int f = 0, w = 0;
        const char* b = nullptr;
        qint64 l = 0;
        if (!p.next(&f, &w, &b, &l))
            return false;
        if (f == want && w == 2) {
            *out = b;
            *outLen = l;
            return true;
        }
    }
    return false;
}

QByteArray varintBytes(quint64 v)
{
    QByteArray out;
    do {
        uchar b = v & 0x7F;
        v >>= 7;
        if (v)
            b |= 0x80;
        out.append(char(b));
    } while (v);
    return out;
}

QByteArray lengthField(int fieldNo, const QByteArray& value)
{
    return varintBytes(quint64(fieldNo) << 3 | 2) + varintBytes(quint64(value.size())) + value;
}

bool unwrap128(const QByteArray& kek, const QByteArray& wrapped, QByteArray* key)
{
    if (kek.size() != 16 || wrapped.size() < 24 || wrapped.size() % 8 != 0)
        return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    QByteArray out(wrapped.size(), 0);
    int len = 0, fin = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_wrap(), nullptr,
                                 reinterpret_cast<const uchar*>(kek.constData()), nullptr) == 1
        && EVP_DecryptUpdate(ctx, reinterpret_cast<uchar*>(out.data()), &len,
                             reinterpret_cast<const uchar*>(wrapped.constData()), wrapped.size()) == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<uchar*>(out.data()) + len, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return false;
    out.resize(len + fin);
    *key = out;
    return true;
}

QByteArray kekFor(const QString& password, const QByteArray& salt, int iterations)
{
    if (iterations <= 0 || iterations > 10000000 || salt.isEmpty())
        return QByteArray();
    const QByteArray pw = password.toUtf8();
    QByteArray kek(16, 0);
    if (PKCS5_PBKDF2_HMAC(pw.constData(), pw.size(), reinterpret_cast<const uchar*>(salt.constData()), salt.size(),
                          iterations, EVP_sha256(), 16, reinterpret_cast<uchar*>(kek.data())) != 1)
        return QByteArray();
    return kek;
}

} // namespace

bool gunzip(const QByteArray& in, QByteArray* out, qint64 maxOutput)
{
    out->clear();
    if (in.size() < 18 || uchar(in.at(0)) != 0x1F || uchar(in.at(1)) != 0x8B)
        return false;
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    char buf[65536];
    int r = Z_OK;
    while (r == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof(buf);
        r = inflate(&zs, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END)
            break;
        out->append(buf, int(sizeof(buf) - zs.avail_out));
        if (out->size() > maxOutput) {
            r = Z_MEM_ERROR;
            break;
        }
        if (r == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
            break;  // input ended before the stream did
    }
    inflateEnd(&zs);
    if (r != Z_STREAM_END) {
        out->clear();
        return false;
    }
    return true;
}

QByteArray gzip(const QByteArray& in)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&zs, uLong(in.size()))) + 32, 0);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int r = deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return r == Z_STREAM_END ? out : QByteArray();
}

bool noteText(const QByteArray& proto, QString* text)
{
    const char* doc = nullptr;
    const char* note = nullptr;
    const char* str = nullptr;
    qint64 docLen = 0, noteLen = 0, strLen = 0;
    if (!field(proto.constData(), proto.size(), 2, &doc, &docLen) || !field(doc, docLen, 3, &note, &noteLen)
        || !field(note, noteLen, 2, &str, &strLen))
        return false;
    // A note's attachments stand in its text as object replacement characters.
    *text = QString::fromUtf8(str, int(strLen)).remove(QChar(0xFFFC));
    return true;
}

bool decodeBody(const QByteArray& zdata, QString* text)
{
    QByteArray proto;
    return gunzip(zdata, &proto) && noteText(proto, text);
}

QByteArray encodeNoteProto(const QString& text)
{
    const QByteArray note = varintBytes(1 << 3) + varintBytes(0) + lengthField(2, text.toUtf8());
    const QByteArray document = varintBytes(2 << 3) + varintBytes(0) + lengthField(3, note);
    return varintBytes(1 << 3) + varintBytes(0) + lengthField(2, document);
}

bool decryptNote(const QString& password, const QByteArray& salt, int iterations, const QByteArray& wrappedKey,
                 const QByteArray& iv, const QByteArray& tag, const QByteArray& data, QByteArray* plain)
{
    plain->clear();
    if (iv.isEmpty() || tag.size() != 16)
        return false;
    const QByteArray kek = kekFor(password, salt, iterations);
    QByteArray key;
    if (kek.isEmpty() || !unwrap128(kek, wrappedKey, &key) || key.size() != 16)
        return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(data.size() + 16, 0);
    int len = 0, fin = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, iv.size(), nullptr) == 1
        && EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const uchar*>(key.constData()),
                              reinterpret_cast<const uchar*>(iv.constData())) == 1
        && EVP_DecryptUpdate(ctx, reinterpret_cast<uchar*>(out.data()), &len,
                             reinterpret_cast<const uchar*>(data.constData()), data.size()) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.constData())) == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<uchar*>(out.data()) + len, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    key.fill(0);
    if (!ok)
        return false;
    out.resize(len + fin);
    *plain = out;
    return true;
}

bool encryptNote(const QString& password, const QByteArray& salt, int iterations, const QByteArray& plain,
                 QByteArray* wrappedKey, QByteArray* iv, QByteArray* tag, QByteArray* cipher)
{
    const QByteArray kek = kekFor(password, salt, iterations);
    QByteArray key(16, 0);
    *iv = QByteArray(16, 0);
    RAND_bytes(reinterpret_cast<uchar*>(key.data()), 16);
    RAND_bytes(reinterpret_cast<uchar*>(iv->data()), 16);
    EVP_CIPHER_CTX* w = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX_set_flags(w, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    QByteArray wrapped(40, 0);
    int len = 0, fin = 0;
    bool ok = !kek.isEmpty()
        && EVP_EncryptInit_ex(w, EVP_aes_128_wrap(), nullptr, reinterpret_cast<const uchar*>(kek.constData()), nullptr) == 1
        && EVP_EncryptUpdate(w, reinterpret_cast<uchar*>(wrapped.data()), &len,
                             reinterpret_cast<const uchar*>(key.constData()), 16) == 1
        && EVP_EncryptFinal_ex(w, reinterpret_cast<uchar*>(wrapped.data()) + len, &fin) == 1;
    EVP_CIPHER_CTX_free(w);
    if (!ok)
        return false;
    wrapped.resize(len + fin);
    *wrappedKey = wrapped;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 16, 0);
    *tag = QByteArray(16, 0);
    ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, iv->size(), nullptr) == 1
        && EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const uchar*>(key.constData()),
                              reinterpret_cast<const uchar*>(iv->constData())) == 1
        && EVP_EncryptUpdate(ctx, reinterpret_cast<uchar*>(out.data()), &len,
                             reinterpret_cast<const uchar*>(plain.constData()), plain.size()) == 1
        && EVP_EncryptFinal_ex(ctx, reinterpret_cast<uchar*>(out.data()) + len, &fin) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag->data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(len + fin);
    *cipher = out;
    return ok;
}

} // namespace NoteBody
