#include "BackupRestore.h"

#include "DataTypeId.h"
#include "DeviceBackend.h"
#include "ExportFormats.h"
#include "Log.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"

#include <QDateTime>
#include <QHash>

namespace {
const char kTag[] = "Backup";
const int kProgressMax = 1000;

DeviceRecord recordOf(VqContactItem* item)
{
    return BackupRestore::contactRecord(item);
}

DeviceRecord recordOf(VqNoteItem* item)
{
    return BackupRestore::noteRecord(item);
}

// Two records are the same when everything a device gets of them is.
QString identityOf(const DeviceRecord& r)
{
    const QChar sep(0x1f);
    return QString::number(int(r.kind)) + sep + r.title + sep + r.body + sep
        + r.created.toString(Qt::ISODateWithMs) + sep + r.modified.toString(Qt::ISODateWithMs);
}

BackupRestore::Error errorOf(RecordWriteResult r)
{
    switch (r) {
    case RecordWriteResult::OK: return BackupRestore::NoError;
    case RecordWriteResult::DeviceGone: return BackupRestore::DeviceGone;
    case RecordWriteResult::NotTrusted: return BackupRestore::NotTrusted;
    case RecordWriteResult::Locked: return BackupRestore::Locked;
    case RecordWriteResult::NotSupported: return BackupRestore::NotSupported;
    case RecordWriteResult::Fail: break;
    }
    return BackupRestore::Failed;
}

// The marked items of the kinds asked for; only contacts and notes can go
// to a device.
void markedItems(VqBackup* store, const QSet<int>& types, QList<VqContactItem*>* contacts,
                 QList<VqNoteItem*>* notes)
{
    if (types.contains(DT_Contact))
        if (VqData* data = store->getVqData(DT_Contact))
            for (VqAbstractItem* item : data->recoverItems())
                if (auto* c = dynamic_cast<VqContactItem*>(item))
                    *contacts << c;
    if (types.contains(DT_Note))
        if (VqData* data = store->getVqData(DT_Note))
            for (VqAbstractItem* item : data->recoverItems())
                if (auto* n = dynamic_cast<VqNoteItem*>(item))
                    *notes << n;
}

// A restore that failed part way (or was stopped) left records on the
// device, and a device may even keep the record whose write it reported as
// failed. Running it again must not add them a second time: each record the
// device holds already stands for one of ours, counted as restored without
// being written. How often the device holds each record.
RecordWriteResult heldOnDevice(DeviceRecordWriter& writer, QHash<QString, int>* onDevice)
{
    QList<DeviceRecord> held;
    const RecordWriteResult r = writer.heldRecords(&held);
    for (const DeviceRecord& h : held)
        ++(*onDevice)[identityOf(h)];
    return r;
}
} // namespace

BackupRestore::BackupRestore() = default;
BackupRestore::~BackupRestore() = default;

void BackupRestore::setFunProgress(void* owner, ProgressFn callback)
{
    m_owner = owner;
    m_callback = callback;
}

void BackupRestore::setDevice(void* handle, std::shared_ptr<DeviceRecordWriter> writer)
{
    m_handle = handle;
    m_writer = std::move(writer);
}

bool BackupRestore::progress(int value) const
{
    return m_callback && m_callback(m_owner, value);
}

DeviceRecord BackupRestore::contactRecord(const VqContactItem* item)
{
    DeviceRecord r;
    r.kind = DeviceRecord::Contact;
    r.title = item->value(0);
    // The same vCard 3.0 as a recovery to the computer writes; a card
    // without a name shows what the list showed.
    VqContactPrivate empty;
    const VqContactPrivate* c = item->detailContent() ? item->detailContent() : &empty;
    r.body = QString::fromUtf8(ExportFormats::vCard(c, r.title));
    return r;
}

DeviceRecord BackupRestore::noteRecord(VqNoteItem* item)
{
    DeviceRecord r;
    r.kind = DeviceRecord::Note;
    r.title = item->value(0);
    r.body = item->value(4);
    r.created = item->sortValue(1).toDateTime();
    r.modified = item->sortValue(2).toDateTime();
    return r;
}

bool BackupRestore::restore(QList<int>& restoredTypes, int& contacts, int& notes, bool& stopped, VqBackup* store,
                            const QSet<int>& types, void* handle)
{
    restoredTypes.clear();
    contacts = 0;
    notes = 0;
    stopped = false;
    m_error = NoError;
    m_alreadyThere = 0;
    if (!store) {
        m_error = Failed;
        return false;
    }

    QList<VqContactItem*> contactItems;
    QList<VqNoteItem*> noteItems;
    markedItems(store, types, &contactItems, &noteItems);
    const int total = contactItems.size() + noteItems.size();

    auto fail = [this](Error e) {
        m_error = e;
        Log(kTag, 2, "restore to device ended: error %d", int(e));
        return false;
    };
    if (!m_writer || handle != m_handle)
        return fail(DeviceGone);
    if (progress(0)) {
        stopped = true;
        return fail(Stopped);
    }
    RecordWriteResult r = m_writer->begin(contactItems.size(), noteItems.size());
    if (r != RecordWriteResult::OK)
        return fail(errorOf(r));

    QHash<QString, int> onDevice;
    r = heldOnDevice(*m_writer, &onDevice);
    if (r != RecordWriteResult::OK)
        return fail(errorOf(r));
    int skipped = 0;

    int done = 0;
    auto writeAll = [&](const auto& items, int& count, int type) -> bool {
        for (auto* item : items) {
            const DeviceRecord record = recordOf(item);
            auto there = onDevice.find(identityOf(record));
            if (there != onDevice.end() && there.value() > 0) {
                --there.value();
                ++skipped;
                m_alreadyThere = skipped;
            } else {
                r = m_writer->write(record);
                if (r != RecordWriteResult::OK) {
                    fail(errorOf(r));
                    return false;
                }
            }
            ++count;
            ++done;
            if (progress(int(qint64(done) * kProgressMax / total))) {
                // What is on the device stays there; the session is closed.
                m_writer->finish();
                stopped = true;
                fail(Stopped);
                return false;
            }
        }
        if (!items.isEmpty())
            restoredTypes << type;
        return true;
    };
    if (!writeAll(contactItems, contacts, DT_Contact) || !writeAll(noteItems, notes, DT_Note))
        return false;
    r = m_writer->finish();
    if (r != RecordWriteResult::OK) {
        restoredTypes.clear();
        return fail(errorOf(r));
    }
    progress(kProgressMax);
    Log(kTag, 1, "restored to device: %d contact(s), %d note(s), %d of them there already", contacts, notes,
        skipped);
    return true;
}
