#pragma once
// Writes the items marked for recovery (VqData::setRecover) of a scan's
// result store into a folder on the PC: media and documents as their
// original files, records in formats other programs open (vCard, CSV, HTML,
// iCalendar, plain text). Runs on a worker thread; reports progress through
// the caller's callback and stops as soon as advance() returns false.

#include <QDir>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

class CIProgressCallback;
class VqBackup;

class CBackupExporter
{
public:
    CBackupExporter();
    ~CBackupExporter();

    // The store comes from a direct scan of a device in scanning mode.
    void setFromDFU(bool fromDFU);
    // The recommendation data asks for contacts in the partner's format too.
    void setExportContactForMirelle(bool on);

    // Writes the marked items of `types` (DataTypeId values) into `folder`.
    // Calls callback->setRange, then advance (stopping when it returns
    // false), then finish. True only when everything marked was written;
    // false on a stop or a failure, with what was written kept and told by
    // the accessors below.
    bool exportBackup(VqBackup* store, const QDir& folder, CIProgressCallback* callback,
                      const QVector<int>& types);

    // The bytes an export of the marked items of `types` would write: the
    // files copied (attachments in their kind's folder and beside their
    // conversation alike) and the pages, tables, cards and calendars made,
    // counted by going through the export without writing anything. Reads
    // no file content, only the sizes of the files to copy. May run on any
    // thread while nothing changes the store. When `stop` is given and set
    // (from another thread) the count ends at the next item or message and
    // returns -1.
    static qint64 requiredBytes(VqBackup* store, const QVector<int>& types,
                                const std::atomic<bool>* stop = nullptr);

    // Why the last export failed (empty after success or a stop).
    QString lastError() const;
    // The last export was stopped through the callback.
    bool wasStopped() const;
    // Files written by the last export, and their bytes.
    int filesWritten() const;
    qint64 bytesWritten() const;
    // Paths of the files written by the last export, in order.
    QStringList writtenFiles() const;
    // The last export stopped because the disk (or the user's quota) was full.
    bool diskWasFull() const;

    // Every write into an output file goes through `hook` when one is set
    // (contract of ::write: bytes written, or -1 with errno); null = ::write.
    using WriteHook = std::function<long(int fd, const char* data, unsigned long size)>;
    void setWriteHook(const WriteHook& hook);

private:
    struct Private;
    Private* d;
};
