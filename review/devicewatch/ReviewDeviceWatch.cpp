#include "ReviewDeviceWatch.h"

#include "Clock.h"
#include "CDevice.h"
#include "DirectScanMode.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "ThreadLoadData.h"
#include "ReviewHost.h"
#include <QCoreApplication>
#include "ReviewSession.h"

#include <QTimer>

namespace {
// How often a stopped loading thread is looked at until it has ended.
const int kStopPollMs = 100;
// An Ok on the disconnect box ends the review this much later.
const int kLeaveAfterMsgMs = 100;
// Icon of the disconnect box.
const int kDisconnectIcon = 4;
} // namespace

ReviewDeviceWatch::ReviewDeviceWatch(ReviewHost* host, QWidget* screen)
    : QObject(screen), m_pHost(host), m_pScreen(screen)
{
}

ReviewDeviceWatch::~ReviewDeviceWatch()
{
    delete m_pDisconnectBox.data();
}

JxMessageBox* ReviewDeviceWatch::disconnectBox() const
{
    return m_pDisconnectBox.data();
}

void ReviewDeviceWatch::watch(bool on, bool restoreMode)
{
    if (on == m_bWatching)
        return;
    m_bWatching = on;
    CDevice* device = CDevice::instance();
    // Only one screen warns about a second device: while this review hears
    // the device list, the outer window tells the backup page to keep still.
    const bool list = on && restoreMode;
    if (list != m_bWatchingList) {
        m_bWatchingList = list;
        m_pHost->setWatchesDeviceList(list);
    }
    if (!on) {
        disconnect(device, nullptr, this, nullptr);
        return;
    }
    connect(device, &CDevice::sgDeviceOff, this, &ReviewDeviceWatch::deviceOff);
    connect(device, &CDevice::sgDeviceOnNormal, this, &ReviewDeviceWatch::deviceOn);
    connect(device, &CDevice::sgDeviceOnRecovery, this, &ReviewDeviceWatch::deviceOn);
    connect(device, &CDevice::sgDeviceOnRamdisk, this, &ReviewDeviceWatch::deviceOn);
    if (restoreMode)
        connect(device, &CDevice::sgDeviceList, this, &ReviewDeviceWatch::deviceList);
}

void ReviewDeviceWatch::reviewStopped()
{
    watch(false, false);
    m_bDeviceOffPending = false;
    if (m_pDisconnectBox && m_pDisconnectBox->isVisible())
        m_pDisconnectBox->hide();
}

void ReviewDeviceWatch::ensureWindows()
{
    QWidget* parent = m_pHost->dialogParent();
    if (!m_pDisconnectBox) {
        m_pDisconnectBox = new JxMessageBox(parent);
        m_pDisconnectBox->setObjectName(QStringLiteral("boxDeviceDisconnected"));
        m_pDisconnectBox->setMsgTitle(JxProductInfo::instance()->productName());
        m_pDisconnectBox->setIcon(kDisconnectIcon);
        m_pDisconnectBox->setButtons(JxMessageBox::Ok | JxMessageBox::Cancel);
        m_pDisconnectBox->setDefaultButton(JxMessageBox::Ok);
        m_pDisconnectBox->setModal(true);
        connect(m_pDisconnectBox.data(), &QDialog::finished, this, &ReviewDeviceWatch::messageFinished);
    }
    m_pHost->directScanMode()->ensureLostDialog(parent);
    if (m_pDisconnectBox->isVisible())
        m_pDisconnectBox->hide();
}

void ReviewDeviceWatch::deviceOff()
{
    if (!m_pHost->isReviewActive() || m_pHost->isLeaving()
        || m_pHost->session()->sourceKind() != ReviewSession::DeviceSource)
        return;
    m_pHost->directScanMode()->deviceOff();
    ThreadLoadData* thread = m_pHost->session()->loading();
    if (thread && !thread->isFinished()) {
        // What was loaded so far stays; the thread ends within a step and
        // is looked at until then, so the screen never waits on it.
        thread->stop();
        m_pHost->closeNotePasswordDialog();
        m_bDeviceOffPending = true;
        QTimer::singleShot(kStopPollMs, this, &ReviewDeviceWatch::pollDeviceOffStop);
        return;
    }
    showDeviceOff();
}

void ReviewDeviceWatch::pollDeviceOffStop()
{
    // The device came back or the review ended meanwhile.
    if (!m_bDeviceOffPending || !m_pHost->isReviewActive())
        return;
    ThreadLoadData* thread = m_pHost->session()->loading();
    if (thread && !thread->isFinished()) {
        QTimer::singleShot(kStopPollMs, this, &ReviewDeviceWatch::pollDeviceOffStop);
        return;
    }
    m_bDeviceOffPending = false;
    showDeviceOff();
}

void ReviewDeviceWatch::showDeviceOff()
{
    ensureWindows();
    // A reboot out of scanning mode brings the device back by itself.
    if (m_pHost->directScanMode()->isRebooting())
        return;
    // A direct scan lost a device in scanning mode.
    if (m_pHost->session()->sourcePath().isEmpty()) {
        m_pHost->directScanMode()->showLost();
        return;
    }
    m_pDisconnectBox->setLabelInfo(QCoreApplication::translate("frmRecoverReview", "Your device is disconnected. Please reconnect your device and scan again. Would you like to re-scan?"));
    m_pDisconnectBox->adjustSize();
    m_pDisconnectBox->show();
}

void ReviewDeviceWatch::deviceOn()
{
    if (!m_pHost->isReviewActive() || m_pHost->isLeaving()
        || m_pHost->session()->sourceKind() != ReviewSession::DeviceSource)
        return;
    m_pHost->directScanMode()->deviceOn();
    // The stopping thread's end needs no message any more.
    m_bDeviceOffPending = false;
    ensureWindows();
    m_pDisconnectBox->setLabelInfo(
        QCoreApplication::translate("frmRecoverReview", "Device connected. Would you please go back and re-scan your device?"));
    m_pDisconnectBox->adjustSize();
    m_pDisconnectBox->show();
}

void ReviewDeviceWatch::messageFinished(int result)
{
    if (result != JxMessageBox::Ok)
        return;
    ClockTimer::singleShot(kLeaveAfterMsgMs, this, [this] {
        if (m_pHost->isReviewActive() && !m_pHost->isLeaving())
            m_pHost->leaveReview(true);
    });
}

void ReviewDeviceWatch::deviceList()
{
    if (!m_pHost->isReviewActive() || !m_pHost->session()->restoreMode() || CDevice::instance()->deviceList().size() <= 1)
        return;
    m_bMultDevicePending = true;
    QTimer::singleShot(1, this, &ReviewDeviceWatch::showMultipleDevicesMessage);
}

void ReviewDeviceWatch::showMultipleDevicesMessage()
{
    if (!m_bMultDevicePending || !m_pHost->session()->restoreMode() || m_pMultDeviceBox || m_pHost->restoreDialog())
        return;
    m_bMultDevicePending = false;
    m_pMultDeviceBox = JxMessageBox::ask(
        m_pScreen, JxMessageBox::iconInformation, JxProductInfo::instance()->productName(),
        QCoreApplication::translate("frmRecoverReview", "Multiple iOS devices have been detected. Since our program only supports to operate one "
                             "iOS device at a time, please disconnect spare iOS device(s), and only keep connecting "
                             "the one you need to operate."),
        JxMessageBox::Ok, JxMessageBox::NoButton, JxMessageBox::NoButton, this, {});
}
