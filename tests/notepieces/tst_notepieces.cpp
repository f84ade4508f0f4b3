// Notes with pictures: the body's attachment runs in reading order, and the
// pieces a scan makes of them from plain and encrypted backups of both
// schema generations (pictures decoded and bounded, placeholders for files
// that are missing, unreadable or named with a path that climbs out).

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "Log.h"
#include "RecordFixture.h"

#include <NoteBody.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqRecords.h>

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>

using namespace BackupFixture;
using RecordFixture::Generation;
using Part = NoteBody::BodyPart;

namespace {

const QString kPassword = QStringLiteral("pieces-pw");
const QString kNotesDomain = QStringLiteral("AppDomainGroup-group.com.apple.notes");
// The object replacement character, which marks the place of an attachment in the text of a note.
const QChar kMark(0xFFFC);

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One flat colour is enough, because the tests compare only the size of the decoded picture and
// the bytes of the file.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

// The CRC-32 that closes each PNG chunk, worked out bit by bit: the register starts as all ones,
// shifts to the right and is inverted at the end.
quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        // The cast keeps a byte of 0x80 or more from being sign-extended and flipping the upper
        // bits of the register.
        c ^= uchar(ch);
        // 0u - (c & 1u) is all ones when the lowest bit is set and zero when it is not, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG signature and a valid header that claim a picture of w x h, and no
// pixels.
QByteArray pngHeaderOnly(quint32 w, quint32 h)
{
    // The checksum of a PNG chunk covers its type and data but not its length. The type therefore
    // goes into ihdr first, and the length is written to the output separately.
    QByteArray ihdr("IHDR");
    char n[4];
    qToBigEndian(w, n);
    ihdr.append(n, 4);
    qToBigEndian(h, n);
    ihdr.append(n, 4);
    // The length is passed because the bytes contain zeros, and the text would otherwise end at
    // the first of them.
    ihdr.append("\x08\x02\x00\x00\x00", 5);
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    // PNG numbers are big-endian. 13 is the length of the header data: 4 bytes of width, 4 of
    // height and the 5 just added, without the 4 letters of the type.
    qToBigEndian(quint32(13), n);
    out.append(n, 4);
    out += ihdr;
    qToBigEndian(crc32(ihdr), n);
    out.append(n, 4);
    // An empty data chunk, so a reader finds the header complete.
    out += QByteArray(4, '\0') + "IDAT";
    // The chunk has no data, so the checksum covers its type alone.
    qToBigEndian(crc32("IDAT"), n);
    out.append(n, 4);
    return out;
}

// Returns the first note with the title. Null data, an unknown title and an item that is not a
// VqNoteItem all give null, so callers can pass the result of getVqData() on unchecked and test
// one pointer.
VqNoteItem* noteNamed(VqData* d, const QString& title)
{
    for (int i = 0; d && i < d->allCount(0); ++i)
        if (VqAbstractItem* it = d->at(i, false); it && it->value(0) == title)
            return dynamic_cast<VqNoteItem*>(it);
    return nullptr;
}

// Keeps only the shared notes domain and the files of the older Library/Notes/ folder from the
// record fixture, so a scan meets nothing but notes.
QList<File> notesFiles(Generation g)
{
    QList<File> out;
    for (const File& f : RecordFixture::files(g))
        if (f.domain == kNotesDomain || f.relativePath.startsWith("Library/Notes/"))
            out << f;
    return out;
}

} // namespace

class TstNotePieces : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void bodyPartsFollowTheText_data();
    void bodyPartsFollowTheText();
    void piecesInBodyOrder_data();
    void piecesInBodyOrder();
    void lockedNoteHasPiecesOnlyOnceOpen();
    void picturesAreBounded_data();
    void picturesAreBounded();

private:
    std::unique_ptr<VqBackup> scan(const QList<File>& files, bool encrypted, const QStringList& notePasswords = {});
    QTemporaryDir m_dir;
    int m_scans = 0;
    // The folders of the latest scan, used to check where a picture's file lies. The next scan()
    // replaces both.
    QString m_backup;
    QString m_work;
};

void TstNotePieces::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
}

void TstNotePieces::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

