// Local times of stored dates as the system's own conversion gives them, in
// several time zones and across their changes; voicemail audio found by the
// message's row id exactly as named, with the size of its stored file; the
// recordings of both kinds whose stored files are missing, links or cut
// short, among many whole ones, each told as what it is.

#include "BackupFixture.h"
#include "MediaFixture.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"
#include "SqliteFixture.h"
#include "collect/CollectUtil.h"
#include "collect/EntryTable.h"

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace BackupFixture;

namespace {

// Checks collected dates, voicemail and voice memos against made-up backups, and the table that
// maps file entries to numbers. The date test sets a time zone for its own run and compares the
// converted times with Qt's. The two recording tests share one path: build a database, write a
// backup around it, load its manifest, collect into a store, then look the items up by name. What
// is expected there follows from file sizes, which differ from one recording to the next. The
// table test needs no backup.
class TimeZoneScope
{
public:
    // The old value is read in the initialiser list, before the body overwrites it. Whether the
    // variable was set is kept apart, because qgetenv gives an empty array both for an unset and
    // for an empty variable.
    explicit TimeZoneScope(const QByteArray& zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        // The order matters: the variable first, then tzset so that the C library reads it, then
        // the remembered offsets dropped.
        qputenv("TZ", zone);
        tzset();
        // Offsets remembered for the zone before would otherwise answer for the new one.
        Collect::forgetLocalOffsets();
    }
    // Puts the environment back however the test ends, as a failing check returns from the test
    // function and unwinds this object.
    ~TimeZoneScope()
    {
        // An empty TZ is not the same as none: empty means UTC to the C library, unset means the
        // machine's own zone.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
        Collect::forgetLocalOffsets();
    }

private:
    bool m_had;
    // Means something only when m_had is true.
    QByteArray m_old;
};

// Takes the wall clock in UTC, so the table's instants do not depend on the zone in force when the
// rows are built.
qint64 utcSeconds(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

} // namespace

class TstVoiceCollect : public QObject
{
    Q_OBJECT
private slots:
    void localTimesMatchTheSystem_data();
    void localTimesMatchTheSystem();
    void voicemailAudioIsFoundByRowId();
    void recordingFilesAsStored_data();
    void recordingFilesAsStored();
    void entryTableFindsEachEntry();
};

// The rows sit on the moment of a change, so that the day checked on either side has the old
// offset and the new one.
void TstVoiceCollect::localTimesMatchTheSystem_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("around");  // Unix seconds; a day either side is checked hour by hour
    struct Row {
        const char* name;
        const char* zone;
        qint64 around;
    };
    // Instants are in UTC: in Lord Howe clocks go back at 02:00 on 2 April at +11:00, which is
    // 15:00 on 1 April here, and land on 01:30 at +10:30.
    const Row rows[] = {
        {"Berlin, summer time begins", "Europe/Berlin", utcSeconds(2023, 3, 26, 1, 0, 0)},
        {"Berlin, summer time ends", "Europe/Berlin", utcSeconds(2023, 10, 29, 1, 0, 0)},
        {"New York, summer time ends", "America/New_York", utcSeconds(2022, 11, 6, 6, 0, 0)},
        {"Lord Howe, half-hour change", "Australia/Lord_Howe", utcSeconds(2023, 4, 1, 15, 0, 0)},
        {"Kolkata, no changes", "Asia/Kolkata", utcSeconds(2020, 6, 1, 0, 0, 0)},
        {"Berlin, start of the valid range", "Europe/Berlin", utcSeconds(1970, 1, 2, 0, 0, 0)},
        {"Berlin, end of the system's local times", "Europe/Berlin", utcSeconds(2037, 12, 31, 12, 0, 0)},
        {"New York, summer beyond 2037", "America/New_York", utcSeconds(2040, 7, 1, 0, 0, 0)},
        {"UTC", "UTC", utcSeconds(2024, 2, 29, 12, 0, 0)},
    };
    for (const Row& r : rows)
        QTest::newRow(r.name) << QByteArray(r.zone) << r.around;
}

