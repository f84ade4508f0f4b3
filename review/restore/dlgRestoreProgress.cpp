/*
 * Runs a restore to the current device through a RestoreRun and shows its progress, success or
 * failure. setData() starts it, onStartRestore() serves both the first start and Retry, and the
 * run's ended signal leads to onRestoreFinished(), which picks the page. Stop, Escape and the
 * close button share one question, during which the run is paused. Whether btnStop is hidden also
 * serves as state: mayClose() takes a hidden button to mean that a result is on show. m_bStopped
 * marks a stop the user confirmed, as opposed to a cancel after a lost device.
 */
#include "dlgRestoreProgress.h"
#include "ui_dlgRestoreProgress.h"

#include "CDevice.h"
#include "Clock.h"
#include "HiDpiImage.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "RestoreRun.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMovie>

namespace {
// How soon a lost device is looked at again while the stop question is open.
const int kDeviceOffRetryMs = 100;

// The handle of the current device, null when there is none (or it left).
void* currentHandle()
{
    CDevice* device = CDevice::instance();
    _device_st* current = device->currentDevice();
    return current ? device->getDeviceHandle(current) : nullptr;
}
} // namespace

dlgRestoreProgress::dlgRestoreProgress(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::dlgRestoreProgress)
{
    ui->setupUi(this);
    setWindowTitle(JxProductInfo::instance()->productName());
    ui->stackedWidget->setCurrentWidget(ui->pgRestore);
    ui->btnRetry->hide();
    // The empty qOverload picks the slot without arguments, which passes false on; clicked(bool)
    // would otherwise fit either overload.
    connect(ui->btnStop, &QToolButton::clicked, this, qOverload<>(&dlgRestoreProgress::onBtnStopClicked));
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnRetry, &QToolButton::clicked, this, &dlgRestoreProgress::onStartRestore);
    connect(CDevice::instance(), &CDevice::sgDeviceOff, this, &dlgRestoreProgress::onDeviceOff);
    postCreateDerivedDialog(true, false, nullptr);
}

dlgRestoreProgress::~dlgRestoreProgress()
{
    // The movies are created without a parent and QLabel does not own the movie it shows, so they
    // are deleted here.
    for (QMovie* movie : {m_pMovie, m_pLittleMovie, m_pSucceedMovie})
        if (movie) {
            movie->stop();
            delete movie;
        }
    // The restore is never waited for: deleting it stops it, and the work
    // holds the store and the device's writer until it has returned.
    delete m_pRun;
    // The run goes before ui, because the slots connected to it use the widgets in ui.
    m_pRun = nullptr;
    delete ui;
}

void dlgRestoreProgress::setData(VqBackup* store, const QSet<int>& types, void* handle, std::shared_ptr<void> keep)
{
    m_pStore = store;
    m_keepStore = std::move(keep);
    m_types = types;
    m_handle = handle;
    // The skin sets the animation paths as properties when the dialog is polished. That has to
    // happen before onStartRestore(), which would otherwise find the paths empty and play nothing.
    ensurePolished();
    onStartRestore();
}

void dlgRestoreProgress::setRestoreGif(const QString& path)
{
    m_strRestoreGif = resolveHiDpiImagePath(path, static_cast<float*>(nullptr));
}

void dlgRestoreProgress::setRestoreLittleGif(const QString& path)
{
    m_strRestoreLittleGif = resolveHiDpiImagePath(path, static_cast<float*>(nullptr));
}

void dlgRestoreProgress::setRestoreSucceedGif(const QString& path)
{
    m_strRestoreSucceedGif = resolveHiDpiImagePath(path, static_cast<float*>(nullptr));
}

void dlgRestoreProgress::setRestoreFailedPix(const QString& path)
{
    m_strRestoreFailedPix = path;
    // The icon picks a high-resolution variant where one exists.
    const QPixmap plain(path);
    // The plain pixmap gives the size to ask the icon for. A file that cannot be loaded leaves a
    // null pixmap, and showFailure() then shows no picture.
    m_failedPix = plain.isNull() ? QPixmap() : QIcon(path).pixmap(plain.size());
}

// movie refers to the member pointer, so the object made on the first call is kept and reused by
// later ones. A path changed after that has no effect on it.
void dlgRestoreProgress::playMovie(QMovie*& movie, const QString& path, QLabel* label)
{
    if (!movie) {
        if (path.isEmpty())
            return; // the skin has no animation for it
        movie = new QMovie(path, QByteArray());
    }
    // Set on every call, because showFailure() puts a pixmap into lblGif, and that takes the movie
    // off the label.
    label->setMovie(movie);
    movie->start();
}

