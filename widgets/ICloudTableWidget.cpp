#include "ICloudTableWidget.h"

#include <QMouseEvent>

ICloudTableWidget::ICloudTableWidget(QWidget* parent)
    : CustomTableWidget(parent)
{
}

ICloudTableWidget::~ICloudTableWidget() = default;

void ICloudTableWidget::setActionColumn(int column)
{
    m_actionColumn = column;
    setMouseTracking(true);
}

void ICloudTableWidget::mouseMoveEvent(QMouseEvent* event)
{
    const bool over = m_actionColumn >= 0 && columnAt(event->pos().x()) == m_actionColumn
        && rowAt(event->pos().y()) >= 0;
    viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    CustomTableWidget::mouseMoveEvent(event);
}

void ICloudTableWidget::leaveEvent(QEvent* event)
{
    viewport()->unsetCursor();
    CustomTableWidget::leaveEvent(event);
}
