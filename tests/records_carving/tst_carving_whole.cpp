// Deleted records that span several tables come back whole from a scan: a
// deleted contact with its phone numbers, e-mail and postal addresses (and
// its exported vCard with them), a deleted Safari page with its title and
// visits. The databases are written by the SQLite library (secure_delete
// off); the deletes go into the main file, into the write-ahead log, or the
// card into one and its values into the other. Live cards and pages must
// come out exactly as they stand.
//
// The ids are those of a database in use for a while (multi-values and
// address parts numbered in the hundreds and thousands): a free block's
// header then covers the row's size and id, not its first column.

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "ExportFormats.h"
#include "Log.h"
#include "SqliteFixture.h"

#include <VqBackup.h>
#include <VqData.h>
#include <VqRecords.h>

#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kContactKind = 8;
constexpr int kSafariHistoryKind = 18;
constexpr qint64 kMacEpoch = 978307200;
constexpr qint64 kT = 700000000;  // 2023-03-08, seconds since 2001

// The cards of the address book, as the review shows them: the name, then
// every value as "type label: value" in the card's order.
const QMap<int, QStringList> kCards = {
    {1, {"John Appleseed", "3 Mobile: +1 555 0100", "4 Home: john@example.com"}},
    {2, {"Mary Major", "3 Mobile: +1 555 0200", "5 Home: 2 Main St, Springfield, IL, 62701, USA"}},
    {3, {"Ann Other", "4 Work: ann@example.com"}},
    {4, {"Gone Person", "3 Mobile: +1 555 0400", "3 Work: +1 555 0401", "4 Home: gone@example.com",
         "5 Home: 9 Lost Lane, Gotham, NY, 10001, USA"}},
};

QStringList addressBook()
{
    return {
        "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Middle TEXT, "
        "FirstPhonetic TEXT, LastPhonetic TEXT, Organization TEXT, Department TEXT, Note TEXT, Birthday TEXT, "
        "JobTitle TEXT, Nickname TEXT, CreationDate INTEGER)",
        "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier INTEGER, "
        "label INTEGER, value TEXT)",
        "CREATE TABLE ABMultiValueLabel (value TEXT, UNIQUE(value))",
        "CREATE TABLE ABMultiValueEntryKey (value TEXT, UNIQUE(value))",
        "CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT, UNIQUE(parent_id, key))",
        "INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (1, '_$!<Mobile>!$_'), (2, '_$!<Work>!$_'), "
        "(3, '_$!<Home>!$_')",
        "INSERT INTO ABMultiValueEntryKey (ROWID, value) VALUES (1, 'Street'), (2, 'City'), (3, 'State'), (4, 'ZIP'), "
        "(5, 'Country')",
        "INSERT INTO ABPerson (ROWID, First, Last, CreationDate) VALUES (1, 'John', 'Appleseed', 700000000), "
        "(2, 'Mary', 'Major', 700000100), (3, 'Ann', 'Other', 700000200)",
        "INSERT INTO ABMultiValue VALUES (200, 1, 3, 0, 1, '+1 555 0100'), (201, 1, 4, 0, 3, 'john@example.com'), "
        "(202, 1, 3, 1, 2, '+1 555 0101'), (203, 2, 3, 0, 1, '+1 555 0200'), (204, 2, 5, 0, 3, NULL), "
        "(205, 3, 4, 0, 2, 'ann@example.com')",
        "INSERT INTO ABMultiValueEntry (ROWID, parent_id, key, value) VALUES (1000, 204, 1, '2 Main St'), "
        "(1001, 204, 2, 'Springfield'), (1002, 204, 3, 'IL'), (1003, 204, 4, '62701'), (1004, 204, 5, 'USA')",
        // The newest card.
        "INSERT INTO ABPerson (ROWID, First, Last, CreationDate) VALUES (4, 'Gone', 'Person', 700000300)",
        "INSERT INTO ABMultiValue VALUES (206, 4, 3, 0, 1, '+1 555 0400'), (207, 4, 3, 1, 2, '+1 555 0401'), "
        "(208, 4, 4, 0, 3, 'gone@example.com'), (209, 4, 5, 0, 3, NULL)",
        "INSERT INTO ABMultiValueEntry (ROWID, parent_id, key, value) VALUES (1005, 209, 1, '9 Lost Lane'), "
        "(1006, 209, 2, 'Gotham'), (1007, 209, 3, 'NY'), (1008, 209, 4, '10001'), (1009, 209, 5, 'USA')",
    };
}

