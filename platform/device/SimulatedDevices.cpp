/*
 * Stands in for a cable full of devices: it keeps a record per device and turns scripted calls
 * into delayed status changes, signals and results. Scripted status changes, reboots and the end
 * of an injection go through later() to applyStatus(), which updates the record and the attached
 * list, tells the backup and restore parts, and only then signals. Device signals are held back
 * until startMonitor() has run. Backups, record restores and firmware restores are handed to the
 * parts, which share this object's records. After stopAll() nothing queued by later() runs any
 * more.
 */
#include "SimulatedDevices.h"

#include "CDevice.h"
#include "ProductTypes.h"

#include <QCoreApplication>
#include <QThread>

SimulatedDevices::SimulatedDevices(QObject* parent) : DeviceBackend(parent)
{
    // Listening now lets a restore program started right away find the
    // simulation; one made in another thread listens once it watches, from
    // the thread it then lives in.
    if (QCoreApplication* app = QCoreApplication::instance())
        if (app->thread() == QThread::currentThread())
            m_firmware.listen();
    connect(&m_injectTick, &QTimer::timeout, this, &SimulatedDevices::injectTick);
}

SimulatedDevices::~SimulatedDevices()
{
    stopAll();
}

SimulatedDevices* SimulatedDevices::install()
{
    auto* sim = new SimulatedDevices;
    CDevice::instance()->setBackend(sim);
    return sim;
}

void SimulatedDevices::later(int ms, std::function<void()> fn)
{
    // Even 0 ms waits for the event loop, so fn never runs inside the caller. Having this object
    // as context drops the call when the object is destroyed, and m_down is read when the timer
    // fires, so calls queued before stopAll() are dropped too.
    QTimer::singleShot(qMax(0, ms), this, [this, fn] {
        if (!m_down)
            fn();
    });
}

_device_st* SimulatedDevices::record(const DeviceInfo& info)
{
    // A known UDID keeps its record, so pointers handed out earlier and the scripted behaviour
    // stay valid. An empty UDID matches nothing and makes a new record each time.
    for (const auto& r : m_records)
        if (!info.udid.isEmpty() && r->info.udid == info.udid) {
            r->info = info;
            return r.get();
        }
    m_records.push_back(std::make_unique<_device_st>());
    _device_st* d = m_records.back().get();
    d->info = info;
    m_behaviour.insert(d, SimBehaviour());
    return d;
}

_device_st* SimulatedDevices::addDevice(const DeviceInfo& info, int status)
{
    _device_st* d = record(info);
    // Status 0 would mean unplugging, so it counts as normal here. The change is queued: the
    // returned device is not attached yet.
    setStatus(d, status == DeviceOff ? DeviceNormal : status);
    return d;
}

void SimulatedDevices::setStatus(_device_st* device, int status, int afterMs)
{
    if (!device)
        return;
    later(afterMs, [this, device, status] { applyStatus(device, status); });
}

void SimulatedDevices::attachQuietly(_device_st* device, int status)
{
    if (device->attached)
        return;
    device->attached = true;
    device->status = status;
    device->connection = ++m_connections;
    m_attached.append(device);
    m_restores.sync(device);
}

void SimulatedDevices::applyStatus(_device_st* d, int status)
{
    if (status < DeviceOff || status > DeviceOther)
        return;
    // Restore sessions see every change of the connection at once.
    struct SyncAtEnd {
        // The destructor runs on each return below, after the fields are set and the signals sent,
        // so the restore sessions see the final state. A status out of range returns before this
        // and syncs nothing.
        SimRecordRestores& restores;
        _device_st* device;
        ~SyncAtEnd() { restores.sync(device); }
    } syncAtEnd{m_restores, d};
    if (status == DeviceOff) {
        if (!d->attached)
            return;
        d->attached = false;
        d->status = DeviceOff;
        d->forcedType.clear();
        // The list and the record change before anyone is told, so a slot that reads devices() no
        // longer finds the device.
        m_attached.removeAll(d);
        m_backups.deviceChanged(d);
        if (m_injectDevice == d)
            finishInject(-1);
        if (m_monitoring)
            emit devicesChanged();
        return;
    }
    if (!d->attached) {
        d->attached = true;
        d->status = status;
        // Each plugging in gets a new number. A direct scan remembers it and so notices a device
        // that was unplugged and plugged in again, though the record is the same.
        d->connection = ++m_connections;
        m_attached.append(d);
        if (m_monitoring)
            emit devicesChanged();
        return;
    }
    if (d->status == status)
        return;
    d->status = status;
    // Leaving normal mode ends a backup as a lost connection would.
    m_backups.deviceChanged(d);
    if (m_monitoring)
        emit deviceStatusChanged(d);
}

