// What an export of a scanned backup holds, read back from the files: every
// message attachment the backup has linked from its conversation, note
// pictures that cannot be decoded kept and linked, damaged and locked notes
// saying so, all-day events as dates in two time zones, calls named from the
// address book, message times cut down to their second, no direction
// controls in names, note texts without their title twice, and the space a
// recovery needs against the bytes it writes.

#include "BackupFixture.h"
#include "CBackupExporter.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "ExportFiles.h"
#include "FileFilterConfiguration.h"
#include "Log.h"
#include "MediaFixture.h"
#include "RecordFixture.h"
#include "SqliteFixture.h"

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>
#include <VqRecords.h>

#include <QDirIterator>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

#include <ctime>
#include <memory>

using namespace BackupFixture;
using SqliteFixture::Statement;

namespace {

const QString kHome = QStringLiteral("HomeDomain");
const QString kMedia = QStringLiteral("MediaDomain");
// Seconds from the Unix epoch to 2001-01-01 UTC, where the Apple databases start counting. Adding
// it turns a stored time into Unix time: kSent + kMacEpoch = 1698307200, which is 08:00:00 UTC on
// the day named below.
constexpr qint64 kMacEpoch = 978307200;
constexpr qint64 kSent = 720000000;  // 2023-10-26, seconds since 2001

// A file that cannot be opened gives an empty array, the same as an empty file. A comparison with
// expected bytes that are not empty therefore fails for a missing file without a separate check.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Full paths of the files below a folder, hidden ones included. QDirIterator promises no order, so
// the list is sorted; only then can two listings be compared element by element. Folders
// themselves are not listed.
QStringList filesUnder(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// A database that could not be built comes back empty instead of stopping the test here, so a
// mistake in the SQL above shows up later, as records that the scan does not find.
QByteArray db(const QList<Statement>& s)
{
    const SqliteFixture::Files f = SqliteFixture::build(s);
    return f.ok ? f.db : QByteArray();
}

// The inverse of adding kMacEpoch. The meeting at 2023-05-07 16:00 UTC is Unix second 1683475200
// and is stored as 705168000. Milliseconds are dropped, as the fixture times have none.
double macSeconds(const QDateTime& utc)
{
    return double(utc.toSecsSinceEpoch() - kMacEpoch);
}

// Bytes that look like the start of a file of their kind, then filler.
QByteArray content(const QByteArray& head, int size)
{
    // The filler depends on nothing but the position, so a second call gives the same bytes. The
    // tests rely on this: they call attachments() again and compare its result with what was
    // exported. A head longer than size is returned uncut.
    QByteArray out = head;
    for (int i = 0; out.size() < size; ++i)
        out.append(char('a' + i % 26));
    return out;
}

// The process's time zone for one scope; the previous one comes back after.
class TimeZoneScope
{
public:
    // Both members are initialised before the body overwrites TZ, so they hold the earlier state.
    // Whether TZ was set at all is kept apart from its value, because an unset variable and an
    // empty one are different settings to restore.
    explicit TimeZoneScope(const QByteArray& zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it has read; tzset makes it read the changed variable
        // again. The destructor needs the same call after putting the old value back.
        tzset();
    }
    ~TimeZoneScope()
    {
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

// ---- the message attachments of the fixture

struct Attached {
    const char* name;  // as the message names it
    const char* mime;
    const char* stored;  // file name in the backup; "" = not in the backup
    QByteArray bytes;
};

// The position in this list ties the fixture together: entry i becomes attachment row i + 1, its
// folder in the backup follows from i + 1, and the test rows name entries by this index. Insert a
// new entry in the middle and the indexes in everyAttachmentIsLinked_data must move with it.
QList<Attached> attachments()
{
    // The video's head is given with its length, 12, because it starts with zero bytes that would
    // end a plain C string. Its literal is split in two after \x14 since the f that follows is a
    // hex digit and would otherwise be read as part of the escape.
    return {
        {"IMG_4001.jpeg", "image/jpeg", "IMG_4001.jpeg", MediaFixture::jpeg("2023:10:26 10:00:00", 90000)},
        {"IMG_4006.MOV", "video/quicktime", "IMG_4006.MOV", content(QByteArray("\0\0\0\x14" "ftypqt  ", 12), 300000)},
        {"Invoice-1003.pdf", "application/pdf", "Invoice-1003.pdf", content("%PDF-1.4\n", 120000)},
        {"Audio Message.caf", "audio/x-caf", "Audio Message.caf", content("caff", 80000)},
        {"Anna.vcf", "text/vcard", "Anna.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nEND:VCARD\r\n"},
        // The name shows as "evilexe.jpg" where direction overrides count.
        {"evil\xE2\x80\xAEgpj.exe", "application/x-msdownload", "payload.bin", content("MZ", 40000)},
        {"never.mov", "video/quicktime", "", QByteArray()},
    };
}

QString storedPath(int i, const char* name)
{
    // Entry 6 with payload.bin gives Library/SMS/Attachments/06/42/att-6/payload.bin. The number
    // in the path keeps the folders apart, so two attachments could share a file name. The name is
    // filled in last, so a percent sign in it cannot be taken for a placeholder.
    return QStringLiteral("Library/SMS/Attachments/%1/%2/att-%3/%4")
        .arg(i, 2, 10, QLatin1Char('0'))
        .arg(i * 7, 2, 10, QLatin1Char('0'))
        .arg(i)
        .arg(QString::fromUtf8(name));
}

// sms.db: one thread with John Appleseed (by his work number) holding a
// message with every attachment, and a reply; dates in nanoseconds just
// short of the next second.
QList<File> messageFiles()
{
    // The statements run in this order, tables before rows. The message dates are bound as
    // nanoseconds: the first ends in .9996 s, which rounding to milliseconds would push to the
    // next full second, while cutting leaves .999 of the same one.
    QList<Statement> s = {
        {"CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, service TEXT)"},
        {"CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, chat_identifier TEXT, "
         "service_name TEXT, display_name TEXT)"},
        {"CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER, UNIQUE(chat_id, handle_id))"},
        {"CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, message_id))"},
        {"CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, handle_id INTEGER "
         "DEFAULT 0, service TEXT, date INTEGER, is_from_me INTEGER DEFAULT 0, item_type INTEGER DEFAULT 0)"},
        {"CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, created_date INTEGER, "
         "filename TEXT, mime_type TEXT, transfer_name TEXT, total_bytes INTEGER)"},
        {"CREATE TABLE message_attachment_join (message_id INTEGER, attachment_id INTEGER)"},
        {"INSERT INTO handle (ROWID, id, service) VALUES (1, '+15550101', 'iMessage')"},
        {"INSERT INTO chat (ROWID, guid, chat_identifier, service_name) VALUES (1, 'c1', '+15550101', 'iMessage')"},
        {"INSERT INTO chat_handle_join VALUES (1, 1)"},
        {"INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_from_me) VALUES "
         "(1, 'm1', 'Here are the files', 1, 'iMessage', ?, 0), (2, 'm2', 'Thanks', 1, 'iMessage', ?, 1)",
         {kSent * 1000000000LL + 999600000LL, (kSent + 60) * 1000000000LL + 999999999LL}},
        {"INSERT INTO chat_message_join VALUES (1, 1), (1, 2)"},
    };
    QList<File> files;
    const QList<Attached> list = attachments();
    // Each attachment gets a row and a join to message 1, so one message carries the whole list in
    // row order. Message 2 stays without attachments.
    for (int i = 0; i < list.size(); ++i) {
        const Attached& a = list.at(i);
        // An entry without a stored name still needs a path in its database row, as the row of a
        // lost attachment would have. Its path ends in never.mov, and no file is added for it
        // below.
        const QString stored = storedPath(i + 1, *a.stored ? a.stored : "never.mov");
        s << Statement("INSERT INTO attachment (ROWID, guid, created_date, filename, mime_type, transfer_name, "
                       "total_bytes) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {i + 1, QStringLiteral("a%1").arg(i + 1), kSent, QStringLiteral("~/") + stored,
                        QString::fromLatin1(a.mime), QString::fromUtf8(a.name), a.bytes.size()});
        s << Statement("INSERT INTO message_attachment_join VALUES (1, ?)", {i + 1});
        // This is what makes an attachment missing: the database names it, but the backup has no
        // file at that path.
        if (*a.stored)
            files << File(kMedia, stored, a.bytes);
    }
    // The database is built only now because the loop has been adding statements to it. Built any
    // earlier, it would lack the attachment rows.
    files.prepend(File(kHome, "Library/SMS/sms.db", db(s)));
    return files;
}

// ---- calls: numbers of the address book's John Appleseed and ACME Corp

struct Call {
    const char* address;
    const char* storedName;  // ZNAME, null for none
    const char* shown;       // the name expected
};

// Each entry is a different way to find a name: another number of the same contact, a number
// without its country code, an e-mail address, an address that matches nobody, and a name stored
// with the call, which must win over the address book.
QList<Call> calls()
{
    return {
        {"+15550102", nullptr, "John Appleseed"},   // his third number
        {"555-0101", nullptr, "John Appleseed"},    // without its country code
        {"info@acme.test", nullptr, "ACME Corp"},   // FaceTime by e-mail address
        {"+15559999", nullptr, ""},                 // nobody's
        {"+15550100", "Johnny (stored)", "Johnny (stored)"},  // the name kept with the call stays
    };
}

QByteArray callDb()
{
    QList<Statement> s = {
        {"CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER, "
         "ZCALLTYPE INTEGER, ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZISO_COUNTRY_CODE VARCHAR, "
         "ZNAME VARCHAR, ZADDRESS BLOB)"},
    };
    const QList<Call> list = calls();
    // Calls are ten minutes apart, so no two share a time. A missing name is bound as a null
    // string variant and not as an empty text, which keeps "no name stored" distinct from a blank
    // name. The address is bound as bytes to suit its BLOB column.
    for (int i = 0; i < list.size(); ++i)
        s << Statement("INSERT INTO ZCALLRECORD (Z_PK, Z_ENT, ZANSWERED, ZCALLTYPE, ZORIGINATED, ZDATE, ZDURATION, "
                       "ZISO_COUNTRY_CODE, ZNAME, ZADDRESS) VALUES (?, 2, 1, 1, 0, ?, 30, 'us', ?, ?)",
                       {i + 1, double(kSent + i * 600),
                        list.at(i).storedName ? QVariant(QString::fromUtf8(list.at(i).storedName))
                                              : QVariant(QVariant::String),
                        QByteArray(list.at(i).address)});
    return db(s);
}

// ---- calendar: all-day events (floating: the wall-clock time read as
// UTC) and one at a moment

struct Event {
    const char* title;
    QDate first;
    QDate endStored;  // the stored end's date
    QTime endTime;    // and time of day
    QDate dtEnd;      // the exclusive end date expected
};

// The stored end comes in two forms. One is the last second of the last day: Holiday ends on 3
// August at 23:59:59, so the exclusive end is 4 August. The other is midnight after the last day:
// New Year ends on 2 January at 00:00, which is already exclusive and must not gain another day.
QList<Event> allDayEvents()
{
    return {
        {"Flight to Tokyo", QDate(2023, 5, 7), QDate(2023, 5, 7), QTime(23, 59, 59), QDate(2023, 5, 8)},
        {"Holiday", QDate(2023, 8, 1), QDate(2023, 8, 3), QTime(23, 59, 59), QDate(2023, 8, 4)},
        {"New Year", QDate(2024, 1, 1), QDate(2024, 1, 2), QTime(0, 0), QDate(2024, 1, 2)},
    };
}

// A real moment, held in UTC. London is an hour ahead in May, so a wall-clock time written in
// place of the UTC one would read 17:00 and fail the comparison.
const QDateTime kMeeting(QDate(2023, 5, 7), QTime(16, 0), Qt::UTC);

QByteArray calendarDb()
{
    QList<Statement> s = {
        {"CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT, location_id INTEGER, "
         "description TEXT, start_date REAL, start_tz TEXT, end_date REAL, end_tz TEXT, all_day INTEGER, "
         "calendar_id INTEGER, entity_type INTEGER)"},
        {"INSERT INTO CalendarItem (summary, start_date, start_tz, end_date, end_tz, all_day, entity_type) VALUES "
         "('Meeting', ?, 'Europe/London', ?, 'Europe/London', 0, 2)",
         {macSeconds(kMeeting), macSeconds(kMeeting) + 3600}},
    };
    // The dates are built in UTC on purpose: a floating event stores its wall-clock time as if it
    // were UTC. Building them in local time would make the fixture depend on the zone of the
    // machine that runs the test.
    for (const Event& e : allDayEvents())
        s << Statement("INSERT INTO CalendarItem (summary, start_date, start_tz, end_date, end_tz, all_day, "
                       "entity_type) VALUES (?, ?, '_float', ?, '_float', 1, 2)",
                       {QString::fromLatin1(e.title), macSeconds(QDateTime(e.first, QTime(0, 0), Qt::UTC)),
                        macSeconds(QDateTime(e.endStored, e.endTime, Qt::UTC))});
    return db(s);
}

// Every record of the newer generation, with the messages, calls and
// calendar above in place of its own, and the picture of the note "Trip"
// cut short so that it cannot be decoded.
QList<File> backupFiles()
{
    QList<File> out;
    for (const File& f : RecordFixture::files(RecordFixture::Generation::New)) {
        // The fixture's own files under these folders are left out first, because the replacements
        // below go to the same places and a backup must not hold two versions of one database. The
        // match is on the path alone, whatever the domain.
        if (f.relativePath.startsWith(QLatin1String("Library/SMS/"))
            || f.relativePath.startsWith(QLatin1String("Library/CallHistoryDB/"))
            || f.relativePath.startsWith(QLatin1String("Library/Calendar/")))
            continue;
        out << f;
        // Sixty bytes keep the head of the JPEG but not its picture data. The path still exists in
        // the backup, so this is a picture that is present yet undecodable, unlike the attachment
        // that is missing altogether.
        if (f.relativePath == RecordFixture::notePicturePath(RecordFixture::Generation::New))
            out.last().content = RecordFixture::jpegBytes().left(60);
    }
    // messageFiles() returns the database together with the attachment files it names, so the two
    // always come from the same list.
    out << messageFiles() << File(kHome, "Library/CallHistoryDB/CallHistory.storedata", callDb())
        << File(kHome, "Library/Calendar/Calendar.sqlitedb", calendarDb());
    return out;
}

// ---- readers of the written files, independent of the writer

// The text of an XHTML page and its relative links (decoded), or a fault.
QString readPage(const QString& path, QStringList* links, QString* fault)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *fault = QStringLiteral("cannot open ") + path;
        return QString();
    }
    QXmlStreamReader xml(&f);
    QString text;
    // atEnd() also turns true on an error, so a broken page ends the loop instead of hanging it.
    // Character data is joined with nothing in between: two paragraphs "Milk" and "Eggs" come out
    // as "MilkEggs".
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters())
            text += xml.text();
        if (xml.isStartElement())
            for (const char* attr : {"src", "href"}) {
                // A link is noted as element and target, such as "a:John Appleseed
                // files/Invoice-1003.pdf", so that a test can tell a picture that is shown from
                // one that is merely linked. Percent escapes are decoded to compare with real file
                // names. Targets with a scheme are not relative and are passed over.
                const QString v = xml.attributes().value(QLatin1String(attr)).toString();
                if (!v.isEmpty() && QUrl(v).isRelative())
                    links->append(xml.name().toString() + QLatin1Char(':') + QUrl::fromPercentEncoding(v.toUtf8()));
            }
    }
    // Checked after the loop, because the reader reports an error by ending early; without this a
    // truncated page would pass for a short one.
    if (xml.hasError())
        *fault = QStringLiteral("%1: %2").arg(path, xml.errorString());
    return text;
}

