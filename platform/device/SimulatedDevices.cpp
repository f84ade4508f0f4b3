#include "SimulatedDevices.h"

#include "DeviceBackupWriter.h"
#include "Log.h"
#include "ProductTypes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QThread>

namespace {
// A restore session on one connection of a simulated device: each call takes
// the device's time per record, and fails as a real device would when it
// left, does not trust the computer or is locked.
class SimRecordWriter : public DeviceRecordWriter {
public:
    using Target = SimulatedDevices::WriteTarget;
    SimRecordWriter(std::shared_ptr<Target> target, quint64 connection, int stepMs, bool trusted, bool locked,
                    SimulatedDevices::RestorePlan plan)
        : m_target(std::move(target)), m_connection(connection), m_stepMs(stepMs), m_trusted(trusted),
          m_locked(locked), m_plan(plan)
    {
    }

    RecordWriteResult begin(int contacts, int notes) override
    {
        Q_UNUSED(contacts)
        Q_UNUSED(notes)
        if (m_over != RecordWriteResult::OK)
            return m_over;
        if (m_begun)
            return end(RecordWriteResult::Fail);
        m_begun = true;
        pause();
        if (!attached())
            return end(RecordWriteResult::DeviceGone);
        if (!m_trusted)
            return end(RecordWriteResult::NotTrusted);
        if (m_locked)
            return end(RecordWriteResult::Locked);
        return planned();
    }

    RecordWriteResult write(const DeviceRecord& record) override
    {
        if (m_over != RecordWriteResult::OK)
            return m_over;
        if (!m_begun)
            return end(RecordWriteResult::Fail);
        pause();
        {
            QMutexLocker lock(&m_target->mutex);
            if (m_target->connection != m_connection)
                return end(RecordWriteResult::DeviceGone);
            m_target->records.append(record);
        }
        ++m_written;
        return planned();
    }

    // The device keeps what every session gave it, also what a session that
    // failed afterwards had written; reading it is not a record written, so
    // a planned failure does not count it.
    RecordWriteResult heldRecords(QList<DeviceRecord>* records) override
    {
        if (m_over != RecordWriteResult::OK)
            return m_over;
        if (!m_begun)
            return end(RecordWriteResult::Fail);
        pause();
        QMutexLocker lock(&m_target->mutex);
        if (m_target->connection != m_connection)
            return end(RecordWriteResult::DeviceGone);
        if (records)
            *records = m_target->records;
        return RecordWriteResult::OK;
    }

    RecordWriteResult finish() override
    {
        if (m_over != RecordWriteResult::OK)
            return m_over;
        if (!m_begun)
            return end(RecordWriteResult::Fail);
        pause();
        if (!attached())
            return end(RecordWriteResult::DeviceGone);
        m_over = RecordWriteResult::Fail; // the session is closed
        return RecordWriteResult::OK;
    }

private:
    void pause() const
    {
        if (m_stepMs > 0)
            QThread::msleep(ulong(m_stepMs));
    }
    bool attached() const
    {
        QMutexLocker lock(&m_target->mutex);
        return m_target->connection == m_connection;
    }
    RecordWriteResult end(RecordWriteResult r)
    {
        m_over = r;
        return r;
    }
    RecordWriteResult planned()
    {
        if (!m_plan.armed || m_written < m_plan.atRecord)
            return RecordWriteResult::OK;
        m_plan.armed = false;
        if (m_plan.result == RecordWriteResult::DeviceGone) {
            // The cable is pulled: this connection is over at once, and the
            // device layer hears of it from its own thread.
            QMutexLocker lock(&m_target->mutex);
            if (m_target->connection == m_connection) {
                m_target->connection = 0;
                m_target->dropRequested = true;
            }
        }
        return end(m_plan.result);
    }

    std::shared_ptr<Target> m_target;
    const quint64 m_connection;
    const int m_stepMs;
    const bool m_trusted;
    const bool m_locked;
    SimulatedDevices::RestorePlan m_plan;
    bool m_begun = false;
    int m_written = 0;
    RecordWriteResult m_over = RecordWriteResult::OK;
};
} // namespace

SimulatedDevices::SimulatedDevices(QObject* parent) : DeviceBackend(parent)
{
    // Listening now lets a restore program started right away find the
    // simulation; one made in another thread listens once it watches, from
    // the thread it then lives in.
    if (QCoreApplication* app = QCoreApplication::instance())
        if (app->thread() == QThread::currentThread())
            listenForFirmwareRestores();
    m_restoreWatch.setInterval(10);
    connect(&m_restoreWatch, &QTimer::timeout, this, &SimulatedDevices::pollRestoreDrops);
    connect(&m_tick, &QTimer::timeout, this, &SimulatedDevices::backupTick);
    connect(&m_injectTick, &QTimer::timeout, this, [this] {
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
        later(m_stepMs, [this, d] {
            if (d->attached)
                applyStatus(d, DeviceRamdisk);
        });
    });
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
    QTimer::singleShot(qMax(0, ms), this, [this, fn] {
        if (!m_down)
            fn();
    });
}

