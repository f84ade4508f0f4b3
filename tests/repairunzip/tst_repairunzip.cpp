// Unpacking a firmware archive: a good archive with one or several workers,
// the Restore.plist match, hostile entries that must not reach outside the
// folder, damaged archives, cancel (also while a failed entry waits for its
// next try), an earlier run's folder and refused destinations. Every archive
// is made here with the zip library's writing mode.

#include "UnzipIpswfileThread.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <quazip/unzip.h>

#include <plist/plist.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

// One entry for writeZip to put into an archive. The lists below fill it by position, so the order
// of the fields matters: a third value is the method, a fourth the mode. A name ending in a slash
// stands for a folder.
struct ZipItem {
    QString name;
    QByteArray data;
    // Zero stores the bytes as they are. Any other value is handed on as the packing method, with
    // the fastest level, 1.
    int method = Z_DEFLATED;
    quint32 unixMode = 0;       // type and permissions; 0: none recorded
    qint64 declaredSize = -1;   // stored entries only: a size that lies
};

// Text-like bytes with some noise: deflates, but not to nothing.
QByteArray content(int size, quint32 seed)
{
    // Repeated words are what makes the result shrink when deflated; the noise mixed in below
    // keeps it from shrinking too far.
    static const char* const words[] = {"kernel", "cache", "img4", "restore", "ramdisk", "0x1f", "payload",
                                        "manifest", "trust", "cache", "sep", "baseband"};
    QByteArray out;
    out.reserve(size);
    // The same size and seed give the same bytes on each call, so a test can build its expected
    // data a second time. Adding 1 turns seed 0 into state 1; a state of 0 would stay 0 through
    // all the shifts.
    quint32 s = seed * 2654435761u + 1;
    while (out.size() < size) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // A state divisible by four adds two noise bytes; the others add a word and a space.
        if (s % 4 == 0) {
            out.append(char(s >> 8));
            out.append(char(s >> 16));
        } else {
            out.append(words[(s >> 4) % 12]);
            out.append(' ');
        }
    }
    // The last round may go past the size, by up to eight bytes when it adds an eight-letter word
    // and its space, so the surplus is cut off.
    out.truncate(size);
    return out;
}

// Writes the entries in the order given and returns false at the first step that fails. Names,
// modes and sizes are not checked, which is what lets the tests build archives that must be
// refused.
bool writeZip(const QString& path, const QVector<ZipItem>& items)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipItem& it : items) {
        QuaZipNewInfo info(it.name);
        // A zip entry keeps its Unix mode in the upper 16 bits of the external attributes. A link
        // with S_IFLNK | 0777 is 0xA1FF and becomes 0xA1FF0000; mode 0 leaves the field at 0.
        info.externalAttr = it.unixMode << 16;
        QuaZipFile f(&zip);
        if (it.declaredSize >= 0) {
            // Raw stored entry: the sizes and checksum written are the ones
            // given, whatever the data.
            info.uncompressedSize = ulong(it.declaredSize);
            // left() returns all the data when the declared size is larger. With 200000 declared
            // for 150000 bytes the checksum covers the 150000; with 100000 declared for 200000
            // bytes it covers the first 100000, so it fits the declared part.
            const QByteArray claimed = it.data.left(int(it.declaredSize));
            const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(claimed.constData()), uInt(claimed.size())));
            if (!f.open(QIODevice::WriteOnly, info, nullptr, crc, 0, 0, true))
                return false;
        } else if (!f.open(QIODevice::WriteOnly, info, nullptr, 0, it.method, it.method ? 1 : 0)) {
            return false;
        }
        // A short write counts as a failure, so no entry ends up smaller than the test believes.
        if (f.write(it.data) != it.data.size())
            return false;
        f.close();
        // close() returns nothing, so an error while finishing the entry shows up only in the
        // error code.
        if (f.getZipError() != UNZ_OK)
            return false;
    }
    // Closing writes the central directory, without which the archive cannot be opened, so its
    // result is checked as well.
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

// Where an entry's packed bytes start in the archive, and how many there are.
bool dataSpan(const QString& archive, const QString& name, qint64* offset, qint64* length)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
        return false;
    // The entry has to be open before its stream position can be asked for. That position lies
    // behind the local header, so a byte changed there damages the packed data and not the name or
    // the sizes.
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *offset = qint64(unzGetCurrentFileZStreamPos64(zip.getUnzFile()));
    *length = f.csize();
    // An empty entry is refused too, since it has no byte that could be changed.
    return *offset > 0 && *length > 0;
}

// Changes one byte in place and leaves the length of the file as it was. XOR with a value other
// than zero always gives a different byte, so the damage cannot happen to be no change.
bool flipByte(const QString& path, qint64 at)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(at))
        return false;
    char c = 0;
    // Reading moves the position on by one, so it is set back before the changed byte is written.
    if (f.read(&c, 1) != 1 || !f.seek(at))
        return false;
    c = char(c ^ 0x5a);
    return f.write(&c, 1) == 1;
}

