// Records collected from backups of two iOS schema generations, plain and
// encrypted: messages with their attachments, contacts, calls, voicemail,
// WhatsApp, notes (locked ones too), calendar and reminders; and broken or
// hostile input.

#include "BackupFixture.h"
#include "BackupManifest.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "Log.h"
#include "RecordFixture.h"
#include "SqliteFixture.h"
#include "collect/CollectUtil.h"
#include "collect/KindRunner.h"

#include <IosNote.h>
#include <NoteBody.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>
#include <VqRecords.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

using namespace BackupFixture;
using RecordFixture::Generation;
using Mutate = std::function<void(QList<BackupFixture::File>&)>;
// QtTest keeps data columns as QVariant values, so a std::function type has to be a known metatype
// before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(Mutate)

namespace {

// Both ends use this one constant: backupFor writes the encrypted backups with it, and collect and
// the local scans unlock them with it.
const QString kPassword = QStringLiteral("records-pw");

// Cloud codes of the kinds (the scan's type set speaks in those).
int cloud(int kind)
{
    // The scan takes these codes while getVqData takes the kind itself, so a test scans cloud(6)
    // and then reads DT_Message.
    return CiTunesBackup::cloudTypeOf(kind);
}

// Expected times go through the same Collect helpers as the product's, so a comparison with mac()
// proves which moment was stored. The text format itself is checked against literals in
// timeAndDurationTexts.
QString mac(double s)
{
    return Collect::timeText(Collect::macTime(s));
}

// A file that cannot be opened and an empty one both give an empty array. Compare the result with
// known non-empty bytes; an isEmpty check could not tell the two apart.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Finds a record by the text of one column, so the tests do not depend on the order of rows. The
// first match wins, and a duplicate further down goes unnoticed. Gives null when nothing matches.
VqAbstractItem* row(VqData* d, int column, const QString& value)
{
    // The test of d is part of the loop condition, so a kind without data ends in the null return
    // instead of a crash.
    for (int i = 0; d && i < d->allCount(0); ++i)
        if (VqAbstractItem* it = d->at(i, false); it && it->value(column) == value)
            return it;
    return nullptr;
}

// Asks the scan to stop at its n-th advance and counts the advances that still arrive afterwards.
class StopAfter : public CIProgressCallback
{
public:
    explicit StopAfter(int n) : m_n(n) {}
    void setRange(int max) override { m_range = max; }
    int range() const override { return m_range; }
    // With m_n = 2, the first call makes calls 1 and returns true, the second makes it 2 and
    // returns false. A third would find calls >= 2 and raise afterStop.
    bool advance(double) override
    {
        // Checked before calls is raised, so the advance that delivers the stop is not itself
        // counted as coming after it.
        if (calls >= m_n)
            ++afterStop;
        return ++calls < m_n;
    }
    bool finish() override { return true; }
    int calls = 0;
    // Stays 0 when the scan obeys the first false it gets.
    int afterStop = 0;

private:
    int m_n;
    int m_range = 100;
};

// What a scan reported: each advance, and how far it had come when it
// finished.
class ProgressRecord : public CIProgressCallback
{
public:
    void setRange(int max) override { m_range = max; }
    int range() const override { return m_range; }
    // The message table may be read on several threads, so the sums are changed under the lock.
    bool advance(double step) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        done += step;
        largest = std::max(largest, step);
        return true;
    }
    // Keeps the sum as it stood on finishing. Progress that was missing during the reading
    // therefore shows as a low doneAtFinish, even if more is added later.
    bool finish() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        doneAtFinish = done;
        return true;
    }
    double done = 0;
    // The biggest single step, which shows whether the bar jumped.
    double largest = 0;
    // Stays at -1 until finish is called, which falls below the share of the range that the parts
    // test demands.
    double doneAtFinish = -1;

private:
    std::mutex m_lock;
    // Stands until the scan sets a range of its own; the limits in the parts test are taken
    // relative to range(), not to this number.
    int m_range = 100000;
};

} // namespace

// QtTest runs initTestCase first, then the slots with init before each data row, and
// cleanupTestCase last. A slot named like a test with _data appended supplies that test's rows.
// The backups of the four common rows are written once and shared by the tests, so a test that
// changes a file in one must put it back.
class TstRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    // The tests that share backups() get the same four rows, and collect reads the row's two
    // columns itself. Such a test needs to fetch them only when its own expectations differ by
    // row.
    void messagesWithThreadsAndAttachments_data() { backups(); }
    void messagesWithThreadsAndAttachments();
    void messageAttachmentFiles_data() { backups(); }
    void messageAttachmentFiles();
    void contactsWithEveryValueAndPicture_data() { backups(); }
    void contactsWithEveryValueAndPicture();
    void contactColumnsOfAnyStoredType_data();
    void contactColumnsOfAnyStoredType();
    void callHistory_data() { backups(); }
    void callHistory();
    void voicemailWithAudioAndTrash_data() { backups(); }
    void voicemailWithAudioAndTrash();
    void whatsAppChatsAndMedia_data() { backups(); }
    void whatsAppChatsAndMedia();
    void whatsAppGroupSenders_data();
    void whatsAppGroupSenders();
    void notesDeletedLockedAndBroken_data() { backups(); }
    void notesDeletedLockedAndBroken();
    void notesLibraryUnlocksWithThePassword();
    void calendarEvents_data() { backups(); }
    void calendarEvents();
    void remindersOfBothStores_data() { backups(); }
    void remindersOfBothStores();
    void badInputSurvives_data();
    void badInputSurvives();
    void wrongBackupPasswordCollectsNothing();
    void stopDuringMessagesEndsAtOnce_data();
    void stopDuringMessagesEndsAtOnce();
    void messagesReadInPartsAsInOneRead_data();
    void messagesReadInPartsAsInOneRead();
    void aLockBetweenMessagePartsIsNotDamage();
    void crowdedGroupNamesEverySender();
    void decodersRefuseBrokenInput_data();
    void decodersRefuseBrokenInput();
    void timeAndDurationTexts_data();
    void timeAndDurationTexts();

private:
    void backups();
    // Null stands for a failure at any step, so callers check the store before reading from it.
    std::unique_ptr<VqBackup> collect(int kind, const QStringList& notePasswords = {});
    QString backupFor(Generation g, bool encrypted);
    // Holds the log, the backups and the working folders. The directory is removed with this
    // object, and the paths in m_paths and m_work point into it.
    QTemporaryDir m_dir;
    // Backup paths by "generation-encrypted", filled by backupFor when a write succeeds.
    QMap<QString, QString> m_paths;
    // The working folder of the latest collect call; a second call in the same test replaces it.
    QString m_work;
};

// Writes the four shared backups up front. If the fixture cannot be built, the run ends here with
// a clear cause instead of a null store in each later test.
void TstRecords::initTestCase()
{
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    for (Generation g : {Generation::Old, Generation::New})
        for (bool enc : {false, true})
            QVERIFY(!backupFor(g, enc).isEmpty());
}

// The log file lies in m_dir, which goes when the test object is destroyed, so the log is closed
// before that.
void TstRecords::cleanupTestCase()
{
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

// Drops the shared manager before each row, so that a row does not start with an instance left by
// the one before.
void TstRecords::init()
{
    CiTunesBackupManager::releaseInstance();
}

// Writes a backup on the first request and hands out its path from then on. A failed write returns
// an empty string and is not remembered, so a later call tries again.
QString TstRecords::backupFor(Generation g, bool encrypted)
{
    // The flag becomes 0 or 1 in the key, so an encrypted backup's key ends in "-1" and a plain
    // one's in "-0".
    const QString key = QStringLiteral("%1-%2").arg(int(g)).arg(encrypted);
    if (!m_paths.contains(key)) {
        Options o;
        // The backups are written under one common folder, so each carries its own udid.
        o.udid = QStringLiteral("records-") + key;
        // The version has to agree with the schema that RecordFixture::files(g) writes just below;
        // change the two together.
        o.productVersion = g == Generation::New ? QStringLiteral("17.2") : QStringLiteral("11.4");
        o.encrypted = encrypted;
        o.password = kPassword;
        o.files = RecordFixture::files(g);
        const Result r = write(m_dir.filePath(QStringLiteral("backups")), o);
        if (!r.ok)
            return QString();
        m_paths.insert(key, r.path);
    }
    return m_paths.value(key);
}

// The column names and types here must match the QFETCH lines in collect and in the tests that use
// these rows.
void TstRecords::backups()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("iOS 11, plain") << int(Generation::Old) << false;
    QTest::newRow("iOS 11, encrypted") << int(Generation::Old) << true;
    QTest::newRow("iOS 17, plain") << int(Generation::New) << false;
    QTest::newRow("iOS 17, encrypted") << int(Generation::New) << true;
}

// Opens the current row's backup, scans one kind and hands over the filled store. It works only
// inside tests whose data has the generation and encrypted columns, because it fetches them
// itself. The CiTunesBackup ends with this call while the store lives on, so callers can use only
// what the store can do alone, such as ensureFile.
std::unique_ptr<VqBackup> TstRecords::collect(int kind, const QStringList& notePasswords)
{
    QFETCH(int, generation);
    QFETCH(bool, encrypted);
    CiTunesBackup backup;
    if (!backup.parseFromPath(backupFor(Generation(generation), encrypted)))
        return nullptr;
    // An encrypted backup must be unlocked before the scan; wrongBackupPasswordCollectsNothing
    // shows that the scan fails otherwise.
    if (encrypted && backup.checkPassword(kPassword) != CiTunesBackup::PasswordResult::Ok)
        return nullptr;
    // The kind is part of the folder name, so the WhatsApp test, which collects kinds 11 and 12 in
    // turn, gets two folders.
    m_work = m_dir.filePath(QStringLiteral("work/%1-%2-%3").arg(generation).arg(encrypted).arg(kind));
    backup.setTmpPathForRecovery(m_work);
    backup.setNotePasswords(notePasswords);
    auto store = std::make_unique<VqBackup>();
    if (!backup.collectDatas(store.get(), nullptr, {cloud(kind)}, true))
        return nullptr;
    return store;
}

