#include "ThreadLoadiCloud.h"

#include "CloudAccess.h"
#include "DeviceBackup.h"
#include "FileFilterConfiguration.h"
#include "ICloudBackupRegistry.h"
#include "UICommonUtils.h"
#include "Log.h"

#include "Clock.h"

#include <QThread>

namespace {

const char* const kTag = "iCloudWorker";

// The library's download parameters: parallel transfers and attempts per
// file (the seconds of silence are the worker's setting).
constexpr int kTransfers = 4;
constexpr int kAttempts = 1;

// A progress value is reported on the first report and then whenever it moved
// by more than 0.1 % of the total since the last report, so a download of
// many small files does not flood the interface thread.
bool shouldReport(qint64 current, qint64 total, qint64& last)
{
    if (total <= 0)
        return false;
    if (last == 0 || double(current - last) / double(total) > 0.001) {
        last = current;
        return true;
    }
    return false;
}

qint64 stillNeeded(qint64 total, qint64 have)
{
    const qint64 need = total - have;
    return need > 0 ? need : 0;
}

bool isPhotoDomain(const QString& d)
{
    return d == QLatin1String("CameraRollDomain") || d == QLatin1String("MediaDomain");
}

// App containers other than WhatsApp's, whose files have their own kinds.
bool isOtherAppDomain(const QString& d)
{
    return d.startsWith(QLatin1String("AppDomain")) && !d.contains(QLatin1String("whatsapp"), Qt::CaseInsensitive);
}

} // namespace


// What one run reads and writes. The work holds it, so a worker deleted
// while the run is still inside the account access leaves the run nothing
// freed to write into; `owner` is reached only through toOwner, which the
// Job drops once it has let go of the run.
struct ICloudRun {
    explicit ICloudRun(ThreadLoadiCloud* o) : owner(o), extract(this), list(this), transfer(this) { }

    ThreadLoadiCloud* const owner;
    CloudAccess* access = nullptr;
    int mode = 0;
    QString appleId;
    QString password;
    DeviceBackup* backup = nullptr;
    int stallSeconds = 60;

    std::atomic<bool> stop {false};
    std::atomic<bool> pause {false};
    std::atomic<bool> extractDownloadedPart {false};
    std::atomic<bool> extractionStarted {false};
    std::atomic<bool> noSpace {false};
    // The work waits at a pause now.
    std::atomic<bool> held {false};

    // The thread of the running work, and its control (used on that thread only).
    std::atomic<QThread*> workThread {nullptr};
    JobControl* control = nullptr;

    // Watch on the download's silence (work thread only).
    ClockElapsed quiet;
    qint64 quietValue = -1;
    qint64 quietHeld = 0;  // ms of it a pause held
    int quietShown = 0;

    ExtractProgress extract;
    ListFilesProgress list;
    TransferProgress transfer;

    bool onWork() const { return control && QThread::currentThread() == workThread.load(); }
    // Signals reach the owner on its thread, in order; called elsewhere (a
    // test driving a progress object by hand) they go out at once.
    void toOwner(std::function<void(ThreadLoadiCloud*)> fn)
    {
        if (onWork()) {
            ThreadLoadiCloud* o = owner;
            control->post([o, fn = std::move(fn)] { fn(o); });
        } else {
            fn(owner);
        }
    }
    // The pause and stop rule every progress object follows: false to abort.
    bool holdWhilePaused();
    int resultCode(bool ok) const;
    int askUser();
    void run();
    void runSignIn();
    void runDownload();
    void runUnpack();
};

// ---------------------------------------------------------------------------
// Progress of the unpacking

RunProgress::RunProgress(ThreadLoadiCloud* owner) : m_run(owner->m_run.get()) { }

