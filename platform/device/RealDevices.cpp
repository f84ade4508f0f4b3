/*
 * Follows real devices over USB and runs one backup at a time with an external program. Library
 * events are posted to the application's thread, where onUsbmux() and onRecovery() update a
 * device's record and its Extra; query() reads lockdownd on a worker, and onLockdown() feeds the
 * answer to attach(), which, like detach(), tells listeners. A backup lives in m_run and passes
 * through startBackup(), backupChecked(), startProgram() and onProgramFinished() to finishRun(),
 * which reports its result. Worker answers can come late, so each handler first checks that its
 * device or run still matters.
 */
#include "RealDevices.h"

#include "BackupKeyBag.h"
#include "ChildProcess.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "AsyncTask.h"

#include <plist/plist.h>

#include <csignal>
#include <sys/types.h>

using namespace RealDevice;

namespace {
// Runs fn in the user-interface thread later, unless the owner (whose
// token alive is) has been destroyed by then. The check runs in that
// thread, where the owner is destroyed, so it cannot race.
void post(const std::weak_ptr<int>& alive, std::function<void()> fn)
{
    // Without an application object there is no event loop to run fn, so the event is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [alive, fn] {
            if (!alive.expired())
                fn();
        },
        Qt::QueuedConnection);
}

// Runs on a worker, so it works on its arguments alone. A backup that is not marked as encrypted
// passes with any password, a wrong password gives KeyError, and a manifest or key bag that cannot
// be read gives Fail.
BackupResult checkKeyBag(const QString& backupDir, const QString& password)
{
    const PlistHolder hold = readPlistDict(backupDir + QStringLiteral("/Manifest.plist"), 16 << 20);
    const plist_t root = static_cast<plist_t>(hold.get());
    if (!root)
        return BackupResult::Fail;
    plist_t enc = plist_dict_get_item(root, "IsEncrypted");
    uint8_t encrypted = 0;
    if (enc && plist_get_node_type(enc) == PLIST_BOOLEAN)
        plist_get_bool_val(enc, &encrypted);
    if (!encrypted)
        return BackupResult::OK;
    plist_t bag = plist_dict_get_item(root, "BackupKeyBag");
    if (!bag || plist_get_node_type(bag) != PLIST_DATA)
        return BackupResult::Fail;
    char* bytes = nullptr;
    uint64_t len = 0;
    plist_get_data_val(bag, &bytes, &len);
    // QByteArray copies the bytes, so the buffer that libplist allocated can be freed right after.
    const QByteArray blob(bytes, int(len));
    free(bytes);
    BackupKeyBag keyBag;
    if (!keyBag.parse(blob))
        return BackupResult::Fail;
    QMap<quint32, QByteArray> keys;
    switch (keyBag.unlock(password.toUtf8(), &keys)) {
    case BackupKeyBag::UnlockResult::Ok: return BackupResult::OK;
    case BackupKeyBag::UnlockResult::WrongPassword: return BackupResult::KeyError;
    default: return BackupResult::Fail;
    }
}

// Compares the same seven fields that mergeDeviceInfo() can change. A field added there belongs
// here too, or its change is not announced.
bool sameInfo(const DeviceInfo& a, const DeviceInfo& b)
{
    return a.udid == b.udid && a.name == b.name && a.productType == b.productType && a.version == b.version
           && a.serial == b.serial && a.ecid == b.ecid && a.hardwareModel == b.hardwareModel;
}
} // namespace

// Runs fn on a worker and hands its result to done. fn may still be running after this object has
// gone, so callers give it copies and shared pointers and use this only in done.
template <typename R>
void RealDevices::onWorker(std::function<R()> fn, std::function<void(R)> done)
{
    // Each call's handle is kept until its answer is handed over; the
    // object's end drops the calls still inside the library, answers and
    // all (the end of the program still waits for them, bounded).
    const quint64 id = ++m_workerIds;
    m_workers[id] = Async::run(
        this, [fn](const StopToken&) { return fn(); },
        [this, id, done](R result) {
            m_workers.erase(id);
            done(result);
        });
}

// The service address is read from the environment once, here. The timer is only set up;
// startMonitor() starts it.
RealDevices::RealDevices(std::shared_ptr<DeviceLib> lib, QObject* parent)
    : DeviceBackend(parent), m_lib(std::move(lib)), m_address(serviceAddressFromEnvironment())
{
    m_servicePoll.setInterval(3000);
    connect(&m_servicePoll, &QTimer::timeout, this, &RealDevices::pollService);
}