// Checks thread lines, message order, events and attachments in one pass over the same store. The
// attachment part writes to a file that the plain rows share with other tests, so its steps must
// stay in order.
void TstRecords::messagesWithThreadsAndAttachments()
{
    auto store = collect(6);
    QVERIFY(store);
    VqData* d = store->getVqData(DT_Message);
    QCOMPARE(d->allCount(0), 2);

    // A dynamic_cast of null gives null, so the one check that follows catches a missing row as
    // well as a row of the wrong type.
    auto* one = dynamic_cast<VqSMSItem*>(row(d, 0, "+15551230001"));
    QVERIFY(one);
    // The iOS 17 reply has its body only in attributedBody.
    QCOMPARE(one->value(1), QString("Hi back \u2713"));
    // The thread's time and its text come from the same message, the reply that stands last in the
    // list.
    QCOMPARE(one->value(2), mac(RecordFixture::kT2));
    // Time order, whatever order the rows were written in; the thread's
    // last text is its newest message, not its last row.
    const QList<VqSMSChat*> a = one->detailContent()->chats();
    // The count is checked before the elements, since at() must not be called past the end.
    QCOMPARE(a.size(), 3);
    QCOMPARE(a.at(0)->content(), QString("Written before hello"));
    QCOMPARE(a.at(1)->content(), QString("Hello there"));
    QCOMPARE(a.at(1)->msgDate(), Collect::macTime(RecordFixture::kT1));
    QVERIFY(!a.at(1)->isFromMe());
    QCOMPARE(a.at(1)->addr(), QString("+15551230001"));
    QVERIFY(a.at(2)->isFromMe());
    // The reply went out as a plain SMS, whereas the picture message in the group below must say
    // it is not one.
    QVERIFY(a.at(2)->isNormalSMS());

    auto* family = dynamic_cast<VqSMSItem*>(row(d, 0, "Family"));
    QVERIFY(family);
    const QList<VqSMSChat*> b = family->detailContent()->chats();
    QCOMPARE(b.size(), 3);
    QCOMPARE(b.at(0)->content(), QString("Look at this"));
    QVERIFY(!b.at(0)->isNormalSMS());
    QCOMPARE(b.at(0)->pieces().size(), 1);
    QCOMPARE(b.at(0)->pieces().at(0)->pieceType(), QString("image/jpeg"));
    QCOMPARE(b.at(0)->pieces().at(0)->pieceInfo(), QString("IMG_0001.jpeg"));
    // The picture is read when shown: the scan keeps where it is, not its
    // bytes, and each look reads the file as it is then.
    const VqSMSPiece* picture = b.at(0)->pieces().at(0);
    QVERIFY(!picture->filePath().isEmpty());
    // An encrypted backup's attachment is decrypted only when asked for.
    QFETCH(bool, encrypted);
    // In a plain backup the path names a file that exists already, so nothing has to be made. In
    // an encrypted one the path is known before the file is there.
    QCOMPARE(store->isMadeOnDemand(picture->filePath()), encrypted);
    QCOMPARE(QFileInfo::exists(picture->filePath()), !encrypted);
    // Must come before pieceData: in the encrypted rows this call creates the file. In the plain
    // rows it has to succeed for the file already in place.
    QVERIFY(store->ensureFile(picture->filePath()));
    QCOMPARE(picture->pieceData(), RecordFixture::jpegBytes());
    {
        // The braces end the QFile before the next check, so its buffer is flushed and closed by
        // the time pieceData opens the same path.
        QFile f(picture->filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write("now other bytes"), qint64(15));
    }
    // Different bytes from the same piece object show that it kept no copy from the first look.
    QCOMPARE(picture->pieceData(), QByteArray("now other bytes"));
    {
        // The plain backup's own file: put back for the other tests.
        QFile f(picture->filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.write(RecordFixture::jpegBytes()) == RecordFixture::jpegBytes().size());
    }
    // A rename is a message of its own type, standing in time order among the ordinary ones.
    QCOMPARE(b.at(1)->itemType(), int(VqSMSChat::GroupRenamed));
    // The event's text is put together with the thread's address-to-name map, which is why addrIds
    // is passed in.
    QVERIFY(b.at(1)->msgForEvent(family->detailContent()->addrIds()).contains("Family"));
    QCOMPARE(b.at(2)->pieces().size(), 2);  // the empty file and the one never downloaded
    QVERIFY(b.at(2)->pieces().at(0)->pieceData().isEmpty());
    // The thread's line: the time of its newest message, and for a message
    // of attachments only, the name of its first.
    QCOMPARE(family->value(2), mac(RecordFixture::kT4));
    // Checked for emptiness first, because the comparison after it would also hold if both texts
    // were empty.
    QVERIFY(!b.at(2)->pieces().at(0)->pieceInfo().isEmpty());
    QCOMPARE(family->value(1), b.at(2)->pieces().at(0)->pieceInfo());
    // The map's keys are the addresses, so a member can be looked up whatever name is shown.
    QVERIFY(family->detailContent()->addrIds().contains("anna@example.com"));
}

// Kind 7 lists the attachments as files of their own, apart from the threads they belong to.
void TstRecords::messageAttachmentFiles()
{
    QFETCH(bool, encrypted);
    auto store = collect(7);
    QVERIFY(store);
    VqData* d = store->getVqData(DT_MessageAttachment);
    QCOMPARE(d->allCount(0), 2);  // the never-downloaded one is not in the backup
    auto* jpg = dynamic_cast<VqFileItem*>(row(d, 0, "IMG_0001.jpeg"));
    QVERIFY(jpg);
    QCOMPARE(jpg->fileType(), int(VqFileItem::Photo));
    // Both the path and, further down, the size are known although an encrypted attachment has not
    // been decrypted yet.
    QCOMPARE(QFileInfo::exists(jpg->filePath()), !encrypted);
    QVERIFY(store->ensureFile(jpg->filePath()));
    QCOMPARE(readAll(jpg->filePath()), RecordFixture::jpegBytes());
    QCOMPARE(jpg->size(), qint64(RecordFixture::jpegBytes().size()));
    QCOMPARE(jpg->value(2), mac(RecordFixture::kT3));
    // Decrypted copies belong in the working folder, while a plain attachment is used where it
    // lies in the backup. The two sides therefore agree in all four rows.
    QCOMPARE(jpg->filePath().startsWith(m_work), encrypted);
    auto* empty = dynamic_cast<VqFileItem*>(row(d, 0, "empty.pdf"));
    QVERIFY(empty);
    // An empty file that the backup does contain is listed with size 0, not dropped like one that
    // is absent.
    QCOMPARE(empty->size(), qint64(0));
    QCOMPARE(empty->fileType(), int(VqFileItem::Other));
}

void TstRecords::contactsWithEveryValueAndPicture()
{
    auto store = collect(8);
    QVERIFY(store);
    // Contacts have a data class of their own, and the cast also gives access to its reader.
    auto* d = dynamic_cast<VqContactData*>(store->getVqData(DT_Contact));
    QVERIFY(d);
    QVERIFY(d->getContactReader());
    QCOMPARE(d->allCount(0), 2);
    auto* john = dynamic_cast<VqContactItem*>(row(d, 0, "John Appleseed"));
    QVERIFY(john);
    QCOMPARE(john->value(1), QString("+1 555 0100"));
    QCOMPARE(john->value(2), QString("john@example.com"));
    QCOMPARE(john->value(3), QString("Apple"));
    // The list column joins the parts of an address with commas; the card further down keeps them
    // as separate values.
    QCOMPARE(john->value(4), QString("1 Infinite Loop, Cupertino, CA, 95014, USA"));
    VqContactPrivate* rec = john->detailContent();
    QCOMPARE(rec->photo(), RecordFixture::jpegBytes());
    QCOMPARE(rec->headerText(2), QString("Johnny"));
    QCOMPARE(rec->headerText(3), QString("Engineer"));
    QCOMPARE(rec->notes(), QString("Met at WWDC"));
    // The birthday comes as the number in text form, sign included, not as a formatted date.
    QCOMPARE(rec->birthday(), QString("-31536000"));
    QStringList props;
    // Makes one line of type, label and values for each property, so that content and order are
    // compared together. A phone number has a single value, while the address shows as "5 Home 1
    // Infinite Loop|Cupertino|CA|95014|USA".
    for (VqContactProperty* p : rec->properties())
        props << QString("%1 %2 %3").arg(p->propType()).arg(p->label(), p->values().join("|"));
    // Grouped by kind, each kind in the order written, although the second
    // work number was added after another contact's values.
    QCOMPARE(props, QStringList({"3 Mobile +1 555 0100", "3 Work +1 555 0101", "3 Work +1 555 0102",
                                 "4 Home john@example.com", "5 Home 1 Infinite Loop|Cupertino|CA|95014|USA"}));
    auto* acme = dynamic_cast<VqContactItem*>(row(d, 0, "ACME Corp"));
    QVERIFY(acme);
    QCOMPARE(acme->value(2), QString("info@acme.test"));
    // A contact without a picture gives empty bytes, not the picture of the card read before it.
    QVERIFY(acme->detailContent()->photo().isEmpty());
}

