#include "DeviceSession.h"

#include "StandardScan.h"

#include "CDevice.h"
#include "Clock.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "PreferenceData.h"

namespace {
const char* const kScanningModeTypes[] = {"iPhone 4", "iPhone 3GS", "iPod touch 4", "iPad 1"};
const char* const kTag = "Startup";

// The major version of a version string such as "12.4.1"; 0 when unknown.
int majorOf(const QString& version)
{
    bool ok = false;
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&ok, 10);
    return ok ? major : 0;
}
} // namespace

DeviceSession::DeviceSession(CDevice* device, const QString& wantedDeviceId, QObject* parent)
    : QObject(parent)
    , m_device(device)
    , m_wantedDeviceId(wantedDeviceId)
    , m_noDeviceAwaited(wantedDeviceId.isEmpty())
{
    prepareDevice();
    m_scan = new StandardScan(*this);
}

DeviceSession::~DeviceSession() = default;

void DeviceSession::setITunesCheck(std::function<bool(int, int)> olderThan)
{
    m_iTunesOlderThan = std::move(olderThan);
}

void DeviceSession::setCatalogueType(std::function<QString()> type)
{
    m_catalogueType = std::move(type);
}

bool DeviceSession::olderITunes(int major, int minor) const
{
    return m_iTunesOlderThan && m_iTunesOlderThan(major, minor);
}

void DeviceSession::prepareDevice()
{
    if (!m_device)
        return;
    // While the named device is awaited, the library must not pick another.
    if (!m_noDeviceAwaited)
        m_device->setEnabledAutoCurrentDevice(false);
    PreferenceData* pref = PreferenceData::instance();
    m_device->setTmpPrefixPath(pref->tmpFolder());
    m_device->setFirewarePrefix(pref->firmwareFolder());
    m_device->setDeviceInfoCachePath(pref->dataFolder());
    // The edition's scanning-mode plugin.
    const JxProductInfo* product = JxProductInfo::instance();
    const auto param = [product](const char* key) {
        return product->extendParam(QLatin1String(key), QString()).trimmed();
    };
    m_device->setPluginSource(param("pluginUrl"), param("pluginSize").toLongLong(),
                              QByteArray::fromHex(param("pluginMd5").toLatin1()),
                              QByteArray::fromHex(param("pluginSha1").toLatin1()));
}

