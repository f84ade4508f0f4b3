// Times the whole scan of a large backup, every kind at once, as the review
// runs it (CiTunesBackup::collectDatas with no kind named), beside a warm
// read of the bytes of the same backup the scan reads, and the same scan of
// the same content encrypted beside the plain one.
//
// The backup is shaped like a phone's (built once with the test fixtures,
// kept in the keep-folder between runs): 24,862 files, 175,840 records kept.
// A camera roll of 20,000 photos of 16 to 112 KiB (1.2 GiB), each with a
// camera's EXIF block (first directory, EXIF and GPS directories, a
// thumbnail directory with its JPEG), three quarters of them known to the
// library and a quarter dated from their EXIF data alone; besides them
// about 127 MiB: sms.db of about 60 MiB (100,000 messages in 2,000 threads,
// texts of a phone's length) whose attachment table links 2,000 messages
// to their files in MediaDomain's Library/SMS/Attachments (pictures,
// videos, PDFs, contact cards, 16 KiB on average); WhatsApp's
// ChatStorage.sqlite with 1,000 media files where its rows say (and 3,000
// text messages in 40 chats); 440 documents in ten apps' containers; 207
// voicemails (voicemail.db and their .amr files); 201 voice memos
// (CloudRecordings.db and their recordings); 10,000 contacts, 36,948 calls
// and 5,000 notes (RecordFixture's bulk databases); a small database of the
// other kinds (calendar, reminders ...); and small app files of about
// 4.4 KiB each up to the file count. Written plain and encrypted (the
// fixture's key bag uses small iteration counts, so the password check is
// a small part). "--check <folder> <share>" builds only the plain backup
// with that share of everything and prints one scan's records by kind.
//
// Every step runs as a process of its own and is timed whole, from start to
// exit (wall time, and the process's user + system time from wait4), so
// every side pays for starting a process: the scan (this program with
// --scan: loading its libraries, opening the backup, the password where
// there is one, the file list, every kind) and the baseline, a plain C
// loop of open/read(2)/close in a C program of its own (bench_readbytes,
// linked with the C library alone) over the bytes the scan reads, as a traced run of it
// showed them (strace of its opens, reads and stats): the backup's own
// files and every database (with -wal and -shm) whole, and the first 16 KiB
// of each photo the library does not know; of the other photos and media
// files the plain scan only looks at the sizes. For information two more
// reads are timed: the same with the first 16 KiB of every photo, and every
// file whole in 1 MiB pieces (the old baseline). The folders have been read
// once before the first round, so every read is warm. Rounds alternate the
// order of the steps; the medians are compared. The scan's working folder is
// removed after each scan and the file system synced, outside the timing, so
// no step's write-back falls on the next.
//
// Prints each step's rounds (wall and cpu, with the machine's load), the
// medians, the ratios beside their goals (the plain scan at most 2 times the
// read of the bytes it reads; the encrypted scan at most 1.2 times the plain
// one), "met" or "MISSED" after each figure as printed, the records kept by
// kind, and the files and folders the encrypted scan wrote in its working
// folder (at most 2,000): counted as the scan ended with the store still
// alive, and in an untimed run of each scan every one counted as it was made
// (inotify), also those the scan removed again before its end. For memory:
// the scan process's resident memory before it opens the backup, its peak,
// and after the store and every scan object are gone (as the review's end
// would leave it), as is and after the hand-back (what the review's end
// hands back), with the goal of at most 16 MiB above the start, the latter
// split into anonymous memory (the heap) and pages of libraries and files
// the scan brought in; and a third backup with half of everything
// (photos, records, app files): the peak of its scan against the whole
// one's, with the goal that the peak grows no faster than the records
// kept. Exit code 0 once it ran (2 when the backup cannot be built or a
// scan fails). Arguments: the number of rounds (5 by default) and,
// optionally, a folder that keeps the built backups for later runs.

#include "ProgramHeap.h"
#include "BackupFixture.h"
#include "BenchMemory.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "HeapReturn.h"
#include "Log.h"
#include "BackupManifest.h"
#include "MediaFixture.h"
#include "RecordFixture.h"
#include "../tests/fixtures/TiffBytes.h"

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqRecords.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <malloc.h>
#include <poll.h>
#include <sys/inotify.h>
#include <atomic>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kPlainGoal = 2.0;      // scan / read of every file
constexpr double kEncryptedGoal = 1.2;  // encrypted scan / plain scan
constexpr int kWrittenGoal = 2000;      // files the encrypted scan leaves in its working folder
constexpr int kPhotos = 20000;
constexpr int kFilesInAll = 24862;
const char kPassword[] = "bench";

void syncDir(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// The records a kind keeps: each message of the message threads, each file
// of the kinds of files (the apps' kinds show them in a folder per app),
// each row of the other kinds.
int recordsOf(VqData* d, int type)
{
    if (isAppDataType(type))
        return d->listCount(false);
    if (type != DT_Message)
        return d->allCount(0);
    int n = 0;
    const int threads = d->allCount(0);
    for (int i = 0; i < threads; ++i)
        if (auto* thread = dynamic_cast<VqSMSItem*>(d->at(i, false)))
            n += thread->detailContent() ? thread->detailContent()->chats().size() : 0;
    return n;
}

// ---- child modes -------------------------------------------------------------

// Counts every file and folder created under a folder (and its new
// folders) while it lives: what a scan wrote during its run, also what it
// removed again before it ended. The folder itself may be removed and made
// again (the scan empties its working folder first): its parent is watched
// for that. Whatever is there at the end counts too, so a missed event
// cannot make the count smaller than what was left. Used in an untimed
// run only.
class CreationWatch
{
public:
    explicit CreationWatch(const QString& folder) : m_root(QDir::cleanPath(QDir(folder).absolutePath()))
    {
        QDir().mkpath(m_root);
        m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_fd < 0)
            return;
        m_parentWd = ::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(m_root).path()).constData(),
                                         IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        watch(m_root);
        m_thread = std::thread([this] { run(); });
    }
    ~CreationWatch() { stop(); }
    // Stops watching once the events so far are read, then counts what is
    // there and was not counted yet.
    void stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        watch(m_root);
    }
    int files() const { return m_files; }
    int folders() const { return m_folders; }

private:
    void watch(const QString& folder)
    {
        const int wd = m_fd < 0 ? -1
                                : ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                                      IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO);
        if (wd >= 0)
            m_paths[wd] = folder;
        // What was made in it before the watch stood.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            const QString path = it.next();
            seen(path, it.fileInfo().isDir() && !it.fileInfo().isSymLink());
        }
    }
    // Each path counts once; a folder is watched (and walked) again when it
    // is seen again, since it may have been removed and made anew.
    void seen(const QString& path, bool folder)
    {
        const bool fresh = !m_seen.contains(path);
        if (fresh) {
            m_seen.insert(path);
            ++(folder ? m_folders : m_files);
        }
        if (folder)
            watch(path);
    }
    void drain()
    {
        alignas(inotify_event) char buf[64 * 1024];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->wd == m_parentWd) {
                    if (e->len > 0 && QFileInfo(m_root).fileName() == QFile::decodeName(e->name))
                        watch(m_root);  // made again
                } else if (e->len > 0 && m_paths.contains(e->wd)) {
                    const QString path = m_paths[e->wd] + QLatin1Char('/') + QFile::decodeName(e->name);
                    if (e->mask & IN_MOVED_FROM) {
                        m_movedFrom[e->cookie] = path;
                    } else if ((e->mask & IN_MOVED_TO) && m_movedFrom.contains(e->cookie)) {
                        // A file written under one name and renamed into
                        // place is one file written: it keeps its count.
                        if (m_seen.remove(m_movedFrom.take(e->cookie)))
                            m_seen.insert(path);
                        seen(path, e->mask & IN_ISDIR);
                    } else {
                        seen(path, e->mask & IN_ISDIR);
                    }
                }
                p += sizeof(inotify_event) + e->len;
            }
    }
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, 1, 20);
            drain();
        }
        drain();
    }

    const QString m_root;
    int m_fd = -1;
    int m_parentWd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    QHash<int, QString> m_paths;
    QSet<QString> m_seen;
    QHash<quint32, QString> m_movedFrom;  // by the rename's cookie
    int m_files = 0;
    int m_folders = 0;
};