// A card's columns as stored by any writer: text of any script, blobs, a
// number where text belongs and text or a fraction where a number does.
void TstRecords::contactColumnsOfAnyStoredType_data()
{
    QTest::addColumn<QString>("person");  // First, Last, JobTitle of person 3
    QTest::addColumn<QString>("values");  // ABMultiValue rows (UID, record_id, property, identifier, label, value)
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QStringList>("properties");
    // The plain case sets the pattern for the rest: property 3 or 4 leads the line, label 1 comes
    // out as "Mobile" and label 3 as "Home".
    QTest::newRow("plain text") << "'Zed', 'Young', 'Pilot'"
                                << "(30, 3, 3, 0, 1, '+1 555 0300'), (31, 3, 4, 0, 3, 'zed@young.test')"
                                << "Zed Young" << "Pilot"
                                << QStringList({"3 Mobile +1 555 0300", "4 Home zed@young.test"});
    // Letters outside ASCII are put in the name, the job, a number and an address, so each of
    // these columns has to keep them.
    QTest::newRow("accented text")
        << QString::fromUtf8("'Zoë', 'Ångström', 'Ärztin'")
        << QString::fromUtf8("(30, 3, 3, 0, 1, '+49 ☎ 0300'), (31, 3, 4, 0, 3, 'zoë@exämple.de')")
        << QString::fromUtf8("Zoë Ångström") << QString::fromUtf8("Ärztin")
        << QStringList({QString::fromUtf8("3 Mobile +49 ☎ 0300"), QString::fromUtf8("4 Home zoë@exämple.de")});
    // A blob's bytes are taken as text, so X'5A6564' gives the first name Zed, just as the quoted
    // string does.
    QTest::newRow("blobs") << "X'5A6564', 'Young', X'50696C6F74'"
                           << "(30, 3, 3, 0, 1, X'2B31203535352030333030')"
                           << "Zed Young" << "Pilot" << QStringList({"3 Mobile +1 555 0300"});
    // Two of the three values are dropped, one empty and one NULL. The missing last name must not
    // leave a trailing space after "Zed".
    QTest::newRow("empty and null values left out")
        << "'Zed', NULL, ''"
        << "(30, 3, 3, 0, 1, ''), (31, 3, 3, 1, 1, NULL), (32, 3, 4, 0, 3, 'zed@young.test')"
        << "Zed" << "" << QStringList({"4 Home zed@young.test"});
    // Record 3.4 counts as 3 and label 2.6 rounds to 3, "Home". The label 'Work' is no number and
    // comes out empty, hence the two spaces in "3  +1 555 0300". Property '3x' becomes 0, which
    // sorts first.
    QTest::newRow("numbers as text or fractions")
        << "'Zed', 'Young', 1234"
        << "(30, 3.4, 3, 0, 'Work', '+1 555 0300'), (31, 3, 4, 0, 2.6, 'zed@young.test'), "
           "(32, 3, '3x', 0, 1, '+1 555 0301')"
        << "Zed Young" << "1234" << QStringList({"0 Mobile +1 555 0301", "3  +1 555 0300", "4 Home zed@young.test"});
}

// Adds a third person to the fixture's address book with the row's SQL, then scans the new backup.
// The fixture exists as bytes in memory, so the book goes out to a file, through SQLite and back
// into f.content before the backup is written.
void TstRecords::contactColumnsOfAnyStoredType()
{
    QFETCH(QString, person);
    QFETCH(QString, values);
    QFETCH(QString, name);
    QFETCH(QString, job);
    QFETCH(QStringList, properties);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Options o;
    o.files = RecordFixture::files(Generation::New);
    const QString book = dir.filePath("book.sqlitedb");
    for (File& f : o.files) {
        // The leading slash makes this match the whole file name and not just the end of a longer
        // one.
        if (!f.relativePath.endsWith(QLatin1String("/AddressBook.sqlitedb")))
            continue;
        QFile out(book);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(f.content) == f.content.size());
        // Closed before SQLite opens the file, so that the bytes are on disk and not in QFile's
        // buffer.
        out.close();
        {
            // The connection and its query live in this inner block because removeDatabase must
            // not be called while either still exists.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("typed"));
            db.setDatabaseName(book);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The values are joined in as SQL text, not bound, since the literal's form (quoted,
            // X'..', NULL or a fraction) decides what SQLite is given to store.
            QVERIFY2(q.exec("INSERT INTO ABPerson (ROWID, First, Last, JobTitle) VALUES (3, " + person + ")"),
                     qPrintable(q.lastError().text()));
            QVERIFY2(q.exec("INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES "
                            + values),
                     qPrintable(q.lastError().text()));
            // Closes the book so that the file read back below holds the inserted rows.
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("typed"));
        QFile in(book);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Replaces the content in the file list; write() then builds the backup around the changed
        // book.
        f.content = in.readAll();
    }
    const Result r = write(dir.filePath("b"), o);
    QVERIFY(r.ok);
    CiTunesBackupManager::releaseInstance();
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(dir.filePath("work"));
    VqBackup store;
    QVERIFY(backup.collectDatas(&store, nullptr, {cloud(8)}, true));
    VqData* d = store.getVqData(DT_Contact);
    QVERIFY(d);
    // The fixture's two contacts plus person 3.
    QCOMPARE(d->allCount(0), 3);
    auto* card = dynamic_cast<VqContactItem*>(row(d, 0, name));
    QVERIFY(card);
    QCOMPARE(card->detailContent()->headerText(0), name);
    QCOMPARE(card->detailContent()->headerText(3), job);
    QStringList props;
    for (VqContactProperty* p : card->detailContent()->properties())
        props << QString("%1 %2 %3").arg(p->propType()).arg(p->label(), p->values().join("|"));
    QCOMPARE(props, properties);
    // The other cards are as the fixture wrote them.
    QVERIFY(row(d, 0, "John Appleseed"));
    QVERIFY(row(d, 0, "ACME Corp"));
}

// The fixture's four calls of the older generation include one, "+15550777", that the newer one
// lacks; the other checks hold for both.
void TstRecords::callHistory()
{
    QFETCH(int, generation);
    auto store = collect(9);
    QVERIFY(store);
    VqData* d = store->getVqData(DT_CallHistory);
    QCOMPARE(d->allCount(0), generation == int(Generation::Old) ? 4 : 3);
    VqAbstractItem* john = row(d, 1, "+15550100");
    // Found by number in column 1, since column 0 holds the name.
    QVERIFY(john);
    QCOMPARE(john->value(0), QString("John"));
    QCOMPARE(john->value(2), QString("Incoming"));
    QCOMPARE(john->value(3), mac(RecordFixture::kT1));
    QCOMPARE(john->value(4), QString("00:02:05"));
    QCOMPARE(john->value(5), QString("US"));
    QCOMPARE(row(d, 1, "+15550199")->value(2), QString("Missed"));
    VqAbstractItem* ft = row(d, 1, "anna@example.com");
    QVERIFY(ft);
    // Only the start of the text and the service name are checked, so the wording between them may
    // change.
    QVERIFY(ft->value(2).startsWith("Outgoing"));
    QVERIFY(ft->value(2).contains("FaceTime"));
    QCOMPARE(ft->value(4), QString("00:01:01"));
    if (generation == int(Generation::Old)) {
        VqAbstractItem* old = row(d, 1, "+15550777");
        QVERIFY(old);
        QCOMPARE(old->value(0), QString("Old friend"));
        QCOMPARE(old->value(2), QString("Outgoing"));
        // One day, 86400 seconds, before the first call.
        QCOMPARE(old->value(3), mac(RecordFixture::kT1 - 86400));
    }
}

// The trashed message stays in the list: it counts in allCount and is told apart by its flag and
// by allDeletedCount.
void TstRecords::voicemailWithAudioAndTrash()
{
    auto store = collect(10);
    QVERIFY(store);
    VqData* d = store->getVqData(DT_Voicemail);
    QCOMPARE(d->allCount(0), 2);
    auto* first = dynamic_cast<VqFileItem*>(row(d, 0, "+15550100"));
    QVERIFY(first);
    QCOMPARE(first->value(1), mac(RecordFixture::kT1));  // Unix seconds in the database
    QCOMPARE(first->value(2), QString("00:00:17"));
    QVERIFY(store->ensureFile(first->filePath()));
    // The start of the file is enough to show that the right audio was delivered, decrypted where
    // the backup is encrypted.
    QVERIFY(readAll(first->filePath()).startsWith("#!AMR"));
    QVERIFY(!first->flag(ItemDeleted));
    auto* trashed = dynamic_cast<VqFileItem*>(row(d, 0, "+15550199"));
    QVERIFY(trashed);
    QVERIFY(trashed->flag(ItemDeleted));
    QCOMPARE(d->allDeletedCount(), 1);
}

