#pragma once
// Memory budget of the loaded thumbnails of all file rows. Loader threads
// register the thumbnails they set; the user-interface thread marks the ones
// it paints and trims the least recently painted ones when the budget is
// exceeded. Trimming runs only in the user-interface thread (the one that
// paints), so a picture is never freed while it is being drawn; a trimmed row
// is simply loaded again when it is painted next.

#include <QHash>
#include <QMutex>
#include <QVector>

class QImage;
class VqFileItem;

class VqThumbnailCache {
public:
    static VqThumbnailCache* instance();

    void setBudgetBytes(qint64 bytes);
    qint64 budgetBytes() const;
    qint64 usedBytes() const;
    int count() const;

    // Any thread.
    void add(VqFileItem* item, const QImage* image);
    void retire(QImage* image); // freed at the next trim
    void forget(VqFileItem* item);
    // User-interface thread.
    void touch(VqFileItem* item);
    void trim();

private:
    VqThumbnailCache() = default;
    struct Entry {
        qint64 bytes = 0;
        quint64 lastUse = 0;
    };
    mutable QMutex m_mutex;
    QHash<VqFileItem*, Entry> m_entries;
    QVector<QImage*> m_retired;
    qint64 m_used = 0;
    qint64 m_budget = 256LL * 1024 * 1024;
    quint64 m_clock = 0;
};
