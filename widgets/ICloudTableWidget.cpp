#include "ICloudTableWidget.h"

#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>

ICloudTableWidget::ICloudTableWidget(QWidget* parent)
    : CustomTableWidget(parent)
{
    // Moves without a pressed button must reach mouseMoveEvent, or the
    // hovered row would only change while dragging.
    setMouseTracking(true);
}

ICloudTableWidget::~ICloudTableWidget() = default;

void ICloudTableWidget::setActionColumn(int column)
{
    m_actionColumn = column;
    setMouseTracking(true);
}

void ICloudTableWidget::updateHoveredRow()
{
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex index = indexAt(pos);
    m_hoveredRow = index.row() >= 0 && index.column() >= 0 && index.model() ? index.row() : -1;
}

void ICloudTableWidget::repaintActionCell(int row)
{
    if (!model() || m_actionColumn < 0)
        return;
    const QModelIndex index = model()->index(row, m_actionColumn);
    if (index.isValid())
        update(index);
}

void ICloudTableWidget::mouseMoveEvent(QMouseEvent* event)
{
    const int before = m_hoveredRow;
    updateHoveredRow();
    // The row the mouse left goes back to its status text.
    if (before >= 0 && before != m_hoveredRow)
        repaintActionCell(before);
    if (m_hoveredRow >= 0)
        repaintActionCell(m_hoveredRow);
    const bool over = m_actionColumn >= 0 && columnAt(event->pos().x()) == m_actionColumn
        && rowAt(event->pos().y()) >= 0;
    viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    CustomTableWidget::mouseMoveEvent(event);
}

void ICloudTableWidget::wheelEvent(QWheelEvent* event)
{
    // Scrolling moves other rows under a still mouse: every action cell may
    // change between its status and its button.
    CustomTableWidget::wheelEvent(event);
    updateHoveredRow();
    for (int row = 0; row < rowCount(); ++row)
        repaintActionCell(row);
}

void ICloudTableWidget::leaveEvent(QEvent* event)
{
    const int before = m_hoveredRow;
    m_hoveredRow = -1;
    if (before >= 0)
        repaintActionCell(before);
    viewport()->unsetCursor();
    CustomTableWidget::leaveEvent(event);
}
