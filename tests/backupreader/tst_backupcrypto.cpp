// Encrypted backups: password check against the key bag, damaged and hostile
// key bags, Manifest.db decryption and per-file decryption.

#include "BackupCrypto.h"
#include "BackupFixture.h"
#include "BackupKeyBag.h"
#include "BackupPlist.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <thread>
#include <vector>

using namespace BackupFixture;

// The _data tables hold these enums as columns, and QTest stores each cell by its metatype. The
// declarations must stand outside any namespace and ahead of the first addColumn or QFETCH that
// uses them.
Q_DECLARE_METATYPE(CiTunesBackup::PasswordResult)
Q_DECLARE_METATYPE(CiTunesBackup::ExtractResult)
Q_DECLARE_METATYPE(BackupCrypto::Durability)

namespace {

// Two umlauts and a blank, so the test depends on how the text is turned into bytes and on blanks
// being kept. The rows for wrong passwords are built by changing just one of these.
const QString kPassword = QStringLiteral("Pässwörd 1");

// Progress sink that notes what the code under test reports and can ask it to stop, so tests can
// check range, sum, number of steps and the closing call.
class Recorder : public CIProgressCallback
{
public:
    void setRange(int max) override { m_range = max; }
    int range() const override { return m_range; }
    // Returns false from call number stopAt onwards, and stopAt 0 means no stop. With stopAt 2 the
    // first call gives 1 < 2, so go on, and the second gives 2 < 2, so stop.
    bool advance(double step) override
    {
        total += step;
        ++calls;
        return !stopAt || calls < stopAt;
    }
    bool finish() override { ++finished; return true; }
    int m_range = 0;
    double total = 0;
    int calls = 0;
    int finished = 0;
    int stopAt = 0;
};

// A file that can't be opened and an empty one both give an empty array, so callers must compare
// with content or a size they expect.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates an existing file. The tests that write back a shortened ciphertext need
// that, as otherwise the old tail would stay behind.
bool writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A key bag assembled piece by piece, for damaged and hostile variants.
QByteArray keyBag(quint32 dpic, quint32 iter, int wpkySize = 40, bool withSalt = true)
{
    // This first UUID belongs to the bag itself. The later one, after DPSL, opens the entry of a
    // class key.
    QByteArray bag = tlvInt("VERS", 4) + tlvInt("TYPE", 1) + tlv("UUID", randomBytes(16)) + tlvInt("WRAP", 0);
    if (withSalt)
        bag += tlv("SALT", randomBytes(20));
    // ITER and DPIC go in unchecked, so a caller can ask for zero or for 2^32-1 iterations.
    bag += tlvInt("ITER", iter) + tlvInt("DPIC", dpic) + tlv("DPSL", randomBytes(20));
    // The default of 40 bytes is a 32-byte key plus the 8 bytes that AES key wrap adds. The
    // content is random, so no password can be expected to open this bag: it is only good for
    // tests that should fail on its structure or counts.
    bag += tlv("UUID", randomBytes(16)) + tlvInt("CLAS", 3) + tlvInt("WRAP", 2) + tlvInt("KTYP", 0)
        + tlv("WPKY", randomBytes(wpkySize));
    return bag;
}

} // namespace

// QTest pairs each test with the slot of the same name plus _data, and runs init and cleanup
// around every row, so each row has its own folder, log and manager. The _data slots run before
// init and so can't use m_dir.
class TstBackupCrypto : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void passwordIsCheckedAgainstTheKeyBag_data();
    void passwordIsCheckedAgainstTheKeyBag();
    void damagedKeyBagIsNotAWrongPassword_data();
    void damagedKeyBagIsNotAWrongPassword();
    void hostileIterationCountsAreRefusedAtOnce_data();
    void hostileIterationCountsAreRefusedAtOnce();
    void derivationRunsOncePerBackupAndSession();
    void encryptedManifestIsDecrypted();
    void damagedEncryptedManifest_data();
    void damagedEncryptedManifest();
    void fileIsDecryptedWithPaddingAndLengthChecked_data();
    void fileIsDecryptedWithPaddingAndLengthChecked();
    void decryptionStopsWhenTheCallbackSaysSo();
    void targetFolderRemovedMidRunIsMadeAgain_data();
    void targetFolderRemovedMidRunIsMadeAgain();
    void workingFoldersAreMadeByThreadsTogether_data();
    void workingFoldersAreMadeByThreadsTogether();
    void keyWrapRoundTrip();
    void oneKeyScheduleUnwrapsManyKeys_data();
    void oneKeyScheduleUnwrapsManyKeys();

private:
    // Writes below the fixed name "root" in the row's folder, so a test should call it once.
    Result makeBackup(const Options& o);
    // Owned by the class: made in init, deleted in cleanup, and null in between.
    QTemporaryDir* m_dir = nullptr;
};

