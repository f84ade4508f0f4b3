// The review of a device in scanning mode, read directly instead of through
// a backup.

#include "frmRecoverReview.h"

#include "CDevice.h"
#include "CiPhoneBackup.h"
#include "Log.h"
#include "ThreadLoadData.h"
#include "dlgExitDFU.h"
#include "frmHowto.h"
#include "ui_frmRecoverReview.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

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

CiPhoneBackup* frmRecoverReview::openScanningModeDevice()
{
    auto* device = new CiPhoneBackup(CDevice::instance(), ensureWorkingFolder());
    const CiPhoneBackup::Status status = device->status();
    if (status == CiPhoneBackup::Status::Ready)
        return device;
    delete device;
    Log("frmRecoverReview", 1, "Direct scan refused (%d)", int(status));
    switch (status) {
    case CiPhoneBackup::Status::Unsupported:
        information(tr("Scanning a device directly is not available yet."));
        break;
    case CiPhoneBackup::Status::NotInScanningMode:
        information(tr("Your device is not in scanning mode any more. Please enter scanning mode and scan again."));
        break;
    default:
        information(tr("No device is connected. Please connect your device and scan again."));
        break;
    }
    return nullptr;
}

bool frmRecoverReview::reportDirectScanEnd()
{
    const CiPhoneBackup* device = m_pThread ? m_pThread->deviceReader() : nullptr;
    if (!device)
        return false;
    // A device that left (or left scanning mode) is told by the device
    // windows; nothing more is said about the scan.
    if (device->status() == CiPhoneBackup::Status::DeviceLost)
        return true;
    // A stop was the user's own choice.
    if (device->status() != CiPhoneBackup::Status::Unreadable || m_pThread->isStopped())
        return false;
    information(tr("The data of your device could not be read. Please reconnect your device and scan again."));
    return true;
}

void frmRecoverReview::onDeviceInfoUpdate()
{
    if (!m_bActive || sender() != m_pThread)
        return;
    updateCategoryTree(false);
    updateDeviceHeader();
}

void frmRecoverReview::leaveScanningMode(QWidget* parent)
{
    CDevice* device = CDevice::instance();
    _device_st* current = device->currentDevice();
    if (!current || !device->device2Boot(current))
        return;
    Log("frmRecoverReview", 1, "Leaving scanning mode at exit");
    dlgExitDFU wait(parent);
    wait.setDevice(current);
    wait.exec();
}

void frmRecoverReview::setupScanningModeTip()
{
    m_pHowto = new frmHowto(ui->frmMain);
    connect(m_pHowto.data(), &frmHowto::sgRebooting, this, &frmRecoverReview::slHowtoRebooting);
    auto* watcher = new ReleaseWatcher(this, [this] { toggleScanningModeTip(); });
    ui->lblMainLeftExitDFUIcon->installEventFilter(watcher);
    ui->lblMainLeftExitDFUText->installEventFilter(watcher);
    ui->frmMainLeftExitDFU->hide();
}

void frmRecoverReview::toggleScanningModeTip()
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

frmHowto* frmRecoverReview::scanningModeTip() const
{
    return m_pHowto.data();
}
