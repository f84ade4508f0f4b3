#include "NoteBody.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <zlib.h>

#include <QHash>

#include <functional>
#include <limits>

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
    // Next field; for length-delimited fields `bytes` points into the buffer,
    // for varints `value` (when given) receives the number.
    bool next(int* field, int* wire, const char** bytes, qint64* len, quint64* value = nullptr)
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
        case 0:
            if (!varint(&v))
                return false;
            if (value)
                *value = v;
            return true;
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

struct Inflater::State {
    z_stream zs{};
    bool ready = false;  // zs was initialised (and is reset before each use)
    QByteArray out;
    QByteArray proto;
};

Inflater::Inflater() : d(new State) {}

Inflater::~Inflater()
{
    if (d->ready)
        inflateEnd(&d->zs);
    delete d;
}

bool Inflater::gunzip(const char* data, qint64 size, const QByteArray** out, qint64 maxOutput)
{
    QByteArray& o = d->out;
    *out = &o;
    o.resize(0);
    if (size < 18 || size > qint64(std::numeric_limits<uInt>::max()) || uchar(data[0]) != 0x1F
        || uchar(data[1]) != 0x8B)
        return false;
    z_stream& zs = d->zs;
    if (!d->ready) {
        if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
            return false;
        d->ready = true;
        o.reserve(64 * 1024);  // kept through resize(0) from here on
    } else if (inflateReset(&zs) != Z_OK) {
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = uInt(size);
    // Inflated straight into the kept buffer, which grows by 64 KiB pieces
    // (no more than maxOutput and one piece).
    constexpr int kPiece = 65536;
    int used = 0;
    int r = Z_OK;
    while (r == Z_OK) {
        if (o.size() - used < kPiece)
            o.resize(used + kPiece);
        zs.next_out = reinterpret_cast<Bytef*>(o.data() + used);
        zs.avail_out = uInt(o.size() - used);
        const uInt room = zs.avail_out;
        r = inflate(&zs, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END)
            break;
        used += int(room - zs.avail_out);
        if (used > maxOutput || used > std::numeric_limits<int>::max() - 2 * kPiece) {
            r = Z_MEM_ERROR;
            break;
        }
        if (r == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
            break;  // input ended before the stream did
    }
    o.resize(r == Z_STREAM_END ? used : 0);
    return r == Z_STREAM_END;
}

bool Inflater::decodeBody(const char* data, qint64 size, QString* text, QList<BodyPart>* parts)
{
    parts->clear();
    const QByteArray* proto = nullptr;
    return gunzip(data, size, &proto) && noteParts(*proto, text, parts);
}

bool gunzip(const QByteArray& in, QByteArray* out, qint64 maxOutput)
{
    out->clear();
    Inflater inflater;
    const QByteArray* result = nullptr;
    if (!inflater.gunzip(in.constData(), in.size(), &result, maxOutput))
        return false;
    if (!result->isEmpty())
        *out = QByteArray(result->constData(), result->size());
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

namespace {

// The note message of a decoded body
// (NoteStoreProto.document(2).note(3)) and its raw text (note_text(2)).
bool noteMessage(const QByteArray& proto, const char** note, qint64* noteLen, QString* raw)
{
    const char* doc = nullptr;
    const char* str = nullptr;
    qint64 docLen = 0, strLen = 0;
    if (!field(proto.constData(), proto.size(), 2, &doc, &docLen) || !field(doc, docLen, 3, note, noteLen)
        || !field(*note, *noteLen, 2, &str, &strLen))
        return false;
    *raw = QString::fromUtf8(str, int(strLen));
    return true;
}

// The attachment named by an attribute run (AttachmentInfo(12):
// identifier(1), type(2)); false when the run names none.
bool runAttachment(const char* run, qint64 runLen, quint64* length, AttachmentRef* out)
{
    Proto p(run, runLen);
    bool has = false;
    *length = 0;
    while (!p.atEnd()) {
        int f = 0, w = 0;
        const char* b = nullptr;
        qint64 l = 0;
        quint64 v = 0;
        if (!p.next(&f, &w, &b, &l, &v))
            return false;
        if (f == 1 && w == 0)
            *length = v;
        if (f != 12 || w != 2)
            continue;
        const char* id = nullptr;
        const char* uti = nullptr;
        qint64 idLen = 0, utiLen = 0;
        if (field(b, l, 1, &id, &idLen))
            out->identifier = QString::fromUtf8(id, int(idLen));
        if (field(b, l, 2, &uti, &utiLen))
            out->typeUti = QString::fromUtf8(uti, int(utiLen));
        has = true;
    }
    return has;
}

// Text runs split at each U+FFFC; `ref(position, index)` names the
// attachment at a placeholder.
QList<BodyPart> split(const QString& raw, const std::function<AttachmentRef(int, int)>& ref)
{
    QList<BodyPart> parts;
    if (!raw.contains(QChar(0xFFFC)))
        return parts;
    int start = 0, index = 0;
    for (int i = 0; i <= raw.size(); ++i) {
        if (i < raw.size() && raw.at(i) != QChar(0xFFFC))
            continue;
        if (i > start) {
            BodyPart t;
            t.text = raw.mid(start, i - start);
            parts.append(t);
        }
        if (i < raw.size()) {
            BodyPart a;
            a.attachment = true;
            const AttachmentRef r = ref(i, index++);
            a.identifier = r.identifier;
            a.typeUti = r.typeUti;
            parts.append(a);
        }
        start = i + 1;
    }
    return parts;
}

} // namespace

bool noteText(const QByteArray& proto, QString* text)
{
    const char* note = nullptr;
    qint64 noteLen = 0;
    if (!noteMessage(proto, &note, &noteLen, text))
        return false;
    // A note's attachments stand in its text as object replacement characters.
    text->remove(QChar(0xFFFC));
    return true;
}

bool noteParts(const QByteArray& proto, QString* text, QList<BodyPart>* parts)
{
    parts->clear();
    const char* note = nullptr;
    qint64 noteLen = 0;
    QString raw;
    if (!noteMessage(proto, &note, &noteLen, &raw))
        return false;
    *text = raw;
    // A body without attachments (most) is its text as it stands.
    if (!raw.contains(QChar(0xFFFC)))
        return true;
    text->remove(QChar(0xFFFC));

    // Attribute runs cover the text in order; their lengths count UTF-16
    // units, as QString does. A run with attachment info names the
    // attachment of the placeholder it covers.
    QHash<int, AttachmentRef> named;
    Proto p(note, noteLen);
    qint64 pos = 0;
    while (!p.atEnd() && pos < raw.size()) {
        int f = 0, w = 0;
        const char* b = nullptr;
        qint64 l = 0;
        if (!p.next(&f, &w, &b, &l))
            break;  // the text is known; damaged formatting only loses names
        if (f != 5 || w != 2)
            continue;
        quint64 length = 0;
        AttachmentRef ref;
        const bool has = runAttachment(b, l, &length, &ref);
        const qint64 end = qMin<qint64>(raw.size(), pos + qint64(qMin<quint64>(length, quint64(raw.size()))));
        if (has)
            for (qint64 i = pos; i < end; ++i)
                if (raw.at(int(i)) == QChar(0xFFFC))
                    named.insert(int(i), ref);
        pos = end;
    }

    *parts = split(raw, [&named](int at, int) { return named.value(at); });
    return true;
}

QList<BodyPart> splitParts(const QString& raw, const QList<AttachmentRef>& inOrder)
{
    return split(raw, [&inOrder](int, int index) { return inOrder.value(index); });
}

bool decodeBody(const QByteArray& zdata, QString* text)
{
    QByteArray proto;
    return gunzip(zdata, &proto) && noteText(proto, text);
}

bool decodeBody(const QByteArray& zdata, QString* text, QList<BodyPart>* parts)
{
    parts->clear();
    QByteArray proto;
    return gunzip(zdata, &proto) && noteParts(proto, text, parts);
}

QByteArray encodeNoteProto(const QString& text)
{
    const QByteArray note = varintBytes(1 << 3) + varintBytes(0) + lengthField(2, text.toUtf8());
    const QByteArray document = varintBytes(2 << 3) + varintBytes(0) + lengthField(3, note);
    return varintBytes(1 << 3) + varintBytes(0) + lengthField(2, document);
}

QByteArray encodeNoteProto(const QString& text, const QList<AttachmentRef>& attachments)
{
    QByteArray note = varintBytes(1 << 3) + varintBytes(0) + lengthField(2, text.toUtf8());
    auto run = [&note](int length, const AttachmentRef* ref) {
        QByteArray r = varintBytes(1 << 3) + varintBytes(quint64(length));
        if (ref)
            r += lengthField(12, lengthField(1, ref->identifier.toUtf8()) + lengthField(2, ref->typeUti.toUtf8()));
        note += lengthField(5, r);
    };
    int start = 0, n = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QChar(0xFFFC))
            continue;
        if (i > start)
            run(i - start, nullptr);
        run(1, n < attachments.size() ? &attachments.at(n) : nullptr);
        ++n;
        start = i + 1;
    }
    if (text.size() > start)
        run(text.size() - start, nullptr);
    const QByteArray document = varintBytes(2 << 3) + varintBytes(0) + lengthField(3, note);
    return varintBytes(1 << 3) + varintBytes(0) + lengthField(2, document);
}

bool decryptNote(const QString& password, const QByteArray& salt, int iterations, const QByteArray& wrappedKey,
                 const QByteArray& iv, const QByteArray& tag, const QByteArray& data, QByteArray* plain)
{
    plain->clear();
    if (iv.isEmpty() || tag.size() != 16)
        return false;
    QByteArray kek = kekFor(password, salt, iterations);
    const bool opened = decryptNoteWithKek(kek, wrappedKey, iv, tag, data, plain);
    kek.fill(0);
    return opened;
}

QByteArray noteKek(const QString& password, const QByteArray& salt, int iterations)
{
    return kekFor(password, salt, iterations);
}

bool decryptNoteWithKek(const QByteArray& kek, const QByteArray& wrappedKey, const QByteArray& iv,
                        const QByteArray& tag, const QByteArray& data, QByteArray* plain)
{
    plain->clear();
    if (iv.isEmpty() || tag.size() != 16)
        return false;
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
