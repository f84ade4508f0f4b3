// Backups made to harm: stored files that are links (of the file or of its
// prefix folder), FIFOs or devices; property lists nested deep enough to
// overflow a recursive parser; FIFOs and /dev/zero in place of the backup's
// own files; cut and emptied media; a working folder whose disk is full; and
// a backup damaged the ways the fuzzers of tests/fuzz found harmful.
// Nothing may be read from outside the backup, nothing may hang or crash,
// and every loss is reported.

#include "BackupFixture.h"
#include "BackupPath.h"
#include "BackupPlist.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DamageFixture.h"
#include "ExportFiles.h"
#include "FileFilterConfiguration.h"
#include "Log.h"
#include "MediaFixture.h"
#include "RecordFixture.h"
#include "SqliteFixture.h"
#include "collect/Collector.h"

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqAbstractItem.h>
#include <VqFileItem.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace BackupFixture;

Q_DECLARE_METATYPE(CiTunesBackup::Status)

namespace {

const QString kPassword = QStringLiteral("hostile-pw");
const QString kCameraRoll = QStringLiteral("CameraRollDomain");
const QString kHome = QStringLiteral("HomeDomain");
const QString kApp = QStringLiteral("AppDomain-com.example.files");
const QString kMemos = QStringLiteral("AppDomainGroup-group.com.apple.VoiceMemos.shared");
const QString kGoodPhoto = QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG");
const QString kBadPhoto = QStringLiteral("Media/DCIM/100APPLE/IMG_0002.JPG");
const QString kOddExifPhoto = kBadPhoto;  // with a stray EXIF block
const QString kCutPhoto = QStringLiteral("Media/DCIM/100APPLE/IMG_0003.JPG");
// What a hostile backup would like to pull into an export.
const QByteArray kSecret("-----BEGIN OPENSSH PRIVATE KEY----- not for export");

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// `depth` arrays, each holding the next, as XML.
QByteArray deepXml(int depth)
{
    QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n");
    out.reserve(out.size() + depth * 15 + 64);
    for (int i = 0; i < depth; ++i)
        out += "<array>";
    out += "<string>x</string>";
    for (int i = 0; i < depth; ++i)
        out += "</array>";
    out += "\n</plist>\n";
    return out;
}

// A binary property list of `depth` arrays, each holding the next (the last
// one empty); `loop` makes the last refer back to the first instead.
// References are 4 bytes, or `wide` bytes (beyond 8: a layout libplist still
// reads, taking the last 8 bytes).
QByteArray deepBinary(int depth, bool loop = false, int wide = 0)
{
    QByteArray out("bplist00");
    QVector<quint32> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets << quint32(out.size());
        const bool last = i == depth - 1;
        if (last && !loop) {
            out += char(0xA0);  // empty array
            continue;
        }
        out += char(0xA1);  // array of one
        quint32 ref = qToBigEndian(quint32(last ? 0 : i + 1));
        if (wide > 4)
            out += QByteArray(wide - 4, '\0');
        out += QByteArray(reinterpret_cast<const char*>(&ref), 4);
    }
    const quint64 table = quint64(out.size());
    for (quint32 o : offsets) {
        const quint32 be = qToBigEndian(o);
        out += QByteArray(reinterpret_cast<const char*>(&be), 4);
    }
    QByteArray trailer(32, '\0');
    trailer[6] = 4;  // offset size
    trailer[7] = char(wide > 4 ? wide : 4);  // reference size
    const quint64 count = qToBigEndian(quint64(depth));
    const quint64 top = 0;
    const quint64 tableBe = qToBigEndian(table);
    memcpy(trailer.data() + 8, &count, 8);
    memcpy(trailer.data() + 16, &top, 8);
    memcpy(trailer.data() + 24, &tableBe, 8);
    return out + trailer;
}

// One voice memo with its CloudRecordings.db.
QList<File> memoFiles()
{
    const SqliteFixture::Files db = MediaFixture::cloudRecordingsDb(
        {{QStringLiteral("20230101 120000.m4a"), QStringLiteral("Groceries"), QString(),
          QDateTime(QDate(2023, 1, 1), QTime(12, 0), Qt::UTC), 12.5, QDateTime()}});
    Q_ASSERT(db.ok);
    return {File(kMemos, QStringLiteral("Recordings/CloudRecordings.db"), db.db),
            File(kMemos, QStringLiteral("Recordings/20230101 120000.m4a"),
                 QByteArray("\0\0\0\x20" "ftypM4A ", 12) + QByteArray(300, 'a'))};
}

// Counts nothing; answers "go on" (a collection without a user).
class Quiet : public CIProgressCallback
{
public:
    void setRange(int max) override { m_range = max; }
    int range() const override { return m_range; }
    bool advance(double) override { return true; }
    bool finish() override { return true; }
    int m_range = 0;
};

QStringList rowNames(VqData* data)
{
    QStringList out;
    if (!data)
        return out;
    data->setCurrentFolderIndex(-1);
    for (int i = 0; i < data->count(0); ++i)
        out << data->at(i, false)->value(0);
    out.sort();
    return out;
}

QStringList rowPaths(VqData* data)
{
    QStringList out;
    if (!data)
        return out;
    data->setCurrentFolderIndex(-1);
    for (int i = 0; i < data->count(0); ++i)
        if (auto* f = dynamic_cast<VqFileItem*>(data->at(i, false)))
            out << f->filePath();
    return out;
}

// Every record of a kind as text (the first columns of each row; files by
// name, those of the top-level folders included), sorted, so that two scans
// can be compared.
QStringList records(VqBackup* store, int kind)
{
    QStringList out;
    VqData* data = store->getVqData(kind);
    if (!data)
        return out;
    auto rows = [&](int folder, const QString& prefix, QList<int>* folders) {
        data->setCurrentFolderIndex(folder);
        const int n = data->count(0);
        for (int i = 0; i < n; ++i) {
            VqAbstractItem* item = data->at(i, false);
            if (!item)
                continue;
            if (auto* f = dynamic_cast<VqFileItem*>(item)) {
                if (f->isFolder()) {
                    if (folders)
                        *folders << i;
                    continue;
                }
                out << prefix + f->value(0);
                continue;
            }
            QStringList cells;
            for (int c = 0; c < 6; ++c)
                cells << item->value(c);
            out << prefix + cells.join(QLatin1Char('|'));
        }
    };
    QList<int> folders;
    rows(-1, QString(), &folders);
    for (int folder : folders)
        rows(folder, QString::number(folder) + QLatin1Char('/'), nullptr);
    out.sort();
    return out;
}

