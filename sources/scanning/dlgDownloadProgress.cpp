#include "dlgDownloadProgress.h"
#include "ui_dlgDownloadProgress.h"

#include "CDevice.h"
#include "UICommonUtils.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "PluginArchive.h"
#include "ThreadDownload.h"
#include "TransferStall.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kRefreshMs = 300;
// A stopped transfer ends at its next wake-up; one that does not within
// this time ends alone and owns everything it still touches.
constexpr int kStopWaitMs = 1000;
constexpr int kMaxTries = 3;


QString productName()
{
    return JxProductInfo::instance()->productName();
}

struct Unpacked {
    PluginArchive::Result result;
    bool inPlace = false; // the plugin folder exists and holds something
};

} // namespace

dlgDownloadProgress::dlgDownloadProgress(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::dlgDownloadProgress)
    , m_thread(new ThreadDownload(this))
    , m_stall(new TransferStallWatch(this))
    , m_refresh(new QTimer)
{
    ui->setupUi(this);
    connect(m_stall, &TransferStallWatch::stalled, this, &dlgDownloadProgress::onStalled);
    connect(m_thread, &ThreadDownload::started, this, &dlgDownloadProgress::slStarted);
    connect(m_thread, &ThreadDownload::sgProgress, this, &dlgDownloadProgress::slProgress);
    connect(m_thread, &ThreadDownload::finished, this, &dlgDownloadProgress::slFinished);
    connect(m_refresh, &QTimer::timeout, this, &dlgDownloadProgress::slUpdateProgress);
    // Stop asks the same question as the window's close button.
    connect(ui->btnStop, &QPushButton::clicked, this, &dlgDownloadProgress::reject);
    postCreateDerivedDialog(true, false, nullptr);
}

dlgDownloadProgress::~dlgDownloadProgress()
{
    // The check or unpacking is told to stop; its answer is never taken.
    m_check.release();
    m_refresh->stop();
    delete m_refresh;
    // The dialog normally closes only after the transfer has ended; when it
    // is deleted under a running one, the transfer gets a bounded time to
    // end and otherwise ends alone (it owns its address, file and handle).
    disconnect(m_thread, nullptr, this, nullptr);
    m_thread->stop();
    if (!m_thread->retire(kStopWaitMs))
        Log("PluginDownload", 2, "the stopped plugin transfer has not ended yet; it ends alone");
    m_thread = nullptr;
    delete ui;
}

void dlgDownloadProgress::startDownload()
{
    if (m_phase != Idle)
        return;
    CDevice* device = CDevice::instance();
    m_plugin = device->firmwarePath(0);
    const QString url = device->firmwareUrl();
    if (m_plugin.isEmpty() || url.isEmpty()) {
        m_failure = tr("The plugin cannot be downloaded: its address is not known.");
        m_phase = Closed;
        QTimer::singleShot(0, this, [this] { QDialog::done(0); });
        return;
    }
    // The plugin's parents must exist for the archive; the plugin folder
    // itself stays only when it already holds something (rmdir removes
    // nothing else).
    QDir dir;
    if (!dir.exists(m_plugin))
        dir.mkpath(m_plugin);
    dir.rmdir(m_plugin);
    m_archive = m_plugin + QStringLiteral(".zip.dl");
    m_limit = device->firmwareSize();
    // An archive as long as the plugin (or longer) is no part to continue:
    // it was complete and never checked, or it is damaged.
    if (m_limit > 0 && QFileInfo(m_archive).size() >= m_limit)
        QFile::remove(m_archive);
    m_phase = Downloading;
    startTransfer(false);
}

void dlgDownloadProgress::setStallWindow(qint64 ms, qint64 minBytes)
{
    m_stall->setWindow(ms, minBytes);
}

void dlgDownloadProgress::startTransfer(bool again)
{
    m_stalled = false;
    m_stallText.clear();
    if (again)
        m_thread->restart(); // the same task: it continues the partial archive
    else
        m_thread->startDownload(CDevice::instance()->firmwareUrl(), m_archive, m_limit);
    m_stall->start(0);
}

void dlgDownloadProgress::onStalled()
{
    if (m_phase != Downloading || !m_thread->isRunning())
        return;
    Log("PluginDownload", 2, "the plugin transfer stalled (%s); the part is kept",
        m_stall->rule().describe().toUtf8().constData());
    m_stalled = true;
    m_thread->stop();
    m_thread->setPaused(false);
}

void dlgDownloadProgress::slStarted()
{
    slUpdateProgress();
    m_refresh->start(kRefreshMs);
}

