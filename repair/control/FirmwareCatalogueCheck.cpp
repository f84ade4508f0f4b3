/*
 * Works through a list of addresses one at a time: download a file, compare it with its expected
 * hash, append the verdict to a report, move on. Control runs as a loop of signals: next() takes
 * the first address, download() fetches it, onDownloadEnded() repeats or starts the hash check,
 * and record() notes the result and queues next() again. The current address, its target path and
 * its retry count are shared members, which works because only one download or check is current at
 * a time.
 */
#include "FirmwareCatalogueCheck.h"

#include "FileCheckThread.h"
#include "FileDownloadHelper.h"
#include "Log.h"
#include "ThreadDownload.h"

#include <QDir>
#include <QFile>
#include <QTimer>

FirmwareCatalogueCheck::FirmwareCatalogueCheck(QObject* parent)
    : QObject(parent)
{
}

FirmwareCatalogueCheck::~FirmwareCatalogueCheck()
{
    // Children: deleting them stops their work, which ends alone.
}

void FirmwareCatalogueCheck::start(const QMap<QString, QString>& urlHash, const QString& reportPath,
                                   const QString& downloadFolder)
{
    if (m_running)
        return;
    m_running = true;
    m_urlHash = urlHash;
    m_reportPath = reportPath;
    m_folder = downloadFolder;
    m_results.clear();
    QDir().mkpath(m_folder);
    m_urls = urlHash.keys();
    // Without a readable report the whole list stays, in the key order of the map.
    for (const QString& url : qAsConst(m_urls))
        Log("iOSFIX", 1, "before remove m_lstStrUrls : %s", url.toUtf8().constData());
    QFile report(m_reportPath);
    if (report.open(QIODevice::ReadOnly)) {
        // Continuing a report: what it names already is done.
        const QString text = QString::fromUtf8(report.readAll());
        // Walks backwards, so a removal never shifts an entry still to be looked at.
        for (int i = m_urls.size() - 1; i >= 0; --i) {
            if (text.contains(m_urls.at(i)))
                m_urls.removeAt(i);
        }
    }
    for (const QString& url : qAsConst(m_urls))
        Log("iOSFIX", 1, "after remove m_lstStrUrls : %s", url.toUtf8().constData());
    m_retry = 0;
    // With nothing left to do, finished() is emitted from inside this call, so connect to it
    // before start().
    next();
}

void FirmwareCatalogueCheck::stop()
{
    if (!m_running)
        return;
    // Their answers are not taken any more; the work ends alone.
    for (QObject* work : {static_cast<QObject*>(m_download.data()), static_cast<QObject*>(m_check.data())}) {
        if (work) {
            disconnect(work, nullptr, this, nullptr);
            work->deleteLater();
        }
    }
    m_download = nullptr;
    m_check = nullptr;
    end();
}

void FirmwareCatalogueCheck::end()
{
    // Cleared before the signal, so a directly connected slot may call start() again.
    m_running = false;
    emit finished(m_reportPath);
}

void FirmwareCatalogueCheck::next()
{
    if (!m_running)
        return;
    if (m_urls.isEmpty()) {
        end();
        return;
    }
    m_current = m_urls.first();
    m_dest = m_folder + QLatin1Char('/') + FileDownloadHelper::plainFileName(m_current, QString());
    download();
}

void FirmwareCatalogueCheck::download()
{
    auto* thread = new ThreadDownload(this);
    // An endless answer must not fill the disk here either.
    thread->setMaxSize(FileDownloadHelper::kDefaultMaxSize);
    m_download = thread;
    connect(thread, &ThreadDownload::finished, this, [this, thread] {
        // An end reported by a download that is no longer the current one is ignored.
        if (thread == m_download)
            onDownloadEnded();
    });
    thread->startDownload(m_current, m_dest, 0);
}

void FirmwareCatalogueCheck::onDownloadEnded()
{
    ThreadDownload* thread = m_download;
    if (!thread)
        return;
    const int status = thread->status();
    m_download = nullptr;
    thread->deleteLater();
    if (!m_running)
        return;
    if (status != ThreadDownload::Done) {
        // A dead address must not hold the run for ever.
        if (m_retry < kMaxRetries) {
            ++m_retry;
            download();
        } else {
            record(m_dest + QStringLiteral(" download failed"));
        }
        return;
    }
    const QString expected = m_urlHash.value(m_current);
    if (expected.trimmed().isEmpty()) {
        record(m_dest + QStringLiteral(" no checksum"));
        return;
    }
    auto* check = new FileCheckThread(m_dest, expected, this);
    m_check = check;
    connect(check, &FileCheckThread::CheckFinished, this, [this, check](bool ok) {
        if (check == m_check)
            onCheckEnded(ok);
    });
    check->start();
}

void FirmwareCatalogueCheck::onCheckEnded(bool ok)
{
    FileCheckThread* check = m_check;
    if (!check)
        return;
    const QString path = check->filePath();
    m_check = nullptr;
    check->deleteLater();
    record(ok ? path : path + QStringLiteral(" need change"));
}

void FirmwareCatalogueCheck::record(const QString& result)
{
    m_results.insert(m_current, result);
    // This moves the run forward: next() takes the first entry, so an address left in would be
    // fetched again.
    m_urls.removeAll(m_current);
    QFile report(m_reportPath);
    // A report that cannot be opened does not end the run; the result is still in m_results.
    if (report.open(QIODevice::WriteOnly | QIODevice::Append))
        report.write(QStringLiteral("%1    %2  download count: %3").arg(m_current, result).arg(m_retry).toUtf8());
    else
        Log("iOSFIX", 2, "report cannot be written: %s", m_reportPath.toUtf8().constData());
    // Reset only after the line above has used it: an address that worked at its third try is
    // written with 2.
    m_retry = 0;
    // From the event loop: a long list never deepens the stack.
    QTimer::singleShot(0, this, &FirmwareCatalogueCheck::next);
}
