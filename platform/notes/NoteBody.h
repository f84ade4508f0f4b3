#pragma once
// Note bodies of NoteStore.sqlite: gzip-compressed protocol buffers, and the
// encryption of password-protected notes. Every reader is bounds-checked;
// broken input gives an empty result, never a crash.

#include <QByteArray>
#include <QList>
#include <QString>

namespace NoteBody {

// Inflates gzip data (one member). False when it is not valid gzip or would
// grow beyond maxOutput bytes.
bool gunzip(const QByteArray& in, QByteArray* out, qint64 maxOutput = 64 * 1024 * 1024);
// Deflates into gzip (tests and fixtures).
QByteArray gzip(const QByteArray& in);

// The plain text of a note from its decoded protocol buffer
// (NoteStoreProto.document(2).note(3).note_text(2)). False when the data is
// not such a message.
bool noteText(const QByteArray& proto, QString* text);
// The body of a note: gunzip, then the text. False on any defect.
bool decodeBody(const QByteArray& zdata, QString* text);

// One piece of a body in reading order: a run of text, or one attachment
// (the U+FFFC that stands for it in the text).
struct BodyPart {
    bool attachment = false;
    QString text;        // a text run (never empty)
    QString identifier;  // an attachment's identifier from the body ("" when the body does not say)
    QString typeUti;     // its type as the body names it ("" when unknown)
};
// The text (without the placeholders) and, when the body holds attachments,
// its parts: text runs split at each U+FFFC, each attachment with the
// identifier and type the attribute runs give for that position. `parts`
// stays empty for a body without attachments.
bool noteParts(const QByteArray& proto, QString* text, QList<BodyPart>* parts);
bool decodeBody(const QByteArray& zdata, QString* text, QList<BodyPart>* parts);

// gunzip() and decodeBody() for many bodies in a row: one zlib state and
// one output buffer serve them all (a fresh state per body costs more than
// inflating a short note). The input is read where it lies. One object per
// thread.
class Inflater
{
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    // As gunzip(); the result is valid until the next call.
    bool gunzip(const char* data, qint64 size, const QByteArray** out, qint64 maxOutput = 64 * 1024 * 1024);
    // As decodeBody() with parts.
    bool decodeBody(const char* data, qint64 size, QString* text, QList<BodyPart>* parts);

private:
    struct State;
    State* d;
};

struct AttachmentRef;
// The parts of a text whose n-th U+FFFC stands for the n-th attachment of
// `inOrder` (one beyond the list has no identifier); empty when the text
// has no U+FFFC.
QList<BodyPart> splitParts(const QString& raw, const QList<AttachmentRef>& inOrder);

// A minimal protocol buffer holding a note's text (tests and fixtures).
QByteArray encodeNoteProto(const QString& text);
// The same with attachment runs: the n-th U+FFFC of `text` gets the n-th
// (identifier, type) pair.
struct AttachmentRef {
    QString identifier;
    QString typeUti;
};
QByteArray encodeNoteProto(const QString& text, const QList<AttachmentRef>& attachments);

// Password-protected notes: KEK = PBKDF2-HMAC-SHA256(password, salt, iter,
// 16 bytes); key = RFC 3394 unwrap of the wrapped key with the KEK; body =
// AES-128-GCM(key, iv, tag) of the data. False on a wrong password (the
// unwrap's integrity check fails) or a failed tag check.
bool decryptNote(const QString& password, const QByteArray& salt, int iterations, const QByteArray& wrappedKey,
                 const QByteArray& iv, const QByteArray& tag, const QByteArray& data, QByteArray* plain);
// The two halves of decryptNote, so that one derived KEK can be tried on
// every note that shares its salt and count: the KEK (empty when the salt
// is empty or the count is not positive or beyond ten million), and the
// body opened with it.
QByteArray noteKek(const QString& password, const QByteArray& salt, int iterations);
bool decryptNoteWithKek(const QByteArray& kek, const QByteArray& wrappedKey, const QByteArray& iv,
                        const QByteArray& tag, const QByteArray& data, QByteArray* plain);
// The opposite, for fixtures: fills wrappedKey, iv and tag.
bool encryptNote(const QString& password, const QByteArray& salt, int iterations, const QByteArray& plain,
                 QByteArray* wrappedKey, QByteArray* iv, QByteArray* tag, QByteArray* cipher);

} // namespace NoteBody
