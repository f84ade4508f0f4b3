#include "UnzipIpswfileThread.h"

#include "CheckedName.h"
#include "NoFollowWrite.h"

#include "PlistCheck.h"
#include "PlistText.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// The archive comes from a download or from the user, so everything in it is
// checked before anything is written: names stay strictly inside the
// destination, only plain files and folders are made (a link entry fails the
// whole run rather than being skipped, since a firmware never needs one and
// a partial firmware is useless), sizes and counts are bounded, and a file
// never receives more bytes than its entry declares.

namespace {

constexpr int kMaxEntries = 100000;
constexpr qint64 kMaxTotalBytes = qint64(64) << 30;
constexpr qint64 kBlock = qint64(1) << 20;  // 4 KiB blocks cost a third of the speed
constexpr qint64 kMaxPlistBytes = qint64(16) << 20;
constexpr int kAttempts = 3;
constexpr int kMaxWorkers = 4;

struct Entry {
    unz64_file_pos pos{};
    CheckedName rel;   // the path below the destination, no trailing slash
    qint64 size = 0;
    bool stored = false;
};

// A name from the archive as it may appear in the log: printable, short.
QByteArray loggable(const QString& name)
{
    QString s = name.left(200);
    for (QChar& c : s)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return s.toUtf8();
}

// Empties the destination: a link in its place is removed itself (its target
// is left alone), a folder with everything in it (links inside are removed,
// not followed).
bool removeDestination(const QString& dest)
{
    const QFileInfo fi(dest);
    if (fi.isSymLink() || (fi.exists() && !fi.isDir()))
        return QFile::remove(dest);
    if (fi.exists())
        return QDir(dest).removeRecursively();
    return true;
}

// Reads one whole entry of at most `limit` bytes; false when it is larger,
// cannot be read or fails the archive's checksum.
bool readEntry(QuaZip& zip, const Entry& e, qint64 limit, QByteArray* out)
{
    // The zip object opens an entry only once it knows it stands on one.
    if (e.size > limit || !zip.goToFirstFile() || unzGoToFilePos64(zip.getUnzFile(), &e.pos) != UNZ_OK)
        return false;
    QuaZipFile zf(&zip);
    if (!zf.open(QIODevice::ReadOnly))
        return false;
    *out = zf.read(e.size);
    // The checksum test runs once the declared bytes are read; closing
    // reports it.
    zf.close();
    return out->size() == e.size && zf.getZipError() == UNZ_OK;
}

}  // namespace

namespace {
// How one attempt at one entry ended.
enum class Outcome { Done, Failed, Stopped };

struct RunState {
    QString archive;
    QString dest;
    std::vector<Entry> files;  // largest first
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<bool> failed{false};  // an entry failed for good: every worker stops
    std::mutex lock;
    QStringList written;
};
}  // namespace

// The settings and the counters of the unpacking; shared by the object and
// its running work, so neither outlives what it reads.
struct UnzipIpswfileThread::Work {
    int unpack();
    // The archive is a file, and emptying the destination cannot touch it;
    // *dest is the destination, absolute and cleaned.
    bool placesAreSafe(QString* dest) const;
    // Every entry judged, before anything is written: the files go into
    // st.files, the folders into *folders.
    bool judgeEntries(QuaZip& zip, int count, RunState& st, std::vector<CheckedName>* folders, qint64* total);
    // Whether the archive is the chosen device's firmware: UnzipOk, or the
    // run's result (the destination emptied again).
    int checkFirmware(QuaZip& zip, const RunState& st);
    // The folders made, then the files written by the workers.
    int extractAll(RunState& st, const std::vector<CheckedName>& folders);
    void extractWorker(RunState& st);
    // One attempt at one entry; on anything but Done its file is gone again.
    Outcome extractOne(QuaZip& zip, RunState& st, const Entry& e, char* buf);
    // The pause before a failed entry is tried again; false when the run
    // was cancelled or stopped meanwhile.
    bool waitBeforeRetry(const RunState& st);
    void wakeWaiters();
    // Judges the firmware description against the chosen device; also
    // notes the version it names.
    Mismatch matchRestorePlist(const QByteArray& data);

    QString m_archive;
    QString m_dest;
    QString m_name;
    QString m_productType;
    QString m_model;
    QString m_version;
    std::atomic<qint64> m_extracted{0};
    std::atomic<qint64> m_total{0};
    std::atomic<bool> m_cancel{false};
    Mismatch m_mismatch = NoMismatch;
    QString m_foundVersion;
    int m_retryDelayMs = 5000;
    int m_workers = 0;
    std::mutex m_waitLock;
    std::condition_variable m_wake;
};

UnzipIpswfileThread::UnzipIpswfileThread(QObject* parent)
    : QObject(parent), m_work(std::make_shared<Work>())
{
}

