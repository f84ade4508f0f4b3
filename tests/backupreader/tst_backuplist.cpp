// The backup list and the plain (unencrypted) reading of backup folders.

#include "BackupFixture.h"
#include "BackupManifest.h"
#include "BackupPath.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "FileFilterConfiguration.h"
#include "Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace BackupFixture;

// Writes small backup folders to disk with the fixture's write(), trims or damages some of them,
// and checks how CiTunesBackupManager lists them and how CiTunesBackup and BackupManifest read
// them. A reading test usually goes through parseFromPath(), setTmpPathForRecovery() and
// loadManifest(), then looks entries up in manifest() and passes them to extractFile(). The
// manager, the log and the file filter are shared by the whole process, so init() and cleanup()
// reset the first two around each test, and the filter test loads its rules itself. The last tests
// cover path checks, model names, filter rules and split progress. Status is made a metatype
// because parseResults() carries it in a data column.
Q_DECLARE_METATYPE(CiTunesBackup::Status)

namespace {

// Sets the values the list shows and leaves the other options at the fixture's defaults, which
// callers may change before write(). The files are assigned, not appended, so the backup holds
// exactly this one entry and a test that opens it can look up HomeDomain, Library/SMS/sms.db.
Options device(const QString& udid, const QString& name, const QString& type, const QDateTime& date)
{
    Options o;
    o.udid = udid;
    o.deviceName = name;
    o.productType = type;
    o.lastBackupDate = date;
    o.files = {{QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), QByteArray("sms-content")}};
    return o;
}

// Fixes the time at noon UTC, so utc(2013, 5, 1) is the same instant in whatever time zone the
// tests run.
QDateTime utc(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC);
}

// Gives empty bytes both for an empty file and for one that cannot be opened. Comparing with
// expected content that is not empty therefore also catches a file that was not written.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records the progress a reader reports.
class Recorder : public CIProgressCallback
{
public:
    // Keeps each range in call order, so a test can see not just the last value but also a range
    // that should not have arrived.
    void setRange(int max) override { ranges << max; m_range = max; }
    int range() const override { return m_range; }
    // The step is added before the stop is decided, so the refused step counts too. With stopAfter
    // = 2 the first call gives 1 < 2 and goes on, the second 2 < 2 and stops. With stopAfter = 0
    // the condition ends early and calls is not raised.
    bool advance(double step) override { total += step; return !stopAfter || ++calls < stopAfter; }
    // Counts the calls, so that finishing twice can be told from finishing once.
    bool finish() override { ++finished; return true; }
    QList<int> ranges;
    int m_range = 0;
    double total = 0;
    int finished = 0;
    // 0 means the recorder does not ask for a stop; otherwise it is the number of the advance()
    // call that first returns false.
    int stopAfter = 0;
    int calls = 0;
};

// Every file under `folder` with its size, time and a hash of its bytes.
QStringList folderState(const QString& folder)
{
    QStringList out;
    // Folders and hidden entries are listed too, so an empty folder or a dot file left behind
    // changes the result. The top folder itself is not in the list.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        // The time in milliseconds shows a file that was rewritten with the same bytes, which size
        // and hash would miss. Folders get an empty hash, since there are no bytes to read.
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(fi.filePath(), QString::number(fi.size()),
                        QString::number(fi.lastModified().toMSecsSinceEpoch()),
                        fi.isFile() ? QString::fromLatin1(QCryptographicHash::hash(readFile(fi.filePath()),
                                                                                   QCryptographicHash::Sha1)
                                                              .toHex())
                                    : QString());
    }
    // QDirIterator promises no order, so two listings of an unchanged folder can be compared only
    // after sorting.
    out.sort();
    return out;
}

} // namespace

// Qt Test runs each slot once, or once for each row of its _data slot, with init() and cleanup()
// around every run. The _data slots are called before init(), when m_dir is null, so they must not
// use it; rows carry a kind and the test builds the folders from it.
class TstBackupList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listShowsValuesFromTheBackupFilesNewestFirst();
    void infoPlistAsITunesWritesIt();
    void deviceFactsFromManifestWhenInfoPlistIsBroken_data();
    void deviceFactsFromManifestWhenInfoPlistIsBroken();
    void badFoldersAreSkippedWithALogLine_data();
    void badFoldersAreSkippedWithALogLine();
    void defaultRootsAreTheUsualPlacesThatExist();
    void parseResults_data();
    void parseResults();
    void partialCopyIsListedAndRead();
    void manifestIsReadFromAPrivateCopy_data();
    void manifestIsReadFromAPrivateCopy();
    void damagedManifestFailsCleanly_data();
    void damagedManifestFailsCleanly();
    void manifestRowsOfUnusualTypesReadAsBefore();
    void plainManifestIsReadInPlaceUntouched_data();
    void plainManifestIsReadInPlaceUntouched();
    void lookupsFindTheLastListing_data();
    void lookupsFindTheLastListing();
    void hostileManifestPathsNeverReachTheFileSystem();
    void safePaths_data();
    void safePaths();
    void deviceTypeNames();
    void fileFilterRules_data();
    void fileFilterRules();
    void subProgressSplitsTheParent();

private:
    // Owned here: made by init(), deleted by cleanup() and null between runs. Being a pointer lets
    // each data row start with an empty folder of its own.
    QTemporaryDir* m_dir = nullptr;
    // Lies inside m_dir, so tests that search the log find just the lines of their own run, and
    // the path is good until cleanup().
    QString m_log;
};

void TstBackupList::init()
{
    m_dir = new QTemporaryDir;
    m_log = m_dir->filePath(QStringLiteral("test.log"));
    SetLogfile2(m_log.toLocal8Bit().constData(), 0x500000);
    SetLogLevel(0);
    // The manager is one object for the whole process. Without this, search roots and added
    // folders of an earlier test would turn up in the counts of the next.
    CiTunesBackupManager::releaseInstance();
}

// Also runs after a failed check, so tests need no clean-up of their own. The order matters: the
// manager goes while the backup folders still exist, and the log is closed before the folder that
// holds it is deleted, as an open file cannot be removed on every system.
void TstBackupList::cleanup()
{
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
    delete m_dir;
    m_dir = nullptr;
}