// RFC 4180 records of a CSV file with a byte-order mark.
QList<QStringList> parseCsv(QByteArray text)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const QString s = QString::fromUtf8(text);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (quoted) {
            // A doubled quote inside a quoted cell stands for one quote, so "a""b" reads as a"b.
            // This test has to come before the one for a closing quote, which would otherwise end
            // the cell at the first of the two.
            if (c == QLatin1Char('"') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('"'))
                cell += s.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                cell += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            // Only CR LF together ends a row, and the extra step of i skips the LF. Inside quotes
            // neither character is special, so a cell may hold line breaks.
            cell.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n')) {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    // A row is added when its CR LF is met. Text after the last CR LF is not returned, so the row
    // counts in the tests also require the final line to be terminated.
    return rows;
}

// The properties of each VEVENT of an iCalendar text, unfolded: name with
// its parameters -> value.
QList<QMap<QString, QString>> events(const QByteArray& ics)
{
    QStringList lines;
    for (const QByteArray& raw : ics.split('\n')) {
        QByteArray l = raw;
        if (l.endsWith('\r'))
            l.chop(1);
        // iCalendar folds a long line by starting the next one with a space. That space belongs to
        // the fold, not to the value, so it is cut off before the rest is joined to the line
        // before.
        if (l.startsWith(' ') && !lines.isEmpty())
            lines.last() += QString::fromUtf8(l.mid(1));
        else if (!l.isEmpty())
            lines << QString::fromUtf8(l);
    }
    QList<QMap<QString, QString>> out;
    bool in = false;
    for (const QString& l : lines) {
        if (l == QLatin1String("BEGIN:VEVENT")) {
            in = true;
            out.append(QMap<QString, QString>());
        } else if (l == QLatin1String("END:VEVENT")) {
            in = false;
        } else if (in) {
            // The split is at the first colon, so parameters stay in the key:
            // "DTSTART;VALUE=DATE:20230507" is stored under "DTSTART;VALUE=DATE", while a time in
            // UTC is stored under plain "DTSTART". The calendar test tells dates from times by
            // this difference.
            const int colon = l.indexOf(QLatin1Char(':'));
            out.last().insert(l.left(colon), l.mid(colon + 1));
        }
    }
    return out;
}

} // namespace