// Builds the XML form by joining text. Types and version go in without escaping, so they must not
// contain characters such as & or <.
QByteArray restorePlist(const QStringList& types, const QString& version)
{
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                   "<plist version=\"1.0\">\n<dict>\n\t<key>DeviceMap</key>\n\t<array/>\n"
                   "\t<key>ProductVersion</key>\n\t<string>" + version.toUtf8() + "</string>\n"
                   "\t<key>SupportedProductTypes</key>\n\t<array>\n";
    for (const QString& t : types)
        x += "\t\t<string>" + t.toUtf8() + "</string>\n";
    x += "\t</array>\n</dict>\n</plist>\n";
    return x;
}

// The same two keys as in restorePlist, but in the binary format, to show that the check does not
// depend on XML.
QByteArray binaryPlist(const QStringList& types, const QString& version)
{
    plist_t root = plist_new_dict();
    plist_t list = plist_new_array();
    // Appending hands the new string over to the array, and setting an item hands it over to the
    // dictionary, so freeing the root at the end frees all of them.
    for (const QString& t : types)
        plist_array_append_item(list, plist_new_string(t.toUtf8().constData()));
    plist_dict_set_item(root, "SupportedProductTypes", list);
    plist_dict_set_item(root, "ProductVersion", plist_new_string(version.toUtf8().constData()));
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    // QByteArray copies the bytes, so the buffer that plist_to_bin allocated can be freed straight
    // after.
    const QByteArray out(bin, int(len));
    std::free(bin);
    plist_free(root);
    return out;
}

// A firmware-like archive: a folder entry first, nested files (one without
// a folder entry of its own), a few entries of a few MB, a stored one, an
// empty one and the Restore.plist.
QVector<ZipItem> firmwareItems()
{
    // The seeds are fixed, so each call returns equal entries. goodArchive relies on this: it
    // compares the unpacked files with a second call, not with the list the archive was written
    // from.
    QVector<ZipItem> v;
    v.push_back({QStringLiteral("Firmware/"), QByteArray()});
    v.push_back({QStringLiteral("Firmware/all_flash/"), QByteArray()});
    v.push_back({QStringLiteral("Firmware/all_flash/LLB.n71.RELEASE.im4p"), content(20000, 1)});
    // Firmware/dfu/ has no entry of its own, so the unpacker has to create that folder when it
    // writes this file.
    v.push_back({QStringLiteral("Firmware/dfu/iBSS.n71.RELEASE.im4p"), content(70000, 2)});
    // The shifts give sizes in bytes: 3 << 20 is 3 MiB, 5 << 19 is 2.5 MiB and 3 << 19 is 1.5 MiB.
    v.push_back({QStringLiteral("058-12345-001.dmg"), content(3 << 20, 3)});
    v.push_back({QStringLiteral("058-12346-001.dmg"), content(5 << 19, 4)});
    v.push_back({QStringLiteral("kernelcache.release.n71"), content(2 << 20, 5), 0});
    v.push_back({QStringLiteral("Firmware/058-12347-001.dmg.trustcache"), content(3 << 19, 6)});
    v.push_back({QStringLiteral("Firmware/empty.txt"), QByteArray()});
    // The one entry in this list with a recorded mode, that of a regular file. A mode alone must
    // not lead to a refusal.
    v.push_back({QStringLiteral("BuildManifest.plist"), content(30000, 7), Z_DEFLATED, S_IFREG | 0644});
    v.push_back({QStringLiteral("Restore.plist"),
                 restorePlist({QStringLiteral("iPhone8,1"), QStringLiteral("iPhone8,4")}, QStringLiteral("12.4"))});
    return v;
}

// The number that progress() is expected to report as the total: the unpacked bytes of the files,
// with folder entries counting as nothing.
qint64 fileBytes(const QVector<ZipItem>& items)
{
    qint64 n = 0;
    for (const ZipItem& it : items)
        n += it.name.endsWith('/') ? 0 : it.data.size();
    return n;
}

// Every regular file and link below a folder, relative.
QStringList filesBelow(const QString& folder)
{
    // Linked folders are not entered, as the iterator is not told to follow links. A folder that
    // does not exist gives an empty list, so a comparison with an empty list passes both for a
    // missing folder and for one without files.
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted, and callers sort what they compare it
    // with.
    out.sort();
    return out;
}

// One level only, but with folders in it, so it also shows a stray folder, which filesBelow
// cannot.
QStringList entriesOf(const QString& folder)
{
    QStringList l = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    l.sort();
    return l;
}

// Looks at all kinds of entries, folders included, so a link that points to a folder is found as
// well.
bool anyLinkBelow(const QString& folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).isSymLink())
            return true;
    }
    return false;
}

