#include "FileLookAhead.h"

#include "CiTunesBackup.h"

namespace Collect {

FileLookAhead::FileLookAhead(CollectContext& ctx, const QVector<const BackupFileEntry*>& entries) : m_ctx(ctx)
{
    if (ctx.backup().isEncrypted())
        return;
    m_entries.reserve(entries.size());
    m_index.reserve(entries.size());
    for (const BackupFileEntry* e : entries)
        if (m_index.insert(e, m_entries.size()))
            m_entries.append(e);
    if (m_entries.size() < 2)
        return;
    m_slots.resize(size_t(m_entries.size()));
    // No lead limit: the rows may ask in another order than the list's, and
    // a slot is small.
    m_work.reset(new OrderedWork(
        m_entries.size(),
        [this](int i, int) {
            Slot& s = m_slots[size_t(i)];
            s.path = m_ctx.plainFile(*m_entries.at(i), &s.size, &s.result);
        },
        m_entries.size()));
}

FileLookAhead::~FileLookAhead() = default;

QString FileLookAhead::localFile(const BackupFileEntry& entry, qint64* size)
{
    const int at = m_work ? m_index.find(&entry) : -1;
    if (at < 0)
        return m_ctx.localFile(entry, size);
    m_work->waitFor(at);
    const Slot& s = m_slots[size_t(at)];
    if (s.result != CiTunesBackup::ExtractResult::Ok || s.path.isEmpty()) {
        // Missing, refused or unsafe: recorded as localFile() records it.
        m_ctx.reportHead(entry, s.result);
        if (size)
            *size = -1;
        return QString();
    }
    if (size)
        *size = s.size;
    return s.path;
}

} // namespace Collect
