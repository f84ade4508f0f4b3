/*
 * Keeps a byte count and a last-use number for the thumbnails registered by file rows, all under
 * one mutex. Adding or touching a row raises a shared clock, and trim() drops the rows with the
 * lowest numbers. Replaced pictures wait in a separate list until trim() frees them.
 */
#include "VqThumbnailCache.h"

#include "VqFileItem.h"

#include <QImage>

#include <algorithm>

VqThumbnailCache* VqThumbnailCache::instance()
{
    static VqThumbnailCache cache;
    return &cache;
}

void VqThumbnailCache::setBudgetBytes(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    // A negative budget becomes 0. Nothing is dropped here; the new value counts from the next
    // trim().
    m_budget = qMax<qint64>(0, bytes);
}

qint64 VqThumbnailCache::budgetBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_budget;
}

qint64 VqThumbnailCache::usedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_used;
}

int VqThumbnailCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

void VqThumbnailCache::add(VqFileItem* item, const QImage* image)
{
    QMutexLocker lock(&m_mutex);
    // A new entry starts at 0 bytes, so the subtraction also suits replacements: going from 1000
    // to 3000 bytes adds 2000.
    Entry& e = m_entries[item];
    m_used -= e.bytes;
    e.bytes = image->sizeInBytes() + qint64(sizeof(QImage)) + 64;
    e.lastUse = ++m_clock;
    m_used += e.bytes;
}

void VqThumbnailCache::retire(QImage* image)
{
    QMutexLocker lock(&m_mutex);
    m_retired.append(image);
}

void VqThumbnailCache::forget(VqFileItem* item)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(item);
    if (it != m_entries.end()) {
        m_used -= it->bytes;
        m_entries.erase(it);
    }
}

void VqThumbnailCache::touch(VqFileItem* item)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(item);
    if (it != m_entries.end())
        it->lastUse = ++m_clock;
}

void VqThumbnailCache::trim()
{
    QVector<QImage*> retired;
    {
        QMutexLocker lock(&m_mutex);
        retired.swap(m_retired);
        if (m_used > m_budget) {
            // Drop down to 90% of the budget so that trimming stays rare.
            const qint64 target = m_budget - m_budget / 10;
            QVector<QPair<quint64, VqFileItem*>> order;
            order.reserve(m_entries.size());
            for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
                order.append(qMakePair(it->lastUse, it.key()));
            // Oldest use comes first; the clock gives no two entries the same number.
            std::sort(order.begin(), order.end());
            for (const auto& p : order) {
                if (m_used <= target)
                    break;
                VqFileItem* item = p.second;
                // Not yet published by its loader: leave it alone.
                if (!item->thumbnailLoaded())
                    continue;
                // The charge is read before the entry is removed, since a lookup afterwards would
                // give 0. Rows skipped above stay counted, so usage may end above the target.
                m_used -= m_entries.value(item).bytes;
                m_entries.remove(item);
                item->evictThumbnail();
            }
        }
    }
    // Freed after the lock is released, so other threads need not wait for the deletions.
    qDeleteAll(retired);
}