// A JPEG whose EXIF block sends the reader to an IFD far outside the file.
QByteArray photoWithStrayExif()
{
    QByteArray jpeg = MediaFixture::jpeg(QStringLiteral("2022:03:04 05:06:07"));
    const int exif = jpeg.indexOf(QByteArray("Exif\0\0", 6));
    Q_ASSERT(exif > 0);
    const int ifdOffset = exif + 6 + 4;
    const bool big = jpeg.mid(exif + 6, 2) == "MM";
    const QByteArray far = big ? QByteArray("\x7F\xFF\xFF\xF0", 4) : QByteArray("\xF0\xFF\xFF\x7F", 4);
    jpeg.replace(ifdOffset, 4, far);
    return jpeg;
}

} // namespace

class TstHostileBackup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void storedFilesThatAreNotRegularAreRefused_data();
    void storedFilesThatAreNotRegularAreRefused();
    void exportReadsOnlyRegularFiles_data();
    void exportReadsOnlyRegularFiles();

    void deepPropertyListsAreRefused_data();
    void deepPropertyListsAreRefused();
    void fileRecordsReadAsTheGeneralReaderDoes_data();
    void fileRecordsReadAsTheGeneralReaderDoes();
    void damagedFileRecordsReadFromTheirBytesAsLibplistReadsThem();
    void hostileBackupFilesKeepTheListGoing_data();
    void hostileBackupFilesKeepTheListGoing();
    void manifestDatabaseMustBeARegularFile_data();
    void manifestDatabaseMustBeARegularFile();
    void readsAreBoundBySize();

    void damagedMediaAreReported_data();
    void damagedMediaAreReported();
    void undecryptablePhotosAreReported_data();
    void undecryptablePhotosAreReported();
    void filesTheFolderLacksAreMissingNotDamaged_data();
    void filesTheFolderLacksAreMissingNotDamaged();

    void fullWorkingDiskIsToldAsSuch();

    void damageTheFuzzersFoundIsToldAndTheRestIsFound();

private:
    Result writeBackup(const QList<File>& files, bool encrypted = false, const QString& root = QString());
    QTemporaryDir* m_dir = nullptr;
    int m_backups = 0;
};

void TstHostileBackup::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    SetLogfile2(m_dir->filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    CiTunesBackupManager::releaseInstance();
    FileFilterConfiguration::instance()->reset();
    Collect::setWorkWriteHook({});
}

void TstHostileBackup::cleanup()
{
    Collect::setWorkWriteHook({});
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
    delete m_dir;
    m_dir = nullptr;
}

Result TstHostileBackup::writeBackup(const QList<File>& files, bool encrypted, const QString& root)
{
    Options o;
    o.files = files;
    o.encrypted = encrypted;
    o.password = kPassword;
    o.udid = QStringLiteral("00008030-0000000000%1").arg(++m_backups, 6, 10, QLatin1Char('0'));
    return BackupFixture::write(root.isEmpty() ? m_dir->filePath(QStringLiteral("root")) : root, o);
}

// ------------------------------------------------------------ stored files

void TstHostileBackup::storedFilesThatAreNotRegularAreRefused_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("link to a file outside") << "file link";
    QTest::newRow("prefix folder linked outside") << "folder link";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "device link";
    QTest::newRow("folder in place of the file") << "folder";
}

void TstHostileBackup::storedFilesThatAreNotRegularAreRefused()
{
    QFETCH(QString, what);
    const QByteArray good = MediaFixture::jpeg("2020:01:02 03:04:05");
    const Result r = writeBackup({File(kCameraRoll, kGoodPhoto, good),
                                  File(kCameraRoll, kBadPhoto, MediaFixture::jpeg())});
    QVERIFY(r.ok);
    const QString secretFile = m_dir->filePath(QStringLiteral("secret.txt"));
    QVERIFY(writeFile(secretFile, kSecret));
    const QString bad = storedPath(r.path, kCameraRoll, kBadPhoto);
    const QString badId = fileId(kCameraRoll, kBadPhoto);
    QVERIFY(QFile::remove(bad));
    const QByteArray badNative = QFile::encodeName(bad);
    if (what == "file link") {
        QVERIFY(QFile::link(secretFile, bad));
    } else if (what == "folder link") {
        // The whole prefix folder leads elsewhere, where a file of the
        // right name waits.
        const QString outside = m_dir->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(writeFile(outside + QLatin1Char('/') + badId, kSecret));
        const QString prefix = r.path + QLatin1Char('/') + badId.left(2);
        // The good photo may share the prefix: keep it in the outside
        // folder as well, so only the link itself decides.
        const QString goodStored = storedPath(r.path, kCameraRoll, kGoodPhoto);
        if (goodStored.startsWith(prefix + QLatin1Char('/')))
            QVERIFY(QFile::copy(goodStored, outside + QLatin1Char('/') + QFileInfo(goodStored).fileName()));
        QVERIFY(QDir(prefix).removeRecursively());
        QVERIFY(QFile::link(outside, prefix));
    } else if (what == "fifo") {
        QCOMPARE(::mkfifo(badNative.constData(), 0600), 0);
    } else if (what == "device link") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), bad));
    } else {
        QVERIFY(QDir().mkpath(bad));
    }

    // The path layer.
    bool refused = false;
    QVERIFY(BackupPath::existingStoredFile(r.path, badId, &refused).isEmpty());
    QVERIFY(refused);

    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QVERIFY(backup.loadManifest());
    backup.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));

    // A single file taken out of the backup.
    const BackupFileEntry* entry = backup.manifest()->find(kCameraRoll, kBadPhoto);
    QVERIFY(entry);
    const QString target = m_dir->filePath(QStringLiteral("extracted.jpg"));
    QCOMPARE(backup.extractFile(*entry, target), CiTunesBackup::ExtractResult::NotAFile);
    QVERIFY(!QFile::exists(target));

    // The scan: the good photo is there, the bad one is not, and it is told.
    VqBackup store;
    Quiet progress;
    QVERIFY(backup.collectDatas(&store, &progress, {}, false));
    VqData* roll = store.getVqData(DT_CameraRoll);
    QCOMPARE(rowNames(roll), QStringList({QStringLiteral("IMG_0001.JPG")}));
    for (const QString& path : rowPaths(roll))
        QCOMPARE(readFile(path), good);
    QCOMPARE(backup.damagedSources().value(DT_CameraRoll), QStringList({kCameraRoll + QLatin1Char('/') + kBadPhoto}));
    QVERIFY(backup.diskFullFolder().isEmpty());
}

