#include "CustomTableWidget.h"

#include "CustomTableView.h"
#include "GridWdg.h"

#include <QLabel>

CustomTableWidget::CustomTableWidget(QWidget* parent)
    : QTableWidget(parent)
    , m_tip(createTableTip(this))
    , m_grid(createGridCarrier(this))
{
}

CustomTableWidget::~CustomTableWidget() = default;

void CustomTableWidget::setTipText(const QString& text)
{
    m_tipText = text;
    m_tip->setText(text);
}

void CustomTableWidget::setTipEnabled(bool enabled)
{
    m_tipEnabled = enabled;
}

void CustomTableWidget::needUpdateGrid()
{
    viewport()->update();
}

void CustomTableWidget::paintEvent(QPaintEvent* e)
{
    QTableWidget::paintEvent(e);
    m_grid->drawGrid();
    updateTableTip(this, m_tip, rowCount() == 0 && !m_tipText.isEmpty() && m_tipEnabled);
}