UnzipIpswfileThread::~UnzipIpswfileThread()
{
    // Owners wait for unzipFinished; an object deleted while its work runs
    // cancels it, and the work ends alone.
    cancel();
    m_job.release();
}

void UnzipIpswfileThread::setPaths(const QString& archive, const QString& dest)
{
    m_work->m_archive = archive;
    m_work->m_dest = dest;
    Log("UNZIP", 1, "m_strDesFolderPath : %s", dest.toLocal8Bit().constData());
}

void UnzipIpswfileThread::setDeviceInfo(const QString& name, const QString& productType, const QString& model,
                                        const QString& version)
{
    m_work->m_name = name;
    m_work->m_productType = productType;
    m_work->m_model = model;
    m_work->m_version = version;
}

QString UnzipIpswfileThread::destFolder() const
{
    return m_work->m_dest;
}

void UnzipIpswfileThread::setRetryDelayMs(int ms)
{
    m_work->m_retryDelayMs = ms;
}

void UnzipIpswfileThread::setWorkerCount(int n)
{
    m_work->m_workers = n;
}

void UnzipIpswfileThread::progress(qint64& extracted, qint64& total) const
{
    extracted = m_work->m_extracted.load();
    total = m_work->m_total.load();
}

void UnzipIpswfileThread::cancel()
{
    m_work->m_cancel = true;
    m_work->wakeWaiters();
}

void UnzipIpswfileThread::start()
{
    if (m_job.isRunning())
        return;
    m_job.start([work = m_work](JobControl&) { return work->unpack(); },
                [this](int result) {
                    m_mismatch = m_work->m_mismatch;
                    m_foundVersion = m_work->m_foundVersion;
                    emit unzipFinished(result);
                });
}

int UnzipIpswfileThread::unpackHere()
{
    const int result = m_work->unpack();
    m_mismatch = m_work->m_mismatch;
    m_foundVersion = m_work->m_foundVersion;
    return result;
}

void UnzipIpswfileThread::Work::wakeWaiters()
{
    // Taking the lock once orders the flag before a waiter's check, so a
    // waiter either sees it or is already asleep and gets the wake-up.
    { std::lock_guard<std::mutex> g(m_waitLock); }
    m_wake.notify_all();
}

bool UnzipIpswfileThread::Work::waitBeforeRetry(const RunState& st)
{
    std::unique_lock<std::mutex> lk(m_waitLock);
    m_wake.wait_for(lk, std::chrono::milliseconds(std::max(0, m_retryDelayMs)),
                    [&] { return m_cancel.load() || st.failed.load(); });
    return !m_cancel && !st.failed;
}

int UnzipIpswfileThread::Work::unpack()
{
    m_extracted = 0;
    m_total = 0;
    m_mismatch = NoMismatch;
    m_foundVersion.clear();

    QString dest;
    if (!placesAreSafe(&dest))
        return UnzipFailed;

    QuaZip zip(m_archive);
    if (!zip.open(QuaZip::mdUnzip)) {
        Log("ipswUnZip", 2, "cannot open the archive (zip error %d)", zip.getZipError());
        return UnzipFailed;
    }
    const int count = zip.getEntriesCount();
    if (count < 1 || count > kMaxEntries)
        return UnzipFailed;

    if (!removeDestination(dest) || !QDir().mkpath(dest) || QFileInfo(dest).isSymLink())
        return UnzipFailed;

    RunState st;
    st.archive = m_archive;
    st.dest = dest;
    std::vector<CheckedName> folders;
    qint64 total = 0;
    if (!judgeEntries(zip, count, st, &folders, &total))
        return UnzipFailed;

    if (m_cancel)
        return UnzipCancelled;

    const int firmware = checkFirmware(zip, st);
    if (firmware != UnzipOk)
        return firmware;
    zip.close();
    m_total = total;
    return extractAll(st, folders);
}

bool UnzipIpswfileThread::Work::placesAreSafe(QString* dest) const
{
    const QFileInfo archiveInfo(m_archive);
    if (m_archive.isEmpty() || !archiveInfo.isFile())
        return false;
    // Emptying the archive's own folder (or one above it) would delete the
    // archive and whatever lies beside it.
    if (m_dest.trimmed().isEmpty())
        return false;
    *dest = QDir::cleanPath(QFileInfo(m_dest).absoluteFilePath());
    const QString archiveReal = archiveInfo.canonicalFilePath();
    const QString destReal = QFileInfo(*dest).exists() && !QFileInfo(*dest).isSymLink()
        ? QFileInfo(*dest).canonicalFilePath() : *dest;
    for (const QString& d : {*dest, destReal}) {
        if (d == QLatin1String("/") || archiveReal == d || archiveInfo.absoluteFilePath() == d
            || archiveReal.startsWith(d + QLatin1Char('/'))
            || archiveInfo.absoluteFilePath().startsWith(d + QLatin1Char('/')))
            return false;
    }
    return true;
}

