// Writes the seed corpora of the fuzz targets from the test fixture builders:
// small, valid examples of every format, so that the fuzzers start from
// inputs that reach deep into each reader.
//   kal-fuzz-seeds <corpus folder>
// writes <corpus folder>/<target>/<seed>, replacing earlier seeds of the
// same name.

#include "BackupFixture.h"
#include "../fixtures/TiffBytes.h"
#include "MediaFixture.h"
#include "NoteBody.h"
#include "RecordFixture.h"
#include "SqliteFixture.h"

#include "BRBackupManage.h"
#include "FuzzSupport.h"
#include "SealedEntry.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <cstdio>

namespace {

// Builds sample inputs group by group, some in memory and some through a scratch folder, and hands
// the finished bytes to seed(), the one place that writes into the corpus. A seed is laid out the
// way its target takes its input apart: a leading choice byte where the target reads one, and kSep
// between pieces where it cuts them. main() has to set g_out before the first group runs. Helpers
// that fail return empty bytes, which seed() counts in g_failures, so a broken builder shows in
// the exit status without stopping the other groups.
QString g_out;
int g_failures = 0;

// The targets that take several pieces cut their input at separator lines through fuzz::pieces, so
// this text has to stay the one they cut at. With another value a seed would arrive as a single
// piece.
const QByteArray kSep("\n@@\n");

// Empty bytes count as a failure, because readFile() and zipOf() report their own failures that
// way. A failure is printed and counted, and the caller carries on with the next seed.
void seed(const QString& target, const QString& name, const QByteArray& bytes)
{
    const QString dir = g_out + QLatin1Char('/') + target;
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + name);
    // The emptiness test comes first, so a failed builder neither creates an empty file nor
    // truncates a seed left by an earlier run. The size comparison also catches a short write.
    if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "seed %s/%s not written\n", qPrintable(target), qPrintable(name));
        ++g_failures;
    }
}

// A file that cannot be opened and an empty file give the same empty result. Callers pass it
// straight to seed(), which reports both.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Packs the entries in the order given and returns the archive's bytes, or nothing if the archive
// or an entry cannot be opened. A name ending in a slash becomes a folder entry. The same scratch
// file serves each call, so the previous archive is removed first.
QByteArray zipOf(const QList<QPair<QString, QByteArray>>& entries, const QString& scratch)
{
    const QString path = scratch + QStringLiteral("/zip.zip");
    QFile::remove(path);
    {
        // The inner block ends the archive object's life before the file is read back. A zip's
        // central directory is written on closing, so reading earlier would give an incomplete
        // archive.
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdCreate))
            return QByteArray();
        for (const auto& e : entries) {
            QuaZipFile f(&zip);
            const bool dir = e.first.endsWith(QLatin1Char('/'));
            // The last argument is the zip method: 0 stores, 8 deflates. Folder entries have no
            // content to compress and are stored.
            if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first), nullptr, 0, dir ? 0 : 8))
                return QByteArray();
            f.write(e.second);
            f.close();
        }
        zip.close();
    }
    return readFile(path);
}

// --- EXIF: a JPEG whose APP1 block holds IFD0 (camera, orientation), the
// EXIF IFD (date taken) and the GPS IFD, in either byte order.