// Scans twice, first for the chats and then for kind 12, the media files alone. The same photo has
// to turn up in both.
void TstRecords::whatsAppChatsAndMedia()
{
    auto store = collect(11);
    QVERIFY(store);
    VqData* d = store->getVqData(DT_WhatsApp);
    QCOMPARE(d->allCount(0), 2);
    auto* bob = dynamic_cast<VqWhatsappItem*>(row(d, 0, "Bob"));
    QVERIFY(bob);
    // The chat's line shows the text of its newest message, here the photo's.
    QCOMPARE(bob->value(1), QString("Summit photo"));
    QCOMPARE(bob->value(2), mac(RecordFixture::kT2));
    const QList<VqWhatsappMsg*> m = bob->detailContent()->messages();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.at(0)->content(), QString("Hey Bob"));
    QVERIFY(m.at(0)->isFromMe());
    QCOMPARE(m.at(1)->type(), int(VqWhatsappMsg::Image));
    // The media path may name a file not yet decrypted, so it is made before it is read.
    QVERIFY(store->ensureFile(m.at(1)->media()));
    QCOMPARE(readAll(m.at(1)->media()), RecordFixture::jpegBytes());
    auto* group = dynamic_cast<VqWhatsappItem*>(row(d, 0, "Climbing"));
    QVERIFY(group);
    const QList<VqWhatsappMsg*> g = group->detailContent()->messages();
    QCOMPARE(g.size(), 2);
    QCOMPARE(g.at(0)->member(), QString("Carol"));
    QCOMPARE(g.at(0)->content(), QString("Saturday?"));
    QCOMPARE(g.at(1)->type(), int(VqWhatsappMsg::Video));
    QVERIFY(g.at(1)->media().isEmpty());  // never downloaded

    auto files = collect(12);
    QVERIFY(files);
    VqData* f = files->getVqData(DT_WhatsAppAttachment);
    // The video without a file is still a message in the chat, but there is nothing to list for it
    // here.
    QCOMPARE(f->allCount(0), 1);
    auto* photo = dynamic_cast<VqFileItem*>(f->at(0, false));
    QCOMPARE(photo->value(0), QString("photo.jpg"));
    QCOMPARE(photo->fileType(), int(VqFileItem::Photo));
    QVERIFY(files->ensureFile(photo->filePath()));
    QCOMPARE(readAll(photo->filePath()), RecordFixture::jpegBytes());
    QCOMPARE(photo->value(2), mac(RecordFixture::kT2));
}

// Who wrote a received group message: the group-member row's name, else its
// JID as a phone number; when the row is gone, the message's own sender
// (ZFROMJID) as a phone number; never the group's name.
void TstRecords::whatsAppGroupSenders_data()
{
    QTest::addColumn<QString>("member");   // VALUES of the ZWAGROUPMEMBER row, "" for none
    QTest::addColumn<QString>("fromJid");  // the message's ZFROMJID, "" for NULL
    QTest::addColumn<QString>("shown");
    QTest::newRow("member row with a name") << "'Carol', '4917@s.whatsapp.net'" << "4917@s.whatsapp.net" << "Carol";
    QTest::newRow("member row without a name") << "NULL, '4917@s.whatsapp.net'" << "" << "+4917";
    QTest::newRow("member row gone") << "" << "4916012345@s.whatsapp.net" << "+4916012345";
    // A JID of another kind is no phone number, so it is shown whole instead of as "+8812".
    QTest::newRow("member row gone, sender not a number") << "" << "8812@lid" << "8812@lid";
    // A group's JID says nothing about the person who wrote, so the sender stays empty.
    QTest::newRow("member row gone, sender is the group") << "" << "12036-1@g.us" << "";
    QTest::newRow("member row gone, no sender") << "" << "" << "";
}

// Builds a chat store holding one group and one received message, and checks whom the message is
// said to be from.
void TstRecords::whatsAppGroupSenders()
{
    QFETCH(QString, member);
    QFETCH(QString, fromJid);
    QFETCH(QString, shown);
    // The message refers to group member 3 in each data row. Whether that reference leads anywhere
    // depends on the member insert below.
    QStringList sql = {
        "CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZSESSIONTYPE INTEGER, ZCONTACTJID VARCHAR, "
        "ZPARTNERNAME VARCHAR)",
        "CREATE TABLE ZWAGROUPMEMBER (Z_PK INTEGER PRIMARY KEY, ZCHATSESSION INTEGER, ZCONTACTNAME VARCHAR, "
        "ZMEMBERJID VARCHAR)",
        "CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZCHATSESSION INTEGER, ZISFROMME INTEGER, "
        "ZMESSAGESTATUS INTEGER, ZMESSAGETYPE INTEGER, ZGROUPMEMBER INTEGER, ZMEDIAITEM INTEGER, "
        "ZMESSAGEDATE TIMESTAMP, ZFROMJID VARCHAR, ZTEXT VARCHAR)",
        "INSERT INTO ZWACHATSESSION VALUES (1, 1, '12036-1@g.us', 'Example Group')",
        QStringLiteral("INSERT INTO ZWAMESSAGE VALUES (1, 1, 0, 8, 0, 3, NULL, 600000000, %1, 'Who is this?')")
            .arg(fromJid.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + fromJid + QLatin1Char('\'')),
    };
    // Without this insert the message's member reference points at nothing, which is the "row
    // gone" case.
    if (!member.isEmpty())
        sql << QStringLiteral("INSERT INTO ZWAGROUPMEMBER VALUES (3, 1, %1)").arg(member);
    const SqliteFixture::Files db = SqliteFixture::buildScript(sql);
    QVERIFY(db.ok);
    Options o;
    // The data tag makes the udid, with spaces turned to hyphens: "member row gone" gives
    // "records-whatsapp-member-row-gone". It keeps the backups and working folders of the rows
    // apart.
    o.udid = QStringLiteral("records-whatsapp-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    o.files = {File(QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared"), QStringLiteral("ChatStorage.sqlite"),
                    db.db)};
    const Result r = write(m_dir.filePath(QStringLiteral("whatsapp")), o);
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/") + o.udid));
    VqBackup store;
    QVERIFY(backup.collectDatas(&store, nullptr, {cloud(DT_WhatsApp)}, true));
    auto* group = dynamic_cast<VqWhatsappItem*>(row(store.getVqData(DT_WhatsApp), 0, "Example Group"));
    QVERIFY(group);
    const QList<VqWhatsappMsg*> m = group->detailContent()->messages();
    // A message whose sender cannot be named must still be in the chat.
    QCOMPARE(m.size(), 1);
    QVERIFY(!m.at(0)->isFromMe());
    QCOMPARE(m.at(0)->member(), shown);
}

// Goes through the notes twice: without passwords the locked note stays shut, and then a wrong
// password ahead of the right one must not keep it from opening. The other notes must come out the
// same both times.
void TstRecords::notesDeletedLockedAndBroken()
{
    QFETCH(int, generation);
    const bool old = generation == int(Generation::Old);
    for (const QStringList& passwords : {QStringList(), QStringList({"wrong", RecordFixture::kNotesPassword})}) {
        auto store = collect(13, passwords);
        QVERIFY(store);
        VqData* d = store->getVqData(DT_Note);
        // The older generation has one note more, "Legacy", which is checked at the end of the
        // loop.
        QCOMPARE(d->allCount(0), old ? 7 : 6);
        VqAbstractItem* shopping = row(d, 0, "Shopping");
        QVERIFY(shopping);
        // The body includes the title as its first line.
        QCOMPARE(shopping->value(4), QString("Shopping\nMilk\nEggs"));
        QCOMPARE(shopping->value(3), QString("Notes"));
        QCOMPARE(shopping->value(1), mac(RecordFixture::kT1 + 100));  // creation column of the generation
        QCOMPARE(shopping->value(2), mac(RecordFixture::kT2 + 100));
        QVERIFY(!shopping->flag(ItemDeleted));
        // Deleted notes stay in the list and carry a flag, whichever of the two ways they were
        // deleted.
        QVERIFY(row(d, 0, "Old idea")->flag(ItemDeleted));  // in "Recently Deleted"
        QVERIFY(row(d, 0, "Marked")->flag(ItemDeleted));    // marked for deletion
        // When the body cannot be decoded, the note is still listed and shows its snippet.
        QCOMPARE(row(d, 0, "Broken")->value(4), QString("snippet text"));
        VqAbstractItem* secret = row(d, 0, "Secret");
        QVERIFY(secret);
        if (passwords.isEmpty()) {
            // The title of a locked note can be read without its password; the body is left empty
            // and not filled with a message.
            QVERIFY(secret->flag(ItemLocked));
            QVERIFY(secret->value(4).isEmpty());
        } else {
            QVERIFY(!secret->flag(ItemLocked));
            QCOMPARE(secret->value(4), QString("Secret\nThe code is 1234"));
        }
        if (old)
            QCOMPARE(row(d, 0, "Legacy")->value(4), QString("Legacy note & more\nline2"));
    }
}

// Uses IosNote directly, without a scan, on the notes database decrypted from the backup.
void TstRecords::notesLibraryUnlocksWithThePassword()
{
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(backupFor(Generation::New, true)));
    backup.setTmpPathForRecovery(m_dir.filePath("work/notes-dialog"));
    // The file is asked for by its id in the backup, with the backup's password; the password of
    // the notes comes in later, in unlockWithPasswords.
    const QString path = backup.getDecryptedFile(kPassword, "4f7ebd3b707c6ecb5c913029acd636d9597c954d");
    QVERIFY(!path.isEmpty());
    IosNote notes;
    // Zero means loaded; the last check of this test shows one of the other results.
    QCOMPARE(notes.loadNote(path), 0);
    // The list holds the locked note alone, not the rest of the store's notes.
    QCOMPARE(notes.getCryptedNote().size(), 1);
    QCOMPARE(notes.getCryptedNote().at(0)->title, QString("Secret"));
    QCOMPARE(notes.getCryptedNote().at(0)->time, qint64(RecordFixture::kT2 + 400));
    // The result is the number of notes opened by this call, so two wrong passwords give 0 and the
    // right one gives 1.
    QCOMPARE(notes.unlockWithPasswords({"nope", "Notes-pw"}), 0);
    QVERIFY(!notes.getCryptedNote().at(0)->unlocked);
    QCOMPARE(notes.unlockWithPasswords({RecordFixture::kNotesPassword}), 1);
    QVERIFY(notes.getCryptedNote().at(0)->unlocked);
    QCOMPARE(notes.unlockWithPasswords({RecordFixture::kNotesPassword}), 0);  // already open
    // A database that is not there gives a result of its own.
    QCOMPARE(IosNote().loadNote(m_dir.filePath("nothing")), int(IosNote::LoadMissing));
}