void TstBackupCrypto::init()
{
    m_dir = new QTemporaryDir;
    SetLogfile2(m_dir->filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    // Drops the shared manager, so that a row doesn't start with state that an earlier one left in
    // it.
    CiTunesBackupManager::releaseInstance();
}

void TstBackupCrypto::cleanup()
{
    // The order matters: the manager goes while the log is still open, and the log is closed
    // before the folder holding it is deleted, since Windows doesn't remove a file that is open.
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
    delete m_dir;
    m_dir = nullptr;
}

Result TstBackupCrypto::makeBackup(const Options& o)
{
    return write(m_dir->filePath(QStringLiteral("root")), o);
}

void TstBackupCrypto::passwordIsCheckedAgainstTheKeyBag_data()
{
    QTest::addColumn<bool>("doubleProtection");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<CiTunesBackup::PasswordResult>("result");
    QTest::newRow("right") << true << kPassword << CiTunesBackup::PasswordResult::Ok;
    // Only the first umlaut is replaced by a plain letter. A conversion that drops accents would
    // wrongly accept this one.
    QTest::newRow("wrong") << true << "Passwörd 1" << CiTunesBackup::PasswordResult::WrongPassword;
    // Typed text must reach the derivation untrimmed. The QString around the sum gives the stream
    // operator a real QString, whatever type the + yields.
    QTest::newRow("blanks count") << true << QString(kPassword + " ") << CiTunesBackup::PasswordResult::WrongPassword;
    // An empty password is an ordinary wrong one, not a damaged backup or a special case.
    QTest::newRow("empty") << true << "" << CiTunesBackup::PasswordResult::WrongPassword;
    QTest::newRow("right, no DPIC (before iOS 10.2)") << false << kPassword << CiTunesBackup::PasswordResult::Ok;
    QTest::newRow("wrong, no DPIC") << false << "x" << CiTunesBackup::PasswordResult::WrongPassword;
}

void TstBackupCrypto::passwordIsCheckedAgainstTheKeyBag()
{
    QFETCH(bool, doubleProtection);
    QFETCH(QString, typed);
    QFETCH(CiTunesBackup::PasswordResult, result);
    Options o;
    o.encrypted = true;
    o.password = kPassword;
    o.doubleProtection = doubleProtection;
    o.files = {{QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), QByteArray("secret")}};
    const Result r = makeBackup(o);
    QVERIFY(r.ok);
    CiTunesBackup b(CiTunesBackupManager::getInstance());
    QVERIFY(b.parseFromPath(r.path));
    QVERIFY(b.isEncrypted());
    const QString folder = m_dir->filePath(QStringLiteral("decrypt"));
    // With true as the third argument the call only checks the password. Its return value, the
    // stored result and the unlocked state must agree, and even the right password leaves no
    // folder and no loaded manifest.
    QCOMPARE(b.decryptTo(typed, folder, true, nullptr), result == CiTunesBackup::PasswordResult::Ok);
    QCOMPARE(b.lastPasswordResult(), result);
    QCOMPARE(b.isUnlocked(), result == CiTunesBackup::PasswordResult::Ok);
    QVERIFY(!QFileInfo::exists(folder));  // a check writes nothing
    QVERIFY(!b.manifest());
}

void TstBackupCrypto::damagedKeyBagIsNotAWrongPassword_data()
{
    QTest::addColumn<QByteArray>("bag");
    const QByteArray good = keyBag(10, 10);
    // The 40-byte WPKY value comes last in the bag, so 33 bytes are left where its length field
    // still promises 40.
    QTest::newRow("cut inside a value") << good.left(good.size() - 7);
    // A tag with the length 0x7fffffff and nothing behind it. Adding that to a 32-bit position
    // could overflow, so the parser has to compare it with the bytes that are left. The explicit 8
    // is the size of tag plus length.
    QTest::newRow("length beyond the end") << (good + QByteArray("WPKY\x7f\xff\xff\xff", 8));
    QTest::newRow("no SALT") << keyBag(10, 10, 40, false);
    // 24 bytes is a valid key wrap length, but it holds a 16-byte key, so the size has to be
    // checked apart from the unwrapping.
    QTest::newRow("wrapped key of the wrong size") << keyBag(10, 10, 24);
    QTest::newRow("ITER of the wrong size") << (tlv("SALT", "s") + tlv("ITER", "xx"));
    // One UUID without a CLAS after it: the bag's own fields are readable, but there is nothing to
    // unwrap.
    QTest::newRow("no class keys") << (tlv("UUID", randomBytes(16)) + tlv("SALT", "salt") + tlvInt("ITER", 10));
    // Zero counts as damage, unlike a count that is too high, which is reported as Refused.
    QTest::newRow("zero iterations") << keyBag(0, 10);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not TLV") << QByteArray("this is not a key bag at all");
}

