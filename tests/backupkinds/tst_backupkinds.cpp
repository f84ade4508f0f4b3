// A local backup of only some kinds of data: the files chosen from a device
// backup folder, copied into a folder of their own, must still give the
// reader every record of the chosen kinds and nothing of the others; a file
// list that cannot be read keeps every file; links are never listed.

#include "BackupFixture.h"
#include "BackupKindFilter.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "DataTypeId.h"
#include "Log.h"
#include "MediaFixture.h"
#include "RecordFixture.h"

#include <VqAbstractItem.h>
#include <VqBackup.h>
#include <VqData.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BackupFixture;
using RecordFixture::Generation;

namespace {

// A stored file's id is made from its domain and relative path together, so these strings are part
// of where a file ends up in the backup, not just labels.
const QString kCameraRoll = QStringLiteral("CameraRollDomain");
const QString kApp = QStringLiteral("AppDomain-com.example.reader");
const QStringList kDescription = {"Info.plist", "Manifest.plist", "Status.plist"};

// The backups the table packs: both record generations, and the older one
// with the file list of backups made before iOS 10.
enum Variant { Ios17, Ios11, Ios9Mbdb };

// The address book with one more person, whose number and address the
// fixture's messages and calls use: they show her name only when the packed
// backup keeps the address book they borrow it from.
QByteArray withAnna(const QByteArray& book, const QString& scratch)
{
    {
        // The inner block ends the QFile here, which flushes and closes it. SQLite opens the same
        // path next and would otherwise miss bytes still held in the buffer.
        QFile f(scratch);
        // A failure is told only by an empty array. allFiles() stores that as the address book's
        // content unchecked, and it comes to light in backupFor(), which looks for her name in the
        // whole backup.
        if (!f.open(QIODevice::WriteOnly) || f.write(book) != book.size())
            return QByteArray();
    }
    {
        // The handle and the query live only inside this block, because Qt wants no user of a
        // connection left when removeDatabase() is called on it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("anna"));
        db.setDatabaseName(scratch);
        QSqlQuery q(db);
        // ROWID 3 must still be free in the fixture's book, or the insert fails. The two values
        // below point back to her through record_id 3: property 3 holds the number, property 4 the
        // address.
        if (!db.open() || !q.exec("INSERT INTO ABPerson (ROWID, First, Last) VALUES (3, 'Anna', 'Berg')")
            || !q.exec("INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES "
                       "(20, 3, 3, 0, 1, '+1 555 123 0001'), (21, 3, 4, 0, 3, 'anna@example.com')"))
            return QByteArray();
        db.close();
    }
    // Frees the connection name, since this function runs again for the next variant and adds
    // "anna" anew.
    QSqlDatabase::removeDatabase(QStringLiteral("anna"));
    QFile f(scratch);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A backup holding records of every kind the fixtures make, photos and an
// app's document.
QList<File> allFiles(Generation g, const QString& scratch)
{
    QList<File> files = RecordFixture::files(g);
    // The book is found by the end of its path, so the loop needs no knowledge of where each
    // generation keeps it. The leading slash makes the whole file name match, not just its tail.
    for (File& f : files)
        if (f.relativePath.endsWith(QLatin1String("/AddressBook.sqlitedb")))
            f.content = withAnna(f.content, scratch);
    const SqliteFixture::Files lib = MediaFixture::photosDb(
        {{"DCIM/100APPLE", "IMG_0001.JPG", QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC), 0, "Beach.jpg",
          -180, -180, 1, 0}});
    // Only IMG_0001.JPG has a row in Photos.sqlite. The photo stream and CPLAssets pictures are
    // there as files alone.
    files << File(kCameraRoll, "Media/PhotoData/Photos.sqlite", lib.db)
          << File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0001.JPG", MediaFixture::jpeg("2019:01:01 01:01:01"))
          << File(kCameraRoll, "Media/PhotoStreamsData/1/100APPLE/IMG_0100.JPG", MediaFixture::jpeg())
          << File(kCameraRoll, "Media/PhotoData/CPLAssets/group100/0A1B2C3D-UUID.JPG", MediaFixture::jpeg())
          << File(kApp, "Documents/report.pdf", QByteArray("%PDF-1.4 report"));
    return files;
}

// Every regular file below a folder, as relative paths (links not followed).
QStringList regularFiles(const QString& folder)
{
    QStringList out;
    // NoSymLinks drops the links themselves, and without FollowSymlinks the iterator does not
    // descend into linked folders either. Hidden is needed so that dot files count too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The lists are compared whole with the filter's, so order matters: filesToPack() has to
    // return its files sorted the same way.
    out.sort();
    return out;
}

// Lays the listed files down in a new folder under the same relative paths, as a packed backup
// would hold them. QFile::copy() never overwrites, so a path listed twice makes this fail, as does
// a target folder already filled by an earlier run.
bool copyListed(const QString& from, const QStringList& files, const QString& to)
{
    for (const QString& rel : files) {
        const QString target = to + QLatin1Char('/') + rel;
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(from + QLatin1Char('/') + rel, target))
            return false;
    }
    return true;
}