bool UnzipIpswfileThread::Work::judgeEntries(QuaZip& zip, int count, RunState& st,
                                             std::vector<CheckedName>* folders, qint64* total)
{
    QSet<QString> names;
    QSet<QString> parents;
    int seen = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 zi;
        Entry e;
        if (++seen > kMaxEntries || !zip.getCurrentFileInfo(&zi)
            || unzGetFilePos64(zip.getUnzFile(), &e.pos) != UNZ_OK)
            return false;
        bool isDir = false;
        e.rel = nofollow::archiveEntryPath(zi.name, &isDir, false);
        if (e.rel.pathBelow(st.dest).isEmpty()) {
            Log("ipswUnZip", 2, "entry name leaves the folder: %s", loggable(zi.name).constData());
            return false;
        }
        const quint32 type = (zi.externalAttr >> 16) & S_IFMT;
        if (type == S_IFDIR)
            isDir = true;
        else if (type != 0 && type != S_IFREG) {
            Log("ipswUnZip", 2, "entry is not a plain file or folder: %s", loggable(zi.name).constData());
            return false;
        }
        const QString& rel = e.rel.text();
        if (names.contains(rel)) {
            if (isDir && std::find(folders->begin(), folders->end(), e.rel) != folders->end())
                continue;
            Log("ipswUnZip", 2, "entry name repeated: %s", loggable(zi.name).constData());
            return false;
        }
        names.insert(rel);
        for (int i = rel.indexOf(QLatin1Char('/')); i >= 0; i = rel.indexOf(QLatin1Char('/'), i + 1))
            parents.insert(rel.left(i));
        if (isDir) {
            folders->push_back(e.rel);
            continue;
        }
        // Encrypted entries and methods other than stored or deflated
        // cannot be read; an entry too large for the bound is refused.
        if ((zi.flags & 1) != 0 || (zi.method != 0 && zi.method != Z_DEFLATED)
            || zi.uncompressedSize > quint64(kMaxTotalBytes))
            return false;
        e.size = qint64(zi.uncompressedSize);
        e.stored = zi.method == 0;
        if (e.stored && zi.compressedSize != zi.uncompressedSize)
            return false;
        *total += e.size;
        if (*total > kMaxTotalBytes)
            return false;
        st.files.push_back(e);
    }
    if (zip.getZipError() != UNZ_OK || seen != count)
        return false;
    // A file where another entry needs a folder.
    for (const Entry& e : st.files)
        if (parents.contains(e.rel.text()))
            return false;
    return true;
}

int UnzipIpswfileThread::Work::checkFirmware(QuaZip& zip, const RunState& st)
{
    // Whether this is the chosen device's firmware at all is known from its
    // description alone: nothing is unpacked for an archive that is not.
    const auto plist = std::find_if(st.files.begin(), st.files.end(),
                                    [](const Entry& e) { return e.rel.text() == QLatin1String("Restore.plist"); });
    m_mismatch = NotFirmware;
    if (plist != st.files.end()) {
        QByteArray data;
        if (plist->size <= kMaxPlistBytes && !readEntry(zip, *plist, kMaxPlistBytes, &data)) {
            removeDestination(st.dest);
            return UnzipFailed;
        }
        m_mismatch = matchRestorePlist(data);
    }
    if (m_mismatch != NoMismatch) {
        Log("ipswUnZip", 1, "archive is not the chosen firmware (%d), version %s", int(m_mismatch),
            loggable(m_foundVersion).constData());
        removeDestination(st.dest);
        return UnzipMismatch;
    }
    return UnzipOk;
}

int UnzipIpswfileThread::Work::extractAll(RunState& st, const std::vector<CheckedName>& folders)
{
    for (const CheckedName& f : folders) {
        const int fd = nofollow::openFolder(st.dest, f);
        if (fd < 0)
            return UnzipFailed;
        ::close(fd);
    }

    std::stable_sort(st.files.begin(), st.files.end(), [](const Entry& a, const Entry& b) { return a.size > b.size; });
    int workers = m_workers > 0 ? m_workers : std::min(QThread::idealThreadCount(), kMaxWorkers);
    workers = std::max(1, std::min<int>(workers, int(st.files.size())));
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i)
        threads.emplace_back([this, &st] { extractWorker(st); });
    extractWorker(st);
    for (std::thread& t : threads)
        t.join();

    if (st.done.load() == st.files.size() && !st.failed)
        return UnzipOk;
    const int result = m_cancel ? UnzipCancelled : UnzipFailed;
    for (const QString& f : st.written)
        QFile::remove(f);
    return result;
}