// Three backups lie under the searched root and one is added by hand from elsewhere. Their dates
// run against the order of writing, so the expected order (2024, 2020, 2015, 2013) cannot come
// from the order of creation.
void TstBackupList::listShowsValuesFromTheBackupFilesNewestFirst()
{
    const QString root = m_dir->filePath(QStringLiteral("root"));
    const QString user = m_dir->filePath(QStringLiteral("user"));
    Options a = device(QStringLiteral("aaaa"), QStringLiteral("Anna"), QStringLiteral("iPhone8,1"), utc(2013, 5, 1));
    a.productVersion = QStringLiteral("9.3.5");
    a.serialNumber = QStringLiteral("SERIAL-A");
    a.legacyMbdb = true;      // before iOS 10
    a.binaryPlists = false;   // XML everywhere
    Options b = device(QStringLiteral("bbbb"), QStringLiteral("Ben's iPad"), QStringLiteral("iPad5,3"), utc(2015, 1, 9));
    b.encrypted = true;
    b.password = QStringLiteral("pw");
    // No name and a model the tables do not know: the list must leave the name empty and show the
    // raw identifier as the type.
    Options c = device(QStringLiteral("cccc"), QString(), QStringLiteral("iPhone99,9"), utc(2024, 3, 3));
    Options d = device(QStringLiteral("dddd"), QStringLiteral("Dora"), QStringLiteral("iPod9,1"), utc(2020, 6, 6));
    QVERIFY(write(root, a).ok);
    QVERIFY(write(root, b).ok);
    QVERIFY(write(root, c).ok);
    const Result userBackup = write(user, d);
    QVERIFY(userBackup.ok);

    CiTunesBackupManager* m = CiTunesBackupManager::getInstance();
    m->setSearchRoots({root});
    QVERIFY(m->addBackupFolder(userBackup.path));      // a backup itself
    QVERIFY(m->addBackupFolder(root));                  // already searched: no duplicates
    QVERIFY(!m->addBackupFolder(m_dir->filePath(QStringLiteral("nothing-here"))));
    // Three under root and one by hand make 4. If adding root a second time counted again, the
    // result would be 7.
    QCOMPARE(m->searchBackups(), 4);
    QCOMPARE(m->numberOfBackups(), 4);
    // Valid indexes are 0 to 3. The index one past the end must give null, not an entry.
    QVERIFY(!m->backupByIndex(4));

    QStringList udids;
    for (uint i = 0; i < 4; ++i)
        udids << m->backupByIndex(i)->udid();
    QCOMPARE(udids, (QStringList{"cccc", "dddd", "bbbb", "aaaa"}));

    const CiTunesBackup* anna = m->backupByIndex(3);
    QCOMPARE(anna->deviceName(), QStringLiteral("Anna"));
    QCOMPARE(anna->deviceType(), QStringLiteral("iPhone8,1"));
    QCOMPARE(anna->deviceTypeName(), QStringLiteral("iPhone 6s"));
    QCOMPARE(anna->iOSVersion(), QStringLiteral("9.3.5"));
    QCOMPARE(anna->serialNumber(), QStringLiteral("SERIAL-A"));
    QCOMPARE(anna->backupDateTime(), utc(2013, 5, 1));
    // The text is in local time although the date is kept in UTC: two hours east of UTC, noon
    // becomes "2013-05-01 14:00". The expected text is converted the same way, so the check holds
    // in any zone.
    QCOMPARE(anna->backupDateString(), utc(2013, 5, 1).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    QVERIFY(!anna->isEncrypted());
    QVERIFY(anna->usesLegacyManifest());
    QVERIFY(anna->backupSize() > 0);

    // The password is not given to the reader anywhere here: that a backup is encrypted, and its
    // model, must be known without unlocking it.
    const CiTunesBackup* ben = m->backupByIndex(2);
    QVERIFY(ben->isEncrypted());
    QCOMPARE(ben->deviceTypeName(), QStringLiteral("iPad Air 2"));
    const CiTunesBackup* unnamed = m->backupByIndex(0);
    QCOMPARE(unnamed->deviceName(), QString());
    QCOMPARE(unnamed->deviceTypeName(), QStringLiteral("iPhone99,9"));  // unknown model: its identifier
    // Index 1 is dddd, the backup added by hand. Its path must be the folder it was written to,
    // outside the searched root.
    QCOMPARE(m->backupByIndex(1)->backupPath(), userBackup.path);
}

// Replaces the fixture's Info.plist with literal XML, so the reader is checked against text that
// did not come from the fixture's own plist writer. It covers a UTF-8 letter, an escaped ampersand
// and a date ending in Z.
void TstBackupList::infoPlistAsITunesWritesIt()
{
    const Result r = write(m_dir->filePath(QStringLiteral("root")), Options());
    QVERIFY(r.ok);
    QFile f(r.path + QStringLiteral("/Info.plist"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The space after \xab is needed: a hex escape in C++ takes all hex digits that follow it.
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n"
            "\t<key>Device Name</key>\n\t<string>Zo\xc3\xab &amp; Co</string>\n"
            "\t<key>Last Backup Date</key>\n\t<date>2019-07-14T18:30:05Z</date>\n"
            "\t<key>Product Type</key>\n\t<string>iPad7,5</string>\n"
            "\t<key>Product Version</key>\n\t<string>12.4</string>\n"
            "\t<key>Serial Number</key>\n\t<string>DMPX1234ABCD</string>\n"
            "\t<key>Unique Identifier</key>\n\t<string>ABCDEF0123</string>\n"
            "</dict>\n</plist>\n");
    // Written data may still be in QFile's buffer. Closing puts it on disk before parseFromPath()
    // opens the file by name.
    f.close();
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    QCOMPARE(b.deviceName(), QString::fromUtf8("Zo\xc3\xab & Co"));
    // The Z must be read as UTC and the seconds kept. Taken as local time, the instant would
    // differ on a machine in another zone.
    QCOMPARE(b.backupDateTime(), QDateTime(QDate(2019, 7, 14), QTime(18, 30, 5), Qt::UTC));
    QCOMPARE(b.deviceTypeName(), QStringLiteral("iPad (6th generation)"));
    QCOMPARE(b.iOSVersion(), QStringLiteral("12.4"));
    QCOMPARE(b.serialNumber(), QStringLiteral("DMPX1234ABCD"));
    QCOMPARE(b.udid(), QStringLiteral("ABCDEF0123"));
}

void TstBackupList::deviceFactsFromManifestWhenInfoPlistIsBroken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("malformed") << "malformed";
    QTest::newRow("of the wrong shape") << "array";
    QTest::newRow("missing") << "missing";
}

// Loses Info.plist in three ways while Manifest.plist stays whole, so the name, model, version and
// serial number have to come from there. The status must be Ok, unlike the malformed row of
// badFoldersAreSkippedWithALogLine(), where Manifest.plist has no device facts either.
void TstBackupList::deviceFactsFromManifestWhenInfoPlistIsBroken()
{
    QFETCH(QString, kind);
    Options o = device(QStringLiteral("facts-") + kind, QStringLiteral("Manifest Phone"), QStringLiteral("iPhone14,5"),
                       utc(2024, 3, 4));
    o.productVersion = QStringLiteral("16.4");
    o.serialNumber = QStringLiteral("SERIAL-M");
    const Result r = write(m_dir->filePath(QStringLiteral("facts")), o);
    QVERIFY(r.ok);
    const QString info = r.path + QStringLiteral("/Info.plist");
    if (kind == QLatin1String("malformed")) {
        QFile f(info);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The text breaks off inside the device name. The name must come out as "Manifest Phone",
        // so the half-read "Inf" may not be used. The file is closed, and with that written out,
        // when f leaves this block.
        f.write("<?xml version=\"1.0\"?><plist><dict><key>Device Name</key><string>Inf");
    } else if (kind == QLatin1String("array")) {
        // A well-formed plist whose top value is a list. Parsing the XML succeeds, so the reader
        // has to check the shape before it looks for keys.
        QVERIFY(writePlist(info, QVariantList{QStringLiteral("not"), QStringLiteral("a dictionary")}, false));
    } else {
        QVERIFY(QFile::remove(info));
    }
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    QCOMPARE(b.status(), CiTunesBackup::Status::Ok);
    QCOMPARE(b.deviceName(), QStringLiteral("Manifest Phone"));
    QCOMPARE(b.deviceType(), QStringLiteral("iPhone14,5"));
    QCOMPARE(b.iOSVersion(), QStringLiteral("16.4"));
    QCOMPARE(b.serialNumber(), QStringLiteral("SERIAL-M"));
    QCOMPARE(b.udid(), QStringLiteral("facts-") + kind);
    QCOMPARE(b.backupDateTime(), utc(2024, 3, 4));
    // The backup is usable, not only listed.
    QVERIFY(b.loadManifest());
    QVERIFY(b.manifest()->find(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db")));
}

void TstBackupList::badFoldersAreSkippedWithALogLine_data()
{
    QTest::addColumn<QString>("kind");
    // Words that must stand in the log line that names the folder, ahead of its path.
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("malformed Info.plist, no device facts in Manifest.plist") << "malformed" << QByteArray("malformed");
    QTest::newRow("Info.plist unreadable") << "unreadable" << QByteArray("cannot be read");
    QTest::newRow("still being written") << "incomplete" << QByteArray("incomplete");
    QTest::newRow("no Manifest.db") << "missing" << QByteArray("Manifest.db is missing");
}

// Puts one good and one bad backup under the same root. The bad one must be left out of the list,
// logged in one line with its reason, and reported by skippedFolders(), while the good one is
// still found.
void TstBackupList::badFoldersAreSkippedWithALogLine()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, logged);
    const QString root = m_dir->filePath(QStringLiteral("root"));
    QVERIFY(write(root, device(QStringLiteral("good"), QStringLiteral("G"), QStringLiteral("iPhone12,1"), utc(2022, 1, 1))).ok);
    // Dated a year after the good backup, so if it were listed by mistake it would take index 0
    // and the check of the first id would fail too.
    Options bad = device(QStringLiteral("bad"), QStringLiteral("B"), QStringLiteral("iPhone12,1"), utc(2023, 1, 1));
    if (kind == QLatin1String("incomplete"))
        bad.snapshotState = QStringLiteral("new");
    const Result r = write(root, bad);
    QVERIFY(r.ok);
    const QString info = r.path + QStringLiteral("/Info.plist");
    if (kind == QLatin1String("malformed")) {
        QFile f(info);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><plist><dict><key>Device Name</key><string>B");
        f.close();
        // Leaves a Manifest.plist without any device facts. With the fixture's own one, the broken
        // Info.plist would be made up for and the backup listed.
        QVERIFY(writePlist(r.path + QStringLiteral("/Manifest.plist"), QVariantMap{{"IsEncrypted", false}}, true));
    } else if (kind == QLatin1String("unreadable")) {
        QVERIFY(QFile::remove(info));
        // Opening a folder as a file fails for every user, whereas taking away read permission
        // would not stop a test run as root.
        QVERIFY(QDir().mkdir(info));  // there, but not a readable file
    } else if (kind == QLatin1String("missing")) {
        QVERIFY(QFile::remove(r.path + QStringLiteral("/Manifest.db")));
    }
    // Folders that are no backups at all are passed over quietly.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Photos from last year")));

    CiTunesBackupManager* m = CiTunesBackupManager::getInstance();
    m->setSearchRoots({root});
    QCOMPARE(m->searchBackups(), 1);
    QCOMPARE(m->backupByIndex(0)->udid(), QStringLiteral("good"));
    const QByteArray log = readFile(m_log);
    const int line = log.indexOf(r.path.toLocal8Bit());
    QVERIFY2(line > 0, log.constData());
    // Checks that the reason stands before the path on the same line. With the last line break at
    // 120, the reason at 140 and the path at 170, 120 < 140 passes. A reason found only on an
    // earlier line, say at 90, fails, and so does one not found at all, which gives -1.
    QVERIFY2(log.lastIndexOf('\n', line) < log.lastIndexOf(logged, line), log.constData());
    QVERIFY(!log.contains("Photos from last year"));
    // The list knows which folder it passed over, and why in the user's words.
    const QList<CiTunesBackupManager::Skipped> skipped = m->skippedFolders();
    QCOMPARE(skipped.size(), 1);
    // Both sides are normalised, so a doubled or trailing slash does not count as another folder.
    QCOMPARE(QDir::cleanPath(skipped.first().folder), QDir::cleanPath(r.path));
    // Just that there is a text is checked, so its wording can change without touching this test.
    QVERIFY(!skipped.first().reason.isEmpty());
}

void TstBackupList::defaultRootsAreTheUsualPlacesThatExist()
{
    // The environment belongs to the whole process. Without putting it back, later tests would
    // look for their home in a folder that cleanup() has deleted.
    const QByteArray oldHome = qgetenv("HOME"), oldXdg = qgetenv("XDG_DATA_HOME");
    const QString home = m_dir->filePath(QStringLiteral("home"));
    const QString xdg = m_dir->filePath(QStringLiteral("xdg"));
    QVERIFY(QDir().mkpath(xdg + QStringLiteral("/MobileSync/Backup")));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/MobileSync/Backup")));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", xdg.toLocal8Bit());
    // The real XDG rules, not Qt's test-mode folders: both point into m_dir.
    QStandardPaths::setTestModeEnabled(false);
    // The result is kept and compared at the very end. A failing check returns from the function
    // at once, so one placed here would leave the environment changed.
    const QStringList roots = CiTunesBackupManager::defaultSearchRoots();
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", oldHome);
    // qgetenv() gives a null array when the variable is not set. In that case it is removed again,
    // not set to an empty text.
    if (oldXdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldXdg);
    // ~/.local/share/MobileSync/Backup does not exist, so it is not listed.
    QCOMPARE(roots, (QStringList{xdg + "/MobileSync/Backup", home + "/MobileSync/Backup"}));
}

