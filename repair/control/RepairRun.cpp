#include "RepairRun.h"

#include "CDevice.h"
#include "ChildProcess.h"
#include "CheckedName.h"
#include "Clock.h"
#include "DeviceIpswUrlHelper.h"
#include "FileDownloadHelper.h"
#include "FirmwareCatalogueCheck.h"
#include "JxSettings.h"
#include "Log.h"
#include "PreferenceData.h"
#include "RestoreProgress.h"
#include "TransferStall.h"
#include "UICommonUtils.h"
#include "UnzipIpswfileThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

using namespace RepairSteps;

namespace {
// How long the restore program is given to end on its own when the page goes.
constexpr int kRestoreEndGraceMs = 2000;
// And when the user leaves the job while it runs.
constexpr int kRestoreStopGraceMs = 5000;

// The room a firmware needs where it is unpacked; the unzip folder is placed
// only where there is that much.
const qint64 kSpaceNeeded = PreferenceData::kFirmwareRoom;
// The restore program's output log is kept, but not without end.
const qint64 kRepairLogLimit = 8 * 1024 * 1024;

QString& programOverride()
{
    static QString path;
    return path;
}

// The name a catalogue download gets in its firmware folder. The unpack
// folder and the download's partial file have names of their own beside the
// firmware; a catalogue address never takes them.
QString downloadName(const QString& url)
{
    QString name = RepairRun::safeComponent(QFileInfo(QUrl(url).path()).fileName());
    if (name == QLatin1String("_") || name.compare(QLatin1String("unzip"), Qt::CaseInsensitive) == 0
        || name.endsWith(QLatin1String(".temp"), Qt::CaseInsensitive))
        name = QStringLiteral("firmware.ipsw");
    return name;
}
} // namespace

RepairRun::RepairRun(Context& context, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
    m_unzipTimer = new QTimer(this);
    m_unzipTimer->setInterval(500);
    connect(m_unzipTimer, &QTimer::timeout, this, [this] {
        if (!m_unzip)
            return;
        qint64 extracted = 0;
        qint64 total = 0;
        m_unzip->progress(extracted, total);
        // Unpacking is the first fifth of the bar; the restore has the rest.
        if (total > 0)
            setBar(int(extracted * 20 / total));
    });
}

RepairRun::~RepairRun()
{
    release();
    delete m_catalogue;
}

RepairSteps::LeaveQuestion RepairRun::closeQuestion() const
{
    CDevice* device = m_context.runDevice();
    return RepairSteps::closeQuestion(m_step, device && device->currentDevice());
}

void RepairRun::setRestoreProgram(const QString& path)
{
    programOverride() = path;
}

QString RepairRun::restoreProgram()
{
    return programOverride().isEmpty() ? RestoreProgress::programPath() : programOverride();
}

QString RepairRun::safeComponent(const QString& text)
{
    // Separators, control characters and the characters other systems
    // refuse in names all become "_".
    CheckedName::TextRules rules;
    rules.fallback = QStringLiteral("_");
    rules.odd = CheckedName::TextRules::Odd::Replace;
    rules.maxChars = 100;
    return CheckedName::fromText(text, rules).text();
}

QString RepairRun::firmwareFolderFor(const QString& root, const QString& device, const QString& type,
                                     const QString& typekey, const QString& model)
{
    const QString base = QDir::cleanPath(root + QStringLiteral("/ipsw"));
    // Each piece is a safe part already; what they make together passes the
    // rule as one part too, so the folder can only be one below "ipsw".
    const CheckedName name = CheckedName::part(QStringLiteral("%1_%2_%3_%4")
                                                   .arg(safeComponent(device), safeComponent(type),
                                                        safeComponent(typekey), safeComponent(model)),
                                               CheckedName::Limits(), nullptr, "iOSFIX");
    const QString path = name.isValid() ? QDir::cleanPath(name.under(base)) : QString();
    if (path.isEmpty() || !CheckedName::isInside(path, base))
        return QString();
    return path;
}

DeviceIpswUrlHelper* RepairRun::loadCatalogue()
{
    if (!m_catalogue) {
        m_catalogue = new DeviceIpswUrlHelper(nullptr);
        m_catalogue->loadDeviceList();
    }
    return m_catalogue;
}

void RepairRun::ask(Question question, const QStringList& args)
{
    emit asking(question, args);
}

