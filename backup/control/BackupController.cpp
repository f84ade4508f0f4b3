#include "BackupController.h"

#include "Clock.h"
#include "Job.h"
#include "PreferenceData.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace {
// A copy into the folder changes it many times: the list is read again once
// it has been quiet this long.
constexpr int kSettleMs = 500;
// An unreadable file changed this recently is read again after kRecheckMs
// (a folder is not told when a file in it is written to).
constexpr int kYoungSecs = 60;
constexpr int kRecheckMs = 3000;
} // namespace

BackupController::BackupController(const QString& backupFolder, QObject* parent)
    : QObject(parent)
    , m_manager(std::make_shared<BRBackupManage>())
    , m_loadJob(new Job(this))
    , m_packJob(new Job(this))
    , m_unpackJob(new Job(this))
{
    connect(m_packJob, &Job::progressChanged, this, [this](qint64 value, qint64) { emit packProgress(int(value)); });
    connect(m_unpackJob, &Job::progressChanged, this, [this](qint64 value, qint64) {
        emit unpackProgress(int(value));
        if (m_unpackStopped) {
            m_unpackJob->stop();
            m_state = Idle;
        }
    });
    m_settle = new ClockTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &ClockTimer::timeout, this, &BackupController::onWatchedFolderChanged);
    // The backup folder is where the list is read from.
    m_manager->appendbackupPrePath(backupFolder);
    // The program starts here with no opening running: what a killed one
    // left in the working folder goes (an opening of another copy of the
    // program still holds its files and keeps them).
    const QString workFolder = PreferenceData::instance()->tmpFolder() + "/tmp/Backup";
    m_loadJob->start(
        [manager = m_manager, workFolder](JobControl&) {
            BRBackupManage::removeStaleUnpacking(workFolder);
            return BackupWork::loadList(manager);
        },
        [this](const QString&) {
            // Files that could not be read are rows of the list,
            // marked so: the answer's text is not shown.
            m_listLoaded = true;
            emit listRead();
            startPackingIfDue();
        });
}

BackupController::~BackupController()
{
    // The work holds its own share of the manager: let go of, it stops and
    // ends alone (the end of the program waits for it a bounded time, so a
    // stopped packing removes its half file).
    for (Job* job : {m_packJob, m_unpackJob, m_loadJob})
        job->release();
    m_listJob.release();
    m_passwordCheck.release();
}

// ------------------------------------------------------------- the list

int BackupController::indexOfPath(const QString& path) const
{
    const QList<BRBackupInfo> list = m_manager->backups();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).filePath == path)
            return i;
    }
    return -1;
}

void BackupController::refreshSnapshot()
{
    const QList<BRBackupInfo> list = m_manager->backups();
    m_count = list.size();
    m_haveNewest = !list.isEmpty();
    if (m_haveNewest) {
        m_newestName = list.last().deviceName;
        m_newestSize = list.last().fileSize;   // as the list shows it
    }
}

void BackupController::watchFolder(const QString& folder)
{
    const QString abs = QFileInfo(folder).absoluteFilePath();
    if (abs == m_watchedFolder && m_watcher && m_watcher->directories().contains(abs))
        return;
    const bool moved = !m_watchedFolder.isEmpty() && abs != m_watchedFolder;
    delete m_watcher;
    m_watcher = new QFileSystemWatcher(this);
    m_watchedFolder = abs;
    if (QFileInfo(abs).isDir() && m_watcher->addPath(abs))
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, [this] { m_settle->start(kSettleMs); });
    // Another folder: what it holds is listed too.
    if (moved)
        m_settle->start(kSettleMs);
}

bool BackupController::listIdle() const
{
    return m_listLoaded && !m_listJobPending && !m_checkPending && !isPacking() && !isUnpacking()
        && !m_packAfterLoad && m_state != Packing;
}

void BackupController::onWatchedFolderChanged()
{
    // Packing, opening and reading change or use the list: looked at again
    // once they are done (their own files change the folder too).
    if (!listIdle()) {
        m_settle->start(kSettleMs);
        return;
    }
    scanFolder(m_watchedFolder);
}

