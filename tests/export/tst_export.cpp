// Export of scanned backups into a folder: every kind from a scanned fixture
// backup checked by reading the output back (vCard and iCalendar parsed,
// pages parsed as XML, originals compared byte for byte with their dates),
// a stop part-way, a full disk and hostile names.

#include "BackupFixture.h"
#include "CBackupExporter.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "FileFilterConfiguration.h"
#include "Log.h"
#include "MediaFixture.h"
#include "RecordFixture.h"

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>
#include <VqRecords.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace BackupFixture;

namespace {

const QString kCameraRoll = QStringLiteral("CameraRollDomain");
const QString kMedia = QStringLiteral("MediaDomain");
const QString kHome = QStringLiteral("HomeDomain");
const QString kMemos = QStringLiteral("AppDomainGroup-group.com.apple.VoiceMemos.shared");
const QString kApp = QStringLiteral("AppDomain-com.example.camera");

// The zone is given outright, so the expected dates do not shift with the time zone of the machine
// that runs the test.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// An empty file and one that cannot be opened give the same empty result. A comparison of two
// results therefore proves something only when one side is known to have content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray audio(const char* tag)
{
    // The length 12 is needed because the header starts with zero bytes, at which a plain C string
    // would end: 4 bytes and then the 8 of "ftypM4A ". The literal is split so that the "f" is not
    // read as another digit of \x20. The tag gives each recording bytes of its own, which the
    // lookup by content needs.
    return QByteArray("\0\0\0\x20" "ftypM4A ", 12) + QByteArray(tag) + QByteArray(300, 'a');
}

// Every file below a folder (links are not followed).
QStringList filesUnder(const QString& dir)
{
    QStringList out;
    // Hidden and System widen the search to dot files and special files, so that leftovers of the
    // exporter show up too. A folder that does not exist gives an empty list.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    // The order in which a folder is read is not fixed. Sorting lets the result be compared
    // directly with a sorted list of the files the exporter reports.
    out.sort();
    return out;
}

// Notes how the exporter uses its progress callback, for the tests to check afterwards, and can
// ask it to stop. With stopAfter = 3 the first two calls of advance() return true and the third
// returns false; a negative value lets the export run to its end.
class Recorder : public CIProgressCallback
{
public:
    explicit Recorder(int stopAfter = -1) : m_stopAfter(stopAfter) {}
    void setRange(int max) override
    {
        m_range = max;
        ++ranges;
        // Stays true only if no step came before the latest setRange(), so a range set again in
        // the middle of a run is noticed as well.
        rangeBeforeAdvance = advances == 0;
    }
    int range() const override { return m_range; }
    bool advance(double step) override
    {
        if (finished)
            advanceAfterFinish = true;
        total += step;
        ++advances;
        return m_stopAfter < 0 || advances < m_stopAfter;
    }
    bool finish() override
    {
        ++finished;
        return true;
    }
    int ranges = 0;
    int advances = 0;
    int finished = 0;
    double total = 0;
    bool rangeBeforeAdvance = false;
    bool advanceAfterFinish = false;

private:
    int m_stopAfter;
    int m_range = 0;
};

// ---- readers of the written formats, independent of the writer

// Content lines of a vCard or iCalendar text, unfolded; every physical line
// must end in CRLF and hold at most 75 octets.
QStringList contentLines(const QByteArray& text, QString* fault)
{
    // A break is undone by joining the lines: "A:1", " 2", "B:3", each ended by CRLF, gives "A:12"
    // and "B:3". Reading goes on after a fault, so that fault holds the last one found; it is not
    // cleared here and the caller must start with an empty one.
    QStringList out;
    if (!text.endsWith("\r\n"))
        *fault = QStringLiteral("no CRLF at the end");
    QByteArray current;
    const QList<QByteArray> lines = text.split('\n');
    // Splitting at LF leaves an empty piece after the last line end, which the bound i + 1 <
    // size() leaves out.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        QByteArray l = lines.at(i);
        if (!l.endsWith('\r'))
            *fault = QStringLiteral("bare LF in line %1").arg(i);
        l.chop(1);
        if (l.size() > 75)
            *fault = QStringLiteral("line of %1 octets").arg(l.size());
        if (l.startsWith(' ')) {
            // The pieces are joined as bytes and decoded later, so a UTF-8 character that a line
            // break cuts in two is whole again before fromUtf8() sees it.
            current += l.mid(1);
        } else {
            if (!current.isEmpty())
                out << QString::fromUtf8(current);
            current = l;
        }
    }
    if (!current.isEmpty())
        out << QString::fromUtf8(current);
    return out;
}

// One content line in three parts. The value is kept as written, with its backslash escapes still
// in place; propValue() and findProp() resolve them when they read it.
struct Prop {
    QString name;   // with its group, e.g. "item1.TEL"
    QString params; // ";TYPE=..." as written
    QString value;  // unescaped
};

// Works in one pass from left to right, so that an escaped backslash followed by "n" gives a
// backslash and an "n", not a line break. "a\,b" becomes "a,b", and a single backslash at the very
// end is kept.
QString unescape(const QString& v)
{
    QString out;
    for (int i = 0; i < v.size(); ++i) {
        if (v.at(i) == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar n = v.at(++i);
            out += (n == QLatin1Char('n') || n == QLatin1Char('N')) ? QChar('\n') : n;
        } else {
            out += v.at(i);
        }
    }
    return out;
}

// The semicolon is searched for only before the first colon, so those inside a value do no harm.
// "item1.TEL;TYPE=CELL:+1;2" gives the name "item1.TEL", the params ";TYPE=CELL" and the value
// "+1;2".
Prop parseProp(const QString& line)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    const QString head = line.left(colon);
    const int semi = head.indexOf(QLatin1Char(';'));
    return {semi < 0 ? head : head.left(semi), semi < 0 ? QString() : head.mid(semi), line.mid(colon + 1)};
}