// What deletes a card with everything it had, as the address book does.
QStringList deleteCard(int person, int address)
{
    return {QStringLiteral("DELETE FROM ABMultiValueEntry WHERE parent_id = %1").arg(address),
            QStringLiteral("DELETE FROM ABMultiValue WHERE record_id = %1").arg(person),
            QStringLiteral("DELETE FROM ABPerson WHERE ROWID = %1").arg(person)};
}

QString propertyText(const VqContactProperty* p)
{
    return QStringLiteral("%1 %2: %3").arg(p->propType()).arg(p->label(), p->values().join(QStringLiteral(", ")));
}

// Writes a backup holding one database (and its log when there is one) and
// scans it for one kind.
bool scan(const QString& root, const QString& name, const QString& path, const SqliteFixture::Files& db, int kind,
          VqBackup& store)
{
    BackupFixture::Options o;
    o.udid = name;
    o.files = {BackupFixture::File(QStringLiteral("HomeDomain"), path, db.db)};
    if (!db.wal.isEmpty())
        o.files << BackupFixture::File(QStringLiteral("HomeDomain"), path + QStringLiteral("-wal"), db.wal)
                << BackupFixture::File(QStringLiteral("HomeDomain"), path + QStringLiteral("-shm"), db.shm);
    const BackupFixture::Result written = BackupFixture::write(root + QStringLiteral("/backups"), o);
    if (!written.ok)
        return false;
    CiTunesBackup backup;
    if (!backup.parseFromPath(written.path))
        return false;
    backup.setTmpPathForRecovery(root + QStringLiteral("/work-") + name);
    return backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(kind)}, true);
}

SqliteFixture::Files database(const QStringList& setup, const QStringList& inFile, const QStringList& inLog)
{
    QList<SqliteFixture::Statement> first = {{"PRAGMA secure_delete=OFF"}};
    for (const QString& sql : setup + inFile)
        first << SqliteFixture::Statement(sql);
    QList<SqliteFixture::Statement> later;
    for (const QString& sql : inLog)
        later << SqliteFixture::Statement(sql);
    return SqliteFixture::build(first, later);
}

QString tagName()
{
    return QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
        + QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("\\W")), QStringLiteral("-"));
}

} // namespace

class TstCarvingWhole : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void deletedContactComesBackWhole_data();
    void deletedContactComesBackWhole();
    void deletedPageComesBackWithItsVisits_data();
    void deletedPageComesBackWithItsVisits();

private:
    QTemporaryDir m_dir;
};

void TstCarvingWhole::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
}

void TstCarvingWhole::deletedContactComesBackWhole_data()
{
    QTest::addColumn<QStringList>("inFile");
    QTest::addColumn<QStringList>("inLog");
    QTest::addColumn<QList<int>>("deleted");  // the cards that must come back deleted
    // Cards that come back without their values: a card deleted in the file
    // loses its own id, and with two such cards which values are whose is
    // not known. Their values then show on no card.
    QTest::addColumn<QList<int>>("nameOnly");
    // A number taken off a live card, in the file or in the log, stays off it.
    const QStringList numberOff = {"DELETE FROM ABMultiValue WHERE UID = 202"};
    QTest::newRow("card and values deleted in the file") << numberOff + deleteCard(4, 209) << QStringList()
                                                         << QList<int>{4} << QList<int>();
    QTest::newRow("card and values deleted in the log") << QStringList() << numberOff + deleteCard(4, 209)
                                                        << QList<int>{4} << QList<int>();
    QTest::newRow("card deleted in the file, its values in the log")
        << numberOff + QStringList{"DELETE FROM ABPerson WHERE ROWID = 4"} << QStringList(deleteCard(4, 209).mid(0, 2))
        << QList<int>{4} << QList<int>();
    QTest::newRow("values left behind by a deleted card") << numberOff + QStringList{"DELETE FROM ABPerson WHERE ROWID = 4"}
                                                          << QStringList() << QList<int>{4} << QList<int>();
    QTest::newRow("an older card deleted in the log") << QStringList() << numberOff + deleteCard(2, 204)
                                                      << QList<int>{2} << QList<int>();
    QTest::newRow("an older card deleted in the file") << numberOff + deleteCard(2, 204) << QStringList()
                                                       << QList<int>{2} << QList<int>();
    QTest::newRow("two cards, one in the file, one in the log")
        << numberOff + deleteCard(4, 209) << deleteCard(2, 204) << QList<int>{2, 4} << QList<int>();
    QTest::newRow("two cards deleted in the file") << numberOff + deleteCard(4, 209) + deleteCard(2, 204)
                                                   << QStringList() << QList<int>{2, 4} << QList<int>{2, 4};
}

