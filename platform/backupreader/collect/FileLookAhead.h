#pragma once
// The stored files of a kind's recordings looked up on worker threads while
// the scan thread reads the kind's rows: each look at a file (is it there, a
// regular file, its size) is a system call, and a kind of thousands of
// recordings spent most of its time waiting for them one after another. The
// scan thread takes each outcome when it makes the row, and records what is
// missing or damaged then, in its own order, as CollectContext::localFile()
// would have.

#include "Collector.h"
#include "EntryTable.h"

#include <QVector>

#include <memory>
#include <vector>

namespace Collect {

class FileLookAhead
{
public:
    // Starts looking `entries` up (nulls are passed over). An encrypted
    // backup's files are not looked up ahead: localFile() gives them as the
    // context does (decrypted when asked).
    FileLookAhead(CollectContext& ctx, const QVector<const BackupFileEntry*>& entries);
    ~FileLookAhead();
    FileLookAhead(const FileLookAhead&) = delete;
    FileLookAhead& operator=(const FileLookAhead&) = delete;

    // What ctx.localFile(entry, size) gives, recorded the same way; an
    // entry outside the list is looked up here and then.
    QString localFile(const BackupFileEntry& entry, qint64* size);

private:
    struct Slot {
        QString path;
        qint64 size = -1;
        CiTunesBackup::ExtractResult result = CiTunesBackup::ExtractResult::Ok;
    };
    CollectContext& m_ctx;
    QVector<const BackupFileEntry*> m_entries;
    EntryTable m_index;  // entry -> its place in m_entries
    std::vector<Slot> m_slots;
    std::unique_ptr<OrderedWork> m_work;  // last: its workers end before the slots go
};

} // namespace Collect