QByteArray exifJpeg(bool bigEndian)
{
    // Layout: header(8) | IFD0 at 8 | EXIF IFD | GPS IFD | data area.
    TiffBytes t{bigEndian, QByteArray()};
    // The two letters tell a reader the byte order of all the numbers that follow, so they must
    // agree with the flag given to TiffBytes.
    t.b += bigEndian ? "MM" : "II";
    t.u16(42);
    t.u32(8);
    // The explicit lengths keep the terminating NUL inside the data, as TIFF text counts it:
    // "Apple" is written with a count of 6.
    const QByteArray make("Apple\0", 6), model("iPhone 12\0", 10), date("2024:01:02 03:04:05\0", 20);
    const int ifd0 = 8, ifd0Entries = 5;
    // An IFD takes 2 bytes for its entry count, 12 for each entry and 4 for the link to the next
    // IFD. With five entries at offset 8, the EXIF IFD starts at 8 + 2 + 60 + 4 = 74, the GPS IFD
    // at 92 and the data area at 146. The entry counts must match the entry() calls below, or
    // every later offset is wrong.
    const int exifIfd = ifd0 + 2 + ifd0Entries * 12 + 4;
    const int exifEntries = 1;
    const int gpsIfd = exifIfd + 2 + exifEntries * 12 + 4;
    const int gpsEntries = 4;
    int data = gpsIfd + 2 + gpsEntries * 12 + 4;
    // Offsets are handed out in the order in which the data is appended at the end: make at 146,
    // model at 152, date at 162, latitude at 182, longitude at 206. They count from the byte order
    // mark, not from the start of the JPEG. Reordering one side means reordering the other.
    const int makeAt = data; data += make.size();
    const int modelAt = data; data += model.size();
    const int dateAt = data; data += date.size();
    const int latAt = data; data += 24;
    const int lonAt = data; data += 24;
    // Writes one 12-byte IFD entry. The value field holds the data itself when it fits in 4 bytes,
    // and otherwise the offset where the data lies.
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        t.u16(tag); t.u16(type); t.u32(count);
        // A single 16-bit value sits in the first two bytes of the field, followed by padding.
        // Written as a 32-bit number it would land in the last two bytes in big-endian order and
        // be read as 0.
        if (type == 3 && count == 1) { t.u16(quint16(value)); t.u16(0); }
        else t.u32(value);
    };
    t.u16(ifd0Entries);
    entry(0x010F, 2, quint32(make.size()), quint32(makeAt));
    entry(0x0110, 2, quint32(model.size()), quint32(modelAt));
    entry(0x0112, 3, 1, 6);
    entry(0x8769, 4, 1, quint32(exifIfd));
    entry(0x8825, 4, 1, quint32(gpsIfd));
    t.u32(0);
    t.u16(exifEntries);
    entry(0x9003, 2, quint32(date.size()), quint32(dateAt));
    t.u32(0);
    t.u16(gpsEntries);
    // "N" with its NUL is 2 bytes and so is stored in the field itself, starting at the first
    // byte. The shift makes both byte orders write 4E 00 00 00.
    entry(0x0001, 2, 2, quint32('N') << (bigEndian ? 24 : 0));
    entry(0x0002, 5, 3, quint32(latAt));
    entry(0x0003, 2, 2, quint32('E') << (bigEndian ? 24 : 0));
    entry(0x0004, 5, 3, quint32(lonAt));
    t.u32(0);
    t.b += make;
    t.b += model;
    t.b += date;
    // Six numerator and denominator pairs, 8 bytes each, fill the two 24-byte areas: 48/1, 8/1,
    // 3000/100 is 48 degrees 8 minutes 30 seconds north, and 11/1, 30/1, 1500/100 is 11 degrees 30
    // minutes 15 seconds east.
    for (quint32 v : {48u, 1u, 8u, 1u, 3000u, 100u, 11u, 1u, 30u, 1u, 1500u, 100u}) t.u32(v);

    QByteArray app1 = QByteArray("Exif\0\0", 6) + t.b;
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += "\xFF\xE1";
    // A JPEG segment length is big-endian whatever the order inside the EXIF block, and it counts
    // its own two bytes. Here the block has 6 + 230 = 236 bytes, so 238 is written as 00 EE.
    jpeg += char((app1.size() + 2) >> 8);
    jpeg += char((app1.size() + 2) & 0xFF);
    jpeg += app1;
    jpeg += QByteArray("\xFF\xDA\x00\x02", 4);
    jpeg += QByteArray(32, '\x11');
    jpeg += QByteArray("\xFF\xD9", 2);
    return jpeg;
}