// Files and folders under a folder.
int entriesUnder(const QString& folder, int* folders)
{
    int n = 0;
    *folders = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            ++*folders;
        else
            ++n;
    }
    return n;
}

// --scan <backup> <working folder> [password]: the whole scan. Prints
// "name value" pairs: the records kept and those of each kind (k<kind>),
// the files and folders in the working folder once the scan ended (the
// store still alive, nothing of it cleaned up yet), the time freeing the
// store and the reader took (part of the wall time; the program frees them
// only when the review closes), and resident memory: before the backup is
// opened, the peak, after everything of the scan is gone, and after that
// with the C library's free memory given back (the hand-back the review asks for).
int scanMode(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetLogLevel(3);
    const long startKiB = statusKiB("VmRSS");
    const long startAnonKiB = statusKiB("RssAnon");
    int records = 0;
    QMap<int, int> kinds;
    int writtenFiles = 0;
    int writtenFolders = 0;
    QElapsedTimer freeing;
    // BENCH_SCAN_WATCH set (an untimed run): every file and folder the scan
    // creates in its working folder is counted as it is created.
    std::unique_ptr<CreationWatch> watch;
    if (qEnvironmentVariableIsSet("BENCH_SCAN_WATCH"))
        watch.reset(new CreationWatch(QString::fromLocal8Bit(argv[3])));
    int failed = 0;
    auto scanBody = [&]() -> int {
        auto backup = std::make_unique<CiTunesBackup>();
        if (!backup->parseFromPath(QString::fromLocal8Bit(argv[2])))
            return 2;
        if (argc > 4 && backup->checkPassword(QString::fromLocal8Bit(argv[4])) != CiTunesBackup::PasswordResult::Ok)
            return 2;
        backup->setTmpPathForRecovery(QString::fromLocal8Bit(argv[3]));
        if (!backup->loadManifest())
            return 2;
        auto store = std::make_unique<VqBackup>();
        if (!backup->collectDatas(store.get(), nullptr, {}, true))
            return 2;
        for (int type = 0; type < 256; ++type)
            if (VqData* d = store->getVqData(type)) {
                const int n = recordsOf(d, type);
                kinds[type] = n;
                records += n;
            }
        writtenFiles = entriesUnder(QString::fromLocal8Bit(argv[3]), &writtenFolders);
        if (watch) {
            watch->stop();
            std::printf("created_files %d created_folders %d ", watch->files(), watch->folders());
        }
        freeing.start();
        store.reset();
        backup.reset();
        return 0;
    };
    // On a thread of its own, as the program's scan job runs it: the
    // thread's heap is where the scan's own blocks live, as in the program,
    // and the process's main heap keeps only what outlives the scan.
    std::thread scanning([&] { failed = scanBody(); });
    scanning.join();
    if (failed)
        return failed;
    CiTunesBackupManager::releaseInstance();
    const qint64 freeMs = freeing.elapsed();
    const long peakKiB = statusKiB("VmHWM");
    const long afterKiB = statusKiB("VmRSS");
    HeapReturn::handBackNow();
    const long trimmedKiB = statusKiB("VmRSS");
    // What stays: the heap and other anonymous memory, or the pages of the
    // libraries and files the scan brought in.
    std::printf("trimmed_anon_kib %ld trimmed_file_kib %ld start_anon_kib %ld ", statusKiB("RssAnon"),
                statusKiB("RssFile"), startAnonKiB);
    std::printf("records %d peak_kib %ld free_ms %lld files %d folders %d start_kib %ld after_kib %ld trimmed_kib %ld",
                records, peakKiB, static_cast<long long>(freeMs), writtenFiles, writtenFolders, startKiB, afterKiB,
                trimmedKiB);
    for (auto it = kinds.constBegin(); it != kinds.constEnd(); ++it)
        std::printf(" k%d %d", it.key(), it.value());
    std::printf("\n");
    return 0;
}

// ---- the backup ----------------------------------------------------------------

// A TIFF structure written in one byte order.

// A directory: (tag, type, count, value or offset) per entry; values that
// do not fit in four bytes go to the data area at `area`.
struct Dir {
    struct E { quint16 tag, type; quint32 count; QByteArray data; quint32 value; };
    QVector<E> entries;
};

// "Exif\0\0" and a camera's TIFF structure: the first directory (camera,
// orientation, resolution, software, date, the EXIF and GPS pointers), an
// EXIF directory of 24 entries, a GPS directory of 9 and a thumbnail
// directory whose JPEG follows.
QByteArray cameraExif(int i, const QString& date)
{
    const bool big = i % 5 == 0;  // a fifth in big-endian order, as some cameras write
    auto text = [](const QString& t) { QByteArray b = t.toLatin1(); b += '\0'; return b; };
    auto rational = [&](quint32 n, quint32 d) { TiffBytes t{big, {}}; t.u32(n); t.u32(d); return t.b; };
    auto shortValue = [&](quint16 v) { TiffBytes t{big, {}}; t.u16(v); t.u16(0); return t.b; };
    const QByteArray stamp = text(date);
    QVector<Dir> dirs(4);
    dirs[0].entries = {{0x010F, 2, 6, text(QStringLiteral("Apple")), 0},
                       {0x0110, 2, 10, text(QStringLiteral("iPhone 13")), 0},
                       {0x0112, 3, 1, shortValue(quint16(1 + (i % 4) * 2)), 0},
                       {0x011A, 5, 1, rational(72, 1), 0},
                       {0x011B, 5, 1, rational(72, 1), 0},
                       {0x0128, 3, 1, shortValue(2), 0},
                       {0x0131, 2, 5, text(QStringLiteral("16.5")), 0},
                       {0x0132, 2, 20, stamp, 0},
                       {0x8769, 4, 1, {}, 1},
                       {0x8825, 4, 1, {}, 2}};
    for (quint16 tag : {0x829A, 0x829D, 0x8822, 0x8827, 0x9000, 0x9003, 0x9004, 0x9010, 0x9011, 0x9101, 0x9201,
                        0x9202, 0x9203, 0x9204, 0x9207, 0x9209, 0x920A, 0x9214, 0x927C, 0xA001, 0xA002, 0xA003,
                        0xA402, 0xA405}) {
        if (tag == 0x9003 || tag == 0x9004)
            dirs[1].entries.append({tag, 2, 20, stamp, 0});
        else if (tag == 0x9010 || tag == 0x9011)
            dirs[1].entries.append({tag, 2, 7, text(QStringLiteral("+01:00")), 0});
        else if (tag == 0x927C)
            dirs[1].entries.append({tag, 7, 600, QByteArray(600, 'M'), 0});  // maker note
        else if (tag == 0x9000 || tag == 0x9101)
            dirs[1].entries.append({tag, 7, 4, QByteArray("0232"), 0});
        else if ((tag >= 0x829A && tag <= 0x829D) || (tag >= 0x9201 && tag <= 0x9204) || tag == 0x920A)
            dirs[1].entries.append({tag, 5, 1, rational(quint32(1 + i % 7), 100), 0});
        else
            dirs[1].entries.append({tag, 3, 1, shortValue(quint16(i % 100)), 0});
    }
    dirs[2].entries = {{0x0001, 2, 2, text(QStringLiteral("N")), 0},
                       {0x0002, 5, 3, rational(48, 1) + rational(51, 1) + rational(2400, 100), 0},
                       {0x0003, 2, 2, text(QStringLiteral("E")), 0},
                       {0x0004, 5, 3, rational(2, 1) + rational(21, 1) + rational(100 * (i % 60), 100), 0},
                       {0x0005, 1, 1, QByteArray(1, '\0'), 0},
                       {0x0006, 5, 1, rational(35, 1), 0},
                       {0x000C, 2, 2, text(QStringLiteral("K")), 0},
                       {0x0010, 2, 2, text(QStringLiteral("T")), 0},
                       {0x001F, 5, 1, rational(5, 1), 0}};
    const QByteArray thumb = QByteArray("\xFF\xD8", 2) + QByteArray(6000, char(i)) + QByteArray("\xFF\xD9", 2);
    dirs[3].entries = {{0x0103, 3, 1, shortValue(6), 0}, {0x0201, 4, 1, {}, 0}, {0x0202, 4, 1, {}, 0}};

    QVector<quint32> at;
    quint32 pos = 8;
    for (const Dir& d : dirs) {
        at << pos;
        pos += 2 + 12 * quint32(d.entries.size()) + 4;
    }
    TiffBytes t{big, {}};
    t.b += big ? "MM" : "II";
    t.u16(42);
    t.u32(8);
    QByteArray area;
    const quint32 thumbAt = pos;  // the thumbnail's JPEG first in the area
    area += thumb;
    for (int k = 0; k < dirs.size(); ++k) {
        t.u16(quint16(dirs[k].entries.size()));
        for (const Dir::E& e : dirs[k].entries) {
            t.u16(e.tag);
            t.u16(e.type);
            t.u32(e.count);
            if (e.tag == 0x8769 || e.tag == 0x8825)
                t.u32(at[int(e.value)]);
            else if (e.tag == 0x0201)
                t.u32(thumbAt);
            else if (e.tag == 0x0202)
                t.u32(quint32(thumb.size()));
            else if (e.data.size() <= 4)
                t.b += e.data + QByteArray(4 - e.data.size(), '\0');
            else {
                t.u32(pos + quint32(area.size()));
                area += e.data;
            }
        }
        t.u32(k == 0 ? at[3] : 0);
    }
    return QByteArray("Exif\0\0", 6) + t.b + area;
}