bool DeviceSession::isScanningModeType(const QString& type)
{
    const QString t = type.trimmed();
    for (const char* known : kScanningModeTypes) {
        if (t.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString DeviceSession::wantedDeviceIdFromArguments(const QStringList& arguments)
{
    // The help names it "--devID"; the device's own start requests use one dash.
    int at = arguments.indexOf(QStringLiteral("-devID"), 1);
    if (at < 1)
        at = arguments.indexOf(QStringLiteral("--devID"), 1);
    if (at < 1 || at + 1 >= arguments.size())
        return QString();
    const QString value = arguments.at(at + 1).trimmed();
    bool ok = false;
    value.toULongLong(&ok, 10);
    // Only plain decimal digits: "+5", " 5" or "0x5" name no device.
    bool digits = !value.isEmpty();
    for (const QChar c : value)
        digits = digits && c.isDigit() && c.unicode() < 128;
    if (!ok || !digits) {
        Log("Device", 1, "-devID %s is not a device number; no device is awaited", value.toUtf8().constData());
        return QString();
    }
    return value;
}

// ---------------------------------------------------------------- watching

bool DeviceSession::startMonitor(const QString& firmwareAddress)
{
    if (olderITunes(10, 7))
        return false;
    if (m_device)
        m_device->startMonitor(firmwareAddress);
    return true;
}

void DeviceSession::listen()
{
    if (!m_device)
        return;
    // Whoever owned the device before lets go of every signal.
    QObject::disconnect(m_device, nullptr, nullptr, nullptr);
    CDevice* d = m_device;
    connect(d, &CDevice::sgDeviceList, this, &DeviceSession::onDeviceList);
    connect(d, &CDevice::sgDeviceOff, this, &DeviceSession::onDeviceOff);
    connect(d, &CDevice::sgDeviceOnNormal, this, &DeviceSession::onDeviceOnNormal);
    connect(d, &CDevice::sgDeviceOnDFU, this, &DeviceSession::onDeviceOnDFU);
    connect(d, &CDevice::sgDeviceOnRecovery, this, &DeviceSession::onDeviceOnRecovery);
    connect(d, &CDevice::sgDeviceOnRamdisk, this, &DeviceSession::onDeviceOnRamdisk);
    connect(d, &CDevice::sgDeviceOnOther, this, &DeviceSession::onDeviceOnOther);
    connect(d, &CDevice::sgRebootResult, this, &DeviceSession::onRebootResult);
    m_scan->listen();
}

void DeviceSession::replay(bool offWhenEmpty)
{
    if (!m_device)
        return;
    const QList<_device_st*> list = m_device->deviceList();
    if (!list.isEmpty()) {
        _device_st* current = m_device->currentDevice();
        if ((!current || !list.contains(current)) && m_noDeviceAwaited)
            m_device->setCurrentDevice(list.first());
        m_device->simulateDeviceOn();
    } else if (offWhenEmpty) {
        onDeviceOff();
    }
}

void DeviceSession::stopListening()
{
    if (!m_device)
        return;
    QObject::disconnect(m_device, nullptr, this, nullptr);
    QObject::disconnect(m_device, nullptr, m_scan, nullptr);
}

void DeviceSession::awaitWantedDevice()
{
    if (!m_noDeviceAwaited)
        ClockTimer::singleShot(kDeviceIdWaitMs, this, [this] { onAwaitTimeout(); });
}

void DeviceSession::onAwaitTimeout()
{
    const bool wasAwaited = !m_noDeviceAwaited;
    m_noDeviceAwaited = true;
    if (!m_device)
        return;
    m_device->setEnabledAutoCurrentDevice(true);
    const QList<_device_st*> list = m_device->deviceList();
    if (wasAwaited && !list.isEmpty()) {
        Log("Device", 1, "the device named on the command line did not come; the first device is used");
        m_device->setCurrentDevice(list.first());
        m_device->simulateDeviceOn();
    }
}

// ---------------------------------------------------------------- busy steps

bool DeviceSession::isBusy(Busy step) const
{
    switch (step) {
    case Busy::WaitingDFU: return m_waitingDFU;
    case Busy::Injecting: return m_injecting;
    case Busy::DeviceBackup: return m_deviceBackup;
    case Busy::PluginDownload: return m_pluginDownloading;
    case Busy::Rebooting: return m_rebooting;
    }
    return false;
}

void DeviceSession::setBusy(Busy step, bool busy)
{
    switch (step) {
    case Busy::WaitingDFU: m_waitingDFU = busy; break;
    case Busy::Injecting: m_injecting = busy; break;
    case Busy::DeviceBackup: m_deviceBackup = busy; break;
    case Busy::PluginDownload: m_pluginDownloading = busy; break;
    case Busy::Rebooting: m_rebooting = busy; break;
    }
}

bool DeviceSession::isAnyBusy() const
{
    return m_waitingDFU || m_injecting || m_deviceBackup || m_pluginDownloading || m_rebooting;
}

void DeviceSession::dispatch(int status)
{
    switch (status) {
    case DeviceOff: onDeviceOff(); break;
    case DeviceNormal: onDeviceOnNormal(); break;
    case DeviceDFU: onDeviceOnDFU(); break;
    case DeviceRecovery: onDeviceOnRecovery(); break;
    case DeviceRamdisk: onDeviceOnRamdisk(); break;
    case DeviceOther: onDeviceOnOther(); break;
    default: break;
    }
    m_pendingStatus = -1;
}

void DeviceSession::setRebooting(bool rebooting)
{
    m_rebooting = rebooting;
    if (!rebooting && m_device)
        dispatch(m_device->currentDeviceStatus());
}

// ---------------------------------------------------------------- the current device

int DeviceSession::iOSMajorVersion() const
{
    if (!m_device)
        return 0;
    return majorOf(m_device->deviceVer(m_device->currentDevice()));
}

QString DeviceSession::currentDeviceTypeName() const
{
    if (!m_device || !m_device->currentDevice())
        return QString();
    return m_device->deviceType(m_device->currentDevice());
}

QString DeviceSession::catalogueTypeOfCurrentDevice() const
{
    return m_catalogueType ? m_catalogueType() : QString();
}

bool DeviceSession::hasSeveralDevices() const
{
    return deviceCount() > 1;
}

int DeviceSession::deviceCount() const
{
    return m_device ? m_device->deviceList().size() : 0;
}

bool DeviceSession::multiDeviceTipDue() const
{
    if (m_injecting || m_waitingDFU || m_deviceBackup)
        return false;
    if (!m_multiDevice || m_autoScan || m_pluginDownloading || m_rebooting)
        return false;
    return hasSeveralDevices();
}

void DeviceSession::forceType(int index)
{
    if (index < 1 || !m_device)
        return;
    m_device->forceType(index);
    onDeviceOnNormal();
}

// ---------------------------------------------------------------- statuses

void DeviceSession::onDeviceList()
{
    if (olderITunes(10, 7)) {
        emit viewChanged(View::ITunesTooOldForList);
        return;
    }
    const int count = deviceCount();
    m_multiDevice = count > 1;
    emit deviceListChanged(count);

    if (m_noDeviceAwaited || m_wantedDeviceId.isEmpty() || !m_device)
        return;
    const quint64 wanted = m_wantedDeviceId.toULongLong();
    for (_device_st* device : m_device->deviceList()) {
        if (m_device->deviceECID(device) != wanted)
            continue;
        Log("Device", 1, "the device named on the command line is connected");
        m_noDeviceAwaited = true;
        m_device->setCurrentDevice(device);
        m_device->simulateDeviceOn();
        m_device->setEnabledAutoCurrentDevice(true);
        break;
    }
}

void DeviceSession::onDeviceOff()
{
    if (isAnyBusy()) {
        m_pendingStatus = DeviceOff;
        return;
    }
    m_pluginTryCount = 0;
    const QList<_device_st*> list = m_device ? m_device->deviceList() : QList<_device_st*>();
    emit deviceLeft();
    if (list.isEmpty())
        emit viewChanged(View::Connect);
    // Another device is still there: it becomes the current one, unless a
    // device named on the command line is still awaited.
    if (!list.isEmpty() && !m_device->currentDevice() && m_noDeviceAwaited) {
        if (m_device->setCurrentDevice(list.first()))
            m_device->simulateDeviceOn();
    }
}

void DeviceSession::onDeviceOnNormal()
{
    if (!m_noDeviceAwaited)
        return;
    if (isAnyBusy()) {
        m_pendingStatus = DeviceNormal;
        return;
    }
    if (iOSMajorVersion() >= 7 && olderITunes(11, 1)) {
        emit viewChanged(View::ITunesTooOld);
        return;
    }
    if (!m_device->supportDevice()) {
        emit viewChanged(View::Standard);
        return;
    }
    const bool pluginReady = m_device->firmwareExist() && !m_device->firmwareNeedUpdate();
    emit viewChanged(pluginReady ? View::ScanningModeReady : View::ScanningModeNeedsPlugin);
}

void DeviceSession::onDeviceOnDFU()
{
    if (!m_noDeviceAwaited)
        return;
    if (m_pluginDownloading || m_rebooting) {
        m_pendingStatus = DeviceDFU;
        return;
    }
    if (m_waitingDFU) {
        emit dfuArrivedWhileWaiting();
        return;
    }
    if (m_injecting)
        return;

    _device_st* current = m_device->currentDevice();
    // Only the type the device reports tells a scanning-mode device; the
    // catalogue's guess is good enough for picking the picture.
    if (current && isScanningModeType(m_device->deviceType(current))) {
        emit viewChanged(View::DfuOfScanningModeDevice);
        return;
    }
    QString type = m_device->deviceType(current).trimmed();
    if (type.isEmpty())
        type = catalogueTypeOfCurrentDevice().trimmed();
    const bool iPhone7 = type.compare(QLatin1String("iPhone 7"), Qt::CaseInsensitive) == 0
        || type.compare(QLatin1String("iPhone 7 Plus"), Qt::CaseInsensitive) == 0;
    emit viewChanged(iPhone7 ? View::DfuIPhone7 : View::Dfu);
}

void DeviceSession::onDeviceOnRecovery()
{
    if (!m_noDeviceAwaited)
        return;
    if (m_waitingDFU || m_injecting || m_pluginDownloading || m_rebooting) {
        m_pendingStatus = DeviceRecovery;
        return;
    }
    QString type = m_device->deviceType(m_device->currentDevice());
    if (type.trimmed().isEmpty())
        type = catalogueTypeOfCurrentDevice();
    emit viewChanged(isScanningModeType(type) ? View::RecoveryOfScanningModeDevice : View::Recovery);
}

void DeviceSession::onDeviceOnRamdisk()
{
    if (!m_noDeviceAwaited)
        return;
    if (m_pluginDownloading || m_rebooting) {
        m_pendingStatus = DeviceRamdisk;
        return;
    }
    // The device arrived in scanning mode: it is read directly, not through
    // an earlier backup, and the injection is over.
    m_scan->forgetBackup();
    m_waitingDFU = false;
    m_injecting = false;
    m_device->toggleInjectState(false);
    emit viewChanged(View::ScanningMode);
    if (m_autoScan)
        emit autoScanDue();
}

void DeviceSession::onDeviceOnOther()
{
    if (!m_noDeviceAwaited)
        return;
    if (m_waitingDFU || m_injecting || m_pluginDownloading || m_rebooting) {
        m_pendingStatus = DeviceOther;
        return;
    }
    emit viewChanged(olderITunes(11, 4) ? View::ITunesTooOld : View::Unknown);
}

// ---------------------------------------------------------------- restart

DeviceSession::RestartRequest DeviceSession::requestRestart()
{
    if (!m_device || !m_device->currentDevice())
        return RestartRequest::NoDevice;
    if (m_restartRequested)
        return RestartRequest::AlreadyAsked; // its answer is on the way
    m_restartRequested = true;
    Log(kTag, 1, "Restart of the device asked for");
    // The device's next status shows a successful restart; only a refusal
    // needs an answer (onRebootResult).
    m_device->slReboot(nullptr);
    return RestartRequest::Asked;
}

void DeviceSession::onRebootResult(int result)
{
    // Answers to other reboot requests (the exit dialog's) are theirs.
    if (!m_restartRequested)
        return;
    m_restartRequested = false;
    Log(kTag, 1, "Restart of the device answered %d", result);
    emit restartAnswered(result);
}