// Writes one set of files as a backup in two layouts and takes seeds from both. The first backup
// must stay in the scratch folder until the end, because it is also what gets packed into the
// local backup file.
void backupSeeds(const QString& scratch)
{
    using BackupFixture::File;
    BackupFixture::Options o;
    o.files = {
        File(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), QByteArray(300, 's')),
        File(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS"), QByteArray(), 2),
        File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG"),
             MediaFixture::jpeg(QStringLiteral("2024:01:02 03:04:05"))),
        File(QStringLiteral("HomeDomain"), QStringLiteral("Library/link"), QByteArray("target"), 4),
    };
    const BackupFixture::Result plain = BackupFixture::write(scratch + QStringLiteral("/plain"), o);
    seed(QStringLiteral("manifestdb"), QStringLiteral("manifest.db"), readFile(plain.path + QStringLiteral("/Manifest.db")));
    seed(QStringLiteral("plist"), QStringLiteral("info-binary.plist"), readFile(plain.path + QStringLiteral("/Info.plist")));
    seed(QStringLiteral("plist"), QStringLiteral("manifest-binary.plist"),
         readFile(plain.path + QStringLiteral("/Manifest.plist")));
    // In the lockdown target, bit 0 of the first byte means the device was reached and bit 1 means
    // pairing gave no error, so 3 sets both. Status.plist comes first because the target also
    // writes its first piece to disk as Status.plist. The third piece is left out and becomes an
    // empty holder.
    seed(QStringLiteral("lockdown"), QStringLiteral("status-and-values"),
         QByteArray(1, '\x03') + readFile(plain.path + QStringLiteral("/Status.plist")) + kSep
             + readFile(plain.path + QStringLiteral("/Info.plist")));

    // Starts from a copy of the same options, so both layouts describe the same files. It goes
    // into its own folder, leaving the first backup untouched.
    BackupFixture::Options xml = o;
    xml.binaryPlists = false;
    xml.legacyMbdb = true;
    const BackupFixture::Result old = BackupFixture::write(scratch + QStringLiteral("/old"), xml);
    seed(QStringLiteral("mbdb"), QStringLiteral("manifest.mbdb"), readFile(old.path + QStringLiteral("/Manifest.mbdb")));
    seed(QStringLiteral("plist"), QStringLiteral("info-xml.plist"), readFile(old.path + QStringLiteral("/Info.plist")));

    seed(QStringLiteral("mbfile"), QStringLiteral("plain"),
         BackupFixture::mbFileBlob(28672, 3, QByteArray(), 1704164645, 0100644));
    seed(QStringLiteral("mbfile"), QStringLiteral("encrypted"),
         BackupFixture::mbFileBlob(4096, 4, QByteArray(44, '\x5a'), 1704164645, 0100600));
    seed(QStringLiteral("plist"), QStringLiteral("mbfile-archive"),
         BackupFixture::mbFileBlob(28672, 3, QByteArray(44, '\x5a'), 1704164645, 0100644));

    // A key bag the fuzz target can unlock ("password", cheap counts).
    const QByteArray salt(20, '\x01'), dpsl(20, '\x02');
    // The salts and counts used for the derivation must be the ones written into the key bag
    // below. If they differ, the password no longer leads to the key that protects the class keys.
    const QByteArray passcodeKey = BackupFixture::deriveKey(QStringLiteral("password"), dpsl, 5, true, salt, 5);
    QMap<quint32, QByteArray> classKeys;
    // Each class gets a different key, 32 bytes of 0x31 for class 1 up to 0x34 for class 4, so
    // that mixing up classes cannot go unnoticed.
    for (quint32 c = 1; c <= 4; ++c)
        classKeys.insert(c, QByteArray(32, char(0x30 + c)));
    seed(QStringLiteral("keybag"), QStringLiteral("double-protection"),
         BackupFixture::buildKeyBag(passcodeKey, salt, 5, dpsl, 5, true, classKeys));
    // The variant without the extra derivation stage: its salt is empty, its count is 0 and its
    // flag is false, in the derivation and in the key bag alike.
    const QByteArray singleKey = BackupFixture::deriveKey(QStringLiteral("password"), QByteArray(), 0, false, salt, 5);
    seed(QStringLiteral("keybag"), QStringLiteral("single"),
         BackupFixture::buildKeyBag(singleKey, salt, 5, QByteArray(), 0, false, classKeys));

    // The same backup packed into a local backup file.
    BRBackupManage manage;
    manage.setTempFolderPath(scratch + QStringLiteral("/packtmp"));
    const QString saved = scratch + QStringLiteral("/saved");
    QDir().mkpath(saved);
    if (manage.saveBackup(plain.path, saved, {3, 5}, false, QString())) {
        const QFileInfoList files = QDir(saved).entryInfoList({QStringLiteral("*.data")}, QDir::Files);
        if (!files.isEmpty())
            seed(QStringLiteral("databackup"), QStringLiteral("plain.data"), readFile(files.first().filePath()));
    } else {
        std::fprintf(stderr, "packing failed: %s\n", qPrintable(manage.lastError()));
        ++g_failures;
    }
}