bool BackupController::scanFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    if (!m_listLoaded || m_listJobPending)
        return false;   // the loader reads the list now; its end lists the folder
    m_manager->appendbackupPrePath(folder);
    const QStringList unreadableBefore = m_manager->unreadableFiles();
    QStringList known = unreadableBefore;
    for (const BRBackupInfo& info : m_manager->backups())
        known.append(QFileInfo(info.filePath).absoluteFilePath());
    struct Found {
        QStringList added;
        QStringList unreadable;
        QStringList gone;
        // An unreadable file here changed a moment ago: perhaps still being
        // copied, so it is read again a little later.
        bool recent = false;
    };
    std::shared_ptr<BRBackupManage> manager = m_manager;
    m_listJobPending = true;
    // Each file's manifest is read from the file: off this thread.
    m_listJob = Async::run(
        this,
        [manager, folder, known, unreadableBefore](const StopToken& stop) {
            Found found;
            // Listed files of this folder that are no longer there.
            const QString abs = QFileInfo(folder).absoluteFilePath();
            for (const QString& path : known) {
                const QFileInfo fi(path);
                if (fi.absolutePath() == abs && !fi.exists() && !fi.isSymLink())
                    found.gone << path;
            }
            // What a killed packing run left here goes first.
            BRBackupManage::removeStalePartials(folder);
            const QFileInfoList entries = QDir(folder).entryInfoList(
                QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
            for (const QFileInfo& fi : entries) {
                if (stop.stopRequested())
                    break;
                if (fi.isSymLink() || !fi.isFile())
                    continue;
                if (!fi.fileName().endsWith(".data", Qt::CaseInsensitive))
                    continue;
                const bool wasUnreadable = unreadableBefore.contains(fi.absoluteFilePath());
                // A file that could not be read is read again while it is
                // young: a copy into the folder may have finished since.
                const bool young = fi.lastModified().secsTo(QDateTime::currentDateTime()) < kYoungSecs;
                if (known.contains(fi.absoluteFilePath()) && !(wasUnreadable && young))
                    continue;
                if (manager->loadBackupFromZipFile(fi.absoluteFilePath())) {
                    found.added << fi.absoluteFilePath();
                } else {
                    manager->noteUnreadable(fi.absoluteFilePath(), manager->lastWasEarlierFormat());
                    if (!wasUnreadable)
                        found.unreadable << fi.absoluteFilePath();
                    found.recent = found.recent || young;
                }
            }
            return found;
        },
        [this](const Found& found) {
            m_listJobPending = false;
            QList<QPair<QString, int>> forgotten;
            for (const QString& path : found.gone) {
                const int index = m_manager->forgetFile(path);
                if (index >= -1)
                    forgotten.append(qMakePair(path, index));
            }
            if (!found.added.isEmpty() || !forgotten.isEmpty())
                refreshSnapshot();
            if (!forgotten.isEmpty())
                emit filesForgotten(forgotten);
            emit folderScanned(found.added, found.unreadable);
            startPackingIfDue();
            if (found.recent && m_watcher && !m_settle->isActive())
                m_settle->start(kRecheckMs);
        });
    return true;
}

void BackupController::loadPicked(const QString& path)
{
    std::shared_ptr<BRBackupManage> manager = m_manager;
    m_listJobPending = true;
    m_listJob = Async::run(
        this,
        [manager, path](const StopToken&) {
            const bool loaded = manager->loadBackupFromZipFile(path);
            return qMakePair(loaded, loaded ? QString() : manager->lastError());
        },
        [this, path](const QPair<bool, QString>& result) {
            m_listJobPending = false;
            startPackingIfDue();
            if (!result.first) {
                emit pickRefused(result.second);
                return;
            }
            refreshSnapshot();
            emit pickedLoaded(path);
        });
}

int BackupController::remove(const QString& path, QString* error)
{
    const int index = indexOfPath(path);
    const bool ok = index < 0 ? m_manager->removeUnreadableFile(path) : m_manager->removeBackup(index);
    if (!ok) {
        if (error)
            *error = m_manager->lastError();
        return -2;
    }
    if (index >= 0)
        refreshSnapshot();
    return index;
}

// ------------------------------------------------------------- packing

void BackupController::requestPacking(const BackupWork::PackInput& in)
{
    m_pack = in;
    // Reading the list and a packing run both add to the manager's list:
    // packing waits until they have ended.
    if (!m_listLoaded || m_listJobPending) {
        m_packAfterLoad = true;
        return;
    }
    startPacking();
}

void BackupController::startPackingIfDue()
{
    if (m_packAfterLoad && m_state == Packing && m_listLoaded && !m_listJobPending)
        QTimer::singleShot(0, this, &BackupController::startPacking);
}

void BackupController::startPacking()
{
    m_packAfterLoad = false;
    if (m_state != Packing)
        return;   // stopped or left while waiting
    if (m_stopped) {
        emit packingDropped();
        return;
    }
    // An earlier run still ending is let go of: its end changes nothing here.
    m_packJob->release();
    BackupWork::PackInput in = m_pack;
    in.manager = m_manager;
    // The work has its copy; the password stays nowhere else.
    m_pack.password.fill(QChar(0));
    m_pack.password.clear();
    m_packJob->start(
        [in, ask = std::function<void(qint64)>([this](qint64 need) { emit roomNeeded(need); })](JobControl& job) {
            return BackupWork::pack(job, in, ask);
        },
        [this](const BackupWork::PackOutcome& out) { emit packFinished(out.ok, out.error, out.notes); });
}

