#include "StandardScan.h"

#include "DeviceSession.h"

#include "CDevice.h"
#include "Clock.h"
#include "Log.h"
#include "PreferenceData.h"

#include <QPointer>

namespace {
double baseOfCounter(int counter)
{
    return double(counter) / double(counter + 100) * 20.0;
}
} // namespace

StandardScan::StandardScan(DeviceSession& session)
    : QObject(&session)
    , m_session(session)
    , m_device(session.device())
{
}

double StandardScan::simulatedProgressBase(int ticks)
{
    return baseOfCounter(ticks * 5);
}

int StandardScan::scanProgressValue(double base, int percent)
{
    const double t = (100.0 - base) * (percent / 100.0);
    return int(double(int(t)) + base);
}

void StandardScan::listen()
{
    if (!m_device)
        return;
    CDevice* d = m_device;
    connect(d, &CDevice::sgBackupTestDone, this, &StandardScan::onTestDone);
    connect(d, &CDevice::sgBackupOK, this, &StandardScan::onBackupOK);
    connect(d, &CDevice::sgBackupNoLockDown, this, [this] { onEnd(End::NotTrusted); });
    connect(d, &CDevice::sgBackupNoKey, this, [this] { onEnd(End::NeedsPassword); });
    connect(d, &CDevice::sgBackupKeyError, this, [this] { onEnd(End::WrongPassword); });
    connect(d, &CDevice::sgBackupNoExe, this, [this] { onEnd(End::NoBackend); });
    connect(d, &CDevice::sgBackupFail, this, [this] { onEnd(End::Failed); });
    connect(d, &CDevice::sgBackupUserCancel, this, [this] { onEnd(End::Cancelled); });
    connect(d, &CDevice::sgBackupDeviceDrop, this, [this] { onEnd(End::DeviceLeft); });
    connect(d, &CDevice::sgBackupLocked, this, [this] { onEnd(End::Locked); });
    connect(d, &CDevice::sgBackupNoSpace, this, [this] { onEnd(End::NoSpace); });
    connect(d, &CDevice::sgBackupProgress, this, &StandardScan::onBackupProgress);
}

// ---------------------------------------------------------------- start and stop

bool StandardScan::start()
{
    if (!m_device)
        return false;
    m_session.setUserStopped(false);
    m_session.setBusy(DeviceSession::Busy::DeviceBackup, true);
    emit started();
    Log("Scan", 1, "standard scan: device backup started");
    // A remembered password is read once the keyring has answered (an
    // unlock prompt may come first); the backup starts with it.
    QPointer<CDevice> device = m_device;
    PreferenceData::instance()->iTunesPasswordWhenReady(
        m_device->deviceUDID(), this, [this, device](const QString& password) {
            if (!device)
                return;
            device->backup(password);
            device->backupStart(false);
            // Stopped while the keyring answered: the device layer ends the
            // run with its end signal.
            if (m_session.userStopped())
                device->backupStop();
        });
    return true;
}

bool StandardScan::pauseForQuestion()
{
    if (!m_device)
        return false;
    m_device->backupPause(true);
    return true;
}

void StandardScan::answerStopQuestion(bool stop)
{
    if (!m_device)
        return;
    if (stop) {
        Log("Scan", 1, "standard scan: stopped by the user");
        m_session.setUserStopped(true);
        // The device layer ends the run with one of its end signals.
        m_device->backupStop();
    }
    m_device->backupPause(false);
}

void StandardScan::rememberPassword(const QString& password)
{
    // Only in the protected store; never logged.
    if (m_device)
        PreferenceData::instance()->saveITunesPassword(m_device->deviceUDID(), password);
}

// ---------------------------------------------------------------- progress

void StandardScan::startSimulation()
{
    m_simCounter = 0;
    m_simBase = 0.0;
    m_realProgress = false;
}

bool StandardScan::simulationTick()
{
    if (!m_session.isBusy(DeviceSession::Busy::DeviceBackup) || m_realProgress)
        return false;
    m_simCounter += 5;
    m_simBase = baseOfCounter(m_simCounter);
    emit progressChanged(scanProgressValue(m_simBase, 0));
    return true;
}

void StandardScan::onBackupProgress(int percent)
{
    if (percent <= 0)
        return;
    // From now on the device layer's own progress drives the bar; the
    // simulated part keeps its last value as the bar's floor.
    m_realProgress = true;
    emit progressChanged(scanProgressValue(m_simBase, percent));
}

// ---------------------------------------------------------------- ends

void StandardScan::onTestDone()
{
    if (m_session.userStopped()) {
        m_session.setBusy(DeviceSession::Busy::DeviceBackup, false);
        emit ended(End::Cancelled);
        return;
    }
    m_session.setBusy(DeviceSession::Busy::DeviceBackup, true);
    emit passwordAccepted();
    // The tested password stays in effect for the real backup.
    if (!m_session.userStopped() && m_device) {
        Log("Scan", 1, "standard scan: password accepted, device backup started");
        m_device->backupStart(false);
    }
}

void StandardScan::onBackupOK()
{
    m_session.setBusy(DeviceSession::Busy::DeviceBackup, false);
    m_failures = 0;
    m_backupPath = m_device ? m_device->backupPath() : QString();
    // The backup belongs to this device even if it leaves (or another one
    // becomes current) before the hand-over.
    m_backupUdid = m_device ? m_device->deviceUDID() : QString();
    emit ended(End::Finished);
    Log("Scan", 1, "standard scan: device backup finished");
    ClockTimer::singleShot(kHandOverDelayMs, this, [this] { emit handOverDue(); });
}

bool StandardScan::countFailure()
{
    ++m_failures;
    Log("Scan", 1, "standard scan: %d failed scans", m_failures);
    return offersOtherMode();
}

void StandardScan::onEnd(End end)
{
    if (end == End::Finished) {
        onBackupOK();
        return;
    }
    m_session.setBusy(DeviceSession::Busy::DeviceBackup, false);
    bool offerOtherMode = false;
    switch (end) {
    case End::Failed:
    case End::Locked:
    case End::NotTrusted:
        offerOtherMode = countFailure();
        break;
    case End::NoBackend:
        Log("Scan", 2, "standard scan: the backup backend is unavailable");
        offerOtherMode = true;
        break;
    case End::DeviceLeft:
        // The device is gone as far as the page is concerned, whatever the
        // device layer reports next.
        m_session.onDeviceOff();
        break;
    default:
        break;
    }
    emit ended(end);
    if (offerOtherMode)
        emit otherModeOffered();
}

QString StandardScan::handOverPath() const
{
    if (m_backupPath.isEmpty())
        return QString();
    QString udid = m_backupUdid;
    if (udid.isEmpty() && m_device)
        udid = m_device->deviceUDID();
    return m_backupPath + QLatin1Char('/') + udid;
}