void TstVoiceCollect::localTimesMatchTheSystem()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, around);
    // Must come before the first conversion, and lives until the test function returns.
    TimeZoneScope scope(zone);
    // Every quarter hour and a few odd seconds, so each hour is met both
    // fresh and remembered.
    for (qint64 t = around - 86400; t <= around + 86400; t += 900) {
        // The start of the quarter hour, a second later, and its last second, as 899 is one short
        // of the next step. Two days make 193 steps and so up to 579 instants a row.
        for (const qint64 s : {t, t + 1, t + 899}) {
            // The row at 2 January 1970 begins at t = 0: that instant is skipped, while 1 and 899
            // are still checked.
            if (s <= 0)
                continue;
            const QDateTime expected = QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toLocalTime();
            const QDateTime fromUnix = Collect::unixTime(QVariant(s));
            // The same instant counted from the other epoch, and as a floating-point number, so
            // both converters must agree on one result.
            const QDateTime fromMac = Collect::macTime(QVariant(double(s - Collect::kMacEpochOffset)));
            for (const QDateTime& got : {fromUnix, fromMac}) {
                QVERIFY2(got.isValid(), qPrintable(QString::number(s)));
                QCOMPARE(got.toSecsSinceEpoch(), s);
                QCOMPARE(got.date(), expected.date());
                QCOMPARE(got.time(), expected.time());
                // Date and time alone cannot tell a repeated hour apart: in Berlin on 29 October
                // 2023 both 00:30 and 01:30 UTC read 02:30, first at +2 and then at +1.
                QCOMPARE(got.offsetFromUtc(), expected.offsetFromUtc());
            }
        }
    }
}

// Five messages against six files beside the database, of which two are named exactly as a row id
// with the .amr ending, directly in the voicemail folder.
void TstVoiceCollect::voicemailAudioIsFoundByRowId()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SetLogfile2(dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    // Row ids have gaps and are inserted out of order, so an audio file matched by position
    // instead of by id would go to the wrong message.
    const SqliteFixture::Files db = SqliteFixture::build({
        {"CREATE TABLE voicemail (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, remote_uid INTEGER, date INTEGER, "
         "sender TEXT, callback_num TEXT, duration INTEGER, trashed_date INTEGER)"},
        {"INSERT INTO voicemail (ROWID, date, sender, duration, trashed_date) VALUES "
         "(1, 1700000001, '+1 555 0001', 10, 0), (2, 1700000002, '+1 555 0002', 20, 0), "
         "(3, 1700000003, '+1 555 0003', 30, 0), (12, 1700000012, '+1 555 0012', 40, 0), "
         "(7, 1700000007, '+1 555 0007', 50, 0)"},
    });
    QVERIFY(db.ok);
    const QString home = QStringLiteral("HomeDomain");
    Options o;
    o.files = {
        File(home, "Library/Voicemail/voicemail.db", db.db),
        File(home, "Library/Voicemail/1.amr", QByteArray("#!AMR\n") + QByteArray(100, 'a')),
        // Names that only look like a row's: not its audio.
        File(home, "Library/Voicemail/02.amr", QByteArray("#!AMR\n") + QByteArray(200, 'b')),
        File(home, "Library/Voicemail/old/3.amr", QByteArray("#!AMR\n") + QByteArray(300, 'c')),
        File(home, "Library/Voicemail/+7.amr", QByteArray("#!AMR\n") + QByteArray(700, 'g')),
        File(home, "Library/Voicemail/12.amr", QByteArray("#!AMR\n") + QByteArray(1200, 'd')),
        File(home, "Library/Voicemail/12.amr.bak", QByteArray(5, 'x')),
    };
    const Result r = write(dir.filePath(QStringLiteral("root")), o);
    QVERIFY(r.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(dir.filePath(QStringLiteral("work")));
    QVERIFY(backup.loadManifest());
    VqBackup store;
    QVERIFY(backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(DT_Voicemail)}, true));
    VqData* data = store.getVqData(DT_Voicemail);
    QVERIFY(data);
    // Messages without audio are kept, so the count is that of the rows and not of the files
    // found.
    QCOMPARE(data->allCount(0), 5);
    QMap<QString, VqFileItem*> bySender;
    data->setCurrentFolderIndex(-1);
    for (int i = 0; i < data->count(0); ++i) {
        auto* item = dynamic_cast<VqFileItem*>(data->at(i, false));
        QVERIFY(item);
        // Field 0 holds the sender, which is unique to each row here and so serves as the key.
        bySender.insert(item->value(0), item);
    }
    // Sizes are the 6 bytes of the header line plus the filling: 6 + 100 = 106 for row 1 and 6 +
    // 1200 = 1206 for row 12. A value of -1 stands for no audio expected.
    const QMap<QString, int> sizes = {{"+1 555 0001", 106}, {"+1 555 0002", -1}, {"+1 555 0003", -1},
                                      {"+1 555 0007", -1}, {"+1 555 0012", 1206}};
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        VqFileItem* item = bySender.value(it.key());
        QVERIFY2(item, qPrintable(it.key()));
        if (it.value() < 0) {
            QVERIFY2(item->filePath().isEmpty(), qPrintable(it.key()));
            QCOMPARE(item->size(), qint64(0));
        } else {
            QVERIFY2(!item->filePath().isEmpty(), qPrintable(it.key()));
            // The stored file is measured as well as the size the item reports, so a right number
            // with a wrong path fails too.
            QCOMPARE(QFileInfo(item->filePath()).size(), qint64(it.value()));
            QCOMPARE(item->size(), qint64(it.value()));
        }
    }
    CiTunesBackupManager::releaseInstance();
    // The log lies in the temporary folder, so it is closed before that folder is removed at the
    // end of the function.
    kal_log::closeLog();
}

