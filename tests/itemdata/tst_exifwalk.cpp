// The quick EXIF walk against libexif on the layouts photos come in (and
// broken ones): wherever the walk answers, it shows what libexif shows.
#include "ExifFixture.h"
#include "PhotoExif.h"
#include "../fixtures/TiffBytes.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// One directory entry of a hand-made TIFF structure.
struct Entry {
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray data;     // the value's bytes (inline when at most four)
    int pointsTo = -1;   // a directory of the layout: the value is its offset
    qint64 raw = -1;     // the value field as written, whatever else is set
};

// Directories one after another, then the data they point at. Directory 0
// is the first one; `next0` names the directory that follows it (0: none).
struct Layout {
    bool big = false;
    QVector<QVector<Entry>> dirs;
    int next0 = 0;
    qint64 firstOffset = -1;  // the header's offset of directory 0 when set
};


QByteArray ascii(const char* text)
{
    return QByteArray(text, int(strlen(text)) + 1);
}

QByteArray rationals(bool big, std::initializer_list<quint32> values)
{
    TiffBytes w{big, {}};
    for (quint32 v : values)
        w.u32(v);
    return w.b;
}

QByteArray shortValue(bool big, quint16 v)
{
    TiffBytes w{big, {}};
    w.u16(v);
    return w.b;
}

// "Exif\0\0" and the TIFF structure of a layout.
QByteArray build(const Layout& l)
{
    QVector<quint32> at;
    quint32 pos = 8;
    for (const auto& d : l.dirs) {
        at << pos;
        pos += 2 + 12 * quint32(d.size()) + 4;
    }
    TiffBytes w{l.big, {}};
    w.b += l.big ? "MM" : "II";
    w.u16(42);
    w.u32(l.firstOffset >= 0 ? quint32(l.firstOffset) : at.value(0, 8));
    QByteArray area;
    for (int k = 0; k < l.dirs.size(); ++k) {
        w.u16(quint16(l.dirs[k].size()));
        for (const Entry& e : l.dirs[k]) {
            w.u16(e.tag);
            w.u16(e.type);
            w.u32(e.count);
            if (e.raw >= 0) {
                w.u32(quint32(e.raw));
            } else if (e.pointsTo >= 0) {
                w.u32(at.value(e.pointsTo));
            } else if (e.data.size() <= 4) {
                w.b += e.data + QByteArray(4 - e.data.size(), '\0');
            } else {
                w.u32(pos + quint32(area.size()));
                area += e.data;
            }
        }
        w.u32(k == 0 && l.next0 > 0 ? at.value(l.next0) : 0);
    }
    return QByteArray("Exif\0\0", 6) + w.b + area;
}

const quint16 kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;

// A phone's usual block: camera and orientation first, the EXIF and GPS
// directories after, a thumbnail directory last.
Layout phoneLayout(bool big)
{
    Layout l;
    l.big = big;
    l.dirs = {
        {{0x010F, kAscii, 6, ascii("Apple")},
         {0x0110, kAscii, 10, ascii("iPhone 12")},
         {0x0112, kShort, 1, shortValue(big, 6)},
         {0x0132, kAscii, 20, ascii("2023:01:01 00:00:00")},
         {0x8769, kLong, 1, {}, 1},
         {0x8825, kLong, 1, {}, 2}},
        {{0x829A, kRational, 1, rationals(big, {1, 120})},
         {0x9003, kAscii, 20, ascii("2024:05:06 07:08:09")},
         {0x9004, kAscii, 20, ascii("2024:05:06 07:08:10")}},
        {{0x0001, kAscii, 2, ascii("S")},
         {0x0002, kRational, 3, rationals(big, {48, 1, 8, 1, 3000, 100})},
         {0x0003, kAscii, 2, ascii("W")},
         {0x0004, kRational, 3, rationals(big, {11, 1, 30, 1, 1500, 100})}},
        {{0x0103, kShort, 1, shortValue(big, 6)}, {0x010F, kAscii, 6, ascii("Other")}},
    };
    l.next0 = 3;
    return l;
}

struct Seen {
    bool loaded;
    QString date, device, gps;
    int angle;
    bool libexif;
};