void ExtractProgress::setTotal(qint64 total)
{
    m_run->extractionStarted = true;
    m_total = total;
    const QString folder = m_run->backup ? m_run->backup->getBackupPath() : QString();
    if (!UICommonUtils::checkDiskSpace(folder, stillNeeded(total, m_base))) {
        Log(kTag, 2, "not enough free space to unpack %lld bytes", static_cast<long long>(total));
        m_run->noSpace = true;
        m_run->stop = true;
    }
    const bool enough = !m_run->noSpace.load();
    m_run->toOwner([total, enough, folder](ThreadLoadiCloud* o) { emit o->sgTotalExtractSize(total, enough, folder); });
}

bool ExtractProgress::setProgress(qint64 value)
{
    m_current = value;
    if (!m_run->holdWhilePaused())
        return false;
    if (shouldReport(m_current, m_total, m_last))
        m_run->toOwner([value](ThreadLoadiCloud* o) { emit o->sgExtractedSize(value); });
    return true;
}

// ---------------------------------------------------------------------------
// Progress of building the file list


void ListFilesProgress::setTotal(qint64 total)
{
    m_total = total;
    m_run->toOwner([total](ThreadLoadiCloud* o) { emit o->sgTotalListFileProgress(total); });
}

bool ListFilesProgress::setProgress(qint64 value)
{
    m_current = value;
    if (!m_run->holdWhilePaused())
        return false;
    if (shouldReport(m_current, m_total, m_last))
        m_run->toOwner([value](ThreadLoadiCloud* o) { emit o->sgListFileProgress(value); });
    return true;
}

// ---------------------------------------------------------------------------
// Progress of the sign-in, the listing and the download

void TransferProgress::setTotal(qint64 total)
{
    m_total = total;
    // Sign-in and listing have no backup and write nothing worth checking;
    // a failed check there would abort the listing and look like a sign-out.
    if (m_run->mode != 1 || !m_run->backup || !m_run->access) {
        m_run->toOwner([total](ThreadLoadiCloud* o) { emit o->sgTotalSize(total, true, QString()); });
        return;
    }
    const QString folder = m_run->access->backupDataCacheRoot(m_run->backup);
    if (!UICommonUtils::checkDiskSpace(folder, stillNeeded(total, m_current))) {
        Log(kTag, 2, "not enough free space to download %lld bytes", static_cast<long long>(total));
        m_run->noSpace = true;
        m_run->stop = true;
    }
    const bool enough = !m_run->noSpace.load();
    m_run->toOwner([total, enough, folder](ThreadLoadiCloud* o) { emit o->sgTotalSize(total, enough, folder); });
}

bool TransferProgress::setProgress(qint64 value)
{
    m_current = value;
    // The time a pause held this call is the user's, not the service's
    // silence.
    const bool paused = m_run->pause.load();
    ClockElapsed held;
    held.start();
    if (!m_run->holdWhilePaused())
        return false;
    if (shouldReport(m_current, m_total.load(), m_last))
        m_run->toOwner([value](ThreadLoadiCloud* o) { emit o->sgDownloadedSize(value); });
    const qint64 heldMs = held.elapsed();
    watchSilence(value, paused || heldMs >= 500 ? heldMs : 0);
    return true;
}

void TransferProgress::watchSilence(qint64 value, qint64 heldMs)
{
    // The library asks about once a second while a transfer waits, with the
    // same count: a count that does not move is the service's silence. The
    // user sees it once it lasts, so a stalled download does not just sit
    // at "please wait".
    ICloudRun& r = *m_run;
    if (r.mode != 1 || m_total.load() <= 0 || !r.onWork())
        return;
    if (value != r.quietValue || !r.quiet.isValid()) {
        r.quietValue = value;
        r.quiet.start();
        r.quietHeld = 0;
        if (r.quietShown) {
            r.quietShown = 0;
            r.toOwner([](ThreadLoadiCloud* o) { emit o->sgWaitingForServer(0); });
        }
        return;
    }
    // A hold pauses the count (the library does the same with its limit).
    r.quietHeld += heldMs;
    const int seconds = int(qMax<qint64>(0, r.quiet.elapsed() - r.quietHeld) / 1000);
    const int noticeable = qBound(1, r.stallSeconds / 12, 5);
    if (seconds >= noticeable && seconds != r.quietShown) {
        r.quietShown = seconds;
        r.toOwner([seconds](ThreadLoadiCloud* o) { emit o->sgWaitingForServer(seconds); });
    }
}