RealDevices::~RealDevices()
{
    stopAll();
}

Trust RealDevices::trustOf(const _device_st* device) const
{
    // value() gives a default Extra for an unknown device and adds no entry. The cast is there
    // only because the map's key is a non-const pointer.
    return m_extra.value(const_cast<_device_st*>(device)).trust;
}

bool RealDevices::backupEncrypted(const _device_st* device) const
{
    return m_extra.value(const_cast<_device_st*>(device)).encrypted;
}

// ------------------------------------------------------------- monitoring

bool RealDevices::startMonitor(const QString& firmwareAddress)
{
    // A second call changes nothing, so the library is not subscribed twice. Failing to watch
    // recovery devices is only logged; devices in normal mode are followed all the same.
    Q_UNUSED(firmwareAddress)
    if (m_monitoring)
        return true;
    if (!m_lib)
        return false;
    m_monitoring = true;
    const std::weak_ptr<int> alive = m_alive;
    // Recovery and DFU devices are seen on the bus directly, without usbmuxd.
    if (!m_lib->subscribeRecovery([alive, this](const RecoveryEvent& e) { post(alive, [this, e] { onRecovery(e); }); }))
        Log("Device", 2, "recovery and DFU devices cannot be watched (libirecovery)");
    // Asks at once instead of waiting three seconds for the first tick.
    pollService();
    m_servicePoll.start();
    return true;
}

QString RealDevices::serviceProblem() const
{
    // Says nothing before the first probe has answered, so no problem is shown while the state is
    // still unknown.
    if (!m_monitoring || !m_serviceKnown || m_serviceUp)
        return {};
    // Debian starts usbmuxd when a device is plugged in and stops it when
    // the last one goes, so "not running" is normal until then.
    if (m_address.isUnix() && m_address.unixPath == QLatin1String("/var/run/usbmuxd"))
        return tr("The device service (usbmuxd) is not running. It normally starts when you connect a device; "
                  "if your device is connected, start it with: sudo systemctl start usbmuxd");
    return tr("The device service (usbmuxd) does not answer at %1. It normally starts when you connect a device; "
              "if your device is connected, start it with: sudo systemctl start usbmuxd")
        .arg(m_address.text());
}

void RealDevices::pollService()
{
    // A TCP probe runs on a worker while the timer keeps ticking; m_probing keeps a second one
    // from starting beside it.
    if (!m_monitoring || m_probing)
        return;
    if (m_address.isUnix()) {
        // A local socket answers or refuses at once.
        applyServiceState(serviceAnswers(m_address));
        return;
    }
    m_probing = true;
    const ServiceAddress address = m_address;
    onWorker<bool>([address] { return serviceAnswers(address); },
                   [this](bool up) {
                       m_probing = false;
                       applyServiceState(up);
                   });
}

void RealDevices::applyServiceState(bool up)
{
    // The answer of a TCP probe can arrive after stopAll().
    if (!m_monitoring)
        return;
    // The first answer always counts as a change, even when it is "down", so listeners learn the
    // starting state.
    const bool changed = !m_serviceKnown || up != m_serviceUp;
    m_serviceKnown = true;
    m_serviceUp = up;
    if (!changed)
        return;
    Log("Device", 1, "device service %s %s", m_address.text().toUtf8().constData(), up ? "answers" : "does not answer");
    // The subscription is kept when the service goes away, so its return does not subscribe again
    // and events do not arrive twice.
    if (up && !m_usbmuxSubscribed) {
        const std::weak_ptr<int> alive = m_alive;
        m_usbmuxSubscribed =
            m_lib->subscribeUsbmux([alive, this](const UsbmuxEvent& e) { post(alive, [this, e] { onUsbmux(e); }); });
        if (!m_usbmuxSubscribed)
            Log("Device", 2, "device events from usbmuxd could not be subscribed");
    }
    // The device page reads serviceProblem() again with the list.
    emit devicesChanged();
}