void TstHostileBackup::exportReadsOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("copied");
    QTest::newRow("regular file") << "regular" << true;
    QTest::newRow("link to a file") << "file link" << false;
    QTest::newRow("file below a linked folder") << "folder link" << false;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("link to /dev/zero") << "device link" << false;
}

void TstHostileBackup::exportReadsOnlyRegularFiles()
{
    QFETCH(QString, what);
    QFETCH(bool, copied);
    const QString backup = m_dir->filePath(QStringLiteral("backup"));
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    const QString out = m_dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(backup) && QDir().mkpath(outside) && QDir().mkpath(out));
    QVERIFY(writeFile(outside + QStringLiteral("/stored"), kSecret));
    QString source = backup + QStringLiteral("/ab/stored");
    if (what == "folder link") {
        QVERIFY(QFile::link(outside, backup + QStringLiteral("/ab")));
    } else {
        QVERIFY(QDir().mkpath(backup + QStringLiteral("/ab")));
        if (what == "regular")
            QVERIFY(writeFile(source, QByteArray("photo bytes")));
        else if (what == "file link")
            QVERIFY(QFile::link(outside + QStringLiteral("/stored"), source));
        else if (what == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), source));
    }

    ExportFiles::Sink sink;
    std::unique_ptr<ExportFiles::OutFile> file(sink.create(out, QStringLiteral("photo.jpg")));
    QVERIFY(file);
    const bool ok = file->copyFrom(source, {});
    QCOMPARE(ok, copied);
    if (copied) {
        QVERIFY(file->close());
        QCOMPARE(readFile(out + QStringLiteral("/photo.jpg")), QByteArray("photo bytes"));
        return;
    }
    // The source is at fault, not the output: the export goes on, and the
    // item is named as unreadable.
    QVERIFY(!file->sourceError().isEmpty());
    QVERIFY(!sink.failed());
    file->discard();
    QVERIFY(!QFile::exists(out + QStringLiteral("/photo.jpg")));
}

// --------------------------------------------------------- property lists

namespace {

// A copy of a property list with every {CF$UID: n} dictionary turned into
// the reference n (the XML form of references, which libplist leaves as is).
plist_t withReferences(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        plist_t ref = plist_dict_get_item(node, "CF$UID");
        if (ref && plist_dict_get_size(node) == 1 && plist_get_node_type(ref) == PLIST_UINT) {
            uint64_t v = 0;
            plist_get_uint_val(ref, &v);
            return plist_new_uid(v);
        }
        plist_t out = plist_new_dict();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            plist_dict_set_item(out, key, withReferences(value));
            free(key);
        }
        free(it);
        return out;
    }
    case PLIST_ARRAY: {
        plist_t out = plist_new_array();
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            plist_array_append_item(out, withReferences(plist_array_get_item(node, i)));
        return out;
    }
    default:
        return plist_copy(node);
    }
}

// An archive in binary form, written as XML: `file` is the entries of the
// root object, `extra` more objects after it (index 2 on), `top` the root
// reference.
QByteArray archive(const QString& file, const QString& extra = QString(),
                   const QString& top = QStringLiteral("<dict><key>CF$UID</key><integer>1</integer></dict>"))
{
    const QByteArray xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                          "<key>$archiver</key><string>NSKeyedArchiver</string>"
                          "<key>$top</key><dict><key>root</key>%3</dict>"
                          "<key>$objects</key><array><string>$null</string><dict>%1</dict>%2</array>"
                          "</dict></plist>")
        .arg(file, extra, top)
        .toUtf8();
    plist_t parsed = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &parsed);
    if (!parsed)
        return QByteArray();
    plist_t binary = withReferences(parsed);
    char* out = nullptr;
    uint32_t len = 0;
    plist_to_bin(binary, &out, &len);
    const QByteArray bytes(out, int(len));
    free(out);
    plist_free(binary);
    plist_free(parsed);
    return bytes;
}

QString uid(int n)
{
    return QStringLiteral("<dict><key>CF$UID</key><integer>%1</integer></dict>").arg(n);
}

} // namespace