// One backup is written, scanned and exported in initTestCase; most tests only read that store and
// its output folder. Tests that need another time zone, their own marks or an encrypted backup
// make a store of their own, so the shared one stays as it was. Qt Test runs the slots in the
// order they are declared and calls each _data slot before its test.
class TstExportContent : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void everyAttachmentIsLinked_data();
    void everyAttachmentIsLinked();
    void missingAttachmentIsSaid();
    void messageTimesAreCutToTheirSecond();
    void callsShowContactNames_data();
    void callsShowContactNames();
    void notesSayWhatCouldNotBeRead_data();
    void notesSayWhatCouldNotBeRead();
    void undecodedNotePictureIsKept();
    void noteTextHasItsTitleOnce();
    void allDayEventsAreDatesInEveryZone_data();
    void allDayEventsAreDatesInEveryZone();
    void requiredSpaceMatchesWhatIsWritten();
    void requiredSpaceTouchesNothing();
    void encryptedBackupIsRecoveredAsThePlainOne();
    void requiredSpaceStopsWhenAsked();
    void directionControlsLeaveNames_data();
    void directionControlsLeaveNames();

private:
    std::unique_ptr<VqBackup> scan(const QSet<int>& kinds);
    QString exportAll(VqBackup* store, const QString& name, QVector<int>* kinds = nullptr,
                      CBackupExporter* exporter = nullptr);
    QString conversationPage() const;

    // Declared first among the members and so destroyed last: the folder is removed only after the
    // store, whose rows name files in it.
    QTemporaryDir m_dir;
    QString m_backupPath;
    // The shared scan. Its rows stay marked for recovery from the export in initTestCase, and the
    // tests of the required space count on those marks.
    std::unique_ptr<VqBackup> m_store;
    QString m_out;
    // Numbers the work folders, so that each scan extracts into a fresh one.
    int m_scans = 0;
};