void TstBackupList::parseResults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<CiTunesBackup::Status>("status");
    // The file expected to be blamed for the status, or empty where no single file is to blame.
    QTest::addColumn<QString>("statusFile");
    // The expected absentPlists(), in this order. It is filled for refused copies as well, not
    // just for those that open.
    QTest::addColumn<QStringList>("absent");
    using S = CiTunesBackup::Status;
    QTest::newRow("not a folder") << "file" << S::NotABackup << "" << QStringList();
    QTest::newRow("empty folder") << "empty" << S::NotABackup << "" << QStringList();
    QTest::newRow("binary plist cut short") << "truncated-plist" << S::MalformedPlist << "Manifest.plist" << QStringList();
    QTest::newRow("plist of the wrong shape") << "array-plist" << S::MalformedPlist << "Status.plist" << QStringList();
    QTest::newRow("no Manifest.db") << "no-db" << S::MissingFile << "Manifest.db" << QStringList();
    QTest::newRow("still being written") << "incomplete" << S::Incomplete << "Status.plist" << QStringList();
    QTest::newRow("complete") << "ok" << S::Ok << "" << QStringList();
    // Copies that forensic tools and hand trimming leave.
    QTest::newRow("copy without Status.plist") << "no-status" << S::Ok << "" << QStringList{"Status.plist"};
    QTest::newRow("copy without Manifest.plist") << "no-manifest" << S::Ok << "" << QStringList{"Manifest.plist"};
    QTest::newRow("copy without both") << "copy" << S::Ok << "" << QStringList{"Status.plist", "Manifest.plist"};
    // The same two files are gone as in the row before, but here the database is encrypted. The
    // reader must answer that it cannot tell, and not open the folder as a plain backup.
    QTest::newRow("copy of an encrypted backup without Manifest.plist")
        << "copy-encrypted" << S::EncryptionUnknown << "Manifest.plist" << QStringList{"Status.plist", "Manifest.plist"};
    QTest::newRow("copy of an old backup (Manifest.mbdb) without Manifest.plist")
        << "copy-legacy" << S::EncryptionUnknown << "Manifest.plist" << QStringList{"Status.plist", "Manifest.plist"};
    // Without Info.plist alone a backup still opens, as the device facts are in Manifest.plist.
    // With both gone there is no source left, and Info.plist is the one reported.
    QTest::newRow("copy without Info.plist and Manifest.plist")
        << "copy-no-info" << S::MissingFile << "Info.plist" << QStringList{"Status.plist", "Manifest.plist"};
}

