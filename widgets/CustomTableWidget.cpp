/*
 * QTableWidget paints its items first, and the decoration then paints with the table's current row
 * count.
 */
#include "CustomTableWidget.h"

CustomTableWidget::CustomTableWidget(QWidget* parent)
    : QTableWidget(parent)
    , m_decoration(this)
{
}

CustomTableWidget::~CustomTableWidget() = default;

void CustomTableWidget::needUpdateGrid()
{
    viewport()->update();
}

void CustomTableWidget::paintEvent(QPaintEvent* e)
{
    QTableWidget::paintEvent(e);
    m_decoration.paint(rowCount());
}