void TstRecords::calendarEvents()
{
    auto store = collect(14);
    QVERIFY(store);
    VqData* d = store->getVqData(DT_Calendar);
    QCOMPARE(d->allCount(0), 2);  // reminders of the old store are not events
    VqAbstractItem* dentist = row(d, 0, "Dentist");
    QVERIFY(dentist);
    QCOMPARE(dentist->value(1), mac(RecordFixture::kT1));
    // The end is a time of its own, 1800 seconds or half an hour after the start, not a duration.
    QCOMPARE(dentist->value(2), mac(RecordFixture::kT1 + 1800));
    QCOMPARE(dentist->value(3), QString("Main St 5"));
    QCOMPARE(dentist->value(4), QString("Bring card"));
    QVERIFY(row(d, 0, "Team lunch"));
}

// The two generations keep different reminders, so each branch checks its own rows. The columns
// mean the same in both.
void TstRecords::remindersOfBothStores()
{
    QFETCH(int, generation);
    auto store = collect(15);
    QVERIFY(store);
    VqData* d = store->getVqData(DT_Reminder);
    if (generation == int(Generation::Old)) {
        QCOMPARE(d->allCount(0), 1);
        VqAbstractItem* milk = row(d, 0, "Buy milk");
        QVERIFY(milk);
        QCOMPARE(milk->value(1), mac(RecordFixture::kT2));
        QCOMPARE(milk->value(2), QString("High"));
        // This column says whether the reminder is done, and the one after it holds the time of
        // completion.
        QCOMPARE(milk->value(3), QString("Yes"));
        QCOMPARE(milk->value(4), mac(RecordFixture::kT1));
        QCOMPARE(milk->value(5), QString("Reminders"));
        QCOMPARE(milk->value(6), QString("Two litres"));
    } else {
        // The count takes in the deleted "Old task", which is flagged instead of left out.
        QCOMPARE(d->allCount(0), 2);
        VqAbstractItem* call = row(d, 0, "Call mom");
        QVERIFY(call);
        QCOMPARE(call->value(1), mac(RecordFixture::kT4));
        QCOMPARE(call->value(2), QString("Medium"));
        QCOMPARE(call->value(3), QString("No"));
        QCOMPARE(call->value(5), QString("Family"));
        QCOMPARE(call->value(6), QString("Sunday"));
        QVERIFY(!call->flag(ItemDeleted));
        QVERIFY(row(d, 0, "Old task")->flag(ItemDeleted));
    }
}

// Each row changes the fixture's file list before the backup is written. It also gives the number
// of message threads that must remain, or -1 where the damage leaves that open.
void TstRecords::badInputSurvives_data()
{
    QTest::addColumn<Mutate>("mutate");
    QTest::addColumn<int>("messageThreads");  // -1: do not check
    // Turns a change of bytes into a change of the whole file list. The path and the function are
    // captured by value because the result is kept in the test data and runs after this function
    // has returned. A path that matches no file changes nothing.
    auto replace = [](const QString& path, std::function<QByteArray(const QByteArray&)> f) {
        return Mutate([path, f](QList<File>& files) {
            for (File& file : files)
                if (file.relativePath == path)
                    file.content = f(file.content);
        });
    };
    // Keeps the first 8192 bytes, so the database still begins correctly but lacks the pages that
    // its header promises.
    QTest::newRow("truncated sms.db") << replace("Library/SMS/sms.db", [](const QByteArray& b) { return b.left(8192); })
                                      << -1;
    // How many messages survive is left open; what matters is that the scan finishes and the other
    // kinds are complete.
    QTest::newRow("corrupt sms.db") << replace("Library/SMS/sms.db", [](const QByteArray& b) {
        QByteArray c = b;
        // SQLite's header takes the first 100 bytes and is left whole, so the file still looks
        // like a database. After it every seventh byte is changed: 100, 107, 114 and so on. The
        // XOR with a non-zero value changes each byte it meets.
        for (int i = 100; i < c.size(); i += 7)
            c[i] = char(c[i] ^ 0x5A);
        return c;
    }) << -1;
    // This is half of the case: the fixed id gives sms.db a known place, and the test deletes that
    // file once the backup is written. The row's name is compared there, so rename both together.
    QTest::newRow("sms.db listed, content missing")
        << Mutate([](QList<File>& files) {
               for (File& f : files)
                   if (f.relativePath == "Library/SMS/sms.db")
                       f.fileIdOverride = "00000000000000000000000000000000000000aa";
           })
        << 0;
    // Neither of the added files belongs to a message, so the two threads of the fixture must
    // remain as they are.
    QTest::newRow("hostile attachment path")
        << Mutate([](QList<File>& files) {
               files << File("MediaDomain", "Library/SMS/Attachments/../../../../outside.jpeg", RecordFixture::jpegBytes());
               files << File("MediaDomain", "/etc/absolute.jpeg", RecordFixture::jpegBytes());
           })
        << 2;
}

// Runs the row's change on a plain and an encrypted backup. Each has a fresh directory, so any
// file found at the end comes from this scan.
void TstRecords::badInputSurvives()
{
    QFETCH(Mutate, mutate);
    QFETCH(int, messageThreads);
    for (bool encrypted : {false, true}) {
        QTemporaryDir dir;
        Options o;
        o.encrypted = encrypted;
        o.password = kPassword;
        o.files = RecordFixture::files(Generation::New);
        // Must come before write(), so that the backup is built from the changed list.
        mutate(o.files);
        const Result r = write(dir.filePath("b"), o);
        QVERIFY(r.ok);
        // The folder is "00" because a backup stores a file under the first two characters of its
        // id.
        if (QTest::currentDataTag() == QByteArray("sms.db listed, content missing"))
            QFile::remove(r.path + "/00/00000000000000000000000000000000000000aa");
        CiTunesBackupManager::releaseInstance();
        CiTunesBackup backup;
        QVERIFY(backup.parseFromPath(r.path));
        if (encrypted)
            QCOMPARE(backup.checkPassword(kPassword), CiTunesBackup::PasswordResult::Ok);
        backup.setTmpPathForRecovery(dir.filePath("work/scan"));
        VqBackup store;
        // The scan as a whole has to succeed although one source is bad. The empty type set takes
        // in messages, contacts and notes together, which the checks below rely on.
        QVERIFY(backup.collectDatas(&store, nullptr, {}, false));
        if (messageThreads >= 0)
            QCOMPARE(store.getVqData(DT_Message)->allCount(0), messageThreads);
        // The other kinds are not affected.
        QCOMPARE(store.getVqData(DT_Contact)->allCount(0), 2);
        QCOMPARE(store.getVqData(DT_Note)->allCount(0), 6);
        // Nothing was written outside the working folder.
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            // The backup and the working folder both lie in dir, so the walk sees them too, and a
            // file under neither has strayed.
            QVERIFY2(f.startsWith(r.path) || f.startsWith(dir.filePath("work/scan")), qPrintable(f));
            // The names are checked apart from the place, since neither file may be copied out
            // even inside the working folder.
            QVERIFY(!f.endsWith("outside.jpeg") && !f.endsWith("absolute.jpeg"));
        }
    }
}

// A refused password must not lead to a partly filled store: the scan reports failure and the
// kinds stay empty.
void TstRecords::wrongBackupPasswordCollectsNothing()
{
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(backupFor(Generation::New, true)));
    QCOMPARE(backup.checkPassword("not it"), CiTunesBackup::PasswordResult::WrongPassword);
    backup.setTmpPathForRecovery(m_dir.filePath("work/wrong"));
    VqBackup store;
    QVERIFY(!backup.collectDatas(&store, nullptr, {}, false));
    // A kind may have no data object or an empty one; either counts as nothing collected.
    for (int t = 0; t < VqBackup::kTypeCount; ++t)
        QVERIFY(!store.getVqData(t) || store.getVqData(t)->allCount(0) == 0);
}

// Zero leaves the table to one read, and 256 rows a part splits the 5000 messages, so both ways of
// reading must obey a stop.
void TstRecords::stopDuringMessagesEndsAtOnce_data()
{
    QTest::addColumn<int>("partRows");
    QTest::newRow("one read") << 0;
    QTest::newRow("read in parts") << 256;
}

void TstRecords::stopDuringMessagesEndsAtOnce()
{
    QFETCH(int, partRows);
    Collect::setMessagePartRows(partRows);
    // The part size is a setting of Collect shared by later tests. A failed QVERIFY returns at
    // once, so the reset sits in a destructor that runs on that way out too.
    struct Reset {
        ~Reset() { Collect::setMessagePartRows(0); }
    } reset;
    RecordFixture::BulkSizes sizes;
    // Enough rows for many more than two progress steps, so the stop comes while messages are
    // still being read.
    sizes.messages = 5000;
    sizes.threads = 50;
    sizes.contacts = sizes.calls = sizes.notes = 1;
    Options o;
    o.files = RecordFixture::bulkFiles(sizes);
    const Result r = write(m_dir.filePath("bulk"), o);
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir.filePath("work/bulk"));
    VqBackup store;
    StopAfter cb(2);
    // A stopped scan returns false, the same as one that failed.
    QVERIFY(!backup.collectDatas(&store, &cb, {cloud(6)}, true));
    // After the advance that returned false, not one more may follow.
    QCOMPARE(cb.afterStop, 0);
}