void TstExportContent::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The log lies in the temporary folder too and goes away with it. It is opened before the scan
    // so that the scan can write to it.
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    CiTunesBackupManager::releaseInstance();
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));
    Options o;
    o.files = backupFiles();
    const Result r = write(m_dir.filePath(QStringLiteral("backups")), o);
    QVERIFY(r.ok);
    m_backupPath = r.path;

    // Every kind is scanned and exported once here. A failed check in this slot makes Qt Test skip
    // the tests that follow, so they may take m_store and m_out as valid.
    QSet<int> all;
    for (int k = 0; k < DT_Count; ++k)
        all << k;
    m_store = scan(all);
    QVERIFY(m_store);
    m_out = exportAll(m_store.get(), QStringLiteral("all"));
    QVERIFY(!m_out.isEmpty());
}

void TstExportContent::cleanupTestCase()
{
    // The store is released while the log is still open, and the log is closed last.
    m_store.reset();
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

void TstExportContent::init()
{
    CiTunesBackupManager::releaseInstance();
}

// Reads the backup from its path again each time and returns a null pointer if parsing or
// collecting fails. The CiTunesBackup is local and gone when the caller gets the store, so callers
// work from the store and from the files in the work folder.
std::unique_ptr<VqBackup> TstExportContent::scan(const QSet<int>& kinds)
{
    CiTunesBackup backup;
    if (!backup.parseFromPath(m_backupPath))
        return nullptr;
    // A folder per scan, work/1, work/2 and so on, keeps a later scan from replacing files that
    // rows of the shared store still point to.
    backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/%1").arg(++m_scans)));
    // Collecting is asked for by cloud type, not by data kind. Being a set, it holds a type once
    // even if several kinds map to it.
    QSet<int> cloud;
    for (int k : kinds)
        cloud << CiTunesBackup::cloudTypeOf(k);
    auto store = std::make_unique<VqBackup>();
    if (!backup.collectDatas(store.get(), nullptr, cloud, true))
        return nullptr;
    return store;
}

// Marks every row of every kind and exports them into a new folder.
QString TstExportContent::exportAll(VqBackup* store, const QString& name, QVector<int>* kindsOut,
                                    CBackupExporter* exporter)
{
    QVector<int> kinds;
    for (int k = 0; k < DT_Count; ++k) {
        VqData* data = store->getVqData(k);
        if (!data)
            continue;
        // Marks are set on the store itself and stay there after the export. allCount covers the
        // rows of the kind whether or not they are in the current folder.
        for (int i = 0; i < data->allCount(0); ++i)
            data->setRecover(data->at(i, false), true);
        // Kinds without a marked row are left out of the list, so the exporter is asked only for
        // kinds that have something to write.
        if (data->recoverCount() > 0)
            kinds << k;
    }
    if (kindsOut)
        *kindsOut = kinds;
    const QString out = m_dir.filePath(QStringLiteral("out/") + name);
    CBackupExporter own;
    // A caller that wants to read the byte count afterwards passes its own exporter; otherwise a
    // local one serves and is dropped on return.
    CBackupExporter* e = exporter ? exporter : &own;
    e->exportBackup(store, QDir(out), nullptr, kinds);
    // Some notes and a missing attachment are told as such; nothing failed.
    if (e->diskWasFull() || e->wasStopped() || e->filesWritten() == 0)
        return QString();
    return out;
}

QString TstExportContent::conversationPage() const
{
    // The page is named after the contact the thread's number resolves to. If that lookup broke,
    // the page would not be found here and the attachment tests would fail with it.
    return m_out + QStringLiteral("/Messages/John Appleseed.html");
}

// ------------------------------------------------------------ attachments

void TstExportContent::everyAttachmentIsLinked_data()
{
    // The index is the position in attachments(). The seventh entry, never.mov, has no row here,
    // as it must not be linked; missingAttachmentIsSaid covers it.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("fileName");  // as exported
    QTest::addColumn<QString>("element");   // that shows or links it
    QTest::newRow("picture") << 0 << "IMG_4001.jpeg" << "img";
    QTest::newRow("video") << 1 << "IMG_4006.MOV" << "video";
    QTest::newRow("document") << 2 << "Invoice-1003.pdf" << "a";
    QTest::newRow("sound") << 3 << "Audio Message.caf" << "audio";
    QTest::newRow("contact card") << 4 << "Anna.vcf" << "a";
    QTest::newRow("direction override in its name") << 5 << "evilgpj.exe" << "a";
}

void TstExportContent::everyAttachmentIsLinked()
{
    QFETCH(int, index);
    QFETCH(QString, fileName);
    QFETCH(QString, element);
    const Attached a = attachments().at(index);
    // The conversation keeps the file, whatever its kind...
    VqData* threads = m_store->getVqData(DT_Message);
    QCOMPARE(threads->allCount(0), 1);
    auto* thread = dynamic_cast<VqSMSItem*>(threads->at(0, false));
    QVERIFY(thread && thread->detailContent());
    QCOMPARE(thread->value(0), QStringLiteral("John Appleseed"));
    // value() gives a null pointer for an index out of range where at() would assert, so a missing
    // message or piece fails the check below with its place in the test. The piece index equals
    // the attachment index, which also checks that the order of the rows is kept.
    const VqSMSChat* message = thread->detailContent()->chats().value(0);
    QVERIFY(message);
    const VqSMSPiece* piece = message->pieces().value(index);
    QVERIFY(piece);
    QCOMPARE(piece->pieceInfo(), QString::fromUtf8(a.name));
    QCOMPARE(readAll(piece->filePath()), a.bytes);

    // ...and its page links it from the message.
    QStringList links;
    QString fault;
    const QString text = readPage(conversationPage(), &links, &fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QString target = QStringLiteral("John Appleseed files/") + fileName;
    // Element and target are compared together: for the picture the list must hold "img:John
    // Appleseed files/IMG_4001.jpeg". On failure the message prints the links that were found.
    QVERIFY2(links.contains(element + QLatin1Char(':') + target), qPrintable(links.join(QLatin1Char('\n'))));
    QCOMPARE(readAll(m_out + QStringLiteral("/Messages/") + target), a.bytes);
    QVERIFY2(!text.contains(QStringLiteral("not in the backup: ") + fileName), qPrintable(text));
    // The same file is under the attachments' own kind too.
    bool copied = false;
    // Name and bytes must match in the same file. The attachment is therefore written twice,
    // beside the conversation and under its own kind, which is why the required space exceeds the
    // size of the marked files.
    for (const QString& f : filesUnder(m_out + QLatin1Char('/') + VqBackup::dataTypeName(DT_MessageAttachment)))
        copied |= QFileInfo(f).fileName() == fileName && readAll(f) == a.bytes;
    QVERIFY(copied);
}

void TstExportContent::missingAttachmentIsSaid()
{
    QStringList links;
    QString fault;
    const QString text = readPage(conversationPage(), &links, &fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY2(text.contains(QStringLiteral("Attachment not in the backup: never.mov")), qPrintable(text));
    // Exactly one notice on the page: the attachments that are in the backup must not be reported
    // as missing.
    QCOMPARE(text.count(QStringLiteral("not in the backup")), 1);
    for (const QString& l : links)
        QVERIFY2(!l.endsWith(QLatin1String("never.mov")), qPrintable(l));
}

// --------------------------------------------------------------- dates

void TstExportContent::messageTimesAreCutToTheirSecond()
{
    auto* thread = dynamic_cast<VqSMSItem*>(m_store->getVqData(DT_Message)->at(0, false));
    QVERIFY(thread && thread->detailContent());
    const QList<VqSMSChat*> chats = thread->detailContent()->chats();
    QCOMPARE(chats.size(), 2);
    // .9996 s and .999999999 s after the second: still that second.
    const qint64 sent[] = {kSent, kSent + 60};
    for (int i = 0; i < 2; ++i) {
        const QDateTime when = chats.at(i)->msgDate();
        // Integer division drops the milliseconds: the first message is at 1698307200999 ms, which
        // gives 1698307200. A time rounded up would give 1698307201 and fail.
        QCOMPARE(when.toMSecsSinceEpoch() / 1000, sent[i] + kMacEpoch);
        // The fraction has to survive as .999. A reader that simply threw it away would pass the
        // line above but not this one.
        QVERIFY(when.toMSecsSinceEpoch() % 1000 >= 999);
    }
    // As the export writes them.
    const QList<QStringList> rows = parseCsv(readAll(m_out + QStringLiteral("/Messages/Messages.csv")));
    // A heading row and the two messages, so message i is in row i + 1, with its time in the
    // second column. The expected text is made in the local zone, because the export writes local
    // times.
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(rows.at(i + 1).value(1), QDateTime::fromSecsSinceEpoch(sent[i] + kMacEpoch)
                                              .toLocalTime()
                                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// ---------------------------------------------------------------- calls

void TstExportContent::callsShowContactNames_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    for (const Call& c : calls())
        QTest::newRow(c.address) << QString::fromLatin1(c.address) << QString::fromUtf8(c.shown);
}

void TstExportContent::callsShowContactNames()
{
    QFETCH(QString, address);
    QFETCH(QString, name);
    VqData* data = m_store->getVqData(DT_CallHistory);
    QVERIFY(data);
    QStringList seen;
    bool found = false;
    for (int i = 0; i < data->allCount(0); ++i) {
        VqAbstractItem* row = data->at(i, false);
        seen << row->value(1) + QLatin1Char('=') + row->value(0);
        // The address must be shown just as it was stored. "555-0101" is matched to a contact but
        // not rewritten to the contact's own form of the number.
        if (row->value(1) == address) {
            QCOMPARE(row->value(0), name);
            found = true;
        }
    }
    QVERIFY2(found, qPrintable(seen.join(QLatin1Char(' '))));
    // The exported table names the caller too.
    const QList<QStringList> rows = parseCsv(readAll(m_out + QStringLiteral("/Call History/Call History.csv")));
    // Five calls and the heading make six rows, so a call that nobody can be named for is still
    // written.
    QCOMPARE(rows.size(), calls().size() + 1);
    bool written = false;
    for (const QStringList& r : rows)
        if (r.value(1) == address) {
            QCOMPARE(r.value(0), name);
            written = true;
        }
    QVERIFY(written);
}

// ---------------------------------------------------------------- notes

void TstExportContent::notesSayWhatCouldNotBeRead_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("kept");  // what of the body is still written
    // For a damaged note the text that can still be had, its snippet, must be written along with
    // the notice. A locked note has only the notice, and a readable one must have its whole body
    // and no notice.
    QTest::newRow("damaged body") << "Broken" << int(ItemDamaged) << "The body of this note is damaged"
                                  << "snippet text";
    QTest::newRow("locked, no password given") << "Secret" << int(ItemLocked) << "This note is locked" << "";
    QTest::newRow("readable") << "Shopping" << 0 << "" << "Milk\nEggs";
}

void TstExportContent::notesSayWhatCouldNotBeRead()
{
    QFETCH(QString, title);
    QFETCH(int, flag);
    QFETCH(QString, notice);
    QFETCH(QString, kept);
    VqData* notes = m_store->getVqData(DT_Note);
    VqAbstractItem* row = nullptr;
    for (int i = 0; notes && i < notes->allCount(0); ++i)
        if (notes->at(i, false)->value(0) == title)
            row = notes->at(i, false);
    QVERIFY(row);
    // Both flags are compared in each row, so a locked note reported as damaged, or the other way
    // round, fails even if its notice were right.
    QCOMPARE(row->flag(ItemDamaged), flag == ItemDamaged);
    QCOMPARE(row->flag(ItemLocked), flag == ItemLocked);

    const QString page = m_out + QStringLiteral("/Notes/") + title + QStringLiteral(".html");
    QStringList links;
    QString fault;
    const QString html = readPage(page, &links, &fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QString text = QString::fromUtf8(readAll(m_out + QStringLiteral("/Notes/") + title + QStringLiteral(".txt")));
    // The web page and the plain text are written separately, so the notice is looked for in both.
    for (const QString& written : {html, text}) {
        if (notice.isEmpty()) {
            QVERIFY2(!written.contains(QLatin1String("damaged")) && !written.contains(QLatin1String("locked")),
                     qPrintable(written));
        } else {
            QVERIFY2(written.contains(notice), qPrintable(written));
        }
    }
    QVERIFY2(text.contains(kept), qPrintable(text));
    // Line breaks of the body become markup in the page, and readPage joins the pieces with
    // nothing between them. The expected "Milk\nEggs" is therefore looked for as "MilkEggs".
    QVERIFY2(html.contains(QString(kept).replace(QLatin1Char('\n'), QString())), qPrintable(html));
}

void TstExportContent::undecodedNotePictureIsKept()
{
    // The picture's file is in the backup but cannot be decoded: the review
    // says so, the export keeps the original and links it.
    VqData* notes = m_store->getVqData(DT_Note);
    VqNoteItem* trip = nullptr;
    for (int i = 0; notes && i < notes->allCount(0); ++i)
        if (notes->at(i, false)->value(0) == RecordFixture::kNoteWithPictures)
            trip = dynamic_cast<VqNoteItem*>(notes->at(i, false));
    QVERIFY(trip && trip->notePieces());
    // The second piece, index 1, is the picture. It has to remain a piece of the note with no
    // image and with its file name in the text, so that the place of the picture is not lost.
    const VqNoteItem::NotePiece* piece = trip->notePieces()->value(1);
    QVERIFY(piece);
    QVERIFY(piece->picture.isNull());
    QVERIFY(piece->text.contains(RecordFixture::kNotePictureName));

    const QString dir = m_out + QStringLiteral("/Notes/");
    const QString kept = dir + RecordFixture::kNoteWithPictures + QStringLiteral(" files/")
        + RecordFixture::kNotePictureName;
    // The sixty bytes must arrive as they were. Writing the picture again from a decoded image is
    // impossible here, so the export has to copy the file.
    QCOMPARE(readAll(kept), RecordFixture::jpegBytes().left(60));
    QStringList links;
    QString fault;
    const QString html = readPage(dir + RecordFixture::kNoteWithPictures + QStringLiteral(".html"), &links, &fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // The link has to be an "a" element and not an "img", since a browser could not show the
    // picture either.
    QVERIFY2(links.contains(QStringLiteral("a:") + RecordFixture::kNoteWithPictures + QStringLiteral(" files/")
                            + RecordFixture::kNotePictureName),
             qPrintable(links.join(QLatin1Char(' '))));
    QVERIFY2(html.contains(QLatin1String("could not be shown")), qPrintable(html));
    const QString text = QString::fromUtf8(readAll(dir + RecordFixture::kNoteWithPictures + QStringLiteral(".txt")));
    QVERIFY2(text.contains(QStringLiteral("could not be shown: ") + RecordFixture::kNotePictureName), qPrintable(text));
    // The text around it is all there.
    for (const QString& t : RecordFixture::kNoteTexts)
        QVERIFY2(text.contains(t.trimmed()), qPrintable(t));
}

void TstExportContent::noteTextHasItsTitleOnce()
{
    // "Shopping\nMilk\nEggs": the body starts with the title.
    QCOMPARE(QString::fromUtf8(readAll(m_out + QStringLiteral("/Notes/Shopping.txt"))),
             QStringLiteral("Shopping\nMilk\nEggs\n"));
    // A body that does not start with the title gets it above.
    const QString broken = QString::fromUtf8(readAll(m_out + QStringLiteral("/Notes/Broken.txt")));
    // The body of this note is lost and only its snippet remains, which does not repeat the title.
    // The title is then put above with an empty line between, and the count below checks that it
    // is not added twice.
    QVERIFY2(broken.startsWith(QLatin1String("Broken\n\n")), qPrintable(broken));
    QCOMPARE(broken.count(QLatin1String("Broken")), 1);
}

// ------------------------------------------------------------- calendar

void TstExportContent::allDayEventsAreDatesInEveryZone_data()
{
    // One zone on each side of UTC, as they fail in opposite ways. Midnight UTC on 7 May is still
    // 6 May in Los Angeles, so a converted start falls a day early; 23:59:59 UTC on 7 May is
    // already 8 May in Tokyo, so a converted end falls a day late.
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("west of UTC") << QByteArray("America/Los_Angeles");
    QTest::newRow("east of UTC") << QByteArray("Asia/Tokyo");
}

void TstExportContent::allDayEventsAreDatesInEveryZone()
{
    QFETCH(QByteArray, zone);
    // Scanned and exported where the user is; read back as dates, which
    // name the same day wherever the file is opened.
    TimeZoneScope tz(zone);
    auto store = scan({DT_Calendar});
    QVERIFY(store);
    // The slash in the zone's name would make a subfolder, so it is replaced:
    // calendar-America-Los_Angeles.
    const QString out = exportAll(store.get(), QStringLiteral("calendar-") + QString::fromLatin1(zone).replace('/', '-'));
    QVERIFY(!out.isEmpty());
    const QList<QMap<QString, QString>> list = events(readAll(out + QStringLiteral("/Calendar/Calendar.ics")));
    QCOMPARE(list.size(), allDayEvents().size() + 1);
    for (const Event& e : allDayEvents()) {
        const QMap<QString, QString>* found = nullptr;
        for (const auto& ev : list)
            if (ev.value(QStringLiteral("SUMMARY")) == QLatin1String(e.title))
                found = &ev;
        QVERIFY2(found, e.title);
        // A start written as a time would have the plain key, as events() keeps parameters in the
        // key. The lookup below then finds the date form, and an absent one gives an invalid date
        // that matches nothing.
        QVERIFY2(!found->contains(QStringLiteral("DTSTART")), e.title);  // never a time
        QCOMPARE(QDate::fromString(found->value(QStringLiteral("DTSTART;VALUE=DATE")), QStringLiteral("yyyyMMdd")),
                 e.first);
        QCOMPARE(QDate::fromString(found->value(QStringLiteral("DTEND;VALUE=DATE")), QStringLiteral("yyyyMMdd")),
                 e.dtEnd);
    }
    // An event at a moment stays that moment, in UTC.
    for (const auto& ev : list) {
        if (ev.value(QStringLiteral("SUMMARY")) != QLatin1String("Meeting"))
            continue;
        QDateTime start = QDateTime::fromString(ev.value(QStringLiteral("DTSTART")), "yyyyMMdd'T'HHmmss'Z'");
        // The Z in the pattern is quoted and read as a mere letter, so the parsed time counts as
        // local. Changing the time spec keeps the clock reading and declares it to be UTC;
        // converting with toUTC() would shift it by the zone set above.
        start.setTimeSpec(Qt::UTC);
        QCOMPARE(start, kMeeting);
    }
}

// ------------------------------------------------------- required space

void TstExportContent::requiredSpaceMatchesWhatIsWritten()
{
    // A scan of its own, limited to these kinds, so the marks set here do not touch the shared
    // store.
    auto store = scan(QSet<int>{DT_Message, DT_MessageAttachment, DT_Contact, DT_CallHistory, DT_Voicemail,
                                DT_WhatsApp, DT_WhatsAppAttachment, DT_Note, DT_Calendar, DT_Reminder});
    QVERIFY(store);
    QVector<int> kinds;
    CBackupExporter exporter;
    // Marked first (as the recovery does before it asks for the folder).
    for (int k = 0; k < DT_Count; ++k)
        if (VqData* data = store->getVqData(k))
            for (int i = 0; i < data->allCount(0); ++i)
                data->setRecover(data->at(i, false), true);
    QVector<int> marked;
    for (int k = 0; k < DT_Count; ++k)
        if (store->getVqData(k) && store->getVqData(k)->recoverCount() > 0)
            marked << k;
    // Counted before anything is written, as a real recovery has to know the figure in advance.
    // exportAll then marks the same rows again, which changes nothing, and the comparison of the
    // kinds confirms that both figures are about the same selection.
    const qint64 required = CBackupExporter::requiredBytes(store.get(), marked);
    const QString out = exportAll(store.get(), QStringLiteral("space"), &kinds, &exporter);
    QVERIFY(!out.isEmpty());
    QCOMPARE(kinds, marked);
    const qint64 written = exporter.bytesWritten();
    QVERIFY(written > 0);
    // The figure may be off by a tenth of the bytes written, in either direction: for 1000000
    // written, from 900000 to 1100000 passes.
    QVERIFY2(qAbs(required - written) <= written / 10,
             qPrintable(QStringLiteral("required %1, written %2").arg(required).arg(written)));
    // The marked files alone (the attachments once) are far from it: the
    // fixture tells the two apart.
    QVERIFY2(qint64(store->recoverItemSize()) < written * 9 / 10,
             qPrintable(QStringLiteral("files %1, written %2").arg(store->recoverItemSize()).arg(written)));
}

void TstExportContent::requiredSpaceTouchesNothing()
{
    // Counting makes no folder and no file, not even the root's.
    QVector<int> kinds;
    // The marks were left by the export in initTestCase. Without them the list would be empty and
    // there would be nothing to count.
    for (int k = 0; k < DT_Count; ++k)
        if (m_store->getVqData(k) && m_store->getVqData(k)->recoverCount() > 0)
            kinds << k;
    const QStringList before = filesUnder(m_dir.path());
    const QString tmpRoot = QDir::tempPath() + QStringLiteral("/export-size");
    // The folder may be there already for other reasons, so the test compares its state before and
    // after instead of requiring that it does not exist.
    const bool rootBefore = QFileInfo::exists(tmpRoot);
    QVERIFY(CBackupExporter::requiredBytes(m_store.get(), kinds) > 0);
    QCOMPARE(filesUnder(m_dir.path()), before);
    QCOMPARE(QFileInfo::exists(tmpRoot), rootBefore);
    // Without a store there is nothing to write, and the answer is 0. The answer of -1 is kept for
    // a count that was stopped.
    QCOMPARE(CBackupExporter::requiredBytes(nullptr, kinds), qint64(0));
}

// The scan of an encrypted backup writes none of the files its rows name:
// each is decrypted when the recovery asks for it, and the recovery is the
// plain backup's, byte for byte, with the space it needs counted right.
void TstExportContent::encryptedBackupIsRecoveredAsThePlainOne()
{
    // Every kind of the other tests, and a voice memo, an app's document and
    // an app's photo.
    QList<File> files = backupFiles();
    const QString memos = QStringLiteral("AppDomainGroup-group.com.apple.VoiceMemos.shared");
    const QString app = QStringLiteral("AppDomain-com.example.reader");
    const SqliteFixture::Files memoDb = MediaFixture::cloudRecordingsDb(
        {{"20230101 101010-AAAA.m4a", "Lecture", "", QDateTime(QDate(2023, 1, 1), QTime(10, 10, 10), Qt::UTC), 125.4,
          QDateTime()}});
    QVERIFY(memoDb.ok);
    files << File(memos, "Recordings/CloudRecordings.db", memoDb.db)
          << File(memos, "Recordings/20230101 101010-AAAA.m4a",
                  QByteArray("\0\0\0\x20" "ftypM4A ", 12) + QByteArray(300, 'm'))
          << File(app, "Documents/report.pdf", "%PDF-1.4 a report")
          << File(app, "Documents/beach.jpg", MediaFixture::jpeg("2017:07:07 07:07:07"));

    // What one pass leaves for comparison: the output folder, the number of files still to be made
    // after the scan, and the two byte counts.
    struct Run {
        QString out;
        int pending = 0;
        qint64 required = 0;
        qint64 written = 0;
    };
    // The same steps for both backups, which differ only in encryption and folder names. A failed
    // check returns from this lambda alone, not from the test, so the caller has to ask
    // currentTestFailed() after each pass.
    auto run = [&](bool encrypted, Run* r) {
        Options o;
        o.files = files;
        o.encrypted = encrypted;
        o.password = QStringLiteral("export-pw");
        const QString name = encrypted ? QStringLiteral("encrypted") : QStringLiteral("plain");
        const Result written = write(m_dir.filePath(QStringLiteral("both-") + name), o);
        QVERIFY(written.ok);
        CiTunesBackup backup;
        QVERIFY(backup.parseFromPath(written.path));
        // The password is checked after the backup is parsed and before its data is collected,
        // because the databases have to be decrypted for the scan to read them.
        if (encrypted)
            QCOMPARE(backup.checkPassword(o.password), CiTunesBackup::PasswordResult::Ok);
        backup.setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work/both-") + name));
        QSet<int> cloud;
        for (int k = 0; k < DT_Count; ++k)
            cloud << CiTunesBackup::cloudTypeOf(k);
        // Declared after the backup and so destroyed before it. The backup stays alive through the
        // export, when the files are decrypted on demand.
        VqBackup store;
        QVERIFY(backup.collectDatas(&store, nullptr, cloud, true));
        // Every file a row names is still to be made when encrypted.
        QVector<int> kinds;
        for (int k = 0; k < DT_Count; ++k) {
            VqData* data = store.getVqData(k);
            if (!data)
                continue;
            // The top level's rows, then those inside each folder row.
            QList<VqAbstractItem*> rows;
            QList<int> folders;
            // Folder index -1 selects the top level. count(0) then covers only the selected level,
            // unlike allCount(0), so the folder rows are noted here and their contents are read
            // one folder at a time below.
            data->setCurrentFolderIndex(-1);
            for (int i = 0; i < data->count(0); ++i) {
                rows << data->at(i, false);
                if (auto* folder = dynamic_cast<VqFileItem*>(rows.last()); folder && folder->isFolder())
                    folders << i;
            }
            for (int f : qAsConst(folders)) {
                data->setCurrentFolderIndex(f);
                for (int i = 0; i < data->count(0); ++i)
                    rows << data->at(i, false);
            }
            // Back to the top level, so that the marking and the export do not start from inside
            // the last folder visited.
            data->setCurrentFolderIndex(-1);
            for (VqAbstractItem* row : rows) {
                auto* file = dynamic_cast<VqFileItem*>(row);
                if (file && !file->isFolder() && !file->filePath().isEmpty()
                    && store.isMadeOnDemand(file->filePath())) {
                    ++r->pending;
                    // Checked before the size is asked for and before the export, while nothing
                    // but the scan can have made the file.
                    QVERIFY2(!QFileInfo::exists(file->filePath()), qPrintable(file->filePath()));
                }
            }
            for (int i = 0; i < data->allCount(0); ++i)
                data->setRecover(data->at(i, false), true);
            if (data->recoverCount() > 0)
                kinds << k;
        }
        r->required = CBackupExporter::requiredBytes(&store, kinds);
        r->out = m_dir.filePath(QStringLiteral("out/both-") + name);
        CBackupExporter exporter;
        exporter.exportBackup(&store, QDir(r->out), nullptr, kinds);
        QVERIFY(!exporter.diskWasFull() && !exporter.wasStopped());
        r->written = exporter.bytesWritten();
    };
    Run plain, encrypted;
    run(false, &plain);
    // Without this the second pass would run, and the comparisons would be made on the results of
    // a pass that broke off.
    if (QTest::currentTestFailed())
        return;
    run(true, &encrypted);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(plain.pending, 0);
    // Guards against a hollow success: if the rows named no pending files, the checks in the loop
    // would not have run at all. In a plain backup nothing has to be decrypted, so its count is
    // zero.
    QVERIFY2(encrypted.pending >= 12, qPrintable(QString::number(encrypted.pending)));
    QVERIFY2(qAbs(encrypted.required - encrypted.written) <= encrypted.written / 10,
             qPrintable(QStringLiteral("required %1, written %2").arg(encrypted.required).arg(encrypted.written)));

    QStringList plainFiles, encryptedFiles;
    // The two output folders have different names, so their paths are cut off. What remains starts
    // with a slash and can be put after either folder again, as the byte comparison does.
    for (const QString& f : filesUnder(plain.out))
        plainFiles << f.mid(plain.out.size());
    for (const QString& f : filesUnder(encrypted.out))
        encryptedFiles << f.mid(encrypted.out.size());
    QCOMPARE(encryptedFiles, plainFiles);
    // The memo, the document and the photo are among them.
    for (const char* name : {"Lecture", "report.pdf", "beach.jpg"})
        QVERIFY2(!plainFiles.filter(QString::fromLatin1(name)).isEmpty(), name);
    // Byte for byte, but for the time each calendar was written.
    auto content = [](const QString& path) {
        const QByteArray bytes = readAll(path);
        if (!path.endsWith(QLatin1String(".ics")))
            return bytes;
        // DTSTAMP holds the time of writing and differs between the two exports, so its lines are
        // dropped. Joining the rest adds a line break at the end, but to both sides alike.
        QByteArray kept;
        for (const QByteArray& line : bytes.split('\n'))
            if (!line.startsWith("DTSTAMP:"))
                kept += line + '\n';
        return kept;
    };
    for (const QString& f : qAsConst(plainFiles))
        QVERIFY2(content(encrypted.out + f) == content(plain.out + f), qPrintable(f));
}

void TstExportContent::requiredSpaceStopsWhenAsked()
{
    QVector<int> kinds;
    for (int k = 0; k < DT_Count; ++k)
        if (m_store->getVqData(k) && m_store->getVqData(k)->recoverCount() > 0)
            kinds << k;
    QVERIFY(!kinds.isEmpty());
    const qint64 full = CBackupExporter::requiredBytes(m_store.get(), kinds);
    QVERIFY(full > 0);
    // A flag that is never set changes nothing; a set one ends the count
    // with no figure, whichever kind comes first.
    std::atomic<bool> stop{false};
    // The same call with a flag that stays false must give the same figure, which also shows that
    // counting twice has no effect on the result.
    QCOMPARE(CBackupExporter::requiredBytes(m_store.get(), kinds, &stop), full);
    stop = true;
    QCOMPARE(CBackupExporter::requiredBytes(m_store.get(), kinds, &stop), qint64(-1));
    // Each kind is asked for alone, since in the full list the first kind would end the count and
    // the others would never be tried. The -1 cannot be mistaken for a size.
    for (int k : kinds)
        QCOMPARE(CBackupExporter::requiredBytes(m_store.get(), {k}, &stop), qint64(-1));
}

// ---------------------------------------------------------------- names

void TstExportContent::directionControlsLeaveNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clean");
    QTest::newRow("right-to-left override") << QString("evil\u202Egpj.exe") << "evilgpj.exe";
    QTest::newRow("Arabic letter mark") << QString("a\u061Cb.txt") << "ab.txt";
    QTest::newRow("left-to-right and right-to-left marks") << QString("\u200Ea\u200Fb.txt") << "ab.txt";
    QTest::newRow("embeddings and pop") << QString("\u202Aa\u202Bb\u202Cc\u202Dd.txt") << "abcd.txt";
    QTest::newRow("isolates") << QString("\u2066a\u2067b\u2068c\u2069.txt") << "abc.txt";
    QTest::newRow("only controls") << QString("\u202E\u2066") << "Unknown";
    QTest::newRow("in the extension") << QString("photo.j\u202Epg") << "photo.jpg";
    QTest::newRow("other text stays") << QString("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627.txt")
                                      << QString("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627.txt");
}

void TstExportContent::directionControlsLeaveNames()
{
    QFETCH(QString, name);
    QFETCH(QString, clean);
    // The function is tested by itself first. The loop below then looks at whole paths from the
    // shared export, folder names included, where the attachment with the override in its name
    // would show if some writer did not pass its name through here.
    QCOMPARE(ExportFiles::sanitizeName(name), clean);
    // No written name holds one either.
    for (const QString& f : filesUnder(m_out))
        for (const QChar c : f)
            QVERIFY2(c.unicode() != 0x202E && c.unicode() != 0x061C && !(c.unicode() >= 0x2066 && c.unicode() <= 0x2069),
                     qPrintable(f));
}

// Creates the application object and runs the slots of the class. The moc output is included after
// it because the class is declared in a source file, not in a header.
QTEST_MAIN(TstExportContent)
#include "tst_exportcontent.moc"