// Runs one unpacking to its end; the result, or 99 when the signal did not
// come exactly once.
int runToEnd(UnzipIpswfileThread& t, int timeoutMs = 240000)
{
    // The signal comes on this thread once the run has ended.
    QSignalSpy spy(&t, &UnzipIpswfileThread::unzipFinished);
    // The spy is connected before the start, so even a run that ends at once is counted.
    t.start();
    // Waiting this way keeps the event loop of this thread running, which a signal sent over from
    // another thread needs in order to arrive. 98 stands for a run that did not end in time; like
    // 99 it differs from each result the tests expect.
    if (!QTest::qWaitFor([&] { return !t.isRunning(); }, timeoutMs))
        return 98;
    return spy.count() == 1 ? spy.at(0).at(0).toInt() : 99;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    // The result of mkpath is not looked at, because a missing folder makes the open below fail. A
    // file already there is overwritten.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened reads as empty. A comparison with an empty entry therefore does
    // not prove that the file exists; the comparison of file lists does.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Runs the unpacking thread against archives built on the spot. The tests share one temporary
// folder, and nearly all of them name their own subfolder after the current row, so cases do not
// see each other's files. A row's name must therefore be usable as a folder name, without a slash,
// and unique within its test.
class TestRepairUnzip : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this once before the other slots and runs none of them if it fails, so they can
    // count on m_firmware being there.
    void initTestCase();
    void goodArchive_data();
    void goodArchive();
    void restorePlistMatch_data();
    void restorePlistMatch();
    void hostileEntries_data();
    void hostileEntries();
    void damagedArchive_data();
    void damagedArchive();
    void cancel_data();
    void cancel();
    void earlierDestination_data();
    void earlierDestination();
    void refusedRun_data();
    void refusedRun();

private:
    // Removed with all it holds when the test object is destroyed, so no test cleans up after
    // itself.
    QTemporaryDir m_tmp;
    // Shared between tests and therefore only read: goodArchive unpacks it, and refusedRun works
    // on copies.
    QString m_firmware;  // the good firmware-like archive
};

void TestRepairUnzip::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_firmware = m_tmp.filePath(QStringLiteral("fixture/firmware.ipsw"));
    QVERIFY(QDir().mkpath(QFileInfo(m_firmware).path()));
    QVERIFY(writeZip(m_firmware, firmwareItems()));
}

void TestRepairUnzip::goodArchive_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("one worker") << 1;
    QTest::newRow("two workers") << 2;
    QTest::newRow("four workers") << 4;
    // Zero is not passed on: setWorkerCount is then not called and the thread keeps its own
    // default.
    QTest::newRow("default") << 0;
}

void TestRepairUnzip::goodArchive()
{
    QFETCH(int, workers);
    // Neither the folder goodN nor unzip inside it exists yet, so the run has to create both
    // levels.
    const QString dest = m_tmp.filePath(QStringLiteral("good%1/unzip").arg(workers));
    UnzipIpswfileThread t;
    t.setPaths(m_firmware, dest);
    t.setDeviceInfo(QStringLiteral("iPhone 6s"), QStringLiteral("iPhone8,1"), QStringLiteral("N71AP"),
                    QStringLiteral("12.4"));
    t.setRetryDelayMs(10);
    if (workers > 0)
        t.setWorkerCount(workers);
    QCOMPARE(runToEnd(t), 0);
    QCOMPARE(t.destFolder(), dest);

    // The whole content is compared, not just sizes, because several workers writing at once could
    // mix up data without changing a length.
    const QVector<ZipItem> items = firmwareItems();
    QStringList expected;
    for (const ZipItem& it : items) {
        const QString path = dest + '/' + it.name;
        // Folder entries only have to exist as folders. They stay out of the expected list because
        // filesBelow does not report folders.
        if (it.name.endsWith('/')) {
            QVERIFY2(QFileInfo(path).isDir(), qPrintable(it.name));
            continue;
        }
        expected << it.name;
        QVERIFY2(readFile(path) == it.data, qPrintable(it.name));
    }
    expected.sort();
    // Finds what the loop cannot: surplus files, such as temporary ones left behind, and an empty
    // entry that was not created.
    QCOMPARE(filesBelow(dest), expected);
    // Starting from -1 makes the test fail if progress() leaves the values alone, since no sum of
    // sizes is negative.
    qint64 extracted = -1, total = -1;
    t.progress(extracted, total);
    QCOMPARE(total, fileBytes(items));
    QCOMPARE(extracted, total);
}