void RepairRun::setBar(int value)
{
    m_bar = value;
    emit barChanged(value);
}

// ---------------------------------------------------------------- start

void RepairRun::repair(const QString& version)
{
    m_context.setRunStopped(false);
    m_choice.version = version;
    if (m_choice.deviceName.trimmed().isEmpty() || m_choice.deviceType.trimmed().isEmpty()
        || m_choice.version.trimmed().isEmpty()) {
        ask(MissingDeviceInfo);
        return;
    }
    QString typekey, url, hash;
    const bool found =
        loadCatalogue()->findIpsw(m_choice.deviceName, m_choice.deviceType, m_choice.aNumber, m_choice.version,
                                  typekey, url, hash);
    m_choice.typeKey = found ? typekey : QString();
    m_choice.ipswUrl = found ? url : QString();
    m_choice.ipswHash = found ? hash : QString();
    const QString mismatchKey = m_choice.ipswUrl + QLatin1Char('\n') + m_choice.ipswHash;
    if (mismatchKey != m_mismatchKey) {
        m_mismatchKey = mismatchKey;
        m_hashMismatches = 0;
    }
    if (!found) {
        // Nothing to download and nothing to match a firmware file against.
        ask(NotInCatalogue);
        return;
    }

    m_choice.folder = firmwareFolderFor(PreferenceData::instance()->tmpUnzipPath(), m_choice.deviceName,
                                        m_choice.deviceType, m_choice.typeKey, m_choice.aNumber);
    Log("iOSFIX", 1, "m_choice.folder : %s", m_choice.folder.toLocal8Bit().constData());
    const bool ownFile = !m_choice.selected.trimmed().isEmpty();
    if (!m_choice.folder.isEmpty() && !ownFile
        && (m_choice.ipswUrl.trimmed().isEmpty() || m_choice.ipswHash.trimmed().isEmpty())) {
        // The catalogue knows the device but not where its firmware is (or
        // cannot check it): only a firmware file of the user's can be used.
        // Nothing is made on disk for it.
        ask(NoCheckedDownload);
        return;
    }
    if (m_choice.folder.isEmpty() || !QDir().mkpath(m_choice.folder)) {
        ask(NoFirmwareFolder);
        return;
    }
    m_ownFirmware = ownFile;
    if (ownFile)
        m_choice.file = m_choice.selected;
    else
        m_choice.file = m_choice.folder + QLatin1Char('/') + downloadName(m_choice.ipswUrl);
    if (!QFileInfo(m_choice.file).isFile()) {
        startDownload();
    } else {
        emit downloadSkipped();
        startUnpacking();
    }
}

QString RepairRun::downloadedFirmware(const QString& version) const
{
    if (!m_catalogue || m_choice.deviceName.trimmed().isEmpty() || m_choice.deviceType.trimmed().isEmpty()
        || version.trimmed().isEmpty())
        return QString();
    QString typekey, url, hash;
    if (!m_catalogue->findIpsw(m_choice.deviceName, m_choice.deviceType, m_choice.aNumber, version, typekey, url,
                               hash)
        || url.trimmed().isEmpty() || hash.trimmed().isEmpty())
        return QString();
    const QString folder = firmwareFolderFor(PreferenceData::instance()->tmpUnzipPath(), m_choice.deviceName,
                                             m_choice.deviceType, typekey, m_choice.aNumber);
    if (folder.isEmpty())
        return QString();
    const QString file = folder + QLatin1Char('/') + downloadName(url);
    return QFileInfo(file).isFile() ? file : QString();
}

void RepairRun::removeEmptyFirmwareFolder()
{
    // Only empty folders go: a download's partial file, a firmware or an
    // earlier unpacking keep theirs. The "ipsw" folder above it goes too
    // when this was all it held.
    if (m_choice.folder.isEmpty() || !QFileInfo(m_choice.folder).isDir())
        return;
    QDir().rmdir(m_choice.folder);
    QDir().rmdir(QFileInfo(m_choice.folder).path());
}

bool RepairRun::selectFirmware(const QString& path, const QString& version, const QString& deviceType)
{
    m_choice.selected.clear();
    if (path.isEmpty() || !QFileInfo(path).isFile() || m_step != DeviceInfo)
        return false;
    JxSettings::instance()->setValue(SettingKeys::FirmwareFile, path);
    // A firmware is a zip archive: anything else is refused now, not after
    // the repair has started. Four bytes are read, nothing more.
    QFile file(path);
    const bool archive = file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
    file.close();
    if (!archive) {
        ask(NotAFirmwareFile, {version, deviceType});
        return false;
    }
    m_choice.selected = path;
    return true;
}

