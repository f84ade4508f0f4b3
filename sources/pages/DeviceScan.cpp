// The standard scan through a device backup; see DeviceScan.h.

#include "DeviceScan.h"

#include "DevicePage.h"
#include "StartupSkin.h"
#include "DevicePageHost.h"
#include "DevicePageView.h"

#include "PageTr.h"
#include "ui_DevicePage.h"

#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "PreferenceData.h"
#include "dlgPassword.h"
#include "frmLockdown.h"

#include <QLayout>
#include <QMovie>
#include <QPointer>
#include <QStorageInfo>
#include <QTimerEvent>

namespace {
const int kSimulationTickMs = 200;

enum ScanPageState { ScanStart = 0, ScanProgress = 1, ScanFinished = 2 };
} // namespace

DeviceScan::DeviceScan(
    DevicePageView& view, DevicePageHost& host, DevicePage& page, const StartupSkin& skin, QObject* parent)
    : QObject(parent)
    , ui(view.form())
    , m_host(host)
    , m_page(page)
    , m_skin(skin)
    , m_scan(page.session().scan())
{
    connect(&m_scan, &StandardScan::started, this, &DeviceScan::onStarted);
    connect(&m_scan, &StandardScan::passwordAccepted, this, &DeviceScan::onPasswordAccepted);
    connect(&m_scan, &StandardScan::progressChanged, this, &DeviceScan::setScanBarValue);
    connect(&m_scan, &StandardScan::ended, this, &DeviceScan::onEnded);
    connect(&m_scan, &StandardScan::otherModeOffered, this, &DeviceScan::askTryAnotherMode);
    connect(&m_scan, &StandardScan::handOverDue, this, &DeviceScan::startiPhone);
}

// ---------------------------------------------------------------- progress



void DeviceScan::setScanBarValue(int value)
{
    if (m_pProgressMovie)
        m_pProgressMovie->stop();
    ui->progressBarScanDevice->setValue(value);
    // The first value replaces the busy animation by the bar.
    if (!ui->pgsScaniPhoneUseBackupProgress->isHidden()) {
        ui->pgsScaniPhoneUseBackupProgress->hide();
        ui->progressBarScanDevice->show();
    }
}

void DeviceScan::startScanSimulation()
{
    // The timer of an earlier run may still wait for the tick that ends it;
    // left alone it would tick unseen for the rest of the session.
    if (m_nSimTimerId)
        killTimer(m_nSimTimerId);
    m_scan.startSimulation();
    m_nSimTimerId = startTimer(kSimulationTickMs, Qt::CoarseTimer);
}

bool DeviceScan::onTimer(int timerId)
{
    if (m_nSimTimerId == 0 || timerId != m_nSimTimerId)
        return false;
    // The bar creeps towards 20 until the device layer reports.
    if (m_scan.simulationTick())
        return true;
    killTimer(m_nSimTimerId);
    m_nSimTimerId = 0;
    return true;
}

void DeviceScan::timerEvent(QTimerEvent* event)
{
    if (!onTimer(event->timerId()))
        QObject::timerEvent(event);
}


// ---------------------------------------------------------------- scan page

void DeviceScan::setScanPageState(int state)
{
    QLabel* busy = ui->pgsScaniPhoneUseBackupProgress;
    busy->show();
    ui->lblDevcieAnalyzingPix->hide();
    ui->progressBarScanDevice->hide();
    if (m_pAnalyzingMovie)
        m_pAnalyzingMovie->stop();

    if (state == ScanProgress) {
        if (!m_pProgressMovie && !m_skin.indeterminate.path.isEmpty())
            m_pProgressMovie = new QMovie(m_skin.indeterminate.path, QByteArray(), this);
        if (m_pProgressMovie) {
            const QSize size = busy->size();
            m_pProgressMovie->setScaledSize(QSize(
                qRound(size.width() * m_skin.indeterminate.ratio), qRound(size.height() * m_skin.indeterminate.ratio)));
            busy->setMovie(m_pProgressMovie);
            m_pProgressMovie->start();
        }
        ui->lblDevcieAnalyzingPix->show();
        if (!m_pAnalyzingMovie && !m_skin.analyzingDevice.path.isEmpty()) {
            m_pAnalyzingMovie = new QMovie(m_skin.analyzingDevice.path, QByteArray(), this);
            ui->lblDevcieAnalyzingPix->setMovie(m_pAnalyzingMovie);
        }
        if (m_pAnalyzingMovie)
            m_pAnalyzingMovie->start();
        ui->lblScaniPhoneUseBackup->clear();
    } else {
        if (m_pProgressMovie) {
            m_pProgressMovie->stop();
            busy->clear();
        }
        if (state == ScanStart)
            ui->lblScaniPhoneUseBackup->setText(scanPromptRichText());
        else
            ui->lblScaniPhoneUseBackup->clear();
    }
    ui->stackedScaniPhoneUseBackup->setCurrentIndex(state);
    m_page.focusDeviceTab();
}