void TstCarvingWhole::deletedContactComesBackWhole()
{
    QFETCH(QStringList, inFile);
    QFETCH(QStringList, inLog);
    QFETCH(QList<int>, deleted);
    QFETCH(QList<int>, nameOnly);
    const SqliteFixture::Files db = database(addressBook(), inFile, inLog);
    QVERIFY(db.ok);
    QCOMPARE(db.wal.isEmpty(), inLog.isEmpty());
    VqBackup store;
    QVERIFY(scan(m_dir.path(), tagName(), QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"), db, kContactKind,
                 store));
    VqData* d = store.getVqData(kContactKind);
    QVERIFY(d);

    // Every card once, live ones as they stand, deleted ones with every value
    // they had; the number taken off a live card is on no card.
    QMap<QString, QStringList> found;
    QSet<QString> foundDeleted;
    for (int i = 0; i < d->allCount(0); ++i) {
        auto* item = dynamic_cast<VqContactItem*>(d->at(i, false));
        QVERIFY(item && item->detailContent());
        const VqContactPrivate* rec = item->detailContent();
        QStringList card = {rec->headerText(0)};
        for (const VqContactProperty* p : rec->properties())
            card << propertyText(p);
        QVERIFY2(!found.contains(card.first()), qPrintable(card.first()));
        found.insert(card.first(), card);
        if (item->flag(ItemDeleted))
            foundDeleted.insert(card.first());
    }
    QCOMPARE(found.size(), kCards.size());
    for (auto it = kCards.cbegin(); it != kCards.cend(); ++it) {
        const QString name = it.value().first();
        QCOMPARE(found.value(name), nameOnly.contains(it.key()) ? QStringList{name} : it.value());
        QCOMPARE(foundDeleted.contains(name), deleted.contains(it.key()));
    }

    // The table's columns and the exported vCard of a deleted card carry its values.
    for (int i = 0; i < d->allCount(0); ++i) {
        auto* item = dynamic_cast<VqContactItem*>(d->at(i, false));
        if (!item->flag(ItemDeleted))
            continue;
        QStringList want;
        for (const QStringList& card : kCards)
            if (card.first() == item->value(0))
                want = card;
        QVERIFY2(!want.isEmpty(), qPrintable(item->value(0)));
        if (item->detailContent()->properties().isEmpty())
            continue;  // a card without its values (checked above)
        QCOMPARE(item->value(1), want.at(1).section(QStringLiteral(": "), 1));  // first number
        const QByteArray card = ExportFormats::vCard(item->detailContent(), item->value(0));
        QVERIFY(card.startsWith("BEGIN:VCARD"));
        QCOMPARE(card.count("\r\nTEL"), want.filter(QRegularExpression(QStringLiteral("^3 "))).size());
        QCOMPARE(card.count("\r\nADR"), want.filter(QRegularExpression(QStringLiteral("^5 "))).size());
        for (const QString& value : want.mid(1))
            for (const QString& part : value.section(QStringLiteral(": "), 1).split(QStringLiteral(", ")))
                QVERIFY2(card.contains(part.toUtf8()), qPrintable(part + QLatin1Char('\n') + QString::fromUtf8(card)));
    }
}

