#include "BackupWork.h"

#include "Job.h"
#include "OpenedCopy.h"
#include "UICommonUtils.h"

#include <QDir>
#include <QFileInfo>

namespace BackupWork {
namespace {

void wipe(QString& password)
{
    password.fill(QChar(0));
    password.clear();
}

struct PackRun
{
    JobControl* job;
    const PackInput* in;
    const std::function<void(qint64)>* askRoom;
};

bool packProgress(void* owner, int progress, bool checkSpace)
{
    auto* run = static_cast<PackRun*>(owner);
    if (!run)
        return false;
    JobControl& job = *run->job;
    if (checkSpace && !job.stopRequested()) {
        const qint64 need = roomNeededForNewest(*run->in->manager);
        if (need > 0 && !UICommonUtils::checkDiskSpace(run->in->saveFolder, need)) {
            // Holds here, off the interface's thread, until the owner
            // answers: room made (true), or given up (false, or a stop).
            const std::function<void(qint64)> ask = *run->askRoom;
            const std::optional<QVariant> answer = job.ask([ask, need] {
                if (ask)
                    ask(need);
            });
            if (!answer || !answer->toBool()) {
                job.checkpoint();   // a pause holds here too, as at every step
                return true;
            }
        }
    }
    job.setProgress(progress);
    return !job.checkpoint();
}

bool unpackProgress(void* owner, int progress, bool)
{
    auto* run = static_cast<std::pair<JobControl*, const UnpackInput*>*>(owner);
    if (!run)
        return false;
    run->first->setProgress(progress);
    if (run->second->onReport)
        run->second->onReport(*run->first);
    // Paused while the user answers the stop question; a stop ends the pause.
    return !run->first->checkpoint();
}

} // namespace

qint64 roomNeededForNewest(const BRBackupManage& manager)
{
    // The newest record is the backup being made: its manifest and status
    // files and its file list are what the new file will hold.
    const QList<BRBackupInfo> list = manager.backups();
    if (list.isEmpty())
        return 0;
    const BRBackupInfo& info = list.last();
    qint64 need = 0;
    const QDir folder(info.folder);
    if (folder.exists()) {
        const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo& fi : entries) {
            if (fi.fileName().contains("Manifest") || fi.fileName().contains("Status"))
                need += fi.size();
        }
        for (const QString& path : info.files) {
            const QFileInfo fi(folder.filePath(path));
            if (fi.isFile() && !fi.isSymLink())
                need += fi.size();
        }
    }
    return need + 0x100000;
}

PackOutcome pack(JobControl& job, PackInput in, std::function<void(qint64 need)> askRoom)
{
    PackOutcome out;
    if (!in.manager)
        return out;
    job.setRange(kProgressRange);
    PackRun run{&job, &in, &askRoom};
    in.manager->setFunProgress(&run, &packProgress);
    in.manager->setTempFolderPath(in.tempFolder);
    out.ok = in.manager->saveBackup(in.source, in.saveFolder, in.types, in.encrypt,
                                    in.encrypt ? in.password : QString());
    in.manager->setFunProgress(nullptr, nullptr);
    // The password has done its work; it does not stay in memory longer.
    wipe(in.password);
    // A whole copy of the phone: it does not outlive its packing. Never
    // through a link (the removal itself does not follow those inside).
    const QFileInfo source(in.source);
    if (in.removeSource && source.isDir() && !source.isSymLink())
        QDir(in.source).removeRecursively();
    out.stopped = job.stopRequested();
    if (out.ok)
        out.notes = in.manager->lastNotes();
    else
        out.error = in.manager->lastError();
    return out;
}

QString loadList(const std::shared_ptr<BRBackupManage>& manager)
{
    if (manager && !manager->loadBackups())
        return manager->lastError();
    return QString();
}

UnpackOutcome unpack(JobControl& job, UnpackInput in)
{
    UnpackOutcome out;
    out.destFolder = in.destFolder;
    out.info = in.info;
    if (in.info.filePath.trimmed().isEmpty()) {
        wipe(in.password);
        return out;
    }
    // The password first: a wrong one leaves an earlier opening as it was.
    if (in.info.encrypted && !BRBackupManage::checkPassword(in.info, in.password)) {
        wipe(in.password);
        out.error = QObject::tr("The password is incorrect.");
        return out;
    }
    // Held from before the first byte is written until the review has read
    // it, so no start-up of another run takes it for a dead one's.
    QDir().mkpath(QFileInfo(in.destFolder).absolutePath());
    const std::shared_ptr<OpenedCopy> copy = OpenedCopy::hold(in.destFolder);
    if (!copy) {
        wipe(in.password);
        out.error = QObject::tr("The backup is still in use. Please try again in a moment.");
        return out;
    }
    // What an earlier opening of the same backup left in the folder would
    // block the unpacking (nothing is overwritten), so it starts empty.
    QDir dest(in.destFolder);
    if (dest.exists() && !QFileInfo(in.destFolder).isSymLink())
        dest.removeRecursively();
    if (!QDir().mkpath(in.destFolder)) {
        wipe(in.password);
        out.error = QObject::tr("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(in.destFolder));
        return out;
    }
    // A manager of its own: the page's may be packing or listing meanwhile,
    // and the progress callback is per manager.
    BRBackupManage manager;
    job.setRange(kProgressRange);
    std::pair<JobControl*, const UnpackInput*> run{&job, &in};
    manager.setFunProgress(&run, &unpackProgress);
    BRBackupInfo opened;
    out.ok = manager.unZipBackup(&in.info, in.destFolder, in.password, &opened);
    manager.setFunProgress(nullptr, nullptr);
    wipe(in.password);
    if (out.ok) {
        out.info = opened;
        OpenedCopy::keep(copy);
    } else {
        out.error = manager.lastError();
    }
    return out;
}

} // namespace BackupWork