void TstBackupCrypto::damagedKeyBagIsNotAWrongPassword()
{
    QFETCH(QByteArray, bag);
    Options o;
    o.encrypted = true;
    o.password = kPassword;
    // For the "empty" row the override ends up empty. What that row tests is set up further down,
    // where Manifest.plist is written anew without a key bag.
    o.keyBagOverride = bag.isEmpty() ? QByteArray(1, '\0') : bag;
    if (bag.isEmpty())
        o.keyBagOverride.clear();
    const Result r = makeBackup(o);
    QVERIFY(r.ok);
    if (bag.isEmpty()) {
        // No BackupKeyBag at all in an encrypted backup's Manifest.plist.
        QVERIFY(writePlist(r.path + "/Manifest.plist", QVariantMap{{"IsEncrypted", true}}, true));
    }
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    // The password typed is the one the backup was made with, and the folder may be empty because
    // this is a check only. Damaged tells the caller that typing another password won't help.
    QVERIFY(!b.decryptTo(kPassword, QString(), true, nullptr));
    QCOMPARE(b.lastPasswordResult(), CiTunesBackup::PasswordResult::Damaged);
}

void TstBackupCrypto::hostileIterationCountsAreRefusedAtOnce_data()
{
    QTest::addColumn<quint32>("dpic");
    QTest::addColumn<quint32>("iter");
    // Each of the two counts is tested alone, with a harmless 10 in the other, so a limit on just
    // one of them would not pass.
    QTest::newRow("DPIC 2^32-1") << 0xFFFFFFFFu << 10u;
    QTest::newRow("ITER 2^32-1") << 10u << 0xFFFFFFFFu;
    // The smallest DPIC that must be refused, which pins the limit itself and not just some huge
    // value.
    QTest::newRow("DPIC just past the limit") << BackupKeyBag::kMaxDpic + 1 << 10000u;
}

void TstBackupCrypto::hostileIterationCountsAreRefusedAtOnce()
{
    QFETCH(quint32, dpic);
    QFETCH(quint32, iter);
    Options o;
    o.encrypted = true;
    // No password is set: the bag's keys are random and the refusal has to come before a password
    // matters.
    o.keyBagOverride = keyBag(dpic, iter);
    const Result r = makeBackup(o);
    QVERIFY(r.ok);
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    // Refused before a single iteration of the key derivation runs.
    const quint64 before = BackupCrypto::pbkdf2IterationsRun();
    QVERIFY(!b.decryptTo(kPassword, QString(), true, nullptr));
    // The counter keeps running from test to test, so only the difference between two readings
    // means something.
    QCOMPARE(BackupCrypto::pbkdf2IterationsRun() - before, quint64(0));
    QCOMPARE(b.lastPasswordResult(), CiTunesBackup::PasswordResult::Refused);
}

