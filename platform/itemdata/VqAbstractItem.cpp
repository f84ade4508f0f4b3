#include "VqAbstractItem.h"

VqAbstractItem::VqAbstractItem(const QStringList& values, int flags)
    : m_values(values), m_flags(quint32(flags))
{
}

VqAbstractItem::~VqAbstractItem() = default;

QString VqAbstractItem::value(int column) const
{
    return column >= 0 && column < m_values.size() ? m_values.at(column) : QString();
}

void VqAbstractItem::setValue(int column, const QString& text)
{
    if (column < 0)
        return;
    while (m_values.size() <= column)
        m_values.append(QString());
    m_values[column] = text;
}

bool VqAbstractItem::flag(int bit) const
{
    return (m_flags.load(std::memory_order_acquire) & quint32(bit)) != 0;
}

void VqAbstractItem::setFlag(bool on, int bit)
{
    setOwnFlag(on, bit);
}

void VqAbstractItem::setOwnFlag(bool on, int bit)
{
    if (on)
        m_flags.fetch_or(quint32(bit), std::memory_order_acq_rel);
    else
        m_flags.fetch_and(~quint32(bit), std::memory_order_acq_rel);
}

QVariant VqAbstractItem::sortValue(int column) const
{
    return column >= 0 && column < m_sortValues.size() ? m_sortValues.at(column) : QVariant();
}

void VqAbstractItem::setSortValue(int column, const QVariant& value)
{
    if (column < 0)
        return;
    if (m_sortValues.size() <= column)
        m_sortValues.resize(column + 1);
    m_sortValues[column] = value;
}