namespace {

// sms.db's tables for messages without attachments, as the message kind
// reads them.
QList<SqliteFixture::Statement> smallSmsTables()
{
    // Tests insert by position, so the column order counts: a message takes ROWID, text,
    // handle_id, date, is_from_me and service.
    return {
        {"CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT)"},
        {"CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, chat_identifier TEXT, display_name TEXT)"},
        {"CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER)"},
        {"CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER)"},
        {"CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, handle_id INTEGER, date INTEGER, "
         "is_from_me INTEGER, service TEXT)"},
    };
}

// Everything the review shows of the message threads, as text.
QStringList messageDump(VqData* d)
{
    // The indentation is part of the format: none for a thread, two spaces for a name or a
    // message, four for a piece. The parts tests count lines by these prefixes and by "| far " and
    // "| Message ", so change them together.
    QStringList out;
    for (int i = 0; d && i < d->allCount(0); ++i) {
        auto* item = dynamic_cast<VqSMSItem*>(d->at(i, false));
        if (!item)
            continue;
        out << QStringLiteral("thread %1 | %2 | %3 | deleted %4")
                   .arg(item->value(0), item->value(1), item->value(2))
                   .arg((item->flags() & ItemDeleted) != 0);
        // A QMap runs in key order, so the names come out in the same order for equal content.
        const QMap<QString, QString> names = item->detailContent()->addrIds();
        for (auto it = names.constBegin(); it != names.constEnd(); ++it)
            out << QStringLiteral("  name %1 = %2").arg(it.key(), it.value());
        for (const VqSMSChat* c : item->detailContent()->chats()) {
            out << QStringLiteral("  %1 | %2 | %3 | type %4 %5 | me %6 sms %7 sent %8 | %9")
                       .arg(c->msgDate().toString(Qt::ISODateWithMs), c->addr(), c->content())
                       .arg(c->itemType())
                       .arg(c->msgForEvent(names))
                       .arg(c->isFromMe())
                       .arg(c->isNormalSMS())
                       .arg(c->isSentDone())
                       .arg(c->subject());
            // Only the file name is taken, since the folder of a decrypted attachment depends on
            // the working folder, which changes from scan to scan.
            for (const VqSMSPiece* p : c->pieces())
                out << QStringLiteral("    piece %1 %2 %3").arg(p->pieceType(), p->pieceInfo(),
                                                             QFileInfo(p->filePath()).fileName());
        }
    }
    return out;
}

} // namespace

void TstRecords::messagesReadInPartsAsInOneRead_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("extremeIds");  // ROWIDs below zero and near the top of their range besides
    QTest::newRow("plain") << false << false;
    QTest::newRow("encrypted") << true << false;
    QTest::newRow("ROWIDs at the ends of their range") << false << true;
}

// A message table read in parts on several threads gives what one read of
// it gives: the same threads, messages in the same order, the same senders
// named, events, attachments in their messages' order and the deleted
// messages carved from the free pages. The ROWIDs have gaps and a jump, so
// the parts are uneven, and the threads' messages are spread over them.
void TstRecords::messagesReadInPartsAsInOneRead()
{
    // Builds one sms.db, scans it in one read for the reference text, then scans it in small parts
    // and compares line by line. The data is worked out from the message number i, so a failure
    // comes back the same on the next run.
    QFETCH(bool, encrypted);
    QFETCH(bool, extremeIds);
    constexpr int kMessages = 1500;
    // With secure_delete on, SQLite overwrites deleted rows with zeros, and nothing would be left
    // on the free pages for the scan to carve.
    QList<SqliteFixture::Statement> s = {
        {"PRAGMA secure_delete=OFF"},
        {"CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT)"},
        {"CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, chat_identifier TEXT, display_name TEXT)"},
        {"CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER)"},
        {"CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER)"},
        {"CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY, filename TEXT, mime_type TEXT, transfer_name TEXT, "
         "total_bytes INTEGER, created_date INTEGER)"},
        {"CREATE TABLE message_attachment_join (message_id INTEGER, attachment_id INTEGER)"},
        {"CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, attributedBody BLOB, handle_id INTEGER, "
         "date INTEGER, is_from_me INTEGER, service TEXT, subject TEXT, error INTEGER, item_type INTEGER, "
         "group_action_type INTEGER, group_title TEXT, other_handle INTEGER)"},
        {"INSERT INTO chat VALUES (1, '+15550000003', NULL)"},
        {"INSERT INTO chat VALUES (2, 'chat-group', 'Group')"},
        {"INSERT INTO chat VALUES (3, 'chat-unnamed', NULL)"},
    };
    // Pads to seven digits, so handle 3 gives +15550000003, the identifier of chat 1.
    const auto address = [](int h) { return QStringLiteral("+1555%1").arg(h, 7, 10, QLatin1Char('0')); };
    // ROWIDs go in steps of seven, so a handle's number and its ROWID cannot be mixed up
    // unnoticed.
    for (int h = 1; h <= 12; ++h)
        s << SqliteFixture::Statement("INSERT INTO handle VALUES (?, ?)", {h * 7, address(h)});
    s << SqliteFixture::Statement("INSERT INTO chat_handle_join VALUES (1, 21)");
    for (int h = 4; h <= 9; ++h)
        s << SqliteFixture::Statement("INSERT INTO chat_handle_join VALUES (2, ?)", {h * 7});
    s << SqliteFixture::Statement("INSERT INTO chat_handle_join VALUES (3, 70)")
      << SqliteFixture::Statement("INSERT INTO chat_handle_join VALUES (3, 77)");
    QList<BackupFixture::File> files;
    int attachment = 0;
    for (int i = 1; i <= kMessages; ++i) {
        // Gaps, and a jump after the first third.
        const qint64 id = i * 3 + (i > kMessages / 3 ? 100000 : 0);
        const int chat = i % 7 == 0 ? 0 : i % 3 + 1;  // every seventh outside any chat
        // Senders are members of their chat: handle 3 in chat 1, 4 to 9 in chat 2, 10 and 11 in
        // chat 3. Messages outside a chat come from 11 or 12, and 11 is also a member of chat 3,
        // so a sender alone does not decide the thread.
        const int h = chat == 1 ? 3 : chat == 2 ? 4 + i % 6 : chat == 3 ? 10 + i % 2 : 12 - i % 2;
        // Dates out of table order, some the same.
        const qint64 when = (qint64(RecordFixture::kT1) + (i * 7919) % 5000 / 2) * 1000000000LL;
        int type = 0;
        QVariant title;
        QVariant other;
        // Message 97 is the first rename, as 97 % 3 + 1 is 2 and it is not a multiple of 7.
        if (chat == 2 && i % 97 == 0) {
            type = 2;
            title = QStringLiteral("Group %1").arg(i);
        } else if (chat == 2 && i % 89 == 0) {
            type = 1;
            // The other person is handle 5, a member of the group, or handle 11, who is not, so a
            // name from outside the chat's member list is needed as well.
            other = (i % 2 ? 11 : 5) * 7;
        }
        QVariant text = QStringLiteral("Message %1 \u00e9t\u00e9 %2").arg(i).arg(QString(i % 40, QLatin1Char('x')));
        QVariant body;
        // Every eleventh message has NULL as text and its words in attributedBody, so each way of
        // reading must decode that column.
        if (i % 11 == 0) {
            text = QVariant(QVariant::String);
            body = RecordFixture::attributedBody(QStringLiteral("Body only %1").arg(i));
        }
        s << SqliteFixture::Statement("INSERT INTO message VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                      {id, text, body, h * 7, when, i % 4 == 0 ? 1 : 0,
                                       i % 5 == 0 ? "SMS" : "iMessage", i % 13 == 0 ? QVariant("subject") : QVariant(),
                                       i % 17 == 0 ? 1 : 0, type, type == 1 ? 0 : QVariant(), title, other});
        if (chat)
            s << SqliteFixture::Statement("INSERT INTO chat_message_join VALUES (?, ?)", {chat, id});
        if (i % 50 == 0) {
            // Two files to a message, one of them never downloaded.
            for (int k = 0; k < 2; ++k) {
                // Counts on across messages; the final count, two for each of 30 messages, is used
                // again to check the reference scan.
                ++attachment;
                const QString name = QStringLiteral("IMG_%1.jpeg").arg(attachment);
                const QString rel = QStringLiteral("Library/SMS/Attachments/%1/%2").arg(attachment % 16).arg(name);
                s << SqliteFixture::Statement("INSERT INTO attachment VALUES (?, ?, 'image/jpeg', ?, ?, 0)",
                                              {attachment, "~/" + rel, name, 10});
                s << SqliteFixture::Statement("INSERT INTO message_attachment_join VALUES (?, ?)",
                                              {id, attachment});
                // The second file is named in the database but not put in the backup.
                if (k == 0)
                    files << BackupFixture::File(QStringLiteral("MediaDomain"), rel, RecordFixture::jpegBytes());
            }
        }
    }
    // The three rows belong to no chat and come from handle 1, which no other message uses. Their
    // equal dates leave the order among them to the scan.
    if (extremeIds) {
        for (qint64 id : {std::numeric_limits<qint64>::min() + 1, qint64(-5), std::numeric_limits<qint64>::max() - 1})
            s << SqliteFixture::Statement("INSERT INTO message (ROWID, text, handle_id, date, service) "
                                          "VALUES (?, ?, 7, ?, 'SMS')",
                                          {id, QStringLiteral("far %1").arg(id), qint64(RecordFixture::kT1) * 1000000000LL});
    }
    // Deleted messages of every part, carved from the free pages.
    s << SqliteFixture::Statement("DELETE FROM message WHERE ROWID % 37 = 0 AND ROWID % 2 = 1");
    const SqliteFixture::Files sms = SqliteFixture::build(s);
    QVERIFY(sms.ok);
    Options o;
    o.udid = QStringLiteral("message-parts-%1-%2").arg(encrypted).arg(extremeIds);
    o.encrypted = encrypted;
    o.password = kPassword;
    o.files = files;
    o.files << BackupFixture::File(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), sms.db);
    const Result r = write(m_dir.filePath("parts"), o);
    QVERIFY(r.ok);

    struct Reset {
        ~Reset() { Collect::setMessagePartRows(0); }
    } reset;
    // Returns the dump, or one line that names what went wrong. Such a line fails the size checks
    // below, so it cannot pass for a result.
    auto scan = [&](int partRows, int round) -> QStringList {
        Collect::setMessagePartRows(partRows);
        CiTunesBackup backup;
        if (!backup.parseFromPath(r.path))
            return {QStringLiteral("not parsed")};
        if (encrypted && backup.checkPassword(kPassword) != CiTunesBackup::PasswordResult::Ok)
            return {QStringLiteral("locked")};
        // The part size and the round are in the name, so the scans compared within a data row do
        // not share working files.
        backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/parts-%1-%2").arg(partRows).arg(round)));
        VqBackup store;
        ProgressRecord progress;
        if (!backup.collectDatas(&store, &progress, {cloud(6)}, true))
            return {QStringLiteral("not collected")};
        // Equal dumps would prove little if both scans had lost the same source.
        if (!backup.damagedSources().isEmpty() || !backup.missingSources().value(DT_Message).isEmpty())
            return {QStringLiteral("damaged or missing")};
        // Read in parts, the bar moves part by part and within a part by its
        // rows, whatever gaps the ROWIDs have: the messages' share is not
        // left to be made up at the end in one leap.
        // (ROWIDs below zero are read in one pass.)
        if (partRows > 0 && !extremeIds
            && (progress.doneAtFinish < 0.98 * progress.range() || progress.largest > progress.range() / 20.0))
            return {QStringLiteral("progress %1 of %2 before the end, %3 at once")
                        .arg(progress.doneAtFinish)
                        .arg(progress.range())
                        .arg(progress.largest)};
        return messageDump(store.getVqData(DT_Message));
    };
    const QStringList one = scan(0, 0);  // fewer rows than two parts: one read
    // Each message gives a line and the threads add more, so a reference with fewer lines is
    // broken or is one of the short error texts.
    QVERIFY2(one.size() > kMessages, qPrintable(one.join(QLatin1Char('\n')).left(200)));
    if (extremeIds) {
        int far = 0;  // messages, not the thread's line that shows its last one
        // Message lines are indented and thread lines are not, which is how the thread's line is
        // kept out of the count.
        for (const QString& line : one)
            far += line.startsWith(QLatin1String("  ")) && line.contains(QLatin1String("| far ")) ? 1 : 0;
        QCOMPARE(far, 3);
    }
    // Makes sure that carved messages are in the reference; otherwise the comparison would say
    // nothing about them.
    QVERIFY(one.filter(QStringLiteral("deleted 1")).size() >= 2);
    QVERIFY(one.filter(QStringLiteral("piece image/jpeg")).size() >= attachment);
    // Parts of a few rows each, several times over.
    for (int round = 0; round < 4; ++round) {
        // Rounds 0 and 2 use parts of 16 rows, rounds 1 and 3 parts of 97, so the borders fall
        // between different messages. The repeats give another timing of the threads a chance to
        // show.
        const QStringList parts = scan(round % 2 ? 97 : 16, round);
        // Must come before the loop, which reads both lists by the same index.
        QCOMPARE(parts.size(), one.size());
        for (int i = 0; i < one.size(); ++i)
            QCOMPARE(parts.at(i), one.at(i));
    }
}

