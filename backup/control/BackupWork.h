#pragma once
// The long work of the backup page, each a function run as a Job's work:
// packing a device backup into a local file, reading the list of local
// backups, unpacking one for the review. Each owns what it reads (a share
// of a manager and copies of its inputs), so a run its page has let go of
// ends alone and writes into nothing of the page's.

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "BRBackupManage.h"

class JobControl;

namespace BackupWork {

// Progress of packing and unpacking, in the manager's own units.
constexpr int kProgressRange = 1000;

struct PackInput
{
    std::shared_ptr<BRBackupManage> manager;
    QString source;       // the device backup folder
    QString saveFolder;   // where the ".data" file goes
    QString tempFolder;
    bool encrypt = false;
    QString password;
    QSet<int> types;
    // The source is a device backup made for this packing alone: removed
    // once the packing has ended, whatever its end.
    bool removeSource = false;
};

struct PackOutcome
{
    bool ok = false;
    bool stopped = false;
    QString error;
    // Files kept although they could not be sorted by kind.
    QStringList notes;
};

// Packs the chosen kinds. When the save folder lacks room, `askRoom(need)`
// runs on the owner's thread (through JobControl::ask) and the packing holds
// until Job::answer(true) (room made: go on) or a stop or answer(false).
PackOutcome pack(JobControl& job, PackInput in, std::function<void(qint64 need)> askRoom);

// Bytes the newest record of `manager` (the backup being packed) still needs
// in its save folder, with a margin.
qint64 roomNeededForNewest(const BRBackupManage& manager);

// Reads the list of local backups of the manager's folders; the files that
// could not be read are named in the answer (empty when all were read).
QString loadList(const std::shared_ptr<BRBackupManage>& manager);

struct UnpackInput
{
    BRBackupInfo info;
    QString destFolder;
    QString password;
    // Called on the work's thread after each report, before the pause
    // point; lets a test hold the work at a known step.
    std::function<void(JobControl&)> onReport;
};

struct UnpackOutcome
{
    bool ok = false;
    QString error;
    QString destFolder;
    // As opened: what a password kept from the list (the kinds of data, the
    // iOS version and serial number) is filled in.
    BRBackupInfo info;
};

// Unpacks one local backup into `destFolder` (emptied first: it is this
// program's own temporary folder). Holds while the job is paused.
UnpackOutcome unpack(JobControl& job, UnpackInput in);

} // namespace BackupWork