void SimulatedDevices::setBackupPassword(_device_st* device, const QString& password)
{
    behaviour(device).password = password;
}

void SimulatedDevices::setTrusted(_device_st* device, bool trusted)
{
    behaviour(device).trusted = trusted;
}

void SimulatedDevices::setLocked(_device_st* device, bool locked)
{
    behaviour(device).locked = locked;
}

void SimulatedDevices::setBackupSize(_device_st* device, qint64 bytes)
{
    behaviour(device).backupSize = bytes;
}

void SimulatedDevices::addBackupFile(_device_st* device, const QString& domain, const QString& relativePath,
                                     const QByteArray& content)
{
    behaviour(device).files.append({domain, relativePath, content});
}

void SimulatedDevices::setScanningModeFolder(_device_st* device, const QString& folder, int msPerFile)
{
    behaviour(device).scanning = {folder, qMax(0, msPerFile)};
}

ScanningModeSource SimulatedDevices::scanningModeSource(const _device_st* device) const
{
    // Only a device that is attached and in scanning mode can be read.
    if (!device || !device->attached || device->status != DeviceRamdisk)
        return {};
    // The hash is keyed by non-const pointers, hence the cast; value() only looks up and adds no
    // entry. An empty folder in the result makes a direct scan report the device as unsupported.
    return m_behaviour.value(const_cast<_device_st*>(device)).scanning;
}

void SimulatedDevices::setTiming(int stepMs, int percentPerStep)
{
    m_stepMs = qMax(1, stepMs);
    m_backups.setPercentPerStep(percentPerStep);
}

// ------------------------------------------------------------- watching

bool SimulatedDevices::startMonitor(const QString& firmwareAddress)
{
    Q_UNUSED(firmwareAddress)
    m_firmware.listen();
    if (m_monitoring)
        return true;
    m_monitoring = true;
    m_timeline.plugIn();
    // One signal covers all devices attached so far, also those added before watching began. It is
    // queued, so it arrives after this call has returned.
    if (!m_attached.isEmpty())
        later(0, [this] { emit devicesChanged(); });
    m_timeline.planChanges();
    return true;
}

bool SimulatedDevices::loadScenario(const QString& path, QString* error)
{
    SimScenario scenario;
    // The file is read into a local scenario first, so a failed read leaves the simulation as it
    // was.
    if (!SimScenario::read(path, &scenario, error))
        return false;
    setTiming(scenario.stepMs.value_or(m_stepMs), scenario.percentPerStep.value_or(m_backups.percentPerStep()));
    m_scanningMode = scenario.scanningMode;
    m_dfuWhenAwaitedMs = scenario.enterDfuWhenAwaitedMs;
    if (scenario.plugin)
        m_plugin = *scenario.plugin;
    if (scenario.failNextBackup.armed)
        m_backups.setPlan(scenario.failNextBackup);
    if (scenario.failNextRestore.armed)
        m_restores.setPlan(scenario.failNextRestore);
    if (scenario.restoreStepMs)
        m_restores.setStepMs(*scenario.restoreStepMs);
    if (scenario.firmwareRestoreStepMs)
        m_firmware.setStepMs(*scenario.firmwareRestoreStepMs);
    if (scenario.failNextFirmwareRestore)
        m_firmware.failNext(*scenario.failNextFirmwareRestore);
    if (scenario.dropDuringBackup)
        m_backups.dropAt(*scenario.dropDuringBackup);
    for (const SimScenario::Device& s : qAsConst(scenario.devices)) {
        _device_st* d = record(s.info);
        // Replaces the whole behaviour, also what was scripted before for a device with the same
        // UDID.
        m_behaviour[d] = s.behaviour;
        m_timeline.add(d, s.status, s.events);
    }
    return true;
}