// What the reader shows of each kind: one line per row, its column texts
// and the number of files inside it.
using Shown = QMap<int, QStringList>;

// Reads a backup folder through the program's own reader. An empty map means that parsing or
// collecting failed; a successful read has an entry for each kind below DT_Count, with an empty
// list where the kind has no rows. Callers rely on that difference.
Shown collect(const QString& folder, const QString& work)
{
    Shown out;
    CiTunesBackup backup;
    if (!backup.parseFromPath(folder))
        return out;
    backup.setTmpPathForRecovery(work);
    // All kinds are asked for, not just the chosen ones: a kind that slipped into a packed backup
    // can only be noticed if the reader is told to look for it.
    QSet<int> codes;
    for (int k = 0; k < DT_Count; ++k)
        codes << CiTunesBackup::cloudTypeOf(k);
    VqBackup store;
    if (!backup.collectDatas(&store, nullptr, codes, true))
        return out;
    for (int k = 0; k < DT_Count; ++k) {
        VqData* d = store.getVqData(k);
        QStringList rows;
        for (int i = 0; d && i < d->allCount(0); ++i) {
            // A null item still gives a row, " #-1", so a record that cannot be fetched makes the
            // comparison fail instead of vanishing. An item with the values A and B and two files
            // inside reads "A|B #2".
            VqAbstractItem* it = d->at(i, false);
            QStringList values;
            for (int c = 0; it && c < it->valueCount(); ++c)
                values << it->value(c);
            rows << values.join(QLatin1Char('|')) + QStringLiteral(" #%1").arg(it ? it->subItemCount() : -1);
        }
        // Sorting takes the reader's order out of the comparison. Equal rows stay, so losing one
        // of two identical records is still seen.
        rows.sort();
        out.insert(k, rows);
    }
    return out;
}

} // namespace

// The rows of a variant share one source backup, built on first need, so tests may read that
// folder but must not change it. Tests that damage a backup write their own with writeBackup().
class TstBackupKinds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void chosenKindsKeepTheirRecords_data();
    void chosenKindsKeepTheirRecords();
    void unreadableFileListKeepsEverything_data();
    void unreadableFileListKeepsEverything();
    void linksAndBadIdsAreNeverListed_data();
    void linksAndBadIdsAreNeverListed();
    void stopEndsWithoutAList();

private:
    QString backupFor(int variant);
    QString writeBackup(const QString& name, Options o);
    QTemporaryDir m_dir;
    // Filled together with m_shown, and only by backupFor(); a variant is in both maps or in
    // neither.
    QMap<int, QString> m_backups;
    QMap<int, Shown> m_shown;  // what the whole backup shows, by variant
    // Raised before each use to give folders and backups names of their own across all tests and
    // rows.
    int m_runs = 0;
};

void TstBackupKinds::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
}