void dlgRestoreProgress::onStartRestore()
{
    if (m_pRun && m_pRun->isRunning())
        return;
    m_bStopped = false;
    m_bCloseWhenEnded = false;
    // Without a device (it left while the notice was open) nothing can
    // start; the failure state tells why and lets the dialog be closed.
    void* handle = currentHandle();
    if (!handle) {
        showFailure(tr("The device is disconnected. Please reconnect the device to your computer and try again."));
        return;
    }
    // Read afresh for each start, as a reconnected device may have another handle. onDeviceOff()
    // and onRestoreFinished() compare against this value to tell whether the same device is still
    // there.
    m_handle = handle;
    ui->label->setText(tr("Please don't disconnect your device in restoring process."));
    ui->btnRetry->hide();
    ui->btnStop->show();
    playMovie(m_pMovie, m_strRestoreGif, ui->lblGif);
    playMovie(m_pLittleMovie, m_strRestoreLittleGif, ui->lblGifLittle);
    ui->lblGifLittle->show();
    ui->lblInfo->setText(tr("Restoring..."));
    ui->stackedWidget->setCurrentWidget(ui->pgRestore);
    // One run serves all retries, so the signals are connected once; connecting again on each
    // retry would call the slots several times per signal.
    if (!m_pRun) {
        m_pRun = new RestoreRun(this);
        connect(m_pRun, &RestoreRun::progress, this, &dlgRestoreProgress::onGatProgress);
        connect(m_pRun, &RestoreRun::ended, this, &dlgRestoreProgress::onRestoreFinished);
    }
    m_pRun->start(m_pStore, m_types, m_handle, m_keepStore);
}

void dlgRestoreProgress::onGatProgress(int nProgress)
{
    ui->pgsProgress->setValue(nProgress);
}

void dlgRestoreProgress::onRestoreFinished()
{
    if (!m_pRun)
        return;
    // After a confirmed stop no result page is shown. The dialog closes here only if
    // stopAnswered() or mayClose() left that to the end of the run.
    if (m_bStopped) {
        if (m_bCloseWhenEnded) {
            m_bCloseWhenEnded = false;
            done(QDialog::Rejected);
        }
        return;
    }
    if (m_pRun->result()) {
        ui->lblContactCount->setText(tr("%1 item(s)").arg(m_pRun->contactCount()));
        ui->lblNoteCount->setText(tr("%1 item(s)").arg(m_pRun->noteCount()));
        showWhatWasWritten(m_pRun->contactCount() + m_pRun->noteCount(), m_pRun->alreadyThereCount());
        if (m_pMovie)
            m_pMovie->stop();
        if (m_pLittleMovie)
            m_pLittleMovie->stop();
        playMovie(m_pSucceedMovie, m_strRestoreSucceedGif, ui->lblSuccessIcon);
        ui->btnStop->hide();
        ui->stackedWidget->setCurrentWidget(ui->pgSucceed);
        // This slot is called from the run's own signal, so the run must not be deleted directly.
        // The null pointer makes later stop requests and device losses do nothing.
        m_pRun->deleteLater();
        m_pRun = nullptr;
        return;
    }
    const BackupRestore::Error error = m_pRun->error();
    void* handle = currentHandle();
    QString text;
    // The order decides the text. NotSupported wins even if the device has left, and a missing or
    // different handle wins over Locked: a locked device that was then unplugged is reported as
    // disconnected.
    if (error == BackupRestore::NotSupported)
        text = tr("Restoring contacts and notes to this device is not supported. Nothing was written to it.");
    else if (error == BackupRestore::DeviceGone || !handle || handle != m_handle)
        text = tr("The device is disconnected. Please reconnect the device to your computer and try again.");
    else if (error == BackupRestore::NotTrusted || error == BackupRestore::Locked)
        text = tr("Your device is passcode protected or not trusted on your computer. Please unlock your device "
                  "and trust your PC for further operation.");
    else
        text = tr("The device refused the data, or the connection to it broke off while restoring. Click 'Retry' to "
                  "restore again: what is on the device already is not written twice.");
    showFailure(text);
}

// alreadyThere is a part of onDevice. Of 12 items, 0 gives the plain text, 12 the "already" page,
// 1 the singular and 3 the plural. The test against onDevice comes before the one for 1, so a
// single item that was there already gets the "already" page.
void dlgRestoreProgress::showWhatWasWritten(int onDevice, int alreadyThere)
{
    // A restore run again writes nothing the device holds already; the page
    // says so rather than claim it restored those.
    if (alreadyThere <= 0) {
        ui->label_2->setText(tr("Congratulations!"));
        ui->label_3->setText(tr("You have restored data to your device successfully."));
    } else if (alreadyThere >= onDevice) {
        ui->label_2->setText(tr("Already on your device"));
        ui->label_3->setText(tr("Every selected item was on your device already; nothing was written again."));
    } else if (alreadyThere == 1) {
        ui->label_2->setText(tr("Congratulations!"));
        ui->label_3->setText(tr("You have restored data to your device successfully. 1 of the items was on your "
                                "device already and was not written again."));
    } else {
        ui->label_2->setText(tr("Congratulations!"));
        ui->label_3->setText(tr("You have restored data to your device successfully. %1 of the items were on your "
                                "device already and were not written again.").arg(alreadyThere));
    }
}