Seen read(const QByteArray& block, PhotoExif::Parser parser)
{
    PhotoExif exif;
    exif.setParser(parser);
    const bool ok = exif.loadBlock(reinterpret_cast<const unsigned char*>(block.constData()), unsigned(block.size()));
    return {ok, exif.getDateTime(), exif.getDeviceInfo(), exif.getGPSInfo(), exif.getRotateAngle(), exif.usedLibexif()};
}

bool same(const Seen& a, const Seen& b)
{
    return a.loaded == b.loaded && a.date == b.date && a.device == b.device && a.gps == b.gps && a.angle == b.angle;
}

QString describe(const Seen& s)
{
    return QStringLiteral("loaded %1, date '%2', device '%3', gps '%4', angle %5")
        .arg(s.loaded)
        .arg(s.date, s.device, s.gps)
        .arg(s.angle);
}

} // namespace

class TestExifWalk : public QObject {
    Q_OBJECT
private slots:
    void sameAsLibexif_data();
    void sameAsLibexif();
    void everyByteChanged_data();
    void everyByteChanged();
    void givesUpOnDeepStructures();
    void filesInContainers_data();
    void filesInContainers();
    void oneReaderManyFiles();

private:
    QTemporaryDir m_dir;
};

void TestExifWalk::sameAsLibexif_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("date");  // what both must show

    for (bool big : {false, true}) {
        const QString order = big ? QStringLiteral("big-endian") : QStringLiteral("little-endian");
        auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(order + QLatin1String(": ") + QLatin1String(name))); };
        const Layout phone = phoneLayout(big);
        row("phone layout") << build(phone) << "2024:05:06 07:08:09";

        Layout l = phone;
        l.dirs[0][4].raw = 0x7fffffff;  // EXIF pointer out of the block: the rest of the directory is lost
        row("exif pointer out of the block") << build(l) << "2023:01:01 00:00:00";

        l = phone;
        l.dirs[0][4].pointsTo = 0;  // the first directory again
        row("exif pointer to the first directory") << build(l) << "2023:01:01 00:00:00";

        l = phone;
        l.dirs[1].append({0x8769, kLong, 1, {}, 1});  // EXIF directory inside itself
        l.dirs[2].append({0x8769, kLong, 1, {}, 0});
        row("directories pointing back") << build(l) << "2024:05:06 07:08:09";

        l = phone;
        l.dirs[1][1].raw = 0x7ffffff0;  // the first original date's text out of the block
        l.dirs[1].append({0x9003, kAscii, 20, ascii("2021:02:03 04:05:06")});
        row("first copy broken, second kept") << build(l) << "2021:02:03 04:05:06";

        l = phone;
        l.dirs[1].append({0x9003, kAscii, 20, ascii("2021:02:03 04:05:06")});
        row("two copies, the first kept") << build(l) << "2024:05:06 07:08:09";

        l = phone;
        l.dirs[0].append({0x9003, kAscii, 20, ascii("1999:09:09 09:09:09")});  // not recorded there
        l.dirs[1].remove(1);
        row("original date in the wrong directory") << build(l) << "2023:01:01 00:00:00";

        l = phone;
        l.dirs[1][1].type = kUndefined;
        row("original date not text") << build(l) << "2023:01:01 00:00:00";

        l = phone;
        l.dirs[1][1].data = QByteArray("2024:05:06 07:08:09XXXX");  // no terminator
        l.dirs[1][1].count = quint32(l.dirs[1][1].data.size());
        row("text without its end") << build(l) << "2024:05:06 07:08:09XXXX";

        l = phone;
        l.dirs[0][2] = {0x0112, kLong, 1, rationals(big, {8})};
        l.dirs[2][1].data = rationals(big, {48, 0, 8, 1, 3000, 100});
        row("orientation of another type, place divided by zero") << build(l) << "2024:05:06 07:08:09";

        l = phone;
        l.dirs[0][3].count = 0x40000001;  // 4 GiB of text: the size wraps
        l.dirs[1][1].count = 0;
        l.dirs[2][1].count = 0x20000001;  // eight bytes each: 8 after wrapping
        row("counts that wrap or are zero") << build(l) << QString();

        l = phone;
        l.firstOffset = 0xfff0;
        row("first directory out of the block") << build(l) << QString();

        l = phone;
        l.dirs = {{{0xBEEF, kUndefined, 4, QByteArray("abcd")}, {0x0000, 0, 0, {}}}, {}};
        l.dirs[1] = {{0x9003, kAscii, 20, ascii("2024:05:06 07:08:09")}};
        l.dirs[0].append({0x8769, kLong, 1, {}, 1});
        row("only unknown tags before the pointer") << build(l) << "2024:05:06 07:08:09";

        l = phone;
        l.dirs = {{{0xBEEF, kUndefined, 4, QByteArray("abcd")}}};
        row("no entry libexif knows") << build(l) << QString();

        // An EXIF directory of unknown tags only counts as not loaded: the
        // thumbnail directory's pointer loads it again.
        l = phone;
        l.dirs[1] = {{0xBEEF, kUndefined, 4, QByteArray("abcd")}};
        l.dirs[3].append({0x8769, kLong, 1, {}, 4});
        l.dirs.append({{0x9003, kAscii, 20, ascii("2020:10:10 10:10:10")}});
        row("exif directory loaded from the thumbnail's") << build(l) << "2020:10:10 10:10:10";

        // Directory counts larger than the block.
        QByteArray cut = build(phone);
        cut.truncate(40);
        row("cut inside the first directory") << cut << QString();

        // Offsets beyond 64 KiB are beyond what libexif reads.
        l = phone;
        l.dirs[1][1].data = ascii("2024:05:06 07:08:09") + QByteArray(70000, ' ');
        l.dirs[1][1].count = quint32(l.dirs[1][1].data.size());
        row("text beyond 64 KiB") << build(l) << "2023:01:01 00:00:00";
    }

    ExifSpec s;
    s.date = "2021:07:04 18:30:05";
    s.make = "Apple";
    s.model = "iPhone 12";
    s.gps = true;
    s.orientation = 8;
    QTest::newRow("written by libexif") << exif_fixture::exifBlock(s) << "2021:07:04 18:30:05";
}