// Local backup files with a password, as the program's own writer makes
// them (format 3: entries deflated where that pays, then sealed), keyed by
// the quick derivation the fuzz target uses, so that its inputs get past
// the password to the sealed pieces and their decompression.
void sealedBackupSeeds(const QString& scratch)
{
    // Repetitive text that deflates well. Whole or cut to 1500 bytes, it supplies entries for
    // which compression pays.
    QByteArray text;
    for (int i = 0; i < 120; ++i)
        text += "BEGIN:VCARD\nFN:Person " + QByteArray::number(i) + "\nTEL:+1555000" + QByteArray::number(i) + "\n";
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    // The byte values step through 0, 239, 222 and so on, and repeat after 256 bytes. The content
    // is the same on each run, which keeps the seed's input reproducible.
    for (int i = 0; i < 900; ++i)
        jpeg.append(char((i * 7919) & 0xFF));
    // One inner list is one backup and gives one seed. Between them they cover an empty file,
    // nested folders and 64 KiB of zeros, which shrink to very little and expand a great deal on
    // reading.
    const QList<QList<QPair<QString, QByteArray>>> backups{
        {{QStringLiteral("Manifest.db"), text}, {QStringLiteral("empty"), QByteArray()}},
        {{QStringLiteral("ab/ab12cd34"), text.left(1500)}, {QStringLiteral("photo.jpg"), jpeg},
         {QStringLiteral("cd/deep/zeros"), QByteArray(64 * 1024, '\0')}},
        {{QStringLiteral("Info.plist"), QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                                   "<key>Device Name</key><string>Phone</string></dict></plist>")}},
    };
    // Matched to the backups by index, so both lists must keep the same length and order.
    const QStringList names{QStringLiteral("sealed-deflated.data"), QStringLiteral("sealed-mixed.data"),
                            QStringLiteral("sealed-small.data")};
    // This replacement stays in force beyond the loop until it is taken back below. For that
    // reason a failed backup uses continue rather than return.
    sealedentry::setKeyDerivationForTests(&fuzz::quickKey);
    for (int b = 0; b < backups.size(); ++b) {
        const QString device = scratch + QStringLiteral("/sealed-device%1").arg(b);
        for (const auto& file : backups.at(b)) {
            const QString path = device + QLatin1Char('/') + file.first;
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            // The empty file passes this check, since writing nothing returns 0 and its size is 0.
            if (!f.open(QIODevice::WriteOnly) || f.write(file.second) != file.second.size())
                ++g_failures;
        }
        BRBackupManage manage;
        const QString saved = scratch + QStringLiteral("/sealed-saved%1").arg(b);
        if (!manage.saveBackup(device, saved, {}, true, QStringLiteral("password1"))) {
            std::fprintf(stderr, "packing failed: %s\n", qPrintable(manage.lastError()));
            ++g_failures;
            continue;
        }
        // Index 0 is the backup just saved, because each round uses a new manager and a new target
        // folder.
        seed(QStringLiteral("databackup"), names.at(b), readFile(manage.getBackupInfo(0)->filePath));
    }
    sealedentry::setKeyDerivationForTests(nullptr);
}

