#include "DeviceBackupRun.h"

#include "BackupController.h"
#include "CDevice.h"
#include "DeviceBackupProgress.h"
#include "Log.h"
#include "PreferenceData.h"
#include "UICommonUtils.h"

#include <QFileInfo>

DeviceBackupRun::DeviceBackupRun(BackupController* control, QObject* parent)
    : QObject(parent)
    , m_control(control)
    , m_progress(new DeviceBackupProgress(this))
{
    connect(m_progress, &DeviceBackupProgress::due, this, &DeviceBackupRun::onCreepDue);
    connect(m_control, &BackupController::packProgress, this, &DeviceBackupRun::onPackProgress);
    connect(m_control, &BackupController::packFinished, this, &DeviceBackupRun::onPackFinished);
    connect(m_control, &BackupController::packingDropped, this, &DeviceBackupRun::onPackingDropped);
    connect(m_control, &BackupController::roomNeeded, this, &DeviceBackupRun::onRoomNeeded);
}

void DeviceBackupRun::listenTo(CDevice* d)
{
    // Heard once, from one device layer only.
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = d;
    if (!d)
        return;
    connect(d, &CDevice::sgBackupTestDone, this, &DeviceBackupRun::onKeyTestDone);
    connect(d, &CDevice::sgBackupOK, this, &DeviceBackupRun::onDeviceOk);
    connect(d, &CDevice::sgBackupNoKey, this, &DeviceBackupRun::onNoKey);
    connect(d, &CDevice::sgBackupKeyError, this, &DeviceBackupRun::onKeyError);
    connect(d, &CDevice::sgBackupFail, this, &DeviceBackupRun::onDeviceFailed);
    connect(d, &CDevice::sgBackupNoExe, this, &DeviceBackupRun::onDeviceFailed);
    connect(d, &CDevice::sgBackupUserCancel, this, &DeviceBackupRun::onDeviceUserCancel);
    connect(d, &CDevice::sgBackupNoSpace, this, &DeviceBackupRun::onDeviceNoSpace);
    connect(d, &CDevice::sgBackupNoLockDown, this, &DeviceBackupRun::onDeviceNoLockDown);
    connect(d, &CDevice::sgBackupDeviceDrop, this, &DeviceBackupRun::onDeviceDropped);
    connect(d, &CDevice::sgBackupLocked, this, &DeviceBackupRun::onDeviceLocked);
    connect(d, &CDevice::sgBackupProgress, this, &DeviceBackupRun::onDeviceProgress);
}

bool DeviceBackupRun::running() const
{
    return m_control->state() == BackupController::DeviceBackup || m_control->state() == BackupController::Packing;
}

bool DeviceBackupRun::inProgress() const
{
    switch (m_phase) {
    case DeviceBackingUp:
    case Paused:
    case AskingKey:
    case Packing: return true;
    default: return false;
    }
}

bool DeviceBackupRun::packing() const
{
    return m_control->state() == BackupController::Packing && m_control->isPacking();
}

bool DeviceBackupRun::deviceRunning() const
{
    // The page's navigation moves the controller's state too: what the
    // device says counts only while its part of the run is on.
    return m_control->state() == BackupController::DeviceBackup;
}

bool DeviceBackupRun::saveFolderGone() const
{
    return !QFileInfo(m_request.saveFolder).isDir();
}

// ------------------------------------------------------------- the user

void DeviceBackupRun::start(const Request& request)
{
    m_request = request;
    m_control->setStopped(false);
    m_missingSaid = false;
    m_reason = NoReason;
    m_progress->restart();
    m_phase = DeviceBackingUp;
    m_control->setState(BackupController::DeviceBackup);
    if (!m_device)
        return;
    // The device's own backup password, when one was accepted before.
    // The remembered password is read once the keyring has answered (an
    // unlock prompt may come first); the backup starts with it.
    QPointer<CDevice> device = m_device;
    PreferenceData::instance()->iTunesPasswordWhenReady(
        m_device->deviceUDID(m_device->currentDevice()), this, [this, device](const QString& password) {
            if (!device || m_phase != DeviceBackingUp)
                return;
            device->backup(password);
            device->backupStart(false);
            // Stopped while the keyring answered: the device layer ends the
            // run with its end signal.
            if (m_control->stopped())
                device->backupStop();
        });
}