// ---------------------------------------------------------------- download

void RepairRun::forgetDownload()
{
    if (!m_download)
        return;
    m_download->disconnect(this);
    m_download->cancel();
    m_download->deleteLater();
    m_download = nullptr;
}

void RepairRun::downloadAgain()
{
    m_context.setRunStopped(false);
    startDownload();
}

void RepairRun::startDownload()
{
    const QString temp = m_choice.file + QStringLiteral(".temp");
    qint64 needed = kSpaceNeeded;
    const QFileInfo partial(temp);
    if (partial.isFile())
        needed -= partial.size();
    if (!UICommonUtils::checkDiskSpace(m_choice.folder, needed)) {
        // Nothing was fetched: the folder made for it goes again.
        removeEmptyFirmwareFolder();
        ask(NoSpaceForDownload, {m_choice.folder, QString::number(needed)});
        return;
    }

    m_step = Downloading;
    setBar(0);
    emit downloadStarted();

    forgetDownload();
    m_download = new FileDownloadHelper(nullptr);
    m_download->setStallTimeoutMs(m_timeouts.downloadStallMs);
    m_download->setTask(m_choice.ipswUrl, m_choice.ipswHash, m_choice.folder, QFileInfo(m_choice.file).fileName());
    m_download->setMaxSize(m_catalogue ? m_catalogue->firmwareSize(m_choice.ipswUrl) : 0);
    FileDownloadHelper* helper = m_download;
    connect(helper, &FileDownloadHelper::downloadFinished, this,
            [this, helper](int state) {
                if (helper != m_download) {
                    helper->deleteLater();
                    return;
                }
                onDownloadFinished(state);
            });
    connect(helper, &FileDownloadHelper::downloadProgress, this, [this, helper](int percent) {
        if (helper == m_download)
            setBar(percent);
    });
    connect(helper, &FileDownloadHelper::downloadBytes, this, [this, helper](qint64 received, qint64 total) {
        if (helper == m_download && total > 0)
            emit downloadBytes(received, total);
    });
    helper->start();
}

bool RepairRun::togglePause(bool* paused)
{
    if (!m_download || m_step != Downloading)
        return false;
    const bool pause = !m_download->isPaused();
    m_download->setPaused(pause);
    *paused = pause;
    return true;
}

void RepairRun::onDownloadFinished(int state)
{
    // How the download judged a stall, for the question that tells of one.
    const QString stallRule = m_download->stallRule().describe();
    m_download->disconnect(this);
    m_download->deleteLater();
    m_download = nullptr;

    if (state == FileDownloadHelper::Finished) {
        m_hashMismatches = 0;
        emit downloadDone();
        setBar(100);
        if (m_context.runStopped())
            return;
        CDevice* device = m_context.runDevice();
        if (device && device->currentDevice())
            startUnpacking();
        else
            ask(DisconnectedAfterDownload);
        return;
    }

    if (m_step == Downloading)
        m_step = DownloadFailed;
    Question question = DownloadFailedOther;
    bool asks = true;
    switch (state) {
    case FileDownloadHelper::StoppedByUser:
        m_error = UserStop;
        asks = false;
        break;
    case FileDownloadHelper::TransferFailed:
        m_error = NetworkError;
        question = DownloadFailedNetwork;
        break;
    case FileDownloadHelper::Stalled:
        m_error = NetworkError;
        question = DownloadStalled;
        break;
    case FileDownloadHelper::HashMismatch:
        m_error = HashError;
        ++m_hashMismatches;
        // Downloading the same file a third time would fail the same way.
        question = m_hashMismatches >= 2 ? ChecksumFailedTwice : ChecksumFailed;
        break;
    case FileDownloadHelper::TooLarge:
        m_error = DownloadError;
        question = DownloadTooLarge;
        break;
    default:
        m_error = DownloadError;
        break;
    }
    emit downloadFailed(m_error);
    // A file that did not match was deleted: nothing of it is downloaded.
    if (m_error == HashError)
        setBar(0);
    if (asks && !m_context.runStopped()) {
        QStringList args;
        if (question == DownloadStalled)
            args << stallRule;
        ask(question, args);
    }
}