void recordSeeds()
{
    seed(QStringLiteral("typedstream"), QStringLiteral("hello"), RecordFixture::attributedBody(QStringLiteral("Hello there")));
    // The text mixes two-byte characters, one character outside the basic plane, which takes two
    // UTF-16 units, and 300 further letters, so that its length does not fit in a single byte.
    seed(QStringLiteral("typedstream"), QStringLiteral("unicode"),
         RecordFixture::attributedBody(QString::fromUtf8("Grüße \xF0\x9F\x98\x80 ") + QString(300, QLatin1Char('x'))));

    const QByteArray proto = NoteBody::encodeNoteProto(QStringLiteral("Shopping\nMilk\nBread"));
    // U+FFFC is the placeholder character that stands in the text where the attachment belongs,
    // here at index 5.
    const QByteArray withPicture = NoteBody::encodeNoteProto(
        QStringLiteral("Trip ") + QChar(0xFFFC) + QStringLiteral(" end"),
        {NoteBody::AttachmentRef{QStringLiteral("4F2C-11"), QStringLiteral("public.jpeg")}});
    // The target looks at the lowest bit of the first byte: 0 reads the protocol buffer directly,
    // 1 unpacks gzip first. The count-and-character form is needed because a "\0" literal would
    // make an empty array.
    seed(QStringLiteral("notebody"), QStringLiteral("proto"), QByteArray(1, '\0') + proto);
    seed(QStringLiteral("notebody"), QStringLiteral("gzip"), QByteArray(1, '\1') + NoteBody::gzip(proto));
    seed(QStringLiteral("notebody"), QStringLiteral("attachment"), QByteArray(1, '\1') + NoteBody::gzip(withPicture));

    // Deleted rows: in free blocks, on free pages, and in the write-ahead log.
    QList<SqliteFixture::Statement> st{
        {QStringLiteral("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, "
                        "handle_id INTEGER, date INTEGER, is_from_me INTEGER, attributedBody BLOB, rate REAL)")},
        {QStringLiteral("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT, service TEXT)")},
        {QStringLiteral("INSERT INTO handle VALUES (1, '+15551234567', 'SMS')")},
    };
    // The row ids run from 1 to 40 in insertion order, which the deletions below rely on. The text
    // grows by three letters per row, so the records differ in size.
    for (int i = 1; i <= 40; ++i)
        st.append({QStringLiteral("INSERT INTO message (guid, text, handle_id, date, is_from_me, attributedBody, rate) "
                                  "VALUES (?, ?, 1, ?, ?, ?, 1.5)"),
                   {QStringLiteral("G-%1").arg(i), QStringLiteral("Message number %1 ").arg(i) + QString(i * 3, 'm'),
                    qint64(720000000) + i, i % 2, RecordFixture::attributedBody(QStringLiteral("body %1").arg(i))}});
    // This removes 13 scattered rows (3, 6, up to 39). The next statement removes the 7 still left
    // above 30, which clears the end of the table. 20 of the 40 rows remain.
    st.append(SqliteFixture::Statement(QStringLiteral("DELETE FROM message WHERE ROWID % 3 = 0")));
    st.append(SqliteFixture::Statement(QStringLiteral("DELETE FROM message WHERE ROWID > 30")));
    const SqliteFixture::Files plain = SqliteFixture::build(st);
    seed(QStringLiteral("carver"), QStringLiteral("deleted-rows"), plain.db);
    // The second list of statements is what ends up in the log. Row 2 survived both deletions
    // above, so its removal there deletes a live row. The new row gets id 41, as AUTOINCREMENT
    // does not reuse the ids up to 40.
    const SqliteFixture::Files wal = SqliteFixture::build(
        st, {{QStringLiteral("INSERT INTO message (guid, text) VALUES ('W-1', 'only in the log')")},
             {QStringLiteral("DELETE FROM message WHERE ROWID = 2")}});
    seed(QStringLiteral("carver"), QStringLiteral("with-wal"), wal.db + kSep + wal.wal);
    // A valid SQLite file whose tables are not those of a backup's file list, so the manifest
    // reader also starts from a database it can open but not use.
    seed(QStringLiteral("manifestdb"), QStringLiteral("not-a-manifest.db"), plain.db);

    seed(QStringLiteral("exif"), QStringLiteral("date-only.jpg"), MediaFixture::jpeg(QStringLiteral("2024:01:02 03:04:05")));
    seed(QStringLiteral("exif"), QStringLiteral("full-le.jpg"), exifJpeg(false));
    seed(QStringLiteral("exif"), QStringLiteral("full-be.jpg"), exifJpeg(true));
    // The walk's target reads what follows the block's header.
    for (bool big : {false, true}) {
        const QByteArray jpeg = exifJpeg(big);
        // In these files the marker is found at byte 6, after the start marker, the segment marker
        // and the length. The seed therefore begins at byte 12 with the byte order letters.
        const int at = jpeg.indexOf(QByteArray("Exif\0\0", 6));
        seed(QStringLiteral("exifwalk"), big ? QStringLiteral("full-be") : QStringLiteral("full-le"), jpeg.mid(at + 6));
    }
}

