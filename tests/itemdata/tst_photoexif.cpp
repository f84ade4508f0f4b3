/*
 * Writes small image and binary files into a temporary folder, loads each with PhotoExif and
 * compares the date, device, GPS text and rotation angle it reports. The JPEGs and raw EXIF blocks
 * come from the fixture helpers, filled from an ExifSpec. Qt Test pairs each data slot with the
 * test of the same name and runs that test once per row. Loading must also return false, with the
 * getters emptied, when a file has no usable metadata.
 */
#include "ExifFixture.h"
#include "PhotoExif.h"

#include <QTemporaryDir>
#include <QtTest>

class TestPhotoExif : public QObject {
    Q_OBJECT
private slots:
    void readsFields();
    void rotation_data();
    void rotation();
    void emptyOnMissingOrBroken_data();
    void emptyOnMissingOrBroken();
    void findsBlockAnywhere_data();
    void findsBlockAnywhere();

private:
    // Shared by all tests and rows, so file names must not clash by accident; missing.jpg must
    // never be created here, as two tests rely on its absence.
    QTemporaryDir m_dir;
};

void TestPhotoExif::readsFields()
{
    ExifSpec s;
    s.date = "2021:07:04 18:30:05";
    s.make = "Apple";
    s.model = "iPhone 12";
    s.gps = true;
    const QString path = m_dir.filePath("full.jpg");
    QVERIFY(writeFile(path, makeJpeg(40, 30, Qt::blue, &s)));
    QVERIFY(!QImage(path).isNull()); // still a valid JPEG
    PhotoExif exif;
    QVERIFY(exif.loadFromFile(path));
    QCOMPARE(exif.getDateTime(), QStringLiteral("2021:07:04 18:30:05"));
    QCOMPARE(exif.getDeviceInfo(), QStringLiteral("Apple iPhone 12"));
    // Latitude comes first, with six decimals, and a western longitude is negative.
    QCOMPARE(exif.getGPSInfo(), QStringLiteral("37.500000, -122.250000"));
    QCOMPARE(exif.getRotateAngle(), 0);

    // A later file without metadata leaves nothing of the previous one.
    const QString plain = m_dir.filePath("plain.jpg");
    QVERIFY(writeFile(plain, makeJpeg(10, 10, Qt::green)));
    QVERIFY(!exif.loadFromFile(plain));
    QVERIFY(exif.getDateTime().isEmpty());
    QVERIFY(exif.getDeviceInfo().isEmpty());
    QVERIFY(exif.getGPSInfo().isEmpty());
}

void TestPhotoExif::rotation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("angle");
    // These are the four EXIF orientations without mirroring; the angle is the clockwise turn that
    // sets the picture upright, so 6 gives 90.
    QTest::newRow("upright") << 1 << 0;
    QTest::newRow("upside down") << 3 << 180;
    QTest::newRow("turned right") << 6 << 90;
    QTest::newRow("turned left") << 8 << 270;
}

void TestPhotoExif::rotation()
{
    QFETCH(int, orientation);
    QFETCH(int, angle);
    ExifSpec s;
    s.orientation = orientation;
    const QString path = m_dir.filePath(QStringLiteral("rot%1.jpg").arg(orientation));
    QVERIFY(writeFile(path, makeJpeg(20, 10, Qt::white, &s)));
    PhotoExif exif;
    QVERIFY(exif.loadFromFile(path));
    QCOMPARE(exif.getRotateAngle(), angle);
    QVERIFY(exif.getDateTime().isEmpty()); // nothing invented
}

void TestPhotoExif::emptyOnMissingOrBroken_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no exif") << makeJpeg(10, 10, Qt::red);
    QTest::newRow("broken exif") << makeJpeg(10, 10, Qt::red, nullptr, true);
    QTest::newRow("not an image") << QByteArray("hello, this is text\n");
    QTest::newRow("empty") << QByteArray();
    // The explicit length 10 keeps the embedded zero bytes; without it the array would end after
    // "Exif".
    QTest::newRow("header only") << QByteArray("Exif\0\0MM\0*", 10);
}

void TestPhotoExif::emptyOnMissingOrBroken()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath("x.bin");
    QVERIFY(writeFile(path, bytes));
    PhotoExif exif;
    QVERIFY(!exif.loadFromFile(path));
    QCOMPARE(exif.getRotateAngle(), 0);
    QVERIFY(exif.getDateTime().isEmpty());
    QVERIFY(exif.getGPSInfo().isEmpty());
    QVERIFY(!exif.loadFromFile(m_dir.filePath("missing.jpg")));
}

// The block is found wherever a file keeps it: after other segments that
// fill the first piece read, across the borders of the pieces, deep inside a
// container, and a reused reader forgets the previous file.
void TestPhotoExif::findsBlockAnywhere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    ExifSpec s;
    s.date = "2020:03:29 01:30:00";
    s.model = "iPhone 15";
    const QByteArray block = exif_fixture::exifBlock(s);
    const QByteArray jpeg = makeJpeg(16, 16, Qt::gray);
    // The count is also the block's offset in the file, and the tail keeps the block from ending
    // it.
    auto padded = [&](int before) {
        return QByteArray(before, 'x') + block + QByteArray(5000, 'y');
    };
    // An APP2 segment of 65,000 bytes in front of the EXIF segment.
    QByteArray app2 = QByteArray("\xFF\xE2", 2);
    // A JPEG segment length is big-endian and counts its own two bytes: 0xFDEA is 65002, that is
    // 65000 + 2.
    app2.append(char(0xFD)).append(char(0xEA)).append(QByteArray(65000, 'p'));
    QByteArray late = exif_fixture::withApp1(jpeg, block);
    // Offset 2 is just behind the start-of-image marker, so this segment precedes the EXIF one.
    late.insert(2, app2);
    QTest::newRow("jpeg, segment after a large one") << late;
    // The block starts at 16381, leaving three of its bytes before the 16384 border and the rest
    // behind it.
    QTest::newRow("header across the first look") << padded(16 * 1024 - 3);
    QTest::newRow("header just after the first look") << padded(16 * 1024 + 1);
    QTest::newRow("header across the first piece") << padded(64 * 1024 - 3);
    // A camera's segment longer than the first look: read on to its end.
    QByteArray longSegment = exif_fixture::exifBlock(s);
    longSegment += QByteArray(30000, 'm');
    QTest::newRow("segment longer than the first look") << exif_fixture::withApp1(jpeg, longSegment);
    QTest::newRow("header across a 1 MiB border") << padded(1024 * 1024 - 7);
    QTest::newRow("deep in a container") << padded(3 * 1024 * 1024 + 123);
    // 70000 bytes of filler pass the 64 KiB border, and nothing follows the block, so finding it
    // cannot depend on trailing data.
    QTest::newRow("block ends the file") << QByteArray(70000, 'z') + block;
}

void TestPhotoExif::findsBlockAnywhere()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath("anywhere.bin");
    QVERIFY(writeFile(path, bytes));
    PhotoExif exif;
    QVERIFY(exif.loadFromFile(path));
    QCOMPARE(exif.getDateTime(), QStringLiteral("2020:03:29 01:30:00"));
    QCOMPARE(exif.getDeviceInfo(), QStringLiteral("iPhone 15"));
    QVERIFY(!exif.loadFromFile(m_dir.filePath("missing.jpg")));
    QVERIFY(exif.getDateTime().isEmpty());
}

// No GUI application is created; the QImage work here needs no window system.
QTEST_GUILESS_MAIN(TestPhotoExif)
#include "tst_photoexif.moc"