// An empty UDID matches no record. Records are held by pointer and stay in m_records after a
// device is unplugged, so a _device_st* captured by a worker's answer or a timer remains valid,
// and a device that returns gets its old record back.
_device_st* RealDevices::byUdid(const QString& udid, bool create)
{
    for (const auto& r : m_records)
        if (!udid.isEmpty() && r->info.udid == udid)
            return r.get();
    if (!create)
        return nullptr;
    m_records.push_back(std::make_unique<_device_st>());
    _device_st* d = m_records.back().get();
    d->info.udid = udid;
    m_extra.insert(d, Extra());
    return d;
}

// Finds a device that restarts from normal into recovery mode in the same record, provided
// lockdownd gave its ECID before. An ECID of 0 means "not known" and matches nothing.
_device_st* RealDevices::byEcid(quint64 ecid, bool create)
{
    for (const auto& r : m_records)
        if (ecid != 0 && r->info.ecid == ecid)
            return r.get();
    if (!create)
        return nullptr;
    m_records.push_back(std::make_unique<_device_st>());
    _device_st* d = m_records.back().get();
    d->info.ecid = ecid;
    m_extra.insert(d, Extra());
    return d;
}

// A record carries two flags, usbmux and recovery, one for each way a device can be seen. It is
// detached only when both are off.
void RealDevices::onUsbmux(const UsbmuxEvent& e)
{
    if (!m_monitoring || e.network)
        return; // devices over Wi-Fi are not offered: backups need the cable
    switch (e.kind) {
    case UsbmuxEvent::Added: {
        _device_st* d = byUdid(e.udid, true);
        Extra& ex = m_extra[d];
        ex.usbmux = true;
        ex.answered = false;
        Log("Device", 1, "device added by usbmuxd");
        // The device is not attached yet: onLockdown() does that once lockdownd has been asked, so
        // it appears in the list with its facts and status.
        query(d);
        break;
    }
    case UsbmuxEvent::Removed: {
        _device_st* d = byUdid(e.udid, false);
        if (!d)
            return;
        Extra& ex = m_extra[d];
        ex.usbmux = false;
        Log("Device", 1, "device removed by usbmuxd");
        if (!ex.recovery)
            detach(d);
        break;
    }
    case UsbmuxEvent::Paired:
        if (_device_st* d = byUdid(e.udid, false))
            if (m_extra[d].usbmux)
                query(d);
        break;
    }
}

// Unlike a usbmuxd event, this one brings the identity and the mode along, so the device is
// attached without a query. Removal clears only the recovery flag, because the same record may
// already be seen by usbmuxd again.
void RealDevices::onRecovery(const RecoveryEvent& e)
{
    if (!m_monitoring)
        return;
    if (!e.added) {
        _device_st* d = byEcid(e.ecid, false);
        if (!d)
            return;
        m_extra[d].recovery = false;
        Log("Device", 1, "recovery-mode device removed");
        if (!m_extra[d].usbmux)
            detach(d);
        return;
    }
    _device_st* d = byEcid(e.ecid, true);
    m_extra[d].recovery = true;
    DeviceInfo seen;
    seen.ecid = e.ecid;
    seen.serial = e.serial;
    seen.productType = e.productType;
    seen.hardwareModel = e.hardwareModel;
    mergeDeviceInfo(d->info, seen);
    const int status = statusOfRecoveryMode(e.mode);
    Log("Device", 1, "device in %s mode (0x%x)", status == DeviceDFU ? "DFU" : status == DeviceRecovery ? "recovery" : "unknown",
        unsigned(e.mode));
    attach(d, status);
}

void RealDevices::refreshInfo(_device_st* device)
{
    if (device && m_extra.value(device).usbmux)
        query(device);
}

// Allows one reading per device at a time. A request during a reading only sets requery, and
// onLockdown() then asks once more: three requests while one reading runs lead to a single further
// reading.
void RealDevices::query(_device_st* d)
{
    Extra& ex = m_extra[d];
    if (ex.querying) {
        ex.requery = true;
        return;
    }
    ex.querying = true;
    const std::shared_ptr<DeviceLib> lib = m_lib;
    const QString udid = d->info.udid;
    onWorker<LockdownReading>([lib, udid] { return readLockdownAnswer(lib->readLockdown(udid), udid); },
                              [this, d](LockdownReading r) { onLockdown(d, r); });
}

