/*
 * Checks the CCommonUtils helpers for picture paths, dates, file sizes, surrogate pairs and value
 * ordering against tables of expected results. Each slot runs once for every row its _data partner
 * adds, and QFETCH reads the columns back by name, so names and types must agree in both. The
 * picture rows also depend on the files initTestCase writes into a temporary folder. The other
 * groups need no files.
 */
#include "CCommonUtils.h"
#include "ResourcePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstCommonUtils : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void picturePath_data();
    void picturePath();
    void dateBases_data();
    void dateBases();
    void fileSize_data();
    void fileSize();
    void surrogates_data();
    void surrogates();
    void lessThan_data();
    void lessThan();

private:
    // Lives as long as the test object, so the pictures stay on disk for all the rows, and its
    // destructor removes the folder.
    QTemporaryDir m_dir;
};

void TstCommonUtils::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Qt Test runs initTestCase before any other test, so the variable is set before the first
    // path is resolved.
    qputenv("KALDERON_RESOURCES", m_dir.path().toLocal8Bit());
    QDir(m_dir.path()).mkpath("skins/default/images");
    QDir(m_dir.path()).mkpath("images");
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(m_dir.filePath("skins/default/images/both.png")));
    // both.png exists in the skin folder and in the plain one, while shared.png exists only in the
    // plain one. That is what lets the rows tell skin first from the fallback.
    img.fill(Qt::blue);
    QVERIFY(img.save(m_dir.filePath("images/both.png")));
    QVERIFY(img.save(m_dir.filePath("images/shared.png")));
    QFile bad(m_dir.filePath("images/broken.png"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The text reaches the disk at the latest when bad goes out of scope and closes the file,
    // before any row reads it.
    bad.write("not a picture");
}

void TstCommonUtils::picturePath_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QString>("path");     // relative to the resources folder, "" none
    QTest::addColumn<bool>("loads");
    QTest::newRow("skin first") << "images/both.png" << "skins/default/images/both.png" << true;
    QTest::newRow("then resources") << "images/shared.png" << "images/shared.png" << true;
    QTest::newRow("url()") << "url(images/shared.png)" << "images/shared.png" << true;
    QTest::newRow("url() with quotes") << "url('images/shared.png')" << "images/shared.png" << true;
    QTest::newRow("quoted") << "\"images/shared.png\"" << "images/shared.png" << true;
    // No test picks a skin, so this row relies on default being the current one.
    QTest::newRow("%SKIN%") << "%SKIN%/images/both.png" << "skins/default/images/both.png" << true;
    QTest::newRow("blanks around") << "  images/shared.png " << "images/shared.png" << true;
    QTest::newRow("missing") << "images/none.png" << "" << false;
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("empty url()") << "url()" << "" << false;
    QTest::newRow("missing resource") << ":/nothing.png" << "" << false;
    // The path is found because the file exists, but decoding fails. This is why path and loads
    // are separate columns.
    QTest::newRow("file that is no picture") << "images/broken.png" << "images/broken.png" << false;
}

void TstCommonUtils::picturePath()
{
    QFETCH(QString, spec);
    QFETCH(QString, path);
    QFETCH(bool, loads);
    // QCOMPARE treats a null and an empty QString as equal, so rows without a path accept either.
    const QString expected = path.isEmpty() ? QString() : resourcepaths::resourcesPath() + "/" + path;
    QCOMPARE(CCommonUtils::resolvePicturePath(spec), expected);
    QCOMPARE(!CCommonUtils::getPixmapFromString(spec).isNull(), loads);
    // An absolute path stands for itself.
    if (!path.isEmpty())
        QCOMPARE(CCommonUtils::resolvePicturePath(expected), expected);
}

void TstCommonUtils::dateBases_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<double>("value");
    QTest::addColumn<QDateTime>("utc");
    const QDateTime y2001(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("2001: zero") << "2001" << 0.0 << y2001;
    // 86400.25 s is one day and 250 ms, hence 86400250 ms.
    QTest::newRow("2001: fractions kept to the millisecond") << "2001" << 86400.25 << y2001.addMSecs(86400250);
    QTest::newRow("2001: before the base") << "2001" << -86400.0 << y2001.addDays(-1);
    QTest::newRow("2001: seconds of 2020") << "2001" << 600000000.0 << y2001.addSecs(600000000);
    // The same moment as the row above, given as 6e17. The call names no unit, so the size of the
    // number alone must tell nanoseconds from seconds.
    QTest::newRow("2001: nanoseconds of 2020") << "2001" << 600000000.0e9 << y2001.addSecs(600000000);
    // Near 6e17 a double holds only multiples of 128, so the value is up to 64 ns off and must
    // still come out at exactly 123 ms.
    QTest::newRow("2001: nanoseconds with a fraction") << "2001" << 600000000123000000.0 << y2001.addMSecs(600000000123LL);
    QTest::newRow("Unix: zero") << "unix" << 0.0 << QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    // 1970 to 2001 is 11323 days, and 11323 * 86400 = 978307200.
    QTest::newRow("Unix: 2001") << "unix" << 978307200.0 << y2001;
}