QString DeviceScan::scanPromptRichText() const
{
    // A whole rich-text document, so the prompt keeps the label's own font
    // while the kinds of data it names take the link colour.
    const QFont font = ui->lblScaniPhone->font();
    const QString head = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n"
        ".txtmargin {margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px;}\n"
        ".txtcolor {color: %3}\n"
        "</style></head><body style=\" font-family:'%1'; font-size:%2pt; font-weight:400; font-style:normal;\">\n")
                             .arg(font.family(), QString::number(font.pointSizeF()), m_skin.colorLink.name());
    return head
        + screenTr(
            "<p class=\"txtmargin\">Device connected, please click the Start Scan</p>\n<p class=\"txtmargin\">button "
            "to scan and recover deleted <span class=\"txtcolor\">text messages, contacts</span>, etc.</p>")
        + QStringLiteral("</body></html>");
}

void DeviceScan::stopScanMovies(bool pause)
{
    for (QMovie* movie : {m_pProgressMovie, m_pAnalyzingMovie}) {
        if (movie)
            movie->setPaused(pause);
    }
}

void DeviceScan::startiPhoneDependScanMod()
{
    if (ui->radioStandardMod->isChecked()) {
        slBackupStart();
        return;
    }
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneDFU);
    ui->lblBackToNormalMode->setEnabled(true);
}

void DeviceScan::onBackToNormalMode()
{
    ui->lblScaniPhoneUseBackup->setText(scanPromptRichText());
    ui->radioAdvanceMod->setChecked(true);
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStartUseBackup);
}

// ---------------------------------------------------------------- start and stop

void DeviceScan::slBackupStart()
{
    m_scan.start();
}

void DeviceScan::onStarted()
{
    setScanPageState(ScanProgress);
    m_host.lockTabs(0);
    dropPasswordPrompt();
    dropPasscodeTip();
    ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStartUseBackup);
    startScanSimulation();
}

void DeviceScan::slBackupStop()
{
    if (!m_page.device())
        return;
    stopScanMovies(true);
    // The backup holds still while the question is open.
    m_scan.pauseForQuestion();
    JxMessageBox::ask(m_host.mainWindow(), JxMessageBox::iconQuestion, JxProductInfo::instance()->productName(),
        screenTr("Are you sure you want to stop analyzing?"), JxMessageBox::Yes | JxMessageBox::No,
        JxMessageBox::Yes, JxMessageBox::Cancel, this, [this](int answer) {
            if (!m_page.device())
                return;
            const bool stop = answer == JxMessageBox::Yes;
            if (!stop)
                stopScanMovies(false);
            m_scan.answerStopQuestion(stop);
        });
}

void DeviceScan::onPasswordAccepted()
{
    if (ui->stackedScaniPhoneUseBackup->currentWidget() != ui->pageScaniPhoneUseBackupProgress)
        setScanPageState(ScanProgress);
    m_host.lockTabs(0);
    if (auto* prompt = qobject_cast<dlgPassword*>(m_pPasswordDlg))
        m_scan.rememberPassword(prompt->password());
    dropPasswordPrompt();
    if (!m_nSimTimerId)
        startScanSimulation();
}

// ---------------------------------------------------------------- ends

void DeviceScan::onEnded(StandardScan::End end)
{
    using End = StandardScan::End;
    // Every end: all tabs usable, the scan page back at its start (or
    // finished, until the hand-over).
    m_host.lockTabs(3);
    setScanPageState(end == End::Finished ? ScanFinished : ScanStart);
    switch (end) {
    case End::Finished:
    case End::NoBackend: // another mode is offered
        break;
    case End::Failed:
        // From the fifth failure on another mode is offered instead.
        if (!m_scan.offersOtherMode())
            showFailureBox(screenTr("Failed to analysis. Please reconnect your device and try again."));
        break;
    case End::Locked:
        showPasscodeTip();
        break;
    case End::NotTrusted:
        showTrustOrPasscodeTip();
        break;
    case End::NeedsPassword:
        showPasswordPrompt(false);
        break;
    case End::WrongPassword:
        showPasswordPrompt(true);
        break;
    case End::Cancelled:
        m_page.slMultiDeviceConnectedTip();
        break;
    case End::DeviceLeft:
        showFailureBox(screenTr(
            "Failed to analysis. Device disconnected. Please reconnect your device to your computer and try "
            "again."));
        break;
    case End::NoSpace: {
        // The volume of the working folder: its mount point, or the folder
        // itself when that cannot be told.
        const QString folder = PreferenceData::instance()->tmpFolder();
        const QStorageInfo storage(folder);
        const QString place = storage.isValid() && !storage.rootPath().isEmpty() ? storage.rootPath() : folder;
        showFailureBox(noSpaceText(place));
        break;
    }
    }
}

