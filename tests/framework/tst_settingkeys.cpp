// The table of settings keys: a settings file an earlier version wrote reads
// back through the keys, values keep their form in the file, and a value
// that does not read as its type counts as the key's default.

#include "JxSettings.h"
#include "SettingKeys.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// All tests work on the one JxSettings instance. init() points it at a new, not yet existing file
// before every test and every data row, and writeFile() moves it on once more to a file with
// prepared text, so no value carries over from one case to the next.
class TstSettingKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void earlierFileReadsThroughTheKeys();
    void emptyFileGivesTheDefaults();
    void unreadableValuesGiveTheDefault_data();
    void unreadableValuesGiveTheDefault();
    void writesKeepTheirFormInTheFile();
    void otherStoresReadByGroup();

private:
    void writeFile(const QByteArray& text);
    QByteArray fileText() const;
    // Qt keeps what it read of a settings file while its size and time stay
    // the same, so every case gets a file of its own.
    QString path() const { return m_dir.filePath(QStringLiteral("settings-%1.ini").arg(m_file)); }

    QTemporaryDir m_dir;
    // Number in the current file's name. It only goes up, and it has to change before path() is
    // handed to setFileName().
    int m_file = 0;
};

void TstSettingKeys::initTestCase()
{
    // Moves the writable QStandardPaths locations away from the user's own; this runs before
    // init() first asks for the JxSettings instance.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void TstSettingKeys::init()
{
    ++m_file;
    JxSettings::instance()->setFileName(path());
}

void TstSettingKeys::writeFile(const QByteArray& text)
{
    // init() has already shown JxSettings the current name, so the text goes into a file under the
    // next number.
    ++m_file;
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    // Closing flushes the buffered text, which has to be on disk before JxSettings is pointed at
    // the file.
    f.close();
    // A fresh reader of the file, as at the program's start.
    JxSettings::instance()->setFileName(path());
}

// Syncs first, so that values set just before are in the text. A file that cannot be opened gives
// an empty array, which fails the checks for expected text.
QByteArray TstSettingKeys::fileText() const
{
    JxSettings::instance()->sync();
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What an earlier version left in settings.ini (numbers and flags as text,
// keys with and without a group).
void TstSettingKeys::earlierFileReadsThroughTheKeys()
{
    // In Qt's INI format the [General] section holds the keys without a group, so BRLocalPath is
    // read under its bare name, while Folder below [Recover] is Recover/Folder. Folder also stands
    // under [Backup], with another value, so a key with the wrong group shows.
    writeFile("[General]\n"
              "BRLocalPath=/home/u/My Backups\n"
              "BackupFolderChanged=1\n"
              "delDlgShowAgain=0\n"
              "needShowNetworkConnectDLg=1\n"
              "typeOverflowDlgDontShow=1\n"
              "ipswDef=/fw/iPhone.ipsw\n"
              "promptRegisterLastOpenDay=2026-12-01\n"
              "[Framework]\n"
              "Language=de\nSkin=dark\nAutoUpdate=true\n"
              "[Recover]\n"
              "Folder=/out\nAutoOpen=false\nGoback=true\nLocalItunes=/itunes\n"
              "TmpFolder=/vol/.g\nTmpZipFolder=/vol2/.g\nattachmentDir=/att\n"
              "[Backup]\nFolder=/backups\n"
              "[iCloud]\nServer=https://cloud.example\n"
              "[Recommend]\nenabled=false\nmirelleExport=true\ndont=true\n"
              "[Window]\nGeometry=AdnQywAD\nMaximized=true\n"
              "[FileDialog]\nLastFolder=/last\n");
    const JxSettings* s = JxSettings::instance();
    namespace K = SettingKeys;
    // QVariant lets one loop compare texts, numbers and flags. All values are read while the table
    // is built, before the first comparison.
    const struct {
        const char* what;
        QVariant got;
        QVariant want;
    } cases[] = {
        {"BackupLocalPath", s->value(K::BackupLocalPath), "/home/u/My Backups"},
        {"BackupFolderChanged", s->value(K::BackupFolderChanged), 1},
        {"DeleteDialogShowAgain", s->value(K::DeleteDialogShowAgain), 0},
        {"NetworkNoticeShown", s->value(K::NetworkNoticeShown), 1},
        {"RestoreOverflowDontShow", s->value(K::RestoreOverflowDontShow), 1},
        {"FirmwareFile", s->value(K::FirmwareFile), "/fw/iPhone.ipsw"},
        {"LastSuggestionDay", s->value(K::LastSuggestionDay), "2026-12-01"},
        {"Language", s->currentLanguage("en"), "de"},
        {"Skin", s->currentSkin("default"), "dark"},
        {"AutoUpdate", s->appAutoUpdateEnabled(), true},
        {"OutputFolder", s->value(K::OutputFolder, QString("/dflt")), "/out"},
        {"AutoOpenOutputFolder", s->value(K::AutoOpenOutputFolder), false},
        {"GoBackDontAsk", s->value(K::GoBackDontAsk), true},
        {"LocalITunesFolder", s->value(K::LocalITunesFolder), "/itunes"},
        {"TmpFolder", s->value(K::TmpFolder), "/vol/.g"},
        {"TmpZipFolder", s->value(K::TmpZipFolder), "/vol2/.g"},
        {"FeedbackAttachmentFolder", s->value(K::FeedbackAttachmentFolder), "/att"},
        {"BackupFolder", s->value(K::BackupFolder), "/backups"},
        {"ICloudServer", s->value(K::ICloudServer), "https://cloud.example"},
        {"RecommendEnabled", s->value(K::RecommendEnabled), false},
        {"RecommendMirelleExport", s->value(K::RecommendMirelleExport), true},
        {"RecommendDontRemind", s->value(K::RecommendDontRemind), true},
        {"WindowGeometry", s->value(K::WindowGeometry), "AdnQywAD"},
        {"WindowMaximized", s->value(K::WindowMaximized), true},
        {"FileDialogLastFolder", s->value(K::FileDialogLastFolder), "/last"},
    };
    // The first mismatch ends the test, so the message names the setting along with both values.
    for (const auto& c : cases)
        QVERIFY2(c.got == c.want, qPrintable(QStringLiteral("%1: %2, wanted %3")
                                                 .arg(c.what, c.got.toString(), c.want.toString())));
}

void TstSettingKeys::emptyFileGivesTheDefaults()
{
    writeFile(QByteArray());
    const JxSettings* s = JxSettings::instance();
    namespace K = SettingKeys;
    // Defaults of 1 and true are checked beside those of 0 and false, so a missing key that merely
    // read as zero would fail here.
    QCOMPARE(s->value(K::DeleteDialogShowAgain), 1);
    QCOMPARE(s->value(K::BackupFolderChanged), 0);
    QCOMPARE(s->value(K::AutoOpenOutputFolder), true);
    QCOMPARE(s->value(K::RecommendEnabled), true);
    QCOMPARE(s->value(K::RecommendDontRemind), false);
    QCOMPARE(s->value(K::RecommendData), QVariantMap());
    QCOMPARE(s->value(K::BackupLocalPath), QString());
    // A default worked out at run time wins over the table's.
    QCOMPARE(s->value(K::OutputFolder, QString("/docs/Product")), QString("/docs/Product"));
    QCOMPARE(s->currentSkin("default"), QString("default"));
}

// Each row stores the same text under two keys whose defaults differ. A text that reads as a
// number gives the same result twice, as "0" gives 0 and 0; one that does not gives the defaults 1
// and 0.
void TstSettingKeys::unreadableValuesGiveTheDefault_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("showAgain");  // DeleteDialogShowAgain, default 1
    QTest::addColumn<int>("changed");    // BackupFolderChanged, default 0

    QTest::newRow("numbers") << QByteArray("0") << 0 << 0;
    // Blanks around the digit do not make it unreadable: the second key gives 1, not its default
    // 0.
    QTest::newRow("padded") << QByteArray(" 1 ") << 1 << 1;
    QTest::newRow("words") << QByteArray("yes") << 1 << 0;
    QTest::newRow("empty") << QByteArray("") << 1 << 0;
    // A flag's text is not taken as the number 1, which the second key shows by staying at 0.
    QTest::newRow("a flag") << QByteArray("true") << 1 << 0;
    // Beyond the largest 32-bit int, 2147483647; the result has to be the default and not a
    // cut-off number.
    QTest::newRow("too large") << QByteArray("99999999999") << 1 << 0;
}

void TstSettingKeys::unreadableValuesGiveTheDefault()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, showAgain);
    QFETCH(int, changed);
    writeFile("[General]\ndelDlgShowAgain=" + stored + "\nBackupFolderChanged=" + stored + "\n");
    QCOMPARE(JxSettings::instance()->value(SettingKeys::DeleteDialogShowAgain), showAgain);
    QCOMPARE(JxSettings::instance()->value(SettingKeys::BackupFolderChanged), changed);
}