void TestRepairUnzip::restorePlistMatch_data()
{
    QTest::addColumn<QByteArray>("plist");  // null: no Restore.plist
    QTest::addColumn<QString>("plistName");
    QTest::addColumn<QString>("productType");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("mismatch");  // UnzipIpswfileThread::Mismatch; 0: unpacked
    QTest::addColumn<QString>("found");  // the version the archive names
    // Most rows share these two types and version 12.4, so what is wrong in a row is the part that
    // differs from them.
    const QStringList types{QStringLiteral("iPhone8,1"), QStringLiteral("iPhone8,4")};
    const QByteArray xml = restorePlist(types, QStringLiteral("12.4"));
    const QString top = QStringLiteral("Restore.plist");
    const int other = UnzipIpswfileThread::OtherDevice;
    const int older = UnzipIpswfileThread::OtherVersion;
    const int none = UnzipIpswfileThread::NotFirmware;
    // The second type in the list is asked for, so looking at the first one alone would not be
    // enough.
    QTest::newRow("listed type and version") << xml << top << "iPhone8,4" << "12.4" << 0 << "12.4";
    QTest::newRow("type in other case") << xml << top << "IPHONE8,1" << "12.4" << 0 << "12.4";
    QTest::newRow("version in other case")
        << restorePlist(types, QStringLiteral("12.4b")) << top << "iphone8,1" << "12.4B" << 0 << "12.4b";
    QTest::newRow("binary plist") << binaryPlist(types, QStringLiteral("12.4")) << top << "iPhone8,1" << "12.4" << 0
                                  << "12.4";
    // The versions have to match as a whole. 12.4 is the beginning of 12.4.1, yet the two differ,
    // and the next row shows the same the other way round: OtherVersion does not say which one is
    // newer.
    QTest::newRow("one more component")
        << restorePlist(types, QStringLiteral("12.4.1")) << top << "iPhone8,1" << "12.4" << older << "12.4.1";
    QTest::newRow("one fewer component") << xml << top << "iPhone8,1" << "12.4.1" << older << "12.4";
    QTest::newRow("type not listed") << xml << top << "iPhone9,1" << "12.4" << other << "12.4";
    // A type must equal a listed one in full; being the beginning of iPhone8,1 does not count.
    QTest::newRow("part of a listed type") << xml << top << "iPhone8" << "12.4" << other << "12.4";
    // With both wrong, the device is what gets reported. The version found is still given, as it
    // is when only the device differs.
    QTest::newRow("other type and version") << xml << top << "iPhone9,1" << "15.8.3" << other << "12.4";
    QTest::newRow("no Restore.plist") << QByteArray() << top << "iPhone8,1" << "12.4" << none << "";
    // Only a Restore.plist at the top of the archive counts, so one inside a folder is treated
    // like none.
    QTest::newRow("Restore.plist in a folder") << xml << "fw/Restore.plist" << "iPhone8,1" << "12.4" << none << "";
    QTest::newRow("root is an array")
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>iPhone8,1</string>"
                      "</array></plist>")
        << top << "iPhone8,1" << "12.4" << none << "";
    QTest::newRow("not a plist") << QByteArray("SupportedProductTypes iPhone8,1 ProductVersion 12.4") << top
                                 << "iPhone8,1" << "12.4" << none << "";
    // The version could be read here, but the list of types has the wrong form. The archive then
    // counts as no firmware, and the version found stays empty.
    QTest::newRow("types not an array")
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ProductVersion</key>"
                      "<string>12.4</string><key>SupportedProductTypes</key><string>iPhone8,1</string></dict></plist>")
        << top << "iPhone8,1" << "12.4" << none << "";
    QTest::newRow("no version") << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                              "<key>SupportedProductTypes</key><array><string>iPhone8,1</string>"
                                              "</array></dict></plist>")
                                << top << "iPhone8,1" << "12.4" << none << "";
}

void TestRepairUnzip::restorePlistMatch()
{
    QFETCH(QByteArray, plist);
    QFETCH(QString, plistName);
    QFETCH(QString, productType);
    QFETCH(QString, version);
    QFETCH(int, mismatch);
    QFETCH(QString, found);
    const QString base = m_tmp.filePath(QStringLiteral("plist/") + QTest::currentDataTag());
    QVector<ZipItem> items{{QStringLiteral("Firmware/"), QByteArray()},
                           {QStringLiteral("Firmware/a.im4p"), content(5000, 11)},
                           {QStringLiteral("kernelcache"), content(9000, 12)}};
    // A null array means no plist entry at all, which differs from an entry with no data.
    if (!plist.isNull())
        items.push_back({plistName, plist});
    const QString archive = base + "/fw.ipsw";
    QVERIFY(QDir().mkpath(base));
    QVERIFY(writeZip(archive, items));
    // What an earlier unpacking left there.
    QVERIFY(writeFile(base + "/unzip/Firmware/old.im4p", "earlier"));
    UnzipIpswfileThread t;
    t.setPaths(archive, base + "/unzip");
    t.setDeviceInfo(QStringLiteral("iPhone"), productType, QStringLiteral("A1688"), version);
    // Each kind of mismatch ends with -1; mismatch() tells which one it was. A damaged or refused
    // archive gives -2 instead, as the tests below expect.
    QCOMPARE(runToEnd(t), mismatch == 0 ? 0 : -1);
    QCOMPARE(int(t.mismatch()), mismatch);
    QCOMPARE(t.firmwareVersion(), found);
    if (mismatch != 0) {
        // A refused archive leaves no folder, neither its own files nor the
        // earlier ones.
        QVERIFY(!QFileInfo::exists(base + "/unzip"));
        QCOMPARE(entriesOf(base), QStringList{"fw.ipsw"});
        qint64 extracted = -1, total = -1;
        t.progress(extracted, total);
        // Nothing has been unpacked by then, so the archive was judged before the first file was
        // written.
        QCOMPARE(extracted, qint64(0));
        return;
    }
    // old.im4p is not in this list, so the comparison at the end also proves that the files of the
    // earlier unpacking are gone.
    QStringList expected;
    for (const ZipItem& it : items) {
        if (!it.name.endsWith('/')) {
            QCOMPARE(readFile(base + "/unzip/" + it.name), it.data);
            expected << it.name;
        }
    }
    expected.sort();
    QCOMPARE(filesBelow(base + "/unzip"), expected);
}