_device_st* SimulatedDevices::record(const DeviceInfo& info)
{
    for (const auto& r : m_records)
        if (!info.udid.isEmpty() && r->info.udid == info.udid) {
            r->info = info;
            return r.get();
        }
    m_records.push_back(std::make_unique<_device_st>());
    _device_st* d = m_records.back().get();
    d->info = info;
    m_behaviour.insert(d, Behaviour());
    return d;
}

_device_st* SimulatedDevices::addDevice(const DeviceInfo& info, int status)
{
    _device_st* d = record(info);
    setStatus(d, status == DeviceOff ? DeviceNormal : status);
    return d;
}

void SimulatedDevices::setStatus(_device_st* device, int status, int afterMs)
{
    if (!device)
        return;
    later(afterMs, [this, device, status] { applyStatus(device, status); });
}

void SimulatedDevices::applyStatus(_device_st* d, int status)
{
    if (status < DeviceOff || status > DeviceOther)
        return;
    // Restore sessions see every change of the connection at once.
    struct SyncAtEnd {
        SimulatedDevices* self;
        _device_st* device;
        ~SyncAtEnd() { self->syncWriteTarget(device); }
    } syncAtEnd{this, d};
    if (status == DeviceOff) {
        if (!d->attached)
            return;
        d->attached = false;
        d->status = DeviceOff;
        d->forcedType.clear();
        m_attached.removeAll(d);
        if (m_run.id && m_run.device == d)
            endRun(BackupResult::DeviceDrop);
        if (m_injectDevice == d)
            finishInject(-1);
        if (m_monitoring)
            emit devicesChanged();
        return;
    }
    if (!d->attached) {
        d->attached = true;
        d->status = status;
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
    if (m_run.id && m_run.device == d && status != DeviceNormal)
        endRun(BackupResult::DeviceDrop);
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
    return m_behaviour.value(const_cast<_device_st*>(device)).scanning;
}

void SimulatedDevices::failNextBackup(BackupResult result, int atPercent)
{
    m_failPlan.armed = true;
    m_failPlan.result = result;
    m_failPlan.atPercent = qBound(0, atPercent, 100);
}

void SimulatedDevices::dropDuringBackup(int atPercent)
{
    m_dropAt = qBound(0, atPercent, 100);
}

void SimulatedDevices::failNextReboot(int code)
{
    m_rebootFailure = code;
}

void SimulatedDevices::failNextInject(int code)
{
    m_injectFailure = code;
}

void SimulatedDevices::setTiming(int stepMs, int percentPerStep)
{
    m_stepMs = qMax(1, stepMs);
    m_percentPerStep = qBound(1, percentPerStep, 100);
}

// ------------------------------------------------------------- watching

bool SimulatedDevices::startMonitor(const QString& firmwareAddress)
{
    Q_UNUSED(firmwareAddress)
    listenForFirmwareRestores();
    if (m_monitoring)
        return true;
    m_monitoring = true;
    for (const auto& initial : qAsConst(m_initialStatus)) {
        _device_st* d = initial.first;
        if (initial.second != DeviceOff && !d->attached) {
            d->attached = true;
            d->status = initial.second;
            d->connection = ++m_connections;
            m_attached.append(d);
            syncWriteTarget(d);
        }
    }
    m_initialStatus.clear();
    if (!m_attached.isEmpty())
        later(0, [this] { emit devicesChanged(); });
    for (const TimedChange& c : qAsConst(m_timeline)) {
        later(c.atMs, [this, c] {
            Behaviour& b = behaviour(c.device);
            if (c.trusted >= 0)
                b.trusted = c.trusted != 0;
            if (c.locked >= 0)
                b.locked = c.locked != 0;
            if (c.setPassword)
                b.password = c.password;
            if (c.status >= 0)
                applyStatus(c.device, c.status);
        });
    }
    m_timeline.clear();
    return true;
}

// --------------------------------------------------------------- backup

void SimulatedDevices::startBackup(quint64 run, _device_st* device, const BackupRequest& request)
{
    if (m_run.id || !device) {
        emit backupFinished(run, BackupResult::Fail);
        return;
    }
    m_run = Run();
    m_run.id = run;
    m_run.device = device;
    m_run.request = request;
    m_tick.start(m_stepMs);
}

void SimulatedDevices::pauseBackup(bool pause)
{
    if (m_run.id)
        m_run.paused = pause;
}

void SimulatedDevices::stopBackup()
{
    if (!m_run.id)
        return;
    m_run.stopping = true;
    m_tick.start(m_stepMs);
}

void SimulatedDevices::backupTick()
{
    ++m_ticks;
    if (!m_run.id) {
        m_tick.stop();
        return;
    }
    _device_st* d = m_run.device;
    if (!d->attached) {
        endRun(BackupResult::DeviceDrop);
        return;
    }
    if (m_run.stopping) {
        endRun(BackupResult::UserCancel);
        return;
    }
    if (m_run.paused)
        return;
    if (m_failPlan.armed && m_run.percent >= m_failPlan.atPercent) {
        m_failPlan.armed = false;
        if (m_failPlan.result == BackupResult::DeviceDrop)
            applyStatus(d, DeviceOff);
        else
            endRun(m_failPlan.result);
        return;
    }
    if (m_dropAt >= 0 && m_run.percent >= m_dropAt) {
        m_dropAt = -1;
        applyStatus(d, DeviceOff);
        return;
    }

    if (!m_run.started) {
        // First contact: the checks a device makes before sending anything.
        m_run.started = true;
        const Behaviour& b = behaviour(d);
        if (d->status == DeviceOther || !b.trusted) {
            endRun(BackupResult::NoLockDown);
        } else if (d->status != DeviceNormal) {
            endRun(BackupResult::Fail);
        } else if (b.locked) {
            endRun(BackupResult::Locked);
        } else if (!b.password.isEmpty() && m_run.request.password.isEmpty()) {
            endRun(BackupResult::NoKey);
        } else if (!b.password.isEmpty() && m_run.request.password != b.password) {
            endRun(BackupResult::KeyError);
        } else if (m_run.request.testOnly) {
            endRun(BackupResult::TestDone);
        } else if (!QDir().mkpath(m_run.request.targetRoot)) {
            Log("Device", 2, "simulated backup: cannot create %s", m_run.request.targetRoot.toUtf8().constData());
            endRun(BackupResult::Fail);
        } else {
            const QStorageInfo storage(m_run.request.targetRoot);
            if (storage.isValid() && storage.bytesAvailable() < b.backupSize)
                endRun(BackupResult::NoSpace);
        }
        return;
    }

    m_run.percent = qMin(100, m_run.percent + m_percentPerStep);
    emit backupProgress(m_run.id, m_run.percent);
    if (m_run.percent < 100)
        return;
    QString error;
    if (writeBackup(&error)) {
        endRun(BackupResult::OK);
    } else {
        Log("Device", 2, "simulated backup not written: %s", error.toUtf8().constData());
        endRun(BackupResult::Fail);
    }
}

void SimulatedDevices::endRun(BackupResult result)
{
    // Like the device, the simulation knows what its backup would take.
    m_spaceNeeded = result == BackupResult::NoSpace && m_run.device ? behaviour(m_run.device).backupSize : -1;
    const quint64 id = m_run.id;
    m_run = Run();
    m_tick.stop();
    if (id)
        emit backupFinished(id, result);
}

bool SimulatedDevices::writeBackup(QString* error)
{
    _device_st* d = m_run.device;
    // The UDID names the backup folder: it must stay one plain name.
    const QString udid = d->info.udid;
    if (udid.isEmpty() || udid.contains(QLatin1Char('/')) || udid.contains(QLatin1Char('\\'))
        || udid.startsWith(QLatin1Char('.'))) {
        *error = QStringLiteral("the device id is not usable as a folder name");
        return false;
    }
    if (!behaviour(d).contentTooLarge.isEmpty()) {
        // A backup that leaves data out is no backup.
        *error = QStringLiteral("the device holds %1").arg(behaviour(d).contentTooLarge);
        return false;
    }
    QList<DeviceBackupWriter::File> files;
    for (const BackupFile& f : behaviour(d).files)
        files.append({f.domain, f.relativePath, f.content});
    if (files.isEmpty()) {
        // One small picture, as a camera roll would hold.
        QImage img(16, 16, QImage::Format_RGB32);
        img.fill(QColor(40, 120, 200));
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        files.append({QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.PNG"), png});
    }
    DeviceInfo info = d->info;
    info.type = deviceDisplayType(d);
    return DeviceBackupWriter::write(QDir(m_run.request.targetRoot).filePath(d->info.udid), info, files, error);
}

// -------------------------------------------------------- reboot, inject

void SimulatedDevices::reboot(_device_st* device)
{
    later(m_stepMs, [this, device] {
        if (!device->attached) {
            emit rebootFinished(-1);
            return;
        }
        if (m_rebootFailure) {
            const int code = m_rebootFailure;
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

void SimulatedDevices::finishInject(int result)
{
    m_injectDevice = nullptr;
    m_injectTick.stop();
    emit injectFinished(result);
}

// -------------------------------------------------------------- restore

void SimulatedDevices::failNextRestore(RecordWriteResult result, int atRecord)
{
    m_restorePlan.armed = true;
    m_restorePlan.result = result;
    m_restorePlan.atRecord = qMax(0, atRecord);
}

std::shared_ptr<SimulatedDevices::WriteTarget> SimulatedDevices::writeTarget(_device_st* device) const
{
    std::shared_ptr<WriteTarget>& t = m_writeTargets[device];
    if (!t) {
        t = std::make_shared<WriteTarget>();
        t->connection = device->attached && device->status == DeviceNormal ? device->connection : 0;
    }
    return t;
}

void SimulatedDevices::syncWriteTarget(_device_st* device)
{
    const std::shared_ptr<WriteTarget> t = writeTarget(device);
    QMutexLocker lock(&t->mutex);
    t->connection = device->attached && device->status == DeviceNormal ? device->connection : 0;
}

QList<DeviceRecord> SimulatedDevices::restoredRecords(_device_st* device) const
{
    if (!device)
        return {};
    const std::shared_ptr<WriteTarget> t = writeTarget(device);
    QMutexLocker lock(&t->mutex);
    return t->records;
}

std::shared_ptr<DeviceRecordWriter> SimulatedDevices::openRecordWriter(_device_st* device)
{
    if (!device || !device->attached || device->status != DeviceNormal)
        return std::make_shared<RefusingRecordWriter>(RecordWriteResult::DeviceGone);
    ++m_restoreSessions;
    const RestorePlan plan = m_restorePlan;
    m_restorePlan = RestorePlan();
    if (plan.armed && plan.result == RecordWriteResult::DeviceGone)
        m_restoreWatch.start();
    const Behaviour& b = behaviour(device);
    return std::make_shared<SimRecordWriter>(writeTarget(device), device->connection, m_restoreStepMs, b.trusted,
                                             b.locked, plan);
}

void SimulatedDevices::pollRestoreDrops()
{
    bool waiting = false;
    for (auto it = m_writeTargets.cbegin(); it != m_writeTargets.cend(); ++it) {
        bool drop = false;
        {
            QMutexLocker lock(&it.value()->mutex);
            drop = it.value()->dropRequested;
            it.value()->dropRequested = false;
        }
        if (drop)
            applyStatus(it.key(), DeviceOff);
        else
            waiting = true;
    }
    if (!waiting)
        m_restoreWatch.stop();
}

// ----------------------------------------------------- firmware restore

namespace {
const char kRestoreSocketVariable[] = "KALDERON_SIM_RESTORE_SOCKET";
constexpr int kMaxRequestLine = 1024;
constexpr int kMaxRestoreConnections = 16;

// What a restore of the simulated device tells, one line a step.
const QList<QByteArray>& firmwareRestoreSteps()
{
    static const QList<QByteArray> steps = [] {
        QList<QByteArray> l;
        for (int p = 0; p <= 100; p += 25)
            l << "progress 0 " + QByteArray::number(p);
        for (int p = 0; p <= 100; p += 10)
            l << "progress 13 " + QByteArray::number(p);
        l << "operation 16";
        for (int p = 0; p <= 100; p += 25)
            l << "progress 14 " + QByteArray::number(p);
        for (int p = 0; p <= 100; p += 25)
            l << "progress 18 " + QByteArray::number(p);
        return l;
    }();
    return steps;
}

// A plain decimal ECID, as the restore program sends it.
bool readRequestEcid(const QByteArray& text, quint64* out)
{
    if (text.isEmpty() || text.size() > 20 || text.startsWith('0'))
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    bool ok = false;
    *out = text.toULongLong(&ok, 10);
    return ok;
}
} // namespace

void SimulatedDevices::failNextFirmwareRestore(int atPercent)
{
    m_fwFailArmed = true;
    m_fwFailAt = qBound(0, atPercent, 100);
}

QString SimulatedDevices::firmwareRestoreServer() const
{
    return QString::fromLocal8Bit(m_fwServerPath);
}

void SimulatedDevices::listenForFirmwareRestores()
{
    if (m_fwServer || m_down)
        return;
    m_fwServer = new QLocalServer(this);
    m_fwServer->setSocketOptions(QLocalServer::UserAccessOption);
    // Unique per simulation: several programs, and several simulations in
    // one test program, never meet on one socket.
    const QString name = QStringLiteral("kalderon-sim-restore-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    if (!m_fwServer->listen(name)) {
        Log("Device", 2, "simulated firmware restore: cannot listen (%s)",
            m_fwServer->errorString().toUtf8().constData());
        delete m_fwServer;
        m_fwServer = nullptr;
        return;
    }
    connect(m_fwServer, &QLocalServer::newConnection, this, &SimulatedDevices::onFirmwareRestoreConnection);
    m_fwServerPath = m_fwServer->fullServerName().toLocal8Bit();
    qputenv(kRestoreSocketVariable, m_fwServerPath);
}

void SimulatedDevices::onFirmwareRestoreConnection()
{
    while (QLocalSocket* socket = m_fwServer->nextPendingConnection()) {
        // A handful of restore programs at once at most.
        if (m_fwRestores.size() >= kMaxRestoreConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_fwRestores.insert(socket, FirmwareRestore());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFirmwareRestoreRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // The program went away (or was ended): a restore still running
            // fails, and the device drops back to recovery mode.
            if (m_fwRestores.contains(socket))
                endFirmwareRestore(socket, false, QByteArray(), DeviceRecovery);
            m_fwRestores.remove(socket);
            socket->deleteLater();
        });
    }
}

void SimulatedDevices::readFirmwareRestoreRequest(QLocalSocket* socket)
{
    // Outside input, even though local: lines are bounded, unknown ones are
    // ignored, and only the first request of a connection counts.
    while (socket->bytesAvailable() > 0 && m_fwRestores.contains(socket)) {
        const QByteArray chunk = socket->read(4096);
        for (const char c : chunk) {
            FirmwareRestore& r = m_fwRestores[socket];
            if (r.device || r.over)
                break;
            if (c != '\n') {
                if (r.dropping)
                    continue;
                if (r.buffer.size() >= kMaxRequestLine) {
                    r.buffer.clear();
                    r.dropping = true;
                } else {
                    r.buffer.append(c);
                }
                continue;
            }
            const bool dropped = r.dropping;
            const QByteArray line = r.buffer.trimmed();
            r.buffer.clear();
            r.dropping = false;
            if (dropped || !line.startsWith("restore "))
                continue;
            const QByteArray rest = line.mid(8);
            const int blank = rest.indexOf(' ');
            quint64 ecid = 0;
            if (blank <= 0 || rest.mid(blank + 1).trimmed().isEmpty() || !readRequestEcid(rest.left(blank), &ecid))
                continue;
            _device_st* device = nullptr;
            for (_device_st* d : qAsConst(m_attached))
                if (d->info.ecid == ecid && (d->status == DeviceDFU || d->status == DeviceRecovery))
                    device = d;
            if (!device) {
                r.over = true;
                socket->write("failed no device in recovery or DFU mode with that ECID\n");
                socket->disconnectFromServer();
                return;
            }
            ++m_fwStarted;
            r.device = device;
            r.failArmed = m_fwFailArmed;
            r.failAt = m_fwFailAt;
            m_fwFailArmed = false;
            applyStatus(device, DeviceOther);
            r.connection = device->connection;
            r.timer = new QTimer(socket);
            connect(r.timer, &QTimer::timeout, this, [this, socket] { firmwareRestoreTick(socket); });
            r.timer->start(m_fwStepMs);
            return;
        }
    }
}

void SimulatedDevices::firmwareRestoreTick(QLocalSocket* socket)
{
    if (m_down || !m_fwRestores.contains(socket))
        return;
    FirmwareRestore& r = m_fwRestores[socket];
    _device_st* d = r.device;
    if (!d->attached || d->connection != r.connection) {
        endFirmwareRestore(socket, false, "device gone", -1);
        return;
    }
    if (d->status != DeviceOther) {
        endFirmwareRestore(socket, false, "device left restore mode", -1);
        return;
    }
    const QList<QByteArray>& steps = firmwareRestoreSteps();
    if (r.failArmed && r.step * 100 / steps.size() >= r.failAt) {
        endFirmwareRestore(socket, false, "restore failed on the device", DeviceRecovery);
        return;
    }
    if (r.step < steps.size()) {
        socket->write(steps.at(r.step) + '\n');
        ++r.step;
        return;
    }
    endFirmwareRestore(socket, true, QByteArray(), DeviceNormal);
}

void SimulatedDevices::endFirmwareRestore(QLocalSocket* socket, bool restored, const QByteArray& reason,
                                          int deviceStatus)
{
    FirmwareRestore& r = m_fwRestores[socket];
    if (r.over || !r.device)
        return;
    r.over = true;
    if (r.timer)
        r.timer->stop();
    ++m_fwFinished;
    if (restored)
        ++m_fwSucceeded;
    _device_st* d = r.device;
    const quint64 connection = r.connection;
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(restored ? QByteArray("done\n") : "failed " + reason + '\n');
        socket->disconnectFromServer();
    }
    // The device comes back a moment later, as a rebooting device would;
    // only the one still in restore mode on the same connection.
    if (deviceStatus < 0)
        return;
    later(restored ? m_fwStepMs : 0, [this, d, connection, deviceStatus] {
        if (d->attached && d->connection == connection && d->status == DeviceOther)
            applyStatus(d, deviceStatus);
    });
}

void SimulatedDevices::stopAll()
{
    m_down = true;
    // The restore program sees its connection end; the environment no
    // longer names a socket that is gone.
    for (auto it = m_fwRestores.begin(); it != m_fwRestores.end(); ++it)
        if (it.value().timer)
            it.value().timer->stop();
    if (m_fwServer) {
        const QList<QLocalSocket*> sockets = m_fwRestores.keys();
        m_fwRestores.clear();
        for (QLocalSocket* socket : sockets) {
            socket->disconnect(this);
            socket->abort();
        }
        m_fwServer->close();
        if (qgetenv(kRestoreSocketVariable) == m_fwServerPath)
            qunsetenv(kRestoreSocketVariable);
    }
    m_restoreWatch.stop();
    m_tick.stop();
    m_injectTick.stop();
    m_run = Run();
    m_injectDevice = nullptr;
}

// ------------------------------------------------------------- scenario

namespace {
bool resultByName(const QString& name, BackupResult* out)
{
    static const QHash<QString, BackupResult> names = {
        {QStringLiteral("nolockdown"), BackupResult::NoLockDown},
        {QStringLiteral("nokey"), BackupResult::NoKey},
        {QStringLiteral("keyerror"), BackupResult::KeyError},
        {QStringLiteral("noexe"), BackupResult::NoExe},
        {QStringLiteral("fail"), BackupResult::Fail},
        {QStringLiteral("devicedrop"), BackupResult::DeviceDrop},
        {QStringLiteral("locked"), BackupResult::Locked},
        {QStringLiteral("nospace"), BackupResult::NoSpace},
    };
    const auto it = names.constFind(name.toLower());
    if (it == names.cend())
        return false;
    *out = it.value();
    return true;
}

bool readStatus(const QJsonValue& v, int* out)
{
    if (!v.isDouble())
        return false;
    const int s = v.toInt(-1);
    if (s < DeviceOff || s > DeviceOther || double(s) != v.toDouble())
        return false;
    *out = s;
    return true;
}

bool readEcid(const QJsonValue& v, quint64* out)
{
    if (v.isUndefined() || v.isNull()) {
        *out = 0;
        return true;
    }
    if (v.isDouble()) {
        const double x = v.toDouble();
        if (x < 0 || x > 9007199254740992.0 || x != double(quint64(x)))
            return false;
        *out = quint64(x);
        return true;
    }
    bool ok = false;
    *out = v.toString().trimmed().toULongLong(&ok, 10);
    return v.isString() && ok;
}
} // namespace

namespace {
// The files of an unencrypted iTunes-layout backup folder, to be what a
// simulated device's backups hold: the regular files its Manifest.db lists.
// They are held in memory, so a simulated backup holds at most 20,000 files
// of 256 MB together (unless a test sets other limits); what goes beyond is
// not read but told in *tooLarge (and the log), and the device's backups then
// fail, as a real backup that cannot take the device's data does.
int g_maxContentFiles = 20000;
qint64 g_maxContentBytes = 256LL * 1024 * 1024;

bool readBackupContent(const QString& folder, QList<SimulatedDevices::BackupFile>* files, QString* tooLarge,
                       QString* why)
{
    const QFileInfo manifest(QDir(folder).filePath(QStringLiteral("Manifest.db")));
    if (!manifest.isFile() || manifest.isSymLink()) {
        *why = QStringLiteral("no Manifest.db in %1").arg(folder);
        return false;
    }
    const QString connection = QStringLiteral("sim-content-%1").arg(quintptr(files));
    bool ok = true;
    int beyond = 0;          // listed files that did not fit
    qint64 beyondBytes = 0;
    QString firstBeyond;
    int absent = 0;          // listed files the folder lacks (or holds as no regular file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(manifest.absoluteFilePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery q(db);
        if (!db.open() || !q.exec(QStringLiteral("SELECT fileID, domain, relativePath FROM Files WHERE flags = 1"))) {
            *why = QStringLiteral("Manifest.db in %1 cannot be read").arg(folder);
            ok = false;
        }
        qint64 total = 0;
        while (ok && q.next()) {
            const QString id = q.value(0).toString();
            if (id.size() != 40) {
                ++absent;
                continue;
            }
            const QFileInfo fi(QDir(folder).filePath(id.left(2) + QLatin1Char('/') + id));
            if (!fi.isFile() || fi.isSymLink()) {
                ++absent;
                continue;
            }
            if (files->size() >= g_maxContentFiles || total + fi.size() > g_maxContentBytes) {
                if (!beyond)
                    firstBeyond = q.value(1).toString() + QLatin1Char('/') + q.value(2).toString();
                ++beyond;
                beyondBytes += fi.size();
                continue;
            }
            QFile in(fi.absoluteFilePath());
            if (!in.open(QIODevice::ReadOnly)) {
                ++absent;
                continue;
            }
            const QByteArray content = in.readAll();
            total += content.size();
            files->append({q.value(1).toString(), q.value(2).toString(), content});
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok)
        return false;
    if (absent)
        Log("Device", 1, "simulated backup content %s: %d listed files are not in the folder and are left out",
            folder.toUtf8().constData(), absent);
    if (beyond) {
        *tooLarge = QStringLiteral("%1 files (%2 bytes, the first %3) beyond the %4 files or %5 bytes a simulated "
                                   "backup holds")
                        .arg(beyond)
                        .arg(beyondBytes)
                        .arg(firstBeyond)
                        .arg(g_maxContentFiles)
                        .arg(g_maxContentBytes);
        Log("Device", 2, "simulated backup content %s: %s; its backups will fail", folder.toUtf8().constData(),
            tooLarge->toUtf8().constData());
    }
    return true;
}
} // namespace

void SimulatedDevices::setContentLimits(int files, qint64 bytes)
{
    g_maxContentFiles = files;
    g_maxContentBytes = bytes;
}

bool SimulatedDevices::loadScenario(const QString& path, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open the file (%1)").arg(f.errorString()));
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not valid JSON: %1 at offset %2").arg(pe.errorString()).arg(pe.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("the top level is not an object"));
    const QJsonObject root = doc.object();

    // Read everything first; nothing changes unless the whole file is good.
    struct DeviceEntry {
        DeviceInfo info;
        Behaviour behaviour;
        int status = DeviceOff;
        QList<TimedChange> events;
    };
    QList<DeviceEntry> entries;
    QSet<QString> udids;
    const QJsonValue devs = root.value(QStringLiteral("devices"));
    if (!devs.isUndefined() && !devs.isArray())
        return fail(QStringLiteral("\"devices\" is not a list"));
    const QJsonArray arr = devs.toArray();
    for (int i = 0; i < arr.size(); ++i) {
        const QString where = QStringLiteral("device %1: ").arg(i + 1);
        if (!arr.at(i).isObject())
            return fail(where + QStringLiteral("not an object"));
        const QJsonObject o = arr.at(i).toObject();
        DeviceEntry s;
        s.info.udid = o.value(QStringLiteral("udid")).toString().trimmed();
        if (s.info.udid.isEmpty())
            return fail(where + QStringLiteral("\"udid\" missing"));
        if (s.info.udid.contains(QLatin1Char('/')) || s.info.udid.contains(QLatin1Char('\\'))
            || s.info.udid.startsWith(QLatin1Char('.')))
            return fail(where + QStringLiteral("\"udid\" is not a plain name"));
        if (udids.contains(s.info.udid))
            return fail(where + QStringLiteral("\"udid\" used twice"));
        udids.insert(s.info.udid);
        s.info.name = o.value(QStringLiteral("name")).toString();
        s.info.type = o.value(QStringLiteral("type")).toString();
        s.info.productType = o.value(QStringLiteral("productType")).toString();
        s.info.hardwareModel = o.value(QStringLiteral("hardwareModel")).toString();
        s.info.productCode = o.value(QStringLiteral("productCode")).toString();
        s.info.version = o.value(QStringLiteral("version")).toString();
        s.info.serial = o.value(QStringLiteral("serial")).toString();
        if (!readEcid(o.value(QStringLiteral("ecid")), &s.info.ecid))
            return fail(where + QStringLiteral("\"ecid\" is not an unsigned decimal number"));
        s.behaviour.password = o.value(QStringLiteral("backupPassword")).toString();
        s.behaviour.trusted = o.value(QStringLiteral("trusted")).toBool(true);
        s.behaviour.locked = o.value(QStringLiteral("locked")).toBool(false);
        s.behaviour.backupSize = qint64(o.value(QStringLiteral("backupSizeBytes")).toDouble(64 * 1024));
        const QString scanFolder = o.value(QStringLiteral("scanningModeFolder")).toString();
        if (!scanFolder.isEmpty())
            s.behaviour.scanning.folder = QFileInfo(scanFolder).isAbsolute()
                ? scanFolder
                : QFileInfo(path).absoluteDir().filePath(scanFolder);
        s.behaviour.scanning.msPerFile = qMax(0, o.value(QStringLiteral("scanningModeMsPerFile")).toInt(0));
        const QString contentFolder = o.value(QStringLiteral("backupContentFolder")).toString();
        if (!contentFolder.isEmpty()) {
            const QString folder = QFileInfo(contentFolder).isAbsolute()
                ? contentFolder
                : QFileInfo(path).absoluteDir().filePath(contentFolder);
            QString why;
            if (!readBackupContent(folder, &s.behaviour.files, &s.behaviour.contentTooLarge, &why))
                return fail(where + why);
        }
        if (o.contains(QStringLiteral("status")) && !readStatus(o.value(QStringLiteral("status")), &s.status))
            return fail(where + QStringLiteral("\"status\" is not 0 to 5"));
        const QJsonValue evs = o.value(QStringLiteral("events"));
        if (!evs.isUndefined() && !evs.isArray())
            return fail(where + QStringLiteral("\"events\" is not a list"));
        const QJsonArray events = evs.toArray();
        for (const QJsonValue& ev : events) {
            const QJsonObject e = ev.toObject();
            TimedChange c;
            c.atMs = e.value(QStringLiteral("atMs")).toInt(-1);
            if (!ev.isObject() || c.atMs < 0)
                return fail(where + QStringLiteral("an event without a valid \"atMs\""));
            if (e.contains(QStringLiteral("status")) && !readStatus(e.value(QStringLiteral("status")), &c.status))
                return fail(where + QStringLiteral("an event \"status\" is not 0 to 5"));
            if (e.contains(QStringLiteral("trusted")))
                c.trusted = e.value(QStringLiteral("trusted")).toBool() ? 1 : 0;
            if (e.contains(QStringLiteral("locked")))
                c.locked = e.value(QStringLiteral("locked")).toBool() ? 1 : 0;
            if (e.contains(QStringLiteral("backupPassword"))) {
                c.setPassword = true;
                c.password = e.value(QStringLiteral("backupPassword")).toString();
            }
            s.events.append(c);
        }
        entries.append(s);
    }
    Plan plan;
    const QJsonValue fv = root.value(QStringLiteral("failNextBackup"));
    if (fv.isObject()) {
        const QJsonObject fo = fv.toObject();
        if (!resultByName(fo.value(QStringLiteral("result")).toString(), &plan.result))
            return fail(QStringLiteral("\"failNextBackup\" has an unknown \"result\""));
        plan.armed = true;
        plan.atPercent = qBound(0, fo.value(QStringLiteral("atPercent")).toInt(0), 100);
    } else if (!fv.isUndefined()) {
        return fail(QStringLiteral("\"failNextBackup\" is not an object"));
    }

    RestorePlan restorePlan;
    const QJsonValue rv = root.value(QStringLiteral("failNextRestore"));
    if (rv.isObject()) {
        static const QHash<QString, RecordWriteResult> names = {
            {QStringLiteral("fail"), RecordWriteResult::Fail},
            {QStringLiteral("notrusted"), RecordWriteResult::NotTrusted},
            {QStringLiteral("locked"), RecordWriteResult::Locked},
            {QStringLiteral("notsupported"), RecordWriteResult::NotSupported},
            {QStringLiteral("devicegone"), RecordWriteResult::DeviceGone},
        };
        const QJsonObject ro = rv.toObject();
        const auto it = names.constFind(ro.value(QStringLiteral("result")).toString().toLower());
        if (it == names.cend())
            return fail(QStringLiteral("\"failNextRestore\" has an unknown \"result\""));
        restorePlan.armed = true;
        restorePlan.result = it.value();
        restorePlan.atRecord = qMax(0, ro.value(QStringLiteral("atRecord")).toInt(0));
    } else if (!rv.isUndefined()) {
        return fail(QStringLiteral("\"failNextRestore\" is not an object"));
    }

    ScanningPlugin plugin = m_plugin;
    const QJsonValue pv = root.value(QStringLiteral("plugin"));
    if (pv.isObject()) {
        const QJsonObject po = pv.toObject();
        plugin.url = po.value(QStringLiteral("url")).toString().trimmed();
        plugin.size = qint64(po.value(QStringLiteral("size")).toDouble(0));
        plugin.md5 = QByteArray::fromHex(po.value(QStringLiteral("md5")).toString().toLatin1());
        plugin.sha1 = QByteArray::fromHex(po.value(QStringLiteral("sha1")).toString().toLatin1());
        plugin.needUpdate = po.value(QStringLiteral("needUpdate")).toBool(false);
        if (plugin.size <= 0 || plugin.md5.size() != 16 || plugin.sha1.size() != 20)
            return fail(QStringLiteral("\"plugin\" needs \"size\" (bytes), \"md5\" (32 hex digits) and \"sha1\" "
                                       "(40 hex digits)"));
    } else if (!pv.isUndefined()) {
        return fail(QStringLiteral("\"plugin\" is not an object"));
    }

    int fwFail = -1;
    const QJsonValue fwv = root.value(QStringLiteral("failNextFirmwareRestore"));
    if (fwv.isObject())
        fwFail = qBound(0, fwv.toObject().value(QStringLiteral("atPercent")).toInt(0), 100);
    else if (!fwv.isUndefined())
        return fail(QStringLiteral("\"failNextFirmwareRestore\" is not an object"));

    setTiming(root.value(QStringLiteral("stepMs")).toInt(m_stepMs),
              root.value(QStringLiteral("percentPerStep")).toInt(m_percentPerStep));
    m_scanningMode = root.value(QStringLiteral("scanningMode")).toBool(false);
    m_dfuWhenAwaitedMs = root.value(QStringLiteral("enterDfuWhenAwaitedMs")).toInt(-1);
    m_plugin = plugin;
    if (plan.armed)
        m_failPlan = plan;
    if (restorePlan.armed)
        m_restorePlan = restorePlan;
    setRestoreStepMs(root.value(QStringLiteral("restoreStepMs")).toInt(m_restoreStepMs));
    setFirmwareRestoreStepMs(root.value(QStringLiteral("firmwareRestoreStepMs")).toInt(m_fwStepMs));
    if (fwFail >= 0)
        failNextFirmwareRestore(fwFail);
    if (root.contains(QStringLiteral("dropDuringBackup")))
        dropDuringBackup(root.value(QStringLiteral("dropDuringBackup")).toInt(0));
    for (const DeviceEntry& s : qAsConst(entries)) {
        _device_st* d = record(s.info);
        m_behaviour[d] = s.behaviour;
        m_initialStatus.append(qMakePair(d, s.status));
        for (TimedChange c : s.events) {
            c.device = d;
            m_timeline.append(c);
        }
    }
    return true;
}