// Starts from one complete backup for each row, changes it as kind says, and compares everything
// parseFromPath() leaves behind: return value, status, blamed file, absent plists and refusal
// text. Folders that open must also yield a working manifest.
void TstBackupList::parseResults()
{
    QFETCH(QString, kind);
    QFETCH(CiTunesBackup::Status, status);
    QFETCH(QString, statusFile);
    QFETCH(QStringList, absent);
    const QString root = m_dir->filePath(QStringLiteral("root"));
    Options o;
    o.files = {{QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), QByteArray("sms-content")}};
    if (kind == QLatin1String("incomplete"))
        o.snapshotState = QStringLiteral("new");
    o.encrypted = kind == QLatin1String("copy-encrypted");
    o.password = QStringLiteral("pw");
    o.legacyMbdb = kind == QLatin1String("copy-legacy");
    const Result r = write(root, o);
    QVERIFY(r.ok);
    QString path = r.path;
    // QFile::remove() returns false for a file that is not there. As each call stands in QVERIFY,
    // a file the fixture did not write fails the test instead of passing as removed.
    const auto remove = [&r](const char* name) { return QFile::remove(r.path + QLatin1Char('/') + QLatin1String(name)); };
    if (kind == QLatin1String("file")) {
        path = r.path + QStringLiteral("/Info.plist");
    } else if (kind == QLatin1String("empty")) {
        path = m_dir->filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("truncated-plist")) {
        QFile f(r.path + QStringLiteral("/Manifest.plist"));
        // ReadWrite keeps the content; WriteOnly would empty the file before resize() could halve
        // it. The half that stays has lost the trailer at the end of a binary plist, which is
        // needed to find its objects.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() / 2));
    } else if (kind == QLatin1String("array-plist")) {
        QVERIFY(writePlist(r.path + QStringLiteral("/Status.plist"), QVariantList{1, 2}, true));
    } else if (kind == QLatin1String("no-status")) {
        QVERIFY(remove("Status.plist"));
    } else if (kind == QLatin1String("no-manifest")) {
        QVERIFY(remove("Manifest.plist"));
    } else if (kind.startsWith(QLatin1String("copy"))) {
        QVERIFY(remove("Status.plist"));
        QVERIFY(remove("Manifest.plist"));
        if (kind == QLatin1String("copy-no-info"))
            QVERIFY(remove("Info.plist"));
    } else if (kind == QLatin1String("no-db")) {
        QVERIFY(remove("Manifest.db"));
    }
    CiTunesBackup b;
    QCOMPARE(b.parseFromPath(path), status == CiTunesBackup::Status::Ok);
    QCOMPARE(b.status(), status);
    QCOMPARE(b.statusFile(), statusFile);
    QCOMPARE(b.absentPlists(), absent);
    // Absent plists alone do not make a partial copy; the folder must also open. For
    // copy-encrypted two names are listed, yet the result is false because the status is not Ok.
    QCOMPARE(b.isPartialCopy(), status == CiTunesBackup::Status::Ok && !absent.isEmpty());
    // A refused folder says why; an opened one has nothing to say.
    QCOMPARE(b.refusalText().isEmpty(), status == CiTunesBackup::Status::Ok);
    if (status == CiTunesBackup::Status::Ok) {
        QVERIFY(!b.isEncrypted());
        QVERIFY(b.loadManifest());
        QVERIFY(b.manifest()->find(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db")));
    }
}

// A real iOS 14.3 backup as forensic copies leave it: Info.plist, Manifest.db
// and the files, without Status.plist and Manifest.plist. It is listed, opens
// as a finished, unencrypted backup marked as a partial copy, and its files
// are read; chosen by hand it opens too.
void TstBackupList::partialCopyIsListedAndRead()
{
    const QString root = m_dir->filePath(QStringLiteral("root"));
    Options o = device(QStringLiteral("00008030-000A11B22C33D44E"), QStringLiteral("Mira"), QStringLiteral("iPhone12,8"),
                       utc(2021, 1, 20));
    o.productVersion = QStringLiteral("14.3");
    o.serialNumber = QStringLiteral("SERIAL-14");
    const QByteArray photo(300 * 1024, 'j');
    // Appended to the sms.db entry from device(), so the backup holds two files in two domains.
    o.files << File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG"), photo);
    const Result r = write(root, o);
    QVERIFY(r.ok);
    QVERIFY(QFile::remove(r.path + QStringLiteral("/Status.plist")));
    QVERIFY(QFile::remove(r.path + QStringLiteral("/Manifest.plist")));

    CiTunesBackupManager* m = CiTunesBackupManager::getInstance();
    // The first round finds the backup by searching its parent folder, the second with no roots at
    // all, through addBackupFolder(). The manager is the same in both, so a count of 1 in the
    // second round also shows that the first list was replaced, not added to.
    for (bool chosen : {false, true}) {
        if (chosen) {
            m->setSearchRoots({});
            QVERIFY(m->addBackupFolder(r.path));
        } else {
            m->setSearchRoots({root});
        }
        QCOMPARE(m->searchBackups(), 1);
        QVERIFY(m->skippedFolders().isEmpty());
        CiTunesBackup* b = m->backupByIndex(0);
        QCOMPARE(b->deviceName(), QStringLiteral("Mira"));
        QCOMPARE(b->iOSVersion(), QStringLiteral("14.3"));
        QCOMPARE(b->serialNumber(), QStringLiteral("SERIAL-14"));
        QCOMPARE(b->backupDateTime(), utc(2021, 1, 20));
        QVERIFY(b->isPartialCopy());
        QVERIFY(!b->isEncrypted());
        // An unencrypted backup must accept an empty password, so a caller can ask without first
        // finding out whether one is needed.
        QCOMPARE(b->checkPassword(QString()), CiTunesBackup::PasswordResult::Ok);
        QVERIFY(b->loadManifest());
        const BackupFileEntry* e =
            b->manifest()->find(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG"));
        QVERIFY(e);
        // The bool becomes 0 or 1, giving out/0.jpg and out/1.jpg, so the second round cannot pass
        // on the file of the first. The test does not make the folder "out"; extractFile() has to.
        const QString target = m_dir->filePath(QStringLiteral("out/%1.jpg").arg(chosen));
        QCOMPARE(b->extractFile(*e, target), CiTunesBackup::ExtractResult::Ok);
        QCOMPARE(readFile(target), photo);
    }
    QVERIFY(readFile(m_log).contains("partial copy without Status.plist and Manifest.plist"));
}

void TstBackupList::manifestIsReadFromAPrivateCopy_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("Manifest.db") << false;
    QTest::newRow("Manifest.mbdb") << true;
}

// Takes an unencrypted backup the whole way, from parsing to a file copied out, for both list
// formats. Along the way it checks that the manifest is there only between loadManifest() and
// releaseCache(), and that neither the backup's list nor the working folder's permissions change.
void TstBackupList::manifestIsReadFromAPrivateCopy()
{
    QFETCH(bool, legacy);
    Options o;
    o.legacyMbdb = legacy;
    // Five bytes over 3 MiB, so reading in 1 MiB pieces takes three full ones and a short last
    // one. That makes the 4 steps expected from the recorder.
    const QByteArray big(3 * 1024 * 1024 + 5, 'x');
    // The 2 in the first entry is its flags value and marks a folder, which isFile() is asked
    // about below. The others take the default and are files.
    o.files = {
        {QStringLiteral("HomeDomain"), QStringLiteral("Library"), QByteArray(), 2},
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), QByteArray("messages")},
        {QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG"), big},
    };
    const Result r = write(m_dir->filePath(QStringLiteral("root")), o);
    QVERIFY(r.ok);
    const QByteArray dbBefore = readFile(r.path + (legacy ? "/Manifest.mbdb" : "/Manifest.db"));

    // The working folder exists already (as the system's temp folder does):
    // its permissions are not ours to change.
    const QString work = m_dir->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(work, open));
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    b.setTmpPathForRecovery(work);
    QVERIFY(!b.manifest());
    QVERIFY(b.decryptTo(QString(), QString(), true, nullptr));  // nothing to unlock
    QVERIFY(b.loadManifest());
    // Besides the owner's rights, Qt reports those of the current user in the User bits. They were
    // not part of what was set and are masked out before comparing.
    QCOMPARE(QFile::permissions(work) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser), open);
    const BackupManifest* m = b.manifest();
    QVERIFY(m);
    QCOMPARE(m->count(), 3);
    const BackupFileEntry* sms = m->find(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    QVERIFY(sms);
    // The id is the SHA-1 of "HomeDomain-Library/SMS/sms.db": domain, hyphen, path. Manifest.mbdb
    // stores no ids, so for that row the reader has to work it out itself.
    QCOMPARE(sms->fileId, QStringLiteral("3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
    // Ids are found whatever the case of their letters, and the same entry object comes back, not
    // a copy of it.
    QCOMPARE(m->findByFileId(sms->fileId.toUpper()), sms);
    QCOMPARE(BackupManifest::info(*sms).size, qint64(8));
    QVERIFY(!m->find(QStringLiteral("HomeDomain"), QStringLiteral("Library"))->isFile());

    const BackupFileEntry* photo = m->find(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG"));
    QVERIFY(photo);
    const QString target = b.workingPathFor(*photo);
    QCOMPARE(target, QDir::cleanPath(m_dir->filePath(QStringLiteral("work/CameraRollDomain/Media/DCIM/100APPLE/IMG_0001.JPG"))));
    Recorder rec;
    QCOMPARE(b.extractFile(*photo, target, &rec), CiTunesBackup::ExtractResult::Ok);
    QCOMPARE(readFile(target), big);
    // stopAfter is 0 here, so Recorder::advance() does not count its calls; the steps show in
    // total instead.
    QCOMPARE(rec.calls, 0);
    QCOMPARE(int(rec.total), 4);  // 1 MiB chunks
    // The working copy of the database is gone and the backup is untouched.
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("work"))).entryList(QStringList{"manifest-*"}, QDir::Dirs), QStringList());
    QCOMPARE(readFile(r.path + (legacy ? "/Manifest.mbdb" : "/Manifest.db")), dbBefore);

    // Entries belong to the manifest, so m, sms and photo must not be used from here on.
    b.releaseCache();
    QVERIFY(!b.manifest());
}

