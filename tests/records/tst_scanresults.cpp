// Scan results as a user reads them: message threads named after the
// address book's people, all-day events on their own date in any time zone,
// the folders of notes from the older notes store, damaged databases named
// per kind with the attachment files still listed, and the one rule of which
// stored dates are times.

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "Log.h"
#include "RecordFixture.h"
#include "SqliteFixture.h"
#include "collect/CollectUtil.h"
#include "collect/ContactNames.h"

#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>
#include <VqRecords.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>

using namespace BackupFixture;
using SqliteFixture::Statement;

namespace {

const QString kHome = QStringLiteral("HomeDomain");
const QString kMedia = QStringLiteral("MediaDomain");
// The domain and the relative path joined by a slash, the form in which damagedSources() and
// missingSources() are expected to name sms.db.
const QString kSmsSource = QStringLiteral("HomeDomain/Library/SMS/sms.db");

// Builds the statements into a database and hands back its bytes. A failed build gives an empty
// array and no failed check here, so a mistake in a statement shows up only in the test that scans
// the bytes.
QByteArray db(const QList<Statement>& statements)
{
    const SqliteFixture::Files f = SqliteFixture::build(statements);
    return f.ok ? f.db : QByteArray();
}

// Seconds since 2001 of a UTC wall-clock time.
double macSeconds(const QDateTime& utc)
{
    // Works in whole seconds, since toSecsSinceEpoch() drops milliseconds. Midnight on 2001-01-01
    // UTC gives 0 and earlier times give negative values.
    return double(utc.toSecsSinceEpoch() - Collect::kMacEpochOffset);
}

// Finds the first item whose text in the column equals the value. Returns null when nothing
// matches and also when d itself is null, so one check by the caller covers a missing list and a
// missing row.
VqAbstractItem* row(VqData* d, int column, const QString& value)
{
    for (int i = 0; d && i < d->allCount(0); ++i)
        if (VqAbstractItem* it = d->at(i, false); it && it->value(column) == value)
            return it;
    return nullptr;
}

// Collects one column's texts, duplicates included. A null d gives an empty list.
QStringList column(VqData* d, int c)
{
    QStringList out;
    for (int i = 0; d && i < d->allCount(0); ++i)
        out << d->at(i, false)->value(c);
    // Sorting lets a test compare the contents without depending on the order in which the list
    // shows its rows.
    out.sort();
    return out;
}

// The process's time zone for one scope; the previous one comes back after.
class TimeZoneScope
{
public:
    // Whether TZ was set is kept apart from its value, because qgetenv() gives an empty array both
    // for an unset and for an empty variable.
    explicit TimeZoneScope(const QByteArray& zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it has already read. Without this call a changed TZ might
        // not reach the local time functions.
        tzset();
    }
    ~TimeZoneScope()
    {
        // Unset and empty are different states: an unset TZ means the system's own zone, an empty
        // one is commonly taken as UTC. Putting back an empty value for an unset variable would
        // change the zone for the tests that follow.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// sms.db of the current schema with the given handles, chats and messages.
QByteArray smsDb(const QList<Statement>& rows)
{
    QList<Statement> s = {
        {"CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, service TEXT)"},
        {"CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, chat_identifier TEXT, "
         "service_name TEXT, display_name TEXT)"},
        {"CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER, UNIQUE(chat_id, handle_id))"},
        {"CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, message_id))"},
        {"CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, handle_id INTEGER "
         "DEFAULT 0, service TEXT, date INTEGER, is_from_me INTEGER DEFAULT 0, item_type INTEGER DEFAULT 0, "
         "other_handle INTEGER DEFAULT 0, group_action_type INTEGER DEFAULT 0, group_title TEXT)"},
        {"CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, created_date INTEGER, "
         "filename TEXT, mime_type TEXT, transfer_name TEXT, total_bytes INTEGER)"},
        {"CREATE TABLE message_attachment_join (message_id INTEGER, attachment_id INTEGER)"},
    };
    // The tables come first, since the statements are run in list order and the caller's rows
    // insert into them.
    return db(s + rows);
}

} // namespace

// Most tests build databases in memory, have scan() write them into a backup and read it back, and
// then check the collected rows. The contact matching and stored date tests call the Collect code
// directly. Functions ending in _data supply the rows for the test of the same name.
class TstScanResults : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase() once before the tests, cleanupTestCase() once after them, and
    // init() before each test function and each of its data rows.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void phoneNumbersAndAddressesMatchContacts_data();
    void phoneNumbersAndAddressesMatchContacts();
    void threadsAndSendersShowContactNames();
    void callsShowTheirContactsNames();
    // Qt Test pairs a _data function with its test by name, so the two need not stand next to each
    // other here.
    void callsAreNewestFirst_data();
    void callTimesAsTheZoneShowsThem_data();
    void callTimesAsTheZoneShowsThem();
    void callsAreNewestFirst();
    void allDayEventsKeepTheirDate_data();
    void allDayEventsKeepTheirDate();
    void olderNotesHaveTheirFolder();
    void damagedMessagesAreReportedAndAttachmentsKept_data();
    void damagedMessagesAreReportedAndAttachmentsKept();
    void storedDatesAreTimesWithinOneRange_data();
    void storedDatesAreTimesWithinOneRange();

private:
    // Writes a backup of the files and collects the kinds (DataTypeIds).
    std::unique_ptr<VqBackup> scan(const QList<File>& files, const QList<int>& kinds, bool encrypted = false,
                                   const std::function<void(const Result&)>& afterWrite = {},
                                   QMap<int, QStringList>* damaged = nullptr, QMap<int, QStringList>* missing = nullptr);
    // Holds the log, the written backups and the work folders. It is removed with its contents
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    // Counts the calls of scan() and is not reset between tests, so that two scans don't share a
    // udid or a work folder.
    int m_backups = 0;
};

void TstScanResults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
}

