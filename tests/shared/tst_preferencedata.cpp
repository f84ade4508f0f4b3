/*
 * Checks which folders PreferenceData picks for its work, and how it keeps passwords and the
 * account key, using a throwaway folder tree instead of the user's own files. init() clears the
 * state the tests share; a test then describes its volumes, failures and foreign paths, and env()
 * packs them into the environment PreferenceData is built with. That environment holds pointers
 * and callbacks into the fixture, so a later change, such as switching the keyring off, reaches an
 * object already built. Many tests build a second object on the same folder to act as the next
 * start.
 */
#include "FakeVolumes.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "OsSecretStore.h"
#include "PreferenceData.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/stat.h>

namespace {
// Put into the settings before a start. No row expects either path, so finding the expected folder
// there afterwards shows the stored value was replaced.
const QString kStoredTmp = "/stored/tmp";
const QString kStoredZip = "/stored/zip";
// 64 bits wide because the sizes built from it need it: 100 GiB is 107374182400 bytes, far beyond
// 32 bits.
const quint64 kGiB = quint64(1) << 30;
}

class TstPreferenceData : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void placement_data();
    void placement();
    void existingFolder_data();
    void existingFolder();
    void secondStartReusesFolder();
    void feedbackConfigPath();
    void iCloudRoots();
    void folderDefaultsAndDerivedFolders();
    void passwordRoundTrip();
    void passwordLegacyClearText_data();
    void passwordLegacyClearText();
    void passwordNotRememberedWithoutKeyring();
    void passwordDamaged();
    void accountKeyWithKeyring();
    void accountKeyWithoutKeyringKeptInFile();
    void accountKeyFileMadeOnceByConcurrentRuns();
    void accountKeyFileNotTrusted_data();
    void accountKeyFileNotTrusted();

private:
    PreferenceData::Environment env(const QString& base);
    // Held by pointer so init() can swap in a new folder; the old one is deleted with its contents
    // at that moment.
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeVolumes m_vols;
    // Roots beneath which env()'s makePath refuses to create anything.
    QStringList m_failing;
    QStringList m_foreign; // paths that look another user's
    // Must stay declared before m_prot, which holds its address: members are destroyed in reverse
    // order, so the protector goes first.
    os::MemoryKeyStore m_keys;
    std::unique_ptr<os::SecretProtector> m_prot;
};

void TstPreferenceData::initTestCase()
{
    // Moves Qt's standard locations to test folders, away from the user's real settings and data.
    QStandardPaths::setTestModeEnabled(true);
    m_prot.reset(new os::SecretProtector(&m_keys));
}

void TstPreferenceData::init()
{
    m_dir.reset(new QTemporaryDir);
    m_vols.vols.clear();
    m_vols.system.clear();
    m_failing.clear();
    m_foreign.clear();
    m_keys.setAvailable(true);
    // The settings file lies in the new folder, so values stored by one test do not reach the
    // next.
    JxSettings::instance()->setFileName(m_dir->filePath("settings.ini"));
}

// The result refers to m_vols, m_prot and this, so it must not outlive the fixture. Calling it
// twice with the same base gives two objects that share files, as two starts of the program would.
PreferenceData::Environment TstPreferenceData::env(const QString& base)
{
    PreferenceData::Environment e;
    e.volumes = &m_vols;
    e.dataFolder = base + "/data";
    e.privateSettingsFile = base + "/private.ini";
    e.passwordSettingsFile = base + "/passwords.conf";
    e.protector = m_prot.get();
    e.makePath = [this](const QString& path) {
        for (const QString& root : qAsConst(m_failing)) {
            // Refuses what lies under a failing root, not the root itself: with /t/e failing,
            // /t/e/.x is refused while /t/e is not.
            if (path.startsWith(root + '/'))
                return false; // e.g. a mount root the user may not write to
        }
        return QDir().mkpath(path);
    };
    // Another owner is pretended by reporting the real uid plus one, 1001 for 1000, since giving a
    // file away takes rights a test run normally lacks.
    e.ownerOf = [this](const QString& path, uint* owner) {
        struct stat st;
        // lstat() looks at a link itself, where stat() would report the owner of its target. On
        // failure the owner is left unset and the caller gets false.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        *owner = m_foreign.contains(QDir::cleanPath(path)) ? st.st_uid + 1 : st.st_uid;
        return true;
    };
    return e;
}