// The usual list is read one way, a list holding a value of an unusual type
// (a number as text, text where the record should be) the Qt SQL way; both
// give the values the list always gave.
void TstBackupList::manifestRowsOfUnusualTypesReadAsBefore()
{
    const QString usualOnly = m_dir->filePath(QStringLiteral("usual.db"));
    const QString mixed = m_dir->filePath(QStringLiteral("mixed.db"));
    // An SQL literal for the eight bytes "bplist00", the value the entries' fileBlob is compared
    // with below.
    const QString blob = QStringLiteral("X'62706C6973743030'");
    // values is the text between the brackets of an INSERT, with %1 where the blob goes. Rows
    // marked usual go into both databases, the others into mixed.db alone.
    struct Row {
        const char* values;
        bool usual;
    };
    const Row rows[] = {
        {"'aa01', 'HomeDomain', 'Library/a.txt', 1, %1", true},
        {"'aa02', 'HomeDomain', 'Library', 2, NULL", true},
        {"'aa03', NULL, 'Library/b.txt', NULL, %1", true},
        {"'aa04', 'HomeDomain', '', 1, X''", true},
        {"'aa05', 'HomeDomain', 'Library/c.txt', '1', %1", false},   // flags as text
        {"42, 'HomeDomain', 'Library/d.txt', 1, %1", false},          // the id as a number
        {"'aa07', 'HomeDomain', 'Library/e.txt', 1, 'bplist00'", false},  // the record as text
        {"'aa08', 'HomeDomain', 'Library/f.txt', 4294967297, %1", false},  // flags beyond 32 bits
    };
    for (const QString& path : {usualOnly, mixed}) {
        const QString conn = QStringLiteral("write-") + path;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, "
                                          "flags INTEGER, file BLOB)")));
            // The inner arg() puts the blob into the row, the outer one puts the row into the
            // statement. usual.db ends up with 4 rows and mixed.db with 8.
            for (const Row& r : rows)
                if (r.usual || path == mixed)
                    QVERIFY(q.exec(QStringLiteral("INSERT INTO Files VALUES (%1)").arg(QString::fromLatin1(r.values).arg(blob))));
            db.close();
        }
        // Must come after the block above: Qt keeps a connection in use, with a warning, as long
        // as a QSqlDatabase or QSqlQuery object for it is alive.
        QSqlDatabase::removeDatabase(conn);
    }
    // Read as our own copy and as a backup's file read in place alike.
    using Where = BackupManifest::DbFile;
    // Each database is read in both ways, and the same checks run on all four, so neither the
    // place nor the reading route may change a value.
    const QList<QPair<QString, Where>> reads = {{usualOnly, Where::PrivateCopy}, {mixed, Where::PrivateCopy},
                                                {usualOnly, Where::InBackup}, {mixed, Where::InBackup}};
    for (const auto& read : reads) {
        const QString& path = read.first;
        BackupManifest m;
        QCOMPARE(m.loadDb(path, read.second), BackupManifest::LoadResult::Ok);
        QCOMPARE(m.count(), path == mixed ? 8 : 4);
        const BackupFileEntry* a = m.find(QStringLiteral("HomeDomain"), QStringLiteral("Library/a.txt"));
        QVERIFY(a);
        QCOMPARE(a->fileId, QStringLiteral("aa01"));
        QCOMPARE(a->flags, 1);
        QCOMPARE(a->fileBlob, QByteArray("bplist00"));
        const BackupFileEntry* folder = m.findByFileId(QStringLiteral("AA02"));
        QVERIFY(folder);
        QCOMPARE(folder->flags, 2);
        // A NULL record must stay a null array, so that it can be told from a record that is there
        // but empty.
        QVERIFY(folder->fileBlob.isNull());
        const BackupFileEntry* noDomain = m.findByFileId(QStringLiteral("aa03"));
        QVERIFY(noDomain);
        // A NULL domain comes out as a null string, while NULL flags become 0. The row is kept and
        // can be found by its id.
        QVERIFY(noDomain->domain.isNull());
        QCOMPARE(noDomain->flags, 0);
        const BackupFileEntry* emptyPath = m.findByFileId(QStringLiteral("aa04"));
        QVERIFY(emptyPath);
        // The opposite case to the NULL domain: an empty text in the database must be empty but
        // not null.
        QVERIFY(emptyPath->relativePath.isEmpty() && !emptyPath->relativePath.isNull());
        QVERIFY(emptyPath->fileBlob.isEmpty());
        if (path != mixed)
            continue;
        QCOMPARE(m.findByFileId(QStringLiteral("aa05"))->flags, 1);
        const BackupFileEntry* numbered = m.find(QStringLiteral("HomeDomain"), QStringLiteral("Library/d.txt"));
        QVERIFY(numbered);
        QCOMPARE(numbered->fileId, QStringLiteral("42"));
        QCOMPARE(m.findByFileId(QStringLiteral("aa07"))->fileBlob, QByteArray("bplist00"));
        // 4294967297 is 2^32 + 1, too large for 32 bits. The row has to be listed; what its flags
        // become is left open.
        QVERIFY(m.findByFileId(QStringLiteral("aa08")));
    }
}