// ---------------------------------------------------------------------------
// Which files belong to which kind

iCloudDataTypeQuery::iCloudDataTypeQuery()
{
    using File = DeviceBackup::_ICloudFile;
    m_matchers[CDT_CameraRoll] = [](const File& f) {
        return f.relativePath.startsWith(QLatin1String("Media/DCIM/")) && isPhotoDomain(f.domain);
    };
    m_matchers[CDT_Photos] = [](const File& f) {
        if (!isPhotoDomain(f.domain))
            return false;
        const QString& p = f.relativePath;
        // Camera-roll originals are their own kind; their thumbnails are not.
        if (p.contains(QLatin1String("/DCIM/")) && !p.contains(QLatin1String("/.THMB/")))
            return false;
        return p.startsWith(QLatin1String("Media/Photos/")) || p.startsWith(QLatin1String("Media/PhotoData/"));
    };
    m_matchers[CDT_AppPhotos] = [](const File& f) {
        return isOtherAppDomain(f.domain) && FileFilterConfiguration::isAppPhoto(f.relativePath);
    };
    m_matchers[CDT_AppVideos] = [](const File& f) {
        return isOtherAppDomain(f.domain) && FileFilterConfiguration::isAppVideo(f.relativePath);
    };
    m_matchers[CDT_AppAudio] = [](const File& f) {
        return isOtherAppDomain(f.domain) && FileFilterConfiguration::isAppAudio(f.relativePath);
    };
    m_matchers[CDT_AppDocument] = [](const File& f) {
        return isOtherAppDomain(f.domain) && FileFilterConfiguration::isAppDocument(f.relativePath);
    };
    m_matchers[CDT_Message] = [](const File& f) {
        return f.domain == QLatin1String("HomeDomain") && f.relativePath.startsWith(QLatin1String("Library/SMS/sms.db"));
    };
    m_matchers[CDT_MessageAttachment] = [](const File& f) {
        return f.domain == QLatin1String("MediaDomain")
            && (f.relativePath.startsWith(QLatin1String("Library/SMS/Parts/"))
                || f.relativePath.startsWith(QLatin1String("Library/SMS/Attachments/")));
    };
    m_matchers[CDT_Contact] = [](const File& f) {
        return f.domain == QLatin1String("HomeDomain") && f.relativePath.startsWith(QLatin1String("Library/AddressBook/"));
    };
    m_matchers[CDT_CallHistory] = [](const File& f) { return f.relativePath.contains(QLatin1String("CallHistory")); };
    m_matchers[CDT_Voicemail] = [](const File& f) {
        return f.domain == QLatin1String("HomeDomain") && f.relativePath.startsWith(QLatin1String("Library/Voicemail/"));
    };
    m_matchers[CDT_Note] = [](const File& f) {
        return (f.domain == QLatin1String("HomeDomain") && f.relativePath.startsWith(QLatin1String("Library/Notes/")))
            || f.domain == QLatin1String("AppDomainGroup-group.com.apple.notes");
    };
    // Calendars and reminders live in one database.
    const Matcher calendar = [](const File& f) {
        return f.domain == QLatin1String("HomeDomain")
            && f.relativePath.startsWith(QLatin1String("Library/Calendar/Calendar.sqlitedb"));
    };
    m_matchers[CDT_Calendar] = calendar;
    m_matchers[CDT_Reminder] = calendar;
    m_matchers[CDT_VoiceMemo] = [](const File& f) {
        return f.domain == QLatin1String("MediaDomain") && f.relativePath.startsWith(QLatin1String("Media/Recordings/"));
    };
    m_matchers[CDT_SafariBookmark] = [](const File& f) {
        return f.relativePath.startsWith(QLatin1String("Library/Safari/Bookmarks"));
    };
    m_matchers[CDT_SafariHistory] = [](const File& f) {
        return f.relativePath.startsWith(QLatin1String("Library/Safari/History"));
    };
    // The chats and their attachments come from the same containers.
    const Matcher whatsApp = [](const File& f) {
        return f.domain == QLatin1String("AppDomain-net.whatsapp.WhatsApp")
            || f.domain == QLatin1String("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
    };
    m_matchers[CDT_WhatsApp] = whatsApp;
    m_matchers[CDT_WhatsAppAttachment] = whatsApp;
}

bool iCloudDataTypeQuery::query(const QSet<int>& kinds, const DeviceBackup::_ICloudFile& file)
{
    for (int kind : kinds) {
        const auto it = m_matchers.constFind(kind);
        if (it != m_matchers.constEnd() && it.value()(file))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The run

bool ICloudRun::holdWhilePaused()
{
    if (stop)
        return false;
    // Only the work itself is held, at its Job's checkpoint; a call from any
    // other thread (the interface thread must never block) just reads the
    // flags. A Job that let go of the run ends it.
    if (onWork()) {
        held = pause.load();
        const bool go = control->checkpoint();
        held = false;
        if (!go)
            stop = true;
    }
    return !stop;
}

int ICloudRun::resultCode(bool ok) const
{
    if (noSpace)
        return ICloudNoSpace;
    if (stop)
        return ICloudStopped;
    return ok ? ICloudDone : ICloudFailed;
}

int ICloudRun::askUser()
{
    // A stop that came after the caller looked ends the run unasked.
    if (stop)
        return ICloudNotAsked;
    ThreadLoadiCloud* o = owner;
    const std::optional<QVariant> answer = control->ask([o] { o->askQuestion(); });
    // No answer: the owner let go of the run, which ends as stopped.
    return answer ? answer->toInt() : int(ICloudStopAnswer);
}

void ICloudRun::run()
{
    if (!access) {
        Log(kTag, 2, "worker started without account access");
        if (mode != 0)
            toOwner([](ThreadLoadiCloud* o) { emit o->sgDownloadResult(ICloudFailed, ICloudNotAsked); });
        else
            toOwner([](ThreadLoadiCloud* o) { emit o->authResult(CloudAccess::AuthConnectionError); });
        return;
    }
    if (mode == 2)
        runUnpack();
    else if (mode == 1)
        runDownload();
    else
        runSignIn();
}

void ICloudRun::runUnpack()
{
    // What an unfinished download left in the cache is unpacked without
    // fetching anything, so the review has a folder to read.
    bool ok = backup && access->loadFiles2Download(backup);
    if (!ok) {
        Log(kTag, 2, "nothing of the unfinished download to unpack: %s", qPrintable(access->lastError()));
        const int result = resultCode(false);
        toOwner([result](ThreadLoadiCloud* o) { emit o->sgDownloadResult(result, ICloudNotAsked); });
        return;
    }
    extractDownloadedPart = true;
    extract.setBase(access->sizeForExistsFilesInExtractList(backup));
    ok = access->extractBackup(backup, &extract, true);
    if (!ok)
        Log(kTag, 2, "unpacking failed: %s", qPrintable(access->lastError()));
    const int result = resultCode(ok);
    toOwner([result](ThreadLoadiCloud* o) { emit o->sgDownloadResult(result, ICloudNotAsked); });
}

void ICloudRun::runSignIn()
{
    const int code = access->auth(appleId, password, &transfer);
    Log(kTag, 1, "sign-in finished with code %d", code);
    toOwner([code](ThreadLoadiCloud* o) { emit o->authResult(code); });
    if (code != CloudAccess::AuthOk)
        return;
    const bool ok = access->loadiCloudBackups(false, &transfer);
    const int result = stop ? 1 : (ok ? 0 : 2);
    Log(kTag, 1, "backup listing finished with result %d", result);
    toOwner([result](ThreadLoadiCloud* o) { emit o->loadiCloudFinished(result); });
}

void ICloudRun::runDownload()
{
    const auto finish = [this](int result, int answer) {
        toOwner([result, answer](ThreadLoadiCloud* o) { emit o->sgDownloadResult(result, answer); });
    };
    if (!backup) {
        Log(kTag, 2, "download started without a backup");
        finish(ICloudFailed, ICloudNotAsked);
        return;
    }

    // The file list is always asked of the service: the backup may have
    // changed there since an unfinished download began, and only the new
    // list tells which of the files kept here are still good. A resumed
    // download keeps the kinds it was started with.
    QSet<int> kinds;
    if (access->backupInLastDownload(backup)) {
        kinds = access->typeSetForLastDownload(backup);
    }
    if (kinds.isEmpty()) {
        QSet<int> toDownload;
        QSet<int> downloaded;
        ICloudBackupRegistry::instance()->typeSets(backup, toDownload, downloaded);
        kinds = toDownload | downloaded;
    }
    iCloudDataTypeQuery query;
    bool ok = access->initFiles2Download(backup, &list, kinds, &query);
    if (!ok) {
        Log(kTag, 2, "building the download list failed: %s", qPrintable(access->lastError()));
    } else if (const int changed = access->changedFilesInList(backup)) {
        const int total = int(backup->getFiles().size());
        toOwner([changed, total](ThreadLoadiCloud* o) { emit o->sgBackupChanged(changed, total); });
    }

    if (ok) {
        if (access->backupDataFilesDownloaded(backup))
            ok = access->loadDataFilesFromCache(backup);
        else
            ok = access->downloadDataFiles(backup, &transfer, kTransfers, kAttempts, stallSeconds);
        if (!ok)
            Log(kTag, 2, "download ended unfinished: %s", qPrintable(access->lastError()));
    }
    // A session the service ended is no network trouble: no retry or
    // question helps until the user signs in again.
    if (!ok && !stop && !noSpace && !access->isSignedIn()) {
        Log(kTag, 2, "the iCloud session ended; the download waits for a new sign-in");
        finish(ICloudSessionEnded, ICloudNotAsked);
        return;
    }

    const bool extractable = access->backupCanExtractFiles(backup);
    int answer = ICloudNotAsked;
    if (!ok) {
        if (extractable && !noSpace && !stop) {
            answer = askUser();
            Log(kTag, 1, "unfinished download, the user answered %d", answer);
            if (answer == ICloudScanDownloaded)
                extractDownloadedPart = true;
        }
        if (!extractDownloadedPart) {
            finish(resultCode(false), answer);
            return;
        }
    }

    // The unpacking has its own pause, stop and free-space check; what held
    // or ended the download no longer applies.
    pause = false;
    stop = false;
    noSpace = false;
    extract.setBase(access->sizeForExistsFilesInExtractList(backup));
    ok = access->extractBackup(backup, &extract, extractDownloadedPart.load());
    if (!ok)
        Log(kTag, 2, "unpacking failed: %s", qPrintable(access->lastError()));
    finish(resultCode(ok), answer);
}

// ---------------------------------------------------------------------------
// The worker

ThreadLoadiCloud::ThreadLoadiCloud(QObject* parent)
    : QObject(parent)
    , m_run(std::make_shared<ICloudRun>(this))
{
    // The question's name crosses threads in a queued signal.
    qRegisterMetaType<int*>("int*");
    connect(&m_job, &Job::finished, this, [this] {
        m_finished = true;
        emit finished();
    });
}

ThreadLoadiCloud::~ThreadLoadiCloud()
{
    // The Job lets go of a run still going: it stops at its next progress
    // call, holding its own state, and nothing of it reaches this object.
    m_run->stop = true;
    m_job.release();
}

void ThreadLoadiCloud::setCloudAccess(CloudAccess* access, int mode)
{
    m_run->access = access;
    m_run->mode = mode;
}

void ThreadLoadiCloud::setCredentials(const QString& appleId, const QString& password)
{
    m_run->appleId = appleId;
    m_run->password = password;
}

void ThreadLoadiCloud::setBackup(DeviceBackup* backup) { m_run->backup = backup; }

void ThreadLoadiCloud::setStallSeconds(int seconds) { m_run->stallSeconds = qMax(1, seconds); }

int ThreadLoadiCloud::stallSeconds() const { return m_run->stallSeconds; }

void ThreadLoadiCloud::start()
{
    if (m_job.isRunning() || m_finished)
        return;
    std::shared_ptr<ICloudRun> run = m_run;
    m_job.start([run](JobControl& job) {
        run->control = &job;
        run->workThread = QThread::currentThread();
        run->run();
        run->workThread = nullptr;
        run->control = nullptr;
    });
    // Paused before the start: the run holds at its first progress call.
    if (m_run->pause)
        m_job.pause();
}

bool ThreadLoadiCloud::retire(int ms)
{
    m_run->stop = true;
    return m_job.retire(ms);
}

void ThreadLoadiCloud::pause()
{
    m_run->pause = true;
    m_job.pause();
}

void ThreadLoadiCloud::resume()
{
    m_run->pause = false;
    m_job.resume();
}

void ThreadLoadiCloud::stop()
{
    m_run->stop = true;
    // A run held at a pause or waiting for the user's answer would otherwise
    // wait on: release the hold and answer for the user with "stop". The
    // Job itself is not stopped, because a stop with "scan the downloaded
    // part" goes on to unpack.
    const auto release = [this] {
        m_job.answer(int(ICloudStopAnswer));
        m_job.resume();
    };
    if (QThread::currentThread() == thread())
        release();
    else
        QMetaObject::invokeMethod(this, release, Qt::QueuedConnection);
}

void ThreadLoadiCloud::setExtractDownloadedPart() { m_run->extractDownloadedPart = true; }

void ThreadLoadiCloud::askQuestion()
{
    // A stop that came between the run's look and this moment answers it.
    if (m_run->stop) {
        m_job.answer(int(ICloudStopAnswer));
        return;
    }
    emit downloadNetworkError(&m_question);
}

void ThreadLoadiCloud::wakeUp(int* question, int answer)
{
    // Only the question being asked now can be answered, and only once (the
    // Job drops an answer when no question waits, or one has come already).
    if (!question || question != &m_question)
        return;
    m_job.answer(answer);
}

DeviceBackup* ThreadLoadiCloud::backup() const { return m_run->backup; }

bool ThreadLoadiCloud::extractionStarted() const { return m_run->extractionStarted.load(); }

qint64 ThreadLoadiCloud::extractTotal() const { return m_run->extract.total(); }

qint64 ThreadLoadiCloud::listFilesTotal() const { return m_run->list.total(); }

qint64 ThreadLoadiCloud::downloadTotal() const { return m_run->transfer.total(); }

bool ThreadLoadiCloud::isStopped() const { return m_run->stop.load(); }

bool ThreadLoadiCloud::isPaused() const { return m_run->pause.load(); }

bool ThreadLoadiCloud::isHeld() const { return m_run->held.load(); }

bool ThreadLoadiCloud::canExtract() const
{
    if (!m_run->access || !m_run->backup)
        return false;
    // Our library's file map is the whole download list, not what has
    // arrived: only the library can tell whether something is there to unpack.
    return m_run->access->backupCanExtractFiles(m_run->backup);
}

void ThreadLoadiCloud::setTotal(qint64 total) { m_run->transfer.setTotal(total); }

qint64 ThreadLoadiCloud::current() { return m_run->transfer.current(); }

bool ThreadLoadiCloud::setProgress(qint64 value) { return m_run->transfer.setProgress(value); }