void DeviceScan::showTrustOrPasscodeTip()
{
    if (!m_pLockdown)
        m_pLockdown = new frmLockdown(ui->frmFromiPhoneStartUseBackup);
    if (m_page.iOSMajorVersion() >= 7) {
        // The device asks whether to trust this computer.
        m_page.updateTrustTexts();
        ui->stackedFromiPhone->setCurrentWidget(ui->pageFromiPhoneStartiOS7);
        m_page.focusDeviceTab();
    } else {
        showPasscodeTip();
    }
}

QString DeviceScan::noSpaceText(const QString& place)
{
    // A drive letter alone ("C") reads as "C:"; a mount point or folder is
    // named as it is.
    const bool driveLetter = place.size() == 1 && place.at(0).isLetter();
    const QString shown = driveLetter ? place + QLatin1Char(':') : place;
    return screenTr(
        "\"%1\" has not enough space, which will cause the failure of scanning. Please clean up \"%1\" first.")
        .arg(shown);
}



// ---------------------------------------------------------------- prompts and notices

void DeviceScan::showPasswordPrompt(bool wrongPassword)
{
    if (!m_pPasswordDlg) {
        auto* prompt = new dlgPassword(m_host.mainWindow());
        prompt->setModal(true);
        m_pPasswordDlg = prompt;
        // The parent window owns it too: never keep a pointer to a prompt
        // that went with it.
        connect(prompt, &QObject::destroyed, this, [this, prompt] {
            if (m_pPasswordDlg == prompt)
                m_pPasswordDlg = nullptr;
        });
    }
    auto* prompt = qobject_cast<dlgPassword*>(m_pPasswordDlg);
    if (!prompt)
        return;
    prompt->reset(wrongPassword);
    prompt->show();
}

void DeviceScan::dropPasswordPrompt()
{
    if (!m_pPasswordDlg)
        return;
    QDialog* prompt = m_pPasswordDlg;
    m_pPasswordDlg = nullptr;
    prompt->hide();
    delete prompt;
}

void DeviceScan::showPasscodeTip()
{
    if (!m_pLockdown)
        m_pLockdown = new frmLockdown(ui->frmFromiPhoneStartUseBackup);
    // The page may have just been switched to: its layout is brought up to
    // date before the picture's place is read.
    for (QWidget* w = ui->lblScaniPhoneUseBackupStartImage; w; w = w->parentWidget()) {
        if (QLayout* layout = w->layout())
            layout->activate();
        if (w == ui->frmFromiPhoneStartUseBackup)
            break;
    }
    QFrame* frame = ui->frmFromiPhoneStartUseBackup;
    QLabel* picture = ui->lblScaniPhoneUseBackupStartImage;
    // The tip's right edge meets the left edge of the centred picture.
    const int x = (frame->width() - picture->width()) / 2 - m_pLockdown->width();
    const int y = picture->mapTo(frame, QPoint(0, 0)).y();
    m_pLockdown->move(x, y);
    m_pLockdown->show();
    m_pLockdown->raise();
}

void DeviceScan::dropPasscodeTip()
{
    if (!m_pLockdown)
        return;
    frmLockdown* tip = m_pLockdown;
    m_pLockdown = nullptr;
    tip->hide();
    delete tip;
}

void DeviceScan::askTryAnotherMode()
{
    JxMessageBox::ask(m_host.mainWindow(), JxMessageBox::iconQuestion, JxProductInfo::instance()->productName(),
        screenTr("Failed to analysis. Would you like to try another mode?"),
        JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Ok, JxMessageBox::Cancel, this, [this](int answer) {
            if (answer == JxMessageBox::Ok)
                m_host.showiTunesPage();
        });
}

void DeviceScan::showFailureBox(const QString& text)
{
    if (m_pFailBox) {
        Log("Scan", 1, "a failure notice is open; the next one is not shown");
        return;
    }
    // Shown without waiting; a device list with a device closes it.
    m_pFailBox = JxMessageBox::ask(nullptr, JxMessageBox::iconQuestion, JxProductInfo::instance()->productName(), text,
                                   JxMessageBox::Ok, 0, 0, this, nullptr);
}

// ---------------------------------------------------------------- hand-over

void DeviceScan::startiPhone()
{
    setScanPageState(ScanStart);
    m_page.setAutoScan(false);
    // A finished backup, or empty: a device in scanning mode is read directly.
    emit handOver(m_scan.handOverPath());
}

// ---------------------------------------------------------------- device page

void DeviceScan::rejectPasswordPrompt()
{
    if (!m_pPasswordDlg)
        return;
    QDialog* prompt = m_pPasswordDlg;
    m_pPasswordDlg = nullptr;
    prompt->reject();
    delete prompt;
}

void DeviceScan::hidePasscodeTip()
{
    if (m_pLockdown)
        m_pLockdown->hide();
}

void DeviceScan::acceptFailureBox()
{
    if (m_pFailBox)
        m_pFailBox->accept();
}

void DeviceScan::dropPrompts()
{
    delete m_pPasswordDlg;
    m_pPasswordDlg = nullptr;
    delete m_pLockdown;
    m_pLockdown = nullptr;
}