// The quick reading of a manifest's file records gives exactly what the
// general reading gives, or leaves the record to it.
void TstHostileBackup::fileRecordsReadAsTheGeneralReaderDoes_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<bool>("quick");  // read by the quick way
    const QString size = QStringLiteral("<key>Size</key><integer>4096</integer>");
    const QString rest = QStringLiteral("<key>ProtectionClass</key><integer>3</integer><key>Mode</key>"
                                        "<integer>33188</integer><key>LastModified</key><integer>1600000000</integer>");
    const QString keyData = QStringLiteral("<data>AwAAAAECAwQFBgcI</data>");
    const QString wrapped = QStringLiteral("<dict><key>NS.data</key>%1<key>$class</key>%2</dict>").arg(keyData, uid(3));
    QTest::newRow("written by the fixture") << BackupFixture::mbFileBlob(123, 4, QByteArray(), 1500000000, 0100644)
                                            << true;
    QTest::newRow("encrypted, by the fixture")
        << BackupFixture::mbFileBlob(5, 3, QByteArray("\x03\0\0\0keykeykey", 13), 1500000000, 0100600) << true;
    QTest::newRow("plain") << archive(size + rest) << true;
    QTest::newRow("key wrapped in NS.data") << archive(size + rest + "<key>EncryptionKey</key>" + uid(2), wrapped)
                                            << true;
    QTest::newRow("key in place") << archive(size + rest + "<key>EncryptionKey</key>" + keyData) << true;
    QTest::newRow("key refers to data") << archive(size + rest + "<key>EncryptionKey</key>" + uid(2), keyData)
                                        << true;
    QTest::newRow("key refers beyond the objects") << archive(size + rest + "<key>EncryptionKey</key>" + uid(9))
                                                   << true;
    QTest::newRow("key wrapper without data")
        << archive(size + rest + "<key>EncryptionKey</key>" + uid(2), "<dict><key>x</key><integer>1</integer></dict>")
        << true;
    QTest::newRow("key wrapper holding a string")
        << archive(size + rest + "<key>EncryptionKey</key>" + uid(2), "<dict><key>NS.data</key><string>k</string></dict>")
        << true;
    QTest::newRow("key is a number") << archive(size + rest + "<key>EncryptionKey</key><integer>7</integer>") << true;
    QTest::newRow("only the size") << archive(size) << true;
    QTest::newRow("no size") << archive(rest) << false;
    QTest::newRow("size as text") << archive("<key>Size</key><string>12</string>" + rest) << false;
    QTest::newRow("size as a real") << archive("<key>Size</key><real>12.6</real>" + rest) << false;
    QTest::newRow("negative size") << archive("<key>Size</key><integer>-4</integer>" + rest) << false;
    QTest::newRow("size beyond 63 bits") << archive("<key>Size</key><integer>18446744073709551615</integer>" + rest)
                                         << false;
    QTest::newRow("size by reference") << archive("<key>Size</key>" + uid(2) + rest, "<integer>9</integer>") << false;
    QTest::newRow("class beyond 32 bits")
        << archive(size + "<key>ProtectionClass</key><integer>4294967299</integer>") << false;
    QTest::newRow("mode as text") << archive(size + "<key>Mode</key><string>33188</string>") << false;
    QTest::newRow("negative time") << archive(size + "<key>LastModified</key><integer>-5</integer>") << false;
    QTest::newRow("root is a data wrapper")
        << archive(size + "<key>NS.data</key><dict>" + size + "</dict>") << false;
    QTest::newRow("root in place") << archive(size, QString(), "<dict>" + size + "</dict>") << false;
    QTest::newRow("root beyond the objects") << archive(size, QString(), uid(5)) << false;
    QTest::newRow("root is not a dictionary") << archive(size, QString(), uid(0)) << false;
    QTest::newRow("not an archive") << QByteArray("<plist><dict><key>Size</key><integer>1</integer></dict></plist>")
                                    << false;
    QTest::newRow("not a property list") << QByteArray("bplist00 and then nothing") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TstHostileBackup::fileRecordsReadAsTheGeneralReaderDoes()
{
    QFETCH(QByteArray, blob);
    QFETCH(bool, quick);
    BackupPlist::FileRecord fast;
    BackupPlist::FileRecord general;
    QCOMPARE(BackupPlist::readFileRecord(blob, &fast), quick);
    // Straight from the bytes: every archive libplist wrote is read there
    // the same way, or (when the tree reading refuses it) left to the others.
    BackupPlist::FileRecord own;
    QCOMPARE(BackupPlist::readBinaryFileRecord(blob, &own), quick && blob.startsWith("bplist00"));
    const bool generalOk = BackupPlist::readFileRecordGeneral(blob, &general);
    if (!quick)
        return;
    QVERIFY(generalOk);
    for (const BackupPlist::FileRecord& r : {fast, own}) {
        QCOMPARE(r.size, general.size);
        QCOMPARE(r.protectionClass, general.protectionClass);
        QCOMPARE(r.mode, general.mode);
        QCOMPARE(r.modified, general.modified);
        QCOMPARE(r.encryptionKey, general.encryptionKey);
    }
}

// Every byte of real file records changed in turn: wherever the reading
// straight from the bytes answers, libplist parses the archive and the
// reading of its tree gives the same values; it refuses at least what
// libplist refuses.
void TstHostileBackup::damagedFileRecordsReadFromTheirBytesAsLibplistReadsThem()
{
    const QList<QByteArray> records = {
        BackupFixture::mbFileBlob(123, 4, QByteArray(), 1500000000, 0100644),
        BackupFixture::mbFileBlob(70000, 3, QByteArray("\x03\0\0\0keykeykey", 13), 1500000000, 0100600)};
    int answered = 0;
    int refused = 0;
    for (const QByteArray& record : records) {
        for (int at = 0; at < record.size(); ++at) {
            const char was = record.at(at);
            for (const char to : {char(0), char(0xFF), char(was ^ 0x01), char(was + 0x10), char(was ^ 0x80)}) {
                if (to == was)
                    continue;
                QByteArray blob = record;
                blob[at] = to;
                BackupPlist::FileRecord own;
                BackupPlist::FileRecord tree;
                if (!BackupPlist::readBinaryFileRecord(blob, &own)) {
                    ++refused;
                    continue;
                }
                ++answered;
                const QByteArray where = QByteArray::number(at) + " -> " + QByteArray::number(uchar(to));
                QVERIFY2(BackupPlist::readFileRecord(blob, &tree), where.constData());
                QVERIFY2(own.size == tree.size && own.protectionClass == tree.protectionClass
                             && own.mode == tree.mode && own.modified == tree.modified
                             && own.encryptionKey == tree.encryptionKey,
                         where.constData());
            }
        }
    }
    // Both ways were taken: many changes (in a text, a number) still read.
    QVERIFY(answered > 100);
    QVERIFY(refused > 100);
}

void TstHostileBackup::deepPropertyListsAreRefused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("accepted");
    const int limit = BackupPlist::kMaxNesting;
    QTest::newRow("XML at the limit") << deepXml(limit) << true;
    QTest::newRow("XML one deeper") << deepXml(limit + 1) << false;
    QTest::newRow("XML 200000 deep") << deepXml(200000) << false;
    QTest::newRow("XML, closing tags hidden in comments")
        << QByteArray(deepXml(200000)).replace("<array>", "<array><!-- </array> -->") << false;
    QTest::newRow("binary at the limit") << deepBinary(limit) << true;
    QTest::newRow("binary one deeper") << deepBinary(limit + 1) << false;
    QTest::newRow("binary 200000 deep") << deepBinary(200000) << false;
    QTest::newRow("binary array holding itself") << deepBinary(3, true) << false;
    // libplist reads 9-byte references (the last 8 bytes count): a layout no
    // real list uses, refused rather than handed over.
    QTest::newRow("binary, 9-byte references, shallow") << deepBinary(3, false, 9) << false;
    QTest::newRow("binary, 9-byte references, 200000 deep") << deepBinary(200000, false, 9) << false;
}