void RepairRun::deviceLeftDuringDownload()
{
    if (m_downloadQuestionOpen || !m_download)
        return;
    m_downloadQuestionOpen = true;
    m_askedDownload = m_download;
    ask(DisconnectedDuringDownload);
}

void RepairRun::deviceLeftDuringUnpacking()
{
    if (m_unzip)
        m_unzip->cancel();
}

// ---------------------------------------------------------------- unpacking

void RepairRun::forgetUnpacking()
{
    if (!m_unzip)
        return;
    // Its work is cancelled and ends alone; its answer is not taken.
    m_unzip->disconnect(this);
    m_unzip->cancel();
    m_unzip->deleteLater();
    m_unzip = nullptr;
}

void RepairRun::startUnpacking()
{
    // Judged on the volume the firmware is unpacked to (below the unzip folder).
    if (!UICommonUtils::checkDiskSpace(m_choice.folder, kSpaceNeeded)) {
        removeEmptyFirmwareFolder();
        ask(NoSpaceForUnpacking, {m_choice.folder, QString::number(kSpaceNeeded)});
        emit lead(DeviceInfoStep);
        return;
    }
    m_step = Unpacking;
    setBar(0);
    emit unpackingStarted();

    forgetUnpacking();
    UnzipIpswfileThread* thread = new UnzipIpswfileThread(this);
    m_unzip = thread;
    connect(thread, &UnzipIpswfileThread::unzipFinished, this, [this, thread](int result) {
        if (thread != m_unzip) {
            thread->deleteLater();
            return;
        }
        onUnpackingFinished(result);
    });
    thread->setPaths(m_choice.file, m_choice.folder + QStringLiteral("/unzip"));
    thread->setDeviceInfo(m_choice.deviceName, m_choice.typeKey, m_choice.aNumber, m_choice.version);
    m_unzipTimer->start();
    thread->start();
}

void RepairRun::onUnpackingFinished(int result)
{
    m_unzipTimer->stop();
    const QString folder = m_unzip->destFolder();
    const UnzipIpswfileThread::Mismatch mismatch = m_unzip->mismatch();
    const QString foundVersion = m_unzip->firmwareVersion();
    // The signal comes as the run ends; the thread is deleted once it has.
    m_unzip->deleteLater();
    m_unzip = nullptr;
    m_unpackFolders << folder;

    if (result == UnzipIpswfileThread::UnzipOk) {
        if (m_context.runStopped())
            return;
        emit unpackingDone();
        setBar(20);
        startRestoreProgram(folder);
        return;
    }
    emit unpackingEnded();
    // A refused or stopped unpacking leaves no empty firmware folder behind
    // (a user's own file never had anything else in it).
    removeEmptyFirmwareFolder();
    if (m_context.runStopped())
        return;
    const bool own = m_ownFirmware && !m_choice.selected.isEmpty();
    m_choice.selected.clear();
    if (result == UnzipIpswfileThread::UnzipMismatch) {
        m_error = MismatchError;
        // A file of the user's: say what is wrong with it and what the device
        // needs instead.
        if (own && mismatch == UnzipIpswfileThread::NotFirmware)
            ask(SelectedNotFirmware, {m_choice.version, m_choice.deviceType});
        else if (own && mismatch == UnzipIpswfileThread::OtherDevice)
            ask(SelectedOtherDevice, {m_choice.version, m_choice.deviceType});
        else if (own && mismatch == UnzipIpswfileThread::OtherVersion)
            ask(SelectedOtherVersion, {foundVersion, m_choice.version, m_choice.deviceType});
        else
            ask(FirmwareMismatch);
        emit lead(DeviceInfoStep);
        return;
    }
    ask(own && result == UnzipIpswfileThread::UnzipFailed ? SelectedDamaged : FirmwareDamaged);
    m_step = Failed;
    m_error = RepairError;
    m_advice = RetryAdvice;
    emit failed();
}

// ---------------------------------------------------------------- the restore program

void RepairRun::restoreFailed()
{
    m_error = RepairError;
    m_step = Failed;
    m_advice = RetryAdvice;
    emit failed();
}

void RepairRun::startRestoreProgram(const QString& unpackFolder)
{
    CDevice* device = m_context.runDevice();
    if (!device || !device->currentDevice()) {
        restoreFailed();
        return;
    }
    m_unpackFolder = unpackFolder;
    if (JxSettings::instance()->value(SettingKeys::NetworkNoticeShown) != 1) {
        // The notice is answered before the program starts; the device and
        // the job are looked at again then.
        ask(KeepOnline);
        return;
    }
    startProcess(unpackFolder);
}