// Components (BEGIN:X ... END:X) of a content-line text.
QList<QList<Prop>> components(const QStringList& lines, const QString& kind, QString* fault)
{
    // Lines outside the wanted kind are dropped, among them the wrapper around the components.
    // BEGIN and END of another kind inside a component are kept as ordinary properties of it. The
    // components stay in the order of the text, on which the calendar check relies.
    QList<QList<Prop>> out;
    bool in = false;
    for (const QString& l : lines) {
        const Prop p = parseProp(l);
        if (p.name == QLatin1String("BEGIN") && p.value == kind) {
            if (in)
                *fault = QStringLiteral("nested ") + kind;
            in = true;
            out.append(QList<Prop>());
        } else if (p.name == QLatin1String("END") && p.value == kind) {
            if (!in)
                *fault = QStringLiteral("END without BEGIN");
            in = false;
        } else if (in) {
            out.last().append(p);
        }
    }
    if (in)
        *fault = QStringLiteral("unterminated ") + kind;
    return out;
}

// Finds the first property of exactly this name, group included, so "TEL" does not find
// "item1.TEL". Raw is for values made of several parts, where resolving the escapes would make an
// escaped semicolon look like a separator. A missing property and an empty one both give an empty
// string.
QString propValue(const QList<Prop>& props, const QString& name, bool raw = false)
{
    for (const Prop& p : props)
        if (p.name == name)
            return raw ? p.value : unescape(p.value);
    return QString();
}

// Unlike propValue() it ignores the group, by comparing the part after the last dot: "item1.TEL"
// counts as "TEL". The pointer leads into props and is valid only while that list lives unchanged.
const Prop* findProp(const QList<Prop>& props, const QString& name, const QString& value)
{
    for (const Prop& p : props)
        if (p.name.section(QLatin1Char('.'), -1) == name && unescape(p.value) == value)
            return &p;
    return nullptr;
}

// RFC 4180 records (quoted cells may hold line breaks).
QList<QStringList> parseCsv(QByteArray text, QString* fault)
{
    if (!text.startsWith("\xEF\xBB\xBF"))
        *fault = QStringLiteral("no byte-order mark");
    else
        text.remove(0, 3);
    const QString s = QString::fromUtf8(text);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // Tells whether the current cell or record has begun since the last line end. Together with
    // row it shows at the end of the text whether a record was left open: after a final CRLF both
    // are back to nothing, after "a,b" they are not.
    bool any = false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (quoted) {
            // The doubled quote has to be tested before the single one, which would otherwise
            // close the cell too early. The cell "b""c" in quotes is read as b"c. Commas and line
            // breaks inside quotes fall through to the last branch and become part of the cell.
            if (c == QLatin1Char('"') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            // Only CRLF ends a record here. A lone CR or LF outside quotes goes into the cell, so
            // a writer with the wrong line ends shows up as a wrong number of rows or an
            // unterminated record.
            cell.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n')) {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            ++i;
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    if (quoted || any || !row.isEmpty())
        *fault = QStringLiteral("unterminated last record");
    return rows;
}

// Parses an XHTML page; returns the text and fills the relative links
// (src and href, decoded), or sets `fault`.
QString readPage(const QString& path, QStringList* links, QStringList* rawLinks, QString* fault)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *fault = QStringLiteral("cannot open ") + path;
        return QString();
    }
    QXmlStreamReader xml(&f);
    QString text;
    // atEnd() is also true once the parser has met an error, so a malformed page ends the loop
    // too; hasError() below tells the two cases apart.
    while (!xml.atEnd()) {
        xml.readNext();
        // The reader has already resolved the entities, so the text can be compared with the
        // original message: "&lt;" in the page arrives as "<".
        if (xml.isCharacters())
            text += xml.text();
        if (xml.isStartElement())
            for (const char* attr : {"src", "href"}) {
                const QString v = xml.attributes().value(QLatin1String(attr)).toString();
                if (v.isEmpty())
                    continue;
                // Each link is kept as it stands for the check on addresses, while only relative
                // ones go into links. Those are decoded to be used as file paths: "a%231.jpg"
                // becomes "a#1.jpg".
                rawLinks->append(v);
                const QUrl u(v);
                if (u.isRelative())
                    links->append(QUrl::fromPercentEncoding(v.toUtf8()));
            }
    }
    if (xml.hasError())
        *fault = QStringLiteral("%1: %2 at line %3").arg(path, xml.errorString()).arg(xml.lineNumber());
    return text;
}

QByteArray sha(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha1);
}

} // namespace

// The full export is run once, in initTestCase(), and everyKindReadsBack() only reads its result,
// one row per data type. The other tests write into folders of their own. Two of them export
// m_store again and measure the outcome against the full run, so m_store, m_out and m_written must
// not be changed by a test.
class TstExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyKindReadsBack_data();
    void everyKindReadsBack();
    void stopKeepsWhatWasWritten();
    void failedWritesAreReported_data();
    void failedWritesAreReported();
    void hostileNamesStayInside();
    void unreadableSourcesAreSkippedAndTold();

private:
    QStringList kindFiles(int kind) const;
    // Declared first and so destroyed last: the folder is still there while the backup and the
    // store are being released.
    QTemporaryDir m_dir;
    std::unique_ptr<CiTunesBackup> m_backup;
    std::unique_ptr<VqBackup> m_store;
    QString m_out;
    // The outcome is kept instead of being checked in initTestCase(), where a failure would make
    // Qt Test skip all the tests. This way each row reports it together with m_error.
    bool m_ok = false;
    QString m_error;
    // The step count of the full run also serves the stop test, which halves it to find a point in
    // the middle.
    Recorder m_progress;
    QStringList m_written;
    QVector<int> m_kinds;
};

void TstExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    CiTunesBackupManager::releaseInstance();
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));

    const SqliteFixture::Files photos = MediaFixture::photosDb({
        {"DCIM/100APPLE", "IMG_0001.JPG", utc(2023, 5, 6, 7, 8, 9), 0, "Beach.jpg", -180, -180, 1, 0},
        {"DCIM/100APPLE", "IMG_0003.MOV", utc(2023, 6, 2, 13, 30, 0), 0, "", -180, -180, 1, 1},
    });
    const SqliteFixture::Files memos = MediaFixture::cloudRecordingsDb({
        {"20230101 101010-AAAA.m4a", "Lecture", "", utc(2023, 1, 1, 10, 10, 10), 125.4, QDateTime()},
    });
    // Some titles and addresses are chosen for the checks at the end of everyKindReadsBack(): the
    // quotes and ampersands need escaping both in the table and in the page, and the script
    // address must not become a link.
    const SqliteFixture::Files bookmarks = MediaFixture::bookmarksDb({
        {0, -1, 1, "Root", ""},
        {1, 0, 1, "BookmarksBar", ""},
        {3, 1, 0, "Example \"News\" & more", "https://news.example.com/?a=1&b=2"},
        {4, 1, 0, "Script", "javascript:alert(1)"},
    });
    // The second title looks like a spreadsheet formula. The history table must write it with an
    // apostrophe in front.
    const SqliteFixture::Files history = MediaFixture::historyDb({
        {"https://a.example.com/", "A page", utc(2024, 1, 1, 8, 0, 0)},
        {"https://b.example.com/", "=HYPERLINK(\"x\")", utc(2024, 1, 2, 9, 0, 0)},
    });
    QVERIFY(photos.ok && memos.ok && bookmarks.ok && history.ok);

    Options o;
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    // The record files come first and the media files are added to them. Contents differ by size,
    // date or tag where possible, since an exported file is matched with its source by its bytes.
    o.files << File(kCameraRoll, "Media/PhotoData/Photos.sqlite", photos.db)
            << File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0001.JPG", MediaFixture::jpeg("2019:01:01 01:01:01", 900))
            << File(kCameraRoll, "Media/DCIM/100APPLE/IMG_0003.MOV",
                    QByteArray("\0\0\0\x14" "ftypqt  ", 12) + QByteArray(2000, 'm'))
            << File(kMedia, "Media/PhotoStreamsData/123456789/100APPLE/IMG_0100.JPG", MediaFixture::jpeg("", 700))
            << File(kCameraRoll, "Media/PhotoData/Sync/100SYNCD/IMG_0300.JPG",
                    MediaFixture::jpeg("2018:08:08 08:08:08", 500))
            << File(kApp, "Documents/a.jpg", MediaFixture::jpeg("2017:07:07 07:07:07"))
            << File(kApp, "Documents/clip.mp4", QByteArray("\0\0\0\x18" "ftypmp42", 12) + "mdat")
            << File(kApp, "Documents/song.m4a", audio("song"))
            << File(kApp, "Documents/report.pdf", "%PDF-1.4 report")
            << File(kMemos, "Recordings/CloudRecordings.db", memos.db)
            << File(kMemos, "Recordings/20230101 101010-AAAA.m4a", audio("A"))
            << File(kHome, "Library/Safari/Bookmarks.db", bookmarks.db)
            << File(kHome, "Library/Safari/History.db", history.db);
    const Result r = write(m_dir.filePath(QStringLiteral("backups")), o);
    QVERIFY(r.ok);

    m_backup.reset(new CiTunesBackup);
    QVERIFY(m_backup->parseFromPath(r.path));
    m_backup->setTmpPathForRecovery(m_dir.filePath(QStringLiteral("work")));
    m_store.reset(new VqBackup);
    // The set is filled from all the data types, so that the collection is not narrowed to some of
    // them. Types that share a value fall together in the set.
    QSet<int> cloudKinds;
    for (int k = 0; k < DT_Count; ++k)
        cloudKinds << CiTunesBackup::cloudTypeOf(k);
    QVERIFY(m_backup->collectDatas(m_store.get(), nullptr, cloudKinds, true));

    // A note with pictures, as the notes reader makes them from attachments.
    // Stored as a plain backup stores files: a hashed name without extension.
    const QString attached = m_dir.filePath(QStringLiteral("work/4f1c0a9e2b7d"));
    QImage sketch(8, 8, QImage::Format_RGB32);
    sketch.fill(Qt::red);
    // The format is named because save() would otherwise take it from the file's ending, and this
    // name has none. The notes check later expects the exported picture to end in ".png" all the
    // same.
    QVERIFY(sketch.save(attached, "PNG"));
    // The slash in the title must turn into "_" in the file names, and the sort value set below
    // must become the modification time of the page.
    auto* note = new VqNoteItem({"Trip / plans", "2023-03-08 10:00:00", "2023-03-09 10:00:00", "Notes", ""});
    note->setSortValue(2, utc(2023, 3, 9, 10, 0, 0));
    // Three pieces cover the cases of a note: text, a picture held in memory, and a picture that
    // is a file of the backup.
    for (int i = 0; i < 3; ++i) {
        auto* piece = new VqNoteItem::NotePiece;
        piece->type = i == 0 ? 0 : 1;
        piece->text = QStringLiteral("Pack <boots> & maps\nsecond line");
        if (i == 1)
            piece->picture = QImage(4, 4, QImage::Format_RGB32);
        // The pixels of a new QImage are uninitialised, so it is filled before use.
        if (i == 1)
            piece->picture.fill(Qt::blue);
        if (i == 2) {
            // A picture piece carries the attachment's own name.
            piece->text = QStringLiteral("Beach/day");
            piece->fileName = attached;
        }
        note->addNotePiece(piece);
    }
    m_store->createVqData(DT_Note)->addItem(note);

    // Everything marked, as "Recover" does with the checked rows.
    for (int k = 0; k < DT_Count; ++k) {
        // A type without rows is left out of m_kinds and thus not exported. It does not go
        // unnoticed, as everyKindReadsBack() demands marked rows for each type.
        VqData* data = m_store->getVqData(k);
        if (!data)
            continue;
        for (int i = 0; i < data->allCount(0); ++i)
            data->setRecover(data->at(i, false), true);
        if (data->recoverCount() > 0)
            m_kinds << k;
    }
    // Neither "out" nor the folder in it is made here; the exporter has to create the whole path,
    // including a name with a space.
    m_out = m_dir.filePath(QStringLiteral("out/Test iPhone"));
    CBackupExporter exporter;
    m_ok = exporter.exportBackup(m_store.get(), QDir(m_out), &m_progress, m_kinds);
    m_error = exporter.lastError();
    m_written = exporter.writtenFiles();
    m_written.sort();
    QCOMPARE(exporter.filesWritten(), m_written.size());
    // The byte count is checked against the sizes on disk, so each reported file has to exist with
    // its full length by the time the export returns.
    qint64 bytes = 0;
    for (const QString& f : m_written)
        bytes += QFileInfo(f).size();
    QCOMPARE(exporter.bytesWritten(), bytes);
}