void TstBackupCrypto::derivationRunsOncePerBackupAndSession()
{
    Options o;
    o.encrypted = true;
    o.password = kPassword;
    // Two different counts, so a missing round shows in the sum: 2000 + 1000 gives 3000, and one
    // round alone would give 2000 or 1000.
    o.dpic = 2000;
    o.iter = 1000;
    const Result r = makeBackup(o);
    QVERIFY(r.ok);
    CiTunesBackupManager* m = CiTunesBackupManager::getInstance();
    // Both readers in this test are given the same manager.
    CiTunesBackup first(m);
    QVERIFY(first.parseFromPath(r.path));
    // The derivation's work is counted in its iterations: both rounds once.
    const quint64 oneDerivation = quint64(o.dpic) + o.iter;
    quint64 before = BackupCrypto::pbkdf2IterationsRun();
    QCOMPARE(first.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    QCOMPARE(BackupCrypto::pbkdf2IterationsRun() - before, oneDerivation);

    // The same object, and a second reader of the same backup (as the scan
    // opens it after the password dialog), reuse the session's keys.
    before = BackupCrypto::pbkdf2IterationsRun();
    QVERIFY(first.decryptTo(kPassword, QString(), true, nullptr));
    CiTunesBackup second(m);
    QVERIFY(second.parseFromPath(r.path));
    QCOMPARE(second.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
    QCOMPARE(BackupCrypto::pbkdf2IterationsRun() - before, quint64(0));
    // A different password is never taken from the cache: it is derived.
    before = BackupCrypto::pbkdf2IterationsRun();
    // A wrong password costs the full 3000 iterations too, since only the derived key can show
    // that it doesn't open the bag.
    QCOMPARE(second.checkPassword(QStringLiteral("other")), CiTunesBackup::PasswordResult::WrongPassword);
    QCOMPARE(BackupCrypto::pbkdf2IterationsRun() - before, oneDerivation);
}

void TstBackupCrypto::encryptedManifestIsDecrypted()
{
    Options o;
    o.encrypted = true;
    o.password = kPassword;
    o.files = {
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), QByteArray("messages")},
        {QStringLiteral("HomeDomain"), QStringLiteral("Library/AddressBook"), QByteArray(), 2},
    };
    const Result r = makeBackup(o);
    QVERIFY(r.ok);
    // A plain database starts with this SQLite header. Its absence shows that the fixture really
    // encrypted the file, without which the rest would prove nothing.
    QVERIFY(!readFile(r.path + "/Manifest.db").startsWith("SQLite format 3"));

    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    QVERIFY(!b.loadManifest());  // locked
    const QString folder = m_dir->filePath(QStringLiteral("decrypt"));
    // A failed full run must leave no manifest behind, and the same object must still accept the
    // right password afterwards.
    QVERIFY(!b.decryptTo(QStringLiteral("wrong"), folder, false, nullptr));
    QVERIFY(!b.manifest());

    Recorder rec;
    QVERIFY(b.decryptTo(kPassword, folder, false, &rec));
    // decryptTo reports in percent: the steps have to add up to exactly 100 and finish must come
    // once, or a progress bar would stop short or close twice.
    QCOMPARE(rec.m_range, 100);
    QCOMPARE(rec.total, 100.0);
    QCOMPARE(rec.finished, 1);
    const BackupManifest* m = b.manifest();
    QVERIFY(m);
    // Both entries count, the one without content as well.
    QCOMPARE(m->count(), 2);
    const BackupFileEntry* sms = m->find(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    QVERIFY(sms);
    const BackupFileInfo info = BackupManifest::info(*sms);
    // The length of "messages", that is the plain size and not the 16 bytes its ciphertext takes
    // up.
    QCOMPARE(info.size, qint64(8));
    // The fixture entry names no class, so 3 is what it uses by default.
    QCOMPARE(info.protectionClass, 3u);
    // 4 bytes of class number followed by the 40-byte wrapped key, the same layout as ManifestKey.
    QCOMPARE(info.encryptionKey.size(), 44);
    // Decrypted personal data stays in a folder only the user can open, and
    // the decrypted database does not stay behind once read.
    QCOMPARE(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TstBackupCrypto::damagedEncryptedManifest_data()
{
    QTest::addColumn<QString>("damage");
    // Tells whether a mere password check still succeeds. The check unwraps ManifestKey, so damage
    // there shows at once, while damage in Manifest.db shows only when the database is decrypted.
    QTest::addColumn<bool>("checkPasses");
    QTest::newRow("ManifestKey does not unwrap") << "key" << false;
    QTest::newRow("ManifestKey of an unknown class") << "class" << false;
    QTest::newRow("Manifest.db cut mid-block") << "cut" << true;
    QTest::newRow("Manifest.db padding broken") << "padding" << true;
}

void TstBackupCrypto::damagedEncryptedManifest()
{
    QFETCH(QString, damage);
    QFETCH(bool, checkPasses);
    Options o;
    o.encrypted = true;
    o.password = kPassword;
    o.files = {{QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), QByteArray("messages")}};
    const Result r = makeBackup(o);
    QVERIFY(r.ok);
    const QString db = r.path + "/Manifest.db";
    QByteArray cipher = readFile(db);
    // Cutting 3 bytes leaves a length that is no multiple of 16. For the padding, a changed
    // ciphertext byte changes the same byte of the next block's plaintext in CBC mode. The byte 17
    // from the end therefore hits the last plaintext byte, the pad length: 0x10 would become 0x90,
    // and any valid value of 1 to 16 ends up above 128.
    if (damage == QLatin1String("cut"))
        cipher.chop(3);
    else if (damage == QLatin1String("padding"))
        cipher[cipher.size() - 17] = char(cipher.at(cipher.size() - 17) ^ 0x80);
    QVERIFY(writeBytes(db, cipher));
    if (damage == QLatin1String("key") || damage == QLatin1String("class")) {
        // ManifestKey: 4 bytes of little-endian class, then the wrapped key.
        QVariantMap manifest = BackupPlist::parse(readFile(r.path + "/Manifest.plist")).toMap();
        QByteArray key = manifest.value("ManifestKey").toByteArray();
        QCOMPARE(key.size(), 44);
        // Index 10 lies behind the 4 class bytes, inside the wrapped key, so the integrity check
        // of the unwrapping fails. Index 0 is the low byte of the class, which then names a class
        // the key bag doesn't hold.
        if (damage == QLatin1String("key"))
            key[10] = char(key.at(10) ^ 0x55);
        else
            key[0] = char(99);
        manifest.insert("ManifestKey", key);
        QVERIFY(writePlist(r.path + "/Manifest.plist", manifest, true));
    }
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    QCOMPARE(b.decryptTo(kPassword, QString(), true, nullptr), checkPasses);
    QCOMPARE(b.lastPasswordResult(), checkPasses ? CiTunesBackup::PasswordResult::Ok : CiTunesBackup::PasswordResult::Damaged);
    // The full run must fail for every kind of damage, and it replaces an Ok that the check before
    // it may have stored.
    QVERIFY(!b.decryptTo(kPassword, m_dir->filePath(QStringLiteral("decrypt")), false, nullptr));
    QCOMPARE(b.lastPasswordResult(), CiTunesBackup::PasswordResult::Damaged);
    QVERIFY(!b.manifest());
}

void TstBackupCrypto::fileIsDecryptedWithPaddingAndLengthChecked_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<CiTunesBackup::ExtractResult>("result");
    QTest::addColumn<BackupCrypto::Durability>("durability");
    using E = CiTunesBackup::ExtractResult;
    // The names are plain char pointers because addRow puts them into its format with %s.
    struct Row {
        const char* name;
        int size;
        const char* damage;
        E result;
    };
    // Size 100 is stored as 112 bytes, with 12 of padding. A manifest size of 99 would also give
    // 112, so that mismatch shows only in the decrypted length. One block short leaves 96 bytes,
    // whose last plaintext byte, 95 * 7 + 3 = 156 modulo 256, is no valid pad length either: the
    // expected SizeMismatch means that the missing length is reported ahead of the padding.
    const Row rows[] = {
        {"small", 100, "", E::Ok},
        {"block multiple (a full padding block)", 64, "", E::Ok},
        {"several 1 MiB chunks", 2 * 1024 * 1024 + 777, "", E::Ok},
        {"size in the manifest differs", 100, "size", E::SizeMismatch},
        {"ciphertext cut mid-block", 100, "cut", E::BadLength},
        {"ciphertext one block short", 100, "short", E::SizeMismatch},
        {"padding corrupted", 100, "padding", E::BadPadding},
        {"content missing", 100, "missing", E::MissingContent},
    };
    // Working files are written without a disk sync: just as complete and
    // just as all-or-nothing as the synced ones.
    for (const auto d : {BackupCrypto::Durability::Synced, BackupCrypto::Durability::Scratch})
        for (const Row& r : rows)
            QTest::addRow("%s, %s", r.name, d == BackupCrypto::Durability::Synced ? "synced" : "scratch")
                << r.size << QString::fromLatin1(r.damage) << r.result << d;
}

void TstBackupCrypto::fileIsDecryptedWithPaddingAndLengthChecked()
{
    QFETCH(int, size);
    QFETCH(QString, damage);
    QFETCH(CiTunesBackup::ExtractResult, result);
    QFETCH(BackupCrypto::Durability, durability);
    QByteArray content(size, Qt::Uninitialized);
    // A pattern that repeats only every 256 bytes, so neighbouring cipher blocks differ and a lost
    // or swapped one shows in the comparison.
    for (int i = 0; i < size; ++i)
        content[i] = char(i * 7 + 3);
    Options o;
    o.encrypted = true;
    o.password = kPassword;
    File f{QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/notes.sqlite"), content};
    // Not the default class 3, so the file's key can be unwrapped only if the class key is picked
    // by the number stored with the file.
    f.protectionClass = 2;
    if (damage == QLatin1String("size"))
        f.sizeOverride = size - 1;
    o.files = {f};
    const Result r = makeBackup(o);
    QVERIFY(r.ok);
    // Stored files are named by an id made from domain and path, and lie in a folder named after
    // its first two characters.
    const QString id = fileId(f.domain, f.relativePath);
    const QString stored = r.path + "/" + id.left(2) + "/" + id;
    QByteArray cipher = readFile(stored);
    // Padding adds at least one byte, and a whole block when the size is a multiple of 16: 100
    // gives 112 and 64 gives 80.
    QCOMPARE(cipher.size(), (size / 16 + 1) * 16);
    // For size 100, cutting 5 leaves 107 bytes, which are not whole blocks, and cutting 16 leaves
    // 96. The padding case changes byte 95, the last of the sixth block, which turns the pad
    // length in the seventh from 12 into 140.
    if (damage == QLatin1String("cut"))
        cipher.chop(5);
    else if (damage == QLatin1String("short"))
        cipher.chop(16);
    else if (damage == QLatin1String("padding"))
        cipher[cipher.size() - 17] = char(cipher.at(cipher.size() - 17) ^ 0x80);  // flips the pad length byte
    if (damage == QLatin1String("missing"))
        QVERIFY(QFile::remove(stored));
    else
        QVERIFY(writeBytes(stored, cipher));

    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    const QString work = m_dir->filePath(QStringLiteral("work"));
    // Has to come before workingPathFor, whose result starts with this folder.
    b.setTmpPathForRecovery(work);
    QVERIFY(b.decryptTo(kPassword, m_dir->filePath(QStringLiteral("decrypt")), false, nullptr));
    const BackupFileEntry* e = b.manifest()->find(f.domain, f.relativePath);
    QVERIFY(e);
    const QString target = b.workingPathFor(*e);
    QVERIFY(target.startsWith(work + "/HomeDomain/"));
    // Only the rows that succeed get an old copy. The failing rows start without a target, so
    // finding none afterwards means that extractFile left nothing there.
    if (result == CiTunesBackup::ExtractResult::Ok) {
        // An older, longer copy under the name is replaced as a whole.
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(writeBytes(target, QByteArray(size + 5000, 'x')));
    }
    QCOMPARE(b.extractFile(*e, target, nullptr, durability), result);
    if (result == CiTunesBackup::ExtractResult::Ok) {
        QCOMPARE(readFile(target), content);
    } else {
        QVERIFY(!QFileInfo::exists(target));
    }
    // Never a half-written file under any name.
    const QStringList left = QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    // On success the target is alone in its folder, with no temporary file beside it. After a
    // failure the list is empty, also when the folder was not made at all.
    QCOMPARE(left.size(), result == CiTunesBackup::ExtractResult::Ok ? 1 : 0);
}

void TstBackupCrypto::decryptionStopsWhenTheCallbackSaysSo()
{
    Options o;
    o.encrypted = true;
    o.password = kPassword;
    o.files = {{QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.MOV"),
                QByteArray(3 * 1024 * 1024, 'v')}};
    const Result r = makeBackup(o);
    QVERIFY(r.ok);
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    b.setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));
    QVERIFY(b.decryptTo(kPassword, QString(), false, nullptr));
    // The backup holds a single file. The reference points into the manifest owned by b and must
    // not be used beyond it.
    const BackupFileEntry& e = b.manifest()->entries().first();
    Recorder rec;
    rec.stopAt = 2;
    QCOMPARE(b.extractFile(e, b.workingPathFor(e), &rec), CiTunesBackup::ExtractResult::Cancelled);
    // Exactly 2: after the first false no further step may be reported, though the range announces
    // 4.
    QCOMPARE(rec.calls, 2);
    QCOMPARE(rec.m_range, 4);  // 3 MiB + padding in 1 MiB chunks
    QVERIFY(!QFileInfo::exists(b.workingPathFor(e)));
}