void TstBackupKinds::cleanupTestCase()
{
    // The manager goes first, while the log is still open. The log has to be closed before m_dir
    // is destroyed, because its file lies in there.
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

// Returns the new backup's folder, or an empty string on failure. The name is used as the udid
// below one shared folder, so callers put a variant or run number in it to keep backups apart.
QString TstBackupKinds::writeBackup(const QString& name, Options o)
{
    o.udid = name;
    const Result r = write(m_dir.filePath(QStringLiteral("backups")), o);
    return r.ok ? r.path : QString();
}

QString TstBackupKinds::backupFor(int variant)
{
    // Only a backup that passed the name check is remembered. After a failure the next row builds
    // it again and fails for itself.
    if (!m_backups.contains(variant)) {
        const Generation g = variant == Ios17 ? Generation::New : Generation::Old;
        Options o;
        // Ios17 gives new records and "17.2", Ios11 old records and "11.4", Ios9Mbdb the same old
        // records with "9.3" and the Manifest.mbdb list.
        o.productVersion = QString::fromLatin1(variant == Ios17 ? "17.2" : variant == Ios11 ? "11.4" : "9.3");
        o.legacyMbdb = variant == Ios9Mbdb;
        o.files = allFiles(g, m_dir.filePath(QStringLiteral("book-%1.sqlite").arg(variant)));
        const QString path = writeBackup(QStringLiteral("kinds-%1").arg(variant), o);
        const Shown shown = collect(path, m_dir.filePath(QStringLiteral("work/whole-%1").arg(variant)));
        // The name check below means something only when the whole backup shows it.
        for (int kind : {DT_Message, DT_CallHistory})
            if (!shown.value(kind).join(QLatin1Char('\n')).contains(QLatin1String("Anna Berg")))
                return QString();
        m_backups.insert(variant, path);
        m_shown.insert(variant, shown);
    }
    return m_backups.value(variant);
}

void TstBackupKinds::chosenKindsKeepTheirRecords_data()
{
    QTest::addColumn<int>("variant");
    // A kind may stand in either list only if the variant's whole backup has rows of it; the test
    // checks this, so that "nothing shown" cannot pass merely because there was nothing to show.
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QList<int>>("gone");  // kinds the packed backup must not show
    const QList<int> media = {DT_CameraRoll, DT_PhotoStream};
    QTest::newRow("contacts and notes") << int(Ios17) << QList<int>{DT_Contact, DT_Note}
                                        << (media + QList<int>{DT_Message, DT_MessageAttachment, DT_WhatsApp,
                                                               DT_CallHistory, DT_Calendar, DT_AppDocument});
    for (int variant : {Ios11, Ios9Mbdb})
        QTest::newRow(variant == Ios11 ? "contacts and notes, iOS 11" : "contacts and notes, Manifest.mbdb")
            << variant << QList<int>{DT_Contact, DT_Note}
            << (media + QList<int>{DT_Message, DT_MessageAttachment, DT_Voicemail, DT_Reminder});
    // Messages name their senders from the address book, calls their
    // numbers: both must bring it along.
    QTest::newRow("messages with attachments")
        << int(Ios17) << QList<int>{DT_Message, DT_MessageAttachment}
        << (media + QList<int>{DT_Note, DT_WhatsApp, DT_CallHistory, DT_Voicemail});
    // DT_Contact is in neither list here, nor in the messages row: the address book comes along
    // for the names, so contacts may show without being chosen.
    QTest::newRow("call history") << int(Ios17) << QList<int>{DT_CallHistory}
                                  << QList<int>{DT_Message, DT_Note, DT_Voicemail};
    QTest::newRow("photos") << int(Ios17) << QList<int>{DT_CameraRoll, DT_PhotoStream, DT_PhotoLibrary}
                            << QList<int>{DT_Message, DT_MessageAttachment, DT_Contact, DT_Note, DT_AppDocument};
    // Here DT_Contact is among the kinds that must be gone: unlike messages and calls, WhatsApp
    // does not bring the address book.
    QTest::newRow("WhatsApp") << int(Ios17) << QList<int>{DT_WhatsApp, DT_WhatsAppAttachment}
                              << (media + QList<int>{DT_Message, DT_Contact, DT_Note, DT_AppDocument});
    QTest::newRow("reminders and app documents")
        << int(Ios17) << QList<int>{DT_Reminder, DT_AppDocument}
        << (media + QList<int>{DT_Message, DT_Contact, DT_Note, DT_WhatsApp});
}

void TstBackupKinds::chosenKindsKeepTheirRecords()
{
    QFETCH(int, variant);
    QFETCH(QList<int>, chosen);
    QFETCH(QList<int>, gone);
    const QString source = backupFor(variant);
    QVERIFY(!source.isEmpty());
    // Valid only after backupFor() succeeded, which fills this entry; on a missing key the
    // operator would quietly insert an empty one.
    const Shown& whole = m_shown[variant];

    const QSet<int> types(chosen.begin(), chosen.end());
    const BackupKindFilter::Result r = BackupKindFilter::filesToPack(source, types);
    QVERIFY(!r.stopped);
    // If the filter had fallen back to keeping every file, the chosen kinds would match without
    // any choosing having been done.
    QVERIFY(!r.everything);
    QVERIFY2(r.notes.isEmpty(), qPrintable(r.notes.join(' ')));
    for (const QString& name : kDescription + QStringList{variant == Ios9Mbdb ? "Manifest.mbdb" : "Manifest.db"})
        QVERIFY2(r.files.contains(name), qPrintable(name));
    QVERIFY(r.files.size() < regularFiles(source).size());

    const QString packed = m_dir.filePath(QStringLiteral("packed-%1").arg(++m_runs));
    QVERIFY(copyListed(source, r.files, packed));
    // Besides checking the copy, this holds the filter's list to being sorted and made of regular
    // files only.
    QCOMPARE(regularFiles(packed), r.files);
    const Shown shown = collect(packed, m_dir.filePath(QStringLiteral("work/packed-%1").arg(m_runs)));
    QVERIFY(!shown.isEmpty());
    for (int k : chosen) {
        QVERIFY2(!whole.value(k).isEmpty(), qPrintable(QStringLiteral("the fixture has no rows of kind %1").arg(k)));
        // Whole row texts are compared, so a message that lost its sender's name or an attachment
        // fails even though the number of rows is right.
        QCOMPARE(shown.value(k), whole.value(k));
    }
    for (int k : gone) {
        QVERIFY2(!whole.value(k).isEmpty(), qPrintable(QStringLiteral("the fixture has no rows of kind %1").arg(k)));
        QVERIFY2(shown.value(k).isEmpty(), qPrintable(QStringLiteral("kind %1 was packed").arg(k)));
    }
}

void TstBackupKinds::unreadableFileListKeepsEverything_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("Manifest.db is not a database") << "garbage";
    QTest::newRow("Manifest.db is missing") << "missing";
    QTest::newRow("Manifest.db has no file table") << "no table";
    QTest::newRow("encrypted backup") << "encrypted";
}

