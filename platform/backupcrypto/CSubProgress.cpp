/*
 * Turns a child's steps into its weighted share of a parent's progress, passing on only what the
 * running total adds beyond the units already delivered.
 */
#include "CIProgressCallback.h"

#include <algorithm>

CSubProgress::CSubProgress(CIProgressCallback* parent, double weight)
    : m_parent(parent), m_weight(weight < 0 ? 0 : weight), m_range(int(weight < 0 ? 0 : weight))
{
}

void CSubProgress::setRange(int max)
{
    m_range = max < 0 ? 0 : max;
}

int CSubProgress::range() const
{
    return m_range;
}

bool CSubProgress::advance(double step)
{
    if (step > 0)
        m_done += step;
    // Scale onto the weight; a child without a range reports nothing but can
    // still be stopped.
    double target = m_range > 0 ? std::min(m_done, double(m_range)) * m_weight / m_range : 0.0;
    target = std::min(target, m_weight);
    // With weight 10 and range 200, 50 steps done give target 2.5; if 2 were delivered, 0.5 goes
    // up. Raising the range midway can make this negative, and nothing is taken back.
    const double delta = target - m_delivered;
    if (delta > 0)
        m_delivered = target;
    if (!m_parent)
        return true;
    return m_parent->advance(delta > 0 ? delta : 0.0);
}

bool CSubProgress::finish()
{
    const double rest = m_weight - m_delivered;
    m_delivered = m_weight;
    m_done = m_range;
    if (m_parent && rest > 0)
        m_parent->advance(rest);
    return true;
}
