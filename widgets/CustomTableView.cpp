#include "CustomTableView.h"

#include "GridWdg.h"

#include <QLabel>

QLabel* createTableTip(QWidget* table)
{
    auto* tip = new QLabel(table);
    tip->setObjectName(QStringLiteral("lblTableWidgetTip"));
    tip->setAlignment(Qt::AlignCenter);
    tip->hide();
    return tip;
}

void updateTableTip(QWidget* table, QLabel* tip, bool due)
{
    if (!due) {
        if (tip->isVisible())
            tip->hide();
        return;
    }
    // Only touch the label when something changes: showing or raising it
    // schedules another paint of the table.
    if (!tip->isVisible() || tip->geometry() != table->rect()) {
        tip->setGeometry(table->rect());
        tip->show();
        tip->raise();
    }
}

CustomTableView::CustomTableView(QWidget* parent)
    : QTableView(parent)
    , m_tip(createTableTip(this))
    , m_grid(createGridCarrier(this))
{
}

CustomTableView::~CustomTableView() = default;

void CustomTableView::setTipText(const QString& text)
{
    m_tipText = text;
    m_tip->setText(text);
}

void CustomTableView::setTipEnabled(bool enabled)
{
    m_tipEnabled = enabled;
}

void CustomTableView::needUpdateGrid()
{
    viewport()->update();
}

void CustomTableView::paintEvent(QPaintEvent* e)
{
    QTableView::paintEvent(e);
    m_grid->drawGrid();
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    updateTableTip(this, m_tip, rows == 0 && !m_tipText.isEmpty() && m_tipEnabled);
}
