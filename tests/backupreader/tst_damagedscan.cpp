// A whole scan of a backup damaged the ways the fuzzers of tests/fuzz found
// harmful, next to a scan of the same backup undamaged: every damaged source
// is named, and every record of the undamaged sources is still found.
//   - property lists whose strings or dictionary keys hold a NUL character
//     (libplist's getters abort the process on them): in Info.plist, and as
//     the file blobs of Manifest.db rows (the very inputs the fuzzer kept);
//   - a database whose pages past the first are garbage;
//   - a photo whose EXIF block points outside itself, and a cut photo.

#include "BackupFixture.h"
#include "BackupManifest.h"
#include "BackupPlist.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "FileFilterConfiguration.h"
#include "MediaFixture.h"
#include "RecordFixture.h"

#include <DataTypeId.h>
#include <VqAbstractItem.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace BackupFixture;

namespace {

const QString kHome = QStringLiteral("HomeDomain");
const QString kCameraRoll = QStringLiteral("CameraRollDomain");
const QString kGoodPhoto = QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG");
const QString kOddExifPhoto = QStringLiteral("Media/DCIM/100APPLE/IMG_0002.JPG");
const QString kCutPhoto = QStringLiteral("Media/DCIM/100APPLE/IMG_0003.JPG");
const QString kAddressBook = QStringLiteral("Library/AddressBook/AddressBook.sqlitedb");
const QString kSms = QStringLiteral("Library/SMS/sms.db");
const QString kNotesDomain = QStringLiteral("AppDomainGroup-group.com.apple.notes");

QString storedPath(const QString& backup, const QString& domain, const QString& path)
{
    const QString id = fileId(domain, path);
    return backup + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
}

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

// The inputs the fuzzer once crashed the reader of Manifest.db blobs with.
QList<QByteArray> fuzzerBlobs()
{
    QList<QByteArray> out;
    const QDir dir(QStringLiteral(KAL_SOURCE_DIR "/tests/fuzz/regressions/mbfile"));
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files, QDir::Name))
        out << readFile(f.filePath());
    return out;
}

class Quiet : public CIProgressCallback
{
public:
    void setRange(int max) override { m_range = max; }
    int range() const override { return m_range; }
    bool advance(double) override { return true; }
    bool finish() override { return true; }
    int m_range = 0;
};

// Every record of a kind as text (all columns of each row, files by path),
// sorted, so that two scans can be compared.
QStringList records(VqBackup* store, int kind)
{
    QStringList out;
    VqData* data = store->getVqData(kind);
    if (!data)
        return out;
    std::function<void(int, int)> walk = [&](int folder, int depth) {
        if (depth > 8)
            return;
        data->setCurrentFolderIndex(folder);
        const int n = data->count(0);
        for (int i = 0; i < n; ++i) {
            data->setCurrentFolderIndex(folder);
            VqAbstractItem* item = data->at(i, false);
            if (!item)
                continue;
            if (auto* f = dynamic_cast<VqFileItem*>(item)) {
                if (f->isFolder()) {
                    walk(i, depth + 1);
                    continue;
                }
                out << f->value(0);
                continue;
            }
            QStringList cells;
            for (int c = 0; c < 6; ++c)
                cells << item->value(c);
            out << cells.join(QLatin1Char('|'));
        }
    };
    walk(-1, 0);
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

class TstDamagedScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void damageTheFuzzersFoundIsToldAndTheRestIsFound();

private:
    Result writeBackup(const QString& udid);
    std::unique_ptr<VqBackup> scan(const QString& path, QMap<int, QStringList>* damaged, QString* deviceName);
    QTemporaryDir m_dir;
};

void TstDamagedScan::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));
    QCOMPARE(fuzzerBlobs().size(), 2);
}

Result TstDamagedScan::writeBackup(const QString& udid)
{
    Options o;
    o.udid = udid;
    // Patched below into a name holding a NUL character. Not ASCII, so that
    // a binary list keeps it as UTF-16 (where libplist keeps the NUL).
    o.deviceName = QString::fromUtf8("AnnaXs iPhone \xC3\xA9");
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    o.files << File(kCameraRoll, kGoodPhoto, MediaFixture::jpeg(QStringLiteral("2021:02:03 04:05:06")))
            << File(kCameraRoll, kOddExifPhoto, MediaFixture::jpeg(QStringLiteral("2022:03:04 05:06:07")))
            << File(kCameraRoll, kCutPhoto, MediaFixture::jpeg(QStringLiteral("2023:04:05 06:07:08"), 4000));
    return write(m_dir.filePath(QStringLiteral("root")), o);
}