// Target folders are looked at once per reader; one removed between two
// files (by hand, between two recoveries) is made again, plain or encrypted.
void TstBackupCrypto::targetFolderRemovedMidRunIsMadeAgain_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

void TstBackupCrypto::targetFolderRemovedMidRunIsMadeAgain()
{
    QFETCH(bool, encrypted);
    Options o;
    o.encrypted = encrypted;
    o.password = kPassword;
    // Both files share the folder 100APPLE, so the second one meets a folder that the reader has
    // already looked at.
    o.files = {{QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG"),
                QByteArray(3000, '1')},
               {QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0002.JPG"),
                QByteArray(5000, '2')}};
    const Result r = makeBackup(o);
    QVERIFY(r.ok);
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    const QString work = m_dir->filePath(QStringLiteral("work"));
    b.setTmpPathForRecovery(work);
    // An encrypted backup gets its manifest through decryptTo, as loadManifest alone fails while
    // it is locked.
    if (encrypted)
        QVERIFY(b.decryptTo(kPassword, QString(), false, nullptr));
    else
        QVERIFY(b.loadManifest());
    const BackupFileEntry* first = b.manifest()->find(o.files[0].domain, o.files[0].relativePath);
    const BackupFileEntry* second = b.manifest()->find(o.files[1].domain, o.files[1].relativePath);
    QVERIFY(first && second);
    const QString folder = QFileInfo(b.workingPathFor(*first)).absolutePath();
    QCOMPARE(b.extractFile(*first, b.workingPathFor(*first), nullptr, BackupCrypto::Durability::Scratch),
             CiTunesBackup::ExtractResult::Ok);
    // The reader still remembers the folder as present. A write that relied on this alone would
    // fail for the second file.
    QVERIFY(QDir(folder).removeRecursively());
    QCOMPARE(b.extractFile(*second, b.workingPathFor(*second), nullptr, BackupCrypto::Durability::Scratch),
             CiTunesBackup::ExtractResult::Ok);
    QCOMPARE(readFile(b.workingPathFor(*second)), o.files[1].content);
    // The same once more into a batch of kept files.
    QVERIFY(QDir(folder).removeRecursively());
    BackupCrypto::KeptFiles kept;
    QCOMPARE(b.extractFile(*first, b.workingPathFor(*first), kept, nullptr), CiTunesBackup::ExtractResult::Ok);
    // The file is read back only after commit has succeeded, since the batch is what completes the
    // files handed to it.
    QVERIFY(kept.commit());
    QCOMPARE(readFile(b.workingPathFor(*first)), o.files[0].content);
}

