/*
 * QTableView paints first; then the decoration paints with the row count under the root index, 0
 * without a model.
 */
#include "CustomTableView.h"

CustomTableView::CustomTableView(QWidget* parent)
    : QTableView(parent)
    , m_decoration(this)
{
}

CustomTableView::~CustomTableView() = default;

void CustomTableView::needUpdateGrid()
{
    viewport()->update();
}

void CustomTableView::paintEvent(QPaintEvent* e)
{
    QTableView::paintEvent(e);
    m_decoration.paint(model() ? model()->rowCount(rootIndex()) : 0);
}
