/*
 * Puts one device backend, simulated, real or empty, behind a single object that the screens call
 * and listen to. Requests go down to the backend; its answers return through queued connections to
 * the on... slots, which drop what no longer fits the state and pass the rest on as sg... signals.
 * Where a method takes a device, null mostly stands for the current one. Backup, injection and
 * reboot each keep a marker of pending work, so an answer nobody waits for is ignored. Watching
 * has to be started before a device can be listed or chosen.
 */
#include "CDevice.h"

#include <atomic>

#include "DeviceBackend.h"
#include "Log.h"
#include "NoDeviceBackend.h"
#include "ProductTypes.h"
#include "RealDevices.h"
#include "SimulatedDevices.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {
// Guards the g_instance pointer, not the object's use after it is returned. It is not recursive,
// so code that runs while it is held, such as the making or shutdown of a backend, must not call
// instance().
QMutex g_instanceLock;
CDevice* g_instance = nullptr;
// Atomic because it is written without the lock, while instance() may be reading it in another
// thread.
std::atomic<bool> g_realDevicesAllowed{true};

// A named scenario comes before everything else. If it fails to load, the result is an empty
// backend and not the real devices, so a run meant for simulation does not reach a phone that
// happens to be plugged in.
DeviceBackend* makeDefaultBackend()
{
    const QByteArray scenario = qgetenv("KALDERON_DEVICE_SCENARIO");
    if (!scenario.isEmpty()) {
        auto* sim = new SimulatedDevices;
        QString error;
        if (sim->loadScenario(QString::fromLocal8Bit(scenario), &error)) {
            Log("Device", 1, "simulated devices from scenario %s", scenario.constData());
            return sim;
        }
        Log("Device", 2, "device scenario %s not used: %s; no device will be listed",
            scenario.constData(), error.toUtf8().constData());
        delete sim;
        return new NoDeviceBackend;
    }
    if (!g_realDevicesAllowed)
        return new NoDeviceBackend;
    if (std::shared_ptr<DeviceLib> lib = makeSystemDeviceLib())
        return new RealDevices(lib);
    return new NoDeviceBackend;
}

// The library's own working folders sit under the program's temporary
// folder, so the cache cleaner may remove them at exit.
QString workRoot(const QString& tmpPrefix)
{
    return tmpPrefix.isEmpty() ? QDir(QDir::tempPath()).filePath(QStringLiteral("kalderon-device")) : tmpPrefix;
}
} // namespace

CDevice* CDevice::instance()
{
    QMutexLocker lock(&g_instanceLock);
    if (!g_instance) {
        // Queued connections carry arguments as registered types, so both must be known before
        // setBackend makes its connections.
        qRegisterMetaType<_device_st*>("_device_st*");
        qRegisterMetaType<BackupResult>("BackupResult");
        g_instance = new CDevice;
        // Done before the move below: the backend becomes a child here and then changes thread
        // together with its parent.
        g_instance->setBackend(makeDefaultBackend());
        // The object answers in the user-interface thread whoever asked first.
        if (QCoreApplication* app = QCoreApplication::instance())
            if (g_instance->thread() != app->thread())
                g_instance->moveToThread(app->thread());
    }
    return g_instance;
}

// Read when instance() builds the object. A later change does not touch the backend in use; it
// counts again only after releaseInstance() and a new instance().
void CDevice::setRealDevicesAllowed(bool allowed)
{
    g_realDevicesAllowed = allowed;
}

// Unlike instance(), this creates nothing and may return null, so a caller can ask without
// starting device access.
CDevice* CDevice::existingInstance()
{
    QMutexLocker lock(&g_instanceLock);
    return g_instance;
}