// What the keys write reads the same to an earlier version: numbers and
// flags as plain text under the names it knows.
void TstSettingKeys::writesKeepTheirFormInTheFile()
{
    JxSettings* s = JxSettings::instance();
    // Both numbers differ from their defaults, 0 and 1, so reading them back cannot be confused
    // with a fallback.
    s->setValue(SettingKeys::BackupFolderChanged, 1);
    s->setValue(SettingKeys::DeleteDialogShowAgain, 0);
    s->setValue(SettingKeys::GoBackDontAsk, true);
    s->setValue(SettingKeys::BackupLocalPath, QString("/home/u/My Backups"));
    QVariantMap data;
    data.insert("id", "offer-7");
    s->setValue(SettingKeys::RecommendData, data);

    const QByteArray text = fileText();
    QVERIFY2(text.contains("BackupFolderChanged=1\n"), text.constData());
    QVERIFY2(text.contains("delDlgShowAgain=0\n"), text.constData());
    // Expects Goback directly below its group header, which holds because it is the only Recover
    // key written to this new file.
    QVERIFY2(text.contains("[Recover]\nGoback=true\n"), text.constData());
    QVERIFY2(text.contains("BRLocalPath=/home/u/My Backups\n"), text.constData());

    // Reads with plain QSettings and literal names, without the key table. fileText() has already
    // synced the values to disk.
    QSettings earlier(path(), QSettings::IniFormat);
    QCOMPARE(earlier.value("BackupFolderChanged", "0").toString().toInt(), 1);
    QCOMPARE(earlier.value("Recover/Goback", false).toBool(), true);
    // A map has no plain text form in the INI file, so it is checked by reading it back and not by
    // its text.
    QCOMPARE(earlier.value("Recommend/data").toMap().value("id").toString(), QString("offer-7"));

    // Removing a key has to take its line out of the file and leave the others alone, as the last
    // check shows with the stored 0, where the default would be 1.
    s->remove(SettingKeys::BackupLocalPath);
    QVERIFY(!fileText().contains("BRLocalPath"));
    QCOMPARE(s->value(SettingKeys::DeleteDialogShowAgain), 0);
}