Outcome UnzipIpswfileThread::Work::extractOne(QuaZip& zip, RunState& st, const Entry& e, char* buf)
{
    if (unzGoToFilePos64(zip.getUnzFile(), &e.pos) != UNZ_OK)
        return Outcome::Failed;
    QuaZipFile zf(&zip);
    if (!zf.open(QIODevice::ReadOnly) || zf.getZipError() != UNZ_OK)
        return Outcome::Failed;
    const QString path = e.rel.under(st.dest);
    const int fd = nofollow::createFile(st.dest, e.rel);
    if (fd < 0)
        return Outcome::Failed;
    {
        std::lock_guard<std::mutex> g(st.lock);
        st.written << path;
    }
    qint64 left = e.size;
    qint64 wrote = 0;
    Outcome out = Outcome::Done;
    while (left > 0) {
        if (m_cancel || st.failed) {
            out = Outcome::Stopped;
            break;
        }
        const qint64 got = zf.read(buf, std::min(left, kBlock));
        // A short entry, or one whose data does not inflate.
        if (got <= 0 || !nofollow::writeAll(fd, buf, got)) {
            out = Outcome::Failed;
            break;
        }
        left -= got;
        wrote += got;
        m_extracted += got;
    }
    if (out == Outcome::Done) {
        // The library's checksum test runs once the declared bytes are
        // read; closing reports it.
        zf.close();
        if (zf.getZipError() != UNZ_OK) {
            Log("ipswUnZip", 2, "UZIP_UNZIPFAILED : %d", zf.getZipError());
            out = Outcome::Failed;
        }
    }
    if (::close(fd) != 0 && out == Outcome::Done)
        out = Outcome::Failed;
    if (out != Outcome::Done) {
        QFile::remove(path);
        m_extracted -= wrote;
    }
    return out;
}

void UnzipIpswfileThread::Work::extractWorker(RunState& st)
{
    auto fail = [&] {
        st.failed = true;
        wakeWaiters();
    };
    QuaZip zip(st.archive);
    if (!zip.open(QuaZip::mdUnzip) || !zip.goToFirstFile()) {
        fail();
        return;
    }
    QByteArray buffer(int(kBlock), Qt::Uninitialized);
    char* const buf = buffer.data();

    while (!m_cancel && !st.failed) {
        const size_t i = st.next++;
        if (i >= st.files.size())
            break;
        const Entry& e = st.files[i];
        for (int attempt = 1;; ++attempt) {
            const Outcome out = extractOne(zip, st, e, buf);
            if (out == Outcome::Done) {
                ++st.done;
                break;
            }
            if (out == Outcome::Stopped)
                return;
            Log("ipswUnZip", 2, "entry failed (attempt %d of %d): %s", attempt, kAttempts,
                loggable(e.rel.text()).constData());
            if (attempt == kAttempts) {
                fail();
                return;
            }
            if (!waitBeforeRetry(st))
                return;
        }
    }
    zip.close();
    if (zip.getZipError() != UNZ_OK) {
        Log("ipswUnZip", 2, "UZIP_UNZIPFAILED : %d", zip.getZipError());
        fail();
    }
}

UnzipIpswfileThread::Mismatch UnzipIpswfileThread::Work::matchRestorePlist(const QByteArray& data)
{
    m_foundVersion.clear();
    if (data.isEmpty() || !plistcheck::safeToParse(data, plistcheck::kMaxNesting))
        return NotFirmware;

    plist_t root = nullptr;
    // XML as written by the firmware's makers, binary accepted as well.
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root)
        return NotFirmware;
    QStringList types;
    QString version;
    const bool isDict = plist_get_node_type(root) == PLIST_DICT;
    bool hasTypes = false;
    if (isDict) {
        plist_t list = plist_dict_get_item(root, "SupportedProductTypes");
        if (list && plist_get_node_type(list) == PLIST_ARRAY) {
            hasTypes = true;
            const uint32_t n = plist_array_get_size(list);
            for (uint32_t i = 0; i < n; ++i) {
                plist_t item = plist_array_get_item(list, i);
                if (item && plist_get_node_type(item) == PLIST_STRING)
                    types << plisttext::stringOf(item);
            }
        }
        plist_t ver = plist_dict_get_item(root, "ProductVersion");
        if (ver && plist_get_node_type(ver) == PLIST_STRING)
            version = plisttext::stringOf(ver);
    }
    plist_free(root);
    // Without the devices and the version it names, nothing says this is a
    // firmware at all.
    if (!isDict || !hasTypes || version.isEmpty())
        return NotFirmware;
    m_foundVersion = version.left(40);
    if (!types.contains(m_productType, Qt::CaseInsensitive))
        return OtherDevice;
    if (version.compare(m_version, Qt::CaseInsensitive) != 0)
        return OtherVersion;
    return NoMismatch;
}