void archiveSeeds(const QString& scratch)
{
    const QByteArray restorePlist(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>ProductVersion</key><string>17.2</string>"
        "<key>SupportedProductTypes</key><array><string>iPhone12,1</string></array>"
        "<key>DeviceMap</key><array><dict><key>BoardConfig</key><string>n104ap</string></dict></array>"
        "</dict></plist>\n");
    seed(QStringLiteral("firmwarezip"), QStringLiteral("ipsw"),
         zipOf({{QStringLiteral("Restore.plist"), restorePlist},
                {QStringLiteral("Firmware/"), QByteArray()},
                {QStringLiteral("Firmware/all_flash/LLB.img4"), QByteArray(2000, '\x42')},
                {QStringLiteral("kernelcache.release.n104"), QByteArray(3000, '\x07')}},
               scratch));
    // The folder is named "plugin" because the target allows only that top-level name when the
    // input size is odd. Four small entries also stay far below its limits of 200 entries and 8
    // MiB.
    seed(QStringLiteral("pluginzip"), QStringLiteral("plugin"),
         zipOf({{QStringLiteral("plugin/"), QByteArray()},
                {QStringLiteral("plugin/plugin.conf"), QByteArray("version=1\n")},
                {QStringLiteral("plugin/bin/"), QByteArray()},
                {QStringLiteral("plugin/bin/scan"), QByteArray(1500, '\x13')}},
               scratch));
}