void TstExport::cleanupTestCase()
{
    m_store.reset();
    m_backup.reset();
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

QStringList TstExport::kindFiles(int kind) const
{
    return filesUnder(m_out + QLatin1Char('/') + VqBackup::dataTypeName(kind));
}

void TstExport::everyKindReadsBack_data()
{
    QTest::addColumn<int>("kind");
    for (int k = 0; k < DT_Count; ++k)
        QTest::newRow(qPrintable(VqBackup::dataTypeName(k))) << k;
}

void TstExport::everyKindReadsBack()
{
    QFETCH(int, kind);
    // The run as a whole: success, every file told, the callback's protocol.
    QVERIFY2(m_ok, qPrintable(m_error));
    QVERIFY(m_error.isEmpty());
    // Both lists are sorted. A file left on disk but not reported fails this as surely as a
    // reported file that is missing.
    QCOMPARE(filesUnder(m_out), m_written);
    QCOMPARE(m_progress.ranges, 1);
    QVERIFY(m_progress.rangeBeforeAdvance);
    QCOMPARE(m_progress.finished, 1);
    QVERIFY(!m_progress.advanceAfterFinish);
    // The steps may fall short of the range by less than one and may exceed it only by a rounding
    // error. With a range of 40, a total of 39.5 passes, while 39 and 40.1 fail.
    QVERIFY(m_progress.total <= m_progress.range() + 1e-6 && m_progress.total > m_progress.range() - 1.0);

    VqData* data = m_store->getVqData(kind);
    QVERIFY2(data && data->recoverCount() > 0, "the fixture has no rows of this kind");
    const QList<VqAbstractItem*> marked = data->recoverItems();
    const QStringList files = kindFiles(kind);
    QString fault;

    if (isFileDataType(kind) || kind == DT_Voicemail || kind == DT_VoiceMemo) {
        // Originals: same bytes, the device's name, the item's date.
        QCOMPARE(files.size(), marked.size());
        // Files are looked up by content, so that the name can then be checked on its own.
        // Together with the equal counts above, this shows that each marked row has its file.
        QHash<QByteArray, QString> byContent;
        for (const QString& f : files)
            byContent.insert(sha(readAll(f)), f);
        for (VqAbstractItem* row : marked) {
            auto* item = dynamic_cast<VqFileItem*>(row);
            QVERIFY(item);
            const QString out = byContent.value(sha(readAll(item->filePath())));
            QVERIFY2(!out.isEmpty(), qPrintable(item->value(0)));
            // For these two kinds only the beginning of the name is fixed by the row, as an ending
            // may follow the title.
            if (kind == DT_Voicemail || kind == DT_VoiceMemo)
                QVERIFY2(QFileInfo(out).fileName().startsWith(item->value(0)), qPrintable(out));
            else
                QCOMPARE(QFileInfo(out).fileName(), item->value(0));
            const QDateTime date = item->sortValue(kind == DT_Voicemail || kind == DT_VoiceMemo ? 1 : 2).toDateTime();
            // An item without a date hands on the modification time of its source file. The
            // comparison is made in whole seconds, because a stored date and a file system may
            // differ in precision.
            const QDateTime expected = date.isValid() ? date : QFileInfo(item->filePath()).lastModified();
            QCOMPARE(QFileInfo(out).lastModified().toMSecsSinceEpoch() / 1000, expected.toMSecsSinceEpoch() / 1000);
        }
        // The folder is named after the app, which is the part of the file's domain behind
        // "AppDomain-".
        if (isAppDataType(kind))  // each in its app's folder
            for (const QString& f : files)
                QCOMPARE(QFileInfo(f).dir().dirName(), QStringLiteral("com.example.camera"));
        return;
    }

    if (kind == DT_Contact) {
        const QString dir = m_out + QStringLiteral("/Contacts/");
        QCOMPARE(files.size(), marked.size() + 2);  // a card each, all cards, the table
        const QList<QList<Prop>> cards =
            components(contentLines(readAll(dir + QStringLiteral("Contacts.vcf")), &fault), "VCARD", &fault);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(cards.size(), marked.size());
        QStringList names;
        for (const QList<Prop>& card : cards) {
            QCOMPARE(propValue(card, "VERSION"), QString("3.0"));
            names << propValue(card, "FN");
        }
        QVERIFY(names.contains("John Appleseed"));
        QVERIFY(names.contains("ACME Corp"));
        // names was filled card by card, so a position in it is also the position of the card. The
        // contains() check above keeps indexOf() from giving -1 here.
        const QList<Prop>& john = cards.at(names.indexOf("John Appleseed"));
        // Read raw, since N consists of five parts and the empty ones must keep their semicolons:
        // family name, given name and three empty parts. ADR below has seven, of which the first
        // two are empty.
        QCOMPARE(propValue(john, "N", true), QString("Appleseed;John;;;"));
        QVERIFY(findProp(john, "TEL", "+1 555 0100"));
        QCOMPARE(findProp(john, "TEL", "+1 555 0100")->params, QString(";TYPE=VOICE,CELL"));
        QCOMPARE(findProp(john, "TEL", "+1 555 0101")->params, QString(";TYPE=VOICE,WORK"));
        QCOMPARE(findProp(john, "EMAIL", "john@example.com")->params, QString(";TYPE=INTERNET,HOME"));
        QCOMPARE(propValue(john, "ADR", true), QString(";;1 Infinite Loop;Cupertino;CA;95014;USA"));
        QCOMPARE(propValue(john, "NOTE"), QString("Met at WWDC"));
        QCOMPARE(propValue(john, "NICKNAME"), QString("Johnny"));
        QCOMPARE(propValue(john, "BDAY"), QString("2000-01-02"));
        for (const QList<Prop>& card : cards) {
            // The photo is base64 text broken over many lines, which contentLines() has already
            // joined. Only cards that have a photo are tested, and it must decode to a real image.
            const QString photo = propValue(card, "PHOTO", true);
            if (!photo.isEmpty())
                QVERIFY(!QImage::fromData(QByteArray::fromBase64(photo.toLatin1())).isNull());
        }
        // One card per file beside the combined one.
        for (const QString& f : files) {
            if (!f.endsWith(".vcf") || f.endsWith("/Contacts.vcf"))
                continue;
            QString oneFault;
            QCOMPARE(components(contentLines(readAll(f), &oneFault), "VCARD", &oneFault).size(), 1);
            QVERIFY2(oneFault.isEmpty(), qPrintable(oneFault));
        }
        QVERIFY(QFile::exists(dir + "John Appleseed.vcf"));
        const QList<QStringList> rows = parseCsv(readAll(dir + QStringLiteral("Contacts.csv")), &fault);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(rows.size(), marked.size() + 1);
        return;
    }

    if (kind == DT_Calendar || kind == DT_Reminder) {
        QCOMPARE(files.size(), 1);
        const QList<QList<Prop>> items = components(contentLines(readAll(files.first()), &fault),
                                                    kind == DT_Calendar ? "VEVENT" : "VTODO", &fault);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(items.size(), marked.size());
        // Entries and rows are compared by position, so the writer must keep the order of
        // recoverItems().
        for (int i = 0; i < items.size(); ++i) {
            const QList<Prop>& c = items.at(i);
            QVERIFY(!propValue(c, "UID").isEmpty());
            QVERIFY(!propValue(c, "DTSTAMP").isEmpty());
            QCOMPARE(propValue(c, "SUMMARY"), marked.at(i)->value(0));
            const QDateTime when = marked.at(i)->sortValue(1).toDateTime();
            const QString key = kind == DT_Calendar ? "DTSTART" : "DUE";
            if (when.isValid()) {
                // The quoted Z in the format is matched as a plain letter and sets no zone. The
                // digits are first taken as local time; setTimeSpec() then declares the same
                // digits to be UTC.
                QDateTime written = QDateTime::fromString(propValue(c, key), "yyyyMMdd'T'HHmmss'Z'");
                written.setTimeSpec(Qt::UTC);
                QCOMPARE(written.toSecsSinceEpoch(), when.toSecsSinceEpoch());
            }
        }
        return;
    }

    // Pages and tables: every page parses and every relative link leads to
    // a file of the export.
    QStringList pages;
    QString allText;
    QStringList allRaw;
    for (const QString& f : files) {
        if (!f.endsWith(".html"))
            continue;
        pages << f;
        QStringList links;
        allText += readPage(f, &links, &allRaw, &fault);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        for (const QString& l : links) {
            // A link is resolved against the folder of its page, as a browser does it.
            const QString target = QFileInfo(f).dir().filePath(l);
            QVERIFY2(QFileInfo(target).isFile(), qPrintable(l));
            // The canonical path has ".." and symbolic links resolved, so a link that leaves the
            // export is caught. The added slash keeps a neighbour such as "Test iPhone2" from
            // passing as "Test iPhone".
            QVERIFY(QFileInfo(target).canonicalFilePath().startsWith(QFileInfo(m_out).canonicalFilePath() + "/"));
        }
    }

    if (kind == DT_Message || kind == DT_WhatsApp) {
        QCOMPARE(pages.size(), marked.size());
        int messages = 0;
        QSet<QByteArray> sources;
        for (VqAbstractItem* row : marked) {
            if (auto* sms = dynamic_cast<VqSMSItem*>(row)) {
                for (VqSMSChat* c : sms->detailContent()->chats()) {
                    // Each entry counts towards the rows of the table, but only ordinary messages
                    // with text have to appear on the page.
                    ++messages;
                    if (c->itemType() == VqSMSChat::Message && !c->content().isEmpty())
                        QVERIFY2(allText.contains(c->content()), qPrintable(c->content()));
                    // An attachment whose file is not in the backup cannot be copied, so it is not
                    // expected either.
                    for (VqSMSPiece* p : c->pieces())
                        if (QFileInfo(p->filePath()).isFile())
                            sources << sha(readAll(p->filePath()));
                }
            } else if (auto* wa = dynamic_cast<VqWhatsappItem*>(row)) {
                for (VqWhatsappMsg* m : wa->detailContent()->messages()) {
                    ++messages;
                    if (!m->content().isEmpty())
                        QVERIFY2(allText.contains(m->content()), qPrintable(m->content()));
                    if (QFileInfo(m->media()).isFile())
                        sources << sha(readAll(m->media()));
                }
            }
        }
        // Without this, two empty sets would compare as equal below and the copying of attachments
        // would go untested.
        QVERIFY2(!sources.isEmpty(), "the fixture's conversations have attachments");
        QSet<QByteArray> copied;
        for (const QString& f : files)
            if (!f.endsWith(".html") && !f.endsWith(".csv"))
                copied << sha(readAll(f));
        // Sets of hashes are compared, so an attachment used in two messages counts once on either
        // side, and a copied file that belongs to no message fails the test.
        QCOMPARE(copied, sources);
        const QString csv = m_out + '/' + VqBackup::dataTypeName(kind) + '/' + VqBackup::dataTypeName(kind) + ".csv";
        const QList<QStringList> rows = parseCsv(readAll(csv), &fault);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(rows.size(), messages + 1);
        return;
    }

    if (kind == DT_Note) {
        QCOMPARE(pages.size(), marked.size());
        int texts = 0;
        for (const QString& f : files)
            texts += f.endsWith(".txt") ? 1 : 0;
        QCOMPARE(texts, marked.size());
        const QString dir = m_out + QStringLiteral("/Notes/");
        QVERIFY(QFile::exists(dir + "Trip _ plans.html"));
        QVERIFY(QString::fromUtf8(readAll(dir + "Trip _ plans.txt")).contains("Pack <boots> & maps\nsecond line"));
        QVERIFY(allText.contains("Pack <boots> & maps"));
        const QStringList pictures = filesUnder(dir + "Trip _ plans files");
        QCOMPARE(pictures.size(), 2);
        // Equal bytes show that the picture was copied and not saved anew. Its name comes from the
        // piece's text, "Beach/day", with the slash replaced, and not from the hashed name in the
        // backup.
        QCOMPARE(readAll(dir + "Trip _ plans files/Beach_day.png"), readAll(m_dir.filePath("work/4f1c0a9e2b7d")));
        for (const QString& p : pictures)
            QVERIFY(!QImage(p).isNull());
        QCOMPARE(QFileInfo(dir + "Trip _ plans.html").lastModified(), utc(2023, 3, 9, 10, 0, 0));
        return;
    }

    // Call history and Safari: one table as CSV and as a page.
    QCOMPARE(files.size(), 2);
    QCOMPARE(pages.size(), 1);
    const QList<QStringList> rows = parseCsv(readAll(files.filter(".csv").value(0)), &fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(rows.size(), marked.size() + 1);
    // The first row holds the column titles, so row i of the store is row i + 1 of the table.
    for (int i = 0; i < marked.size(); ++i)
        QCOMPARE(rows.at(i + 1).value(1), marked.at(i)->value(1));
    // The raw links are used because a script address is not relative and so is missing from
    // links.
    for (const QString& link : allRaw)
        QVERIFY2(link.startsWith("https://"), qPrintable(link));  // no script addresses as links
    if (kind == DT_SafariHistory) {
        // The leading apostrophe makes a spreadsheet show the title as text instead of running it
        // as a formula.
        bool guarded = false;
        for (const QStringList& row : rows)
            guarded |= row.value(0) == "'=HYPERLINK(\"x\")";
        QVERIFY2(guarded, "a title that a spreadsheet would run is quoted");
    }
}

void TstExport::stopKeepsWhatWasWritten()
{
    QVERIFY(m_progress.advances > 8);
    const QString out = m_dir.filePath(QStringLiteral("stopped"));
    // Stops halfway through the steps of the full run: if that took 40, the 20th call returns
    // false and the exporter must not make a 21st. It still has to call finish() once.
    Recorder progress(m_progress.advances / 2);
    CBackupExporter exporter;
    QVERIFY(!exporter.exportBackup(m_store.get(), QDir(out), &progress, m_kinds));
    QVERIFY(exporter.wasStopped());
    // A stop that was asked for is not an error, so it leaves no message although exportBackup()
    // returns false.
    QVERIFY(exporter.lastError().isEmpty());
    QCOMPARE(progress.advances, m_progress.advances / 2);  // nothing more after the stop
    QCOMPARE(progress.finished, 1);
    QStringList written = exporter.writtenFiles();
    written.sort();
    QVERIFY(!written.isEmpty());
    QVERIFY(written.size() < m_written.size());
    // What is on disk is exactly what was told, and each of those is whole.
    QCOMPARE(filesUnder(out), written);
    for (const QString& f : written) {
        // Swaps the root folder, so that the same file of the full run is found.
        const QString full = m_out + f.mid(out.size());
        // Tables, calendars and the combined cards gather many rows and may differ from the full
        // run after a stop. They and the pages are left out, and the bytes of the remaining files
        // must agree.
        if (!f.endsWith(".csv") && !f.endsWith(".ics") && !f.contains("/Contacts/Contacts.vcf")
            && !f.endsWith(".html"))
            QCOMPARE(readAll(f), readAll(full));
    }
}

// diskFull is what diskWasFull() must answer. Reaching the file size limit counts as a full disk,
// whereas a plain write error and a folder that cannot be made do not.
void TstExport::failedWritesAreReported_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("disk full after 3 kB") << "enospc" << true;
    QTest::newRow("file size limit of the process") << "rlimit" << true;
    QTest::newRow("folder under a file") << "notdir" << false;
    QTest::newRow("write error") << "eio" << false;
}

void TstExport::failedWritesAreReported()
{
    QFETCH(QString, mode);
    QFETCH(bool, diskFull);
    QString out = m_dir.filePath(QStringLiteral("failed-") + mode);
    CBackupExporter exporter;
    qint64 budget = 3000;
    if (mode == "enospc" || mode == "eio")
        exporter.setWriteHook([&budget, mode](int fd, const char* data, unsigned long size) -> long {
            if (budget <= 0) {
                errno = mode == "enospc" ? ENOSPC : EIO;
                return -1;
            }
            const long n = long(qMin<qint64>(budget, qint64(size)));  // a short write first, as a full disk does
            budget -= n;
            return long(::write(fd, data, size_t(n)));
        });
    if (mode == "notdir") {
        // A plain file now stands where the parent folder should be. Making a folder below it
        // fails even for root, which missing permissions would not ensure.
        QFile blocker(out);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        out += QStringLiteral("/inside");
    }
    Recorder progress;
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    if (mode == "rlimit") {
        // By default this signal ends the process when a write goes past the limit. Once it is
        // ignored, the write fails with an error that the exporter can report.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // The limit holds for each file separately. Only the soft limit is lowered, because an
        // ordinary process may raise it again up to the hard one.
        small.rlim_cur = 1500;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const bool ok = exporter.exportBackup(m_store.get(), QDir(out), &progress, m_kinds);
    // Restored before the checks, since a failing QVERIFY leaves the function at once and the
    // limit would stay in force for the tests that follow.
    if (mode == "rlimit")
        setrlimit(RLIMIT_FSIZE, &saved);

    QVERIFY(!ok);
    QVERIFY(!exporter.wasStopped());
    QVERIFY(!exporter.lastError().isEmpty());
    QCOMPARE(exporter.diskWasFull(), diskFull);
    QCOMPARE(progress.finished, 1);
    if (mode == "notdir") {
        QCOMPARE(exporter.filesWritten(), 0);
        QVERIFY2(exporter.lastError().contains("inside"), qPrintable(exporter.lastError()));
        // No export folder exists in this case, so the checks on files below do not apply.
        return;
    }
    QVERIFY2(exporter.lastError().contains(QStringLiteral("%1 file(s) written").arg(exporter.filesWritten())),
             qPrintable(exporter.lastError()));
    // No cut-off file is left behind as if it were whole.
    QStringList written = exporter.writtenFiles();
    written.sort();
    QCOMPARE(filesUnder(out), written);
    QVERIFY(written.size() < m_written.size());
    // These are plain copies of the originals, so each one reported as written must equal that of
    // the full run byte for byte.
    for (const QString& f : written)
        if (f.contains("/Camera Roll/"))
            QCOMPARE(readAll(f), readAll(m_out + f.mid(out.size())));
}

// Sources that cannot be copied are skipped with the reason in the log, in
// the order they come, and the rest is exported: a file the backup lacks
// (missing, a FIFO, a folder) takes no name, a file refused as a link keeps
// the name it was given, so the next file of that name is numbered.
void TstExport::unreadableSourcesAreSkippedAndTold()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/folder")));
    QVERIFY(QFile(src + QStringLiteral("/regular")).open(QIODevice::WriteOnly));
    {
        QFile f(src + QStringLiteral("/regular"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("regular bytes") == 13);
    }
    QCOMPARE(::mkfifo(QFile::encodeName(src + QStringLiteral("/fifo")).constData(), 0600), 0);
    QVERIFY(QFile::link(src + QStringLiteral("/regular"), src + QStringLiteral("/link")));
    const QDateTime stamp(QDate(2021, 4, 5), QTime(6, 7, 8), Qt::UTC);
    {
        // The date is set after the content, because writing would change it again.
        QFile f(src + QStringLiteral("/regular"));
        QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    VqBackup store;
    VqData* docs = store.createVqData(DT_AppDocument);
    auto* app = new VqFileItem({"App", "", ""}, VqFileItem::Folder, QString());
    docs->addItem(app);
    // All five items bear the same name and come in the order the log is checked in below. Only
    // the last one has a source that can be copied.
    for (const char* source : {"missing", "fifo", "folder", "link", "regular"})
        docs->addSubItem(app, new VqFileItem({"same.txt", "", ""}, VqFileItem::Other, src + '/' + source, 13));
    // Only the app's row is marked, after its files have been added; the test counts on them being
    // exported along with it.
    docs->setRecover(app, true);

    const QString log = tmp.filePath(QStringLiteral("export.log"));
    // The log goes to a file of its own, so that the lines counted below come from this export
    // alone. It is switched back before the first check, because a failing check would leave the
    // log in a folder that is deleted on return.
    SetLogfile2(log.toLocal8Bit().constData(), 0x500000);
    const QString out = tmp.filePath(QStringLiteral("out"));
    CBackupExporter exporter;
    exporter.exportBackup(&store, QDir(out), nullptr, {DT_AppDocument});
    SetLogfile2(m_dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    QVERIFY2(exporter.lastError().startsWith(QStringLiteral("4 item(s) could not be read from the backup and were left out; "
                                                            "the others were written. First: same.txt: the file is not "
                                                            "in the backup")),
             qPrintable(exporter.lastError()));
    const QStringList written = exporter.writtenFiles();
    QCOMPARE(written.size(), 1);
    // The number shows which items took a name. Had the link taken none, this would be "same.txt";
    // had all four before it taken one, it would be "same (5).txt".
    QCOMPARE(QFileInfo(written.first()).fileName(), QStringLiteral("same (2).txt"));
    QCOMPARE(readAll(written.first()), QByteArray("regular bytes"));
    // No date on the item: the source's own.
    QCOMPARE(QFileInfo(written.first()).lastModified().toUTC(), stamp);

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList told;
    // The offset 19 is the length of "Item not exported: ", so what remains is the name and the
    // reason.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.contains("Item not exported: "))
            told << QString::fromUtf8(line.mid(line.indexOf("Item not exported: ") + 19));
    QCOMPARE(told.size(), 4);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(told.at(i), QStringLiteral("same.txt: the file is not in the backup"));
    QVERIFY2(told.at(3).endsWith(QStringLiteral("it is not a regular file (a link, FIFO or device).")),
             qPrintable(told.at(3)));
}

void TstExport::hostileNamesStayInside()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(src));
    // Each name tries one way to leave the folder or to be refused by a file system. Two are too
    // long in different ways: 300 letters and ".pdf" make 304 bytes, while the 90 repeated
    // characters take 4 bytes each in UTF-8, 364 with the ending, yet only 184 UTF-16 units. A
    // limit counted in QChars would let the second pass.
    const QStringList names = {
        "../../etc/passwd", "..", ".", "", "a/b\\c:d*e?f\"g<h>i|j.txt", QString("ctl\x01\x1f\n\x7f.txt"),
        "CON.txt", QString(300, 'x') + ".pdf", "same.txt", "SAME.txt", "same.txt", ".bashrc", "trailing. . ",
        QString::fromUtf8("\xF0\x9D\x84\x9E").repeated(90) + ".txt", QString("bad") + QChar(0xDC00) + "surrogate.txt",
        "App Documents"};
    VqBackup store;
    VqData* docs = store.createVqData(DT_AppDocument);
    auto* app = new VqFileItem({"../../App", "", ""}, VqFileItem::Folder, QString());
    docs->addItem(app);
    QSet<QByteArray> contents;
    for (int i = 0; i < names.size(); ++i) {
        const QString path = src + QStringLiteral("/f%1").arg(i);
        // Each file gets bytes of its own, so that it can be recognised after the export whatever
        // name it was given.
        const QByteArray bytes = QByteArray("content ") + QByteArray::number(i);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        contents << bytes;
        docs->addSubItem(app, new VqFileItem({names.at(i), "", ""}, VqFileItem::Other, path, bytes.size()));
    }
    docs->setRecover(app, true);
    // A conversation whose name and attachment climb out of the folder.
    VqData* messages = store.createVqData(DT_Message);
    auto* group = new VqSMSChatGroup;
    auto* chat = new VqSMSChat;
    chat->setContent("</div><script>alert(1)</script>");
    // Besides climbing out, the name holds "#" and "?", which would cut a link short if the page
    // did not encode them.
    auto* piece = new VqSMSPiece("image/jpeg", QByteArray(), "../../evil#1?.jpg");
    piece->setFilePath(src + "/f0");
    chat->addPiece(piece);
    group->addChat(chat);
    auto* thread = new VqSMSItem({"../../../Thread", "", ""}, group);
    messages->addItem(thread);
    messages->setRecover(thread, true);

    // Something already in the folder: a link named like a kind's folder.
    const QString out = tmp.filePath(QStringLiteral("out"));
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(out) && QDir().mkpath(outside));
    // The link leads to a folder beside the export. Writing the documents through it would put
    // them outside, which the empty folder is checked for afterwards.
    QVERIFY(QFile::link(outside, out + "/" + VqBackup::dataTypeName(DT_AppDocument)));

    CBackupExporter exporter;
    QVERIFY2(exporter.exportBackup(&store, QDir(out), nullptr, {DT_AppDocument, DT_Message}),
             qPrintable(exporter.lastError()));
    QVERIFY(filesUnder(outside).isEmpty());
    // The root is made canonical as well, because the temporary folder may itself be reached
    // through a link and the prefix would then not match.
    const QString root = QFileInfo(out).canonicalFilePath() + "/";
    QSet<QByteArray> exported;
    QHash<QString, QSet<QString>> perDir;
    for (const QString& f : exporter.writtenFiles()) {
        QVERIFY2(QFileInfo(f).canonicalFilePath().startsWith(root), qPrintable(f));
        QVERIFY(!QFileInfo(f).isSymLink());
        const QString rel = f.mid(out.size() + 1);
        for (const QString& part : rel.split('/')) {
            QVERIFY2(part != "." && part != ".." && !part.isEmpty() && !part.startsWith('.'), qPrintable(rel));
            // 255 bytes is the usual limit for one name on Linux file systems, so it is the UTF-8
            // form that is measured.
            QVERIFY2(part.toUtf8().size() <= 255, qPrintable(rel));
            for (QChar c : part)
                QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f && !QString("\\:*?\"<>|").contains(c),
                         qPrintable(rel));
        }
        // Names are compared without regard to case within each folder, since "same.txt" and
        // "SAME.txt" would be one file on a file system that ignores case.
        QVERIFY2(!perDir[QFileInfo(f).path()].contains(QFileInfo(f).fileName().toCaseFolded()), qPrintable(f));
        perDir[QFileInfo(f).path()] << QFileInfo(f).fileName().toCaseFolded();
        if (!f.endsWith(".html") && !f.endsWith(".csv"))
            exported << readAll(f);
    }
    // Sixteen names and three more files make 19, so no item was dropped or written over another.
    QCOMPARE(exporter.filesWritten(), names.size() + 3);  // the files, the page, its picture, the table
    // The conversation's picture has the bytes of the first file, which a set holds only once, so
    // it does not disturb the count.
    QCOMPARE(exported.intersect(contents).size(), contents.size());
    QStringList fileNames;
    for (const QString& f : exporter.writtenFiles())
        fileNames << QFileInfo(f).fileName();
    // The numbering ignores case and goes on across it: "same.txt" comes first, "SAME.txt" gets
    // (2) and the second "same.txt" gets (3).
    for (const char* expected : {"_CON.txt", "same.txt", "SAME (2).txt", "same (3).txt", "_bashrc", "Unknown"})
        QVERIFY2(fileNames.contains(expected), expected);

    QStringList links, raw;
    QString fault;
    const QString page = exporter.writtenFiles().filter(".html").value(0);
    QVERIFY2(QFileInfo(page).path() == out + "/Messages", qPrintable(page));
    const QString text = readPage(page, &links, &raw, &fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // The tags come back as text only if the page escaped them; as real markup they would not be
    // among the characters that readPage() collects.
    QVERIFY(text.contains("</div><script>alert(1)</script>"));
    QCOMPARE(links.size(), 2);  // the picture and its link
    // Following the decoded link must lead to the copied picture, which shows that the name in the
    // page and the name on disk agree.
    QCOMPARE(readAll(QFileInfo(page).dir().filePath(links.first())), readAll(src + "/f0"));
}

QTEST_MAIN(TstExport)
#include "tst_export.moc"