// Another program takes a writer's lock on sms.db (the backup's own file,
// which a plain backup's working copy shares) while the message table is
// read in parts, and keeps it past the scan's wait. The parts read before
// it are shown, each reading thread tries once more before the rest are
// given up (rather than each part waiting in turn), and sms.db is not
// called damaged. Once the lock is gone, a scan reads it all.
void TstRecords::aLockBetweenMessagePartsIsNotDamage()
{
    // Enough rows for 64 parts, so that plenty remain after the lock is taken. 3000 / 64 rounds up
    // to the 47 rows a part named below.
    constexpr int kMessages = 3000;
    QList<SqliteFixture::Statement> s = smallSmsTables();
    s << SqliteFixture::Statement("INSERT INTO handle VALUES (1, '+15550001111')")
      << SqliteFixture::Statement("INSERT INTO chat VALUES (1, '+15550001111', NULL)")
      << SqliteFixture::Statement("INSERT INTO chat_handle_join VALUES (1, 1)");
    for (int i = 1; i <= kMessages; ++i) {
        s << SqliteFixture::Statement("INSERT INTO message VALUES (?, ?, 1, ?, 0, 'SMS')",
                                      {i, QStringLiteral("Message %1").arg(i),
                                       qint64(RecordFixture::kT1 + i) * 1000000000LL});
        s << SqliteFixture::Statement("INSERT INTO chat_message_join VALUES (1, ?)", {i});
    }
    const SqliteFixture::Files sms = SqliteFixture::build(s);
    QVERIFY(sms.ok);
    QVERIFY(sms.wal.isEmpty());  // a rollback journal: a writer's lock keeps readers out
    Options o;
    o.udid = QStringLiteral("message-parts-locked");
    o.files << BackupFixture::File(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), sms.db);
    const Result r = write(m_dir.filePath("parts-locked"), o);
    QVERIFY(r.ok);
    // The id is worked out from domain and path, and the stored file lies under its first two
    // characters. This is how the test finds the very file that the scan reads.
    const QString id = BackupManifest::fileIdFor(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    const QByteArray stored = QFile::encodeName(r.path + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id);

    // 64 parts of 47 rows; the lock is taken as the ninth is about to be
    // read.
    constexpr int kLockedAt = 8;
    // The hook runs on the reading threads, so this guards writer, lockResult and readAfter.
    std::mutex lock;
    sqlite3* writer = nullptr;
    // Stays -1 if the lock was never tried, which the check after the scan tells from SQLITE_OK.
    int lockResult = -1;
    int readAfter = 0;  // parts that began to read after the lock
    // The hook refers to the locals above. This object is declared after them and so destroyed
    // first, which removes the hook before they are gone, also when a check fails midway.
    struct Reset {
        ~Reset()
        {
            Collect::setMessagePartRows(0);
            Collect::setMessagePartHook({});
        }
    } reset;
    Collect::setMessagePartRows(16);
    // Called as a part is about to be read. The mutex stays held while BEGIN EXCLUSIVE waits, so
    // threads arriving meanwhile queue here and are counted once the lock is in place. Threads
    // already reading do not need the mutex and can finish, which is what the wait depends on.
    Collect::setMessagePartHook([&](int part) {
        std::lock_guard<std::mutex> held(lock);
        // A set writer means the lock has been dealt with, so this part is one that began later.
        if (writer) {
            ++readAfter;
            return;
        }
        if (part != kLockedAt)
            return;
        if (sqlite3_open_v2(stored.constData(), &writer, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        // Waits for the parts being read to end; those not yet begun are
        // kept out.
        sqlite3_busy_timeout(writer, 60000);
        lockResult = sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    });
    // Whole (not called damaged), and which sources it says a lock kept out.
    auto scan = [&](const QString& work, VqBackup& store, QMap<int, QStringList>* lockedOut) -> bool {
        CiTunesBackup backup;
        if (!backup.parseFromPath(r.path))
            return false;
        backup.setTmpPathForRecovery(m_dir.filePath(work));
        if (!backup.collectDatas(&store, nullptr, {cloud(6)}, true))
            return false;
        *lockedOut = backup.lockedSources();
        return backup.damagedSources().isEmpty();
    };
    // Two spaces and then a non-space select message lines. The thread's own line also contains "|
    // Message " but is not indented, so it is not counted.
    auto messages = [](VqBackup& store) {
        return messageDump(store.getVqData(DT_Message)).filter(QRegularExpression(QStringLiteral("^  \\S.*\\| Message "))).size();
    };
    VqBackup locked;
    QMap<int, QStringList> lockedOut;
    // Kept in a variable and checked after the lock is released, since a failed check here would
    // return with the writer still open.
    const bool whole = scan(QStringLiteral("work/parts-locked"), locked, &lockedOut);
    {
        std::lock_guard<std::mutex> held(lock);
        QVERIFY(writer);
        QCOMPARE(lockResult, SQLITE_OK);
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        // Once this is null the hook would take the lock again at part 8, so the hook must be
        // removed before the next scan.
        writer = nullptr;
    }
    QVERIFY2(whole, "the scan failed or called sms.db damaged");
    // The user is told which source the lock kept from being read in full.
    QCOMPARE(lockedOut, (QMap<int, QStringList>{{DT_Message, {QStringLiteral("HomeDomain/Library/SMS/sms.db")}}}));
    // Four threads read parts; each has at most one claimed part it had not
    // begun when the lock came, so at least five of the eight before it
    // were read whole.
    const int shown = messages(locked);
    // (8 - 3) * 47 gives a lower limit of 235 messages. The upper limit shows that the lock did
    // keep something out.
    QVERIFY2(shown >= (kLockedAt - 3) * 47 && shown < kMessages, qPrintable(QString::number(shown)));
    // The other three threads each try once (5 s of waiting), then the
    // remaining parts are given up; each of them waiting in turn would be
    // 55 tries, over a minute.
    QVERIFY2(readAfter <= 3, qPrintable(QString::number(readAfter)));

    // The part size stays as set, so the second scan also reads in parts, this time without the
    // lock.
    Collect::setMessagePartHook({});
    VqBackup after;
    QVERIFY(scan(QStringLiteral("work/parts-unlocked"), after, &lockedOut));
    QCOMPARE(messages(after), kMessages);
    // Must be empty again, as the variable still held the first scan's entry before this one
    // replaced it.
    QVERIFY(lockedOut.isEmpty());
}

// A group chat with more members than a thread usually has: every sender
// is named once in the group, each message keeps its own sender, and a
// message outside any chat gets its own thread.
void TstRecords::crowdedGroupNamesEverySender()
{
    // Handle 71 is made as well but is not a member; it writes the message outside the chat.
    constexpr int kMembers = 70;
    QList<SqliteFixture::Statement> s = smallSmsTables();
    s << SqliteFixture::Statement("INSERT INTO chat VALUES (1, 'chat-crowd', 'Crowd')");
    const auto address = [](int h) { return QStringLiteral("+1666%1").arg(h, 7, 10, QLatin1Char('0')); };
    // Handles with ROWIDs far apart, as long-used phones have them.
    for (int h = 1; h <= kMembers + 1; ++h)
        s << SqliteFixture::Statement("INSERT INTO handle VALUES (?, ?)", {h * 1000, address(h)});
    for (int h = 1; h <= kMembers; ++h)
        s << SqliteFixture::Statement("INSERT INTO chat_handle_join VALUES (1, ?)", {h * 1000});
    // Every member writes three times, in rounds, newest rows first.
    int id = 0;
    for (int round = 0; round < 3; ++round)
        for (int h = 1; h <= kMembers; ++h) {
            ++id;
            // The date falls as the id rises, so message 1 is the newest and message 210 the
            // oldest, the reverse of table order.
            s << SqliteFixture::Statement("INSERT INTO message VALUES (?, ?, ?, ?, 0, 'iMessage')",
                                          {id, QStringLiteral("m%1 from %2").arg(id).arg(h), h * 1000,
                                           qint64(RecordFixture::kT1 + 100000 - id) * 1000000000LL});
            s << SqliteFixture::Statement("INSERT INTO chat_message_join VALUES (1, ?)", {id});
        }
    // Gets id 211 and no row in chat_message_join, which leaves it outside any chat.
    s << SqliteFixture::Statement("INSERT INTO message VALUES (?, 'alone', ?, ?, 0, 'SMS')",
                                  {id + 1, (kMembers + 1) * 1000, qint64(RecordFixture::kT1) * 1000000000LL});
    const SqliteFixture::Files sms = SqliteFixture::build(s);
    QVERIFY(sms.ok);
    Options o;
    o.udid = QStringLiteral("crowded-group");
    o.files << BackupFixture::File(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"), sms.db);
    const Result r = write(m_dir.filePath("crowd"), o);
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(m_dir.filePath("work/crowd"));
    VqBackup store;
    QVERIFY(backup.collectDatas(&store, nullptr, {cloud(6)}, true));
    VqData* d = store.getVqData(DT_Message);
    QVERIFY(d);
    QCOMPARE(d->allCount(0), 2);
    auto* crowd = dynamic_cast<VqSMSItem*>(row(d, 0, "Crowd"));
    QVERIFY(crowd);
    const QMap<QString, QString> names = crowd->detailContent()->addrIds();
    // Three messages from each member must not give three names, and the outsider must not be
    // among them.
    QCOMPARE(names.size(), kMembers);
    for (int h = 1; h <= kMembers; ++h)
        QCOMPARE(names.value(address(h)), address(h));  // no address book: the number stands
    const QList<VqSMSChat*> chats = crowd->detailContent()->chats();
    QCOMPARE(chats.size(), 3 * kMembers);
    // Time order: the last row written is the oldest.
    for (int i = 0; i < chats.size(); ++i) {
        // For i = 0 this is row 210, and (210 - 1) % 70 + 1 gives member 70. The last, i = 209, is
        // row 1 from member 1.
        const int rowId = 3 * kMembers - i;
        const int h = (rowId - 1) % kMembers + 1;
        QCOMPARE(chats.at(i)->content(), QStringLiteral("m%1 from %2").arg(rowId).arg(h));
        QCOMPARE(chats.at(i)->addr(), address(h));
    }
    // Without a chat the thread is titled with the sender's address.
    auto* alone = dynamic_cast<VqSMSItem*>(row(d, 0, address(kMembers + 1)));
    QVERIFY(alone);
    QCOMPARE(alone->detailContent()->chats().size(), 1);
    QCOMPARE(alone->detailContent()->chats().at(0)->addr(), address(kMembers + 1));
    QVERIFY(alone->detailContent()->chats().at(0)->isNormalSMS());
}

// Each row is one broken blob. Most are made from a good one by a single change, so that the
// decoder gets as far as the broken place.
void TstRecords::decodersRefuseBrokenInput_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray good = RecordFixture::attributedBody("hello");
    QTest::newRow("empty") << QByteArray();
    // Ends after "he", two letters into the text.
    QTest::newRow("typedstream cut in the text") << good.left(good.indexOf("hello") + 2);
    // The byte before the text is its length; 0x7f claims 127 bytes where far fewer follow.
    QTest::newRow("typedstream length beyond the end") << QByteArray(good).replace(good.indexOf("hello") - 1, 1, "\x7f");
    // Puts the longer form of a length in place of the one byte, with a value far beyond the data.
    QTest::newRow("typedstream 32-bit length") << QByteArray(good).replace(good.indexOf("hello") - 1, 1, "\x82\xff\xff\xff\x7f");
    // The size is given because the bytes include zeros, at which a C string would end.
    QTest::newRow("gzip header only") << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    // The compression is valid here, so it is the unpacked content that has to be refused.
    QTest::newRow("gzip of garbage") << NoteBody::gzip("\x12\xff\xff\xff\xff\x0f garbage");
    // The field claims 0x7f bytes and two follow.
    QTest::newRow("protobuf length beyond the end") << NoteBody::gzip(QByteArray("\x12\x7f\x1a\x05", 4));
    QTest::newRow("truncated gzip") << NoteBody::gzip(NoteBody::encodeNoteProto("some text")).left(20);
}

// Each blob goes to both decoders, so a broken typedstream must also be refused as a note body and
// the other way round.
void TstRecords::decodersRefuseBrokenInput()
{
    QFETCH(QByteArray, data);
    QVERIFY(Collect::typedStreamText(data).isEmpty());
    QString text;
    QVERIFY(!NoteBody::decodeBody(data, &text));
    // The good forms do decode.
    QCOMPARE(Collect::typedStreamText(RecordFixture::attributedBody("hello")), QString("hello"));
    QVERIFY(NoteBody::decodeBody(NoteBody::gzip(NoteBody::encodeNoteProto("some text")), &text));
    QCOMPARE(text, QString("some text"));
}

void TstRecords::timeAndDurationTexts_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("durationText");
    // 59.6 seconds rounds up to a full minute, and the carry must reach the minutes instead of
    // showing 60 seconds.
    QTest::newRow("padded fields") << QDateTime(QDate(2023, 3, 8), QTime(9, 5, 7)) << "2023-03-08 09:05:07" << 59.6
                                   << "00:01:00";
    // 3661 seconds is one hour, one minute and one second, so each field has to take its own
    // share.
    QTest::newRow("end of a year") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)) << "1999-12-31 23:59:59"
                                   << 3661.0 << "01:01:01";
    // The year is padded to four digits. 360000 seconds are 100 hours, and the hours run on past
    // two digits instead of turning into days.
    QTest::newRow("early year") << QDateTime(QDate(5, 1, 2), QTime(3, 4, 5)) << "0005-01-02 03:04:05" << 360000.0
                                << "100:00:00";
    // An invalid time gives an empty text, while a negative duration counts as zero.
    QTest::newRow("no time, negative duration") << QDateTime() << "" << -5.0 << "00:00:00";
    // Comparisons with NaN are false, so a plain test for below zero would let it through; it has
    // to give zero as well.
    QTest::newRow("not a number") << QDateTime(QDate(2001, 1, 1), QTime(0, 0)) << "2001-01-01 00:00:00"
                                  << std::nan("") << "00:00:00";
}

void TstRecords::timeAndDurationTexts()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, timeText);
    QFETCH(double, seconds);
    QFETCH(QString, durationText);
    QCOMPARE(Collect::timeText(time), timeText);
    // Holds the helper against Qt's own formatting, as a second source beside the literal text.
    if (time.isValid())
        QCOMPARE(Collect::timeText(time), time.toString("yyyy-MM-dd hh:mm:ss"));
    QCOMPARE(Collect::durationText(seconds), durationText);
}

// Needs no display, as it sets up a QCoreApplication. The moc output is included after it because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TstRecords)
#include "tst_records.moc"