void TstScanResults::cleanupTestCase()
{
    // The log file lies inside m_dir, so it is closed here, before the directory is removed along
    // with the test object.
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

void TstScanResults::init()
{
    // Drops the manager's shared instance, so that a test or data row doesn't start with the one
    // the previous row used.
    CiTunesBackupManager::releaseInstance();
}

// Writes a backup, lets the caller alter it on disk, parses it, unlocks it if encrypted and
// collects the wanted kinds into a new store. A failure at any of these steps gives null, which
// callers check with QVERIFY. The damaged and missing lists are filled only when collecting
// succeeded.
std::unique_ptr<VqBackup> TstScanResults::scan(const QList<File>& files, const QList<int>& kinds, bool encrypted,
                                               const std::function<void(const Result&)>& afterWrite,
                                               QMap<int, QStringList>* damaged, QMap<int, QStringList>* missing)
{
    Options o;
    // The counter is raised here, before its first use, so the first backup is scan-results-1 and
    // its work folder further down is work/1.
    o.udid = QStringLiteral("scan-results-%1").arg(++m_backups);
    o.encrypted = encrypted;
    // Set for plain backups too, but checked further down only when the backup is encrypted.
    o.password = QStringLiteral("scan-pw");
    o.files = files;
    const Result r = write(m_dir.filePath(QStringLiteral("backups")), o);
    if (!r.ok)
        return nullptr;
    // Runs after the backup is complete and before it is parsed. A test can thus delete a file's
    // content while the backup's own listing still names the file.
    if (afterWrite)
        afterWrite(r);
    CiTunesBackup backup;
    if (!backup.parseFromPath(r.path))
        return nullptr;
    // The password must be accepted before collecting starts, since the contents of an encrypted
    // backup can't be read without its keys.
    if (encrypted && backup.checkPassword(o.password) != CiTunesBackup::PasswordResult::Ok)
        return nullptr;
    backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/%1").arg(m_backups)));
    // The kinds are translated to the types that collectDatas() takes. As this is a set, kinds
    // that translate to the same type are asked for once.
    QSet<int> cloud;
    for (int k : kinds)
        cloud.insert(CiTunesBackup::cloudTypeOf(k));
    auto store = std::make_unique<VqBackup>();
    if (!backup.collectDatas(store.get(), nullptr, cloud, true))
        return nullptr;
    // The backup object is local and ends with this function, so what it knows about damaged and
    // missing sources has to be copied out now. The store is returned and outlives it.
    if (damaged)
        *damaged = backup.damagedSources();
    if (missing)
        *missing = backup.missingSources();
    return store;
}

// ------------------------------------------------------------ contact names

void TstScanResults::phoneNumbersAndAddressesMatchContacts_data()
{
    // The contact column is the number or address as the address book has it, handle is the one a
    // message carries, and match says whether the handle should find the contact's name.
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("handle");
    QTest::addColumn<bool>("match");
    QTest::newRow("spaces and punctuation") << "+1 (555) 123-0001" << "+15551230001" << true;
    // The contact's digits 5551230001 are the end of 15551230001, and the 1 left over can be a
    // country code.
    QTest::newRow("contact without country code") << "(555) 123-0001" << "+15551230001" << true;
    QTest::newRow("handle without country code") << "+1 555 123 0001" << "555-123-0001" << true;
    // The leading 0 is dialled only inside the country. Without it, 7700900123 is the end of
    // 447700900123, with 44 left over.
    QTest::newRow("national trunk prefix") << "07700 900123" << "+447700900123" << true;
    QTest::newRow("00 international prefix") << "0044 7700 900123" << "+447700900123" << true;
    // The last ten digits are the same, 5551230001, but both numbers carry a country code, 44 and
    // 1. Comparing only the ends would give a false match.
    QTest::newRow("other country, same digits after") << "+44 555 123 0001" << "+15551230001" << false;
    QTest::newRow("different number") << "+1 555 123 0002" << "+15551230001" << false;
    // 1230001 does end the handle, but 1555 is left over. Country codes have at most three digits,
    // so this can't be the same number written without one.
    QTest::newRow("local part too long a prefix") << "123-0001" << "+15551230001" << false;
    // 14155552345 ends in 52345, yet a short code is a number of its own and matches only when it
    // is the whole number.
    QTest::newRow("short code inside a number") << "+1 415 555 2345" << "52345" << false;
    // 123456 is the end of 4930123456 with the four digits 4930 left over, so it must not match.
    QTest::newRow("six digits inside a number") << "+49 30 123456" << "123456" << false;
    QTest::newRow("short code, same") << "52345" << "52345" << true;
    QTest::newRow("e-mail, other case") << "Anna@Example.COM" << "anna@example.com" << true;
    // One address is the beginning of the other, so addresses have to be compared whole.
    QTest::newRow("e-mail, other address") << "anna@example.com" << "anna@example.co" << false;
    // A handle without digits must not match a number, for instance by both being reduced to an
    // empty string.
    QTest::newRow("sender name, not a number") << "+1 555 123 0001" << "BANK" << false;
}

void TstScanResults::phoneNumbersAndAddressesMatchContacts()
{
    QFETCH(QString, contact);
    QFETCH(QString, handle);
    QFETCH(bool, match);
    Collect::ContactNames names;
    names.add(contact, QStringLiteral("Someone"));
    // A second contact that none of the handles belongs to. A lookup that returned just some entry
    // would give "Other" or a name where none is expected.
    names.add(QStringLiteral("+81 90 0000 0000"), QStringLiteral("Other"));
    // A handle without a contact gives an empty string. QCOMPARE treats a null and an empty
    // QString as equal.
    QCOMPARE(names.nameOf(handle), match ? QStringLiteral("Someone") : QString());
}

void TstScanResults::threadsAndSendersShowContactNames()
{
    // Chat 1 is Anna alone, chat 2 a group without a name, chat 3 a short code and chat 4 a group
    // with its own name. Handle 4 belongs to no chat and appears only as the other_handle of
    // message 3, the event in chat 2.
    const QByteArray sms = smsDb({
        {"INSERT INTO handle (ROWID, id, service) VALUES (1, '+15551230001', 'SMS'), (2, 'BOB@Example.com', "
         "'iMessage'), (3, '52345', 'SMS'), (4, '+15559990000', 'SMS')"},
        {"INSERT INTO chat (ROWID, guid, chat_identifier, service_name, display_name) VALUES "
         "(1, 'SMS;-;+15551230001', '+15551230001', 'SMS', ''), (2, 'iMessage;+;chat9', 'chat9', 'iMessage', NULL), "
         "(3, 'SMS;-;52345', '52345', 'SMS', ''), (4, 'iMessage;+;chat10', 'chat10', 'iMessage', 'Climbing')"},
        {"INSERT INTO chat_handle_join VALUES (1, 1), (2, 1), (2, 2), (3, 3), (4, 1)"},
        {"INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_from_me, item_type, other_handle) "
         "VALUES (1, 'g1', 'Hi from Anna', 1, 'SMS', 700000000, 0, 0, 0), "
         "(2, 'g2', 'Hi all', 2, 'iMessage', 700000100, 0, 0, 0), "
         "(3, 'g3', NULL, 1, 'iMessage', 700000200, 0, 1, 4), "
         "(4, 'g4', 'Your code is 1234', 3, 'SMS', 700000300, 0, 0, 0), "
         "(5, 'g5', 'Rope?', 1, 'iMessage', 700000400, 0, 0, 0)"},
        {"INSERT INTO chat_message_join VALUES (1, 1), (2, 2), (2, 3), (3, 4), (4, 5)"},
    });
    // Property 3 marks the phone numbers and property 4 the e-mail addresses. Person 4 has only an
    // organisation, which must then serve as the name.
    const QByteArray book = db({
        // First and value without a type, so that a number stays one.
        {"CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First, Last TEXT, Middle TEXT, "
         "Organization TEXT, Nickname TEXT)"},
        {"CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier "
         "INTEGER, label INTEGER, value)"},
        {"INSERT INTO ABPerson (ROWID, First, Last, Organization) VALUES (1, 'Anna', 'Berg', NULL), "
         "(2, 'Bob', NULL, NULL), (3, 'Carl', 'Short', NULL), (4, NULL, NULL, 'Rope Shop')"},
        // Anna's number as she typed it, without the country code; Carl's
        // number ends in the digits of the short code.
        {"INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES "
         "(1, 1, 3, 0, 0, '(555) 123-0001'), (2, 2, 4, 0, 0, 'bob@example.com'), (3, 3, 3, 0, 0, '+1 415 555 2345'), "
         "(4, 4, 3, 0, 0, '+1 555 999 0000'), (5, 1, 4, 0, 0, 'anna@example.com')"},
    });
    auto store = scan({File(kHome, "Library/SMS/sms.db", sms),
                       File(kHome, "Library/AddressBook/AddressBook.sqlitedb", book)},
                      {6});
    QVERIFY(store);
    VqData* d = store->getVqData(DT_Message);
    // Chat 1 takes its contact's name and the unnamed chat 2 lists its members. Chat 3 has no
    // contact and keeps its number, and chat 4 keeps "Climbing" although its one member is a known
    // contact.
    QCOMPARE(column(d, 0), QStringList({"52345", "Anna Berg", "Anna Berg, Bob", "Climbing"}));

    // row() gives null when no thread has this title, and dynamic_cast of null is null again. The
    // check below therefore covers both a missing row and an item of another type.
    auto* anna = dynamic_cast<VqSMSItem*>(row(d, 0, "Anna Berg"));
    QVERIFY(anna);
    // The key is the handle as the message database has it, with country code, while the address
    // book has the number without one.
    QCOMPARE(anna->detailContent()->addrIds().value("+15551230001"), QString("Anna Berg"));

    auto* group = dynamic_cast<VqSMSItem*>(row(d, 0, "Anna Berg, Bob"));
    QVERIFY(group);
    const QMap<QString, QString> people = group->detailContent()->addrIds();
    // The key keeps the capitals of the handle, although the address book writes the same address
    // in lower case.
    QCOMPARE(people.value("BOB@Example.com"), QString("Bob"));
    // The handle stays the sender's key; the name is what is shown.
    const QList<VqSMSChat*> chats = group->detailContent()->chats();
    // Two entries are expected, so the event counts as one although its text is NULL.
    QCOMPARE(chats.size(), 2);
    QCOMPARE(chats.at(0)->addr(), QString("BOB@Example.com"));
    // The added person is handle 4, who is not listed in chat_handle_join for this chat, so the
    // names must cover more than the chat's members.
    QCOMPARE(chats.at(1)->msgForEvent(people), QString("Anna Berg added Rope Shop to the conversation"));

    // A short code never takes the name of a contact whose number ends in it.
    auto* code = dynamic_cast<VqSMSItem*>(row(d, 0, "52345"));
    QVERIFY(code);
    // A handle without a contact maps to itself and not to an empty name.
    QCOMPARE(code->detailContent()->addrIds().value("52345"), QString("52345"));
}


// Every way a book writes a name or a number, read from the database as a
// scan reads it (not through add()): names with blanks around them, parts
// that are missing, numbers or not ASCII; values of people the book does not
// have or that have no name; ids with gaps.
void TstScanResults::callsShowTheirContactsNames()
{
    // Blank parts count as missing: person 7 has an empty last name and a space as middle name, so
    // the nickname is used, and person 30 becomes "Tab" once the tab character and the space are
    // gone. Person 10 has a name, so the organisation ACME is not shown.
    const QByteArray book = db({
        // First and value without a type, so that a number stays one.
        {"CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First, Last TEXT, Middle TEXT, "
         "Organization TEXT, Nickname TEXT)"},
        {"CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier "
         "INTEGER, label INTEGER, value)"},
        {"INSERT INTO ABPerson (ROWID, First, Last, Middle, Organization, Nickname) VALUES "
         "(3, NULL, NULL, NULL, 'Rope Shop', 'Ropey'), (7, NULL, '', ' ', NULL, 'Kalle'), "
         "(10, '  Anna ', 'Berg', NULL, 'ACME', NULL), (12, 'Zoë', 'Öberg', NULL, NULL, NULL), "
         "(20, 42, 'Nr', NULL, NULL, NULL), (25, NULL, NULL, NULL, NULL, NULL), (30, char(9) || 'Tab', ' ', NULL, "
         "NULL, NULL), (31, 'Second', 'Tab', NULL, NULL, NULL)"},
        {"INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES "
         "(1, 10, 3, 0, 0, '+46 70 123 45 67'), (2, 10, 4, 0, 0, '  Anna@Example.COM '), "
         "(3, 3, 3, 0, 0, '(555) 123-0001'), (4, 7, 3, 0, 0, 5551230002), "
         "(5, 12, 3, 0, 0, '+44 ٢٠ 7946 0958'), (6, 12, 4, 0, 0, 'zoë@example.com'), "
         "(7, 20, 3, 0, 0, '+1 212 555 0142'), (8, 25, 3, 0, 0, '+1 999 555 0000'), "
         "(9, 30, 4, 0, 0, 'KELVIN@example.com'), (10, 31, 4, 0, 0, 'kelvin@example.com'), "
         "(11, 99, 3, 0, 0, '+1 800 555 0199'), (12, 10.5, 3, 0, 0, '+1 700 555 0000'), "
         "(13, 10, 5, 0, 0, '+1 600 555 0000')"},
    });
    // Pairs a call's number with the name expected beside it, empty for none. Value 12 belongs to
    // record 10.5: an INTEGER column in SQLite keeps such a fraction as a real, and cutting it
    // down to 10 would wrongly give the number to Anna.
    const struct {
        const char* number;
        const char* name;
    } cases[] = {
        {"+46701234567", "Anna Berg"},
        {"anna@example.com", "Anna Berg"},
        {"+15551230001", "Rope Shop"},       // a national number; the organisation when there is no name
        {"5551230002", "Kalle"},             // a number kept as an integer; the nickname last
        {"+442079460958", "Zoë Öberg"},      // digits of another script
        {"ZOË@EXAMPLE.COM", "Zoë Öberg"},
        {"+12125550142", "42 Nr"},           // a name part kept as a number
        {"+19995550000", ""},                // a person without any name
        {"\u212Aelvin@example.com", "Tab"},  // the Kelvin sign is a "k" in lower case; the first address wins
        {"+18005550199", ""},                // no such person
        {"+17005550000", ""},                // a fraction names no person
        {"+16005550000", ""},                // not a number or an address (a postal address)
    };
    QList<Statement> calls = {
        {"CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZANSWERED INTEGER, ZCALLTYPE INTEGER, "
         "ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZISO_COUNTRY_CODE VARCHAR, ZNAME VARCHAR, "
         "ZADDRESS VARCHAR)"},
    };
    // Serves as the primary key, the offset of the call's time and, after the loop, the number of
    // calls the list must have.
    int i = 0;
    for (const auto& c : cases) {
        ++i;
        // ZNAME is NULL, so a name in the list can only come from the address book. The times are
        // one second apart, so no two calls tie.
        calls << Statement("INSERT INTO ZCALLRECORD VALUES (?, 2, 1, 1, 0, ?, 10, 'us', NULL, ?)",
                           {i, 700000000 + i, QString::fromUtf8(c.number)});
    }
    auto store = scan({File(kHome, "Library/CallHistoryDB/CallHistory.storedata", db(calls)),
                       File(kHome, "Library/AddressBook/AddressBook.sqlitedb", book)},
                      {9});
    QVERIFY(store);
    VqData* d = store->getVqData(DT_CallHistory);
    QVERIFY(d);
    QCOMPARE(d->allCount(0), i);
    for (const auto& c : cases) {
        // Column 1 shows the number as the call has it, capitals and all, so the original text
        // finds the row. Column 0 is the name.
        VqAbstractItem* call = row(d, 1, QString::fromUtf8(c.number));
        QVERIFY2(call, c.number);
        QVERIFY2(call->value(0) == QString::fromUtf8(c.name), qPrintable(QString::fromUtf8(c.number) + " -> " + call->value(0)));
    }
}

void TstScanResults::callTimesAsTheZoneShowsThem_data()
{
    // Two of the zones are off UTC by a part of an hour, St John's by 3:30 in winter and Kathmandu
    // by 5:45. Code that reckons in whole hours would fail there.
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("daylight saving") << QByteArray("Europe/Stockholm");
    QTest::newRow("half an hour west") << QByteArray("America/St_Johns");
    QTest::newRow("three quarters east") << QByteArray("Asia/Kathmandu");
    QTest::newRow("UTC") << QByteArray("UTC");
}

// Calls of the same day, across midnight and across the changes of
// daylight saving, each shown as Qt itself shows that instant here.
void TstScanResults::callTimesAsTheZoneShowsThem()
{
    QFETCH(QByteArray, zone);
    // Set before the scan and kept until the end of the test, because both the list's texts and
    // the expected ones are made in the process's local zone.
    TimeZoneScope scope(zone);
    QList<double> times;
    for (const char* utc : {"2021-03-27T21:59:59", "2021-03-27T22:00:00", "2021-03-27T23:30:00", "2021-03-28T00:59:59",
                            "2021-03-28T01:00:00", "2021-03-28T02:30:00", "2021-10-31T00:59:59", "2021-10-31T01:00:00",
                            "2021-10-31T01:59:59", "2021-12-31T23:59:59", "2022-01-01T00:00:00"}) {
        const double t = macSeconds(QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toUTC());
        // Each time is used twice, on the full second and 0.999 seconds later. Both must show the
        // same second, so a fraction may not round up to the next one.
        times << t << t + 0.999;
    }
    QList<Statement> calls = {
        {"CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZANSWERED INTEGER, ZCALLTYPE INTEGER, "
         "ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZISO_COUNTRY_CODE VARCHAR, ZNAME VARCHAR, "
         "ZADDRESS VARCHAR)"},
    };
    // The phone number carries the call's place in the list of times. The checks below can find a
    // call by it, whatever order the scan gives.
    for (int i = 0; i < times.size(); ++i)
        calls << Statement("INSERT INTO ZCALLRECORD VALUES (?, 2, 1, 1, 0, ?, 10, 'us', NULL, ?)",
                           {i + 1, times.at(i), QString::number(5550100 + i)});
    auto store = scan({File(kHome, "Library/CallHistoryDB/CallHistory.storedata", db(calls))}, {9});
    QVERIFY(store);
    VqData* d = store->getVqData(DT_CallHistory);
    QVERIFY(d);
    QCOMPARE(d->allCount(0), times.size());
    for (int i = 0; i < times.size(); ++i) {
        VqAbstractItem* call = row(d, 1, QString::number(5550100 + i));
        QVERIFY(call);
        // Rounds to the nearest millisecond. A double can't hold a fraction such as .999 exactly,
        // so plain truncation could land one millisecond too low. The format below then cuts the
        // milliseconds off.
        const qint64 ms = qint64(std::floor((times.at(i) + Collect::kMacEpochOffset) * 1000.0 + 0.5));
        const QString shown =
            QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QCOMPARE(call->value(3), shown);
    }
}

void TstScanResults::callsAreNewestFirst_data()
{
    // The times of the calls in the table's order (SQL values of a column
    // without a type, so each is kept as written), and the calls in the
    // order the list shows them (by their place in the table, from 1).
    QTest::addColumn<QStringList>("times");
    // The first entry is the newest call. In the first row below, 700000300.5 stands second in the
    // table and so comes first: 2, 3, 1.
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("reals out of order") << QStringList{"700000100.0", "700000300.5", "700000200.25"}
                                        << QList<int>{2, 3, 1};
    // 700000100 and 700000100.0 are equal although one is an integer and the other a real, so
    // calls 2 and 4 tie and stay in that order.
    QTest::newRow("equal times keep the table's order")
        << QStringList{"700000000.0", "700000100", "700000000", "700000100.0"} << QList<int>{2, 4, 1, 3};
    QTest::newRow("oldest first") << QStringList{"700000000", "700000100.5", "700000200", "700000300"}
                                  << QList<int>{4, 3, 2, 1};
    // Simply turning the table round would give 4, 3, 2, 1. Calls 2 and 3 have the same time, so
    // they must stay as 2, 3.
    QTest::newRow("oldest first with equal times")
        << QStringList{"700000000", "700000100", "700000100.0", "700000300"} << QList<int>{4, 2, 3, 1};
    // Enough calls that a sort which is not stable would show it.
    QStringList many;
    // The times cycle through three values: i = 0, 1, 2, 3 gives offsets 0, 100, 200, 0. Twenty
    // calls share each time.
    QList<int> manyShown;
    for (int i = 0; i < 60; ++i)
        many << QString::number(700000000 + (i * 7) % 3 * 100);
    // Newest group first, and inside a group by place in the table: 3, 6, 9 and so on up to 60,
    // then 2, 5, 8, then 1, 4, 7.
    for (int t : {2, 1, 0})
        for (int i = 0; i < 60; ++i)
            if ((i * 7) % 3 == t)
                manyShown << i + 1;
    QTest::newRow("many equal times keep the table's order") << many << manyShown;
    // The quarter second matters: 699999999.75 rounded to a whole second would tie with 700000000
    // instead of coming after it.
    QTest::newRow("integers beside reals") << QStringList{"700000000", "700000000.5", "699999999.75", "700000001"}
                                           << QList<int>{4, 2, 1, 3};
    // 9007199254740992 is 2 to the power 53, and a double can't hold the integer after it. If all
    // three were compared as doubles they would tie and give 1, 2, 3. Compared exactly, call 2 is
    // the newest.
    QTest::newRow("integers past a double's precision")
        << QStringList{"9007199254740992.0", "9007199254740993", "9007199254740992"} << QList<int>{2, 1, 3};
    // SQLite orders NULL before numbers, numbers before texts and texts before blobs. Newest first
    // turns this round: the blob, the text, the two numbers with the larger first, and NULL last.
    QTest::newRow("a text, a blob and no time: as SQLite orders them")
        << QStringList{"700000000.0", "'2021-05-01'", "NULL", "X'01'", "700000100"} << QList<int>{4, 2, 5, 1, 3};
}

void TstScanResults::callsAreNewestFirst()
{
    QFETCH(QStringList, times);
    QFETCH(QList<int>, shown);
    // ZDATE has no type here, unlike in the other call tests. A TIMESTAMP column has numeric
    // affinity in SQLite and would store 700000000.0 as an integer, so the mix of integers and
    // reals would be lost.
    QList<Statement> calls = {
        {"CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZANSWERED INTEGER, ZCALLTYPE INTEGER, "
         "ZORIGINATED INTEGER, ZDATE, ZDURATION FLOAT, ZISO_COUNTRY_CODE VARCHAR, ZNAME VARCHAR, ZADDRESS VARCHAR)"},
    };
    // The times are pasted into the SQL text and not bound, so that SQLite reads them as the
    // literals they are: a real, a blob or NULL. The last digits of the phone number hold the
    // call's place from 1.
    for (int i = 0; i < times.size(); ++i)
        calls << Statement(QStringLiteral("INSERT INTO ZCALLRECORD VALUES (%1, 2, 1, 1, 0, %2, 10, 'us', NULL, '%3')")
                               .arg(i + 1)
                               .arg(times.at(i))
                               .arg(5550100 + i + 1));
    auto store = scan({File(kHome, "Library/CallHistoryDB/CallHistory.storedata", db(calls))}, {9});
    QVERIFY(store);
    VqData* d = store->getVqData(DT_CallHistory);
    QVERIFY(d);
    // Read directly in list order, as the order is what is tested; column() would sort it away.
    // Taking 5550100 off the number gives back the place in the table.
    QList<int> order;
    for (int i = 0; i < d->allCount(0); ++i)
        order << d->at(i, false)->value(1).toInt() - 5550100;
    QCOMPARE(order, shown);
}

// ------------------------------------------------------------ all-day events

void TstScanResults::allDayEventsKeepTheirDate_data()
{
    QTest::addColumn<QByteArray>("zone");
    // Midnight UTC on 4 July is 17:00 on 3 July here, so converting an all-day event to local time
    // would put it on the day before.
    QTest::newRow("west of UTC") << QByteArray("America/Los_Angeles");
    QTest::newRow("east of UTC") << QByteArray("Asia/Tokyo");
    QTest::newRow("UTC") << QByteArray("UTC");
}

void TstScanResults::allDayEventsKeepTheirDate()
{
    QFETCH(QByteArray, zone);
    // Floating times are written as the wall-clock time read as UTC.
    const double day = macSeconds(QDateTime(QDate(2024, 7, 4), QTime(0, 0), Qt::UTC));
    // The holiday ends at the midnight after it, and column 2 is expected to show that next day as
    // it is stored.
    const double nextDay = day + 86400;
    const double morning = macSeconds(QDateTime(QDate(2024, 7, 5), QTime(9, 30), Qt::UTC));
    // A real moment, unlike the floating times. In Tokyo 16:00 UTC is already 01:00 on 5 July, so
    // this event does change its date there.
    const QDateTime meeting(QDate(2024, 7, 4), QTime(16, 0), Qt::UTC);
    // The six values fill the placeholders as start and end of the three events in turn. Entity
    // type 2 marks events and 3 reminders; the reminder has only a due date.
    const QByteArray calendar = db({
        {"CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT, location_id INTEGER, "
         "description TEXT, start_date REAL, start_tz TEXT, end_date REAL, end_tz TEXT, all_day INTEGER, "
         "calendar_id INTEGER, entity_type INTEGER, due_date REAL, due_tz TEXT, due_all_day INTEGER, "
         "priority INTEGER, completion_date REAL, creation_date REAL)"},
        {"INSERT INTO CalendarItem (summary, start_date, start_tz, end_date, end_tz, all_day, entity_type) VALUES "
         "('Holiday', ?, '_float', ?, '_float', 1, 2), ('Floating call', ?, '_float', ?, '_float', 0, 2), "
         "('Meeting', ?, 'Europe/London', ?, 'Europe/London', 0, 2)",
         {day, nextDay, morning, morning + 1800, macSeconds(meeting), macSeconds(meeting) + 3600}},
        {"INSERT INTO CalendarItem (summary, due_date, due_tz, due_all_day, entity_type, priority) VALUES "
         "('Pay rent', ?, '_float', 1, 3, 0)",
         {day}},
    });
    // Set before the scan, which makes the local texts. The values above were built as UTC, so
    // they don't depend on it.
    TimeZoneScope tz(zone);
    auto store = scan({File(kHome, "Library/Calendar/Calendar.sqlitedb", calendar)}, {14, 15});
    QVERIFY(store);
    VqData* events = store->getVqData(DT_Calendar);
    // Three, so the reminder in the same table is not listed among the events.
    QCOMPARE(events->allCount(0), 3);
    VqAbstractItem* holiday = row(events, 0, "Holiday");
    QVERIFY(holiday);
    QCOMPARE(holiday->value(1), QString("2024-07-04 00:00:00"));
    QCOMPARE(holiday->value(2), QString("2024-07-05 00:00:00"));
    // The value used for sorting must lie on the same date as the text, or the event would be
    // shown on one day and sorted under another.
    QCOMPARE(holiday->sortValue(1).toDateTime().date(), QDate(2024, 7, 4));
    QCOMPARE(row(events, 0, "Floating call")->value(1), QString("2024-07-05 09:30:00"));
    // An event at a moment shows at that moment's local time.
    QCOMPARE(row(events, 0, "Meeting")->value(1),
             meeting.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // A fixed text beside the comparison with Qt's own conversion, so that at least one zone is
    // checked without relying on that conversion.
    if (zone == "Asia/Tokyo")
        QCOMPARE(row(events, 0, "Meeting")->value(1), QString("2024-07-05 01:00:00"));
    // The older reminders of the same database follow the same rule.
    VqAbstractItem* rent = row(store->getVqData(DT_Reminder), 0, "Pay rent");
    // row() also gives null when there is no reminder list, so this check covers that case too.
    QVERIFY(rent);
    QCOMPARE(rent->value(1), QString("2024-07-04 00:00:00"));
}

// ------------------------------------------------------------- older notes

void TstScanResults::olderNotesHaveTheirFolder()
{
    // The ZSTORE column of a note holds the key of its folder in the table ZSTORE. The note
    // "Loose" has NULL there.
    const QByteArray notes = db({
        {"CREATE TABLE ZSTORE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZACCOUNT INTEGER, "
         "ZEXTERNALIDENTIFIER VARCHAR, ZNAME VARCHAR)"},
        {"CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZBODY INTEGER, ZSTORE INTEGER, "
         "ZCREATIONDATE TIMESTAMP, ZMODIFICATIONDATE TIMESTAMP, ZTITLE VARCHAR, ZSUMMARY VARCHAR)"},
        {"CREATE TABLE ZNOTEBODY (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZOWNER INTEGER, "
         "ZCONTENT VARCHAR)"},
        {"INSERT INTO ZSTORE (Z_PK, ZNAME) VALUES (1, 'Notes'), (2, 'Work mail')"},
        {"INSERT INTO ZNOTE VALUES (1, 3, 1, 1, 1, 400000000, 400000060, 'Groceries', ''), "
         "(2, 3, 1, 2, 2, 400000000, 400000060, 'Agenda', ''), (3, 3, 1, 3, NULL, 400000000, 400000060, 'Loose', '')"},
        {"INSERT INTO ZNOTEBODY VALUES (1, 2, 1, 1, '<div>Groceries</div>'), (2, 2, 1, 2, '<div>Agenda</div>'), "
         "(3, 2, 1, 3, '<div>Loose</div>')"},
    });
    auto store = scan({File(kHome, "Library/Notes/notes.sqlite", notes)}, {13});
    QVERIFY(store);
    VqData* d = store->getVqData(DT_Note);
    // All three notes are expected. Looking up the folder with an inner join would drop the one
    // that has none.
    QCOMPARE(d->allCount(0), 3);
    QCOMPARE(row(d, 0, "Groceries")->value(3), QString("Notes"));
    QCOMPARE(row(d, 0, "Agenda")->value(3), QString("Work mail"));
    QCOMPARE(row(d, 0, "Loose")->value(3), QString());
}

// --------------------------------------------------------- damaged sources

void TstScanResults::damagedMessagesAreReportedAndAttachmentsKept_data()
{
    // The damage column says what is done to sms.db, and reported whether the scan should list it
    // as a damaged source. Content that is listed but not there counts as missing instead, and a
    // database the backup doesn't list is neither.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("reported");
    QTest::newRow("truncated") << "truncated" << false << true;
    QTest::newRow("truncated, encrypted") << "truncated" << true << true;
    QTest::newRow("not a database") << "garbage" << false << true;
    QTest::newRow("listed, content missing") << "missing" << false << false;
    QTest::newRow("listed, content missing, encrypted") << "missing" << true << false;
    QTest::newRow("not in the backup") << "absent" << false << false;
    QTest::newRow("intact") << "none" << false << false;
}

void TstScanResults::damagedMessagesAreReportedAndAttachmentsKept()
{
    QFETCH(QString, damage);
    QFETCH(bool, encrypted);
    QFETCH(bool, reported);
    // Enough messages for the database to span many pages.
    QList<Statement> rows = {
        {"INSERT INTO handle (ROWID, id, service) VALUES (1, '+15551230001', 'SMS')"},
        {"INSERT INTO chat (ROWID, guid, chat_identifier, service_name) VALUES (1, 'c1', '+15551230001', 'SMS')"},
        {"INSERT INTO attachment (ROWID, guid, filename, mime_type, transfer_name, total_bytes) VALUES "
         "(1, 'a1', '~/Library/SMS/Attachments/aa/01/a1/IMG_0001.jpeg', 'image/jpeg', 'IMG_0001.jpeg', 10)"},
        {"INSERT INTO message_attachment_join VALUES (1, 1)"},
    };
    // The text is repeated eight times to give the messages some bulk, so that 400 of them make a
    // database large enough to cut.
    for (int i = 1; i <= 400; ++i) {
        rows << Statement("INSERT INTO message (ROWID, guid, text, handle_id, service, date) VALUES (?, ?, ?, 1, 'SMS', ?)",
                          {i, QString("g%1").arg(i), QString("Message %1 ").arg(i).repeated(8), 700000000 + i});
        rows << Statement("INSERT INTO chat_message_join VALUES (1, ?)", {i});
    }
    QByteArray sms = smsDb(rows);
    // Makes sure of more than 65536 bytes. A third of that is over 21845, so the truncated file
    // keeps its header and first pages and still looks like a database when opened.
    QVERIFY(sms.size() > 16 * 4096);
    if (damage == QLatin1String("truncated"))
        sms = sms.left(sms.size() / 3);
    else if (damage == QLatin1String("garbage"))
        sms = QByteArray("This is not a database, whatever its name says.").repeated(100);

    // The database names only the picture. Voice.caf can be found just from the backup's file
    // list, and .hidden should not be listed at all.
    QList<File> files = {
        File(kMedia, "Library/SMS/Attachments/aa/01/a1/IMG_0001.jpeg", RecordFixture::jpegBytes()),
        File(kMedia, "Library/SMS/Attachments/bb/02/b2/Voice.caf", QByteArray("caff-audio")),
        File(kMedia, "Library/SMS/Attachments/bb/02/b2/.hidden", QByteArray("x")),
    };
    if (damage != QLatin1String("absent"))
        files << File(kHome, "Library/SMS/sms.db", sms);
    // scan() calls this once the backup is written. The content lies in a folder named after the
    // first two characters of its id. A QVERIFY inside a lambda marks the test as failed but
    // leaves only the lambda.
    auto removeContent = [&](const Result& r) {
        if (damage == QLatin1String("missing")) {
            const QString id = fileId(kHome, QStringLiteral("Library/SMS/sms.db"));
            QVERIFY(QFile::remove(r.path + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id));
        }
    };
    QMap<int, QStringList> damaged;
    QMap<int, QStringList> missing;
    auto store = scan(files, {6, 7}, encrypted, removeContent, &damaged, &missing);
    QVERIFY(store);
    // Content the folder lacks is missing, for both kinds that read it, and
    // not damage.
    if (damage == QLatin1String("missing")) {
        // The keys are the kinds as DataTypeIds, and QMap gives them in ascending order.
        QCOMPARE(missing.keys(), QList<int>({6, 7}));
        QCOMPARE(missing.value(6), QStringList({kSmsSource}));
        QCOMPARE(missing.value(7), QStringList({kSmsSource}));
    } else {
        QVERIFY(missing.isEmpty());
    }

    if (reported) {
        // Both kinds read sms.db: both say so.
        QCOMPARE(damaged.keys(), QList<int>({6, 7}));
        QCOMPARE(damaged.value(6), QStringList({kSmsSource}));
        QCOMPARE(damaged.value(7), QStringList({kSmsSource}));
    } else {
        QVERIFY(damaged.isEmpty());
    }
    // With a readable database the attachments come from its rows, so Voice.caf is not listed
    // although the backup has it. The rest of the test is about the fallback, hence the return.
    if (damage == QLatin1String("none")) {
        // Only the files the database names.
        QCOMPARE(store->getVqData(DT_Message)->allCount(0), 1);
        QCOMPARE(column(store->getVqData(DT_MessageAttachment), 0), QStringList({"IMG_0001.jpeg"}));
        return;
    }
    // The attachment files are listed from the backup's file list.
    VqData* files7 = store->getVqData(DT_MessageAttachment);
    // Voice.caf appears now because the files are taken from the backup itself.
    QCOMPARE(column(files7, 0), QStringList({"IMG_0001.jpeg", "Voice.caf"}));
    auto* picture = dynamic_cast<VqFileItem*>(row(files7, 0, "IMG_0001.jpeg"));
    QVERIFY(picture);
    // In the cases without a readable database there is no mime_type to go by, and the file must
    // still be recognised as a picture.
    QCOMPARE(picture->fileType(), int(VqFileItem::Photo));
    // The backup object that scan() used is gone by now, so the store has to provide the file by
    // itself. In the encrypted rows, equal bytes below also show that the content was decrypted.
    QVERIFY(store->ensureFile(picture->filePath()));
    QFile f(picture->filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), RecordFixture::jpegBytes());
    // What the cut database still holds is shown, never more than it had.
    QVERIFY(store->getVqData(DT_Message)->allCount(0) <= 1);
}

// ------------------------------------------------------------- valid dates

void TstScanResults::storedDatesAreTimesWithinOneRange_data()
{
    // The rule picks the conversion: "mac" for macTime(), "unix" for unixTime() and "sms" for
    // smsTime().
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QDateTime>("expected");  // invalid: not a time
    const QDateTime first(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime last(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC);
    // 1970 counted from 2001 is negative, the offset with its sign turned round.
    const double firstMac = -double(Collect::kMacEpochOffset);
    const double lastMac = macSeconds(last);
    QTest::newRow("mac: first valid") << "mac" << QVariant(firstMac) << first;
    // Half a second outside is already refused, here and after the last valid time, so the limits
    // must be compared without rounding.
    QTest::newRow("mac: just before") << "mac" << QVariant(firstMac - 0.5) << QDateTime();
    QTest::newRow("mac: last valid") << "mac" << QVariant(lastMac) << last;
    QTest::newRow("mac: just after") << "mac" << QVariant(lastMac + 0.5) << QDateTime();
    QTest::newRow("mac: the epoch itself") << "mac" << QVariant(0.0)
                                           << QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // The last valid value is about 3.1 billion, so this one lies far past the range.
    QTest::newRow("mac: placeholder for never") << "mac" << QVariant(64092211200.0) << QDateTime();
    // A null variant of type double converts to 0, which would pass as 2001-01-01, so null has to
    // be tested for before converting.
    QTest::newRow("mac: null") << "mac" << QVariant(QVariant::Double) << QDateTime();
    // Comparisons with NaN are false, so a check that only refuses values below the first or above
    // the last limit would let it through.
    QTest::newRow("mac: not a number") << "mac" << QVariant(std::nan("")) << QDateTime();
    QTest::newRow("mac: infinite") << "mac" << QVariant(std::numeric_limits<double>::infinity()) << QDateTime();
    // A failed conversion also gives 0, so the conversion's own result must be looked at, or this
    // text would turn into 2001-01-01.
    QTest::newRow("mac: text") << "mac" << QVariant(QStringLiteral("yesterday")) << QDateTime();
    // Text that is a number is accepted. The expected time is 60 seconds after the start of 2001,
    // written as seconds since 1970: 60 plus the offset.
    QTest::newRow("mac: integer text") << "mac" << QVariant(QStringLiteral("60")) << first.addSecs(60 - firstMac);
    // Zero is refused here although the same instant is valid under the mac rule, where it is a
    // large negative number and can't be mistaken for an unset field.
    QTest::newRow("unix: zero means unset") << "unix" << QVariant(0) << QDateTime();
    QTest::newRow("unix: first second") << "unix" << QVariant(1) << first.addSecs(1);
    QTest::newRow("unix: last valid") << "unix" << QVariant(last.toSecsSinceEpoch()) << last;
    QTest::newRow("unix: just after") << "unix" << QVariant(last.toSecsSinceEpoch() + 1) << QDateTime();
    QTest::newRow("unix: before 1970") << "unix" << QVariant(-1) << QDateTime();
    // The cast comes before the multiplication, which would overflow an int. The product, 7
    // followed by 17 zeros, fits into 64 bits and must give the same time as 700000000 seconds.
    QTest::newRow("sms: nanoseconds") << "sms" << QVariant(qint64(700000000) * 1000000000)
                                      << first.addSecs(700000000 - firstMac);
    QTest::newRow("sms: nanoseconds past the range") << "sms" << QVariant(qint64(lastMac + 1) * 1000000000)
                                                     << QDateTime();
}

void TstScanResults::storedDatesAreTimesWithinOneRange()
{
    QFETCH(QString, rule);
    QFETCH(QVariant, value);
    QFETCH(QDateTime, expected);
    const QDateTime t = rule == QLatin1String("mac")    ? Collect::macTime(value)
                        : rule == QLatin1String("unix") ? Collect::unixTime(value)
                                                        : Collect::smsTime(value);
    QCOMPARE(t.isValid(), expected.isValid());
    // An invalid result has no time to compare. Valid ones are compared in UTC, so the outcome
    // doesn't depend on the zone of the machine.
    if (expected.isValid())
        QCOMPARE(t.toUTC(), expected);
    // Floating times accept exactly the same values.
    if (rule == QLatin1String("mac"))
        QCOMPARE(Collect::floatingMacTime(value).isValid(), expected.isValid());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstScanResults)
#include "tst_scanresults.moc"