void TestRepairUnzip::hostileEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<QString>("secondName");  // an entry after it, "" for none
    // The text is what would turn up in the wrong place. For the link rows the data is the link's
    // target instead, since a zip archive stores a link that way.
    const QByteArray evil("written where it must not be");
    QTest::newRow("climbs out") << "../evil" << evil << 0u << "";
    QTest::newRow("climbs out of a folder") << "a/../../evil" << evil << 0u << "";
    QTest::newRow("into a sibling folder") << "../outside/evil" << evil << 0u << "";
    // ABSOLUTE is replaced by the case's own work folder when the test runs, because that path is
    // not known when the table is filled.
    QTest::newRow("absolute") << "ABSOLUTE/outside/evil" << evil << 0u << "";
    // Where a backslash is an ordinary character this would be a plain file name inside the
    // folder, and it is still expected to be refused. The same goes for the drive letter below.
    QTest::newRow("backslashes") << "..\\evil" << evil << 0u << "";
    QTest::newRow("drive letter") << "C:/evil" << evil << 0u << "";
    // Resolves to Firmware/evil, inside the destination, and must be refused all the same: a dot
    // as a path component is enough.
    QTest::newRow("dot folder") << "./Firmware/./evil" << evil << 0u << "";
    // A single component of 2000 characters, far beyond the 255 that common file systems accept.
    QTest::newRow("name too long") << QString(2000, 'x') << evil << 0u << "";
    // The archive already has a kernelcache before this entry, so the second one would overwrite
    // the first.
    QTest::newRow("repeated name") << "kernelcache" << evil << 0u << "";
    // Firmware/ comes earlier as a folder, so the same name cannot also be a file.
    QTest::newRow("file where a folder is") << "Firmware" << evil << 0u << "";
    QTest::newRow("link to a sibling folder")
        << "link" << QByteArray("../outside") << quint32(S_IFLNK | 0777) << "";
    // The second entry would go through the link and land in the sibling folder as outside/evil,
    // although its own name looks harmless.
    QTest::newRow("file through a link")
        << "link" << QByteArray("../outside") << quint32(S_IFLNK | 0777) << "link/evil";
    QTest::newRow("absolute link") << "link" << QByteArray("ABSOLUTE/outside") << quint32(S_IFLNK | 0777) << "";
    // The mode asks for a character device; the entry carries no data.
    QTest::newRow("device node") << "node" << QByteArray() << quint32(S_IFCHR | 0666) << "";
}

void TestRepairUnzip::hostileEntries()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(quint32, mode);
    QFETCH(QString, secondName);
    const QString base = m_tmp.filePath(QStringLiteral("hostile/") + QTest::currentDataTag());
    const QString work = base + "/work";
    // The target folder exists beforehand, so an entry that got out would really be written there
    // and be noticed, not fail for want of a folder.
    QVERIFY(QDir().mkpath(work + "/outside"));
    QVERIFY(QDir().mkpath(base + "/archive"));
    // QFETCH makes local copies, so the row can be adjusted here. The absolute name becomes the
    // work folder followed by /outside/evil.
    name.replace(QLatin1String("ABSOLUTE"), work);
    data.replace("ABSOLUTE", work.toUtf8());
    // Good entries before and after the hostile one, large enough that a
    // run that did not judge every entry first would have written them.
    QVector<ZipItem> items{{QStringLiteral("Firmware/"), QByteArray()},
                           {QStringLiteral("kernelcache"), content(1 << 20, 21)},
                           {name, data, Z_DEFLATED, mode}};
    if (!secondName.isEmpty())
        items.push_back({secondName, data});
    items.push_back({QStringLiteral("Firmware/b.im4p"), content(1 << 20, 22)});
    // The plist fits the device and version set below, so the run cannot end early with a
    // mismatch, and the -2 has to come from the hostile entry.
    items.push_back({QStringLiteral("Restore.plist"), restorePlist({QStringLiteral("iPhone8,1")}, QStringLiteral("12.4"))});
    const QString archive = base + "/archive/fw.ipsw";
    QVERIFY(writeZip(archive, items));

    UnzipIpswfileThread t;
    t.setPaths(archive, work + "/unzip");
    t.setDeviceInfo(QStringLiteral("iPhone"), QStringLiteral("iPhone8,1"), QString(), QStringLiteral("12.4"));
    t.setRetryDelayMs(10);
    // One such entry makes the whole archive fail; the good ones are not kept.
    QCOMPARE(runToEnd(t), -2);
    // Nothing beside or above the destination, nothing in it.
    QCOMPARE(entriesOf(base), (QStringList{"archive", "work"}));
    QCOMPARE(entriesOf(base + "/archive"), QStringList{"fw.ipsw"});
    // The destination folder itself stays, unlike after a mismatch, where it is removed. The extra
    // parentheses keep the macro from taking the comma inside the braces as the end of an
    // argument.
    QCOMPARE(entriesOf(work), (QStringList{"outside", "unzip"}));
    QCOMPARE(entriesOf(work + "/outside"), QStringList());
    QCOMPARE(filesBelow(work + "/unzip"), QStringList());
    // File lists alone would not settle this for the link rows, so links to files and to folders
    // are looked for separately.
    QVERIFY(!anyLinkBelow(work));
}