void DeviceBackupRun::pause()
{
    m_progress->hold();
    if (m_device)
        m_device->backupPause(true);
    if (m_phase == DeviceBackingUp)
        m_phase = Paused;
}

void DeviceBackupRun::resume(bool stop)
{
    if (stop)
        stopDevice();
    if (m_device)
        m_device->backupPause(false);
    m_progress->resume();
    if (m_phase == Paused)
        m_phase = DeviceBackingUp;
}

void DeviceBackupRun::stopDevice()
{
    m_control->setStopped(true);
    if (m_device)
        m_device->backupStop();
}

void DeviceBackupRun::holdCreeping()
{
    m_progress->hold();
}

void DeviceBackupRun::stopPacking()
{
    if (!m_control->isPacking())
        return;
    m_control->setStopped(true);
    m_control->stopPacking();
}

void DeviceBackupRun::abandon()
{
    m_control->setStopped(true);
    if (m_device) {
        m_device->backupStop();
        m_device->backupPause(false);
    }
    m_control->stopPacking();
    // Ended here and now: the page that left shows it itself, and what the
    // stopped device or packing reports later finds the run over.
    m_progress->reset();
    m_control->setState(BackupController::Idle);
    m_phase = Failed;
    m_reason = StoppedByUser;
}

void DeviceBackupRun::fail(Reason reason, const QString& error)
{
    Log("Backup", 1, "backupFailed (%d)", int(reason));
    m_progress->reset();
    m_control->setState(BackupController::Idle);
    m_phase = Failed;
    m_reason = reason;
    emit ended(reason, error);
}

// ------------------------------------------------------------- the bar

void DeviceBackupRun::showDevice(int percent)
{
    m_control->setState(BackupController::DeviceBackup);
    emit deviceProgress(m_progress->valueFor(percent));
}

void DeviceBackupRun::onCreepDue()
{
    if (!deviceRunning()) {
        m_progress->hold();
        return;
    }
    if (!m_progress->step())
        return;
    if (!m_control->stopped())
        showDevice(0);
}

void DeviceBackupRun::onDeviceProgress(int percent)
{
    if (!deviceRunning())
        return;
    if (percent > 0)
        m_progress->deviceReported();
    if (!m_control->stopped()) {
        // The device's percent is the first half of the bar; a report of
        // exactly 79 is left out, as it always has been.
        if (m_phase != AskingKey && percent != 79)
            showDevice(percent / 2);
    } else if (m_device) {
        // Stopped, and still reporting: the stop is said again.
        m_device->backupStop();
    }
    if (saveFolderGone()) {
        stopDevice();
        if (!m_missingSaid) {
            m_missingSaid = true;
            emit saveFolderMissing(false);
        }
    }
}

// ------------------------------------------------------------- the device's end

void DeviceBackupRun::onDeviceOk()
{
    if (!deviceRunning())
        return;
    const bool missing = saveFolderGone();
    if (m_control->stopped() || missing) {
        if (missing && !m_missingSaid) {
            m_missingSaid = true;
            emit saveFolderMissing(true);
        }
        fail(m_control->stopped() ? StoppedAtEnd : SaveFolderMissing);
        return;
    }
    m_control->setState(BackupController::Packing);
    m_phase = Packing;
    const QString udid = m_device ? m_device->deviceUDID(m_device->currentDevice()) : QString();
    if (udid.isEmpty()) {
        fail(NoDeviceId);
        return;
    }
    BackupWork::PackInput in;
    in.source = m_device->backupPath() + "/" + udid;
    in.saveFolder = m_request.saveFolder;
    in.tempFolder = m_request.tempFolder;
    in.encrypt = m_request.encrypt;
    in.password = m_request.encrypt ? m_request.password : QString();
    in.types = m_request.types;
    in.removeSource = true;
    // Starts once the list has been read.
    m_control->requestPacking(in);
}