void TstPreferenceData::placement_data()
{
    // Volumes "name:GiB free[:r]" ("?" = free space unknown, "r" = removable);
    // roots sort e < f < sys. Working folders need more than 5 GiB free.
    QTest::addColumn<QStringList>("volumes");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QString>("tmp");      // "D" or the volume whose GUID folder is used
    QTest::addColumn<QString>("zip");
    // Volumes whose folder must be listed by iCloudRoots(); placement() adds the data folder after
    // them.
    QTest::addColumn<QStringList>("registered");
    QTest::newRow("system volume only") << QStringList{"sys:100"} << QStringList() << "D" << "D" << QStringList();
    // The two folders are chosen apart. The temporary one goes to the volume with most room, here
    // the system volume, which stands for the data folder; the unzip one goes to e. A volume used
    // for unzipping only is not registered.
    QTest::newRow("system most free, e second")
        << QStringList{"sys:100", "e:50"} << QStringList() << "D" << "e" << QStringList();
    QTest::newRow("other volume most free")
        << QStringList{"sys:50", "e:100"} << QStringList() << "e" << "e" << QStringList{"e"};
    // With e and f both at 100, f wins because its root sorts later.
    QTest::newRow("equal free space keeps the later root")
        << QStringList{"sys:10", "e:100", "f:100"} << QStringList() << "f" << "f" << QStringList{"f"};
    QTest::newRow("creation fails, then system")
        << QStringList{"sys:50", "e:100"} << QStringList{"e"} << "D" << "D" << QStringList();
    QTest::newRow("all others fail, system least free")
        << QStringList{"sys:10", "e:100", "f:50"} << QStringList{"e", "f"} << "D" << "D" << QStringList();
    QTest::newRow("failing other volume least free: unzip in the data folder")
        << QStringList{"sys:100", "e:50"} << QStringList{"e"} << "D" << "D" << QStringList();
    // e is tried first with 100 and fails, then f with 50; the system volume, with 10, comes after
    // both.
    QTest::newRow("second choice when the first fails")
        << QStringList{"sys:10", "e:100", "f:50"} << QStringList{"e"} << "f" << "f" << QStringList{"f"};
    QTest::newRow("free space unknown everywhere")
        << QStringList{"sys:?", "e:?"} << QStringList() << "D" << "D" << QStringList();
    // Room for the work: a volume that cannot hold it is passed over.
    QTest::newRow("64 MB volume beside a big system volume")
        << QStringList{"sys:60", "e:0.0625"} << QStringList() << "D" << "D" << QStringList();
    // The limit is strict: 5 GiB free is not more than 5, so e is passed over.
    QTest::newRow("exactly the room is too little")
        << QStringList{"sys:60", "e:5"} << QStringList() << "D" << "D" << QStringList();
    QTest::newRow("no volume has room")
        << QStringList{"sys:4", "e:4.5"} << QStringList() << "D" << "D" << QStringList();
    QTest::newRow("small system volume, big other")
        << QStringList{"sys:1", "e:100"} << QStringList() << "e" << "e" << QStringList{"e"};
    // The system volume has most room and keeps the temporary folder, while the unzip folder skips
    // e with 2 and lands on f with 20.
    QTest::newRow("small other volume, the next one has room")
        << QStringList{"sys:60", "e:2", "f:20"} << QStringList() << "D" << "f" << QStringList();
    // Removable media are never used, however much room they have.
    QTest::newRow("removable volume most free")
        << QStringList{"sys:50", "e:100:r"} << QStringList() << "D" << "D" << QStringList();
    // Without e the contest is 10 on the system volume against 20 on f, so f takes both folders.
    QTest::newRow("removable volume most free, a fixed one beside")
        << QStringList{"sys:10", "e:100:r", "f:20"} << QStringList() << "f" << "f" << QStringList{"f"};
}

