/*
 * Exercises the UICommonUtils helpers for free disk space, module names, cloud type codes, device
 * info text and lunar text. Qt Test runs each _data function once, then the slot of the same name
 * once per row, with init before and cleanup after every row. Two pieces of process-wide state lie
 * under the helpers: the "brand" value in the product info singleton, and the volume provider that
 * os::setVolumeProvider swaps. Rows set what they need, and init and cleanup undo it, so the
 * result of a row does not depend on the rows before it.
 */
#include "FakeVolumes.h"
#include "JxProductInfo.h"
#include "UICommonUtils.h"

#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

class TstUICommonUtils : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void checkDiskSpace_data();
    void checkDiskSpace();
    void realVolumeAnyPath();
    void moduleName_data();
    void moduleName();
    void moduleNameTranslated();
    void itemTypeFromCloudType();
    void deviceInfoText_data();
    void deviceInfoText();
    void normalizeLunarText_data();
    void normalizeLunarText();

private:
    QTemporaryDir m_dir;
    // Handed to the os layer by address, so cleanup has to detach it before its contents go.
    FakeVolumes m_vols;
};

void TstUICommonUtils::init()
{
    JxProductInfo::instance()->reset();
}

void TstUICommonUtils::cleanup()
{
    // With no provider set the real volumes are measured again, which realVolumeAnyPath relies on.
    os::setVolumeProvider(nullptr);
    // Every row adds the same "vol" path, so an entry left here would meet the next row's figures.
    m_vols.vols.clear();
}

void TstUICommonUtils::checkDiskSpace_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<quint64>("free");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<qint64>("need");
    QTest::addColumn<bool>("expected");
    // The comparison is strict: 1000 bytes free do not satisfy a need of 1000, 1001 do.
    QTest::newRow("free equals need") << true << quint64(1000) << "" << qint64(1000) << false;
    QTest::newRow("one byte more") << true << quint64(1001) << "" << qint64(1000) << true;
    QTest::newRow("unknown never blocks") << false << quint64(0) << "" << qint64(1000) << true;
    // Nothing is registered for "/a/b" itself; the 500 bytes of the volume at the root above it
    // must be found.
    QTest::newRow("folder not made yet") << true << quint64(500) << "/a/b" << qint64(1000) << false;
    // A negative need counts as zero: 10 > 0 passes, and in the next row 0 > 0 fails. A plain
    // signed comparison would let 0 > -1 pass, and -1 cast to unsigned would be too large for the
    // 10 bytes.
    QTest::newRow("negative need, space left") << true << quint64(10) << "" << qint64(-1) << true;
    QTest::newRow("negative need, volume full") << true << quint64(0) << "" << qint64(-1) << false;
    // Read as signed, this figure is negative and would fail against a need of 1.
    QTest::newRow("huge free, unsigned") << true << quint64(0xF000000000000000ULL) << "" << qint64(1) << true;
}

void TstUICommonUtils::checkDiskSpace()
{
    QFETCH(bool, known);
    QFETCH(quint64, free);
    QFETCH(QString, sub);
    QFETCH(qint64, need);
    QFETCH(bool, expected);
    const QString root = m_dir.filePath("vol");
    m_vols.add(root, free, known);
    os::setVolumeProvider(&m_vols);
    QCOMPARE(UICommonUtils::checkDiskSpace(root + sub, need), expected);
    // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
    // fails the check below.
    bool k = !known;
    QCOMPARE(UICommonUtils::freeDiskSpace(root + sub, &k), known ? free : quint64(0));
    QCOMPARE(k, known);
    // An empty path is never known and never blocks.
    k = true;
    QCOMPARE(UICommonUtils::freeDiskSpace(QString(), &k), quint64(0));
    QVERIFY(!k);
    QVERIFY(UICommonUtils::checkDiskSpace(QString(), need));
}

void TstUICommonUtils::realVolumeAnyPath()
{
    // The real volumes: a folder that does not exist yet is measured on the
    // volume of its nearest existing parent.
    bool known = false;
    const QString missing = m_dir.filePath("not/made/yet");
    QVERIFY(UICommonUtils::freeDiskSpace(missing, &known) > 0);
    QVERIFY(known);
    QVERIFY(UICommonUtils::checkDiskSpace(missing, 0));
    // This also shows that the volume was really measured, since an unknown one would let the
    // largest need pass.
    QVERIFY(!UICommonUtils::checkDiskSpace(missing, std::numeric_limits<qint64>::max()));
    QVERIFY(!UICommonUtils::systemVolumeRoot().isEmpty());
    QVERIFY(QDir::homePath().startsWith(UICommonUtils::systemVolumeRoot()));
}