// Writes the files as a new backup, opens it and collects its notes. Null means that one of these
// stages failed. The caller owns the store; the backup object is local and already gone when the
// tests read the pieces.
std::unique_ptr<VqBackup> TstNotePieces::scan(const QList<File>& files, bool encrypted, const QStringList& notePasswords)
{
    // The manager is shared by the whole program, so the one used by an earlier scan is dropped
    // first.
    CiTunesBackupManager::releaseInstance();
    // The number goes into the device id, the backup folder and the working folder, which keeps
    // the files of one scan apart from those of another.
    const QString name = QString::number(++m_scans);
    Options o;
    o.udid = QStringLiteral("pieces-") + name;
    o.encrypted = encrypted;
    o.password = kPassword;
    o.files = files;
    const Result r = write(m_dir.filePath(QStringLiteral("backups/") + name), o);
    if (!r.ok)
        return nullptr;
    m_backup = r.path;
    CiTunesBackup backup;
    if (!backup.parseFromPath(r.path))
        return nullptr;
    if (encrypted && backup.checkPassword(kPassword) != CiTunesBackup::PasswordResult::Ok)
        return nullptr;
    // The working folder and the note passwords have to be set before collectDatas(), which does
    // the extracting and unlocking.
    m_work = m_dir.filePath(QStringLiteral("work/") + name);
    backup.setTmpPathForRecovery(m_work);
    backup.setNotePasswords(notePasswords);
    auto store = std::make_unique<VqBackup>();
    if (!backup.collectDatas(store.get(), nullptr, {CiTunesBackup::cloudTypeOf(13)}, true))
        return nullptr;
    return store;
}

// ------------------------------------------------------------- body parts

void TstNotePieces::bodyPartsFollowTheText_data()
{
    QTest::addColumn<QByteArray>("proto");
    QTest::addColumn<QString>("text");
    // Each part as "t:<text>" or "a:<identifier>/<type>".
    QTest::addColumn<QStringList>("parts");
    using Ref = NoteBody::AttachmentRef;
    // The mark becomes a part of its own and vanishes from the text: "Day\n", mark, "\nlake" gives
    // three parts, and the plain text has the two line breaks next to each other.
    QTest::newRow("text, picture, text")
        << NoteBody::encodeNoteProto(QString("Day\n") + kMark + "\nlake", {Ref{"A1", "public.jpeg"}})
        << QString("Day\n\nlake") << QStringList{"t:Day\n", "a:A1/public.jpeg", "t:\nlake"};
    // Run lengths count UTF-16 units: an emoji before the picture is two.
    QTest::newRow("emoji before, two in a row, one at the end")
        << NoteBody::encodeNoteProto(QString::fromUtf8("\xF0\x9F\x98\x80 x") + kMark + kMark + "y" + kMark,
                                     {Ref{"A1", "public.png"}, Ref{"A2", "com.adobe.pdf"}, Ref{"A3", "public.heic"}})
        << QString::fromUtf8("\xF0\x9F\x98\x80 xy")
        << QStringList{QString::fromUtf8("t:\xF0\x9F\x98\x80 x"), "a:A1/public.png", "a:A2/com.adobe.pdf", "t:y",
                       "a:A3/public.heic"};
    // The mark still yields an attachment part, but with empty identifier and type, which the test
    // writes as "a:/".
    QTest::newRow("placeholder without a run says nothing of it")
        << NoteBody::encodeNoteProto(kMark + QString("text")) << QString("text") << QStringList{"a:/", "t:text"};
    // A reference needs a mark in the text to belong to. Without one the list stays empty; it does
    // not hold the whole text as a single part.
    QTest::newRow("no attachments, no parts")
        << NoteBody::encodeNoteProto(QString("plain"), {Ref{"A1", "public.jpeg"}}) << QString("plain") << QStringList();
}

void TstNotePieces::bodyPartsFollowTheText()
{
    QFETCH(QByteArray, proto);
    QFETCH(QString, text);
    QFETCH(QStringList, parts);
    QString got;
    QList<Part> out;
    QVERIFY(NoteBody::decodeBody(NoteBody::gzip(proto), &got, &out));
    QCOMPARE(got, text);
    QStringList described;
    for (const Part& p : out)
        described << (p.attachment ? "a:" + p.identifier + "/" + p.typeUti : "t:" + p.text);
    QCOMPARE(described, parts);
    // Broken input stays an error, not a guess.
    QVERIFY(!NoteBody::decodeBody(NoteBody::gzip(proto.left(proto.size() / 2)), &got, &out));
    // In rows with attachments the list still held the parts of the first call, so this shows that
    // a failed decode empties it.
    QVERIFY(out.isEmpty());
}

