#include "DirectScanMode.h"

#include "CDevice.h"
#include "CiPhoneBackup.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "ThreadLoadData.h"
#include "dlgDisconnect.h"
#include "dlgExitDFU.h"
#include "frmHowto.h"
#include "ReviewHost.h"
#include <QCoreApplication>
#include "ReviewSession.h"
#include "ui_frmRecoverReview.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

#include <functional>

namespace {
// A release of the left button on a watched label runs the action; the
// event goes on as usual.
class ReleaseWatcher : public QObject {
public:
    ReleaseWatcher(QObject* parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_action();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};
} // namespace

DirectScanMode::DirectScanMode(ReviewHost* host, Ui::frmRecoverReview* ui, QObject* parent)
    : QObject(parent), m_pHost(host), ui(ui)
{
    m_pHowto = new frmHowto(ui->frmMain);
    connect(m_pHowto.data(), &frmHowto::sgRebooting, this, &DirectScanMode::setRebooting);
    auto* watcher = new ReleaseWatcher(this, [this] { toggleTip(); });
    ui->lblMainLeftExitDFUIcon->installEventFilter(watcher);
    ui->lblMainLeftExitDFUText->installEventFilter(watcher);
    // Drawn as a button: it lights up under the mouse.
    ui->frmMainLeftExitDFU->setAttribute(Qt::WA_Hover);
    ui->frmMainLeftExitDFU->hide();
}

DirectScanMode::~DirectScanMode()
{
    delete m_pLostDlg.data();
}

frmHowto* DirectScanMode::tip() const
{
    return m_pHowto.data();
}

dlgDisconnect* DirectScanMode::lostDialog() const
{
    return m_pLostDlg.data();
}

void DirectScanMode::setParentWindow(QWidget* window)
{
    if (m_pHowto)
        m_pHowto->setParentWindow(window);
}

bool DirectScanMode::reportEnd(const ThreadLoadData* thread)
{
    const CiPhoneBackup* device = thread ? thread->deviceReader() : nullptr;
    if (!device)
        return false;
    // A device that left (or left scanning mode) is told by the device
    // windows; nothing more is said about the scan.
    if (device->status() == CiPhoneBackup::Status::DeviceLost)
        return true;
    // A stop was the user's own choice.
    if (device->status() != CiPhoneBackup::Status::Unreadable || thread->isStopped())
        return false;
    m_pHost->information(
        QCoreApplication::translate("frmRecoverReview", "The data of your device could not be read. Please reconnect your device and scan again."));
    return true;
}

bool DirectScanMode::leaveScanningMode(QWidget* parent, QObject* context, std::function<void()> done)
{
    CDevice* device = CDevice::instance();
    _device_st* current = device->currentDevice();
    if (!current || !device->device2Boot(current))
        return false;
    Log("frmRecoverReview", 1, "Leaving scanning mode at exit");
    // The dialog ends itself (the device's answer, its time limit or Close).
    auto* wait = new dlgExitDFU(parent);
    wait->setAttribute(Qt::WA_DeleteOnClose);
    wait->setDevice(current);
    QPointer<QObject> guard(context);
    connect(wait, &QDialog::finished, wait, [guard, done = std::move(done)] {
        if (guard && done)
            done();
    });
    wait->open();
    return true;
}

void DirectScanMode::reviewStarted(bool direct)
{
    // Only a device read in scanning mode has a scanning mode to leave.
    ui->frmMainLeftExitDFU->setVisible(direct);
    if (m_pHowto) {
        m_pHowto->setBusy(false);
        m_pHowto->setScanMode(direct);
        // Not while its files are being read.
        m_pHowto->setExitDisabled(true);
    }
}

void DirectScanMode::loadingEnded()
{
    if (m_pHowto)
        m_pHowto->setExitDisabled(false);
}

void DirectScanMode::reviewStopped()
{
    if (m_pLostDlg && m_pLostDlg->isVisible())
        m_pLostDlg->hide();
    if (m_pHowto)
        m_pHowto->hide();
    ui->frmMainLeftExitDFU->hide();
}

void DirectScanMode::deviceOff()
{
    if (m_pHowto) {
        m_pHowto->setBusy(true);
        m_pHowto->setScanMode(false);
    }
}

void DirectScanMode::deviceOn()
{
    if (m_pHowto)
        m_pHowto->setScanMode(CDevice::instance()->device2Boot(CDevice::instance()->currentDevice()));
}

void DirectScanMode::ensureLostDialog(QWidget* parent)
{
    if (!m_pLostDlg) {
        m_pLostDlg = new dlgDisconnect(parent);
        m_pLostDlg->setWindowTitle(JxProductInfo::instance()->productName());
        m_pLostDlg->setModal(true);
    }
    if (m_pLostDlg->isVisible())
        m_pLostDlg->hide();
}

void DirectScanMode::showLost()
{
    // The dialog tells what the device's screen shows and how it gets back
    // to normal mode.
    m_pLostDlg->adjustSize();
    m_pLostDlg->show();
}

void DirectScanMode::toggleTip()
{
    if (!m_pHowto)
        return;
    if (!m_pHowto->isHidden()) {
        m_pHowto->hide();
        return;
    }
    m_pHowto->show();
    m_pHowto->raise();
    // It stands on top of the panel, right of the panel's icon.
    m_pHowto->move(ui->lblMainLeftExitDFUIcon->width(),
                   ui->frmMain->height() - m_pHowto->height() - ui->frmMainLeftExitDFU->height());
}