void TstBackupKinds::unreadableFileListKeepsEverything()
{
    QFETCH(QString, damage);
    Options o;
    o.files = RecordFixture::files(Generation::New);
    if (damage == QLatin1String("encrypted")) {
        o.encrypted = true;
        o.password = QStringLiteral("kinds-pw");
    }
    const QString path = writeBackup(QStringLiteral("unreadable-%1").arg(++m_runs), o);
    QVERIFY(!path.isEmpty());
    const QString db = path + QStringLiteral("/Manifest.db");
    if (damage == QLatin1String("garbage") || damage == QLatin1String("missing")) {
        QVERIFY(QFile::remove(db));
        if (damage == QLatin1String("garbage")) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // These bytes lack the SQLite header, so the file is there but cannot be read as a
            // database.
            f.write(QByteArray(4096, 'x'));
        }
    } else if (damage == QLatin1String("no table")) {
        QVERIFY(QFile::remove(db));
        // A sound database without the expected table: it opens normally, and the trouble shows
        // only when the files are asked for.
        const SqliteFixture::Files other = SqliteFixture::buildScript({"CREATE TABLE Other (x INTEGER)"});
        QVERIFY(other.ok);
        QFile f(db);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(other.db);
    }

    const BackupKindFilter::Result r = BackupKindFilter::filesToPack(path, {DT_Contact});
    QVERIFY(!r.stopped);
    QVERIFY(r.everything);
    // Only contacts were asked for, yet the whole folder must come back, the damaged Manifest.db
    // included where there is one.
    QCOMPARE(r.files, regularFiles(path));
    QCOMPARE(r.notes.size(), 1);
    // Compares two truth values: the single note must speak of encryption for the encrypted backup
    // and must not for the other kinds of damage.
    QCOMPARE(r.notes.first().contains(QLatin1String("encrypted")), damage == QLatin1String("encrypted"));
}

void TstBackupKinds::linksAndBadIdsAreNeverListed_data()
{
    QTest::addColumn<QList<int>>("chosen");
    QTest::newRow("every kind") << QList<int>{};
    QTest::newRow("contacts and notes") << QList<int>{DT_Contact, DT_Note};
}