// A photo as a camera writes it: the EXIF segment first, then the image's
// own segments and data, 16 to 112 KiB in all.
QByteArray cameraPhoto(int i, const QString& date)
{
    const QByteArray exif = cameraExif(i, date);
    QByteArray out("\xFF\xD8\xFF\xE1", 4);
    out += char((exif.size() + 2) >> 8);
    out += char((exif.size() + 2) & 0xFF);
    out += exif;
    const int size = 16 * 1024 + (i * 7919) % (96 * 1024);
    out += QByteArray("\xFF\xDB\x00\x43", 4) + QByteArray(0x41, char(i % 251));
    out += QByteArray("\xFF\xDA\x00\x0C", 4) + QByteArray(10, '\0');
    QByteArray scan(qMax(0, size - out.size() - 2), Qt::Uninitialized);
    quint32 x = quint32(i) * 2654435761u + 1;
    for (int k = 0; k < scan.size(); ++k) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        scan[k] = char(x == 0xFF ? 0 : x);
    }
    out += scan;
    out += QByteArray("\xFF\xD9", 2);
    return out;
}

// Spread-out filler text of `n` characters, so databases and files are not
// runs of one byte.
QString filler(int seed, int n)
{
    static const char* const kWords[] = {"see",     "you", "at",   "the",    "station", "tomorrow", "bring",
                                         "tickets", "and", "some", "coffee", "please",  "ok",       "later"};
    QString out;
    out.reserve(n + 12);
    quint32 x = quint32(seed) * 2654435761u + 7;
    while (out.size() < n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += QLatin1Char(' ');
        out += QLatin1String(kWords[x % 14]);
    }
    out.truncate(n);
    return out;
}

// `size` bytes starting with `head`, the rest varied.
QByteArray bodyOf(const QByteArray& head, int size, int seed)
{
    QByteArray out = head;
    out.reserve(size);
    quint32 x = quint32(seed) * 2246822519u + 3;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += char(x >> 11);
    }
    out.truncate(size);
    return out;
}

// How many of each kind the whole backup holds: a phone's backup's counts.
constexpr int kMessages = 100000;
constexpr int kThreads = 2000;
constexpr int kAttachments = 2000;    // message attachments, in MediaDomain
constexpr int kWhatsAppMedia = 1000;  // WhatsApp media files, each with its message
constexpr int kWhatsAppChats = 40;
constexpr int kWhatsAppTexts = 3000;  // WhatsApp messages without media
constexpr int kAppDocuments = 440;
constexpr int kVoicemails = 207;
constexpr int kVoiceMemos = 201;
constexpr int kContacts = 10000;
constexpr int kCalls = 36948;         // brings the records kept to 175,840
constexpr int kNotes = 5000;
constexpr int kMessageText = 340;     // filler characters a message at most (sms.db about 60 MiB)

const QString kHomeDomain = QStringLiteral("HomeDomain");
const QString kMediaDomain = QStringLiteral("MediaDomain");
const QString kWhatsAppDomain = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
const QString kVoiceMemoDomain = QStringLiteral("AppDomainGroup-group.com.apple.VoiceMemos.shared");

using SqliteFixture::Statement;

QByteArray database(const QList<Statement>& s)
{
    const SqliteFixture::Files f = SqliteFixture::build(s);
    return f.ok ? f.db : QByteArray();
}

