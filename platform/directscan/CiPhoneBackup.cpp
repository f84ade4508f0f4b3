#include "CiPhoneBackup.h"

#include "CIProgressCallback.h"
#include "CiTunesBackup.h"

#include <CDevice.h>
#include <DeviceBackend.h>
#include <Log.h>
#include <VqBackup.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
const char kTag[] = "BackupReader";
// Shares of the range: the files coming over the cable, then the records.
const double kCopyWeight = 40;
const double kCollectWeight = 60;
const qint64 kChunk = 1024 * 1024;
// What the device's files are copied into, inside the working folder.
const char kDeviceCopy[] = "device";
// How often a worker waiting for a file of the device asks whether to stop.
constexpr qint64 kStopCheckMs = 20;

// The scan's progress, ended as soon as the device is gone.
class DeviceProgress : public CIProgressCallback
{
public:
    DeviceProgress(CIProgressCallback* inner, const std::atomic<bool>& gone) : m_inner(inner), m_lost(gone) {}
    void setRange(int max) override { m_inner->setRange(max); }
    int range() const override { return m_inner->range(); }
    bool advance(double step) override { return m_inner->advance(step) && !m_lost.load(); }
    bool finish() override { return m_inner->finish(); }

private:
    CIProgressCallback* m_inner;
    const std::atomic<bool>& m_lost;
};

// The files of the device, the backup's description and file list first (a
// copy without them cannot be read at all), then by name.
QStringList deviceFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    static const QStringList first = {QStringLiteral("Status.plist"), QStringLiteral("Info.plist"),
                                      QStringLiteral("Manifest.plist"), QStringLiteral("Manifest.db"),
                                      QStringLiteral("Manifest.mbdb")};
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        const int ia = first.indexOf(a), ib = first.indexOf(b);
        if ((ia >= 0) != (ib >= 0))
            return ia >= 0;
        return ia >= 0 ? ia < ib : a < b;
    });
    return files;
}
} // namespace

// The device's leaving: set in the user-interface thread, read by the worker,
// which may be waiting on it for a file to arrive.
struct CiPhoneBackup::Lost {
    std::atomic<bool> flag{false};
    std::mutex lock;
    std::condition_variable changed;

    void set()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            flag = true;
        }
        changed.notify_all();
    }
};

CiPhoneBackup::CiPhoneBackup(CDevice* device, const QString& workingFolder)
    : m_lost(std::make_shared<Lost>()), m_workFolder(workingFolder)
{
    _device_st* current = device ? device->currentDevice() : nullptr;
    if (!current || !current->attached)
        return;
    if (current->status != DeviceRamdisk) {
        m_status = Status::NotInScanningMode;
        return;
    }
    DeviceBackend* backend = device->backend();
    const ScanningModeSource source = backend ? backend->scanningModeSource(current) : ScanningModeSource();
    if (source.folder.isEmpty()) {
        m_status = Status::Unsupported;
        return;
    }
    m_sourceFolder = source.folder;
    m_msPerFile = source.msPerFile;
    m_name = device->deviceName(current);
    m_typeName = device->deviceType(current);
    m_productType = current->info.productType;
    m_version = current->info.version;
    m_serial = current->info.serial;
    m_udid = current->info.udid;

    // The device's record changes in the user-interface thread only; it is
    // looked at there, and the worker reads the flag.
    m_watch = new QObject;
    if (QCoreApplication* app = QCoreApplication::instance())
        if (m_watch->thread() != app->thread())
            m_watch->moveToThread(app->thread());
    const quint64 connection = current->connection;
    QPointer<DeviceBackend> watched(backend);
    auto lost = m_lost;
    auto check = [watched, current, connection, lost] {
        if (!watched || !current->attached || current->connection != connection || current->status != DeviceRamdisk)
            lost->set();
    };
    QObject::connect(backend, &DeviceBackend::devicesChanged, m_watch, check);
    QObject::connect(backend, &DeviceBackend::deviceStatusChanged, m_watch, check);
    QObject::connect(backend, &QObject::destroyed, m_watch, [lost] { lost->set(); });
    m_status = Status::Ready;
}

CiPhoneBackup::~CiPhoneBackup()
{
    if (!m_watch)
        return;
    if (m_watch->thread() == QThread::currentThread())
        delete m_watch;
    else
        m_watch->deleteLater();
}

bool CiPhoneBackup::lost() const
{
    return m_lost->flag.load();
}