// Builds the row's volumes, starts PreferenceData once, then compares the getters, the stored
// settings, the content of the volume roots and the registered roots with what the row expects.
void TstPreferenceData::placement()
{
    QFETCH(QStringList, volumes);
    QFETCH(QStringList, failing);
    QFETCH(QString, tmp);
    QFETCH(QString, zip);
    QFETCH(QStringList, registered);

    const QString base = m_dir->path();
    QStringList names;
    for (const QString& v : volumes) {
        // "e:100:r" splits into name e, free 100 and flag r; a missing third part gives an empty
        // flag, so the volume is fixed.
        const QString name = v.section(':', 0, 0), free = v.section(':', 1, 1);
        // Free space may be a fraction: 0.0625 GiB becomes 67108864 bytes. A "?" converts to 0 and
        // is passed on as unknown.
        m_vols.add(base + "/" + name, quint64(free.toDouble() * kGiB), free != "?", v.section(':', 2) == "r");
        names << name;
        if (name == "sys")
            m_vols.system = base + "/sys";
    }
    for (const QString& f : failing)
        m_failing << base + "/" + f;
    JxSettings* s = JxSettings::instance();
    s->setApplicationParam("Recover/TmpFolder", kStoredTmp);
    s->setApplicationParam("Recover/TmpZipFolder", kStoredZip);

    PreferenceData pd(env(base));
    const QString D = QDir::toNativeSeparators(base + "/data");
    const QString guid = JxProductInfo::instance()->GUID();
    // Turns a row's short name into a path: "D" is the data folder itself, "e" becomes
    // <base>/e/.<GUID>.
    auto expect = [&](const QString& what) {
        return what == "D" ? D : QDir::toNativeSeparators(base + "/" + what + "/." + guid);
    };
    QCOMPARE(pd.tmpFolder(), expect(tmp));
    QCOMPARE(pd.tmpUnzipPath(), expect(zip));
    // The settings hold what was chosen.
    QCOMPARE(s->applicationParam("Recover/TmpFolder").toString(), expect(tmp));
    QCOMPARE(s->applicationParam("Recover/TmpZipFolder").toString(), expect(zip));
    if (tmp != "D")
        QVERIFY(QFileInfo(pd.tmpFolder()).isDir());
    // Nothing is made at the root of a volume that holds no working folder.
    for (const QString& name : qAsConst(names)) {
        // Hidden entries must be listed too, because the working folder's name starts with a dot
        // and would otherwise be overlooked.
        if (name != tmp && name != zip)
            QCOMPARE(QDir(base + "/" + name).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
    }
    QStringList expectedRoots;
    for (const QString& r : registered)
        expectedRoots << expect(r);
    // The data folder is expected last, after every registered volume, even when it is the only
    // root.
    expectedRoots << D;
    QCOMPARE(pd.iCloudRoots(), expectedRoots);
}

// A working folder already at a volume root is used only when it is the
// user's own real folder closed to others; otherwise that volume is passed
// over (nothing written there) for the next. A foreign volume is never used.
void TstPreferenceData::existingFolder_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("reused");
    QTest::newRow("own, closed to others") << "own" << true;
    QTest::newRow("open to the group") << "group" << false;
    QTest::newRow("open to others") << "other" << false;
    QTest::newRow("another user's") << "foreign" << false;
    QTest::newRow("a link to a folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("no folder, the volume another user's") << "foreign root" << false;
}

// Plants one kind of entry where the working folder would go on e, the roomiest volume. Only the
// "own" row may use it; in the others both folders must move to f, and the planted entry must gain
// no content.
void TstPreferenceData::existingFolder()
{
    QFETCH(QString, state);
    QFETCH(bool, reused);
    const QString base = m_dir->path();
    const QString guid = JxProductInfo::instance()->GUID();
    // By free space the order is e with 100, f with 50, then the system volume with 10, so f is
    // the next choice once e is passed over.
    m_vols.add(base + "/sys", 10 * kGiB);
    m_vols.add(base + "/e", 100 * kGiB);
    m_vols.add(base + "/f", 50 * kGiB);
    m_vols.system = base + "/sys";
    const QString folder = base + "/e/." + guid;
    const QString elsewhere = base + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    if (state == "link") {
        // The link sits at the working folder's path and points to elsewhere, which is checked at
        // the end for anything written through it.
        QVERIFY(QFile::link(elsewhere, folder));
    } else if (state == "file") {
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (state == "foreign root") {
        // Nothing is planted here: the volume root itself looks foreign, so no folder may be made
        // in it.
        m_foreign << base + "/e";
    } else {
        QVERIFY(QDir().mkpath(folder));
        // Starts from owner-only rights, so each row differs from the accepted case in one
        // respect.
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        if (state == "group")
            perms |= QFile::ReadGroup | QFile::ExeGroup;
        // The right to enter is enough to count as open, even without read or write.
        if (state == "other")
            perms |= QFile::ExeOther;
        QVERIFY(QFile::setPermissions(folder, perms));
        if (state == "foreign")
            m_foreign << folder;
    }
    const QFileInfo before(folder);

    PreferenceData pd(env(base));
    const QString used = reused ? folder : base + "/f/." + guid;
    QCOMPARE(pd.tmpFolder(), used);
    QCOMPARE(pd.tmpUnzipPath(), used);
    QVERIFY(pd.iCloudRoots().contains(used));
    if (reused)
        return;
    QVERIFY(!pd.iCloudRoots().contains(folder));
    // Left as it was: not made, opened up, closed or written into.
    const QFileInfo after(folder);
    QCOMPARE(after.exists(), before.exists());
    QCOMPARE(after.permissions(), before.permissions());
    QCOMPARE(after.isSymLink(), before.isSymLink());
    // Shows that nothing was written through the link; in the other rows this folder is simply
    // unused.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    if (after.isDir() && !after.isSymLink())
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Starts twice on the same folder tree. The second start must find the folder made by the first,
// without creating it again and without rewriting the setting.
void TstPreferenceData::secondStartReusesFolder()
{
    const QString base = m_dir->path();
    m_vols.add(base + "/sys", 50 * kGiB);
    m_vols.add(base + "/e", 100 * kGiB);
    m_vols.system = base + "/sys";
    PreferenceData first(env(base));
    const QString folder = base + "/e/." + JxProductInfo::instance()->GUID();
    QCOMPARE(first.tmpFolder(), folder);
    // Of the bits picked out by the mask, none may be set on the new folder: no reading by group
    // or others, no writing by others.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther),
             QFileDevice::Permissions());

    // A marker no start would choose: if the second start stored its folder again, the marker
    // would be gone.
    JxSettings::instance()->setApplicationParam("Recover/TmpFolder", "/marker");
    m_failing << base + "/e"; // an existing folder needs no creation
    PreferenceData second(env(base));
    QCOMPARE(second.tmpFolder(), folder);
    QCOMPARE(second.tmpUnzipPath(), folder);
    QCOMPARE(JxSettings::instance()->applicationParam("Recover/TmpFolder").toString(), QString("/marker"));
    // The folder on e and the data folder.
    QCOMPARE(second.iCloudRoots().size(), 2); // registered once
}

// Each call looks for a name that is still free: fb.cnf, then fb_1.cnf, then fb_2.cnf. The call
// makes only the folder, so the name moves on once a file of that name exists.
void TstPreferenceData::feedbackConfigPath()
{
    const QString base = m_dir->path();
    PreferenceData pd(env(base));
    const QString folder = base + "/data/feedback";
    QCOMPARE(pd.feedbackConfigPath(), folder + "/fb.cnf");
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 0); // only the folder is made
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(folder + "/fb.cnf").open(QIODevice::WriteOnly);
    QCOMPARE(pd.feedbackConfigPath(), folder + "/fb_1.cnf");
    QFile(folder + "/fb_1.cnf").open(QIODevice::WriteOnly);
    QCOMPARE(pd.feedbackConfigPath(), folder + "/fb_2.cnf");
}

void TstPreferenceData::iCloudRoots()
{
    const QString base = m_dir->path();
    // The third argument makes the free space unknown, so neither volume gets a working folder and
    // the list starts with the data folder alone.
    m_vols.add(base + "/e", 0, false);
    m_vols.add(base + "/f", 0, false);
    PreferenceData pd(env(base));
    const QString D = QDir::toNativeSeparators(base + "/data");
    QCOMPARE(pd.iCloudRoots(), QStringList{D});

    // f is added before e on purpose: the expected list is sorted by root, not by order of adding.
    pd.addICloudRoot(base + "/f/one");
    pd.addICloudRoot(base + "/e/one");
    pd.addICloudRoot(base + "/e/two"); // same volume: replaces e/one
    pd.addICloudRoot(base + "/e/two"); // duplicate: ignored
    pd.addICloudRoot(D);               // the data folder is always last, once
    // An empty path must leave the list unchanged.
    pd.addICloudRoot(QString());
    const QStringList expected{base + "/e/two", base + "/f/one", D};
    QCOMPARE(pd.iCloudRoots(), expected);
    // The cache paths follow the order of the roots, so the last belongs to the data folder and
    // the first to e/two.
    QCOMPARE(pd.iCloudBackupCachePaths().last(), D + "/BackupCache");
    QCOMPARE(pd.iCloudDataCachePaths().first(), base + "/e/two/DataCache");
}

// Reads the defaults first, then sets values and reads them back. The order matters, as a default
// can be seen only before its setter has run.
void TstPreferenceData::folderDefaultsAndDerivedFolders()
{
    const QString base = m_dir->path();
    PreferenceData pd(env(base));
    const QString def = QDir::toNativeSeparators(JxSettings::instance()->defaultOutputRootDir() + "/"
                                                 + JxProductInfo::instance()->productNativeName());
    QCOMPARE(pd.outputFolder(), def);
    QCOMPARE(pd.backupFolder(), def);
    QVERIFY(pd.autoOpenOutputFolder());
    pd.setOutputFolder("/x/out");
    pd.setBackupFolder("/x/bak");
    pd.setAutoOpenOutputFolder(false);
    QCOMPARE(pd.outputFolder(), QString("/x/out"));
    QCOMPARE(pd.backupFolder(), QString("/x/bak"));
    QVERIFY(!pd.autoOpenOutputFolder());

    // No volumes: the temporary folder stays the stored/default one, D.
    QCOMPARE(pd.tmpFolder(), QDir::toNativeSeparators(base + "/data"));
    // The firmware path ends with a slash and the decrypt path does not, which matters to callers
    // that append a file name.
    QCOMPARE(pd.firmwareFolder(), base + "/data/fw/");
    QVERIFY(QFileInfo(base + "/data/fw").isDir());
    QCOMPARE(pd.iTunesDecryptFolder(), base + "/data/iTunesDecry");
    QVERIFY(QFileInfo(base + "/data/iTunesDecry").isDir());
    QString bc, dc;
    // Both strings are outputs, empty on the way in; with no other root registered, the backup
    // cache falls in the data folder.
    pd.makeCacheFolders(bc, dc);
    QCOMPARE(bc, base + "/data/BackupCache");
    QVERIFY(QFileInfo(bc).isDir() && QFileInfo(dc).isDir());
    // Filled beforehand, so that a lookup that finds nothing can be seen to leave the account as
    // it was.
    QString acc = "a", pw = "p";
    QVERIFY(!pd.savedICloudAccount(acc, pw));
    QCOMPARE(acc, QString("a"));
    // An invalid colour means none has been stored.
    QVERIFY(!pd.linkColor().isValid());
    pd.setLinkColor(QColor("#1a2b3c"));
    QCOMPARE(pd.linkColor().name(), QString("#1a2b3c"));
}

// A file that cannot be opened reads as empty, so a check that some text is absent passes for a
// missing file too. Where that matters, the caller also checks that the content is not empty.
static QByteArray fileText(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void TstPreferenceData::passwordRoundTrip()
{
    const QString base = m_dir->path();
    PreferenceData pd(env(base));
    // Saved twice for one device: the second password must replace the first, also in the file.
    pd.saveITunesPassword("ABC123DEF", "first-Secret");
    pd.saveITunesPassword("ABC123DEF", "s3cret-Pw!");
    // Device names match whatever their case; the file holds them in lower case.
    QCOMPARE(pd.iTunesPassword("abc123def"), QString("s3cret-Pw!"));
    QCOMPARE(pd.iTunesPassword("AbC123dEf"), QString("s3cret-Pw!"));
    QCOMPARE(pd.iTunesPassword("other"), QString());
    const QByteArray raw = fileText(base + "/passwords.conf");
    // Without this, the two checks below would pass on a file that was never written.
    QVERIFY(!raw.isEmpty());
    QVERIFY(!raw.contains("s3cret-Pw!"));
    QVERIFY(!raw.contains("first-Secret"));
    QSettings file(base + "/passwords.conf", QSettings::IniFormat);
    QCOMPARE(file.childGroups(), QStringList{"iTunesPassword"});
    // One key after two saves shows that both went to the same entry.
    QCOMPARE(file.allKeys(), QStringList{"iTunesPassword/abc123def"});
    // The prefix marks a protected value, as against clear text stored under the same kind of key.
    QVERIFY(file.value("iTunesPassword/abc123def").toString().startsWith("prot1:"));
}

void TstPreferenceData::passwordLegacyClearText_data()
{
    QTest::addColumn<bool>("keyring");
    QTest::newRow("keyring: protected at once") << true;
    QTest::newRow("no keyring: dropped from the file") << false;
}

// The first read must return the old clear text and remove it from the file, with or without a
// keyring. With one, the password stays readable; without one, that first read is the last chance
// to get it.
void TstPreferenceData::passwordLegacyClearText()
{
    QFETCH(bool, keyring);
    const QString base = m_dir->path();
    {
        // The enclosing block ends this object before PreferenceData starts, and its destructor
        // writes the value to disk.
        QSettings file(base + "/passwords.conf", QSettings::IniFormat);
        file.setValue("iTunesPassword/abc", "oldClearPw");
    }
    m_keys.setAvailable(keyring);
    PreferenceData pd(env(base));
    QCOMPARE(pd.iTunesPassword("ABC"), QString("oldClearPw"));
    QVERIFY(!fileText(base + "/passwords.conf").contains("oldClearPw"));
    QCOMPARE(pd.iTunesPassword("abc"), keyring ? QString("oldClearPw") : QString());
}

// Saving without a keyring must store nothing and also drop the entry already there. Keeping it
// would bring back "keptBefore" for dev1 although the user has since given another password.
void TstPreferenceData::passwordNotRememberedWithoutKeyring()
{
    const QString base = m_dir->path();
    PreferenceData pd(env(base));
    pd.saveITunesPassword("dev1", "keptBefore");
    m_keys.setAvailable(false);
    pd.saveITunesPassword("dev1", "newPassword");
    pd.saveITunesPassword("dev2", "otherPassword");
    const QByteArray raw = fileText(base + "/passwords.conf");
    QVERIFY(!raw.contains("newPassword") && !raw.contains("otherPassword"));
    QSettings file(base + "/passwords.conf", QSettings::IniFormat);
    QVERIFY(file.allKeys().isEmpty());
    // The keyring is back, so the empty results below come from missing entries and not from a
    // value that cannot be read for now.
    m_keys.setAvailable(true);
    QCOMPARE(pd.iTunesPassword("dev1"), QString()); // the stale one is gone too
    QCOMPARE(pd.iTunesPassword("dev2"), QString());
}

void TstPreferenceData::passwordDamaged()
{
    const QString base = m_dir->path();
    PreferenceData pd(env(base));
    pd.saveITunesPassword("dev", "pw");
    {
        QSettings file(base + "/passwords.conf", QSettings::IniFormat);
        // Carries the prefix of a protected value, but the rest was not made by the protector. It
        // must read as no password, not be handed out as clear text.
        file.setValue("iTunesPassword/bad", "prot1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    }
    QCOMPARE(pd.iTunesPassword("bad"), QString());
    m_keys.reset(); // keyring entry replaced: old values can no longer be read
    QCOMPARE(pd.iTunesPassword("dev"), QString());
}


// ---------------------------------------------------------------- account key

void TstPreferenceData::accountKeyWithKeyring()
{
    const QString base = m_dir->path();
    QByteArray first;
    {
        PreferenceData pd(env(base));
        first = pd.iCloudAccountKey();
        QCOMPARE(first.size(), 32);
        // With a keyring at hand, no key file may appear beside it.
        QVERIFY(!QFileInfo::exists(pd.accountKeyFilePath()));
    }
    // The first object is gone by now, so an equal key must come from what was stored, not from
    // its memory.
    PreferenceData again(env(base));
    QCOMPARE(again.iCloudAccountKey(), first);
    QVERIFY(!fileText(base + "/passwords.conf").contains(first.toBase64()));
}

// Two runs without a keyring: the second finds the first one's key (so its
// downloads' records), in a file only the user can read.
void TstPreferenceData::accountKeyWithoutKeyringKeptInFile()
{
    m_keys.setAvailable(false);
    const QString base = m_dir->path();
    QByteArray first;
    QString file;
    {
        PreferenceData pd(env(base));
        first = pd.iCloudAccountKey();
        file = pd.accountKeyFilePath();
    }
    QCOMPARE(first.size(), 32);
    // Qt reports the rights of the file's owner under both Owner and User, so both are masked out;
    // any bit left over would be a right for group or others, or an execute bit.
    QCOMPARE(QFileInfo(file).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFileDevice::Permissions());
    PreferenceData second(env(base));
    QCOMPARE(second.iCloudAccountKey(), first);
    // The exact listing, hidden entries included, also shows that no temporary file stayed behind.
    QCOMPARE(QDir(base + "/data").entryList(QDir::Files | QDir::Hidden), QStringList{"icloud-account.key"});
    QVERIFY(!fileText(base + "/passwords.conf").contains("AccountKey"));
}

// Runs that make the key at the same moment agree on one, and leave no
// temporary file behind (repeated: a race shows one time in twenty).
void TstPreferenceData::accountKeyFileMadeOnceByConcurrentRuns()
{
    // Without the keyring both runs have to settle on the key through the file.
    m_keys.setAvailable(false);
    for (int round = 0; round < 40; ++round) {
        // A new folder each round, so that every round starts with no key file.
        QTemporaryDir dir;
        // Both objects are built before the thread starts, which leaves only the making of the key
        // to race. Both threads then run env()'s callbacks, so the fixture's lists must not change
        // until the join.
        PreferenceData a(env(dir.path()));
        PreferenceData b(env(dir.path()));
        std::atomic<bool> go{false};
        QByteArray keyA, keyB;
        std::thread other([&] {
            // Spins instead of sleeping, so that the thread is off as soon as the flag is set;
            // starting it without the flag would let one side finish well ahead.
            while (!go.load()) {
            }
            keyB = b.iCloudAccountKey();
        });
        go = true;
        keyA = a.iCloudAccountKey();
        // keyB is written by the other thread and may be read only after the join.
        other.join();
        QCOMPARE(keyA.size(), 32);
        QCOMPARE(keyA, keyB);
        QCOMPARE(QDir(dir.path() + "/data").entryList(QDir::Files | QDir::Hidden), QStringList{"icloud-account.key"});
    }
}

// Each row spoils one thing about a key file that is otherwise in order, so a failure points at
// the check concerned.
void TstPreferenceData::accountKeyFileNotTrusted_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("open to others") << "mode 0644";
    QTest::newRow("another user's") << "foreign";
    QTest::newRow("a link to the user's own key") << "link";
    QTest::newRow("too short") << "short";
}

// A key file this program did not write is neither used nor replaced: the
// key then holds for this run only (empty here).
void TstPreferenceData::accountKeyFileNotTrusted()
{
    QFETCH(QString, kind);
    m_keys.setAvailable(false);
    const QString base = m_dir->path();
    // Built before the file is planted, because it supplies the path, and the data folder must
    // exist by then for the open below to succeed.
    PreferenceData pd(env(base));
    const QString file = pd.accountKeyFilePath();
    // 32 bytes is the full length of a key, so only the "short" row, cut to 16, fails on size.
    const QByteArray planted(32, 'k');
    const QString target = kind == "link" ? base + "/elsewhere.key" : file;
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kind == "short" ? planted.left(16) : planted);
    }
    // For the link row these rights go to the target, a well-formed key readable by its owner
    // only, so the link itself is all there is to refuse.
    QVERIFY(QFile::setPermissions(target, kind == "mode 0644"
                                              ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther
                                              : QFile::ReadOwner | QFile::WriteOwner));
    if (kind == "link")
        QVERIFY(QFile::link(target, file));
    // Cleaned because env()'s ownerOf looks paths up in their cleaned form.
    if (kind == "foreign")
        m_foreign << QDir::cleanPath(file);
    QVERIFY(pd.iCloudAccountKey().isEmpty());
    // Left as it was.
    QCOMPARE(QFileInfo(file).isSymLink(), kind == "link");
    // Reads the target, so in the link row this shows that the file behind the link was not
    // rewritten either.
    QCOMPARE(fileText(target), kind == "short" ? planted.left(16) : planted);
}

QTEST_MAIN(TstPreferenceData)
#include "tst_preferencedata.moc"
