#pragma once
// Carrier of the grid properties the skin sets on "frmGridWdg"; it paints
// nothing itself but draws the ruled grid on the viewport of its table.

#include <QColor>
#include <QFrame>

class QTableView;

class GridWdg : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor colorGridLine READ colorGridLine WRITE setColorGridLine)
    Q_PROPERTY(int xOffset READ xOffset WRITE setXOffset)
    Q_PROPERTY(int yOffset READ yOffset WRITE setYOffset)
public:
    explicit GridWdg(QWidget* parent = nullptr);
    ~GridWdg() override;

    void setTableView(QTableView* table);
    QTableView* tableView() const { return m_table; }

    QColor colorGridLine() const { return m_colorGridLine; }
    void setColorGridLine(const QColor& c) { m_colorGridLine = c; }
    int xOffset() const { return m_xOffset; }
    void setXOffset(int x) { m_xOffset = x; }
    int yOffset() const { return m_yOffset; }
    void setYOffset(int y) { m_yOffset = y; }

    // Vertical lines at the column edges, horizontal lines at the row edges
    // and on down to the bottom like ruled paper.
    void drawGrid();

private:
    QTableView* m_table = nullptr;
    QColor m_colorGridLine;
    int m_xOffset = 0;
    int m_yOffset = 0;
};

// Makes a carrier for a table: polished at once (so the skin's values apply)
// and hidden, so it never lies over the table's header and catches clicks.
GridWdg* createGridCarrier(QTableView* table);