void TestRepairUnzip::damagedArchive_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("workers");
    // Five kinds of damage with one and with four workers make ten rows. The number of workers is
    // part of the name because the name also becomes the folder of the case.
    for (int w : {1, 4}) {
        const QByteArray n = " (" + QByteArray::number(w) + " workers)";
        QTest::newRow("truncated" + n) << "truncate" << w;
        QTest::newRow("deflated data changed" + n) << "flip deflated" << w;
        QTest::newRow("stored data changed" + n) << "flip stored" << w;
        QTest::newRow("declared larger than its data" + n) << "declared larger" << w;
        QTest::newRow("declared smaller than its data" + n) << "declared smaller" << w;
    }
}

void TestRepairUnzip::damagedArchive()
{
    QFETCH(QString, damage);
    QFETCH(int, workers);
    const QString base = m_tmp.filePath(QStringLiteral("damaged/") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(base));
    const QString archive = base + "/fw.ipsw";
    // The damaged entry is the smallest, so the larger ones are written
    // (largest first) before it fails for good.
    QVector<ZipItem> items{{QStringLiteral("Firmware/"), QByteArray()},
                           {QStringLiteral("058-1.dmg"), content(3 << 20, 31)},
                           {QStringLiteral("058-2.dmg"), content(2 << 20, 32)},
                           {QStringLiteral("Firmware/c.im4p"), content(1 << 20, 33), 0},
                           {QStringLiteral("Restore.plist"),
                            restorePlist({QStringLiteral("iPhone8,1")}, QStringLiteral("12.4"))}};
    ZipItem bad{QStringLiteral("Firmware/bad.im4p"), content(200000, 34)};
    // The stored form puts the changed byte straight into the file's content. In the deflated case
    // it falls into the packed stream, which may already fail to unpack.
    if (damage == QLatin1String("flip stored"))
        bad.method = 0;
    if (damage == QLatin1String("declared larger")) {
        // The data is shorter than what the entry claims.
        bad.declaredSize = bad.data.size();
        bad.data.truncate(150000);
    }
    // The entry holds twice as much as it claims: 200000 bytes against 100000.
    if (damage == QLatin1String("declared smaller"))
        bad.declaredSize = 100000;
    // The list takes a copy, so the changes to the entry above have to come first.
    items.push_back(bad);
    QVERIFY(writeZip(archive, items));
    if (damage == QLatin1String("truncate")) {
        // The central directory is at the end of a zip file, so keeping the first 60 percent loses
        // it and the archive no longer opens.
        QVERIFY(QFile::resize(archive, QFileInfo(archive).size() * 6 / 10));
    } else if (damage.startsWith(QLatin1String("flip"))) {
        qint64 off = 0, len = 0;
        // The offset is read from the finished archive, since it is not known before writing. The
        // middle of the packed data is well away from the headers at both ends.
        QVERIFY(dataSpan(archive, bad.name, &off, &len));
        QVERIFY(flipByte(archive, off + len / 2));
    }
    if (damage == QLatin1String("declared larger")) {
        // The checksum written was of the shorter data, so only the length lies.
        QuaZip zip(archive);
        // Reads the entry back to make sure the false size really is in the archive; otherwise the
        // case would pass without testing what its name says.
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QVERIFY(zip.setCurrentFile(bad.name));
        QuaZipFileInfo64 zi;
        QVERIFY(zip.getCurrentFileInfo(&zi));
        QCOMPARE(qint64(zi.uncompressedSize), qint64(200000));
    }

    UnzipIpswfileThread t;
    t.setPaths(archive, base + "/unzip");
    t.setDeviceInfo(QStringLiteral("iPhone"), QStringLiteral("iPhone8,1"), QString(), QStringLiteral("12.4"));
    // A failed entry is tried again after a pause, and a short pause keeps that from slowing the
    // test down.
    t.setRetryDelayMs(10);
    t.setWorkerCount(workers);
    QCOMPARE(runToEnd(t), -2);
    // The good files written before the failure have to be gone too. An archive half unpacked must
    // not look like a usable folder.
    QCOMPARE(filesBelow(base + "/unzip"), QStringList());
    // An archive that does not open leaves no folder at all.
    QStringList beside = entriesOf(base);
    // The folder may or may not be there, depending on the damage, so it is taken out of the list
    // before the comparison.
    beside.removeAll(QStringLiteral("unzip"));
    QCOMPARE(beside, QStringList{"fw.ipsw"});
}

void TestRepairUnzip::cancel_data()
{
    // Cancelling before the start and during a run are separate cases: the first tests that the
    // request is remembered, the second that it interrupts a wait.
    QTest::addColumn<bool>("beforeStart");
    QTest::addColumn<int>("workers");
    QTest::newRow("before the start") << true << 1;
    QTest::newRow("while a failed entry waits (one worker)") << false << 1;
    QTest::newRow("while a failed entry waits (two workers)") << false << 2;
}

