#include "FileDownloadHelper.h"

#include "CheckedName.h"
#include "Clock.h"
#include "FileCheckThread.h"
#include "Log.h"
#include "PreferenceData.h"
#include "ThreadDownload.h"
#include "TransferStall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

FileDownloadHelper::FileDownloadHelper(QObject* parent)
    : QObject(parent)
{
    m_stall = new TransferStallWatch(this);
    connect(m_stall, &TransferStallWatch::stalled, this, &FileDownloadHelper::onTimeout);
    m_pDownload = makeDownload();
}

FileDownloadHelper::~FileDownloadHelper()
{
    m_stall->stop();
    dropCheck();
    if (m_pDownload) {
        // Deleted with this object: its transfer is told to stop and ends
        // alone within milliseconds, never waited for.
        disconnect(m_pDownload, nullptr, this, nullptr);
        m_pDownload->stop();
        m_pDownload = nullptr;
    }
}

void FileDownloadHelper::setStallTimeoutMs(int ms)
{
    m_stall->setWindow(ms, TransferStall::kDefaultMinBytes);
}

void FileDownloadHelper::setStallWindow(qint64 ms, qint64 minBytes)
{
    m_stall->setWindow(ms, minBytes);
}

const TransferStall& FileDownloadHelper::stallRule() const
{
    return m_stall->rule();
}

ThreadDownload* FileDownloadHelper::makeDownload()
{
    auto* download = new ThreadDownload(this);
    connect(download, &ThreadDownload::started, this, &FileDownloadHelper::onStarted);
    connect(download, &ThreadDownload::sgProgress, this, &FileDownloadHelper::onDownloadProgress);
    connect(download, &ThreadDownload::finished, this, &FileDownloadHelper::onReplyFinished);
    return download;
}

QString FileDownloadHelper::plainFileName(const QString& url, const QString& fileName)
{
    QString name = fileName;
    if (name.isEmpty())
        name = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyDecoded);
    // Only the last component: a name never carries a folder with it.
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(cut + 1);
    name.remove(QChar(0));
    if (name.trimmed().isEmpty())
        return QStringLiteral("download.bin");
    const CheckedName checked = CheckedName::part(name, CheckedName::Limits(), nullptr, "IOSFIX");
    return checked.isValid() ? checked.text() : QStringLiteral("download.bin");
}

void FileDownloadHelper::setTask(const QString& url, const QString& sha1, const QString& folder,
                                 const QString& fileName)
{
    m_url = url;
    m_sha1 = sha1.trimmed();
    m_folder = folder.isEmpty() ? PreferenceData::instance()->tmpFolder() + QStringLiteral("/Download") : folder;
    m_folder = QDir::cleanPath(m_folder);
    m_target = m_folder + QLatin1Char('/') + plainFileName(url, fileName);
}

void FileDownloadHelper::start()
{
    ++m_run;
    m_active = true;
    m_finished = false;
    m_bStopped = false;
    Log("IOSFIX", 1, "DownloadUrl : %s", m_url.toUtf8().constData());
    QDir().mkpath(m_folder);
    dropCheck();
    if (m_sha1.isEmpty()) {
        // Without a digest nothing on disk can be trusted as complete.
        const int run = m_run;
        ClockTimer::singleShot(m_startDelayMs, this, [this, run] {
            if (run == m_run)
                onStartDownload();
        });
        return;
    }
    startCheck();
}

void FileDownloadHelper::startCheck()
{
    Log("IOSFIX", 1, "before FileCheckThread new");
    auto* check = new FileCheckThread(tempPath(), m_sha1, this);
    m_pThread = check;
    connect(check, &FileCheckThread::CheckFinished, this, [this, check](bool ok) {
        if (check == m_pThread)
            onFileCheckFinished(ok);
    });
    Log("IOSFIX", 1, "FileCheckThread before start m_pThread %d", m_pThread ? 1 : 0);
    check->start();
}

void FileDownloadHelper::dropCheck()
{
    FileCheckThread* check = m_pThread;
    m_pThread = nullptr;
    if (check) {
        check->stop();
        disconnect(check, nullptr, this, nullptr);
        check->deleteLater();
    }
}

void FileDownloadHelper::cancel()
{
    m_bStopped = true;
    if (m_pThread)
        m_pThread->stop();
    if (m_pDownload && m_pDownload->isRunning()) {
        m_pDownload->stop();
        return;
    }
    // Between the check and the transfer nothing runs that would report
    // the stop: it ends here.
    if (m_active && !m_pThread)
        finish(StoppedByUser);
}

void FileDownloadHelper::setPaused(bool paused)
{
    m_paused = paused;
    if (m_pDownload)
        m_pDownload->setPaused(paused);
    // A held download makes no progress on purpose: not a stall.
    m_stall->setHeld(paused);
}

void FileDownloadHelper::onStarted()
{
}