// sms.db: the messages in their threads (iOS 17 schema, half of the bodies
// only in attributedBody, texts of a phone's length) and the attachment
// table, which links every (messages / attachments)-th message to a file in
// MediaDomain's Library/SMS/Attachments, as the phone keeps them: three in
// four pictures, the rest videos, PDFs and contact cards.
QList<BackupFixture::File> messageFiles(int messages, int threads, int attachments)
{
    QList<Statement> s = {
        {"CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, service TEXT)"},
        {"CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, chat_identifier TEXT, "
         "service_name TEXT, display_name TEXT)"},
        {"CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER, UNIQUE(chat_id, handle_id))"},
        {"CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, message_date INTEGER DEFAULT 0, "
         "PRIMARY KEY (chat_id, message_id))"},
        {"CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, "
         "handle_id INTEGER DEFAULT 0, subject TEXT, attributedBody BLOB, service TEXT, error INTEGER DEFAULT 0, "
         "date INTEGER, is_from_me INTEGER DEFAULT 0, item_type INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, "
         "group_title TEXT, group_action_type INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0)"},
        {"CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, created_date "
         "INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT, transfer_state "
         "INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT, total_bytes INTEGER "
         "DEFAULT 0)"},
        {"CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, "
         "attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id))"},
    };
    for (int t = 1; t <= threads; ++t) {
        const QString number = QString("+1555%1").arg(t, 7, 10, QLatin1Char('0'));
        s << Statement("INSERT INTO handle (ROWID, id, service) VALUES (?, ?, 'iMessage')", {t, number});
        s << Statement("INSERT INTO chat (ROWID, guid, chat_identifier, service_name) VALUES (?, ?, ?, 'iMessage')",
                       {t, QString("chat-%1").arg(t), number});
        s << Statement("INSERT INTO chat_handle_join VALUES (?, ?)", {t, t});
    }
    const int every = attachments > 0 ? std::max(1, messages / attachments) : 0;
    QList<BackupFixture::File> files;
    int attachment = 0;
    for (int i = 1; i <= messages; ++i) {
        const int t = 1 + i % threads;
        const bool attached = every && i % every == 0 && attachment < attachments;
        QString text = QString("Message number %1 in thread %2,").arg(i).arg(t) + filler(i, (i * 7919) % kMessageText)
            + (i % 5 == 0 ? QString::fromUtf8(" \xF0\x9F\x8E\x89\xF0\x9F\x98\x80") : QString());
        if (attached)
            text += QChar(0xFFFC);
        const bool bodyOnly = i % 2 == 0;
        s << Statement("INSERT INTO message (ROWID, guid, text, handle_id, attributedBody, service, date, is_from_me, "
                       "cache_has_attachments) VALUES (?, ?, ?, ?, ?, 'iMessage', ?, ?, ?)",
                       {i, QString("g%1").arg(i), bodyOnly ? QVariant(QVariant::String) : text, t,
                        RecordFixture::attributedBody(text), qint64((RecordFixture::kT1 + i) * 1e9), i % 3 == 0,
                        attached ? 1 : 0});
        s << Statement("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?, ?)", {t, i});
        if (!attached)
            continue;
        const int a = ++attachment;
        struct Type { const char* ext; const char* mime; QByteArray head; };
        static const Type kTypes[] = {{"jpeg", "image/jpeg", {}},
                                      {"mov", "video/quicktime", QByteArray("\0\0\0\x14" "ftypqt  ", 12)},
                                      {"pdf", "application/pdf", QByteArray("%PDF-1.4\n")},
                                      {"vcf", "text/vcard", QByteArray("BEGIN:VCARD\nVERSION:3.0\n")}};
        const Type& type = kTypes[a % 4 == 0 ? 1 + (a / 4) % 3 : 0];
        const QString guid = QString("AT-%1-%2").arg(a, 6, 10, QLatin1Char('0')).arg(i);
        const QString name = QString("%1_%2.%3").arg(type.ext[0] == 'j' ? "IMG" : "FILE").arg(a, 4, 10, QLatin1Char('0'))
                                 .arg(type.ext);
        const QString rel = QString("Library/SMS/Attachments/%1/%2/%3/%4")
                                .arg(a % 256, 2, 16, QLatin1Char('0')).arg(a % 100, 2, 10, QLatin1Char('0'))
                                .arg(guid, name);
        const int size = 4096 + (a * 7919) % (24 * 1024);  // about 16 KiB on average
        const QByteArray content = type.head.isEmpty()
            ? bodyOf(MediaFixture::jpeg(QStringLiteral("2023:03:08 10:00:00"), 16), size, a)
            : bodyOf(type.head, size, a);
        s << Statement("INSERT INTO attachment (ROWID, guid, created_date, filename, mime_type, transfer_name, "
                       "total_bytes) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {a, guid, qint64(RecordFixture::kT1 + i), QStringLiteral("~/") + rel, type.mime, name,
                        content.size()});
        s << Statement("INSERT INTO message_attachment_join VALUES (?, ?)", {i, a});
        files << BackupFixture::File(kMediaDomain, rel, content);
    }
    files.prepend(BackupFixture::File(kHomeDomain, QStringLiteral("Library/SMS/sms.db"), database(s)));
    return files;
}

// WhatsApp's ChatStorage.sqlite: chats with text messages and messages with
// media, each media file in the shared container where its row says.
QList<BackupFixture::File> whatsAppFiles(int chats, int texts, int media)
{
    QList<Statement> s = {
        {"CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZARCHIVED INTEGER, "
         "ZCONTACTABID INTEGER, ZMESSAGECOUNTER INTEGER, ZSESSIONTYPE INTEGER, ZUNREADCOUNT INTEGER, ZGROUPINFO "
         "INTEGER, ZLASTMESSAGE INTEGER, ZLASTMESSAGEDATE TIMESTAMP, ZCONTACTJID VARCHAR, ZLASTMESSAGETEXT VARCHAR, "
         "ZPARTNERNAME VARCHAR, ZIDENTITYVERIFICATIONSTATE INTEGER, ZETAG VARCHAR)"},
        {"CREATE TABLE ZWAGROUPMEMBER (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZISACTIVE INTEGER, "
         "ZISADMIN INTEGER, ZCHATSESSION INTEGER, ZCONTACTNAME VARCHAR, ZMEMBERJID VARCHAR)"},
        {"CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
         "ZCHILDMESSAGESDELIVEREDCOUNT INTEGER, ZFLAGS INTEGER, ZGROUPEVENTTYPE INTEGER, ZISFROMME INTEGER, "
         "ZMESSAGEERRORSTATUS INTEGER, ZMESSAGESTATUS INTEGER, ZMESSAGETYPE INTEGER, ZSORT INTEGER, ZSTARRED "
         "INTEGER, ZCHATSESSION INTEGER, ZGROUPMEMBER INTEGER, ZMEDIAITEM INTEGER, ZMESSAGEDATE TIMESTAMP, "
         "ZSENTDATE TIMESTAMP, ZFROMJID VARCHAR, ZMEDIASECTIONID VARCHAR, ZPUSHNAME VARCHAR, ZSTANZAID VARCHAR, "
         "ZTEXT VARCHAR, ZTOJID VARCHAR)"},
        {"CREATE TABLE ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZFILESIZE INTEGER, "
         "ZMOVIEDURATION INTEGER, ZMESSAGE INTEGER, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZAUTHORNAME VARCHAR, "
         "ZMEDIALOCALPATH VARCHAR, ZMEDIAURL VARCHAR, ZTHUMBNAILLOCALPATH VARCHAR, ZTITLE VARCHAR, ZVCARDNAME "
         "VARCHAR, ZVCARDSTRING VARCHAR, ZXMPPTHUMBPATH VARCHAR)"},
    };
    auto jid = [](int c) { return QString("49151%1@s.whatsapp.net").arg(c, 5, 10, QLatin1Char('0')); };
    for (int c = 1; c <= chats; ++c)
        s << Statement("INSERT INTO ZWACHATSESSION (Z_PK, ZSESSIONTYPE, ZCONTACTJID, ZPARTNERNAME) VALUES (?, 0, ?, ?)",
                       {c, jid(c), QString("Friend %1").arg(c)});
    QList<BackupFixture::File> files;
    const int all = texts + media;
    const int every = media > 0 ? std::max(1, all / media) : 0;
    int m = 0;
    for (int i = 1; i <= all; ++i) {
        const int c = 1 + i % chats;
        const bool withMedia = every && i % every == 0 && m < media;
        const double when = RecordFixture::kT1 + i * 30;
        if (!withMedia) {
            s << Statement("INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZISFROMME, ZMESSAGEDATE, ZTEXT, ZMESSAGETYPE, "
                           "ZMESSAGESTATUS) VALUES (?, ?, ?, ?, ?, 0, 8)",
                           {i, c, i % 2, when, QString("WhatsApp %1:").arg(i) + filler(i, 20 + i % 80)});
            continue;
        }
        ++m;
        const QString rel = QString("Media/%1/%2/%3/%4.jpg").arg(jid(c)).arg(m % 16, 1, 16).arg(m % 10)
                                .arg(QString("WA-%1").arg(m, 6, 10, QLatin1Char('0')));
        const QByteArray content = bodyOf(MediaFixture::jpeg(QString(), 16), 4096 + (m * 7919) % (24 * 1024), m);
        s << Statement("INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZISFROMME, ZMESSAGEDATE, ZMESSAGETYPE, ZMEDIAITEM, "
                       "ZMESSAGESTATUS) VALUES (?, ?, ?, ?, 1, ?, 8)",
                       {i, c, i % 2, when, m});
        s << Statement("INSERT INTO ZWAMEDIAITEM (Z_PK, ZMESSAGE, ZMEDIALOCALPATH, ZFILESIZE) VALUES (?, ?, ?, ?)",
                       {m, i, QStringLiteral("Message/") + rel, content.size()});
        files << BackupFixture::File(kWhatsAppDomain, QStringLiteral("Message/") + rel, content);
    }
    files.prepend(BackupFixture::File(kWhatsAppDomain, QStringLiteral("ChatStorage.sqlite"), database(s)));
    return files;
}