void TstCarvingWhole::deletedPageComesBackWithItsVisits_data()
{
    QTest::addColumn<QStringList>("inFile");
    QTest::addColumn<QStringList>("inLog");
    QTest::addColumn<int>("deletedPage");
    // The latest visit of the live page is deleted: the page still shows its
    // live visits only. Its row is written anew (Safari counts visits in
    // it), which leaves an older copy of the live page in the free space.
    const QStringList visitOff = {"DELETE FROM history_visits WHERE id = 3",
                                  "UPDATE history_items SET visit_count = 3, domain_expansion = 'live-example' WHERE id = 1"};
    const QStringList newest = {"DELETE FROM history_visits WHERE history_item = 3", "DELETE FROM history_items WHERE id = 3"};
    const QStringList middle = {"DELETE FROM history_visits WHERE history_item = 2", "DELETE FROM history_items WHERE id = 2"};
    QTest::newRow("page and visits deleted in the file") << visitOff + newest << QStringList() << 3;
    QTest::newRow("page and visits deleted in the log") << QStringList() << visitOff + middle << 2;
    QTest::newRow("page deleted in the file, its visits in the log")
        << visitOff + QStringList(newest.mid(1)) << QStringList(newest.mid(0, 1)) << 3;
    QTest::newRow("visits left behind by a deleted page") << visitOff + QStringList(newest.mid(1)) << QStringList() << 3;
}

void TstCarvingWhole::deletedPageComesBackWithItsVisits()
{
    QFETCH(QStringList, inFile);
    QFETCH(QStringList, inLog);
    QFETCH(int, deletedPage);
    const QStringList setup = {
        "CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE, "
        "domain_expansion TEXT NULL, visit_count INTEGER NOT NULL, daily_visit_counts BLOB NOT NULL)",
        "CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT, history_item INTEGER NOT NULL, "
        "visit_time REAL NOT NULL, title TEXT NULL, load_successful BOOLEAN NOT NULL DEFAULT 1)",
        "CREATE INDEX history_visits__history_item ON history_visits (history_item)",
        "INSERT INTO history_items VALUES (1, 'https://live.example/', 'live', 2, x'00'), "
        "(2, 'https://middle.example/', 'middle', 2, x'00'), (3, 'https://newest.example/', 'newest', 2, x'00')",
        QStringLiteral("INSERT INTO history_visits (id, history_item, visit_time, title) VALUES "
                       "(1, 1, %1.5, 'Live page'), (2, 1, %2.5, 'Live page again'), (3, 1, %3.5, 'Live page latest'), "
                       "(4, 2, %4.5, 'Middle, first title'), (5, 2, %5.5, 'Middle page'), "
                       "(6, 3, %6.5, 'Newest, first title'), (7, 3, %7.5, 'Newest page')")
            .arg(kT).arg(kT + 100).arg(kT + 200).arg(kT + 300).arg(kT + 400).arg(kT + 500).arg(kT + 600),
    };
    struct Want {
        QString title;
        QString url;
        int visits;
        qint64 last;
    };
    const QMap<int, Want> pages = {
        {1, {"Live page again", "https://live.example/", 3, kT + 100}},
        {2, {"Middle page", "https://middle.example/", 2, kT + 400}},
        {3, {"Newest page", "https://newest.example/", 2, kT + 600}},
    };
    const SqliteFixture::Files db = database(setup, inFile, inLog);
    QVERIFY(db.ok);
    QCOMPARE(db.wal.isEmpty(), inLog.isEmpty());
    VqBackup store;
    QVERIFY(scan(m_dir.path(), tagName(), QStringLiteral("Library/Safari/History.db"), db, kSafariHistoryKind, store));
    VqData* d = store.getVqData(kSafariHistoryKind);
    QVERIFY(d);
    QCOMPARE(d->allCount(0), pages.size());
    for (int i = 0; i < d->allCount(0); ++i) {
        VqAbstractItem* item = d->at(i, false);
        QVERIFY(item);
        int id = 0;
        for (auto it = pages.cbegin(); it != pages.cend(); ++it)
            if (it->url == item->value(1))
                id = it.key();
        QVERIFY2(id != 0, qPrintable(item->value(1)));
        const Want& want = pages.value(id);
        QCOMPARE(item->value(0), want.title);
        QCOMPARE(item->value(3), QString::number(want.visits));
        QCOMPARE(item->sortValue(2).toDateTime().toSecsSinceEpoch(), kMacEpoch + want.last);
        QCOMPARE(item->flag(ItemDeleted), id == deletedPage);
    }
}

QTEST_GUILESS_MAIN(TstCarvingWhole)
#include "tst_carving_whole.moc"