void TestExifWalk::sameAsLibexif()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, date);
    const Seen walk = read(block, PhotoExif::Parser::WalkOnly);
    const Seen lib = read(block, PhotoExif::Parser::LibexifOnly);
    QVERIFY2(!walk.libexif, "the walk gave up on an ordinary layout");
    QVERIFY2(same(walk, lib), qPrintable(describe(walk) + QLatin1String(" | libexif: ") + describe(lib)));
    QCOMPARE(walk.date, date);
    // The normal reader answers the same.
    QVERIFY(same(read(block, PhotoExif::Parser::Walk), lib));
}

// Every byte of a whole block changed in turn: whatever the walk answers,
// libexif answers the same.
void TestExifWalk::everyByteChanged_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::newRow("little-endian") << build(phoneLayout(false));
    QTest::newRow("big-endian") << build(phoneLayout(true));
}

void TestExifWalk::everyByteChanged()
{
    QFETCH(QByteArray, block);
    int answered = 0;
    for (int i = 6; i < block.size(); ++i) {
        const char was = block[i];
        for (int v : {0x00, 0xFF, uchar(was) ^ 0x01, uchar(was) ^ 0x80, (uchar(was) + 12) & 0xFF}) {
            block[i] = char(v);
            const Seen walk = read(block, PhotoExif::Parser::WalkOnly);
            if (!walk.libexif) {
                ++answered;
                const Seen lib = read(block, PhotoExif::Parser::LibexifOnly);
                QVERIFY2(same(walk, lib), qPrintable(QStringLiteral("byte %1 = %2: ").arg(i).arg(v) + describe(walk)
                                                     + QLatin1String(" | libexif: ") + describe(lib)));
            }
        }
        block[i] = was;
    }
    QVERIFY(answered > 0);
}