void TstCommonUtils::dateBases()
{
    QFETCH(QString, base);
    QFETCH(double, value);
    QFETCH(QDateTime, utc);
    const QDateTime dt = base == "2001" ? CCommonUtils::buildDateTimeBase2001(value)
                                        : CCommonUtils::buildDateTimeBaseUnix(qint64(value));
    // QDateTime equality compares moments whatever the time spec, so the next check alone would
    // not notice a result left in UTC.
    QCOMPARE(dt.timeSpec(), Qt::LocalTime);
    QCOMPARE(dt.toUTC(), utc);
}

void TstCommonUtils::fileSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("below 1 K") << qint64(1023) << "1023 B";
    QTest::newRow("1 K") << qint64(1024) << "1.00 KB";
    QTest::newRow("1.5 K") << qint64(1536) << "1.50 KB";
    QTest::newRow("1 M") << qint64(1024 * 1024) << "1.00 MB";
    // 4.7 * 1024^3 is 5046586572.8, rounded up to a whole byte.
    QTest::newRow("4.7 G") << qint64(5046586573LL) << "4.70 GB";
    // 2^63 - 1 bytes is just under 8 * 2^60 and rounds to 8.00, so the units must reach EB.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "8.00 EB";
    QTest::newRow("negative") << qint64(-5) << "0 B";
}

void TstCommonUtils::fileSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(CCommonUtils::fileSizeToString(bytes), text);
}

void TstCommonUtils::surrogates_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    const QChar hi(0xd83d), lo(0xde00);   // U+1F600 as a pair
    const QString pair = QString(hi) + lo;
    QTest::newRow("plain text") << "abc" << "abc";
    QTest::newRow("whole pair kept") << "a" + pair + "b" << "a" + pair + "b";
    QTest::newRow("lone high at the end") << "ab" + QString(hi) << "ab";
    QTest::newRow("lone low at the start") << QString(lo) + "ab" << "ab";
    // The first high is followed by another high, not a low, so it goes. The second one starts a
    // whole pair and stays.
    QTest::newRow("high before a pair") << "a" + QString(hi) + pair << "a" + pair;
    QTest::newRow("reversed pair") << "a" + QString(lo) + QString(hi) + "b" << "ab";
    QTest::newRow("empty") << "" << "";
}

void TstCommonUtils::surrogates()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(CCommonUtils::normalizeStringForSurrogate(in), out);
}

void TstCommonUtils::lessThan_data()
{
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<bool>("less");
    // Checking both directions tells equal values (false, false) from ordered ones.
    QTest::addColumn<bool>("greater");   // b < a
    const QDateTime t(QDate(2020, 5, 1), QTime(10, 0), Qt::UTC);
    QTest::newRow("ints numerically") << QVariant(2) << QVariant(10) << true << false;
    QTest::newRow("equal ints") << QVariant(7) << QVariant(7) << false << false;
    // Rounding 2.5 to an int would give 3 and make the two equal.
    QTest::newRow("double and int") << QVariant(2.5) << QVariant(3) << true << false;
    QTest::newRow("large sizes") << QVariant(qint64(5000000000LL)) << QVariant(qint64(40000000000LL)) << true << false;
    // Converted to unsigned, -1 would become the largest quint64 and sort last. The next row is
    // the reverse: 2^63 read as signed would turn negative.
    QTest::newRow("negative and unsigned") << QVariant(qint64(-1)) << QVariant(quint64(5)) << true << false;
    QTest::newRow("huge unsigned and signed") << QVariant(quint64(1) << 63) << QVariant(qint64(5)) << false << true;
    QTest::newRow("dates by time") << QVariant(t) << QVariant(t.addSecs(1)) << true << false;
    // Midnight UTC on 30 April is 34 hours before t, so the order holds whichever time zone the
    // bare date is read in.
    QTest::newRow("date and date-time") << QVariant(QDate(2020, 4, 30)) << QVariant(t) << true << false;
    QTest::newRow("text naturally") << QVariant("file2") << QVariant("file10") << true << false;
    QTest::newRow("text without case") << QVariant("apple") << QVariant("Banana") << true << false;
    QTest::newRow("same text other case") << QVariant("abc") << QVariant("ABC") << false << false;
    QTest::newRow("invalid first") << QVariant() << QVariant(0) << true << false;
    // A value must not be less than itself, or sorting with this comparison is undefined.
    QTest::newRow("two invalid") << QVariant() << QVariant() << false << false;
}

void TstCommonUtils::lessThan()
{
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(bool, less);
    QFETCH(bool, greater);
    QCOMPARE(CCommonUtils::itemValueLessThan(a, b), less);
    QCOMPARE(CCommonUtils::itemValueLessThan(b, a), greater);
}

// QPixmap needs a GUI application object, which this macro creates when Qt Gui or Widgets is
// linked.
QTEST_MAIN(TstCommonUtils)
#include "tst_commonutils.moc"
