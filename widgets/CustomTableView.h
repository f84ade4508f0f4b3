#pragma once
// Table view with the skin's own grid lines and a centred tip over the
// whole table while it has no rows (both from TableDecoration).

#include "TableDecoration.h"

#include <QTableView>

class GridWdg;

class CustomTableView : public QTableView {
    Q_OBJECT
public:
    explicit CustomTableView(QWidget* parent = nullptr);
    ~CustomTableView() override;

    void setTipText(const QString& text) { m_decoration.setTipText(text); }
    QString tipText() const { return m_decoration.tipText(); }
    void setTipEnabled(bool enabled) { m_decoration.setTipEnabled(enabled); }
    GridWdg* gridWdg() const { return m_decoration.grid(); }

public slots:
    void needUpdateGrid();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TableDecoration m_decoration;
};