// ------------------------------------------------------------ scan pieces

void TstNotePieces::piecesInBodyOrder_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("iOS 11 layout, plain") << int(Generation::Old) << false;
    QTest::newRow("iOS 11 layout, encrypted") << int(Generation::Old) << true;
    QTest::newRow("iOS 17 layout, plain") << int(Generation::New) << false;
    QTest::newRow("iOS 17 layout, encrypted") << int(Generation::New) << true;
}

void TstNotePieces::piecesInBodyOrder()
{
    QFETCH(int, generation);
    QFETCH(bool, encrypted);
    auto store = scan(notesFiles(Generation(generation)), encrypted);
    QVERIFY(store);
    VqData* d = store->getVqData(DT_Note);
    VqNoteItem* trip = noteNamed(d, RecordFixture::kNoteWithPictures);
    QVERIFY(trip);
    // The text value is the three text runs joined with nothing in between; attachments leave no
    // mark in it.
    QCOMPARE(trip->value(4), RecordFixture::kNoteTexts.join(QString()));
    QList<VqNoteItem::NotePiece*>* pieces = trip->notePieces();
    QVERIFY(pieces);
    // Text, picture, text, missing file, hostile name, text: each attachment keeps its place in
    // the reading order, even when there is no file to show.
    QCOMPARE(pieces->size(), 6);
    const auto at = [&](int i) { return pieces->at(i); };

    // Type 0 is a text piece and type 1 a picture. An attachment that cannot be shown becomes type
    // 0 as well.
    QCOMPARE(at(0)->type, 0);
    QCOMPARE(at(0)->text, RecordFixture::kNoteTexts.at(0));
    // The picture, decoded, from a file inside the backup or the working folder.
    QCOMPARE(at(1)->type, 1);
    QCOMPARE(at(1)->picture.size(), QSize(1, 1));
    QCOMPARE(readAll(at(1)->fileName), RecordFixture::jpegBytes());
    // The file of an encrypted backup is expected in the working folder, that of a plain one in
    // the backup itself. The '/' at the end keeps a folder named 1 from matching one named 10.
    QVERIFY2(at(1)->fileName.startsWith((encrypted ? m_work : m_backup) + '/'), qPrintable(at(1)->fileName));
    QCOMPARE(at(2)->text, RecordFixture::kNoteTexts.at(1));
    // The missing file and the hostile name leave text naming them, no file.
    for (int i : {3, 4}) {
        QCOMPARE(at(i)->type, 0);
        QVERIFY(at(i)->picture.isNull());
        QVERIFY(at(i)->fileName.isEmpty());
    }
    QVERIFY(at(3)->text.contains(RecordFixture::kNoteMissingName));
    QVERIFY(at(4)->text.contains(RecordFixture::kNoteStolenPath));
    QCOMPARE(at(5)->text, RecordFixture::kNoteTexts.at(2));

    // The older notes.sqlite: its picture in the body's place.
    if (generation == int(Generation::Old)) {
        VqNoteItem* legacy = noteNamed(d, QStringLiteral("Legacy"));
        QVERIFY(legacy && legacy->notePieces());
        QList<VqNoteItem::NotePiece*>& p = *legacy->notePieces();
        // The text before the picture, the picture, and the text after it, which begins with the
        // line break that followed the picture.
        QCOMPARE(p.size(), 3);
        QCOMPARE(p.at(0)->text, QString("Legacy note & more"));
        QCOMPARE(p.at(1)->type, 1);
        QCOMPARE(p.at(1)->picture.size(), QSize(1, 1));
        QCOMPARE(readAll(p.at(1)->fileName), RecordFixture::jpegBytes());
        QCOMPARE(p.at(2)->text, QString("\nline2"));
    }

    // A note without attachments is shown from its text alone.
    VqNoteItem* shopping = noteNamed(d, QStringLiteral("Shopping"));
    QVERIFY(shopping);
    // Null, not an empty list, tells that a note has no attachments.
    QVERIFY(!shopping->notePieces());

    // Nothing was written outside the backup and the working folder.
    QDirIterator it(m_dir.path(), QDir::Files, QDirIterator::Subdirectories);
    // Goes through the whole temporary folder, files of earlier rows included. An attachment name
    // that climbed from a backup or working folder up into it would show here as a file under
    // neither prefix.
    while (it.hasNext()) {
        const QString f = it.next();
        QVERIFY2(f.startsWith(m_dir.filePath("backups/")) || f.startsWith(m_dir.filePath("work/"))
                     || f == m_dir.filePath("test.log"),
                 qPrintable(f));
    }
}

