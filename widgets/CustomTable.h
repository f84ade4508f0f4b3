#pragma once
// The tables with the skin's own grid lines and a centred tip over the
// whole table while it has no rows (both from TableDecoration): a view over
// a model and an item-based table, one class each so the skins can tell
// them apart by name.

#include "TableDecoration.h"

#include <QTableView>
#include <QTableWidget>

class GridWdg;

template <typename Table>
class DecoratedTable : public Table {
public:
    explicit DecoratedTable(QWidget* parent) : Table(parent), m_decoration(this) {}

    void setTipText(const QString& text) { m_decoration.setTipText(text); }
    QString tipText() const { return m_decoration.tipText(); }
    void setTipEnabled(bool enabled) { m_decoration.setTipEnabled(enabled); }
    GridWdg* gridWdg() const { return m_decoration.grid(); }
    void needUpdateGrid() { this->viewport()->update(); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        Table::paintEvent(e);
        m_decoration.paint(this->model() ? this->model()->rowCount(this->rootIndex()) : 0);
    }

private:
    TableDecoration m_decoration;
};

class CustomTableView : public DecoratedTable<QTableView> {
    Q_OBJECT
public:
    explicit CustomTableView(QWidget* parent = nullptr) : DecoratedTable(parent) {}
};

class CustomTableWidget : public DecoratedTable<QTableWidget> {
    Q_OBJECT
public:
    explicit CustomTableWidget(QWidget* parent = nullptr) : DecoratedTable(parent) {}
};