void RepairRun::startProcess(const QString& unpackFolder)
{
    CDevice* device = m_context.runDevice();
    if (!device || !device->currentDevice()) {
        restoreFailed();
        return;
    }
    if (!m_advanced) {
        // The standard mode keeps the device's data: the firmware is made
        // an update rather than an erase.
        const int result = device->fixupIpsw(unpackFolder);
        if (result < 0) {
            Log("iOSFIX", 2, "fix failed %d", result);
            restoreFailed();
            return;
        }
    }
    const QString program = restoreProgram();
    if (!QFileInfo(program).isFile()) {
        Log("FIXIOS", 2, "firmware-restore program missing: %s", program.toLocal8Bit().constData());
        restoreFailed();
        return;
    }
    m_step = Repairing;
    emit restoreStarted();
    setBar(qMax(m_bar, 20));
    const QStringList arguments{QString::number(device->deviceECID(device->currentDevice())), unpackFolder,
                                QStringLiteral("30")};
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
    }
    // The restore program (and the restore tool it runs) ends with this
    // program: no restore goes on unwatched.
    m_process = new ChildProcess(this);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &RepairRun::onRestoreFinished);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &RepairRun::onRestoreOutput);
    // Its messages (and those of the tool it runs) go to the same log,
    // never piling up unread.
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        if (m_process)
            appendRepairLog(m_process->readAllStandardError());
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || sender() != m_process)
            return;
        Log("FIXIOS", 2, "m_pRestoreProcess->waitForStarted failed");
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
        restoreFailed();
    });
    if (!m_startTimer) {
        m_startTimer = new ClockTimer(this);
        m_startTimer->setSingleShot(true);
        connect(m_startTimer, &ClockTimer::timeout, this, [this] {
            if (!m_process || m_process->state() == QProcess::Running)
                return;
            Log("FIXIOS", 2, "m_pRestoreProcess->waitForStarted failed");
            QProcess* late = m_process;
            m_process = nullptr;
            late->disconnect(this);
            late->kill();
            late->deleteLater();
            restoreFailed();
        });
    }
    m_process->start(program, arguments, QIODevice::ReadWrite);
    m_startTimer->start(m_timeouts.restoreStartMs);
}

void RepairRun::appendRepairLog(const QByteArray& bytes)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/logRepair");
    const QFileInfo info(path);
    if (info.exists() && info.size() > kRepairLogLimit) {
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(bytes);
}

void RepairRun::onRestoreOutput()
{
    if (!m_process)
        return;
    const QByteArray bytes = m_process->readAllStandardOutput();
    appendRepairLog(bytes);
    setBar(RestoreProgress::barAfter(bytes, m_bar));
}

void RepairRun::onRestoreFinished()
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process || process != m_process)
        return;
    if (m_context.runStopped() && m_step != Repairing) {
        // The user left the job while it ran; its end shows nothing.
        m_process = nullptr;
        process->disconnect(this);
        process->deleteLater();
        return;
    }
    // A crashed or killed program is a failure whatever its code says.
    const int code = process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
    if (!m_context.runStopped())
        onRestoreOutput(); // output that came with the end
    m_process = nullptr;
    process->disconnect(this);
    process->deleteLater();
    Log("iOSFIX", 1, "fix finished with nEc : %d", code);

    if (code == 0) {
        m_step = Repaired;
        setBar(100);
        emit repaired();
        return;
    }
    if (m_context.runStopped()) {
        m_step = Failed;
        emit failed();
        return;
    }
    m_error = RepairError;
    m_step = Failed;
    // The failed page says what went wrong and what to try; no box repeats it.
    CDevice* device = m_context.runDevice();
    if (!device || !device->currentDevice()) {
        m_advice = ReconnectAndRetry;
    } else if (m_advanced) {
        m_standardFails = 0;
        m_advice = RetryAdvice;
    } else if (m_standardFails < 5) {
        ++m_standardFails;
        m_advice = RetryAdvice;
    } else {
        m_advice = AdvancedAdvice;
    }
    emit failed();
}

// ---------------------------------------------------------------- answers