void FileDownloadHelper::onFileCheckFinished(bool ok)
{
    Log("IOSFIX", 1, "onFileCheckFinished");
    FileCheckThread* check = m_pThread;
    const Sha1Stream state = check ? check->hashState() : Sha1Stream();
    m_pThread = nullptr;
    if (check)
        check->deleteLater();
    Log("IOSFIX", 1, "m_pThread = NULL");
    if (m_finished)
        return;
    if (m_bStopped) {
        finish(StoppedByUser);
        return;
    }
    if (ok && !m_sha1.isEmpty()) {
        finish(moveTempToTarget() ? Finished : TargetMissing);
        return;
    }
    // The part on disk is resumed; its digest so far goes along, so the
    // download does not read it again.
    if (state.size() > 0 && m_pDownload)
        m_pDownload->setKnownHash(state);
    const int run = m_run;
    ClockTimer::singleShot(m_startDelayMs, this, [this, run] {
        if (run == m_run)
            onStartDownload();
    });
}

void FileDownloadHelper::onStartDownload()
{
    if (m_finished)
        return;
    Log("IOSFIX", 1, "onStartDownload m_pDownload %d", m_pDownload ? 1 : 0);
    if (m_bStopped) {
        finish(StoppedByUser);
        return;
    }
    if (!m_pDownload)
        m_pDownload = makeDownload();
    Log("IOSFIX", 1, "onStartDownload m_pDownload download");
    m_pDownload->setPaused(m_paused);
    // A partial file is kept up to the bound; one longer than the server's
    // file gets 416 and is started again. An answer that would take the file
    // past the bound (an endless body) ends the download.
    m_pDownload->setMaxSize(m_maxSize);
    m_stalled = false;
    m_pDownload->startDownload(m_url, tempPath(), 0);
    m_stall->start(0);
    m_stall->setHeld(m_paused);
}

void FileDownloadHelper::onDownloadProgress(qint64 received, qint64 total)
{
    if (m_finished)
        return;
    m_stall->progress(received);
    int progress = 0;
    if (total > 0) {
        if (received * 100 < total)
            progress = int(received * 1000 / total);
        else
            progress = int(qBound<qint64>(10, 10 + received * 90 / total, 99));
    }
    emit downloadProgress(progress);
    emit downloadBytes(received, total);
}

void FileDownloadHelper::onTimeout()
{
    if (m_pDownload && m_pDownload->isRunning()) {
        Log("IOSFIX", 1, "download stalled (%s), stopping it; the part is kept",
            m_stall->rule().describe().toUtf8().constData());
        m_stalled = true;
        m_pDownload->stop();
    }
}

void FileDownloadHelper::onReplyFinished()
{
    m_stall->stop();
    if (m_finished || !m_pDownload)
        return;
    const int status = m_pDownload->status();
    if (status == ThreadDownload::TooLarge && !m_bStopped) {
        Log("IOSFIX", 1, "download passed its bound of %lld bytes and was removed", m_maxSize);
        finish(TooLarge);
        return;
    }
    if (status != ThreadDownload::Done) {
        Log("IOSFIX", 1, "downloadFinished result : %d", status);
        finish(m_bStopped ? StoppedByUser : m_stalled ? Stalled : TransferFailed);
        return;
    }
    if (m_bStopped) {
        finish(StoppedByUser);
        return;
    }
    // The digest was taken while the bytes were written: no second read.
    const QString got = m_pDownload->sha1();
    if (m_sha1.isEmpty()) {
        Log("IOSFIX", 1, "download has no checksum to compare with");
        finish(HashMismatch);
        return;
    }
    if (!Sha1Stream::sameDigest(got, m_sha1)) {
        Log("IOSFIX", 1, "downloaded file has SHA-1 %s, expected %s", got.toLatin1().constData(),
            m_sha1.toLatin1().constData());
        // A wrong file is no base for a later resume.
        QFile::remove(tempPath());
        finish(HashMismatch);
        return;
    }
    finish(moveTempToTarget() ? Finished : TargetMissing);
}

void FileDownloadHelper::finish(int state)
{
    if (m_finished)
        return;
    m_finished = true;
    m_active = false;
    m_stall->stop();
    emit downloadFinished(state);
}

bool FileDownloadHelper::moveTempToTarget()
{
    const QString temp = tempPath();
    const qint64 size = QFileInfo(temp).size();
    if (QFileInfo::exists(m_target) || QFileInfo(m_target).isSymLink())
        QFile::remove(m_target);
    // Both lie in one folder: a rename, never a copy of several gigabytes
    // on the interface thread. When it fails the checked file stays as it is.
    if (QFile::rename(temp, m_target))
        return QFileInfo(m_target).isFile() && QFileInfo(m_target).size() == size;
    Log("IOSFIX", 2, "checked download could not be moved to its place; kept as %s", temp.toUtf8().constData());
    return false;
}