// Pointers handed out earlier are invalid afterwards. The next instance() builds a new object with
// a newly chosen backend.
void CDevice::releaseInstance()
{
    QMutexLocker lock(&g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
}

CDevice::CDevice()
{
    m_stopGrace.setSingleShot(true);
    connect(&m_stopGrace, &QTimer::timeout, this, &CDevice::onStopGraceOver);
}

CDevice::~CDevice()
{
    if (m_backend) {
        // The backend is shut down and deleted here, while the members are still alive, rather
        // than later as a child in the QObject destructor. Deleting a child also takes it off its
        // parent's list, so it is not deleted twice.
        m_backend->shutdown();
        delete m_backend;
    }
    delete m_whatsapp;
}

// Takes ownership of the backend and shuts down the old one first. Null is replaced by an empty
// backend, so m_backend is set from here on and most methods use it unchecked. Watching is off
// afterwards and startMonitor must be called again.
void CDevice::setBackend(DeviceBackend* backend)
{
    if (m_backend) {
        m_backend->shutdown();
        delete m_backend;
    }
    m_backend = backend;
    m_monitoring = false;
    // The pointer belongs to the old backend's device list and must not outlive it. m_runCounter
    // is not reset with the other values: a late answer from the old backend then carries a number
    // that no new backup gets.
    m_current = nullptr;
    m_backupRun = 0;
    m_stopGrace.stop();
    m_injecting = false;
    m_pendingReboots = 0;
    if (!m_backend)
        m_backend = new NoDeviceBackend;
    // Qt refuses to move an object that has a parent, and parent and child must live in the same
    // thread. Hence the order: drop the parent, move, then adopt.
    m_backend->setParent(nullptr);
    if (m_backend->thread() != thread())
        m_backend->moveToThread(thread());
    m_backend->setParent(this);

    // Queued on purpose: a backend may answer from inside the call that
    // started an operation, and the screens must still see it later.
    const auto q = Qt::QueuedConnection;
    connect(m_backend, &DeviceBackend::devicesChanged, this, &CDevice::onDevicesChanged, q);
    connect(m_backend, &DeviceBackend::deviceStatusChanged, this, &CDevice::onDeviceStatusChanged, q);
    connect(m_backend, &DeviceBackend::backupProgress, this, &CDevice::onBackupProgress, q);
    connect(m_backend, &DeviceBackend::backupFinished, this, &CDevice::onBackupFinished, q);
    connect(m_backend, &DeviceBackend::injectProgress, this, &CDevice::onInjectProgress, q);
    connect(m_backend, &DeviceBackend::injectFinished, this, &CDevice::onInjectFinished, q);
    connect(m_backend, &DeviceBackend::rebootFinished, this, &CDevice::onRebootFinished, q);
}

// ---------------------------------------------------------------- set-up

void CDevice::setTmpPrefixPath(const QString& path)
{
    m_tmpPrefix = path;
    // Only a cache that already exists has to be told; getWhatsappCache and backupPath work out
    // their folder from m_tmpPrefix when they are called.
    if (m_whatsapp)
        m_whatsapp->setWhatsappCacheDir(QDir(workRoot(m_tmpPrefix)).filePath(QStringLiteral("WhatsappCache")));
}

void CDevice::setFirewarePrefix(const QString& path)
{
    m_firmwarePrefix = path;
}

void CDevice::setDeviceInfoCachePath(const QString& path)
{
    m_infoCachePath = path;
}

void CDevice::setEnabledAutoCurrentDevice(bool enabled)
{
    m_autoCurrent = enabled;
}

// ------------------------------------------------------------ monitoring

int CDevice::startMonitor(const QString& firmwareAddress)
{
    // Watching counts as started even when -2 is returned. A repeated call then skips the start
    // and only asks about the service again, so a caller can call until it gets 0.
    if (!m_monitoring) {
        if (!m_backend->startMonitor(firmwareAddress)) {
            Log("Device", 2, "device watching could not start");
            return -1;
        }
        m_monitoring = true;
    }
    if (!m_backend->serviceProblem().isEmpty()) {
        Log("Device", 2, "watching devices, but none can appear yet: the device service does not answer");
        return -2;
    }
    return 0;
}

QString CDevice::monitorProblem() const
{
    return m_backend->serviceProblem();
}

QList<_device_st*> CDevice::deviceList() const
{
    // Empty until watching has started, which also makes setCurrentDevice refuse every device
    // before then.
    return m_monitoring ? m_backend->devices() : QList<_device_st*>();
}

_device_st* CDevice::currentDevice() const
{
    return m_current;
}

bool CDevice::setCurrentDevice(_device_st* device)
{
    // The pointer is looked up in the list before anything is read through it, so one left over
    // from a removed device is refused without being touched.
    if (!device || !deviceList().contains(device))
        return false;
    m_current = device;
    // Remembered so that onDevicesChanged can tell a reconnected device from one that stayed
    // plugged in.
    m_currentConnection = device->connection;
    return true;
}

// A device can still be the current one while detached; its last status is then not reported, but
// DeviceOff.
int CDevice::currentDeviceStatus() const
{
    return m_current && m_current->attached ? m_current->status : DeviceOff;
}

void CDevice::simulateDeviceOn()
{
    // The status is read when the queued call runs, not now, so the signal comes after the caller
    // has returned and tells the state of that moment.
    QMetaObject::invokeMethod(this, [this] { emitStatus(currentDeviceStatus()); }, Qt::QueuedConnection);
}

void CDevice::refreshDeviceInfo(_device_st* device)
{
    if (_device_st* d = resolve(device))
        m_backend->refreshInfo(d);
}

void* CDevice::getDeviceHandle(_device_st* device) const
{
    const _device_st* d = resolve(device);
    if (!d || !d->attached)
        return nullptr;
    // One handle per connection: a device that was unplugged and plugged in
    // again is a different handle.
    return reinterpret_cast<void*>(quintptr(d->connection));
}

// Keeps the current device in step with the backend's list. When the current device is gone and
// automatic choice is on, one pass can emit sgDeviceList, then sgDeviceOff, then the signal of the
// first device left.
void CDevice::onDevicesChanged()
{
    if (!m_monitoring)
        return;
    const QList<_device_st*> list = m_backend->devices();
    const bool lostCurrent = m_current && !list.contains(m_current);
    // Cleared before the signals go out, so a slot that asks for the current device does not get
    // the removed one.
    if (lostCurrent)
        m_current = nullptr;
    emit sgDeviceList();
    if (lostCurrent)
        emit sgDeviceOff();
    // m_current is read again because a slot of the signals above may already have chosen a
    // device; that choice is kept.
    if (!m_current && m_autoCurrent && !list.isEmpty()) {
        m_current = list.first();
        m_currentConnection = m_current->connection;
        emitStatus(m_current->status);
    } else if (m_current && m_current->connection != m_currentConnection) {
        // The device went away and came back (often in another mode) before
        // this list was read: announce it as it is now.
        m_currentConnection = m_current->connection;
        emitStatus(m_current->status);
    }
}

void CDevice::onDeviceStatusChanged(_device_st* device)
{
    // The comparison with m_current comes before the read of attached. The call was queued, so its
    // pointer may belong to a device that is gone by now, and such a pointer must only be
    // compared.
    if (!m_monitoring || !device || device != m_current || !device->attached)
        return;
    emitStatus(device->status);
}

void CDevice::emitStatus(int status)
{
    switch (status) {
    case DeviceNormal: emit sgDeviceOnNormal(); break;
    case DeviceDFU: emit sgDeviceOnDFU(); break;
    case DeviceRecovery: emit sgDeviceOnRecovery(); break;
    case DeviceRamdisk: emit sgDeviceOnRamdisk(); break;
    case DeviceOther: emit sgDeviceOnOther(); break;
    // A status without a case of its own is announced as no device.
    default: emit sgDeviceOff(); break;
    }
}

std::shared_ptr<DeviceRecordWriter> CDevice::openRecordWriter(void* handle)
{
    if (!handle || !m_backend)
        return nullptr;
    // The handle is a connection number and not an address, so it is compared with those of the
    // present devices. One from before a reconnection matches none and gives null.
    for (_device_st* d : m_backend->devices())
        if (getDeviceHandle(d) == handle)
            return m_backend->openRecordWriter(d);
    return nullptr;
}

// The result is still null when no device is given and none is current, so callers have to test
// it.
_device_st* CDevice::resolve(_device_st* device) const
{
    return device ? device : m_current;
}

// ----------------------------------------------------------------- texts

QString CDevice::deviceVer(_device_st* device) const
{
    const _device_st* d = resolve(device);
    return d ? d->info.version : QString();
}

QString CDevice::deviceType(_device_st* device) const
{
    return deviceDisplayType(resolve(device));
}

QString CDevice::deviceName(_device_st* device) const
{
    const _device_st* d = resolve(device);
    return d ? d->info.name : QString();
}

QString CDevice::deviceSN(_device_st* device) const
{
    const _device_st* d = resolve(device);
    return d ? d->info.serial : QString();
}

QString CDevice::deviceUDID(_device_st* device) const
{
    const _device_st* d = resolve(device);
    return d ? d->info.udid : QString();
}

QString CDevice::deviceProCode(_device_st* device) const
{
    const _device_st* d = resolve(device);
    return d ? d->info.productCode : QString();
}

quint64 CDevice::deviceECID(_device_st* device) const
{
    const _device_st* d = resolve(device);
    return d ? d->info.ecid : 0;
}

QString CDevice::deviceRawType(QString& hardwareModel, _device_st* device) const
{
    const _device_st* d = resolve(device);
    if (!d) {
        hardwareModel.clear();
        return {};
    }
    // When the device did not report its hardware model, it is looked up from the product type. A
    // type set by forceType does not show in either value.
    hardwareModel = d->info.hardwareModel.isEmpty() ? ProductTypes::hardwareModelOf(d->info.productType)
                                                    : d->info.hardwareModel;
    return d->info.productType;
}

QString CDevice::getProductTypeByHardwareModel(const QString& hardwareModel)
{
    return ProductTypes::productTypeOfHardwareModel(hardwareModel);
}

// ---------------------------------------------------------- scanning mode

bool CDevice::supportDevice() const
{
    return m_current && m_backend->supportsScanningMode(m_current);
}

bool CDevice::firmwareExist() const
{
    const QString path = firmwarePath(0);
    if (path.isEmpty())
        return false;
    const QDir dir(path);
    // An empty folder counts as not installed; a hidden file alone is enough to count as
    // installed.
    return dir.exists() && !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

bool CDevice::firmwareNeedUpdate() const
{
    return firmwareExist() && m_backend->scanningPlugin().needUpdate;
}

void CDevice::setPluginSource(const QString& url, qint64 size, const QByteArray& md5, const QByteArray& sha1)
{
    m_productPlugin = {url.trimmed(), size, md5, sha1};
}

CDevice::PluginSource CDevice::plugin() const
{
    // The backend's own source wins as a whole. The fields are not mixed, since size and digests
    // describe the file behind one particular address.
    const ScanningPlugin own = m_backend->scanningPlugin();
    if (!own.url.isEmpty())
        return {own.url, own.size, own.md5, own.sha1};
    return m_productPlugin;
}

bool CDevice::pluginDownloadable() const
{
    const PluginSource p = plugin();
    // The size bounds the transfer; without it a server could fill the disk.
    return !p.url.isEmpty() && p.size > 0 && p.md5.size() == 16 && p.sha1.size() == 20;
}

QString CDevice::firmwareUrl() const
{
    return plugin().url;
}

qint64 CDevice::firmwareSize() const
{
    return plugin().size;
}

QString CDevice::firmwarePath(int index) const
{
    if (m_firmwarePrefix.isEmpty())
        return {};
    // Index 0 gives "plugin" without a number, index 2 gives "plugin2".
    const QString leaf = index == 0 ? QStringLiteral("plugin") : QStringLiteral("plugin%1").arg(index);
    return QDir(m_firmwarePrefix).filePath(leaf);
}

bool CDevice::firmwareHash(const QByteArray& md5, const QByteArray& sha1) const
{
    // Digests that are missing or of the wrong length never count as checked.
    const PluginSource p = plugin();
    // The lengths are those of raw digests, 16 and 20 bytes, not of hex text. Without the length
    // test, two empty digests would equal two empty expected ones and pass.
    return p.md5.size() == 16 && p.sha1.size() == 20 && md5 == p.md5 && sha1 == p.sha1;
}

void CDevice::forceType(int n)
{
    const QString type = ProductTypes::forcedTypeName(n);
    if (type.isEmpty() || !m_current) {
        Log("Device", 2, "forceType %d ignored", n);
        return;
    }
    m_current->forcedType = type;
}

void CDevice::toggleInjectState(bool awaited)
{
    m_backend->setInjectAwaited(awaited);
}

// A call that passes the running check ends in one sgInjectResult: -1 without an attached device,
// -3 without a plugin, otherwise the backend's result. The early failures are queued so that they
// too arrive after this call has returned.
void CDevice::inject()
{
    if (m_injecting) {
        Log("Device", 1, "inject: one is already running");
        return;
    }
    // Set before the checks because onInjectFinished drops a result while this is false, including
    // the early failures below.
    m_injecting = true;
    if (!m_current || !m_current->attached) {
        QMetaObject::invokeMethod(this, [this] { onInjectFinished(-1); }, Qt::QueuedConnection);
        return;
    }
    // Without an unpacked plugin there is nothing to put on the device.
    if (!firmwareExist()) {
        Log("Device", 2, "inject: no scanning-mode plugin is installed");
        QMetaObject::invokeMethod(this, [this] { onInjectFinished(-3); }, Qt::QueuedConnection);
        return;
    }
    m_backend->inject(m_current);
}

void CDevice::onInjectProgress(int step, int percent)
{
    if (m_injecting)
        emit sgInjectProgress(step, percent);
}

void CDevice::onInjectFinished(int result)
{
    if (!m_injecting)
        return;
    // Cleared before the signal, so a slot may start the next injection right away.
    m_injecting = false;
    emit sgInjectResult(result);
}

// ---------------------------------------------------------------- reboot

bool CDevice::device2Boot(_device_st* device) const
{
    const _device_st* d = resolve(device);
    return d && d->attached && m_backend->needsBoot(d);
}

void CDevice::slReboot(_device_st* device)
{
    // A counter and not a flag: two requests made in a row each get their own result. It is raised
    // before the device check so that the queued -1 is accepted as well.
    ++m_pendingReboots;
    _device_st* d = resolve(device);
    if (!d || !d->attached) {
        QMetaObject::invokeMethod(this, [this] { onRebootFinished(-1); }, Qt::QueuedConnection);
        return;
    }
    m_backend->reboot(d);
}

void CDevice::onRebootFinished(int result)
{
    // Drops an answer that no request waits for, for instance one from before setBackend set the
    // counter to zero.
    if (m_pendingReboots <= 0)
        return;
    --m_pendingReboots;
    emit sgRebootResult(result);
}

// ---------------------------------------------------------- device backup

void CDevice::backup(const QString& password)
{
    // Only stored here; backupStart puts it into its request, so this has to be called first. It
    // stays in force for later backups until it is replaced.
    m_password = password;
}

void CDevice::backupStart(bool test)
{
    if (m_backupRun) {
        // The running backup's one end signal answers this start too.
        Log("Device", 1, "backup start while one runs: joined to it");
        return;
    }
    // The number ties answers to their backup. If run 1 is ended by the grace timer and run 2
    // starts, a late answer for run 1 no longer matches m_backupRun and is dropped.
    const quint64 run = ++m_runCounter;
    m_backupRun = run;
    Log("Device", 1, "backup %llu started%s", static_cast<unsigned long long>(run), test ? " (password test)" : "");
    if (!m_current || !m_current->attached) {
        QMetaObject::invokeMethod(this, [this, run] { onBackupFinished(run, BackupResult::DeviceDrop); },
                                  Qt::QueuedConnection);
        return;
    }
    BackupRequest request;
    request.targetRoot = backupPath();
    request.password = m_password;
    request.testOnly = test;
    m_backend->startBackup(run, m_current, request);
}

void CDevice::backupPause(bool pause)
{
    if (m_backupRun)
        m_backend->pauseBackup(pause);
}

void CDevice::backupStop()
{
    if (!m_backupRun)
        return;
    m_backend->stopBackup();
    // The backup still counts as running until its end arrives or the timer fires. A repeated stop
    // does not restart the timer, so it cannot put off the forced end.
    if (!m_stopGrace.isActive())
        m_stopGrace.start(m_stopGraceMs);
}

void CDevice::onStopGraceOver()
{
    if (!m_backupRun)
        return;
    // Callers wait for isBackuping() to turn false after a stop; a backend
    // that does not answer must not hold them forever.
    Log("Device", 2, "backup %llu did not end after the stop request; ended here",
        static_cast<unsigned long long>(m_backupRun));
    emitBackupEnd(BackupResult::UserCancel);
}

void CDevice::onBackupProgress(quint64 run, int percent)
{
    // While no backup runs, m_backupRun is 0; without the second test an answer numbered 0 would
    // match it.
    if (run != m_backupRun || run == 0)
        return;
    emit sgBackupProgress(qBound(0, percent, 100));
}

void CDevice::onBackupFinished(quint64 run, BackupResult result)
{
    if (run != m_backupRun || run == 0)
        return;
    emitBackupEnd(result);
}

void CDevice::emitBackupEnd(BackupResult result)
{
    Log("Device", 1, "backup %llu ended: %d", static_cast<unsigned long long>(m_backupRun), int(result));
    // Number and timer are cleared before the signal. A slot can then start the next backup at
    // once, and the old grace timer cannot cut that one short.
    m_backupRun = 0;
    m_stopGrace.stop();
    switch (result) {
    case BackupResult::OK: emit sgBackupOK(); break;
    case BackupResult::TestDone: emit sgBackupTestDone(); break;
    case BackupResult::NoLockDown: emit sgBackupNoLockDown(); break;
    case BackupResult::NoKey: emit sgBackupNoKey(); break;
    case BackupResult::KeyError: emit sgBackupKeyError(); break;
    case BackupResult::NoExe: emit sgBackupNoExe(); break;
    case BackupResult::UserCancel: emit sgBackupUserCancel(); break;
    case BackupResult::DeviceDrop: emit sgBackupDeviceDrop(); break;
    case BackupResult::Locked: emit sgBackupLocked(); break;
    case BackupResult::NoSpace: emit sgBackupNoSpace(); break;
    case BackupResult::Fail:
    default: emit sgBackupFail(); break;
    }
}

qint64 CDevice::backupSpaceNeeded() const
{
    return m_backend ? m_backend->backupSpaceNeeded() : -1;
}

QString CDevice::backupPath() const
{
    return QDir(workRoot(m_tmpPrefix)).filePath(QStringLiteral("DeviceBackup"));
}

// ----------------------------------------------------------------- other

bool CDevice::getBackupPhotos(QString& folder, QMap<QString, int>& photos)
{
    // No backend copies photos beside the device backup: the review reads
    // them from the backup itself.
    folder.clear();
    photos.clear();
    return false;
}

// Made on the first request and kept. It belongs to this object, which deletes it in its
// destructor, so callers must not.
CWhatsappCache* CDevice::getWhatsappCache()
{
    if (!m_whatsapp)
        m_whatsapp = new CWhatsappCache(QDir(workRoot(m_tmpPrefix)).filePath(QStringLiteral("WhatsappCache")));
    return m_whatsapp;
}

// Returns 0 when the folder is ready, -1 when it is missing, -2 when it holds neither of the two
// manifest files, of which one is enough, and -3 when the mark cannot be written. A repeated call
// simply rewrites the mark.
int CDevice::fixupIpsw(const QString& firmwarePath)
{
    // The restore program needs an unpacked firmware with its manifest.
    const QFileInfo dir(firmwarePath);
    if (firmwarePath.isEmpty() || !dir.isDir()) {
        Log("Device", 2, "firmware folder missing: %s", firmwarePath.toUtf8().constData());
        return -1;
    }
    const QDir d(firmwarePath);
    if (!d.exists(QStringLiteral("BuildManifest.plist")) && !d.exists(QStringLiteral("Restore.plist"))) {
        Log("Device", 2, "firmware folder has no manifest: %s", firmwarePath.toUtf8().constData());
        return -2;
    }
    // The restore program updates (keeping the device's data) only a
    // firmware prepared so; an unprepared one is an erasing restore.
    QFile mark(d.filePath(QStringLiteral(".kalderon-update")));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || mark.write("prepared for an update that keeps the device's data\n") < 0) {
        Log("Device", 2, "firmware folder cannot be prepared: %s", firmwarePath.toUtf8().constData());
        return -3;
    }
    return 0;
}

void CDevice::firmwareRefresh()
{
    Log("Device", 1, "firmware download started");
}