// Directories chained deeper than any photo needs: the walk leaves them to
// libexif, and the normal reader still answers as libexif does.
void TestExifWalk::givesUpOnDeepStructures()
{
    Layout l;
    // IFD0 -> EXIF -> interoperability -> GPS -> EXIF ... each of count 0
    // as libexif sees it, so each may be loaded again.
    const quint16 pointers[] = {0x8769, 0xA005, 0x8825};
    for (int k = 0; k < 12; ++k)
        l.dirs.append({{0xBEEF, kUndefined, 4, QByteArray("abcd")}, {pointers[k % 3], kLong, 1, {}, k + 1}});
    l.dirs.append({{0x9003, kAscii, 20, ascii("2024:05:06 07:08:09")}});
    const QByteArray block = build(l);
    const Seen walk = read(block, PhotoExif::Parser::WalkOnly);
    QVERIFY(walk.libexif);
    QVERIFY(!walk.loaded);
    const Seen normal = read(block, PhotoExif::Parser::Walk);
    const Seen lib = read(block, PhotoExif::Parser::LibexifOnly);
    QVERIFY(normal.libexif);
    QVERIFY2(same(normal, lib), qPrintable(describe(normal) + QLatin1String(" | libexif: ") + describe(lib)));
}

// Whole files: a JPEG, a HEIC-style container keeping the block after its
// boxes (behind the four-byte offset HEIF puts in front of it), a TIFF-based
// raw file; read with the walk and with libexif alone.
void TestExifWalk::filesInContainers_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("date");
    const QByteArray le = build(phoneLayout(false));
    const QByteArray be = build(phoneLayout(true));
    QTest::newRow("jpeg") << exif_fixture::withApp1(makeJpeg(16, 16, Qt::gray), le) << "2024:05:06 07:08:09";
    QByteArray heic("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    heic += QByteArray("\0\0\x01\x00meta", 8) + QByteArray(248, '\x01');
    heic += QByteArray(100000, '\x02');  // image data first
    heic += QByteArray("\0\0\0\x06", 4) + be;
    heic += QByteArray(5000, '\x03');
    QTest::newRow("heic, block after the image data") << heic << "2024:05:06 07:08:09";
    QByteArray heicEarly = heic.left(280) + QByteArray("\0\0\0\x06", 4) + le + QByteArray(200000, '\x04');
    QTest::newRow("heic, block first") << heicEarly << "2024:05:06 07:08:09";
}

void TestExifWalk::filesInContainers()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, date);
    const QString path = m_dir.filePath(QStringLiteral("picture.bin"));
    QVERIFY(writeFile(path, file));
    PhotoExif walk;
    QVERIFY(walk.loadFromFile(path));
    QVERIFY(!walk.usedLibexif());
    PhotoExif lib;
    lib.setParser(PhotoExif::Parser::LibexifOnly);
    QVERIFY(lib.loadFromFile(path));
    QCOMPARE(walk.getDateTime(), date);
    QCOMPARE(walk.getDateTime(), lib.getDateTime());
    QCOMPARE(walk.getDeviceInfo(), lib.getDeviceInfo());
    QCOMPARE(walk.getGPSInfo(), lib.getGPSInfo());
    QCOMPARE(walk.getRotateAngle(), lib.getRotateAngle());
    QCOMPARE(walk.getGPSInfo(), QStringLiteral("-48.141667, -11.504167"));
}

// One reader, its buffer kept, goes from a large file to a small one and to
// one without metadata: nothing of an earlier file shows.
void TestExifWalk::oneReaderManyFiles()
{
    const QByteArray big = QByteArray(3 * 1024 * 1024, 'x') + build(phoneLayout(false)) + QByteArray(100, 'y');
    ExifSpec s;
    s.date = "2001:02:03 04:05:06";
    const QByteArray small = makeJpeg(8, 8, Qt::red, &s);
    const QString bigPath = m_dir.filePath(QStringLiteral("big.bin"));
    const QString smallPath = m_dir.filePath(QStringLiteral("small.jpg"));
    const QString plainPath = m_dir.filePath(QStringLiteral("plain.jpg"));
    QVERIFY(writeFile(bigPath, big));
    QVERIFY(writeFile(smallPath, small));
    QVERIFY(writeFile(plainPath, makeJpeg(8, 8, Qt::red)));
    PhotoExif exif;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(exif.loadFromFile(bigPath));
        QCOMPARE(exif.getDateTime(), QStringLiteral("2024:05:06 07:08:09"));
        QVERIFY(exif.loadFromFile(smallPath));
        QCOMPARE(exif.getDateTime(), QStringLiteral("2001:02:03 04:05:06"));
        QVERIFY(exif.getDeviceInfo().isEmpty());
        QVERIFY(!exif.loadFromFile(plainPath));
        QVERIFY(exif.getDateTime().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestExifWalk)
#include "tst_exifwalk.moc"
