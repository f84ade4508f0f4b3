// Notes: NoteStore.sqlite of the notes group container (iOS 9 and later) and
// the older Library/Notes/notes.sqlite, read through the notes library.

#include "CollectUtil.h"
#include <DataTypeId.h>
#include "Collectors.h"

#include "BackupManifest.h"

#include <IosNote.h>
#include <VqData.h>
#include <VqRecords.h>

namespace Collect {

namespace {

struct Source {
    const char* domain;
    const char* path;
};
const Source kSources[] = {
    {"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"},
    {"HomeDomain", "Library/Notes/notes.sqlite"},
};

} // namespace

qint64 NoteCollector::estimate(CollectContext& ctx) const
{
    qint64 bytes = 0;
    for (const Source& s : kSources)
        bytes += ctx.bytesOf(QLatin1String(s.domain), QLatin1String(s.path));
    return bytes;
}

bool NoteCollector::collect(CollectContext& ctx)
{
    ItemBatch batch(ctx.data(DT_Note));
    ctx.setSteps(2 * int(sizeof(kSources) / sizeof(kSources[0])));
    for (const Source& s : kSources) {
        auto db = openSource(ctx, QLatin1String(s.domain), QLatin1String(s.path));
        if (!ctx.step())
            return false;
        if (!db)
            continue;
        IosNote notes;
        const int r = notes.loadNote(db->filePath());
        if (r == IosNote::LoadDamaged || r == IosNote::LoadNotADatabase)
            ctx.reportDamaged(QLatin1String(s.domain), QLatin1String(s.path));
        if (r != IosNote::LoadOk && r != IosNote::LoadNoNotes)
            continue;
        if (!notes.getCryptedNote().isEmpty() && !ctx.notePasswords().isEmpty())
            notes.unlockWithPasswords(ctx.notePasswords());
        for (const IosNote::Note& n : notes.notes()) {
            const QDateTime created = n.created != 0 ? macTime(n.created) : QDateTime();
            const QDateTime modified = n.modified != 0 ? macTime(n.modified) : QDateTime();
            int flags = 0;
            if (n.deleted)
                flags |= ItemDeleted;
            if (n.locked)
                flags |= ItemLocked;
            auto* item = new VqNoteItem({n.title, timeText(created), timeText(modified), n.folder, n.text}, flags);
            item->setSortValue(1, created);
            item->setSortValue(2, modified);
            batch.add(item);
        }
        // Notes recovered from free pages would join here with the deleted flag.
        if (!ctx.step())
            return false;
    }
    return true;
}

} // namespace Collect
