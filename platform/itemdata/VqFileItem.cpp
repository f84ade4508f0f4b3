/*
 * Builds file and folder rows and hands thumbnails from the thread that loads them to the one that
 * paints. The picture pointers and the loaded flag are atomics, while the shared cache counts the
 * bytes, so replacing or destroying a row's own picture also updates its cache entry. Folder rows
 * ask their owning VqData for checked state and size when they have one.
 */
#include "VqFileItem.h"

#include "VqData.h"
#include "VqThumbnailCache.h"

VqFileItem::VqFileItem(const QStringList& values, int fileType, const QString& filePath,
                       qint64 size, int flags)
    : VqAbstractItem(values, flags), m_fileType(fileType), m_filePath(filePath)
{
    init(size);
}

VqFileItem::VqFileItem(std::initializer_list<QString> values, int fileType, const QString& filePath,
                       qint64 size, int flags)
    : VqAbstractItem(values, {}, flags), m_fileType(fileType), m_filePath(filePath)
{
    init(size);
}

VqFileItem::VqFileItem(std::initializer_list<QString> values, std::initializer_list<QVariant> sortValues,
                       int fileType, const QString& filePath, qint64 size, int flags)
    : VqAbstractItem(values, sortValues, flags), m_fileType(fileType), m_filePath(filePath)
{
    init(size);
}

void VqFileItem::init(qint64 size)
{
    setSize(size);
    // Other rows keep a null m_children, which the methods below use as their folder test.
    if (m_fileType == Folder)
        m_children = new QVector<VqAbstractItem*>();
}

VqFileItem::~VqFileItem()
{
    // The cache keys its entry by this row's address, so the entry must go before the row does.
    // The default picture is not owned and is left alone.
    if (QImage* img = m_thumb.exchange(nullptr)) {
        VqThumbnailCache::instance()->forget(this);
        delete img;
    }
    if (m_children) {
        qDeleteAll(*m_children);
        delete m_children;
    }
}

QImage* VqFileItem::thumbnail() const
{
    if (QImage* img = m_thumb.load(std::memory_order_acquire))
        return img;
    return m_default.load(std::memory_order_acquire);
}

void VqFileItem::setThumbnail(QImage* image)
{
    QImage* old = m_thumb.exchange(image, std::memory_order_acq_rel);
    VqThumbnailCache* cache = VqThumbnailCache::instance();
    // Setting the same picture again must not retire it, since the row still shows it; add() then
    // just refreshes its entry.
    if (old && old != image) {
        cache->forget(this);
        // The screen may still hold the old address; free it in its thread.
        cache->retire(old);
    }
    if (image)
        cache->add(this, image);
}

void VqFileItem::setThumbnailDefault(QImage* image)
{
    m_default.store(image, std::memory_order_release);
}

void VqFileItem::setThumbnailLoaded(bool loaded)
{
    m_loaded.store(loaded, std::memory_order_release);
}

void VqFileItem::evictThumbnail()
{
    // trim() calls this with the cache mutex held and the entry already removed, so calling
    // forget() here would deadlock.
    m_loaded.store(false, std::memory_order_release);
    delete m_thumb.exchange(nullptr, std::memory_order_acq_rel);
}

bool VqFileItem::flag(int bit) const
{
    // With an owner, a folder's check comes from its VqData; when other bits are asked for too,
    // either answer can make the result true.
    if (m_children && (bit & ItemChecked)) {
        VqData* data = owner();
        if (data)
            return data->folderAllChecked(this) || (VqAbstractItem::flag(bit & ~ItemChecked));
    }
    return VqAbstractItem::flag(bit);
}

void VqFileItem::setFlag(bool on, int bit)
{
    if (m_children && (bit & ItemChecked)) {
        if (VqData* data = owner()) {
            data->setFolderChecked(this, on);
            // VqData has handled the check, so only the remaining bits go to the row itself;
            // ItemChecked alone leaves 0 and ends here.
            bit &= ~ItemChecked;
            if (!bit)
                return;
        }
    }
    VqAbstractItem::setFlag(on, bit);
}

int VqFileItem::subItemCount() const
{
    if (!m_children)
        return 0;
    if (VqData* data = owner())
        return data->folderSize(this);
    return m_children->size();
}