void RepairRun::answer(Question question, bool accepted, bool checked)
{
    switch (question) {
    case NoSpaceForDownload:
        if (accepted)
            emit lead(RepairAgain);
        else if (m_step == DownloadFailed)
            emit lead(DownloadButtons);
        break;
    case DownloadFailedNetwork:
    case DownloadStalled:
    case DownloadTooLarge:
    case DownloadFailedOther:
    case ChecksumFailed:
        if (m_step != DownloadFailed)
            return; // the user moved on meanwhile
        emit lead(accepted ? RepairAgain : DeviceInfoStep);
        break;
    case ChecksumFailedTwice:
        if (m_step != DownloadFailed)
            return;
        // The chooser opens over the device information, where a cancelled
        // choice leaves Repair and Select at hand.
        emit lead(DeviceInfoStep);
        if (accepted)
            emit lead(SelectFirmware);
        break;
    case DisconnectedAfterDownload: emit lead(RouteByDevice); break;
    case DisconnectedDuringDownload:
        m_downloadQuestionOpen = false;
        // The download may have ended while the question was open; then the
        // run has moved on and stopping means nothing here.
        if (accepted || m_step != Downloading || !m_askedDownload || m_askedDownload != m_download)
            return;
        m_context.setRunStopped(true);
        m_download->cancel();
        emit lead(RouteByDevice);
        break;
    case KeepOnline:
        if (checked)
            JxSettings::instance()->setValue(SettingKeys::NetworkNoticeShown, 1);
        if (m_context.runStopped() || m_step != Unpacking)
            return;
        startProcess(m_unpackFolder);
        break;
    default: break; // told only
    }
}

// ---------------------------------------------------------------- stopping

void RepairRun::cancel()
{
    m_context.setRunStopped(true);
    if (m_download)
        m_download->cancel();
    if (m_unzip)
        m_unzip->cancel();
}

void RepairRun::stopForHome()
{
    cancel();
    if (m_process) {
        // Asked to end first, so the program can end what it started itself;
        // killed when it does not.
        QPointer<QProcess> process = m_process;
        process->terminate();
        ClockTimer::singleShot(kRestoreStopGraceMs, this, [process] {
            if (process && process->state() != QProcess::NotRunning)
                process->kill();
        });
    }
}

void RepairRun::release()
{
    if (m_download) {
        m_download->disconnect(this);
        delete m_download; // stops its transfer, which ends alone
        m_download = nullptr;
    }
    if (m_unzip) {
        UnzipIpswfileThread* thread = m_unzip;
        m_unzip = nullptr;
        thread->disconnect(this);
        // Cancelled; its work ends alone, counted by Async::running() until
        // it has (the program's end waits for that).
        delete thread;
    }
    if (m_process) {
        QProcess* process = m_process;
        m_process = nullptr;
        process->disconnect(this);
        // Ended without waiting for it here: asked first, killed after a
        // grace. It outlives the run (the application owns it) and deletes
        // itself once ended; at the program's end Qt ends whatever is left.
        process->setParent(QCoreApplication::instance());
        QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                         &QObject::deleteLater);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            process->terminate();
            QPointer<QProcess> guard(process);
            ClockTimer::singleShot(kRestoreEndGraceMs, process, [guard] {
                if (guard && guard->state() != QProcess::NotRunning)
                    guard->kill();
            });
        }
    }
    if (m_catalogueCheck) {
        FirmwareCatalogueCheck* check = m_catalogueCheck;
        m_catalogueCheck = nullptr;
        check->disconnect(this);
        check->stop();
        delete check;
    }
}

// ---------------------------------------------------------------- catalogue check

bool RepairRun::startCatalogueCheck(const QString& report, const QString& workFolder)
{
    if (report.isEmpty() || m_catalogueCheck || !m_catalogue)
        return false;
    m_catalogueCheck = new FirmwareCatalogueCheck(this);
    connect(m_catalogueCheck, &FirmwareCatalogueCheck::finished, this, [this](const QString& path) {
        if (!m_catalogueCheck)
            return;
        m_catalogueCheck->deleteLater();
        m_catalogueCheck = nullptr;
        emit catalogueChecked(path);
    });
    m_catalogueCheck->start(m_catalogue->urlHashMap(), report, workFolder);
    return true;
}

void RepairRun::stopCatalogueCheck()
{
    // Its finished() follows at once, with the report so far.
    if (m_catalogueCheck)
        m_catalogueCheck->stop();
}