void dlgRestoreProgress::showFailure(const QString& text)
{
    ui->label->setText(text);
    ui->stackedWidget->setCurrentWidget(ui->pgRestore);
    if (m_pMovie)
        m_pMovie->stop();
    ui->lblGif->setPixmap(m_failedPix);
    if (m_pLittleMovie)
        m_pLittleMovie->stop();
    ui->lblGifLittle->hide();
    // Hiding Stop also lets the dialog close without a question, since mayClose() reads this
    // button.
    ui->btnStop->hide();
    ui->btnRetry->show();
    ui->lblInfo->setText(tr("<span style=\" color:#ff0000;\">Restore failed!</span>"));
}

void dlgRestoreProgress::onBtnStopClicked(bool)
{
    // Asked from the close button and Escape too; either way a confirmed
    // stop closes the dialog once the restore has ended.
    if (!m_pRun || m_bStopped || m_bAsking)
        return;
    // Paused while the question is open; stopAnswered() resumes the run whatever the answer is.
    m_pRun->pause();
    m_bAsking = true;
    m_pStopBox = JxMessageBox::ask(
        this, JxMessageBox::iconQuestion, JxProductInfo::instance()->productName(),
        tr("Are you sure you want to stop the restore process?\nIf stop, the selected files can't be restored completely."),
        JxMessageBox::Yes | JxMessageBox::Cancel, JxMessageBox::Yes, JxMessageBox::NoButton, this,
        [this](int answer) { stopAnswered(answer == JxMessageBox::Yes); });
}

void dlgRestoreProgress::stopAnswered(bool stop)
{
    m_bAsking = false;
    m_pStopBox = nullptr;
    // The restore may have ended while the question was open.
    if (stop) {
        m_bStopped = true;
        if (m_pRun)
            m_pRun->cancel();
        emit stopConfirmed();
    }
    // Resumed after cancel(), so a stopped run does not carry on in between.
    if (m_pRun)
        m_pRun->resume();
    if (!m_bStopped)
        return;
    // If the run ended while the question was open, its ended signal has already passed and would
    // not close the dialog, so it is closed here.
    if (m_pRun && m_pRun->isRunning())
        m_bCloseWhenEnded = true; // onRestoreFinished closes
    else
        done(QDialog::Rejected);
}

// While Stop is showing, a request only opens the question. After a confirmed stop it waits for a
// run that is still going, and on the success or failure page it is granted. isHidden() reports an
// explicit hide(), whereas isVisible() would also depend on the window being shown.
bool dlgRestoreProgress::mayClose()
{
    const auto running = [this] { return m_pRun && m_pRun->isRunning(); };
    // The question answers later; the dialog closes then if the user stops.
    if (!m_bStopped && !ui->btnStop->isHidden()) {
        onBtnStopClicked(true);
        return false;
    }
    if (m_bStopped) {
        if (running()) {
            m_bCloseWhenEnded = true;
            return false;
        }
        return true;
    }
    return ui->btnStop->isHidden();
}

void dlgRestoreProgress::closeEvent(QCloseEvent* event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Closed by the close button: the owner hears it as a rejection.
    if (isVisible())
        done(QDialog::Rejected);
}

void dlgRestoreProgress::keyPressEvent(QKeyEvent* event)
{
    // Escape is kept from the base class, because QDialog would answer it with reject() at once
    // and skip mayClose().
    if (event->key() != Qt::Key_Escape) {
        JxDialogBase::keyPressEvent(event);
        return;
    }
    event->accept();
    if (mayClose())
        reject();
}

void dlgRestoreProgress::onDeviceOff()
{
    void* handle = currentHandle();
    // The same handle is still current, so the device that left is not the one being restored to.
    if (handle && handle == m_handle)
        return;
    if (m_bAsking) {
        // Looked at again every 100 ms until the question is answered. Each pass reads the handle
        // anew, so a device that is back with the same handle ends the checks without a cancel.
        ClockTimer::singleShot(kDeviceOffRetryMs, this, [this] { onDeviceOff(); });
        return;
    }
    // m_bStopped stays false here, so onRestoreFinished() shows a result instead of closing the
    // dialog.
    if (m_pRun)
        m_pRun->cancel();
}