void TstHostileBackup::deepPropertyListsAreRefused()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, accepted);
    QCOMPARE(BackupPlist::nestingWithin(data, BackupPlist::kMaxNesting), accepted);
    const QVariant v = BackupPlist::parse(data);
    QCOMPARE(v.isValid(), accepted);
    if (accepted)
        QCOMPARE(v.type(), QVariant::List);
}

void TstHostileBackup::hostileBackupFilesKeepTheListGoing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("what");
    // Listed: the device facts then come from Manifest.plist.
    QTest::addColumn<bool>("listed");
    QTest::addColumn<CiTunesBackup::Status>("status");
    using S = CiTunesBackup::Status;
    QTest::newRow("Info.plist 200000 arrays deep, XML") << "Info.plist" << "deep xml" << true << S::Ok;
    QTest::newRow("Info.plist 200000 arrays deep, binary") << "Info.plist" << "deep binary" << true << S::Ok;
    QTest::newRow("Info.plist a FIFO") << "Info.plist" << "fifo" << false << S::Unreadable;
    QTest::newRow("Info.plist a link to /dev/zero") << "Info.plist" << "device link" << false << S::Unreadable;
    QTest::newRow("Info.plist a link to a plist outside") << "Info.plist" << "file link" << false << S::Unreadable;
    QTest::newRow("Status.plist a FIFO") << "Status.plist" << "fifo" << false << S::Unreadable;
    QTest::newRow("Status.plist a link to /dev/zero") << "Status.plist" << "device link" << false << S::Unreadable;
    QTest::newRow("Status.plist 200000 arrays deep") << "Status.plist" << "deep xml" << false << S::MalformedPlist;
    QTest::newRow("Manifest.plist a FIFO") << "Manifest.plist" << "fifo" << false << S::Unreadable;
    QTest::newRow("Manifest.plist 200000 arrays deep") << "Manifest.plist" << "deep binary" << false
                                                       << S::MalformedPlist;
}

void TstHostileBackup::hostileBackupFilesKeepTheListGoing()
{
    QFETCH(QString, file);
    QFETCH(QString, what);
    QFETCH(bool, listed);
    QFETCH(CiTunesBackup::Status, status);
    const QString root = m_dir->filePath(QStringLiteral("list"));
    const QList<File> files = {File(kHome, QStringLiteral("Library/SMS/sms.db"), QByteArray("sms"))};
    QVERIFY(writeBackup(files, false, root).ok);
    const Result bad = writeBackup(files, false, root);
    QVERIFY(bad.ok);
    QVERIFY(writeBackup(files, false, root).ok);

    const QString target = bad.path + QLatin1Char('/') + file;
    QVERIFY(QFile::remove(target));
    const QByteArray native = QFile::encodeName(target);
    if (what == "deep xml") {
        QVERIFY(writeFile(target, deepXml(200000)));
    } else if (what == "deep binary") {
        QVERIFY(writeFile(target, deepBinary(200000)));
    } else if (what == "fifo") {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (what == "device link") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), target));
    } else {
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere.plist"));
        QVERIFY(writePlist(elsewhere, QVariantMap{{QStringLiteral("Device Name"), QStringLiteral("Not This One")}},
                           false));
        QVERIFY(QFile::link(elsewhere, target));
    }

    CiTunesBackupManager* manager = CiTunesBackupManager::getInstance();
    manager->setSearchRoots({root});
    QElapsedTimer timer;
    timer.start();
    const int count = manager->searchBackups();
    // Generous: reading a FIFO would never end, /dev/zero took half a minute.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(count, listed ? 3 : 2);
    for (int i = 0; i < count; ++i) {
        CiTunesBackup* b = manager->backupByIndex(uint(i));
        QVERIFY(b);
        // Nothing from outside the backup names the device.
        QCOMPARE(b->deviceName(), QStringLiteral("Test iPhone"));
    }

    // The folder opened by hand tells what is wrong, at once.
    CiTunesBackup direct;
    QCOMPARE(direct.parseFromPath(bad.path), listed);
    QCOMPARE(direct.status(), status);
}

void TstHostileBackup::manifestDatabaseMustBeARegularFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("link to a database outside") << "file link" << false;
    QTest::newRow("link to /dev/zero") << "device link" << false;
    QTest::newRow("encrypted, FIFO") << "fifo" << true;
    QTest::newRow("encrypted, link to the real one outside") << "file link" << true;
}

void TstHostileBackup::manifestDatabaseMustBeARegularFile()
{
    QFETCH(QString, what);
    QFETCH(bool, encrypted);
    const Result r = writeBackup({File(kHome, QStringLiteral("Library/SMS/sms.db"), QByteArray("sms"))}, encrypted);
    QVERIFY(r.ok);
    const QString db = r.path + QStringLiteral("/Manifest.db");
    // The real database, moved out: a link to it would read perfectly well.
    const QString moved = m_dir->filePath(QStringLiteral("Manifest-outside.db"));
    QVERIFY(QFile::rename(db, moved));
    if (what == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(db).constData(), 0600), 0);
    else if (what == "file link")
        QVERIFY(QFile::link(moved, db));
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), db));

    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));  // the plists are fine
    backup.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));
    if (encrypted) {
        QVERIFY(!backup.decryptTo(kPassword, m_dir->filePath(QStringLiteral("work")), false, nullptr));
    } else {
        QVERIFY(!backup.loadManifest());
    }
    QVERIFY(!backup.manifest());
    VqBackup store;
    QVERIFY(!backup.collectDatas(&store, nullptr, {}, false));
}