void TestRepairUnzip::cancel()
{
    QFETCH(bool, beforeStart);
    QFETCH(int, workers);
    const QString base = m_tmp.filePath(QStringLiteral("cancel/") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(base));
    const QString archive = base + "/fw.ipsw";
    // Two good entries, then one whose data is damaged: once it has failed
    // it waits (far longer than this test runs) before its next try, so the
    // cancel lands while the good files are on the disk and the run is on.
    // The damaged entry is the smallest, so it comes last.
    const QVector<ZipItem> good{{QStringLiteral("Firmware/"), QByteArray()},
                                {QStringLiteral("058-1.dmg"), content(2 << 20, 41)},
                                {QStringLiteral("Firmware/058-2.dmg"), content(1 << 20, 42)},
                                {QStringLiteral("Restore.plist"),
                                 restorePlist({QStringLiteral("iPhone8,1")}, QStringLiteral("12.4"))}};
    QVector<ZipItem> items = good;
    // Stored and 100 bytes long, so the byte changed below leaves the length right and the
    // checksum wrong.
    items.push_back({QStringLiteral("Firmware/bad.im4p"), content(100, 43), 0});
    QVERIFY(writeZip(archive, items));
    qint64 off = 0, len = 0;
    QVERIFY(dataSpan(archive, QStringLiteral("Firmware/bad.im4p"), &off, &len));
    QVERIFY(flipByte(archive, off + len / 2));

    UnzipIpswfileThread t;
    t.setPaths(archive, base + "/unzip");
    t.setDeviceInfo(QStringLiteral("iPhone"), QStringLiteral("iPhone8,1"), QString(), QStringLiteral("12.4"));
    // 1800000 ms, or 30 minutes. That is longer than both time limits below, so a run that ends
    // within them was ended by the cancel and not by the pause running out.
    t.setRetryDelayMs(30 * 60 * 1000);
    t.setWorkerCount(workers);
    // runToEnd cannot be used here, as the cancel has to fall into the middle of the run, so the
    // test keeps its own spy and connects it before anything starts.
    QSignalSpy spy(&t, &UnzipIpswfileThread::unzipFinished);
    if (beforeStart) {
        // The run must still see a cancel that came before it was started, so starting may not
        // clear the request.
        t.cancel();
        t.start();
    } else {
        t.start();
        const qint64 goodBytes = fileBytes(good);
        qint64 extracted = 0, total = 0, last = 0;
        qint64 lowest = 0;
        // Gathers each total seen while polling. It may be 0 at first, but once set it must keep
        // one value, or a progress display would jump.
        QSet<qint64> totals;
        // The counters rise while the run goes on; the good files come
        // first (largest first), then the damaged entry waits.
        const auto goodOnesDone = [&] {
            t.progress(extracted, total);
            lowest = qMin(lowest, extracted);
            if (total > 0)
                totals.insert(total);
            last = extracted;
            // Three files are the two images and Restore.plist. The damaged entry must add neither
            // bytes to the counter nor a file to the folder while it waits.
            return extracted == goodBytes && filesBelow(base + "/unzip").size() == 3;
        };
        QTRY_VERIFY_WITH_TIMEOUT(goodOnesDone(), 240000);
        QVERIFY(lowest >= 0);
        QVERIFY(totals.isEmpty() || totals == QSet<qint64>{fileBytes(items)});
        QCOMPARE(last, goodBytes);
        // The 100 bytes of the damaged entry are still missing, so the run must not look complete.
        QVERIFY(last < total);
        QVERIFY(t.isRunning());
        QCOMPARE(spy.count(), 0);
        // Shows that a good file was whole on the disk before the cancel, so the empty folder at
        // the end means that it was deleted.
        QCOMPARE(readFile(base + "/unzip/058-1.dmg"), good.at(1).data);
        t.cancel();
    }
    // Well before the pause would have ended.
    QTRY_VERIFY_WITH_TIMEOUT(!t.isRunning(), 120000);
    QCOMPARE(spy.count(), 1);
    // Cancelling has its own result, -3, apart from the -2 of a failure, even though an entry had
    // already failed in two of the three cases.
    QCOMPARE(spy.at(0).at(0).toInt(), -3);
    QCOMPARE(filesBelow(base + "/unzip"), QStringList());
    // The destination folder stays, without files. The test does not create it, so it is there
    // even when the cancel came before the start.
    QCOMPARE(entriesOf(base), (QStringList{"fw.ipsw", "unzip"}));
}

void TestRepairUnzip::earlierDestination_data()
{
    QTest::addColumn<bool>("destIsLink");
    QTest::newRow("folder of an earlier run") << false;
    QTest::newRow("destination is a link") << true;
}