// Takes in a finished reading, announces what changed and decides whether to ask again.
void RealDevices::onLockdown(_device_st* d, const LockdownReading& r)
{
    Extra& ex = m_extra[d];
    ex.querying = false;
    // The device was unplugged or monitoring ended during the reading, so the answer is out of
    // date.
    if (!m_monitoring || !ex.usbmux)
        return;
    // Logs a change of trust and the first answer after plugging in, so the repeated readings
    // below do not fill the log.
    if (ex.trust != r.trust || !ex.answered)
        Log("Device", 1, "device %s", trustName(r.trust));
    ex.trust = r.trust;
    ex.encrypted = r.encrypted;
    ex.answered = true;
    const DeviceInfo before = d->info;
    mergeDeviceInfo(d->info, r.info);
    // A device whose lockdownd does not answer is still listed, but as DeviceOther.
    const int status = r.trust == Trust::Unreachable ? DeviceOther : DeviceNormal;
    const bool infoChanged = !sameInfo(before, d->info);
    // attach() announces a new device or a new status but knows nothing of changed facts. This
    // covers the remaining case, so one answer does not send two signals for the same change.
    if (d->attached && d->status == status && infoChanged)
        emit deviceStatusChanged(d);
    attach(d, status);

    // A request that came in during the reading is served at once. Otherwise the timer asks again
    // while the state can still change; Trusted and Denied are left alone until an event or
    // refreshInfo() asks. retryScheduled keeps timers from piling up.
    if (ex.requery) {
        ex.requery = false;
        query(d);
    } else if ((trustMayChange(r.trust) || r.trust == Trust::Unreachable) && !ex.retryScheduled) {
        // The user may answer the question or unlock the device any time.
        ex.retryScheduled = true;
        QTimer::singleShot(m_trustRetryMs, this, [this, d] {
            m_extra[d].retryScheduled = false;
            // The device may have been unplugged while the timer ran.
            if (m_monitoring && m_extra.value(d).usbmux)
                query(d);
        });
    }
}

// Sends devicesChanged() for a newly attached device and deviceStatusChanged() for a listed one
// whose status differs; the same status again sends nothing. Each attachment takes the next
// connection number, so the same device plugged in again has a higher one than before.
void RealDevices::attach(_device_st* d, int status)
{
    if (!d->attached) {
        d->attached = true;
        d->status = status;
        d->connection = ++m_connections;
        m_attached.append(d);
        emit devicesChanged();
        return;
    }
    if (d->status != status) {
        d->status = status;
        emit deviceStatusChanged(d);
    }
}

// Ends or marks the device's backup first, then takes the device off the list. With a program
// running only dropped is set, and onProgramFinished() turns it into DeviceDrop when the program
// ends.
void RealDevices::detach(_device_st* d)
{
    if (m_run && m_run->device == d) {
        m_run->dropped = true;
        // Before the program runs nothing else would notice.
        if (!m_run->process)
            finishRun(BackupResult::DeviceDrop);
    }
    if (!d->attached)
        return;
    d->attached = false;
    d->status = DeviceOff;
    m_attached.removeAll(d);
    // Forgets the old trust, so a device that returns does not count as trusted before it has been
    // asked again.
    m_extra[d].trust = Trust::Unreachable;
    emit devicesChanged();
}

// ----------------------------------------------------------------- reboot

void RealDevices::reboot(_device_st* d)
{
    const Extra ex = m_extra.value(d);
    const std::shared_ptr<DeviceLib> lib = m_lib;
    auto done = [this](int rc) {
        Log("Device", 1, "reboot answered %d", rc);
        emit rebootFinished(rc);
    };
    // Status and flag must agree, because each way out uses its own channel: lockdownd by UDID or
    // the recovery connection by ECID. A device in DFU mode fits neither and gets -1.
    if (d->status == DeviceNormal && ex.usbmux) {
        const QString udid = d->info.udid;
        onWorker<int>([lib, udid] { return lib->restartNormal(udid); }, done);
    } else if (d->status == DeviceRecovery && ex.recovery) {
        const quint64 ecid = d->info.ecid;
        onWorker<int>([lib, ecid] { return lib->leaveRecovery(ecid); }, done);
    } else {
        Log("Device", 2, "a device with status %d cannot be rebooted from here", d->status);
        emit rebootFinished(-1);
    }
}

void RealDevices::inject(_device_st* device)
{
    Q_UNUSED(device)
    // There is no scanning mode for real devices.
    emit injectFinished(-1);
}

