/*
 * Each paint() draws the grid, then shows or hides a label laid over the table, judging by row
 * count, tip text and the enabled flag.
 */
#include "TableDecoration.h"

#include "GridWdg.h"

#include <QLabel>
#include <QTableView>

TableDecoration::TableDecoration(QTableView* table)
    : m_table(table)
    , m_tip(new QLabel(table))
    , m_grid(createGridCarrier(table))
{
    m_tip->setObjectName(QStringLiteral("lblTableWidgetTip"));
    m_tip->setAlignment(Qt::AlignCenter);
    m_tip->hide();
}

void TableDecoration::setTipText(const QString& text)
{
    m_tipText = text;
    m_tip->setText(text);
}

void TableDecoration::paint(int rows)
{
    m_grid->drawGrid();
    const bool due = rows == 0 && !m_tipText.isEmpty() && m_tipEnabled;
    if (!due) {
        if (m_tip->isVisible())
            m_tip->hide();
        return;
    }
    // Only touch the label when something changes: showing or raising it
    // schedules another paint of the table.
    if (!m_tip->isVisible() || m_tip->geometry() != m_table->rect()) {
        // After a resize the geometries differ, so the label is fitted to the new rect here; the
        // next paint then finds nothing to change.
        m_tip->setGeometry(m_table->rect());
        m_tip->show();
        m_tip->raise();
    }
}