void TstSettingKeys::otherStoresReadByGroup()
{
    const QString file = m_dir.filePath("private.ini");
    {
        // The inner block ends the store's life, and its destructor writes pending changes out
        // before the file is read as text.
        QSettings store(file, QSettings::IniFormat);
        // key() puts the group in front of the name, giving iCloudRoots/%2Fvol. QSettings escapes
        // the percent sign in a key as %25, hence %252Fvol in the file.
        store.setValue(SettingKeys::ICloudRoots.key("%2Fvol"), "/vol/.g");
        store.setValue(SettingKeys::ITunesPasswords.key("abc"), "sealed");
    }
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY2(text.contains("[iCloudRoots]\n%252Fvol=/vol/.g\n"), text.constData());
    QVERIFY2(text.contains("[iTunesPassword]\nabc=sealed\n"), text.constData());

    const QSettings store(file, QSettings::IniFormat);
    // The full name is spelled out by hand, so the read succeeds only if key() built the same one.
    // readSetting() takes the store as an argument, so it works on this file and not on the
    // JxSettings one.
    const SettingKey<QString, SettingStore::Private> root{"iCloudRoots/%2Fvol", QString()};
    QCOMPARE(readSetting(store, root), QString("/vol/.g"));
}

QTEST_GUILESS_MAIN(TstSettingKeys)
#include "tst_settingkeys.moc"