// Gives a writer in every case, never null. Each one refuses, and the order of the checks decides
// the reason: gone, then locked or not trusted, and NotSupported for a trusted device.
std::shared_ptr<DeviceRecordWriter> RealDevices::openRecordWriter(_device_st* device)
{
    if (!device || !device->attached || device->status != DeviceNormal)
        return std::make_shared<RefusingRecordWriter>(RecordWriteResult::DeviceGone);
    switch (trustOf(device)) {
    case Trust::Trusted:
        break;
    case Trust::PasscodeRequired:
        return std::make_shared<RefusingRecordWriter>(RecordWriteResult::Locked);
    default:
        return std::make_shared<RefusingRecordWriter>(RecordWriteResult::NotTrusted);
    }
    Log("Device", 1, "restore of contacts and notes to a real device is not supported");
    return std::make_shared<RefusingRecordWriter>(RecordWriteResult::NotSupported);
}

// ----------------------------------------------------------------- backup

void RealDevices::startBackup(quint64 run, _device_st* d, const BackupRequest& request)
{
    // The second request fails under its own id; the backup already running is not touched.
    if (m_run) {
        emit backupFinished(run, BackupResult::Fail);
        return;
    }
    // The run is set up before the checks because finishRun() needs it to report a refusal under
    // the right id.
    m_run = std::make_unique<Run>();
    m_run->id = run;
    m_run->device = d;
    m_run->request = request;
    const Extra ex = m_extra.value(d);
    if (!d->attached) {
        finishRun(BackupResult::DeviceDrop);
        return;
    }
    if (!ex.usbmux || d->status != DeviceNormal) {
        Log("Device", 2, "backup: the device is not in normal mode (status %d)", d->status);
        // DeviceOther is the status onLockdown() gives when lockdownd did not answer, hence
        // NoLockDown.
        finishRun(d->status == DeviceOther ? BackupResult::NoLockDown : BackupResult::Fail);
        return;
    }
    // Trust and encryption as they are now: the user may have answered the
    // question since the last look.
    const std::shared_ptr<DeviceLib> lib = m_lib;
    const QString udid = d->info.udid;
    onWorker<LockdownReading>([lib, udid] { return readLockdownAnswer(lib->readLockdown(udid), udid); },
                              [this, run](LockdownReading r) { backupChecked(run, r); });
}

void RealDevices::backupChecked(quint64 run, const LockdownReading& r)
{
    // The run may have been stopped during the reading, and another may have started since; the id
    // tells them apart.
    if (!m_run || m_run->id != run)
        return;
    _device_st* d = m_run->device;
    if (m_extra.contains(d)) {
        m_extra[d].trust = r.trust;
        m_extra[d].encrypted = r.encrypted;
    }
    if (m_run->dropped) {
        finishRun(BackupResult::DeviceDrop);
        return;
    }
    const BackupResult block = backupBlockOf(r.trust);
    if (block != BackupResult::OK) {
        Log("Device", 1, "backup not possible: %s", trustName(r.trust));
        finishRun(block);
        return;
    }
    m_run->encrypted = r.encrypted;
    // An encrypting device without a password is refused before any data moves.
    if (r.encrypted && m_run->request.password.isEmpty()) {
        finishRun(BackupResult::NoKey);
        return;
    }
    // A test run ends in this block and never starts the program. For an encrypted device with an
    // earlier backup the password is tried on that one; KeyError or Fail is passed on, and OK
    // becomes TestDone.
    if (m_run->request.testOnly) {
        // A password can only be tried on a backup the device made; without
        // an earlier one the real run checks it at its end.
        const QString earlier = QDir(m_run->request.targetRoot).filePath(d->info.udid);
        if (!r.encrypted || !QFileInfo::exists(earlier + QStringLiteral("/Manifest.plist"))) {
            finishRun(BackupResult::TestDone);
            return;
        }
        verifyPassword(earlier, [this](BackupResult v) {
            finishRun(v == BackupResult::OK ? BackupResult::TestDone : v);
        });
        return;
    }
    startProgram();
}

