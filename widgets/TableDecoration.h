#pragma once
// What the custom table view and the custom item table share: the skin's own
// grid lines (drawn by a GridWdg carrier) and a centred tip over the whole
// table while it has no rows. The table owns one and calls paint() after its
// own painting.

#include <QString>

class GridWdg;
class QLabel;
class QTableView;

class TableDecoration {
public:
    explicit TableDecoration(QTableView* table);

    void setTipText(const QString& text);
    QString tipText() const { return m_tipText; }
    // A disabled tip stays hidden even over an empty table.
    void setTipEnabled(bool enabled) { m_tipEnabled = enabled; }
    GridWdg* grid() const { return m_grid; }

    // Grid lines, then the tip when it is due for a table of that many rows.
    void paint(int rows);

private:
    QTableView* m_table;
    QLabel* m_tip;
    GridWdg* m_grid;
    QString m_tipText;
    bool m_tipEnabled = true;
};
