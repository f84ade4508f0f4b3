/*
 * Plays a device backup on a timer, one run at a time. start() fills m_run and starts the timer;
 * each tick() looks at loss of the device, stop, pause and planned failures, in that order, before
 * it makes first contact or moves the percentage, and at 100 it writes the backup. The result of a
 * run goes out through end(), which frees m_run for the next one. An id of 0 in m_run means idle,
 * so a run must come with another id.
 */
#include "SimBackupRuns.h"

#include "DeviceBackupWriter.h"
#include "Log.h"
#include "SimulatedDevices.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QStorageInfo>

SimBackupRuns::SimBackupRuns(SimulatedDevices& sim) : m_sim(sim)
{
    QObject::connect(&m_tick, &QTimer::timeout, &m_sim, [this] { tick(); });
}

void SimBackupRuns::start(quint64 run, _device_st* device, const BackupRequest& request)
{
    // A start while a run is active fails the new id only; the active run goes on untouched.
    if (m_run.id || !device) {
        emit m_sim.backupFinished(run, BackupResult::Fail);
        return;
    }
    m_run = Run();
    m_run.id = run;
    m_run.device = device;
    m_run.request = request;
    m_tick.start(m_sim.stepMs());
}

void SimBackupRuns::pause(bool paused)
{
    if (m_run.id)
        m_run.paused = paused;
}

void SimBackupRuns::stop()
{
    if (!m_run.id)
        return;
    // Only a mark: the next tick ends the run, so backupFinished is not emitted from inside this
    // call. tick() looks at it before the pause, so a paused run can be stopped too.
    m_run.stopping = true;
    m_tick.start(m_sim.stepMs());
}

void SimBackupRuns::deviceChanged(_device_st* device)
{
    if (m_run.id && m_run.device == device && (!device->attached || device->status != DeviceNormal))
        end(BackupResult::DeviceDrop);
}

void SimBackupRuns::shutdown()
{
    m_tick.stop();
    m_run = Run();
}

void SimBackupRuns::failNext(BackupResult result, int atPercent)
{
    // The plan outlives a run: if one ends before the percentage is reached, it stays armed for
    // the next.
    m_failPlan.armed = true;
    m_failPlan.result = result;
    m_failPlan.atPercent = qBound(0, atPercent, 100);
}

void SimBackupRuns::dropAt(int atPercent)
{
    // The clamp keeps -1 free to mean that no drop is planned.
    m_dropAt = qBound(0, atPercent, 100);
}

void SimBackupRuns::setPercentPerStep(int percent)
{
    // At least 1, or a run would never reach 100.
    m_percentPerStep = qBound(1, percent, 100);
}

void SimBackupRuns::tick()
{
    ++m_ticks;
    if (!m_run.id) {
        m_tick.stop();
        return;
    }
    _device_st* d = m_run.device;
    if (!d->attached) {
        end(BackupResult::DeviceDrop);
        return;
    }
    if (m_run.stopping) {
        end(BackupResult::UserCancel);
        return;
    }
    if (m_run.paused)
        return;
    // Checked before the percentage moves: at 5 a step, a plan for 12 strikes on the tick after 15
    // was reported. A plan for 0 strikes even before first contact.
    if (m_failPlan.armed && m_run.percent >= m_failPlan.atPercent) {
        m_failPlan.armed = false;
        if (m_failPlan.result == BackupResult::DeviceDrop)
            m_sim.applyStatus(d, DeviceOff);
        else
            end(m_failPlan.result);
        return;
    }
    if (m_dropAt >= 0 && m_run.percent >= m_dropAt) {
        m_dropAt = -1;
        m_sim.applyStatus(d, DeviceOff);
        return;
    }
    // The first tick goes to the checks alone, so at 5 a step a full run takes 21 ticks.
    if (!m_run.started) {
        m_run.started = true;
        firstContact(d);
        return;
    }

    m_run.percent = qMin(100, m_run.percent + m_percentPerStep);
    emit m_sim.backupProgress(m_run.id, m_run.percent);
    if (m_run.percent < 100)
        return;
    QString error;
    if (write(&error)) {
        end(BackupResult::OK);
    } else {
        Log("Device", 2, "simulated backup not written: %s", error.toUtf8().constData());
        end(BackupResult::Fail);
    }
}

// The checks a device makes before it sends anything.
void SimBackupRuns::firstContact(_device_st* device)
{
    const SimBehaviour& b = m_sim.behaviour(device);
    const BackupRequest& request = m_run.request;
    // The order decides which answer wins: trust comes before the passcode, and the passcode
    // before the backup password. A test run therefore reports TestDone only once the password was
    // accepted, and it creates no folder. When no branch calls end(), the run simply goes on with
    // the next tick.
    if (device->status == DeviceOther || !b.trusted) {
        end(BackupResult::NoLockDown);
    } else if (device->status != DeviceNormal) {
        end(BackupResult::Fail);
    } else if (b.locked) {
        end(BackupResult::Locked);
    } else if (!b.password.isEmpty() && request.password.isEmpty()) {
        end(BackupResult::NoKey);
    } else if (!b.password.isEmpty() && request.password != b.password) {
        end(BackupResult::KeyError);
    } else if (request.testOnly) {
        end(BackupResult::TestDone);
    } else if (!QDir().mkpath(request.targetRoot)) {
        Log("Device", 2, "simulated backup: cannot create %s", request.targetRoot.toUtf8().constData());
        end(BackupResult::Fail);
    } else {
        const QStorageInfo storage(request.targetRoot);
        if (storage.isValid() && storage.bytesAvailable() < b.backupSize)
            end(BackupResult::NoSpace);
    }
}

void SimBackupRuns::end(BackupResult result)
{
    // Like the device, the simulation knows what its backup would take.
    m_spaceNeeded = result == BackupResult::NoSpace && m_run.device ? m_sim.behaviour(m_run.device).backupSize : -1;
    // The run is cleared and the timer stopped before the signal goes out, so a slot may start the
    // next run at once without having it wiped here.
    const quint64 id = m_run.id;
    m_run = Run();
    m_tick.stop();
    if (id)
        emit m_sim.backupFinished(id, result);
}

bool SimBackupRuns::write(QString* error)
{
    _device_st* d = m_run.device;
    // The UDID names the backup folder: it must stay one plain name.
    const QString udid = d->info.udid;
    // An empty id would make the target root itself the backup folder; the leading dot rules out
    // "." and "..".
    if (udid.isEmpty() || udid.contains(QLatin1Char('/')) || udid.contains(QLatin1Char('\\'))
        || udid.startsWith(QLatin1Char('.'))) {
        *error = QStringLiteral("the device id is not usable as a folder name");
        return false;
    }
    const SimBehaviour& b = m_sim.behaviour(d);
    if (!b.contentTooLarge.isEmpty()) {
        // A backup that leaves data out is no backup.
        *error = QStringLiteral("the device holds %1").arg(b.contentTooLarge);
        return false;
    }
    QList<DeviceBackupWriter::File> files;
    for (const SimBackupFile& f : b.files)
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
    // A copy, so that the display type goes into the backup and the device's own record keeps its
    // type.
    DeviceInfo info = d->info;
    info.type = deviceDisplayType(d);
    return DeviceBackupWriter::write(QDir(m_run.request.targetRoot).filePath(d->info.udid), info, files, error);
}
