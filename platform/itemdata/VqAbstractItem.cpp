/*
 * Keeps a row's texts and sort values in one raw block whose objects are constructed and destroyed
 * by hand. Both arrays are located from the block's start and m_valueCount, so block and counts
 * must change together. Setters grow the block when a column lies past its end, while flags live
 * apart in an atomic.
 */
#include "VqAbstractItem.h"

#include <new>
#include <utility>

// The sort values follow the texts in the same block.
static_assert(sizeof(QString) % alignof(QVariant) == 0, "sort values would be misaligned");

namespace {

void* allocateCells(int values, int sorts)
{
    // An empty row owns no block; deleting its null pointer later does nothing.
    if (values + sorts == 0)
        return nullptr;
    return ::operator new(sizeof(QString) * size_t(values) + sizeof(QVariant) * size_t(sorts));
}

} // namespace

VqAbstractItem::VqAbstractItem(const QStringList& values, int flags)
    : m_flags(quint32(flags))
{
    m_cells = allocateCells(values.size(), 0);
    m_valueCount = values.size();
    QString* t = texts();
    for (const QString& v : values)
        new (t++) QString(v);
}

VqAbstractItem::VqAbstractItem(std::initializer_list<QString> values, std::initializer_list<QVariant> sortValues,
                               int flags)
    : m_flags(quint32(flags))
{
    m_cells = allocateCells(int(values.size()), int(sortValues.size()));
    m_valueCount = int(values.size());
    m_sortCount = int(sortValues.size());
    QString* t = texts();
    for (const QString& v : values)
        new (t++) QString(v);
    // sorts() starts after m_valueCount texts, so that count must be set before this call.
    QVariant* s = sorts();
    for (const QVariant& v : sortValues)
        new (s++) QVariant(v);
}

VqAbstractItem::~VqAbstractItem()
{
    // The block is raw memory to the compiler, so each object needs its destructor called before
    // the block is freed.
    QString* t = texts();
    for (int i = 0; i < m_valueCount; ++i)
        t[i].~QString();
    QVariant* s = sorts();
    for (int i = 0; i < m_sortCount; ++i)
        s[i].~QVariant();
    ::operator delete(m_cells);
}

// Moves every object to a new block, so no other thread may be reading the row's cells meanwhile.
void VqAbstractItem::resize(int values, int sorts)
{
    void* cells = allocateCells(values, sorts);
    QString* oldTexts = texts();
    QVariant* oldSorts = this->sorts();
    QString* t = static_cast<QString*>(cells);
    for (int i = 0; i < values; ++i)
        new (t + i) QString(i < m_valueCount ? std::move(oldTexts[i]) : QString());
    QVariant* s = reinterpret_cast<QVariant*>(t + values);
    for (int i = 0; i < sorts; ++i)
        new (s + i) QVariant(i < m_sortCount ? std::move(oldSorts[i]) : QVariant());
    // Moved-from objects still need destroying.
    for (int i = 0; i < m_valueCount; ++i)
        oldTexts[i].~QString();
    for (int i = 0; i < m_sortCount; ++i)
        oldSorts[i].~QVariant();
    ::operator delete(m_cells);
    // Set last, because the old arrays are found through the old values.
    m_cells = cells;
    m_valueCount = values;
    m_sortCount = sorts;
}

QString VqAbstractItem::value(int column) const
{
    return column >= 0 && column < m_valueCount ? texts()[column] : QString();
}

void VqAbstractItem::setValue(int column, const QString& text)
{
    if (column < 0)
        return;
    // Setting column 4 of a two-text row makes five texts, with columns 2 and 3 empty.
    if (column >= m_valueCount)
        resize(column + 1, m_sortCount);
    texts()[column] = text;
}

bool VqAbstractItem::flag(int bit) const
{
    // With several bits in the mask, one set bit is enough for true.
    return (m_flags.load(std::memory_order_acquire) & quint32(bit)) != 0;
}

void VqAbstractItem::setFlag(bool on, int bit)
{
    setOwnFlag(on, bit);
}

void VqAbstractItem::setOwnFlag(bool on, int bit)
{
    // Atomic read-modify-write, so threads changing different bits do not lose each other's
    // change.
    if (on)
        m_flags.fetch_or(quint32(bit), std::memory_order_acq_rel);
    else
        m_flags.fetch_and(~quint32(bit), std::memory_order_acq_rel);
}

QVariant VqAbstractItem::sortValue(int column) const
{
    return column >= 0 && column < m_sortCount ? sorts()[column] : QVariant();
}

void VqAbstractItem::setSortValue(int column, const QVariant& value)
{
    if (column < 0)
        return;
    // Skipped columns get invalid values and so still sort by their text.
    if (column >= m_sortCount)
        resize(m_valueCount, column + 1);
    sorts()[column] = value;
}