void RealDevices::startProgram()
{
    // A name with a slash is taken as a path and must be executable; a bare name is looked up in
    // PATH.
    const QString program = m_program.contains(QLatin1Char('/')) ? (QFileInfo(m_program).isExecutable() ? m_program : QString())
                                                                  : QStandardPaths::findExecutable(m_program);
    if (program.isEmpty()) {
        Log("Device", 2, "backup program %s not found (package libimobiledevice-utils)", m_program.toUtf8().constData());
        finishRun(BackupResult::NoExe);
        return;
    }
    const QString udid = m_run->device->info.udid;
    const QDir root(m_run->request.targetRoot);
    // While the program works, the backup is in <root>/.partial/<udid>, and only a finished one
    // gets the name <root>/<udid>. What an interrupted run left in .partial is used again by the
    // next run, in preference to the complete backup.
    m_run->workDir = root.filePath(QStringLiteral(".partial"));
    const QString partial = QDir(m_run->workDir).filePath(udid);
    const QString complete = root.filePath(udid);
    if (!QDir().mkpath(m_run->workDir)) {
        Log("Device", 2, "backup working folder cannot be made");
        finishRun(BackupResult::Fail);
        return;
    }
    // An earlier complete backup is brought up to date rather than made anew.
    if (!QFileInfo::exists(partial) && QFileInfo::exists(complete) && !QDir().rename(complete, partial))
        Log("Device", 2, "earlier backup could not be moved to the working folder; a full backup follows");

    // The backup program ends with this one, however this one ends: no
    // backup goes on writing where the cache cleaner removes.
    auto* p = new ChildProcess(this);
    m_run->process = p;
    // Errors go through the same parser as progress, so both channels are read as one.
    p->setProcessChannelMode(QProcess::MergedChannels);
    connect(p, &QProcess::readyRead, this, &RealDevices::onProgramOutput);
    connect(p, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &RealDevices::onProgramFinished);
    // QProcess sends no finished() when the program fails to start, so that case has to end the
    // run here. Other errors are left to onProgramFinished(). Comparing with p ignores a process
    // that is no longer the run's own.
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || !m_run || m_run->process != p)
            return;
        Log("Device", 2, "backup program could not be started");
        // Cleared first so that finishRun() does not try to kill a process that never ran;
        // deleteLater() is used because this code runs inside the process's own signal.
        m_run->process = nullptr;
        p->deleteLater();
        finishRun(BackupResult::NoExe);
    });
    Log("Device", 1, "backup program started");
    emit backupProgress(m_run->id, 0);
    p->start(program, {QStringLiteral("-u"), udid, QStringLiteral("backup"), m_run->workDir});
}

void RealDevices::onProgramOutput()
{
    if (!m_run || !m_run->process)
        return;
    for (int percent : m_run->output.feed(m_run->process->readAll()))
        emit backupProgress(m_run->id, percent);
}

// Decides the outcome and moves a finished backup into place. The run no longer owns a process
// from here on, so a stop during the password check ends it directly.
void RealDevices::onProgramFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!m_run || !m_run->process)
        return;
    QProcess* p = m_run->process;
    m_run->output.feed(p->readAll());
    // Completes a last line that the program left without a line end; otherwise it would stay in
    // the parser, and a final error or success line would be missed.
    m_run->output.feed("\n");
    m_run->process = nullptr;
    p->deleteLater();
    for (const QString& line : m_run->output.errorLines())
        Log("Device", 2, "backup program: %s", line.toUtf8().constData());

    // Stop and unplugging are looked at before the output, because the program's error lines are
    // then only a consequence. When both happened, the user's stop wins.
    if (m_run->stopping) {
        finishRun(BackupResult::UserCancel);
        return;
    }
    if (m_run->dropped) {
        finishRun(BackupResult::DeviceDrop);
        return;
    }
    const QString udid = m_run->device->info.udid;
    const QString partial = QDir(m_run->workDir).filePath(udid);
    // Exit code 0 alone is not enough: the success line must have been printed, and Status.plist
    // must call the snapshot finished.
    const bool ok = status == QProcess::NormalExit && exitCode == 0 && m_run->output.succeeded() && snapshotFinished(partial);
    if (!ok) {
        Log("Device", 2, "backup program ended with %d without a finished backup", exitCode);
        finishRun(m_run->output.namedFailure() ? m_run->output.failure() : BackupResult::Fail);
        return;
    }
    const QString complete = QDir(m_run->request.targetRoot).filePath(udid);
    // The earlier backup, if one still stands there, is removed only now that its successor is
    // finished. It has to go because a folder cannot be renamed onto one with content.
    if (QFileInfo::exists(complete) && !QDir(complete).removeRecursively()) {
        finishRun(BackupResult::Fail);
        return;
    }
    if (!QDir().rename(partial, complete)) {
        Log("Device", 2, "finished backup could not be moved into place");
        finishRun(BackupResult::Fail);
        return;
    }
    emit backupProgress(m_run->id, 100);
    // The password is checked after the move, so KeyError here means that the backup is complete
    // and in place but does not open with the given password.
    if (m_run->encrypted && !m_run->request.password.isEmpty()) {
        verifyPassword(complete, [this](BackupResult v) { finishRun(v == BackupResult::OK ? BackupResult::OK : v); });
        return;
    }
    finishRun(BackupResult::OK);
}