// --------------------------------------------------------------- backup

void SimulatedDevices::startBackup(quint64 run, _device_st* device, const BackupRequest& request)
{
    m_backups.start(run, device, request);
}

// -------------------------------------------------------- reboot, inject

void SimulatedDevices::reboot(_device_st* device)
{
    // With 100 ms steps the device goes off at 100 ms, success is reported at that moment, and the
    // device is back in normal mode at 300 ms. Success therefore doesn't mean that it is attached
    // again.
    later(m_stepMs, [this, device] {
        if (!device->attached) {
            emit rebootFinished(-1);
            return;
        }
        if (m_rebootFailure) {
            const int code = m_rebootFailure;
            // Cleared before the signal, so a slot that reboots again at once doesn't meet the
            // same failure.
            m_rebootFailure = 0;
            emit rebootFinished(code);
            return;
        }
        applyStatus(device, DeviceOff);
        emit rebootFinished(0);
        later(2 * m_stepMs, [this, device] { applyStatus(device, DeviceNormal); });
    });
}

bool SimulatedDevices::needsBoot(const _device_st* device) const
{
    return device->status == DeviceRamdisk;
}

bool SimulatedDevices::supportsScanningMode(const _device_st* device) const
{
    return m_scanningMode && ProductTypes::isScanningModeType(deviceDisplayType(device));
}

void SimulatedDevices::setInjectAwaited(bool awaited)
{
    m_injectAwaited = awaited;
    if (!awaited || m_dfuWhenAwaitedMs < 0 || m_attached.isEmpty())
        return;
    _device_st* d = m_attached.first();
    later(m_dfuWhenAwaitedMs, [this, d] {
        // Checked when the time is up, since the wait may have ended meanwhile. Without the
        // attached check, applyStatus() would plug an unplugged device back in.
        if (m_injectAwaited && d->attached)
            applyStatus(d, DeviceDFU);
    });
}

void SimulatedDevices::inject(_device_st* device)
{
    if (m_injectDevice) {
        emit injectFinished(-1);
        return;
    }
    if (device->status != DeviceDFU) {
        later(m_stepMs, [this] { emit injectFinished(-2); });
        return;
    }
    m_injectDevice = device;
    m_injectPos = 0;
    m_injectTick.start(m_stepMs);
}

void SimulatedDevices::injectTick()
{
    _device_st* d = m_injectDevice;
    if (!d) {
        m_injectTick.stop();
        return;
    }
    if (!d->attached || d->status != DeviceDFU) {
        finishInject(-1);
        return;
    }
    m_injectPos = qMin(300, m_injectPos + 25);
    // Twelve ticks of 25 make three steps of 100. Subtracting 1 lets a step report its 100:
    // position 100 gives step 0 at 100, position 125 gives step 1 at 25, and 300 gives step 2 at
    // 100.
    const int step = qMin(2, (m_injectPos - 1) / 100);
    emit injectProgress(step, m_injectPos - step * 100);
    if (m_injectPos < 300)
        return;
    if (m_injectFailure) {
        const int code = m_injectFailure;
        m_injectFailure = 0;
        finishInject(code);
        return;
    }
    finishInject(0);
    // The result goes out first and scanning mode follows one step later, unless the device was
    // unplugged in between.
    later(m_stepMs, [this, d] {
        if (d->attached)
            applyStatus(d, DeviceRamdisk);
    });
}

void SimulatedDevices::finishInject(int result)
{
    // The state is cleared and the timer stopped before the signal, so a slot may start the next
    // injection right away.
    m_injectDevice = nullptr;
    m_injectTick.stop();
    emit injectFinished(result);
}

// -------------------------------------------------------------- restore

std::shared_ptr<DeviceRecordWriter> SimulatedDevices::openRecordWriter(_device_st* device)
{
    return m_restores.open(device);
}

void SimulatedDevices::stopAll()
{
    // Set first, so that nothing the parts queue while shutting down can run. A running injection
    // ends without a signal. Both shutdown() and the destructor come here, so the parts must bear
    // being shut down twice.
    m_down = true;
    m_firmware.shutdown();
    m_restores.shutdown();
    m_backups.shutdown();
    m_injectTick.stop();
    m_injectDevice = nullptr;
}