// Scans the same notes from an encrypted backup twice, first without and then with the notes
// password. Opening the backup is not enough: while the note is locked its pieces are null, so
// nothing of its attachments shows.
void TstNotePieces::lockedNoteHasPiecesOnlyOnceOpen()
{
    for (const QStringList& passwords : {QStringList(), QStringList{RecordFixture::kNotesPassword}}) {
        auto store = scan(notesFiles(Generation::New), true, passwords);
        QVERIFY(store);
        VqNoteItem* secret = noteNamed(store->getVqData(DT_Note), QStringLiteral("Secret"));
        QVERIFY(secret);
        QCOMPARE(secret->flag(ItemLocked), passwords.isEmpty());
        if (passwords.isEmpty()) {
            QVERIFY(!secret->notePieces());
            continue;
        }
        QList<VqNoteItem::NotePiece*>* pieces = secret->notePieces();
        QVERIFY(pieces);
        // The opened note gives its text first and then its attachment, whose piece carries the
        // name as text.
        QCOMPARE(pieces->size(), 2);
        QCOMPARE(pieces->at(0)->text, QString("Secret\nThe code is 1234"));
        QVERIFY(pieces->at(1)->text.contains(RecordFixture::kNoteSecretName));
    }
}

// --------------------------------------------------------------- bounding

void TstNotePieces::picturesAreBounded_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QSize>("shown");  // invalid: a placeholder
    QTest::newRow("small, as it is") << png(40, 30) << QSize(40, 30);
    // The longest side is limited to 1600 and the proportions are kept: 3200 x 1000 is halved to
    // 1600 x 500, and in the next row 500 x 2000 shrinks by 0.8 to 400 x 1600.
    QTest::newRow("wide, scaled to the longest side") << png(3200, 1000) << QSize(1600, 500);
    QTest::newRow("tall, scaled to the longest side") << png(500, 2000) << QSize(400, 1600);
    // A file of 45 bytes that claims 20000 x 10000, or 200 million pixels. It must end as a
    // placeholder, not as a picture of that size.
    QTest::newRow("header claims 200 megapixels") << pngHeaderOnly(20000, 10000) << QSize();
    QTest::newRow("not a picture") << QByteArray("this is not an image at all") << QSize();
    QTest::newRow("empty file") << QByteArray() << QSize();
}

// Swaps the bytes of the fixture's picture file for those of the row and then looks at piece 1,
// the place of that picture in the note. If no path matched, the fixture's own 1 x 1 picture would
// be scanned and the row would fail.
void TstNotePieces::picturesAreBounded()
{
    QFETCH(QByteArray, content);
    QFETCH(QSize, shown);
    QList<File> files = notesFiles(Generation::New);
    for (File& f : files)
        if (f.relativePath == RecordFixture::notePicturePath(Generation::New))
            f.content = content;
    auto store = scan(files, false);
    QVERIFY(store);
    VqNoteItem* trip = noteNamed(store->getVqData(DT_Note), RecordFixture::kNoteWithPictures);
    QVERIFY(trip && trip->notePieces());
    const VqNoteItem::NotePiece* piece = trip->notePieces()->at(1);
    QCOMPARE(piece->type, shown.isValid() ? 1 : 0);
    QCOMPARE(piece->picture.isNull(), !shown.isValid());
    if (shown.isValid())
        QCOMPARE(piece->picture.size(), shown);
    if (!shown.isValid())
        QVERIFY(piece->text.contains(RecordFixture::kNotePictureName));
    // The file stays named either way, for whoever can make more of it.
    QCOMPARE(readAll(piece->fileName), content);
}

QTEST_GUILESS_MAIN(TstNotePieces)
#include "tst_notepieces.moc"