void dlgDownloadProgress::slProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    m_received = bytesReceived;
    m_total = bytesTotal;
    m_stall->progress(bytesReceived);
    // A server that sends more than the plugin's size is not sending the
    // plugin: the transfer ends before it fills the disk.
    if (m_limit > 0 && !m_oversize && (bytesReceived > m_limit || bytesTotal > m_limit)) {
        m_oversize = true;
        Log("PluginDownload", 2, "the plugin transfer is larger than the plugin (%lld bytes)", m_limit);
        m_thread->stop();
        m_thread->setPaused(false);
    }
}

void dlgDownloadProgress::slUpdateProgress()
{
    updateWaiting();
    const int percent = m_total <= 0 ? 0 : int(double(m_received) * 100.0 / double(m_total));
    const QString format = tr("%1 %2B");
    ui->lblProgress->setText(tr("%1 of %2, %3% completed")
                                 .arg(UICommonUtils::formatByteSize(quint64(qMax<qint64>(0, m_received)), format),
                                      UICommonUtils::formatByteSize(quint64(qMax<qint64>(0, m_total)), format),
                                      QString::number(percent)));
    // The first percent is not drawn: the bar starts moving at 2.
    if (percent >= 2)
        ui->pgsProgress->setValue(qMin(percent, 100));
}

void dlgDownloadProgress::slFinished()
{
    if (m_phase != Downloading)
        return;
    m_stall->stop();
    m_refresh->stop();
    slUpdateProgress();
    // Whatever ended the transfer, it is no longer waited for.
    setWaiting(QString());
    // The user is being asked whether to stop: the answer decides what this
    // end means.
    if (m_stopAsking) {
        m_finishedWhileAsking = true;
        return;
    }
    handleFinished();
}

void dlgDownloadProgress::handleFinished()
{
    const int status = m_thread->downloadStatus();
    if (m_oversize && !m_userStop) {
        removeArchive();
        m_failure = tr("The downloaded plugin is damaged (it is larger than the plugin). Please download it again.");
        finishWith(0);
        return;
    }
    // A stall ends the transfer as a stop does, but the part stays for the
    // next attempt.
    const bool stalled = m_stalled && !m_userStop && status != ThreadDownload::Done;
    if (m_userStop || (status == ThreadDownload::Stopped && !stalled)) {
        // The user was told that a stopped download cannot be resumed: the
        // part already fetched goes, and the next Download starts over.
        // (A transfer that completed just before the stop took hold goes as
        // well: completed archives are never kept unchecked.)
        removeArchive();
        finishWith(0);
        return;
    }
    if (status == ThreadDownload::Done) {
        startCheck();
        return;
    }
    int& tries = m_tryCounter ? *m_tryCounter : m_ownCount;
    ++tries;
    Log("PluginDownload", 2, "plugin transfer failed (status %d, HTTP %ld), failure %d", status,
        m_thread->httpCode(), tries);
    const QString stallText = stalled ? tr("The download stalled: %1, so it was stopped.")
                                            .arg(m_stall->rule().describe())
                                      : QString();
    m_stallText = stallText;
    if (tries >= kMaxTries) {
        m_failure = stalled ? stallText + QLatin1Char(' ')
                + tr("The plugin could not be downloaded. Please check the internet connection.")
                            : tr("The plugin could not be downloaded. Please check the internet connection.");
        m_gaveUp = true;
        finishWith(0);
        return;
    }
    m_phase = AskingRetry;
    m_box = JxMessageBox::ask(this, JxMessageBox::iconQuestion, productName(),
                              stalled ? stallText + QLatin1Char(' ')
                                      + tr("What was downloaded so far is kept. Try it again?")
                                      : tr("Download Failed. Please check the internet connection. Try it again?"),
                              JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Ok, JxMessageBox::Cancel,
                              this, [this](int answer) {
                                  if (m_phase != AskingRetry)
                                      return;
                                  if (answer != JxMessageBox::Ok) {
                                      finishWith(0);
                                      return;
                                  }
                                  // The same task again: it continues the partial archive.
                                  m_phase = Downloading;
                                  startTransfer(true);
                              });
}

void dlgDownloadProgress::updateWaiting()
{
    // The stall rule every download follows tells how long its silence
    // window has gone without its amount: a line that sends nothing and one
    // that trickles alike. Once that is noticeable (as on the iCloud page: a
    // twelfth of the window, between 1 and 5 seconds) the user is told, so
    // a download that is about to be judged stalled does not just sit at
    // "please wait".
    const TransferStall& rule = m_stall->rule();
    const qint64 left = rule.silenceMsLeft();
    if (m_phase != Downloading || left < 0) {
        setWaiting(QString());
        return;
    }
    const qint64 quietMs = qMax<qint64>(0, rule.windowMs() - left);
    const qint64 noticeableMs = qBound<qint64>(1000, rule.windowMs() / 12, 5000);
    if (quietMs < noticeableMs) {
        setWaiting(QString());
        return;
    }
    setWaiting(tr("Waiting for the server: almost nothing received for %1 s...").arg(quietMs / 1000));
}