// voicemail.db and each message's audio, Library/Voicemail/<ROWID>.amr.
QList<BackupFixture::File> voicemailFiles(int count)
{
    QList<Statement> s = {
        {"CREATE TABLE voicemail (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, remote_uid INTEGER, date INTEGER, token "
         "TEXT, sender TEXT, callback_num TEXT, duration INTEGER, expiration INTEGER, trashed_date INTEGER, flags "
         "INTEGER, receiver TEXT, uuid TEXT, label TEXT, transcription_data BLOB)"},
    };
    QList<BackupFixture::File> files;
    for (int v = 1; v <= count; ++v) {
        const QString number = QString("+1555%1").arg(v, 7, 10, QLatin1Char('0'));
        s << Statement("INSERT INTO voicemail (ROWID, remote_uid, date, token, sender, callback_num, duration, "
                       "expiration, trashed_date, flags) VALUES (?, ?, ?, 'tok', ?, ?, ?, 0, 0, 3)",
                       {v, 100 + v, qint64(RecordFixture::kT1 + 978307200 + v * 3600), number, number, 5 + v % 60});
        files << BackupFixture::File(kHomeDomain, QString("Library/Voicemail/%1.amr").arg(v),
                                     bodyOf(QByteArray("#!AMR\n"), 4096 + (v * 7919) % (16 * 1024), v));
    }
    files.prepend(BackupFixture::File(kHomeDomain, QStringLiteral("Library/Voicemail/voicemail.db"), database(s)));
    return files;
}

// The Voice Memos app's CloudRecordings.db and its recordings beside it.
QList<BackupFixture::File> voiceMemoFiles(int count)
{
    QList<MediaFixture::Recording> rows;
    QList<BackupFixture::File> files;
    const QDateTime base(QDate(2023, 1, 1), QTime(12, 0), Qt::UTC);
    for (int r = 1; r <= count; ++r) {
        MediaFixture::Recording rec;
        rec.date = base.addSecs(qint64(r) * 86400);
        rec.path = rec.date.toString(QStringLiteral("yyyyMMdd hhmmss")) + QString("-%1.m4a").arg(r, 4, 10, QLatin1Char('0'));
        rec.title = QString("Memo %1").arg(r);
        rec.duration = 10 + r % 120;
        rows << rec;
        files << BackupFixture::File(kVoiceMemoDomain, QStringLiteral("Recordings/") + rec.path,
                                     bodyOf(QByteArray("\0\0\0\x1c" "ftypM4A ", 12), 8192 + (r * 7919) % (32 * 1024), r));
    }
    const SqliteFixture::Files db = MediaFixture::cloudRecordingsDb(rows);
    files.prepend(BackupFixture::File(kVoiceMemoDomain, QStringLiteral("Recordings/CloudRecordings.db"), db.db));
    return files;
}

// Documents of apps' own containers (the kinds of file the app-documents
// kind lists), in ten apps.
QList<BackupFixture::File> appDocumentFiles(int count)
{
    static const char* const kExt[] = {"pdf", "docx", "txt", "xlsx", "pages"};
    QList<BackupFixture::File> files;
    for (int d = 1; d <= count; ++d)
        files << BackupFixture::File(QString("AppDomain-com.example.office%1").arg(d % 10),
                                     QString("Documents/Report %1.%2").arg(d).arg(kExt[d % 5]),
                                     bodyOf(QByteArray("%PDF-1.4\n"), 2048 + (d * 7919) % (12 * 1024), d));
    return files;
}