// The time one file takes to come over the cable, waited on the worker's
// thread: the device leaving ends the wait at once, a pause holds it (the
// progress callback holds while paused) and a stop ends it within a moment.
// False when a stop was asked.
bool CiPhoneBackup::awaitFile(CIProgressCallback* progress) const
{
    if (m_msPerFile <= 0)
        return true;
    const QDeadlineTimer due(m_msPerFile);
    std::unique_lock<std::mutex> lock(m_lost->lock);
    while (!m_lost->flag.load() && !due.hasExpired()) {
        const qint64 slice = std::min(due.remainingTime(), kStopCheckMs);
        m_lost->changed.wait_for(lock, std::chrono::milliseconds(slice), [this] { return m_lost->flag.load(); });
        if (!progress)
            continue;
        lock.unlock();
        const bool goOn = progress->advance(0);
        lock.lock();
        if (!goOn)
            return false;
    }
    return true;
}

void CiPhoneBackup::collectInfos(VqBackup* store)
{
    if (!store || m_udid.isEmpty())
        return;
    store->setBackupProperty(m_name, VqBackup::PropName);
    store->setBackupProperty(m_version, VqBackup::PropIosVersion);
    store->setBackupProperty(m_serial, VqBackup::PropSerialNumber);
    store->setBackupProperty(m_productType, VqBackup::PropProductType);
    store->setBackupProperty(m_udid, VqBackup::PropUdid);
    if (!m_typeName.isEmpty())
        store->setBackupPropertyDisplay(m_typeName, VqBackup::PropProductType);
}

bool CiPhoneBackup::copyFile(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        return false;
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    while (!in.atEnd()) {
        if (lost())
            return false;
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

bool CiPhoneBackup::collectDatas(VqBackup* store, CIProgressCallback* progress, DiskSizeChecker* space)
{
    if (!store || m_status.load() != Status::Ready)
        return false;
    if (m_workFolder.isEmpty()) {
        Log(kTag, 2, "A direct scan needs a working folder");
        m_status = Status::Unreadable;
        return false;
    }
    if (lost()) {
        m_status = Status::DeviceLost;
        return false;
    }
    if (progress)
        progress->setRange(100);
    auto end = [this](Status status) {
        m_status = lost() ? Status::DeviceLost : status;
        Log(kTag, 1, "Direct scan of %s ended (%d)", qPrintable(m_udid), int(m_status.load()));
        return m_status.load() == Status::Done;
    };

    // The device's files, one by one over the cable.
    const QString copyRoot = QDir(m_workFolder).filePath(QLatin1String(kDeviceCopy));
    QDir(copyRoot).removeRecursively();
    if (!QDir().mkpath(copyRoot)) {
        Log(kTag, 2, "The folder for the device's files cannot be made");
        return end(Status::Unreadable);
    }
    const QStringList files = deviceFiles(m_sourceFolder);
    CSubProgress copyPart(progress, kCopyWeight);
    copyPart.setRange(std::max(1, int(files.size())));
    m_skipped.clear();
    for (const QString& relative : files) {
        if (lost())
            return end(Status::DeviceLost);
        if (!awaitFile(progress))
            return end(Status::Stopped);
        if (lost())
            return end(Status::DeviceLost);
        const QString from = QDir(m_sourceFolder).filePath(relative);
        const qint64 size = QFileInfo(from).size();
        if (space && !space->hasEnoughSpace(copyRoot, size)) {
            m_skipped << relative;
        } else if (!copyFile(from, QDir(copyRoot).filePath(relative))) {
            if (lost())
                return end(Status::DeviceLost);
            Log(kTag, 2, "A file of the device could not be copied: %s", qPrintable(relative));
            m_skipped << relative;
        }
        if (progress && !copyPart.advance(1))
            return end(Status::Stopped);
    }
    if (!m_skipped.isEmpty())
        Log(kTag, 1, "%d files of the device were not copied", int(m_skipped.size()));

    // Their records, as from a backup. A device in scanning mode hands its
    // files over unencrypted.
    CiTunesBackup reader(nullptr);
    if (!reader.parseFromPath(copyRoot) || reader.isEncrypted()) {
        Log(kTag, 2, "What came from the device cannot be read: %s", qPrintable(reader.statusText()));
        return end(Status::Unreadable);
    }
    reader.setTmpPathForRecovery(m_workFolder);
    CSubProgress collectPart(progress, kCollectWeight);
    DeviceProgress watched(&collectPart, m_lost->flag);
    const bool collected = reader.collectDatas(store, &watched, {}, false);
    m_damaged = reader.damagedSources();
    reader.releaseCache();
    if (!collected)
        return end(lost() ? Status::DeviceLost : (progress && !progress->advance(0)) ? Status::Stopped : Status::Unreadable);
    if (progress)
        progress->finish();
    return end(Status::Done);
}