void TstBackupCrypto::workingFoldersAreMadeByThreadsTogether_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

// Files of many nested folders written from several threads at once, as
// the scan's kinds do: each folder is made by whichever thread comes first
// and every file lands whole; a plain file where a folder belongs fails
// only the files below it.
void TstBackupCrypto::workingFoldersAreMadeByThreadsTogether()
{
    QFETCH(bool, encrypted);
    Options o;
    o.encrypted = encrypted;
    o.password = kPassword;
    // The remainders by 3, 7 and 5 give 105 different folders for 240 files. Files i and i + 105
    // share one, and as 105 % 4 is 1 they belong to different threads, so threads do meet while
    // making the same folder. Sizes and letters vary with i, so mixed-up content would be noticed.
    for (int i = 0; i < 240; ++i)
        o.files << File(QStringLiteral("AppDomain-com.example.app%1").arg(i % 3),
                        QStringLiteral("Library/Caches/part%1/sub%2/item%3.plist").arg(i % 7).arg(i % 5).arg(i),
                        QByteArray(100 + i * 37 % 5000, char('a' + i % 26)));
    // Must stay the last file: the checks at the end treat the last result as the one that fails.
    o.files << File(QStringLiteral("HomeDomain"), QStringLiteral("Library/blocked/file.txt"), QByteArray(10, 'b'));
    const Result r = makeBackup(o);
    QVERIFY(r.ok);
    CiTunesBackup b;
    QVERIFY(b.parseFromPath(r.path));
    const QString work = m_dir->filePath(QStringLiteral("work"));
    b.setTmpPathForRecovery(work);
    if (encrypted)
        QVERIFY(b.decryptTo(kPassword, QString(), false, nullptr));
    else
        QVERIFY(b.loadManifest());
    // Puts a plain file where the folder "blocked" is needed. It has to be there before the
    // threads start, or one of them could make the folder first.
    QVERIFY(QDir().mkpath(work + QStringLiteral("/HomeDomain/Library")));
    QVERIFY(writeBytes(work + QStringLiteral("/HomeDomain/Library/blocked"), "not a folder"));
    // Same order as o.files, so one index serves entries, results and expected content.
    std::vector<const BackupFileEntry*> entries;
    for (const File& f : o.files)
        entries.push_back(b.manifest()->find(f.domain, f.relativePath));
    // Checked ahead of the threads, which use the pointers without looking.
    QVERIFY(std::find(entries.begin(), entries.end(), nullptr) == entries.end());
    constexpr int kThreads = 4;
    // Filled with a failure, so that an entry no thread handled can't pass as Ok. The vector has
    // its full size from the start and each thread writes only its own elements, so no lock is
    // needed. The checks wait for the main thread, because QCOMPARE ends a test by returning from
    // the function it stands in.
    std::vector<CiTunesBackup::ExtractResult> results(entries.size(), CiTunesBackup::ExtractResult::ReadError);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it. All else is captured by
    // reference and has to outlive the threads.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread its own share, the threads in different orders.
            for (size_t k = 0; k < entries.size(); ++k) {
                // Threads 1 and 3 walk the list from the end and 0 and 2 from the start, while i %
                // 4 decides whose file it is. Each file is thus handled exactly once.
                const size_t i = t % 2 ? entries.size() - 1 - k : k;
                if (int(i % kThreads) == t)
                    results[i] = b.extractFile(*entries[i], b.workingPathFor(*entries[i]), nullptr,
                                               BackupCrypto::Durability::Scratch);
            }
        });
    // Joining comes before any check: it makes the results visible here, and a check that returned
    // early with threads still running would end the program.
    for (std::thread& t : threads)
        t.join();
    // Stops before the last entry, the blocked one.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        QCOMPARE(results[i], CiTunesBackup::ExtractResult::Ok);
        QCOMPARE(readFile(b.workingPathFor(*entries[i])), o.files[int(i)].content);
    }
    QCOMPARE(results.back(), CiTunesBackup::ExtractResult::WriteError);
    // The plain file in the way must not be replaced or removed to make room for the folder.
    QCOMPARE(readFile(work + QStringLiteral("/HomeDomain/Library/blocked")), QByteArray("not a folder"));
}