void TstVoiceCollect::recordingFilesAsStored_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("voice memos") << int(DT_VoiceMemo);
    QTest::newRow("voicemail") << int(DT_Voicemail);
}

// Forty recordings: whole ones, and one each whose stored file is missing,
// a link to a file outside the backup, or cut to half its listed size. A
// memo without its audio is left out; a voicemail keeps its row without a
// file. What is missing and what is damaged are told apart, per kind.
void TstVoiceCollect::recordingFilesAsStored()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SetLogfile2(dir.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    const bool memos = kind == DT_VoiceMemo;
    const QString domain = memos ? QStringLiteral("AppDomainGroup-group.com.apple.VoiceMemos.shared")
                                 : QStringLiteral("HomeDomain");
    constexpr int kCount = 40;
    // Numbers of the three spoilt recordings, counted from 1 like the loop that makes them.
    enum { kMissing = 3, kLink = 17, kCut = 31 };
    QList<MediaFixture::Recording> recordings;
    QList<SqliteFixture::Statement> voicemail = {
        {"CREATE TABLE voicemail (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, date INTEGER, sender TEXT, "
         "duration INTEGER, trashed_date INTEGER)"}};
    QStringList paths;
    Options o;
    // Both kinds are prepared on each turn, though only the database of the kind under test is
    // built afterwards.
    for (int i = 1; i <= kCount; ++i) {
        paths << (memos ? QStringLiteral("Recordings/memo-%1.m4a").arg(i) : QStringLiteral("Library/Voicemail/%1.amr").arg(i));
        MediaFixture::Recording r;
        r.path = QStringLiteral("memo-%1.m4a").arg(i);
        // The same text is used as the voicemail's sender, so one lookup by name serves both
        // kinds.
        r.title = QStringLiteral("Recording %1").arg(i);
        r.date = QDateTime(QDate(2023, 5, 1), QTime(9, 0), Qt::UTC).addSecs(i * 60);
        r.duration = i;
        recordings << r;
        voicemail << SqliteFixture::Statement(
            "INSERT INTO voicemail (ROWID, date, sender, duration, trashed_date) VALUES (?, ?, ?, ?, 0)",
            {i, 1700000000 + i, QStringLiteral("Recording %1").arg(i), i});
        // The length grows with the number, 6 + 100 * i, so that an item joined to another
        // recording's file shows a wrong size.
        o.files << File(domain, paths.last(), QByteArray("#!AMR\n") + QByteArray(100 * i, 'a'));
    }
    const SqliteFixture::Files db = memos ? MediaFixture::cloudRecordingsDb(recordings) : SqliteFixture::build(voicemail);
    QVERIFY(db.ok);
    o.files << File(domain, memos ? "Recordings/CloudRecordings.db" : "Library/Voicemail/voicemail.db", db.db);
    const Result r = write(dir.filePath(QStringLiteral("root")), o);
    QVERIFY(r.ok);
    // Numbers start at 1 and the list at 0, hence the subtraction.
    auto stored = [&](int i) { return storedPath(r.path, domain, paths.at(i - 1)); };
    QVERIFY(QFile::remove(stored(kMissing)));
    const QString outside = dir.filePath(QStringLiteral("outside.amr"));
    // Copied before the original goes, so the link leads to a readable file with the right bytes:
    // being a link is the one thing wrong with it.
    QVERIFY(QFile::copy(stored(kLink), outside));
    QVERIFY(QFile::remove(stored(kLink)));
    QVERIFY(QFile::link(outside, stored(kLink)));
    QFile cut(stored(kCut));
    // Recording 31 keeps 50 * 31 = 1550 of its 6 + 3100 = 3106 bytes, while the manifest still
    // lists the full length.
    QVERIFY(cut.resize(50 * kCut));

    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(r.path));
    backup.setTmpPathForRecovery(dir.filePath(QStringLiteral("work")));
    QVERIFY(backup.loadManifest());
    VqBackup store;
    QVERIFY(backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(kind)}, true));
    VqData* data = store.getVqData(kind);
    QVERIFY(data);
    QMap<QString, VqFileItem*> byName;
    data->setCurrentFolderIndex(-1);
    for (int i = 0; i < data->count(0); ++i) {
        auto* item = dynamic_cast<VqFileItem*>(data->at(i, false));
        QVERIFY(item);
        byName.insert(item->value(0), item);
    }
    // The missing and the linked memo drop out, leaving 38 of 40; the one cut short stays in both
    // kinds.
    QCOMPARE(byName.size(), memos ? kCount - 2 : kCount);
    for (int i = 1; i <= kCount; ++i) {
        const QString name = QStringLiteral("Recording %1").arg(i);
        VqFileItem* item = byName.value(name);
        const bool unreadable = i == kMissing || i == kLink;
        if (memos && unreadable) {
            QVERIFY2(!item, qPrintable(name));
            continue;
        }
        QVERIFY2(item, qPrintable(name));
        // A cut file reports what is really there, 1550 bytes for number 31, not what the manifest
        // lists.
        const qint64 size = unreadable ? 0 : i == kCut ? 50 * i : 6 + 100 * i;
        QCOMPARE(item->size(), size);
        QCOMPARE(item->filePath().isEmpty(), unreadable);
        if (!unreadable)
            QCOMPARE(item->filePath(), QFileInfo(stored(i)).canonicalFilePath());
    }
    // Sorted as the collected lists are below, so the order in which files were met does not
    // matter.
    auto named = [&](std::initializer_list<int> which) {
        QStringList out;
        for (int i : which)
            out << domain + QLatin1Char('/') + paths.at(i - 1);
        std::sort(out.begin(), out.end());
        return out;
    };
    QStringList missing = backup.missingSources().value(kind);
    QStringList damaged = backup.damagedSources().value(kind);
    std::sort(missing.begin(), missing.end());
    std::sort(damaged.begin(), damaged.end());
    QCOMPARE(missing, named({kMissing}));
    // A link counts as damaged and not as missing, because something does stand at its stored
    // path.
    QCOMPARE(damaged, named({kLink, kCut}));
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
}