void TstHostileBackup::readsAreBoundBySize()
{
    const QString dir = m_dir->path();
    const QString plain = dir + QStringLiteral("/plain");
    QVERIFY(writeFile(plain, QByteArray(100, 'x')));
    QByteArray data;
    QCOMPARE(BackupPath::readRegular(plain, &data, 1000), BackupPath::FileState::Regular);
    QCOMPARE(data.size(), 100);
    QCOMPARE(BackupPath::readRegular(plain, &data, 99), BackupPath::FileState::TooLarge);
    QCOMPARE(BackupPath::readRegular(dir + QStringLiteral("/none"), &data, 1000), BackupPath::FileState::Missing);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir + QStringLiteral("/zero")));
    QCOMPARE(BackupPath::readRegular(dir + QStringLiteral("/zero"), &data, 1000), BackupPath::FileState::Refused);
    QCOMPARE(BackupPath::readRegular(QStringLiteral("/dev/zero"), &data, 1000), BackupPath::FileState::Refused);
    QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo")).constData(), 0600), 0);
    QCOMPARE(BackupPath::readRegular(dir + QStringLiteral("/fifo"), &data, 1000), BackupPath::FileState::Refused);
    QCOMPARE(BackupPath::copyRegular(dir + QStringLiteral("/fifo"), dir + QStringLiteral("/copy")),
             BackupPath::FileState::Refused);
    QVERIFY(!QFile::exists(dir + QStringLiteral("/copy")));
}

// ------------------------------------------------------------ damaged media

void TstHostileBackup::damagedMediaAreReported_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("stillListed");  // with what it still holds
    const QString doc = QStringLiteral("Documents/Invoice.pdf");
    const QString memo = QStringLiteral("Recordings/20230101 120000.m4a");
    const QString vm = QStringLiteral("Library/Voicemail/1.amr");
    QTest::newRow("photo cut") << int(DT_CameraRoll) << kCameraRoll << kBadPhoto << "cut" << true;
    QTest::newRow("photo emptied") << int(DT_CameraRoll) << kCameraRoll << kBadPhoto << "emptied" << false;
    QTest::newRow("document cut") << int(DT_AppDocument) << kApp << doc << "cut" << true;
    QTest::newRow("document emptied") << int(DT_AppDocument) << kApp << doc << "emptied" << false;
    QTest::newRow("voicemail cut") << int(DT_Voicemail) << kHome << vm << "cut" << true;
    QTest::newRow("voicemail emptied") << int(DT_Voicemail) << kHome << vm << "emptied" << true;
    QTest::newRow("voice memo cut") << int(DT_VoiceMemo) << kMemos << memo << "cut" << true;
    QTest::newRow("document a FIFO") << int(DT_AppDocument) << kApp << doc << "fifo" << false;
}

void TstHostileBackup::damagedMediaAreReported()
{
    QFETCH(int, kind);
    QFETCH(QString, domain);
    QFETCH(QString, path);
    QFETCH(QString, damage);
    QFETCH(bool, stillListed);
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));
    QList<File> files = {File(kCameraRoll, kGoodPhoto, MediaFixture::jpeg()),
                         File(kCameraRoll, kBadPhoto, MediaFixture::jpeg("2021:02:03 04:05:06")),
                         File(kApp, QStringLiteral("Documents/Invoice.pdf"), QByteArray("%PDF-1.4\n") + QByteArray(400, 'p')),
                         File(kApp, QStringLiteral("Documents/Notes.txt"), QByteArray(300, 't'))};
    for (const File& f : RecordFixture::files(RecordFixture::Generation::New))
        if (f.relativePath.startsWith(QLatin1String("Library/Voicemail/")))
            files << f;
    files << memoFiles();
    const Result r = writeBackup(files);
    QVERIFY(r.ok);

    const QString stored = storedPath(r.path, domain, path);
    const QByteArray whole = readFile(stored);
    QVERIFY(whole.size() > 100);
    if (damage == "cut") {
        QVERIFY(writeFile(stored, whole.left(whole.size() / 2)));
    } else if (damage == "emptied") {
        QVERIFY(writeFile(stored, QByteArray()));
    } else {
        QVERIFY(QFile::remove(stored));
        QCOMPARE(::mkfifo(QFile::encodeName(stored).constData(), 0600), 0);
    }

    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));
    VqBackup store;
    Quiet progress;
    QVERIFY(backup.collectDatas(&store, &progress, {}, false));
    const QMap<int, QStringList> damaged = backup.damagedSources();
    QCOMPARE(damaged.value(kind), QStringList({domain + QLatin1Char('/') + path}));
    // Only that kind has damage.
    QCOMPARE(damaged.keys(), QList<int>({kind}));

    // The damaged file itself: still offered with what it holds, or left out.
    VqData* data = store.getVqData(kind);
    QVERIFY(data);
    bool listed = false;
    std::function<void(int)> walk = [&](int folder) {
        data->setCurrentFolderIndex(folder);
        const int n = data->count(0);
        for (int i = 0; i < n; ++i) {
            data->setCurrentFolderIndex(folder);
            VqAbstractItem* item = data->at(i, false);
            if (auto* f = dynamic_cast<VqFileItem*>(item)) {
                if (f->isFolder()) {
                    walk(i);
                } else if (f->filePath() == stored || QFileInfo(f->filePath()).canonicalFilePath()
                                                          == QFileInfo(stored).canonicalFilePath()) {
                    listed = true;
                }
            }
        }
    };
    walk(-1);
    data->setCurrentFolderIndex(-1);
    if (damage != "fifo")
        QCOMPARE(listed, stillListed);
    else
        QVERIFY(!listed);
}

void TstHostileBackup::undecryptablePhotosAreReported_data()
{
    // The end of a photo is checked from what was decrypted when the date's
    // reading reached it, from what was read when it was read but not
    // decrypted, else from its last blocks read apart.
    QTest::addColumn<int>("size");  // the content's bytes (the picture, then zeros); 0: the picture alone
    QTest::addColumn<bool>("picture");  // false: zeros only, no EXIF block, so its reading goes on to the end
    QTest::addColumn<bool>("damaged");
    QTest::newRow("small, damaged") << 0 << true << true;
    QTest::newRow("read whole, partly decrypted, damaged") << 40000 << true << true;
    QTest::newRow("read whole, partly decrypted, whole") << 40000 << true << false;
    // 65,552 bytes stored: the last block starts a second piece, which the
    // date's reading never reaches, or reaches and decrypts (no EXIF block).
    QTest::newRow("last block past the first piece, unread, damaged") << 65540 << true << true;
    QTest::newRow("last block past the first piece, unread, whole") << 65540 << true << false;
    QTest::newRow("read and decrypted to the end in two pieces, damaged") << 65540 << false << true;
    QTest::newRow("read and decrypted to the end in two pieces, whole") << 65540 << false << false;
    QTest::newRow("larger than its head, damaged") << 1000000 << true << true;
    QTest::newRow("larger than its head, whole") << 1000000 << true << false;
}

