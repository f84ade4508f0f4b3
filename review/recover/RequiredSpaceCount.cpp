/*
 * Passes the stop flag into the count and tests it again afterwards, so a late stop still
 * suppresses the signal; negative results are dropped.
 */
#include "RequiredSpaceCount.h"

#include "CBackupExporter.h"

RequiredSpaceCount::RequiredSpaceCount(VqBackup* store, const QVector<int>& kinds)
    : m_store(store), m_kinds(kinds)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

RequiredSpaceCount::~RequiredSpaceCount() = default;

void RequiredSpaceCount::run()
{
    const qint64 bytes = CBackupExporter::requiredBytes(m_store, m_kinds, &m_stop);
    if (bytes >= 0 && !m_stop.load())
        emit counted(bytes);
}