// Combines resource files read from the source tree with documents and program output written out
// here. KAL_SOURCE_DIR is fixed when the program is built, so if that tree is moved or removed,
// these seeds are reported as not written.
void textSeeds()
{
    QByteArray catalogue = readFile(QStringLiteral(KAL_SOURCE_DIR "/resources/device.xml"));
    seed(QStringLiteral("catalogue"), QStringLiteral("device.xml"), catalogue);
    seed(QStringLiteral("productfile"), QStringLiteral("product.ini"),
         readFile(QStringLiteral(KAL_SOURCE_DIR "/resources/product.ini")));
    seed(QStringLiteral("moretools"), QStringLiteral("shipped.xml"),
         readFile(QStringLiteral(KAL_SOURCE_DIR "/resources/recommend2.xml")));
    // Builds one product with a single language. The arguments go into the XML unescaped, so they
    // must not contain characters such as & or <.
    auto tool = [](const QByteArray& tag, const QByteArray& id, const QByteArray& lan, const QByteArray& name) {
        return "<" + tag + " ID=\"" + id + "\" idx=\"1\"><language lan=\"" + lan + "\"><productname>" + name
            + "</productname><downloadurl>https://example.com/get</downloadurl>"
              "<iocnUrl>iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==</iocnUrl>"
              "<tooltip>tip</tooltip><productUrl>https://example.com/p</productUrl></language></"
            + tag + ">";
    };
    // One product has only English and the other only German, under two different element names.
    // The target asks for both languages of each product, so it meets a language that is present
    // and one that is absent.
    seed(QStringLiteral("moretools"), QStringLiteral("two-products.xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><recommend>" + tool("Rec_Product", "1001", "en", "Phone Transfer")
             + tool("Rec_Product_Ex", "1002", "de", "Video Converter") + "</recommend>");
    // The English part has markup inside its title and a repeated tips element. The German part
    // has nothing but a title, which leads to the handling of absent texts and pictures.
    seed(QStringLiteral("recommend"), QStringLiteral("full.xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><recommend><id>p1</id><mirelleExport>1</mirelleExport>"
         "<info lang=\"en\"><title>Phone <b>Manager</b></title><tips>Back up</tips><tips>Move</tips>"
         "<link>https://example.org/get</link><image>iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==</image>"
         "</info><info lang=\"de\"><title>Verwalter</title></info></recommend>");
    // The fourth cut falls inside a progress entry: "op:1" and "3:50" together are "op:13:50", as
    // when a pipe delivers half a line. That piece also ends in "op:16" without its value.
    seed(QStringLiteral("restoreoutput"), QStringLiteral("run"),
         "Waiting for device\n" + kSep + "op:0:60 " + kSep + "op:13:10 \nop:13:60 \n" + kSep + "op:1" + kSep
             + "3:50 op:14:50 op:16" + kSep + "op:18:100 Successful\n");
    // The tool redraws its progress line with a carriage return instead of a new line. The
    // transcript stops after such an unfinished line, so the next piece starts in the middle of
    // the display.
    const QByteArray transcript(
        "Backup directory is \"/tmp/b\"\nStarted \"com.apple.mobilebackup2\" service on port 49474.\n"
        "Negotiated Protocol Version 2.1\nStarting backup...\nReceiving files\n"
        "\r[==                                                ]   3% Finished\n"
        "\r[=========================                         ]  50% (1.0 MB/2.0 MB)     ");
    // Read in order, the percentages are 3, 50, 100, 41 and 100, so a reader that expects them
    // only to rise is tried with a fall.
    seed(QStringLiteral("backup2output"), QStringLiteral("success"),
         transcript + kSep + "\r[==================================================] 100% (2.0 MB/2.0 MB)     \n"
             "\r[=====================                             ]  41% Finished\n"
             "\r[==================================================] 100% Finished\n"
             "Received 1234 files from device.\nBackup Successful.\n");
    seed(QStringLiteral("backup2output"), QStringLiteral("no-space"),
         "Receiving files\n\r[=   ]   2% Finished\nErrorCode 105: Insufficient free disk space on drive to backup "
         "(MBErrorDomain/105)\nBackup Failed (Error Code 105).\n" + kSep
             + "ERROR: Could not connect to lockdownd, error code -17\n");
    // The device id in here is the one the lockdown target passes to readLockdownAnswer(), so the
    // answer describes the device that is being asked about.
    const QByteArray values(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>DeviceName</key><string>Anna's iPhone</string><key>ProductType</key><string>iPhone12,1</string>"
        "<key>HardwareModel</key><string>N104AP</string><key>ProductVersion</key><string>17.2</string>"
        "<key>SerialNumber</key><string>F2LXK0TESTQ1</string><key>UniqueChipID</key><integer>1234567890</integer>"
        "<key>UniqueDeviceID</key><string>00008030-001A2B3C4D5E6F70</string>"
        "</dict></plist>\n");
    const QByteArray backupDomain(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>WillEncrypt</key><true/></dict></plist>\n");
    seed(QStringLiteral("lockdown"), QStringLiteral("paired"), QByteArray(1, '\x03') + values + kSep + values + kSep + backupDomain);
    // 17 << 2 | 1 is 69: bit 0 says the device was reached, bit 1 is clear, and 69 >> 2 gives back
    // 17, which the target turns into pairing error -17. Only the public values follow, so the
    // paired values and the backup domain stay empty.
    seed(QStringLiteral("lockdown"), QStringLiteral("locked"), QByteArray(1, char(17 << 2 | 1)) + values);
}

void cloudSeeds(const QString& scratch)
{
    // A sign-in, a list of two backups and a file list whose contents follow,
    // each checked by size and digest as the service promises.
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("Library/SMS/sms.db"), SqliteFixture::buildScript({QStringLiteral("CREATE TABLE t(a)")}).db},
        {QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"), QByteArray(700, 'a')},
        {QStringLiteral("Library/Notes/notes.sqlite"), QByteArray(300, 'n')},
    };
    QJsonArray list;
    QByteArray contents;
    // The listing and the contents grow in the same loop, so the nth content belongs to the nth
    // entry. Size and digest are computed from the very bytes appended, and changing one without
    // the other would make the download fail its check.
    for (const auto& f : files) {
        QJsonObject o;
        o.insert(QStringLiteral("fileId"), BackupFixture::fileId(QStringLiteral("HomeDomain"), f.first));
        o.insert(QStringLiteral("domain"), QStringLiteral("HomeDomain"));
        o.insert(QStringLiteral("relativePath"), f.first);
        o.insert(QStringLiteral("size"), f.second.size());
        o.insert(QStringLiteral("sha256"),
                 QString::fromLatin1(QCryptographicHash::hash(f.second, QCryptographicHash::Sha256).toHex()));
        o.insert(QStringLiteral("mode"), 0100644);
        o.insert(QStringLiteral("modified"), 1704164645);
        list.append(o);
        // The separator goes in front of each content, which is why the contents are joined to the
        // file list below without another one.
        contents += kSep + f.second;
    }
    QJsonObject backup;
    backup.insert(QStringLiteral("id"), QStringLiteral("b1"));
    backup.insert(QStringLiteral("deviceName"), QStringLiteral("Anna's iPhone"));
    backup.insert(QStringLiteral("productType"), QStringLiteral("iPhone12,1"));
    backup.insert(QStringLiteral("productClass"), QStringLiteral("iPhone"));
    backup.insert(QStringLiteral("serialNumber"), QStringLiteral("F2LXK0TESTQ1"));
    backup.insert(QStringLiteral("iosVersion"), QStringLiteral("17.2"));
    backup.insert(QStringLiteral("backupTime"), 1704164645);
    backup.insert(QStringLiteral("udid"), QStringLiteral("00008030-001A2B3C4D5E6F70"));
    const QByteArray auth(R"({"token":"tok-123","account":"anna@example.org"})");
    // Compact JSON contains no line breaks, so the separator, which starts with one, cannot occur
    // inside a reply.
    const QByteArray backups = QJsonDocument(QJsonObject{{QStringLiteral("backups"), QJsonArray{backup}}}).toJson(QJsonDocument::Compact);
    const QByteArray fileList = QJsonDocument(QJsonObject{{QStringLiteral("files"), list}}).toJson(QJsonDocument::Compact);
    seed(QStringLiteral("cloudreplies"), QStringLiteral("download"), auth + kSep + backups + kSep + fileList + contents);
    // A reply may start with a status number, as here and in the next seed. The replies of the
    // full download go without one.
    seed(QStringLiteral("cloudreplies"), QStringLiteral("two-factor"), QByteArray("409 {\"error\":\"two-factor\"}"));
    // Only the first 100 bytes of the database arrive, while the file list still states its full
    // size and digest. An SQLite file has at least one page of 512 bytes, so the content is
    // certainly cut short.
    seed(QStringLiteral("cloudreplies"), QStringLiteral("partial"),
         auth + kSep + backups + kSep + fileList + kSep + "206 " + files.at(0).second.left(100));
    (void)scratch;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // before it. It lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The count is checked after the application object exists, because Qt takes the options it
    // knows out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kal-fuzz-seeds <corpus folder>\n");
        return 2;
    }
    g_out = QFile::decodeName(argv[1]);
    // Holds the intermediate backups and archives and is deleted with its contents when main()
    // returns. The seeds themselves go to g_out.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    backupSeeds(scratch.path());
    recordSeeds();
    archiveSeeds(scratch.path());
    sealedBackupSeeds(scratch.path());
    textSeeds();
    cloudSeeds(scratch.path());
    if (g_failures)
        std::fprintf(stderr, "%d seeds not written\n", g_failures);
    // The status is 0 when nothing failed, 1 when a seed or the scratch folder failed, and 2 for
    // wrong arguments. Seeds written before or after a failure stay in place.
    return g_failures ? 1 : 0;
}
