/*
 * Draws column and row lines straight onto the table's viewport with the colour and horizontal
 * offset held here. The painter opens on the viewport, so drawGrid() must be called from within
 * that viewport's paint event.
 */
#include "GridWdg.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

GridWdg::GridWdg(QWidget* parent)
    : QFrame(parent)
{
}

GridWdg::~GridWdg() = default;

void GridWdg::setTableView(QTableView* table)
{
    m_table = table;
}

void GridWdg::drawGrid()
{
    // Without a skin colour there is no grid of our own (an invalid colour
    // would otherwise draw black lines).
    if (!m_table || !m_table->model() || !m_colorGridLine.isValid())
        return;
    QWidget* vp = m_table->viewport();
    QPainter painter(vp);
    painter.setPen(QPen(m_colorGridLine));
    const int w = vp->width();
    const int h = vp->height();
    QAbstractItemModel* model = m_table->model();
    const QModelIndex root = m_table->rootIndex();

    const int columns = model->columnCount(root);
    for (int c = 0; c < columns; ++c) {
        const int x = m_table->horizontalHeader()->sectionViewportPosition(c);
        if (x != 0)
            painter.drawLine(x + m_xOffset, 0, x + m_xOffset, h);
    }

    const int step = m_table->verticalHeader()->defaultSectionSize();
    const int rows = model->rowCount(root);
    int y = 0;
    // Unscrolled, five rows of 20 in a viewport 130 high draw at 20, 40 and 60 here, and the loop
    // below goes on at 80, 100 and 120.
    if (rows >= 3) {
        for (int r = 1; r <= rows - 2; ++r) {
            y = m_table->verticalHeader()->sectionViewportPosition(r);
            if (y > 0) {
                if (y >= h - 2)
                    return;
                painter.drawLine(0, y, w, y);
            }
        }
    }
    // A step of 0 would never move y on, and the loop would not end.
    if (step <= 0)
        return;
    for (y += step; y < h - 2; y += step) {
        if (y > 0)
            painter.drawLine(0, y, w, y);
    }
}

GridWdg* createGridCarrier(QTableView* table)
{
    auto* grid = new GridWdg(table);
    // The name must be set before polishing, so that a style sheet rule for it matches.
    grid->setObjectName(QStringLiteral("frmGridWdg"));
    grid->setTableView(table);
    grid->ensurePolished();
    grid->hide();
    grid->setAttribute(Qt::WA_TransparentForMouseEvents);
    return grid;
}