void DeviceBackupRun::onDeviceUserCancel()
{
    if (!deviceRunning())
        return;   // a run already ended here
    fail(m_control->stopped() ? StoppedByUser : CancelledOnDevice);
}

void DeviceBackupRun::onDeviceFailed()
{
    if (deviceRunning())
        fail(DeviceFailed);
}

void DeviceBackupRun::onDeviceNoSpace()
{
    // The device has given up: the run is over here too, so the page can be
    // left, or the backup retried once there is room.
    if (deviceRunning())
        fail(NoSpace);
}

void DeviceBackupRun::onDeviceNoLockDown()
{
    if (deviceRunning())
        fail(NoLockDown);
}

void DeviceBackupRun::onDeviceDropped()
{
    if (deviceRunning())
        fail(DeviceDropped);
}

void DeviceBackupRun::onDeviceLocked()
{
    if (deviceRunning())
        fail(DeviceLocked);
}

// ------------------------------------------------------------- the device's password

void DeviceBackupRun::onNoKey()
{
    // The device layer waits for the key: nothing runs meanwhile, the bar
    // starts over once it is accepted.
    m_progress->reset();
    m_control->setState(BackupController::Idle);
    m_phase = AskingKey;
    emit keyNeeded(false);
}

void DeviceBackupRun::onKeyError()
{
    m_progress->reset();
    m_control->setState(BackupController::Idle);
    m_phase = AskingKey;
    emit keyNeeded(true);
}

void DeviceBackupRun::keyRefused()
{
    if (m_phase != AskingKey)
        return;
    m_phase = Failed;
    m_reason = KeyRefused;
}

void DeviceBackupRun::keepKey(const QString& key)
{
    if (m_device)
        PreferenceData::instance()->saveITunesPassword(m_device->deviceUDID(m_device->currentDevice()), key);
}

void DeviceBackupRun::onKeyTestDone()
{
    // The key is right: the backup itself starts now.
    emit keyAccepted();
    m_progress->creepAgain();
    m_control->setState(BackupController::DeviceBackup);
    m_phase = DeviceBackingUp;
    if (m_device)
        m_device->backupStart(false);
}

// ------------------------------------------------------------- packing

void DeviceBackupRun::onPackProgress(int perMille)
{
    if (m_phase != Packing)
        return;
    if (!m_control->stopped())
        emit packProgress(m_control->state() == BackupController::Packing ? perMille / 20 + 50 : perMille);
    else
        m_control->stopPacking();
    if (saveFolderGone()) {
        m_control->setStopped(true);
        m_control->stopPacking();
        fail(SaveFolderMissing);
        if (!m_missingSaid) {
            m_missingSaid = true;
            emit saveFolderMissing(false);
        }
    }
}

void DeviceBackupRun::onPackFinished(bool ok, const QString& error, const QStringList& notes)
{
    if (m_phase != Packing)
        return;   // ended here already (left, or the save folder went away)
    if (!ok) {
        fail(m_control->stopped() ? StoppedAtEnd : PackFailed, error);
        return;
    }
    m_control->setState(BackupController::Idle);
    m_phase = Done;
    emit finished(notes);
}

void DeviceBackupRun::onPackingDropped()
{
    if (m_phase == Packing)
        fail(DroppedBeforePacking);
}

void DeviceBackupRun::onRoomNeeded(qint64 need)
{
    if (!m_control->isPacking() || roomQuestionOpen())
        return;
    checkRoom(need);
}

void DeviceBackupRun::checkRoom(qint64 need)
{
    if (!m_control->isPacking())
        return;
    // Made meanwhile (or the disk cannot tell): the packing goes on.
    if (UICommonUtils::checkDiskSpace(m_request.saveFolder, need)) {
        m_control->answerRoom(true);
        return;
    }
    m_roomNeed = need;
    emit roomQuestion(need);
}

void DeviceBackupRun::roomAnswered(bool retry)
{
    const qint64 need = m_roomNeed;
    m_roomNeed = -1;
    if (!m_control->isPacking())
        return;
    if (retry)
        checkRoom(need);   // asks again until there is room
    else
        m_control->answerRoom(false);   // given up: the packing ends as a failed run
}