void TstUICommonUtils::moduleName_data()
{
    QTest::addColumn<QString>("brand");
    QTest::addColumn<int>("job");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Velmor recover") << "Velmor" << 0 << "Data Recovery";
    QTest::newRow("Torvik fix") << "Torvik" << 1 << "System Repair";
    QTest::newRow("Corvane backup") << "Corvane" << 2 << "Backup & Restore";
    QTest::newRow("Pellix recover") << "Pellix" << 0 << "Data Recovery";
    // Names exist for jobs 0 to 2; 3 and -1 give an empty string, not a default name.
    QTest::newRow("more tools") << "Lumera" << 3 << "";
    QTest::newRow("no job") << "Zandor" << -1 << "";
    // The brand is matched by exact case: "Velmor" with the same job gives "Data Recovery".
    QTest::newRow("lower-case brand") << "velmor" << 0 << "";
    QTest::newRow("unknown brand") << "Acme" << 1 << "";
}

void TstUICommonUtils::moduleName()
{
    QFETCH(QString, brand);
    QFETCH(int, job);
    QFETCH(QString, expected);
    JxProductInfo::instance()->setValue("brand", brand);
    QCOMPARE(UICommonUtils::moduleName(job), expected);
}

namespace {
class KeyTranslator : public QTranslator {
public:
    // The base class reports empty while no translation file is loaded, and none is loaded here.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "UICommonUtils" && QByteArray(source) == "Torvik_win_Fix")
            return QString::fromUtf8("Réparation du système");
        // A null string means "no translation", and Qt then hands back the source text, here the
        // key. The English name must therefore come from moduleName, not from the translator.
        return QString();
    }
};
}

void TstUICommonUtils::moduleNameTranslated()
{
    // A translation of the key wins; other keys fall back to English.
    KeyTranslator tr;
    QCoreApplication::installTranslator(&tr);
    JxProductInfo::instance()->setValue("brand", "Torvik");
    QCOMPARE(UICommonUtils::moduleName(1), QString::fromUtf8("Réparation du système"));
    QCOMPARE(UICommonUtils::moduleName(0), QString("Data Recovery"));
    // The translator is a local, so it must leave the application before it dies. If a check above
    // fails and returns early, the QTranslator destructor removes it.
    QCoreApplication::removeTranslator(&tr);
}

void TstUICommonUtils::itemTypeFromCloudType()
{
    // The index is the cloud code, the value the item type. Codes 1 to 9 map to the code plus one,
    // then the order jumps: 10 gives 13, 15 gives 19, 16 gives 11.
    const int expected[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 19, 11, 12, 18};
    QSet<int> seen;
    for (int code = 0; code < 19; ++code) {
        const int t = UICommonUtils::itemTypeFromCloudType(code);
        QCOMPARE(t, expected[code]);
        QVERIFY(t != 1); // nothing maps to photo stream
        seen.insert(t);
    }
    // 19 codes give 19 different types, so no two codes share one.
    QCOMPARE(seen.size(), 19);
    QCOMPARE(UICommonUtils::itemTypeFromCloudType(19), -1);
    QCOMPARE(UICommonUtils::itemTypeFromCloudType(-1), -1);
    QCOMPARE(UICommonUtils::itemTypeFromCloudType(-5), -1);
}

void TstUICommonUtils::deviceInfoText_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("withDate");
    QTest::newRow("all set") << QStringList{"My iPhone", "iPhone 12", "16.1", "F2LX"} << "2024-05-01"
                             << "Device Name: My iPhone\nType: iPhone 12\niOS Version: 16.1\nSerial Number: F2LX"
                             << "Device Name: My iPhone\nType: iPhone 12\niOS Version: 16.1\nSerial Number: F2LX\n"
                                "Latest Backup Date: 2024-05-01";
    // One filled value is enough to print all four lines, with "--" for the empty ones. An empty
    // date adds no line and no trailing newline.
    QTest::newRow("only serial") << QStringList{"", "", "", "F2LX"} << ""
                                 << "Device Name: --\nType: --\niOS Version: --\nSerial Number: F2LX"
                                 << "Device Name: --\nType: --\niOS Version: --\nSerial Number: F2LX";
    // With no device value at all the text stays empty, even though a date is given.
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << "2024-05-01" << "" << "";
}

void TstUICommonUtils::deviceInfoText()
{
    QFETCH(QStringList, values);
    QFETCH(QString, date);
    QFETCH(QString, text);
    QFETCH(QString, withDate);
    QCOMPARE(UICommonUtils::deviceInfoText(values[0], values[1], values[2], values[3]), text);
    QCOMPARE(UICommonUtils::deviceInfoTextWithBackupDate(values[0], values[1], values[2], values[3], date), withDate);
}

void TstUICommonUtils::normalizeLunarText_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("mixed") << QString::fromUtf8("闰四月 冬月 腊月初八") << QString::fromUtf8("閏四月 十一月 十二月初八");
    // Each occurrence is replaced, also without the month character after it.
    QTest::newRow("repeated") << QString::fromUtf8("冬冬") << QString::fromUtf8("十一十一");
    QTest::newRow("none") << QString::fromUtf8("三月初三 abc") << QString::fromUtf8("三月初三 abc");
}

void TstUICommonUtils::normalizeLunarText()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    UICommonUtils::normalizeLunarText(in);
    QCOMPARE(in, out);
}

QTEST_MAIN(TstUICommonUtils)
#include "tst_uicommonutils.moc"