void TestRepairUnzip::earlierDestination()
{
    QFETCH(bool, destIsLink);
    const QString base = m_tmp.filePath(QStringLiteral("earlier/") + QTest::currentDataTag());
    const QString dest = base + "/unzip";
    const QString keep = base + "/keep";
    // Lies outside the destination and is what the links point to. If clearing the destination
    // followed a link, this file would be lost.
    QVERIFY(writeFile(keep + "/keep.txt", "must stay"));
    if (destIsLink) {
        // Here the destination itself is the link, so the run has to replace it with a real folder
        // and not write into the folder behind it.
        QVERIFY(QFile::link(keep, dest));
    } else {
        QVERIFY(writeFile(dest + "/old.txt", "old"));
        QVERIFY(writeFile(dest + "/Firmware/old.bin", "old"));
        // Has the same name as an entry in the archive, so the new content must replace it; the
        // other two old files have no counterpart and must disappear.
        QVERIFY(writeFile(dest + "/kernelcache", "an older kernel cache"));
        // Links left inside are removed, never followed.
        QVERIFY(QFile::link(keep, dest + "/folderlink"));
        QVERIFY(QFile::link(keep + "/keep.txt", dest + "/Firmware/filelink"));
    }
    const QString archive = base + "/fw.ipsw";
    const QVector<ZipItem> items{{QStringLiteral("Firmware/"), QByteArray()},
                                 {QStringLiteral("Firmware/a.im4p"), content(5000, 51)},
                                 {QStringLiteral("kernelcache"), content(9000, 52)},
                                 {QStringLiteral("Restore.plist"),
                                  restorePlist({QStringLiteral("iPhone8,1")}, QStringLiteral("12.4"))}};
    QVERIFY(writeZip(archive, items));
    UnzipIpswfileThread t;
    t.setPaths(archive, dest);
    t.setDeviceInfo(QStringLiteral("iPhone"), QStringLiteral("iPhone8,1"), QString(), QStringLiteral("12.4"));
    QCOMPARE(runToEnd(t), 0);
    QVERIFY(!QFileInfo(dest).isSymLink());
    // The order is that of a plain sort, in which capitals come before small letters, so
    // kernelcache is last.
    QCOMPARE(filesBelow(dest), (QStringList{"Firmware/a.im4p", "Restore.plist", "kernelcache"}));
    QCOMPARE(readFile(dest + "/kernelcache"), items.at(2).data);
    // The folder behind the links holds neither less nor more than before: nothing was deleted
    // through them and nothing unpacked into them.
    QCOMPARE(entriesOf(keep), QStringList{"keep.txt"});
    QCOMPARE(readFile(keep + "/keep.txt"), QByteArray("must stay"));
}

void TestRepairUnzip::refusedRun_data()
{
    // A leading @ in the destination stands for the folder of the case. Without it the text is
    // passed on unchanged, as the empty and blank rows need.
    QTest::addColumn<QString>("archive");  // relative to the case's folder
    QTest::addColumn<QString>("dest");     // likewise; "" and blanks as they are
    QTest::newRow("empty destination") << "fw/fw.ipsw" << "";
    QTest::newRow("blank destination") << "fw/fw.ipsw" << "   ";
    // Unpacking clears the destination first, so this one and the folder above it would take the
    // archive along with them.
    QTest::newRow("the archive's folder") << "fw/fw.ipsw" << "@fw";
    QTest::newRow("above the archive's folder") << "fw/fw.ipsw" << "@";
    // The folder x does not exist. Comparing the two paths as text would not show that this is the
    // archive's own folder; the path has to be cleaned first.
    QTest::newRow("the archive's folder, not clean") << "fw/fw.ipsw" << "@fw/x/..";
    QTest::newRow("the archive itself") << "fw/fw.ipsw" << "@fw/fw.ipsw";
    QTest::newRow("missing archive") << "fw/none.ipsw" << "@unzip";
    QTest::newRow("not a zip") << "fw/notes.txt" << "@unzip";
    QTest::newRow("archive is a folder") << "fw" << "@unzip";
}

void TestRepairUnzip::refusedRun()
{
    QFETCH(QString, archive);
    QFETCH(QString, dest);
    const QString base = m_tmp.filePath(QStringLiteral("refused/") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(base + "/fw"));
    // Each case gets its own copy, so a run that wrongly deleted its archive would not spoil the
    // shared one for the other cases.
    QVERIFY(QFile::copy(m_firmware, base + "/fw/fw.ipsw"));
    QVERIFY(writeFile(base + "/fw/notes.txt", "lies beside the archive"));
    // In earlierDestination such a file is removed, but here it must survive: the run has to be
    // refused before the destination is cleared.
    QVERIFY(writeFile(base + "/unzip/old.txt", "an earlier run"));
    // mid(1) drops the marker, so @fw becomes the folder fw of the case, and a lone @ becomes the
    // case folder itself.
    if (dest.startsWith('@'))
        dest = base + '/' + dest.mid(1);
    UnzipIpswfileThread t;
    t.setPaths(base + '/' + archive, dest);
    t.setDeviceInfo(QStringLiteral("iPhone"), QStringLiteral("iPhone8,1"), QString(), QStringLiteral("12.4"));
    // The archive and the device data fit in the rows about the destination, so there the path
    // alone is the reason for the -2.
    QCOMPARE(runToEnd(t), -2);
    // Nothing was deleted or written.
    QCOMPARE(entriesOf(base), (QStringList{"fw", "unzip"}));
    QCOMPARE(entriesOf(base + "/fw"), (QStringList{"fw.ipsw", "notes.txt"}));
    // The archive still has its full size, so it was neither emptied nor overwritten, which
    // matters most where the destination was the archive itself.
    QCOMPARE(QFileInfo(base + "/fw/fw.ipsw").size(), QFileInfo(m_firmware).size());
    QCOMPARE(filesBelow(base + "/unzip"), QStringList{"old.txt"});
}

QTEST_GUILESS_MAIN(TestRepairUnzip)
#include "tst_repairunzip.moc"