std::unique_ptr<VqBackup> TstDamagedScan::scan(const QString& path, QMap<int, QStringList>* damaged,
                                               QString* deviceName)
{
    CiTunesBackup backup;
    if (!backup.parseFromPath(path))
        return nullptr;
    *deviceName = backup.deviceName();
    backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/") + QFileInfo(path).fileName()));
    auto store = std::make_unique<VqBackup>();
    Quiet progress;
    if (!backup.collectDatas(store.get(), &progress, {}, false))
        return nullptr;
    *damaged = backup.damagedSources();
    return store;
}

void TstDamagedScan::damageTheFuzzersFoundIsToldAndTheRestIsFound()
{
    const Result pristine = writeBackup(QStringLiteral("00008030-000000000000A001"));
    const Result damagedBackup = writeBackup(QStringLiteral("00008030-000000000000A002"));
    QVERIFY(pristine.ok && damagedBackup.ok);
    const QString path = damagedBackup.path;

    // Info.plist: the device's name holds a NUL character.
    // (iTunes writes it as XML, which cannot hold a NUL; the binary form can.)
    const QString infoPath = path + QStringLiteral("/Info.plist");
    QVERIFY(writePlist(infoPath, BackupPlist::parse(readFile(infoPath)), true));
    QByteArray info = readFile(infoPath);
    QVERIFY(info.startsWith("bplist"));
    const QByteArray utf16X("\0a\0X", 4);
    QVERIFY(info.contains(utf16X));
    info.replace(utf16X, QByteArray("\0a\0\0", 4));
    QVERIFY(writeFile(path + QStringLiteral("/Info.plist"), info));

    // Manifest.db: the file blobs of the messages and notes databases are
    // the fuzzer's inputs (keys and strings with NUL characters).
    {
        const QList<QByteArray> blobs = fuzzerBlobs();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("manifest"));
        db.setDatabaseName(path + QStringLiteral("/Manifest.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral("UPDATE Files SET file = ? WHERE domain = ? AND relativePath = ?")));
        q.addBindValue(blobs.at(0));
        q.addBindValue(kHome);
        q.addBindValue(kSms);
        QVERIFY(q.exec());
        QCOMPARE(q.numRowsAffected(), 1);
        QVERIFY(q.prepare(QStringLiteral("UPDATE Files SET file = ? WHERE domain = ? AND relativePath = ?")));
        q.addBindValue(blobs.at(1));
        q.addBindValue(kNotesDomain);
        q.addBindValue(QStringLiteral("NoteStore.sqlite"));
        QVERIFY(q.exec());
        QCOMPARE(q.numRowsAffected(), 1);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("manifest"));

    // The address book: every page after the first is garbage.
    const QString book = storedPath(path, kHome, kAddressBook);
    QByteArray bookBytes = readFile(book);
    QVERIFY(bookBytes.size() > 4096);
    bookBytes.replace(4096, bookBytes.size() - 4096, QByteArray(bookBytes.size() - 4096, '\xA5'));
    QVERIFY(writeFile(book, bookBytes));

    // Photos: one with a stray EXIF block, one cut in half.
    QVERIFY(writeFile(storedPath(path, kCameraRoll, kOddExifPhoto), photoWithStrayExif()));
    const QString cut = storedPath(path, kCameraRoll, kCutPhoto);
    const QByteArray whole = readFile(cut);
    QVERIFY(writeFile(cut, whole.left(whole.size() / 2)));

    QMap<int, QStringList> cleanDamage, damage;
    QString cleanName, name;
    const std::unique_ptr<VqBackup> clean = scan(pristine.path, &cleanDamage, &cleanName);
    QVERIFY(clean);
    QVERIFY(cleanDamage.isEmpty());
    const std::unique_ptr<VqBackup> hurt = scan(path, &damage, &name);
    QVERIFY2(hurt, "the damaged backup could not be scanned at all");

    QVERIFY2(name.startsWith(QStringLiteral("Anna")), qPrintable(name));

    // Each damaged source is named, under its kind, and nothing else is.
    QCOMPARE(damage.value(DT_Contact), QStringList{kHome + QLatin1Char('/') + kAddressBook});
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

QTEST_GUILESS_MAIN(TstDamagedScan)
#include "tst_damagedscan.moc"