void TstBackupList::damagedManifestFailsCleanly_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("damage");
    QTest::newRow("Manifest.db truncated") << false << "truncate";
    QTest::newRow("Manifest.db not SQLite") << false << "garbage";
    QTest::newRow("Manifest.db without Files") << false << "no-table";
    QTest::newRow("Manifest.mbdb truncated") << true << "truncate";
    QTest::newRow("Manifest.mbdb garbage") << true << "garbage";
}

// Damages the list of an otherwise whole backup. Parsing still succeeds, the fault shows in
// loadManifest(), and after that manifest() must be null, so callers cannot get hold of a
// half-read list.
void TstBackupList::damagedManifestFailsCleanly()
{
    QFETCH(bool, legacy);
    QFETCH(QString, damage);
    Options o;
    o.legacyMbdb = legacy;
    for (int i = 0; i < 400; ++i)
        o.files.append({QStringLiteral("HomeDomain"), QStringLiteral("Library/file%1.txt").arg(i), QByteArray("x")});
    const Result r = write(m_dir->filePath(QStringLiteral("root")), o);
    QVERIFY(r.ok);
    const QString db = r.path + (legacy ? "/Manifest.mbdb" : "/Manifest.db");
    QFile f(db);
    if (damage == QLatin1String("truncate")) {
        // ReadWrite keeps the old bytes so that the first two thirds remain. The other two kinds
        // of damage open with WriteOnly, which empties the file first.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() * 2 / 3));
    } else if (damage == QLatin1String("garbage")) {
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, '\x5a'));
    } else {
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the 16-byte SQLite signature ends in a zero byte, which
        // would be lost if the literal were read as a C string. The file begins like a database
        // but holds no Files table.
        f.write(QByteArray("SQLite format 3\0", 16) + QByteArray(2000, '\0'));
    }
    // The new size and bytes must be on disk before the backup is opened by name below.
    f.close();
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));  // the plists are fine
    b.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));
    QVERIFY(!b.loadManifest());
    QVERIFY(!b.manifest());
}

// A plain backup's list is read where it lies, once, and nothing in the
// backup folder is written, made or removed: whatever journal mode the
// database was left in and whatever lies beside it (a leftover journal SQLite
// would otherwise roll back, a write-ahead log and its index). No copy is
// made in the working folder either.
void TstBackupList::plainManifestIsReadInPlaceUntouched_data()
{
    QTest::addColumn<QString>("mode");
    // Names of the files to put next to the database, separated by spaces; empty for none.
    QTest::addColumn<QString>("beside");
    QTest::newRow("rollback journal") << "delete" << "";
    QTest::newRow("write-ahead log mode") << "wal" << "";
    QTest::newRow("a leftover journal beside") << "delete" << "Manifest.db-journal";
    QTest::newRow("a log and its index beside") << "wal" << "Manifest.db-wal Manifest.db-shm";
}

