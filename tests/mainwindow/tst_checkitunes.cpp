/*
 * Checks which iTunes version the program finds and how it judges that version against a required
 * one. A test fills the tables of FakeLocator, installs it with setLocator and calls
 * isiTunesOlderThan, which walks the candidate files and keeps the numbers that installedMajor and
 * installedMinor then return. The installed locator and the kept numbers outlive a test row, so
 * cleanup has to reset both before the next one.
 */
#include "CheckiTunes.h"

#include <QHash>
#include <QtTest>

namespace {
// A Windows-like system: registry values and file versions from tables.
class FakeLocator : public ITunesLocator {
public:
    QHash<QString, QString> registry; // "root|subkey|value" -> text
    QHash<QString, QPair<int, int>> versions;
    QString typeLibKey;
    // Paths in the order they were asked for, misses included; the size of this list is what the
    // candidate walk is measured by.
    QStringList filesRead;

    bool hasITunesConcept() const override { return true; }
    QString typeLibRegistryKey(const QString&) override { return typeLibKey; }
    bool readRegistryString(const QString& root, const QString& subkey, const QString& value, QString& out) override
    {
        const QString k = root + '|' + subkey + '|' + value;
        if (!registry.contains(k))
            return false;
        out = registry.value(k);
        return true;
    }
    bool readFileMajorMinor(const QString& path, int& major, int& minor) override
    {
        // Noted before the lookup, so a file that has no version still counts as a read.
        filesRead << path;
        if (!versions.contains(path))
            return false;
        major = versions[path].first;
        minor = versions[path].second;
        return true;
    }
};

// The text ends in a bar because the value name is empty; it must match what readRegistryString
// joins together, or the command is never found.
const QString kCommandKey = "HKCR|Applications\\iTunes.exe\\shell\\open\\command|";
const QString kPf = "C:\\Program Files\\iTunes\\iTunes.exe";
const QString kPf86 = "C:\\Program Files (x86)\\iTunes\\iTunes.exe";
} // namespace

class TstCheckiTunes : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void commandSplitting_data();
    void commandSplitting();
    void candidateWalk_data();
    void candidateWalk();
    void comparison_data();
    void comparison();
    void releaseKeepsNumbers();
    void systemWithoutITunesIsNewEnough();
};

// Runs after each test function and each data row. Releasing alone does not forget the found
// version (releaseKeepsNumbers relies on that), so it is reset separately. The fake was a local of
// the test and is gone by now, so its pointer must not stay installed.
void TstCheckiTunes::cleanup()
{
    releaseCheckiTunes();
    checkitunes::resetInstalledVersion();
    checkitunes::setLocator(nullptr);
}

void TstCheckiTunes::commandSplitting_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path");
    QTest::newRow("quoted with argument") << "\"C:\\a\\iTunes.exe\" \"%1\"" << "C:\\a\\iTunes.exe";
    QTest::newRow("no quotes") << "C:\\a\\iTunes.exe" << "C:\\a\\iTunes.exe";
    QTest::newRow("only quotes") << "\"\"" << "";
    QTest::newRow("empty") << "" << "";
}

void TstCheckiTunes::commandSplitting()
{
    QFETCH(QString, command);
    QFETCH(QString, path);
    QCOMPARE(CheckiTunes::commandProgramPath(command), path);
}

void TstCheckiTunes::candidateWalk_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("files");      // path=major.minor
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("reads");
    // The minor number 5 is not zero, so the walk stops after one read and the 11.4 in the default
    // folder is never looked at.
    QTest::newRow("first read with minor ends the walk") << "\"D:\\it\\iTunes.exe\" \"%1\"" << QStringList{"D:\\it\\iTunes.exe=12.5", kPf + "=11.4"} << 12 << 5 << 1;
    // A minor number of zero does not end the walk: all four candidates are read, and 12.0 stays
    // because nothing better turns up.
    QTest::newRow("x.0 found first and nothing later") << "\"D:\\it\\iTunes.exe\"" << QStringList{"D:\\it\\iTunes.exe=12.0"} << 12 << 0 << 4;
    // The later 11.4 wins over 12.0 although it is lower, because its minor number is not zero.
    QTest::newRow("x.0 replaced by a later read") << "\"D:\\it\\iTunes.exe\"" << QStringList{"D:\\it\\iTunes.exe=12.0", kPf86 + "=11.4"} << 11 << 4 << 4;
    QTest::newRow("nothing anywhere") << "" << QStringList{} << 0 << 0 << 4;
    // Without a command in the registry, the default folder is reached with the third read.
    QTest::newRow("default folder") << "" << QStringList{kPf + "=12.9"} << 12 << 9 << 3;
}

void TstCheckiTunes::candidateWalk()
{
    QFETCH(QString, command);
    QFETCH(QStringList, files);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, reads);
    FakeLocator loc;
    if (!command.isEmpty())
        loc.registry.insert(kCommandKey, command);
    for (const QString& f : files) {
        // Cuts at the last equals sign: "...iTunes.exe=11.4" gives the path and "11.4", which
        // becomes the pair 11 and 4.
        const int eq = f.lastIndexOf('=');
        const QStringList v = f.mid(eq + 1).split('.');
        loc.versions.insert(f.left(eq), {v[0].toInt(), v[1].toInt()});
    }
    checkitunes::setLocator(&loc);
    // Called for the walk it sets off; its answer, and so the numbers passed in, do not matter
    // here.
    isiTunesOlderThan(1, 0);
    QCOMPARE(CheckiTunes::installedMajor(), major);
    QCOMPARE(CheckiTunes::installedMinor(), minor);
    QCOMPARE(loc.filesRead.size(), reads);
}

void TstCheckiTunes::comparison_data()
{
    QTest::addColumn<int>("iMajor");
    QTest::addColumn<int>("iMinor");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("older");
    QTest::newRow("12.5 vs 11.4") << 12 << 5 << 11 << 4 << false;
    QTest::newRow("12.5 vs 12.6") << 12 << 5 << 12 << 6 << true;
    QTest::newRow("12.5 vs 12.5") << 12 << 5 << 12 << 5 << false;
    // With nothing installed the version counts as 0.0, which is older than 10.7.
    QTest::newRow("none vs 10.7") << 0 << 0 << 10 << 7 << true;
}

void TstCheckiTunes::comparison()
{
    QFETCH(int, iMajor);
    QFETCH(int, iMinor);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, older);
    FakeLocator loc;
    // A major number of zero stands for no iTunes, so no file gets a version.
    if (iMajor)
        loc.versions.insert(kPf, {iMajor, iMinor});
    checkitunes::setLocator(&loc);
    QCOMPARE(isiTunesOlderThan(major, minor), older);
}

void TstCheckiTunes::releaseKeepsNumbers()
{
    FakeLocator loc;
    loc.versions.insert(kPf, {12, 3});
    checkitunes::setLocator(&loc);
    QVERIFY(!isiTunesOlderThan(11, 4));
    releaseCheckiTunes();
    QCOMPARE(CheckiTunes::installedMajor(), 12);
    QCOMPARE(CheckiTunes::installedMinor(), 3);
}

void TstCheckiTunes::systemWithoutITunesIsNewEnough()
{
    // The system's own locator: no iTunes exists, the device service needs none.
    QVERIFY(!isiTunesOlderThan(10, 7));
    QVERIFY(!isiTunesOlderThan(11, 4));
}

QTEST_GUILESS_MAIN(TstCheckiTunes)
#include "tst_checkitunes.moc"