void TstHostileBackup::undecryptablePhotosAreReported()
{
    QFETCH(int, size);
    QFETCH(bool, picture);
    QFETCH(bool, damaged);
    QByteArray content = picture ? MediaFixture::jpeg("2021:02:03 04:05:06") : QByteArray();
    QVERIFY(content.size() < 16 * 1024);  // the date is in what is decrypted first
    if (size > 0)
        content.append(QByteArray(size - content.size(), '\0'));
    const Result r = writeBackup({File(kCameraRoll, kGoodPhoto, MediaFixture::jpeg()), File(kCameraRoll, kBadPhoto, content)},
                                 true);
    QVERIFY(r.ok);
    // Its bytes no longer decrypt to a whole file with the right padding.
    const QString stored = storedPath(r.path, kCameraRoll, kBadPhoto);
    QByteArray bytes = readFile(stored);
    QCOMPARE(bytes.size(), (content.size() / 16 + 1) * 16);
    if (damaged) {
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x5A);
        bytes[bytes.size() - 17] = char(bytes.at(bytes.size() - 17) ^ 0x5A);
        QVERIFY(writeFile(stored, bytes));
    }

    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    backup.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));
    VqBackup store;
    Quiet progress;
    QVERIFY(backup.collectDatas(&store, &progress, {0}, true));  // cloud code 0: camera roll
    if (damaged) {
        QCOMPARE(rowNames(store.getVqData(DT_CameraRoll)), QStringList({QStringLiteral("IMG_0001.JPG")}));
        QCOMPARE(backup.damagedSources().value(DT_CameraRoll),
                 QStringList({kCameraRoll + QLatin1Char('/') + kBadPhoto}));
    } else {
        VqData* photos = store.getVqData(DT_CameraRoll);
        QCOMPARE(rowNames(photos).size(), 2);
        QVERIFY(backup.damagedSources().value(DT_CameraRoll).isEmpty());
        if (!picture)
            return;
        // And its date is the picture's own, read from its decrypted head.
        QStringList texts;
        for (int i = 0; i < photos->allCount(0); ++i)
            for (int v = 0; v < photos->at(i, false)->valueCount(); ++v)
                texts << photos->at(i, false)->value(v);
        QVERIFY2(texts.contains(QStringLiteral("2021-02-03 04:05:06")), qPrintable(texts.join(QLatin1Char('|'))));
    }
}

// A partial copy (no Status.plist, no Manifest.plist) whose file list names
// files the folder lacks, and an encrypted backup with the same holes: the
// backup opens, what is absent is counted missing per kind, nothing is
// called damaged, and what is there is read.
void TstHostileBackup::filesTheFolderLacksAreMissingNotDamaged_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("partial copy") << false;
    QTest::newRow("encrypted backup") << true;
}

void TstHostileBackup::filesTheFolderLacksAreMissingNotDamaged()
{
    QFETCH(bool, encrypted);
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));
    QList<File> files = RecordFixture::files(RecordFixture::Generation::New);
    QStringList photos;
    for (int i = 1; i <= 6; ++i) {
        photos << QStringLiteral("Media/DCIM/100APPLE/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        files << File(kCameraRoll, photos.last(), MediaFixture::jpeg());
    }
    const Result r = writeBackup(files, encrypted);
    QVERIFY(r.ok);
    if (!encrypted) {
        QVERIFY(QFile::remove(r.path + QStringLiteral("/Status.plist")));
        QVERIFY(QFile::remove(r.path + QStringLiteral("/Manifest.plist")));
    }
    const QString sms = QStringLiteral("Library/SMS/sms.db");
    const QString calendar = QStringLiteral("Library/Calendar/Calendar.sqlitedb");
    for (const QString& gone : {sms, calendar})
        QVERIFY(QFile::remove(storedPath(r.path, kHome, gone)));
    for (int i : {0, 2, 5})
        QVERIFY(QFile::remove(storedPath(r.path, kCameraRoll, photos[i])));

    CiTunesBackup backup;
    QVERIFY2(backup.parseFromPath(r.path), qPrintable(backup.statusText()));
    QCOMPARE(backup.isPartialCopy(), !encrypted);
    QCOMPARE(backup.isEncrypted(), encrypted);
    if (encrypted)
        QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    backup.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));
    VqBackup store;
    Quiet progress;
    QVERIFY(backup.collectDatas(&store, &progress, {}, false));

    const QMap<int, QStringList> damaged = backup.damagedSources();
    QVERIFY2(damaged.isEmpty(), qPrintable(QStringList(damaged.keys().isEmpty() ? QStringList()
                                                                                  : damaged.first()).join(", ")));
    const QMap<int, QStringList> missing = backup.missingSources();
    QStringList missingPhotos = missing.value(DT_CameraRoll);
    missingPhotos.sort();
    QCOMPARE(missingPhotos, QStringList({kCameraRoll + '/' + photos[0], kCameraRoll + '/' + photos[2],
                                         kCameraRoll + '/' + photos[5]}));
    QCOMPARE(missing.value(DT_Message), QStringList({kHome + '/' + sms}));
    QCOMPARE(missing.value(DT_Calendar), QStringList({kHome + '/' + calendar}));
    // Kinds whose files are all there lack nothing.
    for (int kind : {DT_Contact, DT_Note, DT_WhatsApp, DT_VoiceMemo})
        QVERIFY2(!missing.contains(kind), qPrintable(missing.value(kind).join(", ")));
    // What is there is read.
    QCOMPARE(store.getVqData(DT_CameraRoll)->allCount(0), 3);
    QCOMPARE(store.getVqData(DT_Message)->allCount(0), 0);
    QVERIFY(store.getVqData(DT_Contact)->allCount(0) > 0);
    QVERIFY(store.getVqData(DT_Note)->allCount(0) > 0);
}

// ------------------------------------------------------------- full disk