void TstBackupList::plainManifestIsReadInPlaceUntouched()
{
    QFETCH(QString, mode);
    QFETCH(QString, beside);
    Options o;
    // Spreads 300 files over seven domains. Number 37, for example, is Library/f37 in
    // AppDomain-com.example.2, as 37 % 7 is 2; the lookups below use the same rule.
    for (int i = 0; i < 300; ++i)
        o.files.append({QStringLiteral("AppDomain-com.example.%1").arg(i % 7), QStringLiteral("Library/f%1").arg(i),
                        QByteArray::number(i)});
    const Result r = write(m_dir->filePath(QStringLiteral("root")), o);
    QVERIFY(r.ok);
    const QString db = r.path + QStringLiteral("/Manifest.db");
    {
        const QString conn = QStringLiteral("mode");
        {
            QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            sql.setDatabaseName(db);
            QVERIFY(sql.open());
            QSqlQuery q(sql);
            // SQLite stores the write-ahead mode in the database file itself, so it still applies
            // when the reader opens the file later.
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = %1").arg(mode)));
            sql.close();
        }
        QSqlDatabase::removeDatabase(conn);
    }
    // Made after the connection is closed: SQLite removes its own log and index when the last
    // connection closes, and would act on a journal it found while open. With an empty text
    // SkipEmptyParts leaves nothing to loop over.
    for (const QString& name : beside.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QFile f(r.path + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x33'));
    }
    // Taken after all preparation but before parseFromPath(), so that a change made by parsing
    // would be noticed as well as one made by loading.
    const QStringList before = folderState(r.path);
    const QString work = m_dir->filePath(QStringLiteral("work"));
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    b.setTmpPathForRecovery(work);
    Recorder rec;
    QVERIFY(b.loadManifest(&rec));
    QCOMPARE(b.manifest()->count(), 300);
    for (int i = 0; i < 300; i += 37)
        QVERIFY(b.manifest()->find(QStringLiteral("AppDomain-com.example.%1").arg(i % 7),
                                   QStringLiteral("Library/f%1").arg(i)));
    // Exactly one finish: a list read a second time by another route must not report its end
    // twice.
    QCOMPARE(rec.finished, 1);
    QCOMPARE(folderState(r.path), before);
    // The test does not make the working folder. If the reader did not either, the iterator is
    // simply empty, which is the result wanted.
    QDirIterator copies(work, {QStringLiteral("Manifest*")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!copies.hasNext());
}

// Lookups by (domain, path) and by file id find the row listed last under
// the key, among many rows sharing paths and domains, in both list formats
// (Manifest.mbdb gives no row count, so its index grows as it is read).
void TstBackupList::lookupsFindTheLastListing_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("unusualLate");
    QTest::newRow("Manifest.db") << false << false;
    // A row the quick reading does not take, far down the list: the whole
    // list is read the general way instead, with the same result.
    QTest::newRow("Manifest.db, an unusual row late") << false << true;
    QTest::newRow("Manifest.mbdb") << true << false;
}

// Builds a list of about 17,500 rows with repeated names and ids, then checks the order of
// entries(), every lookup by name, the lookups by id and several misses against the options it was
// written from.
void TstBackupList::lookupsFindTheLastListing()
{
    QFETCH(bool, legacy);
    QFETCH(bool, unusualLate);
    // Long enough to be read in parts on several threads (four where the
    // machine has them), more parts than threads: what is listed again is
    // listed in another part than its first listing.
    const int domains = 70, paths = 250;
    Options o;
    o.legacyMbdb = legacy;
    // A file id listed again under another name, in other case: the later
    // row is found by it.
    File upper{QStringLiteral("HomeDomain"), QStringLiteral("Library/first"), QByteArray(11, 'u')};
    upper.fileIdOverride = QStringLiteral("ABCDEF0000ABCDEF0000ABCDEF0000ABCDEF0000");
    File lower{QStringLiteral("HomeDomain"), QStringLiteral("Library/second"), QByteArray(12, 'l')};
    lower.fileIdOverride = QStringLiteral("abcdef0000abcdef0000abcdef0000abcdef0000");
    if (!legacy)  // Manifest.mbdb has no ids of its own: they are made from the names.
        o.files << upper;
    // Every path in every domain, and one pair listed again with other
    // bytes (another size) later in the list.
    for (int p = 0; p < paths; ++p)
        for (int d = 0; d < domains; ++d)
            o.files.append({QStringLiteral("AppDomain-app%1").arg(d), QStringLiteral("Library/p%1").arg(p),
                            QByteArray(1 + (p + d) % 5, 'x')});
    // AppDomain-app3 with Library/p7 is first listed near row 494 with 1 byte, as 1 + (7 + 3) % 5
    // is 1. This second listing comes after all 17,500 rows with 99 bytes, so the size tells which
    // of the two a lookup found.
    File again{QStringLiteral("AppDomain-app3"), QStringLiteral("Library/p7"), QByteArray(99, 'y')};
    again.fileIdOverride = QStringLiteral("ffff0000ffff0000ffff0000ffff0000ffff0000");
    o.files.append(again);
    if (!legacy)
        o.files << lower;
    const Result r = write(m_dir->filePath(QStringLiteral("root")), o);
    QVERIFY(r.ok);
    if (unusualLate) {
        const QString conn = QStringLiteral("unusual-late");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            db.setDatabaseName(r.path + QStringLiteral("/Manifest.db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // 'x' cannot be turned into a number, so SQLite keeps it as text even in an INTEGER
            // column. The row is ten before the last, so nearly the whole list has been read when
            // it turns up.
            QVERIFY(q.exec(QStringLiteral("UPDATE Files SET flags = 'x' WHERE rowid = (SELECT max(rowid) - 10 FROM Files)")));
            // Makes sure one row really was changed; otherwise this case would quietly repeat the
            // plain one.
            QCOMPARE(q.numRowsAffected(), 1);
            db.close();
        }
        QSqlDatabase::removeDatabase(conn);
    }
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    b.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));
    QVERIFY(b.loadManifest());
    const BackupManifest* m = b.manifest();
    // Rows listed twice count twice: the index leads to the later one, but entries() keeps both.
    QCOMPARE(m->count(), o.files.size());
    // In the order of the list.
    for (int i = 0; i < o.files.size(); ++i) {
        QCOMPARE(m->entries().at(i).domain, o.files.at(i).domain);
        QCOMPARE(m->entries().at(i).relativePath, o.files.at(i).relativePath);
    }
    for (int p = 0; p < paths; ++p) {
        for (int d = 0; d < domains; ++d) {
            const QString domain = QStringLiteral("AppDomain-app%1").arg(d);
            const QString path = QStringLiteral("Library/p%1").arg(p);
            const BackupFileEntry* e = m->find(domain, path);
            QVERIFY(e);
            QCOMPARE(e->domain, domain);
            QCOMPARE(e->relativePath, path);
            const bool listedAgain = d == 3 && p == 7;
            QCOMPARE(BackupManifest::info(*e).size, listedAgain ? 99 : qint64(1 + (p + d) % 5));
            // In Manifest.db the second listing has an id of its own, which is checked after the
            // loop. In Manifest.mbdb both listings get the same id, made from their name, so the
            // id has to lead to the later row just as the name does.
            if (!listedAgain || legacy)
                QCOMPARE(m->findByFileId(e->fileId.toUpper()), e);
        }
    }
    // Misses one step past the data: paths end at p249 and domains at app69. The third swaps
    // domain and path, which must not match, and the last is an id no row has.
    QVERIFY(!m->find(QStringLiteral("AppDomain-app3"), QStringLiteral("Library/p250")));
    QVERIFY(!m->find(QStringLiteral("AppDomain-app%1").arg(domains), QStringLiteral("Library/p7")));
    QVERIFY(!m->find(QStringLiteral("Library/p7"), QStringLiteral("AppDomain-app3")));
    QVERIFY(!m->findByFileId(QStringLiteral("0000")));
    if (!legacy) {
        QCOMPARE(m->findByFileId(again.fileIdOverride.toUpper())->relativePath, again.relativePath);
        // Two rows have this id, differing only in case. Any spelling must give Library/second,
        // the one listed later.
        QCOMPARE(m->findByFileId(QStringLiteral("AbCdEf0000aBcDeF0000abcdef0000ABCDEF0000"))->relativePath,
                 lower.relativePath);
    }
}

// Lists five entries whose names or id would lead out of their folders. All are kept in the
// manifest, and each one must be refused when it is used.
void TstBackupList::hostileManifestPathsNeverReachTheFileSystem()
{
    Options o;
    File escape{QStringLiteral("HomeDomain"), QStringLiteral("../../../escaped.txt"), QByteArray("evil")};
    File absolute{QStringLiteral("HomeDomain"), QStringLiteral("/tmp/absolute.txt"), QByteArray("evil")};
    File badDomain{QStringLiteral(".."), QStringLiteral("x.txt"), QByteArray("evil")};
    File badId{QStringLiteral("HomeDomain"), QStringLiteral("Library/ok.txt"), QByteArray("evil")};
    // The name is harmless here and the id is not. The id decides which file of the backup is
    // read, so it needs a check of its own besides the one on the target.
    badId.fileIdOverride = QStringLiteral("../../../../../../etc/hostname");
    // The system's file functions end a name at the first zero byte, so this would open Library/a,
    // not the name that was checked.
    File nul{QStringLiteral("HomeDomain"), QStringLiteral("Library/a") + QChar(0) + QStringLiteral("b"), QByteArray("evil")};
    o.files = {escape, absolute, badDomain, badId, nul};
    const Result r = write(m_dir->filePath(QStringLiteral("root")), o);
    QVERIFY(r.ok);
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    const QString work = m_dir->filePath(QStringLiteral("work"));
    b.setTmpPathForRecovery(work);
    QVERIFY(b.loadManifest());
    QCOMPARE(b.manifest()->count(), 5);
    for (const BackupFileEntry& e : b.manifest()->entries()) {
        // An empty working path is how a bad domain or path is refused. The entry with the bad id
        // is let through here because its name is in order; extractFile() must turn it down.
        QVERIFY2(b.workingPathFor(e).isEmpty() || e.fileId == badId.fileIdOverride, qPrintable(e.relativePath));
        // The target is an ordinary path in the working folder, so the refusal has to come from
        // the entry itself. The check after the loop shows that no file was made there before
        // refusing.
        QCOMPARE(b.extractFile(e, work + QStringLiteral("/out.txt")), CiTunesBackup::ExtractResult::UnsafePath);
    }
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/out.txt")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("escaped.txt"))));
}