// The whole backup (share 1), or the same made with a share of every
// count: the camera roll, the kinds with files of their own (message
// attachments, WhatsApp media, app documents, voicemail, voice memos), the
// record databases and small app files up to the whole's file count.
QList<BackupFixture::File> largeBackupFiles(double share = 1.0)
{
    QList<BackupFixture::File> out;
    QSet<QString> taken;
    auto add = [&](const BackupFixture::File& f) {
        const QString key = f.domain + QLatin1Char('-') + f.relativePath;
        if (taken.contains(key))
            return;
        taken.insert(key);
        out << f;
    };
    auto part = [share](int n) { return std::max(1, int(n * share)); };
    // The camera roll: every fourth picture unknown to the library (dated from EXIF).
    // Photos of a camera's size would take some 50 GB for the three backups
    // here; these keep a camera's EXIF layout at a size the disk and the
    // page cache of a shared machine hold (about 1.3 GB a backup).
    QList<MediaFixture::Asset> assets;
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    const int photos = int(kPhotos * share);
    for (int i = 0; i < photos; ++i) {
        MediaFixture::Asset a;
        a.directory = QStringLiteral("DCIM/%1APPLE").arg(100 + i / 1000);
        a.fileName = QStringLiteral("IMG_%1.JPG").arg(i % 10000, 4, 10, QLatin1Char('0'));
        a.created = base.addSecs(qint64(i) * 600);
        a.trashedState = i % 50 == 0 ? 1 : 0;
        if (i % 4 != 3)
            assets << a;
        const QString taken = base.addSecs(qint64(i) * 600 - 86400).toString(QStringLiteral("yyyy:MM:dd hh:mm:ss"));
        add(BackupFixture::File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/") + a.directory + '/' + a.fileName,
                                cameraPhoto(i, taken)));
    }
    const SqliteFixture::Files lib = MediaFixture::photosDb(assets);
    if (!lib.ok)
        return {};
    add(BackupFixture::File(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/PhotoData/Photos.sqlite"), lib.db));
    // The kinds with files of their own, before the fixture's small
    // databases of the same names (the first of a path is kept).
    QList<BackupFixture::File> kinds = messageFiles(part(kMessages), part(kThreads), part(kAttachments))
        + whatsAppFiles(part(kWhatsAppChats), part(kWhatsAppTexts), part(kWhatsAppMedia))
        + voicemailFiles(part(kVoicemails)) + voiceMemoFiles(part(kVoiceMemos)) + appDocumentFiles(part(kAppDocuments));
    for (const BackupFixture::File& f : kinds) {
        if (f.content.isNull())
            return {};
        add(f);
    }
    // The bulk record databases (their sms.db is the one above), then the
    // small ones of every other kind (calendar, reminders, notes' pictures ...).
    RecordFixture::BulkSizes sizes;
    sizes.messages = 0;
    sizes.threads = 0;
    sizes.contacts = part(kContacts);
    sizes.calls = part(kCalls);
    sizes.notes = part(kNotes);
    for (const BackupFixture::File& f : RecordFixture::bulkFiles(sizes))
        add(f);
    for (const BackupFixture::File& f : RecordFixture::files(RecordFixture::Generation::New))
        add(f);
    // The rest of the phone: small app files, about 4.4 KiB each.
    for (int i = 0; out.size() < int(kFilesInAll * share); ++i)
        add(BackupFixture::File(QStringLiteral("AppDomain-com.example.app%1").arg(i % 50),
                                QStringLiteral("Library/Caches/item%1.plist").arg(i),
                                bodyOf(QByteArray("bplist00"), 512 + (i * 37) % 8000, i)));
    return out;
}

qint64 folderBytes(const QString& dir, int* files)
{
    qint64 b = 0;
    *files = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        b += it.fileInfo().size();
        ++*files;
    }
    return b;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A figure as printed with `decimals` decimals, so a verdict follows the
// figure the reader sees.
double asPrinted(double v, int decimals)
{
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

const char* verdict(double printed, double goal)
{
    return printed <= goal ? "met" : "MISSED";
}

const char* kindName(int type)
{
    static const char* const kNames[DT_Count] = {
        "camera roll",   "photo stream",  "photo library", "app photos",     "app videos",
        "app audio",     "messages",      "message attachments", "contacts", "call history",
        "voicemail",     "WhatsApp chats", "WhatsApp attachments", "notes",  "calendar",
        "reminders",     "voice memos",   "Safari bookmarks", "Safari history", "app documents"};
    return type >= 0 && type < DT_Count ? kNames[type] : "other";
}

// The bytes of the backup a scan needs, as "<bytes> <path>" lines for
// bench_readbytes --readsame (bytes -1: the whole file), as a traced run of the scan
// (strace of its opens, reads and stats) showed them: the backup's own files
// (Info.plist, Manifest.plist, Status.plist, Manifest.db) and every database
// of the file list (with its -wal and -shm) whole, and the first 16 KiB of
// each photo the library does not know (every fourth, numbered 3 modulo 4),
// whose date the scan takes from its EXIF data; of the photos the library
// knows and of the other media files (attachments, WhatsApp media, app
// files, voicemail, voice memos) a plain backup's scan reads no byte, it
// looks at their sizes only. With `everyPhoto`, the first 16 KiB of every
// photo instead. Returns the bytes listed (the files in `files`, the bytes of
// the photos whole in `photoBytes`), or -1 when the backup cannot be read.
qint64 writeSameBytesList(const QString& backupPath, const QString& listPath, bool everyPhoto, int* files,
                          qint64* photoBytes)
{
    *files = 0;
    *photoBytes = 0;
    CiTunesBackup backup;
    if (!backup.parseFromPath(backupPath) || !backup.loadManifest() || !backup.manifest())
        return -1;
    QFile list(listPath);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    qint64 bytes = 0;
    auto put = [&](const QString& path, qint64 want) {
        const qint64 size = QFileInfo(path).size();
        list.write(QByteArray::number(want) + ' ' + QFile::encodeName(path) + '\n');
        bytes += want < 0 ? size : std::min(size, want);
        ++*files;
    };
    for (const char* own : {"Info.plist", "Manifest.plist", "Status.plist", "Manifest.db"})
        if (QFileInfo::exists(backupPath + QLatin1Char('/') + QLatin1String(own)))
            put(backupPath + QLatin1Char('/') + QLatin1String(own), -1);
    for (const BackupFileEntry& e : backup.manifest()->entries()) {
        if (!e.isFile())
            continue;
        const QString stored = backupPath + QLatin1Char('/') + e.fileId.left(2) + QLatin1Char('/') + e.fileId;
        QFile f(stored);
        QByteArray head;
        if (f.open(QIODevice::ReadOnly))
            head = f.read(16);
        const bool database = head.startsWith(QByteArray("SQLite format 3\0", 16))
            || e.relativePath.endsWith(QLatin1String("-wal")) || e.relativePath.endsWith(QLatin1String("-shm"));
        if (database)
            put(stored, -1);
        else if (e.domain == QLatin1String("CameraRollDomain") && e.relativePath.startsWith(QLatin1String("Media/DCIM/"))) {
            // IMG_<n>.JPG: the fixture leaves the pictures numbered 3 modulo 4 out of the library.
            const int number = e.relativePath.section(QLatin1Char('_'), -1).section(QLatin1Char('.'), 0, 0).toInt();
            if (everyPhoto || number % 4 == 3)
                put(stored, 16 * 1024);
            *photoBytes += QFileInfo(stored).size();
        }
    }
    return bytes;
}

// A step as a process of its own: this program started again with `args`.
struct StepRun {
    double wall = -1;  // seconds, start to exit
    double cpu = 0;    // user + system seconds of the process
    QHash<QString, QString> printed;  // its "name value" pairs
};

StepRun runStep(const QString& self, const QStringList& args)
{
    StepRun run;
    QList<QByteArray> bytes = {QFile::encodeName(self)};
    for (const QString& a : args)
        bytes << QFile::encodeName(a);
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    timespec t0{};
    ::clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return run;
    }
    QByteArray text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, int(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    timespec t1{};
    ::clock_gettime(CLOCK_MONOTONIC, &t1);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.wall = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const QStringList w = QString::fromLatin1(text).simplified().split(QLatin1Char(' '));
    for (int i = 0; i + 1 < w.size(); i += 2)
        run.printed.insert(w[i], w[i + 1]);
    return run;
}

QString loadText()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        return QStringLiteral("unknown");
    return QString::asprintf("%.2f %.2f %.2f on %ld cores", load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
}

// What a scan process reported.
struct ScanFigures {
    int records = 0;
    QMap<int, int> kinds;
    int files = 0;    // in the working folder when the scan ended
    int folders = 0;
    long startKiB = 0, peakKiB = 0, afterKiB = 0, trimmedKiB = 0;
    long startAnonKiB = 0, trimmedAnonKiB = 0, trimmedFileKiB = 0;
    double freeSeconds = 0;
};

bool figuresOf(const StepRun& run, ScanFigures* f)
{
    const auto& p = run.printed;
    if (run.wall < 0 || !p.contains(QStringLiteral("records")))
        return false;
    f->records = p.value(QStringLiteral("records")).toInt();
    f->files = p.value(QStringLiteral("files")).toInt();
    f->folders = p.value(QStringLiteral("folders")).toInt();
    f->startKiB = p.value(QStringLiteral("start_kib")).toLong();
    f->peakKiB = p.value(QStringLiteral("peak_kib")).toLong();
    f->afterKiB = p.value(QStringLiteral("after_kib")).toLong();
    f->trimmedKiB = p.value(QStringLiteral("trimmed_kib")).toLong();
    f->startAnonKiB = p.value(QStringLiteral("start_anon_kib")).toLong();
    f->trimmedAnonKiB = p.value(QStringLiteral("trimmed_anon_kib")).toLong();
    f->trimmedFileKiB = p.value(QStringLiteral("trimmed_file_kib")).toLong();
    f->freeSeconds = p.value(QStringLiteral("free_ms")).toDouble() / 1000.0;
    f->kinds.clear();
    for (auto it = p.constBegin(); it != p.constEnd(); ++it)
        if (it.key().startsWith(QLatin1Char('k')))
            f->kinds[it.key().mid(1).toInt()] = it.value().toInt();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    if (argc >= 4 && std::strcmp(argv[1], "--scan") == 0)
        return scanMode(argc, argv);

    QCoreApplication app(argc, argv);
    SetLogLevel(3);
    // --check <folder> <share>: builds only the plain backup with that share
    // of everything (kept in the folder) and prints one scan's records by
    // kind and the same-bytes list's size, to check the fixture.
    const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
    const int rounds = check ? 0 : argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const double checkShare = check ? std::atof(argv[3]) : 1.0;
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_scan-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_scan: no temporary folder\n");
        return 2;
    }
    const QString root = check ? QString::fromLocal8Bit(argv[2])
                               : argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("backups"));
    const QString self = QCoreApplication::applicationFilePath();

    // The three backups (plain, encrypted, and plain with half of
    // everything for the memory figures), built once (or found from an
    // earlier run).
    QElapsedTimer build;
    build.start();
    QString paths[3];
    for (int which = 0; which < (check ? 1 : 3); ++which) {
        static const char* const kNames[3] = {"bench-scan3-plain", "bench-scan3-encrypted", "bench-scan3-half"};
        BackupFixture::Options o;
        o.udid = check ? QStringLiteral("bench-scan3-check-%1").arg(checkShare) : QString::fromLatin1(kNames[which]);
        o.encrypted = which == 1;
        o.password = QString::fromLatin1(kPassword);
        paths[which] = root + QLatin1Char('/') + o.udid;
        if (QFileInfo::exists(paths[which] + QStringLiteral("/Manifest.db")))
            continue;
        o.files = largeBackupFiles(check ? checkShare : which == 2 ? 0.5 : 1.0);
        if (o.files.isEmpty() || !BackupFixture::write(root, o).ok) {
            std::fprintf(stderr, "bench_scan: the %s backup cannot be written\n", qPrintable(o.udid));
            return 2;
        }
    }
    syncDir(root);
    const QString work = dir.filePath(QStringLiteral("work"));
    const QString sameList = dir.filePath(QStringLiteral("same-bytes.txt"));
    int sameFiles = 0;
    qint64 photoBytes = 0;
    const qint64 sameBytes = writeSameBytesList(paths[0], sameList, false, &sameFiles, &photoBytes);
    const QString headsList = dir.filePath(QStringLiteral("every-photo-head.txt"));
    int headsFiles = 0;
    const qint64 headsBytes = writeSameBytesList(paths[0], headsList, true, &headsFiles, &photoBytes);
    if (sameBytes < 0 || headsBytes < 0) {
        std::fprintf(stderr, "bench_scan: the plain backup's file list cannot be read\n");
        return 2;
    }
    int files[2] = {0, 0};
    const qint64 bytes[2] = {folderBytes(paths[0], &files[0]), check ? 0 : folderBytes(paths[1], &files[1])};
    std::printf("backups ready in %.1f s: plain %d files, %.1f MiB; encrypted %d files, %.1f MiB\n", build.elapsed() / 1000.0,
                files[0], bytes[0] / 1048576.0, files[1], bytes[1] / 1048576.0);
    std::printf("  of which %d photos of 16 to 112 KiB (%.1f MiB, the EXIF layout of a camera's), the rest %.1f MiB\n",
                int(kPhotos * checkShare), photoBytes / 1048576.0, (bytes[0] - photoBytes) / 1048576.0);
    std::printf("  the bytes a scan reads (databases whole, the first 16 KiB of the photos the library does not know): "
                "%d files, %.1f MiB\n"
                "  with the first 16 KiB of every photo: %d files, %.1f MiB\n",
                sameFiles, sameBytes / 1048576.0, headsFiles, headsBytes / 1048576.0);
    std::printf("load average at the start: %s\n", qPrintable(loadText()));
    std::fflush(stdout);

    auto scan = [&](int which, ScanFigures* f) -> StepRun {
        QStringList args = {QStringLiteral("--scan"), paths[which], work};
        if (which == 1)
            args << QString::fromLatin1(kPassword);
        syncDir(dir.path());
        StepRun run = runStep(self, args);
        QDir(work).removeRecursively();
        syncDir(dir.path());
        if (!figuresOf(run, f))
            run.wall = -1;
        return run;
    };
    auto printKinds = [](const char* title, const ScanFigures& f) {
        std::printf("%s: %d records\n", title, f.records);
        for (auto it = f.kinds.constBegin(); it != f.kinds.constEnd(); ++it)
            if (it.value() > 0)
                std::printf("  %-22s %7d\n", kindName(it.key()), it.value());
    };
    if (check) {
        ScanFigures f;
        const StepRun run = scan(0, &f);
        if (run.wall < 0)
            return 2;
        printKinds("records by kind", f);
        std::printf("scan %.3f s (cpu %.3f s), working folder %d files %d folders\n", run.wall, run.cpu, f.files, f.folders);
        return 0;
    }

    // The reads run in a bare C program beside this one (bench_readbytes).
    const QString bareReader = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_readbytes");
    auto readStep = [&](const QStringList& args) -> StepRun {
        StepRun run = runStep(bareReader, args);
        if (!run.printed.contains(QStringLiteral("bytes")))
            run.wall = -1;
        return run;
    };
    // Every file of both folders read once: every read is warm from here on.
    readStep({QStringLiteral("--read"), paths[0]});
    readStep({QStringLiteral("--read"), paths[1]});

    enum { Same, Heads, All, Plain, Encrypted, Steps };
    static const char* const kStepNames[Steps] = {"same-bytes read", "every photo head", "read every file", "plain scan",
                                                  "encrypted scan"};
    std::vector<double> wall[Steps], cpu[Steps];
    ScanFigures figures[2];
    ScanFigures worst[2];  // the round whose memory after the scan was highest above its start
    int written[2][2] = {{0, 0}, {0, 0}};  // files, folders: most of any round
    std::vector<double> freeTimes[2];
    for (int round = 0; round < rounds; ++round) {
        StepRun r[Steps];
        // Five orders in turn, so no step always follows the same one.
        for (int k = 0; k < Steps; ++k) {
            const int s = (round + k) % Steps;
            switch (s) {
            case Same: r[s] = readStep({QStringLiteral("--readsame"), sameList}); break;
            case Heads: r[s] = readStep({QStringLiteral("--readsame"), headsList}); break;
            case All: r[s] = readStep({QStringLiteral("--read"), paths[0]}); break;
            default: r[s] = scan(s == Plain ? 0 : 1, &figures[s - Plain]); break;
            }
        }
        bool failed = false;
        for (const StepRun& s : r)
            failed = failed || s.wall < 0;
        if (failed) {
            std::fprintf(stderr, "bench_scan: round %d failed\n", round + 1);
            return 2;
        }
        std::printf("round %d (load %s):\n", round + 1, qPrintable(loadText()));
        for (int s = 0; s < Steps; ++s) {
            std::printf("  %-16s %7.3f s wall, %7.3f s cpu\n", kStepNames[s], r[s].wall, r[s].cpu);
            wall[s].push_back(r[s].wall);
            cpu[s].push_back(r[s].cpu);
        }
        std::fflush(stdout);
        for (int w = 0; w < 2; ++w) {
            const ScanFigures& f = figures[w];
            written[w][0] = std::max(written[w][0], f.files);
            written[w][1] = std::max(written[w][1], f.folders);
            freeTimes[w].push_back(f.freeSeconds);
            if (round == 0 || f.afterKiB - f.startKiB > worst[w].afterKiB - worst[w].startKiB)
                worst[w] = f;
        }
    }
    double w[Steps], c[Steps];
    for (int s = 0; s < Steps; ++s) {
        w[s] = median(wall[s]);
        c[s] = median(cpu[s]);
    }
    const qint64 sameRead = readStep({QStringLiteral("--readsame"), sameList}).printed.value("bytes").toLongLong();
    std::printf("\nMedians of %d rounds, whole processes (wall, and cpu = user + system of the process):\n", rounds);
    std::printf("  baseline: warm read of the bytes the scan needs (%d files, %.1f MiB)  %7.3f s  cpu %7.3f s\n", sameFiles,
                sameRead / 1048576.0, w[Same], c[Same]);
    std::printf("  information: the same with every photo's first 16 KiB (%d files, %.1f MiB)  %7.3f s  cpu %7.3f s\n",
                headsFiles, headsBytes / 1048576.0, w[Heads], c[Heads]);
    std::printf("  information: warm read of every file (%d files, %.1f MiB)        %7.3f s  cpu %7.3f s\n", files[0],
                bytes[0] / 1048576.0, w[All], c[All]);
    std::printf("  plain scan, every kind (%d records)                          %7.3f s  cpu %7.3f s\n",
                figures[0].records, w[Plain], c[Plain]);
    std::printf("  encrypted scan, every kind (%d records)                      %7.3f s  cpu %7.3f s\n",
                figures[1].records, w[Encrypted], c[Encrypted]);
    const double plainRatio = asPrinted(w[Plain] / w[Same], 2);
    const double encryptedRatio = asPrinted(w[Encrypted] / w[Plain], 2);
    std::printf("  plain scan / same-bytes read:      %5.2f   goal at most %.2f: %s\n", plainRatio, kPlainGoal,
                verdict(plainRatio, kPlainGoal));
    std::printf("  (for information: plain scan / read with every photo's head %.2f, / read of every file %.2f)\n",
                w[Plain] / w[Heads], w[Plain] / w[All]);
    std::printf("  encrypted scan / plain scan:       %5.2f   goal at most %.2f: %s\n", encryptedRatio, kEncryptedGoal,
                verdict(encryptedRatio, kEncryptedGoal));
    const int writtenAll = written[1][0] + written[1][1];
    std::printf("  files and folders the encrypted scan wrote in its working folder: %d (%d files, %d folders)   "
                "goal at most %d: %s\n"
                "  (counted as the scan ended, the store still alive; most of any round; the plain scan: %d files, "
                "%d folders)\n",
                writtenAll, written[1][0], written[1][1], kWrittenGoal, writtenAll <= kWrittenGoal ? "met" : "MISSED",
                written[0][0], written[0][1]);
    // What each scan made in its working folder during its run, also what
    // it removed again before it ended: one untimed run each, counted as made.
    int created[2][2] = {{-1, -1}, {-1, -1}};
    ::setenv("BENCH_SCAN_WATCH", "1", 1);
    for (int which = 0; which < 2; ++which) {
        ScanFigures f;
        const StepRun run = scan(which, &f);
        if (run.wall >= 0 && run.printed.contains(QStringLiteral("created_files"))) {
            created[which][0] = run.printed.value(QStringLiteral("created_files")).toInt();
            created[which][1] = run.printed.value(QStringLiteral("created_folders")).toInt();
        }
    }
    ::unsetenv("BENCH_SCAN_WATCH");
    const int createdAll = created[1][0] + created[1][1];
    std::printf("  files and folders the encrypted scan created in its working folder during its run: %d (%d files, "
                "%d folders)   goal at most %d: %s\n"
                "  (an untimed run, each counted as it was made (inotify), also those removed before the end, a file "
                "renamed into place once; a file made and removed between two looks may be missed; the plain scan: "
                "%d files, %d folders)\n",
                createdAll, created[1][0], created[1][1], kWrittenGoal,
                created[1][0] >= 0 && createdAll <= kWrittenGoal ? "met" : "MISSED", created[0][0], created[0][1]);
    std::printf("  of which freeing the records and the reader at the end: plain %.3f s, encrypted %.3f s\n"
                "  (counted above; the program frees them only when the review closes)\n",
                median(freeTimes[0]), median(freeTimes[1]));
    if (figures[0].records != figures[1].records)
        std::printf("  note: the two scans kept different numbers of records (%d and %d)\n", figures[0].records,
                    figures[1].records);
    printKinds("\nRecords kept by kind (plain scan)", figures[0]);
    if (figures[1].kinds != figures[0].kinds)
        printKinds("Records kept by kind (encrypted scan)", figures[1]);

    std::printf("\nResident memory of the scan process (VmRSS; the round highest above its start):\n");
    for (int s = 0; s < 2; ++s) {
        const ScanFigures& f = worst[s];
        const double start = asPrinted(f.startKiB / 1024.0, 1);
        const double after = asPrinted(f.afterKiB / 1024.0, 1);
        const double trimmed = asPrinted(f.trimmedKiB / 1024.0, 1);
        std::printf("  %s scan: before opening the backup %.1f MiB, peak %.1f MiB\n", s ? "encrypted" : "plain", start,
                    f.peakKiB / 1024.0);
        std::printf("    after the store is gone: %.1f MiB (started at %.1f MiB)   goal at most start + 16 MiB: %s\n",
                    after, start, verdict(after, start + 16));
        std::printf("    after the store is gone and the hand-back: %.1f MiB (started at %.1f MiB)   goal at most "
                    "start + 16 MiB: %s\n",
                    trimmed, start, verdict(trimmed, start + 16));
        std::printf("      of which heap and other anonymous memory %.1f MiB (%.1f MiB at the start), pages of "
                    "libraries and files %.1f MiB\n",
                    f.trimmedAnonKiB / 1024.0, f.startAnonKiB / 1024.0, f.trimmedFileKiB / 1024.0);
    }
    std::printf("Peak resident memory in the last round: plain %.1f MiB, encrypted %.1f MiB, for %d records kept\n"
                "  from a backup of %.1f MiB (%.0f bytes a record)\n",
                figures[0].peakKiB / 1024.0, figures[1].peakKiB / 1024.0, figures[0].records, bytes[0] / 1048576.0,
                figures[0].records ? figures[0].peakKiB * 1024.0 / figures[0].records : 0.0);

    // Memory flat: the same scan of the backup with half of everything.
    // A peak that follows the records kept grows at most as they grow from
    // half to whole (less, since the process's own start-up memory does not
    // grow at all); one that grew with the files read would grow faster.
    int halfFiles = 0;
    const qint64 halfBytes = folderBytes(paths[2], &halfFiles);
    long halfPeak = 0, wholePeak = figures[0].peakKiB;
    int halfRecords = 0;
    for (int i = 0; i < 2; ++i) {
        ScanFigures half, whole;
        if (scan(2, &half).wall < 0 || scan(0, &whole).wall < 0) {
            std::fprintf(stderr, "bench_scan: the scans for the memory figures failed\n");
            return 2;
        }
        halfPeak = std::max(halfPeak, half.peakKiB);
        halfRecords = half.records;
        wholePeak = std::max(wholePeak, whole.peakKiB);
    }
    const int records = figures[0].records;
    std::printf("\nPeak resident memory against the records kept (plain scans, largest of the runs):\n");
    std::printf("  half backup: %6d records, %5d files, %6.1f MiB -> peak %6.1f MiB\n", halfRecords, halfFiles,
                halfBytes / 1048576.0, halfPeak / 1024.0);
    std::printf("  whole backup:%6d records, %5d files, %6.1f MiB -> peak %6.1f MiB\n", records, files[0],
                bytes[0] / 1048576.0, wholePeak / 1024.0);
    const double recordGrowth = halfRecords > 0 ? double(records) / halfRecords : 0;
    const double byteGrowth = halfBytes > 0 ? double(bytes[0]) / halfBytes : 0;
    const double peakGrowth = halfPeak > 0 ? double(wholePeak) / halfPeak : 0;
    std::printf("  growth from half to whole: records x%.2f, bytes x%.2f, peak x%.2f (%.0f bytes a further record)\n",
                recordGrowth, byteGrowth, peakGrowth,
                records > halfRecords ? (wholePeak - halfPeak) * 1024.0 / (records - halfRecords) : 0.0);
    const double growthRatio = asPrinted(recordGrowth > 0 ? peakGrowth / recordGrowth : 0.0, 2);
    std::printf("  peak growth / record growth:      %5.2f   goal at most 1.00: %s\n", growthRatio,
                verdict(growthRatio, 1.0));
    std::printf("load average at the end: %s\n", qPrintable(loadText()));
    return 0;
}