void TstBackupCrypto::keyWrapRoundTrip()
{
    // RFC 3394, section 4.6: 256-bit key data with a 256-bit KEK.
    const QByteArray kek = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const QByteArray data = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F");
    const QByteArray wrapped = QByteArray::fromHex(
        "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21");
    // Wrapping adds 8 bytes, here 32 to 40, which is the size of the wrapped keys in the key bag
    // as well.
    QCOMPARE(BackupCrypto::aesKeyWrap(kek, data), wrapped);
    QCOMPARE(BackupCrypto::aesKeyUnwrap(kek, wrapped), data);
    QByteArray tampered = wrapped;
    tampered[3] = char(tampered.at(3) ^ 1);
    // A failed unwrap is reported as an empty array, both for a wrong integrity value and for a
    // length that is no multiple of 8, such as 20.
    QVERIFY(BackupCrypto::aesKeyUnwrap(kek, tampered).isEmpty());
    QVERIFY(BackupCrypto::aesKeyUnwrap(kek, wrapped.left(20)).isEmpty());
}

void TstBackupCrypto::oneKeyScheduleUnwrapsManyKeys_data()
{
    QTest::addColumn<QByteArray>("kek");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wrapped");
    // RFC 3394, section 4: every size of key-encryption key and key data.
    const QByteArray k128 = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
    const QByteArray k192 = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F1011121314151617");
    const QByteArray k256 = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const QByteArray d128 = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
    const QByteArray d192 = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF0001020304050607");
    const QByteArray d256 = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F");
    // In each row the wrapped form is 8 bytes longer than the data: 16 gives 24, 24 gives 32 and
    // 32 gives 40. The data is at most as long as the wrapping key.
    QTest::newRow("128-bit key, 128-bit data") << k128 << d128
        << QByteArray::fromHex("1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5");
    QTest::newRow("192-bit key, 128-bit data") << k192 << d128
        << QByteArray::fromHex("96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D");
    QTest::newRow("256-bit key, 128-bit data") << k256 << d128
        << QByteArray::fromHex("64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7");
    QTest::newRow("192-bit key, 192-bit data") << k192 << d192
        << QByteArray::fromHex("031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2");
    QTest::newRow("256-bit key, 192-bit data") << k256 << d192
        << QByteArray::fromHex("A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1");
    QTest::newRow("256-bit key, 256-bit data") << k256 << d256
        << QByteArray::fromHex("28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21");
}