void TstBackupList::safePaths_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "Library/SMS/sms.db" << true;
    // Two dots are refused as a whole path component only; within a longer name they are allowed.
    QTest::newRow("dots inside names") << "Library/..hidden/a..b" << true;
    QTest::newRow("parent") << "Library/../../x" << false;
    QTest::newRow("only parent") << ".." << false;
    QTest::newRow("current") << "./x" << false;
    QTest::newRow("empty component") << "Library//x" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    // On Unix a backslash is an ordinary character in a name, but on Windows it separates folders,
    // so it is refused everywhere.
    QTest::newRow("backslash") << "..\\..\\x" << false;
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("/b")) << false;
    QTest::newRow("empty") << "" << false;
}

// Checks that both functions agree: safeJoin() returns an empty string for exactly those paths
// isSafeRelativePath() refuses.
void TstBackupList::safePaths()
{
    QFETCH(QString, relative);
    QFETCH(bool, safe);
    QCOMPARE(BackupPath::isSafeRelativePath(relative), safe);
    const QString joined = BackupPath::safeJoin(QStringLiteral("/work/root"), relative);
    QCOMPARE(!joined.isEmpty(), safe);
    // The slash at the end of the prefix matters: a path such as /work/rootx begins with the same
    // letters but lies outside the root.
    if (safe)
        QVERIFY(joined.startsWith(QStringLiteral("/work/root/")));
}

// The second argument decides about unknown models: with true Watch6,1 comes back as it is, with
// false the result is empty. Known models are found whatever the case, as ipad13,18 shows.
void TstBackupList::deviceTypeNames()
{
    QCOMPARE(CiTunesBackupManager::translateDeviceType(QStringLiteral("iPhone7,2"), true), QStringLiteral("iPhone 6"));
    QCOMPARE(CiTunesBackupManager::translateDeviceType(QStringLiteral("ipad13,18"), false), QStringLiteral("iPad (10th generation)"));
    QCOMPARE(CiTunesBackupManager::translateDeviceType(QStringLiteral("iPod9,1"), false), QStringLiteral("iPod touch (7th generation)"));
    QCOMPARE(CiTunesBackupManager::translateDeviceType(QStringLiteral("Watch6,1"), true), QStringLiteral("Watch6,1"));
    QCOMPARE(CiTunesBackupManager::translateDeviceType(QStringLiteral("Watch6,1"), false), QString());
    QCOMPARE(CiTunesBackupManager::getTypeNameByTypeString(QString()), QString());
}

void TstBackupList::fileFilterRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");  // -1: none
    QTest::newRow("photo") << "Documents/Pictures/holiday.HEIC" << int(FileFilterConfiguration::AppPhoto);
    QTest::newRow("video") << "Documents/clip.mp4" << int(FileFilterConfiguration::AppVideo);
    QTest::newRow("audio") << "Documents/voice.m4a" << int(FileFilterConfiguration::AppAudio);
    QTest::newRow("document") << "Documents/Report.PDF" << int(FileFilterConfiguration::AppDocument);
    QTest::newRow("cache excluded everywhere") << "Library/Caches/img.jpg" << -1;
    QTest::newRow("app sounds excluded") << "Sounds/ping.caf" << -1;
    QTest::newRow("thumbnails excluded for photos") << "Documents/thumbnails/a.png" << -1;
    QTest::newRow("no extension") << "Documents/jpg" << -1;
    QTest::newRow("hidden file name only") << "Documents/.png" << -1;
    QTest::newRow("other extension") << "Documents/data.sqlite" << -1;
}

// All four questions are put for each path, so a photo must also not count as video, audio or
// document, and a kind of -1 must be none of them.
void TstBackupList::fileFilterRules()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    FileFilterConfiguration* c = FileFilterConfiguration::instance();
    // The filter is shared by all rows, and each row ends with other rules loaded. Reading the
    // shipped rules again at the start makes the rows independent of their order. KAL_SOURCE_DIR
    // is a string macro joined to the literal.
    QVERIFY(c->init(QStringLiteral(KAL_SOURCE_DIR "/resources/recovery.ini")));
    QCOMPARE(FileFilterConfiguration::isAppPhoto(path), kind == FileFilterConfiguration::AppPhoto);
    QCOMPARE(FileFilterConfiguration::isAppVideo(path), kind == FileFilterConfiguration::AppVideo);
    QCOMPARE(FileFilterConfiguration::isAppAudio(path), kind == FileFilterConfiguration::AppAudio);
    QCOMPARE(FileFilterConfiguration::isAppDocument(path), kind == FileFilterConfiguration::AppDocument);

    // A rules file of our own replaces the kind's extensions.
    const QString ini = m_dir->filePath(QStringLiteral("rules.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One extension without a dot, one with a dot and in capitals: .DNG must match a.dng below.
    f.write("[AppPhotos]\nExtensions=\"raw, .DNG\"\n");
    f.close();
    QVERIFY(c->init(ini));
    QVERIFY(FileFilterConfiguration::isAppPhoto(QStringLiteral("Documents/a.dng")));
    QVERIFY(!FileFilterConfiguration::isAppPhoto(QStringLiteral("Documents/a.jpg")));
    // A failed init() returns false and must not leave the rules of the earlier file in force:
    // a.jpg, refused just above, counts as a photo again.
    QVERIFY(!c->init(m_dir->filePath(QStringLiteral("missing.ini"))));
    QVERIFY(FileFilterConfiguration::isAppPhoto(QStringLiteral("Documents/a.jpg")));  // built-in rules
}

// Two parts share a parent range of 100 with weights 30 and 70. Each part scales its own steps to
// its weight.
void TstBackupList::subProgressSplitsTheParent()
{
    Recorder parent;
    parent.setRange(100);
    CSubProgress decrypt(&parent, 30);
    CSubProgress collect(&parent, 70);
    // One step of this part is now worth 30/7, about 4.29, in the parent. Seven steps use up the
    // 30 and the other three must add nothing.
    decrypt.setRange(7);
    for (int i = 0; i < 10; ++i)  // more steps than its range: capped at its weight
        QVERIFY(decrypt.advance(1));
    // QCOMPARE compares doubles with a small tolerance, so the rounding of the sevenths does no
    // harm.
    QCOMPARE(parent.total, 30.0);
    QVERIFY(collect.advance(35));  // default range = weight
    // The part had reported 35 of its 70, so the parent stood at 65. Finishing must hand in the
    // remaining 35 to reach 100.
    QVERIFY(collect.finish());
    QCOMPARE(parent.total, 100.0);
    QCOMPARE(parent.finished, 0);  // a finished part never finishes the whole
    // One entry: the 7 set on the first part stays in that part and is not passed up.
    QCOMPARE(parent.ranges, QList<int>{100});

    Recorder stopping;
    stopping.stopAfter = 2;
    CSubProgress part(&stopping, 50);
    QVERIFY(part.advance(1));
    QVERIFY(!part.advance(1));  // the parent's stop reaches the child
}

// Runs with a QCoreApplication, so no display is needed. The include after it is required because
// a class with Q_OBJECT is defined in this .cpp, and moc's output for it has to be compiled here.
QTEST_GUILESS_MAIN(TstBackupList)
#include "tst_backuplist.moc"