bool BackupController::isPacking() const
{
    return m_packJob->isRunning();
}

void BackupController::stopPacking()
{
    m_packJob->stop();
}

void BackupController::answerRoom(bool room)
{
    m_packJob->answer(room);
}

// ------------------------------------------------------------- opening

void BackupController::open(int index)
{
    if (m_checkPending)
        return;
    BRBackupInfo* info = m_manager->getBackupInfo(index);
    if (!info)
        return;
    if (!info->encrypted) {
        emit openApproved(index, QString());
        return;
    }
    const QString cached = m_passwords.value(info->filePath);
    if (!cached.isEmpty())
        checkPassword(info->filePath, cached, false);
    else
        emit passwordNeeded(info->filePath, false);
}

void BackupController::checkPassword(const QString& path, const QString& password, bool typed)
{
    BRBackupInfo* record = m_manager->getBackupInfo(indexOfPath(path));
    if (!record)
        return;
    // The key derivation is slow on purpose: it runs off this thread.
    const BRBackupInfo info = *record;
    m_checkPending = true;
    m_passwordCheck = Async::run(
        this, [info, password](const StopToken&) { return BRBackupManage::checkPassword(info, password); },
        [this, info, password, typed](bool right) {
            m_checkPending = false;
            // Deleted meanwhile: nothing to open. Else its index now.
            const int now = indexOfPath(info.filePath);
            if (now < 0)
                return;
            if (right) {
                m_passwords.insert(info.filePath, password);
                emit openApproved(now, password);
            } else if (typed) {
                emit passwordNeeded(info.filePath, true);
            } else {
                // The kept password no longer opens it (the file was replaced).
                m_passwords.remove(info.filePath);
                emit passwordNeeded(info.filePath, false);
            }
        });
}

bool BackupController::openedDetails(const QString& path, QString* version, QString* serial) const
{
    const auto it = m_openedDetails.constFind(path);
    if (it == m_openedDetails.constEnd())
        return false;
    *version = it->first;
    *serial = it->second;
    return true;
}

// ------------------------------------------------------------- unpacking

void BackupController::unpack(int index, const QString& password)
{
    m_state = Unpacking;
    BRBackupInfo* record = m_manager->getBackupInfo(index);
    if (!record)
        return;
    if (m_unpackJob->isRunning()) {
        // A stopped unpacking is still removing what it wrote, in the same
        // folder: this one starts when that has ended.
        m_pendingUnpack = *record;
        m_pendingPassword = password;
        m_unpackPending = true;
        return;
    }
    startUnpack(*record, password);
}

void BackupController::startUnpack(const BRBackupInfo& info, const QString& password)
{
    m_unpackStopped = false;
    m_state = Unpacking;
    BackupWork::UnpackInput in;
    in.info = info;
    in.destFolder = PreferenceData::instance()->tmpFolder() + "/tmp/Backup/" + info.id;
    in.password = password;
    in.onReport = m_unpackReportHook;
    m_unpackJob->start([in](JobControl& job) { return BackupWork::unpack(job, in); },
                       [this](const BackupWork::UnpackOutcome& out) { onUnpackDone(out); });
}

bool BackupController::isUnpacking() const
{
    return m_unpackJob->isRunning();
}

void BackupController::pauseUnpacking()
{
    m_unpackJob->pause();
}

void BackupController::resumeUnpacking()
{
    m_unpackJob->resume();
}

void BackupController::stopUnpacking()
{
    m_unpackStopped = true;
    m_unpackJob->stop();
}

void BackupController::onUnpackDone(const BackupWork::UnpackOutcome& out)
{
    m_lastUnpackOk = out.ok;
    if (m_unpackPending) {
        // The stopped run has cleaned up; the opening asked for meanwhile starts.
        m_unpackPending = false;
        QString password = m_pendingPassword;
        m_pendingPassword.fill(QChar(0));
        m_pendingPassword.clear();
        startUnpack(m_pendingUnpack, password);
        return;
    }
    if (m_unpackStopped) {
        m_state = Idle;
        return;
    }
    m_state = Idle;
    QString view;
    if (out.ok && QFileInfo(out.destFolder).isDir()) {
        view = out.destFolder;
        const QFileInfoList entries = QDir(out.destFolder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        // Counting "." and "..": a folder with at most two entries of its own
        // holds the backup in its first sub-folder.
        if (entries.size() + 2 <= 4) {
            for (const QFileInfo& fi : entries) {
                if (fi.isDir() && !fi.isSymLink()) {
                    view = fi.absoluteFilePath();
                    break;
                }
            }
        }
        if (out.info.encrypted)
            m_openedDetails.insert(out.info.filePath, qMakePair(out.info.iOSVersion, out.info.serialNumber));
    }
    emit unpackFinished(out.ok, out.error, view, out.info);
}