void TstBackupKinds::linksAndBadIdsAreNeverListed()
{
    QFETCH(QList<int>, chosen);
    const QString outside = m_dir.filePath(QStringLiteral("outside-%1").arg(++m_runs));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/aa")));
    QFile secret(outside + QStringLiteral("/secret"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    // The target really exists, so the links below resolve. A link left out of the list is then
    // left out for being a link, not for leading nowhere.
    secret.write("not part of the backup");
    secret.close();

    Options o;
    o.files = RecordFixture::files(Generation::New);
    // A contact row whose id is no file id, and one whose content will be a link.
    File badId(QStringLiteral("HomeDomain"), QStringLiteral("Library/AddressBook/Extra.sqlitedb"), "x");
    // Far shorter than a real file id, which is a SHA-1 in forty hex digits. The fixture still
    // stores the content, at ab/ab12.
    badId.fileIdOverride = QStringLiteral("ab12");
    File linked(QStringLiteral("HomeDomain"), QStringLiteral("Library/AddressBook/Linked.sqlitedb"), "x");
    o.files << badId << linked;
    const QString path = writeBackup(QStringLiteral("links-%1").arg(m_runs), o);
    QVERIFY(!path.isEmpty());
    const QString id = fileId(linked.domain, linked.relativePath);
    const QString stored = path + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
    // QFile::link() does not replace an existing file, so the regular one has to go first; the
    // same holds for Info.plist below.
    QVERIFY(QFile::remove(stored));
    QVERIFY(QFile::link(secret.fileName(), stored));
    QVERIFY(QFile::link(secret.fileName(), path + QStringLiteral("/Extra.plist")));
    QVERIFY(QFile::remove(path + QStringLiteral("/Info.plist")));
    QVERIFY(QFile::link(secret.fileName(), path + QStringLiteral("/Info.plist")));
    QVERIFY(QFile::link(outside + QStringLiteral("/aa"), path + QStringLiteral("/linkedfolder")));
    // The file has to be there, or its absence from the list further down would prove nothing.
    QVERIFY(QFile::exists(path + QStringLiteral("/ab/ab12")));

    const BackupKindFilter::Result r =
        BackupKindFilter::filesToPack(path, QSet<int>(chosen.begin(), chosen.end()));
    QVERIFY(!r.stopped);
    QVERIFY(!r.files.isEmpty());
    for (const QString& rel : r.files) {
        const QFileInfo fi(path + QLatin1Char('/') + rel);
        // isFile() follows links and is true for a link to a file, hence the separate isSymLink()
        // test.
        QVERIFY2(fi.isFile() && !fi.isSymLink(), qPrintable(rel));
        QVERIFY2(!rel.startsWith(QLatin1String("linkedfolder")), qPrintable(rel));
    }
    QVERIFY(!r.files.contains(id.left(2) + QLatin1Char('/') + id));
    QVERIFY(!r.files.contains(QStringLiteral("Extra.plist")));
    QVERIFY(!r.files.contains(QStringLiteral("Info.plist")));
    // An empty set of kinds means no choice at all, so the filter reports everything.
    QCOMPARE(r.everything, chosen.isEmpty());
    if (chosen.isEmpty()) {
        // Every regular file, the bad id's too: nothing is sorted by kind.
        QCOMPARE(r.files, regularFiles(path));
        QVERIFY(r.files.contains(QStringLiteral("ab/ab12")));
    } else {
        // Its path is in the address book's folder, so by kind it would belong to the contacts;
        // the malformed id alone keeps it out.
        QVERIFY(!r.files.contains(QStringLiteral("ab/ab12")));
        QVERIFY(r.files.contains(QStringLiteral("Manifest.db")));
    }
    QVERIFY2(!r.notes.isEmpty(), "the left-out links are told");
}

void TstBackupKinds::stopEndsWithoutAList()
{
    const QString source = backupFor(Ios17);
    // Set before the call, so the filter meets the stop at its first look. Both ways through it
    // are tried, every kind and a choice, and neither may hand back a partial list that could pass
    // for a complete one.
    std::atomic<bool> stop{true};
    for (const QSet<int>& types : {QSet<int>{}, QSet<int>{DT_Contact}}) {
        const BackupKindFilter::Result r = BackupKindFilter::filesToPack(source, types, &stop);
        QVERIFY(r.stopped);
        QVERIFY(r.files.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TstBackupKinds)
#include "tst_backupkinds.moc"
