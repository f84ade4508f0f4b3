#pragma once
// A notes database with locked notes, as the Notes app keeps it
// (NoteStore.sqlite, iOS 17 columns): one plain note and three locked ones.
// "Bank" and the deleted "Diary" open with kAlpha, "Codes" with kBeta.

#include "BackupFixture.h"
#include "NoteBody.h"
#include "SqliteFixture.h"

#include <QList>
#include <QString>

namespace LockedNotesFixture {

const QString kAlpha = QStringLiteral("pw-Alpha-7731");
const QString kBeta = QStringLiteral("pw-Beta-5520");

const double kT0 = 700000000;  // 2023-03-08, seconds since 2001

struct FixtureNote {
    int id;
    QString title;
    QString password;  // empty: not locked
    bool deleted;
};
const QList<FixtureNote> kNotes = {
    {1, "Shopping", "", false},
    {2, "Bank", kAlpha, false},
    {3, "Diary", kAlpha, true},
    {4, "Codes", kBeta, false},
};

inline QList<SqliteFixture::Statement> schema()
{
    return {
        {"CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZISPASSWORDPROTECTED INTEGER, "
         "ZMARKEDFORDELETION INTEGER, ZFOLDER INTEGER, ZNOTEDATA INTEGER, ZMODIFICATIONDATE1 TIMESTAMP, "
         "ZTITLE1 VARCHAR, ZTITLE2 VARCHAR, ZCRYPTOITERATIONCOUNT INTEGER, ZCRYPTOSALT BLOB, ZCRYPTOWRAPPEDKEY BLOB, "
         "ZCREATIONDATE3 TIMESTAMP, ZFOLDERTYPE INTEGER)"},
        {"CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, ZNOTE INTEGER, ZDATA BLOB, "
         "ZCRYPTOINITIALIZATIONVECTOR BLOB, ZCRYPTOTAG BLOB)"},
        {"INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZTITLE2, ZFOLDERTYPE) VALUES (10, 14, 'Notes', 0), "
         "(11, 14, 'Recently Deleted', 1)"},
    };
}

// One locked note of a made-up store, in folder "Notes": its salt and key
// derivation count as the database states them. Openable notes are
// encrypted with `password` (one derivation each, so keep their counts
// small); the others hold random bytes no password opens, whatever the count.
struct LockedSpec {
    QString title;
    QByteArray salt;
    int iterations = 0;
    QString password;
    bool openable = false;
};

inline QByteArray lockedStore(const QList<LockedSpec>& notes)
{
    QList<SqliteFixture::Statement> s = schema();
    int id = 1000;  // clear of the folders' rows
    for (const LockedSpec& n : notes) {
        ++id;
        const QByteArray body = NoteBody::gzip(NoteBody::encodeNoteProto(n.title + "\nbody of " + n.title));
        QByteArray wrapped = BackupFixture::randomBytes(40), iv = BackupFixture::randomBytes(16),
                   tag = BackupFixture::randomBytes(16), data = BackupFixture::randomBytes(body.size());
        if (n.openable && !NoteBody::encryptNote(n.password, n.salt, n.iterations, body, &wrapped, &iv, &tag, &data))
            return QByteArray();
        s << SqliteFixture::Statement(
            "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZTITLE1, ZFOLDER, ZNOTEDATA, ZMODIFICATIONDATE1, "
            "ZMARKEDFORDELETION, ZISPASSWORDPROTECTED, ZCRYPTOSALT, ZCRYPTOITERATIONCOUNT, ZCRYPTOWRAPPEDKEY, "
            "ZCREATIONDATE3) VALUES (?, 12, ?, 10, ?, ?, 0, 1, ?, ?, ?, ?)",
            {id, n.title, 100 + id, kT0 + 60 * id, n.salt, n.iterations, wrapped, kT0});
        s << SqliteFixture::Statement("INSERT INTO ZICNOTEDATA (Z_PK, ZNOTE, ZDATA, ZCRYPTOINITIALIZATIONVECTOR, ZCRYPTOTAG) "
                                      "VALUES (?, ?, ?, ?, ?)",
                                      {100 + id, id, data, iv, tag});
    }
    const SqliteFixture::Files f = SqliteFixture::build(s);
    return f.ok ? f.db : QByteArray();
}

inline QByteArray noteStore(int iterations)
{
    QList<SqliteFixture::Statement> s = schema();
    for (const FixtureNote& n : kNotes) {
        const QByteArray body = NoteBody::gzip(NoteBody::encodeNoteProto(n.title + "\nbody of " + n.title));
        const QByteArray salt = BackupFixture::randomBytes(16);
        QByteArray wrapped, iv, tag, data = body;
        if (!n.password.isEmpty())
            NoteBody::encryptNote(n.password, salt, iterations, body, &wrapped, &iv, &tag, &data);
        const bool locked = !n.password.isEmpty();
        s << SqliteFixture::Statement(
            "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZTITLE1, ZFOLDER, ZNOTEDATA, ZMODIFICATIONDATE1, "
            "ZMARKEDFORDELETION, ZISPASSWORDPROTECTED, ZCRYPTOSALT, ZCRYPTOITERATIONCOUNT, ZCRYPTOWRAPPEDKEY, "
            "ZCREATIONDATE3) VALUES (?, 12, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)",
            {n.id, n.title, n.deleted ? 11 : 10, 100 + n.id, kT0 + 60 * n.id, locked ? 1 : 0,
             locked ? QVariant(salt) : QVariant(), locked ? iterations : 0, locked ? QVariant(wrapped) : QVariant(),
             kT0});
        s << SqliteFixture::Statement("INSERT INTO ZICNOTEDATA (Z_PK, ZNOTE, ZDATA, ZCRYPTOINITIALIZATIONVECTOR, ZCRYPTOTAG) "
                                      "VALUES (?, ?, ?, ?, ?)",
                                      {100 + n.id, n.id, data, locked ? QVariant(iv) : QVariant(),
                                       locked ? QVariant(tag) : QVariant()});
    }
    const SqliteFixture::Files f = SqliteFixture::build(s);
    return f.ok ? f.db : QByteArray();
}

} // namespace LockedNotesFixture