void dlgDownloadProgress::setWaiting(const QString& text)
{
    if (text == m_waiting)
        return;
    if (m_waiting.isEmpty())
        m_tip = ui->lblTip->text();
    m_waiting = text;
    ui->lblTip->setText(text.isEmpty() ? m_tip : text);
}

void dlgDownloadProgress::askStop()
{
    m_stopAsking = true;
    // Held while the user decides, so the question is about a transfer that
    // is not moving on under it (and not a stall of the line).
    m_thread->setPaused(true);
    m_stall->setHeld(true);
    m_box = JxMessageBox::ask(this, JxMessageBox::iconQuestion, productName(),
                              tr("The download can not be resumed, do you want to stop the downloading?"),
                              JxMessageBox::Yes | JxMessageBox::No, JxMessageBox::NoButton, JxMessageBox::Cancel,
                              this, [this](int answer) {
                                  if (!m_stopAsking)
                                      return;
                                  m_stopAsking = false;
                                  if (answer == JxMessageBox::Yes) {
                                      m_userStop = true;
                                      // Nothing more to ask until the transfer has ended.
                                      ui->btnStop->setEnabled(false);
                                      m_thread->stop();
                                  }
                                  // A stopped transfer must be running to see its stop
                                  // flag; its end arrives through slFinished.
                                  m_thread->setPaused(false);
                                  m_stall->setHeld(false);
                                  if (m_finishedWhileAsking) {
                                      m_finishedWhileAsking = false;
                                      handleFinished();
                                  }
                              });
}

void dlgDownloadProgress::startCheck()
{
    m_phase = Checking;
    ui->lblTip->setText(tr("Checking the plugin, please wait..."));
    const QString archive = m_archive;
    m_check = Async::run(
        this, [archive](const StopToken& stop) { return PluginArchive::digests(archive, stop); },
        [this](PluginArchive::Digests d) {
            if (m_checkStopRequested || !d.ok) {
                removeArchive();
                if (!m_checkStopRequested) {
                    Log("PluginDownload", 2, "plugin archive cannot be read");
                    m_failure = d.error;
                }
                finishWith(0);
                return;
            }
            if (!CDevice::instance()->firmwareHash(d.md5, d.sha1)) {
                Log("PluginDownload", 2, "plugin archive digests do not match");
                removeArchive();
                m_failure = tr("The downloaded plugin is damaged (its checksum does not match). "
                               "Please download it again.");
                finishWith(0);
                return;
            }
            const QString archive = m_archive;
            const QString plugin = m_plugin;
            const QString folder = QFileInfo(plugin).absolutePath();
            m_check = Async::run(
                this,
                [archive, plugin, folder](const StopToken& stop) {
                    Unpacked u;
                    PluginArchive::Limits limits;
                    limits.onlyTopLevel = QFileInfo(plugin).fileName();
                    u.result = PluginArchive::unpack(archive, folder, stop, limits);
                    const QFileInfo fi(plugin);
                    u.inPlace = u.result.ok && fi.isDir() && !fi.isSymLink()
                        && !QDir(plugin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
                    return u;
                },
                [this](Unpacked u) {
                    removeArchive();
                    // A stop that came too late to keep the new plugin out
                    // does not make it less installed.
                    if (u.result.ok && u.inPlace) {
                        finishWith(1);
                        return;
                    }
                    if (m_checkStopRequested || u.result.stopped) {
                        finishWith(0);
                        return;
                    }
                    if (!u.result.ok || !u.inPlace) {
                        const QString reason =
                            u.result.ok ? tr("the archive does not hold the plugin folder") : u.result.error;
                        Log("PluginDownload", 2, "plugin not unpacked: %s", reason.toUtf8().constData());
                        m_failure = tr("The plugin could not be unpacked: %1").arg(reason);
                        finishWith(0);
                        return;
                    }
                    finishWith(1);
                });
        });
}

void dlgDownloadProgress::removeArchive()
{
    if (!m_archive.isEmpty())
        QFile::remove(m_archive);
}

void dlgDownloadProgress::finishWith(int result)
{
    m_phase = Closed;
    m_refresh->stop();
    if (m_box)
        m_box->close();
    QDialog::done(result);
}

void dlgDownloadProgress::reject()
{
    switch (m_phase) {
    case Downloading:
        // Only the answer to the question (and then the transfer's end)
        // closes the dialog.
        if (!m_stopAsking && !m_userStop)
            askStop();
        return;
    case AskingRetry:
        finishWith(0);
        return;
    case Checking:
        // Closes when the work answers; a stopped unpack leaves nothing.
        m_checkStopRequested = true;
        m_check.requestStop();
        return;
    case Idle:
    case Closed:
        break;
    }
    QDialog::reject();
}

void dlgDownloadProgress::closeEvent(QCloseEvent* event)
{
    event->ignore();
    reject();
}
