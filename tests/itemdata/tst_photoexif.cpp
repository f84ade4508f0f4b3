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

private:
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

QTEST_GUILESS_MAIN(TestPhotoExif)
#include "tst_photoexif.moc"