// Needs a current run, from which it copies the id and the password for the worker.
void RealDevices::verifyPassword(const QString& backupDir, std::function<void(BackupResult)> then)
{
    const quint64 run = m_run->id;
    const QString password = m_run->request.password;
    // The key derivation takes seconds.
    onWorker<BackupResult>([backupDir, password] { return checkKeyBag(backupDir, password); },
                           [this, run, then](BackupResult v) {
                               // then() ends in finishRun(), which acts on whatever run is
                               // current, so an answer for an earlier run must not reach it.
                               if (m_run && m_run->id == run && !m_run->stopping)
                                   then(v);
                           });
}

// Reports the end of a run exactly once; without a run it does nothing. The run is cleared before
// the signal, so a listener may start the next backup from its handler.
void RealDevices::finishRun(BackupResult result)
{
    if (!m_run)
        return;
    const quint64 id = m_run->id;
    if (QProcess* p = m_run->process) {
        // Disconnected before the kill, so the end of this program does not reach
        // onProgramFinished(), which might by then find another run.
        disconnect(p, nullptr, this, nullptr);
        p->kill();
        p->deleteLater();
    }
    m_run.reset();
    emit backupFinished(id, result);
}

void RealDevices::signalProcess(int sig)
{
    // The process id is 0 while nothing runs, and kill() with 0 would signal this program's own
    // process group.
    if (m_run && m_run->process && m_run->process->processId() > 0)
        ::kill(pid_t(m_run->process->processId()), sig);
}

void RealDevices::pauseBackup(bool pause)
{
    if (!m_run || m_run->paused == pause)
        return;
    m_run->paused = pause;
    // The device waits for the stopped program; long pauses may make it
    // give up, which ends the run as failed.
    signalProcess(pause ? SIGSTOP : SIGCONT);
}

// With a program running this only asks it to end; UserCancel is reported by onProgramFinished().
// Without one, during a check for example, the run ends here, and the worker's late answer is
// ignored.
void RealDevices::stopBackup()
{
    if (!m_run || m_run->stopping)
        return;
    m_run->stopping = true;
    QProcess* p = m_run->process;
    if (!p) {
        finishRun(BackupResult::UserCancel);
        return;
    }
    // A stopped process does not act on SIGTERM until it is continued.
    if (m_run->paused)
        signalProcess(SIGCONT);
    // SIGTERM lets the program end the session with the device cleanly.
    p->terminate();
    // The process is normally deleted before the timer fires; the guard then turns null and
    // nothing is killed.
    QPointer<QProcess> guard(p);
    QTimer::singleShot(m_stopKillMs, this, [guard] {
        if (guard && guard->state() != QProcess::NotRunning)
            guard->kill();
    });
}

// Ends everything without sending backupFinished(), and may block for up to a second while the
// program dies. The device records stay, so startMonitor() can be called again.
void RealDevices::stopAll()
{
    // Cleared first: events already queued and worker answers still to come test this flag and
    // return.
    m_monitoring = false;
    m_servicePoll.stop();
    if (m_run) {
        if (QProcess* p = m_run->process) {
            disconnect(p, nullptr, this, nullptr);
            if (m_run->paused)
                signalProcess(SIGCONT);
            p->kill();
            p->waitForFinished(1000);
            // Deleted directly, not with deleteLater(), because the destructor calls this too and
            // the event loop may not run again.
            delete p;
        }
        m_run.reset();
    }
    if (m_lib)
        m_lib->unsubscribe();
    m_usbmuxSubscribed = false;
}
