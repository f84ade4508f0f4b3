#include "ButtonWithProgress.h"

#include <QPainter>

ButtonWithProgress::ButtonWithProgress(QWidget* parent)
    : QToolButton(parent)
{
}

ButtonWithProgress::~ButtonWithProgress() = default;

void ButtonWithProgress::onSetRange(int nTotal)
{
    m_total = nTotal;
}

void ButtonWithProgress::onSetValue(int nProgress, int nTotal)
{
    m_value = nProgress;
    if (nTotal != 0)
        m_total = nTotal;
}

void ButtonWithProgress::onSetValue(int nProgress)
{
    m_value = nProgress;
}

void ButtonWithProgress::paintEvent(QPaintEvent* e)
{
    QToolButton::paintEvent(e);
    if (m_total == 0)
        return;
    const int span = int((qint64(m_total) - m_value) * 360 / m_total);
    // Nothing left to do: no pie (a zero span would still draw its radius).
    if (span == 0)
        return;
    QPainter painter(this);
    painter.save();
    painter.setBrush(QBrush(m_progressColor));
    painter.setPen(QPen(m_progressColor));
    // From 12 o'clock, counter-clockwise; Qt counts in 1/16 degree.
    painter.drawPie(QRect(0, 0, width(), height()), 90 * 16, span * 16);
    painter.restore();
}