void TstHostileBackup::fullWorkingDiskIsToldAsSuch()
{
    QList<File> files = memoFiles();
    for (const File& f : RecordFixture::files(RecordFixture::Generation::New))
        if (f.relativePath.startsWith(QLatin1String("Library/Voicemail/")))
            files << f;
    const Result r = writeBackup(files);
    QVERIFY(r.ok);

    // The working folder's disk takes a few bytes, then no more: the
    // answer of a full disk.
    qint64 room = 1000;
    Collect::setWorkWriteHook([&room](int fd, const char* data, unsigned long size) -> long {
        if (room <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const long n = long(::write(fd, data, size_t(qMin<qint64>(qint64(size), room))));
        if (n > 0)
            room -= n;
        return n;
    });
    const QString work = m_dir->filePath(QStringLiteral("work"));
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(work);
    VqBackup store;
    Quiet progress;
    QVERIFY(!backup.collectDatas(&store, &progress, {}, false));  // not a success
    QCOMPARE(backup.diskFullFolder(), work);
    const QMap<int, QStringList> lost = backup.lostToFullDisk();
    QVERIFY(lost.value(DT_VoiceMemo).contains(kMemos + QStringLiteral("/Recordings/CloudRecordings.db")));
    QVERIFY(lost.value(DT_Voicemail).contains(kHome + QStringLiteral("/Library/Voicemail/voicemail.db")));
    // Nothing in the backup is damaged.
    QVERIFY2(backup.damagedSources().isEmpty(),
             qPrintable(QStringList(backup.damagedSources().value(backup.damagedSources().firstKey())).join(", ")));

    // With room again, the same scan succeeds.
    Collect::setWorkWriteHook({});
    VqBackup again;
    QVERIFY(backup.collectDatas(&again, &progress, {}, false));
    QVERIFY(backup.diskFullFolder().isEmpty());
    QVERIFY(backup.lostToFullDisk().isEmpty());
    QCOMPARE(again.getVqData(DT_VoiceMemo)->allCount(0), 1);
}

// ------------------------------------------------------------ what the fuzzers found

// A whole scan of a backup damaged the ways the fuzzers of tests/fuzz found
// harmful, beside a scan of the same backup undamaged: property lists whose
// strings or dictionary keys hold a NUL character (Info.plist, and the very
// inputs the fuzzer kept as the file blobs of Manifest.db rows), a database
// whose pages past the first are garbage, a photo whose EXIF block points
// outside itself and a cut photo. Every damaged source is named and every
// record of the undamaged sources is still found.
void TstHostileBackup::damageTheFuzzersFoundIsToldAndTheRestIsFound()
{
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));
    QList<File> files = RecordFixture::files(RecordFixture::Generation::New);
    files << File(kCameraRoll, kGoodPhoto, MediaFixture::jpeg(QStringLiteral("2021:02:03 04:05:06")))
          << File(kCameraRoll, kOddExifPhoto, MediaFixture::jpeg(QStringLiteral("2022:03:04 05:06:07")))
          << File(kCameraRoll, kCutPhoto, MediaFixture::jpeg(QStringLiteral("2023:04:05 06:07:08"), 4000));
    const Result pristine = writeBackup(files);
    const Result damagedBackup = writeBackup(files);
    QVERIFY(pristine.ok && damagedBackup.ok);
    const QString path = damagedBackup.path;
    const DamageFixture::Damage harm = DamageFixture::damageLikeTheFuzzers(path);
    QVERIFY2(harm.ok, qPrintable(harm.error));

    // Photos: one with a stray EXIF block, one cut in half.
    QVERIFY(writeFile(storedPath(path, kCameraRoll, kOddExifPhoto), photoWithStrayExif()));
    const QString cut = storedPath(path, kCameraRoll, kCutPhoto);
    const QByteArray whole = readFile(cut);
    QVERIFY(writeFile(cut, whole.left(whole.size() / 2)));

    auto scan = [&](const QString& folder, QMap<int, QStringList>* damaged, QString* deviceName) {
        CiTunesBackup backup;
        if (!backup.parseFromPath(folder))
            return std::unique_ptr<VqBackup>();
        *deviceName = backup.deviceName();
        backup.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work/") + QFileInfo(folder).fileName()));
        auto store = std::make_unique<VqBackup>();
        Quiet progress;
        if (!backup.collectDatas(store.get(), &progress, {}, false))
            return std::unique_ptr<VqBackup>();
        *damaged = backup.damagedSources();
        return store;
    };
    QMap<int, QStringList> cleanDamage, damage;
    QString cleanName, name;
    const std::unique_ptr<VqBackup> clean = scan(pristine.path, &cleanDamage, &cleanName);
    QVERIFY(clean);
    QVERIFY(cleanDamage.isEmpty());
    const std::unique_ptr<VqBackup> hurt = scan(path, &damage, &name);
    QVERIFY2(hurt, "the damaged backup could not be scanned at all");

    QVERIFY2(name.startsWith(QStringLiteral("Anna")), qPrintable(name));

    // Each damaged source is named, under its kind, and nothing else is.
    QCOMPARE(damage.value(DT_Contact), harm.unreadable);
    QCOMPARE(damage.value(DT_CameraRoll), QStringList{kCameraRoll + QLatin1Char('/') + kCutPhoto});
    QCOMPARE(damage.keys(), (QList<int>{DT_CameraRoll, DT_Contact}));

    // Every other kind holds exactly what the undamaged backup holds.
    int compared = 0;
    for (int kind = 0; kind < DT_Count; ++kind) {
        if (kind == DT_Contact || kind == DT_CameraRoll)
            continue;
        const QStringList expected = records(clean.get(), kind);
        QCOMPARE(records(hurt.get(), kind), expected);
        compared += expected.size();
    }
    QVERIFY(compared > 20);
    QVERIFY(!records(clean.get(), DT_Message).isEmpty());
    QVERIFY(!records(clean.get(), DT_Note).isEmpty());

    // The photos: the one with the stray EXIF block is still offered; the cut
    // one is offered with what it holds or left out, but never silently.
    const QStringList photos = records(hurt.get(), DT_CameraRoll);
    QVERIFY2(photos.contains(QStringLiteral("IMG_0001.JPG")), qPrintable(photos.join(", ")));
    QVERIFY2(photos.contains(QStringLiteral("IMG_0002.JPG")), qPrintable(photos.join(", ")));
}

QTEST_GUILESS_MAIN(TstHostileBackup)
#include "tst_hostilebackup.moc"