void TstBackupCrypto::oneKeyScheduleUnwrapsManyKeys()
{
    QFETCH(QByteArray, kek);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wrapped);
    QCOMPARE(BackupCrypto::aesKeyWrap(kek, data), wrapped);
    // One object for all rounds below, so anything a failed call left behind in it would spoil the
    // next good one.
    BackupCrypto::KeyUnwrap unwrap(kek);
    QVERIFY(unwrap.isValid());
    QByteArray tampered = wrapped;
    tampered[tampered.size() - 1] = char(tampered.at(tampered.size() - 1) ^ 0x40);
    QByteArray otherKek = kek;
    // One bit of difference makes a key of valid size that is simply the wrong one.
    otherKek[0] = char(otherKek.at(0) ^ 1);
    // What OpenSSL's own unwrap answers, many times over with one schedule,
    // a refused input in between changing nothing for the next.
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(unwrap.unwrap(wrapped), data);
        QVERIFY(unwrap.unwrap(tampered).isEmpty());
        QVERIFY(BackupCrypto::aesKeyUnwrap(kek, tampered).isEmpty());
        // Still a multiple of 8. For 32-byte data the remaining 32 bytes would even fit a 24-byte
        // key, so only the integrity check can refuse them.
        QVERIFY(unwrap.unwrap(wrapped.left(wrapped.size() - 8)).isEmpty());  // a block short
        QVERIFY(unwrap.unwrap(wrapped.left(wrapped.size() - 3)).isEmpty());  // not whole blocks
        QVERIFY(unwrap.unwrap(wrapped.left(16)).isEmpty());                  // no key at all
        QVERIFY(unwrap.unwrap(QByteArray()).isEmpty());
    }
    // A wrong key is found by the integrity check, not by the length. This is how a wrong password
    // can be told from a right one.
    QVERIFY(BackupCrypto::KeyUnwrap(otherKek).unwrap(wrapped).isEmpty());
    const QByteArray oddKek(20, 'k');  // no AES key size
    QVERIFY(!BackupCrypto::KeyUnwrap(oddKek).isValid());
    // AES takes keys of 16, 24 or 32 bytes. An object made with another size must answer with an
    // empty array even if the caller didn't ask isValid first.
    QVERIFY(BackupCrypto::KeyUnwrap(oddKek).unwrap(wrapped).isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstBackupCrypto)
#include "tst_backupcrypto.moc"
