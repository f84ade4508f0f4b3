#include "ThreadLoadiCloud.h"

#include "CloudAccess.h"
#include "DeviceBackup.h"
#include "FileFilterConfiguration.h"
#include "ICloudBackupRegistry.h"
#include "UICommonUtils.h"
#include "Log.h"

#include <QMutexLocker>

namespace {

const char* const kTag = "iCloudWorker";

// The library's download parameters: parallel transfers and attempts per
// file (the seconds of silence are the worker's setting).
constexpr int kTransfers = 4;
constexpr int kAttempts = 1;

// A paused worker looks at the stop flag this often, so that Stop ends a
// paused phase at once rather than after a long sleep.
constexpr unsigned long kPausePollMs = 50;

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

// ---------------------------------------------------------------------------
// Progress of the unpacking

void ExtractProgress::setTotal(qint64 total)
{
    m_owner->m_extractionStarted = true;
    m_total = total;
    const QString folder = m_owner->m_backup ? m_owner->m_backup->getBackupPath() : QString();
    if (!UICommonUtils::checkDiskSpace(folder, stillNeeded(total, m_base))) {
        Log(kTag, 2, "not enough free space to unpack %lld bytes", static_cast<long long>(total));
        m_owner->m_noSpace = true;
        m_owner->m_stop = true;
    }
    emit m_owner->sgTotalExtractSize(total, !m_owner->m_noSpace.load(), folder);
}

bool ExtractProgress::setProgress(qint64 value)
{
    m_current = value;
    if (!m_owner->waitWhilePaused())
        return false;
    if (shouldReport(m_current, m_total, m_last))
        emit m_owner->sgExtractedSize(value);
    return true;
}

// ---------------------------------------------------------------------------
// Progress of building the file list

void ListFilesProgress::setTotal(qint64 total)
{
    m_total = total;
    emit m_owner->sgTotalListFileProgress(total);
}

bool ListFilesProgress::setProgress(qint64 value)
{
    m_current = value;
    if (!m_owner->waitWhilePaused())
        return false;
    if (shouldReport(m_current, m_total, m_last))
        emit m_owner->sgListFileProgress(value);
    return true;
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
// The worker

ThreadLoadiCloud::ThreadLoadiCloud(QObject* parent)
    : QThread(parent)
    , m_extractProgress(new ExtractProgress(this))
    , m_listProgress(new ListFilesProgress(this))
{
    // The question's answer address crosses threads in a queued signal.
    qRegisterMetaType<int*>("int*");
}

ThreadLoadiCloud::~ThreadLoadiCloud()
{
    // The owner waits for the run to end before deleting the worker; should
    // it not, ending the run here is still better than destroying a running
    // thread (which aborts the program).
    if (isRunning()) {
        Log(kTag, 2, "worker deleted while running; stopping it first");
        stop();
        wait();
    }
    delete m_extractProgress;
    delete m_listProgress;
}

void ThreadLoadiCloud::setCloudAccess(CloudAccess* access, int mode)
{
    m_access = access;
    m_mode = mode;
}

void ThreadLoadiCloud::setCredentials(const QString& appleId, const QString& password)
{
    m_appleId = appleId;
    m_password = password;
}

void ThreadLoadiCloud::setBackup(DeviceBackup* backup) { m_backup = backup; }

void ThreadLoadiCloud::setStallSeconds(int seconds) { m_stallSeconds = qMax(1, seconds); }

void ThreadLoadiCloud::pause() { m_pause = true; }

void ThreadLoadiCloud::resume() { m_pause = false; }

void ThreadLoadiCloud::stop()
{
    m_stop = true;
    // A worker waiting for the user's answer would otherwise wait forever:
    // answer for the user with "stop".
    QMutexLocker lock(&m_answerMutex);
    if (m_waiting && !m_answered && m_answerTarget) {
        *m_answerTarget = ICloudStopAnswer;
        m_answered = true;
        m_answerWait.wakeAll();
    }
}

void ThreadLoadiCloud::setExtractDownloadedPart() { m_extractDownloadedPart = true; }

void ThreadLoadiCloud::wakeUp(int* target, int answer)
{
    QMutexLocker lock(&m_answerMutex);
    // Only the question being asked now can be answered, and only once: a
    // late answer (after a stop answered it, or after the run ended) must
    // not write to a variable that no longer waits for it.
    if (!m_waiting || m_answered || !target || target != m_answerTarget)
        return;
    *target = answer;
    m_answered = true;
    m_answerWait.wakeAll();
}

qint64 ThreadLoadiCloud::extractTotal() const { return m_extractProgress->total(); }

qint64 ThreadLoadiCloud::listFilesTotal() const { return m_listProgress->total(); }

bool ThreadLoadiCloud::canExtract() const
{
    if (!m_access || !m_backup)
        return false;
    // Our library's file map is the whole download list, not what has
    // arrived: only the library can tell whether something is there to unpack.
    return m_access->backupCanExtractFiles(m_backup);
}

void ThreadLoadiCloud::setTotal(qint64 total)
{
    m_total = total;
    // Sign-in and listing have no backup and write nothing worth checking;
    // a failed check there would abort the listing and look like a sign-out.
    if (m_mode != 1 || !m_backup || !m_access) {
        emit sgTotalSize(total, true, QString());
        return;
    }
    const QString folder = m_access->backupDataCacheRoot(m_backup);
    if (!UICommonUtils::checkDiskSpace(folder, stillNeeded(total, m_current))) {
        Log(kTag, 2, "not enough free space to download %lld bytes", static_cast<long long>(total));
        m_noSpace = true;
        m_stop = true;
    }
    emit sgTotalSize(total, !m_noSpace.load(), folder);
}

bool ThreadLoadiCloud::setProgress(qint64 value)
{
    m_current = value;
    QElapsedTimer held;
    held.start();
    if (!waitWhilePaused())
        return false;
    if (shouldReport(m_current, m_total.load(), m_last))
        emit sgDownloadedSize(value);
    watchSilence(value, held.elapsed() >= 500);
    return true;
}

void ThreadLoadiCloud::watchSilence(qint64 value, bool wasHeld)
{
    // The library asks about once a second while a transfer waits, with the
    // same count: a count that does not move is the service's silence. The
    // user sees it once it lasts, so a stalled download does not just sit
    // at "please wait".
    if (m_mode != 1 || m_total.load() <= 0 || QThread::currentThread() != this)
        return;
    if (value != m_quietValue || wasHeld || !m_quiet.isValid()) {
        m_quietValue = value;
        m_quiet.start();
        if (m_quietShown) {
            m_quietShown = 0;
            emit sgWaitingForServer(0);
        }
        return;
    }
    const int seconds = int(m_quiet.elapsed() / 1000);
    const int noticeable = qBound(1, m_stallSeconds / 12, 5);
    if (seconds >= noticeable && seconds != m_quietShown) {
        m_quietShown = seconds;
        emit sgWaitingForServer(seconds);
    }
}

bool ThreadLoadiCloud::waitWhilePaused()
{
    if (m_stop)
        return false;
    // Only the worker itself is held; a call from any other thread (the
    // interface thread must never block) just reads the flags.
    if (QThread::currentThread() == this) {
        while (m_pause) {
            if (m_stop)
                return false;
            QThread::msleep(kPausePollMs);
        }
    }
    return !m_stop;
}

int ThreadLoadiCloud::resultCode(bool ok) const
{
    if (m_noSpace)
        return ICloudNoSpace;
    if (m_stop)
        return ICloudStopped;
    return ok ? ICloudDone : ICloudFailed;
}

int ThreadLoadiCloud::askUser()
{
    int answer = ICloudNotAsked;
    {
        QMutexLocker lock(&m_answerMutex);
        // A stop that came after the caller looked ends the run unasked.
        if (m_stop)
            return answer;
        m_answered = false;
        m_waiting = true;
        m_answerTarget = &answer;
    }
    // The signal goes out without the lock held, so that a receiver that
    // answers at once from this thread (a direct connection) can take it;
    // the answered flag keeps such an answer until the wait below.
    emit downloadNetworkError(&answer);
    QMutexLocker lock(&m_answerMutex);
    while (!m_answered)
        m_answerWait.wait(&m_answerMutex);
    m_waiting = false;
    m_answerTarget = nullptr;
    return answer;
}

void ThreadLoadiCloud::run()
{
    if (!m_access) {
        Log(kTag, 2, "worker started without account access");
        if (m_mode != 0)
            emit sgDownloadResult(ICloudFailed, ICloudNotAsked);
        else
            emit authResult(CloudAccess::AuthConnectionError);
        return;
    }
    if (m_mode == 2)
        runUnpack();
    else if (m_mode == 1)
        runDownload();
    else
        runSignIn();
}

void ThreadLoadiCloud::runUnpack()
{
    // What an unfinished download left in the cache is unpacked without
    // fetching anything, so the review has a folder to read.
    DeviceBackup* backup = m_backup;
    bool ok = backup && m_access->loadFiles2Download(backup);
    if (!ok) {
        Log(kTag, 2, "nothing of the unfinished download to unpack: %s", qPrintable(m_access->lastError()));
        emit sgDownloadResult(resultCode(false), ICloudNotAsked);
        return;
    }
    m_extractDownloadedPart = true;
    m_extractProgress->setBase(m_access->sizeForExistsFilesInExtractList(backup));
    ok = m_access->extractBackup(backup, m_extractProgress, true);
    if (!ok)
        Log(kTag, 2, "unpacking failed: %s", qPrintable(m_access->lastError()));
    emit sgDownloadResult(resultCode(ok), ICloudNotAsked);
}

void ThreadLoadiCloud::runSignIn()
{
    const int code = m_access->auth(m_appleId, m_password, this);
    Log(kTag, 1, "sign-in finished with code %d", code);
    emit authResult(code);
    if (code != CloudAccess::AuthOk)
        return;
    const bool ok = m_access->loadiCloudBackups(false, this);
    const int result = m_stop ? 1 : (ok ? 0 : 2);
    Log(kTag, 1, "backup listing finished with result %d", result);
    emit loadiCloudFinished(result);
}

void ThreadLoadiCloud::runDownload()
{
    DeviceBackup* const backup = m_backup;
    if (!backup) {
        Log(kTag, 2, "download started without a backup");
        emit sgDownloadResult(ICloudFailed, ICloudNotAsked);
        return;
    }

    // The file list is always asked of the service: the backup may have
    // changed there since an unfinished download began, and only the new
    // list tells which of the files kept here are still good. A resumed
    // download keeps the kinds it was started with.
    QSet<int> kinds;
    if (m_access->backupInLastDownload(backup)) {
        kinds = m_access->typeSetForLastDownload(backup);
    }
    if (kinds.isEmpty()) {
        QSet<int> toDownload;
        QSet<int> downloaded;
        ICloudBackupRegistry::instance()->typeSets(backup, toDownload, downloaded);
        kinds = toDownload | downloaded;
    }
    iCloudDataTypeQuery query;
    bool ok = m_access->initFiles2Download(backup, m_listProgress, kinds, &query);
    if (!ok) {
        Log(kTag, 2, "building the download list failed: %s", qPrintable(m_access->lastError()));
    } else if (const int changed = m_access->changedFilesInList(backup)) {
        emit sgBackupChanged(changed, int(backup->getFiles().size()));
    }

    if (ok) {
        if (m_access->backupDataFilesDownloaded(backup))
            ok = m_access->loadDataFilesFromCache(backup);
        else
            ok = m_access->downloadDataFiles(backup, this, kTransfers, kAttempts, m_stallSeconds);
        if (!ok)
            Log(kTag, 2, "download ended unfinished: %s", qPrintable(m_access->lastError()));
    }
    // A session the service ended is no network trouble: no retry or
    // question helps until the user signs in again.
    if (!ok && !m_stop && !m_noSpace && !m_access->isSignedIn()) {
        Log(kTag, 2, "the iCloud session ended; the download waits for a new sign-in");
        emit sgDownloadResult(ICloudSessionEnded, ICloudNotAsked);
        return;
    }

    const bool extractable = m_access->backupCanExtractFiles(backup);
    int answer = ICloudNotAsked;
    if (!ok) {
        if (extractable && !m_noSpace && !m_stop) {
            answer = askUser();
            Log(kTag, 1, "unfinished download, the user answered %d", answer);
            if (answer == ICloudScanDownloaded)
                m_extractDownloadedPart = true;
        }
        if (!m_extractDownloadedPart) {
            emit sgDownloadResult(resultCode(false), answer);
            return;
        }
    }

    // The unpacking has its own pause, stop and free-space check; what held
    // or ended the download no longer applies.
    m_pause = false;
    m_stop = false;
    m_noSpace = false;
    m_extractProgress->setBase(m_access->sizeForExistsFilesInExtractList(backup));
    ok = m_access->extractBackup(backup, m_extractProgress, m_extractDownloadedPart.load());
    if (!ok)
        Log(kTag, 2, "unpacking failed: %s", qPrintable(m_access->lastError()));
    emit sgDownloadResult(resultCode(ok), answer);
}