void TstVoiceCollect::entryTableFindsEachEntry()
{
    // Entries as the file list holds them: one array, addresses a fixed
    // stride apart, so their low bits repeat; the table grows past its first
    // size on the way.
    std::vector<BackupFileEntry> entries(20000);
    // Far too small for 20000 entries, so the table has to grow while it already holds some.
    Collect::EntryTable table(16);
    for (int i = 0; i < int(entries.size()); ++i)
        QVERIFY(table.insert(&entries[size_t(i)], i));
    QCOMPARE(table.size(), int(entries.size()));
    // An entry already there keeps its first value.
    QVERIFY(!table.insert(&entries[5], 99));
    // Null is refused as a key, and contains() below answers false for it.
    QVERIFY(!table.insert(nullptr, 1));
    for (int i = 0; i < int(entries.size()); ++i)
        QCOMPARE(table.find(&entries[size_t(i)]), i);
    BackupFileEntry other;
    // -1 means not found, which is why the values stored here start at 0.
    QCOMPARE(table.find(&other), -1);
    QVERIFY(!table.contains(nullptr));
    // A table that was never given a size or an entry must still answer a lookup.
    QCOMPARE(Collect::EntryTable().find(&other), -1);
}

QTEST_GUILESS_MAIN(TstVoiceCollect)
#include "tst_voicecollect.moc"
